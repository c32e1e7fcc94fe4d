/*
 * Three property pages for editing a data field, each reaching its entity through Field(), a
 * dynamic cast that gives nil for an entity of another kind. The first page moves one flag between
 * the field and a check box, and the last forwards its work to a hosted notifier page. The middle
 * page works on the field's part: it lists the part kinds, hosts a settings page supplied by the
 * current kind, and lists the part's actions. There a new kind or a toggled action is written to
 * the model at once, while the hosted settings wait for ApplyChanges. Its kind page and action
 * rows hold bare pointers into the part, so both are rebuilt whenever the part is replaced.
 */
#include "shell/DataFieldDialogs.h"

#include <memory>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "shell/DataField.h"
#include "shell/SC_DataPart.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

namespace {

constexpr std::string_view kCheckedImage = "checkbox#1";
constexpr std::string_view kUncheckedImage = "checkbox#0";

// The tag is the action pointer that FillActions stored as an integer. The row does not own the
// action, so a row must not be used once its part is gone.
TDPAction* ActionOfRow(TZnCustomTreeItem* item) {
  return item != nullptr ? reinterpret_cast<TDPAction*>(item->TagObject) : nullptr;
}

}  // namespace

// --- TDataFieldPropPanel -----------------------------------------------------------------

TDataFieldPropPanel::TDataFieldPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Свойства поля ввода/вывода"_cp;
  ImageName = "list:apply";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  force_ = AddCheckBox("Насильно обновлять данные на форме после редакции значения"_cp, nullptr);
}

TEditableDataFieldCustom* TDataFieldPropPanel::Field() const {
  return dynamic_cast<TEditableDataFieldCustom*>(Entity());
}

void TDataFieldPropPanel::LoadControls() {
  if (TEditableDataFieldCustom* field = Field()) force_->SetChecked(field->ForceUpdateAfterEdit ? 1 : 0);
}

void TDataFieldPropPanel::ApplyChanges() {
  // Checked() is a number, and anything other than 0 is stored as true.
  if (TEditableDataFieldCustom* field = Field()) field->ForceUpdateAfterEdit = force_->Checked() != 0;
}

// --- TSEDataPartPropPanel ------------------------------------------------------------------

TSEDataPartPropPanel::TSEDataPartPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Метод получения данных"_cp;
  ImageName = "list:apply";
  // Made before the tree, because the tree's double click and the popup's item are both bound to
  // this one action.
  toggle_ = TZnAction::CreateWithDefaults(this, "Включить / выключить"_cp, kCheckedImage, 0,
                                          [this](TObject*) { ToggleExecute(); });
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  combo_ = AddComboBox("Тип получателя"_cp, ckLeft, [this](TObject*) { KindChosen(); });
  tabs_ = AddControl<TZnTabControl>();
  // The tabs fill the page: the kind pages they host come and go and differ in size.
  tabs_->SetHeightMode(0);
  tabs_->SetLayoutHeight(100);
  propsPage_ = dynamic_cast<TWinControl*>(tabs_->AddTab("Свойства"_cp, "")->Page());
  actionsPage_ = dynamic_cast<TWinControl*>(tabs_->AddTab("Действия"_cp, "")->Page());
  tabs_->SetTabIndex(0);

  actions_ = new TZnTree(actionsPage_);
  actions_->SetParent(actionsPage_);
  actions_->SetAlignClient(true);
  actions_->SetListStyle();
  actions_->SetShowHeader(true);
  // Column 0 shows only the check image of the item itself; column 1 is filled through GetValue(1)
  // in FillActions.
  actions_->AddColumn("Включено"_cp, "", 60);
  actions_->AddColumn("Действие"_cp, "", 400);
  actions_->DblClickAction = toggle_;
  actions_->OnSelectionChange = [this](TZnCustomTree&) { UpdateToggle(); };
  popup_ = new TZnPopupMenu(this);
  TZnMenuItem::CreateForAction(popup_, toggle_);
  actions_->SetPopupMenu(popup_);
  // No row is selected yet, so the action starts disabled.
  UpdateToggle();
}

// The tree and the popup are destroyed after this body, by the base classes. The links between
// them and the callback into this object are cut first, so that a late selection change cannot
// reach UpdateToggle on a half-destroyed page.
TSEDataPartPropPanel::~TSEDataPartPropPanel() {
  MarkDestroying();
  if (actions_ != nullptr) {
    actions_->SetPopupMenu(nullptr);
    actions_->OnSelectionChange = nullptr;
  }
  FreeKindPanel();
}

