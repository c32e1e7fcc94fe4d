// The grid of a designed form: the scenario entity that shows the selection of a list
// data source as rows and columns, moves through it, edits objects in place or through an
// object form, creates and deletes them, copies and pastes rows and starts the import and
// export of the source's data.
//
// The grid never holds the list. The server half of its client source selects one window
// of rows around the current object; the page size of the source (its row count) is kept
// at the number of whole rows that fit the control in run mode, so a redraw costs the
// window, not the list. The grid asks the source to move its current row or its window
// and redraws when the next selection arrives; the focused row never moves by itself.
// When the selection carries a scroll map, the control scrolls the painted rows and only
// the fresh rows are filled again; the cells stay in their rows and are re-used.
//
//   class          base                    adds
//   TZnGridCtrl    ZnGridCtrl::TZnCellGrid  the auto-sized last column, the events the
//                                           grid entity hears
//   TDGrid         TScenarioEntity         the 13 actions, the column actions, the
//                                           popup menu, the page size, the redraw, the
//                                           moves, the scroll bar, create, modify,
//                                           delete, copy and paste of rows
//
// Invariants:
// - In run mode with a source the page size equals FittingRows() once the resize pause
//   is over, and the control's row count equals the window's row count after a redraw.
// - At most one row move is pending; while one is, every cell the control proposes keeps
//   the current row.
// - The default action is nil or one action of the grid's or the column-action list.
// - Deferred calls reach a grid only while it lives (the live set below).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/lists/ZnGridCtrl.h"
#include "session/client/ScenarioEntity.h"

namespace zn {

class TClDataSource;
class TDGridColumn;
class TFormLoadOptions;
class TOMAttrAddr;
class TSCModalFormCaller;
class TSignal;
class TTimer;
class TZnAction;
class TZnActionList;
class TZnCustomPanel;
class TZnPopupMenu;
class TMenuItem;

enum TGridModifyMode : uint8_t { gmmNone = 0, gmmInternal = 1, gmmForm = 2 };

// The configuration store of the grid's defaults and its value of the row height.
inline constexpr std::string_view kGridConfigStore = "DP_Grid";
inline constexpr std::string_view kGridRowHeightValue = "DefaultRowHeight";
// The pause after the last resize before the page size is set and the source re-queried.
inline constexpr uint32_t kGridResizeDelayMs = 200;
// The stored key of the form-load options.
inline constexpr std::string_view kGridFormOptionsEntry = "FormOptions";
// The edit start of a new object (the first editable column after a create).
inline constexpr uint8_t kEditStartNewObject = 3;
// The yellow of the focused row while the source is modifying.
inline constexpr TColor kGridModifyingRowColor = 0x0000FFFF;

// The 13 actions in list order: a shortcut runs the first of them that runs.
enum TGridActionIndex : int32_t {
  gaNew = 0,
  gaSubset,
  gaChoose,
  gaEdit,
  gaApply,
  gaCancel,
  gaDelete,
  gaBack,
  gaUp,
  gaCopyRow,
  gaPasteRow,
  gaImport,
  gaExport,
  kGridActionCount
};

// The grid control: the cell grid whose last column can fill the client width.
class TZnGridCtrl : public ZnGridCtrl::TZnCellGrid {
  ZN_CLASS(TZnGridCtrl, ZnGridCtrl::TZnCellGrid)

 public:
  explicit TZnGridCtrl(TComponent* owner = nullptr);

  bool AutoSizeLastColumn() const { return autoSize_; }
  // Turning it on fits the last column at once.
  void SetAutoSizeLastColumn(bool on);
  // With auto-size and columns: the last column's width becomes the client width less
  // the other columns' widths (at least 1).
  void FitLastColumn();
  // Set while the entity is loading.
  bool LoadingMark = false;

  // The entity's events.
  std::function<void(uint16_t& key, TShiftState shift)> OnGridKeyDown;
  std::function<void()> OnGridResize;
  // The vertical bar's code, the new position and the difference to the old one.
  std::function<void(uint8_t code, int32_t position, int32_t delta)> OnVertScroll;
  // A wheel step (+1 up, -1 down); true when consumed.
  std::function<bool(int32_t step)> OnWheel;
  std::function<void()> OnFocusEnter;
  // The client size in which the rows lie: the inner height of the client panel.
  int32_t RowsHeight() const;
  // The whole rows that fit below the header.
  int32_t WholeRows() const;

