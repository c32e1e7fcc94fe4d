/*
 * Lets scripts change a flag of a metadata socket, read an attribute's reference count, and keep
 * named values in a shared context. The metadata functions walk from type to attribute to socket
 * through the Existing helpers, which turn an absent or deleted item into a script error; the
 * change runs inside an alteration session that is closed on success and failure alike. The
 * shared-memory functions first find their context through the calling one, then read or replace a
 * variable in it. Both units are registered in the root context and among the script functional's
 * units.
 */
#include "script/library/FunctionUnitOM.h"

#include <cstdint>
#include <string>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/ScriptFuncUnits.h"
#include "script/SystemOperators.h"
#include "script/library/ClientScriptRefusal.h"
#include "script/library/FunctionRootContext.h"
#include "script/values/ScriptTree.h"

namespace zn {

namespace {

// The live type IDT of the declaration; EScript when there is none.
TType& ExistingType(const TDeclaration& declaration, int32_t idt) {
  // HasIDT is asked first, so GetType is called only with a number the declaration knows. A type
  // marked as deleted counts as absent.
  TType* type = declaration.Types().HasIDT(idt) ? declaration.GetType(idt) : nullptr;
  if (type == nullptr || type->isDeleted) throw EScript(Format("Тип IDT=%d не найден"_cp, {idt}), 0);
  return *type;
}

TAttr& ExistingAttr(const TType& type, int32_t ida) {
  TAttrs& attrs = *type.Attrs();
  // A number within the list can still be a hole, so both tests come before GetAttr.
  TAttr* attr = attrs.HasIDA(ida) && !attrs.isHole(ida) ? attrs.GetAttr(ida) : nullptr;
  if (attr == nullptr || attr->isDeleted)
    throw EScript(Format("Атрибут IDA=%d типа IDT=%d не найден"_cp, {ida, type.IDT}), 0);
  return *attr;
}

TSocket& ExistingSocket(const TAttr& attr, int32_t ids) {
  TSockets& sockets = *attr.Sockets();
  // As with attributes, a known number may stand for a hole, here told by the socket's state, and
  // the socket is fetched only after that test.
  TSocket* socket = sockets.HasIDS(ids) && sockets.GetState(ids) != srsHole ? sockets.GetSocket(ids) : nullptr;
  if (socket == nullptr || socket->isDeleted)
    throw EScript(Format("Сокет IDS=%d атрибута IDA=%d не найден"_cp, {ids, attr.IDA}), 0);
  return *socket;
}

// The change of SOCKETSETFLAG inside the open session.
void SetSocketFlag(TMetaConstructor& constructor, TContext& context, TParams& params) {
  // The arguments are evaluated with the session already open, so an error in any of them also
  // ends in Execute's EndAlteration(false).
  const int32_t idt = ParamWhole(params, context, "IDT");
  const int32_t ida = ParamWhole(params, context, "IDA");
  const int32_t ids = ParamWhole(params, context, "IDS");
  const std::string flag = TFunctionDecl::GetParamAsString(params, context, "FLAG");
  const bool value = TFunctionDecl::GetParamAsBool(params, context, "VALUE", false);
  TDeclaration* declaration = constructor.GetDeclaration();
  if (declaration == nullptr) throw Exception("Метаданные не загружены"_cp);
  // The search goes from the outside in, so the error names the first level that fails: with a
  // good IDT and an unknown IDA it speaks of the attribute, and IDS is not looked at.
  TSocket& socket = ExistingSocket(ExistingAttr(ExistingType(*declaration, idt), ida), ids);
  // The names are matched exactly, so "Set" or an empty text falls through to the exception.
  // Nothing has been changed at that point.
  if (flag == "set")
    socket.SetOption(TSocket::SET, value);
  else if (flag == "reset")
    socket.SetOption(TSocket::RESET, value);
  else if (flag == "unset")
    socket.SetOption(TSocket::UNSET, value);
  else
    throw Exception("IF ... ELSE ...: ");
}

}  // namespace

TFD_SocketSetFlag::TFD_SocketSetFlag() {
  Declare("SOCKETSETFLAG",
          "Установить флаг сокету. Флаги: set, unset, reset. Значения: true - установить, false - "
          "сбросить."_cp,
          {{"IDT", UncheckedPhys()},
           {"IDA", UncheckedPhys()},
           {"IDS", UncheckedPhys()},
           {"FLAG", StringPhys()},
           {"VALUE", LogicPhys()}},
          AnyPhys());
}

TValue* TFD_SocketSetFlag::Execute(TContext& context, TParams& params) {
  // Comes before the session is opened, so a refused call leaves the metadata constructor
  // untouched.
  CheckClientScriptAllowed(context, "OM::SOCKETSETFLAG");
  TMetaConstructor* constructor = GetMetaConstructor();
  if (constructor == nullptr) throw Exception("Конструктор метаданных недоступен"_cp);
  constructor->BeginAlteration();
  // Once BeginAlteration has returned, each way out of this block has to close the session. The
  // catch takes exceptions of every type, closes with false and passes the same exception on.
  try {
    SetSocketFlag(*constructor, context, params);
  } catch (...) {
    constructor->EndAlteration(false);
    throw;
  }
  // Stands outside the try, so an error raised by this closing call does not lead to a second
  // EndAlteration.
  constructor->EndAlteration(true);
  return nullptr;
}

TFD_AttrUnitCount::TFD_AttrUnitCount() {
  Declare("ATTRUNITCOUNT", "Количество юнитов в атрибуте"_cp, {{"IDA", FloatPhys()}, {"IDT", FloatPhys()}},
          FloatPhys());
}

TValue* TFD_AttrUnitCount::Execute(TContext& context, TParams& params) {
  const int32_t idt = ParamWhole(params, context, "IDT");
  const int32_t ida = ParamWhole(params, context, "IDA");
  // Reading needs no session, so this takes the current declaration directly instead of going
  // through the metadata constructor.
  TDeclaration* declaration = GetCurrentDeclaration();
  if (declaration == nullptr) throw Exception("Метаданные не загружены"_cp);
  const TAttr& attr = ExistingAttr(ExistingType(*declaration, idt), ida);
  return new TValueAtom(TAtomFloat::CreateValue(attr.RefDescr.RefCount));
}

void TFuncUnitOM::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<TFD_SocketSetFlag>());
  RegisterFunction(context, std::make_unique<TFD_AttrUnitCount>());
}

