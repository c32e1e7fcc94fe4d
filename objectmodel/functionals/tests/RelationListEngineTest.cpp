// A list that gathers objects through the sockets of a relation, driven by the data
// engine over a model the meta constructor builds: the class "W" refers to the root
// ("->Root"), the root lists every W that refers to it ("/W/") and keeps a sorted
// variant of that list keyed by the objects' "N". Creating an object and setting its
// reference and its number inside one modification must put it into both lists, and
// the changes of either must move it.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/storage/StoragePoints.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransactionActions.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/functionals/tests/RegistryWaveFixture.h"

namespace zn {
namespace {

class RelationListEngineTest : public test::RegistryWaveTest {
 protected:
  // The real object lifecycle; no recycle bin, whose type the model lacks.
  std::unique_ptr<TDataEngineImpl> MakeDataEngine() override {
    auto engine = std::make_unique<TDataEngineImpl>(nullptr);
    engine->SetObjectBin(nullptr);
    return engine;
  }
  void SetUp() override {
    RegistryWaveTest::SetUp();
    TDeclaration& decl = *declaration_;
    root_ = decl.GetType(30);
    test::AddAttr(*root_, "Тип"_cp, number_);
    test::AddAttr(*root_, "Удален"_cp, decl.GetType(4));
    test::AddAttr(*root_, "Сам"_cp, root_, PhysOuter);
    TAttr* self = type_->Attrs()->GetAttr(3);
    self->AType = type_;
    self->Physic = PhysOuter;
    n_ = &Attr("N");
    constructor_ = BeginModelAlteration();
    constructor_->CreateRelation(false, type_, 0, 0, 0, 0, 1, false, rkSingle, "/W/", "->Root", root_);
    list_ = root_->FindAttr("/W/");
    holder_ = type_->FindAttr("->Root");
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(holder_, nullptr);
    std::unique_ptr<TSorting> sorting =
        constructor_->NewSortingByIds(true, "by N", 0, 0, 0, 0, n_->IDA, false, list_->IDA, root_->IDT);
    ASSERT_NE(sorting, nullptr);
    sorted_ = sorting->GetSortAttr();
    ASSERT_NE(sorted_, nullptr);
    EndModelAlteration(*constructor_);
    Install();
    // The root is stored: its creation is a recorded action.
    RegisterTransactionActions();
    Modify([&] {
      TActionCreateNewObject root;
      root.SetTypeId(root_->IDT);
      root.SetIdo(kRootObjectIdo);
      ASSERT_TRUE(Context().ExecuteAction(root));
    });
  }
  void TearDown() override {
    constructor_.reset();
    RegistryWaveTest::TearDown();
  }

  static std::unique_ptr<TStructValImpl> Obj(uint32_t ido) { return TStructValImpl::CreateByIdo(ido); }
  // A new W through the engine, its number and its reference to the root set (a
  // reference of 0: left unset).
  uint32_t Thing(long double n, uint32_t holder = kRootObjectIdo) {
    const uint32_t ido = Data().CreateNewObject(type_->IDT, 0);
    std::unique_ptr<TStructValImpl> object = Obj(ido);
    Set(*object, *n_, n);
    if (holder != 0) SetHolder(ido, holder);
    return ido;
  }
  // Sets the object's reference to the holder; 0 empties it.
  void SetHolder(uint32_t ido, uint32_t holder) {
    std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateIdo(holder);
    Data().SetValue(*Obj(ido), *holder_, nullptr, 0, 0, nullptr, holder != 0 ? address.get() : nullptr, 0);
  }
  using Pairs = std::vector<std::pair<long double, uint32_t>>;
  // The (key, IDO) pairs of the root's list, in list order; a list without keys gives 0.
  Pairs Elements(const TAttr& list) {
    Pairs items;
    std::unique_ptr<TCustomVal> value = Obj(kRootObjectIdo)->GetAttrVal(list.IDA, 0);
    auto* elements = dynamic_cast<TListVal*>(value.get());
    if (elements == nullptr) return items;
    for (int32_t i = 0; i < elements->Count(); ++i) {
      elements->SetPosition(i);
      const TAtomValue* key = elements->IsSimple() ? nullptr : elements->GetKeyAtom();
      const auto* data = dynamic_cast<const TAtomDataAddr*>(elements->GetValueAtom());
      items.emplace_back(key != nullptr && !key->IsNull() ? key->GetAsFloat() : 0,
                         data != nullptr ? data->GetIdo() : 0);
    }
    return items;
  }

  TType* root_ = nullptr;
  TAttr* n_ = nullptr;
  TAttr* list_ = nullptr;
  TAttr* holder_ = nullptr;
  TAttr* sorted_ = nullptr;
  std::unique_ptr<TMetaConstructor> constructor_;
};

TEST_F(RelationListEngineTest, ObjectsMadeInOneModificationJoinTheListAndItsSortedVariant) {
  Modify([&] {
    const uint32_t a = Thing(30);
    const uint32_t b = Thing(10);
    const uint32_t c = Thing(20);
    EXPECT_EQ(Elements(*list_), (Pairs{{0, a}, {0, b}, {0, c}})) << "in the order they came";
    EXPECT_EQ(Elements(*sorted_), (Pairs{{10, b}, {20, c}, {30, a}}));
  });
}

TEST_F(RelationListEngineTest, ANewNumberMovesTheObjectInTheSortedVariantOnly) {
  Modify([&] {
    const uint32_t a = Thing(30);
    const uint32_t b = Thing(10);
    const uint32_t c = Thing(20);
    Set(*Obj(b), *n_, 40);
    EXPECT_EQ(Elements(*sorted_), (Pairs{{20, c}, {30, a}, {40, b}}));
    EXPECT_EQ(Elements(*list_), (Pairs{{0, a}, {0, b}, {0, c}})) << "the base list keeps its order";
  });
}

TEST_F(RelationListEngineTest, AnEmptiedReferenceLeavesBothListsAndASetOneJoinsThem) {
  Modify([&] {
    const uint32_t a = Thing(30);
    const uint32_t b = Thing(10);
    SetHolder(a, 0);
    EXPECT_EQ(Elements(*list_), (Pairs{{0, b}}));
    EXPECT_EQ(Elements(*sorted_), (Pairs{{10, b}}));
    SetHolder(a, kRootObjectIdo);
    EXPECT_EQ(Elements(*list_), (Pairs{{0, a}, {0, b}}));
    EXPECT_EQ(Elements(*sorted_), (Pairs{{10, b}, {30, a}}));
  });
}

// A sorted variant the store has never built is built from the base list by a
// recalculation: every element holds its object under the object's number.
TEST_F(RelationListEngineTest, ASortedVariantBuiltLaterHoldsTheObjectsUnderTheirNumbers) {
  Modify([&] {
    const uint32_t a = Thing(30);
    const uint32_t b = Thing(10);
    const uint32_t c = Thing(20);
    Obj(kRootObjectIdo)->SetState(sorted_->IDA, 0, vsNeverWritten);
    TActionRecalc2 build;
    build.SetObjAddr(TAtomDataAddr::CreateIdo(kRootObjectIdo));
    build.SetPath(TAtomPath::CreateSteps({static_cast<uint16_t>(sorted_->IDA)}, {0}));
    ASSERT_TRUE(Context().ExecuteAction(build));
    EXPECT_EQ(Elements(*sorted_), (Pairs{{10, b}, {20, c}, {30, a}}));
  });
}

}  // namespace
}  // namespace zn
