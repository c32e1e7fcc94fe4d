// The cached properties of a declaration and the metadata consistency report.
//
// The fixtures hold no base references and no groupings, so that the operations on
// relations and groupings are never reached.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddSocket;
using test::AddStandardTypes;
using test::AddType;
using test::Cp;

// --- Functionals whose declarations a test sets ----------------------------------------

class TFlagParam : public TInParam {
 public:
  explicit TFlagParam(int32_t index) : index_(index) {}
  std::string Caption() const override { return "p"; }
  int32_t Index() const override { return index_; }
  bool AcceptsSeveral() const override { return true; }
  bool AllowsReverse() const override { return true; }
  bool AllowsReverseList() const override { return true; }
  bool WaivesUnset() const override { return true; }
  bool WaivesReset() const override { return true; }
  bool AllowsSetEnd() const override { return true; }
  bool ActiveOutput() const override { return activeOutput; }
  bool DetalizationActive() const override { return false; }
  bool SourceAccepts() const override { return sourceAccepts; }
  bool CanReverse() const override { return false; }
  bool IterativeReverse() const override { return false; }
  bool AlwaysActive() const override { return false; }

  // These two answers start as false and are read again on every call, so a test can flip one
  // between two computations without rebinding the functional. The other answers are constant,
  // which leaves these flags as what a test varies.
  bool activeOutput = false;
  bool sourceAccepts = false;

 private:
  int32_t index_;
};

// Parameters are numbered from 1 and stored from 0. GetParam(0) and GetParam(3) give null,
// GetParam(2) gives the second element, and the address stays valid as long as the declaration
// that holds the list.
class TFlagParams : public TInParamList {
 public:
  TFlagParams() : params_{TFlagParam(1), TFlagParam(2)} {}
  int32_t Count() const override { return 2; }
  const TInParam* GetParam(int32_t n) const override {
    return n >= 1 && n <= 2 ? &params_[static_cast<size_t>(n - 1)] : nullptr;
  }
  // Takes the same 1-based number as GetParam but checks nothing: n must be 1 or 2. flags[1] is
  // the parameter that Connect feeds by default, since its param argument defaults to 1.
  TFlagParam& operator[](int32_t n) { return params_[static_cast<size_t>(n - 1)]; }

 private:
  TFlagParam params_[2];
};

// Params() hands out the member itself, not a copy, so a change made through flags after Bind is
// seen by the next computation.
class TFlagInDecl : public test::TTestInFuncDecl {
 public:
  explicit TFlagInDecl(const TClassInfo& funcClass) : TTestInFuncDecl(funcClass, 90) {}
  const TInParamList& Params() const override { return flags; }

  TFlagParams flags;
};

class TFlagOutDecl : public test::TTestOutFuncDecl {
 public:
  explicit TFlagOutDecl(const TClassInfo& funcClass) : TTestOutFuncDecl(funcClass, 1) {}
  bool NotActive() const override { return notActive; }

  // Read on each call of NotActive(), so that a test can switch the output off and on again while
  // the functional stays bound to the same declaration.
  bool notActive = false;
};

// A calculation over two parameters that share their transports and lose precision from
// a finer source.
class TInFunc_Probe : public test::TTestCalcFunc {
  ZN_CLASS(TInFunc_Probe, TCalcIncomingFunc)

 public:
  // Strictly greater: a source of exactness 4 feeding a point of exactness 2 loses precision,
  // while 2 feeding 2 does not. The source chain test goes through both cases to switch
  // isCalcAgain on and off.
  bool LosesPrecision(const TFuncPnt& point, uint16_t sourcePrecision) const override {
    return sourcePrecision > point.Exactness();
  }
  // Both parameters join their sources, so sources of parameter 1 and of parameter 2 that pass
  // through the same attribute count as sharing their transports.
  bool ParamJoinsSources(int32_t n) const override { return n == 1 || n == 2; }
};

// Adds no behaviour to the base functional. What matters is its class, by which the consistency
// report is expected to recognise an additive analytic and to demand a key and a matching outgoing
// functional at its source.
class TInFunc_AdditiveAnalytic : public test::TTestCalcFunc {
  ZN_CLASS(TInFunc_AdditiveAnalytic, TCalcIncomingFunc)
};

class TOutFunc_AdditiveAnalytic : public test::TTestOutFunc {
  ZN_CLASS(TOutFunc_AdditiveAnalytic, TOutgoingFunc)
};

// --- Fixture ------------------------------------------------------------------------