// --- SHMEM -----------------------------------------------------------------------------

TContext* FindSharedMemory(const TContext& context) {
  // Gives nullptr when the path leads to nothing, to a value that is no object reference, or to an
  // object that is no context; the casts pass a null pointer through. The result is borrowed and
  // is not to be freed by the caller.
  const auto* ref = dynamic_cast<const TRefObjCustom*>(context.FindValue("funcs/shmem/ctx"));
  return ref != nullptr ? dynamic_cast<TContext*>(ref->GetObj()) : nullptr;
}

namespace shmem {

namespace {

// The shared memory, looked for before any argument is evaluated.
TContext& RequireMemory(const TContext& context) {
  TContext* memory = FindSharedMemory(context);
  if (memory == nullptr) throw EScript("Не инициализирована общая память"_cp, 0);
  return *memory;
}

// The atom of an atom value (nil for nothing or an atom value without an atom); a value
// of another kind raises the value model's error.
const TAtomValue* AtomOf(const TValue* value) {
  // The atom still belongs to the value, so the pointer is good only while that value lives.
  if (value == nullptr) return nullptr;
  const auto* atomValue = dynamic_cast<const TValueAtomCustom*>(value);
  if (atomValue == nullptr) throw EInvalidCast();
  return atomValue->GetAtom();
}

// SYSTEM::ADD's sum of two atoms, the first first.
std::unique_ptr<TAtomValue> Sum(const TContext& context, const TAtomValue& a, const TAtomValue& b) {
  // The function is looked up by name at each call, so the sum follows whatever rules SYSTEM::ADD
  // has for the kinds of the two atoms. A function of another class under that name is treated as
  // not found.
  auto* add = dynamic_cast<TFD_BinaryFunction*>(FindFunctionDecl(context, "SYSTEM::ADD"));
  if (add == nullptr) throw Exception("Не найдена функция SYSTEM::ADD"_cp);
  return add->Calculate(a, b);
}

}  // namespace

TFD_Get::TFD_Get() {
  Declare("GET", "Получение значения по имени NAME из общей памяти."_cp, {{"NAME", StringPhys()}}, AnyPhys());
}

TValue* TFD_Get::Execute(TContext& context, TParams& params) {
  TContext& memory = RequireMemory(context);
  const std::string name = GetParamAsString(params, context, "NAME");
  // The stored value itself, with a reference for the caller.
  TValue* value = GetScriptVar(memory, name);
  return TValue::AddRef(value);
}

TFD_Set::TFD_Set() {
  // The "c" of the help text is a Latin letter.
  Declare("SET", "Размещение значения c именем NAME в общей памяти."_cp,
          {{"NAME", StringPhys()}, {"VALUE", AnyPhys()}}, AnyPhys());
}

TValue* TFD_Set::Execute(TContext& context, TParams& params) {
  TContext& memory = RequireMemory(context);
  // VALUE is evaluated before NAME, whatever their order in the call; this matters when the
  // expressions have side effects.
  TValueRef value(EvaluateParam(params, "VALUE", context));
  const std::string name = GetParamAsString(params, context, "NAME");
  // Two references are needed, one that goes to the shared memory and one that Detach gives to the
  // caller. Both are to the same value, not to copies.
  TValue* stored = TValue::AddRef(value.Get());
  SetScriptVar(memory, name, stored, true);
  return value.Detach();
}

TFShMem_Add::TFShMem_Add() {
  Declare("ADD", "Добавление значения к текущему значению в глобальной памяти."_cp,
          {{"NAME", StringPhys()}, {"VALUE", AnyPhys()}}, AnyPhys());
}

TValue* TFShMem_Add::Execute(TContext& context, TParams& params) {
  TContext& memory = RequireMemory(context);
  // Both arguments are evaluated before the stored value is read. Either may run script code that
  // changes the variable, and a pointer taken earlier could then be stale.
  TValueRef value(EvaluateParam(params, "VALUE", context));
  const std::string name = GetParamAsString(params, context, "NAME");
  // current points into the value held by the memory, so it must not be used after SetScriptVar
  // below replaces that value.
  const TAtomValue* current = AtomOf(GetScriptVar(memory, name));
  const TAtomValue* added = AtomOf(value.Get());
  std::unique_ptr<TAtomValue> sum;
  // With an atom on both sides they are summed, the stored one first; otherwise the side that has
  // one is cloned. If the name holds no atom, adding 5 stores 5, and adding 3 after that stores 8.
  if (current != nullptr && added != nullptr)
    sum = Sum(context, *current, *added);
  else
    sum = TAtomValue::Clone(current != nullptr ? current : added);
  // The copy is taken before sum is moved into the stored value. The caller thus gets a value of
  // its own, unlike with SET, where it shares the stored one.
  std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(sum.get());
  SetScriptVar(memory, name, new TValueAtom(std::move(sum)), true);
  return new TValueAtom(std::move(copy));
}

}  // namespace shmem

