/*
 * Runs a data tree paired with a date chart and keeps the chart's current-date marker and one data
 * part in step. Marker moves reach the part through ChartDateChanged, and part changes reach the
 * marker through CurrentPartChanged; SetMarkerQuietly breaks the loop between them. The control
 * comes and goes between CreateControl and DestroyControl while the entity lives on, so the
 * methods that touch the chart first test ganttControl_. Range recomputations are posted and run
 * later, guarded by rangePending_ and the set of live entities. The rest places new entities from
 * the designer and registers the classes at start-up.
 */
#include "dataparts/gantt/GanttTree.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "dataparts/DP_Common.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/Timers.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "dataparts/DP_AttrPart.h"
#include "dataparts/gantt/AtomDateTime.h"
#include "dataparts/gantt/GanttCtrl.h"
#include "foundation/ClassList.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "session/client/ClientSession.h"
#include "session/transport/AppSignals.h"
#include "shell/DP_ScenarioCommon.h"
#include "shell/SC_DataPart.h"

namespace zn {

namespace {

// Shared by LoadFromMaker and SaveToMaker; with another key, parts already stored would not be
// found and would load as no part.
constexpr std::string_view kCurrentDPEntry = "CurrentDP";
// In milliseconds: how long after entering run mode an applied range still scrolls the chart.
constexpr uint32_t kStartTimerInterval = 1000;
constexpr uint32_t kGanttControlOptions = opSizeEditor | opDesign;

// Nesting depth of RegisterGanttTree; only the step from 0 to 1 registers and only the step back
// to 0 unregisters.
int gStarts = 0;

// The entities alive now: a deferred range recomputation of an entity that went since
// it was posted finds it missing. Main thread only.
std::unordered_set<const TDPGanttTree*>& LiveTrees() {
  static std::unordered_set<const TDPGanttTree*> trees;
  return trees;
}

// The sender may already be destroyed when the signal arrives, so its address is looked up in the
// live set before any member is touched.
void RunRecompute(TObject* self, TObject* sender, intptr_t param) {
  (void)self;
  (void)param;
  auto* tree = static_cast<TDPGanttTree*>(sender);
  if (LiveTrees().count(tree) != 0) tree->RecomputeDateRange();
}

}  // namespace

// --- TDPGanttTree ---------------------------------------------------------------------------

TDPGanttTree::TDPGanttTree(TComponent* owner) : TDPTreeCustom(owner) {
  // From here on a posted recomputation is accepted for this entity; the destructor takes the
  // address out again.
  LiveTrees().insert(this);
  setDateAction_ = TZnAction::CreateShortCut(this, "Установить текущую дату"_cp, "types\\date", 0,
                                             [this](TObject*) { SetDateHere(); });
  zoomInAction_ = TZnAction::CreateShortCut(this, "Увеличить масштаб"_cp, "view:::::tree_plus", 0,
                                            [this](TObject*) { ZoomExecute(true); });
  zoomOutAction_ = TZnAction::CreateShortCut(this, "Уменьшить масштаб"_cp, "view:::::tree_minus", 0,
                                             [this](TObject*) { ZoomExecute(false); });
  chartMenu_ = new TZnPopupMenu(this);
  chartMenu_->OnPopup = [this](TObject*) { ChartMenuPopup(); };
  startTimer_ = new TTimer(this);
  // The timer stays off until UpdateRunState enters run mode.
  startTimer_->SetEnabled(false);
  startTimer_->SetInterval(kStartTimerInterval);
  startTimer_->SetOnTimer([this](TTimer&) { StartTimerTick(); });
  auto column = std::make_unique<TDPTreeColumn>();
  column->Text().SetText("Колонка 1"_cp);
  Columns().Add(std::move(column));
  SetColumnsVisible(true);
  SetColumnsHeight(40);
  SetShowGrayRows(true);
  SetSelectLine(true);
  scale_ = tsDays;
  // Added to the options the base class has set, not put in their place.
  SetOptions(Options() | kEntityKeepsUserSettings);
}

// Leaving the live set comes first, so a recomputation still queued is dropped. The part loses its
// handler before it is freed, and the tree is detached before the control that contains it is
// deleted. After DestroyControl the pointer is null and the delete does nothing.
TDPGanttTree::~TDPGanttTree() {
  LiveTrees().erase(this);
  if (startTimer_ != nullptr) startTimer_->SetEnabled(false);
  DetachPart(currentDatePart_.get());
  currentDatePart_.reset();
  AttachTree(nullptr);
  delete ganttControl_;
  ganttControl_ = nullptr;
}

void TDPGanttTree::SetScale(uint8_t scale) {
  // The comparison is with the published value, not the chart's level: with Scale 3 and the chart
  // zoomed to 2, setting 3 again leaves the chart at 2.
  if (scale == scale_) return;
  scale_ = scale;
  ApplyScale();
}

void TDPGanttTree::ApplyScale() {
  // A scale set while loading or before the control exists stays in scale_ only;
  // AfterCreateControl and AfterLoad call this again to hand it over.
  if (IsLoading() || ganttControl_ == nullptr) return;
  ganttControl_->Chart().SetScalePreset(scale_);
}

void TDPGanttTree::DetachPart(TCustomDataPart* part) {
  if (part != nullptr) part->OnChanged = nullptr;
}

void TDPGanttTree::SetCurrentDatePart(std::unique_ptr<TCustomDataPart> part) {
  // The member already owns this object. Without the release, the parameter's destructor would
  // free it and leave the member dangling.
  if (part.get() == currentDatePart_.get()) {
    part.release();
    return;
  }
  DetachPart(currentDatePart_.get());
  currentDatePart_ = std::move(part);
  if (!currentDatePart_) return;
  // Binding comes before the handler is set, so changes the part reports while it is being
  // activated do not yet reach CurrentPartChanged.
  BindCurrentPart(currentDatePart_.get());
  currentDatePart_->OnChanged = [this](TCustomDataPart*) { CurrentPartChanged(); };
}

void TDPGanttTree::BindCurrentPart(TCustomDataPart* part) {
  // A part that already has a session is left with the source and session it came with.
  if (part == nullptr || part->Session() != nullptr) return;
  part->SetDataSource(DataSource());
  part->SetSession(GetSession());
  part->Activate();
}

void TDPGanttTree::RequestDateRange() {
  // Requests made before the posted signal runs collapse into one: three filled batches in a row
  // cause a single recomputation.
  if (rangePending_) return;
  rangePending_ = true;
  AppSignals().PostSignal(TSignalHandler{&RunRecompute, nullptr}, this);
}

void TDPGanttTree::RecomputeDateRange() {
  // Cleared before the early return; otherwise a run without a control would leave the flag set
  // and block every later request.
  rangePending_ = false;
  if (ganttControl_ == nullptr) return;
  TZnGanttPanel& chart = ganttControl_->Chart();
  const auto [start, end] = chart.ComputeDateRange();
  chart.SetStartDate(start);
  chart.SetEndDate(end);
  if (scrollOnRange_) ScrollToCurrentDate();
}

void TDPGanttTree::ScrollToCurrentDate() {
  if (ganttControl_ == nullptr || !currentDatePart_) return;
  TZnGanttPanel& chart = ganttControl_->Chart();
  // Pixels count from the scale's StartDate, which RecomputeDateRange may just have changed, so
  // the scales are prepared before the date is converted.
  chart.PrepareScales();
  const int32_t x = ScalePixelOf(chart.MinorScale(), AtomToDateTime(currentDatePart_->GetAtomValue()));
  TZnPanelScroll& bar = chart.HorizScroll();
  const int32_t position = bar.Position();
  // A date already in view, edges included, causes no scrolling: at position 200 with page size
  // 500, x from 200 to 700 stays put.
  if (x >= position && x <= position + bar.PageSize()) return;
  // Puts the date in the middle of the page, but not left of the content: with page size 500, x
  // 900 gives position 650, while x 100 gives -150 and so 0.
  bar.SetPosition(std::max(0, x - bar.PageSize() / 2));
}

void TDPGanttTree::UpdateZoomActions() {
  // Without a control the published scale stands in for the chart's level.
  const uint8_t preset = ganttControl_ != nullptr ? ganttControl_->Chart().ScalePreset() : scale_;
  // Preset 0 is the finest and 9 the coarsest, the last of kScalePresetCount; adding a preset
  // means changing the 9 here and in ZoomExecute.
  zoomInAction_->SetEnabled(preset != 0);
  zoomOutAction_->SetEnabled(preset < 9);
}

void TDPGanttTree::SetMarkerQuietly(double date) {
  if (ganttControl_ == nullptr) return;
  TZnGanttPanel& chart = ganttControl_->Chart();
  // With the handler attached, a marker moved to follow the part would be written straight back to
  // the part.
  chart.OnCurrentDateChanged = nullptr;
  chart.SetCurrentDate(date);
  AttachChartHandler();
}

void TDPGanttTree::AttachChartHandler() {
  if (ganttControl_ == nullptr) return;
  ganttControl_->Chart().OnCurrentDateChanged = [this](TObject*) { ChartDateChanged(); };
}

void TDPGanttTree::ChartDateChanged() {
  TCustomDataPart* part = currentDatePart_.get();
  // Without a value class no atom can be made, so the marker moves on the chart and nothing is
  // written.
  if (part == nullptr || part->ValueClass() == nullptr || ganttControl_ == nullptr) return;
  // What the value holds before the write: a refused write leaves the part's pending
  // node in place, so the stored date is read first.
  const TDateTime stored = AtomToDateTime(part->GetAtomValue());
  std::unique_ptr<TAtomValue> atom = part->ValueClass()->Create();
  // The date passes through text so that the part's own value class decides what it keeps; a class
  // holding whole days would turn 45000.6 into 45000.
  atom->SetAsString(DateTimeToStr(ganttControl_->Chart().CurrentDate()));
  // Taken now because the atom is moved away by the write below.
  const std::string text = atom->GetAsString();
  try {
    part->SetValue(TAtomValImpl::Create(std::move(atom), nullptr));
  } catch (...) {
    // The marker moved already: it goes back to the stored date.
    SetMarkerQuietly(stored);
    throw;
  }
  // The marker shows what the value can hold (a date without its time).
  TDateTime shown = 0;
  // Text that does not parse as a date leaves the marker where the user put it.
  if (TryStrToDateTime(text, shown)) SetMarkerQuietly(shown);
  // Reached only after an accepted write; a refused one has left through the rethrow.
  RequeryEntitySources(*this);
}

void TDPGanttTree::CurrentPartChanged() {
  if (ganttControl_ == nullptr || !currentDatePart_) return;
  SetMarkerQuietly(AtomToDateTime(currentDatePart_->GetAtomValue()));
  // Whether the user may move the marker is decided anew at each change of the part, since the
  // right to edit can depend on its present state.
  ganttControl_->Chart().MarkerEditable = currentDatePart_->CanEditNow();
}

void TDPGanttTree::ZoomExecute(bool zoomIn) {
  if (ganttControl_ == nullptr) return;
  TZnGanttPanel& chart = ganttControl_->Chart();
  // Read before the preset changes, because the same scroll position stands for another date once
  // the scale differs.
  const double left = chart.LeftDate();
  uint8_t preset = chart.ScalePreset();
  // From preset 3, zooming in gives 2 and zooming out gives 4; at either end the preset stays as
  // it is and the chart is only scrolled back to its left date.
  if (zoomIn && preset > 0) {
    --preset;
  } else if (!zoomIn && preset < 9) {
    ++preset;
  }
  chart.SetScalePreset(preset);
  // ScrollToDate needs the new scale's pixels per day, so the scales are prepared first.
  chart.PrepareScales();
  chart.ScrollToDate(left);
  UpdateZoomActions();
}

void TDPGanttTree::ChartMenuPopup() {
  std::string text;
  if (ganttControl_ != nullptr) {
    TZnGanttPanel& chart = ganttControl_->Chart();
    // The date is fixed when the menu opens, because by the time SetDateHere runs the cursor has
    // moved to the menu item.
    popupDate_ = chart.DateAtClientX(chart.ScreenToClient(GetCursorPos()).X);
    if (currentDatePart_ && currentDatePart_->ValueClass() != nullptr) {
      std::unique_ptr<TAtomValue> atom = currentDatePart_->ValueClass()->Create();
      // The caption shows the date as the part's value class would hold it, the same conversion
      // ChartDateChanged makes; without a part or value class the date in the caption is empty.
      atom->SetAsString(DateTimeToStr(popupDate_));
      text = atom->GetAsString();
    }
  }
  setDateAction_->SetCaption(Format("Установить текущую дату: %s"_cp, {text}));
}

void TDPGanttTree::SetDateHere() {
  // The chart's handler stays attached here, unlike in SetMarkerQuietly, so the new date is also
  // written to the part.
  if (ganttControl_ != nullptr) ganttControl_->Chart().SetCurrentDate(popupDate_);
}

void TDPGanttTree::BuildChartMenu() {
  // CreateControl can run again for the same entity, and the menu outlives the control; without
  // clearing, the items would double.
  ClearMenu(*chartMenu_);
  TZnMenuItem::CreateForAction(chartMenu_, setDateAction_);
  TZnMenuItem::CreateSeparator(chartMenu_);
  TZnMenuItem::CreateForAction(chartMenu_, zoomInAction_);
  TZnMenuItem::CreateForAction(chartMenu_, zoomOutAction_);
}

void TDPGanttTree::ChartDblClick(const TPoint& point) {
  if (ganttControl_ == nullptr) return;
  TZnGanttTreeItem* row = ganttControl_->Chart().RowAt(point);
  if (row == nullptr) return;
  // The row is selected even when its kind has no default action to run.
  ItemSelected(*row);
  TDPTreeItemCustom* kind = KindOfRow(row);
  TZnAction* action = kind != nullptr ? kind->GetDefaultAction() : nullptr;
  if (action != nullptr) action->ExecuteFor(row);
}

void TDPGanttTree::StartTimerTick() {
  // Closes the scrolling window; switching the timer off makes it fire once per start, so later
  // ranges leave the user's scroll position alone.
  scrollOnRange_ = false;
  startTimer_->SetEnabled(false);
}

// --- Overrides ---------------------------------------------------------------------------------

void TDPGanttTree::CreateControl() {
  TDPTreeCustom::CreateControl();
  // Held by the smart pointer until it has its parent, so an exception in these steps frees it.
  auto control = std::make_unique<TZnGanttTreeCtrl>(this);
  control->SetVisible(false);
  control->SetOptions(control->Options() | kGanttControlOptions);
  // The default size is for newly placed entities only.
  if (!IsLoading()) control->SetBounds(0, 0, 150, 100);
  control->SetParent(GetOwnerPanel());
  ganttControl_ = control.release();
  AttachChartHandler();
  TZnGanttPanel& chart = ganttControl_->Chart();
  chart.ClientPanel().OnDblClick = [this](TControl&) {
    if (ganttControl_ == nullptr) return;
    // The cursor position is in screen coordinates, while ChartDblClick expects those of the
    // client panel.
    ChartDblClick(ganttControl_->Chart().ClientPanel().ScreenToClient(GetCursorPos()));
  };
  BuildChartMenu();
  AttachTree(&ganttControl_->Tree());
  SetControl(ganttControl_);
  // While loading, LoadFromMaker decides about the part, so no default one is made.
  if (!IsLoading()) SetCurrentDatePart(std::make_unique<TDPAttr>());
}

void TDPGanttTree::DestroyControl() {
  TDPTreeCustom::DestroyControl();
  // The attached tree is part of the control, so it must be let go before the control is deleted.
  AttachTree(nullptr);
  delete ganttControl_;
  ganttControl_ = nullptr;
}

void TDPGanttTree::AfterCreateControl() {
  TDPTreeCustom::AfterCreateControl();
  if (currentDatePart_) currentDatePart_->Activate();
  ApplyScale();
}

void TDPGanttTree::AfterLoad() {
  ApplyScale();
  TDPTreeCustom::AfterLoad();
  if (currentDatePart_) {
    // Ends the loading state LoadFromMaker put the part in, before it is prepared.
    currentDatePart_->SetLoading(false);
    currentDatePart_->Prepare();
  }
}

void TDPGanttTree::DataSourceChanged(TCustomDataSource* old) {
  TDPTreeCustom::DataSourceChanged(old);
  // BindCurrentPart hands over the source only once, so later changes have to be passed on here.
  if (currentDatePart_) currentDatePart_->SetDataSource(DataSource());
}

void TDPGanttTree::LoadFromMaker(TObjMaker& tree) {
  TDPTreeCustom::LoadFromMaker(tree);
  PCell stored = TComponentSaver::FindValue(tree, kCurrentDPEntry);
  if (stored == nullptr) {
    // No entry means the entity was saved without a part, so any part present now is dropped.
    SetCurrentDatePart(nullptr);
    return;
  }
  std::unique_ptr<TObjMaker> node = TObjMaker::CreateOn(stored, false);
  // An unregistered class raises the registry's error; a failed load frees the part.
  std::unique_ptr<TCustomDataPart> part = CreateDataPartOfClass(node->ReadStr(1));
  // Set before the part's own tree is read and lifted only in AfterLoad.
  part->SetLoading(true);
  if (PCell block = node->GetCell(2)) LoadDataPart(*part, block);
  // The present part is replaced only once the new one is completely read, so an error above
  // leaves it in place.
  SetCurrentDatePart(std::move(part));
}

void TDPGanttTree::SaveToMaker(TObjMaker& tree) {
  TDPTreeCustom::SaveToMaker(tree);
  // Writing no entry is how a missing part is stored; LoadFromMaker reads it back as none.
  if (!currentDatePart_) return;
  std::unique_ptr<TObjMaker> node = TObjMaker::CreateNew();
  // Children 1 and 2 must keep their numbers and order of meaning, as LoadFromMaker reads them by
  // position.
  node->WriteStr(1, currentDatePart_->ClassName());
  node->WriteObj(2, SaveDataPart(*currentDatePart_));
  TComponentSaver::StoreValue(tree, kCurrentDPEntry, node->ExtractObj(true));
}

void TDPGanttTree::LoadUserSettings(TObject* store) {
  TDPTreeCustom::LoadUserSettings(store);
  auto* config = dynamic_cast<TConfigStore*>(store);
  if (config == nullptr || ganttControl_ == nullptr) return;
  if (PCell scale = config->ReadCell(kScaleSetting)) {
    const int32_t preset = CellToInt(scale);
    // A damaged setting keeps the designed scale.
    if (preset >= 0 && preset < kScalePresetCount) ganttControl_->Chart().SetScalePreset(static_cast<uint8_t>(preset));
  }
  UpdateZoomActions();
}

void TDPGanttTree::SaveUserSettings(TObject* store) {
  TDPTreeCustom::SaveUserSettings(store);
  auto* config = dynamic_cast<TConfigStore*>(store);
  if (config == nullptr || ganttControl_ == nullptr) return;
  config->WriteCell(kScaleSetting, IntToCell(ganttControl_->Chart().ScalePreset()));
}

void TDPGanttTree::UpdateRunState() {
  TDPTreeCustom::UpdateRunState();
  if (currentDatePart_) currentDatePart_->AccessChanged();
  if (ganttControl_ == nullptr) return;
  TZnGanttPanel& chart = ganttControl_->Chart();
  if (IsRunMode()) {
    chart.SetPopupMenu(chartMenu_);
    ganttControl_->SetOptions(ganttControl_->Options() & ~opFocusable);
    // Opens the scrolling window that StartTimerTick closes; leaving run mode closes it early.
    scrollOnRange_ = true;
    startTimer_->SetEnabled(true);
    UpdateZoomActions();
  } else {
    chart.SetPopupMenu(nullptr);
    ganttControl_->SetOptions(ganttControl_->Options() | opFocusable);
    scrollOnRange_ = false;
    startTimer_->SetEnabled(false);
  }
}

void TDPGanttTree::GetPropPanelClasses(TPropPanelClasses& list) {
  TDPTreeCustom::GetPropPanelClasses(list);
  AddDesignerPage(list, "TGanttTreePropPanel");
  AddDesignerPage(list, "TGanttTreeCurDatePropPanel");
}

std::string TDPGanttTree::GetKindCaption() { return "Дерево с диаграммой Гантта"_cp; }

void TDPGanttTree::ApplyVisualProps() {
  TDPTreeCustom::ApplyVisualProps();
  if (IsLoading() || ganttControl_ == nullptr) return;
  ganttControl_->Chart().SetHeaderHeight(ColumnsHeight());
  ganttControl_->Chart().SetShowGrayRows(ShowGrayRows());
}

// --- Plug-in and mapper ---------------------------------------------------------------------

TGanttTreePlugin::TGanttTreePlugin() {
  // MapActions finds the action by this exact name, so both spellings must change together.
  action_ = TDesignAction::Create(this, "PlaceGantTreeAction", "Разместить диаграмму Ганнта"_cp,
                                  "Разместить диаграмму Ганнта"_cp, "tree", 0, [this](TObject*) { PlaceGanttTree(); },
                                  {4});
}

std::string TGanttTreePlugin::Caption() const { return "Дерево Гантта"_cp; }

void TGanttTreePlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  if (TClientSession* session = SessionOf(*this)) session->RegisterAction(action_);
}

