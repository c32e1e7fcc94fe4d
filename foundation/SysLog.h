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

// Mode bits of InitSysLog.
enum : uint8_t { slmMode0 = 1, slmMode1 = 2, slmMode2 = 4 };

// Binds the logging library (once per process) and initialises it with the log file
// (empty: the program's name with ".log" in the start folder) and the collector address
// ("host:port"). Modes is a set of the mode bits above.
void InitSysLog(uint8_t modes, std::string_view logFile, std::string_view collectorAddress);
// Shuts the library down when it was initialised (module shutdown of the log module).
void DoneSysLog();
bool SysLogInitialized();
// The log file and collector address passed at initialisation (empty before).
std::string SysLogFileName();
std::string SysLogCollectorAddress();

}  // namespace zn
