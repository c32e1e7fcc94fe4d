// The stored form of the Gantt list kind and its element definitions: which keys each
// definition writes for which values, the cells' exact types and bytes, reading back,
// and the element list's numbering.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/lists/ZnAction.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/DP_AttrPart.h"
#include "dataparts/gantt/GanttRowElements.h"
#include "dataparts/gantt/GanttTree.h"
#include "dataparts/gantt/GanttTreeItem.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"
#include "shell/SC_DataPart.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

// Saves band and graph definitions, the list kind and the whole tree into cell blocks, checks
// which keys and cells each block holds, then loads the blocks into fresh objects and compares.
// The Save overloads return an owning pointer, while Keys and Entry look inside a block that the
// caller still owns. Load and LoadEntity go the other way. SetUp's registrations come before any
// of this, because parts and elements are stored under class names and made again from them.
class GanttStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDataParts();
    RegisterAttrPart();
    RegisterGanttTree();
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp, so the tree's classes go while the parts registered
    // before them are still there.
    UnregisterGanttTree();
    UnregisterAttrPart();
    UnregisterDataParts();
  }

  static TCellPtr Save(TGanttItemElem& element) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
    element.SaveToMaker(*maker);
    // ExtractObj returns a raw cell, and TCellPtr takes it over, so the block outlives the maker
    // that built it.
    return TCellPtr(maker->ExtractObj(true));
  }
  static TCellPtr Save(TDPTreeCustom& tree) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
    tree.SaveToMaker(*maker);
    return TCellPtr(maker->ExtractObj(true));
  }
  // Loads as a form would: the loading bit is set around LoadFromMaker. The plain Load below
  // leaves the state alone and serves the elements and the kind.
  static void LoadEntity(TDPGanttTree& tree, PCell cell) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(cell, false);
    tree.SetState(tree.State() | kEntityLoading);
    tree.LoadFromMaker(*maker);
    // Masks out the loading bit alone, so other state bits the tree has gained stay set.
    tree.SetState(tree.State() & ~kEntityLoading);
  }
  static TCellPtr Save(TDPTreeItemGantt& kind) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
    kind.SaveToMaker(*maker);
    return TCellPtr(maker->ExtractObj(true));
  }
  template <typename T>
  static void Load(T& target, PCell cell) {
    // The maker works on the caller's cell and does not take it over: tests go on using the same
    // cell after loading from it.
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(cell, false);
    target.LoadFromMaker(*maker);
  }
  // The entry names of a named-value block, in stored order.
  static Strings Keys(PCell block) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
    Strings keys;
    const int32_t count = maker->ChildCount(0);
    // Entries start at child 2, so a block with five names has a ChildCount of 6. A block with no
    // entries gives an empty list.
    for (int32_t i = 2; i <= count; ++i) {
      // Each Enter is matched by a Leave, because the next Enter(i) counts children from the block
      // itself and not from the entry just read.
      maker->Enter(i);
      keys.push_back(maker->ReadStr(1));
      maker->Leave();
    }
    return keys;
  }
  static PCell Entry(PCell block, std::string_view name) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
    // Gives null when the block has no entry of that name, which is how the tests check that a key
    // was left out. The cell found is not freed by callers and is used only while the block's
    // owner lives.
    return TComponentSaver::FindValue(*maker, name);
  }
  static std::unique_ptr<TCustomDataPart> AttrPart(int32_t ida) {
    // Only the last number of the address varies, so a test can tell its parts apart by IDA after
    // reading them back.
    return TDPAttr::CreateForAttr(std::make_unique<TOMAttrAddr>(34, 0, ida));
  }
  // Null stands for both no part and a part of another class, so tests assert on the result before
  // reading its IDA where either could happen.
  static const TOMAttrAddr* AddrOf(const TCustomDataPart* part) {
    const auto* attr = dynamic_cast<const TDPAttr*>(part);
    return attr != nullptr ? attr->AttrAddr() : nullptr;
  }
};

