// Resources and their inheritance, roles with their access records, type event handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddType;
using test::DeclarationLogTest;
using test::ErrorOf;
using test::FuncRegistryTest;

// Exercises three kinds of declaration data: form records that descendants inherit, redefine or
// mask with holes, roles that hold ordered access records, and event handlers listed per code.
// Forms, roles, access records and handlers are numbered by position from 1, so the order of the
// Add calls decides the numbers the tests ask for later. Objects are made with new and handed to
// lists, and the tests keep raw pointers to compare identity and to see what a replacement frees.
// The role tests also read a captured log, and the handler test needs the registered functionals
// of its fixture.
TResource* AddForm(TType& type, std::string_view name, uint8_t state = rrsBase) {
  auto* form = new TResource(type.Declaration());
  form->Name = name;
  type.Resources()->Add(state, form);
  return form;
}

// --- Resources -----------------------------------------------------------------------

// A has forms 1, 2 (base); B (A) inherits 1, redefines 2; C has form 1 as a hole; D (C, B)
// inherits 1 and has its own form 2; E (D) inherits both.
class ResourceTest : public ::testing::Test {
 protected:
  // The ancestor lists hold type numbers, so the order of the AddType calls matters: {1} is A, and
  // {3, 2} puts C before B among D's ancestors, which is the order the source lookup follows.
  void SetUp() override {
    a = AddType(decl, "A", tkClass);
    b = AddType(decl, "B", tkClass, {1});
    c = AddType(decl, "C", tkClass);
    d = AddType(decl, "D", tkClass, {3, 2});
    e = AddType(decl, "E", tkClass, {4});
    list = AddForm(*a, "list");
    edit = AddForm(*a, "edit");
    b->Resources()->Add(rrsInherited, list);
    // The temporary unique_ptr would delete the copy at the end of this statement and leave the
    // list with a dangling pointer, so it has to give it up. The redefined record frees the form
    // later.
    redefinedEdit = edit->CopyForRedefinition().release();
    b->Resources()->Add(rrsRedefined, redefinedEdit);
    // The hole takes up number 1 in C without a form, so C has a record that its descendants must
    // look past.
    c->Resources()->Add(rrsHole, nullptr);
    d->Resources()->Add(rrsInherited, list);
    ownEdit = AddForm(*d, "own edit");
    // An inherited record points at the ancestor's own form and not at a copy: A, B, D and E all
    // hold the same list object.
    e->Resources()->Add(rrsInherited, list);
    e->Resources()->Add(rrsInherited, ownEdit);
  }
  TDeclaration decl;
  TType *a, *b, *c, *d, *e;
  TResource *list, *edit, *redefinedEdit, *ownEdit;
};

// A source is the next ancestor that supplies the form, and the origin is the type where the form
// is a base record. For form 1 of E the source is D, but the origin is A.
TEST_F(ResourceTest, SourcesAreTheFirstAncestorsThatHaveTheForm) {
  EXPECT_EQ(a->ResourceSource(1), nullptr);
  EXPECT_EQ(d->ResourceSource(2), nullptr) << "a base record, though ancestor B has IDF 2";
  EXPECT_EQ(d->CountResourceSources(2), 0);
  EXPECT_EQ(b->ResourceSource(2), a) << "a redefined record";
  EXPECT_EQ(d->ResourceSource(1), b) << "C's record is a hole";
  EXPECT_EQ(d->CountResourceSources(1), 1);
  EXPECT_EQ(e->ResourceSource(1), d);
  EXPECT_EQ(e->ResourceOrigin(1), a);
  EXPECT_EQ(e->ResourceOrigin(2), d);
  EXPECT_EQ(a->ResourceOrigin(2), a);
  EXPECT_EQ(c->ResourceSource(1), nullptr) << "a hole";
  EXPECT_EQ(c->CountResourceSources(1), 0);

  // The lookups go by the state: C's record counts as a form now, though none was supplied. C
  // stands before B in D's ancestors, so D's source changes from B to C, the count from 1 to 2,
  // and E's origin from A to C.
  c->Resources()->SetState(1, rrsBase);
  EXPECT_EQ(d->ResourceSource(1), c);
  EXPECT_EQ(d->CountResourceSources(1), 2);
  EXPECT_EQ(e->ResourceOrigin(1), c);
  // A has two records, so 3 is out of range and throws; a number in range without a source gives
  // null.
  EXPECT_THROW(a->ResourceSource(3), EListError);
}

