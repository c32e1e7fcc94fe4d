#include "script/FuncUnitSystem.h"

#include <algorithm>
#include <initializer_list>
#include <typeinfo>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/FuncParser.h"
#include "script/ScriptCall.h"
#include "script/SystemOperators.h"
#include "script/values/ScriptRun.h"
#include "script/vfs/VFS.h"

namespace zn {

namespace {

const TValuePhys kNone = PhysOf(vpkNone);
const TValuePhys kAny = PhysOf(vpkAny);
const TValuePhys kList = PhysOf(vpkList);
const TValuePhys& StringPhys() {
  static const TValuePhys phys = PhysOf(vpkAtom, "TAtomString");
  return phys;
}
const TValuePhys& LogicPhys() {
  static const TValuePhys phys = PhysOf(vpkAtom, "TAtomLogic");
  return phys;
}

[[gnu::noinline]] TValueListCustom* AsListBySearch(TValue* value) {
  auto* list = dynamic_cast<TValueListCustom*>(value);
  if (list == nullptr) throw EInvalidCast();
  return list;
}

[[gnu::always_inline]] inline TValueListCustom* AsList(TValue* value) {
  // The parser's lists are told by their class descriptor, without a cast's search.
  if (value != nullptr && value->IsSimpleList())
    return static_cast<TValueListSimple*>(value);
  return AsListBySearch(value);
}

// Evaluates every element that is not nil in the context; the last result. With owned
// given, the last statement's value may come borrowed as a call node gives it (owned
// false), else the caller gets a reference of its own.
TValue* RunStatements(TValueListCustom& list, TContext& context, bool* owned = nullptr) {
  if (owned != nullptr) *owned = true;
  TValueRef result;
  // The parser's lists (constant: nothing changes them while they run) are walked in
  // place, without an iterator object.
  if (list.Constant && list.IsSimpleList()) {
    const auto& simple = static_cast<const TValueListSimple&>(list);
    // The last statement that is there gives the result.
    int32_t last = simple.Size() - 1;
    while (last >= 0 && simple.ItemAt(last) == nullptr) --last;
    for (int32_t i = 0; i <= last; ++i) {
      TValue* statement = simple.ItemAt(i);
      if (statement == nullptr) continue;
      // A statement before the last is evaluated only for its effect: a call node's
      // value may come borrowed, and then there is nothing to hold. What was held is let
      // go after the evaluation, as for a value of its own.
      if (i < last && statement->IsCallNode()) {
        bool valueOwned = true;
        TValue* value = static_cast<TValueCall*>(statement)->EvaluateBorrowed(context, valueOwned);
        result.Reset(valueOwned ? value : nullptr);
        continue;
      }
      if (owned != nullptr && statement->IsCallNode()) {
        TValue* value = static_cast<TValueCall*>(statement)->EvaluateBorrowed(context, *owned);
        result.Reset();
        return value;
      }
      result.Reset(statement->Evaluate(context));
    }
    return result.Detach();
  }
  std::unique_ptr<TValueListIteratorCustom> iterator = list.CreateIterator();
  while (iterator->Next())
    if (TValue* statement = iterator->Current()) result.Reset(statement->Evaluate(context));
  return result.Detach();
}

// "vars/" + the name upper-cased by the CP1251 table.
std::string VarKey(std::string_view name) {
  return "vars/" + AnsiUpperCase(name);
}

// The key of a node whose NAME is a constant string, worked out once at parse time.
void PrepareVarKey(TValueCall& node) {
  node.Slots[0] = node.Params().Find("VALUE");
  node.Prepared = true;
  const auto* name = dynamic_cast<const TValueAtomCustom*>(node.Params().Find("NAME"));
  if (name == nullptr || name->GetAtom() == nullptr) return;
  if (dynamic_cast<const TAtomString*>(name->GetAtom()) == nullptr) return;
  node.PreparedKey = VarKey(name->GetAtom()->GetAsString());
  node.PreparedBit = TContext::KeyBit(node.PreparedKey);
}

// Keeps the named parameters in the node's slots.
void PrepareSlots(TValueCall& node, std::initializer_list<std::string_view> names) {
  int slot = 0;
  for (std::string_view name : names) node.Slots[slot++] = node.Params().Find(name);
  node.Prepared = true;
}

TValue* EvaluateSlot(TValueCall& node, int slot, TContext& context) {
  TValue* param = node.Slots[slot];
  return param != nullptr ? param->Evaluate(context) : nullptr;
}

// The variable's key and its bit: the node's own, or worked out from NAME.
struct TVarKey {
  std::string key;
  uint64_t bit;
};

TVarKey KeyOf(TValueCall& node, TContext& context) {
  if (!node.PreparedKey.empty()) return {node.PreparedKey, node.PreparedBit};
  std::string key = VarKey(TFunctionDecl::GetParamAsString(node.Params(), context, "NAME"));
  const uint64_t bit = TContext::KeyBit(key);
  return {std::move(key), bit};
}

// The variable holder of an entry; the exact class is told without a cast's search.
[[gnu::always_inline]] inline TVarValueHolder* AsHolder(TObject* entry) {
  if (entry == nullptr) return nullptr;
  if (&entry->ClassType() == &TVarValueHolder::StaticClass()) return static_cast<TVarValueHolder*>(entry);
  return dynamic_cast<TVarValueHolder*>(entry);
}

// Stores the value (a new reference of its own) under the key: into the holder already
// there when the target context may change, else through the context.
void StoreVar(TContext& context, const std::string& key, uint64_t bit, TValue* value, bool local) {
  TContext* target = &context;
  TObject* entry = nullptr;
  if (local) {
    if (context.MayHold(bit)) context.FindOwnEntry(key, entry);
  } else {
    entry = context.FindValueEx(key, bit, target);
  }
  if (target == nullptr) target = &context;
  TVarValueHolder* holder = AsHolder(entry);
  if (holder != nullptr && !target->ReadOnly()) {
    holder->Replace(TValue::AddRef(value));
    return;
  }
  context.SetValue(key, std::make_unique<TVarValueHolder>(TValue::AddRef(value)), local);
}

// The node's variable holder (FindVariable); a node that reads the variable of its
// prepared key remembers the read when the name is held somewhere in the chain. Nothing
// runs between the node's function lookup and this search, so the epochs taken here
// are those the lookup saw.
TVarValueHolder* FindAndRemember(TContext& context, TValueCall& node, TContext*& found) {
  const uint64_t epoch = TValueCall::ReadEpoch();
  TVarValueHolder* holder = node.FindVariable(context, found);
  if (node.ReadsVariable && found != nullptr) node.RememberRead(context, holder, epoch);
  return holder;
}

// ScriptValueBool, reading the atom of the common kinds without a call first.
inline bool LogicOf(const TValue* value) {
  if (value != nullptr && value->HasFixedLogic())
    return static_cast<const TAtomLogic*>(static_cast<const TValueAtomCustom*>(value)->FixedAtom())->GetValue();
  return ScriptValueBool(value);
}

// Whether the condition's node gives true: LogicOf of its value, nil false. The value is
// only read, so a call node may give it borrowed.
bool ConditionHolds(TValue* node, TContext& context) {
  if (node == nullptr) return false;
  if (!node->IsCallNode()) {
    TValueRef value(node->Evaluate(context));
    return value && LogicOf(value.Get());
  }
  bool owned = true;
  TValue* value = static_cast<TValueCall*>(node)->EvaluateBorrowed(context, owned);
  if (!owned) return value != nullptr && LogicOf(value);
  TValueRef held(value);
  return value != nullptr && LogicOf(value);
}

// Evaluates the node (nil: nothing) for its effect alone: a call node's value may come
// borrowed, and then there is nothing to let go.
void RunForEffect(TValue* node, TContext& context) {
  if (node == nullptr) return;
  if (!node->IsCallNode()) {
    TValue::Release(node->Evaluate(context));
    return;
  }
  bool owned = true;
  TValue* value = static_cast<TValueCall*>(node)->EvaluateBorrowed(context, owned);
  if (owned) TValue::Release(value);
}

// A loop's body evaluated once; false when a break ends the loop.
bool RunRound(TParams& params, TContext& loop) {
  try {
    TValue::Release(EvaluateParam(params, "FUNC", loop));
  } catch (const EScriptContinue&) {
  } catch (const EScriptBreak&) {
    return false;
  }
  return true;
}

TValue* LoopResult(TContext& loop) {
  return TValue::AddRef(GetScriptVar(loop, "RESULT"));
}

// The shared steps of NEWFUNC: the function made from the parameters, registered in the
// context; with placeholders, its parameters are registered there too.
void DefineFunction(TContext& context, TParams& params, bool withParams) {
  auto decl = std::make_unique<TFunctionMacroDecl>();
  decl->SetDecl(UpperCase(TFunctionDecl::GetParamAsString(params, context, "NAME")), "", {});
  TValueRef names(EvaluateParam(params, "PARAMLIST", context));
  if (names) {
    std::unique_ptr<TValueListIteratorCustom> iterator = AsList(names.Get())->CreateIterator();
    while (iterator->Next()) {
      TValue* item = iterator->Current();
      if (item == nullptr) continue;
      TValueRef evaluated(item->Evaluate(context));
      const std::string name = UpperCase(ScriptValueText(evaluated.Get()));
      decl->AddParam(name);
      if (withParams) {
        auto param = std::make_unique<TFunctionParam>();
        param->SetDecl(name, "", {});
        RegisterFunction(context, std::move(param));
      }
    }
  }
  decl->SetBody(TValue::AddRef(GetParamNode(params, "FUNCLIST")));
  RegisterFunction(context, std::move(decl));
}

}  // namespace

// --- TSystemDecl ----------------------------------------------------------------------------

void TSystemDecl::SetTypes(TValuePhys others, TValuePhys result,
                           std::vector<std::pair<std::string, TValuePhys>> named) {
  others_ = std::move(others);
  result_ = std::move(result);
  named_ = std::move(named);
}

void TSystemDecl::GetParamPhys(TContext&, std::string_view name, TValuePhys& phys) {
  for (const auto& [param, type] : named_)
    if (param == name) {
      phys = type;
      return;
    }
  phys = others_;
}

void TSystemDecl::GetResultPhys(TContext&, TParams&, TValuePhys& phys) {
  phys = result_;
}

// --- Variables ------------------------------------------------------------------------------

TFD_Use::TFD_Use() {
  SetDecl("__USE",
          "Использование списка LIST программных модулей. Расширенный синтаксис: USE "
          "<UNITNAME>[,... ] ."_cp,
          {"LIST"});
  SetTypes(StringPhys(), kNone);
}

TValue* TFD_Use::Execute(TContext& context, TParams& params) {
  TValueRef list(EvaluateParam(params, "LIST", context));
  TValueListCustom* units = AsList(list.Get());
  TFuncUnitMan* manager = GetUnitManager(context);
  if (manager == nullptr) throw Exception("В контексте не найден менеджер модулей"_cp);
  std::unique_ptr<TValueListIteratorCustom> iterator = units->CreateIterator();
  while (iterator->Next()) {
    TValueRef item(iterator->Current() != nullptr ? iterator->Current()->Evaluate(context) : nullptr);
    const std::string name = ScriptValueText(item.Get());
    TFuncUnitCustom* unit = manager->Find(name);
    if (unit == nullptr) throw Exception(Format("Не найден модуль \"%s\""_cp, {name}));
    context.AddParent(&unit->GetContext());
  }
  return nullptr;
}

void TFD_Use::AfterCallParsed(TContext& context, TParams* params) {
  if (params != nullptr) TValue::Release(Execute(context, *params));
}

TFD_NewVar::TFD_NewVar() {
  SetDecl("NEWVAR",
          "Объявление новой переменной в своем логическом блоке, переменной присваивается "
          "значение VALUE. Функция возвращает переданное значение VALUE."_cp,
          {"NAME", "VALUE"});
  SetTypes(kNone, kAny, {{"NAME", StringPhys()}, {"VALUE", kAny}});
}

TValue* TFD_NewVar::Execute(TContext& context, TParams& params) {
  const std::string key = VarKey(GetParamAsString(params, context, "NAME"));
  TValueRef value(EvaluateParam(params, "VALUE", context));
  StoreVar(context, key, TContext::KeyBit(key), value.Get(), true);
  return value.Detach();
}

TValue* TFD_NewVar::ExecuteCall(TContext& context, TValueCall& node) {
  if (!node.Prepared) return Execute(context, node.Params());
  const TVarKey key = KeyOf(node, context);
  TValueRef value(EvaluateSlot(node, 0, context));
  StoreVar(context, key.key, key.bit, value.Get(), true);
  return value.Detach();
}

void TFD_NewVar::PrepareCall(TValueCall& node) {
  PrepareVarKey(node);
}

TFD_Var::TFD_Var() {
  SetDecl("VAR", "Взять значение переменной. Расширенный синтаксис: $<VARNAME>"_cp, {"NAME"});
  SetTypes(StringPhys(), kAny);
}

TValue* TFD_Var::Execute(TContext& context, TParams& params) {
  TValue* value = GetScriptVar(context, AnsiUpperCase(GetParamAsString(params, context, "NAME")));
  return value != nullptr ? value->Evaluate(context) : nullptr;
}

TValue* TFD_Var::ExecuteCall(TContext& context, TValueCall& node) {
  if (node.PreparedKey.empty()) return Execute(context, node.Params());
  TContext* found = nullptr;
  TVarValueHolder* holder = FindAndRemember(context, node, found);
  if (holder == nullptr) return nullptr;
  TValue* value = holder->Value();
  if (value == nullptr) return nullptr;
  // An atom with its own atom evaluates to itself.
  return value->HasFixedAtom() ? TValue::AddRef(value) : value->Evaluate(context);
}

TValue* TFD_Var::ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned) {
  owned = true;
  if (node.PreparedKey.empty()) return Execute(context, node.Params());
  TContext* found = nullptr;
  TVarValueHolder* holder = FindAndRemember(context, node, found);
  if (holder == nullptr) return nullptr;
  TValue* value = holder->Value();
  if (value == nullptr) return nullptr;
  // The holder keeps the atom, or the plain list (which evaluates to itself), for as long
  // as no script code runs.
  if (value->HasFixedAtom() || value->IsSimpleList()) {
    owned = false;
    return value;
  }
  return value->Evaluate(context);
}

