// Replicated value trees (see DistributedMaker.h).
#include "session/datasource/DistributedMaker.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/SysLog.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// Takes the errors that are caught in this unit and not passed on: a failed unregistration in the
// destructor and an exception from Changed.
constinit TUnitLog gLog("DistributedMaker");

// The most children a NODE can hold: its cell's data are 32-bit references.
constexpr int32_t kMaxNodeChildren = (CELL_MAX_SIZE - CELL_HEADER_SIZE) / 4;

// A route owned by a scope.
class TRouteHolder {
 public:
  // Takes over a route that the caller made. A borrowed one, such as the result of Route(), must
  // go through RouteCopy first.
  explicit TRouteHolder(PRoute route) : route_(route) {}
  ~TRouteHolder() { RouteFree(route_); }
  // A copied holder would free the same route twice.
  TRouteHolder(const TRouteHolder&) = delete;
  TRouteHolder& operator=(const TRouteHolder&) = delete;
  // Handing out a reference lets a call such as RouteAdd put another route in place; the
  // destructor frees whichever one is held last.
  PRoute& Get() { return route_; }

 private:
  PRoute route_;
};

// The caller owns the result, which is why the uses below wrap it in a TRouteHolder.
PRoute MakeRoute(const std::vector<int32_t>& path) {
  return RouteMake(std::span<const int32_t>(path.data(), path.size()));
}

}  // namespace

// --- TObjAddrMaker ------------------------------------------------------------------------

TOMAddr* TObjAddrMaker::GetAddr(int32_t index) {
  // Decoded addresses are cached by child index and stay owned by the cache. A child without an
  // address is not cached, so it is examined again on the next call.
  auto cached = addrs_.find(index);
  if (cached != addrs_.end()) return cached->second.get();
  PCell cell = GetCell(index);
  // Only a value cell of an address class holds an address.
  if (cell == nullptr || CellGetType(cell) != CELL_ROUTE || CellGetDataSize(cell) < 1) {
    return nullptr;
  }
  // The first data byte selects the value class, and the size test above ensures that byte exists.
  // This class check is also what justifies the static_cast below.
  const TValueClassInfo* valueClass = FindValueClass(CellGetData(cell)[0]);
  if (valueClass == nullptr || !valueClass->InheritsFrom(TOMAddr::StaticClass())) return nullptr;
  std::unique_ptr<TCustomValue> value = CreateValueFromCell(cell);
  auto* addr = static_cast<TOMAddr*>(value.release());
  addrs_[index].reset(addr);
  return addr;
}

void TObjAddrMaker::DropAddr(int32_t index) {
  addrs_.erase(index);
}

void TObjAddrMaker::SetAddr(int32_t index, const TOMAddr* addr) {
  if (addr == nullptr) {
    SetCell(index, nullptr);
    DropAddr(index);
    return;
  }
  std::unique_ptr<TOMAddr>& cached = addrs_[index];
  // Assigning in place keeps the object, so a pointer obtained earlier from GetAddr stays valid as
  // long as the address class is the same.
  if (cached != nullptr && cached->ClassType() == addr->ClassType()) {
    cached->Assign(*addr);
  } else {
    cached.reset(static_cast<TOMAddr*>(Clone(addr).release()));
  }
  // The cell is made from the cached copy, so the tree and the cache describe the same address.
  TCellPtr cell(SaveToCell(cached.get()));
  SetCell(index, cell.get());
  cell.release();
}

void TObjAddrMaker::DropChildren() {
  TObjMaker::DropChildren();
  // These addresses were decoded from the children that have just been dropped.
  addrs_.clear();
}

// --- TDistributedMaker: life and channel ----------------------------------------------------

TDistributedMaker::TDistributedMaker() : changeSignal_(std::make_unique<TSignal>()) {}

TDistributedMaker::~TDistributedMaker() {
  changeSignal_.reset();
  // The registered handler captures this, so it has to go before the object does; an exception
  // must not leave a destructor, hence the log.
  try {
    UnregisterChannel();
  } catch (const std::exception& e) {
    gLog.WriteOrByName(std::string("Канал дерева не снят: "_cp) + e.what());
  }
  SetRootMaker(nullptr);
  CellFree(pending_);
  // The links are cut directly because SetRootMaker would erase entries from the very list being
  // walked.
  for (TDistributedMaker* sub : subTrees_) sub->rootTree_ = nullptr;
  subTrees_.clear();
}

void TDistributedMaker::SetTransport(TCustomTransport* transport) {
  // Comes before the assignment because unregistering goes through the transport on which the
  // handler was registered. SetName keeps the same order for the old name.
  UnregisterChannel();
  transport_ = transport;
  RegisterChannel();
}

