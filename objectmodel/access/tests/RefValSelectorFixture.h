// The fixture of the reference-value selector's tests: the engine tests' transaction
// engine over a small route model, its objects written straight into a modify
// transaction that each test opens and rolls back.
//
// The model (every class under the standard class, IDA 1 to 4 "Класс", "Удален",
// "Объект" and the super-object reference whose opposite is the class's root list in the
// superclass):
//   Region  5 Cities (list of City, the inverse of City.Region)
//   City    5 Region, 6 Shops (list of Shop, the inverse of Shop.City), 7 ByShop (inner
//           list of strings keyed by shops)
//   Shop    5 City, 6 Orders (inverse of Order.Shop), 7 Partner (the inverse side of the
//           one-to-one Order.Partner), 8 Keys (inner list of strings keyed by number)
//   Node    5 Parent (the object hierarchy), 6 Children (its inverse)
//   Order   the edited objects: references to the other classes (see the enum), each
//           with the inverse its test needs
//   Loose   a class without a root list
//   BigShop a subclass of Shop
// The route of Order.Shop is c1 = (Shop.City, 0), c2 = (City.Region, 0): level 1 lists
// shops, level 2 cities, level 3 regions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omRefValSelector.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/tests/TransactionFixture.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omInFuncRefs.h"

namespace zn::test {

inline constexpr uint8_t kRvsRef = 0x08;        // a single outer reference
inline constexpr uint8_t kRvsInnerList = 0x10;  // an inner list
inline constexpr uint8_t kRvsList = 0x28;       // an outer list of references
inline constexpr uint8_t kRvsArrayRef = 0x88;   // an array of outer references

// IDAs.
enum : int32_t { kSuperObj = 4 };
enum : int32_t { kRegionCities = 5 };
enum : int32_t { kCityRegion = 5, kCityShops, kCityByShop };
enum : int32_t { kShopCity = 5, kShopOrders, kShopPartner, kShopKeys };
enum : int32_t { kNodeParent = 5, kNodeChildren };
enum : int32_t {
  kOrderShop = 5,   // the plain reference of the route
  kOrderPartner,    // one-to-one with Shop.Partner
  kOrderItems,      // a list of shops
  kOrderMove,       // a transfer: an array of two shops
  kOrderComputed,   // TInFunc_Direct of Source
  kOrderSource,
  kOrderNode,       // into the hierarchy
  kOrderCity,       // calculated: fixes level 2 when the choice starts at the top
  kOrderRegion,     // calculated: fixes level 3
  kOrderCtxCity,    // the context of CtxShop
  kOrderCtxShop,    // closes its context: a shop of CtxCity's list
  kOrderFixCity,    // TInFunc_Direct of Shop.City through Shop, fixed by FixSource
  kOrderFixSource,
  kOrderLoose,      // to a class without a root list
  kOrderNarrow,     // to shops, narrowed to BigShop
  kOrderTied,       // feeds TiedCopy, which TiedSource fixes
  kOrderTiedCopy,   // TInFunc_Direct of Tied, and calculated from TiedSource
  kOrderTiedSource,
  kOrderOdd,        // feeds OddCopy, which OddNumber fixes
  kOrderOddCopy,    // TInFunc_Direct of Odd, and calculated from OddNumber
  kOrderOddNumber,  // a number: a fixed value that names no object
};

class RefValSelectorTest : public TransactionTest {
 protected:
  void SetUp() override {
    TransactionTest::SetUp();
    BuildModel();
    Engine().BeginModify(0, false, 0.0);
    root_ = TStructValImpl::CreateNewObject(*super_, kRootObjectIdo)->GetIdo();
  }
  void TearDown() override {
    if (CurrentSessionContext() != nullptr) Engine().EndModify(false);
    TransactionTest::TearDown();
  }

