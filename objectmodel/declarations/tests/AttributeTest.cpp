// Attributes, sockets, their maps and functional points.
#include <gtest/gtest.h>

#include <functional>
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
using test::AddSocket;
using test::AddStandardTypes;
using test::AddType;
using test::Cp;
using test::DeclarationLogTest;
using test::ErrorOf;
using test::ErrorOfClass;
using test::FuncRegistryTest;
using test::InheritAttr;

// Exercises attribute and socket records on small declarations built in memory, then reads the
// results back through the records, the entity registry and the log. A type holds its attributes
// in one map and an attribute holds its sockets in another; both are numbered from 1, and the
// state of a record decides whether replacing or deleting it frees the entity or just drops a
// reference. The first tests cover socket order, captions and step lookup, the middle ones
// replacement, holes and deletion. The last ones copy attributes and sockets with their
// functionals and read an attribute through a functional point. UIDs are saved before an entity is
// freed, because EntityByUID is then the way to see that it has gone.
std::vector<int32_t> Walk(const TAttr& attr, uint8_t mask) {
  std::vector<int32_t> ids;
  // A null pointer starts the walk; NextSocket moves it on and its false result ends the loop, so
  // the for statement needs no step of its own.
  for (TSocket* s = nullptr; attr.NextSocket(s, mask);) ids.push_back(s->IDS);
  return ids;
}

// --- Socket order and iteration -----------------------------------------------------

TEST(SocketOrderTest, PrioritiesOrderHighestFirstAndEqualOnesKeepTheirIDSOrder) {
  TDeclaration decl;
  TType* type = AddType(decl, "T", tkClass);
  TAttr* attr = AddAttr(*type, "a");
  // The sockets get IDS 1, 2 and 3 with priorities 0, 5 and 5. The two fives go first and keep
  // their IDS order, the zero goes last, which gives 2, 3, 1.
  for (int8_t priority : {0, 5, 5}) AddSocket(*attr)->Priority = priority;

  // The ordered list is built by OrderSockets and not by adding a socket or setting its Priority.
  // Code that walks the order before that call sees no sockets, not an unsorted list.
  EXPECT_TRUE(attr->OrderedSockets().empty());
  TSocket* none = nullptr;
  EXPECT_FALSE(attr->NextOrderedSocket(none)) << "nothing ordered yet";
  attr->OrderSockets();
  std::vector<int32_t> ordered;
  for (const TSocket* s : attr->OrderedSockets()) ordered.push_back(s->IDS);
  EXPECT_EQ(ordered, (std::vector<int32_t>{2, 3, 1}));
  const TSockets& map = *attr->Sockets();
  // Order is the position in the ordered list counted from 0, while record ids count from 1:
  // socket 1 comes last of three and so gets 2.
  EXPECT_EQ(map.GetRecord(1).Order, 2);
  EXPECT_EQ(map.GetRecord(2).Order, 0);
  EXPECT_EQ(map.GetRecord(3).Order, 1);
  EXPECT_EQ(attr->SocketOrder(*map.GetSocket(1)), 2);

  std::vector<int32_t> walked;
  // Null starts the ordered walk, and the end of it sets the pointer back to null, so the same
  // variable could start a new walk.
  TSocket* socket = nullptr;
  while (attr->NextOrderedSocket(socket)) walked.push_back(socket->IDS);
  EXPECT_EQ(walked, (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(socket, nullptr);
}

TEST(SocketOrderTest, IterationSkipsHolesDeletedUnfinishedAndMaskedRecords) {
  TDeclaration decl;
  TType* type = AddType(decl, "T", tkClass);
  TAttr* attr = AddAttr(*type, "a");
  for (int i = 0; i < 6; ++i) AddSocket(*attr);
  // Records 1 and 2 are passive with the values 1 and 2, which the mask is matched against. Record
  // 3 is unfinished, 4 deleted and 7 a hole, so these three drop out whatever the mask; 5 and 6
  // stay in whatever the mask.
  attr->Sockets()->SetPassive(1, 1);
  attr->Sockets()->SetPassive(2, 2);
  attr->Sockets()->GetSocket(3)->isUnfinished = true;
  attr->Sockets()->GetSocket(4)->SetDeleted(true);
  attr->Sockets()->Add(srsHole, nullptr);  // 7
  attr->Sockets()->GetSocket(6)->Priority = -1;

  // A socket is passed over when its Passive value shares a bit with the mask. Mask 0 hides
  // neither passive socket, mask 1 hides socket 1, mask 2 hides socket 2, and mask 3 has both bits
  // and hides both.
  const struct {
    uint8_t mask;
    std::vector<int32_t> ids;
  } cases[] = {
      {0, {1, 2, 5, 6}},
      {1, {2, 5, 6}},
      {2, {1, 5, 6}},
      {3, {5, 6}},
  };
  for (const auto& c : cases) EXPECT_EQ(Walk(*attr, c.mask), c.ids) << int(c.mask);

  // Starting from 6, the one record left is the hole at 7, so the search fails. A caller has to go
  // by the result, since the unchanged 6 looks like a valid identifier.
  int32_t ids = 6;
  EXPECT_FALSE(attr->NextSocketIDS(ids, 0));
  EXPECT_EQ(ids, 6) << "the end leaves the identifier";

  // Only the sockets of mask 1 are ordered; the other records keep their order field.
  attr->Sockets()->SetOrder(1, 9);
  attr->OrderSockets();
  std::vector<int32_t> ordered;
  for (const TSocket* s : attr->OrderedSockets()) ordered.push_back(s->IDS);
  // Sockets 2 and 5 have equal priority and stay in IDS order; socket 6 with priority -1 goes
  // behind them. Socket 1 is left out because its Passive value is 1, so its hand-set order 9
  // survives.
  EXPECT_EQ(ordered, (std::vector<int32_t>{2, 5, 6}));
  EXPECT_EQ(attr->Sockets()->GetRecord(1).Order, 9);
  EXPECT_EQ(attr->Sockets()->GetRecord(6).Order, 2);
}

// --- Captions --------------------------------------------------------------------------

class AttrCaptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The standard types must come first: the types below refer to numbers 28 and 29, which have
    // to exist by then. Vip refers to Client through the IDT that Client has just been given, so
    // these two keep their order as well.
    AddStandardTypes(decl);
    addr = AddType(decl, "Addr", tkStruct, {28});
    client = AddType(decl, "Client", tkClass, {29});
    vip = AddType(decl, "Vip", tkClass, {client->IDT});
    owner = AddType(decl, "Owner", tkClass, {29});
  }
  // The attributes of a test are all added to Owner, so their IDA grows in the order of the Make
  // calls.
  TAttr* Make(std::string_view name, TType* valueType, uint8_t physic = 0) {
    return AddAttr(*owner, name, valueType, physic);
  }
  TDeclaration decl;
  TType *addr, *client, *vip, *owner;
};

