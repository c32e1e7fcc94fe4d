/*
 * Builds the user interface for editing scripts: a tree of the script file system, a list of open
 * files with one text panel each, and the dialogs and help panel that supply snippets to insert.
 * Opening a file reads its cell, makes a text panel and ties the two through a list item, whose
 * text is the path and whose TagObject is the panel. Edits raise the panel's modified flag, which
 * drives the item's image, and saving writes the text back to the path held by the item. The
 * dialogs fill their controls in LoadControls, and the panel reads the choice after Execute and
 * pastes a snippet at the caret.
 */
#include "script/editor/ScriptEditor.h"

#include <algorithm>
#include <regex>
#include <utility>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/widgets/ZnCodeEdit.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "designer/trees/OMCommonDialogs.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/LongJobs.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Classes.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncDeclList.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"
#include "script/FuncDecl.h"
#include "script/FuncParser.h"
#include "script/editor/SynHighlighterZnL.h"
#include "script/vfs/VFS.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

namespace {

constexpr std::string_view kFormsChannel = "Forms";

// The texts a functional declares beyond its caption; empty for a declaration that is
// not one of the registry's own outgoing classes.
const TFuncDeclFields* FieldsOf(const TFuncDecl* decl) {
  // A null declaration is accepted, since dynamic_cast of null gives null; callers can pass on the
  // result of a lookup that found nothing.
  const auto* out = dynamic_cast<const TOutFuncDeclImpl*>(decl);
  return out != nullptr ? &out->Fields : nullptr;
}

// The image a functional's declaration names; "function" for one that names none.
std::string FuncImageName(const TFuncDecl* decl) {
  const TFuncDeclFields* fields = FieldsOf(decl);
  return fields != nullptr && !fields->ImageName.empty() ? fields->ImageName : std::string("function");
}

// A new combo box of the class hierarchy, read through the access object.
TZnTypeHierarchyCombo* AddClassCombo(TOMGlobal* global, std::string_view caption, uint8_t kind) {
  // The downcast relies on the builder handing back the very control the factory lambda makes.
  return static_cast<TZnTypeHierarchyCombo*>(AddCaptionedControl(
      [global](TComponent* owner) -> TZnCustomPanel* { return new TZnTypeHierarchyCombo(owner, global); },
      caption, kind));
}

// The class an address names, as the plain type address the hierarchy combo shows; nil
// for an address that is not valid or names no type.
std::unique_ptr<TOMTypeAddr> ClassOf(const TOMAddr* addr) {
  // The cast also accepts classes derived from the type address, but only the IDT is carried into
  // the new address.
  const auto* type = dynamic_cast<const TOMTypeAddr*>(addr);
  if (type == nullptr || !TOMAddr::IsValid(addr)) return nullptr;
  return std::make_unique<TOMTypeAddr>(type->IDT);
}

// The copy comes back as the general value type. The static downcast holds only while Clone yields
// the dynamic class of its argument, and callers that cast the result further down lean on the
// same rule.
std::unique_ptr<TOMAddr> CopyOf(const TOMAddr* addr) {
  std::unique_ptr<TCustomValue> copy = Clone(addr);
  return std::unique_ptr<TOMAddr>(static_cast<TOMAddr*>(copy.release()));
}

// Selects the start class in the combo (filled first), else leaves it empty.
void SelectStartClass(TZnTypeHierarchyCombo& combo, const TOMAddr* startClass) {
  combo.Refresh();
  if (std::unique_ptr<TOMTypeAddr> type = ClassOf(startClass)) combo.SelectTypeAddr(type.get());
}

// Roots the manager at the combo's class and rebuilds its tree.
void RootAtCombo(TOMTreeManager& manager, const TZnTypeHierarchyCombo& combo) {
  // The manager is handed a copy of its own, so a later change of the combo's selection does not
  // touch the root in use. With no class selected the root is cleared.
  const TOMTypeAddr* type = combo.SelectedTypeAddr();
  manager.SetRootAddr(type != nullptr ? CopyOf(type) : nullptr);
  manager.Refresh(nullptr);
}

// Shows or hides a control together with the caption label the builder gave it.
void ShowCaptioned(TZnCustomPanel& control, bool visible) {
  if (TZnImagePanel* label = CaptionLabelOf(control)) label->SetVisible(visible);
  control.SetVisible(visible);
}

// The memo with its caption keeps this height; the trees take the rest.
void FixMemoHeight(TZnMemo& memo, int32_t height) {
  TZnLayout* around = memo.Layout();
  if (around == nullptr) return;
  around->SetHeightMode(2);
  around->SetHeight(height);
}

// Deletes from the last index down, so no remaining item shifts while the loop runs.
void ClearItems(TZnTreeItemList& items) {
  while (items.Count() > 0) items.Delete(items.Count() - 1);
}

// A failure of storing a setting while the dialog goes: logged, the dialog goes anyway.
void LogSaveFailure(std::string_view store) {
  // To be called only from inside a catch block: the bare throw raises the exception being handled
  // again to learn its type, and with none being handled it ends the program.
  try {
    throw;
  } catch (const std::exception& e) {
    TSysLog::WriteToFmt(kFormsChannel, "%s \"%s\": %s"_cp,
                        {"Не удалось сохранить настройки диалога"_cp, store, e.what()});
  }
}

// Contents are measured on their windows: a dialog is fitted once every window exists.
void MakeWindows(TWinControl& control) {
  // Asking for the handle is done for its effect of creating the window. A control goes before its
  // children, because a child window needs its parent's; children without windows fail the cast
  // and are passed over.
  control.Handle();
  for (int32_t i = 0; i < control.ControlCount(); ++i)
    if (auto* child = dynamic_cast<TWinControl*>(control.Controls(i))) MakeWindows(*child);
}

// The tree's standard item, or nil.
TZnTreeItem* StdItem(TZnCustomTreeItem* item) { return dynamic_cast<TZnTreeItem*>(item); }

// Gives an empty string both when the item has no value at the index and when the value has no
// text.
std::string ValueText(const TZnTreeItem& item, int32_t index) {
  auto* value = dynamic_cast<TZnItemValue*>(item.FindValue(index));
  TZnTextContainer* text = value != nullptr ? value->TextOrNil() : nullptr;
  return text != nullptr ? text->Text() : std::string();
}

}  // namespace

std::string FuncCallTemplate(std::string_view unitName, std::string_view funcName,
                             const std::vector<std::string>& params) {
  // Unit "str", function "copy" and parameters "s" and "n" give "str::copy( s, n )"; without
  // parameters the brackets hold just two spaces.
  std::string joined;
  for (size_t i = 0; i < params.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += params[i];
  }
  return Format("%s::%s( %s )", {unitName, funcName, joined});
}

// --- TSelectAttrPathDialog -------------------------------------------------------------------

TSelectAttrPathDialog::TSelectAttrPathDialog(TComponent* owner, TOMGlobal* global) : TZnPropDialog(owner) {
  GetCaption()->SetText("Укажите путь к значению"_cp);
  GetIcon()->SetImageName("view");
  StorePlacement = true;
  SetBounds(Left(), Top(), 360, 460);
  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  column->SetSpacing(4);
  // The Add calls below name no parent. They place their controls in the layout of the target in
  // scope, so the order of the calls is the order of the rows.
  TBuilderTarget target(*column);
  classCombo_ = AddClassCombo(global, "Начальный класс пути"_cp, ckTop);
  pathTree_ = AddTree(false, "Путь к значению"_cp, ckTop);
  pathTree_->DblClickAction = &OkAction();
  pathTree_->DefaultAction = &OkAction();
  manager_ = new TOMTreeManager(this, global);
  manager_->Options = kAttrPathTreeOptions;
  manager_->SetTree(pathTree_);
  manager_->OnSelectionChanged = [this](TOMTreeManager&) { UpdateOkState(); };
  SetFocusedControl(pathTree_);
}

TSelectAttrPathDialog::~TSelectAttrPathDialog() {
  MarkDestroying();
  // The handlers capture this object and call its methods, so they are cleared before the base
  // destructor takes the controls apart, when a change of selection could still fire them.
  classCombo_->OnItemChange = nullptr;
  manager_->OnSelectionChanged = nullptr;
}

void TSelectAttrPathDialog::SetStartClass(const TOMAddr* addr) { startClass_ = CopyOf(addr); }

void TSelectAttrPathDialog::LoadControls() {
  TZnPropDialog::LoadControls();
  // The handler is off while the start class is being selected; otherwise the selection could
  // build the tree once and the explicit RefillTree below a second time.
  classCombo_->OnItemChange = nullptr;
  SelectStartClass(*classCombo_, startClass_.get());
  classCombo_->OnItemChange = [this](TObject*) { RefillTree(); };
  RefillTree();
  UpdateOkState();
}

