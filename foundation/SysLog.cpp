#include "foundation/SysLog.h"

#include <atomic>

namespace zn {

namespace {

using LogWrite2Fn = void (*)(const char* channel, int32_t level, const char* line);

// Bound entry point of the logging library; empty until InitSysLog binds it.
std::atomic<LogWrite2Fn> gLogWrite2{nullptr};
bool gInitialized = false;
std::string gLogFileName;
std::string gCollectorAddress;

}  // namespace

void TSysLog::WriteIf(std::string_view text, bool condition, bool quiet) const {
  if (!condition) return;
  if (!quiet) {
    Write(text);
    return;
  }
  try {
    Write(text);
  } catch (...) {
  }
}

void TSysLog::WriteTo(std::string_view channelName, std::string_view text) {
  LogWrite2Fn fn = gLogWrite2.load(std::memory_order_acquire);
  if (fn == nullptr) return;
  // Zero-terminated copies; a text with an embedded zero is cut there.
  std::string channel(channelName);
  std::string line(text);
  fn(channel.c_str(), 0, line.c_str());
}

void InitSysLog(uint8_t, std::string_view logFile, std::string_view collectorAddress) {
  // The library binding is added with the logging library itself.
  gInitialized = true;
  gLogFileName = logFile;
  gCollectorAddress = collectorAddress;
}

void DoneSysLog() {
  gInitialized = false;
  gLogFileName.clear();
  gCollectorAddress.clear();
}

bool SysLogInitialized() { return gInitialized; }
std::string SysLogFileName() { return gLogFileName; }
std::string SysLogCollectorAddress() { return gCollectorAddress; }

}  // namespace zn
