// The simple data service: reconciliation of journal and data at start, preparation of
// re-execution, and its states: direct and queued commits, the apply queue, nested and
// temporary states, entries and their refusals, shared cached objects.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/FileUtils.h"
#include "store/local/SimpleDataService.h"
#include "store/tests/LocalStoreFixture.h"

namespace zn {
namespace {

using simpleservice::TCustomWriteState;
using simpleservice::TObjAccess;
using simpleservice::TReadState;
using simpleservice::TTempState;
using simpleservice::TWriteState;
using test::Block;
using test::TextOf;
using test::TransactionRecord;

// Fixture with one service over files in the test's folder. A test first lays out the data and
// journal files, then calls OpenService, and resets service_ when it wants the files closed to
// read them directly or to start again.
class SimpleServiceTest : public test::LocalStoreTest {
 protected:
  void TearDown() override {
    // The service goes first, while the base fixture it was opened under is still set up.
    service_.reset();
    test::LocalStoreTest::TearDown();
  }

  std::string DataFile() const { return Path("SDataStore.znb"); }
  std::string JournalFile() const { return Path("STransactStore.znt"); }
  std::string ReexecFile() const { return Path("Reexec/STransactStore.znt"); }

  // Data at one version (object 1 holds "v<n>" from state n) and a journal of the
  // transactions 1 to another.
  void MakeInstallation(uint32_t dataVersion, uint32_t journalVersion) {
    {
      // The inner block closes the data file before the function returns, so a service opened next
      // is the one user of it.
      TUnitaryStore store(DataFile());
      // One commit per pass makes the data version equal to the number of passes: 13 passes end at
      // state 13 with "v13" in object 1, and cutting one state must bring back "v12".
      for (uint32_t v = 1; v <= dataVersion; ++v) {
        TCellPtr block = Block(1, "v" + std::to_string(v));
        store.SaveObjectStamped(1, block.get());
        store.Commit();
      }
    }
    // The journal is filled independently of the data, so the two versions can differ either way.
    // A local object, it is closed on return.
    TUnitaryTransactStore journal(JournalFile());
    for (uint32_t v = 1; v <= journalVersion; ++v) {
      TCellPtr record = TransactionRecord(v);
      journal.AppendTransaction(v, record.get(), false);
    }
  }

  TSimpleService& OpenService(TSimpleServiceParams params = {}) {
    // The assignment destroys an earlier service, including one whose Open failed, before the new
    // one opens the same files.
    service_ = std::make_unique<TSimpleService>(std::make_unique<TSimpleServiceParams>(params));
    service_->DataFileName = DataFile();
    service_->JournalFileName = JournalFile();
    service_->ReexecFileName = ReexecFile();
    // The folder is made here and not by the service, so it exists even after a start that is
    // refused.
    EXPECT_TRUE(ForceDirectories(Path("Reexec")));
    service_->Open();
    return *service_;
  }

  // The numbers of a journal file, read from its start.
  static std::vector<uint32_t> Numbers(const std::string& file) {
    // Reads through a journal object of its own. A file without transactions gives an empty
    // vector.
    TUnitaryTransactStore journal(file);
    std::vector<uint32_t> numbers;
    uint32_t id = 0;
    while (journal.NextTransaction(id)) numbers.push_back(id);
    return numbers;
  }

  static std::string Read(simpleservice::TState& state, uint32_t id) {
    // The access has to be released: a write state with an unreleased one refuses Apply. The text
    // is taken out first, as a string of its own. An object a reader sees as deleted gives
    // "<nil>".
    TObjAccess* access = state.GetObj(id);
    std::string text = TextOf(access->Object());
    access->Release();
    return text;
  }

