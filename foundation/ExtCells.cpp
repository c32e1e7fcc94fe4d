// Typed cells (layouts in ExtCells.h). Cells that come from outside (hex text, streams,
// files, compressed data) are checked before use: a header of 4 to CELL_MAX_SIZE bytes
// that agrees with the bytes there. Readers check the type and the data size of what
// they read, so no read leaves the cell.
#include "foundation/ExtCells.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ZLIB2.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// One precision byte goes ahead of the 10-byte number, so a FLOAT cell has exactly 11 data bytes,
// and CellToFloat refuses any other size.
constexpr int32_t kFloatDataSize = 1 + kFloat80Size;

// Shared default cells, made at start-up and only read afterwards.
PCell gDefaultBool = nullptr;
PCell gDefaultInt = nullptr;
PCell gDefaultFloat = nullptr;

// The data of a cell of the given type and data size, or the error message.
const uint8_t* Expect(PCell cell, uint8_t type, int32_t dataSize, const std::string& message) {
  // Type and size are compared together because the converters read at fixed offsets. They deal
  // with nil before calling, since each gives nil its own meaning.
  if (CellGetType(cell) != type || CellGetDataSize(cell) != dataSize) RaiseError(message);
  return CellGetData(cell);
}

// N comes from the array itself, so the size demanded of the cell cannot drift from the size of
// the buffer. The cell's type is not looked at.
template <int32_t N>
void ReadFixed(PCell cell, uint8_t (&bytes)[N]) {
  CellReadBuffer(cell, bytes, N);
}

// The total size that a header read from outside claims, checked against the limits.
int32_t CheckedTotal(const uint8_t* header) {
  // The low 24 bits hold the total size, header included, and the fourth byte holds the type.
  // Header bytes 08 00 00 06 mean 8 bytes in all and type 6: an INT with 4 data bytes.
  int32_t total = static_cast<int32_t>(GetU32(header) & 0xFFFFFF);
  // Callers subtract the header size from this total to get the data size, so a total of 3 would
  // ask for -1 bytes.
  if (total < CELL_HEADER_SIZE) RaiseError("Размер ячейки меньше размера заголовка"_cp);
  if (total > CELL_MAX_SIZE) RaiseError("Размер ячейки >8Mb"_cp);
  return total;
}

// A new cell holding exactly the given bytes, which must be one whole cell.
PCell WholeCellFrom(const uint8_t* bytes, std::size_t size) {
  // This has to come first: CheckedTotal reads four header bytes, which a shorter input does not
  // have.
  if (size < CELL_HEADER_SIZE) RaiseError("Размер ячейки меньше размера заголовка"_cp);
  int32_t total = CheckedTotal(bytes);
  if (static_cast<std::size_t>(total) != size) {
    RaiseError("Размер ячейки в заголовке не совпадает с размером данных"_cp);
  }
  // The copy below covers the header too. The cell is created with the same type and size, so its
  // allocation matches the header that is written over it.
  PCell cell = CellCreate(GetU8(bytes + 3), nullptr, total - CELL_HEADER_SIZE);
  std::memcpy(cell, bytes, size);
  return cell;
}

// Only lower-case letters count, as CellToHex writes them. An upper-case 'A' gives -1, which
// HexToCell turns into an error.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Compares instead of subtracting, because a difference can overflow: -2000000000 minus 2000000000
// does not fit in 32 bits. It also serves bool and long double.
template <typename T>
int32_t Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

// --- Conversions -------------------------------------------------------------------

PCell IntToCell(int32_t value) {
  uint8_t data[4];
  PutI32(data, value);
  return CellCreate(CELL_INT, data, 4);
}

PCell IntegerToCell(int32_t value) {
  return IntToCell(value);
}

int32_t CellToInt(PCell cell) {
  if (!cell) return 0;
  return GetI32(Expect(cell, CELL_INT, 4, "Ячейка не является целым числом"_cp));
}

int32_t CellToInteger(PCell cell) {
  return CellToInt(cell);
}

PCell StrToCell(std::string_view text) {
  // The limit leaves room for the header and the terminating 0. Testing the size before the cast
  // below also keeps the length within int32_t.
  if (text.size() > static_cast<std::size_t>(CELL_MAX_SIZE - CELL_HEADER_SIZE - 1)) {
    RaiseError("Размер ячейки >8Mb"_cp);
  }
  int32_t length = static_cast<int32_t>(text.size());
  // Only the characters are copied in, so the terminating 0 has to come from CellCreate, which
  // gets no source data here.
  PCell cell = CellCreate(CELL_STR, nullptr, length + 1);
  std::memcpy(CellGetData(cell), text.data(), text.size());
  return cell;
}

