// The starter's restart check and scheduled script over a real data layer, on a stepped
// clock, with a listener that listens once it is started.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "server/ConsoleThread.h"
#include "server/ZnHostStarter.h"
#include "server/tests/ServerFixture.h"
#include "server/tests/SteppedClock.h"
#include "session/core/ClientTable.h"

namespace zn::test {
namespace {

// Drives the global starter over a prepared store and reads the effects back, largely by counting
// log lines. Check sets the stepped clock and calls the restart check directly, in place of the
// timers; in the last test the starter's own thread also does it, once the clock grants it steps.
// Hooks replace the clock, the script's wait and the program's end, so no test waits for a time of
// day or ends the process. Further threads bring in a request during a script and a stop during a
// restart.
constexpr TDateTime kDay = 45000;

// The whole part is the day and the fraction the time: At(3, 0, 5) is 45000 plus 10805/86400,
// about 45000.12506.
TDateTime At(int32_t hour, int32_t minute, int32_t second, TDateTime day = kDay) {
  return day + EncodeTime(hour, minute, second, 0);
}

// It opens no socket and reports itself bound and listening as soon as Start has run. The flag is
// atomic because the starter may ask from another thread.
class TListeningWhenStarted : public TServerListener {
 public:
  void Start() override { listening_ = true; }
  void Stop() override { listening_ = false; }
  bool IsBound() const override { return listening_.load(); }
  bool IsListening() const override { return listening_.load(); }

 private:
  std::atomic<bool> listening_{false};
};

class StarterFlowTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    PrepareStore();
    SetServerListenerFactory([] { return std::make_unique<TListeningWhenStarted>(); });
    clock_ = std::make_shared<TSteppedClock>(At(2, 0, 0));
    TServiceHooks hooks;
    hooks.Clock = clock_;
    hooks.ScriptWait = [this](uint32_t ms) {
      // scriptWait_ is looked up at each call, so a test can set it after the hooks are in place.
      // While it is empty, the script's wait takes no time.
      if (scriptWait_) scriptWait_(ms);
    };
    hooks.Terminate = [this] { ++terminations_; };
    Starter().SetServiceHooks(hooks);
  }
  void TearDown() override {
    // The starter stops before its hooks are cleared, as they capture this fixture and a running
    // thread may still call them. The base comes last, because it removes the folder under the
    // store.
    Starter().Stop();
    Starter().SetServiceHooks({});
    SetServerListenerFactory(nullptr);
    // The client table is global, so a slot left by a test that ended early would look like a
    // connected client to the next one.
    if (slot_ != 0) ReleaseSlot();
    ServerFolderTest::TearDown();
  }

  TZnHostStarter& Starter() { return *ZnHostStarter(); }
  TTransactionEngineImpl& Engine() { return *GlobalTransactionEngine(); }
  void SetOptions(bool enabled, std::string_view times) {
    // The options must exist, so the tests call this after Start. A failed assertion leaves this
    // helper only, not the test that called it.
    ASSERT_NE(ServOpts(), nullptr);
    ServOpts()->Lock();
    ServOpts()->AutoRestartEnabled = enabled;
    ServOpts()->AutoRestartTimes = times;
    ServOpts()->Unlock();
  }
  void WriteScript(std::string_view name, std::string_view text) {
    // The scripts belong to the engine, so the starter has to be running before one can be
    // written.
    static_cast<TConstructorVFSLocalCS&>(*Engine().OMScripts())
        .WriteTextIfChanged(name, text, false);
  }
  // A committed modification: the engine's transaction number moves on.
  void Commit() {
    Engine().BeginModify(0, false, 0.0);
    try {
      // The number goes up before it is used, giving u1, u2 and so on, so repeated commits do not
      // collide on a name.
      CreateUserObject("u" + std::to_string(++users_), "p");
    } catch (...) {
      // Closes the modification without committing; otherwise a failed creation would leave it
      // open for whatever comes next.
      Engine().EndModify(false);
      throw;
    }
    Engine().EndModify(true);
  }
  // A slot of the client table in use, as a connected client holds it.
  void TakeSlot() {
    ClientTable()->Lock();
    slot_ = ClientTable()->Alloc();
    ClientTable()->Unlock();
  }
  void ReleaseSlot() {
    ClientTable()->Lock();
    ClientTable()->Release(slot_);
    ClientTable()->Unlock();
    slot_ = 0;
  }
  void Check(TDateTime now, bool commandFiles = false) {
    clock_->Set(now);
    Starter().CheckAutoRestart(commandFiles);
  }
  size_t Count(std::string_view channel, std::string_view line) {
    size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise, and the whole line must be equal.
    for (const std::string& l : Lines(channel)) n += l == line;
    return n;
  }
  // This counts restarts that began, so one that fails halfway is included.
  size_t Restarts() { return Count("ZnHostStarter", "Data restart begin ..."); }
  size_t Refusals() {
    return Count("ZnHostStarter", "Скрипт не допустил перезапуск движка данных"_cp);
  }
  size_t ScriptResults(std::string_view result) {
    return Count("omDataEngine", "scriptResult: " + std::string(result));
  }
  void Touch(std::string_view name) { WriteBytes(Path(name), {'x'}); }