void TFD_Var::PrepareCall(TValueCall& node) {
  PrepareVarKey(node);
  node.ReadsVariable = !node.PreparedKey.empty();
}

TFD_VarSet::TFD_VarSet() {
  SetDecl("VARSET",
          "Установить значение переменной. Доступен расширенный синтаксис: $<VARNAME> := "
          "<VALUE>."_cp,
          {"NAME", "VALUE"});
  SetTypes(kNone, kAny, {{"NAME", StringPhys()}, {"VALUE", kAny}});
}

TValue* TFD_VarSet::Execute(TContext& context, TParams& params) {
  const std::string key = VarKey(GetParamAsString(params, context, "NAME"));
  TValueRef value(EvaluateParam(params, "VALUE", context));
  StoreVar(context, key, TContext::KeyBit(key), value.Get(), false);
  return value.Detach();
}

TValue* TFD_VarSet::ExecuteCall(TContext& context, TValueCall& node) {
  if (!node.Prepared) return Execute(context, node.Params());
  if (node.PreparedKey.empty()) {
    const TVarKey key = KeyOf(node, context);
    TValueRef value(EvaluateSlot(node, 0, context));
    StoreVar(context, key.key, key.bit, value.Get(), false);
    return value.Detach();
  }
  TValueRef value(EvaluateSlot(node, 0, context));
  TContext* target = nullptr;
  TVarValueHolder* holder = node.FindVariable(context, target);
  if (holder != nullptr && !target->ReadOnly()) {
    holder->Replace(TValue::AddRef(value.Get()));
    return value.Detach();
  }
  context.SetValue(node.PreparedKey, std::make_unique<TVarValueHolder>(TValue::AddRef(value.Get())),
                   false);
  return value.Detach();
}