void TGanttTreePlugin::PlaceGanttTree() {
  TClientSession* session = SessionOf(*this);
  if (session == nullptr) return;
  auto* owner = dynamic_cast<TScenarioEntity*>(session->Selection().Primary());
  if (owner == nullptr) return;
  TCustomDataSource* source = session->GetSelectionDataSource();
  const TPoint point = session->Selection().ClickPoint;
  auto* tree = new TDPGanttTree(owner);
  try {
    // Until setup has succeeded the new entity is released on any error, so no half-placed tree
    // stays in the owner.
    SetUpPlacedEntity(*tree, *owner, *session, source, point);
  } catch (...) {
    tree->Release();
    throw;
  }
  tree->FocusControl();
}

void TActionGanttTreeMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TClientSession* session = Session();
  if (session == nullptr) return;
  TCustomScenarioEntity* selected = session->Selection().Primary();
  // Returning early means the action is not allowed for this selection by this mapper.
  if (selected == nullptr || TCustomScenarioEntity::GetEntityFormKind(selected) != 2) return;
  const int32_t layout = selected->GetLayoutKind();
  if (layout != 1 && layout != 2) return;
  AllowAction(session->Actions().FindByName("PlaceGantTreeAction"));
}

// --- Start-up --------------------------------------------------------------------------------