TEST_F(AttrCaptionTest, FullNamesPrefixStructuredValueTypes) {
  TAttr* narrowed = Make("ref", client);
  // A legal type narrows the reference, and the caption then shows the narrowed type: Vip_ref
  // rather than Client_ref.
  narrowed->VTL_LEGAL.Add(vip);
  TAttr* unique = Make("Adr", addr);
  unique->SetOption(TAttr::KeyUnique, true);
  TAttr* uniqueText = Make("title", decl.Types().StringType());
  uniqueText->SetOption(TAttr::KeyUnique, true);
  // A caption is the value type's name, an underscore and the attribute's name. Without a name the
  // underscore goes too, and without a value type the word Attr takes the type's place. A string
  // attribute shows its bare name, and KeyUnique puts [U] in front of either form.
  const struct {
    const TAttr* attr;
    std::string name;
  } cases[] = {
      {Make("Adr", addr), "Addr_Adr"}, {unique, "[U] Addr_Adr"},
      {Make("", nullptr), "Attr"},     {Make("x", nullptr), "Attr_x"},
      {Make("", addr), "Addr"},        {Make("title", decl.Types().StringType()), "title"},
      {uniqueText, "[U] title"},       {narrowed, "Vip_ref"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.attr->GetFullName(), c.name);
}

TEST_F(AttrCaptionTest, PhysicsAndItemCaptions) {
  // The number passed in shows up for arrays alone: the plain list is given 4 and its caption has
  // no /4. Being outer adds nothing to the caption, so PhysOuter gives an empty text.
  const struct {
    uint8_t physic;
    int32_t n;
    const char* caption;  // UTF-8
  } cases[] = {
      {PhysPlain, 4, ""},
      {MakePhysics(true, 0, false, true), 4, "<массив, /4, интервал>"},
      {PhysInnerList, 4, "<список>"},
      {PhysArrayExternalListOuter, 3, "<массив, /3, список>"},
      {PhysOuter, 2, ""},
  };
  for (const auto& c : cases) {
    TAttr attr;
    attr.Physic = c.physic;
    EXPECT_EQ(attr.PhysicsCaption(c.n), Cp(c.caption)) << int(c.physic);
  }

  TAttr attr;
  attr.ElementNames.Add("first");
  attr.ElementNames.Add("second");
  // Items count from 1, so item 1 reads the first line of ElementNames. An item without a line,
  // such as 0 or 3 here, falls back to its number in angle brackets, and so does an item whose
  // line is empty.
  EXPECT_EQ(attr.GetItemCaption(1), "first");
  EXPECT_EQ(attr.GetItemCaption(2), "second");
  EXPECT_EQ(attr.GetItemCaption(3), "<3>");
  EXPECT_EQ(attr.GetItemCaption(0), "<0>");
  attr.ElementNames.Add("");
  EXPECT_EQ(attr.GetItemCaption(3), "<3>") << "an empty line";
}

TEST_F(AttrCaptionTest, PhysicsIdentityAndReferenceQueries) {
  // The flags are read from the one Physic byte, and isUnit, isSingle and isNotInterval are plain
  // opposites of their partners. List kinds 1 and 2 count as lists; the last row shows that kind 3
  // is reported by ListKind although isList is false.
  const struct {
    uint8_t physic;
    bool array, list, outer, interval;
    uint8_t listKind;
  } cases[] = {
      {PhysPlain, false, false, false, false, 0},
      {PhysArrayOuter, true, false, true, false, 0},
      {PhysInnerList, false, true, false, false, 1},
      {PhysExternalListOuter, false, true, true, false, 2},
      {PhysBit2, false, false, false, true, 0},
      {MakePhysics(false, 3, false, false), false, false, false, false, 3},
  };
  for (const auto& c : cases) {
    TAttr attr;
    attr.Physic = c.physic;
    EXPECT_EQ(attr.isArray(), c.array);
    EXPECT_EQ(attr.isUnit(), !c.array);
    EXPECT_EQ(attr.isList(), c.list);
    EXPECT_EQ(attr.isSingle(), !c.list);
    EXPECT_EQ(attr.isOuter(), c.outer);
    EXPECT_EQ(attr.isInterval(), c.interval);
    EXPECT_EQ(attr.isNotInterval(), !c.interval);
    EXPECT_EQ(attr.ListKind(), c.listKind);
    // Element 0 stands for the whole array, so the answer is true just for arrays. Element 1 is a
    // single item and gives false even when the attribute is an array.
    EXPECT_EQ(attr.isWholeArray(0), c.array);
    EXPECT_FALSE(attr.isWholeArray(1));
  }

  // The attributes type and self have the same value type, Owner, so the checks below show that
  // the value type is not what tells them apart.
  TAttr* type = Make("type", owner);
  TAttr* deleted = Make("deleted", decl.Types().LogicType());
  TAttr* self = Make("self", owner);
  TAttr* super = Make("super", decl.Types().SuperClassType());
  // Money is a type of its own placed under 15, the number type, so isNumeric has to look at the
  // ancestors of the value type and not just compare it with the number type.
  TAttr* number = Make("n", AddType(decl, "Money", tkUnbounded, {15}));
  TAttr* list = Make("l", decl.Types().StringType(), PhysInnerList);
  EXPECT_TRUE(type->isTypeAttr() && deleted->isDeletedAttr() && self->isSelfAttr());
  EXPECT_FALSE(self->isTypeAttr() || type->isSelfAttr());
  EXPECT_TRUE(super->isSuperClassValue());
  EXPECT_FALSE(self->isSuperClassValue());
  EXPECT_TRUE(number->isNumeric());
  EXPECT_FALSE(deleted->isNumeric());
  EXPECT_FALSE(Make("none", nullptr)->isNumeric());
  // A single atom needs both halves: an atomic value type and no list. The string list fails on
  // the list, self fails on its class value type, and the logic attribute passes.
  EXPECT_TRUE(deleted->isSingleAtom());
  EXPECT_FALSE(list->isSingleAtom());
  EXPECT_FALSE(self->isSingleAtom());

  TAttr* ref = Make("ref", client);
  EXPECT_EQ(ref->GetRefType(), client);
  EXPECT_FALSE(ref->isRefTypeNarrowed());
  EXPECT_EQ(ref->MST(), 0);
  // The order of the legal types matters. GetRefType takes the first one, so Client, added second,
  // does not widen the reference again. MST gives the IDT of the narrowed type and 0 while nothing
  // is narrowed.
  ref->VTL_LEGAL.Add(vip);
  ref->VTL_LEGAL.Add(client);
  EXPECT_EQ(ref->GetRefType(), vip);
  EXPECT_TRUE(ref->isRefTypeNarrowed());
  EXPECT_EQ(ref->MST(), vip->IDT);

  // Three conditions must hold together: the isLateFill option, an opposite attribute and a class
  // as value type. The steps add the first two one at a time, then swap the class for a structure
  // to break the third.
  EXPECT_FALSE(ref->isLateFilledRef());
  ref->SetOption(TAttr::isLateFill, true);
  EXPECT_FALSE(ref->isLateFilledRef()) << "no opposite attribute";
  ref->SetOppositeAttr(self);
  EXPECT_TRUE(ref->isLateFilledRef());
  ref->SetAType(addr);
  EXPECT_FALSE(ref->isLateFilledRef()) << "a structure is no class";
}

// --- Selectors -----------------------------------------------------------------------

TEST(SelectorTest, OutOfRangeSelectorsRaiseAndHighOptionBitsAreNeverSet) {
  TAttr attr;
  EXPECT_EQ(ErrorOf([&] { attr.GetInFunc(5); }), "CASE OUT OF RANGE: AInFuncKind");
  // ifkCloseCtx and ifkNone are accepted selectors and give null, whereas 5 is outside the range
  // and raises. A null answer therefore does not point to a bad selector.
  EXPECT_EQ(attr.GetInFunc(ifkCloseCtx), nullptr);
  EXPECT_EQ(attr.GetInFunc(ifkNone), nullptr);

  TSocket socket;
  // Directions run from 0 to 3, so 4 and -1 are the nearest values on either side of the range.
  // Both the attribute and the socket lookup refuse them.
  EXPECT_EQ(ErrorOf([&] { socket.GetStepAttr(4); }), "CASE OUT OF RANGE: ADirection");
  EXPECT_EQ(ErrorOf([&] { socket.GetStepSocket(-1); }), "CASE OUT OF RANGE: ADirection");
  TType* found = nullptr;
  // The three lookups share one signature and can be tried in a loop. With null types and kind 5
  // the range error still comes out, so the kind is checked even when there is no type to search.
  for (auto step : {&TSocket::GetStepAttrFor, &TSocket::SetStepAttrFor, &TSocket::CtxStepAttrFor})
    EXPECT_EQ(ErrorOf([&] { step(nullptr, nullptr, 5, nullptr, 1, found); }),
              "CASE OUT OF RANGE: AKind");

  // With all 16 bits set, numbers 16 and -1 must still read as false, since they lie outside the
  // field. Clearing option 16 changes nothing, and clearing option 15 turns 0xFFFF into 0x7FFF.
  attr.Options = 0xFFFF;
  socket.Options = 0xFFFF;
  EXPECT_FALSE(attr.HasOption(16));
  EXPECT_FALSE(socket.HasOption(16));
  EXPECT_FALSE(attr.HasOption(-1));
  EXPECT_TRUE(attr.HasOption(15));
  attr.SetOption(16, false);
  attr.SetOption(15, false);
  EXPECT_EQ(attr.Options, 0x7FFF);
  socket.Options = 0;
  // Option constants are bit numbers, not masks: REVERSE is 5 and sets 1 << 5, that is 32.
  socket.SetOption(TSocket::REVERSE, true);
  EXPECT_EQ(socket.Options, 1 << 5);
}

TEST(StepTest, StepsByDirectionAndWhereStepAttributesAreLookedUp) {
  TDeclaration decl;
  TType* own = AddType(decl, "Own", tkClass);
  TType* value = AddType(decl, "Value", tkClass);
  TType* mst = AddType(decl, "Mst", tkClass, {2});
  // The attribute names carry the type's name, and IDA 1 is present in the three types, so the
  // attribute that a lookup returns shows which type was searched.
  for (TType* t : {own, value, mst}) AddAttr(*t, t->Name + ".a");

  TSocket socket;
  // The array index is the direction: 0 for get, 1 for set, 2 for the first context and 3 for the
  // second. The last attribute is null because GetCtxA2 is not set, while GetCtxS2 is, so a
  // direction may have a socket without an attribute.
  TAttr* attrs[4] = {own->Attrs()->GetAttr(1), value->Attrs()->GetAttr(1), mst->Attrs()->GetAttr(1),
                     nullptr};
  TSocket sockets[4];
  socket.GetA = attrs[0];
  socket.GetS = &sockets[0];
  socket.SetA = attrs[1];
  socket.SetS = &sockets[1];
  socket.GetCtxA = attrs[2];
  socket.GetCtxS = &sockets[2];
  socket.GetCtxS2 = &sockets[3];
  for (int32_t d = 0; d < 4; ++d) {
    EXPECT_EQ(socket.GetStepAttr(d), attrs[d]) << d;
    EXPECT_EQ(socket.GetStepSocket(d), &sockets[d]) << d;
  }
  // The flag picks the context: false gives the first, the same as direction 2, and true the
  // second, the same as direction 3.
  EXPECT_EQ(socket.GetCtxAttrOf(false), attrs[2]);
  EXPECT_EQ(socket.GetCtxAttrOf(true), nullptr);
  EXPECT_EQ(socket.GetCtxSocketOf(true), &sockets[3]);
  socket.SetGetCtxS2(nullptr);
  EXPECT_EQ(socket.GetCtxSocketOf(true), nullptr);

  // The type of the set step: the set socket's Mst, else the set attribute's value type.
  attrs[1]->AType = value;
  sockets[1].Mst = mst;
  EXPECT_EQ(socket.SetStepType(), mst);
  // Clearing Mst does not bring in the attribute's value type as long as a set socket is present;
  // the answer is then null. The value type counts once SetS itself is null.
  sockets[1].Mst = nullptr;
  EXPECT_EQ(socket.SetStepType(), nullptr) << "a set socket without Mst";
  socket.SetS = nullptr;
  EXPECT_EQ(socket.SetStepType(), value);
  socket.SetA = nullptr;
  EXPECT_EQ(socket.SetStepType(), nullptr);

  // The argument is ignored while PackageAccess is off and the socket's own Element is returned, 0
  // by default and then 3. With the option on, the argument 7 passes through and the stored 3 is
  // ignored.
  EXPECT_EQ(socket.ElementFor(7), 0);
  socket.Element = 3;
  EXPECT_EQ(socket.ElementFor(7), 3);
  socket.SetOption(TSocket::PackageAccess, true);
  EXPECT_EQ(socket.ElementFor(7), 7);

  using Step = TAttr* (*)(TType*, TType*, uint8_t, TType*, int32_t, TType*&);
  // The far side is searched in two cases: the get step of a skTrpGet socket and the set step of a
  // skTrpSet socket. There Mst wins if it is given, else the value type is used. In the other rows
  // the own type is searched, and passing Mst makes no difference.
  const struct {
    Step step;
    uint8_t kind;
    TType* withMst;     // where IDA 1 is found with the Mst type given
    TType* withoutMst;  // and without it
  } cases[] = {
      {&TSocket::GetStepAttrFor, skMain, own, own},
      {&TSocket::GetStepAttrFor, skTrpSet, own, own},
      {&TSocket::GetStepAttrFor, skTrpGet, mst, value},
      {&TSocket::SetStepAttrFor, skMain, own, own},
      {&TSocket::SetStepAttrFor, skParam, own, own},
      {&TSocket::SetStepAttrFor, skTrpGet, own, own},
      {&TSocket::SetStepAttrFor, skTrpSet, mst, value},
      {&TSocket::CtxStepAttrFor, skConstant, own, own},
      {&TSocket::CtxStepAttrFor, skTrpGet, own, own},
  };
  for (const auto& c : cases) {
    TType* found = nullptr;
    EXPECT_EQ(c.step(own, value, c.kind, mst, 1, found), c.withMst->Attrs()->GetAttr(1));
    EXPECT_EQ(found, c.withMst);
    EXPECT_EQ(c.step(own, value, c.kind, nullptr, 1, found), c.withoutMst->Attrs()->GetAttr(1));
    EXPECT_EQ(found, c.withoutMst);
    // IDA 0 means no attribute, yet found is still filled with the type that would have been
    // searched. Callers can rely on the type without having an attribute.
    EXPECT_EQ(c.step(own, value, c.kind, mst, 0, found), nullptr) << "IDA 0";
    EXPECT_EQ(found, c.withMst);
  }
  // No get step for parameters and constants, no set step for constants.
  for (auto [step, kind] : {std::pair<Step, uint8_t>{&TSocket::GetStepAttrFor, skParam},
                            {&TSocket::GetStepAttrFor, skConstant},
                            {&TSocket::SetStepAttrFor, skConstant}}) {
    TType* found = nullptr;
    EXPECT_EQ(step(own, value, kind, mst, 1, found), nullptr);
    // The own type comes back even though the kind has no such step, so a null attribute with a
    // type in found is a normal answer here.
    EXPECT_EQ(found, own);
  }
  // found starts as the own type, so the null checked below proves that the call overwrote it.
  TType* found = own;
  EXPECT_EQ(TSocket::GetStepAttrFor(own, nullptr, skTrpGet, nullptr, 1, found), nullptr);
  EXPECT_EQ(found, nullptr) << "no value type";
}

// --- Maps: replacing, holes, deleting ----------------------------------------------

// A functional whose destruction looks at a map record, as code run while an entity is
// freed may do.
class TProbeFunc : public TFunctional {
 public:
  // The callback runs before the members of this class are destroyed, so it can still be called
  // here. The test for an empty callback is needed because calling an empty std::function throws,
  // and an exception leaving a destructor ends the program.
  ~TProbeFunc() override {
    if (onFree) onFree();
  }
  std::function<void()> onFree;
};

TEST_F(DeclarationLogTest, SetAttrFreesTheOwnedAttributeWhileTheRecordReadsAsAHole) {
  TDeclaration decl;
  TType* type = AddType(decl, "T", tkClass);
  TAttr* old = AddAttr(*type, "old");
  AddSocket(*old);
  type->Attrs()->SetIDV(1, 4);
  // Both UIDs are read now because SetAttr frees the attribute together with its socket, and
  // neither pointer may be used after that.
  const int32_t oldUID = old->UID;
  const int32_t socketUID = old->Sockets()->GetSocket(1)->UID;
  std::vector<std::string> seen;
  auto probe = std::make_unique<TProbeFunc>();
  // This runs inside SetAttr, while the old attribute is being destroyed. By then the record must
  // already show state 3 and no attribute, or code called from a destructor could reach a
  // half-freed entity through the map.
  probe->onFree = [&] {
    const TAttrsRecord r = type->Attrs()->GetRecord(1);
    seen.push_back(IntToStr(r.State) + (r.Attr == nullptr ? "/nil" : "/attr"));
  };
  old->SetInitFunc(std::move(probe));

  auto* fresh = new TAttr(&decl);
  // A number other than the record's own makes SetAttr renumber the attribute from 9 to 1 and log
  // a warning. An attribute whose IDA is still 0 would be numbered silently.
  fresh->IDA = 9;
  type->Attrs()->SetAttr(1, fresh);
  EXPECT_EQ(seen, (std::vector<std::string>{"3/nil"}));
  const TAttrsRecord record = type->Attrs()->GetRecord(1);
  EXPECT_EQ(record.Attr, fresh);
  EXPECT_EQ(record.State, amrsBase) << "the state is put back";
  EXPECT_EQ(record.IDV, 4);
  EXPECT_EQ(fresh->IDA, 1);
  EXPECT_EQ(decl.EntityByUID(fresh->UID), fresh);
  EXPECT_EQ(decl.EntityByUID(oldUID), nullptr) << "the freed attribute left the registry";
  EXPECT_EQ(decl.EntityByUID(socketUID), nullptr) << "and so did its socket";
  EXPECT_EQ(Lines(), (std::vector<std::string>{"ВНИМАНИЕ! Смена IDA у атрибута."_cp}));

  // The same attribute again, or one without IDA: no warning, nothing freed.
  type->Attrs()->SetAttr(1, fresh);
  EXPECT_EQ(type->Attrs()->GetAttr(1), fresh);
  EXPECT_EQ(decl.EntityByUID(fresh->UID), fresh);
  EXPECT_EQ(Lines().size(), 1u);
  // Null empties the reference but leaves the record in the map as amrsBase, so a caller that
  // wants a hole must set that state itself.
  type->Attrs()->SetAttr(1, nullptr);
  EXPECT_EQ(type->Attrs()->GetAttr(1), nullptr);
  EXPECT_EQ(type->Attrs()->GetState(1), amrsBase) << "callers set the state";
  // SetAttr replaces an existing record and does not extend the map: with one record, id 2 is a
  // range error even for null.
  EXPECT_THROW(type->Attrs()->SetAttr(2, nullptr), EListError);
}

TEST_F(DeclarationLogTest, SetAttrOnAnInheritedRecordOnlyOverwritesTheReference) {
  TDeclaration decl;
  TType* base = AddType(decl, "Base", tkClass);
  TType* child = AddType(decl, "Child", tkClass, {1});
  TAttr* inherited = AddAttr(*base, "a");
  InheritAttr(*child, *base, 1);
  auto* own = new TAttr(&decl);
  // The record is still inherited at this point, so the attribute belongs to Base and must not be
  // freed. Changing the state to amrsRedefined first would make the record count as the owner of
  // Base's attribute.
  child->Attrs()->SetAttr(1, own);
  child->Attrs()->SetState(1, amrsRedefined);
  EXPECT_EQ(base->Attrs()->GetAttr(1), inherited);
  EXPECT_EQ(decl.EntityByUID(inherited->UID), inherited);
  EXPECT_EQ(child->Attrs()->GetRecord(1).Origin, 1);
  EXPECT_TRUE(Lines().empty());
}

TEST(MapTest, AReplacementTheRegistryRefusesChangesNothing) {
  TDeclaration decl;
  TType* type = AddType(decl, "T", tkClass);  // UID 1
  TAttr* old = AddAttr(*type, "a");
  TSocket* socket = AddSocket(*old);
  auto intruder = std::make_unique<TAttr>(&decl);
  // UIDs are handed out in order of creation, so the type has 1 and the attribute 2. A clash with
  // another entity has to be found before the old attribute is freed or the new one renumbered;
  // that is why the old one is still in place and IDA still reads 5.
  intruder->UID = 1;  // the type's
  intruder->IDA = 5;
  EXPECT_EQ(ErrorOf([&] { type->Attrs()->SetAttr(1, intruder.get()); }),
            "другой тип сущности 2"_cp);
  EXPECT_EQ(type->Attrs()->GetAttr(1), old);
  EXPECT_EQ(intruder->IDA, 5);
  // The same rule for sockets: the stray takes the attribute's UID, is refused, and keeps IDS 0.
  // The unique_ptr remains its owner, because a refused call does not take the entity over.
  auto stray = std::make_unique<TSocket>(&decl);
  stray->UID = old->UID;
  EXPECT_EQ(ErrorOf([&] { old->Sockets()->SetSocket(1, stray.get()); }),
            "другой тип сущности 1"_cp);
  EXPECT_EQ(old->Sockets()->GetSocket(1), socket);
  EXPECT_EQ(stray->IDS, 0);
}


// A record id outside the map raises the list's range error at position id - 1, for the
// attribute and the socket maps alike, and a lookup that fails changes nothing.
TEST(MapTest, AnIdOutsideTheMapRaisesTheListRangeError) {
  TDeclaration decl;
  TType* type = AddType(decl, "T", tkClass);
  TAttr* attr = AddAttr(*type, "a");
  AddAttr(*type, "b");
  AddSocket(*attr);
  // The message shows the list position, one less than the id: 0 gives -1, -4 gives -5, and 3
  // gives 2, the first position past the two attributes.
  const struct {
    int32_t id;
    const char* message;
  } cases[] = {{0, "List index out of bounds (-1)"},
               {-4, "List index out of bounds (-5)"},
               {3, "List index out of bounds (2)"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOfClass<EListError>([&] { type->Attrs()->GetAttr(c.id); }), c.message)
        << c.id;
    // AttrOfType differs from GetAttr in one case: 0 means no attribute and gives null instead of
    // an error. Other ids outside the map still raise.
    EXPECT_EQ(ErrorOfClass<EListError>([&] { AttrOfType(type, c.id); }),
              c.id == 0 ? "<no error>" : c.message)
        << "IDA 0 answers nil";
    EXPECT_EQ(ErrorOfClass<EListError>([&] { type->Attrs()->GetState(c.id); }), c.message);
  }
  EXPECT_EQ(ErrorOfClass<EListError>([&] { attr->Sockets()->GetSocket(2); }),
            "List index out of bounds (1)");
  EXPECT_EQ(type->AttrCount(), 2);
  EXPECT_EQ(AttrOfType(type, 1), attr);
  EXPECT_EQ(AttrOfType(type, 0), nullptr);
  EXPECT_EQ(AttrOfType(nullptr, 1), nullptr);
}
TEST(MapTest, MakeHoleHandsTheEntityOver) {
  TDeclaration decl;
  TType* type = AddType(decl, "T", tkClass, {});
  TAttr* attr = AddAttr(*type, "a");
  type->Attrs()->SetIDV(1, 3);
  auto* redefined = new TAttr(&decl);
  type->Attrs()->Add(amrsRedefined, redefined, 7);

  TAttrsRecord old;
  // MakeHole frees nothing. The record as it was goes into old, and with it the duty to free the
  // attribute, so the caller must take it into an owner, as the unique_ptr below does.
  type->Attrs()->MakeHole(2, old);
  EXPECT_EQ(old.Attr, redefined);
  EXPECT_EQ(old.State, amrsRedefined);
  EXPECT_EQ(old.Origin, 7);
  std::unique_ptr<TAttr> taken(old.Attr);
  const TAttrsRecord hole = type->Attrs()->GetRecord(2);
  EXPECT_EQ(hole.State, amrsHole);
  EXPECT_EQ(hole.Attr, nullptr);
  EXPECT_EQ(hole.IDV, 0);
  EXPECT_EQ(hole.Origin, 7) << "the origin stays";
  EXPECT_EQ(decl.EntityByUID(taken->UID), taken.get()) << "the attribute still lives";

  TSocket* socket = AddSocket(*attr);
  attr->Sockets()->SetPassive(1, 1);
  attr->Sockets()->SetMarked(1, true);
  TSocketsRecord oldSocket;
  attr->Sockets()->MakeHole(1, oldSocket);
  // Being declared after the declaration, the unique_ptr is destroyed before it, so the socket is
  // freed while the registry it belongs to still exists.
  std::unique_ptr<TSocket> takenSocket(oldSocket.Socket);
  EXPECT_EQ(takenSocket.get(), socket);
  const TSocketsRecord socketHole = attr->Sockets()->GetRecord(1);
  EXPECT_EQ(socketHole.State, srsHole);
  EXPECT_EQ(socketHole.Socket, nullptr);
  // The passive value and the mark belong to the record and not to the socket, so they outlive it.
  EXPECT_EQ(socketHole.Passive, 1);
  EXPECT_TRUE(attr->Sockets()->isMarked(1));
  // GetRecord gives a copy.
  TSocketsRecord copy = attr->Sockets()->GetRecord(1);
  copy.Passive = 0;
  EXPECT_NE(copy.Passive, attr->Sockets()->isPassive(1));
}

TEST_F(DeclarationLogTest, SetSocketFreesOnlyWhatTheRecordOwns) {
  TDeclaration decl;
  TType* base = AddType(decl, "Base", tkClass);
  TAttr* ancestorAttr = AddAttr(*base, "a");
  TSocket* ancestors = AddSocket(*ancestorAttr);
  TType* child = AddType(decl, "Child", tkClass, {1});
  auto* own = new TAttr(&decl);
  child->Attrs()->Add(amrsRedefined, own, 1);
  // Record 1 now refers to the socket that Base's attribute owns, and record 2 gets a socket of
  // this attribute. The two records must behave differently when they are replaced.
  own->Sockets()->Add(srsInherited, ancestors);
  TSocket* mine = AddSocket(*own);  // IDS 2

  // An inherited record: the ancestor's socket lives on.
  auto* replacement = new TSocket(&decl);
  // The socket and the state change together. The old state is srsInherited, so the ancestor's
  // socket is not freed, and the warning reports a replaced socket whose record was not in state
  // srsBase.
  own->Sockets()->SetRecord(1, replacement, srsBase);
  EXPECT_EQ(ancestorAttr->Sockets()->GetSocket(1), ancestors);
  EXPECT_EQ(ancestors->IDS, 1);
  EXPECT_EQ(decl.EntityByUID(ancestors->UID), ancestors);
  EXPECT_EQ(own->Sockets()->GetRecord(1).Socket, replacement);
  EXPECT_EQ(own->Sockets()->GetState(1), srsBase);
  EXPECT_EQ(replacement->IDS, 1);
  EXPECT_EQ(decl.EntityByUID(replacement->UID), replacement);
  const std::string warning =
      "WARNING! TSockets.SetSocket: assigned(rec.Socket) and (OldState <> srsBase)";
  EXPECT_EQ(Lines(), (std::vector<std::string>{warning}));

  // A base record: its socket is freed, without a warning.
  const int32_t mineUID = mine->UID;
  auto* next = new TSocket(&decl);
  own->Sockets()->SetSocket(2, next);
  EXPECT_EQ(next->IDS, 2);
  EXPECT_EQ(decl.EntityByUID(mineUID), nullptr);
  EXPECT_EQ(Lines().size(), 1u);
  // A hole that still holds a socket: freed, with the warning.
  own->Sockets()->SetState(2, srsHole);
  // The hole still held the socket set just before. The warning comes again because the state is
  // not srsBase, but unlike the inherited record this one frees its socket. The state stays
  // srsHole.
  own->Sockets()->SetSocket(2, nullptr);
  EXPECT_EQ(Lines(), (std::vector<std::string>{warning, warning}));
  EXPECT_EQ(own->Sockets()->GetState(2), srsHole);
}

TEST(MapTest, DeletingASocketRenumbersTheLaterBaseSockets) {
  TDeclaration decl;
  TType* base = AddType(decl, "Base", tkClass);
  TAttr* ancestorAttr = AddAttr(*base, "a");
  for (int i = 0; i < 4; ++i) AddSocket(*ancestorAttr);
  TSocket* s3 = ancestorAttr->Sockets()->GetSocket(3);
  TSocket* s2 = ancestorAttr->Sockets()->GetSocket(2);
  const int32_t s2UID = s2->UID;
  // The later records move down and their sockets are renumbered to match: 3 becomes 2 and 4
  // becomes 3. The pointers were taken beforehand because the ids no longer lead to the same
  // sockets.
  ancestorAttr->Sockets()->Delete(2);
  EXPECT_EQ(ancestorAttr->SocketCount(), 3);
  EXPECT_EQ(ancestorAttr->Sockets()->GetSocket(2), s3);
  EXPECT_EQ(s3->IDS, 2);
  EXPECT_EQ(ancestorAttr->Sockets()->GetSocket(3)->IDS, 3);
  EXPECT_EQ(decl.EntityByUID(s2UID), nullptr);

  // Inherited sockets keep their IDS and are not freed.
  TType* child = AddType(decl, "Child", tkClass, {1});
  auto* own = new TAttr(&decl);
  child->Attrs()->Add(amrsRedefined, own, 1);
  TSocket* first = AddSocket(*own);
  TSocket* shared = ancestorAttr->Sockets()->GetSocket(3);
  own->Sockets()->Add(srsHole, nullptr);
  own->Sockets()->Add(srsInherited, shared);
  TSocket* last = AddSocket(*own);  // IDS 4
  const int32_t firstUID = first->UID;
  // Before this the records are an own socket, a hole, the shared socket with IDS 3 and an own
  // socket with IDS 4. Afterwards the shared one sits at 2 but still has IDS 3, since its number
  // belongs to the ancestor, while the last one goes from 4 to 3. For an inherited socket,
  // position and IDS may therefore differ.
  own->Sockets()->Delete(1);
  EXPECT_EQ(decl.EntityByUID(firstUID), nullptr);
  EXPECT_EQ(own->SocketCount(), 3);
  EXPECT_EQ(own->Sockets()->GetState(1), srsHole);
  EXPECT_EQ(own->Sockets()->GetSocket(2), shared);
  EXPECT_EQ(shared->IDS, 3) << "the ancestor's socket keeps its IDS";
  EXPECT_EQ(last->IDS, 3);
  // Deleting an inherited record drops the reference alone; the ancestor still holds the socket at
  // its own position 3.
  own->Sockets()->Delete(2);
  EXPECT_EQ(ancestorAttr->Sockets()->GetSocket(3), shared);
  EXPECT_THROW(own->Sockets()->Delete(5), EListError);

  const struct {
    uint8_t state;
    const char* name;
  } names[] = {{srsBase, "Base"}, {srsInherited, "Inherited"}, {srsHole, "Hole"}, {3, "<?>"}};
  for (const auto& n : names) EXPECT_EQ(TSockets::RecStateName(n.state), n.name);
}

TEST(RedefinitionTest, TheCopySharesTheSourcesSocketsWithoutOwningThem) {
  TDeclaration decl;
  TType* base = AddType(decl, "Base", tkClass);
  TType* mid = AddType(decl, "Mid", tkClass, {1});
  TType* child = AddType(decl, "Child", tkClass, {2});
  TAttr* origin = AddAttr(*base, "a");
  TSocket* inheritedSocket = AddSocket(*origin);
  auto* attr = new TAttr(&decl);
  attr->Name = "a";
  attr->GUID = "{A}";
  attr->CID = 4;
  mid->Attrs()->Add(amrsRedefined, attr, 1);
  attr->Sockets()->Add(srsInherited, inheritedSocket);
  TSocket* baseSocket = AddSocket(*attr);  // IDS 2
  attr->Sockets()->Add(srsHole, nullptr);
  attr->Sockets()->SetPassive(2, 1);
  attr->Sockets()->SetOrder(2, 5);
  attr->Sockets()->SetMarked(2, true);

  // The copy starts without an identity: UID, CID and GUID are cleared so that it can be
  // registered as a new attribute. Base sockets become inherited in the copy because the source
  // goes on owning them, and Passive, Order and Mark come along with the record.
  std::unique_ptr<TAttr> copy = attr->CopyForRedefinition();
  EXPECT_EQ(copy->UID, 0);
  EXPECT_EQ(copy->CID, 0);
  EXPECT_EQ(copy->GUID, "");
  EXPECT_EQ(copy->Name, "a");
  EXPECT_EQ(copy->Declaration(), &decl);
  ASSERT_EQ(copy->SocketCount(), 3);
  const TSocketsRecord r1 = copy->Sockets()->GetRecord(1), r2 = copy->Sockets()->GetRecord(2),
                       r3 = copy->Sockets()->GetRecord(3);
  EXPECT_EQ(r1.State, srsInherited);
  EXPECT_EQ(r1.Socket, inheritedSocket);
  EXPECT_EQ(r2.State, srsInherited);
  EXPECT_EQ(r2.Socket, baseSocket);
  EXPECT_EQ(r2.Passive, 1);
  EXPECT_EQ(r2.Order, 5);
  EXPECT_EQ(r2.Mark, 1);
  EXPECT_EQ(r3.State, srsHole);
  EXPECT_EQ(r3.Socket, nullptr);

  // Added to the descendant, the copy gets a UID of its own; freeing it frees no socket.
  TAttr* added = copy.release();
  child->Attrs()->Add(amrsRedefined, added, 2);
  EXPECT_NE(added->UID, attr->UID);
  EXPECT_EQ(decl.EntityByUID(added->UID), added);
  // Emptying the record frees the copy. If its records had kept the state srsBase, this would also
  // free the sockets still used by the source.
  child->Attrs()->SetAttr(1, nullptr);
  EXPECT_EQ(attr->Sockets()->GetSocket(2), baseSocket);
  EXPECT_EQ(decl.EntityByUID(baseSocket->UID), baseSocket);
  EXPECT_EQ(baseSocket->IDS, 2);
}

// --- Copies with functionals ---------------------------------------------------------

TEST_F(FuncRegistryTest, AttributeAssignCopiesItsOwnDataAndClonesTheFunctionals) {
  TDeclaration decl;
  AddStandardTypes(decl);
  TType* owner = AddType(decl, "Owner", tkClass, {29});
  TType* client = AddType(decl, "Client", tkClass, {29});
  TAttr* other = AddAttr(*owner, "other");
  TAttr* source = AddAttr(*owner, "ref", client, PhysArray);
  AddSocket(*source);
  source->CID = 3;
  source->isHidden = true;
  source->Exactness = 2;
  source->Options = 0xFFFF;
  source->SetInitFunc(In(1));
  source->SetCalcFunc(FuncManager().CreateFuncByName(fkIncoming, "TInFunc_Script"));
  ASSERT_NE(source->CalcFunc(), nullptr);
  // The script gets a parameter value so that the test can tell a real copy of the functional from
  // a new one with default parameters.
  static_cast<TFuncEx*>(source->CalcFunc())->GetParam(1)->SetAsString("x := 1");
  source->ElementCount = 4;
  source->ElementNames.Add("one");
  source->KeyType = decl.Types().StringType();
  source->KeyComplex = 2;
  source->KeyEtn = 5;
  source->AuxText = "aux";
  source->RefDescr = {1, 2, 1, 3, {9, 8, 7, 6}};
  source->VTL_LEGAL.Add(client);
  source->VTL_TABOO.Add(owner);
  source->DelTrigger = dtRestrict;
  source->RstrDelTrgr = dtUndoing;
  source->RstrLackTrgr = dtUnhooking;
  source->IOMask = "99";
  source->Store = sf_user;
  source->EVisibility = 1;
  // The text is longer than a GUID in braces; the copy keeps the 38 characters up to the closing
  // brace and loses the tail.
  source->GUID = "{0E0A2B4C-1D2E-4F50-8A9B-0C1D2E3F4A5B}-tail";
  source->OppositeAttr = other;
  source->HasReverse = true;
  source->isPrimary = true;
  source->SetModifyCount(12);

  // A clone keeps the UID and CID of its source, unlike CopyForRedefinition, which clears both.
  std::unique_ptr<TAttr> copy = source->CloneAsAttr();
  EXPECT_EQ(copy->ClassType(), TAttr::StaticClass());
  EXPECT_EQ(copy->UID, source->UID);
  EXPECT_EQ(copy->CID, 3);
  EXPECT_TRUE(copy->isHidden);
  EXPECT_EQ(copy->Name, "ref");
  EXPECT_EQ(copy->Physic, PhysArray);
  EXPECT_EQ(copy->AType, client);
  EXPECT_EQ(copy->Exactness, 2);
  EXPECT_EQ(copy->Options, 0b10101111) << "options 0, 1, 2, 3, 5 and 7";
  EXPECT_EQ(copy->ElementCount, 4);
  EXPECT_EQ(test::Lines(copy->ElementNames), (std::vector<std::string>{"one"}));
  EXPECT_EQ(copy->KeyType, decl.Types().StringType());
  EXPECT_EQ(copy->KeyComplex, 2);
  EXPECT_EQ(copy->KeyEtn, 5);
  EXPECT_EQ(copy->AuxText, "aux");
  EXPECT_EQ(copy->RefDescr, source->RefDescr);
  EXPECT_EQ(TTypeList::Text(&copy->VTL_LEGAL), TTypeList::Text(&source->VTL_LEGAL));
  EXPECT_EQ(TTypeList::First(&copy->VTL_TABOO), owner);
  EXPECT_EQ(copy->DelTrigger, dtRestrict);
  EXPECT_EQ(copy->RstrDelTrgr, dtUndoing);
  EXPECT_EQ(copy->RstrLackTrgr, dtUnhooking);
  EXPECT_EQ(copy->IOMask, "99");
  EXPECT_EQ(copy->Store, sf_user);
  EXPECT_EQ(copy->EVisibility, 1);
  EXPECT_EQ(copy->GUID, "{0E0A2B4C-1D2E-4F50-8A9B-0C1D2E3F4A5B}");
  // Not copied: the map, the identifier, the opposite attribute and the cached fields.
  EXPECT_EQ(copy->SocketCount(), 0);
  EXPECT_EQ(copy->IDA, 0);
  EXPECT_EQ(copy->OppositeAttr, nullptr);
  EXPECT_FALSE(copy->HasReverse);
  EXPECT_FALSE(copy->isPrimary);
  EXPECT_EQ(copy->ModifyCount(), 0);

  // The functionals are copies of the same classes, numbers and parameters.
  ASSERT_NE(copy->InitFunc(), nullptr);
  EXPECT_NE(copy->InitFunc(), source->InitFunc());
  EXPECT_EQ(copy->InitFunc()->GetText(), "TInFunc_AnySimpleEqualWithoutUnset");
  EXPECT_EQ(GetFuncDeclIndex(copy->InitFunc()), 1);
  auto* script = dynamic_cast<TFuncEx*>(copy->GetInFunc(ifkCalculate));
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->ClassName(), "TInFunc_Script");
  EXPECT_EQ(GetFuncDeclIndex(script), 80);
  EXPECT_EQ(script->GetParam(1)->GetAsString(), "x := 1");
  // Writing to the clone's parameter must not show in the source, so the parameters have to be
  // copied as well and not shared between the two functionals.
  script->GetParam(1)->SetAsString("changed");
  EXPECT_EQ(static_cast<TFuncEx*>(source->CalcFunc())->GetParam(1)->GetAsString(), "x := 1");
  EXPECT_EQ(copy->LimitFunc(), nullptr);

  // Assigning over an attribute replaces its functionals; a nil one empties the slot.
  copy->SetLimitFunc(In(19));
  source->SetInitFunc(nullptr);
  copy->Assign(*source);
  EXPECT_EQ(copy->InitFunc(), nullptr);
  EXPECT_EQ(copy->LimitFunc(), nullptr);
  // Assign accepts a declaration entity in general, so a socket compiles as its argument and is
  // rejected at run time.
  EXPECT_THROW(copy->Assign(*source->Sockets()->GetSocket(1)), EInvalidCast);
}

