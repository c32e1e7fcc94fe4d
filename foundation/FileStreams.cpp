/*
 * Provides file access for stores with a text header and for large files read in sequence. A
 * text-header file has one TFlushFileStream, which TStremText uses for the header fields and the
 * data methods use for the rest, shifting positions by HeaderSize. Both sides move the same file
 * position, so a caller must set the data position again after touching the header.
 * TReadFileStream works separately: its position is the pair Window and WindowPos, and the
 * matching part of the file is mapped only when bytes are needed.
 */
#include "foundation/FileStreams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

// --- TFlushFileStream --------------------------------------------------------------

int32_t TFlushFileStream::Write(const void* buffer, int32_t count) {
  const int32_t written = TFileStream::Write(buffer, count);
  // Adds what was really written, which may be less than count.
  Unflushed += written;
  return written;
}

void TFlushFileStream::Flush() {
  // Tested before the count, so a missing file is reported even when nothing waits to be flushed.
  if (Handle() < 0) RaiseError("Handle = 0");
  if (Unflushed == 0) return;
  FlushBuffers();
  Unflushed = 0;
}

void TFlushFileStream::FlushBuffers() {
  // The qualified name is needed: this class's own Flush hides the inherited one, and calling it
  // here would recurse without end.
  TFileStream::Flush();
}

// --- TStremText --------------------------------------------------------------------

void TStremText::SeekTo(int64_t offset) {
  if (Stream->Seek(offset, TSeekOrigin::soBeginning) != offset)
    RaiseError("Не удалось переместить указатель в потоке данных"_cp);
}

std::string TStremText::ReadText(int64_t offset, uint16_t width) {
  // A field that is only partly inside the stream counts as absent, so no partial text is
  // returned.
  if (offset < 0 || offset + width > Stream->Size()) return {};
  SeekTo(offset);
  std::string text(width, '\0');
  if (width > 0) Stream->ReadBuffer(text.data(), width);
  return text;
}

int32_t TStremText::ReadInt(int64_t offset, uint16_t width) {
  std::string text = Trim(ReadText(offset, width));
  // An absent field and a blank one both arrive here as empty text and give 0.
  return text.empty() ? 0 : StrToInt(text);
}

void TStremText::WriteText(int64_t offset, std::string_view text, uint16_t width) {
  SeekTo(offset);
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  if (offset + width > Stream->Size()) {
    Stream->SetSize(offset + width);
    // Resizing may leave the position elsewhere, so it is set again before the write.
    SeekTo(offset);
  }
  if (width > 0) Stream->WriteBuffer(field.data(), width);
}

void TStremText::WriteInt(int64_t offset, int32_t value, uint16_t width) {
  // The width must hold the sign and all digits, because WriteText cuts on the right: 12345 in a
  // field of width 3 is stored as 123.
  WriteText(offset, IntToStr(value), width);
}

// --- TFileStreamWithTextHeader -----------------------------------------------------

namespace {

// The open mode that TFileStream gets for a mode of the text-header file.
uint16_t StreamMode(uint16_t mode) {
  switch (mode) {
    case fmCreate:
      return fmCreate;
    case fmOpenWrite:
      return fmOpenWrite;
    case fmOpenReadWrite:
      return fmOpenReadWrite;
    default:
      return fmOpenRead;
  }
}

}  // namespace

TFileStreamWithTextHeader::TFileStreamWithTextHeader(std::string_view fileName, uint16_t mode,
                                                     int32_t headerSize)
    : TFileStreamWithTextHeader(fileName, mode, fmShareCompat, headerSize) {}

