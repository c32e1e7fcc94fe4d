/*
 * Turns each change of a source amount into edits of a sorted list of running totals, and turns
 * that list back into amounts for readers. The Calc_ handlers reduce their input to calls of
 * AddAmount, directly or through AddAmounts, with a key, the removed and added amounts and a sign
 * that is negative for parameter 2. AddAmount edits the totals first and emits the raw amounts
 * afterwards, so the target already holds its new totals when they go out. For reading, Calculate
 * wraps a copy of the totals in TAdditiveList, which subtracts neighbours on demand.
 */
#include "objectmodel/functionals/omInFunc_AdditiveAnalytic.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/FloatEngine.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/DataCounter.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

constinit TUnitLog gAdditiveAnalyticLog("omInFunc_AdditiveAnalytic");

namespace {

constexpr int32_t kNumericTypesIDT = 14;
constexpr int32_t kNumberIDT = 15;
constexpr uint8_t kNonArrayBaseList = 152;

// The number of an amount atom; false (none given) for nil or a null atom.
bool GivenAmount(const TAtomValue* atom, long double& value) {
  if (atom == nullptr || atom->IsNull()) return false;
  value = atom->GetAsFloat();
  return true;
}

long double Signed(long double value, bool negative) {
  return negative ? -value : value;
}

// The float of the current element's data; 0 for none.
long double CurrentTotal(TListVal& list) {
  const TAtomValue* atom = list.GetValueAtom();
  return atom != nullptr && !atom->IsNull() ? atom->GetAsFloat() : 0;
}

// Sets the suppress flag of the modifier for the emission of raw amounts and clears it
// again, also when the emission fails.
class TSuppressScope {
 public:
  explicit TSuppressScope(TModifier& modifier) : modifier_(modifier) { modifier_.Restricted = true; }
  // Clears the flag instead of restoring an earlier value, so two scopes must not be nested on one
  // modifier.
  ~TSuppressScope() { modifier_.Restricted = false; }
  TSuppressScope(const TSuppressScope&) = delete;
  TSuppressScope& operator=(const TSuppressScope&) = delete;

 private:
  TModifier& modifier_;
};

// The totals of one change: the target list and the rounding of every total.
struct TTotals {
  TInFrame& Frame;
  TListVal& List;
  int16_t Precision;

  long double Fix(long double value) const { return RoundToDigits(Precision, value); }
  static bool Same(long double a, long double b) { return SameFloat(a, b); }
};

}  // namespace

// --- TInFunc_AdditiveAnalytic --------------------------------------------------------

void TInFunc_AdditiveAnalytic::FillDecl(TInFuncDeclImpl& decl) const {
  TListIncomingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "Аддитивная аналитика"_cp;
  decl.Fields.Description = decl.Fields.Caption;
  decl.Fields.ImageName = "func_analytic_add";
  decl.Fields.Symbol = "A+";
  decl.ResultType = kNumberIDT;
  decl.TargetShapes_ = kNonArrayBaseList;
  decl.Params_.AddParam("A+", "", true, true);
  // The handlers negate what comes from parameter 2: an amount of 5 here lowers the totals from
  // its key on by 5. The order of these two calls therefore matters.
  decl.Params_.AddParam("A+(neg)", "", true, true);
}

TType* TInFunc_AdditiveAnalytic::GetParamType(int32_t, const TFuncPnt& point) const {
  const TDeclaration* declaration = point.Declaration();
  return declaration != nullptr ? declaration->GetType(kNumericTypesIDT) : nullptr;
}

bool TInFunc_AdditiveAnalytic::ShouldExecute(const TIncomingImpulse* impulse) const {
  if (impulse == nullptr) return true;
  const TInImpulseData* data = impulse->GetData();
  if (data == nullptr) return false;
  const auto* ur = dynamic_cast<const TURDataIID*>(data);
  if (ur == nullptr) return true;
  const TCustomVal* value = TValRef::GetVal(ur->GetValue());
  if (value == nullptr) return false;
  if (const auto* view = dynamic_cast<const TAdditiveList*>(value)) return view->Count() > 0;
  // A float of 0 shifts no total, so it is skipped. An atom of another class passes the test and
  // runs.
  if (const TAtomVal* node = value->AsAtomNode()) {
    const auto* number = dynamic_cast<const TAtomFloat*>(node->GetAtom());
    if (number != nullptr) return !number->IsNull() && number->GetAsFloat() != 0;
    if (node->GetAtom() == nullptr) return false;
  }
  return true;
}

