// Blob stores: numbered resources (documents, files, pictures) with a caption, a history
// of versions and a check-out state, behind one abstract store.
//
// `TZnBlobStoreCustom` fixes the operations (its virtual slots) and the rules of
// check-out, check-in and cancel; concrete stores keep the data. `TZnBlob` and
// `TZnBlobVersion` are handles that read and write through the store when asked; they
// hold no content. `TZnBlobValue` is the content of one version in memory.
// `TZnLocalBlobStoreCustom` keeps users' working copies of checked-out blobs on the
// client.
//
// Invariants:
// - A blob is free (check-out user 0) or checked out by one user; while it is checked
//   out no version is added through AddVersion (AddVersionRaw and CreateBlob do not
//   look at the state).
// - A refusal raises EZnException before anything changes.
// - Every public operation that takes a time stores exactly 0 as the current time.
//
// Threads: server sessions share one store. Each store serialises its operations on its
// own re-entrant lock (`Lock()`); the composite rules of the base (check, then act) run
// under it as one step, and the concrete stores take it in every slot.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/Rtti.h"
#include "foundation/platform/Streams.h"

namespace zn {

class TAtomValue;
class TAtomExternal;
class TZnBlobStoreCustom;
class TZnLocalBlobStoreCustom;

// A list of blob ids, owned by the caller.
using TZnBlobIdList = std::vector<uint32_t>;

// The content of one version.
class TZnBlobValue : public TObject {
  ZN_CLASS(TZnBlobValue, TObject)

 public:
  TZnBlobValue() = default;

  TMemoryStream& Stream() { return stream_; }
  const std::vector<uint8_t>& Bytes() const { return stream_.Bytes(); }
  int32_t Size() const { return static_cast<int32_t>(stream_.Bytes().size()); }

  void SetAsString(std::string_view text);
  void AsString(std::string& text) const;
  void SetBytes(const void* data, int32_t size);
  void LoadFromFile(std::string_view fileName);
  // Forces the file's folder ("not ForceDirectories(Dir)"), then replaces the file.
  void SaveToFile(std::string_view fileName) const;
  // The data of a value cell; empty for nil.
  void LoadFromCell(PCell cell);
  // A new raw cell (type 0) holding the bytes; the caller frees it.
  PCell ToCell() const;
  // The inflated data of an external atom (zlib stream); empty for nil or an empty atom.
  void LoadFromAtom(const TAtomValue* atom);
  // A new external atom holding the bytes as a zlib stream at the default level.
  std::unique_ptr<TAtomExternal> ToExternalAtom() const;

  bool Equals(const TZnBlobValue& other) const;
  // Both nil: true; one nil: false; else Equals.
  static bool SameValue(const TZnBlobValue* a, const TZnBlobValue* b);
  uint32_t Checksum() const;

 private:
  TMemoryStream stream_;
};

// A handle on one version; every property is read from or written to the store.
class TZnBlobVersion : public TObject {
  ZN_CLASS(TZnBlobVersion, TObject)

 public:
  TZnBlobVersion() = default;
  TZnBlobVersion(uint32_t blobId, TZnBlobStoreCustom* store, int32_t number)
      : blobId_(blobId), store_(store), number_(number) {}

  uint32_t BlobId() const { return blobId_; }
  int32_t Number() const { return number_; }

  TDateTime Time() const;
  int32_t User() const;
  std::unique_ptr<TZnBlobValue> Value() const;
  void SetTime(TDateTime time) const;
  void SetUser(int32_t user) const;
  void SetValue(const TZnBlobValue& value) const;
  uint32_t Checksum() const;
  bool SameValue(const TZnBlobValue* other) const;
  // The content as text; "" for a nil handle.
  static void AsString(const TZnBlobVersion* version, std::string& text);

 private:
  uint32_t blobId_ = 0;
  TZnBlobStoreCustom* store_ = nullptr;  // not owned
  int32_t number_ = 0;
};

// A handle on one blob.
class TZnBlob : public TObject {
  ZN_CLASS(TZnBlob, TObject)

 public:
  TZnBlob() = default;
  TZnBlob(uint32_t id, TZnBlobStoreCustom* store) : id_(id), store_(store) {}

  virtual std::unique_ptr<TZnBlobVersion> NewVersion();
  virtual int32_t VersionCount();

  uint32_t Id() const { return id_; }
  void CancelCheckOut();
  void CheckIn(const TZnBlobValue& value, TDateTime time);
  void CheckOut(int32_t user, TDateTime time);
  TDateTime CheckOutTime();
  int32_t CheckOutUser();
  std::unique_ptr<TZnBlobVersion> LastVersion();
  void GetCaption(std::string& text);
  void SetCaption(std::string_view text);
  bool IsCheckedOut();
  int32_t AddVersion(const TZnBlobValue& value, int32_t user, TDateTime time);
  std::unique_ptr<TZnBlobVersion> Version(int32_t number);
  std::unique_ptr<TZnBlobVersion> VersionByIndex(int32_t index);
  // Adds the content of the version again, so that it becomes the newest; nothing (0)
  // when it equals the newest.
  int32_t RestoreVersion(int32_t number, int32_t user, TDateTime time);

