#include "foundation/ProcessSingleton.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kChannel = "ProcessSingleton";
constexpr std::string_view kRequest = "activate\n";
constexpr char kAck = 0x06;
// How long a second instance keeps trying to reach a running one that holds the lock
// but does not listen yet (it is starting), how long its activation tries in all, and
// how long the running one keeps a connected client that has not sent its request.
constexpr auto kReachTimeout = std::chrono::seconds(2);
// How long one attempt may wait to connect, to send, and for the acknowledgement.
constexpr auto kAttemptTimeout = std::chrono::seconds(1);
constexpr auto kRetryPause = std::chrono::milliseconds(20);
// Clients read side by side; further ones wait in the socket's backlog.
constexpr std::size_t kMaxClients = 16;
// After a failed accept (out of descriptors) accepting pauses, so that the readable
// listening socket does not turn the thread into a busy loop.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

std::mutex gSendHookLock;
// Guarded by gSendHookLock:
std::function<void()> gSendHook;

void RunSendHook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(gSendHookLock);
    hook = gSendHook;
  }
  if (hook) hook();
}

void Log(std::string_view text) {
  TSysLog::WriteTo(kChannel, text);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Closes the descriptor when the scope ends.
class TFdCloser {
 public:
  explicit TFdCloser(int fd) : fd_(fd) {}
  TFdCloser(const TFdCloser&) = delete;
  TFdCloser& operator=(const TFdCloser&) = delete;
  ~TFdCloser() { CloseFd(fd_); }

 private:
  int fd_;
};

bool SetTimeouts(int fd) {
  timeval tv{std::chrono::duration_cast<std::chrono::seconds>(kAttemptTimeout).count(), 0};
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

// The peer of a connected UNIX-domain socket, when it runs as this user; errno tells
// why not.
bool SameUserPeer(int fd, int32_t& processId) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (cred.uid != ::geteuid()) {
    errno = EACCES;
    return false;
  }
  processId = cred.pid;
  return true;
}

sockaddr_un MakeAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Milliseconds from now to the moment, rounded up; 0 when it has passed.
int MillisecondsUntil(Clock::time_point moment, Clock::time_point now) {
  if (moment <= now) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment - now).count();
  return static_cast<int>(ms) + 1;
}

// Sends all the bytes within the socket's send timeout; errno tells why not.
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits up to the attempt's timeout for the listener's acknowledgement; the failure
// otherwise.
bool ReceiveAck(int fd, std::string& failure) {
  const Clock::time_point deadline = Clock::now() + kAttemptTimeout;
  for (;;) {
    pollfd fds{fd, POLLIN, 0};
    int ready = ::poll(&fds, 1, MillisecondsUntil(deadline, Clock::now()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      failure = "poll: " + SysErrorMessage(errno);
      return false;
    }
    if (ready == 0) {
      failure = "нет подтверждения"_cp;
      return false;
    }
    char answer = 0;
    ssize_t n = ::recv(fd, &answer, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = "recv: " + SysErrorMessage(errno);
      return false;
    }
    if (n == 0 || answer != kAck) {
      failure = "запрос не принят"_cp;
      return false;
    }
    return true;
  }
}

}  // namespace

// A connected client of the listener and what it has sent so far.
struct TProcessSingleton::TClient {
  int Fd;
  // The client is closed unanswered when its request is not complete by then.
  Clock::time_point Deadline;
  std::string Received;
};

TProcessSingleton::TProcessSingleton(std::string_view appName) : AppName(appName) {
  if (AppName.empty()) return;
  std::string base = ValidFileName(MarkerText(), '_');
  lockName_ = ToOsPath(base + ".lock");
  socketName_ = ToOsPath(base + ".sock");
  std::string folder = ToOsPath(ExcludeTrailingPathDelimiter(GetStartDir()));
  folderFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) RaiseLastOSError(FromOsPath(folder));
  // sun_path holds 108 bytes with its zero; a deeper folder is reached through the
  // descriptor held on it.
  socketAddress_ = folder + "/" + socketName_;
  if (socketAddress_.size() >= sizeof(sockaddr_un::sun_path))
    socketAddress_ = "/proc/self/fd/" + std::to_string(folderFd_) + "/" + socketName_;
  if (socketAddress_.size() >= sizeof(sockaddr_un::sun_path)) {
    CloseFd(folderFd_);
    RaiseOSError(ENAMETOOLONG, FromOsPath(socketName_));
  }
  lockFd_ = ::openat(folderFd_, lockName_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) {
    int code = errno;
    CloseFd(folderFd_);
    RaiseOSError(code, FromOsPath(lockName_));
  }
  try {
    TryTakeMarker();
  } catch (...) {
    CloseFd(lockFd_);
    CloseFd(folderFd_);
    throw;
  }
}

