/*
 * Gives script functions their shared behaviour: default parser hooks, typed parameter getters,
 * registration and lookup under "funcs/", and the units whose contexts hold the declarations. A
 * unit's context gets its "unit" entry first and is then filled through RegisterFunction, which
 * finds that entry in the chain and adds the qualified name beside the bare one. The getters
 * evaluate a parameter node and hold the result in a TValueRef while its atom is read. Units and
 * their manager share one locking scheme, in which the mutex exists only while thread-safe mode is
 * on.
 */
#include "script/FuncDecl.h"

#include <cmath>
#include <limits>
#include <utility>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/ScriptCall.h"
#include "script/vfs/VFS.h"

namespace zn {

namespace {

constexpr std::string_view kFuncsPrefix = "funcs/";

// The atom of an evaluated parameter; nil for nil; EInvalidCast for a value that is no
// atom value.
const TAtomValue* AtomOfParam(const TValue* value) {
  // A missing parameter stays nil here, so the caller decides between a default and an error.
  if (value == nullptr) return nullptr;
  // HasFixedAtom vouches for the class, which is what lets an unchecked cast stand in for the
  // dynamic_cast below.
  if (value->HasFixedAtom()) return static_cast<const TValueAtomCustom*>(value)->FixedAtom();
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value);
  if (atomValue == nullptr) throw EInvalidCast();
  return atomValue->GetAtom();
}

template <class TAtom>
const TAtom& AtomAs(const TAtomValue* atom) {
  // A nil atom fails this cast too, so a value that holds no atom raises EInvalidCast just like an
  // atom of another class.
  const auto* typed = dynamic_cast<const TAtom*>(atom);
  if (typed == nullptr) throw EInvalidCast();
  return *typed;
}

// The number of an evaluated parameter that is there; EInvalidCast as AtomAs.
long double FloatOfParam(const TValue* value) {
  // The value must not be nil. HasFixedFloat vouches both for the TValueAtomCustom and for the
  // TAtomFloat inside it; the two unchecked casts rest on that, and other values take the checked
  // path.
  if (value->HasFixedFloat())
    return static_cast<const TAtomFloat*>(static_cast<const TValueAtomCustom*>(value)->FixedAtom())->GetValue();
  return AtomAs<TAtomFloat>(AtomOfParam(value)).GetValue();
}

}  // namespace

// --- TFunctionDecl -------------------------------------------------------------------

void TFunctionDecl::SetDecl(std::string_view name, std::string_view description,
                            const std::vector<std::string>& params) {
  name_ = name;
  description_ = description;
  params_.clear();
  for (const std::string& param : params) params_.push_back(UpperCase(param));
}

void TFunctionDecl::AddParam(std::string_view name) {
  // No upper-casing here, unlike SetDecl: the spelling given is the key under which the parser
  // stores a positional argument.
  params_.emplace_back(name);
}

std::string TFunctionDecl::GetInfo() const {
  std::string names;
  for (const std::string& param : params_) {
    if (!names.empty()) names += ", ";
    names += param;
  }
  return name_ + "(" + names + ")";
}

void TFunctionDecl::GetParamPhys(TContext&, std::string_view, TValuePhys& phys) {
  // An empty type makes PhysMatches accept whatever is passed, so parameters stay unchecked until
  // a function overrides this.
  phys = TValuePhys{};
}

std::unique_ptr<TContext> TFunctionDecl::CreateParseContext(TContext&) {
  return nullptr;
}

void TFunctionDecl::AfterParamParsed(TContext&, TParams&, std::string_view) {}

void TFunctionDecl::AfterCallParsed(TContext&, TParams*) {}

TValue* TFunctionDecl::ExecuteCall(TContext& context, TValueCall& node) {
  return Execute(context, node.Params());
}

TValue* TFunctionDecl::ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned) {
  // The result of ExecuteCall carries a reference that the caller must release, hence owned is
  // true.
  owned = true;
  return ExecuteCall(context, node);
}

void TFunctionDecl::PrepareCall(TValueCall&) {}

std::string TFunctionDecl::GetParamAsString(const TParams& params, TContext& context,
                                            std::string_view name) {
  TValueRef value(EvaluateParam(params, name, context));
  const TAtomValue* atom = AtomOfParam(value.Get());
  // A missing parameter and a value without an atom both read as an empty text, so a function
  // cannot tell them apart through this getter.
  return atom != nullptr ? atom->GetAsString() : std::string();
}

