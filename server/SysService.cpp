/*
 * Manages a systemd service in two ways: by editing the text of its unit file and by running
 * systemctl. Values are turned from Cp1251 into escaped UTF-8 on their way into the file and back
 * when TSysService reads them. TSysService keeps the file's lines in memory between Open and
 * Close; an edit goes to disk first and into those lines after. Installing and uninstalling chain
 * these parts and run daemon-reload once the file has changed, so that systemd sees the change.
 * The unit folder and the systemctl runner are process-wide settings under one lock.
 */
#include "server/SysService.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"

extern char** environ;

namespace zn {

namespace {

// A bound on what is kept, not on what is read: RunSystemSystemctl drains the rest of the pipe and
// drops it.
constexpr size_t kMaxSystemctlOutput = 64 * 1024;
constexpr size_t kMaxUnitFile = 1024 * 1024;
// systemd's bound on a unit name, its suffix included.
constexpr size_t kMaxUnitNameLength = 255;
constexpr std::string_view kUnitSuffix = ".service";

// Held just while a setting is copied or assigned, not while a runner works.
std::mutex gSettingsLock;
// Guarded by gSettingsLock:
std::string gUnitFolder;
TSystemctlRunner gRunner;

// The system's error text of errno, as system text, after what failed.
[[noreturn]] void RaiseSystemError(std::string_view what, int error) {
  // The error number comes as an argument, since the close or unlink that a caller does before
  // raising can overwrite errno.
  RaiseError(Utf8ToCp1251(std::string(what) + ": " + std::strerror(error)));
}

// systemd expands '%' specifiers in most values; a literal one is "%%".
std::string EscapeValue(std::string_view value) {
  // Example: "50% load" becomes "50%% load".
  std::string out;
  for (char c : value) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// The reverse of EscapeValue: a pair gives one '%', so "50%% load" reads as "50% load". A lone
// '%', as in a hand-written "%n", stays as it is.
std::string UnescapeValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    out += value[i];
    if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
  }
  return out;
}

// A value that goes into the unit file as system text: UTF-8 and escaped. A control
// character would start a line of its own in the file, so it is refused.
std::string UnitValue(std::string_view what, std::string_view value) {
  // The bytes are tested as unsigned: with a signed char the Cyrillic letters of Cp1251, 0xC0 and
  // up, would be negative and be refused as below 0x20.
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7F)
      RaiseError(Format("Недопустимый символ в значении \"%s\" сервиса"_cp, {what}));
  return EscapeValue(Cp1251ToUtf8(value));
}

// Splits at the first '=', so the value may hold more of them: "ExecStart=/a --x=1" gives "/a
// --x=1". Comments, section headers and lines without '=' give false and leave key and value as
// they were. The results are views into line and must not outlive it.
bool ParseLine(std::string_view line, std::string_view& key, std::string_view& value) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos || line.empty() || line[0] == '#' || line[0] == ';' ||
      line[0] == '[')
    return false;
  key = line.substr(0, eq);
  value = line.substr(eq + 1);
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return true;
}

// Empty lines inside the text are kept and a final newline adds none, so JoinLines restores a text
// that ends in a newline: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Reads until read returns 0 instead of asking for the file's size. The bound is checked after
// each piece, so the text outgrows it by one buffer at most before the error.
std::string ReadUnitFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseSystemError(path, errno);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      RaiseSystemError(path, error);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxUnitFile) {
      ::close(fd);
      RaiseError(Utf8ToCp1251(path + ": the file is too large"));
    }
  }
  if (::close(fd) != 0) RaiseSystemError(path, errno);
  return text;
}

