// The time lists, the restart decision pass by pass, the script schedule and the
// auto-restart thread on a stepped clock.
#include "server/AutoRestart.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/tests/TestSupport.h"
#include "server/ZnHostStarter.h"
#include "server/tests/ServerFixture.h"
#include "server/tests/SteppedClock.h"

namespace zn::test {
namespace {

constexpr TDateTime kDay = 45000;  // a day of the tests; kDay + 1 is the next one

// A TDateTime counts days, with the time of day as the fraction: At(12, 0, 0) is 45000.5. Passing
// kDay - 1 or kDay + 1 moves the same time to a neighbouring day.
TDateTime At(int32_t hour, int32_t minute, int32_t second, TDateTime day = kDay) {
  return day + EncodeTime(hour, minute, second, 0);
}

// Formatting the parsed times back to text avoids comparing fractions of a day, and shows that
// "3:30" is filled up to "03:30:00". The order of the list is kept.
std::vector<std::string> TimesOf(std::string_view list) {
  std::vector<std::string> texts;
  for (TDateTime t : ParseTimeList(list)) texts.push_back(FormatDateTime("hh:nn:ss", t));
  return texts;
}

TEST(TimeListTest, ItemsThatAreNoTimesAreSkippedAndBlanksAroundAnItemAreAllowed) {
  // The fifth row holds one fault per item: hour 25, minute 60, a trailing letter and a lone "12"
  // without minutes; only 7:05:09 survives. The last row shows that a blank inside an item spoils
  // it, while the second allows blanks around one. The sixth shows that times are not sorted, and
  // the first that a bad item does not end the list.
  const struct {
    const char* list;
    std::vector<std::string> times;
  } cases[] = {
      {"03:00:00, x ,12:30:00", {"03:00:00", "12:30:00"}},
      {" 3:30 ", {"03:30:00"}},
      {"", {}},
      {",,", {}},
      {"25:00:00,12:60,7:05:09,12:00:00x,12", {"07:05:09"}},
      {"23:59:59,00:00:00", {"23:59:59", "00:00:00"}},
      {"1 2:00", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(TimesOf(c.list), c.times) << c.list;
}

TEST(ScheduleTest, TheScriptRunsOnceAfterEachTimeOfTheDayAndNeverForATimeAlreadyPast) {
  const std::string list = "12:00:00,18:00:00";
  // Carried from pass to pass, so the rows must stay in order of time. The pass at 12:00:00 has to
  // move it: otherwise 12:00:40 would be due again. A time equal to now already counts here,
  // unlike in the restart schedule below.
  TDateTime last = At(10, 0, 0);  // the starter made at 10:00
  const struct {
    TDateTime now;
    bool due;
  } passes[] = {
      {At(11, 59, 59), false}, {At(12, 0, 0), true},  {At(12, 0, 40), false},
      {At(17, 59, 0), false},  {At(18, 0, 30), true}, {At(18, 30, 0), false},
      {At(0, 0, 30, kDay + 1), false}, {At(12, 0, 10, kDay + 1), true},
      {At(12, 1, 10, kDay + 1), false},
  };
  for (const auto& p : passes)
    EXPECT_EQ(ScriptScheduleDue(list, last, p.now), p.due) << FormatDateTime("c", p.now);

  // Made at 13:00: 12:00 of that day is past and never runs; 18:00 does.
  TDateTime late = At(13, 0, 0);
  // 12:00 lies before the 13:00 at which the variable starts, so it is not made up for, although
  // now is past it.
  EXPECT_FALSE(ScriptScheduleDue(list, late, At(13, 0, 30)));
  EXPECT_TRUE(ScriptScheduleDue(list, late, At(18, 0, 1)));
  EXPECT_FALSE(ScriptScheduleDue("", late, At(23, 0, 0)));
}

TEST(ScheduleTest, ARestartTimeIsDueOnceItIsPastAndMoreThanAMinuteAfterTheLastRestart) {
  // Both bounds are strict. A last restart at 02:59:00 is exactly 60 seconds before 03:00:00 and
  // blocks it, while 02:58:59 is 61 seconds before and allows it, but only from the first moment
  // after 03:00:00. A restart or start later than the listed time blocks that day's time and
  // leaves the next day's due.
  const struct {
    const char* list;
    TDateTime lastRestart, now;
    bool due;
  } cases[] = {
      {"03:00:00", At(3, 0, 0, kDay - 1), At(3, 0, 5), true},
      {"03:00:00", At(3, 0, 5), At(3, 10, 0), false},       // restarted at 03:00:05
      {"03:00:00", At(10, 0, 0), At(11, 0, 0), false},      // started at 10:00
      {"03:00:00", At(10, 0, 0), At(3, 0, 1, kDay + 1), true},
      {"03:00:00", At(2, 59, 0), At(3, 0, 5), false},       // exactly a minute before
      {"03:00:00", At(2, 58, 59), At(3, 0, 0), false},      // not later than now
      {"x,03:00:00", At(2, 58, 59), At(3, 0, 1), true},
      {"", At(0, 0, 0, kDay - 5), At(23, 0, 0), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RestartScheduleDue(c.list, c.lastRestart, c.now), c.due)
        << c.list << " " << FormatDateTime("c", c.now);
}

// --- One pass of the decision ------------------------------------------------------------

struct TPass {
  // The defaults describe a pass in which nothing is due, so a row names only what differs from
  // that. Rows use designated initializers, which C++ requires in the order of declaration: moving
  // a field here breaks the rows that name it.
  const char* name;
  // The options and the settings.
  bool enabled = false;
  std::string times = "";
  std::string byTime = "";
  bool byDisconnect = true;
  int32_t noActivity = 0;
  // The server.
  bool clients = false;
  // Equal to lastSeen below, so no new change is seen unless a row sets another number.
  int32_t number = 10;
  bool veto = true;  // the script allows
  bool stopFile = false, cancelFile = false, checkFiles = false;
  // The state before.
  TDateTime lastRestart = At(3, 0, 0, kDay - 1);
  int32_t lastSeen = 10;
  // More than two hours before now, so a row with a 60-second quiet period and no restart lacks
  // only the change flag.
  TDateTime lastChange = At(1, 0, 0);
  bool changed = false;
  // Five seconds past the 03:00:00 that the schedule rows list, with the last restart a full day
  // back.
  TDateTime now = At(3, 0, 5);
  // What must come of it.
  bool restart = false;
  bool terminate = false;
  std::string line = "";  // the first line logged; empty: none
  // How often the script must have been asked; 0 also proves that the rules without a veto never
  // call it.
  int vetoAsked = 0;
};

class DecisionTest : public ServerFolderTest {};

TEST_F(DecisionTest, EachRuleAndItsEdges) {
  const std::string byScheduleLine = "Перезапуск хранилища по расписанию: 03:00:00"_cp;
  const std::string byDisconnectLine = "Перезапуск хранилища при отключении пользователей"_cp;
  const std::string quietLine =
      "Перезапуск хранилища по отсутствии модификаций за период времени"_cp;
  const std::string vetoLine = "Скрипт не допустил перезапуск движка данных"_cp;
  // The rows fix the order of the rules. A due schedule comes first and asks the script once; a
  // refusal ends the pass, even when all clients are gone after a change. The disconnect and quiet
  // rules ask no script. Quiet needs an earlier change older than the period: 61 seconds against
  // 60 restarts, 59 does not. Command files count only with checkFiles set: the stop file wins
  // over any outcome, while the cancel file turns only a restart by disconnection into an end of
  // the program and lets a scheduled one through.
  const TPass passes[] = {
      {.name = "the options' time", .enabled = true, .times = "03:00:00", .restart = true,
       .line = byScheduleLine, .vetoAsked = 1},
      {.name = "the options' time while off", .enabled = false, .times = "03:00:00"},
      {.name = "already restarted at that time", .enabled = true, .times = "03:00:00",
       .lastRestart = At(3, 0, 5), .now = At(3, 10, 0)},
      {.name = "the setting's time", .byTime = "03:00:00", .restart = true,
       .line = byScheduleLine, .vetoAsked = 1},
      {.name = "the setting's time before the start", .byTime = "03:00:00",
       .lastRestart = At(10, 0, 0), .now = At(11, 0, 0)},
      {.name = "the setting's time the next day", .byTime = "03:00:00",
       .lastRestart = At(10, 0, 0), .now = At(3, 0, 1, kDay + 1), .restart = true,
       .line = byScheduleLine, .vetoAsked = 1},
      {.name = "refused by the script", .enabled = true, .times = "03:00:00", .veto = false,
       .line = byScheduleLine, .vetoAsked = 1},
      {.name = "all gone after a change", .changed = true, .restart = true,
       .line = byDisconnectLine},
      {.name = "all gone, refused together with the schedule", .byTime = "03:00:00",
       .veto = false, .changed = true, .line = byScheduleLine, .vetoAsked = 1},
      {.name = "all gone, no script asked", .veto = false, .changed = true, .restart = true,
       .line = byDisconnectLine},
      {.name = "a client still there", .clients = true, .changed = true},
      {.name = "all gone without a change", .changed = false},
      {.name = "all gone with the rule off", .byDisconnect = false, .changed = true},
      {.name = "a change seen only now", .number = 11},
      {.name = "quiet longer than the period", .byDisconnect = false, .noActivity = 60,
       .clients = true, .lastChange = At(3, 0, 5) - 61.0 / 86400, .changed = true,
       .restart = true, .line = quietLine},
      {.name = "quiet shorter than the period", .byDisconnect = false, .noActivity = 60,
       .clients = true, .lastChange = At(3, 0, 5) - 59.0 / 86400, .changed = true},
      {.name = "quiet without a change", .noActivity = 60, .clients = true,
       .lastChange = At(1, 0, 0)},
      {.name = "stop file with nothing due", .stopFile = true, .checkFiles = true,
       .terminate = true},
      {.name = "stop file with a restart due", .enabled = true, .times = "03:00:00",
       .stopFile = true, .checkFiles = true, .terminate = true, .line = byScheduleLine,
       .vetoAsked = 1},
      {.name = "stop file, files not looked at", .stopFile = true, .changed = true,
       .restart = true, .line = byDisconnectLine},
      {.name = "cancel file when all are gone", .cancelFile = true, .checkFiles = true,
       .changed = true, .terminate = true, .line = byDisconnectLine},
      {.name = "cancel file with clients", .clients = true, .cancelFile = true,
       .checkFiles = true, .changed = true},
      {.name = "cancel file with a scheduled restart", .enabled = true, .times = "03:00:00",
       .clients = true, .cancelFile = true, .checkFiles = true, .restart = true,
       .line = byScheduleLine, .vetoAsked = 1},
      {.name = "cancel file, files not looked at", .cancelFile = true, .changed = true,
       .restart = true, .line = byDisconnectLine},
  };
  for (const TPass& p : passes) {
    // Clears the lines of the row before, so that lines.front() below belongs to this one.
    rec_.Reset();
    // Filled by position, so the order of the fields of TRestartState matters here.
    TRestartState state{p.lastRestart, p.lastSeen, p.lastChange, p.changed};
    int vetoAsked = 0;
    TRestartInputs in;
    in.Now = p.now;
    in.LastTransaction = p.number;
    in.AutoRestartEnabled = p.enabled;
    in.AutoRestartTimes = p.times;
    in.RestartByTime = p.byTime;
    in.RestartByUsersDisconnect = p.byDisconnect;
    in.RestartByNoActivity = p.noActivity;
    in.CheckCommandFiles = p.checkFiles;
    in.ClientsConnected = [&] { return p.clients; };
    in.AllowScheduledRestart = [&] {
      ++vetoAsked;
      return p.veto;
    };
    in.CommandFileExists = [&](std::string_view name) {
      // Any name other than the two command files answers false.
      return name == kStopCommandFile ? p.stopFile : name == kCancelCommandFile && p.cancelFile;
    };
    const TRestartDecision decision = DecideRestart(state, in);
    EXPECT_EQ(decision.Restart, p.restart) << p.name;
    EXPECT_EQ(decision.Terminate, p.terminate) << p.name;
    EXPECT_EQ(vetoAsked, p.vetoAsked) << p.name;
    const std::vector<std::string> lines = Lines("ZnHostStarter");
    // Only the first line is compared, because a refused schedule logs two: the schedule's and
    // then the veto's, which is checked next.
    EXPECT_EQ(lines.empty() ? std::string() : lines.front(), p.line) << p.name;
    if (!p.veto && p.vetoAsked > 0) {
      EXPECT_EQ(lines.back(), vetoLine) << p.name;
    }
    // The change fields: a change seen now is noted, with its time.
    const bool seenNow = p.number != p.lastSeen;
    EXPECT_EQ(state.ChangedSinceRestart, p.changed || seenNow) << p.name;
    EXPECT_EQ(state.LastSeenTransaction, p.number) << p.name;
    EXPECT_EQ(state.LastChange, seenNow ? p.now : p.lastChange) << p.name;
    // Holds in the rows that decide on a restart too, as does the change flag above: the decision
    // itself neither records the restart nor clears the flag.
    EXPECT_EQ(state.LastRestart, p.lastRestart) << p.name;
  }
}

TEST_F(DecisionTest, AChangeIsActedOnThePassAfterItIsSeen) {
  // Starts from the defaults, with no transaction number seen yet, unlike the table above.
  TRestartState state;
  state.LastRestart = At(2, 0, 0);
  // No times and no quiet period are set, so the restart expected below comes from the disconnect
  // rule, on by default. The veto and the command-file function stay empty because no schedule is
  // due and the files are not looked at.
  TRestartInputs in;
  in.ClientsConnected = [] { return false; };
  const struct {
    int32_t number;
    bool restart;
  } passes[] = {{5, false}, {5, false}, {6, false}, {6, true}};
  int pass = 0;
  for (const auto& p : passes) {
    // The passes run at 04:00:01 to 04:00:04, one second apart, so the stored change time tells
    // which pass saw the change.
    in.Now = At(4, 0, ++pass);
    in.LastTransaction = p.number;
    EXPECT_EQ(DecideRestart(state, in).Restart, p.restart) << "pass " << pass;
  }
  // The first pass takes the number as the one seen, without a change, and the time.
  EXPECT_EQ(state.LastSeenTransaction, 6);
  // The third pass, where 5 became 6; the fourth leaves the time alone.
  EXPECT_EQ(state.LastChange, At(4, 0, 3));
}

// --- The thread ----------------------------------------------------------------------------

class TFlagListener : public TServerListener {
 public:
  // The thread under test only asks whether the listener listens, so starting and stopping do
  // nothing. The flag is atomic because the test sets it while that thread reads it.
  void Start() override {}
  void Stop() override {}
  bool IsBound() const override { return Listening.load(); }
  bool IsListening() const override { return Listening.load(); }
  std::atomic<bool> Listening{false};
};

// The clock, the listener and the counters are members, so they outlive the thread, which each
// test makes as a local and which keeps using them until it ends.
class AutoRestartThreadTest : public ServerFolderTest {
 protected:
  std::vector<std::string> FlowLines() { return Lines("ZnHostStarter"); }
  // The script's action comes first, then the check's. The check counts before it raises, so
  // failing checks are counted too.
  TAutoRestartThread::TActions Counting() {
    return {[this] { ++scripts_; }, [this] {
              ++checks_;
              if (failChecks_) RaiseError("проверка не удалась"_cp);
            }};
  }

  TSteppedClock clock_{At(9, 0, 0)};
  TFlagListener listener_;
  std::atomic<int> scripts_{0}, checks_{0};
  std::atomic<bool> failChecks_{false};
};

TEST_F(AutoRestartThreadTest, WaitsForTheListenerThenChecksEveryTenAndScriptsEverySixtySeconds) {
  TAutoRestartThread thread(&listener_, clock_, kServiceStepMs, Counting());
  thread.Start();
  // Waits until the thread is in its first 10-second sleep; a step taken earlier would have
  // nothing to end.
  ASSERT_TRUE(clock_.Asleep());
  ASSERT_TRUE(clock_.Step());
  // Set while the thread is in its second wait, so it is noticed only when the next step ends that
  // wait. This is why two waiting lines are logged and not three.
  listener_.Listening = true;
  ASSERT_TRUE(clock_.Step());  // sees the listener: the pause of 5 s begins
  EXPECT_EQ(clock_.Sleeps(), (std::vector<uint32_t>{10000, 10000, 5000}));
  const std::string waiting = "service flow: waiting for server thread to start...";
  EXPECT_EQ(FlowLines(), (std::vector<std::string>{waiting, waiting}));
  // Ends the 5-second pause; the thread then logs its start and enters the first short step.
  ASSERT_TRUE(clock_.Step());
  EXPECT_EQ(FlowLines().back(), "service flow: start work");
  EXPECT_EQ(clock_.Sleeps().back(), kServiceStepMs);

  // Steps of 200 ms: a check after every 50, the script after every 300.
  const struct {
    // The steps add up, and so do the counts. After 49 steps (9.8 s) nothing has run and the 50th
    // brings the first check; 299 steps give 5 checks, the 300th the sixth check and the first
    // script, and 600 steps give 12 and 2.
    int steps, checks, scripts;
  } marks[] = {{49, 0, 0}, {1, 1, 0}, {249, 5, 0}, {1, 6, 1}, {300, 12, 2}};
  for (const auto& m : marks) {
    ASSERT_TRUE(clock_.Step(m.steps));
    EXPECT_EQ(checks_.load(), m.checks);
    EXPECT_EQ(scripts_.load(), m.scripts);
  }

  // A stop ends the step under way.
  const auto before = std::chrono::steady_clock::now();
  // The stepped clock is not moved any more, so Stop itself has to break the sleep, well within
  // the limit of one step.
  thread.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(kServiceStepMs));
}

TEST_F(AutoRestartThreadTest, AFailingCheckIsLoggedAndTheCountdownsGoOn) {
  // Listening from the start, so the thread skips the 10-second waits and goes straight to its
  // 5-second pause.
  listener_.Listening = true;
  failChecks_ = true;
  TAutoRestartThread thread(&listener_, clock_, kServiceStepMs, Counting());
  thread.Start();
  // One step for the pause, then 300 of 200 ms: a minute, enough for six checks and one script. An
  // exception that ended the flow would leave the check count at 1.
  ASSERT_TRUE(clock_.Step(1 + 300));
  EXPECT_EQ(checks_.load(), 6);
  EXPECT_EQ(scripts_.load(), 1);
  size_t failures = 0;
  for (const std::string& line : FlowLines())
    failures += line == "service flow: "_cp + "проверка не удалась"_cp;
  EXPECT_EQ(failures, 6u);
}

TEST_F(AutoRestartThreadTest, WithoutAListenerTheFlowEnds) {
  TAutoRestartThread thread(nullptr, clock_, kServiceStepMs, Counting());
  thread.Start();
  // The line is written on the other thread, so the test has to wait for it. The Stop after it
  // must also return when the flow has already ended by itself.
  ASSERT_TRUE(Eventually([&] { return !FlowLines().empty(); }));
  thread.Stop();
  EXPECT_EQ(FlowLines(), std::vector<std::string>{"ERROR: FSrvThread. service flow will stop."});
  EXPECT_TRUE(clock_.Sleeps().empty());
}

TEST_F(AutoRestartThreadTest, AStopEndsTheSystemClocksLongWaitAtOnce) {
  // Declared before the thread, which uses it by reference and must be destroyed first.
  TServiceClock system;
  TAutoRestartThread thread(&listener_, system, kServiceStepMs, Counting());
  thread.Start();
  // The listener never listens here, so the first line logged shows that the thread has reached
  // its 10-second wait for it. Stop must then return in less than one 200 ms step, not after the
  // rest of the ten seconds.
  ASSERT_TRUE(Eventually([&] { return !FlowLines().empty(); }));
  const auto before = std::chrono::steady_clock::now();
  thread.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(kServiceStepMs));
}

}  // namespace
}  // namespace zn::test
