/*
 * Gives scripts their list operations: counting, reading, changing, copying, and searching by
 * condition or key. A constructor declares a function's name and parameters, Execute takes the
 * list first and the other parameters after it, and the unit near the end registers the function
 * objects and is itself published through a factory. DELETE, INSERT and PUSH change the list they
 * are given and return it, while POP and EXTRACT return the element they took out. Results go back
 * as references the caller owns; the exception is GET called through ExecuteCallBorrowed, which
 * may lend an element instead.
 */
#include "script/library/FunctionUnitList.h"

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/ScriptCall.h"
#include "script/ScriptFuncUnits.h"
#include "script/library/FunctionRootContext.h"

namespace zn {

namespace {

TValue* NewFloat(long double value) {
  return new TValueAtom(TAtomFloat::CreateValue(value));
}

// The list of a changing function: the argument's, or a new plain list when it is missing.
TValue* ListOrNew(TListArg& arg) {
  // Both branches give a reference that the caller must hold or return: Detach takes it out of the
  // argument, and a new list starts with its own. Both are lists, which is what lets INSERT and
  // PUSH cast the result without a check.
  return arg.List() != nullptr ? arg.Detach() : new TValueListSimple();
}

// Reads element NUM evaluated, then deletes it; the element keeps its own reference.
TValue* TakeItem(TValueListCustom& list, int32_t position, TContext& context) {
  // The read has to come first, because after the deletion the position means the next element or
  // none. The holder releases the item if Delete raises.
  TValueRef item(EvaluatedItem(list, position, context));
  list.Delete(position);
  return item.Detach();
}

// GET2 and GETVALUE: the element, or a new empty value outside the list.
TValue* SafeItem(std::string_view function, TContext& context, TParams& params) {
  TListArg arg(params, context, "LIST");
  TValueListCustom& list = arg.Require(function, "LIST");
  int32_t position = 0;
  // Only the position is forgiven here; the list itself is still required. In a list of 3 elements
  // NUM 2 is the last valid position, and NUM 3 gives the empty value.
  if (!PositionWithin(ParamNumber(params, context, "NUM"), list.GetCount(), position)) return new TValueEmpty();
  return EvaluatedItem(list, position, context);
}

// The atom element at the position of a plain list; nil for any other element or list.
TValue* AtomElement(const TValueListCustom& list, int32_t position) {
  // The cast below is valid only for a plain list, so this test must stay ahead of it.
  if (!list.IsSimpleList()) return nullptr;
  const auto& simple = static_cast<const TValueListSimple&>(list);
  // A bad position is not an error at this point: nil sends GET on to its ordinary path, which
  // deals with the position there.
  if (position < 0 || position >= simple.Size()) return nullptr;
  TValue* element = simple.ItemAt(position);
  // The pointer goes out without a reference of its own, so it is good only while something else
  // keeps the list and its element.
  return element != nullptr && element->HasFixedAtom() ? element : nullptr;
}

}  // namespace

// The parameter names declared here are the ones Execute looks up, so a rename has to be made in
// both places. The same holds for the classes below.
TFD_ListCount::TFD_ListCount() {
  Declare("COUNT", "Возвращает количество элементов списка LIST."_cp, {{"LIST", ListPhys()}}, AnyPhys());
}

TValue* TFD_ListCount::Execute(TContext& context, TParams& params) {
  TListArg arg(params, context, "LIST");
  // A missing list counts as 0 elements, whereas DELETE, POP and LAST require one.
  return NewFloat(arg.List() != nullptr ? arg.List()->GetCount() : 0);
}

TFD_ListDelete::TFD_ListDelete() {
  Declare("DELETE",
          "Удаление NUM-элемента списка LIST. Нумерация элементов списка начинается с нуля. "
          "Возвращает сам список."_cp,
          {{"LIST", ListPhys()}, {"NUM", FloatPhys()}}, AnyPhys());
}

TValue* TFD_ListDelete::Execute(TContext& context, TParams& params) {
  TListArg arg(params, context, "LIST");
  TValueListCustom& list = arg.Require("LIST::DELETE", "LIST");
  // The deletion is done in the argument's own list, not in a copy, so whoever else holds that
  // list sees it too.
  list.Delete(ParamPosition(params, context, "NUM"));
  return arg.Detach();
}

TFD_ListGet::TFD_ListGet() {
  Declare("GET", "Получение NUM-элемента списка LIST. Нумерация элементов списка начинается с нуля."_cp,
          {{"LIST", ListPhys()}, {"NUM", FloatPhys()}}, AnyPhys());
}

TValue* TFD_ListGet::Execute(TContext& context, TParams& params) {
  return Get(context, params.Find("LIST"), params.Find("NUM"));
}

TValue* TFD_ListGet::ExecuteCall(TContext& context, TValueCall& node) {
  // A prepared node already has its parameter nodes in the slots, which spares two lookups by name
  // on each call; an unprepared one takes the lookup path with the same result.
  if (!node.Prepared) return Execute(context, node.Params());
  return Get(context, node.Slots[0], node.Slots[1]);
}

TValue* TFD_ListGet::ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned) {
  // Set before anything else, because the fallback and the ordinary path of Get both return an
  // owned reference and leave the flag alone. Get clears it only when it lends the element.
  owned = true;
  if (!node.Prepared) return Execute(context, node.Params());
  return Get(context, node.Slots[0], node.Slots[1], &owned);
}

