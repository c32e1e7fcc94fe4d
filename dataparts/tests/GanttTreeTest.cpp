// The Gantt tree over real data-source halves: rows filled from the tasks' dates, the
// chart's date range, bands dragged back into the store (and refused), the current-date
// marker bound to a date attribute, zoom, the chart menu and the double click.
// The session fixture first: its names of the test library must not meet the panel
// fixture's namespace.
#include "dataparts/tests/GanttTreeFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/tests/DialogFixture.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/Timers.h"
#include "dataparts/gantt/AtomDateTime.h"
#include "dataparts/tree/TreeItemFields.h"
#include "foundation/Cells.h"
#include "foundation/ConfigStore.h"
#include "foundation/platform/DateUtils.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/datasource/DSWireFormat.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

constexpr double kSecond = 1.0 / 86400.0;

TEST_F(GanttTreeTest, RowsCarryTheirTasksDatesAndTheChartSpansThem) {
  StoreTask(thing_, Day(2008, 3, 1), Day(2008, 3, 3));
  StoreTask(task2_, Day(2008, 3, 2), Day(2008, 3, 9));
  Gantt([this](TDPTreeItemGantt& kind) {
    auto band = DatesBand(*thingT_, *start_, end_);
    band->AddOneDay = true;
    kind.AddElement(std::move(band));
  });
  TZnGanttBand* band = BandOf(thing_);
  ASSERT_NE(band, nullptr);
  // Drawn to the end of the last day.
  EXPECT_DOUBLE_EQ(band->StartDate(), Day(2008, 3, 1));
  EXPECT_DOUBLE_EQ(band->EndDate(), Day(2008, 3, 4));
  EXPECT_EQ(band->AllowedMoves, 3);
  EXPECT_EQ(band->BandColor(), 0xFF0000u);
  ASSERT_NE(band->OnMoved, nullptr);
  // One recomputation ran for the batch and spans the smallest start to the largest end.
  EXPECT_FALSE(gantt_->RangePending());
  EXPECT_DOUBLE_EQ(Chart().StartDate(), Day(2008, 3, 1));
  EXPECT_DOUBLE_EQ(Chart().EndDate(), Day(2008, 3, 10));

  // Fetched again with the same dates: no row reports a change, nothing is asked for.
  group().RequeryAll();
  wire_.Deliver();
  EXPECT_FALSE(gantt_->RangePending());
  // A changed date is a change.
  StoreDate(task2_, *end_, Day(2008, 3, 12));
  group().RequeryAll();
  wire_.Deliver();
  EXPECT_TRUE(gantt_->RangePending());
  Pump();
  EXPECT_DOUBLE_EQ(Chart().EndDate(), Day(2008, 3, 13));
}

TEST_F(GanttTreeTest, AnEmptyDateDrawsNothingAndABandWithoutAnEndHasNoElement) {
  StoreDate(thing_, *start_, Day(2008, 3, 1));  // no end
  Gantt();
  TZnGanttBand* band = BandOf(thing_);
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->StartDate(), 0);
  EXPECT_EQ(band->EndDate(), 0);
  form_.reset();
  StoreDate(thing_, *end_, Day(2008, 3, 3));
  Gantt([this](TDPTreeItemGantt& kind) { kind.AddElement(DatesBand(*thingT_, *start_, nullptr)); });
  ASSERT_NE(RowOf(thing_), nullptr);
  EXPECT_EQ(RowOf(thing_)->GetElement(0), nullptr);
}

