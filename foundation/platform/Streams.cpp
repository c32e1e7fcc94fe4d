/*
 * Moves bytes through a common stream interface, backed by a growing memory buffer or a POSIX file
 * descriptor. The base class builds sizes, checked transfers and copying on Read, Write and Seek.
 * Read and Write may answer a short count; ReadBuffer and WriteBuffer turn that into an exception.
 * A memory stream loads and saves files by opening a file stream and copying through those checked
 * calls.
 */
#include "foundation/platform/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

// Measures by seeking to the end, then puts the position back.
int64_t TStream::GetSize() {
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream does not support SetSize"); }

void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 means the whole source from its start; other counts copy from the source's
  // current position. A short read or write raises, so the answer is the full count.
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  int64_t result = count;
  // The extra byte keeps the buffer from being empty when the source is. Blocks hold at most 61440
  // bytes: 100000 go as 61440 and 38560.
  std::vector<uint8_t> buf(static_cast<std::size_t>(std::min<int64_t>(count, 0xF000) + 1));
  while (count > 0) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, 0xF000));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return result;
}

// ---------------------------------------------------------------------------

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  // Seek lets the position stand beyond the end; a read there gives 0.
  if (count <= 0 || position_ >= static_cast<int64_t>(data_.size())) return 0;
  int64_t n = std::min<int64_t>(count, static_cast<int64_t>(data_.size()) - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  int64_t end = position_ + count;
  // Writing past the end grows the data first: with 4 bytes held and the position at 10, writing 2
  // makes the size 12.
  if (end > static_cast<int64_t>(data_.size())) data_.resize(static_cast<std::size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: position_ = static_cast<int64_t>(data_.size()) + offset; break;
  }
  // Only positions before the start are corrected; one past the end is kept for a later write.
  if (position_ < 0) position_ = 0;
  return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  data_.resize(static_cast<std::size_t>(newSize));
  if (position_ > newSize) position_ = newSize;
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

// Takes the whole source whatever its position and replaces the old contents, which are resized
// before the read that may raise. Reading then starts at 0.
void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  int64_t size = source.GetSize();
  SetSize(size);
  if (size > 0) source.ReadBuffer(data_.data(), static_cast<int32_t>(size));
  position_ = 0;
}

void TMemoryStream::LoadFromFile(std::string_view fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

// Writes all the data regardless of the position, which stays as it was.
void TMemoryStream::SaveToStream(TStream& dest) {
  if (!data_.empty()) dest.WriteBuffer(data_.data(), static_cast<int32_t>(data_.size()));
}

void TMemoryStream::SaveToFile(std::string_view fileName) {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// ---------------------------------------------------------------------------

TFileStream::TFileStream(std::string_view fileName, uint16_t mode) : fileName_(fileName) {
  // A name that is no path here fails as a missing folder would (errno ENOENT).
  std::string os;
  const bool named = TryToOsPath(fileName, os);
  if (mode == fmCreate) {
    fd_ = named ? ::open(os.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (fd_ < 0) {
      throw EFCreateError(
          Format("Cannot create file \"%s\". %s", {fileName, SysErrorMessage(errno)}));
    }
    return;
  }
  int flags = O_CLOEXEC;
  // The two low bits choose the access; the mode's other bits have no effect here.
  switch (mode & 3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  fd_ = named ? ::open(os.c_str(), flags) : -1;
  if (fd_ >= 0) {
    struct stat st;
    // Opening a folder for reading succeeds on POSIX systems, so the kind is checked afterwards.
    // errno is set after the close, which might change it, and gives the message below its reason.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      errno = EISDIR;
    }
  }
  if (fd_ < 0) {
    throw EFOpenError(Format("Cannot open file \"%s\". %s", {fileName, SysErrorMessage(errno)}));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  int32_t done = 0;
  // One read may bring less than asked, so it is repeated until the count is reached or the data
  // ends, and restarted after a signal. An error answers the bytes got before it, or 0.
  while (done < count) {
    ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done == 0) return 0;
      break;
    }
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  int32_t done = 0;
  while (done < count) {
    ssize_t n =
        ::write(fd_, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // The short count is how a failure reaches the caller; WriteBuffer raises on it.
      break;
    }
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
               : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                  : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) return -1;
  return static_cast<int64_t>(r);
}

void TFileStream::SetSize(int64_t newSize) {
  int64_t pos = GetPosition();
  if (::ftruncate(fd_, static_cast<off_t>(newSize)) != 0) {
    throw EStreamError(Format("Cannot set the size of \"%s\". %s",
                              {fileName_, SysErrorMessage(errno)}));
  }
  // Truncating leaves the file offset alone, so a position beyond the new end is pulled back to
  // it.
  if (pos > newSize) Seek(newSize, TSeekOrigin::soBeginning);
}

void TFileStream::Flush() {
  // fsync answers EINVAL for descriptors that do not support syncing, such as pipes; that is not
  // counted as a failure.
  if (::fsync(fd_) != 0 && errno != EINVAL) {
    throw EWriteError(Format("Cannot flush \"%s\". %s", {fileName_, SysErrorMessage(errno)}));
  }
}

}  // namespace zn
