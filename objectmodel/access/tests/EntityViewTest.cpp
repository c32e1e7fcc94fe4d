// Entities on controls over an access object of the test's own: captions, composed
// icons (through image services that record the pictures and rectangles of each
// layer), the filling of panels and tree items, and the search of a tree.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omDataSource.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omImageTypePlugin.h"
#include "objectmodel/access/omVars.h"
#include "objectmodel/access/tests/ShownImages.h"
#include "objectmodel/access/tests/TestGlobal.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/declarations/tests/VirtualSourceFixture.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "objectmodel/functionals/omSourceFuncs.h"
#include "store/blobs/ZnControls.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {
namespace {

using test::Cp;
using test::Describe;
using test::ErrorOf;
using test::TShownImage;
using test::TShownImages;
using test::TTestGlobal;

// An image panel of the tests: the panel stand-in with a picture and a caption part.
class TTestImagePanel : public TZnPanelStandIn, public IZnCustomImagePanel {
 public:
  // Both parts are handed out by reference, so a test reads back from the panel just what
  // ShowEntity wrote into it.
  IZnImageContainer& ImageContainer() override { return image_; }
  IZnTextContainer& TextContainer() override { return text_; }

 private:
  TZnImageContainerStandIn image_;
  TZnTextContainerStandIn text_;
};

// The list owns items and each item contains a list, so one of the two has to be declared ahead of
// its definition.
class TTestCustomTreeItem;

// The items of one level of a test tree; it owns them.
class TTestTreeItemList final : public IZnTreeItemList {
 public:
  ~TTestTreeItemList();
  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  IZnCustomTreeItem& ItemAt(int32_t index) const override;
  // Appends a new item of the class; answers it.
  template <typename T>
  T& Add();

 private:
  // Held by pointer so that references answered by Add stay valid while more siblings are
  // appended.
  std::vector<std::unique_ptr<TTestCustomTreeItem>> items_;
};

// A tree item of the tests without a picture or caption: the element stand-in with
// children.
class TTestCustomTreeItem : public TZnObjectStandIn, public IZnCustomTreeItem {
 public:
  // An item without children answers null, not an empty list, so whoever walks the tree must test
  // the pointer before using it.
  const IZnTreeItemList* ChildItems() const override { return children_.Count() > 0 ? &children_ : nullptr; }
  int32_t GetCount() const override { return children_.Count(); }
  TTestTreeItemList& Items() { return children_; }

 private:
  TTestTreeItemList children_;
};

// A tree item of the tests whose first value shows a picture and a caption.
class TTestTreeItem : public TTestCustomTreeItem, public IZnTreeItem {
 public:
  IZnImageContainer& GetImage() override { return image_; }
  IZnTextContainer& GetText() override { return text_; }

 private:
  TZnImageContainerStandIn image_;
  TZnTextContainerStandIn text_;
};

// Defined here and not in the class because destroying the unique_ptr elements needs the complete
// item type.
TTestTreeItemList::~TTestTreeItemList() = default;

IZnCustomTreeItem& TTestTreeItemList::ItemAt(int32_t index) const {
  // The conversion to the interface also needs the complete item type. A negative index turns into
  // a huge size_t, so at() throws for it as for one past the end.
  return *items_.at(static_cast<size_t>(index));
}

template <typename T>
T& TTestTreeItemList::Add() {
  auto item = std::make_unique<T>();
  // The reference is taken before the pointer is moved into the list, as item is empty afterwards.
  // T has to derive from TTestCustomTreeItem.
  T& added = *item;
  items_.push_back(std::move(item));
  return added;
}

// A tree of the tests: the panel stand-in with its root items.
class TTestTree : public TZnPanelStandIn, public IZnCustomTree {
 public:
  const IZnTreeItemList& TreeItems() const override { return items_; }
  TTestTreeItemList& Items() { return items_; }

 private:
  TTestTreeItemList items_;
};

// A data source with a fixed class and shape.
class TTestDataSource : public TObject, public TOMDataSource {
 public:
  std::string GetName() const override { return Name; }
  const TOMTypeAddr* GetClassAddr() const override { return ClassAddr.get(); }
  bool GetIsList() const override { return IsList; }
  // The tests of this file ask a source for its caption, picture and class, never for data, so
  // there is no query to build.
  std::unique_ptr<TCQuery> BuildQuery() const override { return nullptr; }
  TOMGlobal* AccessObject() const override { return Global; }

