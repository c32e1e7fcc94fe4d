// Variable lists (see Variables.h).
#include "session/datasource/Variables.h"

#include <algorithm>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omVars.h"

namespace zn {

namespace {

// The nodes of slot n and the changed-slot list.
constexpr int32_t kChangedNode = 1;
// Slot 0 uses nodes 2 and 3, slot 5 uses 12 and 13. CheckReceived and NodeReceived tell the two
// kinds apart by parity: even is an address, odd a value.
constexpr int32_t AddrNode(int32_t slot) { return 2 * slot + 2; }
constexpr int32_t ValueNode(int32_t slot) { return 2 * slot + 3; }
// The value child of slot n in the stored form.
constexpr int32_t StoredValueChild(int32_t slot) { return 2 * slot + 1; }

// Writes a cell made by the caller, freeing it when the write refuses.
void WriteNew(TObjMaker& maker, int32_t index, PCell made) {
  // The guard lets go only after WriteCell has returned. A null cell is passed to empty a node.
  TCellPtr cell(made);
  maker.WriteCell(index, cell.get());
  cell.release();
}

// A new variable address decoded from a cell; a cell of another kind raises.
std::unique_ptr<TOMVarAddr> DecodeAddr(PCell cell) {
  auto addr = std::make_unique<TOMVarAddr>();
  LoadFromCell(*addr, cell);
  return addr;
}

}  // namespace

// --- TSCVarTree ---------------------------------------------------------------------------

void TSCVarTree::CheckReceived(PRoute path, PCell cell) {
  // Emptied nodes and the changed-slot list in node 1 pass without a check here; ValuesReceived
  // tests the range of the slot numbers itself.
  if (RouteLength(path) != 1 || cell == nullptr) return;
  const int32_t index = RouteAt(path, 0);
  if (index < AddrNode(0)) return;
  if (index % 2 == 0) {
    // Decoded just for the error it raises; NodeReceived decodes the accepted cell again into the
    // slot.
    DecodeAddr(cell);
  } else {
    TOMValue::CheckCell(cell);
  }
}

// --- TSCVarList: slots --------------------------------------------------------------------

TSCVarList::TSCVarList(TComponent* owner)
    : TComponent(owner),
      onChange_(std::make_unique<TSignal>(this)),
      tree_(TObjMaker::CreateNew<TSCVarTree>()) {
  // The slots are plain records with raw pointers, so this handler is what frees their contents.
  // The exchange leaves nulls behind, which makes a second pass over a record harmless.
  slots_.OnFinalizeRecord = [](void* record) {
    auto* slot = static_cast<TSlot*>(record);
    delete std::exchange(slot->Address, nullptr);
    delete std::exchange(slot->Value, nullptr);
  };
  // NodeReceived brings single slots up to date without announcing anything; ValuesReceived then
  // tells the listeners.
  tree_->OnNodeChange = [this](TDistributedMaker&, PRoute path) { NodeReceived(path); };
  tree_->OnChanged = [this](TDistributedMaker&) { ValuesReceived(); };
  // Slots added before the list is connected reach the peer with the first flush after.
  tree_->KeepsBatchWithoutTransport = true;
  tree_->BeginUpdate();
}

TSCVarList::~TSCVarList() {
  // The tree's handlers capture this list and touch slots_, so the tree goes before the slots do.
  tree_.reset();
  slots_.Clear();
}

TOMVarAddr* TSCVarList::GetAddr(int32_t slot) const {
  return Slot(slot).Address;
}

int32_t TSCVarList::IndexOf(const TOMVarAddr& addr) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameAs(Slot(i).Address, &addr)) return i;
  return -1;
}

int32_t TSCVarList::FirstFreeSlot() const {
  // Gaps are reused because slot numbers are node numbers and must not shift: with slot 1 of 0 to
  // 2 empty, the next variable goes into 1 and the count stays 3.
  for (int32_t i = 0; i < Count(); ++i)
    if (Slot(i).Address == nullptr) return i;
  return Count();
}

