/*
 * Implements the reference-counted nodes a script tree is built from and the values it yields.
 * Evaluating a call node looks its function up in the context chain and passes the parameters
 * unevaluated; the function can evaluate them through EvaluateParam, and errors climb back through
 * RaiseCallError. Add, Insert, SetParam and SetScriptVar take over the reference they are given,
 * while Find and GetScriptVar only lend one. Where a stored value is swapped, the new one goes in
 * before the old one is released, since a release may run destructors.
 */
#include "script/values/ScriptTree.h"
#include "script/values/ScriptPooledValues.h"

#include <algorithm>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

using TFloatValue = TPooledAtomValue<TAtomFloat>;
using TLogicValue = TPooledAtomValue<TAtomLogic>;


TValue* NewFloatValue(long double number) {
  return NewPooledFloat(number);
}

TValue* NewLogicValue(bool truth) {
  auto* value = new TLogicValue();
  value->Atom().SetValue(truth);
  return value;
}

// --- TValue ---------------------------------------------------------------------------

TValue* TValue::CloneOf(const TValue* value) {
  return value != nullptr ? value->Clone() : nullptr;
}

void TValue::Hook(void*) {}

// A Clone starts with Constant false, so a copy of a constant list may be changed.
void TValue::CheckWritable() const {
  if (Constant) throw Exception("Недопустимо изменение константного значения"_cp);
}

TValueRef& TValueRef::operator=(TValueRef&& other) noexcept {
  if (this != &other) Reset(other.Detach());
  return *this;
}

std::string ValueInfoText(const TValue* value) {
  if (value == nullptr) return "<nil>";
  std::string info = value->GetInfo();
  return info.empty() ? std::string(value->ClassName()) : info;
}

namespace {

// The value must not be nil. The static_cast relies on fixedKind_ being set only through
// TValueAtomCustom::SetFixedAtom. A fixed value may still have no atom (a TValueAtom made from nil
// is fkOther), hence the check on the fast path too.
const TAtomValue* AtomOf(const TValue* value) {
  if (value->HasFixedAtom()) {
    const TAtomValue* atom = static_cast<const TValueAtomCustom*>(value)->FixedAtom();
    if (atom == nullptr) throw EInvalidCast();
    return atom;
  }
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value);
  if (atomValue == nullptr || atomValue->GetAtom() == nullptr) throw EInvalidCast();
  return atomValue->GetAtom();
}

}  // namespace

std::string ScriptValueText(const TValue* value) {
  return value == nullptr ? std::string() : AtomOf(value)->GetAsString();
}

long double ScriptValueFloat(const TValue* value) {
  if (value == nullptr) return 0;
  // An exact float atom is read without a checked cast; the dynamic_cast below also accepts
  // subclasses of TAtomFloat. Nothing is converted from other atom classes.
  if (value->HasFixedFloat())
    return static_cast<const TAtomFloat*>(static_cast<const TValueAtomCustom*>(value)->FixedAtom())->GetValue();
  const auto* atom = dynamic_cast<const TAtomFloat*>(AtomOf(value));
  if (atom == nullptr) throw EInvalidCast();
  return atom->GetValue();
}

bool ScriptValueBool(const TValue* value) {
  if (value == nullptr) return false;
  if (value->HasFixedLogic())
    return static_cast<const TAtomLogic*>(static_cast<const TValueAtomCustom*>(value)->FixedAtom())->GetValue();
  const auto* atom = dynamic_cast<const TAtomLogic*>(AtomOf(value));
  if (atom == nullptr) throw EInvalidCast();
  return atom->GetValue();
}

// --- Atom values --------------------------------------------------------------------

std::string TValueAtomCustom::GetInfo() const {
  const TAtomValue* atom = GetAtom();
  if (atom == nullptr) return "OMVal=nil";
  if (atom->GetIsNull()) return "NIL";
  return atom->GetAsString();
}

void TValueAtomCustom::SetFixedAtom(TAtomValue* atom) {
  fixedAtom_ = atom;
  // Nil is tested first because typeid of a dereferenced null pointer throws. The comparisons
  // below are exact: a subclass becomes fkOther and is read through the checked cast.
  if (atom == nullptr) fixedKind_ = fkOther;
  else if (typeid(*atom) == typeid(TAtomFloat)) fixedKind_ = fkFloat;
  else if (typeid(*atom) == typeid(TAtomLogic)) fixedKind_ = fkLogic;
  else fixedKind_ = fkOther;
}

