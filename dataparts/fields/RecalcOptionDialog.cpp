/*
 * Edits one recalculation option through a kind, a data source and an attribute. LoadControls
 * fills the controls from the option, user changes touch only the dialog's own state, and
 * ApplyChanges writes back. ShowAttr is the one place where the attribute changes, so the field
 * and the OK button stay in step with it. The source list comes from either a supplied combo or a
 * plain one, and ChosenSource hides which of them is in use.
 */
#include "dataparts/fields/RecalcOptionDialog.h"

#include <string>
#include <utility>

#include "dataparts/DP_Common.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "dataparts/fields/DP_Recalc.h"
#include "designer/trees/OMCommonDialogs.h"
#include "foundation/Errors.h"
#include "foundation/ScopeExit.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omEntityView.h"
#include "session/datasource/SC_DSBase.h"

namespace zn {

namespace {

// Shared by all dialogs. The factory is read in the constructor, so setting it affects only
// dialogs made later; the runner is read at each choice.
TRecalcOptionDialog::TSourceComboFactory gSourceComboFactory;
TRecalcOptionDialog::TChooserRunner gChooserRunner;

}  // namespace

void TRecalcOptionDialog::SetSourceComboFactory(TSourceComboFactory factory) {
  gSourceComboFactory = std::move(factory);
}

void TRecalcOptionDialog::SetChooserRunner(TChooserRunner runner) {
  gChooserRunner = std::move(runner);
}

TRecalcOptionDialog::TRecalcOptionDialog(TComponent* owner) : TZnPropDialog(owner) {
  GetCaption()->SetText("Перерасчет"_cp);
  GetIcon()->SetImageName("calc::::apply");
  SetButtons(dbOk | dbCancel);
  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  kind_ = AddComboBox("Тип перерасчета"_cp, ckLeft, [this](TObject*) { KindChanged(); });
  // Kinds are added in order from 0, so an item's index equals its kind. LoadControls and
  // ApplyChanges rely on that.
  for (int32_t kind = 0; kind <= 2; ++kind) kind_->AddItem(RecalcKindCaption(kind), "", kind);
  if (gSourceComboFactory) sourceCombo_ = gSourceComboFactory(PropArea());
  // Tests the combo and not the factory, because a factory may answer nil; the plain combo then
  // steps in.
  if (sourceCombo_) {
    sourceCombo_->OnChange = [this] { SourceChanged(); };
  } else {
    plainSources_ = AddComboBox("Источник данных"_cp, ckLeft, nullptr);
    plainSources_->SetEnabled(false);
  }
  attrField_ = AddDataField("view", "Атрибут"_cp, ckLeft, [this](TObject*) { ChooseAttribute(); });
  // Read-only text means the attribute can change only through the chooser, never by typing an
  // address.
  attrField_->SetOptions(attrField_->Options() | opReadOnly);
  UpdateOk();
}

TRecalcOptionDialog::~TRecalcOptionDialog() {
  // The callback captures this dialog, and the combo is destroyed only after this body; cut off
  // here, it cannot call into a dialog being torn down.
  if (sourceCombo_) sourceCombo_->OnChange = nullptr;
}

TOMGlobal* TRecalcOptionDialog::Global() const {
  TCustomDataSource* source = ChosenSource();
  // Without a chosen source, the button's own data source provides the object model for showing
  // the attribute.
  if (source == nullptr && Button != nullptr) source = Button->DataSource();
  return source != nullptr ? source->AccessObject() : nullptr;
}

TCustomDataSource* TRecalcOptionDialog::ChosenSource() const {
  if (sourceCombo_) return sourceCombo_->Chosen();
  // The plain combo's item data is the source pointer that LoadControls stored as an integer.
  return reinterpret_cast<TCustomDataSource*>(plainSources_->SelectedData());
}

void TRecalcOptionDialog::ShowAttr(std::unique_ptr<TOMAttrAddr> attr) {
  attr_ = std::move(attr);
  if (TOMAddr::IsValid(attr_.get())) {
    ShowEntity(*attrField_, attr_.get(), seIcon | seCaption | seAttach, Global());
  } else {
    attrField_->SetTextNoEvent("");
    attrField_->Image().SetImage(nullptr);
  }
  UpdateOk();
}

void TRecalcOptionDialog::UpdateOk() {
  OkAction().SetEnabled(TOMAddr::IsValid(attr_.get()));
}

void TRecalcOptionDialog::KindChanged() {
  // Without the loading test, filling the controls could count as a user's change and clear the
  // attribute.
  if (!loading_) ShowAttr(nullptr);
}

void TRecalcOptionDialog::SourceChanged() {
  if (!loading_) ShowAttr(nullptr);
}

void TRecalcOptionDialog::ChooseAttribute() {
  TCustomDataSource* source = ChosenSource();
  // A type chosen from the tree is no attribute and leaves the shown one.
  if (std::unique_ptr<TOMAttrAddr> chosen = ChooseSourceAttr(source, kRecalcEntityFilter, *attrField_, gChooserRunner))
    ShowAttr(std::move(chosen));
}

void TRecalcOptionDialog::LoadControls() {
  TZnPropDialog::LoadControls();
  if (Button == nullptr || Option == nullptr) return;
  loading_ = true;
  // Resets the flag on every way out; left set after a raise, it would make later user changes
  // keep a stale attribute.
  TScopeExit done([this] { loading_ = false; });
  sources_.clear();
  TCustomDataSource* chosen = nullptr;
  if (TDSDirectory* directory = Button->GetDSDirectory()) {
    // The directory counts from 1 and may have empty places, so the option's index is matched
    // against i, not a position in sources_. With sources at 1 and 3 and DSIndex 3, sources_ holds
    // two entries and the second is chosen.
    for (int32_t i = 1; i <= directory->Count(); ++i) {
      TCustomDataSource* source = directory->GetSource(i);
      if (source == nullptr) continue;
      sources_.push_back(source);
      if (i == Option->DSIndex) chosen = source;
    }
  }
  if (sourceCombo_) {
    sourceCombo_->Show(sources_, chosen);
  } else {
    plainSources_->Clear();
    for (TCustomDataSource* source : sources_)
      plainSources_->AddItem(GetEntityCaption(source, source->AccessObject()), "", reinterpret_cast<intptr_t>(source));
    plainSources_->SelectByData(reinterpret_cast<intptr_t>(chosen));
  }
  // A kind above 2 has no item and shows as no selection; ApplyChanges then leaves the option's
  // kind alone.
  kind_->SetItemIndex(Option->Kind <= 2 ? Option->Kind : -1);
  ShowAttr(CopyAttrAddr(Option->Attr()));
}

void TRecalcOptionDialog::ApplyChanges() {
  TZnPropDialog::ApplyChanges();
  if (Option == nullptr) return;
  // Checked before the first write, so a raise here leaves the option unchanged.
  if (!TOMAddr::IsValid(attr_.get())) RaiseError("Адрес атрибута некорректный"_cp);
  // With no source chosen, the option keeps its old index.
  if (TCustomDataSource* source = ChosenSource()) Option->DSIndex = source->DirectoryIndex();
  if (kind_->GetItemIndex() >= 0) Option->Kind = static_cast<uint8_t>(kind_->GetItemIndex());
  Option->SetAttr(CopyAttrAddr(attr_.get()));
}

bool TRecalcOptionDialog::EditOption(TRecalcButton& button, TRecalcOption& option) {
  TRecalcOptionDialog dialog(nullptr);
  // Both pointers must be set before Execute, since LoadControls fills nothing without them. They
  // refer to the caller's objects, which have to outlive the modal run.
  dialog.Button = &button;
  dialog.Option = &option;
  AttachToMainForm(dialog);
  if (button.Button() != nullptr) dialog.SetPlaceAction(button.Button());
  return dialog.Execute();
}

}  // namespace zn
