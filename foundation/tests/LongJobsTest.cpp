#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/LongJobMan.h"
#include "foundation/LongJobs.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using Block = std::vector<uint8_t>;

// The hooks are handed over as plain functions that carry no state, so the beeps counted and the
// tick answered live in globals. SetUp has to reset them for each test.
std::atomic<int> gBeeps{0};
std::atomic<uint32_t> gTick{0};
void CountBeep() {
  ++gBeeps;
}
uint32_t TestTick() {
  return gTick.load();
}

using test::Eventually;

// A maker owning a copy of the block.
std::unique_ptr<TObjMaker> Decode(const Block& block) {
  // The block begins with its own 4-byte header, while CellCreate is given the size of the data
  // alone. Hence the size is reduced by 4, and the copy then overwrites the new cell from its
  // header on. The block must be at least 4 bytes long.
  PCell cell = CellCreate(CELL_NONE, nullptr, static_cast<int32_t>(block.size()) - 4);
  std::memcpy(cell, block.data(), block.size());
  return TObjMaker::CreateOn(cell, true);
}

// --- Without a manager program ------------------------------------------------------

class LongJobsAlone : public test::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    gBeeps = 0;
    gTick = 1000;
    SetLongJobHooks(CountBeep, TestTick);
    // Set before the link is registered, so that no job can start a manager from anywhere but the
    // test's folder.
    SetLongJobManagerFolderForTests(dir_);  // no znbatch here
    RegisterLongJobMan();
  }
  void TearDown() override {
    // The link goes first, while the folder and the hooks it was used with are still in place.
    UnregisterLongJobMan();
    SetLongJobManagerFolderForTests("");
    SetLongJobHooks(nullptr, nullptr);
    TempFolder::TearDown();
  }
};

TEST_F(LongJobsAlone, JobsWorkUnseenAndTheStartIsNotRetried) {
  struct Case {
    const char* title;
    // Puts something unusable, or nothing at all, where the manager program should be.
    std::function<void(const std::string& program)> make;
  } cases[] = {
      {"missing", [](const std::string&) {}},
      {"not executable",
       [](const std::string& p) {
         test::WriteBytes(p, {'#', '!'});
       }},
      {"a folder", [](const std::string& p) { ASSERT_TRUE(CreateDir(p)); }},
  };
  const std::string program = Path("znbatch");
  for (const Case& c : cases) {
    // The previous case may have left a folder or a file under this name, so both ways of removing
    // it are tried.
    RemoveDir(program);
    DeleteFile(program);
    c.make(program);
    // A failed start is remembered by the link, so each case needs a fresh one to make its own
    // attempt.
    UnregisterLongJobMan();
    RegisterLongJobMan();
    {
      TLongJob job("X", "Работа"_cp, ljkCounted, ljfCancelable, 3);
      // The job counts as announced once a link exists, even though no manager could be started.
      // Work and progress go on without any error.
      EXPECT_TRUE(job.Announced) << c.title;
      job.SetProgress(1, "шаг"_cp);
      EXPECT_FALSE(job.Cancelled.load()) << c.title;
    }
    EXPECT_EQ(LongJobMan()->State(), ljsFailed) << c.title;
    EXPECT_EQ(LongJobMan()->ToManager(), -1) << c.title;
  }
  // A manager that appears later is not started.
  RemoveDir(program);
  // This program could be started: it gets the execute right below and would leave a file named
  // "started" as its trace.
  const std::string script = "#!/bin/sh\ntouch '" + ToOsPath(Path("started")) + "'\n";
  test::WriteBytes(program, Block(script.begin(), script.end()));
  ::chmod(ToOsPath(program).c_str(), 0700);
  { TLongJob again("Y", "Ещё"_cp, ljkUncounted, 0, 0); }
  // Something that must not happen cannot be waited for, so a wrongly started script is given time
  // to leave its file.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(FileExists(Path("started")));
  EXPECT_EQ(LongJobMan()->State(), ljsFailed);
}

TEST_F(LongJobsAlone, JobsWorkWithoutTheLinkModule) {
  UnregisterLongJobMan();
  TLongJob job("X", "Работа"_cp, ljkUnknown, 0, 0);
  EXPECT_FALSE(job.Announced);
  job.SetProgress(2, "");
  // Progress is kept in the job itself, whether or not anyone is told of it.
  EXPECT_EQ(job.Position, 2);
}