TEST_F(GanttTreeTest, ColourAndMovePartsDecideEachRowsBand) {
  StoreTask(thing_, Day(2008, 3, 1), Day(2008, 3, 3));
  StoreTask(task2_, Day(2008, 3, 1), Day(2008, 3, 3));
  Change([&] {
    Store(thing_, *thingT_, *numberAttr_, *TAtomFloat::CreateValue(200.7L));
    Store(thing_, *thingT_, *ready_, *TAtomLogic::CreateValue(false));
    Store(task2_, *thingT_, *ready_, *TAtomLogic::CreateValue(true));
  });
  Gantt([this](TDPTreeItemGantt& kind) {
    auto band = DatesBand(*thingT_, *start_, end_);
    band->SetPart(kColorDP, AttrPart(*numberAttr_));
    band->SetPart(kEnabledDP, AttrPart(*ready_));
    band->AllowedMoves = gdRightEdge;
    band->VertTop = 10;
    band->VertBottom = 60;
    band->LabelPlace = glInside;
    kind.AddElement(std::move(band));
    // A band without the move part keeps its own moves.
    kind.AddElement(DatesBand(*thingT_, *start_, end_));
  });
  ASSERT_NE(BandOf(thing_), nullptr);
  EXPECT_EQ(BandOf(thing_)->BandColor(), 200u);
  EXPECT_EQ(BandOf(thing_)->AllowedMoves, 0);
  EXPECT_EQ(BandOf(thing_)->VertTop(), 10);
  EXPECT_EQ(BandOf(thing_)->VertBottom(), 60);
  EXPECT_EQ(BandOf(thing_)->LabelPlace(), glInside);
  ASSERT_NE(BandOf(task2_), nullptr);
  EXPECT_EQ(BandOf(task2_)->AllowedMoves, gdRightEdge);
  // An empty colour reads as 0.
  EXPECT_EQ(BandOf(task2_)->BandColor(), 0u);
  ASSERT_NE(BandOf(thing_, 1), nullptr);
  EXPECT_EQ(BandOf(thing_, 1)->AllowedMoves, 3);
}

TEST_F(GanttTreeTest, ADraggedEdgeWritesTheDayAndRefetchesTheRows) {
  StoreTask(thing_, Day(2008, 3, 1), Day(2008, 3, 3));
  Gantt([this](TDPTreeItemGantt& kind) {
    auto band = DatesBand(*thingT_, *start_, end_);
    band->AddOneDay = true;
    kind.AddElement(std::move(band));
  });
  TZnGanttBand* band = BandOf(thing_);
  ASSERT_NE(band, nullptr);
  Commands.clear();
  // The right edge dragged to the end of 5 March: the stored end is 5 March.
  band->SetEndDate(Day(2008, 3, 6));
  band->OnMoved(*band, gdRightEdge);
  Strings commands = TakeCommands();
  EXPECT_EQ(Count(commands, kDSCmdSetObjectAttrValue), 1);
  EXPECT_EQ(Count(commands, kDSGroupRequery), 1);
  ASSERT_FALSE(Requeried.empty());
  EXPECT_EQ(StoredDate(thing_, *end_), "05.03.2008");
  EXPECT_EQ(StoredDate(thing_, *start_), "01.03.2008");
  wire_.Deliver();
  ASSERT_NE(BandOf(thing_), nullptr);
  EXPECT_DOUBLE_EQ(BandOf(thing_)->EndDate(), Day(2008, 3, 6));

  // The left edge writes the start's day without its time.
  BandOf(thing_)->SetStartDate(Day(2008, 2, 27) + 0.6);
  BandOf(thing_)->OnMoved(*BandOf(thing_), gdLeftEdge);
  commands = TakeCommands();
  EXPECT_EQ(Count(commands, kDSCmdSetObjectAttrValue), 1);
  EXPECT_EQ(StoredDate(thing_, *start_), "27.02.2008");
  EXPECT_EQ(StoredDate(thing_, *end_), "05.03.2008");
}

