// The system's own registry: a tree of keys and typed values in one memory-mapped file.
//
// `TAbstractRegistry` holds the open key handles and forwards a handle that lies in a
// registry mounted below this one; `TRegistry` keeps the tree in a file whose space is
// managed by `TMemMgr`. A key may be a mount point: its data is a mount text naming
// another registry (for "reg\<file>" a registry file), and everything below it is read
// and written there.
//
// File layout (32-bit little-endian integers). The file size is a multiple of the growth
// step and at least one step; bytes never written are zero.
//
//   0   4  signature 03 52 45 47 ("REG" after its length)
//   4   4  version 1
//   8   4  region offset of the root node (0 until it is made)
//   12  ..  the region of TMemMgr; every reference below is a region offset of a payload
//
// Node (payload of 272 bytes), one link of the chain holding the entries of one key:
//   0 previous node (0 for the first), 4 next node (0 for the last), 8 entries used
//   (0..15), 12 reserved, 16 sixteen 16-byte entry slots of which 15 are used.
// Entry: 0 kind word (low 24 bits: 1 binary, 2 text, 3 integer, 4 key; bit 24 marks a
//   mount point), 4 name payload (the characters and a zero), 8 tag, 12 data (the first
//   node of a sub-key, or the value's payload: binary bytes as given, text without a
//   zero, a 4-byte integer, the mount text).
//
// Every offset, size and count read from the file is checked against the mapping before
// it is used; an operation that meets damage fails (false or -1) without reading outside
// the mapping. Names compare as bytes, case-sensitively. A registry object has no lock of
// its own: the process-wide one is used under the lock of the registry access unit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/MemMgr.h"

namespace zn {

namespace regfmt {
inline constexpr uint8_t kSignature[4] = {0x03, 'R', 'E', 'G'};
inline constexpr uint32_t kVersion = 1;
inline constexpr uint32_t kHeaderSize = 12;  // the region starts here
inline constexpr uint32_t kRootOffsetPos = 8;
inline constexpr uint32_t kNodeSize = 272;
inline constexpr uint32_t kNodePrev = 0;
inline constexpr uint32_t kNodeNext = 4;
inline constexpr uint32_t kNodeCount = 8;
inline constexpr uint32_t kNodeEntries = 16;
inline constexpr uint32_t kEntrySize = 16;
inline constexpr uint32_t kEntriesPerNode = 15;
inline constexpr uint32_t kEntryKind = 0;
inline constexpr uint32_t kEntryName = 4;
inline constexpr uint32_t kEntryTag = 8;
inline constexpr uint32_t kEntryData = 12;
inline constexpr int32_t kDefaultGrowStep = 10240;
}  // namespace regfmt

// Entry kinds (low 24 bits of the kind word) and the mount flag (bit 24).
inline constexpr uint32_t REG_BINARY = 1;
inline constexpr uint32_t REG_TEXT = 2;
inline constexpr uint32_t REG_INTEGER = 3;
inline constexpr uint32_t REG_KEY = 4;
inline constexpr uint32_t REG_MOUNT_FLAG = 0x01000000;
inline constexpr uint32_t REG_KIND_MASK = 0x00FFFFFF;

class TAbstractRegistry;

struct TKeyHandleRec {
  int32_t Handle = 0;
  TAbstractRegistry* Registry = nullptr;  // this registry or a mounted one
  // The key's first node in this registry, or the handle inside the mounted registry.
  int32_t Node = 0;
};
using TKeyHandles = std::map<int32_t, TKeyHandleRec>;

// Filled by EnumFirst/EnumNext; the caller passes the same zero-filled record to both.
struct TRegEnumRec {
  uint32_t Kind = 0;
  char Name[256] = {};  // zero-terminated, at most 254 characters
  int32_t Tag = 0;
  uint32_t Node = 0;  // node to continue with
  TAbstractRegistry* Registry = nullptr;
  int32_t Index = 0;  // index within that node
};

struct TRegValueInfo {
  uint32_t Kind = 0;
  char Name[256] = {};
  int32_t Tag = 0;
};

struct TRegStatistics {
  int32_t FileSize = 0;
  int32_t UsedSize = 0;
  int32_t HandleCount = 0;
  int32_t One = 0;
  int32_t Reserved1 = 0;  // left as the caller set them
  int32_t Reserved2 = 0;
  int32_t FreeBlocks = 0;
  int32_t FreeSize = 0;
};

using TRegProgressEvent =
    std::function<void(TAbstractRegistry& sender, int32_t& position, int32_t& maximum)>;

// Takes the mounting registry and a mount text; answers a new open registry or nothing.
using TMountFactory = std::unique_ptr<TAbstractRegistry> (*)(TAbstractRegistry& mounting,
                                                             std::string_view mountText);

class TAbstractRegistry {
 public:
  TAbstractRegistry() = default;
  TAbstractRegistry(const TAbstractRegistry&) = delete;
  TAbstractRegistry& operator=(const TAbstractRegistry&) = delete;
  virtual ~TAbstractRegistry();

