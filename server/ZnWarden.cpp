/*
 * Turns the command line into one of four runs: help, a start or stop of the installed service, an
 * install or uninstall, or the service itself. ZnWardenMain parses first, answers help before
 * anything is brought up, and otherwise wraps the chosen run between the foundation's start and
 * end. The service run nests the same way: signal waiter, server layers, starter, main loop, then
 * the reverse. Signals reach the starter through the main loop, so its Start and Stop stay on the
 * main thread. Exceptions become a log line or error text and exit code 1 at each level, so the
 * later clean-up steps still run.
 */
#include "server/ZnWarden.h"

#include <signal.h>
#include <systemd/sd-daemon.h>

#include <cstdio>
#include <exception>

#include "foundation/Errors.h"
#include "foundation/Foundation.h"
#include "foundation/Helpers.h"
#include "foundation/RegistryStartup.h"
#include "foundation/StartDir.h"
#include "foundation/StopSignalWaiter.h"
#include "foundation/SysLog.h"
#include "foundation/ZnGlobal.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/MainLoop.h"
#include "server/ServerHost.h"
#include "server/SysService.h"
#include "server/ZnHostStarter.h"
#include "session/web/ZnWebServer.h"

namespace zn {

namespace {

constexpr std::string_view kServiceChannel = "Main";
constexpr std::string_view kSequenceChannel = "ZnWarden";
constexpr std::string_view kCaption = "ZnWarden";
constexpr std::string_view kErrorCaption = "ZnWarden error";
// The main loop's messages of a pause and a continue, posted by the signal waiter.
constexpr uint32_t kPauseMessage = WM_USER + 101;
constexpr uint32_t kContinueMessage = WM_USER + 102;

// An empty argument is no switch, so it can be a value of "name". An absolute path such as
// "/opt/x" counts as one: it ends the values of "name" and is then passed over as unknown.
bool IsSwitch(std::string_view arg) { return !arg.empty() && (arg[0] == '/' || arg[0] == '-'); }

// The text comes in CP1251, as the log takes it, and becomes UTF-8 only here; an empty Info
// function shows nothing.
void Info(const TWardenConsole& console, bool silent, std::string_view text) {
  if (!silent && console.Info) console.Info(std::string(kCaption) + ": " + Cp1251ToUtf8(text));
}

// Logs an error on the sequence's channel and shows it unless silent.
void Fail(const TWardenConsole& console, bool silent, std::string_view text) {
  // Logged before the silent test, so a silent run still leaves its error in the log.
  TSysLog::WriteTo(kSequenceChannel, text);
  if (!silent && console.Error)
    console.Error(std::string(kErrorCaption) + ": " + Cp1251ToUtf8(text));
}

void ServiceLog(std::string_view text) { TSysLog::WriteTo(kServiceChannel, text); }

// Reports to systemd when it started the process with a notify socket; nothing otherwise.
void Notify(const char* state) {
  // sd_notify answers 0 when no notify socket is set and a negative errno on failure, so only the
  // latter is logged. The first argument 0 keeps the socket's variable in the environment;
  // otherwise the later STOPPING=1 would find none.
  if (int error = sd_notify(0, state); error < 0)
    TSysLog::WriteTo(kSequenceChannel, Format("sd_notify: %d", {error}));
}

// The service's events.
bool ServiceStart() {
  ServiceLog("Сервер запускается ..."_cp);
  try {
    // A failing Start has already undone its own steps, so nothing needs stopping here. The false
    // answer makes RunServiceLoop end before READY=1.
    ZnHostStarter()->Start();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kSequenceChannel, e.what());
    ServiceLog("Ошибка в процессе запуска сервера."_cp);
    return false;
  }
  ServiceLog("Сервер успешно запущен."_cp);
  return true;
}

// Also runs when a pause has already stopped the server: Stop then does nothing and both lines are
// logged all the same.
bool ServiceStop() {
  ServiceLog("Сервер останавливается ..."_cp);
  try {
    ZnHostStarter()->Stop();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kSequenceChannel, e.what());
    ServiceLog("Ошибка в процессе остановки сервера."_cp);
    return false;
  }
  // The first letter is the Latin C, as the service has always logged it.
  ServiceLog("Cервер успешно остановлен."_cp);
  return true;
}

