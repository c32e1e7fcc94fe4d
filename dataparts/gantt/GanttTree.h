// The Gantt tree: a data tree entity whose control is the Gantt chart control, so that
// every row of its Gantt list kinds carries bands and graphs placed by date; the
// designer plug-in that places one on a designed data form, and the action mapper that
// offers the placing.
//
// Current date. An owned data part (`CurrentDatePart`) binds the chart's current-date
// marker to a value of the form: a new value of the part moves the marker (no write),
// and a marker set or dragged by the user is written to the part as an atom of the
// part's value class; the marker then shows what the value holds (a date without its
// time, say). A refused write puts the marker back on the part's value before the error
// goes on. A new entity gets an attribute part; a loaded one the stored part or none.
//
// Date range. Every filled batch of rows whose elements changed asks for one deferred
// recomputation (RangePending guards it); it spans the chart from the smallest element
// start to the largest end. In the first second of run mode (StartTimer) an applied
// range also scrolls the chart to the current date.
//
// Zoom. Ten scale presets; zooming keeps the left edge's date and changes the chart, not
// the published Scale; the chart's level is kept in the user's settings ("Scale").
//
// Stored form: the data tree's entries, then "CurrentDP" when there is a current-date
// part: a block of child 1 the part's class name (STR) and child 2 the part's own tree.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dataparts/gantt/GanttScales.h"
#include "dataparts/gantt/GanttTreeItem.h"
#include "dataparts/tree/TreeCustom.h"
#include "session/client/DesignContext.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TCustomDataPart;
class TTimer;
class TZnAction;
class TZnGanttTreeCtrl;
class TZnPopupMenu;

inline constexpr std::string_view kScaleSetting = "Scale";

class TDPGanttTree : public TDPTreeCustom {
  ZN_CLASS(TDPGanttTree, TDPTreeCustom)

 public:
  explicit TDPGanttTree(TComponent* owner = nullptr);
  ~TDPGanttTree() override;

  TZnGanttTreeCtrl* GanttControl() const { return ganttControl_; }
  bool RangePending() const { return rangePending_; }
  TZnPopupMenu& ChartMenu() const { return *chartMenu_; }
  TZnAction& ZoomInAction() const { return *zoomInAction_; }
  TZnAction& ZoomOutAction() const { return *zoomOutAction_; }
  TZnAction& SetDateAction() const { return *setDateAction_; }
  TTimer& StartTimer() const { return *startTimer_; }
  bool ScrollOnRange() const { return scrollOnRange_; }

  // Published.
  uint8_t Scale() const { return scale_; }
  // When changed, ApplyScale.
  void SetScale(uint8_t scale);
  // The chart takes Scale (unless loading and when the control exists).
  void ApplyScale();

  TCustomDataPart* CurrentDatePart() const { return currentDatePart_.get(); }
  // The old part detached and freed; the new one bound and followed.
  void SetCurrentDatePart(std::unique_ptr<TCustomDataPart> part);
  // A part without a session gets the entity's data source and session, then Activate.
  void BindCurrentPart(TCustomDataPart* part);

  void RequestDateRange();
  void RecomputeDateRange();
  void ScrollToCurrentDate();
  void UpdateZoomActions();

  // --- Handlers ---
  void ChartDateChanged();
  void CurrentPartChanged();
  // In: one preset finer; out: one coarser.
  void ZoomExecute(bool zoomIn);
  void ChartMenuPopup();
  void SetDateHere();
  void BuildChartMenu();
  // The point in chart client-panel coordinates.
  void ChartDblClick(const TPoint& point);
  void StartTimerTick();
  // The date under the last pop-up point.
  double PopupDate() const { return popupDate_; }

  // --- Overrides ---
  void CreateControl() override;
  void DestroyControl() override;
  void AfterCreateControl() override;
  void AfterLoad() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void LoadFromMaker(TObjMaker& tree) override;
  void SaveToMaker(TObjMaker& tree) override;
  bool IsEditable() const override { return true; }
  void LoadUserSettings(TObject* store) override;
  void SaveUserSettings(TObject* store) override;
  void UpdateRunState() override;
  void GetPropPanelClasses(TPropPanelClasses& list) override;
  std::string GetKindCaption() override;
  void ApplyVisualProps() override;

 private:
  // Sets the chart's current date without running ChartDateChanged.
  void SetMarkerQuietly(double date);
  void AttachChartHandler();
  void DetachPart(TCustomDataPart* part);

  TZnGanttTreeCtrl* ganttControl_ = nullptr;  // owned by the entity (component)
  bool rangePending_ = false;
  TZnPopupMenu* chartMenu_ = nullptr;         // owned by the entity (component)
  TZnAction* zoomInAction_ = nullptr;         // the three are owned by the entity
  TZnAction* zoomOutAction_ = nullptr;
  TZnAction* setDateAction_ = nullptr;
  uint8_t scale_ = tsDays;
  std::unique_ptr<TCustomDataPart> currentDatePart_;
  TTimer* startTimer_ = nullptr;              // owned by the entity (component)
  bool scrollOnRange_ = false;
  double popupDate_ = 0;
};

// The designer action "PlaceGantTreeAction".
class TGanttTreePlugin : public TCoreClientPlugin {
  ZN_CLASS(TGanttTreePlugin, TCoreClientPlugin)

 public:
  TGanttTreePlugin();
  std::string Caption() const;
  TDesignAction& PlaceGanttTreeAction() const { return *action_; }
  void SessionStarted() override;
  // A new Gantt tree in the selected component at the selection's point, realised,
  // shown and focused; a failure before the focusing frees it.
  void PlaceGanttTree();

 private:
  TDesignAction* action_ = nullptr;  // owned by the plug-in
};

// Allows "PlaceGantTreeAction" for a selected component of a designed data form whose
// layout kind is a desktop, a form, a page or a line.
class TActionGanttTreeMapper : public TCustomActionMapper {
  ZN_CLASS(TActionGanttTreeMapper, TCustomActionMapper)

 public:
  TActionGanttTreeMapper() = default;
  void MapActions() override;
};

// Start-up: the list kind (RegisterGanttTreeItem), the plug-in, the mapper, the entity
// and the published Scale. Nested calls count.
void RegisterGanttTree();
void UnregisterGanttTree();

}  // namespace zn
