// File streams of the stores and of large text files.
//
// Text-header file (the file form of object stores and transaction files):
//
//   offset       size         content
//   0            HeaderSize   fixed-width text fields at offsets the user of the file
//                             chooses; bytes never written are blanks (0x20)
//   HeaderSize   rest         data; data position 0 is file offset HeaderSize
//
// A field is an offset and a width (0..65535). A text is cut to the width or padded on
// the right with blanks; an integer is its decimal text, left-aligned and blank-padded.
// Integer fields are trimmed before conversion and an all-blank field reads as 0. The
// class checks nothing of the header: a user recognises its files by its own fields.
//
// `TReadFileStream` reads a file through one memory-mapped window of 512 KB at a time
// (64-bit offsets, so any length), and hands it out line by line.
//
// Each stream object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/platform/Rtti.h"
#include "foundation/platform/Streams.h"

namespace zn {

// A file stream that counts the bytes written since its last flush, so that a flush
// reaches the disk only when something was written.
class TFlushFileStream : public TFileStream {
 public:
  using TFileStream::TFileStream;

  int32_t Write(const void* buffer, int32_t count) override;
  // Raises EZnException "Handle = 0" without a file; when Unflushed is not 0, writes the
  // file's buffers to the disk and sets it to 0.
  void Flush();

  int64_t Unflushed = 0;

 protected:
  // The system's flush of the file (fsync).
  virtual void FlushBuffers();
};

// Fixed-width text fields at given offsets of a stream (not owned).
class TStremText : public TObject {
  ZN_CLASS(TStremText, TObject)

 public:
  explicit TStremText(TStream* stream = nullptr) : Stream(stream) {}

  // Empty when offset + width lies beyond the stream's end; else the width's bytes. A
  // failed seek raises EZnException "Не удалось переместить указатель в потоке данных".
  std::string ReadText(int64_t offset, uint16_t width);
  // ReadText trimmed; empty gives 0, a text that is no number raises EConvertError.
  int32_t ReadInt(int64_t offset, uint16_t width);
  // The text cut or blank-padded to the width; a field beyond the end enlarges the
  // stream to offset + width first.
  void WriteText(int64_t offset, std::string_view text, uint16_t width);
  void WriteInt(int64_t offset, int32_t value, uint16_t width);

  TStream* Stream;

 private:
  void SeekTo(int64_t offset);
};

class TFileStreamWithTextHeader : public TObject {
  ZN_CLASS(TFileStreamWithTextHeader, TObject)

 public:
  // Mode 65535 (fmCreate) creates the file, replacing any; 1 opens it for writing, 2 for
  // reading and writing, any other value for reading. Sharing rights have no effect on
  // this platform. A missing folder chain of a new file is made (a relative path
  // resolves against the start folder); a file shorter than the header is enlarged to
  // it; a new or replaced file gets a header of blanks.
  TFileStreamWithTextHeader(std::string_view fileName, uint16_t mode, int32_t headerSize);
  // CreateEx.
  TFileStreamWithTextHeader(std::string_view fileName, uint16_t mode, uint16_t rights,
                            int32_t headerSize);
  // Closes the file.
  ~TFileStreamWithTextHeader() override;

  std::string ReadHeaderText(int64_t offset, uint16_t width);
  void WriteHeaderText(int64_t offset, std::string_view text, uint16_t width);
  // With quiet any error gives 0.
  int32_t ReadHeaderInt(int64_t offset, uint16_t width, bool quiet = false);
  void WriteHeaderInt(int64_t offset, int32_t value, uint16_t width);

  // At the current position.
  int32_t Read(void* buffer, int32_t count);
  int32_t Write(const void* buffer, int32_t count);
  // Data positions and sizes count from the end of the header.
  int64_t Position();
  void SetPosition(int64_t position);
  int64_t Size();
  void SetSize(int64_t size);
  int64_t FullSize();
  void SetFullSize(int64_t size);
  // From the beginning the offset counts from the end of the header; from the current
  // position or the end it is passed on unchanged. Answers the new file position.
  int64_t Seek(int64_t offset, TSeekOrigin origin);
  void Flush();

  const std::string& FileName() const { return fileName_; }

  std::unique_ptr<TFlushFileStream> Stream;
  std::unique_ptr<TStremText> Text;
  int32_t HeaderSize;

 private:
  void Open(uint16_t mode);
  std::string fileName_;
};

// A read-only stream over a file through a sliding memory-mapped window.
class TReadFileStream : public TStream {
 public:
  static constexpr int64_t kWindowSize = 524288;

  // Opens the file for reading and maps window 0. A missing or empty file (which
  // cannot be mapped) raises the system's error.
  explicit TReadFileStream(std::string_view fileName);
  ~TReadFileStream() override;

  int64_t GetSize() override { return size_; }
  // The count is clamped to the bytes left.
  int32_t Read(void* buffer, int32_t count) override;
  // Raises EWriteError "Поток работает только на чтение".
  int32_t Write(const void* buffer, int32_t count) override;
  // From the end the offset counts backwards (0 is the end). The position stays inside
  // 0..size.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // False when no data is left. Otherwise the characters up to the next CR or LF; the
  // whole run of CR and LF after them is passed over, so empty lines never come out.
  bool ReadLine(std::string& line);

  const std::string& FileName() const { return fileName_; }
  int64_t Window = 0;
  int64_t WindowPos = 0;

 private:
  // Maps the window that holds the position (nothing when it is mapped already).
  void MapWindow();
  void Unmap();
  int64_t Position64() const { return Window * kWindowSize + WindowPos; }

  const uint8_t* view_ = nullptr;
  int64_t viewWindow_ = -1;
  int64_t viewLength_ = 0;
  std::string fileName_;
  int fd_ = -1;
  int64_t size_ = 0;
};

}  // namespace zn
