/*
 * Computes list attributes from their parameters and keeps them in step as those parameters
 * change: a list collecting the values of its sources, a variant that also links its objects into
 * a chain, and the union and intersection of two lists. Calc_Again recalculates the whole target,
 * while the other Calc_ methods apply a single impulse such as a replaced value or an inserted
 * element. Changes reach the frame's target list through the element methods, and the chain maker
 * sets its links inside InsertElement and DeleteCurrent. Where a set functional must know whether
 * the second holder still has an element, it reads the parameter that did not fire.
 */
#include "objectmodel/functionals/omInFuncLists.h"

#include <string>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/functionals/omInFuncSimplest.h"

namespace zn {

namespace {

constexpr uint8_t kListShapes = 156;
constexpr uint8_t kAtomShapes = 168;
constexpr uint8_t kAnyIDT = 1;
constexpr uint8_t kClassIDT = 29;
// A rebuild reports its progress every this many added pairs.
constexpr int32_t kProgressStep = 500;

// The common part of the declarations below: the result shapes are the same for all of them.
// Callers add their parameter rows afterwards, and the order of those rows gives the parameter
// numbers used in the code (the first row is parameter 1).
void FillListDecl(TInFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
                  std::string_view symbol, std::string_view image, std::string_view description,
                  uint8_t resultType) {
  decl.Declare(funcClass, caption, symbol, image, description, resultType, kListShapes);
}

// Nil for a nil value as well as for a value that is not a list, so callers need no check of their
// own.
TListVal* AsList(TCustomVal* value) {
  return dynamic_cast<TListVal*>(value);
}

// A value that is not a list, a single atom included, counts as empty here.
bool IsEmptyList(TCustomVal* value) {
  TListVal* list = AsList(value);
  return list == nullptr || list->Count() == 0;
}

// Whether the list value holds the element (key, data); a missing list holds nothing.
bool Holds(TCustomVal* value, const TAtomValue* key, const TAtomValue* data) {
  TListVal* list = AsList(value);
  return list != nullptr && list->Count() > 0 && list->Find(0, key, data);
}

// Calls step(key, data) for every element of the list value, in its order.
template <typename Step>
void ForEachOf(TCustomVal* value, Step step) {
  // The count is taken once, so step must not insert into or delete from this list. The position
  // is set anew for each element, so step may move the cursor. A simple list has no keys and
  // passes nil as the key.
  TListVal* list = AsList(value);
  if (list == nullptr) return;
  const int32_t count = list->Count();
  for (int32_t i = 0; i < count; ++i) {
    list->SetPosition(i);
    step(list->IsSimple() ? nullptr : list->GetKeyAtom(), list->GetValueAtom());
  }
}

// The list's unique-key check off for the scope, restored as it was.
class TUniqueKeyOff {
 public:
  explicit TUniqueKeyOff(TListVal& list) : list_(list), unique_(list.GetKeyUnique()) {
    list_.SetKeyUnique(false);
  }
  // Runs on an exception too, so a failed rebuild does not leave the check off. The list must
  // outlive the guard.
  ~TUniqueKeyOff() { list_.SetKeyUnique(unique_); }
  TUniqueKeyOff(const TUniqueKeyOff&) = delete;
  TUniqueKeyOff& operator=(const TUniqueKeyOff&) = delete;

 private:
  TListVal& list_;
  bool unique_;
};

// Counts the pairs a rebuild adds and writes every 500th to the channel.
class TRebuildProgress {
 public:
  TRebuildProgress(const TAttr& attr, int32_t total) : attr_(attr), total_(total) {}
  void Added() {
    // With 1200 pairs added it writes at 500 and at 1000; the last 200 bring no message. The total
    // is only shown and never limits the count.
    if (++added_ % kProgressStep == 0)
      InFuncSimplestLog().Write(
          Format("Идет пересчет: %d из %d: %s"_cp, {added_, total_, attr_.GetFullName()}));
  }