TEST_F(LongJobsAlone, TheEleventhLiveJobBeeps) {
  // The count covers jobs beyond this test's own vector, so the test makes sense only if none is
  // alive at the start.
  ASSERT_EQ(LiveLongJobCount(), 0);
  std::vector<std::unique_ptr<TLongJob>> jobs;
  for (int i = 0; i < 10; ++i) jobs.push_back(std::make_unique<TLongJob>("J", "", 1, 0, 0));
  EXPECT_EQ(gBeeps, 0);
  jobs.push_back(std::make_unique<TLongJob>("J", "", 1, 0, 0));
  EXPECT_EQ(gBeeps, 1);
  // Each job created while ten or more are alive beeps, not just the eleventh.
  jobs.push_back(std::make_unique<TLongJob>("J", "", 1, 0, 0));
  EXPECT_EQ(gBeeps, 2);
  jobs.resize(9);
  EXPECT_EQ(LiveLongJobCount(), 9);
  // Three of the twelve jobs are gone, so this one is the tenth alive and stays silent.
  jobs.push_back(std::make_unique<TLongJob>("J", "", 1, 0, 0));
  EXPECT_EQ(gBeeps, 2);
  jobs.clear();
  EXPECT_EQ(LiveLongJobCount(), 0);
}

TEST_F(LongJobsAlone, DueAnswersOncePerIntervalAndCatchesUp) {
  TLongJob job("X", "", ljkUncounted, 0, 0);
  // The job takes its first tick from the hook when it is created, which is the 1000 set by SetUp.
  EXPECT_EQ(job.LastTick, 1000u);
  std::string answers;
  for (int i = 0; i < 12; ++i) {
    gTick += 50;
    answers += job.Due(200) ? 'T' : '.';
  }
  // Four steps of 50 make one interval of 200, so every fourth call answers true, the last at tick
  // 1600.
  EXPECT_EQ(answers, "...T...T...T");
  gTick += 1000;
  answers.clear();
  for (int i = 0; i < 6; ++i) answers += job.Due(200) ? 'T' : '.';
  // The tick is now 2600 and 1000 behind, which is five intervals. Each true answer moves the job
  // on by one interval only, so the sixth call has nothing left.
  EXPECT_EQ(answers, "TTTTT.");
}

TEST_F(LongJobsAlone, DueCountsExactlyAcrossTheTickWrap) {
  gTick = 0xFFFFFFA0u;  // 96 ms before the wrap
  TLongJob job("X", "", ljkUncounted, 0, 0);
  // From 0xFFFFFFA0 it is 96 steps to zero, and 96 + 103 = 199. Only an unsigned difference gives
  // this across the wrap.
  gTick = 103;  // 199 ms later
  EXPECT_FALSE(job.Due(200));
  gTick = 104;  // 200 ms later
  EXPECT_TRUE(job.Due(200));
  EXPECT_EQ(job.LastTick, 104u);
}

// --- With the recording manager ---------------------------------------------------

