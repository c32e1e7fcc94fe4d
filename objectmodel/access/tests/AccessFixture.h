// The fixture of the access layer's tests: the engine tests' transaction engine, in a
// start folder of its own, over a data engine whose object creation makes the object
// (its class at IDA 1), adds it to its type's list on the super-object and makes it
// current; the engine's action classes registered, so that actions are recorded.
//
// The model: the standard types (logic, string, date, event and number with their atom
// classes) and, by IDA,
//   super-object (IDT 30): 1 "Класс", 2 "Удален", 3 "Версия данных", 4 "Users" (the
//     users), 5 "Things" (the T objects)
//   "Пользователь": 1 "Класс", 2 "Удален", 3 "Объект", 4 super-object reference (its
//     reverse "Users"), 5 "Login", 6 "Password"
//   "T": 1 to 4 as the user's (reverse "Things"), 5 "Num" number, 6 "Text" string, 7
//     "Flag" logic, 8 "Day" date, 9 "When" event, 10 "Ref" reference to T, 11 "Tags"
//     inner list of strings keyed by number, 12 "Links" outer list of references to T,
//     13 "Calc" number calculated by TFailingCalc (the object's IDO, or a failure for the
//     IDOs in FailIdos)
// The root object (IDO 1) is stored by SetUp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/tests/TransactionFixture.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/omTrActionRealization.h"
#include "objectmodel/engine/transactions/omTransactionActions.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn::test {

inline constexpr uint8_t kPhysOuterRef = 0x08;
inline constexpr uint8_t kPhysInnerList = 0x10;
inline constexpr uint8_t kPhysOuterList = 0x28;

// IDAs of the model.
enum : int32_t { kSuperVersion = 3, kSuperUsers = 4, kSuperThings = 5 };
enum : int32_t { kLogin = 5, kPassword = 6 };
enum : int32_t {
  kNum = 5, kText, kFlag, kDay, kWhen, kRef, kTags, kLinks, kCalc
};

// The object's IDO as its value; raises for the IDOs of FailIdos.
class TFailingCalc : public TTestCalcFunc {
  ZN_CLASS(TFailingCalc, TCalcIncomingFunc)

 public:
  void Execute(TInExec& exec, bool) override {
    auto& in = static_cast<TFullInExec&>(exec);
    const uint32_t ido = static_cast<TStructValImpl&>(*in.GetObjPnt()).GetIdo();
    if (FailIdos.contains(ido)) RaiseError("сбой пересчета"_cp);
    in.GetSingleModifier()->SetNewValue(
        TAtomValImpl::Create(TAtomFloat::CreateValue(ido), in.GetAttr()->AType));
  }
  static inline std::set<uint32_t> FailIdos;
};

class TAccessDataEngine : public TTestDataEngine {
 public:
  uint32_t CreateNewObject(int32_t idt, uint32_t ido) override {
    if (++Created == FailCreateAt) RaiseError("сбой создания объекта"_cp);
    TType* type = GetDeclaration()->GetType(idt);
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateNewObject(*type, ido);
    object->WriteValue(1, 0, TAtomValImpl::Create(TAtomFloat::CreateValue(idt), nullptr).get());
    const uint32_t made = object->GetIdo();
    const TAttr* super = type->SuperObjectAttr();
    if (super != nullptr && super->OppositeAttr != nullptr) {
      std::unique_ptr<TStructValImpl> root = TStructValImpl::CreateByIdo(kRootObjectIdo);
      std::unique_ptr<TCustomVal> node = root->GetAttrVal(super->OppositeAttr->IDA, 0);
      auto& list = dynamic_cast<TListVal&>(*node);
      list.Add(nullptr, TAtomDataAddr::CreateIdo(made).get());
      root->WriteValue(super->OppositeAttr->IDA, 0, &list);
    }
    SetCurrentObject(std::move(object));
    return made;
  }
  int32_t Created = 0;
  int32_t FailCreateAt = 0;  // the creation that fails, counted from 1; 0: none
};

