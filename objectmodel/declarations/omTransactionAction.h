// Transaction actions: the actions that a transaction records, stores in the journal and
// executes again after a failure.
//
// A transaction action writes its data into a value point (SaveToPoint) and reads it
// back (LoadFromPoint). A stored action names its class by its number in the one
// process-wide `TTransactionActionList`; it is rebuilt as GetClass(number), the class's
// plain constructor, then LoadFromPoint. The numbers are the order of registration, so
// that order is part of every stored journal: the data engine's start-up fills the list
// in one fixed order, and nothing registers itself.
//
// The registry is filled once at start-up and only read afterwards, by any thread; it
// has no lock. Actions themselves belong to the thread of their session.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "foundation/Cells.h"
#include "foundation/Lists.h"
#include "objectmodel/declarations/StoragePoints.h"
#include "objectmodel/declarations/omDataAction.h"

namespace zn {

class TAtomClass;
class TAtomDataAddr;
class TAtomValue;
class TCustomTransactionAction;

// The class descriptor of a transaction action kind: what the registry holds.
class TTransactionActionClass : public TActionClass {
 public:
  using TActionClass::TActionClass;

  // A new action by the plain constructor; EAbstractError for an abstract class.
  std::unique_ptr<TCustomTransactionAction> Create() const;
};

// The base of the actions that can be stored in a transaction.
class TCustomTransactionAction : public TOMDataAction {
 public:
  using TClassDescriptor = TTransactionActionClass;
  static const TTransactionActionClass& StaticClass();
  const TClassInfo& ClassType() const override { return StaticClass(); }
  const TActionClass& ActionClass() const override { return StaticClass(); }
  // The action's class as the registry knows it.
  const TTransactionActionClass& TransactionActionClass() const {
    return static_cast<const TTransactionActionClass&>(ActionClass());
  }

  // Create: the plain constructor, every flag clear.
  TCustomTransactionAction() = default;
  // CreateRecorded: a new action of class T made with the arguments, then Recorded set.
  template <typename T, typename... TArgs>
  static std::unique_ptr<T> CreateRecorded(TArgs&&... args) {
    static_assert(std::is_base_of_v<TCustomTransactionAction, T>);
    auto action = std::make_unique<T>(std::forward<TArgs>(args)...);
    action->Recorded = true;
    return action;
  }

  // Copies the TOMDataAction state, NoEffect and Recorded; Applied is not copied. A
  // source that is not a transaction action raises EInvalidCast (after the refusal of a
  // copy that is not deep).
  void Assign(const TOMDataAction& source, bool deep) override;

  // --- Virtual operations after those of TOMDataAction, in slot order --------------

  // Writes the action's data into the point; the base writes nothing.
  virtual void SaveToPoint(HDSPPtr& point) const;
  // Reads the action's data back; the base reads nothing.
  virtual void LoadFromPoint(const HDSPPtr& point);
  // Whether the action is executed again when stored transactions are re-executed.
  virtual bool isReexecutable() const { return true; }
  // The address of the object the action works on (not owned); nil in the base.
  virtual const TAtomDataAddr* GetTargetObj() const { return nullptr; }

  // --- Stored form -----------------------------------------------------------------

  // SaveToPoint into a point over a new empty block; a packed copy of the point's cell
  // object, owned by the caller.
  TCellPtr SaveToCellObj() const;
  // LoadFromPoint from a point over the cell object, which stays the caller's.
  static void LoadFromCellObj(TCustomTransactionAction& action, PCell cellObject);
  // The atom of that class made from the data stored at (index, item) of the point; a
  // null atom when nothing is stored there.
  static std::unique_ptr<TAtomValue> ReadAtom(const HDSPPtr& point, const TAtomClass& atomClass,
                                              int32_t index, int32_t item);

  // Set by Execute when the action changed nothing: such an action is not recorded in
  // the transaction.
  bool NoEffect = false;
  // The engine mode, set by CreateRecorded. The engine executes a deferred sub-action
  // with it set so that the sub-action enters the transaction's action list as an entry
  // of its own.
  bool Recorded = false;
  // Record only: set by code that has already made the change itself; the engine records
  // the action without executing it (the actions queued for it still run).
  bool Applied = false;
};

// The registry of transaction action classes by number, counted from 1 in the order of
// registration. The classes are not owned (class descriptors live for the process).
class TTransactionActionList : public TObject {
  ZN_CLASS(TTransactionActionList, TObject)

 public:
  TTransactionActionList() = default;
  TTransactionActionList(const TTransactionActionList&) = delete;
  TTransactionActionList& operator=(const TTransactionActionList&) = delete;

  // Appends the class and answers its number. A class registered twice keeps its first
  // number for IndexOf.
  int32_t Register(const TTransactionActionClass& actionClass);
  // The class of the number; a number outside 1..Count raises the list index error.
  const TTransactionActionClass& GetClass(int32_t number) const;
  // The number of the class; 0 when it is not registered.
  int32_t IndexOf(const TClassInfo& actionClass) const;
  void Clear() { classes_.Clear(); }
  int32_t Count() const { return classes_.Count(); }

 private:
  TIndexList classes_{freeKeep};
};

// The process-wide registry; nil before StartTransactionActionList.
TTransactionActionList* TransactionActionList();
// Makes the registry, or empties it when it exists, and answers it: the first step of the
// data engine's start-up, which then registers its classes in their fixed order.
TTransactionActionList& StartTransactionActionList();
// Frees the registry (at the declarations' shutdown); nothing when there is none.
void FreeTransactionActionList();

}  // namespace zn