int16_t TInFunc_AdditiveAnalytic::PrecisionOf(const TAttr& target) {
  int16_t precision = static_cast<int16_t>(target.Exactness);
  TSocket* socket = nullptr;
  while (target.NextSocket(socket, 0)) {
    if (!socket->isIn() || (socket->InFuncKind != ifkInit && socket->InFuncKind != ifkCalculate)) continue;
    int32_t element = 0;
    const TAttr* source = TDataEngineImpl::GetSocketSourceEnd(*socket, element);
    // The precision can only rise: a target with 2 decimals and a source with 4 give 4, while a
    // source with 0 leaves it at 2. Finer amounts thus keep their decimals.
    if (source != nullptr && static_cast<int16_t>(source->Exactness) > precision)
      precision = static_cast<int16_t>(source->Exactness);
  }
  return precision;
}

void TInFunc_AdditiveAnalytic::AddAmount(TInFrame& frame, const TAtomValue* key, const TAtomValue* removed,
                                         const TAtomValue* added, bool negative) {
  dataengine::CounterInc(APlusIterCounter);
  TListModifier& modifier = frame.List();
  TTotals totals{frame, *modifier.GetList(), PrecisionOf(frame.Attr())};
  TListVal& list = totals.List;
  long double addedValue = 0;
  long double removedValue = 0;
  const bool hasAdded = GivenAmount(added, addedValue);
  const bool hasRemoved = GivenAmount(removed, removedValue);
  // Both sides merge into one shift, so a change from 3 to 5 moves the totals once, by 2. With a
  // negative sign it is -5 - (-3) = -2.
  const long double delta = Signed(addedValue, negative) - Signed(removedValue, negative);

  // The first element to adjust by delta: the key's own, or the one after its place.
  int32_t from = -1;
  bool changed = true;
  if (list.Count() == 0) {
    const long double r = totals.Fix(delta);
    // With no totals yet, an amount that rounds to 0 would create a first total of 0, which the
    // list must not hold. For 0.004 at two decimals nothing is stored and, through changed,
    // nothing is emitted.
    if (r == 0) {
      changed = false;
    } else {
      std::unique_ptr<TAtomFloat> total = TAtomFloat::CreateValue(r);
      AddElement(frame, key, total.get(), false);
    }
  } else if (list.Find(0, key, nullptr)) {
    from = list.GetPosition();
  } else {
    // The position left by this search is taken as the place where the key would go. The new total
    // builds on the element before it, since a running total includes the smaller keys; at place 0
    // prev stays 0. With totals 10 at key 1 and 15 at key 3, adding 5 at key 2 gives place 1, prev
    // 10 and a new total of 15. Key 3 is then raised to 20 below.
    list.Find(3, key, nullptr);
    const int32_t place = list.GetPosition();
    long double prev = 0;
    if (place > 0) {
      list.SetPosition(place - 1);
      prev = CurrentTotal(list);
    }
    const long double r = totals.Fix(prev + delta);
    // A total equal to prev would repeat its neighbour, so it is not inserted. A total of 0 is
    // allowed after the first place, for example 10 followed by an amount of -10.
    const bool inserted = (r != 0 || place > 0) && !TTotals::Same(r, prev);
    if (inserted) {
      std::unique_ptr<TAtomFloat> total = TAtomFloat::CreateValue(r);
      AddElement(frame, key, total.get(), false);
    }
    // The elements after the place moved up by one when the key went in.
    from = place + (inserted ? 1 : 0);
    if (from >= list.Count()) from = -1;
  }

  if (from >= 0) {
    // The keys from there on, taken first: each adjustment deletes and inserts.
    std::vector<std::unique_ptr<TAtomValue>> keys;
    for (int32_t i = from; i < list.Count(); ++i) {
      list.SetPosition(i);
      keys.push_back(TAtomValue::Clone(list.GetKeyAtom()));
    }
    // Removing 5 at key 2 from totals 10, 15, 20 at keys 1, 2, 3: key 2 falls to 10, repeats key 1
    // and is dropped. Key 3 falls to 15, is now compared with key 1, and goes back in. The list
    // ends as 10 at key 1 and 15 at key 3.
    for (const std::unique_ptr<TAtomValue>& k : keys) {
      // Dropped elements shift the positions, so each key is looked up again.
      if (!list.Find(0, k.get(), nullptr)) continue;
      const int32_t position = list.GetPosition();
      const long double r = totals.Fix(CurrentTotal(list) + delta);
      // The key after a dropped first element becomes first itself and gets the same test on its
      // turn.
      if (r == 0 && position == 0) {
        DeleteCurrent(frame);
        continue;
      }
      bool hasPrev = false;
      long double prev = 0;
      if (position > 0) {
        list.SetPosition(position - 1);
        prev = CurrentTotal(list);
        hasPrev = true;
        // Reading the neighbour moved the cursor. It must return before DeleteCurrent, which would
        // otherwise remove the neighbour.
        list.SetPosition(position);
      }
      // A total is replaced by a delete and an insert, and leaving out the insert drops a repeated
      // one. prev is already adjusted, because the keys run in list order.
      DeleteCurrent(frame);
      if (!(hasPrev && TTotals::Same(r, prev))) {
        std::unique_ptr<TAtomFloat> total = TAtomFloat::CreateValue(r);
        AddElement(frame, k.get(), total.get(), false);
      }
    }
  }
  if (!changed) return;

  // The raw amounts, for the additive sockets only.
  TSuppressScope suppress(modifier);
  modifier.SetKey(TAtomValue::Clone(key));
  // The removal goes out before the insertion, each as its own amount and not as the net shift.
  // For parameter 2, a change from 3 to 5 emits a delete of -3 and an insert of -5. These amounts
  // are signed but not rounded.
  if (hasRemoved) {
    modifier.Kind = lmkDelete;
    modifier.SetData(TAtomFloat::CreateValue(Signed(removedValue, negative)));
    frame.PropagateListChange();
  }
  if (hasAdded) {
    modifier.Kind = lmkInsert;
    modifier.SetData(TAtomFloat::CreateValue(Signed(addedValue, negative)));
    frame.PropagateListChange();
  }
}

