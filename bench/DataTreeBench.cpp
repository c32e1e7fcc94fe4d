// Data tree benchmark (zn_data_tree_bench): a TDPTree entity on its TZnTree, 800 x 600 in a
// window of the headless backend, one list kind with one text column. The level's rows
// come from its group source's selection, filled in the process (the selection a re-query
// hands out), so the figures are the tree's own work: the merge into the control and the
// frames it paints; the server's re-query is not in them.
//   - first fill: 10^4 objects merged into the empty level;
//   - a re-merge of the same 10^4 after one object changed;
//   - a re-merge after the order was inverted;
//   - expanding a row whose level brings 100 children;
//   - a page scroll with its repaint;
//   - one full frame with 10^4 rows against one with 10^2 rows (goal: within 1.2).
// Each goal but the first fill's is under 50 ms; the first fill's merge too. Medians of
// the runs after a warm-up.
//
//   build/bin/zn_data_tree_bench [runs]      (20 a measure by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/ControlBenchSupport.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/PngFile.h"
#include "dataparts/tree/DP_Tree.h"
#include "dataparts/tree/TreeDSList.h"
#include "foundation/Foundation.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "objectmodel/access/omAddrs.h"
#include "session/datasource/SC_ClientDS.h"

namespace zn {
namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::time_point since) { return std::chrono::duration<double, std::milli>(TClock::now() - since).count(); }

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The list kind of the benchmark: a row's text is its object's name, as the text field
// shows the name attribute.
class TBenchListKind : public TDPTreeItemDSList {
 public:
  void ItemFilled(TZnCustomTreeItem& row, int32_t index) override {
    (void)index;
    auto& item = static_cast<TZnTreeItem&>(row);
    const uint32_t ido = RecordOfRow(&row)->ObjAddr->GetDataAddr().GetIdo();
    item.GetValue(0).GetText().SetText("Объект "_cp + std::to_string(ido));
  }
  // The child level of a row: another group of this kind.
  void ExpandItem(TZnCustomTreeItem& row) override { (void)row; }
};

class TBench {
 public:
  TBench() {
    auto backend = std::make_unique<THeadlessBackend>();
    backend_ = backend.get();
    const TWindowHandle top = bench::StartControlBench(std::move(backend), std::make_unique<TSkinStandart>(), 800, 600);
    root_ = new TZnCustomPanel();
    root_->SetBounds(0, 0, 800, 600);
    root_->SetParentWindow(top);
    tree_ = new TZnTree();
    tree_->SetBounds(0, 0, 800, 600);
    tree_->SetParent(root_);
    entity_ = std::make_unique<TDPTree>();
    entity_->AttachTree(tree_);
    entity_->ApplyVisualProps();
    auto rootKind = std::make_unique<TDPTreeItemRoot>();
    auto kind = std::make_unique<TBenchListKind>();
    kind_ = kind.get();
    rootKind->AddChild(std::move(kind));
    entity_->SetRootItem(std::move(rootKind));
    auto column = std::make_unique<TDPTreeColumn>();
    column->Width = 780;
    entity_->Columns().Add(std::move(column));
    entity_->Rebuild();
    MainLoop().ProcessMessages();
  }
  ~TBench() {
    entity_->AttachTree(nullptr);
    entity_.reset();
    delete root_;
    bench::EndControlBench();
  }

  TZnTree& Tree() { return *tree_; }
  // A new group of the level over a source of its own.
  TDSListGroup& Group(TZnTreeItemList& list) { return *kind_->AttachGroup(list, new TClDataSource()); }
  // The group's source brings the objects, in order, and the kind merges them.
  void Bring(TDSListGroup& group, const std::vector<uint32_t>& idos) {
    Hand(group, idos);
    Merge(group);
  }
  // What the re-query's reply puts into the group source's selection.
  static void Hand(TDSListGroup& group, const std::vector<uint32_t>& idos) {
    TDSSelection& selection = group.Source()->Selection();
    selection.SetRowCount(static_cast<int32_t>(idos.size()));
    for (size_t i = 0; i < idos.size(); ++i)
      selection.GetRow(static_cast<int32_t>(i)).Main().SetObjAddr(TOMDObjAddr::CreateByID(idos[i]));
  }
  // The kind's merge of the selection it was handed, alone.
  double Merge(TDSListGroup& group) {
    const auto start = TClock::now();
    kind_->RefreshGroup(group.Source(), 0);
    return Ms(start);
  }
  void Frame() {
    tree_->ClientPanel().Invalidate();
    MainLoop().ProcessMessages();
  }
  void Dump(const std::string& name) {
    const char* folder = std::getenv("ZN_GUI_DUMP");
    if (folder != nullptr && *folder != 0)
      SavePng(backend_->Snapshot(root_->Handle()), std::string(folder) + "/" + name + ".png");
  }

