// The standard store engine: a first start on empty folders, commits into the hot point's
// journal and the reserve's, the in-use marks of the tail banks, safe points by interval
// and by limit, a refused commit, the geometry of an existing store, the recovery after a
// crash (and a read-only start on it) and the status texts.
#include "store/standard/StandartZnStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/platform/DateUtils.h"
#include "store/service/EnterpriseObjectService.h"
#include "store/tests/ServiceTestSupport.h"
#include "store/tests/StandardStoreFixture.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::FileBytes;

// The date part of a point folder's name. The tests append a six-digit number to it, so the first
// point of a day ends in _000001.
std::string Today() {
  return FormatDateTime("yyyy-mm-dd", Now());
}

// The records of a journal bank file: id and the bytes of the cell object.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> JournalRecords(const std::string& path) {
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
  const std::vector<uint8_t> bytes = FileBytes(path);
  // Records start right behind the bank header and lie back to back, each a fixed-size prefix
  // followed by as many bytes as the prefix gives in Size.
  std::size_t at = kBankHeaderSize;
  while (at + kPrefixSize <= bytes.size()) {
    const TZnPrefix prefix = DecodePrefix(bytes.data() + at);
    at += kPrefixSize;
    // A record whose bytes run past the end of the file is left out, so the result holds whole
    // records only.
    if (at + prefix.Size > bytes.size()) break;
    records.emplace_back(prefix.ObjID, std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                            bytes.begin() + static_cast<std::ptrdiff_t>(at + prefix.Size)));
    at += prefix.Size;
  }
  return records;
}