void TDistributedMaker::SetName(std::string_view name) {
  UnregisterChannel();
  name_ = name;
  RegisterChannel();
}

void TDistributedMaker::RegisterChannel() {
  // The channel needs both a transport and a name, so whichever setter supplies the second one
  // registers it.
  if (transport_ == nullptr || name_.empty()) return;
  transport_->RegisterHandler(
      name_, [this](int32_t command, TObjMaker& params, TObjMaker*) { HandleCommand(command, params); },
      this);
  registered_ = true;
}

void TDistributedMaker::UnregisterChannel() {
  if (!registered_) return;
  // Cleared before the call, so an unregistration that raises is not tried again by the
  // destructor.
  registered_ = false;
  transport_->UnregisterHandler(name_);
}

// --- Writing --------------------------------------------------------------------------------

void TDistributedMaker::WriteNode(int32_t index, PCell cell) {
  // The base write stores an unpacked cell object as its packed copy (CellObjSetCell);
  // the comparison with what the node holds needs that form first, so the copy is made
  // here and the base write gets a packed block.
  TCellPtr packed(CellPackedCopy(cell));
  PCell stored = packed != nullptr ? packed.get() : cell;
  // Has to be computed before the write, which replaces the cell being compared.
  const bool same = CellEqual(GetCell(index), stored);
  TObjAddrMaker::SetCell(index, stored);
  if (packed != nullptr) {
    // The tree holds the copy; the block it was given is its own to free.
    packed.release();
    CellFree(cell);
  }
  // An equal cell is stored but not reported, so rewriting the same value causes no traffic.
  if (!same) NodeChanged(index);
}

void TDistributedMaker::SetAddr(int32_t index, const TOMAddr* addr) {
  if (SameAs(GetAddr(index), addr)) return;
  TObjAddrMaker::SetAddr(index, addr);
}

int32_t TDistributedMaker::FirstFreeIndex() const {
  const int32_t count = ChildCount(0);
  // Gaps are filled first: with children 1 and 3 set the answer is 2, with 1 to 3 all set it is 4,
  // and an empty node gives 1.
  for (int32_t i = 1; i <= count; ++i)
    if (GetCell(i) == nullptr) return i;
  return count + 1;
}

void TDistributedMaker::NodeChanged(int32_t index) {
  TDistributedMaker& root = Root();
  // Transport and batch belong to the root, so a sub-tree's changes go through it. Without a
  // transport a change is recorded only inside an update block of a root that keeps its batch.
  if (root.transport_ == nullptr && !(root.KeepsBatchWithoutTransport && root.IsUpdating()))
    return;
  TRouteHolder path(RouteCopy(Route()));
  // Index 0 stands for the node at the current route itself; with route {3, 5} an index of 2 gives
  // {3, 5, 2}.
  if (index != 0) RouteAdd(path.Get(), index);
  PCell node = GetCell(index);
  // A NODE's references point into this block; only leaves can be copied elsewhere.
  if (CellGetType(node) == CELL_NODE) RaiseError("Контейнер не может быть передан ячейкой"_cp);
  TCellPtr copy(CellCopy(node));
  if (root.IsUpdating()) {
    // The batch is a cell object addressed by the tree's own routes, so a later write to a route
    // replaces the earlier one and just the last value is sent.
    if (root.pending_ == nullptr) root.pending_ = CellObjCreate(0);
    // An absent child in a batch means no change, so a deletion needs a mark of its own;
    // CollectBatch turns it back into null.
    if (copy == nullptr) copy.reset(CellCreate(kDeleteMark, nullptr, 0));
    CellObjSetCell(root.pending_, path.Get(), copy.get());
    copy.release();
    return;
  }
  // ReceiveNode reads these by position: the route as child 1 and the cell as child 2.
  root.transport_->Post(root.RemoteName, kTreeNodeChanged,
                        {TMakerArg(RouteToCell(path.Get())), TMakerArg(copy.release())});
}

void TDistributedMaker::Changed() {
  if (OnChanged) OnChanged(*this);
}

// --- Update blocks --------------------------------------------------------------------------

void TDistributedMaker::BeginUpdate() {
  if (rootTree_ != nullptr) rootTree_->BeginUpdate();
  ++UpdateCount;
}

TDistributedMaker* TDistributedMaker::EndUpdate() {
  // Changes collect at the root, so its count decides. After BeginUpdate on a sub-tree and then on
  // the root, the root stands at 2; ending the sub-tree leaves 1 and sends nothing, and ending the
  // root reaches 0 and sends the batch.
  if (UpdateCount > 0 && --UpdateCount == 0 && pending_ != nullptr) SendPendingBatch();
  if (rootTree_ != nullptr) rootTree_->EndUpdate();
  return &Root();
}