TEST_F(GanttStoreTest, DefinitionsStartWithTheirDefaults) {
  TGanttBand band;
  EXPECT_EQ(band.BandColor, 0xFF0000u);
  EXPECT_EQ(band.VertTop, 0);
  EXPECT_EQ(band.VertBottom, 0);
  EXPECT_FALSE(band.AddOneDay);
  EXPECT_TRUE(band.ShowLabel);
  EXPECT_TRUE(band.ShowBand);
  EXPECT_EQ(band.LabelPlace, 1);
  EXPECT_EQ(band.AllowedMoves, 3);
  EXPECT_FALSE(band.MouseTransparent);
  ASSERT_NE(band.LabelOpts().Font(), nullptr);
  EXPECT_EQ(band.LabelOpts().Font()->Name(), "Tahoma");
  TGanttGraphic graph;
  // The first fill colour is derived from the second: the same 0xFF0000 shifted by 80.
  EXPECT_EQ(graph.FillColor, ShiftColor(0xFF0000, 80));
  EXPECT_EQ(graph.FillColor2, 0xFF0000u);
  EXPECT_EQ(graph.ZeroLineWidth, 0);
  EXPECT_EQ(graph.OutlineWidth, 0);
}

TEST_F(GanttStoreTest, DefaultBandStoresItsPartsNameColourAndLabelOptionsOnly) {
  TGanttBand band;
  band.SetPart(kStartDP, AttrPart(5));
  band.SetPart(kEndDP, AttrPart(6));
  TCellPtr cell = Save(band);
  // The keys come out in alphabetical order, not in the order the values were set. Colour, label
  // options and name are written even at their defaults.
  EXPECT_EQ(Keys(cell.get()), (Strings{"Color", "EndDP", "LabelOpts", "Name", "StartDP"}));
  // 16711680 is 0xFF0000, that is 255 * 65536, stored as a plain integer.
  EXPECT_EQ(CellDescribe(Entry(cell.get(), "Color")), "INT = 16711680");
  // A part is a block of its class name and its own tree.
  std::unique_ptr<TObjMaker> start = TObjMaker::CreateOn(Entry(cell.get(), "StartDP"), false);
  EXPECT_EQ(start->ReadStr(1), "TDPAttr");
  EXPECT_NE(start->GetCell(2), nullptr);
}

// Each changed default adds exactly its own key, with the cell the format names.
TEST_F(GanttStoreTest, EachChangedBandDefaultAddsExactlyItsKey) {
  // The lambdas capture nothing, so they convert to plain function pointers.
  struct TCase {
    const char* Key;
    void (*Change)(TGanttBand&);
  };
  const TCase cases[] = {
      // Untyped 8 bytes: top 10, bottom 90.
      {"VertRange", [](TGanttBand& b) { b.VertTop = 10, b.VertBottom = 90; }},
      {"AddOneDay", [](TGanttBand& b) { b.AddOneDay = true; }},
      {"ShowLabel", [](TGanttBand& b) { b.ShowLabel = false; }},
      {"ShowBand", [](TGanttBand& b) { b.ShowBand = false; }},
      {"LabelTemplate", [](TGanttBand& b) { b.LabelTemplate = "%s"; }},
      {"LabelPlace", [](TGanttBand& b) { b.LabelPlace = 0; }},
      {"AllowedMoves", [](TGanttBand& b) { b.AllowedMoves = 2; }},
      {"MouseTransparent", [](TGanttBand& b) { b.MouseTransparent = true; }},
  };
  // The keys of an untouched band. StartDP and EndDP are missing because no part is set here.
  const Strings base{"Color", "LabelOpts", "Name"};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Key);
    // A new band for each case, so that changes do not add up and an extra key can only come from
    // the case's own change.
    TGanttBand band;
    c.Change(band);
    TCellPtr cell = Save(band);
    Strings expected = base;
    expected.push_back(c.Key);
    // The expected list must follow the stored order: AddOneDay sorts to the front of the base
    // keys, VertRange to the end.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Keys(cell.get()), expected);
  }
  TGanttBand band;
  band.VertTop = 10;
  band.VertBottom = 90;
  band.AddOneDay = true;
  band.ShowLabel = false;
  band.LabelTemplate = "%s";
  band.LabelPlace = 2;
  band.AllowedMoves = 1;
  band.MouseTransparent = true;
  TCellPtr cell = Save(band);
  // The range has no cell type of its own, so it is read as a point: X is the top, 10, and Y the
  // bottom, 90.
  EXPECT_EQ(CellTypeName(Entry(cell.get(), "VertRange")), "none");
  EXPECT_EQ(CellToPoint(Entry(cell.get(), "VertRange")).X, 10);
  EXPECT_EQ(CellToPoint(Entry(cell.get(), "VertRange")).Y, 90);
  // True is compared with the cell for -1, not 1, so the stored form of a set boolean is fixed
  // exactly.
  EXPECT_EQ(CellDescribe(Entry(cell.get(), "AddOneDay")), CellDescribe(TCellPtr(BoolToCell(-1)).get()));
  EXPECT_EQ(CellDescribe(Entry(cell.get(), "ShowLabel")), CellDescribe(TCellPtr(BoolToCell(0)).get()));
  EXPECT_EQ(CellDescribe(Entry(cell.get(), "LabelTemplate")), "STR = %s");
  EXPECT_EQ(CellDescribe(Entry(cell.get(), "LabelPlace")), "INT = 2");
  const uint8_t moves = 1;
  // The moves are a flags cell made from one byte, unlike LabelPlace, which is an integer.
  // Comparing the hex checks type and content together.
  EXPECT_EQ(CellToHex(Entry(cell.get(), "AllowedMoves")), CellToHex(TCellPtr(FlagsToCell(&moves, 1)).get()));
}

