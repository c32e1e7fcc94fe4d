// The source functionals of the library: a constant (with the special texts "*", "*uid"
// and "*getclassname"), the session's current user and the super-object, and a class
// kept only so that stored metadata naming it still loads.
//
// A source functional sits at the source end of a constant socket: the data engine asks
// it for the value instead of reading a source attribute. Each class describes itself in
// a TSourceFuncDecl made by CreateSourceDecl<T>(), which keeps a prototype for the
// class-level questions and makes bound instances. Like every functional, a source
// keeps nothing of a call; the constant's own parameter is its only state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "objectmodel/declarations/omSourceFunc.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omFuncEx.h"

namespace zn {

class TDeclaration;
class TSourceFuncBase;

// The declaration of a source functional class.
class TSourceFuncDecl final : public TFuncDecl {
 public:
  using TFactory = std::unique_ptr<TSourceFuncBase> (*)();
  explicit TSourceFuncDecl(TFactory factory);
  ~TSourceFuncDecl() override;

  const TClassInfo& GetFuncClass() const override;
  int32_t Index() const override { return Fields.Index; }
  std::string Caption() const override { return Fields.Caption; }
  // A new instance bound to this declaration, its parameters at their defaults.
  std::unique_ptr<TFuncEx> CreateFunc() const;
  const TSourceFuncBase& Prototype() const { return *prototype_; }

  TFuncDeclFields Fields;

 private:
  TFactory factory_;
  std::unique_ptr<TSourceFuncBase> prototype_;
};

// What every source functional of the library answers.
class TSourceFuncBase : public TFuncExCore<TSourceFunc> {
 public:
  // Class-level: the caption "Custom Source Function" and the class TSourceFunc; a class
  // first lets its parent fill.
  virtual void FillDecl(TSourceFuncDecl& decl) const;
  // The type of the values delivered under the declaration (metadata).
  virtual TType* GetValueType(const TDeclaration& declaration) const;
  // Unitary, single, inner, simple.
  uint8_t GetPhysics() const override { return 0; }
};

// A constant: its text is its only parameter (Const, an owned string atom).
class TAtomConstSourceFunc final : public TSourceFuncBase {
  ZN_CLASS(TAtomConstSourceFunc, TSourceFunc)

 public:
  TAtomConstSourceFunc();

  void FillDecl(TSourceFuncDecl& decl) const override;
  // The standard type "Атомарные".
  TType* GetValueType(const TDeclaration& declaration) const override;
  // The text of Const.
  std::string GetText() const override;

  int32_t GetParamCount() const override { return 1; }
  // 1: Const itself; another index raises "index".
  TAtomValue* GetParam(int32_t n) const override;
  // Const becomes the value (a string atom, whatever the index; nil an empty one).
  void SetParam(int32_t n, std::unique_ptr<TAtomValue> value) override;
  std::string GetParamCaption(int32_t n) const override;
  // 1: a new empty string atom.
  std::unique_ptr<TAtomValue> CreateDefaultParam(int32_t n) const override;
  // Frees the old constant and takes the new one.
  void SetConst(std::unique_ptr<TAtomString> value);

  // A node of the parameter type (a string node when it is unknown) holding the
  // constant: see the unit's notes on "*", "*uid" and "*getclassname".
  std::unique_ptr<TCustomVal> CreateValueOf(TStructVal* object, const TInParam* param,
                                            TType* paramType) const override;
  std::unique_ptr<TCustomVal> CreateValue(TStructVal* object, const TInParam* param) const override {
    return CreateValueOf(object, param, nullptr);
  }

 private:
  std::unique_ptr<TAtomString> const_;
};

// Kept for stored metadata only: it delivers nothing.
class TAttrIDASourceFunc final : public TSourceFuncBase {
  ZN_CLASS(TAttrIDASourceFunc, TSourceFunc)

 public:
  void FillDecl(TSourceFuncDecl& decl) const override;
  bool isSelfDependent() const override { return true; }
  std::unique_ptr<TCustomVal> CreateValue(TStructVal*, const TInParam*) const override {
    throw EAbstractError();
  }
};

// The address of the session's current user.
class TSourceFunc_CurrentUserAddr final : public TSourceFuncBase {
  ZN_CLASS(TSourceFunc_CurrentUserAddr, TSourceFunc)

 public:
  void FillDecl(TSourceFuncDecl& decl) const override;
  // The type the superclass's attribute "текущий пользователь" refers to.
  TType* GetValueType(const TDeclaration& declaration) const override;
  std::string GetText() const override;
  uint8_t GetPhysics() const override;
  std::unique_ptr<TCustomVal> CreateValue(TStructVal* object, const TInParam* param) const override;
};

// The address of the super-object (object 1).
class TSourceFunc_SuperObjectAddr final : public TSourceFuncBase {
  ZN_CLASS(TSourceFunc_SuperObjectAddr, TSourceFunc)

 public:
  void FillDecl(TSourceFuncDecl& decl) const override;
  // The standard type "Суперкласс".
  TType* GetValueType(const TDeclaration& declaration) const override;
  std::string GetText() const override;
  uint8_t GetPhysics() const override;
  std::unique_ptr<TCustomVal> CreateValue(TStructVal* object, const TInParam* param) const override;
};

// The declaration of class T, filled by a prototype of it.
template <typename T>
std::unique_ptr<TSourceFuncDecl> CreateSourceDecl() {
  auto decl = std::make_unique<TSourceFuncDecl>(
      []() -> std::unique_ptr<TSourceFuncBase> { return std::make_unique<T>(); });
  decl->Prototype().FillDecl(*decl);
  return decl;
}

}  // namespace zn