  virtual bool RemoveHandle(int32_t h);
  virtual bool Open() = 0;
  virtual void Close();
  virtual void Flush() = 0;
  virtual void Reserved() = 0;

  // Operations on key handles. A handle bound to a mounted registry is forwarded there.
  int32_t CreateKey(int32_t h, std::string_view path);
  int32_t OpenKey(int32_t h, std::string_view path);
  bool CloseKey(int32_t h);
  bool CreateLink(int32_t h, std::string_view name, std::string_view mountText);
  bool ReservedOp1(int32_t h, std::string_view name, std::string_view text, int32_t value);
  bool ReservedOp2(int32_t h, std::string_view name, std::string_view text, int32_t value);
  bool ReservedOp3(int32_t h, std::string_view name, std::string_view text, int32_t value);
  bool RenameValue(int32_t h, std::string_view name, std::string_view newName);
  bool DeleteValue(int32_t h, std::string_view name);
  bool EnumFirst(int32_t h, TRegEnumRec& rec);
  bool EnumNext(TRegEnumRec& rec);
  bool SetValueTag(int32_t h, std::string_view name, int32_t tag);
  bool WriteInteger(int32_t h, std::string_view name, int32_t value);
  // Only a 4-byte integer value is read; a mount point or another kind answers false.
  bool ReadInteger(int32_t h, std::string_view name, int32_t& value);
  bool WriteString(int32_t h, std::string_view name, std::string_view text);
  // A text value, or the mount text of a mount point.
  bool ReadString(int32_t h, std::string_view name, std::string& text);
  bool WriteBuffer(int32_t h, std::string_view name, int32_t size, const void* data);
  // A binary value (or a mount text) into a buffer of `capacity` bytes; false when the
  // payload is larger than the buffer.
  bool ReadBuffer(int32_t h, std::string_view name, void* buffer, int32_t capacity);
  int32_t GetDataSize(int32_t h, std::string_view name);
  bool GetValueInfo(int32_t h, std::string_view name, TRegValueInfo& info);
  virtual void GetStatistics(TRegStatistics& stat) = 0;
  virtual bool Check();

  // The mounted registry whose mount text equals the text, or one a factory makes.
  TAbstractRegistry* FindOrMount(std::string_view mountText);
  // Frees a mounted registry and drops the handles of this registry bound to it.
  void FreeMounted(TAbstractRegistry* mounted);
  // True for this registry and every registry mounted below it.
  bool Reaches(const TAbstractRegistry* registry) const;

  int32_t HandleCounter = 0;
  std::string MountText;
  TAbstractRegistry* Owner = nullptr;
  bool Active = false;
  int32_t GrowStep = regfmt::kDefaultGrowStep;
  TKeyHandles Handles;
  std::vector<std::unique_ptr<TAbstractRegistry>> Mounted;
  bool Forwarded = false;
  TRegProgressEvent OnProgress;

 protected:
  // The handle's record (nullptr when unknown); sets Forwarded when it lies in a mounted
  // registry, whose inner handle is then the record's Node.
  const TKeyHandleRec* Dispatch(int32_t h);
  // A new handle of this registry; -1 when the numbers are used up.
  int32_t AddHandle(TAbstractRegistry* registry, int32_t node);
  // A handle of this registry bound to a handle of a mounted one (-1 passes through).
  int32_t WrapInner(TAbstractRegistry& inner, int32_t innerHandle);
  // Dispatches h: forwards into the mounted registry, or runs the local work on the key's
  // first node, turning damage met there into the failure result.
  template <typename R, typename Forward, typename Local>
  R Run(int32_t h, R failure, Forward&& forward, Local&& local);

  // The local work of each operation, on a key that lies in this registry; `node` is the
  // key's first node. They answer false / -1 on failure and raise nothing.
  virtual int32_t LocalWalkPath(bool create, int32_t node, std::string_view path) = 0;
  virtual bool LocalWriteValue(uint32_t kindWord, int32_t node, std::string_view name,
                               const void* data, int32_t size) = 0;
  virtual bool LocalReadValue(uint32_t kind, int32_t node, std::string_view name,
                              std::string* text, void* buffer, int32_t capacity) = 0;
  virtual bool LocalRenameValue(int32_t node, std::string_view name, std::string_view newName) = 0;
  virtual bool LocalDeleteValue(int32_t node, std::string_view name) = 0;
  virtual bool LocalEnumFirst(TRegEnumRec& rec) = 0;
  virtual bool LocalEnumNext(TRegEnumRec& rec) = 0;
  virtual bool LocalSetValueTag(int32_t node, std::string_view name, int32_t tag) = 0;
  virtual int32_t LocalGetDataSize(int32_t node, std::string_view name) = 0;
  virtual bool LocalGetValueInfo(int32_t node, std::string_view name, TRegValueInfo& info) = 0;
};

class TRegistry : public TAbstractRegistry {
 public:
  TRegistry();
  explicit TRegistry(std::string_view fileName);
  ~TRegistry() override;