class CachedPropsTest : public test::FuncRegistryTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, so the functional registry is in place before types are added
    // and functionals are created.
    FuncRegistryTest::SetUp();
    decl_ = std::make_unique<TDeclaration>();
    AddStandardTypes(*decl_);
    decl_->MetaConstructorVersion = 16;
    // The lambda captures the fixture, so the notifier must not outlive it; TearDown takes it away
    // before anything else.
    SetMetaConstructorNotifier([this](const std::string& m) { messages_.push_back(m); });
  }
  void TearDown() override {
    SetMetaConstructorNotifier(nullptr);
    // The constructor refers to the declaration without owning it and therefore goes first. The
    // declaration is then dropped explicitly, because the functionals in its attributes point into
    // inDecls_ and outDecls_, and by member order alone those two vectors would be destroyed
    // before decl_.
    mc_.reset();
    decl_.reset();
    FuncRegistryTest::TearDown();
  }

  TDeclaration& D() { return *decl_; }
  // Binds the declaration (not owned) to a new constructor without computing anything,
  // and leaves the cached properties stale.
  TMetaConstructor& Bind(bool idvLock = true) {
    // The flag is raised while the reference is attached so that SetMetaRef finds the properties
    // current and computes nothing. Otherwise a test that expects an error from CalcCachedProps
    // could already meet it here.
    decl_->isPropCalced = true;
    mc_ = std::make_unique<TMetaConstructor>(
        std::make_unique<TMetaConstructorParams>(idvLock, false));
    mc_->SetMetaRef(TMetaObjectRef::CreateNew(decl_.get(), true, false));
    decl_->isPropCalced = false;
    return *mc_;
  }
  // Binds with the IDV lock on at first use and keeps the same constructor afterwards; a test that
  // needs the lock off has to call Bind(false) itself. The flag is lowered each time because a
  // declaration marked as computed is skipped, and changes made since the last run would go
  // unnoticed.
  void Calc() {
    if (!mc_) Bind();
    decl_->isPropCalced = false;
    mc_->CalcCachedProps(true);
  }
  std::vector<std::string> ConstructorLines() { return rec_.Lines("omMetaConstructor"); }

  TType* Class(const char* name, std::vector<int32_t> ancestors = {29}) {
    return AddType(*decl_, Cp(name), tkClass, std::move(ancestors));
  }
  // A calculation functional of the probe class bound to a declaration of the test.
  std::unique_ptr<TFunctional> Probe() { return BoundIn<TInFunc_Probe>(); }
  template <typename F>
  std::unique_ptr<TFunctional> BoundIn() {
    // A functional gets just a raw pointer to its declaration, so the fixture keeps the
    // declaration alive. A new one is made per call, which lets a test set the flags of one
    // attribute without touching another that uses the same functional class.
    inDecls_.push_back(std::make_unique<TFlagInDecl>(F::StaticClass()));
    auto func = std::make_unique<F>();
    func->Bind(inDecls_.back().get());
    return func;
  }
  template <typename F>
  std::unique_ptr<TFunctional> BoundOut() {
    // The newest declaration is outDecls_.back(), which is how a test gets hold of it to set
    // notActive. The vector holds pointers, so a reference taken this way survives later calls
    // that make the vector grow.
    outDecls_.push_back(std::make_unique<TFlagOutDecl>(F::StaticClass()));
    auto func = std::make_unique<F>();
    func->Bind(outDecls_.back().get());
    return func;
  }
  TFlagInDecl& InDeclOf(const TAttr& attr) {
    // Works only for an attribute whose calculation functional came from Probe or BoundIn: with
    // any other, or with none, one of the casts yields null and is dereferenced. Removing const is
    // allowed because BoundIn created the object as non-const.
    return *const_cast<TFlagInDecl*>(
        dynamic_cast<const TFlagInDecl*>(dynamic_cast<TIncomingFunc*>(attr.CalcFunc())->GetDecl()));
  }

  // A new base socket of the kind and vector at the end of the attribute's map.
  static TSocket* NewSocket(TAttr& attr, uint8_t kind, uint8_t vector = svOut) {
    TSocket* socket = AddSocket(attr);
    socket->Kind = kind;
    socket->Vector = vector;
    return socket;
  }

  // Links an outgoing main socket of `from` to a new incoming main socket of `to` (same
  // type) feeding parameter `param` of its calculation.
  TSocket* Connect(TAttr& from, TAttr& to, int32_t param = 1, TSocket** out = nullptr) {
    TSocket* o = NewSocket(from, skMain, svOut);
    TSocket* i = NewSocket(to, skMain, svIn);
    i->InFuncKind = ifkCalculate;
    i->INParam = param;
    // The link is written at both ends: the Set pair of the source names the consumer, and the Get
    // pair of the consumer names the source. The computation sets flags at either end from what it
    // finds at the other, so a chain linked on one side only would give different results.
    o->SetA = &to;
    o->SetS = i;
    i->GetA = &from;
    i->GetS = o;
    if (out != nullptr) *out = o;
    return i;
  }

  std::unique_ptr<TDeclaration> decl_;
  std::unique_ptr<TMetaConstructor> mc_;
  std::vector<std::string> messages_;
  std::vector<std::unique_ptr<TFlagInDecl>> inDecls_;
  std::vector<std::unique_ptr<TFlagOutDecl>> outDecls_;
};

// --- IDV check and the ERP flag -------------------------------------------------------------

// "Товар" (IDT 32) with "Тип", "Удален", "Объект", "Имя" numbered and "Цена" (IDA 5) not.
struct TIdvCase {
  int32_t version;
  bool idvLock;
  const char* guid;
  uint8_t store;
  bool raises;
  bool erp;
};

TEST_F(CachedPropsTest, AStoredAttributeWithoutIdvIsRefusedOnlyWhenTheCheckApplies) {
  // The first row is the refused case: version 15, no lock, no GUID, a stored attribute. Version
  // 14, the lock and the sf_dynamic store each lift the refusal on their own in the last three
  // rows. The second row changes version and GUID together and is the one that must set isERP; the
  // third has the same GUID in lower case and is still refused.
  const TIdvCase cases[] = {
      {15, false, "", sf_std, true, false},
      {16, false, "{7821EEAF-007A-4A01-910D-9E8843719B7D}", sf_std, false, true},
      // The GUID is compared exactly.
      {15, false, "{7821eeaf-007a-4a01-910d-9e8843719b7d}", sf_std, true, false},
      {14, false, "", sf_std, false, false},
      {15, true, "", sf_std, false, false},
      {15, false, "", sf_dynamic, false, false},
  };
  for (const TIdvCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.idvLock << " " << c.guid);
    // The old constructor still refers to the old declaration, which the next line destroys, so it
    // has to go first.
    mc_.reset();
    decl_ = std::make_unique<TDeclaration>();
    AddStandardTypes(*decl_);
    TType* goods = Class("Товар", {});
    for (const char* name : {"Тип", "Удален", "Объект", "Имя"}) {
      TAttr* attr = AddAttr(*goods, Cp(name), D().GetType(10));
      goods->Attrs()->SetIDV(attr->IDA, static_cast<uint16_t>(attr->IDA));
    }
    // The fifth attribute added gets IDA 5 and is the one left without an IDV. With the type at
    // IDT 32, this gives the "(32.5)" at the end of the expected message.
    TAttr* price = AddAttr(*goods, Cp("Цена"), D().GetType(15));
    price->Store = c.store;
    D().MetaConstructorVersion = c.version;
    D().GUID = c.guid;
    Bind(c.idvLock);
    if (c.raises) {
      EXPECT_EQ(test::ErrorOf([&] { mc_->CalcCachedProps(true); }),
                Cp("Атрибут не получил IDV: Товар.Цена (32.5)"));
      // A refused computation must not leave the properties marked as valid, or the next call
      // would skip the declaration and the error would be lost.
      EXPECT_FALSE(D().isPropCalced);
    } else {
      mc_->CalcCachedProps(true);
      EXPECT_TRUE(D().isPropCalced);
    }
    EXPECT_EQ(D().isERP, c.erp);
  }
}