void TDistributedMaker::SendPendingBatch() {
  TDistributedMaker& root = Root();
  if (root.pending_ == nullptr) return;
  // Kept for the transport to come, or dropped with the changes of a tree without one.
  if (root.transport_ == nullptr && root.KeepsBatchWithoutTransport) return;
  // The batch is detached before posting, so a change made during Post starts a new one.
  TCellPtr batch(std::exchange(root.pending_, nullptr));
  if (root.transport_ == nullptr) return;
  root.transport_->Post(root.RemoteName, kTreeBatch, {TMakerArg(CellObjCopy(batch.get()))});
}

// --- Sub-trees ------------------------------------------------------------------------------

void TDistributedMaker::LinkTo(TObjMaker* source, int32_t index, int32_t altIndex) {
  TObjAddrMaker::LinkTo(source, index, altIndex);
  auto* tree = dynamic_cast<TDistributedMaker*>(source);
  // Links to the topmost tree and not to the source itself, so nested sub-trees register directly
  // in the root's list. A source that is no distributed tree leaves this one as its own root.
  SetRootMaker(tree != nullptr && tree != this ? &tree->Root() : nullptr);
}

void TDistributedMaker::Reset() {
  SetRootMaker(nullptr);
  TObjAddrMaker::Reset();
}

