// The standard metadata of the meta constructor: the 31 standard types, the system
// entities found by GUID, the shortcuts of the types container, user variables and
// mount points.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omImageSource.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"
#include "objectmodel/declarations/tests/RelationTestSupport.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddSocket;
using test::AddType;
using test::Cp;
using test::ErrorOf;
using test::MakeSmallDeclaration;
using test::MetaConstructorTest;
using test::StandardRows;

// The three standard attributes every class has in its first slots.
void AddClassAttrs(TDeclaration& decl, TType& type) {
  AddAttr(type, "Тип"_cp, decl.GetType(16));
  AddAttr(type, "Удален"_cp, decl.GetType(4));
  AddAttr(type, "Объект"_cp, &type, PhysOuter);
}

// A class under the standard class: the three and the super-object reference.
TType* AddStandardClass(TDeclaration& decl, const std::string& name) {
  TType* type = AddType(decl, name, tkClass, {31});
  AddClassAttrs(decl, *type);
  AddAttr(*type, "суперобъект"_cp, decl.GetType(30), PhysOuter);
  return type;
}

// The parts of the system the fixtures build by hand.
struct TSystem {
  TType* User = nullptr;
  TType* LocalVars = nullptr;
  TType* Internal = nullptr;
  TType* External = nullptr;
  TAttr* UserVars = nullptr;
};

// Every system entity, as a build that made them leaves them (the external-data type
// only when asked).
TSystem AddSystemEntities(TDeclaration& decl, bool withExternal) {
  TSystem s;
  TType* str = decl.GetType(10);
  TType* super = decl.GetType(30);
  s.User = AddStandardClass(decl, "Пользователь"_cp);
  s.User->GUID = std::string(metastd::kUserTypeGUID);
  AddAttr(*s.User, "Login", str)->GUID = std::string(metastd::kLoginGUID);
  AddAttr(*s.User, "Password", str)->GUID = std::string(metastd::kPasswordGUID);
  AddAttr(*s.User, "Рабочие столы"_cp, str)->GUID = std::string(metastd::kDesktopsGUID);
  AddAttr(*s.User, "Конфигурация"_cp, str)->GUID = std::string(metastd::kConfigurationGUID);
  AddAttr(*super, "Корзина"_cp, decl.GetType(29), PhysExternalListOuter)->GUID =
      std::string(metastd::kRecycleBinGUID);
  AddAttr(*super, "Версия данных"_cp, decl.GetType(14))->GUID =
      std::string(metastd::kDataVersionGUID);
  s.LocalVars = AddStandardClass(decl, "Локальные переменные"_cp);
  s.LocalVars->GUID = std::string(metastd::kLocalVarsTypeGUID);
  s.UserVars = AddAttr(*s.User, "Переменные пользователя"_cp, s.LocalVars, PhysOuter);
  s.UserVars->GUID = std::string(metastd::kUserVarsGUID);
  s.UserVars->Store = sf_uservars;
  TAttr* current = AddAttr(*super, "текущий пользователь"_cp, s.User, PhysOuter);
  current->GUID = std::string(metastd::kCurrentUserGUID);
  current->Store = sf_user;
  s.Internal = AddType(decl, "___InternalData", tkClass, {29});
  AddClassAttrs(decl, *s.Internal);
  s.Internal->GUID = std::string(metastd::kInternalDataTypeGUID);
  AddAttr(*super, "", s.Internal, PhysOuter)->GUID = std::string(metastd::kInternalDataAttrGUID);
  AddAttr(*s.Internal, "ID", str)->GUID = std::string(metastd::kIdGUID);
  TAttr* keys = AddAttr(*s.Internal, "Keys", str, PhysInnerList);
  keys->KeyType = str;
  keys->GUID = std::string(metastd::kKeysGUID);
  AddAttr(*s.Internal, "Номер эффективного запуска"_cp, decl.GetType(14))->GUID =
      std::string(metastd::kRunNumberGUID);
  AddAttr(*s.Internal, "Дата первого запуска"_cp, decl.GetType(11))->GUID =
      std::string(metastd::kFirstRunDateGUID);
  if (withExternal) {
    s.External = AddType(decl, "Внешние данные"_cp, tkExternal, {2});
    s.External->GUID = std::string(kExternalDataTypeGUID);
  }
  return s;
}

