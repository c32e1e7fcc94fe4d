// The fixture of the DB unit's tests: the engine's tests' transaction engine over the
// memory store with the real data engine, the engine's action classes registered (so that
// actions are recorded and transactions stored), and a small model:
//
//   super-object (IDT 30): 1 "Класс", 2 "Удален", 3 "Объект", 4 "Things" (the T objects),
//        5 "Codes" inner list of numbers keyed by string, 6 "Корзина" the recycle bin
//   "T": 1 "Класс", 2 "Удален", 3 "Объект", 4 super-object reference (reverse "Things"),
//        5 "Num" number, 6 "Text" string, 7 "Tags" inner list of strings keyed by
//        number, 8 "Small" number limited to at most 100, 9 "Pic" picture (external)
//
// Outgoing functionals: 1 passes values on (the default of single attributes), 2 the
// default of lists, passing them on but adding 2000 to a number, 3 passes values on, 4
// adds 4000. Each counts the writes that go back through it.
//
// Scripts run in a child of the root context (SYSTEM and DB), with the access parameters
// (the fixture's reader, current object and default type T) unless a test asks for none.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/tests/TransactionFixture.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransactionActions.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/FuncParser.h"
#include "script/omDataReader.h"
#include "script/db/FunctionUnitDB.h"
#include "script/values/ScriptRun.h"

namespace zn::test {

enum : int32_t { kThings = 4, kCodes };
enum : int32_t { kNum = 5, kText, kTags, kSmall, kPic };

// Reverse writes per outgoing functional number.
inline std::array<int32_t, 5>& OutWrites() {
  static std::array<int32_t, 5> writes{};
  return writes;
}

// Passes values on, adding Tag to a number atom; counts the writes back.
template <int32_t Number, int32_t Tag>
class TTagOut : public TTestOutFunc {
 public:
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override {
    const TAtomValue* atom = GetAtomOfOrNil(call.Value);
    if (Tag == 0 || dynamic_cast<const TAtomFloat*>(atom) == nullptr || atom->IsNull())
      return PassValueOn(call);
    auto result = std::make_unique<TOutResult>();
    result->Value = std::make_unique<TValRef>(
        TAtomValImpl::Create(TAtomFloat::CreateValue(atom->GetAsFloat() + Tag), call.Value->GetType()));
    return result;
  }
  void Reverse(TOutReverseExec& exec) override {
    ++OutWrites()[Number];
    WriteBackImpulse(exec);
  }
};

#define ZN_TAG_OUT(Name, Number, Tag)                 \
  class Name : public TTagOut<Number, Tag> {          \
    ZN_CLASS(Name, TOutgoingFunc)                     \
  };
ZN_TAG_OUT(TDBOut1, 1, 0)
ZN_TAG_OUT(TDBOut2, 2, 2000)
ZN_TAG_OUT(TDBOut3, 3, 0)
ZN_TAG_OUT(TDBOut4, 4, 4000)
#undef ZN_TAG_OUT

// Refuses numbers above 100.
class TDBLimit : public TTestInFunc<TLimitIncomingFunc> {
  ZN_CLASS(TDBLimit, TLimitIncomingFunc)

 public:
  bool CheckValue(TInExec&, TModifier& modifier, std::string& text) override {
    const TAtomValue* atom = GetAtomOfOrNil(modifier.GetNewValue());
    if (atom == nullptr || atom->IsNull() || atom->GetAsFloat() <= 100) return true;
    text = "не больше 100"_cp;
    return false;
  }
};

class TDBFuncManager : public TTestFuncManager {
 public:
  TDBFuncManager() {
    in_.Put(1, std::make_unique<TTestInFuncDecl>(TInFunc_AnySimpleEqualWithoutUnset::StaticClass(), 1));
    in_.Put(3, std::make_unique<TTestInFuncDecl>(TDBLimit::StaticClass(), 3));
    in_.Put(19, std::make_unique<TTestInFuncDecl>(TInFunc_Deleted::StaticClass(), 19));
    Out<TDBOut1>(1);
    Out<TDBOut2>(2);
    Out<TDBOut3>(3);
    Out<TDBOut4>(4);
  }
  const TFuncDelcList& GetDecls(int32_t kind) const override {
    if (kind == fkIncoming) return in_;
    if (kind == fkOutgoing) return out_;
    return source_;
  }

