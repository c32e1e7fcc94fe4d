// The concrete limits through the data engine over the real registry: each limited
// attribute of one small type takes its parameters from constant sockets (the
// library's constant source) or from attributes of the object, and a refused write
// reaches the caller as the engine's limit violation and leaves the value as it was.
// The object guard is checked before any attribute of the object changes; in
// re-execution it only logs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omLimitsStd.h"
#include "objectmodel/functionals/omSourceFuncs.h"
#include "objectmodel/functionals/tests/FrameFixture.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

using test::TransactErrorOf;

const std::string kViolation = "Нарушение ограничения значения: ";

class LimitsStdEngineTest : public test::RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    logic_ = declaration_->GetType(4);
    declaration_->GetType(6)->SetAtomClass(&TAtomOperation::StaticClass());
    declaration_->GetType(10)->SetAtomClass(&TAtomString::StaticClass());
  }
  // A number attribute limited by the registry's class of that name.
  TAttr& Limited(std::string_view name, std::string_view limit, TType* type = nullptr) {
    TAttr& attr = *test::AddAttr(*type_, name, type != nullptr ? type : number_);
    std::unique_ptr<TFuncEx> func = test::RealRegistry().CreateFuncByName(fkIncoming, limit);
    if (func == nullptr) throw std::logic_error("no limit " + std::string(limit));
    attr.SetLimitFunc(std::move(func));
    attr.Exactness = 2;
    return attr;
  }
  // A constant socket with the text feeding parameter n of the attribute's limit.
  void Constant(TAttr& target, int32_t n, std::string_view text) {
    TSocket* socket = test::AddSocket(target);
    socket->Vector = svIn;
    socket->Kind = skConstant;
    socket->InFuncKind = ifkLimit;
    socket->INParam = n;
    std::unique_ptr<TFuncEx> source = test::RealRegistry().CreateFunc(fkSource, 1);
    source->GetParam(1)->SetAsString(text);
    socket->SetSourceFunc(std::move(source));
  }
  // The source attribute feeding parameter n of the attribute's limit.
  void FeedLimit(TAttr& source, TAttr& target, int32_t n) {
    TSocket* in = Connect(source, target).second;
    in->InFuncKind = ifkLimit;
    in->INParam = n;
  }
  TAttr& Logic(std::string_view name) { return *test::AddAttr(*type_, name, logic_); }
  void SetLogic(TStructValImpl& object, TAttr& attr, bool value) {
    std::unique_ptr<TAtomValue> atom = TAtomLogic::CreateValue(value);
    Data().SetValue(object, attr, nullptr, 0, 0, nullptr, atom.get(), 0);
  }
  // The refusal text of writing the value; empty when it passes (and then it is
  // written). The refusal names the limited attribute (nil: the written one).
  std::string Refusal(TStructValImpl& object, TAttr& attr, long double value, TAttr* limited = nullptr) {
    const long double before = Get(object, attr);
    std::optional<ETransactError> error = TransactErrorOf([&] { Set(object, attr, value); });
    if (!error) {
      EXPECT_EQ(Get(object, attr), value) << attr.Name << ": a passed value is written";
      return "";
    }
    EXPECT_EQ(error->Code(), 1);
    EXPECT_EQ(error->Attr(), limited != nullptr ? limited : &attr);
    EXPECT_EQ(Get(object, attr), before) << attr.Name << ": a refused value is not written";
    return Cp1251ToUtf8(error->BaseMessage());
  }

  TType* logic_ = nullptr;
};

