// Entity addresses: texts, comparison by numbers and by entity, copies, resolution
// through paths, and the two address lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDeclEntityAddr.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddSocket;
using test::AddType;
using test::ErrorOf;
using test::ErrorOfClass;

// Builds a path from (IDA, IDT) pairs in the order given. A step {1, 0} follows attribute 1 of the
// current type to its value type, while {0, 3} switches to type 3 outright; the tests below rely
// on both forms.
std::unique_ptr<TMetaPath> PathOf(std::initializer_list<std::pair<int32_t, int32_t>> steps) {
  auto path = std::make_unique<TMetaPath>();
  for (auto [ida, idt] : steps) path->AddStep(ida, idt);
  return path;
}

template <typename T>
std::unique_ptr<T> WithPath(std::unique_ptr<T> addr, std::unique_ptr<TMetaPath> path) {
  addr->SetPath(std::move(path));
  return addr;
}

// Doc (a class) has "head", a Head structure, which has "who", a Person; Doc's third
// slot is a hole and "lines" is an array with two sockets. One role.
class AddrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order of the AddType calls fixes the type numbers written as literals throughout: Person
    // is 1, Head is 2, Doc is 3.
    person_ = AddType(decl_, "Person", tkClass);
    head_ = AddType(decl_, "Head", tkStruct);
    doc_ = AddType(decl_, "Doc", tkClass);
    AddAttr(*head_, "who", person_);
    AddAttr(*doc_, "head", head_);
    AddAttr(*doc_, "sum");
    // "gone" is here to occupy slot 3. MakeHole hands the removed attribute out through the
    // record, so it is deleted here, and the hole keeps the next attribute, "lines", at slot 4
    // instead of 3.
    AddAttr(*doc_, "gone");
    TAttrsRecord record;
    doc_->Attrs()->MakeHole(3, record);
    delete record.Attr;
    lines_ = AddAttr(*doc_, "lines", nullptr, 0x80);
    socket1_ = AddSocket(*lines_);
    socket2_ = AddSocket(*lines_);
    auto* role = new TRoleEntity(&decl_);
    role->Name = "Clerk";
    decl_.Roles().Add(role);
  }

  TDeclaration decl_;
  TType* person_ = nullptr;
  TType* head_ = nullptr;
  TType* doc_ = nullptr;
  TAttr* lines_ = nullptr;
  TSocket* socket1_ = nullptr;
  TSocket* socket2_ = nullptr;
};

// The text is built from the start: a missing type ends it at once, so (0, 2) gives only the
// placeholder for the type, whereas (3, 0) first writes "Doc." and then the placeholder for the
// attribute.
TEST_F(AddrTest, TextsNameTheEntityOrWhatIsMissing) {
  EXPECT_EQ(TTypeAddr(0).GetText(decl_), "[тип не задан]"_cp);
  EXPECT_EQ(TTypeAddr(3).GetText(decl_), "Doc");
  EXPECT_EQ(TAttrAddr(3, 0).GetText(decl_), "Doc.[атрибут не занан]"_cp);
  EXPECT_EQ(TAttrAddr(0, 2).GetText(decl_), "[тип не задан]"_cp);
  EXPECT_EQ(TAttrAddr(3, 2).GetText(decl_), "Doc.sum");
  EXPECT_EQ(TAttrAddr(3, 3).GetText(decl_), "Doc.") << "a hole has no name";
  // Element and socket numbers leave no trace in the text: an address of element 2 of "lines" or
  // of its first socket reads like the attribute itself.
  EXPECT_EQ(TElemAddr(3, 4, 2).GetText(decl_), "Doc.lines");
  EXPECT_EQ(TSocketAddr(3, 4, 1).GetText(decl_), "Doc.lines");
  EXPECT_EQ(WithPath(std::make_unique<TTypeAddr>(3), PathOf({{1, 0}}))->GetText(decl_), "Head");
  EXPECT_EQ(TRoleAddr(1).GetText(decl_), "Clerk");
}

