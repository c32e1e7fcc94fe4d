// Data actions: the objects through which every change of data or metadata is made.
//
// The data engine executes an action inside a modify transaction: it pushes the action
// on the session's `TDataActionStack`, runs `ExecuteNow`, then executes the actions the
// running one deferred into the top list, and pops. An action may also carry a list of
// sub-actions of its own (`SubActions`), which the engine moves to the copy it records.
//
// Every action class has one class descriptor, `TActionClass`: the class reference that
// makes a new action by the plain constructor and answers the class-level caption and
// hint. A class joins in with ZN_ACTION_CLASS and defines its class operations as the
// static members ClassGetCaption and ClassGetHint (a kind without a hint of its own
// answers its caption there):
//
//     class TMyAction : public TCustomTransactionAction {
//       ZN_ACTION_CLASS(TMyAction, TCustomTransactionAction)
//      public:
//       static std::string ClassGetCaption() { return "..."; }
//       static std::string ClassGetHint() { return ClassGetCaption(); }
//      protected:
//       void Execute() override;
//     };
//
// Every concrete action class needs a public plain constructor: a recorded action is
// rebuilt from its class alone (Clone, and the journal through the class registry of
// omTransactionAction.h).
//
// Ownership: an action owns its sub-action list and the list owns its actions; lists
// move between owners as std::unique_ptr. Actions, their lists and a stack belong to one
// session of the data engine and are used by its thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/Lists.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TOMDataAction;
class TOMDataActionList;

// The class descriptor of an action kind.
class TActionClass : public TClassInfo {
 public:
  // Class-level operations; a kind inherits those it does not define.
  struct TOps {
    std::string (*GetCaption)();
    std::string (*GetHint)();
  };

  TActionClass(std::string_view name, const TClassInfo* parent, TClassFactory factory,
               const TOps& ops)
      : TClassInfo(name, parent, factory), ops_(ops) {}

  // A new action by the plain constructor; EAbstractError for an abstract class.
  std::unique_ptr<TOMDataAction> Create() const;

  // The kind's caption ("Новые метаданные") and its longer explanation.
  std::string GetCaption() const { return ops_.GetCaption(); }
  std::string GetHint() const { return ops_.GetHint(); }

 private:
  const TOps ops_;
};

// Declares an action class's descriptor and answers it from ClassType and ActionClass.
// Put it first in the class body; it leaves the access at private. The descriptor's type
// is the TClassDescriptor of the bases (TActionClass, or TTransactionActionClass under
// TCustomTransactionAction).
#define ZN_ACTION_CLASS(Self, ParentClass)                                                   \
 public:                                                                                     \
  static const TClassDescriptor& StaticClass() {                                             \
    static_assert(std::is_abstract_v<Self> || std::is_default_constructible_v<Self>,         \
                  "an action class is rebuilt by its plain constructor");                    \
    static const TClassDescriptor info(#Self, &ParentClass::StaticClass(),                   \
                                       ::zn::detail::DefaultFactoryOf<Self>(),               \
                                       {&Self::ClassGetCaption, &Self::ClassGetHint});       \
    return info;                                                                             \
  }                                                                                          \
  const ::zn::TClassInfo& ClassType() const override {                                       \
    return Self::StaticClass();                                                              \
  }                                                                                          \
  const ::zn::TActionClass& ActionClass() const override {                                   \
    return Self::StaticClass();                                                              \
  }                                                                                          \
                                                                                             \
 private:

// The base of every data action.
class TOMDataAction : public TObject {
 public:
  using TClassDescriptor = TActionClass;
  static const TActionClass& StaticClass();
  const TClassInfo& ClassType() const override { return StaticClass(); }
  virtual const TActionClass& ActionClass() const { return StaticClass(); }

  TOMDataAction();
  TOMDataAction(const TOMDataAction&) = delete;
  TOMDataAction& operator=(const TOMDataAction&) = delete;
  // Frees the sub-action list with its actions.
  ~TOMDataAction() override;

  // --- Virtual operations, in slot order -------------------------------------------
  // (Execute, slot 0, is protected below: the engine runs it through ExecuteNow.)

  // Text describing this action for logs; the base gives "нет описания".
  virtual std::string GetDescription() const;
  // Class operations: abstract here (EAbstractError).
  static std::string ClassGetCaption();
  static std::string ClassGetHint();
  // Copies the state of another action of the same class. The base refuses a copy that
  // is not deep with "данный тип клонирования не поддерживается" and copies Flag: the
  // sub-action list is not copied, the engine moves it to the copy.
  virtual void Assign(const TOMDataAction& source, bool deep);
  // Whether a failure may be tolerated: the engine then runs the action in a nested save
  // point of its own and a failure rolls back only that.
  virtual bool IsOptional() const { return false; }
  // Forgets the results of an earlier execution before the next one; the base clears
  // Flag (an object-creating action also forgets the object it created).
  virtual void Reset() { Flag = 0; }

