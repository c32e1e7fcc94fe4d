// Intrusive chains: items named by numbers keep their own links.
//
// A chain links items named by pointer-wide numbers (a cell number, a cell's address, an
// offset into the cache's arena) without allocating list nodes: the items hold the links
// and the chain reads and writes them through the virtual operations its descendant
// defines. The nil item (0 in every chain here) ends a chain and is never linked.
//
// `TCustomOneChain` is a stack (push and pop at the head); `TCustomTwoChain` a doubly
// linked list with head and tail; `TCustomTwoChainEx` adds insertion before an item.
// Invariants: count is the number of linked items; head and tail are the nil item
// exactly when count is 0; a removed item has nil links. None of the chains locks: the
// owner of a chain keeps it under its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/platform/SyncObjs.h"

namespace zn {

using TChainItem = uintptr_t;

class TCustomOneChain {
 public:
  TCustomOneChain() = default;
  TCustomOneChain(const TCustomOneChain&) = delete;
  TCustomOneChain& operator=(const TCustomOneChain&) = delete;
  virtual ~TCustomOneChain() = default;

  virtual TChainItem GetNext(TChainItem item) = 0;
  virtual void SetNext(TChainItem item, TChainItem next) = 0;
  virtual TChainItem NilItem() const { return 0; }

  // The head, unlinked; the nil item from an empty chain.
  virtual TChainItem Pop();
  virtual void Push(TChainItem item);

  uint32_t Count() const { return count_; }
  TChainItem Head() const { return head_; }
  // Forgets every item without touching their links.
  void Clear();

 protected:
  uint32_t count_ = 0;
  TChainItem head_ = 0;
};

class TCustomTwoChain {
 public:
  TCustomTwoChain() = default;
  TCustomTwoChain(const TCustomTwoChain&) = delete;
  TCustomTwoChain& operator=(const TCustomTwoChain&) = delete;
  virtual ~TCustomTwoChain() = default;

  virtual TChainItem GetNext(TChainItem item) = 0;
  virtual void SetNext(TChainItem item, TChainItem next) = 0;
  virtual TChainItem GetPrev(TChainItem item) = 0;
  virtual void SetPrev(TChainItem item, TChainItem prev) = 0;
  virtual TChainItem NilItem() const { return 0; }

  virtual void PushFront(TChainItem item);
  virtual void PushBack(TChainItem item);
  virtual TChainItem PopFront();
  virtual TChainItem PopBack();
  // Unlinks the item and clears its links; the nil item is returned at once. An empty
  // chain raises "Get From zero count Chain!!!".
  virtual TChainItem Remove(TChainItem item);

  uint32_t Count() const { return count_; }
  TChainItem Head() const { return head_; }
  TChainItem Tail() const { return tail_; }
  // Forgets every item without touching their links.
  void Clear();

 protected:
  uint32_t count_ = 0;
  TChainItem head_ = 0;
  TChainItem tail_ = 0;
};

class TCustomTwoChainEx : public TCustomTwoChain {
 public:
  // Links the item before `before`; the nil item appends.
  void InsertBefore(TChainItem item, TChainItem before);
};

// The temporary states opened on one SID, with the event that the last of them sets as it
// leaves and the number of threads waiting for it (read by another thread, so atomic).
template <typename T>
class TSignalList {
 public:
  TSignalList() = default;
  TSignalList(const TSignalList&) = delete;
  TSignalList& operator=(const TSignalList&) = delete;

  void Add(T* item) { items_.push_back(item); }
  void Remove(T* item) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
      if (*it == item) {
        items_.erase(it);
        return;
      }
  }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  T* Item(int32_t index) const { return items_[static_cast<std::size_t>(index)]; }

  void SignalEvent() { event_.SetEvent(); }
  void ResetEvent() { event_.ResetEvent(); }
  TWaitResult Wait(uint32_t timeoutMs) { return event_.WaitFor(timeoutMs); }

  int32_t AddWaiter() { return ++waiters_; }
  int32_t RemoveWaiter() { return --waiters_; }
  int32_t Waiters() const { return waiters_.load(); }

 private:
  std::vector<T*> items_;
  TSyncEvent event_{false, true};  // automatic reset, created signalled
  std::atomic<int32_t> waiters_{0};
};

}  // namespace zn