TEST_F(AddrTest, AddressesAreEqualByTheirNumbers) {
  struct Case {
    const char* what;
    std::unique_ptr<TDeclEntityAddr> a, b;
    bool equal;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"same IDT", std::make_unique<TTypeAddr>(3), std::make_unique<TTypeAddr>(3), true});
  cases.push_back(
      {"other IDT", std::make_unique<TTypeAddr>(3), std::make_unique<TTypeAddr>(2), false});
  cases.push_back({"a path and none", WithPath(std::make_unique<TTypeAddr>(3), PathOf({{1, 0}})),
                   std::make_unique<TTypeAddr>(3), false});
  cases.push_back({"equal paths",
                   WithPath(std::make_unique<TTypeAddr>(3), PathOf({{1, 0}, {1, 0}})),
                   WithPath(std::make_unique<TTypeAddr>(3), PathOf({{1, 0}, {1, 0}})), true});
  cases.push_back({"paths differing in a type",
                   WithPath(std::make_unique<TTypeAddr>(3), PathOf({{1, 0}})),
                   WithPath(std::make_unique<TTypeAddr>(3), PathOf({{1, 2}})), false});
  // A path without steps counts as no path, so these two ways of writing type 3 are equal.
  cases.push_back({"an empty path and none", WithPath(std::make_unique<TTypeAddr>(3), PathOf({})),
                   std::make_unique<TTypeAddr>(3), true});
  cases.push_back(
      {"same IDA", std::make_unique<TAttrAddr>(3, 2), std::make_unique<TAttrAddr>(3, 2), true});
  cases.push_back(
      {"other IDA", std::make_unique<TAttrAddr>(3, 2), std::make_unique<TAttrAddr>(3, 1), false});
  cases.push_back({"other element", std::make_unique<TElemAddr>(3, 4, 1),
                   std::make_unique<TElemAddr>(3, 4, 2), false});
  cases.push_back({"other IDS", std::make_unique<TSocketAddr>(3, 4, 1),
                   std::make_unique<TSocketAddr>(3, 4, 2), false});
  cases.push_back({"same socket", std::make_unique<TSocketAddr>(3, 4, 2),
                   std::make_unique<TSocketAddr>(3, 4, 2), true});
  // The left address decides what is compared. A TTypeAddr looks at IDT and path alone, so the IDA
  // 2 on the right goes unnoticed; with the sides swapped the call raises, as the next test shows.
  cases.push_back({"a type and an attribute of it", std::make_unique<TTypeAddr>(3),
                   std::make_unique<TAttrAddr>(3, 2), true});
  cases.push_back(
      {"same role", std::make_unique<TRoleAddr>(1), std::make_unique<TRoleAddr>(1), true});
  cases.push_back(
      {"other role", std::make_unique<TRoleAddr>(1), std::make_unique<TRoleAddr>(2), false});
  for (const Case& c : cases) EXPECT_EQ(c.a->IsEqual(*c.b), c.equal) << c.what;
}

// The receiver casts the argument to its own class, so an argument of a more general or unrelated
// class raises EInvalidCast rather than giving false.
TEST_F(AddrTest, ComparingWithAnAddressOfAnotherKindIsRefused) {
  TTypeAddr type(3);
  TAttrAddr attr(3, 2);
  TElemAddr elem(3, 4, 0);
  TRoleAddr role(1);
  EXPECT_EQ(ErrorOfClass<EInvalidCast>([&] { attr.IsEqual(type); }), "Invalid class typecast");
  EXPECT_EQ(ErrorOfClass<EInvalidCast>([&] { elem.IsEqual(attr); }), "Invalid class typecast");
  EXPECT_EQ(ErrorOfClass<EInvalidCast>([&] { type.IsEqual(role); }), "Invalid class typecast");
  EXPECT_EQ(ErrorOfClass<EInvalidCast>([&] { role.IsEqual(type); }), "Invalid class typecast");
  EXPECT_EQ(ErrorOfClass<EInvalidCast>([&] { attr.SameEntity(decl_, type); }),
            "Invalid class typecast");
  EXPECT_EQ(ErrorOfClass<EInvalidCast>([&] { type.Assign(role); }), "Invalid class typecast");
}