TEST_F(FuncRegistryTest, SettingAFunctionalFreesTheOldOneUnlessItIsTheSame) {
  // The count is taken first and later checks use the difference, so functionals that already live
  // elsewhere do not matter.
  const int32_t live = test::LiveTestFunctionals();
  TAttr attr;
  attr.SetCalcFunc(In(20));
  TFunctional* direct = attr.CalcFunc();
  // For a moment two owners hold the same pointer. The setter must notice this and free nothing;
  // otherwise the attribute would keep a pointer to a destroyed functional.
  attr.SetCalcFunc(std::unique_ptr<TFunctional>(direct));
  EXPECT_EQ(attr.CalcFunc(), direct);
  EXPECT_EQ(test::LiveTestFunctionals(), live + 1);
  attr.SetCalcFunc(In(21));
  EXPECT_EQ(test::LiveTestFunctionals(), live + 1) << "the old one is freed";
  EXPECT_TRUE(attr.GetInFunc(ifkCalculate)->isSelfDependent());

  TSocket socket;
  socket.SetFunc(Out(17));
  socket.SetSourceFunc(FuncManager().CreateFunc(fkSource, 1));
  TFunctional* func = socket.Func();
  socket.SetFunc(std::unique_ptr<TFunctional>(func));
  EXPECT_EQ(socket.Func()->GetCompareKind(), 2);
  // Three more than at the start: the attribute's calculation functional, the socket's functional
  // and its source functional. Setting the same one again has neither freed nor added any.
  EXPECT_EQ(test::LiveTestFunctionals(), live + 3);
  // Destruction frees them all (the fixture checks the count at its end).
}

