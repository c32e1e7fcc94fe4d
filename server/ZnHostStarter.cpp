/*
 * Runs the life of the server: data engine, object model global, listener, options and restart
 * thread come up in StartSteps and go down in UndoStart, which also clears away a failed start.
 * lifeLock_ admits one start, stop, data restart or metadata change at a time. Requests hold
 * requestLock_ shared, so a data restart, which takes it exclusive, waits for them. The restart
 * thread and the server check hook share one check, which gathers the inputs, lets DecideRestart
 * choose and acts on the answer. The global starter exists between RegisterZnHostStarter and
 * UnregisterZnHostStarter.
 */
#include "server/ZnHostStarter.h"

#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "foundation/AppConfig.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "server/ServerHost.h"
#include "session/core/ClientTable.h"

namespace zn {

namespace {

constinit TUnitLog gLog("ZnHostStarter");

// The command files that end a running server; stale ones of an earlier run go at start.
constexpr std::string_view kCommandFiles[] = {kStopCommandFile, kCancelCommandFile};

// How often a RestartData that waits for the life lock looks whether a stop is under way.
constexpr auto kLifeLockPoll = std::chrono::milliseconds(20);

// Used when no factory is set: the start goes through without listening, and StartSteps needs no
// null test.
class TIdleListener : public TServerListener {
 public:
  void Start() override {}
  void Stop() override {}
  bool IsBound() const override { return false; }
  bool IsListening() const override { return false; }
};

std::mutex gFactoryLock;
// Guarded by gFactoryLock:
TServerListenerFactory gListenerFactory;

std::unique_ptr<TServerListener> MakeListener() {
  // Copied under the lock and called outside it, so a factory that takes time or sets another
  // factory does not block on gFactoryLock.
  TServerListenerFactory factory;
  {
    std::lock_guard<std::mutex> guard(gFactoryLock);
    factory = gListenerFactory;
  }
  if (!factory) return std::make_unique<TIdleListener>();
  std::unique_ptr<TServerListener> listener = factory();
  if (!listener) RaiseError("Слушатель сервера не создан"_cp);
  return listener;
}

std::unique_ptr<TZnHostStarter> gStarter;

// Unlocks also when an exception leaves the scope, as a restart check can raise while it holds the
// options.
class TOptionsGuard {
 public:
  explicit TOptionsGuard(TServerOptions& options) : options_(options) { options_.Lock(); }
  ~TOptionsGuard() { options_.Unlock(); }
  TOptionsGuard(const TOptionsGuard&) = delete;
  TOptionsGuard& operator=(const TOptionsGuard&) = delete;

 private:
  TServerOptions& options_;
};

// The request lock held exclusive for one scope.
class TExclusiveRequest {
 public:
  explicit TExclusiveRequest(TRequestLock& lock) : lock_(lock) { lock_.Lock(); }
  ~TExclusiveRequest() { lock_.Unlock(); }
  TExclusiveRequest(const TExclusiveRequest&) = delete;
  TExclusiveRequest& operator=(const TExclusiveRequest&) = delete;