// Writes the whole file through a temporary one beside it: written, flushed, renamed.
void WriteUnitFile(const std::string& path, const std::string& text) {
  // In the same folder as the target, because rename works within one file system. O_TRUNC empties
  // a leftover of an earlier run.
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) RaiseSystemError(temporary, errno);
  // Always raises, so the code after a call of it is not reached. It closes fd, which must still
  // be open; the failures of close and rename below therefore clean up by themselves.
  auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    RaiseSystemError(temporary, error);
  };
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    // write may take fewer bytes than asked; the next round goes on from there.
    done += static_cast<size_t>(n);
  }
  // The mode given to open is cut by the umask, which with 077 would leave 0600; fchmod sets 0644
  // whatever the umask is.
  if (::fchmod(fd, 0644) != 0) fail(errno);
  // The content must reach the disk before the rename makes it the unit file, or a crash could
  // leave the final name on a half-written file.
  if (::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    RaiseSystemError(temporary, error);
  }
  // Replaces the old file in one step: a reader finds either the old text or the new one.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    RaiseSystemError(path, error);
  }
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Quotes an argument that is empty or holds a blank, tab, quote or backslash: /opt/app stays bare,
// /opt/my app becomes "/opt/my app". Without quotes an empty argument would vanish from the
// command line.
std::string QuoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"'\\") == std::string_view::npos)
    return std::string(argument);
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// --- Settings -----------------------------------------------------------------------

void SetServiceUnitFolder(std::string folder) {
  std::lock_guard<std::mutex> guard(gSettingsLock);
  gUnitFolder = std::move(folder);
}

std::string ServiceUnitFolder() {
  std::lock_guard<std::mutex> guard(gSettingsLock);
  return gUnitFolder.empty() ? std::string(kDefaultUnitFolder) : gUnitFolder;
}

void SetSystemctlRunner(TSystemctlRunner runner) {
  std::lock_guard<std::mutex> guard(gSettingsLock);
  gRunner = std::move(runner);
}

// --- systemctl ----------------------------------------------------------------------

TSystemctlResult RunSystemSystemctl(const std::vector<std::string>& args) {
  std::string program;
  for (const char* candidate : {"/usr/bin/systemctl", "/bin/systemctl"})
    if (::access(candidate, X_OK) == 0) {
      program = candidate;
      break;
    }
  if (program.empty()) RaiseError("systemctl не найден в системных папках"_cp);
  int fds[2];
  // Both ends close on exec, so the child keeps just the copies that dup2 makes on 1 and 2, which
  // do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) RaiseSystemError("pipe", errno);
  posix_spawn_file_actions_t actions;
  // The posix_spawn functions return the error number instead of setting errno. After the first
  // failure the later steps are skipped, and one place below cleans up and raises.
  int error = posix_spawn_file_actions_init(&actions);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  if (error == 0) error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  argv.push_back(program.data());
  // argv holds bare pointers into program and copies, so neither may change before posix_spawn has
  // returned.
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (error == 0) error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (error != 0) {
    ::close(fds[0]);
    RaiseSystemError(program, error);
  }
  TSystemctlResult result;
  char buffer[4096];
  // The output ends when the last write end is closed, which is why the parent has closed its own
  // above; with it open this loop would never finish.
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // With 65000 bytes held, room is 536; at the bound it is 0 and the reading still goes on,
    // because a child that writes into a full pipe blocks and waitpid below would not return.
    const size_t room = kMaxSystemctlOutput - std::min(kMaxSystemctlOutput, result.Output.size());
    result.Output.append(buffer, std::min(room, static_cast<size_t>(n)));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) RaiseSystemError("waitpid", errno);
  // A child ended by a signal gives 128 plus the signal's number, as shells report it: SIGKILL, 9,
  // gives 137, so it counts as a failure.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

void RunSystemctl(const std::vector<std::string>& args) {
  // The runner is copied and called outside the lock, so it may use the settings functions itself
  // without blocking on a mutex its own thread holds.
  TSystemctlRunner runner;
  {
    std::lock_guard<std::mutex> guard(gSettingsLock);
    runner = gRunner;
  }
  const TSystemctlResult result = runner ? runner(args) : RunSystemSystemctl(args);
  if (result.ExitCode == 0) return;
  std::string text = result.Output;
  // Output of nothing but line ends and blanks shrinks to empty here and is replaced by a text
  // such as "systemctl start main.service: exit code 5".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (text.empty()) {
    text = "systemctl";
    for (const std::string& arg : args) text += " " + arg;
    text += ": exit code " + std::to_string(result.ExitCode);
  }
  RaiseError(Utf8ToCp1251(text));
}

