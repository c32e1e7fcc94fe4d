#include "foundation/SysLog.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "foundation/StartDir.h"
#include "foundation/logdll/ZnLogApi.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"

#ifndef ZN_LIBRARY_ARCH
#define ZN_LIBRARY_ARCH ""
#endif

namespace zn {

namespace {

// Bound entry points of the logging library; empty until InitSysLog binds them. Writers
// on any thread read LogWrite2 without a lock.
std::atomic<TLogInitializeFn> gLogInitialize{nullptr};
std::atomic<TLogShutdownFn> gLogShutdown{nullptr};
std::atomic<TLogWrite2Fn> gLogWrite2{nullptr};
std::atomic<bool> gInitialized{false};

// Guards initialisation, shutdown and the two texts below.
std::recursive_mutex gStateLock;
std::string gLogFileName;
std::string gCollectorAddress;
int32_t gLogFlags = 0;
std::string gLibraryForTests;

void* OpenLogLibrary() {
  if (!gLibraryForTests.empty())
    return ::dlopen(ToOsPath(gLibraryForTests).c_str(), RTLD_NOW | RTLD_LOCAL);
  for (const std::string& folder : OptionalLibraryFolders()) {
    std::string file = folder + "/" + kLogLibraryName;
    if (::access(file.c_str(), R_OK) != 0) continue;
    if (void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  }
  return nullptr;
}

template <typename Fn>
Fn Lookup(void* library, const char* name) {
  return reinterpret_cast<Fn>(::dlsym(library, name));
}

// Binds the entry points that the library has; the library is never unloaded.
void BindLogLibrary() {
  void* library = OpenLogLibrary();
  if (library == nullptr) return;
  gLogShutdown.store(Lookup<TLogShutdownFn>(library, "LogShutdown"));
  gLogWrite2.store(Lookup<TLogWrite2Fn>(library, "LogWrite2"), std::memory_order_release);
  gLogInitialize.store(Lookup<TLogInitializeFn>(library, "LogInitialize"));
}

int32_t ModesToFlags(uint8_t modes) {
  int32_t flags = 0;
  if (modes & slmMode0) flags |= lfFile;
  if (modes & slmMode1) flags |= lfConsole;
  if (modes & slmMode2) flags |= lfCollector;
  return flags;
}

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
  TLogWrite2Fn fn = gLogWrite2.load(std::memory_order_acquire);
  if (fn == nullptr) return;
  // Zero-terminated copies; a text with an embedded zero is cut there.
  std::string channel(channelName);
  std::string line(text);
  fn(channel.c_str(), 0, line.c_str());
}

// --- TUnitLog ---------------------------------------------------------------------

static_assert(std::is_trivially_destructible_v<TUnitLog>,
              "a module's channel must outlive every static destructor that may write");

namespace {

// Counts a writer in its epoch's slot for the length of its write, also when the write
// raises.
class TWriterPass {
 public:
  explicit TWriterPass(std::atomic<int32_t>& slot) : slot_(slot) { slot_.fetch_add(1); }
  ~TWriterPass() { slot_.fetch_sub(1); }
  TWriterPass(const TWriterPass&) = delete;
  TWriterPass& operator=(const TWriterPass&) = delete;

 private:
  std::atomic<int32_t>& slot_;
};

}  // namespace

void TUnitLog::Open() {
  std::lock_guard<std::mutex> guard(lifeLock_);
  if (channel_.load() != nullptr) return;
  channel_.store(new TSysLog(channelName_));
}

// Every writer that can hold the channel counted itself before it read the channel, so
// before the exchange below; whichever slot it counted in, the wait for that slot comes
// after the exchange and sees it. All operations are sequentially consistent: the
// argument needs the one order of the counting, the reading and the exchange.
void TUnitLog::Close() {
  std::lock_guard<std::mutex> guard(lifeLock_);
  std::unique_ptr<const TSysLog> channel(channel_.exchange(nullptr));
  if (channel == nullptr) return;
  for (int phase = 0; phase < 2; ++phase) {
    const uint32_t slot = epoch_.fetch_add(1) & 1u;
    while (writers_[slot].load() != 0) std::this_thread::yield();
  }
}

bool TUnitLog::Write(std::string_view text) const {
  TWriterPass pass(writers_[epoch_.load() & 1u]);
  const TSysLog* channel = channel_.load();
  if (channel == nullptr) return false;
  channel->Write(text);
  return true;
}

void TUnitLog::WriteOrByName(std::string_view text) const {
  if (!Write(text)) TSysLog::WriteTo(channelName_, text);
}

// --- Process-wide state --------------------------------------------------------------

void InitSysLog(uint8_t modes, std::string_view logFile, std::string_view collectorAddress) {
  std::lock_guard<std::recursive_mutex> guard(gStateLock);
  if (gInitialized) throw Exception("Лог уже инициализирован"_cp);
  std::string file =
      logFile.empty() ? ExtractFileNameNoExt(ExeFileName()) + ".log" : std::string(logFile);
  file = ExpandStartPath(file);
  std::string collector(collectorAddress);
  if (gLogInitialize.load() == nullptr) BindLogLibrary();
  if (TLogInitializeFn init = gLogInitialize.load()) {
    if (init(ModesToFlags(modes), ToOsPath(file).c_str(), collector.c_str()) == 0)
      throw Exception("Не удалось инициализировать системный журнал"_cp);
  }
  gLogFileName = file;
  gCollectorAddress = collector;
  gLogFlags = ModesToFlags(modes);
  gInitialized = true;
}

void ReopenSysLog() {
  std::lock_guard<std::recursive_mutex> guard(gStateLock);
  if (!gInitialized) return;
  if (TLogInitializeFn init = gLogInitialize.load()) {
    if (init(gLogFlags, ToOsPath(gLogFileName).c_str(), gCollectorAddress.c_str()) == 0)
      throw Exception("Не удалось инициализировать системный журнал"_cp);
  }
}

void DoneSysLog() {
  std::lock_guard<std::recursive_mutex> guard(gStateLock);
  if (gInitialized) {
    if (TLogShutdownFn shutdown = gLogShutdown.load()) shutdown();
  }
  gInitialized = false;
  gLogFileName.clear();
  gCollectorAddress.clear();
}

bool SysLogInitialized() {
  return gInitialized;
}

std::string SysLogFileName() {
  std::lock_guard<std::recursive_mutex> guard(gStateLock);
  return gLogFileName;
}

std::string SysLogCollectorAddress() {
  std::lock_guard<std::recursive_mutex> guard(gStateLock);
  return gCollectorAddress;
}

void SetSysLogLibraryForTests(std::string_view path) {
  std::lock_guard<std::recursive_mutex> guard(gStateLock);
  gLibraryForTests = path;
}

void ResetSysLogForTests() {
  std::lock_guard<std::recursive_mutex> guard(gStateLock);
  gInitialized = false;
  gLogFileName.clear();
  gCollectorAddress.clear();
  gLogWrite2.store(nullptr, std::memory_order_release);
  gLogShutdown.store(nullptr);
  gLogInitialize.store(nullptr);
}

}  // namespace zn