 private:
  template <typename F>
  void Out(int32_t n) {
    out_.Put(n, std::make_unique<TTestOutFuncDecl>(F::StaticClass(), n)).reversible = true;
  }
  TTestDeclList in_;
  TTestDeclList out_;
  TTestDeclList source_;
};

class DBTest : public TransactionTest {
 protected:
  void SetUp() override {
    TransactionTest::SetUp();
    RegisterTransactionActions();
    SetFuncManager(&registry_);
    OutWrites() = {};
    BuildModel();
    SetDBTransactionEngine(&Engine());
    Modify([&] {
      TActionCreateNewObject root;
      root.SetTypeId(super_->IDT);
      root.SetIdo(kRootObjectIdo);
      ASSERT_TRUE(Context().ExecuteAction(root));
    });
    reader_ = std::make_unique<TCachedReader>();
  }
  void TearDown() override {
    if (CurrentSessionContext() != nullptr) Engine().EmergencyClose();
    reader_.reset();
    SetDBTransactionEngine(nullptr);
    SetFuncManager(nullptr);
    TransactionTest::TearDown();
  }
  std::unique_ptr<TDataEngineImpl> MakeDataEngine() override {
    return std::make_unique<TDataEngineImpl>(nullptr);
  }

  void BuildModel() {
    auto decl = std::make_unique<TDeclaration>();
    decl_ = decl.get();
    AddStandardTypes(*decl_);
    decl_->GetType(4)->SetAtomClass(&TAtomLogic::StaticClass());
    decl_->GetType(10)->SetAtomClass(&TAtomString::StaticClass());
    decl_->GetType(15)->SetAtomClass(&TAtomFloat::StaticClass());
    TType* logic = decl_->GetType(4);
    TType* text = decl_->GetType(10);
    number_ = decl_->GetType(15);
    TType* picture = AddType(*decl_, "Картинка"_cp, tkUnbounded, {9});
    picture->SetAtomClass(&TAtomExternal::StaticClass());
    super_ = decl_->GetType(30);
    AddAttr(*super_, "Класс"_cp, number_);
    AddAttr(*super_, "Удален"_cp, logic);
    thing_ = AddType(*decl_, "T", tkClass, {31});
    AddAttr(*super_, "Объект"_cp, super_, 0x08);
    TAttr* things = AddAttr(*super_, "Things", thing_, 0x28);
    AddAttr(*super_, "Codes", number_, 0x10)->KeyType = text;
    AddAttr(*super_, "Корзина"_cp, decl_->GetType(29), 0x28)->GUID = metastd::kRecycleBinGUID;
    AddAttr(*thing_, "Класс"_cp, number_);
    AddAttr(*thing_, "Удален"_cp, logic);
    AddAttr(*thing_, "Объект"_cp, thing_, 0x08);
    AddAttr(*thing_, "суперобъект"_cp, super_, 0x08)->OppositeAttr = things;
    AddAttr(*thing_, "Num", number_);
    AddAttr(*thing_, "Text", text);
    AddAttr(*thing_, "Tags", text, 0x10)->KeyType = number_;
    AddAttr(*thing_, "Small", number_)->SetLimitFunc(registry_.CreateFunc(fkIncoming, 3));
    AddAttr(*thing_, "Pic", picture);
    decl_->GUID = "{11111111-2222-3333-4444-555555555555}";
    decl_->VersionNum = 1;
    Engine().SetMetadataFromDeclaration(std::move(decl), false);
  }