  TType* Class(std::string_view name) {
    TType* type = AddType(*decl_, name, tkClass, {31});
    AddAttr(*type, "Класс"_cp, number_);
    AddAttr(*type, "Удален"_cp, decl_->GetType(4));
    AddAttr(*type, "Объект"_cp, type, kRvsRef);
    TAttr* super = AddAttr(*type, "суперобъект"_cp, super_, kRvsRef);
    TAttr* rootList = AddAttr(*super_, name, type, kRvsList);
    Pair(*super, *rootList);
    return type;
  }
  static void Pair(TAttr& a, TAttr& b) {
    a.OppositeAttr = &b;
    b.OppositeAttr = &a;
  }
  // A reference of the holder to the target with its inverse list on the target.
  TAttr* Ref(TType& holder, std::string_view name, TType& target, uint8_t physic = kRvsRef) {
    return AddAttr(holder, name, &target, physic);
  }
  static TSocket* NewSocket(TAttr& attr, uint8_t vector, uint8_t kind, uint8_t inFuncKind = ifkNone) {
    TSocket* socket = AddSocket(attr);
    socket->Vector = vector;
    socket->Kind = kind;
    socket->InFuncKind = inFuncKind;
    return socket;
  }
  // An outgoing main socket of the source feeding a calculation of the target (both of
  // the same object).
  static std::pair<TSocket*, TSocket*> Feed(TAttr& source, TAttr& target) {
    TSocket* out = NewSocket(source, svOut, skMain);
    TSocket* in = NewSocket(target, svIn, skMain, ifkCalculate);
    out->SetA = &target;
    out->SetS = in;
    in->GetA = &source;
    in->GetS = out;
    return {out, in};
  }