void TInFunc_AdditiveAnalytic::AddAmounts(TInFrame& frame, TCustomVal* amounts, TCustomVal* keys, bool negative,
                                          bool remove) {
  const auto one = [&](const TAtomValue* key, const TAtomValue* amount) {
    if (remove)
      AddAmount(frame, key, amount, nullptr, negative);
    else
      AddAmount(frame, key, nullptr, amount, negative);
  };
  if (auto* list = dynamic_cast<TListVal*>(amounts)) {
    // The keys first: each amount changes the target, never the source list.
    std::vector<std::pair<std::unique_ptr<TAtomValue>, std::unique_ptr<TAtomValue>>> items;
    for (int32_t i = 0; i < list->Count(); ++i) {
      list->SetPosition(i);
      // A simple list has no keys, so its amounts go in with a nil key.
      items.emplace_back(list->IsSimple() ? nullptr : TAtomValue::Clone(list->GetKeyAtom()),
                         TAtomValue::Clone(list->GetValueAtom()));
    }
    for (const auto& [key, amount] : items) one(key.get(), amount.get());
    return;
  }
  if (amounts != nullptr && amounts->AsAtomNode() != nullptr) one(GetAtomOfOrNil(keys), GetAtomOfOrNil(amounts));
}

void TInFunc_AdditiveAnalytic::Calc_Again(TInFrame& frame) {
  // AddAmount builds on the totals already there, so the old ones must go first: a stored 10
  // rebuilt from a source of 10 would end as 20.
  ClearTarget(frame);
  for (int32_t n : {1, 2}) {
    std::unique_ptr<TParamCursor> sources = frame.OpenParam(n, ifkNone, false);
    while (sources->Next()) AddAmounts(frame, sources->Value(), sources->Key(), n == 2, false);
  }
}

void TInFunc_AdditiveAnalytic::Calc_Direct(TInFrame& frame, const TDirectIID& data) {
  const bool negative = frame.ImpulseParam() == 2;
  TCustomVal* oldValue = TValRef::GetVal(data.OldValue.get());
  TCustomVal* newValue = TValRef::GetVal(data.NewValue.get());
  TCustomVal* second = TValRef::GetVal(data.Second.get());
  // One atom side is enough: a nil other side counts as no amount. With both present the change
  // becomes a single shift at the key held in the second value.
  const bool atoms = (oldValue != nullptr && oldValue->AsAtomNode() != nullptr) ||
                     (newValue != nullptr && newValue->AsAtomNode() != nullptr);
  if (atoms) {
    AddAmount(frame, GetAtomOfOrNil(second), GetAtomOfOrNil(oldValue), GetAtomOfOrNil(newValue), negative);
    return;
  }
  if (oldValue != nullptr) AddAmounts(frame, second, oldValue, negative, true);
  if (newValue != nullptr) AddAmounts(frame, second, newValue, negative, false);
}

