/*
 * Loads pictures from registered stores or held cells into one cache and keeps their resampled
 * copies in another. A request to the modify manager that misses its cache borrows the source
 * record from the source manager, resamples it and gives it back. Each manager publishes itself in
 * a global pointer, and a second one of the same kind is refused. One recursive lock guards the
 * stores and both caches, because methods that hold it call others that take it again. Records are
 * handed out locked in their cache, and the caller must return them through Release.
 */
#include "controls/images/znImageCache.h"

#include <atomic>
#include <exception>
#include <string>

#include "controls/images/ZnImageStore.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// These pointers do not own the managers. They are null before construction and after destruction,
// which callers have to allow for, as Build does.
std::atomic<TImageSourceMan*> gSourceMan{nullptr};
std::atomic<TImageModifyMan*> gModifyMan{nullptr};

using TGuard = std::lock_guard<std::recursive_mutex>;

}  // namespace

std::recursive_mutex& ImageCacheLock() {
  static std::recursive_mutex lock;
  return lock;
}

TImageSourceMan* ImageSourceMan() { return gSourceMan.load(); }
TImageModifyMan* ImageModifyMan() { return gModifyMan.load(); }

// --- The caches ---------------------------------------------------------------------------

void TImageSourceCache::FreeObject(TCacheSlot& slot) {
  delete slot.Object;
  slot.Object = nullptr;
}

// The key arrives untyped and must point to a TImageSourceKey, which is what GetSource passes.
bool TImageSourceCache::Match(TObject* object, const void* key) {
  return SameImageSource(static_cast<TSourceRec*>(object)->Key,
                         *static_cast<const TImageSourceKey*>(key));
}

int64_t TImageSourceCache::ObjectSize(TObject* object) const {
  const auto* record = static_cast<TSourceRec*>(object);
  return static_cast<int64_t>(sizeof(TSourceRec)) +
         (record->Picture ? record->Picture->MemorySize() : 0);
}

void TModifyCache::FreeObject(TCacheSlot& slot) {
  delete slot.Object;
  slot.Object = nullptr;
}

// Here the untyped key must be a whole TModifyRec: Acquire fills one in as a probe.
bool TModifyCache::Match(TObject* object, const void* key) {
  const auto* cached = static_cast<TModifyRec*>(object);
  const auto* wanted = static_cast<const TModifyRec*>(key);
  return SameImageSource(cached->Source, wanted->Source) && cached->Request == wanted->Request &&
         cached->Frame == wanted->Frame;
}

// A record enters the cache before Build gives it a bitmap, and a size of 0 never gives it one, so
// a null bitmap is normal and adds nothing.
int64_t TModifyCache::ObjectSize(TObject* object) const {
  const auto* record = static_cast<TModifyRec*>(object);
  return static_cast<int64_t>(sizeof(TModifyRec)) +
         (record->Bitmap ? record->Bitmap->MemorySize() : 0);
}

// --- Source manager -----------------------------------------------------------------------

TImageSourceMan::TImageSourceMan() {
  TImageSourceMan* none = nullptr;
  // The exchange succeeds only from null, so of two managers built at once just one is published
  // and the other raises.
  if (!gSourceMan.compare_exchange_strong(none, this)) {
    RaiseImageError("ImageSourceMan уже создан"_cp);
  }
}

TImageSourceMan::~TImageSourceMan() {
  TGuard guard(ImageCacheLock());
  TImageSourceMan* self = this;
  // Clears the pointer only if it still names this object, so another manager's registration is
  // left alone.
  gSourceMan.compare_exchange_strong(self, nullptr);
}

// Takes ownership of the store. Places count from 1, and an index of 0 or less appends. A higher
// index grows the list with empty places: index 3 in an empty list leaves 1 and 2 null. An
// occupied place raises and changes nothing.
void TImageSourceMan::RegisterStore(std::unique_ptr<TImageCustomStore> store, int32_t index) {
  TGuard guard(ImageCacheLock());
  if (index <= 0) {
    stores_.push_back(std::move(store));
    return;
  }
  if (static_cast<int32_t>(stores_.size()) < index) stores_.resize(static_cast<std::size_t>(index));
  auto& place = stores_[static_cast<std::size_t>(index - 1)];
  if (place) RaiseImageError("Хранилище с заданным индексом уже зарегистрировано"_cp);
  // Both handlers lead to CheckNotOpen, which raises if an affected picture is in use.
  store->OnFolderDeleting = [this](TImageCustomStore& s, std::string_view path) {
    CheckNotOpen(s, true, path);
  };
  store->OnItemDeleting = [this](TImageCustomStore& s, std::string_view path) {
    CheckNotOpen(s, false, path);
  };
  place = std::move(store);
}

