// Named log channels.
//
// Every module writes its diagnostic lines through a `TSysLog` channel named after the
// module. A channel formats nothing and keeps nothing: it hands each line, with its
// name, to the outside logging library that `InitSysLog` binds by name. Without that
// library logging is silently off; a line written before `InitSysLog` is lost.
// Channels are immutable after creation and may be written from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/platform/SysUtils.h"

namespace zn {

class TSysLog {
 public:
  explicit TSysLog(std::string_view channelName) : ChannelName(channelName) {}

  void Write(std::string_view text) const { WriteTo(ChannelName, text); }
  void WriteFmt(std::string_view fmt, FmtArgs args) const { Write(Format(fmt, args)); }
  // Writes when the condition holds; a quiet write swallows any failure of the library.
  void WriteIf(std::string_view text, bool condition, bool quiet) const;

  // Usable without a channel object.
  static void WriteTo(std::string_view channelName, std::string_view text);
  static void WriteToFmt(std::string_view channelName, std::string_view fmt, FmtArgs args) {
    WriteTo(channelName, Format(fmt, args));
  }

  const std::string ChannelName;
};

// Mode bits of InitSysLog. They reach the library as its flags 1, 2 and 16.
enum : uint8_t { slmMode0 = 1, slmMode1 = 2, slmMode2 = 4 };

// Binds the logging library (once per process; looked up in the program's own folder,
// then in the system's library folders, never in the working folder) and initialises it
// with the log file and the collector address ("host:port"). An empty log file becomes
// the program's name with ".log" in the start folder; a relative one is taken from the
// start folder. Modes is a set of the mode bits above. Without the library logging is
// off and the call still succeeds. Raises Exception "Лог уже инициализирован" on a
// second call (the first settings stay) and "Не удалось инициализировать системный
// журнал" when the library refuses; then a later call may try again.
void InitSysLog(uint8_t modes, std::string_view logFile, std::string_view collectorAddress);
// Module shutdown: shuts the library down when it was initialised and forgets the log
// file and the collector address.
void DoneSysLog();
bool SysLogInitialized();
// The log file and collector address passed at initialisation (empty before).
std::string SysLogFileName();
std::string SysLogCollectorAddress();

// Test-only: the library file the next binding loads instead of looking it up (empty:
// the normal lookup), and a return to the state before the first InitSysLog (the entry
// points are unbound; a loaded library stays loaded).
void SetSysLogLibraryForTests(std::string_view path);
void ResetSysLogForTests();

}  // namespace zn
