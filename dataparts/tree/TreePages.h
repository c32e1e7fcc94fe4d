// The designer's pages and dialogs of the data tree: the look, the columns, the kind
// hierarchy with the properties of labels, list kinds and item fields.
//
// What edits at once and what waits for apply: the columns page and the fields page
// change the tree's columns and the kind's fields directly (a cancelled surrounding
// dialog keeps those changes); the items page edits a working copy of the kind hierarchy
// and the list page a copy of the kind's settings, both written back only on apply.
//
// The designer's own editors that the pages hold (the data-source combo, the form-load
// options panel, the text selectors) are reached through factory hooks that the designer
// fills; while a hook is unset, the page shows a disabled stand-in in its place. Every
// dialog runs through one runner hook, so that tests answer it with scripted steps.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnPropPanels.h"
#include "foundation/ClassList.h"
#include "session/client/DesignContext.h"

namespace zn {

class TCustomDataSource;
class TDPItemField;
class TDPTextField;
class TDPTreeColumn;
class TDPTreeCustom;
class TDPTreeItemCustom;
class TDPTreeItemDSListCustom;
class TDPTreeItemLabel;
class TFormLoadOptions;
class TOMAttrAddr;
class TSelectDataPartPropPanel;
class TTemplateField;
class TZnAction;
class TZnCheckBox;
class TZnComboBox;
class TZnData;
class TZnEdit;
class TZnGroupBox;
class TZnPopupMenu;
class TZnSpinEdit;
class TZnTextContainer;
class TZnToolBar;
class TZnTree;

// --- Hooks ------------------------------------------------------------------------------

// Runs a dialog modally: true on OK. Empty: the dialog's Execute.
using TTreeDialogRunner = std::function<bool(TZnCustomForm& dialog)>;
void SetTreeDialogRunner(TTreeDialogRunner runner);
bool RunTreeDialog(TZnCustomForm& dialog);

// The designer's data-source combo box.
class ITreeSourceCombo {
 public:
  virtual ~ITreeSourceCombo() = default;
  virtual TControl& Control() = 0;
  // The offered sources, the chosen one (nil: none).
  virtual void Show(const std::vector<TCustomDataSource*>& sources, TCustomDataSource* chosen) = 0;
  virtual TCustomDataSource* Chosen() = 0;
  // Set by the page: the user chose another source.
  std::function<void()> OnChange;
};
using TDSSelectComboFactory = std::function<std::unique_ptr<ITreeSourceCombo>(TZnPropPanelCustom& page)>;
void SetDSSelectComboFactory(TDSSelectComboFactory factory);

// The designer's form-load options panel; it edits the options it shows in place.
class ITreeLoadOptsPanel {
 public:
  virtual ~ITreeLoadOptsPanel() = default;
  virtual TControl& Control() = 0;
  virtual void Show(TFormLoadOptions* options) = 0;
};
using TFormLoadOptPanelFactory = std::function<std::unique_ptr<ITreeLoadOptsPanel>(TZnPropPanelCustom& page)>;
void SetFormLoadOptPanelFactory(TFormLoadOptPanelFactory factory);

// The designer's text selectors (bits: font, alignment, borders, text) put into the box
// and bound to the text container.
inline constexpr uint8_t kSelectFont = 0x01;
inline constexpr uint8_t kSelectAlign = 0x02;
inline constexpr uint8_t kSelectBorder = 0x04;
inline constexpr uint8_t kSelectText = 0x08;
using TTextSelectorsFactory = std::function<void(TZnGroupBox& box, TZnTextContainer& text, uint8_t selectors)>;
void SetTextSelectorsFactory(TTextSelectorsFactory factory);

// --- The look and the columns -------------------------------------------------------------

class TTreeVisiblePropPanel : public TSEPropPanel {
  ZN_CLASS(TTreeVisiblePropPanel, TSEPropPanel)

 public:
  explicit TTreeVisiblePropPanel(TComponent* owner = nullptr);
  ~TTreeVisiblePropPanel() override;