  void BuildModel() {
    auto decl = std::make_unique<TDeclaration>();
    decl_ = decl.get();
    AddStandardTypes(*decl_);
    decl_->GetType(4)->SetAtomClass(&TAtomLogic::StaticClass());
    decl_->GetType(10)->SetAtomClass(&TAtomString::StaticClass());
    decl_->GetType(15)->SetAtomClass(&TAtomFloat::StaticClass());
    number_ = decl_->GetType(15);
    super_ = decl_->GetType(30);
    AddAttr(*super_, "Класс"_cp, number_);
    AddAttr(*super_, "Удален"_cp, decl_->GetType(4));
    AddAttr(*super_, "Версия данных"_cp, number_);
    region_ = Class("Region");
    city_ = Class("City");
    shop_ = Class("Shop");
    node_ = Class("Node");
    order_ = Class("Order");
    loose_ = AddType(*decl_, "Loose", tkClass, {31});

    Pair(*Ref(*region_, "Cities", *city_, kRvsList), *Ref(*city_, "Region", *region_));
    Pair(*Ref(*city_, "Shops", *shop_, kRvsList), *Ref(*shop_, "City", *city_));
    AddAttr(*city_, "ByShop", decl_->GetType(10), kRvsInnerList)->KeyType = shop_;
    TAttr* shopOrders = Ref(*shop_, "Orders", *order_, kRvsList);
    TAttr* shopPartner = Ref(*shop_, "Partner", *order_);
    AddAttr(*shop_, "Keys", decl_->GetType(10), kRvsInnerList)->KeyType = number_;
    TAttr* parent = Ref(*node_, "Parent", *node_);
    Pair(*parent, *Ref(*node_, "Children", *node_, kRvsList));
    node_->ObjHierAttr = parent;

    Pair(*Ref(*order_, "Shop", *shop_), *shopOrders);
    TAttr* partner = Ref(*order_, "Partner", *shop_);
    partner->RefDescr.RefKind = rkAccordance;
    shopPartner->RefDescr.RefKind = rkAccordance;
    shopPartner->RefDescr.RefInverse = 1;
    Pair(*partner, *shopPartner);
    Ref(*order_, "Items", *shop_, kRvsList);
    TAttr* move = Ref(*order_, "Move", *shop_, kRvsArrayRef);
    move->ElementCount = 2;
    move->RefDescr.RefKind = rkTransfer;
    TAttr* computed = Ref(*order_, "Computed", *shop_);
    computed->SetCalcFunc(std::make_unique<TInFunc_Direct>());
    Feed(*Ref(*order_, "Source", *shop_), *computed);
    Ref(*order_, "Node", *node_);
    TAttr* city = Ref(*order_, "City", *city_);
    TAttr* region = Ref(*order_, "Region", *region_);
    Feed(*shop_->Attrs()->GetAttr(kShopCity), *city);
    Feed(*city_->Attrs()->GetAttr(kCityRegion), *region);

    // CtxShop closes its context CtxCity: the candidates are CtxCity's shops, taken in
    // relation 2.
    TAttr* ctxCity = Ref(*order_, "CtxCity", *city_);
    TAttr* ctxShop = Ref(*order_, "CtxShop", *shop_);
    TSocket* close = NewSocket(*ctxShop, svIn, skMain, ifkCloseCtx);
    TSocket* partnerSocket = NewSocket(*ctxCity, svOut, skTrpGet);
    TSocket* relation = NewSocket(*city_->Attrs()->GetAttr(kCityShops), svOut, skMain);
    relation->Element = 2;
    close->GetA = ctxCity;
    close->GetS = partnerSocket;
    partnerSocket->GetA = city_->Attrs()->GetAttr(kCityShops);
    partnerSocket->GetS = relation;

    // FixCity := Direct(Shop.City through Shop), and FixCity is also calculated from
    // FixSource.
    TAttr* fixCity = Ref(*order_, "FixCity", *city_);
    fixCity->SetCalcFunc(std::make_unique<TInFunc_Direct>());
    TSocket* through = NewSocket(*order_->Attrs()->GetAttr(kOrderShop), svOut, skTrpGet);
    TSocket* fed = NewSocket(*fixCity, svIn, skMain, ifkCalculate);
    through->GetA = shop_->Attrs()->GetAttr(kShopCity);
    through->SetA = fixCity;
    through->SetS = fed;
    fed->GetA = order_->Attrs()->GetAttr(kOrderShop);
    fed->GetS = through;
    Feed(*Ref(*order_, "FixSource", *city_), *fixCity);

    Ref(*order_, "Loose", *loose_);
    bigShop_ = AddType(*decl_, "BigShop", tkClass, {shop_->IDT});
    for (int32_t ida = 1; ida <= shop_->AttrCount(); ++ida) InheritAttr(*bigShop_, *shop_, ida);
    Ref(*order_, "Narrow", *shop_)->VTL_LEGAL.Add(bigShop_);
    TAttr* tiedCopy = nullptr;
    TAttr* tied = Ref(*order_, "Tied", *shop_);
    tiedCopy = Ref(*order_, "TiedCopy", *shop_);
    tiedCopy->SetCalcFunc(std::make_unique<TInFunc_Direct>());
    Feed(*tied, *tiedCopy);
    Feed(*Ref(*order_, "TiedSource", *shop_), *tiedCopy);
    TAttr* oddCopy = nullptr;
    TAttr* odd = Ref(*order_, "Odd", *shop_);
    oddCopy = Ref(*order_, "OddCopy", *shop_);
    oddCopy->SetCalcFunc(std::make_unique<TInFunc_Direct>());
    Feed(*odd, *oddCopy);
    Feed(*AddAttr(*order_, "OddNumber", number_), *oddCopy);
    Engine().SetMetadataFromDeclaration(std::move(decl), false);
  }

  TAttr& AttrOf(TType& type, int32_t ida) { return *type.Attrs()->GetAttr(ida); }

