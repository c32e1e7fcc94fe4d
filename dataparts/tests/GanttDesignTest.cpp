// The Gantt tree's designer side: the label placement value kind and its combo editor,
// the property adapters of the tree, the bands and the graphs, and the pages and dialogs
// that edit a Gantt kind's element definitions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "dataparts/tests/TreeFixture.h"

#include "controls/core/tests/PanelFixture.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/DP_AttrPart.h"
#include "dataparts/design/DP_GanttPages.h"
#include "dataparts/design/DP_GanttPropAdapters.h"
#include "dataparts/gantt/GanttCtrl.h"
#include "dataparts/gantt/GanttRowElements.h"
#include "dataparts/gantt/GanttTree.h"
#include "dataparts/gantt/GanttTreeItem.h"
#include "dataparts/tree/TreePages.h"
#include "designer/properties/StdProps.h"
#include "designer/properties/ZnPropEditor.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Signals.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "session/client/ScenarioEntity.h"
#include "shell/SC_DataPart.h"

namespace zn::test {
namespace {

using ComProps::TComPropCustom;

// Derives from TObject so that one of its methods can be connected to a change signal; it counts
// how often the signal fires.
struct TChangeCounter : TObject {
  void Fired(TObject*, intptr_t) { ++Count; }
  int32_t Count = 0;
};

class GanttLabelPlaceTest : public testing::PanelTestOn<> {};

TEST_F(GanttLabelPlaceTest, TheComboShowsAndStoresThePlacementOffsetByOne) {
  auto prop = TComPropCustom::CreateProp<TCPropLabelPos>(kBandLabelPlaceKey, "Подпись"_cp, "", "Размещение"_cp);
  EXPECT_EQ(prop->ImageName, "format-left");
  EXPECT_EQ(prop->CreateToolBarEditor(), nullptr);
  TChangeCounter counter;
  // The counter is connected before the first SetValue, so the zero expected further down covers
  // that call as well as the later one.
  prop->ChangeSignal().Connect(SignalMethod<&TChangeCounter::Fired>(&counter));
  prop->SetValue(1);
  auto editor = prop->NewListEditor();
  // The cast to a reference throws if the editor is of another class, which ends the test here
  // instead of going on with a wrong object.
  auto& combo = dynamic_cast<TLabelPlaceListEditor&>(*editor).Combo();
  EXPECT_EQ(editor->GetControl(), &combo);
  EXPECT_EQ(combo.Height(), 21);
  std::vector<std::string> captions;
  combo.GetStrings(captions);
  EXPECT_EQ(captions, (std::vector<std::string>{"Слева"_cp, "Справа"_cp, "Внутри по центру"_cp}));
  for (int32_t i = 0; i < 3; ++i) {
    auto* item = dynamic_cast<TZnTreeItem*>(combo.Items().GetItem(i));
    ASSERT_NE(item, nullptr);
    // Each item carries its placement plus one: left is 0 in the value and 1 in the combo, inside
    // is 2 and 3. The editor has to convert in both directions.
    EXPECT_EQ(item->TagObject, i + 1);
  }
  EXPECT_EQ(combo.SelectedData(), 2) << "value 1 shows the item of data 2";
  // Showing a value reports nothing; every bound editor follows it.
  auto second = prop->NewListEditor();
  prop->SetValue(2);
  EXPECT_EQ(combo.SelectedData(), 3);
  EXPECT_EQ(dynamic_cast<TLabelPlaceListEditor&>(*second).Combo().SelectedData(), 3);
  EXPECT_EQ(counter.Count, 0);
  // A choice in the combo stores data - 1 and reports it once.
  combo.SelectByData(1);
  EXPECT_EQ(prop->Value, 0);
  EXPECT_EQ(counter.Count, 1);
  EXPECT_EQ(dynamic_cast<TLabelPlaceListEditor&>(*second).Combo().SelectedData(), 3)
      << "the other editor shows the new value only when the adapter reads it back";
}

TEST_F(GanttLabelPlaceTest, TheValueIsAnIntCellAndAssignsFromItsOwnKindOnly) {
  TCPropLabelPos prop;
  prop.SetValue(2);
  TCellPtr cell = prop.SaveValue();
  EXPECT_EQ(CellToInt(cell.get()), 2);
  TCPropLabelPos other;
  other.LoadValue(cell.get());
  EXPECT_EQ(other.Value, 2);
  TCPropLabelPos copy;
  copy.AssignValue(prop);
  EXPECT_EQ(copy.Value, 2);
  // An integer property holds the same sort of number but is another class, and assigning from it
  // must throw, not copy the number.
  StdProps::TCPropInteger integer;
  EXPECT_THROW(copy.AssignValue(integer), EInvalidCast);
  // A stored value outside the three placements is refused and the value kept.
  for (int32_t bad : {-1, 3, 255}) {
    TCellPtr wrong(IntToCell(bad));
    EXPECT_THROW(copy.LoadValue(wrong.get()), EZnException) << bad;
    EXPECT_EQ(copy.Value, 2);
  }
}

// --- The band and graph adapters ------------------------------------------------------------------

// A stand-in of the designer's template descriptor: a text that remembers what the
// adapter showed it.
class TTemplateStandIn : public StdProps::TCPropString {
  // The class declaration gives ClassName, which Describe prints; the expected template row below
  // ends in this name.
  ZN_CLASS(TTemplateStandIn, StdProps::TCPropString)

