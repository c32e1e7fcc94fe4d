// The selection build of a server list source over the access layer's model (the root's
// list "Things" of T objects keyed by "Num", "Text" a string), driven through the group's
// commands: the window and the rows of a build, the object kept by command 27, the
// allowed operations, the re-query check of command 104, the report rows of command 20
// (their key range, loop trap and transfer sides), and the search of command 13.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ObjectMaker.h"
#include "foundation/Signals.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "script/omDataReader.h"
#include "session/core/SC_Seance.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/datasource/SC_DSLinks.h"
#include "session/datasource/SC_DataSource.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/SC_SrvBuild.h"
#include "session/datasource/SC_SrvSearch.h"
#include "session/datasource/tests/DataSourceTestSupport.h"
#include "session/datasource/tests/ServerDSFixture.h"
#include "session/datasource/tests/SrvListStoreFixture.h"

namespace zn {
namespace {

// A server source that keeps the report rows it posts: each row block, or nil.
class TRecordingSrvDS : public TSrvDataSource {
  ZN_CLASS(TRecordingSrvDS, TSrvDataSource)

 public:
  using TSrvDataSource::TSrvDataSource;
  void PostToClient(int32_t code, TTransportArgs args) override {
    if (code != kDSMsgReportRow) return;
    PCell row = args.empty() ? nullptr : args[0].Cell();
    Rows.push_back(row != nullptr ? ReadReportRow(row) : nullptr);
    if (row != nullptr) CellFree(row);
  }
  std::vector<std::unique_ptr<TDSSelection>> Rows;
};

class SrvBuildTest : public test::SrvListStoreTest {
 protected:
  void SetUp() override {
    SrvListStoreTest::SetUp();
    seance_.ClientNumber = 1;
    group_ = std::make_unique<TDSSrvGroup>();
    group_->Seance = &seance_;
    group_->Engine = &Engine();
    group_->Global = global_.get();
    group_->SetTransport(&transport_);
  }
  void TearDown() override {
    group_.reset();
    if (open_) Engine().EndModify(false);
    SetBuildClock(nullptr);
    SrvListStoreTest::TearDown();
  }

  TRecordingSrvDS& NewListSource(int32_t number, int32_t rowCount) {
    auto* source = static_cast<TRecordingSrvDS*>(
        group_->AddSource(TRecordingSrvDS::StaticClass(), number));
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(thing_->IDT));
    source->SetIsList(true);
    source->SetRowCount(rowCount);
    LinkToRoot(*source);
    return *source;
  }
  // The test's modify transaction, open until the end of the test: the objects it makes
  // are written into its write state, which the sources' reads see.
  void OpenTest() {
    if (open_) return;
    Engine().BeginModify(0, false, 0.0);
    open_ = true;
  }
  // The objects numbered 0..count-1.
  void MakeCommitted(int32_t count) {
    std::vector<int32_t> numbers;
    for (int32_t n = 0; n < count; ++n) numbers.push_back(n);
    OpenTest();
    idos_ = MakeThings(numbers);
  }
  // Command 102 for the source; the whole reply.
  TDSGroupReply RequeryAll(TSrvDataSource& source) {
    group_->AddPending(source);
    TCellPtr cell = group_->BuildSelections(false, false);
    return ReadGroupReply(cell.get());
  }
  // Its selection in the reply (nil when none).
  std::unique_ptr<TDSSelection> Requery(TSrvDataSource& source) {
    TDSGroupReply reply = RequeryAll(source);
    for (TDSGroupReplyEntry& entry : reply.Entries)
      if (entry.SourceNumber == source.Number()) return std::move(entry.Selection);
    return nullptr;
  }
  int32_t NumberOf(const TOMDObjAddr* addr) const {
    if (!TOMAddr::IsValid(addr)) return -1;
    const uint32_t ido = const_cast<TOMDObjAddr*>(addr)->GetDataAddr().GetIdo();
    for (size_t i = 0; i < idos_.size(); ++i)
      if (idos_[i] == ido) return static_cast<int32_t>(i);
    return -2;
  }
  std::vector<int32_t> RowNumbers(const TDSSelection& selection) const {
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < selection.RowCount(); ++i)
      numbers.push_back(NumberOf(const_cast<TDSSelection&>(selection).GetRow(i).Main().ObjAddr()));
    return numbers;
  }
  void GoToNumber(TSrvDataSource& source, int32_t n) {
    source.GoTo(*TOMDObjAddr::CreateByID(idos_.at(static_cast<size_t>(n))));
  }
  // The command's handler, called as the frame calls it; the frame itself would close
  // the test's own transaction as one the command left open.
  std::unique_ptr<TObjMaker> Call(TSrvDataSource& source, int32_t code,
                                  std::initializer_list<TMakerArg> args = {}) {
    auto params = TObjMaker::CreateNew();
    params->WriteFromArgs(0, args);
    auto result = TObjMaker::CreateNew();
    TDSCommandHandler handler = source.HandlerOf(code);
    if (!handler) ADD_FAILURE() << "no handler of " << code;
    else handler(*params, result.get());
    return result;
  }
  PCell AttrCell(const TAttr& attr) {
    TOMAttrAddr addr(thing_->IDT, 0, attr.IDA);
    return SaveToCell(&addr);
  }
  void SetText(int32_t n, const std::string& text) {
    std::unique_ptr<TStructValImpl> object =
        TStructValImpl::CreateByIdo(idos_.at(static_cast<size_t>(n)));
    object->WriteValue(text_->IDA, 0, Text(text).get());
  }

