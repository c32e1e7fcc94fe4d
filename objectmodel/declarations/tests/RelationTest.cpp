// Relations: refusals before anything is made, the checks of an edited relation, a
// relation read back from either side of a hand-built pair, and the checks of the unique
// relation class.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/declarations/tests/RelationTestSupport.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddClass;
using test::AddRefAttr;
using test::ErrorOf;
using test::NewSocket;

// Starts from the fixture's classes order_ and client_ in the declaration decl_, which are altered
// through MC().
class RelationTest : public test::RelationFixture {};

// Fills a relation without applying it. The names are the same for each relation, so the tests
// look up "->B" in the class given as a and "/A/" in the one given as b. The kind is a plain byte
// so that values outside the enumeration can be passed.
std::unique_ptr<TRelation> NewRelation(TMetaConstructor& mc, const TType& a, const TType& b,
                                       uint8_t kind, bool inverse = false, int32_t count = 1) {
  auto relation = std::make_unique<TRelation>(&mc, true);
  relation->Name = "->B";
  relation->BackName = "/A/";
  relation->SetTypeA(std::make_unique<TTypeAddr>(a.IDT));
  relation->SetTypeB(std::make_unique<TTypeAddr>(b.IDT));
  relation->Kind = static_cast<TRelKind>(kind);
  relation->Inverse = inverse;
  relation->RefCount = count;
  return relation;
}

TEST_F(RelationTest, AnUnknownKindIsRefusedBeforeAnythingIsMade) {
  const int32_t orderAttrs = order_->AttrCount();
  const int32_t clientAttrs = client_->AttrCount();
  // Three kinds that exist but cannot be built by this class, and 200, which is no kind at all;
  // they are refused alike.
  for (uint8_t kind : {uint8_t(rkBUNG), uint8_t(rkUnique), uint8_t(rkGroupByKey), uint8_t(200)}) {
    std::unique_ptr<TRelation> relation = NewRelation(MC(), *order_, *client_, kind);
    EXPECT_EQ(ErrorOf([&] { relation->Apply(); }), "Тип отношения не распознан"_cp) << int(kind);
    // The refused relation must look untouched: still new and without an address, so that it could
    // be corrected and applied later.
    EXPECT_TRUE(relation->IsNew);
    EXPECT_EQ(relation->AttrAddr, nullptr);
  }
  EXPECT_EQ(order_->AttrCount(), orderAttrs);
  EXPECT_EQ(client_->AttrCount(), clientAttrs);
  // The refusal has to come before a conglomerate is opened, or the next alteration would land in
  // it.
  EXPECT_FALSE(MC().Alteration->InConglomerate());
  // The same refusal must pass through the one-call way of making a relation, again without
  // leaving an attribute behind.
  EXPECT_EQ(ErrorOf([&] {
              MC().CreateRelation(false, order_, 0, 0, 0, 0, 1, false, rkBUNG, "", "", client_);
            }),
            "Тип отношения не распознан"_cp);
  EXPECT_EQ(order_->AttrCount(), orderAttrs);
}

TEST_F(RelationTest, TheKindTableForcesOrKeepsTheMultiplicity) {
  // One row of the table, with the direct side at index 0 and the inverse side at index 1. Forced
  // 0 means that the given count is kept, as for rkEnumeration; rkTransfer forces 2 whatever was
  // given.
  struct Case {
    uint8_t Kind;
    uint8_t Direct, Inverse;
    int32_t DirectDim, InverseDim, Forced;
    bool Symmetric;
  };
  // RefCount 5 given: -1 dimensions are that count.
  const std::vector<Case> cases = {
      {rkSingle, PhysOuter, PhysExternalListOuter, 0, 0, 1, false},
      {rkEmbedding, PhysArray, PhysOuter, -1, 0, 0, false},
      {rkAccordance, PhysOuter, PhysOuter, 0, 0, 1, true},
      {rkChain, PhysOuter, PhysOuter, 0, 0, 1, true},
      {rkChaotic, PhysExternalListOuter, PhysExternalListOuter, 1, 1, 1, true},
      {rkEnumeration, PhysArrayOuter, PhysExternalListOuter, -1, 1, 0, false},
      {rkInternal, PhysOuter, PhysExternalListOuter, 0, 0, 1, false},
      {rkTransfer, PhysArrayOuter, PhysExternalListOuter, 2, 1, 2, false},
      {rkSingleInv, PhysExternalListOuter, PhysOuter, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    const TRelKindRow* row = RelKindRow(c.Kind);
    ASSERT_NE(row, nullptr) << int(c.Kind);
    EXPECT_EQ(row->Physics[0], c.Direct) << int(c.Kind);
    EXPECT_EQ(row->Physics[1], c.Inverse) << int(c.Kind);
    EXPECT_EQ(row->Dimension[0], c.DirectDim) << int(c.Kind);
    EXPECT_EQ(row->Dimension[1], c.InverseDim) << int(c.Kind);
    EXPECT_EQ(row->ForcedCount, c.Forced) << int(c.Kind);
    EXPECT_EQ(row->Symmetric, c.Symmetric) << int(c.Kind);
  }
  // Kinds without a row give null, which callers have to expect.
  EXPECT_EQ(RelKindRow(rkBUNG), nullptr);
  EXPECT_EQ(RelKindRow(rkUnique), nullptr);
  // The numbers are pinned because tests below compare Physic with the raw bytes. For example,
  // 0x88 is the array bit 0x80 together with the outer bit 0x08.
  EXPECT_EQ(PhysOuter, 0x08);
  EXPECT_EQ(PhysExternalListOuter, 0x28);
  EXPECT_EQ(PhysArrayOuter, 0x88);
}

// --- New relations ------------------------------------------------------------------

// The four bytes of the reference description.
std::vector<uint8_t> RefBytes(const TAttr* attr) {
  // The order matters to the comparisons: {1, 1, 0, 1} reads as count 1, kind 1, not inverse, role
  // 1.
  const TRefDescr& r = attr->RefDescr;
  return {r.RefCount, r.RefKind, r.RefInverse, r.RefRole};
}
// In the order delete trigger, restriction on delete, restriction on lack; the tests compare them
// as triples.
std::vector<uint8_t> Triggers(const TAttr* attr) {
  return {attr->DelTrigger, attr->RstrDelTrgr, attr->RstrLackTrgr};
}
// The live svIn main sockets of the attribute.
std::vector<TSocket*> SourceSockets(const TAttr* attr) {
  std::vector<TSocket*> result;
  TSocket* socket = nullptr;
  // NextSocket starts from null, moves the pointer on by reference and returns false at the end.
  while (attr->NextSocket(socket, 0))
    if (socket->isMain() && socket->isIn()) result.push_back(socket);
  return result;
}
// The CIDs of the attribute and of its sockets.
std::vector<int32_t> CIDs(const TAttr* attr) {
  // The attribute's own CID comes first, so index 1 is that of its first socket; the check of SELF
  // below counts on this.
  std::vector<int32_t> result{attr->CID};
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0)) result.push_back(socket->CID);
  return result;
}

