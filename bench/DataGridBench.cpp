// The grid of a designed list form over a long list (zn_grid_bench): a TDGrid 800 x 600
// on a form of the headless backend, three text columns of attribute parts ("Имя", "N"
// and the reference to the root), over a client list source in local mode: the client
// session's in-process server session over the loop-back transport, one thread, as the
// client application runs a local store. The store is the standard store in a folder
// (default `zn-grid-bench` in the working folder), built once with the model and the
// objects of zn_list_bench and kept between runs: a later run opens it as it is.
//
// Over 10^5 objects, after one warm-up, the median of R runs (default 10), in
// milliseconds, of:
//
//   first window   a new grid on the form to its first painted frame (columns, page size,
//                  102, fill and paint);
//   page down      Page Down on the grid: 7 (kind 1, 1) from the deferred call, 102, the
//                  repaint;
//   sort           a header click on N of the unsorted grid: N the default sorting, 102,
//                  the repaint; and its inversion, the second click;
//   search         Ctrl+F on N, a value typed and Enter: 13 (a keyed lookup in the sorted
//                  variant), 102, the repaint; and, as information, a mask search
//                  "t<middle>*" on "Имя" (a linear walk);
//
// and the same source calls on a bare client source with the same three columns (no
// grid, no paint), with the grid's share (the grid's time less the bare one's, over the
// grid's) printed. The goal is each grid figure under 50 ms.
//
// Then, over stores of 10^3 and of 10^6 objects (folders `<folder>-1000` and
// `<folder>-1000000`, also kept), the median of one full repaint of the grid's client
// area, the same window; the goal is a ratio within 1.2, since a repaint paints the rows
// of the window and never the list.
//
//   zn_grid_bench [runs] [folder]
//
// It runs as GoogleTest tests of its own main over the session layer's test set-up; it
// is not registered with ctest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/ListBenchModel.h"
#include "controls/images/ZnStandartSkin.h"
#include "dataparts/DP_AttrPart.h"
#include "dataparts/grid/DP_Grid.h"
#include "dataparts/grid/DP_GridColumns.h"
#include "dataparts/tests/GridStoreSupport.h"
#include "foundation/LongJobMan.h"
#include "objectmodel/engine/tests/EngineTestSupport.h"
#include "session/client/ClientSession.h"
#include "session/client/tests/ClientSessionFixture.h"
#include "session/core/SC_Seance.h"
#include "session/core/SC_Server.h"
#include "session/core/tests/ServerTestHost.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/transport/CoreTransport.h"
#include "shell/DataField.h"

namespace zn {
namespace {

using bench::Clock;
using bench::MsSince;

int32_t gRuns = 10;
std::string gFolder = "zn-grid-bench";
// The objects of the store of the next test.
int32_t gObjects = 100000;
// The repaint medians by store size.
std::map<int32_t, double> gRepaints;

// The client application of local mode: its transport carries the server session too.
class TLocalBenchApp : public TCustomApplication {
 public:
  explicit TLocalBenchApp(test::TTestClient& client) : TCustomApplication(nullptr, &client.Loop) {
    SetTransport(std::move(client.Owned));
  }
  bool IsClientSide() const override { return true; }
  bool IsLocal() const override { return true; }
};

// A client source with the grid's three columns, for the bare figures; the columns go
// before the source.
struct TBareSource {
  TClDataSource* Source = nullptr;
  std::vector<std::unique_ptr<TAttrSelectionContext>> Columns;
  TBareSource() = default;
  TBareSource(const TBareSource&) = delete;
  TBareSource& operator=(const TBareSource&) = delete;
  ~TBareSource() {
    Columns.clear();
    delete Source;
  }
};

class GridBench : public bench::ListBenchModel {
 protected:
  std::string Folder() const {
    return gObjects == 100000 ? gFolder : gFolder + "-" + std::to_string(gObjects);
  }
  std::string MarkFile() const { return Folder() + "/filled"; }
  bool StoreIsNew() const override { return !std::filesystem::exists(MarkFile()); }
  // The standard store in the folder, sized for the objects.
  std::unique_ptr<TObjServParams> ServiceParams() override {
    std::unique_ptr<TObjServParams> params = test::MemoryParams();
    params->InMemory = false;
    params->WorkFolder = Folder() + "/W";
    params->RollbackFolder = Folder() + "/R";
    SizeFor(*params, gObjects);
    // The cache of a store on disk need not hold every object; the store refuses one of
    // 2 GB.
    params->CacheSize = std::min(params->CacheSize, int32_t{1} << 30);
    return params;
  }

