// The data engine's guards: the value domain of references, limit violations, the debug
// events and the period lock.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/dataengine/omDebugEvent.h"
#include "objectmodel/engine/tests/EngineTestSupport.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/TransactErrors.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddType;
using test::ErrorOf;

// The transaction error a call raises, copied; nil when it raises none.
std::unique_ptr<ETransactError> TransactErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETransactError& error) {
    // Only the base part is copied, so the class that was thrown is lost and needs its own
    // EXPECT_THROW, as in the first domain test. Exceptions of other classes are not caught and
    // fail the running test.
    return std::make_unique<ETransactError>(error);
  }
  return nullptr;
}

std::unique_ptr<TAtomDate> Date(std::string_view text) {
  std::unique_ptr<TAtomDate> date = TAtomDate::CreateValue(0);
  date->SetAsString(text);
  return date;
}

// W (32) with a reference to W, the descendants A (33) and B (34) of W, and U (35)
// unrelated.
class DomainTest : public test::WaveTest {
 protected:
  void SetUp() override {
    WaveTest::SetUp();
    TDeclaration& decl = *declaration_;
    // ref_ has to exist before Descendant runs, because a descendant copies the attributes its
    // parent has at that moment. One added later must be inherited by hand, as ModifyLockerTest
    // does with its date.
    ref_ = AddAttr(*type_, "Ref", type_);
    a_ = Descendant("A");
    b_ = Descendant("B");
    u_ = AddType(decl, "U", tkClass, {31});
    AddAttr(*u_, "Тип"_cp, number_);
    AddAttr(*u_, "Удален"_cp, decl.GetType(4));
    AddAttr(*u_, "Сам"_cp, number_);
  }
  TType* Descendant(std::string_view name) {
    TType* type = AddType(*declaration_, name, tkClass, {type_->IDT});
    for (int32_t ida = 1; ida <= type_->AttrCount(); ++ida) test::InheritAttr(*type, *type_, ida);
    return type;
  }

  TAttr* ref_ = nullptr;
  TType* a_ = nullptr;
  TType* b_ = nullptr;
  TType* u_ = nullptr;
};

