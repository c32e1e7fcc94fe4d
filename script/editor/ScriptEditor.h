// The dialogs through which the script text panel asks for object-model references and
// for search options, and the panel that lists every script function.
//
// - TSelectAttrPathDialog: an attribute path from a start class; OK only on an attribute.
// - TSelectOutFuncDialog: an outgoing functional of the registry, optionally only those
//   the meta constructor offers for a chosen attribute; the answer is its number.
// - TSelectTypeDialog: a class of the class hierarchy.
// - TSearchReplaceDialog: the search and replace texts with the options byte that the
//   code editor's search reads (soMatchCase ...), kept in the configuration store named
//   by the mode's form name.
// - TFuncHelpPanel: the function units of a script context with their functions, call
//   templates and descriptions; its insert action fires a signal for the text panel.
//
// Each dialog reads the object model through the access object it was made with (nil: the
// process-wide one). The caller makes a dialog, gives it its start class or mode, shows it
// modally, reads the result when it was confirmed and frees it.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnPropPanels.h"
#include "objectmodel/access/omAddrs.h"

namespace zn {

class TContext;
class TFuncDecl;
class TOMGlobal;
class TOMTreeManager;
class TOMTypeHierarchyTreeManager;
class TSignal;
class TZnCheckBox;
class TZnMemo;
class TZnSpacer;
class TZnStoredTextComboBox;
class TZnTree;
class TZnTreeItem;
class TZnTypeHierarchyCombo;

// The option sets of the two attribute trees.
inline constexpr uint32_t kAttrPathTreeOptions = 0x1DB7FE;
inline constexpr uint32_t kOutFuncAttrTreeOptions = 0x1DA3F8;

// "UNIT::NAME( P1, P2 )"; no parameters give "UNIT::NAME(  )".
std::string FuncCallTemplate(std::string_view unitName, std::string_view funcName,
                             const std::vector<std::string>& params);

// --- TSelectAttrPathDialog -------------------------------------------------------------------

class TSelectAttrPathDialog : public TZnPropDialog {
  ZN_CLASS(TSelectAttrPathDialog, TZnPropDialog)

 public:
  explicit TSelectAttrPathDialog(TComponent* owner = nullptr, TOMGlobal* global = nullptr);
  ~TSelectAttrPathDialog() override;

  TZnTypeHierarchyCombo& ClassCombo() const { return *classCombo_; }
  TZnTree& PathTree() const { return *pathTree_; }
  TOMTreeManager& TreeManager() const { return *manager_; }

  // A type address (or another object-model address); a copy is kept. Read on load.
  void SetStartClass(const TOMAddr* addr);
  const TOMAddr* StartClass() const { return startClass_.get(); }
  // The attribute address chosen by OK (path steps kept); nil before.
  const TOMAttrAddr* Result() const { return result_.get(); }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  void RefillTree();
  void UpdateOkState();

  TZnTypeHierarchyCombo* classCombo_ = nullptr;  // children of the property area
  TZnTree* pathTree_ = nullptr;
  TOMTreeManager* manager_ = nullptr;  // owned by the dialog (component)
  std::unique_ptr<TOMAddr> startClass_;
  std::unique_ptr<TOMAttrAddr> result_;
};

// --- TSelectOutFuncDialog --------------------------------------------------------------------

class TSelectOutFuncDialog : public TZnPropDialog {
  ZN_CLASS(TSelectOutFuncDialog, TZnPropDialog)

 public:
  explicit TSelectOutFuncDialog(TComponent* owner = nullptr, TOMGlobal* global = nullptr);
  ~TSelectOutFuncDialog() override;

  TZnTree& FuncList() const { return *funcList_; }
  TZnMemo& DescriptionMemo() const { return *description_; }
  TZnTypeHierarchyCombo& ClassCombo() const { return *classCombo_; }
  TZnTree& AttrTree() const { return *attrTree_; }
  TOMTreeManager& TreeManager() const { return *manager_; }
  TZnCheckBox& ShowAttrBox() const { return *showAttr_; }
  TZnSpacer& AttrSpacer() const { return *spacer_; }

  void SetStartClass(const TOMAddr* addr);
  const TOMAddr* StartClass() const { return startClass_.get(); }
  // The number of the chosen declaration in the registry's outgoing list; 0 for none.
  int32_t Result() const { return result_; }
  // The declaration of the list's selected item; nil when none.
  const TFuncDecl* SelectedDecl() const;

  void LoadControls() override;
  void ApplyChanges() override;
  // The placement and "ShowAttr", a BOOL cell.
  void SavePlacement(TConfigStore& store) override;
  void LoadPlacement(TConfigStore& store) override;

 private:
  void ClassChanged();
  void FillList();
  void ShowDescription();
  void ShowAttrPart();

  TZnTree* funcList_ = nullptr;  // children of the property area
  TZnMemo* description_ = nullptr;
  TZnTypeHierarchyCombo* classCombo_ = nullptr;
  TZnTree* attrTree_ = nullptr;
  TOMTreeManager* manager_ = nullptr;  // owned by the dialog (component)
  std::unique_ptr<TOMAddr> startClass_;
  int32_t result_ = 0;
  TZnCheckBox* showAttr_ = nullptr;
  TZnSpacer* spacer_ = nullptr;
  bool loaded_ = false;  // "ShowAttr" is written only by a dialog that read it
};

// --- TSelectTypeDialog -----------------------------------------------------------------------

class TSelectTypeDialog : public TZnPropDialog {
  ZN_CLASS(TSelectTypeDialog, TZnPropDialog)