 private:
  TRequestLock& lock_;
};

[[noreturn]] void RaiseNotStarted() { RaiseError("Сервис не запущен"_cp, true); }

TServiceClock& SystemServiceClock() {
  // Static, because the restart thread is given a reference that must stay valid after StartSteps
  // has returned.
  static TServiceClock clock;
  return clock;
}

bool AnyClientConnected() {
  // A missing table counts as no client. The count is a snapshot: a client may connect as soon as
  // the table is unlocked.
  TClientTable* table = ClientTable();
  if (!table) return false;
  table->Lock();
  const bool used = table->UsedCount() > 0;
  table->Unlock();
  return used;
}

bool CommandFileExists(std::string_view name) { return FileExists(ExpandStartPath(name)); }

}  // namespace

void SetServerListenerFactory(TServerListenerFactory factory) {
  std::lock_guard<std::mutex> guard(gFactoryLock);
  gListenerFactory = std::move(factory);
}

TZnHostStarter::TZnHostStarter() { lastScriptTime_ = Now(); }

TZnHostStarter::~TZnHostStarter() {
  // No exception may leave a destructor, and Stop rethrows a failed save of the options, so that
  // error ends in the log here.
  try {
    Stop();
  } catch (const std::exception& e) {
    gLog.WriteOrByName(e.what());
  }
}

// --- Hooks and state ---------------------------------------------------------------------

void TZnHostStarter::SetServiceHooks(TServiceHooks hooks) {
  std::lock_guard<std::mutex> guard(stateLock_);
  hooks_ = std::move(hooks);
  // LastRestart survives the reset, while the watch on transactions begins anew. The script time
  // is taken from the new clock, so that times of two clocks are not compared.
  const TDateTime lastRestart = state_.LastRestart;
  state_ = TRestartState();
  state_.LastRestart = lastRestart;
  lastScriptTime_ = hooks_.Clock ? hooks_.Clock->Now() : Now();
}

// Returns a copy, which also shares ownership of the clock, so a caller can work with it outside
// stateLock_ while other hooks are being set.
TServiceHooks TZnHostStarter::Hooks() const {
  std::lock_guard<std::mutex> guard(stateLock_);
  return hooks_;
}

TRestartState TZnHostStarter::RestartState() const {
  std::lock_guard<std::mutex> guard(stateLock_);
  return state_;
}

TDateTime TZnHostStarter::LastScriptTime() const {
  std::lock_guard<std::mutex> guard(stateLock_);
  return lastScriptTime_;
}

// The returned reference keeps the options alive for a check that is still running when UndoStart
// drops options_.
std::shared_ptr<TServerOptions> TZnHostStarter::OptionsRef() const {
  std::lock_guard<std::mutex> guard(optionsLock_);
  return options_;
}

// The bare pointer keeps nothing alive: it is good until a stop drops the options, and null when
// there are none.
TServerOptions* TZnHostStarter::Options() const { return OptionsRef().get(); }

// Afterwards CheckAutoRestart logs its warning and returns, and SaveOptions has nothing to write.
void TZnHostStarter::DropOptionsForTest() {
  std::lock_guard<std::mutex> guard(optionsLock_);
  options_.reset();
}

// True from the moment StartSteps stores the thread, even before it runs, until
// StopAutoRestartThread takes it out.
bool TZnHostStarter::HasAutoRestartThread() const {
  std::lock_guard<std::mutex> guard(threadLock_);
  return autoRestart_ != nullptr;
}

// --- Start and stop ----------------------------------------------------------------------

void TZnHostStarter::Start() {
  std::lock_guard<std::timed_mutex> guard(lifeLock_);
  if (started_) return;
  try {
    StartSteps();
  } catch (...) {
    UndoStart();
    throw;
  }
  // Set last: a check that the new thread makes before this point finds started_ false and
  // returns.
  started_ = true;
}

void TZnHostStarter::StartSteps() {
  for (std::string_view name : kCommandFiles) {
    // A file that is not there, or cannot go, does not stop the start.
    const std::string path = ExpandStartPath(name);
    if (FileExists(path) && !DeleteFile(path))
      gLog.WriteOrByName("Не удалось удалить файл "_cp + path);
  }
  StartData();
  OMGlobal()->Open(TOMGlobal::omServer, "");
  listener_ = MakeListener();
  // Filled while private and published afterwards, so no other thread meets half-loaded options.
  // With nothing stored the defaults stay: restart off, no times.
  auto options = std::make_shared<TServerOptions>();
  TConfigStore store(kServerOptionsStore);
  if (PCell stored = store.ReadCell(kServerOptionsValue)) {
    TOptionsGuard guard(*options);
    options->LoadFromBlock(stored);
  }
  {
    std::lock_guard<std::mutex> guard(optionsLock_);
    options_ = std::move(options);
  }
  const TServiceHooks hooks = Hooks();
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    // The start counts as the last restart. The time is set before the thread exists, so its first
    // check does not find an older one.
    state_.LastRestart = hooks.Clock ? hooks.Clock->Now() : Now();
  }
  // The thread gets a bare reference to the clock, so threadClock_ shares its ownership;
  // SetServiceHooks may then replace the hooks without freeing a clock in use.
  std::shared_ptr<TServiceClock> clock = hooks.Clock;
  TServiceClock& runOn = clock ? *clock : SystemServiceClock();
  auto thread = std::make_unique<TAutoRestartThread>(
      listener_.get(), runOn, hooks.StepMs,
      TAutoRestartThread::TActions{[this] { RunScheduledScript(); },
                                   [this] { CheckAutoRestart(false); }});
  {
    std::lock_guard<std::mutex> guard(threadLock_);
    autoRestart_ = std::move(thread);
    threadClock_ = std::move(clock);
  }
  listener_->Start();
  std::lock_guard<std::mutex> guard(threadLock_);
  autoRestart_->Start();
}

