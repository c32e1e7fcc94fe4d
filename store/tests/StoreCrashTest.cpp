// The standard store survives a process killed anywhere in its commit loop: a helper
// process (znstorecrash) commits through the enterprise service with the optimiser on and
// reports each id once CommitTransaction has returned; the test kills it with SIGKILL
// after a random number of ids, starts the store (recovery and re-execution, as the
// transaction engine replays), and checks the journal, the objects and every area. Twenty
// rounds on one store; the seed is printed (ZN_CRASH_SEED repeats a run).
//
// SIGKILL leaves the page cache: this covers process crashes. Power loss is the second
// test's: the helper runs under the power-cut file layer (crashchild/PowerCutLayer.h),
// which at a random operation of the commit loop leaves the files as the disk could hold
// them after a power cut (each file's unsynced writes lost, a random part of them kept,
// or the last one torn); the same checks follow. Its number of cuts is
// ZN_POWERCUT_ROUNDS (default 40; 1,000 by hand); the store starts afresh every 25 cuts, so that a
// round's checks stay small.
//
// A failing round says in its own message what is needed to look into it: the seed, the
// round, the helper's arguments (for a cut: its operation and the layer's seed), the ids
// it acknowledged, its exit code, the time the round took and the last lines of the
// helper's store log (the folder goes when the test ends). The seed fixes
// the rounds' draws; which thread's operation the cut meets also depends on timing.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "store/service/EnterpriseObjectService.h"
#include "store/standard/StandartZnStore.h"
#include "store/tests/StandardStoreFixture.h"
#include "store/tests/crashchild/CrashRecords.h"

namespace zn {
namespace {

constexpr int32_t kClustersPerBank = 64;  // 48 data clusters of 64 bytes: banks rotate often
constexpr int32_t kRounds = 20;
constexpr int32_t kSilenceMs = 30000;
constexpr std::size_t kLogTailLines = 40;

// The last lines of a log file (the logging library writes UTF-8); a note when there is none.
std::string LogTail(const std::string& path) {
  std::ifstream in(ToOsPath(path), std::ios::binary);
  if (!in) return "  (no " + path + ")\n";
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(std::move(line));
    if (lines.size() > kLogTailLines) lines.erase(lines.begin());
  }
  std::string text = "  last lines of " + path + ":\n";
  for (const std::string& kept : lines) text += "    " + kept + "\n";
  return text;
}

// What one round did, for its failure message.
struct TRoundNote {
  int32_t Round = 0;
  uint32_t Seed = 0;
  std::string Helper;        // the helper's mode and arguments
  int32_t LastBefore = 0;    // the journal's last id before the round
  int32_t FirstReported = 0;
  int32_t LastReported = 0;  // 0: none
  std::size_t Reported = 0;
  int ExitCode = 0;
  std::string CutLine;       // the helper's "cut" line
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();

  std::string Text() const {
    std::ostringstream text;
    text << "round " << Round << ", seed " << Seed << " (ZN_CRASH_SEED=" << Seed << "); helper "
         << Helper << ", exit code " << ExitCode << "; journal's last id before the round "
         << LastBefore << "; ids acknowledged: " << Reported;
    if (Reported > 0) text << " (" << FirstReported << ".." << LastReported << ")";
    if (!CutLine.empty()) text << "; helper's \"" << CutLine << "\"";
    text << "; round took "
         << std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - Start)
                .count()
         << " ms";
    return text.str();
  }
};

// The helper's lines, read through a bounded wait.
class HelperPipe {
 public:
  explicit HelperPipe(int fd) : fd_(fd) {}
  ~HelperPipe() { CloseDescriptor(fd_); }
  // False at the end of the pipe; a helper silent for 30 s fails the test.
  bool ReadLine(std::string& line) {
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        last_ = line;
        return true;
      }
      char chunk[4096];
      const int32_t n = ReadPipe(fd_, chunk, sizeof chunk, kSilenceMs);
      if (n < 0) return false;
      if (n == 0) {
        ADD_FAILURE() << "the helper has written nothing for " << kSilenceMs / 1000
                      << " s; its last line: \"" << last_ << "\"";
        return false;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
  std::string last_ = "(none)";
};

class StoreCrashTest : public test::StandardStoreTest {
 protected:
  std::unique_ptr<TEnterpriseObjectService> StartService() {
    auto service = std::make_unique<TEnterpriseObjectService>(
        test::CrashServiceParams(dir_, kClustersPerBank));
    service->Start();
    return service;
  }
  static TStandartZnStore& EngineOf(TEnterpriseObjectService& service) {
    return dynamic_cast<TStandartZnStore&>(service.Control().Store());
  }

