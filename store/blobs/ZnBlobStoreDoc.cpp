/*
 * Maps the blob-store slots onto calls to a document base, turning blob ids into document numbers
 * and user ids into user GUIDs and back. Reading slots pass a body to InRead, changing slots to
 * InModify, and both fetch the open base through Base, which raises while the store is stopped.
 * Slots made of several steps, such as a check-in or the import of one blob, wrap them in an outer
 * InModify, and the inner slots' transactions nest in it. The one piece of state here is base_,
 * set by StartWork and emptied by StopWork.
 */
#include "store/blobs/ZnBlobStoreDoc.h"

#include <mutex>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/StartDir.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "store/blobs/ZnBDoc.h"

namespace zn {

namespace {

constinit TUnitLog gLog("ZnBlobStoreDoc");

// Keeps the bits, so an id above 2147483647 becomes a negative document number; AsIdList turns it
// back into the same id, while NextBlob passes over such numbers.
int32_t AsNumber(uint32_t id) { return static_cast<int32_t>(id); }

TZnBlobIdList AsIdList(const std::vector<int32_t>& numbers) {
  TZnBlobIdList ids;
  ids.reserve(numbers.size());
  for (int32_t number : numbers) ids.push_back(static_cast<uint32_t>(number));
  return ids;
}

}  // namespace

TZnBlobStoreDoc::TZnBlobStoreDoc() = default;

// Stops here and not in the base class, because during the base destructor a virtual call no
// longer reaches this class's StopWork. An exception leaving a destructor would end the program,
// so a failed stop is only logged.
TZnBlobStoreDoc::~TZnBlobStoreDoc() {
  try {
    if (Started()) Stop();
  } catch (const std::exception& e) {
    gLog.WriteOrByName("Ошибка при остановке хранилища блобов: "_cp + e.what());
  }
}

TZnBDoc& TZnBlobStoreDoc::Base() const {
  if (!base_) RaiseError("not Work_Started");
  return *base_;
}

void TZnBlobStoreDoc::InRead(const std::function<void(TZnBDoc&)>& body) const {
  TZnBDoc& base = Base();
  // Begun before the try, so a read that could not be opened is not ended. No store lock is taken,
  // which lets readers run side by side.
  base.BeginRead();
  try {
    body(base);
  } catch (...) {
    base.EndRead();
    throw;
  }
  base.EndRead();
}

void TZnBlobStoreDoc::InModify(const std::function<void(TZnBDoc&)>& body) {
  // Taken before BeginModify and held until the transaction has ended. DoCheckOut and DoCheckIn
  // reach this line with the lock already held by their own thread, so the lock must be
  // re-entrant.
  std::lock_guard guard(Lock());
  TZnBDoc& base = Base();
  base.BeginModify();
  try {
    body(base);
  } catch (...) {
    // Rolls back, then passes the body's exception on, so a caller's outer InModify sees the
    // failure too and rolls back in turn.
    base.EndModify(false);
    throw;
  }
  // Stands outside the try, so a commit that raises is not followed by a second EndModify.
  base.EndModify(true);
}

// --- Life cycle ------------------------------------------------------------------------

void TZnBlobStoreDoc::StartWork() {
  const std::string root = RootPath();
  if (root.empty()) RaiseError("Хранилище блобов: путь к базе данных не задан"_cp);
  auto params = std::make_unique<TZnBDocParams>();
  params->DatabasePath = root;
  params->RollbackPath = ConcatPath(root, "RollBack");
  auto base = std::make_unique<TZnBDoc>(std::move(params));
  base->Open();
  // Stored only after Open has succeeded: if opening raises, base_ stays empty and Base keeps
  // reporting the store as not started.
  base_ = std::move(base);
}

void TZnBlobStoreDoc::StopWork() {
  // Emptied before closing, so the store counts as stopped even if Close raises, and a second
  // StopWork finds nothing to close.
  std::unique_ptr<TZnBDoc> base = std::move(base_);
  if (base) base->Close();
}

// --- Blobs -----------------------------------------------------------------------------

uint32_t TZnBlobStoreDoc::NewBlobId(uint32_t requestedId) {
  int32_t number = 0;
  InModify([&](TZnBDoc& base) {
    // The new document is called "new" and described by the current time until SetCaption renames
    // it. The number the base returns is the blob id, so callers must use that and not the id they
    // asked for.
    number = base.CreateDocument("new", FormatDateTime(FormatSettings().LongTimeFormat, Now()),
                                 AsNumber(requestedId));
  });
  return static_cast<uint32_t>(number);
}

bool TZnBlobStoreDoc::BlobExists(uint32_t id) {
  bool exists = false;
  InRead([&](TZnBDoc& base) { exists = base.FindDocument(AsNumber(id), false) != 0; });
  return exists;
}

uint32_t TZnBlobStoreDoc::BlobCount() {
  int32_t count = 0;
  InRead([&](TZnBDoc& base) { count = base.DocumentCount(); });
  return static_cast<uint32_t>(count);
}

bool TZnBlobStoreDoc::NextBlob(uint32_t& id) {
  // The next document number above the id: the list's positions are no blob ids once
  // numbers have gaps.
  std::vector<int32_t> numbers;
  InRead([&](TZnBDoc& base) { numbers = base.AllDocuments(); });
  bool found = false;
  uint32_t next = 0;
  for (int32_t number : numbers) {
    const auto candidate = static_cast<uint32_t>(number);
    // Works on an unsorted list: with numbers 7, 2, 5 and id 2, 7 is taken first and then replaced
    // by 5. Negative numbers are left out before they can pass as large unsigned ids. When nothing
    // is found the id stays unchanged.
    if (number > 0 && candidate > id && (!found || candidate < next)) {
      next = candidate;
      found = true;
    }
  }
  if (found) id = next;
  return found;
}

void TZnBlobStoreDoc::GetCaption(uint32_t id, std::string& text) {
  InRead([&](TZnBDoc& base) {
    // The check and the reading of the name share one read transaction, so the document cannot
    // vanish between the two.
    if (base.FindDocument(AsNumber(id), false) == 0)
      text = "Нет файла!"_cp;
    else
      base.DocumentName(AsNumber(id), text);
  });
}

void TZnBlobStoreDoc::SetCaption(uint32_t id, std::string_view text) {
  InModify([&](TZnBDoc& base) { base.RenameDocument(AsNumber(id), text); });
}

TDateTime TZnBlobStoreDoc::GetCheckOutTime(uint32_t id) {
  TDateTime time = 0.0;
  InRead([&](TZnBDoc& base) { time = base.CheckOutTime(AsNumber(id)); });
  return time;
}

int32_t TZnBlobStoreDoc::GetCheckOutUser(uint32_t id) {
  std::string guid;
  InRead([&](TZnBDoc& base) { base.CheckOutUserGuid(AsNumber(id), guid); });
  return static_cast<int32_t>(ZnBDocUserId(guid));
}

void TZnBlobStoreDoc::SetProp(uint32_t, std::string_view, std::string_view) {
  gLog.WriteOrByName("TZnBlobStoreDoc.Blob_SetProp: Не реализовано"_cp);
}

std::string TZnBlobStoreDoc::GetProp(uint32_t, std::string_view) {
  gLog.WriteOrByName("TZnBlobStoreDoc.Blob_GetProp: Не реализовано"_cp);
  return {};
}

// --- Check-out -------------------------------------------------------------------------

uint32_t TZnBlobStoreDoc::UserObject(int32_t user) {
  const std::string guid = ZnBDocUserGuid(static_cast<uint32_t>(user));
  uint32_t found = 0;
  InRead([&](TZnBDoc& base) { found = base.FindUser(guid); });
  // The usual case ends here with a read alone. Only an unknown user costs a modify, after which
  // the lookup is repeated in a fresh read to get the object.
  if (found != 0) return found;
  InModify([&](TZnBDoc& base) { base.EnsureUser(guid); });
  InRead([&](TZnBDoc& base) { found = base.FindUser(guid); });
  if (found == 0) RaiseError("Доступ к базе документов: Пользователь не авторизован."_cp);
  return found;
}

void TZnBlobStoreDoc::DoCheckOut(uint32_t id, int32_t user, TDateTime time) {
  // Held over both steps, finding or making the user object and the check-out itself. The user
  // object is made in an earlier transaction, so when no outer modify is open it remains even if
  // the check-out fails.
  std::lock_guard guard(Lock());
  const uint32_t userObject = UserObject(user);
  InModify([&](TZnBDoc& base) { base.CheckOut(AsNumber(id), userObject, time); });
}

void TZnBlobStoreDoc::DoCheckIn(uint32_t id, int32_t user, TDateTime time,
                                const TZnBlobValue& value) {
  // The outer modify joins the release and the new version: if AddVersion raises, the check-out is
  // rolled back into place as well.
  InModify([&](TZnBDoc&) {
    DoCancelCheckOut(id);
    AddVersion(id, value, time, user);
  });
}

void TZnBlobStoreDoc::DoCancelCheckOut(uint32_t id) {
  InModify([&](TZnBDoc& base) { base.CancelCheckOut(AsNumber(id)); });
}

TZnBlobIdList TZnBlobStoreDoc::CheckedOutByUser(int32_t user) {
  const std::string guid = ZnBDocUserGuid(static_cast<uint32_t>(user));
  std::vector<int32_t> numbers;
  InRead([&](TZnBDoc& base) {
    const uint32_t userObject = base.FindUser(guid);
    // A zero user object means the user is unknown; the list then stays empty and no user is made
    // by asking.
    if (userObject != 0) numbers = base.CheckedOutByUser(userObject);
  });
  return AsIdList(numbers);
}

TZnBlobIdList TZnBlobStoreDoc::CheckedOutList() {
  std::vector<int32_t> numbers;
  InRead([&](TZnBDoc& base) { numbers = base.CheckedOutDocuments(); });
  return AsIdList(numbers);
}

TZnBlobIdList TZnBlobStoreDoc::AllBlobs() {
  std::vector<int32_t> numbers;
  InRead([&](TZnBDoc& base) { numbers = base.AllDocuments(); });
  return AsIdList(numbers);
}

// --- Versions --------------------------------------------------------------------------

int32_t TZnBlobStoreDoc::VersionCount(uint32_t id) {
  int32_t count = 0;
  InRead([&](TZnBDoc& base) { count = base.VersionCount(AsNumber(id)); });
  return count;
}

int32_t TZnBlobStoreDoc::LastVersionNumber(uint32_t id) {
  int32_t number = 0;
  InRead([&](TZnBDoc& base) {
    const int32_t count = base.VersionCount(AsNumber(id));
    // Positions count from 1, so the count is also the position of the last version. A blob
    // without versions gives 0.
    if (count > 0) number = base.VersionNumberByIndex(AsNumber(id), count, true);
  });
  return number;
}

std::unique_ptr<TZnBlobVersion> TZnBlobStoreDoc::VersionByIndex(uint32_t id, int32_t index) {
  int32_t number = -1;
  InRead([&](TZnBDoc& base) { number = base.VersionNumberByIndex(AsNumber(id), index, false); });
  // A negative number marks a position outside the list and becomes a null result, so callers must
  // test the pointer.
  if (number < 0) return nullptr;
  return Version(id, number);
}

std::unique_ptr<TZnBlobVersion> TZnBlobStoreDoc::NewVersion(uint32_t id) {
  int32_t number = 0;
  InModify([&](TZnBDoc& base) { number = base.NewVersion(AsNumber(id)); });
  return Version(id, number);
}

int32_t TZnBlobStoreDoc::AddVersionRaw(uint32_t id, const TZnBlobValue& value, int32_t user,
                                       TDateTime time) {
  int32_t number = 0;
  // The qualified name calls the base class's steps; an unqualified call would come back to this
  // override without end. The surrounding modify commits what those steps change as one.
  InModify([&](TZnBDoc&) { number = TZnBlobStoreCustom::AddVersionRaw(id, value, user, time); });
  return number;
}

void TZnBlobStoreDoc::DeleteVersion(uint32_t id, int32_t version) {
  InModify([&](TZnBDoc& base) { base.DeleteVersion(AsNumber(id), version); });
}

std::unique_ptr<TZnBlobValue> TZnBlobStoreDoc::GetVersionValue(uint32_t id, int32_t version) {
  auto value = std::make_unique<TZnBlobValue>();
  InRead([&](TZnBDoc& base) {
    const std::unique_ptr<TAtomExternal> file = base.VersionFile(AsNumber(id), version);
    // Loaded while the read transaction is still open; the file atom is released at the end of the
    // body, before EndRead.
    value->LoadFromAtom(file.get());
  });
  return value;
}

void TZnBlobStoreDoc::SetVersionValue(uint32_t id, int32_t version, const TZnBlobValue& value) {
  // Converted before the lock and the transaction are taken, so other writers do not wait for it
  // and a failing conversion has nothing to roll back.
  const std::unique_ptr<TAtomExternal> file = value.ToExternalAtom();
  InModify([&](TZnBDoc& base) { base.SetVersionFile(AsNumber(id), version, *file); });
}

TDateTime TZnBlobStoreDoc::GetVersionTime(uint32_t id, int32_t version) {
  TDateTime time = 0.0;
  InRead([&](TZnBDoc& base) { time = base.VersionTime(AsNumber(id), version); });
  return time;
}

void TZnBlobStoreDoc::SetVersionTime(uint32_t id, int32_t version, TDateTime time) {
  InModify([&](TZnBDoc& base) { base.SetVersionTime(AsNumber(id), version, time); });
}

int32_t TZnBlobStoreDoc::GetVersionUser(uint32_t id, int32_t version) {
  std::string guid;
  InRead([&](TZnBDoc& base) { base.VersionUserGuid(AsNumber(id), version, guid); });
  return static_cast<int32_t>(ZnBDocUserId(guid));
}

void TZnBlobStoreDoc::SetVersionUser(uint32_t id, int32_t version, int32_t user) {
  std::lock_guard guard(Lock());
  const uint32_t userObject = UserObject(user);
  InModify([&](TZnBDoc& base) { base.SetVersionUser(AsNumber(id), version, userObject); });
}

// --- Import ----------------------------------------------------------------------------

void TZnBlobStoreDoc::ImportFrom(TZnBlobStoreCustom& source) {
  if (source.BlobCount() == 0) {
    gLog.WriteOrByName("Нечего импортировать"_cp);
    return;
  }
  uint32_t id = 0;
  while (source.NextBlob(id)) {
    // Blobs already present are skipped, not updated, so an import that broke off can be run again
    // and goes on with what is lacking.
    if (BlobExists(id)) continue;
    const std::unique_ptr<TZnBlobVersion> last = source.LastVersion(id);
    if (!last) continue;
    const std::unique_ptr<TZnBlobValue> value = last->Value();
    if (!value) continue;
    // One transaction for each blob: a failure undoes the current blob, while those imported
    // before it stay.
    InModify([&](TZnBDoc& base) {
      const uint32_t made = AddBlob(*value, 0, Now(), id);
      std::string caption;
      source.GetCaption(id, caption);
      base.RenameDocument(AsNumber(made), caption);
    });
  }
}

// --- Registration ----------------------------------------------------------------------

void RegisterZnBlobStoreDoc() { gLog.Open(); }
void UnregisterZnBlobStoreDoc() { gLog.Close(); }

}  // namespace zn