std::unique_ptr<TObjList> TSCVarList::CopyAddrs() const {
  auto list = std::make_unique<TObjList>(freeObject);
  for (int32_t i = 0; i < Count(); ++i) {
    const TOMVarAddr* addr = Slot(i).Address;
    // The nil entries keep each list index equal to its slot number.
    list->Add(addr != nullptr ? static_cast<TObject*>(Clone(addr).release()) : nullptr);
  }
  return list;
}

TOMGlobal* TSCVarList::Access() const {
  // Asked afresh on each lookup and not cached, so a later change of Global or of AccessOf's
  // answer takes effect at once.
  if (Global != nullptr) return Global;
  TOMGlobal* bound = AccessOf ? AccessOf() : nullptr;
  return bound != nullptr ? bound : OMGlobal();
}

std::shared_ptr<TOMCustomVar> TSCVarList::VarOf(const TOMVarAddr& addr) const {
  TOMGlobal* global = Access();
  return global != nullptr ? global->GetVar(addr) : nullptr;
}

void TSCVarList::AddVar(std::unique_ptr<TOMVarAddr> addr) {
  if (addr == nullptr) RaiseError("Передан пустой указатель"_cp);
  // The address is encoded before any slot is touched, so a failure here leaves the list as it
  // was.
  TCellPtr cell(SaveToCell(addr.get()));
  const int32_t slot = FirstFreeSlot();
  if (slot == Count()) slots_.SetCount(slot + 1);
  Slot(slot).Address = addr.release();
  SetAddrNode(slot, cell.release());
  MarkChanged(slot);
}

void TSCVarList::RemoveVar(const TOMVarAddr& addr) {
  const int32_t slot = IndexOf(addr);
  if (slot < 0) return;
  // The slot is not marked changed; Dirty alone makes the next FlushValues send the emptied nodes.
  SetAddrNode(slot, nullptr);
  SetValueNode(slot, nullptr);
  // This frees the slot's address, which may be the very object addr refers to, so addr must not
  // be read afterwards.
  slots_.ClearItem(slot);
  Dirty = true;
}

// The reference stays valid until the slot's value is freed, which happens when a new value node
// arrives from the peer, or in RemoveVar or LoadFrom.
TOMValue& TSCVarList::GetValue(const TOMVarAddr& addr) {
  const int32_t index = IndexOf(addr);
  TSlot& slot = Slot(index);
  if (slot.Value != nullptr) return *slot.Value;
  std::shared_ptr<TOMCustomVar> var = VarOf(addr);
  std::shared_ptr<TOMType> type = var != nullptr ? var->GetValueType() : nullptr;
  // A variable that cannot be resolved gets type 0 and physics 0, and a value node is still loaded
  // into it.
  auto value = std::make_unique<TOMValue>(type != nullptr ? type->Id : 0,
                                          var != nullptr ? var->GetValPhys() : 0);
  if (PCell node = tree_->GetCell(ValueNode(index))) LoadFromCell(*value, node);
  // Stored only after loading succeeded; if LoadFromCell raises, the slot keeps no value and the
  // next call starts again.
  slot.Value = value.release();
  return *slot.Value;
}

// --- Changes ------------------------------------------------------------------------------

void TSCVarList::ValueChanged(const TOMVarAddr& addr) {
  // The new value is not written to its node here: a caller changes the object from GetValue,
  // calls this, and FlushValues later encodes it.
  MarkChanged(IndexOf(addr));
  NotifyChanged(addr);
}

void TSCVarList::MarkChanged(int32_t slot) {
  Slot(slot);  // raises for a slot outside the list
  // Marking slot 2 in the list 0, 2, 3 gives 0, 3, 2.
  changedSlots_.erase(std::remove(changedSlots_.begin(), changedSlots_.end(), slot),
                      changedSlots_.end());
  changedSlots_.push_back(slot);
  Dirty = true;
}

void TSCVarList::NotifyChanged(const TOMVarAddr& addr) {
  // Listeners get a pointer to the caller's address object, not to a copy.
  onChange_->Send(this, nullptr, reinterpret_cast<intptr_t>(&addr));
}

