// The binding of an optional outside memory manager.
//
// The program allocates through the C++ allocator; no outside memory manager is bound,
// and the binding says so: every entry point is empty and MMLibraryLoaded is false.
// The entry point table keeps the names a memory manager library exports, so that code
// that asks for one gets a definite "not present".
#pragma once

#include <cstddef>
#include <cstdint>

namespace zn {

struct TMMEntryPoints {
  void* (*MMGetMem)(std::size_t size) = nullptr;
  int32_t (*MMFreeMem)(void* block) = nullptr;  // 0 means success
  void* (*MMReallocMem)(void* block, std::size_t size) = nullptr;
  void* mmSetOptions = nullptr;
  void* mmGetOptions = nullptr;
  void* MMFreeAndNil = nullptr;
  void* MMGetInfo = nullptr;
  void* mmSetNotifyCallBack = nullptr;
  void* mmAllocSize = nullptr;
};

// False: no memory manager library is loaded.
bool MMLibraryLoaded();
// All entries empty.
const TMMEntryPoints& MMEntryPoints();

}  // namespace zn
