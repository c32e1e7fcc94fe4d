// The model of the tree managers' tests, on the headless backend with the control set
// started. Types by IDT: the standard ones, then
//   32 "Заказ": 1-4 TYPE, DELETED, SELF and a reference to the superclass, 5 "Номер"
//     (number), 6 "Цены" (an array of 3 numbers), 7 "Покупатель" (a reference to
//     "Клиент", rkSingle), 8 "Строки" (the list side of an rkEnumeration relation of
//     multiplicity 2 from "Строка", whose elements are "первый" and "второй"),
//     9 "Доставка" and 10 "Адреса" (an rkEmbedding reference and list to "Адрес"),
//     11 "Скрытый" (a hidden number), 12 "Порядок" (a sorting attribute), 13 "Удалённый"
//     (deleted), 14 "Заказчик" (a single attribute valued by "Клиент")
//   33 "Клиент": 5 "Имя" (string); 34 "Строка": 5 "->Заказ" (the relation's array side),
//     6 "Кол" (number); 35 "Адрес": 5 "Улица" (string)
// A tree of 280 x 180 under the root panel, and the access object over the model.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/lists/ZnTree.h"
#include "designer/trees/OMCommonDialogs.h"
#include "foundation/ValuePhysic.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/tests/TestGlobal.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/declarations/tests/RelationTestSupport.h"

namespace zn::test {

enum : int32_t { kOrderIDT = 32, kClientIDT = 33, kLineIDT = 34, kAddressIDT = 35 };
enum : int32_t {
  kSuper = 4, kNumber, kPrices, kBuyer, kLines, kDelivery, kAddresses, kHidden, kSorting,
  kDeleted, kCustomer
};
enum : int32_t { kClientName = 5 };
enum : int32_t { kLineOrder = 5, kLineQty = 6 };

// Readings of the trees and the addresses the tests use.
inline std::unique_ptr<TOMAddr> TypeAddr(int32_t idt) { return std::make_unique<TOMTypeAddr>(idt); }
inline std::unique_ptr<TOMAttrAddr> AttrAddr(int32_t ida, int32_t elem = 0, int32_t idt = kOrderIDT) {
  return std::make_unique<TOMAttrAddr>(idt, elem, ida);
}
// A list holding the address.
inline std::unique_ptr<TValueList> ListOf(std::unique_ptr<TOMAttrAddr> addr) {
  auto list = std::make_unique<TValueList>();
  list->Add(AsItem(addr.release()));
  return list;
}
inline TZnTreeItem& Std(TZnCustomTreeItem* item) { return dynamic_cast<TZnTreeItem&>(*item); }
inline std::string Caption(TZnCustomTreeItem* item) { return Std(item).GetText().GetText(); }
inline const TOMAttrAddr* AttrOf(TZnCustomTreeItem* item) {
  return dynamic_cast<const TOMAttrAddr*>(GetControlEntityAddr(item));
}
// The IDAs (attribute items) or IDTs (type items) of a list's items, in order.
inline std::vector<int32_t> Ids(const TZnTreeItemList* list) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
    const TOMAddr* addr = GetControlEntityAddr(list->GetItem(i));
    if (const auto* attr = dynamic_cast<const TOMAttrAddr*>(addr))
      ids.push_back(attr->IDA);
    else
      ids.push_back(dynamic_cast<const TOMTypeAddr&>(*addr).IDT);
  }
  return ids;
}
inline std::vector<std::string> Captions(const TZnTreeItemList* list) {
  std::vector<std::string> captions;
  for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) captions.push_back(Caption(list->GetItem(i)));
  return captions;
}
// The item of the list whose attribute address has the IDA.
inline TZnCustomTreeItem* ItemOf(const TZnTreeItemList* list, int32_t ida) {
  for (int32_t i = 0; list != nullptr && i < list->Count(); ++i)
    if (const TOMAttrAddr* addr = AttrOf(list->GetItem(i)); addr != nullptr && addr->IDA == ida)
      return list->GetItem(i);
  return nullptr;
}