 public:
  // 99 and the question mark differ from what the tests expect the adapter to write, so a Read
  // that was not called shows up as a failed comparison.
  uint8_t ValueKind = 99;
  std::string PartTemplate = "?";
};

// Supplies the three functions the band adapter works with: Create makes the descriptor, Read
// fills it from the band, and Text gives back the edited text to be stored.
TLabelTemplatePropHook TemplateStandInHook() {
  TLabelTemplatePropHook hook;
  hook.Create = [](std::string_view key, std::string_view category, std::string_view image,
                   std::string_view caption) -> std::unique_ptr<TComPropCustom> {
    return TComPropCustom::CreateProp<TTemplateStandIn>(key, category, image, caption);
  };
  hook.Read = [](TComPropCustom& d, std::string_view text, uint8_t kind, std::string_view partTemplate) {
    auto& standIn = dynamic_cast<TTemplateStandIn&>(d);
    standIn.SetValue(text);
    standIn.ValueKind = kind;
    standIn.PartTemplate = std::string(partTemplate);
  };
  hook.Text = [](const TComPropCustom& d) { return dynamic_cast<const TTemplateStandIn&>(d).Value; };
  return hook;
}

class GanttAdapterTest : public testing::PanelTestOn<> {
 protected:
  void TearDown() override {
    // The hook is shared by all adapters in the process. It is emptied after every test, or the
    // next one would find a template row it did not ask for.
    SetLabelTemplatePropHook({});
    testing::PanelTestOn<>::TearDown();
  }
  // The adapter's descriptors in its order as "key|category|caption|class".
  static std::vector<std::string> Describe(ComProps::TComPropAdapter& adapter) {
    std::vector<std::string> rows;
    for (int32_t i = 0; i < adapter.PropCount(); ++i) {
      TComPropCustom* d = adapter.GetProp(i);
      rows.push_back(Row(d->Key, d->Category, d->Caption, d->ClassName()));
    }
    return rows;
  }
  static std::string Row(std::string_view key, std::string_view category, std::string_view caption,
                         std::string_view cls) {
    return std::string(key) + "|" + std::string(category) + "|" + std::string(caption) + "|" + std::string(cls);
  }
  // The descriptors of the object bound to it, through a manager of the adapter class.
  template <typename Adapter>
  std::unique_ptr<ComProps::TPropList> PropsOf(TObject& object) {
    // The manager is a member so that it outlives this function along with the returned list. It
    // knows a single adapter class, which keeps descriptors of other adapters out. A second call
    // destroys the earlier manager.
    manager_ = std::make_unique<ComProps::TPropMan>();
    manager_->RegisterAdapter(ComProps::AdapterClassOf<Adapter>());
    std::unique_ptr<ComProps::TPropList> list = manager_->PropsFor(&object);
    // Reload makes each descriptor read its value from the object, so the tests can compare the
    // values at once.
    for (int32_t i = 0; i < list->Count(); ++i) list->PropAt(i)->Reload();
    return list;
  }
  // A user edit: the value is set and reported, as an editor does.
  template <typename Kind, typename Value>
  static void Edit(ComProps::TPropList& list, std::string_view key, Value value) {
    // A missing key and a descriptor of another class both end as null here. The ASSERT leaves
    // this function and not the calling test, which goes on to its next line.
    auto* prop = dynamic_cast<Kind*>(list.FindProp(key));
    ASSERT_NE(prop, nullptr) << key;
    prop->SetValue(value);
    // SetValue by itself reports nothing; it is FireChanged that lets the adapter write the value
    // into the object.
    prop->FireChanged();
  }
  std::unique_ptr<ComProps::TPropMan> manager_;
};

TEST_F(GanttAdapterTest, TheBandOffersItsTenDescriptorsInOrderAndTheTemplateRowOnlyWithTheHook) {
  const std::string font = "Подпись\\Шрифт"_cp;
  // The order is part of what is tested: the descriptors are compared as one list, and the indexes
  // used below count in it from 0.
  const std::vector<std::string> expected = {
      Row(kBandColorKey, "Полоска"_cp, "Цвет полоски"_cp, "TCPropColor"),
      Row(kBandFontColorKey, font, "Цвет"_cp, "TCPropColor"),
      Row(kBandFontNameKey, font, "Имя"_cp, "TCPropTextFont"),
      Row(kBandFontBoldKey, font, "Жирный"_cp, "TCPropBoolean"),
      Row(kBandFontItalicKey, font, "Наклонный"_cp, "TCPropBoolean"),
      Row(kBandShowBandKey, "Полоска"_cp, "Показывать"_cp, "TCPropBoolean"),
      Row(kBandShowLabelKey, "Подпись"_cp, "Показывать"_cp, "TCPropBoolean"),
      Row(kBandFontSizeKey, font, "Размер"_cp, "TCPropFontSize"),
      Row(kBandLabelPlaceKey, "Подпись"_cp, "Размещение"_cp, "TCPropLabelPos"),
      Row(kBandShadowKey, font, "Тень"_cp, "TCPropBoolean"),
  };
  TDPGanttBandPropAdapter plain;
  EXPECT_EQ(Describe(plain), expected);
  // The images given; the others keep their kind's.
  const std::pair<int32_t, std::string_view> images[] = {
      {3, "format-text-bold"}, {4, "format-text-italic"}, {5, "xeyes"}, {6, "xeyes"}, {9, "shadow"}};
  // Indexes 3 and 4 are bold and italic, 5 and 6 the switches that show the band and the label,
  // and 9 is the shadow.
  for (const auto& [index, image] : images) EXPECT_EQ(plain.GetProp(index)->ImageName, image) << index;
  SetLabelTemplatePropHook(TemplateStandInHook());
  // A second adapter is built now that the hook is in place, to be compared with the one made
  // without it.
  TDPGanttBandPropAdapter withHook;
  std::vector<std::string> withTemplate = expected;
  // Index 7 is the font size and 8 the placement, so inserting at 8 puts the template row between
  // them.
  withTemplate.insert(withTemplate.begin() + 8, Row(kBandTemplateKey, "Подпись"_cp, "Шаблон"_cp, "TTemplateStandIn"));
  EXPECT_EQ(Describe(withHook), withTemplate) << "the template row sits between the size and the placement";
}

TEST_F(GanttAdapterTest, FontEditsOfABandSetTheirBitsAndAreStoredWithTheLabel) {
  TGanttBand band;
  auto list = PropsOf<TDPGanttBandPropAdapter>(band);
  EXPECT_EQ(dynamic_cast<StdProps::TCPropTextFont*>(list->FindProp(kBandFontNameKey))->Value, "Tahoma");
  EXPECT_EQ(dynamic_cast<StdProps::TCPropColor*>(list->FindProp(kBandColorKey))->Value, clBlue);
  EXPECT_EQ(dynamic_cast<TCPropLabelPos*>(list->FindProp(kBandLabelPlaceKey))->Value, 1);
  // The label shows its default font from the start, yet that font does not count as modified. The
  // flag must come with the first edit.
  EXPECT_EQ(band.LabelOpts().ModifyFlags() & kTextFontModified, 0);
  Edit<StdProps::TCPropBoolean>(*list, kBandFontBoldKey, true);
  EXPECT_EQ(band.LabelOpts().Font()->Style(), fsBold);
  EXPECT_NE(band.LabelOpts().ModifyFlags() & kTextFontModified, 0) << "the font is marked changed";
  Edit<StdProps::TCPropBoolean>(*list, kBandFontItalicKey, true);
  Edit<StdProps::TCPropFontSize>(*list, kBandFontSizeKey, 11);
  Edit<StdProps::TCPropColor>(*list, kBandFontColorKey, TColor(0x102030));
  Edit<StdProps::TCPropBoolean>(*list, kBandFontBoldKey, false);
  // The style is a set of bits. Bold and italic were both set, and taking bold away must leave the
  // italic bit alone.
  EXPECT_EQ(band.LabelOpts().Font()->Style(), fsItalic) << "clearing bold keeps italic";
  Edit<StdProps::TCPropBoolean>(*list, kBandShadowKey, true);
  EXPECT_NE(band.LabelOpts().TextStyle() & tsShadow, 0);
  EXPECT_NE(band.LabelOpts().ModifyFlags() & kTextStyleModified, 0);
  Edit<StdProps::TCPropColor>(*list, kBandColorKey, TColor(0x00FF00));
  Edit<StdProps::TCPropBoolean>(*list, kBandShowBandKey, false);
  Edit<StdProps::TCPropBoolean>(*list, kBandShowLabelKey, false);
  // The value's type is deduced from the argument, so the placement is written as a uint8_t and
  // not as a plain int.
  Edit<TCPropLabelPos>(*list, kBandLabelPlaceKey, uint8_t{2});
  EXPECT_EQ(band.BandColor, TColor(0x00FF00));
  EXPECT_FALSE(band.ShowBand);
  EXPECT_FALSE(band.ShowLabel);
  EXPECT_EQ(band.LabelPlace, 2);
  // The stored band brings the font back.
  std::unique_ptr<TObjMaker> tree = TObjMaker::CreateNew();
  band.SaveToMaker(*tree);
  // A new band starts with placement 1, as checked above, so the 2 read after loading must have
  // come from the stored tree.
  TGanttBand loaded;
  loaded.LoadFromMaker(*tree);
  // The font is dereferenced in the next lines, so the test stops here if loading brought none.
  ASSERT_NE(loaded.LabelOpts().Font(), nullptr);
  EXPECT_EQ(loaded.LabelOpts().Font()->Style(), fsItalic);
  EXPECT_EQ(loaded.LabelOpts().Font()->Size(), 11);
  EXPECT_EQ(loaded.LabelOpts().Font()->Color(), TColor(0x102030));
  EXPECT_NE(loaded.LabelOpts().TextStyle() & tsShadow, 0);
  EXPECT_EQ(loaded.LabelPlace, 2);
  EXPECT_FALSE(loaded.ShowBand);
}

TEST_F(GanttAdapterTest, TheTemplateRowShowsTheBandsTemplateAndWritesItBack) {
  SetLabelTemplatePropHook(TemplateStandInHook());
  TGanttBand band;
  // The template is set before the list is made, since PropsOf reads the values at once.
  band.LabelTemplate = "[%s]";
  auto list = PropsOf<TDPGanttBandPropAdapter>(band);
  auto* templ = dynamic_cast<TTemplateStandIn*>(list->FindProp(kBandTemplateKey));
  ASSERT_NE(templ, nullptr);
  EXPECT_EQ(templ->Value, "[%s]");
  EXPECT_EQ(templ->ValueKind, 0) << "no label part: no value kind";
  EXPECT_EQ(templ->PartTemplate, "");
  Edit<TTemplateStandIn>(*list, kBandTemplateKey, "<%s>");
  // The edited text comes back through the hook's Text function; the adapter knows the descriptor
  // only by its base class.
  EXPECT_EQ(band.LabelTemplate, "<%s>");
}

TEST_F(GanttAdapterTest, TheGraphsSixValuesRoundTrip) {
  TGanttGraphic graphic;
  auto list = PropsOf<TDPGanttGraphicPropAdapter>(graphic);
  // Each row names one field of the graph through a member pointer. Colour tells which of the two
  // pointers is set; the other is null and must not be used.
  struct Case {
    std::string_view Key;
    bool Colour;
    int32_t TGanttGraphic::*Width;
    TColor TGanttGraphic::*Field;
  };
  const Case cases[] = {
      {kGraphFillColorKey, true, nullptr, &TGanttGraphic::FillColor},
      {kGraphFillColor2Key, true, nullptr, &TGanttGraphic::FillColor2},
      {kGraphZeroColorKey, true, nullptr, &TGanttGraphic::ZeroLineColor},
      {kGraphZeroWidthKey, false, &TGanttGraphic::ZeroLineWidth, nullptr},
      {kGraphOutlineColorKey, true, nullptr, &TGanttGraphic::OutlineColor},
      {kGraphOutlineWidthKey, false, &TGanttGraphic::OutlineWidth, nullptr},
  };
  // Counted up before each use, so the six fields get 4, 5, 6, 7, 8 and 9 in the order of the
  // rows. Different numbers reveal an edit that lands in the wrong field.
  int32_t next = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Key));
    ++next;
    if (c.Colour) {
      // Before the edit the descriptor must already show the graph's own value, which tests
      // reading apart from writing.
      EXPECT_EQ(dynamic_cast<StdProps::TCPropColor*>(list->FindProp(c.Key))->Value, graphic.*c.Field);
      Edit<StdProps::TCPropColor>(*list, c.Key, TColor(next));
      EXPECT_EQ(graphic.*c.Field, TColor(next));
    } else {
      Edit<StdProps::TCPropInteger>(*list, c.Key, next);
      EXPECT_EQ(graphic.*c.Width, next);
    }
  }
  // The descriptors of the other values kept theirs: each edit reached one field.
  EXPECT_EQ(graphic.FillColor, TColor(4));
  // The first width is the fourth row, so its number is 3 + 4 = 7; the last row ends at 9.
  EXPECT_EQ(graphic.ZeroLineWidth, 7);
  EXPECT_EQ(graphic.OutlineWidth, 9);
  TDPGanttGraphicPropAdapter adapter;
  // Two captions occur twice, the colour and the width of a line; the category is what tells the
  // zero line from the outline.
  EXPECT_EQ(Describe(adapter), (std::vector<std::string>{
                                   Row(kGraphFillColorKey, "График"_cp, "Цвет 1"_cp, "TCPropColor"),
                                   Row(kGraphFillColor2Key, "График"_cp, "Цвет 2"_cp, "TCPropColor"),
                                   Row(kGraphZeroColorKey, "Линия нуля"_cp, "Цвет"_cp, "TCPropColor"),
                                   Row(kGraphZeroWidthKey, "Линия нуля"_cp, "Толщина"_cp, "TCPropInteger"),
                                   Row(kGraphOutlineColorKey, "Линия обводки"_cp, "Цвет"_cp, "TCPropColor"),
                                   Row(kGraphOutlineWidthKey, "Линия обводки"_cp, "Толщина"_cp, "TCPropInteger"),
                               }));
}

