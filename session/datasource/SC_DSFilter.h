// Cell streams: how the stream payloads of the data-source protocol are written into and
// read from raw cells, with the stream primitives (layouts in DSWireFormat.h).
//
// `TCellReadStream` reads the data of a cell that it never owns and only reads; every
// size, length and count it reads is checked against the bytes left before anything is
// allocated, and damage raises EZnException. A stream that simply ends too soon raises
// the stream's read error (EReadError). `TCellWriteStream` collects bytes and hands them
// over as one new raw cell, emptying itself; it cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/platform/Streams.h"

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

}  // namespace zn