  TSCSeance seance_;
  test::TSentFramesTransport transport_;
  std::unique_ptr<TDSSrvGroup> group_;
  std::vector<uint32_t> idos_;
  bool open_ = false;
};

TEST_F(SrvBuildTest, WindowsAroundTheCurrentObjectAreStampedAndCarryTheCurrentRow) {
  MakeCommitted(100);
  TRecordingSrvDS& source = NewListSource(1, 10);
  std::unique_ptr<TDSSelection> first = Requery(source);
  ASSERT_NE(first, nullptr);
  struct TCase {
    int32_t current, index;
    std::vector<int32_t> rows;
    int32_t wantIndex, position;
    uint8_t edge;
  };
  const TCase cases[] = {
      {50, 5, {45, 46, 47, 48, 49, 50, 51, 52, 53, 54}, 5, 50, 0x0F},
      {99, 5, {90, 91, 92, 93, 94, 95, 96, 97, 98, 99}, 9, 99, 0x05},
  };
  int32_t lastStamp = first->Stamp;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.current);
    GoToNumber(source, c.current);
    source.Selection()->CurrentIndex = c.index;
    std::unique_ptr<TDSSelection> selection = Requery(source);
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(RowNumbers(*selection), c.rows);
    EXPECT_EQ(selection->CurrentIndex, c.wantIndex);
    EXPECT_EQ(selection->ListLength, 100);
    EXPECT_EQ(selection->ListPosition, c.position);
    EXPECT_EQ(selection->EdgeFlags, c.edge);
    EXPECT_EQ(selection->Access, kDSAccessCreate | kDSAccessEdit | kDSAccessDelete);
    EXPECT_GT(selection->Stamp, lastStamp);
    lastStamp = selection->Stamp;
    EXPECT_EQ(NumberOf(source.GetCurrentObject()), c.current);
    // The rows carry the objects' types, read at build time.
    EXPECT_EQ(selection->GetRow(0).Main().ObjAddr()->ObjTypeId, thing_->IDT);
  }
}

TEST_F(SrvBuildTest, EmptyWindowsLeaveNoCurrentObjectAndStillTellTheSlaves) {
  MakeCommitted(3);
  for (int32_t rowCount : {0, 10}) {
    SCOPED_TRACE(rowCount);
    TRecordingSrvDS& master = NewListSource(1, rowCount);
    // A one-object slave of the master hears of each change of its current object.
    auto* slave = static_cast<TRecordingSrvDS*>(group_->AddSource(TRecordingSrvDS::StaticClass(), 2));
    slave->SetClassAddr(std::make_unique<TOMTypeAddr>(thing_->IDT));
    slave->AddLink(&master, nullptr, false);
    if (rowCount == 10) {
      // An owner that is no stored object holds no list: the window is empty.
      master.ListAccess().FindListLink()->SetKeptMasterObject(TOMDObjAddr::CreateByID(0));
    }
    TDSGroupReply reply = RequeryAll(master);
    // The master, then the slave it told of its (empty) current object.
    ASSERT_EQ(reply.Entries.size(), 2u);
    EXPECT_EQ(reply.Entries[0].SourceNumber, 1);
    EXPECT_EQ(reply.Entries[0].Selection->RowCount(), 0);
    EXPECT_EQ(reply.Entries[1].SourceNumber, 2);
    EXPECT_FALSE(TOMAddr::IsValid(master.GetCurrentObject()));
    delete slave;
    delete &master;
  }
}