class StdMetaTest : public MetaConstructorTest {
 protected:
  // Metadata of this version numbers its attributes: the slot serves.
  static void NumberAttrs(TDeclaration& decl) {
    for (int32_t idt = 1; idt <= decl.Types().Count(); ++idt) {
      TAttrs& attrs = *decl.GetType(idt)->Attrs();
      for (int32_t ida = 1; ida <= attrs.Count(); ++ida)
        if (!attrs.isHole(ida) && attrs.GetIDV(ida) == 0) attrs.SetIDV(ida, uint16_t(ida));
    }
  }
  // The small declaration changed by build, stored and bound; some entity carries a
  // conglomerate number, as stored metadata does.
  void Rebind(const std::function<void(TDeclaration&)>& build) {
    std::unique_ptr<TDeclaration> decl = MakeSmallDeclaration();
    decl->GetType(32)->CID = 7;
    build(*decl);
    NumberAttrs(*decl);
    keeper_.Put(*decl);
    ctor_->Reload(keeper_, false);
    saves_ = keeper_.Saves;
    cancels_ = keeper_.Cancels;
    log_.Events.clear();
  }
  TTypes& Types() { return Decl().Types(); }
  TType* TypeNamed(const std::string& name) { return Types().FindByName(name); }
  bool SessionRan() const { return keeper_.Saves != saves_ || keeper_.Cancels != cancels_; }

  int32_t saves_ = 0;
  int32_t cancels_ = 0;
};

// --- Standard metadata ------------------------------------------------------------------

// Pictures of a few names, so that the icons can be told present or absent.
class TTestImages : public TImageSource {
 public:
  PCell ImageCellByName(std::string_view name, int32_t) override {
    Asked.emplace_back(name);
    return name == "types\\list" || name == "types\\clock" ? StrToCell(std::string(name)) : nullptr;
  }
  std::vector<std::string> Asked;
};

TEST_F(StdMetaTest, StandardMetadataHoldsTheStandardTypes) {
  TTestImages images;
  SetImageSource(&images);
  std::unique_ptr<TDeclaration> decl;
  const std::string error =
      ErrorOf([&] { decl = TMetaConstructor::CreateStandardMetadata(nullptr); });
  SetImageSource(nullptr);
  ASSERT_EQ(error, "<no error>");
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(decl->MetaConstructorVersion, 16);
  EXPECT_FALSE(decl->isCreatingStandard);
  ASSERT_EQ(decl->Types().Count(), 31);
  const auto& rows = StandardRows();
  for (int32_t idt = 1; idt <= 31; ++idt) {
    SCOPED_TRACE(idt);
    const TType* type = decl->GetType(idt);
    const auto& row = rows[static_cast<size_t>(idt - 1)];
    EXPECT_EQ(type->Name, Cp(row.Name));
    EXPECT_EQ(type->Kind, row.Kind);
    EXPECT_EQ(type->Exactness, row.Exactness);
    EXPECT_EQ(type->GUID, row.GUID);
    ASSERT_EQ(type->Ancestors().Count(), row.Ancestor == 0 ? 0 : 1);
    if (row.Ancestor != 0) {
      EXPECT_EQ(type->Ancestors().GetItem(1)->IDT, row.Ancestor);
    }
  }
  // Icons by presence: the names the image store knows give pictures.
  EXPECT_NE(decl->GetType(1)->Icon(), nullptr);
  EXPECT_NE(decl->GetType(21)->Icon(), nullptr);
  EXPECT_EQ(decl->GetType(10)->Icon(), nullptr);
  EXPECT_EQ(images.Asked.size(), 31u);
  EXPECT_EQ(images.Asked[14], "types\\NUMBERS 41");
  // The class root holds the three standard attributes.
  const TType* root = decl->GetType(29);
  ASSERT_GE(root->AttrCount(), 3);
  EXPECT_EQ(root->Attrs()->GetAttr(1)->Name, "Тип"_cp);
  EXPECT_EQ(root->Attrs()->GetAttr(1)->AType, decl->GetType(16));
  EXPECT_EQ(root->Attrs()->GetAttr(2)->Name, "Удален"_cp);
  EXPECT_EQ(root->Attrs()->GetAttr(2)->AType, decl->GetType(4));
  EXPECT_EQ(root->Attrs()->GetAttr(3)->Name, "Объект"_cp);
  EXPECT_EQ(root->Attrs()->GetAttr(3)->AType, root);
}

