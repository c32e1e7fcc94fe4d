// The process's own virtual registry and the way in to it.
//
// A process has at most one registry of its own (opened on "zn.znr" at start). Every
// function below runs its operation on it under one re-entrant lock, from any thread;
// when no registry is open they answer -1, false or nothing and touch nothing. A
// sequence of calls that must see one state (a size and then the data) holds the lock
// itself through `ZnRegLock`, as `TZnRegistry` does.
//
// Handle 0 is the registry's root; paths are relative to the parent handle given and use
// the backslash (they are key paths, not file paths).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/VirtualRegistry.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

// Cells that these functions give are the caller's, to be freed with CellFree.
using PCell = uint8_t*;

// The error of TZnRegistry; it carries only its message.
ZN_DECLARE_EXCEPTION(ERegistry, Exception);

// The lock that every function below holds for its whole run.
std::recursive_mutex& ZnRegLock();

// Opens the process's registry (growth step 0 means 10240 bytes); false when the file
// cannot be opened, and also when a registry is open already, which stays as it is.
bool ZnRegOpenFile(std::string_view fileName, int32_t growStep);
// Closes and frees the registry with every registry mounted in it.
void ZnRegCloseFile();
bool ZnRegIsOpen();

int32_t ZnRegCreateKey(int32_t parent, std::string_view path);
int32_t ZnRegOpenKey(int32_t parent, std::string_view path);
bool ZnRegCloseKey(int32_t h);
bool ZnRegDeleteValue(int32_t h, std::string_view name);
bool ZnRegEnumFirst(int32_t h, TRegEnumRec* rec);
bool ZnRegEnumNext(TRegEnumRec* rec);
bool ZnRegWriteBuffer(int32_t h, std::string_view name, const void* data, int32_t size);
bool ZnRegReadInteger(int32_t h, std::string_view name, int32_t& value);
// Copies the text and a terminating zero; false when they do not fit the capacity.
bool ZnRegReadString(int32_t h, std::string_view name, char* buffer, int32_t capacity);
// false when the payload does not fit the capacity.
bool ZnRegReadBuffer(int32_t h, std::string_view name, void* buffer, int32_t capacity);
int32_t ZnRegDataSize(int32_t h, std::string_view name);
bool ZnRegValueInfo(int32_t h, std::string_view name, TRegValueInfo* info);

// Stores the whole cell (header included) as a binary value; the keys of the path are
// created as needed.
bool ZnRegWriteCellByPath(std::string_view path, const uint8_t* cell);
// A copy of the cell stored under the path, or nothing when the key is missing or the
// value is not a whole cell. An existing key without that value raises EZnException
// "Sz < 0".
PCell ZnRegReadCellByPath(std::string_view path);

// The text before the last backslash (empty when there is none), and the text after it.
std::string ExtractKeyPath(std::string_view path);
std::string ExtractValueName(std::string_view path);

// One open key of the process's registry with typed reads and writes; failures raise
// ERegistry. An object is used by one thread at a time.
class TZnRegistry {
 public:
  // Opens the key, creating it and every missing key above it.
  explicit TZnRegistry(std::string_view path, int32_t parentHandle = 0);
  TZnRegistry(const TZnRegistry&) = delete;
  TZnRegistry& operator=(const TZnRegistry&) = delete;
  ~TZnRegistry();

  int32_t Handle() const { return handle_; }
  // Takes h in place of the held handle, closing that one.
  void SetHandle(int32_t h);

  int32_t ReadInteger(std::string_view name);
  // The empty text when there is no such value or it is empty.
  std::string ReadString(std::string_view name);
  // A new cell owned by the caller (freed with CellFree).
  PCell ReadCell(std::string_view name);
  void WriteCell(std::string_view name, const uint8_t* cell);
  // True for a value of any kind (a mount point included), false for a sub-key.
  bool ValueExists(std::string_view name);
  // 1 binary, 2 text, 3 integer, 4 key.
  int32_t ValueType(std::string_view name);
  void DeleteValue(std::string_view name);
  // Steps through the entries of the key; false at the end.
  bool Next();
  // Ends the enumeration, so that the next `Next` starts again.
  void EndEnum();

  uint8_t EnumKind = 0;
  bool EnumIsLink = false;
  std::string EnumName;

 private:
  int32_t handle_ = 0;
  std::unique_ptr<TRegEnumRec> enumRecord_;
};

// Module start: the system's registry readers (ReadRegString and the like) read the
// keys of the operating system's registry from this registry, under a top-level key
// named after the root ("HKEY_LOCAL_MACHINE\\Software\\...").
void RegisterRegistryAccess();
// Module end: closes the registry.
void UnregisterRegistryAccess();

}  // namespace zn