  std::unique_ptr<TOMTypeAddr> ClassAddr;
  bool IsList = false;
  // Not owned. A source without a class may leave it null, as the icon tests do.
  TOMGlobal* Global = nullptr;
  std::string Name;
};

// An entity class that the rules do not name.
class TOtherEntity : public TOMEntity {
  ZN_CLASS(TOtherEntity, TOMEntity)

 public:
  TOMAddr& CreateAddr() override {
    // Made on the first call and kept, so later calls answer the same address object.
    if (!Addr) Addr = std::make_unique<TOMTypeAddr>(1);
    return *Addr;
  }
};

// A constant whose value is a picture: a string cell "картинка" in an external atom.
class TPictureConst : public test::sources::TConstFunc {
  ZN_CLASS(TPictureConst, TSourceFunc)

 public:
  // Both arguments are ignored because the value is constant. The cell is loaded at its full size,
  // so the icon of a socket with this function reads back as the text of the cell.
  std::unique_ptr<TCustomVal> CreateValue(TStructVal*, const TInParam*) const override {
    TCellPtr cell(StrToCell("картинка"_cp));
    auto atom = std::make_unique<TAtomExternal>();
    atom->LoadData(cell.get(), CellGetSize(cell.get()));
    return TAtomValImpl::Create(std::move(atom), nullptr);
  }
};

// --- The model -----------------------------------------------------------------------

// "Товар" (32): 5 "Цена" (number, calculated), 6 "Фото" (an image, calculated); "Заказ"
// (33): 5 "->Товар" (a single reference), 6 "Цена" (number), 7 "Товары" (a list of
// goods); the external-data type and the image type (34, 35); classes up to "K40".
// "Заказ"."Цена" takes its value from "Товар"."Цена" through "->Товар", over a
// transport that resets (a half-active chain); "Товар"."Цена" has a constant socket and
// a parameter socket, "Товар"."Фото" a constant picture.
class EntityViewTest : public test::sources::SourcesTest {
 protected:
  void SetUp() override {
    SourcesTest::SetUp();
    SetImageSource(&images_);
    TType* number = decl_.GetType(test::sources::kNumberIDT);
    // The order in which classes are made fixes their identifiers: this one becomes 32 and the
    // next 33, and tests rely on such numbers in captions, for example "33. ".
    goods_ = NewClass("Товар"_cp);
    price_ = test::AddAttr(*goods_, "Цена"_cp, number);
    SetCalc(*price_, test::sources::kInDefault);
    order_ = NewClass("Заказ"_cp);
    toGoods_ = AddRef(*order_, "->Товар"_cp, *goods_);
    toGoods_->RefDescr.RefRole = rrBase;
    orderPrice_ = test::AddAttr(*order_, "Цена"_cp, number);
    goodsList_ = AddRef(*order_, "Товары"_cp, *goods_, PhysExternalListOuter);
    goodsList_->RefDescr.RefRole = rrBase;
    goodsList_->RefDescr.RefInverse = 1;
    // The image type names the external-data type as its parent and "Фото" is typed by the image
    // type, so the three have to be made in this order.
    TType* external = test::AddType(decl_, "Внешние данные"_cp, tkExternal, {2});
    external->GUID = std::string(kExternalDataTypeGUID);
    image_ = test::AddType(decl_, "Изображение"_cp, tkExternal, {external->IDT});
    image_->GUID = std::string(kImageTypeGUID);
    TImageTypePlugin().EnsureType(*constructor_, true);
    photo_ = test::AddAttr(*goods_, "Фото"_cp, image_);
    SetCalc(*photo_, test::sources::kInDefault);
    while (decl_.Types().Count() < 40) NewClass("K" + std::to_string(decl_.Types().Count() + 1));

    // The chain is built from its far end, because each GetS needs the socket it reads from to
    // exist already: source_ first, then transport_, which reads it, then main_, which reads
    // transport_. The value travels the opposite way to the order in which main_ reaches it.
    source_ = test::AddSocket(*price_);
    source_->Kind = skMain;
    transport_ = test::AddSocket(*toGoods_);
    transport_->Kind = skTrpGet;
    transport_->GetA = price_;
    transport_->GetS = source_;
    // With this option on, and SET off on source_, the chain counts as half-active. The route test
    // switches both options to get the other two states.
    transport_->SetOption(TSocket::RESET, true);
    main_ = test::AddSocket(*orderPrice_);
    main_->Kind = skMain;
    main_->Vector = svIn;
    main_->InFuncKind = ifkCalculate;
    main_->INParam = 1;
    main_->GetA = toGoods_;
    main_->GetS = transport_;

    constant_ = test::AddSocket(*price_);
    constant_->Kind = skConstant;
    constant_->Vector = svIn;
    constant_->InFuncKind = ifkCalculate;
    constant_->INParam = 1;
    auto seven = std::make_unique<zn::TAtomConstSourceFunc>();
    // The constant is a string although "Цена" is a number. That lets a test tell the type the
    // parameter expects from the type of the constant itself.
    seven->SetConst(TAtomString::CreateValue("7"));
    constant_->SetSourceFunc(std::move(seven));
    picture_ = test::AddSocket(*photo_);
    picture_->Kind = skConstant;
    picture_->Vector = svIn;
    picture_->InFuncKind = ifkCalculate;
    picture_->INParam = 1;
    picture_->SetSourceFunc(std::make_unique<TPictureConst>());
    // Left without vector and source function, this socket is the case that shows neither caption
    // nor icon and has no constant type.
    param_ = test::AddSocket(*price_);
    param_->Kind = skParam;

    global_ = std::make_unique<TTestGlobal>(*constructor_);
  }
  void TearDown() override {
    // The image services hold a plain pointer to a member of this fixture, so it is withdrawn
    // before anything is torn down.
    SetImageSource(nullptr);
    global_.reset();
    SourcesTest::TearDown();
  }

