// Fixtures of the tests of references, routes and relations: a functional registry that
// adds to the small test registry the list functionals and configurable declarations,
// classes with their four standard attributes, and the socket chain that ties the two
// sides of a relation together.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omVirtualMeta.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"
#include "objectmodel/declarations/tests/VirtualSourceFixture.h"

namespace zn::test {

// --- Functionals -------------------------------------------------------------------

// Parameters whose permissions a test sets: those of the value sources' fixture.
using TRelInParam = sources::TParam;
using TRelInParamList = sources::TParams;

// An incoming declaration whose shapes, fitting, visibility and parameters a test sets.
class TConfigInFuncDecl : public TTestDecl<TInFuncDecl> {
 public:
  using TTestDecl::TTestDecl;
  uint8_t TargetShapes() const override { return shapes; }
  const TInParamList& Params() const override { return params; }
  bool FitsTarget(const TFuncPnt&) const override { return fits; }
  bool IsHidden() const override { return hidden; }

  uint8_t shapes = 0xBC;  // every shape but the excluding bit 0x40
  bool fits = true;
  bool hidden = false;
  TRelInParamList params;
};

// An outgoing declaration whose type, shapes and parameter needs a test sets.
class TConfigOutFuncDecl : public TTestDecl<TOutFuncDecl> {
 public:
  using TTestDecl::TTestDecl;
  int32_t SourceType() const override { return sourceType; }
  uint8_t SourceShapes() const override { return shapes; }
  bool NotActive() const override { return false; }
  bool Reversible() const override { return false; }
  bool IterativeMemory() const override { return iterativeMemory; }
  bool RefusesSetEnd() const override { return refusesSetEnd; }
  bool AllowsMode1() const override { return false; }
  uint8_t TargetParam() const override { return targetParam; }
  uint8_t SourceParam() const override { return sourceParam; }

  int32_t sourceType = 1;
  uint8_t shapes = 172;
  bool iterativeMemory = false;
  bool refusesSetEnd = false;
  uint8_t targetParam = 0;
  uint8_t sourceParam = 0;
};

namespace rel {

// The incoming stand-ins of this registry: every parameter takes every shape, values of
// the target's value type, and sources whose chains reset. They compute nothing: an
// engine that runs them keeps the values it has.
class TRelCalcFunc : public TTestCalcFunc {
 public:
  void Execute(TInExec&, bool) override {}
  TType* GetParamType(int32_t, const TFuncPnt& point) const override { return point.AType(); }
  uint8_t GetParamShapes(int32_t, const TFuncPnt&) const override { return 255; }
  bool ParamAcceptsUnsetSource(int32_t) const override { return true; }
};

class TInFunc_AnySimpleEqualWithoutUnset : public TRelCalcFunc {
  ZN_CLASS(TInFunc_AnySimpleEqualWithoutUnset, TCalcIncomingFunc)
};
class TInFunc_Deleted : public TRelCalcFunc {
  ZN_CLASS(TInFunc_Deleted, TCalcIncomingFunc)
};
class TInFunc_Direct : public TRelCalcFunc {
  ZN_CLASS(TInFunc_Direct, TCalcIncomingFunc)
};
class TInFunc_AtomBack : public TRelCalcFunc {
  ZN_CLASS(TInFunc_AtomBack, TCalcIncomingFunc)
};
class TInFunc_Script : public TRelCalcFunc {
  ZN_CLASS(TInFunc_Script, TCalcIncomingFunc)

 public:
  TInFunc_Script() { typeEvents = ieTypeEventBeforeModify; }
};
class TInFunc_ListOfValues : public TRelCalcFunc {
  ZN_CLASS(TInFunc_ListOfValues, TCalcIncomingFunc)
};
// A functional the designer's lists leave out (capability bit 0).
class TInFunc_TestExcluded : public TRelCalcFunc {
  ZN_CLASS(TInFunc_TestExcluded, TCalcIncomingFunc)

 public:
  TInFunc_TestExcluded() { typeEvents = ieListExcluded0; }
};
class TInFunc_TestPlain : public TRelCalcFunc {
  ZN_CLASS(TInFunc_TestPlain, TCalcIncomingFunc)
};

}  // namespace rel

class TTestLimitFunc : public TTestInFunc<TLimitIncomingFunc> {};

class TInFunc_TestLimit : public TTestLimitFunc {
  ZN_CLASS(TInFunc_TestLimit, TLimitIncomingFunc)
};

class TOutFunc_ListEqual : public TTestOutFunc {
  ZN_CLASS(TOutFunc_ListEqual, TOutgoingFunc)
};

class TOutFunc_TestNumbers : public TTestOutFunc {
  ZN_CLASS(TOutFunc_TestNumbers, TOutgoingFunc)
};

// A list of one kind: the small registry's declarations, and those added here (owned).
class TMixedDeclList : public TFuncDelcList {
 public:
  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  const TFuncDecl* GetItem(int32_t n) const override {
    return n >= 1 && n <= Count() ? items_[static_cast<size_t>(n - 1)] : nullptr;
  }
  void Put(int32_t n, const TFuncDecl* decl) {
    if (Count() < n) items_.resize(static_cast<size_t>(n), nullptr);
    items_[static_cast<size_t>(n - 1)] = decl;
  }
  template <typename D>
  D& Own(int32_t n, std::unique_ptr<D> decl) {
    D& result = *decl;
    Put(n, decl.get());
    owned_.push_back(std::move(decl));
    return result;
  }