  std::shared_ptr<TSteppedClock> clock_;
  std::function<void(uint32_t)> scriptWait_;
  std::atomic<int> terminations_{0};
  int32_t slot_ = 0;
  int users_ = 0;
};

TEST_F(StarterFlowTest, AScheduledRestartAsksTheScriptFirst) {
  // An empty script and the result TRUE allow the restart. Another text refuses it, and so does a
  // script that returns no value.
  const struct {
    const char* script;
    const char* result;
    bool allowed;
  } cases[] = {
      {"", "", true},
      {"\"TRUE\"", "TRUE", true},
      {"\"no\"", "no", false},
      {";", "[script did not return a value]", false},
  };
  for (const auto& c : cases) {
    // Going back to 2:00 before each start puts the 3:00 restart ahead again for every case.
    clock_->Set(At(2, 0, 0));
    Starter().Start();
    SetOptions(true, "03:00:00");
    WriteScript("BeforRestartEngine", c.script);
    // The log keeps growing over the cases, so each one is measured against the counts taken here.
    const size_t restarts = Restarts(), refusals = Refusals(), asked = ScriptResults(c.result);
    Check(At(3, 0, 5));
    EXPECT_EQ(ScriptResults(c.result), asked + 1) << c.script;
    EXPECT_EQ(Restarts(), restarts + (c.allowed ? 1 : 0)) << c.script;
    EXPECT_EQ(Refusals(), refusals + (c.allowed ? 0 : 1)) << c.script;
    // A refusal leaves the last restart at 2:00:00, so 3:00 remains due and the check at 3:00:15
    // asks the script a second time.
    EXPECT_EQ(Starter().LastRestartTime(), c.allowed ? At(3, 0, 5) : At(2, 0, 0)) << c.script;
    EXPECT_TRUE(Starter().DataRunning());
    // Allowed: done for that day. Refused: asked again on the next pass.
    Check(At(3, 0, 15));
    EXPECT_EQ(ScriptResults(c.result), asked + (c.allowed ? 1 : 2)) << c.script;
    EXPECT_EQ(Restarts(), restarts + (c.allowed ? 1 : 0)) << c.script;
    Starter().Stop();
  }
}

TEST_F(StarterFlowTest, TheLastClientLeavingAfterAChangeRestartsWithoutAskingTheScript) {
  Starter().Start();
  // This script would refuse a scheduled restart, so the restart below shows that it was not
  // consulted.
  WriteScript("BeforRestartEngine", "\"no\"");
  Check(At(4, 0, 0));  // the number as it is
  Commit();
  // The client is there before the change is first seen, so what holds the restart back is the
  // connection.
  TakeSlot();
  Check(At(4, 0, 10));  // sees the change
  EXPECT_TRUE(Starter().RestartState().ChangedSinceRestart);
  Check(At(4, 0, 20));  // a client is still there
  EXPECT_EQ(Restarts(), 0u);
  ReleaseSlot();
  Check(At(4, 0, 30));
  EXPECT_EQ(Restarts(), 1u);
  EXPECT_EQ(Count("ZnHostStarter", "Перезапуск хранилища при отключении пользователей"_cp), 1u);
  EXPECT_EQ(ScriptResults("no"), 0u);
  const TRestartState state = Starter().RestartState();
  EXPECT_EQ(state.LastRestart, At(4, 0, 30));
  EXPECT_FALSE(state.ChangedSinceRestart);
  Check(At(4, 0, 40));  // no change since
  EXPECT_EQ(Restarts(), 1u);
}

TEST_F(StarterFlowTest, TheDecisionStateSurvivesAStopAndAStart) {
  Starter().Start();
  Check(At(4, 0, 0));
  Commit();
  Check(At(4, 0, 10));
  // The check that first sees a change just records it, even with no client connected, so the
  // state can be captured here before a restart clears it.
  const TRestartState seen = Starter().RestartState();
  EXPECT_TRUE(seen.ChangedSinceRestart);
  Starter().Stop();
  Starter().Start();
  const TRestartState after = Starter().RestartState();
  EXPECT_TRUE(after.ChangedSinceRestart);
  EXPECT_EQ(after.LastSeenTransaction, seen.LastSeenTransaction);
  EXPECT_EQ(after.LastChange, seen.LastChange);
  // Nothing was committed after the second start, so this restart can come only from the
  // remembered change.
  Check(At(4, 0, 20));
  EXPECT_EQ(Restarts(), 1u);
}