// Adds to the shared fixture searches by part of a log line and the replay loop that a store left
// in zssReexecuting expects from its caller.
class StandartZnStoreTest : public test::StandardStoreTest {
 protected:
  bool LoggedPart(std::string_view part) const {
    for (const std::string& line : Lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  // The index of the first line containing the text, -1 when none.
  int LineIndex(std::string_view part, int from = 0) const {
    // The search runs over one copy of the log. Callers compare the returned indexes to prove that
    // one step was logged before another.
    const auto lines = Lines();
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
      if (lines[static_cast<std::size_t>(i)].find(part) != std::string::npos) return i;
    return -1;
  }
  // Re-executes the journal's transactions 1 to last as the start does, and checks that
  // nothing follows them.
  static void ReplayJournal(TStandartZnStore& store, int32_t last) {
    // Each round repeats the order of a normal commit, AddTransaction and then SetDBVersion, but
    // takes the record from the store's own enumeration. A failed ASSERT leaves only this helper,
    // so the calling test goes on to its next line.
    for (int32_t id = 1; id <= last; ++id) {
      ASSERT_TRUE(store.ReexecNextChecked());
      EXPECT_EQ(store.EnumTransactionId(), id);
      // Replayed under its id: the journal holds it already and takes nothing.
      TCellPtr record(CellObjCopy(store.GetEnumTransaction()));
      store.AddTransaction(id, record.get(), true);
      EXPECT_EQ(store.LastTransactionId(), id);
      store.SetDBVersion(id);
    }
    EXPECT_FALSE(store.ReexecNextChecked());
  }
  int LastLineIndex(std::string_view part) const {
    const auto lines = Lines();
    // The size is cast before 1 is subtracted, so an empty log gives -1 and the loop is skipped;
    // unsigned arithmetic would wrap round.
    for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i)
      if (lines[static_cast<std::size_t>(i)].find(part) != std::string::npos) return i;
    return -1;
  }
};

TEST_F(StandartZnStoreTest, AFirstStartOnEmptyFoldersLaysDownTheAreasAndTheFirstPoint) {
  auto store = StartStore(StoreParams());
  EXPECT_EQ(store->State(), zssWorking);
  const std::vector<std::string> banks{"00001.zna", "00001.znc", "00001.znl", "00001.zno"};
  // Names leaves folders out by default, so the arc folder inside W does not appear. The vectors
  // are compared in order, not as sets.
  EXPECT_EQ(Names(W()), banks);
  EXPECT_EQ(Names(A()), banks);
  const std::string point = Today() + "_000001";
  ASSERT_EQ(Names(R(), true), std::vector<std::string>{point});
  const std::vector<uint8_t> info = FileBytes(R() + "/" + point + "/Info.ini");
  const std::string infoText(info.begin(), info.end());
  EXPECT_NE(infoText.find("[main]\r\n"), std::string::npos) << infoText;
  // Info.ini is compared as raw bytes, which is why the Russian name needs the _cp literal and the
  // line ends are written out as \r\n.
  EXPECT_NE(infoText.find("name=Первая точка\r\n"_cp), std::string::npos);
  EXPECT_NE(infoText.find("time="), std::string::npos);
  // The geometry is stored as text in the header of the .znc bank: the cluster size at offset 100
  // and the clusters per bank at 110, each 8 characters wide.
  EXPECT_EQ(FieldOf(W() + "/00001.znc", 100, 8), "64");
  EXPECT_EQ(FieldOf(W() + "/00001.znc", 110, 8), "262144");
  // One base GUID in every bank, the compressed copies included.
  const std::string guid = FieldOf(W() + "/00001.znl", 35, 38);
  // 38 characters are 32 hex digits, 4 hyphens and 2 braces. FieldOf trims trailing blanks and
  // zeros, so without this check empty fields everywhere would pass the comparison below.
  EXPECT_EQ(guid.size(), 38u);
  for (const std::string& folder : {W(), A(), R() + "/" + point}) {
    for (const std::string& name : Names(folder)) {
      // Info.ini is plain text without a bank header, so it has no GUID field to compare.
      if (name == "Info.ini") continue;
      EXPECT_EQ(FieldOf(folder + "/" + name, 35, 38), guid) << folder << "/" << name;
    }
  }
  EXPECT_TRUE(Logged("Внимание! Резервное хранилище не задано."_cp));
  // The first start makes a point of the still empty archive, the second removes it and
  // makes the first point anew from the archive written in between.
  EXPECT_TRUE(LoggedPart("Начало работы. Ситуация 0. Горячая точка - пустая"_cp));
  // The search begins at the line of situation 0, so a point logged before that line would not
  // satisfy the check.
  EXPECT_GE(LineIndex("Создание контрольной точки: Первая точка"_cp,
                      LineIndex("Ситуация 0."_cp)), 0);
  EXPECT_TRUE(Logged("Хранилище данных инициализировано."_cp));
  EXPECT_TRUE(Logged(" db version: 0"));
  EXPECT_EQ(store->DBVersion(), 0);
  EXPECT_EQ(store->NextObjId(), 1u);
  // In an empty store the next list id is 2147483647, the same number that the status report
  // prints as IDL, while object ids begin at 1.
  EXPECT_EQ(store->NextListId(), 0x7FFFFFFFu);
  EXPECT_EQ(store->Communicator().ProgressDepth(), 0u);
  StopStore(store);
}

TEST_F(StandartZnStoreTest, WithAReserveEachCommitIsARecordOfBothHotJournals) {
  auto store = StartStore(StoreParams(true));
  const std::string today = Today();
  // The reserve's point of the empty archive stays beside the one made anew.
  EXPECT_EQ(Names(X(), true),
            (std::vector<std::string>{today + "_000001", today + "_000002"}));
  // A point made of an empty archive has no banks to copy, so its folder holds the description
  // alone.
  EXPECT_EQ(Names(X() + "/" + today + "_000001"), std::vector<std::string>{"Info.ini"});
  std::vector<std::vector<uint8_t>> committed;
  for (int32_t id = 1; id <= 3; ++id) {
    TCellPtr record = Record(id, "transaction " + std::to_string(id));
    // The two steps of Commit are written out here because the record's bytes are needed
    // afterwards for comparison with both journals.
    store->AddTransaction(id, record.get(), true);
    store->SetDBVersion(id);
    committed.push_back(BytesOf(record.get()));
  }
  // The hot points carry different numbers: the roll-back area made its first point anew under
  // _000001, while the reserve kept that one and went on with _000002.
  for (const std::string& journal : {R() + "/" + today + "_000001/00001.znj",
                                     X() + "/" + today + "_000002/00001.znj"}) {
    SCOPED_TRACE(journal);
    const auto records = JournalRecords(journal);
    // An ASSERT, because the loop below indexes three records and must not run on a shorter list.
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(records[i].first, i + 1);
      EXPECT_EQ(records[i].second, committed[i]);
    }
  }
  for (int32_t id = 1; id <= 3; ++id) {
    // The found record comes back as a cell that the caller has to free, hence the TCellPtr. An id
    // that is not in the journals gives null, as the check for 4 shows.
    TCellPtr found(store->FindTransactionChecked(id));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(BytesOf(found.get()), committed[static_cast<std::size_t>(id - 1)]);
  }
  EXPECT_EQ(store->FindTransactionChecked(4), nullptr);
  EXPECT_EQ(store->LastTransactionIDChecked(), 3);
  EXPECT_EQ(store->LastReadTransactionId(), 3);
  EXPECT_FALSE(Logged("Внимание! Резервное хранилище не задано."_cp));
  StopStore(store);
}