// Fills the slots in the order ExecuteCall and ExecuteCallBorrowed read them: 0 is LIST, 1 is NUM.
// The flag goes up last, once both are in place.
void TFD_ListGet::PrepareCall(TValueCall& node) {
  node.Slots[0] = node.Params().Find("LIST");
  node.Slots[1] = node.Params().Find("NUM");
  node.Prepared = true;
}

// LIST first, then NUM, as the parameters are read by name. The list's own reference is
// held until the element is found.
TValue* TFD_ListGet::Get(TContext& context, TValue* listNode, TValue* numNode, bool* owned) {
  // A list that comes borrowed is one a variable holds (TValueCall::EvaluateBorrowed).
  bool listOwned = true;
  // Stays nil when there is no LIST node, and the check after AsListValue then raises the missing
  // parameter error.
  TValue* got = nullptr;
  if (listNode != nullptr)
    got = owned != nullptr && listNode->IsCallNode()
              ? static_cast<TValueCall*>(listNode)->EvaluateBorrowed(context, listOwned)
              : listNode->Evaluate(context);
  // A borrowed list gets an extra reference, so the holder can release it in either case. It also
  // keeps the list alive if evaluating NUM makes the variable drop it.
  TValueRef value(listOwned ? got : TValue::AddRef(got));
  TValueListCustom* list = AsListValue(value.Get());
  if (list == nullptr) RaiseMissingParam("LIST::GET", "LIST");
  // The counter must be read after the list and before NUM. If it reads 7 here and 8 after NUM
  // ran, a value was let go in between, the variable may no longer hold this list, and the element
  // is returned owned.
  const uint64_t changes = TVarValueHolder::Changes();
  const int32_t position = ListPosition(GetNodeAsFloat(numNode, context, 0));
  // An atom element of a list that its variable still holds (no holder let a value go
  // while NUM ran) stays as long as the variable does: it goes borrowed, which spares
  // the count of an element read and dropped at once, in a loop over a long list a write
  // to every element's memory.
  if (owned != nullptr && !listOwned && TVarValueHolder::Changes() == changes)
    if (TValue* element = AtomElement(*list, position)) {
      *owned = false;
      // On return the holder drops the reference added above, and the variable's own reference
      // keeps the list and this element. An owned list would end with the holder, which is why
      // listOwned rules this path out.
      return element;
    }
  return EvaluatedItem(*list, position, context);
}

TFD_ListGet2::TFD_ListGet2() {
  Declare("GET2",
          "БЕЗОПАСНОЕ получение NUM-элемента списка LIST. Нумерация элементов списка начинается с "
          "нуля."_cp,
          {{"LIST", ListPhys()}, {"NUM", FloatPhys()}}, AnyPhys());
}

TValue* TFD_ListGet2::Execute(TContext& context, TParams& params) {
  return SafeItem("LIST::GET2", context, params);
}

TFD_ListInsert::TFD_ListInsert() {
  Declare("INSERT", "Вставка значения VALUE в список LIST в позицию POS. Возвращается список LIST."_cp,
          {{"LIST", ListPhys()}, {"POS", FloatPhys()}, {"VALUE", AnyPhys()}}, AnyPhys());
}

TValue* TFD_ListInsert::Execute(TContext& context, TParams& params) {
  TListArg arg(params, context, "LIST");
  // Held from here on, so that the list is released if evaluating POS or VALUE raises. With no
  // LIST given, the returned list is the script's only way to reach the new one.
  TValueRef list(ListOrNew(arg));
  const int32_t position = ParamPosition(params, context, "POS");
  // POS is worked out before VALUE, and VALUE is evaluated in full before the list changes. The
  // reference to the value passes to the list.
  static_cast<TValueListCustom*>(list.Get())->Insert(position, EvaluateParam(params, "VALUE", context));
  return list.Detach();
}

TFD_ListPop::TFD_ListPop() {
  Declare("POP", "Извлечение последнего значения из списка LIST."_cp, {{"LIST", ListPhys()}}, AnyPhys());
}

