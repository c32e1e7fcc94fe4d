// Typed cells: the data layout of each scalar cell type, conversions between native
// values and cells, text forms, ordering, cells in streams and files, and compressed
// cells. These layouts are the byte form of every scalar inside every value block.
//
//   type        data (integers little-endian, text CP1251)
//   none   0    untyped bytes: rectangle (Left, Top, Right, Bottom as 32-bit), pair of
//               32-bit integers (X then Y: points, sizes, ranges), 16-byte digest
//   BOOL   5    32-bit integer; 0 is False, anything else True
//   INT    6    32-bit signed integer
//   FLOAT  7    1 signed precision byte (-1: not given), then the 10-byte extended value
//   STR    8    the characters and one 0 byte
//   FLAGS  9    the bytes of a set value
//   ROUTE  10   16-bit capacity, 16-bit length, the indices, a 32-bit 0 (readers ignore
//               the capacity)
//   17          compressed cell: a zlib stream of one whole cell, header included
//   18          GUID, 16 bytes in the standard layout
//   100         nested cell object in packed form (Cells.h)
//   NODE   254  NODE container (Cells.h)
//
// Reads are nil-safe: nil gives the neutral value or the given default; a cell of the
// wrong type raises the converter's message (EZnException).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/Routes.h"
#include "foundation/platform/Guid.h"
#include "foundation/platform/Streams.h"
#include "foundation/platform/Types.h"

namespace zn {

PCell IntToCell(int32_t value);
PCell IntegerToCell(int32_t value);
int32_t CellToInt(PCell cell);
int32_t CellToInteger(PCell cell);
PCell StrToCell(std::string_view text);
std::string CellToStr(PCell cell);
PCell FloatToCell(int8_t precision, long double value);
long double CellToFloat(PCell cell, long double defaultValue);
// Keeps the 32-bit value as it is (the value-block cursor writes -1 for True).
PCell BoolToCell(int32_t value);
bool CellToBool(PCell cell, bool defaultValue);
PCell FlagsToCell(const void* set, int32_t size);
// The value of a 4-byte FLAGS cell.
uint32_t CellToFlags(PCell cell);
PCell GUIDToCell(const TGUID& guid);
TGUID CellToGUID(PCell cell);
PCell RectToCell(const TRect& rect);
TRect CellToRect(PCell cell);
PCell PointToCell(const TPoint& point);
TPoint CellToPoint(PCell cell);
PCell SizeToCell(const TSize& size);
TSize CellToSize(PCell cell);
PCell DigestToCell(const TDigest& digest);
TDigest CellToDigest(PCell cell);
// Copies the data into the buffer; a data size other than size raises.
void CellReadBuffer(PCell cell, void* buffer, int32_t size);
// A ROUTE cell of the route's header words, indices and terminator; nil for nil.
PCell RouteToCell(PRoute route);
// The route inside the cell (read-only, not a copy); nil for nil.
PRoute CellToRoute(PCell cell);

// "none", "BOOL", "INT", "FLOAT", "STR", "FLAGS", "ROUTE", "NODE" or "Неизвестный тип".
std::string CellTypeName(PCell cell);
// "nil", or the type name and the value joined by " = ", e.g. "INT = 42".
std::string CellDescribe(PCell cell);
// The whole cell as lower-case hexadecimal, two digits a byte; empty for nil.
std::string CellToHex(PCell cell);
// The cell of a text written by CellToHex (checked); nil for the empty text.
PCell HexToCell(std::string_view text);

void CellSaveToStream(PCell cell, TStream& stream);
// Reads one cell (checked); the stream may go on after it.
PCell CellLoadFromStream(TStream& stream);
void CellSaveToFile(PCell cell, std::string_view fileName);
PCell CellLoadFromFile(std::string_view fileName);

// Negative, zero or positive. A nil argument stands for the default BOOL, INT or FLOAT
// cell when the other is of that type, else orders first; different types raise.
int32_t CellCompare(PCell a, PCell b);
// A cell of the given type whose data is the whole cell deflated at the default level.
PCell CellCompress(PCell cell, uint8_t type);
// The cell that was compressed (checked). A stream that inflates to more than
// CELL_MAX_SIZE bytes raises "Размер ячейки >8Mb" as soon as it gets there.
PCell CellDecompress(PCell cell);

// Makes and frees the shared default cells (BOOL 0, INT 0, FLOAT 0.0 with precision -1).
void RegisterExtCells();
void UnregisterExtCells();

}  // namespace zn
