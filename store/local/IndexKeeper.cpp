// Index keepers. The two child controllers decide how OpenChild and CloseChild move:
// the plain one steps the keeper's own cursor into the item, the compressing one unpacks
// a top-level item into a cursor of its own and packs it back at the outermost close.
#include "store/local/IndexKeeper.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/StartDir.h"
#include "foundation/ZLIB2.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

// --- TKeeperValue ------------------------------------------------------------------

std::string TKeeperValue::KindName() const {
  // The names go into the text of CannotConvert; text values report themselves as "String", not
  // "Text".
  switch (kind_) {
    case TKind::Empty:
      return "Empty";
    case TKind::Boolean:
      return "Boolean";
    case TKind::ShortInt:
      return "ShortInt";
    case TKind::Byte:
      return "Byte";
    case TKind::SmallInt:
      return "SmallInt";
    case TKind::Word:
      return "Word";
    case TKind::Integer:
      return "Integer";
    case TKind::LongWord:
      return "LongWord";
    case TKind::Int64:
      return "Int64";
    case TKind::Single:
      return "Single";
    case TKind::Double:
      return "Double";
    case TKind::Date:
      return "Date";
    case TKind::Text:
      return "String";
  }
  return "Unknown";
}

// Boolean is left out although its value sits in int_ too: AsBoolean has to name it separately,
// and AsInteger, AsFloat and AsString refuse a Boolean value.
bool TKeeperValue::IsIntegerKind() const {
  switch (kind_) {
    case TKind::ShortInt:
    case TKind::Byte:
    case TKind::SmallInt:
    case TKind::Word:
    case TKind::Integer:
    case TKind::LongWord:
    case TKind::Int64:
      return true;
    default:
      return false;
  }
}

void TKeeperValue::CannotConvert(std::string_view target) const {
  throw EConvertError(
      Format("Could not convert variant of type (%s) into type (%s)", {KindName(), target}));
}

bool TKeeperValue::AsBoolean() const {
  if (kind_ == TKind::Boolean || IsIntegerKind()) return int_ != 0;
  CannotConvert("Boolean");
}

int32_t TKeeperValue::AsInteger() const {
  // An unsigned value keeps its 32 bits instead of being range-checked, so 4294967295 comes back
  // as -1. This has to come before the general integer branch, whose range check would raise for
  // it.
  if (kind_ == TKind::LongWord) return static_cast<int32_t>(static_cast<uint32_t>(int_));
  if (IsIntegerKind()) {
    // Only Int64 can fail here, since the narrower kinds fit: 2147483648 raises instead of
    // wrapping.
    if (int_ < std::numeric_limits<int32_t>::min() || int_ > std::numeric_limits<int32_t>::max())
      CannotConvert("Integer");
    return static_cast<int32_t>(int_);
  }
  int32_t value;
  // Text counts only if the whole conversion succeeds. Other text falls through to the error, as
  // do the floating kinds, which are not rounded.
  if (kind_ == TKind::Text && TryStrToInt(text_, value)) return value;
  CannotConvert("Integer");
}

// Integers widen to double, so an Int64 beyond 2^53 may lose its low digits. Text is not parsed
// here, unlike in AsInteger; it raises.
double TKeeperValue::AsFloat() const {
  switch (kind_) {
    case TKind::Single:
    case TKind::Double:
    case TKind::Date:
      return float_;
    default:
      if (IsIntegerKind()) return static_cast<double>(int_);
      CannotConvert("Double");
  }
}

std::string TKeeperValue::AsString() const {
  if (kind_ == TKind::Text) return text_;
  if (IsIntegerKind()) return IntToStr(int_);
  CannotConvert("String");
}

// --- Cells and values --------------------------------------------------------------

TKeeperValue CellToVariant(PCell cell) {
  switch (CellGetType(cell)) {
    case CELL_BOOL:
      return TKeeperValue(CellToBool(cell, false));
    case CELL_INT:
      return TKeeperValue(CellToInt(cell));
    case CELL_FLAGS:
      // Flags leave as a plain integer, so the value no longer tells that it came from a flags
      // cell.
      return TKeeperValue(static_cast<int32_t>(CellToFlags(cell)));
    case CELL_FLOAT:
      return TKeeperValue(static_cast<double>(CellToFloat(cell, 0)));
    case CELL_STR:
      return TKeeperValue(CellToStr(cell));
    default:
      break;
  }
  CaseOutOfRange("CellGetType(ACell)");
}

