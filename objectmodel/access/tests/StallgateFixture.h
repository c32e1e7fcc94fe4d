// A small model of the market configuration for the tests of its data-version task and
// its imports: the Stallgate metadata GUID, and only the types and attributes (at their
// ids) that the checked steps and imports touch; every other id is a placeholder type or
// a hole in an attribute map.
//
// Class types have IDA 1 to 4 as the access fixture's, their objects listed on the
// super-object. Sub-objects that the configuration reaches as "(a,1)->b" are objects of
// a document type that the data engine makes with their owner and refers to from element
// 1 of a. Keyed lists of the super-object are inner lists keyed by text.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "objectmodel/access/DataVersionAlteration.h"
#include "objectmodel/access/StallgateImports.h"
#include "objectmodel/access/StallgateTaskDVAlt.h"
#include "objectmodel/access/tests/AccessFixture.h"

namespace zn::test {

// Ids of the model (those of the configuration) beyond the steps' own.
inline constexpr int32_t kUserIdt = 32;
inline constexpr int32_t kImageIdt = 33;
inline constexpr int32_t kDocIdt = 216;
inline constexpr int32_t kSettingsIdt = 217;
// The type of object 1896, which documents refer to.
inline constexpr int32_t kDocKindIdt = 218;
// An array of references to outer objects.
inline constexpr uint8_t kArrayOuterRef = 0x88;

// Makes the document objects of a new object's sub-object attributes.
class TStallgateDataEngine : public TAccessDataEngine {
 public:
  uint32_t CreateNewObject(int32_t idt, uint32_t ido) override {
    const uint32_t made = TAccessDataEngine::CreateNewObject(idt, ido);
    const auto it = SubObjects.find(idt);
    if (it == SubObjects.end()) return made;
    TDeclaration* declaration = GetDeclaration();
    TStructValImpl* owner = ThreadContextImpl().GetCurrentObject();
    for (int32_t ida : it->second) {
      std::unique_ptr<TStructValImpl> doc =
          TStructValImpl::CreateNewObject(*declaration->GetType(kDocIdt), 0);
      doc->WriteValue(1, 0, TAtomValImpl::Create(TAtomFloat::CreateValue(kDocIdt), nullptr).get());
      auto ref = TAtomValImpl::Create(TAtomDataAddr::CreateIdo(doc->GetIdo()),
                                      declaration->GetType(kDocIdt));
      ref->SetMethod(vmOutside);
      owner->WriteValue(ida, 1, ref.get());
    }
    return made;
  }
  // By IDT, the attributes whose element 1 holds a document.
  std::map<int32_t, std::vector<int32_t>> SubObjects = {
      {34, {6, 8}}, {50, {19}}, {51, {21, 24}}};
};

class StallgateTest : public AccessTest {
 protected:
  void SetUp() override {
    AccessTest::SetUp();
    BuildStallgateModel();
    Modify([&] {
      TActionCreateNewObject kind;
      kind.SetTypeId(kDocKindIdt);
      kind.SetIdo(1896);
      ASSERT_TRUE(Context().ExecuteAction(kind));
    });
    // The tests run their own tasks alone.
    UnregisterDataVersionAlteration();
    RegisterDataVersionAlteration(false);
  }
  void TearDown() override {
    UnregisterDataVersionAlteration();
    RegisterDataVersionAlteration();
    AccessTest::TearDown();
  }
  std::unique_ptr<TDataEngineImpl> MakeDataEngine() override {
    auto engine = std::make_unique<TStallgateDataEngine>();
    data_ = engine.get();
    return engine;
  }

  // Types by IDT: the attributes each has beyond IDA 1 to 4, as (IDA, value type IDT,
  // physics, element count, key type IDT).
  struct TAttrRow {
    int32_t Ida;
    int32_t Type;
    uint8_t Physic = 0;
    int32_t Elements = 0;
    int32_t Key = 0;
  };

