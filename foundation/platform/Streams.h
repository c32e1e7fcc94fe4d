// The byte-stream base of the system and its two plain kinds.
//
// `TStream` reads, writes and seeks with the three origins; `ReadBuffer` and
// `WriteBuffer` insist on the whole count ("Stream read error", "Stream write error").
// `TMemoryStream` keeps its bytes on the heap; `TFileStream` is a file opened by name
// (a CP1251 path, converted at the file-system boundary). The compressed streams and
// the file streams of the stores derive from `TStream`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zn {

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to count bytes; answers how many came (0 at the end).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Writes count bytes; answers how many were written.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Moves the position; answers the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize);

  int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  int64_t Size() { return GetSize(); }
  int64_t Position() { return GetPosition(); }

  // Whole-count forms: a short read raises EReadError, a short write EWriteError.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies count bytes from source (all of it from its start when count is 0).
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t newSize) override;

  void Clear();
  uint8_t* Memory() { return data_.data(); }
  const uint8_t* Memory() const { return data_.data(); }
  const std::vector<uint8_t>& Bytes() const { return data_; }
  void LoadFromStream(TStream& source);
  void LoadFromFile(std::string_view fileName);
  void SaveToStream(TStream& dest);
  void SaveToFile(std::string_view fileName);

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

// File open modes, as the system's stored settings and callers name them.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFFFF,
};

class TFileStream : public TStream {
 public:
  // fmCreate creates or truncates the file; the other modes open an existing one.
  // Failure raises EFCreateError "Cannot create file \"name\". reason" or EFOpenError
  // "Cannot open file \"name\". reason".
  TFileStream(std::string_view fileName, uint16_t mode);
  ~TFileStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  const std::string& FileName() const { return fileName_; }
  int Handle() const { return fd_; }
  // Pushes written bytes to the disk.
  void Flush();

 private:
  std::string fileName_;
  int fd_ = -1;
};

}  // namespace zn
