// The type plug-ins and their standard types, the reference accessors, the shortcuts of
// the types container and the constructor's forwarders to the session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddType;
using test::ErrorOf;
using test::MetaConstructorTest;

// Key shared by the plug-in's lookup and by the test that gives this GUID to a hand-added type;
// the two must match or the type is not found.
const std::string kImageGUID = "{B6A4E1F0-1C3D-4E5F-8A9B-0C1D2E3F4A5B}";

// Log of plug-in runs in call order. It is global and outlives a test, so SetUp clears it.
std::vector<std::string> gRuns;
// Constructions minus destructions of both plug-in classes; TearDown expects it back at 0.
int32_t gLivePlugins = 0;

// The plug-in of an image type: found (or made) under the external-data type and kept in
// the first plug-in slot.
class TImagePlugin : public TCustomTypePlugin {
  ZN_CLASS(TImagePlugin, TCustomTypePlugin)

 public:
  TImagePlugin() { ++gLivePlugins; }
  ~TImagePlugin() override { --gLivePlugins; }
  // Looks up the base type first and passes it on even when it is null. Whatever
  // FindOrCreateStdType returns, null included, replaces the slot, so a pointer left by an earlier
  // run does not survive.
  void EnsureType(TMetaConstructor& c, bool onlyFind) override {
    gRuns.push_back(onlyFind ? "image find" : "image ensure");
    TType* base = c.GetTypes().FindByGUID(kExternalDataTypeGUID);
    c.GetTypes().Cache[tcsPluginSlot0] =
        FindOrCreateStdType(c, onlyFind, base, kImageGUID, "Изображение"_cp);
  }
};

// Registered after TImagePlugin although its name sorts first: the order is the
// registration's.
class TAPlugin : public TCustomTypePlugin {
  ZN_CLASS(TAPlugin, TCustomTypePlugin)

 public:
  TAPlugin() { ++gLivePlugins; }
  ~TAPlugin() override { --gLivePlugins; }
  void EnsureType(TMetaConstructor&, bool) override {
    // Logged before the raise, so a failing run still shows in gRuns.
    gRuns.push_back("a");
    if (Fail) RaiseError("тип не создан"_cp);
  }
  // Static because the tests register a class and do not hold the instance that runs; SetUp resets
  // it so that one test's failure does not leak into the next.
  static inline bool Fail = false;
};

class MetaConstructorPluginTest : public MetaConstructorTest {
 protected:
  void SetUp() override {
    MetaConstructorTest::SetUp();
    gRuns.clear();
    TAPlugin::Fail = false;
  }
  // Runs after the test body, so a plug-in local to the body is already destroyed and counts as
  // freed, just like those made by RunTypePlugins.
  void TearDown() override {
    EXPECT_EQ(gLivePlugins, 0) << "every plug-in instance is freed";
    MetaConstructorTest::TearDown();
  }
};

TEST_F(MetaConstructorPluginTest, PluginsRunInRegistrationOrderAndOnlyWithADeclaration) {
  RegisterTypePlugin(TImagePlugin::StaticClass());
  RegisterTypePlugin(TAPlugin::StaticClass());
  // The exact comparison needs a class list that is empty when the test starts; a class left
  // registered by another test would fail it.
  EXPECT_EQ(TypePluginClasses(),
            (std::vector<const TClassInfo*>{&TImagePlugin::StaticClass(), &TAPlugin::StaticClass()}));
  // A constructor without a declaration: nothing is logged even though onlyFind is false.
  TMetaConstructor empty;
  empty.RunTypePlugins(false);
  EXPECT_TRUE(gRuns.empty());

  ctor_->RunTypePlugins(true);
  EXPECT_EQ(gRuns, (std::vector<std::string>{"image find", "a"}));
  // Every commit runs them to find their types again.
  gRuns.clear();
  ctor_->BeginAlteration();
  ctor_->EndAlteration(true);
  // The "image find" entry shows that the commit passes onlyFind as true: it looks types up again
  // and does not create them.
  EXPECT_EQ(gRuns, (std::vector<std::string>{"image find", "a"}));
}