bool TFunctionDecl::GetParamAsBool(const TParams& params, TContext& context,
                                   std::string_view name, bool defaultValue) {
  TValueRef value(EvaluateParam(params, name, context));
  if (!value) return defaultValue;
  return AtomAs<TAtomLogic>(AtomOfParam(value.Get())).GetValue();
}

long double TFunctionDecl::GetParamAsFloat(const TParams& params, TContext& context,
                                           std::string_view name, long double defaultValue) {
  return GetNodeAsFloat(params.Find(name), context, defaultValue);
}

long double TFunctionDecl::GetNodeAsFloat(TValue* node, TContext& context, long double defaultValue) {
  if (node == nullptr) return defaultValue;
  // The number is read before any script code runs again: a call node's value may come
  // borrowed.
  if (node->IsCallNode()) {
    // Starts as true, so a callee that leaves the flag alone hands over a reference that gets
    // released.
    bool owned = true;
    TValue* value = static_cast<TValueCall*>(node)->EvaluateBorrowed(context, owned);
    // Only an owned result is put under a reference; releasing a borrowed one would take away a
    // reference that belongs to someone else. The holder lives until the number has been read.
    TValueRef held(owned ? value : nullptr);
    return value != nullptr ? FloatOfParam(value) : defaultValue;
  }
  TValueRef value(node->Evaluate(context));
  if (!value) return defaultValue;
  return FloatOfParam(value.Get());
}

int64_t TFunctionDecl::GetParamAsRoundInt(const TParams& params, TContext& context,
                                          std::string_view name, int64_t defaultValue) {
  TValueRef value(EvaluateParam(params, name, context));
  if (!value) return defaultValue;
  const long double number = AtomAs<TAtomFloat>(AtomOfParam(value.Get())).GetValue();
  // The default rounding mode rounds halves to the even neighbour.
  const long double rounded = std::nearbyint(number);
  // The upper bound is 2^63 itself and is excluded, while -2^63 still fits. The test is written as
  // a negated range so that NaN, for which both comparisons are false, raises as well instead of
  // reaching the cast.
  if (!(rounded >= -9223372036854775808.0L && rounded < 9223372036854775808.0L))
    throw EScriptMathError("Invalid floating point operation");
  return static_cast<int64_t>(rounded);
}

uint32_t TFunctionDecl::GetParamAsDate(const TParams& params, TContext& context,
                                       std::string_view name) {
  TValueRef value(EvaluateParam(params, name, context));
  // A missing date reads as 0; there is no default argument to choose another value.
  if (!value) return 0;
  return AtomAs<TAtomDate>(AtomOfParam(value.Get())).GetValue();
}

std::unique_ptr<TAtomPath> TFunctionDecl::GetParamAsPath(const TParams& params,
                                                         TContext& context,
                                                         std::string_view name) {
  TValueRef value(EvaluateParam(params, name, context));
  if (!value) return nullptr;
  // The atom belongs to the evaluated value, whose reference is dropped on return, so the caller
  // gets a copy of its own.
  return CloneAsPath(&AtomAs<TAtomPath>(AtomOfParam(value.Get())));
}

TObject* TFunctionDecl::GetParamAsObject(const TParams& params, TContext& context,
                                         std::string_view name) {
  TValueRef value(EvaluateParam(params, name, context));
  if (!value) return nullptr;
  // The reference to the value is dropped on return and nothing here adds a hold on the object:
  // the caller gets a bare pointer.
  return AtomAs<TAtomObjectRef>(AtomOfParam(value.Get())).GetObject();
}

