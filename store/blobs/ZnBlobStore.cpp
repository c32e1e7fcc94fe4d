/*
 * Turns calls on blob and version handles into calls on their store, and applies the check-out
 * rules before the work reaches the concrete store's virtual slots. A checked write enters through
 * AddVersion, CheckOut, CheckIn or CancelCheckOut and ends in AddVersionRaw or one of the Do
 * slots. Content travels as a TZnBlobValue: plain in memory, cells and files, zlib-packed in
 * external atoms. The composite operations call each other and the slots while they hold the
 * store's lock, so that lock has to be re-entrant. Start and Stop must alternate, beginning with
 * Start.
 */
#include "store/blobs/ZnBlobStore.h"

#include <cstring>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/SysLog.h"
#include "foundation/ZLIB2.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

// The channel is opened and closed by the registration pair at the end of the unit; ImportFrom
// writes to it.
constinit TUnitLog gLog("ZnBlobStore");

// Stream, cell and atom sizes are signed 32-bit here, so a larger length must be refused before
// the cast: 2147483647 bytes pass, 2147483648 raise instead of turning negative.
int32_t CheckedSize(std::size_t size) {
  if (size > static_cast<std::size_t>(INT32_MAX)) RaiseError("TZnBlobValue: слишком большой размер"_cp);
  return static_cast<int32_t>(size);
}

}  // namespace

// --- TZnBlobValue ------------------------------------------------------------------------

void TZnBlobValue::SetBytes(const void* data, int32_t size) {
  // The old content goes first, so a size of 0 or less leaves an empty value and data may then be
  // nil. The final rewind lets a reader of Stream() begin at the first byte, not behind the last
  // one written.
  stream_.Clear();
  if (size > 0) stream_.WriteBuffer(data, size);
  stream_.SetPosition(0);
}

void TZnBlobValue::SetAsString(std::string_view text) {
  SetBytes(text.data(), CheckedSize(text.size()));
}