TEST_F(DomainTest, EachFailedRuleRaisesItsCodeAndCheckOnlyAnswersFalse) {
  // A stands in both lists so that the three types reach three different rules: U is no descendant
  // of W (code 1), B is one but is missing from the legal list (code 2), A passes the legal list
  // and then meets the taboo (code 3).
  ref_->VTL_LEGAL.Add(a_);
  ref_->VTL_TABOO.Add(a_);
  Install();
  Data().MutableParams().LogDomain = true;
  Begin();
  struct TCase {
    TType* type;
    const char* code;
  } cases[] = {{u_, "код 1"}, {b_, "код 2"}, {a_, "код 3"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_FALSE(Data().CheckTypeDomain(*ref_, c.type, true));
    std::unique_ptr<ETransactError> error =
        TransactErrorOf([&] { Data().CheckTypeDomain(*ref_, c.type, false); });
    ASSERT_NE(error, nullptr);
    EXPECT_THROW(Data().CheckTypeDomain(*ref_, c.type, false), ETransactValueDomain);
    EXPECT_EQ(Cp1251ToUtf8(error->Message()), "Несоответствие типа значения сужению домена атрибута");
    EXPECT_NE(Cp1251ToUtf8(error->FullText()).find(c.code), std::string::npos);
  }
  EXPECT_TRUE(Logged("omDataEngine", ".Тип значения не соответствует типу атрибута! Запрет домена"));
  EXPECT_TRUE(Logged("omDataEngine", ".Тип занчения [A]"));

  // The self attribute and a superclass reference have no domain.
  EXPECT_TRUE(Data().CheckTypeDomain(*type_->SelfAttr(), u_, false));
  EXPECT_FALSE(TDataEngineImpl::HasValueDomain(*type_->SelfAttr()));
}

// The domain is judged by the class of the object referred to: with A alone legal, the object of A
// passes and the one of B is refused, as an atom and as a value.
TEST_F(DomainTest, AtomsAndValuesCheckTheReferencedObject) {
  ref_->VTL_LEGAL.Add(a_);
  Install();
  Begin();
  std::unique_ptr<TStructValImpl> inA = TStructValImpl::CreateNewObject(*a_, 0);
  std::unique_ptr<TStructValImpl> inB = TStructValImpl::CreateNewObject(*b_, 0);
  std::unique_ptr<TAtomDataAddr> none = TAtomDataAddr::CreateIdo(0);
  // A zero address and a null pointer both pass, although no class can be matched with the legal
  // list.
  EXPECT_TRUE(Data().CheckAtomDomain(*ref_, none.get(), false));
  EXPECT_TRUE(Data().CheckAtomDomain(*ref_, nullptr, false));
  EXPECT_TRUE(Data().CheckAtomDomain(*ref_, &inA->Addr(), false));
  EXPECT_FALSE(Data().CheckAtomDomain(*ref_, &inB->Addr(), true));
  EXPECT_TRUE(Data().CheckValueDomain(*ref_, inA.get(), false));
  EXPECT_NE(TransactErrorOf([&] { Data().CheckValueDomain(*ref_, inB.get(), false); }), nullptr);
  std::unique_ptr<TCustomVal> number = test::NumberNode(number_, 1);
  std::unique_ptr<TAtomFloat> atom = TAtomFloat::CreateValue(1);
  EXPECT_NE(ErrorOf([&] { Data().CheckAtomDomain(*ref_, atom.get(), false); }), "");
  // A value that is neither a structure nor an atom (a list) breaks the caller's contract:
  // the algorithmic error, even when the caller only checks.
  std::unique_ptr<TInnerListValImpl> list = TInnerListValImpl::CreateEmpty();
  for (const bool checkOnly : {false, true})
    EXPECT_EQ(ErrorOf([&] { Data().CheckValueDomain(*ref_, list.get(), checkOnly); }),
              "Алгоритмическая ошибка ... AValue is "_cp + std::string(list->ClassName()));
}

TEST_F(DomainTest, ALimitViolationIsKindOneAndOnlyLoggedInReexecution) {
  Install();
  TStructValImpl& object = Begin();
  // The caller's reason is appended to a fixed prefix, and the address passed in comes back as the
  // error's object. Code 1 differs from the code 0 of the lock refusals below.
  std::unique_ptr<ETransactError> error =
      TransactErrorOf([&] { Data().RaiseLimitViolation(&object.Addr(), ref_, "мало"_cp, 0); });
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->Code(), 1);
  EXPECT_EQ(Cp1251ToUtf8(error->Message()), "Нарушение ограничения значения: мало");
  ASSERT_NE(error->Object(), nullptr);
  EXPECT_EQ(error->Object()->GetIdo(), object.GetIdo());
  Engine().EndModify(false);

  Engine().EnterReexecMode();
  Engine().BeginModify(0, false, 0.0);
  // In reexecution the same call returns normally, so an exception here would fail the test. The
  // object may be null, and the log line is what remains of the violation.
  Data().RaiseLimitViolation(nullptr, ref_, "мало"_cp, 0);
  Engine().EndModify(false);
  Engine().LeaveReexecMode();
  EXPECT_TRUE(Logged("omDataEngine", "Нарушение ограничения значения: мало"));
}

// --- Debug events --------------------------------------------------------------------

struct TEventLog {
  std::vector<std::vector<int32_t>> events;  // kind, begin, IDA, element
  const TDEDebugEvent* object = nullptr;
};