TValue* TFD_ListPop::Execute(TContext& context, TParams& params) {
  TListArg arg(params, context, "LIST");
  TValueListCustom& list = arg.Require("LIST::POP", "LIST");
  // An empty list gives position -1, which the list refuses with its index error.
  return TakeItem(list, list.GetCount() - 1, context);
}

TFD_ListPush::TFD_ListPush() {
  Declare("PUSH", "Добавление значения VALUE в конец списка LIST. Возвращается список LIST."_cp,
          {{"LIST", ListPhys()}, {"VALUE", AnyPhys()}}, AnyPhys());
}

TValue* TFD_ListPush::Execute(TContext& context, TParams& params) {
  TListArg arg(params, context, "LIST");
  TValueRef list(ListOrNew(arg));
  // The element goes into the argument's own list. Only a missing LIST makes a new one, which the
  // script must take from the result.
  static_cast<TValueListCustom*>(list.Get())->Add(EvaluateParam(params, "VALUE", context));
  return list.Detach();
}

TFD_ListExtract::TFD_ListExtract() {
  Declare("EXTRACT",
          "Извлечение NUM-элемента из списка LIST. Нумерация с нуля. Возвращается извлеченный "
          "элемент."_cp,
          {{"LIST", ListPhys()}, {"NUM", FloatPhys()}}, AnyPhys());
}

TValue* TFD_ListExtract::Execute(TContext& context, TParams& params) {
  TListArg arg(params, context, "LIST");
  TValueListCustom& list = arg.Require("LIST::EXTRACT", "LIST");
  return TakeItem(list, ParamPosition(params, context, "NUM"), context);
}

TFD_ListIndexOf::TFD_ListIndexOf() {
  Declare("INDEXOF",
          "Определение позиции значения в списке LIST, соответствующего условию COND. = -1, если не "
          "найдено."_cp,
          {{"LIST", ListPhys()}, {"COND", LogicPhys()}}, AnyPhys());
}

TValue* TFD_ListIndexOf::Execute(TContext& context, TParams& params) {
  TListArg arg(params, context, "LIST");
  // Without a list the answer is the same as for no match, and COND is never evaluated.
  if (arg.List() == nullptr) return NewFloat(-1);
  // Taken as a node and not as a value, since it has to be evaluated anew for each element.
  TValue* condition = GetParamNode(params, "COND");
  TElementScope scope(context);
  std::unique_ptr<TValueListIteratorCustom> iterator = arg.List()->CreateIterator();
  // The position is counted beside the iterator, and the first match ends the search: for 5, 8, 8
  // and a condition that holds for 8 the result is 1.
  for (int32_t position = 0; iterator->Next(); ++position) {
    TValue* item = iterator->Current();
    // A nil element is shown to the condition as an empty value, so that there is a current
    // element to test.
    scope.SetCurrent(item != nullptr ? scope.Evaluate(item) : new TValueEmpty());
    const bool found = scope.Holds(condition);
    // The element is withdrawn before the result is acted on, so neither the return nor the next
    // step leaves an old one current.
    scope.SetCurrent(nullptr);
    if (found) return NewFloat(position);
  }
  return NewFloat(-1);
}

TFD_ListNew::TFD_ListNew() {
  Declare("NEW",
          "Создание нового переменного списка, если передан список SRCLIST, то возвращается его "
          "копия."_cp,
          {{"SRCLIST", ListPhys()}}, ListPhys());
}

TValue* TFD_ListNew::Execute(TContext& context, TParams& params) {
  TListArg arg(params, context, "SRCLIST");
  // A clone is never constant, so a copy of a written list may be changed.
  return arg.List() != nullptr ? arg.List()->Clone() : new TValueListSimple();
}

TFD_ListMake::TFD_ListMake() {
  Declare("MAKE", "Создание нового переменного списка, "_cp, {}, ListPhys());
}

// Takes no parameters and gives a separate empty list on each call, as NEW does without SRCLIST.
TValue* TFD_ListMake::Execute(TContext&, TParams&) {
  return new TValueListSimple();
}

TFD_ListLast::TFD_ListLast() {
  Declare("LAST", "Последний элемент списка LIST."_cp, {{"LIST", ListPhys()}}, AnyPhys());
}

TValue* TFD_ListLast::Execute(TContext& context, TParams& params) {
  TListArg arg(params, context, "LIST");
  TValueListCustom& list = arg.Require("LIST::LAST", "LIST");
  const int32_t count = list.GetCount();
  // An empty list gives nil here, while POP raises an index error for it and GET2 returns an empty
  // value object.
  return count > 0 ? EvaluatedItem(list, count - 1, context) : nullptr;
}