TValue* TFD_VarSet::ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned) {
  owned = true;
  if (!node.Prepared || node.PreparedKey.empty()) return ExecuteCall(context, node);
  // The value goes to the holder with the evaluation's reference; the caller gets it
  // borrowed, held by the variable until script code runs again.
  TValueRef value(EvaluateSlot(node, 0, context));
  TContext* target = nullptr;
  TVarValueHolder* holder = node.FindVariable(context, target);
  TValue* stored = value.Get();
  if (holder != nullptr && !target->ReadOnly()) {
    holder->Replace(value.Detach());
  } else {
    context.SetValue(node.PreparedKey, std::make_unique<TVarValueHolder>(value.Detach()), false);
  }
  owned = false;
  return stored;
}

void TFD_VarSet::PrepareCall(TValueCall& node) {
  PrepareVarKey(node);
}

// --- Blocks and loops -------------------------------------------------------------------------

TFD_Block::TFD_Block() {
  SetDecl("BLOCK",
          "Исполняет последовательно каждый элемент списка list, возвращает значение "
          "последнего элемента. Доступен расширенный синтаксис: (<BODY>)."_cp,
          {"LIST"});
  SetTypes(kList, kAny);
}

TValue* TFD_Block::Execute(TContext& context, TParams& params) {
  TContext block(&context);
  TValueRef list(EvaluateParam(params, "LIST", context));
  if (!list) return nullptr;
  return RunStatements(*AsList(list.Get()), block);
}

