/*
 * Gives path steps their list blocks and keeps earlier copies of changed blocks for locked lists.
 * A step asks its access for the block, and the access chooses between the manager's copy and the
 * live block in the state. A change through an unlocked access first saves the old block in the
 * root's slots, then makes it writable, then raises the root's change count. Steps and accesses
 * refer to one manager and state, which must outlive them.
 */
#include "objectmodel/engine/storage/DataListAccess.h"

#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

// --- TDataListMan --------------------------------------------------------------------

TDataListMan::~TDataListMan() = default;

uint32_t TDataListMan::Register(uint32_t root) {
  std::vector<std::unique_ptr<TSlot>>& slots = roots_[root];
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // Freed places are taken again first: with slot 1 free and slot 2 in use the answer is 1.
    // Indexes start at 1 because 0 means no snapshot.
    if (!slots[i]) {
      slots[i] = std::make_unique<TSlot>();
      return static_cast<uint32_t>(i + 1);
    }
  }
  slots.push_back(std::make_unique<TSlot>());
  return static_cast<uint32_t>(slots.size());
}

void TDataListMan::Release(uint32_t root, uint32_t index) {
  auto found = roots_.find(root);
  if (found == roots_.end()) return;
  std::vector<std::unique_ptr<TSlot>>& slots = found->second;
  if (index == 0 || index > slots.size()) return;
  // The place is emptied, not removed, so the other lists' indexes still fit: after slot 1 of two
  // is released, slot 2 is still index 2.
  slots[index - 1].reset();
  for (const auto& slot : slots)
    if (slot) return;
  roots_.erase(found);
}

PCell TDataListMan::CopyOf(uint32_t root, uint32_t index, uint32_t blockId) const {
  if (index == 0) return nullptr;
  auto found = roots_.find(root);
  if (found == roots_.end() || index > found->second.size()) return nullptr;
  const std::unique_ptr<TSlot>& slot = found->second[index - 1];
  if (!slot) return nullptr;
  auto copy = slot->find(blockId);
  return copy != slot->end() ? copy->second.get() : nullptr;
}

void TDataListMan::SaveBeforeChange(uint32_t root, uint32_t blockId, PCell block) {
  if (block == nullptr) return;
  auto found = roots_.find(root);
  if (found == roots_.end()) return;
  for (const auto& slot : found->second) {
    // A copy already there is older and must stay, since it shows the block before its first
    // change after the lock.
    if (!slot || slot->count(blockId) != 0) continue;
    slot->emplace(blockId, TCellPtr(CellObjCopy(block)));
  }
}

int32_t TDataListMan::SlotsInUse(uint32_t root) const {
  auto found = roots_.find(root);
  if (found == roots_.end()) return 0;
  int32_t count = 0;
  for (const auto& slot : found->second)
    if (slot) ++count;
  return count;
}

uint64_t TDataListMan::ChangeCount(uint32_t root) const {
  auto found = changes_.find(root);
  return found != changes_.end() ? found->second : 0;
}

void TDataListMan::NoteChange(uint32_t root) {
  ++changes_[root];
}

// --- TDLObjAccess --------------------------------------------------------------------

TDLObjAccess::TDLObjAccess(uint32_t blockId, uint32_t rootId, TDataListMan& manager,
                           TState2& state)
    : blockId_(blockId), state_(state), manager_(manager), rootId_(rootId) {}

void TDLObjAccess::SetSnapshot(uint32_t index) {
  if (index == snapshot_) return;
  // The cached copy belongs to the former slot, so it is dropped and the next GetObj looks again.
  snapshot_ = index;
  snapshotCopy_ = nullptr;
}

void TDLObjAccess::Open() {
  if (inner_) return;
  TCustomObjService& service = state_.Service();
  if (!service.IsList(blockId_)) RaiseError("Вместо списка получен объект 1"_cp);
  inner_.Open(service, state_, blockId_);
}

PCell TDLObjAccess::GetObj() {
  if (snapshot_ != 0) {
    // Only a found copy is cached. A miss is looked up on each call, because another list may
    // change the block later and so put a copy into the slot.
    if (snapshotCopy_ == nullptr) snapshotCopy_ = manager_.CopyOf(rootId_, snapshot_, blockId_);
    if (snapshotCopy_ != nullptr) return snapshotCopy_;
  }
  Open();
  return inner_.Get()->GetObj();
}

void TDLObjAccess::GetObjForModify() {
  if (snapshot_ != 0) {
    RaiseError("Нельзя модифицировать заблокированный на модификацию список"_cp);
  }
  Open();
  // The save must come before the block is made writable, while it still has its old content. The
  // change is counted last, so a call that raises earlier counts nothing.
  manager_.SaveBeforeChange(rootId_, blockId_, inner_.Get()->GetObj());
  inner_.Get()->GetObjForModify();
  manager_.NoteChange(rootId_);
}

// --- TDLPathStep ---------------------------------------------------------------------

TDLPathStep::TDLPathStep(TState2& state, uint32_t rootId, TDataListMan& manager,
                         uint32_t snapshot)
    : state_(state), manager_(manager), snapshot_(snapshot), rootId_(rootId) {}

void TDLPathStep::SetBlock(uint32_t blockId) {
  // The test of access_ matters because blockId_ alone does not show that a block is held.
  if (access_ && blockId == blockId_) return;
  access_.reset();
  blockId_ = 0;
  if (blockId == 0) return;
  auto access = std::make_unique<TDLObjAccess>(blockId, rootId_, manager_, state_);
  // A new access starts with snapshot 0, so without this a locked step would read live blocks and
  // accept changes.
  access->SetSnapshot(snapshot_);
  access_ = std::move(access);
  blockId_ = blockId;
}

TDLObjAccess& TDLPathStep::Access() {
  if (!access_) AlgorithmicError("TDLPathStep: нет блока"_cp);
  return *access_;
}

PCell TDLPathStep::Block() {
  PCell block = Access().GetObj();
  if (block == nullptr) RaiseErrorFmt("Блок списка %u не получен"_cp, {blockId_});
  return block;
}

PCell TDLPathStep::BlockForModify() {
  Access().GetObjForModify();
  // The block is fetched again after it is made writable; a cell pointer got before the call
  // should not be used.
  return Block();
}

void TDLPathStep::SetSnapshot(uint32_t index) {
  if (index == snapshot_) return;
  snapshot_ = index;
  if (access_) access_->SetSnapshot(index);
}

void TDLPathStep::DropBlock() {
  // The state is checked before anything is saved or released, so a failed cast leaves the step
  // and the snapshots as they were.
  auto* state = dynamic_cast<TCustomWriteState2*>(&state_);
  if (state == nullptr) throw EInvalidCast();
  // Kept in a local because SetBlock(0) clears blockId_, and the id is still needed for the
  // deletion.
  const uint32_t blockId = blockId_;
  if (snapshot_ == 0) manager_.SaveBeforeChange(rootId_, blockId, Block());
  SetBlock(0);
  state->DeleteObj(blockId);
  manager_.NoteChange(rootId_);
}

}  // namespace zn