 private:
  uint32_t id_ = 0;
  TZnBlobStoreCustom* store_ = nullptr;  // not owned
};

class TZnBlobStoreCustom : public TObject {
  ZN_CLASS(TZnBlobStoreCustom, TObject)

 public:
  TZnBlobStoreCustom() = default;
  ~TZnBlobStoreCustom() override = default;
  TZnBlobStoreCustom(const TZnBlobStoreCustom&) = delete;
  TZnBlobStoreCustom& operator=(const TZnBlobStoreCustom&) = delete;

  // --- Life cycle ---
  // "Work_Started" when started; StartWork, then the flag.
  void Start();
  // "not Work_Started" when stopped; StopWork, then the flag.
  void Stop();
  bool Started() const;
  std::string RootPath() const;
  void SetRootPath(std::string_view path);

  // --- The slots ---
  virtual void StartWork() {}
  virtual void StopWork() {}
  // A new blob with its first version (stored unconditionally); the blob id.
  virtual uint32_t CreateBlob(const TZnBlobValue& value, int32_t user, TDateTime time,
                              uint32_t requestedId);
  virtual uint32_t NewBlobId(uint32_t requestedId) = 0;
  virtual bool BlobExists(uint32_t id) = 0;
  virtual uint32_t BlobCount() = 0;
  // Start with id 0; true with the next id, false at the end.
  virtual bool NextBlob(uint32_t& id) = 0;
  virtual void GetCaption(uint32_t id, std::string& text) = 0;
  virtual void SetCaption(uint32_t id, std::string_view text) = 0;
  virtual TDateTime GetCheckOutTime(uint32_t id) = 0;
  virtual int32_t GetCheckOutUser(uint32_t id) = 0;
  virtual void SetProp(uint32_t id, std::string_view key, std::string_view value) = 0;
  virtual std::string GetProp(uint32_t id, std::string_view key) = 0;
  virtual void DeleteVersion(uint32_t id, int32_t version) = 0;
  // The index-th version (from 1); nil when there are fewer.
  virtual std::unique_ptr<TZnBlobVersion> VersionByIndex(uint32_t id, int32_t index) = 0;
  virtual int32_t VersionCount(uint32_t id) = 0;
  // Appends a version without any check: content, then time, then user; its number.
  virtual int32_t AddVersionRaw(uint32_t id, const TZnBlobValue& value, int32_t user,
                                TDateTime time);
  virtual int32_t LastVersionNumber(uint32_t id) = 0;
  // The handle of the next version number (last + 1).
  virtual std::unique_ptr<TZnBlobVersion> NewVersion(uint32_t id) = 0;
  virtual void DoCheckOut(uint32_t id, int32_t user, TDateTime time) = 0;
  virtual void DoCheckIn(uint32_t id, int32_t user, TDateTime time, const TZnBlobValue& value) = 0;
  virtual void DoCancelCheckOut(uint32_t id) = 0;
  virtual TDateTime GetVersionTime(uint32_t id, int32_t version) = 0;
  virtual int32_t GetVersionUser(uint32_t id, int32_t version) = 0;
  virtual void SetVersionTime(uint32_t id, int32_t version, TDateTime time) = 0;
  virtual void SetVersionUser(uint32_t id, int32_t version, int32_t user) = 0;
  // The content (empty when there is none); the caller owns it.
  virtual std::unique_ptr<TZnBlobValue> GetVersionValue(uint32_t id, int32_t version) = 0;
  virtual void SetVersionValue(uint32_t id, int32_t version, const TZnBlobValue& value) = 0;
  virtual TZnBlobIdList CheckedOutByUser(int32_t user) = 0;
  virtual TZnBlobIdList CheckedOutList() = 0;
  virtual TZnBlobIdList AllBlobs() = 0;
  // Copies the blobs of another store (see the source).
  virtual void ImportFrom(TZnBlobStoreCustom& source);