TEST_F(AddrTest, AssigningCopiesWhatBothKindsHave) {
  TTypeAddr source(2);
  source.SetPath(PathOf({{1, 0}}));
  TAttrAddr attr(3, 7);
  attr.Assign(source);
  EXPECT_EQ(attr.IDT, 2);
  EXPECT_EQ(attr.IDA, 7) << "a type address has no IDA to give";
  ASSERT_NE(attr.GetPath(), nullptr);
  source.GetPath()->AddStep(5, 0);
  EXPECT_EQ(attr.GetPath()->Count(), 1) << "the path is a copy";

  TSocketAddr socket(3, 4, 2);
  TElemAddr elem(1, 1, 9);
  elem.Assign(socket);
  EXPECT_EQ(elem.IDT, 3);
  EXPECT_EQ(elem.IDA, 4);
  EXPECT_EQ(elem.Element, 9);
  TRoleAddr role(4);
  // A role address shares no number with a type address, yet this direction is accepted and
  // changes nothing, unlike type.Assign(role), which raises.
  role.Assign(source);
  EXPECT_EQ(role.RoleID, 4);
  role.Assign(TRoleAddr(2));
  EXPECT_EQ(role.RoleID, 2);
}

TEST_F(AddrTest, ClonesKeepTheClassAndCopiesChangeIt) {
  TSocketAddr socket(3, 4, 2);
  socket.SetPath(PathOf({{0, 3}}));
  std::unique_ptr<TDeclEntityAddr> clone = socket.Clone();
  EXPECT_EQ(clone->ClassType(), TSocketAddr::StaticClass());
  EXPECT_TRUE(clone->IsEqual(socket));
  // The CopyAs calls build the class they name. What the source lacks comes out as 0, as IDA does
  // in the copy of a type address, and what it has is carried over, path included.
  std::unique_ptr<TTypeAddr> type = socket.CopyAsTypeAddr();
  EXPECT_EQ(type->ClassType(), TTypeAddr::StaticClass());
  EXPECT_EQ(type->IDT, 3);
  EXPECT_EQ(TMetaPath::Count(type->GetPath()), 1);
  std::unique_ptr<TAttrAddr> attr = CopyAsAttrAddr(type.get());
  EXPECT_EQ(attr->ClassType(), TAttrAddr::StaticClass());
  EXPECT_EQ(attr->IDA, 0);
  EXPECT_EQ(CopyAsElemAddr(&socket)->IDA, 4);
  EXPECT_EQ(CopyAsSocketAddr(&socket)->IDS, 2);
  EXPECT_EQ(CopyAsSocketAddr(nullptr), nullptr);
  EXPECT_EQ(TMetaPath::Clone(nullptr), nullptr);
  TElemAddr built(TAttrAddr(TTypeAddr(3), 4), 2);
  EXPECT_TRUE(built.IsEqual(TElemAddr(3, 4, 2)));
  EXPECT_TRUE(TSocketAddr(TAttrAddr(3, 4), 1).IsEqual(TSocketAddr(3, 4, 1)));
}

