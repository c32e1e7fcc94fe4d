// The folder blob store and the local store of users' working copies.
//
// Layout under the root R of a folder store:
//   R/checkedout.txt, R/checkedout.txt2   the checked-out list, twice, the same bytes: one
//                                         line per checked-out blob, 24 characters, the
//                                         user and the blob id as 11 zero-padded digits
//                                         joined by "->" ("00000000005->00000000012")
//   R/blobs/L1/L2/N                       the folder of blob N: L2 = ((N-1) div 5)*5 + 1,
//                                         L1 = ((N-1) div 25)*25 + 1, every level written
//                                         with at least 10 digits
//   .../N/001, 002, ..., 999, 1000, ...   one file per version, its bytes unchanged; the
//                                         number with at least 3 digits
//   .../N/Caption.ini                     [main] name, checkout_user, checkout_time and
//                                         the properties; [Verion<number>] time, user
// Date-times are written "dd.mm.yyyy hh:nn:ss" (the date alone at midnight exactly) and
// read back by the same format; a missing key reads 0 or "".
//
// Invariants: the checked-out list is valid only when both of its files exist with the
// same bytes and well-formed lines; otherwise the next start rebuilds it from the
// "checkout_user" keys of the caption files, so a crash between the two writes costs
// nothing. Between StartWork and StopWork the list is held in memory and written through
// on every change.
//
// Layout of the local store under its root: root/U/B (10 digits each) holds the working
// file (named by the blob's file name, "datafile" when none is set) and "Caption.ini"
// with [main] crc, the checksum of the working file when the store last wrote it.
//
// Threads: every slot runs under the store's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/blobs/ZnBlobStore.h"

namespace zn {

class TZnFileBlobStore;

class TZnFileBlobCheckOutList : public TObject {
  ZN_CLASS(TZnFileBlobCheckOutList, TObject)

 public:
  TZnFileBlobCheckOutList() = default;
  TZnFileBlobCheckOutList(std::string fileName, TZnFileBlobStore* store)
      : fileName_(std::move(fileName)), store_(store) {}

  // Reads the list, or rebuilds it from the caption files when it is not valid.
  void Load();
  void Save() const;
  void Add(int32_t user, uint32_t id);
  // The first line of the blob; nothing when there is none.
  void RemoveBlob(uint32_t id);
  TZnBlobIdList ByUser(int32_t user) const;
  TZnBlobIdList All() const;

  static std::string LineOf(int32_t user, uint32_t id);

 private:
  struct Line {
    int32_t user;
    uint32_t id;
  };
  std::string CopyName() const { return fileName_ + "2"; }
  // False when a line is not of the form of LineOf.
  static bool ParseLines(std::string_view text, std::vector<Line>& lines);
  void Rebuild();

  std::string fileName_;
  std::vector<Line> lines_;
  TZnFileBlobStore* store_ = nullptr;  // not owned
};

class TZnFileBlobStore : public TZnBlobStoreCustom {
  ZN_CLASS(TZnFileBlobStore, TZnBlobStoreCustom)

 public:
  TZnFileBlobStore();
  ~TZnFileBlobStore() override;

  void StartWork() override;
  void StopWork() override;
  // The requested id is ignored: the next id after the highest.
  uint32_t NewBlobId(uint32_t requestedId) override;
  bool BlobExists(uint32_t id) override;
  // The highest id (missing folders below it count).
  uint32_t BlobCount() override;
  bool NextBlob(uint32_t& id) override;
  void GetCaption(uint32_t id, std::string& text) override;
  void SetCaption(uint32_t id, std::string_view text) override;
  TDateTime GetCheckOutTime(uint32_t id) override;
  int32_t GetCheckOutUser(uint32_t id) override;
  void SetProp(uint32_t id, std::string_view key, std::string_view value) override;
  std::string GetProp(uint32_t id, std::string_view key) override;
  void DeleteVersion(uint32_t id, int32_t version) override;
  std::unique_ptr<TZnBlobVersion> VersionByIndex(uint32_t id, int32_t index) override;
  int32_t VersionCount(uint32_t id) override;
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
  TZnBlobIdList CheckedOutByUser(int32_t user) override;
  TZnBlobIdList CheckedOutList() override;
  TZnBlobIdList AllBlobs() override;

  // The folder of the blob under the root.
  std::string BlobFolder(uint32_t id) const;
  // The relative folder "L1/L2/N" of the blob.
  static std::string BlobSubPath(uint32_t id);
  // "001" .. "999", then the number in full.
  static std::string VersionName(int32_t version);
  // The highest blob id: the last folder of each level under R/blobs.
  uint32_t LastBlobId() const;
  // The step of NextBlob without the test that the folder exists.
  bool RawNextBlob(uint32_t& id);
  // The smallest version number above version in the blob folder.
  bool NextVersion(uint32_t id, int32_t& version) const;

 private:
  // The version numbers of the blob folder, ascending.
  std::vector<int32_t> VersionNumbers(uint32_t id) const;
  std::string CaptionFile(uint32_t id) const;
  std::string ReadCaptionKey(uint32_t id, std::string_view section, std::string_view key,
                             std::string_view defaultValue) const;
  void WriteCaptionKeys(uint32_t id, std::string_view section,
                        const std::vector<std::pair<std::string, std::string>>& keys);
  void SetCheckOut(uint32_t id, int32_t user, TDateTime time);

  // Guarded by Lock():
  uint32_t enumLast_ = 0;
  std::unique_ptr<TZnFileBlobCheckOutList> checkedOut_;
};

class TZnFileLocalBlobStore : public TZnLocalBlobStoreCustom {
  ZN_CLASS(TZnFileLocalBlobStore, TZnLocalBlobStoreCustom)

 public:
  TZnFileLocalBlobStore() = default;
  explicit TZnFileLocalBlobStore(std::string root) : root_(std::move(root)) {}

  const std::string& Root() const { return root_; }

  void GetFileName(int32_t user, uint32_t id, std::string& name) override;
  // Refuses (with a log line, nothing renamed) a name that would put the copy outside
  // its folder, replace the checksum file, or be one GetFileName never picks.
  void SetFileName(int32_t user, uint32_t id, std::string_view name) override;
  bool IsReadOnly(int32_t user, uint32_t id) override;
  void SetReadOnly(int32_t user, uint32_t id, bool flag) override;
  std::unique_ptr<TZnBlobValue> GetValue(int32_t user, uint32_t id) override;
  void SetValue(int32_t user, uint32_t id, const TZnBlobValue& value) override;
  bool Exists(int32_t user, uint32_t id) override;
  bool IsModified(int32_t user, uint32_t id) override;
  void GetPath(int32_t user, uint32_t id, std::string& path) override;
  void Delete(int32_t user, uint32_t id) override;

  std::string CopyFolder(int32_t user, uint32_t id) const;
  // True for a name that SetFileName takes.
  static bool IsSafeFileName(std::string_view name);

 private:
  std::string root_;
};

// Date-times of the caption files: the text DateTimeToStr gives, and back. An empty text
// reads 0; another text not of that form raises EConvertError.
TDateTime CaptionTextToDateTime(std::string_view text);

// The unit's channel "ZnFileBlobStore".
void RegisterZnFileBlobStore();
void UnregisterZnFileBlobStore();

}  // namespace zn