  // The pointers of the fixture belong to the declarations, while the functions under test work on
  // access objects. These helpers cross from one to the other by identifier: type, then attribute,
  // then socket.
  std::shared_ptr<TOMType> Type(const TType* type) { return global_->GetType(type->IDT); }
  std::shared_ptr<TOMAttr> Attr(const TType* type, const TAttr* attr) {
    return Type(type)->GetAttr(attr->IDA);
  }
  std::shared_ptr<TOMSocket> Socket(const TType* type, const TAttr* attr, const TSocket* socket) {
    return Attr(type, attr)->GetSocket(socket->IDS);
  }
  std::string Caption(TObject* entity) { return GetEntityCaption(entity, global_.get()); }
  std::string Icon(TObject* entity) { return Describe(CreateEntityImage(entity, global_.get())); }
  static std::unique_ptr<TOMTypeAddr> TextAddr(std::unique_ptr<TOMTypeAddr> addr,
                                               std::string_view text) {
    // A text address carries its own wording: the caption is Text as it stands, with no lookup in
    // the model. That is why the addresses passed here can be default-made and name nothing.
    addr->IsText = true;
    addr->Text = text;
    return addr;
  }

  TShownImages images_;
  std::unique_ptr<TTestGlobal> global_;
  // Plain pointers into the model of the base fixture; SetUp fills them and they are not to be
  // deleted here.
  TType* goods_ = nullptr;
  TType* order_ = nullptr;
  TAttr* price_ = nullptr;
  TAttr* toGoods_ = nullptr;
  TAttr* orderPrice_ = nullptr;
  TAttr* goodsList_ = nullptr;
  TSocket* source_ = nullptr;
  TSocket* transport_ = nullptr;
  TSocket* main_ = nullptr;
  TSocket* constant_ = nullptr;
  TSocket* param_ = nullptr;
  TType* image_ = nullptr;
  TAttr* photo_ = nullptr;
  TSocket* picture_ = nullptr;
};

// --- Captions ------------------------------------------------------------------------

TEST_F(EntityViewTest, FormCaptionsComeFromTheFormTypeKindAndTypeName) {
  struct Case {
    TFormType Type;
    TFormKind Kind;
    const char* Caption;
    const char* Expected;
  };
  // A caption of its own is used for whatever type and kind. Otherwise the type picks the wording
  // and the kind its variant, except that a constructor form reads the same for both kinds.
  // Desktop forms, and forms whose type or kind is none, come out empty.
  const Case cases[] = {
      {ftClass, fkObject, "", "Объект класса \"Товар\""},
      {ftClass, fkList, "", "Список класса \"Товар\""},
      {ftClass, fkObject, "Карточка", "Карточка"},
      {ftReport, fkObject, "", "Объектный отчет класса \"Товар\""},
      {ftReport, fkList, "", "Списковый отчет класса \"Товар\""},
      {ftConstruct, fkObject, "", "Конструкторская форма \"Товар\""},
      {ftConstruct, fkList, "", "Конструкторская форма \"Товар\""},
      {ftFolder, fkObject, "", "Объектная папка класса \"Товар\""},
      {ftFolder, fkList, "", "Списковая папка класса \"Товар\""},
      {ftDesktop, fkObject, "", ""},
      {ftConstructDesktop, fkList, "", ""},
      {ftClass, fkNone, "", ""},
      {ftNone, fkObject, "", ""},
      {ftDesktop, fkNone, "Стол", "Стол"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Type) + "/" + std::to_string(c.Kind));
    // The caption is made from a bare declaration that no type lists; the class name comes in
    // through the identifier passed beside it.
    TFormDecl decl;
    decl.FormType = c.Type;
    decl.FormKind = c.Kind;
    decl.Caption = Cp(c.Caption);
    EXPECT_EQ(FormCaption(goods_->IDT, decl, global_.get()), Cp(c.Expected));
  }
}

