/*
 * Connects console connections to the running server. The plug-in registered for the console hello
 * makes a thread for a connection; the thread reads frames, checks them and hands them to a
 * session, whose requests TStarterConsoleServer carries out on the client table and the options.
 * Those two are used under their own locks, while a login is checked inside a starter request and
 * a read transaction.
 */
#include "server/ConsoleThread.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "server/ConsoleMessages.h"
#include "server/ServerClientThread.h"
#include "server/ZnHostStarter.h"
#include "session/core/ClientTable.h"
#include "session/core/SC_Server.h"

namespace zn {

namespace {

constinit TUnitLog gLog("ConsoleThread");

// The built-in user whose name admits a console (its index among the built-in users).
constexpr int32_t kBuiltinAdminIndex = 1;
constexpr std::string_view kAdministratorName = "administrator";

// Sharing ownership keeps the options alive while a caller uses them, even if the starter lets go
// of them meanwhile. Nil when there is no starter.
std::shared_ptr<TServerOptions> SharedServOpts() {
  TZnHostStarter* starter = ZnHostStarter();
  return starter ? starter->SharedOptions() : nullptr;
}

TClientTable& Table() {
  TClientTable* table = ClientTable();
  if (!table) RaiseError("Таблица клиентов не создана"_cp);
  return *table;
}

// Copies the values out, so the result can be used after the table lock is released. The slot
// itself must be read under that lock.
TConsoleClient ClientOfSlot(int32_t number, const TClientSlot& slot) {
  TConsoleClient client;
  client.Slot = number;
  client.Host = slot.HostName();
  client.IP = slot.IP();
  client.ConnectTime = slot.ConnectTime;
  client.ReceivedFrames = slot.ReceivedFrames;
  client.ReceivedBytes = slot.ReceivedBytes;
  client.SentFrames = slot.SentFrames;
  client.SentBytes = slot.SentBytes;
  client.ReportedErrors = slot.HandlerErrors;
  client.ServerErrors = slot.LoopErrors;
  return client;
}

// Keeps no pointers of its own: each call looks up the table or the options anew.
class TStarterConsoleServer : public TConsoleServer {
 public:
  bool CheckLogin(const std::string& user, const std::string& password) override {
    return CheckConsoleLogin(user, password);
  }

  PCell ClientList() override {
    TClientTable& table = Table();
    std::vector<TConsoleClient> clients;
    int32_t capacity = 0;
    // The lock is released by hand, so the normal path and the raising path each need their own
    // Unlock. Only the copying is done under it; the block is built afterwards, and other threads
    // do not wait for that.
    table.Lock();
    try {
      capacity = table.Count();
      for (int32_t number = 1; number <= capacity; ++number) {
        const TClientSlot& slot = table.GetSlot(number);
        if (slot.Used) clients.push_back(ClientOfSlot(number, slot));
      }
    } catch (...) {
      table.Unlock();
      throw;
    }
    table.Unlock();
    return MakeClientListBlock(capacity, clients);
  }

  void DisconnectClient(int32_t number) override {
    TClientTable& table = Table();
    // The serial number is carried out of the lock instead of the thread pointer, because the
    // thread may end before StopThread is called and a pointer would then dangle. It stays 0 for a
    // free slot, and nothing is stopped.
    uint64_t serial = 0;
    table.Lock();
    try {
      // Raises for a number outside the table before GetSlot uses it.
      table.CheckNumber(number);
      // A slot in use belongs to a live thread: it gives the slot back before it ends.
      const TClientSlot& slot = table.GetSlot(number);
      if (slot.Used)
        if (auto* thread = dynamic_cast<TClientThreadCustom*>(slot.Thread)) serial = thread->Serial();
    } catch (...) {
      table.Unlock();
      throw;
    }
    table.Unlock();
    // The thread takes the table lock itself while it ends.
    if (serial != 0) TClientThreads::Instance().StopThread(serial);
  }

  PCell SaveOptions() override {
    std::shared_ptr<TServerOptions> options = SharedServOpts();
    if (!options) return nullptr;
    options->Lock();
    PCell block = nullptr;
    try {
      block = options->SaveToBlock();
    } catch (...) {
      options->Unlock();
      throw;
    }
    options->Unlock();
    return block;
  }

