// The data-service statistics: the group "Сервис данных" over a personal service (its
// exact text with a read state open), over the enterprise service (its ring, cache and
// cell table), without a service, and the one group that data start-up adds to the root
// of the traced values; and the personal service made from start-up's parameters.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Routes.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/tests/EngineTestSupport.h"
#include "objectmodel/engine/transactions/omDataStatistics.h"
#include "store/local/PersonalObjectService.h"
#include "store/service/EnterpriseObjectService.h"
#include "store/standard/WriteManager.h"

namespace zn {
namespace {

// A block of a data object: the 32-byte record with the identifier and a text.
TCellPtr TextBlock(uint32_t id, std::size_t length) {
  // The identifier occupies the first four bytes of the record, where IdOf reads it back, and the
  // text hangs off the same cell at the empty route. The length lets a test choose how large the
  // stored object becomes.
  TCellPtr block(CellObjCreate(32));
  PutU32(CellObjGetProps(block.get()), id);
  CellObjSetCell(block.get(), EmptyRoute, StrToCell(std::string(length, 'x')));
  return block;
}

uint32_t IdOf(PCell block) {
  return GetU32(CellObjGetProps(block));
}

// The text of integer lines, each name directly followed by its value, and of groups,
// each name directly followed by the group's text.
std::string Line(std::string_view name, int64_t value) {
  // Nothing separates name and number: Line("DBState", 1) gives "DBState1" and a CRLF.
  return std::string(name) + IntToStr(value) + "\r\n";
}
// Each line brings its own CRLF and the group adds one more, so Group("A", {Line("n", 1)}) is
// "An1", CRLF, CRLF. A group nested as a line therefore ends in two line ends, and a group without
// lines is its name and one CRLF.
std::string Group(std::string_view name, const std::vector<std::string>& lines) {
  std::string text(name);
  for (const std::string& line : lines) text += line;
  return text + "\r\n";
}

// Every item below the group as "path=value" (UTF-8), a group as "path/".
void Flatten(const TTracedValue& value, const std::string& path, std::vector<std::string>& out) {
  // Names arrive in code page 1251 and are converted, so that paths compare with the UTF-8
  // literals of the tests.
  std::string name;
  value.GetName(name);
  const std::string here = path + Cp1251ToUtf8(name);
  if (const auto* group = dynamic_cast<const TTracedValueGroup*>(&value)) {
    out.push_back(here + "/");
    // Items are numbered from 1 to Count() inclusive. The group's own entry is pushed before its
    // children, so the list keeps the order in which the group shows them.
    for (int32_t i = 1; i <= group->Count(); ++i) Flatten(group->Items(i), here + "/", out);
    return;
  }
  std::string text;
  value.GetText(text);
  out.push_back(here + "=" + text);
}
// Starting from an empty path makes the group itself the first entry, as in "Personal Service/",
// and a group without items yields exactly that one entry.
std::vector<std::string> Flat(const TTracedValue& value) {
  std::vector<std::string> out;
  Flatten(value, "", out);
  return out;
}

// The fixture owns the services, so a test that leaves early on a failed ASSERT still has its
// service stopped and its folder removed by TearDown.
class DataStatisticsTest : public test::SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    dir_ = CreatePrivateTempFile("", "ds", "");
    // The temporary file serves to obtain a unique name. It has to go before CreateDir, which
    // needs the same path for a folder.
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    InitSysLog(0, dir_ + "/test.log", "");
  }
  void TearDown() override {
    // The registered group sits in a global root and its callback refers to the service, so it is
    // taken out before the service is destroyed. Tests that registered nothing pass through here
    // too.
    RemoveServiceStatistics();
    // A service may be unopened, if its test failed before Start, or already stopped by the test
    // itself; the check keeps Stop to a service that is still open. HasControl plays the same part
    // for the enterprise service below.
    if (personal_ && personal_->Simple().IsOpen()) personal_->Stop(0);
    personal_.reset();
    if (enterprise_ && enterprise_->HasControl()) enterprise_->Stop(0);
    enterprise_.reset();
    SysLogTest::TearDown();
    // With an error code, remove_all reports a failed clean-up here instead of throwing out of
    // TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
  }