std::unique_ptr<TAtomDataAddr> TFunctionDecl::GetParamAsObjAddr(const TParams& params,
                                                                TContext& context,
                                                                std::string_view name) {
  TValueRef value(EvaluateParam(params, name, context));
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value.Get());
  // Here a value that is no atom value gives nil, as a missing one does, where the other getters
  // raise EInvalidCast.
  if (atomValue == nullptr || atomValue->GetAtom() == nullptr) return nullptr;
  const TAtomValue* atom = atomValue->GetAtom();
  if (const auto* address = dynamic_cast<const TAtomDataAddr*>(atom)) return CloneAsDataAddr(address);
  if (const auto* number = dynamic_cast<const TAtomFloat*>(atom)) {
    // 7.5 becomes 8 and 4294967295 is the largest number accepted. A negative number, a larger one
    // or NaN fails the range test and runs on to the error at the end.
    const long double rounded = std::nearbyint(number->GetValue());
    if (rounded >= 0 && rounded <= std::numeric_limits<uint32_t>::max())
      return TAtomDataAddr::CreateIdo(static_cast<uint32_t>(rounded));
  } else if (const auto* index = dynamic_cast<const TAtomIndex*>(atom)) {
    // A negative index is not converted; it too ends at the final error.
    if (index->GetValue() >= 0) return TAtomDataAddr::CreateIdo(static_cast<uint32_t>(index->GetValue()));
  } else if (const auto* text = dynamic_cast<const TAtomString*>(atom)) {
    if (text->GetValue().empty())
      throw EScript("DSS::SetCurrentObject - адрес объекта не получен 1"_cp, 0);
    // A text names the object by its IDO, as the address's own text form does.
    auto address = std::make_unique<TAtomDataAddr>();
    address->SetAsString(text->GetValue());
    return address;
  }
  throw EScript("GetParamAsObjAddr - адрес объекта не получен"_cp, 0);
}

// --- Registration and lookup -----------------------------------------------------------

std::string UnitNameInChain(const TContext& context) {
  static const uint64_t kUnitBit = TContext::KeyBit("unit");
  TContext* unitHolder = nullptr;
  // The entry must be a reference holder and its object a unit; if either cast fails, the name is
  // empty and functions are registered under the bare name only.
  if (const auto* unitRef =
          dynamic_cast<const TRefObjCustom*>(context.FindValueEx("unit", kUnitBit, unitHolder)))
    if (const auto* unit = dynamic_cast<const TFuncUnitCustom*>(unitRef->GetObj()))
      return unit->Name();
  return {};
}

void RegisterFunction(TContext& context, std::unique_ptr<TFunctionDecl> decl) {
  const std::string unitName = UnitNameInChain(context);
  const std::string name = UpperCase(decl->Name());
  // Kept because the holder takes the declaration over on the next line, while its context is set
  // only at the end.
  TFunctionDecl* registered = decl.get();
  auto holder = std::make_unique<TSharedObj>(decl.release());
  std::unique_ptr<TSharedObj> qualified;
  // The second share has to be made while holder still points at the first, since storing the bare
  // name moves it away. For a function "var" in a unit "system" the entries are "funcs/VAR" and
  // "funcs/SYSTEM::VAR".
  if (!unitName.empty()) qualified = TSharedObj::CreateShared(*holder);
  context.SetValue(std::string(kFuncsPrefix) + name, std::move(holder), true);
  if (qualified)
    context.SetValue(std::string(kFuncsPrefix) + UpperCase(unitName) + "::" + name,
                     std::move(qualified), true);
  registered->SetContext(&context);
}

TFunctionDecl* FindFunctionDecl(const TContext& context, std::string_view name) {
  return dynamic_cast<TFunctionDecl*>(FindFunction(context, name));
}

void ListFunctionNames(const TContext& context, TStringList& list) {
  TStringList names;
  ListContextNames(context, names);
  for (int i = 0; i < names.Count(); ++i) {
    std::string_view entry = names[i];
    // An entry that is just the prefix has no name after it and is skipped along with foreign
    // entries.
    if (entry.size() <= kFuncsPrefix.size() || entry.substr(0, kFuncsPrefix.size()) != kFuncsPrefix)
      continue;
    std::string_view rest = entry.substr(kFuncsPrefix.size());
    // Skipping the qualified entries keeps a unit's function from being listed twice, once for
    // each of its two keys.
    if (rest.find("::") == std::string_view::npos) list.Add(rest);
  }
}

bool PhysMatches(const TValuePhys& declared, const TValuePhys& actual) {
  // The order matters: an unrestricted parameter accepts even a value whose own type is unknown,
  // which the bit test below would refuse.
  if (declared.Kind == vpkNone) return true;
  // Kinds are bit sets and one shared bit is enough: declared 3 accepts actual 2, but not actual
  // 4.
  if ((declared.Kind & actual.Kind) == 0) return false;
  // Type names decide only when both sides give one; a side without a name leaves the kinds as the
  // sole test.
  if (!declared.TypeName.empty() && !actual.TypeName.empty())
    return declared.TypeName == actual.TypeName;
  return true;
}

// --- Units -----------------------------------------------------------------------------

TFuncUnitCustom::~TFuncUnitCustom() = default;

