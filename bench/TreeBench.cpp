// Tree benchmark (zn_tree_bench): a TZnTree filling one 1920 x 1080 top-level window of
// the headless backend, with text items "Строка %d", in three shapes: a flat list of 10^3
// items, a flat list of 10^6, and a tree of 1000 expanded branches of 1000 children each,
// with connector lines. A frame is one scroll step (a row, or a page) with the posted
// messages handled and the exposed area painted; steps go down and up in turn, so that
// each position (top, middle, end) keeps its place. It prints the median frame of both
// steps at each position for every shape and the ratio of 10^6 to 10^3 (goal: at most
// 1.2), a full repaint of the window, the time to add the 10^6 items and paint the first
// frame, SelectAll then ClearSelection on 10^6 items against 10^3 (linear: a ratio near
// 1000), and FindNextByMask over 10^5 items, for a text only the last item holds and for
// one that none holds, against the same compiled expression over the same 10^5 CP1251
// texts in a plain array.
//
//   build/bin/zn_tree_bench [frames]      (at least 500 a measure by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/ControlBenchSupport.h"
#include "controls/core/ZnControls.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/lists/ZnTree.h"
#include "foundation/Foundation.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/platform/RegExpr.h"

namespace zn {
namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::time_point since) {
  return std::chrono::duration<double, std::milli>(TClock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string RowText(int64_t i) {
  return "Строка "_cp + std::to_string(i);
}

// A text-only item: value 0 with its text, no picture.
void AddItem(TObject* owner, int64_t i) {
  auto* item = CreateTreeItem<TZnTreeItem>(owner);
  item->GetText().SetText(RowText(i));
}

enum class TShape { Flat, Branches };

struct TResult {
  double Row[3] = {};
  double Page[3] = {};
  double Full = 0;
  double Fill = 0;       // adding the items and painting the first frame
  double Selection = 0;  // SelectAll then ClearSelection
  int64_t Rows = 0;
};

// The tree in its window, started and ended with the control set.
class TBench {
 public:
  TBench() {
    const TWindowHandle top = bench::StartControlBench(std::make_unique<THeadlessBackend>(),
                                                       std::make_unique<TSkinStandart>(), 1920, 1080);
    root_ = new TZnCustomPanel();
    root_->SetBounds(0, 0, 1920, 1080);
    root_->SetParentWindow(top);
    tree_ = new TZnTree();
    tree_->SetBounds(0, 0, 1920, 1080);
    tree_->SetParent(root_);
    MainLoop().ProcessMessages();
  }
  ~TBench() {
    delete root_;
    bench::EndControlBench();
  }
  TZnTree& Tree() { return *tree_; }

 private:
  TZnCustomPanel* root_ = nullptr;
  TZnTree* tree_ = nullptr;
};

double Frame(const std::function<void()>& step) {
  const auto t0 = TClock::now();
  step();
  MainLoop().ProcessMessages();
  return Ms(t0);
}

TResult Run(TShape shape, int64_t count, int32_t frames) {
  TBench bench;
  TZnTree& tree = bench.Tree();
  TResult result;
  const auto t0 = TClock::now();
  tree.BeginUpdate();
  if (shape == TShape::Flat) {
    for (int64_t i = 0; i < count; ++i) AddItem(&tree, i);
  } else {
    for (int64_t b = 0; b < 1000; ++b) {
      auto* branch = CreateTreeItem<TZnTreeItem>(&tree);
      branch->GetText().SetText(RowText(b));
      for (int64_t c = 0; c < count / 1000; ++c) AddItem(branch, b * 1000 + c);
      branch->SetExpanded(true);
    }
  }
  tree.EndUpdate();
  MainLoop().ProcessMessages();
  result.Fill = Ms(t0);
  result.Rows = static_cast<int64_t>(tree.GetVisibleRows().size());

  TZnPanelScroll& bar = tree.VertScroll();
  const int32_t row = tree.GetVisibleRows().front()->GetSize().cy;
  const int32_t end = bar.Max() - bar.PageSize();
  const int32_t starts[3] = {0, end / 2 / row * row, end};
  for (int32_t at = 0; at < 3; ++at) {
    bar.SetPosition(starts[at]);
    MainLoop().ProcessMessages();
    // At the end the first step goes up, elsewhere down.
    const bool firstDown = at != 2;
    std::vector<double> rowTimes;
    std::vector<double> pageTimes;
    for (int32_t f = 0; f < frames; ++f) {
      const bool down = (f % 2 == 0) == firstDown;
      rowTimes.push_back(Frame([&] { bar.SetPosition(bar.Position() + (down ? row : -row)); }));
    }
    for (int32_t f = 0; f < frames; ++f) {
      const bool down = (f % 2 == 0) == firstDown;
      pageTimes.push_back(Frame([&] { bar.SetPosition(bar.Position() + (down ? bar.PageSize() : -bar.PageSize())); }));
    }
    result.Row[at] = Median(rowTimes);
    result.Page[at] = Median(pageTimes);
  }
  std::vector<double> full;
  for (int32_t f = 0; f < 20; ++f) full.push_back(Frame([&] { tree.ClientPanel().Invalidate(); }));
  result.Full = Median(full);

  std::vector<double> selection;
  for (int32_t f = 0; f < 3; ++f) {
    const auto s0 = TClock::now();
    tree.SelectAll();
    tree.ClearSelection();
    selection.push_back(Ms(s0));
  }
  result.Selection = Median(selection);
  return result;
}

struct TSearchResult {
  double TreeLast = 0, ArrayLast = 0, TreeNone = 0, ArrayNone = 0;
  bool Found = false;
};

TSearchResult Search() {
  constexpr int64_t kItems = 100000;
  TBench bench;
  TZnTree& tree = bench.Tree();
  std::vector<std::string> texts;
  texts.reserve(kItems);
  tree.BeginUpdate();
  for (int64_t i = 0; i < kItems; ++i) {
    AddItem(&tree, i);
    texts.push_back(RowText(i));
  }
  tree.EndUpdate();
  MainLoop().ProcessMessages();
  tree.GetAllItems();
  TSearchResult result;
  const std::string last = RowText(kItems - 1);
  const std::string none = "Нет такой строки"_cp;
  auto timeTree = [&](const std::string& text, bool& found) {
    std::vector<double> runs;
    for (int32_t r = 0; r < 5; ++r) {
      const auto t0 = TClock::now();
      found = tree.FindNextByMask(text, nullptr) != nullptr;
      runs.push_back(Ms(t0));
    }
    return Median(runs);
  };
  auto timeArray = [&](const std::string& text) {
    TRegExpr expression(MaskToRegExpr("*" + text));
    expression.Compile();
    std::vector<double> runs;
    for (int32_t r = 0; r < 5; ++r) {
      const auto t0 = TClock::now();
      for (const std::string& t : texts)
        if (expression.Exec(t)) break;
      runs.push_back(Ms(t0));
    }
    return Median(runs);
  };
  bool foundLast = false;
  bool foundNone = true;
  result.TreeLast = timeTree(last, foundLast);
  result.ArrayLast = timeArray(last);
  result.TreeNone = timeTree(none, foundNone);
  result.ArrayNone = timeArray(none);
  result.Found = foundLast && !foundNone;
  return result;
}

}  // namespace
}  // namespace zn

