// The registry's source functionals and concrete limits: their numbers and texts, the
// constant's parameter handling, and the values the sources deliver inside a modify
// transaction of the engine (the transaction's time for "*", a new GUID for "*uid",
// the object's type name, the session's user and the super-object).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omLimitsStd.h"
#include "objectmodel/functionals/omSourceFuncs.h"
#include "objectmodel/functionals/tests/FrameFixture.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

// The registry is asked in both directions: from class to number, then from number to a new
// functional whose class, number and caption must lead back to the same row.
TEST(LimitAndSourceRegistryTest, TheClassesHaveTheirNumbersAndTexts) {
  const TFuncManagerImpl& r = test::RealRegistry();
  const struct {
    int32_t kind;
    const TClassInfo* funcClass;
    int32_t number;
    const char* caption;
  } rows[] = {
      {fkIncoming, &TInLimit_NumMoreEqualZero::StaticClass(), 22, "Число > 0"},
      {fkIncoming, &TInLimit_NumInterval::StaticClass(), 23, "Число в интервале"},
      {fkIncoming, &TInLimit_ChangePermission::StaticClass(), 66, "Ограничение модификации значения"},
      {fkIncoming, &TInLimit_RelativeControl::StaticClass(), 67, "контроль относительно другого значения"},
      {fkIncoming, &TInLimit_FixObjectModify::StaticClass(), 72, "Запрет модификации объекта"},
      {fkIncoming, &TInLimit_ListCount::StaticClass(), 77, "Ограничение на количество элементов в списке"},
      {fkSource, &TAtomConstSourceFunc::StaticClass(), 1, "Константное значение"},
      {fkSource, &TAttrIDASourceFunc::StaticClass(), 2, "IDA атрибута (НЕ ИСПОЛЬЗОВАТЬ)"},
      {fkSource, &TSourceFunc_CurrentUserAddr::StaticClass(), 3, "текущий пользователь"},
      {fkSource, &TSourceFunc_SuperObjectAddr::StaticClass(), 4, "Суперобъект"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.funcClass->Name);
    EXPECT_EQ(r.IndexOfClass(row.funcClass, row.kind), row.number);
    std::unique_ptr<TFuncEx> func = r.CreateFunc(row.kind, row.number);
    ASSERT_NE(func, nullptr);
    EXPECT_EQ(&func->ClassType(), row.funcClass);
    EXPECT_EQ(GetFuncDeclIndex(func.get()), row.number);
    EXPECT_EQ(Cp1251ToUtf8(func->GetDecl()->Caption()), row.caption);
  }
}

// Symbol, description, result type, shapes and parameters as the designer lists them.
TEST(LimitAndSourceRegistryTest, LimitDeclarations) {
  const TFuncManagerImpl& r = test::RealRegistry();
  // The cast gives null when the entry has another declaration class, so each row of the table
  // checks the pointer before it reads the fields.
  const auto decl = [&](int32_t n) { return dynamic_cast<const TInFuncDeclImpl*>(r.InDecls().GetItem(n)); };
  const struct {
    int32_t number;
    const char* symbol;
    uint8_t resultType;
    uint8_t shapes;
    const char* params;  // captions joined by "|"
  } rows[] = {
      {22, "Число > 0", 15, 168, ""},
      {23, "Число в интервале", 15, 168, "минимум|максимум|Строка ошибки"},
      {66, "Can Modify", 1, 188, "Разрешение на модификацию|Строка для генерации ошибки"},
      {67, "контроль относительно другого значения", 1, 188, "Текст ошибки|Операция сравнения|Второе значение"},
      {72, "Запрет модификации объекта", 1, 168, "Текст ошибки|Активен ли контроль (false)"},
      {77, "Ограничение на количество элементов в списке", 1, 156,
       "Текст ошибки|Активность ограничения|Максимальное количество элементов"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    const TInFuncDeclImpl* d = decl(row.number);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Cp1251ToUtf8(d->Fields.Symbol), row.symbol);
    EXPECT_EQ(d->ResultType, row.resultType);
    EXPECT_EQ(d->TargetShapes(), row.shapes);
    // Parameters count from 1 and a bar goes before each one but the first. Number 22 has none and
    // stays an empty string, while number 72 gives two captions with one bar between them.
    std::string params;
    for (int32_t n = 1; n <= d->Params().Count(); ++n)
      params += (n > 1 ? "|" : "") + Cp1251ToUtf8(d->Params().GetParam(n)->Caption());
    EXPECT_EQ(params, row.params);
  }
  EXPECT_EQ(Cp1251ToUtf8(decl(67)->Fields.Description),
            "Поддерживаемые операции: =, >, >=, <, <=. Атрибут, на который устанавливается функционал - A, "
            "Второе значение - В. Тогда выражение задается: А операция B. Ошибка генерируется, если "
            "результат false.");
  // The mixed letters: "- A" and the last "B" Latin, "- В" and "А операция" Cyrillic.
  const std::string description = decl(67)->Fields.Description;
  // The searches run on the stored Cp1251 bytes, where Latin B is 0x42 and the Cyrillic letter of
  // the same look is 0xC2. A letter from the wrong alphabet is caught here even if the expected
  // text above was mistyped the same way.
  EXPECT_NE(description.find("- A,"), std::string::npos);
  EXPECT_NE(description.find("- \xC2."), std::string::npos);
  EXPECT_NE(description.find("\xC0 \xEE\xEF\xE5\xF0\xE0\xF6\xE8\xFF B."), std::string::npos);
  // Item counts from 1 like GetParam: number 67 has three parameters and its last one is read
  // below as Item(3).
  const TInParamRec* multi = decl(66)->Params_.Item(2);
  EXPECT_TRUE(multi->MultiSource);
  EXPECT_EQ(Cp1251ToUtf8(multi->Hint), "Можно использовать много источников значения");
  const TInParamRec* second = decl(67)->Params_.Item(3);
  EXPECT_TRUE(second->AllowsSetSource && second->HandlesUnset && !second->HandlesReset);
  EXPECT_TRUE(decl(72)->Params_.Item(2)->MultiSource);
}