TEST_F(ResourceTest, NextResourceSkipsHolesAndDeletedForms) {
  auto names = [](const TType& type) {
    std::vector<std::string> result;
    // A null cursor starts the walk and NextResource advances it through the reference. The false
    // result ends the loop before the body could use the cursor.
    for (TResource* r = nullptr; type.NextResource(r);) result.push_back(r->Name);
    return result;
  };
  EXPECT_EQ(names(*a), (std::vector<std::string>{"list", "edit"}));
  EXPECT_TRUE(names(*c).empty());
  edit->SetDeleted(true);
  AddForm(*a, "report");
  a->Resources()->Add(rrsHole, nullptr);
  AddForm(*a, "last");
  EXPECT_EQ(names(*a), (std::vector<std::string>{"list", "report", "last"}));
  // Skipped records keep their numbers: list 1, edit 2 (deleted), report 3, the hole 4, last 5.
  // The count covers all five, while the walk gives three.
  EXPECT_EQ(a->ResourceCount(), 5);
  EXPECT_TRUE(a->HasIDF(5));
  EXPECT_FALSE(a->HasIDF(6));
  EXPECT_FALSE(a->HasIDF(0));
}

// A clone keeps the UID and CID but has no place in a list, hence IDF 0. A copy for redefinition
// keeps the contents and drops the identity, so its UID and CID are 0.
TEST_F(ResourceTest, CopiesAndReplacements) {
  edit->ResFlag1 = 1;
  edit->ResFlag2 = 2;
  edit->ResValue = -7;
  edit->CID = 9;
  std::unique_ptr<TResource> clone = edit->CloneAsResource();
  EXPECT_EQ(clone->Name, "edit");
  EXPECT_EQ(clone->ResFlag1, 1);
  EXPECT_EQ(clone->ResFlag2, 2);
  EXPECT_EQ(clone->ResValue, -7);
  EXPECT_EQ(clone->UID, edit->UID);
  EXPECT_EQ(clone->CID, 9);
  EXPECT_EQ(clone->IDF, 0);
  std::unique_ptr<TResource> redefinition = edit->CopyForRedefinition();
  EXPECT_EQ(redefinition->UID, 0);
  EXPECT_EQ(redefinition->CID, 0);
  EXPECT_EQ(redefinition->ResValue, -7);
  TAttr attr;
  // Assign accepts entities of other classes at compile time, so a wrong source can only be
  // refused at run time.
  EXPECT_THROW(clone->Assign(attr), EInvalidCast);

  // An inherited record leaves the ancestor's form alone; a redefined one frees its own.
  auto* mine = new TResource(&decl);
  b->Resources()->SetResource(1, mine);
  EXPECT_EQ(mine->IDF, 1);
  EXPECT_EQ(decl.EntityByUID(mine->UID), mine);
  EXPECT_EQ(a->Resources()->GetResource(1), list);
  EXPECT_EQ(decl.EntityByUID(list->UID), list);
  // The state decides whether a record owns its form, and SetResource does not work it out from
  // the form: record 2 below stays redefined even with null. Record 1 now holds B's own form, so
  // the test marks it by hand.
  b->Resources()->SetState(1, rrsRedefined);
  // The next call frees the form, so its UID must be read first.
  const int32_t redefinedUID = redefinedEdit->UID;
  b->Resources()->SetResource(2, nullptr);
  EXPECT_EQ(decl.EntityByUID(redefinedUID), nullptr);
  EXPECT_EQ(b->Resources()->ResourceOrNil(2), nullptr);
  EXPECT_EQ(b->Resources()->GetState(2), rrsRedefined);
  EXPECT_EQ(b->Resources()->ResourceOrNil(0), nullptr);

  TResourcesRecord old;
  b->Resources()->MakeHole(1, old);
  // MakeHole frees nothing: it hands the former form and state to the caller, who then owns the
  // form.
  std::unique_ptr<TResource> taken(old.Resource);
  EXPECT_EQ(taken.get(), mine);
  EXPECT_EQ(old.State, rrsRedefined);
  EXPECT_EQ(b->Resources()->GetState(1), rrsHole);
  EXPECT_EQ(b->Resources()->GetResource(1), nullptr);
}

// --- Roles and access ----------------------------------------------------------------

// An access record with one more field, compared through SameExtra.
class TNotedAccess : public TAccessInfo {
  // Supplies the class information behind StaticClass(), by which the cloning test sees that a
  // copied record kept its class.
  ZN_CLASS(TNotedAccess, TAccessInfo)