  void SetUp() override {
    std::error_code error;
    std::filesystem::create_directories(Folder(), error);
    if (error) bench::FailProgram("grid bench", "cannot create " + Folder());
    // Store operations announce long jobs; the benchmark runs without the job manager.
    SetLongJobManagerFolderForTests(Folder());
    const bool fresh = StoreIsNew();
    if (fresh) {
      std::filesystem::remove_all(Folder() + "/W", error);
      std::filesystem::remove_all(Folder() + "/R", error);
    }
    windows_.Start();
    bench::ListBenchModel::SetUp();
    if (HasFatalFailure()) return;
    if (fresh) {
      const Clock::time_point start = Clock::now();
      Fill(gObjects);
      if (HasFatalFailure()) return;
      std::ofstream(MarkFile()) << gObjects << "\n";
      std::printf("%d objects stored in %s in %.0f ms\n", gObjects, Folder().c_str(), MsSince(start));
    } else {
      std::printf("the store of %d objects in %s opened as it was\n", gObjects, Folder().c_str());
    }
    RegisterDataParts();
    RegisterAttrPart();
    RegisterDataFields();
    RegisterGrid();
    SkinManager().SetSkin(std::make_unique<TSkinStandart>());
    StartLocalSession();
  }

  void TearDown() override {
    CloseGrid();
    bare_.reset();
    if (app_) {
      app_->SetSession(nullptr);
      wire_.Deliver();
    }
    server_.reset();
    app_.reset();
    if (reader_) {
      reader_->PopContext();
      reader_->Leave();
      reader_.reset();
    }
    UnregisterGrid();
    UnregisterDataFields();
    UnregisterAttrPart();
    UnregisterDataParts();
    bench::ListBenchModel::TearDown();
    windows_.Stop();
    SetLongJobManagerFolderForTests("");
  }

  // The server session in the client's process and the client session on one transport.
  // The client reads the store beside the server in a kept read context of its own; each
  // server command runs outside it, and the reader then reads the store afresh.
  void StartLocalSession() {
    reader_ = std::make_unique<TSCSeance>(&Engine());
    reader_->Enter(false);
    reader_->PushContext();
    app_ = std::make_unique<TLocalBenchApp>(wire_);
    server_ = std::make_unique<TServerSession>(nullptr, &Engine());
    server_->SetApplication(app_.get());
    server_->LoginInfo.UserName = "admin";
    server_->LoginInfo.Password = "p";
    server_->Open();
    server_->GetDSGroup()->Global = global_.get();
    session_ = new TClientSession(*app_);
    app_->SetSession(session_);
    group().Global = global_.get();
    group().SetTransport(wire_.Transport);
    StepAside("SrvDSGroup");
    session_->UpdateRunMode();
  }
  TDSClGroup& group() const { return session_->GetDSGroup(); }

  // Wraps the channel's handler: the client's reader steps aside while it runs.
  void StepAside(const std::string& channel) {
    THandlerRec* rec = wire_.Transport->FindHandler(channel);
    if (rec == nullptr) bench::FailProgram("grid bench", "no channel " + channel);
    TTransportHandler inner = rec->Handler;
    rec->Handler = [this, inner](int32_t code, TObjMaker& params, TObjMaker* result) {
      if (depth_++ == 0) reader_->PopContext();
      try {
        inner(code, params, result);
      } catch (...) {
        Return();
        throw;
      }
      Return();
    };
  }
  void Return() {
    if (--depth_ > 0) return;
    reader_->Leave();
    reader_->Enter(false);
    reader_->PushContext();
  }

  TClDataSource* NewSource() {
    TClDataSource* source = group().AddSource();
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(type_->IDT));
    source->SetIsList(true);
    StepAside("TSrvDataSource" + std::to_string(source->Number()));
    return source;
  }
  std::unique_ptr<TOMAttrAddr> Addr(const TAttr& attr) const {
    return std::make_unique<TOMAttrAddr>(type_->IDT, 0, attr.IDA);
  }

  // --- The grid ----------------------------------------------------------------------