void TSelectAttrPathDialog::RefillTree() { RootAtCombo(*manager_, *classCombo_); }

void TSelectAttrPathDialog::UpdateOkState() {
  // A selected node that is a class, or no selection at all, gives a null cast and keeps the
  // button off.
  OkAction().SetEnabled(dynamic_cast<const TOMAttrAddr*>(manager_->GetSelectedAddr()) != nullptr);
}

void TSelectAttrPathDialog::ApplyChanges() {
  TZnPropDialog::ApplyChanges();
  const auto* addr = dynamic_cast<const TOMAttrAddr*>(manager_->GetSelectedAddr());
  // UpdateOkState normally prevents this case; the check covers an apply that does not come
  // through the enabled button.
  if (addr == nullptr) RaiseError("Не выбран атрибут"_cp);
  // The result is a copy, so it no longer depends on the manager's selection or on a rebuild of
  // the tree.
  result_.reset(static_cast<TOMAttrAddr*>(CopyOf(addr).release()));
}

// --- TSelectOutFuncDialog --------------------------------------------------------------------

TSelectOutFuncDialog::TSelectOutFuncDialog(TComponent* owner, TOMGlobal* global) : TZnPropDialog(owner) {
  GetCaption()->SetText("Укажите путь к значению"_cp);
  GetIcon()->SetImageName("view");
  StorePlacement = true;
  SetBounds(Left(), Top(), 400, 560);
  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  funcList_ = AddTree(true, "функция выхода"_cp, ckTop);
  funcList_->DblClickAction = &OkAction();
  funcList_->DefaultAction = &OkAction();
  funcList_->OnSelectionChange = [this](TZnCustomTree&) { ShowDescription(); };
  description_ = AddMemo(false, "Описание функции"_cp, ckTop);
  FixMemoHeight(*description_, 90);
  // Toggling the box also refills the list, because FillList chooses its source by the state of
  // the box.
  showAttr_ = AddCheckBox("Показать функционалы относительно атрибута"_cp, [this](TObject*) {
    ShowAttrPart();
    FillList();
  });
  spacer_ = AddSpacer(false);
  classCombo_ = AddClassCombo(global, "Класс атрибута"_cp, ckLeft);
  attrTree_ = AddTree(false, "Атрибут"_cp, ckTop);
  manager_ = new TOMTreeManager(this, global);
  manager_->Options = kOutFuncAttrTreeOptions;
  manager_->SetTree(attrTree_);
  manager_->OnSelectionChanged = [this](TOMTreeManager&) { FillList(); };
  SetFocusedControl(funcList_);
}

TSelectOutFuncDialog::~TSelectOutFuncDialog() {
  MarkDestroying();
  // The placement is saved by the stored form, which no longer sees this class then.
  if (loaded_) {
    // Only a dialog that went through LoadControls stores the box, so one that was never shown
    // does not overwrite the user's choice. A failure of the store is logged here, since an
    // exception leaving a destructor would end the program.
    const std::string name = StoreName();
    try {
      TConfigStore store(name);
      store.WriteCell("ShowAttr", BoolToCell(showAttr_->Checked() != 0 ? -1 : 0));
    } catch (...) {
      LogSaveFailure(name);
    }
  }
  classCombo_->OnItemChange = nullptr;
  manager_->OnSelectionChanged = nullptr;
  funcList_->OnSelectionChange = nullptr;
  showAttr_->OnChange = nullptr;
}

void TSelectOutFuncDialog::SetStartClass(const TOMAddr* addr) { startClass_ = CopyOf(addr); }

void TSelectOutFuncDialog::SavePlacement(TConfigStore& store) {
  TZnPropDialog::SavePlacement(store);
  store.WriteCell("ShowAttr", BoolToCell(showAttr_->Checked() != 0 ? -1 : 0));
}

void TSelectOutFuncDialog::LoadPlacement(TConfigStore& store) {
  TZnPropDialog::LoadPlacement(store);
  if (PCell cell = store.ReadCell("ShowAttr")) {
    // The visibility and the list follow in LoadControls.
    TZnNotifyHandler handler = std::move(showAttr_->OnChange);
    // Moving from the handler need not leave it empty, so it is cleared explicitly. SetChecked
    // would otherwise run ShowAttrPart and FillList before LoadControls has prepared the combo and
    // the tree.
    showAttr_->OnChange = nullptr;
    showAttr_->SetChecked(CellToBool(cell, false) ? 1 : 0);
    showAttr_->OnChange = std::move(handler);
  }
}

void TSelectOutFuncDialog::LoadControls() {
  loaded_ = true;
  TZnPropDialog::LoadControls();
  classCombo_->OnItemChange = nullptr;
  SelectStartClass(*classCombo_, startClass_.get());
  // The handler is attached after the start class is selected, and ClassChanged is then called
  // once by hand. FillList follows explicitly so that the list does not depend on the rebuilt tree
  // reporting a change of selection.
  classCombo_->OnItemChange = [this](TObject*) { ClassChanged(); };
  ClassChanged();
  FillList();
  ShowDescription();
  ShowAttrPart();
}

void TSelectOutFuncDialog::ClassChanged() { RootAtCombo(*manager_, *classCombo_); }

const TFuncDecl* TSelectOutFuncDialog::SelectedDecl() const {
  TZnCustomTreeItem* item = funcList_->GetSelected();
  // FillList keeps the declaration's pointer in TagObject as an integer. The item does not own it,
  // so the declaration must live as long as the item is listed.
  return item != nullptr ? reinterpret_cast<const TFuncDecl*>(item->TagObject) : nullptr;
}

void TSelectOutFuncDialog::FillList() {
  std::vector<const TFuncDecl*> decls;
  const auto* attrAddr = dynamic_cast<const TOMAttrAddr*>(manager_->GetSelectedAddr());
  // Three outcomes: with the box checked and an attribute selected, the list holds what the
  // constructor offers for the attribute's physic and type; if that attribute cannot be resolved,
  // the list is empty; in the other cases the whole registry is listed, also with the box checked
  // and only a class selected.
  if (showAttr_->Checked() != 0 && attrAddr != nullptr) {
    std::shared_ptr<TOMAttr> attr = manager_->Global().GetAttr(*attrAddr);
    TMetaConstructor* constructor = manager_->Global().MetaConstructor();
    if (attr != nullptr && constructor != nullptr) {
      TAttr* decl = attr->Decl();
      std::unique_ptr<TInFuncDeclList> list = constructor->GetOutFuncDeclList(decl->Physic, decl->AType);
      // Declaration lists count from 1, unlike tree items, which count from 0. The list object
      // goes at the end of this block while its pointers are used further on, so the declarations
      // must belong to something that lives longer than the list.
      for (int32_t n = 1; n <= list->Count(); ++n) decls.push_back(list->GetItem(n));
    }
  } else if (HasFuncManager()) {
    const TFuncDelcList& all = FuncManager().OutDecls();
    for (int32_t n = 1; n <= all.Count(); ++n)
      if (const TFuncDecl* decl = all.GetItem(n)) decls.push_back(decl);
  }

  // The declaration selected before stays selected when it is listed again.
  const TFuncDecl* previous = SelectedDecl();
  TZnTreeItem* keep = nullptr;
  // Each BeginUpdate needs its EndUpdate on the failing path too, hence the catch that ends the
  // update and throws on.
  funcList_->BeginUpdate();
  try {
    // The old items go here. The remembered selection is a pointer to a declaration and not to an
    // item, so it can still be compared with the new rows.
    ClearItems(funcList_->Items());
    for (const TFuncDecl* decl : decls) {
      TZnTreeItem* item = TZnTreeItem::Create(funcList_, decl->Caption(), FuncImageName(decl));
      item->TagObject = reinterpret_cast<intptr_t>(decl);
      if (decl == previous) keep = item;
    }
    // When the earlier declaration is no longer listed the first row is selected. An empty list
    // leaves the pointer null, which clears the selection.
    if (keep == nullptr && funcList_->Items().Count() > 0) keep = StdItem(funcList_->Items().GetItem(0));
    funcList_->SetSelected(keep);
  } catch (...) {
    funcList_->EndUpdate();
    throw;
  }
  funcList_->EndUpdate();
  // Called directly as well, because the selection event alone may not come, for example when an
  // empty list replaces an empty one.
  ShowDescription();
}

void TSelectOutFuncDialog::ShowDescription() {
  const TFuncDecl* decl = SelectedDecl();
  // This method also decides the OK button, so each path that changes the selection has to end
  // here. A declaration without fields shows its caption with an empty symbol and description.
  if (decl == nullptr) {
    description_->Text().SetText("");
  } else {
    const TFuncDeclFields* fields = FieldsOf(decl);
    const std::string symbol = fields != nullptr ? fields->Symbol : std::string();
    const std::string text = fields != nullptr ? fields->Description : std::string();
    description_->Text().SetText(Format("%s, %s\r\n\r\n%s", {decl->Caption(), symbol, text}));
  }
  OkAction().SetEnabled(decl != nullptr);
}

