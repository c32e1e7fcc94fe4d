// Dragging data from a panel onto windows of the program: the start on a press, the
// three drag messages, the drop, the end by a capture loss.
#include <gtest/gtest.h>

#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/core/zndragdrop.h"

namespace zn::testing {
namespace {

// The defaulted comparison lets a test check a whole message sequence, order included, with one
// EXPECT_EQ.
struct TDragSeen {
  TZnCustomPanel* Panel;
  uint32_t Msg;
  uintptr_t WParam;
  TPoint Screen;
  friend bool operator==(const TDragSeen&, const TDragSeen&) = default;
};

class DragDropTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    source_ = Make(TRect{10, 10, 110, 60});
    target_ = Make(TRect{150, 10, 250, 60});
    // Gives the source a cursor of its own, which the tests expect back when a drag ends.
    source_->Cursor().SetName("hand");
    for (TZnCustomPanel* p : {source_, target_})
      p->WndProcHook = [this](TZnCustomPanel& sender, TMessage& m) -> intptr_t {
        if (m.Msg >= WM_ZN_DRAGSTART && m.Msg <= WM_ZN_DRAGDROP) {
          // Both vectors grow together, so pointerShown_[i] tells whether the pointer was visible
          // when seen_[i] arrived.
          seen_.push_back({&sender, m.Msg, m.WParam, TPoint{ParamX(m.LParam), ParamY(m.LParam)}});
          pointerShown_.push_back(Backend().CursorVisible());
        }
        return 0;
      };
    source_->Properties().OnStartDrag = [](TObject*, int32_t& data, std::unique_ptr<TPixelSurface>& image) {
      // Setting the data is what lets the drag start; a handler that leaves it alone starts none,
      // as the last test shows. The image is 2 x 2 pixels of four bytes, hence 16.
      data = 7;
      image = std::make_unique<TPixelSurface>();
      image->Width = 2;
      image->Height = 2;
      image->Pixels.assign(16, 0xFF);
    };
    source_->Properties().OnClick = [this](TObject*, const TZnClickRecord&) { ++sourceClicks_; };
  }

  void TearDown() override {
    // An object whose drag was broken off is freed only at the next turn of the queue, so the
    // queue runs before the count.
    Pump();
    EXPECT_EQ(TZnDragObject::LiveCount(), 0) << "every drag object is freed";
    PanelTest::TearDown();
  }

  // Presses on the source and moves the pointer by dx to the right of the press.
  void PressAndMove(int32_t dx) {
    // The button is still down afterwards, so the caller has to release it or break the drag off.
    Backend().QueueMouseDown(ScreenOf(*source_, 10, 10));
    Backend().QueueMouseMove(ScreenOf(*source_, 10 + dx, 10));
    Pump();
  }

  TZnCustomPanel* source_ = nullptr;
  TZnCustomPanel* target_ = nullptr;
  std::vector<TDragSeen> seen_;
  std::vector<bool> pointerShown_;
  int32_t sourceClicks_ = 0;
};

TEST_F(DragDropTest, APressThatStaysInTheDragRectangleStartsNoDrag) {
  Backend().QueueMouseDown(ScreenOf(*source_, 10, 10));
  // Three pixels stay within the drag rectangle, whereas the 20 used by the other tests leave it.
  Backend().QueueMouseMove(ScreenOf(*source_, 13, 10));
  Backend().QueueMouseUp(ScreenOf(*source_, 13, 10));
  Pump();
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(TZnDragObject::Current(), nullptr);
  EXPECT_EQ(TZnDragObject::LiveCount(), 0);
  EXPECT_EQ(GetCapture(), 0u) << "the detection's capture is given up";
  EXPECT_EQ(source_->InternalState() & isLeftHeld, 0);
  EXPECT_TRUE(Backend().CursorVisible());
}

TEST_F(DragDropTest, ADragTellsTheWindowsUnderThePointerAndDropsOnTheLast) {
  target_->Properties().OnDragOver = [](TObject*, int32_t, bool& accept, const TPoint&) {
    accept = true;
    // Differs from the source's hand, so the cursor check at the end cannot pass by accident.
    SetCursor(TCursorKind::SizeAll);  // a receiver may change the cursor meanwhile
  };
  std::vector<TPoint> dropped;
  target_->Properties().OnDragDrop = [&](TObject*, int32_t data, bool&, const TPoint& at) {
    EXPECT_EQ(data, 7);
    dropped.push_back(at);
  };
  const TCursorKind before = TCursorKind::Hand;
  PressAndMove(20);
  ASSERT_NE(TZnDragObject::Current(), nullptr);
  EXPECT_NE(TZnDragObject::Current()->Image(), nullptr) << "the starter's image is held";
  EXPECT_EQ(TZnDragObject::Current()->Data(), 7);
  // The drag's own window holds the capture, not the source panel.
  EXPECT_EQ(GetCapture(), TZnDragObject::Current()->Handle());
  EXPECT_FALSE(Backend().CursorVisible());

  const TPoint a = ScreenOf(*target_, 5, 6);
  const TPoint b = ScreenOf(*target_, 30, 40);
  Backend().QueueMouseMove(a);
  Backend().QueueMouseMove(b);
  Backend().QueueMouseUp(b);
  Pump();
  // The start message carries the pointer's place when the drag began, 10 + 20 = 30, not the place
  // of the press.
  const TPoint start = ScreenOf(*source_, 30, 10);
  // The release adds only the drop and no further drag-over, although it happens at the same point
  // as the last move.
  EXPECT_EQ(seen_, (std::vector<TDragSeen>{{source_, WM_ZN_DRAGSTART, 7, start},
                                           {target_, WM_ZN_DRAGOVER, 7, a},
                                           {target_, WM_ZN_DRAGOVER, 7, b},
                                           {target_, WM_ZN_DRAGDROP, 7, b}}));
  EXPECT_EQ(pointerShown_, (std::vector<bool>{true, false, false, true}))
      << "hidden after the start, shown again before the drop";
  EXPECT_EQ(dropped, (std::vector<TPoint>{b}));
  EXPECT_EQ(TZnDragObject::Current(), nullptr);
  EXPECT_EQ(TZnDragObject::LiveCount(), 0) << "freed with its image at the release";
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_TRUE(Backend().CursorVisible());
  EXPECT_EQ(Backend().CursorKind(), before) << "the cursor of the start is set back";
  EXPECT_EQ(sourceClicks_, 0) << "a drag is no click";
}