  // A new form 800 x 600 holding a grid over a new source, in run mode and painted.
  void OpenGrid() {
    CloseGrid();
    form_ = test::MakeDataForm(windows_.Desktop(), 800, 600);
    form_->SetDSDirectory(std::make_unique<TDSDirectory>());
    source_ = NewSource();
    source_->SortingProps().SetSortable(*Addr(*n_), true);
    grid_ = test::AddGrid(*form_, session_, source_);
    columns_.clear();
    for (TAttr* attr : {name_, n_, holder_}) columns_.push_back(test::AddAttrColumn(*grid_, Addr(*attr)));
    grid_->Grid()->SetBounds(0, 0, 800, 600);
    grid_->Grid()->SetVisible(true);
    grid_->UpdateRunState();
    grid_->SyncPageSize();
    source_->Requery(false);
    Settle();
  }
  void CloseGrid() {
    form_.reset();
    grid_ = nullptr;
    columns_.clear();
    delete source_;  // its group tells the server to free the twin
    source_ = nullptr;
  }
  // What the loops hold: the posted frames, the deferred calls and the paint.
  void Settle() {
    for (int32_t i = 0; i < 3; ++i) {
      wire_.Deliver();
      windows_.Pump();
    }
  }
  void GridKey(uint16_t key, uint8_t shift = 0) {
    if (!grid_->Grid()->Focused()) ::zn::SetFocus(grid_->Grid()->Handle());
    windows_.Key(key, shift);
    Settle();
  }
  void Type(std::string_view text) {
    windows_.Backend().QueueText(text);
    Settle();
  }
  // The column's cell in the focused row, with the column's actions brought in line as
  // a change of the cell brings them.
  void FocusColumn(int32_t column) {
    grid_->FocusCell(TPoint{column, std::max(0, grid_->Grid()->FocusedCell().Y)});
    grid_->ChooseDefaultAction();
  }
  // Ctrl+F on the column, the text and Enter.
  void SearchIn(int32_t column, const std::string& text) {
    FocusColumn(column);
    GridKey('F', kCtrlBit);
    TDGridEdit& edit = *columns_[static_cast<size_t>(column)];
    if (edit.SearchEditor() == nullptr) bench::FailProgram("grid bench", "Ctrl+F opened no search editor");
    Type(text);
    if (edit.SearchEditor() == nullptr || edit.SearchEditor()->Text().Text() != text)
      bench::FailProgram("grid bench", "the search editor does not hold the text typed");
    windows_.Key(VK_RETURN);
    Settle();
  }
  // The column's text in the focused row of the grid.
  std::string FocusedText(int32_t column) {
    ZnGridCtrl::TGridCell* cell = grid_->Grid()->GetCell(TPoint{column, grid_->Grid()->FocusedCell().Y});
    return cell != nullptr ? cell->GetText().Text() : std::string();
  }
  // One full repaint of the grid's client area.
  void Repaint() {
    grid_->Grid()->ClientPanel().Invalidate();
    windows_.Pump();
  }

  // --- The bare source ----------------------------------------------------------------

  void OpenBare(int32_t rows) {
    bare_.reset();
    bare_ = std::make_unique<TBareSource>();
    bare_->Source = NewSource();
    bare_->Source->SortingProps().SetSortable(*Addr(*n_), true);
    bare_->Source->SetRowCount(rows);
    for (TAttr* attr : {name_, n_, holder_}) {
      bare_->Columns.push_back(
          std::make_unique<TAttrSelectionContext>(bare_->Source, Addr(*attr)));
      bare_->Columns.back()->SetKind(1);
    }
    bare_->Source->Requery(false);
  }

