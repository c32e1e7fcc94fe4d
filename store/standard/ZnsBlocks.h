// Bank blocks: the numbered bank files of one kind in one folder.
//
// A block names its files by number ("00013.zna": five digits, a point, the block's
// extension; files of older stores may carry a name prefix such as "Objs_00013.xyz"),
// scans them into bank objects in name order (case ignored), tells whether they form an
// integral whole, and copies its banks into another block of the same kind.
//
// Integral means: bank numbers without gaps, every bank closed properly (no saved value
// -1), and the block's own rule (the journal's). A scan never raises for those; it raises
// only for a bank that cannot be opened or fails its test while the communicator's
// delete-bad-files flag is off. With the flag a bad file is deleted, except in a
// read-only store, where no load-time repair changes a file: the bad bank is left out and
// the block is not integral. A bank locked by another process is never taken for a bad
// file: the scan raises.
//
// Byte blocks join their banks into one stream (each bank holds at most the bank data
// capacity); the objects block addresses records by bank and cluster; the map block also
// carries the store's geometry and bank counts.
//
// A block and its banks are used by one thread at a time (the work area serialises the
// threads that share its blocks).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "store/standard/ZnStoreBank.h"
#include "store/standard/ZnsCommunicator.h"

namespace zn {

// What a block class contributes to naming and scanning: the prefix of older names, the
// extension and the class of its banks.
struct TZnsBlockKind {
  std::string_view Prefix;
  std::string_view Extension;
  std::unique_ptr<TZnStoreBank> (*MakeBank)(std::string fileName, TZnsCommunicator& comm);
};

// Flags of CopyTo.
enum : int32_t {
  cfClearTarget = 1,  // clear the target block first
  cfOnlyNewer = 2,    // copy a bank only when the target's is older (modification counter)
  cfDropCrashed = 4,  // delete target banks whose saved value is -1
  cfDropMissing = 8,  // delete target banks the source lacks
};

class TZnSBlock {
 public:
  TZnSBlock(std::string folder, TZnsCommunicator& comm);
  virtual ~TZnSBlock();
  TZnSBlock(const TZnSBlock&) = delete;
  TZnSBlock& operator=(const TZnSBlock&) = delete;

  // A block of class T on the folder, loaded.
  template <class T>
  static std::unique_ptr<T> Create(std::string folder, TZnsCommunicator& comm) {
    auto block = std::make_unique<T>(std::move(folder), comm);
    block->Load();
    return block;
  }
  // Scan; when the block is not integral, RepairOnLoad and Scan again.
  void Load();

  virtual const TZnsBlockKind& Kind() const = 0;
  std::string_view GetPrefix() const { return Kind().Prefix; }
  std::string_view GetExtension() const { return Kind().Extension; }

  // --- Steps of the block classes ---
  virtual void AfterScan() {}
  virtual void RepairOnLoad() {}
  virtual void BankCreated(TZnStoreBank& /*bank*/) {}
  virtual void BankOpened(TZnStoreBank& /*bank*/) {}

  void Scan();

  // --- Banks, 1-based ---
  TZnStoreBank& GetBank(int32_t index) const;
  int32_t BankCount() const { return static_cast<int32_t>(banks_.size()); }
  // nil without banks.
  TZnStoreBank* LastBank() const;
  bool IsEmpty() const { return banks_.empty(); }
  bool AnyModified() const;
  void TouchLast();
  // A first bank when there is none.
  void EnsureBank();
  // A new bank with the next number, its file created.
  TZnStoreBank& NewBank();
  // A new bank with the given number, appended to the list.
  TZnStoreBank& NewBankNumbered(int32_t number);
  // nil when no bank has that file name (without folder, compared exactly).
  TZnStoreBank* FindBank(std::string_view fileName) const;
  void CloseAll(int32_t value);
  // CloseAll(0), deletes every file of the block in the folder, scans again. Raises in a
  // read-only store.
  void Clear();
  // The first bank's GUID; without banks the base GUID.
  std::string GetGUID();

  // --- Names ---
  // "00013.zna"; a number of more than five digits gives "!!!!!".
  std::string BankFileName(int32_t number) const;
  std::string BankPath(int32_t number) const;
  // The five characters after the prefix (or from the start) as a number; they must be
  // digits (EConvertError otherwise).
  static int32_t BankNumberOfFile(const TZnsBlockKind& kind, std::string_view fileName);
  int32_t BankNumberOfFile(std::string_view fileName) const {
    return BankNumberOfFile(Kind(), fileName);
  }
  // The extension (case ignored) is the block's, or the name contains the prefix.
  static bool FileBelongs(const TZnsBlockKind& kind, std::string_view fileName);
  bool FileBelongs(std::string_view fileName) const { return FileBelongs(Kind(), fileName); }
  // The GUID field of the first file of that kind in the folder that has one; empty
  // when none.
  static std::string FindGUIDInFolder(const TZnsBlockKind& kind, std::string_view folder,
                                      TZnsCommunicator& comm);

  // --- Copies ---
  // Copies this block's banks into the target (a block of the same kind) by the flags.
  void CopyTo(int32_t copyKind, TZnSBlock& target, int32_t flags);
  // Copies one bank into this block under its file name, then scans this block.
  void CopyBankInto(int32_t copyKind, TZnStoreBank& source, bool onlyNewer);

  // The highest saved value of the banks.
  int32_t Version() const { return version_; }
  bool IsIntegral() const { return integral_; }
  void SetIntegral(bool value) { integral_ = value; }
  const std::string& Folder() const { return folder_; }
  TZnsCommunicator& Communicator() const { return comm_; }

