// The logging library: writes the lines of the program's log channels, one per line,
//
//     2024-05-17 14:03:22.517 [12345] [Channel] text
//
// (local time to the millisecond, the writing thread's id, the channel, the text),
// converted from CP1251 to UTF-8, to the log file and/or standard error as the flags
// say. Every line is flushed at once, so the file is complete up to a crash.
//
// Writers are many threads at once and take no lock of their own: the logger is
// replaced only under the exclusive lock, written under the shared one, and its sinks
// serialise the lines themselves.
#include <shared_mutex>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "foundation/logdll/ZnLogApi.h"
#include "foundation/platform/Cp1251.h"

#define ZN_LOG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::shared_mutex gLock;
std::shared_ptr<spdlog::logger> gLogger;

void CloseLogger() {
  if (gLogger) gLogger->flush();
  gLogger.reset();
}

}  // namespace

ZN_LOG_EXPORT int32_t LogInitialize(int32_t flags, const char* logFile,
                                    const char* collectorAddress) {
  (void)collectorAddress;  // there is no collector to send to
  try {
    std::vector<spdlog::sink_ptr> sinks;
    if (flags & zn::lfFile) {
      if (logFile == nullptr || *logFile == 0) return 0;
      sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(logFile, false));
    }
    if (flags & zn::lfConsole) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    auto logger = std::make_shared<spdlog::logger>("zn", sinks.begin(), sinks.end());
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] %v");
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    std::unique_lock<std::shared_mutex> guard(gLock);
    CloseLogger();
    gLogger = std::move(logger);
    return 1;
  } catch (...) {
    return 0;  // the file cannot be opened
  }
}

ZN_LOG_EXPORT void LogShutdown() {
  try {
    std::unique_lock<std::shared_mutex> guard(gLock);
    CloseLogger();
  } catch (...) {
  }
}

ZN_LOG_EXPORT void LogWrite2(const char* channel, int32_t level, const char* line) {
  (void)level;  // always 0
  try {
    std::shared_lock<std::shared_mutex> guard(gLock);
    if (!gLogger) return;
    std::string text = "[";
    text += zn::Cp1251ToUtf8(channel != nullptr ? channel : "");
    text += "] ";
    text += zn::Cp1251ToUtf8(line != nullptr ? line : "");
    gLogger->log(spdlog::level::info, spdlog::string_view_t(text.data(), text.size()));
  } catch (...) {
    // A failing sink must not take the writer down.
  }
}
