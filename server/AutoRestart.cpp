/*
 * Decides when the data layer restarts and when the scheduled script is due, and runs both tests
 * from a background thread. The schedule tests parse their list afresh on each call and lay its
 * times on the date of now. DecideRestart joins the schedule, disconnect and idle rules with the
 * command files into one answer and updates change fields that the caller keeps between passes.
 * The thread counts down in fixed steps and calls the two actions it was given. It sleeps through
 * the clock, so Stop can set its flag and then cut a sleep short.
 */
#include "server/AutoRestart.h"

#include <cctype>
#include <chrono>
#include <exception>

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/platform/SysUtils.h"
#include "server/ZnHostStarter.h"

namespace zn {

namespace {

constinit TUnitLog gLog("ZnHostStarter");

// A TDateTime counts days, so a minute is 1/1440 and seconds must be scaled before they are
// compared with a difference of two times.
constexpr TDateTime kOneMinute = 1.0 / (24 * 60);
constexpr TDateTime kOneSecond = 1.0 / (24 * 60 * 60);

// Up to maxDigits decimal digits at pos; false when there is none.
bool ReadNumber(std::string_view text, size_t& pos, size_t maxDigits, int32_t& value) {
  // Reading stops after maxDigits and leaves pos on the first unread character. With a limit of 2,
  // "123" gives 12 and leaves the "3" for the caller's next test to reject.
  const size_t start = pos;
  value = 0;
  while (pos < text.size() && pos - start < maxDigits &&
         std::isdigit(static_cast<unsigned char>(text[pos]))) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return pos > start;
}

// Dropping the fraction leaves midnight of the same day: 45000.75 becomes 45000.0.
TDateTime Today(TDateTime now) { return static_cast<TDateTime>(static_cast<int64_t>(now)); }

}  // namespace

// --- Time lists --------------------------------------------------------------------------

bool TryParseTimeOfDay(std::string_view text, TDateTime& time) {
  const char separator = FormatSettings().TimeSeparator;
  size_t pos = 0;
  int32_t hour = 0, minute = 0, second = 0, msec = 0;
  if (!ReadNumber(text, pos, 2, hour)) return false;
  if (pos >= text.size() || text[pos] != separator) return false;
  ++pos;
  if (!ReadNumber(text, pos, 2, minute)) return false;
  if (pos < text.size() && text[pos] == separator) {
    ++pos;
    if (!ReadNumber(text, pos, 2, second)) return false;
    if (pos < text.size() && text[pos] == FormatSettings().DecimalSeparator) {
      ++pos;
      if (!ReadNumber(text, pos, 3, msec)) return false;
    }
  }
  // The whole item must be used up, so "3:300" and "3:30 pm" fail here. Two digits alone would let
  // hour 99 through, so the values are left to TryEncodeTime to judge.
  if (pos != text.size()) return false;
  return TryEncodeTime(hour, minute, second, msec, time);
}

std::vector<TDateTime> ParseTimeList(std::string_view list) {
  std::vector<TDateTime> times;
  size_t start = 0;
  // The test is <= so that an empty list or a trailing comma gives one last empty item, which the
  // parser rejects. At the last item end is list.size(), so start moves one past it and the loop
  // ends.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    TDateTime time = 0;
    if (TryParseTimeOfDay(Trim(list.substr(start, end - start)), time)) times.push_back(time);
    start = end + 1;
  }
  return times;
}

bool RestartScheduleDue(std::string_view list, TDateTime lastRestart, TDateTime now) {
  const TDateTime today = Today(now);
  for (TDateTime time : ParseTimeList(list)) {
    const TDateTime at = today + time;
    // An item stays due for the rest of the day until a restart is noted. With an item at 03:30
    // and a restart noted at 03:30:05, 03:30 is no longer later than 03:31:05, so it does not fire
    // again; an item at 03:31:00 would be covered by that restart too.
    if (now > at && at > lastRestart + kOneMinute) return true;
  }
  return false;
}