// --- The element list and the dialogs -------------------------------------------------------------

class GanttPagesTest : public testing::PanelTestOn<TreeTest> {
 protected:
  void SetUp() override {
    // The property sheets' colour editors read their palette from the configuration
    // store: a registry file of the test's own.
    registryFile_ = ::testing::TempDir() + "gantt-design-" + std::to_string(getpid()) + ".znr";
    // A file left by an earlier run with the same process number would bring old settings along,
    // so it is removed before the store is opened.
    std::remove(registryFile_.c_str());
    // A failed ASSERT in SetUp makes gtest skip the test body, so no dialog runs without its
    // store; TearDown is still called.
    ASSERT_TRUE(ZnRegOpenFile(registryFile_, 0));
    PanelTestOn::SetUp();
    // Group boxes need the standard skin's tools.
    SkinManager().SetSkin(std::make_unique<TSkinStandart>());
    RegisterGanttPages();
    auto root = std::make_unique<TDPTreeItemRoot>();
    auto kind = std::make_unique<TDPTreeItemGantt>();
    kind->DSIndex = 1;
    // The plain pointer is taken before ownership passes to the root and then to the tree. It
    // stays good as long as the tree keeps that root item.
    kind_ = kind.get();
    root->AddChild(std::move(kind));
    tree_->SetRootItem(std::move(root));
  }
  void TearDown() override {
    // The runner may hold a lambda that refers to this fixture, so it is taken away before
    // anything else is torn down.
    SetTreeDialogRunner(nullptr);
    UnregisterGanttPages();
    PanelTestOn::TearDown();
    // The store is closed before its file is deleted, and both come after the base class has torn
    // down the controls.
    ZnRegCloseFile();
    std::remove(registryFile_.c_str());
  }
  // Every dialog runs as Execute would; the classes shown are kept in order.
  void Answer(std::function<bool(TZnCustomForm&)> step) {
    AnswerTreeDialogs(std::move(step),
                      [this](TZnCustomForm& dialog) { DialogClasses.push_back(std::string(dialog.ClassName())); });
  }
  void Confirm(bool answer) {
    // Each question is noted as caption and text before it is answered, so a test can count the
    // questions as well as steer them.
    SetTreeConfirm([this, answer](std::string_view caption, std::string_view text, TObject*) {
      Asked.push_back(std::string(caption) + "|" + std::string(text));
      return answer;
    });
  }
  TDPGanttItemBandsPropPanel& Page() {
    auto* page = Make<TDPGanttItemBandsPropPanel>(TRect{0, 0, 300, 200});
    // The kind must be set before LoadControls, which fills the list from its elements.
    page->EditedKind = kind_;
    page->LoadControls();
    return *page;
  }
  // Each call makes a new part, because SetPart takes over ownership and one part cannot serve two
  // places.
  std::unique_ptr<TDPAttr> NamePart() {
    return TDPAttr::CreateForAttr(std::make_unique<TOMAttrAddr>(thingT_->IDT, 0, name_->IDA));
  }
  // Without the end part the list has no binding to show for the band. The returned reference
  // points at the element that the kind now owns.
  TGanttBand& AddBand(std::string_view name, bool withEnd = true) {
    auto band = std::make_unique<TGanttBand>();
    band->ElemName = name;
    band->OwnerKind = kind_;
    band->SetPart(kStartDP, NamePart());
    if (withEnd) band->SetPart(kEndDP, NamePart());
    return dynamic_cast<TGanttBand&>(kind_->AddElement(std::move(band)));
  }
  // A graph gets its data part and no maximum, which the dialog test later expects to find empty.
  TGanttGraphic& AddGraph(std::string_view name) {
    auto graph = std::make_unique<TGanttGraphic>();
    graph->ElemName = name;
    graph->OwnerKind = kind_;
    graph->SetPart(kDataDP, NamePart());
    return dynamic_cast<TGanttGraphic&>(kind_->AddElement(std::move(graph)));
  }
  // The list's rows as "name|description".
  static std::vector<std::string> Rows(TZnTree& list) {
    std::vector<std::string> rows;
    for (int32_t i = 0; i < list.Items().Count(); ++i)
      rows.push_back(TextOf(*list.Items().GetItem(i), 1) + "|" + TextOf(*list.Items().GetItem(i), 2));
    return rows;
  }
  // Every definition's Index is its position.
  void ExpectIndexesArePositions() {
    for (int32_t i = 0; i < kind_->GanttElementCount(); ++i) EXPECT_EQ(kind_->GanttElementAt(i)->Index, i);
  }
  void Select(TZnTree& list, int32_t row) { list.SetSelected(list.Items().GetItem(row)); }
  // The row carries the address of its definition as a plain number, which is good while that
  // definition exists and the list matches the kind. Without a selected row the result is null.
  static TGanttItemElem* ElementOfSelected(TDPGanttItemBandsPropPanel& page) {
    TZnCustomTreeItem* row = page.List().GetSelected();
    return row != nullptr ? reinterpret_cast<TGanttItemElem*>(row->TagObject) : nullptr;
  }