TEST_F(LimitsStdEngineTest, NumberLimitsRefuseWithTheirTexts) {
  TAttr& zero = Limited("Z", "TInLimit_NumMoreEqualZero");
  TAttr& interval = Limited("I", "TInLimit_NumInterval");
  Constant(interval, 1, "1");
  Constant(interval, 2, "10");
  Constant(interval, 3, "Ошибка."_cp);
  TAttr& relative = Limited("R", "TInLimit_RelativeControl");
  Constant(relative, 1, "мало"_cp);
  Constant(relative, 2, ">=");
  Constant(relative, 3, "5");
  TAttr& noOp = Limited("R0", "TInLimit_RelativeControl");
  Constant(noOp, 3, "5");
  CalcAndInstall();

  TStructValImpl& object = Begin();
  const struct {
    TAttr* attr;
    long double value;
    const char* refusal;  // empty: passes
  } cases[] = {
      {&zero, 0, ""},
      {&zero, -0.01, "Значение должно быть > 0, текущее значение = -0,01"},
      {&interval, 1, ""},
      {&interval, 10, ""},
      {&interval, 10.5, "Ошибка. Значение должно быть больше 1,00 и меньше 10,00, текущее значение = 10,50"},
      {&interval, 0.5, "Ошибка. Значение должно быть больше 1,00 и меньше 10,00, текущее значение = 0,50"},
      {&relative, 5, ""},
      {&relative, 4, "мало"},
      {&relative, 7, ""},
      {&noOp, -100, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attr->Name + " " + std::to_string(static_cast<double>(c.value)));
    const std::string refusal = Refusal(object, *c.attr, c.value);
    EXPECT_EQ(refusal, *c.refusal == 0 ? "" : kViolation + c.refusal);
  }
}

// B raised above A is a condition check of A's limit: refused, and B keeps its value.
// An operation outside the comparisons fails the check.
TEST_F(LimitsStdEngineTest, RelativeControlChecksAWhenBOrTheOperationChanges) {
  TAttr& b = Attr("B");
  TAttr& op = *test::AddAttr(*type_, "Op", declaration_->GetType(6));
  TAttr& a = Limited("A", "TInLimit_RelativeControl");
  Constant(a, 1, "A < B"_cp);
  FeedLimit(op, a, 2);
  FeedLimit(b, a, 3);
  CalcAndInstall();

  TStructValImpl& object = Begin();
  Set(object, b, 5);
  std::unique_ptr<TAtomValue> moreEqual = TAtomOperation::CreateValue(coMoreEqual);
  Data().SetValue(object, op, nullptr, 0, 0, nullptr, moreEqual.get(), 0);
  Set(object, a, 7);
  EXPECT_EQ(Refusal(object, b, 10, &a), kViolation + "A < B") << "7 >= 10 does not hold";
  EXPECT_EQ(Refusal(object, b, 6, &a), "");
  EXPECT_EQ(Refusal(object, a, 5), kViolation + "A < B");

  std::unique_ptr<TAtomValue> outOfRange = TAtomOperation::CreateValue(14);
  EXPECT_EQ(test::RaisedBy([&] { Data().SetValue(object, op, nullptr, 0, 0, nullptr, outOfRange.get(), 0); }),
            "case Operation of: out of range");
}

// The permission false refuses a change with the joined texts; no permission source
// allows anything; the permission changed asks no objection of the value.
TEST_F(LimitsStdEngineTest, ChangePermissionRefusesChangesWhileTheSourceIsFalse) {
  TAttr& permission = Logic("Perm");
  TAttr& guarded = Limited("P", "TInLimit_ChangePermission");
  FeedLimit(permission, guarded, 1);
  Constant(guarded, 2, "a");
  Constant(guarded, 2, "b");
  TAttr& free = Limited("F", "TInLimit_ChangePermission");
  Constant(free, 2, "never");
  CalcAndInstall();

  TStructValImpl& object = Begin();
  EXPECT_EQ(Refusal(object, guarded, 5), "") << "no permission value: allowed";
  SetLogic(object, permission, false);
  EXPECT_EQ(Refusal(object, guarded, 6), kViolation + "ab");
  EXPECT_EQ(Refusal(object, free, 6), "");
  SetLogic(object, permission, true);
  EXPECT_EQ(Refusal(object, guarded, 6), "");
}