TEST_F(GanttStoreTest, BandReadsBackEveryValueAndMissingBooleansKeepTheirDefaults) {
  TGanttBand band;
  band.ElemName = "план"_cp;
  band.SetPart(kStartDP, AttrPart(5));
  band.SetPart(kEndDP, AttrPart(6));
  band.SetPart(kEnabledDP, AttrPart(8));
  band.BandColor = 0x123456;
  band.VertTop = 20;
  band.VertBottom = 70;
  band.AddOneDay = true;
  band.ShowBand = false;
  band.LabelTemplate = "t";
  band.LabelPlace = 0;
  band.AllowedMoves = 2;
  band.MouseTransparent = true;
  band.LabelOpts().SetTextStyle(tsShadow);
  band.LabelOpts().SetModifyFlags(kTextStyleModified);
  TCellPtr cell = Save(band);
  // A fresh band holds the defaults, so each differing value seen below must have come from the
  // block.
  TGanttBand loaded;
  Load(loaded, cell.get());
  EXPECT_EQ(loaded.ElemName, "план"_cp);
  ASSERT_NE(AddrOf(loaded.GetPart(kStartDP)), nullptr);
  EXPECT_EQ(AddrOf(loaded.GetPart(kStartDP))->IDA, 5);
  EXPECT_EQ(AddrOf(loaded.GetPart(kEndDP))->IDA, 6);
  EXPECT_EQ(AddrOf(loaded.GetPart(kEnabledDP))->IDA, 8);
  // A part that was never set stays null after loading and is not replaced by an empty one.
  EXPECT_EQ(loaded.GetPart(kLabelDP), nullptr);
  EXPECT_EQ(loaded.BandColor, 0x123456u);
  EXPECT_EQ(loaded.VertTop, 20);
  EXPECT_EQ(loaded.VertBottom, 70);
  EXPECT_TRUE(loaded.AddOneDay);
  EXPECT_TRUE(loaded.ShowLabel);  // not stored: the default
  EXPECT_FALSE(loaded.ShowBand);
  EXPECT_EQ(loaded.LabelTemplate, "t");
  EXPECT_EQ(loaded.LabelPlace, 0);
  EXPECT_EQ(loaded.AllowedMoves, 2);
  EXPECT_TRUE(loaded.MouseTransparent);
  EXPECT_EQ(loaded.LabelOpts().TextStyle(), tsShadow);
  // Only the text style was changed and marked as modified, so the font is still the default one.
  EXPECT_EQ(loaded.LabelOpts().Font()->Name(), "Tahoma");
  // The same block again, byte for byte.
  EXPECT_EQ(CellToHex(Save(loaded).get()), CellToHex(cell.get()));

  // A copy is a definition of its own: changing it leaves the source alone.
  std::unique_ptr<TGanttItemElem> copy = TGanttItemElem::CloneElem(loaded);
  // CloneElem returns the base type; the cast proves that the copy kept the class of its source.
  auto* copied = dynamic_cast<TGanttBand*>(copy.get());
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(CellToHex(Save(*copied).get()), CellToHex(cell.get()));
  // The parts are copied too. With shared parts, clearing the end part of the copy below could
  // reach the source.
  EXPECT_NE(copied->GetPart(kStartDP), loaded.GetPart(kStartDP));
  copied->SetPart(kEndDP, nullptr);
  copied->AllowedMoves = 3;
  EXPECT_EQ(AddrOf(loaded.GetPart(kEndDP))->IDA, 6);
  EXPECT_EQ(loaded.AllowedMoves, 2);
}