TEST_F(CachedPropsTest, AValidDeclarationIsLeftAsItIs) {
  TType* goods = Class("Товар", {});
  AddAttr(*goods, Cp("Цена"), D().GetType(15));
  // An impossible value for a type without descendants. A computation would overwrite it, so
  // finding 7 afterwards proves that nothing ran; the missing IDV index confirms it.
  goods->ChildCount = 7;
  D().MetaConstructorVersion = 15;
  Bind(false);
  // Must follow Bind, which leaves the flag lowered.
  D().isPropCalced = true;
  mc_->CalcCachedProps(true);  // would refuse the attribute without IDV
  EXPECT_EQ(goods->ChildCount, 7);
  EXPECT_EQ(goods->IDVIndex(), nullptr);
}

// --- Attribute marks -------------------------------------------------------------------

TEST_F(CachedPropsTest, NcNamesAreMarkedAndNeverUserDependent) {
  struct TCase {
    const char* name;
    bool nc;
  };
  // The mark needs the exact prefix "NC-" in capitals with its hyphen; nothing has to follow it.
  // "NC" lacks the hyphen and "nc-x" differs in case.
  const TCase cases[] = {{"NC-x", true}, {"NC-", true}, {"NC", false}, {"nc-x", false}};
  TType* type = Class("Т", {});
  std::vector<TAttr*> attrs;
  for (const TCase& c : cases) {
    TAttr* attr = AddAttr(*type, c.name, D().GetType(10));
    // The sf_user store makes an attribute user dependent by itself, so with the same store on all
    // four the name alone decides the outcome.
    attr->Store = sf_user;
    attrs.push_back(attr);
  }
  Calc();
  for (size_t i = 0; i < attrs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(attrs[i]->isNC, cases[i].nc);
    EXPECT_EQ(attrs[i]->isUserDependent, !cases[i].nc);
  }
  // A rename takes the mark away at the next computation.
  attrs[0]->Name = "NX-x";
  Calc();
  EXPECT_FALSE(attrs[0]->isNC);
  EXPECT_TRUE(attrs[0]->isUserDependent);
}

TEST_F(CachedPropsTest, AnAttributeWhoseIdaWentWrongIsStillReadBySlot) {
  // A placement error is only logged at commit; the computation must still get through.
  TType* type = Class("Т", {});
  AddAttr(*type, "a", D().GetType(10));
  TAttr* misplaced = AddAttr(*type, "NC-b", D().GetType(10));
  misplaced->Store = sf_user;
  // The attribute sits in slot 2 of a map with two slots but claims number 9. Code that took the
  // number from the attribute to find it again would look in a slot that is not there.
  misplaced->IDA = 9;
  TType* child = Class("Д", {type->IDT});
  // The descendant inherits by the slots 1 and 2, so the misplaced attribute is also reached
  // through an inherited record.
  test::InheritAttr(*child, *type, 1);
  test::InheritAttr(*child, *type, 2);
  Calc();
  EXPECT_TRUE(misplaced->isNC);
  EXPECT_TRUE(D().isPropCalced);
}

TEST_F(CachedPropsTest, UserDependenceFollowsTheConsumersAndTheDescendants) {
  TType* type = Class("Т", {});
  TAttr* user = AddAttr(*type, "user", D().GetType(15));
  user->Store = sf_user;
  TAttr* dynamic = AddAttr(*type, "dyn", D().GetType(15));
  dynamic->Store = sf_dynamic;
  dynamic->SetCalcFunc(Probe());
  // Has the same source and the same functional class as "dyn" and differs in its store. It shows
  // that user dependence passes on to a dynamic consumer and stops at a stored one.
  TAttr* stored = AddAttr(*type, "std", D().GetType(15));
  stored->SetCalcFunc(Probe());
  Connect(*user, *dynamic);
  Connect(*user, *stored);
  // A descendant with its own copy of the dynamic attribute.
  TType* child = Class("Д", {type->IDT});
  test::InheritAttr(*child, *type, user->IDA);
  // release() hands the copy over to the attribute map. The source's socket still names the base
  // attribute and not this copy, so the mark expected on the copy has to arrive by way of the
  // descendants.
  child->Attrs()->Add(amrsRedefined, dynamic->CopyForRedefinition().release(), type->IDT);
  TAttr* childDynamic = child->Attrs()->GetAttr(dynamic->IDA);
  test::InheritAttr(*child, *type, stored->IDA);
  Calc();
  EXPECT_TRUE(user->isUserDependent);
  EXPECT_TRUE(dynamic->isUserDependent);
  EXPECT_FALSE(stored->isUserDependent);
  EXPECT_TRUE(childDynamic->isUserDependent);
  // Dependence that is gone is not kept.
  user->Store = sf_std;
  Calc();
  EXPECT_FALSE(user->isUserDependent);
  EXPECT_FALSE(dynamic->isUserDependent);
  EXPECT_FALSE(childDynamic->isUserDependent);
}

TEST_F(CachedPropsTest, ReferenceFlagsAndThePrimaryAttributeFollowTheDescriptions) {
  TType* type = Class("Т", {});
  TAttr* inverse = AddAttr(*type, "inv", type, 0x10);  // an inner list
  inverse->RefDescr.RefKind = rkInternal;
  // This attribute comes first in the map and is internal, yet being inverse keeps it from
  // becoming ObjHierAttr. It still counts as an internal reference.
  inverse->RefDescr.RefInverse = 1;
  TAttr* parent = AddAttr(*type, "parent", type);
  parent->RefDescr.RefKind = rkInternal;
  TAttr* sorting = AddAttr(*type, "sorting", type, 0x10);
  sorting->RefDescr.RefInverse = 1;
  // Like "inv" this is an inverse list; the sorting role alone keeps isInverseListRef off.
  sorting->RefDescr.RefRole = rrSorting;
  type->PrimaryAttr = parent;
  Calc();
  EXPECT_EQ(type->ObjHierAttr, parent) << "the first internal reference that is not inverse";
  EXPECT_TRUE(inverse->isInternalRef);
  EXPECT_TRUE(parent->isInternalRef);
  EXPECT_FALSE(sorting->isInternalRef);
  EXPECT_TRUE(inverse->isInverseListRef);
  EXPECT_FALSE(parent->isInverseListRef) << "not a list";
  EXPECT_FALSE(sorting->isInverseListRef) << "a sorting";
  EXPECT_TRUE(parent->isPrimary);
  type->PrimaryAttr = sorting;
  Calc();
  EXPECT_FALSE(parent->isPrimary);
  EXPECT_TRUE(sorting->isPrimary);
}

