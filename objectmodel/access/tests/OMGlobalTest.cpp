// The access object and its entities over a meta constructor of the test's own: lookups,
// the shared entities across cache emptying and threads, metadata brackets with the
// extension data, the variables, opening by mode and the type-name check.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omFormConf.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/tests/TestGlobal.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddSocket;
using test::AddType;
using test::TTestGlobal;
using test::ErrorOf;
using test::WriteBytes;

// A local variable that counts its saves, to see how often the extension data is written.
class TCountingVar : public TOMLocalVar {
  ZN_CLASS(TCountingVar, TOMLocalVar)

 public:
  void SaveToMaker(TObjMaker& maker) override {
    ++Saves;
    TOMLocalVar::SaveToMaker(maker);
  }
  static inline std::atomic<int32_t> Saves{0};
};

// The model adds to the small declaration the class "K" (IDT 33): 1 "Num" (number),
// 2 deleted, 3 a hole, 4 "Ref" (to "Товар", restricted to "K"), 5 "Sorted" and 6 "List"
// (to "Товар"); "Num" has an own socket and an inherited source socket. The relation
// data of 4 to 6 (an object reference, a sorting, an object list) is set by the tests
// that commit no change (the constructor would look for the relations).
class OMGlobalTest : public test::MetaConstructorTest {
 protected:
  void SetUp() override {
    MetaConstructorTest::SetUp();
    dir_ = CreatePrivateTempFile("", "omg", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    oldStart_ = GetStartDir();
    ASSERT_TRUE(SetCurrentDir(dir_));
    RememberStartDir();
    WriteSettings("");

    goods_ = Decl().GetType(32);
    k_ = AddType(Decl(), "K", tkClass, {31});
    TType* number = Decl().GetType(15);
    num_ = AddAttr(*k_, "Num", number);
    AddAttr(*k_, "Gone", number)->SetDeleted(true);
    AddAttr(*k_, "Hole", number);
    TAttrsRecord hole;
    k_->Attrs()->MakeHole(3, hole);
    delete hole.Attr;
    AddAttr(*k_, "Ref", goods_, 0x08)->VTL_LEGAL.Add(k_);
    AddAttr(*k_, "Sorted", goods_, 0x28);
    AddAttr(*k_, "List", goods_, 0x28);
    AddSocket(*num_, srsBase);
    TSocket* source = AddSocket(*num_, srsInherited);
    source->Kind = skMain;
    source->Vector = svIn;
    for (int32_t ida : {1, 2, 4, 5, 6}) k_->Attrs()->SetIDV(ida, static_cast<uint16_t>(ida + 2));
    global_ = std::make_unique<TTestGlobal>(*ctor_);
    // A rollback reloads what the keeper holds: the model with K.
    keeper_.Put(Decl());
    TCountingVar::Saves = 0;
  }
  void TearDown() override {
    global_.reset();
    SetCurrentDir(oldStart_);
    RememberStartDir();
    UnregisterAppConfig();
    RegisterAppConfig();
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
    MetaConstructorTest::TearDown();
  }
  void MarkReferences() {
    k_->Attrs()->GetAttr(4)->RefDescr.RefRole = rrBase;
    k_->Attrs()->GetAttr(5)->RefDescr.RefRole = rrSorting;
    k_->Attrs()->GetAttr(6)->RefDescr.RefRole = rrBase;
    k_->Attrs()->GetAttr(6)->RefDescr.RefInverse = 1;
  }
  void WriteSettings(std::string_view ini) {
    WriteBytes(dir_ + "/zenbar.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    UnregisterAppConfig();
    RegisterAppConfig();
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(ToOsPath(dir_ + "/" + relative));
  }
  // A local variable named "v<number>".
  static std::shared_ptr<TOMLocalVar> Var(int32_t number) {
    auto var = std::make_shared<TOMLocalVar>();
    var->SetName("v" + std::to_string(number));
    return var;
  }

  std::string dir_, oldStart_;
  TType* goods_ = nullptr;
  TType* k_ = nullptr;
  TAttr* num_ = nullptr;
  std::unique_ptr<TTestGlobal> global_;
};

TEST_F(OMGlobalTest, TypesOutsideTheDeclarationGiveNothing) {
  const int32_t count = global_->TypeCount();
  EXPECT_EQ(count, 33);
  for (int32_t idt : {0, -1, count + 1}) EXPECT_EQ(global_->GetType(idt), nullptr) << idt;
  std::shared_ptr<TOMType> k = global_->GetType(33);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->Decl(), k_);
  EXPECT_EQ(global_->GetType(33), k);
  EXPECT_EQ(global_->GetRootType()->Id, 30);
}

TEST_F(OMGlobalTest, TypeAddressesFollowTheirPath) {
  TOMTypeAddr plain(33);
  EXPECT_EQ(global_->GetTypeByAddr(plain)->Decl(), k_);
  TOMTypeAddr viaRef(33);
  viaRef.AddStep(4, 0);  // "Ref" is restricted to K itself
  EXPECT_EQ(global_->GetTypeByAddr(viaRef)->Decl(), k_);
  TOMTypeAddr viaNum(33);
  viaNum.AddStep(1, 0);
  EXPECT_EQ(global_->GetTypeByAddr(viaNum)->Id, 15);

  // A step naming no attribute (beyond the slots, a hole) names nothing, also below.
  for (int32_t missing : {99, 3, 0}) {
    TOMTypeAddr typeAddr(33);
    typeAddr.AddStep(missing, 0);
    EXPECT_EQ(global_->GetTypeByAddr(typeAddr), nullptr) << missing;
    TOMAttrAddr attrAddr(33, 0, 1);
    attrAddr.AddStep(missing, 0);
    EXPECT_EQ(global_->GetAttr(attrAddr), nullptr) << missing;
    TOMSocketAddr socketAddr(33, 1, 1);
    socketAddr.AddStep(missing, 0);
    EXPECT_EQ(global_->GetSocket(socketAddr), nullptr) << missing;
  }
  EXPECT_EQ(global_->GetSocket(TOMSocketAddr(33, 1, 1))->Decl(), num_->Sockets()->GetSocket(1));

  // The declaration's types the same addresses designate, and data paths from a type.
  EXPECT_EQ(global_->GetMetaTypeOf(plain), k_);
  EXPECT_EQ(global_->GetMetaTypeOf(viaNum), Decl().GetType(15));
  EXPECT_EQ(global_->GetMetaTypeOf(TOMTypeAddr(99)), nullptr);
  std::shared_ptr<TOMType> k = global_->GetType(33);
  const struct {
    std::vector<uint16_t> steps;
    TAttr* found;
  } paths[] = {
      {{6}, k_->Attrs()->GetAttr(6)},
      {{4, 4, 1}, num_},  // through "Ref" twice, back in K
      {{1, 1}, nullptr},  // "Num" leads to the number type, which has no attribute 1
      {{99, 1}, nullptr},
      {{3}, nullptr},  // a hole
      {{}, nullptr},
  };
  for (const auto& p : paths) {
    std::unique_ptr<TAtomPath> path = TAtomPath::CreateSteps(p.steps, {});
    std::shared_ptr<TOMAttr> attr = global_->GetAttrByPath(*k, *path);
    EXPECT_EQ(attr ? attr->Decl() : nullptr, p.found) << path->GetAsString();
  }
}

TEST_F(OMGlobalTest, TypesKnowTheirParentsDescendantsAndHolders) {
  std::shared_ptr<TOMType> k = global_->GetType(33);
  std::shared_ptr<TOMType> standard = global_->GetType(31);
  EXPECT_EQ(k->GetMainParent(), standard);
  EXPECT_EQ(global_->GetType(1)->GetMainParent(), nullptr) << "the root has no ancestor";
  k_->Ancestors().Add(goods_);
  k_->PriorAnc = 32;
  EXPECT_EQ(k->GetMainParent()->Id, 32) << "the declared prior ancestor wins";
  k_->PriorAnc = 0;
  EXPECT_EQ(k->GetMainParent(), standard) << "else the first direct ancestor";

  std::vector<int32_t> children;
  for (std::shared_ptr<TOMType> child; standard->NextDescendant(child);)
    children.push_back(child->Id);
  EXPECT_EQ(children, (std::vector<int32_t>{32, 33}));
  EXPECT_TRUE(global_->GetType(32)->HasDescendants());
  EXPECT_FALSE(k->HasDescendants());

  EXPECT_FALSE(k->HasEVisibilityAttr());
  k_->Attrs()->GetAttr(2)->EVisibility = 1;
  EXPECT_FALSE(k->HasEVisibilityAttr()) << "a deleted attribute does not count";
  k_->Attrs()->GetAttr(6)->EVisibility = 1;
  EXPECT_TRUE(k->HasEVisibilityAttr());

  // Holders: object attributes (no sorting) whose target the held type is or inherits.
  MarkReferences();
  const struct {
    int32_t held, holderIda;
  } holders[] = {{33, 4}, {32, 6}, {31, 0}, {15, 0}};
  for (const auto& h : holders) {
    std::shared_ptr<TOMAttr> holder = k->FindHolderAttr(*global_->GetType(h.held));
    EXPECT_EQ(holder ? holder->Id : 0, h.holderIda) << h.held;
  }

  EXPECT_EQ(global_->GetType(30)->GetSuperObjectAttr(), nullptr) << "the superclass";
  EXPECT_EQ(k->GetSuperObjectAttr(), k->GetAttr(4));

  const struct {
    int32_t idt;
    bool nonStringScalar;
  } scalars[] = {{15, true}, {11, true}, {10, false}, {33, false}, {4, false}};
  for (const auto& c : scalars)
    EXPECT_EQ(global_->GetType(c.idt)->IsNonStringScalar(), c.nonStringScalar) << c.idt;
}

TEST_F(OMGlobalTest, GetEntityDispatchesByKind) {
  EXPECT_EQ(global_->GetEntity(TOMTypeAddr(33)), global_->GetType(33));
  EXPECT_EQ(global_->GetEntity(TOMAttrAddr(33, 0, 4)), global_->GetType(33)->GetAttr(4));
  EXPECT_EQ(global_->GetEntity(TOMSocketAddr(33, 2, 1)),
            global_->GetType(33)->GetAttr(1)->GetSocket(2));
  global_->SetVar(2, Var(7));
  EXPECT_EQ(global_->GetEntity(TOMVarAddr(2)), global_->GetVarById(2));
  EXPECT_EQ(global_->GetEntity(TOMVarAddr(1)), nullptr);
  EXPECT_EQ(global_->GetEntity(TOMFormAddrOld()), nullptr);
  EXPECT_EQ(global_->GetEntity(TOMDObjAddr()), nullptr);
}

TEST_F(OMGlobalTest, TextAddressesAreRefused) {
  TOMTypeAddr type(33);
  TOMAttrAddr attr(33, 0, 1);
  TOMSocketAddr socket(33, 1, 1);
  TOMFormAddr form(33, TGUID{});
  TOMVarAddr var(1);
  const std::vector<std::pair<TOMAddr*, std::string>> cases = {
      {&type, "TA.IsText !"}, {&attr, "AA.IsText !"}, {&socket, "SA.IsText !"},
      {&form, "FA.IsText !"}, {&var, "VA.IsText !"}};
  for (const auto& [addr, message] : cases) {
    addr->IsText = true;
    addr->Text = "ab";
    EXPECT_EQ(ErrorOf([&] { global_->GetEntity(*addr); }), message);
  }
  // An attribute address whose type part is text is refused by the type lookup too.
  TOMAttrAddr typeText(33, 0, 1);
  typeText.IsText = true;
  EXPECT_EQ(ErrorOf([&] { global_->GetTypeByAddr(typeText); }), "TA.IsText !");
}

TEST_F(OMGlobalTest, HeldEntitiesOutliveTheCache) {
  global_->Open(TOMGlobal::omServer, "");
  std::shared_ptr<TOMAttr> ref = global_->GetType(33)->GetAttr(4);
  std::shared_ptr<TOMSocket> socket = global_->GetType(33)->GetAttr(1)->GetSocket(1);
  std::weak_ptr<TOMType> type = global_->GetType(33);
  std::weak_ptr<TOMType> number = global_->GetType(32);
  ASSERT_FALSE(number.expired());

  // A committed change empties the type cache.
  global_->BeginMetaChange();
  global_->EndMetaChange();
  EXPECT_TRUE(number.expired()) << "nobody held the number type";
  EXPECT_FALSE(type.expired()) << "the held attribute keeps its owner";
  EXPECT_EQ(ref->GetText(), "Attr=K(33).Ref(4), ValT=K(33), []");
  EXPECT_EQ(socket->Attr().Owner().Id, 33);
  EXPECT_NE(global_->GetType(33), type.lock()) << "the cache makes a new entity";

  std::weak_ptr<TOMAttr> held = ref;
  ref.reset();
  socket.reset();
  EXPECT_TRUE(held.expired());
  EXPECT_TRUE(type.expired()) << "freed when its last holder let go";
}

TEST_F(OMGlobalTest, ThreadsShareEntitiesWhileTheCacheIsEmptied) {
  std::atomic<bool> stop{false};
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      for (int n = 0; n < 2000 && !stop; ++n) {
        std::shared_ptr<TOMType> type = global_->GetType(33);
        std::shared_ptr<TOMAttr> attr = type->GetAttr(4);
        // Between two emptyings the same slot gives the same object; across one it may
        // not, but an attribute always belongs to the type it came from.
        if (&attr->Owner() != type.get() || &type->GetAttr(4)->Owner() != type.get()) ++wrong;
        if (attr->GetText().empty() || attr->Target() == nullptr) ++wrong;
      }
    });
  }
  for (int n = 0; n < 500; ++n) global_->ClearTypeCache();
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(OMGlobalTest, OnlyTheOutermostBracketCommitsAndWritesTheExtensionData) {
  global_->AddVar(std::make_shared<TCountingVar>());
  const int32_t saves = keeper_.Saves;
  for (int i = 0; i < 3; ++i) global_->BeginMetaChange();
  EXPECT_EQ(ctor_->AlterationDeep(), 1);
  for (int i = 0; i < 3; ++i) global_->EndMetaChange();
  EXPECT_EQ(global_->MetaChangeDepth(), 0);
  EXPECT_FALSE(ctor_->HoldsAlteration());
  EXPECT_EQ(keeper_.Saves, saves + 1);
  EXPECT_EQ(TCountingVar::Saves, 1);
  ASSERT_NE(Decl().ExtData(), nullptr);
  EXPECT_EQ(log_.Events, std::vector<std::string>{"recalculate"});

  // Begin, Begin, Cancel, End: the outermost level commits.
  log_.Events.clear();
  global_->BeginMetaChange();
  global_->BeginMetaChange();
  global_->CancelMetaChange();
  global_->EndMetaChange();
  EXPECT_EQ(keeper_.Saves, saves + 2);
  EXPECT_EQ(TCountingVar::Saves, 2);
  EXPECT_EQ(log_.Events, std::vector<std::string>{"recalculate"});

  // An outermost cancel rolls back and saves nothing.
  global_->BeginMetaChange();
  global_->CancelMetaChange();
  EXPECT_EQ(keeper_.Saves, saves + 2);
  EXPECT_EQ(TCountingVar::Saves, 2);
  EXPECT_FALSE(ctor_->HoldsAlteration());
}