void TZnHostStarter::StartData() {
  DataStarter()->Start(dsmServer, 0, kServerDataOptions);
  // Skipped when Start raises, so after a failed restart BeginRequest goes on refusing.
  dataRunning_ = true;
}

void TZnHostStarter::StopAutoRestartThread() {
  // Both are moved out under the lock, so of two callers one gets the thread and the other finds
  // null. The local clock keeps the clock alive until the join is over.
  std::unique_ptr<TAutoRestartThread> thread;
  std::shared_ptr<TServiceClock> clock;
  {
    std::lock_guard<std::mutex> guard(threadLock_);
    thread = std::move(autoRestart_);
    clock = std::move(threadClock_);
  }
  // Joined outside every lock: its check may be waiting for any of them.
  if (thread) thread->Stop();
}

// The order of a stop; each step runs also when an earlier one failed.
void TZnHostStarter::UndoStart() {
  // The thread goes first, since it was given a bare pointer to the listener that is destroyed
  // below. The parts are tested before use because a failed start may have ended before they were
  // made.
  StopAutoRestartThread();
  dataRunning_ = false;
  auto step = [](const auto& action) {
    try {
      action();
    } catch (const std::exception& e) {
      gLog.WriteOrByName(e.what());
    }
  };
  step([this] {
    // Moved into a local, so that listener_ is null and the listener destroyed even when its Stop
    // raises.
    std::unique_ptr<TServerListener> listener = std::move(listener_);
    if (listener) listener->Stop();
  });
  {
    std::lock_guard<std::mutex> guard(optionsLock_);
    options_.reset();
  }
  step([] {
    if (TOMGlobal* global = OMGlobal()) global->Close();
  });
  step([] {
    if (DataStarter()->IsStarted()) DataStarter()->Stop(false);
  });
}

void TZnHostStarter::SaveOptions() {
  std::shared_ptr<TServerOptions> options = OptionsRef();
  if (!options) return;
  PCell block;
  {
    // The block is built under the options lock and written after its release, so users of the
    // options do not wait for the store.
    TOptionsGuard guard(*options);
    block = options->SaveToBlock();
  }
  TConfigStore(kServerOptionsStore).WriteCell(kServerOptionsValue, block);
}

void TZnHostStarter::Stop() {
  // Set before anything here waits. A check keeps the options locked while its RestartData waits
  // for lifeLock_, and SaveOptions below needs the options under lifeLock_; the flag makes
  // RestartData give up, without which the two would wait for each other.
  stopping_ = true;
  StopAutoRestartThread();
  std::exception_ptr failure;
  {
    std::lock_guard<std::timed_mutex> guard(lifeLock_);
    if (started_) {
      try {
        // Must come before UndoStart, which drops the options.
        SaveOptions();
      } catch (const std::exception& e) {
        // The options are lost, the server still goes down in full.
        gLog.WriteOrByName(e.what());
        // Kept for the end: it is rethrown after the server is down and stopping_ is false again.
        failure = std::current_exception();
      }
      UndoStart();
      started_ = false;
    }
  }
  stopping_ = false;
  if (failure) std::rethrow_exception(failure);
}