TEST_F(FuncRegistryTest, SocketAssignCopiesAllButReverseAndTheCachedFields) {
  TDeclaration decl;
  TType* type = AddType(decl, "T", tkClass);
  TAttr* a = AddAttr(*type, "a");
  TAttr* b = AddAttr(*type, "b");
  TSocket* source = AddSocket(*a);
  TSocket* target = AddSocket(*b);
  source->Kind = skTrpGet;
  source->Vector = svIn;
  source->Element = 2;
  source->INParam = 3;
  source->InFuncKind = ifkLimit;
  source->ModifierGetKind = mgkOld;
  source->Mst = type;
  source->Options = 0xFFFF;
  source->GetA = a;
  source->GetS = target;
  source->SetA = b;
  source->SetS = target;
  source->GetCtxA = a;
  source->GetCtxS = source;
  source->GetCtxA2 = b;
  source->GetCtxS2 = target;
  source->SetFunc(Out(1));
  std::unique_ptr<TFunctional> constant = FuncManager().CreateFunc(fkSource, 1);
  // The parameter is set before the move, because the local pointer is empty once the socket has
  // taken the functional.
  static_cast<TFuncEx&>(*constant).GetParam(1)->SetAsString("42");
  source->SetSourceFunc(std::move(constant));
  // These fields get values other than their defaults so that the zeros and false values checked
  // in the clone prove they were not copied.
  source->Priority = 7;
  source->PackagePower = 3;
  source->isCalcAgain = true;
  source->isUnfinished = true;
  source->SetCtx2Way(true);

  std::unique_ptr<TDeclEntity> clone = source->Clone();
  auto& copy = static_cast<TSocket&>(*clone);
  EXPECT_EQ(copy.UID, source->UID);
  EXPECT_EQ(copy.Kind, skTrpGet);
  EXPECT_TRUE(copy.isTrpGet() && copy.isTransport() && copy.isIn());
  EXPECT_FALSE(copy.isMain() || copy.isParam() || copy.isTrpSet() || copy.isConstant() ||
               copy.isOut());
  EXPECT_EQ(copy.Element, 2);
  EXPECT_EQ(copy.INParam, 3);
  EXPECT_EQ(copy.InFuncKind, ifkLimit);
  EXPECT_EQ(copy.ModifierGetKind, mgkOld);
  EXPECT_EQ(copy.Mst, type);
  // Bit 5, REVERSE, is among those dropped, and so are bit 6 and the whole high byte of 0xFFFF.
  EXPECT_EQ(copy.Options, 0b10011111) << "options 0, 1, 2, 3, 4 and 7";
  // Step references are copied as plain pointers and are not redirected. The source is its own
  // context socket here, so the clone's context socket is the source and not the clone.
  for (int32_t d = 0; d < 4; ++d) {
    EXPECT_EQ(copy.GetStepAttr(d), source->GetStepAttr(d));
    EXPECT_EQ(copy.GetStepSocket(d), source->GetStepSocket(d));
  }
  ASSERT_NE(copy.Func(), nullptr);
  EXPECT_NE(copy.Func(), source->Func());
  EXPECT_EQ(GetFuncDeclIndex(copy.Func()), 1);
  EXPECT_EQ(static_cast<TFuncEx*>(copy.SourceFunc())->GetParam(1)->GetAsString(), "42");
  EXPECT_EQ(copy.SourceFunc()->ClassName(), "TAtomConstSourceFunc");
  EXPECT_EQ(copy.IDS, 0);
  EXPECT_EQ(copy.Priority, 0);
  EXPECT_EQ(copy.PackagePower, 0);
  EXPECT_FALSE(copy.isCalcAgain);
  EXPECT_FALSE(copy.isUnfinished);
  EXPECT_FALSE(copy.isCtx2Way);
}

