// The automatic data restart, the scheduled script and their thread.
//
// Time lists (the options' AutoRestartTimes, "object_service\restart_by_time" and
// "server\shedule_sctip_times"): items separated by commas, each a time of day in the
// locale's time format (hours, minutes and optional seconds: "03:30:00", "3:30"), blanks
// around an item ignored; an item that is not a time is skipped without a message. An
// item stands for that time on the current date.
//
// The restart decision (DecideRestart) is one pass of the check over the decision state
// that the starter keeps across Stop and Start: the last restart time, the last seen
// transaction number (0: none yet), the last change time (0: none yet) and whether a
// change was seen since the last restart. A pass reads the rules against the state as it
// stood before the pass and only then notes a change it saw, so a change is acted on one
// pass after it is seen. Its log lines go to the channel "ZnHostStarter".
//
// TAutoRestartThread waits until the listener listens, then runs the scheduled script
// test every 60 s and the restart check every 10 s, in steps of 200 ms; the clock and its
// sleeps are the TServiceClock it is given, so tests step it. A failing check or script
// is logged and the countdowns go on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/platform/DateUtils.h"

namespace zn {

class TServerListener;

// The times of day of a list, as fractions of a day, in list order.
std::vector<TDateTime> ParseTimeList(std::string_view list);
// A time of day in the locale's time format; false for anything else.
bool TryParseTimeOfDay(std::string_view text, TDateTime& time);

// The restart schedule test: the first item whose time today is before now and more than
// a minute after the last restart.
bool RestartScheduleDue(std::string_view list, TDateTime lastRestart, TDateTime now);
// The script schedule test: the first item whose time today is after the last script time
// and not after now; that time becomes the last script time.
bool ScriptScheduleDue(std::string_view list, TDateTime& lastScript, TDateTime now);

// The check's state kept by the starter.
struct TRestartState {
  TDateTime LastRestart = 0;
  int32_t LastSeenTransaction = 0;
  TDateTime LastChange = 0;
  bool ChangedSinceRestart = false;
};

// What one pass of the check sees.
struct TRestartInputs {
  TDateTime Now = 0;
  // The engine's last transaction number; 0 without an engine.
  int32_t LastTransaction = 0;
  bool AutoRestartEnabled = false;    // the options
  std::string AutoRestartTimes;
  std::string RestartByTime;          // "object_service\restart_by_time"
  bool RestartByUsersDisconnect = true;  // "object_service\restart_by_users_disconnect"
  int32_t RestartByNoActivity = 0;    // "object_service\restart_by_no_activity", seconds
  // The command files are looked at (the main timer's check).
  bool CheckCommandFiles = false;
  // Whether a slot of the client table is in use (asked under the table lock).
  std::function<bool()> ClientsConnected;
  // The veto script of a scheduled restart: true allows it.
  std::function<bool()> AllowScheduledRestart;
  // Whether a command file of the start folder exists.
  std::function<bool(std::string_view name)> CommandFileExists;
};

struct TRestartDecision {
  bool Restart = false;
  bool Terminate = false;  // end the program through its normal stop
};

inline constexpr std::string_view kStopCommandFile = "stop.command";
inline constexpr std::string_view kCancelCommandFile = "cancel.command";

// One pass of the check; updates the state's change fields. The caller restarts the data
// layer when asked and then sets the last restart time and clears the change flag.
TRestartDecision DecideRestart(TRestartState& state, const TRestartInputs& inputs);

// The clock of the service flow: Now, and the thread's sleeps, which end early once the
// flow is told to stop (Wake).
class TServiceClock {
 public:
  virtual ~TServiceClock() = default;
  virtual TDateTime Now();
  // Waits ms, or until stopped() answers true after a Wake.
  virtual void Sleep(uint32_t ms, const std::function<bool()>& stopped);
  // Ends a running Sleep whose stopped() answers true now.
  virtual void Wake();

 protected:
  std::mutex lock_;
  std::condition_variable woken_;
};

// The countdowns of the service flow, in milliseconds.
inline constexpr uint32_t kServiceWaitListenerMs = 10000;
inline constexpr uint32_t kServiceStartPauseMs = 5000;
inline constexpr uint32_t kServiceStepMs = 200;
inline constexpr int32_t kServiceLongCountdownMs = 300000;
inline constexpr int32_t kServiceScriptCountdownMs = 60000;
inline constexpr int32_t kServiceCheckCountdownMs = 10000;

class TAutoRestartThread {
 public:
  struct TActions {
    std::function<void()> RunScheduledScript;
    std::function<void()> CheckAutoRestart;  // without the command files
  };
  // listener may be nil: the thread then logs and ends. Nothing runs before Start.
  TAutoRestartThread(TServerListener* listener, TServiceClock& clock, uint32_t stepMs,
                     TActions actions);
  // Stop.
  ~TAutoRestartThread();
  TAutoRestartThread(const TAutoRestartThread&) = delete;
  TAutoRestartThread& operator=(const TAutoRestartThread&) = delete;

  void Start();
  // Tells the thread to end, wakes its sleep and waits for it; not on the thread itself.
  void Stop();
  bool Terminated() const { return terminated_.load(); }

 private:
  void Execute();
  bool WaitForListener();
  void RunLogged(const std::function<void()>& action);
  bool Stopping() const;

  TServerListener* const FSrvThread;
  TServiceClock& clock_;
  const uint32_t stepMs_;
  const TActions actions_;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

}  // namespace zn
