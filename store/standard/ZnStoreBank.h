// Bank files of the standard store: one file per bank, a 1024-byte text header and a data
// area (the format is in BankFormat.h).
//
// Open and close protocol. A bank is closed, open for reading, or open for writing.
// Opening for writing writes -1 as the saved value and syncs it before anything else is
// written, so a bank that was open for writing when the process died or the power failed
// shows -1 at its next opening; `Close` writes the value it is
// given (the DB version or the last transaction id) and raises the modification counter
// when anything was written. A bank that was only read is closed without a write.
//
// Every open is serialised by the unit's process-wide critical section and takes a
// non-blocking exclusive advisory lock (flock) on the file, so that no other process
// writes a bank this one uses; the lock dies with the file handle or the process. An
// existing file is always opened for reading and writing; a bank not open for writing
// writes nothing. A new file is created exclusively, gets a blank header with its
// fields, is synced, and its folder is synced once, so that the new name survives a
// power loss.
//
// Banks are written in place under this protocol (the in-use mark, the journal's flush
// position, the recovery at the next start); they are not replaced through temporary
// files.
//
// Bank positions and sizes are 64-bit; header numbers are signed 32-bit decimal text,
// and a number too long for its field raises instead of being cut.
//
// A bank object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/FileStreams.h"
#include "foundation/platform/Exceptions.h"
#include "store/standard/BankFormat.h"
#include "store/standard/ZnsCommunicator.h"

namespace zn {

// The sync of every bank flush: the file's data and what reading it back needs (its
// length), not its times (fdatasync). Raises EWriteError.
void SyncBankData(int fd, std::string_view path);

// A bank file that another process (or another open of it in this one) holds locked: the
// store is in use. A scan never deletes such a file as damaged, whatever its flags say,
// since this platform would unlink a file in use.
ZN_DECLARE_EXCEPTION(EZnBankInUse, EOSError);

// Kinds of bank copies.
enum : int32_t {
  ckPlain = 0,       // the file as it is
  ckCompress = 1,    // the data area compressed, the header fields copied
  ckDecompress = 2,  // the data area of a compressed bank expanded, the fields copied
};

class TZnStoreBank {
 public:
  // Keeps the name and the communicator; nothing is opened yet (see Create).
  TZnStoreBank(std::string fileName, TZnsCommunicator& comm);
  // Closes the file without the close protocol: a bank open for writing stays marked as
  // in use on disk.
  virtual ~TZnStoreBank();
  TZnStoreBank(const TZnStoreBank&) = delete;
  TZnStoreBank& operator=(const TZnStoreBank&) = delete;

  // A bank object of class T on the file; when the file does not exist, the bank is
  // opened for writing at once, which creates the file and its header.
  template <class T>
  static std::unique_ptr<T> Create(std::string fileName, TZnsCommunicator& comm) {
    auto bank = std::make_unique<T>(std::move(fileName), comm);
    bank->CreateIfMissing();
    return bank;
  }
  // When the file does not exist, opens the bank for writing, which creates the file.
  void CreateIfMissing();

  // --- Overridable steps ---
  virtual bool IsModified() const { return modified_; }
  // Copies the source bank into this bank's file (both are closed first with value 0).
  virtual void CopyFrom(TZnStoreBank& source, int32_t copyKind);
  // The kind-specific header fields of a copy; the base has none.
  virtual void AssignHeader(TZnStoreBank& /*source*/, int32_t /*copyKind*/) {}
  virtual void BeforeClose(bool /*modified*/) {}
  virtual void SetSavedValue(int32_t value);
  // The header of a new file: state 1, kind name, saved value 0, the base GUID.
  virtual void InitHeader();
  virtual std::string_view GetKindName() const { return kKindAbstract; }
  virtual int32_t GetClusterSize() const;
  // Bank size - 1024.
  virtual int64_t GetCapacity() const;
  // Reads every header field; a numeric field that does not convert raises EConvertError.
  virtual void Test();
  // The repair at load; false when the bank needs a repair that a read-only store may not
  // make (the bank then stays as it is). The base has none.
  virtual bool AfterLoad() { return true; }