  std::string registryFile_;
  TDPTreeItemGantt* kind_ = nullptr;
  std::vector<std::string> DialogClasses;
  std::vector<std::string> Asked;
};

TEST_F(GanttPagesTest, TheListNamesNamelessDefinitionsByIndexWithAColouredDot) {
  TGanttBand& band = AddBand("");
  band.BandColor = 0x0000C0;
  AddGraph("");
  AddBand("Факт"_cp, false);
  auto& page = Page();
  const std::string binding = "Имя"_cp;
  // The number is the position among all definitions, not among those of one sort: the graph comes
  // second and is therefore 1 and not 0.
  EXPECT_EQ(Rows(page.List()), (std::vector<std::string>{"Диапазон 0|"_cp + binding + " - " + binding,
                                                        "График 1|"_cp + binding, "Факт|"_cp}))
      << "a band without its end part shows no binding";
  EXPECT_EQ(page.List().GetColumnCount(), 3);
  EXPECT_EQ(page.List().GetColumn(0).Text().Text(), "");
  EXPECT_EQ(page.List().GetColumn(0).Width(), 20);
  EXPECT_EQ(page.List().GetColumn(1).Text().Text(), "Название"_cp);
  EXPECT_EQ(page.List().GetColumn(2).Width(), 200);
  EXPECT_TRUE(page.List().ShowHeader());
  auto& dot = dynamic_cast<TZnTreeItem&>(*page.List().Items().GetItem(0)).GetValue(0).GetText();
  // In Wingdings the letter l is drawn as a filled circle.
  EXPECT_EQ(dot.Text(), "l");
  ASSERT_NE(dot.Font(), nullptr);
  EXPECT_EQ(dot.Font()->Name(), "Wingdings");
  EXPECT_EQ(dot.Font()->Size(), 14);
  EXPECT_EQ(dot.Font()->Color(), TColor(0x0000C0));
  auto& graphDot = dynamic_cast<TZnTreeItem&>(*page.List().Items().GetItem(1)).GetValue(0).GetText();
  EXPECT_EQ(graphDot.Font()->Color(), dynamic_cast<TGanttGraphic&>(*kind_->GanttElementAt(1)).FillColor);
  // The dot is drawn in the first column, in the band's colour, and nowhere else.
  Pump();
  Dump(page.List(), "gantt-elements");
  const TPixelSurface shot = Shot(page.List());
  // Pixels of the band's colour are counted in the first 20 columns, the width of the dot's
  // column, and then in the whole picture. Equal counts mean that there are none elsewhere.
  int32_t inFirst = 0;
  for (int32_t y = 0; y < shot.Height; ++y)
    for (int32_t x = 0; x < std::min(shot.Width, 20); ++x)
      if (testing::PixelAt(shot, x, y) == TColor(0x0000C0)) ++inFirst;
  // More than ten pixels show that a dot was really drawn. Without this, two counts of zero would
  // satisfy the comparison below.
  EXPECT_GT(inFirst, 10);
  EXPECT_EQ(testing::CountColor(shot, TColor(0x0000C0)), inFirst);
  // Edit and delete need a selected row.
  EXPECT_TRUE(page.AddBandAction().Enabled());
  EXPECT_TRUE(page.AddGraphAction().Enabled());
  EXPECT_FALSE(page.EditAction().Enabled());
  EXPECT_FALSE(page.DeleteAction().Enabled());
  Select(page.List(), 1);
  EXPECT_TRUE(page.EditAction().Enabled());
  EXPECT_TRUE(page.DeleteAction().Enabled());
}