TEST_F(StandartZnStoreTest, TheTailBanksAreMarkedInUseFromTheFirstCommitUntilACleanStop) {
  // The areas are laid down and closed first, so the marks read below come from an ordinary start
  // and not from the one that creates the banks.
  auto store = StartStore(StoreParams());
  StopStore(store);
  store = StartStore(StoreParams());
  const char* tails[] = {"00001.znc", "00001.znl", "00001.zno"};
  // The 8 characters at offset 25 hold the DB version a bank was closed with, or -1 while it is in
  // use. Here they go from 0 to -1 at the first commit and to 2 at the stop after the second.
  for (const char* name : tails) EXPECT_EQ(FieldOf(W() + "/" + name, 25, 8), "0") << name;
  // Offset 80 of the .znc bank holds a modification counter. Its value before the commits is kept
  // to show later that the archive's map really was rewritten.
  const int32_t arcModCount = std::stoi(FieldOf(A() + "/00001.znc", 80, 8));
  Commit(*store, 1);
  for (const char* name : tails) EXPECT_EQ(FieldOf(W() + "/" + name, 25, 8), "-1") << name;
  EXPECT_EQ(FieldOf(W() + "/00001.zna", 25, 8), "0");
  Commit(*store, 2);
  StopStore(store);
  // Closed with the DB version; a bank never opened for writing keeps its value.
  for (const std::string& folder : {W(), A()}) {
    for (const char* name : tails) {
      EXPECT_EQ(FieldOf(folder + "/" + name, 25, 8), "2") << folder << "/" << name;
    }
    EXPECT_EQ(FieldOf(folder + "/00001.zna", 25, 8), "0") << folder;
  }
  // The archive took the map again, its counter with it.
  EXPECT_EQ(FieldOf(A() + "/00001.znc", 80, 8), FieldOf(W() + "/00001.znc", 80, 8));
  // Equal counters alone would also fit two maps that nobody touched; the rise above the old value
  // rules that out.
  EXPECT_GT(std::stoi(FieldOf(A() + "/00001.znc", 80, 8)), arcModCount);
  // The next start finds all three in agreement.
  store = StartStore(StoreParams());
  EXPECT_EQ(store->State(), zssWorking);
  EXPECT_EQ(store->DBVersion(), 2);
  StopStore(store);
}

