// Atom class codes and the atom transfer block (see the head of omAtomCodes.h).
#include "objectmodel/access/omAtomCodes.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/omTypeAtoms.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

// The atom data starts at this offset, in PackAtomValue when writing and in BlockData when
// reading; blocks already stored depend on it staying 4.
constexpr int32_t kCodeSize = 4;

// The mutex is not recursive, so a function that holds it must not call another one here that
// takes it. RegisterAtomCodes therefore leaves the locking to RegisterAtomClass.
std::mutex gLock;
// Guarded by gLock: entry n is the kind of code n, nil for a free entry.
std::vector<const TAtomClass*> gTable;

// The data of a transfer block after its code; a block too short to hold one is refused.
void BlockData(PCell block, const uint8_t*& data, int32_t& size) {
  // A block of exactly 4 bytes passes and gives size 0, which is how a null atom travels.
  if (block == nullptr || CellGetDataSize(block) < kCodeSize) RaiseBadDataSize();
  data = CellGetData(block) + kCodeSize;
  size = CellGetDataSize(block) - kCodeSize;
}

}  // namespace

// The table keeps the address of the kind, not a copy, so the kind must live as long as its entry.
void RegisterAtomClass(const TAtomClass& atomClass, int32_t code) {
  if (code < 0) CaseOutOfRange("AtomClassCode");
  std::lock_guard guard(gLock);
  // New entries are filled with nil: code 10 on an empty table gives 11 entries, with 0 to 9 still
  // free.
  if (gTable.size() <= static_cast<size_t>(code)) gTable.resize(static_cast<size_t>(code) + 1);
  // The same kind under the same code raises too, so a second RegisterAtomCodes needs
  // UnregisterAtomCodes before it.
  if (gTable[code] != nullptr) RaiseError("Класс уже зарегистрирован под переданной константой"_cp);
  gTable[code] = &atomClass;
}

const TAtomClass* AtomClassByCode(int32_t code) {
  std::lock_guard guard(gLock);
  // The -1 written for a kind without a code ends here as nil, which makes UnpackAtomValue refuse
  // the block.
  if (code < 0 || static_cast<size_t>(code) >= gTable.size()) return nullptr;
  return gTable[code];
}

int32_t AtomClassCode(const TAtomClass& atomClass) {
  std::lock_guard guard(gLock);
  // Kinds are compared by address.
  for (size_t code = 0; code < gTable.size(); ++code)
    if (gTable[code] == &atomClass) return static_cast<int32_t>(code);
  return kNoAtomClassCode;
}

// Packing a kind without a code does not fail here; the refusal comes only in UnpackAtomValue.
TCellPtr PackAtomValue(const TAtomValue& atom) {
  const int32_t size = TAtomValue::SafeDataSize(&atom);
  TCellPtr block(CellCreate(CELL_NONE, nullptr, kCodeSize + size));
  uint8_t* data = CellGetData(block.get());
  PutI32(data, AtomClassCode(atom.AtomClass()));
  if (size > 0)
    std::copy_n(static_cast<const uint8_t*>(TAtomValue::SafeData(&atom)), size, data + kCodeSize);
  return block;
}

std::unique_ptr<TAtomValue> UnpackAtomValue(PCell block) {
  const uint8_t* data = nullptr;
  int32_t size = 0;
  // This has to run before the code is read below, since it proves that the block holds the 4
  // bytes.
  BlockData(block, data, size);
  const TAtomClass* atomClass = AtomClassByCode(GetI32(CellGetData(block)));
  if (atomClass == nullptr) CaseOutOfRange("AtomClassCode");
  std::unique_ptr<TAtomValue> atom = atomClass->Create();
  atom->SetData(data, size);
  return atom;
}

void LoadAtomData(TAtomValue& atom, PCell block) {
  const uint8_t* data = nullptr;
  int32_t size = 0;
  BlockData(block, data, size);
  atom.SetData(data, size);
}

// The kind comes from the attribute, so a block packed with the code -1 can still be loaded this
// way.
std::unique_ptr<TAtomValue> UnpackAtomValueForAttr(const TAttr& attr, PCell block) {
  std::unique_ptr<TAtomValue> atom = CreateAtomForAttr(attr);
  LoadAtomData(*atom, block);
  return atom;
}

void RegisterAtomCodes() {
  RegisterAtomClass(TAtomLogic::StaticClass(), 1);
  RegisterAtomClass(TAtomDayOfWeek::StaticClass(), 2);
  RegisterAtomClass(TAtomMonthOfYear::StaticClass(), 3);
  RegisterAtomClass(TAtomString::StaticClass(), 4);
  RegisterAtomClass(TAtomFloat::StaticClass(), 5);
  RegisterAtomClass(TAtomDate::StaticClass(), 6);
  RegisterAtomClass(TAtomTime::StaticClass(), 7);
  RegisterAtomClass(TAtomPath::StaticClass(), 8);
  RegisterAtomClass(TAtomDataAddr::StaticClass(), 9);
  RegisterAtomClass(TAtomExternal::StaticClass(), 10);
}

void UnregisterAtomCodes() {
  std::lock_guard guard(gLock);
  gTable.clear();
}

}  // namespace zn
