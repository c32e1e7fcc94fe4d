// A small functional registry for the declarations' tests. It carries a few functional
// classes under the numbers the real registry gives them, so that numbers the tests
// write stay valid with it: outgoing 1 TOutFunc_AtomEqual, 17
// TOutFunc_EqualWithKeyAndLogicLocker; incoming 1 TInFunc_AnySimpleEqualWithoutUnset,
// 19 TInFunc_Deleted, 20 TInFunc_Direct, 21 TInFunc_AtomBack, 80 TInFunc_Script; source
// 1 TAtomConstSourceFunc. The other numbers of the lists are empty.
//
// The test functionals keep their parameters as atoms made from per-class defaults and
// count their live instances, so that a test sees copies made and freed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objectmodel/declarations/omFuncBase.h"
#include "objectmodel/declarations/omFuncDecl.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omSourceFunc.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn::test {

// --- Declarations ------------------------------------------------------------------

class TTestInParam : public TInParam {
 public:
  // The index is the one-based place in the list and is given by TTestInParamList::Add.
  TTestInParam(std::string caption, int32_t index) : caption_(std::move(caption)), index_(index) {}
  std::string Caption() const override { return caption_; }
  int32_t Index() const override { return index_; }
  bool AcceptsSeveral() const override { return acceptsSeveral; }
  bool AllowsReverse() const override { return false; }
  bool AllowsReverseList() const override { return false; }
  bool WaivesUnset() const override { return false; }
  bool WaivesReset() const override { return false; }
  bool AllowsSetEnd() const override { return false; }
  bool ActiveOutput() const override { return false; }
  bool DetalizationActive() const override { return false; }
  bool SourceAccepts() const override { return false; }
  bool CanReverse() const override { return canReverse; }
  bool IterativeReverse() const override { return false; }
  bool AlwaysActive() const override { return false; }

  // Public so that a registry or a test can switch them on through the reference Add returns; the
  // other traits are fixed at false.
  bool acceptsSeveral = false;
  bool canReverse = false;

 private:
  std::string caption_;
  int32_t index_;
};

class TTestInParamList : public TInParamList {
 public:
  int32_t Count() const override { return static_cast<int32_t>(params_.size()); }
  // Numbers start at 1; anything outside 1..Count gives null rather than an error.
  const TInParam* GetParam(int32_t n) const override {
    return n >= 1 && n <= Count() ? params_[static_cast<size_t>(n - 1)].get() : nullptr;
  }
  // The new index is taken before the element is added, so the first parameter gets 1. The
  // reference stays valid when the vector grows, because the parameters are held by pointer.
  TTestInParam& Add(std::string caption) {
    params_.push_back(std::make_unique<TTestInParam>(std::move(caption), Count() + 1));
    return *params_.back();
  }

 private:
  std::vector<std::unique_ptr<TTestInParam>> params_;
};

// The common part of the test declarations: class, number and caption.
template <typename Base>
class TTestDecl : public Base {
 public:
  // Keeps a reference to the class info, so that must outlive the declaration; the registry passes
  // StaticClass(). The class name doubles as the caption.
  TTestDecl(const TClassInfo& funcClass, int32_t index)
      : class_(funcClass), index_(index), caption_(funcClass.Name) {}
  const TClassInfo& GetFuncClass() const override { return class_; }
  int32_t Index() const override { return index_; }
  std::string Caption() const override { return caption_; }

 private:
  const TClassInfo& class_;
  int32_t index_;
  std::string caption_;
};

class TTestInFuncDecl : public TTestDecl<TInFuncDecl> {
 public:
  using TTestDecl::TTestDecl;
  // Every shape: scalars and lists, plain and interval (0x40 would refuse them all).
  uint8_t TargetShapes() const override { return 0x3C; }
  const TInParamList& Params() const override { return params; }
  bool FitsTarget(const TFuncPnt&) const override { return true; }

  // Empty unless the registry fills it, as it does for numbers 20 and 80.
  TTestInParamList params;
};

