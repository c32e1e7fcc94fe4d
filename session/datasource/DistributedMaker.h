// Replicated value trees: a value tree of which the client half and the server half each
// hold a copy, kept equal by one-way messages on the tree's transport channel.
//
// `TObjAddrMaker` is a value-block cursor that keeps the object-model addresses stored in
// its children decoded beside their cells. `TDistributedMaker` adds the replication:
// every local write of a node that changes its bytes goes to the peer, at once as
// command 1 or, inside an update block, collected into the root's pending batch and sent
// as command 2 when the outermost block ends (or when the owner sends the batch itself).
//
// Messages on the tree's channel (one-way):
//
//   command  argument 1                       argument 2
//   1        the node's path, a route cell     the node's new cell (empty: cleared)
//   2        the batch: a packed cell object of the tree's shape holding only the changed
//            nodes; a cleared node holds an empty cell of type kDeleteMark
//
// A path is a complete route in the root tree's block. A received change is written
// straight into the block, never sent back, then routed as a notification: a path of
// length 1 goes to the root itself; a longer one to the first sub-tree whose root route
// is its prefix (with the prefix cut off), else to the root with the whole path. Each
// tree that received a notification of its own reports `Changed` once after the message.
//
// Peer input is refused before anything changes: a path must be a sound route cell of at
// least one index, each index between 1 and what a NODE can hold; a batch must be a sound
// packed object; a node cell must be a leaf (a NODE's references would point into the
// peer's block); a subclass checks the cells it interprets (CheckReceived).
//
// A tree without a transport keeps its changes local. One that keeps its batch without a
// transport (KeepsBatchWithoutTransport, on the root) collects what changes inside an
// update block all the same, and sends the batch at the first SendPendingBatch or
// outermost EndUpdate once it has a transport.
//
// Sub-trees view a part of the root's block (LinkTo); they share the root's transport,
// update block and pending batch, and are detached when the root goes first. A tree is
// used by the thread of its transport.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Routes.h"
#include "foundation/Signals.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/access/omAddrs.h"
#include "session/transport/Transport.h"

namespace zn {

// The cell type that marks a cleared node in a batch.
inline constexpr uint8_t kDeleteMark = 11;
// The commands of a tree's channel.
inline constexpr int32_t kTreeNodeChanged = 1;
inline constexpr int32_t kTreeBatch = 2;

class TObjAddrMaker : public TObjMaker {
  ZN_CLASS(TObjAddrMaker, TObjMaker)

 public:
  // The address decoded from child index's cell, cached; nil when the child is empty or
  // holds no address (a damaged address cell raises).
  TOMAddr* GetAddr(int32_t index);
  // Forgets the cached address of the child.
  void DropAddr(int32_t index);
  // With an address: the cached object of the same class (made when there is none)
  // takes a copy of it and its cell form is written through SetCell. Without: the child
  // is emptied and its cache forgotten.
  virtual void SetAddr(int32_t index, const TOMAddr* addr);
  // Also frees the address cache.
  void DropChildren() override;

 private:
  std::map<int32_t, std::unique_ptr<TOMAddr>> addrs_;  // by child index
};

class TDistributedMaker : public TObjAddrMaker {
  ZN_CLASS(TDistributedMaker, TObjAddrMaker)

 public:
  using TNodeEvent = std::function<void(TDistributedMaker& tree, PRoute path)>;
  using TTreeEvent = std::function<void(TDistributedMaker& tree)>;

  TDistributedMaker();
  // Unregisters the channel, leaves the root tree, frees the pending batch and detaches
  // the sub-trees.
  ~TDistributedMaker() override;

  // --- Channel ---------------------------------------------------------------------

  // Each unregisters the channel under the old values, stores the new one and registers
  // again (when both a name and a transport are set).
  void SetTransport(TCustomTransport* transport);
  void SetName(std::string_view name);
  TCustomTransport* Transport() const { return transport_; }
  const std::string& Name() const { return name_; }
  // The peer copy's channel, set directly by the owner.
  std::string RemoteName;

  // --- Writing ---------------------------------------------------------------------

