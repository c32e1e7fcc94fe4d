/*
 * Turns cells into byte streams and back, and decides whether an object passes a data source's
 * filter. The read stream walks over the data of an attached cell and checks string and cell
 * lengths against the bytes left before it allocates; the write stream gathers bytes and hands
 * them over as one cell. Writers and readers mirror each other, so a change to one wire form has
 * to be made on both sides. The filter is a formula: Prepare checks that its result is logical,
 * then IsTrue evaluates it, with CalcItem supplying the operand values through OnGetValue.
 */
#include "session/datasource/SC_DSFilter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/access/omAttrAddrTexts.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/datasource/DSWireFormat.h"

namespace zn {

// --- TCellReadStream --------------------------------------------------------------------

void TCellReadStream::AttachCell(PCell cell) {
  // Points into the cell's own data without copying it, so the cell has to outlive the reading. A
  // nil cell reads as an empty stream.
  data_ = cell ? CellGetData(cell) : nullptr;
  size_ = cell ? CellGetDataSize(cell) : 0;
  position_ = 0;
}

int32_t TCellReadStream::Read(void* buffer, int32_t count) {
  // Seek may leave the position beyond the end; this test keeps the difference below from going
  // negative.
  if (count <= 0 || position_ >= size_) return 0;
  const int64_t n = std::min<int64_t>(count, size_ - position_);
  std::memcpy(buffer, data_ + position_, static_cast<std::size_t>(n));
  position_ += n;
  return static_cast<int32_t>(n);
}

int32_t TCellReadStream::Write(const void*, int32_t) {
  RaiseError("Недопустима запись"_cp);
}

int64_t TCellReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning:
      base = 0;
      break;
    case TSeekOrigin::soCurrent:
      base = position_;
      break;
    case TSeekOrigin::soEnd:
      base = size_;
      break;
  }
  const int64_t target = base + offset;
  // Only a target before the start is refused: with 10 bytes, soEnd and -4 give 6, while soEnd and
  // 5 give 15, where Read returns 0.
  if (target < 0) throw EStreamError("Stream seek error");
  position_ = target;
  return position_;
}

int32_t TCellReadStream::ReadInt32() {
  uint8_t bytes[kWireInt32Size];
  ReadBuffer(bytes, kWireInt32Size);
  return GetI32(bytes);
}

bool TCellReadStream::ReadBool() {
  return ReadByte(*this) != 0;
}

std::string TCellReadStream::ReadStr() {
  const int32_t length = ReadInt32();
  if (length < 0 || length > Left()) {
    RaiseErrorFmt("Неверная длина строки в потоке: %d"_cp, {length});
  }
  std::string text(static_cast<std::size_t>(length), '\0');
  ReadBuffer(text.data(), length);
  return text;
}

void TCellReadStream::ReadBytes(void* buffer, int32_t count) {
  ReadBuffer(buffer, count);
}

TCellPtr TCellReadStream::ReadCell() {
  const int32_t size = ReadInt32();
  // Size 0 is how WriteCell stores a nil cell; any other size counts the header too.
  if (size == 0) return nullptr;
  if (size < CELL_HEADER_SIZE || size > CELL_MAX_SIZE || size > Left()) {
    RaiseErrorFmt("Неверный размер ячейки в потоке: %d"_cp, {size});
  }
  // The header is checked where it lies, before the cell is made.
  const uint32_t header = GetU32(data_ + position_);
  // The low 24 bits of the header hold the full size and the top byte goes to CellCreate:
  // 0x0100000A means size 10 and top byte 1.
  if (static_cast<int32_t>(header & 0xFFFFFF) != size) {
    RaiseErrorFmt("Размер в заголовке ячейки не совпадает с её размером в потоке: %d"_cp, {size});
  }
  TCellPtr cell(CellCreate(static_cast<uint8_t>(header >> 24), data_ + position_ + CELL_HEADER_SIZE,
                           size - CELL_HEADER_SIZE));
  position_ += size;
  return cell;
}

int32_t TCellReadStream::ReadCount(int32_t minItemSize) {
  const int32_t count = ReadInt32();
  // Every item takes at least a byte, so the bytes left always bound the count.
  const int64_t itemSize = std::max(minItemSize, 1);
  // The product is taken in 64 bits: 2000000000 items of 4 bytes make 8000000000, which would
  // overflow 32 bits and could slip under the limit.
  if (count < 0 || count * itemSize > Left()) {
    RaiseErrorFmt("Неверное число элементов в потоке: %d"_cp, {count});
  }
  return count;
}

// --- TCellWriteStream -------------------------------------------------------------------

int32_t TCellWriteStream::Read(void*, int32_t) {
  RaiseError("Недопустимо чтение"_cp);
}