// --- Types ------------------------------------------------------------------------------

TEST_F(CachedPropsTest, TypesGetTheirCountsMapsMountPointsAndEmbeddings) {
  TType* ext = AddType(D(), Cp("Внешние данные"), tkExternal, {2});
  ext->GUID = std::string(kExternalDataTypeGUID);
  TType* owner = Class("Заказ", {});
  TType* part = AddType(D(), Cp("Адрес"), tkStruct, {28});
  TType* child1 = Class("З1", {owner->IDT});
  Class("З2", {owner->IDT});
  TAttr* mount1 = AddAttr(*owner, "m1", part);
  mount1->SetOption(TAttr::isMount, true);
  TAttr* mount2 = AddAttr(*owner, "m2", part);
  mount2->SetOption(TAttr::isMount, true);
  // Both mounts lead to the same structure, but this one has the embedding kind, so one entry is
  // due in the embedding lists and not two. As the later attribute it has the higher IDA and also
  // wins as MountAttr.
  mount2->RefDescr.RefKind = rkEmbedding;
  owner->Attrs()->SetIDV(mount2->IDA, 7);
  test::InheritAttr(*child1, *owner, mount1->IDA);
  test::InheritAttr(*child1, *owner, mount2->IDA);
  Calc();
  // The child count and the embedding lists are built by accumulation. A run that did not start
  // them afresh would give 4 children instead of 2 and two embeddings instead of one.
  Calc();  // nothing is added twice
  EXPECT_EQ(D().Types().Cache[tcsExternalDataType], ext);
  EXPECT_EQ(owner->ChildCount, 2);
  EXPECT_EQ(D().GetType(9)->ChildCount, 5);
  EXPECT_EQ(owner->IDAByIDV(7), mount2->IDA);
  EXPECT_EQ(owner->MountAttr, mount2) << "the higher IDA wins";
  EXPECT_EQ(child1->MountAttr, mount2);
  ASSERT_NE(part->EmbeddingTypes(), nullptr);
  ASSERT_EQ(part->EmbeddingTypes()->Count(), 1) << "only the base record embeds";
  EXPECT_EQ(part->EmbeddingTypes()->GetItem(1), owner);
  EXPECT_EQ(part->EmbeddingAttrs()->GetItem(1), mount2);
  // The old embedding mode must also empty lists that earlier runs filled. The check accepts
  // either a missing list or an empty one.
  D().isOldEmbedding = true;
  Calc();
  EXPECT_TRUE(part->EmbeddingTypes() == nullptr || part->EmbeddingTypes()->Count() == 0);
}

TEST_F(CachedPropsTest, AtomClassesFollowTheAncestry) {
  TType* ext = AddType(D(), Cp("Внешние данные"), tkExternal, {2});
  ext->GUID = std::string(kExternalDataTypeGUID);
  // No atom class is set here by hand. This type has to get its class through ancestor 10 and the
  // next one through the external data type, while a plain class ends up with none.
  TType* code = AddType(D(), Cp("Код"), tkUnbounded, {10});
  TType* plugin = AddType(D(), Cp("Картинка"), tkExternal, {ext->IDT});
  TType* goods = Class("Товар");
  Calc();
  EXPECT_EQ(D().GetType(4)->AtomClass(), &TAtomLogic::StaticClass());
  EXPECT_EQ(D().GetType(15)->AtomClass(), &TAtomFloat::StaticClass());
  EXPECT_EQ(code->AtomClass(), &TAtomString::StaticClass());
  EXPECT_EQ(plugin->AtomClass(), &TAtomExternal::StaticClass());
  EXPECT_EQ(goods->AtomClass(), nullptr);
}

TEST_F(CachedPropsTest, FunctionalsThatWatchModificationsGetOneHandlerPerType) {
  TType* type = Class("Т", {});
  TType* child = Class("Д", {type->IDT});
  AddAttr(*type, "plain", D().GetType(15))->SetCalcFunc(Probe());
  TAttr* scripted = AddAttr(*type, "script", D().GetType(15));
  // The functional that In(80) supplies watches modifications, the probe on "plain" does not. The
  // handler found must therefore name this attribute, with the init kind because the functional
  // was set as the init one.
  scripted->SetInitFunc(In(80));
  test::InheritAttr(*child, *type, 1);
  test::InheritAttr(*child, *type, scripted->IDA);
  Calc();
  Calc();
  for (TType* t : {type, child}) {
    // NextEventHandler works as an iterator: a null pointer asks for the first handler, and
    // passing the found one back asks for the next. The second call returning false is what proves
    // that two computations left one handler.
    TTypeEventHandler* handler = nullptr;
    ASSERT_TRUE(t->NextEventHandler(1, handler)) << t->Name;
    EXPECT_EQ(handler->IDA, scripted->IDA);
    EXPECT_EQ(handler->Kind, ifkInit);
    EXPECT_FALSE(t->NextEventHandler(1, handler)) << "one handler, also after a second run";
  }
}

// --- Sockets ----------------------------------------------------------------------------