// A pause or a continue on the main thread; a failure is logged and the service goes on.
void PauseOrContinue(bool pause) {
  // A second pause or continue in a row changes nothing, as the starter ignores a Stop when
  // stopped and a Start when started. After a failed continue the process stays up without a
  // server, and another SIGUSR2 tries again.
  try {
    if (pause)
      ZnHostStarter()->Stop();
    else
      ZnHostStarter()->Start();
  } catch (const std::exception& e) {
    ServiceLog(e.what());
  }
}

int RunServiceLoop() {
  if (!ServiceStart()) return 1;
  // Sent only once the start has succeeded, so that a unit of type notify does not count as
  // started while the data layer is still coming up.
  Notify("READY=1");
  MainLoop().SetMessageHook([](TLoopMessage& message, bool& handled) {
    if (message.Msg != kPauseMessage && message.Msg != kContinueMessage) return;
    handled = true;
    PauseOrContinue(message.Msg == kPauseMessage);
  });
  // An exception_ptr shows its type only when thrown again, hence the rethrow inside the hook.
  MainLoop().SetExceptionHook([](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      TSysLog::WriteTo(kSequenceChannel, e.what());
    } catch (...) {
      TSysLog::WriteTo(kSequenceChannel, "unknown exception");
    }
  });
  int code = 0;
  {
    // The inner block ends the timer's life before ServiceStop, so its restart check belongs to
    // the loop's time only.
    TCheckTimer timer(ServerCheckHook(), kServerCheckIntervalMs);
    try {
      MainLoop().Run();
    } catch (const std::exception& e) {
      TSysLog::WriteTo(kSequenceChannel, e.what());
      code = 1;
    }
  }
  MainLoop().SetMessageHook(nullptr);
  Notify("STOPPING=1");
  // Reached after a failing loop too; either failure alone makes the exit code 1.
  if (!ServiceStop()) code = 1;
  return code;
}

// The service run, with the registry and the log up.
int RunService() {
  int code = 1;
  try {
    // The callbacks only end the loop or post to it and never call the starter themselves. Being
    // local to the try block, the waiter is gone before the layers are finalized below.
    TStopSignalWaiter waiter([] { MainLoop().Terminate(); }, [](int signal) {
      MainLoop().PostMessage(signal == SIGUSR1 ? kPauseMessage : kContinueMessage, 0, 0);
    });
    InitializeServerHostLayers();
    SetProcessPriority(GlobalInfo().GetPriority());
    // The HTTP query gateway: the data start opens it when common\WebServerHost is set.
    CreateWebServer();
    code = RunServiceLoop();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kSequenceChannel, e.what());
    code = 1;
  }
  try {
    // In a try block of its own, so it runs after a failed initialization or loop as well, and its
    // own error still ends in the log and in code 1.
    FinalizeServerHostLayers();
  } catch (const std::exception& e) {
    TSysLog::WriteTo(kSequenceChannel, e.what());
    code = 1;
  }
  return code;
}

// The program's folder made the current and the start folder, the registry opened and
// the log started in mode 3. Raises the registry's abort, or the folder's error.
void StartRegistryAndLog() {
  const std::string folder = GetExeDir();
  // systemd starts a service in the root folder unless the unit says otherwise, so relative file
  // names would miss the program's folder without this.
  if (!SetCurrentDir(folder)) RaiseErrorFmt("Не удалось сделать текущей папку %s"_cp, {folder});
  RememberStartDir();
  RunRegistryStartup(slmMode0 | slmMode1);
}

// Writes straight to the standard error, without the log, because its callers need it where the
// log may not be up or is being closed.
void ShowError(bool silent, const std::exception& e) {
  if (!silent)
    std::fprintf(stderr, "%s: %s\n", std::string(kErrorCaption).c_str(),
                 Cp1251ToUtf8(e.what()).c_str());
}

}  // namespace

TWardenCommandLine ParseWardenCommandLine(const std::vector<std::string>& args) {
  TWardenCommandLine command;
  // Only a wholly empty command line asks for help; "/silent" alone runs the service.
  command.Help = args.empty();
  for (size_t i = 0; i < args.size(); ++i) {
    if (!IsSwitch(args[i])) continue;
    const std::string name = LowerCase(std::string_view(args[i]).substr(1));
    if (name == "start") command.Start = true;
    else if (name == "stop") command.Stop = true;
    else if (name == "install") command.Install = true;
    else if (name == "uninstall") command.Uninstall = true;
    else if (name == "silent") command.Silent = true;
    else if (name == "name") {
      // Values fill the fields in this order, and missing ones keep their defaults. With "/name
      // Srv Caption /install", Srv and Caption are taken, "/install" ends the loop, and the
      // description stays. The ++i moves the outer loop past the values taken.
      std::string* values[] = {&command.Name, &command.DisplayName, &command.Description};
      for (std::string* value : values) {
        if (i + 1 >= args.size() || IsSwitch(args[i + 1])) break;
        *value = Utf8ToCp1251(args[++i]);
      }
    }
  }
  return command;
}

