#include "server/ServerClientThread.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/SysUtils.h"
#include "session/core/ClientTable.h"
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

std::unique_ptr<TClientDispatcher> MakeServerAppDispatcher(TClientThread&) {
  RaiseError("Серверное приложение не создано"_cp);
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

void TClientThread::ClientError() {
  const int32_t slot = Slot();
  if (slot == 0) return;
  {
    TTableGuard table;
    ++table->GetSlot(slot).HandlerErrors;
  }
  gLog.Write("Клиентская ошибка "_cp + HostAndSlot());
}

void TClientThread::ServerError(const std::exception& error) {
  if (IsFlaggedZnException(error)) return;
  const int32_t slot = Slot();
  if (slot == 0) return;
  {
    TTableGuard table;
    ++table->GetSlot(slot).HandlerErrors;
  }
  gLog.Write("Серверная ошибка клиента "_cp + HostAndSlot());
}

void TClientThread::Execute() {
  // The system shows at most 15 bytes of a thread's name.
  if (const int failed = ::pthread_setname_np(::pthread_self(), "TClientThread"))
    gLog.Write(Format("pthread_setname_np: %s", {std::string(std::strerror(failed))}));
  {
    TTableGuard table;
    slot_ = table->Alloc();
  }
  gLog.Write("Клиент подключается"_cp);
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
  gLog.Write(Format("%s Клиент отключился: %s "_cp, {LongTimeNow(), GetInfoText()}));
  if (Slot() != 0) {
    TTableGuard table;
    table->Release(Slot());
  }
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
  Connection()->FrameTimeoutMs = static_cast<uint32_t>(ConfiguredFrameTimeoutMs());
  const TClientThreadHooks hooks = Hooks();
  std::unique_ptr<TClientDispatcher> dispatcher =
      hooks.MakeDispatcher ? hooks.MakeDispatcher(*this) : MakeServerAppDispatcher(*this);
  if (!dispatcher) RaiseError("Серверное приложение не создано"_cp);
  gLog.Write(Format("%s Клиент подключился: %s "_cp, {LongTimeNow(), GetInfoText()}));
  ReadLoop(*dispatcher);
  if (AutoOff())
    gLog.Write(Format("%s Клиентский поток начал автовыключение: %s "_cp,
                      {LongTimeNow(), GetInfoText()}));
}

void TClientThread::ReadLoop(TClientDispatcher& dispatcher) {
  const std::function<int64_t()> clock = Hooks().ClockMs;
  TTransportClient& connection = *Connection();
  while (!Terminated() && connection.Connected() && !AutoOff()) {
    try {
      TCellPtr frame(connection.ReadFrame());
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
    } catch (const std::exception&) {
      LoopError();
      const int32_t limit = AppConfigValue("server", "client_thread_max_errors_persecond")
                                .ReadInteger(kDefaultClientMaxErrorsPerSecond);
      if (errorRate_.Note(clock ? clock() : SteadyMs(), limit)) autoOff_ = true;
    }
  }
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
