// The modify locker closes past periods: objects of the configured class (its
// descendants, and classes whose date attribute a date-forwarding functional feeds from
// a locked date) whose date lies on or before the cut-off may not be modified, and no
// such object may get a date on or before it. The cut-off is the fixed date of the
// parameters or the date that a path reads from the root object (IDO 1).
//
// Preparation of a declaration runs once, inside lock_: the marks (IDT -> lock IDA) are
// written into a new record, which is then published through an atomic pointer with
// release order, so a reader that sees the record sees its marks complete. A record is
// prepared for one declaration and one metadata stamp of the engine; records stay
// allocated for the locker's life, so a reader never holds a freed one. The checks only
// read the published record and the parameters and take no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zn {

class TAtomDate;
class TAtomPath;
class TCustomVal;
class TDataEngineImpl;
class TDeclaration;
class TModifyCustom;
class TOMDataAction;
class TStructValImpl;

class TModifyLocker {
 public:
  // Reads the value at the path from the root object; the default asks the installed
  // access-layer services (GetObjValueByPath of IDO 1).
  using TCutoffReader = std::function<std::unique_ptr<TCustomVal>(const TAtomPath& path)>;

  TModifyLocker() = default;
  TModifyLocker(const TModifyLocker&) = delete;
  TModifyLocker& operator=(const TModifyLocker&) = delete;

  // Before an action runs: nothing without a declaration, in re-execution mode or in a
  // nested action. Prepares the declaration and, while the lock is active, checks the
  // action's object. A refusal raises the lock's transaction error (kind 0). Another
  // error while reading the object's date or the cut-off is logged ("Ошибка в
  // блокераторе модификации: " and its message) and refuses the action too, naming the
  // cause; an error of the preparation is logged and leaves the lock off.
  void Check(TDataEngineImpl& engine, TDeclaration* declaration, TOMDataAction& action);
  // The one-time preparation of the declaration (see the head of the file).
  void Prepare(TDataEngineImpl& engine, TDeclaration& declaration);
  void CheckAction(TDataEngineImpl& engine, TOMDataAction& action);
  // For every changed element (not in re-execution mode, not in a nested action;
  // prepares the declaration when needed): a new date of the lock attribute of a locked type on or
  // before a cut-off raises the transaction error.
  void CheckModify(TDataEngineImpl& engine, TModifyCustom& point);
  // Whether CheckModify has nothing to check for the engine's declaration and metadata
  // stamp: there is no declaration, or a record prepared for both keeps the lock off.
  // The engine asks it inline before every changed element's check.
  bool NothingToCheck(const TDeclaration* declaration, uint32_t stamp) const {
    if (declaration == nullptr) return true;
    const TMarks* marks = marks_.load(std::memory_order_acquire);
    return marks != nullptr && marks->declaration == declaration && marks->stamp == stamp &&
           !marks->active;
  }

  // Forgets the preparation, so that the next check prepares again with the parameters
  // as they are then (after the data layer's set-up changed them).
  void Reset();

  // Whether the lock is in force for the engine's current declaration.
  bool IsActive(const TDataEngineImpl& engine) const;
  // The lock attribute of the type, 0 when the type is not locked.
  int32_t LockAttrOf(const TDataEngineImpl& engine, int32_t idt) const;

  // Before transactions run only.
  void SetCutoffReader(TCutoffReader reader) { reader_ = std::move(reader); }

 private:
  struct TMarks {
    const TDeclaration* declaration = nullptr;
    uint32_t stamp = 0;
    bool active = false;
    std::unordered_map<int32_t, int32_t> lockAttrs;  // IDT -> IDA
  };

  // The published record when it belongs to the declaration and the engine's stamp.
  const TMarks* PreparedFor(const TDataEngineImpl& engine, const TDeclaration* declaration) const;
  static void MarkTypes(TDeclaration& declaration, TMarks& marks, int32_t lockClass,
                        int32_t lockAttr);
  // The cut-off the path reads from the root object; nil when none or not a date.
  std::unique_ptr<TCustomVal> ReadCutoff(const TAtomPath& path) const;
  // Raises when the date is on or before a cut-off; the path's cut-off with pathMessage
  // (CP1251 text) when given, else with the lock message.
  void CheckDate(TDataEngineImpl& engine, const TAtomDate& date, const TStructValImpl& object,
                 const std::string* pathMessage) const;

  std::atomic<const TMarks*> marks_{nullptr};
  // Set before transactions run; nil: the access-layer services.
  TCutoffReader reader_;

  std::mutex lock_;
  // Guarded by lock_:
  std::vector<std::unique_ptr<TMarks>> records_;
};

}  // namespace zn