void TSCVarList::FlushValues() {
  if (!Dirty) {
    // A flush made before the list had a transport left its batch pending.
    tree_->SendPendingBatch();
    return;
  }
  Dirty = false;
  const auto count = static_cast<int32_t>(changedSlots_.size());
  // Slots 0 and 3 give 8 bytes. After a removal alone the cell is empty, and it replaces the list
  // of the previous flush, so the peer does not announce those slots again.
  TCellPtr list(CellCreate(CELL_NONE, nullptr, 4 * count));
  for (int32_t i = 0; i < count; ++i) PutI32(CellGetData(list.get()) + 4 * i, changedSlots_[i]);
  SetChangedNode(list.release());
  for (int32_t slot : changedSlots_) {
    // A marked slot may have been removed since, or its value never asked for. In the second case
    // the node already holds what there is, such as the copy LoadFrom wrote, and must be left
    // alone.
    if (slot >= Count() || Slot(slot).Value == nullptr) continue;
    SetValueNode(slot, SaveToCell(Slot(slot).Value));
  }
  changedSlots_.clear();
  tree_->SendPendingBatch();
}

// --- Lookups ------------------------------------------------------------------------------

TOMVarAddr* TSCVarList::FindByName(std::string_view name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TOMVarAddr* addr = Slot(i).Address;
    if (addr == nullptr) continue;
    std::shared_ptr<TOMCustomVar> var = VarOf(*addr);
    // The result is the slot's own address, still owned by the list.
    if (var != nullptr && AnsiSameText(var->GetName(), name)) return addr;
  }
  return nullptr;
}

TOMVarAddr* TSCVarList::FindRefVarOf(const TSCVarList& list, const TOMVarAddr& globalAddr) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    TOMVarAddr* addr = list.Slot(i).Address;
    if (addr == nullptr) continue;
    // The cast gives null both for a variable that cannot be resolved and for one that is not a
    // reference, so both are skipped.
    auto ref = std::dynamic_pointer_cast<TOMRefVar>(list.VarOf(*addr));
    if (ref != nullptr && ref->GetGlobalVar() != nullptr &&
        ref->GetGlobalVar()->Id == globalAddr.VarId) {
      return addr;
    }
  }
  return nullptr;
}

// --- Stored form --------------------------------------------------------------------------

PCell TSCVarList::SaveTo() const {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  for (int32_t slot = Count() - 1; slot >= 0; --slot) {
    const TOMVarAddr* addr = Slot(slot).Address;
    if (addr == nullptr) continue;
    WriteNew(*maker, AddrNode(slot), SaveToCell(addr));
    auto global = std::dynamic_pointer_cast<TOMGlobalVar>(VarOf(*addr));
    // The value comes from the node and not from the slot's object, so a change enters the stored
    // form only after FlushValues has written it.
    PCell value = GetValueBlock(slot);
    if (global != nullptr && global->SaveValue && value != nullptr) {
      WriteNew(*maker, StoredValueChild(slot), CellCopy(value));
    }
  }
  return maker->ExtractObj(true);
}