class JobManagerLink : public test::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    ::setenv("ZN_FAKE_BATCH_DIR", ToOsPath(dir_).c_str(), 1);
    // The bare name is a macro for the folder of the recording manager, while the environment
    // variable of the same name gives the test's folder for its records. The variable has to be
    // set before the manager starts, because a process receives its environment at the start.
    SetLongJobManagerFolderForTests(ZN_FAKE_BATCH_DIR);
    RegisterLongJobMan();
  }
  void TearDown() override {
    // Comes first, since it waits for the manager's last record, which is written into the folder
    // removed below.
    CloseLink();
    SetLongJobManagerFolderForTests("");
    ::unsetenv("ZN_FAKE_BATCH_DIR");
    TempFolder::TearDown();
  }
  // Frees the link and waits until the manager has seen the end of its pipe.
  void CloseLink() {
    // Asked before the link is freed, as there is no state to ask for afterwards. A manager that
    // is not running would not write "end", and the wait would fail.
    const bool started = LongJobMan() && LongJobMan()->State() == ljsRunning;
    UnregisterLongJobMan();
    if (started) {
      EXPECT_TRUE(Eventually([&] { return FileExists(Path("end")); }));
    }
  }
  // A new link and a new manager with empty records.
  void Restart() {
    CloseLink();
    // The old manager has ended by now, so it cannot write into the files again after they are
    // deleted.
    for (const char* f : {"args", "fds", "blocks", "replies", "end"}) DeleteFile(Path(f));
    RegisterLongJobMan();
  }
  std::vector<std::string> Lines(const char* name) {
    std::ifstream in(ToOsPath(Path(name)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The blocks the manager received, once there are at least n.
  std::vector<Block> Blocks(std::size_t n) {
    std::vector<Block> blocks;
    // The result is not checked here: when time runs out, the caller gets what has come so far and
    // asserts the number itself.
    Eventually([&] {
      // The whole file is read again on each try, so the blocks of the previous try must go.
      blocks.clear();
      Block all = test::FileBytes(Path("blocks"));
      std::size_t at = 0;
      while (at + 4 <= all.size()) {
        // The length takes the low three bytes of the first word and includes that word: 30 00 00
        // 64 means 48 bytes.
        const std::size_t size = all[at] | (all[at + 1] << 8) | (all[at + 2] << 16);
        // A tail that is not complete yet is left for the next try. A length below 4 would hardly
        // move the position, or with 0 not at all, and the loop would not end.
        if (size < 4 || at + size > all.size()) break;
        blocks.emplace_back(all.begin() + at, all.begin() + at + size);
        at += size;
      }
      return blocks.size() >= n;
    });
    return blocks;
  }
  // Asks the manager to send something (see FakeBatch.cpp).
  void Send(const std::string& line) {
    // The stream is a temporary that closes at the end of the statement, so the line is in the
    // file when Send returns.
    std::ofstream(ToOsPath(Path("replies")), std::ios::app) << line << "\n";
  }
};

TEST_F(JobManagerLink, TheManagerStartsWithItsPipesAndHearsOfTheJob) {
  TLongJob job("{JOB}", "Копирование"_cp, ljkCounted, ljfCancelable, 12);
  // The first block tells of the link itself, the second of the job.
  std::vector<Block> blocks = Blocks(2);
  ASSERT_EQ(blocks.size(), 2u);

  const std::vector<std::string> args = Lines("args");
  // The arguments are the program, its two pipe ends and our process ID.
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], std::string(ZN_FAKE_BATCH_DIR) + "/znbatch");
  EXPECT_EQ(args[3], std::to_string(::getpid()));
  // It inherited the two ends it was told of, and none of ours.
  const std::vector<std::string> fds = Lines("fds");
  auto has = [&](const std::string& fd) {
    return std::find(fds.begin(), fds.end(), fd) != fds.end();
  };
  EXPECT_TRUE(has(args[1]));
  EXPECT_TRUE(has(args[2]));
  // If the manager held copies of our ends, it would keep its own pipe open and never see its end.
  EXPECT_FALSE(has(std::to_string(LongJobMan()->ToManager())));
  EXPECT_FALSE(has(std::to_string(LongJobMan()->FromManager())));

  // 0x30 is the length, 48 bytes. The next word, 0C, is the offset of the root list, whose items
  // lie at 18 (the code) and 20 (the list of arguments). That list points to 28, the main window,
  // which is 0 here.
  EXPECT_EQ(blocks[0], test::HexBytes("30 00 00 64 0C 00 00 00 04 00 00 00 0C 00 00 FE 18 00 00 00 "
                                      "20 00 00 00 08 00 00 06 01 00 00 00 08 00 00 FE 28 00 00 00 "
                                      "08 00 00 06 00 00 00 00"));
  auto created = Decode(blocks[1]);
  EXPECT_EQ(created->ReadInt(1), ljcJobCreated);
  // Goes down into the second item of the root, the arguments, so the numbers that follow count
  // within that list.
  created->Enter(2);
  EXPECT_EQ(created->ChildCount(0), 7);
  EXPECT_EQ(created->ReadStr(1), "{JOB}");
  EXPECT_EQ(created->ReadStr(2), "Копирование"_cp);
  EXPECT_EQ(created->GetCell(3), nullptr);
  EXPECT_EQ(created->ReadInt(4), ljkCounted);
  // A cell of 5 bytes, the 4-byte header and one byte of flags.
  EXPECT_EQ(test::CellBytes(created->GetCell(5)), test::HexBytes("05 00 00 09 04"));
  EXPECT_EQ(created->ReadInt(6), CurrentThreadId());
  EXPECT_EQ(created->ReadInt(7), 12);
}