// A drag with the mouse on the chart: a band whose row may not move takes no drag and
// sends nothing; the same gesture on a row that may move writes the end back and
// re-fetches.
TEST_F(GanttTreeTest, AMouseDragOnABandWhoseRowMayNotMoveSendsNothing) {
  StoreTask(thing_, Day(2008, 3, 1), Day(2008, 3, 3));
  StoreTask(task2_, Day(2008, 3, 1), Day(2008, 3, 3));
  Change([&] {
    Store(thing_, *thingT_, *ready_, *TAtomLogic::CreateValue(false));
    Store(task2_, *thingT_, *ready_, *TAtomLogic::CreateValue(true));
  });
  Gantt([this](TDPTreeItemGantt& kind) {
    auto band = DatesBand(*thingT_, *start_, end_);
    band->SetPart(kEnabledDP, AttrPart(*ready_));
    kind.AddElement(std::move(band));
    AddNameField(kind);
  });
  gantt_->GanttControl()->SetBounds(0, 0, 300, 200);
  Pump();
  RowTree().GetRowsInView();  // the rows' rectangles
  Chart().ClientPanel().Invalidate();
  Pump();
  const struct {
    uint32_t Ido;
    int32_t Writes;
    int32_t Requeries;
  } cases[] = {{thing_, 0, 0}, {task2_, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ido == thing_ ? "may not move" : "may move");
    TZnGanttBand* band = BandOf(c.Ido);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->AllowedMoves, c.Writes == 0 ? 0 : 3);
    TZnGanttPanel& chart = Chart();
    const TRect r = band->GetChartRect();
    ASSERT_GT(r.Right - r.Left, 10);
    ASSERT_LT(r.Right + 30, chart.ClientPanel().Width());
    const TPoint p{r.Right - 3, (r.Top + r.Bottom) / 2};
    const double dropped =
        std::floor(ScaleDateAt(chart.MinorScale(), r.Right + 30 + chart.HorizScroll().Position() - chart.Margin));
    Commands.clear();
    Backend().QueueMouseDown(ScreenOf(chart.ClientPanel(), p.X, p.Y));
    Backend().QueueMouseMove(ScreenOf(chart.ClientPanel(), p.X + 6, p.Y));
    Backend().QueueMouseMove(ScreenOf(chart.ClientPanel(), p.X + 30, p.Y));
    Pump();
    EXPECT_EQ(band->DragMode(), c.Writes == 0 ? gdNone : gdRightEdge);
    Up(chart.ClientPanel(), p.X + 30, p.Y);
    wire_.Deliver();
    Pump();
    const Strings commands = TakeCommands();
    EXPECT_EQ(Count(commands, kDSCmdSetObjectAttrValue), c.Writes);
    EXPECT_EQ(Count(commands, kDSGroupRequery), c.Requeries);
    EXPECT_EQ(StoredDate(c.Ido, *end_), c.Writes == 0 ? "03.03.2008" : FormatDateTime("dd.mm.yyyy", dropped));
    ASSERT_NE(BandOf(c.Ido), nullptr);
    EXPECT_DOUBLE_EQ(BandOf(c.Ido)->EndDate(), c.Writes == 0 ? Day(2008, 3, 3) : dropped);
    EXPECT_DOUBLE_EQ(BandOf(c.Ido)->StartDate(), Day(2008, 3, 1));
  }
  EXPECT_EQ(StoredDate(thing_, *end_), "03.03.2008");
}

TEST_F(GanttTreeTest, ARefusedDragIsShownOnceAndTheBarReturnsToTheStoredDates) {
  StoreTask(thing_, Day(2008, 3, 1), Day(2008, 3, 3));
  Gantt();
  server_->GetDSGroup()->Seance->ReadOnly = true;
  std::vector<std::string> shown;
  Backend().AddIdleAction([&] {
    auto* box = testing::LivePanel<TZnMessageBox>();
    if (box == nullptr) return;
    shown.push_back(box->TextPanel().Text().Text());
    box->SetModalResult(mrOk);
  });
  TZnGanttBand* band = BandOf(thing_);
  ASSERT_NE(band, nullptr);
  band->SetEndDate(Day(2008, 3, 8));
  band->OnMoved(*band, gdRightEdge);
  wire_.Deliver();
  EXPECT_EQ(shown, Strings{"user cant modify"});
  EXPECT_EQ(StoredDate(thing_, *end_), "03.03.2008");
  ASSERT_NE(BandOf(thing_), nullptr);
  EXPECT_DOUBLE_EQ(BandOf(thing_)->EndDate(), Day(2008, 3, 3));
}