 private:
  const TAttr& attr_;
  int32_t total_;
  int32_t added_ = 0;
};

// The object address an atom holds; nil when it holds none or object 0.
const TAtomDataAddr* ObjectAddrOf(const TAtomValue* atom) {
  // The null test comes before GetIdo, so the object number is only asked of an address that holds
  // something.
  const auto* address = dynamic_cast<const TAtomDataAddr*>(atom);
  return address != nullptr && !address->IsNull() && address->GetIdo() != 0 ? address : nullptr;
}

const TAtomDataAddr* ObjectAddrOf(const TCustomVal* value) {
  return ObjectAddrOf(GetAtomOfOrNil(value));
}

// The chain's links of a call; none in re-execution or without a source of parameter 2.
struct TChainLinks {
  TAttr* Prev = nullptr;
  int32_t Element = 0;
  TAttr* Next = nullptr;
};

// True guarantees only Prev and its element. Next stays nil when the attribute has no opposite, so
// a caller that uses Next must test it.
bool FindChainLinks(const TInFrame& frame, TChainLinks& links) {
  if (frame.IsReexecMode()) return false;
  links.Prev = frame.ParamSourceAttr(2, links.Element);
  if (links.Prev == nullptr) return false;
  links.Next = links.Prev->OppositeAttr;
  return true;
}

// Posts the setting of the object's link attribute (at the element) to the address, or
// to nothing for nil. A posting that fails is logged and the caller goes on.
void PostLink(TInFrame& frame, const TAtomDataAddr& object, const TAttr& link, int32_t element,
              const TAtomDataAddr* value) {
  try {
    // The action gets its own copy of the address. The path is one step, the link attribute at the
    // element, and the attribute's IDA has to fit 16 bits.
    auto action = std::make_unique<TActionSetAtomValue2>();
    action->SetAddr(CloneAsDataAddr(&object));
    action->SetPath(TAtomPath::CreateSteps({static_cast<uint16_t>(link.IDA)}, {element}));
    if (value != nullptr) action->SetData(TAtomValue::SafeData(value), TAtomValue::SafeDataSize(value));
    frame.PostAction(std::move(action));
  } catch (const std::exception& e) {
    InFuncSimplestLog().Write(Format("связь цепочки [%s] объекта %s не установлена: %s"_cp,
                                     {link.Name, object.GetAsString(), std::string(e.what())}));
  }
}

}  // namespace

// --- TInFunc_ListOfValues ------------------------------------------------------------

void TInFunc_ListOfValues::FillDecl(TInFuncDeclImpl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  FillListDecl(decl, StaticClass(), "Список значений"_cp, "L=", "scroll",
               "Содержит весь список значений, поданых на параметр"_cp, kAnyIDT);
  decl.Params_.AddParam("=", "", true, true);
}

TType* TInFunc_ListOfValues::GetParamType(int32_t, const TFuncPnt& point) const {
  return point.AType();
}

void TInFunc_ListOfValues::Calc_Again(TInFrame& frame) {
  // The guard covers clearing as well as refilling. The impulse handlers below do not use it and
  // work with the list's own setting.
  TUniqueKeyOff off(*frame.List().GetList());
  Rebuild(frame);
}

// With ReadSourcesFirst every pair is copied before the target is cleared (a source
// that reads the target sees it whole); otherwise the sources are read while adding.
void TInFunc_ListOfValues::Rebuild(TInFrame& frame) {
  if (frame.Attr().ReadSourcesFirst) {
    std::vector<std::unique_ptr<TCustomVal>> keys;
    std::vector<std::unique_ptr<TCustomVal>> values;
    {
      // The inner block closes the cursor before the target is cleared; from then on only the
      // copies are used. Keys and values are pushed in pairs, so the same index in both vectors is
      // one element.
      std::unique_ptr<TParamCursor> sources = frame.OpenParam(1, ifkNone, false);
      while (sources->Next()) {
        keys.push_back(TCustomVal::Clone(sources->Key(), true));
        values.push_back(TCustomVal::Clone(sources->Value(), true));
      }
    }
    ClearTarget(frame);
    TRebuildProgress progress(frame.Attr(), static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
      AddElements(frame, keys[i].get(), values[i].get(), false);
      progress.Added();
    }
    return;
  }
  // The number of sources is not known before the cursor has run, so the size of the old target
  // serves as the estimate. It has to be taken before ClearTarget, which would leave nothing to
  // count.
  TRebuildProgress progress(frame.Attr(), frame.List().GetList()->Count());
  ClearTarget(frame);
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(1, ifkNone, false);
  while (sources->Next()) {
    AddElements(frame, sources->Key(), sources->Value(), false);
    progress.Added();
  }
}

// The old value goes before the new one comes. Either may be nil: without an old value this is a
// plain addition, without a new one a plain removal.
void TInFunc_ListOfValues::Calc_Direct(TInFrame& frame, const TDirectIID& data) {
  TCustomVal* key = TValRef::GetVal(data.Second.get());
  if (TCustomVal* old = TValRef::GetVal(data.OldValue.get())) RemoveElements(frame, key, old, true);
  if (TCustomVal* value = TValRef::GetVal(data.NewValue.get())) AddElements(frame, key, value, false);
}

void TInFunc_ListOfValues::Calc_URData(TInFrame& frame, const TURDataIID& data) {
  TCustomVal* key = TValRef::GetVal(data.GetSecond());
  TCustomVal* value = TValRef::GetVal(data.GetValue());
  switch (data.GetPhase()) {
    case wpReset:
      AddElements(frame, key, value, false);
      return;
    case wpUnset:
      RemoveElements(frame, key, value, true);
      return;
    default:
      CaseOutOfRange("D.Phase");
  }
}

void TInFunc_ListOfValues::Calc_UREvent(TInFrame& frame, const TUREventIID& data) {
  const uint8_t phase = data.GetPhase();
  // The phase is checked before anything is read, because the loop takes every phase other than
  // wpReset for a removal. The event is not asked for a value; the elements come from parameter 1
  // itself.
  if (phase != wpReset && phase != wpUnset) CaseOutOfRange("UR.Phase");
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(1, ifkNone, true);
  while (sources->Next()) {
    if (phase == wpReset)
      AddElements(frame, sources->Key(), sources->Value(), false);
    else
      RemoveElements(frame, sources->Key(), sources->Value(), true);
  }
}

void TInFunc_ListOfValues::Calc_ListInsert(TInFrame& frame, const TListInsertIID& data) {
  AddElement(frame, data.GetKey(), data.GetData(), false);
}

void TInFunc_ListOfValues::Calc_ListDelete(TInFrame& frame, const TListDeleteIID& data) {
  RemoveElement(frame, data.GetKey(), data.GetData(), true);
}

// --- TInFunc_ListChainMaker ----------------------------------------------------------

void TInFunc_ListChainMaker::FillDecl(TInFuncDeclImpl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  FillListDecl(decl, StaticClass(), "Создатель цепочки объектов."_cp, "L=", "scroll",
               "Новый объект получает указатель на предыдущий."_cp, kClassIDT);
  decl.Params_.AddParam("=", "", true, true);
  TInParamRec& prev = decl.Params_.AddParam("Атриубт Prev в цепочке"_cp, "", true, false);
  prev.HandlesUnset = true;
  prev.HandlesReset = true;
  prev.AllowsSetSource = true;
}

// Parameter 2 takes the class type of the declaration, nil when the point has none. Other
// parameters take the type of the point, as in the list of values.
TType* TInFunc_ListChainMaker::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n != 2) return TInFunc_ListOfValues::GetParamType(n, point);
  const TDeclaration* declaration = point.Declaration();
  return declaration != nullptr ? declaration->GetType(kClassIDT) : nullptr;
}