TEST_F(SrvBuildTest, TheObjectKeptByCommand27StandsInTheCurrentRow) {
  MakeCommitted(20);
  TRecordingSrvDS& source = NewListSource(1, 5);
  GoToNumber(source, 10);
  Requery(source);
  std::unique_ptr<TOMDObjAddr> shown = TOMDObjAddr::CreateByID(idos_[3]);
  std::unique_ptr<TObjMaker> reply =
      Call(source, kDSCmdSetShownObject, {SaveToCell(shown.get())});
  EXPECT_TRUE(reply->ReadBool(kDSReplyResult));
  for (int32_t build = 0; build < 2; ++build) {
    std::unique_ptr<TDSSelection> selection = Requery(source);
    ASSERT_NE(selection, nullptr);
    ASSERT_NE(selection->CurrentRow(), nullptr);
    EXPECT_EQ(NumberOf(selection->CurrentRow()->Main().ObjAddr()), 3);
    EXPECT_EQ(NumberOf(source.GetCurrentObject()), 3);
  }
}

TEST_F(SrvBuildTest, ANewObjectOnAFullWindowStandsRightAfterThePreviousCurrentRow) {
  MakeCommitted(20);
  TRecordingSrvDS& source = NewListSource(1, 5);
  GoToNumber(source, 10);
  source.ListHost().WindowSelection().CurrentIndex = 2;
  std::unique_ptr<TDSSelection> before = Requery(source);
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(RowNumbers(*before), (std::vector<int32_t>{8, 9, 10, 11, 12}));
  Call(source, kDSCmdBeginModify, {kDSModifyCreate});
  ASSERT_EQ(source.ModifyMode(), TDSModifyType::dmtNew);
  std::unique_ptr<TDSSelection> selection = Requery(source);
  ASSERT_NE(selection, nullptr);
  // The store's creation put the new object (-2) at the head of the list, outside the
  // window: the window stays around the object that was current and moves by one row,
  // so that the new object stands in the current row right after it.
  EXPECT_EQ(RowNumbers(*selection), (std::vector<int32_t>{9, 10, -2, 11, 12}));
  EXPECT_EQ(selection->CurrentIndex, 2);
  ASSERT_NE(selection->CurrentRow(), nullptr);
  EXPECT_EQ(NumberOf(selection->CurrentRow()->Main().ObjAddr()), -2);
  // Nothing may be created, edited or deleted meanwhile.
  EXPECT_EQ(selection->Access, 0);
  EXPECT_EQ(selection->ModifyMode, static_cast<uint8_t>(TDSModifyType::dmtNew));
  Call(source, kDSCmdEndModify, {false, false});
}

TEST_F(SrvBuildTest, AllowedOperationsFollowTheListLinkAndTheModification) {
  MakeCommitted(3);
  TRecordingSrvDS& source = NewListSource(1, 10);
  std::unique_ptr<TDSSelection> selection = Requery(source);
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->Access, kDSAccessCreate | kDSAccessEdit | kDSAccessDelete);
  // Without a current object nothing can be edited or deleted.
  source.ComputeAllowedOps(false);
  EXPECT_EQ(source.Selection()->Access, kDSAccessCreate);
  // Nothing can be created in a list without a list link (the model has no relation to
  // make one through), nor in one whose link has no master object.
  auto& unlinked = *static_cast<TRecordingSrvDS*>(
      group_->AddSource(TRecordingSrvDS::StaticClass(), 3));
  unlinked.SetClassAddr(std::make_unique<TOMTypeAddr>(thing_->IDT));
  unlinked.SetIsList(true);
  unlinked.ComputeAllowedOps(true);
  EXPECT_EQ(unlinked.ListAccess().FindListLink(), nullptr);
  EXPECT_EQ(unlinked.Selection()->Access, kDSAccessEdit | kDSAccessDelete);
  LinkToRoot(unlinked)->SetKeptMasterObject(nullptr);
  unlinked.ComputeAllowedOps(true);
  EXPECT_NE(unlinked.ListAccess().FindListLink(), nullptr);
  EXPECT_EQ(unlinked.Selection()->Access, kDSAccessEdit | kDSAccessDelete);
  TRecordingSrvDS& single = *static_cast<TRecordingSrvDS*>(
      group_->AddSource(TRecordingSrvDS::StaticClass(), 2));
  single.SetClassAddr(std::make_unique<TOMTypeAddr>(thing_->IDT));
  single.SetCurrentObject(TOMDObjAddr::CreateByID(idos_[0]));
  Call(single, kDSCmdBeginModify, {kDSModifyEdit});
  single.ComputeAllowedOps(true);
  EXPECT_EQ(single.Selection()->Access, kDSAccessDelete);
  Call(single, kDSCmdEndModify, {false, false});
}

