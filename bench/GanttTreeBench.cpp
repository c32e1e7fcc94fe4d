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
//                  group's re-query (102, its server half) and the re-merge with the rows'
//                  updates;
//   frames         one full repaint of the chart with N rows against one with 10^2 rows
//                  (goal: within 1.2: a frame paints the rows in view, never all).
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

#include "foundation/platform/MainLoop.h"
#include "session/datasource/DSWireFormat.h"

namespace zn {
namespace {

using TClock = std::chrono::steady_clock;

int32_t gTasks = 10000;
int32_t gRuns = 5;

double Ms(TClock::time_point since) { return std::chrono::duration<double, std::milli>(TClock::now() - since).count(); }

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times.empty() ? 0 : times[times.size() / 2];
}

// The Gantt list kind that adds up the time of its rows' element updates.
class TTimedGanttKind : public TDPTreeItemGantt {
 public:
  double* Updates = nullptr;
  void ItemFilled(TZnCustomTreeItem& row, int32_t index) override {
    const auto start = TClock::now();
    TDPTreeItemGantt::ItemFilled(row, index);
    if (Updates != nullptr) *Updates += Ms(start);
  }
};

class GanttTreeBench : public test::GanttTreeTest {
 protected:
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
        const TDateTime start = Day(2008, 1, 1) + static_cast<double>(i % 300);
        for (const auto& [attr, date] : {std::pair{start_, start}, std::pair{end_, start + 1 + i % 10}})
          Store(made[i], *thingT_, *attr,
                *TAtomDate::CreateValue(static_cast<uint32_t>(DateTimeToDayNumber(date))));
      }
    });
  }
  // A new tree over the tasks whose kind adds up the time of its rows' updates; not
  // filled yet.
  void TimedTree(double& updates) {
    auto kind = std::make_unique<TTimedGanttKind>();
    kind->Updates = &updates;
    Gantt(nullptr, std::move(kind), false);
  }
  double FullFrame() {
    TZnGanttPanel& chart = Chart();
    const auto start = TClock::now();
    chart.ClientPanel().Invalidate();
    MainLoop().ProcessMessages();
    return Ms(start);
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
  std::vector<double> dragTotal, drag28, drag102, dragMerge;
  std::vector<double> frames;
  int32_t rows = 0;
  for (int32_t run = 0; run <= gRuns; ++run) {
    form_.reset();
    double updates = 0;
    server102 = 0;
    TimedTree(updates);
    auto start = TClock::now();
    wire_.Deliver();
    group().RequeryAll();
    wire_.Deliver();
    const double fetched = Ms(start);
    const auto rangeStart = TClock::now();
    gantt_->RecomputeDateRange();
    const double range = Ms(rangeStart);
    MainLoop().ProcessMessages();
    rows = RowTree().Items().Count();
    gantt_->GanttControl()->SetBounds(0, 0, 300, 200);
    MainLoop().ProcessMessages();
    const double frame = FullFrame();

    // The drag of the first task's right edge, one day further each run.
    TZnGanttBand* band = BandOf(thing_);
    ASSERT_NE(band, nullptr);
    const int32_t number = kind_->Groups()->Get(0)->Source()->Number();
    TimeCommands("TSrvDataSource" + std::to_string(number), kDSCmdSetObjectAttrValue, server28);
    const double before102 = server102;
    const double beforeUpdates = updates;
    server28 = 0;
    band->SetEndDate(band->EndDate() + 1);
    start = TClock::now();
    band->OnMoved(*band, gdRightEdge);
    wire_.Deliver();
    const double drag = Ms(start);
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
    frames.push_back(frame);
  }
  // The same frame with 10^2 rows.
  std::vector<double> smallFrames;
  {
    form_.reset();
    TDPGanttTree& tree = Gantt();
    (void)tree;
    // Only the first 10^2 rows stay.
    TZnTreeItemList& items = RowTree().Items();
    while (items.Count() > 100) delete items.GetItem(items.Count() - 1);
    gantt_->GanttControl()->SetBounds(0, 0, 300, 200);
    MainLoop().ProcessMessages();
    for (int32_t i = 0; i < gRuns; ++i) smallFrames.push_back(FullFrame());
  }
  std::printf("%d tasks (%d rows), one band each; median of %d runs after a warm-up, in ms\n", gTasks, rows, gRuns);
  std::printf("first fill   %9.2f  (102 server %.2f, merge %.2f, row updates %.2f, range %.2f)\n",
              Median(fillTotal), Median(fill102), Median(fillMerge), Median(fillUpdates), Median(fillRange));
  std::printf("drag         %9.2f  (28 server %.2f, 102 server %.2f, re-merge and updates %.2f)\n",
              Median(dragTotal), Median(drag28), Median(drag102), Median(dragMerge));
  const double large = Median(frames);
  const double small = Median(smallFrames);
  std::printf("frame        %9.2f  with %d rows, %.2f with 100 rows: ratio %.2f (goal: at most 1.2)\n", large,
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