std::string CellToStr(PCell cell) {
  if (!cell) return {};
  if (CellGetType(cell) != CELL_STR) RaiseError("Ячейка не является строкой"_cp);
  // The last data byte is dropped as the terminator without being looked at. A STR cell with one
  // data byte or none reads as the empty text.
  int32_t length = CellGetDataSize(cell) - 1;
  if (length <= 0) return {};
  return std::string(reinterpret_cast<const char*>(CellGetData(cell)),
                     static_cast<std::size_t>(length));
}

PCell FloatToCell(int8_t precision, long double value) {
  uint8_t data[kFloatDataSize];
  // The sign survives as a raw byte: precision -1 is stored as 255.
  PutU8(data, static_cast<uint8_t>(precision));
  PutFloat80(data + 1, value);
  return CellCreate(CELL_FLOAT, data, kFloatDataSize);
}

long double CellToFloat(PCell cell, long double defaultValue) {
  if (!cell) return defaultValue;
  // Steps over the precision byte, which is not handed back to the caller.
  return GetFloat80(
      Expect(cell, CELL_FLOAT, kFloatDataSize, "Ячейка не является вещественным числом"_cp) + 1);
}

PCell BoolToCell(int32_t value) {
  uint8_t data[4];
  PutI32(data, value);
  return CellCreate(CELL_BOOL, data, 4);
}

bool CellToBool(PCell cell, bool defaultValue) {
  if (!cell) return defaultValue;
  return GetI32(Expect(cell, CELL_BOOL, 4, "Ячейка не является булевым значением"_cp)) != 0;
}

PCell FlagsToCell(const void* set, int32_t size) {
  return CellCreate(CELL_FLAGS, set, size);
}

// FlagsToCell accepts a set of any size, but only a cell with exactly 4 data bytes can be read
// back here; others raise.
uint32_t CellToFlags(PCell cell) {
  if (!cell) return 0;
  return GetU32(Expect(cell, CELL_FLAGS, 4, "Ячейка не является набором флагов"_cp));
}

PCell GUIDToCell(const TGUID& guid) {
  uint8_t data[kGuidSize];
  PutGUID(data, guid);
  return CellCreate(CELL_GUID, data, kGuidSize);
}

TGUID CellToGUID(PCell cell) {
  if (!cell) return TGUID{};
  // The type is checked here because ReadFixed checks the size alone; a GUID cell of the wrong
  // size raises the message of CellReadBuffer instead.
  if (CellGetType(cell) != CELL_GUID) RaiseError("Не GUID"_cp);
  uint8_t data[kGuidSize];
  ReadFixed(cell, data);
  return GetGUID(data);
}

// The cell is untyped, so nothing in it says that it is a rectangle. Whoever reads it must know
// what was stored: CellToRect tests only for 16 data bytes, the size a digest has as well.
PCell RectToCell(const TRect& rect) {
  uint8_t data[16];
  PutI32(data, rect.Left);
  PutI32(data + 4, rect.Top);
  PutI32(data + 8, rect.Right);
  PutI32(data + 12, rect.Bottom);
  return CellCreate(CELL_NONE, data, 16);
}

TRect CellToRect(PCell cell) {
  if (!cell) return TRect{};
  uint8_t data[16];
  ReadFixed(cell, data);
  return TRect{GetI32(data), GetI32(data + 4), GetI32(data + 8), GetI32(data + 12)};
}

PCell PointToCell(const TPoint& point) {
  uint8_t data[8];
  PutI32(data, point.X);
  PutI32(data + 4, point.Y);
  return CellCreate(CELL_NONE, data, 8);
}

TPoint CellToPoint(PCell cell) {
  if (!cell) return TPoint{};
  uint8_t data[8];
  ReadFixed(cell, data);
  return TPoint{GetI32(data), GetI32(data + 4)};
}

// Shares the layout of a point, width as X and height as Y, so either kind of cell can be read by
// the other's converter.
PCell SizeToCell(const TSize& size) {
  return PointToCell(TPoint{size.cx, size.cy});
}

TSize CellToSize(PCell cell) {
  TPoint p = CellToPoint(cell);
  return TSize{p.X, p.Y};
}

PCell DigestToCell(const TDigest& digest) {
  return CellCreate(CELL_NONE, digest.data(), static_cast<int32_t>(digest.size()));
}

TDigest CellToDigest(PCell cell) {
  TDigest digest{};
  if (cell) CellReadBuffer(cell, digest.data(), static_cast<int32_t>(digest.size()));
  return digest;
}

// The size must match exactly, in both directions: a longer cell is refused as well as a shorter
// one. The type is left to the caller.
void CellReadBuffer(PCell cell, void* buffer, int32_t size) {
  if (CellGetDataSize(cell) != size) RaiseError("Несовпадение размера данных"_cp);
  if (size > 0) std::memcpy(buffer, CellGetData(cell), static_cast<std::size_t>(size));
}