TEST_F(SrvBuildTest, Command104RequeriesOnlyWhatChanged) {
  // Objects made by recorded actions, so that they are stored; the creation puts each
  // into the root's list.
  Modify([&] {
    for (int32_t i = 0; i < 3; ++i) {
      TActionCreateNewObject action;
      action.SetTypeId(thing_->IDT);
      ASSERT_TRUE(Context().ExecuteAction(action));
      idos_.push_back(action.Ido());
    }
  });
  TRecordingSrvDS& source = NewListSource(1, 10);
  ASSERT_NE(Requery(source), nullptr);
  group_->HandleCommand(kDSGroupCollectPending, *TObjMaker::CreateNew(), nullptr);
  EXPECT_FALSE(group_->IsPending(source));
  // Another source changes a value that is not the key of an object in the window.
  auto* other = static_cast<TRecordingSrvDS*>(group_->AddSource(TRecordingSrvDS::StaticClass(), 2));
  other->SetClassAddr(std::make_unique<TOMTypeAddr>(thing_->IDT));
  other->SetCurrentObject(TOMDObjAddr::CreateByID(idos_[1]));
  auto params = TObjMaker::CreateNew();
  params->WriteFromArgs(0, {AttrCell(*text_), PackAtomValue(*TAtomString::CreateValue("changed")).release()});
  auto result = TObjMaker::CreateNew();
  other->HandleCommand(kDSCmdSetAttrValue, *params, result.get());
  group_->HandleCommand(kDSGroupCollectPending, *TObjMaker::CreateNew(), nullptr);
  EXPECT_TRUE(group_->IsPending(source));
}

TEST_F(SrvBuildTest, AFilteredSourceIsRequeriedOnlyWhileItsBuildsAreFast) {
  MakeCommitted(30);
  TRecordingSrvDS& source = NewListSource(1, 10);
  SetUserFilter(source, "%{Num} >= 5");
  source.ForgetFilterFlags();
  Requery(source);
  struct TCase {
    std::array<int64_t, 3> durations;
    bool pending;
  };
  const TCase cases[] = {{{3000, 3000, 0}, true}, {{3000, 3000, 3}, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.durations[2]);
    source.BuildState().Durations = c.durations;
    Requery(source);  // empties the pending list
    source.BuildState().Durations = c.durations;
    source.CheckRequery();
    EXPECT_EQ(group_->IsPending(source), c.pending);
  }
}

TEST_F(SrvBuildTest, BuildDurationsComeFromTheClock) {
  MakeCommitted(3);
  TRecordingSrvDS& source = NewListSource(1, 10);
  int64_t now = 1000;
  SetBuildClock([&] { return now += 7; });
  Requery(source);
  Requery(source);
  EXPECT_EQ(source.BuildState().Durations, (std::array<int64_t, 3>{7, 7, 0}));
}

TEST_F(SrvBuildTest, ReportRowsStreamTheListAndEndWithNil) {
  for (int32_t count : {0, 45}) {
    SCOPED_TRACE(count);
    OpenTest();
    if (count > 0) MakeCommitted(count);
    TRecordingSrvDS& source = NewListSource(1, 10);
    Call(source, kDSCmdReport);
    ASSERT_EQ(source.Rows.size(), static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i < count; ++i) {
      ASSERT_NE(source.Rows[static_cast<size_t>(i)], nullptr);
      EXPECT_EQ(NumberOf(source.Rows[static_cast<size_t>(i)]->GetRow(0).Main().ObjAddr()), i);
    }
    EXPECT_EQ(source.Rows.back(), nullptr);
    EXPECT_FALSE(source.InReportMode());
    EXPECT_EQ(ReportNestingCount(), 0);
    if (count == 45) {
      std::vector<std::string> lines;
      for (const std::string& line : LogLines("SC_ServerDS"))
        if (line.find("deep: ") != std::string::npos) lines.push_back(line);
      // The lines of this report: from its first line on.
      while (lines.size() > 5) lines.erase(lines.begin());
      const std::vector<std::string> want = {"RepSelectionGenerate_deep: 0", "deep: 1 List: 0/45",
                                             "deep: 1 List: 20/45", "deep: 1 List: 40/45",
                                             " !!!!!!!!!!! RepSelectionGenerate_deep: 0"};
      EXPECT_EQ(lines, want);
      EXPECT_EQ(NumberOf(source.GetCurrentObject()), 44);
    }
    delete &source;
  }
}