  // The round's note and the tail of the helper's store log, as a failure of its own: ctest's
  // output then holds what a failing round needs to be looked into.
  void ReportFailedRound(const TRoundNote& note) {
    ADD_FAILURE() << "failed in " << note.Text() << "\n"
                  << LogTail(dir_ + "/child.log");
  }
  static void NoteReported(TRoundNote& note, const std::vector<int32_t>& ids, int code) {
    note.ExitCode = code;
    note.Reported = ids.size();
    note.FirstReported = ids.empty() ? 0 : ids.front();
    note.LastReported = ids.empty() ? 0 : ids.back();
  }

  // Runs the helper under the power-cut layer until its cut at operation `cut`; answers
  // every id it reported and adds what the cut did to `counts` (six numbers, see the
  // helper).
  std::vector<int32_t> RunUntilCut(int64_t cut, uint32_t seed, std::vector<int64_t>& counts,
                                   TRoundNote& note) {
    note.Helper = "powercut, cut at operation " + std::to_string(cut) + ", layer seed " +
                  std::to_string(seed);
    int readEnd = -1;
    int writeEnd = -1;
    CreatePipe(readEnd, writeEnd);
    TSpawnOptions options;
    options.InheritedHandles = {writeEnd};
    const int pid = SpawnProgramArgv(
        ExpandExePath("znstorecrash"),
        {"znstorecrash", dir_, std::to_string(kClustersPerBank), "powercut",
         std::to_string(writeEnd), std::to_string(cut), std::to_string(seed)},
        options);
    CloseDescriptor(writeEnd);
    HelperPipe pipe(readEnd);
    std::vector<int32_t> ids;
    std::string line;
    const bool started = pipe.ReadLine(line) && line == "started";
    const std::string first = started ? std::string() : line;
    bool cutReported = false;
    while (started && pipe.ReadLine(line)) {
      if (line.rfind("cut ", 0) == 0) {
        note.CutLine = line;
        std::istringstream numbers(line.substr(4));
        for (int64_t& count : counts) {
          int64_t n = 0;
          numbers >> n;
          count += n;
        }
        cutReported = true;
        break;
      }
      ids.push_back(std::stoi(line));
    }
    const int code = WaitForProgram(pid);
    NoteReported(note, ids, code);
    EXPECT_TRUE(started) << "the helper did not start (exit code " << code << ", first line \""
                         << first << "\")";
    EXPECT_TRUE(cutReported) << "the helper ended without its cut (exit code " << code << ")";
    EXPECT_EQ(code, 0);
    return ids;
  }

  // Starts the store on what the last round left, replays its journal and checks every
  // area, the journal and every object; `reported` holds the ids acknowledged in the
  // round, following `last`, the journal's last id before it. Answers the journal's last
  // id now.
  int32_t CheckRestart(const std::vector<int32_t>& reported, int32_t last) {
    for (std::size_t i = 0; i < reported.size(); ++i) {
      EXPECT_EQ(reported[i], last + 1 + static_cast<int32_t>(i));
    }
    const int32_t acknowledged = reported.empty() ? last : reported.back();
    auto service = StartService();
    Replay(*service, !reported.empty());
    if (HasFatalFailure()) return last;
    TStandartZnStore& store = EngineOf(*service);
    EXPECT_TRUE(store.WorkArea()->IsIntegral());
    EXPECT_TRUE(store.ArchiveArea()->IsIntegral());
    EXPECT_NE(store.GetHotPoint(), nullptr);
    if (store.GetHotPoint() == nullptr) return last;
    EXPECT_TRUE(store.GetHotPoint()->IsIntegral());

    // The journal runs from 1 without a gap, at most one past what was acknowledged.
    const std::vector<int32_t> ids = JournalIds(store);
    EXPECT_FALSE(ids.empty() && acknowledged > 0);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(ids[i], static_cast<int32_t>(i) + 1);
      if (ids[i] != static_cast<int32_t>(i) + 1) return last;
    }
    const int32_t journalLast = ids.empty() ? 0 : ids.back();
    EXPECT_GE(journalLast, acknowledged);
    EXPECT_LE(journalLast, acknowledged + 1);
    EXPECT_EQ(service->GetTransactionVersion(), journalLast);
    EXPECT_EQ(store.DBVersion(), journalLast);