class TTestOutFuncDecl : public TTestDecl<TOutFuncDecl> {
 public:
  using TTestDecl::TTestDecl;
  int32_t SourceType() const override { return 1; }
  // The same value that TTestOutFunc::GetShapes and TTestInFunc::GetParamShapes return; change all
  // three together, or what the sources deliver no longer matches what the parameters take.
  uint8_t SourceShapes() const override { return 172; }
  bool NotActive() const override { return false; }
  bool Reversible() const override { return reversible; }
  bool IterativeMemory() const override { return false; }
  bool RefusesSetEnd() const override { return false; }
  bool AllowsMode1() const override { return false; }
  uint8_t TargetParam() const override { return 0; }
  uint8_t SourceParam() const override { return 0; }

  // Switched on by a test through TTestFuncManager::OutDecl.
  bool reversible = false;
};

using TTestSourceFuncDecl = TTestDecl<TFuncDecl>;

// One list of the registry: number N is item N, nil where the test registry has nothing.
class TTestDeclList : public TFuncDelcList {
 public:
  // The highest number put so far, not the number of declarations: the incoming list counts 80
  // with five filled places. Loops over it have to skip null items.
  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  const TFuncDecl* GetItem(int32_t n) const override {
    return n >= 1 && n <= Count() ? items_[static_cast<size_t>(n - 1)].get() : nullptr;
  }
  // Places a declaration under its number, growing the list with null items as needed: putting 17
  // after 1 leaves 2..16 empty. The number must be at least 1. The result has the concrete type,
  // so the caller can go on adjusting it. Putting to a number already in use frees the old
  // declaration and leaves references to it dangling.
  template <typename D>
  D& Put(int32_t n, std::unique_ptr<D> decl) {
    if (static_cast<int32_t>(items_.size()) < n) items_.resize(static_cast<size_t>(n));
    // Taken before the move, after which decl is null.
    D& result = *decl;
    items_[static_cast<size_t>(n - 1)] = std::move(decl);
    return result;
  }

 private:
  std::vector<std::unique_ptr<TFuncDecl>> items_;
};

// --- Functionals -------------------------------------------------------------------

// The live test functionals.
inline int32_t& LiveTestFunctionals() {
  // A static inside an inline function, so all test sources that include this header share one
  // counter.
  static int32_t count = 0;
  return count;
}

// Bodies for the operations through which the engine runs a functional of the kind
// (pure in the interfaces), so that every test functional class can be made through its
// class reference (a class left abstract has no constructor there). A test that runs its
// functionals overrides them.
template <typename Base>
class TNotRun : public Base {};
// The specialisations below cover each interface the test functionals derive from; another base
// class needs one of its own if it has pure operations.
template <>
class TNotRun<TIncomingFunc> : public TIncomingFunc {
 public:
  // Reaching this means that a test ran a functional without overriding the operation, so it
  // throws instead of passing quietly.
  void Execute(TInExec&, bool) override { throw EAbstractError(); }
};
template <>
class TNotRun<TLimitIncomingFunc> : public TLimitIncomingFunc {
 public:
  void Execute(TInExec&, bool) override { throw EAbstractError(); }
};
template <>
class TNotRun<TCalcIncomingFunc> : public TCalcIncomingFunc {
 public:
  void Execute(TInExec&, bool) override { throw EAbstractError(); }
  void CalcResult(TInExec&, int32_t) override { throw EAbstractError(); }
};
template <>
class TNotRun<TOutgoingFunc> : public TOutgoingFunc {
 public:
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec&) override { throw EAbstractError(); }
  void Reverse(TOutReverseExec&) override { throw EAbstractError(); }
};
template <>
class TNotRun<TSourceFunc> : public TSourceFunc {
 public:
  std::unique_ptr<TCustomVal> CreateValue(TStructVal*, const TInParam*) const override {
    throw EAbstractError();
  }
};

// A functional with its declaration and its parameter atoms. Bind (as the registry
// does) sets the declaration and the default parameters; Assign copies both.
template <typename Base, typename Decl>
class TTestFunc : public TNotRun<Base> {
 public:
  // The parameter vector of unique_ptr makes the class uncopyable, so instances come through this
  // constructor and the count stays exact. Copies are made by constructing a new one and calling
  // Assign.
  TTestFunc() { ++LiveTestFunctionals(); }
  ~TTestFunc() override { --LiveTestFunctionals(); }

