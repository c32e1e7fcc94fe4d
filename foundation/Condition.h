// Conditions: small objects that answer yes or no for a piece of data, negated and
// combined into AND and OR lists, copied and shown as text.
//
// The data handed to a condition is opaque here; each concrete condition knows what it
// gets (the file scanner passes a `const std::string*` holding a full path). `Check`
// never applies the condition's own `Not`: conditions are evaluated through `CndCheck`,
// which does, so a list applies the Not of each item and its caller the Not of the list.
//
// Copies are made by `CndClone` from the class reference: a condition class that is to
// be copied names itself with ZN_CLASS and can be made without arguments.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Lists.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TCndCustom : public TObject {
  ZN_CLASS(TCndCustom, TObject)

 public:
  TCndCustom() = default;
  TCndCustom(const TCndCustom&) = delete;
  TCndCustom& operator=(const TCndCustom&) = delete;

  // The condition as text; "CUSTOM" here.
  virtual std::string GetText() const;
  // True when the condition holds for the data (Not not applied).
  virtual bool Check(const void* data) const = 0;
  // Copies the source's state; here its Not.
  virtual void Assign(const TCndCustom& source);

  void SetNot(bool flag) { Not = flag; }

  bool Not = false;
};

// The default when there is no condition; otherwise Check, inverted when Not is set.
bool CndCheck(const TCndCustom* condition, const void* data, bool defaultValue);
// "nil" when there is no condition; otherwise GetText, with "NOT " in front when Not is set.
std::string CndText(const TCndCustom* condition);
// A new condition of the same class filled by Assign; nullptr for nullptr. A class that
// cannot be made from its class reference raises EZnException.
std::unique_ptr<TCndCustom> CndClone(const TCndCustom* condition);

enum : uint8_t { cndAnd = 0, cndOr = 1 };

class TCndList : public TCndCustom {
  ZN_CLASS(TCndList, TCndCustom)

 public:
  explicit TCndList(uint8_t operation = cndAnd) : Operation(operation) {}

  void SetOperation(uint8_t operation) { Operation = operation; }
  // Sets the condition's Not to the flag and appends it; the list owns it from then on.
  void Add(std::unique_ptr<TCndCustom> condition, bool notFlag);
  // Item i, from 1; outside 1..LastIndex raises the index list's error.
  TCndCustom* Item(int32_t i) const;
  int32_t FirstIndex() const { return 1; }
  // The number of items; 0 while nothing was ever added.
  int32_t LastIndex() const { return Items ? Items->Count() : 0; }

  // Without items true. Otherwise the items in order through CndCheck (default true):
  // AND stops at the first false, OR at the first true. An Operation other than AND or
  // OR raises "CASE OUT OF RANGE: Operation".
  bool Check(const void* data) const override;
  // "(nil)" while nothing was ever added; otherwise "(" + " [item]" for each item, the
  // operation word between items, + ")": "( [a] AND [NOT b])", "()" for no items.
  std::string GetText() const override;
  // Not and Operation of the source, then clones of its items appended after the own
  // ones. A source that is not a TCndList raises EInvalidCast.
  void Assign(const TCndCustom& source) override;

  uint8_t Operation;
  // The items (conditions, owned), made by the first Add.
  std::unique_ptr<TIndexList> Items;
};

}  // namespace zn
