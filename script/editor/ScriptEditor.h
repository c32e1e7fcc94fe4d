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
// - TScriptTextPanel: the editor of one script text over the code editor control, with
//   the inserts of those dialogs, the syntax check, the function help window, search and
//   replace, and the mark of an erroneous line.
// - TScriptEditor: a property panel over a script file system with one text panel page
//   per open file, and the commands that create, delete, copy and paste files.
//
// Invariants of the script editor: every open-scripts item refers to its text panel (item
// data) and the panel to its item; a path is open at most once; the page control shows the
// panel of the selected open-scripts item or the label "Файл не выбран" alone.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnPropPanels.h"
#include "controls/widgets/ZnCodeEdit.h"
#include "foundation/Cells.h"
#include "objectmodel/access/omAddrs.h"

namespace zn {

class TContext;
class TFuncDecl;
class TVFSCustom;
class TZnCodeEdit;
class TZnLabel;
class TZnPageControl;
class TZnPopupMenu;
class TZnTab;
class TZnTabControl;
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

// --- TScriptTextPanel ------------------------------------------------------------------------

class TScriptTextPanel;
using TScriptTextPanelEvent = std::function<void(TScriptTextPanel& panel)>;

class TScriptTextPanel : public TZnCustomPanel {
  ZN_CLASS(TScriptTextPanel, TZnCustomPanel)

 public:
  // The dialogs read the object model through the access object (nil: the process-wide one).
  explicit TScriptTextPanel(TComponent* owner = nullptr, TOMGlobal* global = nullptr);
  ~TScriptTextPanel() override;

  TZnCodeEdit& Editor() const { return *editor_; }
  TZnPanel& InnerPanel() const { return *inner_; }
  TZnPopupMenu& PopupMenu() const { return *popup_; }
  TZnAction& InsertAttrPathAction() const { return *insertAttrPath_; }
  TZnAction& InsertOutFuncAction() const { return *insertOutFunc_; }
  TZnAction& InsertClassAction() const { return *insertClass_; }
  TZnAction& FuncHelpAction() const { return *funcHelp_; }
  TZnAction& SearchAction() const { return *search_; }
  TZnAction& SearchNextAction() const { return *searchNext_; }
  TZnAction& ReplaceAction() const { return *replace_; }
  TZnAction& SaveAction() const { return *save_; }
  TZnAction& CheckSyntaxAction() const { return *checkSyntax_; }

  void SetText(std::string_view text);
  std::string GetText() const;
  // A new string cell of the text (the caller's).
  TCellPtr GetTextCell() const;

  const TOMTypeAddr* TypeAddr() const { return typeAddr_.get(); }
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> addr) { typeAddr_ = std::move(addr); }
  TContext* Context() const { return context_; }
  // Not owned; the syntax check and the function help read it.
  void SetContext(TContext* context) { context_ = context; }

  int32_t ErrorLine() const { return errorLine_; }
  // 0 or less clears the mark; otherwise the 1-based position (a line break counting two
  // characters) marks its line, takes the caret there and focuses the editor.
  void MarkError(int32_t position);

  bool Modified() const { return modified_; }
  void SetModified(bool flag);
  TScriptTextPanelEvent OnSave;
  TScriptTextPanelEvent OnModifiedChanged;

  // The open help window's panel; nil when none.
  TFuncHelpPanel* HelpPanel() const { return helpPanel_; }
  uint8_t SearchOptions() const { return searchOptions_; }
  const std::string& SearchText() const { return searchText_; }
  const std::string& ReplaceText() const { return replaceText_; }

  // --- Commands ---
  void InsertAttrPath();
  void InsertOutFunc();
  void InsertClass();
  // EParse marks its line and passes on; success shows "Синтаксис корректен".
  void CheckSyntax();
  void ShowFuncHelp();
  void SearchReplace(TZnAction& action);
  void SearchNext();
  void Save();
  // Puts the text on the clipboard and pastes it at the caret over the selection.
  void InsertText(std::string_view text);
  // The word the help searches for: the word characters around the caret.
  std::string WordAtCaret() const;
  // The help panel's insert: the call template at the caret.
  void HelpSignalled(TObject* sender, intptr_t param);

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;
  void BlockStateChanged() override;

 private:
  void EditorKeyDown(uint16_t& key, TShiftState shift);
  void EditorMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  void PopupAtCaret();
  void HelpInsert();
  void RunSearch();
  TZnReplaceAction AskReplace();