TEST_F(CachedPropsTest, ASourceChainGetsItsFlagsAtBothEnds) {
  TType* type = Class("Т", {});
  TAttr* fine = AddAttr(*type, "fine", D().GetType(15));
  fine->Exactness = 4;
  TAttr* coarse = AddAttr(*type, "coarse", D().GetType(15));
  coarse->Exactness = 2;
  coarse->SetCalcFunc(Probe());
  TSocket* out = nullptr;
  TSocket* in = Connect(*fine, *coarse, 1, &out);
  // The option is set on the source's socket, but its effect is expected at the other end, as
  // isSourceActive of the consumer.
  out->SetOption(TSocket::SET, true);
  // The consumer's key link, and the source's locker link.
  TAttr* key = AddAttr(*type, "key", D().GetType(15));
  TSocket* keySocket = AddSocket(*key);
  // Attribute and socket of a context link are set as a pair. This first pair at the consumer
  // shows up in the source's functional as olFarKeyLink; the second pair, set below on the
  // source's own socket, shows up as olLockerLink.
  in->GetCtxA = key;
  in->GetCtxS = keySocket;
  out->GetCtxA2 = key;
  out->GetCtxS2 = keySocket;
  InDeclOf(*coarse).flags[1].sourceAccepts = true;
  Calc();
  // No functional was given to this socket, so the computation itself has to create the default
  // one before it can put the link flags into it.
  ASSERT_NE(out->Func(), nullptr) << "the default outgoing functional";
  EXPECT_EQ(out->Func()->ClassName(), "TOutFunc_AtomEqual");
  EXPECT_EQ(dynamic_cast<TOutgoingFunc*>(out->Func())->LinkFlags, olLockerLink | olFarKeyLink);
  EXPECT_TRUE(in->isSourceActive) << "the source has SET";
  EXPECT_TRUE(in->isCalcAgain) << "a finer source";
  EXPECT_TRUE(out->isSkipNoTop) << "the consumer's parameter accepts the source";
  EXPECT_FALSE(out->isSourceActive);
  EXPECT_FALSE(in->isSkipNoTop);

  fine->Exactness = 2;
  // The exactness is now equal, and 2 > 2 is false, so isCalcAgain falls. sourceAccepts stays on,
  // which shows that the parameter's consent does not set isSkipNoTop unless the source also has
  // SET.
  out->SetOption(TSocket::SET, false);
  Calc();
  EXPECT_FALSE(in->isSourceActive);
  EXPECT_FALSE(in->isCalcAgain);
  EXPECT_FALSE(out->isSkipNoTop);
}

TEST_F(CachedPropsTest, TheConsumerDecidesWhetherAnActiveSourceIsAccepted) {
  TType* type = Class("Т", {});
  TAttr* source = AddAttr(*type, "source", D().GetType(15));
  TAttr* target = AddAttr(*type, "target", D().GetType(15));
  TSocket* out = nullptr;
  TSocket* in = Connect(*source, *target, 1, &out);
  out->SetOption(TSocket::SET, true);
  // No functional of the socket's kind at the consumer.
  Calc();
  // The consumer's socket asks for a calculation functional that the attribute lacks. This costs
  // one log line and the acceptance, but does not abort the computation.
  EXPECT_FALSE(out->isSkipNoTop);
  EXPECT_EQ(ConstructorLines(),
            std::vector<std::string>{Cp("Ошибка метаданных - целевой сокет без функционала.")});
  // A consumer that takes no part in computing accepts.
  target->Sockets()->SetPassive(in->IDS, 1);
  Calc();
  EXPECT_TRUE(out->isSkipNoTop);
  // A bare base functional accepts.
  target->Sockets()->SetPassive(in->IDS, 0);
  // The passive mark has just been taken off again, so the acceptance that follows must come from
  // the placeholder and not from the passive consumer.
  target->SetCalcFunc(
      FuncManager().CreatePlaceholder("TInFunc_Gone", target, ifkCalculate, fkIncoming));
  Calc();
  EXPECT_TRUE(out->isSkipNoTop);
}

TEST_F(CachedPropsTest, ListOutputsAreActiveWhenTheirConsumerAsksForIt) {
  TType* type = Class("Т", {});
  TAttr* list = AddAttr(*type, "list", D().GetType(15), 0x10);
  TAttr* target = AddAttr(*type, "target", D().GetType(15));
  target->SetCalcFunc(Probe());
  TSocket* out = nullptr;
  TSocket* in = Connect(*list, *target, 1, &out);
  out->SetFunc(BoundOut<TOutFunc_AdditiveAnalytic>());
  // This transport is linked to nothing and has no flagged declaration. It is active all the same,
  // so the list has an active output even while its main output is not active.
  TSocket* transport = NewSocket(*list, skTrpGet, svOut);
  TFlagOutDecl& outDecl = *outDecls_.back();

  Calc();
  EXPECT_FALSE(out->isListIterate) << "the parameter does not ask for active output";
  EXPECT_TRUE(transport->isListIterate);
  EXPECT_TRUE(list->HasActiveOutput);

  // Parameter 1 is the one Connect fed. From here on one condition is changed at a time: the
  // parameter's request, the output's notActive, then the passive consumer. Any single refusal is
  // enough to clear isListIterate.
  InDeclOf(*target).flags[1].activeOutput = true;
  Calc();
  EXPECT_TRUE(out->isListIterate);
  outDecl.notActive = true;
  Calc();
  EXPECT_FALSE(out->isListIterate);
  outDecl.notActive = false;
  target->Sockets()->SetPassive(in->IDS, 1);
  Calc();
  EXPECT_FALSE(out->isListIterate) << "a passive consumer";

  target->Sockets()->SetPassive(in->IDS, 0);
  // Without a declaration the outgoing functional cannot say whether it is active. The computation
  // must then fail with this message and not quietly treat the output as inactive.
  dynamic_cast<TOutFunc_AdditiveAnalytic*>(out->Func())->Bind(nullptr);
  EXPECT_EQ(test::ErrorOf([&] { Calc(); }), "not assigned((Socket.OutFunc as TOutgoingFunc).Decl)");
}

TEST_F(CachedPropsTest, PackageWidthsReachTheWholeChain) {
  TType* type = Class("Т", {});
  TAttr* source = AddAttr(*type, "source", D().GetType(15));
  TAttr* array = AddAttr(*type, "array", D().GetType(15), 0x80);
  array->ElementCount = 3;
  array->SetCalcFunc(Probe());
  TSocket* out = nullptr;
  TSocket* in = Connect(*source, *array, 1, &out);
  TAttr* plain = AddAttr(*type, "plain", D().GetType(15));
  plain->SetCalcFunc(Probe());
  // The same source feeds a second consumer through another outgoing socket. The width belongs to
  // a chain and not to the source attribute, so this chain stays at 0 while the other gets 3.
  TSocket* plainIn = Connect(*source, *plain);
  // Package access is given to the consumer's socket alone. The width 3, taken from the element
  // count of "array", still has to reach the source's socket as well.
  in->SetOption(TSocket::PackageAccess, true);
  Calc();
  EXPECT_EQ(in->PackagePower, 3);
  EXPECT_EQ(out->PackagePower, 3);
  EXPECT_TRUE(in->isPkgStart);
  EXPECT_TRUE(out->isPkgStart);
  EXPECT_EQ(plainIn->PackagePower, 0);
  EXPECT_FALSE(plainIn->isPkgStart);
}