TEST_F(EntityViewTest, CaptionsOfEntitiesAddressesAndDataSources) {
  std::shared_ptr<TOMType> goods = Type(goods_);
  TOMTypeAddr goodsAddr(goods_->IDT);
  // No type has the identifier 999, so this address is well formed but leads nowhere.
  TOMTypeAddr nowhere(999);
  std::unique_ptr<TOMTypeAddr> text = TextAddr(std::make_unique<TOMAttrAddr>(), "Товар.Цена"_cp);
  TTestDataSource source;
  source.Global = global_.get();
  source.ClassAddr = std::make_unique<TOMTypeAddr>(goods_->IDT);
  TTestDataSource named;
  named.Global = global_.get();
  named.Name = "ds";
  auto var = std::make_shared<TOMGlobalVar>();
  var->SetName("Курс"_cp);
  TZnPanelStandIn stranger;
  // The address starts at "Заказ" and names the price of "Товар", with one step through "->Товар"
  // in between. Its caption therefore puts the target class first, the link in brackets and then
  // the attribute: "Товар (->Товар).Цена".
  TOMAttrAddr pricePath(order_->IDT, 0, price_->IDA);
  pricePath.AddStep(toGoods_->IDA, 0);
  struct Case {
    const char* Name;
    TObject* Object;
    std::string Expected;
  };
  const Case cases[] = {
      {"nothing", nullptr, ""},
      {"a type", goods.get(), "Товар"_cp},
      {"a type address", &goodsAddr, "Товар"_cp},
      {"an address naming nothing", &nowhere, "<Ошибка>"_cp},
      {"a text address", text.get(), "Товар.Цена"_cp},
      {"a data source of a class", &source, "Товар"_cp},
      {"a named data source", &named, "ds"},
      {"a variable", var.get(), "Курс"_cp},
      {"another object", &stranger, "<Ошибка>"_cp},
      {"a constant socket", Socket(goods_, price_, constant_).get(), "7"},
      {"a parameter socket", Socket(goods_, price_, param_).get(), ""},
      {"a constant picture", Socket(goods_, photo_, picture_).get(), ""},
      {"an attribute", Attr(goods_, price_).get(), "Цена"_cp},
      {"an attribute address with its path", &pricePath, "Товар (->Товар).Цена"_cp},
      {"an object attribute", Attr(order_, toGoods_).get(), "Товар (->Товар)"_cp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Caption(c.Object), c.Expected);
  }
  // An object that is no entity gets the error caption, but an entity of a class the rules do not
  // cover raises an error instead.
  TOtherEntity other;
  EXPECT_EQ(ErrorOf([&] { Caption(&other); }), "Недопустимая сущность"_cp);
}

TEST_F(EntityViewTest, AMainSocketShowsItsRouteBehindTheActivityOfItsChain) {
  std::shared_ptr<TOMSocket> socket = Socket(order_, orderPrice_, main_);
  // Makes sure that the fixture's chain really is the half-active one before its wording is
  // checked; 1 is the value for that state.
  ASSERT_EQ(TMetaStructAlteration::SourceChainKind(*main_), 1);
  std::unique_ptr<TMetaRoute> route =
      constructor_->BuildSourceRoute(order_->IDT, toGoods_->IDA, transport_->IDS);
  const std::string routeText = RouteToText(order_, route.get());
  // The route from the socket to its value source: through "->Товар" to "Цена".
  EXPECT_EQ(routeText, "  «-  Товар_->Товар[ida=5]  «-  Цена"_cp);
  EXPECT_EQ(Caption(socket.get()), "полуактивный| "_cp + routeText);

  // The route stays the same while the options change, so just the word before the bar differs.
  // Neither RESET nor SET gives the inactive state, and SET on the source at the end makes the
  // chain active even though the transport no longer resets. The socket fetched earlier shows each
  // change, so the caption follows the declarations as they are at the time of the call.
  transport_->SetOption(TSocket::RESET, false);
  EXPECT_EQ(Caption(socket.get()), "неактивный| "_cp + routeText);
  source_->SetOption(TSocket::SET, true);
  EXPECT_EQ(Caption(socket.get()), "активный| "_cp + routeText);
  // A main socket that takes its value from nowhere has no route.
  source_->SetOption(TSocket::SET, false);
  EXPECT_EQ(Caption(Socket(goods_, price_, source_).get()), "неактивный| [nil]"_cp);
}