namespace {

// A block node's statement list: the parser's constant list is used in place, as its
// evaluation would give it (a list evaluates to itself) and the tree outlives the run;
// anything else is evaluated into the reference held.
TValue* StatementList(TValueCall& node, TContext& context, TValueRef& held) {
  TValue* param = node.Slots[0];
  if (param != nullptr && param->Constant && param->IsSimpleList()) return param;
  held.Reset(param != nullptr ? param->Evaluate(context) : nullptr);
  return held.Get();
}

}  // namespace

TValue* TFD_Block::ExecuteCall(TContext& context, TValueCall& node) {
  if (!node.Prepared) return Execute(context, node.Params());
  TContext block(&context);
  TValueRef held;
  TValue* list = StatementList(node, context, held);
  if (list == nullptr) return nullptr;
  return RunStatements(*AsList(list), block);
}

TValue* TFD_Block::ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned) {
  owned = true;
  if (!node.Prepared) return Execute(context, node.Params());
  TContext block(&context);
  TValueRef held;
  TValue* list = StatementList(node, context, held);
  if (list == nullptr) return nullptr;
  TValue* value = RunStatements(*AsList(list), block, &owned);
  // A borrowed value may be held by a variable of the block's own context, which ends
  // here: then it goes with a reference of its own.
  if (!owned && !block.HoldsNothing()) {
    TValue::AddRef(value);
    owned = true;
  }
  return value;
}

void TFD_Block::PrepareCall(TValueCall& node) {
  PrepareSlots(node, {"LIST"});
}

TFD_LiteBlock::TFD_LiteBlock() {
  SetDecl("LITEBLOCK",
          "Исполняет последовательно каждый элемент списка list, возвращает значение "
          "последнего элемента. Не имеет локального контекста исполнения."_cp,
          {"LIST"});
  SetTypes(kList, kAny);
}

TValue* TFD_LiteBlock::Execute(TContext& context, TParams& params) {
  TValueRef list(EvaluateParam(params, "LIST", context));
  if (!list) return nullptr;
  return RunStatements(*AsList(list.Get()), context);
}

