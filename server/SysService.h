// The system service of the server program under systemd: its unit file and the calls of
// `systemctl` that drive it.
//
// An installed service is the unit file "<name>.service" in the unit folder
// (/etc/systemd/system unless SetServiceUnitFolder names another). Its keys hold what the
// service manager keeps of a service: `ExecStart=` the command line, `Description=` the
// display name, `X-Description=` (a key systemd ignores) the description. The service is
// `Type=notify`: it reports its start with READY=1 (sd_notify) and stops on SIGTERM.
//
// Invariants: a service name is a systemd unit name (letters, digits and ":_.-", not
// starting with "."), checked before it becomes a path or an argument; values written to
// the file hold no control characters, and '%' is written as "%%" so that systemd's
// specifiers do not expand in them. A unit file is always written whole: a temporary file
// beside it, flushed, then renamed over it. `systemctl` runs from the system's folders
// with an argument vector, never through a shell; tests replace it by a runner of their
// own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zn {

inline constexpr std::string_view kDefaultUnitFolder = "/etc/systemd/system";

// What a run of systemctl answered: its exit code and its output (standard output and
// error together, at most 64 KB).
struct TSystemctlResult {
  int ExitCode = 0;
  std::string Output;
};
// Runs systemctl with the arguments after the program's name.
using TSystemctlRunner = std::function<TSystemctlResult(const std::vector<std::string>& args)>;

// The unit folder; an empty one restores the default.
void SetServiceUnitFolder(std::string folder);
std::string ServiceUnitFolder();
// The runner of systemctl; empty restores the system's.
void SetSystemctlRunner(TSystemctlRunner runner);
// Runs systemctl; a non-zero exit raises its output as the error (or, when it printed
// nothing, the command and its exit code).
void RunSystemctl(const std::vector<std::string>& args);
// The system's runner: systemctl from /usr/bin or /bin, its output through a pipe.
TSystemctlResult RunSystemSystemctl(const std::vector<std::string>& args);

// True for a name that may become a unit's name.
bool IsSoundServiceName(std::string_view name);
// Raises "Недопустимое имя сервиса: ..." for an unsound name.
void CheckServiceName(std::string_view name);
// The unit's file name ("<name>.service") and its path in the unit folder.
std::string UnitName(std::string_view name);
std::string UnitFilePath(std::string_view name);

// The service's command line as the after-install step sets it: the program's path, then
// /silent /name and the name in double quotes. A path with blanks or quotes is quoted.
std::string ServiceCommandLine(std::string_view programPath, std::string_view name);

// Writes a new unit file for the service (the command line is the program's path alone,
// as the install step sets it before the after-install step rewrites it). Raises for an
// unsound name or a value with control characters, and the system's error text when the
// file cannot be written.
void WriteServiceUnit(std::string_view name, std::string_view displayName,
                      std::string_view description, std::string_view commandLine);

// An installed service, opened by its unit file.
class TSysService {
 public:
  // Reads the unit file; raises for an unsound name and the system's error text when the
  // file cannot be read.
  void Open(std::string_view name);
  // Each rewrites its key only when the value differs, keeping every other line.
  void SetDescription(std::string_view text);
  void SetDisplayName(std::string_view text);
  void SetBinaryPath(std::string_view text);
  void StartService();
  void StopService();
  void Close();

  const std::string& Name() const { return name_; }
  std::string BinaryPath() const { return Value("ExecStart"); }
  std::string DisplayName() const { return Value("Description"); }
  std::string Description() const { return Value("X-Description"); }

 private:
  void RequireOpen() const;
  std::string Value(std::string_view key) const;
  void SetValue(std::string_view section, std::string_view key, std::string_view value);

  std::string name_;
  std::vector<std::string> lines_;
};

// Installs: the unit file, then daemon-reload and enable, so that it starts at boot.
void InstallSystemService(std::string_view name, std::string_view displayName,
                          std::string_view description, std::string_view programPath);
// Removes: stop (its failure noted through the report and passed over, as a service that
// is not loaded cannot stop), disable, the unit file, daemon-reload.
void UninstallSystemService(std::string_view name,
                            const std::function<void(const std::string&)>& report);

}  // namespace zn