  void LoadOptions(PCell block) override {
    std::shared_ptr<TServerOptions> options = SharedServOpts();
    if (!options) return;
    // This is the lock that SaveOptions takes, so another console does not get a half-loaded set
    // of options.
    options->Lock();
    try {
      options->LoadFromBlock(block);
    } catch (...) {
      options->Unlock();
      throw;
    }
    options->Unlock();
  }
};

// The users' check in a read transaction of the global engine; raises what reading raises.
bool PassesUserLogin(const std::string& user, const std::string& password) {
  // The caller must be inside a starter request, which keeps the engine from being freed while it
  // is used here.
  TTransactionEngineImpl* engine = GlobalTransactionEngine();
  if (!engine) RaiseError("Сервис не запущен"_cp, true);
  engine->BeginRead(0, 0);
  bool passed = false;
  // A started read transaction must be ended on both paths. The user id that the check fills in is
  // not needed.
  try {
    uint32_t ido = 0;
    passed = CheckUserLogin(user, password, ido);
  } catch (...) {
    engine->EndRead();
    throw;
  }
  engine->EndRead();
  return passed;
}

}  // namespace

bool CheckConsoleLogin(const std::string& user, const std::string& password) {
  TZnHostStarter* starter = ZnHostStarter();
  bool passed = false;
  try {
    if (!starter) RaiseError("Сервис не запущен"_cp, true);
    // The engine cannot be freed by a data restart under the lock, and while the data
    // layer is down BeginRequest refuses (and holds nothing).
    starter->BeginRequest();
    // This inner block begins only after BeginRequest succeeded, so EndRequest is not called for a
    // request that was refused. Any standard exception ends up in the outer handler, which logs it
    // and turns it into a refused login.
    try {
      passed = PassesUserLogin(user, password);
    } catch (...) {
      starter->EndRequest();
      throw;
    }
    starter->EndRequest();
  } catch (const std::exception& e) {
    gLog.Write(Format("Вход консоли \"%s\" отклонен: %s"_cp, {user, std::string(e.what())}));
    return false;
  }
  // The right password is not enough: the user must also be the built-in administrator or be named
  // "administrator" in any letter case. An ordinary user with a correct password is refused.
  if (!passed) return false;
  if (BuiltinUserIndex(user) == kBuiltinAdminIndex) return true;
  return AnsiLowerCase(user) == kAdministratorName;
}

std::unique_ptr<TConsoleServer> MakeStarterConsoleServer() {
  return std::make_unique<TStarterConsoleServer>();
}

// --- TConsoleThread ----------------------------------------------------------------------

TConsoleThread::~TConsoleThread() {
  // The thread is joined here and not left to the base class, because by then this class's members
  // and its Execute would already be gone.
  RequestStop();
  Join();
}

void TConsoleThread::Send(int32_t code, std::span<const TMakerArg> args) {
  // Building the message first takes the cell arguments over, so they are freed with it even when
  // there is no connection.
  TCellPtr message(MakeConsoleMessage(code, args));
  TTransportClient* connection = Connection();
  if (!connection) RaiseError("Соединение не установлено"_cp);
  connection->SendFrame(message.get());
}

void TConsoleThread::Execute() {
  // The system shows at most 15 bytes of a thread's name.
  if (const int failed = ::pthread_setname_np(::pthread_self(), "TConsoleThread"))
    gLog.Write(Format("pthread_setname_np: %s", {std::string(std::strerror(failed))}));
  try {
    TTransportClient& connection = *Connection();
    connection.FrameTimeoutMs = static_cast<uint32_t>(ConfiguredFrameTimeoutMs());
    // The session refers to the server object, so the server is declared first and destroyed last.
    std::unique_ptr<TConsoleServer> server = MakeStarterConsoleServer();
    TConsoleSession session(*server, [&connection](PCell message) { connection.SendFrame(message); });
    ReadLoop(session);
  } catch (const std::exception& e) {
    gLog.Write("Поток console: "_cp + e.what());
  }
  gLog.Write("Поток console завершился"_cp);
}

void TConsoleThread::ReadLoop(TConsoleSession& session) {
  TTransportClient& connection = *Connection();
  while (!Terminated() && connection.Connected()) {
    TCellPtr frame(connection.ReadFrame());
    if (!frame) {
      // The console left, or the read ended a stream that cannot be a frame.
      const std::string reason = connection.BreakReason();
      // An empty reason is an ordinary departure and is not logged; neither is a break while the
      // thread is being stopped.
      if (!reason.empty() && !Terminated())
        gLog.Write(Format("Поток console: %s - отключаем"_cp, {reason}));
      break;
    }
    const std::string damage = CheckConsoleFrame(frame.get());
    if (!damage.empty()) {
      gLog.Write("Поток console: сообщение отброшено: "_cp + damage);
      // A damaged frame costs only itself: the connection stays open and the next frame is read.
      continue;
    }
    // A failure to send the answer is caught here as well. If the connection was lost, the loop
    // condition ends the loop.
    try {
      session.Handle(frame.get());
    } catch (const std::exception& e) {
      gLog.Write("Поток console: сообщение отброшено: "_cp + e.what());
    }
    // Freed before the pause, so that a message is not held in memory while the thread waits.
    frame.reset();
    // Copied even after Handle raised, since a login can change the state before its answer fails
    // to go out.
    loggedIn_ = session.LoggedIn();
    // The refusal has already been sent; the pause delays the next read, which slows repeated
    // attempts on this connection.
    if (session.TakeLoginPause()) Pause(kLoginPauseMs);
  }
}

void TConsoleThread::Pause(int32_t ms) {
  // In short steps, so that a stop does not wait for the pause.
  constexpr int32_t kStepMs = 20;
  // The last step is shortened to fit: 50 ms is waited as 20, 20 and 10. A stop is noticed after
  // at most about one step.
  for (int32_t waited = 0; waited < ms && !Terminated(); waited += kStepMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kStepMs, ms - waited)));
}

// --- Connect plug-in ---------------------------------------------------------------------

void RegisterConsoleConnectPlugin() {
  // The outer function makes the plug-in and the inner one makes the thread.
  // UnregisterConsoleThread removes the plug-in by the same hello text.
  RegisterConnectPlugin(kConsoleHello, [] {
    return std::make_unique<TThreadConnectPlugin>(
        kConsoleHello, [] { return std::make_unique<TConsoleThread>(); });
  });
}

void RegisterConsoleThread() {
  // The channel is opened before a connection can start a thread that logs on it.
  gLog.Open();
  RegisterConsoleConnectPlugin();
}

void UnregisterConsoleThread() {
  // The threads log on this unit's channel until they end.
  TClientThreads::Instance().StopAll();
  UnregisterConnectPlugin(kConsoleHello);
  gLog.Close();
}

}  // namespace zn
