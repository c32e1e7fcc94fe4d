// Sortings over a relation's list: the names of new sortings, the refusals of their
// checks, the sorting attribute and its connection, a sorting made dynamic; the
// relation's base reference connection, which is only ever rewritten in place; constant
// sources with their functional's defaults; the old grouping layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/declarations/tests/VirtualSourceFixture.h"

namespace zn {
namespace {

using test::AddAttr;
using test::ErrorOf;
using namespace test::sources;

// "Заказ" (IDT 32) with "Название" (5, a string) and "Активен" (6, a logic value), and
// "Клиент" (33); a single relation from Заказ to Клиент gives Заказ its reference
// "->Клиент" (7) and Клиент the list of its orders "/Заказ/" (5), the base of sortings.
class SortingTest : public SourcesTest {
 protected:
  // The two attributes are added before the relation so that they get the numbers 5 and 6, which
  // the tests pass as literals; the relation's reference comes after them.
  void SetUp() override {
    SourcesTest::SetUp();
    order_ = NewClass("Заказ"_cp);
    client_ = NewClass("Клиент"_cp);
    AddAttr(*order_, "Название"_cp, decl_.GetType(kStringIDT));
    AddAttr(*order_, "Активен"_cp, decl_.GetType(kLogicIDT));
    constructor_->CreateRelation(false, order_, 0, 0, 0, 0, 1, false, rkSingle, "/Заказ/"_cp,
                                 "->Клиент"_cp, client_);
    list_ = client_->FindAttr("/Заказ/"_cp);
  }

  // Returns a sorting that is not applied yet, so a test can still set its options. Zero leaves a
  // route out. The numbers are those of attributes of Заказ, the element type of the list,
  // although the sorting itself will belong to Клиент.
  std::unique_ptr<TSorting> NewSorting(int32_t keyIDA, int32_t lockerIDA) {
    auto sorting =
        TSorting::CreateForBase(constructor_.get(), std::make_unique<TAttrAddr>(client_->IDT, list_->IDA));
    if (keyIDA != 0) sorting->SetKeyRoute(TMetaRoute::CreateTo(keyIDA, false, nullptr, 0));
    if (lockerIDA != 0) sorting->SetLockerRoute(TMetaRoute::CreateTo(lockerIDA, false, nullptr, 0));
    return sorting;
  }