  // Commits the texts in a top-level write state, under a given number unless 0.
  void CommitTexts(const std::vector<std::pair<uint32_t, std::string>>& objects,
                   uint32_t version = 0) {
    // A top-level write state holds the service's write lock until it is destroyed, here at the
    // end of the function, so the next writer can start after the call returns.
    TWriteState state(*service_);
    // Without a given number the state takes the one after the newest view, for example 2 when the
    // store is at 1.
    if (version != 0) state.SetExternalVersion(version);
    for (const auto& [id, text] : objects) {
      // The local pointer ends with each pass, before Apply runs, so the state has to keep its own
      // hold on the block or its contents.
      TCellPtr block = Block(id, text);
      state.PutObj(id, block.get());
    }
    state.Apply();
  }

  std::unique_ptr<TSimpleService> service_;
};

// --- Start ---------------------------------------------------------------------------------

TEST_F(SimpleServiceTest, EqualVersionsStartWithoutCutOrReport) {
  MakeInstallation(12, 12);
  TSimpleService& service = OpenService();
  EXPECT_EQ(service.Store().DBState(), 12u);
  EXPECT_EQ(service.Journal().LastTransactionId(), 12u);
  EXPECT_FALSE(service.ReexecPending());
  // A start with nothing to reconcile writes no line to the service's channel.
  EXPECT_TRUE(Lines("SimpleDataService").empty());
}

TEST_F(SimpleServiceTest, OneDataStateAheadOfTheJournalIsCut) {
  // Data at 13 against a journal at 12: the journal decides, and a lead of exactly one state is
  // cut without any setting.
  MakeInstallation(13, 12);
  TSimpleService& service = OpenService();
  EXPECT_TRUE(Logged("SimpleDataService", "Откидывается одно состояние данных"));
  EXPECT_TRUE(Logged("SimpleDataService", std::string(67, '=')));
  EXPECT_TRUE(Logged("SimpleDataService", "Версия транзакций: 12"));
  EXPECT_TRUE(Logged("SimpleDataService", "Версия данных: 13"));
  EXPECT_EQ(service.Store().DBState(), 12u);
  EXPECT_EQ(service.Journal().LastTransactionId(), 12u);
  TReadState reader(service);
  // The contents went back too, not just the number: state 13 had written "v13".
  EXPECT_EQ(Read(reader, 1), "v12");
}

TEST_F(SimpleServiceTest, SeveralDataStatesAheadNeedCanMultiCutAndOtherwiseChangeNoFile) {
  // Data leads by three states, 15 against 12, which the service does not cut on its own.
  MakeInstallation(15, 12);
  // Taken before the start, so that the comparison below covers the whole folder and shows that
  // the refusal came before any change to data or journal.
  const auto before = Tree(dir_);
  EXPECT_EQ(test::ErrorOf([&] { OpenService(); }),
            Cp("Автоматический запуск не возможен. Есть возможность разрешить запуск с отсечением "
               "последних состояний. ключ: CanMultiCut"));
  EXPECT_TRUE(Logged("SimpleDataService", "Решение не может быть принято автоматически, выход"));
  auto after = Tree(dir_);
  auto expected = before;
  // The refused start still writes its messages, so the log is left out of both sides.
  after.erase("test.log");
  expected.erase("test.log");
  // OpenService itself made this folder before the service refused, so it is the one expected
  // difference.
  expected["Reexec"] = {'<', 'd', '>'};
  EXPECT_EQ(after, expected);

  TSimpleServiceParams params;
  params.CanMultiCut = true;
  // The same files, untouched by the refusal, now start with the setting: states 13 to 15 are
  // dropped and object 1 reads "v12" again.
  TSimpleService& service = OpenService(params);
  EXPECT_TRUE(Logged("SimpleDataService", "Опасная операция для данных.... завершена"));
  EXPECT_EQ(service.Store().DBState(), 12u);
  TReadState reader(service);
  EXPECT_EQ(Read(reader, 1), "v12");
}

TEST_F(SimpleServiceTest, TransactionsTheDataLacksMoveToTheReexecutionJournal) {
  // The opposite case: data at 10, journal at 12. Transactions 11 and 12 are split off into the
  // re-execution journal, the main journal ends at 10, and the data stays as it was.
  MakeInstallation(10, 12);
  TSimpleService& service = OpenService();
  EXPECT_TRUE(Logged("SimpleDataService", "Подготовка к малому переисполнению"));
  EXPECT_TRUE(service.ReexecPending());
  EXPECT_EQ(service.ReexecJournal()->FirstTransactionId(), 11u);
  EXPECT_EQ(service.Journal().LastTransactionId(), 10u);
  EXPECT_EQ(service.Store().DBState(), 10u);
  // Closes both journals before their files are read from outside.
  service_.reset();
  EXPECT_EQ(Numbers(ReexecFile()), (std::vector<uint32_t>{11, 12}));
  EXPECT_EQ(Numbers(JournalFile()).back(), 10u);
  // The re-execution file is formed under a name with "tmp" appended, which must not remain after
  // a successful start.
  EXPECT_FALSE(FileExists(ReexecFile() + "tmp"));
}

TEST_F(SimpleServiceTest, AJournalWithAGapStillHandsOverWhatTheDataLacks) {
  // Transaction 11 was never committed (a replay skipped it): the journal goes 10, 12.
  MakeInstallation(10, 10);
  {
    TUnitaryTransactStore journal(JournalFile());
    TCellPtr record = TransactionRecord(12);
    // Appending 12 right after 10 leaves the gap.
    journal.AppendTransaction(12, record.get(), false);
  }
  TSimpleService& service = OpenService();
  ASSERT_TRUE(service.ReexecPending());
  // The first transaction to hand over is found by what the journal holds, not by adding one to
  // the data version: 10 + 1 would be 11, which does not exist.
  EXPECT_EQ(service.ReexecJournal()->FirstTransactionId(), 12u);
  EXPECT_EQ(service.Journal().LastTransactionId(), 10u);
  service_.reset();
  EXPECT_EQ(Numbers(ReexecFile()), std::vector<uint32_t>{12});
}

TEST_F(SimpleServiceTest, AReexecutionJournalThatCannotBeFormedStopsTheStartAndKeepsTheJournal) {
  MakeInstallation(10, 12);
  // A folder in the place of the file: the rename fails.
  ASSERT_TRUE(ForceDirectories(ReexecFile() + "/inside"));
  const std::string error = test::ErrorOf([&] { OpenService(); });
  // Looks for a part of the message, as the rest of the text is not fixed by this test.
  EXPECT_NE(error.find(Cp("Не удалось сформировать файл переисполнения")), std::string::npos)
      << Cp1251ToUtf8(error);
  // The main journal may be cut only after the re-execution file is in place. Cut earlier, a
  // failure like this one would lose transactions 11 and 12 from both files.
  EXPECT_EQ(Numbers(JournalFile()), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Once the way is free the next start prepares it.
  RemoveDirEx(ReexecFile());
  TSimpleService& service = OpenService();
  EXPECT_TRUE(service.ReexecPending());
  EXPECT_EQ(service.Journal().LastTransactionId(), 10u);
}

TEST_F(SimpleServiceTest, AStaleReexecutionJournalIsDeletedAtStart) {
  // Data and journal agree at 10, so nothing is waiting for re-execution, and transaction 5 in the
  // leftover file is long part of the data.
  MakeInstallation(10, 10);
  {
    ASSERT_TRUE(ForceDirectories(Path("Reexec")));
    TUnitaryTransactStore stale(ReexecFile());
    TCellPtr record = TransactionRecord(5);
    stale.AppendTransaction(5, record.get(), false);
  }
  TSimpleService& service = OpenService();
  EXPECT_FALSE(service.ReexecPending());
  EXPECT_FALSE(FileExists(ReexecFile()));
}

TEST_F(SimpleServiceTest, StartSettingsChooseTheStoreAndCompactTheJournal) {
  MakeInstallation(3, 3);
  TSimpleServiceParams params;
  params.ClearTrans = true;
  OpenService(params);
  // Of transactions 1 to 3 the last one stays, so the journal still carries the number 3 that
  // matches the data.
  EXPECT_EQ(service_->Journal().FirstTransactionId(), 3u);
  service_.reset();

  // Back to the defaults, so that the compaction setting does not take part in the second start.
  params = {};
  params.StoreKind = 3;
  EXPECT_EQ(test::ErrorOf([&] { OpenService(params); }), "CASE OUT OF RANGE: SimpleStoreKind");
}

// --- States --------------------------------------------------------------------------------

TEST_F(SimpleServiceTest, WithoutReadersACommitReachesTheStoreAtOnce) {
  TSimpleService& service = OpenService();
  CommitTexts({{1, "one"}});
  EXPECT_EQ(service.Store().DBState(), 1u);
  // A null tail means an empty apply queue: with no reader open, the commit went straight to the
  // store.
  EXPECT_EQ(service.QueueTail(), nullptr);
  EXPECT_EQ(service.OpenStates(), 0);
  TCellPtr stored = service.Store().LoadObject(1);
  EXPECT_EQ(TextOf(stored.get()), "one");
  // The stamp in the block is the number of the state that committed it.
  EXPECT_EQ(test::StampOf(stored.get()), 1);
  // The next object identifier is one above the highest put so far: 1 gives 2.
  EXPECT_EQ(service.Store().NextObjIDO(), 2u);
}

TEST_F(SimpleServiceTest, ACommitWaitsForTheReadersOfTheOlderView) {
  TSimpleService& service = OpenService();
  CommitTexts({{1, "one"}});
  // This reader looks at the store directly at state 1. While it is open, the store must not move
  // on, or the reader's view would change under it.
  auto early = std::make_unique<TReadState>(service);
  {
    // The block ends the writer and frees the write lock. Its commit stays in the queue after
    // that.
    TWriteState writer(service);
    EXPECT_EQ(writer.DBVersion(), 2u);
    TCellPtr block = Block(1, "two");
    writer.PutObj(1, block.get());
    writer.Apply();
    EXPECT_NE(service.QueueTail(), nullptr);
  }
  EXPECT_EQ(service.Store().DBState(), 1u) << "queued";
  auto late = std::make_unique<TReadState>(service);
  // A reader opened now reads through the queued state, so it already sees version 2 while the
  // store is still at 1.
  EXPECT_EQ(late->Parent(), service.QueueTail());
  EXPECT_EQ(late->DBVersion(), 2u);
  EXPECT_EQ(Read(*early, 1), "one");
  EXPECT_EQ(Read(*late, 1), "two");
  early.reset();
  EXPECT_NE(service.QueueTail(), nullptr) << "the later reader still reads through it";
  // Nobody reads the store at state 1 any more, but applying the queued state would take away the
  // parent of the later reader. Its end lets the queue empty.
  late.reset();
  EXPECT_EQ(service.QueueTail(), nullptr);
  EXPECT_EQ(service.Store().DBState(), 2u);
  EXPECT_EQ(service.OpenStates(), 0);
  TReadState reader(service);
  EXPECT_EQ(Read(reader, 1), "two");
}

TEST_F(SimpleServiceTest, AStateGivenAHigherNumberIsStampedAndCommittedUnderIt) {
  TSimpleService& service = OpenService();
  CommitTexts({{1, "one"}});
  // At once: data from 1 to 4.
  CommitTexts({{1, "four"}}, 4);
  // The number jumps from 1 to 4. States 2 and 3 do not exist, and none are made up for them.
  EXPECT_EQ(service.Store().DBState(), 4u);
  TCellPtr stored = service.Store().LoadObject(1);
  EXPECT_EQ(test::StampOf(stored.get()), 4);
  {
    // Queued behind a reader: applied under its number when the reader goes; a reader
    // opened meanwhile sees that number.
    auto early = std::make_unique<TReadState>(service);
    CommitTexts({{2, "seven"}}, 7);
    TReadState late(service);
    EXPECT_EQ(late.DBVersion(), 7u);
    // The later reader still reads through the queued state until the block ends, so the store is
    // checked after the block.
    early.reset();
  }
  EXPECT_EQ(service.Store().DBState(), 7u);
  EXPECT_EQ(test::StampOf(service.Store().LoadObject(2).get()), 7);
  {
    TWriteState writer(service);
    EXPECT_EQ(writer.DBVersion(), 8u);
    // The writer's own number is 7 + 1 = 8. A lower one is refused, and the equal one is accepted
    // further down.
    EXPECT_EQ(test::ErrorOf([&] { writer.SetExternalVersion(7); }),
              "Номер состояния 7 ниже текущего 8"_cp);
    std::unique_ptr<TWriteState> nested = TWriteState::CreateNested(writer);
    EXPECT_EQ(test::ErrorOf([&] { nested->SetExternalVersion(9); }),
              "Номер состояния задается только состоянию верхнего уровня"_cp);
    writer.SetExternalVersion(8);
    EXPECT_EQ(writer.DBVersion(), 8u);
  }
  // The data file keeps the number over a restart.
  service_.reset();
  TUnitaryStore store(DataFile());
  // The last writer was dropped without Apply, so its number 8 left no trace in the file.
  EXPECT_EQ(store.DBState(), 7u);
}

TEST_F(SimpleServiceTest, QueuedCommitsApplyOldestFirstAndReadersSeeTheNewest) {
  TSimpleService& service = OpenService();
  // Opened on the empty store, this reader keeps both of the following commits in the queue.
  auto reader = std::make_unique<TReadState>(service);
  CommitTexts({{1, "a"}, {2, "b"}});
  {
    TWriteState writer(service);
    EXPECT_EQ(Read(writer, 1), "a") << "through the queued state";
    writer.DeleteObj(2);
    TCellPtr block = Block(3, "c");
    writer.PutObj(3, block.get());
    writer.Apply();
  }
  TReadState late(service);
  EXPECT_EQ(late.DBVersion(), 2u);
  EXPECT_EQ(Read(late, 1), "a");
  // Deleted by the newer queued state: the reader sees no object, and may not change it.
  EXPECT_EQ(Read(late, 2), "<nil>");
  // A reader treats a deleted object as absent and answers "<nil>", while a write state raises an
  // error on access to one it deleted.
  EXPECT_FALSE(late.ObjExists(2));
  EXPECT_TRUE(late.ObjExists(3));
  TObjAccess* access = late.GetObj(3);
  EXPECT_EQ(test::ErrorOf([&] { access->MakeOwn(); }), Cp("Для состояния чтения недопустима модификация"));
  access->Release();
  TCustomWriteState* newest = service.QueueTail();
  reader.reset();
  // The older queued state has no reader of its own: it reaches the store, and the
  // newest one reads the store from now on.
  EXPECT_EQ(service.Store().DBState(), 1u);
  EXPECT_EQ(service.QueueTail(), newest);
  // A null parent means that the state reads the store directly. The state object itself stays the
  // same, so the reader above it keeps a valid parent.
  EXPECT_EQ(newest->Parent(), nullptr);
  EXPECT_EQ(Read(late, 1), "a");
  // The older commit has just put object 2 into the store, yet the deletion in the newest queued
  // state still hides it from this reader.
  EXPECT_EQ(Read(late, 2), "<nil>");
}

TEST_F(SimpleServiceTest, EntriesRefuseWhatTheStateDoesNotAllow) {
  TSimpleService& service = OpenService();
  CommitTexts({{5, "five"}});
  {
    TWriteState writer(service);
    // This state ends without Apply, so the deletion is dropped and the next block finds object 5
    // again.
    writer.DeleteObj(5);
    EXPECT_EQ(test::ErrorOf([&] { writer.GetObj(5); }), Cp("Объект удален в этом состоянии"));
    EXPECT_FALSE(writer.ObjExists(5));
  }
  {
    TWriteState writer(service);
    TObjAccess* access = writer.GetObj(5);
    EXPECT_EQ(test::ErrorOf([&] { writer.DeleteObj(5); }), Cp("Объект еще используется"));
    // Clears the recorded lines, so the exact comparison below sees just what the refused Apply
    // wrote.
    rec_.Reset();
    EXPECT_EQ(test::ErrorOf([&] { writer.Apply(); }), Cp("не все объекты освобождены"));
    EXPECT_EQ(Lines("SimpleDataService"),
              (std::vector<std::string>{"Не все объекты освобождены: ", "IDO=5, Count=1"}));
    // The refused Apply leaves the access usable: it can still be released once, and a second
    // release is an error.
    access->Release();
    EXPECT_EQ(test::ErrorOf([&] { access->Release(); }), Cp("Объект уже закрыт"));
  }
  {
    TWriteState writer(service);
    EXPECT_EQ(writer.NextObjId(), 6u);
    // Putting an identifier above the counter moves it: 50 makes the next one 51.
    TCellPtr block = Block(50, "fifty");
    writer.PutObj(50, block.get());
    EXPECT_EQ(writer.NextObjId(), 51u);
    TCellPtr list = Block(0x7FFFFFF0, "list");
    writer.PutObj(0x7FFFFFF0, list.get());
    // List identifiers run downwards, so the next one lies one below the lowest put: 0x7FFFFFF0
    // gives 0x7FFFFFEF.
    EXPECT_EQ(writer.NextListId(), 0x7FFFFFEFu);
    EXPECT_EQ(writer.NewId(idtObject), 51u);
    EXPECT_EQ(writer.NewId(idtList), 0x7FFFFFEFu);
    // NewId hands out the number and moves the counter on, while NextListId merely shows it.
    EXPECT_EQ(writer.NextListId(), 0x7FFFFFEEu);
  }
}

TEST_F(SimpleServiceTest, ReadersShareTheCachedObject) {
  TSimpleService& service = OpenService();
  CommitTexts({{5, "five"}});
  TReadState first(service);
  TReadState second(service);
  TObjAccess* a = first.GetObj(5);
  TObjAccess* b = second.GetObj(5);
  // The same block pointer: both states use one cached object, counted as one entry with two uses.
  EXPECT_EQ(a->Object(), b->Object());
  EXPECT_EQ(service.Cache().GetCount(), 1);
  EXPECT_EQ(service.Cache().Uses, 2);
  a->Release();
  b->Release();
  EXPECT_EQ(service.Cache().Uses, 0);
  EXPECT_EQ(service.Cache().UseCountOf(5), 0);
}

TEST_F(SimpleServiceTest, ANestedStateAppliesIntoItsCarrier) {
  TSimpleService& service = OpenService();
  CommitTexts({{1, "one"}, {2, "two"}});
  {
    TWriteState top(service);
    {
      // A nested state reads through its carrier and collects its own changes. Apply hands them to
      // the carrier, and the store sees nothing until the carrier applies.
      std::unique_ptr<TWriteState> nested = TWriteState::CreateNested(top);
      EXPECT_EQ(Read(*nested, 1), "one");
      TCellPtr block = Block(1, "nested");
      nested->PutObj(1, block.get());
      nested->DeleteObj(2);
      EXPECT_EQ(nested->NewId(idtObject), 3u);
      nested->Apply();
    }
    EXPECT_EQ(Read(top, 1), "nested");
    EXPECT_EQ(test::ErrorOf([&] { top.GetObj(2); }), Cp("Объект удален в этом состоянии"));
    // The counter moves with the apply: the nested state took 3, so the carrier goes on at 4.
    EXPECT_EQ(top.NextObjId(), 4u);
    {
      // Dropped without apply: the carrier keeps what it had.
      std::unique_ptr<TWriteState> dropped = TWriteState::CreateNested(top);
      TCellPtr block = Block(1, "dropped");
      dropped->PutObj(1, block.get());
    }
    EXPECT_EQ(Read(top, 1), "nested");
    // A temporary state cannot be nested in a write state, since both must be of the same class.
    EXPECT_EQ(test::ErrorOf([&] { TTempState::CreateNested(top); }),
              Cp("Классы вкладываемого и носителя должны совпадать"));
    top.Apply();
  }
  TReadState reader(service);
  EXPECT_EQ(Read(reader, 1), "nested");
  EXPECT_FALSE(reader.ObjExists(2));
  // Object 3 was reserved and not put, and still the stored counter is 4: identifiers given out
  // are not given again.
  EXPECT_EQ(service.Store().NextObjIDO(), 4u);
}

TEST_F(SimpleServiceTest, TemporaryStatesApplyOnlyIntoACarrierAndAreResetByACommit) {
  TSimpleService& service = OpenService();
  CommitTexts({{1, "one"}});
  auto open = std::make_unique<TTempState>(service);
  auto locked = std::make_unique<TTempState>(service);
  // A lock keeps a temporary state, with its changes and its view, through other writers' commits.
  // The unlocked one is reset by them.
  locked->Lock();
  TCellPtr sandbox = Block(1, "sandbox");
  open->PutObj(1, sandbox.get());
  locked->PutObj(1, sandbox.get());
  EXPECT_EQ(test::ErrorOf([&] { open->Apply(); }),
            Cp("Для временного самого нижнего уровня недопустимо применение"));
  {
    // A temporary state at the bottom cannot be applied, but one nested in it can, into that
    // carrier alone.
    std::unique_ptr<TTempState> nested = TTempState::CreateNested(*open);
    TCellPtr block = Block(2, "nested");
    nested->PutObj(2, block.get());
    nested->Apply();
  }
  EXPECT_EQ(Read(*open, 2), "nested");

  // This commit is number 2 and is queued, because the locked state still reads the store at state
  // 1.
  CommitTexts({{1, "two"}});
  EXPECT_FALSE(open->IsActive());
  EXPECT_EQ(open->EntryCount(), 0);
  EXPECT_TRUE(locked->IsActive());
  EXPECT_EQ(Read(*locked, 1), "sandbox");
  // The reset state reads through the newest view, which stays until it is gone.
  EXPECT_EQ(open->Parent(), service.QueueTail());
  // A temporary state numbers itself like a writer, one above the view it reads: view 2 gives 3,
  // where a reader would show 2.
  EXPECT_EQ(open->DBVersion(), 3u);
  EXPECT_EQ(Read(*open, 1), "two");
  locked->Unlock();
  EXPECT_EQ(test::ErrorOf([&] { locked->Unlock(); }), Cp("Состояние не заперто"));
  locked.reset();
  // With the locked state gone, the reset one still reads through the queued commit and holds it
  // back.
  EXPECT_EQ(service.Store().DBState(), 1u);
  open.reset();
  EXPECT_EQ(service.QueueTail(), nullptr);
  EXPECT_EQ(service.Store().DBState(), 2u);
}

TEST_F(SimpleServiceTest, AResetTemporaryStateNeverReadsThroughAnAppliedState) {
  TSimpleService& service = OpenService();
  CommitTexts({{1, "one"}});
  auto reader = std::make_unique<TReadState>(service);
  CommitTexts({{1, "two"}});  // queued behind the reader
  auto temp = std::make_unique<TTempState>(service);
  TCustomWriteState* first = service.QueueTail();
  EXPECT_EQ(temp->Parent(), first);
  CommitTexts({{1, "three"}});
  // Compared while the reader still holds the queue. Once the reader goes, the first state may be
  // freed and its pointer means nothing.
  EXPECT_NE(temp->Parent(), first) << "seated on the newest view";
  reader.reset();
  // The first queued state could be applied and freed: nothing reads through it.
  EXPECT_EQ(service.Store().DBState(), 2u);
  // The text comes from the second queued commit, which this state itself keeps from being
  // applied.
  EXPECT_EQ(Read(*temp, 1), "three");
  temp.reset();
  EXPECT_EQ(service.Store().DBState(), 3u);
}

TEST_F(SimpleServiceTest, ATopLevelWriteStateHoldsTheWriteLockForItsWholeLife) {
  TSimpleService& service = OpenService();
  // The try is made on another thread because one on the holder's own thread would prove nothing:
  // a recursive lock would grant it, and a plain std::mutex leaves it undefined. The join comes
  // before the result is read.
  auto tryLockElsewhere = [&] {
    bool locked = false;
    std::thread other([&] {
      locked = service.WriteLock().try_lock();
      if (locked) service.WriteLock().unlock();
    });
    other.join();
    return locked;
  };
  {
    TWriteState writer(service);
    EXPECT_FALSE(tryLockElsewhere());
    writer.Apply();
    EXPECT_FALSE(tryLockElsewhere()) << "until it is freed";
    // A nested state can be made while its carrier holds the lock. It is destroyed before the
    // carrier, and after both the lock has to be free.
    std::unique_ptr<TWriteState> nested = TWriteState::CreateNested(writer);
  }
  EXPECT_TRUE(tryLockElsewhere());

  // A second writer on another thread goes on once the first is gone.
  auto first = std::make_unique<TWriteState>(service);
  std::atomic<bool> started{false};
  std::atomic<uint32_t> version{0};
  std::thread second([&] {
    // Set before the constructor, which blocks while the first writer lives. Set after it, the
    // wait below would run out.
    started = true;
    TWriteState writer(service);
    version = writer.DBVersion();
  });
  ASSERT_TRUE(test::Eventually([&] { return started.load(); }));
  EXPECT_EQ(version, 0u);
  first->Apply();
  first.reset();
  second.join();
  // A commit without changes also takes a number: the writer in the block above made state 1, the
  // first writer here state 2, so the second one is at 3.
  EXPECT_EQ(version, 3u);
}

TEST_F(SimpleServiceTest, ReadersOnOtherThreadsSeeWholeCommitsAndTheQueueEmptiesAtTheEnd) {
  TSimpleService& service = OpenService();
  // Each commit gives both objects the same text, so a reader that finds them different has seen
  // half of a commit.
  CommitTexts({{1, "0"}, {2, "0"}});
  constexpr int kCommits = 40;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done) {
        TReadState reader(service);
        const std::string first = Read(reader, 1);
        const std::string second = Read(reader, 2);
        if (first != second) ++torn;
        ++reads;
      }
    });
  }
  // Commits start after a read has finished, so that the two really overlap.
  ASSERT_TRUE(test::Eventually([&] { return reads > 0; }));
  for (int k = 1; k <= kCommits; ++k) {
    const std::string text = std::to_string(k);
    CommitTexts({{1, text}, {2, text}});
  }
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(torn, 0);
  // Checked after the readers have joined: the last one to close must have let the remaining
  // queued commits through to the store.
  EXPECT_EQ(service.QueueTail(), nullptr);
  EXPECT_EQ(service.OpenStates(), 0);
  EXPECT_EQ(service.DirectReaders(), 0);
  // One commit before the threads and 40 in the loop make 41.
  EXPECT_EQ(service.Store().DBState(), static_cast<uint32_t>(kCommits + 1));
  TReadState reader(service);
  EXPECT_EQ(Read(reader, 1), std::to_string(kCommits));
  EXPECT_EQ(Read(reader, 2), std::to_string(kCommits));
}

TEST_F(SimpleServiceTest, IdentifiersRunOutWhereObjectsMeetLists) {
  TSimpleService& service = OpenService();
  TWriteState writer(service);
  // Objects count up and lists count down within one range of numbers. The last object and the
  // last list here leave a single number between them, 0x3FFFFFFF, which both counters now show.
  TCellPtr block = Block(0x3FFFFFFE, "last object");
  writer.PutObj(0x3FFFFFFE, block.get());
  TCellPtr list = Block(0x40000000, "last list");
  writer.PutObj(0x40000000, list.get());
  EXPECT_EQ(writer.NextObjId(), 0x3FFFFFFFu);
  EXPECT_EQ(writer.NextListId(), 0x3FFFFFFFu);
  // With both counters on the same number, the service refuses to hand it out, so an object and a
  // list cannot receive one identifier.
  EXPECT_EQ(test::ErrorOf([&] { writer.NewId(idtObject); }), Cp("Дескрипторы закончились"));
}

}  // namespace
}  // namespace zn
