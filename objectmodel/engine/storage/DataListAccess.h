// Access to list blocks, and the snapshots of locked data lists.
//
// A data list (DataLists.h) reaches its blocks through one path step per tree level:
// `TDLPathStep` holds the block of its level (through a `TDLObjAccess`, which opens
// list blocks in the session's state) and a position in it.
//
// `TDataListMan`, one per session context, lets a locked data list go on reading the
// blocks as they were when it was locked while other data lists of the same session
// change them:
//   - Register gives a locked list a snapshot slot of its root; its steps carry the
//     slot's index.
//   - Every change of a block of that root through an unlocked access first saves a
//     copy of the block into every slot in use that holds none yet (SaveBeforeChange),
//     so a slot holds each changed block as it was before its first change after the
//     lock. Blocks dropped from the store are saved the same way.
//   - A locked access reads the slot's copy when there is one and the live block
//     otherwise, and refuses every change ("Нельзя модифицировать заблокированный на
//     модификацию список").
//   - Release frees the slot with its copies.
// The manager also counts the changes of each root. A data list borrows its current key
// and data from a block; when the count of its root has moved since, another list of
// the session may have changed or dropped that block, and the borrowed cells are read
// again instead of being used.
//
// Steps, accesses and the manager belong to one session context and so to one thread.
// The process-wide counter of open list accesses (gOpenListAccessCount) is raised before
// a block is asked for and lowered when it is released.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/Cells.h"
#include "objectmodel/engine/storage/DataListBlocks.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "store/service/CustomObjService.h"

namespace zn {

class TDataListMan {
 public:
  TDataListMan() = default;
  TDataListMan(const TDataListMan&) = delete;
  TDataListMan& operator=(const TDataListMan&) = delete;
  ~TDataListMan();

  // Takes the first free slot of the root (or appends one) with an empty set of copies;
  // answers its 1-based index.
  uint32_t Register(uint32_t root);
  // Frees the slot with its copies; the root's entry goes when no slot is in use any
  // more. An unknown root or slot is ignored.
  void Release(uint32_t root, uint32_t index);
  // The copy of the block in the slot; nil for index 0, an unknown root, a free slot and
  // a block without a copy. Borrowed until the slot is released.
  PCell CopyOf(uint32_t root, uint32_t index, uint32_t blockId) const;
  // A full copy of the block into every slot of the root in use that has none of it.
  void SaveBeforeChange(uint32_t root, uint32_t blockId, PCell block);
  // Every slot of the root in use (for tests and statistics).
  int32_t SlotsInUse(uint32_t root) const;

  // The number of changes made to blocks of the root in this session.
  uint64_t ChangeCount(uint32_t root) const;
  void NoteChange(uint32_t root);

 private:
  // Block id -> its copy.
  using TSlot = std::map<uint32_t, TCellPtr>;
  // A free slot is nil.
  std::map<uint32_t, std::vector<std::unique_ptr<TSlot>>> roots_;
  std::map<uint32_t, uint64_t> changes_;
};

class TDLObjAccess : public TObjAccess2 {
  ZN_CLASS(TDLObjAccess, TObjAccess2)

 public:
  TDLObjAccess(uint32_t blockId, uint32_t rootId, TDataListMan& manager, TState2& state);

  // Changing the index drops the cached copy.
  void SetSnapshot(uint32_t index);
  uint32_t Snapshot() const { return snapshot_; }

  // Locked: the slot's copy when it has one. Otherwise the live block, opened at first
  // use.
  PCell GetObj() override;
  uint32_t GetID() override { return blockId_; }
  int32_t GetKind() override { return 0; }
  // Locked: raises "Нельзя модифицировать заблокированный на модификацию список".
  // Otherwise saves the block into the open snapshots of the root, makes it writable in
  // the state and counts the change; read it again with GetObj.
  void GetObjForModify() override;
  // Closes the block.
  void Release() override { Close(); }

 private:
  // An id that the service does not take for a list raises "Вместо списка получен
  // объект 1".
  void Open();
  void Close() { inner_.Close(); }

  TCountedAccess inner_{gOpenListAccessCount, "DataLists"};
  uint32_t blockId_;
  TState2& state_;
  TDataListMan& manager_;
  uint32_t rootId_;
  uint32_t snapshot_ = 0;
  PCell snapshotCopy_ = nullptr;  // borrowed from the manager's slot
};

class TDLPathStep {
 public:
  TDLPathStep(TState2& state, uint32_t rootId, TDataListMan& manager, uint32_t snapshot);
  TDLPathStep(const TDLPathStep&) = delete;
  TDLPathStep& operator=(const TDLPathStep&) = delete;

  // Moves the step to the block (0: none); nothing when it is the current one.
  void SetBlock(uint32_t blockId);
  // 0 without a block.
  uint32_t GetBlockId() const { return access_ ? blockId_ : 0; }
  // The block for reading; a step without a block raises.
  PCell Block();
  // The block made writable in the state.
  PCell BlockForModify();
  int32_t EntryCount() { return ListEntryCount(Block()); }
  TListBlockRecord Record() { return TListBlockRecord(Block()); }
  // A changed index goes to the step's access too.
  void SetSnapshot(uint32_t index);
  uint32_t Snapshot() const { return snapshot_; }
  // Removes the block from the store: unlocked, the block is first saved into the open
  // snapshots of the root; then the step lets go of it and the session's write state
  // deletes the list object (EInvalidCast outside a write state).
  void DropBlock();

  // The 0-based entry of the step in its block.
  int32_t Position = 0;

 private:
  TDLObjAccess& Access();

  TState2& state_;
  std::unique_ptr<TDLObjAccess> access_;
  uint32_t blockId_ = 0;
  TDataListMan& manager_;
  uint32_t snapshot_;
  uint32_t rootId_;
};

}  // namespace zn