// A user filter that compares the list key narrows the walk itself: no position outside
// the range is visited (the walk logs every twentieth position it visits), in either
// direction; under "or" nothing is narrowed.
TEST_F(SrvBuildTest, AReportWalksOnlyTheKeyRangeOfItsUserFilter) {
  MakeCommitted(100);
  auto numbers = [](int32_t from, int32_t to) {  // from..to, either way
    std::vector<int32_t> all;
    for (int32_t n = from;; n += from <= to ? 1 : -1) {
      all.push_back(n);
      if (n == to) break;
    }
    return all;
  };
  struct TCase {
    const char* filter;
    bool inverted;
    std::vector<int32_t> rows;
    std::vector<int32_t> logged;  // the positions of the "List:" lines
  };
  const TCase cases[] = {
      {"%{Num} >= 10 and %{Num} < 20", false, numbers(10, 19), {}},
      {"%{Num} >= 10 and %{Num} < 20", true, numbers(19, 10), {}},
      {"%{Num} >= 20 and %{Num} < 45", false, numbers(20, 44), {20, 40}},
      {"%{Num} >= 20 and %{Num} < 45", true, numbers(44, 20), {40, 20}},
      {"%{Num} < 0", false, {}, {}},
      {"%{Num} < 3 or %{Num} > 97", false, {0, 1, 2, 98, 99}, {0, 20, 40, 60, 80}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + (c.inverted ? " inverted" : ""));
    TRecordingSrvDS& source = NewListSource(1, 10);
    source.SetInvertList(c.inverted);
    SetUserFilter(source, c.filter);
    source.ForgetFilterFlags();
    Call(source, kDSCmdReport);
    ASSERT_FALSE(source.Rows.empty());
    EXPECT_EQ(source.Rows.back(), nullptr);
    std::vector<int32_t> rows;
    for (size_t i = 0; i + 1 < source.Rows.size(); ++i)
      rows.push_back(NumberOf(source.Rows[i]->GetRow(0).Main().ObjAddr()));
    EXPECT_EQ(rows, c.rows);
    std::vector<int32_t> logged;
    const std::vector<std::string> lines = LogLines("SC_ServerDS");
    auto from = std::find(lines.rbegin(), lines.rend(), "RepSelectionGenerate_deep: 0");
    for (auto it = from.base(); it != lines.end(); ++it)
      if (it->rfind("deep: 1 List: ", 0) == 0) logged.push_back(std::stoi(it->substr(14)));
    EXPECT_EQ(logged, c.logged);
    delete &source;
  }
}

TEST_F(SrvBuildTest, ARecursiveReportEndsOnACyclicHierarchy) {
  MakeCommitted(2);
  // 0 holds 1 in its "Links", and 1 holds 0.
  for (int32_t n : {0, 1}) {
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(idos_[static_cast<size_t>(n)]);
    AddRefs(*object, test::kLinks, {idos_[static_cast<size_t>(1 - n)]});
  }
  TRecordingSrvDS& source = NewListSource(1, 10);
  source.SetRecursiveRef(std::make_unique<TOMAttrAddr>(thing_->IDT, 0, test::kLinks));
  Call(source, kDSCmdReport);
  // 0, below it 1, below that 0 again (not descended), then 1 at the top: 1 and 0 are
  // met again there and not descended either.
  std::vector<int32_t> rows;
  for (const auto& row : source.Rows)
    rows.push_back(row != nullptr ? NumberOf(row->GetRow(0).Main().ObjAddr()) : -9);
  EXPECT_EQ(rows, (std::vector<int32_t>{0, 1, 0, 1, -9}));
  EXPECT_EQ(ReportNestingCount(), 0);
}