// The type follows from the parameter that the constant is fed into: the constant "7" is a string,
// yet the answer is the number type. A socket that is not constant, is passive or does not
// calculate has no such type, and the answer is null.
TEST_F(EntityViewTest, TheValueTypeOfAConstantSocketIsTheTypeItsParameterExpects) {
  EXPECT_EQ(ConstSocketValueType(*Socket(goods_, price_, constant_), global_.get()),
            global_->GetType(test::sources::kNumberIDT));
  EXPECT_EQ(ConstSocketValueType(*Socket(goods_, photo_, picture_), global_.get()),
            global_->GetType(image_->IDT));
  EXPECT_EQ(ConstSocketValueType(*Socket(goods_, price_, param_), global_.get()), nullptr);
  price_->Sockets()->SetPassive(constant_->IDS, 1);
  EXPECT_EQ(ConstSocketValueType(*Socket(goods_, price_, constant_), global_.get()), nullptr)
      << "passive";
  // Made active again so that the last check fails because of the function kind alone.
  price_->Sockets()->SetPassive(constant_->IDS, 0);
  constant_->InFuncKind = ifkCloseCtx;
  EXPECT_EQ(ConstSocketValueType(*Socket(goods_, price_, constant_), global_.get()), nullptr);
}

// --- Icons ---------------------------------------------------------------------------