// --- Names and the command line -------------------------------------------------------

bool IsSoundServiceName(std::string_view name) {
  // The suffix takes 8 of the 255 characters, which leaves 247 for the name. As '/' is not among
  // the characters allowed below, a name cannot lead out of the unit folder.
  if (name.empty() || name[0] == '.' || name.size() + kUnitSuffix.size() > kMaxUnitNameLength)
    return false;
  for (char c : name) {
    const bool sound = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9') || c == ':' || c == '_' || c == '.' || c == '-';
    if (!sound) return false;
  }
  return true;
}

void CheckServiceName(std::string_view name) {
  if (!IsSoundServiceName(name))
    RaiseError(Format("Недопустимое имя сервиса: \"%s\" (допустимы латинские буквы, цифры и "
                      "символы \":_.-\", первый символ не точка)"_cp,
                      {name}));
}

std::string UnitName(std::string_view name) { return std::string(name) + std::string(kUnitSuffix); }

std::string UnitFilePath(std::string_view name) {
  // Checked here so that no caller gets a path made from an unsound name. Slashes at the folder's
  // end are dropped: "/srv/units/" and "main" give "/srv/units/main.service".
  CheckServiceName(name);
  std::string folder = ServiceUnitFolder();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + UnitName(name);
}

std::string ServiceCommandLine(std::string_view programPath, std::string_view name) {
  // The name must have passed CheckServiceName: it goes between the quotes unescaped, which works
  // because neither a quote nor a backslash is allowed in it.
  return QuoteArgument(programPath) + " /silent /name \"" + std::string(name) + "\"";
}

void WriteServiceUnit(std::string_view name, std::string_view displayName,
                      std::string_view description, std::string_view commandLine) {
  const std::string path = UnitFilePath(name);
  // UnitValue raises while the text is still being built, so a refused value leaves no file
  // behind.
  const std::string text =
      "# The server's service; \"znwarden /uninstall /name " + std::string(name) +
      "\" removes it.\n"
      "[Unit]\n"
      "Description=" + UnitValue("caption", displayName) + "\n"
      "X-Description=" + UnitValue("description", description) + "\n"
      "After=network.target\n"
      "\n"
      "[Service]\n"
      "Type=notify\n"
      "ExecStart=" + UnitValue("command line", commandLine) + "\n"
      "# Stop: SIGTERM. Pause and continue have no systemd form:\n"
      "#   systemctl kill -s SIGUSR1 " + UnitName(name) + "  (pause)\n"
      "#   systemctl kill -s SIGUSR2 " + UnitName(name) + "  (continue)\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n";
  WriteUnitFile(path, text);
}

// --- TSysService --------------------------------------------------------------------

void TSysService::Open(std::string_view name) {
  // The fields are assigned after the read has succeeded, so a failure leaves a service opened
  // earlier in place.
  const std::string path = UnitFilePath(name);
  lines_ = SplitLines(ReadUnitFile(path));
  name_ = std::string(name);
}

void TSysService::RequireOpen() const {
  // name_ doubles as the open flag: Open refuses an empty name, and Close clears it.
  if (name_.empty()) RaiseError("Сервис не открыт"_cp);
}

std::string TSysService::Value(std::string_view key) const {
  // The first line with the key counts, whatever its section; SetValue picks its line the same
  // way. A missing key and an empty value both read as "".
  for (const std::string& line : lines_) {
    std::string_view k, v;
    if (ParseLine(line, k, v) && k == key) return Utf8ToCp1251(UnescapeValue(v));
  }
  return {};
}