TEST_F(SrvBuildTest, ASingleObjectSourceReportsItsObjectOrOneNil) {
  MakeCommitted(2);
  TRecordingSrvDS& master = NewListSource(1, 10);
  GoToNumber(master, 1);
  Requery(master);
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "linked to the list" : "without a link");
    auto* single =
        static_cast<TRecordingSrvDS*>(group_->AddSource(TRecordingSrvDS::StaticClass(), 2));
    single->SetClassAddr(std::make_unique<TOMTypeAddr>(thing_->IDT));
    // Linked, it derives the master's current object; without any link, no object.
    if (linked) single->AddLink(&master, nullptr, false);
    Call(*single, kDSCmdReport);
    ASSERT_EQ(single->Rows.size(), 1u) << "one row and no end mark, or one end mark";
    if (linked) {
      ASSERT_NE(single->Rows[0], nullptr);
      EXPECT_EQ(RowNumbers(*single->Rows[0]), std::vector<int32_t>{1});
      EXPECT_EQ(single->Rows[0]->GetRow(0).Main().ObjAddr()->ObjTypeId, thing_->IDT);
      EXPECT_EQ(NumberOf(single->GetCurrentObject()), 1);
    } else {
      EXPECT_EQ(single->Rows[0], nullptr);
      EXPECT_FALSE(TOMAddr::IsValid(single->GetCurrentObject()));
    }
    EXPECT_FALSE(single->InReportMode());
    delete single;
  }
}

// Lets every object pass; nests one evaluation of the thread's session context for each.
class TNestingFilter : public TObject {
 public:
  void Check(TObject*, intptr_t) {
    ThreadContextImpl().EnterLoopTrap();
    ThreadContextImpl().LeaveLoopTrap();
    ++Checks;
  }
  int32_t Checks = 0;
};

// The report counts the nesting of its own evaluations afresh: a thread already one short
// of the loop trap reports every row, and has its depth back afterwards.
TEST_F(SrvBuildTest, AReportNestsItsEvaluationsOnAFreshLoopTrapCount) {
  MakeCommitted(3);
  TRecordingSrvDS& source = NewListSource(1, 10);
  TNestingFilter filter;
  source.ListAccess().OnCheckObject().Connect(SignalMethod<&TNestingFilter::Check>(&filter));
  source.ForgetFilterFlags();
  TSessionContextImpl& context = Context();
  for (int32_t i = 0; i < 200; ++i) context.EnterLoopTrap();
  EXPECT_EQ(test::ErrorOf([&] { Call(source, kDSCmdReport); }), "<no error>");
  EXPECT_EQ(filter.Checks, 3);
  EXPECT_EQ(source.Rows.size(), 4u);
  EXPECT_THROW(context.EnterLoopTrap(), ETransactError) << "the thread's depth came back";
  for (int32_t i = 0; i < 200; ++i) context.LeaveLoopTrap();
}