TEST_F(GanttTreeTest, TheDesignActionPlacesAShownTreeWithAnAttributeAsCurrentDatePart) {
  std::unique_ptr<TCoreCustomPlugin> plugin =
      TCoreCustomPlugin::CreateForApp(TGanttTreePlugin::StaticClass(), *app_);
  plugin->SessionStarted();
  TZnCustomAction* action = session_->Actions().FindByName("PlaceGantTreeAction");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action, &dynamic_cast<TGanttTreePlugin&>(*plugin).PlaceGanttTreeAction());
  EXPECT_EQ(action->Caption(), "Разместить диаграмму Ганнта"_cp);
  session_->SetDesignMode(true);
  TTestDataForm& owner = Form();
  session_->Selection().SetPrimary(&owner);
  session_->Selection().ClickPoint = TPoint{37, 52};
  // Offered in a designed data form laid out as a desktop (1) or a form (2) only.
  const struct {
    int32_t FormKind;
    int32_t Layout;
    bool Allowed;
  } cases[] = {{2, 1, true}, {2, 2, true}, {2, 3, false}, {2, 0, false}, {1, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.FormKind) + " " + std::to_string(c.Layout));
    owner.FormKind = c.FormKind;
    owner.Layout = c.Layout;
    session_->ContextActions().Clear();
    std::unique_ptr<TCustomActionMapper> mapper =
        TCustomActionMapper::CreateForSession(TActionGanttTreeMapper::StaticClass(), session_);
    mapper->MapActions();
    EXPECT_EQ(session_->ContextActions().IsAllowed(action), c.Allowed);
  }
  owner.FormKind = 2;
  owner.Layout = 2;
  action->SetVisible(true);
  EXPECT_TRUE(action->Execute());
  TDPGanttTree* tree = nullptr;
  for (int32_t i = 0; i < owner.GetEntityCount() && tree == nullptr; ++i)
    tree = dynamic_cast<TDPGanttTree*>(owner.GetEntity(i));
  ASSERT_NE(tree, nullptr);
  TZnGanttTreeCtrl* control = tree->GanttControl();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(tree->GetControl(), control);
  EXPECT_EQ(control->BoundsRect(), (TRect{35, 50, 185, 150}));
  EXPECT_EQ(control->Parent(), owner.Panel());
  EXPECT_TRUE(control->Visible());
  EXPECT_EQ(control->Options() & (opSizeEditor | opDesign), opSizeEditor | opDesign);
  EXPECT_NE(control->Options() & opFocusable, 0u) << "design mode";
  EXPECT_NE(dynamic_cast<TDPAttr*>(tree->CurrentDatePart()), nullptr);
  EXPECT_EQ(tree->DataSource(), session_->GetSelectionDataSource());

  // An owner without a control of its own cannot take the tree: nothing is left behind.
  TTestDataForm bare;
  bare.SetSession(session_);
  session_->Selection().SetPrimary(&bare);
  EXPECT_THROW(action->Execute(), EZnException);
  EXPECT_EQ(bare.GetEntityCount(), 0);
  session_->Selection().SetPrimary(nullptr);
}

// A part whose value is the node it was given.
class TGivenValuePart : public TCustomDataPart {
 public:
  explicit TGivenValuePart(std::unique_ptr<TCustomVal> value) : value_(std::move(value)) {}
  std::unique_ptr<TCustomVal> CreateValue() override { return std::move(value_); }

