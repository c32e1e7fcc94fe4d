/*
 * Loads an optional name-declension library at run time and calls it through pointers held in one
 * shared binding. RegisterPadeg tries the folders in order, Open resolves the entry points, and
 * Unbind drops them together with the handle. The calls first check that the binding is complete,
 * then pass a null-terminated copy of the name and turn error codes into exceptions. The binding
 * has no lock, so it must not be changed while another thread may be calling.
 */
#include "objectmodel/functionals/Padeg.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "padeg/PadegApi.h"

namespace zn {

constinit TUnitLog gPadegLog("Padeg");

namespace {

constexpr const char* kLibraryName = "libpadeg.so";

// Set at start-up (or by a test before it reads), read afterwards.
struct TPadegBinding {
  void* Handle = nullptr;
  TGetFIOPadeg FIOPadeg = nullptr;
  TGetFIOPadegFSAS FIOPadegFSAS = nullptr;
  TGetSex Sex = nullptr;
  bool Available = false;
};
TPadegBinding gPadeg;

std::string DlErrorText() {
  // Reading the error also clears it, so the text of one failure can be fetched only once.
  const char* error = ::dlerror();
  return error != nullptr ? Utf8ToCp1251(error) : std::string();
}

// The entry point, or nil when the library lacks it.
void* Lookup(void* handle, const char* name) {
  ::dlerror();
  // The call above dropped any older error, so the text logged below belongs to this lookup.
  void* entry = ::dlsym(handle, name);
  if (entry == nullptr)
    gPadegLog.Write("нет функции "_cp + std::string(name) + ": " + DlErrorText());
  return entry;
}

void Unbind() {
  void* handle = gPadeg.Handle;
  // The pointers are cleared before dlclose, so the binding never refers to code that is already
  // unloaded.
  gPadeg = TPadegBinding();
  if (handle != nullptr && ::dlclose(handle) != 0) gPadegLog.Write("dlclose: " + DlErrorText());
}

// Opens the file and binds it; false (and nothing bound) when it cannot be opened.
bool Open(const std::string& osPath) {
  // RTLD_NOW makes unresolved symbols fail here and not in a later call; RTLD_LOCAL keeps the
  // library's symbols out of the resolution of others.
  void* handle = ::dlopen(osPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    gPadegLog.Write("dlopen " + Utf8ToCp1251(osPath) + ": " + DlErrorText());
    return false;
  }
  gPadeg.Handle = handle;
  gPadeg.FIOPadeg = reinterpret_cast<TGetFIOPadeg>(Lookup(handle, "GetFIOPadeg"));
  gPadeg.FIOPadegFSAS = reinterpret_cast<TGetFIOPadegFSAS>(Lookup(handle, "GetFIOPadegFSAS"));
  gPadeg.Sex = reinterpret_cast<TGetSex>(Lookup(handle, "GetSex"));
  gPadeg.Available = gPadeg.FIOPadeg != nullptr && gPadeg.FIOPadegFSAS != nullptr && gPadeg.Sex != nullptr;
  // A library without every entry point is of no use: it is freed again.
  if (!gPadeg.Available) Unbind();
  // True means that the file opened, not that it is usable: it is also the answer after the Unbind
  // above. RegisterPadeg then stops searching, and BindPadegLibrary reads Available instead.
  return true;
}

void CheckAvailable() {
  if (!gPadeg.Available) RaiseError("Библиотека Padeg не инициализирована. Возможно отсутствует padeg.dll."_cp);
}

}  // namespace

void RegisterPadeg() {
  gPadegLog.Open();
  Unbind();
  for (const std::string& folder : OptionalLibraryFolders()) {
    const std::string file = folder + "/" + kLibraryName;
    // Skips folders without a readable file, so they leave no dlopen failure in the log.
    if (::access(file.c_str(), R_OK) != 0) continue;
    if (Open(file)) return;
  }
}

void UnregisterPadeg() {
  Unbind();
  gPadegLog.Close();
}

bool BindPadegLibrary(const std::string& path) {
  Unbind();
  if (path.empty()) return false;
  // dlopen would search the library folders for a name without a slash. The old binding is already
  // freed when this raises.
  if (path.front() != '/') RaiseError("BindPadegLibrary: нужен абсолютный путь: "_cp + path);
  Open(path);
  return gPadeg.Available;
}

bool PadegAvailable() {
  return gPadeg.Available;
}

std::string PadegErrorText(int32_t code) {
  switch (code) {
    case -1:
      return "Недопустимое значение падежа"_cp;
    case -2:
      return "Недопустимое значение рода"_cp;
    case -3:
      return "Размер буфера недостаточен для размещения результата преобразования ФИО"_cp;
    default:
      return "Неизвестная ошибка"_cp;
  }
}

std::string PadegDeclineName(std::string_view name, int32_t padeg) {
  CheckAvailable();
  const std::string text(name);
  // Leaves 20 bytes for a longer declined form: a 30-byte name gets a buffer of 50. length carries
  // that capacity in and the result's length out.
  std::vector<char> buffer(text.size() + 20);
  auto length = static_cast<int32_t>(buffer.size());
  const int32_t code = gPadeg.FIOPadegFSAS(text.c_str(), padeg, buffer.data(), &length);
  if (code < 0) RaiseError(PadegErrorText(code));
  // The library's length is trusted only within the buffer.
  if (length < 0 || static_cast<size_t>(length) > buffer.size()) RaiseError(PadegErrorText(-3));
  return std::string(buffer.data(), static_cast<size_t>(length));
}

int32_t PadegSexOf(std::string_view name) {
  CheckAvailable();
  const std::string text(name);
  const int32_t sex = gPadeg.Sex(text.c_str());
  // Here -1 is a valid answer, "unknown", so errors start at -2.
  if (sex < -1) RaiseError(PadegErrorText(sex));
  return sex;
}

}  // namespace zn