TEST_F(RelationTest, ASingleRelationMakesBothSidesAndTheBackReferenceInOneConglomerate) {
  // The count of 5 is given to show that the kind overrides it: the relation object itself holds 1
  // after Apply.
  std::unique_ptr<TRelation> relation = NewRelation(MC(), *order_, *client_, rkSingle, false, 5);
  relation->Apply();
  EXPECT_FALSE(relation->IsNew);
  ASSERT_NE(relation->AttrAddr, nullptr);
  EXPECT_EQ(relation->AttrAddr->IDT, order_->IDT);
  TAttr* direct = order_->FindAttr("->B");
  TAttr* inverse = client_->FindAttr("/A/");
  ASSERT_NE(direct, nullptr);
  ASSERT_NE(inverse, nullptr);
  // Not entered as inverse, so the relation's own attribute is the direct side, in Order.
  EXPECT_EQ(relation->GetAttr(), direct);
  EXPECT_EQ(relation->RefCount, 1) << "a single relation has multiplicity 1";

  EXPECT_EQ(direct->Physic, 0x08);
  EXPECT_EQ(direct->AType, client_);
  EXPECT_EQ(RefBytes(direct), (std::vector<uint8_t>{1, 1, 0, 1}));
  EXPECT_EQ(ClassNameOf(direct->CalcFunc()), "TInFunc_Direct");
  EXPECT_EQ(Triggers(direct), (std::vector<uint8_t>{5, 2, 2}));
  EXPECT_FALSE(direct->HasOption(TAttr::isLateFill));

  EXPECT_EQ(inverse->Physic, 0x28);
  EXPECT_EQ(inverse->AType, order_);
  EXPECT_EQ(RefBytes(inverse), (std::vector<uint8_t>{1, 1, 1, 1}));
  EXPECT_EQ(ClassNameOf(inverse->CalcFunc()), "TInFunc_ListOfValues");
  EXPECT_EQ(Triggers(inverse), (std::vector<uint8_t>{3, 2, 2}));
  // The connection sits on the list, because the list is the side computed from the other; the
  // direct side is what the user fills and has no incoming socket.
  const std::vector<TSocket*> base = SourceSockets(inverse);
  ASSERT_EQ(base.size(), 1u);
  EXPECT_EQ(base[0]->INParam, 1);
  EXPECT_EQ(base[0]->InFuncKind, ifkCalculate);
  EXPECT_FALSE(base[0]->HasOption(TSocket::Ignore2dModify));
  EXPECT_TRUE(SourceSockets(direct).empty()) << "one connection only";

  // One conglomerate, new to the declaration.
  std::vector<int32_t> cids = CIDs(direct);
  const std::vector<int32_t> more = CIDs(inverse);
  cids.insert(cids.end(), more.begin(), more.end());
  const std::vector<int32_t> self = CIDs(order_->SelfAttr());
  // One entry for the attribute SELF and one for its socket. Just the socket belongs to the new
  // conglomerate, so the attribute's own CID is left out of the comparison.
  ASSERT_EQ(self.size(), 2u) << "SELF carries the chain's final socket";
  cids.push_back(self[1]);
  // Both attributes, their sockets and the final socket on SELF must share one CID, which ties
  // them together as a single alteration.
  for (int32_t cid : cids) EXPECT_EQ(cid, cids.front());
  EXPECT_GT(cids.front(), 1);

  // The two sides find each other, and the relation reads back as it was made.
  TType* type = nullptr;
  // The method also returns the opposite's class through type, which this test does not look at.
  EXPECT_EQ(MC().GetOppositeAttr(order_, direct->IDA, type), inverse);
  EXPECT_EQ(MC().GetOppositeAttr(client_, inverse->IDA, type), direct);
  // Built afresh from the stored attributes, so it proves that the metadata alone is enough to
  // recover the names, kind, count and direction.
  std::unique_ptr<TRelation> read =
      TRelation::CreateByAddr(&MC(), true, std::make_unique<TAttrAddr>(order_->IDT, direct->IDA));
  EXPECT_EQ(read->Name, "->B");
  EXPECT_EQ(read->BackName, "/A/");
  EXPECT_EQ(read->Kind, rkSingle);
  EXPECT_EQ(read->RefCount, 1);
  EXPECT_FALSE(read->Inverse);

  // The source behind the list's socket is the base reference connection.
  std::unique_ptr<TCustomSource> source =
      MC().GetSource(TSocketAddr(client_->IDT, inverse->IDA, base[0]->IDS));
  // GetSource returns the base class; the cast proves that the socket is seen as a connection and
  // not as another kind of source.
  auto* connection = dynamic_cast<TConnection*>(source.get());
  ASSERT_NE(connection, nullptr) << source->ClassName();
  EXPECT_TRUE(connection->IsBaseRefConnection());
  EXPECT_EQ(connection->ActivityMode, 0);
}

TEST_F(RelationTest, EnumerationsKeepTheirMultiplicityAsTheArrayOfTheDirectSide) {
  struct Case {
    uint8_t Kind;
    int32_t Given;
    int32_t Count;
    uint8_t Direct;
    int32_t DirectDim;
    uint8_t Inverse;
    int32_t InverseDim;
  };
  const std::vector<Case> cases = {
      {rkEnumeration, 5, 5, 0x88, 5, 0x28, 1}, {rkTransfer, 5, 2, 0x88, 2, 0x28, 1},
      {rkChaotic, 5, 1, 0x28, 1, 0x28, 1},     {rkSingleInv, 3, 1, 0x28, 0, 0x08, 0},
      {rkEmbedding, 3, 3, 0x80, 3, 0x08, 0},  // metadata without mount points
  };
  // Makes the embedding build an ordinary inverse attribute "/A/", which the loop below looks up;
  // without it the inverse side would be a mount point.
  decl_.isOldEmbedding = true;
  // A multiplicity kept by the kind must fit the byte that stores it.
  std::unique_ptr<TRelation> wide = NewRelation(MC(), *order_, *client_, rkEnumeration, false, 256);
  EXPECT_EQ(ErrorOf([&] { wide->Apply(); }), "недопустимая кратность отношения: 256"_cp);
  // The count is checked before the attributes are made.
  EXPECT_EQ(order_->FindAttr("->B"), nullptr);
  for (const Case& c : cases) {
    // Fresh classes for each kind, since the relations all use the same two names.
    TType* a = AddClass(decl_, "A" + std::to_string(c.Kind));
    TType* b = AddClass(decl_, "B" + std::to_string(c.Kind));
    std::unique_ptr<TRelation> relation = NewRelation(MC(), *a, *b, c.Kind, false, c.Given);
    relation->Apply();
    const TAttr* direct = a->FindAttr("->B");
    const TAttr* inverse = b->FindAttr("/A/");
    ASSERT_NE(direct, nullptr) << int(c.Kind);
    ASSERT_NE(inverse, nullptr) << int(c.Kind);
    // Given 5, rkTransfer ends with 2 and rkChaotic with 1, while rkEnumeration keeps 5.
    EXPECT_EQ(relation->RefCount, c.Count) << int(c.Kind);
    EXPECT_EQ(direct->RefDescr.RefCount, c.Count) << int(c.Kind);
    // The inverse side stores the same count, even where its own dimension is 1 or 0.
    EXPECT_EQ(inverse->RefDescr.RefCount, c.Count) << int(c.Kind);
    EXPECT_EQ(direct->Physic, c.Direct) << int(c.Kind);
    EXPECT_EQ(direct->ElementCount, c.DirectDim) << int(c.Kind);
    EXPECT_EQ(inverse->Physic, c.Inverse) << int(c.Kind);
    EXPECT_EQ(inverse->ElementCount, c.InverseDim) << int(c.Kind);
    for (const TAttr* side : {direct, inverse}) {
      // The functional follows the form of the side: a list collects values, an embedding assigns
      // by plain equality, and other sides use the direct functional.
      const char* main = side->isList()          ? "TInFunc_ListOfValues"
                         : c.Kind == rkEmbedding ? "TInFunc_AnySimpleEqualWithoutUnset"
                                                 : "TInFunc_Direct";
      EXPECT_EQ(ClassNameOf(side->CalcFunc()), main) << int(c.Kind) << " " << side->Name;
    }
    // The back reference feeds parameter 7 of the direct functional, else parameter 1.
    const std::vector<TSocket*> base = SourceSockets(inverse);
    // The connection is looked for on the inverse side in each of these kinds, even for
    // rkSingleInv, where that side is the unitary one.
    ASSERT_EQ(base.size(), 1u) << int(c.Kind);
    // Of these cases just rkSingleInv gives 7: its inverse side is a plain reference and it is no
    // embedding.
    EXPECT_EQ(base[0]->INParam, inverse->isList() || c.Kind == rkEmbedding ? 1 : 7) << int(c.Kind);
  }
}

