// A number moved in place: the commonest target of a wave, a computed number that a
// direct change of a source moves by an amount (a sum gains the source's new value less
// its old), without a point object, a modifier or value atoms.
//
// The way applies only where the target's point could do nothing else:
//   - the impulse is a direct change, the socket neither asks for a full run nor is of
//     the limit or initialisation kind, and the functional gives the amount for the
//     change (DirectNumberMove);
//   - the element is a plain atom of the float class kept by the standard store in the
//     object's own cell: filled, its value not hidden, not under modification, ten data
//     bytes, in a block that is the transaction's own copy already and not protected;
//   - the attribute is the one the object's type has at its IDA; it feeds nothing, has
//     no limit, is no reference and no internal reference, not the deleted flag and no
//     hierarchy entry, and its type has no event handlers;
//   - no log, trace, timing or debug switch is on and the modify locker has nothing to
//     check.
// Then the point's steps are done in the order the general way does them: the wave-depth
// test, the loop trap and the wave count, the attribute's open count; the old number
// plus the amount, rounded to the attribute's exactness; the point counter; when the ten
// bytes differ, the attribute's changed count and the bytes written where they lie (the
// state byte stays, as an overwrite of a filled leaf leaves it). Every other case answers
// false before anything has happened, and the general point handles the impulse.
#include <cstring>

#include "foundation/Cells.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Rtti.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/dataengine/omModifyPoints.h"
#include "objectmodel/engine/omTypeAtoms.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/storage/omStoreFunctional.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

[[noreturn]] void RaiseWaveTooDeep(int32_t depth, int32_t maxDepth, TStructValImpl& object,
                                   TAttr& attr, int32_t element);

namespace {

// Whether the attribute's point, once its value is set, would only write it: it feeds
// nothing and nothing checks or follows its change.
bool OnlyWritesOnChange(const TStructValImpl& object, const TAttr& attr) {
  if (!attr.OrderedOutSockets().empty() || attr.LimitFunc() != nullptr) return false;
  if (attr.isDeletedAttr() || attr.HasOption(TAttr::isObjHEntry) || attr.isInternalRef)
    return false;
  if (attr.AType != nullptr && attr.AType->isClass()) return false;
  const TType* type = object.GetType();
  return type == nullptr || type->EventHandlers() == nullptr;
}

// Whether the point would work on the attribute itself: a point takes the attribute of
// the object's own type with the IDA, which for an object of a type that redefines it
// is another.
bool IsPointAttr(const TStructValImpl& object, const TAttr& attr) {
  return AttrOfType(object.GetType(), attr.IDA) == &attr;
}

// Whether the element is a plain float atom of the standard store in a cell of its own.
bool HoldsPlainFloat(const TStructValImpl& object, const TAttr& attr, int32_t element) {
  if (attr.Store != sf_std || !object.HasPoint() || attr.isInterval()) return false;
  if (!TStoreStd::IsPlainOwnCell(attr, element)) return false;
  const TType* refType = attr.GetRefType();
  // The class the type carries is asked first, the declaration's listing of the type
  // after it.
  return refType != nullptr && refType->AtomClass() == &TAtomFloat::StaticClass() &&
         (refType->isAtom() || refType->Kind == tkExternal) &&
         ListedAtomClass(*refType) == &TAtomFloat::StaticClass();
}

// The element's filled cell of ten data bytes that a write may overwrite where it lies;
// nil for any other.
PCell WritableFloatCell(TStructValImpl& object, const TAttr& attr, int32_t element) {
  THDSPoint& point = *object.Point();
  if (!point.IsPreparedForWrite()) return nullptr;
  PCell block = point.GetData();
  if (block == nullptr) return nullptr;
  PCell cell = CellObjFindAt(block, point.Route(), AttrPosition(object, attr.IDA), element);
  if (cell == nullptr || CellGetType(cell) == CELL_NODE) return nullptr;
  const uint8_t state = THDSPoint::StateOfCell(cell);
  if ((state & vsFillMask) != vsFilled || (state & vsValueStateFlag) != 0) return nullptr;
  if (CellGetDataSize(cell) != kFloat80Size || CellObjIsProtected(block)) return nullptr;
  return cell;
}

}  // namespace

bool TDataEngineImpl::MoveNumberInPlace(TStructValImpl& object, TAttr& attr,
                                        const TSocket& socket, TFullIncomingImpulse& impulse,
                                        int32_t element) {
  if (modifyLog_ || params_->LogModifyBegin || params_->LogDataModify ||
      params_->LogListDataModify || params_->LogInFuncCalcTime > 0 || HasDebugHandler())
    return false;
  const TInImpulseData* data = impulse.GetData();
  if (data == nullptr || !IsSurelyExactly<TDirectIID>(*data)) return false;
  // The attribute's own fields first: a link of a chain, which feeds the next, is told
  // before anything is looked up.
  if (!OnlyWritesOnChange(object, attr) || !HoldsPlainFloat(object, attr, element) ||
      !IsPointAttr(object, attr))
    return false;
  // The store is looked up as the general way does, which raises while none is made.
  if (!StoreOfAttr(attr).IsStored()) return false;
  const TIncomingFunc* functional = IncomingOf(attr.GetInFunc(socket.InFuncKind));
  if (functional == nullptr) return false;
  long double amount = 0;
  try {
    if (!functional->DirectNumberMove(impulse.GetParamIndex(),
                                      static_cast<const TDirectIID&>(*data), amount))
      return false;
  } catch (...) {
    // A source value that is no number: the general way raises the same error inside
    // the target's point, with the diagnostics of a failed point.
    return false;
  }
  if (!modifyLocker_.NothingToCheck(GetDeclaration(), MetadataStamp())) return false;
  PCell cell = WritableFloatCell(object, attr, element);
  if (cell == nullptr) return false;

  TSessionContextImpl& context = ThreadContextImpl();
  const int32_t depth = context.CurrentBlock().ModifyWaveCount();
  if (depth >= params_->MaxWaveDepth)
    RaiseWaveTooDeep(depth, params_->MaxWaveDepth, object, attr, element);
  context.EnterLoopTrap();
  context.WaveEnter();
  const bool counted = !context.IsTempState();  // StatisticsEnabled
  if (counted) attr.IncModifyCount();
  uint8_t* bytes = CellGetData(cell);
  uint8_t movedBytes[kFloat80Size];
  PutFloat80(movedBytes, TAtomFloat::Rounded(GetFloat80(bytes) + amount, attr.Exactness));
  context.LeaveLoopTrap();
  modifyCounter_.Inc();
  if (!SameFloat80(bytes, movedBytes)) {
    if (counted) attr.IncApplyCount();
    std::memcpy(bytes, movedBytes, kFloat80Size);
  }
  context.WaveLeave();
  return true;
}

}  // namespace zn