bool ScriptScheduleDue(std::string_view list, TDateTime& lastScript, TDateTime now) {
  const TDateTime today = Today(now);
  for (TDateTime time : ParseTimeList(list)) {
    const TDateTime at = today + time;
    // Items are tried in list order, one per call. With "03:00,05:00" first looked at by 06:00,
    // one call answers for 03:00 and the next for 05:00; after 05:00 is noted, earlier times of
    // that day no longer pass.
    if (at > lastScript && now >= at) {
      // The scheduled moment is kept instead of now, so an item between the two is still found by
      // the next call.
      lastScript = at;
      return true;
    }
  }
  return false;
}

// --- The decision ------------------------------------------------------------------------

TRestartDecision DecideRestart(TRestartState& state, const TRestartInputs& in) {
  bool restart = false, bySchedule = false, byDisconnect = false;
  const int32_t number = in.LastTransaction;
  // The first number seen is only a starting point and does not count as a change.
  if (state.LastSeenTransaction == 0) state.LastSeenTransaction = number;
  const bool changed = state.LastSeenTransaction != number;
  if (state.LastChange == 0) state.LastChange = in.Now;

  if (in.AutoRestartEnabled && RestartScheduleDue(in.AutoRestartTimes, state.LastRestart, in.Now)) {
    gLog.WriteOrByName(Format("Перезапуск хранилища по расписанию: %s"_cp, {in.AutoRestartTimes}));
    restart = bySchedule = true;
  }
  if (RestartScheduleDue(in.RestartByTime, state.LastRestart, in.Now)) {
    gLog.WriteOrByName(Format("Перезапуск хранилища по расписанию: %s"_cp, {in.RestartByTime}));
    restart = bySchedule = true;
  }
  // Consoles take no slot, so they do not keep this rule from firing.
  if (state.ChangedSinceRestart && in.RestartByUsersDisconnect && in.ClientsConnected &&
      !in.ClientsConnected()) {
    gLog.WriteOrByName("Перезапуск хранилища при отключении пользователей"_cp);
    restart = byDisconnect = true;
  }
  // The limit is in seconds and the difference in days: 600 becomes about 0.0069. Zero turns the
  // rule off.
  if (state.ChangedSinceRestart && in.RestartByNoActivity != 0 &&
      in.Now - state.LastChange > in.RestartByNoActivity * kOneSecond) {
    gLog.WriteOrByName("Перезапуск хранилища по отсутствии модификаций за период времени"_cp);
    restart = true;
  }
  // The veto is asked only when a schedule rule fired, and a missing function counts as consent.
  if (restart && bySchedule && in.AllowScheduledRestart && !in.AllowScheduledRestart()) {
    // Refused also when another rule asked in this pass; asked again on the next pass.
    gLog.WriteOrByName("Скрипт не допустил перезапуск движка данных"_cp);
    restart = bySchedule = false;
  }
  if (changed) {
    state.LastSeenTransaction = number;
    state.LastChange = in.Now;
    state.ChangedSinceRestart = true;
  }
  TRestartDecision decision;
  if (in.CheckCommandFiles && in.CommandFileExists) {
    // The stop file ends the program whatever the rules said. The cancel file matters only when
    // the disconnect rule asked and the restart still stands; it then turns that restart into an
    // end of the program.
    const bool stopFile = in.CommandFileExists(kStopCommandFile);
    const bool cancelFile = !stopFile && in.CommandFileExists(kCancelCommandFile);
    if (stopFile || (restart && byDisconnect && cancelFile)) {
      decision.Terminate = true;
      restart = false;
    }
  }
  decision.Restart = restart;
  return decision;
}

// --- TServiceClock -----------------------------------------------------------------------

TDateTime TServiceClock::Now() { return zn::Now(); }