// A package read through a reference step: the consumer reads the source along the list
// of the referencing objects (a get transport), while a change of the source reaches the
// consumer along the source's set step through the set transport of the reference. That
// set transport lies only on the source's downstream chain, and it carries the package
// element by element only when it knows the chain's width.
TEST_F(CachedPropsTest, APackageWidthReachesTheSetTransportOfAReferenceStep) {
  TType* group = Class("Группа", {});
  TType* member = Class("Элемент", {});
  TAttr* units = AddAttr(*member, "units", D().GetType(15), 0x80);
  units->ElementCount = 2;
  TAttr* toGroup = AddAttr(*member, "->group", group);
  TAttr* members = AddAttr(*group, "members", member, 0x10);
  TAttr* target = AddAttr(*group, "target", D().GetType(15), 0x80);
  target->ElementCount = 2;
  target->SetCalcFunc(Probe());
  TSocket* source = NewSocket(*units, skMain, svOut);
  TSocket* get = NewSocket(*members, skTrpGet, svOut);
  TSocket* set = NewSocket(*toGroup, skTrpSet, svOut);
  TSocket* in = NewSocket(*target, skMain, svIn);
  in->InFuncKind = ifkCalculate;
  in->INParam = 1;
  // Only the two ends have package access. The transports between them must learn the width 2 from
  // the chain, not from an option of their own.
  for (TSocket* s : {source, in}) s->SetOption(TSocket::PackageAccess, true);
  in->GetA = members;
  in->GetS = get;
  // Both transports point to the same source and the same consumer, but each is entered from one
  // side only. Going up from the consumer leads through "get", going down from the source leads
  // through "set". A walk in one direction would miss one of them and leave its PackagePower at 0.
  for (TSocket* transport : {get, set}) {
    transport->GetA = units;
    transport->GetS = source;
    transport->SetA = target;
    transport->SetS = in;
  }
  source->SetA = toGroup;
  source->SetS = set;
  Calc();
  for (const TSocket* s : {in, get, source, set}) {
    EXPECT_EQ(s->PackagePower, 2) << s->IDS;
    EXPECT_TRUE(s->isPkgStart) << s->IDS;
  }
  EXPECT_FALSE(set->HasOption(TSocket::PackageAccess))
      << "so the wave carries elements 1 and 2 through it, not the whole package at element 0";
}

TEST_F(CachedPropsTest, DeletedContextLinksAreDroppedAndTheUserIsTold) {
  TType* type = Class("Т", {});
  TAttr* source = AddAttr(*type, "source", D().GetType(15));
  TAttr* target = AddAttr(*type, "target", D().GetType(15));
  target->SetCalcFunc(Probe());
  TSocket* in = Connect(*source, *target);
  TAttr* key = AddAttr(*type, "key", D().GetType(15));
  TSocket* gone = AddSocket(*key);
  TSocket* kept = AddSocket(*key);
  // The socket is only marked as deleted and stays in the map, so the link to it is still a valid
  // pointer that the computation has to recognise by the mark.
  gone->isDeleted = true;
  in->GetCtxA = key;
  in->GetCtxS = kept;
  in->GetCtxA2 = key;
  in->GetCtxS2 = gone;
  Calc();
  EXPECT_EQ(in->GetCtxS, kept);
  EXPECT_EQ(in->GetCtxS2, nullptr);
  EXPECT_EQ(in->GetCtxA2, nullptr);
  // The number in the message matches the context pair that was dropped: 2 here, and 1 below when
  // the first pair points to the deleted socket.
  EXPECT_EQ(messages_, std::vector<std::string>{"ClearDeletedRefs! 2"});
  // GetCtxA is still set from the first run, because the link to the kept socket was left alone.
  // Changing the socket alone therefore gives a complete pair again.
  in->GetCtxS = gone;
  Calc();
  EXPECT_EQ(in->GetCtxS, nullptr);
  EXPECT_EQ(in->GetCtxA, nullptr);
  EXPECT_EQ(messages_.back(), "ClearDeletedRefs! 1");
}

TEST_F(CachedPropsTest, ParameterLinksKnowWhetherTheyAreTheLockerOfTheirMainSocket) {
  TType* type = Class("Т", {});
  TAttr* a = AddAttr(*type, "a", D().GetType(15));
  TAttr* b = AddAttr(*type, "b", D().GetType(15));
  TSocket* param = NewSocket(*a, skParam, svOut);
  TSocket* main = NewSocket(*b, skMain, svOut);
  param->SetA = b;
  param->SetS = main;
  // Closes the loop: the parameter socket feeds the main socket, and the main socket names it back
  // as its locker. isCtx2Way needs both directions.
  main->GetCtxA2 = a;
  main->GetCtxS2 = param;
  // A parameter socket without a target is logged as lacking its socket and stays unmarked, while
  // the computation goes on.
  TSocket* loose = NewSocket(*a, skParam, svOut);
  Calc();
  EXPECT_TRUE(param->isCtx2Way);
  EXPECT_FALSE(main->isCtx2Way);
  EXPECT_FALSE(loose->isCtx2Way);
  EXPECT_EQ(ConstructorLines(), std::vector<std::string>{Cp("Ошибка в метаданных - нет сокета")});
  main->GetCtxS2 = nullptr;
  main->GetCtxA2 = nullptr;
  // Links the same two sockets back to each other, now through the first context pair instead of
  // the second. This shows that the pair used decides, not the mere existence of a link back.
  main->GetCtxA = a;
  main->GetCtxS = param;
  Calc();
  EXPECT_FALSE(param->isCtx2Way) << "the key link is no locker";
}