// With mount points the embedded class is entered through its mount point, made when
// missing: the back reference is an active connection on it whose one step passes the
// mount point into the embedding class, and the embedding side is its way back.
TEST_F(RelationTest, AnEmbeddingIsEnteredThroughTheMountPointOfTheEmbeddedClass) {
  // The fixture must not have the old form switched on, or no mount point would be made.
  ASSERT_FALSE(decl_.isOldEmbedding);
  const int32_t clientAttrs = client_->AttrCount();
  std::unique_ptr<TRelation> relation;
  // Run inside ErrorOf so that a raised error is shown as its text; relation is declared outside
  // to outlive the lambda.
  ASSERT_EQ(ErrorOf([&] {
              relation = MC().CreateRelation(true, order_, 0, 0, 0, 0, 2, false, rkEmbedding, "",
                                             "", client_);
            }),
            "<no error>");
  TAttr* mount = MC().GetMountPointAttr(client_->IDT);
  ASSERT_NE(mount, nullptr);
  // Exactly one attribute is added to Client, so no second inverse attribute appears beside the
  // mount point.
  EXPECT_EQ(client_->AttrCount(), clientAttrs + 1) << "the mount point is the inverse side";
  TAttr* direct = relation->GetAttr();
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct->AType, client_);
  EXPECT_EQ(direct->Physic, PhysArray);
  EXPECT_EQ(direct->ElementCount, 2);
  // The count of 2 is stored in the reference description as well as in the array's ElementCount;
  // both have to agree.
  EXPECT_EQ(RefBytes(direct), (std::vector<uint8_t>{2, rkEmbedding, 0, rrBase}));

  const std::vector<TSocket*> base = SourceSockets(mount);
  ASSERT_EQ(base.size(), 1u);
  std::unique_ptr<TCustomSource> source =
      MC().GetSource(TSocketAddr(client_->IDT, mount->IDA, base[0]->IDS));
  auto* connection = dynamic_cast<TConnection*>(source.get());
  ASSERT_NE(connection, nullptr) << source->ClassName();
  EXPECT_EQ(connection->ActivityMode, 0);
  const TMetaRoute& route = *connection->SourceRoute;
  // Units are numbered from 1, so GetUnit(1) is the single step of this path.
  ASSERT_EQ(route.Path().Count(), 1);
  EXPECT_EQ(route.Path().GetUnit(1)->IDA, mount->IDA);
  // The step goes through Client's mount point and arrives in Order, whose SELF is then the last
  // element of the route.
  EXPECT_EQ(route.Path().GetUnit(1)->GetMstIDT, order_->IDT);
  EXPECT_EQ(route.Last().IDA, order_->SelfAttr()->IDA);
  TType* type = nullptr;
  // The lookup works although the mount point is no ordinary inverse reference.
  EXPECT_EQ(MC().GetOppositeAttr(order_, direct->IDA, type), mount);
  EXPECT_TRUE(SourceSockets(direct).empty()) << "one connection only";
}