TEST_F(OMGlobalTest, VariablesRoundTripThroughTheExtensionData) {
  global_->SetVar(1, Var(10));
  global_->SetVar(3, Var(30));
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  global_->WriteVars(*maker);
  maker->Enter(2);
  EXPECT_EQ(maker->ReadStr(1), "TOMLocalVar");
  EXPECT_EQ(maker->ReadStr(3), "");
  EXPECT_EQ(maker->ReadStr(5), "TOMLocalVar");
  // A class name that is none of the variable classes is skipped.
  maker->WriteStr(7, "TOMUnknownVar");
  maker->Enter(8);
  maker->WriteInt(1, 40);
  maker->Leave();
  maker->Leave();
  maker->Enter(1);
  EXPECT_EQ(maker->ChildCount(0), 0);
  maker->Leave();

  global_->ClearCaches();
  EXPECT_EQ(global_->VarCount(), 0);
  global_->ReadVars(*maker);
  EXPECT_EQ(global_->VarCount(), 3);
  auto first = std::dynamic_pointer_cast<TOMLocalVar>(global_->GetVarById(1));
  auto third = std::dynamic_pointer_cast<TOMLocalVar>(global_->GetVarById(3));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(first->GetName(), "v10");
  EXPECT_EQ(first->Id, 1);
  EXPECT_EQ(third->GetName(), "v30");
  EXPECT_EQ(third->Id, 3);
  EXPECT_EQ(global_->GetVarById(2), nullptr);
  EXPECT_FALSE(first->IsNew);
  EXPECT_EQ(first->Global, global_.get());
  EXPECT_EQ(global_->VarName(TOMVarAddr(3)), "v30");

  std::vector<int32_t> ids;
  for (std::shared_ptr<TOMCustomVar> var; global_->NextVar(var);) ids.push_back(var->Id);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3}));
}