void RegisterGanttTree() {
  // The first call sees 0 and goes on; a nested one sees 1 or more and only raises the count.
  if (gStarts++ > 0) return;
  RegisterGanttTreeItem();
  // UnregisterGanttTree leaves the plug-in, mapper and entity classes in their lists, so a later
  // start must not add them twice.
  RegisterOnce(GetPluginClasses(), TGanttTreePlugin::StaticClass());
  RegisterOnce(GetActionMapperClasses(), TActionGanttTreeMapper::StaticClass());
  RegisterOnce(GetScenarioEntityClasses(), TDPGanttTree::StaticClass());
  using T = TDPGanttTree;
  // The value names must stand in the order of TScalePreset, since the ordinal picks the name: 3
  // is tsDays, which is also the default.
  RegisterPublishedProps(T::StaticClass(),
                         {
                             OrdinalProp<T>(
                                 "Scale", TPropKind::Enumeration, tsDays, [](const T& o) { return o.Scale(); },
                                 [](T& o, int32_t v) {
                                   // An ordinal outside the presets is ignored and the present
                                   // scale kept.
                                   if (v >= 0 && v < kScalePresetCount) o.SetScale(static_cast<uint8_t>(v));
                                 },
                                 {"tsMinutes", "tsHoursPrec", "tsHours", "tsDays", "tsDays2", "tsDays7",
                                  "tsMonthsQuart", "tsMonthsHalf", "tsQuartYear", "tsHalfYear"}),
                         });
}

void UnregisterGanttTree() {
  // After two registrations the first call lowers the count to 1 and returns, and the second
  // reaches 0 and unregisters; a call at 0 changes nothing, so the count cannot go negative.
  if (gStarts == 0 || --gStarts > 0) return;
  UnregisterPublishedProps(TDPGanttTree::StaticClass());
  UnregisterGanttTreeItem();
}

}  // namespace zn
