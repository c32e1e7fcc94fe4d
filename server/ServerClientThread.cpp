#include "server/ServerClientThread.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/SysUtils.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/MainLoop.h"
#include "server/ZnHostStarter.h"
#include "session/core/ClientTable.h"
#include "session/core/SC_Server.h"
#include "session/transport/CoreTransport.h"
#include "session/transport/Transport.h"

namespace zn {

namespace {

constinit TUnitLog gLog("ClientThread");

std::mutex gHooksLock;
// Guarded by gHooksLock:
TClientThreadHooks gHooks;

TClientThreadHooks Hooks() {
  std::lock_guard<std::mutex> guard(gHooksLock);
  return gHooks;
}

// The connections that hold a slot while they wait for their login, the longest waiting
// first, and the signal of a slot given back. Lock order: this lock, then the table lock.
std::mutex gWaitingLock;
std::condition_variable gSlotFreed;
// Guarded by gWaitingLock:
std::deque<TClientThread*> gWaitingLogins;

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string LongTimeNow() { return FormatDateTime(FormatSettings().LongTimeFormat, Now()); }

// The process's client table, locked for one scope.
class TTableGuard {
 public:
  TTableGuard() : table_(ClientTable()) {
    if (!table_) RaiseError("Таблица клиентов не создана"_cp);
    table_->Lock();
  }
  ~TTableGuard() { table_->Unlock(); }
  TTableGuard(const TTableGuard&) = delete;
  TTableGuard& operator=(const TTableGuard&) = delete;
  TClientTable& operator*() const { return *table_; }
  TClientTable* operator->() const { return table_; }

 private:
  TClientTable* table_;
};

// Answers a call that cannot be served with the error, as a failing handler is answered;
// a one-way message is dropped.
void AnswerRefused(TCustomTransport& transport, PCell frame, const EZnException& error) {
  TObjMaker request;
  request.SetObj(frame);
  const uint32_t callId = static_cast<uint32_t>(request.ReadInt(MSG_CALL_ID));
  if (callId == 0) return;
  transport.SendMessage(request.ReadStr(MSG_CHANNEL), request.ReadInt(MSG_COMMAND),
                        TTransportArgs(), callId, true, error.Message(), error.UserError);
}

// The starter's request lock held shared for one scope (none without a starter).
class TSharedRequest {
 public:
  TSharedRequest() : starter_(ZnHostStarter()) {
    if (starter_) starter_->BeginShared();
  }
  ~TSharedRequest() {
    if (starter_) starter_->EndShared();
  }
  TSharedRequest(const TSharedRequest&) = delete;
  TSharedRequest& operator=(const TSharedRequest&) = delete;

 private:
  TZnHostStarter* starter_;
};

// The connection's own server application, current on the thread while it lives, with a
// loop of its own for its exception hook. It is made and freed under the request lock,
// as its requests are, so neither happens while the data layer restarts.
class TServerAppDispatcher : public TClientDispatcher {
 public:
  explicit TServerAppDispatcher(TClientThread& thread) {
    TSharedRequest shared;
    app_ = std::make_unique<TServerApplication>(&loop_);
    SetCurrentServerApplication(app_.get());
    try {
      app_->ClientNumber = thread.Slot();
      app_->OnClientError = [&thread] { thread.ClientError(); };
      app_->Initialize();
      app_->Start();
      TServCoreTransport* transport = app_->GetServTransport();
      if (transport == nullptr) RaiseError("Транспорт приложения не создан"_cp);
      transport->SetClient(thread.Connection());
      transport->OnError = [&thread](const std::exception& e) { thread.ServerError(e); };
    } catch (...) {
      Free();
      throw;
    }
  }
  ~TServerAppDispatcher() override {
    TSharedRequest shared;
    Free();
  }