uint8_t TInFunc_ListChainMaker::GetParamShapes(int32_t n, const TFuncPnt& point) const {
  return n == 2 ? kAtomShapes : TInFunc_ListOfValues::GetParamShapes(n, point);
}

// Links the new object back to the present last element, then inserts it. With A, B in the list
// and C arriving, C's Prev is set to B, but only if C has no Prev yet; an existing link is kept.
// The first object of an empty list gets no link, and data that is not an object is inserted
// without one.
void TInFunc_ListChainMaker::InsertElement(TInFrame& frame, const TAtomValue* key, const TAtomValue* data) {
  TChainLinks links;
  const TAtomDataAddr* object = ObjectAddrOf(data);
  TListVal& list = *frame.List().GetList();
  if (object != nullptr && list.Count() > 0 && FindChainLinks(frame, links)) {
    // Must precede the insertion, while the last element is still the predecessor. The address is
    // cloned so that it does not depend on the list's cursor during the reads and postings that
    // follow.
    list.Last();
    std::unique_ptr<TAtomDataAddr> last = CloneAsDataAddr(ObjectAddrOf(list.GetValueAtom()));
    if (last != nullptr) {
      std::unique_ptr<TCustomVal> prev = frame.ObjectValue(*object, *links.Prev, links.Element);
      if (ObjectAddrOf(prev.get()) == nullptr) PostLink(frame, *object, *links.Prev, links.Element, last.get());
    }
  }
  TInFunc_ListOfValues::InsertElement(frame, key, data);
}