 protected:
  // The bank files of the folder that belong to the block, in name order; false (logged)
  // when the folder cannot be listed.
  bool ListFiles(std::vector<std::string>& names);
  // Step 3 of the scan for one file: open, test, append, or handle a bad file.
  void AddScannedBank(const std::string& name);
  // A bad bank file: deleted and logged with the delete-bad-files flag, left out in a
  // read-only store, else the error propagates.
  // Called while the error is being handled.
  void HandleBadFile(const std::string& path, std::string_view deletedText,
                     const std::exception& error);
  // Steps 4 and 5: repairs at load, version, in-use marks, AfterScan.
  void LoadBanks();

  std::vector<std::unique_ptr<TZnStoreBank>> banks_;
  int32_t version_ = 0;
  bool integral_ = false;

 private:
  std::unique_ptr<TZnStoreBank> MakeBank(int32_t number) const;

  const std::string folder_;
  TZnsCommunicator& comm_;
};

// A byte stream over the banks: bank i holds the bytes that follow those of banks
// 1 .. i - 1, at most the bank data capacity.
class TZnsBytesBlock : public TZnSBlock {
 public:
  using TZnSBlock::TZnSBlock;

  void AfterScan() override;

  // Selects the bank and the offset in it that hold the position. Past the end of the
  // data: with grow, the last bank is filled up to the capacity and new banks are
  // appended until the position is inside one; without grow, false, or with raiseMissing
  // "Невозможно осуществить позиционирование в файле". Without grow no bank is made.
  bool Seek(bool grow, bool raiseMissing, int64_t position);
  // The bytes of the stream from the position; bytes beyond its end are zeros.
  void Read(void* buffer, int64_t length, int64_t position);
  // Writes and flushes each bank written to; answers the end position.
  int64_t Write(const void* buffer, int64_t length, int64_t position);
  int64_t TotalSize() const { return totalSize_; }

  TZnBytesBank& BytesBank(int32_t index) const;

 protected:
  int64_t totalSize_ = 0;
  // The last positioning.
  int32_t currentBank_ = 0;
  int64_t currentOffset_ = 0;

 private:
  void RecountSize();
};

class TZnsDatBlock : public TZnsBytesBlock {
 public:
  using TZnsBytesBlock::TZnsBytesBlock;
  const TZnsBlockKind& Kind() const override;
  // Total size / 4.
  int64_t EntryCount() const { return TotalSize() / 4; }
};

class TZnsObjDatBlock : public TZnsDatBlock {
 public:
  using TZnsDatBlock::TZnsDatBlock;
  static const TZnsBlockKind kKind;
  const TZnsBlockKind& Kind() const override { return kKind; }
};

class TZnsListDatBlock : public TZnsDatBlock {
 public:
  using TZnsDatBlock::TZnsDatBlock;
  static const TZnsBlockKind kKind;
  const TZnsBlockKind& Kind() const override { return kKind; }
};

// Object data: records at addresses (bank, cluster).
class TZnsObjectsBlock : public TZnSBlock {
 public:
  using TZnSBlock::TZnSBlock;
  static const TZnsBlockKind kKind;
  const TZnsBlockKind& Kind() const override { return kKind; }

  TZnObjBank& ObjBank(int32_t index) const;
  // The record's cell at the address (the caller owns it); nil for address 0.
  TCellPtr ReadObject(uint32_t address);
  TCellPtr ReadRecordAt(int32_t bank, int32_t cluster);
  // False when the bank or the cluster in it is not valid.
  bool ReadPrefixAt(int32_t bank, int32_t cluster, TZnPrefix& prefix);
  // False, or with raiseMissing "Заголовок объекта не прочитан".
  bool ReadPrefixOf(uint32_t address, TZnPrefix& prefix, bool raiseMissing);
  int64_t GetUsableClusters(int32_t bank);
  // Counts the write and logs every 1000th.
  void WriteObjectAt(int32_t bank, int32_t cluster, uint32_t expectedChecksum, uint32_t id,
                     PCell cell);
  // The same with the packed size already taken (CellObjSize of the cell).
  void WriteObjectAt(int32_t bank, int32_t cluster, uint32_t expectedChecksum, uint32_t id,
                     PCell cell, int32_t size);
  void WritePrefixAt(int32_t bank, int32_t cluster, const TZnPrefix& prefix);

  int64_t RecordsWritten() const { return recordsWritten_; }
  int64_t PrefixesWritten() const { return prefixesWritten_; }

 private:
  int64_t recordsWritten_ = 0;
  int64_t prefixesWritten_ = 0;
};

// The map: free clusters per object data bank; its first bank carries the bank counts,
// its last the geometry and the save counter.
class TZnsMapBlock : public TZnsBytesBlock {
 public:
  using TZnsBytesBlock::TZnsBytesBlock;
  static const TZnsBlockKind kKind;
  const TZnsBlockKind& Kind() const override { return kKind; }

  // A new map bank gets the communicator's cluster size and clusters per bank.
  void BankCreated(TZnStoreBank& bank) override;

  TZnMapBank& MapBank(int32_t index) const;
  // From the last map bank; 0 without banks.
  int32_t GetSaveCounter();
  int32_t GetStoredClusterSize();
  int32_t GetStoredClustersPerBank();
  // From the first map bank; 0 without banks.
  int32_t GetDataBankCount();
  int32_t GetObjDatBankCount();
  int32_t GetListDatBankCount();
  // Into the first map bank, made when there is none.
  void SetDataBankCount(int32_t count);
  void SetObjDatBankCount(int32_t count);
  void SetListDatBankCount(int32_t count);
};

}  // namespace zn
