#include "script/editor/ScriptEditor.h"

#include <algorithm>
#include <utility>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/widgets/ZnCodeEdit.h"
#include "controls/widgets/ZnComboBox.h"
#include "designer/trees/OMCommonDialogs.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncDeclList.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"
#include "script/FuncDecl.h"

namespace zn {

namespace {

constexpr std::string_view kFormsChannel = "Forms";

// The texts a functional declares beyond its caption; empty for a declaration that is
// not one of the registry's own outgoing classes.
const TFuncDeclFields* FieldsOf(const TFuncDecl* decl) {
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
  return static_cast<TZnTypeHierarchyCombo*>(AddCaptionedControl(
      [global](TComponent* owner) -> TZnCustomPanel* { return new TZnTypeHierarchyCombo(owner, global); },
      caption, kind));
}

// The class an address names, as the plain type address the hierarchy combo shows; nil
// for an address that is not valid or names no type.
std::unique_ptr<TOMTypeAddr> ClassOf(const TOMAddr* addr) {
  const auto* type = dynamic_cast<const TOMTypeAddr*>(addr);
  if (type == nullptr || !TOMAddr::IsValid(addr)) return nullptr;
  return std::make_unique<TOMTypeAddr>(type->IDT);
}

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

void ClearItems(TZnTreeItemList& items) {
  while (items.Count() > 0) items.Delete(items.Count() - 1);
}

// A failure of storing a setting while the dialog goes: logged, the dialog goes anyway.
void LogSaveFailure(std::string_view store) {
  try {
    throw;
  } catch (const std::exception& e) {
    TSysLog::WriteToFmt(kFormsChannel, "%s \"%s\": %s"_cp,
                        {"Не удалось сохранить настройки диалога"_cp, store, e.what()});
  }
}

// Contents are measured on their windows: a dialog is fitted once every window exists.
void MakeWindows(TWinControl& control) {
  control.Handle();
  for (int32_t i = 0; i < control.ControlCount(); ++i)
    if (auto* child = dynamic_cast<TWinControl*>(control.Controls(i))) MakeWindows(*child);
}

// The tree's standard item, or nil.
TZnTreeItem* StdItem(TZnCustomTreeItem* item) { return dynamic_cast<TZnTreeItem*>(item); }

std::string ValueText(const TZnTreeItem& item, int32_t index) {
  auto* value = dynamic_cast<TZnItemValue*>(item.FindValue(index));
  TZnTextContainer* text = value != nullptr ? value->TextOrNil() : nullptr;
  return text != nullptr ? text->Text() : std::string();
}

}  // namespace

std::string FuncCallTemplate(std::string_view unitName, std::string_view funcName,
                             const std::vector<std::string>& params) {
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
  classCombo_->OnItemChange = nullptr;
  manager_->OnSelectionChanged = nullptr;
}

void TSelectAttrPathDialog::SetStartClass(const TOMAddr* addr) { startClass_ = CopyOf(addr); }

void TSelectAttrPathDialog::LoadControls() {
  TZnPropDialog::LoadControls();
  classCombo_->OnItemChange = nullptr;
  SelectStartClass(*classCombo_, startClass_.get());
  classCombo_->OnItemChange = [this](TObject*) { RefillTree(); };
  RefillTree();
  UpdateOkState();
}

void TSelectAttrPathDialog::RefillTree() { RootAtCombo(*manager_, *classCombo_); }

void TSelectAttrPathDialog::UpdateOkState() {
  OkAction().SetEnabled(dynamic_cast<const TOMAttrAddr*>(manager_->GetSelectedAddr()) != nullptr);
}

void TSelectAttrPathDialog::ApplyChanges() {
  TZnPropDialog::ApplyChanges();
  const auto* addr = dynamic_cast<const TOMAttrAddr*>(manager_->GetSelectedAddr());
  if (addr == nullptr) RaiseError("Не выбран атрибут"_cp);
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
  classCombo_->OnItemChange = [this](TObject*) { ClassChanged(); };
  ClassChanged();
  FillList();
  ShowDescription();
  ShowAttrPart();
}

void TSelectOutFuncDialog::ClassChanged() { RootAtCombo(*manager_, *classCombo_); }

const TFuncDecl* TSelectOutFuncDialog::SelectedDecl() const {
  TZnCustomTreeItem* item = funcList_->GetSelected();
  return item != nullptr ? reinterpret_cast<const TFuncDecl*>(item->TagObject) : nullptr;
}

void TSelectOutFuncDialog::FillList() {
  std::vector<const TFuncDecl*> decls;
  const auto* attrAddr = dynamic_cast<const TOMAttrAddr*>(manager_->GetSelectedAddr());
  if (showAttr_->Checked() != 0 && attrAddr != nullptr) {
    std::shared_ptr<TOMAttr> attr = manager_->Global().GetAttr(*attrAddr);
    TMetaConstructor* constructor = manager_->Global().MetaConstructor();
    if (attr != nullptr && constructor != nullptr) {
      TAttr* decl = attr->Decl();
      std::unique_ptr<TInFuncDeclList> list = constructor->GetOutFuncDeclList(decl->Physic, decl->AType);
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
  funcList_->BeginUpdate();
  try {
    ClearItems(funcList_->Items());
    for (const TFuncDecl* decl : decls) {
      TZnTreeItem* item = TZnTreeItem::Create(funcList_, decl->Caption(), FuncImageName(decl));
      item->TagObject = reinterpret_cast<intptr_t>(decl);
      if (decl == previous) keep = item;
    }
    if (keep == nullptr && funcList_->Items().Count() > 0) keep = StdItem(funcList_->Items().GetItem(0));
    funcList_->SetSelected(keep);
  } catch (...) {
    funcList_->EndUpdate();
    throw;
  }
  funcList_->EndUpdate();
  ShowDescription();
}

void TSelectOutFuncDialog::ShowDescription() {
  const TFuncDecl* decl = SelectedDecl();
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
  spacer_->SetVisible(visible);
  ShowCaptioned(*classCombo_, visible);
  ShowCaptioned(*attrTree_, visible);
  // The column arranges again without the hidden rows or with the shown ones.
  if (TZnLayout* column = PropArea().OwnLayout()) column->Realign();
}

void TSelectOutFuncDialog::ApplyChanges() {
  TZnPropDialog::ApplyChanges();
  const TFuncDecl* decl = SelectedDecl();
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

std::unique_ptr<TOMTypeAddr> TSelectTypeDialog::Result() const {
  const TOMTypeAddr* addr = manager_->GetSelectedTypeAddr();
  if (addr == nullptr) return nullptr;
  return std::unique_ptr<TOMTypeAddr>(static_cast<TOMTypeAddr*>(CopyOf(addr).release()));
}

void TSelectTypeDialog::LoadControls() {
  TZnPropDialog::LoadControls();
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
    SavePlacement(store);
  } catch (...) {
    LogSaveFailure(name);
  }
}

std::array<std::pair<TZnCheckBox*, uint8_t>, 5> TSearchReplaceDialog::OptionBoxes() const {
  return {{{matchCase_, soMatchCase},
           {wholeWord_, soWholeWord},
           {selectedOnly_, soSelectedOnly},
           {replaceAll_, soReplaceAll},
           {prompt_, soPrompt}}};
}

void TSearchReplaceDialog::SetReplaceMode(bool replace) {
  replaceMode_ = replace;
  SetName(replace ? "ScriptReplaceDialog" : "ScriptSearchDialog");
  GetCaption()->SetText(replace ? "Замена"_cp : "Поиск"_cp);
  ShowCaptioned(*replaceCombo_, replace);
  replaceAll_->SetVisible(replace);
  prompt_->SetVisible(replace);
}

void TSearchReplaceDialog::SavePlacement(TConfigStore& store) {
  TZnPropDialog::SavePlacement(store);
  store.WriteCell("Opts", FlagsToCell(&options_, 1));
}

void TSearchReplaceDialog::LoadPlacement(TConfigStore& store) {
  TZnPropDialog::LoadPlacement(store);
  if (PCell cell = store.ReadCell("Opts")) {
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
  for (const auto& [box, bit] : OptionBoxes()) box->SetChecked((options_ & bit) != 0 ? 1 : 0);
  MakeWindows(*this);
  FitHeightToContent();
}

void TSearchReplaceDialog::ApplyChanges() {
  TZnPropDialog::ApplyChanges();
  searchCombo_->AddToHistory(searchCombo_->GetText());
  searchCombo_->SaveItems();
  replaceCombo_->AddToHistory(replaceCombo_->GetText());
  replaceCombo_->SaveItems();
  searchText_ = searchCombo_->GetText();
  replaceText_ = replaceCombo_->GetText();
  // Backwards and whole-text searches are the editor's own; this dialog never asks them.
  uint8_t options = replaceMode_ ? soReplace : 0;
  for (const auto& [box, bit] : OptionBoxes())
    if (box->Checked() != 0) options |= bit;
  options_ = options;
}

// --- TFuncHelpPanel --------------------------------------------------------------------------

TFuncHelpPanel::TFuncHelpPanel(TComponent* owner) : TZnPropPanelCustom(owner) {
  Caption = "Доступные функции языка"_cp;
  ImageName = "res>help";
  signal_ = new TSignal(this);
  insertAction_ = TZnAction::CreateShortCut(this, "Вставить название функции"_cp, "down2", 0,
                                            [this](TObject*) { signal_->Fire(); });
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
        TZnTreeItem* unitItem = TZnTreeItem::Create(tree_, name, "");
        TContext& unitContext = unit->GetContext();
        TStringList functions;
        ListFunctionNames(unitContext, functions);
        for (int32_t f = 0; f < functions.Count(); ++f) {
          const std::string& funcName = functions[f];
          TFunctionDecl* decl = FindFunctionDecl(unitContext, funcName);
          if (decl == nullptr) continue;
          TZnTreeItem* item = TZnTreeItem::Create(unitItem, funcName, "");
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

}  // namespace zn