TEST_F(FuncRegistryTest, FunctionalPointsReachTheAttributeAndTheStandardTypes) {
  TDeclaration decl;
  AddStandardTypes(decl);
  TType* type = AddType(decl, "Doc", tkClass, {29});
  TAttr* attr = AddAttr(*type, "items", decl.Types().NumberType(), PhysExternalListOuter);
  attr->KeyType = decl.Types().DateType();
  attr->KeyComplex = 3;
  attr->Exactness = 0x0104;
  attr->ElementCount = 6;
  attr->IOMask = "#0";
  // The legal type makes GetRefType answer with the numeric types while AType still gives the
  // number type, so the two shortcuts can be told apart.
  attr->VTL_LEGAL.Add(decl.Types().NumericTypes());
  attr->SetOption(TAttr::KeyUnique, true);
  attr->SetLimitFunc(In(19));
  TSocket socket;
  socket.InFuncKind = ifkLimit;
  socket.Element = 5;

  TFuncPnt point;
  // The point takes its kind and element from the socket and returns itself, which lets calls be
  // chained as with SetKind below.
  EXPECT_EQ(&point.InitFromSocket(type, attr, socket), &point);
  EXPECT_EQ(point.GetType(), type);
  EXPECT_EQ(point.GetKind(), ifkLimit);
  EXPECT_EQ(point.GetElem(), 5);
  EXPECT_EQ(point.GetInFunc(), attr->LimitFunc());
  // GetInFunc picks the attribute's slot by the point's current kind. Moving from ifkLimit to
  // ifkInit therefore gives null, since this attribute has no InitFunc.
  EXPECT_EQ(point.SetKind(ifkInit).GetInFunc(), nullptr);
  EXPECT_EQ(point.Physic(), PhysExternalListOuter);
  EXPECT_EQ(point.ListKind(), 2);
  EXPECT_TRUE(point.isOuter());
  EXPECT_FALSE(point.isInterval());
  EXPECT_EQ(point.AType(), decl.Types().NumberType());
  EXPECT_EQ(point.GetRefType(), decl.Types().NumericTypes());
  EXPECT_EQ(point.KeyType(), decl.Types().DateType());
  EXPECT_TRUE(point.KeyUnique());
  EXPECT_EQ(point.KeyComplex(), 3);
  EXPECT_EQ(point.Exactness(), 0x0104);
  // The kind comes from the low part of the value: 0x0104 gives 4, and the 1 in the high byte is
  // left out.
  EXPECT_EQ(point.ExactnessKind(), 4);
  EXPECT_EQ(point.ElementCount(), 6);
  EXPECT_EQ(point.IOMask(), "#0");

  // Each row pairs a shortcut with the number of the standard type it must return from the
  // attribute's declaration. The same table is run against an empty point, where the answer has to
  // be null.
  const struct {
    TType* (TFuncPnt::*get)() const;
    int32_t idt;
  } standard[] = {
      {&TFuncPnt::RootType, 1},       {&TFuncPnt::AtomicTypes, 2},
      {&TFuncPnt::EnumTypes, 3},      {&TFuncPnt::LogicType, 4},
      {&TFuncPnt::OperationType, 6},  {&TFuncPnt::UnboundedTypes, 9},
      {&TFuncPnt::StringType, 10},    {&TFuncPnt::DateType, 11},
      {&TFuncPnt::TimeType, 12},      {&TFuncPnt::EventType, 13},
      {&TFuncPnt::NumericTypes, 14},  {&TFuncPnt::NumberType, 15},
      {&TFuncPnt::AttributeType, 18}, {&TFuncPnt::YearsType, 22},
      {&TFuncPnt::MonthsType, 23},    {&TFuncPnt::HoursType, 25},
      {&TFuncPnt::MinutesType, 26},   {&TFuncPnt::SecondsType, 27},
      {&TFuncPnt::ClassBaseType, 29}, {&TFuncPnt::StandardClassType, 31},
  };
  TFuncPnt empty;
  for (const auto& s : standard) {
    EXPECT_EQ((point.*s.get)(), decl.GetType(s.idt)) << s.idt;
    EXPECT_EQ((empty.*s.get)(), nullptr) << s.idt;
  }
  // Without an attribute every shortcut gives the neutral value.
  EXPECT_EQ(empty.GetInFunc(), nullptr);
  EXPECT_EQ(empty.Physic(), 0);
  EXPECT_EQ(empty.AType(), nullptr);
  EXPECT_FALSE(empty.KeyUnique());
  EXPECT_EQ(empty.IOMask(), "");
  // A declaration that holds fewer types.
  TDeclaration shortDecl;
  AddStandardTypes(shortDecl, 28);
  TAttr* plain = AddAttr(*shortDecl.GetType(28), "x");
  // The standard class type has number 31 and this declaration ends at 28, so the shortcut answers
  // null instead of raising a range error. The point is built without a type, which shows that the
  // declaration is reached through the attribute.
  EXPECT_EQ(TFuncPnt(nullptr, plain, ifkNone, 0).StandardClassType(), nullptr);
  EXPECT_EQ(TFuncPnt(nullptr, plain, ifkNone, 0).SecondsType(), shortDecl.GetType(27));
}

}  // namespace
}  // namespace zn
