#include "objectmodel/engine/storage/StoragePoints.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ScopeExit.h"
#include "foundation/omSimplest.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// A cell put at a place: the block takes it over, or it is freed and the refusal passes
// on.
void PutCell(PCell block, PRoute route, PCell cell) {
  try {
    CellObjSetCell(block, route, cell);
  } catch (...) {
    CellFree(cell);
    throw;
  }
}

// Writes a leaf's data bytes (nil data is zeros, as in a new cell; the data may lie in
// the leaf itself) and its state byte.
void FillLeaf(PCell cell, const void* data, int32_t size, uint8_t state) {
  if (size > 0 && data != nullptr)
    std::memmove(CellGetData(cell), data, static_cast<std::size_t>(size));
  else if (size > 0)
    std::memset(CellGetData(cell), 0, static_cast<std::size_t>(size));
  CellSetType(cell, state);
}

// A leaf of the same size is overwritten where it is (the block is the writer's own, as
// for every write), which spares a new cell and the old one's garbage; false for any
// other place (none, a container, another size), which the caller replaces as a whole.
// The data may lie in the cell itself; nil data is zeros, as in a new cell. The flags of
// the state byte stay, the fill is replaced.
bool OverwriteLeaf(PCell block, PCell cell, const void* data, int32_t size, uint8_t fill) {
  if (cell == nullptr || CellGetType(cell) == CELL_NODE || CellGetDataSize(cell) != size)
    return false;
  CellObjCheckWritable(block);
  FillLeaf(cell, data, size, StateWithFill(THDSPoint::StateOfCell(cell), fill));
  return true;
}

// A leaf of another size is made that size where it lies (CellObjResizeLeafAt), then
// written as OverwriteLeaf writes: the same bytes as a new cell in its place, without the
// new cell and the old one's garbage. False where the foundation has no leaf to resize,
// and for data inside the leaf itself, which a reallocation may move.
bool ResizeLeaf(PCell block, PRoute route, int32_t step1, int32_t step2, PCell cell,
                const void* data, int32_t size, uint8_t fill) {
  if (cell == nullptr || CellGetType(cell) == CELL_NODE) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const std::less<const uint8_t*> before;
  if (bytes != nullptr && !before(bytes, cell) && before(bytes, cell + CellGetSize(cell)))
    return false;
  const uint8_t state = StateWithFill(THDSPoint::StateOfCell(cell), fill);
  PCell resized = CellObjResizeLeafAt(block, route, step1, step2, size);
  if (resized == nullptr) return false;
  FillLeaf(resized, data, size, state);
  return true;
}

}  // namespace

// --- TPointRecord --------------------------------------------------------------------

uint32_t TPointRecord::Word(int32_t index) const {
  if (index < 0 || static_cast<int64_t>(index) * 4 + 4 > size_) return 0;
  return GetU32(data_ + 4 * index);
}

void TPointRecord::CopyTo(uint8_t* out, int32_t count) const {
  if (count <= 0) return;
  const int32_t held = std::min(count, size_);
  if (held > 0) std::memcpy(out, data_, static_cast<std::size_t>(held));
  std::memset(out + held, 0, static_cast<std::size_t>(count - held));
}

// --- THDSPoint: what a kind of point defines -----------------------------------------

THDSPoint::THDSPoint() : route_(RouteCopy(EmptyRoute)) {}

THDSPoint::~THDSPoint() {
  RouteFree(route_);
}

TPointRecord THDSPoint::GetRecord() {
  PCell block = GetData();
  return TPointRecord(CellObjGetProps(block), CellObjGetPropsSize(block));
}

void THDSPoint::SetStateNumber(std::unique_ptr<TObjAttachment>) {
  RaiseError("не поддерживается"_cp);
}

std::shared_ptr<TValCacheSingleObj2> THDSPoint::EnsureValueCache() {
  if (std::shared_ptr<TValCacheSingleObj2> cache = GetValueCache()) return cache;
  if (!KeepsAttachment()) return nullptr;
  SetStateNumber(std::make_unique<TValueCacheAttachment>());
  return GetValueCache();
}