TFileStreamWithTextHeader::TFileStreamWithTextHeader(std::string_view fileName, uint16_t mode,
                                                     uint16_t /*rights*/, int32_t headerSize)
    : HeaderSize(std::max<int32_t>(headerSize, 0)), fileName_(ExpandStartPath(fileName)) {
  // Has to be asked before Open, which may create the file and so hide that it is new.
  const bool existed = FileExists(fileName_);
  if (!existed) ForceDirectories(ExtractFileDir(fileName_));
  Open(StreamMode(mode));
  if (Stream->Size() < HeaderSize) {
    switch (StreamMode(mode)) {
      case fmCreate:
      case fmOpenWrite:
      case fmOpenReadWrite:
        Stream->SetSize(HeaderSize);
        break;
      default: {
        // A file opened for reading is enlarged through a second, writing handle.
        Text.reset();
        Stream.reset();
        {
          TFlushFileStream writer(fileName_, fmOpenReadWrite);
          writer.SetSize(HeaderSize);
          // Only Write adds to Unflushed, and SetSize is no Write. Without this the Flush below
          // would return early and the new size would not be forced to disk.
          writer.Unflushed = 1;
          writer.Flush();
        }
        Open(StreamMode(mode));
      }
    }
  }
  // Bytes of the header never written are blanks, also in a file that creating replaced.
  // A header wider than one field is blanked field by field.
  if (!existed || StreamMode(mode) == fmCreate) {
    // A width is 16 bits, so 65535 is the widest field. A header of 100000 bytes is blanked as
    // 65535 and then 34465 bytes.
    for (int64_t at = 0; at < HeaderSize; at += 65535)
      Text->WriteText(at, {}, static_cast<uint16_t>(std::min<int64_t>(HeaderSize - at, 65535)));
  }
  // Data position 0.
  Stream->Seek(HeaderSize, TSeekOrigin::soBeginning);
}

TFileStreamWithTextHeader::~TFileStreamWithTextHeader() = default;

void TFileStreamWithTextHeader::Open(uint16_t mode) {
  Stream = std::make_unique<TFlushFileStream>(fileName_, mode);
  Text = std::make_unique<TStremText>(Stream.get());
}

std::string TFileStreamWithTextHeader::ReadHeaderText(int64_t offset, uint16_t width) {
  return Text->ReadText(offset, width);
}

void TFileStreamWithTextHeader::WriteHeaderText(int64_t offset, std::string_view text,
                                                uint16_t width) {
  Text->WriteText(offset, text, width);
}

int32_t TFileStreamWithTextHeader::ReadHeaderInt(int64_t offset, uint16_t width, bool quiet) {
  if (!quiet) return Text->ReadInt(offset, width);
  // Covers text that is no number as well as failures of the stream itself, so a quiet 0 does not
  // show which it was.
  try {
    return Text->ReadInt(offset, width);
  } catch (const std::exception&) {
    return 0;
  }
}

void TFileStreamWithTextHeader::WriteHeaderInt(int64_t offset, int32_t value, uint16_t width) {
  Text->WriteInt(offset, value, width);
}

int32_t TFileStreamWithTextHeader::Read(void* buffer, int32_t count) {
  return Stream->Read(buffer, count);
}

int32_t TFileStreamWithTextHeader::Write(const void* buffer, int32_t count) {
  return Stream->Write(buffer, count);
}

int64_t TFileStreamWithTextHeader::Position() {
  // With a header of 256 bytes, file position 300 is data position 44. Inside the header the
  // result is negative.
  return Stream->Position() - HeaderSize;
}

void TFileStreamWithTextHeader::SetPosition(int64_t position) {
  Stream->SetPosition(position + HeaderSize);
}

int64_t TFileStreamWithTextHeader::Size() {
  return Stream->Size() - HeaderSize;
}

void TFileStreamWithTextHeader::SetSize(int64_t size) {
  Stream->SetSize(size + HeaderSize);
}

int64_t TFileStreamWithTextHeader::FullSize() {
  return Stream->Size();
}

void TFileStreamWithTextHeader::SetFullSize(int64_t size) {
  Stream->SetSize(size);
}

int64_t TFileStreamWithTextHeader::Seek(int64_t offset, TSeekOrigin origin) {
  if (origin == TSeekOrigin::soBeginning) offset += HeaderSize;
  return Stream->Seek(offset, origin);
}

void TFileStreamWithTextHeader::Flush() {
  Stream->Flush();
}

// --- TReadFileStream ---------------------------------------------------------------