 private:
  std::vector<const TFuncDecl*> items_;
  std::vector<std::unique_ptr<TFuncDecl>> owned_;
};

// The small test registry's outgoing and source functionals; its incoming numbers with
// stand-ins whose parameters take every shape (1 TInFunc_AnySimpleEqualWithoutUnset with
// one parameter, 19
// TInFunc_Deleted, 20 TInFunc_Direct with its ten parameters, 21 TInFunc_AtomBack, 80
// TInFunc_Script); and in addition: incoming 2 TInFunc_ListOfValues (the default of
// lists), 30 TInFunc_TestPlain, 31 TInFunc_TestExcluded, 32 TInFunc_TestLimit (a limit
// functional); outgoing 2 TOutFunc_ListEqual, 30 TOutFunc_TestNumbers (reads numbers,
// IDT 14); outgoing 17 TOutFunc_EqualWithKeyAndLogicLocker takes an optional source
// parameter. The parameters that back references feed (Direct's 7, the list's 1) accept
// several sources.
class TRelationFuncManager : public TTestFuncManager {
 public:
  TRelationFuncManager() {
    // The small registry's incoming declarations accept no shape at all (their mask has
    // the excluding bit 0x40): the incoming functionals are declared here again.
    for (int32_t kind : {fkOutgoing, fkSource}) {
      const TFuncDelcList& base = TTestFuncManager::GetDecls(kind);
      for (int32_t n = 1; n <= base.Count(); ++n)
        if (base.GetItem(n) != nullptr) lists_[kind].Put(n, base.GetItem(n));
    }
    InConfig<rel::TInFunc_AnySimpleEqualWithoutUnset>(1).params.Add("=");
    InConfig<rel::TInFunc_Deleted>(19);
    TConfigInFuncDecl& direct = InConfig<rel::TInFunc_Direct>(20);
    for (const char* caption :
         {"=*", "зависисмость(direct)", "back", "сценарные правила(far rules)", "группировка(far)",
          "разрешение на автоматическое создание объекта", "Ref Source", "RelNum", "MustDel",
          "CreateByTrue"})
      direct.params.Add(Cp(caption));
    direct.params.Param(1)->acceptsSeveral = true;
    // The back references pass lists.
    TRelInParam& list = InConfig<rel::TInFunc_ListOfValues>(2).params.Add("list");
    for (TRelInParam* param : {direct.params.Param(7), &list}) param->acceptsSeveral = true;
    InConfig<rel::TInFunc_AtomBack>(21);
    InConfig<rel::TInFunc_Script>(80).params.Add("script");
    InConfig<rel::TInFunc_TestPlain>(30);
    InConfig<rel::TInFunc_TestExcluded>(31);
    InConfig<TInFunc_TestLimit>(32);
    OutConfig<TOutFunc_ListEqual>(2);
    // The key and the locker of a back reference are its optional source parameters.
    OutConfig<TOutFunc_EqualWithKeyAndLogicLocker>(17).sourceParam = 1;
    OutConfig<TOutFunc_TestNumbers>(30).sourceType = 14;
  }

  const TFuncDelcList& GetDecls(int32_t kind) const override {
    if (kind < fkIncoming || kind > fkSource) CaseOutOfRange("AKind");
    return lists_[kind];
  }
  TConfigInFuncDecl& InDecl(int32_t n) {
    return *const_cast<TConfigInFuncDecl*>(
        dynamic_cast<const TConfigInFuncDecl*>(lists_[fkIncoming].GetItem(n)));
  }
  TConfigOutFuncDecl& OutDecl(int32_t n) {
    return *const_cast<TConfigOutFuncDecl*>(
        dynamic_cast<const TConfigOutFuncDecl*>(lists_[fkOutgoing].GetItem(n)));
  }
  template <typename F>
  TConfigInFuncDecl& InConfig(int32_t n) {
    return lists_[fkIncoming].Own(n, std::make_unique<TConfigInFuncDecl>(F::StaticClass(), n));
  }
  template <typename F>
  TConfigOutFuncDecl& OutConfig(int32_t n) {
    return lists_[fkOutgoing].Own(n, std::make_unique<TConfigOutFuncDecl>(F::StaticClass(), n));
  }