TEST_F(JobManagerLink, ProgressAndTheEndOfAJob) {
  // Set before the first job, because the opening block that carries it is sent when the manager
  // starts.
  LongJobMan()->SetMainWindow(77);
  {
    TLongJob job("X", "", ljkCounted, 0, 9);
    job.SetProgress(5, "шаг 5"_cp);
    EXPECT_EQ(job.StatusText, "шаг 5"_cp);
  }
  // The opening block, then the job's creation, progress and end. The job must have left its scope
  // for the fourth to come.
  std::vector<Block> blocks = Blocks(4);
  ASSERT_EQ(blocks.size(), 4u);
  auto started = Decode(blocks[0]);
  started->Enter(2);
  EXPECT_EQ(started->ReadInt(1), 77);
  auto progress = Decode(blocks[2]);
  EXPECT_EQ(progress->ReadInt(1), ljcProgress);
  progress->Enter(2);
  EXPECT_EQ(progress->ChildCount(0), 3);
  EXPECT_EQ(progress->ReadStr(1), "X");
  EXPECT_EQ(progress->ReadStr(2), "шаг 5"_cp);
  EXPECT_EQ(progress->ReadInt(3), 5);
  // The end of a job carries only its ID: the cell at 28 holds 58 00, the letter X and a closing
  // zero, which makes 0x28 + 6 = 0x2E bytes in all.
  EXPECT_EQ(blocks[3], test::HexBytes("2E 00 00 64 0C 00 00 00 04 00 00 00 0C 00 00 FE 18 00 00 00 "
                                      "20 00 00 00 08 00 00 06 04 00 00 00 08 00 00 FE 28 00 00 00 "
                                      "06 00 00 08 58 00"));
}

TEST_F(JobManagerLink, ClosingTheLinkSaysSoLast) {
  { TLongJob job("X", "", ljkUncounted, 0, 0); }
  CloseLink();
  std::vector<Block> blocks = Blocks(4);
  ASSERT_EQ(blocks.size(), 4u);
  // The root list is 8 bytes long instead of 0C, as it has just one item, the code, and no
  // arguments.
  EXPECT_EQ(blocks[3], test::HexBytes("1C 00 00 64 0C 00 00 00 04 00 00 00 08 00 00 FE 14 00 00 00 "
                                      "08 00 00 06 05 00 00 00"));
}

TEST_F(JobManagerLink, RepliesReachTheFirstAnnouncedJobOfTheirId) {
  // Held by pointer so that it can be freed in the middle of the test while the other two jobs
  // live on.
  auto a = std::make_unique<TLongJob>("X", "", ljkUncounted, ljfCancelable, 0);
  TLongJob b("X", "", ljkUncounted, ljfCancelable, 0);
  TLongJob y("Y", "", ljkUncounted, ljfCancelable, 0);
  // Waits for the opening block and three creations, so that all three jobs are announced before a
  // reply is sent.
  Blocks(4);
  Send("send 8 X 2");  // another code: ignored
  Send("reply Z 2");   // no such job
  Send("reply X 0");
  // Replies are handled in the order sent, so this flag also shows that the two lines before it
  // were passed over without effect.
  ASSERT_TRUE(Eventually([&] { return (a->Flags & ljfByteSteps) != 0; }));
  EXPECT_FALSE(a->Cancelled.load());
  Send("reply X 1");
  Send("reply X 2");
  ASSERT_TRUE(Eventually([&] { return a->Cancelled.load(); }));
  // Reply 1 took back the flag that reply 0 had set. As it was sent before the cancel, it has been
  // handled by now.
  EXPECT_EQ(a->Flags.load(), ljfCancelable);
  EXPECT_FALSE(b.Cancelled.load());
  EXPECT_FALSE(y.Cancelled.load());
  EXPECT_EQ(b.Flags.load(), ljfCancelable);
  // Once the first is gone, the next of that ID answers.
  a.reset();
  Send("reply X 2");
  ASSERT_TRUE(Eventually([&] { return b.Cancelled.load(); }));
  EXPECT_FALSE(y.Cancelled.load());
}