TEST(LimitAndSourceRegistryTest, TheConstantHoldsOneStringParameter) {
  std::unique_ptr<TFuncEx> func = test::RealRegistry().CreateFunc(fkSource, 1);
  ASSERT_NE(func, nullptr);
  EXPECT_EQ(func->GetParamCount(), 1);
  ASSERT_NE(func->GetParam(1), nullptr);
  EXPECT_EQ(func->GetParam(1)->GetAsString(), "");
  EXPECT_EQ(func->GetText(), "");
  // The text is set through the pointer GetParam returns, and GetText must follow at once. The
  // parameter therefore has to be the functional's live value and no copy.
  func->GetParam(1)->SetAsString("abc");
  EXPECT_EQ(func->GetText(), "abc") << "the parameter is the constant itself";
  TFuncExOps* ops = FuncOps(func.get());
  ASSERT_NE(ops, nullptr);
  EXPECT_EQ(Cp1251ToUtf8(ops->GetParamCaption(1)), "значение");
  // Indexes on both sides of the one valid number are refused, by the functional itself as well as
  // by its parameter operations.
  for (const auto& call : std::initializer_list<std::function<void()>>{
           [&] { func->GetParam(2); }, [&] { func->CreateDefaultParam(2); },
           [&] { ops->GetParamCaption(0); }}) {
    EXPECT_EQ(test::RaisedBy(call), "CASE OUT OF RANGE: index");
  }
  // SetParam takes over the atom and, unlike GetParam, does not check the index: 5 reaches the
  // same constant as 1.
  ops->SetParam(5, TAtomString::CreateValue("x"));
  EXPECT_EQ(func->GetText(), "x") << "any index sets the constant";
  // A number atom is refused because the constant holds a string. Only the fact of an exception is
  // checked, so its wording may change.
  EXPECT_FALSE(test::RaisedBy([&] { ops->SetParam(1, TAtomFloat::CreateValue(1)); }).empty());

  // The clone is taken after the refused number, so the text "x" in it also shows that the failed
  // call left the earlier constant in place.
  std::unique_ptr<TFunctional> copy = CloneFunctional(func.get());
  EXPECT_EQ(copy->GetText(), "x");
  EXPECT_EQ(&copy->ClassType(), &TAtomConstSourceFunc::StaticClass());
}

