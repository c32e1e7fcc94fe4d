// The journal of the simple data service: every committed transaction of a single-user
// installation appended as one record to one file (layout in UnitaryFormat.h). At start
// the journal is compared with the data store to find what was lost or must be executed
// again; the personal service keeps a second journal of the same format for the
// transactions waiting to be executed again.
//
// Crash safety: an append writes and flushes the record before the header's last-record
// offset points at it, so the header is the commit point; opening cuts what lies
// behind the last record. A rewritten journal is built under the name + "tmp", renamed
// to the name + "new" and swapped in; a journal that finds the "new" file at opening
// completes the swap.
//
// The read position of NextTransaction is independent of appends. The journal has no
// lock: the transaction engine appends under its commit lock, the rest runs at start.
// The counters that the statistics read are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Streams.h"

namespace zn {

class TCustomTransactionStore {
 public:
  TCustomTransactionStore() = default;
  TCustomTransactionStore(const TCustomTransactionStore&) = delete;
  TCustomTransactionStore& operator=(const TCustomTransactionStore&) = delete;
  virtual ~TCustomTransactionStore() = default;

  // The number of the record the header points at; 0 without one.
  virtual uint32_t LastTransactionId() = 0;
  // NextTransaction from the start: the first number, 0 without a record.
  virtual uint32_t FirstTransactionId() = 0;
  // id 0 restarts from the first record. Reads the record at the read position into
  // CurrentRecord and its number into id; false at the end.
  virtual bool NextTransaction(uint32_t& id) = 0;
  // A copy of the record of the number; nil for an empty journal. A number that is not
  // there reads past the end and raises the read error.
  virtual TCellPtr FindTransaction(uint32_t id) = 0;
  // A copy of the last record; nil without one.
  virtual TCellPtr ReadLastTransaction() = 0;
  // Counts the record; the kinds append it.
  virtual void AppendTransaction(uint32_t id, PCell obj, bool noFlush);
  // Cuts every record after the one of the number (all of them for 0).
  virtual void CutAfter(uint32_t id) = 0;
  virtual void Clear() = 0;
  virtual void BackupTo(const std::string& folder) = 0;
  // Keeps only the last record.
  virtual void Compact() = 0;

  // The record NextTransaction read last (the journal's); nil before.
  PCell CurrentRecord() const { return currentRecord_.get(); }
  int32_t WrittenCount() const { return writtenCount_; }
  int32_t WrittenBytes() const { return writtenBytes_; }
  uint32_t LastWrittenId() const { return lastWrittenId_; }

 protected:
  void SetCurrentRecord(TCellPtr record) { currentRecord_ = std::move(record); }

 private:
  TCellPtr currentRecord_;
  std::atomic<int32_t> writtenCount_{0};
  std::atomic<int32_t> writtenBytes_{0};
  std::atomic<uint32_t> lastWrittenId_{0};
};

class TUnitaryTransactStore : public TCustomTransactionStore {
 public:
  // Completes an interrupted swap, then opens with the checks.
  explicit TUnitaryTransactStore(std::string fileName);
  ~TUnitaryTransactStore() override;

  uint32_t LastTransactionId() override;
  uint32_t FirstTransactionId() override;
  bool NextTransaction(uint32_t& id) override;
  TCellPtr FindTransaction(uint32_t id) override;
  TCellPtr ReadLastTransaction() override;
  void AppendTransaction(uint32_t id, PCell obj, bool noFlush) override;
  void CutAfter(uint32_t id) override;
  void Clear() override;
  void BackupTo(const std::string& folder) override;
  void Compact() override;

  const std::string& FileName() const { return fileName_; }
  // Closes the file (the object is then only fit to be freed or opened again).
  void Close();
  // Opens the file (a missing one is created, a short one gets a fresh header); unless
  // asked to skip them, converts an older format and cuts what lies behind the last
  // record.
  void Open(bool skipChecks);

 private:
  void FinishRename();
  void ConvertOldFormat();
  void CutTail();
  // The header's last-record offset.
  int64_t LastOffset();
  void SetLastOffset(int64_t offset);
  // Reads the record at the offset into the buffer; answers its size.
  int32_t ReadAt(int64_t offset);
  TCellPtr BufferCopy(int32_t size) const;
  TFileStream& File() const;

  std::string fileName_;
  std::unique_ptr<TFileStream> file_;
  std::vector<uint8_t> buffer_;
  int64_t readPosition_ = 0;
};

// The transaction number of a record (word 0 of its property record); 0 for nil.
uint32_t TransactionNumber(PCell record);

}  // namespace zn
