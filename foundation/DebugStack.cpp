/*
 * Captures the current thread's return addresses, keeps those from the program's own modules and
 * writes them as text lines to a log channel. LogCallStack takes the dump lock, writes the header,
 * gets a null-terminated array from GetCallStack and passes each address to GetSymbolInfo. The
 * module filter is built once, on first use, and reused by later dumps.
 */
#include "foundation/DebugStack.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "foundation/DebugSymbols.h"
#include "foundation/SysLog.h"
#include "foundation/platform/FileSystem.h"

namespace zn {

namespace {

constexpr int kMaxFrames = 100;
constexpr int32_t kSymbolBufferSize = 300;

std::unique_ptr<std::recursive_mutex> gDumpLock;

// The program's own files: the module holding this code (the program, into which the
// foundation is linked) and the libraries that lie in the program's folder.
class TOwnModules {
 public:
  TOwnModules() {
    Dl_info info{};
    // If this lookup fails base_ stays null, and Contains rejects null bases before comparing, so
    // nothing matches by accident.
    if (::dladdr(reinterpret_cast<void*>(&GetCallStack), &info) != 0) base_ = info.dli_fbase;
    try {
      exeDir_ = ToOsPath(ExtractFileDir(ExeFileName()));
    } catch (...) {
    }
  }

  bool Contains(void* address) const {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return false;
    if (info.dli_fbase == base_) return true;
    if (exeDir_.empty() || info.dli_fname == nullptr) return false;
    std::string file = info.dli_fname;
    size_t slash = file.rfind('/');
    // Only files directly in the folder match: for /opt/app, /opt/app/libx.so is accepted, while
    // /opt/app/sub/liby.so and /opt/app2/libx.so are not.
    return slash != std::string::npos && file.compare(0, slash, exeDir_) == 0 &&
           slash == exeDir_.size();
  }

 private:
  void* base_ = nullptr;
  std::string exeDir_;
};

const TOwnModules& OwnModules() {
  static const TOwnModules modules;
  return modules;
}

}  // namespace

void RegisterDebugStack() {
  gDumpLock = std::make_unique<std::recursive_mutex>();
}
void UnregisterDebugStack() {
  gDumpLock.reset();
}

// Inlining would remove a frame and upset the skip count that LogCallStack passes, hence noinline
// on both functions.
__attribute__((noinline)) void** GetCallStack(bool allModules, int32_t skipCount) {
  void* frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  int kept = 0;
  int toSkip = skipCount;
  for (int i = 0; i < n; ++i) {
    if (frames[i] == nullptr) break;
    if (!allModules && !OwnModules().Contains(frames[i])) continue;
    if (toSkip > 0) {
      --toSkip;
      continue;
    }
    frames[kept++] = frames[i];
  }
  // The extra slot holds the terminating null, so even with no frames kept the caller gets a valid
  // array to walk and free.
  auto* list = static_cast<void**>(std::malloc(sizeof(void*) * static_cast<size_t>(kept + 1)));
  if (list == nullptr) throw std::bad_alloc();
  for (int i = 0; i < kept; ++i) list[i] = frames[i];
  list[kept] = nullptr;
  return list;
}

void FreeCallStack(void**& stack) {
  std::free(stack);
  stack = nullptr;
}

__attribute__((noinline)) void LogCallStack(std::string_view channelName, std::string_view header) {
  // Outside the module's lifetime (no lock) a dump still runs, unserialised.
  std::unique_lock<std::recursive_mutex> guard;
  if (gDumpLock) guard = std::unique_lock<std::recursive_mutex>(*gDumpLock);
  const std::string channel = channelName.empty() ? std::string("Stack") : std::string(channelName);
  if (!header.empty()) TSysLog::WriteTo(channel, header);
  void** stack = GetCallStack(false, 2);
  // The destructor frees the array also when a log write throws.
  struct TFree {
    void**& s;
    ~TFree() { FreeCallStack(s); }
  } freeOnExit{stack};
  for (void** p = stack; *p != nullptr; ++p) {
    char buffer[kSymbolBufferSize] = {};
    // A return address points just past its call, which may already belong to the next function;
    // one byte back lies inside the call instruction.
    GetSymbolInfo(static_cast<char*>(*p) - 1, buffer, kSymbolBufferSize);
    TSysLog::WriteTo(channel, buffer);
  }
}

}  // namespace zn
