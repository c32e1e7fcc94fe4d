#include "foundation/ConfigStore.h"

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

TConfigStore::TConfigStore(std::string_view storeName) : StoreName(storeName) {}

TConfigStore::~TConfigStore() {
  CellFree(lastCell_);
}

TZnRegistry& TConfigStore::Key() {
  if (!key_) key_ = std::make_unique<TZnRegistry>(std::string(kConfigStoreRoot) + StoreName);
  return *key_;
}

PCell TConfigStore::ReadCell(std::string_view name) {
  // The kind and the value are read in one state of the registry.
  std::lock_guard<std::recursive_mutex> guard(ZnRegLock());
  TZnRegistry& key = Key();
  if (!key.ValueExists(name)) return nullptr;
  CellFree(lastCell_);
  switch (key.ValueType(name)) {
    case REG_BINARY:
      lastCell_ = key.ReadCell(name);
      break;
    case REG_TEXT:
      lastCell_ = StrToCell(key.ReadString(name));
      break;
    case REG_INTEGER:
      lastCell_ = IntToCell(key.ReadInteger(name));
      break;
    default:
      RaiseError("Недопустимый тип значения"_cp);
  }
  return lastCell_;
}

void TConfigStore::WriteCell(std::string_view name, PCell cell) {
  TCellPtr owned(cell);
  // No other writer comes between the comparison and the write.
  std::lock_guard<std::recursive_mutex> guard(ZnRegLock());
  PCell current = ReadCell(name);
  if (CellEqual(current, cell)) return;
  // An empty binary value would not read back as a cell.
  if (cell == nullptr) throw ERegistry("Не удалось записать ячейку"_cp);
  Key().WriteCell(name, cell);
}

TZnIniFileOnReg::TZnIniFileOnReg() : TMemIniFile() {
  TConfigStore store(kIniFileStore);
  SetText(CellToStr(store.ReadCell(kIniFileValue)));
}

}  // namespace zn
