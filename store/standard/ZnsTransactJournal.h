// The transaction journal: journal banks ("znj", cluster size 1) holding one record per
// committed transaction, back to back. A record at position p (1-based) starts at data
// byte p - 1: the 12-byte prefix (size, checksum, transaction id) and the packed cell
// object of the transaction record, whose property cell begins with the transaction id.
//
// Durability: header offset 90 of a journal bank holds the position of the last record
// whose append was flushed. At the next load everything after that record is cut, and a
// bank left open for writing (-1) gets the id of that record as its saved value. The
// flush position is written on every commit that asks for a flush, when a bank is
// rotated, by FlushJournal, and before a modified journal bank is closed.
//
// A commit writes its record and the position that names it and then syncs once, so a
// crash during that sync may leave the position on disk without the whole record. The
// load of a bank left open for writing therefore takes the record at the position only
// when it is whole (prefix within the data, size and checksum agreeing); otherwise the
// position falls back to the last whole record before it, found by walking the records
// from the first one, and what follows that record is cut. The records before the named
// one were synced by earlier commits; the walk checks each of them the same way and
// stops at the first that is not whole. A bank closed properly is judged by its prefix
// alone, as before: its tail was synced at the close.
//
// Ids are strictly increasing: an id not above the journal's last is refused (or
// ignored when asked); a gap is only logged. A bank is rotated before a record would
// take it past the bank data capacity.
//
// In a read-only store the repairs at load change nothing: a bank that needs one stays
// as read and its block is not integral.
//
// The journal is written by one commit at a time and enumerated before normal work; it
// has no lock of its own.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/Cells.h"
#include "store/standard/ZnStoreBank.h"
#include "store/standard/ZnsBlocks.h"

namespace zn {

class TZnTransactBank : public TZnCustomObjBank {
 public:
  using TZnCustomObjBank::TZnCustomObjBank;

  std::string_view GetKindName() const override { return kKindTransactBank; }
  int32_t GetClusterSize() const override { return 1; }
  // The base test and the flush position.
  void Test() override;
  // Copies the flush position.
  void AssignHeader(TZnStoreBank& source, int32_t copyKind) override;
  // Writes the flush position of a modified bank, so that a clean close keeps every
  // record appended.
  void BeforeClose(bool modified) override;
  // The repair at load (see the unit's note); it opens the bank for writing only when
  // there is something to change, and closes it again afterwards.
  bool AfterLoad() override;

  // --- Reading by cursor ---
  void Rewind() { cursor_ = 1; }
  // Reads the record at the cursor into the cursor buffer and moves past it; false at
  // the end of the data.
  bool ReadNext();
  PCell CursorRecord() const { return cursorRecord_.get(); }
  uint32_t CursorID() const;
  int64_t Cursor() const { return cursor_; }

  // --- First and last ---
  // The record at position 1 into the tail buffer; nil for an empty bank.
  PCell ReadFirst();
  uint32_t FirstID();
  // The record at the flush position into the tail buffer; nil without one.
  PCell ReadLast();
  uint32_t LastID();

  // --- Appending ---
  void Append(uint32_t id, PCell record);
  void AppendAndFlush(uint32_t id, PCell record, bool flush);
  // When the bank is modified: flushes and, after an append, writes the append position
  // to offset 90 and flushes again.
  void FlushPosition();
  int32_t GetFlushPosition() { return ReadField(kFieldFlushPosition); }
  int64_t AppendPosition() const { return appendPosition_; }

  // Cuts the bank right after the record of the id; nothing when it has none.
  void TruncateAfter(uint32_t id);
  // A copy of the record of the id (the caller owns it); nil when the bank has none.
  TCellPtr FindByID(uint32_t id);
  // Checks every record; true when all are sound. Faults are logged.
  bool Verify();

 private:
  // The position after the record at the 1-based position when its prefix and the size
  // it gives lie in the data, and with whole also the object's size and the checksum of
  // its bytes agree with the prefix; 0 otherwise.
  int64_t RecordEnd(int64_t position, int64_t dataSize, bool whole);
  // The position of the last whole record of the unbroken run from position 1 that
  // starts before the limit; 0 when there is none.
  int64_t LastWholeRecordBefore(int64_t limit, int64_t dataSize);
  // Reads the record at the 1-based position; answers the position after it.
  int64_t ReadRecordAtPosition(int64_t position, TCellPtr& into, TZnPrefix* prefix = nullptr);
  // The index of record positions by id, built on demand and dropped on every change.
  void BuildIndex();
  void DropIndex() {
    index_.clear();
    indexBuilt_ = false;
  }
  // Offset 90; a position beyond the header's numbers raises.
  void WriteFlushPosition(int64_t position);
  // Cuts the data to the length, logging the cut.
  void CutData(int64_t dataSize);
  void LogPrefix(const TZnPrefix& prefix);

  TCellPtr tailRecord_;
  TCellPtr cursorRecord_;
  std::map<uint32_t, int64_t> index_;  // id -> record position
  bool indexBuilt_ = false;
  uint32_t firstIndexed_ = 0;
  uint32_t lastIndexed_ = 0;
  int64_t cursor_ = 1;
  int64_t appendPosition_ = 0;
};

class TZnsTransactBlock : public TZnSBlock {
 public:
  using TZnSBlock::TZnSBlock;
  static const TZnsBlockKind kKind;
  const TZnsBlockKind& Kind() const override { return kKind; }

  // Integral only when the last id equals the version and no bank is empty.
  void AfterScan() override;
  // Deletes every bank with an empty data area (not in a read-only store).
  void RepairOnLoad() override;

  TZnTransactBank& TransactBank(int32_t index) const;
  uint32_t GetFirstID();
  uint32_t GetLastID();
  // No bank, or every bank's data is empty (the base's IsEmpty, no bank, stays for the
  // block's own bookkeeping).
  bool IsEmpty();

  // Appends the record of the id; see the unit's note. Raises "Переданная транзакция
  // младше последней" for an id not above the last unless ignoreOlder is set.
  void Append(uint32_t id, PCell record, bool ignoreOlder, bool flush);
  // Removes the transactions after the id; answers how many.
  int32_t TruncateAfter(uint32_t id);

  // --- Enumeration ---
  void EnumReset();
  bool EnumNext();
  // Positions the enumeration on the id; an id before the first record positions nothing
  // (the next EnumNext gives the first record).
  void EnumSeek(uint32_t id);
  PCell EnumCurrent() const;
  uint32_t EnumCurrentID() const;
  // The bank being enumerated; 0 while not enumerating.
  int32_t EnumBank() const { return enumBank_; }

  // The last bank's last record (owned by the bank); nil without banks.
  PCell GetLastRecord();
  PCell LastTailRecord() const { return lastTail_; }
  TCellPtr FindByID(uint32_t id);
  void FlushAll();
  bool Verify(bool stopAtFirstError);
  // A new journal bank with that number.
  TZnTransactBank& CreateBank(int32_t number);

 private:
  int32_t enumBank_ = 0;
  PCell lastTail_ = nullptr;
};

}  // namespace zn