 private:
  std::unique_ptr<TCustomVal> value_;
};

TEST_F(GanttTreeTest, AGraphTakesOnePointPerListElementInListOrderAndItsMaximum) {
  StoreTask(thing_, Day(2008, 3, 1), Day(2008, 3, 3));
  Gantt();
  TZnGanttTreeItem* row = RowOf(thing_);
  ASSERT_NE(row, nullptr);
  TDSListGroup* group = RecordOfRow(row)->Group;
  ASSERT_NE(group, nullptr);
  TGanttGraphic graph;
  graph.Index = 2;
  graph.SetPart(kDataDP, AttrPart(*numberAttr_));
  graph.FillColor = 0x112233;
  graph.FillColor2 = 0x445566;
  graph.OutlineWidth = 2;
  graph.ZeroLineWidth = 3;
  // A keyed list of dates and numbers, given out of order: the list keeps key order.
  std::unique_ptr<TInnerListValImpl> list = TInnerListValImpl::CreateEmpty();
  list->SetType(numberAttr_->AType);
  list->SetKeyType(date_->AType);
  const std::vector<std::pair<TDateTime, long double>> given{{Day(2008, 3, 3), 5}, {Day(2008, 3, 1), 2}};
  for (const auto& [date, value] : given)
    list->Add(TAtomDate::CreateValue(static_cast<uint32_t>(DateTimeToDayNumber(date))).get(),
              TAtomFloat::CreateValue(value).get());
  group->Parts[graph.GroupPartKey(kDataDP)] = std::make_unique<TGivenValuePart>(std::move(list));
  group->Parts[graph.GroupPartKey(kMaximumDP)] =
      std::make_unique<TGivenValuePart>(TAtomValImpl::Create(TAtomFloat::CreateValue(40), nullptr));
  bool changed = false;
  graph.UpdateRow(*row, 0, changed);
  EXPECT_TRUE(changed);
  auto* shown = dynamic_cast<TZnGanttGraphic*>(row->GetElement(2));
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown->Curve(), nullptr);
  std::vector<std::pair<double, double>> points;
  for (const TDoublePoint& p : shown->Curve()->Points.Records()) points.emplace_back(p.X, p.Y);
  EXPECT_EQ(points, (std::vector<std::pair<double, double>>{{Day(2008, 3, 1), 2}, {Day(2008, 3, 3), 5}}));
  EXPECT_EQ(shown->ValueScale().Min, 0);
  EXPECT_EQ(shown->ValueScale().Max, 40);
  EXPECT_EQ(shown->Curve()->CurveColor, 0x112233u);
  EXPECT_EQ(shown->Curve()->Color2, 0x445566u);
  EXPECT_EQ(shown->Curve()->OutlinePen.Width, 2);
  EXPECT_EQ(shown->ZeroLinePen().Width, 3);
  // Updated again, the curve holds the list once.
  graph.UpdateRow(*row, 0, changed);
  EXPECT_EQ(shown->Curve()->Points.PointCount(), 2);

  // A value that is no list is the checked cast's error.
  group->Parts[graph.GroupPartKey(kDataDP)] =
      std::make_unique<TGivenValuePart>(TAtomValImpl::Create(TAtomFloat::CreateValue(1), nullptr));
  EXPECT_THROW(graph.UpdateRow(*row, 0, changed), EInvalidCast);
}

// --- Current date ------------------------------------------------------------------------------

class GanttCurrentDateTest : public GanttTreeTest {
 protected:
  // The current-date part on "Д" of the form source's current object.
  TDPAttr& BindMarker() {
    EXPECT_NE(dynamic_cast<TDPAttr*>(gantt_->CurrentDatePart()), nullptr);  // made with the control
    gantt_->SetCurrentDatePart(AttrPart(*date_));
    auto* part = dynamic_cast<TDPAttr*>(gantt_->CurrentDatePart());
    part->Prepare();  // as a loaded form prepares it
    Sync();
    Pump();
    return *part;
  }
};