void TSelectOutFuncDialog::ShowAttrPart() {
  const bool visible = showAttr_->Checked() != 0;
  // The spacer belongs to the attribute part: left visible alone, it would keep its place in the
  // column between the check box and nothing.
  spacer_->SetVisible(visible);
  ShowCaptioned(*classCombo_, visible);
  ShowCaptioned(*attrTree_, visible);
  // The column arranges again without the hidden rows or with the shown ones.
  if (TZnLayout* column = PropArea().OwnLayout()) column->Realign();
}

void TSelectOutFuncDialog::ApplyChanges() {
  TZnPropDialog::ApplyChanges();
  const TFuncDecl* decl = SelectedDecl();
  // The result is the declaration's own number and not its row, since a list narrowed to an
  // attribute has other positions. InsertOutFunc uses it as an index into the registry and takes 0
  // as no choice, which fits because numbering starts at 1.
  result_ = decl != nullptr ? decl->Index() : 0;
}

// --- TSelectTypeDialog -----------------------------------------------------------------------

TSelectTypeDialog::TSelectTypeDialog(TComponent* owner, TOMGlobal* global) : TZnPropDialog(owner) {
  GetCaption()->SetText("Выберите класс"_cp);
  GetIcon()->SetImageName("view");
  StorePlacement = true;
  SetBounds(Left(), Top(), 320, 420);
  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  TBuilderTarget target(*column);
  classTree_ = AddTree(false, "", ckTop);
  classTree_->DblClickAction = &OkAction();
  classTree_->DefaultAction = &OkAction();
  classTree_->OnSelectionChange = [this](TZnCustomTree&) { UpdateOkState(); };
  manager_ = new TOMTypeHierarchyTreeManager(this, global);
  manager_->SetTree(classTree_);
  SetFocusedControl(classTree_);
}

TSelectTypeDialog::~TSelectTypeDialog() {
  MarkDestroying();
  classTree_->OnSelectionChange = nullptr;
}

void TSelectTypeDialog::SetStartClass(const TOMAddr* addr) { startClass_ = CopyOf(addr); }

// Read from the live tree and not stored by ApplyChanges, so it must be asked for while the dialog
// still exists. The caller owns the copy; null means that no class is selected.
std::unique_ptr<TOMTypeAddr> TSelectTypeDialog::Result() const {
  const TOMTypeAddr* addr = manager_->GetSelectedTypeAddr();
  if (addr == nullptr) return nullptr;
  return std::unique_ptr<TOMTypeAddr>(static_cast<TOMTypeAddr*>(CopyOf(addr).release()));
}

void TSelectTypeDialog::LoadControls() {
  TZnPropDialog::LoadControls();
  // Refresh and the full expansion share one update, so the tree is not redrawn for each node that
  // opens.
  classTree_->BeginUpdate();
  try {
    manager_->Refresh(nullptr);
    classTree_->FullExpand();
  } catch (...) {
    classTree_->EndUpdate();
    throw;
  }
  classTree_->EndUpdate();
  UpdateOkState();
}

void TSelectTypeDialog::UpdateOkState() { OkAction().SetEnabled(manager_->GetSelectedTypeAddr() != nullptr); }

// --- TSearchReplaceDialog --------------------------------------------------------------------

TSearchReplaceDialog::TSearchReplaceDialog(TComponent* owner) : TZnPropDialog(owner) {
  GetIcon()->SetImageName("view");
  SetBounds(Left(), Top(), 480, 200);
  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  searchCombo_ = AddCaptionedControl<TZnStoredTextComboBox>("Текст для поиска"_cp, ckLeft);
  searchCombo_->StoreName = "SearchPattern";
  replaceCombo_ = AddCaptionedControl<TZnStoredTextComboBox>("Текст для замены"_cp, ckLeft);
  replaceCombo_->StoreName = "ReplacePattern";
  {
    TBuilderTarget row(*NewSubLayout(*column, lkRow, 0, 8));
    matchCase_ = AddCheckBox("Не игнорировать регистр"_cp, nullptr);
    wholeWord_ = AddCheckBox("Слова целиком"_cp, nullptr);
  }
  {
    TBuilderTarget row(*NewSubLayout(*column, lkRow, 0, 8));
    selectedOnly_ = AddCheckBox("Искать в выделении"_cp, nullptr);
    replaceAll_ = AddCheckBox("Заменить все"_cp, nullptr);
    prompt_ = AddCheckBox("Подтверждение замены"_cp, nullptr);
  }
  // Stays after the controls are made, since it touches the replace combo and two of the check
  // boxes.
  SetReplaceMode(false);
  SetFocusedControl(searchCombo_);
}

TSearchReplaceDialog::~TSearchReplaceDialog() {
  MarkDestroying();
  // The stored form no longer sees this class when it saves. A dialog that never loaded
  // has nothing of the user's to keep and leaves the stored options alone.
  if (!loaded_) return;
  const std::string name = StoreName();
  try {
    TConfigStore store(name);
    // While this destructor runs, the virtual call still reaches this class's version, which
    // writes the options along with the placement.
    SavePlacement(store);
  } catch (...) {
    LogSaveFailure(name);
  }
}

std::array<std::pair<TZnCheckBox*, uint8_t>, 5> TSearchReplaceDialog::OptionBoxes() const {
  // The one table that pairs a box with its option bit. LoadControls reads it to set the boxes and
  // ApplyChanges to collect the bits, so a new option needs one row here and a larger array size.
  return {{{matchCase_, soMatchCase},
           {wholeWord_, soWholeWord},
           {selectedOnly_, soSelectedOnly},
           {replaceAll_, soReplaceAll},
           {prompt_, soPrompt}}};
}

void TSearchReplaceDialog::SetReplaceMode(bool replace) {
  replaceMode_ = replace;
  // The component's name follows the mode, so it has to be settled before anything looks the
  // dialog up by name. LoadControls calls this again with the stored mode, and repeating it
  // changes nothing.
  SetName(replace ? "ScriptReplaceDialog" : "ScriptSearchDialog");
  GetCaption()->SetText(replace ? "Замена"_cp : "Поиск"_cp);
  ShowCaptioned(*replaceCombo_, replace);
  replaceAll_->SetVisible(replace);
  prompt_->SetVisible(replace);
}

void TSearchReplaceDialog::SavePlacement(TConfigStore& store) {
  TZnPropDialog::SavePlacement(store);
  // The options are stored as the raw single byte; widening options_ means changing the size here
  // and in LoadPlacement together.
  store.WriteCell("Opts", FlagsToCell(&options_, 1));
}

void TSearchReplaceDialog::LoadPlacement(TConfigStore& store) {
  TZnPropDialog::LoadPlacement(store);
  if (PCell cell = store.ReadCell("Opts")) {
    // The byte is read into a zeroed local, so options_ changes only after the read has returned.
    // Without a stored cell the options stay as they were.
    uint8_t options = 0;
    CellReadBuffer(cell, &options, 1);
    options_ = options;
  }
}

void TSearchReplaceDialog::LoadControls() {
  loaded_ = true;
  SetReplaceMode(replaceMode_);
  TZnPropDialog::LoadControls();
  searchCombo_->LoadItems();
  replaceCombo_->LoadItems();
  searchCombo_->Text().SetText(searchText_);
  replaceCombo_->Text().SetText(replaceText_);
  // With options of soMatchCase | soWholeWord, for instance, the first two boxes are checked and
  // the other three cleared.
  for (const auto& [box, bit] : OptionBoxes()) box->SetChecked((options_ & bit) != 0 ? 1 : 0);
  // Last, because the height depends on the rows that SetReplaceMode left visible and on the
  // windows made here.
  MakeWindows(*this);
  FitHeightToContent();
}

void TSearchReplaceDialog::ApplyChanges() {
  TZnPropDialog::ApplyChanges();
  // The text enters the history before SaveItems, otherwise the stored list would lack the newest
  // entry.
  searchCombo_->AddToHistory(searchCombo_->GetText());
  searchCombo_->SaveItems();
  replaceCombo_->AddToHistory(replaceCombo_->GetText());
  replaceCombo_->SaveItems();
  searchText_ = searchCombo_->GetText();
  replaceText_ = replaceCombo_->GetText();
  // Backwards and whole-text searches are the editor's own; this dialog never asks them.
  uint8_t options = replaceMode_ ? soReplace : 0;
  // Hidden boxes count too: in search mode soReplaceAll or soPrompt may be set, and the absence of
  // soReplace is what marks a plain search.
  for (const auto& [box, bit] : OptionBoxes())
    if (box->Checked() != 0) options |= bit;
  options_ = options;
}

