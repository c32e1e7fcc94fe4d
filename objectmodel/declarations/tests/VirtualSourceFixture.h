// Fixtures of the value sources' tests: a functional registry of stand-ins whose
// declarations each test can tune (parameter permissions, the needs and marks of the
// outgoing functionals), and a declaration of three classes linked by references,
// bound to a meta constructor with an open session.
//
// Registry numbers. Incoming: 1 TInFunc_AnySimpleEqualWithoutUnset, 2
// TInFunc_ListOfValues (several sources), 3 TInFunc_Direct (the ten parameters of plain references), 4
// TInFunc_AtomBack, 5 TInFunc_NumAdditive (one parameter "p1"). Outgoing: 1
// TOutFunc_AtomEqual, 2 TOutFunc_ListEqual, 3 TOutFunc_AtomEqualContext, 4
// TOutFunc_EqualWithKeyAndLogicLocker, 5 TOutFunc_FAR, 6 TOutFunc_AdditiveAnalytic, 7
// TOutFunc_EqualWithLogicLocker. Source: 1 TAtomConstSourceFunc (one parameter, default
// ""), 2 TTestSourceFunc3 (three parameters with defaults "a", "b", "c").
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncDecl.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omSourceFunc.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn::test::sources {

// --- Declarations ------------------------------------------------------------------

class TParam : public TInParam {
 public:
  // The index is the one-based position that TParams::Add hands in; nothing here checks it against
  // the owning list.
  TParam(std::string caption, int32_t index) : caption_(std::move(caption)), index_(index) {}
  std::string Caption() const override { return caption_; }
  int32_t Index() const override { return index_; }
  // The four tunable permissions are read from the public fields at each call, so a change made in
  // the middle of a test shows in the next query. The other permissions are fixed at false.
  bool AcceptsSeveral() const override { return acceptsSeveral; }
  bool AllowsReverse() const override { return false; }
  bool AllowsReverseList() const override { return false; }
  bool WaivesUnset() const override { return waivesUnset; }
  bool WaivesReset() const override { return waivesReset; }
  bool AllowsSetEnd() const override { return allowsSetEnd; }
  bool ActiveOutput() const override { return false; }
  bool DetalizationActive() const override { return false; }
  bool SourceAccepts() const override { return false; }
  bool CanReverse() const override { return false; }
  bool IterativeReverse() const override { return false; }
  bool AlwaysActive() const override { return false; }

  // Set through the registry, for example registry_.InDecl(3).params.Param(2)->waivesUnset = true.
  // All four start false, so a test grants just the permissions it is about.
  bool acceptsSeveral = false;
  bool waivesUnset = false;
  bool waivesReset = false;
  bool allowsSetEnd = false;

 private:
  std::string caption_;
  int32_t index_;
};

// Owns the parameters of one incoming declaration and numbers them from 1 in the order they are
// added. There is no removal, so a parameter's index and its position stay in step.
class TParams : public TInParamList {
 public:
  int32_t Count() const override { return static_cast<int32_t>(params_.size()); }
  // Same lookup as Param, given as the const interface type; a number outside the list gives null
  // here too.
  const TInParam* GetParam(int32_t n) const override { return Param(n); }
  // Hands out a mutable parameter even from a const list, which lets tests and the registry change
  // flags after registration.
  TParam* Param(int32_t n) const {
    // With ten parameters, Param(1) reads slot 0 and Param(10) slot 9, while Param(0) and
    // Param(11) give null.
    return n >= 1 && n <= Count() ? params_[static_cast<size_t>(n - 1)].get() : nullptr;
  }
  TParam& Add(std::string caption) {
    // Count() is taken before the new element goes in, so the first parameter gets index 1 and the
    // second index 2.
    params_.push_back(std::make_unique<TParam>(std::move(caption), Count() + 1));
    return *params_.back();
  }

 private:
  // Held by pointer so that references returned by Add stay valid when the vector grows.
  std::vector<std::unique_ptr<TParam>> params_;
};

template <typename Base>
using TDecl = TTestDecl<Base>;

// An incoming declaration whose parameter list and answer on unset sources are open fields.
// TCalcFunc casts back to this type to read the latter.
class TInDecl : public TDecl<TInFuncDecl> {
 public:
  using TTestDecl::TTestDecl;
  uint8_t TargetShapes() const override { return 0xBC; }  // every shape, not excluded
  const TInParamList& Params() const override { return params; }
  bool FitsTarget(const TFuncPnt&) const override { return true; }

  // Filled by the TSourcesRegistry constructor; a declaration starts with no parameters.
  TParams params;
  // The functional's own answer for a source whose chain unsets or resets.
  bool acceptsUnsetSource = false;
};

// An outgoing declaration in which four answers can be tuned by field and the rest are constants.
// The registry sets the parameter needs of some functionals, and tests may change them through
// OutDecl.
class TOutDecl : public TDecl<TOutFuncDecl> {
 public:
  using TTestDecl::TTestDecl;
  int32_t SourceType() const override { return 1; }
  uint8_t SourceShapes() const override { return 252; }
  bool NotActive() const override { return false; }
  bool Reversible() const override { return false; }
  bool IterativeMemory() const override { return iterativeMemory; }
  bool RefusesSetEnd() const override { return refusesSetEnd; }
  bool AllowsMode1() const override { return false; }
  uint8_t TargetParam() const override { return targetParam; }
  uint8_t SourceParam() const override { return sourceParam; }

  bool iterativeMemory = false;
  bool refusesSetEnd = false;
  uint8_t targetParam = 1;  // optional
  uint8_t sourceParam = 1;
};

using TSourceDecl = TDecl<TFuncDecl>;

// --- Functionals -------------------------------------------------------------------

// The test functionals of the small registry: a declaration and parameter atoms, bound
// by the registry; parameters default to empty strings here.
template <typename Base, typename Decl>
class TFunc : public TTestFunc<Base, Decl> {
 public:
  // Ignores the parameter number, so functionals whose parameters differ in default have to
  // override it, as TInFunc_Direct and TTestSourceFunc3 do.
  std::unique_ptr<TAtomValue> CreateDefaultParam(int32_t) const override {
    return TAtomString::CreateValue("");
  }
};

// Every parameter expects the target's own value type and takes every shape.
class TCalcFunc : public TFunc<TCalcIncomingFunc, TInFuncDecl> {
 public:
  uint32_t GetTypeEvents() const override { return 0; }
  bool IsSingleSource() const override { return false; }
  TType* GetParamType(int32_t, const TFuncPnt& point) const override { return point.AType(); }
  uint8_t GetParamShapes(int32_t, const TFuncPnt&) const override { return 255; }
  int32_t GetParamMode(int32_t) const override { return 0; }
  // The answer comes from the declaration, not from the functional, so one flag covers all
  // parameters of all functionals bound to that declaration.
  bool ParamAcceptsUnsetSource(int32_t) const override {
    // GetDecl does not give the test type, hence the cast; a functional bound to some other
    // declaration, or to none, answers false.
    const auto* decl = dynamic_cast<const TInDecl*>(GetDecl());
    return decl != nullptr && decl->acceptsUnsetSource;
  }
  bool LosesPrecision(const TFuncPnt&, uint16_t) const override { return false; }
  bool ParamJoinsSources(int32_t) const override { return false; }
};

// Gives the target's own value type as its result, so by default an outgoing functional does not
// change the type along a source.
class TOutFunc : public TFunc<TOutgoingFunc, TOutFuncDecl> {
 public:
  uint8_t GetShapes(const TFuncPnt&) const override { return 172; }
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.AType(); }
};