// --- System entities --------------------------------------------------------------------

TEST_F(StdMetaTest, EnsuringPresentSystemEntitiesOpensNoSession) {
  Rebind([&](TDeclaration& d) { AddSystemEntities(d, true); });
  const std::vector<uint8_t> before = test::SavedBytes(Decl());
  ctor_->EnsureSystemEntities();
  EXPECT_FALSE(SessionRan());
  EXPECT_TRUE(log_.Events.empty());
  EXPECT_EQ(test::SavedBytes(Decl()), before);
  // The shortcuts are those of the entities found.
  TTypes& types = Types();
  EXPECT_EQ(types.Cache[tcsUserType], TypeNamed("Пользователь"_cp));
  EXPECT_EQ(types.Cache[tcsLocalVarsType], TypeNamed("Локальные переменные"_cp));
  EXPECT_EQ(types.Cache[tcsExternalDataType], TypeNamed("Внешние данные"_cp));
  EXPECT_EQ(types.Cache[tcsInternalDataType], TypeNamed("___InternalData"));
  EXPECT_EQ(types.Cache[tcsUserVarsAttr],
            TypeNamed("Пользователь"_cp)->FindAttrByGUID(metastd::kUserVarsGUID));
  EXPECT_EQ(types.Cache[tcsInternalDataAttr],
            types.GetType(30)->FindAttrByGUID(metastd::kInternalDataAttrGUID));
  EXPECT_EQ(types.Cache[tcsFirstRunDateAttr],
            TypeNamed("___InternalData")->FindAttrByGUID(metastd::kFirstRunDateGUID));
}

TEST_F(StdMetaTest, EnsuringMakesOnlyTheMissingExternalDataType) {
  Rebind([&](TDeclaration& d) { AddSystemEntities(d, false); });
  const int32_t count = Types().Count();
  const std::string error = ErrorOf([&] { ctor_->EnsureSystemEntities(); });
  ASSERT_EQ(error, "<no error>");
  ASSERT_EQ(Types().Count(), count + 1);
  const TType* external = Types().GetType(count + 1);
  EXPECT_EQ(external->Name, "Внешние данные"_cp);
  EXPECT_EQ(external->Kind, tkExternal);
  EXPECT_EQ(external->GUID, kExternalDataTypeGUID);
  ASSERT_EQ(external->Ancestors().Count(), 1);
  EXPECT_EQ(external->Ancestors().GetItem(1)->IDT, 2);
  EXPECT_EQ(keeper_.Saves, saves_ + 1);
  EXPECT_EQ(Types().Cache[tcsExternalDataType], external);
}