void TZnHostStarter::RestartData() {
  std::unique_lock<std::timed_mutex> guard(lifeLock_, std::defer_lock);
  // Not try_lock_for: it waits in pthread_mutex_clocklock, which ThreadSanitizer does
  // not follow, so that the unlock at the end is reported as one of a free mutex.
  while (!guard.try_lock()) {
    if (stopping_.load()) RaiseNotStarted();
    std::this_thread::sleep_for(kLifeLockPoll);
  }
  // Tested with the lock held, since a stop may have completed while this call waited.
  if (!started_) RaiseNotStarted();
  gLog.WriteOrByName("Data restart begin ...");
  // Waits for the requests in progress and holds off new ones while the engine is replaced. The
  // calling thread must not be between BeginRequest and EndRequest, or it would wait for itself.
  requestLock_.Lock();
  try {
    // Stays false when StartData fails. started_ is still true then, so requests are refused but a
    // later RestartData can try again.
    dataRunning_ = false;
    gLog.WriteOrByName("DStarter.Stop...");
    // A stop that raises is logged and the start is tried all the same.
    try {
      if (DataStarter()->IsStarted()) DataStarter()->Stop(true);
    } catch (const std::exception& e) {
      gLog.WriteOrByName("Ошибка при остановки сервиса объектов/движка данных: "_cp + e.what());
    }
    gLog.WriteOrByName("DStarter.Start...");
    StartData();
    OMGlobal()->RefreshTypes();
  } catch (...) {
    requestLock_.Unlock();
    gLog.WriteOrByName("Data restart end");
    throw;
  }
  requestLock_.Unlock();
  gLog.WriteOrByName("Data restart end");
}

void TZnHostStarter::ApplyFlyMetadata() {
  std::unique_lock<std::timed_mutex> guard(lifeLock_, std::defer_lock);
  while (!guard.try_lock()) {
    if (stopping_.load()) RaiseNotStarted();
    std::this_thread::sleep_for(kLifeLockPoll);
  }
  // Unlike RestartData this needs a running engine, as the metadata is applied to it without a
  // stop and start.
  if (!started_ || !dataRunning_) RaiseNotStarted();
  requestLock_.Lock();
  try {
    DataStarter()->ApplyMetadataOnTheFly();
    OMGlobal()->RefreshTypes();
  } catch (...) {
    requestLock_.Unlock();
    throw;
  }
  requestLock_.Unlock();
}

void TZnHostStarter::BeginRequest() {
  // dataRunning_ is tested under the shared lock, so a data restart cannot clear it between the
  // test and the request. When this raises, the lock is already released: EndRequest belongs only
  // to a BeginRequest that returned.
  requestLock_.LockShared();
  if (!dataRunning_) {
    requestLock_.UnlockShared();
    RaiseNotStarted();
  }
}

void TZnHostStarter::EndRequest() { requestLock_.UnlockShared(); }

// --- The restart check and the scheduled script --------------------------------------------

int32_t TZnHostStarter::LastTransactionNumber() {
  // Under the lock no data restart frees the engine meanwhile.
  requestLock_.LockShared();
  // 0 is also the answer when there is no engine.
  int32_t number = 0;
  if (dataRunning_)
    if (TTransactionEngineImpl* engine = GlobalTransactionEngine())
      number = engine->GetLastActionNumber();
  requestLock_.UnlockShared();
  return number;
}

bool TZnHostStarter::AllowScheduledRestart(const TServiceHooks& hooks) {
  try {
    BeginRequest();
  } catch (const EZnException&) {
    // No engine to ask: an empty answer, which allows.
    gLog.WriteOrByName("Скрипт BeforRestartEngine не выполнен: движок данных не запущен"_cp);
    return true;
  }
  // Ends the request on every way out, an exception from the script included. The shared hold must
  // be gone before CheckAutoRestart goes on to RestartData, which asks for the exclusive one.
  struct TEnd {
    TZnHostStarter* Starter;
    ~TEnd() { Starter->EndRequest(); }
  } end{this};
  TTransactionEngineImpl* engine = GlobalTransactionEngine();
  if (!engine) return true;
  if (hooks.ScriptWait) engine->SetTimerWait(hooks.ScriptWait);
  return engine->RunBeforeRestartScript();
}

