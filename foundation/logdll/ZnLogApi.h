// The interface of the logging library (libznlog.so), included by the library and by
// the log module that loads it, so that both sides agree on names and arguments.
//
// The program binds the library by name at run time (dlopen) and looks the three entry
// points up by these names; C linkage and the platform's C calling convention.
//   LogInitialize(flags, logFile, collectorAddress) -> 0 on failure, else success.
//       logFile is a file-system name (UTF-8, '/'-separated); collectorAddress is
//       "host:port". It may be called again to reopen with other settings.
//   LogWrite2(channel, level, line): channel and line are CP1251 texts; level is 0.
//       Safe for any number of concurrent callers; dropped before LogInitialize and
//       after LogShutdown.
//   LogShutdown(): flushes and closes.
#pragma once

#include <cstdint>

namespace zn {

// The file name the loader looks for.
inline constexpr char kLogLibraryName[] = "libznlog.so";

// Flag bits of LogInitialize.
enum : int32_t {
  lfFile = 1,        // lines go to the log file
  lfConsole = 2,     // lines go to standard error
  lfCollector = 16,  // lines go to the collector address (no collector exists: accepted, unused)
};

using TLogInitializeFn = int32_t (*)(int32_t flags, const char* logFile,
                                     const char* collectorAddress);
using TLogShutdownFn = void (*)();
using TLogWrite2Fn = void (*)(const char* channel, int32_t level, const char* line);

}  // namespace zn