TEST_F(StdMetaTest, EnsuringMakesMissingAttributesInOneSession) {
  Rebind([&](TDeclaration& d) {
    TSystem s = AddSystemEntities(d, true);
    // A build without these two.
    for (TAttr* a : {s.User->FindAttrByGUID(metastd::kPasswordGUID),
                     s.Internal->FindAttrByGUID(metastd::kKeysGUID)})
      a->GUID.clear();
  });
  ctor_->EnsureSystemEntities();
  EXPECT_EQ(keeper_.Saves, saves_ + 1);
  TType* user = TypeNamed("Пользователь"_cp);
  const TAttr* password = user->FindAttrByGUID(metastd::kPasswordGUID);
  ASSERT_NE(password, nullptr);
  EXPECT_NE(password->IDA, user->FindAttr("Password")->IDA);  // a new one, not the old
  EXPECT_EQ(password->AType, Types().GetType(10));
  EXPECT_EQ(password->Physic, PhysPlain);
  EXPECT_EQ(password->Store, sf_std);
  const TAttr* keys = TypeNamed("___InternalData")->FindAttrByGUID(metastd::kKeysGUID);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->Physic, PhysInnerList);
  EXPECT_EQ(keys->KeyType, Types().GetType(10));
  EXPECT_EQ(Types().Cache[tcsPasswordAttr], password);
  EXPECT_EQ(Types().Cache[tcsKeysAttr], keys);
  // A second run finds everything.
  const int32_t saves = keeper_.Saves;
  ctor_->EnsureSystemEntities();
  EXPECT_EQ(keeper_.Saves, saves);
}

// With the registry of the relations' tests, whose functionals fit the attributes.
class StdMetaRelationTest : public StdMetaTest {
 protected:
  void SetUp() override {
    StdMetaTest::SetUp();
    // The default functional of a single value takes its value through one parameter.
    relations_.InDecl(1).params.Add("=").acceptsSeveral = true;
    SetFuncManager(&relations_);
  }
  test::TRelationFuncManager relations_;
};

// Metadata of the old embedding needs no mount point for the user variables.
TEST_F(StdMetaRelationTest, EnsuringFillsStandardMetadataInOneSession) {
  std::unique_ptr<TDeclaration> standard = TMetaConstructor::CreateStandardMetadata(nullptr);
  keeper_.Put(*standard);
  ctor_->Reload(keeper_, false);
  Decl().isOldEmbedding = true;
  const int32_t saves = keeper_.Saves;
  ASSERT_EQ(ErrorOf([&] { ctor_->EnsureSystemEntities(); }), "<no error>");
  EXPECT_EQ(keeper_.Saves, saves + 1);
  TTypes& types = Types();
  ASSERT_EQ(types.Count(), 35);
  for (int32_t slot = tcsExternalDataType; slot <= tcsFirstRunDateAttr; ++slot)
    EXPECT_NE(types.Cache[static_cast<size_t>(slot)], nullptr) << slot;
  struct {
    int32_t slot;
    uint8_t kind;
    int32_t ancestor;
  } typeRows[] = {{tcsUserType, tkClass, 31},
                  {tcsLocalVarsType, tkClass, 31},
                  {tcsInternalDataType, tkClass, 29},
                  {tcsExternalDataType, tkExternal, 2}};
  for (const auto& r : typeRows) {
    SCOPED_TRACE(r.slot);
    const auto* type = dynamic_cast<const TType*>(types.Cache[static_cast<size_t>(r.slot)]);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->Kind, r.kind);
    EXPECT_EQ(type->Ancestors().GetItem(1)->IDT, r.ancestor);
  }
  const auto attrAt = [&](int32_t slot) {
    return dynamic_cast<const TAttr*>(types.Cache[static_cast<size_t>(slot)]);
  };
  EXPECT_EQ(attrAt(tcsPasswordAttr)->AType, types.GetType(10));
  EXPECT_EQ(attrAt(tcsPasswordAttr)->Physic, PhysPlain);
  EXPECT_EQ(attrAt(tcsRecycleBinAttr)->Physic, PhysExternalListOuter);
  EXPECT_EQ(attrAt(tcsRecycleBinAttr)->AType, types.GetType(29));
  EXPECT_EQ(attrAt(tcsCurrentUserAttr)->Store, sf_user);
  EXPECT_EQ(attrAt(tcsCurrentUserAttr)->AType, types.Cache[tcsUserType]);
  EXPECT_EQ(attrAt(tcsKeysAttr)->KeyType, types.GetType(10));
  EXPECT_EQ(attrAt(tcsFirstRunDateAttr)->Exactness, 3);
  EXPECT_EQ(TMetaConstructor::GetRefKind(attrAt(tcsUserVarsAttr)), rkEmbedding);
  EXPECT_EQ(attrAt(tcsUserVarsAttr)->Name, "Переменные пользователя"_cp);
  EXPECT_EQ(attrAt(tcsInternalDataAttr)->GetRefType(), types.Cache[tcsInternalDataType]);
  // Everything is found the next time.
  ctor_->EnsureSystemEntities();
  EXPECT_EQ(keeper_.Saves, saves + 1);
}

