/*
 * Implements what the kinds of atom share: copying, comparing and null handling over a raw data
 * pointer and size, typed access by kind, and stepping through lists of enumerated values. Many of
 * the static methods accept nil and settle that case before they call the atom's own methods.
 * RegisterAtomValues builds the constant atoms and the five value lists, which AtomFalse,
 * AtomTrue, AtomOne and EnumValueList lend out as plain pointers, so those pointers hold only
 * until the last UnregisterAtomValues. The text patterns live apart from this: they are compiled
 * at their first match, under a lock of their own.
 */
#include "objectmodel/engine/values/omAtomValues.h"

#include <array>
#include <cstring>
#include <mutex>
#include <typeinfo>

#include "foundation/DataOperation.h"
#include "foundation/Errors.h"
#include "foundation/Lists.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/RegExpr.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

namespace {

// The atom as the kind T (or a kind derived from it); nullptr for nil.
template <typename T>
const T* AtomAs(const TAtomValue* atom) {
  // Nil passes through as nil, so callers need their own answer for it; an atom of another kind
  // throws instead of being cast blindly.
  if (atom == nullptr) return nullptr;
  if (!atom->InheritsFrom(T::StaticClass())) throw EInvalidCast();
  return static_cast<const T*>(atom);
}

template <typename T>
T* AtomAs(TAtomValue* atom) {
  // Dropping const is sound here because the caller's own pointer was not const.
  return const_cast<T*>(AtomAs<T>(static_cast<const TAtomValue*>(atom)));
}

// --- Unit state ----------------------------------------------------------------------

std::mutex gUnitLock;
// Starts not yet matched by a stop, guarded by gUnitLock: the first start builds the shared atoms
// and the last stop frees them.
int32_t gStartCount = 0;
std::unique_ptr<TAtomLogic> gAtomFalse;
std::unique_ptr<TAtomLogic> gAtomTrue;
std::unique_ptr<TAtomFloat> gAtomOne;
std::array<std::unique_ptr<TIndexList>, 5> gValueLists;

// The kinds' text patterns. Whole texts are matched: "\z" and not "$", which would let a
// trailing line break through to a parser that refuses it.
struct TPatternSlot {
  const char* Expression;
  std::unique_ptr<TRegExpr> Compiled;
};
// Held while matching too, not just while compiling, so one compiled expression is not run by two
// threads at once.
std::mutex gPatternLock;
// Indexed by TAtomPattern, so the order must follow that enum: number, date, time. "12" and "12,5"
// match the first but "12," and ",5" do not; "18.12.26" matches the second; "09:30" and "09:30:15"
// match the third but "9:30" does not.
TPatternSlot gPatterns[3] = {
    {"^-?[0-9]+([,.][0-9]+|)\\z", nullptr},
    {"^[0-9]{2}\\.[0-9]{2}\\.[0-9]{2,4}\\z", nullptr},
    {"^[0-9]{2}\\:[0-9]{2}(\\:[0-9]{2})?\\z", nullptr},
};

// The list takes the atom over once it is stored.
void AddAtom(TIndexList& list, std::unique_ptr<TAtomValue> atom) {
  // Released only after Add returns: if Add throws, the unique_ptr still owns the atom and frees
  // it.
  list.Add(AsItem(atom.get()));
  atom.release();
}

template <typename T>
std::unique_ptr<TIndexList> ListOfCodes(int32_t first, int32_t last) {
  // The list owns its items. Codes go in ascending order, so a code stands at position code -
  // first + 1.
  auto list = std::make_unique<TIndexList>(freeObject);
  for (int32_t code = first; code <= last; ++code)
    AddAtom(*list, T::CreateValue(static_cast<uint8_t>(code)));
  return list;
}

const TAtomValue* AtomAt(const TIndexList& list, int32_t position) {
  return ItemAs<TAtomValue>(list.ItemOrNil(position));
}

}  // namespace

// --- TAtomClass ----------------------------------------------------------------------

void TAtomClass::RaiseNoFactory() const {
  RaiseErrorFmt("Класс %s не может создать атом"_cp, {Name});
}

// --- TAtomValue ----------------------------------------------------------------------

const TAtomClass& TAtomValue::StaticClass() {
  // Built at the first call, so it can be asked for during static initialisation in any order, and
  // only once even with several threads.
  static const TAtomClass info("TAtomValue", &TObject::StaticClass(),
                               {&TAtomValue::ClassIsFixedSize, &TAtomValue::ClassGetFixedSize,
                                &TAtomValue::ClassCanParse, &TAtomValue::ClassGetValueList});
  return info;
}

void TAtomValue::AssignData(const TAtomValue& source) {
  SetData(SafeData(&source), SafeDataSize(&source));
}

