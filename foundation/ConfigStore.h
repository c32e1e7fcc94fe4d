// Named configuration stores: small pieces of state kept between runs.
//
// A store is the key "Config\Store\<name>" of the process's registry (ZnRegistry.h);
// each remembered item is a value under it, read and written as a cell. Binary values
// hold a whole cell as written; text and integer values, which other writers may put
// there, are read as STR and INT cells. The registry must be open before a store is
// used. A store object is used by one thread at a time; every registry call is
// serialised by the registry's own lock.
//
// The store "IniFile", value "Text", holds an ini text that the merged configuration
// reads first (AppConfig.h) through `TZnIniFileOnReg`.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/IniFiles.h"
#include "foundation/platform/Rtti.h"

namespace zn {

// The key under which every store lies, and the store and value of the registry's ini
// text.
inline constexpr std::string_view kConfigStoreRoot = "Config\\Store\\";
inline constexpr std::string_view kIniFileStore = "IniFile";
inline constexpr std::string_view kIniFileValue = "Text";

class TConfigStore : public TObject {
  ZN_CLASS(TConfigStore, TObject)
 public:
  // Remembers the name; the registry is not touched until the first read or write.
  explicit TConfigStore(std::string_view storeName);
  TConfigStore(const TConfigStore&) = delete;
  TConfigStore& operator=(const TConfigStore&) = delete;
  ~TConfigStore() override;

  // The cell stored under the name, or nil when there is no such value (a sub-key of
  // that name included). The cell stays the store's: valid until the next successful
  // ReadCell of this store or until the store is freed; a caller that keeps it copies
  // it. Without an open registry the first call raises ERegistry "Не удалось создать
  // ключ"; a value of another kind raises "Недопустимый тип значения", a mount point
  // "Неизвестный тип значения".
  PCell ReadCell(std::string_view name);
  // Stores the cell as a binary value, unless the stored value is already equal (same
  // size and bytes): then the registry file is not touched. The store takes the cell and
  // frees it in every case, also when the write fails. A text or integer value under the
  // name cannot be replaced (ERegistry "Не удалось записать ячейку"), nor can a stored
  // value be replaced by nil.
  void WriteCell(std::string_view name, PCell cell);

  const std::string StoreName;

 private:
  TZnRegistry& Key();

  std::unique_ptr<TZnRegistry> key_;
  PCell lastCell_ = nullptr;
};

// A read-only snapshot of the registry's ini text (store "IniFile", value "Text", CP1251)
// taken when it is created; a missing value is the empty text, a value that is not a
// STR cell raises "Ячейка не является строкой".
class TZnIniFileOnReg : public TMemIniFile {
  ZN_CLASS(TZnIniFileOnReg, TMemIniFile)
 public:
  TZnIniFileOnReg();
};

}  // namespace zn