// The local variables are embedded in the user: the relation needs their mount point,
// which is made when missing and used when there.
TEST_F(StdMetaRelationTest, EnsuringMakesTheUserVariablesWithOneMountPoint) {
  for (bool hasMount : {false, true}) {
    SCOPED_TRACE(hasMount);
    Rebind([&](TDeclaration& d) {
      // A build without the user variables: the attribute the helper made is a plain
      // one of another name, so that the made one keeps its own.
      TSystem s = AddSystemEntities(d, true);
      s.UserVars->GUID.clear();
      s.UserVars->Store = sf_std;
      s.UserVars->Name = "прежние переменные"_cp;
      if (hasMount) {
        // As making one leaves it: with the default functional of a single value.
        TAttr* mount = AddAttr(*s.LocalVars, "MountPoint", d.GetType(29), PhysOuter);
        mount->SetOption(TAttr::isMount, true);
        mount->SetCalcFunc(
            FuncManager().CreateFunc(fkIncoming, FuncManager().GetDefaultInFunc(false)));
      }
    });
    const std::string error = ErrorOf([&] { ctor_->EnsureSystemEntities(); });
    ASSERT_EQ(error, "<no error>");
    EXPECT_EQ(keeper_.Saves, saves_ + 1);
    TType* user = TypeNamed("Пользователь"_cp);
    TType* localVars = TypeNamed("Локальные переменные"_cp);
    const TAttr* vars = user->FindAttrByGUID(metastd::kUserVarsGUID);
    ASSERT_NE(vars, nullptr);
    EXPECT_EQ(vars->Name, "Переменные пользователя"_cp);
    EXPECT_EQ(TMetaConstructor::GetRefKind(vars), rkEmbedding);
    EXPECT_EQ(vars->GetRefType(), localVars);
    int32_t mounts = 0;
    TAttr* a = nullptr;
    while (localVars->NextAttr(a)) mounts += a->HasOption(TAttr::isMount) ? 1 : 0;
    EXPECT_EQ(mounts, 1);
    EXPECT_EQ(Types().Cache[tcsUserVarsAttr], vars);
  }
}

// --- Shortcuts --------------------------------------------------------------------------

TEST_F(StdMetaTest, UserVariablesShortcutNeedsTheLocalVariablesType) {
  Rebind([&](TDeclaration& d) { AddSystemEntities(d, true); });
  TTypes& types = Types();
  ctor_->FillSystemShortcuts();
  ASSERT_NE(types.Cache[tcsUserVarsAttr], nullptr);
  // Without the local-variables type the user variables lead nowhere.
  TypeNamed("Локальные переменные"_cp)->GUID.clear();
  ctor_->FillSystemShortcuts();
  EXPECT_EQ(types.Cache[tcsLocalVarsType], nullptr);
  EXPECT_EQ(types.Cache[tcsUserVarsAttr], nullptr);
  EXPECT_NE(types.Cache[tcsLoginAttr], nullptr);
}

// --- Mount points -----------------------------------------------------------------------

