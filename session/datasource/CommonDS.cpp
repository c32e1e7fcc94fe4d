// The transferred value (see CommonDS.h).
#include "session/datasource/CommonDS.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/transactions/DataStarter.h"

namespace zn {

namespace {

// TypeId and the physics word in front of the block.
constexpr int32_t kHeaderSize = 8;

// One source serves every thread of the process; null selects the data starter's
// GetCurrentDeclaration.
std::atomic<TOMValueDeclarationSource> gDeclarationSource{nullptr};

// The pointer is loaded once, so the null test and the call use the same source even when another
// thread stores a new one in between.
TDeclaration* CurrentDeclaration() {
  TOMValueDeclarationSource source = gDeclarationSource.load();
  return source != nullptr ? source() : GetCurrentDeclaration();
}

void CheckPhysics(uint8_t physics) {
  const TPhysics parts = UnpackPhysics(physics);
  if (parts.IsArray || parts.ListKind != 0) RaiseError("Не поддерживаемая физика"_cp);
}

// The block behind the header of a value's data: one packed object of exactly size bytes.
void CheckBlock(const uint8_t* data, int32_t size) {
  // The size test comes first and short-circuits, so the type byte at offset 3 is not read from a
  // block that is too short.
  if (size < CELL_OBJ_MIN_SIZE || data[3] != CELL_OBJECT) {
    RaiseError("Ячейка значения не содержит упакованного объекта"_cp);
  }
  // The low 24 bits of the header word are the size and the top byte is the type: 0x64000014 is
  // type 100 with size 20.
  if (static_cast<int32_t>(GetU32(data) & 0xFFFFFF) != size) {
    RaiseError("Размер объекта в заголовке не совпадает с размером данных"_cp);
  }
}

}  // namespace

std::unique_ptr<TCustomVal> CreateOMValueTree(int32_t typeId, uint8_t physics) {
  CheckPhysics(physics);
  TDeclaration* declaration = CurrentDeclaration();
  if (declaration == nullptr) RaiseError("GetCurrentDeclaration = nil");
  // An IDT outside the type list raises the list's index error.
  TType* type = declaration->GetType(typeId);
  if (type == nullptr) RaiseErrorFmt("Тип с идентификатором %d не найден"_cp, {typeId});
  return CreateValByPackedPhysics(type, physics);
}

void SetOMValueDeclarationSource(TOMValueDeclarationSource source) {
  gDeclarationSource.store(source);
}

// --- TOMValue ---------------------------------------------------------------------------

TOMValue::~TOMValue() {
  DropPacked();
}

// The tree is built from TypeId and Physics as they stand at that moment; changing these fields
// later does not rebuild an existing tree.
TCustomVal* TOMValue::GetVal() {
  if (val_ == nullptr) val_ = CreateOMValueTree(TypeId, Physics);
  return val_.get();
}

// The cached block describes the old tree, so it goes first. TypeId and Physics stay as they are:
// the caller keeps them matching the new tree, since WriteTo puts them in front of it.
void TOMValue::SetVal(std::unique_ptr<TCustomVal> val) {
  DropPacked();
  val_ = std::move(val);
}

std::unique_ptr<TCustomVal> TOMValue::TakeVal() {
  DropPacked();
  return std::move(val_);
}

std::string TOMValue::GetText() const {
  if (val_ == nullptr) return "[nil]";
  return std::string(val_->ClassName()) + " = \"" + AsText(val_.get()) + "\"";
}

bool TOMValue::IsEmpty() const {
  return val_ == nullptr || val_->IsEmpty();
}

bool TOMValue::IsEqual(const TCustomValue&) const {
  RaiseError("Не поддерживается"_cp);
}

// DataSize and the WriteTo after it share one cached block, so the announced size and the written
// bytes agree.
PCell TOMValue::Packed() const {
  if (packed_ != nullptr) return packed_;
  PCell block = nullptr;
  if (val_ == nullptr) {
    block = CellObjCreate(0);
  } else {
    std::unique_ptr<HDSPPtrImpl> point = HDSPPtrImpl::Create(true);
    SaveToPoint(*val_, *point);
    block = point->ExtractData();
  }
  CellObjPack(block);
  packed_ = block;
  return packed_;
}

void TOMValue::DropPacked() const {
  CellObjFree(packed_);
}

// The kind byte is not counted: a 20-byte block gives 28, while the whole cell takes 4 + 1 + 28 =
// 33 bytes.
int32_t TOMValue::DataSize() const {
  return kHeaderSize + CellGetSize(Packed());
}

void TOMValue::WriteTo(TValueCursor& cursor) const {
  PCell block = Packed();
  const int32_t size = CellGetSize(block);
  uint8_t* at = cursor.Take(kHeaderSize + size);
  PutI32(at, TypeId);
  PutI32(at + 4, Physics);
  std::copy(block, block + size, at + kHeaderSize);
  // Dropping the block makes the next write pack the tree again, with the changes made to it
  // since.
  DropPacked();
}

void TOMValue::ReadFrom(TValueCursor& cursor) {
  // Everything is read and checked into locals first: a refused cell changes nothing.
  const uint8_t* header = cursor.Take(kHeaderSize);
  const int32_t typeId = GetI32(header);
  const auto physics = static_cast<uint8_t>(GetI32(header + 4) & 0xFF);
  CheckPhysics(physics);
  // The block takes all that is left in the cursor, so nothing may follow the value in its cell.
  const int32_t size = cursor.Left();
  const uint8_t* data = cursor.Take(size);
  CheckBlock(data, size);
  PCell block = CellObjFromBuffer(data, size);
  std::unique_ptr<THDSPoint> point = HDSPPtrImpl::CreateOver(block, true);
  std::unique_ptr<TCustomVal> val = CreateOMValueTree(typeId, physics);
  LoadFromPoint(*val, point, true);
  // The members change only from here on; a failure in any step above leaves the old tree, type
  // and physics in place.
  DropPacked();
  TypeId = typeId;
  Physics = physics;
  val_ = std::move(val);
}

// The copy is built in a local before the members are touched, so an IDT that the current
// declaration lacks raises with this value unchanged. A source without a tree still passes on its
// TypeId and Physics.
void TOMValue::Assign(const TCustomValue& source) {
  const auto& other = CheckedCast<TOMValue>(source);
  if (&other == this) return;
  std::unique_ptr<TCustomVal> val;
  if (other.val_ != nullptr) {
    val = CreateOMValueTree(other.TypeId, other.Physics);
    val->Assign(*other.val_, true);
  }
  DropPacked();
  TypeId = other.TypeId;
  Physics = other.Physics;
  val_ = std::move(val);
}

// Offsets count from the cell's data, behind its 4-byte header: kind at 0, TypeId at 1, physics at
// 5, block at 9. TypeId is not looked up here; ReadFrom does that when it creates the tree.
void TOMValue::CheckCell(PCell cell) {
  if (cell == nullptr) RaiseError("Передан пустой указатель"_cp);
  const uint8_t* data = CellGetData(cell);
  const int32_t size = CellGetDataSize(cell);
  if (CellGetType(cell) != CELL_ROUTE || size < 1 || data[0] != kOMValueKind) {
    RaiseError("Несовпадение типов"_cp);
  }
  if (size < 1 + kHeaderSize) RaiseError("Данные значения выходят за пределы ячейки"_cp);
  CheckPhysics(static_cast<uint8_t>(GetI32(data + 5) & 0xFF));
  const uint8_t* block = data + 1 + kHeaderSize;
  const int32_t blockSize = size - 1 - kHeaderSize;
  CheckBlock(block, blockSize);
  // The block is checked where it lies; it must give exactly the rest as its size.
  CellObjValidate(const_cast<uint8_t*>(block));
}

// --- Start-up -----------------------------------------------------------------------------

void RegisterCommonDS() {
  RegisterValueClasses({&TOMValue::StaticClass()});
}

void UnregisterCommonDS() {
  UnregisterValueClasses({&TOMValue::StaticClass()});
}

}  // namespace zn
