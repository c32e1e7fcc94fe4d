#include "objectmodel/declarations/omValueCache.h"

#include "foundation/SysLog.h"

namespace zn {

namespace {

constinit TUnitLog gLog("omValueCache");

// The value at (slot, item) of a two-level list: item 0 is the value of the slot
// itself, another item the value in the slot's nested list. Nil when there is none or
// the slot holds the other level.
const TCustomVal* FindValue(const TIndexList& list, int32_t slot, int32_t item) {
  if (slot < 1 || item < 0) return nullptr;
  const auto* held = ItemAs<TObject>(list.ItemOrNil(slot));
  if (held == nullptr) return nullptr;
  if (item == 0) return dynamic_cast<const TCustomVal*>(held);
  const auto* nested = dynamic_cast<const TIndexList*>(held);
  if (nested == nullptr) return nullptr;
  return dynamic_cast<const TCustomVal*>(ItemAs<TObject>(nested->ItemOrNil(item)));
}

// Stores a copy of the value at (slot, item), making the places on the way. A slot that
// holds a value where a nested list is needed (or the other way round) is replaced.
void StoreValue(TIndexList& list, int32_t slot, int32_t item, const TCustomVal* value) {
  if (slot < 1 || item < 0) return;
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(value, false);
  list.EnsureIndex(slot);
  if (item == 0) {
    list.SetItem(slot, AsItem(copy.release()));
    return;
  }
  auto* nested = dynamic_cast<TIndexList*>(ItemAs<TObject>(list.GetItem(slot)));
  if (nested == nullptr) {
    auto made = std::make_unique<TIndexList>(freeObject);
    nested = made.get();
    list.SetItem(slot, AsItem(made.release()));
  }
  nested->EnsureIndex(item);
  nested->SetItem(item, AsItem(copy.release()));
}

}  // namespace

void RegisterValueCache() {
  gLog.Open();
}

void UnregisterValueCache() {
  gLog.Close();
}

TValCacheSingleObj2::~TValCacheSingleObj2() {
  Clear();
}

const TCustomVal* TValCacheSingleObj2::Get(int32_t ido, int32_t state, bool shared, int32_t,
                                           int32_t user, int32_t item, int32_t slot,
                                           int32_t context) const {
  if (context != context_ || ido != ido_ || state != state_) return nullptr;
  if (shared && slot >= 1 && ItemOrNil(slot) != nullptr) return FindValue(*this, slot, item);
  const TUserValCache* userCache = UserCache(user);
  return userCache != nullptr ? FindValue(*userCache, slot, item) : nullptr;
}

void TValCacheSingleObj2::Put(int32_t ido, int32_t state, const TCustomVal* value, bool shared,
                              int32_t size, int32_t user, int32_t item, int32_t slot,
                              int32_t context) {
  // Another context or object empties the cache, which then takes the new state as it
  // is. Otherwise a newer state empties it; an older one would stamp an old value with
  // the newer state, so nothing is stored.
  bool emptied = false;
  if (context != context_) {
    Clear();
    context_ = context;
    emptied = true;
  }
  if (ido != ido_) {
    Clear();
    ido_ = ido;
    emptied = true;
  }
  if (emptied) {
    state_ = state;
  } else if (state > state_) {
    Clear();
    state_ = state;
  } else if (state < state_) {
    return;
  }

  if (shared) {
    StoreValue(*this, slot, item, value);
    return;
  }
  if (user == 0) return;
  std::unique_ptr<TUserValCache>& userCache = users_[user];
  if (userCache == nullptr) userCache = std::make_unique<TUserValCache>(size);
  StoreValue(*userCache, slot, item, value);
}

void TValCacheSingleObj2::Clear() {
  users_.clear();
  for (int32_t i = 1; i <= Count(); ++i) SetItem(i, nullptr);
}

const TUserValCache* TValCacheSingleObj2::UserCache(int32_t user) const {
  auto it = users_.find(user);
  return it != users_.end() ? it->second.get() : nullptr;
}

}  // namespace zn
