// The designer's pages and dialogs of the Gantt tree: the tree's page of kinds and scale,
// its current-date page, the element list of a Gantt list kind, the kind's dialog (the
// list and field pages of the data tree and the element list), and the band and graph
// dialogs.
//
// What edits at once and what waits: the element list page changes the kind directly
// (adding, moving, deleting); a new definition is appended only when its dialog is
// confirmed, and editing works on a copy that the definition takes over only on OK, so
// a cancelled dialog leaves the definition as it was. After every change of the list
// each definition's Index equals its position, which the rows show.
//
// Dialogs run through the data tree's dialog runner and ask through its confirmation
// hook, so tests answer them with scripted steps. The dialogs keep their placement in
// the configuration store.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/forms/ZnPropPanels.h"
#include "dataparts/tree/TreePages.h"
#include "session/client/DesignContext.h"

namespace zn {

class TDPDSListPropPanel;
class TDPFieldsPropPanel;
class TDPGanttTree;
class TDPTreeItemGantt;
class TGanttBand;
class TGanttGraphic;
class TGanttItemElem;
class TSelectDataPartPropPanel;
class TZnAction;
class TZnCheckBox;
class TZnEdit;
class TZnGroupBox;
class TZnSpinEdit;
class TZnTree;
class TZnToolBar;
class TZnCustomTreeItem;

namespace ZnPropEditor {
class TPropEditorSimplePanel;
}

// --- The tree's pages ------------------------------------------------------------------------

// The kinds of the tree (labels and Gantt lists) under a combo of the published Scale.
class TGanttTreePropPanel : public TTreeItemsPropPanelCustom {
  ZN_CLASS(TGanttTreePropPanel, TTreeItemsPropPanelCustom)

 public:
  explicit TGanttTreePropPanel(TComponent* owner = nullptr);
  ~TGanttTreePropPanel() override;

  TDPGanttTree* GanttTree() const;
  TZnComboBox& ScaleCombo() const { return *scale_; }

  // The base, then the item whose data is Scale.
  void LoadControls() override;
  // The base, then Scale := the selected data.
  void ApplyChanges() override;

 private:
  TZnComboBox* scale_ = nullptr;  // a child
};

// The chooser of the tree's current-date part.
class TGanttTreeCurDatePropPanel : public TSEPropPanel {
  ZN_CLASS(TGanttTreeCurDatePropPanel, TSEPropPanel)

 public:
  explicit TGanttTreeCurDatePropPanel(TComponent* owner = nullptr);
  ~TGanttTreeCurDatePropPanel() override;

  TDPGanttTree* GanttTree() const;
  TSelectDataPartPropPanel& PartPanel() const { return *part_; }

  void LoadControls() override;
  // The chooser applies, then the tree takes the part it hands over.
  void ApplyChanges() override;

 private:
  TSelectDataPartPropPanel* part_ = nullptr;  // a child
};

// --- The element list -------------------------------------------------------------------------

class TDPGanttItemBandsPropPanel : public TZnPropPanelCustom {
  ZN_CLASS(TDPGanttItemBandsPropPanel, TZnPropPanelCustom)

 public:
  explicit TDPGanttItemBandsPropPanel(TComponent* owner = nullptr);
  ~TDPGanttItemBandsPropPanel() override;

  TDPTreeItemGantt* EditedKind = nullptr;  // not owned

  TZnTree& List() const { return *list_; }
  TZnToolBar& ToolBar() const { return *toolBar_; }
  TZnAction& AddBandAction() const { return *addBand_; }
  TZnAction& AddGraphAction() const { return *addGraph_; }
  TZnAction& EditAction() const { return *edit_; }
  TZnAction& DeleteAction() const { return *delete_; }
  TZnAction& UpAction() const { return *up_; }
  TZnAction& DownAction() const { return *down_; }

  // FillElements, then UpdateElementActions.
  void LoadControls() override;
  // One row per definition, in order, each shown by ShowElementRow.
  void FillElements();
  // The add actions on; edit and delete with a selected row.
  void UpdateElementActions();
  static void ShowElementRow(TZnCustomTreeItem& row, TGanttItemElem& element);

  void AddBand();
  void AddGraph();
  void EditElement();
  void DeleteElement();
  void MoveUp();
  void MoveDown();

 private:
  TGanttItemElem* SelectedElement() const;
  // The new definition's dialog: on OK it is appended and gets a selected row.
  void AddElement(std::unique_ptr<TGanttItemElem> element, TZnAction& action);
  // Moves the selected definition and keeps it selected in the refilled list.
  void MoveSelected(bool up);