TContext& TFuncUnitCustom::GetContext() {
  std::unique_lock<std::recursive_mutex> guard;
  if (lock_) guard = std::unique_lock<std::recursive_mutex>(*lock_);
  if (!context_) {
    auto context = std::make_unique<TContext>(nullptr);
    // Must be in place before RegisterFunctions runs, because RegisterFunction takes the unit's
    // name from this entry.
    context->SetValue("unit", std::make_unique<TRefObj>(this), true);
    TContext* building = context.get();
    // Stored before it is filled, so that HasContext is already true and ReplaceContext can swap
    // it during registration. Such a swap frees the context that was passed to RegisterFunctions,
    // so the unit must not touch that reference afterwards.
    context_ = std::move(context);
    try {
      RegisterFunctions(*building);
    } catch (...) {
      // A half-filled context (or one the unit put in its place) is not kept: the next
      // use builds it again.
      context_.reset();
      throw;
    }
  }
  // Written once, so that readers of the flag never race with a write.
  if (!context_->ReadOnly()) context_->SetReadOnly(true);
  // The lock ends with this call and callers use the context without it, which is why nothing may
  // be registered there later.
  return *context_;
}

void TFuncUnitCustom::SetThreadSafe(bool threadSafe) {
  if (threadSafe == ThreadSafe()) return;
  // The mutex is also the flag that ThreadSafe reads. It is created or destroyed without any
  // guard, so the mode may be switched only while no other thread uses the unit.
  lock_ = threadSafe ? std::make_unique<std::recursive_mutex>() : nullptr;
}

TFuncUnitMan::~TFuncUnitMan() = default;

void TFuncUnitMan::Add(std::unique_ptr<TFuncUnitCustom> unit) {
  std::unique_lock<std::recursive_mutex> guard;
  if (lock_) guard = std::unique_lock<std::recursive_mutex>(*lock_);
  // Set before the unit is stored, so no thread can find it through the manager while it still
  // lacks its lock.
  unit->SetThreadSafe(ThreadSafe());
  std::string name = AnsiUpperCase(unit->Name());
  // The lookup creates a nil slot for a new name, and that nil is what tells a first addition from
  // a replacement. Adding A, B and A again lists A, B.
  std::unique_ptr<TFuncUnitCustom>& slot = units_[name];
  if (slot == nullptr) order_.push_back(name);
  // Replacing a unit frees the old one together with its context, so pointers obtained from Find
  // for that name end here.
  slot = std::move(unit);
}

TFuncUnitCustom* TFuncUnitMan::Find(std::string_view name) {
  std::unique_lock<std::recursive_mutex> guard;
  if (lock_) guard = std::unique_lock<std::recursive_mutex>(*lock_);
  auto found = units_.find(AnsiUpperCase(name));
  // The lock covers the search only; the manager keeps ownership of the unit returned.
  return found == units_.end() ? nullptr : found->second.get();
}

void TFuncUnitMan::ListUnits(TStringList& list) {
  std::unique_lock<std::recursive_mutex> guard;
  if (lock_) guard = std::unique_lock<std::recursive_mutex>(*lock_);
  for (const std::string& name : order_) list.Add(name);
}

void TFuncUnitMan::SetThreadSafe(bool threadSafe) {
  if (threadSafe == ThreadSafe()) return;
  // Units already stored keep the mode they were given in Add, so the manager's mode has to be set
  // before units are added.
  lock_ = threadSafe ? std::make_unique<std::recursive_mutex>() : nullptr;
}

void SetUnitManager(TContext& context, std::unique_ptr<TFuncUnitMan> manager) {
  context.SetValue("unitman", std::move(manager), true);
}

TFuncUnitMan* GetUnitManager(const TContext& context) {
  // An entry of another class counts as no manager.
  return dynamic_cast<TFuncUnitMan*>(context.FindValue("unitman"));
}

TVFSCustom& GetFileStore(const TContext& context) {
  // The store is reached through a reference holder, unlike the manager, which is itself the
  // entry. A missing entry, one of another class and a holder of some other object all end in the
  // same error.
  const auto* holder = dynamic_cast<const TRefObjCustom*>(context.FindValue("filestore"));
  auto* store = holder != nullptr ? dynamic_cast<TVFSCustom*>(holder->GetObj()) : nullptr;
  if (store == nullptr) throw EScript("Не удалось получить хранилище файлов"_cp, 0);
  return *store;
}

}  // namespace zn
