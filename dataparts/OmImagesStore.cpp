/*
 * Serves the icons of object model types as images addressed by type name. A read first brings the
 * name dictionary up to the current declaration under the lock, takes the type's identifier from
 * it, and then fetches the type and copies its icon outside the lock. Enumeration does not use the
 * dictionary: it walks the types of the access object with a cursor kept in the caller's record.
 * Whatever would change the store goes to one raising helper.
 */
#include "dataparts/OmImagesStore.h"

#include "controls/images/ZnImage.h"
#include "controls/images/ZnImageCommon.h"
#include "foundation/Cells.h"
#include "foundation/Lists.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"

namespace zn {

namespace {

// The enumeration's cursor: the type last listed.
class TTypeCursor : public TImageEnumHandle {
 public:
  // Nil before the first step. Sharing ownership keeps the type alive between two EnumNext calls,
  // since the next step starts from it.
  std::shared_ptr<TOMType> Type;
};

[[noreturn]] void RaiseReadOnly() { RaiseImageError("Изменения запрещены для этого хранилища"_cp); }

}  // namespace

TOMImageStore::TOMImageStore(TOMGlobal* global)
    : TImageCustomStore("Классы объектной модели"_cp, "om"), global_(global) {}

TOMImageStore::~TOMImageStore() = default;

// Resolved on each call, so a store made without an access object follows whichever process-wide
// one is current.
TOMGlobal* TOMImageStore::Global() const { return global_ != nullptr ? global_ : OMGlobal(); }

void TOMImageStore::RefreshTypeMapLocked() {
  TOMGlobal* global = Global();
  TDeclaration* declaration = global != nullptr ? global->GetDeclaration() : nullptr;
  if (declaration == nullptr) {
    typeMap_.reset();
    // Without a declaration the old names must not answer, so the dictionary goes and the version
    // returns to -1.
    mapVersion_ = -1;
    return;
  }
  if (typeMap_ != nullptr && mapVersion_ == declaration->VersionNum) return;
  // Dropped before the new one is built. If the walk below throws, the nil dictionary makes the
  // next call build again, even though mapVersion_ still holds the old number.
  typeMap_.reset();
  auto map = std::make_unique<TStrMap>();
  std::shared_ptr<TOMType> type;
  // The identifier itself is stored in the pointer-sized value, with nothing allocated; ReadImage
  // casts it back the same way.
  while (global->NextType(type))
    map->Add(type->Decl()->Name, reinterpret_cast<void*>(static_cast<intptr_t>(type->Id)));
  typeMap_ = std::move(map);
  mapVersion_ = declaration->VersionNum;
  ++mapBuilds_;
}

PCell TOMImageStore::ReadImage(std::string_view path) {
  // Only the number is carried out of the locked block, so no dictionary record is used after
  // another thread could have rebuilt it.
  int32_t idt = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    RefreshTypeMapLocked();
    if (typeMap_ == nullptr) return nullptr;
    TStrMapRec* rec = typeMap_->FindRec(path);
    if (rec == nullptr) return nullptr;
    idt = static_cast<int32_t>(reinterpret_cast<intptr_t>(rec->Value));
  }
  TOMGlobal* global = Global();
  std::shared_ptr<TOMType> type = global != nullptr ? global->GetType(idt) : nullptr;
  // The type is fetched anew by identifier, so one that has gone or been deleted since the
  // dictionary was built gives nil.
  if (type == nullptr || type->IsDeleted()) return nullptr;
  PCell icon = type->Decl()->Icon();
  return icon != nullptr ? CellCopy(icon) : nullptr;
}

void TOMImageStore::WriteImage(PCell, std::string_view) { RaiseReadOnly(); }
void TOMImageStore::DeleteItem(std::string_view) { RaiseReadOnly(); }
void TOMImageStore::CreateFolder(std::string_view) { RaiseReadOnly(); }
void TOMImageStore::DeleteFolder(std::string_view) { RaiseReadOnly(); }

void TOMImageStore::BeginEnum(std::string_view folderPath, TImageItemEnumRec& rec) {
  TImageCustomStore::BeginEnum(folderPath, rec);
  rec.Handle = std::make_unique<TTypeCursor>();
}

bool TOMImageStore::EnumNext(TImageItemEnumRec& rec) {
  // A record that arrives without a handle starts from the first type, as if BeginEnum had been
  // called.
  if (rec.Handle == nullptr) rec.Handle = std::make_unique<TTypeCursor>();
  auto* cursor = dynamic_cast<TTypeCursor*>(rec.Handle.get());
  TOMGlobal* global = Global();
  if (cursor == nullptr || global == nullptr || global->GetDeclaration() == nullptr) return false;
  if (!global->NextType(cursor->Type)) {
    rec.Name.clear();
    return false;
  }
  rec.Name = cursor->Type->Decl()->Name;
  rec.IsFolder = false;
  return true;
}

// Nothing to release here: the record owns the cursor through its handle.
void TOMImageStore::EndEnum(TImageItemEnumRec&) {}

int32_t TOMImageStore::MapVersion() const {
  std::lock_guard<std::mutex> guard(lock_);
  return mapVersion_;
}

int32_t TOMImageStore::MapBuilds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return mapBuilds_;
}

void RegisterOmImagesStore() {
  TZnImageMan* images = ImageMan();
  if (images == nullptr) return;
  images->RegisterStore(std::make_unique<TOMImageStore>(), kOMImageStoreIndex);
}

}  // namespace zn
