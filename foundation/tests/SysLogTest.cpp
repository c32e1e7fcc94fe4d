#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DebugStack.h"
#include "foundation/DebugSymbols.h"
#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/RecordingLogFixture.h"

namespace zn {

// Outside the anonymous namespace, so that the program exports their names and the
// stack lines can show them.
namespace stacktest {

__attribute__((noinline)) void DumpFromHere(std::string_view channel, std::string_view header) {
  LogCallStack(channel, header);
  asm volatile("");  // no tail call: this frame stays on the stack
}

__attribute__((noinline)) void** StackFromHere(int32_t skip) {
  void** s = GetCallStack(true, skip);
  asm volatile("");
  return s;
}

__attribute__((noinline)) int DepthOfDeepStack(int depth) {
  if (depth > 0) {
    int r = DepthOfDeepStack(depth - 1);
    asm volatile("");
    return r;
  }
  void** s = GetCallStack(true, 0);
  int n = 0;
  while (s[n] != nullptr) ++n;
  FreeCallStack(s);
  return n;
}

}  // namespace stacktest

namespace {

using test::SysLogTest;
using test::TWrite;

std::string SymbolOf(void* address) {
  char buffer[300] = {};
  GetSymbolInfo(static_cast<char*>(address) - 1, buffer, sizeof buffer);
  return buffer;
}

// The message of the general error that f raises, marked when it is the system's own one.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EZnException& e) {
    return "EZnException: " + e.Message();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "<no error>";
}

TEST_F(SysLogTest, ModesReachTheLibraryAsItsFlags) {
  struct Case {
    uint8_t modes;
    int32_t flags;
  } cases[] = {
      {slmMode0 | slmMode1, 3},
      {slmMode0 | slmMode1 | slmMode2, 19},
      {slmMode2, 16},
      {0, 0},
  };
  for (const Case& c : cases) {
    ResetSysLogForTests();
    rec_.Reset(1);
    InitSysLog(c.modes, "/var/log/zn\\журнал.log"_cp, "127.0.0.1:10000");
    std::string file, collector;
    EXPECT_EQ(LastFlags(&file, &collector), c.flags) << int(c.modes);
    // The file name leaves as a file-system name; the system keeps its own form.
    EXPECT_EQ(file, "/var/log/zn/журнал.log");
    EXPECT_EQ(collector, "127.0.0.1:10000");
    EXPECT_EQ(SysLogFileName(), "/var/log/zn\\журнал.log"_cp);
    EXPECT_EQ(SysLogCollectorAddress(), "127.0.0.1:10000");
    EXPECT_TRUE(SysLogInitialized());
  }
}

TEST_F(SysLogTest, SecondInitialisationFailsAndKeepsTheFirstSettings) {
  InitSysLog(slmMode0, "/tmp/first.log", "a:1");
  EXPECT_EQ(ErrorOf([] { InitSysLog(slmMode0 | slmMode1, "/tmp/second.log", "b:2"); }),
            "Лог уже инициализирован"_cp);
  EXPECT_EQ(rec_.InitCalls(), 1);
  EXPECT_EQ(LastFlags(), 1);
  EXPECT_EQ(SysLogFileName(), "/tmp/first.log");
  EXPECT_EQ(SysLogCollectorAddress(), "a:1");
}

TEST_F(SysLogTest, ReopeningRepeatsTheRememberedSettings) {
  ReopenSysLog();  // not initialised: nothing to reopen
  EXPECT_EQ(rec_.InitCalls(), 0);
  InitSysLog(slmMode0 | slmMode2, "/tmp/first.log", "a:1");
  ReopenSysLog();
  EXPECT_EQ(rec_.InitCalls(), 2);
  std::string file, collector;
  EXPECT_EQ(LastFlags(&file, &collector), 1 | 16);
  EXPECT_EQ(file, "/tmp/first.log");
  EXPECT_EQ(collector, "a:1");
  rec_.Reset(0);
  EXPECT_EQ(ErrorOf([] { ReopenSysLog(); }), "Не удалось инициализировать системный журнал"_cp);
}

TEST_F(SysLogTest, LinesBeforeInitialisationAreLostAndLaterOnesArriveAsTheyAre) {
  TSysLog log("Модуль"_cp);
  log.Write("раньше"_cp);
  TSysLog::WriteTo("Other", "also before");
  InitSysLog(slmMode0 | slmMode1, "/tmp/x.log", "h:1");
  EXPECT_EQ(rec_.WriteCount(), 0);

  log.Write("строка"_cp);
  log.Write(std::string_view("cut\0here", 8));
  log.WriteFmt("%d-%s", {5, "x"});
  TSysLog::WriteToFmt("Other", "%.2f", {1.5});
  log.WriteIf("skipped", false, false);
  log.WriteIf("quiet", true, true);
  std::vector<TWrite> w = Writes();
  ASSERT_EQ(w.size(), 5u);
  const char* lines[] = {"строка", "cut", "5-x", "1,50", "quiet"};
  for (size_t i = 0; i < w.size(); ++i) {
    EXPECT_EQ(w[i].channel, i == 3 ? std::string("Other") : "Модуль"_cp);
    EXPECT_EQ(w[i].level, 0);
    EXPECT_EQ(w[i].line, Utf8ToCp1251(lines[i]));
  }
}

TEST_F(SysLogTest, RefusedInitialisationMayBeTriedAgain) {
  rec_.Reset(0);
  EXPECT_EQ(ErrorOf([] { InitSysLog(slmMode0, "/tmp/x.log", "h:1"); }),
            "Не удалось инициализировать системный журнал"_cp);
  EXPECT_FALSE(SysLogInitialized());
  EXPECT_EQ(SysLogFileName(), "");
  rec_.Reset(1);
  InitSysLog(slmMode0, "/tmp/x.log", "h:1");
  EXPECT_TRUE(SysLogInitialized());
  EXPECT_EQ(rec_.InitCalls(), 1);
}

TEST_F(SysLogTest, ShutdownReachesTheLibraryOnceAndForgetsTheSettings) {
  DoneSysLog();  // not initialised: nothing to shut down
  EXPECT_EQ(rec_.ShutdownCalls(), 0);
  InitSysLog(slmMode0, "/tmp/x.log", "h:1");
  DoneSysLog();
  DoneSysLog();
  EXPECT_EQ(rec_.ShutdownCalls(), 1);
  EXPECT_EQ(SysLogFileName(), "");
  EXPECT_EQ(SysLogCollectorAddress(), "");
}

TEST_F(SysLogTest, WithoutTheLibraryLoggingIsOffAndTheFileNameIsStillSet) {
  SetSysLogLibraryForTests(ExpandExePath("no-such-library.so"));
  InitSysLog(slmMode0 | slmMode1, "", "127.0.0.1:10000");
  EXPECT_TRUE(SysLogInitialized());
  EXPECT_EQ(SysLogFileName(), ConcatPath(GetStartDir(), "foundation_tests.log"));
  TSysLog("A").Write("nowhere");
  DoneSysLog();
  // A relative log file is taken from the start folder too.
  InitSysLog(slmMode0, "logs\\zn.log", "");
  EXPECT_EQ(SysLogFileName(), GetStartDir() + "\\logs\\zn.log");
  EXPECT_EQ(rec_.InitCalls(), 0);
}

// A module's channel between its registration and its finalisation; outside that span a
// line is dropped or, when asked, written by the channel's name.
TEST_F(SysLogTest, AModulesChannelIsMadeByRegistrationAndFreedByFinalisation) {
  InitSysLog(slmMode0, "/tmp/x.log", "");
  TUnitLog log("Unit");
  EXPECT_FALSE(log.Write("before"));
  log.WriteOrByName("before, by name");
  log.Open();
  log.Open();  // a second registration keeps the channel made by the first
  EXPECT_TRUE(log.Write("open"));
  log.WriteOrByName("open, through the channel");
  log.Close();
  EXPECT_FALSE(log.Write("after"));  // one finalisation frees it
  log.Close();                       // a second finds nothing to free
  log.WriteOrByName("after, by name");
  log.Open();  // registered again after finalisation: a new channel
  EXPECT_TRUE(log.Write("again"));
  log.Close();
  EXPECT_EQ(rec_.Lines("Unit"), (std::vector<std::string>{"before, by name", "open",
                                                           "open, through the channel",
                                                           "after, by name", "again"}));
  EXPECT_EQ(log.ChannelName(), "Unit");
}

// Writers keep writing while the channel is made and freed over and over: no write
// touches a freed channel, and exactly the writes that reported success reached the
// library. Each cycle closes only once a write went through it, so that the free
// really races with writers.
TEST_F(SysLogTest, AModulesChannelTakesConcurrentWritesWhileItIsMadeAndFreed) {
  InitSysLog(slmMode0, "/tmp/x.log", "");
  static constinit TUnitLog log("Busy");
  constexpr int kWriters = 4;
  constexpr int kCycles = 200;
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::atomic<int64_t> taken{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&] {
      started.fetch_add(1);
      while (!stop.load())
        if (log.Write("line")) taken.fetch_add(1);
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto waitFor = [&](auto condition) {
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return condition();
  };
  bool inTime = waitFor([&] { return started.load() == kWriters; });
  for (int cycle = 0; inTime && cycle < kCycles; ++cycle) {
    const int64_t before = taken.load();
    log.Open();
    inTime = waitFor([&] { return taken.load() > before; });
    log.Close();
  }
  stop.store(true);
  for (std::thread& w : writers) w.join();
  ASSERT_TRUE(inTime) << "the writers did not get through within 20 s";
  EXPECT_GE(taken.load(), kCycles);
  EXPECT_EQ(static_cast<int64_t>(rec_.Lines("Busy").size()), taken.load());
  EXPECT_FALSE(log.Write("closed"));
}

TEST_F(SysLogTest, CallStackGoesToTheStackChannelWithoutHeader) {
  RegisterDebugSymbols();
  RegisterDebugStack();
  InitSysLog(slmMode0, "/tmp/x.log", "");
  stacktest::DumpFromHere("", "");
  std::vector<TWrite> w = Writes();
  ASSERT_GE(w.size(), 2u);
  for (const TWrite& x : w) EXPECT_EQ(x.channel, "Stack");
  // The frames of the dump itself are skipped: the first line is its caller.
  EXPECT_NE(w[0].line.find("zn::stacktest::DumpFromHere"), std::string::npos) << w[0].line;
  // Every frame has a text while the symbol lookup is on; functions with internal
  // linkage show as the program and an offset.
  for (const TWrite& x : w) EXPECT_FALSE(x.line.empty());
}

TEST_F(SysLogTest, CallStackHeaderComesFirstAndLinesAreEmptyWithoutSymbols) {
  RegisterDebugSymbols();
  RegisterDebugStack();
  InitSysLog(slmMode0, "/tmp/x.log", "");
  stacktest::DumpFromHere("Ch", "Заголовок"_cp);
  std::vector<TWrite> withSymbols = Writes();
  ASSERT_GE(withSymbols.size(), 3u);
  EXPECT_EQ(withSymbols[0].channel, "Ch");
  EXPECT_EQ(withSymbols[0].line, "Заголовок"_cp);
  EXPECT_NE(withSymbols[1].line.find("DumpFromHere"), std::string::npos);

  UnregisterDebugSymbols();
  rec_.Reset(1);
  stacktest::DumpFromHere("Ch", "");
  std::vector<TWrite> without = Writes();
  // The same depth, one line per frame, each empty.
  ASSERT_EQ(without.size(), withSymbols.size() - 1);
  for (const TWrite& x : without) EXPECT_EQ(x.line, "");
}

TEST(CallStack, SkipCountStartsAtTheCollectingFrame) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // The sanitizers intercept backtrace, and the interceptor is the first frame.
  GTEST_SKIP() << "the sanitizer's backtrace adds a frame of its own";
#endif
  RegisterDebugSymbols();
  void** all = stacktest::StackFromHere(0);
  void** skipped = stacktest::StackFromHere(1);
  EXPECT_NE(SymbolOf(all[0]).find("zn::GetCallStack"), std::string::npos) << SymbolOf(all[0]);
  EXPECT_NE(SymbolOf(all[1]).find("StackFromHere"), std::string::npos) << SymbolOf(all[1]);
  EXPECT_NE(SymbolOf(skipped[0]).find("StackFromHere"), std::string::npos) << SymbolOf(skipped[0]);
  FreeCallStack(all);
  EXPECT_EQ(all, nullptr);
  FreeCallStack(skipped);
  UnregisterDebugSymbols();
}

TEST(CallStack, OnlyTheProgramsOwnFramesUnlessAllModulesAreAsked) {
  Dl_info self{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&stacktest::StackFromHere), &self), 0);
  auto inProgram = [&](void* a) {
    Dl_info info{};
    return ::dladdr(a, &info) != 0 && info.dli_fbase == self.dli_fbase;
  };
  void** all = GetCallStack(true, 0);
  void** own = GetCallStack(false, 0);
  int allCount = 0, foreign = 0, ownCount = 0;
  for (; all[allCount] != nullptr; ++allCount)
    if (!inProgram(all[allCount])) ++foreign;
  for (; own[ownCount] != nullptr; ++ownCount) EXPECT_TRUE(inProgram(own[ownCount]));
  EXPECT_GT(foreign, 0);  // the C library starts main
  EXPECT_EQ(ownCount, allCount - foreign);
  FreeCallStack(all);
  FreeCallStack(own);
}