TEST_F(JobManagerLink, DamagedBlocksAreSkippedImpossibleLengthsEndTheReader) {
  for (const char* length : {"05 00 00 64", "01 00 80 64"}) {  // 5, and 8 MiB + 1
    // The impossible length ends the reader for good, so the second length needs a new link and a
    // new manager.
    Restart();
    TLongJob job("X", "", ljkUncounted, ljfCancelable, 0);
    Blocks(2);
    // A whole block whose root lies outside it: skipped, the next one is read.
    Send("raw 0C 00 00 64 0C 00 00 00 04 00 00 00");
    Send("reply X 0");
    // The reply arrives although a damaged block came just before it, so the reader went on at the
    // right byte.
    ASSERT_TRUE(Eventually([&] { return (job.Flags & ljfByteSteps) != 0; })) << length;
    Send(std::string("raw ") + length);
    ASSERT_TRUE(Eventually([&] { return LongJobMan()->Reader()->Finished(); })) << length;
    Send("reply X 2");
    // Nothing reads the pipe any more, so there is no event to wait for. The pause gives a wrongly
    // accepted cancel time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(job.Cancelled.load()) << length;
  }
}

TEST_F(JobManagerLink, JobsOfManyThreadsSendWholeBlocks) {
  constexpr int kThreads = 6;
  constexpr int kJobs = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int j = 0; j < kJobs; ++j) {
        // Titles of 100 to 114 characters and status texts of 0 to 250 make the blocks differ in
        // length, so writes that got mixed up would spoil the lengths that Blocks follows.
        TLongJob job("T" + std::to_string(t), std::string(100 + j, 'c'), ljkCounted, 0, 2);
        job.SetProgress(1, std::string(50 * t, 's'));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // One opening block, then creation, progress and end for each job: 1 + 6 * 15 * 3 = 271.
  const std::size_t expected = 1 + kThreads * kJobs * 3;
  std::vector<Block> blocks = Blocks(expected);
  ASSERT_EQ(blocks.size(), expected);
  for (const Block& b : blocks) {
    auto m = Decode(b);
    CellObjValidate(m->Obj());
  }
  // The blocks found must add up to the whole file, so no stray bytes follow the last one.
  EXPECT_EQ(test::FileBytes(Path("blocks")).size(), [&] {
    std::size_t total = 0;
    for (const Block& b : blocks) total += b.size();
    return total;
  }());
}

// A scanner whose scan fails, counting how often its end runs.
class TFailingScaner : public TCustomScaner {
 public:
  void DoScan() override {
    // The scan has to be marked as running before the work itself is called.
    EXPECT_TRUE(Active);
    RaiseError("сбой"_cp);
  }
  // Counts the call and passes it on, since the inherited method does the real ending.
  void EndScan() override {
    ++Ends;
    TCustomScaner::EndScan();
  }
  int Ends = 0;
};

TEST_F(JobManagerLink, AFailedScanEndsOnceAndFreesItsJob) {
  TFailingScaner scaner;
  // The error reaches the caller of Scan, yet the scan has been ended by then, once and not twice.
  EXPECT_EQ(test::ErrorOf([&] { scaner.Scan(); }), "сбой"_cp);
  EXPECT_EQ(scaner.Ends, 1);
  EXPECT_FALSE(scaner.Active);
  // The third block, the end of the job, arrives while the scanner is still alive, so it is the
  // failed scan that frees the job and not the scanner's destructor.
  std::vector<Block> blocks = Blocks(3);
  ASSERT_EQ(blocks.size(), 3u);
  auto created = Decode(blocks[1]);
  EXPECT_EQ(created->ReadInt(1), ljcJobCreated);
  created->Enter(2);
  EXPECT_EQ(created->ReadStr(1), "{D6D60448-8D62-41DE-984C-E9CE108DD991}");
  EXPECT_EQ(created->ReadStr(2), "Сканирование"_cp);
  EXPECT_EQ(created->ReadInt(4), ljkUncounted);
  EXPECT_EQ(test::CellBytes(created->GetCell(5)), test::HexBytes("05 00 00 09 00"));
  EXPECT_EQ(created->ReadInt(7), 0);
  auto freed = Decode(blocks[2]);
  EXPECT_EQ(freed->ReadInt(1), ljcJobFreed);
  freed->Enter(2);
  EXPECT_EQ(freed->ReadStr(1), "{D6D60448-8D62-41DE-984C-E9CE108DD991}");
}

