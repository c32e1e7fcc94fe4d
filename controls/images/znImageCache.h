// The caches of the image manager: decoded pictures by source, and resized frames by
// source, frame and size; and the list of image stores by which sources are resolved.
//
// Both managers are singletons. One lock (ImageCacheLock) guards the two caches and the
// store list, and every operation below takes it: layers on the main thread and private
// draws on other threads (the query gateway's) share the cached objects. What a record
// holds does not change while more than its one caller holds it, so a locked record may be
// read without the lock: a source record's picture is never replaced, and a resized record
// is rebuilt in place only while its single holder asks for it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "controls/images/Cache.h"
#include "controls/images/ZnImageBitmap.h"
#include "controls/images/ZnImageCommon.h"

namespace zn {

class TImageCustomStore;

// The lock of the caches and the store list (re-entrant).
std::recursive_mutex& ImageCacheLock();

// A decoded picture in the source cache.
class TSourceRec : public TObject {
  ZN_CLASS(TSourceRec, TObject)

 public:
  std::unique_ptr<TZnBitmap> Picture;
  TImageSourceKey Key;
  int32_t Slot = 0;
};

class TImageSourceCache : public TCustomCache {
  ZN_CLASS(TImageSourceCache, TCustomCache)

 public:
  TImageSourceCache() : TImageSourceCache(1000, 10000) {}
  TImageSourceCache(int32_t softLimit, int32_t hardLimit) : TCustomCache(softLimit, hardLimit) {}
  ~TImageSourceCache() override { Clear(); }

 protected:
  void FreeObject(TCacheSlot& slot) override;
  bool Match(TObject* object, const void* key) override;  // key: TImageSourceKey
  int64_t ObjectSize(TObject* object) const override;
};

// A resized frame in the modify cache: the request's entry 5 holds the target size, the
// other entries stay 0.
class TModifyRec : public TObject {
  ZN_CLASS(TModifyRec, TObject)

 public:
  int32_t Frame = 0;
  std::unique_ptr<TZnBitmap> Bitmap;  // nil when the picture cannot be resized
  TImageEffects Request{};
  TImageSourceKey Source;
  int32_t Slot = 0;
};

class TModifyCache : public TCustomCache {
  ZN_CLASS(TModifyCache, TCustomCache)

 public:
  TModifyCache() : TModifyCache(1000, 10000) {}
  TModifyCache(int32_t softLimit, int32_t hardLimit) : TCustomCache(softLimit, hardLimit) {}
  ~TModifyCache() override { Clear(); }

 protected:
  void FreeObject(TCacheSlot& slot) override;
  bool Match(TObject* object, const void* key) override;  // key: TModifyRec
  int64_t ObjectSize(TObject* object) const override;
};

class TImageSourceMan {
 public:
  // Raises EZnImage "ImageSourceMan уже создан" while another one exists.
  TImageSourceMan();
  ~TImageSourceMan();
  TImageSourceMan(const TImageSourceMan&) = delete;
  TImageSourceMan& operator=(const TImageSourceMan&) = delete;

  // The store goes to the 1-based place (0 appends it unhooked); a taken place raises
  // "Хранилище с заданным индексом уже зарегистрировано". The list owns the store, whose
  // deletions are checked against the pictures in use.
  void RegisterStore(std::unique_ptr<TImageCustomStore> store, int32_t index);
  int32_t StoreCount() const;
  // The store at a 1-based index; nil for an empty or missing place.
  TImageCustomStore* Stores(int32_t index) const;
  // The first index whose store has exactly the prefix; 0 when none.
  int32_t StoreIndexByPrefix(std::string_view prefix) const;

  // The record of the source, locked once for the caller. A held cell is decoded (its
  // errors reach the caller); an address that cannot be read or decoded is logged once on
  // "ImageMan" and cached as an empty picture.
  TSourceRec* GetSource(const TImageSourceKey& key);
  void Release(TSourceRec* record);
  void ReleaseAndNil(TSourceRec*& record);
  // Refuses to delete what a locked picture of the store shows: the picture at the path,
  // or (folder) any picture whose path starts with it.
  void CheckNotOpen(const TImageCustomStore& store, bool folder, std::string_view path);

  TImageSourceCache& Cache() { return cache_; }

 private:
  TSourceRec* Load(const TImageSourceKey& key);

  std::vector<std::unique_ptr<TImageCustomStore>> stores_;
  TImageSourceCache cache_;
};

class TImageModifyMan {
 public:
  // Raises EZnImage "ImageModifyMan уже создан" while another one exists.
  TImageModifyMan();
  ~TImageModifyMan();
  TImageModifyMan(const TImageModifyMan&) = delete;
  TImageModifyMan& operator=(const TImageModifyMan&) = delete;

  // The resized frame of the source at entry 5 of the request, locked once for the
  // caller; built on a miss.
  TModifyRec* Acquire(const TImageSourceKey& source, const TImageEffects& request, int32_t frame);
  // The record for a new request: a shared record is released and another acquired; the
  // caller's only lock keeps the record, rebuilt for the request.
  TModifyRec* Update(TModifyRec* record, const TImageEffects& request);
  void Release(TModifyRec* record);
  void Build(TModifyRec& record);

  TModifyCache& Cache() { return cache_; }

 private:
  TModifyCache cache_;
};

// The singletons; nil while none exists.
TImageSourceMan* ImageSourceMan();
TImageModifyMan* ImageModifyMan();

}  // namespace zn