TEST_F(GanttCurrentDateTest, ADraggedMarkerStoresTheDayAndShowsItsStart) {
  StoreTask(thing_, Day(2008, 3, 1), Day(2008, 3, 20));
  StoreDate(thing_, *date_, Day(2008, 3, 5));
  Gantt();
  BindMarker();
  EXPECT_DOUBLE_EQ(Chart().CurrentDate(), Day(2008, 3, 5));
  Commands.clear();
  Chart().SetCurrentDate(Day(2008, 3, 10) + 14.5 / 24);
  EXPECT_EQ(StoredDate(thing_, *date_), "10.03.2008");
  EXPECT_DOUBLE_EQ(Chart().CurrentDate(), Day(2008, 3, 10));
  EXPECT_GE(Count(TakeCommands(), kDSGroupRequery), 1);

  // A new value of the part moves the marker and writes nothing.
  StoreDate(thing_, *date_, Day(2008, 3, 12));
  Sync();
  Pump();
  EXPECT_DOUBLE_EQ(Chart().CurrentDate(), Day(2008, 3, 12));
  EXPECT_EQ(Count(Commands, kDSCmdSetColumnValue), 0);
  EXPECT_EQ(Count(Commands, kDSCmdSetObjectAttrValue), 0);
  EXPECT_EQ(Chart().MarkerEditable, gantt_->CurrentDatePart()->CanEditNow());
}

TEST_F(GanttCurrentDateTest, ARefusedMarkerWriteSetsTheMarkerBackBeforeTheErrorGoesOn) {
  StoreTask(thing_, Day(2008, 3, 1), Day(2008, 3, 20));
  StoreDate(thing_, *date_, Day(2008, 3, 5));
  Gantt();
  BindMarker();
  FailingCommand = kDSCmdSetColumnValue;
  EXPECT_ANY_THROW(Chart().SetCurrentDate(Day(2008, 3, 10)));
  FailingCommand = 0;
  EXPECT_DOUBLE_EQ(Chart().CurrentDate(), Day(2008, 3, 5));
  EXPECT_EQ(StoredDate(thing_, *date_), "05.03.2008");
}