 private:
  THeadlessBackend* backend_ = nullptr;
  TZnCustomPanel* root_ = nullptr;
  TZnTree* tree_ = nullptr;
  std::unique_ptr<TDPTree> entity_;
  TBenchListKind* kind_ = nullptr;
};

std::vector<uint32_t> Objects(uint32_t first, int32_t count) {
  std::vector<uint32_t> idos;
  for (int32_t i = 0; i < count; ++i) idos.push_back(first + static_cast<uint32_t>(i));
  return idos;
}

struct TTimes {
  double Merge = 0;  // the kind's merge alone
  double Total = 0;  // the merge with the selection handed out and the frame painted
};

// The medians over the runs (after one warm-up run) of a step that hands a selection to a
// group and merges it, each run set up afresh by the preparation.
TTimes Timed(int32_t runs, const std::function<void(TBench&)>& prepare,
             const std::function<double(TBench&)>& step) {
  std::vector<double> merges;
  std::vector<double> totals;
  for (int32_t run = 0; run <= runs; ++run) {
    TBench bench;
    prepare(bench);
    const auto start = TClock::now();
    const double merge = step(bench);
    MainLoop().ProcessMessages();
    if (run == 0) continue;
    merges.push_back(merge);
    totals.push_back(Ms(start));
  }
  return TTimes{Median(merges), Median(totals)};
}

double FullFrame(int32_t rows, int32_t frames) {
  TBench bench;
  bench.Bring(bench.Group(bench.Tree().Items()), Objects(1, rows));
  bench.Tree().VertScroll().SetPosition(bench.Tree().VertScroll().Max() / 2);
  MainLoop().ProcessMessages();
  if (rows > 1000) bench.Dump("data-tree-bench");
  std::vector<double> times;
  for (int32_t i = 0; i <= frames; ++i) {
    const auto start = TClock::now();
    bench.Frame();
    if (i > 0) times.push_back(Ms(start));
  }
  return Median(times);
}

int Run(int32_t runs) {
  constexpr int32_t kRows = 10000;
  const std::vector<uint32_t> all = Objects(1, kRows);
  TDSListGroup* group = nullptr;
  auto filled = [&](TBench& bench) {
    group = &bench.Group(bench.Tree().Items());
    bench.Bring(*group, all);
    MainLoop().ProcessMessages();
  };
  auto report = [](const char* what, const TTimes& times) {
    std::printf("%s: median %.3f ms, of it the merge %.3f ms (goal: under 50)\n", what, times.Total, times.Merge);
  };
  const TTimes fill = Timed(
      runs, [&](TBench& bench) { group = &bench.Group(bench.Tree().Items()); },
      [&](TBench& bench) {
        TBench::Hand(*group, all);
        return bench.Merge(*group);
      });
  std::printf("first fill, 10^4 objects: median %.3f ms, of it the merge %.3f ms (goal for the merge: under 50)\n",
              fill.Total, fill.Merge);
  std::vector<uint32_t> changed = all;
  changed[kRows / 2] = kRows + 1;
  report("re-merge after one object changed", Timed(runs, filled, [&](TBench& bench) {
           TBench::Hand(*group, changed);
           return bench.Merge(*group);
         }));
  std::vector<uint32_t> inverted(all.rbegin(), all.rend());
  report("re-merge after the order was inverted", Timed(runs, filled, [&](TBench& bench) {
           TBench::Hand(*group, inverted);
           return bench.Merge(*group);
         }));
  TZnCustomTreeItem* row = nullptr;
  report("expanding a row with 100 children", Timed(
                                                  runs,
                                                  [&](TBench& bench) {
                                                    filled(bench);
                                                    row = bench.Tree().Items().GetItem(0);
                                                  },
                                                  [&](TBench& bench) {
                                                    row->SetExpanded(true);
                                                    TDSListGroup& children = bench.Group(row->Children());
                                                    TBench::Hand(children, Objects(kRows + 10, 100));
                                                    return bench.Merge(children);
                                                  }));
  const TTimes page = Timed(runs, filled, [&](TBench& bench) {
    bench.Tree().VertScroll().ScrollStep(scPageForward);
    bench.Frame();
    return 0.0;
  });
  std::printf("page scroll with its frame, 10^4 rows: median %.3f ms (goal: under 50)\n", page.Total);
  const double small = FullFrame(100, runs * 5);
  const double large = FullFrame(kRows, runs * 5);
  std::printf("full frame, 10^2 rows: median %.3f ms\n", small);
  std::printf("full frame, 10^4 rows: median %.3f ms\n", large);
  std::printf("ratio 10^4 / 10^2: %.3f (goal: at most 1.2)\n", large / small);
  return 0;
}

}  // namespace
}  // namespace zn

int main(int argc, char** argv) {
  const int32_t runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  zn::InitializeFoundation();
  const int code = zn::Run(runs);
  zn::FinalizeFoundation();
  return code;
}