void THDSPoint::WriteRaw(const void* data, int32_t size) {
  PCell block = GetData();
  PCell cell = CellCreate(StateOfCell(CellObjFind(block, route_)), data, size);
  PutCell(block, route_, cell);
}

void THDSPoint::WriteRawState(const void* data, int32_t size, uint8_t fill) {
  PrepareWrite();
  PutRawState(data, size, fill);
}

void THDSPoint::PutRawState(const void* data, int32_t size, uint8_t fill) {
  PCell block = GetData();
  PCell cell = CellObjFind(block, route_);
  if (OverwriteLeaf(block, cell, data, size, fill)) return;
  PutCell(block, route_, CellCreate(StateWithFill(StateOfCell(cell), fill), data, size));
}

void THDSPoint::SetStateByte(uint8_t state) {
  PCell block = GetData();
  // The type byte is changed in place, which the cell-object operations would not
  // check: a protected block refuses it here as they refuse every other write.
  CellObjCheckWritable(block);
  PCell cell = CellObjFind(block, route_);
  if (cell == nullptr) {
    WriteRaw(nullptr, 0);
    cell = CellObjFind(GetData(), route_);
    if (cell == nullptr) AlgorithmicError("THDSPoint.SetStateByte: ячейка не создана"_cp);
  }
  // A container's type byte is what makes it one: changed, its children would be lost.
  if (CellGetType(cell) == CELL_NODE) RaiseError("Байт состояния контейнера не меняется"_cp);
  CellSetType(cell, state);
}

std::unique_ptr<THDSPoint> THDSPoint::CloneAt(int32_t step1, int32_t step2) const {
  std::unique_ptr<THDSPoint> clone = Clone();
  if (step1 != 0) RouteAdd(clone->route_, step1);
  if (step2 != 0) RouteAdd(clone->route_, step2);
  return clone;
}

// --- Cursor --------------------------------------------------------------------------

void THDSPoint::PushSteps(int32_t step1, int32_t step2) const {
  const int32_t length = RouteLength(route_);
  savedLengths_.push_back(length);
  try {
    if (step1 != 0) RouteAdd(route_, step1);
    if (step2 != 0) RouteAdd(route_, step2);
  } catch (...) {
    route_ = RouteSetLength(route_, length);
    savedLengths_.pop_back();
    throw;
  }
}

void THDSPoint::PopSteps() const {
  if (savedLengths_.empty()) AlgorithmicError("THDSPoint.Pop без Push"_cp);
  route_ = RouteSetLength(route_, savedLengths_.back());
  savedLengths_.pop_back();
}

template <typename F>
auto THDSPoint::AtSteps(int32_t step1, int32_t step2, F f) const {
  PushSteps(step1, step2);
  TScopeExit pop([this] { PopSteps(); });
  return f();
}

void THDSPoint::Push(int32_t step1, int32_t step2) {
  PushSteps(step1, step2);
}

void THDSPoint::Pop() {
  PopSteps();
}

void THDSPoint::SetRoute(PRoute route) {
  if (route == nullptr) route = RouteCopy(EmptyRoute);
  if (route == route_) return;
  RouteFree(route_);
  route_ = route;
}

void THDSPoint::Reset() {
  savedLengths_.clear();
  SetRoute(RouteCopy(EmptyRoute));
}

void THDSPoint::TakeRoute(PRoute& route) {
  Reset();
  SetRoute(std::exchange(route, nullptr));
}

// --- Reading -------------------------------------------------------------------------

// The steps are taken from the cell at the route, so a read leaves the route alone.
int32_t THDSPoint::ChildCountAt(int32_t step1, int32_t step2) const {
  PCell cell = FindCellAt(step1, step2);
  return cell != nullptr && CellGetType(cell) == CELL_NODE ? CellGetDataSize(cell) / 4 : 0;
}

bool THDSPoint::GetSpareFlagAt(int32_t step1, int32_t step2) const {
  return (GetStateAt(step1, step2) & vsSpareFlag) != 0;
}

bool THDSPoint::GetValueStateFlagAt(int32_t step1, int32_t step2) const {
  return (GetStateAt(step1, step2) & vsValueStateFlag) != 0;
}