TEST_F(GanttPagesTest, MovingAndDeletingKeepEveryIndexAtItsPosition) {
  AddBand("");
  AddBand("B");
  AddGraph("");
  auto& page = Page();
  EXPECT_EQ(Rows(page.List())[0].substr(0, Rows(page.List())[0].find('|')), "Диапазон 0"_cp);
  // Nothing happens without a selection or at the ends.
  page.UpAction().Execute();
  Select(page.List(), 0);
  page.UpAction().Execute();
  EXPECT_EQ(kind_->GanttElementAt(0)->ElemName, "");
  Select(page.List(), 2);
  // The graph moves from position 2 to 1 and changes its shown number with it, while B goes down
  // to 2.
  page.UpAction().Execute();
  ExpectIndexesArePositions();
  // Cuts each row at the bar and keeps the name, as the bindings play no part in the order.
  auto names = [&] {
    std::vector<std::string> n;
    for (const std::string& row : Rows(page.List())) n.push_back(row.substr(0, row.find('|')));
    return n;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"Диапазон 0"_cp, "График 1"_cp, "B"}))
      << "the rows show the new numbers";
  EXPECT_EQ(ElementOfSelected(page), kind_->GanttElementAt(1)) << "the moved definition stays selected";
  page.DownAction().Execute();
  // The first move brought the graph back to the end, so this one has nowhere to go and must
  // change nothing.
  page.DownAction().Execute();
  EXPECT_EQ(names(), (std::vector<std::string>{"Диапазон 0"_cp, "B", "График 2"_cp}));
  ExpectIndexesArePositions();
  // Delete asks first; a refusal keeps everything.
  Select(page.List(), 0);
  Confirm(false);
  page.DeleteAction().Execute();
  EXPECT_EQ(kind_->GanttElementCount(), 3);
  Confirm(true);
  page.DeleteAction().Execute();
  // The refused deletion and the accepted one each asked once, with the same words.
  EXPECT_EQ(Asked, (std::vector<std::string>{"Удаление|Продолжить?"_cp, "Удаление|Продолжить?"_cp}));
  ASSERT_EQ(kind_->GanttElementCount(), 2);
  ExpectIndexesArePositions();
  // With the first definition gone, B stands at 0 and the graph at 1, so its number drops from 2
  // to 1.
  EXPECT_EQ(names(), (std::vector<std::string>{"B", "График 1"_cp}));
  // The deleted row was the selected one; no selection is left, and the actions that need one are
  // off again.
  EXPECT_FALSE(page.EditAction().Enabled());
}

TEST_F(GanttPagesTest, AddingABandAppendsItOnlyOnOk) {
  auto& page = Page();
  // The first answer looks at the fields of a new band and then cancels, so the empty list below
  // also proves that nothing was kept.
  Answer([](TZnCustomForm& dialog) {
    auto& d = dynamic_cast<TDPGanttBandPropDialog&>(dialog);
    EXPECT_TRUE(d.MoveLeftCheck().IsChecked());
    EXPECT_TRUE(d.MoveRightCheck().IsChecked());
    EXPECT_TRUE(d.AutoPlaceCheck().IsChecked());
    EXPECT_FALSE(d.TopSpin().GetEnabled()) << "automatic placement disables the fields";
    EXPECT_EQ(d.TopSpin().MaxValue, 100);
    EXPECT_EQ(d.BottomSpin().MaxValue, 100);
    EXPECT_NE(dynamic_cast<TDPAttr*>(d.PartPage(0).WorkingPart()), nullptr) << "a new band starts on attributes";
    EXPECT_NE(dynamic_cast<TDPAttr*>(d.PartPage(1).WorkingPart()), nullptr);
    EXPECT_EQ(d.PartPage(2).WorkingPart(), nullptr);
    return false;
  });
  page.AddBandAction().Execute();
  EXPECT_EQ(kind_->GanttElementCount(), 0) << "a cancelled band is dropped";
  EXPECT_EQ(page.List().Items().Count(), 0);
  Answer([](TZnCustomForm& dialog) {
    // The text goes in without firing the field's event, so the name can reach the band only by
    // way of OK.
    dynamic_cast<TDPGanttBandPropDialog&>(dialog).NameEdit().SetTextNoEvent("План"_cp);
    return true;
  });
  page.AddBandAction().Execute();
  Answer([](TZnCustomForm&) { return true; });
  page.AddGraphAction().Execute();
  // The cancelled dialog counts too, which is why the band's class stands here twice.
  EXPECT_EQ(DialogClasses,
            (std::vector<std::string>{"TDPGanttBandPropDialog", "TDPGanttBandPropDialog", "TDPGanttGraphicPropDialog"}));
  ASSERT_EQ(kind_->GanttElementCount(), 2);
  auto& band = dynamic_cast<TGanttBand&>(*kind_->GanttElementAt(0));
  EXPECT_EQ(band.ElemName, "План"_cp);
  EXPECT_EQ(band.OwnerKind, kind_);
  EXPECT_NE(dynamic_cast<TDPAttr*>(band.GetPart(kStartDP)), nullptr);
  // Neither date part was touched in the dialog, so OK must store the attribute parts that the new
  // band started with.
  EXPECT_NE(dynamic_cast<TDPAttr*>(band.GetPart(kEndDP)), nullptr);
  auto& graph = dynamic_cast<TGanttGraphic&>(*kind_->GanttElementAt(1));
  EXPECT_NE(dynamic_cast<TDPAttr*>(graph.GetPart(kDataDP)), nullptr);
  EXPECT_NE(dynamic_cast<TDPAttr*>(graph.GetPart(kMaximumDP)), nullptr);
  ExpectIndexesArePositions();
  ASSERT_EQ(page.List().Items().Count(), 2);
  // The graph was given no name. It is second after the band, so it is listed with the number 1.
  EXPECT_EQ(TextOf(*page.List().Items().GetItem(1), 1), "График 1"_cp);
  EXPECT_EQ(ElementOfSelected(page), &graph) << "the new row is selected";
}

TEST_F(GanttPagesTest, EditingWorksOnACopyThatOkHandsBack) {
  TGanttBand& band = AddBand("A");
  auto& page = Page();
  Select(page.List(), 0);
  // Holds the address of the copy while a dialog is up. After the dialog has closed it is compared
  // and no longer dereferenced.
  TGanttBand* edited = nullptr;
  auto change = [&](TZnCustomForm& dialog) {
    auto& d = dynamic_cast<TDPGanttBandPropDialog&>(dialog);
    edited = d.EditedBand;
    // Both rounds expect the name A. In the second round this also shows that the cancelled edit
    // left nothing behind.
    EXPECT_EQ(d.NameEdit().Text().Text(), "A");
    EXPECT_EQ(d.LookPage().Selection()->Entities(), (std::vector<TObject*>{edited})) << "the look page edits it too";
    d.NameEdit().SetTextNoEvent("B");
    // Moving left is worth 1 and moving right 2. A band starts with 3, so clearing the left check
    // leaves 2.
    d.MoveLeftCheck().SetChecked(0);
    // The look page writes at once, into the copy.
    edited->BandColor = 0x00FF00;
  };
  Answer([&](TZnCustomForm& dialog) {
    change(dialog);
    return false;
  });
  page.EditAction().Execute();
  EXPECT_NE(edited, &band);
  EXPECT_EQ(band.ElemName, "A") << "Cancel changes nothing";
  EXPECT_EQ(band.AllowedMoves, 3);
  EXPECT_EQ(band.BandColor, clBlue);
  Answer([&](TZnCustomForm& dialog) {
    change(dialog);
    return true;
  });
  // The same changes are made again and this time accepted, so the only difference between the
  // rounds is the answer.
  page.EditAction().Execute();
  EXPECT_EQ(band.ElemName, "B");
  EXPECT_EQ(band.AllowedMoves, 2);
  EXPECT_EQ(band.BandColor, TColor(0x00FF00));
  // The copy's values go into the existing definition, which must keep its place in the kind.
  EXPECT_EQ(band.Index, 0);
  EXPECT_EQ(TextOf(*page.List().Items().GetItem(0), 1), "B") << "the row shows it again";
  EXPECT_EQ(dynamic_cast<TZnTreeItem&>(*page.List().Items().GetItem(0)).GetValue(0).GetText().Font()->Color(),
            TColor(0x00FF00));
}