// --- TFuncHelpPanel --------------------------------------------------------------------------

TFuncHelpPanel::TFuncHelpPanel(TComponent* owner) : TZnPropPanelCustom(owner) {
  Caption = "Доступные функции языка"_cp;
  ImageName = "res>help";
  // The panel knows nothing of an editor: it fires this signal, and whoever is connected fetches
  // the snippet through GetCallText.
  signal_ = new TSignal(this);
  insertAction_ = TZnAction::CreateShortCut(this, "Вставить название функции"_cp, "down2", 0,
                                            [this](TObject*) { signal_->Fire(); });
  // Off until ShowDescription finds a function selected, so the signal is not fired for a unit row
  // or an empty tree.
  insertAction_->SetEnabled(false);
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetMargin(4);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  tree_ = AddTree(false, "", ckTop);
  tree_->AddColumn("Модуль::Функция"_cp, "", 300);
  tree_->SetRowSelect(true);
  tree_->SetStripedRows(true);
  tree_->GetActionList().AddActions({insertAction_});
  tree_->DblClickAction = insertAction_;
  tree_->DefaultAction = insertAction_;
  tree_->OnSelectionChange = [this](TZnCustomTree&) { ShowDescription(); };
  AddExtraControl(tree_);
  description_ = AddMemo(false, "Описание"_cp, ckTop);
  FixMemoHeight(*description_, 90);
}

TFuncHelpPanel::~TFuncHelpPanel() {
  MarkDestroying();
  tree_->OnSelectionChange = nullptr;
}

void TFuncHelpPanel::LoadControls() {
  TZnPropPanelCustom::LoadControls();
  FillTree();
  ShowDescription();
}

void TFuncHelpPanel::FillTree() {
  tree_->BeginUpdate();
  try {
    ClearItems(tree_->Items());
    // Without a context, or with one that has no unit manager, the tree is simply left empty.
    TFuncUnitMan* units = context_ != nullptr ? GetUnitManager(*context_) : nullptr;
    if (units != nullptr) {
      TStringList listed;
      units->ListUnits(listed);
      // The manager lists in the order the units were added; the help lists by name.
      std::vector<std::string> names;
      for (int32_t i = 0; i < listed.Count(); ++i) names.push_back(listed[i]);
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        TFuncUnitCustom* unit = units->Find(name);
        if (unit == nullptr) continue;
        // The tree has exactly two levels, units at the top and functions below them.
        // SelectedFunctionItem depends on this, telling a function from a unit by whether the item
        // has a parent.
        TZnTreeItem* unitItem = TZnTreeItem::Create(tree_, name, "");
        TContext& unitContext = unit->GetContext();
        TStringList functions;
        ListFunctionNames(unitContext, functions);
        for (int32_t f = 0; f < functions.Count(); ++f) {
          const std::string& funcName = functions[f];
          TFunctionDecl* decl = FindFunctionDecl(unitContext, funcName);
          // A listed name without a declaration is skipped, because both the call template and the
          // description come from the declaration.
          if (decl == nullptr) continue;
          TZnTreeItem* item = TZnTreeItem::Create(unitItem, funcName, "");
          // These values are also the storage behind the help: ShowDescription reads 1 and 2 back,
          // and GetCallText returns 1 as the text to insert. The indexes must change in all those
          // places together.
          item->GetValue(1).GetText().SetText(FuncCallTemplate(name, funcName, decl->ParamNames()));
          item->GetValue(2).GetText().SetText(decl->Description());
        }
      }
    }
  } catch (...) {
    tree_->EndUpdate();
    throw;
  }
  tree_->EndUpdate();
}

TZnTreeItem* TFuncHelpPanel::SelectedFunctionItem() const {
  TZnTreeItem* item = StdItem(tree_->GetSelected());
  return item != nullptr && item->GetParentItem() != nullptr ? item : nullptr;
}

void TFuncHelpPanel::ShowDescription() {
  TZnTreeItem* item = SelectedFunctionItem();
  if (item != nullptr) {
    description_->Text().SetText(ValueText(*item, 1) + "\r\n\r\n" + ValueText(*item, 2));
  } else {
    description_->Text().SetText("");
  }
  insertAction_->SetEnabled(item != nullptr);
}

void TFuncHelpPanel::Locate(std::string_view text) {
  // The search reports its hit through the tree's selection, so the selected item is what gets
  // revealed, focused and scrolled to.
  tree_->QuickSearch(text);
  TZnCustomTreeItem* item = tree_->GetSelected();
  if (item == nullptr) return;
  item->MakeVisible();
  tree_->SetFocusedItem(item);
  tree_->ScrollIntoView(item);
}

std::string TFuncHelpPanel::GetCallText() const {
  TZnTreeItem* item = SelectedFunctionItem();
  return item != nullptr ? ValueText(*item, 1) : std::string();
}


// --- TScriptTextPanel ------------------------------------------------------------------------

namespace {

// The Windows virtual-key code of the context-menu key.
constexpr uint16_t kContextMenuKey = 93;

// The characters the help's word is made of: digits, ":" and every code above 64.
bool IsHelpWordChar(char c) {
  // The cast matters: Cyrillic letters of code page 1251 lie above 127 and would be negative in a
  // signed char, failing the comparison. Digits (48 to 57) and ":" (58) lie below 65 and need
  // tests of their own; a space (32), "(" (40) and "=" (61) end the word.
  const auto code = static_cast<unsigned char>(c);
  return (c >= '0' && c <= '9') || c == ':' || code > 64;
}

// The form of a control's parent chain: the parent of its form panel, else the main form.
TWinControl* FormParentOf(TControl& control) {
  // Returns null for a control outside a form; ShowFuncHelp then attaches its dialog to the main
  // form.
  IZnForm* form = FindOwningForm(&control);
  if (form == nullptr) return nullptr;
  return form->FormPanel().Parent();
}

}  // namespace

TScriptTextPanel::TScriptTextPanel(TComponent* owner, TOMGlobal* global)
    : TZnCustomPanel(owner), global_(global) {
  SetFrame(fsSunken);
  SetSkinType(1);
  SetOptions(Options() | 0x1800);
  inner_ = new TZnPanel(this);
  inner_->SetParent(this);
  inner_->SetOptions(inner_->Options() | 0x400000);
  inner_->SetAlignClient(true);
  highlighter_ = std::make_unique<TSynZnLSyn>();
  editor_ = new TZnCodeEdit(this);
  editor_->SetParent(inner_);
  editor_->Font().SetName("Courier New");
  editor_->Font().SetSize(10);
  editor_->SetFrameWidth(0);
  editor_->SetAlignClient(true);
  // The editor gets a plain pointer while the panel keeps ownership, which is why the destructor
  // takes the highlighter away from the editor again.
  editor_->SetHighlighter(highlighter_.get());
  editor_->SetActiveLineColor(static_cast<TColor>(BlendColors(clWhite, clBlue, 10)));
  editor_->SetTabWidth(2);
  // Any change counts as a modification, including one made by SetText, so a caller that loads a
  // file clears the flag afterwards.
  editor_->OnChange = [this](TObject*) { SetModified(true); };
  editor_->OnKeyDown = [this](TControl&, uint16_t& key, TShiftState shift) { EditorKeyDown(key, shift); };
  editor_->OnMouseDown = [this](TControl&, TMouseButton button, TShiftState, int32_t, int32_t) {
    if (button == mbLeft) MarkError(0);
  };
  editor_->OnMouseUp = [this](TControl&, TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    EditorMouseUp(button, shift, x, y);
  };
  editor_->OnReplaceText = [this](TZnCodeEdit&, std::string_view, std::string_view, TZnCaretPos) {
    return AskReplace();
  };

  insertAttrPath_ = TZnAction::CreateShortCut(this, "Вставить путь к значению (атрибут)"_cp, "attribute",
                                              ShortCut('A', ssCtrl | ssAlt), [this](TObject*) { InsertAttrPath(); });
  insertOutFunc_ = TZnAction::CreateShortCut(this, "Вставить выходной функционал"_cp, "function",
                                             ShortCut('F', ssCtrl | ssAlt), [this](TObject*) { InsertOutFunc(); });
  insertClass_ = TZnAction::CreateShortCut(this, "Вставить класс"_cp, "classes", ShortCut('T', ssCtrl | ssAlt),
                                           [this](TObject*) { InsertClass(); });
  funcHelp_ = TZnAction::CreateShortCut(this, "Помощь по функциям"_cp, "res>help", ShortCut(VK_F1, 0),
                                        [this](TObject*) { ShowFuncHelp(); });
  // The lambda reads search_ when it runs, by which time the member is assigned. The identity of
  // the action passed on is what selects search or replace mode.
  search_ = TZnAction::CreateShortCut(this, "Поиск"_cp, "view", ShortCut('F', ssCtrl),
                                      [this](TObject*) { SearchReplace(*search_); });
  searchNext_ = TZnAction::CreateShortCut(this, "Искать дальше"_cp, "", ShortCut(VK_F1 + 2, 0),
                                          [this](TObject*) { SearchNext(); });
  replace_ = TZnAction::CreateShortCut(this, "Заменить"_cp, "view", ShortCut('R', ssCtrl),
                                       [this](TObject*) { SearchReplace(*replace_); });
  save_ = TZnAction::CreateShortCut(this, "Сохранить"_cp, "filesave", ShortCut('S', ssCtrl),
                                    [this](TObject*) { Save(); });
  checkSyntax_ = TZnAction::CreateShortCut(this, "Проверить синтаксис"_cp, "res>ok", ShortCut(VK_F1 + 8, 0),
                                           [this](TObject*) { CheckSyntax(); });
  GetActionList().AddActions({insertAttrPath_, insertOutFunc_, checkSyntax_, funcHelp_, insertClass_, search_,
                              replace_, searchNext_, save_});

  popup_ = new TZnPopupMenu(this);
  for (TZnAction* action : {insertAttrPath_, insertOutFunc_, insertClass_, checkSyntax_})
    TZnMenuItem::CreateForAction(popup_, action);
  TZnMenuItem::CreateSeparator(popup_);
  for (TZnAction* action : {search_, replace_, searchNext_}) TZnMenuItem::CreateForAction(popup_, action);
  TZnMenuItem::CreateSeparator(popup_);
  TZnMenuItem::CreateForAction(popup_, funcHelp_);
}

