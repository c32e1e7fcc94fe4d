/*
 * Exercises the class references that ZN_CLASS gives to TObject descendants, and the TClassList
 * registry built on them. A small hierarchy under TBase, with TX beside it, supplies classes at
 * several depths and two that have no factory. The Rtti tests look at the references alone: name,
 * parent, descent and creation. The ClassList tests register references, fetch them by position or
 * name, and compare error texts through MessageOf. The last test works on the registry shared by
 * the process, so it pairs its calls to hand back the state it found.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/ClassList.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/Rtti.h"

namespace zn {
namespace {

class TBase : public TObject {
  ZN_CLASS(TBase, TObject)
};
class TA : public TBase {
  ZN_CLASS(TA, TBase)
 public:
  int value = 7;
};
class TB : public TBase {
  ZN_CLASS(TB, TBase)
};
class TC : public TA {
  ZN_CLASS(TC, TA)
};
class TX : public TObject {
  ZN_CLASS(TX, TObject)
};
class TAbstractPart : public TBase {
  ZN_CLASS(TAbstractPart, TBase)
 public:
  virtual void Run() = 0;
};
class TNeedsArgument : public TBase {
  ZN_CLASS(TNeedsArgument, TBase)
 public:
  explicit TNeedsArgument(int) {}
};
// Without ZN_CLASS: answers its parent's info.
class TPlain : public TA {};

// Turns a raised EZnException into its text. The marker returned when nothing is raised matches no
// expected message, so a missing error fails the comparison; exceptions of other classes pass
// through to the test framework.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EZnException& e) {
    return e.what();
  }
  return "<no EZnException>";
}

TEST(Rtti, ClassReferencesKnowNameParentAndDescendants) {
  TC c;
  // Through a TObject reference the calls can answer TC only by asking the object itself, not its
  // declared type.
  const TObject& o = c;
  EXPECT_EQ(&o.ClassType(), &TC::StaticClass());
  EXPECT_EQ(o.ClassName(), "TC");
  EXPECT_EQ(TC::StaticClass().Parent, &TA::StaticClass());
  EXPECT_EQ(TObject::StaticClass().Parent, nullptr);
  EXPECT_EQ(TObject::StaticClass().Name, "TObject");
  EXPECT_TRUE(o.InheritsFrom(TC::StaticClass()));
  EXPECT_TRUE(o.InheritsFrom(TBase::StaticClass()));
  EXPECT_TRUE(o.InheritsFrom(TObject::StaticClass()));
  EXPECT_FALSE(o.InheritsFrom(TB::StaticClass()));
  EXPECT_FALSE(TBase::StaticClass().InheritsFrom(TA::StaticClass()));
  TPlain p;
  EXPECT_EQ(p.ClassName(), "TA");
}

TEST(Rtti, FactoryMakesTheClassItselfAndIsAbsentWithoutDefaultConstructor) {
  std::unique_ptr<TObject> o = TA::StaticClass().CreateInstance();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(&o->ClassType(), &TA::StaticClass());
  // The 7 comes from the member initializer, which shows that the factory ran TA's real
  // constructor.
  EXPECT_EQ(dynamic_cast<TA&>(*o).value, 7);
  EXPECT_EQ(TAbstractPart::StaticClass().Factory, nullptr);
  EXPECT_EQ(TNeedsArgument::StaticClass().Factory, nullptr);
  // With no factory, CreateInstance answers null instead of raising, so callers have to test the
  // result.
  EXPECT_EQ(TNeedsArgument::StaticClass().CreateInstance(), nullptr);
  EXPECT_NE(TObject::StaticClass().CreateInstance(), nullptr);
}

TEST(ClassList, KeepsClassesInNameOrderAndFindsThemByExactName) {
  TClassList list;
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(MessageOf([&] { list.ClassByName("TA"); }), "Класс \"TA\" не зарегистрирован"_cp);
  // Registered as TB, TA, TC, so the positions below can only come from sorting by name.
  list.RegisterClasses({&TB::StaticClass(), &TA::StaticClass(), &TC::StaticClass()});
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetItem(0).Name, "TA");
  EXPECT_EQ(list.GetItem(1).Name, "TB");
  EXPECT_EQ(list.GetItem(2).Name, "TC");
  EXPECT_EQ(&list.ClassByName("TB"), &TB::StaticClass());
  EXPECT_EQ(MessageOf([&] { list.ClassByName("ta"); }), "Класс \"ta\" не зарегистрирован"_cp);
  // Valid positions run from 0 to GetCount() - 1; with three classes, 3 is the first one past the
  // end.
  EXPECT_THROW(list.GetItem(3), EListError);
  EXPECT_THROW(list.GetItem(-1), EListError);
}

TEST(ClassList, RefusedRegistrationKeepsWhatCameBefore) {
  TClassList list;
  list.RegisterClass(TA::StaticClass());
  EXPECT_EQ(MessageOf([&] { list.RegisterClass(TA::StaticClass()); }),
            "Класс \"TA\" уже зарегистрирован"_cp);
  // The classes before the refused one stay, those after it are not registered.
  EXPECT_EQ(MessageOf([&] {
              list.RegisterClasses({&TB::StaticClass(), &TA::StaticClass(), &TC::StaticClass()});
            }),
            "Класс \"TA\" уже зарегистрирован"_cp);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(&list.GetItem(0), &TA::StaticClass());
  EXPECT_EQ(&list.GetItem(1), &TB::StaticClass());
}

TEST(ClassList, RestrictedRegistryAcceptsOnlyTheBaseAndItsDescendants) {
  TClassList list(&TBase::StaticClass());
  // The base itself is accepted, and TC qualifies although TA stands between it and TBase.
  list.RegisterClasses({&TBase::StaticClass(), &TC::StaticClass()});
  EXPECT_EQ(
      MessageOf([&] { list.RegisterClass(TX::StaticClass()); }),
      "Попытка зарегистрировать класс \"TX\" в списке, котором разрешены наследники \"TBase\""_cp);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(MessageOf([&] { list.ClassByName("TX"); }), "Класс \"TX\" не зарегистрирован"_cp);
}

TEST(ClassList, OrderIsCaseSensitiveLocaleOrder) {
  // Byte order would put "TB" (0x42) before "Ta" (0x61); the locale order compares
  // letters first. Names that differ only in case are distinct classes.
  const TClassInfo upper("TA", &TObject::StaticClass(), nullptr);
  const TClassInfo lower("Ta", &TObject::StaticClass(), nullptr);
  const TClassInfo b("TB", &TObject::StaticClass(), nullptr);
  const TClassInfo cyr("Тб"_cp, &TObject::StaticClass(), nullptr);
  TClassList list;
  list.RegisterClasses({&cyr, &b, &upper, &lower});
  ASSERT_EQ(list.GetCount(), 4);
  // Both spellings of "ta" precede "TB" because a sorts before b in either case; between the two,
  // lower case comes first. The Cyrillic letter follows the Latin ones.
  EXPECT_EQ(list.GetItem(0).Name, "Ta");
  EXPECT_EQ(list.GetItem(1).Name, "TA");
  EXPECT_EQ(list.GetItem(2).Name, "TB");
  EXPECT_EQ(list.GetItem(3).Name, "Тб"_cp);
  EXPECT_EQ(&list.ClassByName("Ta"), &lower);
  EXPECT_EQ(&list.ClassByName("TA"), &upper);
  EXPECT_EQ(&list.ClassByName("Тб"_cp), &cyr);
}

TEST(ClassList, GlobalRegistryIsSharedByNestedStartUps) {
  // The registry may already exist when this test runs, so the end state is compared with what was
  // found here rather than with null.
  TClassList* before = GlobalClassRegistry();
  RegisterClassList();
  TClassList* first = GlobalClassRegistry();
  ASSERT_NE(first, nullptr);
  RegisterClassList();
  EXPECT_EQ(GlobalClassRegistry(), first);
  // Two registrations are open, so the first unregister only undoes the inner one; the second
  // brings back the earlier state.
  UnregisterClassList();
  EXPECT_EQ(GlobalClassRegistry(), first);
  UnregisterClassList();
  EXPECT_EQ(GlobalClassRegistry(), before);
}

}  // namespace
}  // namespace zn