  const std::string& FileName() const { return fileName_; }
  // Works only while the registry is closed.
  void SetFileName(std::string_view fileName);

  // Opens (creating and formatting a missing or empty file); a file that does not start
  // with the registry header is left byte for byte and the open fails.
  bool Open() override;
  void Close() override;
  // Writes the whole mapped view back to the file.
  void Flush() override;
  void Reserved() override {}
  void GetStatistics(TRegStatistics& stat) override;
  bool Check() override;

  TMemMgr& MemMgr() { return memMgr_; }
  int32_t MappedSize() const { return mappedSize_; }

 protected:
  int32_t LocalWalkPath(bool create, int32_t node, std::string_view path) override;
  bool LocalWriteValue(uint32_t kindWord, int32_t node, std::string_view name, const void* data,
                       int32_t size) override;
  bool LocalReadValue(uint32_t kind, int32_t node, std::string_view name, std::string* text,
                      void* buffer, int32_t capacity) override;
  bool LocalRenameValue(int32_t node, std::string_view name, std::string_view newName) override;
  bool LocalDeleteValue(int32_t node, std::string_view name) override;
  bool LocalEnumFirst(TRegEnumRec& rec) override;
  bool LocalEnumNext(TRegEnumRec& rec) override;
  bool LocalSetValueTag(int32_t node, std::string_view name, int32_t tag) override;
  int32_t LocalGetDataSize(int32_t node, std::string_view name) override;
  bool LocalGetValueInfo(int32_t node, std::string_view name, TRegValueInfo& info) override;

 private:
  struct EntryPos {
    uint32_t Node = 0;
    uint32_t Index = 0;
  };

  int32_t Remap(int64_t size);
  uint8_t* GrowRegion(int32_t& regionSize);
  void Unmap();
  void TouchFile();

  // Checked access to the region (see MemMgr.h); damage raises EZnException, which the
  // operations turn into their failure result.
  uint8_t* At(uint32_t offset, uint32_t length) const;
  uint32_t ReadU32(uint32_t offset) const;
  void WriteU32(uint32_t offset, uint32_t value);
  void CheckNode(uint32_t node) const;
  uint32_t NodeCount(uint32_t node) const;
  uint32_t NodeNext(uint32_t node) const;
  uint32_t EntryOffset(const EntryPos& pos) const;
  std::string PayloadText(uint32_t payload) const;
  std::string EntryName(const EntryPos& pos) const;
  bool NameEquals(uint32_t nameOffset, std::string_view name) const;
  // Bounds the length of a node chain, so that a damaged chain cannot loop.
  uint32_t MaxNodes() const;

  bool FindEntry(uint32_t first, std::string_view name, EntryPos& pos) const;
  // The first used entry of a chain from its first node; false when it has none.
  bool FirstEntry(uint32_t first, EntryPos& pos) const;
  uint32_t AllocName(std::string_view name);
  uint32_t AllocPayload(const void* data, uint32_t size);
  uint32_t NewNode();
  bool AddEntry(uint32_t first, std::string_view name, uint32_t kindWord, int32_t tag,
                uint32_t data);
  bool RemoveEntryAt(uint32_t first, const EntryPos& pos);
  // Deletes the entry at pos, with everything below it when it is a key.
  bool DeleteEntryAt(uint32_t first, const EntryPos& pos);
  bool DeleteLeafAt(uint32_t first, const EntryPos& pos);

  TMemMgr memMgr_;
  int fd_ = -1;
  uint8_t* view_ = nullptr;
  int32_t mappedSize_ = 0;
  std::string fileName_;
};

// Mount factories, asked in the order registered.
void RegisterMountFactory(TMountFactory factory);
void UnregisterMountFactory(TMountFactory factory);
// Accepts "reg\<file name>": a registry file, relative to the current folder.
std::unique_ptr<TAbstractRegistry> FileRegistryFactory(TAbstractRegistry& mounting,
                                                       std::string_view mountText);

// Module start-up: registers FileRegistryFactory; the end clears the factory list.
void RegisterVirtualRegistry();
void UnregisterVirtualRegistry();

}  // namespace zn