TValue* TValueAtomCustom::Evaluate(TContext&) {
  // The result is this very node, possibly part of a shared tree, so a caller that wants to change
  // the atom must Clone first.
  return AddRef(this);
}

void TValueAtomCustom::GetPhys(TContext&, TValuePhys& phys) {
  phys.Kind = vpkAtom;
  const TAtomValue* atom = GetAtom();
  phys.TypeName = atom != nullptr ? std::string(atom->ClassName()) : std::string();
}

TValueAtom::TValueAtom(std::unique_ptr<TAtomValue> atom) : atom_(std::move(atom)) {
  SetFixedAtom(atom_.get());
}

// Defined here because the header only declares TAtomValue, and deleting the atom needs its full
// type.
TValueAtom::~TValueAtom() = default;

TValue* TValueAtom::Clone() const {
  // A number is copied into one block, as the operators' results are.
  if (HasFixedFloat()) return TFloatValue::CloneOf(*static_cast<const TAtomFloat*>(atom_.get()));
  return new TValueAtom(TAtomValue::Clone(atom_.get()));
}

TValue* TValueEmpty::Evaluate(TContext&) {
  return AddRef(this);
}

void TValueEmpty::GetPhys(TContext&, TValuePhys& phys) {
  phys = TValuePhys{};
}

// --- Lists ----------------------------------------------------------------------------

std::string TValueListCustom::GetInfo() const {
  std::string items;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TValueRef item(GetItem(i));
    if (i > 0) items += "; ";
    items += ValueInfoText(item.Get());
  }
  return "<" + std::string(ClassName()) + ": " + items + ">";
}

TValue* TValueListCustom::Evaluate(TContext&) {
  return AddRef(this);
}

TValue* TValueListCustom::GetKey(int32_t) const {
  return nullptr;
}
TValue* TValueListCustom::GetItemByKey(const TValue*) const {
  return nullptr;
}
int32_t TValueListCustom::IndexOfKey(const TValue*) const {
  return -1;
}

TValueListSimple::~TValueListSimple() {
  if (items_)
    for (TValue* item : *items_) Release(item);
}

void TValueListSimple::CheckIndex(int32_t index, int32_t count) const {
  // An empty list refuses every index, which keeps GetItem and Delete from reading through an
  // items_ that is still nil.
  if (index < 0 || index >= count)
    throw EListError(Format("List index out of bounds (%d)", {index}));
}

TValue* TValueListSimple::Clone() const {
  auto* copy = new TValueListSimple();
  TValueRef guard(copy);
  if (items_ && !items_->empty()) {
    // The copy's array is made to size once; a clone that fails leaves the elements
    // copied so far to the copy, which releases them.
    copy->items_ = std::make_unique<std::vector<TValue*>>();
    // With the room reserved, push_back cannot throw and lose a clone that nothing else holds yet.
    copy->items_->reserve(items_->size());
    for (const TValue* item : *items_) copy->items_->push_back(CloneOf(item));
  }
  return guard.Detach();
}

void TValueListSimple::GetPhys(TContext& context, TValuePhys& phys) {
  // Two elements of one atom class with a nil between them give that class's name; a third of
  // another class gives "var". If no element has a type name, the result stays empty and is worked
  // out again at the next call.
  if (elementType_.empty() && items_) {
    std::string name;
    for (TValue* item : *items_) {
      if (item == nullptr) continue;
      TValuePhys itemPhys;
      item->GetPhys(context, itemPhys);
      if (name.empty()) {
        name = itemPhys.TypeName;
      } else if (itemPhys.TypeName != name) {
        name = "var";
        break;
      }
    }
    elementType_ = name;
  }
  phys.Kind = vpkList;
  phys.TypeName = elementType_;
}

int32_t TValueListSimple::GetCount() const {
  return items_ ? static_cast<int32_t>(items_->size()) : 0;
}

TValue* TValueListSimple::GetItem(int32_t index) const {
  CheckIndex(index, GetCount());
  return AddRef((*items_)[static_cast<std::size_t>(index)]);
}

std::unique_ptr<TValueListIteratorCustom> TValueListSimple::CreateIterator() {
  return std::make_unique<TValueListIteratorSimple>(*this);
}