TEST_F(GanttPagesTest, TheBandDialogStoresMovesAndPlacementFromItsFields) {
  struct Case {
    bool Left, Right, Auto;
    double Top, Bottom;
    uint8_t Moves;
    int32_t VertTop, VertBottom;
  };
  // Left adds 1 to the moves and right 2. Automatic placement stores 0 and 0 whatever the fields
  // hold, here 30 and 60. Otherwise fractions are cut off and the two values put in order: 70.9
  // and 20.2 become 20 and 70. Equal values stay as they are.
  const Case cases[] = {
      {false, false, true, 30, 60, 0, 0, 0},  {true, false, true, 0, 0, 1, 0, 0},
      {false, true, false, 10, 50, 2, 10, 50}, {true, true, false, 70.9, 20.2, 3, 20, 70},
      {true, true, false, 40, 40, 3, 40, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Top) + " " + std::to_string(c.Bottom) + (c.Auto ? " auto" : ""));
    TGanttBand band;
    band.OwnerKind = kind_;
    // A band with a placement of its own, 5 to 15, must open with the automatic check off and the
    // fields enabled.
    band.VertTop = 5;
    band.VertBottom = 15;
    TDPGanttBandPropDialog dialog(nullptr);
    // Here the dialog is given the band itself and is not shown; ApplyChanges is called in place
    // of OK.
    dialog.EditedBand = &band;
    dialog.LoadControls();
    EXPECT_FALSE(dialog.AutoPlaceCheck().IsChecked());
    EXPECT_EQ(dialog.TopSpin().Value, 5);
    EXPECT_EQ(dialog.BottomSpin().Value, 15);
    EXPECT_TRUE(dialog.TopSpin().GetEnabled());
    dialog.MoveLeftCheck().SetChecked(c.Left ? 1 : 0);
    dialog.MoveRightCheck().SetChecked(c.Right ? 1 : 0);
    // The check is set before the values, so in the automatic cases the fields are filled while
    // disabled and their contents must still be ignored.
    dialog.AutoPlaceCheck().SetChecked(c.Auto ? 1 : 0);
    EXPECT_EQ(dialog.BottomSpin().GetEnabled(), !c.Auto) << "the click switches the fields";
    dialog.TopSpin().SetValue(c.Top);
    dialog.BottomSpin().SetValue(c.Bottom);
    dialog.AddOneDayCheck().SetChecked(1);
    dialog.TransparentCheck().SetChecked(1);
    dialog.ApplyChanges();
    EXPECT_EQ(band.AllowedMoves, c.Moves);
    EXPECT_EQ(band.VertTop, c.VertTop);
    EXPECT_EQ(band.VertBottom, c.VertBottom);
    EXPECT_TRUE(band.AddOneDay);
    EXPECT_TRUE(band.MouseTransparent);
  }
}

TEST_F(GanttPagesTest, TheBandDialogsLookPageSetsTheLabelPlaceThroughItsCombo) {
  TGanttBand band;
  band.OwnerKind = kind_;
  TDPGanttBandPropDialog dialog(nullptr);
  dialog.EditedBand = &band;
  dialog.LoadControls();
  EXPECT_FALSE(dialog.LookPage().HeaderLabel().Visible());
  EXPECT_EQ(dialog.LookPage().Caption, "Визуальные свойства"_cp);
  EXPECT_EQ(dialog.LookPage().Frame(), fsSunken);
  EXPECT_EQ(dialog.LookPage().SkinType(), 1);
  ZnPropEditor::TPropRecord* row = dialog.LookPage().RowOf(kBandLabelPlaceKey);
  ASSERT_NE(row, nullptr);
  auto* editor = dynamic_cast<TLabelPlaceListEditor*>(row->Editor.get());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Combo().SelectedData(), 2) << "the default placement is right";
  // Pairs of combo data and stored placement, one apart. Starting from 2, the order 1, 3, 2 makes
  // each choice a real change.
  const std::pair<intptr_t, uint8_t> choices[] = {{1, 0}, {3, 2}, {2, 1}};
  for (const auto& [data, place] : choices) {
    editor->Combo().SelectByData(data);
    // The band changes with the choice itself; no ApplyChanges is called.
    EXPECT_EQ(band.LabelPlace, place) << data;
  }
  EXPECT_EQ(dialog.LookPage().RowOf(kBandTemplateKey), nullptr) << "no template row without the hook";
}

TEST_F(GanttPagesTest, TheBandDialogsPagesAndChoosers) {
  TGanttBand& band = AddBand("");
  // The permission part is the last of the five choosers. Giving the band this one and no colour
  // part lets the test compare a filled optional chooser with an empty one.
  band.SetPart(kEnabledDP, NamePart());
  TDPGanttBandPropDialog dialog(nullptr);
  dialog.EditedBand = &band;
  dialog.LoadControls();
  EXPECT_EQ(dialog.GetCaption()->Text(), "Свойства диапазона"_cp);
  EXPECT_TRUE(dialog.StorePlacement);
  const std::string captions[] = {"Начало"_cp, "Конец"_cp, "Подпись"_cp, "Цвет"_cp, "Разрешить перемещение"_cp};
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dialog.PartPage(i).Caption, captions[i]);
    TZnTreeItem* item = TZnTreePageControl::ItemOf(dialog.PartPage(i));
    ASSERT_NE(item, nullptr);
    // The page tree shows the hierarchy through its items, so the parent item's text tells which
    // page a chooser belongs to.
    auto* parent = dynamic_cast<TZnTreeItem*>(item->GetParentItem());
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->GetFirstValue().GetText().Text(), "Диапазон"_cp)
        << "the choosers sit below the range page";
  }
  EXPECT_NE(dialog.PartPage(4).WorkingPart(), nullptr);
  EXPECT_EQ(dialog.PartPage(3).WorkingPart(), nullptr);
  // The optional parts offer none, and none is what a band without the part shows.
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(dialog.PartPage(i).AllowNone, i >= 2) << i;
  // Data 0 is the entry for no part.
  EXPECT_EQ(dialog.PartPage(3).KindCombo().SelectedData(), 0);
  EXPECT_EQ(dialog.PartPage(3).KindCombo().GetText(), "[Не выбран]"_cp);
  // Nothing was touched in the dialog, so applying must leave every part that was there and must
  // not invent one where there was none.
  dialog.ApplyChanges();
  EXPECT_NE(dynamic_cast<TDPAttr*>(band.GetPart(kStartDP)), nullptr);
  EXPECT_NE(dynamic_cast<TDPAttr*>(band.GetPart(kEnabledDP)), nullptr);
  EXPECT_EQ(band.GetPart(kColorDP), nullptr);
  EXPECT_EQ(band.GetPart(kLabelDP), nullptr);
}