  // A new object of the class, on its root list; the body fills it.
  uint32_t New(TType& type, const std::function<void(TStructValImpl&)>& fill = {}) {
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateNewObject(type, 0);
    object->WriteValue(1, 0, TAtomValImpl::Create(TAtomFloat::CreateValue(type.IDT), number_).get());
    object->WriteValue(kSuperObj, 0, RefNode(root_).get());
    const uint32_t ido = object->GetIdo();
    std::unique_ptr<TStructValImpl> root = TStructValImpl::CreateByIdo(root_);
    AddRefs(*root, type.SuperObjectAttr()->OppositeAttr->IDA, {ido});
    if (fill) fill(*object);
    return ido;
  }
  static std::unique_ptr<TAtomValImpl> RefNode(uint32_t ido) {
    auto node = TAtomValImpl::Create(TAtomDataAddr::CreateIdo(ido), nullptr);
    node->SetMethod(vmOutside);
    return node;
  }
  // Sets a reference element of a stored object.
  static void SetRef(uint32_t holder, int32_t ida, uint32_t ido, int32_t element = 0) {
    TStructValImpl::CreateByIdo(holder)->WriteValue(ida, element, RefNode(ido).get());
  }
  static void AddRefs(TStructValImpl& object, int32_t ida, const std::vector<uint32_t>& idos) {
    std::unique_ptr<TCustomVal> node = object.GetAttrVal(ida, 0);
    auto& list = dynamic_cast<TListVal&>(*node);
    for (uint32_t ido : idos) list.Add(nullptr, TAtomDataAddr::CreateIdo(ido).get());
    object.WriteValue(ida, 0, &list);
  }
  // A child of the parent in the hierarchy (0: a root of it).
  uint32_t NewNode(uint32_t parent) {
    const uint32_t ido = New(*node_);
    if (parent != 0) {
      SetRef(ido, kNodeParent, parent);
      std::unique_ptr<TStructValImpl> owner = TStructValImpl::CreateByIdo(parent);
      AddRefs(*owner, kNodeChildren, {ido});
    }
    return ido;
  }

  static std::unique_ptr<TAtomDataAddr> Addr(uint32_t ido) { return TAtomDataAddr::CreateIdo(ido); }
  static std::unique_ptr<TAtomPath> Path(std::vector<int32_t> idas, std::vector<int32_t> elements = {}) {
    return AtomPathFromArrays(idas, elements);
  }
  // The route of Order.Shop.
  static std::unique_ptr<TAtomPath> Route() { return Path({kShopCity, kCityRegion}); }
  // A selector of the order's reference at the element.
  std::unique_ptr<TRefValSelector> Selector(uint32_t order, int32_t ida, bool direction,
                                            std::unique_ptr<TAtomPath> route = nullptr,
                                            int32_t element = 0) {
    return std::make_unique<TRefValSelector>(Addr(order), direction, std::move(route),
                                             Path({ida}, {element}));
  }
  // The root list of the class: the root object's list attribute.
  int32_t RootListOf(const TType& type) const { return type.SuperObjectAttr()->OppositeAttr->IDA; }

  static uint32_t Ido(const TAtomDataAddr* address) { return address != nullptr ? address->GetIdo() : 0; }
  static std::string PathText(const TAtomPath* path) { return path != nullptr ? path->GetAsString() : "nil"; }
  static std::string StepText(int32_t ida, int32_t element = 0) { return Path({ida}, {element})->GetAsString(); }
  // Whether the candidate passes the selector's filters.
  static bool Passes(const TRefValSelector& selector, uint32_t candidate) {
    std::unique_ptr<TStructValImpl> value = TStructValImpl::CreateByIdo(candidate);
    return selector.Filters->PassesAll(*value);
  }
  // The class names of the filters, in order.
  static std::vector<std::string> FilterClasses(const TRVSFilters* filters) {
    std::vector<std::string> names;
    for (int32_t i = 1; filters != nullptr && i <= filters->Count(); ++i)
      names.emplace_back(filters->Item(i)->ClassName());
    return names;
  }

  TDeclaration* decl_ = nullptr;  // the data engine's
  TType* number_ = nullptr;
  TType* super_ = nullptr;
  TType* region_ = nullptr;
  TType* city_ = nullptr;
  TType* shop_ = nullptr;
  TType* node_ = nullptr;
  TType* order_ = nullptr;
  TType* loose_ = nullptr;
  TType* bigShop_ = nullptr;
  uint32_t root_ = 0;
};

}  // namespace zn::test
