// The file layer of the standard store: the calls through which a bank file's bytes change
// and reach the disk (ZnStoreBank.cpp), and the events that decide which of them survive a
// power loss (a new name, a folder synced, a file removed or replaced whole).
//
// A bank calls the process's layer for each of them. The layer of a process is the
// system's unless another was set: a test puts one of its own beneath the store to see
// every write between two syncs and to decide, at a simulated power cut, what the disk
// kept. A write counts as the page cache holds it: what is read back is every write made,
// whether synced or not; only Sync promises that it is on the disk.
//
// The layer is called by every thread that writes banks (the commit path, the writer
// thread, the optimiser); an implementation serialises itself.
#pragma once

#include <cstdint>
#include <string>

namespace zn {

class TZnsFileLayer {
 public:
  TZnsFileLayer() = default;
  TZnsFileLayer(const TZnsFileLayer&) = delete;
  TZnsFileLayer& operator=(const TZnsFileLayer&) = delete;
  virtual ~TZnsFileLayer() = default;

  // Writes all count bytes at the file offset (pwrite, repeated after EINTR and short
  // writes); a failure raises EWriteError naming the path.
  virtual void Write(int fd, const std::string& path, int64_t offset, const void* data,
                     int64_t count);
  // Cuts or extends the file to the length (ftruncate); a failure raises EStreamError.
  virtual void SetLength(int fd, const std::string& path, int64_t length);
  // The file's data and length on the disk (fdatasync); a failure raises EWriteError.
  virtual void Sync(int fd, const std::string& path);

  // A new empty file was made at the path; its name is durable once its folder is synced.
  virtual void Created(const std::string& /*path*/) {}
  // The folder's entry list reached the disk.
  virtual void FolderSynced(const std::string& /*folder*/) {}
  // The file is gone, or was written whole and synced apart from this layer (a copy):
  // what the disk holds of it now is what it holds.
  virtual void Replaced(const std::string& /*path*/) {}
};

// The layer every bank of the process uses.
TZnsFileLayer& StoreFileLayer();
// Sets the layer (not owned; it must outlive every bank that uses it); nil restores the
// system's. Set it before any bank is opened.
void SetStoreFileLayer(TZnsFileLayer* layer);

}  // namespace zn
