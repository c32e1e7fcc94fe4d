// The declaration, its types and their navigation, the UID registry and the checks over
// all entities.
#include "objectmodel/declarations/omDeclaration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/Declarations.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddSocket;
using test::AddStandardTypes;
using test::AddType;
using test::Cp;
using test::ErrorOf;
using test::ErrorOfClass;
using test::InheritAttr;

// --- Standard types ----------------------------------------------------------------

TEST(StandardTypesTest, TheTableGivesEveryStandardTypeItsSlot) {
  // StandardRows, the accessor list below and the IDT numbering all share one order, so a standard
  // type that is moved or inserted must be changed in each of them together.
  TDeclaration decl;
  AddStandardTypes(decl);
  const TTypes& types = decl.Types();
  ASSERT_EQ(types.Count(), 31);
  // The accessor at index i must return the type with IDT i + 1. NumberType, for example, stands
  // at index 14 and has IDT 15.
  const TType* accessors[] = {
      types.RootType(),         types.AtomicTypes(),       types.EnumTypes(),
      types.LogicType(),        types.CharType(),          types.OperationType(),
      types.WeekDayType(),      types.MonthOfYearType(),   types.UnboundedTypes(),
      types.StringType(),       types.DateType(),          types.TimeType(),
      types.EventType(),        types.NumericTypes(),      types.NumberType(),
      types.ModelEntityType(),  types.DataTypeType(),      types.AttributeType(),
      types.ConnectorType(),    types.TimeDiscreteTypes(), types.CenturiesType(),
      types.YearsType(),        types.MonthsType(),        types.DaysType(),
      types.HoursType(),        types.MinutesType(),       types.SecondsType(),
      types.StructureType(),    types.ClassBaseType(),     types.SuperClassType(),
      types.StandardClassType()};
  for (int32_t idt = 1; idt <= 31; ++idt) {
    const TType* type = accessors[idt - 1];
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->IDT, idt);
    EXPECT_EQ(type->Name, Cp(test::StandardRows()[idt - 1].Name));
    EXPECT_EQ(types.StandardType(idt), type);
    // UIDs come from a counter that starts at 0. Only types have been added here, so the counter
    // runs in step with the IDTs and ends at 31.
    EXPECT_EQ(type->UID, idt) << "a type without UID gets the next one";
    EXPECT_TRUE(type->isStandard());
  }
  EXPECT_TRUE(types.SuperClassType()->isSuperClass());
  EXPECT_TRUE(types.ClassBaseType()->isClassBase());
  EXPECT_TRUE(types.StandardClassType()->isStandardClass());
  EXPECT_FALSE(types.StandardClassType()->isUserClass());
  EXPECT_EQ(decl.UIDRegistry().LastUID, 31);
}

TEST(StandardTypesTest, TheClassTypesAreNilInAShortTable) {
  // ClassBaseType, SuperClassType and StandardClassType hold slots 29, 30 and 31. With 28 rows all
  // three are nil, with 29 only the first exists, and with 30 the first two do; none of the counts
  // reaches 31.
  for (int32_t count : {28, 29, 30}) {
    TDeclaration decl;
    AddStandardTypes(decl, count);
    EXPECT_EQ(decl.Types().ClassBaseType() != nullptr, count >= 29);
    EXPECT_EQ(decl.Types().SuperClassType() != nullptr, count >= 30);
    EXPECT_EQ(decl.Types().StandardClassType(), nullptr);
  }
  TDeclaration empty;
  // An accessor for one of the earlier types has no nil answer: on an empty table it raises the
  // list error. TypeOrNil is the lookup that tolerates a missing index.
  EXPECT_THROW(empty.Types().NumberType(), EListError);
  EXPECT_EQ(empty.TypeOrNil(0), nullptr);
}

TEST(StandardTypesTest, TimeDiscreteIndexFollowsTheDiscreteKinds) {
  TDeclaration decl;
  AddStandardTypes(decl);
  // Hourly is no standard type itself. It gets index 4 because it descends from HoursType, IDT 25,
  // and the index is the IDT of the matching standard type minus 21.
  TType* hourly = AddType(decl, "Hourly", tkUnbounded, {25});
  const struct {
    const TType* type;
    int32_t index;
  } cases[] = {
      {decl.GetType(21), 0}, {decl.GetType(22), 1}, {decl.GetType(23), 2}, {decl.GetType(24), 3},
      {decl.GetType(25), 4}, {decl.GetType(26), 5}, {decl.GetType(27), 6}, {hourly, 4}};
  for (const auto& c : cases) EXPECT_EQ(decl.Types().TimeDiscreteIndex(c.type), c.index);
  // Type 20 is the group above the seven discrete kinds and is none of them, so no branch matches.
  // Nil ends in the same error instead of a crash.
  EXPECT_EQ(ErrorOf([&] { decl.Types().TimeDiscreteIndex(decl.GetType(20)); }),
            "IF ... ELSE ...: AType.ISA[...");
  EXPECT_EQ(ErrorOf([&] { decl.Types().TimeDiscreteIndex(nullptr); }),
            "IF ... ELSE ...: AType.ISA[...");
}

// --- Inheritance -------------------------------------------------------------------

// Root <- A <- C; Root <- B; D has ancestors (C, B); E has ancestors (B, D); X alone.
class HierarchyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // AddType hands out IDTs in call order: Root 1, A 2, B 3, C 4, D 5, E 6, X 7. The ancestor
    // lists use these numbers, so reordering the calls changes the hierarchy.
    root = AddType(decl, "Root", tkClass);
    a = AddType(decl, "A", tkClass, {1});
    b = AddType(decl, "B", tkClass, {1});
    c = AddType(decl, "C", tkClass, {2});
    d = AddType(decl, "D", tkClass, {4, 3});
    e = AddType(decl, "E", tkClass, {3, 5});
    x = AddType(decl, "X", tkClass);
  }
  TDeclaration decl;
  TType *root, *a, *b, *c, *d, *e, *x;
};