  TSize GetContentSize() const override;
  void ClientResized() override;
  void FocusChanged() override;
  void WndProc(TMessage& message) override;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;

 private:
  void VertScrolled(uint8_t code, int32_t& position);

  bool autoSize_ = false;
};

class TDGrid : public TScenarioEntity {
  ZN_CLASS(TDGrid, TScenarioEntity)

 public:
  // The actions, lists, menu, signals and timer; the follow-data option set.
  explicit TDGrid(TComponent* owner = nullptr);
  ~TDGrid() override;

  // --- Published properties ---------------------------------------------------------

  TGridModifyMode CreateMode = gmmInternal;
  TGridModifyMode ModifyMode = gmmInternal;
  const TOMAttrAddr* ModifyPath() const { return modifyPath_.get(); }
  void SetModifyPath(std::unique_ptr<TOMAttrAddr> path);
  bool DeleteDisabled = false;
  bool LastColumnAutoSize = true;
  bool DefineSlaveList = false;
  bool UpdateFormAfterChildClose = false;

  // Nil when none; stored under "FormOptions" when not empty.
  TFormLoadOptions* FormOptions() const { return formOptions_.get(); }
  void SetFormOptions(std::unique_ptr<TFormLoadOptions> options);

  // --- State ------------------------------------------------------------------------

  TZnGridCtrl* Grid() const { return grid_; }
  TClDataSource* ClientSource() const;
  TZnAction& Action(TGridActionIndex index) const { return *actions_[static_cast<size_t>(index)]; }
  TZnActionList& GridActions() const { return *gridActions_; }
  TZnActionList& ColumnActions() const { return *columnActions_; }
  TZnPopupMenu& PopupMenu() const { return *popup_; }
  TZnCustomAction* DefaultAction() const { return defaultAction_; }
  // A column claims the default while the column-actions signal runs.
  void SetDefaultAction(TZnCustomAction* action) { defaultAction_ = action; }
  TSignal& ColumnActionsSignal() const { return *columnActionsSignal_; }
  TSignal& BeforeCreateSignal() const { return *beforeCreateSignal_; }
  TSCModalFormCaller* ModalCaller() const { return caller_; }
  bool DataShown() const { return dataShown_; }
  int32_t PendingMove() const { return pendingMove_; }
  bool ResizePending() const;

  // --- Operations of the columns ------------------------------------------------------

  int32_t GetColumnCount() const;
  // The column entity of the control's column; nil for a header of no column entity.
  TDGridColumn* GetColumn(int32_t index) const;
  TDGridColumn* FocusedColumn() const;
  void AddColumnAction(TZnCustomAction* action);
  void RemoveColumnAction(TZnCustomAction* action);
  // After a cell edit that ended with the go-on mark (see the unit's head).
  void AdvanceEdit();
  // AdvanceEdit as a deferred call.
  void PostAdvanceEdit();
  void ChooseDefaultAction();
  void UpdateActions();
  // The rows that fit the control's client area; 0 without a control.
  int32_t FittingRows() const;
  // The page size of the source becomes FittingRows (run mode, with a control).
  void SyncPageSize();
  // Focuses the cell without the cell-changing handler's row rule.
  void FocusCell(TPoint cell);

  // --- The actions' operations ------------------------------------------------------

  void CreateObject();
  void ModifyObject();
  void DeleteObject();
  void EndModification(bool apply);
  void CopyRow();
  void PasteRow();
  void RunSettingAction(int32_t code);
  // The double click's chain: choose, else the default action, else edit.
  void RunDoubleClick();
  void ShowPopupAt(TPoint screen);
  // The items of the column actions are brought in line with the column-action list.
  void RebuildPopup();

  // --- Hooks filled by higher subsystems ------------------------------------------------

  // The data import (import true) or export dialog of the reports subsystem in its
  // single-source mode (1) for the source, parented in the main panel, run modally.
  // Empty: both actions are disabled.
  using TDataExchangeRunner =
      std::function<void(bool import, uint8_t mode, TClDataSource& source, TZnCustomPanel* parent)>;
  static void SetDataExchangeRunner(TDataExchangeRunner runner);
  static bool HasDataExchangeRunner();

  // --- Overrides --------------------------------------------------------------------