bool TAtomValue::SameData(const TAtomValue& other) const {
  const int32_t size = SafeDataSize(this);
  if (size != SafeDataSize(&other)) return false;
  // Size 0 is settled before memcmp because the pointers may be null then. A null atom and one
  // whose data has no bytes therefore count as the same.
  return size == 0 || std::memcmp(SafeData(this), SafeData(&other), size) == 0;
}

void TAtomValue::SetAsEvent(const TEvent&) {
  RaiseError("Значение не может принять значение-событие"_cp);
}

void TAtomValue::Assign(const TAtomValue* source) {
  // Checked before anything is written, so a class mismatch raises with this atom unchanged.
  CheckSameClass(this, source, true);
  if (source == nullptr) {
    SetData(nullptr, 0);
    return;
  }
  // The null state is copied before and after: AssignData may go through SetData, which
  // sets it from the data pointer.
  isNull_ = source->isNull_;
  AssignData(*source);
  isNull_ = source->isNull_;
}

bool TAtomValue::IsEqual(const TAtomValue* other) const {
  CheckSameClass(this, other, true);
  // A nil argument is unequal to any atom, even one in the null state.
  return other != nullptr && SameData(*other);
}

std::unique_ptr<TAtomValue> TAtomValue::Clone(const TAtomValue* atom) {
  if (atom == nullptr) return nullptr;
  // The copy is created from the source's own class descriptor, which is what lets it pass the
  // class check in Assign.
  std::unique_ptr<TAtomValue> copy = atom->AtomClass().Create();
  copy->Assign(atom);
  return copy;
}

uint8_t TAtomValue::Compare(const TAtomValue* a, const TAtomValue* b) {
  CheckSameClass(a, b, true);
  // Nil sorts before any atom and equals nil; CompareData is reached only with two real atoms.
  if (a == nullptr) return b == nullptr ? cmpEqual : cmpLess;
  if (b == nullptr) return cmpGreater;
  return a->CompareData(*b);
}

bool TAtomValue::CompareOp(const TAtomValue* a, uint8_t operation, const TAtomValue* b) {
  switch (operation) {
    case coEqual:
      return Compare(a, b) == cmpEqual;
    case coNotEqual:
      return Compare(a, b) != cmpEqual;
    case coMore:
      return Compare(a, b) == cmpGreater;
    case coMoreEqual:
      // The inclusive operations are tested as the negated opposite, so equal values pass: nil
      // against nil is true for both coMoreEqual and coLessEqual.
      return Compare(a, b) != cmpLess;
    case coLess:
      return Compare(a, b) == cmpLess;
    case coLessEqual:
      return Compare(a, b) != cmpGreater;
    default:
      RaiseError("case Operation of: out of range");
  }
}

// Objects of one dynamic type answer one class descriptor: the descriptors are asked
// only of objects of two types.
bool TAtomValue::CheckClassesOfTwoTypes(const TAtomValue& a, const TAtomValue& b, bool raise) {
  if (a.ClassType() == b.ClassType()) return true;
  if (raise) RaiseErrorFmt("Ошибка атомарных типов: %s и %s"_cp, {a.ClassName(), b.ClassName()});
  return false;
}

const void* TAtomValue::SafeData(const TAtomValue* atom) {
  // Same test as in SafeDataSize, so a null pointer goes with size 0 and a null atom is not asked
  // for its data.
  return atom == nullptr || atom->IsNull() ? nullptr : atom->GetData();
}

int32_t TAtomValue::SafeDataSize(const TAtomValue* atom) {
  return atom == nullptr || atom->IsNull() ? 0 : atom->GetDataSize();
}

void TAtomValue::SetNull(TAtomValue* atom) {
  if (atom != nullptr) atom->SetData(nullptr, 0);
}

bool TAtomValue::IsNullOrEmpty(const TAtomValue* atom) {
  return atom == nullptr || atom->IsNull() || atom->GetIsEmpty();
}

std::string TAtomValue::GetDebugText(const TAtomValue* atom, bool noClass) {
  // "nil" means that there is no atom, "NIL" an atom in the null state. The first carries no class
  // name, whatever noClass says.
  if (atom == nullptr) return "nil";
  std::string text = noClass ? std::string() : std::string(atom->ClassName()) + ": ";
  return text + (atom->IsNull() ? std::string("NIL") : atom->GetAsString());
}

std::unique_ptr<TAtomValue> TAtomValue::CreateWithData(const TAtomClass& atomClass,
                                                       const void* data, int32_t size) {
  return atomClass.CreateWithData(data, size);
}

long double TAtomValue::GetFloat(const TAtomValue* atom) {
  return TAtomFloat::GetValue(AtomAs<TAtomFloat>(atom));
}