TEST_F(HierarchyTest, ISAFollowsEveryAncestorListAtAnyDepth) {
  // A type counts as a descendant of itself, and nil is an ancestor of nothing.
  EXPECT_TRUE(d->GetISA(d));
  EXPECT_FALSE(d->GetISA(nullptr));
  EXPECT_TRUE(e->GetISA(a));  // second ancestor D, its first ancestor C, then A
  EXPECT_TRUE(d->GetISA(b));
  EXPECT_FALSE(a->GetISA(d));
  EXPECT_FALSE(x->GetISA(root));
  // The same question by number: E has IDT 6 and A has IDT 2.
  EXPECT_TRUE(decl.Types().ISAByIDT(6, 2));

  // The descendant comes back whichever way round the arguments are given. Siblings such as A and
  // B, or a nil argument, give nil.
  EXPECT_EQ(TType::Narrower(d, a), d);
  EXPECT_EQ(TType::Narrower(a, d), d);
  EXPECT_EQ(TType::Narrower(a, b), nullptr);
  EXPECT_EQ(TType::Narrower(nullptr, a), nullptr);
  // The more specific of two types is the narrower one; unrelated types have none.
  EXPECT_EQ(TType::MoreSpecific(a, d), d);
  EXPECT_EQ(TType::MoreSpecific(d, a), d);
  EXPECT_EQ(TType::MoreSpecific(a, b), nullptr);
  EXPECT_TRUE(TType::isRelated(a, e));
  EXPECT_FALSE(TType::isRelated(a, b));
  EXPECT_FALSE(TType::isRelated(nullptr, nullptr));

  TTypeList list;
  // The second argument is the answer for a nil list. Once the list has entries only they decide,
  // so X against B and C is false even with true passed.
  EXPECT_TRUE(x->ISAAny(nullptr, true));
  EXPECT_FALSE(x->ISAAny(&list, false));
  list.Add(b);
  list.Add(c);
  EXPECT_TRUE(d->ISAAny(&list, false));
  EXPECT_FALSE(x->ISAAny(&list, true));
}

TEST_F(HierarchyTest, CommonAncestorChildrenAndThePriorAncestor) {
  EXPECT_EQ(d->FindCommonAncestor(e), d);  // this type first
  EXPECT_EQ(c->FindCommonAncestor(b), root);
  // E reaches C through D, but its first ancestor B is tried before D and already shares Root with
  // C. The order of the ancestor list therefore decides the result, which need not be the nearest
  // common type.
  EXPECT_EQ(e->FindCommonAncestor(c), b->FindCommonAncestor(c));
  EXPECT_EQ(x->FindCommonAncestor(a), nullptr);

  std::vector<std::string> children;
  // NextChild starts from nil, moves the pointer to the next direct child and returns false after
  // the last one. D and E both name B in their own ancestor lists, D in second place.
  for (TType* child = nullptr; b->NextChild(child);) children.push_back(child->Name);
  EXPECT_EQ(children, (std::vector<std::string>{"D", "E"}));
  d->SetDeleted(true);
  children.clear();
  for (TType* child = nullptr; b->NextChild(child);) children.push_back(child->Name);
  EXPECT_EQ(children, (std::vector<std::string>{"E"}));

  // PriorAnc stores an IDT that may have gone stale. PriorAncestor passes it on only if it names a
  // live, direct ancestor and otherwise gives 0: here 5 is D, 2 is A and 99 names no type.
  e->PriorAnc = 5;
  EXPECT_EQ(e->PriorAncestor(), 0) << "the prior ancestor is deleted";
  d->SetDeleted(false);
  EXPECT_EQ(e->PriorAncestor(), 5);
  e->PriorAnc = 2;
  EXPECT_EQ(e->PriorAncestor(), 0) << "A is no direct ancestor";
  e->PriorAnc = 99;
  EXPECT_EQ(e->PriorAncestor(), 0);
}

TEST_F(HierarchyTest, TypeListsKeepOrderAndCompareAsSets) {
  TTypeList list;
  EXPECT_EQ(TTypeList::First(nullptr), nullptr);
  EXPECT_EQ(TTypeList::First(&list), nullptr);
  EXPECT_EQ(TTypeList::Text(nullptr), "[nil]");
  // Positions count from 1, and Add returns the position of the new entry. Add accepts duplicates,
  // while AddUnique returns the position of the entry already there, here 1.
  EXPECT_EQ(list.Add(a), 1);
  EXPECT_EQ(list.Add(a), 2);
  EXPECT_EQ(list.AddUnique(a), 1);
  EXPECT_EQ(list.AddEx(b, true), 3);
  // IDT 0 stores a nil entry instead of being skipped, and Text prints it as 0 with an empty name.
  EXPECT_EQ(list.AddByIDT(decl, 0), 4);  // nil
  EXPECT_EQ(list.Text(&list), "2=A  2=A  3=B  0=  ");
  // The higher position is deleted first. Deleting 2 first would move the nil entry from 4 to 3
  // and leave no position 4. What remains is A, B.
  list.Delete(4);
  list.Delete(2);

  TTypeList other;
  other.AddList(&list);
  // Adding a nil list changes nothing, so the set comparison that follows still holds.
  other.AddList(nullptr);
  EXPECT_TRUE(other.SameSet(list));
  other.Add(c);
  EXPECT_FALSE(other.SameSet(list));
  TTypeList copy;
  copy.Assign(other);
  EXPECT_EQ(TTypeList::Text(&copy), "2=A  3=B  4=C  ");
  // A, B, C without A, B leaves only C. The copy is then disjoint from the list but still overlaps
  // with other, which kept all three.
  copy.RemoveList(&list);
  EXPECT_EQ(TTypeList::First(&copy), c);
  EXPECT_TRUE(copy.Disjoint(list));
  EXPECT_FALSE(other.Disjoint(copy));
}

// --- Attributes --------------------------------------------------------------------

TEST_F(HierarchyTest, AttributeNamesAreUniqueWithAllDescendants) {
  // A blank name falls back to the default, and surrounding spaces are trimmed before the name is
  // compared.
  EXPECT_EQ(a->MakeUniqueAttrName("   ", nullptr), "Attr");
  TAttr* inChild = AddAttr(*c, "Attr");
  EXPECT_FALSE(a->IsAttrNameFree("Attr", nullptr)) << "used by the descendant C";
  // C descends from A but not from B, so its attribute blocks the name for A only.
  EXPECT_TRUE(b->IsAttrNameFree("Attr", nullptr));
  EXPECT_EQ(a->MakeUniqueAttrName(" Attr ", nullptr), "Attr 1");
  EXPECT_EQ(c->MakeUniqueAttrName("Attr", inChild), "Attr") << "the excluded attribute";
  AddAttr(*d, "Attr 1");
  // Numbers are tried upwards from 1. "Attr" is taken by C and "Attr 1" by D, and both are
  // descendants of A, so the first free name is "Attr 2".
  EXPECT_EQ(a->MakeUniqueAttrName("Attr", nullptr), "Attr 2");
  EXPECT_TRUE(a->IsAttrNameFree("attr", nullptr)) << "names compare case-sensitively";
}

