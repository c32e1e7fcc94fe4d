// Gantt tree benchmark (zn_gantt_tree_bench): the Gantt tree entity over real data-source
// halves in local mode, on the data parts' test set-up (the Gantt tree fixture: the
// session fixture's engine over its store in memory, the headless backend), so the
// program runs as one GoogleTest test of its own main; it is not registered with ctest.
// One Gantt list kind over N tasks (default 10^4), one band each ("Начало" .. "Конец").
// It prints, as medians of R runs (default 5) after a warm-up:
//
//   first fill     a new tree's rows: the group's re-query (102, its server half), the
//                  merge into the control, the rows' element updates and the one
//                  date-range recomputation;
//   drag           a band's right edge written back: the write (28, its server half), the
//                  group's re-query (102, its server half: the form's sources and the
//                  row's group source) and the re-merge of the level with the rows'
//                  updates (their count printed), then the deferred calls and the repaint;
//   frames         a full repaint of every window of the Gantt control (the row tree with
//                  its header, the chart with its scales, the splitter and the scroll bars)
//                  in an 800 x 600 window, the rows showing their names, with N rows
//                  against one with 10^2 rows (goal: within 1.2: a frame paints the rows
//                  in view, never all).
//
//   build/bin/zn_gantt_tree_bench [tasks] [runs]
//
// The set-up is the test fixture's, so its store is the memory store of the session
// fixture; the figures are the client's work and the server halves' commands.

// The session fixture first: its names of the test library must not meet the panel
// fixture's namespace.
#include "dataparts/tests/GanttTreeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "controls/platform/Windows.h"
#include "foundation/platform/MainLoop.h"
#include "session/datasource/DSWireFormat.h"