// Through a transfer link (its slave attribute joins two objects, one on each side) the
// list holds each object under the side it stands on, and its row reads the other side.
TEST_F(SrvBuildTest, ThroughATransferLinkEachRowReadsTheOtherSideOfItsObject) {
  TAttr* ref = thing_->FindAttr("Ref");
  ASSERT_NE(ref, nullptr);
  ref->Physic = PhysArrayOuter;
  ref->ElementCount = 2;
  ref->RefDescr.RefKind = rkTransfer;
  OpenTest();
  const uint32_t a = NewThing();
  const uint32_t b = NewThing();
  // The moves 0 and 1 join a (side 1) and b (side 2); the list holds 0 on side 1, 1 on
  // side 2 and 2 with no side.
  std::unique_ptr<TStructValImpl> root = TStructValImpl::CreateByIdo(kRootObjectIdo);
  std::unique_ptr<TCustomVal> node = root->GetAttrVal(things_->IDA, 0);
  auto& list = dynamic_cast<TListVal&>(*node);
  for (int32_t n = 0; n < 3; ++n) {
    idos_.push_back(NewThing([&](TStructValImpl& object) {
      object.WriteValue(num_->IDA, 0, Number(n).get());
      object.WriteValue(ref->IDA, 1, Ref(a).get());
      object.WriteValue(ref->IDA, 2, Ref(b).get());
    }));
    std::unique_ptr<TAtomDataAddr> element = TAtomDataAddr::CreateIdo(idos_.back());
    element->SetLayer(n + 1 == 3 ? 0 : n + 1);
    list.Add(TAtomFloat::CreateValue(n).get(), element.get());
  }
  root->WriteValue(things_->IDA, 0, &list);
  TRecordingSrvDS& source = NewListSource(1, 10);
  TDSLink* link = source.ListAccess().FindListLink();
  ASSERT_NE(link, nullptr);
  link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(thing_->IDT, 0, ref->IDA));
  ASSERT_TRUE(link->IsTransferLink());
  // A column over the joining attribute, read for every row.
  auto* column = new TAttrSelectionContext(&source,
                                           std::make_unique<TOMAttrAddr>(thing_->IDT, 0, ref->IDA));
  column->SetKind(1);
  source.ListAccess().MarkColumnsChanged();
  // The block of the object read at the side, packed as a row's key.
  auto block = [&](uint32_t ido, int32_t side) {
    TCortegeReader reader;
    reader.SetQuery(source.BuildQuery(kOtherRowKinds, link));
    reader.CurrentElement = side;
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(ido);
    PCell cell = reader.ReadAndTake(*object);
    CellObjPack(cell);
    TCellPtr owned(cell);
    return test::PackedBytes(owned.get());
  };
  ASSERT_NE(block(idos_[0], 1), block(idos_[0], 2)) << "the sides differ";
  const int32_t wantSide[] = {2, 1, 0};
  std::unique_ptr<TDSSelection> selection = Requery(source);
  ASSERT_NE(selection, nullptr);
  ASSERT_EQ(RowNumbers(*selection), (std::vector<int32_t>{0, 1, 2}));
  Call(source, kDSCmdReport);
  ASSERT_EQ(source.Rows.size(), 4u);
  for (int32_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> want = block(idos_[static_cast<size_t>(n)], wantSide[n]);
    PCell key = selection->GetRow(n).Main().Key();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(test::PackedBytes(key), want) << "the window's row";
    PCell reported = source.Rows[static_cast<size_t>(n)]->GetRow(0).Main().Key();
    ASSERT_NE(reported, nullptr);
    EXPECT_EQ(test::PackedBytes(reported), want) << "the report's row";
  }
}

TEST_F(SrvBuildTest, Command13SearchesTheListByAttributeValue) {
  const std::vector<std::string> texts = {"xyz", "Abc", "aBd", "АБВ"_cp, "а1в"_cp, "a.b", "axb"};
  std::vector<int32_t> numbers;
  for (size_t i = 0; i < texts.size(); ++i) numbers.push_back(static_cast<int32_t>(i) * 10);
  OpenTest();
  idos_ = MakeThings(numbers);
  for (size_t i = 0; i < texts.size(); ++i) SetText(static_cast<int32_t>(i), texts[i]);
  TRecordingSrvDS& source = NewListSource(1, 10);
  // No list opened yet.
  EXPECT_EQ(test::ErrorOf([&] { Call(source, kDSCmdSearch, {AttrCell(*text_), "ab"}); }),
            "Не доступен список для поиска"_cp);
  Requery(source);
  // The root's list is no inverse of a reference.
  EXPECT_EQ(test::ErrorOf([&] { Call(source, kDSCmdSearch, {AttrCell(*text_), "ab"}); }),
            "Ссылка мастера должна быть обратной"_cp);
  things_->RefDescr.RefInverse = 1;
  struct TCase {
    bool sorted;  // the root's list is itself a sorting by Num
    const char* filter;
    const TAttr* attr;
    std::string text;
    int32_t found;  // -1: the current object (0) stays
  };
  const TCase cases[] = {
      // Walks: a string value that begins with the text in any case, "*" for anything.
      {false, nullptr, text_, "ab", 1},
      {false, nullptr, text_, "аб"_cp, 3},
      {false, nullptr, text_, "а*в"_cp, 3},
      {false, nullptr, text_, "а1*"_cp, 4},
      {false, nullptr, text_, "a.b", 5},
      {false, nullptr, text_, "ABD", 2},
      {false, nullptr, text_, "q", -1},
      // Without a sorting a number must be equal.
      {false, nullptr, num_, "30", 3},
      {false, nullptr, num_, "25", -1},
      // A walk with the filters applies them to each match.
      {false, "%{Num} >= 20", text_, "a", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text + (c.sorted ? " sorted" : "") + (c.filter ? c.filter : ""));
    things_->RefDescr.RefRole = c.sorted ? rrSorting : rrBase;
    if (c.filter != nullptr) {
      SetUserFilter(source, c.filter);
    } else {
      source.SetUserFilterUsed(false);
    }
    source.ForgetFilterFlags();
    GoToNumber(source, 0);
    std::unique_ptr<TObjMaker> reply;
    EXPECT_EQ(test::ErrorOf([&] { reply = Call(source, kDSCmdSearch, {AttrCell(*c.attr), c.text}); }), "<no error>");
    EXPECT_TRUE(reply != nullptr && reply->ReadBool(kDSReplyResult));
    EXPECT_EQ(NumberOf(source.GetCurrentObject()), c.found < 0 ? 0 : c.found);
  }
  things_->RefDescr.RefRole = rrBase;
  TRecordingSrvDS& single = *static_cast<TRecordingSrvDS*>(
      group_->AddSource(TRecordingSrvDS::StaticClass(), 2));
  single.SetClassAddr(std::make_unique<TOMTypeAddr>(thing_->IDT));
  EXPECT_EQ(test::ErrorOf([&] { Call(single, kDSCmdSearch, {AttrCell(*text_), "ab"}); }),
            "Источник данных не списковый. Поиск не возможен."_cp);
}