 public:
  using TAccessInfo::TAccessInfo;
  // A record without a note never matches, even when all the base fields agree.
  bool SameExtra(const TAccessInfo& other) const override {
    const auto* noted = dynamic_cast<const TNotedAccess*>(&other);
    return noted != nullptr && noted->Note == Note;
  }
  // The base fields are copied from any access record, the note only from a noted one; a plain
  // source leaves the present note as it was.
  void Assign(const TAccessInfo& source) override {
    TAccessInfo::Assign(source);
    if (const auto* noted = dynamic_cast<const TNotedAccess*>(&source)) Note = noted->Note;
  }
  std::string Note;
};

class RoleTest : public DeclarationLogTest {
 protected:
  void SetUp() override {
    // This override replaces the base step, so it has to be called by hand before the rest.
    DeclarationLogTest::SetUp();
    type = AddType(decl, "Doc", tkClass);
    type->GUID = "{T}";
    reader = NewRole("Reader", "{R}");
    writer = NewRole("Writer", "{W}");
  }
  TRoleEntity* NewRole(std::string_view name, std::string_view guid) {
    auto* role = new TRoleEntity(&decl);
    role->Name = name;
    role->GUID = guid;
    // The list takes ownership and sets the RoleIndex: reader becomes 1 and writer 2.
    decl.Roles().Add(role);
    return role;
  }
  TDeclaration decl;
  TType* type = nullptr;
  TRoleEntity *reader = nullptr, *writer = nullptr;
};

TEST_F(RoleTest, AssignCopiesTheAccessRecordsInOrder) {
  EXPECT_EQ(writer->AddAccess(new TAccessInfo(1, type, 4)), 1);
  auto* noted = new TNotedAccess(2, reader, 0);
  noted->AccessValue = 77;
  noted->Note = "n";
  EXPECT_EQ(writer->AddAccess(noted), 2);
  writer->CID = 5;

  auto copy = std::unique_ptr<TDeclEntity>(writer->Clone());
  auto& role = static_cast<TRoleEntity&>(*copy);
  EXPECT_EQ(role.Name, "Writer");
  EXPECT_EQ(role.GUID, "{W}");
  EXPECT_EQ(role.CID, 5);
  // The clone belongs to no role list, so its index is 0 although writer's is 2.
  EXPECT_EQ(role.RoleIndex, 0);
  ASSERT_EQ(role.AccessCount(), 2);
  // The records are new objects of the same classes, but their subjects are still the same
  // entities.
  EXPECT_NE(role.GetAccess(1), writer->GetAccess(1));
  EXPECT_EQ(role.GetAccess(2)->ClassType(), TNotedAccess::StaticClass());
  EXPECT_EQ(static_cast<TNotedAccess*>(role.GetAccess(2))->Note, "n");
  EXPECT_EQ(role.GetAccess(2)->AccessValue, 77);
  EXPECT_EQ(role.GetAccess(2)->Subject, reader);
  EXPECT_TRUE(role.IsEqual(*writer));
  EXPECT_TRUE(writer->IsEqual(role));
  // Frees the copy early: had the two roles shared records, writer's would be gone for the checks
  // that follow.
  copy.reset();
  EXPECT_EQ(writer->AccessCount(), 2) << "freeing the copy leaves the source's records";
  EXPECT_EQ(writer->GetAccess(1)->Subject, type);

  // Assigning over a role replaces its records.
  reader->AddAccess(new TAccessInfo(9, nullptr, 9));
  reader->Assign(*writer);
  EXPECT_EQ(reader->AccessCount(), 2);
  // The index belongs to the place in the list, so reader keeps 1 and does not take writer's 2.
  EXPECT_EQ(reader->RoleIndex, 1);
  EXPECT_THROW(reader->Assign(*type), EInvalidCast);
  EXPECT_FALSE(reader->IsEqual(*type));
}