TEST_F(HierarchyTest, FindAttrSkipsHolesAndDeletedAttributes) {
  TAttr* first = AddAttr(*a, "Name");
  AddAttr(*a, "Other")->GUID = "{G}";
  // The hole uses up a position. The attributes get IDA 1 and 2, the hole is 3, and the second
  // "Name" gets 4.
  a->Attrs()->Add(amrsHole, nullptr, 0);
  TAttr* second = AddAttr(*a, "Name");
  EXPECT_EQ(a->FindAttr("Name"), first);
  // The second argument is passed over in the search, which is how a caller finds another
  // attribute with the same name.
  EXPECT_EQ(a->FindAttrByName("Name", first), second);
  first->SetDeleted(true);
  EXPECT_EQ(a->FindAttr("Name"), second);
  EXPECT_EQ(a->FindAttrByGUID("{G}")->Name, "Other");
  EXPECT_EQ(a->FindAttr("nothing"), nullptr);

  std::vector<int32_t> idas;
  // Iteration starts from IDA 0 and leaves out the deleted attribute 1 and the hole 3. AttrCount
  // still gives 4, because it counts positions and not live attributes.
  for (int32_t ida = 0; a->NextAttrIDA(ida);) idas.push_back(ida);
  EXPECT_EQ(idas, (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(a->AttrCount(), 4);
  EXPECT_TRUE(a->HasIDA(4));
  EXPECT_FALSE(a->HasIDA(5));
  // Root has no attributes itself. The deep variant also searches the descendants and finds IDA 4
  // in A.
  EXPECT_TRUE(root->HasIDADeep(4));
  EXPECT_FALSE(root->HasIDADeep(5));
}

TEST(StandardAttrTest, StandardAttributesAndTheNameAttribute) {
  TDeclaration decl;
  AddStandardTypes(decl);
  // The 31 standard types come first, so this type gets IDT 32. Its ancestor 29 is ClassBaseType,
  // which makes it a class; the text type below descends from StringType, IDT 10, and is an atom.
  TType* user = AddType(decl, "Client", tkClass, {29});
  TType* str = decl.Types().StringType();
  TType* text = AddType(decl, "Text", tkUnbounded, {10});
  EXPECT_TRUE(user->isUserClass());
  EXPECT_TRUE(user->isStandardAttr(4));
  EXPECT_FALSE(user->isStandardAttr(5));
  EXPECT_FALSE(text->isStandardAttr(4));
  EXPECT_TRUE(text->isAtom());
  EXPECT_TRUE(text->isUnbounded());

  // Called on an empty map, these four take IDA 1 to 4, the range that isStandardAttr accepts for
  // a class. Adding another attribute before them would shift them.
  for (const char* name : {"type", "deleted", "self", "super"}) AddAttr(*user, name, user);
  EXPECT_EQ(user->TypeAttr()->Name, "type");
  EXPECT_EQ(user->DeletedAttr()->Name, "deleted");
  EXPECT_EQ(user->SelfAttr()->Name, "self");
  EXPECT_EQ(user->SuperObjectAttr()->Name, "super");
  TType* super = decl.Types().SuperClassType();
  for (const char* name : {"type", "deleted", "self", "super"}) AddAttr(*super, name, super);
  // The super class has the same four attributes, yet answers nil for the super object.
  EXPECT_EQ(super->SuperObjectAttr(), nullptr);
  EXPECT_EQ(str->SelfAttr(), nullptr);

  // The four attributes so far have class types, so none qualifies as a name.
  EXPECT_EQ(user->GetNameAttr(), nullptr);
  // Both this attribute and the number attribute are passed over. The next one has type Text,
  // which counts as a string type by descent from StringType.
  AddAttr(*user, "list", str, 0x10);
  AddAttr(*user, "code", decl.Types().NumberType());
  TAttr* name = AddAttr(*user, "name", text);
  AddAttr(*user, "title", str);
  EXPECT_EQ(user->GetNameAttr(), name) << "the first single attribute of a string type";
  TAttr* title = user->FindAttr("title");
  // A NameAttr that is set outright takes precedence over the search, although "name" comes
  // earlier in the map.
  user->NameAttr = title;
  EXPECT_EQ(user->GetNameAttr(), title);
}

// A: attribute 1 of its own with sockets (base, base); B inherits it; C (ancestors B)
// redefines it with sockets (inherited, hole).
class InheritedAttrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = AddType(decl, "A", tkClass);
    b = AddType(decl, "B", tkClass, {1});
    c = AddType(decl, "C", tkClass, {2});
    attr = AddAttr(*a, "value");
    AddSocket(*attr);
    AddSocket(*attr);
    InheritAttr(*b, *a, 1);
    // The redefinition is built by hand. C owns the new attribute, and 2 is the IDT of B, the
    // direct ancestor it comes from. Its socket 1 is the very object that belongs to A, held by an
    // inherited record.
    auto* own = new TAttr(&decl);
    own->Name = "value";
    c->Attrs()->Add(amrsRedefined, own, 2);
    own->Sockets()->Add(srsInherited, attr->Sockets()->GetSocket(1));
    own->Sockets()->Add(srsHole, nullptr);
    redefined = own;
  }
  TDeclaration decl;
  TType *a, *b, *c;
  TAttr *attr, *redefined;
};

TEST_F(InheritedAttrTest, OriginsAndAncestorsThatHaveTheAttribute) {
  // AttrOrigin follows the chain to the type that first defined the attribute. InheritedFrom goes
  // one step only: C gets it from B (2), B from A (1), and A from nobody (0).
  EXPECT_EQ(c->AttrOrigin(1), a);
  EXPECT_EQ(a->AttrOrigin(1), a);
  EXPECT_EQ(c->InheritedFrom(1), 2);
  EXPECT_EQ(b->InheritedFrom(1), 1);
  EXPECT_EQ(a->InheritedFrom(1), 0);
  EXPECT_TRUE(c->IsAttrInheritedFrom(1, 2));
  EXPECT_FALSE(c->IsAttrInheritedFrom(1, 1));
  // Only direct ancestors are counted. C reaches the attribute in both B and A, but A is not in
  // its ancestor list.
  EXPECT_EQ(c->CountAncestorsWithAttr(1), 1);
  EXPECT_EQ(c->CountAncestorsWithAttr(2), 0);
  // The first argument is the IDT of the type asked about and the second the IDA. The receiver is
  // not the type being tested.
  EXPECT_TRUE(c->TypeHasAttr(1, 1));
  EXPECT_FALSE(c->TypeLacksAttr(1, 1));
  EXPECT_TRUE(c->TypeLacksAttr(1, 2));

  b->SetDeleted(true);
  EXPECT_EQ(c->InheritedFrom(1), 0) << "the origin type is deleted";
  EXPECT_FALSE(c->TypeHasAttr(2, 1));
  // TypeLacksAttr is not the negation of TypeHasAttr: for a deleted type both are false.
  EXPECT_FALSE(c->TypeLacksAttr(2, 5)) << "a deleted type lacks nothing";
  b->SetDeleted(false);
  b->Attrs()->SetState(1, amrsHole);
  EXPECT_EQ(c->InheritedFrom(1), 0) << "the origin's record is a hole";
  b->Attrs()->SetState(1, amrsInherited);
}