PCell VariantToCell(const TKeeperValue& value) {
  using K = TKeeperValue::TKind;
  switch (value.Kind()) {
    case K::SmallInt:
      return StrToCell(value.AsString());
    case K::ShortInt:
    case K::Byte:
    case K::Word:
    case K::Integer:
    case K::LongWord:
    case K::Int64:
      // AsInteger sets the limits: a LongWord above 2147483647 is stored as a negative number, and
      // an Int64 outside 32 bits raises before a cell is made.
      return IntToCell(value.AsInteger());
    case K::Single:
    case K::Double:
    case K::Date:
      return FloatToCell(-1, static_cast<long double>(value.AsFloat()));
    case K::Text:
      return StrToCell(value.AsString());
    case K::Boolean:
      return BoolToCell(value.AsBoolean() ? -1 : 0);
    case K::Empty:
      break;
  }
  CaseOutOfRange("VarType(Value)");
}

// --- Compressed cell objects -------------------------------------------------------

PCell CompressCellObject(PCell obj, uint8_t cellType) {
  if (!obj) return nullptr;
  TCellPtr copy;
  PCell packed = obj;
  // Deflating reads one run of CellGetSize bytes, so the object must lie in a single block. An
  // object that is not packed is copied first and itself stays as it was, which lets a cached
  // cursor go on working on it after its close.
  if (!CellObjIsPacked(obj)) {
    copy.reset(CellObjCopy(obj));
    packed = copy.get();
  }
  std::vector<uint8_t> z = DeflateBuffer(packed, CellGetSize(packed), zcMax);
  return CellCreate(cellType, z.data(), static_cast<int32_t>(z.size()));
}

