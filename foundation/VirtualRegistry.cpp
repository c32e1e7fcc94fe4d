/*
 * Keeps a tree of keys and values in a memory-mapped file and lets other registries be mounted
 * into it through link entries. A caller opens the file, walks a backslash-separated path from
 * handle 0 and passes the resulting handle to the other operations. Run sends such a call to a
 * Local method with the key's node, or to the mounted registry with that registry's own handle. A
 * key is a chain of nodes holding entries; names and data lie in blocks of their own, linked by
 * offsets. An allocation can move the mapping, so addresses must be taken again after it.
 */
#include "foundation/VirtualRegistry.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/FileSystem.h"

namespace zn {

using namespace regfmt;

namespace {

// Damage found while reading the file raises EZnException inside the registry; every
// operation turns it into its failure result, so callers see false or -1 only.
template <typename R, typename F>
R Guarded(R failure, F&& body) {
  // Only EZnException becomes the failure result; other exceptions, such as std::bad_alloc, still
  // reach the caller.
  try {
    return body();
  } catch (const EZnException&) {
    return failure;
  }
}

// A static inside the function is built on first use, so a factory can be registered while other
// static objects are still being set up.
std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}

std::vector<TMountFactory>& Factories() {
  static std::vector<TMountFactory> factories;
  return factories;
}

// Cuts the name to 254 bytes and zero-fills the rest, so the result always ends in a zero. A
// 300-byte name keeps its first 254 bytes, followed by two zeros.
void CopyName(char (&dest)[256], std::string_view name) {
  std::size_t n = std::min<std::size_t>(name.size(), 254);
  std::memcpy(dest, name.data(), n);
  std::memset(dest + n, 0, sizeof dest - n);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TAbstractRegistry: handles, forwarding into mounted registries, mounting.

TAbstractRegistry::~TAbstractRegistry() = default;

bool TAbstractRegistry::RemoveHandle(int32_t h) { return Handles.erase(h) > 0; }

void TAbstractRegistry::Close() {
  // Handle records point into the mounted registries, so they go before those registries are
  // destroyed.
  Handles.clear();
  Mounted.clear();
  Active = false;
}

bool TAbstractRegistry::Check() {
  int32_t position = 0;
  int32_t maximum = 0;
  if (OnProgress) OnProgress(*this, position, maximum);
  return true;
}

// Finds the record of a handle and notes in Forwarded whether it belongs to a mounted registry.
// Forwarded is overwritten by the next Dispatch, so callers read it at once.
const TKeyHandleRec* TAbstractRegistry::Dispatch(int32_t h) {
  Forwarded = false;
  auto it = Handles.find(h);
  if (it == Handles.end()) return nullptr;
  Forwarded = it->second.Registry != this;
  return &it->second;
}

// Ties a new handle number to a registry and a node. For this registry the node is an offset in
// the file; for a mounted one it is the handle that the mounted registry gave out.
int32_t TAbstractRegistry::AddHandle(TAbstractRegistry* registry, int32_t node) {
  // Numbers are never reused; when they run out no further key can be opened.
  if (HandleCounter == INT32_MAX) return -1;
  int32_t h = HandleCounter++;
  Handles[h] = TKeyHandleRec{h, registry, node};
  return h;
}

// The common path of the handle operations. An unknown handle gives the failure value, and a
// handle into a mounted registry repeats the public call there, where that registry guards itself.
// A handle of this registry runs the local body under Guarded.
template <typename R, typename Forward, typename Local>
R TAbstractRegistry::Run(int32_t h, R failure, Forward&& forward, Local&& local) {
  const TKeyHandleRec* rec = Dispatch(h);
  if (rec == nullptr) return failure;
  if (Forwarded) return forward(*rec->Registry, rec->Node);
  // The node is copied because the body may change Handles, as LocalWalkPath does through
  // AddHandle.
  int32_t node = rec->Node;
  return Guarded(failure, [&] { return local(node); });
}

// Gives a mounted registry's handle a number of this registry. If the inner call returned 5 and
// the next number here is 12, the caller gets 12, and later calls on 12 go to the mounted registry
// with 5. When no number is left, the inner handle is closed so that it does not stay open unused.
int32_t TAbstractRegistry::WrapInner(TAbstractRegistry& inner, int32_t innerHandle) {
  if (innerHandle == -1) return -1;
  int32_t result = AddHandle(&inner, innerHandle);
  if (result == -1) inner.CloseKey(innerHandle);
  return result;
}

int32_t TAbstractRegistry::CreateKey(int32_t h, std::string_view path) {
  return Run(
      h, -1,
      [&](TAbstractRegistry& r, int32_t inner) { return WrapInner(r, r.CreateKey(inner, path)); },
      [&](int32_t node) { return LocalWalkPath(true, node, path); });
}

int32_t TAbstractRegistry::OpenKey(int32_t h, std::string_view path) {
  return Run(
      h, -1,
      [&](TAbstractRegistry& r, int32_t inner) { return WrapInner(r, r.OpenKey(inner, path)); },
      [&](int32_t node) { return LocalWalkPath(false, node, path); });
}

bool TAbstractRegistry::CloseKey(int32_t h) {
  // The root lives as long as the registry is open: every path starts from it.
  if (h == 0) return false;
  const TKeyHandleRec* rec = Dispatch(h);
  if (rec == nullptr) return false;
  // The inner handle is known only from this record, so it is closed before the record is erased.
  if (Forwarded) rec->Registry->CloseKey(rec->Node);
  return RemoveHandle(h);
}

// Stores the mount text as the data of a key entry that carries the mount flag. No factory is
// asked here, so success does not mean that the text can be mounted; that shows when a path first
// passes through the link.
bool TAbstractRegistry::CreateLink(int32_t h, std::string_view name, std::string_view mountText) {
  if (mountText.size() > INT32_MAX) return false;
  return Run(
      h, false,
      [&](TAbstractRegistry& r, int32_t inner) { return r.CreateLink(inner, name, mountText); },
      [&](int32_t node) {
        return LocalWriteValue(REG_KEY | REG_MOUNT_FLAG, node, name, mountText.data(),
                               static_cast<int32_t>(mountText.size()));
      });
}

// The reserved operations are only forwarded; no registry of this kind implements them.
bool TAbstractRegistry::ReservedOp1(int32_t h, std::string_view name, std::string_view text,
                                    int32_t value) {
  return Run(
      h, false,
      [&](TAbstractRegistry& r, int32_t inner) { return r.ReservedOp1(inner, name, text, value); },
      [](int32_t) { return false; });
}

bool TAbstractRegistry::ReservedOp2(int32_t h, std::string_view name, std::string_view text,
                                    int32_t value) {
  return Run(
      h, false,
      [&](TAbstractRegistry& r, int32_t inner) { return r.ReservedOp2(inner, name, text, value); },
      [](int32_t) { return false; });
}

bool TAbstractRegistry::ReservedOp3(int32_t h, std::string_view name, std::string_view text,
                                    int32_t value) {
  return Run(
      h, false,
      [&](TAbstractRegistry& r, int32_t inner) { return r.ReservedOp3(inner, name, text, value); },
      [](int32_t) { return false; });
}

bool TAbstractRegistry::RenameValue(int32_t h, std::string_view name, std::string_view newName) {
  return Run(
      h, false,
      [&](TAbstractRegistry& r, int32_t inner) { return r.RenameValue(inner, name, newName); },
      [&](int32_t node) { return LocalRenameValue(node, name, newName); });
}

bool TAbstractRegistry::DeleteValue(int32_t h, std::string_view name) {
  return Run(
      h, false, [&](TAbstractRegistry& r, int32_t inner) { return r.DeleteValue(inner, name); },
      [&](int32_t node) { return LocalDeleteValue(node, name); });
}

bool TAbstractRegistry::EnumFirst(int32_t h, TRegEnumRec& rec) {
  return Run(
      h, false, [&](TAbstractRegistry& r, int32_t inner) { return r.EnumFirst(inner, rec); },
      [&](int32_t node) {
        rec.Index = 0;
        rec.Node = static_cast<uint32_t>(node);
        // In a forwarded call the mounted registry puts itself here, which lets EnumNext continue
        // there without a handle.
        rec.Registry = this;
        return LocalEnumFirst(rec);
      });
}

// The record alone carries the position, so a handle closed since EnumFirst does not stop the
// enumeration.
bool TAbstractRegistry::EnumNext(TRegEnumRec& rec) {
  if (rec.Registry != this) {
    // The record is the caller's: follow it only into a registry that still lives here.
    if (rec.Registry == nullptr || !Reaches(rec.Registry)) return false;
    return rec.Registry->EnumNext(rec);
  }
  return Guarded(false, [&] { return LocalEnumNext(rec); });
}

bool TAbstractRegistry::SetValueTag(int32_t h, std::string_view name, int32_t tag) {
  return Run(
      h, false,
      [&](TAbstractRegistry& r, int32_t inner) { return r.SetValueTag(inner, name, tag); },
      [&](int32_t node) { return LocalSetValueTag(node, name, tag); });
}

bool TAbstractRegistry::WriteInteger(int32_t h, std::string_view name, int32_t value) {
  uint8_t bytes[4];
  PutI32(bytes, value);
  return Run(
      h, false,
      [&](TAbstractRegistry& r, int32_t inner) { return r.WriteInteger(inner, name, value); },
      [&](int32_t node) { return LocalWriteValue(REG_INTEGER, node, name, bytes, 4); });
}

// A forwarded call has already filled value, while a local one leaves four raw bytes to decode;
// the local flag tells the two apart. On a local failure value stays unchanged.
bool TAbstractRegistry::ReadInteger(int32_t h, std::string_view name, int32_t& value) {
  uint8_t bytes[4];
  bool local = false;
  bool ok = Run(
      h, false,
      [&](TAbstractRegistry& r, int32_t inner) { return r.ReadInteger(inner, name, value); },
      [&](int32_t node) {
        local = true;
        return LocalReadValue(REG_INTEGER, node, name, nullptr, bytes, sizeof bytes);
      });
  if (ok && local) value = GetI32(bytes);
  return ok;
}

// The text is stored without an ending zero, as its length follows from the size of its block. The
// limit comes from the int32_t size of LocalWriteValue.
bool TAbstractRegistry::WriteString(int32_t h, std::string_view name, std::string_view text) {
  if (text.size() > INT32_MAX) return false;
  return Run(
      h, false,
      [&](TAbstractRegistry& r, int32_t inner) { return r.WriteString(inner, name, text); },
      [&](int32_t node) {
        return LocalWriteValue(REG_TEXT, node, name, text.data(),
                               static_cast<int32_t>(text.size()));
      });
}

bool TAbstractRegistry::ReadString(int32_t h, std::string_view name, std::string& text) {
  return Run(
      h, false,
      [&](TAbstractRegistry& r, int32_t inner) { return r.ReadString(inner, name, text); },
      [&](int32_t node) { return LocalReadValue(REG_TEXT, node, name, &text, nullptr, 0); });
}

bool TAbstractRegistry::WriteBuffer(int32_t h, std::string_view name, int32_t size,
                                    const void* data) {
  // A null pointer is accepted only together with size 0.
  if (size < 0 || (size > 0 && data == nullptr)) return false;
  return Run(
      h, false,
      [&](TAbstractRegistry& r, int32_t inner) { return r.WriteBuffer(inner, name, size, data); },
      [&](int32_t node) { return LocalWriteValue(REG_BINARY, node, name, data, size); });
}

// Succeeds only when the whole value fits. The length is not reported, so a caller who does not
// know it asks GetDataSize first.
bool TAbstractRegistry::ReadBuffer(int32_t h, std::string_view name, void* buffer,
                                   int32_t capacity) {
  if (capacity < 0 || (capacity > 0 && buffer == nullptr)) return false;
  return Run(
      h, false,
      [&](TAbstractRegistry& r, int32_t inner) {
        return r.ReadBuffer(inner, name, buffer, capacity);
      },
      [&](int32_t node) {
        return LocalReadValue(REG_BINARY, node, name, nullptr, buffer, capacity);
      });
}

int32_t TAbstractRegistry::GetDataSize(int32_t h, std::string_view name) {
  return Run(
      h, -1, [&](TAbstractRegistry& r, int32_t inner) { return r.GetDataSize(inner, name); },
      [&](int32_t node) { return LocalGetDataSize(node, name); });
}

bool TAbstractRegistry::GetValueInfo(int32_t h, std::string_view name, TRegValueInfo& info) {
  return Run(
      h, false,
      [&](TAbstractRegistry& r, int32_t inner) { return r.GetValueInfo(inner, name, info); },
      [&](int32_t node) { return LocalGetValueInfo(node, name, info); });
}

// Returns the registry mounted under exactly this text, or mounts it now. Links with the same text
// therefore share one registry object.
TAbstractRegistry* TAbstractRegistry::FindOrMount(std::string_view mountText) {
  for (auto& m : Mounted)
    if (m->MountText == mountText) return m.get();
  std::vector<TMountFactory> factories;
  {
    std::lock_guard<std::mutex> guard(FactoryLock());
    // The list is copied so that the factories run without the lock. A factory that registers
    // another one, or mounts something itself, would otherwise wait forever on a mutex that is not
    // recursive.
    factories = Factories();
  }
  for (TMountFactory factory : factories) {
    // Factories are asked in registration order and the first object wins. The factory must set
    // MountText itself, because the search above relies on it to find the registry again.
    std::unique_ptr<TAbstractRegistry> r = factory(*this, mountText);
    if (r) {
      r->Owner = this;
      Mounted.push_back(std::move(r));
      return Mounted.back().get();
    }
  }
  return nullptr;
}

// Handles into the mounted registry go first; one left behind would send Dispatch's caller into a
// freed object. Handles into registries mounted deeper are covered too, since their records here
// name the direct child.
void TAbstractRegistry::FreeMounted(TAbstractRegistry* mounted) {
  for (auto it = Handles.begin(); it != Handles.end();) {
    if (it->second.Registry == mounted)
      it = Handles.erase(it);
    else
      ++it;
  }
  auto it = std::find_if(Mounted.begin(), Mounted.end(),
                         [&](const auto& m) { return m.get() == mounted; });
  if (it != Mounted.end()) Mounted.erase(it);
}

// Searches the tree of mounts by address and never looks into the pointer it was given. EnumNext
// can thus ask about a registry that has been freed in the meantime.
bool TAbstractRegistry::Reaches(const TAbstractRegistry* registry) const {
  if (registry == this) return true;
  for (const auto& m : Mounted)
    if (m->Reaches(registry)) return true;
  return false;
}

// ---------------------------------------------------------------------------------------
// Mount factories.

void RegisterMountFactory(TMountFactory factory) {
  std::lock_guard<std::mutex> guard(FactoryLock());
  Factories().push_back(factory);
}

void UnregisterMountFactory(TMountFactory factory) {
  std::lock_guard<std::mutex> guard(FactoryLock());
  auto& list = Factories();
  // Takes out every registration of the factory; registries it has already made stay mounted.
  list.erase(std::remove(list.begin(), list.end(), factory), list.end());
}

// Mounts a registry file named by "reg\" and a file name: "reg\data.bin" opens data.bin. The
// prefix is compared with letter case. Since Open creates a missing file, passing through a link
// to one makes a new, empty registry. A failed Open returns nullptr, and the next factory is
// asked.
std::unique_ptr<TAbstractRegistry> FileRegistryFactory(TAbstractRegistry& mounting,
                                                       std::string_view mountText) {
  constexpr std::string_view prefix = "reg\\";
  if (mountText.substr(0, prefix.size()) != prefix) return nullptr;
  auto r = std::make_unique<TRegistry>(mountText.substr(prefix.size()));
  r->MountText = std::string(mountText);
  r->Owner = &mounting;
  // Set before Open, which sizes a new file by this step.
  r->GrowStep = mounting.GrowStep;
  if (!r->Open()) return nullptr;
  return r;
}

void RegisterVirtualRegistry() { RegisterMountFactory(&FileRegistryFactory); }

void UnregisterVirtualRegistry() {
  std::lock_guard<std::mutex> guard(FactoryLock());
  Factories().clear();
}

// ---------------------------------------------------------------------------------------
// TRegistry: the tree in a mapped file.

TRegistry::TRegistry()
    : memMgr_([this](uint8_t*, int32_t& regionSize) { return GrowRegion(regionSize); }) {}

// Only remembers the name; the file is not touched before Open.
TRegistry::TRegistry(std::string_view fileName) : TRegistry() { fileName_ = fileName; }

// The base destructor neither unmaps the file nor closes its descriptor, so that happens here.
TRegistry::~TRegistry() { Close(); }

void TRegistry::SetFileName(std::string_view fileName) {
  // The name stays fixed while a file is open.
  if (!Active && fd_ < 0) fileName_ = fileName;
}

// Opens or creates the file, checks an existing header, maps the file and makes sure that there is
// a root node. Each failure undoes what was opened so far, so a failed call leaves the registry
// closed.
bool TRegistry::Open() {
  if (Active || fd_ >= 0 || fileName_.empty()) return false;
  if (GrowStep <= 0) GrowStep = kDefaultGrowStep;
  std::string osName;
  if (!TryToOsPath(fileName_, osName)) return false;
  // O_CLOEXEC keeps the descriptor out of programs started later by this process.
  int fd = ::open(osName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat st;
  // Only a regular file can be sized and mapped as Remap needs; directories, pipes and devices are
  // refused.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const int64_t size = st.st_size;
  // An empty file counts as new, whether it was just created or already there.
  const bool fresh = size == 0;
  if (!fresh) {
    // The header is checked on the bytes as they are, before anything maps or extends
    // the file, so that a foreign or damaged file stays as it was.
    uint8_t header[8];
    // The size must cover the header and the memory manager's head, and must fit the 32-bit sizes
    // used for the mapping. The short-circuit order means that a file which is too small is not
    // even read.
    bool ok = size >= kHeaderSize + TMemMgr::kHeadSize && size <= INT32_MAX &&
              ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
              std::memcmp(header, kSignature, 4) == 0 && GetU32(header + 4) == kVersion;
    if (!ok) {
      ::close(fd);
      return false;
    }
  }
  // Handed over before mapping because Remap works on fd_; from here on Close releases the
  // descriptor.
  fd_ = fd;
  // An existing file is mapped at its own size; it grows in steps from there.
  if ((fresh ? Remap(0) : Remap(size)) == 0) {
    Close();
    return false;
  }
  Active = true;
  bool ok = Guarded(false, [&] {
    if (fresh) {
      std::memcpy(view_, kSignature, 4);
      PutU32(view_ + 4, kVersion);
      PutU32(view_ + kRootOffsetPos, 0);
      memMgr_.Format();
    }
    // Zero means that no root was made yet. An existing file with zero here gets its root now,
    // just like a new one.
    uint32_t root = GetU32(view_ + kRootOffsetPos);
    if (root == 0) {
      root = NewNode();
      if (root == 0) return false;
      // view_ is read again here because NewNode may have grown the file and moved the mapping.
      PutU32(view_ + kRootOffsetPos, root);
    } else {
      CheckNode(root);
    }
    // The root must become handle 0: CloseKey refuses to close that number, and a walk into a
    // mounted registry starts from it.
    return AddHandle(this, static_cast<int32_t>(root)) == 0;
  });
  if (!ok) Close();
  return ok;
}

// Makes the mapping at least size bytes long and returns its new length, or 0 on failure, in which
// case the old mapping is still in place.
int32_t TRegistry::Remap(int64_t size) {
  const int64_t step = GrowStep > 0 ? GrowStep : kDefaultGrowStep;
  // Rounding up to whole steps: with a step of 4096, a request for 5000 bytes gives (5000 + 4095)
  // / 4096 * 4096 = 8192.
  int64_t wanted = size;
  // A new file and every growth take whole steps; an existing file keeps its own size.
  if (size == 0 || view_ != nullptr) wanted = size == 0 ? step : (size + step - 1) / step * step;
  if (wanted <= mappedSize_) return mappedSize_;
  if (wanted > INT32_MAX) return 0;

  struct stat st;
  if (::fstat(fd_, &st) != 0) return 0;
  const off_t oldFileSize = st.st_size;
  // Reserving the blocks now makes a full disk fail here, not as a fault on a later write
  // into the mapping.
  // On failure the file gets its old size back, so that it stays as it was.
  auto restore = [&] { (void)!::ftruncate(fd_, oldFileSize); };
  // Blocks are reserved only for the part beyond the present end; an existing file mapped at its
  // own size skips this.
  if (wanted > oldFileSize && ::posix_fallocate(fd_, oldFileSize, wanted - oldFileSize) != 0) {
    restore();
    return 0;
  }
  // The new mapping is made before the old one is dropped, so a failure here leaves the registry
  // usable. MAP_SHARED carries writes through to the file.
  void* view = ::mmap(nullptr, static_cast<size_t>(wanted), PROT_READ | PROT_WRITE, MAP_SHARED,
                      fd_, 0);
  if (view == MAP_FAILED) {
    if (wanted > oldFileSize) restore();
    return 0;
  }
  if (view_ != nullptr) ::munmap(view_, static_cast<size_t>(mappedSize_));
  view_ = static_cast<uint8_t*>(view);
  mappedSize_ = static_cast<int32_t>(wanted);
  // Nodes and blocks are addressed by offsets from this base, so links in the file survive a move.
  // Pointers obtained from At earlier do not.
  memMgr_.SetBase(view_ + kHeaderSize);
  memMgr_.SetSize(mappedSize_ - static_cast<int32_t>(kHeaderSize));
  return mappedSize_;
}

// The memory manager calls this when its region is too small. regionSize comes in as the size
// needed and goes out as the size obtained, both without the file header, which is added and taken
// off here.
uint8_t* TRegistry::GrowRegion(int32_t& regionSize) {
  // The sum is made in 64 bits, since a region size near INT32_MAX would overflow; Remap then
  // refuses it.
  int32_t mapped = Remap(int64_t{regionSize} + kHeaderSize);
  if (mapped == 0) return nullptr;
  regionSize = mapped - static_cast<int32_t>(kHeaderSize);
  return view_ + kHeaderSize;
}

void TRegistry::Unmap() {
  if (view_ != nullptr) ::munmap(view_, static_cast<size_t>(mappedSize_));
  view_ = nullptr;
  mappedSize_ = 0;
  // Base and size are reset as well, so the manager keeps no pointer into the memory just
  // released.
  memMgr_.SetBase(nullptr);
  memMgr_.SetSize(0);
}

// Also serves a half-finished Open and repeated calls, as each step tests what there is to
// release. Changes in the shared mapping are not lost by unmapping; the system writes them out
// later.
void TRegistry::Close() {
  TAbstractRegistry::Close();
  Unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TRegistry::Flush() {
  // MS_SYNC waits until the changes are written.
  if (view_ != nullptr) ::msync(view_, static_cast<size_t>(mappedSize_), MS_SYNC);
}

void TRegistry::TouchFile() {
  // Sets the modification time to now and leaves the access time alone. A write through a mapping
  // does not by itself update the file time at once.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ::futimens(fd_, times);
}

void TRegistry::GetStatistics(TRegStatistics& stat) {
  if (!Active) return;
  TMemStatistics mem;
  // If damage ends the count early, the file size and the number of handles are still reported
  // below.
  Guarded(false, [&] {
    memMgr_.GetStatistics(mem);
    return true;
  });
  stat.FileSize = mappedSize_;
  stat.UsedSize = mem.UsedSize;
  stat.HandleCount = static_cast<int32_t>(Handles.size());
  stat.One = 1;
  stat.FreeBlocks = mem.FreeBlocks;
  stat.FreeSize = mem.FreeSize;
}

bool TRegistry::Check() {
  if (!Active) return false;
  // Passes the memory manager's progress on to this registry's own callback while the check runs.
  memMgr_.OnProgress = [this](TMemMgr&, int32_t& offset, int32_t& size) {
    if (!OnProgress) return;
    // The pass over memory covers the first half of a scale of 1000: offset 300 of 600 gives 250.
    // Computing in floating point keeps 500 * offset from overflowing.
    int32_t position = size > 0 ? static_cast<int32_t>(std::lround(500.0 * offset / size)) : 0;
    int32_t maximum = 1000;
    OnProgress(*this, position, maximum);
  };
  int32_t used = 0;
  bool ok = Guarded(false, [&] { return memMgr_.Check(used); });
  // Guarded turns damage into false, so this line is reached then too and the callback does not
  // outlive the check.
  memMgr_.OnProgress = nullptr;
  // The tree itself needs no check beyond what every operation verifies as it reads.
  return ok;
}

// Checked access ------------------------------------------------------------------------

uint8_t* TRegistry::At(uint32_t offset, uint32_t length) const {
  // The sum is made in 64 bits: in 32 bits, offset 0xFFFFFFFF plus length 4 would wrap to 3 and
  // pass the test.
  if (view_ == nullptr || uint64_t{offset} + length > static_cast<uint64_t>(memMgr_.Size()))
    RegionDamaged();
  // The pointer holds only until the next allocation, which may move the mapping.
  return memMgr_.Base() + offset;
}

uint32_t TRegistry::ReadU32(uint32_t offset) const { return GetU32(At(offset, 4)); }

void TRegistry::WriteU32(uint32_t offset, uint32_t value) { PutU32(At(offset, 4), value); }

// A node must be a block of exactly the node size with a count that fits its slots. Offset 0 is
// refused because it marks the end of a chain.
void TRegistry::CheckNode(uint32_t node) const {
  if (node == 0 || memMgr_.PayloadSize(node) != kNodeSize ||
      ReadU32(node + kNodeCount) > kEntriesPerNode)
    RegionDamaged();
}

uint32_t TRegistry::NodeCount(uint32_t node) const { return ReadU32(node + kNodeCount); }

uint32_t TRegistry::NodeNext(uint32_t node) const {
  uint32_t next = ReadU32(node + kNodeNext);
  // The chain is doubly linked: a next node that does not link back is damage. Since a
  // key's first node has no previous one, this also keeps a chain from looping.
  if (next != 0) {
    CheckNode(next);
    if (ReadU32(next + kNodePrev) != node) RegionDamaged();
  }
  return next;
}

uint32_t TRegistry::EntryOffset(const EntryPos& pos) const {
  // Plain arithmetic that does not compare the index with the node's count; callers take the index
  // from a search or test it themselves.
  return pos.Node + kNodeEntries + pos.Index * kEntrySize;
}

std::string TRegistry::PayloadText(uint32_t payload) const {
  uint32_t size = memMgr_.PayloadSize(payload);
  return std::string(reinterpret_cast<const char*>(At(payload, size)), size);
}

// A name is stored with an ending zero that is not returned. Even an empty name takes one byte, so
// a block of size 0 is damage.
std::string TRegistry::EntryName(const EntryPos& pos) const {
  uint32_t name = ReadU32(EntryOffset(pos) + kEntryName);
  uint32_t size = memMgr_.PayloadSize(name);
  if (size == 0) RegionDamaged();
  return std::string(reinterpret_cast<const char*>(At(name, size - 1)), size - 1);
}

bool TRegistry::NameEquals(uint32_t nameOffset, std::string_view name) const {
  uint32_t size = memMgr_.PayloadSize(nameOffset);
  if (size == 0) RegionDamaged();
  // Compares bytes, so letter case counts. "abc" lies in a block of 4 bytes, and 4 - 1 must equal
  // the length sought.
  return size - 1 == name.size() &&
         std::memcmp(At(nameOffset, size - 1), name.data(), name.size()) == 0;
}

// An upper bound for the nodes that fit in the region, used as a limit by the loops that follow
// chains.
uint32_t TRegistry::MaxNodes() const {
  return static_cast<uint32_t>(memMgr_.Size()) / (kNodeSize + TMemMgr::kBlockHeader) + 1;
}

// Entries -------------------------------------------------------------------------------

bool TRegistry::FindEntry(uint32_t first, std::string_view name, EntryPos& pos) const {
  uint32_t steps = 0;
  for (uint32_t node = first; node != 0; node = NodeNext(node)) {
    if (++steps > MaxNodes()) RegionDamaged();
    CheckNode(node);
    uint32_t count = NodeCount(node);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t nameOffset = ReadU32(EntryOffset({node, i}) + kEntryName);
      // An entry within the count but without a name ends the search as not found.
      if (nameOffset == 0) return false;
      if (NameEquals(nameOffset, name)) {
        pos = {node, i};
        return true;
      }
    }
  }
  return false;
}

// Passes over empty nodes: a key's first node stays in the chain when its entries are gone, while
// later nodes may still hold some.
bool TRegistry::FirstEntry(uint32_t first, EntryPos& pos) const {
  uint32_t steps = 0;
  for (uint32_t node = first; node != 0; node = NodeNext(node)) {
    if (++steps > MaxNodes()) RegionDamaged();
    CheckNode(node);
    if (NodeCount(node) > 0) {
      pos = {node, 0};
      return true;
    }
  }
  return false;
}

// Returns 0 when there is no room. The data must lie outside the mapping, because Alloc may move
// the mapping before the copy is made.
uint32_t TRegistry::AllocPayload(const void* data, uint32_t size) {
  uint32_t payload = memMgr_.Alloc(size);
  if (payload != 0 && size > 0) std::memcpy(At(payload, size), data, size);
  return payload;
}

uint32_t TRegistry::AllocName(std::string_view name) {
  // Keeps the length, with its ending zero, within 32 bits.
  if (name.size() >= TMemMgr::kMaxRegionSize) return 0;
  uint32_t size = static_cast<uint32_t>(name.size()) + 1;
  uint32_t payload = memMgr_.Alloc(size);
  if (payload == 0) return 0;
  uint8_t* p = At(payload, size);
  std::memcpy(p, name.data(), name.size());
  p[name.size()] = 0;
  return payload;
}

uint32_t TRegistry::NewNode() {
  uint32_t node = memMgr_.Alloc(kNodeSize);
  // Zeros make a valid empty node: no entries, no previous node and no next one.
  if (node != 0) std::memset(At(node, kNodeSize), 0, kNodeSize);
  return node;
}

// Appends an entry in the first node with a free slot, adding a node to the chain when all are
// full. It does not look for an equal name, so callers search first. On failure the data block
// still belongs to the caller, who releases it.
bool TRegistry::AddEntry(uint32_t first, std::string_view name, uint32_t kindWord, int32_t tag,
                         uint32_t data) {
  uint32_t node = first;
  uint32_t last = 0;
  uint32_t steps = 0;
  while (node != 0) {
    if (++steps > MaxNodes()) RegionDamaged();
    CheckNode(node);
    if (NodeCount(node) < kEntriesPerNode) break;
    last = node;
    node = NodeNext(node);
  }
  if (last == 0 && node == 0) RegionDamaged();  // a key always has its first node
  uint32_t made = 0;
  if (node == 0) {
    made = NewNode();
    if (made == 0) return false;
    WriteU32(made + kNodePrev, last);
    WriteU32(last + kNodeNext, made);
    node = made;
  }
  uint32_t nameOffset = AllocName(name);
  if (nameOffset == 0) {
    if (made != 0) {
      // Takes the new node out of the chain again, so that no empty node is left behind.
      WriteU32(last + kNodeNext, 0);
      memMgr_.Release(made);
    }
    return false;
  }
  // The allocation must not have touched the node (it could only in a damaged file).
  CheckNode(node);
  uint32_t count = NodeCount(node);
  if (count >= kEntriesPerNode) RegionDamaged();
  uint32_t entry = EntryOffset({node, count});
  WriteU32(entry + kEntryKind, kindWord);
  WriteU32(entry + kEntryName, nameOffset);
  WriteU32(entry + kEntryTag, static_cast<uint32_t>(tag));
  WriteU32(entry + kEntryData, data);
  // The count goes up last, so the slot becomes part of the node only once it is filled.
  WriteU32(node + kNodeCount, count + 1);
  return true;
}

// Takes one entry out of its node and releases its name block but not its data. Positions of later
// entries in the same node shift down by one.
bool TRegistry::RemoveEntryAt(uint32_t first, const EntryPos& pos) {
  uint32_t entry = EntryOffset(pos);
  uint32_t count = NodeCount(pos.Node);
  if (pos.Index >= count) RegionDamaged();
  uint32_t prev = ReadU32(pos.Node + kNodePrev);
  uint32_t next = NodeNext(pos.Node);
  // A node losing its last entry leaves the chain, except the first one: the parent's entry and
  // open handles refer to the key by that node's offset.
  const bool unlink = count == 1 && pos.Node != first;
  // The back link is verified before anything is changed.
  if (unlink && (prev == 0 || (CheckNode(prev), NodeNext(prev) != pos.Node))) RegionDamaged();
  if (!memMgr_.Release(ReadU32(entry + kEntryName))) return false;
  // A name block that overlapped its own node would have changed it.
  if (NodeCount(pos.Node) != count) RegionDamaged();
  uint8_t* slots = At(pos.Node + kNodeEntries, kEntriesPerNode * kEntrySize);
  // Closes the gap: with 5 entries and index 1, the 5 - 1 - 1 = 3 entries behind it move down and
  // slot 4 is cleared.
  std::memmove(slots + pos.Index * kEntrySize, slots + (pos.Index + 1) * kEntrySize,
               (count - pos.Index - 1) * kEntrySize);
  std::memset(slots + (count - 1) * kEntrySize, 0, kEntrySize);
  WriteU32(pos.Node + kNodeCount, count - 1);
  if (unlink) {
    WriteU32(prev + kNodeNext, next);
    if (next != 0) WriteU32(next + kNodePrev, prev);
    memMgr_.Release(pos.Node);
  }
  return true;
}

// Removes an entry together with its data block. The data offset and the mounted registry are
// looked up first, because RemoveEntryAt overwrites the slot.
bool TRegistry::DeleteLeafAt(uint32_t first, const EntryPos& pos) {
  uint32_t entry = EntryOffset(pos);
  uint32_t kindWord = ReadU32(entry + kEntryKind);
  uint32_t data = ReadU32(entry + kEntryData);
  TAbstractRegistry* mounted = nullptr;
  if (kindWord & REG_MOUNT_FLAG) {
    std::string text = PayloadText(data);
    for (auto& m : Mounted)
      if (m->MountText == text) mounted = m.get();
  }
  // The entry goes before its data, so a failure in between leaves an unused block and not an
  // entry pointing to a released one.
  if (!RemoveEntryAt(first, pos)) return false;
  if (!memMgr_.Release(data)) return false;
  // Another link with the same text mounts the registry anew the next time a path passes through
  // it.
  if (mounted != nullptr) FreeMounted(mounted);
  return true;
}

bool TRegistry::DeleteEntryAt(uint32_t first, const EntryPos& pos) {
  uint32_t entry = EntryOffset(pos);
  // The whole kind word is compared, so a link counts as a leaf: deleting it leaves the contents
  // of the mounted registry alone.
  if (ReadU32(entry + kEntryKind) == REG_KEY) {
    // Empties the sub-key depth first: a key is removed once it has no entries left. The
    // keys being emptied form the stack; meeting one of them again means a damaged tree.
    std::vector<uint32_t> keys{ReadU32(entry + kEntryData)};
    // Each round removes an entry or enters or leaves a key; more rounds than the file
    // could hold entries for means the tree is damaged.
    uint64_t rounds = 0;
    const uint64_t maxRounds = 4 * (static_cast<uint64_t>(memMgr_.Size()) / kEntrySize) + 16;
    while (!keys.empty()) {
      if (++rounds > maxRounds) RegionDamaged();
      uint32_t key = keys.back();
      EntryPos child;
      if (!FirstEntry(key, child)) {
        // The emptied key is only left here. Its parent then finds the same entry again, now
        // without children, and deletes it as a leaf.
        keys.pop_back();
        continue;
      }
      uint32_t childEntry = EntryOffset(child);
      if (ReadU32(childEntry + kEntryKind) == REG_KEY) {
        uint32_t sub = ReadU32(childEntry + kEntryData);
        EntryPos grandChild;
        if (FirstEntry(sub, grandChild)) {
          if (std::find(keys.begin(), keys.end(), sub) != keys.end() || keys.size() > MaxNodes())
            RegionDamaged();
          keys.push_back(sub);
          continue;
        }
      }
      // For an emptied sub-key the data is its first node, so this releases the key itself; its
      // later nodes were released as they ran empty.
      if (!DeleteLeafAt(key, child)) return false;
    }
  }
  return DeleteLeafAt(first, pos);
}

// Operations ----------------------------------------------------------------------------

int32_t TRegistry::LocalWalkPath(bool create, int32_t node, std::string_view path) {
  // Follows the path one part at a time from the given node and returns a handle to the last key,
  // or -1. With create set, missing keys are made on the way, and those already made stay if a
  // later step fails. An empty path gives a new handle to the starting key.
  uint32_t cur = static_cast<uint32_t>(node);
  CheckNode(cur);
  std::size_t pos = 0;
  bool atStart = true;
  while (pos < path.size()) {
    std::size_t slash = path.find('\\', pos);
    std::string_view part =
        path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    pos = slash == std::string_view::npos ? path.size() : slash + 1;
    // One leading backslash is skipped, so "\a\b" and "a\b" lead to the same key. An empty part
    // further on is looked up as an empty name.
    if (part.empty() && atStart) {
      atStart = false;
      continue;
    }
    atStart = false;

    EntryPos found;
    if (!FindEntry(cur, part, found)) {
      if (!create) return -1;
      uint32_t sub = NewNode();
      if (sub == 0) return -1;
      if (!AddEntry(cur, part, REG_KEY, 0, sub)) {
        // Without an entry nothing refers to the new node, so it is released here.
        memMgr_.Release(sub);
        return -1;
      }
      cur = sub;
      continue;
    }
    uint32_t entry = EntryOffset(found);
    uint32_t kindWord = ReadU32(entry + kEntryKind);
    // A value cannot have keys below it. The mask drops the mount flag, so links pass this test.
    if ((kindWord & REG_KIND_MASK) != REG_KEY) return -1;
    uint32_t data = ReadU32(entry + kEntryData);
    if (kindWord & REG_MOUNT_FLAG) {
      TAbstractRegistry* mounted = FindOrMount(PayloadText(data));
      if (mounted == nullptr) return -1;
      // The mounted registry walks what is left from its own root: for "m\x\y" with a link m it
      // gets "x\y".
      std::string_view rest = path.substr(pos);
      return WrapInner(*mounted, create ? mounted->CreateKey(0, rest) : mounted->OpenKey(0, rest));
    }
    cur = data;
    CheckNode(cur);
  }
  return AddHandle(this, static_cast<int32_t>(cur));
}

// Adds a value or replaces the data of an existing one, whose tag then stays as it was. The kind
// words must match in full, so a link cannot overwrite an ordinary key.
bool TRegistry::LocalWriteValue(uint32_t kindWord, int32_t node, std::string_view name,
                                const void* data, int32_t size) {
  if (size < 0) return false;
  uint32_t first = static_cast<uint32_t>(node);
  EntryPos pos;
  bool found = FindEntry(first, name, pos);
  // A value never changes its kind.
  if (found && ReadU32(EntryOffset(pos) + kEntryKind) != kindWord) return false;
  // The new block is filled before the old one is released, so running out of room leaves the old
  // value intact.
  uint32_t payload = AllocPayload(data, static_cast<uint32_t>(size));
  if (payload == 0) return false;
  if (!found) {
    if (!AddEntry(first, name, kindWord, 0, payload)) {
      memMgr_.Release(payload);
      return false;
    }
  } else {
    // The mapping may have moved; the entry is found again from its node and index.
    uint32_t entry = EntryOffset(pos);
    if (!memMgr_.Release(ReadU32(entry + kEntryData))) {
      memMgr_.Release(payload);
      return false;
    }
    WriteU32(entry + kEntryData, payload);
  }
  TouchFile();
  return true;
}

// One reader for all kinds: text receives the whole value when given, otherwise the bytes go to
// buffer.
bool TRegistry::LocalReadValue(uint32_t kind, int32_t node, std::string_view name,
                               std::string* text, void* buffer, int32_t capacity) {
  EntryPos pos;
  if (!FindEntry(static_cast<uint32_t>(node), name, pos)) return false;
  uint32_t entry = EntryOffset(pos);
  uint32_t kindWord = ReadU32(entry + kEntryKind);
  // An integer needs its exact kind. The other readers also accept a link, which is how its mount
  // text can be read back.
  bool matches = kind == REG_INTEGER
                     ? kindWord == REG_INTEGER
                     : (kindWord & REG_KIND_MASK) == kind || (kindWord & REG_MOUNT_FLAG) != 0;
  if (!matches) return false;
  uint32_t data = ReadU32(entry + kEntryData);
  uint32_t size = memMgr_.PayloadSize(data);
  if (kind == REG_INTEGER && size != 4) return false;
  if (text != nullptr) {
    text->assign(reinterpret_cast<const char*>(At(data, size)), size);
    return true;
  }
  // A buffer that is too small gets nothing, not a cut-off value.
  if (size > static_cast<uint32_t>(capacity)) return false;
  if (size > 0) std::memcpy(buffer, At(data, size), size);
  return true;
}

// Swaps only the name block; kind, tag, data and place in the node stay. A handle to a renamed
// sub-key keeps working, since it holds the key's node and not its name.
bool TRegistry::LocalRenameValue(int32_t node, std::string_view name, std::string_view newName) {
  EntryPos pos;
  if (!FindEntry(static_cast<uint32_t>(node), name, pos)) return false;
  uint32_t newOffset = AllocName(newName);
  if (newOffset == 0) return false;
  uint32_t entry = EntryOffset(pos);
  if (!memMgr_.Release(ReadU32(entry + kEntryName))) {
    memMgr_.Release(newOffset);
    return false;
  }
  WriteU32(entry + kEntryName, newOffset);
  TouchFile();
  return true;
}

// Deletes a value, or a sub-key with everything below it.
bool TRegistry::LocalDeleteValue(int32_t node, std::string_view name) {
  uint32_t first = static_cast<uint32_t>(node);
  EntryPos pos;
  if (!FindEntry(first, name, pos)) return false;
  if (!DeleteEntryAt(first, pos)) return false;
  TouchFile();
  return true;
}

bool TRegistry::LocalEnumFirst(TRegEnumRec& rec) {
  // Starting at a first node (no previous one) is what makes the enumeration end.
  CheckNode(rec.Node);
  if (ReadU32(rec.Node + kNodePrev) != 0) RegionDamaged();
  return LocalEnumNext(rec);
}

// Returns the entry at the record's position and moves the position on. With two entries in one
// node, the first call leaves Index 1, the second leaves Node 0, and the third sees Node 0 and
// returns false.
bool TRegistry::LocalEnumNext(TRegEnumRec& rec) {
  uint32_t node = rec.Node;
  if (node == 0 || rec.Index < 0) return false;
  uint32_t index = static_cast<uint32_t>(rec.Index);
  CheckNode(node);
  uint32_t steps = 0;
  // An emptied first node (or entries removed meanwhile): go on with the next node.
  while (index >= NodeCount(node)) {
    if (++steps > MaxNodes()) RegionDamaged();
    node = NodeNext(node);
    index = 0;
    if (node == 0) {
      rec.Node = 0;
      rec.Index = 0;
      return false;
    }
    CheckNode(node);
  }
  uint32_t entry = EntryOffset({node, index});
  std::string name = EntryName({node, index});
  rec.Kind = ReadU32(entry + kEntryKind);
  // The record holds at most 254 bytes of the name, so a longer one arrives cut and cannot be used
  // to look the entry up again.
  CopyName(rec.Name, name);
  rec.Tag = static_cast<int32_t>(ReadU32(entry + kEntryTag));
  ++index;
  if (index >= NodeCount(node)) {
    rec.Node = NodeNext(node);
    rec.Index = 0;
  } else {
    rec.Node = node;
    rec.Index = static_cast<int32_t>(index);
  }
  return true;
}

bool TRegistry::LocalSetValueTag(int32_t node, std::string_view name, int32_t tag) {
  EntryPos pos;
  if (!FindEntry(static_cast<uint32_t>(node), name, pos)) return false;
  // The tag is overwritten in its slot, so this needs no allocation and cannot fail for lack of
  // room.
  WriteU32(EntryOffset(pos) + kEntryTag, static_cast<uint32_t>(tag));
  return true;
}

// The size is that of the stored block; for a sub-key, that is its first node.
int32_t TRegistry::LocalGetDataSize(int32_t node, std::string_view name) {
  EntryPos pos;
  if (!FindEntry(static_cast<uint32_t>(node), name, pos)) return -1;
  return static_cast<int32_t>(memMgr_.PayloadSize(ReadU32(EntryOffset(pos) + kEntryData)));
}

bool TRegistry::LocalGetValueInfo(int32_t node, std::string_view name, TRegValueInfo& info) {
  EntryPos pos;
  if (!FindEntry(static_cast<uint32_t>(node), name, pos)) return false;
  uint32_t entry = EntryOffset(pos);
  info.Kind = ReadU32(entry + kEntryKind);
  CopyName(info.Name, EntryName(pos));
  info.Tag = static_cast<int32_t>(ReadU32(entry + kEntryTag));
  return true;
}

}  // namespace zn
