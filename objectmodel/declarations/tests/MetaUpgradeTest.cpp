// The version ladder of older metadata: which steps run for a stored version, the IDV
// conversion, the compaction of conglomerate numbers and the GUIDs given by old names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddSocket;
using test::AddType;
using test::ErrorOf;
using test::MakeSmallDeclaration;
using test::MetaConstructorTest;

// Rebind stores a prepared declaration and loads it into the constructor; the other helpers read
// the bound result. The declaration given to build is destroyed when Rebind returns, so pointers
// taken inside build must not be used afterwards: look the types up again through Decl() or
// Goods().
class UpgradeTest : public MetaConstructorTest {
 protected:
  // The small declaration at the stored version, changed by build, stored and bound.
  void Rebind(int32_t version, const std::function<void(TDeclaration&)>& build) {
    std::unique_ptr<TDeclaration> decl = MakeSmallDeclaration();
    decl->GetType(32)->CID = 7;
    decl->MetaConstructorVersion = version;
    // Runs after the defaults are set, so a test can override them, as the conglomerate test does
    // when it replaces the CID of 7 with 9.
    build(*decl);
    keeper_.Put(*decl);
    ctor_->Reload(keeper_, false);
    // The baselines are taken after the reload, so only sessions that the test itself causes are
    // counted. A second Rebind in a loop starts them afresh.
    saves_ = keeper_.Saves;
    cancels_ = keeper_.Cancels;
  }
  // A session ends in a save or a cancel, so both counters have to stand still before a test may
  // say that none ran.
  bool SessionRan() const { return keeper_.Saves != saves_ || keeper_.Cancels != cancels_; }
  TType* Goods() { return Decl().GetType(32); }
  // Element ida - 1 of the result belongs to attribute ida. Holes keep their place and show as 0,
  // so the expected vectors have one entry for each position, used or not.
  std::vector<uint16_t> Idvs(const TType& type) {
    std::vector<uint16_t> result;
    for (int32_t ida = 1; ida <= type.AttrCount(); ++ida)
      result.push_back(type.Attrs()->GetIDV(ida));
    return result;
  }
  bool Logged(const std::string& line) {
    for (const std::string& l : ConstructorLines())
      if (l == line) return true;
    return false;
  }

  int32_t saves_ = 0;
  int32_t cancels_ = 0;
};

TEST_F(UpgradeTest, NewerMetadataIsRefusedBeforeAnySession) {
  // One above the current version 16, the smallest version that has to be refused.
  Rebind(17, [](TDeclaration&) {});
  EXPECT_EQ(ErrorOf([&] { ctor_->UpgradeMetadata(); }),
            "конструктор метаданных младше метаданных"_cp);
  EXPECT_FALSE(SessionRan());
  EXPECT_EQ(Decl().MetaConstructorVersion, 17);
}

TEST_F(UpgradeTest, CurrentMetadataIsLeftAlone) {
  // The cleared GUID is bait: the step that gives standard GUIDs would fill it in, so equal bytes
  // before and after show that no step touched the declaration.
  Rebind(16, [](TDeclaration& d) { d.GetType(5)->GUID.clear(); });
  const std::vector<uint8_t> before = test::SavedBytes(Decl());
  ctor_->UpgradeMetadata();
  EXPECT_FALSE(SessionRan());
  EXPECT_EQ(test::SavedBytes(Decl()), before);
}