  // --- Operations ------------------------------------------------------------------

  // The caption and the hint of the action's class.
  std::string GetCaption() const { return ActionClass().GetCaption(); }
  std::string GetHint() const { return ActionClass().GetHint(); }
  // A new action of the action's own class (plain constructor), then Assign(action,
  // deep) into it.
  static std::unique_ptr<TOMDataAction> Clone(const TOMDataAction& action, bool deep);
  void ExecuteNow() { Execute(); }
  std::string DescriptionText() const { return GetDescription(); }

  // The sub-action list, created when missing.
  TOMDataActionList& SubActions();
  // Its count; 0, and no list made, when the action has none.
  int32_t SubActionCount() const;
  // The list for reading; nil when the action has none.
  const TOMDataActionList* SubActionList() const { return subActions_.get(); }
  // Hands the list (nil when none) to the caller and leaves the action without one.
  std::unique_ptr<TOMDataActionList> TakeSubActions();
  // Frees the current list and takes the given one (nil leaves the action without one).
  void SetSubActions(std::unique_ptr<TOMDataActionList> list);

  // A byte flag of the action's own use, which the data engine clears before every
  // execution.
  uint8_t Flag = 0;

 protected:
  // Applies the action in the calling thread's session context.
  virtual void Execute() = 0;

 private:
  std::unique_ptr<TOMDataActionList> subActions_;
};

// An owning list of actions, counted from 1; an action is freed when it is deleted or
// when the list is cleared or freed.
class TOMDataActionList : public TObject {
  ZN_CLASS(TOMDataActionList, TObject)

 public:
  TOMDataActionList() = default;
  TOMDataActionList(const TOMDataActionList&) = delete;
  TOMDataActionList& operator=(const TOMDataActionList&) = delete;
  ~TOMDataActionList() override;

  // Appends; answers the 1-based index.
  int32_t Add(std::unique_ptr<TOMDataAction> action);
  // Takes the other list's actions one by one from its front, appends them in that
  // order and frees the emptied list (nil moves nothing).
  void MoveAllFrom(std::unique_ptr<TOMDataActionList> list);
  void Clear();
  // Frees and removes action i. An index outside 1..Count raises the list index error,
  // as do Extract and Get.
  void Delete(int32_t i);
  // Removes action i without freeing it and hands it to the caller.
  std::unique_ptr<TOMDataAction> Extract(int32_t i);
  void DeleteFirst() { Delete(1); }
  TOMDataAction* Get(int32_t i) const;
  int32_t Count() const { return list_.Count(); }

 private:
  TIndexList list_{freeObject};
};

// The actions that are executing, innermost last, each with the list of the actions it
// deferred. The stack does not own the actions; it owns the lists.
class TDataActionStack : public TObject {
  ZN_CLASS(TDataActionStack, TObject)

 public:
  TDataActionStack() = default;
  TDataActionStack(const TDataActionStack&) = delete;
  TDataActionStack& operator=(const TDataActionStack&) = delete;
  ~TDataActionStack() override;

  // Appends the action (not owned) with a new empty list.
  void Push(TOMDataAction* action);
  // Answers the top action and removes it with its list, which is freed with the actions
  // still in it. An empty stack raises the list index error.
  TOMDataAction* Pop();
  // nil for an empty stack.
  TOMDataAction* Top() const;
  TOMDataActionList* TopList() const;
  // Appends the action to the top list; an empty stack raises the list index error (and
  // the action is freed).
  void AddToTop(std::unique_ptr<TOMDataAction> action);
  void Clear();
  int32_t Count() const { return actions_.Count(); }

 private:
  TIndexList actions_{freeKeep};
  TIndexList lists_{freeObject};
};

// Tests and changes of one-byte sets.
// True when every bit of flags is set in value (always for no flags).
inline bool FlagsInclude(uint8_t value, uint8_t flags) {
  return (value & flags) == flags;
}
// True when at least one bit of flags is set in value.
inline bool FlagsAny(uint8_t value, uint8_t flags) {
  return (value & flags) != 0;
}
// Sets the bits of flags in the set.
inline void FlagsAdd(uint8_t& set, uint8_t flags) {
  set = static_cast<uint8_t>(set | flags);
}

}  // namespace zn
