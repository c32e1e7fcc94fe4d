/*
 * Describes a code address in the most detail available: function and offset, else module and
 * offset, else the bare number. An atomic switch set at start-up and cleared at shutdown decides
 * whether the buffer is written at all.
 */
#include "foundation/DebugSymbols.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/platform/FileSystem.h"

namespace zn {

namespace {

std::atomic<bool> gSymbolsOn{false};

// The file name of a module path, in system text.
std::string ModuleName(const char* path) {
  return path != nullptr && *path != 0 ? ExtractFileName(FromOsPath(path)) : std::string("?");
}

}  // namespace

void RegisterDebugSymbols() {
  gSymbolsOn = true;
}
void UnregisterDebugSymbols() {
  gSymbolsOn = false;
}

void GetSymbolInfo(const void* address, char* buffer, int32_t bufferSize) {
  if (!gSymbolsOn || buffer == nullptr || bufferSize <= 0) return;
  const size_t size = static_cast<size_t>(bufferSize);
  const auto addr = reinterpret_cast<uintptr_t>(address);
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fbase == nullptr) {
    std::snprintf(buffer, size, "0x%llx", static_cast<unsigned long long>(addr));
    return;
  }
  std::string module = ModuleName(info.dli_fname);
  if (info.dli_sname == nullptr || info.dli_saddr == nullptr) {
    const auto offset = addr - reinterpret_cast<uintptr_t>(info.dli_fbase);
    std::snprintf(buffer, size, "%s+0x%llx", module.c_str(),
                  static_cast<unsigned long long>(offset));
    return;
  }
  int status = 0;
  char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  // Names that are not C++ mangled, such as main, fail to demangle and are shown as they stand.
  const char* name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
  // The offset counts from the start of the symbol: 0x101f in a function at 0x1000 prints +0x1f.
  const auto offset = addr - reinterpret_cast<uintptr_t>(info.dli_saddr);
  std::snprintf(buffer, size, "%s+0x%llx (%s)", name, static_cast<unsigned long long>(offset),
                module.c_str());
  // The demangler allocates with malloc and name may point into that block, so it is freed only
  // after formatting; freeing null does nothing.
  std::free(demangled);
}

}  // namespace zn
