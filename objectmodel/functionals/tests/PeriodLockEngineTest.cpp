// The period lock over the real registry: a lock class whose date is handed on through a
// date-forwarding functional keeps the lock on (its preparation looks the fed attribute's
// holder up over every type), and the lock class and its descendants are refused through
// the engine.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/tests/EngineTestSupport.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

std::unique_ptr<TAtomDate> Date(std::string_view text) {
  std::unique_ptr<TAtomDate> date = TAtomDate::CreateValue(0);
  date->SetAsString(text);
  return date;
}

class PeriodLockEngineTest : public test::RegistryWaveTest {
 protected:
  void SetUp() override {
    RegistryWaveTest::SetUp();
    dateType_ = declaration_->GetType(11);
    dateType_->SetAtomClass(&TAtomDate::StaticClass());
  }
  TAttr& DateAttr(TType& type, std::string_view name) {
    TAttr& attr = *test::AddAttr(type, name, dateType_);
    attr.Exactness = 3;  // whole dates
    return attr;
  }
  void SetDate(TStructValImpl& object, TAttr& attr, std::string_view date) {
    std::unique_ptr<TAtomDate> atom = Date(date);
    Data().SetValue(object, attr, nullptr, 0, 0, nullptr, atom.get(), 0);
  }
  // A new object of the type, made current; its address.
  std::unique_ptr<TAtomDataAddr> NewObject(TType& type) {
    Data().SetCurrentObject(TStructValImpl::CreateNewObject(type, 0));
    return CloneAsDataAddr(&Context().GetCurrentObject()->Addr());
  }
  // The refusal of an action that the engine runs on the object; empty when it runs.
  std::string ActionRefusal(const TAtomDataAddr& object) {
    Data().SetCurrentObject(TStructValImpl::CreateByAddr(object));
    test::TTestAction action("check", 0, 0);
    std::optional<ETransactError> error =
        test::TransactErrorOf([&] { Data().ExecuteAction(action, 0); });
    return error ? Cp1251ToUtf8(error->Message()) : std::string();
  }

  TType* dateType_ = nullptr;
};

TEST_F(PeriodLockEngineTest, ADateForwardedByTheLockClassKeepsTheLockOnForItAndItsDescendants) {
  // W (the fixture's class) holds the lock's date D, which feeds its date E through the
  // plain equality, a date-forwarding functional; K inherits both from W.
  TAttr& lockDate = DateAttr(*type_, "D");
  TAttr& fed = DateAttr(*type_, "E");
  fed.SetCalcFunc(test::RealRegistry().CreateFuncByName(fkIncoming, "TInFunc_AnySimpleEqual"));
  ASSERT_NE(fed.CalcFunc(), nullptr);
  ASSERT_TRUE(FuncManager().IsDateForwarding(
      dynamic_cast<const TIncomingFunc&>(*fed.CalcFunc()).GetInDecl()));
  Connect(lockDate, fed);
  TType& descendant = *test::AddType(*declaration_, "K", tkClass, {type_->IDT});
  for (int32_t ida = 1; ida <= type_->AttrCount(); ++ida) test::InheritAttr(descendant, *type_, ida);
  CalcAndInstall();

  Begin();
  struct TCase {
    TType* type;
    const char* date;
    bool refused;
  } cases[] = {{type_, "01.01.2024", true},
               {type_, "02.01.2024", false},
               {&descendant, "31.12.2023", true},
               {&descendant, "02.01.2024", false}};
  std::vector<std::unique_ptr<TAtomDataAddr>> objects;
  for (const TCase& c : cases) {
    objects.push_back(NewObject(*c.type));
    SetDate(*Context().GetCurrentObject(), lockDate, c.date);
  }
  TDataEngineParams& params = Data().MutableParams();
  params.SetLockClass(type_->IDT);
  params.SetLockAttr(lockDate.IDA);
  params.SetLockDate(Date("01.01.2024"));
  Data().ModifyLocker().Reset();

  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ActionRefusal(*objects[i]),
              cases[i].refused
                  ? "Запрещено модифицировать объекты прошлых периодов. / Ограничено датой = 01.01.2024"
                  : "");
  }
  EXPECT_TRUE(Data().ModifyLocker().IsActive(Data()));
  EXPECT_EQ(Data().ModifyLocker().LockAttrOf(Data(), type_->IDT), lockDate.IDA);
  EXPECT_EQ(Data().ModifyLocker().LockAttrOf(Data(), descendant.IDT), lockDate.IDA);
  for (const std::string& line : LogLines("omDataEngine"))
    EXPECT_NE(line.rfind("Ошибка в блокераторе модификации", 0), 0u) << line;
}

}  // namespace
}  // namespace zn