TEST_F(InheritedAttrTest, SocketsAndTheirOwners) {
  // The arguments are IDT, IDA and IDS. A has sockets 1 and 2, so socket 3 is missing, while the
  // record for socket 2 in C exists but is a hole.
  EXPECT_TRUE(c->TypeHasSocket(1, 1, 2));
  EXPECT_FALSE(c->TypeHasSocket(3, 1, 2)) << "C's socket 2 is a hole";
  EXPECT_FALSE(c->TypeHasSocket(1, 1, 3));
  EXPECT_EQ(c->CountAncestorsWithSocket(1, 1), 1);
  EXPECT_TRUE(a->HasSocketDeep(1, 2));
  EXPECT_FALSE(a->HasSocketDeep(1, 3));
  EXPECT_FALSE(a->HasSocketDeep(2, 1));

  EXPECT_EQ(a->SocketOwner(1, 1), a);
  EXPECT_EQ(b->SocketOwner(1, 2), a) << "through the inherited attribute record";
  EXPECT_EQ(c->SocketOwner(1, 1), a) << "through the inherited socket record";
  EXPECT_EQ(c->SocketOwner(1, 2), nullptr) << "a hole";

  // An inherited socket whose ancestors lack it, an inherited attribute without an
  // ancestor that has it, and a socket state out of range.
  attr->Sockets()->SetState(2, srsHole);
  redefined->Sockets()->SetState(2, srsInherited);
  EXPECT_EQ(ErrorOf([&] { c->SocketOwner(1, 2); }), "алгоритмическая ошибка"_cp);
  redefined->Sockets()->SetState(2, srsHole);
  attr->Sockets()->SetState(2, srsBase);
  b->Attrs()->SetState(1, amrsHole);
  c->Attrs()->SetState(1, amrsInherited);
  // This text differs in one letter from the one for the socket case above. The exact comparison
  // is what tells the two failures apart, so the spelling matters.
  EXPECT_EQ(ErrorOf([&] { c->SocketOwner(1, 1); }), "алгиритмическая ошибка"_cp);
  // States are put back before the fixture is torn down, because the state decides whether a
  // record owns its object. Left as inherited, the attribute of C would no longer be freed.
  c->Attrs()->SetState(1, amrsRedefined);
  b->Attrs()->SetState(1, amrsInherited);
  attr->Sockets()->SetState(2, 7);
  EXPECT_EQ(ErrorOf([&] { a->SocketOwner(1, 2); }),
            "CASE OUT OF RANGE: Self.Attrs[AIDA].Sockets.State[AIDS]");
  attr->Sockets()->SetState(2, srsBase);
}

TEST_F(InheritedAttrTest, AnInheritedRecordDoesNotFreeTheAncestorsAttribute) {
  auto copy = std::make_unique<TAttrs>(&decl);
  copy->Add(amrsInherited, attr, 1);
  // Destroying the map must leave the attribute alone, since its only record is inherited. If it
  // freed the attribute, A would hold a dangling pointer on the next line and free it again at
  // teardown.
  copy.reset();
  EXPECT_EQ(a->Attrs()->GetAttr(1)->Name, "value");
  EXPECT_EQ(redefined->Sockets()->GetSocket(1), attr->Sockets()->GetSocket(1));
}

TEST(IDVIndexTest, MapsValueIndexesToAttributes) {
  TDeclaration decl;
  TType* type = AddType(decl, "T", tkClass);
  for (const char* name : {"a", "b", "c"}) AddAttr(*type, name);
  EXPECT_EQ(type->IDAByIDV(1), 0) << "not built yet";
  // SetIDV takes the IDA first. Attribute 1 gets value index 3 and attribute 3 gets 1, so the
  // built index is the inverse map; attribute 2 has none and IDV 2 leads to 0.
  type->Attrs()->SetIDV(1, 3);
  type->Attrs()->SetIDV(3, 1);
  // The reverse lookup works from a built index and not from the attributes, so IDAByIDV gives
  // nothing useful until this call.
  type->BuildIDVIndex();
  EXPECT_EQ(type->IDAByIDV(1), 3);
  EXPECT_EQ(type->IDAByIDV(2), 0);
  EXPECT_EQ(type->IDAByIDV(3), 1);
  EXPECT_EQ(type->IDAByIDV(4), 0);
  EXPECT_EQ(type->IDAByIDV(0), 0);
}

// --- Entities ----------------------------------------------------------------------

TEST(EntityTest, AssignAndCloneCopyTheTypesOwnDataButNoMap) {
  TDeclaration decl;
  TType* base = AddType(decl, "Base", tkClass);
  TType* type = AddType(decl, "Doc", tkClass, {1});
  AddAttr(*type, "n");
  type->CID = 5;
  type->isHidden = true;
  type->Exactness = 3;
  type->PriorAnc = 1;
  type->IOMask = "mask";
  type->Task = "task";
  type->GUID = "{D}";
  type->FormCreate = 1;
  type->FormSelect = 4;
  type->NameAttr = type->FindAttr("n");
  type->PrimaryAttr = type->NameAttr;
  const uint8_t iconBytes[] = {1, 2, 3};
  // The type takes over the cell and frees it when it is replaced or destroyed, so the caller must
  // not free it.
  type->SetIcon(CellCreate(CELL_NONE, iconBytes, 3));
  // A value other than 0 is needed here to show below that the clone does not take it over.
  type->ChildCount = 7;

  std::unique_ptr<TDeclEntity> clone = type->Clone();
  // Clone returns the base class pointer. The static cast below is only valid if the runtime class
  // is TType, so the test stops here if it is not.
  ASSERT_EQ(clone->ClassType(), TType::StaticClass());
  auto& copy = static_cast<TType&>(*clone);
  EXPECT_EQ(copy.Declaration(), &decl);
  EXPECT_EQ(copy.UID, type->UID);
  EXPECT_EQ(copy.CID, 5);
  EXPECT_TRUE(copy.isHidden);
  EXPECT_EQ(copy.Name, "Doc");
  EXPECT_EQ(copy.Kind, tkClass);
  EXPECT_EQ(copy.Ancestors().GetItem(1), base);
  EXPECT_EQ(copy.Exactness, 3);
  EXPECT_EQ(copy.PriorAnc, 1);
  EXPECT_EQ(copy.IOMask, "mask");
  EXPECT_EQ(copy.Task, "task");
  EXPECT_EQ(copy.GUID, "{D}");
  EXPECT_EQ(copy.FormCreate, 1);
  EXPECT_EQ(copy.FormSelect, 4);
  // The clone has no attributes of its own. Both pointers still refer to attributes owned by the
  // original, so they must not be used after the original is gone.
  EXPECT_EQ(copy.NameAttr, type->NameAttr);
  EXPECT_EQ(copy.PrimaryAttr, type->PrimaryAttr);
  EXPECT_TRUE(CellEqual(copy.Icon(), type->Icon()));
  // The icon is a deep copy: equal content in a separate cell. With a shared cell both types would
  // free the same block.
  EXPECT_NE(copy.Icon(), type->Icon());
  EXPECT_EQ(copy.AttrCount(), 0) << "the map is not copied";
  EXPECT_EQ(copy.ChildCount, 0) << "cached fields are not copied";
  EXPECT_EQ(copy.IDT, 0);

  // Equality covers a type's own data only. The two differ in IDT (0 and 2), ChildCount (0 and 7)
  // and attributes and are still equal, whereas the deleted flag counts.
  EXPECT_TRUE(copy.IsEqual(*type));
  copy.SetDeleted(true);
  EXPECT_FALSE(copy.IsEqual(*type));
  EXPECT_TRUE(copy.Compare(&copy));
  EXPECT_FALSE(copy.Compare(type));

  TAttr attr(&decl);
  // Assign needs a source of the same kind; an attribute cannot be copied into a type.
  EXPECT_THROW(copy.Assign(attr), EInvalidCast);

  // The atom kind of a type is a class reference of the atom values; it is cached, not
  // copied.
  type->SetAtomClass(&TAtomDate::StaticClass());
  EXPECT_EQ(type->AtomClass()->Name, "TAtomDate");
  EXPECT_EQ(type->Clone()->ClassType(), TType::StaticClass());
  EXPECT_EQ(static_cast<TType&>(*type->Clone()).AtomClass(), nullptr);
}

