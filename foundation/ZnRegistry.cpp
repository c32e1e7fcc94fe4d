/*
 * Keeps one registry object for the process and wraps it in functions that take the lock, check
 * that a registry is open, and forward the call. Cell transfers add a second layer: they ask for
 * the stored size, allocate a block, read into it, then compare the header's size with the stored
 * one. TZnRegistry holds one open handle and turns failed calls into exceptions, while the ByPath
 * functions open and close a key for a single transfer. At module start an opener is installed
 * through which the system-style registry readers reach the same data.
 */
#include "foundation/ZnRegistry.h"

#include "foundation/Cells.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/Utils.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Holds null while no registry is open. The reference lets open and close replace the object, so
// callers take ZnRegLock before they touch it.
std::unique_ptr<TRegistry>& Registry() {
  static std::unique_ptr<TRegistry> registry;
  return registry;
}

constexpr uint32_t kCellSizeMask = 0x00FFFFFF;

// The header word carries the total size in its low 24 bits, header included, so 0x64000010 gives
// 16. The top byte must be masked off before any comparison with a stored size.
uint32_t CellTotalSize(const uint8_t* cell) {
  return cell == nullptr ? 0 : GetU32(cell) & kCellSizeMask;
}

// A cell block of the given total size for stored bytes to be read into (they bring
// their own header); nullptr when no cell can have that size.
PCell NewCellBlock(uint32_t size) {
  // CellCreate takes the data size without the 4-byte header: a stored size of 20 asks for 16. A
  // negative size cast to unsigned becomes huge and fails the upper check.
  if (size < 4 || size > static_cast<uint32_t>(CELL_MAX_SIZE)) return nullptr;
  return CellCreate(0, nullptr, static_cast<int32_t>(size - 4));
}

// Stored bytes are used as a cell only when they are one whole cell.
bool IsWholeCell(const uint8_t* block, uint32_t size) {
  // The length test comes first, so the header word is not read from a block shorter than 4 bytes.
  return size >= 4 && CellTotalSize(block) == size;
}

}  // namespace

std::recursive_mutex& ZnRegLock() {
  static std::recursive_mutex lock;
  return lock;
}

bool ZnRegOpenFile(std::string_view fileName, int32_t growStep) {
  Guard guard(ZnRegLock());
  auto& registry = Registry();
  if (registry) return false;
  registry = std::make_unique<TRegistry>();
  registry->GrowStep = growStep == 0 ? regfmt::kDefaultGrowStep : growStep;
  registry->SetFileName(fileName);
  // A failed open drops the new object, so that ZnRegIsOpen answers false and a later open can try
  // again.
  if (!registry->Open()) {
    registry.reset();
    return false;
  }
  return true;
}

void ZnRegCloseFile() {
  Guard guard(ZnRegLock());
  Registry().reset();
}

bool ZnRegIsOpen() {
  Guard guard(ZnRegLock());
  return Registry() != nullptr;
}

int32_t ZnRegCreateKey(int32_t parent, std::string_view path) {
  Guard guard(ZnRegLock());
  auto& r = Registry();
  return r ? r->CreateKey(parent, path) : -1;
}

int32_t ZnRegOpenKey(int32_t parent, std::string_view path) {
  Guard guard(ZnRegLock());
  auto& r = Registry();
  return r ? r->OpenKey(parent, path) : -1;
}

bool ZnRegCloseKey(int32_t h) {
  Guard guard(ZnRegLock());
  auto& r = Registry();
  return r && r->CloseKey(h);
}

bool ZnRegDeleteValue(int32_t h, std::string_view name) {
  Guard guard(ZnRegLock());
  auto& r = Registry();
  return r && r->DeleteValue(h, name);
}

bool ZnRegEnumFirst(int32_t h, TRegEnumRec* rec) {
  Guard guard(ZnRegLock());
  auto& r = Registry();
  return r && rec != nullptr && r->EnumFirst(h, *rec);
}

bool ZnRegEnumNext(TRegEnumRec* rec) {
  Guard guard(ZnRegLock());
  auto& r = Registry();
  return r && rec != nullptr && r->EnumNext(*rec);
}

bool ZnRegWriteBuffer(int32_t h, std::string_view name, const void* data, int32_t size) {
  Guard guard(ZnRegLock());
  auto& r = Registry();
  return r && r->WriteBuffer(h, name, size, data);
}

bool ZnRegReadInteger(int32_t h, std::string_view name, int32_t& value) {
  Guard guard(ZnRegLock());
  auto& r = Registry();
  return r && r->ReadInteger(h, name, value);
}