  // Writes as the base cursor does (the tree takes the cell over) and, when the node's
  // bytes change, NodeChanged. An unpacked cell object is stored as its packed copy and
  // freed.
  void WriteNode(int32_t index, PCell cell);
  void SetCell(int32_t index, PCell cell) override { WriteNode(index, cell); }
  // Nothing for an address equal to the one held (SameAs); else the base class's write.
  void SetAddr(int32_t index, const TOMAddr* addr) override;
  // The lowest child of the current node whose cell is empty; ChildCount + 1 when none.
  int32_t FirstFreeIndex() const;

  // --- Update blocks ---------------------------------------------------------------

  // Opens a counted block on the root tree first, then on this one.
  void BeginUpdate();
  // Closes this tree's block; when it was the outermost and a batch is pending, the batch
  // is sent; then the root tree's block is closed. Answers the root tree.
  TDistributedMaker* EndUpdate();
  bool IsUpdating() const { return UpdateCount > 0; }
  // Sends the root's pending batch as one message and frees it, the update blocks
  // staying open; nothing when none is pending. Without a transport the batch is dropped,
  // or kept when the root keeps its batch without a transport.
  void SendPendingBatch();
  // The root's pending batch (nil when none); for inspection.
  PCell PendingBatch() const { return Root().pending_; }

  // --- Sub-trees -------------------------------------------------------------------

  // After the base class's link, the tree becomes a sub-tree of the source's topmost
  // root when the source is a replicated tree, else it has no root tree.
  void LinkTo(TObjMaker* source, int32_t index, int32_t altIndex) override;
  // Also detaches the tree from its root tree.
  void Reset() override;
  // Moves the tree from the old root's sub-tree list to the new root's (nil: none).
  void SetRootMaker(TDistributedMaker* root);
  TDistributedMaker* RootTree() const { return rootTree_; }
  const std::vector<TDistributedMaker*>& SubTrees() const { return subTrees_; }

  // --- Receiving -------------------------------------------------------------------

  // The channel handler: commands 1 and 2; any other raises "Неизвестная команда".
  void HandleCommand(int32_t command, TObjMaker& params);

  // --- Virtual operations ----------------------------------------------------------

  // Calls OnChanged.
  virtual void Changed();
  // Sends the local change of child index of the current node (see above).
  virtual void NodeChanged(int32_t index);

  // Fired with the path (a PRoute) of every node the peer changed.
  TSignal& ChangeSignal() const { return *changeSignal_; }
  TNodeEvent OnNodeChange;
  TTreeEvent OnChanged;
  int32_t UpdateCount = 0;
  // On a root: changes made in an update block before the tree has a transport are
  // collected, not dropped (see the head of the file).
  bool KeepsBatchWithoutTransport = false;
  // Set when a received change concerned this tree; cleared when Changed is called.
  bool ChangedFlag = false;

 protected:
  // Checks one received node before anything is written: its complete path and its cell
  // (nil when it is cleared). Raises to refuse the whole message; nothing here.
  virtual void CheckReceived(PRoute path, PCell cell);

 private:
  struct TReceivedNode {
    std::vector<int32_t> Path;
    PCell Cell;  // inside the message; nil when cleared
  };

  TDistributedMaker& Root() { return rootTree_ != nullptr ? *rootTree_ : *this; }
  const TDistributedMaker& Root() const { return rootTree_ != nullptr ? *rootTree_ : *this; }
  void RegisterChannel();
  void UnregisterChannel();
  void ReceiveNode(TObjMaker& params);
  void ReceiveBatch(TObjMaker& params);
  // The leaves of a batch in child order, each checked.
  std::vector<TReceivedNode> CollectBatch(PCell batch);
  void CheckNode(const std::vector<int32_t>& path, PCell cell);
  // Writes a received cell (a copy of it; nil clears) at a complete path of the block.
  void StoreReceived(const std::vector<int32_t>& path, PCell cell);
  // Routes the notification of a received path.
  void NodeReceived(PRoute path);
  void NotifyNode(PRoute path);
  void FireChanged();

  std::unique_ptr<TSignal> changeSignal_;
  TCustomTransport* transport_ = nullptr;  // not owned
  std::string name_;
  bool registered_ = false;
  TDistributedMaker* rootTree_ = nullptr;     // not owned
  std::vector<TDistributedMaker*> subTrees_;  // not owned
  PCell pending_ = nullptr;                   // owned; the root's only
};

// Start-up of the unit: its log channel "DistributedMaker".
void RegisterDistributedMaker();
void UnregisterDistributedMaker();

}  // namespace zn