  const Decl* GetDecl() const override { return decl_; }
  int32_t GetParamCount() const override { return static_cast<int32_t>(params_.size()); }
  // One-based, null outside the range. The atom stays owned by the functional, yet may be changed
  // through the pointer even on a const functional.
  TAtomValue* GetParam(int32_t n) const override {
    return n >= 1 && n <= GetParamCount() ? params_[static_cast<size_t>(n - 1)].get() : nullptr;
  }
  // Not reached by Bind while DefaultParamCount is 0; a class that raises the count overrides this
  // as well.
  std::unique_ptr<TAtomValue> CreateDefaultParam(int32_t) const override { return nullptr; }
  std::string PlaceholderClassName() const override { return placeholderName; }
  std::string PlaceholderParams() const override { return placeholderParams; }
  // Kept only by a placeholder, which is recognised by its non-empty name; a functional of a known
  // class ignores the text.
  void SetPlaceholderParams(std::string_view text) override {
    if (!placeholderName.empty()) placeholderParams = text;
  }

  TFunctional& Assign(const TFunctional& source) override {
    TNotRun<Base>::Assign(source);
    const auto* func = dynamic_cast<const TTestFunc*>(&source);
    // A source of another class contributes just what the base Assign copies. The test for
    // self-assignment is essential: clearing params_ would otherwise empty the source before it is
    // read.
    if (func == nullptr || func == this) return *this;
    decl_ = func->decl_;
    params_.clear();
    // Each atom is cloned, so that changing a parameter of the copy leaves the source as it was.
    for (const auto& param : func->params_) params_.push_back(TAtomValue::Clone(param.get()));
    return *this;
  }

  // Starts again from the defaults, so values set earlier are lost. It is a separate step after
  // construction because it calls virtual methods, and a base constructor would not reach the
  // overrides of the derived class. For TInFunc_Direct it makes two atoms, "" and true.
  void Bind(const Decl* decl) {
    decl_ = decl;
    params_.clear();
    for (int32_t n = 1; n <= DefaultParamCount(); ++n) params_.push_back(CreateDefaultParam(n));
  }
  virtual int32_t DefaultParamCount() const { return 0; }

  std::string placeholderName;
  std::string placeholderParams;

 private:
  // Not owned: it points into the registry, so the functional must not be used after its registry
  // is gone.
  const Decl* decl_ = nullptr;
  std::vector<std::unique_ptr<TAtomValue>> params_;
};

template <typename Base>
class TTestInFunc : public TTestFunc<Base, TInFuncDecl> {
 public:
  // Served from a field, so a class sets its events in its constructor, as TInFunc_Script does,
  // and a test can change them for one instance.
  uint32_t GetTypeEvents() const override { return typeEvents; }
  bool IsSingleSource() const override { return false; }
  // A parameter takes values of the target's own type, in the shapes the test
  // equality delivers.
  TType* GetParamType(int32_t, const TFuncPnt& point) const override { return point.AType(); }
  uint8_t GetParamShapes(int32_t, const TFuncPnt&) const override { return 172; }
  int32_t GetParamMode(int32_t) const override { return 0; }
  bool ParamAcceptsUnsetSource(int32_t) const override { return false; }

  uint32_t typeEvents = 0;
};

class TTestCalcFunc : public TTestInFunc<TCalcIncomingFunc> {
 public:
  bool LosesPrecision(const TFuncPnt&, uint16_t) const override { return false; }
  bool ParamJoinsSources(int32_t) const override { return false; }
};

class TTestOutFunc : public TTestFunc<TOutgoingFunc, TOutFuncDecl> {
 public:
  uint8_t GetShapes(const TFuncPnt&) const override { return 172; }
  TType* GetResultTypeFor(const TFuncPnt& point) const override { return point.AType(); }
};

class TTestSourceFunc : public TTestFunc<TSourceFunc, TFuncDecl> {
 public:
  uint8_t GetPhysics() const override { return 0; }
};

class TInFunc_AnySimpleEqualWithoutUnset : public TTestCalcFunc {
  // The macro is given the interface class and not TTestCalcFunc, so the shared test templates do
  // not show up in the class information. The classes below do the same.
  ZN_CLASS(TInFunc_AnySimpleEqualWithoutUnset, TCalcIncomingFunc)
};