class AccessTest : public TransactionTest {
 protected:
  void SetUp() override {
    dir_ = CreatePrivateTempFile("", "acc", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    oldStart_ = GetStartDir();
    ASSERT_TRUE(SetCurrentDir(dir_));
    RememberStartDir();
    WriteSettings("");
    TransactionTest::SetUp();
    RegisterTransactionActions();
    SetFuncManager(&registry_);
    TFailingCalc::FailIdos.clear();
    BuildModel(Engine());
    Modify([&] {
      TActionCreateNewObject root;
      root.SetTypeId(super_->IDT);
      root.SetIdo(kRootObjectIdo);
      ASSERT_TRUE(Context().ExecuteAction(root));
    });
    data_->Created = 0;
  }
  void TearDown() override {
    if (CurrentSessionContext() != nullptr) Engine().EmergencyClose();
    SetFuncManager(nullptr);
    TransactionTest::TearDown();
    SetCurrentDir(oldStart_);
    RememberStartDir();
    UnregisterAppConfig();
    RegisterAppConfig();
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
  }
  std::unique_ptr<TDataEngineImpl> MakeDataEngine() override {
    auto engine = std::make_unique<TAccessDataEngine>();
    data_ = engine.get();
    return engine;
  }

  // The ini text of the start folder; the configuration is loaded again.
  void WriteSettings(std::string_view ini) {
    WriteBytes(Path("zenbar.ini"), std::vector<uint8_t>(ini.begin(), ini.end()));
    UnregisterAppConfig();
    RegisterAppConfig();
  }
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // Installs the model in the engine; the members name its types.
  void BuildModel(TTransactionEngineImpl& engine) {
    auto decl = std::make_unique<TDeclaration>();
    decl_ = decl.get();
    AddStandardTypes(*decl_);
    decl_->GetType(4)->SetAtomClass(&TAtomLogic::StaticClass());
    decl_->GetType(10)->SetAtomClass(&TAtomString::StaticClass());
    decl_->GetType(11)->SetAtomClass(&TAtomDate::StaticClass());
    decl_->GetType(13)->SetAtomClass(&TAtomEvent::StaticClass());
    decl_->GetType(15)->SetAtomClass(&TAtomFloat::StaticClass());
    TType* logic = decl_->GetType(4);
    TType* text = decl_->GetType(10);
    number_ = decl_->GetType(15);
    super_ = decl_->GetType(30);
    AddAttr(*super_, "Класс"_cp, number_);
    AddAttr(*super_, "Удален"_cp, logic);
    AddAttr(*super_, "Версия данных"_cp, number_)->GUID = std::string(metastd::kDataVersionGUID);
    user_ = AddType(*decl_, "Пользователь"_cp, tkClass, {31});
    user_->GUID = std::string(metastd::kUserTypeGUID);
    thing_ = AddType(*decl_, "T", tkClass, {31});
    TAttr* users = AddAttr(*super_, "Users", user_, kPhysOuterList);
    TAttr* things = AddAttr(*super_, "Things", thing_, kPhysOuterList);
    for (TType* type : {user_, thing_}) {
      AddAttr(*type, "Класс"_cp, number_);
      AddAttr(*type, "Удален"_cp, logic);
      AddAttr(*type, "Объект"_cp, type, kPhysOuterRef);
      AddAttr(*type, "суперобъект"_cp, super_, kPhysOuterRef)->OppositeAttr =
          type == user_ ? users : things;
    }
    AddAttr(*user_, "Login", text)->GUID = std::string(metastd::kLoginGUID);
    AddAttr(*user_, "Password", text)->GUID = std::string(metastd::kPasswordGUID);
    AddAttr(*thing_, "Num", number_);
    AddAttr(*thing_, "Text", text);
    AddAttr(*thing_, "Flag", logic);
    AddAttr(*thing_, "Day", decl_->GetType(11))->Exactness = 3;   // days
    AddAttr(*thing_, "When", decl_->GetType(13))->Exactness = 6;  // seconds
    AddAttr(*thing_, "Ref", thing_, kPhysOuterRef);
    AddAttr(*thing_, "Tags", text, kPhysInnerList)->KeyType = number_;
    AddAttr(*thing_, "Links", thing_, kPhysOuterList);
    AddAttr(*thing_, "Calc", number_)->SetCalcFunc(std::make_unique<TFailingCalc>());
    decl_->GUID = "{11111111-2222-3333-4444-555555555555}";
    decl_->VersionNum = 1;
    engine.SetMetadataFromDeclaration(std::move(decl), false);
  }

  // A new T object written straight into the thread's write state; the body fills it.
  uint32_t NewThing(const std::function<void(TStructValImpl&)>& fill = {}, uint32_t ido = 0) {
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateNewObject(*thing_, ido);
    object->WriteValue(1, 0, Number(thing_->IDT).get());
    if (fill) fill(*object);
    return object->GetIdo();
  }
  std::unique_ptr<TAtomValImpl> Number(long double value) {
    return TAtomValImpl::Create(TAtomFloat::CreateValue(value), number_);
  }
  std::unique_ptr<TAtomValImpl> Text(std::string_view value) {
    return TAtomValImpl::Create(TAtomString::CreateValue(value), decl_->GetType(10));
  }
  std::unique_ptr<TAtomValImpl> Ref(uint32_t ido) {
    auto node = TAtomValImpl::Create(TAtomDataAddr::CreateIdo(ido), thing_);
    node->SetMethod(vmOutside);
    return node;
  }
  // Appends references to the IDOs to the object's outer list attribute.
  static void AddRefs(TStructValImpl& object, int32_t ida, const std::vector<uint32_t>& idos) {
    std::unique_ptr<TCustomVal> node = object.GetAttrVal(ida, 0);
    auto& list = dynamic_cast<TListVal&>(*node);
    for (uint32_t ido : idos) list.Add(nullptr, TAtomDataAddr::CreateIdo(ido).get());
    object.WriteValue(ida, 0, &list);
  }

  // The number of actions of each journaled transaction, from the one at index first.
  std::vector<int32_t> JournaledActionCounts(size_t first = 0) {
    std::vector<int32_t> counts;
    const std::vector<TJournaled> journal = service_->Journal();
    for (size_t i = first; i < journal.size(); ++i) {
      std::unique_ptr<TTransaction> record =
          TTransaction::CreateOver(const_cast<uint8_t*>(journal[i].Record.data()), false);
      counts.push_back(record->MainList().Count());
    }
    return counts;
  }
  int32_t LinesOf(std::string_view channel, std::string_view utf8Line) {
    int32_t n = 0;
    for (const std::string& line : LogLines(channel))
      if (line == utf8Line) ++n;
    return n;
  }

  std::string dir_, oldStart_;
  // Its outgoing functionals write what they are given.
  TWaveFuncManager registry_;
  TAccessDataEngine* data_ = nullptr;  // the engine's
  TDeclaration* decl_ = nullptr;       // the data engine's
  TType* number_ = nullptr;
  TType* super_ = nullptr;
  TType* user_ = nullptr;
  TType* thing_ = nullptr;
};

}  // namespace zn::test