// Reads the manager's display (its standard error) into `shown` until it holds the text;
// false when the pipe closed or the time ran out first.
bool WaitForShown(int pipe, std::string& shown, std::string_view text,
                  const std::function<bool()>& late) {
  // The search runs over all that has been collected, so a text split between two reads is found,
  // as is one that was shown earlier.
  while (shown.find(text) == std::string::npos) {
    if (late()) return false;
    char buffer[256];
    int32_t n = ReadPipe(pipe, buffer, sizeof buffer, 100);
    // A negative count ends the wait. Zero adds nothing and goes round again, which brings the
    // time limit to another check.
    if (n < 0) return false;
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

TEST(LongJobsProgram, TheJobManagerShowsJobsAndCancelsOnRequest) {
  // The system's own manager, beside the test program, driven over its pipes; its
  // standard error, where it shows the jobs, comes to us too.
  const std::string program = ExpandExePath("znbatch");
  ASSERT_TRUE(IsExecutableFile(program));
  int childIn, toManager, fromManager, childOut, display, childErr;
  // CreatePipe gives the reading end first and the writing end second, so which variable belongs
  // to the child depends on the direction.
  CreatePipe(childIn, toManager);
  CreatePipe(fromManager, childOut);
  CreatePipe(display, childErr);
  TSpawnOptions options;
  options.InheritedHandles = {childIn, childOut};
  options.StdError = childErr;
  // The last argument stands where the link passes its process ID.
  const int pid = SpawnProgramArgv(
      program, {program, std::to_string(childIn), std::to_string(childOut), "1"}, options);
  // Our copies of the child's ends must go once it has them. While we held a writing end, the
  // reads at the end of the test would not see the pipes close.
  CloseDescriptor(childIn);
  CloseDescriptor(childOut);
  CloseDescriptor(childErr);
  // One limit of ten seconds covers all the waits that are given late, not each of them anew.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const std::function<bool()> late = [&] { return std::chrono::steady_clock::now() > deadline; };
  auto send = [&](std::initializer_list<TMakerArg> args, int32_t code) {
    TCellPtr block = MakeJobBlock(code, args, true);
    ASSERT_TRUE(WriteJobBlock(toManager, block.get()));
  };
  send({0}, ljcStarted);
  const uint8_t cancelable = ljfCancelable;
  const uint8_t none = 0;
  // The same seven arguments that the link sends: ID, title, a nil cell, kind, flags, thread and
  // total.
  send({"A", "a", static_cast<PCell>(nullptr), 0, FlagsToCell(&cancelable, 1), 1, 5},
       ljcJobCreated);
  send({"B", "b", static_cast<PCell>(nullptr), 1, FlagsToCell(&none, 1), 1, 0}, ljcJobCreated);
  send({"A", "", 3}, ljcProgress);
  // Once it shows the progress, it has its signal handler and knows both jobs.
  std::string shown;
  ASSERT_TRUE(WaitForShown(display, shown, "znbatch:   a: 3/5\n", late)) << shown;
  // By default SIGUSR1 ends a process, so sending it before the handler is set would kill the
  // manager instead of asking it to cancel.
  ASSERT_EQ(::kill(pid, SIGUSR1), 0);
  // Only the job that may be cancelled is.
  TCellPtr reply = ReadJobBlock(fromManager, late);
  ASSERT_NE(reply, nullptr);
  // The maker takes the cell over, so the holder has to let go of it to avoid freeing it twice.
  auto maker = TObjMaker::CreateOn(reply.release(), true);
  EXPECT_EQ(maker->ReadInt(1), ljcReply);
  maker->Enter(2);
  EXPECT_EQ(maker->ReadStr(1), "A");
  EXPECT_EQ(maker->ReadInt(2), ljaCancel);
  TCellPtr closing = MakeJobBlock(ljcClosing, {}, false);
  ASSERT_TRUE(WriteJobBlock(toManager, closing.get()));
  EXPECT_EQ(WaitForProgram(pid), 0);
  // The manager is gone: its ends of our pipes are closed.
  EXPECT_EQ(ReadJobBlock(fromManager, late), nullptr);
  // This text does not come, so the call reads until the display closes and gathers the rest of
  // the output for the comparison below.
  EXPECT_FALSE(WaitForShown(display, shown, "<not shown>", late)) << "the display ends";
  // A total appears only where there is one: job a shows 5, while b with a total of 0 shows none.
  // The cancel line names a alone.
  EXPECT_EQ(shown,
            "znbatch: connected, main window 0\n"
            "znbatch: + a (5)\n"
            "znbatch: + b\n"
            "znbatch:   a: 3/5\n"
            "znbatch: x a\n");
  CloseDescriptor(toManager);
  CloseDescriptor(fromManager);
  CloseDescriptor(display);
}

}  // namespace
}  // namespace zn