    // Every acknowledged id, and the one in flight when it is there, with its exact bytes:
    // a record that was not acknowledged is whole or absent.
    for (int32_t id = last + 1; id <= journalLast; ++id) {
      service->FindTransaction(id);
      EXPECT_NE(service->Cursor(), nullptr) << id;
      if (service->Cursor() == nullptr) continue;
      TCellPtr record(test::CrashRecord(id));
      TCellPtr expected(CellObjCopy(record.get()));
      EXPECT_EQ(BytesOf(service->Cursor()), BytesOf(expected.get())) << id;
    }
    // Every object holds its last journaled transaction.
    for (uint32_t object = 1; object <= test::kCrashObjects; ++object) {
      int32_t lastOfObject = 0;
      for (int32_t id = journalLast; id >= 1 && lastOfObject == 0; --id) {
        if (test::CrashObjectOf(id) == object) lastOfObject = id;
      }
      EXPECT_EQ(ObjectText(*service, object),
                lastOfObject ? test::CrashContent(lastOfObject) : std::string("<nil>"))
          << "object " << object;
    }
    service->Stop(0);
    return journalLast;
  }

  // Kills the helper after `count` ids and answers every id it reported.
  std::vector<int32_t> RunAndKill(int32_t count, TRoundNote& note) {
    note.Helper = "loop, killed after " + std::to_string(count) + " ids";
    int readEnd = -1;
    int writeEnd = -1;
    CreatePipe(readEnd, writeEnd);
    TSpawnOptions options;
    options.InheritedHandles = {writeEnd};
    const int pid = SpawnProgramArgv(
        ExpandExePath("znstorecrash"),
        {"znstorecrash", dir_, std::to_string(kClustersPerBank), "loop", std::to_string(writeEnd)},
        options);
    CloseDescriptor(writeEnd);
    HelperPipe pipe(readEnd);
    std::vector<int32_t> ids;
    std::string line;
    const bool started = pipe.ReadLine(line) && line == "started";
    const std::string first = started ? std::string() : line;
    while (started && static_cast<int32_t>(ids.size()) < count && pipe.ReadLine(line)) {
      ids.push_back(std::stoi(line));
    }
    ::kill(pid, SIGKILL);
    const int code = WaitForProgram(pid);
    // What it wrote before it died.
    while (started && pipe.ReadLine(line)) ids.push_back(std::stoi(line));
    NoteReported(note, ids, code);
    EXPECT_TRUE(started) << "the helper did not start (exit code " << code << ", first line \""
                         << first << "\")";
    EXPECT_EQ(code, -1) << "the helper ended by itself";
    return ids;
  }

  // Replays the journal's transactions as the transaction engine does. A round that had
  // acknowledged commits must leave some to replay (the helper never stops its store);
  // one cut before its first commit reached the journal may leave none.
  static void Replay(TEnterpriseObjectService& service, bool mustReplay) {
    if (!mustReplay && !service.IsReexecPending()) return;
    ASSERT_TRUE(service.IsReexecPending());
    int32_t expected = service.GetReexecFirstId();
    while (service.ReexecFetchNext()) {
      PCell record = service.GetCurrentRecord();
      const int32_t id = service.GetCurrentRecordId();
      ASSERT_EQ(id, expected++);
      ASSERT_EQ(test::CrashRecordObject(record), test::CrashObjectOf(id));
      std::unique_ptr<TWriteState2> state = service.CreateWriteState();
      ASSERT_EQ(state->GetDBVersion(), id);
      TCellPtr block(test::CrashObjectBlock(id));
      state->ReserveObjIds(test::CrashObjectOf(id));
      state->ObjPut(test::CrashObjectOf(id), block.get());
      state->Commit();
      state.reset();
      service.CommitTransaction(id, record, false);
    }
    EXPECT_EQ(expected - 1, service.GetReexecLastId());
    service.ReexecFinished();
    service.Stop(1);
    service.Start();
    ASSERT_FALSE(service.IsReexecPending());
  }