TEST_F(StarterFlowTest, CommandFilesEndTheProgramOnlyThroughTheMainTimersCheck) {
  Starter().Start();
  SetOptions(true, "03:00:00");
  Touch("stop.command");
  Check(At(2, 30, 0), true);  // nothing due
  EXPECT_EQ(terminations_.load(), 1);
  // The stop file wins over the due restart. The check leaves the file in place, so each further
  // check with commandFiles set asks for the end again.
  Check(At(3, 0, 5), true);  // a restart due
  EXPECT_EQ(terminations_.load(), 2);
  EXPECT_EQ(Restarts(), 0u);
  EXPECT_TRUE(FileExists(Path("stop.command")));
  DeleteFile(Path("stop.command"));
  // With the schedule off, the change and the leaving client are all that can cause a restart
  // below.
  SetOptions(false, "03:00:00");

  Touch("cancel.command");
  Check(At(4, 0, 0), true);
  Commit();
  TakeSlot();
  Check(At(4, 0, 10), true);
  Check(At(4, 0, 20), true);  // clients connected: nothing
  EXPECT_EQ(terminations_.load(), 2);
  ReleaseSlot();
  // The main timer's check sees the last client gone first: the program ends instead.
  Check(At(4, 0, 30), true);
  EXPECT_EQ(terminations_.load(), 3);
  EXPECT_EQ(Restarts(), 0u);
  EXPECT_TRUE(FileExists(Path("cancel.command")));
  // The auto-restart thread's check never looks at the files: it restarts.
  Check(At(4, 0, 40), false);
  // Asking for the end did not use up the change, so it is still waiting when this check comes.
  EXPECT_EQ(Restarts(), 1u);
  EXPECT_EQ(terminations_.load(), 3);
}

TEST_F(StarterFlowTest, TheScheduledScriptRunsOnceAfterEachTimeUnderTheExclusiveLock) {
  WriteSettings("[server]\nshedule_sctip_times=12:00:00,18:00:00\n");
  // Ten o'clock lies before both times, so neither counts as already passed.
  clock_->Set(At(10, 0, 0));
  TServiceHooks hooks;
  hooks.Clock = clock_;
  hooks.ScriptWait = [this](uint32_t ms) {
    if (scriptWait_) scriptWait_(ms);
  };
  Starter().SetServiceHooks(hooks);  // made at 10:00
  Starter().Start();
  WriteScript("SheduleScript", "\"done\"");
  const std::string line =
      "Выполнение скрипта по расписанию: 12:00:00,18:00:00"_cp;
  const struct {
    TDateTime now;
    size_t runs;
  } passes[] = {{At(11, 59, 0), 0}, {At(12, 0, 30), 1}, {At(12, 0, 50), 1},
                {At(18, 0, 10), 2}, {At(23, 0, 0), 2},  {At(12, 0, 20, kDay + 1), 3}};
  for (const auto& p : passes) {
    clock_->Set(p.now);
    Starter().RunScheduledScript();
    EXPECT_EQ(Count("ZnHostStarter", line), p.runs) << FormatDateTime("c", p.now);
    EXPECT_EQ(ScriptResults("done"), p.runs);
  }

  // A request that comes while the script runs waits for it, then goes through.
  std::mutex lock;
  std::condition_variable changed;
  bool inScript = false, release = false;
  scriptWait_ = [&](uint32_t) {
    std::unique_lock<std::mutex> guard(lock);
    // Only the first wait blocks; inScript stays true, so later waits return at once and the
    // script can finish.
    if (inScript) return;
    inScript = true;
    changed.notify_all();
    changed.wait(guard, [&] { return release; });
  };
  clock_->Set(At(18, 0, 5, kDay + 1));
  std::thread script([&] { Starter().RunScheduledScript(); });
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return inScript; }));
  }
  std::atomic<bool> served{false};
  std::string error;
  std::thread request([&] {
    try {
      Starter().BeginRequest();
      served = true;
      Starter().EndRequest();
    } catch (const std::exception& e) {
      // An exception leaving a thread's function would end the process, so its text is kept and
      // checked after the join.
      error = e.what();
    }
  });
  ASSERT_TRUE(Eventually([&] { return Starter().RequestLock().WriterPending(); }));
  EXPECT_FALSE(served.load());
  {
    std::lock_guard<std::mutex> guard(lock);
    // Set under the mutex, so the script's thread cannot miss the change between testing the flag
    // and going to sleep.
    release = true;
  }
  changed.notify_all();
  script.join();
  request.join();
  EXPECT_TRUE(served.load());
  EXPECT_EQ(error, "");
  // Three runs came from the passes, and the fourth is the one that the request had to wait for.
  EXPECT_EQ(ScriptResults("done"), 4u);
}