void TInFunc_AdditiveAnalytic::Calc_UREvent(TInFrame& frame, const TUREventIID& data) {
  const uint8_t phase = data.GetPhase();
  // Unset takes the source's amounts out of the totals and reset puts them in. Another phase gives
  // no direction, so it raises.
  if (phase != wpUnset && phase != wpReset) CaseOutOfRange("UR.Phase");
  const bool negative = frame.ImpulseParam() == 2;
  std::unique_ptr<TParamCursor> sources = frame.OpenParam(1, ifkNone, true);
  while (sources->Next()) AddAmounts(frame, sources->Value(), sources->Key(), negative, phase == wpUnset);
}

void TInFunc_AdditiveAnalytic::Calc_URData(TInFrame& frame, const TURDataIID& data) {
  const uint8_t phase = data.GetPhase();
  if (phase != wpUnset && phase != wpReset) CaseOutOfRange("D.Phase");
  // The impulse carries the amounts itself, so no source is opened. The second value is the key of
  // an atom amount; a list brings its own keys.
  AddAmounts(frame, TValRef::GetVal(data.GetValue()), TValRef::GetVal(data.GetSecond()),
             frame.ImpulseParam() == 2, phase == wpUnset);
}

void TInFunc_AdditiveAnalytic::Calc_ListInsert(TInFrame& frame, const TListInsertIID& data) {
  AddAmount(frame, data.GetKey(), nullptr, data.GetData(), frame.ImpulseParam() == 2);
}

void TInFunc_AdditiveAnalytic::Calc_ListDelete(TInFrame& frame, const TListDeleteIID& data) {
  // The deleted element's data is the amount to take back. Without it the shift would be 0 and the
  // totals would keep the amount.
  AddAmount(frame, data.GetKey(), data.GetData(), nullptr, frame.ImpulseParam() == 2);
}

// --- TOutFunc_AdditiveAnalytic -------------------------------------------------------

void TOutFunc_AdditiveAnalytic::FillDecl(TOutFuncDeclImpl& decl) const {
  TListOutgoingFunc::FillDecl(decl);
  decl.Fields.FuncClass = &StaticClass();
  decl.Fields.Caption = "аддитивная аналитика"_cp;
  decl.Fields.Description = decl.Fields.Caption;
  decl.Fields.Symbol = decl.Fields.Caption;
  decl.SourceType_ = kNumberIDT;
  decl.IterativeMemory_ = false;
  decl.ListPassThrough = true;
  decl.NotActive_ = false;
  decl.KeyEqual = true;
  decl.Reversible_ = false;
}

void TOutFunc_AdditiveAnalytic::GetKeySpec(const TFuncPnt& point, TOutKeySpec& spec) const {
  spec.TypeIDT = IDTOf(point.KeyType());
  spec.KeyComplex = point.KeyComplex();
}

std::unique_ptr<TOutResult> TOutFunc_AdditiveAnalytic::Calculate(const TOutCallRec& call) {
  if (call.ListImpulseMark) RaiseError("недопустимый вызов"_cp);
  // The view moves the cursor of the list it owns, so it works on a copy and leaves the stored
  // list undisturbed.
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(dynamic_cast<const TListVal*>(call.Value), true);
  std::unique_ptr<TListVal> totals(static_cast<TListVal*>(copy.release()));
  return Own(std::make_unique<TAdditiveList>(std::move(totals)));
}

// --- TAdditiveList -------------------------------------------------------------------

namespace {

[[noreturn]] void RefuseWrite(std::string_view message) {
  throw ETransactError(message, 0, 0, nullptr, nullptr);
}

}  // namespace

TAdditiveList::TAdditiveList(std::unique_ptr<TListVal> inner) : inner_(std::move(inner)) {
  if (inner_ != nullptr) AssignHeader(*inner_);
}