// The searches over a list that is itself sorted by Num, and the exact form the
// reference choice uses, called with a request as the source fills it.
TEST_F(SrvBuildTest, KeyedAndExactSearches) {
  const std::vector<std::string> texts = {"xyz", "Abc", "aBd", "abd"};
  std::vector<int32_t> numbers;
  for (size_t i = 0; i < texts.size(); ++i) numbers.push_back(static_cast<int32_t>(i) * 10);
  OpenTest();
  idos_ = MakeThings(numbers);
  for (size_t i = 0; i < texts.size(); ++i) SetText(static_cast<int32_t>(i), texts[i]);
  std::unique_ptr<TOMDObjAddr> root = TOMDObjAddr::CreateByID(kRootObjectIdo);
  TOMAttrAddr listAttr(super_->IDT, 0, things_->IDA);
  TOMAttrAddr numAttr(thing_->IDT, 0, num_->IDA);
  TOMAttrAddr textAttr(thing_->IDT, 0, text_->IDA);
  struct TCase {
    bool sorted;
    const TOMAttrAddr* attr;
    std::string text;
    bool exact;
    int32_t passFrom;  // the filter check passes numbers from this one; -1: no check
    int32_t found;     // -1: nil
    bool exactFound;
  };
  const TCase cases[] = {
      // The first element not below the number; none above every value.
      {true, &numAttr, "15", false, -1, 2, false},
      {true, &numAttr, "1000", false, -1, -1, false},
      // Failing elements are skipped; none passing after the located one: it all the same.
      {true, &numAttr, "15", false, 30, 3, false},
      {true, &numAttr, "15", false, 99, 2, false},
      // Exact: an equal key is found; otherwise the nearest, not exact.
      {true, &numAttr, "20", true, -1, 2, true},
      {true, &numAttr, "15", true, -1, 2, false},
      // A linear exact search passes over prefix-only matches.
      {false, &textAttr, "ab", true, -1, -1, false},
      {false, &textAttr, "ABD", true, -1, 2, true},
      {false, &textAttr, "abd", true, 30, 3, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text + (c.sorted ? " sorted" : "") + (c.exact ? " exact" : ""));
    things_->RefDescr.RefRole = c.sorted ? rrSorting : rrBase;
    TSearchRequest request;
    request.Global = global_.get();
    request.MasterObject = root.get();
    request.ListAttr = &listAttr;
    request.SearchAttr = c.attr;
    request.ExactMode = c.exact;
    if (c.passFrom >= 0) {
      request.FilterCheck = [&, from = c.passFrom](const TOMDObjAddr& object) {
        return NumberOf(&object) * 10 >= from;
      };
    }
    if (c.attr == &numAttr)
      request.SearchValue = TAtomFloat::CreateValue(std::stold(c.text));
    else
      request.SearchValue = TAtomString::CreateValue(c.text);
    std::unique_ptr<TOMDObjAddr> found = SearchList(request);
    EXPECT_EQ(NumberOf(found.get()), c.found);
    EXPECT_EQ(request.ExactFound, c.exactFound);
  }
  things_->RefDescr.RefRole = rrBase;
}

}  // namespace
}  // namespace zn
