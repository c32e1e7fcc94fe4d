#pragma once
// The functional registry's table of the classes the library builds, by table name.
// The table is filled in shares, each in a unit of its own, since instantiating the
// declarations of two hundred classes in one unit made that unit the build's slowest.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "objectmodel/functionals/omIncomingFuncs.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"

namespace zn {

// Each maker makes its class's declaration numbered N.
using TDeclMaker = std::function<std::unique_ptr<TFuncDecl>(int32_t)>;
using TDeclMakers = std::map<std::string_view, TDeclMaker>;

template <typename T>
TDeclMaker InMaker() {
  return [](int32_t n) -> std::unique_ptr<TFuncDecl> {
    std::unique_ptr<TInFuncDeclImpl> decl = CreateInDecl<T>();
    decl->Fields.Index = n;
    return decl;
  };
}

template <typename T>
TDeclMaker OutMaker() {
  return [](int32_t n) -> std::unique_ptr<TFuncDecl> {
    std::unique_ptr<TOutFuncDeclImpl> decl = CreateOutDecl<T>();
    decl->Fields.Index = n;
    return decl;
  };
}

// The shares: incoming classes in two, outgoing classes in two.
void AddBuiltInClasses1(TDeclMakers& makers);
void AddBuiltInClasses2(TDeclMakers& makers);
void AddBuiltOutClasses1(TDeclMakers& makers);
void AddBuiltOutClasses2(TDeclMakers& makers);

}  // namespace zn
