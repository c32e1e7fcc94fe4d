/*
 * Maps identifiers to cell numbers through two growing arrays, one for objects and one for lists.
 * TableOf picks the array by kind, the slot less one is the position, and an entry of 0 means no
 * cell. Put extends the array through Grow when the slot lies past the end, while Get never grows
 * it and answers 0 there.
 */
#include "store/service/DATManager.h"

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "store/service/ObjServiceTypes.h"

namespace zn {

namespace {

constinit TUnitLog gLog("DATManager_new");

constexpr uint32_t kGrowStep = 100000;
// Slots are 32-bit; a table never holds more entries than a kind has identifiers.
constexpr uint64_t kMaxEntries = IDO_OBJECT_LIMIT;

}  // namespace

void TDAT::Clear() {
  objects_.clear();
  lists_.clear();
}

void TDAT::Reset() {
  Clear();
  Grow(objects_, kGrowStep);
  Grow(lists_, kGrowStep);
}

void TDAT::Grow(std::vector<uint32_t>& table, uint32_t index) {
  const uint64_t count = table.size();
  if (index >= 1 && index <= count) return;
  // Slot 0 names nothing: no growth reaches it.
  if (index >= 1) {
    uint64_t step = index - count;
    // Rounds the distance up to whole steps: from 100000 entries, index 250000 is 150000 away,
    // which becomes 200000 and gives 300000. Exactly one step is exempt, as the formula would
    // double it.
    if (step != kGrowStep) step = step + kGrowStep - (step % kGrowStep);
    // Past the limit nothing is resized and the check below raises; index 0 ends there too.
    if (count + step <= kMaxEntries + kGrowStep) table.resize(count + step, 0);
  }
  if (index < 1 || index > table.size()) RaiseError("Ошибка расширения DAT!"_cp);
}

std::vector<uint32_t>& TDAT::TableOf(uint32_t id) {
  return IdoIsObject(id) ? objects_ : lists_;
}

const std::vector<uint32_t>& TDAT::TableOf(uint32_t id) const {
  return IdoIsObject(id) ? objects_ : lists_;
}

uint32_t TDAT::Get(uint32_t id) const {
  const std::vector<uint32_t>& table = TableOf(id);
  const uint32_t slot = IdoSlot(id);
  return slot >= 1 && slot <= table.size() ? table[slot - 1] : 0;
}

void TDAT::Put(uint32_t id, uint32_t cell) {
  std::vector<uint32_t>& table = TableOf(id);
  const uint32_t slot = IdoSlot(id);
  if (slot < 1 || slot > table.size()) Grow(table, slot);
  table[slot - 1] = cell;
}

void TDAT::ReportLeftovers() const {
  // The first number logged is the 1-based slot, hence i + 1.
  for (std::size_t i = 0; i < objects_.size(); ++i)
    if (objects_[i] != 0)
      gLog.Write(Format("В ячейке DAT Objs %d остался указатель на ячейку %d"_cp,
                        {i + 1, objects_[i]}));
  for (std::size_t i = 0; i < lists_.size(); ++i)
    if (lists_[i] != 0)
      gLog.Write(Format("В ячейке DAT Lists %d остался указатель на ячейку %d"_cp,
                        {i + 1, lists_[i]}));
}

void RegisterDATManager() {
  gLog.Open();
}

void UnregisterDATManager() {
  gLog.Close();
}

}  // namespace zn