TEST_F(StandartZnStoreTest, AnAutomaticPointWaitsForItsInterval) {
  auto store = StartStore(StoreParams());
  CommitRange(*store, 1, 150);
  // The first point holds version 0 and the journal ends at 150, so 2000 - 150 = 1850 transactions
  // are still to go and no point is made.
  store->CreateSafePoint("Очередная контрольная точка"_cp, 2000);
  EXPECT_TRUE(Logged("До автоматического создания контрольной точки осталось 1850 транзакций из 2000. "_cp));
  EXPECT_EQ(store->RollBack()->PointCount(), 1);
  StopStore(store);
  // At the next start the interval of 100 has passed: the point is made from the
  // archive, and its journal continues after 150.
  TZnSParams params = StoreParams();
  // 150 transactions since the last point now exceed the interval. The clean stop has brought the
  // archive up to 150, so the point made at the start has that data version.
  params.SafePointInterval = 100;
  store = StartStore(params);
  ASSERT_EQ(store->RollBack()->PointCount(), 2);
  EXPECT_EQ(store->GetHotPoint()->DataVersion(), 150);
  EXPECT_EQ(store->GetHotPoint()->GetName(), "Очередная контрольная точка"_cp);
  Commit(*store, 151);
  // The new point's journal begins one above its data version, so the journals of the two points
  // join without a gap: 1 to 150, then 151.
  EXPECT_EQ(store->GetHotPoint()->Journal().GetFirstID(), 151u);
  const std::vector<std::string> names = Names(R() + "/" + Today() + "_000002");
  EXPECT_NE(std::find(names.begin(), names.end(), "00002.znj"), names.end())
      << "journal banks keep rising across points";
  StopStore(store);
  store = StartStore(params);
  EXPECT_EQ(store->State(), zssWorking);
  EXPECT_TRUE(store->GetHotPoint()->IsIntegral());
  StopStore(store);
}

// Four points are made in all, one by the first start and one in each of three rounds. A limit of
// 1 still leaves two of them, and the log accordingly names the limit as 2.
TEST_F(StandartZnStoreTest, APointsLimitOfOneKeepsTwoPoints) {
  TZnSParams params = StoreParams();
  params.PointsLimit = 1;
  auto store = StartStore(params);
  for (int32_t round = 1; round <= 3; ++round) {
    Commit(*store, round);
    // The point is made between Stop and Start because a running store's archive lags behind the
    // journal, and a point is refused then. The same object can be started again without another
    // Init.
    store->Stop();
    // Stopped, the archive holds what the journal ends at.
    store->CreateSafePoint("точка "_cp + std::to_string(round), 0);
    store->Start();
  }
  EXPECT_EQ(store->RollBack()->PointCount(), 2);
  EXPECT_EQ(Names(R(), true).size(), 2u);
  EXPECT_TRUE(LoggedPart("(Превышен заданный лимит=2)"_cp));
  EXPECT_EQ(store->GetHotPoint()->GetName(), "точка 3"_cp);
  EXPECT_EQ(store->GetHotPoint()->DataVersion(), 3);
  // Transaction 3 was journaled before the point that holds version 3 was made, so the search has
  // to reach back into the journal of the point before it.
  TCellPtr third(store->FindTransactionChecked(3));
  EXPECT_NE(third, nullptr);
  StopStore(store);
}

TEST_F(StandartZnStoreTest, APointIsNotMadeWhereTheArchiveLagsBehindTheJournal) {
  auto store = StartStore(StoreParams());
  CommitRange(*store, 1, 5);
  // The archive holds version 0, the journal ends at 5: a point of the archive whose
  // journal went on at 6 would lose 1 to 5.
  store->CreateSafePoint("по запросу"_cp, 0);
  EXPECT_EQ(store->RollBack()->PointCount(), 1);
  EXPECT_TRUE(LoggedPart("Контрольная точка не создана: архив рабочей области (версия 0)"_cp));
  StopStore(store);
  store = StartStore(StoreParams());
  // The refusal leaves the store usable: it stops cleanly, and the next start has nothing to
  // re-execute.
  EXPECT_EQ(store->State(), zssWorking);
  StopStore(store);
}

