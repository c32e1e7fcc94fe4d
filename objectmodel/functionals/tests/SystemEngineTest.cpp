// The system and modification-stamp functionals run by the data engine over the real
// registry: the task's description, the current user's login through the access layer,
// and the user and moment of the object's last modification from its stored header.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/TimeEngine.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/engine/transactions/omAccessLayer.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

// Incoming numbers of the registry.
constexpr int32_t kInfo = 83;
constexpr int32_t kCurrentUserLogin = 85;
constexpr int32_t kLastModifyUser = 86;
constexpr int32_t kLastModifyEvent = 87;

// The access layer as far as the login is concerned.
class TLoginServices final : public TAccessLayerServices {
 public:
  // The id is carried into the result, so "user12" can come out only if the functional passed on
  // the id set in the context.
  std::string UserLogin(uint32_t ido) override { return "user" + std::to_string(ido); }
  // From here on the overrides answer false, null or zero, or do nothing, except IsValueEmpty,
  // which answers true. A functional that needs more than a login gets no data from this class.
  bool SetCurrentObjectAction(const TAtomDataAddr&) override { return false; }
  bool SetCurrentObjectById(uint32_t) override { return false; }
  bool CreateObjectOfType(const TType&, uint32_t&) override { return false; }
  bool DeleteObjectById(uint32_t) override { return false; }
  bool SetCurrentAttrValue(int32_t, int32_t, std::unique_ptr<TAtomValue>) override { return false; }
  void RecalcAttribute(int32_t, int32_t) override {}
  std::unique_ptr<TCustomVal> GetObjAttrValue(uint32_t, const TAttr&, int32_t) override { return nullptr; }
  std::unique_ptr<TCustomVal> GetObjPathValue(uint32_t, const TAtomPath&) override { return nullptr; }
  std::unique_ptr<TCustomVal> GetObjValueByPath(uint32_t, const TAtomPath&) override { return nullptr; }
  bool IsValueEmpty(TStructVal&, int32_t, int32_t) override { return true; }
  uint32_t SystemUserIdo() override { return 0; }
  void EnsureDefaultUsers() override {}
  void RunDataVersionTasks(TTransactionEngine&) override {}
  void ConvertPersonalStore(const TObjServParams&, int32_t) override {}
};

// A test declares its attributes with Calculated, calls Install, takes an object from Begin and
// only then runs Recalculated on it. The attributes have to exist before Install.
class SystemEngineTest : public test::RegistryWaveTest {
 protected:
  // The base set-up comes first because the lines below already use declaration_ and number_.
  void SetUp() override {
    RegistryWaveTest::SetUp();
    text_ = declaration_->GetType(10);
    text_->SetAtomClass(&TAtomString::StaticClass());
    declaration_->GetType(13)->SetAtomClass(&TAtomEvent::StaticClass());
    user_ = test::AddType(*declaration_, "Пользователь"_cp, tkClass, {31});
    user_->GUID = std::string(metastd::kUserTypeGUID);
    test::AddAttr(*user_, "Тип"_cp, number_);
    test::AddAttr(*user_, "Удален"_cp, declaration_->GetType(4));
    test::AddAttr(*user_, "Сам"_cp, number_);
    // The four values set here are the ones the description test expects word for word: the task's
    // UID, metadata number 4, the modification date and the metadata UID.
    declaration_->GUID = "{TASK}";
    declaration_->VersionNum = 4;
    declaration_->LastModifyTime = "01.02.2026";
    declaration_->Version = "META";
  }
  void TearDown() override {
    // The login test installs a pointer to a local object, so the pointer is dropped here before
    // anything else is torn down. That test also relies on starting without an access layer.
    SetAccessLayerServices(nullptr);
    RegistryWaveTest::TearDown();
  }
  // Adds an attribute to type_ whose value the incoming functional numbered calc computes. The
  // physics value goes straight to AddAttr.
  TAttr& Calculated(std::string_view name, TType* type, int32_t calc, uint8_t physics = 0) {
    TAttr& attr = *test::AddAttr(*type_, name, type, physics);
    attr.SetCalcFunc(FuncManager().CreateFunc(fkIncoming, calc));
    return attr;
  }
  // The element after a recalculation, as its atom.
  const TAtomValue* Recalculated(TStructValImpl& object, TAttr& attr) {
    Data().Recalc(object, attr, 0);
    // The atom returned below is reached through value_, which this line replaces. A pointer from
    // one call must therefore not be used after the next call.
    value_ = object.GetAttrVal(attr.IDA, 0);
    return GetAtomOfOrNil(value_.get());
  }

  TType* text_ = nullptr;
  TType* user_ = nullptr;
  std::unique_ptr<TCustomVal> value_;
};