TEST_F(GanttCurrentDateTest, WithoutAPartTheMarkerStaysAndNothingIsWritten) {
  StoreTask(thing_, Day(2008, 3, 1), Day(2008, 3, 20));
  Gantt();
  gantt_->SetCurrentDatePart(nullptr);
  Commands.clear();
  Chart().SetCurrentDate(Day(2008, 3, 10));
  EXPECT_DOUBLE_EQ(Chart().CurrentDate(), Day(2008, 3, 10));
  EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(GanttCurrentDateTest, TheMenuNamesTheDateUnderThePointerAsThePartsAtomWritesIt) {
  StoreTask(thing_, Day(2008, 3, 1), Day(2008, 3, 20));
  Gantt();
  BindMarker();
  Pump();
  TZnGanttPanel& chart = Chart();
  chart.PrepareScales();
  const int32_t x = ScalePixelOf(chart.MinorScale(), Day(2008, 3, 10) + 0.5) - chart.ScrollOffset() +
                    chart.ClientPanel().Left();
  Backend().QueueMouseMove(chart.ClientToScreen(TPoint{x, chart.ClientPanel().Top() + 5}));
  Pump();
  gantt_->ChartMenuPopup();
  EXPECT_EQ(gantt_->SetDateAction().Caption(), "Установить текущую дату: 10.03.2008"_cp);
  gantt_->SetDateAction().Execute();
  EXPECT_EQ(StoredDate(thing_, *date_), "10.03.2008");
}

TEST_F(GanttCurrentDateTest, ZoomStopsAtBothEndsKeepsTheLeftDateAndLeavesTheScale) {
  StoreTask(thing_, Day(2008, 3, 1), Day(2008, 6, 20));
  Gantt();
  TZnGanttPanel& chart = Chart();
  chart.SetScalePreset(tsMinutes);
  gantt_->UpdateZoomActions();
  EXPECT_FALSE(gantt_->ZoomInAction().Enabled());
  EXPECT_TRUE(gantt_->ZoomOutAction().Enabled());
  chart.SetScalePreset(tsHalfYear);
  gantt_->UpdateZoomActions();
  EXPECT_TRUE(gantt_->ZoomInAction().Enabled());
  EXPECT_FALSE(gantt_->ZoomOutAction().Enabled());
  gantt_->ZoomExecute(false);
  EXPECT_EQ(chart.ScalePreset(), tsHalfYear);

  chart.SetScalePreset(tsDays);
  chart.PrepareScales();
  chart.ScrollToDate(Day(2008, 4, 2));
  const double left = chart.LeftDate();
  gantt_->ZoomExecute(true);
  EXPECT_EQ(chart.ScalePreset(), tsHours);
  EXPECT_NEAR(chart.LeftDate(), left, 1.0 / 24);
  EXPECT_EQ(gantt_->Scale(), tsDays);
}

TEST_F(GanttCurrentDateTest, OnlyARangeInTheFirstSecondOfRunModeScrollsToTheCurrentDate) {
  StoreTask(thing_, Day(2008, 1, 1), Day(2008, 12, 31));
  StoreDate(thing_, *date_, Day(2008, 11, 1));
  Gantt();
  BindMarker();
  TZnGanttPanel& chart = Chart();
  gantt_->UpdateRunState();
  EXPECT_TRUE(gantt_->ScrollOnRange());
  chart.HorizScroll().SetPosition(0);
  gantt_->RecomputeDateRange();
  const int32_t x = ScalePixelOf(chart.MinorScale(), Day(2008, 11, 1));
  EXPECT_EQ(chart.HorizScroll().Position(), std::max(0, x - chart.HorizScroll().PageSize() / 2));
  Backend().Advance(1000);
  Pump();
  EXPECT_FALSE(gantt_->ScrollOnRange());
  EXPECT_FALSE(gantt_->StartTimer().Enabled());
  chart.HorizScroll().SetPosition(0);
  gantt_->RecomputeDateRange();
  EXPECT_EQ(chart.HorizScroll().Position(), 0);
}

// --- User settings ---------------------------------------------------------------------------

const TGUID kTreeGuid{0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};

// The zoom level is the user's: a zoom changes the chart and not the designed scale; the
// level is written as an integer when the tree goes and shown by the next tree of that
// GUID over its designed scale.
TEST_F(GanttTreeTest, TheZoomLevelIsKeptInTheUsersSettingsAndReadBack) {
  StoreTask(thing_, Day(2008, 3, 1), Day(2008, 3, 20));
  Gantt();
  gantt_->SetEntityGUID(kTreeGuid);
  gantt_->ZoomExecute(true);
  gantt_->ZoomExecute(true);
  EXPECT_EQ(Chart().ScalePreset(), tsHoursPrec);
  EXPECT_EQ(gantt_->Scale(), tsDays);
  const std::string store = gantt_->UserSettingsStoreName();
  form_.reset();  // the tree goes with its form
  {
    TConfigStore config(store);
    PCell cell = config.ReadCell(kScaleSetting);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(CellGetType(cell), CELL_INT);
    EXPECT_EQ(CellToInt(cell), tsHoursPrec);
  }
  LoadedGantt(kTreeGuid, [](TDPGanttTree& tree) { tree.SetScale(tsDays7); });
  EXPECT_EQ(Chart().ScalePreset(), tsHoursPrec);
  EXPECT_EQ(gantt_->Scale(), tsDays7);
  EXPECT_TRUE(gantt_->ZoomInAction().Enabled());
  // A zoom out of the kept level, written again when the tree goes.
  gantt_->ZoomExecute(false);
  form_.reset();
  EXPECT_EQ(CellToInt(TConfigStore(store).ReadCell(kScaleSetting)), tsHours);

  // Another GUID has settings of its own: its tree shows its designed scale.
  const TGUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  LoadedGantt(other, [](TDPGanttTree& tree) { tree.SetScale(tsDays7); });
  EXPECT_EQ(Chart().ScalePreset(), tsDays7);
}

// What a loaded tree shows for each stored level: the level when it is one of the ten,
// the designed scale otherwise; the zoom actions follow the level shown.
TEST_F(GanttTreeTest, ALoadedTreeShowsTheStoredLevelOnlyWhenItIsOneOfTheTen) {
  const struct {
    int32_t Stored;  // -100: none stored
    uint8_t Shown;
    bool ZoomIn;
    bool ZoomOut;
  } cases[] = {{-100, tsDays2, true, true}, {tsMinutes, tsMinutes, false, true},
               {tsHalfYear, tsHalfYear, true, false}, {-1, tsDays2, true, true},
               {kScalePresetCount, tsDays2, true, true}};
  uint32_t number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    form_.reset();
    // A GUID of the case's own: its settings hold only what the case stores.
    const TGUID guid{++number, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
    if (c.Stored != -100)
      TConfigStore(session_->LoginInfo.UserName + "_" + GUIDToHex(guid)).WriteCell(kScaleSetting, IntToCell(c.Stored));
    LoadedGantt(guid, [](TDPGanttTree& tree) { tree.SetScale(tsDays2); });
    EXPECT_EQ(Chart().ScalePreset(), c.Shown);
    EXPECT_EQ(gantt_->Scale(), tsDays2);
    EXPECT_EQ(gantt_->ZoomInAction().Enabled(), c.ZoomIn);
    EXPECT_EQ(gantt_->ZoomOutAction().Enabled(), c.ZoomOut);
  }
}

TEST_F(GanttTreeTest, ADoubleClickOnARowMakesItsObjectCurrentAndRunsItsDefaultAction) {
  StoreTask(thing_, Day(2008, 3, 1), Day(2008, 3, 3));
  StoreTask(task2_, Day(2008, 3, 1), Day(2008, 3, 3));
  Gantt([this](TDPTreeItemGantt& kind) {
    kind.AddElement(DatesBand(*thingT_, *start_, end_));
    AddNameField(kind);
  });
  int32_t runs = 0;
  SetTreeCallerRunner([&runs](TSCModalFormCaller&) { ++runs; });
  gantt_->GanttControl()->SetBounds(0, 0, 300, 200);
  Pump();
  TZnGanttTreeItem* row = RowOf(task2_);
  ASSERT_NE(row, nullptr);
  TZnGanttPanel& chart = Chart();
  RowTree().GetRowsInView();  // the rows' rectangles
  Chart().ClientPanel().Invalidate();
  Pump();
  // The row's rectangle in the chart spans its content.
  const TPoint inside{(row->RowRect.Left + row->RowRect.Right) / 2, (row->RowRect.Top + row->RowRect.Bottom) / 2};
  ASSERT_EQ(chart.RowAt(inside), row);
  gantt_->ChartDblClick(inside);
  // The row's object is the current one of the kind's source.
  ASSERT_NE(taskSource_->GetCurrentObjAddr(), nullptr);
  EXPECT_EQ(const_cast<TOMDObjAddr*>(taskSource_->GetCurrentObjAddr())->GetDataAddr().GetIdo(), task2_);
  EXPECT_EQ(runs, 1);
  // Below the rows nothing happens.
  gantt_->ChartDblClick(TPoint{inside.X, chart.ClientPanel().Height() - 1});
  EXPECT_EQ(runs, 1);
  SetTreeCallerRunner(nullptr);
}

}  // namespace
}  // namespace zn::test
