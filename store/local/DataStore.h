// The data stores of the simple data service: where a single-user installation keeps
// the current version of every stored object and list, with a data version that counts
// the committed states. Two kinds share `TCustomDataStore`:
//
//   kind 1, `TUnitaryStore`: one data file to which every saved object is appended as
//     a record, and the index files "Objs.dat" and "Lists.dat" beside it, which map the
//     slot of an identifier to the offset of its current record (layouts in
//     UnitaryFormat.h);
//   kind 2, `TFileStore`: one file per object in a folder tree, the version in the file
//     "dbstate"; no backup and no cutting back.
//
// Crash safety of the unitary store. Records are only appended and a commit flushes
// them before it advances the header's valid length, so the header is the commit
// point: at opening everything beyond the valid length is cut. The index files are
// trusted only between a clean close and the next open: opening writes 0 into their
// DBState, only a clean close writes the real value back, and an index that does not
// match is rebuilt from the data file. A deletion is a record of its own, so it lives
// through compaction and rebuilding like any object; compaction builds the new file
// under the name + "tmp", renames it to the name + "new" and swaps it in, and a start
// that finds the "new" file completes the swap.
//
// A store is not thread-safe: the simple service calls it under its locks. The counters
// and identifiers that the statistics read are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Streams.h"
#include "store/local/UnitaryFormat.h"
#include "store/service/ObjServiceTypes.h"

namespace zn {

class TCustomDataStore {
 public:
  TCustomDataStore() = default;
  TCustomDataStore(const TCustomDataStore&) = delete;
  TCustomDataStore& operator=(const TCustomDataStore&) = delete;
  virtual ~TCustomDataStore() = default;

  // Called by SetDBState when the version changes.
  virtual void VersionChanged() {}
  // A copy of the object's current content for the caller; nil when the store has none.
  virtual TCellPtr LoadObject(uint32_t id) = 0;
  // Counts the object; the kinds store it.
  virtual void SaveObject(uint32_t id, PCell obj);
  virtual void DeleteObject(uint32_t id) = 0;
  virtual void BeginCommit() {}
  // DBState + 1.
  virtual void Commit();
  // Forgets everything saved and deleted since the last commit, so that a failed apply
  // leaves the data as it was committed; nothing in the base.
  virtual void CancelCommit() {}
  // An empty store: next identifiers 1 and 0x7FFFFFFF, DBState 0 (set without
  // VersionChanged).
  virtual void Clear();
  virtual void BackupTo(const std::string& folder) = 0;
  // Drops every state above the version.
  virtual void CutToVersion(uint32_t version) = 0;
  virtual void Optimize() = 0;

  // Writes DBState + 1 into word 2 of the object's property record (the version stamp),
  // then saves it.
  void SaveObjectStamped(uint32_t id, PCell obj);
  void SetDBState(uint32_t state);

  int32_t WrittenCount() const { return writtenCount_; }
  int32_t WrittenBytes() const { return writtenBytes_; }
  uint32_t NextListIDO() const { return nextListIDO_; }
  uint32_t NextObjIDO() const { return nextObjIDO_; }
  uint32_t DBState() const { return dbState_; }
  void SetNextListIDO(uint32_t id) { nextListIDO_ = id; }
  void SetNextObjIDO(uint32_t id) { nextObjIDO_ = id; }

 protected:
  void SetDBStateDirect(uint32_t state) { dbState_ = state; }

 private:
  std::atomic<int32_t> writtenCount_{0};
  std::atomic<int32_t> writtenBytes_{0};
  std::atomic<uint32_t> nextListIDO_{IDO_LIST_FIRST};
  std::atomic<uint32_t> nextObjIDO_{1};
  std::atomic<uint32_t> dbState_{0};
};

// One index file: its header and its slots.
class TUnitaryDATFile {
 public:
  explicit TUnitaryDATFile(std::string fileName) : fileName_(std::move(fileName)) {}

  // Opens the file (a short one gets a fresh header), cuts it to its header when the
  // header's DBState is 0 (logged), then writes 0 there and flushes; answers the DBState
  // the header had.
  uint32_t Open();
  // Flushes the slots, writes the header (all zeros when zeros is set) and closes.
  void Close(bool zeros, uint32_t dbState, uint32_t recCount, uint32_t slotTotal);
  bool IsOpen() const { return file_ != nullptr; }

  uint32_t SlotCount() const;
  // 0 for a slot beyond the end.
  int64_t GetSlot(uint32_t slot);
  // A slot beyond the end extends the file with zeros first.
  void SetSlot(uint32_t slot, int64_t offset);
  void CutToHeader();
  bool OnlyHeader() const { return size_ <= unitary::kDatHeaderSize; }
  uint32_t HeaderRecCount();
  const std::string& FileName() const { return fileName_; }

 private:
  TFileStream& File() const;

  std::string fileName_;
  std::unique_ptr<TFileStream> file_;
  int64_t size_ = 0;
};

// The pair of index files.
class TUnitaryDAT {
 public:
  // The files "Objs.dat" and "Lists.dat" in the folder, with "tmp" appended to both
  // names for a temporary index.
  TUnitaryDAT(const std::string& folder, bool tempIndex);
  ~TUnitaryDAT();