PCell RouteToCell(PRoute route) {
  if (!route) return nullptr;
  // A route pointer addresses the first index. The capacity and length words lie in the 4 bytes
  // before it, so the copy starts there.
  return CellCreate(CELL_ROUTE, reinterpret_cast<const uint8_t*>(route) - 4, RouteByteSize(route));
}

PRoute CellToRoute(PCell cell) {
  if (!cell) return nullptr;
  // The length word must agree with the data, and the terminator must be there.
  const std::string& message = "Ячейка не является путем"_cp;
  if (CellGetType(cell) != CELL_ROUTE) RaiseError(message);
  int32_t dataSize = CellGetDataSize(cell);
  const uint8_t* data = CellGetData(cell);
  // The smallest route, with no indices, takes 8 bytes: two 16-bit words and the terminator. Below
  // that the length word itself may not be there.
  if (dataSize < 8) RaiseError(message);
  int32_t length = GetU16(data + 2);
  // The 2 stands for the header words and the terminator, 4 bytes each. A length of 3 needs (3 +
  // 2) * 4 = 20 bytes, with the terminator at offset 16. The size test must stay first, since it
  // keeps the terminator's read inside the data.
  if ((length + 2) * 4 > dataSize || GetI32(data + 4 + 4 * length) != 0) RaiseError(message);
  // The pointer leads into the cell's own memory, so it is valid only as long as the cell is.
  return reinterpret_cast<PRoute>(CellGetData(cell) + 4);
}

// --- Text forms --------------------------------------------------------------------

std::string CellTypeName(PCell cell) {
  switch (CellGetType(cell)) {
    case CELL_NONE:
      return "none";
    case CELL_BOOL:
      return "BOOL";
    case CELL_INT:
      return "INT";
    case CELL_FLOAT:
      return "FLOAT";
    case CELL_STR:
      return "STR";
    case CELL_FLAGS:
      return "FLAGS";
    case CELL_ROUTE:
      return "ROUTE";
    case CELL_NODE:
      return "NODE";
    default:
      return "Неизвестный тип"_cp;
  }
}

// Values are read through the checking converters, so a cell whose data does not fit its type
// raises here instead of being described. That includes a FLAGS cell that is not 4 bytes long.
std::string CellDescribe(PCell cell) {
  if (!cell) return "nil";
  std::string value;
  switch (CellGetType(cell)) {
    case CELL_BOOL:
      value = CellToBool(cell, false) ? "True" : "False";
      break;
    case CELL_INT:
      value = IntToStr(CellToInt(cell));
      break;
    case CELL_FLOAT:
      value = FloatToStr(CellToFloat(cell, 0));
      break;
    case CELL_STR:
      value = CellToStr(cell);
      break;
    case CELL_FLAGS:
      value = IntToHex(CellToFlags(cell), 8);
      break;
    case CELL_ROUTE:
      value = RouteToStr(CellToRoute(cell));
      break;
    default:
      value = "[описание ячейки не получено]"_cp;
      break;
  }
  return Format("%s = %s", {CellTypeName(cell), value});
}

std::string CellToHex(PCell cell) {
  static constexpr char kDigits[] = "0123456789abcdef";
  int32_t size = CellGetSize(cell);
  std::string text(2 * static_cast<std::size_t>(size), '0');
  // The header is written out as well, because HexToCell takes the type and size from it. INT 5
  // becomes 0800000605000000.
  for (int32_t i = 0; i < size; ++i) {
    text[2 * i] = kDigits[cell[i] >> 4];
    text[2 * i + 1] = kDigits[cell[i] & 15];
  }
  return text;
}

PCell HexToCell(std::string_view text) {
  if (text.empty()) return nullptr;
  if (text.size() % 2 != 0) RaiseError("Нечетная длина шестнадцатеричной строки"_cp);
  // Tested before the buffer is allocated, so an overlong text costs no memory.
  if (text.size() > 2 * static_cast<std::size_t>(CELL_MAX_SIZE))
    RaiseError("Размер ячейки >8Mb"_cp);
  std::vector<uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    int high = HexDigit(text[2 * i]);
    int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) RaiseError("Недопустимый символ в шестнадцатеричной строке"_cp);
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  // Good digits are not enough: the size in the decoded header must also equal the number of bytes
  // decoded.
  return WholeCellFrom(bytes.data(), bytes.size());
}

// --- Streams and files -------------------------------------------------------------

void CellSaveToStream(PCell cell, TStream& stream) {
  // Nil writes nothing at all, not even a header, while CellLoadFromStream always needs one. A
  // caller that may store nil has to record that itself.
  if (cell) stream.WriteBuffer(cell, CellGetSize(cell));
}