TEST_F(StdMetaTest, MountPointIsCreatedOncePerClass) {
  TType* place = nullptr;
  Rebind([&](TDeclaration& d) {
    place = AddType(d, "Склад"_cp, tkClass, {29});
    AddClassAttrs(d, *place);
  });
  place = TypeNamed("Склад"_cp);
  EXPECT_EQ(ctor_->GetMountPointAttr(place->IDT), nullptr);
  TAttr* mount = ctor_->CreateMountPoint(place->IDT);
  ASSERT_NE(mount, nullptr);
  EXPECT_EQ(keeper_.Saves, saves_ + 1);
  EXPECT_EQ(mount->Name, "MountPoint");
  EXPECT_TRUE(mount->HasOption(TAttr::isMount));
  EXPECT_EQ(mount->AType, Types().GetType(29));
  EXPECT_EQ(mount->Physic, PhysOuter);
  ASSERT_NE(mount->CalcFunc(), nullptr);
  EXPECT_EQ(mount->CalcFunc()->ClassName(), "TInFunc_AnySimpleEqualWithoutUnset");
  // A conglomerate of its own, above every stored number.
  EXPECT_GT(mount->CID, 7);
  EXPECT_EQ(ctor_->GetMountPointAttr(place->IDT), mount);

  const std::vector<uint8_t> after = test::SavedBytes(Decl());
  const int32_t saves = keeper_.Saves;
  EXPECT_EQ(ErrorOf([&] { ctor_->CreateMountPoint(place->IDT); }),
            "Класс уже содержит точку монтажа"_cp);
  EXPECT_EQ(keeper_.Saves, saves);
  EXPECT_EQ(test::SavedBytes(Decl()), after);
}

TEST_F(StdMetaTest, MountPointIsRefusedInOldEmbedding) {
  Rebind([&](TDeclaration&) {});
  Decl().isOldEmbedding = true;
  EXPECT_EQ(ErrorOf([&] { ctor_->CreateMountPoint(32); }),
            "Точка монтажа не может быть создана в старых сборках."_cp);
  EXPECT_FALSE(SessionRan());
  EXPECT_EQ(ctor_->GetMountPointAttr(32), nullptr);
}

// --- User variables ---------------------------------------------------------------------

class UserVarTest : public StdMetaTest {
 protected:
  // A user class "Заказ" under the class root with its standard attributes and "Сумма"
  // (IDA 5); with made, "Сумма" is a user variable as making one leaves it: computed
  // (default functional, dynamic) from its copy among the local variables, whose store
  // kind is copyStore, through a reverse socket over the user-variables attribute.
  void Build(bool made, uint8_t copyStore = sf_std) {
    Rebind([&](TDeclaration& d) {
      TSystem s = AddSystemEntities(d, true);
      TType* order = AddType(d, "Заказ"_cp, tkClass, {29});
      AddClassAttrs(d, *order);
      AddAttr(*order, "Покупатель"_cp, order, PhysOuter);  // slot 4 is a standard one
      TAttr* sum = AddAttr(*order, "Сумма"_cp, d.GetType(15));
      TAttr* vars = AddAttr(*order, "", s.LocalVars, PhysOuter);
      vars->Store = sf_uservars;
      if (!made) return;
      TAttr* copy = AddAttr(*s.LocalVars, "Сумма"_cp, d.GetType(15));
      copy->Store = copyStore;
      TSocket* source = AddSocket(*copy);
      source->Kind = skMain;
      source->Vector = svOut;
      TSocket* get = AddSocket(*vars);
      get->Kind = skTrpGet;
      get->Vector = svOut;
      get->GetA = copy;
      get->GetS = source;
      sum->Store = sf_dynamic;
      sum->SetCalcFunc(FuncManager().CreateFunc(fkIncoming, 1));
      TSocket* main = AddSocket(*sum);
      main->Kind = skMain;
      main->Vector = svIn;
      main->InFuncKind = ifkCalculate;
      main->INParam = 1;
      main->GetA = vars;
      main->GetS = get;
      main->SetOption(TSocket::REVERSE, true);
    });
    order_ = TypeNamed("Заказ"_cp);
  }
  TAttr* Sum() { return order_->Attrs()->GetAttr(5); }
  // A second MakeUserVar of "Сумма" logs the redundant call, raises and changes nothing.
  void ExpectSecondCallRefused() {
    const std::vector<uint8_t> before = test::SavedBytes(Decl());
    const size_t lines = ConstructorLines().size();
    EXPECT_EQ(ErrorOf([&] { ctor_->MakeUserVar(order_, 5); }),
              "атрибут не может стать пользовательской переменной"_cp);
    const std::vector<std::string> after = ConstructorLines();
    ASSERT_EQ(after.size(), lines + 1);
    EXPECT_EQ(after.back(), "лишний вызов: атрибут уже является пользовательской переменной"_cp);
    EXPECT_EQ(test::SavedBytes(Decl()), before);
  }