  TPersonalObjectService& StartPersonal() {
    auto params = std::make_unique<TObjServParams>();
    std::unique_ptr<TCustomObjService> made = CreatePersonalObjectService(std::move(params), dir_);
    // Ownership passes from the base pointer to the fixture, and the test gets a reference that is
    // good until TearDown. The static cast relies on the factory making a TPersonalObjectService,
    // which the last test checks with a dynamic cast.
    personal_.reset(static_cast<TPersonalObjectService*>(made.release()));
    personal_->Start();
    return *personal_;
  }

  std::string dir_;
  std::unique_ptr<TPersonalObjectService> personal_;
  std::unique_ptr<TEnterpriseObjectService> enterprise_;
};

TEST_F(DataStatisticsTest, ThePersonalServiceWithOneReadStateOpen) {
  TPersonalObjectService& service = StartPersonal();
  // Two objects in one commit, journaled as transaction 1.
  TCellPtr first = TextBlock(1, 3000);
  TCellPtr second = TextBlock(2, 2500);
  {
    std::unique_ptr<TWriteState2> state = service.CreateWriteState();
    // Two identifiers are reserved for the objects 1 and 2 put below, which is why NextObjIDO is
    // expected to be 3 afterwards.
    state->ReserveObjIds(2);
    state->ObjPut(1, first.get());
    state->ObjPut(2, second.get());
    state->Commit();
  }
  TCellPtr record(CellObjCreate(20));
  service.CommitTransaction(1, record.get(), false);
  const int32_t journalBytes = CellObjSize(record.get());

  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  // Only object 1 is read, so the cache is expected to show one use and one object although two
  // were stored. The access stays held until the text is compared, and so counts as live both in
  // the refresh and in the expected figure.
  TObjAccess2Ptr access = reader->GetObj(1);
  TServiceTracedValues group([&]() -> TCustomObjService* { return &service; });
  group.Refresh();

  // The bytes are summed before the division by 1024, since rounding each object down would lose
  // more. Counting the texts alone, 5500 / 1024 is 5, while 3000 / 1024 + 2500 / 1024 is 4.
  const int32_t objectBytes = CellObjSize(first.get()) + CellObjSize(second.get());
  // The access counters are process-wide, so they are read here and not written as constants. The
  // DAT line comes to 20 + 3 * 4100 = 12320 bytes, shown as 12. No list identifier is taken, which
  // leaves NextListIDO at 0x7FFFFFFF.
  const std::string expected =
      Line("Всего открытых состояний"_cp, 1) + Line("Состояний чтения"_cp, 1) +
      Line("Состояний записи"_cp, 0) + Line("Состояний временных"_cp, 0) +
      Line("Ячеек доступа актуальных"_cp, gObjAccessLiveCount.load()) +
      Line("Обращений к ячейкам"_cp, gObjAccessCreatedCount.load()) +
      Group("Personal Service",
            {Group("Cache", {Line("Количество использований"_cp, 1),
                             Line("Закешировано объектов"_cp, 1),
                             Line("Память под объекты (Кб)"_cp, CellObjSize(first.get()) / 1024),
                             // The radix table's root and the three lists down to object 1.
                             Line("Память под DAT (Кб)"_cp, (20 + 3 * 4100) / 1024)}),
             Group("Хранилище данных"_cp,
                   {Line("Записано объектов"_cp, 2), Line("Записано (Кб)"_cp, objectBytes / 1024),
                    Line("NextObjIDO", 3), Line("NextListIDO", 0x7FFFFFFF), Line("DBState", 1)}),
             Group("Транзакции"_cp, {Line("Записано штук"_cp, 1),
                                     Line("Записано (Кб)"_cp, journalBytes / 1024),
                                     Line("ID последней записи"_cp, 1)}),
             Group("TReadState0", {Line("NextObjIDO", 3), Line("State.NextListIDO", 0x7FFFFFFF),
                                   Line("State.DBVersion", 1), Line("UseCount", 0)})});
  std::string text;
  group.GetText(text);
  EXPECT_EQ(Cp1251ToUtf8(text), Cp1251ToUtf8(expected));
  access->Release();
}