TEST(EntityTest, NilSafeUtilities) {
  TDeclaration decl;
  TType* type = AddType(decl, "T", tkClass);
  TAttr* attr = AddAttr(*type, "a");
  TSocket* socket = AddSocket(*attr);
  EXPECT_EQ(IDTOf(nullptr), 0);
  EXPECT_EQ(IDTOf(type), 1);
  EXPECT_EQ(IDAOf(nullptr), 0);
  EXPECT_EQ(IDOf(attr), 1);
  EXPECT_EQ(IDOf(socket), 1);
  EXPECT_EQ(IDOf(nullptr), 0);
  EXPECT_EQ(UIDOf(nullptr), 0);
  // The type, the attribute and the socket were registered in that order and got UIDs 1, 2 and 3.
  // IDOf, in contrast, gives the number within the owner, which is 1 for both the attribute and
  // the socket.
  EXPECT_EQ(UIDOf(socket), 3);
  EXPECT_EQ(NameOf(attr), "a");
  EXPECT_EQ(NameOf(nullptr), "");
  EXPECT_EQ(ClassNameOf(socket), "TSocket");
  EXPECT_EQ(ClassNameOf(nullptr), "");
  EXPECT_EQ(AttrOfType(type, 0), nullptr);
  EXPECT_EQ(AttrOfType(type, 1), attr);
  EXPECT_EQ(AttrOfType(nullptr, 1), nullptr);
  EXPECT_EQ(SocketOfAttr(attr, 1), socket);
  EXPECT_EQ(SocketOfAttr(nullptr, 1), nullptr);
  EXPECT_EQ(SocketOfAttr(attr, 0), nullptr);
  EXPECT_EQ(TypeByIDTOr(decl, 0, nullptr), nullptr);
  EXPECT_EQ(TypeByIDTOr(decl, 1, nullptr), type);
  int x = 0, y = 0;
  EXPECT_EQ(FirstAssigned<int>(nullptr, &y), &y);
  // The choice looks at the pointers and not at the values: x is 0 and is still taken.
  EXPECT_EQ(FirstAssigned(&x, &y), &x);
}

TEST(EntityTest, TheDeclarationFreesEverythingItOwns) {
  // The count is compared with a starting value, because cells from elsewhere in the process may
  // be alive.
  const int64_t cells = CellHeapBlockCount();
  {
    TDeclaration decl;
    TType* type = AddType(decl, "T", tkClass);
    type->SetIcon(CellCreate(CELL_NONE, nullptr, 4));
    type->SetIcon(CellCreate(CELL_NONE, nullptr, 8));  // the first is freed
    // The second icon replaced the first, so two calls leave one block. The extra data and the
    // property object behave alike, which makes three blocks before the declaration goes out of
    // scope.
    EXPECT_EQ(CellHeapBlockCount(), cells + 1);
    AddSocket(*AddAttr(*type, "a"));
    decl.SetExtData(CellCreate(CELL_NONE, nullptr, 2));
    decl.SetExtData(CellCreate(CELL_NONE, nullptr, 2));
    decl.SetPropObject(CellObjCreate(0));
    decl.SetPropObject(CellObjCreate(4));
    EXPECT_EQ(CellHeapBlockCount(), cells + 3);
    auto* role = new TRoleEntity(&decl);
    decl.Roles().Add(role);
  }
  EXPECT_EQ(CellHeapBlockCount(), cells);
}

// --- The UID registry --------------------------------------------------------------

TEST(RegistryTest, EntitiesGetNewUIDsOrKeepTheirs) {
  TDeclaration decl;
  TType* type = AddType(decl, "T", tkClass);
  TAttr* attr = AddAttr(*type, "a");
  auto* role = new TRoleEntity(&decl);
  // A UID set before the entity is added is kept. Code that loads entities this way has to raise
  // the counter afterwards, or new entities could be given numbers already in use.
  role->UID = 10;
  EXPECT_EQ(decl.Roles().Add(role), 1);
  EXPECT_EQ(role->RoleIndex, 1);
  EXPECT_EQ(type->UID, 1);
  EXPECT_EQ(attr->UID, 2);
  EXPECT_EQ(decl.UIDRegistry().LastUID, 2) << "a given UID does not move the counter";
  EXPECT_EQ(decl.EntityByUID(10), role);
  // UID 5 lies in the gap between the used slots, 11 is beyond the last one and 0 stands for no
  // entity. All three give nil and no error.
  EXPECT_EQ(decl.EntityByUID(5), nullptr);
  EXPECT_EQ(decl.EntityByUID(11), nullptr);
  EXPECT_EQ(decl.EntityByUID(0), nullptr);
  EXPECT_EQ(decl.TypeByUID(0), nullptr);
  EXPECT_EQ(decl.TypeByUID(1), type);
  EXPECT_EQ(decl.TypeByUID(7), nullptr);
  // An empty slot gives nil, but a slot that holds another kind raises: UID 2 is an attribute.
  EXPECT_THROW(decl.TypeByUID(2), EInvalidCast);
  EXPECT_EQ(TDeclaration::GetListAttr(decl.UIDRegistry(), 2), attr);
  EXPECT_THROW(TDeclaration::GetListAttr(decl.UIDRegistry(), 1), EInvalidCast);

  // An explicit UID wins; nil is ignored; SetEntity stores without a check.
  decl.RegisterEntity(attr, 20);
  EXPECT_EQ(attr->UID, 20);
  EXPECT_EQ(decl.EntityByUID(20), attr);
  decl.RegisterEntity(nullptr, 3);
  decl.SetEntity(1, attr);
  EXPECT_EQ(decl.EntityByUID(1), attr);
  EXPECT_EQ(ErrorOf([&] { decl.RegisterEntity(attr, -4); }), "некорректный UID сущности: -4"_cp);
}