TFD_ForEach::TFD_ForEach() {
  SetDecl("__FOREACH",
          "Исполнить функцию func для каждого элемента списка list. В переменной $CUR "
          "находится значение текущего элемента. Возвращает значение переменной $RESULT. "
          "Функция Break прерывает исполнение цикла. Доступен расширенный синтаксис: FOREACH "
          "<LIST> DO <BODY>."_cp,
          {"LIST", "FUNC"});
  SetTypes(kNone, kAny, {{"LIST", kList}});
}

TValue* TFD_ForEach::Execute(TContext& context, TParams& params) {
  TContext loop(&context);
  SetScriptVar(loop, "RESULT", nullptr, true);
  TValueRef list(EvaluateParam(params, "LIST", loop));
  if (list) {
    std::unique_ptr<TValueListIteratorCustom> iterator = AsList(list.Get())->CreateIterator();
    while (iterator->Next()) {
      TValue* item = iterator->Current();
      SetScriptVar(loop, "CUR", item != nullptr ? item->Evaluate(loop) : nullptr, true);
      if (!RunRound(params, loop)) break;
    }
  }
  return LoopResult(loop);
}

TFD_While::TFD_While() {
  SetDecl("__WHILE",
          "Цикл While. Исполняется, пока условние верно. Возвращает значение переменной "
          "$RESULT. Функция Break прерывает исполнение цикла.Доступен расширенный синтаксис в "
          "виде: WHILE <LOGIC> DO <OPERATION>"_cp,
          {"COND", "FUNC"});
  SetTypes(kAny, kAny, {{"COND", LogicPhys()}});
}

TValue* TFD_While::Execute(TContext& context, TParams& params) {
  TContext loop(&context);
  SetScriptVar(loop, "RESULT", nullptr, true);
  while (GetParamAsBool(params, context, "COND", false))
    if (!RunRound(params, loop)) break;
  return LoopResult(loop);
}

TValue* TFD_While::ExecuteCall(TContext& context, TValueCall& node) {
  if (!node.Prepared) return Execute(context, node.Params());
  TContext loop(&context);
  SetScriptVar(loop, "RESULT", nullptr, true);
  for (;;) {
    if (!ConditionHolds(node.Slots[0], context)) break;
    try {
      RunForEffect(node.Slots[1], loop);
    } catch (const EScriptContinue&) {
    } catch (const EScriptBreak&) {
      break;
    }
  }
  return LoopResult(loop);
}

void TFD_While::PrepareCall(TValueCall& node) {
  PrepareSlots(node, {"COND", "FUNC"});
}

// --- Control flow -------------------------------------------------------------------------------

TFD_Break::TFD_Break() {
  SetDecl("BREAK", "Прервать исполнение текущего блока."_cp, {});
  SetTypes(kNone, kNone);
}

TValue* TFD_Break::Execute(TContext&, TParams&) {
  throw EScriptBreak();
}

TFD_Continue::TFD_Continue() {
  SetDecl("CONTINUE", "Переход на следующую итерацию цикла."_cp, {});
  SetTypes(kNone, kNone);
}

TValue* TFD_Continue::Execute(TContext&, TParams&) {
  throw EScriptContinue();
}

TFD_Return::TFD_Return() {
  SetDecl("RETURN", "Выход из функции, или из программы с возвратом значения VAL."_cp, {"VAL"});
  SetTypes(kAny, kAny);
}

TValue* TFD_Return::Execute(TContext& context, TParams& params) {
  throw EScriptReturn(EvaluateParam(params, "VAL", context));
}

TFD_Error::TFD_Error() {
  SetDecl("ERROR", "Генерация ошибки исполнения скрипта."_cp, {"MSG"});
  SetTypes(StringPhys(), kAny);
}

TValue* TFD_Error::Execute(TContext& context, TParams& params) {
  throw EScript(GetParamAsString(params, context, "MSG"), 0);
}

TFD_If::TFD_If() {
  SetDecl("__IF",
          "Выполнение по условию, если Logic - true возвращается ветка true, иначе "
          "возвращаяется ветка false. Доступен расширенный синтаксис: IF <LOGIC> THEN "
          "<OPERATION> [ELSE <OPERATION>]."_cp,
          {"LOGIC", "TRUE", "FALSE"});
  SetTypes(kAny, kAny, {{"LOGIC", LogicPhys()}});
}

TValue* TFD_If::Execute(TContext& context, TParams& params) {
  TValueRef logic(EvaluateParam(params, "LOGIC", context));
  return EvaluateParam(params, ScriptValueBool(logic.Get()) ? "TRUE" : "FALSE", context);
}

TValue* TFD_If::ExecuteCall(TContext& context, TValueCall& node) {
  if (!node.Prepared) return Execute(context, node.Params());
  const bool holds = ConditionHolds(node.Slots[0], context);
  return EvaluateSlot(node, holds ? 1 : 2, context);
}

