// A store kept in memory: blocks by identifier, no journal, nothing survives the process.
//
// It serves the object service where no disk store is wanted (tests, sandboxes). Each
// kind of identifier has its own table indexed by slot; every entry is a packed copy that
// the store owns. The tables are guarded by the store's own lock, since the object
// service reads from every thread while the writer thread writes.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/Cells.h"
#include "store/service/CustomZnStore.h"

namespace zn {

class TMemoryZnStore : public TCustomZnStore {
 public:
  explicit TMemoryZnStore(const TZnSParams& params);

  PCell DoObjRead(uint32_t id) override;
  void DoObjWrite(uint32_t id, PCell block) override;
  void DoAddTransaction(int32_t, PCell, bool) override {}
  PCell GetLastTransaction() override { return nullptr; }
  int32_t GetLastTransactionID() override { return 0; }
  bool ReexecNext() override { return false; }
  void DoInit(bool) override {}
  uint8_t DoStart() override { return zssWorking; }
  void DoStop() override {}
  void DoErase() override;
  void DoDone() override {}
  PCell GetEnumTransaction() override { return nullptr; }
  PCell FindTransaction(int32_t) override { return nullptr; }
  PCell GetLastReadTransaction() override { return nullptr; }
  bool EnumNext() override { return false; }
  void EnumReset() override {}
  bool DoObjExists(uint32_t id) override;
  void TruncateJournal(int32_t) override {}
  void DoClearWorkArea() override;
  void FlushJournal() override {}
  void DoObjFree(uint32_t id) override;

 private:
  std::vector<TCellPtr>& TableOf(uint32_t id);
  // The entry of the identifier, grown to its slot.
  TCellPtr& Entry(uint32_t id);
  // The entry, nil when the slot lies outside the table.
  TCellPtr* Find(uint32_t id);

  std::mutex lock_;
  // Guarded by lock_:
  std::vector<TCellPtr> objects_;
  std::vector<TCellPtr> lists_;
};

}  // namespace zn
