// The service host znwarden: the server of znhost run as a system service under systemd,
// with no windows, and the command line that installs, removes, starts and stops that
// service.
//
// Main sequence: no parameters print the help text and end with 0; "/start" and "/stop"
// drive the installed service through systemctl; everything else first makes the
// program's folder the current (start) folder, opens its registry "zn.znr" and starts
// the log "znwarden.log" in mode 3, then installs, uninstalls or runs the service.
//
// The service run: the server's layers, then its start (logged on "Main"), READY=1 to
// systemd (only when NOTIFY_SOCKET is set), the main loop with the 30-second restart
// check until SIGTERM, SIGINT or a stop command file, STOPPING=1, and the stop. SIGUSR1
// pauses (the starter's Stop) and SIGUSR2 continues (its Start), both on the main
// thread; their failures are logged and the service goes on.
//
// Boxes become text: information on the standard output as "ZnWarden: text", errors on
// the standard error as "ZnWarden error: text", UTF-8; "/silent" suppresses both. Exit
// code 0 on success, 1 on failure.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zn {

// The command line, its texts as system text.
struct TWardenCommandLine {
  bool Help = false;  // no parameters at all
  bool Start = false;
  bool Stop = false;
  bool Install = false;
  bool Uninstall = false;
  bool Silent = false;
  std::string Name = "ZnHost";
  std::string DisplayName = "Zenbar Server";
  std::string Description = "Zenbar application server";
};

// The parameters after the program's name, as UTF-8. Switches begin with "/" or "-" and
// are matched without regard to case; "name" takes the parameters after it up to the
// next switch, at most three (name, display name, description). Unknown switches and
// extra values are passed over: the program runs as the service.
TWardenCommandLine ParseWardenCommandLine(const std::vector<std::string>& args);

// The help text as UTF-8, each line break a "\n".
std::string WardenHelpText();

// Where the program's boxes go; each takes UTF-8 text (the caption included).
struct TWardenConsole {
  std::function<void(const std::string&)> Info;
  std::function<void(const std::string&)> Error;
};
// The standard output and error.
TWardenConsole StandardWardenConsole();

// "/start" or "/stop": 0 and the message unless silent; on failure the error is logged
// on "ZnWarden" and shown unless silent, 1.
int RunWardenServiceCommand(const TWardenCommandLine& command, const TWardenConsole& console);
// "/install" or "/uninstall" of the program at that path; answers as above.
int RunWardenInstallCommand(const TWardenCommandLine& command, const std::string& programPath,
                            const TWardenConsole& console);

// The whole program; answers its exit code. Call it first thing in main, before any
// thread exists (it blocks the signals the service waits for).
int ZnWardenMain(int argc, char** argv);

}  // namespace zn