TValue* TFD_If::ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned) {
  owned = true;
  if (!node.Prepared) return Execute(context, node.Params());
  const bool holds = ConditionHolds(node.Slots[0], context);
  TValue* branch = node.Slots[holds ? 1 : 2];
  if (branch != nullptr && branch->IsCallNode())
    return static_cast<TValueCall*>(branch)->EvaluateBorrowed(context, owned);
  return branch != nullptr ? branch->Evaluate(context) : nullptr;
}

void TFD_If::PrepareCall(TValueCall& node) {
  PrepareSlots(node, {"LOGIC", "TRUE", "FALSE"});
}

// --- Function definitions -------------------------------------------------------------------

TFD_NewFunc::TFD_NewFunc() {
  SetDecl("NEWFUNC",
          "Определение новой функции. Расширенный синтаксис: FUNC <NAME>(<PARAM>,...) <BODY> ."_cp,
          {"NAME", "PARAMLIST", "FUNCLIST"});
  SetTypes(kNone, kNone,
           {{"NAME", StringPhys()}, {"PARAMLIST", PhysOf(vpkList, "TAtomString")}, {"FUNCLIST", kList}});
}

TValue* TFD_NewFunc::Execute(TContext& context, TParams& params) {
  DefineFunction(context, params, false);
  return nullptr;
}

std::unique_ptr<TContext> TFD_NewFunc::CreateParseContext(TContext& context) {
  return std::make_unique<TContext>(&context);
}

void TFD_NewFunc::AfterParamParsed(TContext& context, TParams& params, std::string_view name) {
  if (name == "PARAMLIST") DefineFunction(context, params, true);
}

void TFD_NewFunc::AfterCallParsed(TContext& context, TParams* params) {
  if (params != nullptr) DefineFunction(context, *params, false);
}

// The context of one call of a script function: the placeholders of its parameters
// registered in a child of the defining context, as a new call's context would hold
// them.
class TParamFrame {
 public:
  explicit TParamFrame(TFunctionMacroDecl& decl) : context_(decl.Context()) {
    epoch_ = TContext::ChainEpoch();
    unit_ = UnitNameInChain(context_);
    for (const std::string& name : decl.ParamNames()) {
      auto param = std::make_unique<TFunctionParam>();
      param->SetDecl(name, "", {});
      RegisterFunction(context_, std::move(param));
    }
    // A name given twice keeps the placeholder registered last.
    for (const std::string& name : decl.ParamNames()) {
      TObject* entry = nullptr;
      if (!context_.FindOwn("funcs/" + name, entry)) continue;
      const auto* holder = dynamic_cast<const TRefObjCustom*>(entry);
      auto* param = holder != nullptr ? dynamic_cast<TFunctionParam*>(holder->GetObj()) : nullptr;
      if (param != nullptr && std::find(params_.begin(), params_.end(), param) == params_.end())
        params_.push_back(param);
    }
    changes_ = context_.Changes();
  }

  TContext& Context() { return context_; }

  // Whether the context holds only what it was built with.
  bool Unchanged() const { return context_.Changes() == changes_; }
  // Whether a new frame of the declaration would be the same: the same level and, when
  // some chain changed since, the same unit.
  bool Current(const TFunctionMacroDecl& decl) {
    const TContext* parent = decl.Context();
    if (context_.Level() != (parent != nullptr ? parent->Level() + 1 : 0)) return false;
    const uint64_t epoch = TContext::ChainEpoch();
    if (epoch == epoch_) return true;
    if (UnitNameInChain(context_) != unit_) return false;
    epoch_ = epoch;
    return true;
  }

  // Binds every placeholder to the call's argument of its name and to the caller.
  void Bind(const TParams& params, TContext& caller) {
    for (TFunctionParam* param : params_) param->Bind(params.Find(param->Name()), &caller);
  }
  // After the call: a kept frame refers to no argument and no caller.
  void Unbind() {
    for (TFunctionParam* param : params_) param->Bind(nullptr, nullptr);
  }

 private:
  TContext context_;
  std::vector<TFunctionParam*> params_;  // owned by the context's entries
  uint64_t changes_ = 0;
  uint64_t epoch_ = 0;
  std::string unit_;
};

namespace {

// The frames a declaration keeps at most; deeper recursion builds and frees the rest.
constexpr std::size_t kMaxKeptFrames = 16;

std::atomic<uint64_t> gMacroDeclIds{0};

// The frame this thread gave back last and the declaration it belongs to. A frame whose
// declaration has gone is only ever freed: it refers to no argument and no caller, and
// its context frees its own entries without looking at its parent.
struct TThreadFrame {
  uint64_t declId = 0;
  std::unique_ptr<TParamFrame> frame;
};

// Inside a function, so that a use tests the thread's guard in place of calling the
// initialiser of a thread-local object.
TThreadFrame& ThreadFrame() {
  thread_local TThreadFrame frame;
  return frame;
}

}  // namespace

