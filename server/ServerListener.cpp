/*
 * Accepts TCP connections on one thread, collects the first frame of each on a second one with
 * poll, and offers it to the connect plug-ins. Execute starts the plug-ins and runs AcceptLoop;
 * Enqueue passes a connection through incoming_ and an eventfd to HelloLoop, where ReadHello
 * gathers the frame and Dispatch finds a taker. dispatchLock_ covers both that hand-over and the
 * setting of stopping_ in Stop, so no plug-in is offered a connection once StopAll begins. The
 * registry of connection threads has its own lock and joins outside it, because an ending thread
 * needs that lock in Ended.
 */
#include "server/ServerListener.h"


#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

#include "foundation/AppConfig.h"
#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "server/ServerClientThread.h"
#include "session/core/SC_Plugins.h"

namespace zn {

namespace {

constinit TUnitLog gServerLog("ServerThread");
constinit TUnitLog gProtocolLog("TServerThread");
constinit TUnitLog gThreadsLog("ClientThreads");

// The listening queue holds the connections the accepting thread has not taken yet. The
// system's largest queue (it caps the value itself): with a short one, a burst of clients
// connecting at once loses the surplus attempts.
constexpr int32_t kListenQueue = SOMAXCONN;

using TClock = std::chrono::steady_clock;

std::string ErrorText(const std::exception& e) { return e.what(); }

// --- The connect plug-in list --------------------------------------------------------

struct TConnectPluginEntry {
  std::string Name;
  TConnectPluginFactory Factory;
};

std::mutex gConnectLock;
// Guarded by gConnectLock:
std::vector<TConnectPluginEntry> gConnectPlugins;

// Copies the list so that the factories run without gConnectLock; a factory may then register or
// unregister a plug-in without blocking on itself.
std::vector<TConnectPluginEntry> ConnectPluginSnapshot() {
  std::lock_guard<std::mutex> guard(gConnectLock);
  return gConnectPlugins;
}

}  // namespace

void RegisterConnectPlugin(std::string_view name, TConnectPluginFactory factory) {
  std::lock_guard<std::mutex> guard(gConnectLock);
  for (TConnectPluginEntry& entry : gConnectPlugins)
    if (entry.Name == name) {
      entry.Factory = std::move(factory);
      return;
    }
  gConnectPlugins.push_back({std::string(name), std::move(factory)});
}

// Affects only listeners whose Execute has not taken its snapshot yet: a running one keeps the
// instance it made until its Stop. An unknown name changes nothing.
void UnregisterConnectPlugin(std::string_view name) {
  std::lock_guard<std::mutex> guard(gConnectLock);
  std::erase_if(gConnectPlugins, [&](const TConnectPluginEntry& e) { return e.Name == name; });
}

// --- TTransportServer ------------------------------------------------------------------

void TTransportServer::BindAndListen() {
  CreateSocket(AF_INET);
  const int one = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(Port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // SO_REUSEADDR has to be set before bind: it lets a restarted server take the port while
  // connections of the previous run still linger in TIME_WAIT.
  if (::setsockopt(Handle(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(Handle(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Read errno before the socket is closed, since the close may overwrite it.
    const int32_t code = WinsockCodeOfErrno(errno);
    CloseHeldSocket();
    RaiseSocketError("Не удалось занять локальный адрес"_cp, code);
  }
  if (::listen(Handle(), kListenQueue) != 0) {
    const int32_t code = WinsockCodeOfErrno(errno);
    CloseHeldSocket();
    RaiseSocketError("listen()", code);
  }
  // TServerThread::IsBound answers from this flag, so it turns true only after both bind and
  // listen have succeeded.
  listening_.store(true);
}

std::unique_ptr<TTransportClient> TTransportServer::Accept() {
  {
    // The lock covers the closing check and the making of the socket, not the wait below; held
    // across a blocking accept it would keep Close out for as long as no client came.
    std::lock_guard<std::mutex> guard(stateLock_);
    if (closing_.load()) return nullptr;
    if (!HasSocket()) BindAndListen();
  }
  const TSocketHandle accepted = AcceptSocket(Handle());
  if (accepted == kNoSocket) {
    // Close sets closing_ before it shuts the socket down, so a failure caused by the stop ends in
    // nil here and is not raised as an error. A Close that falls between the lock above and the
    // accept is caught as well: accept on a shut-down listening socket fails at once on Linux.
    if (closing_.load()) return nullptr;
    RaiseSocketError("accept", LastSocketError());
  }
  auto client = std::make_unique<TTransportClient>();
  client->Attach(accepted);
  // The peer's name (a reverse lookup that may wait on the network) is looked up when
  // first asked, on the connection's own thread, not here on the accept loop.
  return client;
}

void TTransportServer::Close() {
  std::lock_guard<std::mutex> guard(stateLock_);
  // Set under the lock, so Accept either sees it and makes no socket, or has already made the one
  // that is shut down below.
  closing_.store(true);
  listening_.store(false);
  // Shutting a listening socket down wakes a thread blocked in accept; the handle stays
  // valid until the transport is freed.
  if (HasSocket() && !ShutdownSocket(Handle()))
    gServerLog.Write(Format("shutdown: %s (%d)", {SocketErrorText(LastSocketError()),
                                                  LastSocketError()}));
}

void TTransportServer::Release() {
  std::lock_guard<std::mutex> guard(stateLock_);
  if (HasSocket() && !CloseHeldSocket())
    gServerLog.Write(Format("CloseSocket: %s (%d)", {SocketErrorText(LastSocketError()),
                                                     LastSocketError()}));
}

// --- Connection threads ----------------------------------------------------------------

TClientThreadCustom::~TClientThreadCustom() {
  RequestStop();
  Join();
}

void TClientThreadCustom::SetConnection(std::unique_ptr<TTransportClient> connection) {
  // Both pointers own the same object here, so the argument gives it up; otherwise its destructor
  // would free the connection still held. Two empty pointers also end here, without ClientChanged.
  if (connection.get() == connection_.get()) {
    connection.release();
    return;
  }
  connection_ = std::move(connection);
  ClientChanged();
}

// The id is 0 until Run has stored the system's thread id; it is atomic because other threads may
// ask for this text.
std::string TClientThreadCustom::GetInfoText() const {
  return "ID: " + std::to_string(systemId_.load()) + Name;
}

// The result is only borrowed: once the thread has ended, a later Add or StopAll frees it. To stop
// it later, keep its Serial and use StopThread.
TClientThreadCustom* TClientThreadCustom::Launch(std::unique_ptr<TClientThreadCustom> thread) {
  TClientThreadCustom* made = thread.get();
  TClientThreads::Instance().Add(std::move(thread));
  return made;
}

void TClientThreadCustom::Run() {
  systemId_.store(static_cast<uint64_t>(::syscall(SYS_gettid)));
  try {
    Execute();
  } catch (const std::exception& e) {
    gThreadsLog.Write(GetInfoText() + ": " + ErrorText(e));
  }
  // The peer's socket closes now, not when the registry frees the ended thread.
  if (connection_) connection_->Disconnect();
  // Comes last, after the disconnect. Whoever takes the object from the ended list joins the
  // thread before freeing it, so the object outlives the return from Run.
  TClientThreads::Instance().Ended(this);
}

void TClientThreadCustom::RequestStop() {
  // Set before the disconnect, so a read woken by it already finds Terminated true.
  terminated_.store(true);
  if (connection_) connection_->Disconnect();
}

void TClientThreadCustom::Join() {
  // A second call finds the thread no longer joinable and does nothing, so an explicit Join
  // followed by the destructor's is fine. A thread joining itself would raise, hence the id check.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

TClientThreads& TClientThreads::Instance() {
  static TClientThreads instance;
  return instance;
}

void TClientThreads::Add(std::unique_ptr<TClientThreadCustom> thread) {
  // Ended threads are reaped only when the next one is added or at StopAll, so after a quiet spell
  // some may still be held. They are joined and freed before lock_ is taken again.
  std::vector<std::unique_ptr<TClientThreadCustom>> ended = TakeEnded();
  for (auto& done : ended) done->Join();
  ended.clear();
  std::lock_guard<std::mutex> guard(lock_);
  TClientThreadCustom* made = thread.get();
  made->serial_ = ++lastSerial_;
  live_.push_back(std::move(thread));
  try {
    // Started under the lock, so the thread's own end (Ended) cannot run before it is
    // listed, and StopAll cannot take it before it has a thread to join.
    made->thread_ = std::thread(&TClientThreadCustom::Run, made);
  } catch (...) {
    live_.pop_back();
    throw;
  }
}

// Runs on the ending thread itself, which cannot join or free itself; it only moves its entry to
// ended_ for another thread to finish.
void TClientThreads::Ended(TClientThreadCustom* thread) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = std::find_if(live_.begin(), live_.end(),
                         [&](const auto& p) { return p.get() == thread; });
  // Not listed: StopAll has taken it and frees it.
  if (it == live_.end()) return;
  ended_.push_back(std::move(*it));
  live_.erase(it);
}

std::vector<std::unique_ptr<TClientThreadCustom>> TClientThreads::TakeEnded() {
  std::lock_guard<std::mutex> guard(lock_);
  // Moving into the returned vector leaves ended_ empty, so each entry has exactly one taker.
  return std::move(ended_);
}

void TClientThreads::StopAll() {
  std::vector<std::unique_ptr<TClientThreadCustom>> all;
  {
    // The lock is released before the joins: a thread ending on its own waits for it in Ended, and
    // joining that thread with the lock held would deadlock.
    std::lock_guard<std::mutex> guard(lock_);
    all = std::move(live_);
    live_.clear();
    for (auto& done : ended_) all.push_back(std::move(done));
    ended_.clear();
  }
  // Everyone is told to stop before anyone is joined, so the threads wind down side by side and
  // the wait is about that of the slowest, not the sum.
  for (auto& thread : all) thread->RequestStop();
  for (auto& thread : all) thread->Join();
  all.clear();
}

bool TClientThreads::StopThread(uint64_t serial) {
  std::unique_ptr<TClientThreadCustom> thread;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find_if(live_.begin(), live_.end(),
                           [&](const auto& p) { return p->serial_ == serial; });
    if (it == live_.end()) return false;
    thread = std::move(*it);
    live_.erase(it);
  }
  // Out of the list, its own end (Ended) finds nothing to move: it is freed here only.
  thread->RequestStop();
  thread->Join();
  thread.reset();
  return true;
}

int32_t TClientThreads::StopClientThreads() {
  std::vector<std::unique_ptr<TClientThreadCustom>> taken;  // last registered first
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Going from the back, an erase shifts only entries already visited. With live_ holding client
    // A, console C, client B, the pass takes B, skips C and takes A, so taken is B, A and C stays
    // live.
    for (size_t i = live_.size(); i-- > 0;) {
      if (dynamic_cast<TClientThread*>(live_[i].get()) == nullptr) continue;
      taken.push_back(std::move(live_[i]));
      live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // Out of the list, their own ends (Ended) find nothing to move: freed here only.
  for (auto& thread : taken) {
    // Unlike StopAll, each thread has fully ended before the next one is told to stop.
    thread->RequestStop();
    thread->Join();
    thread.reset();
  }
  // The resets above empty the pointers but keep the elements, so the size is still the number of
  // threads stopped.
  return static_cast<int32_t>(taken.size());
}

// Ended threads still waiting to be joined are not counted.
int32_t TClientThreads::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int32_t>(live_.size());
}

// --- TServerThread ---------------------------------------------------------------------

struct TServerThread::TWaiting {
  std::unique_ptr<TTransportClient> Connection;
  std::vector<uint8_t> Bytes;  // the hello so far, header included
  int32_t Need = 4;            // bytes of the current frame, header first
  // Fixed once in Enqueue; neither partial bytes nor keep-alives extend it, so a peer sending one
  // byte at a time still runs out of time.
  TClock::time_point Deadline;
  bool Closed = false;  // the peer closed (or failed) before a whole frame
  bool Refused = false;  // closed with its own log line
};

TServerThread::TServerThread(int32_t port, int32_t frameTimeoutMs)
    : port_(port), frameTimeoutMs_(frameTimeoutMs),
      transport_(std::make_unique<TTransportServer>()) {
  transport_->Port = port;
}

TServerThread::~TServerThread() { Stop(); }

void TServerThread::Start() {
  if (thread_.joinable() || stopping_.load()) return;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) RaiseErrorFmt("eventfd: %s", {std::string(std::strerror(errno))});
  // Started before the accepting thread, so a reader is there for the first connection handed
  // over.
  helloThread_ = std::thread(&TServerThread::HelloLoop, this);
  try {
    thread_ = std::thread(&TServerThread::Execute, this);
  } catch (...) {
    // The hello thread is already running and must be joined before the exception leaves:
    // destroying a joinable std::thread ends the process.
    stopping_.store(true);
    WakeHelloThread();
    helloThread_.join();
    throw;
  }
}

// The eventfd counter adds up, so several wakes before the hello thread looks become one; nothing
// is lost, as HelloLoop then takes the whole of incoming_.
void TServerThread::WakeHelloThread() {
  const uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one))
    gServerLog.Write(Format("eventfd: %s", {std::string(std::strerror(errno))}));
}

void TServerThread::Stop() {
  if (!thread_.joinable()) return;
  {
    // Taking the lock waits for a Connect in progress, so a thread it launched is already
    // registered when StopAll runs. It also keeps Pause from missing the notification between
    // testing stopping_ and going to sleep.
    std::lock_guard<std::mutex> guard(dispatchLock_);
    stopping_.store(true);
  }
  pauseWake_.notify_all();
  TClientThreads::Instance().StopAll();
  WakeHelloThread();
  helloThread_.join();
  transport_->Close();
  thread_.join();
  // Only after both joins: Enqueue may still write to the descriptor after the hello thread has
  // gone.
  if (::close(wakeFd_) != 0)
    gServerLog.Write(Format("close: %s", {std::string(std::strerror(errno))}));
  wakeFd_ = -1;
  connectPlugins_.clear();
  transport_->Release();
  // Cleared after the join because Execute sets it without looking at stopping_, and could
  // otherwise turn it on again.
  listening_.store(false);
}

void TServerThread::Execute() {
  // On a failure the thread simply ends without listening; it stays joinable, so Stop still cleans
  // up.
  if (!StartServerPlugins()) return;
  std::vector<std::unique_ptr<TConnectPluginCustom>> plugins;
  for (const TConnectPluginEntry& entry : ConnectPluginSnapshot()) {
    try {
      plugins.push_back(entry.Factory());
    } catch (const std::exception& e) {
      gServerLog.Write(entry.Name + ": " + ErrorText(e));
      return;
    }
  }
  {
    std::lock_guard<std::mutex> guard(dispatchLock_);
    connectPlugins_ = std::move(plugins);
  }
  gServerLog.Write(Format("Сервер слушает соединения на %d порту"_cp, {port_}));
  // Set before the first Accept binds the port, so IsListening can be true while IsBound is still
  // false, for example while a busy port is being retried.
  listening_.store(true);
  AcceptLoop();
  // The server plug-ins are freed on the thread that created and activated them.
  serverPlugins_.clear();
}

bool TServerThread::StartServerPlugins() {
  TClassList& classes = GetServerPluginClasses();
  for (int32_t i = 0; i < classes.GetCount(); ++i) {
    const TClassInfo& pluginClass = classes.GetItem(i);
    try {
      std::unique_ptr<TObject> object = pluginClass.CreateInstance();
      auto* plugin = dynamic_cast<TServerPlugin*>(object.get());
      if (plugin == nullptr) throw EInvalidCast();
      // Ownership leaves the TObject pointer only after the cast has succeeded; an object of a
      // wrong class is still freed by it.
      object.release();
      serverPlugins_.emplace_back(plugin);
      plugin->ForDesigner = false;
      plugin->Activate();
    } catch (const std::exception& e) {
      // The listener does not listen without its server plug-ins.
      gServerLog.Write(std::string(pluginClass.Name) + ": " + ErrorText(e));
      // Drops the plug-ins activated earlier in the loop too, as well as the failing one, which
      // was listed before its Activate.
      serverPlugins_.clear();
      return false;
    }
  }
  return true;
}

void TServerThread::AcceptLoop() {
  while (!stopping_.load()) {
    try {
      std::unique_ptr<TTransportClient> connection = transport_->Accept();
      if (!connection) break;
      Enqueue(std::move(connection));
    } catch (const std::exception& e) {
      // An error raised while stopping is a result of the stop, so it is not logged.
      if (stopping_.load() || transport_->Closing()) break;
      gServerLog.Write(ErrorText(e));
      // Without the wait, a lasting failure such as an occupied port would spin and flood the log;
      // with it, the next pass tries to bind again after RetryPauseMs.
      if (!Pause()) break;
    }
  }
}

bool TServerThread::Pause() {
  std::unique_lock<std::mutex> guard(dispatchLock_);
  pauseWake_.wait_for(guard, std::chrono::milliseconds(RetryPauseMs),
                      [this] { return stopping_.load(); });
  return !stopping_.load();
}

void TServerThread::Enqueue(std::unique_ptr<TTransportClient> connection) {
  auto waiting = std::make_unique<TWaiting>();
  waiting->Connection = std::move(connection);
  waiting->Deadline = TClock::now() + std::chrono::milliseconds(frameTimeoutMs_);
  {
    std::lock_guard<std::mutex> guard(dispatchLock_);
    if (stopping_.load()) return;  // the connection closes here
    // Tested and raised under one lock, so the limit is exact: with 64 waiting, the 65th is logged
    // and closes as the function returns, after the lock is released.
    if (waitingCount_ >= kMaxWaitingConnections) {
      gProtocolLog.Write(
          "Слишком много соединений ожидают приветствия - отключаем"_cp);
      return;
    }
    ++waitingCount_;
    incoming_.push_back(std::move(waiting));
  }
  // The wake follows the push; the other way round the hello thread could look, find nothing and
  // sleep on.
  WakeHelloThread();
}

// Asks for no more than Need bytes, first the 4-byte header and then the rest of the frame, so
// whatever the client sends after its hello stays in the socket for the thread that takes the
// connection.
bool TServerThread::ReadHello(TWaiting& waiting) {
  for (;;) {
    const size_t have = waiting.Bytes.size();
    waiting.Bytes.resize(static_cast<size_t>(waiting.Need));
    const int64_t got = ReceiveSome(waiting.Connection->Handle(), waiting.Bytes.data() + have,
                                    waiting.Bytes.size() - have, false);
    if (got <= 0) {
      // Cuts off the space made for bytes that did not come, so the size is again the number
      // received. Would-block keeps the connection waiting; 0 or another error marks it closed.
      waiting.Bytes.resize(have);
      if (got < 0 && LastSocketError() == WSAEWOULDBLOCK) return false;
      waiting.Closed = true;
      return true;
    }
    waiting.Bytes.resize(have + static_cast<size_t>(got));
    if (static_cast<int32_t>(waiting.Bytes.size()) < waiting.Need) continue;
    if (waiting.Need > 4) return true;  // the whole frame
    uint32_t header = 0;
    std::memcpy(&header, waiting.Bytes.data(), 4);
    // The low three bytes hold the frame length, header included, and the top byte the cell type
    // that Dispatch reads as Bytes[3]. A length of 7 means three payload bytes, so Need goes from
    // 4 to 7.
    const int32_t length = static_cast<int32_t>(header & 0xFFFFFF);
    if (header == 0) {  // a keep-alive before the hello
      waiting.Bytes.clear();
      continue;
    }
    // Accepts 5 to 1024. The lower bound also keeps Need above 4, which is how the test above
    // tells a whole frame from a bare header; the upper one limits the buffer a peer can make the
    // server allocate.
    if (length <= 4 || length > kMaxHelloSize) {
      gProtocolLog.Write(Format("Неверная длина приветствия клиента (%d) - отключаем"_cp,
                                {length}));
      waiting.Refused = true;
      return true;
    }
    waiting.Need = length;
  }
}

void TServerThread::Dispatch(TWaiting& waiting) {
  // Declared before the guard and so destroyed after it: a connection nobody took closes once the
  // lock is free.
  TClientConnectInfo info;
  bool known = !waiting.Closed;
  if (known) {
    const uint8_t type = waiting.Bytes[3];
    if (type != CELL_STR) {
      known = false;
    } else {
      PCell cell = CellCreate(type, waiting.Bytes.data() + 4,
                              static_cast<int32_t>(waiting.Bytes.size()) - 4);
      info.Hello = CellToStr(cell);
      CellFree(cell);
    }
  }
  info.Connection = std::move(waiting.Connection);
  // Held while the plug-ins run, so Connect must not call Stop or WaitingCount of this listener:
  // the mutex is not recursive.
  std::lock_guard<std::mutex> guard(dispatchLock_);
  if (stopping_.load()) return;
  // A connection that closed early is offered with an empty Hello; a first frame that is not text
  // is offered to nobody.
  if (known || waiting.Closed) {
    for (auto& plugin : connectPlugins_) {
      try {
        if (plugin->Connect(info)) return;
      } catch (const std::exception& e) {
        gProtocolLog.Write(ErrorText(e));
        // A plug-in that raises ends the search: the later ones are not asked.
        break;
      }
    }
  }
  gProtocolLog.Write("Неизвестный протокол клиента - отключаем"_cp);
}

void TServerThread::HelloLoop() {
  std::vector<std::unique_ptr<TWaiting>> waiting;
  while (!stopping_.load()) {
    // Rebuilt on each pass: slot 0 is the wake descriptor and slot i + 1 belongs to waiting[i].
    std::vector<pollfd> fds(1 + waiting.size());
    fds[0] = {wakeFd_, POLLIN, 0};
    int32_t timeoutMs = -1;
    const TClock::time_point now = TClock::now();
    for (size_t i = 0; i < waiting.size(); ++i) {
      fds[i + 1] = {waiting[i]->Connection->Handle(), POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            waiting[i]->Deadline - now).count();
      // The cast drops the fraction, so one millisecond is added: 12.7 ms left gives 13, and poll
      // wakes after the deadline instead of spinning with a time-out of 0 just before it.
      const int32_t leftMs = static_cast<int32_t>(std::max<int64_t>(0, left) + 1);
      timeoutMs = timeoutMs < 0 ? leftMs : std::min(timeoutMs, leftMs);
    }
    if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
      gServerLog.Write(Format("poll: %s", {std::string(std::strerror(errno))}));
      break;
    }
    if (fds[0].revents != 0) {
      uint64_t count = 0;
      // The counter is cleared before incoming_ is taken. In the opposite order, a connection
      // queued in between would lose its wake and sit unseen.
      if (::read(wakeFd_, &count, sizeof count) < 0 && errno != EAGAIN)
        gServerLog.Write(Format("eventfd: %s", {std::string(std::strerror(errno))}));
      std::lock_guard<std::mutex> guard(dispatchLock_);
      for (auto& w : incoming_) waiting.push_back(std::move(w));
      incoming_.clear();
    }
    const TClock::time_point after = TClock::now();
    // Bounded by fds, not by waiting: connections just taken from incoming_ have no poll slot
    // until the next pass.
    for (size_t i = 0; i < fds.size() - 1; ++i) {
      TWaiting& w = *waiting[i];
      bool done = false;
      // Read before the deadline is checked, so a hello already complete in the socket is accepted
      // even when the time has just run out.
      if (fds[i + 1].revents != 0) done = ReadHello(w);
      if (!done && after >= w.Deadline) {
        gProtocolLog.Write(Format("Клиент не прислал приветствие за %d мс - отключаем"_cp,
                                  {frameTimeoutMs_}));
        w.Refused = true;
        done = true;
      }
      if (!done) continue;
      if (!w.Refused) Dispatch(w);
      w.Connection.reset();
    }
    const size_t before = waiting.size();
    // Finished entries are the ones without a connection. They are removed after the loop, because
    // an erase inside it would break the pairing with fds.
    std::erase_if(waiting, [](const auto& w) { return !w->Connection; });
    {
      std::lock_guard<std::mutex> guard(dispatchLock_);
      waitingCount_ -= before - waiting.size();
    }
  }
  // Stopping: the connections still waiting close here.
  waiting.clear();
  std::lock_guard<std::mutex> guard(dispatchLock_);
  incoming_.clear();
  waitingCount_ = 0;
}

// --- Settings and start-up -------------------------------------------------------------

int32_t ConfiguredFrameTimeoutMs() {
  const int32_t timeout =
      AppConfigValue("server", "frame_timeout_ms").ReadInteger(kDefaultFrameTimeoutMs);
  if (timeout < 1) RaiseErrorFmt("Неверное значение frame_timeout_ms '%d'"_cp, {timeout});
  return timeout;
}

std::unique_ptr<TServerListener> MakeConfiguredListener() {
  const int32_t port = AppConfigValue("common", "NetworkPort").ReadInteger(kDefaultNetworkPort);
  // Checked here because BindAndListen narrows the port to 16 bits: 65536 would become 0, and the
  // system would then pick a port by itself.
  if (port < 1 || port > 65535) RaiseErrorFmt("Неверный номер порта '%d'"_cp, {port});
  return std::make_unique<TServerThread>(port, ConfiguredFrameTimeoutMs());
}

void RegisterServerListener() {
  gServerLog.Open();
  gProtocolLog.Open();
  gThreadsLog.Open();
  SetServerListenerFactory(MakeConfiguredListener);
}

void UnregisterServerListener() {
  SetServerListenerFactory(nullptr);
  // Before the logs close, since a connection thread may still write to its channel while it ends.
  TClientThreads::Instance().StopAll();
  gThreadsLog.Close();
  gProtocolLog.Close();
  gServerLog.Close();
}

}  // namespace zn
