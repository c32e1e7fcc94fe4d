// Property objects, windowless elements and the panel's stored properties.
#include <gtest/gtest.h>

#include "controls/core/tests/PanelFixture.h"
#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn::testing {
namespace {

// Returns the text of what f throws, or an empty string when it returns normally, so comparing
// with a non-empty message also fails if nothing was thrown. Only exceptions derived from
// std::exception are caught; others go on to the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Writes each notification with its kind into one Log, so a test can check the order of the
// "changing" and "changed" calls as well as their number.
class TWatchedElement : public TZnObject {
 public:
  std::vector<std::string> Log;
  bool FailLoad = false;
  bool LoadingSeen = false;
  void PropertiesChanging(uint8_t kind) override { Log.push_back("changing " + std::to_string(kind)); }
  void PropertiesChanged(uint8_t kind) override { Log.push_back("changed " + std::to_string(kind)); }
  void LoadProps(TObjMaker&) override {
    // Sampled inside the load, and before the throw, because the flag is already down again by the
    // time Load returns to the test.
    LoadingSeen = Loading();
    if (FailLoad) throw Exception("load");
  }
};

using PropertiesTest = PanelTest;

TEST_F(PropertiesTest, AnElementHearsChangesAroundAVisibilityOrParentChange) {
  TWatchedElement element;
  TZnProperties& props = element.Properties();
  EXPECT_TRUE(props.GetVisible());
  props.SetVisible(true);
  EXPECT_TRUE(element.Log.empty()) << "unchanged: nothing";
  props.SetVisible(false);
  EXPECT_FALSE(props.GetVisible());
  TZnCustomPanel parent;
  props.SetParent(&parent);
  // Setting the same parent again must add nothing: the log below holds one pair of kind 3 from
  // hiding and one pair of kind 0 from the first SetParent.
  props.SetParent(&parent);
  EXPECT_EQ(element.Log, (std::vector<std::string>{"changing 3", "changed 3", "changing 0", "changed 0"}));
  EXPECT_EQ(props.GetIndex(), 0) << "no window control";
}

TEST_F(PropertiesTest, APanelOwnerIsShownOrReparentedInstead) {
  TZnCustomPanel* a = Make(TRect{0, 0, 10, 10});
  TZnCustomPanel* b = Make(TRect{0, 0, 10, 10});
  TZnCustomPanel* host = Make(TRect{0, 0, 100, 100});
  // Positions follow the order of creation and count from 1: a is 1, b is 2. After its move b is 1
  // in host. The value 0 is left for a panel without a parent, as loose shows at the end.
  EXPECT_EQ(b->Properties().GetIndex(), 2);
  EXPECT_EQ(a->Properties().GetIndex(), 1);
  b->Properties().SetVisible(false);
  EXPECT_FALSE(b->Visible());
  b->Properties().SetParent(host);
  EXPECT_EQ(b->Parent(), host);
  EXPECT_EQ(b->Properties().GetIndex(), 1);
  // A parent that is no window control: the invalid cast, and the panel stays.
  TZnLayout notAWindow;
  // The expected text comes from a default EInvalidCast, so the test does not depend on its
  // wording. The parent is then read both from the panel and through its properties, since a
  // refused change must not leave the two in disagreement.
  EXPECT_EQ(ErrorOf([&] { b->Properties().SetParent(&notAWindow); }), EInvalidCast().what());
  EXPECT_EQ(b->Parent(), host);
  EXPECT_EQ(b->Properties().Parent(), host);
  TZnCustomPanel loose;
  EXPECT_EQ(loose.Properties().GetIndex(), 0);
}

TEST_F(PropertiesTest, LoadingIsFlaggedAlsoWhenItFailsAndDestructionGoesInOrder) {
  auto element = std::make_unique<TWatchedElement>();
  auto maker = TObjMaker::CreateNew();
  element->Load(*maker);
  EXPECT_TRUE(element->LoadingSeen);
  EXPECT_FALSE(element->Loading());
  element->FailLoad = true;
  // The second load throws out of LoadProps, so the flag has to be cleared on the exception path
  // too; otherwise the element would report Loading() from then on.
  EXPECT_EQ(ErrorOf([&] { element->Load(*maker); }), "load");
  EXPECT_FALSE(element->Loading()) << "cleared on failure";

  class TTracked : public TObject {
   public:
    TTracked(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    ~TTracked() override { log_->push_back("free " + name_); }

   private:
    std::vector<std::string>* log_;
    std::string name_;
  };
  std::vector<std::string> log;
  // The test keeps no reference of its own, so the object's destructor runs as soon as the element
  // lets go of it, and the log shows that moment.
  element->SetData(std::make_shared<TTracked>(&log, "first"));
  element->SetData(std::make_shared<TTracked>(&log, "second"));
  EXPECT_EQ(log, (std::vector<std::string>{"free first"})) << "SetData frees the previous one";
  // The handler compares against this copy because unique_ptr::reset clears its pointer before
  // deleting the object, so element.get() would be null by then.
  TWatchedElement* raw = element.get();
  element->Properties().OnDestroy = [&, raw](TObject* sender) {
    EXPECT_EQ(sender, raw);
    log.push_back("destroy");
  };
  element->TagObject = 42;
  // Destroyed by hand while log is alive: element is declared before log and would otherwise
  // outlive it, and both the handler and TTracked write to log. The expected order shows that
  // OnDestroy runs while the data is still held.
  element.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"free first", "destroy", "free second"}));
}