bool THDSPoint::GetRecalcFlagAt(int32_t step1, int32_t step2) const {
  return (GetStateAt(step1, step2) & vsRecalcFlag) != 0;
}

const void* THDSPoint::ReadRawAt(int32_t step1, int32_t step2, int32_t& size) const {
  uint8_t fill;
  return ReadRawFillAt(step1, step2, size, fill);
}

const void* THDSPoint::ReadRawFillAt(int32_t step1, int32_t step2, int32_t& size,
                                     uint8_t& fill) const {
  return RawOfCell(FindCellAt(step1, step2), size, fill);
}

// --- Writing -------------------------------------------------------------------------

void THDSPoint::WriteRawAt(int32_t step1, const void* data, int32_t size) {
  WriteRawAt(step1, 0, data, size);
}

void THDSPoint::WriteRawAt(int32_t step1, int32_t step2, const void* data, int32_t size) {
  AtSteps(step1, step2, [&] { WriteRaw(data, size); });
}

void THDSPoint::WriteRawStateAt(int32_t step1, const void* data, int32_t size, uint8_t fill) {
  WriteRawStateAt(step1, 0, data, size, fill);
}

void THDSPoint::WriteRawStateAt(int32_t step1, int32_t step2, const void* data, int32_t size,
                                uint8_t fill) {
  // A leaf overwritten or resized in place is found from the route without moving it;
  // only a cell to be put in anew needs the steps on the route.
  PrepareWrite();
  PCell block = GetData();
  PCell cell = CellObjFindAt(block, route_, step1, step2);
  if (OverwriteLeaf(block, cell, data, size, fill)) return;
  if (ResizeLeaf(block, route_, step1, step2, cell, data, size, fill)) return;
  AtSteps(step1, step2, [&] { PutRawState(data, size, fill); });
}

void THDSPoint::SetStateByteAt(int32_t step1, int32_t step2, uint8_t state) {
  const bool madePending =
      (state & vsFillMask) == vsPending && GetFillAt(step1, step2) != vsPending;
  AtSteps(step1, step2, [&] { SetStateByte(state); });
  if (madePending) TreeChanged();
}

void THDSPoint::SetFillAt(int32_t step1, int32_t step2, uint8_t fill) {
  SetStateByteAt(step1, step2, StateWithFill(GetStateAt(step1, step2), fill));
}

void THDSPoint::SetFlagAt(int32_t step1, int32_t step2, uint8_t flag, bool on) {
  SetStateByteAt(step1, step2, StateWithFlag(GetStateAt(step1, step2), flag, on));
}

void THDSPoint::SetSpareFlagAt(int32_t step1, int32_t step2, bool on) {
  SetFlagAt(step1, step2, vsSpareFlag, on);
}

void THDSPoint::SetValueStateFlagAt(int32_t step1, int32_t step2, bool on) {
  SetFlagAt(step1, step2, vsValueStateFlag, on);
}

void THDSPoint::SetRecalcFlagAt(int32_t step1, int32_t step2, bool on) {
  SetFlagAt(step1, step2, vsRecalcFlag, on);
}

void THDSPoint::DeleteChildAt(int32_t step1) {
  AtSteps(step1, 0, [this] { CellObjDeleteAt(GetData(), route_); });
  TreeChanged();
}

// --- Tree copies ---------------------------------------------------------------------

namespace {

// One container on the way down: its child count and the child copied next.
struct TCopyLevel {
  int32_t Count;
  int32_t Next;
};

// Copies the subtree at sourceRoute of source to destRoute of dest. The walk keeps its
// own stack rather than recursing, so a deep tree from outside cannot exhaust the call
// stack; both routes grow and shrink together, so the copy keeps every child position.
void CopySubtree(PCell source, PRoute& sourceRoute, PCell dest, PRoute& destRoute) {
  std::vector<TCopyLevel> levels;
  // The cell at the current routes: a leaf is copied, a container with children entered
  // at its first child.
  auto visit = [&] {
    PCell cell = CellObjFind(source, sourceRoute);
    if (cell == nullptr) return;
    if (CellGetType(cell) != CELL_NODE) {
      PutCell(dest, destRoute, CellCopy(cell));
      return;
    }
    const int32_t count = CellObjChildCount(source, sourceRoute);
    if (count == 0) return;
    levels.push_back({count, 1});
    RouteAdd(sourceRoute, 1);
    RouteAdd(destRoute, 1);
  };
  visit();
  while (!levels.empty()) {
    TCopyLevel& level = levels.back();
    if (level.Next > level.Count) {
      levels.pop_back();
      RouteTruncate(sourceRoute, 1);
      RouteTruncate(destRoute, 1);
      continue;
    }
    const int32_t child = level.Next++;
    RouteSetLast(sourceRoute, child);
    RouteSetLast(destRoute, child);
    visit();
  }
}

}  // namespace