TEST_F(DataStatisticsTest, PersonalStatesAreListedInOrderWithTheirViews) {
  TPersonalObjectService& service = StartPersonal();
  // A reader of the store keeps the commit queued; a reader opened afterwards reads
  // through the queued state.
  std::unique_ptr<TReadState2> before = service.CreateReadState();
  {
    std::unique_ptr<TWriteState2> state = service.CreateWriteState();
    TCellPtr block = TextBlock(1, 10);
    state->ReserveObjIds(1);
    state->ObjPut(1, block.get());
    state->Commit();
  }
  std::unique_ptr<TReadState2> after = service.CreateReadState();
  std::unique_ptr<TTempState2> temp = service.CreateTempState();
  TServiceTracedValues group([&]() -> TCustomObjService* { return &service; });
  group.Refresh();

  // The total is the sum of the kinds, 2 + 0 + 1. The queued copy of the commit appears among the
  // detail groups below but counts neither as a write state nor in the total.
  EXPECT_EQ(group.AllStates->Value, 3);
  EXPECT_EQ(group.ReadStates->Value, 2);
  EXPECT_EQ(group.WriteStates->Value, 0);
  EXPECT_EQ(group.TempStates->Value, 1);
  std::vector<std::string> states;
  for (const std::string& line : Flat(*group.DetailGroup())) {
    // This is a starts-with test that keeps the state groups, whose names begin with a Latin T.
    // The transactions group begins with the Cyrillic letter that looks the same but has other
    // bytes, so it is left out together with the cache and the store.
    if (line.rfind("Personal Service/T", 0) == 0) states.push_back(line);
  }
  // The number after each name is the position in one sequence shared by all kinds of state. The
  // first reader still sees version 0 and next identifier 1; the commit moves these to 1 and 2,
  // and the temporary state stands one version further, at 2.
  const std::vector<std::string> expected = {
      "Personal Service/TReadState0/",
      "Personal Service/TReadState0/NextObjIDO=1",
      "Personal Service/TReadState0/State.NextListIDO=2147483647",
      "Personal Service/TReadState0/State.DBVersion=0",
      "Personal Service/TReadState0/UseCount=0",
      // The queued copy of the commit, read through by the two states opened later.
      "Personal Service/TCustomWriteState1/",
      "Personal Service/TCustomWriteState1/NextObjIDO=2",
      "Personal Service/TCustomWriteState1/State.NextListIDO=2147483647",
      "Personal Service/TCustomWriteState1/State.DBVersion=1",
      "Personal Service/TCustomWriteState1/UseCount=2",
      "Personal Service/TReadState2/",
      "Personal Service/TReadState2/NextObjIDO=2",
      "Personal Service/TReadState2/State.NextListIDO=2147483647",
      "Personal Service/TReadState2/State.DBVersion=1",
      "Personal Service/TReadState2/UseCount=0",
      "Personal Service/TTempState3/",
      "Personal Service/TTempState3/NextObjIDO=2",
      "Personal Service/TTempState3/State.NextListIDO=2147483647",
      "Personal Service/TTempState3/State.DBVersion=2",
      "Personal Service/TTempState3/UseCount=0",
  };
  EXPECT_EQ(states, expected);

  // A stopped service shows an empty detail group and no open states once they are gone.
  temp.reset();
  after.reset();
  before.reset();
  service.Stop(0);
  group.Refresh();
  EXPECT_EQ(group.AllStates->Value, 0);
  // The callback still returns the stopped service, so the group keeps its name and loses its
  // content. It disappears altogether only when the callback returns null, as a later test shows.
  EXPECT_EQ(Flat(*group.DetailGroup()), std::vector<std::string>{"Personal Service/"});
}