  // The ids of every point's journal, oldest point first; each journal verifies.
  static std::vector<int32_t> JournalIds(TStandartZnStore& store) {
    std::vector<int32_t> ids;
    TZnSRollBack& area = *store.RollBack();
    for (int32_t i = 1; i <= area.PointCount(); ++i) {
      TZnsTransactBlock& journal = area.GetPoint(i).Journal();
      EXPECT_TRUE(journal.Verify(false)) << "point " << i;
      journal.EnumReset();
      while (journal.EnumNext()) ids.push_back(static_cast<int32_t>(journal.EnumCurrentID()));
      journal.EnumReset();
    }
    return ids;
  }

  static std::string ObjectText(TEnterpriseObjectService& service, uint32_t id) {
    std::unique_ptr<TReadState2> reader = service.CreateReadState();
    TObjAccess2Ptr access = reader->GetObj(id);
    PCell block = access->GetObj();
    std::string text = block ? CellToStr(CellObjFind(block, EmptyRoute)) : std::string("<nil>");
    access->Release();
    return text;
  }
};

TEST_F(StoreCrashTest, CommitsSurviveAProcessKilledAnywhereInTheCommitLoop) {
  const char* fixed = std::getenv("ZN_CRASH_SEED");
  const uint32_t seed = fixed ? static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10))
                              : std::random_device{}();
  std::cout << "crash test seed " << seed << " (ZN_CRASH_SEED repeats it)" << std::endl;
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int32_t> kills(1, 200);
  int32_t last = 0;  // the journal's last id after the previous round
  for (int32_t round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round << ", seed " << seed);
    TRoundNote note;
    note.Round = round;
    note.Seed = seed;
    note.LastBefore = last;
    const std::vector<int32_t> reported = RunAndKill(kills(random), note);
    EXPECT_FALSE(reported.empty());
    if (!reported.empty()) last = CheckRestart(reported, last);
    if (HasFailure()) return ReportFailedRound(note);
  }
}

TEST_F(StoreCrashTest, AcknowledgedCommitsSurviveAPowerCutAnywhereInTheCommitLoop) {
  const char* fixed = std::getenv("ZN_CRASH_SEED");
  const uint32_t seed = fixed ? static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10))
                              : std::random_device{}();
  const char* roundsText = std::getenv("ZN_POWERCUT_ROUNDS");
  const int32_t rounds = roundsText ? std::atoi(roundsText) : 40;
  constexpr int32_t kRoundsPerStore = 25;
  std::cout << "power-cut test seed " << seed << " (ZN_CRASH_SEED repeats it), " << rounds
            << " cuts" << std::endl;
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);
  // About 4 to 8 operations a commit: the cut falls among the first hundred commits.
  std::uniform_int_distribution<int64_t> cuts(1, 500);
  std::vector<int64_t> counts(6, 0);
  int64_t acknowledged = 0;
  int64_t inFlightKept = 0;
  int32_t last = 0;
  for (int32_t round = 1; round <= rounds; ++round) {
    SCOPED_TRACE(testing::Message() << "cut " << round << ", seed " << seed);
    if ((round - 1) % kRoundsPerStore == 0) {
      // A fresh store: its work and roll-back folders go.
      for (const char* folder : {"/W", "/R"}) {
        std::error_code error;
        std::filesystem::remove_all(dir_ + folder, error);
        ASSERT_FALSE(error) << error.message();
      }
      last = 0;
    }
    TRoundNote note;
    note.Round = round;
    note.Seed = seed;
    note.LastBefore = last;
    // The layer's seed is drawn before the cut, as the rounds of earlier runs drew them, so
    // that a seed they printed still names the same rounds.
    const uint32_t layerSeed = random();
    const int64_t cut = cuts(random);
    const std::vector<int32_t> reported = RunUntilCut(cut, layerSeed, counts, note);
    if (HasFailure()) return ReportFailedRound(note);
    const int32_t acknowledgedLast = reported.empty() ? last : reported.back();
    last = CheckRestart(reported, last);
    acknowledged += static_cast<int64_t>(reported.size());
    if (last > acknowledgedLast) ++inFlightKept;
    if (HasFailure()) return ReportFailedRound(note);
  }
  std::cout << "power cuts: " << rounds << ", acknowledged commits: " << acknowledged
              << " (all found), commits in flight found whole: " << inFlightKept
              << "; files cut: " << counts[0] << ", unsynced operations lost: " << counts[1]
              << ", kept: " << counts[2] << ", torn: " << counts[3]
              << "; new files without a durable name: " << counts[4] << " (removed: " << counts[5]
              << ")" << std::endl;
}

}  // namespace
}  // namespace zn
