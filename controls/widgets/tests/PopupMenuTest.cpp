// Context menus: item measuring and drawing, separators and headers, items bound to
// actions, parents, the single active item, and showing a menu on the headless backend.
#include "controls/widgets/ZnPopupMenu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "controls/core/Controls.h"
#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/Messages.h"
#include "controls/platform/PngFile.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"
#include "controls/platform/tests/PixelCheck.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"

namespace zn::testing {
namespace {

// Checks a popup menu and its items at two levels. The measuring and look tests call an item's
// measuring and drawing methods on an off-screen surface, so they never open the menu. The tests
// that show the menu queue keys and clicks on the headless backend. Popup returns only after the
// menu has closed, so that input must come from an idle action registered before the call. Every
// test starts with a new backend, window layer and empty menu, and TearDown takes them down in the
// reverse order.
class PopupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<THeadlessBackend>();
    // The move below empties the unique_ptr, so the plain pointer must be taken first. The tests
    // use it to queue input and idle actions.
    backend_ = backend.get();
    // The work area stops at 560 while the screen goes on to 600, so a menu asked for at y 590 has
    // to be moved up.
    backend->SetScreen(TRect{0, 0, 800, 600}, TRect{0, 0, 800, 560});
    InitializeWindowLayer(std::move(backend));
    InitializeControls();
    menu_ = std::make_unique<TZnPopupMenu>();
  }
  void TearDown() override {
    // The menu goes first, while the controls and the window layer it relies on are still up.
    menu_.reset();
    FinalizeControls();
    FinalizeWindowLayer();
  }

