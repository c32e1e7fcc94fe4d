// The designer's tools of the grid: the plug-in with its three design actions (place a
// grid, move a column left or right), the placing wizard, the action mapper that offers
// the actions for the selected entity, and the grid's two property pages.
//
//   class              base                 role
//   TGridPlugin        TCoreClientPlugin    "PlaceGridAction", "ColumnMoveLeft",
//                                           "ColumnMoveRight"
//   TGridPlaceDialog   TZnMasterDialog      "Размещение сетки": one page with the list
//                                           sources of the selected entity
//   TGridActionMapper  TCustomActionMapper  which of them (and of the standard scenario
//                                           actions) the selection gets
//   TGridPropsPanel    TSEPropPanel         "Настройка сетки": header, lines, row height,
//                                           the slave-list flag
//   TGridFormsPanel    TSEPropPanel         "Создание/Модификация": create and modify
//                                           modes, the view path, delete and refresh
//                                           flags, the form-load options
//
// The designer's own controls (the data-source tree of the wizard, the form-load options
// panel of the forms page) are reached through factory hooks that the designer fills;
// while the source-tree hook is unset the placing action is disabled, while the options
// hook is unset the forms page shows a disabled stand-in. The entity chooser of the view
// path is opened directly; tests answer it through its runner hook.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/forms/ZnMasterDialog.h"
#include "controls/forms/ZnPropPanels.h"
#include "dataparts/tree/TreePages.h"
#include "session/client/DesignContext.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TCustomDataSource;
class TDGrid;
class TDGridColumn;
class TOMAttrAddr;
class TOMSelectEntityDialog;
class TZnCheckBox;
class TZnComboBox;
class TZnData;
class TZnEdit;
class TZnGroupBox;

// The entity kinds the view-path chooser offers.
inline constexpr uint32_t kGridModifyPathFilter = 0x102020;
// The mode of the form-load options panel on the forms page.
inline constexpr uint8_t kGridFormOptionsMode = 3;

// --- Hooks ---------------------------------------------------------------------------------

// The designer's data-source tree of the placing wizard.
class IGridSourceTree {
 public:
  virtual ~IGridSourceTree() = default;
  virtual TControl& Control() = 0;
  // Fills the tree with the sources and ensures one is selected when any is offered.
  virtual void Show(const std::vector<TCustomDataSource*>& sources) = 0;
  // Nil while none is chosen.
  virtual TCustomDataSource* Chosen() = 0;
  // Set by the wizard: the user chose another source.
  std::function<void()> OnChange;
};
using TGridSourceTreeFactory = std::function<std::unique_ptr<IGridSourceTree>(TZnMasterPage& page)>;
void SetGridSourceTreeFactory(TGridSourceTreeFactory factory);
bool HasGridSourceTreeFactory();

// The designer's form-load options panel in the given mode; it edits the options it shows.
using TGridLoadOptsFactory = std::function<std::unique_ptr<ITreeLoadOptsPanel>(TZnPropPanelCustom& page, uint8_t mode)>;
void SetGridLoadOptsFactory(TGridLoadOptsFactory factory);

// Runs the view-path chooser: true when confirmed. Empty: the dialog runs modally at the
// field's button.
using TGridEntityDialogRunner = std::function<bool(TOMSelectEntityDialog& dialog)>;
void SetGridEntityDialogRunner(TGridEntityDialogRunner runner);

// Runs the placing wizard: true when confirmed. Empty: the wizard's Execute.
using TGridWizardRunner = std::function<bool(TZnMasterDialog& dialog)>;
void SetGridWizardRunner(TGridWizardRunner runner);

// --- The plug-in ---------------------------------------------------------------------------

class TGridPlugin : public TCoreClientPlugin {
  ZN_CLASS(TGridPlugin, TCoreClientPlugin)

 public:
  TGridPlugin();
  std::string Caption() const;
  std::string Description() const;
  std::string Category() const;
  std::string ImageName() const { return "classes"; }
  TDesignAction& PlaceAction() const { return *place_; }
  TDesignAction& MoveLeftAction() const { return *moveLeft_; }
  TDesignAction& MoveRightAction() const { return *moveRight_; }
  void SessionStarted() override;