  void CreateControl() override;
  void DestroyControl() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void DataChanged() override;
  void LoadFromMaker(TObjMaker& tree) override;
  void SaveToMaker(TObjMaker& tree) override;
  bool IsEditable() const override { return true; }
  void ChildrenChanged(TCustomScenarioEntity* child, int32_t operation) override;
  int32_t GetLayoutKind() const override { return 3; }
  void UpdateRunState() override;
  TZnImage* GetIcon() override;
  void GetPropPanelClasses(TPropPanelClasses& list) override;
  void BeforeDestruction() override;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void MakeActions();
  void MakePopup();
  void BindControl(TZnGridCtrl& grid);
  void FreeControl();
  // The control's events.
  void KeyPressed(uint16_t& key, TShiftState shift);
  void CellChanging(TPoint& cell);
  void CellChanged();
  void Resized();
  void ResizeTimerTick();
  void VertScrolled(uint8_t code, int32_t position, int32_t delta);
  bool Wheel(int32_t step);
  void FocusEntered();
  void Clicked(const struct TZnClickRecord& record);
  // The deferred calls.
  static void RunPendingMove(TObject* self, TObject* sender, intptr_t param);
  static void RunPendingScroll(TObject* self, TObject* sender, intptr_t param);
  static void RunAdvanceEdit(TObject* self, TObject* sender, intptr_t param);
  static void RunPasteStep(TObject* self, TObject* sender, intptr_t param);
  static void RunCreateEdit(TObject* self, TObject* sender, intptr_t param);
  // The first column that can edit begins the edit of the new object.
  void StartCreateEdit();
  void PasteNextPart();
  void PostDeferred(void (*proc)(TObject*, TObject*, intptr_t));
  void DoPendingMove();
  void DoPendingScroll();
  void UpdateScrollBar();
  void RedrawRows();
  void SettingSourceVisible(TObject* sender, intptr_t param);
  void ConnectSetting();
  bool SettingAllows(int32_t code);
  bool UserKindAllowsExchange();
  bool EditAllowedByOptions(TClDataSource& source);
  TSCModalFormCaller& EnsureCaller();
  void RunExchange(bool import);
  void ApplyRunModeLayout();
  void ApplyDesignModeLayout();
  // A non-zero move of the kind, sent now.
  void SendMove(int32_t kind, int32_t amount);

  std::unique_ptr<TOMAttrAddr> modifyPath_;
  std::unique_ptr<TFormLoadOptions> formOptions_;
  TZnGridCtrl* grid_ = nullptr;  // the control, freed with the view
  std::vector<TZnAction*> actions_;         // components of the entity
  TZnActionList* gridActions_ = nullptr;    // components of the entity
  TZnActionList* columnActions_ = nullptr;
  TZnPopupMenu* popup_ = nullptr;
  std::vector<TMenuItem*> addedItems_;      // items of column actions, the menu's
  TZnCustomAction* defaultAction_ = nullptr;
  TSCModalFormCaller* caller_ = nullptr;    // a component of the entity, made on first use
  TSignal* columnActionsSignal_ = nullptr;  // components of the entity
  TSignal* beforeCreateSignal_ = nullptr;
  TTimer* resizeTimer_ = nullptr;           // a component of the entity
  TObject* settingHooked_ = nullptr;        // the setting whose signal is connected
  bool dataShown_ = false;
  bool columnChanged_ = false;
  int32_t pendingMove_ = 0;
  bool timerBusy_ = false;
  int32_t savedLastWidth_ = 0;
  bool autoSizedByRun_ = false;
  bool inCellChange_ = false;
  bool updatingBar_ = false;
  bool scrollPending_ = false;
  uint8_t scrollCode_ = 0;
  int32_t scrollPosition_ = 0;
  int32_t scrollDelta_ = 0;
  // The parts of a paste still to go and the column the next one is offered to.
  std::vector<std::string> pasteParts_;
  int32_t pasteColumn_ = 0;
};

// The grid's own text of the object-create caption: "Добавить \"<caption>\"".
std::string GridCreateCaption(std::string_view classCaption);
// The copy form of a cell text: each TAB and backslash becomes a backslash and two
// upper-case hexadecimal digits of its code ("\09", "\5C").
std::string EscapeGridText(std::string_view text);
// The reverse: a backslash followed by two hexadecimal digits in either case becomes the
// character of that code; any other backslash stays.
std::string UnescapeGridText(std::string_view text);
// The notice text of a copied text: longer than 100 characters, its first 48, "..." and
// its last 49.
std::string CopiedNoticeText(std::string_view text);

// The grid and its column kinds in the scenario-entity classes, the columns in the
// data-field kinds, the published properties; nested calls count.
void RegisterGrid();
void UnregisterGrid();

}  // namespace zn