// Closes the gap in the chain before the element is removed. Only an inner element has two
// neighbours to join: in A, B, C deleting B (position 1 of 3) makes C the next of A, while
// deleting A or C changes no link here. The joining is also skipped when either neighbour is
// missing from the object's own links.
void TInFunc_ListChainMaker::DeleteCurrent(TInFrame& frame) {
  TChainLinks links;
  TListVal& list = *frame.List().GetList();
  const int32_t position = list.GetPosition();
  if (list.Count() > 2 && position > 0 && position < list.Count() - 1 && FindChainLinks(frame, links) &&
      links.Next != nullptr) {
    std::unique_ptr<TAtomDataAddr> object = CloneAsDataAddr(ObjectAddrOf(list.GetValueAtom()));
    if (object != nullptr) {
      // Both neighbours are read before the first posting, since that posting empties the object's
      // Next, from which one of them comes.
      std::unique_ptr<TCustomVal> prev = frame.ObjectValue(*object, *links.Prev, links.Element);
      std::unique_ptr<TCustomVal> next = frame.ObjectValue(*object, *links.Next, 0);
      const TAtomDataAddr* p = ObjectAddrOf(prev.get());
      const TAtomDataAddr* x = ObjectAddrOf(next.get());
      if (p != nullptr && x != nullptr) {
        // The removed object lets go of its successor before the predecessor takes it, so the two
        // postings never ask for two objects with the same Next.
        PostLink(frame, *object, *links.Next, 0, nullptr);
        PostLink(frame, *p, *links.Next, 0, x);
      }
    }
  }
  TInFunc_ListOfValues::DeleteCurrent(frame);
}

// --- TListSetFunc --------------------------------------------------------------------

TType* TListSetFunc::GetParamType(int32_t, const TFuncPnt& point) const {
  return point.AType();
}

void TListSetFunc::FoldParamValue(const TAttr&, std::unique_ptr<TCustomVal>& accumulated,
                                  const TCustomVal* source) const {
  // A second source is reported, not merged: its value replaces the first, so the last source read
  // wins.
  if (accumulated != nullptr) InFuncSimplestLog().Write("Должен быть единственный параметр"_cp);
  accumulated = TCustomVal::Clone(source, true);
}

// The order matters: the first row is parameter 1 and the second is parameter 2, and 3 - k relies
// on there being just these two.
void TListSetFunc::FillSetDecl(TInFuncDeclImpl& decl) const {
  decl.Params_.AddParam("Первый список"_cp, "", false, true);
  decl.Params_.AddParam("Второй список"_cp, "", false, true);
}

void TListSetFunc::Calc_Again(TInFrame& frame) {
  // Both values are held here for the whole of Recalc, which receives plain pointers to them.
  std::unique_ptr<TCustomVal> first = GetParamValueAt(frame, 1);
  std::unique_ptr<TCustomVal> second = GetParamValueAt(frame, 2);
  Recalc(frame, first.get(), second.get());
}