  // --- Operations of every store ---
  std::unique_ptr<TZnBlob> Blob(uint32_t id);
  // No check that the version exists.
  std::unique_ptr<TZnBlobVersion> Version(uint32_t id, int32_t number);
  // Nil when the blob has no version.
  std::unique_ptr<TZnBlobVersion> LastVersion(uint32_t id);
  void LastVersionText(uint32_t id, std::string& text);
  // The content of the version, its bytes taken as text unchanged; "" when it has none.
  void ReadVersionText(uint32_t id, int32_t version, std::string& text);
  bool IsCheckedOut(uint32_t id);
  void Caption(uint32_t id, std::string& text) { GetCaption(id, text); }
  uint32_t AddBlob(const TZnBlobValue& value, int32_t user, TDateTime time, uint32_t requestedId);
  // The guarded way to add a version; its number, or 0 when the content equals the
  // newest version's. Raises for a checked-out blob.
  int32_t AddVersion(uint32_t id, const TZnBlobValue& value, TDateTime time, int32_t user);
  void CheckOut(uint32_t id, int32_t user, TDateTime time);
  // For the check-out holder: frees the blob and adds the value when it changed.
  void CheckIn(uint32_t id, const TZnBlobValue& value, TDateTime time);
  void CancelCheckOut(uint32_t id);

 protected:
  // The store's lock: every slot and every composite rule runs under it.
  std::recursive_mutex& Lock() const { return lock_; }

 private:
  mutable std::recursive_mutex lock_;
  // Guarded by lock_:
  bool started_ = false;
  std::string rootPath_;
};

// "Work_Started" / "not Work_Started" of both kinds of store.
void CheckCanStart(bool started);
void CheckCanStop(bool started);
// 0 becomes the current date and time.
TDateTime BlobTimeOrNow(TDateTime time);

class TZnLocalBlobUser;

class TZnLocalBlobStoreCustom : public TObject {
  ZN_CLASS(TZnLocalBlobStoreCustom, TObject)

 public:
  TZnLocalBlobStoreCustom() = default;
  ~TZnLocalBlobStoreCustom() override = default;
  TZnLocalBlobStoreCustom(const TZnLocalBlobStoreCustom&) = delete;
  TZnLocalBlobStoreCustom& operator=(const TZnLocalBlobStoreCustom&) = delete;

  void Start();
  void Stop();
  bool Started() const;
  std::unique_ptr<TZnLocalBlobUser> User(int32_t userId);

  virtual void StartWork() {}
  virtual void StopWork() {}
  // "" when the copy has no working file.
  virtual void GetFileName(int32_t user, uint32_t id, std::string& name) = 0;
  virtual void SetFileName(int32_t user, uint32_t id, std::string_view name) = 0;
  virtual bool IsReadOnly(int32_t user, uint32_t id) = 0;
  virtual void SetReadOnly(int32_t user, uint32_t id, bool flag) = 0;
  // The working file's bytes (empty without a file); the caller owns them.
  virtual std::unique_ptr<TZnBlobValue> GetValue(int32_t user, uint32_t id) = 0;
  // Writes the working file and remembers its checksum.
  virtual void SetValue(int32_t user, uint32_t id, const TZnBlobValue& value) = 0;
  virtual bool Exists(int32_t user, uint32_t id) = 0;
  // The working file changed since the store last wrote it.
  virtual bool IsModified(int32_t user, uint32_t id) = 0;
  virtual void GetPath(int32_t user, uint32_t id, std::string& path) = 0;
  virtual void Delete(int32_t user, uint32_t id) = 0;

 protected:
  std::recursive_mutex& Lock() const { return lock_; }

 private:
  mutable std::recursive_mutex lock_;
  // Guarded by lock_:
  bool started_ = false;
};

class TZnLocalBlob : public TObject {
  ZN_CLASS(TZnLocalBlob, TObject)

 public:
  TZnLocalBlob() = default;
  TZnLocalBlob(uint32_t id, int32_t user, TZnLocalBlobStoreCustom* store)
      : id_(id), user_(user), store_(store) {}

  void GetPath(std::string& path) { store_->GetPath(user_, id_, path); }
  std::unique_ptr<TZnBlobValue> GetValue() { return store_->GetValue(user_, id_); }
  bool Exists() { return store_->Exists(user_, id_); }
  void SetReadOnly(bool flag) { store_->SetReadOnly(user_, id_, flag); }
  void SetFileName(std::string_view name) { store_->SetFileName(user_, id_, name); }
  void SetValue(const TZnBlobValue& value) { store_->SetValue(user_, id_, value); }

 private:
  uint32_t id_ = 0;
  int32_t user_ = 0;
  TZnLocalBlobStoreCustom* store_ = nullptr;  // not owned
};

class TZnLocalBlobUser : public TObject {
  ZN_CLASS(TZnLocalBlobUser, TObject)

 public:
  TZnLocalBlobUser() = default;
  TZnLocalBlobUser(TZnLocalBlobStoreCustom* store, int32_t user) : store_(store), user_(user) {}

  std::unique_ptr<TZnLocalBlob> Blob(uint32_t id) {
    return std::make_unique<TZnLocalBlob>(id, user_, store_);
  }

 private:
  TZnLocalBlobStoreCustom* store_ = nullptr;  // not owned
  int32_t user_ = 0;
};

// The unit's channel "ZnBlobStore".
void RegisterZnBlobStore();
void UnregisterZnBlobStore();

}  // namespace zn
