/*
 * Starts other programs, waits for them and moves bytes through pipes, on top of the POSIX calls.
 * Names and arguments come in as CP1251 and are converted for the system just before use.
 * SpawnProgram and OpenDocument both build an argument list and go through SpawnProgramArgv, which
 * answers a process id; that id is then due to WaitForProgram or DetachProgram, since an ended
 * child stays a zombie until it is waited for.
 */
#include "foundation/platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"

extern char** environ;

namespace zn {

std::string FindProgramOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty()) return {};
  std::string osName = ToOsPath(name);
  if (osName.find('/') != std::string::npos) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // Empty and relative entries would depend on the current folder, so they are passed over:
    // "/usr/bin::bin:/opt/x" searches only /usr/bin and /opt/x.
    if (dir.empty() || dir.front() != '/') continue;
    std::string full = FromOsPath(std::string(dir) + "/" + osName);
    if (IsExecutableFile(full)) return full;
  }
  return {};
}

bool IsExecutableFile(std::string_view path) {
  if (path.empty()) return false;
  std::string os = ToOsPath(path);
  struct stat st;
  // The regular-file test is needed because a folder can pass X_OK too, where it means permission
  // to search.
  return ::stat(os.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(os.c_str(), X_OK) == 0;
}

namespace {

// posix_spawn's file actions, freed with the object.
class TFileActions {
 public:
  TFileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~TFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  TFileActions(const TFileActions&) = delete;
  TFileActions& operator=(const TFileActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

int SpawnProgramArgv(std::string_view program, const std::vector<std::string>& argv,
                     const TSpawnOptions& options) {
  std::string osProgram = ToOsPath(program);
  std::vector<std::string> osArgs;
  osArgs.reserve(argv.size());
  for (const std::string& a : argv) osArgs.push_back(Cp1251ToUtf8(a));
  std::vector<char*> args;
  // These pointers lead into the strings of osArgs, which must stay unchanged until posix_spawn
  // has returned.
  for (std::string& a : osArgs) args.push_back(a.data());
  args.push_back(nullptr);

  TFileActions actions;
  // A descriptor dup'ed onto itself loses its close-on-exec flag in the child only.
  for (int fd : options.InheritedHandles) {
    int rc = ::posix_spawn_file_actions_adddup2(actions.Get(), fd, fd);
    if (rc != 0) RaiseOSError(rc, "Cannot start " + std::string(program));
  }
  if (options.StdError >= 0) {
    int rc = ::posix_spawn_file_actions_adddup2(actions.Get(), options.StdError, STDERR_FILENO);
    if (rc != 0) RaiseOSError(rc, "Cannot start " + std::string(program));
  }
  std::string osFolder = options.Folder.empty() ? std::string() : ToOsPath(options.Folder);
  if (!osFolder.empty()) {
    // The child changes folder before it loads the program, so a relative program path counts from
    // that folder; the parent's own folder stays as it is.
    int rc = ::posix_spawn_file_actions_addchdir_np(actions.Get(), osFolder.c_str());
    if (rc != 0) RaiseOSError(rc, "Cannot start " + std::string(program));
  }
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, osProgram.c_str(), actions.Get(), nullptr, args.data(), environ);
  if (rc != 0) RaiseOSError(rc, "Cannot start " + std::string(program));
  return static_cast<int>(pid);
}

int SpawnProgram(std::string_view program, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(ExtractFileName(program));
  argv.insert(argv.end(), args.begin(), args.end());
  return SpawnProgramArgv(program, argv, TSpawnOptions());
}

// Blocks until the child ends and answers its exit code, 0 to 255, or -1 when a signal ended it or
// the wait failed.
int WaitForProgram(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The background thread collects the exit status, so the caller must not wait for the same id as
// well: only one of the two would get it.
void DetachProgram(int pid) {
  std::thread([pid] { WaitForProgram(pid); }).detach();
}

int OpenDocument(std::string_view path, std::string_view folder) {
  std::string opener = FindProgramOnPath("xdg-open");
  if (opener.empty()) throw EOSError("Программа xdg-open не найдена"_cp);
  TSpawnOptions options;
  options.Folder = folder;
  return SpawnProgramArgv(opener, {ExtractFileName(opener), std::string(path)}, options);
}

// An argument ends at a blank outside quotes. A pair of quotes with nothing between them gives an
// empty argument, and an unclosed quote runs to the end of the line.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t slashes = 0;
        while (i < n && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == '"') {
          // Before a quote, two backslashes stand for one, and an odd one left over makes the
          // quote literal: three and a quote give one backslash and a quote character. After an
          // even number the quote is left for the next pass, which opens or closes quoting.
          // Elsewhere backslashes stay as they are, as in C:\dir.
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

int CurrentProcessId() {
  return static_cast<int>(::getpid());
}

int CurrentThreadId() {
  return static_cast<int>(::gettid());
}

void CreatePipe(int& readEnd, int& writeEnd) {
  int fds[2];
  // Close-on-exec is set as the pipe is made, so a program started meanwhile by another thread
  // does not inherit the ends. A child gets one only through TSpawnOptions.
  if (::pipe2(fds, O_CLOEXEC) != 0) RaiseLastOSError("pipe");
  readEnd = fds[0];
  writeEnd = fds[1];
}

void CloseDescriptor(int& fd) {
  if (fd != -1) ::close(fd);
  fd = -1;
}

std::size_t WritePipe(int fd, const void* data, std::size_t size) {
  // SIGPIPE is held back in this thread for the write; one that the write raised is
  // taken off again, so that a gone reader only shows as a short write.
  sigset_t pipeSet, oldSet, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigemptyset(&pending);
  ::pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
  ::sigpending(&pending);
  // A SIGPIPE that was already waiting belongs to the caller and must not be consumed below.
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  bool broken = false;
  while (done < size) {
    ssize_t w = ::write(fd, p + done, size - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      broken = errno == EPIPE;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  if (broken && !wasPending) {
    // The zero timeout makes this a poll. The signal has to be taken off before the old mask
    // returns, or unblocking would deliver it.
    timespec zero{};
    while (::sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
  return done;
}

// Answers the number of bytes read, which may be less than count; 0 when nothing came in time or a
// signal cut the wait short; -1 at the end of the pipe or on a failure. A negative timeout waits
// without bound.
int32_t ReadPipe(int fd, void* buffer, int32_t count, int32_t timeoutMs) {
  if (count <= 0) return 0;
  pollfd pfd{fd, POLLIN, 0};
  int rc = ::poll(&pfd, 1, timeoutMs);
  if (rc == 0) return 0;
  if (rc < 0) return errno == EINTR ? 0 : -1;
  for (;;) {
    ssize_t n = ::read(fd, buffer, static_cast<std::size_t>(count));
    if (n > 0) return static_cast<int32_t>(n);
    if (n < 0 && errno == EINTR) continue;
    return -1;  // end of the pipe, or a failure
  }
}

}  // namespace zn