TFunctionMacroDecl::TFunctionMacroDecl()
    : id_(gMacroDeclIds.fetch_add(1, std::memory_order_relaxed) + 1) {}

TFunctionMacroDecl::~TFunctionMacroDecl() {
  delete spare_.exchange(nullptr);
  TValue::Release(body_);
}

std::unique_ptr<TParamFrame> TFunctionMacroDecl::TakeFrame() {
  TThreadFrame& threadFrame = ThreadFrame();
  if (threadFrame.declId == id_ && threadFrame.frame != nullptr) {
    std::unique_ptr<TParamFrame> frame = std::move(threadFrame.frame);
    if (frame->Current(*this)) return frame;
  }
  if (std::unique_ptr<TParamFrame> frame{spare_.exchange(nullptr, std::memory_order_acquire)})
    if (frame->Current(*this)) return frame;
  for (;;) {
    std::unique_ptr<TParamFrame> frame;
    {
      std::lock_guard<std::mutex> guard(framesLock_);
      if (frames_.empty()) break;
      frame = std::move(frames_.back());
      frames_.pop_back();
    }
    if (frame->Current(*this)) return frame;
  }
  return std::make_unique<TParamFrame>(*this);
}

void TFunctionMacroDecl::GiveFrame(std::unique_ptr<TParamFrame> frame) {
  if (!frame->Unchanged()) return;
  TThreadFrame& threadFrame = ThreadFrame();
  if (threadFrame.frame == nullptr) {
    threadFrame.declId = id_;
    threadFrame.frame = std::move(frame);
    return;
  }
  TParamFrame* empty = nullptr;
  if (spare_.compare_exchange_strong(empty, frame.get(), std::memory_order_release,
                                     std::memory_order_relaxed)) {
    frame.release();
    return;
  }
  std::lock_guard<std::mutex> guard(framesLock_);
  if (frames_.size() < kMaxKeptFrames) frames_.push_back(std::move(frame));
}

void TFunctionMacroDecl::SetBody(TValue* body) {
  TValue::Release(std::exchange(body_, body));
}

void TFunctionMacroDecl::GetParamPhys(TContext&, std::string_view, TValuePhys& phys) {
  phys = kAny;
}

void TFunctionMacroDecl::GetResultPhys(TContext&, TParams&, TValuePhys& phys) {
  phys = kAny;
}

TValue* TFunctionMacroDecl::Execute(TContext& context, TParams& params) {
  TThreadFrame& threadFrame = ThreadFrame();
  std::unique_ptr<TParamFrame> frame;
  // The frame this thread kept for this declaration, when it is still valid, without a
  // call; any other through TakeFrame.
  if (threadFrame.declId == id_ && threadFrame.frame != nullptr && threadFrame.frame->Current(*this))
    frame = std::move(threadFrame.frame);
  else
    frame = TakeFrame();
  // Given back at the end of the call, also when it fails.
  struct TGiveBack {
    TFunctionMacroDecl& decl;
    std::unique_ptr<TParamFrame>& frame;
    TThreadFrame& threadFrame;
    ~TGiveBack() {
      frame->Unbind();
      if (threadFrame.frame == nullptr && frame->Unchanged()) {
        threadFrame.declId = decl.id_;
        threadFrame.frame = std::move(frame);
      } else {
        decl.GiveFrame(std::move(frame));
      }
    }
  } giveBack{*this, frame, threadFrame};
  frame->Bind(params, context);
  if (body_ == nullptr) return nullptr;
  try {
    return RunStatements(*AsList(body_), frame->Context());
  } catch (const EScriptReturn& e) {
    return TValue::AddRef(e.Value());
  } catch (const EScriptBreak&) {
    return nullptr;
  } catch (const EScriptContinue&) {
    return nullptr;
  }
}

TValue* TFunctionMacroDecl::ExecuteCall(TContext& context, TValueCall& node) {
  return TFunctionMacroDecl::Execute(context, node.Params());
}

TValue* TFunctionParam::Execute(TContext&, TParams&) {
  if (argument_ == nullptr || Context() == nullptr) return nullptr;
  return argument_->Evaluate(*Context());
}

TValue* TFunctionParam::ExecuteCall(TContext& context, TValueCall& node) {
  return TFunctionParam::Execute(context, node.Params());
}

TValue* TFunctionParam::ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned) {
  owned = true;
  if (argument_ == nullptr || Context() == nullptr) return nullptr;
  if (argument_->IsCallNode()) return static_cast<TValueCall*>(argument_)->EvaluateBorrowed(*Context(), owned);
  return TFunctionParam::Execute(context, node.Params());
}

void TFunctionParam::GetResultPhys(TContext& context, TParams&, TValuePhys& phys) {
  if (argument_ == nullptr) {
    phys = kAny;
    return;
  }
  argument_->GetPhys(Context() != nullptr ? *Context() : context, phys);
}

// --- Script-file units -----------------------------------------------------------------------