// Two classes embed the same class, so its mount point carries two back references. A
// re-read embedding changes its multiplicity and rewrites its own back reference in
// place; the other embedding keeps its own.
TEST_F(RelationTest, AnExistingEmbeddingChangesItsCountAndRewritesItsOwnBackReference) {
  TType* invoice = AddClass(decl_, "Invoice");
  std::unique_ptr<TRelation> first =
      MC().CreateRelation(true, order_, 0, 0, 0, 0, 2, false, rkEmbedding, "", "", client_);
  TAttr* mount = MC().GetMountPointAttr(client_->IDT);
  ASSERT_NE(mount, nullptr);
  // Remembered before the invoice's relation exists, because afterwards the pointer is what tells
  // the order's socket from the invoice's.
  const std::vector<TSocket*> before = SourceSockets(mount);
  ASSERT_EQ(before.size(), 1u);
  std::unique_ptr<TRelation> second =
      MC().CreateRelation(true, invoice, 0, 0, 0, 0, 2, false, rkEmbedding, "", "", client_);
  EXPECT_EQ(MC().GetMountPointAttr(client_->IDT), mount) << "one mount point for both";
  TAttr* orderSide = first->GetAttr();
  TAttr* invoiceSide = second->GetAttr();
  const std::vector<TSocket*> bases = SourceSockets(mount);
  ASSERT_EQ(bases.size(), 2u);
  // The order of the two sockets is not assumed: the one known from before is the order's, the
  // other the invoice's.
  TSocket* orderBase = bases[0] == before[0] ? bases[0] : bases[1];
  TSocket* invoiceBase = bases[0] == before[0] ? bases[1] : bases[0];
  const int32_t orderIDS = orderBase->IDS;
  const int32_t invoiceIDS = invoiceBase->IDS;
  // Reads the connection anew from its socket on each call, so the checks see what is stored and
  // not a leftover object. The caller owns the result.
  auto connectionOn = [&](const TSocket* base) {
    std::unique_ptr<TCustomSource> source =
        MC().GetSource(TSocketAddr(client_->IDT, mount->IDA, base->IDS));
    if (dynamic_cast<TConnection*>(source.get()) == nullptr) ADD_FAILURE() << source->ClassName();
    return std::unique_ptr<TConnection>(static_cast<TConnection*>(source.release()));
  };
  // Index of the functional that the last step of the route applies; it serves as a mark to tell a
  // rewritten connection from an untouched one.
  auto funcOf = [&](const TSocket* base) {
    return GetFuncDeclIndex(connectionOn(base)->SourceRoute->Last().Func);
  };
  // The order's back reference passes the order on with the plain equality, so that a
  // rewrite of it by the invoice's change would show.
  {
    std::unique_ptr<TConnection> connection = connectionOn(orderBase);
    // Without a functional of its own the last step falls back to another one than the key
    // equality that the invoice's connection has.
    connection->SourceRoute->Last().Func = nullptr;
    ASSERT_EQ(ErrorOf([&] { connection->Apply(); }), "<no error>");
  }
  const int32_t keyEqual = FuncManager().KeyEqualFuncIndex();
  const int32_t orderFunc = funcOf(orderBase);
  // Without this difference the closing comparison of the order's functional could not reveal a
  // rewrite.
  ASSERT_NE(orderFunc, keyEqual);
  ASSERT_EQ(funcOf(invoiceBase), keyEqual);

  // Goes by the address of the embedding side, the attribute in the embedding class, and not by
  // the shared mount point.
  auto reread = [&](TType* type, const TAttr* attr) {
    return TRelation::CreateByAddr(&MC(), true, std::make_unique<TAttrAddr>(type->IDT, attr->IDA));
  };
  std::unique_ptr<TRelation> relation = reread(invoice, invoiceSide);
  ASSERT_EQ(relation->Kind, rkEmbedding);
  ASSERT_EQ(relation->RefCount, 2);
  // From 2 to 3, on a relation read back from the metadata, so Apply takes the path of an edit and
  // not that of a new relation.
  relation->RefCount = 3;
  ASSERT_EQ(ErrorOf([&] { relation->Apply(); }), "<no error>");

  EXPECT_EQ(invoiceSide->ElementCount, 3);
  EXPECT_EQ(RefBytes(invoiceSide), (std::vector<uint8_t>{3, rkEmbedding, 0, rrBase}));
  // Read once more from the metadata, so the new count is shown to be stored and not just kept in
  // the edited object.
  EXPECT_EQ(reread(invoice, invoiceSide)->RefCount, 3);
  EXPECT_EQ(orderSide->ElementCount, 2) << "the other embedding is untouched";
  EXPECT_EQ(RefBytes(orderSide), (std::vector<uint8_t>{2, rkEmbedding, 0, rrBase}));
  // It serves several embeddings with different counts, here 3 and 2, so it cannot hold the
  // reference description of one of them.
  EXPECT_FALSE(TMetaConstructor::isRefAttr(mount)) << "the mount point is no reference";

  ASSERT_EQ(SourceSockets(mount).size(), 2u);
  // An unchanged IDS and a socket not marked deleted mean that the connection was modified in
  // place and not removed and made again.
  EXPECT_EQ(orderBase->IDS, orderIDS);
  EXPECT_EQ(invoiceBase->IDS, invoiceIDS);
  EXPECT_FALSE(orderBase->isDeleted);
  EXPECT_FALSE(invoiceBase->isDeleted);
  // Each back reference still reads back active, entering its own class through the mount
  // point, with its own side as the way back.
  for (auto [base, owner, side] :
       {std::tuple{invoiceBase, invoice, invoiceSide}, std::tuple{orderBase, order_, orderSide}}) {
    SCOPED_TRACE(owner->Name);
    std::unique_ptr<TConnection> connection = connectionOn(base);
    EXPECT_EQ(connection->ActivityMode, 0);
    const TMetaRoute& route = *connection->SourceRoute;
    ASSERT_EQ(route.Path().Count(), 1);
    EXPECT_EQ(route.Path().GetUnit(1)->IDA, mount->IDA);
    EXPECT_EQ(route.Path().GetUnit(1)->GetMstIDT, owner->IDT);
    // This is what tells the two back references apart when both start at the same mount point:
    // each names its own embedding side as the way back.
    EXPECT_EQ(route.Path().GetUnit(1)->OppositeIDA, side->IDA);
    EXPECT_EQ(route.Last().IDA, owner->SelfAttr()->IDA);
    TType* type = nullptr;
    EXPECT_EQ(MC().GetOppositeAttr(owner, side->IDA, type), mount);
  }
  EXPECT_EQ(funcOf(invoiceBase), keyEqual);
  EXPECT_EQ(funcOf(orderBase), orderFunc) << "the order's back reference is not rewritten";

  // Applied again unchanged, the connection is rewritten in place once more.
  ASSERT_EQ(ErrorOf([&] { reread(invoice, invoiceSide)->Apply(); }), "<no error>");
  // A second Apply must neither add a third socket nor replace the existing one.
  EXPECT_EQ(invoiceSide->ElementCount, 3);
  ASSERT_EQ(SourceSockets(mount).size(), 2u);
  EXPECT_EQ(invoiceBase->IDS, invoiceIDS);
  EXPECT_FALSE(invoiceBase->isDeleted);
}

TEST_F(RelationTest, ASelfRelationBecomesTheObjectHierarchyOnBothSides) {
  std::unique_ptr<TRelation> relation = NewRelation(MC(), *order_, *order_, rkSingle);
  relation->Apply();
  TAttr* parent = order_->FindAttr("->B");
  TAttr* children = order_->FindAttr("/A/");
  // The relation was applied above, so this is an edit. The step from rkSingle to rkInternal is
  // accepted because both of its types are Order.
  relation->Kind = rkInternal;
  relation->Apply();
  // The kind changes on both sides, while count, direction and role stay as they were.
  EXPECT_EQ(RefBytes(parent), (std::vector<uint8_t>{1, rkInternal, 0, 1}));
  EXPECT_EQ(RefBytes(children), (std::vector<uint8_t>{1, rkInternal, 1, 1}));
  // The relation's check and those of its two attributes warn; the base reference
  // connection is modified in place.
  const std::vector<std::string> lines = Log();
  // The size is asserted first because the lines are then read by index.
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i], "Внимание! Изменение типа отношения."_cp);
  EXPECT_EQ(lines[3],
            "Внимание! Модификация соединения: TConnection Цель: Order(32).Order_/A/(6) "
            " базовое ссылочное соединение"_cp);
  TType* type = nullptr;
  // After the edit the two attributes of the same class must still be told apart and lead to one
  // another.
  EXPECT_EQ(MC().GetOppositeAttr(order_, parent->IDA, type), children);
}

TEST_F(RelationTest, SymmetricKindsGetAConnectionOnEachSideIgnoringSecondModifications) {
  // The class names carry the kind's number, so the two rounds do not meet in the same classes.
  for (uint8_t kind : {uint8_t(rkChain), uint8_t(rkAccordance)}) {
    TType* a = AddClass(decl_, "A" + std::to_string(kind));
    TType* b = AddClass(decl_, "B" + std::to_string(kind));
    NewRelation(MC(), *a, *b, kind)->Apply();
    const TAttr* direct = a->FindAttr("->B");
    const TAttr* inverse = b->FindAttr("/A/");
    for (const TAttr* side : {direct, inverse}) {
      const std::vector<TSocket*> sockets = SourceSockets(side);
      ASSERT_EQ(sockets.size(), 1u) << int(kind) << " " << side->Name;
      // The single relation tested above, with one connection in all, has this option off; here
      // each of the two sockets carries it.
      EXPECT_TRUE(sockets[0]->HasOption(TSocket::Ignore2dModify)) << int(kind);
      EXPECT_EQ(sockets[0]->INParam, 7) << "the direct functional's parameter 7";
    }
    // Late filling depends on the kind and the side: the direct side of an accordance has it, a
    // chain and the inverse sides do not.
    EXPECT_EQ(direct->HasOption(TAttr::isLateFill), kind == rkAccordance);
    EXPECT_FALSE(inverse->HasOption(TAttr::isLateFill));
  }
}

