// The value cache of one object: values that functionals computed for it, kept between
// computations.
//
// A cache belongs to the holder of one object's computed values. It is stamped with a
// context number, the object's IDO and a state number; a value stored under another
// context or object empties it first, a newer state number too, and a value computed for
// an older state than the cache's is not stored. Values are found by a slot r and, for
// values with a second key, an item q inside the slot:
//
//   shared values   item r of the cache is the value of slot r (no q), or a nested
//                   owning list whose item q holds the value
//   per-user values the same two levels inside the user's TUserValCache, one per user
//                   number (user 0 keeps nothing)
//
// Slots and items count from 1; a place outside that range stores nothing and finds
// nothing. Every stored value is a copy owned by the cache. Get gives the cached node itself; the
// caller copies it before use and before the next Put.
//
// The cache has no lock: its callers hold the critical section of the object's value
// holder around every Get and Put.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "foundation/Lists.h"
#include "objectmodel/engine/values/ValueEngine.h"

namespace zn {

// Start-up opens the channel "omValueCache"; shutdown frees it.
void RegisterValueCache();
void UnregisterValueCache();

// The values of one user: an owning index list by slot, as in the cache.
class TUserValCache : public TIndexList {
  ZN_CLASS(TUserValCache, TIndexList)

 public:
  explicit TUserValCache(int32_t number) : TIndexList(freeObject), number_(number) {}

  // The number given at creation (the size number of the Put that made it).
  int32_t Number() const { return number_; }

 private:
  int32_t number_;
};

class TValCacheSingleObj2 : public TIndexList {
  ZN_CLASS(TValCacheSingleObj2, TIndexList)

 public:
  TValCacheSingleObj2() : TIndexList(freeObject) {}
  ~TValCacheSingleObj2() override;

  // The cached value of (slot, item) when context, IDO and state all match the cache's:
  // the shared value when shared is set and the slot holds something, else the user's
  // value. Item 0 means the value has no second key. Nil for a miss.
  const TCustomVal* Get(int32_t ido, int32_t state, bool shared, int32_t size, int32_t user,
                        int32_t item, int32_t slot, int32_t context) const;
  // Stores a copy of the value (nil stores none, emptying the place) after the stamps
  // are brought up to date; a state older than the cache's stores nothing. Size is the
  // number a new TUserValCache is made with.
  void Put(int32_t ido, int32_t state, const TCustomVal* value, bool shared, int32_t size,
           int32_t user, int32_t item, int32_t slot, int32_t context);
  // Frees the per-user part and every value; the list keeps its length.
  void Clear();

  int32_t Context() const { return context_; }
  int32_t Ido() const { return ido_; }
  int32_t State() const { return state_; }
  // The user's part; nil when the user has none.
  const TUserValCache* UserCache(int32_t user) const;

 private:
  // Keyed by user number; a map, since user numbers need not be small.
  std::map<int32_t, std::unique_ptr<TUserValCache>> users_;
  int32_t context_ = 0;
  int32_t ido_ = 0;
  int32_t state_ = 0;
};

}  // namespace zn