TEST_F(GanttStoreTest, GraphAlwaysWritesItsSixIntegersAndReadsThemBack) {
  TGanttGraphic graph;
  TCellPtr plain = Save(graph);
  // Unlike a band, a graph writes its integers even at their defaults, so an untouched one already
  // has seven keys: six integers and the name.
  EXPECT_EQ(Keys(plain.get()), (Strings{"Color", "Color2", "LineColor", "LineWidth", "Name", "ZLColor", "ZLWidth"}));
  EXPECT_EQ(CellDescribe(Entry(plain.get(), "ZLWidth")), "INT = 0");
  graph.ElemName = "Загрузка"_cp;
  graph.SetPart(kDataDP, AttrPart(9));
  graph.SetPart(kMaximumDP, AttrPart(10));
  // Six different values, so that two keys swapped in writing or reading would show up in the
  // comparison below.
  graph.FillColor = 1;
  graph.FillColor2 = 2;
  graph.ZeroLineWidth = 3;
  graph.ZeroLineColor = 4;
  graph.OutlineWidth = 5;
  graph.OutlineColor = 6;
  TCellPtr cell = Save(graph);
  TGanttGraphic loaded;
  Load(loaded, cell.get());
  EXPECT_EQ(loaded.ElemName, "Загрузка"_cp);
  EXPECT_EQ(AddrOf(loaded.GetPart(kDataDP))->IDA, 9);
  EXPECT_EQ(AddrOf(loaded.GetPart(kMaximumDP))->IDA, 10);
  EXPECT_EQ((std::vector<uint32_t>{loaded.FillColor, loaded.FillColor2, static_cast<uint32_t>(loaded.ZeroLineWidth),
                                   loaded.ZeroLineColor, static_cast<uint32_t>(loaded.OutlineWidth),
                                   loaded.OutlineColor}),
            (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(CellToHex(Save(loaded).get()), CellToHex(cell.get()));
}

TEST_F(GanttStoreTest, KindStoresItsElementsInOrderUnderTheirClassNames) {
  TDPTreeItemGantt kind;
  TCellPtr empty = Save(kind);
  // A kind without elements writes no Bands key at all, not an empty list.
  EXPECT_EQ(Entry(empty.get(), "Bands"), nullptr);
  auto band = std::make_unique<TGanttBand>();
  band->ElemName = "a";
  kind.AddElement(std::move(band));
  kind.AddElement(std::make_unique<TGanttGraphic>());
  TCellPtr cell = Save(kind);
  PCell bands = Entry(cell.get(), "Bands");
  ASSERT_NE(bands, nullptr);
  std::unique_ptr<TObjMaker> list = TObjMaker::CreateOn(bands, false);
  // The list is not a named-value block: its elements start at child 1, so two elements give a
  // count of exactly 2.
  ASSERT_EQ(list->ChildCount(0), 2);
  // The class name is an entry inside the element's own block, beside its values.
  EXPECT_EQ(CellToStr(Entry(list->GetCell(1), "ItemClass")), "TGanttBand");
  EXPECT_EQ(CellToStr(Entry(list->GetCell(2), "ItemClass")), "TGanttGraphic");

  TDPTreeItemGantt loaded;
  Load(loaded, cell.get());
  ASSERT_EQ(loaded.GanttElementCount(), 2);
  EXPECT_EQ(loaded.GanttElementAt(0)->ClassName(), "TGanttBand");
  EXPECT_EQ(loaded.GanttElementAt(0)->ElemName, "a");
  EXPECT_EQ(loaded.GanttElementAt(1)->ClassName(), "TGanttGraphic");
  for (int32_t i = 0; i < 2; ++i) {
    // Loading must also restore what ties an element to its list: its position and a pointer to
    // the kind that now holds it.
    EXPECT_EQ(loaded.GanttElementAt(i)->Index, i);
    EXPECT_EQ(loaded.GanttElementAt(i)->OwnerKind, &loaded);
  }
  // A copy of the kind has copies of the elements, owned by the copy.
  std::unique_ptr<TDPTreeItemCustom> clone = loaded.Clone();
  auto* copy = dynamic_cast<TDPTreeItemGantt*>(clone.get());
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->GanttElementCount(), 2);
  EXPECT_NE(copy->GanttElementAt(0), loaded.GanttElementAt(0));
  // The owner must be the copy; a pointer carried over from the source would dangle once the
  // source is gone.
  EXPECT_EQ(copy->GanttElementAt(1)->OwnerKind, copy);
  EXPECT_EQ(CellToHex(Save(*copy).get()), CellToHex(cell.get()));
}

TEST_F(GanttStoreTest, ElementWithoutClassIsABandAndAnUnknownClassIsLoggedAndSkipped) {
  LogRecorder log;
  log.Start();
  InitSysLog(0, "client.log", "");
  // SetUp registered the item before the log was initialised, so it is registered anew with the
  // log in place.
  UnregisterGanttTreeItem();
  RegisterGanttTreeItem();
  std::unique_ptr<TObjMaker> bands = TObjMaker::CreateNew();
  auto child = [](std::string_view itemClass, std::string_view name) {
    std::unique_ptr<TObjMaker> c = TObjMaker::CreateNew();
    // An empty class name writes no ItemClass entry, which is the case that must be read as a
    // band.
    if (!itemClass.empty()) TComponentSaver::StoreValue(*c, "ItemClass", StrToCell(itemClass));
    TComponentSaver::StoreValue(*c, "Name", StrToCell(name));
    return c->ExtractObj(true);
  };
  bands->WriteObj(1, child("", "first"));
  bands->WriteObj(2, child("TFoo", "lost"));
  bands->WriteObj(3, child("TGanttGraphic", "third"));
  std::unique_ptr<TObjMaker> tree = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*tree, "Bands", bands->ExtractObj(true));
  TDPTreeItemGantt kind;
  kind.LoadFromMaker(*tree);
  ASSERT_EQ(kind.GanttElementCount(), 2);
  EXPECT_EQ(kind.GanttElementAt(0)->ClassName(), "TGanttBand");
  EXPECT_EQ(kind.GanttElementAt(0)->ElemName, "first");
  EXPECT_EQ(kind.GanttElementAt(1)->ClassName(), "TGanttGraphic");
  EXPECT_EQ(kind.GanttElementAt(1)->ElemName, "third");
  // The element was stored third but gets index 1: the skipped one leaves no gap in the numbering.
  EXPECT_EQ(kind.GanttElementAt(1)->Index, 1);
  UnregisterGanttTreeItem();
  EXPECT_EQ(log.Lines(kGanttItemLogChannel), Strings{"Неизвестный тип элемента \"TFoo\""_cp});
  // Puts back the registration that SetUp made, so TearDown finds the state it expects.
  RegisterGanttTreeItem();
  log.Stop();
}

