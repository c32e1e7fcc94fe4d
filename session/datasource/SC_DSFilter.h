// Cell streams: how the stream payloads of the data-source protocol are written into and
// read from raw cells, with the stream primitives (layouts in DSWireFormat.h).
//
// `TCellReadStream` reads the data of a cell that it never owns and only reads; every
// size, length and count it reads is checked against the bytes left before anything is
// allocated, and damage raises EZnException. A stream that simply ends too soon raises
// the stream's read error (EReadError). `TCellWriteStream` collects bytes and hands them
// over as one new raw cell, emptying itself; it cannot be read.
//
// The data-source filter `TDSFilter`: a data value formula whose result must be a
// logical value and whose operands with an address are read, object by object, through
// OnGetValue. A filter that has no tree, or whose tree did not prepare to a logical
// result (a block loaded from elsewhere), lets every object pass. A data source makes its
// filters with its CreateFilter (SC_DSBase.h), which gives them its class, its own
// variables and itself as the value provider.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/platform/Streams.h"
#include "session/datasource/DataValueFormula.h"

namespace zn {

class TCellReadStream : public TStream {
 public:
  TCellReadStream() = default;

  // Reads the cell's data (nil: nothing) from position 0; the cell must outlive the
  // reading and is not freed here.
  void AttachCell(PCell cell);
  bool AtEnd() const { return position_ >= size_; }
  // The bytes from the position to the end.
  int64_t Left() const { return position_ < size_ ? size_ - position_ : 0; }

  int32_t Read(void* buffer, int32_t count) override;
  // "Недопустима запись".
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return size_; }

  int32_t ReadInt32();
  bool ReadBool();
  std::string ReadStr();
  void ReadBytes(void* buffer, int32_t count);
  // A new cell, or nil for the size 0.
  TCellPtr ReadCell();
  // A count of items of at least minItemSize bytes each (1 when less is given), all of
  // which must fit in the bytes left.
  int32_t ReadCount(int32_t minItemSize);

 private:
  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

class TCellWriteStream : public TMemoryStream {
 public:
  TCellWriteStream() = default;

  // "Недопустимо чтение".
  int32_t Read(void* buffer, int32_t count) override;
  // A new raw cell (type 0) of everything written; the stream is emptied.
  TCellPtr TakeCell();
};

// Writers on any stream.
void WriteByte(TStream& stream, uint8_t value);
void WriteWord(TStream& stream, uint16_t value);
void WriteInt32(TStream& stream, int32_t value);
void WriteBool(TStream& stream, bool value);
void WriteStr(TStream& stream, std::string_view text);
void WriteBytes(TStream& stream, const void* buffer, int32_t count);
// The cell's total size, then the whole cell; nil is the int32 0 alone.
void WriteCell(TStream& stream, PCell cell);
void WriteCellAndFree(TStream& stream, TCellPtr cell);

// Readers on any stream; a short stream raises EReadError.
uint8_t ReadByte(TStream& stream);
uint16_t ReadWord(TStream& stream);

// --- The filter ---------------------------------------------------------------------

class TDSFilter : public TDataValueFormula {
 public:
  // The value of an operand with an address for the object being filtered; the filter
  // owns what it answers.
  using TGetValue = std::function<std::unique_ptr<TAtomValue>(TDataFormulaItem& item)>;

  // An inactive operation answers the logical True (a deactivated condition lets every
  // object pass), an inactive operand keeps its value; otherwise the operation is
  // computed and an operand with an address takes its value from OnGetValue.
  void CalcItem(TCustomFormulaItem& item) override;
  // Resolves the items; then, with a tree, CompiledOk tells whether the result class is
  // logic, and a result of another class raises "Результат фильтра не логика".
  void Prepare() override;

  // True without a tree or when CompiledOk is false; otherwise the value of the formula
  // for the current object, false when evaluating raises or gives no logical atom.
  bool IsTrue();
  // Every attribute operand's address carried over to ClassAddr; true when any address
  // was replaced.
  bool RetargetToClass();

  bool CompiledOk = false;
  TGetValue OnGetValue;
};

}  // namespace zn