class TInFunc_Deleted : public TTestCalcFunc {
  ZN_CLASS(TInFunc_Deleted, TCalcIncomingFunc)
};

// Two parameters: "=*" and the permission to create objects (default true).
class TInFunc_Direct : public TTestCalcFunc {
  ZN_CLASS(TInFunc_Direct, TCalcIncomingFunc)

 public:
  int32_t DefaultParamCount() const override { return 2; }
  std::unique_ptr<TAtomValue> CreateDefaultParam(int32_t n) const override {
    // The numbers follow the order in which the registry adds the parameters to declaration 20:
    // the text is first, the permission second.
    if (n == 2) return TAtomLogic::CreateValue(true);
    return TAtomString::CreateValue("");
  }
};

class TInFunc_AtomBack : public TTestCalcFunc {
  ZN_CLASS(TInFunc_AtomBack, TCalcIncomingFunc)

 public:
  bool isSelfDependent() const override { return true; }
};

// One parameter: the script text. Wants to be told before its objects change.
class TInFunc_Script : public TTestCalcFunc {
  ZN_CLASS(TInFunc_Script, TCalcIncomingFunc)

 public:
  // Set in the constructor and not in Bind, so an instance made without the registry has the event
  // too.
  TInFunc_Script() { typeEvents = ieTypeEventBeforeModify; }
  int32_t DefaultParamCount() const override { return 1; }
  std::unique_ptr<TAtomValue> CreateDefaultParam(int32_t) const override {
    return TAtomString::CreateValue("");
  }
};

class TOutFunc_AtomEqual : public TTestOutFunc {
  ZN_CLASS(TOutFunc_AtomEqual, TOutgoingFunc)
};

class TOutFunc_EqualWithKeyAndLogicLocker : public TTestOutFunc {
  ZN_CLASS(TOutFunc_EqualWithKeyAndLogicLocker, TOutgoingFunc)

 public:
  uint8_t GetCompareKind() const override { return 2; }
};

// One parameter: the constant's text.
class TAtomConstSourceFunc : public TTestSourceFunc {
  ZN_CLASS(TAtomConstSourceFunc, TSourceFunc)

 public:
  int32_t DefaultParamCount() const override { return 1; }
  std::unique_ptr<TAtomValue> CreateDefaultParam(int32_t) const override {
    return TAtomString::CreateValue("");
  }
};

// The placeholders: bare base classes as far as the class machinery can tell (no class
// info of their own), keeping the unknown name.
class TTestInPlaceholder : public TTestInFunc<TIncomingFunc> {};
class TTestOutPlaceholder : public TTestOutFunc {};
class TTestSourcePlaceholder : public TTestSourceFunc {};

// --- The registry ------------------------------------------------------------------

class TTestFuncManager : public TFuncManager {
 public:
  // Each number is used twice, as the place in the list and as the declaration's Index, and the
  // two must agree. In takes both from one argument; the outgoing and source entries spell them
  // out.
  TTestFuncManager() {
    In<TInFunc_AnySimpleEqualWithoutUnset>(1);
    In<TInFunc_Deleted>(19);
    TTestInFuncDecl& direct = In<TInFunc_Direct>(20);
    // The order of the two Add calls gives "=*" index 1 and the permission index 2, as
    // CreateDefaultParam of TInFunc_Direct expects.
    direct.params.Add("=*").acceptsSeveral = true;
    direct.params.Add("разрешение на автоматическое создание объекта"_cp);
    In<TInFunc_AtomBack>(21);
    In<TInFunc_Script>(80).params.Add("script");
    lists_[fkOutgoing].Put(
        1, std::make_unique<TTestOutFuncDecl>(TOutFunc_AtomEqual::StaticClass(), 1));
    lists_[fkOutgoing].Put(17, std::make_unique<TTestOutFuncDecl>(
                                   TOutFunc_EqualWithKeyAndLogicLocker::StaticClass(), 17));
    lists_[fkSource].Put(
        1, std::make_unique<TTestSourceFuncDecl>(TAtomConstSourceFunc::StaticClass(), 1));
  }

  const TFuncDelcList& GetDecls(int32_t kind) const override { return List(kind); }