namespace zn {
namespace {

using TClock = std::chrono::steady_clock;

int32_t gTasks = 10000;
int32_t gRuns = 5;
constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr int32_t kFrames = 50;

double Ms(TClock::time_point since) { return std::chrono::duration<double, std::milli>(TClock::now() - since).count(); }

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times.empty() ? 0 : times[times.size() / 2];
}

// The Gantt list kind that adds up the time and the count of its rows' element updates.
class TTimedGanttKind : public TDPTreeItemGantt {
 public:
  double* Updates = nullptr;
  int32_t* Filled = nullptr;
  void ItemFilled(TZnCustomTreeItem& row, int32_t index) override {
    const auto start = TClock::now();
    TDPTreeItemGantt::ItemFilled(row, index);
    if (Updates != nullptr) *Updates += Ms(start);
    if (Filled != nullptr) ++*Filled;
  }
};

// Marks the control's window and every window under it invalid: the next paint is a
// full one.
void InvalidateAll(TWinControl& control) {
  control.Invalidate();
  for (int32_t i = 0; i < control.ControlCount(); ++i)
    if (auto* child = dynamic_cast<TWinControl*>(control.Controls(i))) InvalidateAll(*child);
}

class GanttTreeBench : public test::GanttTreeTest {
 protected:
  void SetUp() override {
    test::GanttTreeTest::SetUp();
    ASSERT_TRUE(MoveWindow(TopWindow(), 0, 0, kWidth, kHeight));
    Root().SetBounds(0, 0, kWidth, kHeight);
  }
  // The server half's time of the group's and the sources' commands of the code.
  void TimeCommands(const std::string& channel, int32_t code, double& total) {
    THandlerRec* rec = wire_.Transport->FindHandler(channel);
    ASSERT_NE(rec, nullptr) << channel;
    TTransportHandler inner = rec->Handler;
    rec->Handler = [inner, code, &total](int32_t got, TObjMaker& params, TObjMaker* result) {
      const auto start = TClock::now();
      inner(got, params, result);
      if (got == code) total += Ms(start);
    };
  }
  // The tasks: day i % 300 of 2008 for 1 to 10 days.
  void MakeTasks(int32_t count) {
    Change([&] {
      std::vector<uint32_t> made;
      // In batches: a transaction of the test store holds a bounded number of new objects.
      for (int32_t first = 0; first < count; first += 200)
        Modify([&] {
          for (int32_t i = first; i < std::min(count, first + 200); ++i) made.push_back(Create(*thingT_));
        });
      for (size_t i = 0; i < made.size(); ++i) {
        Store(made[i], *thingT_, *name_, *TAtomString::CreateValue("Задача "_cp + std::to_string(i)));
        const TDateTime start = Day(2008, 1, 1) + static_cast<double>(i % 300);
        for (const auto& [attr, date] : {std::pair{start_, start}, std::pair{end_, start + 1 + i % 10}})
          Store(made[i], *thingT_, *attr,
                *TAtomDate::CreateValue(static_cast<uint32_t>(DateTimeToDayNumber(date))));
      }
    });
  }
  // A new tree over the tasks whose kind adds up the time and the count of its rows'
  // updates, the rows showing the tasks' names; sized to the window, not filled yet.
  void TimedTree(double& updates, int32_t& filled) {
    auto kind = std::make_unique<TTimedGanttKind>();
    kind->Updates = &updates;
    kind->Filled = &filled;
    Gantt(
        [this](TDPTreeItemGantt& gantt) {
          gantt.AddElement(DatesBand(*thingT_, *start_, end_));
          AddNameField(gantt);
        },
        std::move(kind), false);
    FillWindow();
  }
  // The form and the control fill the window.
  void FillWindow() {
    form_->Panel()->SetBounds(0, 0, kWidth, kHeight);
    gantt_->GanttControl()->SetBounds(0, 0, kWidth, kHeight);
    MainLoop().ProcessMessages();
  }
  double FullFrame() {
    const auto start = TClock::now();
    InvalidateAll(*gantt_->GanttControl());
    MainLoop().ProcessMessages();
    return Ms(start);
  }
  // The median of full frames after one to warm up; what a frame shows is printed.
  double Frames(const char* what) {
    FullFrame();
    std::vector<double> times;
    for (int32_t i = 0; i < kFrames; ++i) times.push_back(FullFrame());
    int32_t bands = 0;
    for (TZnCustomTreeItem* row : RowTree().GetRowsInView())
      if (auto* item = dynamic_cast<TZnGanttTreeItem*>(row); item != nullptr && item->GetElement(0) != nullptr)
        ++bands;
    std::printf("  %s: control %d x %d (tree %d x %d, chart %d x %d), %zu rows in view, %d with a band\n", what,
                gantt_->GanttControl()->Width(), gantt_->GanttControl()->Height(), RowTree().Width(),
                RowTree().Height(), Chart().Width(), Chart().Height(), RowTree().GetRowsInView().size(), bands);
    Dump(Root(), std::string("gantt-tree-bench-") + what);
    return Median(times);
  }
};

TEST_F(GanttTreeBench, FirstFillDragAndFrames) {
  MakeTasks(gTasks - 2);  // the fixture's two tasks are there already
  StoreTask(thing_, Day(2008, 1, 1), Day(2008, 1, 5));
  StoreTask(task2_, Day(2008, 1, 2), Day(2008, 1, 9));
  double server102 = 0;
  double server28 = 0;
  TimeCommands("SrvDSGroup", kDSGroupRequery, server102);

  std::vector<double> fillTotal, fill102, fillUpdates, fillRange, fillMerge;
  std::vector<double> dragTotal, drag28, drag102, dragMerge, dragPaint;
  int32_t rows = 0;
  int32_t fillFilled = 0;
  int32_t dragFilled = 0;
  bool onePending = true;
  for (int32_t run = 0; run <= gRuns; ++run) {
    form_.reset();
    double updates = 0;
    int32_t filled = 0;
    server102 = 0;
    TimedTree(updates, filled);
    auto start = TClock::now();
    wire_.Deliver();
    group().RequeryAll();
    wire_.Deliver();
    const double fetched = Ms(start);
    // The fill posted one recomputation; it is timed here, run in place of the posted
    // call (which then finds nothing pending to add).
    onePending = onePending && gantt_->RangePending();
    const auto rangeStart = TClock::now();
    gantt_->RecomputeDateRange();
    const double range = Ms(rangeStart);
    MainLoop().ProcessMessages();
    rows = RowTree().Items().Count();
    fillFilled = filled;

    // The drag of the first task's right edge, one day further each run: the write, the
    // re-query, its reply merged and the deferred calls it posts.
    TZnGanttBand* band = BandOf(thing_);
    ASSERT_NE(band, nullptr);
    const int32_t number = kind_->Groups()->Get(0)->Source()->Number();
    TimeCommands("TSrvDataSource" + std::to_string(number), kDSCmdSetObjectAttrValue, server28);
    const double before102 = server102;
    const double beforeUpdates = updates;
    const int32_t beforeFilled = filled;
    server28 = 0;
    const double dragged = band->EndDate() + 1;
    band->SetEndDate(dragged);
    start = TClock::now();
    band->OnMoved(*band, gdRightEdge);
    wire_.Deliver();
    const double drag = Ms(start);
    const auto paintStart = TClock::now();
    MainLoop().ProcessMessages();
    const double paint = Ms(paintStart);
    dragFilled = filled - beforeFilled;
    ASSERT_NE(BandOf(thing_), nullptr);
    EXPECT_DOUBLE_EQ(BandOf(thing_)->EndDate(), dragged) << "the re-fetched row shows the stored end";
    if (run == 0) continue;  // the warm-up
    fillTotal.push_back(fetched + range);
    fill102.push_back(before102);
    fillUpdates.push_back(beforeUpdates);
    fillRange.push_back(range);
    fillMerge.push_back(fetched - before102 - beforeUpdates);
    dragTotal.push_back(drag);
    drag28.push_back(server28);
    drag102.push_back(server102 - before102);
    dragMerge.push_back(drag - server28 - (server102 - before102));
    dragPaint.push_back(paint);
  }
  std::printf("%d tasks (%d rows), one band each; median of %d runs after a warm-up, in ms\n", gTasks, rows, gRuns);
  std::printf("first fill   %9.2f  (102 server %.2f, merge %.2f, row updates %.2f of %d rows, range %.2f%s)\n",
              Median(fillTotal), Median(fill102), Median(fillMerge), Median(fillUpdates), fillFilled,
              Median(fillRange), onePending ? ", posted once" : ", NOT posted");
  std::printf("drag         %9.2f  (28 server %.2f, 102 server %.2f, re-merge %.2f with %d row updates); then "
              "the deferred calls and the repaint %.2f\n",
              Median(dragTotal), Median(drag28), Median(drag102), Median(dragMerge), dragFilled, Median(dragPaint));

  // Full frames of the last tree, with every row, then with its first 10^2 rows only.
  const double large = Frames("all-rows");
  TZnTreeItemList& items = RowTree().Items();
  while (items.Count() > 100) delete items.GetItem(items.Count() - 1);
  MainLoop().ProcessMessages();
  const double small = Frames("100-rows");
  std::printf("frame        %9.3f  with %d rows, %.3f with 100 rows: ratio %.2f (goal: at most 1.2)\n", large,
              rows, small, small > 0 ? large / small : 0.0);
  std::fflush(stdout);
}

}  // namespace
}  // namespace zn

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) zn::gTasks = std::atoi(argv[1]);
  if (argc > 2) zn::gRuns = std::atoi(argv[2]);
  if (zn::gTasks < 100 || zn::gTasks > 100000 || zn::gRuns < 1 || zn::gRuns > 100 || argc > 3) {
    std::fprintf(stderr, "usage: zn_gantt_tree_bench [tasks 100..100000] [runs 1..100]\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