TEST_F(EntityViewTest, IconsAreComposedOfNamedPictures) {
  // Gives "Товар" a picture of its own, while "Заказ" stays without one and falls back to the
  // general "classes" picture.
  goods_->SetIcon(StrToCell("товар"_cp));
  auto global = std::make_shared<TOMGlobalVar>();
  auto local = std::make_shared<TOMLocalVar>();
  auto ref = std::make_shared<TOMRefVar>();
  std::unique_ptr<TOMTypeAddr> textType = TextAddr(std::make_unique<TOMTypeAddr>(), "T");
  std::unique_ptr<TOMTypeAddr> textAttr = TextAddr(std::make_unique<TOMAttrAddr>(), "T.a");
  std::unique_ptr<TOMTypeAddr> textSocket = TextAddr(std::make_unique<TOMSocketAddr>(), "T.a.s");
  TTestDataSource list;
  list.Global = global_.get();
  list.ClassAddr = std::make_unique<TOMTypeAddr>(goods_->IDT);
  list.IsList = true;
  // Has neither class nor access object, so its icon must be made without consulting the model.
  TTestDataSource single;
  struct Case {
    const char* Name;
    TObject* Object;
    std::string Expected;
  };
  // Each layer reads as a name and a rectangle of left, top, right and bottom on a scale where
  // 1000 is the full side. A reference shows the picture of its target class over the whole area,
  // with a mark from 400 to 1000 in the lower right: "ref16" for a single object, "scroll" for a
  // list. Data sources follow the same scheme, with "object" as the mark when they are no list.
  // The picture of "Товар" reads "cell:" when drawn for the type and "loaded:" for a data source.
  const Case cases[] = {
      {"nothing", nullptr, "-"},
      {"a class with its own picture", Type(goods_).get(), "cell:" + "товар"_cp + " 0,0,1000,1000"},
      {"a class", Type(order_).get(), "classes 0,0,1000,1000"},
      {"an atomic type", Type(decl_.GetType(test::sources::kNumberIDT)).get(), "unit 0,0,1000,1000"},
      {"an atom attribute", Attr(order_, orderPrice_).get(),
       "list 0,0,1000,1000; unit 200,200,800,800"},
      {"a single reference", Attr(order_, toGoods_).get(),
       "cell:" + "товар"_cp + " 0,0,1000,1000; ref16 400,400,1000,1000"},
      {"an object list", Attr(order_, goodsList_).get(),
       "cell:" + "товар"_cp + " 0,0,1000,1000; scroll 400,400,1000,1000"},
      {"a main socket", Socket(order_, orderPrice_, main_).get(), "move_left 0,0,1000,1000"},
      {"a constant socket", Socket(goods_, price_, constant_).get(), "const 0,0,1000,1000"},
      {"a constant picture", Socket(goods_, photo_, picture_).get(),
       "cell:" + "картинка"_cp + " 0,0,1000,1000"},
      {"a parameter socket", Socket(goods_, price_, param_).get(), "-"},
      {"a global variable", global.get(), "globalvar 0,0,1000,1000"},
      {"a local variable", local.get(), "localvar 0,0,1000,1000"},
      {"a variable reference", ref.get(), "refvar 0,0,1000,1000"},
      {"a text type address", textType.get(), "classes:res>help 0,0,1000,1000"},
      {"a text attribute address", textAttr.get(), "list:res>help 0,0,1000,1000"},
      {"a text socket address", textSocket.get(), "res>help 0,0,1000,1000"},
      {"a list data source of a class with a picture", &list,
       "loaded:" + "товар"_cp + " 0,0,1000,1000; scroll 400,400,1000,1000"},
      {"a data source without class", &single, "ds 0,0,1000,1000; object 400,400,1000,1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Icon(c.Object), c.Expected);
  }
}

TEST_F(EntityViewTest, TheTypePictureOfAnAtomAttributeIsShrunkIntoTheMiddle) {
  // A type picture of two layers: the whole and the left half of the top.
  class TTwoLayers : public TShownImages {
   public:
    std::unique_ptr<IZnImage> LoadNamedImage(std::string_view name) override {
      std::unique_ptr<IZnImage> image = TShownImages::LoadNamedImage(name);
      // The base answers null for a name listed in Missing, so the second layer is added just to a
      // picture that did load.
      if (image != nullptr && name == "unit") {
        IImagePart& half = image->AddPart();
        half.SetSourceName("half");
        half.SetRect({0, 0, 500, 333});
      }
      return image;
    }
  } twoLayers;
  SetImageSource(&twoLayers);
  // Layers of the type picture are scaled as a group into the square from 200 to 800, that is by
  // 0.6 with an offset of 200. The half layer {0, 0, 500, 333} ends at 200 + 300 = 500 across and
  // at 200 + 199.8 down, cut to 399.
  EXPECT_EQ(Icon(Attr(order_, orderPrice_).get()),
            "list 0,0,1000,1000; unit 200,200,800,800; half 200,200,500,399");
  // Without the type's picture the attribute keeps its own.
  twoLayers.Missing = {"unit"};
  // The inner layer is still there with an empty name, which is why two spaces stand before its
  // rectangle.
  EXPECT_EQ(Icon(Attr(order_, orderPrice_).get()), "list 0,0,1000,1000;  200,200,800,800");
}

TEST_F(EntityViewTest, PicturesThatDoNotLoadLeaveTheIconEmpty) {
  // These are base pictures: of a class without its own, of a data source without a class, and of
  // a main socket. When the base is missing, the whole icon is dropped, even though the mark that
  // would lie over it could be loaded.
  images_.Missing = {"classes", "ds", "move_left"};
  TTestDataSource source;
  EXPECT_EQ(Icon(Type(order_).get()), "-");
  EXPECT_EQ(Icon(Attr(order_, goodsList_).get()), "-") << "the target's picture is missing";
  EXPECT_EQ(Icon(&source), "-");
  EXPECT_EQ(Icon(Socket(order_, orderPrice_, main_).get()), "-");
  SetImageSource(nullptr);
  // With no image source at all the answer is an empty icon and not an error.
  EXPECT_EQ(Icon(Attr(order_, orderPrice_).get()), "-") << "no control set";
}

// Icons are stricter than captions: an address that names nothing and an object that is no entity
// have the caption "<Ошибка>", but raise an error here. An entity of an uncovered class raises a
// slightly different message, so the two refusals can be told apart.
TEST_F(EntityViewTest, IconsOfWhatIsNoKnownEntityAreRefused) {
  TOMTypeAddr nowhere(999);
  TZnPanelStandIn stranger;
  TOtherEntity other;
  EXPECT_EQ(ErrorOf([&] { Icon(&nowhere); }), "Недопустимый тип сущности Ent"_cp);
  EXPECT_EQ(ErrorOf([&] { Icon(&stranger); }), "Недопустимый тип сущности Ent"_cp);
  EXPECT_EQ(ErrorOf([&] { Icon(&other); }), "Недопустимый тип сущности"_cp);
}

TEST_F(EntityViewTest, FormPicturesFollowTheFormTypeAndKind) {
  struct Case {
    TFormType Type;
    TFormKind Kind;
    const char* Expected;
  };
  // The form type gives the part before the colon and the kind the part after it. Class and report
  // forms need a kind and have no picture without one, whereas folders and plain desktops are
  // shown with nothing after the colon. Constructor forms and desktops show "classes" there.
  const Case cases[] = {
      {ftClass, fkObject, "form:object"},       {ftClass, fkList, "form:list2"},
      {ftClass, fkNone, "-"},                   {ftReport, fkObject, "list:object"},
      {ftReport, fkList, "list:list2"},         {ftReport, fkNone, "-"},
      {ftDesktop, fkNone, "desktop:"},          {ftConstructDesktop, fkList, "desktop:classes"},
      {ftConstruct, fkObject, "form:classes"},  {ftFolder, fkNone, "folder:"},
      {ftNone, fkObject, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    TFormDecl decl;
    decl.FormType = c.Type;
    decl.FormKind = c.Kind;
    std::string expected = c.Expected;
    // "-" stands for no picture at all, so it has no rectangle to add.
    if (expected != "-") expected += " 0,0,1000,1000";
    EXPECT_EQ(Describe(FormKindImage(decl)), expected);
  }
}

// --- Controls ------------------------------------------------------------------------

TEST_F(EntityViewTest, ShowEntityFillsImagePanelsAndTreeItems) {
  // Type 40 is the last filler class that SetUp adds, so both its number and its name are known.
  std::shared_ptr<TOMType> last = global_->GetType(40);
  TTestImagePanel panel;
  ShowEntity(panel, last.get(), seIcon | seCaption | seNumber, global_.get());
  EXPECT_EQ(panel.TextContainer().GetText(), "40. K40");
  EXPECT_EQ(Describe(panel.ImageContainer()), "classes 0,0,1000,1000");
  EXPECT_EQ(panel.GetOwnedObject(), nullptr) << "nothing attached without the flag";

  TTestTreeItem item;
  // An attribute address is numbered by the type it starts from, here 33, and not by the
  // attribute, which is 6. Just the prefix is compared, as the caption after it is covered
  // elsewhere.
  TOMAttrAddr priceAddr(order_->IDT, 0, orderPrice_->IDA);
  ShowEntity(item, &priceAddr, seCaption | seNumber, global_.get());
  EXPECT_EQ(item.GetText().GetText().substr(0, 4), "33. ") << "the IDT of an address";
  // A variable has no identifier in the model. The same item is filled again, so this also shows
  // that the new caption replaces the previous one.
  auto var = std::make_shared<TOMLocalVar>();
  var->SetName("x");
  ShowEntity(item, var.get(), seIcon | seCaption | seNumber, global_.get());
  EXPECT_EQ(item.GetText().GetText(), "x") << "identifier 0: the bare caption";
  EXPECT_EQ(Describe(item.GetImage()), "localvar 0,0,1000,1000");

  TTestTree tree;
  TTestCustomTreeItem bare;
  // The flags are tried one at a time because each alone needs a part that these controls lack.
  // The message speaks of an icon in both cases.
  for (uint8_t flag : {seIcon, seCaption}) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(ErrorOf([&] { ShowEntity(tree, last.get(), flag, global_.get()); }),
              "Компонент не имеет иконки"_cp);
    EXPECT_EQ(ErrorOf([&] { ShowEntity(bare, last.get(), flag, global_.get()); }),
              "Компонент не имеет иконки"_cp);
  }
}

// A control keeps its own address object, so it does not depend on the lifetime of what was shown.
// An address is attached as a copy, and an entity is attached through a copy of the address that
// CreateAddr answers, never as the entity itself.
TEST_F(EntityViewTest, AttachingKeepsACopyOfTheEntityAddress) {
  std::shared_ptr<TOMType> goods = Type(goods_);
  TOMAttrAddr priceAddr(goods_->IDT, 0, price_->IDA);
  TTestDataSource source;
  TTestImagePanel panel;
  TTestTreeItem item;

  ShowEntity(panel, &priceAddr, seAttach, global_.get());
  ShowEntity(item, goods.get(), seAttach, global_.get());
  ASSERT_NE(GetControlEntityAddr(&panel), nullptr);
  EXPECT_NE(GetControlEntityAddr(&panel), &priceAddr) << "a copy";
  EXPECT_TRUE(SameAs(GetControlEntityAddr(&panel), &priceAddr));
  ASSERT_NE(GetControlEntityAddr(&item), nullptr);
  EXPECT_NE(GetControlEntityAddr(&item), &goods->CreateAddr()) << "a copy";
  EXPECT_TRUE(SameAs(GetControlEntityAddr(&item), &goods->CreateAddr()));

  // A data source attaches no address, but the control points at it.
  ShowEntity(panel, &source, seAttach, global_.get());
  EXPECT_EQ(panel.GetOwnedObject(), nullptr);
  EXPECT_EQ(panel.GetDataSource(), &source);
  ShowEntity(item, &source, seAttach, global_.get());
  EXPECT_EQ(item.GetData(), nullptr);
  EXPECT_EQ(item.GetDataSource(), &source);

  // Nothing clears what was attached; another object is refused.
  ShowEntity(panel, &priceAddr, seAttach, global_.get());
  ShowEntity(panel, nullptr, seAttach, global_.get());
  EXPECT_EQ(panel.GetOwnedObject(), nullptr);
  TZnPanelStandIn stranger;
  EXPECT_EQ(ErrorOf([&] { ShowEntity(panel, &stranger, seAttach, global_.get()); }),
            "Недопустимый тип сущности Ent"_cp);

  // An attached entity gives its own address; other attached objects and other controls
  // give none.
  panel.SetOwnedObject(goods);
  EXPECT_EQ(GetControlEntityAddr(&panel), &goods->CreateAddr());
  panel.SetOwnedObject(std::make_shared<TZnPanelStandIn>());
  EXPECT_EQ(GetControlEntityAddr(&panel), nullptr);
  // The argument is an entity and not a control, so it is treated like null and has no attached
  // address.
  EXPECT_EQ(GetControlEntityAddr(goods.get()), nullptr);
  EXPECT_EQ(GetControlEntityAddr(nullptr), nullptr);
}

TEST_F(EntityViewTest, TheTreeSearchFindsTheFirstItemInDisplayOrder) {
  std::shared_ptr<TOMType> goods = Type(goods_);
  std::shared_ptr<TOMType> order = Type(order_);
  TTestTree tree;
  // order
  //   (nothing)
  //     goods (the entity itself)      <- second in display order
  //   goods (an address)
  // goods (an address)
  auto& first = tree.Items().Add<TTestTreeItem>();
  ShowEntity(first, order.get(), seAttach, global_.get());
  // Carries no data at all. The search must pass through such an item to its children instead of
  // stopping there.
  auto& empty = first.Items().Add<TTestTreeItem>();
  auto& deep = empty.Items().Add<TTestTreeItem>();
  // Attached as an entity while the other items hold addresses, so the search has to match both
  // forms.
  deep.SetData(goods);
  auto& child = first.Items().Add<TTestTreeItem>();
  ShowEntity(child, goods.get(), seAttach, global_.get());
  auto& sibling = tree.Items().Add<TTestTreeItem>();
  ShowEntity(sibling, goods.get(), seAttach, global_.get());

  TOMTypeAddr goodsAddr(goods_->IDT);
  // The walk visits an item, then its children, then its next sibling, so the deeper item wins
  // over the two that come later. Searching by address and by entity gives the same result.
  EXPECT_EQ(FindEntityTreeItem(tree, &goodsAddr), &deep);
  EXPECT_EQ(FindEntityTreeItem(tree, goods.get()), &deep);
  EXPECT_EQ(FindEntityTreeItem(tree, order.get()), &first);
  // With its data gone the item no longer matches, and the search goes on to the next match in the
  // same order.
  deep.SetData(nullptr);
  EXPECT_EQ(FindEntityTreeItem(tree, &goodsAddr), &child) << "a child before the next sibling";
  TOMTypeAddr otherAddr(40);
  EXPECT_EQ(FindEntityTreeItem(tree, &otherAddr), nullptr);
  EXPECT_EQ(FindEntityTreeItem(tree, nullptr), nullptr);
  TZnPanelStandIn stranger;
  // A null entity is simply not found, but an object that is neither entity nor address is refused
  // with an error.
  EXPECT_EQ(ErrorOf([&] { FindEntityTreeItem(tree, &stranger); }), "Неизвестный тип сущности"_cp);
}

}  // namespace
}  // namespace zn