void TServiceClock::Sleep(uint32_t ms, const std::function<bool()>& stopped) {
  std::unique_lock<std::mutex> guard(lock_);
  // The predicate is tested before waiting and after each wake-up, so an already stopped flow does
  // not sleep and a spurious wake-up does not shorten the pause. It runs with lock_ held and must
  // not take that lock.
  woken_.wait_for(guard, std::chrono::milliseconds(ms), stopped);
}

// The flag is set outside lock_. Taking the lock once makes sure a sleeper is either before its
// test or already waiting; otherwise the notification could fall in between and be lost, and the
// sleep would run its full time.
void TServiceClock::Wake() {
  { std::lock_guard<std::mutex> guard(lock_); }
  woken_.notify_all();
}

// --- TAutoRestartThread ------------------------------------------------------------------

TAutoRestartThread::TAutoRestartThread(TServerListener* listener, TServiceClock& clock,
                                       uint32_t stepMs, TActions actions)
    : FSrvThread(listener), clock_(clock), stepMs_(stepMs), actions_(std::move(actions)) {}

TAutoRestartThread::~TAutoRestartThread() { Stop(); }

void TAutoRestartThread::Start() {
  // A second Start does nothing while a thread is held, and a stopped object cannot be started
  // again, because terminated_ is not reset.
  if (thread_.joinable() || terminated_.load()) return;
  thread_ = std::thread(&TAutoRestartThread::Execute, this);
}

void TAutoRestartThread::Stop() {
  // The flag must be set before Wake, since the woken sleep asks Stopping() whether to end.
  terminated_.store(true);
  clock_.Wake();
  if (thread_.joinable()) thread_.join();
}

bool TAutoRestartThread::Stopping() const {
  return terminated_.load() || MainLoop().Terminated();
}

bool TAutoRestartThread::WaitForListener() {
  while (!Stopping()) {
    if (FSrvThread == nullptr) {
      gLog.WriteOrByName("ERROR: FSrvThread. service flow will stop.");
      return false;
    }
    if (FSrvThread->IsListening()) return true;
    gLog.WriteOrByName("service flow: waiting for server thread to start...");
    clock_.Sleep(kServiceWaitListenerMs, [this] { return Stopping(); });
  }
  return false;
}

void TAutoRestartThread::RunLogged(const std::function<void()>& action) {
  if (!action) return;
  // An exception that left the thread function would end the whole process.
  try {
    action();
  } catch (const std::exception& e) {
    // The thread goes on: the next countdowns run the check and the script again.
    gLog.WriteOrByName("service flow: "_cp + e.what());
  }
}

void TAutoRestartThread::Execute() {
  if (!WaitForListener()) return;
  auto stopped = [this] { return Stopping(); };
  clock_.Sleep(kServiceStartPauseMs, stopped);
  if (Stopping()) return;
  gLog.WriteOrByName("service flow: start work");
  int32_t longCountdown = kServiceLongCountdownMs;
  int32_t scriptCountdown = kServiceScriptCountdownMs;
  int32_t checkCountdown = kServiceCheckCountdownMs;
  const int32_t step = static_cast<int32_t>(stepMs_);
  while (!Stopping()) {
    clock_.Sleep(stepMs_, stopped);
    if (Stopping()) break;
    // With steps of 200 ms the check comes due after 50 steps and the script after 300. The
    // countdowns count steps, not clock time, so the time an action takes is not included. When
    // both are due in one step, the script runs first.
    longCountdown -= step;
    scriptCountdown -= step;
    checkCountdown -= step;
    if (scriptCountdown <= 0) {
      scriptCountdown = kServiceScriptCountdownMs;
      RunLogged(actions_.RunScheduledScript);
    }
    if (checkCountdown <= 0) {
      checkCountdown = kServiceCheckCountdownMs;
      RunLogged(actions_.CheckAutoRestart);
    }
    if (longCountdown <= 0) longCountdown = kServiceLongCountdownMs;
  }
}

}  // namespace zn