 public:
  explicit TSelectTypeDialog(TComponent* owner = nullptr, TOMGlobal* global = nullptr);
  ~TSelectTypeDialog() override;

  TZnTree& ClassTree() const { return *classTree_; }
  TOMTypeHierarchyTreeManager& TreeManager() const { return *manager_; }

  // Kept (a copy) but not used for the selection.
  void SetStartClass(const TOMAddr* addr);
  // A copy of the selected type's address; nil when none is selected.
  std::unique_ptr<TOMTypeAddr> Result() const;

  void LoadControls() override;

 private:
  void UpdateOkState();

  TZnTree* classTree_ = nullptr;  // a child of the property area
  TOMTypeHierarchyTreeManager* manager_ = nullptr;  // owned by the dialog (component)
  std::unique_ptr<TOMAddr> startClass_;
};

// --- TSearchReplaceDialog --------------------------------------------------------------------

class TSearchReplaceDialog : public TZnPropDialog {
  ZN_CLASS(TSearchReplaceDialog, TZnPropDialog)

 public:
  explicit TSearchReplaceDialog(TComponent* owner = nullptr);
  ~TSearchReplaceDialog() override;

  TZnStoredTextComboBox& SearchCombo() const { return *searchCombo_; }
  TZnStoredTextComboBox& ReplaceCombo() const { return *replaceCombo_; }
  TZnCheckBox& MatchCaseBox() const { return *matchCase_; }
  TZnCheckBox& WholeWordBox() const { return *wholeWord_; }
  TZnCheckBox& SelectedOnlyBox() const { return *selectedOnly_; }
  TZnCheckBox& ReplaceAllBox() const { return *replaceAll_; }
  TZnCheckBox& PromptBox() const { return *prompt_; }

  // Before the dialog is shown: the mode names the configuration store ("ScriptReplaceDialog"
  // or "ScriptSearchDialog") and sets the caption.
  void SetReplaceMode(bool replace);
  bool ReplaceMode() const { return replaceMode_; }
  uint8_t Options() const { return options_; }
  // The stored options replace these on load.
  void SetOptions(uint8_t options) { options_ = options; }
  const std::string& SearchText() const { return searchText_; }
  void SetSearchText(std::string_view text) { searchText_ = text; }
  const std::string& ReplaceText() const { return replaceText_; }
  void SetReplaceText(std::string_view text) { replaceText_ = text; }

  void LoadControls() override;
  void ApplyChanges() override;
  // "Opts", a one-byte FLAGS cell; a cell of another size raises "Несовпадение размера
  // данных". The placement itself is not stored.
  void SavePlacement(TConfigStore& store) override;
  void LoadPlacement(TConfigStore& store) override;

 private:
  // The check boxes with their bits of the options byte.
  std::array<std::pair<TZnCheckBox*, uint8_t>, 5> OptionBoxes() const;

  uint8_t options_ = 0;
  std::string searchText_;
  TZnStoredTextComboBox* searchCombo_ = nullptr;  // children of the property area
  TZnStoredTextComboBox* replaceCombo_ = nullptr;
  std::string replaceText_;
  bool replaceMode_ = false;
  TZnCheckBox* matchCase_ = nullptr;
  TZnCheckBox* wholeWord_ = nullptr;
  TZnCheckBox* selectedOnly_ = nullptr;
  TZnCheckBox* replaceAll_ = nullptr;
  TZnCheckBox* prompt_ = nullptr;
  bool loaded_ = false;  // "Opts" is written only by a dialog that read it
};

// --- TFuncHelpPanel --------------------------------------------------------------------------

// A unit item has the unit's name as text; a function item, a child of its unit, has the
// function's name as text, the call template as value 1 and the description as value 2.
class TFuncHelpPanel : public TZnPropPanelCustom {
  ZN_CLASS(TFuncHelpPanel, TZnPropPanelCustom)

 public:
  explicit TFuncHelpPanel(TComponent* owner = nullptr);
  ~TFuncHelpPanel() override;

  TZnTree& FuncTree() const { return *tree_; }
  TZnMemo& DescriptionMemo() const { return *description_; }
  TZnAction& InsertAction() const { return *insertAction_; }
  // Fired by the insert action, without parameter.
  TSignal& Signal() const { return *signal_; }

  TContext* Context() const { return context_; }
  // Not owned; read on load.
  void SetContext(TContext* context) { context_ = context; }

  // The tree's quick search with the text; a found item is shown with its ancestors
  // expanded and gets the focus.
  void Locate(std::string_view text);
  // The selected function item's call template; empty when none.
  std::string GetCallText() const;

  void LoadControls() override;

 private:
  void FillTree();
  void ShowDescription();
  // The selected item when it is a function item; nil otherwise.
  TZnTreeItem* SelectedFunctionItem() const;

  TZnTree* tree_ = nullptr;  // children
  TZnMemo* description_ = nullptr;
  TZnAction* insertAction_ = nullptr;  // owned by the panel (component)
  TContext* context_ = nullptr;       // not owned
  TSignal* signal_ = nullptr;         // owned by the panel (component)
};

}  // namespace zn
