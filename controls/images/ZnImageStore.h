// Image stores: named collections of picture cells in folders, which image names address
// by a store prefix and a path ("buttons\ok": the entry ok of the folder buttons; the root
// folder is the empty path).
//
// TImageRegStore keeps them in the process's virtual registry: a folder is a key under the
// store's root key, a picture a binary value holding one whole cell; the registry path of
// an entry is the root key, "\" and the entry's path. Deleting runs the store's deletion
// notifications first, which the source manager hooks to refuse deleting a picture in use.
//
// Enumerating: BeginEnum(folder, rec); while EnumNext(rec) use rec.Name and rec.IsFolder;
// EndEnum(rec) at the end, also after an error in between.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Cells.h"

namespace zn {

class TImageCustomStore;

// A store's state of one enumeration, private to the store that makes it.
class TImageEnumHandle {
 public:
  virtual ~TImageEnumHandle() = default;
};

struct TImageItemEnumRec {
  std::string FolderPath;
  std::string Name;
  bool IsFolder = false;
  std::unique_ptr<TImageEnumHandle> Handle;  // nil before the first EnumNext
};

// Called before a folder or a picture of the store is deleted; raises to refuse.
using TImageDeleting = std::function<void(TImageCustomStore& store, std::string_view path)>;

class TImageCustomStore {
 public:
  TImageCustomStore(std::string_view caption, std::string_view prefix)
      : caption_(caption), prefix_(prefix) {}
  virtual ~TImageCustomStore() = default;
  TImageCustomStore(const TImageCustomStore&) = delete;
  TImageCustomStore& operator=(const TImageCustomStore&) = delete;

  // The caption.
  virtual std::string GetName() const { return caption_; }
  // A new whole cell (the caller's) stored under the path.
  virtual PCell ReadImage(std::string_view path) = 0;
  // Stores a copy of the whole cell under the path.
  virtual void WriteImage(PCell cell, std::string_view path) = 0;
  // Base: the item-deleting notification.
  virtual void DeleteItem(std::string_view path);
  virtual void CreateFolder(std::string_view path) = 0;
  // Base: the folder-deleting notification.
  virtual void DeleteFolder(std::string_view path);
  // Base: clears the record and sets its folder path.
  virtual void BeginEnum(std::string_view folderPath, TImageItemEnumRec& rec);
  virtual bool EnumNext(TImageItemEnumRec& rec) = 0;
  virtual void EndEnum(TImageItemEnumRec& rec) = 0;

  const std::string& Prefix() const { return prefix_; }

  TImageDeleting OnFolderDeleting;
  TImageDeleting OnItemDeleting;

 private:
  std::string caption_;
  std::string prefix_;
};

class TImageRegStore : public TImageCustomStore {
 public:
  TImageRegStore(std::string_view caption, std::string_view rootKey, std::string_view prefix);

  // "Не удалось прочесть изображение из реестра \"<full path>\"" when the key that should
  // hold the value is missing (or the registry is closed); a value missing inside an
  // existing key raises the registry's own error.
  PCell ReadImage(std::string_view path) override;
  void WriteImage(PCell cell, std::string_view path) override;
  // A folder key goes with everything under it.
  void DeleteItem(std::string_view path) override;
  void CreateFolder(std::string_view path) override;
  void DeleteFolder(std::string_view path) override;
  bool EnumNext(TImageItemEnumRec& rec) override;
  void EndEnum(TImageItemEnumRec& rec) override;

  const std::string& RootKey() const { return rootKey_; }
  // The registry path of an entry.
  std::string FullPath(std::string_view path) const;

 private:
  void DeleteEntry(std::string_view path);

  std::string rootKey_;
};

}  // namespace zn