TEST_F(DataStatisticsTest, TheEnterpriseServiceShowsItsRingCacheAndCells) {
  enterprise_ = std::make_unique<TEnterpriseObjectService>(test::MemoryParams());
  enterprise_->Start();
  // A reader holds the SID of the first commit while a second one is made; a writer is
  // open on a third.
  uint32_t firstId = 0;
  {
    std::unique_ptr<TWriteState2> state = enterprise_->CreateWriteState();
    TCellPtr block = TextBlock(state->NewId(idtObject), 2000);
    firstId = IdOf(block.get());
    state->ObjPut(firstId, block.get());
    state->Commit();
  }
  std::unique_ptr<TReadState2> reader = enterprise_->CreateReadState();
  {
    std::unique_ptr<TWriteState2> state = enterprise_->CreateWriteState();
    TCellPtr block = TextBlock(state->NewId(idtObject), 10);
    state->ObjPut(IdOf(block.get()), block.get());
    state->Commit();
  }
  std::unique_ptr<TWriteState2> writer = enterprise_->CreateWriteState();
  // The store's writer thread writes the first commit and releases its cell, which moves
  // the cache's and the cell table's figures: the group and the figures below are read
  // once it has, so that both see the same. The second commit stays queued behind the
  // reader.
  TServiceControl& control = enterprise_->Control();
  auto& storeWriter = static_cast<TWriteManager&>(control.Writer());
  // Both conditions are needed: the object can be in the store while the writer is still finishing
  // its pass, and an idle writer alone could mean that it has not started yet.
  ASSERT_TRUE(test::Eventually(
      [&] { return control.Store().ObjExists(firstId) && !storeWriter.IsDraining(); }));
  TServiceTracedValues group([this]() -> TCustomObjService* { return enterprise_.get(); });
  group.Refresh();

  const controlaccess::TStateTableStatistic ring = control.StateTable().Snapshot();
  // A range of at least two states, with Oldest below Current, lets the loop at the end of this
  // test index the records directly by SID, without wrapping round the ring.
  ASSERT_LT(ring.Oldest, ring.Current);
  ASSERT_NE(ring.WriterSID, 0);
  TCache& cache = control.Cache();
  controlaccess::TControlAccessTable& cells = control.CellTable();
  auto number = [](int64_t value) { return std::to_string(value); };
  // Figures that depend on the run are read from the live objects, the rest are fixed. Free memory
  // is divided by 1048576 to give whole megabytes. One name ends in a space before the equals
  // sign; Flatten adds none, so the space belongs to the name.
  std::vector<std::string> expected = {
      "Enterprise Service/",
      "Enterprise Service/Count=" + number(ring.SidsInUse),
      "Enterprise Service/Base=" + number(ring.Oldest),
      "Enterprise Service/Last=" + number(ring.Current),
      "Enterprise Service/Transact=" + number(ring.WriterSID),
      "Enterprise Service/TransactWaitedCnt=0",
      "Enterprise Service/AbsorpWaited=0",
      "Enterprise Service/Cache/",
      "Enterprise Service/Cache/Всего выделено памяти (Мб)=4",
      "Enterprise Service/Cache/Свободная статическая память (Мб)=" +
          number(cache.FreeArena->Value() / 1048576),
      "Enterprise Service/Cache/Занятая статическая память (Мб)=0",
      "Enterprise Service/Cache/Занятая динамическая память (Мб)=0",
      "Enterprise Service/Cache/Количество отказов запросов стат памяти =" +
          number(cache.ArenaRefusals->Value()),
      "Enterprise Service/Cache/Количество блоков свободной памяти=" +
          number(cache.FreeBlocks->Value()),
      "Enterprise Service/Cache/Количество блоков занятой памяти=" +
          number(cache.UsedBlocks->Value()),
      "Enterprise Service/Cache/Общее количество блоков=" + number(cache.AllBlocks->Value()),
      "Enterprise Service/Write Manager/",
      "Enterprise Service/Таблица ячеек/",
      "Enterprise Service/Таблица ячеек/Общее количество=" + number(cells.DynamicCells()->Value()),
      "Enterprise Service/Таблица ячеек/Статические Ячейки.Свободные=" + number(cells.FreeCount()),
      "Enterprise Service/Таблица ячеек/Статические Ячейки.Объекты на вытеснение=" +
          number(cells.UnusedObjectCount()),
      "Enterprise Service/Таблица ячеек/Статические Ячейки.Ячейки на вытеснение=" +
          number(cells.UnusedCleanCount()),
  };
  // Both ends are included, and each state gives one group entry and five values. With Oldest 1
  // and Current 2, for instance, twelve entries are added.
  for (int32_t sid = ring.Oldest; sid <= ring.Current; ++sid) {
    const controlaccess::TStateRecInfo& record = ring.Records[static_cast<std::size_t>(sid)];
    const std::string state = "Enterprise Service/State " + number(sid) + "/";
    expected.push_back(state);
    expected.push_back(state + "DBVer=" + number(record.DBVer));
    expected.push_back(state + "First=" + number(record.First));
    expected.push_back(state + "StCount=" + number(record.StCount));
    // Identifiers show as 32-bit integers.
    expected.push_back(state + "LastObjIDO=" + number(static_cast<int32_t>(record.LastObjIDO)));
    expected.push_back(state + "LastListIDO=" + number(static_cast<int32_t>(record.LastListIDO)));
  }
  EXPECT_EQ(Flat(*group.DetailGroup()), expected);
  EXPECT_EQ(group.ReadStates->Value, 1);
  // Only the writer still open on the third transaction is counted; the two committed write states
  // are gone.
  EXPECT_EQ(group.WriteStates->Value, 1);
  writer.reset();
  reader.reset();
}