TEditableDataFieldCustom* TSEDataPartPropPanel::Field() const {
  return dynamic_cast<TEditableDataFieldCustom*>(Entity());
}

// The kind page and the rows still point into the previous entity's part, so a new entity needs a
// full reload.
void TSEDataPartPropPanel::EntityChanged() {
  LoadControls();
}

// The kinds come first, because ShowCurrentKind looks the current one up among the combo's items.
void TSEDataPartPropPanel::LoadControls() {
  FillKinds();
  ShowCurrentKind();
  BuildKindPanel();
  FillActions();
}

void TSEDataPartPropPanel::ApplyChanges() {
  // After one apply the page is released, so a second call does nothing until LoadControls or
  // KindChosen builds a new page.
  if (kindPanel_ == nullptr) return;
  kindPanel_->ApplyChanges();
  FreeKindPanel();
}

void TSEDataPartPropPanel::FillKinds() {
  filling_ = true;
  // The flag has to be lowered on failure too; left raised, it would make KindChosen ignore every
  // later choice.
  try {
    combo_->Clear();
    if (TClassList* list = DataPartClassList()) {
      for (int32_t i = 0; i < list->GetCount(); ++i) {
        const TClassInfo& cls = list->GetItem(i);
        // The item data is the address of the class info. ShowCurrentKind and KindChosen compare
        // kinds by that address, not by caption.
        combo_->AddItem(DataPartClassOps(cls).GetKindCaption(cls), "", reinterpret_cast<intptr_t>(&cls));
      }
    }
  } catch (...) {
    filling_ = false;
    throw;
  }
  filling_ = false;
}

void TSEDataPartPropPanel::ShowCurrentKind() {
  // The change handler sleeps while the current kind is selected.
  filling_ = true;
  TEditableDataFieldCustom* field = Field();
  TCustomDataPart* part = field != nullptr ? field->DataPart() : nullptr;
  // Without a part the data is 0, which no row carries, since each row stores the address of a
  // class.
  const intptr_t data = part != nullptr ? reinterpret_cast<intptr_t>(&part->ClassType()) : 0;
  combo_->SetSelected(dynamic_cast<TZnTreeItem*>(combo_->Items().FindByData(data)));
  filling_ = false;
}

void TSEDataPartPropPanel::KindChosen() {
  if (filling_) return;
  TEditableDataFieldCustom* field = Field();
  if (field == nullptr) return;
  const auto* chosen = reinterpret_cast<const TClassInfo*>(combo_->SelectedData());
  TCustomDataPart* part = field->DataPart();
  const TClassInfo* current = part != nullptr ? &part->ClassType() : nullptr;
  // Choosing the current kind again keeps the part and its settings.
  if (chosen == nullptr || chosen == current) return;
  // Only a part that exists has settings to lose.
  if (part != nullptr &&
      !AskConfirmation("Изменение"_cp,
                       "Изменение типа получателя приведет \rк потере настроек текущего.\r\rПродолжить ?"_cp)) {
    // The field still has its old part, so the combo is set back to match it.
    ShowCurrentKind();
    return;
  }
  // The new part is made and checked before anything old is dropped; if the class is wrong, the
  // field and its page stay as they were.
  std::unique_ptr<TObject> made = chosen->CreateInstance();
  auto* newPart = dynamic_cast<TCustomDataPart*>(made.get());
  if (newPart == nullptr) throw EInvalidCast();
  made.release();
  // The page holds a pointer to the old part, so it goes before SetDataPart replaces that part.
  FreeKindPanel();
  field->SetDataPart(std::unique_ptr<TCustomDataPart>(newPart));
  BuildKindPanel();
  FillActions();
}

void TSEDataPartPropPanel::FreeKindPanel() {
  TDataPartPropPanel* panel = kindPanel_;
  // Cleared before the delete, so that a removal notice arriving meanwhile finds no page to
  // forget.
  kindPanel_ = nullptr;
  delete panel;
}

