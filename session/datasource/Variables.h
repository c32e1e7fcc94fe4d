// Variable lists: slots of object-model variables whose addresses and values are kept
// equal on the client and on the server through a replicated tree of their own.
//
// Tree nodes (children of the tree's root):
//
//   1        the changed-slot list of the last flush: a raw cell of 32-bit slot indices
//   2n + 2   the address of slot n (an address value cell; empty for an empty slot)
//   2n + 3   the value of slot n (a TOMValue cell)
//
// The tree's update block is opened when the list is made and never closed: every node
// written collects in the pending batch until FlushValues sends it as one message, so
// changes made on one side stay invisible to the other until then. What is written before
// the tree has a transport collects too and goes with the first flush once it has one. The receiving list
// applies the batch, takes slot numbers only from nodes the tree has accepted (the
// foundation's cell limit bounds them), and fires OnChange for the slots named in node 1.
// Its tree refuses, before anything changes, an address node that is not a variable
// address and a value node that is not a sound TOMValue cell.
//
// Stored form (key "Vars" of a form or a data source's settings): a value block whose
// child 2n + 2 is the address of slot n and, only for a global variable with SaveValue,
// child 2n + 1 a copy of slot n's value node.
//
// Invariants: every slot with a value has an address; ChangedSlots holds each slot at
// most once, oldest first. A list is used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Lists.h"
#include "foundation/Signals.h"
#include "foundation/platform/Component.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omGlobal.h"
#include "session/datasource/CommonDS.h"
#include "session/datasource/DistributedMaker.h"

namespace zn {

class TState2;

// What the server session hands to a variable list for loading user values: the
// seance's client number and read state (not owned) and a cached object it frees.
class TUserDataStore : public TObject {
  ZN_CLASS(TUserDataStore, TObject)

 public:
  TUserDataStore(int32_t clientNumber, TState2* readState)
      : ClientNumber(clientNumber), ReadState(readState) {}

  const int32_t ClientNumber;
  TState2* const ReadState;
  std::unique_ptr<TObject> Cached;
};

// The tree of a variable list: checks the nodes it receives.
class TSCVarTree : public TDistributedMaker {
  ZN_CLASS(TSCVarTree, TDistributedMaker)

 protected:
  void CheckReceived(PRoute path, PCell cell) override;
};

class TSCVarList : public TComponent {
  ZN_CLASS(TSCVarList, TComponent)

 public:
  explicit TSCVarList(TComponent* owner = nullptr);
  ~TSCVarList() override;

  // --- Slots -----------------------------------------------------------------------

  int32_t Count() const { return slots_.Count(); }
  // The address of the slot; nil for an empty slot. A slot outside the list raises the
  // record array's index error.
  TOMVarAddr* GetAddr(int32_t slot) const;
  // The slot holding an equal address; -1 when none.
  int32_t IndexOf(const TOMVarAddr& addr) const;
  bool Contains(const TOMVarAddr& addr) const { return IndexOf(addr) >= 0; }
  // The lowest slot without an address, else Count.
  int32_t FirstFreeSlot() const;
  // A new owning list of copies of all addresses (nil entries for empty slots).
  std::unique_ptr<TObjList> CopyAddrs() const;

  // Stores the address (taken over) in FirstFreeSlot, writes its node and marks the slot
  // changed.
  void AddVar(std::unique_ptr<TOMVarAddr> addr);
  // Empties the slot's address and value nodes, clears the slot and sets Dirty; nothing
  // for an address not in the list.
  void RemoveVar(const TOMVarAddr& addr);
  // The slot's value, made on first use for the variable's type and physics and loaded
  // from the slot's value node when the tree holds one. An address not in the list raises
  // the record array's error ("Массив пуст" while the list never held a slot, else
  // "Индекс выходит за пределы массива").
  TOMValue& GetValue(const TOMVarAddr& addr);

  // MarkChanged of the address's slot, then OnChange with the address.
  void ValueChanged(const TOMVarAddr& addr);
  // Moves the slot to the end of ChangedSlots and sets Dirty.
  void MarkChanged(int32_t slot);
  // OnChange with the address.
  void NotifyChanged(const TOMVarAddr& addr);
  // Unless Dirty, only sends a batch still pending from a flush without transport.
  // Otherwise node 1 := ChangedSlots, the value node of each of them that has a value :=
  // that value's cell, ChangedSlots emptied, and the pending batch sent as one message.
  void FlushValues();

  // The address of the variable whose name equals the name ignoring case; nil when none.
  TOMVarAddr* FindByName(std::string_view name) const;
  // The address in the list whose variable refers to the global variable; nil when none.
  static TOMVarAddr* FindRefVarOf(const TSCVarList& list, const TOMVarAddr& globalAddr);

  // --- Stored form -----------------------------------------------------------------

  // A new stored block, owned by the caller.
  PCell SaveTo() const;
  // Empties the slots, then loads every address of the block (and its value child, when
  // present) into its slot, from the last slot to the first, each marked changed. A
  // block whose address child does not decode is refused before the list changes.
  void LoadFrom(PCell block);
  // Does nothing.
  void LoadUserValues(TUserDataStore*) {}

  // --- Nodes -----------------------------------------------------------------------

  void SetAddrNode(int32_t slot, PCell cell);
  void SetValueNode(int32_t slot, PCell cell);
  void SetChangedNode(PCell cell);
  // The value node of the slot, not copied; nil when empty.
  PCell GetValueBlock(int32_t slot) const;
  // The slot indices of node 1 (whole 32-bit entries of a raw cell).
  std::vector<int32_t> GetChangedList() const;

  // --- State -----------------------------------------------------------------------

  TSCVarTree& Tree() const { return *tree_; }
  // Fired with the variable's address (a TOMVarAddr*) when its value changed here or
  // arrived from the peer.
  TSignal& OnChange() const { return *onChange_; }
  const std::vector<int32_t>& ChangedSlots() const { return changedSlots_; }
  bool Dirty = false;
  // The access object the variables are looked up in; nil: AccessOf's answer.
  TOMGlobal* Global = nullptr;
  // Asked when Global is nil: the access object of what owns the list (a data source
  // binds its own); unset or answering nil: the process-wide one.
  std::function<TOMGlobal*()> AccessOf;

 private:
  struct TSlot {
    TOMVarAddr* Address;  // owned
    TOMValue* Value;      // owned
  };

  TSlot& Slot(int32_t slot) const { return slots_.ItemAs<TSlot>(slot); }
  TOMGlobal* Access() const;
  std::shared_ptr<TOMCustomVar> VarOf(const TOMVarAddr& addr) const;
  // The handlers of the tree.
  void NodeReceived(PRoute path);
  void ValuesReceived();

  TRecordArray slots_{static_cast<int32_t>(sizeof(TSlot))};
  std::vector<int32_t> changedSlots_;
  std::unique_ptr<TSignal> onChange_;
  std::unique_ptr<TSCVarTree> tree_;
};

}  // namespace zn