TEST_F(RelationTest, AnInverseRelationIsEnteredOnTheListAndComputesTheDirectSide) {
  // Given as Order to Client with Inverse set. The attributes land in the same classes as without
  // it; what changes is which side is entered and which is computed.
  std::unique_ptr<TRelation> relation = NewRelation(MC(), *order_, *client_, rkSingle, true);
  relation->Apply();
  TAttr* direct = order_->FindAttr("->B");
  TAttr* inverse = client_->FindAttr("/A/");
  ASSERT_NE(direct, nullptr);
  ASSERT_NE(inverse, nullptr);
  EXPECT_EQ(RefBytes(direct), (std::vector<uint8_t>{1, 1, 0, 1})) << "still the direct side";
  EXPECT_EQ(RefBytes(inverse), (std::vector<uint8_t>{1, 1, 1, 1}));
  EXPECT_EQ(relation->GetAttr(), inverse) << "the relation's attribute is the first side";
  EXPECT_EQ(SourceSockets(direct).size(), 1u) << "the direct side carries the connection";
  // Parameter 7 belongs to the direct functional, which computes this unitary side; a list would
  // be fed through parameter 1.
  EXPECT_EQ(SourceSockets(direct)[0]->INParam, 7);
  EXPECT_TRUE(SourceSockets(inverse).empty());
  // Each side still finds the other.
  TType* type = nullptr;
  EXPECT_EQ(MC().GetOppositeAttr(order_, direct->IDA, type), inverse);
  // The out parameter gives the class that holds the opposite, not the class the search started
  // from.
  EXPECT_EQ(type, client_);
  EXPECT_EQ(MC().GetOppositeAttr(client_, inverse->IDA, type), direct);
  EXPECT_EQ(type, order_);
  // As a re-read gives them: TypeA the class of the relation's attribute.
  EXPECT_EQ(relation->TypeA->IDT, client_->IDT);
  // Apply swapped the two types: the relation was created with Order as A and Client as B.
  EXPECT_EQ(relation->TypeB->IDT, order_->IDT);
}

TEST_F(RelationTest, TheConventionalNamesChangeSidesWithInverse) {
  std::unique_ptr<TVType> order = TVType::CreateById(&MC(), false, order_->IDT);
  std::unique_ptr<TVType> client = TVType::CreateById(&MC(), false, client_->IDT);
  // With true as the first argument the finished relation is handed back to the caller; the call
  // with false further down applies it as well but returns null.
  std::unique_ptr<TRelation> kept =
      MC().CreateRelationNamed(true, *order, 0, 0, 0, 0, 1, false, rkSingle, *client);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->GetAttr()->Name, "->Client");
  EXPECT_EQ(kept->GetOppositeAttr()->Name, "/Order/");
  EXPECT_EQ(kept->GetAttr(), order_->FindAttr("->Client"));
  // The count, direction and kind differ from the first call just in Inverse, so both pairs live
  // in the same two classes under different names.
  EXPECT_EQ(MC().CreateRelationNamed(false, *order, 0, 0, 0, 0, 1, true, rkSingle, *client),
            nullptr);
  const TAttr* listed = order_->FindAttr("/Client/");
  const TAttr* pointer = client_->FindAttr("->Order");
  ASSERT_NE(listed, nullptr);
  ASSERT_NE(pointer, nullptr);
  // The names change sides, giving "/Client/" in Order and "->Order" in Client, but the direct
  // flag stays with the attribute in class A.
  EXPECT_FALSE(TMetaConstructor::GetRefInverse(listed)) << "the attribute in A is the direct side";
  EXPECT_TRUE(TMetaConstructor::GetRefInverse(pointer));

  // This variant takes no names, leaves the attribute's name empty and returns the attribute in
  // type A instead of a relation.
  TAttr* attr = MC().CreateRelationAttr(order_, client_, 0, 0, 0, 0, 1, false, rkSingle);
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(attr->Name, "");
  EXPECT_EQ(AttrOfType(order_, attr->IDA), attr) << "the attribute of side A";
  EXPECT_FALSE(TMetaConstructor::GetRefInverse(attr));
  TType* oppositeType = nullptr;
  EXPECT_EQ(MC().GetOppositeAttr(order_, attr->IDA, oppositeType)->AType, order_);
  // Asked from Order, the out parameter must name Client, where the opposite was made.
  EXPECT_EQ(oppositeType, client_);
  // Inverse: side A is still the attribute in type A, now the computed one.
  TAttr* computed = MC().CreateRelationAttr(order_, client_, 0, 0, 0, 0, 1, true, rkSingle);
  EXPECT_EQ(AttrOfType(order_, computed->IDA), computed);
  // Here the returned attribute has the incoming connection, unlike the direct side of a relation
  // that is not inverse.
  EXPECT_EQ(SourceSockets(computed).size(), 1u);
}

TEST_F(RelationTest, ACommitCachesTheOppositesOfRelationsEnteredOnEitherSide) {
  TType* shop = AddClass(decl_, "Shop");
  // The three relations cover the cases for the cache: entered on the direct side, entered on the
  // inverse side, and symmetric with a connection on each side.
  NewRelation(MC(), *order_, *client_, rkSingle)->Apply();
  NewRelation(MC(), *order_, *shop, rkSingle, true)->Apply();
  NewRelation(MC(), *client_, *shop, rkChain)->Apply();
  MC().EndAlteration(true);
  for (TType* type : {order_, client_, shop}) {
    TAttr* attr = nullptr;
    while (type->NextAttr(attr)) {
      // Other attributes, such as the built-in ones, have no opposite and would fail the check
      // below.
      if (!TMetaConstructor::isBaseRefAttr(attr)) continue;
      ASSERT_NE(attr->OppositeAttr, nullptr) << type->Name << "." << attr->Name;
      // Two steps must lead back to the start, so a cache filled from one side alone would be
      // caught.
      EXPECT_EQ(attr->OppositeAttr->OppositeAttr, attr) << type->Name << "." << attr->Name;
    }
  }
  EXPECT_TRUE(decl_.isPropCalced);
}