void TAtomValue::SetFloat(TAtomValue* atom, long double value) {
  // Nil is ignored, but an atom that is not a TAtomFloat throws EInvalidCast; the packed date,
  // packed time and event setters keep the same rule.
  if (TAtomFloat* f = AtomAs<TAtomFloat>(atom)) f->SetValue(value);
}

uint32_t TAtomValue::GetDayNumber(const TAtomValue* atom) {
  return TAtomDate::GetValue(AtomAs<TAtomDate>(atom));
}

TPackedDate TAtomValue::GetPackedDate(const TAtomValue* atom) {
  const TAtomDate* date = AtomAs<TAtomDate>(atom);
  // No atom reads as the lowest date, which a caller cannot tell from an atom that holds MinDate.
  return date != nullptr ? date->GetPacked() : MinDate;
}

void TAtomValue::SetPackedDate(TAtomValue* atom, const TPackedDate& date) {
  if (TAtomDate* d = AtomAs<TAtomDate>(atom)) d->SetPacked(date);
}

TPackedTime TAtomValue::GetPackedTime(const TAtomValue* atom) {
  const TAtomTime* time = AtomAs<TAtomTime>(atom);
  return time != nullptr ? time->GetPacked() : MinTime;
}

void TAtomValue::SetPackedTime(TAtomValue* atom, const TPackedTime& time) {
  if (TAtomTime* t = AtomAs<TAtomTime>(atom)) t->SetPacked(time);
}

TEvent TAtomValue::GetEventParts(const TAtomValue* atom) {
  if (atom == nullptr) return MinEvent;
  // The part that a kind lacks is filled with its minimum: a date gets MinTime, a time gets
  // MinDate. Kinds other than these three raise.
  if (atom->InheritsFrom(TAtomEvent::StaticClass()))
    return static_cast<const TAtomEvent*>(atom)->GetPacked();
  if (atom->InheritsFrom(TAtomDate::StaticClass()))
    return MakeEvent(static_cast<const TAtomDate*>(atom)->GetPacked(), MinTime);
  if (atom->InheritsFrom(TAtomTime::StaticClass()))
    return MakeEvent(MinDate, static_cast<const TAtomTime*>(atom)->GetPacked());
  RaiseError("Несоответствие типов"_cp);
}

void TAtomValue::SetEvent(TAtomValue* atom, const TEvent& event) {
  // Narrower than GetEventParts: only a TAtomEvent is accepted, and nil is ignored.
  if (TAtomEvent* e = AtomAs<TAtomEvent>(atom)) e->SetAsEvent(event);
}

// --- TEnumAtom -----------------------------------------------------------------------

void TEnumAtom::SetAsFloat(long double value) {
  // The fraction is dropped, not rounded: 2.9 sets ordinal 2.
  SetOrdinal(static_cast<int32_t>(Trunc(value)));
}

int32_t TEnumAtom::GetOrdinal() const {
  const TIndexList* list = GetValueList();
  // The answer is the position in the value list, counted from 1; NO_INDEX when the class has no
  // list or the value is not in it.
  return list != nullptr ? detail::IndexOfValue(*list, *this) : NO_INDEX;
}

const TAtomValue* TEnumAtom::FirstValue(const TAtomClass& atomClass) {
  const TIndexList* list = atomClass.GetValueList();
  return list != nullptr ? AtomAt(*list, 1) : nullptr;
}

bool TEnumAtom::NextValue(const TAtomClass& atomClass, const TAtomValue*& atom) {
  const TIndexList* list = atomClass.GetValueList();
  if (list == nullptr) return false;
  // Steps by the position in the list rather than by the kind's ordinal: the character
  // list starts at code 33, so the two differ there.
  int32_t position = 1;
  // Nil asks for the first value, otherwise the step is to the place after the atom's equal in the
  // list: from position 3 to 4. The atom is found by its data, so it need not be the list's own
  // object.
  if (atom != nullptr) {
    if (!atom->InheritsFrom(atomClass)) throw EInvalidCast();
    position = detail::IndexOfValue(*list, *atom) + 1;
  }
  const TAtomValue* next = AtomAt(*list, position);
  // At the end atom keeps the last value, so a loop must stop on false and not wait for nil.
  if (next == nullptr) return false;
  // The list still owns this atom; callers must not free it.
  atom = next;
  return true;
}

// --- Free functions ------------------------------------------------------------------

void RaiseBadDataSize() {
  RaiseError("передан некорректный размер данных"_cp);
}

void RaiseParseError(const TAtomClass& atomClass, std::string_view text, std::string_view detail) {
  // The text is passed only as an argument, here and in the second Format, so a percent sign in it
  // is not read as a format mark.
  std::string message =
      Format("Не удалось загрузить значение [%s] из строки: %s"_cp, {atomClass.Name, text});
  if (!detail.empty()) message = Format("%s / дополнительная информация: %s"_cp, {message, detail});
  RaiseError(message);
}