TEST_F(OMGlobalTest, OpenModesChooseTheFormConfigurations) {
  WriteSettings("[scenario]\npath=scen\n");
  ASSERT_TRUE(CreateDir(dir_ + "/scen"));
  global_->Open(TOMGlobal::omServer, "");
  EXPECT_EQ(global_->FormConfigurations(), nullptr);
  global_->Close();
  EXPECT_FALSE(Exists("scen/ScenarioDesigner.stg") || Exists("scen/Scenario.stg"));

  global_->Open(TOMGlobal::omDesigner, "");
  ASSERT_NE(global_->FormConfigurations(), nullptr);
  EXPECT_TRUE(Exists("scen/ScenarioDesigner.stg"));
  global_->Close();
  EXPECT_EQ(global_->FormConfigurations(), nullptr);

  global_->Open(TOMGlobal::omClient, "");
  EXPECT_TRUE(Exists("scen/Scenario.stg"));
  global_->Close();

  WriteSettings("[scenario]\npath=scen2\n[debug]\nUseScenarioDesigner=1\n");
  ASSERT_TRUE(CreateDir(dir_ + "/scen2"));
  global_->Open(TOMGlobal::omClient, "");
  EXPECT_TRUE(Exists("scen2/ScenarioDesigner.stg"));
  EXPECT_FALSE(Exists("scen2/Scenario.stg"));
  global_->Close();
}