// --- Stored properties -------------------------------------------------------------------

// The entries of the block: key and cell type, in order.
std::vector<std::string> Entries(TObjMaker& maker) {
  std::vector<std::string> out;
  // Entries start at the second child and the count is inclusive, since children are numbered from
  // 1. Within an entry, child 1 is the key and child 2 the value.
  for (int32_t i = 2; i <= maker.ChildCount(0); ++i) {
    TMakerLevel level(maker, i);
    PCell value = maker.GetCell(2);
    // Gives key, cell type and data size, for example "BoundsRect:0:16" for a rectangle of four
    // 4-byte integers.
    out.push_back(maker.ReadStr(1) + ":" + std::to_string(CellGetType(value)) + ":" +
                  std::to_string(CellGetDataSize(value)));
  }
  return out;
}

TEST_F(PropertiesTest, SavedPropertiesAreTheKeysOfTheTableInTheSaversOrder) {
  TZnCustomPanel* p = Make(TRect{30, 40, 130, 90});
  p->SetColor(0x112233);
  p->SetFrame(fsDash);
  p->SetFrameColor1(0x445566);
  p->SetFrameWidth(3);
  p->SetSides(fsLeft | fsBottom);
  p->Cursor().SetName("hand");
  auto maker = TObjMaker::CreateNew();
  p->Properties().SaveProps(*maker);
  // Compares the whole list, so an extra, missing or moved key fails. FrameColor2 appears although
  // it was never set, while AlignClient, SkinType and Anchors are absent because they are written
  // only under the conditions tested further down.
  EXPECT_EQ(Entries(*maker), (std::vector<std::string>{"BoundsRect:0:16", "Color:6:4", "Cursor:8:5",
                                                       "Frame:9:1", "FrameColor1:6:4", "FrameColor2:6:4",
                                                       "FrameWidth:6:4", "Sides:9:1", "Transparent:5:4"}));
  PCell bounds = TComponentSaver::FindValue(*maker, "BoundsRect");
  // Left, top, right and bottom as 32-bit integers, low byte first. The last two are edges and not
  // sizes: 130 and 90 for a panel 100 wide and 50 high.
  const uint8_t expected[16] = {30, 0, 0, 0, 40, 0, 0, 0, 130, 0, 0, 0, 90, 0, 0, 0};
  // Has to stop the test on a mismatch, because the next check reads 16 bytes from the cell.
  ASSERT_EQ(CellGetDataSize(bounds), 16);
  EXPECT_EQ(std::vector<uint8_t>(CellGetData(bounds), CellGetData(bounds) + 16),
            std::vector<uint8_t>(expected, expected + 16));
  EXPECT_EQ(*CellGetData(TComponentSaver::FindValue(*maker, "Frame")), fsDash);
  EXPECT_EQ(*CellGetData(TComponentSaver::FindValue(*maker, "Sides")), fsLeft | fsBottom);
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*maker, "Cursor")), "hand");
  EXPECT_EQ(CellToInt(TComponentSaver::FindValue(*maker, "FrameColor2")), 0xFFFFFF);

  // Starts with other bounds than p, so the rectangle checked below can only have come from the
  // block.
  TZnCustomPanel* q = Make(TRect{0, 0, 10, 10});
  q->Properties().LoadProps(*maker);
  EXPECT_EQ(q->BoundsRect(), (TRect{30, 40, 130, 90}));
  EXPECT_EQ(q->Color(), 0x112233u);
  EXPECT_EQ(q->Frame(), fsDash);
  EXPECT_EQ(q->FrameColor1(), 0x445566u);
  EXPECT_EQ(q->FrameWidth(), 3);
  EXPECT_EQ(q->Sides(), fsLeft | fsBottom);
  EXPECT_EQ(q->Cursor().Name(), "hand");
  EXPECT_FALSE(q->Transparent());
}