void CopyTree(const THDSPoint& source, THDSPoint& dest) {
  // A tree copied onto itself (a list read from its place and written back) stays.
  if (source.SameBlockAs(dest) && RouteEqual(source.Route(), dest.Route())) return;
  THDSPoint& target = dest.PrepareWrite();
  PCell destBlock = target.GetData();
  PRoute destRoute = RouteCopy(target.Route());
  PRoute sourceRoute = RouteCopy(source.Route());
  TScopeExit free([&] {
    RouteFree(sourceRoute);
    RouteFree(destRoute);
  });
  CellObjClearAt(destBlock, destRoute);
  CopySubtree(source.GetData(), sourceRoute, destBlock, destRoute);
  target.TreeChanged();
}

std::unique_ptr<THDSPoint> CopyOfPoint(const THDSPoint* point, bool deep) {
  if (point == nullptr) return nullptr;
  if (!deep) return point->Clone();
  std::unique_ptr<HDSPPtrImpl> copy = HDSPPtrImpl::Create(true);
  CopyTree(*point, *copy);
  return copy;
}

void CopyTreeToAt(const THDSPoint& source, THDSPoint& dest, int32_t step1, int32_t step2) {
  std::unique_ptr<THDSPoint> clone = dest.CloneAt(step1, step2);
  CopyTree(source, *clone);
}

void CopyTreeFromAt(const THDSPoint& holder, THDSPoint& dest, int32_t step1, int32_t step2) {
  std::unique_ptr<THDSPoint> clone = holder.CloneAt(step1, step2);
  CopyTree(*clone, dest);
}

void CopyObjRecord(THDSPoint& point, TObjRecordBytes& record) {
  point.GetRecord().CopyTo(record.data(), kObjRecordSize);
}

void CopyHeaderWords(THDSPoint& point, THeaderWords& header) {
  const TPointRecord record = point.GetRecordWords();
  for (int32_t i = 0; i < kHeaderWordCount; ++i) header[i] = record.Word(i);
}

// --- HDSPPtrImpl ---------------------------------------------------------------------

HDSPPtrImpl::HDSPPtrImpl(PCell block, bool owned) : block_(block), owned_(owned) {}

HDSPPtrImpl::~HDSPPtrImpl() {
  SetData(nullptr);
}

std::unique_ptr<HDSPPtrImpl> HDSPPtrImpl::Create(bool owned) {
  TCellPtr block(CellObjCreate(0));
  auto point = std::make_unique<HDSPPtrImpl>(block.get(), owned);
  block.release();
  return point;
}

std::unique_ptr<HDSPPtrImpl> HDSPPtrImpl::CreateOver(PCell block, bool owned) {
  return std::make_unique<HDSPPtrImpl>(block, owned);
}

std::unique_ptr<HDSPPtrImpl> HDSPPtrImpl::CreateWithHeader(bool owned) {
  TCellPtr block(CellObjCreate(POINT_REF_PROPS_SIZE));
  auto point = std::make_unique<HDSPPtrImpl>(block.get(), owned);
  block.release();
  return point;
}

void HDSPPtrImpl::SetData(PCell block) {
  if (block == block_) return;
  if (owned_) CellObjFree(block_);
  block_ = block;
}

PCell HDSPPtrImpl::ExtractData() {
  return std::exchange(block_, nullptr);
}

std::unique_ptr<THDSPoint> HDSPPtrImpl::Clone() const {
  auto clone = std::make_unique<HDSPPtrImpl>(block_, false);
  clone->SetRoute(RouteCopy(Route()));
  return clone;
}

}  // namespace zn