TEST_F(OMGlobalTest, OpenConnectsTheSignalsAndAFailingOpenClosesAgain) {
  WriteSettings("[scenario]\npath=scen\n");
  ASSERT_TRUE(CreateDir(dir_ + "/scen"));
  const int32_t handlers = ctor_->OnRecalculate->HandlerCount();
  global_->Open(TOMGlobal::omServer, "");
  EXPECT_EQ(ctor_->OnRecalculate->HandlerCount(), handlers + 1);
  std::weak_ptr<TOMType> type = global_->GetType(33);
  ctor_->Recalculate();  // the change signal empties the type cache
  EXPECT_TRUE(type.expired());
  global_->Close();
  EXPECT_EQ(ctor_->OnRecalculate->HandlerCount(), handlers);

  // A foreign base store file makes the manager fail.
  const std::string garbage = "not a store";
  WriteBytes(dir_ + "/scen/ScenarioDesigner.stg", std::vector<uint8_t>(garbage.begin(), garbage.end()));
  EXPECT_NE(ErrorOf([&] { global_->Open(TOMGlobal::omDesigner, ""); }), "");
  EXPECT_EQ(global_->FormConfigurations(), nullptr);
  EXPECT_EQ(ctor_->OnRecalculate->HandlerCount(), handlers);
}