TEST_F(PropertiesTest, TheConditionalKeysAndTheirEdgeCases) {
  // One row of the table: Prepare runs before the save and PrepareLoaded before Check. Check does
  // the loading itself, so it can first inspect the block or add to it.
  struct Case {
    const char* Name;
    std::function<void(TZnCustomPanel& saved)> Prepare;
    std::function<void(TZnCustomPanel& loaded)> PrepareLoaded;
    std::function<void(TObjMaker& block, TZnCustomPanel& loaded)> Check;
  };
  const Case cases[] = {
      {"0x200000 stores no bounds and ignores them",
       [](TZnCustomPanel& p) { p.SetOptions(opNoStoreBounds); },
       [](TZnCustomPanel& p) {
         p.SetOptions(opNoStoreBounds);
         p.SetBounds(1, 2, 3, 4);
       },
       [](TObjMaker& b, TZnCustomPanel& p) {
         EXPECT_EQ(TComponentSaver::FindValue(b, "BoundsRect"), nullptr);
         // The save left this key out, so it is put in by hand; without it the load would have
         // nothing to ignore.
         TComponentSaver::StoreValue(b, "BoundsRect", RectToCell(TRect{9, 9, 99, 99}));
         p.LoadProps(b);
         // SetBounds takes left, top, width and height, so 1, 2, 3, 4 gives the right edge 1 + 3 =
         // 4 and the bottom 2 + 4 = 6.
         EXPECT_EQ(p.BoundsRect(), (TRect{1, 2, 4, 6}));
       }},
      {"0x100000 stores the size only and loads it at the panel's place",
       [](TZnCustomPanel& p) { p.SetOptions(opStoreSizeOnly); },
       [](TZnCustomPanel& p) {
         p.SetOptions(opStoreSizeOnly);
         p.SetBounds(5, 6, 1, 1);
       },
       [](TObjMaker& b, TZnCustomPanel& p) {
         // The saved panel spans 30 to 130 and 40 to 90, which is stored as 100 by 50 at the
         // origin. Loaded at 5, 6 it ends at 105, 56, and the old 1 by 1 size is gone.
         EXPECT_EQ(CellToRect(TComponentSaver::FindValue(b, "BoundsRect")), (TRect{0, 0, 100, 50}));
         p.LoadProps(b);
         EXPECT_EQ(p.BoundsRect(), (TRect{5, 6, 105, 56}));
       }},
      {"an absent AlignClient clears it",
       [](TZnCustomPanel&) {},
       [](TZnCustomPanel& p) { p.SetAlignClient(true); },
       [](TObjMaker& b, TZnCustomPanel& p) {
         EXPECT_EQ(TComponentSaver::FindValue(b, "AlignClient"), nullptr);
         ASSERT_NE(p.Layout(), nullptr);
         // Fetched before the load, because Layout() is null afterwards. The last check still uses
         // it, so the layout has to outlive the panel's removal from it.
         TZnLayout* column = p.Layout();
         p.LoadProps(b);
         EXPECT_FALSE(p.AlignClient());
         EXPECT_EQ(p.Layout(), nullptr);
         EXPECT_EQ(column->IndexOf(&p), -1) << "out of the parent's column";
       }},
      {"AlignClient is stored when set",
       [](TZnCustomPanel& p) { p.SetAlignClient(true); },
       [](TZnCustomPanel&) {},
       [](TObjMaker& b, TZnCustomPanel& p) {
         EXPECT_TRUE(CellToBool(TComponentSaver::FindValue(b, "AlignClient"), false));
         p.LoadProps(b);
         EXPECT_TRUE(p.AlignClient());
       }},
      {"a skin kind changed by code alone is not stored",
       [](TZnCustomPanel& p) { p.SetSkinType(skButton); },
       [](TZnCustomPanel&) {},
       [](TObjMaker& b, TZnCustomPanel& p) {
         // SkinTypeStored was not set, so the key is left out and the loaded panel keeps its own
         // kind. The next case sets the flag and gets the key.
         EXPECT_EQ(TComponentSaver::FindValue(b, "SkinType"), nullptr);
         p.LoadProps(b);
         EXPECT_EQ(p.SkinType(), skPanel);
       }},
      {"a stored skin kind survives",
       [](TZnCustomPanel& p) {
         p.SetSkinType(skButton);
         p.SkinTypeStored = true;
       },
       [](TZnCustomPanel&) {},
       [](TObjMaker& b, TZnCustomPanel& p) {
         EXPECT_EQ(CellToInt(TComponentSaver::FindValue(b, "SkinType")), skButton);
         p.LoadProps(b);
         EXPECT_EQ(p.SkinType(), skButton);
         // The flag decides whether the key is saved, so a loaded kind is written again by the
         // next save.
         EXPECT_TRUE(p.SkinTypeStored) << "loading it marks it stored";
       }},
      {"default anchors are not stored",
       [](TZnCustomPanel&) {},
       [](TZnCustomPanel&) {},
       [](TObjMaker& b, TZnCustomPanel&) { EXPECT_EQ(TComponentSaver::FindValue(b, "Anchors"), nullptr); }},
      {"other anchors are one byte",
       [](TZnCustomPanel& p) { p.SetAnchors(akTop | akRight); },
       [](TZnCustomPanel&) {},
       [](TObjMaker& b, TZnCustomPanel& p) {
         PCell cell = TComponentSaver::FindValue(b, "Anchors");
         ASSERT_NE(cell, nullptr);
         EXPECT_EQ(CellGetType(cell), CELL_FLAGS);
         EXPECT_EQ(CellGetDataSize(cell), 1);
         p.LoadProps(b);
         EXPECT_EQ(p.Anchors(), akTop | akRight);
       }},
      {"Transparent goes both ways",
       [](TZnCustomPanel& p) { p.SetTransparent(true); },
       [](TZnCustomPanel&) {},
       [](TObjMaker& b, TZnCustomPanel& p) {
         p.LoadProps(b);
         EXPECT_TRUE(p.Transparent());
       }},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, as all cases run through the same loop.
    SCOPED_TRACE(c.Name);
    TZnCustomPanel* saved = Make(TRect{30, 40, 130, 90});
    TZnCustomPanel* loaded = Make(TRect{0, 0, 10, 10});
    c.Prepare(*saved);
    c.PrepareLoaded(*loaded);
    auto block = TObjMaker::CreateNew();
    saved->SaveProps(*block);
    c.Check(*block, *loaded);
    // Each case gets its own pair of panels and removes it, so no panel is left in place for the
    // next case. A failed ASSERT inside Check leaves only that lambda, and these deletes still
    // run.
    delete saved;
    delete loaded;
  }
}