TScriptTextPanel::~TScriptTextPanel() {
  MarkDestroying();
  // The help panel sits in a dialog of its own and can outlive this object. Without breaking the
  // signal and the notification it would later call into a destroyed panel.
  if (helpPanel_ != nullptr) {
    helpPanel_->Signal().DisconnectObject(this);
    TComponent::RemoveFreeNotification(helpPanel_);
    helpPanel_ = nullptr;
  }
  editor_->OnChange = nullptr;
  editor_->OnReplaceText = nullptr;
  // highlighter_ is a member and goes before the base class does, so the editor must stop
  // referring to it first.
  editor_->SetHighlighter(nullptr);
}

void TScriptTextPanel::SetText(std::string_view text) { editor_->SetText(text); }

std::string TScriptTextPanel::GetText() const { return editor_->GetText(); }

TCellPtr TScriptTextPanel::GetTextCell() const { return TCellPtr(StrToCell(GetText())); }

// Positions count from 1, and zero or less clears the mark. errorLine_ is also 1-based, with 0 for
// no marked line, while the caret's line and character count from 0.
void TScriptTextPanel::MarkError(int32_t position) {
  if (position <= 0) {
    errorLine_ = 0;
  } else {
    // The parser counts the characters of the joined text, where a break is CR LF.
    int32_t remaining = position - 1;
    int32_t line = 0;
    while (line < editor_->LineCount() - 1 && remaining > static_cast<int32_t>(editor_->Line(line).size())) {
      remaining -= static_cast<int32_t>(editor_->Line(line).size()) + 2;
      ++line;
    }
    errorLine_ = line + 1;
    // A position on the LF of a break leaves remaining at -1, which is raised to 0, the start of
    // the next line.
    editor_->SetCaretXY(TZnCaretPos{std::max(remaining, 0), line});
    if (editor_->CanFocus()) editor_->SetFocus();
  }
  editor_->SetMarkedLine(errorLine_);
  editor_->Invalidate();
}

void TScriptTextPanel::SetModified(bool flag) {
  // Listeners hear only of a change of state, so typing in an already modified text does not
  // refresh the mark at every key.
  if (flag == modified_) return;
  modified_ = flag;
  if (OnModifiedChanged) OnModifiedChanged(*this);
}

void TScriptTextPanel::InsertText(std::string_view text) {
  // Insertion goes by way of the clipboard, so afterwards the clipboard holds the inserted snippet
  // in place of its earlier contents.
  SetClipboardText(text);
  editor_->PasteFromClipboard();
}

void TScriptTextPanel::InsertAttrPath() {
  std::unique_ptr<TSelectAttrPathDialog> dialog(new TSelectAttrPathDialog(nullptr, global_));
  AttachToMainForm(*dialog);
  dialog->SetPlaceAction(insertAttrPath_);
  dialog->SetStartClass(typeAddr_.get());
  if (!dialog->Execute() || dialog->Result() == nullptr) return;
  // A panel made without an access object falls back to the program-wide one, here only for
  // turning the path into text.
  TOMGlobal& global = global_ != nullptr ? *global_ : *OMGlobal();
  const TOMAttrAddr& path = *dialog->Result();
  // The readable path stands between (* and *), the numeric one after it. "%%" yields a single
  // percent sign, so a path text "A.B" with numbers "1.2" gives "(*A.B*)%{1.2}".
  InsertText(Format("(*%s*)%%{%s}", {GetAttrPathText(global, path), AttrAddrNumericText(path)}));
}

void TScriptTextPanel::InsertOutFunc() {
  std::unique_ptr<TSelectOutFuncDialog> dialog(new TSelectOutFuncDialog(nullptr, global_));
  AttachToMainForm(*dialog);
  dialog->SetPlaceAction(insertOutFunc_);
  dialog->SetStartClass(typeAddr_.get());
  if (!dialog->Execute() || dialog->Result() == 0) return;
  const int32_t number = dialog->Result();
  const TFuncDecl* decl = FuncManager().OutDecls().GetItem(number);
  if (decl == nullptr) return;
  const TFuncDeclFields* fields = FieldsOf(decl);
  std::string symbol = fields != nullptr ? fields->Symbol : std::string();
  // The symbol may be missing or the declaration may have no fields; the caption then keeps the
  // bracketed part readable. Symbol "Sum" with number 12 gives "(*Sum*)12".
  if (symbol.empty()) symbol = decl->Caption();
  InsertText(Format("(*%s*)%d", {symbol, number}));
}

void TScriptTextPanel::InsertClass() {
  std::unique_ptr<TSelectTypeDialog> dialog(new TSelectTypeDialog(nullptr, global_));
  AttachToMainForm(*dialog);
  dialog->SetPlaceAction(insertClass_);
  dialog->SetStartClass(typeAddr_.get());
  if (!dialog->Execute()) return;
  std::unique_ptr<TOMTypeAddr> type = dialog->Result();
  if (type == nullptr) return;
  InsertText(Format("(*%s*)%d", {GetEntityCaption(type.get(), global_), type->IDT}));
}

void TScriptTextPanel::CheckSyntax() {
  TFunctionParser parser;
  try {
    // Parsing happens in a child context, so what the parser sets there goes with the child. The
    // tree is declared after the context and is therefore released before it.
    TContext context(context_);
    TValueRef tree(parser.Parse(context, GetText()));
  } catch (const EParse& e) {
    // Only a parse error carries a position to mark. It is thrown on so that the message still
    // reaches the user and the success notice below is not shown.
    MarkError(e.Position);
    throw;
  }
  ShowInfoNotice("Синтаксис корректен"_cp);
}

std::string TScriptTextPanel::WordAtCaret() const {
  const TZnCaretPos caret = editor_->CaretXY();
  const std::string& line = editor_->Line(caret.Line);
  // From the character just before the caret, backwards and forwards.
  int32_t at = std::min(caret.Char, static_cast<int32_t>(line.size())) - 1;
  if (at < 0 || !IsHelpWordChar(line[static_cast<size_t>(at)])) return {};
  int32_t first = at;
  while (first > 0 && IsHelpWordChar(line[static_cast<size_t>(first - 1)])) --first;
  int32_t last = at;
  while (last + 1 < static_cast<int32_t>(line.size()) && IsHelpWordChar(line[static_cast<size_t>(last + 1)])) ++last;
  // In "x = str::copy(s)" with the caret at 13, just before the bracket, the scan starts at "y"
  // (12), runs back to 4 and gives "str::copy". With the caret at 14 the character before it is
  // "(", and the result is empty.
  return line.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
}