void TZnBlobValue::AsString(std::string& text) const {
  const std::vector<uint8_t>& bytes = Bytes();
  text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void TZnBlobValue::LoadFromFile(std::string_view fileName) {
  stream_.LoadFromFile(fileName);
  stream_.SetPosition(0);
}

void TZnBlobValue::SaveToFile(std::string_view fileName) const {
  const std::string dir = ExtractFileDir(fileName);
  // A bare file name has an empty folder part, and then there is no folder to create.
  if (!dir.empty() && !ForceDirectories(dir)) RaiseError("not ForceDirectories(Dir)");
  WriteFileAtomic(fileName, Bytes().data(), Bytes().size());
}

void TZnBlobValue::LoadFromCell(PCell cell) {
  if (cell == nullptr) {
    SetBytes(nullptr, 0);
    return;
  }
  SetBytes(CellGetData(cell), CellGetDataSize(cell));
}

PCell TZnBlobValue::ToCell() const {
  return CellCreate(0, Bytes().data(), Size());
}

void TZnBlobValue::LoadFromAtom(const TAtomValue* atom) {
  // An empty buffer is not a zlib stream, so a missing or empty atom becomes the empty value
  // without reaching InflateBuffer.
  if (atom == nullptr || atom->GetDataSize() <= 0 || atom->GetData() == nullptr) {
    SetBytes(nullptr, 0);
    return;
  }
  const std::vector<uint8_t> plain = InflateBuffer(atom->GetData(), atom->GetDataSize());
  // The size is checked after inflating, since a small packed atom can unpack to far more than its
  // own length.
  SetBytes(plain.data(), CheckedSize(plain.size()));
}

std::unique_ptr<TAtomExternal> TZnBlobValue::ToExternalAtom() const {
  const std::vector<uint8_t> packed = DeflateBuffer(Bytes().data(), Size(), zcDefault);
  auto atom = std::make_unique<TAtomExternal>();
  atom->LoadData(packed.data(), CheckedSize(packed.size()));
  return atom;
}

bool TZnBlobValue::Equals(const TZnBlobValue& other) const {
  return Bytes() == other.Bytes();
}

bool TZnBlobValue::SameValue(const TZnBlobValue* a, const TZnBlobValue* b) {
  // With at least one side nil, comparing the pointers gives true only when both are nil.
  if (a == nullptr || b == nullptr) return a == b;
  return a->Equals(*b);
}

uint32_t TZnBlobValue::Checksum() const {
  return BufferChecksum(Bytes().data(), Size());
}

// --- TZnBlobVersion ----------------------------------------------------------------------

TDateTime TZnBlobVersion::Time() const { return store_->GetVersionTime(blobId_, number_); }
int32_t TZnBlobVersion::User() const { return store_->GetVersionUser(blobId_, number_); }
std::unique_ptr<TZnBlobValue> TZnBlobVersion::Value() const {
  // Each call fetches the content from the store again; a caller that needs it more than once
  // should keep the returned value.
  return store_->GetVersionValue(blobId_, number_);
}
void TZnBlobVersion::SetTime(TDateTime time) const { store_->SetVersionTime(blobId_, number_, time); }
void TZnBlobVersion::SetUser(int32_t user) const { store_->SetVersionUser(blobId_, number_, user); }
void TZnBlobVersion::SetValue(const TZnBlobValue& value) const {
  store_->SetVersionValue(blobId_, number_, value);
}
// Taken over the content as GetVersionValue returns it, so it can be compared with the checksum of
// a value in memory.
uint32_t TZnBlobVersion::Checksum() const { return Value()->Checksum(); }
bool TZnBlobVersion::SameValue(const TZnBlobValue* other) const {
  const std::unique_ptr<TZnBlobValue> own = Value();
  return TZnBlobValue::SameValue(own.get(), other);
}
void TZnBlobVersion::AsString(const TZnBlobVersion* version, std::string& text) {
  text.clear();
  if (version != nullptr) version->Value()->AsString(text);
}

// --- TZnBlob -----------------------------------------------------------------------------

std::unique_ptr<TZnBlobVersion> TZnBlob::NewVersion() { return store_->NewVersion(id_); }
int32_t TZnBlob::VersionCount() { return store_->VersionCount(id_); }
void TZnBlob::CancelCheckOut() { store_->CancelCheckOut(id_); }
void TZnBlob::CheckIn(const TZnBlobValue& value, TDateTime time) { store_->CheckIn(id_, value, time); }
void TZnBlob::CheckOut(int32_t user, TDateTime time) { store_->CheckOut(id_, user, time); }
TDateTime TZnBlob::CheckOutTime() { return store_->GetCheckOutTime(id_); }
int32_t TZnBlob::CheckOutUser() { return store_->GetCheckOutUser(id_); }
std::unique_ptr<TZnBlobVersion> TZnBlob::LastVersion() { return store_->LastVersion(id_); }
void TZnBlob::GetCaption(std::string& text) { store_->GetCaption(id_, text); }
void TZnBlob::SetCaption(std::string_view text) { store_->SetCaption(id_, text); }
bool TZnBlob::IsCheckedOut() { return store_->IsCheckedOut(id_); }
int32_t TZnBlob::AddVersion(const TZnBlobValue& value, int32_t user, TDateTime time) {
  // The argument order changes here: the handle takes user before time, the store's AddVersion
  // takes time before user.
  return store_->AddVersion(id_, value, time, user);
}
std::unique_ptr<TZnBlobVersion> TZnBlob::Version(int32_t number) { return store_->Version(id_, number); }
std::unique_ptr<TZnBlobVersion> TZnBlob::VersionByIndex(int32_t index) {
  return store_->VersionByIndex(id_, index);
}
int32_t TZnBlob::RestoreVersion(int32_t number, int32_t user, TDateTime time) {
  // History is not rewound: the old content goes through the guarded AddVersion. Restoring 1 when
  // versions 1 to 3 exist appends its content as a new version after 3, and a checked-out blob
  // refuses it.
  const std::unique_ptr<TZnBlobValue> value = store_->GetVersionValue(id_, number);
  return store_->AddVersion(id_, *value, time, user);
}

// --- TZnBlobStoreCustom: life cycle ------------------------------------------------------

void CheckCanStart(bool started) {
  if (started) RaiseError("Work_Started");
}

void CheckCanStop(bool started) {
  if (!started) RaiseError("not Work_Started");
}

TDateTime BlobTimeOrNow(TDateTime time) {
  // Only exactly 0 is replaced; any other value, negative or fractional, is kept as given.
  return time == 0.0 ? Now() : time;
}

void TZnBlobStoreCustom::Start() {
  std::lock_guard guard(lock_);
  CheckCanStart(started_);
  StartWork();
  // Set after StartWork, so if that raises, the store still counts as stopped and Start may be
  // called again. Stop mirrors this: a failing StopWork leaves the store started.
  started_ = true;
}

void TZnBlobStoreCustom::Stop() {
  std::lock_guard guard(lock_);
  CheckCanStop(started_);
  StopWork();
  started_ = false;
}

bool TZnBlobStoreCustom::Started() const {
  std::lock_guard guard(lock_);
  return started_;
}

std::string TZnBlobStoreCustom::RootPath() const {
  std::lock_guard guard(lock_);
  return rootPath_;
}

void TZnBlobStoreCustom::SetRootPath(std::string_view path) {
  std::lock_guard guard(lock_);
  rootPath_ = std::string(path);
}

// --- TZnBlobStoreCustom: base implementations of slots ------------------------------------

uint32_t TZnBlobStoreCustom::CreateBlob(const TZnBlobValue& value, int32_t user, TDateTime time,
                                        uint32_t requestedId) {
  // Held across both calls, so that no other thread working under this lock sees the new id before
  // its first version is written.
  std::lock_guard guard(lock_);
  const uint32_t id = NewBlobId(requestedId);
  AddVersionRaw(id, value, user, time);
  return id;
}

int32_t TZnBlobStoreCustom::AddVersionRaw(uint32_t id, const TZnBlobValue& value, int32_t user,
                                          TDateTime time) {
  // NewVersion only hands out the next number, and three separate store calls then fill it. Under
  // one lock, two threads cannot be given the same number or mix their content, time and user.
  std::lock_guard guard(lock_);
  const std::unique_ptr<TZnBlobVersion> version = NewVersion(id);
  version->SetValue(value);
  version->SetTime(time);
  version->SetUser(user);
  return version->Number();
}

void TZnBlobStoreCustom::ImportFrom(TZnBlobStoreCustom& source) {
  // An empty source is logged and is not an error.
  if (source.BlobCount() == 0) {
    gLog.WriteOrByName("Нечего импортировать"_cp);
    return;
  }
  uint32_t id = 0;
  while (source.NextBlob(id)) {
    if (BlobExists(id)) continue;
    // Only the newest content of a source blob is taken, without its earlier versions. A blob that
    // has no version yields an empty value.
    const std::unique_ptr<TZnBlobVersion> last = source.LastVersion(id);
    const std::unique_ptr<TZnBlobValue> value =
        last ? last->Value() : std::make_unique<TZnBlobValue>();
    AddBlob(*value, 0, Now(), 0);
  }
}

// --- TZnBlobStoreCustom: operations of every store ---------------------------------------

std::unique_ptr<TZnBlob> TZnBlobStoreCustom::Blob(uint32_t id) {
  // The handle keeps a plain pointer to this store, so it must not outlive it. The id is not
  // checked here.
  return std::make_unique<TZnBlob>(id, this);
}

std::unique_ptr<TZnBlobVersion> TZnBlobStoreCustom::Version(uint32_t id, int32_t number) {
  return std::make_unique<TZnBlobVersion>(id, this, number);
}

std::unique_ptr<TZnBlobVersion> TZnBlobStoreCustom::LastVersion(uint32_t id) {
  const int32_t number = LastVersionNumber(id);
  // Number 0 means the blob has no version, so a store must number real versions from above it.
  if (number == 0) return nullptr;
  return Version(id, number);
}

void TZnBlobStoreCustom::LastVersionText(uint32_t id, std::string& text) {
  // Keeps the lookup of the newest number and the reading of its content one step; otherwise a
  // version could be added or deleted between them.
  std::lock_guard guard(lock_);
  const std::unique_ptr<TZnBlobVersion> last = LastVersion(id);
  TZnBlobVersion::AsString(last.get(), text);
}

void TZnBlobStoreCustom::ReadVersionText(uint32_t id, int32_t version, std::string& text) {
  const std::unique_ptr<TZnBlobValue> value = GetVersionValue(id, version);
  if (value == nullptr) {
    text.clear();
    return;
  }
  value->AsString(text);
}

bool TZnBlobStoreCustom::IsCheckedOut(uint32_t id) {
  // User 0 stands for a free blob, so a holder's id must be nonzero.
  return GetCheckOutUser(id) != 0;
}

uint32_t TZnBlobStoreCustom::AddBlob(const TZnBlobValue& value, int32_t user, TDateTime time,
                                     uint32_t requestedId) {
  // The time is settled here because CreateBlob stores the one it is given, 0 included.
  return CreateBlob(value, user, BlobTimeOrNow(time), requestedId);
}

int32_t TZnBlobStoreCustom::AddVersion(uint32_t id, const TZnBlobValue& value, TDateTime time,
                                       int32_t user) {
  std::lock_guard guard(lock_);
  // Refused before anything is written; the caption is read only for the message.
  if (IsCheckedOut(id)) {
    std::string caption;
    GetCaption(id, caption);
    RaiseErrorFmt("невозможно добавить состояние для занятого ресурса [%s]"_cp, {caption});
  }
  const std::unique_ptr<TZnBlobVersion> last = LastVersion(id);
  // Compared with the newest version only: after contents A, B, adding B returns 0 while adding A
  // stores a third version. A blob without versions accepts any content, even empty.
  if (last && last->SameValue(&value)) return 0;
  return AddVersionRaw(id, value, user, BlobTimeOrNow(time));
}

void TZnBlobStoreCustom::CheckOut(uint32_t id, int32_t user, TDateTime time) {
  std::lock_guard guard(lock_);
  // The holder is refused too: a second check-out by the same user raises.
  if (IsCheckedOut(id)) {
    std::string caption;
    GetCaption(id, caption);
    RaiseErrorFmt("ресурс [%s] уже забран"_cp, {caption});
  }
  DoCheckOut(id, user, BlobTimeOrNow(time));
}

void TZnBlobStoreCustom::CheckIn(uint32_t id, const TZnBlobValue& value, TDateTime time) {
  std::lock_guard guard(lock_);
  // The user handed to DoCheckIn is the recorded holder, which is why CheckIn has no user
  // parameter.
  const int32_t user = GetCheckOutUser(id);
  if (user == 0) {
    std::string caption;
    GetCaption(id, caption);
    RaiseErrorFmt("невозможно выполнить check in для свободного ресурса [%s]"_cp, {caption});
  }
  DoCheckIn(id, user, BlobTimeOrNow(time), value);
}

void TZnBlobStoreCustom::CancelCheckOut(uint32_t id) {
  std::lock_guard guard(lock_);
  if (!IsCheckedOut(id)) {
    std::string caption;
    GetCaption(id, caption);
    RaiseErrorFmt("невозможно выполнить Check Cancel для свободного ресурса [%s]"_cp, {caption});
  }
  DoCancelCheckOut(id);
}

// --- TZnLocalBlobStoreCustom -------------------------------------------------------------

void TZnLocalBlobStoreCustom::Start() {
  // Same contract as the server-side store, but with this class's own lock and flag, as the two
  // classes share no store base.
  std::lock_guard guard(lock_);
  CheckCanStart(started_);
  StartWork();
  started_ = true;
}

void TZnLocalBlobStoreCustom::Stop() {
  std::lock_guard guard(lock_);
  CheckCanStop(started_);
  StopWork();
  started_ = false;
}

bool TZnLocalBlobStoreCustom::Started() const {
  std::lock_guard guard(lock_);
  return started_;
}

std::unique_ptr<TZnLocalBlobUser> TZnLocalBlobStoreCustom::User(int32_t userId) {
  // Binds the user id to the store, so that the blobs taken from this handle address that user's
  // working copies; the id is not checked.
  return std::make_unique<TZnLocalBlobUser>(this, userId);
}

// --- Registration ------------------------------------------------------------------------

void RegisterZnBlobStore() { gLog.Open(); }
void UnregisterZnBlobStore() { gLog.Close(); }

}  // namespace zn