// "Товар": "Наименование", "Цена" (stored), "Итого" (computed), a hole, "Остаток"; the
// slots carry old numbers that the conversion replaces.
void AddOldGoods(TDeclaration& d) {
  TType* goods = d.GetType(32);
  AddAttr(*goods, "Итого"_cp, d.GetType(15))->Store = sf_dynamic;
  AddAttr(*goods, "Старое"_cp, d.GetType(15));
  AddAttr(*goods, "Остаток"_cp, d.GetType(15));
  TAttrsRecord hole;
  // The slot stays and later attributes keep their IDA, so "Остаток" remains number 5. The removed
  // attribute comes back in the record and is freed here by the caller.
  goods->Attrs()->MakeHole(4, hole);
  delete hole.Attr;
  // The numbers become 11, 12, 13 and 15, none of which a conversion of five positions gives out,
  // so old and converted numbers cannot be confused. The hole at 4 has no number to set.
  for (int32_t ida : {1, 2, 3, 5}) goods->Attrs()->SetIDV(ida, uint16_t(10 + ida));
}

TEST_F(UpgradeTest, Version14ConvertsIdvAndAssignsStandardGuidsOnly) {
  // Without savePosition the stored attributes are numbered without gaps: "Наименование" 1, "Цена"
  // 2, "Остаток" 3, while the computed "Итого" and the hole get 0. With it an attribute's number
  // equals its position, so "Итого" gets 3 and "Остаток" keeps 5; only the hole stays 0.
  struct {
    bool savePosition;
    std::vector<uint16_t> idvs;
  } cases[] = {
      {false, {1, 2, 0, 0, 3}},
      {true, {1, 2, 3, 0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.savePosition);
    Rebind(14, [](TDeclaration& d) {
      AddOldGoods(d);
      d.GetType(5)->GUID.clear();
      // A GUID that is present but not the standard one: the step has to overwrite it, not merely
      // fill in empty ones such as that of type 5.
      d.GetType(31)->GUID = "{00000000-0000-0000-0000-000000000031}";
      // Steps of older versions would clear these bits.
      d.GetType(32)->Attrs()->GetAttr(2)->Physic = 0x01;
    });
    // The first flag is the lock that IdvLockSkipsTheConversion sets; it has to be off here or the
    // numbers would stay as they were.
    ctor_->Params = std::make_unique<TMetaConstructorParams>(false, c.savePosition);
    ctor_->UpgradeMetadata();
    EXPECT_EQ(Decl().MetaConstructorVersion, 16);
    // One save for the whole climb: the steps share a single session and do not save one by one.
    EXPECT_EQ(keeper_.Saves, saves_ + 1);
    EXPECT_EQ(Idvs(*Goods()), c.idvs);
    // The table is counted from 0 and types from 1, so type 5 is at index 4.
    EXPECT_EQ(Decl().GetType(5)->GUID, metastd::kStandardTypeGUIDs[4]);
    EXPECT_EQ(Decl().GetType(31)->GUID, "{6EE7D22B-F703-44CA-9A4D-8433A0708F38}");
    EXPECT_EQ(Goods()->Attrs()->GetAttr(2)->Physic, 0x01);
    // What was upgraded is what the keeper stored.
    EXPECT_EQ(keeper_.StoredBytes(), test::SavedBytes(Decl()));
  }
}

// Old metadata climbs the whole ladder to the current version in one session: the
// warning only for version 0, the physics bits cleared only below version 5, the IDV
// numbers and standard GUIDs given in both. "Склад" is a class as stored metadata holds
// one: its standard attributes, a computed "Итого" and a stored "Код" without numbers.
TEST_F(UpgradeTest, OldMetadataReachesTheCurrentVersion) {
  const std::string warning =
      "метаданные сильно устарели! посмотреть можно, использовать не рекомендуется"_cp;
  struct {
    int32_t version;
    bool warned;
    uint8_t physic;
  } cases[] = {
      {0, true, 0x00},
      {11, false, 0x01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Rebind(c.version, [](TDeclaration& d) {
      // "Код" is made sixth and starts with physics 0x01, the bit that tells the two cases apart:
      // version 0 passes the clearing step and ends with 0x00, version 11 starts above it and
      // keeps 0x01.
      TType* store = AddType(d, "Склад"_cp, tkClass, {31});
      AddAttr(*store, "Тип"_cp, d.GetType(16));
      AddAttr(*store, "Удален"_cp, d.GetType(4));
      AddAttr(*store, "Объект"_cp, store, PhysOuter);
      AddAttr(*store, "суперобъект"_cp, d.GetType(30), PhysOuter);
      AddAttr(*store, "Итого"_cp, d.GetType(15))->Store = sf_dynamic;
      AddAttr(*store, "Код"_cp, d.GetType(10), 0x01);
      d.GetType(5)->GUID.clear();
    });
    // The log goes on growing through both cases, so its length is noted first and the warning is
    // counted only in the lines added by this upgrade.
    const size_t lines = ConstructorLines().size();
    ctor_->UpgradeMetadata();
    EXPECT_EQ(Decl().MetaConstructorVersion, 16);
    EXPECT_EQ(keeper_.Saves, saves_ + 1);
    const std::vector<std::string> logged = ConstructorLines();
    EXPECT_EQ(std::count(logged.begin() + static_cast<std::ptrdiff_t>(lines), logged.end(), warning),
              c.warned ? 1 : 0);
    const TType* store = Decl().Types().FindByName("Склад"_cp);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->Attrs()->GetAttr(6)->Physic, c.physic);
    // The computed "Итого" in fifth place gets 0 and uses up no number, so the stored "Код" after
    // it gets 5 and not 6.
    EXPECT_EQ(Idvs(*store), (std::vector<uint16_t>{1, 2, 3, 4, 0, 5}));
    EXPECT_EQ(Decl().GetType(5)->GUID, metastd::kStandardTypeGUIDs[4]);
    EXPECT_EQ(Decl().GetType(20)->Ancestors().GetItem(1)->IDT, 15);
    EXPECT_EQ(keeper_.StoredBytes(), test::SavedBytes(Decl()));
  }
}

TEST_F(UpgradeTest, IdvLockSkipsTheConversion) {
  Rebind(14, AddOldGoods);
  // The lock alone is set; apart from it this is the version 14 case in which the conversion would
  // give 1, 2, 0, 0, 3.
  ctor_->Params = std::make_unique<TMetaConstructorParams>(true, false);
  ctor_->UpgradeMetadata();
  // Skipping the conversion does not hold up the ladder: the version still reaches 16, so a later
  // upgrade would not come back to these numbers.
  EXPECT_EQ(Decl().MetaConstructorVersion, 16);
  EXPECT_EQ(Idvs(*Goods()), (std::vector<uint16_t>{11, 12, 13, 0, 15}));
  EXPECT_TRUE(
      Logged("Внимание! Конвертирование IDV пропускается, так как заблокированов настройке."_cp));
}

TEST_F(UpgradeTest, ErpMetadataKeepsItsNumbers) {
  Rebind(14, [](TDeclaration& d) {
    AddOldGoods(d);
    // The declaration's own GUID is what selects the exception. Everything else is the same as in
    // the lock test, but no lock is set, and the log line tells which of the two reasons applied.
    d.GUID = "{7821EEAF-007A-4A01-910D-9E8843719B7D}";
  });
  ctor_->UpgradeMetadata();
  EXPECT_EQ(Idvs(*Goods()), (std::vector<uint16_t>{11, 12, 13, 0, 15}));
  EXPECT_TRUE(Logged("Метаданные ERP: IDV не выдается, работаем по-старому"_cp));
}

TEST_F(UpgradeTest, ConglomerateNumbersAreCompactedOnlyWhenTooLarge) {
  // The limit is 16777215, or 2^24 - 1, and is itself still allowed, so the second case must
  // change nothing. In the first case 16777300 is over it, and the numbers in use are replaced by
  // their rank: 5 becomes 1, 9 becomes 2 and 16777300 becomes 3.
  struct {
    int32_t highest;
    std::vector<int32_t> after;
  } cases[] = {
      {16777300, {1, 2, 3}},
      {16777215, {5, 9, 16777215}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.highest);
    TSocket* socket = nullptr;
    Rebind(16, [&](TDeclaration& d) {
      TType* goods = d.GetType(32);
      goods->CID = 9;
      goods->Attrs()->GetAttr(1)->CID = c.highest;
      socket = AddSocket(*goods->Attrs()->GetAttr(2));
      socket->CID = 5;
      socket->Vector = svIn;
    });
    TType* goods = Goods();
    // At version 16 a full upgrade would do nothing, so the step is called directly, inside a
    // session that the test opens and ends itself.
    ctor_->BeginAlteration();
    ctor_->CompactConglomerateNumbers();
    ctor_->EndAlteration(true);
    // Looked up again after the session instead of relying on a pointer taken before it.
    goods = Goods();
    EXPECT_EQ(goods->Attrs()->GetAttr(2)->Sockets()->GetSocket(1)->CID, c.after[0]);
    EXPECT_EQ(goods->CID, c.after[1]);
    EXPECT_EQ(goods->Attrs()->GetAttr(1)->CID, c.after[2]);
  }
}

TEST_F(UpgradeTest, SystemGuidsComeFromTheOldNames) {
  // The entities carry only their old names and no GUIDs. Some that the step also looks for are
  // left out on purpose, such as "_____localvars" of the user type, so that both the assignment
  // and the skipping are covered in one run.
  Rebind(16, [](TDeclaration& d) {
    TType* user = AddType(d, "_____user", tkClass, {31});
    AddAttr(*user, "_____name", d.GetType(10));
    AddAttr(*user, "_____password", d.GetType(10));
    AddAttr(*d.GetType(30), "_____dobjtrash", d.GetType(29), PhysExternalListOuter);
    TType* internal = AddType(d, "_____InternalData", tkClass, {29});
    AddAttr(*internal, "ID", d.GetType(10));
    AddAttr(*d.GetType(30), "данные", internal, PhysOuter);
    for (TType* t : {user, internal, d.GetType(30)})
      for (int32_t ida = 1; ida <= t->AttrCount(); ++ida) t->Attrs()->SetIDV(ida, uint16_t(ida));
  });
  ctor_->BeginAlteration();
  ctor_->AssignSystemGuids();
  ctor_->EndAlteration(true);
  TTypes& types = Decl().Types();
  TType* user = types.FindByName("_____user");
  TType* super = types.GetType(30);
  EXPECT_EQ(user->GUID, metastd::kUserTypeGUID);
  EXPECT_EQ(user->FindAttr("_____name")->GUID, metastd::kLoginGUID);
  EXPECT_EQ(user->FindAttr("_____password")->GUID, metastd::kPasswordGUID);
  EXPECT_EQ(super->FindAttr("_____dobjtrash")->GUID, metastd::kRecycleBinGUID);
  EXPECT_EQ(types.FindByName("_____InternalData")->GUID, metastd::kInternalDataTypeGUID);
  EXPECT_EQ(types.FindByName("_____InternalData")->FindAttr("ID")->GUID, metastd::kIdGUID);
  EXPECT_EQ(super->FindAttr("данные")->GUID, metastd::kInternalDataAttrGUID);
  // What is not there is skipped with a line of its own.
  EXPECT_TRUE(Logged("AssignSystemGuids: нет атрибута \"_____user._____localvars\""_cp));
  EXPECT_TRUE(Logged("тип не найден: Локальные переменные"_cp));
  EXPECT_TRUE(Logged("AssignSystemGuids: нет атрибута \"Суперкласс.текущий пользователь\""_cp));
  // A missing type is only reported; the step does not create one to carry the GUID.
  EXPECT_EQ(Decl().Types().FindByGUID(metastd::kLocalVarsTypeGUID), nullptr);
}

// The steps of the older versions, each on a fixture that needs it and run alone.
TEST_F(UpgradeTest, StepsOfOlderVersionsRepairWhatTheyName) {
  // One defect for each of the three steps: a current user attribute without its store kind, a
  // recycle bin without its visibility mark, and physics with low bits set. The first two are
  // found by GUID, so those are given here and not left to AssignSystemGuids.
  Rebind(16, [&](TDeclaration& d) {
    TType* goods = d.GetType(32);
    TType* super = d.GetType(30);
    TAttr* current = AddAttr(*super, "текущий пользователь"_cp, goods, PhysOuter);
    current->GUID = std::string(metastd::kCurrentUserGUID);
    AddAttr(*super, "Корзина"_cp, d.GetType(29), PhysExternalListOuter)->GUID =
        std::string(metastd::kRecycleBinGUID);
    // Both low bits are set beside PhysOuter; the step must clear 0x03 and leave the rest, so the
    // expected value is PhysOuter alone.
    goods->Attrs()->GetAttr(2)->Physic = PhysOuter | 0x03;
    for (int32_t ida = 1; ida <= super->AttrCount(); ++ida)
      super->Attrs()->SetIDV(ida, uint16_t(ida));
  });
  TType* super = Decl().GetType(30);
  ctor_->BeginAlteration();
  ctor_->SetCurrentUserStoreKind();
  ctor_->MarkRecycleBin();
  ctor_->ClearPhysicsLowBits();
  ctor_->EndAlteration(true);
  super = Decl().GetType(30);
  EXPECT_EQ(super->FindAttrByGUID(metastd::kCurrentUserGUID)->Store, sf_user);
  EXPECT_EQ(super->FindAttrByGUID(metastd::kRecycleBinGUID)->EVisibility, 1);
  EXPECT_EQ(Goods()->Attrs()->GetAttr(2)->Physic, PhysOuter);
  EXPECT_EQ(Goods()->Attrs()->GetAttr(1)->Physic, PhysPlain);
}

// Types up to IDT 76 with enough attributes and sockets for the known groups; the
// members of group 261 carry its number, those of 262 all but one.
TEST_F(UpgradeTest, KnownGroupsGetConglomeratesOfTheirOwn) {
  Rebind(16, [](TDeclaration& d) {
    // A new type takes the next IDT, so the loop ends once type 76 exists and the name "T76"
    // matches its number.
    while (d.Types().Count() < 76)
      AddType(d, "T" + std::to_string(d.Types().Count() + 1), tkClass, {31});
    for (int32_t idt : {50, 58, 76}) {
      TType* type = d.GetType(idt);
      // The sizes follow from the places marked below: attribute 49 of type 58 and socket 8 of
      // attribute 6 of type 76 are the highest ones used.
      for (int32_t ida = 1; ida <= 49; ++ida) {
        TAttr* attr = AddAttr(*type, "a" + std::to_string(ida), d.GetType(15));
        type->Attrs()->SetIDV(ida, uint16_t(ida));
        for (int32_t ids = 1; ids <= 8; ++ids) AddSocket(*attr)->Vector = svIn;
      }
    }
    // An ids of 0 means the attribute itself; otherwise it is the socket's number, counted from 1.
    // The reader cid below uses the same convention.
    auto mark = [&](int32_t idt, int32_t ida, int32_t ids, int32_t cid) {
      TAttr* attr = d.GetType(idt)->Attrs()->GetAttr(ida);
      (ids == 0 ? static_cast<TDeclEntity*>(attr) : attr->Sockets()->GetSocket(ids))->CID = cid;
    };
    for (auto [t, a, i] : {std::tuple{50, 6, 3}, {50, 16, 7}, {76, 5, 1}, {76, 6, 8}})
      mark(t, a, i, 261);
    for (auto [t, a, i] : {std::tuple{58, 49, 0}, {58, 23, 6}, {58, 49, 1}, {76, 3, 6}, {76, 5, 2}})
      mark(t, a, i, 262);  // (76, 7, 6) is left out
  });
  const auto cid = [&](int32_t idt, int32_t ida, int32_t ids) {
    TAttr* attr = Decl().GetType(idt)->Attrs()->GetAttr(ida);
    return ids == 0 ? attr->CID : attr->Sockets()->GetSocket(ids)->CID;
  };
  ctor_->BeginAlteration();
  ctor_->RegroupKnownEntities();
  ctor_->EndAlteration(true);
  const int32_t regrouped = cid(50, 6, 3);
  // 262 is the highest number the fixture hands out, so anything above it is new and cannot merge
  // the group with an existing conglomerate.
  EXPECT_GT(regrouped, 262);
  for (auto [t, a, i] : {std::tuple{50, 16, 7}, {76, 5, 1}, {76, 6, 8}})
    EXPECT_EQ(cid(t, a, i), regrouped);
  // One missing member is enough to leave the whole group as it was; a partial match must not be
  // split off.
  for (auto [t, a, i] : {std::tuple{58, 49, 0}, {58, 23, 6}, {58, 49, 1}, {76, 3, 6}, {76, 5, 2}})
    EXPECT_EQ(cid(t, a, i), 262);
}

// An accordance's incoming socket of parameter 1 that reads, two steps up, from SELF
// takes parameter 7; one that reads from elsewhere keeps its parameter.
TEST_F(UpgradeTest, SelfSocketsOfAccordancesTakeParameterSeven) {
  Rebind(16, [](TDeclaration&) {});
  TType* goods = Goods();
  TAttr* self = AddAttr(*goods, "SELF");  // IDA 3
  TAttr* ref = AddAttr(*goods, "->", goods, PhysOuter);
  ref->RefDescr.RefCount = 1;
  ref->RefDescr.RefKind = rkAccordance;
  ref->RefDescr.RefRole = rrBase;
  // The chain is main, then up, then top. Both up sockets lead to the same top, so the attribute
  // they read from, SELF or the name, is the only thing that can make the outcomes differ.
  TSocket* top = AddSocket(*self);
  TSocket* upFromSelf = AddSocket(*self);
  upFromSelf->GetA = self;
  upFromSelf->GetS = top;
  TSocket* upFromName = AddSocket(*goods->Attrs()->GetAttr(1));
  upFromName->GetA = goods->Attrs()->GetAttr(1);
  upFromName->GetS = top;
  std::vector<TSocket*> mains;
  for (TSocket* up : {upFromSelf, upFromName}) {
    TSocket* main = AddSocket(*ref);
    main->Vector = svIn;
    main->Kind = skMain;
    main->INParam = 1;
    main->GetA = up->GetA;
    main->GetS = up;
    mains.push_back(main);
  }
  ASSERT_EQ(self->IDA, 3);
  // Runs on the bound objects without a session or reload, so the socket pointers gathered in
  // mains are still good for the checks.
  ctor_->FixSelfSocketParams();
  EXPECT_EQ(mains[0]->INParam, 7);
  EXPECT_EQ(mains[1]->INParam, 1);
}

TEST_F(UpgradeTest, EventDiscretesGetTheNumberAsTheirOnlyAncestor) {
  Rebind(16, [](TDeclaration& d) {
    // Neither 14 nor 9 is the wanted ancestor 15, so the step has to replace the list; merely
    // adding 15 would leave three entries and fail the count.
    TTypeList& ancestors = d.GetType(20)->Ancestors();
    ancestors.Clear();
    ancestors.Add(d.GetType(14));
    ancestors.Add(d.GetType(9));
  });
  ctor_->BeginAlteration();
  ctor_->FixEventDiscreteAncestor();
  ctor_->EndAlteration(true);
  const TTypeList& ancestors = Decl().GetType(20)->Ancestors();
  ASSERT_EQ(ancestors.Count(), 1);
  EXPECT_EQ(ancestors.GetItem(1)->IDT, 15);
}

}  // namespace
}  // namespace zn