  // Between BeginRequest and EndRequest of the starter; while the data layer is not up the
  // call is answered "Сервис не запущен" and nothing runs.
  void Dispatch(PCell frame) override {
    TZnHostStarter* starter = ZnHostStarter();
    try {
      if (starter == nullptr) RaiseError("Сервис не запущен"_cp, true);
      starter->BeginRequest();
    } catch (const EZnException& e) {
      AnswerRefused(*app_->GetServTransport(), frame, e);
      return;
    }
    struct TEnd {
      TZnHostStarter* Starter;
      ~TEnd() { Starter->EndRequest(); }
    } end{starter};
    app_->HandleFrame(frame);
  }
  int32_t PauseBeforeNextReadMs() override { return app_->TakeLoginPause() ? kLoginPauseMs : 0; }
  bool LoggedIn() const override { return app_->IsAuthorized(); }

 private:
  void Free() {
    app_.reset();
    SetCurrentServerApplication(nullptr);
  }

  TMainLoop loop_;
  std::unique_ptr<TServerApplication> app_;
};

std::unique_ptr<TClientDispatcher> MakeServerAppDispatcher(TClientThread& thread) {
  return std::make_unique<TServerAppDispatcher>(thread);
}

}  // namespace

// --- TErrorRate ------------------------------------------------------------------------

bool TErrorRate::Note(int64_t nowMs, int32_t limit) {
  if (!seen_) {
    previousMs_ = nowMs;
    seen_ = true;
  }
  if (nowMs - previousMs_ <= kWindowMs)
    ++count_;
  else
    count_ = 0;
  previousMs_ = nowMs;
  return limit > 0 && count_ > limit;
}

// --- TClientThread ---------------------------------------------------------------------

TClientThread::~TClientThread() {
  RequestStop();
  Join();
}

std::string TClientThread::GetInfoText() const {
  return Format("%s %s/%s %d", {TClientThreadCustom::GetInfoText(), host_, ip_, Slot()});
}

std::string TClientThread::HostAndSlot() const {
  return Format("%s %d", {host_, Slot()});
}

void TClientThread::ClientChanged() {
  if (TTransportClient* connection = Connection())
    connection->OnSend = [this](PCell frame) { CountSent(frame); };
}

void TClientThread::CountSent(PCell frame) {
  const int32_t slot = Slot();
  if (slot == 0) return;
  TTableGuard table;
  TClientSlot& record = table->GetSlot(slot);
  ++record.SentFrames;
  record.SentBytes += CellGetSize(frame);
}

void TClientThread::ClientError() { CountHandlerError("Клиентская ошибка "_cp); }

void TClientThread::ServerError(const std::exception& error) {
  if (!IsFlaggedZnException(error)) CountHandlerError("Серверная ошибка клиента "_cp);
}

void TClientThread::CountHandlerError(std::string_view line) {
  const int32_t slot = Slot();
  if (slot == 0) return;
  {
    TTableGuard table;
    ++table->GetSlot(slot).HandlerErrors;
  }
  gLog.Write(std::string(line) + HostAndSlot());
}

void TClientThread::Execute() {
  started_ = std::chrono::steady_clock::now();
  // The system shows at most 15 bytes of a thread's name.
  if (const int failed = ::pthread_setname_np(::pthread_self(), "TClientThread"))
    gLog.Write(Format("pthread_setname_np: %s", {std::string(std::strerror(failed))}));
  {
    TTableGuard table;
    slot_ = table->Alloc();
  }
  gLog.Write("Клиент подключается"_cp);
  if (Slot() == 0) slot_ = TakeSlotOfWaitingLogin();
  if (Slot() == 0) {
    gLog.Write("Превышено количество одновременных подключений. Отключаем клиента "_cp);
  } else {
    try {
      Serve();
    } catch (const std::exception& e) {
      // The server side could not be built (or freed): the connection ends here.
      gLog.Write(Format("Client Thread: %s: %s", {HostAndSlot(), std::string(e.what())}));
    }
  }
  LeaveWaitingLogins();
  gLog.Write(Format("%s Клиент отключился: %s "_cp, {LongTimeNow(), GetInfoText()}));
  if (Slot() != 0) {
    {
      TTableGuard table;
      table->Release(Slot());
      // The slot may go to the next connection at once: nothing counts into it from here.
      slot_ = 0;
    }
    // Taken so that a connection about to wait for a slot sees this one free.
    { std::lock_guard<std::mutex> guard(gWaitingLock); }
    gSlotFreed.notify_all();
  }
}

int32_t TClientThread::TakeSlotOfWaitingLogin() {
  int32_t boundMs = kDefaultFrameTimeoutMs;
  try {
    boundMs = ConfiguredFrameTimeoutMs();
  } catch (const std::exception& e) {
    gLog.Write(e.what());
  }
  std::unique_lock<std::mutex> guard(gWaitingLock);
  if (gWaitingLogins.empty()) return 0;
  TClientThread* longest = gWaitingLogins.front();
  gWaitingLogins.pop_front();
  longest->evicted_ = true;
  if (TTransportClient* connection = longest->Connection()) connection->Disconnect();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  for (;;) {
    {
      TTableGuard table;
      if (const int32_t slot = table->Alloc()) return slot;
    }
    if (gSlotFreed.wait_until(guard, deadline) == std::cv_status::timeout) {
      TTableGuard table;
      return table->Alloc();
    }
  }
}

void TClientThread::NoteLogin(const TClientDispatcher& dispatcher) {
  if (loggedIn_.load()) return;
  const bool in = dispatcher.LoggedIn();
  std::lock_guard<std::mutex> guard(gWaitingLock);
  auto listed = std::find(gWaitingLogins.begin(), gWaitingLogins.end(), this);
  if (in) {
    loggedIn_ = true;
    if (listed != gWaitingLogins.end()) gWaitingLogins.erase(listed);
  } else if (listed == gWaitingLogins.end() && !evicted_.load()) {
    gWaitingLogins.push_back(this);
  }
}

void TClientThread::LeaveWaitingLogins() {
  std::lock_guard<std::mutex> guard(gWaitingLock);
  std::erase(gWaitingLogins, this);
}

void TClientThread::FillSlot() {
  const THostInfo peer = Connection()->GetPeerInfo();
  host_ = std::string_view(peer.HostName).substr(0, TClientSlot::kHostNameMax);
  ip_ = std::string_view(peer.IP).substr(0, TClientSlot::kIPMax);
  TTableGuard table;
  TClientSlot& record = table->GetSlot(Slot());
  record.Thread = this;
  record.ConnectTime = Now();
  record.SetHostName(host_);
  record.SetIP(ip_);
}

void TClientThread::Serve() {
  FillSlot();
  const int32_t boundMs = ConfiguredFrameTimeoutMs();
  Connection()->FrameTimeoutMs = static_cast<uint32_t>(boundMs);
  const TClientThreadHooks hooks = Hooks();
  std::unique_ptr<TClientDispatcher> dispatcher =
      hooks.MakeDispatcher ? hooks.MakeDispatcher(*this) : MakeServerAppDispatcher(*this);
  if (!dispatcher) RaiseError("Серверное приложение не создано"_cp);
  gLog.Write(Format("%s Клиент подключился: %s "_cp, {LongTimeNow(), GetInfoText()}));
  NoteLogin(*dispatcher);
  ReadLoop(*dispatcher, boundMs);
  if (evicted_.load())
    gLog.Write(Format("Клиент %s не вошел в систему, его слот отдан новому подключению - "
                      "отключаем"_cp,
                      {HostAndSlot()}));
  if (AutoOff())
    gLog.Write(Format("%s Клиентский поток начал автовыключение: %s "_cp,
                      {LongTimeNow(), GetInfoText()}));
}

PCell TClientThread::NextFrame(int32_t loginBoundMs) {
  TTransportClient& connection = *Connection();
  if (loggedIn_.load()) return connection.ReadFrame();
  const int64_t spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started_)
                            .count();
  const int64_t left = loginBoundMs - spent;
  PCell frame = nullptr;
  if (left <= 0 ||
      connection.ReadFrameWithin(static_cast<int32_t>(left), frame) ==
          TTransportClient::TFrameWait::TimedOut) {
    gLog.Write(Format("Клиент %s не вошел в систему за %d мс - отключаем"_cp,
                      {HostAndSlot(), loginBoundMs}));
    connection.Disconnect();
    return nullptr;
  }
  return frame;
}