TEST_F(MetaConstructorPluginTest, TheListRefusesOtherClassesAndRepeats) {
  RegisterTypePlugin(TAPlugin::StaticClass());
  EXPECT_EQ(ErrorOf([] { RegisterTypePlugin(TAPlugin::StaticClass()); }),
            "Класс \"TAPlugin\" уже зарегистрирован"_cp);
  // The wording of this refusal is left open; the check is only that the call does raise.
  EXPECT_NE(ErrorOf([] { RegisterTypePlugin(TMetaConstructor::StaticClass()); }), "<no error>");
  EXPECT_EQ(TypePluginClasses(), std::vector<const TClassInfo*>{&TAPlugin::StaticClass()});
}

// The failing class is registered first, so the missing image entry in gRuns proves that the error
// ended the pass. The instance count in TearDown covers the freeing.
TEST_F(MetaConstructorPluginTest, AFailingPluginStopsThePassAndIsFreed) {
  RegisterTypePlugin(TAPlugin::StaticClass());
  RegisterTypePlugin(TImagePlugin::StaticClass());
  TAPlugin::Fail = true;
  EXPECT_EQ(ErrorOf([&] { ctor_->RunTypePlugins(true); }), "тип не создан"_cp);
  EXPECT_EQ(gRuns, std::vector<std::string>{"a"});
}

TEST_F(MetaConstructorPluginTest, OnlyFindRecordsNilAndCreatesNothing) {
  RegisterTypePlugin(TImagePlugin::StaticClass());
  TTypes& types = Decl().Types();
  // The slot starts with a real type, so the null expected below can only come from the plug-in
  // writing its failed search.
  types.Cache[tcsPluginSlot0] = types.GetType(1);
  const int32_t count = types.Count();
  const int32_t counter = Decl().VersionNum;
  ctor_->RunTypePlugins(true);
  EXPECT_EQ(types.Cache[tcsPluginSlot0], nullptr);
  EXPECT_EQ(types.Count(), count);
  EXPECT_EQ(Decl().VersionNum, counter) << "no session";

  // A type that is there is found, with or without onlyFind.
  TType* external = AddType(Decl(), "Внешние данные"_cp, tkExternal, {2});
  external->GUID = std::string(kExternalDataTypeGUID);
  TType* image = AddType(Decl(), "Изображение"_cp, tkExternal, {external->IDT});
  image->GUID = kImageGUID;
  for (bool onlyFind : {true, false}) {
    // Cleared before each pass, otherwise the second one could succeed on the pointer stored by
    // the first.
    types.Cache[tcsPluginSlot0] = nullptr;
    ctor_->RunTypePlugins(onlyFind);
    EXPECT_EQ(types.Cache[tcsPluginSlot0], image);
  }
  // Even the pass with onlyFind false leaves the version alone, because the existing type is found
  // and nothing has to be made.
  EXPECT_EQ(Decl().VersionNum, counter);
}

TEST_F(MetaConstructorPluginTest, FindOrCreateStdTypeRefusesAnAncestorThatIsNoAtom) {
  TImagePlugin plugin;
  const int32_t counter = Decl().VersionNum;
  struct TCase {
    int32_t ancestorIDT;  // 0: none
    std::string message;
  } cases[] = {
      {32, "передок не атомарный тип"_cp},  // a class
      {29, "передок не атомарный тип"_cp},
      {1, "передок не атомарный тип"_cp},  // the root is above the atoms
      {0, "не удалось получить предка"_cp},
  };
  // TypeOrNil turns IDT 0 into a null ancestor, which has its own message; the other three exist
  // but are of the wrong sort. Both checks come before a session is opened, so the version and the
  // session depth stay unchanged.
  for (const TCase& c : cases) {
    TType* ancestor = Decl().TypeOrNil(c.ancestorIDT);
    EXPECT_EQ(ErrorOf([&] { plugin.FindOrCreateStdType(*ctor_, false, ancestor, kImageGUID, "x"); }),
              c.message)
        << c.ancestorIDT;
  }
  EXPECT_EQ(Decl().VersionNum, counter) << "refused before a session";
  EXPECT_EQ(ctor_->AlterationDeep(), 0);
}

// --- Reference accessors ----------------------------------------------------------