// The model and the access object over it; a fixture's base, or held by a fixture of
// another kind through OrderModelHolder.
class OrderModel : public RelationFixture {
 protected:
  void SetUp() override {
    RelationFixture::SetUp();
    order_->Name = "Заказ"_cp;
    client_->Name = "Клиент"_cp;
    line_ = AddClass(decl_, "Строка"_cp);
    address_ = AddClass(decl_, "Адрес"_cp);
    for (TType* type : {order_, client_, line_, address_}) MakeSuperRef(*type);
    AddAttr(*order_, "Номер"_cp, decl_.GetType(15));
    AddAttr(*order_, "Цены"_cp, decl_.GetType(15), PhysArray)->ElementCount = 3;
    AddRefAttr(*order_, "Покупатель"_cp, client_, PhysOuter, rkSingle, false);
    // The relation gives "Заказ" its list (IDA 8) and "Строка" its array side (IDA 5).
    auto relation = std::make_unique<TRelation>(constructor_.get(), true);
    relation->Name = "->Заказ"_cp;
    relation->BackName = "Строки"_cp;
    relation->SetTypeA(std::make_unique<TTypeAddr>(line_->IDT));
    relation->SetTypeB(std::make_unique<TTypeAddr>(order_->IDT));
    relation->Kind = rkEnumeration;
    relation->RefCount = 2;
    relation->Apply();
    TAttr* lines = order_->Attrs()->GetAttr(kLines);
    EXPECT_EQ(lines->Name, "Строки"_cp);
    TAttr* lineOrder = line_->Attrs()->GetAttr(kLineOrder);
    lineOrder->ElementNames.Add("первый"_cp);
    lineOrder->ElementNames.Add("второй"_cp);
    AddAttr(*line_, "Кол"_cp, decl_.GetType(15));
    AddRefAttr(*order_, "Доставка"_cp, address_, PhysOuter, rkEmbedding, false);
    AddRefAttr(*order_, "Адреса"_cp, address_, PhysExternalListOuter, rkEmbedding, true);
    AddAttr(*order_, "Скрытый"_cp, decl_.GetType(15))->isHidden = true;
    AddAttr(*order_, "Порядок"_cp, decl_.GetType(15))->RefDescr.RefRole = rrSorting;
    AddAttr(*order_, "Удалённый"_cp, decl_.GetType(15))->isDeleted = true;
    AddAttr(*order_, "Заказчик"_cp, client_);
    AddAttr(*client_, "Имя"_cp, decl_.GetType(10));
    AddAttr(*address_, "Улица"_cp, decl_.GetType(10));
    global_ = std::make_unique<TTestGlobal>(*constructor_);
  }
  void TearDown() override {
    global_.reset();
    RelationFixture::TearDown();
  }

  // The class's fourth attribute becomes its reference to the superclass.
  void MakeSuperRef(TType& type) {
    TAttr* super = type.Attrs()->GetAttr(kSuper);
    super->AType = decl_.GetType(30);
    super->Physic = PhysOuter;
    super->RefDescr = TRefDescr{1, rkSingle, 0, rrBase, {}};
  }
  TOMType& Type(int32_t idt) { return *global_->GetType(idt); }

  TType* line_ = nullptr;
  TType* address_ = nullptr;
  std::unique_ptr<TTestGlobal> global_;
};

// The model held by a fixture that has another base.
class OrderModelHolder : public OrderModel {
 public:
  void Start() { SetUp(); }
  void Stop() { TearDown(); }
  void TestBody() override {}
  TTestGlobal& Global() { return *global_; }
  TType& Order() { return *order_; }
  TType& Client() { return *client_; }
  TType& Line() { return *line_; }
  TDeclaration& Decl() { return decl_; }
};

class TreeManagerTest : public testing::PanelTestOn<OrderModel> {
 protected:
  void SetUp() override {
    PanelTestOn::SetUp();
    tree_ = Make<TZnTree>(TRect{0, 0, 280, 180});
    tree_->MultiSelect = true;
    manager_ = std::make_unique<TOMTreeManager>(nullptr, global_.get());
    manager_->SetTree(tree_);
  }
  void TearDown() override {
    manager_.reset();
    PanelTestOn::TearDown();
  }

  // Frees every item of the tree.
  void ClearTree() {
    while (tree_->Items().Count() > 0) delete tree_->Items().GetItem(tree_->Items().Count() - 1);
  }
  // Fills the whole tree rooted at "Заказ" with the options.
  void FillOrder(TOMTreeOptions options) {
    manager_->Options = options;
    manager_->SetRootAddr(TypeAddr(kOrderIDT));
    manager_->Refresh(nullptr);
  }
  TZnCustomTreeItem* Top(int32_t ida) { return ItemOf(&tree_->Items(), ida); }

  TZnTree* tree_ = nullptr;
  std::unique_ptr<TOMTreeManager> manager_;
};

}  // namespace zn::test
