// The late-transactions file of a session context: actions deferred by a modify
// transaction, grouped by number, which the transaction engine executes afterwards in
// modify transactions of their own, at most 100 groups per transaction.
//
// The file starts with a text header of 100 blanks; then records follow up to the end of
// the file, each: i32 group, u32 class index in the transaction-action class list, u32
// data length N, two zero words, and the N bytes of the action's saved block.
//
// The file is named "LateTrans " with the date and the time (short date format, a blank,
// long time format; every `"*/:<>?\|` made "_") and ".tmp", in the temp folder; it is
// created exclusively (mode 0600), so two contexts that defer actions in the same second
// get files of their own: a name that exists gives way to the next "..._N.tmp". The object
// belongs to one session context; the file stays on disk when the object is freed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/platform/DateUtils.h"

namespace zn {

class TCustomTransactionAction;
class TFileStreamWithTextHeader;
class TTransactionEngineImpl;

// The name the file gets at that moment, without the "_N" of a name taken.
std::string LateTransactionsFileName(TDateTime moment);

class TLateTransactionsFile {
 public:
  static constexpr int32_t kHeaderSize = 100;
  static constexpr int32_t kRecordHeadSize = 20;
  // A group change count per transaction.
  static constexpr int32_t kGroupsPerTransaction = 100;

  // Creates a new file in the folder (made when missing) named for the moment.
  static std::unique_ptr<TLateTransactionsFile> Create(std::string_view folder, TDateTime moment);
  ~TLateTransactionsFile();
  TLateTransactionsFile(const TLateTransactionsFile&) = delete;
  TLateTransactionsFile& operator=(const TLateTransactionsFile&) = delete;

  const std::string& FileName() const { return fileName_; }
  // Appends one record for the action, whose class must be registered.
  void AddAction(const TCustomTransactionAction& action, int32_t group);
  // Back to the first record.
  void Rewind();
  // Reads the next record; false at the end. A record that does not fit the file or names
  // an unknown class raises.
  bool ReadNext();
  TCustomTransactionAction* CurrentAction() const { return current_.get(); }
  int32_t CurrentGroup() const { return currentGroup_; }

 private:
  TLateTransactionsFile(std::string fileName, std::unique_ptr<TFileStreamWithTextHeader> stream);

  std::string fileName_;
  std::unique_ptr<TFileStreamWithTextHeader> stream_;
  std::unique_ptr<TCustomTransactionAction> current_;
  int32_t currentGroup_ = 0;
};

// Executes the file's actions in modify transactions of the user: a new transaction at
// every 100th group change (logged "Отложенные транзакции... итерация № " and the
// record's group); a failure rolls back the open transaction only and passes on. Nothing
// without a file.
void ProcessLateTransactions(TTransactionEngineImpl& engine, TLateTransactionsFile* file,
                             uint32_t user);

}  // namespace zn
