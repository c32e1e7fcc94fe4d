// Grid benchmark (zn_cellgrid_bench): the cell grids of both grids, each filling one 1920 x
// 1080 top-level window of the headless backend, 10 text columns, over data models of 10^3
// and of 10^6 rows.
//   (a) The first grid's cell grid (ZnExtCtrls): the vertical bar's Max is the row count;
//       an owner (standing in for the data import's preview) follows the bar, calls
//       ScrollRows and fills only the rows that came into view.
//   (b) The second grid's cell grid (ZnGridCtrl): an owner (standing in for the data grid
//       of forms) keeps RowCount at the rows that fit, moves its window over the data with
//       RowsInserted and fills only the rows that came into view.
// A frame is one step (a row, or a page) with the posted messages handled and the exposed
// area painted; steps go down and up in turn, so that each position (top, middle, end)
// keeps its place. For each grid it prints the median frame of both steps at each
// position for both models, their ratio (goal: at most 1.2, since a frame costs what the
// window shows, not what the data holds) and a full repaint of the window.
//
//   build/bin/zn_cellgrid_bench [frames]      (at least 500 a measure by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/core/Controls.h"
#include "controls/core/SkinTools.h"
#include "controls/core/ZnControls.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/lists/ZnGridCtrl.h"
#include "controls/widgets/ZnExtGrid.h"
#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"
#include "bench/ControlBenchSupport.h"
#include "foundation/Foundation.h"
#include "foundation/platform/MainLoop.h"

namespace zn {
namespace {

using ZnGridCtrl::TZnCellGrid;

constexpr int32_t kColumns = 10;

std::string CellText(int64_t row, int32_t column) {
  return "row " + std::to_string(row) + " col " + std::to_string(column);
}

// The owner of the first grid: the vertical bar counts the data rows; each move of the bar
// moves the cell objects with ScrollRows and fills the rows that came into view.
class TFirstGridOwner {
 public:
  TFirstGridOwner(ZnExtCtrls::TZnCellGrid& grid, int64_t rows) : grid_(grid) {
    grid_.SetRowCount(grid_.VisibleRowCount());
    ZnExtCtrls::TZnCellGrid* g = &grid_;
    g->VertScroll().SetVisible(true);
    g->VertScroll().SetMax(static_cast<int32_t>(rows));
    g->VertScroll().SetPageSize(g->RowCount());
    g->VertScroll().OnScroll = [this](TObject*, uint8_t, int32_t& position) { Moved(position); };
    Fill(0, grid_.RowCount(), 0);
  }

  int32_t Top() const { return grid_.VertScroll().Position(); }
  void MoveTo(int64_t top) { grid_.VertScroll().SetPosition(static_cast<int32_t>(top)); }
  void StepRow(bool down) { grid_.VertScroll().ScrollStep(down ? scLineForward : scLineBack); }
  void StepPage(bool down) { grid_.VertScroll().ScrollStep(down ? scPageForward : scPageBack); }

 private:
  void Moved(int32_t position) {
    const int32_t delta = Top() - position;
    if (delta == 0) return;
    grid_.ScrollRows(delta);
    const int32_t n = grid_.RowCount();
    const int32_t k = std::min(n, delta < 0 ? -delta : delta);
    if (delta < 0)
      Fill(n - k, n, position);
    else
      Fill(0, k, position);
  }
  void Fill(int32_t from, int32_t to, int32_t top) {
    for (int32_t r = from; r < to; ++r) {
      const int64_t data = static_cast<int64_t>(top) + r;
      grid_.SetRowTag(r, static_cast<int32_t>(data + 1));
      for (int32_t c = 0; c < kColumns; ++c) {
        if (ZnExtCtrls::TGridCell* cell = grid_.GetCell(c, r)) cell->Text().SetText(CellText(data, c));
      }
    }
  }

  ZnExtCtrls::TZnCellGrid& grid_;
};

// The owner of the grid: a window of the data, starting at row top_.
class TGridOwner {
 public:
  TGridOwner(TZnCellGrid& grid, int64_t rows) : grid_(grid), rows_(rows) {}