// Another thread commits and reads while the group is refreshed: the figures are read
// without stopping it, and the last refresh sees every commit.
void RefreshWhileAnotherThreadWorks(TCustomObjService& service) {
  TServiceTracedValues group([&]() -> TCustomObjService* { return &service; });
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // Each pass makes one commit, and the callers rely on the number 100 when they check the
    // version of the service.
    for (int32_t i = 0; i < 100; ++i) {
      // The reader is opened before the write state, so every commit here is made while a read
      // state is open.
      std::unique_ptr<TReadState2> reader = service.CreateReadState();
      {
        std::unique_ptr<TWriteState2> state = service.CreateWriteState();
        TCellPtr block = TextBlock(1, 100 + static_cast<std::size_t>(i));
        state->ReserveObjIds(1);
        state->ObjPut(1, block.get());
        state->Commit();
      }
      TObjAccess2Ptr access = reader->GetObj(1);
      access->Release();
    }
    done = true;
  });
  int32_t refreshes = 0;
  // The second condition guarantees one refresh even if the worker finishes before the loop is
  // first tested.
  while (!done || refreshes == 0) {
    group.Refresh();
    std::string text;
    group.GetText(text);
    ++refreshes;
  }
  // Joining first means that all states of the worker are destroyed, so the last refresh can
  // expect exactly zero. Nothing between the start of the thread and this line may return early,
  // because destroying a joinable std::thread ends the process.
  worker.join();
  group.Refresh();
  EXPECT_EQ(group.AllStates->Value, 0);
  ASSERT_NE(group.DetailGroup(), nullptr);
}

TEST_F(DataStatisticsTest, RefreshesWhileAnotherThreadWorksOnThePersonalService) {
  TPersonalObjectService& service = StartPersonal();
  RefreshWhileAnotherThreadWorks(service);
  // The hundred commits of the worker each raise the state number by one, from 0 in a new store.
  EXPECT_EQ(service.Simple().Store().DBState(), 100u);
}

TEST_F(DataStatisticsTest, RefreshesWhileAnotherThreadWorksOnTheEnterpriseService) {
  enterprise_ = std::make_unique<TEnterpriseObjectService>(test::MemoryParams());
  enterprise_->Start();
  RefreshWhileAnotherThreadWorks(*enterprise_);
  EXPECT_EQ(enterprise_->Control().DBVersion(), 100);
}