class TConstFunc : public TFunc<TSourceFunc, TFuncDecl> {
 public:
  uint8_t GetPhysics() const override { return 0; }
};

// Each functional needs a class of its own because In registers it by F::StaticClass(). Its
// behaviour is all inherited from TCalcFunc.
#define ZN_SOURCES_IN(Name)              \
  class Name : public TCalcFunc {        \
    ZN_CLASS(Name, TCalcIncomingFunc)    \
  };
#define ZN_SOURCES_OUT(Name)             \
  class Name : public TOutFunc {         \
    ZN_CLASS(Name, TOutgoingFunc)        \
  };

ZN_SOURCES_IN(TInFunc_AnySimpleEqualWithoutUnset)
ZN_SOURCES_IN(TInFunc_ListOfValues)
ZN_SOURCES_IN(TInFunc_AtomBack)
ZN_SOURCES_IN(TInFunc_NumAdditive)
ZN_SOURCES_OUT(TOutFunc_AtomEqual)
ZN_SOURCES_OUT(TOutFunc_ListEqual)
ZN_SOURCES_OUT(TOutFunc_AtomEqualContext)
ZN_SOURCES_OUT(TOutFunc_EqualWithKeyAndLogicLocker)
ZN_SOURCES_OUT(TOutFunc_FAR)
ZN_SOURCES_OUT(TOutFunc_AdditiveAnalytic)
ZN_SOURCES_OUT(TOutFunc_EqualWithLogicLocker)