TEST_F(CachedPropsTest, TransportsOfAStructureTakeTheUnitTheyLinkBackTo) {
  TType* part = AddType(D(), Cp("Адрес"), tkStruct, {28});
  TAttr* units = AddAttr(*part, "units", D().GetType(15), 0x80);
  TAttr* field = AddAttr(*part, "field", D().GetType(15));
  TSocket* unit = AddSocket(*units);
  // The value to be found at the end of the chain: the transport "get" reads from "far", "far"
  // hands on to this socket, and its element 2 becomes the RelNum of the transport.
  unit->Element = 2;
  TSocket* far = AddSocket(*field);
  far->SetA = units;
  far->SetS = unit;
  TType* owner = Class("Т", {});
  TAttr* mount = AddAttr(*owner, "mount", part);
  mount->SetOption(TAttr::isMount, true);
  TSocket* get = NewSocket(*mount, skTrpGet);
  get->GetA = field;
  get->GetS = far;
  // This transport has no links at all, so no unit can be found for it: RelNum stays 0 and the
  // missing socket is logged. The check looks for that line among others and does not demand that
  // it be the only one.
  TSocket* set = NewSocket(*mount, skTrpSet);
  set->SetOption(TSocket::PackageAccess, true);
  Calc();
  EXPECT_EQ(get->RelNum, 2);
  EXPECT_EQ(set->RelNum, 0);
  EXPECT_THAT(ConstructorLines(),
              testing::Contains(Cp("Ошибка в метаданных - отсутствие сокета.")));
  EXPECT_TRUE(set->isSetRelNum) << "a set transport with package access on a single attribute";
  EXPECT_FALSE(get->isSetRelNum);
  // The links remain in place, so the 2 from the first run must be reset to 0 and not merely left
  // uncomputed.
  mount->SetOption(TAttr::isMount, false);
  Calc();
  EXPECT_EQ(get->RelNum, 0) << "neither a base reference nor a mount point";
}

TEST_F(CachedPropsTest, TheSuperObjectLinkOfTheStandardClassIsMarked) {
  // The mark is due on the first socket of the attribute of type 30. The second socket of that
  // attribute, and the first socket of an attribute of type 29 in the same class, serve as
  // counterexamples.
  TType* standard = D().GetType(31);
  TAttr* super = AddAttr(*standard, "super", D().GetType(30));
  TSocket* first = AddSocket(*super);
  TSocket* second = AddSocket(*super);
  TAttr* other = AddAttr(*standard, "other", D().GetType(29));
  TSocket* otherFirst = AddSocket(*other);
  Calc();
  EXPECT_TRUE(first->isSkipBug1);
  EXPECT_FALSE(second->isSkipBug1);
  EXPECT_FALSE(otherFirst->isSkipBug1);
}

TEST_F(CachedPropsTest, SourcesThroughSelfAndInternalReferencesAreRecognised) {
  // A source of "target" reads through "list" (an internal reference) from the SELF
  // attribute, whose socket hands on to a set transport of "holder".
  TType* type = Class("Т", {});
  // These two take the first places, so that "Объект" is the third attribute, as in the goods type
  // of the IDV test.
  for (const char* name : {"Тип", "Удален"}) AddAttr(*type, Cp(name), D().GetType(10));
  TAttr* self = AddAttr(*type, Cp("Объект"), type);
  TAttr* target = AddAttr(*type, "target", D().GetType(15));
  TAttr* list = AddAttr(*type, "list", type);
  list->RefDescr.RefKind = rkInternal;
  list->SetOption(TAttr::isObjHEntry, true);
  TAttr* holder = AddAttr(*type, "holder", type);
  TAttr* refs = AddAttr(*type, "refs", type, 0x10);
  refs->RefDescr.RefKind = rkChain;
  TSocket* selfSocket = AddSocket(*self);
  TSocket* setTrip = NewSocket(*holder, skTrpSet);
  setTrip->SetOption(TSocket::PackageAccess, true);
  selfSocket->SetA = holder;
  selfSocket->SetS = setTrip;
  TSocket* trip = NewSocket(*list, skTrpGet);
  trip->GetA = self;
  trip->GetS = selfSocket;
  // The transport hands on to a list attribute without naming a socket there; that the target is a
  // list is what isObjHierWorking is expected to depend on.
  trip->SetA = refs;
  TSocket* in = NewSocket(*target, skMain, svIn);
  in->InFuncKind = ifkCalculate;
  in->GetA = list;
  in->GetS = trip;
  Calc();
  EXPECT_TRUE(setTrip->isSetRelNum);
  EXPECT_TRUE(target->HasSelfSource);
  EXPECT_TRUE(trip->isObjHierWorking) << "a transport of a hierarchy entry from SELF to a list";
  EXPECT_TRUE(in->isOutFuncSkipOldValue) << "fed through an internal reference";
  EXPECT_EQ(type->ObjHierAttr, list);

  // No link is changed here, only two options and the kind of the reference. The flags must
  // therefore depend on these as well as on the shape of the chain, and must be cleared when they
  // no longer hold.
  setTrip->SetOption(TSocket::PackageAccess, false);
  list->SetOption(TAttr::isObjHEntry, false);
  list->RefDescr.RefKind = rkChain;
  Calc();
  EXPECT_FALSE(setTrip->isSetRelNum);
  EXPECT_FALSE(target->HasSelfSource);
  EXPECT_FALSE(trip->isObjHierWorking);
  EXPECT_FALSE(in->isOutFuncSkipOldValue);
}