// Moves and removals renumber the list: every Index equals its position.
TEST_F(GanttStoreTest, MovingAndRemovingKeepEveryIndexAtItsPosition) {
  TDPTreeItemGantt kind;
  std::vector<TGanttItemElem*> made;
  for (const char* name : {"a", "b", "c", "d"}) {
    auto band = std::make_unique<TGanttBand>();
    band->ElemName = name;
    // The kind owns the elements; these are borrowed pointers that follow an element wherever it
    // moves in the list.
    made.push_back(&kind.AddElement(std::move(band)));
  }
  // Checks every index on the way and returns the names in list order, so each call tests the
  // numbering as well as the order.
  auto order = [&kind] {
    std::string names;
    for (int32_t i = 0; i < kind.GanttElementCount(); ++i) {
      EXPECT_EQ(kind.GanttElementAt(i)->Index, i);
      names += kind.GanttElementAt(i)->ElemName;
    }
    return names;
  };
  EXPECT_EQ(order(), "abcd");
  kind.MoveElementUp(made[0]);  // already first
  EXPECT_EQ(order(), "abcd");
  kind.MoveElementDown(made[3]);  // already last
  EXPECT_EQ(order(), "abcd");
  kind.MoveElementUp(made[2]);
  EXPECT_EQ(order(), "acbd");
  // made[0] is still the element "a", now at position 0 of "acbd". Moving it down swaps it with
  // "c" and gives "cabd".
  kind.MoveElementDown(made[0]);
  EXPECT_EQ(order(), "cabd");
  // made[0] is not used after this call, since the kind no longer holds that element.
  kind.RemoveElement(made[0]);
  EXPECT_EQ(order(), "cbd");
  // Positions past the end or below zero give null instead of failing; three elements are left
  // here.
  EXPECT_EQ(kind.GanttElementAt(5), nullptr);
  EXPECT_EQ(kind.GanttElementAt(-1), nullptr);
}