  TDPTreeCustom* Tree() const;
  TZnCheckBox& HeaderCheck() const { return *header_; }
  TZnSpinEdit& HeaderHeightSpin() const { return *headerHeight_; }
  TZnSpinEdit& ItemHeightSpin() const { return *itemHeight_; }
  TZnCheckBox& LinesCheck() const { return *lines_; }
  TZnCheckBox& GrayRowsCheck() const { return *grayRows_; }
  TZnCheckBox& SelectLineCheck() const { return *selectLine_; }
  TZnSpinEdit& IndentSpin() const { return *indent_; }
  TZnCheckBox& CheckChildsCheck() const { return *checkChilds_; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TZnCheckBox* header_ = nullptr;  // children
  TZnSpinEdit* headerHeight_ = nullptr;
  TZnSpinEdit* itemHeight_ = nullptr;
  TZnCheckBox* lines_ = nullptr;
  TZnCheckBox* grayRows_ = nullptr;
  TZnCheckBox* selectLine_ = nullptr;
  TZnSpinEdit* indent_ = nullptr;
  TZnCheckBox* checkChilds_ = nullptr;
};

class TTreeColumnsPropPanel : public TSEPropPanel {
  ZN_CLASS(TTreeColumnsPropPanel, TSEPropPanel)

 public:
  explicit TTreeColumnsPropPanel(TComponent* owner = nullptr);
  ~TTreeColumnsPropPanel() override;

  TDPTreeCustom* Tree() const;
  TZnTree& List() const { return *list_; }
  TZnAction& AddAction() const { return *add_; }
  TZnAction& PropertiesAction() const { return *properties_; }
  TZnAction& DeleteAction() const { return *delete_; }

  void LoadControls() override;
  void AddColumn();
  void EditColumn();
  void DeleteColumn();
  void UpdateActions();

 private:
  TDPTreeColumn* SelectedColumn() const;
  void ShowRow(TZnCustomTreeItem& row, TDPTreeColumn& column, int32_t position);

  TZnTree* list_ = nullptr;  // children
  TZnToolBar* toolBar_ = nullptr;
  TZnAction* add_ = nullptr;  // owned by the page (components)
  TZnAction* properties_ = nullptr;
  TZnAction* delete_ = nullptr;
};

class TDPColumnPropDialog : public TZnPropDialog {
  ZN_CLASS(TDPColumnPropDialog, TZnPropDialog)

 public:
  explicit TDPColumnPropDialog(TComponent* owner = nullptr);
  ~TDPColumnPropDialog() override;

  TDPTreeColumn* Column = nullptr;  // not owned
  TZnSpinEdit& WidthSpin() const { return *width_; }
  TZnGroupBox& TextBox() const { return *textBox_; }
  TZnTextContainer& Text() const { return *text_; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TZnSpinEdit* width_ = nullptr;  // children
  TZnGroupBox* textBox_ = nullptr;
  std::unique_ptr<TZnTextContainer> text_;  // the edited copy of the column's text
};

// --- The kind hierarchy -------------------------------------------------------------------

class TTreeItemsPropPanelCustom : public TSEPropPanel {
  ZN_CLASS(TTreeItemsPropPanelCustom, TSEPropPanel)

 public:
  explicit TTreeItemsPropPanelCustom(TComponent* owner = nullptr);
  ~TTreeItemsPropPanelCustom() override;

  TDPTreeCustom* Tree() const;
  TZnTree& KindTree() const { return *kindTree_; }
  TDPTreeItemCustom* WorkingRoot() const { return workingRoot_.get(); }
  TClassList& CreatableClasses() { return creatable_; }
  const std::vector<TZnAction*>& CreateActions() const { return createActions_; }
  TZnAction& PropertiesAction() const { return *properties_; }
  TZnAction& DeleteAction() const { return *delete_; }
  TZnPopupMenu& Menu() const { return *menu_; }

  void LoadControls() override;
  void ApplyChanges() override;
  void UpdateActions();
  void CreateKind(const TClassInfo& kindClass, TObject* action);
  void EditKind();
  void DeleteKind();

