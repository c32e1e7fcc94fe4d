// The descriptor table: which static cell of the cell table holds an identifier.
//
// Two tables, one per identifier kind, indexed by the identifier's 1-based slot; an
// entry holds a cell number, 0 for none. The tables grow in steps of whole 100000
// entries and never shrink while the service runs. The table does not lock: it is used
// only under the cell table's critical section.
#pragma once

#include <cstdint>
#include <vector>

namespace zn {

class TDAT {
 public:
  TDAT() = default;
  TDAT(const TDAT&) = delete;
  TDAT& operator=(const TDAT&) = delete;

  // Empties both tables.
  void Clear();
  // Clear, then both tables grown to 100000 entries.
  void Reset();
  // The cell number of an identifier; 0 when its slot lies beyond the table.
  uint32_t Get(uint32_t id) const;
  // Stores the cell number, growing the table of the kind when needed.
  void Put(uint32_t id, uint32_t cell);
  // Logs every entry that still names a cell (at service shutdown).
  void ReportLeftovers() const;

  uint32_t ObjectCount() const { return static_cast<uint32_t>(objects_.size()); }
  uint32_t ListCount() const { return static_cast<uint32_t>(lists_.size()); }

  // Makes the table hold the index (1-based): grows by whole steps of 100000 entries
  // past it; "Ошибка расширения DAT!" when that cannot reach it.
  static void Grow(std::vector<uint32_t>& table, uint32_t index);

 private:
  std::vector<uint32_t>& TableOf(uint32_t id);
  const std::vector<uint32_t>& TableOf(uint32_t id) const;

  std::vector<uint32_t> objects_;
  std::vector<uint32_t> lists_;
};

void RegisterDATManager();
void UnregisterDATManager();

}  // namespace zn