TCellPtr TCellWriteStream::TakeCell() {
  // CellCreate refuses more than a cell can hold before it allocates.
  const int64_t size = GetSize();
  // A plain cast could wrap an oversized length into a small valid one (4294967306 would become
  // 10), so the largest int32 stands in for it.
  const int32_t dataSize =
      size > CELL_MAX_SIZE ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(size);
  TCellPtr cell(CellCreate(CELL_NONE, Memory(), dataSize));
  Clear();
  return cell;
}

// --- Primitives -------------------------------------------------------------------------

void WriteByte(TStream& stream, uint8_t value) {
  stream.WriteBuffer(&value, kWireByteSize);
}

void WriteWord(TStream& stream, uint16_t value) {
  uint8_t bytes[kWireWordSize];
  PutU16(bytes, value);
  stream.WriteBuffer(bytes, kWireWordSize);
}

void WriteInt32(TStream& stream, int32_t value) {
  uint8_t bytes[kWireInt32Size];
  PutI32(bytes, value);
  stream.WriteBuffer(bytes, kWireInt32Size);
}

void WriteBool(TStream& stream, bool value) {
  WriteByte(stream, value ? 1 : 0);
}

void WriteStr(TStream& stream, std::string_view text) {
  // Tested before the cast to int32 and before the length goes out, so a refused text leaves
  // nothing in the stream.
  if (text.size() > static_cast<std::size_t>(CELL_MAX_SIZE)) RaiseError("Размер ячейки >8Mb"_cp);
  const int32_t length = static_cast<int32_t>(text.size());
  WriteInt32(stream, length);
  stream.WriteBuffer(text.data(), length);
}

void WriteBytes(TStream& stream, const void* buffer, int32_t count) {
  stream.WriteBuffer(buffer, count);
}

void WriteCell(TStream& stream, PCell cell) {
  if (!cell) {
    WriteInt32(stream, 0);
    return;
  }
  const int32_t size = CellGetSize(cell);
  WriteInt32(stream, size);
  stream.WriteBuffer(cell, size);
}

void WriteCellAndFree(TStream& stream, TCellPtr cell) {
  // The cell is held by value, so it is freed on return even when the write raises.
  WriteCell(stream, cell.get());
}

uint8_t ReadByte(TStream& stream) {
  uint8_t value = 0;
  stream.ReadBuffer(&value, kWireByteSize);
  return value;
}

uint16_t ReadWord(TStream& stream) {
  uint8_t bytes[kWireWordSize];
  stream.ReadBuffer(bytes, kWireWordSize);
  return GetU16(bytes);
}

// --- TDSFilter -------------------------------------------------------------------------

void TDSFilter::CalcItem(TCustomFormulaItem& item) {
  auto* data = dynamic_cast<TDataFormulaItem*>(&item);
  if (data != nullptr && !data->Active) {
    // A switched-off operand is not calculated at all; a switched-off operation yields true, which
    // leaves an AND around it unchanged but makes an OR true.
    if (item.AType != fiOperation) return;
    const auto* logic = dynamic_cast<const TAtomLogic*>(data->Value.get());
    if (logic == nullptr || logic->IsNull() || !logic->GetValue()) data->SetValue(TAtomLogic::CreateValue(true));
    data->ValueClass = &TAtomLogic::StaticClass();
    return;
  }
  TDataValueFormula::CalcItem(item);
  if (data == nullptr || item.AType != fiOperand || data->Addr == nullptr) return;
  if (!OnGetValue) RaiseError("Не задан источник значений фильтра"_cp);
  // Comes after the inherited calculation, so the value read for the address is the one that
  // stays.
  data->SetValue(OnGetValue(*data));
}

void TDSFilter::Prepare() {
  TDataValueFormula::Prepare();
  if (Root == nullptr) return;
  // Cleared before the check: if that raises, the filter stays uncompiled and IsTrue lets objects
  // through.
  CompiledOk = false;
  if (GetResultClass() != &TAtomLogic::StaticClass()) RaiseError("Результат фильтра не логика"_cp);
  CompiledOk = true;
}

bool TDSFilter::IsTrue() {
  if (Root == nullptr || !CompiledOk) return true;
  try {
    const auto* logic = dynamic_cast<const TAtomLogic*>(GetValue());
    // A null or non-logical result counts as not passing, unlike a missing formula, which passes
    // everything.
    return logic != nullptr && !logic->IsNull() && logic->GetValue();
  } catch (const Exception&) {
    // An object whose values cannot be read or compared does not pass.
    return false;
  }
}

bool TDSFilter::RetargetToClass() {
  if (ClassAddr == nullptr) return false;
  bool replaced = false;
  VisitItems(Root.get(), [&](TDataFormulaItem& item) {
    const auto* attr = dynamic_cast<const TOMAttrAddr*>(item.Addr.get());
    if (attr == nullptr) return;
    std::unique_ptr<TOMAttrAddr> carried = RetargetAttrAddr(Access(), *attr, *ClassAddr);
    // Without a carried-over address the item keeps its old one and does not count as replaced.
    if (carried == nullptr) return;
    item.SetAddr(std::move(carried));
    replaced = true;
  });
  return replaced;
}

}  // namespace zn