  // Opens both; when their DBStates differ both are cut to their headers and the pair's
  // DBState is 0, else it is their common value.
  void Open();
  // Closes both with the slot total of the pair; while suspended the headers are zeros.
  void Close(uint32_t dbState, uint32_t recCount);
  bool IsOpen() const { return objects_.IsOpen(); }
  void CutBoth();
  bool OnlyHeaders() const { return objects_.OnlyHeader() && lists_.OnlyHeader(); }

  // The offset of the identifier's record; 0 none.
  int64_t GetOffset(uint32_t id);
  void SetOffset(uint32_t id, int64_t offset);
  uint32_t ObjectSlots() const { return objects_.SlotCount(); }
  uint32_t ListSlots() const { return lists_.SlotCount(); }
  TUnitaryDATFile& Objects() { return objects_; }
  TUnitaryDATFile& Lists() { return lists_; }
  // Deletes both files; false when one stays.
  bool DeleteFiles();

  uint32_t DBState = 0;
  bool Suspended = false;

 private:
  TUnitaryDATFile& FileOf(uint32_t id);

  TUnitaryDATFile objects_;
  TUnitaryDATFile lists_;
};

// Kind 1: one data file and its index pair.
class TUnitaryStore : public TCustomDataStore {
 public:
  // Completes an interrupted swap of a compacted file, then opens (and repairs) the
  // data file and its index.
  explicit TUnitaryStore(std::string fileName, bool tempIndex = false);
  // Marks the index reliable with the current DBState and closes the files.
  ~TUnitaryStore() override;

  TCellPtr LoadObject(uint32_t id) override;
  // Appends the packed object and points its slot at it; nothing is flushed.
  void SaveObject(uint32_t id, PCell obj) override;
  // Appends a deletion record (stamped DBState + 1) for an identifier that has one.
  void DeleteObject(uint32_t id) override;
  // DBState + 1; the records are flushed before the header moves the valid length.
  void Commit() override;
  void CancelCommit() override;
  void Clear() override;
  // Copies the data file (not the index) into the folder.
  void BackupTo(const std::string& folder) override;
  void CutToVersion(uint32_t version) override;
  // Compacts when (object slots + list slots) / records is below 0.7.
  void Optimize() override;

  const std::string& FileName() const { return fileName_; }
  uint32_t RecCount() const { return recCount_; }
  uint32_t ObjectSlots() const { return index_->ObjectSlots(); }
  uint32_t ListSlots() const { return index_->ListSlots(); }

 private:
  void Reopen();
  void CheckValidLength();
  void OpenStream();
  void CloseStream();
  void ConvertOldFormat();
  void CheckTail();
  void RebuildIndex();
  void Rebuild(std::optional<uint32_t> limit);
  void FinishRename();
  void TakeNextIds();
  // Reads the record at the offset into the record buffer; answers its size.
  int32_t ReadRecordAt(int64_t offset);
  // ReadRecordAt in a scan of the whole file: a damaged record is shown to the user
  // before the error passes on; answers the identifier and the stamp too.
  int32_t ScanRecordAt(int64_t offset, uint32_t& id, uint32_t& stamp);
  // The stamp (word 2) of the record at the offset of the data file.
  uint32_t StampAt(int64_t offset);
  void Append(const uint8_t* bytes, int32_t size, uint32_t id);
  TFileStream& Data() const;

  std::string fileName_;
  bool tempIndex_;
  std::unique_ptr<TFileStream> data_;
  std::unique_ptr<TUnitaryDAT> index_;
  std::vector<uint8_t> buffer_;
  uint32_t recCount_ = 0;
  // The header fields of the open data file.
  uint32_t formatTag_ = 0;
  uint32_t headerVersion_ = 0;
  int64_t validLength_ = 0;
  // Slots changed since the last commit, with the offsets they had then, and the record
  // count of that commit.
  std::map<uint32_t, int64_t> pending_;
  uint32_t committedRecCount_ = 0;
};

// Kind 2: one file per object under the folder.
class TFileStore : public TCustomDataStore {
 public:
  explicit TFileStore(std::string folder);

  void VersionChanged() override;
  TCellPtr LoadObject(uint32_t id) override;
  void SaveObject(uint32_t id, PCell obj) override;
  void DeleteObject(uint32_t id) override;
  void Clear() override;
  void BackupTo(const std::string& folder) override;
  void CutToVersion(uint32_t version) override;
  void Optimize() override {}

  // Folder\Objects\000\000\000\000000005.zno for object 5; "Lists" for lists.
  std::string ObjectPath(uint32_t id) const;
  const std::string& Folder() const { return folder_; }

 private:
  // The next identifiers after the highest slot of each kind that has a file.
  void TakeNextIds();

  std::string folder_;  // with its trailing backslash
};

void RegisterDataStore();
void UnregisterDataStore();

}  // namespace zn