  // --- Opening and closing ---
  void OpenRead();
  // Raises in a read-only store; the first opening for writing writes -1.
  void OpenWrite();
  void Close(int32_t value);
  // Syncs the file to disk (SyncBankData) when anything was written since the last flush.
  void Flush();
  // Closes with value 0 and deletes the file ("not DeleteFile(FileName)" when the system
  // refuses); logs "Удален файл: " when the file existed. Raises in a read-only store.
  void Delete();
  bool IsOpen() const { return stream_ != nullptr; }
  bool IsWritableOpen() const { return writable_; }

  // --- Header fields ---
  std::string GetKindText();
  int32_t GetState();
  int32_t GetSavedValue();
  std::string GetGUID();
  int32_t GetModCount();
  void SetKindText(std::string_view text);
  void SetState(int32_t value);
  void SetGUID(std::string_view guid);
  void SetModCount(int32_t value);
  // The saved value read when the file was last opened.
  int32_t SavedValueAtOpen() const { return savedAtOpen_; }

  // --- Data area ---
  int64_t GetDataSize();
  int64_t GetFileSize();
  int64_t GetPosition();
  void SeekData(int64_t position);
  // Position (cluster - 1) * cluster size + offset.
  void SeekCluster(int64_t cluster, int64_t offset);
  // At the current position; a short read raises EReadError, a short write EWriteError.
  void ReadBytes(void* buffer, int32_t count);
  void WriteBytes(const void* buffer, int32_t count);
  // The file length becomes n + 1024 rounded up to the cluster size (when n differs).
  void SetDataSize(int64_t size);
  void EnsureDataSize(int64_t size);
  int64_t GetClusterCount();
  bool IsValidCluster(int64_t cluster);
  // The smaller of the cluster count and the data clusters per bank.
  int64_t GetUsableClusters();
  // Opens the bank for writing when it is not modified, so it is marked in use on disk.
  void Touch();
  // Kind text, state, GUID and modification counter of the source; with kind 0 also the
  // saved value; then AssignHeader.
  void CopyHeader(TZnStoreBank& source, int32_t copyKind);

  // The GUID field of a bank file; empty for a missing file.
  static std::string ReadGUIDOfFile(std::string_view fileName, TZnsCommunicator& comm);

  const std::string& FileName() const { return fileName_; }
  TZnsCommunicator& Communicator() const { return comm_; }

 protected:
  // Header fields, each opening the bank as needed and keeping the data position.
  int32_t ReadField(TBankField field);
  std::string ReadFieldText(TBankField field);
  void WriteField(TBankField field, int32_t value);
  void WriteFieldText(TBankField field, std::string_view text);
  // Positioned reads and writes of the data area.
  void ReadData(int64_t position, void* buffer, int32_t count);
  void WriteData(int64_t position, const void* buffer, int32_t count);
  void MarkModified() { modified_ = true; }
  // Cuts or extends the whole file to the length (header included).
  void SetFileLength(int64_t length);
  // Ends a copy: the copied header stays as it is and the counter is not raised.
  void CloseKeepingHeader();

 private:
  // Opens (or reopens) the file; see the protocol above.
  void Reopen();
  // Creates the file exclusively; false when it exists meanwhile.
  bool CreateFileExclusive();
  // Writes the in-use mark (-1 as the saved value) and syncs it.
  void MarkInUse();
  // Up to seven attempts, 100 ms apart, to open the file and lock it.
  void OpenLocked();
  void CloseFile();
  // Header access on the open stream, without opening, keeping the data position.
  std::string RawReadBytes(TBankField field);
  int32_t RawReadField(TBankField field);
  std::string RawReadText(TBankField field);
  void RawWriteField(TBankField field, int32_t value);
  void RawWriteText(TBankField field, std::string_view text);
  // Positioned reads and writes of the open file (offsets from its first byte); a read
  // that meets the end answers false, a failure raises. A write counts for the next
  // flush and keeps the known data size.
  bool ReadAtOffset(int64_t offset, void* buffer, int64_t count);
  void WriteAtOffset(int64_t offset, const void* buffer, int64_t count);

