// The LIST unit: counting, reading, appending, inserting, deleting and extracting the
// elements of script lists, finding the first element that satisfies a condition,
// copying a list, and key access to the lists of the object model.
//
// Positions count from 0 and are cut numbers. A function works on the list value itself
// through the list's own operations, so a plain list that the script text wrote is
// constant and refuses changes, and an object-model list (a read view of the data)
// refuses them too and hands out copies of its elements and keys. A function that
// changes a list and returns it hands on the very list with one more reference.
//
// Reading an element evaluates it in the calling context: an atom or a list gives
// itself, an expression element of a written list is computed at every read. A reading
// function (GET, GET2, GETKEY, GETVALUE, LAST, POP, EXTRACT, DELETE, VALBYKEY, POSBYKEY)
// without LIST raises EScript naming itself and LIST. GET, the reading function of a
// loop by position, keeps its two parameter nodes in the call node when the call is
// parsed and reads its number without a reference of its own.
#pragma once

#include <memory>

#include "script/library/FunctionUnitSupport.h"

namespace zn {

#define ZN_LIST_DECL(Name)                                             \
  class Name : public TLibraryDecl {                                   \
    ZN_CLASS(Name, TLibraryDecl)                                       \
                                                                       \
   public:                                                             \
    Name();                                                            \
    TValue* Execute(TContext& context, TParams& params) override;      \
  };

ZN_LIST_DECL(TFD_ListCount)
ZN_LIST_DECL(TFD_ListDelete)
class TFD_ListGet : public TLibraryDecl {
  ZN_CLASS(TFD_ListGet, TLibraryDecl)

 public:
  TFD_ListGet();
  TValue* Execute(TContext& context, TParams& params) override;
  // Execute with the parameter nodes the call node keeps (PrepareCall), unsearched.
  TValue* ExecuteCall(TContext& context, TValueCall& node) override;
  void PrepareCall(TValueCall& node) override;
  // For a caller done with the value before any script code runs: an atom element of a
  // plain list that a variable holds comes without a reference of its own (owned
  // false), as the variable's list keeps it until script code changes the variable.
  TValue* ExecuteCallBorrowed(TContext& context, TValueCall& node, bool& owned) override;

 private:
  // With owned given, the element may come borrowed (ExecuteCallBorrowed).
  TValue* Get(TContext& context, TValue* listNode, TValue* numNode, bool* owned = nullptr);
};
ZN_LIST_DECL(TFD_ListGet2)
ZN_LIST_DECL(TFD_ListInsert)
ZN_LIST_DECL(TFD_ListPop)
ZN_LIST_DECL(TFD_ListPush)
ZN_LIST_DECL(TFD_ListExtract)
ZN_LIST_DECL(TFD_ListIndexOf)
ZN_LIST_DECL(TFD_ListNew)
ZN_LIST_DECL(TFD_ListMake)
ZN_LIST_DECL(TFD_ListLast)
ZN_LIST_DECL(TFD_ListGetKey)
ZN_LIST_DECL(TFD_ListValByKey)
ZN_LIST_DECL(TFD_ListPosByKey)
ZN_LIST_DECL(TFD_ListGetValue)

#undef ZN_LIST_DECL

class TFuncUnitList : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitList, TFuncUnitCustom)

 public:
  TFuncUnitList() : TFuncUnitCustom("LIST") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitList();

// Start-up: the unit's slot in the root context and its entry in the script
// functional's units; the shutdown empties both.
void RegisterFunctionUnitList();
void UnregisterFunctionUnitList();

}  // namespace zn
