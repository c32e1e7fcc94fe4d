// Two small stream forms that data-source messages carry inside raw cells (layouts in
// DSWireFormat.h):
// - the string tree: (name, value) text pairs in levels, with which a server data source
//   describes itself and which the client shows as an indented list;
// - the script-value stream: nil, one atom, or a list of script values, nested up to
//   kScriptValueMaxDepth levels.
// Readers take damaged or hostile bytes without harm: sizes are checked before use, and a
// reader that fails leaves nothing half built to its caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "session/datasource/SC_DSFilter.h"

namespace zn {

class TValue;

class TStrTreeWrite {
 public:
  TStrTreeWrite() = default;

  // A node at the current level; an empty value stands for a name alone.
  void Add(std::string_view name, std::string_view value);
  // The children of the node added last begin; EndChildren closes the level.
  void BeginChildren();
  void EndChildren();
  // A new cell of everything written so far; the stream is emptied.
  TCellPtr TakeCell() { return stream_.TakeCell(); }

 private:
  TCellWriteStream stream_;
};

// What TStrTreeRead::Next read.
enum : int32_t { strNode = 0, strChildrenBegin = 1, strChildrenEnd = 2, strEnd = 3 };

class TStrTreeRead {
 public:
  TStrTreeRead() = default;

  // Takes the cell over (freeing the one before) and reads from its start.
  void AttachCell(TCellPtr cell);
  // strNode (Name and Value hold the node), strChildrenBegin, strChildrenEnd, or strEnd
  // at the end of the data; an unknown tag raises "Ошибка в потоке".
  int32_t Next();

  std::string Name;
  std::string Value;

 private:
  TCellPtr cell_;
  TCellReadStream stream_;
};

// Writes the value (nil allowed); a value that is neither an atom value nor a list, or
// lists nested deeper than the limit, raise "Неизвестный тип значения для сохранения в
// поток" and the depth error.
void WriteScriptValue(TStream& stream, const TValue* value);
// A new value (one reference, the caller's), or nil. An unknown tag raises "Неизвестный
// тип загружаемого значения".
TValue* ReadScriptValue(TCellReadStream& stream);
// The value in a cell of its own (a raw cell, type 0).
TCellPtr ScriptValueToCell(const TValue* value);
// The value read from the cell's data, or nil.
TValue* CellToScriptValue(PCell cell);

}  // namespace zn