TProcessSingleton::~TProcessSingleton() {
  ReleaseMarker();
  CloseFd(lockFd_);
  CloseFd(folderFd_);
}

std::string TProcessSingleton::MarkerText() const {
  return "ps" + AppName;
}

bool TProcessSingleton::TryTakeMarker() {
  if (owner_) return true;
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    RaiseLastOSError(FromOsPath(lockName_));
  }
  owner_ = true;
  try {
    std::string pid = std::to_string(::getpid());
    if (::ftruncate(lockFd_, 0) != 0 ||
        ::pwrite(lockFd_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
      RaiseLastOSError(FromOsPath(lockName_));
    Listen();
  } catch (...) {
    ReleaseMarker();
    throw;
  }
  return true;
}

void TProcessSingleton::Listen() {
  // A socket left by a crashed instance is removed; anything else of that name is not
  // ours to delete.
  struct stat st {};
  if (::fstatat(folderFd_, socketName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISSOCK(st.st_mode)) RaiseOSError(EEXIST, FromOsPath(socketName_));
    if (::unlinkat(folderFd_, socketName_.c_str(), 0) != 0)
      RaiseLastOSError(FromOsPath(socketName_));
  }
  // Non-blocking: a connection that goes away between poll and accept never blocks the
  // listening thread.
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) RaiseLastOSError("socket");
  sockaddr_un address = MakeAddress(socketAddress_);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, static_cast<int>(kMaxClients)) != 0)
    RaiseLastOSError(FromOsPath(socketName_));
  if (::pipe2(wakeFds_, O_CLOEXEC) != 0) RaiseLastOSError("pipe");
  listener_ = std::thread([this] { Serve(); });
}

void TProcessSingleton::ReleaseMarker() {
  if (!owner_) return;
  if (listener_.joinable()) {
    char stop = 0;
    ssize_t n;
    while ((n = ::write(wakeFds_[1], &stop, 1)) < 0 && errno == EINTR) {
    }
    // One byte into an empty pipe does not fail; should it, the thread would never end.
    if (n != 1) Log("Приём запросов активации не остановлен: "_cp + SysErrorMessage(errno));
    listener_.join();
  }
  if (listenFd_ >= 0) {
    // The socket file is still this instance's: nobody else can take the lock before it
    // is released below.
    if (::unlinkat(folderFd_, socketName_.c_str(), 0) != 0 && errno != ENOENT)
      Log(FromOsPath(socketName_) + ": " + SysErrorMessage(errno));
    CloseFd(listenFd_);
  }
  CloseFd(wakeFds_[0]);
  CloseFd(wakeFds_[1]);
  // Closing the lock file would release the lock as well.
  if (::flock(lockFd_, LOCK_UN) != 0) Log(FromOsPath(lockName_) + ": " + SysErrorMessage(errno));
  owner_ = false;
}

void TProcessSingleton::Serve() {
  std::vector<TClient> clients;
  Clock::time_point acceptAfter{};
  std::vector<pollfd> fds;
  for (;;) {
    Clock::time_point now = Clock::now();
    std::erase_if(clients, [&](TClient& c) {
      if (c.Deadline > now) return false;
      CloseFd(c.Fd);
      return true;
    });
    const bool accepting = clients.size() < kMaxClients && acceptAfter <= now;
    // Wake-up pipe, listening socket (left out while not accepting), then the clients.
    fds.assign({{wakeFds_[0], POLLIN, 0}, {accepting ? listenFd_ : -1, POLLIN, 0}});
    Clock::time_point next = Clock::time_point::max();
    for (const TClient& c : clients) {
      fds.push_back({c.Fd, POLLIN, 0});
      next = std::min(next, c.Deadline);
    }
    if (!accepting && clients.size() < kMaxClients) next = std::min(next, acceptAfter);
    int timeout = next == Clock::time_point::max() ? -1 : MillisecondsUntil(next, now);
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      Log("Приём запросов активации остановлен: "_cp + SysErrorMessage(errno));
      break;
    }
    if (fds[0].revents != 0) break;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (fds[i + 2].revents != 0 && ReadClient(clients[i])) CloseFd(clients[i].Fd);
    }
    std::erase_if(clients, [](const TClient& c) { return c.Fd < 0; });
    if (accepting && fds[1].revents != 0) AcceptClient(clients, acceptAfter);
  }
  for (TClient& c : clients) CloseFd(c.Fd);
}

void TProcessSingleton::AcceptClient(std::vector<TClient>& clients,
                                     Clock::time_point& acceptAfter) {
  int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client < 0) {
    // The connection went away before it was taken, or a signal came: nothing lost.
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return;
    Log("Запрос активации не принят: "_cp + SysErrorMessage(errno));
    acceptAfter = Clock::now() + kAcceptPause;
    return;
  }
  int32_t peer = 0;
  if (!SameUserPeer(client, peer)) {
    ::close(client);
    return;
  }
  clients.push_back({client, Clock::now() + kReachTimeout, {}});
}