#undef ZN_SOURCES_IN
#undef ZN_SOURCES_OUT

// The ten parameters of plain references; parameter 6 defaults to true. Parameters 6, 9
// and 10 expect logic values, the others the target's value type.
class TInFunc_Direct : public TCalcFunc {
  ZN_CLASS(TInFunc_Direct, TCalcIncomingFunc)

 public:
  TType* GetParamType(int32_t n, const TFuncPnt& point) const override {
    return n == 6 || n == 9 || n == 10 ? point.LogicType() : point.AType();
  }
  // Has to equal the number of captions the registry adds for this functional, since both describe
  // the same ten parameters.
  int32_t DefaultParamCount() const override { return 10; }
  std::unique_ptr<TAtomValue> CreateDefaultParam(int32_t n) const override {
    // The default has to be a logic atom to agree with GetParamType, which gives the logic type
    // for parameter 6.
    if (n == 6) return TAtomLogic::CreateValue(true);
    return TAtomString::CreateValue("");
  }
};

class TAtomConstSourceFunc : public TConstFunc {
  ZN_CLASS(TAtomConstSourceFunc, TSourceFunc)

 public:
  int32_t DefaultParamCount() const override { return 1; }
};

class TTestSourceFunc3 : public TConstFunc {
  ZN_CLASS(TTestSourceFunc3, TSourceFunc)

 public:
  int32_t DefaultParamCount() const override { return 3; }
  std::unique_ptr<TAtomValue> CreateDefaultParam(int32_t n) const override {
    // Parameter 1 gives 'a' + 0, that is "a", and parameter 3 gives 'a' + 2, that is "c".
    return TAtomString::CreateValue(std::string(1, static_cast<char>('a' + n - 1)));
  }
};

// --- The registry ------------------------------------------------------------------

inline constexpr int32_t kInDefault = 1, kInListOfValues = 2, kInDirect = 3, kInAtomBack = 4,
                         kInNumAdditive = 5;
// These numbers have to follow the order of the Out calls in the TSourcesRegistry constructor;
// moving a call there without changing them here would make a constant name another functional.
inline constexpr int32_t kOutAtomEqual = 1, kOutListEqual = 2, kOutAtomEqualContext = 3,
                         kOutKeyEqual = 4, kOutFAR = 5, kOutAdditive = 6, kOutLocker = 7;
inline constexpr int32_t kSrcConst = 1, kSrcThree = 2;

// Builds the declarations once, keeps them by kind, and answers the number lookups from them. The
// typed vectors own the declarations and serve tests that tune them; lists_ shows the same objects
// through the interface.
class TSourcesRegistry : public TTestFuncManager {
 public:
  // The order of the calls is the numbering: each In, Out or Source call takes the next number of
  // its own kind, starting at 1. A new functional therefore belongs at the end of its group.
  TSourcesRegistry() {
    In<TInFunc_AnySimpleEqualWithoutUnset>().params.Add("p1");
    In<TInFunc_ListOfValues>().params.Add("p1").acceptsSeveral = true;
    TInDecl& direct = In<TInFunc_Direct>();
    // A caption's place is its parameter number, so "=*" is 1 and "CreateByTrue" is 10. The sixth,
    // ninth and tenth must stay where they are, because TInFunc_Direct::GetParamType picks the
    // logic type by those numbers.
    for (const char* caption :
         {"=*", "зависисмость(direct)", "back", "сценарные правила(far rules)", "группировка(far)",
          "разрешение на автоматическое создание объекта", "Ref Source", "RelNum", "MustDel",
          "CreateByTrue"})
      direct.params.Add(Cp(caption));
    direct.params.Param(1)->acceptsSeveral = true;
    direct.params.Param(7)->acceptsSeveral = true;
    In<TInFunc_AtomBack>().params.Add("p1");
    In<TInFunc_NumAdditive>().params.Add("p1");
    Out<TOutFunc_AtomEqual>().sourceParam = 0;
    Out<TOutFunc_ListEqual>().sourceParam = 0;
    Out<TOutFunc_AtomEqualContext>();
    Out<TOutFunc_EqualWithKeyAndLogicLocker>();
    Out<TOutFunc_FAR>().targetParam = 2;
    Out<TOutFunc_AdditiveAnalytic>();
    Out<TOutFunc_EqualWithLogicLocker>();
    Source<TAtomConstSourceFunc>();
    Source<TTestSourceFunc3>();
  }