// Gives the total at the view's position less the one before it: totals 10, 15, 20 read as 10, 5,
// 5. The atom belongs to the view and is reused while the position stays the same. Reading another
// position replaces it, so a caller must not hold the pointer across a move.
TAtomValue* TAdditiveList::GetValueAtom() {
  if (inner_ == nullptr || position_ < 0 || position_ >= inner_->Count()) return nullptr;
  if (valuePosition_ == position_ && valueAtom_ != nullptr) return valueAtom_.get();
  inner_->SetPosition(position_);
  long double amount = CurrentTotal(*inner_);
  if (position_ > 0) {
    inner_->SetPosition(position_ - 1);
    amount -= CurrentTotal(*inner_);
  }
  valueAtom_ = TAtomFloat::CreateValue(amount);
  valuePosition_ = position_;
  return valueAtom_.get();
}

TAtomValue* TAdditiveList::GetKeyAtom() {
  if (inner_ == nullptr || position_ < 0 || position_ >= inner_->Count()) return nullptr;
  if (keyPosition_ == position_ && keyAtom_ != nullptr) return keyAtom_.get();
  inner_->SetPosition(position_);
  keyAtom_ = TAtomValue::Clone(inner_->GetKeyAtom());
  keyPosition_ = position_;
  return keyAtom_.get();
}

void TAdditiveList::SetPosition(int32_t n) {
  if (n < 0 || n > Count()) RaiseError("невозможно установить заданную позицию"_cp);
  position_ = n;
}

void TAdditiveList::First() {
  if (Count() == 0) RaiseError("Count = 0");
  position_ = 0;
}

void TAdditiveList::Last() {
  if (Count() == 0) RaiseError("Count = 0");
  position_ = Count();
}

void TAdditiveList::FollowInner() {
  position_ = inner_->GetPosition();
}

bool TAdditiveList::Find(uint8_t mode, const TAtomValue* key, const TAtomValue* data) {
  if (inner_ == nullptr) return false;
  const bool found = inner_->Find(mode, key, data);
  FollowInner();
  return found;
}

int32_t TAdditiveList::Move(int32_t delta) {
  if (inner_ == nullptr) return 0;
  // A read may have left Inner elsewhere: after the amount at position 2 is computed its cursor is
  // at 1, and a move by 1 would end at 2 instead of 3.
  if (position_ >= 0 && position_ < inner_->Count()) inner_->SetPosition(position_);
  const int32_t moved = inner_->Move(delta);
  FollowInner();
  return moved;
}

void TAdditiveList::PushPosition() {
  if (inner_ == nullptr) return;
  inner_->PushPosition();
}

void TAdditiveList::PopPosition() {
  if (inner_ == nullptr) return;
  inner_->PopPosition();
  FollowInner();
}

// An amount has no storage of its own. Changing one would mean shifting the totals after it, so
// this method and the writers below refuse.
void TAdditiveList::ReadFromPoint(THDSPoint&, std::unique_ptr<THDSPoint>*) {
  RefuseWrite("Недопустимый вызов"_cp);
}

void TAdditiveList::WriteToPoint(THDSPoint&) {
  RefuseWrite("Недопустимый вызов"_cp);
}

void TAdditiveList::Clear() {
  RefuseWrite("Недопустимый вызов"_cp);
}

void TAdditiveList::Add(const TAtomValue*, const TAtomValue*) {
  RefuseWrite("недопустимый вызов"_cp);
}

void TAdditiveList::Insert(const TAtomValue*, const TAtomValue*) {
  RefuseWrite("недопустимый вызов"_cp);
}

void TAdditiveList::DeleteCurrent() {
  RefuseWrite("недопустимый вызов"_cp);
}

void TAdditiveList::FindAndDelete(const TAtomValue*, const TAtomValue*, bool) {
  RefuseWrite("недопустимый вызов"_cp);
}

void TAdditiveList::Assign(const TCustomVal& source, bool deep) {
  TListValEx::Assign(source, deep);
  const auto* other = dynamic_cast<const TAdditiveList*>(&source);
  // A deep copy from another view is logged yet still carried out, while one from a different kind
  // of value raises.
  if (deep) {
    if (other == nullptr) RefuseWrite("недопустимый вызов"_cp);
    gAdditiveAnalyticLog.Write("нежелательный вызов"_cp);
  }
  // A shallow copy keeps the totals too: a view without them would read as empty.
  if (other == nullptr) return;
  // The copy is made before the old list is released. Shallow copies get their own list too, since
  // each view owns its list and moves that list's cursor.
  std::unique_ptr<TCustomVal> copy = TCustomVal::Clone(other->inner_.get(), true);
  inner_.reset(static_cast<TListVal*>(copy.release()));
  position_ = -1;
  Detach();
}

}  // namespace zn