bool ZnRegReadString(int32_t h, std::string_view name, char* buffer, int32_t capacity) {
  Guard guard(ZnRegLock());
  auto& r = Registry();
  std::string text;
  if (!r || buffer == nullptr || capacity <= 0 || !r->ReadString(h, name, text)) return false;
  // A text exactly as long as the capacity is refused, since the terminating zero needs a byte
  // too: capacity 5 takes at most 4 characters.
  if (text.size() >= static_cast<std::size_t>(capacity)) return false;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = 0;
  return true;
}

bool ZnRegReadBuffer(int32_t h, std::string_view name, void* buffer, int32_t capacity) {
  Guard guard(ZnRegLock());
  auto& r = Registry();
  return r && r->ReadBuffer(h, name, buffer, capacity);
}

int32_t ZnRegDataSize(int32_t h, std::string_view name) {
  Guard guard(ZnRegLock());
  auto& r = Registry();
  return r ? r->GetDataSize(h, name) : -1;
}

bool ZnRegValueInfo(int32_t h, std::string_view name, TRegValueInfo* info) {
  Guard guard(ZnRegLock());
  auto& r = Registry();
  return r && info != nullptr && r->GetValueInfo(h, name, *info);
}

// "A\B\C" gives "A\B". Together with ExtractValueName it splits a path into the key to open and
// the value inside it.
std::string ExtractKeyPath(std::string_view path) {
  std::size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// "A\B\C" gives "C"; a path without a backslash is a value name as a whole, and one ending in a
// backslash gives an empty name.
std::string ExtractValueName(std::string_view path) {
  std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool ZnRegWriteCellByPath(std::string_view path, const uint8_t* cell) {
  // Held across create, write and close so that other threads cannot step in between; the nested
  // calls take the same lock again, which is why it is recursive.
  Guard guard(ZnRegLock());
  int32_t h = ZnRegCreateKey(0, ExtractKeyPath(path));
  if (h == -1) return false;
  bool ok = ZnRegWriteBuffer(h, ExtractValueName(path), cell,
                             static_cast<int32_t>(CellTotalSize(cell)));
  ZnRegCloseKey(h);
  return ok;
}

PCell ZnRegReadCellByPath(std::string_view path) {
  Guard guard(ZnRegLock());
  int32_t h = ZnRegOpenKey(0, ExtractKeyPath(path));
  if (h == -1) return nullptr;
  // Closes the key on every way out, including the exception for a negative size. It is declared
  // after the guard and therefore runs before the lock is released.
  struct Closer {
    int32_t h;
    ~Closer() { ZnRegCloseKey(h); }
  } closer{h};
  std::string name = ExtractValueName(path);
  int32_t size = ZnRegDataSize(h, name);
  if (size < 0) RaiseError("Sz < 0");
  PCell cell = NewCellBlock(static_cast<uint32_t>(size));
  if (cell == nullptr) return nullptr;
  // The block belongs to this function until it is returned, so a failed read or a header that
  // disagrees with the stored size must free it.
  if (!ZnRegReadBuffer(h, name, cell, size) || !IsWholeCell(cell, static_cast<uint32_t>(size))) {
    CellFree(cell);
    return nullptr;
  }
  return cell;
}

// ---------------------------------------------------------------------------------------

TZnRegistry::TZnRegistry(std::string_view path, int32_t parentHandle) {
  int32_t h = ZnRegCreateKey(parentHandle, path);
  if (h == -1) throw ERegistry("Не удалось создать ключ"_cp);
  handle_ = h;
}

TZnRegistry::~TZnRegistry() {
  enumRecord_.reset();
  // Handle 0 is the root and was not opened by this object, so it is not closed.
  if (handle_ != 0) ZnRegCloseKey(handle_);
}

void TZnRegistry::SetHandle(int32_t h) {
  // Without this test, setting the handle already held would close it and then keep the closed
  // handle.
  if (h == handle_) return;
  if (handle_ != 0) ZnRegCloseKey(handle_);
  handle_ = h;
}

int32_t TZnRegistry::ReadInteger(std::string_view name) {
  int32_t value = 0;
  if (!ZnRegReadInteger(handle_, name, value))
    throw ERegistry("Не удалось прочесть целое число"_cp);
  return value;
}

std::string TZnRegistry::ReadString(std::string_view name) {
  // The size and the text are read under one hold of the lock, so the text cannot grow
  // in between.
  Guard guard(ZnRegLock());
  int32_t size = ZnRegDataSize(handle_, name);
  // A missing value (-1) and an empty one (0) both end here, before any buffer is made.
  if (size <= 0) return std::string();
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
  if (!ZnRegReadString(handle_, name, buffer.data(), size + 1))
    throw ERegistry("Не удалось прочесть строку"_cp);
  // The length comes from the stored size and not from the first zero byte, so zeros inside the
  // text survive.
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

PCell TZnRegistry::ReadCell(std::string_view name) {
  Guard guard(ZnRegLock());
  int32_t size = ZnRegDataSize(handle_, name);
  // Missing and empty values raise here, whereas ZnRegReadCellByPath gives null for an empty
  // value.
  if (size <= 0) throw ERegistry("Не удалось получить размер ячейки"_cp);
  PCell cell = NewCellBlock(static_cast<uint32_t>(size));
  if (cell == nullptr) throw ERegistry("Не удалось прочесть ячейку"_cp);
  if (!ZnRegReadBuffer(handle_, name, cell, size) ||
      !IsWholeCell(cell, static_cast<uint32_t>(size))) {
    CellFree(cell);
    throw ERegistry("Не удалось прочесть ячейку"_cp);
  }
  return cell;
}

void TZnRegistry::WriteCell(std::string_view name, const uint8_t* cell) {
  if (!ZnRegWriteBuffer(handle_, name, cell, static_cast<int32_t>(CellTotalSize(cell))))
    throw ERegistry("Не удалось записать ячейку"_cp);
}

bool TZnRegistry::ValueExists(std::string_view name) {
  TRegValueInfo info;
  return ZnRegValueInfo(handle_, name, &info) && info.Kind != REG_KEY;
}

int32_t TZnRegistry::ValueType(std::string_view name) {
  TRegValueInfo info;
  if (!ZnRegValueInfo(handle_, name, &info))
    RaiseError("Не удалось получить информацию о значении"_cp);
  switch (info.Kind) {
    case REG_BINARY:
    case REG_TEXT:
    case REG_INTEGER:
    case REG_KEY:
      return static_cast<int32_t>(info.Kind);
    default:
      RaiseError("Неизвестный тип значения"_cp);
  }
}

void TZnRegistry::DeleteValue(std::string_view name) {
  if (!ZnRegDeleteValue(handle_, name)) throw ERegistry("Ошибка удаления"_cp);
}

// The first call creates the record and starts the enumeration; later calls continue from it. The
// record stays after the end is reached, so starting over needs EndEnum. The Enum fields are
// assigned even when the result is false and mean something only after true.
bool TZnRegistry::Next() {
  bool found;
  if (!enumRecord_) {
    enumRecord_ = std::make_unique<TRegEnumRec>();
    found = ZnRegEnumFirst(handle_, enumRecord_.get());
  } else {
    found = ZnRegEnumNext(enumRecord_.get());
  }
  // The low byte of Kind is the entry's kind; the mount flag is tested separately on the full
  // value.
  EnumKind = static_cast<uint8_t>(enumRecord_->Kind & 0xFF);
  EnumIsLink = (enumRecord_->Kind & REG_MOUNT_FLAG) != 0;
  EnumName = enumRecord_->Name;
  return found;
}

void TZnRegistry::EndEnum() { enumRecord_.reset(); }

namespace {

// A key of the process registry opened for the system's registry readers.
class TVirtualRegKeyReader : public TRegKeyReader {
 public:
  explicit TVirtualRegKeyReader(int32_t handle) : handle_(handle) {}
  ~TVirtualRegKeyReader() override { ZnRegCloseKey(handle_); }
  bool ReadValue(std::string_view name, std::string& bytes) override {
    Guard guard(ZnRegLock());
    int32_t size = ZnRegDataSize(handle_, name);
    if (size < 0) return false;
    bytes.assign(static_cast<std::size_t>(size), '\0');
    // An empty value counts as read, without asking for a buffer of zero bytes.
    return size == 0 || ZnRegReadBuffer(handle_, name, bytes.data(), size);
  }

 private:
  int32_t handle_;
};

// An unlisted root gives an empty name, which the opener answers with a null reader.
std::string_view RootKeyName(uint32_t rootKey) {
  switch (rootKey) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
    default: return {};
  }
}

}  // namespace

void RegisterRegistryAccess() {
  InstallRegKeyOpener([](uint32_t rootKey, std::string_view keyPath) {
    std::unique_ptr<TRegKeyReader> reader;
    std::string_view root = RootKeyName(rootKey);
    // The lock is not held between this test and the open. If the registry is closed in between,
    // ZnRegOpenKey answers -1 and the reader is still null.
    if (root.empty() || !ZnRegIsOpen()) return reader;
    int32_t h = ZnRegOpenKey(0, std::string(root) + "\\" + std::string(keyPath));
    // From here the reader owns the handle and closes it when destroyed.
    if (h != -1) reader = std::make_unique<TVirtualRegKeyReader>(h);
    return reader;
  });
}

void UnregisterRegistryAccess() {
  // The opener is removed before the registry closes, so that no new reader is requested from a
  // registry that is going away.
  InstallRegKeyOpener(nullptr);
  ZnRegCloseFile();
}

}  // namespace zn