TEST_F(StandartZnStoreTest, ACommitNotAboveTheJournalsLastIsRefusedAndNotJournaled) {
  auto store = StartStore(StoreParams(true));
  CommitRange(*store, 1, 5);
  const std::string journal = R() + "/" + Today() + "_000001/00001.znj";
  const std::string reserve = X() + "/" + Today() + "_000002/00001.znj";
  // The files of both journals are kept byte for byte, since a refusal that came after the first
  // write would leave one of them longer.
  const auto before = FileBytes(journal);
  const auto reserveBefore = FileBytes(reserve);
  TCellPtr record = Record(3);
  // The journal ends at 5, so id 3 is turned down. Ids must rise; only a replay hands in an id
  // that the journal already holds.
  EXPECT_EQ(ErrorOf([&] { store->AddTransaction(3, record.get(), true); }),
            "Переданная транзакция младше последней"_cp);
  EXPECT_EQ(FileBytes(journal), before);
  EXPECT_EQ(FileBytes(reserve), reserveBefore);
  EXPECT_EQ(store->LastTransactionId(), 5);
  // The next id goes on as usual.
  Commit(*store, 6);
  EXPECT_EQ(store->LastTransactionIDChecked(), 6);
  StopStore(store);
}

TEST_F(StandartZnStoreTest, AnExistingStoreKeepsItsGeometry) {
  auto store = StartStore(StoreParams());
  StopStore(store);
  TZnSParams params = StoreParams();
  // The parameters ask for 128 and 1000, but the banks on disk were laid out with 64 and 262144.
  // The stored values win, since other ones would place the clusters at wrong offsets.
  params.ClusterSize = 128;
  params.ClustersPerBank = 1000;
  store = StartStore(params);
  EXPECT_EQ(store->Communicator().ClusterSize(), 64);
  EXPECT_EQ(store->Communicator().ClustersPerBank(), 262144);
  EXPECT_TRUE(Logged(" claster size: 64"));
  StopStore(store);
}

TEST_F(StandartZnStoreTest, ACrashedStoreIsRestoredFromTheArchiveAndReexecutesItsJournal) {
  // The helper is a process of its own working in this test's folder, so it can end without
  // closing its store while the test goes on with the files it left.
  ASSERT_EQ(RunHelper(262144, "commit", 3), 0);
  // Read-only, the crashed store does not start and no file changes.
  std::map<std::string, std::vector<uint8_t>> before, after;
  SnapshotTree(dir_, before);
  // The log files are taken out of both snapshots, because they may grow during the attempt
  // without any change to the store.
  before.erase(dir_ + "/test.log");
  before.erase(dir_ + "/child.log");
  TZnSParams readOnly = StoreParams();
  readOnly.ReadOnly = true;
  {
    // The store is built by hand because StartStore would throw before handing it over. After the
    // failed start it is still only initialized, so Done is called without Stop.
    TStandartZnStore store(readOnly);
    store.Init(false);
    EXPECT_EQ(ErrorOf([&] { store.Start(); }),
              "Начало работы. Ситуация -1. В режиме только для чтения рабочая область завалена."_cp);
    EXPECT_EQ(store.State(), zssInitialized);
    store.Done();
  }
  SnapshotTree(dir_, after);
  after.erase(dir_ + "/test.log");
  after.erase(dir_ + "/child.log");
  // Comparing the maps finds added and removed files as well as changed bytes.
  EXPECT_EQ(after, before);

  auto store = StartStore(StoreParams());
  const int clear = LineIndex("Начало работы. Ситуация 1.3. Рабочая область завалена или пуста -> Удаление данных рабочей области."_cp);
  ASSERT_GE(clear, 0);
  // rfind with position 0 tests whether the line begins with the text.
  EXPECT_EQ(Lines()[static_cast<std::size_t>(clear)].rfind("Очистка данных: Рабочая область("_cp, 0), 0u);
  const int restore = LineIndex("Начало работы. Ситуация 4. Архив целостный, данные завалены."_cp);
  ASSERT_GT(restore, clear);
  EXPECT_EQ(Lines()[static_cast<std::size_t>(restore)].rfind("Восстановление из архива: "_cp, 0), 0u);
  EXPECT_GT(LineIndex("Активирован режим переисполнения."_cp), restore);
  // The restored archive lacks the three journaled transactions, so the store waits for its caller
  // to run 1 to 3 again before it counts as working.
  EXPECT_EQ(store->State(), zssReexecuting);
  EXPECT_EQ(store->GetReexecFirstID(), 1);
  EXPECT_EQ(store->GetReexecLastID(), 3);
  ReplayJournal(*store, 3);
  // The journal still ends at 3 after the replay, and the next start finds the areas in agreement
  // at version 3.
  EXPECT_EQ(store->GetHotPoint()->Journal().GetLastID(), 3u);
  StopStore(store);
  store = StartStore(StoreParams());
  EXPECT_EQ(store->State(), zssWorking);
  EXPECT_EQ(store->DBVersion(), 3);
  StopStore(store);
}

