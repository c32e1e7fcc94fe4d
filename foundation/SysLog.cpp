#include "foundation/SysLog.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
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
std::string gLibraryForTests;

// The folders searched for the library, in order: the program's own folder, then the
// system's library folders (absolute paths only, so the working folder never counts).
std::vector<std::string> LibraryFolders() {
  std::vector<std::string> folders;
  try {
    folders.push_back(ToOsPath(GetExeDir()));
  } catch (const Exception&) {
    // The program's folder is unknown: only the system folders remain.
  }
  const std::string arch = ZN_LIBRARY_ARCH;
  for (const char* base : {"/usr/local/lib", "/usr/lib", "/lib"}) {
    if (!arch.empty()) folders.push_back(std::string(base) + "/" + arch);
    folders.push_back(base);
  }
  return folders;
}

void* OpenLogLibrary() {
  if (!gLibraryForTests.empty())
    return ::dlopen(ToOsPath(gLibraryForTests).c_str(), RTLD_NOW | RTLD_LOCAL);
  for (const std::string& folder : LibraryFolders()) {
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
  gInitialized = true;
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