TEST_F(CachedPropsTest, SourcesOfSharedParametersMarkTheTransportsTheyShare) {
  // "Строки" (a list of lines) of an order; two prices of a line feed one calculation of
  // the order through two transports of "Строки", a third through another attribute.
  TType* line = Class("Строка", {});
  TAttr* price = AddAttr(*line, "price", D().GetType(15));
  TAttr* qty = AddAttr(*line, "qty", D().GetType(15));
  TType* order = Class("Заказ", {});
  TAttr* lines = AddAttr(*order, "lines", line, 0x10);
  TAttr* other = AddAttr(*order, "other", line);
  TAttr* total = AddAttr(*order, "total", D().GetType(15));
  total->SetCalcFunc(Probe());
  // Builds one source of "total": an outgoing socket at `from`, a get transport in `via` that
  // reads it, and an incoming socket that reads the transport. Only the Get links are set, so
  // these chains can be followed from the consumer upwards but not down from the source.
  const auto source = [&](TAttr& via, TAttr& from, int32_t param) {
    TSocket* out = NewSocket(from, skMain, svOut);
    TSocket* trip = NewSocket(via, skTrpGet);
    trip->GetA = &from;
    trip->GetS = out;
    TSocket* in = NewSocket(*total, skMain, svIn);
    in->InFuncKind = ifkCalculate;
    in->INParam = param;
    in->GetA = &via;
    in->GetS = trip;
    return std::make_pair(in, trip);
  };
  auto [in1, trip1] = source(*lines, *price, 1);
  auto [in2, trip2] = source(*lines, *qty, 2);
  // Feeds parameter 1, like the first source, but through another attribute. No other transport
  // lies there to be shared, so it stays unmarked although its parameter joins sources.
  auto [in3, trip3] = source(*other, *qty, 1);
  // The second source passes through the same list without this option, so a list transport alone
  // does not make a source iterative; HasReverse of the consumer needs just one such source.
  in1->SetOption(TSocket::REVERSE, true);
  Calc();
  EXPECT_TRUE(lines->Sockets()->isMarked(trip1->IDS));
  EXPECT_TRUE(lines->Sockets()->isMarked(trip2->IDS));
  EXPECT_FALSE(other->Sockets()->isMarked(trip3->IDS));
  EXPECT_TRUE(in1->isIterativeReverse) << "a reverse source through a list transport";
  EXPECT_FALSE(in2->isIterativeReverse) << "no REVERSE";
  EXPECT_TRUE(total->HasReverse);
  // Marks are recomputed, not kept.
  total->Store = sf_dynamic;
  // With the consumer now dynamic its sources no longer mark their transports. The links are
  // untouched, so the marks of the earlier run have to be cleared by this one.
  Calc();
  EXPECT_FALSE(lines->Sockets()->isMarked(trip1->IDS));
  (void)in3;
}

TEST_F(CachedPropsTest, TheTimeTakenIsLoggedOnlyWhenAsked) {
  Calc();
  EXPECT_TRUE(ConstructorLines().empty());
  mc_->LogCalcTime = true;
  Calc();
  const std::vector<std::string> lines = ConstructorLines();
  // Stops the test here if the line is missing, because the checks below index into the list. They
  // compare the beginning and the last three characters, as the measured time in between varies.
  ASSERT_EQ(lines.size(), 1u);
  const std::string prefix = Cp("на расчет кэшируемых свойств потрачено: ");
  EXPECT_EQ(lines[0].substr(0, prefix.size()), prefix);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 3), " ms");
}

// --- The consistency report --------------------------------------------------------------

TEST_F(CachedPropsTest, CleanMetadataReportsNothing) {
  TType* type = Class("Т", {});
  TAttr* source = AddAttr(*type, "source", D().GetType(15));
  TAttr* target = AddAttr(*type, "target", D().GetType(15));
  target->SetCalcFunc(Probe());
  Connect(*source, *target);
  Calc();
  // Starts as the opposite of the expected result, so the check proves that CheckMetadata writes
  // the answer even when it finds nothing.
  bool found = true;
  mc_->CheckMetadata(true, &found);
  EXPECT_FALSE(found);
  EXPECT_TRUE(ConstructorLines().empty());
}

TEST_F(CachedPropsTest, FaultyMetadataIsReportedOncePerFault) {
  TType* type = Class("Т", {});
  TAttr* source = AddAttr(*type, "source", D().GetType(15));
  source->SetCalcFunc(BoundIn<TInFunc_AdditiveAnalytic>());
  // The source is an additive analytic too, but it has a key, so no line of the report concerns
  // it. It makes "analytic" a second level, whose connection is wrong because the source's socket
  // has no additive outgoing functional.
  source->KeyType = D().GetType(10);
  TAttr* analytic = AddAttr(*type, "analytic", D().GetType(15));
  analytic->SetCalcFunc(BoundIn<TInFunc_AdditiveAnalytic>());
  TSocket* out = nullptr;
  Connect(*source, *analytic, 1, &out);
  TAttr* dynamic = AddAttr(*type, "dynamic", D().GetType(15));
  dynamic->Store = sf_dynamic;
  dynamic->SetCalcFunc(Probe());
  TSocket* dynamicOut = nullptr;
  TSocket* dynamicIn = Connect(*source, *dynamic, 1, &dynamicOut);
  // SET at the source's end and RESET at the consumer's end account for the two lines about
  // "Т.dynamic"; clearing both options below removes them.
  dynamicOut->SetOption(TSocket::SET, true);
  dynamicIn->SetOption(TSocket::RESET, true);
  TAttr* open = AddAttr(*type, "open", D().GetType(15));
  open->Store = sf_openctx;
  open->SetCalcFunc(Probe());
  // No option is set on this connection: for an open context the incoming connection itself is
  // what gets reported.
  Connect(*source, *open);
  // Calc is not used here because it passes true, whereas this test needs the computation to write
  // the report itself.
  Bind();
  mc_->CalcCachedProps(false);  // reports once itself

  // The heading of three lines comes once, followed by the findings in the order of the attributes
  // in the type.
  const std::vector<std::string> expected = {
      "",
      std::string(54, '+'),
      Cp("ВНИМАНИЕ! Необходима/желательна корректировка метаданных ..."),
      Cp("Т.analytic: У аддитивной аналитики не задан ключ"),
      Cp("Т.analytic: источник второго уровеня аддитивной аналитики построен некорректно"),
      Cp("Т.dynamic: активный входящий источник у динамического атрибута"),
      Cp("Т.dynamic: недопустимо исходящая активность (динамика или открытый контекст)"),
      Cp("Т.open: недопустимо входящее соединение у открытого контекста"),
  };
  EXPECT_EQ(ConstructorLines(), expected);
  bool found = false;
  mc_->CheckMetadata(false, &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(ConstructorLines().size(), expected.size()) << "without report nothing is logged";

  // One correction for each cause, with no new computation before the check. CheckMetadata is thus
  // expected to judge the metadata as it stands now, and found, still true from the last call, has
  // to be reset by it.
  out->SetFunc(BoundOut<TOutFunc_AdditiveAnalytic>());
  analytic->KeyType = D().GetType(10);
  dynamicOut->SetOption(TSocket::SET, false);
  dynamicIn->SetOption(TSocket::RESET, false);
  open->Store = sf_std;
  mc_->CheckMetadata(false, &found);
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace zn