// The commit that crashed inside its sync left the flush position naming a record that
// is not whole: the start replays the journal up to the last whole record, and the
// store takes that transaction's id again as a new commit.
TEST_F(StandartZnStoreTest, AJournalRecordTornByACrashIsNotReplayedAndItsIdIsTakenAgain) {
  ASSERT_EQ(RunHelper(262144, "commit", 3), 0);
  std::map<std::string, std::vector<uint8_t>> files;
  SnapshotTree(dir_, files);
  std::string journalPath;
  for (const auto& [path, bytes] : files)
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".znj") == 0) journalPath = path;
  ASSERT_FALSE(journalPath.empty());
  std::vector<uint8_t> bytes = files[journalPath];
  ASSERT_GT(bytes.size(), 1024u);
  // The header keeps the flush position as 8 characters of text at offset 90. It counts from 1
  // behind the 1024-byte header, so position 1 is file offset 1024; hence the - 1 below.
  const std::size_t third =
      static_cast<std::size_t>(std::stoi(std::string(bytes.begin() + 90, bytes.begin() + 98)));
  // The cut has to fall inside the file, otherwise resize would lengthen it with zeros instead of
  // tearing the record.
  ASSERT_LT(1024 + third - 1 + 20, bytes.size());
  bytes.resize(1024 + third - 1 + 20);  // the prefix and 8 bytes of the third record
  test::WriteBytes(journalPath, bytes);

  auto store = StartStore(StoreParams());
  EXPECT_TRUE(LoggedPart("Последняя запись банка "_cp));
  ASSERT_EQ(store->State(), zssReexecuting);
  EXPECT_EQ(store->GetReexecFirstID(), 1);
  EXPECT_EQ(store->GetReexecLastID(), 2);
  ReplayJournal(*store, 2);
  StopStore(store);
  store = StartStore(StoreParams());
  ASSERT_EQ(store->State(), zssWorking);
  EXPECT_EQ(store->DBVersion(), 2);
  const std::vector<uint8_t> thirdRecord = test::TransactionBytes(3);
  TCellPtr record(CellObjFromBuffer(thirdRecord.data(), static_cast<int64_t>(thirdRecord.size())));
  // Id 3 is accepted as new because the journal now ends at 2, the last whole record.
  store->AddTransaction(3, record.get(), true);
  EXPECT_EQ(store->GetHotPoint()->Journal().GetLastID(), 3u);
  StopStore(store);
}

