// The personal object service: its folders and files at the first start, the dated
// archives and their rotation, the description file, states through the object service
// interface, the journal cursor, and re-execution driven as the transaction engine
// drives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/DateUtils.h"
#include "store/local/PersonalObjectService.h"
#include "store/tests/LocalStoreFixture.h"

namespace zn {
namespace {

using test::Block;
using test::FileBytes;
using test::TextOf;
using test::TransactionRecord;

// Runs one service at a time over the temporary folder of the base fixture. StartAt builds and
// starts it with a clock that stands still, CommitTexts writes data and journal together, and the
// tests then compare folders, states and journal positions with what those steps must leave.
class PersonalServiceTest : public test::LocalStoreTest {
 protected:
  // The service must close its files before the base class finalizes the store and deletes the
  // folder. A test may have started no service or stopped it itself, hence both checks.
  void TearDown() override {
    if (service_ && service_->Simple().IsOpen()) service_->Stop(0);
    service_.reset();
    test::LocalStoreTest::TearDown();
  }

  std::string Sdb(std::string_view name = {}) const {
    return name.empty() ? Path("sdb") : Path("sdb/" + std::string(name));
  }

  // A service on the test folder with archives on and the clock at the moment.
  TPersonalObjectService& StartAt(TDateTime moment,
                                  const std::function<void(TObjServParams&)>& tweak = nullptr) {
    auto params = std::make_unique<TObjServParams>();
    params->ArchiveDepth = 5;
    params->StateTryCount = 3;
    // The tweak runs after the defaults, so a test can override them, for example set ArchiveDepth
    // to 0.
    if (tweak) tweak(*params);
    // The new service is constructed before the assignment destroys the previous one, so a test
    // that starts twice stops the first service beforehand.
    service_ = std::make_unique<TPersonalObjectService>(std::move(params));
    service_->SetStartFolder(dir_);
    // Start names the archives by this clock, so it has to be set first. The moment is captured by
    // value and does not advance while the test runs.
    service_->SetClock([moment] { return moment; });
    service_->Start();
    return *service_;
  }
  TPersonalObjectService& Start(const std::function<void(TObjServParams&)>& tweak = nullptr) {
    return StartAt(kFirstStart, tweak);
  }

  // Names in a folder (files and folders).
  static std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    std::vector<TDirEntry> entries;
    ListDirectory(folder, entries);
    for (const TDirEntry& entry : entries) names.insert(entry.Name);
    return names;
  }

  // Commits the texts and journals the transaction as the transaction engine does.
  int32_t CommitTexts(const std::vector<std::pair<uint32_t, std::string>>& objects) {
    // The data commit yields the version, and the journal entry is made under that same version,
    // which keeps both at one number. The record itself carries 0 as its number.
    const int32_t version = test::CommitTextsIn(*service_, objects);
    TCellPtr record = TransactionRecord(0);
    service_->CommitTransaction(version, record.get(), false);
    return version;
  }

  static std::string Read(TState2& state, uint32_t id) { return test::ReadText(state, id); }

  // A Friday, so the weekly archive, named after the Monday (2026_12_14), and the daily one
  // (2026_12_18) get different names.
  static inline const TDateTime kFirstStart = EncodeDate(2026, 12, 18) + EncodeTime(10, 15, 30, 0);

