#include "server/ZnHostStarter.h"

#include <exception>
#include <string>

#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/engine/transactions/DataStarter.h"

namespace zn {

namespace {

constinit TUnitLog gLog("ZnHostStarter");

// The command files that end a running server; stale ones of an earlier run go at start.
constexpr std::string_view kCommandFiles[] = {"stop.command", "cancel.command"};

class TIdleListener : public TServerListener {
 public:
  void Start() override {}
  void Stop() override {}
  bool IsBound() const override { return false; }
};

std::mutex gFactoryLock;
// Guarded by gFactoryLock:
TServerListenerFactory gListenerFactory;

std::unique_ptr<TServerListener> MakeListener() {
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

class TOptionsGuard {
 public:
  explicit TOptionsGuard(TServerOptions& options) : options_(options) { options_.Lock(); }
  ~TOptionsGuard() { options_.Unlock(); }
  TOptionsGuard(const TOptionsGuard&) = delete;
  TOptionsGuard& operator=(const TOptionsGuard&) = delete;

 private:
  TServerOptions& options_;
};

[[noreturn]] void RaiseNotStarted() { RaiseError("Сервис не запущен"_cp, true); }

}  // namespace

void SetServerListenerFactory(TServerListenerFactory factory) {
  std::lock_guard<std::mutex> guard(gFactoryLock);
  gListenerFactory = std::move(factory);
}

TZnHostStarter::TZnHostStarter() = default;

TZnHostStarter::~TZnHostStarter() {
  try {
    Stop();
  } catch (const std::exception& e) {
    gLog.WriteOrByName(e.what());
  }
}

void TZnHostStarter::Start() {
  std::lock_guard<std::mutex> guard(lifeLock_);
  if (started_) return;
  try {
    StartSteps();
  } catch (...) {
    UndoStart();
    throw;
  }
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
  options_ = std::make_unique<TServerOptions>();
  TConfigStore store(kServerOptionsStore);
  if (PCell stored = store.ReadCell(kServerOptionsValue)) {
    TOptionsGuard options(*options_);
    options_->LoadFromBlock(stored);
  }
  lastRestartTime_ = Now();
  listener_->Start();
}

void TZnHostStarter::StartData() {
  DataStarter()->Start(dsmServer, 0, kServerDataOptions);
  dataRunning_ = true;
}

// The order of a stop; each step runs also when an earlier one failed.
void TZnHostStarter::UndoStart() {
  dataRunning_ = false;
  auto step = [](const auto& action) {
    try {
      action();
    } catch (const std::exception& e) {
      gLog.WriteOrByName(e.what());
    }
  };
  step([this] {
    std::unique_ptr<TServerListener> listener = std::move(listener_);
    if (listener) listener->Stop();
  });
  options_.reset();
  step([] {
    if (TOMGlobal* global = OMGlobal()) global->Close();
  });
  step([] {
    if (DataStarter()->IsStarted()) DataStarter()->Stop(false);
  });
}

void TZnHostStarter::SaveOptions() {
  PCell block;
  {
    TOptionsGuard options(*options_);
    block = options_->SaveToBlock();
  }
  TConfigStore(kServerOptionsStore).WriteCell(kServerOptionsValue, block);
}

void TZnHostStarter::Stop() {
  std::lock_guard<std::mutex> guard(lifeLock_);
  if (!started_) return;
  std::exception_ptr failure;
  try {
    SaveOptions();
  } catch (const std::exception& e) {
    // The options are lost, the server still goes down in full.
    gLog.WriteOrByName(e.what());
    failure = std::current_exception();
  }
  UndoStart();
  started_ = false;
  if (failure) std::rethrow_exception(failure);
}

void TZnHostStarter::RestartData() {
  std::lock_guard<std::mutex> guard(lifeLock_);
  if (!started_) RaiseNotStarted();
  gLog.WriteOrByName("Data restart begin ...");
  requestLock_.Lock();
  try {
    dataRunning_ = false;
    gLog.WriteOrByName("DStarter.Stop...");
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

void TZnHostStarter::BeginRequest() {
  requestLock_.LockShared();
  if (!dataRunning_) {
    requestLock_.UnlockShared();
    RaiseNotStarted();
  }
}

void TZnHostStarter::EndRequest() { requestLock_.UnlockShared(); }

TZnHostStarter* ZnHostStarter() { return gStarter.get(); }

TServerOptions* ServOpts() { return gStarter ? gStarter->Options() : nullptr; }

void RegisterZnHostStarter() {
  gLog.Open();
  if (!gStarter) gStarter = std::make_unique<TZnHostStarter>();
}

void UnregisterZnHostStarter() {
  gStarter.reset();
  gLog.Close();
}

}  // namespace zn