  void BuildStallgateModel() {
    auto decl = std::make_unique<TDeclaration>();
    TDeclaration& d = *decl;
    AddStandardTypes(d);
    d.GetType(4)->SetAtomClass(&TAtomLogic::StaticClass());
    d.GetType(10)->SetAtomClass(&TAtomString::StaticClass());
    d.GetType(11)->SetAtomClass(&TAtomDate::StaticClass());
    d.GetType(13)->SetAtomClass(&TAtomEvent::StaticClass());
    d.GetType(15)->SetAtomClass(&TAtomFloat::StaticClass());
    constexpr int32_t L = 4, S = 10, D = 11, N = 15, C = 31;  // logic, text, date, number, class
    const std::map<int32_t, std::vector<TAttrRow>> classes = {
        {kUserIdt, {{5, S}, {6, S}, {7780, L}, {8927, L}, {8928, L}}},
        {34, {{6, kDocIdt, kArrayOuterRef, 2}, {8, kDocIdt, kArrayOuterRef, 2}, {17, C, kPhysOuterRef},
              {18, C, kPhysOuterRef}, {35, L}, {39, kImageIdt}, {50, L}, {65, S}}},
        {44, {{5, S}, {6, C, kPhysOuterRef}, {7, C, kPhysOuterRef}, {29, C, kPhysOuterRef}}},
        {45, {{5, S}, {6, C, kPhysOuterList}}},
        {47, {{6, D}, {7, D}, {10, S}, {11, C, kPhysOuterRef}, {13, D}, {17, D}}},
        {48, {{6, C, kPhysOuterRef}, {7, C, kPhysOuterRef}}},
        {50, {{19, kDocIdt, kArrayOuterRef, 2}, {21, C, kPhysOuterRef}, {80, C, kPhysOuterList}}},
        {51, {{5, S}, {8, S}, {21, kDocIdt, kArrayOuterRef, 2}, {24, kDocIdt, kArrayOuterRef, 2},
              {80, C, kPhysOuterList}}},
        {58, {{20, C, kPhysOuterRef}, {80, C, kPhysOuterList}}},
        {73, {{5, S}, {7, N}}},
        {89, {{6, D}, {54, C, kPhysOuterRef}}},
        {98, {{19, N}}},
        {114, {{5, S}}},
        {116, {{6, C, kPhysOuterRef}, {7, C, kPhysOuterRef}}},
        {138, {{6, C, kPhysOuterRef}, {9, C, kPhysOuterRef}, {61, C, kPhysOuterRef}, {62, C, kPhysOuterRef}}},
        {169, {{5, S}, {22, N}, {30, L}}},
        {215, {{5, D}, {6, C, kPhysOuterRef}, {8, S}, {9, C, kPhysOuterRef}}},
        {kDocIdt, {{5, S}, {6, D}, {7, S}, {9, S}, {10, S}, {11, S}, {13, S}, {30, S},
                   {44, C, kPhysOuterRef}}},
        {kSettingsIdt, {{144, 169, kArrayOuterRef, 39}}},
        {kDocKindIdt, {}},
    };
    for (int32_t idt = d.Types().Count() + 1; idt <= kDocKindIdt; ++idt) {
      if (idt == kImageIdt) {
        AddType(d, "Изображение"_cp, 3, {9})->SetAtomClass(&TAtomExternal::StaticClass());
      } else {
        AddType(d, "T" + std::to_string(idt), tkClass, classes.contains(idt) ? std::vector<int32_t>{C}
                                                                             : std::vector<int32_t>{});
      }
    }
    TType* super = d.GetType(30);
    AddAttr(*super, "Класс"_cp, d.GetType(N));
    AddAttr(*super, "Удален"_cp, d.GetType(L));
    AddAttr(*super, "Версия данных"_cp, d.GetType(N))->GUID = std::string(metastd::kDataVersionGUID);
    // The super-object's own attributes; its lists of objects by type follow them.
    const std::vector<TAttrRow> superRows = {
        {31, C, kPhysInnerList, 0, S},  {34, kSettingsIdt, kPhysOuterRef},
        {102, C, kPhysInnerList, 0, S}, {128, C, kPhysInnerList, 0, S},
        {134, C, kPhysInnerList, 0, S}, {136, C, kPhysInnerList, 0, S}};
    AddRows(d, *super, superRows);
    while (super->Attrs()->Count() < 205) super->Attrs()->Add(amrsHole, nullptr, 0);
    // IDA 206 is the list of goods groups: the objects of type 169.
    std::vector<int32_t> order = {169};
    for (const auto& [idt, rows] : classes)
      if (idt != 169) order.push_back(idt);
    for (int32_t idt : order) {
      TType* type = d.GetType(idt);
      TAttr* list = AddAttr(*super, type->Name + " list", type, kPhysOuterList);
      AddAttr(*type, "Класс"_cp, d.GetType(N));
      AddAttr(*type, "Удален"_cp, d.GetType(L));
      AddAttr(*type, "Объект"_cp, type, kPhysOuterRef);
      AddAttr(*type, "суперобъект"_cp, super, kPhysOuterRef)->OppositeAttr = list;
      AddRows(d, *type, classes.at(idt));
    }
    TType* user = d.GetType(kUserIdt);
    user->Name = "Пользователь"_cp;
    user->GUID = std::string(metastd::kUserTypeGUID);
    user->Attrs()->GetAttr(5)->GUID = std::string(metastd::kLoginGUID);
    user->Attrs()->GetAttr(6)->GUID = std::string(metastd::kPasswordGUID);
    d.GUID = std::string(kStallgateMetaKey);
    d.VersionNum = 1;
    decl_ = decl.get();
    super_ = super;
    user_ = user;
    Engine().SetMetadataFromDeclaration(std::move(decl), false);
  }
  // The rows as attributes at their IDAs, holes between.
  static void AddRows(TDeclaration& d, TType& type, const std::vector<TAttrRow>& rows) {
    for (const TAttrRow& row : rows) {
      while (type.Attrs()->Count() < row.Ida - 1) type.Attrs()->Add(amrsHole, nullptr, 0);
      TAttr* attr = AddAttr(type, "A" + std::to_string(row.Ida), d.GetType(row.Type), row.Physic);
      attr->ElementCount = row.Elements;
      if (row.Key != 0) attr->KeyType = d.GetType(row.Key);
      if (row.Type == 11) attr->Exactness = 3;  // dates in days
    }
  }