bool TProcessSingleton::ReadClient(TClient& client) {
  char buffer[32];
  for (;;) {
    ssize_t n = ::recv(client.Fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // The end before a whole request, or a failed connection: the sender is gone.
    if (n <= 0) return true;
    client.Received.append(buffer, static_cast<std::size_t>(n));
    if (client.Received.size() >= kRequest.size()) {
      if (client.Received == kRequest) TakeRequest(client.Fd);
      return true;
    }
    if (!kRequest.starts_with(client.Received)) return true;
  }
}

void TProcessSingleton::TakeRequest(int client) {
  // The handler is the one installed when the request is taken: one installed after the
  // sender saw the acknowledgement never gets an earlier request.
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> guard(handlerLock_);
    handler = onActivate_;
  }
  ++requests_;
  for (;;) {
    if (::send(client, &kAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) break;
    if (errno == EINTR) continue;
    // Taken all the same; the sender tries again and the window is raised twice.
    Log("Подтверждение запроса активации не отправлено: "_cp + SysErrorMessage(errno));
    break;
  }
  if (handler) RunHandler(handler);
}

void TProcessSingleton::RunHandler(const std::function<void()>& handler) {
  // The handler's failure must not end the listening thread.
  try {
    handler();
  } catch (const std::exception& e) {
    Log("Обработчик запроса активации: "_cp + e.what());
  } catch (...) {
    Log("Обработчик запроса активации: неизвестная ошибка"_cp);
  }
}

void TProcessSingleton::SetOnActivate(std::function<void()> handler) {
  std::lock_guard<std::mutex> guard(handlerLock_);
  onActivate_ = std::move(handler);
}

int TProcessSingleton::Connect(int32_t& processId) const {
  processId = 0;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address = MakeAddress(socketAddress_);
  // The send timeout also bounds the wait of a connect to a full backlog.
  if (!SetTimeouts(fd) ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      !SameUserPeer(fd, processId)) {
    int code = errno;
    ::close(fd);
    errno = code;
    processId = 0;
    return -1;
  }
  return fd;
}

int32_t TProcessSingleton::LockHolderPid() const {
  char text[16] = {};
  ssize_t n = ::pread(lockFd_, text, sizeof text - 1, 0);
  int32_t pid = 0;
  if (n <= 0 || !TryStrToInt(std::string_view(text, static_cast<std::size_t>(n)), pid) || pid <= 0)
    return 0;
  return pid;
}

int32_t TProcessSingleton::FindOtherInstance() {
  if (AppName.empty() || owner_) return 0;
  const Clock::time_point deadline = Clock::now() + kReachTimeout;
  for (;;) {
    // The holder has ended: this instance is the running one now.
    if (TryTakeMarker()) return 0;
    // Connected only to learn the listener's process id; it sees the end at once.
    int32_t pid = 0;
    int fd = Connect(pid);
    if (fd >= 0) {
      ::close(fd);
      return pid;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kRetryPause);
  }
  // The holder lives but cannot be reached: it still runs, so this one does not.
  return LockHolderPid();
}

void TProcessSingleton::ActivateProcess(int32_t processId) {
  if (AppName.empty() || processId <= 0) return;
  const Clock::time_point deadline = Clock::now() + kReachTimeout;
  std::string failure;
  // A second attempt is made only within the reach time; a request taken twice only
  // raises the window twice.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    if (attempt > 1) std::this_thread::sleep_for(kRetryPause);
    TSendResult result = SendRequest(processId, failure);
    if (result != TSendResult::Failed) return;
    if (Clock::now() >= deadline) break;
  }
  Log("Запрос активации процессу "_cp + std::to_string(processId) + " не подтверждён: "_cp +
      failure);
}

TProcessSingleton::TSendResult TProcessSingleton::SendRequest(int32_t processId,
                                                              std::string& failure) const {
  int32_t pid = 0;
  int fd = Connect(pid);
  if (fd < 0) {
    failure = "connect: " + SysErrorMessage(errno);
    return TSendResult::Failed;
  }
  TFdCloser closer(fd);
  if (pid != processId) return TSendResult::NotThatProcess;
  RunSendHook();
  if (!SendAll(fd, kRequest)) {
    failure = "send: " + SysErrorMessage(errno);
    return TSendResult::Failed;
  }
  return ReceiveAck(fd, failure) ? TSendResult::Acknowledged : TSendResult::Failed;
}

bool TProcessSingleton::ActivateOtherInstance() {
  int32_t pid = FindOtherInstance();
  if (pid == 0) return false;
  ActivateProcess(pid);
  return true;
}

void SetActivationSendHookForTests(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(gSendHookLock);
  gSendHook = std::move(hook);
}

}  // namespace zn