void TSysService::SetValue(std::string_view section, std::string_view key,
                           std::string_view value) {
  RequireOpen();
  // Compares unescaped texts, so "50%" equals a stored "50%%". As a missing key reads as empty,
  // setting it to empty adds no line.
  if (Value(key) == value) return;
  const std::string line = std::string(key) + "=" + UnitValue(key, value);
  // The edit is made on a copy that replaces lines_ once the file is written, so after a failed
  // write lines_ still holds the lines from before the edit.
  std::vector<std::string> lines = lines_;
  bool replaced = false;
  for (std::string& existing : lines) {
    std::string_view k, v;
    if (ParseLine(existing, k, v) && k == key) {
      existing = line;
      replaced = true;
      break;
    }
  }
  if (!replaced) {
    // A key the file lacks goes at the end of its section (the section is added when
    // missing).
    const std::string header = "[" + std::string(section) + "]";
    size_t at = lines.size();
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].empty() && lines[i][0] == '[') {
        // The next header ends the section, and the key goes before the blank lines above it: with
        // keys at 1 and 2, a blank at 3 and the next header at 4, at moves from 4 to 3.
        if (inSection) {
          at = i;
          while (at > 0 && lines[at - 1].empty()) --at;
          break;
        }
        inSection = lines[i] == header;
      }
    }
    if (!inSection && at == lines.size()) {
      bool found = false;
      for (const std::string& l : lines) found = found || l == header;
      if (!found) lines.push_back(header);
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  }
  WriteUnitFile(UnitFilePath(name_), JoinLines(lines));
  lines_ = std::move(lines);
}

void TSysService::SetDescription(std::string_view text) { SetValue("Unit", "X-Description", text); }
void TSysService::SetDisplayName(std::string_view text) { SetValue("Unit", "Description", text); }
void TSysService::SetBinaryPath(std::string_view text) { SetValue("Service", "ExecStart", text); }

void TSysService::StartService() {
  RequireOpen();
  RunSystemctl({"start", UnitName(name_)});
}

void TSysService::StopService() {
  RequireOpen();
  RunSystemctl({"stop", UnitName(name_)});
}

void TSysService::Close() {
  name_.clear();
  lines_.clear();
}

// --- Install and uninstall ----------------------------------------------------------

void InstallSystemService(std::string_view name, std::string_view displayName,
                          std::string_view description, std::string_view programPath) {
  CheckServiceName(name);
  const std::string commandLine = ServiceCommandLine(programPath, name);
  // Every value is checked before anything is written.
  UnitValue("description", description);
  UnitValue("command line", commandLine);
  // The unit as installed with the program's path alone, then the after-install step:
  // the description and the command line the service runs with. A failure there takes
  // the new unit away again.
  WriteServiceUnit(name, displayName, "", programPath);
  try {
    TSysService service;
    service.Open(name);
    service.SetDescription(description);
    service.SetBinaryPath(commandLine);
    service.Close();
  } catch (...) {
    ::unlink(UnitFilePath(name).c_str());
    throw;
  }
  // Reloads before enable, so that systemd knows the new unit; enable then links it to the target
  // named by WantedBy.
  RunSystemctl({"daemon-reload"});
  RunSystemctl({"enable", UnitName(name)});
}

void UninstallSystemService(std::string_view name,
                            const std::function<void(const std::string&)>& report) {
  // Open serves as the check: an unsound name or an unreadable unit file raises here, before
  // systemctl is run.
  TSysService service;
  service.Open(name);
  service.Close();
  try {
    RunSystemctl({"stop", UnitName(name)});
  } catch (const Exception& e) {
    if (report) report(e.what());
  }
  // Runs while the unit file is still there. Unlike that of stop, its failure ends the removal and
  // the file stays.
  RunSystemctl({"disable", UnitName(name)});
  const std::string path = UnitFilePath(name);
  if (::unlink(path.c_str()) != 0) RaiseSystemError(path, errno);
  RunSystemctl({"daemon-reload"});
}

}  // namespace zn