 private:
  TDPTreeItemCustom* SelectedKind() const;
  void BuildActions();
  void FillRows(TDPTreeItemCustom& kind, TObject* owner);

  TZnTree* kindTree_ = nullptr;  // children
  TZnToolBar* toolBar_ = nullptr;
  std::unique_ptr<TDPTreeItemCustom> workingRoot_;
  TClassList creatable_;
  std::vector<TZnAction*> createActions_;  // owned by the page (components)
  TZnAction* properties_ = nullptr;
  TZnAction* delete_ = nullptr;
  TZnPopupMenu* menu_ = nullptr;  // owned by the page (component)
};

class TTreePropPanel : public TTreeItemsPropPanelCustom {
  ZN_CLASS(TTreePropPanel, TTreeItemsPropPanelCustom)

 public:
  // Offers labels and object lists.
  explicit TTreePropPanel(TComponent* owner = nullptr);
};

// --- Labels -------------------------------------------------------------------------------

class TDPLabelPropPanel : public TZnPropPanelCustom {
  ZN_CLASS(TDPLabelPropPanel, TZnPropPanelCustom)

 public:
  explicit TDPLabelPropPanel(TComponent* owner = nullptr);
  ~TDPLabelPropPanel() override;

  TDPTreeItemLabel* Kind = nullptr;  // not owned
  TZnEdit& TextEdit() const { return *text_; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TZnEdit* text_ = nullptr;  // a child
};

class TDPLabelPropDialog : public TZnTreePageDialog {
  ZN_CLASS(TDPLabelPropDialog, TZnTreePageDialog)

 public:
  explicit TDPLabelPropDialog(TComponent* owner = nullptr);
  TDPLabelPropPanel& Page() const { return *page_; }
  void SetKind(TDPTreeItemLabel& kind);

 private:
  TDPLabelPropPanel* page_ = nullptr;  // owned by the page control
};

// --- List kinds and fields ------------------------------------------------------------------

class TDPDSListPropPanel : public TZnPropPanelCustom {
  ZN_CLASS(TDPDSListPropPanel, TZnPropPanelCustom)

 public:
  explicit TDPDSListPropPanel(TComponent* owner = nullptr);
  ~TDPDSListPropPanel() override;

  TDPTreeItemDSListCustom* Kind = nullptr;  // not owned
  const std::vector<TCustomDataSource*>& OfferedSources() const { return offered_; }
  TCustomDataSource* ChosenSource() const { return chosen_; }
  // Chooses a source as the combo would.
  void ChooseSource(TCustomDataSource* source);
  TFormLoadOptions* OptionsCopy() const { return options_.get(); }
  bool OptionsEnabled() const { return optionsEnabled_; }
  const TOMAttrAddr* ShownRecursiveRef() const { return recursiveRef_.get(); }
  TZnData& RecursiveRefField() const { return *recursiveField_; }
  TZnCheckBox& DeleteCheck() const { return *deleteCheck_; }
  ITreeSourceCombo* SourceCombo() const { return combo_.get(); }
  ITreeLoadOptsPanel* OptionsPanel() const { return optionsPanel_.get(); }

  void LoadControls() override;
  void ApplyChanges() override;
  // Clears a shown reference, else offers the single references of the source's class to
  // the class or its ancestors in the chooser "Укажите рекурсивную ссылку".
  void RecursiveRefButton();
  // The candidates of the chooser.
  std::vector<std::unique_ptr<TOMAttrAddr>> RecursiveCandidates() const;

 private:
  void ShowRecursiveRef();
  void ShowOptions();