// Leaves no page when there is no field, no part or no page class for the kind.
void TSEDataPartPropPanel::BuildKindPanel() {
  FreeKindPanel();
  TEditableDataFieldCustom* field = Field();
  TCustomDataPart* part = field != nullptr ? field->DataPart() : nullptr;
  if (part == nullptr) return;
  const TClassInfo* panelClass = part->GetPropPanelClass();
  if (panelClass == nullptr) return;
  std::unique_ptr<TObject> made = panelClass->CreateInstance();
  auto* panel = dynamic_cast<TDataPartPropPanel*>(made.get());
  if (panel == nullptr) throw EInvalidCast();
  made.release();
  // Recorded before the set-up calls, so a page whose loading fails is still freed by the next
  // FreeKindPanel.
  kindPanel_ = panel;
  // Asks for a notice should the page be freed by someone else; Notification then clears the
  // pointer.
  FreeNotification(panel);
  panel->SetParent(propsPage_);
  panel->SetAlignClient(true);
  // The part is set before LoadControls, which needs it to fill the page.
  panel->SetDataPart(part);
  panel->LoadControls();
}

void TSEDataPartPropPanel::FillActions() {
  actions_->BeginUpdate();
  try {
    actions_->Items().Clear();
    TEditableDataFieldCustom* field = Field();
    TCustomDataPart* part = field != nullptr ? field->DataPart() : nullptr;
    if (part != nullptr) {
      for (int32_t i = 0; i < part->Actions().Count(); ++i) {
        auto* action = dynamic_cast<TDPAction*>(part->Actions().GetAction(i));
        // Skipped actions make row and action numbers differ: if only actions 0 and 2 are
        // TDPAction, they become rows 0 and 1. That is why a row finds its action by tag.
        if (action == nullptr) continue;
        TZnTreeItem* item =
            TZnTreeItem::Create(actions_, "", action->Selected ? kCheckedImage : kUncheckedImage);
        item->TagObject = reinterpret_cast<intptr_t>(action);
        TZnItemValue& value = item->GetValue(1);
        value.GetText().SetText(action->Caption());
        value.GetImage(0).SetImageName(action->ImageName());
      }
    }
  } catch (...) {
    actions_->EndUpdate();
    throw;
  }
  actions_->EndUpdate();
  // Clearing the rows also dropped the selection, so the enabled state is worked out again.
  UpdateToggle();
}

void TSEDataPartPropPanel::UpdateToggle() {
  toggle_->SetEnabled(ActionOfRow(actions_->GetSelected()) != nullptr);
}

void TSEDataPartPropPanel::ToggleExecute() {
  TZnCustomTreeItem* row = actions_->GetSelected();
  TDPAction* action = ActionOfRow(row);
  if (action == nullptr) return;
  // Takes effect in the part at once, without ApplyChanges. Only the row's image is replaced, so
  // the list need not be refilled and the selection stays.
  action->Selected = !action->Selected;
  if (auto* item = dynamic_cast<TZnTreeItem*>(row))
    item->GetImage().SetImageName(action->Selected ? kCheckedImage : kUncheckedImage);
}

void TSEDataPartPropPanel::Notification(TComponent* component, TComponentOperation operation) {
  TSEPropPanel::Notification(component, operation);
  if (operation == opRemove && component == kindPanel_) kindPanel_ = nullptr;
}

// --- TDataFieldNotifyPropPanel -------------------------------------------------------------

TDataFieldNotifyPropPanel::TDataFieldNotifyPropPanel(TComponent* owner) : TSEPropPanel(owner) {
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(0);
  TBuilderTarget target(*column);
  hosted_ = AddControl<TScenarioNotifierPropPanel>();
  // Caption and image are copied once, so later changes on the hosted page do not show here.
  Caption = hosted_->Caption;
  ImageName = hosted_->ImageName;
}

TEditableDataFieldCustom* TDataFieldNotifyPropPanel::Field() const {
  return dynamic_cast<TEditableDataFieldCustom*>(Entity());
}

void TDataFieldNotifyPropPanel::EntityChanged() {
  TEditableDataFieldCustom* field = Field();
  // The hosted page works on the notifier inside the field, so it is detached when there is no
  // suitable field.
  hosted_->SetNotifier(field != nullptr ? &field->Notifier() : nullptr);
}

void TDataFieldNotifyPropPanel::LoadControls() {
  // Attaches the notifier of the current field again before the hosted page reads from it.
  EntityChanged();
  hosted_->LoadControls();
}

void TDataFieldNotifyPropPanel::ApplyChanges() {
  hosted_->ApplyChanges();
}

}  // namespace zn