TEST_F(StandartZnStoreTest, TheStatusReportAndTheSnapshotLine) {
  auto store = StartStore(StoreParams());
  TStringList lines;
  store->GetInfo(lines);
  const std::vector<std::string> all = test::Lines(lines);
  ASSERT_GE(all.size(), 6u);
  // The last six lines do not depend on the store's contents, so they are compared as a block; the
  // ASSERT above makes stepping back six lines valid.
  const std::vector<std::string> tail(all.end() - 6, all.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Резервные контрольные точки не заданы."_cp, "", "", "",
                                            "m* - наличие модификаций"_cp, ""}));
  EXPECT_EQ(all[0], "");
  EXPECT_EQ(all[1], "Размещение рабочей области: "_cp + W());
  // 64 bytes times 262144 clusters is 16777216 bytes, or 16 MB. The 1024-byte header takes the
  // room of 16 clusters, which leaves 262144 - 16 = 262128 for data.
  EXPECT_NE(std::find(all.begin(), all.end(), "Размер банка - 16,00 Мбайт"_cp), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "Кластеров данных в банке - 262128 штук"_cp), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "Следующий IDO=1, cледующий IDL=2147483647 : "_cp),
            all.end());
  // The empty object data bank of the work area shows 100 %; the first point has no
  // journal bank, so no line of transactions.
  const auto objects = std::find_if(all.begin(), all.end(), [](const std::string& line) {
    return line.find("Объекты"_cp) != std::string::npos;
  });
  ASSERT_NE(objects, all.end());
  EXPECT_EQ(*objects, "       0 Объекты"_cp);
  // The line after the heading exists, because the heading is not one of the six closing lines
  // compared above.
  EXPECT_NE((objects + 1)->find("  100%(0) "), std::string::npos) << *(objects + 1);
  for (const std::string& line : all) {
    EXPECT_EQ(line.find("Транзакции"_cp), std::string::npos) << line;
  }
  Commit(*store, 1);
  // The list is emptied so that the search below sees the second report alone.
  lines.Clear();
  store->GetInfo(lines);
  const std::vector<std::string> withJournal = test::Lines(lines);
  const auto journal = std::find_if(withJournal.begin(), withJournal.end(), [](const std::string& line) {
    return line.find("Транзакции"_cp) != std::string::npos;
  });
  ASSERT_NE(journal, withJournal.end());
  EXPECT_EQ(*journal, "           1 Транзакции m* 1 > 1"_cp);
  StopStore(store);

  // Three points: the snapshot names only the oldest.
  for (int32_t round = 2; round <= 3; ++round) {
    store = StartStore(StoreParams());
    Commit(*store, round);
    store->Stop();
    store->CreateSafePoint("точка"_cp, 0);
    store->Done();
    store.reset();
  }
  ASSERT_EQ(Names(R(), true).size(), 3u);
  store = StartStore(StoreParams());
  // Earlier starts in this test logged the same line, so the last occurrence is the one that
  // belongs to the start with three points.
  const int line = LastLineIndex("Хранилище данных: запуск.Cнимок данных: рабочая область: "_cp);
  ASSERT_GE(line, 0);
  const std::string snapshot = Lines()[static_cast<std::size_t>(line)];
  EXPECT_NE(snapshot.find(Today() + "_000001: "), std::string::npos) << Cp1251ToUtf8(snapshot);
  EXPECT_EQ(snapshot.find("_000002"), std::string::npos);
  EXPECT_EQ(snapshot.find("_000003"), std::string::npos);
  EXPECT_NE(snapshot.find(";  архив: 4/"_cp), std::string::npos) << Cp1251ToUtf8(snapshot);
  StopStore(store);
}

TEST_F(StandartZnStoreTest, TruncatingTheJournalCutsBothHotJournals) {
  auto store = StartStore(StoreParams(true));
  CommitRange(*store, 1, 5);
  // The id given is the last one kept: 4 and 5 go from the hot journals of both the roll-back area
  // and the reserve, and a search for 4 then finds nothing.
  store->TruncateJournal(3);
  EXPECT_EQ(store->GetHotPoint()->GetLastID(), 3u);
  EXPECT_EQ(store->Reserve()->GetHotPoint()->GetLastID(), 3u);
  EXPECT_EQ(store->LastTransactionIDChecked(), 3);
  EXPECT_EQ(store->FindTransactionChecked(4), nullptr);
  store->FlushJournal();
  StopStore(store);
}