TEST_F(GanttPagesTest, TheTemplateRowGetsTheLabelPartsValueKindAndTemplate) {
  SetLabelTemplatePropHook(TemplateStandInHook());
  TGanttBand& band = AddBand("");
  band.SetPart(kLabelDP, NamePart());
  band.GetPart(kLabelDP)->Prepare();  // as a loaded form's parts are
  band.LabelTemplate = "*";
  ComProps::TPropMan manager;
  // The manager is local to the test, as PropsOf belongs to the other fixture. It is declared
  // before the list and so outlives it.
  manager.RegisterAdapter(ComProps::AdapterClassOf<TDPGanttBandPropAdapter>());
  std::unique_ptr<ComProps::TPropList> list = manager.PropsFor(&band);
  auto* templ = dynamic_cast<TTemplateStandIn*>(list->FindProp(kBandTemplateKey));
  ASSERT_NE(templ, nullptr);
  templ->Reload();
  EXPECT_EQ(templ->Value, "*");
  EXPECT_EQ(templ->ValueKind, 1) << "a text attribute";
  EXPECT_EQ(templ->PartTemplate, band.GetPart(kLabelDP)->GetTemplate());
  // The list holds a descriptor made by the hook, so it goes first. The hook is emptied here
  // because this fixture's TearDown does not do it.
  list.reset();
  SetLabelTemplatePropHook({});
}

TEST_F(GanttPagesTest, TheGraphDialogEditsNameAndParts) {
  TGanttGraphic& graph = AddGraph("G");
  TDPGanttGraphicPropDialog dialog(nullptr);
  dialog.EditedGraphic = &graph;
  dialog.LoadControls();
  EXPECT_EQ(dialog.NameEdit().Text().Text(), "G");
  EXPECT_FALSE(dialog.PartPage(0).ShowEditCheck);
  EXPECT_FALSE(dialog.PartPage(1).ShowEditCheck);
  EXPECT_EQ(dialog.PartPage(0).Caption, "Данные"_cp);
  EXPECT_EQ(dialog.PartPage(1).Caption, "Максимум по данным"_cp);
  ASSERT_NE(dialog.PartPage(0).WorkingPart(), nullptr);
  // Working on a clone leaves the graph's own part alone until the changes are applied.
  EXPECT_NE(dialog.PartPage(0).WorkingPart(), graph.GetPart(kDataDP)) << "the chooser works on a clone";
  EXPECT_EQ(dialog.PartPage(1).WorkingPart(), nullptr);
  dialog.NameEdit().SetTextNoEvent("H");
  // Applying stores the data part again and leaves the maximum empty, since its chooser had no
  // part.
  dialog.ApplyChanges();
  EXPECT_EQ(graph.ElemName, "H");
  EXPECT_NE(dynamic_cast<TDPAttr*>(graph.GetPart(kDataDP)), nullptr);
  EXPECT_EQ(graph.GetPart(kMaximumDP), nullptr);
  EXPECT_TRUE(dialog.StorePlacement);
}

TEST_F(GanttPagesTest, TheKindsDialogKeepsTheElementColumnsWidths) {
  {
    TDPGanttItemPropDialog dialog(nullptr);
    dialog.EditedKind = kind_;
    dialog.LoadControls();
    // 321 differs from the default width of 200, so finding it again can only mean that it was
    // stored and read back.
    dialog.BandsPage().List().GetColumn(2).SetWidth(321);
  }  // the placement is saved as the dialog goes
  TDPGanttItemPropDialog again(nullptr);
  again.EditedKind = kind_;
  // A new dialog still has the default width here. The stored one arrives with LoadControls, so
  // reading earlier would say nothing about storing.
  EXPECT_EQ(again.BandsPage().List().GetColumn(2).Width(), 200);
  again.LoadControls();
  EXPECT_EQ(again.BandsPage().List().GetColumn(2).Width(), 321);
  // The width of the column that was not touched must come back as its default.
  EXPECT_EQ(again.BandsPage().List().GetColumn(1).Width(), 100);
}

TEST_F(GanttPagesTest, TheKindsDialogHoldsTheListFieldsAndElementPages) {
  AddBand("");
  TDPGanttItemPropDialog* shown = nullptr;
  Answer([&](TZnCustomForm& dialog) {
    shown = dynamic_cast<TDPGanttItemPropDialog*>(&dialog);
    // The same answer also serves the list kind's dialog at the end of the test. The cast gives
    // null for it, and it is cancelled without any checks.
    if (shown == nullptr) return false;
    EXPECT_EQ(shown->ListPage().Kind, kind_);
    EXPECT_EQ(shown->FieldsPage().Kind, kind_);
    EXPECT_EQ(shown->BandsPage().EditedKind, kind_);
    EXPECT_EQ(shown->BandsPage().List().Items().Count(), 1);
    EXPECT_TRUE(shown->StorePlacement);
    const std::vector<TControl*>& parts = shown->StoredParts();
    EXPECT_NE(std::find(parts.begin(), parts.end(), &shown->BandsPage()), parts.end());
    EXPECT_EQ(shown->BandsPage().ExtraControls(), (std::vector<TControl*>{&shown->BandsPage().List()}));
    EXPECT_EQ(shown->GetCaption()->Text(), "Свойства списка объектов"_cp);
    return false;
  });
  EXPECT_FALSE(kind_->EditProperties(nullptr));
  // The dialog is gone by now, so the pointer is compared with null and not followed. The check
  // must come before the second EditProperties, which sets it to null.
  EXPECT_NE(shown, nullptr);
  // Without the designer's pages the kind shows the list kind's dialog.
  UnregisterGanttPages();
  kind_->EditProperties(nullptr);
  EXPECT_EQ(DialogClasses, (std::vector<std::string>{"TDPGanttItemPropDialog", "TDPDSListPropDialog"}));
  // Puts back the registration that SetUp made and TearDown will undo.
  RegisterGanttPages();
}

// --- The tree's adapter and pages -----------------------------------------------------------------

class GanttTreePagesTest : public GanttPagesTest {
 protected:
  void SetUp() override {
    GanttPagesTest::SetUp();
    // The form is passed as owner and deletes the tree, so the fixture keeps a plain pointer and
    // frees nothing. The base SetUp has to run first, as it makes the form and the session.
    gantt_ = new TDPGanttTree(form_);
    gantt_->SetOwnerEntity(form_);
    gantt_->SetSession(session_);
    // The form's current thing: the current-date part's attributes are the thing's.
    gantt_->SetDataSource(deptSource_);
  }
  TDPGanttTree* gantt_ = nullptr;  // owned by the form
};