  const std::string fileName_;
  TZnsCommunicator& comm_;
  std::unique_ptr<TFileStreamWithTextHeader> stream_;  // nil while closed
  bool modified_ = false;
  bool writable_ = false;
  int32_t savedAtOpen_ = 0;
  int64_t dataSize_ = -1;  // the data size while the file is open; -1: not known yet
};

// Banks of records at cluster addresses: object data banks and journal banks.
class TZnCustomObjBank : public TZnStoreBank {
 public:
  using TZnStoreBank::TZnStoreBank;

  // Cluster 0 raises "AClaster = 0".
  void ReadPrefix(int64_t cluster, TZnPrefix& prefix);
  // The record's cell object, checked as a packed object block; the caller owns it. A
  // size beyond the data or above the largest cell raises "Слишком большой объект"
  // before anything is allocated.
  TCellPtr ReadRecord(int64_t cluster, TZnPrefix* prefix = nullptr);
  // The record's bytes as they are, bounded as in ReadRecord.
  std::vector<uint8_t> ReadRecordBytes(int64_t cluster, TZnPrefix& prefix);
  // Writes the packed cell object with its prefix at the cluster. An unpacked object
  // raises "not ObjPAcked"; an expected checksum (not 0) that differs is logged.
  void WriteRecord(PCell cell, int64_t cluster, uint32_t expectedChecksum, uint32_t id);
  // The same with the packed size the caller has already taken (CellObjSize of the cell).
  void WriteRecordOfSize(PCell cell, int32_t size, int64_t cluster, uint32_t expectedChecksum,
                         uint32_t id);
  // Writes a prefix alone (free runs); it does not count as a modification.
  void WritePrefix(int64_t cluster, const TZnPrefix& prefix);

 protected:
  // Raises "Слишком большой объект" unless a record of that size fits at the position.
  void CheckRecordSize(int64_t dataPosition, uint32_t size);
};

class TZnObjBank : public TZnCustomObjBank {
 public:
  using TZnCustomObjBank::TZnCustomObjBank;
  std::string_view GetKindName() const override { return kKindObjectBank; }
};

// Banks of a byte range (cluster size 1).
class TZnBytesBank : public TZnStoreBank {
 public:
  using TZnStoreBank::TZnStoreBank;
  int32_t GetClusterSize() const override { return 1; }

  // Raises "Попытка читать больше, чем есть" past the data.
  void ReadAt(void* buffer, int32_t count, int64_t position);
  // Grows the data as needed.
  void WriteAt(const void* buffer, int32_t count, int64_t position);
};

class TZnDATBank : public TZnBytesBank {
 public:
  using TZnBytesBank::TZnBytesBank;
  std::string_view GetKindName() const override { return kKindDATBank; }
};

class TZnMapBank : public TZnBytesBank {
 public:
  using TZnBytesBank::TZnBytesBank;
  std::string_view GetKindName() const override { return kKindMapBank; }
  // Adds 1 to the save counter of a modified bank.
  void BeforeClose(bool modified) override;
  // Offsets 90 to 140.
  void AssignHeader(TZnStoreBank& source, int32_t copyKind) override;
  void Test() override;

  int32_t GetSaveCounter() { return ReadField(kFieldSaveCounter); }
  void SetSaveCounter(int32_t value) { WriteField(kFieldSaveCounter, value); }
  int32_t GetStoredClusterSize() { return ReadField(kFieldClusterSize); }
  void SetStoredClusterSize(int32_t value) { WriteField(kFieldClusterSize, value); }
  int32_t GetStoredClustersPerBank() { return ReadField(kFieldClustersPerBank); }
  void SetStoredClustersPerBank(int32_t value) { WriteField(kFieldClustersPerBank, value); }
  // The three bank counts are written only when they change.
  int32_t GetDataBankCount() { return ReadField(kFieldDataBankCount); }
  void SetDataBankCount(int32_t value) { WriteCount(kFieldDataBankCount, value); }
  int32_t GetObjDatBankCount() { return ReadField(kFieldObjDatBankCount); }
  void SetObjDatBankCount(int32_t value) { WriteCount(kFieldObjDatBankCount, value); }
  int32_t GetListDatBankCount() { return ReadField(kFieldListDatBankCount); }
  void SetListDatBankCount(int32_t value) { WriteCount(kFieldListDatBankCount, value); }

 private:
  void WriteCount(TBankField field, int32_t value);
};

}  // namespace zn