void RecordEvent(void* receiver, const TDEDebugEvent& event) {
  auto& log = *static_cast<TEventLog*>(receiver);
  // The fields are copied because the event does not own its address and its object serves the
  // thread's later events too, so a kept pointer would show newer values.
  log.events.push_back({event.kind, event.begin, event.ida, event.element});
  log.object = &event;
  EXPECT_TRUE(event.IsDataEvent());
  EXPECT_FALSE(event.OwnsAddress());
}

TEST_F(DomainTest, ModificationsReportOpeningAndClosingToTheHandlerInTheirThread) {
  TAttr& a = Attr("A");
  TAttr& s = Attr("S", 1);
  Connect(a, s);
  Install();
  // No handler: a wave makes no event object. The event object lives as long as its
  // thread, so a fresh thread shows it (this one may keep an earlier case's).
  bool made = true;
  // The wave and the question about the event object must run in one thread, since the object is
  // per thread. The join makes the plain bool readable afterwards.
  std::thread fresh([&] {
    TStructValImpl& object = Begin();
    Set(object, a, 1);
    made = TDataEngineImpl::ThreadDebugEvent() != nullptr;
    Engine().EndModify(false);
  });
  fresh.join();
  EXPECT_FALSE(made);
  TStructValImpl& object = Begin();
  Set(object, a, 1);

  TEventLog log;
  Data().SetDebugHandler(&RecordEvent, &log);
  // Setting A opens its point, and the connection then opens S inside it. S closes first and A
  // last, so the begin flags read 1, 1, 0, 0.
  Set(object, a, 2);
  // The engine holds a pointer to the local log, so the handler is detached before the log goes
  // out of scope.
  Data().SetDebugHandler(nullptr, nullptr);
  // A point closes after the points its wave opened.
  const std::vector<std::vector<int32_t>> expected = {
      {4, 1, a.IDA, 0}, {4, 1, s.IDA, 0}, {4, 0, s.IDA, 0}, {4, 0, a.IDA, 0}};
  EXPECT_EQ(log.events, expected);
  EXPECT_EQ(log.object, TDataEngineImpl::ThreadDebugEvent());

  // Another thread fills an object of its own.
  const TDEDebugEvent* other = nullptr;
  TEventLog otherLog;
  Data().SetDebugHandler(&RecordEvent, &otherLog);
  std::thread thread([&] {
    Data().DebugEvent(5, 1, 0, a.IDA, type_->IDT, nullptr);
    other = TDataEngineImpl::ThreadDebugEvent();
  });
  thread.join();
  Data().SetDebugHandler(nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  // The first thread's object is still alive while the second thread makes its own, so the two
  // addresses must differ. Only the addresses are compared, as the second object ends with its
  // thread.
  EXPECT_NE(other, log.object);
}

TEST(DebugEventTest, ADeepCloneOwnsCopiesOfTheAtoms) {
  std::unique_ptr<TAtomDate> date = Date("01.01.2024");
  std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateIdo(7);
  TDEDebugEvent event(4, 1, date.get(), address.get(), 0, nullptr, 32, nullptr, "t", 5, 2);
  // A shallow clone borrows the atoms, so it may not be used after date is gone. The deep one
  // below owns equal copies at other addresses and can outlive the sources.
  std::unique_ptr<TDEDebugEvent> shallow = TDEDebugEvent::Clone(event, false);
  EXPECT_EQ(shallow->AtomA(), date.get());
  EXPECT_FALSE(shallow->OwnsAtomA());
  std::unique_ptr<TDEDebugEvent> deep = TDEDebugEvent::Clone(event, true);
  ASSERT_NE(deep->AtomA(), nullptr);
  EXPECT_NE(deep->AtomA(), date.get());
  EXPECT_TRUE(deep->OwnsAtomA());
  EXPECT_TRUE(deep->OwnsAddress());
  EXPECT_EQ(deep->Address()->GetIdo(), 7u);
  EXPECT_EQ(deep->AtomA()->GetAsString(), "01.01.2024");
  EXPECT_FALSE(TDEDebugEvent(6, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, "", 0, 0).IsDataEvent());
}

// --- The period lock -----------------------------------------------------------------

class ModifyLockerTest : public DomainTest {
 protected:
  void SetUp() override {
    DomainTest::SetUp();
    TType* dateType = declaration_->GetType(11);
    dateType->SetAtomClass(&TAtomDate::StaticClass());
    date_ = AddAttr(*type_, "Дата"_cp, dateType);
    date_->Exactness = 3;  // whole dates: day, month and year
    // The descendants were made before the date attribute: give them its record.
    test::InheritAttr(*a_, *type_, date_->IDA);
    test::InheritAttr(*b_, *type_, date_->IDA);
  }
  // Sets the locked class, its date attribute and, unless fixed is null, the cutoff. Reset then
  // drops the prepared record, so the next check or Prepare reads these parameters instead of
  // keeping the old state.
  void Lock(const char* fixed) {
    TDataEngineParams& params = Data().MutableParams();
    params.SetLockClass(type_->IDT);
    params.SetLockAttr(date_->IDA);
    if (fixed != nullptr) params.SetLockDate(Date(fixed));
    Data().ModifyLocker().Reset();
  }
  // A new object of the type with the date (nullptr: none), made current.
  TStructValImpl& Dated(TType& type, const char* date) {
    Data().SetCurrentObject(TStructValImpl::CreateNewObject(type, 0));
    TStructValImpl& object = *Context().GetCurrentObject();
    if (date != nullptr) {
      std::unique_ptr<TAtomDate> atom = Date(date);
      bool changed = false;
      // Once the lock is on, this call is itself checked, so the tests make their objects with old
      // dates before they call Lock.
      Data().SetValue(object, *date_, &changed, 0, 0, nullptr, atom.get(), 0);
    }
    return object;
  }
  // The check of an action on the current object, or else on the target.
  std::unique_ptr<ETransactError> ActionError(const TAtomDataAddr* target = nullptr) {
    test::TTestAction action("check", 0, 0);
    action.Target = CloneAsDataAddr(target);
    return TransactErrorOf([&] { Data().ModifyLocker().Check(Data(), Data().GetDeclaration(), action); });
  }
  std::unique_ptr<ETransactError> SetDateError(TStructValImpl& object, const char* date) {
    std::unique_ptr<TAtomDate> atom = Date(date);
    // The locker is not called here: the refusal has to come out of SetValue, which shows that the
    // engine checks a new date on its own.
    return TransactErrorOf([&] {
      bool changed = false;
      Data().SetValue(object, *date_, &changed, 0, 0, nullptr, atom.get(), 0);
    });
  }

  TAttr* date_ = nullptr;
};

TEST_F(ModifyLockerTest, TheClassAndItsDescendantsAreMarkedWithTheDateAttribute) {
  Install();
  Begin();
  Lock("01.01.2024");
  TModifyLocker& locker = Data().ModifyLocker();
  // The parameters are set, but the record is built later, by the first Check or Prepare, so the
  // lock still reads as off.
  EXPECT_FALSE(locker.IsActive(Data()));
  test::TTestAction action("check", 0, 0);
  // With the current object taken away and no target in the action there is nothing to refuse, yet
  // the check still prepares the record, as the next lines show.
  std::unique_ptr<TStructValImpl> dropped = Context().TakeCurrentObject();
  EXPECT_EQ(TransactErrorOf([&] { locker.Check(Data(), Data().GetDeclaration(), action); }), nullptr);
  EXPECT_TRUE(locker.IsActive(Data()));
  // Descendants get the attribute of the locked class, here date_->IDA for W, A and B. U is
  // unrelated and gives 0, which means no lock attribute.
  EXPECT_EQ(locker.LockAttrOf(Data(), type_->IDT), date_->IDA);
  EXPECT_EQ(locker.LockAttrOf(Data(), a_->IDT), date_->IDA);
  EXPECT_EQ(locker.LockAttrOf(Data(), b_->IDT), date_->IDA);
  EXPECT_EQ(locker.LockAttrOf(Data(), u_->IDT), 0);
  EXPECT_TRUE(Logged("omDataEngine", "Дата отсечки событий: W.Дата"));

  // A lock attribute that is no date leaves the lock off.
  Data().MutableParams().SetLockAttr(ref_->IDA);
  locker.Reset();
  locker.Prepare(Data(), *Data().GetDeclaration());
  EXPECT_FALSE(locker.IsActive(Data()));
}

// The engine skips the check of a changed element only when it could have no effect:
// no declaration, or a record prepared for this declaration and stamp keeps the lock off.
TEST_F(ModifyLockerTest, ElementChecksAreSkippedOnlyWhenAPreparedRecordKeepsTheLockOff) {
  Install();
  Begin();
  TModifyLocker& locker = Data().ModifyLocker();
  const TDeclaration* declaration = Data().GetDeclaration();
  const uint32_t stamp = Data().MetadataStamp();
  EXPECT_TRUE(locker.NothingToCheck(nullptr, stamp));
  Lock("01.01.2024");
  EXPECT_FALSE(locker.NothingToCheck(declaration, stamp));  // not prepared yet
  locker.Prepare(Data(), *Data().GetDeclaration());
  ASSERT_TRUE(locker.IsActive(Data()));
  EXPECT_FALSE(locker.NothingToCheck(declaration, stamp));  // the lock is on
  // A lock attribute that is no date leaves the lock off.
  Data().MutableParams().SetLockAttr(ref_->IDA);
  locker.Reset();
  EXPECT_FALSE(locker.NothingToCheck(declaration, stamp));
  locker.Prepare(Data(), *Data().GetDeclaration());
  ASSERT_FALSE(locker.IsActive(Data()));
  // Now the check may be skipped, since the record is prepared and says the lock is off. Before
  // Prepare the same parameters gave false: being unprepared is not taken for being off.
  EXPECT_TRUE(locker.NothingToCheck(declaration, stamp));
  // The record answers only for its own declaration and stamp.
  EXPECT_FALSE(locker.NothingToCheck(declaration, stamp + 1));
  TDeclaration other;
  EXPECT_FALSE(locker.NothingToCheck(&other, stamp));
}

TEST_F(ModifyLockerTest, DatesOnOrBeforeTheCutoffAreRefused) {
  Install();
  Begin();
  // The cutoff day itself is closed: 01.01.2024 is refused and 02.01.2024 is the first open day.
  // An object without a date passes, and A is refused like its superclass.
  struct TCase {
    TType* type;
    const char* date;
    bool refused;
  } cases[] = {{type_, "01.01.2024", true}, {type_, "02.01.2024", false}, {type_, nullptr, false},
               {a_, "01.01.2024", true}};
  std::vector<std::unique_ptr<TStructValImpl>> objects;
  // Dated replaces the current object at each call, so the loop keeps a separate structure made
  // from each address.
  for (const TCase& c : cases) objects.push_back(TStructValImpl::CreateByAddr(Dated(*c.type, c.date).Addr()));
  Lock("01.01.2024");
  const std::string refusal = "Запрещено модифицировать объекты прошлых периодов. / Ограничено датой = 01.01.2024";
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    Data().SetCurrentObject(TStructValImpl::CreateByAddr(objects[i]->Addr()));
    std::unique_ptr<ETransactError> error = ActionError();
    ASSERT_EQ(error != nullptr, cases[i].refused);
    if (!error) continue;
    EXPECT_EQ(error->Code(), 0);
    EXPECT_EQ(Cp1251ToUtf8(error->Message()), refusal);
    ASSERT_NE(error->Object(), nullptr);
    EXPECT_EQ(error->Object()->GetIdo(), objects[i]->GetIdo());
  }
  // Without a current object the action's target is checked.
  std::unique_ptr<TStructValImpl> dropped = Context().TakeCurrentObject();
  EXPECT_NE(ActionError(&objects[0]->Addr()), nullptr);
  EXPECT_EQ(ActionError(&objects[1]->Addr()), nullptr);

  // Setting a date in the closed period fails the same way; a later one passes.
  Data().SetCurrentObject(TStructValImpl::CreateByAddr(objects[1]->Addr()));
  // The object's present date, 02.01.2024, is open, so the refusal is due to the new value
  // 31.12.2023.
  std::unique_ptr<ETransactError> error = SetDateError(*Context().GetCurrentObject(), "31.12.2023");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(Cp1251ToUtf8(error->Message()), refusal);
  EXPECT_EQ(SetDateError(*Context().GetCurrentObject(), "05.01.2024"), nullptr);
}

