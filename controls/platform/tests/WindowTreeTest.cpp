// The window tree: handles, positions with their WM_WINDOWPOSCHANGED flags, hit-testing.
#include <gtest/gtest.h>

#include "controls/platform/tests/HeadlessFixture.h"
#include "foundation/Errors.h"

namespace zn::testing {
namespace {

// Checks the window tree without looking at pixels: lifetime of handles, parent and sibling order,
// bounds, hit tests and the position messages. The fixture's message record doesn't give the
// position flags, so Watch collects them from inside the message and PosFlags pairs them with the
// recorded messages by order of arrival. That pairing holds while one window is watched and both
// records start empty together, so clear the seen messages right after Watch and read through
// PosFlags from then on.
class TreeTest : public THeadlessTest {
 protected:
  // The flags of the WM_WINDOWPOSCHANGED messages the window got since the last call.
  std::vector<uint32_t> PosFlags(TWindowHandle w) {
    std::vector<uint32_t> out;
    // pos_ steps through flags_ once per recorded message of w. A message recorded before Watch
    // has no entry there and would push the index past the end.
    for (const TSeen& s : Seen({WM_WINDOWPOSCHANGED}))
      if (s.Window == w) out.push_back(flags_[pos_++]);
    ClearSeen();
    flags_.clear();
    pos_ = 0;
    return out;
  }
  void Watch(TWindowHandle w) {
    On(w, [this](TMessage& m) {
      if (m.Msg == WM_WINDOWPOSCHANGED)
        flags_.push_back(reinterpret_cast<const TWindowPos*>(m.LParam)->Flags);
    });
  }
  std::vector<uint32_t> flags_;
  size_t pos_ = 0;
};

TEST_F(TreeTest, HandlesAreSmallIdsThatAreNeverReused) {
  TWindowHandle a = Make(0, TRect{0, 0, 10, 10});
  TWindowHandle b = Make(a, TRect{0, 0, 5, 5});
  // HWND_TOP and HWND_BOTTOM are passed in the same parameter as a sibling's handle, so a small
  // handle would be taken for one of them.
  EXPECT_GE(a, 0x10u) << "handles never look like HWND_TOP or HWND_BOTTOM";
  EXPECT_NE(a, b);
  DestroyWindow(a);
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(IsWindow(b)) << "children go with their parent";
  TWindowHandle c = Make(0, TRect{0, 0, 10, 10});
  // Greater than a handle already destroyed: numbers go on rising and a stale handle can't come to
  // mean a new window.
  EXPECT_GT(c, b);
  EXPECT_FALSE(DestroyWindow(a));
  EXPECT_EQ(GetParent(b), 0u);
  TCreateParams bad;
  bad.Parent = a;
  // A destroyed parent is an error, whereas the queries and DestroyWindow above answer a dead
  // handle with 0 or false.
  EXPECT_THROW(CreateWindow(bad), EZnException);
}

TEST_F(TreeTest, DestroyingSendsWmDestroyParentFirst) {
  TWindowHandle a = Make(0, TRect{0, 0, 10, 10});
  TWindowHandle b = Make(a, TRect{0, 0, 5, 5});
  TWindowHandle c = Make(b, TRect{0, 0, 2, 2});
  ClearSeen();
  DestroyWindow(a);
  std::vector<TWindowHandle> order;
  for (const TSeen& s : Seen({WM_DESTROY})) order.push_back(s.Window);
  EXPECT_EQ(order, (std::vector<TWindowHandle>{a, b, c}));
}

TEST_F(TreeTest, EveryChangeIsFollowedByWindowPosChangedFlaggingWhatDidNotChange) {
  TWindowHandle top = Make(0, TRect{0, 0, 200, 200});
  TWindowHandle w = Make(top, TRect{10, 10, 60, 60});
  TWindowHandle other = Make(top, TRect{100, 100, 120, 120});
  Watch(w);
  // Drops what was recorded while the windows were made, before Watch could collect flags for it.
  ClearSeen();
  struct TCase {
    const char* What;
    std::function<void()> Change;
    uint32_t Flags;
  };
  // The order matters, as each case starts from the state the one before left. The z-order case,
  // for example, changes something because w was made before other and so lies behind it.
  const TCase cases[] = {
      {"move", [&] { SetWindowPos(w, 0, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
       SWP_NOSIZE | SWP_NOZORDER},
      {"size", [&] { SetWindowPos(w, 0, 0, 0, 70, 30, SWP_NOMOVE | SWP_NOZORDER); },
       SWP_NOMOVE | SWP_NOZORDER},
      {"move and size", [&] { MoveWindow(w, 5, 5, 10, 10); }, SWP_NOZORDER | SWP_NOACTIVATE},
      {"z-order", [&] { SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); },
       SWP_NOMOVE | SWP_NOSIZE},
      {"hide", [&] { ShowWindow(w, false); },
       SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER},
      {"show", [&] { ShowWindow(w, true); },
       SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER},
      {"frame", [&] { SetWindowPos(w, 0, 0, 0, 0, 0,
                                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER); },
       SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER},
  };
  for (const TCase& c : cases) {
    c.Change();
    // Comparing with a list of one also proves that each change sends a single message.
    EXPECT_EQ(PosFlags(w), (std::vector<uint32_t>{c.Flags})) << c.What;
  }
  // Asking for what is already so changes nothing and sends nothing.
  SetWindowPos(w, 0, 5, 5, 10, 10, SWP_NOZORDER);
  // w is already in front since the z-order case, and at (5, 5) with 10 x 10 since the move and
  // size case.
  SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(PosFlags(w).empty());
  EXPECT_EQ(GetChildren(top), (std::vector<TWindowHandle>{other, w}));
  EXPECT_EQ(GetWindowBounds(w), (TRect{5, 5, 15, 15}));
  // Bounds are relative to the parent and the rect to the screen; they agree here because top is
  // at (0, 0).
  EXPECT_EQ(GetWindowRect(w), (TRect{5, 5, 15, 15}));
}

TEST_F(TreeTest, TopMostWindowsStayInFrontOfTheOthers) {
  TWindowHandle pinned = Make(0, TRect{0, 0, 10, 10}, WS_VISIBLE, WS_EX_TOPMOST);
  TWindowHandle a = Make(0, TRect{0, 0, 10, 10});
  EXPECT_EQ(GetChildren(0), (std::vector<TWindowHandle>{a, pinned}));
  SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // HWND_TOP brings a window to the front of the ordinary ones and no further, so the topmost one
  // stays last in the list.
  EXPECT_EQ(GetChildren(0), (std::vector<TWindowHandle>{a, pinned}));
  EXPECT_EQ(WindowFromPoint(TPoint{5, 5}), pinned);
}

TEST_F(TreeTest, HitTestingFindsTheDeepestShowingWindowFrontFirstInsideItsRegion) {
  TWindowHandle top = Make(0, TRect{100, 100, 300, 300});
  TWindowHandle back = Make(top, TRect{0, 0, 100, 100});
  TWindowHandle front = Make(top, TRect{50, 50, 150, 150});
  TWindowHandle deep = Make(front, TRect{10, 10, 30, 30});
  TWindowHandle glass = Make(top, TRect{150, 0, 200, 50}, WS_VISIBLE, WS_EX_TRANSPARENT);
  // Style 0 leaves out WS_VISIBLE, so a point inside must fall through to top.
  TWindowHandle hidden = Make(top, TRect{0, 150, 50, 200}, 0);
  TRegion ring(TRect{0, 0, 40, 40});
  ring.Subtract(TRect{10, 10, 30, 30});
  TWindowHandle holed = Make(top, TRect{100, 150, 140, 190});
  SetWindowRgn(holed, &ring, false);
  struct TCase {
    TPoint At;
    TWindowHandle Expected;
  };
  // The points are on the screen, with top at (100, 100). For example, (165, 165) is (65, 65) in
  // top, where front covers back, then (15, 15) in front, inside deep. (225, 275) is (25, 25) in
  // holed, in the hole of its region, so top answers. (300, 300) misses because right and bottom
  // are exclusive.
  for (const TCase& c : {TCase{{105, 105}, back}, TCase{{195, 195}, front},
                         TCase{{165, 165}, deep}, TCase{{275, 125}, glass},
                         TCase{{125, 275}, top}, TCase{{205, 255}, holed},
                         TCase{{225, 275}, top}, TCase{{99, 100}, 0}, TCase{{300, 300}, 0}})
    EXPECT_EQ(WindowFromPoint(c.At), c.Expected) << c.At.X << "," << c.At.Y;
  (void)hidden;
}

TEST_F(TreeTest, ReparentingKeepsBoundsInTheNewParentAndAChildMayBecomeTopLevel) {
  TWindowHandle a = Make(0, TRect{100, 100, 200, 200});
  TWindowHandle b = Make(0, TRect{300, 300, 400, 400});
  TWindowHandle c = Make(a, TRect{10, 10, 20, 20});
  SetParent(c, b);
  EXPECT_EQ(GetParent(c), b);
  // The bounds (10, 10) are kept, so the window jumps on the screen from (110, 110) to (310, 310)
  // with its new parent.
  EXPECT_EQ(GetWindowRect(c), (TRect{310, 310, 320, 320}));
  SetParent(c, 0);
  EXPECT_EQ(GetTopLevel(c), c);
  // Once it has no parent the backend has to hold a top-level state for it, as for a window
  // created without one.
  EXPECT_NE(Backend().TopLevelState(c), nullptr);
  EXPECT_THROW(SetParent(a, a), EZnException);
}

}  // namespace
}  // namespace zn::testing