  // The lookups and the creation go through GetDecls, so that a registry derived from
  // this one for a test only gives its own lists.
  int32_t IndexOfClass(const TClassInfo* funcClass, int32_t kind) const override {
    // Zero means "not found", which is free for that because numbers start at 1; a null class
    // gives it as well.
    if (funcClass == nullptr) return 0;
    const TFuncDelcList& list = GetDecls(kind);
    for (int32_t n = 1; n <= list.Count(); ++n)
      if (const TFuncDecl* decl = list.GetItem(n);
          decl != nullptr && decl->GetFuncClass() == *funcClass)
        return n;
    return 0;
  }
  int32_t IndexOfClassAnyKind(const TClassInfo* funcClass) const override {
    // Tries the kinds in this order and returns the first match. The number alone does not say
    // which kind it belongs to: 1 exists in all three lists.
    for (int32_t kind : {fkIncoming, fkOutgoing, fkSource})
      if (int32_t n = IndexOfClass(funcClass, kind)) return n;
    return 0;
  }

  std::unique_ptr<TFuncEx> CreateFunc(int32_t kind, int32_t number) const override {
    const TFuncDecl* decl = GetDecls(kind).GetItem(number);
    // A number out of range and an empty place are treated alike: the result is null, not an
    // error.
    if (decl == nullptr) return nullptr;
    std::unique_ptr<TObject> object = decl->GetFuncClass().CreateInstance();
    std::unique_ptr<TFuncEx> func(dynamic_cast<TFuncEx*>(object.release()));
    // The test functionals have no common base that declares Bind, so each instantiation is tried
    // in turn. The static casts rely on a declaration sitting in the list of its own kind. A
    // functional that matches none of the four is returned unbound, with whatever declaration and
    // parameters its constructor gave it.
    if (auto* in = dynamic_cast<TTestFunc<TCalcIncomingFunc, TInFuncDecl>*>(func.get()))
      in->Bind(static_cast<const TInFuncDecl*>(decl));
    else if (auto* limit = dynamic_cast<TTestFunc<TLimitIncomingFunc, TInFuncDecl>*>(func.get()))
      limit->Bind(static_cast<const TInFuncDecl*>(decl));
    else if (auto* out = dynamic_cast<TTestFunc<TOutgoingFunc, TOutFuncDecl>*>(func.get()))
      out->Bind(static_cast<const TOutFuncDecl*>(decl));
    else if (auto* source = dynamic_cast<TTestFunc<TSourceFunc, TFuncDecl>*>(func.get()))
      source->Bind(decl);
    return func;
  }

  // Finds the number by exact class name and leaves the rest to CreateFunc, so the result is bound
  // with default parameters like one made by number. An unknown name gives null; making a
  // placeholder is left to the caller.
  std::unique_ptr<TFuncEx> CreateFuncByName(int32_t kind, std::string_view name) const override {
    const TFuncDelcList& list = GetDecls(kind);
    for (int32_t n = 1; n <= list.Count(); ++n)
      if (const TFuncDecl* decl = list.GetItem(n);
          decl != nullptr && decl->GetFuncClass().Name == name)
        return CreateFunc(kind, n);
    return nullptr;
  }

  // The attribute and the byte argument are not used. The result is not bound: it has no
  // declaration and no parameters, just the name it stands for.
  std::unique_ptr<TFuncEx> CreatePlaceholder(std::string_view className, TAttr*, uint8_t,
                                             int32_t kind) const override {
    switch (kind) {
      case fkIncoming:
        return Placeholder<TTestInPlaceholder>(className);
      case fkOutgoing:
        return Placeholder<TTestOutPlaceholder>(className);
      case fkSource:
        return Placeholder<TTestSourcePlaceholder>(className);
      default:
        CaseOutOfRange("AKind");
    }
  }

