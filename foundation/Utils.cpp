/*
 * Collects small helpers: a case-insensitive text mask, a thread that names itself to the system,
 * a growing raw buffer, and readers for the BIOS version and registry values. The mask is split
 * into pieces lazily, on the first match after it changes. Registry access goes through one
 * process-wide opener guarded by a mutex; until one is installed, lookups through it find no key.
 * The BIOS and registry readers share no other state.
 */
#include "foundation/Utils.h"

#include <cxxabi.h>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <typeinfo>

#include <pthread.h>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/Streams.h"

namespace zn {

// ---------------------------------------------------------------------------
// TTextMaskMatch

void TTextMaskMatch::SetMask(std::string_view mask) {
  if (mask == mask_ && partsBuilt_) return;
  if (mask != mask_) {
    mask_ = mask;
    parts_.clear();
    found_.clear();
    partsBuilt_ = false;
  }
}

// Splits the mask at each '*' and drops empty pieces, so "*Ab**c" gives "ab" and "c". An empty
// mask or one of stars only gives no pieces and matches every text.
void TTextMaskMatch::BuildParts() {
  parts_.clear();
  std::size_t start = 0;
  while (start <= mask_.size()) {
    std::size_t p = mask_.find('*', start);
    if (p == std::string::npos) p = mask_.size();
    if (p > start)
      parts_.push_back(AnsiLowerCase(std::string_view(mask_).substr(start, p - start)));
    start = p + 1;
  }
  found_.assign(parts_.size(), false);
  partsBuilt_ = true;
}

bool TTextMaskMatch::Match(std::string_view text) {
  if (!partsBuilt_) BuildParts();
  const std::string lower = AnsiLowerCase(text);
  bool all = true;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    // Each piece is sought in the whole text, so order does not count: "ab*cd" accepts "xcdab".
    // The loop runs on after a miss so that found_ is filled for every piece.
    found_[i] = lower.find(parts_[i]) != std::string::npos;
    all = all && found_[i];
  }
  return all;
}

// ---------------------------------------------------------------------------
// TNamedThread

std::string TNamedThread::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  std::size_t colon = name.rfind("::");
  if (colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

void TNamedThread::SetThreadName() {
  std::string utf8 = Cp1251ToUtf8(ThreadName.empty() ? ClassName() : ThreadName);
  // The system keeps 15 bytes; cut before a UTF-8 sequence that would not fit whole.
  if (utf8.size() > 15) {
    // Byte n is the first one dropped; while it continues a sequence, the cut moves back to the
    // lead byte. Eight two-byte letters (16 bytes) are cut to 14 bytes, seven letters.
    std::size_t n = 15;
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    utf8.resize(n);
  }
  // Names the calling thread, so this must run on the thread itself.
  pthread_setname_np(pthread_self(), utf8.c_str());
}

void TNamedThread::Execute() {
  SetThreadName();
}

// ---------------------------------------------------------------------------
// TAutoBuffer

TAutoBuffer::~TAutoBuffer() {
  std::free(Memory);
}

void TAutoBuffer::EnsureSize(int32_t n) {
  if (Size < n) SetSize(n);
}

// Zero or a negative size changes nothing; a smaller positive one shrinks the block. Only the
// first allocation is zeroed, bytes gained by regrowth are not.
void TAutoBuffer::SetSize(int32_t n) {
  if (n <= 0) return;
  void* p = Memory == nullptr ? std::calloc(static_cast<std::size_t>(n), 1)
                              : std::realloc(Memory, static_cast<std::size_t>(n));
  // Thrown before the fields change: a failed realloc leaves the old block, still owned here.
  if (p == nullptr) throw std::bad_alloc();
  Memory = p;
  Size = n;
}

// ---------------------------------------------------------------------------
// BIOS and registry

namespace {

std::mutex gRegMutex;
TRegKeyOpener gRegKeyOpener;

std::unique_ptr<TRegKeyReader> OpenRegKey(uint32_t rootKey, std::string_view keyPath) {
  TRegKeyOpener opener;
  {
    // The opener is copied under the lock and called outside it, so it may itself install another
    // without deadlock.
    std::lock_guard<std::mutex> lock(gRegMutex);
    opener = gRegKeyOpener;
  }
  return opener ? opener(rootKey, keyPath) : nullptr;
}

}  // namespace

void InstallRegKeyOpener(TRegKeyOpener opener) {
  std::lock_guard<std::mutex> lock(gRegMutex);
  gRegKeyOpener = std::move(opener);
}

std::string ParseBiosVersion(std::string_view raw) {
  std::string result;
  std::size_t lineStart = 0;
  // Runs one step past the end so the last line is closed too: "A\n\nB" gives "A\r\nB\r\n".
  for (std::size_t i = 0; i <= raw.size(); ++i) {
    if (i < raw.size() && static_cast<unsigned char>(raw[i]) >= 32) continue;
    if (i > lineStart) result += Utf8ToCp1251(raw.substr(lineStart, i - lineStart)) + "\r\n";
    lineStart = i + 1;
  }
  return result;
}

std::string GetBiosVersion() {
  try {
    TFileStream file("/sys/class/dmi/id/bios_version", fmOpenRead | fmShareDenyNone);
    std::string raw;
    char buf[512];
    // A sysfs file reports no size: read until the end, 64 KiB at most.
    for (int32_t n; raw.size() < 65536 && (n = file.Read(buf, sizeof buf)) > 0;) raw.append(buf, n);
    return ParseBiosVersion(raw);
  } catch (...) {
    // Without the file (no firmware table, another system) the version is empty.
    return {};
  }
}

std::unique_ptr<TStringList> ReadRegMultiString(TRegKeyReader* registry,
                                                std::string_view valueName) {
  if (registry == nullptr) throw Exception("TRegistry object not assigned.");
  std::string bytes;
  if (!registry->ReadValue(valueName, bytes) || bytes.empty()) return nullptr;
  auto list = std::make_unique<TStringList>();
  std::string line;
  // The value ends with an extra terminator: the last byte is not looked at, and a line
  // not ended before it is not added.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 32) {
      if (!line.empty()) list->Add(line);
      line.clear();
    } else {
      line += bytes[i];
    }
  }
  if (list->Count() == 0) return nullptr;
  return list;
}

// The caller's value stays untouched when the key or value cannot be read, so it can hold a
// default.
void ReadRegString(uint32_t rootKey, std::string_view keyPath, std::string_view valueName,
                   std::string& value) {
  std::unique_ptr<TRegKeyReader> key = OpenRegKey(rootKey, keyPath);
  if (!key) return;
  std::string bytes;
  if (!key->ReadValue(valueName, bytes)) return;
  std::size_t zero = bytes.find('\0');
  value = zero == std::string::npos ? bytes : bytes.substr(0, zero);
}

}  // namespace zn