  // The wizard over the list sources of the selected entity; confirmed, a new grid on the
  // chosen source at the selection's placement point, shown and focused. Nil when there
  // is no selection or the wizard was cancelled; an error frees the grid and goes on.
  TDGrid* PlaceGrid();
  // Design mode only: the first selected entity, a grid column, moves one place (delta
  // -1 or +1) among its owner's children and in the grid control; nothing at the ends.
  void MoveColumn(int32_t delta);

 private:
  TDesignAction* place_ = nullptr;  // owned by the plug-in
  TDesignAction* moveLeft_ = nullptr;
  TDesignAction* moveRight_ = nullptr;
};

// The sources of the entity that select a list: its nearest owner's own list, else the
// whole directory.
std::vector<TCustomDataSource*> GridListSources(TCustomScenarioEntity& entity);

class TGridPlaceDialog : public TZnMasterDialog {
  ZN_CLASS(TGridPlaceDialog, TZnMasterDialog)

 public:
  explicit TGridPlaceDialog(TComponent* owner = nullptr);
  ~TGridPlaceDialog() override;

  // Set before showing: the offered sources.
  std::vector<TCustomDataSource*> Sources;
  TZnMasterPage& SourcePage() const { return *page_; }
  // Nil without the hook.
  IGridSourceTree* Tree() const { return tree_.get(); }
  // The chosen source; nil while none is.
  TCustomDataSource* Result() const;

  void ChangePage(TZnMasterPage* page) override;
  void PageChanged() override;

 private:
  void UpdateDone();

  TZnMasterPage* page_ = nullptr;  // owned by the dialog
  std::unique_ptr<IGridSourceTree> tree_;
};

class TGridActionMapper : public TCustomActionMapper {
  ZN_CLASS(TGridActionMapper, TCustomActionMapper)

 public:
  TGridActionMapper() = default;
  void MapActions() override;
};

// --- The grid's pages ------------------------------------------------------------------------

class TGridPropsPanel : public TSEPropPanel {
  ZN_CLASS(TGridPropsPanel, TSEPropPanel)

 public:
  explicit TGridPropsPanel(TComponent* owner = nullptr);
  ~TGridPropsPanel() override;

  TDGrid* Grid() const;
  TZnCheckBox& HeaderCheck() const { return *header_; }
  TZnCheckBox& LinesCheck() const { return *lines_; }
  TZnEdit& RowHeightEdit() const { return *rowHeight_; }
  TZnCheckBox& SlaveListCheck() const { return *slaveList_; }

  void LoadControls() override;
  // In order: header, lines, then the row height (a text that is no integer raises the
  // conversion error here), its stored default, the slave-list flag.
  void ApplyChanges() override;

 private:
  TZnCheckBox* header_ = nullptr;  // children
  TZnCheckBox* lines_ = nullptr;
  TZnEdit* rowHeight_ = nullptr;
  TZnCheckBox* slaveList_ = nullptr;
};

class TGridFormsPanel : public TSEPropPanel {
  ZN_CLASS(TGridFormsPanel, TSEPropPanel)

 public:
  explicit TGridFormsPanel(TComponent* owner = nullptr);
  ~TGridFormsPanel() override;

  TDGrid* Grid() const;
  TZnComboBox& CreateCombo() const { return *create_; }
  TZnComboBox& ModifyCombo() const { return *modify_; }
  TZnData& PathField() const { return *path_; }
  TZnCheckBox& DeleteCheck() const { return *delete_; }
  TZnCheckBox& UpdateFormCheck() const { return *updateForm_; }
  // Nil without the hook.
  ITreeLoadOptsPanel* OptionsPanel() const { return options_.get(); }
  const TOMAttrAddr* ChosenPath() const { return pathAddr_.get(); }

  // The path button: clears a chosen path, else opens the chooser.
  void PathButtonClicked();
  void LoadControls() override;
  void ApplyChanges() override;

 private:
  void ShowPath();
  void ChoosePath();

  TZnComboBox* create_ = nullptr;  // children
  TZnComboBox* modify_ = nullptr;
  TZnData* path_ = nullptr;
  TZnCheckBox* delete_ = nullptr;
  TZnCheckBox* updateForm_ = nullptr;
  std::unique_ptr<ITreeLoadOptsPanel> options_;
  std::unique_ptr<TOMAttrAddr> pathAddr_;
};

// The plug-in and the mapper in their registries, the pages under their class names;
// nested calls count. The undo drops the hooks.
void RegisterGridDesign();
void UnregisterGridDesign();

}  // namespace zn