  // --- Reads and writes of the tests ---
  TType& Type(int32_t idt) { return *decl_->GetType(idt); }
  // The IDOs of the objects of the type, in list order.
  std::vector<uint32_t> Objects(int32_t idt) {
    std::vector<uint32_t> idos;
    Read([&] { idos = ListObjectIdos(TypeObjectList(Type(idt)).get()); });
    return idos;
  }
  // A new object of the type, committed; the body fills it through editing operations.
  uint32_t Make(int32_t idt, const std::function<void()>& fill = {}) {
    uint32_t ido = 0;
    Modify([&] {
      ASSERT_TRUE(CreateObjectOfType(Type(idt), &ido));
      if (fill) fill();
    });
    return ido;
  }
  // The body's direct writes in a modify transaction that is stored: a transaction
  // whose record holds no action stores nothing, so it also records one.
  void ModifyStored(const std::function<void()>& body) {
    Modify([&] {
      body();
      SetCurrentObject(kRootObjectIdo);
      SetFloatValue(1, 0, 30);
    });
  }
  // Removes the reference from the object's outer list.
  void RemoveRef(uint32_t owner, int32_t ida, uint32_t ido) {
    ModifyStored([&] {
      std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(owner);
      std::unique_ptr<TCustomVal> node = object->GetAttrVal(ida, 0);
      auto& list = dynamic_cast<TListVal&>(*node);
      list.Remove(nullptr, TAtomDataAddr::CreateIdo(ido).get(), true);
      object->WriteValue(ida, 0, &list);
    });
  }
  // Puts the object under the text key into the super-object's keyed list.
  void PutKeyed(int32_t ida, std::string_view key, uint32_t ido) {
    ModifyStored([&] {
      std::unique_ptr<TStructValImpl> root = TStructValImpl::CreateByIdo(kRootObjectIdo);
      std::unique_ptr<TCustomVal> node = root->GetAttrVal(ida, 0);
      auto& list = dynamic_cast<TListVal&>(*node);
      list.Add(TAtomString::CreateValue(key).get(), TAtomDataAddr::CreateIdo(ido).get());
      root->WriteValue(ida, 0, &list);
    });
  }
  template <typename T>
  T ReadBack(const std::function<T()>& read) {
    T value{};
    Read([&] { value = read(); });
    return value;
  }
  std::string Text(uint32_t ido, int32_t ida, int32_t element = 0) {
    return ReadBack<std::string>([&] { return GetObjString(ido, ida, element); });
  }
  // The text form of the atom at the steps; empty without one.
  std::string AtomText(uint32_t ido, const std::vector<int32_t>& idas,
                       const std::vector<int32_t>& elements) {
    return ReadBack<std::string>([&] {
      std::unique_ptr<TCustomVal> node = GetObjValueAtSteps(ido, idas, elements);
      auto* atom = dynamic_cast<TAtomVal*>(node.get());
      return atom != nullptr && atom->GetAtom() != nullptr && !TAtomValue::IsNullOrEmpty(atom->GetAtom())
                 ? atom->GetAtom()->GetAsString()
                 : std::string();
    });
  }
  // The text of (ida, 1) -> sub.
  std::string SubText(uint32_t ido, int32_t ida, int32_t sub) {
    return AtomText(ido, {ida, sub}, {1, 0});
  }
  uint32_t RefOf(uint32_t ido, int32_t ida, int32_t element = 0) {
    return ReadBack<uint32_t>([&] { return GetObjRefIdoOrNil(ido, ida, element); });
  }
  bool Logic(uint32_t ido, int32_t ida) {
    return ReadBack<bool>([&] { return GetObjLogic(ido, ida, 0); });
  }
  // The lines of the unit's channel, as UTF-8.
  std::vector<std::string> StallgateLines() { return LogLines("StallgateTaskDVAlt"); }
};

}  // namespace zn::test