// The inverse of CompressCellObject. The caller owns the new object, and a null cell gives null,
// just as a null object is compressed to null.
PCell DecompressCellObject(PCell cell) {
  if (!cell) return nullptr;
  // The stream may come from a file: it may not inflate to more than one cell holds.
  std::vector<uint8_t> bytes;
  if (!InflateBufferLimited(CellGetData(cell), CellGetDataSize(cell), CELL_MAX_SIZE, bytes)) {
    RaiseError("Размер загружаемого объекта превышает допустимый размер для ячейки"_cp);
  }
  return CellObjFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// --- Child controllers -------------------------------------------------------------

namespace {

// Container and item numbers count from 1; 0 would address the values node or the
// container itself, and a write there would overwrite it.
void CheckChildPlace(int32_t container, int32_t item) {
  if (container < 1 || item < 1) RaiseError("Задан неверный путь"_cp);
}

[[noreturn]] void RaiseNoOpenChild() {
  AlgorithmicError("TContainerIndexKeeper.CloseChild: нет открытого элемента"_cp);
}

}  // namespace

// How OpenChild and CloseChild move through the keeper's tree.
class TCIK_ChildController : public TObject {
  ZN_CLASS(TCIK_ChildController, TObject)

 public:
  explicit TCIK_ChildController(TContainerIndexKeeper& keeper) : keeper_(keeper) {}

  virtual void Open(int32_t container, int32_t item) = 0;
  virtual void Close() = 0;
  // The cursor of the open item, or the keeper's own.
  virtual TObjMaker& ActiveMaker() { return *keeper_.maker_; }
  // The number of opens without their close.
  int32_t Depth() const { return depth_; }

 protected:
  // A plain reference, so the controller must not outlive its keeper.
  TContainerIndexKeeper& keeper_;
  int32_t depth_ = 0;
};

// Mode 0: the keeper's own cursor steps into child container + 1, then into the item.
class TSimpleCIK_ChildController : public TCIK_ChildController {
  ZN_CLASS(TSimpleCIK_ChildController, TCIK_ChildController)

 public:
  using TCIK_ChildController::TCIK_ChildController;

  void Open(int32_t container, int32_t item) override {
    CheckChildPlace(container, item);
    TObjMaker& maker = *keeper_.maker_;
    // Child 1 of a node holds its values, so containers start at child 2: item 3 of container 1 is
    // child 3 of child 2.
    maker.Enter(container + 1);
    maker.StepInto(item);
    ++depth_;
  }

  void Close() override {
    if (depth_ == 0) RaiseNoOpenChild();
    // One Leave answers the Enter and StepInto pair of Open, so opens and closes must be matched
    // one to one.
    keeper_.maker_->Leave();
    --depth_;
  }
};

// Mode 1: a top-level item is unpacked into a cursor of its own; opens inside it step
// that cursor as mode 0 does. The unpacked items stay cached for the controller's life.
class TZipCIK_ChildController : public TCIK_ChildController {
  ZN_CLASS(TZipCIK_ChildController, TCIK_ChildController)

 public:
  using TCIK_ChildController::TCIK_ChildController;

  void Open(int32_t container, int32_t item) override {
    CheckChildPlace(container, item);
    // Only top-level items are compressed. A deeper open moves inside the tree already unpacked
    // and leaves openContainer_ and openItem_ alone, because the outermost close still needs them.
    if (depth_ > 0) {
      childMaker_->Enter(container + 1);
      childMaker_->StepInto(item);
      ++depth_;
      return;
    }
    // Unpacking comes before any field changes: if the stream is damaged and this raises, the
    // controller still counts as closed.
    TObjMaker* child = CachedOrUnpacked(container, item);
    openContainer_ = container;
    openItem_ = item;
    childMaker_ = child;
    depth_ = 1;
  }

  void Close() override {
    if (depth_ == 0) RaiseNoOpenChild();
    if (depth_ > 1) {
      childMaker_->Leave();
      --depth_;
      return;
    }
    // The item counts as closed before the packing starts, so an error below does not leave it
    // open. The cursor itself stays in the cache with its changes.
    depth_ = 0;
    TObjMaker* child = std::exchange(childMaker_, nullptr);
    // The flag belongs to the keeper, not to the item: after one write anywhere, closing an item
    // that was merely read packs it again too.
    if (!keeper_.Modified()) return;
    TCellPtr packed(CompressCellObject(child->Obj(), CELL_NONE));
    // The keeper's own cursor enters the container for this scope only and is back at its former
    // level afterwards.
    TMakerLevel level(*keeper_.maker_, openContainer_ + 1);
    keeper_.maker_->SetCell(openItem_, packed.get());
    // The tree owns the cell once SetCell has returned; until then packed frees it if something
    // raises.
    packed.release();
  }

  TObjMaker& ActiveMaker() override {
    return childMaker_ ? *childMaker_ : TCIK_ChildController::ActiveMaker();
  }

 private:
  TObjMaker* CachedOrUnpacked(int32_t container, int32_t item) {
    auto key = std::make_pair(container, item);
    auto found = cache_.find(key);
    // A reopened item continues on the same cursor and is not unpacked again. The key is the
    // position, so an entry is right only as long as the item keeps its place.
    if (found != cache_.end()) return found->second.get();
    PCell cell;
    {
      TMakerLevel level(*keeper_.maker_, container + 1);
      cell = keeper_.maker_->GetCell(item);
    }
    std::unique_ptr<TObjMaker> child;
    if (cell) {
      TCellPtr obj(DecompressCellObject(cell));
      child = TObjMaker::CreateOn(obj.get(), true);
      // Released only after CreateOn has taken the object over, so a failure there does not leak
      // it.
      obj.release();
    } else {
      // An item without a cell opens as a new, empty object; it reaches the tree at the outermost
      // close if the keeper was modified.
      child = TObjMaker::CreateNew();
    }
    // The pointer is taken before the move into the map. Map entries do not move when others are
    // added, so childMaker_ stays valid while the cache grows.
    TObjMaker* result = child.get();
    cache_.emplace(key, std::move(child));
    return result;
  }

  TObjMaker* childMaker_ = nullptr;  // the open item's cursor, inside the cache
  int32_t openContainer_ = 0;
  int32_t openItem_ = 0;
  std::map<std::pair<int32_t, int32_t>, std::unique_ptr<TObjMaker>> cache_;
};

// --- TContainerIndexKeeper ---------------------------------------------------------

TContainerIndexKeeper::TContainerIndexKeeper(std::unique_ptr<TObjMaker> maker)
    : maker_(std::move(maker)) {
  if (!maker_) RaiseError("Не передан Maker"_cp);
}

std::unique_ptr<TContainerIndexKeeper> TContainerIndexKeeper::CreateEmpty() {
  return std::make_unique<TContainerIndexKeeper>(TObjMaker::CreateNew());
}

// The controller goes first: its cached cursors and its steps belong to the maker.
TContainerIndexKeeper::~TContainerIndexKeeper() {
  controller_.reset();
}

// Value reads, value writes and counts go through here, so they apply to the open item when there
// is one and to the root otherwise.
TObjMaker& TContainerIndexKeeper::ActiveMaker() const {
  return controller_ ? controller_->ActiveMaker() : *maker_;
}

// The controller is made at the first OpenChild and fixes the mode at that moment; changing the
// mode therefore has to drop it.
TCIK_ChildController& TContainerIndexKeeper::Controller() {
  if (!controller_) {
    switch (mode_) {
      case 0:
        controller_ = std::make_unique<TSimpleCIK_ChildController>(*this);
        break;
      case 1:
        controller_ = std::make_unique<TZipCIK_ChildController>(*this);
        break;
      default:
        CaseOutOfRange("AMode");
    }
  }
  return *controller_;
}

void TContainerIndexKeeper::DropController() {
  controller_.reset();
}

bool TContainerIndexKeeper::IsChildOpen() const {
  return controller_ && controller_->Depth() > 0;
}

// Guards operations on the whole tree: with an item open, the keeper's own cursor stands inside
// the tree (mode 0), or changes may not have been packed back yet (mode 1).
void TContainerIndexKeeper::CheckNoOpenChild(std::string_view operation) const {
  if (IsChildOpen()) {
    AlgorithmicError("TContainerIndexKeeper." + std::string(operation) + ": открыт элемент"_cp);
  }
}

// The result points into the tree and is not a copy, so the caller must not free it.
PCell TContainerIndexKeeper::ValueCell(int32_t n) const {
  if (n < 1) return nullptr;
  TObjMaker& maker = ActiveMaker();
  TMakerLevel values(maker, 1);
  return maker.GetCell(n);
}

// Takes ownership of the cell in every case: it is freed if the place is wrong or SetCell raises.
// The modified flag is set only after the cell is in the tree.
void TContainerIndexKeeper::StoreValue(int32_t n, PCell made) {
  TCellPtr cell(made);
  // Place 0 is the values node itself.
  if (n < 1) RaiseError("Задан неверный путь"_cp);
  TObjMaker& maker = ActiveMaker();
  {
    TMakerLevel values(maker, 1);
    maker.SetCell(n, cell.get());
  }
  cell.release();
  modified_ = true;
}

void TContainerIndexKeeper::ReadValue(int32_t n, TKeeperValue& value) const {
  value = CellToVariant(ValueCell(n));
}

int32_t TContainerIndexKeeper::ValueCount() const {
  return ActiveMaker().ChildCount(1);
}

int32_t TContainerIndexKeeper::ItemCount(int32_t container) const {
  if (container < 1) return 0;
  return ActiveMaker().ChildCount(container + 1);
}

int32_t TContainerIndexKeeper::ContainerCount() const {
  int32_t children = ActiveMaker().ChildCount(0);
  // The values node is not a container: 4 children mean 3 containers, and a node without children
  // has 0, not -1.
  return children > 0 ? children - 1 : 0;
}

void TContainerIndexKeeper::WriteValue(int32_t n, const TKeeperValue& value) {
  StoreValue(n, VariantToCell(value));
}

void TContainerIndexKeeper::SetMode(int32_t mode) {
  if (mode != 0 && mode != 1) CaseOutOfRange("AMode");
  CheckNoOpenChild("SetMode");
  // Dropped even when the mode stays the same, which also empties the cache of unpacked items.
  DropController();
  mode_ = static_cast<uint8_t>(mode);
}

int32_t TContainerIndexKeeper::DataSize(int32_t n) const {
  return CellGetDataSize(ValueCell(n));
}

bool TContainerIndexKeeper::Exists(int32_t n) const {
  // A place within the count can still hold no cell, hence the last test.
  return n >= 1 && n <= ValueCount() && ValueCell(n) != nullptr;
}

void TContainerIndexKeeper::ReadData(int32_t n, void* buffer, int32_t len) const {
  if (!buffer || len <= 0) return;
  PCell cell = ValueCell(n);
  // Copies the smaller of the two sizes: of a 10-byte value with len 4 the first 4 bytes, of a
  // 3-byte value with len 8 just 3, leaving the rest of the buffer untouched. The count is not
  // reported; DataSize gives the full size.
  int32_t size = std::min(CellGetDataSize(cell), len);
  if (size > 0) std::memcpy(buffer, CellGetData(cell), static_cast<std::size_t>(size));
}

void TContainerIndexKeeper::WriteData(int32_t n, const void* buffer, int32_t len) {
  StoreValue(n, CellCreate(CELL_NONE, buffer, len));
}

void TContainerIndexKeeper::OpenChild(int32_t container, int32_t item) {
  Controller().Open(container, item);
}

void TContainerIndexKeeper::CloseChild() {
  // Without a controller nothing was ever opened in this mode; with one, its own depth check
  // catches a surplus close.
  if (!controller_) RaiseNoOpenChild();
  controller_->Close();
}

void TContainerIndexKeeper::SaveToFile(std::string_view fileName) {
  CheckNoOpenChild("SaveToFile");
  // Without an object the file would be written empty and could not be loaded again.
  if (!maker_->Obj()) RaiseError("Передан пустой указатель"_cp);
  maker_->SaveToFile(fileName);
}

void TContainerIndexKeeper::LoadFromFile(std::string_view fileName) {
  CheckNoOpenChild("LoadFromFile");
  // A missing file is no error and gives an empty object. The object is loaded before TakeObject
  // runs, so a failed load leaves the current tree in place.
  TakeObject(FileExists(fileName) ? CellObjLoadFromFile(fileName) : CellObjCreate(0));
}

void TContainerIndexKeeper::TakeObject(PCell obj) {
  // Cursors cached over the old tree would answer for it.
  DropController();
  // A borrowed object is detached while OwnsObj is still false; otherwise, once ownership is
  // switched on, the second SetObj would treat it as the keeper's own and free it.
  if (!maker_->OwnsObj) maker_->SetObj(nullptr);
  maker_->OwnsObj = true;
  maker_->SetObj(obj);
}

// The caller owns the result, and the keeper is left without an object, so SaveToFile raises until
// another one is there.
PCell TContainerIndexKeeper::ExtractObject() {
  CheckNoOpenChild("ExtractObject");
  DropController();
  // Packing replaces the block and frees the old one, which a borrowed object's owner
  // still holds: that one is copied instead.
  if (!maker_->OwnsObj && maker_->Obj()) {
    TCellPtr copy(CellObjCopy(maker_->Obj()));
    maker_->SetObj(nullptr);
    return copy.release();
  }
  return maker_->ExtractObj(true);
}

// --- Unit helpers ------------------------------------------------------------------

std::unique_ptr<TContainerIndexKeeper> CreateEmptyKeeper() {
  return TContainerIndexKeeper::CreateEmpty();
}

std::unique_ptr<TContainerIndexKeeper> CreateKeeperOn(std::unique_ptr<TObjMaker> maker) {
  return std::make_unique<TContainerIndexKeeper>(std::move(maker));
}

void LoadKeeperFromStartFolder(TCustomIndexKeeper& keeper, std::string_view fileName) {
  keeper.LoadFromFile(ConcatPath(GetStartDir(), fileName));
}

}  // namespace zn