  // Takes a registry number from 1 to 5 and indexes without a range check, unlike GetItem, which
  // answers null for an unknown number.
  TInDecl& InDecl(int32_t n) { return *in_[static_cast<size_t>(n - 1)]; }
  TOutDecl& OutDecl(int32_t n) { return *out_[static_cast<size_t>(n - 1)]; }

  // The lookups and the creation of the small registry go through these lists.
  const TFuncDelcList& GetDecls(int32_t kind) const override { return lists_[Kind(kind)]; }
  int32_t GetEqualFunc(bool isList, bool inContext) const override {
    // The list form wins over the context: isList with inContext still gives 2, while inContext
    // alone gives 3 and neither gives 1.
    return isList ? kOutListEqual : inContext ? kOutAtomEqualContext : kOutAtomEqual;
  }
  bool IsEqualFunc(int32_t number) const override {
    return number == kOutAtomEqual || number == kOutListEqual || number == kOutAtomEqualContext;
  }
  int32_t OutFuncOrDefault(int32_t number, bool isList) const override {
    // Zero means that no number was given. It turns into 2 for a list and 1 otherwise, never the
    // context form; any other number passes through unchecked.
    return number != 0 ? number : GetEqualFunc(isList, false);
  }
  int32_t GetDefaultInFunc(bool isList) const override {
    return isList ? kInListOfValues : kInDefault;
  }
  const TInFuncDecl* GetDefaultInDecl(bool isList) const override {
    return in_[static_cast<size_t>(GetDefaultInFunc(isList) - 1)].get();
  }
  // Registry numbers start at 1, so 0 matches no registered functional.
  int32_t DeletedFuncIndex() const override { return 0; }
  int32_t KeyEqualFuncIndex() const override { return kOutKeyEqual; }

 private:
  // A view of one kind's declarations in number order. It borrows the pointers; in_, out_ and
  // source_ own the objects.
  class TList : public TFuncDelcList {
   public:
    int32_t Count() const override { return static_cast<int32_t>(items.size()); }
    // With five incoming functionals, GetItem(5) gives TInFunc_NumAdditive, and GetItem(0) and
    // GetItem(6) give null.
    const TFuncDecl* GetItem(int32_t n) const override {
      return n >= 1 && n <= Count() ? items[static_cast<size_t>(n - 1)] : nullptr;
    }
    std::vector<const TFuncDecl*> items;
  };

  static int32_t Kind(int32_t kind) {
    // The kind is used directly as an index into lists_, so a value outside the three kinds is
    // reported before it gets there.
    if (kind < fkIncoming || kind > fkSource) CaseOutOfRange("AKind");
    return kind;
  }
  template <typename F>
  TInDecl& In() {
    // The size is read before the element is added, so the first declaration gets number 1. That
    // keeps the number equal to the position GetItem and InDecl use.
    in_.push_back(std::make_unique<TInDecl>(F::StaticClass(), static_cast<int32_t>(in_.size()) + 1));
    // The raw pointer stays good when in_ grows, because the vector moves only the owning
    // pointers, not the declarations.
    lists_[fkIncoming].items.push_back(in_.back().get());
    return *in_.back();
  }
  template <typename F>
  TOutDecl& Out() {
    out_.push_back(
        std::make_unique<TOutDecl>(F::StaticClass(), static_cast<int32_t>(out_.size()) + 1));
    lists_[fkOutgoing].items.push_back(out_.back().get());
    return *out_.back();
  }
  template <typename F>
  void Source() {
    source_.push_back(
        std::make_unique<TSourceDecl>(F::StaticClass(), static_cast<int32_t>(source_.size()) + 1));
    lists_[fkSource].items.push_back(source_.back().get());
  }

