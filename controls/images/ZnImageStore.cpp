/*
 * Maps paths inside an image store to registry paths under the store's root key, then reads,
 * writes, creates or deletes there. Deletion runs the base class first, so a notification handler
 * that raises stops it before the registry is touched. An enumeration keeps its open key in the
 * caller's record, from the first EnumNext until EndEnum, another BeginEnum or the record's
 * destruction.
 */
#include "controls/images/ZnImageStore.h"

#include <cstring>

#include "controls/images/ZnImageCommon.h"
#include "foundation/StartDir.h"
#include "foundation/VirtualRegistry.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// An enumeration of a registry key: the open key and the registry's record.
class TRegStoreEnum : public TImageEnumHandle {
 public:
  // Takes over a key that is already open; the destructor closes it, so a copy would close the
  // same key twice.
  explicit TRegStoreEnum(int32_t key) : Key(key) {}
  ~TRegStoreEnum() override { ZnRegCloseKey(Key); }
  TRegStoreEnum(const TRegStoreEnum&) = delete;
  TRegStoreEnum& operator=(const TRegStoreEnum&) = delete;

  int32_t Key;
  TRegEnumRec Record{};
};

// Closes a registry key when the scope ends.
struct TKeyCloser {
  int32_t Key;
  ~TKeyCloser() { ZnRegCloseKey(Key); }
};

}  // namespace

void TImageCustomStore::DeleteItem(std::string_view path) {
  if (OnItemDeleting) OnItemDeleting(*this, path);
}

void TImageCustomStore::DeleteFolder(std::string_view path) {
  if (OnFolderDeleting) OnFolderDeleting(*this, path);
}

void TImageCustomStore::BeginEnum(std::string_view folderPath, TImageItemEnumRec& rec) {
  // Dropping an old handle makes the next EnumNext open the new folder instead of continuing the
  // former one.
  rec.Handle.reset();
  rec.Name.clear();
  rec.IsFolder = false;
  rec.FolderPath = std::string(folderPath);
}

// --- Registry store -----------------------------------------------------------------------

TImageRegStore::TImageRegStore(std::string_view caption, std::string_view rootKey,
                               std::string_view prefix)
    : TImageCustomStore(caption, prefix), rootKey_(rootKey) {}

std::string TImageRegStore::FullPath(std::string_view path) const {
  return ConcatPath(rootKey_, path);
}

PCell TImageRegStore::ReadImage(std::string_view path) {
  const std::string full = FullPath(path);
  PCell cell = ZnRegReadCellByPath(full);
  if (cell == nullptr) {
    RaiseImageErrorFmt("Не удалось прочесть изображение из реестра \"%s\""_cp, {full});
  }
  return cell;
}

void TImageRegStore::WriteImage(PCell cell, std::string_view path) {
  const std::string full = FullPath(path);
  // A null cell is refused before the registry is called and gives the same error as a failed
  // write.
  if (cell == nullptr || !ZnRegWriteCellByPath(full, cell)) {
    RaiseImageErrorFmt("Не удалось разместить в реестре изображение \"%s\""_cp, {full});
  }
}

void TImageRegStore::CreateFolder(std::string_view path) {
  const std::string full = FullPath(path);
  const int32_t key = ZnRegCreateKey(0, full);
  if (key == -1) RaiseImageErrorFmt("Не удалось создать папку в реестре \"%s\""_cp, {full});
  ZnRegCloseKey(key);
}

void TImageRegStore::DeleteItem(std::string_view path) {
  TImageCustomStore::DeleteItem(path);
  DeleteEntry(path);
}

void TImageRegStore::DeleteFolder(std::string_view path) {
  TImageCustomStore::DeleteFolder(path);
  DeleteEntry(path);
}

// Pictures and folders alike are removed as a named entry of their parent key: for root\buttons\ok
// the key root\buttons is opened and ok is deleted in it.
void TImageRegStore::DeleteEntry(std::string_view path) {
  const std::string full = FullPath(path);
  const std::string keyPath = ExtractKeyPath(full);
  const int32_t key = ZnRegOpenKey(0, keyPath);
  if (key == -1) RaiseImageErrorFmt("Не удалось открыть ключ в реестре \"%s\""_cp, {keyPath + "\\"});
  // Declared after the check so that -1 is not closed; it closes the key also when the raise below
  // leaves the method.
  TKeyCloser closer{key};
  if (!ZnRegDeleteValue(key, ExtractValueName(full))) {
    RaiseImageErrorFmt("Не удалось удалить в реестре \"%s\""_cp, {full});
  }
}

bool TImageRegStore::EnumNext(TImageItemEnumRec& rec) {
  bool found = false;
  TRegStoreEnum* state = static_cast<TRegStoreEnum*>(rec.Handle.get());
  if (state == nullptr) {
    const std::string keyPath = FullPath(rec.FolderPath);
    const int32_t key = ZnRegOpenKey(0, keyPath);
    if (key == -1) RaiseImageErrorFmt("Не удалось открыть ключ в реестре %s"_cp, {keyPath});
    auto made = std::make_unique<TRegStoreEnum>(key);
    state = made.get();
    // The record owns the key before the first read, so an error there still leaves it for EndEnum
    // to close.
    rec.Handle = std::move(made);
    found = ZnRegEnumFirst(state->Key, &state->Record);
  } else {
    found = ZnRegEnumNext(&state->Record);
  }
  if (!found) return false;
  // The length is bounded by the buffer, so a name that fills it without a terminating zero is not
  // read past its end.
  rec.Name.assign(state->Record.Name, strnlen(state->Record.Name, sizeof state->Record.Name));
  rec.IsFolder = (state->Record.Kind & REG_KIND_MASK) == REG_KEY;
  return true;
}

void TImageRegStore::EndEnum(TImageItemEnumRec& rec) { rec.Handle.reset(); }

}  // namespace zn