void TScriptTextPanel::ShowFuncHelp() {
  TLongJob job("FBEE6AD9FFCD4D0DB7A806F16CCF2802", "Идет поиск подсказки"_cp, ljkUncounted, 0, 0);
  // At most one help panel is kept per text panel; a second request reuses the open one and only
  // moves its selection.
  if (helpPanel_ != nullptr) {
    if (helpPanel_->CanFocus()) helpPanel_->SetFocus();
  } else {
    auto* dialog = new TZnPropHostDialog();
    dialog->SetName("FuncHelpDialog");
    if (TWinControl* parent = FormParentOf(*this)) dialog->SetParent(parent);
    else AttachToMainForm(*dialog);
    dialog->SetPlaceAction(funcHelp_);
    auto* help = new TFuncHelpPanel(dialog);
    help->SetContext(context_);
    help->Signal().Connect(SignalMethod<&TScriptTextPanel::HelpSignalled>(this));
    dialog->SetPropPanel(help);
    dialog->SetButtons(0);
    dialog->ShowSpacer(false);
    helpPanel_ = help;
    // The dialog is not modal and can be closed at any time. This registration makes Notification
    // reset helpPanel_, so the pointer does not dangle.
    TComponent::FreeNotification(help);
    dialog->Show();
  }
  // Runs for a new panel and a reused one alike. With no word at the caret the search text is "*"
  // alone.
  helpPanel_->Locate("*" + WordAtCaret());
}

void TScriptTextPanel::HelpSignalled(TObject*, intptr_t) { HelpInsert(); }

void TScriptTextPanel::HelpInsert() {
  if (helpPanel_ == nullptr) return;
  // The editor takes the focus back from the help dialog, so the user can type on right after the
  // inserted call.
  if (editor_->CanFocus()) editor_->SetFocus();
  InsertText(helpPanel_->GetCallText());
}

void TScriptTextPanel::SearchReplace(TZnAction& action) {
  std::unique_ptr<TSearchReplaceDialog> dialog(new TSearchReplaceDialog());
  AttachToMainForm(*dialog);
  dialog->SetPlaceAction(&action);
  dialog->SetReplaceMode(&action == replace_);
  dialog->SetOptions(searchOptions_);
  dialog->SetSearchText(searchText_);
  dialog->SetReplaceText(replaceText_);
  const bool confirmed = dialog->Execute();
  // A cancelled dialog leaves the remembered search untouched, so SearchNext repeats the last
  // confirmed one.
  if (confirmed) {
    searchOptions_ = dialog->Options();
    searchText_ = dialog->SearchText();
    replaceText_ = dialog->ReplaceText();
  }
  // The dialog goes before the search starts, because a replacement may open its own question
  // through AskReplace.
  dialog.reset();
  if (confirmed) RunSearch();
  if (editor_->CanFocus()) editor_->SetFocus();
}

void TScriptTextPanel::SearchNext() {
  if (searchText_.empty()) return;
  RunSearch();
}

// The options are used as last confirmed. After a replace they still hold soReplace, so SearchNext
// continues replacing and not just searching.
void TScriptTextPanel::RunSearch() { editor_->SearchReplace(searchText_, replaceText_, searchOptions_); }

TZnReplaceAction TScriptTextPanel::AskReplace() {
  TMessageBoxButtons captions;
  captions.Yes = "Заменить"_cp;
  // The message box offers fixed buttons, relabelled here: Ok means replace all and No means skip.
  // The switch below must match these captions, and any other answer cancels the run.
  captions.Ok = "Заменить все"_cp;
  captions.No = "Пропустить"_cp;
  captions.Cancel = "Отменить"_cp;
  captions.Default = dbYes;
  const int32_t answer =
      ShowMessageBox("res>help", "Замена"_cp, "Что делать?"_cp, dbYes | dbOk | dbNo | dbCancel, nullptr, 0, &captions);
  if (editor_->CanFocus()) editor_->SetFocus();
  switch (answer) {
    case mrYes:
      return TZnReplaceAction::raReplace;
    case mrOk:
      return TZnReplaceAction::raReplaceAll;
    case mrNo:
      return TZnReplaceAction::raSkip;
    default:
      return TZnReplaceAction::raCancel;
  }
}

void TScriptTextPanel::Save() {
  if (OnSave) OnSave(*this);
}

void TScriptTextPanel::EditorKeyDown(uint16_t& key, TShiftState shift) {
  // Shortcuts go first. A key that comes back as 0 was taken by one, and the command may also have
  // begun destroying this panel; returning then also keeps an error mark that the syntax check has
  // just set.
  ExecuteShortCut(key, shift);
  if (key == 0 || IsDestroyingControl()) return;
  MarkError(0);
  if (key == kContextMenuKey) {
    // Zeroing the key marks it as handled before the menu opens, so nothing further acts on it.
    key = 0;
    PopupAtCaret();
  }
}

void TScriptTextPanel::PopupAtCaret() {
  const TZnCaretPos caret = editor_->CaretXY();
  const TPoint at = editor_->PointOfPos(caret);
  // One line height is added so that the menu opens below the caret's line and does not cover it.
  const TPoint screen = editor_->ClientPanel().ClientToScreen(TPoint{at.X, at.Y + editor_->LineHeight()});
  popup_->Popup(screen.X, screen.Y);
}

void TScriptTextPanel::EditorMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button != mbRight || (shift & (ssShift | ssAlt | ssCtrl)) != 0) return;
  if (editor_->CanFocus()) editor_->SetFocus();
  // The mouse point is relative to the editor, PosOfPoint takes one relative to the client panel:
  // with the panel's Left at 40, a click at x = 100 becomes 60. The caret moves to the click so
  // that menu insertions land there.
  editor_->SetCaretXY(editor_->PosOfPoint(x - editor_->ClientPanel().Left(), y - editor_->ClientPanel().Top()));
  const TPoint screen = editor_->ClientToScreen(TPoint{x, y});
  popup_->Popup(screen.X, screen.Y);
}

void TScriptTextPanel::BlockStateChanged() {
  TZnCustomPanel::BlockStateChanged();
  editor_->SetEnabled(!IsBlocked());
}

void TScriptTextPanel::Notification(TComponent* component, TComponentOperation operation) {
  TZnCustomPanel::Notification(component, operation);
  // The null test is needed because helpPanel_ is null while no help is open and would equal a
  // null component.
  if (operation != opRemove || component != helpPanel_ || component == nullptr) return;
  helpPanel_ = nullptr;
  if (!IsDestroying() && !IsDestroyingControl() && editor_->CanFocus()) editor_->SetFocus();
}

// --- TScriptEditor ---------------------------------------------------------------------------