TEST_F(ModifyLockerTest, TheCutoffPathGivesItsOwnMessageAndAFailingPathRefuses) {
  Install();
  Begin();
  TStructValImpl& object = Dated(*type_, "01.01.2024");
  Lock(nullptr);
  Data().MutableParams().SetLockDatePath(TAtomPath::CreateSteps({5}, {}));
  // Lock has already reset the record, but the path was set after that, so it is reset again.
  Data().ModifyLocker().Reset();
  bool broken = false;
  // The reader supplies the cutoff itself and ignores the path given. It holds broken by
  // reference, so the test can later switch it to throwing.
  Data().ModifyLocker().SetCutoffReader([&](const TAtomPath&) -> std::unique_ptr<TCustomVal> {
    if (broken) throw std::runtime_error("path broken");
    return CreateAtomValOf(Data().GetDeclaration()->GetType(11), Date("01.01.2024"), vcSimple);
  });
  std::unique_ptr<ETransactError> error = SetDateError(object, "31.12.2023");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(Cp1251ToUtf8(error->Message()),
            "Запрещено вводить документы прошлых периодов / Ограничено датой = 01.01.2024");
  EXPECT_NE(ActionError(), nullptr);

  // No reset follows, yet the next check fails with the reader's text, so the cutoff is read anew
  // and not taken from the earlier call.
  broken = true;
  error = ActionError();
  // The reader's runtime_error is turned into a transaction error with code 0: when the cutoff
  // cannot be found, the action is refused and not let through.
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->Code(), 0);
  EXPECT_NE(Cp1251ToUtf8(error->Message()).find("path broken"), std::string::npos);
  EXPECT_TRUE(Logged("omDataEngine", "Ошибка в блокераторе модификации: path broken"));
  // The reader refers to the local broken, so it is removed before the test returns.
  Data().ModifyLocker().SetCutoffReader(nullptr);
}

TEST_F(ModifyLockerTest, WithoutACutoffNothingIsRefused) {
  Install();
  Begin();
  TStructValImpl& object = Dated(*type_, "01.01.2020");
  // Class and attribute are set but neither a date nor a path, so the lock stays off and even
  // dates of 2019 and 2020 pass.
  Lock(nullptr);
  EXPECT_EQ(ActionError(), nullptr);
  EXPECT_EQ(SetDateError(object, "01.01.2019"), nullptr);
  EXPECT_FALSE(Data().ModifyLocker().IsActive(Data()));
}

TEST_F(ModifyLockerTest, ThreadsPrepareTheLockOnce) {
  Install();
  Begin();
  Lock("01.01.2024");
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] { Data().ModifyLocker().Prepare(Data(), *Data().GetDeclaration()); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(Data().ModifyLocker().IsActive(Data()));
  // The line is logged when the record is built, so counting it counts the builds: four calls must
  // give one.
  int prepared = 0;
  for (const std::string& line : LogLines("omDataEngine"))
    if (line == "Дата отсечки событий: W.Дата") ++prepared;
  EXPECT_EQ(prepared, 1);
}

}  // namespace
}  // namespace zn