  TType* order_ = nullptr;
};

TEST_F(UserVarTest, RefusalsOfMakeUserVar) {
  Build(false);
  struct {
    const char* what;
    std::function<void()> call;
    std::string error;
  } cases[] = {
      {"SELF", [&] { ctor_->MakeUserVar(order_, 3); },
       "системный атрибут не может стать пользовательской переменной"_cp},
      {"TYPE", [&] { ctor_->MakeUserVar(order_, 1); },
       "системный атрибут не может стать пользовательской переменной"_cp},
      {"a class under the standard class", [&] { ctor_->MakeUserVar(Types().GetType(32), 2); },
       "тип данных не позволяет создавать локальную пременную"_cp},
      {"a standard type", [&] { ctor_->MakeUserVar(Types().GetType(30), 1); },
       "тип данных не позволяет создавать локальную пременную"_cp},
  };
  const std::vector<uint8_t> before = test::SavedBytes(Decl());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf(c.call), c.error);
  }
  EXPECT_EQ(test::SavedBytes(Decl()), before);
  EXPECT_FALSE(ctor_->IsUserVar(order_, 5));
  EXPECT_TRUE(ctor_->CanMakeUserVar(order_, 5));
}

TEST_F(UserVarTest, UserVariableIsRecognisedAndNotMadeTwice) {
  Build(true);
  EXPECT_TRUE(ctor_->IsUserVar(order_, 5));
  TAttr* vars = nullptr;
  ASSERT_TRUE(ctor_->FindUserVarsAttr(order_, vars));
  EXPECT_EQ(vars->IDA, 6);
  ExpectSecondCallRefused();
  EXPECT_FALSE(SessionRan());
  // Without its reverse flag the socket makes no user variable.
  Sum()->Sockets()->GetSocket(1)->SetOption(TSocket::REVERSE, false);
  EXPECT_FALSE(ctor_->IsUserVar(order_, 5));
}

