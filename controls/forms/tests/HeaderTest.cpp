// The form's header (lines, icon place, growth, dragging, clicks, the hot line) and the
// stored placement of stored forms.
#include <gtest/gtest.h>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnStoredForm.h"
#include "controls/forms/tests/FormFixture.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestFolder.h"

namespace zn::testing {
namespace {

// Drives real forms on a test desktop and checks what their header shows and does, then what a
// stored form writes to the configuration store and reads back. The header tests make a form, show
// it and pump so that the layout settles, then queue mouse or key input on the backend and look at
// the header's geometry, events and state. The stored tests delete a form before they read its
// section or open a second form of the same name, and that form picks the values up during Show.
// The name, StorePlacement and the parts are therefore set before Show. TStoredPart and TStandIn
// are small parts that make the stored keys and values visible.
TEST_F(FormTest, TheHeaderHasItsIconAndCollapseMaximizeAndCloseButtons) {
  auto* f = MakeForm<TZnForm>(TRect{10, 10, 410, 310});
  f->Show();
  Pump();
  TZnFormHeader& h = f->Header();
  EXPECT_EQ(h.IconButton().Image().ImageName(), "res>folder");
  EXPECT_EQ(h.IconButton().Options() & (opTransparent | opFocusable), opTransparent);
  EXPECT_EQ(f->GetIcon(), &h.IconButton().Image());
  struct TCase {
    TZnButton* Button;
    const char* Image;
    std::string Hint;
    bool Visible;
  };
  const TCase cases[] = {{&h.CollapseButton(), "res>ctl_scroll_down", "Свернуть"_cp, false},
                         {&h.MaximizeButton(), "res>ctl_maximize", "Развернуть"_cp, false},
                         {&h.CloseButton(), "res>ctl_close", "Закрыть"_cp, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Image);
    EXPECT_EQ(c.Button->Image().ImageName(), c.Image);
    EXPECT_EQ(c.Button->Hint(), c.Hint);
    EXPECT_TRUE(c.Button->ShowHint());
    EXPECT_EQ(c.Button->Visible(), c.Visible);
    EXPECT_EQ(c.Button->Options() & opFocusable, 0u);
    EXPECT_EQ(c.Button->Image().Style(), 9);
    EXPECT_EQ(c.Button->Image().Border(), 0);
    EXPECT_EQ((TSize{c.Button->Width(), c.Button->Height()}), (TSize{17, 17}));
  }
  // Left to right: collapse, maximize, close.
  h.CollapseButton().Show();
  h.MaximizeButton().Show();
  // Showing a button changes the row, so the positions are read only after a pump has let the
  // header lay itself out again.
  Pump();
  EXPECT_LT(h.CollapseButton().Left(), h.MaximizeButton().Left());
  EXPECT_LT(h.MaximizeButton().Left(), h.CloseButton().Left());
  EXPECT_LT(h.LineRect(0).Right, h.CollapseButton().Left()) << "the lines end before the buttons";
  // The empty hint is the point here: it leaves ShowHint off, while the three built-in buttons
  // have it on.
  TZnButton* menu = h.AddButton("res>menu", "");
  Pump();
  EXPECT_FALSE(menu->ShowHint());
  EXPECT_LT(menu->Left(), h.CollapseButton().Left()) << "added at the front";
  EXPECT_EQ(h.CloseButton().Left() + 17, h.Width() - 2) << "the row ends at the header's margin";
  Dump(Desktop(), "form_header_buttons");
}

TEST_F(FormTest, HeaderButtonsMaximizeAndCloseAndADoubleClickMaximizes) {
  auto* f = MakeForm<TZnForm>(TRect{100, 100, 400, 300});
  f->Show();
  Pump();
  TZnFormHeader& h = f->Header();
  h.MaximizeButton().Show();
  Pump();
  Click(h.MaximizeButton(), 8, 8);
  EXPECT_TRUE(f->Maximized());
  // A second passes between the clicks so that they count as two single clicks and not as one
  // double click.
  Backend().Advance(1000);
  Click(h.MaximizeButton(), 8, 8);
  EXPECT_FALSE(f->Maximized());
  Backend().Advance(1000);
  // A double click on the header clicks the maximize button while it shows.
  const TRect r0 = h.LineRect(0);
  Backend().QueueClick(ScreenOf(h, r0.Left + 3, r0.Top + 3));
  Backend().QueueClick(ScreenOf(h, r0.Left + 3, r0.Top + 3));
  Pump();
  EXPECT_TRUE(f->Maximized());
  f->Restore();
  h.MaximizeButton().Hide();
  Backend().Advance(1000);
  Backend().QueueClick(ScreenOf(h, r0.Left + 3, r0.Top + 3));
  Backend().QueueClick(ScreenOf(h, r0.Left + 3, r0.Top + 3));
  Pump();
  EXPECT_FALSE(f->Maximized()) << "not while the button is hidden";
  Backend().Advance(1000);
  Click(h.CloseButton(), 8, 8);
  // The flag is read straight after the click, while the form object still exists. The test
  // neither deletes the form nor touches it after the pump below.
  EXPECT_EQ(f->InternalState() & isReleased, isReleased) << "the close button closes the form";
  Pump();
}

TEST_F(FormTest, AButtonsModalResultEndsTheModalForm) {
  auto* f = MakeForm<TZnForm>(TRect{100, 100, 400, 300});
  auto* cancel = new TZnButton();
  cancel->SetBounds(10, 10, 80, 24);
  cancel->ModalResult = 2;
  cancel->SetParent(&f->ClientPanel());
  // ShowModal does not return until the form ends, so the click has to come from inside its loop.
  // The idle action queues it there, and the button's screen place is worked out at that moment.
  Backend().AddIdleAction([&] { Backend().QueueClick(ScreenOf(*cancel, 10, 10)); });
  EXPECT_EQ(f->ShowModal(), 2);
  EXPECT_FALSE(f->Visible());
  // Ending the modal loop only hides the form, so the test still owns it and deletes it.
  delete f;
}

TEST_F(FormTest, ASecondHeaderLineGrowsTheFormAndKeepsTheClientHeight) {
  auto* f = MakeForm<TZnForm>(TRect{10, 10, 410, 310});
  f->Show();
  // Both heights are taken before the second line is added; the growth below is measured against
  // them.
  const int32_t clientHeight = f->ClientPanel().Height();
  const int32_t headerHeight = f->Header().Height();
  EXPECT_EQ(f->Header().Top(), 2) << "inside the frame";
  f->AddTextLine()->SetText("Второй"_cp);
  Pump();
  const int32_t growth = f->Header().Height() - headerHeight;
  EXPECT_GT(growth, 0);
  // The form starts 310 - 10 = 300 high. The header's growth is added to the outer height, so
  // nothing is taken from the client panel.
  EXPECT_EQ(f->Height(), 300 + growth);
  EXPECT_EQ(f->ClientPanel().Height(), clientHeight);
  const TZnFormHeader& h = f->Header();
  EXPECT_EQ(h.LineRect(1).Top, h.LineRect(0).Bottom) << "stacked";
  // The icon place is a square as high as all lines plus 2 pixels above and 2 below. If two lines
  // took 32 pixels, the side would be 36 and the lines would start at 38.
  const int32_t side = (h.LineRect(1).Bottom - h.LineRect(0).Top) + 4;
  EXPECT_EQ(h.IconRect(), (TRect{0, 0, side, side}));
  EXPECT_EQ(h.LineRect(0).Left, side + 2);
}

TEST_F(FormTest, TheIconPlaceWithoutLinesAndWithoutIcon) {
  auto* f = MakeForm<TZnForm>(TRect{10, 10, 410, 310});
  f->Show();
  f->Header().SetIconVisible(false);
  Pump();
  EXPECT_EQ(f->Header().IconRect(), (TRect{0, 0, 0, 0}));
  EXPECT_EQ(f->Header().LineRect(0).Left, 2);
  EXPECT_EQ(f->Header().LineRect(0).Top, 2);
  // A bare header with no form and no text lines. Its icon place falls back to 20 by 20, although
  // the header is 30 high.
  TZnFormHeader empty;
  empty.SetBounds(0, 0, 200, 30);
  empty.SetParent(&Desktop());
  Pump();
  EXPECT_EQ(empty.IconRect(), (TRect{0, 0, 20, 20}));
  EXPECT_EQ(empty.CalcAutoSize().cy, 21) << "the close button, 17, within the row's margins of 2";
}

TEST_F(FormTest, DraggingTheHeaderMovesTheFormButNotAMaximizedOne) {
  auto* f = MakeForm<TZnForm>(TRect{100, 100, 400, 300});
  f->Show();
  Pump();
  Backend().QueueMouseDown(ScreenOf(f->Header(), 100, 8));
  // The screen points are all worked out while queueing, before the form moves, so they relate to
  // its first place. From (100, 8) to (140, 38) is 40 right and 30 down, which takes the form from
  // (100, 100) to (140, 130).
  Backend().QueueMouseMove(ScreenOf(f->Header(), 130, 28));
  Backend().QueueMouseMove(ScreenOf(f->Header(), 140, 38));
  Backend().QueueMouseUp(ScreenOf(f->Header(), 140, 38));
  Pump();
  EXPECT_EQ((TPoint{f->Left(), f->Top()}), (TPoint{140, 130}));
  EXPECT_EQ(f->Sizing(), nullptr);
  f->Maximize();
  Backend().Advance(1000);
  Backend().QueueMouseDown(ScreenOf(f->Header(), 100, 8));
  Backend().QueueMouseMove(ScreenOf(f->Header(), 150, 58));
  Backend().QueueMouseUp(ScreenOf(f->Header(), 150, 58));
  Pump();
  EXPECT_EQ((TPoint{f->Left(), f->Top()}), (TPoint{0, 0}));
}

TEST_F(FormTest, AClickOnTheHeaderNamesItsLineAndClickableLinesTurnHot) {
  auto* f = MakeForm<TZnForm>(TRect{100, 100, 400, 300});
  TZnHeaderTextContainer* second = f->AddTextLine();
  second->SetText("ссылка"_cp);
  second->Clickable = true;
  f->Show();
  Pump();
  std::vector<int32_t> clicked;
  f->Header().OnTextClick = [&](TObject*, int32_t line) { clicked.push_back(line); };
  const TRect r0 = f->Header().LineRect(0);
  const TRect r1 = f->Header().LineRect(1);
  Click(f->Header(), r0.Left + 3, r0.Top + 3);
  Backend().Advance(1000);
  Click(f->Header(), r1.Left + 3, r1.Top + 3);
  EXPECT_EQ(clicked, (std::vector<int32_t>{0, 1}));
  Backend().QueueMouseMove(ScreenOf(f->Header(), r1.Left + 4, r1.Top + 3));
  Pump();
  EXPECT_EQ(f->Header().HotLine(), 1);
  EXPECT_EQ(second->Font()->Color(), TColor{0x00FFFF});
  EXPECT_EQ(f->Header().Cursor().Kind(), 2);
  // This point is outside the form, so the header has to drop its hot line and give the text its
  // usual colour back.
  Backend().QueueMouseMove(ScreenOf(Desktop(), 5, 590));
  Pump();
  EXPECT_EQ(f->Header().HotLine(), -1);
  EXPECT_EQ(second->Font()->Color(), TColor{0xFFDCC8});
}

TEST_F(FormTest, TheCaptionIsEditedInPlaceUntilEnter) {
  auto* f = MakeForm<TZnForm>(TRect{100, 100, 400, 300});
  // A second place for the focus, needed at the end to take it away from the header.
  TZnPanel* field = Field(f->ClientPanel(), TRect{10, 10, 60, 30});
  f->Show();
  Pump();
  TZnFormHeader& h = f->Header();
  EXPECT_EQ(h.Options() & opFocusable, 0u);
  // The header can take the focus only during an edit: EditCaption makes it focusable, and the end
  // of the edit takes that back.
  f->EditCaption();
  EXPECT_TRUE(h.IsEditingCaption());
  EXPECT_TRUE(h.Focused());
  Backend().QueueText("Orders");
  Pump();
  Key(VK_LEFT);
  EXPECT_TRUE(h.Focused()) << "an arrow moves the caret, not the focus";
  Key(VK_RETURN);
  EXPECT_FALSE(h.IsEditingCaption());
  EXPECT_EQ(f->GetCaption()->Text(), "Orders") << "the selected text was replaced";
  EXPECT_EQ(h.Options() & opFocusable, 0u) << "unfocusable again";
  // Leaving the header ends an edit too.
  f->EditCaption();
  ASSERT_TRUE(h.IsEditingCaption());
  field->SetFocus();
  EXPECT_FALSE(h.IsEditingCaption());
}

TEST_F(FormTest, ABlockedHeaderStillTakesItsPress) {
  auto* f = MakeForm<TZnForm>(TRect{100, 100, 400, 300});
  f->Show();
  Pump();
  int32_t clicks = 0;
  f->Header().OnTextClick = [&](TObject*, int32_t) { ++clicks; };
  // Passing false blocks the whole tree and the same call with true at the end lifts it. The
  // header still reports clicks meanwhile, until ClickWhileBlocked is turned off.
  TZnCustomPanel::BlockPanelTree(*f, false, 1);
  const TRect r0 = f->Header().LineRect(0);
  Click(f->Header(), r0.Left + 3, r0.Top + 3);
  EXPECT_EQ(clicks, 1);
  f->Header().ClickWhileBlocked = false;
  Backend().Advance(1000);
  Click(f->Header(), r0.Left + 3, r0.Top + 3);
  EXPECT_EQ(clicks, 1);
  TZnCustomPanel::BlockPanelTree(*f, true, 1);
}

// --- Stored placement ------------------------------------------------------------------------

// A part that stores one integer.
class TStoredPart : public TZnPanel, public IZnStoredPart {
  ZN_CLASS(TStoredPart, TZnPanel)