  int64_t Top() const { return top_; }
  int32_t Visible() const { return grid_.RowCount(); }
  void Fit() {
    grid_.AutoCreateCells = true;
    grid_.SetRowCount(grid_.GetVisibleRowCount());
    FillAll();
  }
  void MoveTo(int64_t top) {
    top_ = std::clamp<int64_t>(top, 0, std::max<int64_t>(0, rows_ - Visible()));
    FillAll();
    grid_.InvalidateRows();
  }
  // One row down (or up): the grid's rows move by one and the new one is filled.
  void StepRow(bool down) {
    const int32_t n = Visible();
    if (down) {
      if (top_ + n >= rows_) return;
      ++top_;
      grid_.RowsInserted(0, -1);
      Fill(n - 1);
      grid_.InvalidateCell(TPoint{0, n - 1});
      for (int32_t c = 0; c < kColumns; ++c) grid_.InvalidateCell(TPoint{c, n - 1});
    } else {
      if (top_ == 0) return;
      --top_;
      grid_.RowsInserted(0, 1);
      grid_.SetRowCount(n);  // the row pushed off the end goes
      grid_.SyncCells();
      Fill(0);
      for (int32_t c = 0; c < kColumns; ++c) grid_.InvalidateCell(TPoint{c, 0});
    }
  }
  void StepPage(bool down) { MoveTo(top_ + (down ? Visible() : -Visible())); }

 private:
  void Fill(int32_t row) {
    const int64_t data = top_ + row;
    for (int32_t c = 0; c < kColumns; ++c) {
      if (ZnGridCtrl::TGridCell* cell = grid_.GetCell(TPoint{c, row}))
        cell->GetText().SetText(CellText(data, c));
    }
  }
  void FillAll() {
    for (int32_t r = 0; r < Visible(); ++r) Fill(r);
  }