// Recalculates with the value brought by the impulse for parameter k and the stored value of the
// other: 3 - k gives 2 for 1 and 1 for 2. The two are passed in parameter order, because Recalc
// walks the first list first.
void TListSetFunc::RecalcWith(TInFrame& frame, int32_t k, TCustomVal* value) {
  std::unique_ptr<TCustomVal> other = GetParamValueAt(frame, 3 - k);
  if (k == 1)
    Recalc(frame, value, other.get());
  else
    Recalc(frame, other.get(), value);
}

// Any other index would make 3 - k point at a parameter that does not exist.
int32_t TListSetFunc::ImpulseParamOf(const TInFrame& frame) {
  const int32_t k = frame.ImpulseParam();
  if (k != 1 && k != 2) CaseOutOfRange("Rec.InImpulse.ParamIndex");
  return k;
}

// Fetches the other parameter's whole value on each call. If that value is not a list, it holds
// nothing.
bool TListSetFunc::OtherHolds(TInFrame& frame, int32_t k, const TAtomValue* key, const TAtomValue* data) {
  std::unique_ptr<TCustomVal> other = GetParamValueAt(frame, 3 - k);
  return Holds(other.get(), key, data);
}

// The elements to drop are copied first: deleting propagates, and the propagation may
// move the target's cursor.
template <typename Drop>
void TListSetFunc::DeleteWhere(TInFrame& frame, Drop drop) {
  TListVal& target = *frame.List().GetList();
  std::vector<std::pair<std::unique_ptr<TAtomValue>, std::unique_ptr<TAtomValue>>> dropped;
  ForEachOf(&target, [&](const TAtomValue* key, const TAtomValue* data) {
    if (drop(key, data)) dropped.emplace_back(TAtomValue::Clone(key), TAtomValue::Clone(data));
  });
  // Each element is looked up again, which puts the cursor on it for DeleteCurrent; one already
  // removed by the propagation is not found and is skipped.
  for (const auto& [key, data] : dropped)
    if (target.Find(0, key.get(), data.get())) DeleteCurrent(frame);
}

// --- TInFunc_ListUnion ---------------------------------------------------------------

void TInFunc_ListUnion::FillDecl(TInFuncDeclImpl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  FillListDecl(decl, StaticClass(), "Объединение списков"_cp, "L+", ":add:scroll::scroll",
               "Результат содержит елементы, которые есть или в первом списке или во втором или в обоих"_cp,
               kAnyIDT);
  FillSetDecl(decl);
}

// Works by difference, so elements that stay are not deleted and created again. With target {1,
// 2}, first {2} and second {3}, 1 is dropped, 2 stays, and 3 is added.
void TInFunc_ListUnion::Recalc(TInFrame& frame, TCustomVal* first, TCustomVal* second) {
  if (IsEmptyList(first) && IsEmptyList(second)) {
    ClearTarget(frame);
    return;
  }
  DeleteWhere(frame, [&](const TAtomValue* key, const TAtomValue* data) {
    return !Holds(first, key, data) && !Holds(second, key, data);
  });
  for (TCustomVal* list : {first, second})
    ForEachOf(list, [&](const TAtomValue* key, const TAtomValue* data) { AddElement(frame, key, data, true); });
}

void TInFunc_ListUnion::Calc_Direct(TInFrame& frame, const TDirectIID& data) {
  const int32_t k = ImpulseParamOf(frame);
  TCustomVal* old = TValRef::GetVal(data.OldValue.get());
  TCustomVal* key = TValRef::GetVal(data.Second.get());
  TCustomVal* value = TValRef::GetVal(data.NewValue.get());
  if (AsList(old) == nullptr && GetAtomOfOrNil(old) != nullptr) {
    const TAtomValue* keyAtom = GetAtomOfOrNil(key);
    // The old atom stays in the union as long as the other parameter still holds it.
    if (!OtherHolds(frame, k, keyAtom, GetAtomOfOrNil(old)))
      RemoveElement(frame, keyAtom, GetAtomOfOrNil(old), false);
  }
  if (value != nullptr) AddElements(frame, key, value, true);
  // An old list may have lost many elements at once, so the target is compared with both
  // parameters as a whole instead of removing them singly.
  if (AsList(old) != nullptr) RecalcWith(frame, k, value);
}