// The real call: the copy among the local variables holds the values, the attribute is
// computed from it through a reverse socket; a second call changes nothing; unmaking
// gives back the store kind the attribute had. Without a user-variables attribute the
// class gets one.
TEST_F(UserVarTest, MakingAUserVariableAndUnmakingIt) {
  // The default functional takes one source that can be written back, and the equality
  // at the source end accepts that.
  registry_.InDecl(1).params.Add("=*").canReverse = true;
  registry_.OutDecl(1).reversible = true;
  struct {
    const char* what;
    uint8_t store;
    bool withVars;
  } cases[] = {
      {"stored, with the user-variables attribute", sf_std, true},
      {"per user, without the user-variables attribute", sf_user, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rebind([&](TDeclaration& d) {
      TSystem s = AddSystemEntities(d, true);
      TType* order = AddType(d, "Заказ"_cp, tkClass, {29});
      AddClassAttrs(d, *order);
      AddAttr(*order, "Покупатель"_cp, order, PhysOuter);
      AddAttr(*order, "Сумма"_cp, d.GetType(15))->Store = c.store;
      if (c.withVars) AddAttr(*order, "", s.LocalVars, PhysOuter)->Store = sf_uservars;
    });
    order_ = TypeNamed("Заказ"_cp);
    const int32_t localVarsAttrs = TypeNamed("Локальные переменные"_cp)->AttrCount();
    ctor_->BeginAlteration();
    ctor_->MakeUserVar(order_, 5);
    ctor_->EndAlteration(true);
    EXPECT_EQ(keeper_.Saves, saves_ + 1);
    order_ = TypeNamed("Заказ"_cp);
    EXPECT_TRUE(ctor_->IsUserVar(order_, 5));
    TAttr* vars = nullptr;
    ASSERT_TRUE(ctor_->FindUserVarsAttr(order_, vars));
    EXPECT_EQ(vars->IDA, 6);
    EXPECT_EQ(vars->Store, sf_uservars);
    EXPECT_EQ(Sum()->Store, sf_dynamic);
    ASSERT_NE(Sum()->CalcFunc(), nullptr);
    // The copy keeps the attribute's name, value type and store kind.
    const TType* localVars = TypeNamed("Локальные переменные"_cp);
    ASSERT_EQ(localVars->AttrCount(), localVarsAttrs + 1);
    const TAttr* copy = localVars->Attrs()->GetAttr(localVars->AttrCount());
    EXPECT_EQ(copy->Name, "Сумма"_cp);
    EXPECT_EQ(copy->AType, Types().GetType(15));
    EXPECT_EQ(copy->Store, c.store);

    ExpectSecondCallRefused();

    ctor_->BeginAlteration();
    ctor_->UnmakeUserVar(order_, 5);
    ctor_->EndAlteration(true);
    order_ = TypeNamed("Заказ"_cp);
    EXPECT_EQ(Sum()->Store, c.store);
    EXPECT_EQ(Sum()->CalcFunc(), nullptr);
    EXPECT_FALSE(ctor_->IsUserVar(order_, 5));
  }
}

TEST_F(UserVarTest, UnmakingGivesBackTheStoreKindOfTheCopy) {
  for (uint8_t store : {uint8_t(sf_std), uint8_t(sf_user)}) {
    SCOPED_TRACE(int(store));
    Build(true, store);
    ctor_->BeginAlteration();
    ctor_->UnmakeUserVar(order_, 5);
    ctor_->EndAlteration(true);
    order_ = TypeNamed("Заказ"_cp);
    EXPECT_EQ(Sum()->Store, store);
    EXPECT_EQ(Sum()->CalcFunc(), nullptr);
    EXPECT_FALSE(ctor_->IsUserVar(order_, 5));
  }
}

TEST_F(UserVarTest, UnmakingWithoutTheCopyStoresTheValues) {
  Build(true, sf_user);
  // The chain ends before the local variables: the kind cannot be known.
  order_->Attrs()->GetAttr(6)->Sockets()->GetSocket(1)->GetS = nullptr;
  ctor_->BeginAlteration();
  ctor_->UnmakeUserVar(order_, 5);
  ctor_->EndAlteration(true);
  order_ = TypeNamed("Заказ"_cp);
  EXPECT_EQ(Sum()->Store, sf_std);
  EXPECT_EQ(Sum()->CalcFunc(), nullptr);
}

TEST_F(UserVarTest, UnmakingAnOrdinaryAttributeChangesNothing) {
  Build(false);
  ctor_->BeginAlteration();
  ctor_->UnmakeUserVar(order_, 5);
  ctor_->EndAlteration(true);
  const TAttr* sum = TypeNamed("Заказ"_cp)->Attrs()->GetAttr(5);
  EXPECT_EQ(sum->Store, sf_std);
  EXPECT_EQ(sum->AType, Types().GetType(15));
}

}  // namespace
}  // namespace zn
