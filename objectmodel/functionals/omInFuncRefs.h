// The functionals that work on object references and object life: the direct reference,
// the deletion state and the reference filled by a flag.
//
// The direct reference computes a reference attribute from several kinds of sources and
// keeps them consistent: two active sources naming different objects refuse the change,
// an earlier active source wins over a later inactive one. When no source names an
// object it can choose one through a grouping or create one of the attribute's type.
// The deletion state computes an object's DELETED attribute from the demands of its
// sources, refuses a deletion while an accordance attribute still binds the object and
// refuses a restoration that its sources would undo. The reference filled by a flag
// creates a new object each time its control flag is true and counts what it created.
//
// None of them changes data outside its own attribute but through transaction actions:
// created objects are made at once (the session's current object saved and put back
// around each creation, also on failure), links are written at once or posted behind the
// current action. While recorded transactions are re-executed nothing is created or
// posted: the recorded actions bring those changes back. Everything a call computes lives
// in the call, so one instance serves every thread.
#pragma once

#include <cstdint>
#include <memory>

#include "objectmodel/functionals/omIncomingFuncs.h"

namespace zn {

class TType;
struct TDirectCall;

// What the sources of a DELETED attribute and the object's bindings demand.
struct TDeletionState {
  bool AutoDel = false;
  bool Forbid = false;
  // The last accordance attribute that still binds the object; nil when none.
  TAttr* BoundBy = nullptr;
};

// The reference computed from sources 1 ("=*"), 2 ("зависисмость(direct)"), the
// initialisation 3 ("back"), the grouping 5 and the reference source 7, creating an
// object when none is named and creation is allowed (6), asked (10) or the grouping
// gives no object.
class TInFunc_Direct : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_Direct, TAtomIncomingFunc)

 public:
  using TAtomIncomingFunc::CalcResult;
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamShapes(int32_t n, const TFuncPnt& point) const override;
  // The first accepted value is kept; an equal later one is only logged, a different
  // one refused.
  void FoldParamValue(const TAttr& target, std::unique_ptr<TCustomVal>& accumulated,
                      const TCustomVal* source) const override;
  void Calc_Again(TInFrame& frame) override;
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_URData(TInFrame& frame, const TURDataIID& data) override;
  void Calc_UREvent(TInFrame& frame, const TUREventIID& data) override;

  bool IsParamHidden(const TFuncPnt&, int32_t n) const override { return n == 6 || n == 8 || n == 9; }
  bool ParamAcceptsUnsetSource(int32_t n) const override { return n == 1 || n == 2 || n == 4 || n == 5; }
  bool ParamIsActualSource(int32_t n) const override { return n != 4; }
  bool ParamIsActualOnReset(int32_t n) const override { return !(n == 1 || (n >= 4 && n <= 9)); }
  bool SkipsReverseSourcePass() const override { return true; }

 private:
  // The core calculation: sources, grouping and reference source, the back-link of a
  // chosen grouping object, then creation when nothing was named.
  void CalcRef(TInFrame& frame, bool allowCreate, bool leaveEmpty);
  // V takes the source's object with the integrity rules.
  void AssignRef(TDirectCall& call, const TCustomVal* source, bool active);
  // Creates the object V then names; false when nothing was created.
  bool CreateRef(TDirectCall& call, const TCustomVal* grouping);
  // The type to create: the attribute's, narrowed by the grouping's object and by the
  // objects the grouping attribute reaches.
  TType* TypeToCreate(TDirectCall& call, const TCustomVal* grouping) const;
  // Posts the deletion of the object the value names when MustDel asks it.
  void DeleteGroupObject(TInFrame& frame, const TCustomVal* value);
  void CalcIncremental(TInFrame& frame, int32_t k, uint8_t phase, const TCustomVal* data);
};

// An object's DELETED attribute: true when every automatic-deletion source (1) is active
// and true and no deletion ban (2) holds, a nested object being deleted with its owner.
class TInFunc_Deleted : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_Deleted, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetCompareKind() const override { return 1; }
  void CalcResult(TInFrame& frame, int32_t mode) override;
  // A hand-written DELETED: true is refused while the object is bound, false while its
  // sources demand the deletion (outside nesting; nested, the value goes back to true).
  void AfterReverse(TWavePnt& point, const TCustomVal* value) override;

 private:
  TDeletionState DeletionState(TInFrame& frame) const;
};

// Creates an object and references it from the target attribute of parameter 1 when the
// control flag (2) is true, unless blocked (3); the attribute's own value counts the
// objects created. A single reference is filled once; a list gets one object per
// recalculation, linked through the relation's paired attribute.
class TInFunc_RefAutoFill : public TAtomIncomingFunc {
  ZN_CLASS(TInFunc_RefAutoFill, TAtomIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamShapes(int32_t n, const TFuncPnt& point) const override;
  // Every change of the target or the flag recalculates. The point does not name the
  // parameter, so the blocking flag recalculates too; blocked, that keeps the value.
  bool LosesPrecision(const TFuncPnt&, uint16_t) const override { return true; }
  void Calc_Again(TInFrame& frame) override;
  // An impulse the engine applies without recalculating is taken as a recalculation.
  void Calc_Direct(TInFrame& frame, const TDirectIID&) override { Calc_Again(frame); }
  void Calc_URData(TInFrame& frame, const TURDataIID&) override { Calc_Again(frame); }
  void Calc_UREvent(TInFrame& frame, const TUREventIID&) override { Calc_Again(frame); }
};

}  // namespace zn
