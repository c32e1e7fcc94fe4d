/*
 * Edits an attribute part's settings on private copies of its two addresses and writes them back
 * in one go. LoadControls copies the addresses out of the part and fills the controls; the choose
 * methods replace the copies through the entity dialog; ApplyChanges pushes everything into the
 * part. The function list and the parameter fields are derived from the page's attribute copy, so
 * that copy has to be in place before FillFunctions or ReadParams runs. While the function combo
 * is being filled, filling_ keeps its change handler from wiping the parameter texts.
 */
#include "dataparts/DP_AttrPropPanel.h"

#include <utility>

#include "dataparts/DP_Common.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "dataparts/DP_AttrPart.h"
#include "designer/trees/OMCommonDialogs.h"
#include "foundation/Errors.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncDeclList.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"
#include "session/datasource/CommonDS.h"
#include "session/datasource/SC_DSBase.h"

namespace zn {

const uint32_t kEditRefEntityOptions = kSelectEntityOptions & ~OptionBit(otAtomAttrs);

namespace {

// One runner shared by all pages; it stays in force until another is set, and setting an empty one
// brings the modal dialog back.
TDPAttrPropPanel::TEntityDialogRunner gEntityDialogRunner;

}  // namespace

void TDPAttrPropPanel::SetEntityDialogRunner(TEntityDialogRunner runner) {
  gEntityDialogRunner = std::move(runner);
}

TDPAttrPropPanel::TDPAttrPropPanel(TComponent* owner) : TDataPartPropPanel(owner) {
  Caption = "Атрибут"_cp;
  SetEditCheckVisible(false);
  TBuilderTarget target(*OwnLayout());
  typeCheck_ = AddCheckBox("Разрешить редакцию значения"_cp, nullptr);
  selectCheck_ = AddCheckBox("Разрешить выбор объекта"_cp, nullptr);
  attrField_ = AddDataField("view", "Атрибут"_cp, ckLeft, [this](TObject*) { ChooseAttribute(); });
  // Read-only is added to the options the field already has: the address can be changed through
  // the button's dialog but not typed.
  attrField_->SetOptions(attrField_->Options() | opReadOnly);
  editRefField_ = AddDataField("view", "Редактируемая ссылка"_cp, ckLeft, [this](TObject*) { ChooseEditRef(); });
  editRefField_->SetOptions(editRefField_->Options() | opReadOnly);
  autoApply_ = AddCheckBox("Автоприменение модификации после завершения редакции"_cp, nullptr);
  directEdit_ = AddCheckBox("Прямое изменение значения без режима модификации"_cp, nullptr);
  applyUnchanged_ = AddCheckBox("Применять неизменившееся значение"_cp, nullptr);
  funcCombo_ = AddComboBox("Функция"_cp, ckLeft, [this](TObject*) { FuncChosen(); });
  nearEdit_ = AddEdit("Ближний параметр"_cp, ckLeft);
  farEdit_ = AddEdit("Дальний параметр"_cp, ckLeft);
  // attrAddr_ is still nil here, so ReadParams reports no parameters and both parameter edits
  // start hidden.
  ShowParamCaptions();
}

TDPAttrPropPanel::~TDPAttrPropPanel() { MarkDestroying(); }

// Nil when there is no data part or it is of another class; loading and applying then leave the
// part's settings alone.
TDPAttr* TDPAttrPropPanel::Part() const { return dynamic_cast<TDPAttr*>(DataPart()); }

TOMGlobal* TDPAttrPropPanel::Global() const {
  TDPAttr* part = Part();
  // The source's own access object takes precedence over the global one, so types and attributes
  // are resolved where the part reads its data. The result may still be nil, which the functional
  // methods test for.
  if (part != nullptr && part->DataSource() != nullptr)
    if (TOMGlobal* global = part->DataSource()->AccessObject()) return global;
  return OMGlobal();
}

// Changes visibility only: hidden checks keep their state and ApplyChanges still writes them. The
// object-choice check goes through UpdateSelectCheck because it also depends on the editable
// reference.
void TDPAttrPropPanel::SetEditSettingsEnabled(bool flag) {
  editSettings_ = flag;
  for (TControl* control : {static_cast<TControl*>(typeCheck_), static_cast<TControl*>(autoApply_),
                            static_cast<TControl*>(directEdit_), static_cast<TControl*>(applyUnchanged_)})
    control->SetVisible(flag);
  editRefField_->SetVisible(flag);
  if (TZnImagePanel* label = CaptionLabelOf(*editRefField_)) label->SetVisible(flag);
  UpdateSelectCheck();
}

void TDPAttrPropPanel::UpdateSelectCheck() {
  // Hiding the check does not clear it, which is why ApplyChanges tests the address again before
  // it honours the tick.
  selectCheck_->SetVisible(editSettings_ && TOMAddr::IsValid(editRefAddr_.get()));
}

// --- Loading and applying ---------------------------------------------------------------------

void TDPAttrPropPanel::ShowAddr(TZnData& field, const TOMAttrAddr* addr) {
  if (!TOMAddr::IsValid(addr)) {
    field.SetTextNoEvent("");
    field.Image().SetImage(nullptr);
    return;
  }
  ShowEntity(field, const_cast<TOMAttrAddr*>(addr), seIcon | seCaption | seAttach, Global());
}

void TDPAttrPropPanel::LoadControls() {
  TDataPartPropPanel::LoadControls();
  TDPAttr* part = Part();
  if (part == nullptr) return;
  attrAddr_ = CopyAttrAddr(part->AttrAddr());
  editRefAddr_ = CopyAttrAddr(part->EditRefAddr());
  ShowAddr(*attrField_, attrAddr_.get());
  ShowAddr(*editRefField_, editRefAddr_.get());
  const bool editable = part->EditMode() != dpemAlwaysOff;
  const TDPAEditMethod method = part->EditMethod();
  // The two checks together encode the edit mode and the method: dpaeFindAndSelect ticks both,
  // dpaeDirect only typing, dpaeSelect only choosing, and dpemAlwaysOff leaves both clear whatever
  // the method is.
  typeCheck_->SetChecked(editable && method != dpaeSelect ? 1 : 0);
  selectCheck_->SetChecked(editable && method != dpaeDirect ? 1 : 0);
  autoApply_->SetChecked(part->AutoApply ? 1 : 0);
  directEdit_->SetChecked(part->DirectEdit() ? 1 : 0);
  applyUnchanged_->SetChecked(part->ApplyUnchanged ? 1 : 0);
  // Must run after attrAddr_ is copied and before the stored function is selected, since it
  // rebuilds the items and resets the choice to the first one.
  FillFunctions();
  filling_ = true;
  funcCombo_->SelectByData(part->OutFunc());
  // A stored function that is not offered for this attribute falls back to "[Нет функции]";
  // applying the page then stores 0.
  if (funcCombo_->Selected() == nullptr) funcCombo_->SetItemIndex(0);
  filling_ = false;
  ShowParamCaptions();
  auto textOf = [](const TOMValue* value) {
    return value != nullptr && value->Val() != nullptr ? value->Val()->GetDisplayText() : std::string();
  };
  // The texts go in last and without events, after the fields for the selected function have been
  // shown.
  nearEdit_->SetTextNoEvent(textOf(part->NearParam()));
  farEdit_->SetTextNoEvent(textOf(part->FarParam()));
  UpdateSelectCheck();
}

void TDPAttrPropPanel::ApplyChanges() {
  TDPAttr* part = Part();
  if (part == nullptr) return;
  // The base's "Редакция" box is hidden: the two editing checks stand for it. An
  // address that did not change is not set again: setting it resets the editable
  // reference, which would drop the reference choice's steps.
  if (!SameAddr(attrAddr_.get(), part->AttrAddr())) part->SetAttrAddr(CopyAttrAddr(attrAddr_.get()));
  part->AutoApply = autoApply_->IsChecked();
  part->ApplyUnchanged = applyUnchanged_->IsChecked();
  const bool typing = typeCheck_->IsChecked();
  const bool choosing = TOMAddr::IsValid(editRefAddr_.get()) && selectCheck_->IsChecked();
  part->SetEditMode(typing || choosing ? dpemAuto : dpemAlwaysOff);
  // With neither check ticked the part keeps its previous method, and the edit mode set above is
  // what turns editing off.
  if (typing && choosing)
    part->SetEditMethod(dpaeFindAndSelect);
  else if (typing)
    part->SetEditMethod(dpaeDirect);
  else if (choosing)
    part->SetEditMethod(dpaeSelect);
  const int32_t func = static_cast<int32_t>(funcCombo_->SelectedData());
  part->SetOutFunc(func);
  TParamInfo nearInfo, farInfo;
  // Parameters are worked out anew for the chosen function and the page's attribute. One the
  // function does not have is set to nil, so a value left from an earlier function does not linger
  // in the part.
  ReadParams(func, nearInfo, farInfo);
  part->SetNearParam(nearInfo.Present ? BuildParam(nearInfo, nearEdit_->Text().GetText()) : nullptr);
  part->SetFarParam(farInfo.Present ? BuildParam(farInfo, farEdit_->Text().GetText()) : nullptr);
  // Has to follow SetAttrAddr, which puts the default reference into the part. Comparing only now
  // means a reference chosen on the page replaces that default, while an equal one is left alone
  // and keeps its "SelectOptions".
  if (!SameAddr(editRefAddr_.get(), part->EditRefAddr())) part->SetEditRefAddr(CopyAttrAddr(editRefAddr_.get()));
  part->SetDirectEdit(directEdit_->IsChecked());
}

// --- Choosing the addresses ---------------------------------------------------------------------

std::unique_ptr<TOMAddr> TDPAttrPropPanel::SourceClassAddr() const {
  TDPAttr* part = Part();
  TCustomDataSource* source = part != nullptr ? part->DataSource() : nullptr;
  const TOMTypeAddr* type = source != nullptr ? source->GetClassAddr() : nullptr;
  if (!TOMAddr::IsValid(type)) RaiseError("В источнике данных не назначен класс"_cp);
  auto copy = std::make_unique<TOMTypeAddr>();
  copy->Assign(*type);
  return copy;
}

std::unique_ptr<TOMAttrAddr> TDPAttrPropPanel::RunEntityDialog(bool refsOnly) {
  // Raises when there is no part, source or class, so the code below can use Part() and its source
  // without checks.
  std::unique_ptr<TOMAddr> root = SourceClassAddr();
  TValueList extras;
  for (std::unique_ptr<TOMAttrAddr>& addr : Part()->DataSource()->GetTransferRefAddrs())
    extras.Add(AsItem(addr.release()));
  auto dialog = std::make_unique<TOMSelectEntityDialog>(nullptr, Global());
  if (refsOnly) dialog->Manager().Options = kEditRefEntityOptions;
  dialog->Manager().SetRootAddr(std::move(root));
  dialog->SetExtraRootAddrs(&extras);
  bool confirmed = false;
  if (gEntityDialogRunner) {
    confirmed = gEntityDialogRunner(*dialog);
  } else {
    AttachToMainForm(*dialog);
    dialog->SetPlaceAction((refsOnly ? editRefField_ : attrField_)->FirstButton());
    confirmed = dialog->Execute();
  }
  std::unique_ptr<TOMAttrAddr> chosen;
  // The result is copied while the dialog is still alive. A result that is not an attribute
  // address fails the cast and counts as no choice.
  if (confirmed) chosen = CopyAttrAddr(dynamic_cast<const TOMAttrAddr*>(dialog->Result()));
  // The manager's items refer to nothing of the list; it goes before the dialog does.
  dialog->SetExtraRootAddrs(nullptr);
  return chosen;
}

void TDPAttrPropPanel::ChooseAttribute() {
  std::unique_ptr<TOMAttrAddr> chosen = RunEntityDialog(false);
  if (chosen == nullptr) return;
  attrAddr_ = std::move(chosen);
  ShowAddr(*attrField_, attrAddr_.get());
  // Needs the new attrAddr_, because the functions offered depend on the attribute's type.
  FillFunctions();
  // A part on the new address tells its default editable reference; it is built on the
  // source loading, so it registers nothing with it.
  TDPAttr probe;
  probe.SetDataSource(Part()->DataSource());
  probe.SetLoading(true);
  // A loading part skips setting its own editable reference here, so the default is asked for
  // explicitly on the next line. It may be nil, which empties the reference field and hides the
  // object-choice check.
  probe.SetAttrAddr(CopyAttrAddr(attrAddr_.get()));
  editRefAddr_ = probe.GetDefaultEditRefAddr();
  probe.SetDataSource(nullptr);
  ShowAddr(*editRefField_, editRefAddr_.get());
  funcCombo_->SetItemIndex(0);
  UpdateSelectCheck();
}

void TDPAttrPropPanel::ChooseEditRef() {
  std::unique_ptr<TOMAttrAddr> chosen = RunEntityDialog(true);
  if (chosen == nullptr) return;
  // Only the page's copy changes; the part sees the new reference when ApplyChanges finds it
  // different from its own.
  editRefAddr_ = std::move(chosen);
  ShowAddr(*editRefField_, editRefAddr_.get());
  UpdateSelectCheck();
}

// --- The outgoing functional ---------------------------------------------------------------------

void TDPAttrPropPanel::FillFunctions() {
  // Clearing and refilling may change the selection; the flag makes FuncChosen ignore that.
  filling_ = true;
  funcCombo_->Clear();
  funcCombo_->AddItem("[Нет функции]"_cp, "", 0);
  TOMGlobal* global = Global();
  std::shared_ptr<TOMAttr> attr;
  if (global != nullptr && TOMAddr::IsValid(attrAddr_.get())) attr = global->GetAttr(*attrAddr_);
  TAttr* decl = attr != nullptr ? attr->Decl() : nullptr;
  TMetaConstructor* constructor = global != nullptr ? global->MetaConstructor() : nullptr;
  // Without a resolved attribute, a constructor or the function manager, the list holds just "[Нет
  // функции]".
  if (decl != nullptr && constructor != nullptr && HasFuncManager()) {
    std::unique_ptr<TFuncPnt> point = attr->CreateFuncPnt(fkOutgoing, attrAddr_->Elem);
    std::unique_ptr<TInFuncDeclList> list = constructor->GetOutFuncDeclList(decl->Physic, decl->AType);
    // Items are counted from 1, so the last index is Count() itself.
    for (int32_t n = 1; list != nullptr && point != nullptr && n <= list->Count(); ++n) {
      const TFuncDecl* funcDecl = list->GetItem(n);
      // A temporary instance is made only to ask for the result type and shapes at this attribute;
      // it is freed at the end of each pass.
      std::unique_ptr<TFuncEx> made = FuncManager().CreateFunc(fkOutgoing, funcDecl->Index());
      auto* func = dynamic_cast<TOutgoingFunc*>(made.get());
      if (func == nullptr) continue;
      TType* result = func->GetResultTypeFor(*point);
      TDPTypeFilterRec rec;
      InitDPTypeFilterRec(rec);
      rec.ValueClass = result != nullptr ? result->AtomClass() : nullptr;
      rec.ObjectType = result != nullptr ? static_cast<uint32_t>(result->IDT) : 0;
      rec.SourceWord = func->GetShapes(*point);
      if (!Part()->AcceptsValue(rec)) continue;
      funcCombo_->AddItem(funcDecl->Caption(), "", funcDecl->Index());
    }
  }
  funcCombo_->SetItemIndex(0);
  filling_ = false;
}

// Both results are reset first, so each early return means "no parameters". Function 0 is the
// "[Нет функции]" entry and takes that way out.
void TDPAttrPropPanel::ReadParams(int32_t func, TParamInfo& nearInfo, TParamInfo& farInfo) const {
  nearInfo = TParamInfo{};
  farInfo = TParamInfo{};
  TOMGlobal* global = Global();
  if (func == 0 || global == nullptr || !HasFuncManager() || !TOMAddr::IsValid(attrAddr_.get())) return;
  std::shared_ptr<TOMAttr> attr = global->GetAttr(*attrAddr_);
  if (attr == nullptr) return;
  std::unique_ptr<TFuncPnt> point = attr->CreateFuncPnt(fkOutgoing, attrAddr_->Elem);
  std::unique_ptr<TFuncEx> made = FuncManager().CreateFunc(fkOutgoing, func);
  auto* outgoing = dynamic_cast<TOutgoingFuncBase*>(made.get());
  const auto* decl = outgoing != nullptr ? dynamic_cast<const TOutFuncDeclImpl*>(outgoing->GetDecl()) : nullptr;
  if (point == nullptr || decl == nullptr) return;
  auto fill = [&](TParamInfo& info, uint8_t need, const std::string& caption, auto spec) {
    if (need == 0) return;
    TOutParamSpec found;
    spec(found);
    std::shared_ptr<TOMType> type = found.TypeIDT != 0 ? global->GetType(found.TypeIDT) : nullptr;
    // A parameter whose type cannot be resolved to an atom class stays absent, because BuildParam
    // creates the value from that class.
    if (type == nullptr || type->Decl() == nullptr || type->Decl()->AtomClass() == nullptr) return;
    info.Present = true;
    info.TypeIDT = found.TypeIDT;
    // A caption "Offset" with a type named "Integer" would show as "Offset (Integer)".
    info.Caption = Format("%s (%s)", {caption, type->Decl()->Name});
  };
  fill(nearInfo, decl->SourceParam(), decl->SourceParamCaption,
       [&](TOutParamSpec& spec) { outgoing->GetSourceParamSpec(*point, spec, false); });
  fill(farInfo, decl->TargetParam(), decl->TargetParamCaption,
       [&](TOutParamSpec& spec) { outgoing->GetTargetParamSpec(*point, spec); });
}

std::unique_ptr<TOMValue> TDPAttrPropPanel::BuildParam(const TParamInfo& info, const std::string& text) const {
  TOMGlobal* global = Global();
  std::shared_ptr<TOMType> type = global != nullptr ? global->GetType(info.TypeIDT) : nullptr;
  TType* decl = type != nullptr ? type->Decl() : nullptr;
  if (decl == nullptr || decl->AtomClass() == nullptr) return nullptr;
  std::unique_ptr<TCustomVal> val = TAtomValImpl::Create(decl->AtomClass()->Create(), decl);
  // Empty text leaves the value as created. The result is still a TOMValue of the parameter's
  // type, not nil.
  if (!text.empty()) val->SetText(text);
  auto value = std::make_unique<TOMValue>(info.TypeIDT, 0);
  value->SetVal(std::move(val));
  return value;
}

void TDPAttrPropPanel::ShowParamCaptions() {
  TParamInfo nearInfo, farInfo;
  ReadParams(static_cast<int32_t>(funcCombo_->SelectedData()), nearInfo, farInfo);
  auto show = [](TZnEdit& edit, const TParamInfo& info) {
    edit.SetVisible(info.Present);
    if (TZnImagePanel* label = CaptionLabelOf(edit)) {
      label->SetVisible(info.Present);
      // The caption is refreshed only for a parameter that is present; a hidden label keeps its
      // old text until it is shown again.
      if (info.Present) label->Text().SetText(info.Caption);
    }
  };
  show(*nearEdit_, nearInfo);
  show(*farEdit_, farInfo);
}

void TDPAttrPropPanel::FuncChosen() {
  if (filling_) return;
  ShowParamCaptions();
  // The typed texts belonged to the previous function, whose parameters may have had other types,
  // so they are dropped.
  nearEdit_->SetTextNoEvent("");
  farEdit_->SetTextNoEvent("");
}

}  // namespace zn