TEST(CallStack, AtMostOneHundredFramesAreInspected) {
  EXPECT_EQ(stacktest::DepthOfDeepStack(150), 100);
  EXPECT_LT(stacktest::DepthOfDeepStack(10), 100);
}

TEST(CallStack, SymbolTextFitsTheBufferAndIsAbsentWhileLookupIsOff) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  GetSymbolInfo(reinterpret_cast<void*>(&stacktest::StackFromHere), buffer, sizeof buffer);
  EXPECT_EQ(buffer[0], 'x');  // lookup off: untouched
  RegisterDebugSymbols();
  GetSymbolInfo(reinterpret_cast<void*>(&stacktest::StackFromHere), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), "zn::sta");
  char wide[300];
  GetSymbolInfo(reinterpret_cast<void*>(0x10), wide, sizeof wide);
  EXPECT_EQ(std::string(wide), "0x10");
  UnregisterDebugSymbols();
}

// The real logging library, found by the normal lookup in the program's folder.
class RealLogLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSysLogForTests();
    SetSysLogLibraryForTests("");
    file_ = CreatePrivateTempFile("", "log", ".log");
    DeleteFile(file_);
  }
  void TearDown() override {
    DoneSysLog();
    ResetSysLogForTests();
    DeleteFile(file_);
  }
  std::vector<std::string> Lines() {
    std::ifstream in(ToOsPath(file_));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::string file_;
};

