/*
 * Keeps stacks and doubly linked lists whose links sit in the items themselves, reached through
 * the virtual link operations of a descendant. Pops at either end of a two-way list go through the
 * virtual Remove, so an override of Remove sees them too. Pushes do not check whether an item is
 * linked already, so the caller must unlink it first.
 */
#include "store/service/Chains.h"

#include "foundation/platform/Exceptions.h"

namespace zn {

// --- TCustomOneChain -----------------------------------------------------------------

TChainItem TCustomOneChain::Pop() {
  if (count_ == 0) return NilItem();
  TChainItem item = head_;
  --count_;
  head_ = GetNext(item);
  // Must follow the read of the successor into head_, which this call wipes from the item.
  SetNext(item, NilItem());
  return item;
}

void TCustomOneChain::Push(TChainItem item) {
  SetNext(item, count_ > 0 ? head_ : NilItem());
  head_ = item;
  ++count_;
}

void TCustomOneChain::Clear() {
  head_ = NilItem();
  count_ = 0;
}

// --- TCustomTwoChain -----------------------------------------------------------------

void TCustomTwoChain::PushFront(TChainItem item) {
  SetNext(item, head_);
  SetPrev(item, NilItem());
  if (count_ > 0)
    SetPrev(head_, item);
  else
    tail_ = item;
  head_ = item;
  ++count_;
}

void TCustomTwoChain::PushBack(TChainItem item) {
  SetNext(item, NilItem());
  SetPrev(item, tail_);
  if (count_ > 0)
    SetNext(tail_, item);
  else
    head_ = item;
  tail_ = item;
  ++count_;
}

TChainItem TCustomTwoChain::PopFront() {
  return Remove(head_);
}

TChainItem TCustomTwoChain::PopBack() {
  return Remove(tail_);
}

TChainItem TCustomTwoChain::Remove(TChainItem item) {
  const TChainItem nil = NilItem();
  // Tested before the count, so PopFront and PopBack on an empty chain, whose head and tail are
  // nil, return nil instead of raising.
  if (item == nil) return item;
  if (count_ == 0) throw Exception("Get From zero count Chain!!!");
  TChainItem next = GetNext(item);
  TChainItem prev = GetPrev(item);
  if (prev == nil)
    head_ = next;
  else
    SetNext(prev, next);
  if (next == nil)
    tail_ = prev;
  else
    SetPrev(next, prev);
  --count_;
  SetNext(item, nil);
  SetPrev(item, nil);
  return item;
}

void TCustomTwoChain::Clear() {
  head_ = tail_ = NilItem();
  count_ = 0;
}

// --- TCustomTwoChainEx ---------------------------------------------------------------

void TCustomTwoChainEx::InsertBefore(TChainItem item, TChainItem before) {
  const TChainItem nil = NilItem();
  // An empty chain has nothing to stand in front of, so `before` is ignored here.
  if (count_ == 0) {
    SetNext(item, nil);
    SetPrev(item, nil);
    head_ = tail_ = item;
    ++count_;
    return;
  }
  if (before == nil) {
    PushBack(item);
    return;
  }
  TChainItem prev = GetPrev(before);
  SetNext(item, before);
  SetPrev(item, prev);
  SetPrev(before, item);
  if (prev == nil)
    head_ = item;
  else
    SetNext(prev, item);
  ++count_;
}

}  // namespace zn