void TFuncUnitShMem::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<shmem::TFD_Get>());
  RegisterFunction(context, std::make_unique<shmem::TFD_Set>());
  RegisterFunction(context, std::make_unique<shmem::TFShMem_Add>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitOM() {
  return std::make_unique<TFuncUnitOM>();
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitShMem() {
  return std::make_unique<TFuncUnitShMem>();
}

void RegisterFunctionUnitOM() {
  SetRootUnitSlot(TRootUnitSlot::OM, &CreateFuncUnitOM);
  SetScriptFuncUnit("TFuncUnitOM", &CreateFuncUnitOM);
}

// Empties the two places in the reverse of the start-up order.
void UnregisterFunctionUnitOM() {
  SetScriptFuncUnit("TFuncUnitOM", nullptr);
  SetRootUnitSlot(TRootUnitSlot::OM, nullptr);
}

void RegisterFunctionUnitShMem() {
  SetRootUnitSlot(TRootUnitSlot::ShMem, &CreateFuncUnitShMem);
  SetScriptFuncUnit("TFuncUnitShMem", &CreateFuncUnitShMem);
}

void UnregisterFunctionUnitShMem() {
  SetScriptFuncUnit("TFuncUnitShMem", nullptr);
  SetRootUnitSlot(TRootUnitSlot::ShMem, nullptr);
}

}  // namespace zn