TEST(MetaConstructorAccessors, ReadTheBytesOfTheReferenceDescription) {
  // Each row holds the description and the physics byte, then the answers expected from the
  // predicates. A base list needs both the base role and bit 0x10 or 0x20: the same base reference
  // gives false with physics 0 and true with 0x20, while the sorting with 0x20 stays false.
  struct TCase {
    TRefDescr descr;
    uint8_t physic;
    bool ref, inverse, base, sorting, internal, baseList;
  } cases[] = {
      {{}, 0, false, false, false, false, false, false},
      {{0, 0, 0, 0, {0, 0, 1, 0}}, 0, true, false, false, false, false, false},  // second word
      {{1, rkSingle, 0, rrBase, {}}, 0, true, false, true, false, false, false},
      {{1, rkSingle, 0, rrBase, {}}, 0x20, true, false, true, false, false, true},  // external list
      {{1, rkSingle, 0, rrBase, {}}, 0x10, true, false, true, false, false, true},  // inner list
      {{2, rkInternal, 1, rrNone, {}}, 0x10, true, true, false, false, true, false},
      {{1, rkGroupByKey, 1, rrSorting, {}}, 0x20, true, true, false, true, false, false},
  };
  for (const TCase& c : cases) {
    TAttr attr;
    attr.RefDescr = c.descr;
    attr.Physic = c.physic;
    // Names the failing row by kind and physics: rkInternal with 0x10 gives 7 * 100 + 16 = 716.
    SCOPED_TRACE(int(c.descr.RefKind) * 100 + c.physic);
    EXPECT_EQ(TMetaConstructor::isRefAttr(&attr), c.ref);
    EXPECT_EQ(TMetaConstructor::GetRefUnits(&attr), c.descr.RefCount);
    EXPECT_EQ(TMetaConstructor::GetRefKind(&attr), c.descr.RefKind);
    EXPECT_EQ(TMetaConstructor::GetRefInverse(&attr), c.inverse);
    EXPECT_EQ(TMetaConstructor::GetRefRole(&attr), c.descr.RefRole);
    EXPECT_EQ(TMetaConstructor::isBaseRefAttr(&attr), c.base);
    EXPECT_EQ(TMetaConstructor::isSortingAttr(&attr), c.sorting);
    EXPECT_EQ(TMetaConstructor::isInternalRefAttr(&attr), c.internal);
    EXPECT_EQ(TMetaConstructor::isBaseListRefAttr(&attr), c.baseList);
  }
  // A null attribute is accepted and reads as no reference.
  EXPECT_FALSE(TMetaConstructor::isRefAttr(nullptr));
  EXPECT_EQ(TMetaConstructor::GetRefKind(nullptr), rkBUNG);
  EXPECT_FALSE(TMetaConstructor::isBaseListRefAttr(nullptr));
  // The numbering the stored descriptions use.
  EXPECT_EQ(int(rkInternal), 7);
  // Changing these values would make descriptions already stored read as another kind or role.
  EXPECT_EQ(int(rkGroupByKey), 13);
  EXPECT_EQ(int(rrSorting), 2);
}

// --- Shortcuts and slot counts ------------------------------------------------------

TEST_F(MetaConstructorTest, FillSystemShortcutsFindsTheEntitiesByGUID) {
  TTypes& types = Decl().Types();
  TType* user = AddType(Decl(), "Пользователь"_cp, tkClass, {31});
  user->GUID = "{EEFF6B86-A740-4C82-B4CE-B7D04E644032}";
  TAttr* login = AddAttr(*user, "Login", types.GetType(10));
  login->GUID = "{F5823C79-F64A-4F21-9BF6-30F0F4CF06EB}";
  TAttr* current = AddAttr(*types.GetType(30), "текущий пользователь"_cp, user);
  current->GUID = "{445D15E0-EB5B-4602-BB8C-BE4CDEA23F10}";
  // Found by GUID, not by name or place: a login attribute of another type is no login.
  AddAttr(*types.GetType(32), "Password", types.GetType(10))->GUID =
      "{169C5EE2-E754-4627-BFAA-C38835546F40}";
  // Must come back null: the refill also clears a shortcut whose entity is absent, rather than
  // only setting those it finds.
  types.Cache[tcsLocalVarsType] = user;  // stale
  ctor_->FillSystemShortcuts();
  EXPECT_EQ(types.Cache[tcsUserType], user);
  EXPECT_EQ(types.Cache[tcsLoginAttr], login);
  EXPECT_EQ(types.Cache[tcsCurrentUserAttr], current);
  // The GUID does exist, but on type 32; the search for this attribute is tied to the user type.
  EXPECT_EQ(types.Cache[tcsPasswordAttr], nullptr);
  EXPECT_EQ(types.Cache[tcsLocalVarsType], nullptr);
  EXPECT_EQ(types.Cache[tcsExternalDataType], nullptr);
}

