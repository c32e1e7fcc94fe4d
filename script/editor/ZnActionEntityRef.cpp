/*
 * Lets one action stand for another entity's action, found by a stored pair of names, and lets a
 * user pick that pair. The action only keeps the names and passes itself to its executor when it
 * runs. The panel works on its own copies: loading fills them from the action, the dialog may
 * replace them, and only ApplyChanges writes them back. The dialog hands its result over as the
 * selected tree item, whose text is the action's caption and whose parent's text is the entity's
 * name.
 */
#include "script/editor/ZnActionEntityRef.h"

#include <memory>
#include <utility>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/ShortCutText.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {

// --- TZnActionEntityRef ----------------------------------------------------------------------

TZnActionEntityRef::TZnActionEntityRef(TComponent* owner) : TZnCustomAction(owner) {
  // Until an executor is set, running the reference does nothing.
  OnExecute = [this](TObject*) {
    if (executor_) executor_(*this);
  };
}

// A missing value assigns an empty string instead of keeping the old name, so loading into a used
// object leaves nothing stale.
void TZnActionEntityRef::LoadData(TObjMaker& maker) {
  TZnCustomAction::LoadData(maker);
  PCell entity = TComponentSaver::FindValue(maker, "EntityName");
  EntityName = entity != nullptr ? CellToStr(entity) : std::string();
  PCell action = TComponentSaver::FindValue(maker, "ActionName");
  ActionName = action != nullptr ? CellToStr(action) : std::string();
}

void TZnActionEntityRef::SaveData(TObjMaker& maker) {
  TZnCustomAction::SaveData(maker);
  TComponentSaver::StoreValue(maker, "EntityName", StrToCell(EntityName));
  TComponentSaver::StoreValue(maker, "ActionName", StrToCell(ActionName));
}

// --- TSelectActionDialog ---------------------------------------------------------------------

TSelectActionDialog::TSelectActionDialog(TComponent* owner) : TZnCustomListDialog(owner) {
  GetCaption()->SetText("Выбор действия"_cp);
  GetIcon()->SetImageName("view");
  ToolBar().SetVisible(false);
  List().SetListStyle();
  // Double click and the default action both go through OkAction, so its enabled state alone
  // decides whether a row can be accepted.
  List().DblClickAction = &OkAction();
  List().DefaultAction = &OkAction();
  List().OnSelectionChange = [this](TZnCustomTree&) { UpdateOkState(); };
  OkAction().SetEnabled(false);
}

// The handler captures this and the list belongs to the base, which is torn down after this body.
// Clearing it keeps a late selection change from calling into a destroyed dialog.
TSelectActionDialog::~TSelectActionDialog() {
  MarkDestroying();
  List().OnSelectionChange = nullptr;
}

void TSelectActionDialog::LoadControls() {
  TZnCustomListDialog::LoadControls();
  TZnTree& tree = List();
  tree.BeginUpdate();
  try {
    while (tree.Items().Count() > 0) tree.Items().Delete(tree.Items().Count() - 1);
    // Starting at the directory owner offers the start entity's neighbours too. Without an owner
    // the walk begins at the start entity itself, and with no start entity the list stays empty.
    TCustomScenarioEntity* top = start_ != nullptr ? start_->GetDirectoryOwner() : nullptr;
    if (top == nullptr) top = start_;
    if (top != nullptr) AddEntity(*top);
  } catch (...) {
    // Each BeginUpdate needs its EndUpdate, also when filling the tree throws.
    tree.EndUpdate();
    throw;
  }
  tree.EndUpdate();
  UpdateOkState();
}

// Walks the entities depth first but keeps the tree at two levels: a nested entity gets its own
// top row, not a place under its holder. One without a name or actions gets no row, yet its nested
// entities are still visited.
void TSelectActionDialog::AddEntity(TCustomScenarioEntity& entity) {
  // The name the reference's executor looks the entity up by.
  const std::string& name = entity.IdentName();
  TZnActionList& actions = entity.Actions();
  if (!name.empty() && actions.Count() > 0) {
    TZnTreeItem* item = TZnTreeItem::Create(&List(), name, "object");
    for (int32_t i = 0; i < actions.Count(); ++i)
      TZnTreeItem::Create(item, actions.GetAction(i)->Caption(), "execution");
  }
  for (int32_t i = 0; i < entity.GetEntityCount(); ++i) AddEntity(*entity.GetEntity(i));
}

// Only action rows have a parent item, so a selected entity row leaves OK disabled.
void TSelectActionDialog::UpdateOkState() {
  TZnCustomTreeItem* selected = List().GetSelected();
  OkAction().SetEnabled(selected != nullptr && selected->GetParentItem() != nullptr);
}

// --- TZnActionEntityRefPropPanel -------------------------------------------------------------

TZnActionEntityRefPropPanel::TZnActionEntityRefPropPanel(TComponent* owner) : TZnPropPanelCustom(owner) {
  Caption = "Ссылка на действие"_cp;
  ImageName = "execution";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetMargin(4);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  caption_ = AddEdit("Название"_cp, ckTop);
  shortCut_ = AddEdit("Горячая клавиша"_cp, ckTop);
  actionField_ = AddDataField("view", "Действие"_cp, ckTop, [this](TObject*) { ChooseAction(); });
}

TZnActionEntityRefPropPanel::~TZnActionEntityRefPropPanel() { MarkDestroying(); }

// This text is for display only. ApplyChanges uses the two separate strings, so a dot inside
// either name does no harm.
void TZnActionEntityRefPropPanel::ShowChoice() {
  actionField_->SetTextNoEvent(Format("%s.%s", {entityName_, actionName_}));
}

void TZnActionEntityRefPropPanel::ChooseAction() {
  std::unique_ptr<TSelectActionDialog> dialog(new TSelectActionDialog());
  AttachToMainForm(*dialog);
  dialog->SetPlaceAction(actionField_->FirstButton());
  // Must precede Execute, since the dialog reads the start entity when it loads its controls.
  dialog->SetStartEntity(entity_);
  if (!dialog->Execute()) return;
  TZnTreeItem* selected = dynamic_cast<TZnTreeItem*>(dialog->List().GetSelected());
  auto* parent = selected != nullptr ? dynamic_cast<TZnTreeItem*>(selected->GetParentItem()) : nullptr;
  if (parent == nullptr) return;
  // The item texts are the names themselves, as AddEntity wrote them; changing what the rows show
  // would change what is stored.
  entityName_ = parent->GetText().Text();
  actionName_ = selected->GetText().Text();
  ShowChoice();
}

void TZnActionEntityRefPropPanel::LoadControls() {
  TZnPropPanelCustom::LoadControls();
  if (action_ == nullptr) return;
  caption_->SetTextNoEvent(action_->Caption());
  shortCut_->SetTextNoEvent(ShortCutToText(action_->GetShortCut()));
  entityName_ = action_->EntityName;
  actionName_ = action_->ActionName;
  ShowChoice();
}

void TZnActionEntityRefPropPanel::ApplyChanges() {
  TZnPropPanelCustom::ApplyChanges();
  if (action_ == nullptr) return;
  action_->SetCaption(caption_->Text().Text());
  action_->SetShortCut(TextToShortCut(shortCut_->Text().Text()));
  action_->EntityName = entityName_;
  action_->ActionName = actionName_;
}

void RegisterZnActionEntityRef() { ActionClasses()->RegisterClass(TZnActionEntityRef::StaticClass()); }

}  // namespace zn