std::string WardenHelpText() {
  std::string text = Cp1251ToUtf8(
      "Данная программа должна запускаться только как системный сервис.\r\r"
      "Используйте ключи командной строки:\r\r"
      "    /name name [\"caption\" [\"descr\"]] - задание имени сервиса, заголовка, описания\r"
      "    /install - чтобы установить сервис\r"
      "    /uninstall - чтобы удалить сервис\r"
      "    /start - чтобы запустить сервис\r"
      "    /stop - чтобы остановить сервис\r"
      "    /silent - не показывать диалоги \"OK\" при установке, запуске программы"_cp);
  // Works bytewise on UTF-8, since a "\r" byte is never part of a longer character there.
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

TWardenConsole StandardWardenConsole() {
  return {[](const std::string& text) { std::fprintf(stdout, "%s\n", text.c_str()); },
          [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }};
}

int RunWardenServiceCommand(const TWardenCommandLine& command, const TWardenConsole& console) {
  try {
    TSysService service;
    service.Open(command.Name);
    // With both switches given, the start wins.
    if (command.Start)
      service.StartService();
    else
      service.StopService();
    service.Close();
  } catch (const std::exception& e) {
    Fail(console, command.Silent, e.what());
    return 1;
  }
  Info(console, command.Silent,
       command.Start ? "Сервер успешно запущен."_cp : "Сервер успешно остановлен."_cp);
  return 0;
}

int RunWardenInstallCommand(const TWardenCommandLine& command, const std::string& programPath,
                            const TWardenConsole& console) {
  try {
    // With both switches given, the install wins.
    if (command.Install) {
      InstallSystemService(command.Name, command.DisplayName, command.Description, programPath);
      Info(console, command.Silent, Format("Сервис %s установлен."_cp, {command.Name}));
    } else {
      UninstallSystemService(command.Name, [](const std::string& text) {
        TSysLog::WriteTo(kSequenceChannel, text);
      });
      Info(console, command.Silent, Format("Сервис %s удалён."_cp, {command.Name}));
    }
  } catch (const std::exception& e) {
    Fail(console, command.Silent, e.what());
    return 1;
  }
  return 0;
}

int ZnWardenMain(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const TWardenCommandLine command = ParseWardenCommandLine(args);
  if (command.Help) {
    std::fprintf(stdout, "%s\n", WardenHelpText().c_str());
    return 0;
  }
  const bool serviceCommand = command.Start || command.Stop;
  // A start or stop outranks an install: "/install /start" only starts. With none of the four
  // switches the service itself runs.
  const bool installCommand = !serviceCommand && (command.Install || command.Uninstall);
  try {
    // Before InitializeFoundation, because a thread inherits the signal mask of its creator; one
    // made earlier could take SIGTERM with its default action and end the process.
    TStopSignalWaiter::BlockSignals(true);
    InitializeFoundation();
  } catch (const std::exception& e) {
    ShowError(command.Silent, e);
    return 1;
  }
  // Stays 1 when the registry or the log fails and no service command was given, since neither
  // branch below then runs.
  int code = 1;
  bool logUp = false;
  try {
    StartRegistryAndLog();
    logUp = true;
  } catch (const std::exception& e) {
    // Starting and stopping need no registry: their errors are then only shown.
    if (!serviceCommand) ShowError(command.Silent, e);
  }
  if (serviceCommand) {
    code = RunWardenServiceCommand(command, StandardWardenConsole());
  } else if (logUp) {
    std::string programPath;
    try {
      programPath = ExeFileName();
      code = installCommand
                 ? RunWardenInstallCommand(command, programPath, StandardWardenConsole())
                 : RunService();
    } catch (const std::exception& e) {
      Fail(StandardWardenConsole(), command.Silent, e.what());
      code = 1;
    }
  }
  try {
    // Closes the registry and the log.
    FinalizeFoundation();
  } catch (const std::exception& e) {
    ShowError(command.Silent, e);
    code = 1;
  }
  return code;
}

}  // namespace zn