 private:
  TMixedDeclList lists_[3];
};

// --- Declarations ------------------------------------------------------------------

// A user class under "Стандартный класс" (or the given ancestor) with its four standard
// attributes; SELF holds the class.
inline TType* AddClass(TDeclaration& decl, std::string_view name, int32_t ancestor = 31) {
  TType* type = AddType(decl, name, tkClass, {ancestor});
  const TType* parent = decl.GetType(ancestor);
  if (parent->isUserClass()) {
    for (int32_t ida = 1; ida <= parent->AttrCount(); ++ida) InheritAttr(*type, *parent, ida);
    return type;
  }
  for (const char* std : {"TYPE", "DELETED", "SELF", "SUPER"}) AddAttr(*type, std);
  type->SelfAttr()->AType = type;
  return type;
}

// A base reference attribute of the relation kind and side.
inline TAttr* AddRefAttr(TType& type, std::string_view name, TType* target, uint8_t physic,
                         uint8_t kind, bool inverse, uint8_t count = 1) {
  TAttr* attr = AddAttr(type, name, target, physic);
  attr->RefDescr.RefCount = count;
  attr->RefDescr.RefKind = kind;
  attr->RefDescr.RefInverse = inverse ? 1 : 0;
  attr->RefDescr.RefRole = rrBase;
  return attr;
}

inline TSocket* NewSocket(TAttr& attr, uint8_t kind, uint8_t vector, uint8_t state = srsBase) {
  TSocket* socket = AddSocket(attr, state);
  socket->Kind = kind;
  socket->Vector = vector;
  return socket;
}

// The sockets a back-reference connection gives a relation between the direct side D
// (in class A, referring to B) and the inverse side I (in B, a list of A): on I the main
// svIn socket Base and the get transport Get, on SELF of A the final socket Final, on D
// the set transport Set.
struct TRelationChain {
  TSocket* Base = nullptr;
  TSocket* Get = nullptr;
  TSocket* Final = nullptr;
  TSocket* Set = nullptr;
};

inline TRelationChain AddRelationChain(TType& a, TAttr& direct, TAttr& inverse) {
  TRelationChain c;
  TAttr* self = a.SelfAttr();
  c.Base = NewSocket(inverse, skMain, svIn);
  c.Base->InFuncKind = ifkCalculate;
  c.Base->INParam = 1;
  c.Get = NewSocket(inverse, skTrpGet, svOut);
  c.Final = NewSocket(*self, skMain, svOut);
  c.Set = NewSocket(direct, skTrpSet, svOut);
  c.Base->GetA = &inverse;
  c.Base->GetS = c.Get;
  c.Get->GetA = self;
  c.Get->GetS = c.Final;
  c.Get->SetA = &inverse;
  c.Get->SetS = c.Base;
  c.Set->SetA = &inverse;
  c.Set->SetS = c.Base;
  c.Set->GetA = self;
  c.Set->GetS = c.Final;
  c.Final->SetA = &direct;
  c.Final->SetS = c.Set;
  return c;
}

// The declarations started with the relation registry installed; a declaration with the
// standard types, "Order" (IDT 32) and "Client" (IDT 33), bound to a constructor without
// keeper whose session is open.
class RelationFixture : public DeclarationLogTest {
 protected:
  void SetUp() override {
    DeclarationLogTest::SetUp();
    live_ = LiveTestFunctionals();
    SetFuncManager(&registry_);
    AddStandardTypes(decl_);
    decl_.GetType(1)->CID = 1;  // stored entities carry conglomerate numbers
    order_ = AddClass(decl_, "Order");
    client_ = AddClass(decl_, "Client");
    constructor_ =
        std::make_unique<TMetaConstructor>(std::make_unique<TMetaConstructorParams>(true, true));
    constructor_->SetMetaRef(TMetaObjectRef::CreateNew(&decl_, true, false));
    constructor_->BeginAlteration();
  }
  void TearDown() override {
    if (constructor_->AlterationDeep() > 0) constructor_->EndAlteration(false);
    constructor_.reset();
    declaration_.reset();
    SetFuncManager(nullptr);
    EXPECT_EQ(LiveTestFunctionals(), live_) << "every functional made is freed";
    DeclarationLogTest::TearDown();
  }
  std::vector<std::string> Log() { return rec_.Lines("omMetaConstructor"); }
  TMetaConstructor& MC() { return *constructor_; }

  TRelationFuncManager registry_;
  int32_t live_ = 0;
  std::unique_ptr<TDeclaration> declaration_ = std::make_unique<TDeclaration>();
  TDeclaration& decl_ = *declaration_;
  TType* order_ = nullptr;
  TType* client_ = nullptr;
  std::unique_ptr<TMetaConstructor> constructor_;
};

}  // namespace zn::test