TEST_F(StarterFlowTest, WithTheDataLayerDownTheVetoAllowsAndTheScriptIsSkipped) {
  WriteSettings("[server]\nshedule_sctip_times=12:00:00\n");
  Starter().Start();
  SetOptions(true, "03:00:00");
  // A setting out of its range makes the next data start fail.
  WriteSettings("SES_SESSIONCOUNT=201\n[server]\nshedule_sctip_times=12:00:00\n");
  EXPECT_NE(Raised([&] { Starter().RestartData(); }).Message, "");
  ASSERT_FALSE(Starter().DataRunning());

  // With the data layer down a login is refused rather than raised, and the next line checks that
  // it leaves no writer behind on the request lock.
  EXPECT_FALSE(CheckConsoleLogin("admin", ""));
  EXPECT_FALSE(Starter().RequestLock().WriterPending());
  // The veto allows; the start fails again inside the restart, and the check raises it.
  EXPECT_EQ(Raised([&] { Check(At(12, 0, 5)); }).Message,
            "Error SES_SESSIONCOUNT. Value must be  5..200");
  EXPECT_EQ(Count("ZnHostStarter",
                  "Скрипт BeforRestartEngine не выполнен: движок данных не запущен"_cp),
            1u);
  EXPECT_EQ(Refusals(), 0u);
  // The clock still stands at 12:00:05, past the script's time, so the run is due and the skip is
  // logged.
  Starter().RunScheduledScript();
  EXPECT_EQ(Count("ZnHostStarter", "Скрипт по расписанию пропущен: движок данных не запущен"_cp),
            1u);
  // No lock is left held: a request is refused at once.
  EXPECT_EQ(Raised([&] { Starter().BeginRequest(); }).Message, "Сервис не запущен"_cp);

  WriteSettings("[server]\nshedule_sctip_times=12:00:00\n");
  // With the setting back in range the same starter recovers, without a Stop and Start in between.
  Starter().RestartData();
  EXPECT_TRUE(Starter().DataRunning());
}

TEST_F(StarterFlowTest, ACheckWithoutOptionsOnlyWarns) {
  Starter().Start();
  Starter().DropOptionsForTest();
  // There is no schedule to read without the options, so the check logs the warning and returns
  // without raising.
  Check(At(3, 0, 5));
  EXPECT_EQ(Count("ZnHostStarter", "warning! ServOpts = nil / CheckAutoRestart"), 1u);
  EXPECT_EQ(Restarts(), 0u);
}

// Stop while a check restarts the data layer (the auto-restart thread's, or another
// thread's as a service's timer runs it) and a console holds the options lock now and
// then: every round ends within the bound, nothing left running.
TEST_F(StarterFlowTest, AStopDuringARestartAndAnOptionsMessageEndsInTime) {
  std::atomic<bool> done{false};
  std::thread console([&] {
    while (!done.load()) {
      // The shared pointer keeps the options alive while this thread uses them, even if the
      // starter drops its own in the meantime.
      if (std::shared_ptr<TServerOptions> options = Starter().SharedOptions()) {
        // The console's options messages hold the lock alone, briefly.
        options->Lock();
        options->AutoRestartEnabled = true;
        options->Unlock();
      }
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 200; ++round) {
    // Back to 2:00 each round, or the restart at 3:00 would count as done after the first one.
    clock_->Set(At(2, 0, 0));
    Starter().Start();
    SetOptions(true, "03:00:00");
    clock_->Set(At(3, 0, 5));
    std::thread other;
    if (round % 2 == 0) {
      // The pause of 5 s and fifty steps: the thread's check restarts.
      const size_t begun = Restarts();
      clock_->Grant(1 + 50);
      ASSERT_TRUE(Eventually([&] { return Restarts() > begun; })) << round;
    } else {
      // Odd rounds do not wait for the restart to begin, so the stop may meet this check before,
      // during or after it. Even rounds stop only once a restart has begun.
      other = std::thread([&] {
        try {
          Starter().CheckAutoRestart(false);
        } catch (const std::exception&) {
          // A restart that gave up for the stop.
        }
      });
    }
    const auto before = std::chrono::steady_clock::now();
    Starter().Stop();
    const auto took = std::chrono::steady_clock::now() - before;
    // Joined before the assertions: one that fails returns at once, and destroying a thread that
    // is still joinable ends the process.
    if (other.joinable()) other.join();
    ASSERT_LT(took, std::chrono::seconds(30)) << round;
    ASSERT_FALSE(Starter().IsStarted());
    ASSERT_FALSE(Starter().HasAutoRestartThread());
  }
  done = true;
  console.join();
  // After all rounds no writer may be left on the request lock, or later requests would wait for
  // it.
  EXPECT_FALSE(Starter().RequestLock().WriterPending());
}

}  // namespace
}  // namespace zn::test
