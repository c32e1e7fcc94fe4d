// The blob store over the document base: a blob is a Document (its id the document's
// number), a version a Version object whose "File" holds the content deflated, a
// check-out a CheckOut object, and a blob-store user id U the user object whose GUID is
// "ZnUserID-U".
//
// Every slot is one transaction of the document base: the reading ones a read, the
// changing ones a modify committed at the end and rolled back when the slot fails; a slot
// called inside another (a check-in adding its version) nests in the caller's
// transaction.
//
// Threads: reads run side by side on the document base's engine. The changing slots and
// the base's composite rules (check, then act) take the store's lock before they open
// their transaction, so the lock always comes before the engine's write state, and a
// rule's check and its action are one step for every other caller. Start and Stop are
// the owner's, before and after every other call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/blobs/ZnBlobStore.h"

namespace zn {

class TZnBDoc;

class TZnBlobStoreDoc : public TZnBlobStoreCustom {
  ZN_CLASS(TZnBlobStoreDoc, TZnBlobStoreCustom)

 public:
  TZnBlobStoreDoc();
  ~TZnBlobStoreDoc() override;

  // "Хранилище блобов: путь к базе данных не задан" without a root path; opens the
  // document base in the root (roll-back folder "RollBack" inside).
  void StartWork() override;
  void StopWork() override;
  uint32_t NewBlobId(uint32_t requestedId) override;
  bool BlobExists(uint32_t id) override;
  uint32_t BlobCount() override;
  // The smallest document number above the id.
  bool NextBlob(uint32_t& id) override;
  // "Нет файла!" for a missing blob.
  void GetCaption(uint32_t id, std::string& text) override;
  void SetCaption(uint32_t id, std::string_view text) override;
  TDateTime GetCheckOutTime(uint32_t id) override;
  int32_t GetCheckOutUser(uint32_t id) override;
  // Properties are not kept: both only log.
  void SetProp(uint32_t id, std::string_view key, std::string_view value) override;
  std::string GetProp(uint32_t id, std::string_view key) override;
  // The version at that position of the blob's version list.
  void DeleteVersion(uint32_t id, int32_t version) override;
  std::unique_ptr<TZnBlobVersion> VersionByIndex(uint32_t id, int32_t index) override;
  int32_t VersionCount(uint32_t id) override;
  int32_t AddVersionRaw(uint32_t id, const TZnBlobValue& value, int32_t user,
                        TDateTime time) override;
  int32_t LastVersionNumber(uint32_t id) override;
  std::unique_ptr<TZnBlobVersion> NewVersion(uint32_t id) override;
  void DoCheckOut(uint32_t id, int32_t user, TDateTime time) override;
  void DoCheckIn(uint32_t id, int32_t user, TDateTime time, const TZnBlobValue& value) override;
  void DoCancelCheckOut(uint32_t id) override;
  TDateTime GetVersionTime(uint32_t id, int32_t version) override;
  int32_t GetVersionUser(uint32_t id, int32_t version) override;
  void SetVersionTime(uint32_t id, int32_t version, TDateTime time) override;
  void SetVersionUser(uint32_t id, int32_t version, int32_t user) override;
  std::unique_ptr<TZnBlobValue> GetVersionValue(uint32_t id, int32_t version) override;
  void SetVersionValue(uint32_t id, int32_t version, const TZnBlobValue& value) override;
  // Only looks the user up: an unknown user has checked nothing out.
  TZnBlobIdList CheckedOutByUser(int32_t user) override;
  TZnBlobIdList CheckedOutList() override;
  TZnBlobIdList AllBlobs() override;
  // Copies the blobs the store lacks, keeping their ids and captions; each with the
  // source's last content as its one version, user 0 and the time of the import.
  void ImportFrom(TZnBlobStoreCustom& source) override;

  // The open document base; raises while the store is stopped.
  TZnBDoc& Base() const;

 private:
  // The body in a read transaction, or a modify committed at its end (rolled back when
  // it raises), of the document base.
  void InRead(const std::function<void(TZnBDoc&)>& body) const;
  void InModify(const std::function<void(TZnBDoc&)>& body);
  // The user object of the user id, made in a modify of its own when missing; "Доступ к
  // базе документов: Пользователь не авторизован." when it is still missing.
  uint32_t UserObject(int32_t user);

  std::unique_ptr<TZnBDoc> base_;  // between StartWork and StopWork
};

// The unit's channel "ZnBlobStoreDoc".
void RegisterZnBlobStoreDoc();
void UnregisterZnBlobStoreDoc();

}  // namespace zn