  std::vector<TCustomDataSource*> offered_;
  TCustomDataSource* chosen_ = nullptr;  // one of offered_
  std::unique_ptr<TFormLoadOptions> options_;
  bool optionsEnabled_ = false;
  std::unique_ptr<TOMAttrAddr> recursiveRef_;
  std::unique_ptr<ITreeSourceCombo> combo_;
  std::unique_ptr<ITreeLoadOptsPanel> optionsPanel_;
  TZnComboBox* comboStandIn_ = nullptr;  // a child, while the combo hook is unset
  TZnData* recursiveField_ = nullptr;    // children
  TZnCheckBox* deleteCheck_ = nullptr;
};

class TDPFieldsPropPanel : public TZnPropPanelCustom {
  ZN_CLASS(TDPFieldsPropPanel, TZnPropPanelCustom)

 public:
  explicit TDPFieldsPropPanel(TComponent* owner = nullptr);
  ~TDPFieldsPropPanel() override;

  TDPTreeItemCustom* Kind = nullptr;  // not owned
  TZnTree& List() const { return *list_; }
  TZnAction& AddTextAction() const { return *addText_; }
  TZnAction& AddImageAction() const { return *addImage_; }
  TZnAction& PropertiesAction() const { return *properties_; }
  TZnAction& DeleteAction() const { return *delete_; }

  void LoadControls() override;
  void AddTextField();
  // A picture field has no properties: it is added as it is.
  void AddImageField();
  void EditField();
  void DeleteField();
  void UpdateActions();

 private:
  TDPItemField* SelectedField() const;
  void AddRow(TDPItemField& field, bool select);

  TZnTree* list_ = nullptr;  // children
  TZnToolBar* toolBar_ = nullptr;
  TZnAction* addText_ = nullptr;  // owned by the page (components)
  TZnAction* addImage_ = nullptr;
  TZnAction* properties_ = nullptr;
  TZnAction* delete_ = nullptr;
};

class TDPDSListPropDialog : public TZnTreePageDialog {
  ZN_CLASS(TDPDSListPropDialog, TZnTreePageDialog)

 public:
  explicit TDPDSListPropDialog(TComponent* owner = nullptr);
  TDPDSListPropPanel& ListPage() const { return *listPage_; }
  TDPFieldsPropPanel& FieldsPage() const { return *fieldsPage_; }
  void SetKind(TDPTreeItemDSListCustom& kind);

 private:
  TDPDSListPropPanel* listPage_ = nullptr;  // owned by the page control
  TDPFieldsPropPanel* fieldsPage_ = nullptr;
};

class TDPFieldPropDialog : public TZnTreePageDialog {
  ZN_CLASS(TDPFieldPropDialog, TZnTreePageDialog)

 public:
  explicit TDPFieldPropDialog(TComponent* owner = nullptr);
  TSelectDataPartPropPanel& PartPage() const { return *partPage_; }
  TDPItemField* Field = nullptr;  // not owned

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TSelectDataPartPropPanel* partPage_ = nullptr;  // owned by the page control
};

class TDPTextFieldPropDialog : public TDPFieldPropDialog {
  ZN_CLASS(TDPTextFieldPropDialog, TDPFieldPropDialog)

 public:
  explicit TDPTextFieldPropDialog(TComponent* owner = nullptr);
  ~TDPTextFieldPropDialog() override;

  TTemplateField& TemplateEditor() const { return *template_; }
  TZnCheckBox& HideZeroCheck() const { return *hideZero_; }
  TZnTextContainer& Text() const { return *text_; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TTemplateField* template_ = nullptr;  // children of the display page
  TZnCheckBox* hideZero_ = nullptr;
  TZnGroupBox* looks_ = nullptr;
  std::unique_ptr<TZnTextContainer> text_;
};

// The kinds' property dialogs: true on OK.
bool RunLabelPropDialog(TDPTreeItemLabel& kind, TObject* action);
bool RunDSListPropDialog(TDPTreeItemDSListCustom& kind, TObject* action);
// The field's dialog; false without one (a picture field).
bool RunFieldPropDialog(TDPItemField& field, TObject* action);

// The template kind of a value class: 1 string, 2 number, 3 date, time or event, 0 other.
uint8_t AtomValueFormatKind(const TClassInfo* valueClass);

void RegisterTreePages();
void UnregisterTreePages();

}  // namespace zn
