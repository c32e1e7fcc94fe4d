#include "foundation/platform/Process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
    if (dir.empty() || dir.front() != '/') continue;
    std::string full = std::string(dir) + "/" + osName;
    struct stat st;
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(full.c_str(), X_OK) == 0) {
      return FromOsPath(full);
    }
  }
  return {};
}

int SpawnProgram(std::string_view program, const std::vector<std::string>& args) {
  std::string osProgram = ToOsPath(program);
  std::vector<std::string> osArgs;
  osArgs.reserve(args.size() + 1);
  osArgs.push_back(ToOsPath(ExtractFileName(program)));
  for (const std::string& a : args) osArgs.push_back(Cp1251ToUtf8(a));
  std::vector<char*> argv;
  for (std::string& a : osArgs) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, osProgram.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) RaiseOSError(rc, "Cannot start " + std::string(program));
  return static_cast<int>(pid);
}

int WaitForProgram(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void DetachProgram(int pid) {
  std::thread([pid] { WaitForProgram(pid); }).detach();
}

}  // namespace zn