TEST_F(AddrTest, AddressesResolveBySlotsAlongTheirPaths) {
  TTypeAddr viaHead(3);
  viaHead.SetPath(PathOf({{1, 0}, {1, 0}}));  // Doc.head -> Head, Head.who -> Person
  EXPECT_EQ(viaHead.GetType(decl_), person_);
  // ResolveIDT walks the path and gives the number of the type it ends in, Person's 1, whereas
  // GetIDT gives the stored starting number 3.
  EXPECT_EQ(viaHead.ResolveIDT(decl_), 1);
  EXPECT_EQ(viaHead.GetIDT(), 3);
  TTypeAddr switched(1);
  switched.SetPath(PathOf({{0, 3}, {1, 0}}));  // to Doc, then Doc.head
  EXPECT_EQ(switched.GetType(decl_), head_);
  TTypeAddr untyped(3);
  // An attribute without a value type leaves the next step nothing to start from; the result is
  // null, not an error.
  untyped.SetPath(PathOf({{2, 0}, {1, 0}}));  // Doc.sum has no value type
  EXPECT_EQ(untyped.GetType(decl_), nullptr);

  EXPECT_EQ(TAttrAddr(3, 4).GetAttr(decl_), lines_);
  EXPECT_EQ(TAttrAddr(3, 3).GetAttr(decl_), nullptr) << "a hole";
  // Zero means "not given" for IDT, IDA, IDS and RoleID alike, and resolves to null instead of
  // raising.
  EXPECT_EQ(TAttrAddr(3, 0).GetEntity(decl_), nullptr);
  EXPECT_EQ(TElemAddr(3, 4, 2).GetEntity(decl_), lines_);
  EXPECT_EQ(TSocketAddr(3, 4, 2).GetSocket(decl_), socket2_);
  EXPECT_EQ(TSocketAddr(3, 4, 0).GetEntity(decl_), nullptr);
  EXPECT_EQ(TRoleAddr(1).GetRole(decl_), decl_.Roles().GetRole(1));
  EXPECT_EQ(TRoleAddr(0).GetEntity(decl_), nullptr);
  EXPECT_EQ(TTypeAddr(0).GetEntity(decl_), nullptr);
  EXPECT_EQ(TTypeAddr::GetTypeOf(nullptr, decl_), nullptr);
  EXPECT_EQ(TTypeAddr::GetIDTOf(nullptr), 0);

  // Both conditions are needed: Element 0 and an array attribute. "sum" in slot 2 is no array, so
  // the last check is false even with Element 0.
  EXPECT_TRUE(TElemAddr(3, 4, 0).isWholeArray(decl_));
  EXPECT_FALSE(TElemAddr(3, 4, 1).isWholeArray(decl_));
  EXPECT_FALSE(TElemAddr(3, 2, 0).isWholeArray(decl_));

  // Numbers beyond their tables are the owning lists' index errors.
  EXPECT_NE(ErrorOfClass<EListError>([&] { TTypeAddr(9).GetType(decl_); }), "<no error>");
  // Doc has four slots, "lines" two sockets and the declaration one role, so each number here is
  // past the end. Only the raising is checked, not the wording.
  EXPECT_NE(ErrorOfClass<EListError>([&] { TAttrAddr(3, 9).GetAttr(decl_); }), "<no error>");
  EXPECT_NE(ErrorOfClass<EListError>([&] { TSocketAddr(3, 4, 3).GetSocket(decl_); }), "<no error>");
  EXPECT_NE(ErrorOfClass<EListError>([&] { TRoleAddr(2).GetRole(decl_); }), "<no error>");
}

TEST_F(AddrTest, SameEntityComparesWhatTheAddressesResolveTo) {
  // Person's address with a switch to type 3 resolves to Doc. IsEqual sees 1 against 3 and says
  // no; SameEntity resolves both sides and says yes.
  TTypeAddr viaPath(1);
  viaPath.SetPath(PathOf({{0, 3}}));
  TTypeAddr plain(3);
  EXPECT_FALSE(viaPath.IsEqual(plain));
  EXPECT_TRUE(viaPath.SameEntity(decl_, plain));
  TAttrAddr attrViaPath(viaPath, 2);
  EXPECT_TRUE(attrViaPath.SameEntity(decl_, TAttrAddr(3, 2)));
  EXPECT_FALSE(attrViaPath.SameEntity(decl_, TAttrAddr(3, 1)));
  // "sum" has no sockets in this fixture, so the socket part is settled by the IDS numbers once
  // the attributes have resolved to the same one.
  TSocketAddr socketViaPath(attrViaPath, 1);
  EXPECT_TRUE(socketViaPath.SameEntity(decl_, TSocketAddr(3, 2, 1)));
  EXPECT_FALSE(socketViaPath.SameEntity(decl_, TSocketAddr(3, 2, 2)));
  EXPECT_FALSE(TElemAddr(attrViaPath, 1).SameEntity(decl_, TElemAddr(3, 2, 2)));
  EXPECT_TRUE(TRoleAddr(1).SameEntity(decl_, TRoleAddr(1)));
}