namespace {

// Folder-tree items carry this mark in their number; files carry none.
constexpr intptr_t kFolderItem = 1;

TZnTree* NewPageTree(TZnTab& tab, bool listStyle) {
  auto* page = dynamic_cast<TWinControl*>(tab.Page());
  auto* tree = new TZnTree(page);
  tree->SetParent(page);
  tree->SetAlignClient(true);
  if (listStyle) tree->SetListStyle();
  return tree;
}

// The part of a path after its last "\" or ":".
std::string FileNameOfPath(std::string_view path) {
  // "local:\lib\a.znl" gives "a.znl"; a path without separators is returned whole, and one that
  // ends in a separator gives an empty name.
  const size_t at = path.find_last_of("\\:");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

}  // namespace

TScriptEditor::TScriptEditor(TComponent* owner, TOMGlobal* global)
    : TZnPropPanelCustom(owner), global_(global) {
  Caption = "Редактор скрипта"_cp;
  ImageName = "execution";
  TZnLayout* row = TZnLayout::CreateFor(this, false, lkRow);
  row->SetMargin(0);
  row->SetSpacing(0);
  tabs_ = AddLayoutControl<TZnTabControl>(*row);
  tabs_->SetLayoutWidth(100);
  scriptsTab_ = tabs_->AddTab("", "edit");
  folderTab_ = tabs_->AddTab("", "res>folder");
  scriptList_ = NewPageTree(*scriptsTab_, true);
  folderTree_ = NewPageTree(*folderTab_, false);
  auto* spacer = AddLayoutControl<TZnSpacer>(*row);
  spacer->SetBounds(spacer->Left(), spacer->Top(), 1, spacer->Height());
  pages_ = AddLayoutControl<TZnPageControl>(*row);
  // The pages take 300 of every 400 pixels beside the trees' 100.
  pages_->SetLayoutWidth(300);
  // Stands in as the page when no script is selected; ShowSelectedPage switches to it.
  noFile_ = new TZnLabel(pages_);
  noFile_->Text().SetText("Файл не выбран"_cp);
  noFile_->SetParent(pages_);

  open_ = TZnAction::CreateShortCut(this, "Открыть файл"_cp, "fileopen", 0, [this](TObject*) { OpenSelected(); });
  createFolder_ = TZnAction::CreateShortCut(this, "Создать папку"_cp, "res>folder::::add", 0,
                                            [this](TObject*) { CreateFolder(); });
  createFile_ = TZnAction::CreateShortCut(this, "Создать файл"_cp, "list:new", 0,
                                          [this](TObject*) { CreateNewFile(); });
  delete_ = TZnAction::CreateShortCut(this, "Удалить"_cp, "res>cancel", 0, [this](TObject*) { DeleteSelected(); });
  copy_ = TZnAction::CreateShortCut(this, "Скопировать"_cp, "editcopy", 0, [this](TObject*) { CopySelected(); });
  paste_ = TZnAction::CreateShortCut(this, "Вставить"_cp, "editpaste", 0, [this](TObject*) { PasteFile(); });
  popup_ = new TZnPopupMenu(this);
  for (TZnAction* action : {open_, createFolder_, createFile_, delete_}) TZnMenuItem::CreateForAction(popup_, action);
  TZnMenuItem::CreateSeparator(popup_);
  for (TZnAction* action : {copy_, paste_}) TZnMenuItem::CreateForAction(popup_, action);
  // Both trees share the menu, but its commands act on the selection of the folder tree whichever
  // tree it opens on.
  scriptList_->SetPopupMenu(popup_);
  folderTree_->SetPopupMenu(popup_);
  folderTree_->DblClickAction = open_;
  folderTree_->DefaultAction = open_;

  scriptList_->OnSelectionChange = [this](TZnCustomTree&) {
    ShowSelectedPage();
    UpdateActions();
  };
  folderTree_->OnSelectionChange = [this](TZnCustomTree&) { UpdateActions(); };
  folderTree_->OnExpanding = [this](TZnCustomTreeItem& item, bool&) {
    // Folders are read on demand: a folder marked as having children but holding none yet is
    // scanned on expansion. Once it has items the count is no longer 0 and expanding it again does
    // not duplicate them.
    if (item.GetHasChildren() && item.GetCount() == 0) ScanFolder(StdItem(&item));
  };
  // No selection event has fired yet, so the first page and the state of the actions are set by
  // hand.
  ShowSelectedPage();
  UpdateActions();
}

TScriptEditor::~TScriptEditor() {
  MarkDestroying();
  scriptList_->OnSelectionChange = nullptr;
  folderTree_->OnSelectionChange = nullptr;
  folderTree_->OnExpanding = nullptr;
  // The pages still exist at this point, and their handlers capture this object.
  for (TScriptTextPanel* page : Pages()) {
    page->OnModifiedChanged = nullptr;
    page->OnSave = nullptr;
  }
}

TVFSCustom* TScriptEditor::GetFileSystem() const {
  // A file system set explicitly wins over the one the context holds under "filestore". Null means
  // that neither is available, and callers have to test for it.
  if (fileSystem_ != nullptr) return fileSystem_;
  if (context_ == nullptr) return nullptr;
  const auto* holder = dynamic_cast<const TRefObjCustom*>(context_->FindValue("filestore"));
  return holder != nullptr ? dynamic_cast<TVFSCustom*>(holder->GetObj()) : nullptr;
}

std::vector<TScriptTextPanel*> TScriptEditor::Pages() const {
  std::vector<TScriptTextPanel*> pages;
  for (TZnCustomTreeItem* item : scriptList_->GetAllItems())
    if (auto* page = reinterpret_cast<TScriptTextPanel*>(item->TagObject)) pages.push_back(page);
  return pages;
}

TZnTreeItem* TScriptEditor::ItemOfPage(const TScriptTextPanel& page) const {
  for (TZnCustomTreeItem* item : scriptList_->GetAllItems())
    if (item->TagObject == reinterpret_cast<intptr_t>(&page)) return StdItem(item);
  return nullptr;
}

TScriptTextPanel* TScriptEditor::FindPage(std::string_view path) const {
  for (TZnCustomTreeItem* item : scriptList_->GetAllItems()) {
    TZnTreeItem* std = StdItem(item);
    // Paths are compared as plain text, letter case included, so a path must be spelled as it was
    // when the page was opened.
    if (std != nullptr && std->GetText().Text() == path) return reinterpret_cast<TScriptTextPanel*>(item->TagObject);
  }
  return nullptr;
}

void TScriptEditor::OpenScript(std::string_view path) {
  TScriptTextPanel* page = FindPage(path);
  if (page == nullptr) {
    TVFSCustom* fs = GetFileSystem();
    // The folder test is separate because existence alone does not rule out a directory, which has
    // no text to open. An already open file does not get here: its page is shown as it is, without
    // reading the file again.
    if (fs == nullptr || !fs->FileExists(path) || fs->DirectoryExists(path)) return;
    TCellPtr cell = fs->ReadFile(path);
    const std::string text = CellToStr(cell.get());
    page = new TScriptTextPanel(pages_, global_);
    page->SetParent(pages_);
    page->SetTypeAddr(std::make_unique<TOMTypeAddr>(typeId_));
    page->SetContext(context_);
    page->SetText(text);
    // Setting the text counts as an edit, so the flag is cleared afterwards, and the handlers are
    // attached only then. Before the list item exists ShowModifiedMark would have no item to mark.
    page->SetModified(false);
    page->OnModifiedChanged = [this](TScriptTextPanel& p) { ShowModifiedMark(p); };
    page->OnSave = [this](TScriptTextPanel& p) { SavePage(p); };
    TZnTreeItem* item = TZnTreeItem::Create(scriptList_, path, "list");
    // This pointer is the link between item and page that Pages, FindPage and ItemOfPage rely on.
    // The item does not own the page, so ClosePage has to delete both.
    item->TagObject = reinterpret_cast<intptr_t>(page);
    ShowModifiedMark(*page);
  }
  scriptList_->SetSelected(ItemOfPage(*page));
  tabs_->SetTabIndex(0);
  // Called explicitly because the item may have been selected already, in which case no change is
  // reported.
  ShowSelectedPage();
  if (page->CanFocus()) page->Editor().SetFocus();
}

void TScriptEditor::ShowSelectedPage() {
  TZnCustomTreeItem* item = scriptList_->GetSelected();
  auto* page = item != nullptr ? reinterpret_cast<TScriptTextPanel*>(item->TagObject) : nullptr;
  if (page != nullptr) pages_->SelectPage(page);
  else pages_->SelectPage(noFile_);
}

void TScriptEditor::ShowModifiedMark(TScriptTextPanel& page) {
  TZnTreeItem* item = ItemOfPage(page);
  if (item == nullptr) return;
  item->GetFirstValue().GetImage(1).SetImageName(page.Modified() ? "filesave" : "");
}

bool TScriptEditor::WritePage(TScriptTextPanel& page) {
  TZnTreeItem* item = ItemOfPage(page);
  if (item == nullptr) return false;
  const std::string path = item->GetText().Text();
  try {
    TVFSCustom* fs = GetFileSystem();
    if (fs == nullptr) RaiseError("Не удалось получить хранилище файлов"_cp);
    TCellPtr cell = page.GetTextCell();
    fs->WriteFile(path, cell.get());
  } catch (const std::exception& e) {
    // The failure is logged and shown but not thrown, so ApplyChanges goes on with the remaining
    // pages. Clearing the modified flag is left to the caller, which learns the outcome from the
    // return value.
    TSysLog::WriteToFmt(kFormsChannel, "%s: %s", {path, e.what()});
    ShowErrorMessage(Format("Не удалось сохранить \"%s\""_cp, {path}), "");
    return false;
  }
  return true;
}

void TScriptEditor::SavePage(TScriptTextPanel& page) {
  if (WritePage(page)) page.SetModified(false);
}

void TScriptEditor::ClosePage(TScriptTextPanel* page) {
  if (page == nullptr) return;
  // The item goes first, so that no TagObject points at the page once it is deleted. A null page
  // is accepted above, which lets DeleteSelected pass the result of FindPage straight in.
  if (TZnTreeItem* item = ItemOfPage(*page)) item->OwnerList()->Delete(item->GetIndex());
  page->OnModifiedChanged = nullptr;
  page->OnSave = nullptr;
  delete page;
  ShowSelectedPage();
}

// --- The folder tree ---

std::string TScriptEditor::GetItemPath(const TZnCustomTreeItem* item) const {
  std::vector<std::string> parts;
  for (const TZnCustomTreeItem* at = item; at != nullptr; at = at->GetParentItem()) {
    const auto* std = dynamic_cast<const TZnTreeItem*>(at);
    parts.push_back(std != nullptr ? const_cast<TZnTreeItem*>(std)->GetText().Text() : std::string());
  }
  std::string path;
  // The names were collected from the item upwards, for example "a.znl", "lib" and then the root,
  // and are joined in reverse. The root's name is taken as it stands, without ConcatPath; a null
  // item gives an empty path.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) path = path.empty() ? *it : ConcatPath(path, *it);
  return path;
}

bool TScriptEditor::IsFolderItem(const TZnCustomTreeItem* item) const {
  return item != nullptr && item->TagObject == kFolderItem;
}

TZnTreeItem* TScriptEditor::SelectedFolderItem() const { return StdItem(folderTree_->GetSelected()); }

TZnTreeItem* TScriptEditor::AddFolderItem(TZnCustomTreeItem* parent, std::string_view name, bool folder) {
  TObject* owner = parent != nullptr ? static_cast<TObject*>(parent) : static_cast<TObject*>(folderTree_);
  TZnTreeItem* item = TZnTreeItem::Create(owner, name, folder ? "res>folder" : "list");
  // Here TagObject is only a mark, whereas in the script list it holds a page pointer; the two
  // kinds of item must not be mixed.
  item->TagObject = folder ? kFolderItem : 0;
  return item;
}

void TScriptEditor::ScanFolder(TZnTreeItem* item) {
  TVFSCustom* fs = GetFileSystem();
  if (fs == nullptr) return;
  TLongJob job("C9FA9D209FCE453EAB262CB191DEFA53", "Сканирование каталога"_cp, ljkUnknown, 0, 0);
  // A null item stands for the top of the file system, where the listed names are paths in
  // themselves. Existing children are not removed, so callers must pass an empty node, as the
  // expansion handler and LoadControls do.
  const std::string path = item != nullptr ? GetItemPath(item) : std::string();
  TStringList names;
  fs->ListFiles(path, names);
  folderTree_->BeginUpdate();
  try {
    for (int i = 0; i < names.Count(); ++i) {
      const std::string full = path.empty() ? names[i] : ConcatPath(path, names[i]);
      const bool folder = fs->DirectoryExists(full);
      TZnTreeItem* child = AddFolderItem(item, names[i], folder);
      // Only one level is read. A folder with contents just gets the expand sign, and its own
      // children are listed when it is opened.
      if (folder && VFSHasFiles(*fs, full)) child->SetHasChildren(true);
    }
  } catch (...) {
    folderTree_->EndUpdate();
    throw;
  }
  folderTree_->EndUpdate();
}

void TScriptEditor::UpdateActions() {
  TZnTreeItem* selected = SelectedFolderItem();
  // Top-level items are the roots of the file system, so they can be neither opened nor deleted
  // here, though things can be created in them.
  const bool deep = selected != nullptr && selected->GetParentItem() != nullptr;
  open_->SetEnabled(deep && !IsFolderItem(selected));
  createFolder_->SetEnabled(selected != nullptr);
  createFile_->SetEnabled(selected != nullptr);
  delete_->SetEnabled(deep);
  // Copy and paste are not switched by the selection; their handlers check the conditions when
  // run.
  copy_->SetEnabled(true);
  paste_->SetEnabled(true);
}

void TScriptEditor::AddCreatedItem(TZnTreeItem* parent, std::string_view name, bool folder) {
  if (parent != nullptr) {
    // The first expansion of an unscanned folder lists the new entry already.
    parent->SetHasChildren(true);
    parent->SetExpanded(true);
  }
  TZnTreeItem* item = nullptr;
  TZnTreeItemList& list = parent != nullptr ? parent->Children() : folderTree_->Items();
  // Looking for the name first prevents a second row: the expansion above may have scanned the
  // folder and found the entry, and a paste may have overwritten a listed file. This is why
  // callers write to the file system before calling. In a folder scanned earlier the row is added
  // by hand.
  for (int32_t i = 0; i < list.Count() && item == nullptr; ++i) {
    TZnTreeItem* existing = StdItem(list.GetItem(i));
    if (existing != nullptr && existing->GetText().Text() == name) item = existing;
  }
  if (item == nullptr) item = AddFolderItem(parent, name, folder);
  item->MakeVisible();
  folderTree_->SetSelected(item);
  folderTree_->ScrollIntoView(item);
  UpdateActions();
}

// --- Commands ---

void TScriptEditor::OpenSelected() {
  TZnTreeItem* selected = SelectedFolderItem();
  // A double click on a folder also triggers this action, and is left to the tree.
  if (selected == nullptr || IsFolderItem(selected)) return;
  OpenScript(GetItemPath(selected));
}

void TScriptEditor::CreateFolder() {
  TZnTreeItem* selected = SelectedFolderItem();
  TVFSCustom* fs = GetFileSystem();
  if (selected == nullptr || fs == nullptr) return;
  std::string name;
  if (!InputTextDialog("Укажите имя новой папки"_cp, "", name, createFolder_)) return;
  fs->CreateDir(ConcatPath(GetItemPath(selected), name));
  AddCreatedItem(selected, name, true);
}

void TScriptEditor::CreateNewFile() {
  TZnTreeItem* selected = SelectedFolderItem();
  TVFSCustom* fs = GetFileSystem();
  if (selected == nullptr || fs == nullptr) return;
  std::string name;
  if (!InputTextDialog("Укажите имя нового файла"_cp, "", name, createFile_)) return;
  // The new file gets an empty string cell at once, so that OpenScript finds it and reads it back
  // as empty text.
  TCellPtr empty(StrToCell(""));
  fs->WriteFile(ConcatPath(GetItemPath(selected), name), empty.get());
  AddCreatedItem(selected, name, false);
}

void TScriptEditor::DeleteSelected() {
  TZnTreeItem* selected = SelectedFolderItem();
  TVFSCustom* fs = GetFileSystem();
  if (selected == nullptr || selected->GetParentItem() == nullptr || fs == nullptr) return;
  const std::string path = GetItemPath(selected);
  if (!AskConfirmation("Удаление"_cp, Format("Удалить файл \"%s\" ?"_cp, {path}), delete_)) return;
  // The page closes before the file is deleted, otherwise a later ApplyChanges would write the
  // path again. Its unsaved text is dropped.
  ClosePage(FindPage(path));
  fs->DeleteFile(path);
  // The row goes only after the file system has deleted the file; if that raises, the tree still
  // shows the entry.
  selected->OwnerList()->Delete(selected->GetIndex());
  UpdateActions();
}

void TScriptEditor::CopySelected() {
  TZnTreeItem* selected = SelectedFolderItem();
  if (selected == nullptr) return;
  const std::string path = GetItemPath(selected);
  // What is copied is the path and not the contents; PasteFile reads the file from this path
  // later, so it takes the contents as they are then.
  SetClipboardText(path);
  ShowInfoNotice(EllipsisText(path, 100, 1), "Скопировано в буфер обмена"_cp);
}

void TScriptEditor::PasteFile() {
  TLongJob job("40D9FA377ACF4AEAA64008B08D4339BC", "Копирование файла"_cp, ljkUnknown, 0, 0);
  const std::string source = GetClipboardText();
  // Demands a mount name with colon and backslash at the start: "local:\a.znl" passes, "a.znl" and
  // "\a.znl" do not. This rejects ordinary clipboard text before the file system is asked.
  static const std::regex kMountPath(R"(^\w+:\\)", std::regex::icase);
  if (!std::regex_search(source, kMountPath)) RaiseError("В буфере обмена некорректное имя файла"_cp, true);
  TVFSCustom* fs = GetFileSystem();
  if (fs == nullptr || !fs->FileExists(source)) RaiseErrorFmt("Файл не найден \"%s\""_cp, {source});
  if (fs->DirectoryExists(source)) RaiseError("Каталоги копировать не умею. Проси аффтара."_cp, true);
  TZnTreeItem* folder = SelectedFolderItem();
  // IsFolderItem is false for null too, so this one test also covers having nothing selected, and
  // the folder can be used below.
  if (!IsFolderItem(folder)) RaiseError("Для вставки щелкните по папке."_cp, true);
  const std::string name = FileNameOfPath(source);
  // The contents are read completely before the write, so pasting into the folder the file came
  // from writes the same data back.
  TCellPtr data = fs->ReadFile(source);
  fs->WriteFile(ConcatPath(GetItemPath(folder), name), data.get());
  AddCreatedItem(folder, name, false);
}

// --- Property-panel operations ---

void TScriptEditor::LoadControls() {
  TZnPropPanelCustom::LoadControls();
  folderTree_->BeginUpdate();
  try {
    // ScanFolder only adds rows, so a reload without this clearing would list each root twice.
    // Open pages are not touched.
    ClearItems(folderTree_->Items());
  } catch (...) {
    folderTree_->EndUpdate();
    throw;
  }
  folderTree_->EndUpdate();
  ScanFolder(nullptr);
  ShowSelectedPage();
  UpdateActions();
}

void TScriptEditor::ApplyChanges() {
  TZnPropPanelCustom::ApplyChanges();
  // Writes every open page, modified or not.
  for (TScriptTextPanel* page : Pages()) WritePage(*page);
}

void TScriptEditor::CancelChanges() {
  TZnPropPanelCustom::CancelChanges();
  for (TScriptTextPanel* page : Pages()) {
    // The first modified page is enough to ask, and the return below keeps it to one question. A
    // yes saves all open pages through ApplyChanges; with nothing modified no question appears.
    if (!page->Modified()) continue;
    if (AskConfirmation("Закрытие редактора"_cp, "Есть не сохраненные файлы. Сохранить?"_cp, nullptr)) ApplyChanges();
    return;
  }
}

}  // namespace zn