TEST_F(StandartZnStoreTest, TheEnterpriseServiceKeepsItsObjectsInTheStandardStore) {
  // Each call builds a new set of parameters, since a service takes ownership of the one it is
  // given.
  auto makeParams = [this] {
    auto params = std::make_unique<TObjServParams>();
    test::SmallService(*params);
    params->InMemory = false;
    params->WorkFolder = W();
    params->RollbackFolder = R();
    return params;
  };
  // The objects are committed first through the write state, then the transaction record is
  // journaled under the version that the state gave. The state is released before
  // CommitTransaction, so the version is read from it beforehand.
  auto commit = [](TEnterpriseObjectService& service, uint32_t id, std::string_view text) {
    std::unique_ptr<TWriteState2> state = service.CreateWriteState();
    const int32_t version = state->GetDBVersion();
    TCellPtr block(test::MakeBlock(id, text));
    state->ReserveObjIds(id);
    state->ObjPut(id, block.get());
    state->Commit();
    state.reset();
    TCellPtr record = Record(version, text);
    service.CommitTransaction(version, record.get(), false);
    return version;
  };
  auto read = [](TEnterpriseObjectService& service, uint32_t id) {
    std::unique_ptr<TReadState2> reader = service.CreateReadState();
    TObjAccess2Ptr access = reader->GetObj(id);
    // The text is taken into a string of its own before the access is released, so nothing refers
    // to the object afterwards.
    std::string text = test::TextOf(access->GetObj());
    access->Release();
    return text;
  };
  TEnterpriseObjectService service(makeParams());
  service.Start();
  EXPECT_FALSE(service.IsReexecPending());
  EXPECT_EQ(commit(service, 1, "A"), 1);
  EXPECT_EQ(commit(service, 2, "B"), 2);
  EXPECT_EQ(commit(service, 1, "C"), 3);
  // The writer finishes its queue before the store stops.
  service.Stop(0);
  service.Start();
  // Object 1 was written at versions 1 and 3, so the restarted service has to return the later
  // text, C, while object 2 keeps B from version 2.
  EXPECT_EQ(read(service, 1), "C");
  EXPECT_EQ(read(service, 2), "B");
  EXPECT_EQ(service.GetTransactionVersion(), 3);
  service.FetchLast();
  ASSERT_NE(service.Cursor(), nullptr);
  EXPECT_EQ(GetI32(CellObjGetProps(service.Cursor())), 3);
  EXPECT_EQ(service.GetCursorTransactionId(), 3);
  // Cleared, the service goes on with a fresh store.
  service.ClearData();
  EXPECT_EQ(read(service, 1), "<nil>");
  EXPECT_EQ(service.Control().Store().DBVersion(), 0);
  // Versions start over after the clearing: the store is back at 0 and the next commit gets 1.
  EXPECT_EQ(commit(service, 1, "D"), 1);
  service.Stop(0);

  // Read-only, a start that fails leaves no store behind.
  auto readOnly = makeParams();
  readOnly->ReadOnly = true;
  // The helper works on the same folders, so the first service has to be stopped before it runs.
  ASSERT_EQ(RunHelper(262144, "commit", 1), 0);
  TEnterpriseObjectService reader(std::move(readOnly));
  // The service passes the store's own message on unchanged. No Stop follows, because the start
  // never completed.
  EXPECT_EQ(ErrorOf([&] { reader.Start(); }),
            "Начало работы. Ситуация -1. В режиме только для чтения рабочая область завалена."_cp);
}

}  // namespace
}  // namespace zn