TEST_F(AddrTest, AnAddressListTakesOnlyNewAddressesAndFindsTheLastOfAUID) {
  TAddrList list;
  EXPECT_EQ(list.Add(std::make_unique<TAttrAddr>(3, 2)), 1);
  std::unique_ptr<TDeclEntityAddr> twin = std::make_unique<TAttrAddr>(3, 2);
  // AddUnique takes the pointer by reference: it empties it when the address goes in and leaves it
  // alone when an equal one is already there.
  EXPECT_FALSE(list.AddUnique(twin));
  ASSERT_NE(twin, nullptr) << "the caller keeps an address that was not taken";
  std::unique_ptr<TDeclEntityAddr> other = std::make_unique<TAttrAddr>(3, 4);
  EXPECT_TRUE(list.AddUnique(other));
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(list.Count(), 2);
  int32_t index = -1;
  EXPECT_TRUE(list.IndexOf(TAttrAddr(3, 4), index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.IndexOf(TAttrAddr(3, 1), index));
  // A failed search writes 0 over the earlier 2; positions start at 1, so 0 cannot be mistaken for
  // one.
  EXPECT_EQ(index, 0);

  // Two addresses of the same attribute, one through a path: the later one is found.
  TTypeAddr viaPath(1);
  viaPath.SetPath(PathOf({{0, 3}}));
  list.Add(std::make_unique<TAttrAddr>(viaPath, 2));
  EXPECT_TRUE(list.FindByUID(decl_, doc_->Attrs()->GetAttr(2)->UID, index));
  EXPECT_EQ(index, 3);
  EXPECT_TRUE(list.FindByUID(decl_, lines_->UID, index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.FindByUID(decl_, person_->UID, index));
  list.Delete(3);
  EXPECT_TRUE(list.FindByUID(decl_, doc_->Attrs()->GetAttr(2)->UID, index));
  EXPECT_EQ(index, 1);
}

TEST_F(AddrTest, ATypeAddressListMirrorsTypeLists) {
  TTypeAddrL addrs;
  addrs.AddIDT(0);
  addrs.AddType(nullptr);
  EXPECT_EQ(addrs.Count(), 0);
  EXPECT_EQ(addrs.First(), nullptr);
  TTypeList empty;
  EXPECT_TRUE(addrs.SameAs(empty));

  TTypeList types;
  types.Add(doc_);
  types.Add(person_);
  addrs.LoadFrom(&types);
  EXPECT_EQ(addrs.Count(), 2);
  EXPECT_EQ(addrs.First()->IDT, 3);
  EXPECT_EQ(addrs.IndexOfIDT(1), 2);
  EXPECT_EQ(addrs.IndexOfIDT(2), 0);
  TTypeList reversed;
  reversed.Add(person_);
  reversed.Add(doc_);
  // SameAs compares membership, not order: Doc, Person matches Person, Doc, and a third type
  // breaks the match.
  EXPECT_TRUE(addrs.SameAs(reversed));
  reversed.Add(head_);
  EXPECT_FALSE(addrs.SameAs(reversed));
  EXPECT_FALSE(addrs.SameAs(empty));

  std::unique_ptr<TTypeAddrL> clone = addrs.Clone();
  clone->AddIDT(2);
  TTypeList applied;
  applied.Add(head_);
  // ApplyTo replaces what the target held: Head, put in beforehand, comes neither first nor twice,
  // and the order is the list's own 3, 1, 2.
  clone->ApplyTo(decl_, applied);
  EXPECT_EQ(TTypeList::Text(&applied), "3=Doc  1=Person  2=Head  ");
  EXPECT_EQ(addrs.Count(), 2);

  // AddIDT admits duplicates. The list is now 3, 1, 2, 3; removing the first 3 leaves 1, 2, 3, so
  // the remaining one is at position 3.
  clone->AddIDT(3);
  clone->Remove(3, true);
  EXPECT_EQ(clone->IndexOfIDT(3), 3) << "only the first is removed";
  // The flag decides what a missing number does: false passes over it, true raises. Either way the
  // list is left with its three entries.
  clone->Remove(7, false);
  EXPECT_EQ(ErrorOf([&] { clone->Remove(7, true); }), "тип в списке не найден"_cp);
  EXPECT_EQ(clone->Count(), 3);
  clone->LoadFrom(nullptr);
  EXPECT_EQ(clone->Count(), 0);
}

}  // namespace
}  // namespace zn
