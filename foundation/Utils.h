// Small shared classes: a multi-part text mask, a thread that names itself for
// debuggers, a re-entrancy counter, a growable raw buffer, and the readers of the
// machine's BIOS version and of registry values.
//
// None of these objects is locked; each instance belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Classes.h"
#include "foundation/platform/Thread.h"

namespace zn {

// Matches a text against a mask of parts separated by "*": every part must occur in
// the text, in any order, letter case ignored (both alphabets). A mask without parts
// matches every text.
class TTextMaskMatch {
 public:
  // A different mask drops the parts; they are built again on the next match.
  void SetMask(std::string_view mask);
  bool Match(std::string_view text);

  const std::string& Mask() const { return mask_; }
  // The lower-cased parts and, after a match, which of them were found.
  const std::vector<std::string>& Parts() const { return parts_; }
  const std::vector<bool>& Found() const { return found_; }

 private:
  void BuildParts();
  std::string mask_;
  std::vector<std::string> parts_;
  std::vector<bool> found_;
  bool partsBuilt_ = false;
};

// A thread whose body first names the thread: ThreadName, or the class name when it is
// empty. Subclasses call TNamedThread::Execute first from their own body.
class TNamedThread : public TThread {
 public:
  TNamedThread() = default;
  explicit TNamedThread(std::string_view threadName) : ThreadName(threadName) {}

  // Names the calling thread (at most 15 bytes of UTF-8 are shown by the system).
  void SetThreadName();
  // The class name of the object, without namespaces.
  std::string ClassName() const;

  std::string ThreadName;

 protected:
  void Execute() override;
};

// A re-entrancy counter for one thread.
class TLocker {
 public:
  void Lock() { ++LockCount; }
  void Unlock() { --LockCount; }
  bool IsLocked() const { return LockCount > 0; }
  int32_t LockCount = 0;
};

// A raw block that grows on demand: the first block is zero-filled, a later one keeps
// its contents (the new part is not cleared).
class TAutoBuffer {
 public:
  TAutoBuffer() = default;
  ~TAutoBuffer();
  TAutoBuffer(const TAutoBuffer&) = delete;
  TAutoBuffer& operator=(const TAutoBuffer&) = delete;

  void EnsureSize(int32_t n);
  // n > 0; other sizes change nothing.
  void SetSize(int32_t n);

  void* Memory = nullptr;
  int32_t Size = 0;
};

// Root keys of the registry.
enum : uint32_t {
  HKEY_CLASSES_ROOT = 0x80000000u,
  HKEY_CURRENT_USER = 0x80000001u,
  HKEY_LOCAL_MACHINE = 0x80000002u,
  HKEY_USERS = 0x80000003u,
};

// A registry key opened for reading.
class TRegKeyReader {
 public:
  virtual ~TRegKeyReader() = default;
  // The raw bytes of a value; false when the value is missing.
  virtual bool ReadValue(std::string_view name, std::string& bytes) = 0;
};

// Opens a key read-only; nullptr when it cannot be opened. The registry layer installs
// it; until then no key can be opened.
using TRegKeyOpener =
    std::function<std::unique_ptr<TRegKeyReader>(uint32_t rootKey, std::string_view keyPath)>;
void InstallRegKeyOpener(TRegKeyOpener opener);

// The BIOS version text of the machine, each line followed by CR LF; empty on any
// failure. It is read from the firmware's version file and shaped by ParseBiosVersion.
std::string GetBiosVersion();
// The version text from the raw bytes of the firmware's version file (UTF-8): every
// byte below 32 ends a line, empty lines are dropped, and each line, in CP1251, is
// followed by CR LF.
std::string ParseBiosVersion(std::string_view raw);
// The lines of a multi-string value (a byte below 32 ends a line; empty lines are
// skipped); nullptr when the value is missing or empty. A missing key object raises
// "TRegistry object not assigned.".
std::unique_ptr<TStringList> ReadRegMultiString(TRegKeyReader* registry,
                                                std::string_view valueName);
// Reads a text value of the key; when the key cannot be opened or the value is missing,
// the value is left unchanged.
void ReadRegString(uint32_t rootKey, std::string_view keyPath, std::string_view valueName,
                   std::string& value);

}  // namespace zn
