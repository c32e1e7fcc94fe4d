/*
 * Reads one stored number, finds the layer in the object's data address, and lets the subclass's
 * Split decide what part of the number comes out. The base does the reading and the result
 * building, so a subclass supplies only its caption and its Split.
 */
#include "objectmodel/functionals/omOutFunc_Interleaving.h"

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

constinit TUnitLog gOutFuncInterleavingLog("omOutFunc_Recalc");

void RegisterOutFuncInterleaving() {
  gOutFuncInterleavingLog.Open();
}

void UnregisterOutFuncInterleaving() {
  gOutFuncInterleavingLog.Close();
}

namespace {

constexpr int32_t kNumberIDT = 15;
constexpr uint8_t kSingleBase = 168;  // non-array, single, base

}  // namespace

void TOutFuncInterleavingBase::FillSplitDecl(TOutFuncDeclImpl& decl, const TClassInfo& funcClass,
                                             std::string_view caption) const {
  // The base fill comes first because it resets the settings, including the shapes and the
  // activity flag set below.
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Description = caption;
  decl.SourceType_ = kNumberIDT;
  decl.SourceShapes_ = kSingleBase;
  decl.NotActive_ = true;
}

std::unique_ptr<TOutResult> TOutFuncInterleavingBase::Calculate(const TOutCallRec& call) {
  if (call.Point == nullptr) return nullptr;
  const auto* object = dynamic_cast<const TStructValImpl*>(call.Point->GetObj());
  // Without a struct object the layer is 0, which all three splits pass through. An amount of 100
  // on layer 2 gives -100, 0 and 100 in turn.
  const int32_t layer = object != nullptr ? object->Addr().GetLayer() : 0;
  return NewResultFloat(*call.Point, Split(NumberOrZero(call.Value), layer));
}

void TOutFunc_InterleavingSignum::FillDecl(TOutFuncDeclImpl& decl) const {
  FillSplitDecl(decl, StaticClass(), "расслоение: +/-"_cp);
}

void TOutFunc_InterleavingOnlyComing::FillDecl(TOutFuncDeclImpl& decl) const {
  FillSplitDecl(decl, StaticClass(), "расслоение: только приход"_cp);
}

void TOutFunc_InterleavingOnlyExpense::FillDecl(TOutFuncDeclImpl& decl) const {
  FillSplitDecl(decl, StaticClass(), "расслоение: только расход"_cp);
}

}  // namespace zn
