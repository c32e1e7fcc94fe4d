// The start-up recovery, situation by situation: each case leaves the store's folders as
// some failure or older copy would, starts the store and checks what the recovery logged
// and what state (or error) the start reached. The crash of a running store (1.3, 4 and
// re-execution) is StandartZnStoreTest's, with a process of its own.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/platform/DateUtils.h"
#include "store/standard/StandartZnStore.h"
#include "store/tests/StandardStoreFixture.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::FileBytes;
using test::WriteBytes;

// Each test writes into the folders W() (work area), A() (archive) and R() (recovery points)
// first, then starts a store on them and reads the recorded log. The helpers work on files of a
// stopped store.
class RecoveryTest : public test::StandardStoreTest {
 protected:
  // Starts, runs the work, stops.
  void Session(const TZnSParams& params, const std::function<void(TStandartZnStore&)>& work = {}) {
    // An empty `work` is allowed: the store is then only started and stopped, which leaves the
    // folders of a closed store at version 0.
    auto store = StartStore(params);
    if (work) work(*store);
    StopStore(store);
  }
  void Session(const std::function<void(TStandartZnStore&)>& work = {}) {
    Session(StoreParams(), work);
  }
  // Overwrites bytes of a file.
  static void Patch(const std::string& path, std::size_t offset, std::string_view bytes) {
    std::vector<uint8_t> content = FileBytes(path);
    // The patch must fit inside the file, so its length never changes. A fatal assertion returns
    // from this helper only; the case loop checks HasFatalFailure() after the setup for that
    // reason.
    ASSERT_LE(offset + bytes.size(), content.size()) << path;
    std::copy(bytes.begin(), bytes.end(), content.begin() + static_cast<std::ptrdiff_t>(offset));
    WriteBytes(path, content);
  }
  // Marks a bank file as crashed (saved value -1).
  static void MarkCrashed(const std::string& path) { Patch(path, 25, "-1      "); }
  // The folder name holds the date as well as the number, so this path fits only a point made on
  // the current day, as those of the running test are.
  std::string Point(int32_t number) const {
    return R() + "/" + TZnSRollBack::PointFolderName(Now(), number);
  }
  // Looks for a substring in each recorded line. The lines are in code page 1251, so the part has
  // to be converted first, with _cp or Utf8ToCp1251.
  bool LoggedPart(std::string_view part) const {
    for (const std::string& line : Lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
};

// One situation: `setup` leaves the folders, and the remaining fields say what the next start must
// log and reach. With state 0 `version` is not looked at; with another state `error` is not.
struct RecoveryCase {
  const char* what;
  std::function<void()> setup;
  const char* logged;  // UTF-8; a part of a line
  uint8_t state;       // 0: the start raises `error`
  int32_t version;
  const char* error;
  // A second start finds nothing to recover (a hot point of an empty store never
  // settles: each start makes a new one).
  bool settles = true;
};

TEST_F(RecoveryTest, EverySituationEndsInAgreementOrAsksForAPerson) {
  const RecoveryCase cases[] = {
      {"a damaged archive is cleared and written again",
       [this] {
         Session([](TStandartZnStore& s) { Commit(s, 1); });
         MarkCrashed(A() + "/00001.znl");
       },
       "Начало работы. Ситуация 2. Целостные даннные и заваленный архив", zssWorking, 1, ""},
      {"an archive behind the work area is written again",
       [this] {
         Session();
         TZnSParams noArchive = StoreParams();
         // The first session leaves both areas at version 0. This one commits with the archive
         // switched off, so the work area reaches 1 and the archive stays at 0.
         noArchive.NoArchive = true;
         Session(noArchive, [](TStandartZnStore& s) { Commit(s, 1); });
       },
       "Начало работы. Ситуация 3. Архив младше рабочей области", zssWorking, 1, ""},
      {"an archive ahead of the work area is restored",
       [this] {
         Session();
         // The work area's files are kept as they were at version 0 and put back after commit 1,
         // which leaves the work area at 0 and the archive at 1.
         std::map<std::string, std::vector<uint8_t>> old;
         for (const std::string& name : Names(W())) old[name] = FileBytes(W() + "/" + name);
         Session([](TStandartZnStore& s) { Commit(s, 1); });
         for (const auto& [name, bytes] : old) WriteBytes(W() + "/" + name, bytes);
       },
       "Начало работы. Ситуация 5. Архив старше данных", zssWorking, 1, ""},
      {"without a work area and an archive both come from the hot point",
       [this] {
         // The data in the point is from before the commits, so the start ends at version 0 with
         // transactions 1 to 3 still to be executed again; hence zssReexecuting.
         Session([](TStandartZnStore& s) { CommitRange(s, 1, 3); });
         RemoveFileOrDir(W());
       },
       "Ситуация 7. Архив и данные завалены или пусты -> восстановление данных из контрольной точки.",
       zssReexecuting, 0, ""},
      {"a hot point of an empty store makes a new point",
       [this] { Session(); },
       "Ситуация 8,5. Данные и архив - целые, Контрольная точка пустая. -> Принудительное создание контрольной точки.",
       zssWorking, 0, "", false},
      {"a hot point behind the archive gives its data to both",
       [this] {
         auto store = StartStore(StoreParams());
         CommitRange(*store, 1, 2);
         store->Stop();
         // Point 2 is made at version 2 and commit 3 follows it. With its journal bank 00002.znj
         // deleted the point reaches only 2 while both areas stand at 3, and the expected version
         // is 2: the point wins and commit 3 is given up.
         store->CreateSafePoint("вторая"_cp, 0);
         store->Start();
         Commit(*store, 3);
         StopStore(store);
         ASSERT_TRUE(DeleteFile(Point(2) + "/00002.znj"));
       },
       "Ситуация 9. Данные и архив - целые, нет соответствия контрольной точке -> Взять данные в контрольной точке.",
       zssWorking, 2, ""},
      {"a damaged journal in the hot point stops the start",
       [this] {
         Session([](TStandartZnStore& s) { CommitRange(s, 1, 3); });
         const std::string journal = Point(1) + "/00001.znj";
         const std::vector<uint8_t> bytes = FileBytes(journal);
         // A byte of the second record's data (its prefix left as it is).
         const uint32_t first = GetU32(bytes.data() + kBankHeaderSize);
         // A record is a prefix, whose first word is the data length, and then the data. With a
         // first record of 32 bytes the offset is 1024 + 12 + 32 + 12 + 20 = 1100. The third
         // record stays whole, so the damage is not at the journal's tail.
         Patch(journal, kBankHeaderSize + kPrefixSize + first + kPrefixSize + 20, "\x5A");
       },
       "Начало работы. Ситуация 1. Горячая точка завалена -> необходимо ручное вмешательство.", 0,
       0,
       "Начало работы. Ситуация 1. Горячая точка восснановления содержит ошибки. Обратитесь в службу поддержки."},
      {"no point and both areas damaged stop the start",
       [this] {
         Session();
         // Without the points folder the two areas are the only sources left, and marking a bank
         // of each as crashed takes both away.
         RemoveFileOrDir(R());
         MarkCrashed(W() + "/00001.znl");
         MarkCrashed(A() + "/00001.znl");
       },
       "Начало работы. Ситуация 1.1. Нет контрольной точки, данные и архив не корректны. -> необходимо ручное вмешательство.",
       0, 0,
       "Начало работы. Ситуация 1.1. Нет горячей точки восстановления, данные и архив не корректны.. Обратитесь в службу поддержки."},
  };
  for (const RecoveryCase& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveFileOrDir(W());
    RemoveFileOrDir(R());
    c.setup();
    // An assertion that failed inside `setup` only left the lambda; going on would judge a start
    // on half-prepared folders.
    if (HasFatalFailure()) return;
    // The setup ran stores of its own. Their lines must go, or a message from them could satisfy
    // the check of this start.
    rec_.Reset();
    auto store = std::make_unique<TStandartZnStore>(StoreParams());
    store->Init(false);
    if (c.state == 0) {
      EXPECT_EQ(ErrorOf([&] { store->Start(); }), Utf8ToCp1251(c.error));
      // A refused start leaves the store initialised but not running, so Done() is called without
      // Stop().
      EXPECT_EQ(store->State(), zssInitialized);
      EXPECT_TRUE(LoggedPart(Utf8ToCp1251(c.logged)));
      store->Done();
      continue;
    }
    store->Start();
    EXPECT_TRUE(LoggedPart(Utf8ToCp1251(c.logged)));
    EXPECT_EQ(store->State(), c.state);
    EXPECT_EQ(store->DBVersion(), c.version);
    EXPECT_TRUE(store->WorkArea()->IsIntegral());
    EXPECT_TRUE(store->ArchiveArea()->IsIntegral());
    // Whichever side the data came from, the other must have followed it to the same version.
    EXPECT_EQ(store->ArchiveArea()->GetVersion(), store->WorkArea()->GetVersion());
    // Stopped and started again, the store needs nothing more.
    store->Stop();
    // Cleared after Stop(), so that the search below sees the second start alone.
    rec_.Reset();
    store->Start();
    EXPECT_EQ(LoggedPart("Ситуация"_cp), !c.settles);
    StopStore(store);
  }
}

TEST_F(RecoveryTest, UnfinishedAndEmptyPointsAreRemovedAtLoad) {
  Session([](TStandartZnStore& s) { Commit(s, 1); });
  // A point that a crash left while it was being made, and one with nothing in i
  const std::string unfinished = R() + "/2020-01-01_000007";
  const std::string empty = R() + "/2020-01-01_000008";
  ASSERT_TRUE(ForceDirectories(unfinished));
  ASSERT_TRUE(ForceDirectories(empty));
  WriteBytes(unfinished + "/Info.ini", {'[', 'm', 'a', 'i', 'n', ']', '\n', 'n', 'a', 'm', 'e', '=',
                                        't', 'e', 'm', 'p', 'p', 'o', 'i', 'n', 't', '\n'});
  WriteBytes(empty + "/Info.ini", {'[', 'm', 'a', 'i', 'n', ']', '\n', 'n', 'a', 'm', 'e', '=', 'x', '\n'});
  // Everything but Info.ini is copied from a good point, so the unfinished folder has real
  // contents and only the name in its Info.ini marks it. The other folder has an ordinary name and
  // no contents.
  for (const std::string& name : Names(Point(1))) {
    if (name != "Info.ini") WriteBytes(unfinished + "/" + name, FileBytes(Point(1) + "/" + name));
  }
  auto store = StartStore(StoreParams());
  EXPECT_TRUE(LoggedPart("(Временная/незавершенная точка)"_cp));
  EXPECT_TRUE(LoggedPart("(Пустая точка)"_cp));
  EXPECT_FALSE(DirectoryExists(unfinished));
  EXPECT_FALSE(DirectoryExists(empty));
  EXPECT_EQ(store->RollBack()->PointCount(), 1);
  EXPECT_EQ(store->State(), zssWorking);
  StopStore(store);
}

TEST_F(RecoveryTest, PointFolderNamesAndNumbers) {
  struct Case {
    const char* name;
    bool point;
    int32_t number;
  } cases[] = {{"2024-03-01_000001", true, 1},   {"2024-03-02_000123", true, 123},
               {"point000042 2024_3_1", true, 42}, {"point000042\t2024_12_31", true, 42},
               {"2024-03-01_00001", false, 0},     {"2024-3-01_000001", false, 1},
               {"point00042 2024_3_1", false, 0},   {"point000042 20245_3_1", false, 0},
               {"arc", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TZnSRollBack::IsPointFolderName(c.name), c.point);
    // The number is also checked for a refused name when the table gives one: "2024-3-01_000001"
    // is no point folder, yet 1 is read from its end. Refused names with 0 in the table are not
    // asked for a number.
    if (c.point || c.number != 0) {
      EXPECT_EQ(TZnSRollBack::PointNumberOf(c.name), c.number);
    }
  }
  EXPECT_EQ(TZnSRollBack::PointFolderName(EncodeDate(2024, 3, 1), 3), "2024-03-01_000003");
}

}  // namespace
}  // namespace zn