 public:
  int32_t Value = 0;
  // The value travels as an integer cell, and LoadStoredState must read the same kind back.
  PCell SaveStoredState() override { return IntToCell(Value); }
  void LoadStoredState(PCell cell) override { Value = CellToInt(cell); }
};

// A part that stands for the parts it lists.
class TStandIn : public TZnPanel, public IZnStoredPart {
  ZN_CLASS(TStandIn, TZnPanel)

 public:
  std::vector<TControl*> Parts;
  PCell SaveStoredState() override { return nullptr; }
  void LoadStoredState(PCell) override {}
  bool StandsForParts(std::vector<TControl*>& parts) override {
    parts = Parts;
    return true;
  }
};

TEST_F(StoredFormTest, PlacementAndPartsRoundTripUnderTheFormsName) {
  auto* f = MakeForm<TZnStoredForm>(TRect{100, 100, 400, 300});
  f->SetName("Orders");
  f->StorePlacement = true;
  auto* part = new TStoredPart();
  part->SetParent(&f->ClientPanel());
  part->Value = 42;
  f->AddStoredPart(part);
  EXPECT_EQ(f->PartKey(*part), "TStoredPart01") << "its index 0, the client panel's 1";
  f->Show();
  // SetBounds takes a width and a height, while TRect holds right and bottom edges. The size to be
  // stored is thus 350 by 250.
  f->SetBounds(120, 130, 350, 250);
  delete f;

  auto* g = MakeForm<TZnStoredForm>(TRect{10, 20, 110, 120});
  g->SetName("Orders");
  g->StorePlacement = true;
  auto* loaded = new TStoredPart();
  loaded->SetParent(&g->ClientPanel());
  g->AddStoredPart(loaded);
  g->Show();
  // Only the size comes from the store: 10 + 350 = 360 and 20 + 250 = 270. The stored left and
  // top, 120 and 130, are not used.
  EXPECT_EQ(g->BoundsRect(), (TRect{10, 20, 360, 270})) << "its own place, the stored size";
  EXPECT_EQ(loaded->Value, 42);
  EXPECT_FALSE(g->Maximized());
  // Deleted while maximized, the form must store the flag along with its normal size, not the size
  // it has on the full desktop.
  g->Maximize();
  delete g;

  auto* h = MakeForm<TZnStoredForm>(TRect{10, 20, 110, 120});
  h->SetName("Orders");
  h->StorePlacement = true;
  h->Show();
  EXPECT_TRUE(h->Maximized());
  EXPECT_EQ(h->GetNormalBounds(), (TRect{10, 20, 360, 270}));
  delete h;

  TConfigStore store("Orders");
  // The default is false, so a true result can only come from the stored cell.
  EXPECT_TRUE(CellToBool(store.ReadCell("Maximized"), false));
  TConfigStore byClass("TZnStoredForm");
  EXPECT_EQ(byClass.ReadCell("Rect"), nullptr) << "named forms use their name";
}

TEST_F(StoredFormTest, NothingIsStoredWithoutStorePlacementAndTheClassNamesAnUnnamedForm) {
  auto* f = MakeForm<TZnStoredForm>(TRect{100, 100, 400, 300});
  f->Show();
  delete f;
  EXPECT_EQ(TConfigStore("TZnStoredForm").ReadCell("Rect"), nullptr);
  auto* g = MakeForm<TZnStoredForm>(TRect{100, 100, 400, 300});
  g->StorePlacement = true;
  g->Show();
  delete g;
  EXPECT_EQ(CellToRect(TConfigStore("TZnStoredForm").ReadCell("Rect")), (TRect{100, 100, 400, 300}));
}

TEST_F(StoredFormTest, AStandInsPartsAreStoredInItsPlace) {
  auto* f = MakeForm<TZnStoredForm>(TRect{100, 100, 400, 300});
  f->SetName("Props");
  f->StorePlacement = true;
  auto* standIn = new TStandIn();
  standIn->SetParent(&f->ClientPanel());
  auto* inner = new TStoredPart();
  inner->SetParent(standIn);
  inner->Value = 7;
  standIn->Parts = {inner};
  f->AddStoredPart(standIn);
  f->Show();
  delete f;
  TConfigStore store("Props");
  EXPECT_EQ(CellToInt(store.ReadCell("TStoredPart001")), 7);
  EXPECT_EQ(store.ReadCell("TStandIn01"), nullptr);
}

TEST_F(StoredFormTest, ADamagedRectEndsTheLoadingAndTheFormKeepsItsBounds) {
  // An integer cell sits where a rectangle is expected, so the load during Show meets a value of
  // the wrong kind.
  TConfigStore("Broken").WriteCell("Rect", IntToCell(5));
  auto* f = MakeForm<TZnStoredForm>(TRect{100, 100, 400, 300});
  f->SetName("Broken");
  f->StorePlacement = true;
  f->Show();
  EXPECT_EQ(f->BoundsRect(), (TRect{100, 100, 400, 300}));
  // Turned off before the delete so that this form writes no placement of its own.
  f->StorePlacement = false;
  delete f;
}

}  // namespace
}  // namespace zn::testing