  TZnPanel* inner_ = nullptr;  // children
  TZnCodeEdit* editor_ = nullptr;
  TZnAction* insertAttrPath_ = nullptr;  // owned by the panel (components)
  TZnAction* insertOutFunc_ = nullptr;
  TZnAction* insertClass_ = nullptr;
  TZnAction* funcHelp_ = nullptr;
  TZnAction* search_ = nullptr;
  TZnAction* searchNext_ = nullptr;
  TZnAction* replace_ = nullptr;
  TZnAction* save_ = nullptr;
  TZnAction* checkSyntax_ = nullptr;
  std::unique_ptr<TOMTypeAddr> typeAddr_;
  TContext* context_ = nullptr;  // not owned
  int32_t errorLine_ = 0;
  TFuncHelpPanel* helpPanel_ = nullptr;  // not owned, free notification
  TZnPopupMenu* popup_ = nullptr;        // owned by the panel (component)
  uint8_t searchOptions_ = 0;
  std::string searchText_;
  std::string replaceText_;
  bool modified_ = false;
  std::unique_ptr<TZnCodeHighlighter> highlighter_;
  TOMGlobal* global_ = nullptr;  // not owned
};

// --- TScriptEditor ---------------------------------------------------------------------------

class TScriptEditor : public TZnPropPanelCustom {
  ZN_CLASS(TScriptEditor, TZnPropPanelCustom)

 public:
  explicit TScriptEditor(TComponent* owner = nullptr, TOMGlobal* global = nullptr);
  ~TScriptEditor() override;

  TZnTabControl& TabControl() const { return *tabs_; }
  TZnTree& ScriptList() const { return *scriptList_; }
  TZnTree& FolderTree() const { return *folderTree_; }
  TZnPageControl& PageControl() const { return *pages_; }
  TZnLabel& NoFileLabel() const { return *noFile_; }
  TZnPopupMenu& PopupMenu() const { return *popup_; }
  TZnAction& OpenAction() const { return *open_; }
  TZnAction& CreateFolderAction() const { return *createFolder_; }
  TZnAction& CreateFileAction() const { return *createFile_; }
  TZnAction& DeleteAction() const { return *delete_; }
  TZnAction& CopyAction() const { return *copy_; }
  TZnAction& PasteAction() const { return *paste_; }

  // Not owned; without one the "filestore" of the context chain.
  void SetFileSystem(TVFSCustom* fileSystem) { fileSystem_ = fileSystem; }
  TVFSCustom* GetFileSystem() const;
  TContext* Context() const { return context_; }
  void SetContext(TContext* context) { context_ = context; }
  int32_t TypeId() const { return typeId_; }
  void SetTypeId(int32_t idt) { typeId_ = idt; }

  // Shows the page of the path, opening the file first; a missing file does nothing.
  void OpenScript(std::string_view path);
  // The open page of the path; nil when none.
  TScriptTextPanel* FindPage(std::string_view path) const;
  // The text panels of the open files in list order.
  std::vector<TScriptTextPanel*> Pages() const;
  // The open-scripts item of a page; nil for strangers.
  TZnTreeItem* ItemOfPage(const TScriptTextPanel& page) const;
  // Writes the page to its path and clears its mark; a failure is shown.
  void SavePage(TScriptTextPanel& page);
  // The folder-tree item's path, root first: a mount "local:" and a file "main.znl" give
  // "local:\main.znl".
  std::string GetItemPath(const TZnCustomTreeItem* item) const;
  void ScanFolder(TZnTreeItem* item);
  void UpdateActions();

  // --- Commands ---
  void OpenSelected();
  void CreateFolder();
  void CreateNewFile();
  void DeleteSelected();
  void CopySelected();
  void PasteFile();

  void LoadControls() override;
  void ApplyChanges() override;
  void CancelChanges() override;

 private:
  TZnTreeItem* SelectedFolderItem() const;
  bool IsFolderItem(const TZnCustomTreeItem* item) const;
  TZnTreeItem* AddFolderItem(TZnCustomTreeItem* parent, std::string_view name, bool folder);
  // Expands the parent, adds the entry's item and selects it.
  void AddCreatedItem(TZnTreeItem* parent, std::string_view name, bool folder);
  void ShowSelectedPage();
  void ShowModifiedMark(TScriptTextPanel& page);
  void ClosePage(TScriptTextPanel* page);
  // Writes the page to its path; false after showing the failure.
  bool WritePage(TScriptTextPanel& page);

  TZnTabControl* tabs_ = nullptr;  // children
  TZnTab* scriptsTab_ = nullptr;
  TZnTab* folderTab_ = nullptr;
  TZnTree* scriptList_ = nullptr;
  TZnTree* folderTree_ = nullptr;
  TZnPageControl* pages_ = nullptr;
  TZnLabel* noFile_ = nullptr;
  TZnAction* open_ = nullptr;  // owned by the panel (components)
  TZnAction* createFolder_ = nullptr;
  TZnAction* createFile_ = nullptr;
  TZnAction* delete_ = nullptr;
  TZnAction* copy_ = nullptr;
  TZnAction* paste_ = nullptr;
  TZnPopupMenu* popup_ = nullptr;
  TVFSCustom* fileSystem_ = nullptr;  // not owned
  TContext* context_ = nullptr;       // not owned
  int32_t typeId_ = 0;
  TOMGlobal* global_ = nullptr;  // not owned
};

}  // namespace zn