  std::unique_ptr<TPersonalObjectService> service_;
};

TEST_F(PersonalServiceTest, AFirstStartMakesTheFilesTheFoldersAndOneArchiveOfEachKind) {
  TPersonalObjectService& service = Start();
  EXPECT_EQ(Names(Sdb()), (std::set<std::string>{"BackUp", "Lists.dat", "Objs.dat", "Readme.txt",
                                                  "Reexec", "SDataStore.znb", "STransactStore.znt"}));
  EXPECT_EQ(Names(Sdb("BackUp")),
            (std::set<std::string>{"1_by_weeks", "2_by_days", "3_by_start", "BeforReexec"}));
  EXPECT_EQ(service.BackupFolder, Sdb("BackUp/BeforReexec"));
  const std::set<std::string> copies{"SDataStore.znb", "STransactStore.znt"};
  // Each kind names its folder differently: the week by its Monday, the day by its date, the start
  // by date and time to the second.
  for (const char* archive : {"BackUp/1_by_weeks/2026_12_14", "BackUp/2_by_days/2026_12_18",
                              "BackUp/3_by_start/2026_12_18__10_15_30"}) {
    SCOPED_TRACE(archive);
    EXPECT_EQ(Names(Sdb(archive)), copies);
    // The copies are compared byte by byte with the files of the running service; nothing has been
    // committed since they were made.
    EXPECT_EQ(FileBytes(Sdb(std::string(archive) + "/SDataStore.znb")), FileBytes(Sdb("SDataStore.znb")));
    EXPECT_EQ(FileBytes(Sdb(std::string(archive) + "/STransactStore.znt")),
              FileBytes(Sdb("STransactStore.znt")));
  }
  // The expected text does not go through Cp, unlike the error messages, so the file holds the
  // bytes of these literals as they are. The journal's path is written in full.
  const std::vector<uint8_t> readme = FileBytes(Sdb("Readme.txt"));
  EXPECT_EQ(std::string(readme.begin(), readme.end()),
            "Описание каталогов файлов.\r\n"
            "- [ ] - В текщей директории хранятся текущие файл данных и транзакций\r\n"
            "- [BackUp] - данные для отката\r\n"
            "- [" + Sdb("Reexec/STransactStore.znt") +
                "] - журнал транзакций для переисполнения. Если он есть, то переисполнение "
                "начинается автоматически.\r\n");
  EXPECT_FALSE(service.IsReexecPending());
  EXPECT_EQ(service.GetTransactionVersion(), 0);
}

TEST_F(PersonalServiceTest, ASecondStartOnTheSameDayAddsOnlyAStartArchive) {
  Start();
  CommitTexts({{1, "one"}});
  // The commit lies between the two starts, so the files now differ from the first archives.
  service_->Stop(0);
  // One hour later on the same day: the week and day folders exist already and are left alone,
  // while the start archive gets a new name ending in 11_15_30.
  StartAt(kFirstStart + EncodeTime(1, 0, 0, 0));
  EXPECT_EQ(Names(Sdb("BackUp/1_by_weeks")), std::set<std::string>{"2026_12_14"});
  EXPECT_EQ(Names(Sdb("BackUp/2_by_days")), std::set<std::string>{"2026_12_18"});
  EXPECT_EQ(Names(Sdb("BackUp/3_by_start")),
            (std::set<std::string>{"2026_12_18__10_15_30", "2026_12_18__11_15_30"}));
  // The new copy holds the committed state, the day's copy the first one.
  EXPECT_EQ(FileBytes(Sdb("BackUp/3_by_start/2026_12_18__11_15_30/SDataStore.znb")),
            FileBytes(Sdb("SDataStore.znb")));
  // An unequal copy proves that the second start did not overwrite the day's archive.
  EXPECT_NE(FileBytes(Sdb("BackUp/2_by_days/2026_12_18/SDataStore.znb")), FileBytes(Sdb("SDataStore.znb")));
}

TEST_F(PersonalServiceTest, DailyArchivesAreRotatedToSevenAndOnlyDatedEntriesGo) {
  // Nine daily folders, 01 to 09, exist before the start, which adds the one for the 18th.
  for (int day = 1; day <= 9; ++day) {
    ASSERT_TRUE(ForceDirectories(Sdb("BackUp/2_by_days/2026_12_0" + std::to_string(day))));
  }
  // A name with a time sorts after the plain name of the same day, so it outlives 2026_12_05.
  ASSERT_TRUE(ForceDirectories(Sdb("BackUp/2_by_days/2026_12_05__08_00_00")));
  ASSERT_TRUE(ForceDirectories(Sdb("BackUp/2_by_days/keep me")));
  Start();
  // Of the eleven dated folders the five oldest, 01 to 05, are gone. Six dated ones remain, and
  // with the undated folder that makes seven entries.
  EXPECT_EQ(Names(Sdb("BackUp/2_by_days")),
            (std::set<std::string>{"2026_12_05__08_00_00", "2026_12_06", "2026_12_07", "2026_12_08",
                                   "2026_12_09", "2026_12_18", "keep me"}));
}

TEST_F(PersonalServiceTest, WithoutArchiveDepthNoArchiveIsMade) {
  Start([](TObjServParams& p) { p.ArchiveDepth = 0; });
  // A depth of 0 turns off the three dated kinds, but the folder for the copies before a
  // re-execution is still made.
  EXPECT_EQ(Names(Sdb("BackUp")), std::set<std::string>{"BeforReexec"});
}

TEST_F(PersonalServiceTest, TheJournalAndTheArchivesMayLieElsewhere) {
  Start([&](TObjServParams& p) {
    p.TransactionsFile = Path("journal/main.znt");
    p.BackupFolderSetting = Path("archives");
  });
  CommitTexts({{1, "one"}});
  EXPECT_EQ(service_->GetTransactionVersion(), 1);
  // With a path of its own the journal must leave nothing at the default place.
  EXPECT_FALSE(FileExists(Sdb("STransactStore.znt")));
  // The archive keeps the journal's own file name, main.znt, instead of the default one.
  EXPECT_EQ(Names(Path("archives/2_by_days/2026_12_18")),
            (std::set<std::string>{"SDataStore.znb", "main.znt"}));
}

TEST_F(PersonalServiceTest, StatesThroughTheServiceInterface) {
  TPersonalObjectService& service = Start();
  EXPECT_EQ(CommitTexts({{1, "one"}, {2, "two"}}), 1);
  EXPECT_EQ(service.GetTransactionVersion(), 1);

  std::unique_ptr<TState2> reader = service.OpenState(true);
  // The flag of OpenState chooses the kind of state: true gives a read state, false a write state.
  EXPECT_NE(dynamic_cast<TPOSReadState*>(reader.get()), nullptr);
  EXPECT_EQ(service.OpenReadStates, 1);
  EXPECT_EQ(reader->GetDBVersion(), 1);
  EXPECT_EQ(reader->GetLastObjId(), 2u);
  // This is slot 0 of the lists, the value one step before the first list identifier.
  EXPECT_EQ(reader->GetLastListId(), 0x80000000u) << "no list yet";
  EXPECT_EQ(Read(*reader, 1), "one");
  EXPECT_FALSE(service.ObjGet(*reader, 1)->HoldsCopyForModify());
  // A read state cannot be the parent of a nested write state.
  EXPECT_EQ(test::ErrorOf([&] { service.CreateNestedState(*reader); }), "AParent is...");
  reader.reset();
  EXPECT_EQ(service.OpenReadStates, 0);

  std::unique_ptr<TState2> opened = service.OpenState(false);
  auto* writer = dynamic_cast<TPOSWriteState*>(opened.get());
  ASSERT_NE(writer, nullptr);
  // A write state already carries the version it will commit as: 2, while the stored data is still
  // at 1.
  EXPECT_EQ(writer->GetDBVersion(), 2);
  {
    // The nested state commits into the writer, not into the store. Its changes are therefore
    // checked through the writer below, before the writer itself commits.
    std::unique_ptr<TCustomWriteState2> nested = service.CreateNestedState(*writer);
    TCellPtr block = Block(3, "three");
    // Object 3 is new, so its identifier is reserved before the block is put.
    nested->ReserveObjIds(3);
    nested->ObjPut(3, block.get());
    nested->DeleteObj(2);
    nested->Commit();
    EXPECT_FALSE(nested->IsQueued());
  }
  EXPECT_EQ(Read(*writer, 3), "three");
  // The deletion made in the nested state must hide object 2, although the store still has it at
  // version 1.
  EXPECT_FALSE(service.ObjExists(*writer, 2));
  EXPECT_TRUE(service.ObjExists(*writer, 1));
  EXPECT_FALSE(service.ObjExists(*writer, 77));
  TObjAccess2Ptr access = service.ObjGet(*writer, 1);
  EXPECT_FALSE(access->HoldsCopyForModify()) << "the cache's object";
  // Until this call the access shares the cached object; the call gives it a private copy to
  // change.
  access->GetObjForModify();
  EXPECT_TRUE(access->HoldsCopyForModify());
  // Fetched after GetObjForModify so that it points at the private copy. A pointer taken earlier
  // would lead to the shared object, and the change would reach other readers.
  PCell own = access->GetObj();
  CellObjSetCell(own, EmptyRoute, StrToCell("changed"));
  // The access is given back before the commit, so that no object is still open when the writer
  // finishes.
  access->Release();
  writer->Commit();
  opened.reset();

  std::unique_ptr<TReadState2> after = service.CreateReadState();
  // A fresh read state sees the whole transaction at once: object 1 changed, 3 added, 2 gone, all
  // at version 2.
  EXPECT_EQ(Read(*after, 1), "changed");
  EXPECT_EQ(Read(*after, 3), "three");
  EXPECT_FALSE(after->ObjExists(2));
  EXPECT_EQ(after->GetDBVersion(), 2);
}

TEST_F(PersonalServiceTest, ObjGetReleasesTheAccessBeforeItRefusesAWrongObject) {
  TPersonalObjectService& service = Start();
  std::unique_ptr<TWriteState2> writer = service.CreateWriteState();
  TCellPtr other = Block(8, "eight");
  writer->ReserveObjIds(7);
  // ObjPut accepts the mismatch between the identifier and the block's word 0; it is ObjGet that
  // compares them.
  writer->ObjPut(7, other.get());  // word 0 says 8
  const std::string wrong = Cp("По переданному ID сервис вернул объект с другим ID");
  EXPECT_EQ(test::ErrorOf([&] { service.ObjGet(*writer, 7); }), wrong);
  // A missing object is reported with the same message as a wrong one.
  EXPECT_EQ(test::ErrorOf([&] { service.ObjGet(*writer, 99); }), wrong) << "an identifier without object";
  // Nothing stayed open: the commit goes through.
  writer->Commit();
  EXPECT_EQ(service.Simple().Store().DBState(), 1u);

  auto params = std::make_unique<TObjServParams>();
  // With no tries allowed OpenState gives up at once, so this service need not be started.
  params->StateTryCount = 0;
  TPersonalObjectService refusing(std::move(params));
  EXPECT_EQ(test::ErrorOf([&] { refusing.OpenState(true); }), Cp("не удалось открыть сессию данных"));
  EXPECT_EQ(test::ErrorOf([&] { service.TextRequest("x"); }), Cp("не реализовано"));
}

TEST_F(PersonalServiceTest, TheJournalCursorWalksTheJournal) {
  TPersonalObjectService& service = Start();
  // Three commits of the same object make three journal records, numbered 1 to 3.
  for (int i = 0; i < 3; ++i) CommitTexts({{1, "v" + std::to_string(i)}});
  service.FetchLast();
  EXPECT_EQ(service.GetCursorTransactionId(), 3);
  // Reset puts the cursor before the first record, at 0, so the next fetch returns record 1.
  service.ResetCursor();
  EXPECT_EQ(service.GetCursorTransactionId(), 0);
  std::vector<int32_t> walked;
  while (service.FetchNext()) {
    walked.push_back(service.GetCurrentRecordId());
    EXPECT_EQ(service.GetCursorTransactionId(), service.GetCurrentRecordId());
  }
  EXPECT_EQ(walked, (std::vector<int32_t>{1, 2, 3}));
  service.FindTransaction(2);
  EXPECT_EQ(service.GetCursorTransactionId(), 2);
  // The record named in the call stays: of 1, 2, 3 just 3 is dropped, and the journal ends at 2.
  service.Transact_TructFrom(2);
  EXPECT_EQ(service.GetTransactionVersion(), 2);
}

TEST_F(PersonalServiceTest, JournaledTransactionsTheDataLostAreExecutedAgainOnce) {
  // Data at 10 and a journal of 12 in the service's folder.
  ASSERT_TRUE(ForceDirectories(Sdb()));
  {
    // Both files are written directly and closed at the end of this block, before the service
    // opens them.
    TUnitaryStore store(Sdb("SDataStore.znb"));
    for (uint32_t v = 1; v <= 10; ++v) {
      // Ten commits bring the data to state 10, so records 11 and 12 of the journal have no
      // counterpart in it.
      TCellPtr block = Block(1, "v" + std::to_string(v));
      store.SaveObjectStamped(1, block.get());
      store.Commit();
    }
    TUnitaryTransactStore journal(Sdb("STransactStore.znt"));
    for (uint32_t v = 1; v <= 12; ++v) {
      TCellPtr record = TransactionRecord(v);
      // The second word of the record carries the payload, 1011 for record 11 and 1012 for record
      // 12. The replay below writes it into object 1.
      PutU32(CellObjGetProps(record.get()) + 4, 1000 + v);  // what the replay executes
      journal.AppendTransaction(v, record.get(), false);
    }
  }
  TPersonalObjectService& service = Start();
  ASSERT_TRUE(service.IsReexecPending());
  EXPECT_EQ(service.GetReexecFirstId(), 11);
  EXPECT_EQ(service.GetReexecLastId(), 12);
  // After the start the version follows the data, not the longer journal; the two extra records
  // wait for re-execution.
  EXPECT_EQ(service.GetTransactionVersion(), 10);

  // The transaction engine's replay: each record is executed under its own number.
  std::vector<int32_t> replayed;
  while (service.ReexecFetchNext()) {
    const int32_t id = service.GetCurrentRecordId();
    PCell record = service.GetCurrentRecord();
    ASSERT_NE(record, nullptr);
    replayed.push_back(id);
    std::unique_ptr<TWriteState2> state = service.CreateWriteState();
    // The next version must equal the record's number: data at 10 gives 11 for the first record.
    // Replaying out of order or skipping one would break this match.
    EXPECT_EQ(state->GetDBVersion(), id);
    const uint32_t value = GetU32(CellObjGetProps(record) + 4);
    TCellPtr block = Block(1, "replay " + std::to_string(value));
    state->ObjPut(1, block.get());
    state->Commit();
    state.reset();
    // Journals the record again under its old number, which brings the version up to 11 and then
    // 12. The record pointer is used up to here, before the next fetch.
    service.CommitTransaction(id, record, false);
  }
  EXPECT_EQ(replayed, (std::vector<int32_t>{11, 12}));
  service.ReexecFinished();
  EXPECT_FALSE(service.IsReexecPending());
  // The replayed journal is left under a name with a trailing underscore, so the next start does
  // not find it and replay it again.
  EXPECT_FALSE(FileExists(Sdb("Reexec/STransactStore.znt")));
  EXPECT_TRUE(FileExists(Sdb("Reexec/STransactStore.znt_")));
  service.Stop(1);
  // The same service object is started a second time to show that the replay is not repeated.
  service.Start();
  EXPECT_FALSE(service.IsReexecPending());
  EXPECT_FALSE(service.ReexecFetchNext());
  EXPECT_EQ(service.GetTransactionVersion(), 12);
  EXPECT_EQ(service.Simple().Store().DBState(), 12u);
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  // Record 12 was executed last, so its payload 1012 is what remains.
  EXPECT_EQ(Read(*reader, 1), "replay 1012");
}

TEST_F(PersonalServiceTest, TemporaryStatesThroughTheInterface) {
  TPersonalObjectService& service = Start();
  CommitTexts({{1, "one"}});
  std::unique_ptr<TTempState2> temp = service.CreateTempState();
  EXPECT_TRUE(temp->IsActive());
  temp->Lock();
  EXPECT_TRUE(temp->IsLocked());
  temp->Unlock();
  {
    // Like a nested write state, the nested temporary state commits into its parent, and the text
    // becomes visible through temp.
    std::unique_ptr<TTempState2> nested = service.CreateNestedTempState(*temp);
    TCellPtr block = Block(1, "sandbox");
    nested->ObjPut(1, block.get());
    nested->Commit();
  }
  EXPECT_EQ(Read(*temp, 1), "sandbox");
  // The lowest temporary state has no parent to commit into, so its changes can never be applied
  // to the store.
  EXPECT_EQ(test::ErrorOf([&] { temp->Commit(); }),
            Cp("Для временного самого нижнего уровня недопустимо применение"));
  // A real commit makes the temporary state inactive, because the data it was built on has moved
  // on. It still counts as open until it is destroyed.
  CommitTexts({{1, "two"}});
  EXPECT_FALSE(temp->IsActive());
  EXPECT_EQ(service.OpenTempStates, 1);
  temp.reset();
  EXPECT_EQ(service.OpenTempStates, 0);
  std::unique_ptr<TReadState2> reader = service.CreateReadState();
  // The sandbox text never reached the store; the real commit decides the value.
  EXPECT_EQ(Read(*reader, 1), "two");
}

}  // namespace
}  // namespace zn