int32_t TImageSourceMan::StoreCount() const {
  TGuard guard(ImageCacheLock());
  return static_cast<int32_t>(stores_.size());
}

// Gives null both for an index outside 1 to the count and for an empty place. The manager keeps
// ownership.
TImageCustomStore* TImageSourceMan::Stores(int32_t index) const {
  TGuard guard(ImageCacheLock());
  if (index < 1 || index > static_cast<int32_t>(stores_.size())) return nullptr;
  return stores_[static_cast<std::size_t>(index - 1)].get();
}

// Returns a place counted from 1, or 0 if no store has the prefix. The first match wins.
int32_t TImageSourceMan::StoreIndexByPrefix(std::string_view prefix) const {
  TGuard guard(ImageCacheLock());
  for (std::size_t i = 0; i < stores_.size(); ++i) {
    if (stores_[i] && stores_[i]->Prefix() == prefix) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

TSourceRec* TImageSourceMan::GetSource(const TImageSourceKey& key) {
  TGuard guard(ImageCacheLock());
  int32_t slot = cache_.FindAndLock(&key);
  TSourceRec* record = nullptr;
  if (slot != 0) {
    record = static_cast<TSourceRec*>(cache_.GetObject(slot, false));
  } else {
    // The smart pointer keeps the record until Add has returned, so an exception there does not
    // leak it. Loading happens under the lock, so two threads cannot load the same key side by
    // side.
    std::unique_ptr<TSourceRec> made(Load(key));
    slot = cache_.Add(made.get());
    record = made.release();
  }
  record->Slot = slot;
  return record;
}

TSourceRec* TImageSourceMan::Load(const TImageSourceKey& key) {
  auto record = std::make_unique<TSourceRec>();
  record->Key = key;
  if (key.HoldsCell()) {
    record->Picture = TZnBitmap::CreateFromCell(key.Source.HeldCell);
  } else {
    TImageCustomStore* store = Stores(key.Source.Address.StoreIndex);
    try {
      // Raised inside the try, so a missing store ends like an unreadable picture: a log line with
      // an empty store name, and an empty picture. Errors from a held cell are outside it and
      // reach the caller.
      if (store == nullptr) RaiseImageError("нет хранилища"_cp);
      TCellPtr cell(store->ReadImage(key.Source.Address.Path));
      record->Picture = TZnBitmap::CreateFromCell(cell.get());
    } catch (const std::exception&) {
      // Cached as an empty picture, so that the address is not tried again.
      TSysLog::WriteToFmt(kImageManChannel, "Open: Не удалось загрузить изображение \"%s: %s\""_cp,
                          {store ? store->GetName() : std::string(), key.Source.Address.Path});
      record->Picture = std::make_unique<TZnBitmap>();
    }
  }
  // The caller's cell is not kept: the mark of a held cell becomes the picture's own copy.
  if (key.HoldsCell()) record->Key.Source.HeldCell = record->Picture->GetCell();
  return record.release();
}

// The cache may free the record once its lock is gone, so the caller must not use the pointer
// afterwards. Null is accepted.
void TImageSourceMan::Release(TSourceRec* record) {
  if (record == nullptr) return;
  TGuard guard(ImageCacheLock());
  int32_t slot = record->Slot;
  cache_.Release(slot);
}

void TImageSourceMan::ReleaseAndNil(TSourceRec*& record) {
  Release(record);
  record = nullptr;
}

void TImageSourceMan::CheckNotOpen(const TImageCustomStore& store, bool folder,
                                   std::string_view path) {
  TGuard guard(ImageCacheLock());
  int32_t index = 0;
  for (std::size_t i = 0; i < stores_.size(); ++i) {
    if (stores_[i].get() == &store) index = static_cast<int32_t>(i + 1);
  }
  // Keys name a store by its place, so a store without one cannot have pictures here.
  if (index == 0) return;
  for (int32_t i = 0; i < cache_.SlotCount(); ++i) {
    const TCacheSlot& slot = cache_.Slot(i);
    // Pictures that are cached but not in use do not prevent deletion.
    if (slot.LockCount <= 0 || slot.Object == nullptr) continue;
    const TImageSourceKey& key = static_cast<TSourceRec*>(slot.Object)->Key;
    if (key.HoldsCell() || key.Source.Address.StoreIndex != index) continue;
    const std::string& shown = key.Source.Address.Path;
    if (folder && shown.compare(0, path.size(), path) == 0) {
      RaiseImageError("Данная папка открыта - удаление невозможно"_cp);
    }
    if (!folder && shown == path) {
      RaiseImageError("Данное изображение открыто - удаление невозможно"_cp);
    }
  }
}

// --- Modify manager -----------------------------------------------------------------------

TImageModifyMan::TImageModifyMan() {
  TImageModifyMan* none = nullptr;
  if (!gModifyMan.compare_exchange_strong(none, this)) {
    RaiseImageError("ImageModifyMan уже создан"_cp);
  }
}

TImageModifyMan::~TImageModifyMan() {
  TGuard guard(ImageCacheLock());
  TImageModifyMan* self = this;
  gModifyMan.compare_exchange_strong(self, nullptr);
}

TModifyRec* TImageModifyMan::Acquire(const TImageSourceKey& source, const TImageEffects& request,
                                     int32_t frame) {
  TGuard guard(ImageCacheLock());
  auto made = std::make_unique<TModifyRec>();
  made->Source = source;
  // Only the size effect becomes part of the key, so requests that differ in other effects share
  // one record.
  made->Request[ekSize] = request[ekSize];
  made->Frame = frame;
  int32_t slot = cache_.FindAndLock(made.get());
  TModifyRec* record = nullptr;
  if (slot != 0) {
    record = static_cast<TModifyRec*>(cache_.GetObject(slot, false));
  } else {
    slot = cache_.Add(made.get());
    record = made.release();
    record->Slot = slot;
    try {
      Build(*record);
    } catch (...) {
      // The caller gets no record to release when Build throws, so the lock taken by Add is given
      // back here.
      cache_.Release(slot);
      throw;
    }
  }
  record->Slot = slot;
  return record;
}

// The result may be a different record, so the caller must replace its pointer with it. A shared
// record is left unchanged for its other users. The new one is acquired before the old is
// released, so a failure in Acquire leaves the caller's record valid.
TModifyRec* TImageModifyMan::Update(TModifyRec* record, const TImageEffects& request) {
  TGuard guard(ImageCacheLock());
  if (cache_.IsShared(record->Slot)) {
    TModifyRec* other = Acquire(record->Source, request, record->Frame);
    Release(record);
    return other;
  }
  // Clears the other effects as well, so the stored key has the same form as the probe in Acquire.
  record->Request = TImageEffects{};
  record->Request[ekSize] = request[ekSize];
  record->Bitmap.reset();
  Build(*record);
  return record;
}

void TImageModifyMan::Release(TModifyRec* record) {
  if (record == nullptr) return;
  TGuard guard(ImageCacheLock());
  int32_t slot = record->Slot;
  cache_.Release(slot);
}

// Leaves the bitmap null, without an error, if there is no source manager or the size is 0. The
// source stays locked only while it is resampled, and is released on failure too.
void TImageModifyMan::Build(TModifyRec& record) {
  TGuard guard(ImageCacheLock());
  TImageSourceMan* sources = ImageSourceMan();
  if (sources == nullptr) return;
  TSourceRec* source = sources->GetSource(record.Source);
  try {
    const TImageEffect size = record.Request[ekSize];
    if (size.Value != 0 && source->Picture) {
      record.Bitmap = source->Picture->Resample(record.Frame, size.Value, size.Param);
    }
  } catch (...) {
    sources->Release(source);
    throw;
  }
  sources->Release(source);
}

}  // namespace zn