TEST_F(PropertiesTest, WrongCellsAreRefusedAndKeysReadBeforeStayApplied) {
  TZnCustomPanel* p = Make(TRect{0, 0, 10, 10});
  auto block = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*block, "BoundsRect", RectToCell(TRect{1, 2, 30, 40}));
  TComponentSaver::StoreValue(*block, "Color", StrToCell("red"));
  // The message says that the cell is not an integer. The literal goes through _cp so that its
  // bytes match the encoding of the thrown text.
  EXPECT_EQ(ErrorOf([&] { p->LoadProps(*block); }), "Ячейка не является целым числом"_cp);
  EXPECT_EQ(p->BoundsRect(), (TRect{1, 2, 30, 40})) << "read before the failing key";

  auto frame = TObjMaker::CreateNew();
  const uint8_t two[2] = {1, 0};
  TComponentSaver::StoreValue(*frame, "Color", IntToCell(0x0000FF));
  // Frame takes exactly one byte, so two are refused for their size, whatever they hold. Color
  // comes before it and stays applied; FrameWidth comes after and remains 0 instead of 7. A failed
  // load is not rolled back.
  TComponentSaver::StoreValue(*frame, "Frame", FlagsToCell(two, 2));
  TComponentSaver::StoreValue(*frame, "FrameWidth", IntToCell(7));
  EXPECT_EQ(ErrorOf([&] { p->LoadProps(*frame); }), "Несовпадение размера данных"_cp);
  EXPECT_EQ(p->Color(), 0x0000FFu);
  EXPECT_EQ(p->FrameWidth(), 0) << "after the failing key: not read";

  auto style = TObjMaker::CreateNew();
  const uint8_t bad = 9;
  // The size is right this time, so the cell gets as far as the check of the value, which refuses
  // 9 as a frame style. The panel keeps fsSolid after both failed loads.
  TComponentSaver::StoreValue(*style, "Frame", FlagsToCell(&bad, 1));
  EXPECT_EQ(ErrorOf([&] { p->LoadProps(*style); }), "Недопустимый стиль рамки"_cp);
  EXPECT_EQ(p->Frame(), fsSolid);

  // Absent keys leave everything as it is.
  auto empty = TObjMaker::CreateNew();
  // Set to a value other than the initial 0, so that a load resetting missing keys would show.
  // AlignClient behaves differently: its absence clears it, as the table of cases above checks.
  p->SetFrameWidth(4);
  p->LoadProps(*empty);
  EXPECT_EQ(p->FrameWidth(), 4);
  EXPECT_EQ(p->Color(), 0x0000FFu);
}

}  // namespace
}  // namespace zn::testing