int main(int argc, char** argv) {
  const int32_t frames = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 100000) : 500;
  zn::InitializeFoundation();
  const zn::TResult small = zn::Run(zn::TShape::Flat, 1000, frames);
  const zn::TResult large = zn::Run(zn::TShape::Flat, 1000000, frames);
  const zn::TResult branches = zn::Run(zn::TShape::Branches, 1000000, frames);
  const zn::TSearchResult search = zn::Search();
  const char* names[3] = {"top", "middle", "end"};
  std::printf("TZnTree of text items in a 1920 x 1080 window, median of %d frames\n", frames);
  bool within = true;
  for (int32_t i = 0; i < 3; ++i) {
    const double rowRatio = large.Row[i] / small.Row[i];
    const double pageRatio = large.Page[i] / small.Page[i];
    within = within && rowRatio <= 1.2 && pageRatio <= 1.2;
    std::printf("%-6s row:  10^3 %7.3f ms  10^6 %7.3f ms  ratio %.3f  tree 1000x1000 %7.3f ms (ratio %.3f)\n", names[i],
                small.Row[i], large.Row[i], rowRatio, branches.Row[i], branches.Row[i] / small.Row[i]);
    std::printf("%-6s page: 10^3 %7.3f ms  10^6 %7.3f ms  ratio %.3f  tree 1000x1000 %7.3f ms (ratio %.3f)\n", names[i],
                small.Page[i], large.Page[i], pageRatio, branches.Page[i], branches.Page[i] / small.Page[i]);
  }
  std::printf("every ratio of 10^6 to 10^3 within 1.2: %s\n", within ? "yes" : "no");
  std::printf("full repaint: 10^3 %7.3f ms  10^6 %7.3f ms  tree %7.3f ms\n", small.Full, large.Full, branches.Full);
  std::printf("add the items and paint the first frame: 10^3 %.1f ms  10^6 %.1f ms  tree (%lld rows) %.1f ms\n",
              small.Fill, large.Fill, static_cast<long long>(branches.Rows), branches.Fill);
  std::printf("SelectAll + ClearSelection: 10^3 %.3f ms  10^6 %.1f ms  ratio %.0f (linear: 1000)\n", small.Selection,
              large.Selection, large.Selection / small.Selection);
  std::printf("FindNextByMask over 10^5 items, only the last holds it: tree %.1f ms  array %.1f ms  ratio %.2f\n",
              search.TreeLast, search.ArrayLast, search.TreeLast / search.ArrayLast);
  std::printf("FindNextByMask over 10^5 items, none holds it:        tree %.1f ms  array %.1f ms  ratio %.2f\n",
              search.TreeNone, search.ArrayNone, search.TreeNone / search.ArrayNone);
  std::printf("matches as expected: %s\n", search.Found ? "yes" : "no");
  zn::FinalizeFoundation();
  return 0;
}
