/*
 * Lets a script count the objects in its session's bin and release some of them. Each call that
 * needs the bin looks up the current session context again, so the declarations hold nothing
 * between calls. Start-up puts the unit's factory into the DBTrash slot of the root context, and
 * shutdown sets the slot back to null.
 */
#include "script/library/FunctionUnitTrash.h"

#include <cstdint>
#include <limits>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/FunctionRootContext.h"

namespace zn {

namespace trash_unit {

// The reference is borrowed from the current session. A context of another class fails the cast
// and is refused just like a missing one.
TSessionContextImpl& ThreadContext() {
  auto* context = dynamic_cast<TSessionContextImpl*>(CurrentSessionContext());
  if (context == nullptr) throw Exception("Нет текущего контекста сессии"_cp);
  return *context;
}

class TFD_TrashObjCount : public TLibraryDecl {
  ZN_CLASS(TFD_TrashObjCount, TLibraryDecl)

 public:
  TFD_TrashObjCount() { Declare("OBJCOUNT", "Количество объектов в корзине"_cp, {}, FloatPhys()); }

  TValue* Execute(TContext&, TParams&) override {
    return new TValueAtom(TAtomFloat::CreateValue(ThreadContext().TrashCount()));
  }
};

class TFD_TrashRelease : public TLibraryDecl {
  ZN_CLASS(TFD_TrashRelease, TLibraryDecl)

 public:
  TFD_TrashRelease() {
    Declare("RELEASE", "Освободить Count объектов из корзины"_cp, {{"COUNT", FloatPhys()}}, FloatPhys());
  }

  TValue* Execute(TContext& context, TParams& params) override {
    const int64_t count = GetParamAsRoundInt(params, context, "COUNT", 0);
    // A missing COUNT reads as 0 too. The answer is given before the session context is fetched,
    // so this case works without one.
    if (count == 0) return new TValueAtom(TAtomFloat::CreateValue(0));
    // A negative count is never reached, so it empties the whole bin.
    const int32_t bounded = count < 0 || count > std::numeric_limits<int32_t>::max()
                                ? std::numeric_limits<int32_t>::max()
                                : static_cast<int32_t>(count);
    // A COUNT of 3000000000 and one of -1 both arrive here as 2147483647, while 5 arrives as 5.
    return new TValueAtom(TAtomFloat::CreateValue(ThreadContext().TrashRelease(bounded)));
  }
};

}  // namespace trash_unit

void TFuncUnitDBTrash::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<trash_unit::TFD_TrashObjCount>());
  RegisterFunction(context, std::make_unique<trash_unit::TFD_TrashRelease>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitDBTrash() {
  return std::make_unique<TFuncUnitDBTrash>();
}

void RegisterFunctionUnitDBTrash() {
  SetRootUnitSlot(TRootUnitSlot::DBTrash, &CreateFuncUnitDBTrash);
}

void UnregisterFunctionUnitDBTrash() {
  SetRootUnitSlot(TRootUnitSlot::DBTrash, nullptr);
}

}  // namespace zn