TEST_F(DragDropTest, AReleaseOverNoWindowOfTheProcessDropsNothing) {
  PressAndMove(20);
  ASSERT_NE(TZnDragObject::Current(), nullptr);
  const TPoint outside{900, 700};
  // Makes sure that the point is over no window; otherwise the test would prove nothing about such
  // a release.
  ASSERT_EQ(WindowFromPoint(outside), 0u);
  Backend().QueueMouseMove(outside);
  Backend().QueueMouseUp(outside);
  Pump();
  // An ASSERT, because the next line indexes the vector.
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].Msg, WM_ZN_DRAGSTART);
  EXPECT_EQ(TZnDragObject::Current(), nullptr);
  EXPECT_TRUE(Backend().CursorVisible());
}

TEST_F(DragDropTest, ALostCaptureEndsTheDragLikeAReleaseWithoutADrop) {
  struct TCase {
    const char* Name;
    std::function<void(TZnDragObject& drag, TZnCustomPanel& other)> Take;
  };
  const std::vector<TCase> cases{
      {"another window captures", [](TZnDragObject&, TZnCustomPanel& other) { SetCapture(other.Handle()); }},
      {"the drag window is destroyed", [](TZnDragObject& drag, TZnCustomPanel&) { DestroyWindow(drag.Handle()); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The fixture is shared by both cases, so the messages of the previous one must go first.
    seen_.clear();
    PressAndMove(20);
    // Kept as a plain pointer, since Current() is null after the loss while the object itself
    // lives on until the queue runs.
    TZnDragObject* drag = TZnDragObject::Current();
    ASSERT_NE(drag, nullptr);
    c.Take(*drag, *target_);
    EXPECT_EQ(TZnDragObject::Current(), nullptr);
    // Must be read before the next Pump, which frees the object.
    EXPECT_EQ(drag->Image(), nullptr) << "the image goes at once";
    EXPECT_TRUE(Backend().CursorVisible());
    EXPECT_EQ(Backend().CursorKind(), TCursorKind::Hand);
    // The first case leaves the target holding the capture. Giving it up lets the queued mouse
    // input go by position, as it would after any drag.
    ReleaseCapture();
    Backend().QueueMouseMove(ScreenOf(*target_, 5, 5));
    Backend().QueueMouseUp(ScreenOf(*target_, 5, 5));
    Pump();
    EXPECT_EQ(TZnDragObject::LiveCount(), 0) << "the object is freed at the next turn";
    ASSERT_EQ(seen_.size(), 1u) << "nothing after the loss";
    EXPECT_EQ(seen_[0].Msg, WM_ZN_DRAGSTART);
  }
}

TEST_F(DragDropTest, NoDataOrAnotherButtonStartsNothing) {
  // Replaces the fixture's handler with one that supplies no data.
  source_->Properties().OnStartDrag = [](TObject*, int32_t&, std::unique_ptr<TPixelSurface>&) {};
  PressAndMove(20);
  Backend().QueueMouseUp(ScreenOf(*source_, 30, 10));
  Pump();
  EXPECT_TRUE(seen_.empty());
  // The pointer went 20 pixels from the press, far enough for a drag, and the click still counts
  // because none started.
  EXPECT_EQ(sourceClicks_, 1) << "the release on the panel clicks as usual";

  int32_t asked = 0;
  source_->Properties().OnStartDrag = [&](TObject*, int32_t& data, std::unique_ptr<TPixelSurface>&) {
    ++asked;
    data = 7;
  };
  // The second argument picks a button other than the left. The move of 30 pixels is again long
  // enough, so only the button can be what prevents the drag.
  Backend().QueueMouseDown(ScreenOf(*source_, 10, 10), 1);
  Backend().QueueMouseMove(ScreenOf(*source_, 40, 10));
  Backend().QueueMouseUp(ScreenOf(*source_, 40, 10), 1);
  Pump();
  EXPECT_EQ(asked, 0) << "only a left press asks";
  EXPECT_TRUE(seen_.empty());
}

}  // namespace
}  // namespace zn::testing