TReadFileStream::TReadFileStream(std::string_view fileName) : fileName_(fileName) {
  fd_ = ::open(ToOsPath(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) RaiseLastOSError(fileName);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    // Saved because close may overwrite errno.
    const int err = errno;
    ::close(fd_);
    RaiseOSError(err, fileName);
  }
  size_ = static_cast<int64_t>(st.st_size);
  // A directory can be opened read-only without an error, so it has to be recognised here.
  if (S_ISDIR(st.st_mode) || size_ == 0) {
    // Nothing to map: the system refuses an empty mapping.
    ::close(fd_);
    RaiseOSError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, fileName);
  }
  // The destructor does not run when a constructor throws, so the descriptor is closed by hand.
  try {
    MapWindow();
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

TReadFileStream::~TReadFileStream() {
  Unmap();
  if (fd_ >= 0) ::close(fd_);
}

void TReadFileStream::Unmap() {
  if (view_) ::munmap(const_cast<uint8_t*>(view_), static_cast<size_t>(viewLength_));
  // Resetting the fields makes the next MapWindow map afresh, also after a failed mmap.
  view_ = nullptr;
  viewWindow_ = -1;
  viewLength_ = 0;
}

void TReadFileStream::MapWindow() {
  if (viewWindow_ == Window) return;
  Unmap();
  const int64_t offset = Window * kWindowSize;
  // The last window is usually shorter: a file of 600000 bytes has windows of 524288 and 75712
  // bytes. The position must lie before the end of the file, or the length would not be positive;
  // Read and ReadLine test that first.
  const int64_t length = std::min(kWindowSize, size_ - offset);
  void* view = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd_,
                      static_cast<off_t>(offset));
  if (view == MAP_FAILED) RaiseLastOSError(fileName_);
  view_ = static_cast<const uint8_t*>(view);
  viewWindow_ = Window;
  viewLength_ = length;
}

int32_t TReadFileStream::Read(void* buffer, int32_t count) {
  const int64_t left = size_ - Position64();
  if (count <= 0 || left <= 0) return 0;
  const int32_t total = static_cast<int32_t>(std::min<int64_t>(count, left));
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < total) {
    // Runs on each pass because the step below may have moved to another window. Reading 20 bytes
    // at 524280 takes 8 from window 0 and 12 from window 1.
    MapWindow();
    const int32_t n =
        static_cast<int32_t>(std::min<int64_t>(total - done, viewLength_ - WindowPos));
    std::memcpy(out + done, view_ + WindowPos, static_cast<size_t>(n));
    done += n;
    WindowPos += n;
    // Keeps WindowPos below the window size. The next window is not mapped here, as the file may
    // end exactly at this point.
    if (WindowPos >= kWindowSize) {
      ++Window;
      WindowPos = 0;
    }
  }
  return done;
}

int32_t TReadFileStream::Write(const void*, int32_t) {
  throw EWriteError("Поток работает только на чтение"_cp);
}

int64_t TReadFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t position;
  switch (origin) {
    case TSeekOrigin::soBeginning:
      position = offset;
      break;
    case TSeekOrigin::soCurrent:
      position = Position64() + offset;
      break;
    case TSeekOrigin::soEnd:
      position = size_ - offset;
      break;
    default:
      position = 0;
  }
  position = std::clamp<int64_t>(position, 0, size_);
  // Only the position changes; mapping waits for the next read. With 600000 bytes, 10 back from
  // the end is 599990: window 1, WindowPos 75702.
  Window = position / kWindowSize;
  WindowPos = position % kWindowSize;
  return position;
}

bool TReadFileStream::ReadLine(std::string& line) {
  line.clear();
  if (Position64() >= size_) return false;
  // Lives across windows, so a CR ending one window and the LF starting the next are passed over
  // as one break.
  bool inBreak = false;  // passing over the line break after the line
  while (Position64() < size_) {
    MapWindow();
    // MapWindow may have replaced the view, so the pointers are taken again on each pass.
    const uint8_t* p = view_ + WindowPos;
    const uint8_t* end = view_ + viewLength_;
    const uint8_t* q = p;
    if (!inBreak) {
      while (q < end && *q != '\r' && *q != '\n') ++q;
      // Appends, because a line may run through several windows and arrive in pieces.
      line.append(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
      if (q < end) inBreak = true;
    }
    if (inBreak) {
      while (q < end && (*q == '\r' || *q == '\n')) ++q;
    }
    WindowPos += q - p;
    if (WindowPos >= kWindowSize) {
      ++Window;
      WindowPos = 0;
    }
    // Stopping short of the window's end means that the break is over. Otherwise the line or its
    // break may continue in the next window, and the loop goes on until the file ends.
    if (q < end) break;  // the next line starts inside this window
  }
  return true;
}

}  // namespace zn