void TValueListSimple::Add(TValue* value) {
  // Owns the reference until the array has it, so a constant list or a failed allocation releases
  // the value instead of losing it.
  TValueRef guard(value);
  CheckWritable();
  if (!items_) items_ = std::make_unique<std::vector<TValue*>>();
  items_->push_back(value);
  guard.Detach();
  elementType_.clear();
}

void TValueListSimple::Delete(int32_t index) {
  CheckWritable();
  CheckIndex(index, GetCount());
  TValue* item = (*items_)[static_cast<std::size_t>(index)];
  items_->erase(items_->begin() + index);
  // Released last, when the list no longer points to an element that may be destroyed here.
  Release(item);
  elementType_.clear();
}

void TValueListSimple::Insert(int32_t index, TValue* value) {
  TValueRef guard(value);
  CheckWritable();
  if (!items_) {
    // Add has its own guard, so this one must let go first or the reference would be released
    // twice.
    Add(guard.Detach());
    return;
  }
  // An index equal to the count is allowed and appends: with 3 elements 0 to 3 are valid, one more
  // than CheckIndex admits.
  if (index < 0 || index > GetCount())
    throw EListError(Format("List index out of bounds (%d)", {index}));
  items_->insert(items_->begin() + index, value);
  guard.Detach();
  elementType_.clear();
}

TValue* TValueListIteratorSimple::Current() {
  // The position starts at -1, so Next must come before the first Current. The iterator takes no
  // reference to the list, which must outlive it.
  if (position_ < 0 || position_ >= list_.GetCount())
    throw Exception("Список пуст или достигнут его конец"_cp);
  return (*list_.items_)[static_cast<std::size_t>(position_)];
}

bool TValueListIteratorSimple::Next() {
  ++position_;
  return position_ < list_.GetCount();
}

// --- Parameters -----------------------------------------------------------------------

TParams::~TParams() {
  Clear();
}

void TParams::Clear() {
  // Released after the array is empty, so that a node's destruction never meets the set
  // half cleared.
  std::vector<TEntry> entries = std::move(entries_);
  entries_.clear();
  for (TEntry& entry : entries) TValue::Release(entry.value);
}