TEST_F(RelationTest, TheKeyAndTheConditionBecomeContextStepsOfTheBackReference) {
  TAttr* number = AddAttr(*order_, "Number", decl_.GetType(15));
  TAttr* active = AddAttr(*order_, "Active", decl_.GetType(4));
  // The number's IDA stands in the place of the key for side A; the condition is left at 0, which
  // means none.
  std::unique_ptr<TRelation> relation = MC().CreateRelation(
      true, order_, 0, number->IDA, 0, 0, 1, false, rkSingle, "/Order/", "->Client", client_);
  ASSERT_NE(relation->KeyA, nullptr);
  EXPECT_EQ(relation->KeyA->IDA, number->IDA);
  // A key that names no attribute fails inside the conglomerate, which is closed.
  EXPECT_EQ(ErrorOf([&] {
              MC().CreateRelation(false, order_, 0, 99, 0, 0, 1, false, rkSingle, "", "", client_);
            }),
            "ключевой атрибут отношения не найден"_cp);
  // Raised after the conglomerate was opened, so it has to be closed on the way out, unlike the
  // early refusals of an unknown kind.
  EXPECT_FALSE(MC().Alteration->InConglomerate());
  EXPECT_EQ(relation->KeyA->Element, 0);
  EXPECT_EQ(relation->KeyB, nullptr);
  TAttr* direct = order_->FindAttr("->Client");
  TAttr* inverse = client_->FindAttr("/Order/");
  // The key lies in Order but shapes the list in Client: the list's KeyType is the type of Number,
  // while the direct side gets none.
  EXPECT_EQ(inverse->KeyType, decl_.GetType(15)) << "the list of orders is keyed by number";
  EXPECT_EQ(direct->KeyType, nullptr);
  TSocket* final = nullptr;
  // SELF's first socket is the end of the back reference's chain, where key and condition are
  // attached.
  ASSERT_TRUE(order_->SelfAttr()->NextSocket(final, 0));
  // The key takes the first context step; the second is reserved for the condition and stays null
  // without one.
  EXPECT_EQ(final->GetCtxA, number);
  EXPECT_EQ(final->GetCtxA2, nullptr);

  // A condition on the existing relation is added to the same connection.
  std::unique_ptr<TRelation> edited =
      TRelation::CreateByAddr(&MC(), true, std::make_unique<TAttrAddr>(order_->IDT, direct->IDA));
  TSocket* base = SourceSockets(inverse).at(0);
  edited->ConditionAttr = active->IDA;
  edited->Apply();
  // The same socket object must still be there: the edit extends the connection and does not build
  // a new one.
  EXPECT_EQ(SourceSockets(inverse).at(0), base);
  EXPECT_EQ(final->GetCtxA2, active);
  // Read from the list side this time, as the condition belongs to the relation and not to the
  // side it was set from.
  EXPECT_EQ(
      TRelation::CreateByAddr(&MC(), true, std::make_unique<TAttrAddr>(client_->IDT, inverse->IDA))
          ->ConditionAttr,
      active->IDA);
  // Zero removes the condition. This has to clear the second context step and leave the first, the
  // key, alone.
  edited->ConditionAttr = 0;
  edited->Apply();
  EXPECT_EQ(SourceSockets(inverse).at(0), base);
  EXPECT_EQ(final->GetCtxA2, nullptr) << "the condition's chain is gone";
  EXPECT_EQ(final->GetCtxA, number) << "the key stays";
}

TEST_F(RelationTest, DeletingARelationDeletesBothSidesAndTheirSockets) {
  std::unique_ptr<TRelation> relation = NewRelation(MC(), *order_, *client_, rkSingle);
  relation->Apply();
  TAttr* direct = order_->FindAttr("->B");
  TAttr* inverse = client_->FindAttr("/A/");
  // The pointers are taken before Delete and read after it, which works because deletion marks the
  // objects and does not free them at once.
  TSocket* base = SourceSockets(inverse).at(0);
  relation->Delete();
  EXPECT_TRUE(direct->isDeleted);
  EXPECT_TRUE(inverse->isDeleted);
  EXPECT_TRUE(base->isDeleted);
  TSocket* socket = nullptr;
  // NextSocket passes over deleted sockets, so false here means that no live one is left on SELF.
  EXPECT_FALSE(order_->SelfAttr()->NextSocket(socket, 0)) << "the chain's final socket is gone";
}

TEST_F(RelationTest, AnEditedEnumerationChangesItsArrayAndRewritesItsConnectionInPlace) {
  std::unique_ptr<TRelation> relation =
      NewRelation(MC(), *order_, *client_, rkEnumeration, false, 5);
  relation->Apply();
  TAttr* direct = order_->FindAttr("->B");
  TAttr* inverse = client_->FindAttr("/A/");
  TSocket* base = SourceSockets(inverse).at(0);
  const int32_t ids = base->IDS;
  // A smaller count than the 5 applied before; both reference descriptions must follow it, but as
  // dimension just that of the direct array.
  relation->RefCount = 3;
  relation->Apply();
  EXPECT_EQ(direct->ElementCount, 3);
  EXPECT_EQ(direct->RefDescr.RefCount, 3);
  EXPECT_EQ(inverse->RefDescr.RefCount, 3);
  // The inverse list keeps its dimension of 1, which does not depend on the count.
  EXPECT_EQ(inverse->ElementCount, 1);
  ASSERT_EQ(SourceSockets(inverse).size(), 1u);
  EXPECT_EQ(SourceSockets(inverse)[0], base) << "the base reference connection is kept";
  EXPECT_EQ(base->IDS, ids);
  EXPECT_FALSE(base->isDeleted);
}

TEST_F(RelationTest, ARelationToAClassOutsideTheStandardClassIsInitialisedFromTheSuperObject) {
  // Root (under the superclass) has its own hierarchy: SUPER refers to the parent, "subs"
  // lists the children. An order's super-object is a Root.
  TType* root = AddClass(decl_, "Root", 30);
  TAttr* rootSuper = root->SuperObjectAttr();
  rootSuper->AType = root;
  rootSuper->Physic = PhysOuter;
  // Set by hand to make SUPER a base reference of kind rkSingle, so that "subs" can be found as
  // its opposite.
  rootSuper->RefDescr = TRefDescr{1, rkSingle, 0, rrBase, {}};
  TAttr* subs = AddRefAttr(*root, "subs", root, PhysExternalListOuter, rkSingle, true);
  // Ties SUPER and "subs" together by sockets; without the chain the two would not be recognised
  // as a pair.
  test::AddRelationChain(*root, *rootSuper, *subs);
  TAttr* orderSuper = order_->SuperObjectAttr();
  orderSuper->AType = root;
  // Makes the order's super-object a reference to one Root, the starting point of the
  // initialisation checked below.
  orderSuper->Physic = PhysOuter;

  NewRelation(MC(), *order_, *root, rkSingle)->Apply();
  TAttr* direct = order_->FindAttr("->B");
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(ClassNameOf(direct->InitFunc()), "TInFunc_AnySimpleEqualWithoutUnset");
  std::vector<TSocket*> init;
  // The filter separates the initialising connection from sockets that calculate; the first must
  // occur exactly once.
  for (TSocket* socket : SourceSockets(direct))
    if (socket->InFuncKind == ifkInit) init.push_back(socket);
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0]->INParam, 1);
  // Through the order's super-object to the list opposite to Root's super-object.
  const TSocket* get = init[0]->GetS;
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get->GetA, subs);
  EXPECT_EQ(init[0]->GetA, orderSuper);
  EXPECT_TRUE(get->HasOption(TSocket::RESET));
  EXPECT_TRUE(get->HasOption(TSocket::UNSET));
  std::unique_ptr<TCustomSource> source =
      MC().GetSource(TSocketAddr(order_->IDT, direct->IDA, init[0]->IDS));
  // The initialising connection has mode 1, in contrast to the 0 of a base reference connection.
  EXPECT_EQ(dynamic_cast<TConnection&>(*source).ActivityMode, 1);
  // Different CIDs show that the initialisation is an alteration of its own.
  EXPECT_NE(direct->CID, init[0]->CID) << "made after the relation's conglomerate";
}

TEST_F(RelationTest, AnInverseRelationToAClassOutsideTheStandardClassNeedsAUnitaryFirstSide) {
  // The second side lies in a user class that does not inherit "Стандартный класс": the
  // first side is initialised from the super-objects, which a list cannot be.
  TType* root = AddClass(decl_, "Root", 30);
  // With Inverse set, the first side is the list in Order, which cannot be initialised, so Apply
  // has to refuse.
  std::unique_ptr<TRelation> relation = NewRelation(MC(), *root, *order_, rkSingle, true);
  EXPECT_EQ(ErrorOf([&] { relation->Apply(); }),
            "попытка построения неунитарного отношения с настройкой"_cp);
  // The relation can still be treated as new after the failure, since Apply did not complete.
  EXPECT_TRUE(relation->IsNew);
  EXPECT_FALSE(MC().Alteration->InConglomerate()) << "the conglomerate is closed";
}