  std::vector<std::unique_ptr<TInDecl>> in_;
  std::vector<std::unique_ptr<TOutDecl>> out_;
  std::vector<std::unique_ptr<TSourceDecl>> source_;
  // Indexed by kind, so fkIncoming to fkSource have to stay within 0 to 2. Declared after the
  // owning vectors and thus destroyed before them.
  TList lists_[3];
};

// --- The declaration ---------------------------------------------------------------

inline constexpr int32_t kNumberIDT = 15;
inline constexpr int32_t kStringIDT = 10;
inline constexpr int32_t kLogicIDT = 4;

// The standard types, and the constructor bound to the declaration with a session open.
// Classes are made with their four standard attributes (TYPE, DELETED, SELF holding the
// class, SUPER).
class SourcesTest : public DeclarationLogTest {
 protected:
  void SetUp() override {
    DeclarationLogTest::SetUp();
    // The manager is installed before any class or functional is made, since SetCalc and Out
    // create functionals through FuncManager().
    SetFuncManager(&registry_);
    AddStandardTypes(decl_);
    // Conglomerate numbers are counted on from the largest one in use.
    decl_.GetType(1)->CID = 1;
    constructor_ =
        std::make_unique<TMetaConstructor>(std::make_unique<TMetaConstructorParams>(true, true));
    constructor_->SetMetaRef(TMetaObjectRef::CreateNew(&decl_, true, false));
    // Leaves every test inside an open session; a test may end it itself, which TearDown allows
    // for.
    constructor_->BeginAlteration();
  }
  void TearDown() override {
    // Skipped when the test has already closed the session, as the depth is then 0.
    if (constructor_->AlterationDeep() > 0) constructor_->EndAlteration(false);
    // The constructor goes before the declaration because its meta reference was made from a
    // pointer to decl_.
    constructor_.reset();
    // From here on decl_ refers to a destroyed object. The declaration goes while registry_ is
    // still installed, as its attributes can hold functionals made by that registry.
    declaration_.reset();
    // registry_ is a member and dies with the fixture, so the installed pointer must not outlive
    // the test.
    SetFuncManager(nullptr);
    DeclarationLogTest::TearDown();
  }

  TType* NewClass(std::string_view name) {
    TType* type = AddType(decl_, name, tkClass, {31});
    for (const char* attr : {"TYPE", "DELETED", "SELF", "SUPER"}) AddAttr(*type, attr);
    // Comes after the loop, which creates the SELF attribute that is given its type here.
    type->SelfAttr()->AType = type;
    return type;
  }
  // A reference attribute that is part of no relation of its own (reference kind
  // rkSingle, role none): a route may pass it, but it names no opposite attribute.
  TAttr* AddRef(TType& owner, std::string_view name, TType& target, uint8_t physic = PhysOuter) {
    TAttr* attr = AddAttr(owner, name, &target, physic);
    attr->RefDescr.RefCount = 1;
    attr->RefDescr.RefKind = rkSingle;
    return attr;
  }
  void SetCalc(TAttr& attr, int32_t number) {
    // The number is one of the incoming constants, such as kInDirect; the new functional then
    // passes to the attribute.
    std::unique_ptr<TFuncEx> func = FuncManager().CreateFunc(fkIncoming, number);
    attr.SetCalcFunc(std::move(func));
  }
  std::unique_ptr<TFuncEx> Out(int32_t number) { return FuncManager().CreateFunc(fkOutgoing, number); }
  TSocket* Socket(const TSocketAddr& addr) { return addr.GetSocket(decl_); }
  // Picks just the lines recorded under "omMetaConstructor", so messages of other units do not
  // disturb a comparison.
  std::vector<std::string> Log() { return rec_.Lines("omMetaConstructor"); }

  // Declared first, so it is destroyed after the constructor and the declaration that may refer to
  // its functionals.
  TSourcesRegistry registry_;
  std::unique_ptr<TDeclaration> declaration_ = std::make_unique<TDeclaration>();
  // Bound when the fixture is constructed, so it has to be declared after declaration_, and
  // declaration_ must not be given another object during a test.
  TDeclaration& decl_ = *declaration_;
  std::unique_ptr<TMetaConstructor> constructor_;
};

}  // namespace zn::test::sources