void TDistributedMaker::SetRootMaker(TDistributedMaker* root) {
  // Keeps rootTree_ and the root's subTrees_ in step; returning early for the same root avoids a
  // second entry in its list.
  if (root == rootTree_) return;
  if (rootTree_ != nullptr) {
    std::vector<TDistributedMaker*>& list = rootTree_->subTrees_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  rootTree_ = root;
  if (rootTree_ != nullptr) rootTree_->subTrees_.push_back(this);
}

// --- Receiving ------------------------------------------------------------------------------

void TDistributedMaker::HandleCommand(int32_t command, TObjMaker& params) {
  switch (command) {
    case kTreeNodeChanged:
      ReceiveNode(params);
      break;
    case kTreeBatch:
      ReceiveBatch(params);
      break;
    default:
      RaiseError("Неизвестная команда"_cp);
  }
  // Runs after the whole command is stored, so a batch of many nodes leads to one Changed call per
  // affected tree.
  FireChanged();
}

// This body accepts everything. It is called before anything of the command is stored, so raising
// here refuses the whole command.
void TDistributedMaker::CheckReceived(PRoute, PCell) {}

void TDistributedMaker::CheckNode(const std::vector<int32_t>& path, PCell cell) {
  // An empty path would address the root itself and is refused.
  if (path.empty() || path.size() > static_cast<size_t>(ROUTE_MAX_LENGTH)) {
    RaiseError("Задан неверный путь"_cp);
  }
  for (int32_t index : path)
    if (index < 1 || index > kMaxNodeChildren) RaiseError("Задан неверный путь"_cp);
  if (CellGetType(cell) == CELL_NODE) RaiseError("Контейнер не может быть передан ячейкой"_cp);
  if (CellGetType(cell) == CELL_OBJECT) CellObjValidate(cell);
  TRouteHolder route(MakeRoute(path));
  CheckReceived(route.Get(), cell);
}

void TDistributedMaker::StoreReceived(const std::vector<int32_t>& path, PCell cell) {
  if (Obj() == nullptr) RaiseError("Передан пустой указатель"_cp);
  TRouteHolder route(MakeRoute(path));
  TCellPtr copy(CellCopy(cell));
  // Writes straight into the object and not through WriteNode, so a received change is not posted
  // back to its sender. The cell is copied because the original belongs to the command's
  // parameters.
  CellObjSetCell(Obj(), route.Get(), copy.get());
  copy.release();
}

void TDistributedMaker::ReceiveNode(TObjMaker& params) {
  // CellToRoute checks the length word against the cell.
  PRoute received = CellToRoute(params.GetCell(1));
  std::vector<int32_t> path;
  const int32_t length = RouteLength(received);
  path.reserve(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) path.push_back(RouteAt(received, i));
  PCell cell = params.GetCell(2);
  // The order matters: check, store, then notify, so that listeners already read the new value.
  CheckNode(path, cell);
  StoreReceived(path, cell);
  TRouteHolder route(MakeRoute(path));
  NodeReceived(route.Get());
}

std::vector<TDistributedMaker::TReceivedNode> TDistributedMaker::CollectBatch(PCell batch) {
  if (CellGetType(batch) != CELL_OBJECT) RaiseError("Ячейка не является объектом"_cp);
  CellObjValidate(batch);
  // Walked with a stack of its own: a batch may nest deeper than the thread's stack.
  struct TLevel {
    PCell Node;
    int32_t Next;
  };
  std::vector<TReceivedNode> nodes;
  std::vector<TLevel> stack;
  std::vector<int32_t> path;
  PCell root = CellObjFind(batch, EmptyRoute);
  // A root that is no NODE has no children to report, so the batch is taken as empty.
  if (CellGetType(root) != CELL_NODE) return nodes;
  stack.push_back({root, 1});
  while (!stack.empty()) {
    TLevel& level = stack.back();
    // A NODE's data are 4-byte references, so 12 bytes mean three children and the level ends once
    // Next is 4.
    if (level.Next > CellGetDataSize(level.Node) / 4) {
      stack.pop_back();
      // The path is one entry shorter than the stack, because the root level has no index; it is
      // already empty when the root is popped.
      if (!path.empty()) path.pop_back();
      continue;
    }
    // Advanced before the push_back below, which may move the stack's elements and invalidate
    // level.
    const int32_t index = level.Next++;
    PCell child = CellObjChild(batch, level.Node, index);
    if (child == nullptr) continue;
    path.push_back(index);
    if (CellGetType(child) == CELL_NODE) {
      // Children of a NODE at this depth would need a route longer than the limit.
      if (path.size() >= static_cast<size_t>(ROUTE_MAX_LENGTH)) RaiseError("Задан неверный путь"_cp);
      stack.push_back({child, 1});
      continue;
    }
    PCell cell = CellGetType(child) == kDeleteMark ? nullptr : child;
    CheckNode(path, cell);
    // The path is copied, but the cell still points into the batch, which must outlive the list.
    nodes.push_back({path, cell});
    path.pop_back();
  }
  return nodes;
}

void TDistributedMaker::ReceiveBatch(TObjMaker& params) {
  // Every node is checked before the first is stored, and all are stored before the first
  // notification, so listeners see the complete batch.
  const std::vector<TReceivedNode> nodes = CollectBatch(params.GetCell(1));
  if (Obj() == nullptr) RaiseError("Передан пустой указатель"_cp);
  for (const TReceivedNode& node : nodes) StoreReceived(node.Path, node.Cell);
  for (const TReceivedNode& node : nodes) {
    TRouteHolder route(MakeRoute(node.Path));
    NodeReceived(route.Get());
  }
}

void TDistributedMaker::NodeReceived(PRoute path) {
  // A direct child of the root concerns this tree itself. A deeper path goes to the first sub-tree
  // whose root route begins it; if there is none, this tree's node listeners hear of it without
  // ChangedFlag being set.
  if (RouteLength(path) == 1) {
    NotifyNode(path);
    ChangedFlag = true;
    return;
  }
  for (TDistributedMaker* sub : subTrees_) {
    PRoute prefix = sub->RootRoute();
    if (!RouteIsPrefix(prefix, path)) continue;
    // The sub-tree gets the path relative to its own root: a root route of {3} and a path of {3,
    // 4, 1} give {4, 1}.
    TRouteHolder tail(RouteTail(path, RouteLength(prefix)));
    sub->NotifyNode(tail.Get());
    sub->ChangedFlag = true;
    return;
  }
  NotifyNode(path);
}

void TDistributedMaker::NotifyNode(PRoute path) {
  // The cell was replaced without SetAddr, so the cached address is stale and must go before
  // listeners call GetAddr. The length test covers an empty tail, when the sub-tree's own root was
  // replaced.
  if (RouteLength(path) > 0) DropAddr(RouteAt(path, 0));
  // The route is passed as a plain integer and freed by the caller after this returns, so a
  // listener that wants to keep it needs a copy.
  changeSignal_->Send(this, nullptr, reinterpret_cast<intptr_t>(path));
  if (OnNodeChange) OnNodeChange(*this, path);
}

void TDistributedMaker::FireChanged() {
  if (ChangedFlag) {
    // Cleared before the call, so a change flagged while Changed runs is kept for the next round.
    ChangedFlag = false;
    // A listener's failure must not keep the other trees from hearing of the change.
    try {
      Changed();
    } catch (const std::exception& e) {
      gLog.WriteOrByName(std::string("Ошибка обработки изменения дерева: "_cp) + e.what());
    }
  }
  // Walks a copy, because a listener may link or unlink a sub-tree and so alter subTrees_ during
  // the loop.
  const std::vector<TDistributedMaker*> subTrees = subTrees_;
  for (TDistributedMaker* sub : subTrees) sub->FireChanged();
}

// --- Start-up -------------------------------------------------------------------------------

void RegisterDistributedMaker() {
  gLog.Open();
}

void UnregisterDistributedMaker() {
  gLog.Close();
}

}  // namespace zn