  // The item's measured size on a scratch canvas.
  static TSize Measure(TMenuItem& item) {
    // One pixel is enough here, because the canvas only serves to measure text and nothing is
    // drawn on it.
    TPixelSurface s = MakeSurface(1, 1);
    TCanvas canvas(s);
    int32_t w = 0, h = 0;
    item.MeasureItem(canvas, w, h);
    return TSize{w, h};
  }
  // Gives a text's own size, from which the tests build the expected item sizes, so no
  // font-dependent pixel counts are written into them.
  static TSize Preferred(TZnTextContainer& text) {
    TPixelSurface s = MakeSurface(1, 1);
    TCanvas canvas(s);
    return text.GetPreferredSize(canvas, TRect{});
  }
  // The item drawn at (0, 0, w, h) on a surface of another colour.
  static TPixelSurface Draw(TMenuItem& item, uint32_t state, int32_t w = 200, int32_t h = 30) {
    // No test expects this colour, so a pixel the item failed to paint cannot pass for white, grey
    // or black.
    TPixelSurface s = MakeSurface(w, h, 0x123456);
    TCanvas canvas(s);
    item.AdvancedDrawItem(canvas, TRect{0, 0, w, h}, state);
    // With the variable set, each drawing is also saved as a picture. The name holds only the test
    // and the state, so two drawings with the same state in one test share a file name.
    if (const char* dump = std::getenv("ZN_GUI_DUMP"))
      SavePng(s, std::string(dump) + "/menu-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                     "-" + std::to_string(state) + ".png");
    return s;
  }

  THeadlessBackend* backend_ = nullptr;
  std::unique_ptr<TZnPopupMenu> menu_;
};

// Compares exact colours, so the blended edge pixels of smoothed text are not counted. The tests
// mostly ask for more than zero, or for none at all.
int32_t CountOf(const TPixelSurface& s, TColor c) {
  int32_t n = 0;
  for (int32_t y = 0; y < s.Height; ++y)
    for (int32_t x = 0; x < s.Width; ++x) n += PixelAt(s, x, y) == c ? 1 : 0;
  return n;
}

TEST_F(PopupMenuTest, ItemsAreMeasuredFromTheirTexts) {
  TZnMenuItem* item = TZnMenuItem::CreateItem(menu_.get(), nullptr, "Открыть"_cp, nullptr);
  const TSize caption = Preferred(item->CaptionContainer());
  // Guards the sums below: with an empty measurement they would hold without proving anything
  // about the text.
  EXPECT_GT(caption.cx, 16);
  // The width is the caption plus the 30 pixel image column, and the height is at least 30. A
  // caption of 50 x 16 gives an item of 80 x 30.
  EXPECT_EQ(Measure(*item), (TSize{caption.cx + 30, std::max(30, caption.cy)}));
  item->ShortCutContainer().SetText("Ctrl+F");
  const TSize shortCut = Preferred(item->ShortCutContainer());
  EXPECT_GT(shortCut.cx, 16);
  // The shortcut's width is added with no extra gap: 50 for the caption, 40 for the shortcut and
  // 30 for the column make 120.
  EXPECT_EQ(Measure(*item).cx, caption.cx + shortCut.cx + 30);
  EXPECT_GE(Measure(*item).cy, 30);
}

TEST_F(PopupMenuTest, ADashCaptionMakesASeparatorAndAnotherTurnsItBack) {
  TZnMenuItem* item = TZnMenuItem::CreateSeparator(menu_.get());
  EXPECT_TRUE(item->IsSeparator());
  EXPECT_FALSE(item->Enabled());
  EXPECT_EQ(item->Caption(), "-");
  // A separator asks for no width of its own, so it cannot widen a menu, and it is three pixels
  // high.
  EXPECT_EQ(Measure(*item), (TSize{0, 3}));
  // Drawn as selected on purpose: the colours below are the plain ones, so a separator shows no
  // highlight.
  const TPixelSurface s = Draw(*item, odSelected, 200, 3);
  // The grey image column covers x 0 to 29. The line starts at 32, after a white gap, and fills
  // only the middle one of the three rows.
  EXPECT_EQ(PixelAt(s, 29, 1), 0xE0E0E0u);
  EXPECT_EQ(PixelAt(s, 31, 1), 0xFFFFFFu);
  for (int32_t x : {32, 100, 199}) EXPECT_EQ(PixelAt(s, x, 1), 0xC0C0C0u) << x;
  EXPECT_EQ(PixelAt(s, 100, 0), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(s, 100, 2), 0xFFFFFFu);

  // A text other than the dash ends the separator state, and the item becomes enabled again
  // without a call to SetEnabled.
  item->CaptionContainer().SetText("Item");
  EXPECT_FALSE(item->IsSeparator());
  EXPECT_TRUE(item->Enabled());
  // Caption() answers the dash only while the item is a separator. The real text is held by
  // CaptionContainer, so this one is empty.
  EXPECT_EQ(item->Caption(), "");
  EXPECT_GE(Measure(*item).cy, 30);
}

TEST_F(PopupMenuTest, ItemLooks) {
  TZnMenuItem* item = TZnMenuItem::CreateItem(menu_.get(), nullptr, "Item", nullptr);
  {
    const TPixelSurface s = Draw(*item, 0);
    // Samples both ends and the middle of the image column. Pixel 30 below is the first one of the
    // white text area.
    for (int32_t x : {0, 15, 29}) EXPECT_EQ(PixelAt(s, x, 1), 0xE0E0E0u) << x;
    EXPECT_EQ(PixelAt(s, 30, 1), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(s, 199, 29), 0xFFFFFFu);
    EXPECT_GT(CountOf(s, 0x000000), 0) << "a black caption";
  }
  {
    const TPixelSurface s = Draw(*item, odSelected);
    EXPECT_EQ(PixelAt(s, 0, 15), 0xE06828u) << "the item tool's frame";
    EXPECT_EQ(CountOf(s, 0xE0E0E0), 0) << "no image column in the selected look";
    EXPECT_GT(CountOf(s, 0xFFFFFF), 0) << "a white caption";
  }
  // Being disabled wins over odSelected, so this drawing must bring back the grey column and the
  // white area.
  item->SetEnabled(false);
  const TPixelSurface s = Draw(*item, odSelected);
  EXPECT_EQ(PixelAt(s, 15, 1), 0xE0E0E0u) << "a disabled item never shows the selected look";
  EXPECT_EQ(PixelAt(s, 30, 1), 0xFFFFFFu);
  EXPECT_NE(item->ImageContainer().Style() & 0x80, 0) << "its picture in the disabled look";
  item->SetEnabled(true);
  // The item is drawn again before the style bit is read, so the test does not claim that
  // SetEnabled alone clears it.
  Draw(*item, 0);
  EXPECT_EQ(item->ImageContainer().Style() & 0x80, 0);
}

TEST_F(PopupMenuTest, HeadersHaveNoImageColumnAndAnOutlinedCaption) {
  TZnMenuItem* header = TZnMenuItem::CreateHeader(menu_.get(), "Раздел"_cp);
  EXPECT_TRUE(header->IsHeader());
  EXPECT_FALSE(header->Enabled());
  EXPECT_TRUE(header->Grayed());
  EXPECT_EQ(header->ImageColumnWidth(), 0);
  EXPECT_NE(header->CaptionContainer().Font()->Style() & fsBold, 0);
  EXPECT_EQ(header->ShortCutContainer().Font(), header->CaptionContainer().Font()) << "one font object";
  const TSize caption = Preferred(header->CaptionContainer());
  // No 30 is added here: without an image column the item is exactly as wide as its caption.
  EXPECT_EQ(Measure(*header).cx, caption.cx);
  EXPECT_GE(Measure(*header).cy, caption.cy);
  const TPixelSurface s = Draw(*header, odSelected);
  // Two opposite corners show that the grey fill spans the whole item, and that odSelected does
  // not change it.
  EXPECT_EQ(PixelAt(s, 199, 0), 0xE0E0E0u);
  EXPECT_EQ(PixelAt(s, 0, 29), 0xE0E0E0u);
  EXPECT_GT(CountOf(s, 0xFFFFFF), 0) << "a white caption";
  EXPECT_GT(CountOf(s, 0x000000), 0) << "over a dark outline";
  // Making a header of an item that already is one must leave the column at zero.
  header->SetHeader(true);
  EXPECT_EQ(header->ImageColumnWidth(), 0);
}

TEST_F(PopupMenuTest, ItemsForActionsFollowTheirAction) {
  // The action has no owner and dies at the end of the test body, while the menu lives until
  // TearDown, so the item outlives its action.
  std::unique_ptr<TZnAction> action(TZnAction::CreateShortCut(nullptr, "Найти"_cp, "res>help", scCtrl | 'F', nullptr));
  action->SetHint("hint");
  action->SetEnabled(false);
  TZnMenuItem* item = TZnMenuItem::CreateForAction(menu_.get(), action.get());
  EXPECT_EQ(item->CaptionContainer().Text(), "Найти"_cp);
  EXPECT_EQ(item->ShortCutContainer().Text(), "Ctrl+F");
  EXPECT_EQ(item->Hint(), "hint");
  EXPECT_EQ(item->ImageContainer().ImageName(), "res>help");
  EXPECT_FALSE(item->Enabled());
  Draw(*item, odSelected);
  EXPECT_FALSE(item->Enabled()) << "drawing keeps the action's state";
  // From here on only the action is changed. The item must follow without being drawn or created
  // again.
  action->SetEnabled(true);
  action->SetVisible(false);
  action->SetCaption("Искать"_cp);
  action->SetImageName("res>other");
  EXPECT_TRUE(item->Enabled());
  EXPECT_FALSE(item->Visible());
  EXPECT_EQ(item->CaptionContainer().Text(), "Искать"_cp);
  EXPECT_EQ(item->ImageContainer().ImageName(), "res>other");

  // A plain action is not a TZnAction, so the cast fails. The equal count shows that the failed
  // call leaves no half-made item in the menu.
  TCustomAction plain;
  const int32_t before = menu_->Items().Count();
  EXPECT_THROW(TZnMenuItem::CreateForAction(menu_.get(), &plain), EInvalidCast);
  EXPECT_EQ(menu_->Items().Count(), before);
}

TEST_F(PopupMenuTest, ItemsGoUnderMenusAndItemsOnly) {
  TZnMenuItem* sub = TZnMenuItem::CreateItem(menu_.get(), nullptr, "Sub", nullptr);
  TZnMenuItem* inner = TZnMenuItem::CreateItem(sub, nullptr, "Inner", nullptr);
  // Parent and owner differ for a nested item: the parent is the item above it, while the owner is
  // the menu at the top.
  EXPECT_EQ(inner->Parent(), sub);
  EXPECT_EQ(inner->Owner(), menu_.get());
  EXPECT_EQ(inner->GetParentMenu(), menu_.get());
  TObject other;
  // Written as a try block rather than EXPECT_THROW because the message text is checked too.
  try {
    TZnMenuItem::CreateItem(&other, nullptr, "x", nullptr);
    FAIL() << "no error";
  } catch (const EAbort& e) {
    EXPECT_EQ(std::string(e.what()), "Передан неверный родитель"_cp);
  }
  // Items() counts the top level only, so it sees just Sub. The menu owns both Sub and Inner,
  // which makes two components. The refused item appears in neither number.
  EXPECT_EQ(menu_->Items().Count(), 1);
  EXPECT_EQ(menu_->ComponentCount(), 2);
}

TEST_F(PopupMenuTest, SingleActiveItem) {
  // Does nothing when called; it only marks an item as a command. The sub-menu case passes no
  // handler for its parent item.
  const TNotifyEvent click = [](TObject*) {};
  struct Case {
    const char* What;
    std::function<TMenuItem*(TZnPopupMenu&)> Build;  // answers the expected item
  };
  const Case cases[] = {
      {"two commands",
       [&](TZnPopupMenu& m) {
         // Two usable commands leave no single one, so the answer is null rather than the first.
         TZnMenuItem::CreateItem(&m, click, "a", nullptr);
         TZnMenuItem::CreateItem(&m, click, "b", nullptr);
         return nullptr;
       }},
      {"one command and one hidden",
       [&](TZnPopupMenu& m) {
         TMenuItem* a = TZnMenuItem::CreateItem(&m, click, "a", nullptr);
         TZnMenuItem::CreateItem(&m, click, "b", nullptr)->SetVisible(false);
         return a;
       }},
      {"one command and one disabled",
       [&](TZnPopupMenu& m) {
         TZnMenuItem::CreateItem(&m, click, "a", nullptr)->SetEnabled(false);
         return TZnMenuItem::CreateItem(&m, click, "b", nullptr);
       }},
      {"a lone disabled command",
       [&](TZnPopupMenu& m) {
         TZnMenuItem::CreateItem(&m, click, "a", nullptr)->SetEnabled(false);
         return nullptr;
       }},
      {"one command in a sub-menu",
       [&](TZnPopupMenu& m) {
         // The search goes down into sub-menus. The parent item, the header and the separator do
         // not count as commands, which leaves only the inner item.
         TZnMenuItem* sub = TZnMenuItem::CreateItem(&m, nullptr, "sub", nullptr);
         TZnMenuItem::CreateHeader(&m, "header");
         TZnMenuItem::CreateSeparator(&m);
         return TZnMenuItem::CreateItem(sub, click, "inner", nullptr);
       }},
  };
  for (const Case& c : cases) {
    // Each case gets its own menu, because the items of earlier cases would otherwise be counted
    // as well.
    TZnPopupMenu menu;
    TMenuItem* expected = c.Build(menu);
    EXPECT_EQ(menu.SingleActiveItem(), expected) << c.What;
  }
}

TEST_F(PopupMenuTest, PopupRunsTheChosenClickOnceAfterClosing) {
  int clicks = 0;
  // Starts as true so that the check for false can pass only if the handler really ran after the
  // menu had closed.
  bool showingAtClick = true;
  TZnMenuItem::CreateHeader(menu_.get(), "Header");
  TZnMenuItem* first = TZnMenuItem::CreateItem(menu_.get(), nullptr, "First", nullptr);
  first->OnClick = [&](TObject*) {
    ++clicks;
    showingAtClick = menu_->IsShowing();
  };
  TZnMenuItem::CreateSeparator(menu_.get());
  TZnMenuItem::CreateItem(menu_.get(), [](TObject*) {}, "Second", nullptr);
  bool popped = false;
  menu_->OnPopup = [&](TObject*) { popped = true; };
  TRect shown{};
  // Down selects the header, then the first command; Enter chooses it.
  backend_->AddIdleAction([&] {
    // The rectangle has to be read while the menu is open; once Popup returns, the menu no longer
    // shows.
    shown = GetWindowRect(menu_->Window());
    backend_->QueueKey(VK_DOWN);
    backend_->QueueKey(VK_DOWN);
    backend_->QueueKey(VK_RETURN);
  });
  // The point is 10 pixels from the right edge and 30 below the work area, so the menu must be
  // moved both ways.
  menu_->Popup(790, 590);
  EXPECT_TRUE(popped);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(showingAtClick);
  EXPECT_FALSE(menu_->IsShowing());
  EXPECT_LE(shown.Right, 800);
  EXPECT_LE(shown.Bottom, 560) << "moved inside the work area";
  // Also proves that the idle action ran, since the initial empty rectangle would satisfy the two
  // limits above.
  EXPECT_GT(shown.Right - shown.Left, 30);

  struct Case {
    const char* What;
    std::function<void(const TRect&)> Act;
    int Clicks;
  };
  const Case cases[] = {
      {"escape", [&](const TRect&) { backend_->QueueKey(VK_ESCAPE); }, 0},
      {"a click outside", [&](const TRect& r) { backend_->QueueClick(TPoint{r.Right + 20, r.Top}); }, 0},
      {"a click on the header", [&](const TRect& r) {
         // The header chooses nothing, so Escape must follow to close the menu and let Popup
         // return.
         backend_->QueueClick(TPoint{r.Left + 40, r.Top + 5});
         backend_->QueueKey(VK_ESCAPE);
       }, 0},
      {"a click on the first command", [&](const TRect& r) {
         // Below the header (its height) inside the first item.
         backend_->QueueClick(TPoint{r.Left + 40, r.Top + 2 + Measure(*menu_->Items().Items(0)).cy + 10});
       }, 1},
  };
  for (const Case& c : cases) {
    clicks = 0;
    // The action is registered anew for each showing. Capturing the case by reference works
    // because Popup runs the action before the loop moves on.
    backend_->AddIdleAction([&] { c.Act(GetWindowRect(menu_->Window())); });
    menu_->Popup(100, 100);
    EXPECT_EQ(clicks, c.Clicks) << c.What;
    EXPECT_FALSE(menu_->IsShowing()) << c.What;
  }
}

TEST_F(PopupMenuTest, AControlsMenuKnowsItsControlWhileItShows) {
  TControl control;
  TControl* seen = nullptr;
  TZnMenuItem::CreateItem(menu_.get(), [&](TObject*) {}, "Item", nullptr);
  // The control is read during OnPopup, because PopupComponent is null again once Popup has
  // returned.
  menu_->OnPopup = [&](TObject*) { seen = menu_->PopupComponent(); };
  backend_->AddIdleAction([&] { backend_->QueueKey(VK_ESCAPE); });
  // The cast selects the base class overload that takes a control and a point instead of two
  // coordinates.
  static_cast<TPopupMenuBase&>(*menu_).Popup(control, TPoint{50, 60});
  EXPECT_EQ(seen, &control);
  EXPECT_EQ(menu_->PopupComponent(), nullptr);
}

TEST_F(PopupMenuTest, SubMenusOpenWithRightAndCloseWithLeft) {
  int clicks = 0;
  TZnMenuItem* sub = TZnMenuItem::CreateItem(menu_.get(), nullptr, "Sub", nullptr);
  TZnMenuItem::CreateItem(sub, [&](TObject*) { ++clicks; }, "Inner", nullptr);
  size_t depth = 0;
  backend_->AddIdleAction([&] {
    backend_->QueueKey(VK_DOWN);
    backend_->QueueKey(VK_RIGHT);
    // Added from inside the first action so that it runs after Down and Right have been handled
    // and the sub-menu has had its chance to open.
    backend_->AddIdleAction([&] {
      // An open sub-menu is recognised by the focus having left the main menu's window, and that
      // counts as depth 2.
      depth = menu_->Window() != 0 && GetFocus() != menu_->Window() ? 2 : 1;
      // Left returns to the main menu and Right opens the sub-menu again. Down and Enter then
      // choose Inner, so the single click also proves that reopening works.
      backend_->QueueKey(VK_LEFT);
      backend_->QueueKey(VK_RIGHT);
      backend_->QueueKey(VK_DOWN);
      backend_->QueueKey(VK_RETURN);
    });
  });
  menu_->Popup(10, 10);
  EXPECT_EQ(depth, 2u);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace zn::testing