// --- An existing pair --------------------------------------------------------------

// Order.Client and Client.Orders of kind rkSingle, tied by the sockets of their
// back-reference connection; Client.Active is a logical attribute.
class ExistingRelationTest : public test::RelationFixture {
 protected:
  // The pair is wired by hand and not through Apply, so reading and checking are tested
  // independently of the code that builds relations.
  void SetUp() override {
    RelationFixture::SetUp();
    toClient_ = AddRefAttr(*order_, "->Client", client_, PhysOuter, rkSingle, false);
    orders_ = AddRefAttr(*client_, "/Order/", order_, PhysExternalListOuter, rkSingle, true);
    chain_ = test::AddRelationChain(*order_, *toClient_, *orders_);
  }
  // Gives a fresh relation on each call, so edits of one result do not reach the next unless they
  // are applied.
  std::unique_ptr<TRelation> Read(TType* type, TAttr* attr) {
    return TRelation::CreateByAddr(&MC(), true, std::make_unique<TAttrAddr>(type->IDT, attr->IDA));
  }

  TAttr* toClient_ = nullptr;
  TAttr* orders_ = nullptr;
  // The sockets of the chain; tests use its members Final, Get and Set to set a condition or to
  // ask for a source.
  test::TRelationChain chain_;
};

TEST_F(ExistingRelationTest, ReadFromEitherSideTheTypesAreTheAttributesClassAndValueType) {
  std::unique_ptr<TRelation> direct = Read(order_, toClient_);
  EXPECT_EQ(direct->Name, "->Client");
  EXPECT_EQ(direct->BackName, "/Order/");
  EXPECT_EQ(direct->TypeA->IDT, order_->IDT);
  EXPECT_EQ(direct->TypeB->IDT, client_->IDT);
  EXPECT_EQ(direct->Kind, rkSingle);
  EXPECT_FALSE(direct->Inverse);
  EXPECT_EQ(direct->RefCount, 1);
  EXPECT_EQ(direct->ConditionAttr, 0);
  // The same attribute and the same second type come back from both readings, whereas Name and
  // BackName, TypeA and TypeB change places.
  EXPECT_EQ(direct->GetBaseAttr(), orders_) << "the list carries the connection";
  EXPECT_EQ(direct->GetSecondType(), client_);

  std::unique_ptr<TRelation> inverse = Read(client_, orders_);
  EXPECT_EQ(inverse->Name, "/Order/");
  EXPECT_EQ(inverse->BackName, "->Client");
  EXPECT_EQ(inverse->TypeA->IDT, client_->IDT);
  EXPECT_EQ(inverse->TypeB->IDT, order_->IDT);
  // The direction is derived from the side that was read: the list in Client is the inverse one.
  EXPECT_TRUE(inverse->Inverse);
  EXPECT_EQ(inverse->GetBaseAttr(), orders_);
  EXPECT_EQ(inverse->GetSecondType(), client_);
}

TEST_F(ExistingRelationTest, TheConditionIsReadFromTheSecondContextStepOfTheChainsEnd) {
  TAttr* active = AddAttr(*order_, "Active", decl_.GetType(4));
  // The condition is planted directly in the second context step, together with an outgoing socket
  // of the attribute, so that the reading alone is tested.
  chain_.Final->GetCtxA2 = active;
  chain_.Final->GetCtxS2 = NewSocket(*active, skParam, svOut);
  EXPECT_EQ(Read(order_, toClient_)->ConditionAttr, active->IDA);
  EXPECT_EQ(Read(client_, orders_)->ConditionAttr, active->IDA) << "through the direct side";
}

TEST_F(ExistingRelationTest, AnEditedRelationKeepsItsKindDirectionAndMultiplicity) {
  const std::string kind = "запрещено менять вид отношения"_cp;
  const std::string direction = "запрещено менять направление отношения"_cp;
  const std::string count =
      "кратность отношения можно менять только для перечисления и вложения"_cp;
  // One edit of the single relation from Order to Client and its expected refusal; an empty text
  // means that the edit is accepted.
  struct Case {
    uint8_t Kind;
    bool Inverse;
    int32_t Count;
    std::string Refusal;
  };
  const std::vector<Case> cases = {
      {rkSingle, false, 1, ""},       {rkInternal, false, 1, kind},  // not a self relation
      {rkAccordance, false, 1, kind}, {rkSingle, true, 1, direction},
      {rkSingle, false, 2, count},    {rkEnumeration, false, 2, kind},
  };
  for (const Case& c : cases) {
    // Read anew for each case, so that the edits of the case before are gone.
    std::unique_ptr<TRelation> relation = Read(order_, toClient_);
    relation->Kind = static_cast<TRelKind>(c.Kind);
    relation->Inverse = c.Inverse;
    relation->RefCount = c.Count;
    // With rkEnumeration and count 2 both rules are broken, and the message about the kind wins.
    // ErrorOf is skipped for accepted edits, whose result would not be the empty text.
    EXPECT_EQ(c.Refusal.empty() ? "" : ErrorOf([&] { relation->Check(); }), c.Refusal)
        << int(c.Kind) << " " << c.Inverse << " " << c.Count;
    // Called outside ErrorOf, so an unexpected refusal fails the test with its exception.
    if (c.Refusal.empty()) relation->Check();
  }
  // A multiplicity may change on enumerations and embeddings.
  toClient_->RefDescr.RefKind = rkEnumeration;
  std::unique_ptr<TRelation> enumeration = Read(order_, toClient_);
  // With the stored kind set to rkEnumeration, a change from 1 to 7 is accepted, and without a
  // warning in the log.
  enumeration->RefCount = 7;
  enumeration->Check();
  EXPECT_TRUE(Log().empty());
}

TEST_F(ExistingRelationTest, ASelfRelationMayTurnIntoTheObjectHierarchyWithAWarning) {
  TAttr* parent = AddRefAttr(*order_, "parent", order_, PhysOuter, rkSingle, false);
  TAttr* children = AddRefAttr(*order_, "children", order_, PhysExternalListOuter, rkSingle, true);
  test::AddRelationChain(*order_, *parent, *children);
  std::unique_ptr<TRelation> relation = Read(order_, parent);
  // Accepted because both ends lie in Order. The same change was refused above for the relation
  // between Order and Client.
  relation->Kind = rkInternal;
  relation->Check();
  EXPECT_EQ(Log(), std::vector<std::string>{"Внимание! Изменение типа отношения."_cp});
  relation->Kind = rkChain;
  // The exception is for rkInternal alone; another kind is still refused on the same self
  // relation.
  EXPECT_EQ(ErrorOf([&] { relation->Check(); }), "запрещено менять вид отношения"_cp);
}