  // A new script environment under the root: with access, the parameters over the
  // fixture's reader and current object (nil: none) for the default type T.
  std::unique_ptr<TContext> Environment(bool access = true) {
    auto context = std::make_unique<TContext>(GetRootContext());
    if (access) {
      auto params = std::make_unique<TFuncGetParams>();
      params->Reader = reader_.get();
      params->CurObject = current_.get();
      params->DefaultType = thing_->IDT;
      context->SetValue("funcs/get/params", std::move(params), true);
      if (current_) SetScriptVar(*context, "__CUROBJECT", new TValueAtom(TAtomValue::Clone(current_.get())), true);
    }
    return context;
  }
  // Parses and runs the text in the environment; the result as a new reference.
  TValue* Run(TContext& environment, std::string_view text) {
    TValueRef tree;
    {
      TContext parse(&environment);
      tree.Reset(ParseScriptText(parse, text));
    }
    TContext run(&environment);
    return RunScriptValue(run, *tree.Get(), text);
  }
  // The same in a fresh environment with access, as the text of the result.
  // The DB unit is used first.
  std::string RunText(std::string_view text, bool access = true) {
    std::unique_ptr<TContext> environment = Environment(access);
    return RunIn(*environment, text);
  }
  std::string RunIn(TContext& environment, std::string_view text) {
    TValueRef result(Run(environment, "USE DB; " + std::string(text)));
    return ValueInfoText(result.Get());
  }
  // The text of the result's atom ("" for none).
  std::string RunAtomText(std::string_view text) {
    std::unique_ptr<TContext> environment = Environment();
    TValueRef result(Run(*environment, "USE DB; " + std::string(text)));
    return ScriptValueText(result.Get());
  }
  // The script error message of the run (empty when it succeeds).
  std::string ErrorOf(std::string_view text, bool access = true) {
    std::unique_ptr<TContext> environment = Environment(access);
    return ErrorIn(*environment, text);
  }
  std::string ErrorIn(TContext& environment, std::string_view text) {
    try {
      RunIn(environment, text);
    } catch (const EScript& e) {
      return e.Message();
    }
    return "no error";
  }

  // A committed new T object; its IDO.
  uint32_t NewThing() {
    uint32_t ido = 0;
    Modify([&] {
      TActionCreateNewObject action;
      action.SetTypeId(thing_->IDT);
      ASSERT_TRUE(Context().ExecuteAction(action));
      ido = action.Ido();
    });
    return ido;
  }
  // Writes the atom's data into the attribute of the object, committed.
  void Write(uint32_t ido, int32_t ida, const TAtomValue& atom) {
    Modify([&] {
      TActionDObjSetCurrent current;
      current.SetObjAddr(TAtomDataAddr::CreateIdo(ido));
      Context().ExecuteAction(current);
      TActionSetAtomValue set;
      set.SetPath(AtomPathFromArrays({ida}, {0}));
      set.SetData(atom.GetData(), atom.GetDataSize());
      ASSERT_TRUE(Context().ExecuteAction(set));
    });
  }
  // The text of the attribute element's value as a read sees it ("" for none).
  std::string ValueText(uint32_t ido, int32_t ida, int32_t element = 0) {
    std::string text;
    Read([&] {
      std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(ido);
      std::unique_ptr<TCustomVal> node = object->GetAttrVal(ida, element);
      if (node && !node->IsNull()) text = node->GetText();
    });
    return text;
  }
  // The number of objects of T.
  int32_t ThingCount() {
    int32_t count = 0;
    Read([&] {
      std::unique_ptr<TStructValImpl> root = TStructValImpl::CreateByIdo(kRootObjectIdo);
      std::unique_ptr<TCustomVal> node = root->GetAttrVal(kThings, 0);
      count = dynamic_cast<TListVal&>(*node).Count();
    });
    return count;
  }
  void SetCurrent(uint32_t ido) { current_ = TAtomDataAddr::CreateIdo(ido); }

  TDBFuncManager registry_;
  TDeclaration* decl_ = nullptr;  // the data engine's
  TType* number_ = nullptr;
  TType* super_ = nullptr;
  TType* thing_ = nullptr;
  std::unique_ptr<TCachedReader> reader_;
  std::unique_ptr<TAtomDataAddr> current_;
};

}  // namespace zn::test
