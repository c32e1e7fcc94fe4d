// The functional registry: one declaration for every functional class, in three lists
// numbered from 1 (kind 0 incoming, 1 outgoing, 2 source).
//
// The numbers are fixed by the order of one explicit table (RegisterFunctionals), never
// by static registration, so saved metadata keeps its meaning. A class of the table that
// the library does not build yet enters as a named placeholder: a declaration that
// carries only the class name (a class of that name over the bare base of its kind,
// without factory). CreateFunc of such a number gives nil, so saved metadata naming it
// is kept by the metadata as a placeholder functional and written back unchanged.
//
// The registry is filled once, before any metadata is read, and only read afterwards,
// from any thread, without locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omSourceFunc.h"
#include "objectmodel/functionals/omFuncEx.h"

namespace zn {

// An owning list of declarations of one kind; a declaration's number is its position.
class TRegistryDeclList final : public TFuncDelcList {
 public:
  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  const TFuncDecl* GetItem(int32_t n) const override {
    return n >= 1 && n <= Count() ? items_[static_cast<size_t>(n - 1)].get() : nullptr;
  }
  // Appends; answers the number.
  int32_t Add(std::unique_ptr<TFuncDecl> decl) {
    items_.push_back(std::move(decl));
    return Count();
  }

 private:
  std::vector<std::unique_ptr<TFuncDecl>> items_;
};

class TFuncManagerImpl final : public TFuncManager {
 public:
  // Registers every functional class, in the fixed order.
  TFuncManagerImpl();
  ~TFuncManagerImpl() override;

  const TFuncDelcList& GetDecls(int32_t kind) const override;
  int32_t IndexOfClass(const TClassInfo* funcClass, int32_t kind) const override;
  int32_t IndexOfClassAnyKind(const TClassInfo* funcClass) const override;
  std::unique_ptr<TFuncEx> CreateFunc(int32_t kind, int32_t number) const override;
  std::unique_ptr<TFuncEx> CreateFuncByName(int32_t kind, std::string_view name) const override;
  std::unique_ptr<TFuncEx> CreatePlaceholder(std::string_view className, TAttr* attr,
                                             uint8_t inFuncKind, int32_t kind) const override;
  int32_t GetEqualFunc(bool isList, bool inContext) const override;
  bool IsEqualFunc(int32_t number) const override;
  int32_t OutFuncOrDefault(int32_t number, bool isList) const override;
  int32_t GetDefaultInFunc(bool isList) const override;
  const TInFuncDecl* GetDefaultInDecl(bool isList) const override;
  int32_t DeletedFuncIndex() const override { return deletedFunc_; }
  int32_t KeyEqualFuncIndex() const override { return keyEqualFunc_; }
  // The functionals that pass values on unchanged (IsPlainInFunc's classes) pass dates
  // on too.
  bool IsDateForwarding(const TInFuncDecl* decl) const override;
  bool IsBaseFunc(const TFunctional* functional) const override;

  // 0 and the plain equality, data-test, locker and negation numbers; not the context
  // equality.
  bool IsPlainOutFunc(int32_t number) const;
  // Whether the functional is (or derives from) one of the plain assignment classes or
  // the list of values.
  bool IsPlainInFunc(const TFunctional* functional) const;
  bool IsPlainInClass(const TClassInfo& funcClass) const;
  // Whether the class is one of the bare bases.
  static bool IsBaseClass(const TClassInfo* funcClass);
  // The class-level shapes and result type of outgoing declaration N; 0 and nil for a
  // placeholder or no declaration.
  uint8_t GetOutFuncShapes(int32_t number, const TFuncPnt& point) const;
  TType* GetOutFuncResultType(int32_t number, const TFuncPnt& point) const;

 private:
  void RegisterFunctionals();

  TRegistryDeclList lists_[3];
  // Read-only after the constructor:
  int32_t outAtomEqual_ = 0;
  int32_t outListEqual_ = 0;
  int32_t outAtomEqualContext_ = 0;
  int32_t outHaveData_ = 0;
  int32_t outNotHaveData_ = 0;
  int32_t outEqualWithLogicLocker_ = 0;
  int32_t outLogicNot_ = 0;
  int32_t inAnySimpleEqualWithoutUnset_ = 0;
  int32_t inListOfValues_ = 0;
  int32_t deletedFunc_ = 0;
  int32_t keyEqualFunc_ = 0;
  std::vector<int32_t> plainInFuncs_;
};

// The registry of the process, made by InitializeFunctionals (nil before and after).
TFuncManagerImpl* FunctionalRegistry();

namespace detail {
void CreateFunctionalRegistry();
void FreeFunctionalRegistry();
}  // namespace detail

}  // namespace zn
