/*
 * Turns the arguments of a script call into checked C++ numbers and lists, and runs per-element
 * expressions for the library's function units. A parameter reader fetches the float argument and
 * hands it to a converter, which either returns a number in range or throws, so a unit does not
 * meet a wrapped value. A list argument goes through TListArg, which holds the reference while the
 * raw list pointer is in use. For an expression over elements, SetCurrent has to store the element
 * in the child context before Evaluate or Holds runs the node there. The declared kinds are built
 * on first use and handed out by reference.
 */
#include "script/library/FunctionUnitSupport.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/ScriptCall.h"
#include "script/SystemOperators.h"

namespace zn {

namespace {

// Has to name the same entry that SetScriptVar makes for "CUR"; otherwise SetCurrent would miss
// the holder and take its slow path for each element.
const std::string kCurKey = "vars/CUR";

// A list index error for a position that does not even fit 32 bits; the number shown is
// the cut one, kept within 64 bits.
[[noreturn]] void RaiseFarPosition(long double value) {
  long double cut = std::trunc(value);
  // The bounds are tested before the cast because converting a floating value beyond the integer's
  // range is undefined. NaN fails both comparisons and the last test and is shown as 0; 3e9 is
  // shown as 3000000000 and 1e30 as 9223372036854775807.
  int64_t shown = 0;
  if (cut >= 9223372036854775807.0L)
    shown = std::numeric_limits<int64_t>::max();
  else if (cut <= -9223372036854775808.0L)
    shown = std::numeric_limits<int64_t>::min();
  else if (!std::isnan(cut))
    shown = static_cast<int64_t>(cut);
  throw EListError(Format("List index out of bounds (%d)", {shown}));
}

// NaN fails the comparisons and so does not fit. Callers pass a number already cut or rounded:
// tested raw, 2147483647.6 would be refused although it cuts to 2147483647.
bool Fits32(long double value) {
  return value >= -2147483648.0L && value <= 2147483647.0L;
}

}  // namespace

// --- Declared kinds ----------------------------------------------------------------------

const TValuePhys& UncheckedPhys() {
  // A TParamDecl keeps only a reference to its kind, so the kind has to outlive the declaration
  // call; a function-local static does, and the language makes its first construction thread-safe.
  static const TValuePhys phys = PhysOf(vpkNone);
  return phys;
}
const TValuePhys& AnyPhys() {
  static const TValuePhys phys = PhysOf(vpkAny);
  return phys;
}
const TValuePhys& ListPhys() {
  static const TValuePhys phys = PhysOf(vpkList);
  return phys;
}
const TValuePhys& StringListPhys() {
  static const TValuePhys phys = PhysOf(vpkList, "TAtomString");
  return phys;
}
const TValuePhys& AtomPhys() {
  static const TValuePhys phys = PhysOf(vpkAtom);
  return phys;
}
const TValuePhys& FloatPhys() {
  static const TValuePhys phys = PhysOf(vpkAtom, "TAtomFloat");
  return phys;
}
const TValuePhys& StringPhys() {
  static const TValuePhys phys = PhysOf(vpkAtom, "TAtomString");
  return phys;
}
const TValuePhys& LogicPhys() {
  static const TValuePhys phys = PhysOf(vpkAtom, "TAtomLogic");
  return phys;
}
const TValuePhys& DatePhys() {
  static const TValuePhys phys = PhysOf(vpkAtom, "TAtomDate");
  return phys;
}
const TValuePhys& TimePhys() {
  static const TValuePhys phys = PhysOf(vpkAtom, "TAtomTime");
  return phys;
}
const TValuePhys& EventPhys() {
  static const TValuePhys phys = PhysOf(vpkAtom, "TAtomEvent");
  return phys;
}

void TLibraryDecl::Declare(std::string_view name, std::string_view help,
                           std::initializer_list<TParamDecl> params, const TValuePhys& result) {
  // Names and kinds are filled in one pass and so keep the same declared order; the views are
  // copied into strings here.
  std::vector<std::string> names;
  std::vector<std::pair<std::string, TValuePhys>> kinds;
  for (const TParamDecl& param : params) {
    names.emplace_back(param.Name);
    kinds.emplace_back(std::string(param.Name), param.Phys);
  }
  SetDecl(name, help, names);
  SetTypes(UncheckedPhys(), result, std::move(kinds));
}

// --- Numbers -------------------------------------------------------------------------------

void RaiseRangeError() {
  throw EScriptMathError("Range check error");
}

int64_t CutNumber64(long double value) {
  const long double cut = std::trunc(value);
  // The upper bound is exclusive because 2^63 does not fit a signed 64-bit number while -2^63
  // does. The negated form also sends NaN to the error.
  if (!(cut >= -9223372036854775808.0L && cut < 9223372036854775808.0L)) RaiseRangeError();
  return static_cast<int64_t>(cut);
}

int64_t WholeNumber64(long double value) {
  // The default rounding mode takes halves to the even neighbour.
  const long double rounded = std::nearbyint(value);
  if (!(rounded >= -9223372036854775808.0L && rounded < 9223372036854775808.0L)) RaiseRangeError();
  return static_cast<int64_t>(rounded);
}

int32_t CutNumber(long double value) {
  int64_t cut = 0;
  // The 32-bit test sees the cut number, so 2147483647.9 passes as 2147483647 and 2147483648 is
  // refused.
  if (!TruncatedToInt64(value, cut) || !Fits32(static_cast<long double>(cut))) RaiseRangeError();
  return static_cast<int32_t>(cut);
}

int32_t WholeNumber(long double value) {
  const long double rounded = std::nearbyint(value);
  // Tested after rounding, which can carry a number over the limit: 2147483647.5 becomes
  // 2147483648 and is refused, while -2147483648.5 goes to the even -2147483648 and is accepted.
  if (!Fits32(rounded)) RaiseRangeError();
  return static_cast<int32_t>(rounded);
}

int32_t ListPosition(long double value) {
  int64_t cut = 0;
  // Only the 32-bit range is checked here. A negative position, or one past the end of a list, is
  // returned as it is and left to the code that uses it.
  if (!TruncatedToInt64(value, cut) || !Fits32(static_cast<long double>(cut))) RaiseFarPosition(value);
  return static_cast<int32_t>(cut);
}

bool PositionWithin(long double value, int32_t count, int32_t& position) {
  int64_t cut = 0;
  // The number is cut before the test, so -0.5 counts as position 0 of a non-empty list. With a
  // count of 0 nothing is within, and position stays untouched whenever the answer is false.
  if (!TruncatedToInt64(value, cut) || !(cut >= 0 && cut < count)) return false;
  position = static_cast<int32_t>(cut);
  return true;
}

long double ParamNumber(const TParams& params, TContext& context, std::string_view name) {
  return TFunctionDecl::GetParamAsFloat(params, context, name, 0);
}

int32_t ParamCut(const TParams& params, TContext& context, std::string_view name) {
  return CutNumber(ParamNumber(params, context, name));
}

int32_t ParamWhole(const TParams& params, TContext& context, std::string_view name) {
  return WholeNumber(ParamNumber(params, context, name));
}

// A missing argument reads as 0 and so means the first position.
int32_t ParamPosition(const TParams& params, TContext& context, std::string_view name) {
  return ListPosition(ParamNumber(params, context, name));
}

// --- Lists and missing parameters ------------------------------------------------------------

void RaiseMissingParam(std::string_view function, std::string_view param) {
  throw EScript(Format("Функция %s: не задан параметр %s"_cp, {function, param}), 0);
}

TValueListCustom* AsListValue(TValue* value) {
  if (value == nullptr) return nullptr;
  // The plain lists are told by their class descriptor, without a cast's search.
  if (value->IsSimpleList()) return static_cast<TValueListSimple*>(value);
  // The result borrows the caller's reference; none is added here.
  auto* list = dynamic_cast<TValueListCustom*>(value);
  if (list == nullptr) throw EInvalidCast();
  return list;
}

// value_ is initialised before list_, as declared, so if AsListValue throws, the argument's
// reference is still released. list_ only points into that value: after Detach it is good no
// longer than the reference the caller took.
TListArg::TListArg(const TParams& params, TContext& context, std::string_view name)
    : value_(EvaluateParam(params, name, context)), list_(AsListValue(value_.Get())) {}

TValueListCustom& TListArg::Require(std::string_view function, std::string_view name) const {
  if (list_ == nullptr) RaiseMissingParam(function, name);
  return *list_;
}

TValue* EvaluatedItem(const TValueListCustom& list, int32_t position, TContext& context) {
  // An element of a plain list that evaluates to itself, without running any script
  // code: the list's reference stands while the new one is taken.
  if (list.IsSimpleList()) {
    const auto& simple = static_cast<const TValueListSimple&>(list);
    // A position out of range or an element that needs evaluation leaves this block and is handled
    // by GetItem below.
    if (position >= 0 && position < simple.Size()) {
      TValue* element = simple.ItemAt(position);
      if (element != nullptr && element->HasFixedAtom()) return TValue::AddRef(element);
    }
  }
  // item holds the element while its evaluation may run script code, and lets it go after the
  // result's own reference is taken.
  TValueRef item(list.GetItem(position));
  return item ? item->Evaluate(context) : nullptr;
}

// --- Per-element expressions -----------------------------------------------------------------

void TElementScope::SetCurrent(TValue* value) {
  // Owns the reference from here on, so it is released if the lookup throws; each path below gives
  // it away with Detach.
  TValueRef held(value);
  // After the first element the holder is there: only its value changes.
  if (holder_ != nullptr && context_.Changes() == holderChanges_) {
    holder_->Replace(held.Detach());
    return;
  }
  TObject* entry = nullptr;
  if (context_.FindOwn(kCurKey, entry))
    if (auto* holder = dynamic_cast<TVarValueHolder*>(entry)) {
      holder->Replace(held.Detach());
      holder_ = holder;
      // Read after the replace, so the remembered count belongs to the state the next call will
      // compare with. A later store into the child changes the count and forces a new lookup.
      holderChanges_ = context_.Changes();
      return;
    }
  // Reached for the first element, when the child has no holder yet. The second element then finds
  // the holder by key, and from the third on the short path above can serve.
  holder_ = nullptr;
  SetScriptVar(context_, "CUR", held.Detach(), true);
}

TValue* TElementScope::Evaluate(TValue* node) {
  return node != nullptr ? node->Evaluate(context_) : nullptr;
}

bool TElementScope::Holds(TValue* node) {
  if (node == nullptr) return false;
  if (!node->IsCallNode()) {
    TValueRef result(node->Evaluate(context_));
    return ScriptValueBool(result.Get());
  }
  bool owned = true;
  TValue* result = static_cast<TValueCall*>(node)->EvaluateBorrowed(context_, owned);
  // A borrowed value still belongs to its owner and must not be released here. An owned one goes
  // into held, which releases it even when ScriptValueBool throws.
  if (!owned) return ScriptValueBool(result);
  TValueRef held(result);
  return ScriptValueBool(result);
}

}  // namespace zn