// Fixture for sources evaluated in a running transaction. SetUp completes the declaration and
// installs it, BeginAt opens the transaction with a current object, and only then can a test ask a
// source for its value.
class SourceValueTest : public test::RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    TDeclaration& decl = *declaration_;
    // The constant source is given a target type and has to build an atom for it, so the types the
    // tests ask for get their atom classes before the declaration is installed.
    decl.GetType(10)->SetAtomClass(&TAtomString::StaticClass());
    decl.GetType(11)->SetAtomClass(&TAtomDate::StaticClass());
    decl.GetType(12)->SetAtomClass(&TAtomTime::StaticClass());
    blob_ = test::AddType(decl, "Blob", tkUnbounded);
    blob_->SetAtomClass(&TAtomExternal::StaticClass());
    users_ = test::AddType(decl, "Users", tkClass, {31});
    // Class 30 is the super-object's class in these tests. This attribute is the only thing here
    // that ties the current user to the class Users, which the user source must later report as
    // its value's type.
    test::AddAttr(*decl.GetType(30), "текущий пользователь"_cp, users_, 8);
    Install();
  }
  // A modify transaction at the time, with a new object of W current.
  TStructValImpl& BeginAt(double time) {
    Engine().BeginModify(0, false, time);
    // The new object is passed straight on to SetCurrentObject, so the reference for the caller is
    // fetched back from the context. The transaction has to be open before this step.
    Data().SetCurrentObject(TStructValImpl::CreateNewObject(*type_, 0));
    return *Context().GetCurrentObject();
  }
  TDeclaration& Decl() { return *Context().GetDeclaration(); }
  // Evaluates a constant with the given text for the type numbered idt. The functional dies when
  // this returns, so the value it delivers must not depend on it.
  std::unique_ptr<TCustomVal> Constant(std::string_view text, TStructVal* object, int32_t idt) {
    std::unique_ptr<TFuncEx> func = test::RealRegistry().CreateFunc(fkSource, 1);
    func->GetParam(1)->SetAsString(text);
    return dynamic_cast<TSourceFunc&>(*func).GetValue(object, nullptr, Decl().GetType(idt));
  }

  TType* blob_ = nullptr;
  TType* users_ = nullptr;
};

TEST_F(SourceValueTest, TheConstantsSpecialTexts) {
  // The fraction .75 of a day is 18 hours, or 64800 seconds, which is what the time type must give
  // below. The whole part carries the date.
  const double time = 45678.75;  // 18:00:00
  TStructValImpl& object = BeginAt(time);
  const TEvent moment = DateTimeToEvent(time);
  const TEvent today = DateTimeToEvent(Now());
  // If both dates were equal, a source that read the system clock instead of the transaction's
  // time would still pass.
  ASSERT_FALSE(moment.Date == today.Date) << "the test's time must not be today";

  // One text gives two results by target type: "*" yields the transaction's day for type 11 and
  // its time of day for type 12.
  std::unique_ptr<TCustomVal> date = Constant("*", &object, 11);
  EXPECT_EQ(dynamic_cast<TAtomDate*>(GetAtomOfOrNil(date.get()))->GetPacked(), moment.Date);
  std::unique_ptr<TCustomVal> clock = Constant("*", &object, 12);
  EXPECT_EQ(ValAsTime(clock.get(), 0), 18u * 3600u);

  const int32_t kString = 10;
  // For a string target "*" has no special meaning and stays as it is. The class name text is
  // recognised in any letter case and with blanks around it, while "*UID" in capitals remains
  // plain text: only the small letters used below make a GUID.
  const struct {
    const char* constant;
    const char* text;
  } texts[] = {
      {"*", "*"}, {"*UID", "*UID"}, {" *GetClassName ", "W"}, {"*getclassname", "W"}, {"plain", "plain"},
  };
  for (const auto& row : texts) {
    SCOPED_TRACE(row.constant);
    EXPECT_EQ(ValAsString(Constant(row.constant, &object, kString).get(), "?"), row.text);
  }

  // The same constant is evaluated twice in one transaction and for one object, so the GUID must
  // be made on each call and not kept per transaction.
  const std::string first = ValAsString(Constant("*uid", &object, kString).get(), "");
  const std::string second = ValAsString(Constant("*uid", &object, kString).get(), "");
  EXPECT_NE(first, second);
  for (const std::string& guid : {first, second}) {
    // 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
    ASSERT_EQ(guid.size(), 38u) << guid;
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
  }

  // The control byte at the end shows that the text goes into external data byte by byte, with
  // nothing trimmed or converted.
  std::unique_ptr<TCustomVal> external = Constant("ab\x01", &object, blob_->IDT);
  const TAtomValue* block = GetAtomOfOrNil(external.get());
  ASSERT_EQ(block->GetDataSize(), 3) << "the bytes without terminator";
  EXPECT_EQ(std::string(static_cast<const char*>(block->GetData()), 3), "ab\x01");

  // A text that is neither special nor readable as a date raises an error; it does not turn into
  // an empty date.
  EXPECT_FALSE(test::RaisedBy([&] { Constant("not a date", &object, 11); }).empty());
}

