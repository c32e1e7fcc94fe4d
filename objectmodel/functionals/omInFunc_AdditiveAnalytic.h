// Additive analytics: running totals of keyed amounts kept in a list attribute.
//
// The target list holds (key, total) sorted by key; the total at key k is the sum of
// every amount whose key is at most k, rounded to the functional's precision. The
// stored list keeps two invariants: no element repeats the total of the one before it,
// and the first total is not 0; an element that would break either is dropped.
//
// Only raw amounts travel between chained analytics. Each amount change first edits the
// totals (ordinary element edits, which additive sockets do not pass), then emits the
// signed amount itself as one list delete and/or insert with the modifier's suppress
// flag (TModifier::Restricted) set: only additive sockets pass those. A full
// recalculation downstream reads the totals through TAdditiveList, which presents each
// total as the difference to the one before it, i.e. the same amounts per key.
//
// The functional keeps nothing of a call: the precision is worked out from the target
// attribute and its sockets on every change.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/SysLog.h"
#include "objectmodel/functionals/omIncomingFuncs.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

extern constinit TUnitLog gAdditiveAnalyticLog;

class TInFunc_AdditiveAnalytic : public TListIncomingFunc {
  ZN_CLASS(TInFunc_AdditiveAnalytic, TListIncomingFunc)

 public:
  void FillDecl(TInFuncDeclImpl& decl) const override;
  // Sources come through an outgoing functional that hands the key on.
  int32_t GetParamMode(int32_t) const override { return 1; }
  // The category of numeric types.
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override;
  uint8_t GetParamShapes(int32_t, const TFuncPnt&) const override { return 184; }
  // False for an impulse without data, and for an unset/reset value that is empty: no
  // value, an empty view of totals, or a float that is absent or 0.
  bool ShouldExecute(const TIncomingImpulse* impulse) const override;
  bool ParamJoinsSources(int32_t n) const override { return n == 1 || n == 2; }

  void Calc_Again(TInFrame& frame) override;
  void Calc_Direct(TInFrame& frame, const TDirectIID& data) override;
  void Calc_UREvent(TInFrame& frame, const TUREventIID& data) override;
  void Calc_URData(TInFrame& frame, const TURDataIID& data) override;
  void Calc_ListInsert(TInFrame& frame, const TListInsertIID& data) override;
  void Calc_ListDelete(TInFrame& frame, const TListDeleteIID& data) override;

  // The decimals totals are kept in: the target's precision, raised to the largest
  // precision of the attributes at the far ends of its init and calculation sockets.
  static int16_t PrecisionOf(const TAttr& target);

 private:
  // Moves the totals from the key on by (added - removed), negated for a negative
  // sign, and emits both amounts; nil or null amounts count as none.
  void AddAmount(TInFrame& frame, const TAtomValue* key, const TAtomValue* removed,
                 const TAtomValue* added, bool negative);
  // Every element of a list of amounts, or one atom amount at the atom key.
  void AddAmounts(TInFrame& frame, TCustomVal* amounts, TCustomVal* keys, bool negative, bool remove);
};

// The totals list read back as amounts: each total less the one before it.
class TOutFunc_AdditiveAnalytic : public TListOutgoingFunc {
  ZN_CLASS(TOutFunc_AdditiveAnalytic, TListOutgoingFunc)

 public:
  void FillDecl(TOutFuncDeclImpl& decl) const override;
  void GetKeySpec(const TFuncPnt& point, TOutKeySpec& spec) const override;
  // A new TAdditiveList over a copy of the stored totals; a call marked as computing a
  // list impulse raises "недопустимый вызов".
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override;
  // Only the emitted amounts (suppress flag set) pass.
  bool PassesModifier(const TModifier& modifier) const override { return modifier.Restricted; }
};

// A read-only view of a totals list (Inner, owned) presenting amounts. Positions are
// 0-based, -1 at creation; Count is the place after the last element. At a position
// without an element the current data and key are nil: nothing is read outside Inner.
class TAdditiveList final : public TListValEx {
  ZN_CLASS(TAdditiveList, TListValEx)

 public:
  TAdditiveList() = default;
  // Takes the list over (nil: an empty view).
  explicit TAdditiveList(std::unique_ptr<TListVal> inner);

  TListVal* Inner() const { return inner_.get(); }

  int32_t Count() const override { return inner_ != nullptr ? inner_->Count() : 0; }
  bool IsSimple() const override { return inner_ == nullptr || inner_->IsSimple(); }
  bool IsEmpty() const override { return Count() == 0; }
  TAtomValue* GetValueAtom() override;
  TAtomValue* GetKeyAtom() override;
  int32_t GetPosition() const override { return position_; }
  // 0 .. Count; else "невозможно установить заданную позицию".
  void SetPosition(int32_t n) override;
  // Position 0, and Count; both raise "Count = 0" on an empty view.
  void First() override;
  void Last() override;
  bool Find(uint8_t mode, const TAtomValue* key, const TAtomValue* data) override;
  int32_t Move(int32_t delta) override;
  void PushPosition() override;
  void PopPosition() override;

  // Writing is refused: ETransactError, code 0.
  void ReadFromPoint(THDSPoint& point, std::unique_ptr<THDSPoint>* take) override;
  void WriteToPoint(THDSPoint& point) override;
  void Clear() override;
  void Add(const TAtomValue* key, const TAtomValue* data) override;
  void Insert(const TAtomValue* key, const TAtomValue* data) override;
  void DeleteCurrent() override;
  void FindAndDelete(const TAtomValue* key, const TAtomValue* data, bool mustExist) override;

  // The header, and a copy of the other view's totals. A deep copy from anything but a
  // view raises "недопустимый вызов" and is logged as unwanted.
  void Assign(const TCustomVal& source, bool deep) override;
  std::unique_ptr<TCustomVal> NewInstance() const override { return std::make_unique<TAdditiveList>(); }

 private:
  // Inner's cursor moved by an operation: the view takes its position.
  void FollowInner();

  std::unique_ptr<TListVal> inner_;
  int32_t position_ = -1;
};

}  // namespace zn