namespace {

// Parameter names are a few letters: compared in place rather than by a library call.
inline bool SameName(const std::string& stored, std::string_view name) {
  if (stored.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (stored[i] != name[i]) return false;
  return true;
}

}  // namespace

std::vector<TParams::TEntry>::const_iterator TParams::LowerBound(std::string_view name) const {
  return std::lower_bound(entries_.begin(), entries_.end(), name,
                          [](const TEntry& entry, std::string_view key) { return entry.name < key; });
}

void TParams::SetParam(std::string_view name, TValue* value) {
  const auto found = LowerBound(name);
  if (found != entries_.end() && found->name == name) {
    // The same node stored again came with a reference of its own: one goes either way.
    auto& entry = entries_[static_cast<std::size_t>(found - entries_.begin())];
    TValue::Release(std::exchange(entry.value, value));
    return;
  }
  // With A and C stored, the search for B stops at C and B goes in before it, which keeps the
  // order LowerBound relies on.
  entries_.insert(found, TEntry{std::string(name), value});
}

void TParams::Assign(const TParams& other) {
  // Without this test Clear would empty the source as well.
  if (&other == this) return;
  Clear();
  entries_.reserve(other.entries_.size());
  // The source is already sorted, so appending keeps the order. The nodes are shared, not cloned.
  for (const TEntry& entry : other.entries_)
    entries_.push_back(TEntry{entry.name, TValue::AddRef(entry.value)});
}

// Both searches compare bytes, so the case of the name must match the stored one.
TValue* TParams::Find(std::string_view name) const {
  // A few entries: compared in turn, the length first.
  if (entries_.size() <= 8) {
    for (const TEntry& entry : entries_)
      if (SameName(entry.name, name)) return entry.value;
    return nullptr;
  }
  const auto found = LowerBound(name);
  return found != entries_.end() && found->name == name ? found->value : nullptr;
}

std::string TParams::GetInfo() const {
  std::string text;
  for (const TEntry& entry : entries_) {
    if (!text.empty()) text += ", ";
    text += entry.name + ":" + ValueInfoText(entry.value);
  }
  return text;
}

TValue* GetParamNode(const TParams& params, std::string_view name) {
  return params.Find(name);
}

// Every call evaluates the node anew, so asking twice repeats its side effects. Nil can mean
// absent or evaluated to nil; GetParamNode tells them apart.
TValue* EvaluateParam(const TParams& params, std::string_view name, TContext& context) {
  TValue* node = params.Find(name);
  return node != nullptr ? node->Evaluate(context) : nullptr;
}

// --- Functions and call nodes ---------------------------------------------------------

void TScriptFunction::GetResultPhys(TContext&, TParams&, TValuePhys& phys) {
  phys = TValuePhys{};
}

TScriptFunction* FindFunction(const TContext& context, std::string_view name) {
  TObject* entry = context.FindValue("funcs/" + std::string(name));
  if (entry == nullptr) return nullptr;
  if (auto* holder = dynamic_cast<TRefObjCustom*>(entry))
    return dynamic_cast<TScriptFunction*>(holder->GetObj());
  return dynamic_cast<TScriptFunction*>(entry);
}

TScriptFunction& TValueFunction::FindDecl(const TContext& context) const {
  // Looked up at each call and not remembered, so one tree can run in contexts that hold different
  // functions.
  TScriptFunction* function = FindFunction(context, Name);
  if (function == nullptr)
    throw Exception(Format("Использование не объявленной Функции \"%s\""_cp, {Name}));
  return *function;
}

void RaiseCallError(int32_t position) {
  try {
    // Rethrows the exception being handled to sort it by type; outside a catch block this would
    // end the program.
    throw;
  } catch (const EScriptHidden&) {
    // Break, continue and return must be taken out ahead of the general handler, which would turn
    // them into errors.
    throw;
  } catch (const EScript& e) {
    // The innermost position wins: an error stamped 40 by an inner call passes an outer call
    // ending at 60 unchanged.
    if (e.Position != 0) throw;
    throw EScript(e.Message(), position);
  } catch (const std::exception&) {
    throw EScript("Внутренняя ошибка скрипта"_cp, position);
  }
}

TValue* TValueFunction::Evaluate(TContext& context) {
  try {
    return FindDecl(context).Execute(context, params_);
  } catch (...) {
    RaiseCallError(EndPos);
  }
}

void TValueFunction::GetPhys(TContext& context, TValuePhys& phys) {
  FindDecl(context).GetResultPhys(context, params_, phys);
}

TValue* TValueFunction::Clone() const {
  auto* copy = new TValueFunction();
  // StartPos and EndPos stay 0 in the copy, so an error without a position that leaves it is
  // placed by an enclosing call that has one.
  copy->Name = Name;
  copy->params_.Assign(params_);
  return copy;
}

std::string TValueFunction::GetInfo() const {
  return Name + "(" + params_.GetInfo() + ")";
}

// --- Variables ------------------------------------------------------------------------

TVarValueHolder::~TVarValueHolder() {
  ++tChanges;
  TValue::Release(value_);
}

void TVarValueHolder::Replace(TValue* value) {
  // Counted before the release, so code run by a destructor already sees the change.
  ++tChanges;
  TValue::Release(std::exchange(value_, value));
}

TValue* GetScriptVar(const TContext& context, std::string_view name) {
  const auto* holder =
      dynamic_cast<const TVarValueHolder*>(context.FindValue("vars/" + std::string(name)));
  // Nil stands for no holder, an entry of another class and a holder of nil alike. Take a
  // reference before any step that may replace the variable.
  return holder != nullptr ? holder->Value() : nullptr;
}

void SetScriptVar(TContext& context, std::string_view name, TValue* value, bool local) {
  context.SetValue("vars/" + std::string(name), std::make_unique<TVarValueHolder>(value), local);
}

// --- Signals --------------------------------------------------------------------------

EScriptReturn::EScriptReturn(const EScriptReturn& other)
    : EScriptHidden(other), value_(TValue::AddRef(other.value_)) {}

EScriptReturn& EScriptReturn::operator=(const EScriptReturn& other) {
  if (this != &other) {
    EScriptHidden::operator=(other);
    SetValue(TValue::AddRef(other.value_));
  }
  return *this;
}

// Each copy of the signal holds a reference of its own, so destroying one leaves the value valid
// for the others.
EScriptReturn::~EScriptReturn() {
  TValue::Release(value_);
}

void EScriptReturn::SetValue(TValue* value) {
  TValue::Release(std::exchange(value_, value));
}

}  // namespace zn
