// The store convertor: moves an installation from the personal object service's two
// files (the unitary data store and its journal, in "sdb" of the start folder) into a
// new standard store (the folders "zns/WorkArea", "zns/RollBack" and "zns/RollBack2" of
// the start folder). It copies the journal's transactions under their own ids, every
// object and list as a whole cell object, the data version and the id counters.
//
// The new store always begins empty, so a conversion that failed runs again from the
// start at the next data start-up: any error closes every store and passes on, and the
// old files are deleted only after success (with option bit 1; bit 0 skips the
// transactions). A deletion that fails raises an error naming the file, since a start
// that went on would convert again over a store sessions have changed since; the journal
// goes first and the data file last, so that the data is never lost before its journal.
//
// The old files are read through the narrow readers below; the personal service's own
// classes implement them (PersonalStoreFiles), tests use doubles. Objects and lists are
// copied one at a time and freed at once. Progress goes to the channel
// "DataStoreConvertor" once per 1000 ids.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Cells.h"
#include "foundation/SysLog.h"

namespace zn {

class TObjServParams;

inline constexpr int32_t kConvertSkipTransactions = 1;
inline constexpr int32_t kConvertDeleteOldFiles = 2;

// The old data store as the convertor reads it.
class TPersonalDataReader {
 public:
  virtual ~TPersonalDataReader() = default;
  // The object or list cell object of the id (the caller's); nil when absent.
  virtual TCellPtr ReadCell(uint32_t id) = 0;
  // Object ids count up from 1, list ids down from 0x7FFFFFFF; both are the next free.
  virtual uint32_t NextObjId() = 0;
  virtual uint32_t NextListId() = 0;
  // The id of the last transaction applied to the data.
  virtual uint32_t DataVersion() = 0;
};

// The old journal as the convertor reads it.
class TPersonalJournalReader {
 public:
  virtual ~TPersonalJournalReader() = default;
  // The next transaction in journal order, and its id; false at the end.
  virtual bool ReadNext(uint32_t& id) = 0;
  // The transaction ReadNext read last; the reader's, valid until the next call.
  virtual PCell Current() = 0;
};

// Opens the old files (each only when it exists).
class TPersonalStoreFiles {
 public:
  virtual ~TPersonalStoreFiles() = default;
  virtual std::unique_ptr<TPersonalDataReader> OpenData(const std::string& fileName) = 0;
  virtual std::unique_ptr<TPersonalJournalReader> OpenJournal(const std::string& fileName) = 0;
};

// The readers over the personal service's unitary stores.
TPersonalStoreFiles& PersonalStoreFiles();

// The old files: the parameters' transaction file when set, else "sdb/STransactStore.znt"
// of the start folder; always "sdb/SDataStore.znb" of the start folder.
std::string PersonalTransactStoreFile(const TObjServParams& params);
std::string PersonalDataStoreFile();

// See the head of the file.
void ConvertPersonalStore(const TObjServParams& params, int32_t options,
                          TPersonalStoreFiles& files);
void ConvertPersonalStore(const TObjServParams& params, int32_t options);

void RegisterDataStoreConvertor();
void UnregisterDataStoreConvertor();

}  // namespace zn
