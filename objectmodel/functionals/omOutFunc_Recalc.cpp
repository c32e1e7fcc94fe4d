/*
 * Runs a recalculation as a side effect of a read: Calculate takes the object, attribute and
 * element from the call's point and hands them to the data engine of the current thread's context,
 * ignoring the stored value.
 */
#include "objectmodel/functionals/omOutFunc_Recalc.h"

#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/omSessionContext.h"

namespace zn {

constinit TUnitLog gOutFuncRecalcLog("omOutFunc_Recalc");

void RegisterOutFuncRecalc() {
  gOutFuncRecalcLog.Open();
}

void UnregisterOutFuncRecalc() {
  gOutFuncRecalcLog.Close();
}

namespace {

constexpr int32_t kDataTypesIDT = 1;
constexpr uint8_t kAnySingle = 188;  // non-array, single, list, base, complex

}  // namespace

void TOutFunc_Recalc::FillDecl(TOutFuncDeclImpl& decl) const {
  // The base fill resets the shapes and the activity flag, so the values below must follow it.
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Пересчет"_cp;
  decl.Fields.Description = "Исполняет пересчет значения атрибута"_cp;
  decl.SourceType_ = kDataTypesIDT;
  decl.SourceShapes_ = kAnySingle;
  decl.NotActive_ = true;
}

TType* TOutFunc_Recalc::GetResultTypeFor(const TFuncPnt& point) const {
  return StandardTypeAtPoint(point, kDataTypesIDT);
}

std::unique_ptr<TOutResult> TOutFunc_Recalc::Calculate(const TOutCallRec& call) {
  auto* object = call.Point != nullptr ? dynamic_cast<TStructValImpl*>(call.Point->GetObj()) : nullptr;
  TAttr* attr = call.Point != nullptr ? call.Point->GetAttr() : nullptr;
  if (object != nullptr && attr != nullptr)
    ThreadContextImpl().Engine().Recalc(*object, *attr, call.Point->GetElem());
  // An empty result, not null, comes back whether or not a recalculation was ordered; without a
  // struct object or an attribute it is skipped.
  return std::make_unique<TOutResult>();
}

}  // namespace zn