TFD_UseFileUnit::TFD_UseFileUnit() {
  SetDecl("USEFILEUNIT", "Подключить модуль из файла FileName."_cp, {"FILENAME"});
  SetTypes(StringPhys(), kNone);
}

TValue* TFD_UseFileUnit::Execute(TContext& context, TParams& params) {
  const std::string fileName = GetParamAsString(params, context, "FILENAME");
  auto* local = dynamic_cast<TFuncUnitMan*>(context.FindValue("localunitman"));
  TFuncUnitCustom* unit = local != nullptr ? local->Find(fileName) : nullptr;
  if (unit == nullptr) {
    TFuncUnitMan* manager = GetUnitManager(context);
    if (manager == nullptr) throw Exception("В контексте не найден менеджер модулей"_cp);
    unit = manager->Find(fileName);
  }
  if (unit == nullptr) {
    if (local == nullptr) {
      auto created = std::make_unique<TFuncUnitMan>();
      local = created.get();
      context.SetValue("localunitman", std::move(created), true);
    }
    TVFSCustom& store = GetFileStore(context);
    if (!store.FileExists(fileName))
      throw Exception(Format("UseFileUnit: Не найден файл \"%s\""_cp, {fileName}));
    TContext* parent = GetRootContext();
    if (const auto* start = dynamic_cast<const TRefObjCustom*>(context.FindValue("ctxstart"))) {
      auto* startContext = dynamic_cast<TContext*>(start->GetObj());
      if (startContext == nullptr || startContext->ParentCount() == 0)
        throw Exception("StartCtx.MasterCount = 0");
      parent = startContext->GetParent(0);
    }
    TCellPtr cell = store.ReadFile(fileName);
    std::string text = CellToStr(cell.get());
    auto created = std::make_unique<TScriptUnit>(fileName, std::move(text), parent);
    unit = created.get();
    local->Add(std::move(created));
    // Add stores under the upper-cased name; the unit is found again by it.
  }
  context.AddParent(&unit->GetContext());
  return nullptr;
}

void TFD_UseFileUnit::AfterCallParsed(TContext& context, TParams* params) {
  if (params != nullptr) TValue::Release(Execute(context, *params));
}

void TScriptUnit::RegisterFunctions(TContext&) {
  if (GetRootContext() == nullptr)
    throw EScript("Необходимо проинициализировать корневой контекст"_cp, 0);
  TValueRef tree;
  {
    TContext parse(parent_);
    tree.Reset(ParseScriptText(parse, text_));
  }
  static_cast<TValueCall*>(tree.Get())->Rename("SYSTEM::LITEBLOCK");
  auto context = std::make_unique<TContext>(parent_);
  TContext* running = context.get();
  ReplaceContext(std::move(context));
  TValue::Release(RunScriptValue(*running, *tree.Get(), text_));
}

// --- Scripts run from scripts ------------------------------------------------------------------

TFD_ScriptExec::TFD_ScriptExec() {
  SetDecl("SCRIPTEXEC",
          "Исполнить скрипт SCRIPT в текушем контексте исполнения. Передаваемый параметр "
          "PARAM доступен в скрипте из переменной $PARAM. Возвращает результат исполнения "
          "скрипта."_cp,
          {"SCRIPT", "PARAM"});
  SetTypes(StringPhys(), kAny);
}

TValue* TFD_ScriptExec::Execute(TContext& context, TParams& params) {
  const std::string text = GetParamAsString(params, context, "SCRIPT");
  TValueRef tree;
  {
    TContext parse(&context);
    tree.Reset(ParseScriptText(parse, text));
  }
  TContext run(&context);
  SetScriptVar(run, "PARAM", TValue::AddRef(GetParamNode(params, "PARAM")), true);
  return RunScriptValue(run, *tree.Get(), text);
}

// --- The unit ---------------------------------------------------------------------------------

void TFuncUnitSystem::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<TFD_Use>());
  RegisterFunction(context, std::make_unique<TFD_NewVar>());
  RegisterFunction(context, std::make_unique<TFD_Var>());
  RegisterFunction(context, std::make_unique<TFD_VarSet>());
  RegisterFunction(context, std::make_unique<TFD_Block>());
  RegisterFunction(context, std::make_unique<TFD_LiteBlock>());
  RegisterFunction(context, std::make_unique<TFD_ForEach>());
  RegisterFunction(context, std::make_unique<TFD_While>());
  RegisterFunction(context, std::make_unique<TFD_Break>());
  RegisterFunction(context, std::make_unique<TFD_Continue>());
  RegisterFunction(context, std::make_unique<TFD_Return>());
  RegisterFunction(context, std::make_unique<TFD_Error>());
  RegisterFunction(context, std::make_unique<TFD_If>());
  RegisterFunction(context, std::make_unique<TFD_NewFunc>());
  RegisterOperatorFunctions(context);
  RegisterFunction(context, std::make_unique<TFD_UseFileUnit>());
  RegisterFunction(context, std::make_unique<TFD_ScriptExec>());
}

}  // namespace zn