void TClientThread::ReadLoop(TClientDispatcher& dispatcher, int32_t loginBoundMs) {
  const std::function<int64_t()> clock = Hooks().ClockMs;
  TTransportClient& connection = *Connection();
  while (!Terminated() && connection.Connected() && !AutoOff()) {
    try {
      TCellPtr frame(NextFrame(loginBoundMs));
      if (!frame) {
        // The peer left, or the read ended a stream that cannot be a frame.
        const std::string reason = connection.BreakReason();
        if (!reason.empty() && !Terminated()) Refuse(reason);
        break;
      }
      {
        TTableGuard table;
        TClientSlot& record = table->GetSlot(Slot());
        ++record.ReceivedFrames;
        record.ReceivedBytes += CellGetSize(frame.get());
      }
      const std::string damage = CheckMessageFrame(frame.get());
      if (!damage.empty()) {
        Refuse(damage);
        break;
      }
      dispatcher.Dispatch(frame.get());
      frame.reset();
      NoteLogin(dispatcher);
      Pause(dispatcher.PauseBeforeNextReadMs());
    } catch (const std::exception&) {
      // The error's time is taken before it is counted: whoever watches the count may
      // move on at once, and the rate must see the moment the error happened.
      const int64_t now = clock ? clock() : SteadyMs();
      LoopError();
      const int32_t limit = AppConfigValue("server", "client_thread_max_errors_persecond")
                                .ReadInteger(kDefaultClientMaxErrorsPerSecond);
      if (errorRate_.Note(now, limit)) autoOff_ = true;
    }
  }
}