TEST_F(SourceValueTest, TheUserAndTheSuperObject) {
  TStructValImpl& object = BeginAt(1.0);
  // The user source must deliver this number as the object part of the address; the super-object's
  // address has object number 1 whatever the user is.
  Context().SetUser(17);
  const TFuncManagerImpl& r = test::RealRegistry();
  const struct {
    int32_t number;
    const char* text;
    uint32_t ido;
    TType* type;
  } rows[] = {
      {3, "текущий пользователь", 17, users_},
      {4, "суперобъект", 1, Decl().GetType(30)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    std::unique_ptr<TFuncEx> func = r.CreateFunc(fkSource, row.number);
    auto& source = dynamic_cast<TSourceFunc&>(*func);
    EXPECT_EQ(Cp1251ToUtf8(func->GetText()), row.text);
    EXPECT_EQ(source.GetPhysics(), 8);
    // No target type is passed here, unlike in Constant above, so the source itself has to supply
    // the type that is checked at the end of the loop.
    std::unique_ptr<TCustomVal> value = source.GetValue(&object, nullptr);
    const auto* addr = dynamic_cast<const TAtomDataAddr*>(GetAtomOfOrNil(value.get()));
    ASSERT_NE(addr, nullptr);
    EXPECT_EQ(addr->GetIdo(), row.ido);
    EXPECT_EQ(value->GetType(), row.type);
  }
  // The constant and the attribute number source report physics 0, in contrast to the 8 of the two
  // address sources above.
  for (int32_t n : {1, 2}) {
    std::unique_ptr<TFuncEx> func = r.CreateFunc(fkSource, n);
    EXPECT_EQ(dynamic_cast<TSourceFunc&>(*func).GetPhysics(), 0);
  }
  std::unique_ptr<TFuncEx> ida = r.CreateFunc(fkSource, 2);
  EXPECT_TRUE(ida->isSelfDependent());
  EXPECT_EQ(ida->GetText(), "TAttrIDASourceFunc");
  // Number 2 can be created and described, but its value method is abstract, so asking for a value
  // raises an error even inside a proper transaction.
  EXPECT_THROW(dynamic_cast<TSourceFunc&>(*ida).GetValue(&object, nullptr), EAbstractError);
}

}  // namespace
}  // namespace zn

namespace zn {
namespace {

// The permission's value check over a frame double: the engine never asks it for an
// unchanged value, so writing the same value again is shown here.
class ChangePermissionFrameTest : public test::FrameTest {};

TEST_F(ChangePermissionFrameTest, TheSameValueAgainPassesWhateverThePermission) {
  std::unique_ptr<TFuncEx> func = test::RealRegistry().CreateFunc(fkIncoming, 66);
  auto& limit = dynamic_cast<TInLimit_ChangePermission&>(*func);
  const auto logic = [&](bool value) {
    return CreateAtomValOf(decl_.GetType(4), TAtomLogic::CreateValue(value), vcSimple);
  };
  const auto text = [&](std::string_view value) {
    return TAtomValImpl::Create(TAtomString::CreateValue(value), nullptr);
  };
  // A permission of false refuses 5 to 6 and also the first value 6 where there was none, but lets
  // 5 to 5 through because nothing changes. Without a permission source the change is allowed,
  // just as with true.
  const struct {
    std::optional<bool> permission;  // nullopt: no source
    test::TSrc oldValue;
    test::TSrc newValue;
    bool passes;
  } cases[] = {
      {false, 5, 5, true},  {false, 5, 6, false}, {false, std::nullopt, 6, false},
      {true, 5, 6, true},   {std::nullopt, 5, 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.permission.value_or(-1) << " " << c.oldValue.value_or(-1) << " "
                                    << c.newValue.value_or(-1));
    // The old value belongs to the frame and the new one to the execution's single value; the
    // check compares the two.
    test::TTestFrame& frame = NewFrame(c.oldValue);
    exec_->single.SetNewValue(test::Number(number_, c.newValue));
    if (c.permission) frame.sources[1].push_back(logic(*c.permission));
    // The error text comes from two sources and must be joined in their order to "ab". A passing
    // case has the same sources but must leave the message empty.
    frame.sources[2].push_back(text("a"));
    frame.sources[2].push_back(text("b"));
    std::string message;
    EXPECT_EQ(limit.CheckValue(frame, exec_->single, message), c.passes);
    EXPECT_EQ(message, c.passes ? "" : "ab");
  }
  // The limit has two parameters, so 3 is the first number out of range.
  EXPECT_EQ(test::RaisedBy([&] { limit.GetParamType(3, Point()); }), "CASE OUT OF RANGE: Param");
}

}  // namespace
}  // namespace zn