TEST(RegistryTest, ConflictsRaiseAndLeaveEverythingAsItWas) {
  TDeclaration decl;
  TType* t1 = AddType(decl, "T1", tkClass);
  TAttr* attr = AddAttr(*t1, "a");     // UID 2
  TSocket* socket = AddSocket(*attr);  // UID 3, IDS 1
  AddSocket(*attr);                    // UID 4, IDS 2
  auto* resource = new TResource(&decl);
  t1->Resources()->Add(rrsBase, resource);  // UID 5
  ASSERT_EQ(decl.UIDRegistry().LastUID, 5);

  struct Case {
    std::function<TDeclEntity*()> make;
    int32_t uid;
    std::string error;
  };
  // Registration is expected to fail, and a rejected entity stays with the caller, so this list
  // frees them.
  std::vector<std::unique_ptr<TDeclEntity>> made;
  auto type = [&](int32_t idt) {
    auto* t = new TType(&decl);
    t->IDT = idt;
    made.emplace_back(t);
    return t;
  };
  auto sock = [&](int32_t ids) {
    auto* s = new TSocket(&decl);
    s->IDS = ids;
    made.emplace_back(s);
    return s;
  };
  auto att = [&] {
    auto* a = new TAttr(&decl);
    made.emplace_back(a);
    return a;
  };
  // Slot 1 holds the type with IDT 1, slot 2 an attribute and slot 3 the socket with IDS 1. A
  // different kind in the slot gives one message, the same kind with another number the other. The
  // closing digit follows the entity being registered: 3 for a type, 1 for a socket, 2 for an
  // attribute.
  const Case cases[] = {
      {[&] { return type(1); }, 2, "другой тип сущности 3"_cp},
      {[&] { return type(9); }, 1, "несовпадение индексов 3"_cp},
      {[&] { return sock(1); }, 2, "другой тип сущности 1"_cp},
      {[&] { return sock(2); }, 3, "несовпадение индексов 1"_cp},
      {[&] { return att(); }, 3, "другой тип сущности 2"_cp},
      {[&] { return att(); }, 1, "другой тип сущности 2"_cp},
  };
  for (const Case& c : cases) {
    TDeclEntity* entity = c.make();
    EXPECT_EQ(ErrorOf([&] { decl.RegisterEntity(entity, c.uid); }), c.error);
    // The UID is written only after the checks pass, so a failed call leaves no trace in the
    // entity either.
    EXPECT_EQ(entity->UID, 0);
  }
  EXPECT_EQ(decl.EntityByUID(1), t1);
  EXPECT_EQ(decl.EntityByUID(2), attr);
  EXPECT_EQ(decl.EntityByUID(3), socket);
  EXPECT_EQ(decl.UIDRegistry().Count(), 5);
  EXPECT_EQ(decl.UIDRegistry().LastUID, 5);

  // A type with a UID of its own, added where the slot's type has another IDT: the
  // table and the registry stay as they were and the type stays the caller's.
  auto intruder = std::make_unique<TType>(&decl);
  intruder->UID = 1;
  intruder->IDT = 44;
  EXPECT_EQ(ErrorOf([&] { decl.Types().Add(intruder.get()); }), "несовпадение индексов 3"_cp);
  // The count and the IDT together show that the failed Add is undone completely: no slot is left
  // behind, and the number 44 is not replaced by a table position.
  EXPECT_EQ(decl.Types().Count(), 1);
  EXPECT_EQ(intruder->IDT, 44);
  EXPECT_EQ(decl.EntityByUID(1), t1);
  // So do the maps.
  auto stray = std::make_unique<TSocket>(&decl);
  stray->UID = 2;
  EXPECT_EQ(ErrorOf([&] { attr->Sockets()->Add(srsBase, stray.get()); }),
            "другой тип сущности 1"_cp);
  EXPECT_EQ(attr->SocketCount(), 2);
  EXPECT_EQ(stray->IDS, 0);

  // Unchecked kinds and replacements that pass: a resource or a role anywhere, an
  // attribute copy with another IDA in an attribute's slot, the same type again.
  auto* role = new TRoleEntity(&decl);
  // Slot 3 held a socket. The role replaces it unchecked, and only the registry entry changes; the
  // attribute still owns the socket.
  role->UID = 3;
  decl.Roles().Add(role);
  EXPECT_EQ(decl.EntityByUID(3), role);
  TDeclEntity* other = att();
  static_cast<TAttr*>(other)->IDA = 7;
  decl.RegisterEntity(other, 2);
  EXPECT_EQ(decl.EntityByUID(2), other);
  // A UID of 0 in the call means that the entity keeps its own, so the type goes back into its
  // slot 1.
  decl.RegisterEntity(t1, 0);
  EXPECT_EQ(t1->UID, 1);
  decl.RegisterEntity(resource, 1);
  EXPECT_EQ(decl.EntityByUID(1), resource);
}

