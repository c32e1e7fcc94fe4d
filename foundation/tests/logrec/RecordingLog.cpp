// Records the calls of the logging entry points, for the tests of the log loader.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/tests/logrec/RecordingLog.h"

// Keeps what a program sends to the three log functions in globals, so that a test can read it
// back through the Rec functions. LogInitialize overwrites the arguments of the call before it,
// while LogWrite2 appends. RecReset belongs before each new test, as the globals outlive a single
// one. Every exported function holds gLock for its whole body, which lets threads log while the
// test reads.
#define REC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct TWrite {
  std::string channel;
  int32_t level;
  std::string line;
};

std::mutex gLock;
int32_t gInitResult = 1;
int32_t gInitCalls = 0;
int32_t gShutdownCalls = 0;
int32_t gLastFlags = -1;
std::string gLastFile;
std::string gLastCollector;
std::vector<TWrite> gWrites;

// Cuts the text to size - 1 bytes and ends it with a zero: "abcdef" arrives as "abc" in a buffer
// of 4. A null buffer or a size of 0 is skipped, so a caller may ask for one text alone.
void CopyOut(const std::string& s, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  size_t n = std::min(s.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, s.data(), n);
  buffer[n] = 0;
}

}  // namespace

REC_EXPORT int32_t LogInitialize(int32_t flags, const char* logFile, const char* collectorAddress) {
  std::lock_guard<std::mutex> guard(gLock);
  ++gInitCalls;
  gLastFlags = flags;
  gLastFile = logFile;
  gLastCollector = collectorAddress;
  return gInitResult;
}

REC_EXPORT void LogShutdown() {
  std::lock_guard<std::mutex> guard(gLock);
  ++gShutdownCalls;
}

REC_EXPORT void LogWrite2(const char* channel, int32_t level, const char* line) {
  std::lock_guard<std::mutex> guard(gLock);
  gWrites.push_back({channel, level, line});
}

REC_EXPORT void RecReset(int32_t initResult) {
  std::lock_guard<std::mutex> guard(gLock);
  gInitResult = initResult;
  gInitCalls = gShutdownCalls = 0;
  gLastFlags = -1;
  gLastFile.clear();
  gLastCollector.clear();
  gWrites.clear();
}

REC_EXPORT int32_t RecInitCalls() {
  std::lock_guard<std::mutex> guard(gLock);
  return gInitCalls;
}

REC_EXPORT int32_t RecShutdownCalls() {
  std::lock_guard<std::mutex> guard(gLock);
  return gShutdownCalls;
}

REC_EXPORT int32_t RecWriteCount() {
  std::lock_guard<std::mutex> guard(gLock);
  return static_cast<int32_t>(gWrites.size());
}

REC_EXPORT int32_t RecLastInit(char* file, int32_t fileSize, char* collector,
                               int32_t collectorSize) {
  std::lock_guard<std::mutex> guard(gLock);
  CopyOut(gLastFile, file, fileSize);
  CopyOut(gLastCollector, collector, collectorSize);
  return gLastFlags;
}

REC_EXPORT int32_t RecWriteAt(int32_t i, char* channel, int32_t channelSize, char* line,
                              int32_t lineSize) {
  std::lock_guard<std::mutex> guard(gLock);
  // Valid indices run from 0 to RecWriteCount() - 1; with two writes, index 2 answers -1 and
  // leaves both buffers as they were.
  if (i < 0 || static_cast<size_t>(i) >= gWrites.size()) return -1;
  const TWrite& w = gWrites[static_cast<size_t>(i)];
  CopyOut(w.channel, channel, channelSize);
  CopyOut(w.line, line, lineSize);
  return w.level;
}