std::unique_ptr<TAtomValue> CreateAtomFromText(std::string_view text) {
  const TAtomClass* atomClass = &TAtomString::StaticClass();
  // The first kind that accepts the text wins, so the order is part of the result. The string kind
  // is not asked: it takes whatever the four refuse.
  for (const TAtomClass* candidate : {&TAtomDate::StaticClass(), &TAtomTime::StaticClass(),
                                      &TAtomLogic::StaticClass(), &TAtomFloat::StaticClass()}) {
    if (candidate->CanParse(text)) {
      atomClass = candidate;
      break;
    }
  }
  std::unique_ptr<TAtomValue> atom = atomClass->Create();
  atom->SetAsString(text);
  return atom;
}

const TAtomLogic* AtomFalse() {
  return gAtomFalse.get();
}
const TAtomLogic* AtomTrue() {
  return gAtomTrue.get();
}
const TAtomFloat* AtomOne() {
  return gAtomOne.get();
}

namespace detail {

bool MatchAtomPattern(TAtomPattern pattern, std::string_view text) {
  std::lock_guard<std::mutex> guard(gPatternLock);
  TPatternSlot& slot = gPatterns[pattern];
  if (!slot.Compiled) {
    // Stored in the slot only after Compile succeeds; if it throws, the slot stays empty and the
    // next call tries again.
    auto compiled = std::make_unique<TRegExpr>(slot.Expression);
    compiled->Compile();
    slot.Compiled = std::move(compiled);
  }
  return slot.Compiled->Exec(text);
}

const TIndexList* EnumValueList(TEnumValueList list) {
  // Null before the first start and after the last stop.
  return gValueLists[list].get();
}

int32_t IndexOfValue(const TIndexList& list, const TAtomValue& value) {
  // A linear search by class and data. The class check does not raise here, so an item of another
  // class is passed over.
  for (int32_t position = 1; position <= list.Count(); ++position) {
    const TAtomValue* item = AtomAt(list, position);
    if (item != nullptr && TAtomValue::CheckSameClass(item, &value, false) && item->SameData(value))
      return position;
  }
  return NO_INDEX;
}

}  // namespace detail

// --- Start-up ------------------------------------------------------------------------

void RegisterAtomValues() {
  std::lock_guard<std::mutex> guard(gUnitLock);
  if (gStartCount++ > 0) return;
  gAtomFalse = TAtomLogic::CreateValue(false);
  gAtomTrue = TAtomLogic::CreateValue(true);
  gAtomOne = TAtomFloat::CreateValue(1.0L);

  auto logic = std::make_unique<TIndexList>(freeObject);
  // The list frees its items, so it gets clones; putting gAtomFalse and gAtomTrue in it would free
  // them twice.
  AddAtom(*logic, TAtomValue::Clone(gAtomFalse.get()));
  AddAtom(*logic, TAtomValue::Clone(gAtomTrue.get()));
  gValueLists[detail::evlLogic] = std::move(logic);

  // Every character whose one-character text is not blank once trimmed: codes 33..255.
  auto chars = std::make_unique<TIndexList>(freeObject);
  // The counter is wider than a byte on purpose: a uint8_t would wrap from 255 to 0 and the loop
  // would not end. With code 33 at position 1, code 65 stands at position 33.
  for (int32_t code = 0; code <= 255; ++code) {
    const char c = static_cast<char>(code);
    if (!Trim(std::string_view(&c, 1)).empty())
      AddAtom(*chars, TAtomChar::CreateValue(static_cast<uint8_t>(code)));
  }
  gValueLists[detail::evlChar] = std::move(chars);

  // These three lists start at code 0, so a value's position is its code plus 1.
  gValueLists[detail::evlOperation] = ListOfCodes<TAtomOperation>(0, kOperationCount - 1);
  gValueLists[detail::evlDayOfWeek] = ListOfCodes<TAtomDayOfWeek>(0, 6);
  gValueLists[detail::evlMonth] = ListOfCodes<TAtomMonthOfYear>(0, 11);
}

void UnregisterAtomValues() {
  std::lock_guard<std::mutex> guard(gUnitLock);
  // A stop without a start is ignored, which keeps the count from going below zero.
  if (gStartCount == 0) return;
  if (--gStartCount > 0) return;
  for (auto& list : gValueLists) list.reset();
  gAtomOne.reset();
  gAtomTrue.reset();
  gAtomFalse.reset();
  // Taken while gUnitLock is held. MatchAtomPattern takes only gPatternLock, so the two cannot
  // deadlock; code that holds gPatternLock must not go on to take gUnitLock. A match after this
  // compiles its pattern anew.
  std::lock_guard<std::mutex> patterns(gPatternLock);
  for (TPatternSlot& slot : gPatterns) slot.Compiled.reset();
}

}  // namespace zn