TEST(RegistryTest, NewEntitiesAfterLoadingGetUIDsAboveAllOwnEntities) {
  TDeclaration decl;
  auto* t1 = new TType(&decl);
  t1->UID = 4;
  decl.Types().Add(t1);
  auto* t2 = new TType(&decl);
  t2->UID = 9;
  // Deleted entities keep their UIDs and therefore count towards the maximum, as the deleted role
  // does below.
  t2->SetDeleted(true);
  decl.Types().Add(t2);
  auto* attr = new TAttr(&decl);
  attr->UID = 12;
  t1->Attrs()->Add(amrsBase, attr, 0);
  auto* socket = new TSocket(&decl);
  socket->UID = 15;
  attr->Sockets()->Add(srsBase, socket);
  // Inherited records share the ancestor's objects and are not counted.
  auto* shadow = new TType(&decl);
  shadow->UID = 2;
  decl.Types().Add(shadow);
  auto* foreign = new TAttr(&decl);
  foreign->UID = 40;
  // An inherited record does not free its object, so the test has to own it. The same holds for
  // the socket with UID 30.
  auto keep = std::unique_ptr<TAttr>(foreign);
  shadow->Attrs()->Add(amrsInherited, foreign, 1);
  auto* redefined = new TAttr(&decl);
  redefined->UID = 16;
  shadow->Attrs()->Add(amrsRedefined, redefined, 1);
  auto* inheritedSocket = new TSocket(&decl);
  inheritedSocket->UID = 30;
  auto keepSocket = std::unique_ptr<TSocket>(inheritedSocket);
  redefined->Sockets()->Add(srsInherited, inheritedSocket);
  auto* resource = new TResource(&decl);
  resource->UID = 18;
  t2->Resources()->Add(rrsRedefined, resource);
  auto* role = new TRoleEntity(&decl);
  role->UID = 21;
  role->SetDeleted(true);
  decl.Roles().Add(role);

  // UIDs 40 and 30 are left out because they belong to inherited records. The others are 4, 9, 12,
  // 15, 2, 16, 18 and 21.
  EXPECT_EQ(decl.MaxUID(), 21) << "the deleted role";
  // Given UIDs did not move the counter. Without this call the new type would start from the
  // bottom of the range instead of getting 22.
  decl.SetLastUID(decl.MaxUID());
  EXPECT_EQ(decl.Types().Add(new TType(&decl)), 4);
  EXPECT_EQ(decl.GetType(4)->UID, 22);
  // The shared objects go first, their inherited records leave them alone.
}

// --- Conglomerates -----------------------------------------------------------------

TEST(CIDTest, NextAndLargestConglomerateOverAllEntities) {
  TDeclaration decl;
  TType* type = AddType(decl, "T", tkClass);
  TAttr* attr = AddAttr(*type, "a");
  TSocket* socket = AddSocket(*attr);
  auto* resource = new TResource(&decl);
  type->Resources()->Add(rrsBase, resource);
  type->CID = 0;
  attr->CID = 3;
  socket->CID = 9;
  resource->CID = 7;
  auto* role = new TRoleEntity(&decl);
  role->CID = 50;  // roles are not visited
  decl.Roles().Add(role);

  EXPECT_EQ(decl.MaxCID(), 9);
  // The search gives the smallest CID that is equal to or above the one asked for, out of 0, 3, 7
  // and 9. From 5 it finds 7, from 1 it finds 3, and from 10 nothing.
  const struct {
    int32_t cid;
    bool result;
    int32_t found;
  } cases[] = {{5, true, 7}, {10, false, 0}, {7, true, 7}, {1, true, 3}, {0, true, 0}};
  for (const auto& c : cases) {
    // Starting from -1 shows that a failed search also writes the result, as 0.
    int32_t found = -1;
    EXPECT_EQ(decl.FindNextCID(c.cid, found), c.result) << c.cid;
    EXPECT_EQ(found, c.found) << c.cid;
  }
}

// --- Counting, checking and repairing ----------------------------------------------

using test::DeclarationLogTest;

TEST_F(DeclarationLogTest, RestoreStandardTypesUndeletesOnlyTheAtomicOnes) {
  TDeclaration decl;
  AddStandardTypes(decl);
  std::string text;
  // Types 29 and 1 are deleted but not atomic. They are neither restored nor reported, and the
  // result is true.
  decl.GetType(29)->SetDeleted(true);
  decl.GetType(1)->SetDeleted(true);
  EXPECT_TRUE(decl.RestoreStandardTypes(text));
  EXPECT_TRUE(decl.GetType(29)->isDeleted);
  EXPECT_TRUE(decl.GetType(1)->isDeleted);
  EXPECT_EQ(text, "");
  EXPECT_TRUE(Lines().empty());

  decl.GetType(5)->SetDeleted(true);
  // False means that something had to be repaired, not that the repair failed: type 5 is live
  // again afterwards.
  EXPECT_FALSE(decl.RestoreStandardTypes(text));
  EXPECT_FALSE(decl.GetType(5)->isDeleted);
  EXPECT_EQ(text, "Символ is Deleted"_cp);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"ERROR: Символ is Deleted"_cp}));

  // A table cut short is repaired as far as it goes.
  TDeclaration shortDecl;
  AddStandardTypes(shortDecl, 12);
  shortDecl.GetType(12)->SetDeleted(true);
  EXPECT_FALSE(shortDecl.RestoreStandardTypes(text));
  // The text from the previous call is replaced and not extended.
  EXPECT_EQ(text, "Время is Deleted"_cp);
}

TEST_F(DeclarationLogTest, CheckIntegrityReportsEveryMismatchedSlot) {
  TDeclaration decl;
  TType* good = AddType(decl, "Good", tkClass);
  AddSocket(*AddAttr(*good, "a"));
  TType* bad = AddType(decl, "Bad", tkClass);
  TAttr* a1 = AddAttr(*bad, "a1");
  AddSocket(*a1);
  // Add numbers an entry by its position, so the wrong numbers have to be written afterwards. The
  // same goes for the IDA, IDF and IDT below.
  AddSocket(*a1)->IDS = 5;
  a1->Sockets()->Add(srsBase, nullptr);
  AddAttr(*bad, "a2")->IDA = 9;
  bad->Attrs()->Add(amrsBase, nullptr, 0);
  // A nil object is correct for a hole and is not reported, whereas the base record before it
  // promises an object and is.
  bad->Attrs()->Add(amrsHole, nullptr, 0);
  auto* form = new TResource(&decl);
  bad->Resources()->Add(rrsBase, form);
  form->IDF = 3;
  bad->Resources()->Add(rrsInherited, nullptr);
  bad->Resources()->Add(rrsHole, nullptr);
  bad->IDT = 7;
  // Sockets of a deleted type are not checked.
  TType* gone = AddType(decl, "Gone", tkClass);
  TAttr* g = AddAttr(*gone, "g");
  g->Sockets()->Add(srsBase, nullptr);
  gone->SetDeleted(true);

  // The seven faults are the IDT of the type, two sockets, two attributes and two resources. The
  // counter starts at -1 to show that the call sets it.
  int32_t errors = -1;
  decl.CheckIntegrity(false, errors);
  EXPECT_EQ(errors, 7);
  EXPECT_TRUE(Lines().empty());
  decl.CheckIntegrity(true, errors);
  // The count is set afresh by each call; adding to the old value would give 14.
  EXPECT_EQ(errors, 7);
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{
                "несоответствие индекса типа name=Bad Pos=2 IDT=7"_cp,
                "ERROR: несоответствие индекса сокета name=Bad.a1 IDT=7 IDA=1 pos=2 IDS=5"_cp,
                "ERROR: состояние сокета не соответствует содержанию name=Bad.a1 IDA=1 IDS=3"_cp,
                "ERROR: несоответствие индекса атрибута name=Bad.a2 IDT=7 pos=2 IDA=9"_cp,
                "ERROR: состояние атрибута не соответствует содержанию name=Bad pos=3"_cp,
                "ERROR: несоответствие индекса ресурса name=Bad IDT=7 pos=1 IDA=3"_cp,
                "ERROR: состояние ресурса не соответствует содержанию name=Bad pos=2"_cp,
                "проверка завершена ... количество ошибок 7 "_cp,
            }));
  // The self-check answers the first of them and writes nothing.
  std::string fault;
  EXPECT_FALSE(decl.SelfCheck(fault));
  EXPECT_EQ(fault, "несоответствие индекса типа name=Bad Pos=2 IDT=7"_cp);
  // Seven faults and the closing line make eight, the same number as before the self-check, so it
  // logged nothing.
  EXPECT_EQ(Lines().size(), 8u);
  TDeclaration sound;
  AddAttr(*AddType(sound, "Good", tkClass), "a");
  EXPECT_TRUE(sound.SelfCheck(fault));
  // Success also clears the text left over from the failed check.
  EXPECT_EQ(fault, "");
}