void TSCVarList::LoadFrom(PCell block) {
  struct TLoaded {
    int32_t Slot;
    std::unique_ptr<TOMVarAddr> Addr;
    PCell Value;  // inside the block; nil when none
  };
  // Every address is decoded before the list changes.
  std::unique_ptr<TObjMaker> stored = TObjMaker::CreateOn(block, false);
  std::vector<TLoaded> loaded;
  // The last child is the address of the last slot, 2n + 2, so 6 children give 6 / 2 - 1 = slot 2.
  // An empty block gives -1 and the loop does not run.
  for (int32_t slot = stored->ChildCount(0) / 2 - 1; slot >= 0; --slot) {
    PCell addr = stored->GetCell(AddrNode(slot));
    if (addr == nullptr) continue;
    // Value children are numbered differently here than in the tree: slot 2 has child 5 in the
    // block but node 7 in the tree.
    loaded.push_back({slot, DecodeAddr(addr), stored->GetCell(StoredValueChild(slot))});
  }
  // The old nodes must be emptied while the slots still tell which ones were filled. Dirty is set
  // here so that the emptying is sent even when the block holds no address.
  for (int32_t slot = 0; slot < Count(); ++slot) {
    if (Slot(slot).Address == nullptr) continue;
    SetAddrNode(slot, nullptr);
    SetValueNode(slot, nullptr);
    Dirty = true;
  }
  slots_.Clear();
  // The old numbers may lie beyond the end of the new list.
  changedSlots_.clear();
  for (TLoaded& entry : loaded) {
    TCellPtr cell(SaveToCell(entry.Addr.get()));
    // Entries run from the highest slot down, so the first one already sizes the list for the
    // rest.
    slots_.EnsureCount(entry.Slot + 1);
    Slot(entry.Slot).Address = entry.Addr.release();
    SetAddrNode(entry.Slot, cell.release());
    // The cell belongs to the block, so the tree is given a copy.
    if (entry.Value != nullptr) SetValueNode(entry.Slot, CellCopy(entry.Value));
    MarkChanged(entry.Slot);
  }
}

// --- Nodes --------------------------------------------------------------------------------

void TSCVarList::SetAddrNode(int32_t slot, PCell cell) {
  WriteNew(*tree_, AddrNode(slot), cell);
  tree_->DropAddr(AddrNode(slot));
}

void TSCVarList::SetValueNode(int32_t slot, PCell cell) {
  WriteNew(*tree_, ValueNode(slot), cell);
}

void TSCVarList::SetChangedNode(PCell cell) {
  WriteNew(*tree_, kChangedNode, cell);
}

PCell TSCVarList::GetValueBlock(int32_t slot) const {
  return tree_->GetCell(ValueNode(slot));
}

std::vector<int32_t> TSCVarList::GetChangedList() const {
  std::vector<int32_t> slots;
  PCell cell = tree_->GetCell(kChangedNode);
  if (CellGetType(cell) != CELL_NONE) return slots;
  const uint8_t* data = CellGetData(cell);
  // A cell of 10 bytes gives two slots; the odd 2 bytes are ignored.
  for (int32_t i = 0; i + 4 <= CellGetDataSize(cell); i += 4) slots.push_back(GetI32(data + i));
  return slots;
}

// --- Receiving ----------------------------------------------------------------------------

void TSCVarList::NodeReceived(PRoute path) {
  if (RouteLength(path) != 1) return;
  const int32_t index = RouteAt(path, 0);
  if (index < AddrNode(0)) return;
  if (index % 2 == 1) {
    // The value is loaded again from the node on the next GetValue.
    const int32_t slot = (index - 3) / 2;
    if (slot < Count()) delete std::exchange(Slot(slot).Value, nullptr);
    return;
  }
  const int32_t slot = (index - 2) / 2;
  PCell cell = tree_->GetCell(index);
  if (cell == nullptr) {
    // The slot becomes empty but stays in the list, so the slots after it keep their numbers.
    if (slot < Count()) slots_.ClearItem(slot);
    return;
  }
  // The tree accepted the node, so the slot number is bounded by what a NODE can hold.
  slots_.EnsureCount(slot + 1);
  TSlot& record = Slot(slot);
  if (record.Address == nullptr) record.Address = new TOMVarAddr();
  // An existing address object is loaded in place, so pointers obtained from GetAddr remain valid
  // when the peer replaces the address.
  LoadFromCell(*record.Address, cell);
}

void TSCVarList::ValuesReceived() {
  for (int32_t slot : GetChangedList()) {
    // These numbers come from the peer and may name slots this list does not have. Listeners are
    // notified without MarkChanged, so a received value is not sent back.
    if (slot < 0 || slot >= Count()) continue;
    const TOMVarAddr* addr = Slot(slot).Address;
    if (addr != nullptr) NotifyChanged(*addr);
  }
}

}  // namespace zn