void TZnHostStarter::CheckAutoRestart(bool checkCommandFiles) {
  if (!started_) return;
  std::shared_ptr<TServerOptions> options = OptionsRef();
  if (!options) {
    gLog.WriteOrByName("warning! ServOpts = nil / CheckAutoRestart");
    return;
  }
  // Held for the whole check, a restart included. RunScheduledScript does the same, so the two do
  // not overlap.
  TOptionsGuard optionsGuard(*options);
  const TServiceHooks hooks = Hooks();
  TRestartInputs in;
  in.Now = hooks.Clock ? hooks.Clock->Now() : Now();
  in.LastTransaction = LastTransactionNumber();
  in.AutoRestartEnabled = options->AutoRestartEnabled;
  in.AutoRestartTimes = options->AutoRestartTimes;
  in.RestartByTime = AppConfigValue("object_service", "restart_by_time").ReadString("");
  in.RestartByUsersDisconnect =
      AppConfigValue("object_service", "restart_by_users_disconnect").ReadBool(true);
  in.RestartByNoActivity =
      AppConfigValue("object_service", "restart_by_no_activity").ReadInteger(0);
  in.CheckCommandFiles = checkCommandFiles;
  // Passed as functions, not as results, so that a lookup or the script runs when DecideRestart
  // calls for it.
  in.ClientsConnected = AnyClientConnected;
  in.AllowScheduledRestart = [&] { return AllowScheduledRestart(hooks); };
  in.CommandFileExists = CommandFileExists;
  // DecideRestart works on a copy, because its callbacks take other locks and may run a script,
  // which should not happen under stateLock_. LastRestart is left out of the fields written back,
  // so a value set meanwhile is not overwritten.
  TRestartState state = RestartState();
  const TRestartDecision decision = DecideRestart(state, in);
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    state_.LastSeenTransaction = state.LastSeenTransaction;
    state_.LastChange = state.LastChange;
    state_.ChangedSinceRestart = state.ChangedSinceRestart;
  }
  // Terminate does not end the check; decision.Restart is still looked at after it.
  if (decision.Terminate) {
    if (hooks.Terminate)
      hooks.Terminate();
    else
      MainLoop().Terminate();
  }
  if (!decision.Restart) return;
  // A restart that raises leaves the restart time and the change flag as they were.
  RestartData();
  std::lock_guard<std::mutex> guard(stateLock_);
  // Takes the time of the check, not of the restart's end: a check at 03:00 whose restart ends at
  // 03:02 records 03:00.
  state_.LastRestart = in.Now;
  state_.ChangedSinceRestart = false;
}

void TZnHostStarter::RunScheduledScript() {
  if (!started_) return;
  std::shared_ptr<TServerOptions> options = OptionsRef();
  if (!options) return;
  TOptionsGuard optionsGuard(*options);
  const TServiceHooks hooks = Hooks();
  const TDateTime now = hooks.Clock ? hooks.Clock->Now() : Now();
  const std::string times = AppConfigValue("server", "shedule_sctip_times").ReadString("");
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    // Decided under stateLock_, as SetServiceHooks and LastScriptTime use lastScriptTime_ from
    // other threads.
    if (!ScriptScheduleDue(times, lastScriptTime_, now)) return;
  }
  gLog.WriteOrByName(Format("Выполнение скрипта по расписанию: %s"_cp, {times}));
  // The script runs alone: requests in progress end first and new ones wait. dataRunning_ and the
  // engine are read after this, so a data restart cannot take the engine away during the run.
  TExclusiveRequest exclusive(requestLock_);
  TTransactionEngineImpl* engine = dataRunning_ ? GlobalTransactionEngine() : nullptr;
  if (!engine) {
    gLog.WriteOrByName("Скрипт по расписанию пропущен: движок данных не запущен"_cp);
    return;
  }
  if (hooks.ScriptWait) engine->SetTimerWait(hooks.ScriptWait);
  engine->RunScheduleScript();
}

// --- The global ----------------------------------------------------------------------------

TZnHostStarter* ZnHostStarter() { return gStarter.get(); }

// Null without a starter, and also while the starter has no options because the server is not
// started.
TServerOptions* ServOpts() { return gStarter ? gStarter->Options() : nullptr; }

void RegisterZnHostStarter() {
  gLog.Open();
  if (!gStarter) gStarter = std::make_unique<TZnHostStarter>();
  // The hook looks the starter up at each call instead of capturing it, so it does nothing when
  // there is none. A repeated registration keeps the existing starter.
  SetServerCheckHook([] {
    if (TZnHostStarter* starter = ZnHostStarter()) starter->CheckAutoRestart(true);
  });
}

void UnregisterZnHostStarter() {
  // The order matters: without the hook no new check comes in through it, the starter's destructor
  // then stops the server, and the log closes last because that stop may still write to it.
  SetServerCheckHook(nullptr);
  gStarter.reset();
  gLog.Close();
}

}  // namespace zn