TEST_F(RoleTest, RolesAreEqualOnlyWithTheSameRecordsInTheSameOrder) {
  auto fill = [&](TRoleEntity& role, bool reversed) {
    // b is filled three times; without clearing, its records would pile up.
    role.ClearAccess();
    TAccessInfo* first = new TAccessInfo(1, type, 0);
    TAccessInfo* second = new TAccessInfo(1, reader, 0);
    role.AddAccess(reversed ? second : first);
    role.AddAccess(reversed ? first : second);
  };
  // These roles live on the stack and so must not enter the declaration's role list, which frees
  // its members.
  TRoleEntity a(&decl), b(&decl);
  a.Name = b.Name = "R";
  a.GUID = b.GUID = "{X}";
  fill(a, false);
  fill(b, false);
  EXPECT_TRUE(a.IsEqual(b));
  fill(b, true);
  EXPECT_FALSE(a.IsEqual(b)) << "the same records in another order";
  fill(b, false);

  // Each entry changes one thing. The first two alter only the case of a letter, so names and
  // GUIDs are compared exactly.
  const std::vector<std::function<void(TRoleEntity&)>> changes = {
      [](TRoleEntity& r) { r.Name = "r"; },
      [](TRoleEntity& r) { r.GUID = "{x}"; },
      [](TRoleEntity& r) { r.AddAccess(new TAccessInfo()); },
      [](TRoleEntity& r) { r.GetAccess(1)->AccessKind = 2; },
      [](TRoleEntity& r) { r.GetAccess(1)->AccessOption = 1; },
      [](TRoleEntity& r) { r.GetAccess(1)->AccessValue = 1; },
      [&](TRoleEntity& r) { r.GetAccess(1)->Subject = writer; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    TRoleEntity changed(&decl);
    // Every change gets a fresh copy of b, checked as equal first, so the later inequality can
    // come only from that change.
    changed.Assign(b);
    EXPECT_TRUE(a.IsEqual(changed)) << i;
    changes[i](changed);
    EXPECT_FALSE(a.IsEqual(changed)) << i;
  }
  // The deleted and hidden flags are no part of a role's equality.
  b.SetDeleted(true);
  EXPECT_TRUE(a.IsEqual(b));

  // SameExtra of the record's own class takes part.
  TNotedAccess x(1, type, 0), y(1, type, 0);
  x.Note = "a";
  y.Note = "a";
  EXPECT_TRUE(x.SameAccess(y));
  y.Note = "b";
  EXPECT_FALSE(x.SameAccess(y));
  // The receiver's SameExtra decides, so the answer depends on the side asked: x finds no note in
  // the plain record, while the plain record asks for none.
  EXPECT_FALSE(x.SameAccess(TAccessInfo(1, type, 0)));
  EXPECT_TRUE(TAccessInfo(1, type, 0).SameAccess(x)) << "the base's SameExtra is true";
}

TEST_F(RoleTest, LookupsAndUniqueNamesSkipDeletedRoles) {
  TDeclRoles& roles = decl.Roles();
  // A name of spaces counts as empty and gives the default; once that is taken, a number is added.
  EXPECT_EQ(roles.MakeUniqueName("  ", nullptr), "Role");
  TRoleEntity* role = NewRole("Role", "{G}");
  EXPECT_EQ(roles.MakeUniqueName("", nullptr), "Role 1");
  // The role passed as the second argument is left out of the comparison, so it may keep its own
  // name.
  EXPECT_EQ(roles.MakeUniqueName("", role), "Role");
  NewRole("Role 1", "{H}")->SetDeleted(true);
  EXPECT_EQ(roles.MakeUniqueName("Role", nullptr), "Role 1") << "a deleted role's name is free";
  // Role 3 is still live as "Role", so the lower-case name is free only because case matters.
  EXPECT_TRUE(roles.IsNameFree("role", nullptr));

  role->SetDeleted(true);
  TRoleEntity* later = NewRole("Later", "{G}");
  EXPECT_EQ(roles.FindByGUID("{G}"), later);
  EXPECT_EQ(roles.FindByGUID("{g}"), nullptr);
  EXPECT_EQ(decl.FindEntityByGUID("{G}"), later);
  // Deleted roles keep their slots: Reader, Writer, Role, Role 1 and Later make this index 5,
  // equal to the count.
  EXPECT_EQ(later->RoleIndex, roles.Count());
  EXPECT_EQ(roles.GetRole(later->RoleIndex), later);
}

TEST_F(RoleTest, SubjectGUIDsOfTypesAndRolesOnly) {
  TAttr* attr = AddAttr(*type, "a");
  const struct {
    TDeclEntity* subject;
    std::string guid;
    bool logged;
  } cases[] = {{type, "{T}", false}, {writer, "{W}", false}, {attr, "", true}, {nullptr, "", true}};
  const std::string line =
      "потенциальная алгоритмическая ошибка {84F44B71-D180-4D03-990C-A85649931EDC}"_cp;
  // The log is not emptied between cases, so the expected number of lines grows: 0, 0, 1, 2.
  size_t expected = 0;
  for (const auto& c : cases) {
    TAccessInfo info(1, c.subject, 0);
    EXPECT_EQ(info.SubjectGUID(), c.guid);
    if (c.logged) ++expected;
    EXPECT_EQ(Lines(), std::vector<std::string>(expected, line));
  }
}

TEST_F(RoleTest, ListsAreReplacedAndTheOldOnesFreed) {
  auto list = std::make_unique<TIndexList>();  // made without ownership
  list->Add(AsItem(new TAccessInfo(3, type, 0)));
  writer->AddAccess(new TAccessInfo(1, type, 0));
  // Replaces the old list together with its record of kind 1; null in the later call leaves an
  // empty list.
  writer->SetAccessList(std::move(list));
  ASSERT_EQ(writer->AccessCount(), 1);
  EXPECT_EQ(writer->GetAccess(1)->AccessKind, 3);
  EXPECT_EQ(writer->AccessList().FreeMode(), freeObject) << "the role owns its records";
  writer->SetAccessList(nullptr);
  EXPECT_EQ(writer->AccessCount(), 0);

  auto roles = std::make_unique<TIndexList>(freeObject);
  auto* only = new TRoleEntity(&decl);
  only->Name = "Only";
  roles->Add(AsItem(only));
  decl.Roles().SetRoleList(std::move(roles));
  EXPECT_EQ(decl.Roles().Count(), 1);
  EXPECT_EQ(decl.Roles().GetRole(1), only);
  // UIDs follow the order of creation in SetUp: the type has 1 and reader had 2.
  EXPECT_EQ(decl.EntityByUID(1), type);
  EXPECT_EQ(decl.EntityByUID(2), nullptr) << "the freed role left the registry";
  decl.Roles().SetRoleList(nullptr);
  EXPECT_EQ(decl.Roles().Count(), 0);
}

// --- Event handlers ------------------------------------------------------------------

TEST_F(FuncRegistryTest, EventHandlersByCode) {
  TDeclaration decl;
  TType* type = AddType(decl, "Doc", tkClass);
  TTypeEventHandler* none = nullptr;
  // Before the first handler is added there is no outer list, so code 1 gives false and does not
  // throw.
  EXPECT_FALSE(type->NextEventHandler(1, none)) << "no handlers at all";

  TAttr* total = AddAttr(*type, "total");
  total->SetCalcFunc(FuncManager().CreateFuncByName(fkIncoming, "TInFunc_Script"));
  total->SetLimitFunc(In(19));
  // A handler stores an attribute number and a functional kind. GetInFunc looks the functional up
  // in the type on each call, so this one leads to the calculating functional of total, attribute
  // 1.
  auto* calc = new TTypeEventHandler(1, ifkCalculate);
  auto* limit = new TTypeEventHandler(1, ifkLimit);
  EXPECT_EQ(type->AddEventHandler(1, calc), 1);
  EXPECT_EQ(type->AddEventHandler(1, limit), 2);
  // Positions count within one code, so this is 1 again. Filling code 3 brings code 2 into range
  // without a list, while 4 stays out of range and throws.
  EXPECT_EQ(type->AddEventHandler(3, new TTypeEventHandler(1, ifkInit)), 1);
  EXPECT_EQ(type->EventHandlers()->Count(), 3);

  std::vector<TTypeEventHandler*> walked;
  TTypeEventHandler* handler = nullptr;
  while (type->NextEventHandler(1, handler)) walked.push_back(handler);
  EXPECT_EQ(walked, (std::vector<TTypeEventHandler*>{calc, limit}));
  // The end of a walk resets the cursor to null, so the same variable can start another.
  EXPECT_EQ(handler, nullptr);
  TTypeEventHandler stranger(1, ifkInit);
  handler = &stranger;
  EXPECT_TRUE(type->NextEventHandler(1, handler));
  EXPECT_EQ(handler, calc) << "a handler not in the list starts the walk again";
  handler = nullptr;
  EXPECT_FALSE(type->NextEventHandler(2, handler)) << "a code without a list";
  EXPECT_THROW(type->NextEventHandler(4, handler), EListError);

  EXPECT_EQ(calc->GetInFunc(*type), total->CalcFunc());
  EXPECT_EQ(calc->GetInFunc(*type)->ClassName(), "TInFunc_Script");
  EXPECT_EQ(limit->GetInFunc(*type), total->LimitFunc());
  // total has no initialising functional, so a known kind gives null; the unknown kind 7 is an
  // error.
  EXPECT_EQ(TTypeEventHandler(1, ifkInit).GetInFunc(*type), nullptr);
  EXPECT_EQ(ErrorOf([&] { TTypeEventHandler(1, 7).GetInFunc(*type); }),
            "CASE OUT OF RANGE: AInFuncKind");

  type->ClearEventHandlers();
  // The outer list itself is gone, so walks behave as they did before the first handler.
  EXPECT_EQ(type->EventHandlers(), nullptr);
  handler = nullptr;
  EXPECT_FALSE(type->NextEventHandler(1, handler));
}

}  // namespace
}  // namespace zn
