// The read-only image store of the object model's class icons: the image "om>" + a
// type's name is the icon that the current declaration holds for that type.
//
// The store keeps a dictionary from type names to type identifiers, built from the
// current declaration and rebuilt whenever the declaration's version number is no longer
// the one the dictionary was built for; so a type added by a metadata change is found
// without a restart, and an unchanged model costs one comparison per read. Every attempt
// to change the store raises. The dictionary is guarded by the store's own lock, since
// the image caches may read a store from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "controls/images/ZnImageStore.h"

namespace zn {

class TOMGlobal;
class TStrMap;

// The slot of the store among the image manager's stores.
inline constexpr int32_t kOMImageStoreIndex = 4;

class TOMImageStore : public TImageCustomStore {
 public:
  // Over the access object; nil: the process-wide one.
  explicit TOMImageStore(TOMGlobal* global = nullptr);
  ~TOMImageStore() override;

  // A copy of the icon cell of the type of that name (the caller's); nil when no type has
  // the name or the type has no icon.
  PCell ReadImage(std::string_view path) override;
  // Each raises EZnImage "Изменения запрещены для этого хранилища".
  void WriteImage(PCell cell, std::string_view path) override;
  void DeleteItem(std::string_view path) override;
  void CreateFolder(std::string_view path) override;
  void DeleteFolder(std::string_view path) override;
  // The record's items are the names of the live types, in declaration order.
  void BeginEnum(std::string_view folderPath, TImageItemEnumRec& rec) override;
  bool EnumNext(TImageItemEnumRec& rec) override;
  void EndEnum(TImageItemEnumRec& rec) override;

  // The declaration version the dictionary was built for; -1 before the first build.
  int32_t MapVersion() const;
  // How many times the dictionary was built (a diagnostic of the refresh).
  int32_t MapBuilds() const;

 private:
  TOMGlobal* Global() const;
  // Rebuilds the dictionary when the declaration's version differs; the lock is held.
  void RefreshTypeMapLocked();

  TOMGlobal* global_;
  mutable std::mutex lock_;
  // Guarded by lock_:
  std::unique_ptr<TStrMap> typeMap_;  // name -> IDT (as the value); nil until first use
  int32_t mapVersion_ = -1;
  int32_t mapBuilds_ = 0;
};

// Registers one store at its slot with the image manager (nothing without one); a store
// already there raises the manager's "Хранилище с заданным индексом уже
// зарегистрировано". The store lives as long as the image manager.
void RegisterOmImagesStore();

}  // namespace zn