  // A list takes precedence over the context: (true, true) gives 2. In this registry only outgoing
  // number 1 has a declaration, so CreateFunc returns null for 2 and 3.
  int32_t GetEqualFunc(bool isList, bool inContext) const override {
    return isList ? 2 : inContext ? 3 : 1;
  }
  bool IsEqualFunc(int32_t number) const override { return number == 1 || number == 2; }
  // Zero stands for "not chosen": (0, true) gives 2, while (17, true) keeps 17.
  int32_t OutFuncOrDefault(int32_t number, bool isList) const override {
    return number != 0 ? number : GetEqualFunc(isList, false);
  }
  int32_t GetDefaultInFunc(bool isList) const override { return isList ? 2 : 1; }
  const TInFuncDecl* GetDefaultInDecl(bool isList) const override {
    // For a list the default is number 2, which is empty here, so the cast passes the null on and
    // the caller gets no declaration.
    return dynamic_cast<const TInFuncDecl*>(InDecls().GetItem(GetDefaultInFunc(isList)));
  }
  // This and the key equality number below repeat numbers used in the constructor and have to
  // change with them.
  int32_t DeletedFuncIndex() const override { return 19; }
  int32_t KeyEqualFuncIndex() const override { return 17; }
  // Compares the exact class, so derived functionals do not count. Placeholders do, because
  // without class info of their own they report the base class.
  bool IsBaseFunc(const TFunctional* functional) const override {
    if (functional == nullptr) return false;
    const TClassInfo& c = functional->ClassType();
    return c == TIncomingFunc::StaticClass() || c == TOutgoingFunc::StaticClass() ||
           c == TSourceFunc::StaticClass();
  }

  // The declarations a test adjusts (numbers the registry carries).
  TTestInFuncDecl& InDecl(int32_t n) {
    // The declarations are created non-const, so removing const is allowed here. A number without
    // a declaration must not be passed, as the item is dereferenced; a declaration of another type
    // makes the reference cast throw.
    return const_cast<TTestInFuncDecl&>(dynamic_cast<const TTestInFuncDecl&>(*InDecls().GetItem(n)));
  }
  TTestOutFuncDecl& OutDecl(int32_t n) {
    return const_cast<TTestOutFuncDecl&>(
        dynamic_cast<const TTestOutFuncDecl&>(*OutDecls().GetItem(n)));
  }

 private:
  const TTestDeclList& List(int32_t kind) const {
    // The kind is used directly as the array index, so it is checked first.
    if (kind < fkIncoming || kind > fkSource) CaseOutOfRange("AKind");
    return lists_[kind];
  }
  // Creates and places an incoming declaration for class F and returns it, so that parameters can
  // be added in the same statement.
  template <typename F>
  TTestInFuncDecl& In(int32_t n) {
    return lists_[fkIncoming].Put(n, std::make_unique<TTestInFuncDecl>(F::StaticClass(), n));
  }
  template <typename P>
  static std::unique_ptr<TFuncEx> Placeholder(std::string_view className) {
    auto func = std::make_unique<P>();
    // A non-empty name is what marks the functional as a placeholder and lets SetPlaceholderParams
    // keep its text.
    func->placeholderName = className;
    return func;
  }

  TTestDeclList lists_[3];
};

// The declarations' log fixture with a test registry installed for the test's life.
class FuncRegistryTest : public DeclarationLogTest {
 protected:
  void SetUp() override {
    DeclarationLogTest::SetUp();
    // Remembers the current count instead of assuming zero, so a leak in an earlier test is not
    // blamed on this one.
    live_ = LiveTestFunctionals();
    SetFuncManager(&registry_);
  }
  // Runs after the test body, so its locals are gone by now. A functional kept in a fixture member
  // is still alive and has to be released before this is called, or the count will not match.
  void TearDown() override {
    SetFuncManager(nullptr);
    EXPECT_EQ(LiveTestFunctionals(), live_) << "every functional made is freed";
    DeclarationLogTest::TearDown();
  }
  // Shortcuts through the installed registry, not registry_ directly, so a test that installs its
  // own gets functionals from that one.
  std::unique_ptr<TFunctional> In(int32_t n) { return FuncManager().CreateFunc(fkIncoming, n); }
  std::unique_ptr<TFunctional> Out(int32_t n) { return FuncManager().CreateFunc(fkOutgoing, n); }

  // Made anew for each test, so declarations adjusted through InDecl or OutDecl do not affect the
  // next one.
  TTestFuncManager registry_;
  int32_t live_ = 0;
};

}  // namespace zn::test