  TType* order_ = nullptr;
  TType* client_ = nullptr;
  TAttr* list_ = nullptr;
};

// The other tests build on this list, so a failure here explains theirs.
TEST_F(SortingTest, TheRelationGivesTheBaseList) {
  ASSERT_NE(list_, nullptr);
  EXPECT_TRUE(TMetaConstructor::isBaseListRefAttr(list_));
}

TEST_F(SortingTest, ANewSortingIsNamedAfterItsKeyAndLocker) {
  struct Case {
    int32_t Key;
    int32_t Locker;
    bool Dynamic;
    std::string Name;
  };
  // The last two cases share a key and differ only in Dynamic, which shows as a suffix.
  const std::vector<Case> cases = {
      {5, 6, false, "sort_by_Название/filter_by_Активен"_cp},
      {0, 6, false, "filter_by_Активен"_cp},
      {5, 0, false, "sort_by_Название"_cp},
      {5, 0, true, "sort_by_Название Dynamic"_cp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto sorting = NewSorting(c.Key, c.Locker);
    // Set before Apply, so that it can take part in the name that Apply leaves on both the sorting
    // and its attribute.
    sorting->Dynamic = c.Dynamic;
    sorting->Apply();
    EXPECT_EQ(sorting->Name, c.Name);
    ASSERT_NE(sorting->GetSortAttr(), nullptr);
    EXPECT_EQ(sorting->GetSortAttr()->Name, c.Name);
  }
}

TEST_F(SortingTest, ChecksRefuseWhatNoSortingCanBeBuiltOn) {
  // Gives the third case a list that is itself a sorting and so no base list.
  auto sorted = NewSorting(5, 0);
  sorted->Apply();
  TAttr* single = order_->FindAttr("->Клиент"_cp);
  ASSERT_NE(single, nullptr);
  struct Case {
    const char* Name;
    std::unique_ptr<TSorting> Sorting;
    std::string Refusal;
  };
  // Case holds a unique_ptr and can only be moved. An initializer list would have to copy its
  // elements, hence the push_back calls.
  std::vector<Case> cases;
  cases.push_back({"a single reference",
                   TSorting::CreateForBase(constructor_.get(),
                                           std::make_unique<TAttrAddr>(order_->IDT, single->IDA)),
                   "в качестве базового атрибута должен быть выбран список"_cp});
  // With a key present, the missing key cannot be the reason for the refusal; only the wrong base
  // is left. The sorting list below gets a key for the same reason.
  cases.back().Sorting->SetKeyRoute(TMetaRoute::CreateTo(5, false, nullptr, 0));
  cases.push_back({"neither key nor locker", NewSorting(0, 0),
                   "ключ или блокиратор должен быть указан"_cp});
  cases.push_back({"a sorting list", TSorting::CreateForBase(constructor_.get(),
                                                             std::make_unique<TAttrAddr>(
                                                                 *sorted->SortAttrAddr,
                                                                 sorted->SortAttrAddr->IDA)),
                   "сортировка строится только относительно базового атрибута отношения"_cp});
  cases.back().Sorting->SetKeyRoute(TMetaRoute::CreateTo(5, false, nullptr, 0));
  // Taken after sorted was applied, so its attribute is part of the count that the refused
  // sortings must leave unchanged.
  const int32_t slots = client_->AttrCount();
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The refusal comes before anything is made: the sorting stays new and has no address.
    EXPECT_EQ(ErrorOf([&] { c.Sorting->Apply(); }), c.Refusal);
    EXPECT_TRUE(c.Sorting->IsNew);
    EXPECT_EQ(c.Sorting->SortAttrAddr, nullptr);
  }
  EXPECT_EQ(client_->AttrCount(), slots) << "nothing is made";
}

// Follows a sorting through its life: the attribute that Apply makes, the socket chain that fills
// it, the sorting read back from its address, and its deletion.
TEST_F(SortingTest, TheSortingAttributeIsKeptFilledByAKeyedConnection) {
  auto sorting = NewSorting(5, 6);
  sorting->KeyUnique = true;
  sorting->SetElem = 3;  // ignored: the base list's opposite is no array
  sorting->Apply();
  TAttr* sort = sorting->GetSortAttr();
  ASSERT_NE(sort, nullptr);
  // The role tells the attribute from the base list, whose physical kind and element type it
  // shares.
  EXPECT_EQ(TMetaConstructor::GetRefRole(sort), rrSorting);
  EXPECT_EQ(TMetaConstructor::GetRefKind(sort), rkSingle);
  EXPECT_TRUE(TMetaConstructor::GetRefInverse(sort)) << "the base list's description";
  EXPECT_EQ(sort->Physic, list_->Physic);
  EXPECT_EQ(sort->AType, order_);
  // The key type comes from the attribute the key route ends at, here the string Название.
  EXPECT_EQ(sort->KeyType, decl_.GetType(kStringIDT));
  EXPECT_TRUE(sort->HasOption(TAttr::KeyUnique));
  EXPECT_EQ(sort->DelTrigger, dtNothing);
  EXPECT_EQ(sort->RstrDelTrgr, dtNothing);
  EXPECT_EQ(sort->RstrLackTrgr, dtNothing);
  EXPECT_NE(sort->UID, list_->UID);
  // Apply has reset the 3 to 0; the chain's element and the sorting read back later agree.
  EXPECT_EQ(sorting->SetElem, 0);

  const TSocket* base = sorting->GetSortSocket();
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(base->isMain());
  EXPECT_TRUE(base->isIn());
  EXPECT_EQ(base->INParam, 1) << "the list's functional is no TInFunc_Direct";
  EXPECT_EQ(base->InFuncKind, ifkCalculate);
  // The chain has three sockets: base reads the client's list, get the order itself, and final
  // carries the functional, with the key and the locker as its context attributes.
  const TSocket* get = base->GetS;
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(base->GetA, list_);
  const TSocket* final = get->GetS;
  ASSERT_NE(final, nullptr);
  EXPECT_EQ(get->GetA, order_->SelfAttr());
  EXPECT_EQ(final->Func()->ClassName(), "TOutFunc_EqualWithKeyAndLogicLocker");
  EXPECT_EQ(final->GetCtxA, order_->Attrs()->GetAttr(5)) << "the key";
  EXPECT_EQ(final->GetCtxA2, order_->Attrs()->GetAttr(6)) << "the locker";
  // SetS runs against GetS, so two steps from final lead back to base. SetA on final is the
  // order's reference to its client, the way from an order to the client that holds the sorting.
  EXPECT_EQ(final->SetS->SetS, base);
  EXPECT_EQ(final->SetA, order_->FindAttr("->Клиент"_cp));
  EXPECT_EQ(final->SetS->Element, 0);
  EXPECT_EQ(base->CID, sort->CID) << "one conglomerate";

  // Built from the address alone, so the values below come from the declaration and not from the
  // object that was applied.
  auto back = TSorting::CreateByAddr(constructor_.get(), true,
                                     std::make_unique<TAttrAddr>(client_->IDT, sort->IDA));
  EXPECT_EQ(back->Name, "sort_by_Название/filter_by_Активен"_cp);
  EXPECT_TRUE(back->KeyUnique);
  EXPECT_FALSE(back->Dynamic);
  ASSERT_NE(back->AttrAddr, nullptr);
  // AttrAddr is the base list, not the sorting attribute whose address was passed in.
  EXPECT_EQ(back->AttrAddr->IDA, list_->IDA);
  ASSERT_NE(back->KeyRoute, nullptr);
  EXPECT_EQ(back->KeyRoute->Last().IDA, 5);
  ASSERT_NE(back->LockerRoute, nullptr);
  EXPECT_EQ(back->LockerRoute->Last().IDA, 6);
  EXPECT_EQ(back->GetKeyAttr(), order_->Attrs()->GetAttr(5));
  EXPECT_EQ(back->SetElem, 0);

  EXPECT_EQ(back->GetBaseOppositeAttr(), order_->FindAttr("->Клиент"_cp));
  std::unique_ptr<TVAttr> key = back->CreateKeyVAttr();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->Props->Name, "Название"_cp);
  EXPECT_EQ(back->CreateLockerVAttr()->GetAttr(), order_->Attrs()->GetAttr(6));