  TZnCellGrid& grid_;
  int64_t rows_;
  int64_t top_ = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct TResult {
  double Row[3];
  double Page[3];
  double Full;
};

double FrameTime(const std::function<void()>& step) {
  const auto t0 = std::chrono::steady_clock::now();
  step();
  MainLoop().ProcessMessages();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The row and page frames at the top, the middle and the end of a model of the rows, and
// a full repaint, through an owner's MoveTo, StepRow and StepPage.
template <typename TOwner>
TResult Measure(TOwner& owner, int64_t rows, int32_t frames, const std::function<void()>& invalidateAll) {
  TResult result{};
  const int64_t starts[3] = {0, rows / 2, rows};
  for (int32_t at = 0; at < 3; ++at) {
    owner.MoveTo(starts[at]);
    MainLoop().ProcessMessages();
    // At the end the first step goes up, elsewhere down.
    const bool firstDown = at != 2;
    std::vector<double> rowTimes;
    std::vector<double> pageTimes;
    for (int32_t f = 0; f < frames; ++f) {
      const bool down = (f % 2 == 0) == firstDown;
      rowTimes.push_back(FrameTime([&] { owner.StepRow(down); }));
    }
    for (int32_t f = 0; f < frames; ++f) {
      const bool down = (f % 2 == 0) == firstDown;
      pageTimes.push_back(FrameTime([&] { owner.StepPage(down); }));
    }
    result.Row[at] = Median(rowTimes);
    result.Page[at] = Median(pageTimes);
  }
  std::vector<double> full;
  for (int32_t f = 0; f < 20; ++f) full.push_back(FrameTime(invalidateAll));
  result.Full = Median(full);
  return result;
}

// The grid filling a root panel of the window; the caller frees the root.
template <typename TGrid>
TGrid* PlaceGrid(TWindowHandle top, TZnCustomPanel*& root) {
  root = new TZnCustomPanel();
  root->SetBounds(0, 0, 1920, 1080);
  root->SetParentWindow(top);
  auto* grid = new TGrid();
  grid->SetBounds(0, 0, 1920, 1080);
  grid->SetParent(root);
  grid->SetColumnCount(kColumns);
  return grid;
}

void Finish(TZnCustomPanel* root, bool shown) {
  delete root;
  bench::EndControlBench();
  if (!shown) {
    std::fprintf(stderr, "the grid was not laid out: too few rows fit\n");
    std::exit(1);
  }
}

TResult RunFirst(int64_t rows, int32_t frames) {
  const TWindowHandle top = bench::StartControlBench(
      std::make_unique<THeadlessBackend>(), std::make_unique<TSkinStandart>(), 1920, 1080);
  TZnCustomPanel* root = nullptr;
  auto* grid = PlaceGrid<ZnExtCtrls::TZnCellGrid>(top, root);
  for (int32_t c = 0; c < kColumns; ++c) {
    grid->Column(c).SetWidth(c == 0 ? 60 : 180);
    grid->Column(c).Caption().SetText("Column " + std::to_string(c));
  }
  MainLoop().ProcessMessages();
  TFirstGridOwner owner(*grid, rows);
  MainLoop().ProcessMessages();
  const TResult result = Measure(owner, rows, frames, [&] { grid->ClientPanel().Invalidate(); });
  Finish(root, grid->RowCount() > 40);
  return result;
}

TResult RunSecond(int64_t rows, int32_t frames) {
  const TWindowHandle top = bench::StartControlBench(
      std::make_unique<THeadlessBackend>(), std::make_unique<TSkinStandart>(), 1920, 1080);
  TZnCustomPanel* root = nullptr;
  auto* grid = PlaceGrid<TZnCellGrid>(top, root);
  for (int32_t c = 0; c < kColumns; ++c) {
    ZnGridCtrl::TGridColumn* column = grid->Column(c);
    column->SetBounds(column->Left(), column->Top(), 180, column->Height());
    column->Caption().SetText("Column " + std::to_string(c));
  }
  MainLoop().ProcessMessages();
  TGridOwner owner(*grid, rows);
  owner.Fit();
  MainLoop().ProcessMessages();
  const TResult result = Measure(owner, rows, frames, [&] {
    grid->ClientPanel().Invalidate();
    for (int32_t c = 0; c < grid->GetColumnCount(); ++c) grid->Column(c)->Invalidate();
  });
  Finish(root, grid->RowCount() > 40 && owner.Top() >= 0);
  return result;
}

// Prints both models of one grid; false when a ratio is above 1.2.
bool Report(const char* title, const TResult& small, const TResult& large, int32_t frames) {
  const char* names[3] = {"top", "middle", "end"};
  std::printf("%s, 10 text columns in a 1920 x 1080 window, median of %d frames\n", title, frames);
  bool within = true;
  for (int32_t i = 0; i < 3; ++i) {
    const double rowRatio = large.Row[i] / small.Row[i];
    const double pageRatio = large.Page[i] / small.Page[i];
    within = within && rowRatio <= 1.2 && pageRatio <= 1.2;
    std::printf("%-6s row:  10^3 %8.3f ms  10^6 %8.3f ms  ratio %.3f\n", names[i], small.Row[i], large.Row[i], rowRatio);
    std::printf("%-6s page: 10^3 %8.3f ms  10^6 %8.3f ms  ratio %.3f\n", names[i], small.Page[i], large.Page[i],
                pageRatio);
  }
  std::printf("full repaint: 10^3 %8.3f ms  10^6 %8.3f ms\n", small.Full, large.Full);
  std::printf("every ratio within 1.2: %s\n", within ? "yes" : "no");
  return within;
}

}  // namespace
}  // namespace zn

int main(int argc, char** argv) {
  const int32_t frames = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 100000) : 500;
  zn::InitializeFoundation();
  const zn::TResult firstSmall = zn::RunFirst(1000, frames);
  const zn::TResult firstLarge = zn::RunFirst(1000000, frames);
  const zn::TResult secondSmall = zn::RunSecond(1000, frames);
  const zn::TResult secondLarge = zn::RunSecond(1000000, frames);
  zn::Report("(a) cell grid of the first grid (ScrollRows)", firstSmall, firstLarge, frames);
  zn::Report("(b) cell grid of the second grid (RowsInserted)", secondSmall, secondLarge, frames);
  zn::FinalizeFoundation();
  return 0;
}
