#include "foundation/ProcessSingleton.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/StartDir.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constexpr std::string_view kRequest = "activate\n";
// How long a second instance keeps trying to reach a running one that holds the lock
// but does not listen yet (it is starting), and how long one request may take.
constexpr auto kReachTimeout = std::chrono::seconds(2);
constexpr int kRequestTimeoutSeconds = 1;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void SetTimeouts(int fd) {
  timeval tv{kRequestTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The peer of a connected UNIX-domain socket, when it runs as this user.
bool SameUserPeer(int fd, int32_t& processId) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (cred.uid != ::geteuid()) return false;
  processId = cred.pid;
  return true;
}

sockaddr_un MakeAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

}  // namespace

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
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) RaiseLastOSError("socket");
  sockaddr_un address = MakeAddress(socketAddress_);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 8) != 0)
    RaiseLastOSError(FromOsPath(socketName_));
  if (::pipe2(wakeFds_, O_CLOEXEC) != 0) RaiseLastOSError("pipe");
  listener_ = std::thread([this] { Serve(); });
}

void TProcessSingleton::ReleaseMarker() {
  if (!owner_) return;
  if (listener_.joinable()) {
    char stop = 0;
    while (::write(wakeFds_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    listener_.join();
  }
  if (listenFd_ >= 0) {
    // The socket file is still this instance's: nobody else can take the lock before it
    // is released below.
    ::unlinkat(folderFd_, socketName_.c_str(), 0);
    CloseFd(listenFd_);
  }
  CloseFd(wakeFds_[0]);
  CloseFd(wakeFds_[1]);
  ::flock(lockFd_, LOCK_UN);
  owner_ = false;
}

void TProcessSingleton::Serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ServeClient(client);
    ::close(client);
  }
}

void TProcessSingleton::ServeClient(int client) {
  int32_t peer = 0;
  if (!SameUserPeer(client, peer)) return;
  SetTimeouts(client);
  std::string request;
  char buffer[32];
  while (request.size() < kRequest.size()) {
    ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  if (request != kRequest) return;
  ++requests_;
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> guard(handlerLock_);
    handler = onActivate_;
  }
  if (handler) {
    try {
      handler();
    } catch (...) {
      // The handler's failure must not end the listening thread.
    }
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
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      !SameUserPeer(fd, processId)) {
    ::close(fd);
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
  auto deadline = std::chrono::steady_clock::now() + kReachTimeout;
  for (;;) {
    // The holder has ended: this instance is the running one now.
    if (TryTakeMarker()) return 0;
    int32_t pid = 0;
    int fd = Connect(pid);
    if (fd >= 0) {
      ::close(fd);
      return pid;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The holder lives but cannot be reached: it still runs, so this one does not.
  return LockHolderPid();
}

void TProcessSingleton::ActivateProcess(int32_t processId) {
  if (AppName.empty() || processId <= 0) return;
  int32_t pid = 0;
  int fd = Connect(pid);
  if (fd < 0) return;
  if (pid == processId) {
    SetTimeouts(fd);
    ::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL);
  }
  ::close(fd);
}

bool TProcessSingleton::ActivateOtherInstance() {
  int32_t pid = FindOtherInstance();
  if (pid == 0) return false;
  ActivateProcess(pid);
  return true;
}

}  // namespace zn