void TInFunc_ListUnion::Calc_ListInsert(TInFrame& frame, const TListInsertIID& data) {
  AddElement(frame, data.GetKey(), data.GetData(), true);
}

// With first {1, 2} and second {2}, deleting 2 from the first list leaves the union as it is,
// while deleting 1 removes it.
void TInFunc_ListUnion::Calc_ListDelete(TInFrame& frame, const TListDeleteIID& data) {
  if (!OtherHolds(frame, ImpulseParamOf(frame), data.GetKey(), data.GetData()))
    RemoveElement(frame, data.GetKey(), data.GetData(), true);
}

// --- TInFunc_ListIntersection --------------------------------------------------------

void TInFunc_ListIntersection::FillDecl(TInFuncDeclImpl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  FillListDecl(decl, StaticClass(), "Пересечение списков"_cp, "L*", ":op_mul:scroll::scroll",
               "Результат содержит елементы, которые есть и в первом и во втором параметрах"_cp, kAnyIDT);
  FillSetDecl(decl);
}

void TInFunc_ListIntersection::Recalc(TInFrame& frame, TCustomVal* first, TCustomVal* second) {
  // One empty side is enough to empty the result, whereas the union needs both.
  if (IsEmptyList(first) || IsEmptyList(second)) {
    ClearTarget(frame);
    return;
  }
  DeleteWhere(frame, [&](const TAtomValue* key, const TAtomValue* data) {
    return !Holds(first, key, data) || !Holds(second, key, data);
  });
  // Walking the first list is enough, as a common element must be in it. With first {1, 2, 3},
  // second {2, 3, 4} and target {1, 2}, 1 has been dropped above, 2 is already held, and 3 is
  // inserted. HasKey also stops a repeat within the first list.
  ForEachOf(first, [&](const TAtomValue* key, const TAtomValue* data) {
    if (Holds(second, key, data) && !HasKey(frame, key, data)) InsertElement(frame, key, data);
  });
}

void TInFunc_ListIntersection::Calc_Direct(TInFrame& frame, const TDirectIID& data) {
  const int32_t k = ImpulseParamOf(frame);
  TCustomVal* key = TValRef::GetVal(data.Second.get());
  TCustomVal* value = TValRef::GetVal(data.NewValue.get());
  // The other parameter is not asked: what one side has lost is no longer common to both.
  if (TCustomVal* old = TValRef::GetVal(data.OldValue.get())) RemoveElements(frame, key, old, false);
  if (AsList(value) != nullptr) {
    RecalcWith(frame, k, value);
    return;
  }
  const TAtomValue* keyAtom = GetAtomOfOrNil(key);
  const TAtomValue* atom = GetAtomOfOrNil(value);
  // A nil atom means there is no new value, and the removal above was all there was to do.
  if (atom != nullptr && !HasKey(frame, keyAtom, atom) && OtherHolds(frame, k, keyAtom, atom))
    InsertElement(frame, keyAtom, atom);
}

void TInFunc_ListIntersection::Calc_ListInsert(TInFrame& frame, const TListInsertIID& data) {
  // The target is asked first, so the other parameter is read only for an element that is still
  // missing.
  if (!HasKey(frame, data.GetKey(), data.GetData()) &&
      OtherHolds(frame, ImpulseParamOf(frame), data.GetKey(), data.GetData()))
    InsertElement(frame, data.GetKey(), data.GetData());
}

void TInFunc_ListIntersection::Calc_ListDelete(TInFrame& frame, const TListDeleteIID& data) {
  // The element may not be in the target at all, when the other parameter never held it: with
  // first {1, 2} and second {2}, deleting 1 finds nothing to remove.
  RemoveElement(frame, data.GetKey(), data.GetData(), false);
}

}  // namespace zn