TEST_F(SystemEngineTest, InfoDescribesTheTaskAndItsData) {
  TAttr& info = Calculated("I", text_, kInfo);
  Install();
  TStructValImpl& object = Begin();
  const TAtomValue* atom = Recalculated(object, info);
  ASSERT_NE(atom, nullptr);
  const std::string text = Cp1251ToUtf8(atom->GetAsString());
  // The first four entries include their line break and so fix the whole line. The last one fixes
  // only the caption, since the rest of that line is left open.
  const std::vector<std::string> starts = {"UID задачи: {TASK}\r\n", "Номер метаданных в задаче: 4\r\n",
                                           "Последнее изменение: 01.02.2026\r\n", "UID метаданных: META\r\n",
                                           "Конструктор: "};
  size_t at = 0;
  for (const std::string& start : starts) {
    EXPECT_EQ(text.compare(at, start.size(), start), 0) << text;
    // Moves to the start of the next line. The first line is 24 bytes long in UTF-8, so its break
    // is found at 24 and the next comparison starts at 26.
    at = text.find("\r\n", at) + 2;
  }
  for (const char* caption : {"Объектов данных: ", "Состояние данных: "}) EXPECT_NE(text.find(caption), std::string::npos);
  const std::string last = "Версия данных в задаче: 0\r\n";
  EXPECT_EQ(text.substr(text.size() - last.size()), last) << "no data-version attribute";
  size_t lines = 0;
  for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++lines;
  // Five lines from the list above, two captions that are only searched for, and the closing
  // version line make 8.
  EXPECT_EQ(lines, 8u);
}

TEST_F(SystemEngineTest, TheCurrentUsersLoginComesFromTheAccessLayer) {
  TAttr& login = Calculated("L", text_, kCurrentUserLogin);
  Install();
  TStructValImpl& object = Begin();
  // This has to run before the services are installed, as it checks that a missing access layer
  // raises an error instead of giving an empty login.
  EXPECT_THROW(Recalculated(object, login), EZnException) << "no access layer installed";
  TLoginServices services;
  SetAccessLayerServices(&services);
  Context().SetUser(12);
  const TAtomValue* atom = Recalculated(object, login);
  ASSERT_NE(atom, nullptr);
  EXPECT_EQ(atom->GetAsString(), "user12");
}

TEST_F(SystemEngineTest, TheLastModificationComesFromTheObjectsHeader) {
  TAttr& who = Calculated("U", user_, kLastModifyUser, PhysOuter);
  TType* event = declaration_->GetType(13);
  TAttr& when = Calculated("E", event, kLastModifyEvent);
  when.Exactness = 6;  // seconds
  Install();
  // The same functional is asked about two targets: it takes the attribute of the user type and
  // refuses the event attribute.
  EXPECT_TRUE(dynamic_cast<const TInFuncClassOps&>(*who.CalcFunc()).AcceptsTarget(TFuncPnt(type_, &who, ifkCalculate, 0)));
  EXPECT_FALSE(dynamic_cast<const TInFuncClassOps&>(*who.CalcFunc()).AcceptsTarget(TFuncPnt(type_, &when, ifkCalculate, 0)));
  TStructValImpl& object = Begin();
  // An object without a stamp still yields an atom, holding MinEvent, and not a null pointer.
  const auto* never = dynamic_cast<const TAtomEvent*>(Recalculated(object, when));
  ASSERT_NE(never, nullptr);
  EXPECT_TRUE(never->GetPacked() == MinEvent) << "never modified: the empty event";

  // The user is a real object of user_, so the address read back can be compared with an id that
  // exists.
  const uint32_t user = TStructValImpl::CreateNewObject(*user_, 0)->GetIdo();
  Context().SetUser(user);
  // Taken before the stamp, so it is a lower bound for the stored moment.
  const TDateTime before = Now();
  // The stamp takes its user from the context, so SetUser must come first.
  Context().StampObject(object);
  const auto* address = dynamic_cast<const TAtomDataAddr*>(Recalculated(object, who));
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->GetIdo(), user);
  // value_ still belongs to the recalculation of who; the next Recalculated call replaces it.
  EXPECT_EQ(value_->GetType(), user_);
  const auto* stamped = dynamic_cast<const TAtomEvent*>(Recalculated(object, when));
  ASSERT_NE(stamped, nullptr);
  // The event is exact to seconds while Now() is finer: a stamp made at 12:00:00.7 may read back
  // as 12:00:00. One second, 1/86400 of a day, is allowed for that.
  EXPECT_GE(stamped->GetDateTime(), before - 1.0 / 86400);
  EXPECT_EQ(value_->GetType(), event);
}

}  // namespace
}  // namespace zn