TEST_F(DataStatisticsTest, WithoutAServiceTheCountsAreZeroAndTheDetailGroupGoes) {
  TPersonalObjectService& service = StartPersonal();
  TCustomObjService* current = &service;
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  // The variable is captured by reference, so setting it to null later changes what the next
  // refresh receives.
  TServiceTracedValues group([&] { return current; });
  group.Refresh();
  ASSERT_NE(group.DetailGroup(), nullptr);
  // Six counters of the group itself and the detail group make 7; without a service the six
  // counters remain.
  EXPECT_EQ(group.Count(), 7);
  current = nullptr;
  group.Refresh();
  EXPECT_EQ(group.DetailGroup(), nullptr);
  EXPECT_EQ(group.Count(), 6);
  EXPECT_EQ(group.AllStates->Value, 0);
  // The reader is still open at this point, so the zero shows that the state counts come from the
  // service the callback returns. The access counter below is process-wide and keeps its value.
  EXPECT_EQ(group.ReadStates->Value, 0);
  EXPECT_EQ(group.LiveAccesses->Value, gObjAccessLiveCount.load());
}

TEST_F(DataStatisticsTest, StartUpAddsOneGroupToTheRootAndRemovesIt) {
  TPersonalObjectService& service = StartPersonal();
  TTracedValueGroup& root = GlobalTracedGroup();
  // The root is global and may already hold other items, so the test compares against this count
  // and not against fixed numbers.
  const int32_t before = root.Count();
  // The returned reference is dropped on purpose: the next call replaces this group, and only the
  // second reference is used afterwards.
  AddServiceStatistics([&]() -> TCustomObjService* { return &service; });
  // A restart adds its group in place of the old one.
  TServiceTracedValues& added =
      AddServiceStatistics([&]() -> TCustomObjService* { return &service; });
  EXPECT_EQ(root.Count(), before + 1);
  // Items are numbered from 1, so the index Count() is the last one: the new group stands at the
  // end of the root.
  EXPECT_EQ(&root.Items(root.Count()), &added);
  EXPECT_EQ(ServiceStatistics(), &added);
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  root.Refresh();
  EXPECT_EQ(added.ReadStates->Value, 1);
  ASSERT_NE(added.DetailGroup(), nullptr);
  RemoveServiceStatistics();
  EXPECT_EQ(root.Count(), before);
  EXPECT_EQ(ServiceStatistics(), nullptr);
  // A second removal finds nothing registered and must leave the other items of the root alone.
  // TearDown depends on this, as it removes once more.
  RemoveServiceStatistics();
  EXPECT_EQ(root.Count(), before);
}

TEST_F(DataStatisticsTest, ThePersonalServiceOfStartUpKeepsItsFilesInTheBaseFolder) {
  auto params = std::make_unique<TObjServParams>();
  // The journal is given a folder of its own outside "sdb", which this test does not create
  // beforehand; the file must nevertheless exist after Start.
  params->TransactionsFile = dir_ + "/journal/main.znt";
  params->CanMultiCut = true;
  std::unique_ptr<TCustomObjService> made = CreatePersonalObjectService(std::move(params), dir_);
  personal_.reset(dynamic_cast<TPersonalObjectService*>(made.release()));
  ASSERT_NE(personal_, nullptr);
  // Making the service only takes over the parameters and works out the folder; the store is
  // opened by Start.
  EXPECT_FALSE(personal_->Simple().IsOpen());
  EXPECT_EQ(personal_->SdbFolder(), dir_ + "/sdb");
  EXPECT_TRUE(personal_->Simple().Params().CanMultiCut);
  personal_->Start();
  EXPECT_TRUE(FileExists(dir_ + "/sdb/SDataStore.znb"));
  EXPECT_TRUE(FileExists(dir_ + "/journal/main.znt"));
  // With a journal file named in the parameters, none may appear under this other name beside the
  // data store.
  EXPECT_FALSE(FileExists(dir_ + "/sdb/STransactStore.znt"));
}

}  // namespace
}  // namespace zn
