/*
 * Yields the stored number of a point on read and, inside a writing session block, raises it by 1.
 * Calculate takes the result from call.Value first, tests the session and the point, then hands
 * the number plus 1 to the virtual Increment. The base Increment queues two actions on the data
 * engine, where the first sets the object that the second writes to; the derived one executes a
 * single action that carries the object's address itself. Both build the write through
 * IncrementAction, so they share one path and one data format.
 */
#include "objectmodel/functionals/omOutFunc_AutoInc.h"

#include <utility>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

constinit TUnitLog gOutFuncAutoIncLog("omOutFunc_AutoInc");

void RegisterOutFuncAutoInc() {
  gOutFuncAutoIncLog.Open();
}

void UnregisterOutFuncAutoInc() {
  gOutFuncAutoIncLog.Close();
}

namespace {

constexpr uint8_t kSingleBase = 168;  // non-array, single, base

// The stored number: 0 for none or a null atom; an atom of another kind than a float is
// refused with the invalid-cast error.
long double StoredNumber(const TCustomVal* value) {
  const TAtomValue* atom = GetAtomOfOrNil(value);
  if (atom == nullptr || atom->IsNull()) return 0;
  const auto* number = dynamic_cast<const TAtomFloat*>(atom);
  if (number == nullptr) throw EInvalidCast();
  return number->GetAsFloat();
}

// The object the value is read at; nil when the point has none.
TStructValImpl* PointObject(const TOutCallRec& call) {
  // A missing point, a point without an object and an object of another class all end as null
  // here, so callers need one test.
  return call.Point != nullptr ? dynamic_cast<TStructValImpl*>(call.Point->GetObj()) : nullptr;
}

// The increment: the point attribute's element set to the number.
template <typename TAction>
std::unique_ptr<TAction> IncrementAction(const TOutCallRec& call, long double next) {
  auto action = std::make_unique<TAction>();
  // The path is a single step of attribute and element. Point and attribute are dereferenced
  // untested, because Calculate has already ruled out null for both.
  action->SetPath(TAtomPath::CreateSteps({static_cast<uint16_t>(call.Point->GetAttr()->IDA)},
                                         {call.Point->GetElem()}));
  const std::unique_ptr<TAtomValue> atom = TAtomFloat::CreateValue(next);
  action->SetData(atom->GetData(), atom->GetDataSize());
  return action;
}

}  // namespace

void TOutFunc_NumberAutoInc::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_CustomNumber::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Автоинкремент отсроченный"_cp;
  decl.Fields.Description = "Выполняется после того, как действие завершено."_cp;
  // The symbol the outgoing base gave before the number base cleared the texts.
  decl.Fields.Symbol = "Custom исходящий функционал"_cp;
  decl.SourceShapes_ = kSingleBase;
}

std::unique_ptr<TOutResult> TOutFunc_NumberAutoInc::Calculate(const TOutCallRec& call) {
  std::unique_ptr<TOutResult> result = Refer(call.Value);
  TSessionContextImpl* context = ThreadContextImplOrNil();
  if (context == nullptr || !context->HasBlock() || !context->IsWriteState() || context->IsReexecMode())
    return result;
  // PointObject must be tested first: it is null for a null call.Point, which keeps GetAttr from
  // being called through one.
  if (PointObject(call) == nullptr || call.Point->GetAttr() == nullptr) return result;
  // With 41 stored the caller gets 41 and 42 is passed on; with nothing stored 1 is passed on. The
  // invalid-cast error can arise only here, so reads that do not count never raise it.
  Increment(call, StoredNumber(call.Value) + 1);
  return result;
}

void TOutFunc_NumberAutoInc::Increment(const TOutCallRec& call, long double next) {
  TDataEngineImpl& engine = ThreadContextImpl().Engine();
  auto current = std::make_unique<TActionDObjSetCurrent>();
  current->SetObjAddr(CloneAsDataAddr(&PointObject(call)->Addr()));
  // Has to be queued before the increment, which carries no address of its own.
  engine.QueueAction(std::move(current));
  engine.QueueAction(IncrementAction<TActionSetAtomValue>(call, next));
}

void TOutFunc_NumberAutoInc2::FillDecl(TOutFuncDeclImpl& decl) const {
  TOutFunc_NumberAutoInc::FillDecl(decl);
  // Set again after the parent's FillDecl, which has put its own class here; the symbol and the
  // source shapes stay as the parent left them.
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Автоинкремент"_cp;
  decl.Fields.Description = "Выполняется сразу"_cp;
}

void TOutFunc_NumberAutoInc2::Increment(const TOutCallRec& call, long double next) {
  std::unique_ptr<TActionSetAtomValue2> action = IncrementAction<TActionSetAtomValue2>(call, next);
  action->SetAddr(CloneAsDataAddr(&PointObject(call)->Addr()));
  // The action is passed by reference and stays owned by this method, unlike the queued ones,
  // whose ownership moves to the engine.
  ThreadContextImpl().Engine().ExecuteAction(*action, 0);
}

}  // namespace zn