TEST_F(RealLogLibrary, WritesUtf8LinesFromManyThreadsWithoutLosingAny) {
  InitSysLog(slmMode0, file_, "127.0.0.1:10000");
  const TSysLog log("Канал"_cp);
  constexpr int kThreads = 4, kLines = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) log.Write(Format("строка %d.%d"_cp, {t, i}));
    });
  for (auto& th : threads) th.join();
  DoneSysLog();
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
  const std::regex layout(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] \[Канал\] строка (\d+)\.(\d+)$)");
  std::set<std::string> seen;
  for (const std::string& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, layout)) << l;
    seen.insert(m[1].str() + "." + m[2].str());
  }
  EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
  // After shutdown nothing more is written.
  log.Write("late");
  EXPECT_EQ(Lines().size(), size_t(kThreads * kLines));
}

TEST_F(RealLogLibrary, FileModeOffWritesNoFileAndAnUnopenableFileIsRefused) {
  InitSysLog(0, file_, "");
  TSysLog("A").Write("x");
  EXPECT_FALSE(FileExists(file_));
  DoneSysLog();
  EXPECT_EQ(ErrorOf([] { InitSysLog(slmMode0, "/dev/null/zn.log", ""); }),
            "Не удалось инициализировать системный журнал"_cp);
  EXPECT_FALSE(SysLogInitialized());
}

}  // namespace
}  // namespace zn