  test::TGridWindows windows_;
  test::TTestClient wire_{true};
  std::unique_ptr<TSCSeance> reader_;
  int32_t depth_ = 0;  // server commands running, nested ones counted
  std::unique_ptr<TLocalBenchApp> app_;
  std::unique_ptr<TServerSession> server_;
  TClientSession* session_ = nullptr;  // the application's
  std::unique_ptr<testing::TSessionPanelEntity> form_;
  TDGrid* grid_ = nullptr;                // the form's
  TClDataSource* source_ = nullptr;       // the group's
  std::vector<TDGridEdit*> columns_;      // the grid's
  std::unique_ptr<TBareSource> bare_;
};

// One figure: the grid's and the bare source's times of each run (the warm-up not kept).
struct TFigure {
  const char* Name;
  std::vector<double> Grid;
  std::vector<double> Bare;
  bool Information = false;
};

void Print(const TFigure& figure) {
  const double grid = bench::Median(figure.Grid);
  const double bare = bench::Median(figure.Bare);
  const double share = grid > 0 ? (grid - bare) / grid * 100 : 0;
  std::printf("%-26s grid %9.3f ms, bare source %9.3f ms, grid's share %5.1f %%%s\n", figure.Name, grid, bare,
              share, figure.Information ? "  (information)" : grid < 50 ? "" : "  above the goal of 50 ms");
}

void Timed(std::vector<double>& times, int32_t run, const std::function<void()>& body) {
  const Clock::time_point begin = Clock::now();
  body();
  const double ms = MsSince(begin);
  if (run > 0) times.push_back(ms);
}

TEST_F(GridBench, Figures) {
  const int32_t middle = gObjects / 2;
  const std::string sought = std::to_string(gObjects * 3 / 4);
  const std::string mask = "t" + std::to_string(middle) + "*";
  std::printf("load average at the start: %s\n", bench::LoadAverage().c_str());
  TFigure figures[] = {{"first window", {}, {}},
                       {"page down", {}, {}},
                       {"sort (header click on N)", {}, {}},
                       {"its inversion", {}, {}},
                       {"search on N (keyed)", {}, {}},
                       {"mask search on the name", {}, {}, true}};
  int32_t rows = 0;
  for (int32_t run = 0; run <= gRuns; ++run) {
    CloseGrid();
    Timed(figures[0].Grid, run, [&] { OpenGrid(); });
    rows = source_->GetRowCount();
    ASSERT_GT(rows, 0);
    ASSERT_EQ(grid_->Grid()->RowCount(), rows) << "the window fills the page";
    Timed(figures[0].Bare, run, [&] { OpenBare(rows); });
    ASSERT_EQ(bare_->Source->Selection().RowCount(), rows);

    // Page Down from the start of the list.
    const std::string top = FocusedText(0);
    Timed(figures[1].Grid, run, [&] { GridKey(VK_NEXT); });
    EXPECT_NE(FocusedText(0), top) << "the page moved";
    Timed(figures[1].Bare, run, [&] { bare_->Source->Move(1, 1); });

    // The header clicks on N of the unsorted grid: sorted, then inverted.
    Timed(figures[2].Grid, run, [&] {
      columns_[1]->HeaderClicked();
      Settle();
    });
    EXPECT_TRUE(columns_[1]->DataPart()->IsSorted());
    Timed(figures[3].Grid, run, [&] {
      columns_[1]->HeaderClicked();
      Settle();
    });
    EXPECT_TRUE(source_->GetInvertList());
    Timed(figures[2].Bare, run, [&] {
      bare_->Source->SortingProps().SetDefaultSortAttr(Addr(*n_));
      bare_->Source->Requery(false);
    });
    Timed(figures[3].Bare, run, [&] {
      bare_->Source->SetInvertList(true);
      bare_->Source->Requery(false);
    });
    // Both stay sorted by N, in the straight order, for the searches.
    for (TClDataSource* source : {source_, bare_->Source}) {
      source->SetInvertList(false);
      source->Requery(false);
    }
    Settle();

    // The keyed search on the sorted N, then the mask on the name.
    Timed(figures[4].Grid, run, [&] { SearchIn(1, sought); });
    EXPECT_EQ(std::atoll(FocusedText(1).c_str()), std::atoll(sought.c_str())) << "the search stands on the object sought";
    Timed(figures[4].Bare, run, [&] { bare_->Source->Search(*Addr(*n_), sought); });
    Timed(figures[5].Grid, run, [&] { SearchIn(0, mask); });
    EXPECT_EQ(FocusedText(0), "t" + std::to_string(middle));
    Timed(figures[5].Bare, run, [&] { bare_->Source->Search(*Addr(*name_), mask); });
  }
  std::printf("%d objects, a grid 800 x 600 of %d rows and 3 columns in local mode over the standard "
              "store in a folder; median of %d runs after one warm-up\n",
              gObjects, rows, gRuns);
  for (const TFigure& figure : figures) Print(figure);
  std::printf("load average at the end: %s\n", bench::LoadAverage().c_str());
  std::fflush(stdout);
}

// The full repaint of the same window over the store of the parameter's size.
class GridRepaintBench : public GridBench, public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    gObjects = GetParam();
    GridBench::SetUp();
  }
};

TEST_P(GridRepaintBench, FullRepaint) {
  OpenGrid();
  ASSERT_GT(grid_->Grid()->RowCount(), 0);
  GridKey(VK_NEXT);
  std::vector<double> times;
  for (int32_t run = 0; run <= gRuns * 10; ++run) Timed(times, run, [&] { Repaint(); });
  const double median = bench::Median(times);
  gRepaints[GetParam()] = median;
  std::printf("full repaint of the grid's client area over %d objects: %.3f ms (median of %d)\n", GetParam(),
              median, gRuns * 10);
  if (gRepaints.count(1000) != 0 && gRepaints.count(1000000) != 0) {
    const double ratio = gRepaints[1000000] / gRepaints[1000];
    std::printf("repaint 10^6 / 10^3: %.2f%s\n", ratio, ratio <= 1.2 ? "" : "  above the goal of 1.2");
  }
  std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(Stores, GridRepaintBench, ::testing::Values(1000, 1000000));

}  // namespace
}  // namespace zn

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) zn::gRuns = std::atoi(argv[1]);
  if (argc > 2) zn::gFolder = argv[2];
  if (zn::gRuns < 1 || zn::gRuns > 1000 || argc > 3 || zn::gFolder.empty()) {
    std::fprintf(stderr, "usage: zn_grid_bench [runs 1..1000] [folder]\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