TEST_F(OMGlobalTest, TypeNamesMustBeGivenAndUnique) {
  const struct {
    std::string name;
    bool allowDuplicates;
    std::string error;
  } cases[] = {
      {"", false, "Имя не может быть пустым"_cp},
      {"", true, "Имя не может быть пустым"_cp},
      {"K", false, "Имя не уникально"_cp},
      {"K", true, "<no error>"},
      {"k", false, "<no error>"},
      {"Новый"_cp, false, "<no error>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf([&] { global_->CheckTypeName(c.name, c.allowDuplicates); }), c.error)
        << c.name << " " << c.allowDuplicates;
  k_->SetDeleted(true);
  EXPECT_EQ(ErrorOf([&] { global_->CheckTypeName("K", false); }), "<no error>") << "a deleted type";
}

// --- Entities ----------------------------------------------------------------------

TEST_F(OMGlobalTest, AttributesAreCachedAndIteratedOverLiveSlots) {
  std::shared_ptr<TOMType> k = global_->GetType(33);
  std::shared_ptr<TOMAttr> num = k->GetAttr(1);
  EXPECT_EQ(k->GetAttr(1), num);
  EXPECT_EQ(k->GetAttr(3), nullptr) << "a hole";
  EXPECT_EQ(k->GetAttr(99), nullptr);
  EXPECT_EQ(k->GetAttr(0), nullptr);
  EXPECT_EQ(k->AttrCount(), 6);
  std::vector<int32_t> idas;
  for (std::shared_ptr<TOMAttr> attr; k->NextAttr(attr);) idas.push_back(attr->Id);
  EXPECT_EQ(idas, (std::vector<int32_t>{1, 4, 5, 6}));
  EXPECT_TRUE(k->GetAttr(2)->IsDeleted());

  global_->ClearTypeCache();
  EXPECT_NE(global_->GetType(33)->GetAttr(1), num);

  std::vector<int32_t> idss;
  std::shared_ptr<TOMAttr> fresh = global_->GetType(33)->GetAttr(1);
  for (std::shared_ptr<TOMSocket> socket; fresh->NextSocket(socket);) idss.push_back(socket->Id);
  EXPECT_EQ(idss, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(fresh->GetSocket(1), fresh->GetSocket(1));
}

TEST_F(OMGlobalTest, AttributeClassificationAndTexts) {
  MarkReferences();
  std::shared_ptr<TOMType> k = global_->GetType(33);
  // "Num" has no mask of its own and shows its value type's; "Ref" has its own.
  Decl().GetType(15)->IOMask = "#0.00";
  k_->Attrs()->GetAttr(4)->IOMask = "!@";
  k_->Attrs()->GetAttr(4)->RefDescr.RefKind = rkInternal;
  k_->Attrs()->GetAttr(6)->RefDescr.RefKind = rkChain;
  // Physics: "Ref" a single outer value, "Sorted" and "List" external lists; "Num" is a
  // single value too, but of an atom type.
  const struct {
    int32_t ida;
    bool hidden, objectRef, objectList;
    TRefRole role;
    TRelKind relKind;
    bool selectable, outerSingle;
    int32_t listSide;  // the IDA GetListSideAttr gives, 0 for nothing
    std::string ioMask;
    int32_t target;
    std::string text;
  } cases[] = {
      {1, false, false, false, rrNone, rkBUNG, false, false, 0, "#0.00", 15,
       "Attr=K(33).Num(1), ValT=" + Decl().GetType(15)->Name + "(15), []"},
      {4, false, true, false, rrBase, rkInternal, true, true, 4, "!@", 33,
       "Attr=K(33).Ref(4), ValT=K(33), [IsDirect]"},
      {5, true, false, false, rrSorting, rkBUNG, false, false, 0, "", 32,
       "Attr=K(33).Sorted(5), ValT=" + goods_->Name + "(32), []"},
      // No relation is declared, so the list has no inverse attribute to give.
      {6, false, false, true, rrBase, rkChain, false, false, 0, "", 32,
       "Attr=K(33).List(6), ValT=" + goods_->Name + "(32), [IsBackward]"},
  };
  for (const auto& c : cases) {
    std::shared_ptr<TOMAttr> attr = k->GetAttr(c.ida);
    ASSERT_NE(attr, nullptr) << c.ida;
    EXPECT_EQ(attr->IsHidden(), c.hidden) << c.ida;
    EXPECT_EQ(attr->IsObjectRef(), c.objectRef) << c.ida;
    EXPECT_EQ(attr->IsObjectList(), c.objectList) << c.ida;
    EXPECT_EQ(attr->GetRefRole(), c.role) << c.ida;
    EXPECT_EQ(attr->GetRelKind(), c.relKind) << c.ida;
    EXPECT_EQ(attr->IsInternal(), c.relKind == rkInternal) << c.ida;
    EXPECT_EQ(attr->IsSelectableRef(), c.selectable) << c.ida;
    EXPECT_EQ(attr->IsOuterSingleRef(), c.outerSingle) << c.ida;
    std::shared_ptr<TOMAttr> listSide = attr->GetListSideAttr();
    EXPECT_EQ(listSide ? listSide->Id : 0, c.listSide) << c.ida;
    EXPECT_EQ(attr->GetIOMask(), c.ioMask) << c.ida;
    EXPECT_EQ(attr->Target()->Id, c.target) << c.ida;
    EXPECT_EQ(attr->GetText(), c.text);
    EXPECT_EQ(&attr->Owner(), k.get());
  }
  EXPECT_EQ(k->GetAttr(6)->GetInverseAttr(), nullptr);
  EXPECT_FALSE(k->GetAttr(6)->IsSelfRelation());

  // The standard attributes go by identifier: IDA 1 TYPE, 2 DELETED, 3 SELF are service
  // attributes and not ordinary (K's "Num" stands in slot 1); an attribute valued by the
  // superclass is a service attribute too, yet ordinary.
  k_->Attrs()->GetAttr(5)->AType = Decl().GetType(30);
  const struct {
    int32_t ida;
    bool ordinary, service;
  } standards[] = {{1, false, true}, {2, false, true}, {4, true, false}, {5, true, true}};
  for (const auto& c : standards) {
    EXPECT_EQ(k->GetAttr(c.ida)->IsOrdinaryAttr(), c.ordinary) << c.ida;
    EXPECT_EQ(k->GetAttr(c.ida)->IsServiceAttr(), c.service) << c.ida;
  }

  std::unique_ptr<TFuncPnt> point = k->GetAttr(1)->CreateFuncPnt(ifkCalculate, 2);
  EXPECT_EQ(point->GetType(), k_);
  EXPECT_EQ(point->GetAttr(), num_);
  EXPECT_EQ(point->GetKind(), ifkCalculate);
  EXPECT_EQ(point->GetElem(), 2);
  EXPECT_EQ(k->GetText(), "Type=K(33)");
  EXPECT_EQ(EntityText(nullptr), "[nil]");
  EXPECT_EQ(global_->GetType(33)->GetAttr(1)->GetSocket(1)->GetText(), "TOMSocket");

  // The entities' addresses, and the debug texts the access object gives them.
  EXPECT_TRUE(k->GetAttr(4)->CreateAddr().IsEqual(TOMAttrAddr(33, 0, 4)));
  EXPECT_TRUE(k->GetAttr(1)->GetSocket(2)->CreateAddr().IsEqual(TOMSocketAddr(33, 2, 1)));
  EXPECT_EQ(global_->TypeText(TOMTypeAddr(33)), "Type=K(33)");
  EXPECT_EQ(global_->AttrText(TOMAttrAddr(33, 0, 99)), "[nil]");
}

TEST_F(OMGlobalTest, DeletingSocketsAndRefreshingAfterARollback) {
  std::shared_ptr<TOMAttr> num = global_->GetType(33)->GetAttr(1);
  std::shared_ptr<TOMSocket> own = num->GetSocket(1);
  std::shared_ptr<TOMSocket> inherited = num->GetSocket(2);
  EXPECT_FALSE(own->IsInherited());
  EXPECT_TRUE(inherited->IsInherited());

  global_->BeginMetaChange();
  inherited->Delete();
  EXPECT_NE(num_->Sockets()->isPassive(2), 0) << "made passive, the record stays";
  EXPECT_NE(num_->Sockets()->GetSocket(2), nullptr);
  // An own socket's source is deleted: this one is no source socket, which the
  // constructor refuses.
  EXPECT_EQ(ErrorOf([&] { own->Delete(); }), "сокет не является сокетом источника"_cp);
  global_->CancelMetaChange();
  EXPECT_EQ(global_->MetaChangeDepth(), 0);
}

}  // namespace
}  // namespace zn