void TClientThread::Pause(int32_t ms) {
  // In short steps, so that a stop does not wait for the pause.
  constexpr int32_t kStepMs = 20;
  for (int32_t waited = 0; waited < ms && !Terminated(); waited += kStepMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kStepMs, ms - waited)));
}

void TClientThread::LoopError() {
  {
    TTableGuard table;
    ++table->GetSlot(Slot()).LoopErrors;
  }
  gLog.Write("Client Thread: Серверная ошибка клиента "_cp + HostAndSlot());
}

void TClientThread::Refuse(std::string_view reason) {
  {
    TTableGuard table;
    ++table->GetSlot(Slot()).LoopErrors;
  }
  gLog.Write(Format("Client Thread: Серверная ошибка клиента %s: %s"_cp,
                    {HostAndSlot(), std::string(reason)}));
  Connection()->Disconnect();
}

// --- Connect plug-ins --------------------------------------------------------------------

bool TThreadConnectPlugin::Connect(TClientConnectInfo& info) {
  if (info.Hello != hello_) return false;
  std::unique_ptr<TClientThreadCustom> thread = factory_();
  thread->SetConnection(std::move(info.Connection));
  info.Thread = TClientThreadCustom::Launch(std::move(thread));
  return true;
}

void RegisterClientConnectPlugin() {
  RegisterConnectPlugin(kClientHello, [] {
    return std::make_unique<TThreadConnectPlugin>(
        kClientHello, [] { return std::make_unique<TClientThread>(); });
  });
}

void SetClientThreadHooks(TClientThreadHooks hooks) {
  std::lock_guard<std::mutex> guard(gHooksLock);
  gHooks = std::move(hooks);
}

void RegisterClientThread() {
  gLog.Open();
  RegisterClientConnectPlugin();
}

void UnregisterClientThread() {
  // The threads log on this unit's channel until they end.
  TClientThreads::Instance().StopAll();
  UnregisterConnectPlugin(kClientHello);
  gLog.Close();
}

}  // namespace zn