  // Deleting through the sorting read back takes the attribute and its socket but not the base
  // list. Both are only marked as deleted, so the pointers can still be read.
  back->Delete();
  EXPECT_TRUE(sort->isDeleted);
  EXPECT_TRUE(base->isDeleted);
  EXPECT_FALSE(list_->isDeleted);
}

TEST_F(SortingTest, ASortingMadeDynamicGetsAPassiveConnection) {
  auto sorting = NewSorting(5, 0);
  sorting->Apply();
  const TSocket* socket = sorting->GetSortSocket();
  // The socket that fills a sorting can also be opened as an ordinary connection, which shows its
  // activity: 0 here, and 2 once the sorting is dynamic.
  auto connection = TCustomSource::CreateByAddr<TConnection>(
      constructor_.get(), true, std::make_unique<TSocketAddr>(client_->IDT, sorting->SortAttrAddr->IDA,
                                                               socket->IDS));
  EXPECT_EQ(connection->ActivityMode, 0);

  sorting->Dynamic = true;
  // A name set by hand is kept, so no name is made from the key this time.
  sorting->Name = "по названию"_cp;
  // The sorting is no longer new, so this Apply alters the existing attribute and connection.
  sorting->Apply();
  TAttr* sort = sorting->GetSortAttr();
  EXPECT_EQ(sort->Name, "по названию"_cp);
  EXPECT_EQ(sort->Store, sf_dynamic);
  EXPECT_EQ(PhysicsListKind(sort->Physic), 1) << "an inner list";
  // Fetched again after the change, so that equal IDS values show that no second socket was made.
  const TSocket* now = sorting->GetSortSocket();
  ASSERT_NE(now, nullptr);
  auto passive = TCustomSource::CreateByAddr<TConnection>(
      constructor_.get(), true,
      std::make_unique<TSocketAddr>(client_->IDT, sort->IDA, now->IDS));
  EXPECT_EQ(passive->ActivityMode, 2);
  EXPECT_EQ(now->IDS, socket->IDS) << "rewritten in place";
  EXPECT_FALSE(sort->isDeleted);
  // A passive connection does not carry SET at its end.
  EXPECT_FALSE(now->GetS->GetS->HasOption(TSocket::SET));
}

// The relation's back reference connection can only be rewritten in place.
TEST_F(SortingTest, TheBaseReferenceConnectionIsNeverRebuilt) {
  TSocket* socket = constructor_->GetRefSocket(client_, list_->IDA);
  ASSERT_NE(socket, nullptr);
  auto connection = TCustomSource::CreateByAddr<TConnection>(
      constructor_.get(), true, std::make_unique<TSocketAddr>(client_->IDT, list_->IDA, socket->IDS));
  EXPECT_TRUE(connection->IsBaseRefConnection());
  EXPECT_FALSE(connection->CanRecreate());
  EXPECT_EQ(connection->GetParamText(), " базовое ссылочное соединение"_cp);
  // Alters a step of the source route itself, which would need the connection to be deleted and
  // built again; CanRecreate is false, so Apply must refuse.
  connection->SourceRoute->Path().GetUnit(1)->GetElement = 1;
  const std::string error = ErrorOf([&] { connection->Apply(); });
  const std::string prefix = "Попытка удалить источник, не поддерживающий пересоздание. "_cp;
  // Only the start of the message and the target it names are compared; the full text is printed
  // on failure.
  EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
  EXPECT_NE(error.find("Цель: Клиент(33)"_cp), std::string::npos) << error;
  EXPECT_FALSE(socket->isDeleted);
}

// Its condition parameter is added and removed in place: only the parameter's chain goes.
TEST_F(SortingTest, TheBaseReferenceConnectionChangesItsParametersInPlace) {
  TSocket* socket = constructor_->GetRefSocket(client_, list_->IDA);
  const TSocketAddr addr(client_->IDT, list_->IDA, socket->IDS);
  // Each call reads the connection anew from the declaration, so the checks see what Apply stored
  // and not what an edited object remembers.
  auto open = [&] {
    return TCustomSource::CreateByAddr<TConnection>(constructor_.get(), true,
                                                    std::make_unique<TSocketAddr>(addr.IDT, addr.IDA, addr.IDS));
  };
  auto connection = open();
  // Attribute 6 is the order's logic value, reached without any step, so the parameter's route is
  // only its last attribute.
  connection->SetSourceParam2Route(TMetaRoute::CreateTo(6, false, nullptr, 0));
  connection->Apply();
  EXPECT_EQ(connection->SocketAddr->IDS, addr.IDS);
  // The socket pointer taken before Apply is still good, because the connection kept its number
  // and was changed in place.
  const TSocket* final = socket->GetS->GetS;
  ASSERT_NE(final, nullptr);
  // Kept so that the chain can be checked after its removal, when final no longer leads to it.
  const TSocket* condition = final->GetCtxS2;
  ASSERT_NE(condition, nullptr);
  EXPECT_EQ(final->GetCtxA2, order_->Attrs()->GetAttr(6));
  EXPECT_TRUE(condition->isParam());
  ASSERT_NE(open()->SourceParam2Route, nullptr);

  auto edited = open();
  edited->SetSourceParam2Route(nullptr);
  // A null route removes the parameter: its own socket is marked as deleted, while the main chain
  // stays and drops its link.
  edited->Apply();
  EXPECT_TRUE(condition->isDeleted);
  EXPECT_FALSE(socket->isDeleted);
  EXPECT_FALSE(final->isDeleted);
  EXPECT_EQ(final->GetCtxS2, nullptr) << "no link into the deleted chain";
  EXPECT_EQ(open()->SourceParam2Route, nullptr);
}

TEST_F(SortingTest, AParameterStepOfTheBaseReferenceConnectionCannotChangeInPlace) {
  TSocket* socket = constructor_->GetRefSocket(client_, list_->IDA);
  auto open = [&] {
    return TCustomSource::CreateByAddr<TConnection>(
        constructor_.get(), true, std::make_unique<TSocketAddr>(client_->IDT, list_->IDA, socket->IDS));
  };
  auto connection = open();
  auto condition = TMetaRoute::CreateTo(3, false, nullptr, 0);  // the client itself
  // Adds one step through the order's client reference. Unlike the parameter in the previous test,
  // this one has a step that a later edit could change.
  condition->Path().AddStep(order_->FindAttr("->Клиент"_cp)->IDA, 0, false, 0, 0, false, 0);
  connection->SetSourceParam2Route(std::move(condition));
  connection->Apply();
  auto edited = open();
  ASSERT_NE(edited->SourceParam2Route, nullptr);
  ASSERT_EQ(edited->SourceParam2Route->Path().Count(), 1);
  // The parameter may be added or removed as a whole, but a changed step inside it is refused.
  edited->SourceParam2Route->Path().GetUnit(1)->GetElement = 1;
  EXPECT_EQ(ErrorOf([&] { edited->Apply(); }), "Неподдерживаемая модификация соединения."_cp);
  // Opened afresh, so it starts from the stored route of one step; the new route has none.
  auto shorter = open();
  shorter->SetSourceParam2Route(TMetaRoute::CreateTo(6, false, nullptr, 0));
  EXPECT_EQ(ErrorOf([&] { shorter->Apply(); }), "Неподдерживаемая модификация соединения."_cp)
      << "a route of another length";
}

// --- Constant sources ----------------------------------------------------------------

TEST_F(SortingTest, AConstantSourceTakesItsFunctionalsDefaults) {
  auto source = std::make_unique<omMetaConstructor::TSourceFunc>(constructor_.get(), true);
  // SetFunc creates the parameters with the functional's default values, here "a" for the first
  // and "c" for the third. A second call replaces them and does not append, so the count falls
  // from 3 to 1.
  source->SetFunc(kSrcThree);
  ASSERT_EQ(source->Func->ParamCount(), 3);
  EXPECT_EQ(source->Func->DeclNo, kSrcThree);
  EXPECT_EQ(source->Func->GetParam(1)->GetAsString(), "a");
  EXPECT_EQ(source->Func->GetParam(3)->GetAsString(), "c");
  source->SetFunc(kSrcConst);
  EXPECT_EQ(source->Func->ParamCount(), 1) << "the earlier parameters are gone";

  TAttr* name = order_->Attrs()->GetAttr(5);
  // The source feeds parameter 1 of the target's calculating functional, so the attribute is given
  // one before Apply.
  SetCalc(*name, kInNumAdditive);
  source->SetTargetElem(std::make_unique<TElemAddr>(order_->IDT, name->IDA, 0));
  source->InFuncKind = ifkCalculate;
  source->INParam = 1;
  // Must follow SetFunc, which would throw the value away along with the earlier parameters.
  source->Func->GetParam(1)->SetAsString("true");
  source->Apply();
  const TSocket* socket = source->GetSocket();
  ASSERT_NE(socket, nullptr);
  // A constant takes its value from the functional on the socket itself, so it is an input without
  // the SET option.
  EXPECT_TRUE(socket->isConstant());
  EXPECT_TRUE(socket->isIn());
  EXPECT_FALSE(socket->HasOption(TSocket::SET));
  EXPECT_EQ(socket->INParam, 1);
  EXPECT_EQ(socket->SourceFunc()->ClassName(), "TAtomConstSourceFunc");

  // The functional's number and the parameter value must both come back from the stored socket.
  auto back = TCustomSource::CreateByAddr<omMetaConstructor::TSourceFunc>(
      constructor_.get(), true, CopyAsSocketAddr(source->SocketAddr.get()));
  EXPECT_EQ(back->Func->DeclNo, kSrcConst);
  ASSERT_EQ(back->Func->ParamCount(), 1);
  EXPECT_EQ(back->Func->GetParam(1)->GetAsString(), "true");
  EXPECT_EQ(back->GetDescription(), "TSourceFunc Цель: Заказ(32).Название(5)"_cp);
}

TEST_F(SortingTest, AnOldGroupingIsNeverBuilt) {
  auto old = std::make_unique<TGroupingVersion_Zero>(constructor_.get(), true);
  // The target is an existing attribute, so the refusal comes from the class and not from a
  // missing target.
  old->SetTargetElem(std::make_unique<TElemAddr>(order_->IDT, 5, 0));
  EXPECT_EQ(ErrorOf([&] { old->Apply(); }), "старая версия, создание не поддерживается"_cp);
  EXPECT_TRUE(old->IsNew);
}

}  // namespace
}  // namespace zn
