#include "script/values/ScriptTree.h"

#include <utility>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {

// --- TValue ---------------------------------------------------------------------------

TValue* TValue::CloneOf(const TValue* value) {
  return value != nullptr ? value->Clone() : nullptr;
}

void TValue::Hook(void*) {}

void TValue::CheckWritable() const {
  if (Constant) throw Exception("Недопустимо изменение константного значения"_cp);
}

TValueRef& TValueRef::operator=(TValueRef&& other) noexcept {
  if (this != &other) Reset(other.Detach());
  return *this;
}

TValue* TValueRef::Detach() {
  return std::exchange(value_, nullptr);
}

void TValueRef::Reset(TValue* value) {
  TValue::Release(std::exchange(value_, value));
}

std::string ValueInfoText(const TValue* value) {
  if (value == nullptr) return "<nil>";
  std::string info = value->GetInfo();
  return info.empty() ? std::string(value->ClassName()) : info;
}

namespace {

const TAtomValue* AtomOf(const TValue* value) {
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
  const auto* atom = dynamic_cast<const TAtomFloat*>(AtomOf(value));
  if (atom == nullptr) throw EInvalidCast();
  return atom->GetValue();
}

bool ScriptValueBool(const TValue* value) {
  if (value == nullptr) return false;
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

TValue* TValueAtomCustom::Evaluate(TContext&) {
  return AddRef(this);
}

void TValueAtomCustom::GetPhys(TContext&, TValuePhys& phys) {
  phys.Kind = vpkAtom;
  const TAtomValue* atom = GetAtom();
  phys.TypeName = atom != nullptr ? std::string(atom->ClassName()) : std::string();
}

TValueAtom::TValueAtom(std::unique_ptr<TAtomValue> atom) : atom_(std::move(atom)) {}

TValueAtom::~TValueAtom() = default;

TValue* TValueAtom::Clone() const {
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
  if (index < 0 || index >= count)
    throw EListError(Format("List index out of bounds (%d)", {index}));
}

TValue* TValueListSimple::Clone() const {
  auto* copy = new TValueListSimple();
  TValueRef guard(copy);
  if (items_)
    for (const TValue* item : *items_) copy->Add(CloneOf(item));
  return guard.Detach();
}

void TValueListSimple::GetPhys(TContext& context, TValuePhys& phys) {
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
  Release(item);
  elementType_.clear();
}

void TValueListSimple::Insert(int32_t index, TValue* value) {
  TValueRef guard(value);
  CheckWritable();
  if (!items_) {
    Add(guard.Detach());
    return;
  }
  if (index < 0 || index > GetCount())
    throw EListError(Format("List index out of bounds (%d)", {index}));
  items_->insert(items_->begin() + index, value);
  guard.Detach();
  elementType_.clear();
}

TValue* TValueListIteratorSimple::Current() {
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
  if (!map_) return;
  for (auto& entry : *map_) TValue::Release(entry.second);
  map_->clear();
}

void TParams::SetParam(std::string_view name, TValue* value) {
  if (!map_) map_ = std::make_unique<std::map<std::string, TValue*, std::less<>>>();
  auto found = map_->find(name);
  if (found == map_->end()) {
    map_->emplace(std::string(name), value);
  } else {
    // The same node stored again came with a reference of its own: one goes either way.
    TValue::Release(std::exchange(found->second, value));
  }
}

void TParams::Assign(const TParams& other) {
  if (&other == this) return;
  Clear();
  if (!other.map_) return;
  for (const auto& [name, value] : *other.map_) SetParam(name, TValue::AddRef(value));
}

TValue* TParams::Find(std::string_view name) const {
  if (!map_) return nullptr;
  auto found = map_->find(name);
  return found == map_->end() ? nullptr : found->second;
}

std::string TParams::GetInfo() const {
  std::string text;
  if (!map_) return text;
  for (const auto& [name, value] : *map_) {
    if (!text.empty()) text += ", ";
    text += name + ":" + ValueInfoText(value);
  }
  return text;
}

TValue* GetParamNode(const TParams& params, std::string_view name) {
  return params.Find(name);
}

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
  TScriptFunction* function = FindFunction(context, Name);
  if (function == nullptr)
    throw Exception(Format("Использование не объявленной Функции \"%s\""_cp, {Name}));
  return *function;
}

void RaiseCallError(int32_t position) {
  try {
    throw;
  } catch (const EScriptHidden&) {
    throw;
  } catch (const EScript& e) {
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
  copy->Name = Name;
  copy->params_.Assign(params_);
  return copy;
}

std::string TValueFunction::GetInfo() const {
  return Name + "(" + params_.GetInfo() + ")";
}

// --- Variables ------------------------------------------------------------------------

TVarValueHolder::~TVarValueHolder() {
  TValue::Release(value_);
}

void TVarValueHolder::Replace(TValue* value) {
  TValue::Release(std::exchange(value_, value));
}

TValue* GetScriptVar(const TContext& context, std::string_view name) {
  const auto* holder =
      dynamic_cast<const TVarValueHolder*>(context.FindValue("vars/" + std::string(name)));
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

EScriptReturn::~EScriptReturn() {
  TValue::Release(value_);
}

void EScriptReturn::SetValue(TValue* value) {
  TValue::Release(std::exchange(value_, value));
}

}  // namespace zn