TEST_F(ExistingRelationTest, TheConditionMustBeAUnitaryLogicalAttribute) {
  const std::string refusal =
      "Условие к ссылке должно быть логическим атрибутом с унитарным элементом"_cp;
  // One attribute for each outcome: a unitary logical one is accepted, a list of logical values
  // and a text are refused, and 99, which names nothing, gets the same refusal.
  TAttr* active = AddAttr(*order_, "Active", decl_.GetType(4));
  TAttr* actives = AddAttr(*order_, "Actives", decl_.GetType(4), PhysExternalList);
  TAttr* text = AddAttr(*order_, "Text", decl_.GetType(10));
  std::unique_ptr<TRelation> relation = Read(order_, toClient_);
  for (const auto& [ida, expected] : std::vector<std::pair<int32_t, std::string>>{
           {active->IDA, ""}, {actives->IDA, refusal}, {text->IDA, refusal}, {99, refusal}}) {
    relation->ConditionAttr = ida;
    EXPECT_EQ(expected.empty() ? "" : ErrorOf([&] { relation->Check(); }), expected) << ida;
    if (expected.empty()) relation->Check();
  }
  // Read from the inverse side, the first side is still Order's: the condition lies in
  // the class of the direct side, where the chain of the back reference ends.
  AddAttr(*client_, "filler 1", decl_.GetType(10));
  // The two fillers make Flag the third attribute added to Client after the reference, as Text is
  // in Order, so both get the same number; the assertion below guards this.
  AddAttr(*client_, "filler 2", decl_.GetType(10));
  TAttr* clientFlag = AddAttr(*client_, "Flag", decl_.GetType(4));
  ASSERT_EQ(clientFlag->IDA, text->IDA);
  std::unique_ptr<TRelation> fromClient = Read(client_, orders_);
  fromClient->ConditionAttr = active->IDA;
  fromClient->Check();
  // Flag is logical and would pass if the number were looked up in Client. It is refused because
  // the number is looked up in Order.
  fromClient->ConditionAttr = clientFlag->IDA;
  EXPECT_EQ(ErrorOf([&] { fromClient->Check(); }), refusal)
      << "Order's attribute of that number is a text";
}

TEST_F(ExistingRelationTest, OnlyIncomingMainAndConstantSocketsHaveASource) {
  // Each address names a class, an attribute and a socket of the chain that is not an incoming
  // main or constant one. The third case shows that DeleteSource applies the same test before it
  // deletes.
  EXPECT_EQ(ErrorOf([&] { MC().GetSource(TSocketAddr(order_->IDT, 3, chain_.Final->IDS)); }),
            "сокет не является сокетом источника"_cp);
  EXPECT_EQ(ErrorOf([&] { MC().GetSource(TSocketAddr(client_->IDT, 5, chain_.Get->IDS)); }),
            "сокет не является сокетом источника"_cp);
  EXPECT_EQ(ErrorOf([&] { MC().DeleteSource(TSocketAddr(order_->IDT, 5, chain_.Set->IDS)); }),
            "сокет не является сокетом источника"_cp);
}

TEST_F(ExistingRelationTest, TheSourceBehindASocketIsChosenByItsKindAndParameter) {
  toClient_->SetCalcFunc(FuncManager().CreateFunc(fkIncoming, 20));  // TInFunc_Direct
  TAttr* plain = AddRefAttr(*order_, "plain", client_, PhysOuter, rkSingle, false);
  plain->SetCalcFunc(FuncManager().CreateFunc(fkIncoming, 1));
  // Adds an incoming socket of the given kind and parameter to the attribute, asks for its source
  // and returns that object's class name.
  auto source = [&](TAttr* attr, uint8_t kind, int32_t param) {
    TSocket* socket = NewSocket(*attr, kind, svIn);
    socket->InFuncKind = ifkCalculate;
    socket->INParam = param;
    // A constant socket has no attribute behind it and takes its value from a source functional; a
    // main one is tied to SELF and the chain's end.
    if (kind == skConstant) {
      socket->SetSourceFunc(FuncManager().CreateFunc(fkSource, 1));
    } else {
      socket->GetA = order_->SelfAttr();
      socket->GetS = chain_.Final;
    }
    std::unique_ptr<TCustomSource> result =
        MC().GetSource(TSocketAddr(order_->IDT, attr->IDA, socket->IDS));
    // The source describes an existing socket, so it must not be marked as new and must carry that
    // socket's address.
    EXPECT_FALSE(result->IsNew);
    EXPECT_EQ(result->SocketAddr->IDS, socket->IDS);
    return std::string(result->ClassName());
  };
  // On the direct functional, parameter 5 gives a grouping, 2 a direct source and 7 a connection;
  // for a constant socket the kind decides.
  EXPECT_EQ(source(toClient_, skMain, 5), "TGrouping");
  EXPECT_EQ(source(toClient_, skMain, 2), "TDirect");
  EXPECT_EQ(source(toClient_, skMain, 7), "TConnection");
  EXPECT_EQ(source(toClient_, skConstant, 6), "TSourceFunc");
  // The functional of this attribute is another one, so the same numbers 5 and 2 have no special
  // meaning and give a connection.
  EXPECT_EQ(source(plain, skMain, 5), "TConnection") << "only the direct functional's parameters";
  EXPECT_EQ(source(plain, skMain, 2), "TConnection");

  TSocket* constant = NewSocket(*toClient_, skConstant, svIn);
  constant->InFuncKind = ifkCalculate;
  constant->INParam = 9;
  constant->SetSourceFunc(FuncManager().CreateFunc(fkSource, 1));
  // A constant socket is accepted here, in contrast to the refusals of the test above, and is
  // marked deleted.
  MC().DeleteSource(TSocketAddr(order_->IDT, toClient_->IDA, constant->IDS));
  EXPECT_TRUE(constant->isDeleted);
}

// --- The unique relation class ---------------------------------------------------------

TEST_F(RelationTest, AUniqueRelationNamesWhatItBuildsAndNeedsItsTwoClasses) {
  TUniqueRelationClass unique(&MC(), true);
  // Check reports the first class that is missing: A before C. Class B and the key type may be
  // absent.
  EXPECT_EQ(ErrorOf([&] { unique.Check(); }), "Класс А не получен"_cp);
  unique.SetTypeA(std::make_unique<TTypeAddr>(order_->IDT));
  EXPECT_EQ(ErrorOf([&] { unique.Check(); }), "Класс C не получен"_cp);
  unique.SetTypeC(std::make_unique<TTypeAddr>(client_->IDT));
  unique.Check();
  const std::string banner =
      "============= Построение уникального отношения ==================="_cp;
  // Three banners for three calls, as the two refused checks write theirs before they raise. The
  // accepted one goes on with the missing key and the two types.
  EXPECT_EQ(Log(), (std::vector<std::string>{banner, banner, banner, "Тип ключа не задан"_cp,
                                             "Тип A: Order"_cp, "Тип C: Client"_cp}));
  TType* link = AddClass(decl_, "Link");
  unique.SetTypeB(std::make_unique<TTypeAddr>(link->IDT));
  unique.SetKeyType(std::make_unique<TTypeAddr>(10));
  unique.Check();
  const std::vector<std::string> lines = Log();
  // The log keeps growing, so just its last four lines belong to this check. With the key type set
  // its notice disappears, and class B is listed between A and C.
  EXPECT_EQ(
      std::vector<std::string>(lines.end() - 4, lines.end()),
      (std::vector<std::string>{banner, "Тип A: Order"_cp, "Тип B: Link"_cp, "Тип C: Client"_cp}));
}

}  // namespace
}  // namespace zn