TFD_ListGetKey::TFD_ListGetKey() {
  Declare("GETKEY",
          "БЕЗОПАСНОЕ получение КЛЮЧА по NUM-элемента списка LIST. Нумерация элементов списка "
          "начинается с нуля."_cp,
          {{"LIST", ListPhys()}, {"NUM", FloatPhys()}}, AnyPhys());
}

TValue* TFD_ListGetKey::Execute(TContext& context, TParams& params) {
  TListArg arg(params, context, "LIST");
  TValueListCustom& list = arg.Require("LIST::GETKEY", "LIST");
  int32_t position = 0;
  // The same range rule as in SafeItem, but inside the range the element's key is returned in
  // place of its value.
  if (!PositionWithin(ParamNumber(params, context, "NUM"), list.GetCount(), position)) return new TValueEmpty();
  return list.GetKey(position);
}

TFD_ListValByKey::TFD_ListValByKey() {
  Declare("VALBYKEY", "значение по ключу"_cp, {{"LIST", ListPhys()}, {"KEY", AtomPhys()}}, AnyPhys());
}

TValue* TFD_ListValByKey::Execute(TContext& context, TParams& params) {
  TListArg arg(params, context, "LIST");
  TValueListCustom& list = arg.Require("LIST::VALBYKEY", "LIST");
  // The lookup only borrows the key; the holder releases it when the function ends.
  TValueRef key(EvaluateParam(params, "KEY", context));
  return list.GetItemByKey(key.Get());
}

TFD_ListPosByKey::TFD_ListPosByKey() {
  Declare("POSBYKEY", "Position по ключу"_cp, {{"LIST", ListPhys()}, {"KEY", AtomPhys()}}, AnyPhys());
}

TValue* TFD_ListPosByKey::Execute(TContext& context, TParams& params) {
  TListArg arg(params, context, "LIST");
  TValueListCustom& list = arg.Require("LIST::POSBYKEY", "LIST");
  TValueRef key(EvaluateParam(params, "KEY", context));
  const int32_t position = list.IndexOfKey(key.Get());
  // A key that is not found gives nil, not the -1 that INDEXOF returns, so a script has to test
  // the two results differently.
  return position >= 0 ? NewFloat(position) : nullptr;
}

TFD_ListGetValue::TFD_ListGetValue() {
  Declare("GETVALUE",
          "БЕЗОПАСНОЕ получение ЗНАЧЕНИЯ по NUM-элемента списка LIST. Нумерация элементов списка "
          "начинается с нуля."_cp,
          {{"LIST", ListPhys()}, {"NUM", FloatPhys()}}, AnyPhys());
}

TValue* TFD_ListGetValue::Execute(TContext& context, TParams& params) {
  // Works exactly as GET2; only the function name passed along with the required list differs.
  return SafeItem("LIST::GETVALUE", context, params);
}

// Ownership of the function objects passes to the unit. A new function class needs its own line
// here, or scripts cannot reach it through this unit.
void TFuncUnitList::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<TFD_ListCount>());
  RegisterFunction(context, std::make_unique<TFD_ListDelete>());
  RegisterFunction(context, std::make_unique<TFD_ListGet>());
  RegisterFunction(context, std::make_unique<TFD_ListGet2>());
  RegisterFunction(context, std::make_unique<TFD_ListInsert>());
  RegisterFunction(context, std::make_unique<TFD_ListPop>());
  RegisterFunction(context, std::make_unique<TFD_ListPush>());
  RegisterFunction(context, std::make_unique<TFD_ListExtract>());
  RegisterFunction(context, std::make_unique<TFD_ListIndexOf>());
  RegisterFunction(context, std::make_unique<TFD_ListNew>());
  RegisterFunction(context, std::make_unique<TFD_ListMake>());
  RegisterFunction(context, std::make_unique<TFD_ListLast>());
  RegisterFunction(context, std::make_unique<TFD_ListGetKey>());
  RegisterFunction(context, std::make_unique<TFD_ListValByKey>());
  RegisterFunction(context, std::make_unique<TFD_ListPosByKey>());
  RegisterFunction(context, std::make_unique<TFD_ListGetValue>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitList() {
  return std::make_unique<TFuncUnitList>();
}

// The same factory goes into two places, the root context's slot and the script functional's
// units, so both can create the unit.
void RegisterFunctionUnitList() {
  SetRootUnitSlot(TRootUnitSlot::List, &CreateFuncUnitList);
  SetScriptFuncUnit("TFuncUnitList", &CreateFuncUnitList);
}

// Clears both entries in the reverse order of registration, so that neither keeps a pointer to the
// factory.
void UnregisterFunctionUnitList() {
  SetScriptFuncUnit("TFuncUnitList", nullptr);
  SetRootUnitSlot(TRootUnitSlot::List, nullptr);
}

}  // namespace zn