PCell CellLoadFromStream(TStream& stream) {
  uint8_t header[CELL_HEADER_SIZE];
  stream.ReadBuffer(header, CELL_HEADER_SIZE);
  int32_t total = CheckedTotal(header);
  // The smart pointer owns the cell until the data is in, so that an exception from the second
  // read does not leak it. The size has passed CheckedTotal by now, which bounds the allocation.
  TCellPtr cell(CellCreate(GetU8(header + 3), nullptr, total - CELL_HEADER_SIZE));
  std::memcpy(cell.get(), header, CELL_HEADER_SIZE);
  stream.ReadBuffer(cell.get() + CELL_HEADER_SIZE, total - CELL_HEADER_SIZE);
  return cell.release();
}

void CellSaveToFile(PCell cell, std::string_view fileName) {
  TFileStream file(fileName, fmCreate);
  CellSaveToStream(cell, file);
}

PCell CellLoadFromFile(std::string_view fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return CellLoadFromStream(file);
}

// --- Ordering and compression ------------------------------------------------------

int32_t CellCompare(PCell a, PCell b) {
  // Lets an absent value compare like a zero one: nil against INT 5 gives -1, nil against INT -3
  // gives 1. The default cells exist only after RegisterExtCells; without them nil simply orders
  // first.
  auto standIn = [](PCell other) -> PCell {
    switch (CellGetType(other)) {
      case CELL_BOOL:
        return gDefaultBool;
      case CELL_INT:
        return gDefaultInt;
      case CELL_FLOAT:
        return gDefaultFloat;
      default:
        return nullptr;
    }
  };
  if (!a && b) a = standIn(b);
  if (a && !b) b = standIn(a);
  // Reached with a nil left only when both are nil, which is equality, or when the other type has
  // no default cell.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  if (CellGetType(a) != CellGetType(b)) RaiseError("Типы ячеек не совпадают"_cp);
  // Numbers are compared by value because their little-endian bytes do not sort in numeric order.
  // Two BOOL cells holding 1 and -1 are equal, both being True.
  switch (CellGetType(a)) {
    case CELL_BOOL:
      return Sign(CellToBool(a, false), CellToBool(b, false));
    case CELL_INT:
      return Sign(CellToInt(a), CellToInt(b));
    case CELL_FLOAT:
      return Sign(CellToFloat(a, 0), CellToFloat(b, 0));
    default:
      break;
  }
  // Data bytes as unsigned, the shorter data first when it is a prefix of the other (the
  // terminating 0 of a STR takes part, so a text orders before its extensions).
  int32_t sizeA = CellGetDataSize(a);
  int32_t sizeB = CellGetDataSize(b);
  const uint8_t* dataA = CellGetData(a);
  const uint8_t* dataB = CellGetData(b);
  for (int32_t i = 0; i < std::min(sizeA, sizeB); ++i) {
    // The result is the byte difference, not just -1 or 1: "a" against "c" gives -2. Callers may
    // rely on the sign alone.
    if (dataA[i] != dataB[i]) return static_cast<int32_t>(dataA[i]) - dataB[i];
  }
  return sizeA == sizeB ? 0 : (sizeA < sizeB ? -1 : 1);
}

PCell CellCompress(PCell cell, uint8_t type) {
  if (!cell) return nullptr;
  // The header is deflated along with the data, so the original type and size come back on
  // decompression; the type given here marks only the outer cell.
  std::vector<uint8_t> packed = DeflateBuffer(cell, CellGetSize(cell), zcDefault);
  return CellCreate(type, packed.data(), static_cast<int32_t>(packed.size()));
}

PCell CellDecompress(PCell cell) {
  if (!cell) return nullptr;
  // The result is one cell, so the stream may not inflate past the largest cell: a
  // stream that does is refused as soon as it gets there.
  std::vector<uint8_t> bytes;
  // The outer cell's type is not tested, since CellCompress lets its caller choose it. What proves
  // the content is the check of the inflated bytes in WholeCellFrom.
  if (!InflateBufferLimited(CellGetData(cell), CellGetDataSize(cell), CELL_MAX_SIZE, bytes))
    RaiseError("Размер ячейки >8Mb"_cp);
  return WholeCellFrom(bytes.data(), bytes.size());
}

// --- Start-up ----------------------------------------------------------------------

void RegisterExtCells() {
  // A repeated call keeps the existing cells. This must run before the first CellCompare that
  // relies on a default.
  if (gDefaultBool) return;
  gDefaultBool = BoolToCell(0);
  gDefaultInt = IntToCell(0);
  gDefaultFloat = FloatToCell(-1, 0.0L);
}

void UnregisterExtCells() {
  CellFree(gDefaultFloat);
  CellFree(gDefaultInt);
  CellFree(gDefaultBool);
}

}  // namespace zn