  TZnTree* list_ = nullptr;  // children
  TZnToolBar* toolBar_ = nullptr;
  TZnAction* addBand_ = nullptr;  // owned by the page (components)
  TZnAction* addGraph_ = nullptr;
  TZnAction* edit_ = nullptr;
  TZnAction* delete_ = nullptr;
  TZnAction* up_ = nullptr;
  TZnAction* down_ = nullptr;
};

// --- Dialogs ------------------------------------------------------------------------------------

// The Gantt list kind's dialog: the list page, the fields page and the element list.
class TDPGanttItemPropDialog : public TZnTreePageDialog {
  ZN_CLASS(TDPGanttItemPropDialog, TZnTreePageDialog)

 public:
  explicit TDPGanttItemPropDialog(TComponent* owner = nullptr);

  TDPTreeItemGantt* EditedKind = nullptr;  // not owned
  TDPDSListPropPanel& ListPage() const { return *listPage_; }
  TDPFieldsPropPanel& FieldsPage() const { return *fieldsPage_; }
  TDPGanttItemBandsPropPanel& BandsPage() const { return *bandsPage_; }

  // The three pages get the kind, then load.
  void LoadControls() override;

 private:
  TDPDSListPropPanel* listPage_ = nullptr;  // owned by the page control
  TDPFieldsPropPanel* fieldsPage_ = nullptr;
  TDPGanttItemBandsPropPanel* bandsPage_ = nullptr;
};

class TDPGanttBandPropDialog : public TZnTreePageDialog {
  ZN_CLASS(TDPGanttBandPropDialog, TZnTreePageDialog)

 public:
  explicit TDPGanttBandPropDialog(TComponent* owner = nullptr);
  ~TDPGanttBandPropDialog() override;

  TGanttBand* EditedBand = nullptr;  // not owned

  TZnEdit& NameEdit() const { return *name_; }
  TZnCheckBox& AddOneDayCheck() const { return *addOneDay_; }
  TZnCheckBox& MoveLeftCheck() const { return *moveLeft_; }
  TZnCheckBox& MoveRightCheck() const { return *moveRight_; }
  TZnCheckBox& TransparentCheck() const { return *transparent_; }
  TZnCheckBox& AutoPlaceCheck() const { return *autoPlace_; }
  TZnSpinEdit& TopSpin() const { return *top_; }
  TZnSpinEdit& BottomSpin() const { return *bottom_; }
  ZnPropEditor::TPropEditorSimplePanel& LookPage() const { return *look_; }
  // The choosers of "StartDP", "EndDP", "LabelDP", "ColorDP", "EnabledDP", in order.
  TSelectDataPartPropPanel& PartPage(int32_t index) const { return *parts_[index]; }

  void LoadControls() override;
  void ApplyChanges() override;
  // The spin edits are enabled exactly when automatic placement is off.
  void AutoPlaceClick();

 private:
  TZnEdit* name_ = nullptr;  // children of the main page
  TZnCheckBox* addOneDay_ = nullptr;
  TZnCheckBox* moveLeft_ = nullptr;
  TZnCheckBox* moveRight_ = nullptr;
  TZnCheckBox* transparent_ = nullptr;
  TZnGroupBox* placeBox_ = nullptr;
  TZnCheckBox* autoPlace_ = nullptr;
  TZnSpinEdit* top_ = nullptr;
  TZnSpinEdit* bottom_ = nullptr;
  ZnPropEditor::TPropEditorSimplePanel* look_ = nullptr;  // owned by the page control
  TSelectDataPartPropPanel* parts_[5] = {};
};

class TDPGanttGraphicPropDialog : public TZnTreePageDialog {
  ZN_CLASS(TDPGanttGraphicPropDialog, TZnTreePageDialog)

 public:
  explicit TDPGanttGraphicPropDialog(TComponent* owner = nullptr);
  ~TDPGanttGraphicPropDialog() override;

  TGanttGraphic* EditedGraphic = nullptr;  // not owned

  TZnEdit& NameEdit() const { return *name_; }
  ZnPropEditor::TPropEditorSimplePanel& LookPage() const { return *look_; }
  // The choosers of "DataDP" and "MaximumDP".
  TSelectDataPartPropPanel& PartPage(int32_t index) const { return *parts_[index]; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TZnEdit* name_ = nullptr;  // a child of the main page
  ZnPropEditor::TPropEditorSimplePanel* look_ = nullptr;  // owned by the page control
  TSelectDataPartPropPanel* parts_[2] = {};
};

// The kind's dialog on the main panel, placed at the action: true on OK.
bool RunGanttItemPropDialog(TDPTreeItemGantt& kind, TObject* action);

// Registers the tree's two pages by name, the marker colour's adapter with the property
// manager (when there is one) and fills the Gantt tree's hooks with these dialogs;
// Unregister takes the pages and the hooks away (the manager keeps its classes).
void RegisterGanttPages();
void UnregisterGanttPages();

}  // namespace zn