TEST_F(GanttTreePagesTest, TheMarkerColourIsOneColourPropertyOfTheChart) {
  // The property manager is shared by the process and may exist already. It is created and taken
  // down here only if this test was the one that needed it.
  const bool own = ComProps::PropMan() == nullptr;
  if (own) ComProps::RegisterComProps();
  RegisterGanttPropAdapters();
  RegisterGanttPropAdapters();  // once is enough
  std::unique_ptr<ComProps::TPropList> list = ComProps::PropMan()->PropsFor(gantt_);
  auto* prop = dynamic_cast<StdProps::TCPropColor*>(list->FindProp(kGanttCurDateColorKey));
  ASSERT_NE(prop, nullptr);
  EXPECT_EQ(prop->Category, "Визуальные"_cp);
  EXPECT_EQ(prop->Caption, "Цвет полоски  текущей даты"_cp) << "two blanks";
  // Without a view there is no chart to read or write.
  prop->SetValue(0x123456);
  prop->FireChanged();
  gantt_->CreateControl();
  TZnGanttPanel& chart = gantt_->GanttControl()->Chart();
  chart.SetCurDateColor(0x0000AA);
  // The chart's colour was changed behind the descriptor's back, so the descriptor shows it after
  // reading again.
  prop->Reload();
  EXPECT_EQ(prop->Value, TColor(0x0000AA));
  prop->SetValue(0x00BB00);
  prop->FireChanged();
  EXPECT_EQ(chart.CurDateColor(), TColor(0x00BB00));
  EXPECT_EQ(ComProps::PropMan()->PropsFor(tree_)->FindProp(kGanttCurDateColorKey), nullptr)
      << "a data tree has no marker";
  // The descriptors are let go before the manager that made them is unregistered.
  list.reset();
  if (own) ComProps::UnregisterComProps();
}

TEST_F(GanttTreePagesTest, TheScaleComboComesFirstAndEditsTheScale) {
  auto* page = Make<TGanttTreePropPanel>(TRect{0, 0, 300, 200});
  page->SetEntity(gantt_);
  page->LoadControls();
  EXPECT_EQ(page->Caption, "Свойства диаграммы Гантта"_cp);
  TZnComboBox& combo = page->ScaleCombo();
  const std::vector<std::string> names = {"Минуты"_cp,           "Часы точно"_cp,          "Часы"_cp,
                                          "Дни"_cp,              "По два дня"_cp,          "Недели"_cp,
                                          "Месяцы и кварталы"_cp, "Месяцы и полугодия"_cp, "Кварталы"_cp,
                                          "Полугодия"_cp};
  std::vector<std::string> captions;
  combo.GetStrings(captions);
  EXPECT_EQ(captions, names);
  for (int32_t i = 0; i < combo.Items().Count(); ++i)
    EXPECT_EQ(dynamic_cast<TZnTreeItem&>(*combo.Items().GetItem(i)).TagObject, i);
  // Each item's data is its place in the list, 0 to 9, and the same number as the preset, which is
  // why it can be compared with the ts constants.
  EXPECT_EQ(combo.SelectedData(), tsDays) << "loading selects Scale";
  TZnLayout* column = page->OwnLayout();
  ASSERT_NE(column, nullptr);
  // The combo may sit in a row layout of its own. In that case it is the row, and not the combo,
  // that must be the first entry of the column.
  EXPECT_EQ(column->IndexOf(combo.Layout() != column ? static_cast<TObject*>(combo.Layout()) : &combo), 0)
      << "the scale row sits above the kinds";
  // Compared in screen coordinates, since the two controls may have different parents.
  EXPECT_LT(combo.ClientToScreen(TPoint{0, 0}).Y, page->KindTree().ClientToScreen(TPoint{0, 0}).Y);
  std::vector<const TClassInfo*> creatable;
  for (int32_t i = 0; i < page->CreatableClasses().GetCount(); ++i)
    creatable.push_back(&page->CreatableClasses().GetItem(i));
  // Which classes can be created is what matters, not their order, so both lists of addresses are
  // sorted before they are compared.
  std::sort(creatable.begin(), creatable.end());
  std::vector<const TClassInfo*> expected = {&TDPTreeItemLabel::StaticClass(), &TDPTreeItemGantt::StaticClass()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(creatable, expected) << "labels and Gantt lists, no plain lists";
  EXPECT_EQ(page->CreateActions().size(), 2u);
  combo.SelectByData(tsHalfYear);
  EXPECT_EQ(gantt_->Scale(), tsDays) << "only applying sets it";
  page->ApplyChanges();
  EXPECT_EQ(gantt_->Scale(), tsHalfYear);
  gantt_->SetScale(tsMinutes);
  // The scale was changed on the tree itself; loading again must drop the combo's earlier choice
  // and show the tree's value.
  page->LoadControls();
  EXPECT_EQ(combo.SelectedData(), tsMinutes);
}

TEST_F(GanttTreePagesTest, TheCurrentDatePageHandsTheChosenPartToTheTree) {
  gantt_->SetCurrentDatePart(NamePart());
  // Taken for the comparison before applying. Applying hands the tree a new part, so this pointer
  // is not used afterwards.
  TCustomDataPart* before = gantt_->CurrentDatePart();
  auto* page = Make<TGanttTreeCurDatePropPanel>(TRect{0, 0, 300, 200});
  page->SetEntity(gantt_);
  page->LoadControls();
  EXPECT_EQ(page->Caption, "Текущая дата диаграммы Гантта"_cp);
  EXPECT_EQ(page->PartPanel().EditedPart(), before);
  ASSERT_NE(page->PartPanel().WorkingPart(), nullptr);
  page->ApplyChanges();
  TCustomDataPart* after = gantt_->CurrentDatePart();
  ASSERT_NE(dynamic_cast<TDPAttr*>(after), nullptr);
  EXPECT_EQ(after->GetBindingText(), "Имя"_cp);
  // A second apply keeps a part: the chooser shows the one the tree now holds.
  page->ApplyChanges();
  EXPECT_NE(gantt_->CurrentDatePart(), nullptr);
  // After each apply the chooser must follow the part that the tree now holds. Otherwise it would
  // go on pointing at one that has been replaced.
  EXPECT_EQ(page->PartPanel().EditedPart(), gantt_->CurrentDatePart());
}

TEST_F(GanttTreePagesTest, TheTreesPagesAreRegisteredByName) {
  EXPECT_EQ(FindDesignerPage("TGanttTreePropPanel"), &TGanttTreePropPanel::StaticClass());
  EXPECT_EQ(FindDesignerPage("TGanttTreeCurDatePropPanel"), &TGanttTreeCurDatePropPanel::StaticClass());
  TPropPanelClasses pages;
  gantt_->GetPropPanelClasses(pages);
  // The size is unsigned, so subtracting 2 from a shorter list would wrap round to a huge index;
  // the test stops here instead.
  ASSERT_GE(pages.size(), 2u);
  // The two Gantt pages come last, after whatever pages the base classes add, so they are looked
  // up from the end.
  EXPECT_EQ(pages[pages.size() - 2], &TGanttTreePropPanel::StaticClass());
  EXPECT_EQ(pages.back(), &TGanttTreeCurDatePropPanel::StaticClass());
  // Without the registration the lookup by name must give null. The pages are registered again
  // below, because TearDown expects to unregister them.
  UnregisterGanttPages();
  EXPECT_EQ(FindDesignerPage("TGanttTreePropPanel"), nullptr);
  RegisterGanttPages();
}

}  // namespace
}  // namespace zn::test
