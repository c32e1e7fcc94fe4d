// Transaction records: the stored form of one modify transaction, built in place while
// the transaction runs and handed to the object service at commit without a second
// serialisation.
//
// A record is a data block (a cell object, objectmodel/engine/storage/StoragePoints.h)
// whose property record is the 20-byte header, little-endian:
//
//   offset  width  field
//   0       u32    data version: that of the write state that committed the transaction,
//                  which is also the record's id in the journal (the object service
//                  writes it into the copy it stores); 0 while the transaction is open
//   4       u32    transaction number: the change number of its first recorded action
//   8       u32    IDO of the user who made the transaction
//   12      f64    date and time of the transaction
//
// Under the root lie two action lists: child 1 the main list (the actions recorded while
// the transaction ran, in execution order), child 2 the deferred list (recorded at
// commit). A list has one child per action, from 1; action i is a container of
//
//   i.1  an 8-byte raw cell: the class index (u32: the action's number in the action
//        class registry, omTransactionAction.h) and the stamp (i32: the change number the
//        target object had before the action, or 0)
//   i.2  the action's own saved data (its SaveToPoint at this point)
//   i.3  the nested list of the action's sub-actions, in the same form (stamps 0), only
//        when it had some
//
// so a list is read action by action without decoding the rest. The last action number
// of a record is its transaction number + the count of the main list - 1.
//
// An entry is either whole or absent: when an action fails to save itself, its entry is
// removed again before the error passes on.
//
// A record belongs to the thread of its session context until it is handed over; the
// class registry it reads is filled once at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "foundation/Cells.h"
#include "objectmodel/engine/storage/StoragePoints.h"

namespace zn {

class TCustomTransactionAction;
class TOMDataActionList;

inline constexpr int32_t kTrnHeaderSize = 20;
inline constexpr int32_t kTrnDataVersion = 0;
inline constexpr int32_t kTrnNumber = 4;
inline constexpr int32_t kTrnUser = 8;
inline constexpr int32_t kTrnTime = 12;

inline constexpr int32_t kTrnMainList = 1;
inline constexpr int32_t kTrnDeferredList = 2;

inline constexpr int32_t kActRecord = 1;
inline constexpr int32_t kActData = 2;
inline constexpr int32_t kActNested = 3;
inline constexpr int32_t kActRecordSize = 8;

using TTrnHeader = std::array<uint8_t, kTrnHeaderSize>;

// One list of saved actions, at a point of a record block.
class TActionList {
 public:
  // With owned the list frees the point.
  TActionList(std::unique_ptr<HDSPPtrImpl> point, bool owned);
  ~TActionList();
  TActionList(const TActionList&) = delete;
  TActionList& operator=(const TActionList&) = delete;

  int32_t Count() const;
  // Writes the 8-byte record of action Count + 1 and answers that index.
  int32_t Append(int32_t classIndex, int32_t stamp);
  // Removes action i with everything under it; the later actions move down one place.
  void Delete(int32_t i);
  // The class index and stamp of action i; a record that is not 8 bytes raises
  // "Запись действия в транзакции повреждена".
  void ReadRecord(int32_t i, int32_t& classIndex, int32_t& stamp) const;
  // A new point at the saved data of action i, borrowing the block.
  std::unique_ptr<HDSPPtrImpl> DataPoint(int32_t i) const;
  bool HasNested(int32_t i) const;
  // The nested list of action i, over a point of its own.
  std::unique_ptr<TActionList> NestedList(int32_t i) const;
  // A new action of the class registered under the record's class index, loaded from its
  // data (its sub-actions are not loaded: the nested list is read apart). An index the
  // registry does not have raises the list index error.
  std::unique_ptr<TCustomTransactionAction> LoadAction(int32_t i) const;

  HDSPPtrImpl& Point() const { return *point_; }

 private:
  HDSPPtrImpl* point_;
  bool owned_;
};

class TTransaction {
 public:
  // Takes the point over and builds the two lists over clones of it at children 1 and 2.
  explicit TTransaction(std::unique_ptr<HDSPPtrImpl> point);
  ~TTransaction();
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;

  // Over a stored block: not owned to read it, owned to take it over.
  static std::unique_ptr<TTransaction> CreateOver(PCell block, bool owned);
  // A new record of its own with the number and time in its header.
  static std::unique_ptr<TTransaction> CreateNew(int32_t number, double time);

  void SetUser(uint32_t ido);
  // The header as stored; zeros past a short record.
  TTrnHeader GetHeader() const;
  uint32_t GetDataVersion() const;
  int32_t GetNumber() const;
  uint32_t GetUser() const;
  double GetTime() const;
  // Number + main list's count - 1.
  int32_t LastActionNumber() const;

  // Appends the action with its sub-actions (recursively, stamps 0) to the main list.
  void AddAction(const TCustomTransactionAction& action, int32_t stamp);
  // Appends every action of the list to the target list, in order, with stamp 0; an item
  // that is not a transaction action raises EInvalidCast.
  static void AddActions(const TOMDataActionList& actions, TActionList& target);

  TActionList& MainList() const { return *main_; }
  TActionList& DeferredList() const { return *deferred_; }
  // Frees both lists and hands the point (owning its block when it did) to the caller;
  // the transaction holds nothing afterwards and may only be destroyed.
  std::unique_ptr<HDSPPtrImpl> ExtractPoint();

 private:
  static void AddActionTo(TActionList& list, const TCustomTransactionAction& action,
                          int32_t stamp);
  TPointRecord Header() const;

  std::unique_ptr<HDSPPtrImpl> point_;
  std::unique_ptr<TActionList> main_;
  std::unique_ptr<TActionList> deferred_;
};

}  // namespace zn