// The result is the largest slot count in the subtree, not the sum: with 2, 4 and 5 attributes, a
// gives 5 and not 11. A type without attributes and a null type both give 0.
TEST_F(MetaConstructorTest, MaxAttrSlotCountsTheWholeSubtree) {
  TType* a = Decl().GetType(32);  // two attributes
  TType* b = AddType(Decl(), "B", tkClass, {32});
  TType* c = AddType(Decl(), "C", tkClass, {b->IDT});
  TType* other = AddType(Decl(), "D", tkClass, {31});
  for (int i = 0; i < 4; ++i) AddAttr(*b, "b" + std::to_string(i));
  for (int i = 0; i < 5; ++i) AddAttr(*c, "c" + std::to_string(i));
  EXPECT_EQ(ctor_->MaxAttrSlot(a), 5);
  EXPECT_EQ(ctor_->MaxAttrSlot(b), 5);
  EXPECT_EQ(ctor_->MaxAttrSlot(c), 5);
  EXPECT_EQ(ctor_->MaxAttrSlot(other), 0);
  EXPECT_EQ(ctor_->MaxAttrSlot(nullptr), 0);
}

// --- Forwarders -----------------------------------------------------------------------

TEST_F(MetaConstructorTest, TypeAndRoleEditsGoThroughTheSession) {
  TTypeProps props;
  // Starts from the current properties so that the change touches the name alone.
  props.ReadFrom(*Decl().GetType(32));
  props.Name = "Склад"_cp;
  const std::string closed = "Сесиия модификации метаданных должна быть открыта (not hvAlteration)"_cp;
  EXPECT_EQ(ErrorOf([&] { ctor_->ChangeTypeProps(32, props); }), closed);
  TRoleProps role;
  role.Name = "Кладовщик"_cp;
  EXPECT_EQ(ErrorOf([&] { ctor_->AddRole(role); }), closed);

  ctor_->BeginAlteration();
  ctor_->ChangeTypeProps(32, props);
  EXPECT_EQ(Decl().GetType(32)->Name, "Склад"_cp);

  role.GUID = "";
  std::unique_ptr<TRoleAddr> first = ctor_->AddRole(role);
  ASSERT_NE(first, nullptr);
  TRoleEntity* made = Decl().Roles().GetRole(first->RoleID);
  EXPECT_EQ(made->Name, "Кладовщик"_cp);
  // 38 characters: 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_EQ(made->GUID.size(), 38u) << "a role gets a GUID";
  // The generated GUID is also written back into the caller's properties.
  EXPECT_EQ(made->GUID, role.GUID);
  TRoleProps given;
  given.Name = "Кассир"_cp;
  given.GUID = "{0A1B2C3D-0000-4000-8000-00000000A0A0}";
  std::unique_ptr<TRoleAddr> second = ctor_->AddRole(given);
  EXPECT_EQ(Decl().Roles().GetRole(second->RoleID)->GUID, given.GUID) << "and keeps its own";

  given.Name = "Старший кассир"_cp;
  ctor_->ChangeRole(second->RoleID, given);
  EXPECT_EQ(Decl().Roles().GetRole(second->RoleID)->Name, "Старший кассир"_cp);
  ctor_->DeleteRole(first->RoleID);
  // The entity is still reachable through the earlier pointer: deleting a role marks it and does
  // not remove it.
  EXPECT_TRUE(made->isDeleted);
  ctor_->EndAlteration(true);
  // Read back through the keeper, which shows that the commit stored the edit and did not just
  // change the declaration in memory.
  EXPECT_EQ(keeper_.Load()->GetType(32)->Name, "Склад"_cp);
}

}  // namespace
}  // namespace zn