TEST_F(GanttStoreTest, NewTreeHasItsLookItsMenuActionsAndKeepsUserSettings) {
  TDPGanttTree tree;
  ASSERT_EQ(tree.Columns().Count(), 1);
  EXPECT_EQ(tree.Columns().Get(0).Text().Text(), "Колонка 1"_cp);
  EXPECT_TRUE(tree.ColumnsVisible());
  EXPECT_EQ(tree.ColumnsHeight(), 40);
  EXPECT_TRUE(tree.ShowGrayRows());
  EXPECT_TRUE(tree.SelectLine());
  EXPECT_EQ(tree.Scale(), tsDays);
  EXPECT_TRUE(tree.KeepsUserSettings());
  EXPECT_TRUE(tree.IsEditable());
  EXPECT_EQ(tree.GetKindCaption(), "Дерево с диаграммой Гантта"_cp);
  EXPECT_EQ(tree.SetDateAction().Caption(), "Установить текущую дату"_cp);
  EXPECT_EQ(tree.ZoomInAction().Caption(), "Увеличить масштаб"_cp);
  EXPECT_EQ(tree.ZoomOutAction().Caption(), "Уменьшить масштаб"_cp);
  EXPECT_FALSE(tree.StartTimer().Enabled());
  EXPECT_EQ(tree.CurrentDatePart(), nullptr);  // made with the control
}

TEST_F(GanttStoreTest, CurrentDatePartIsStoredOnlyWhenThereIsOneAndReadBack) {
  TDPGanttTree tree;
  TCellPtr without = Save(tree);
  EXPECT_EQ(Entry(without.get(), "CurrentDP"), nullptr);
  tree.SetCurrentDatePart(AttrPart(7));
  TCellPtr cell = Save(tree);
  PCell stored = Entry(cell.get(), "CurrentDP");
  ASSERT_NE(stored, nullptr);
  std::unique_ptr<TObjMaker> node = TObjMaker::CreateOn(stored, false);
  EXPECT_EQ(node->ReadStr(1), "TDPAttr");
  EXPECT_NE(node->GetCell(2), nullptr);

  TDPGanttTree loaded;
  LoadEntity(loaded, cell.get());
  ASSERT_NE(AddrOf(loaded.CurrentDatePart()), nullptr);
  EXPECT_EQ(AddrOf(loaded.CurrentDatePart())->IDA, 7);
  // A form stored without one loads without one.
  LoadEntity(loaded, without.get());
  // The same tree already held a part from the load before, so this shows that loading a block
  // without the key clears the old part.
  EXPECT_EQ(loaded.CurrentDatePart(), nullptr);
  // An unknown part class fails the load.
  std::unique_ptr<TObjMaker> bad = TObjMaker::CreateNew();
  std::unique_ptr<TObjMaker> part = TObjMaker::CreateNew();
  part->WriteStr(1, "TNoSuchPart");
  TComponentSaver::StoreValue(*bad, "CurrentDP", part->ExtractObj(true));
  TCellPtr badCell(bad->ExtractObj(true));
  TDPGanttTree failing;
  // An unknown part class throws, whereas an unknown element class in the Bands list is only
  // logged and skipped.
  EXPECT_THROW(LoadEntity(failing, badCell.get()), EZnException);
}

}  // namespace
}  // namespace zn::test