TEST_F(LimitsStdEngineTest, ListCountBoundsTheElements) {
  TAttr& list = Limited("L", "TInLimit_ListCount");
  list.Physic = MakePhysics(false, 1, false, false);
  list.KeyType = number_;
  Constant(list, 1, "много"_cp);
  Constant(list, 3, "3.9");
  TAttr& active = Logic("On");
  FeedLimit(active, list, 2);
  CalcAndInstall();

  TStructValImpl& object = Begin();
  const auto insert = [&](long double key) {
    std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps({static_cast<uint16_t>(list.IDA)}, {});
    std::unique_ptr<TAtomValue> k = TAtomFloat::CreateValue(key);
    std::unique_ptr<TAtomValue> d = TAtomFloat::CreateValue(key);
    Data().ListInsert(*path, k->GetData(), k->GetDataSize(), d->GetData(), d->GetDataSize(), 0);
  };
  const auto count = [&] {
    std::unique_ptr<TCustomVal> value = object.GetAttrVal(list.IDA, 0);
    auto* elements = dynamic_cast<TListVal*>(value.get());
    return elements != nullptr ? elements->Count() : 0;
  };
  for (int32_t key = 1; key <= 3; ++key) insert(key);
  std::optional<ETransactError> error = TransactErrorOf([&] { insert(4); });
  ASSERT_TRUE(error.has_value()) << "a fourth element passed a maximum of 3.9";
  EXPECT_EQ(Cp1251ToUtf8(error->BaseMessage()), kViolation + "много");
  EXPECT_EQ(count(), 3);

  SetLogic(object, active, false);
  insert(4);
  insert(5);
  EXPECT_EQ(count(), 5) << "switched off, any count passes";
}

class FixObjectModifyTest : public LimitsStdEngineTest {
 protected:
  void SetUp() override {
    LimitsStdEngineTest::SetUp();
    value_ = &Attr("V");
    active_ = &Logic("Active");
    inner_ = test::AddAttr(*type_, "Inner", test::AddType(*declaration_, "S", tkStruct, {}));
    flag_ = &Limited("Fixed", "TInLimit_FixObjectModify", logic_);
    FeedLimit(*active_, *flag_, 2);
    CalcAndInstall();
    object_ = &Begin();
  }
  // Limits only log in re-execution, where the flag's own refusals pass.
  void Reexecute(bool on) {
    TSessionContextImpl& context = ThreadContextImpl();
    context.AttachEngine(context.EngineIdentity(), context.Engine(), context.ObjService(), on);
  }
  void Fix(bool active) {
    Reexecute(true);
    SetLogic(*object_, *active_, active);
    SetLogic(*object_, *flag_, true);
    Reexecute(false);
  }

  TAttr* value_ = nullptr;
  TAttr* active_ = nullptr;
  TAttr* inner_ = nullptr;
  TAttr* flag_ = nullptr;
  TStructValImpl* object_ = nullptr;
};

TEST_F(FixObjectModifyTest, AFixedObjectRefusesChangesOfItsAttributes) {
  Set(*object_, *value_, 1);
  Fix(true);
  std::optional<ETransactError> error = TransactErrorOf([&] { Set(*object_, *value_, 2); });
  ASSERT_TRUE(error.has_value()) << "the fixed object was modified";
  EXPECT_EQ(Cp1251ToUtf8(error->BaseMessage()), "Модификация запрещена");
  EXPECT_EQ(error->Code(), 1);
  EXPECT_EQ(error->Attr(), flag_);
  ASSERT_NE(error->Object(), nullptr);
  EXPECT_TRUE(SameDataAddrPlace(error->Object(), &object_->Addr()));
  EXPECT_EQ(Get(*object_, *value_), 1);

  // The standard SELF and TYPE attributes pass.
  EXPECT_FALSE(TransactErrorOf([&] { Set(*object_, *AttrOfType(type_, 3), 9); }).has_value());
  EXPECT_FALSE(TransactErrorOf([&] { Set(*object_, *AttrOfType(type_, 1), 9); }).has_value());
  // The flag's own value check always refuses outside re-execution.
  EXPECT_TRUE(TransactErrorOf([&] { SetLogic(*object_, *flag_, false); }).has_value());
}

TEST_F(FixObjectModifyTest, InactiveControlPassesAndReexecutionOnlyLogs) {
  Fix(false);
  EXPECT_FALSE(TransactErrorOf([&] { Set(*object_, *value_, 2); }).has_value());
  EXPECT_EQ(Get(*object_, *value_), 2);

  Fix(true);
  Reexecute(true);
  Set(*object_, *value_, 3);
  Reexecute(false);
  EXPECT_EQ(Get(*object_, *value_), 3) << "re-execution keeps the change";
  EXPECT_TRUE(Logged("omInFuncSimplest", "Ограничение обнаружено, но проигнорировано: Модификация запрещена"));
}

}  // namespace
}  // namespace zn