TEST(CountTest, CountsLiveTypesAndTheirOwnLiveAttributes) {
  TDeclaration decl;
  TType* a = AddType(decl, "A", tkClass);
  AddAttr(*a, "x");
  AddAttr(*a, "y")->SetDeleted(true);
  TType* b = AddType(decl, "B", tkClass, {1});
  InheritAttr(*b, *a, 1);
  b->Attrs()->Add(amrsHole, nullptr, 0);
  auto* own = new TAttr(&decl);
  b->Attrs()->Add(amrsRedefined, own, 1);
  TType* gone = AddType(decl, "Gone", tkClass);
  AddAttr(*gone, "z");
  gone->SetDeleted(true);
  int32_t types = -1, attrs = -1;
  // Types A and B count, Gone does not. The two attributes are x in A and the redefined one in B;
  // the deleted y, the inherited record, the hole and the attribute of the deleted type are left
  // out.
  decl.CountTypesAndAttrs(types, attrs);
  EXPECT_EQ(types, 2);
  EXPECT_EQ(attrs, 2);
}

// --- Lookups -----------------------------------------------------------------------

TEST(LookupTest, ByNameAndByGUIDSkipDeletedTypesAndRoles) {
  TDeclaration decl;
  TType* first = AddType(decl, "Doc", tkClass);
  first->GUID = "{A}";
  TType* second = AddType(decl, "Doc", tkClass);
  second->GUID = "{A}";
  auto* oldRole = new TRoleEntity(&decl);
  oldRole->GUID = "{R}";
  oldRole->Name = "Role";
  oldRole->SetDeleted(true);
  decl.Roles().Add(oldRole);
  auto* role = new TRoleEntity(&decl);
  role->GUID = "{R}";
  role->Name = "Role";
  decl.Roles().Add(role);

  // With equal names or GUIDs the lower IDT wins as long as that type is live. After its deletion
  // the same search finds the next one.
  EXPECT_EQ(decl.Types().FindByName("Doc"), first);
  EXPECT_EQ(decl.Types().FindByName("doc"), nullptr);
  EXPECT_EQ(decl.FindEntityByGUID("{A}"), first);
  first->SetDeleted(true);
  EXPECT_EQ(decl.Types().FindByName("Doc"), second);
  EXPECT_EQ(decl.FindEntityByGUID("{A}"), second);
  EXPECT_EQ(decl.FindEntityByGUID("{R}"), role);
  EXPECT_EQ(decl.Roles().FindByGUID("{R}"), role);
  EXPECT_EQ(decl.FindEntityByGUID("{none}"), nullptr);

  std::vector<int32_t> live, all;
  for (TType* t = nullptr; decl.NextType(t);) live.push_back(t->IDT);
  // Passing false makes the loop include deleted types, so it yields 1 and 2 where NextType yields
  // only 2.
  for (int32_t idt = 0; decl.NextTypeIDT(idt, false);) all.push_back(idt);
  EXPECT_EQ(live, (std::vector<int32_t>{2}));
  EXPECT_EQ(all, (std::vector<int32_t>{1, 2}));
}

TEST(LookupTest, UniqueNamesOfTypesAndRoles) {
  TDeclaration decl;
  EXPECT_EQ(decl.Types().MakeUniqueName("  ", nullptr), "Type");
  TType* type = AddType(decl, "Type", tkClass);
  EXPECT_EQ(decl.Types().MakeUniqueName("", nullptr), "Type 1");
  // The type that is being renamed is excluded, so it can keep its own name without a number.
  EXPECT_EQ(decl.Types().MakeUniqueName("Type", type), "Type");
  AddType(decl, "Type 1", tkClass)->SetDeleted(true);
  EXPECT_EQ(decl.Types().MakeUniqueName("Type", nullptr), "Type 1") << "a deleted name is free";
  EXPECT_FALSE(decl.Types().IsNameFree("Type", nullptr));

  EXPECT_EQ(decl.Roles().MakeUniqueName("", nullptr), "Role");
  auto* role = new TRoleEntity(&decl);
  role->Name = "Role";
  decl.Roles().Add(role);
  EXPECT_EQ(decl.Roles().MakeUniqueName("", nullptr), "Role 1");
  EXPECT_EQ(decl.Roles().MakeUniqueName("Role", role), "Role");
}

// --- Module ------------------------------------------------------------------------

TEST(ModuleTest, TheMetadataCriticalSectionLivesWithTheModule) {
  InitializeDeclarations();
  std::recursive_mutex* lock = MetadataCriticalSection();
  ASSERT_NE(lock, nullptr);
  // Replacing the lock here would be dangerous, because a thread may already hold the first one.
  InitializeDeclarations();
  EXPECT_EQ(MetadataCriticalSection(), lock) << "a second start-up changes nothing";
  {
    // The guards sit in a block of their own so that the lock is released before
    // FinalizeDeclarations destroys it; destroying a held mutex is undefined behaviour.
    std::lock_guard<std::recursive_mutex> outer(*lock);
    std::lock_guard<std::recursive_mutex> inner(*lock);  // re-entrant
  }
  // Start-ups are not counted: one call undoes both of them, and a further call finds nothing to
  // do.
  FinalizeDeclarations();
  EXPECT_EQ(MetadataCriticalSection(), nullptr);
  FinalizeDeclarations();
}

}  // namespace
}  // namespace zn
