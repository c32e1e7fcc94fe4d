// The image panel: arrangement and content size, painting with the blocked and focused
// looks, container reports, animation, caption editing, stored keys and image names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/core/ZnImagePanel.h"
#include "controls/core/tests/PanelFixture.h"
#include "controls/images/tests/ImageFixture.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn::testing {
namespace {

// ARGB with the alpha byte on top. The canvas keeps red in the low byte, so a pixel read back from
// a shot of this picture compares as 0x0000FF.
constexpr test::TArgb kRed = 0xFFFF0000;

// An image panel that counts the invalidations of its window and remembers the area of
// each paint.
class TWatchedPanel : public TZnImagePanel {
 public:
  int Invalidations = 0;
  std::vector<TRect> Painted;
  // The update bounds are noted before the base class paints, so the size of Painted is the number
  // of paints and each entry is the area asked for. Clear it after Panel(), whose Pump has already
  // painted once.
  void PaintForeground(TCanvas& canvas) override {
    Painted.push_back(GetUpdateBounds());
    TZnImagePanel::PaintForeground(canvas);
  }

 protected:
  // Counts and then passes the rectangle on. Without the inherited call the window would not be
  // invalidated and the paints the tests wait for would not come.
  void InvalidateOwnWindow(const TRect& rect) override {
    ++Invalidations;
    TZnImagePanel::InvalidateOwnWindow(rect);
  }
};

// Counts the sends of a signal.
class TSendCount : public TObject {
 public:
  void Sent(TObject*, intptr_t) { ++Count; }
  int Count = 0;
};

class ImagePanelTest : public PanelTestOn<test::ImageTest> {
 protected:
  // Two pictures are put under address 2: a still red one, and a looping one with three frames of
  // plain blue, 0x40, 0x80 and 0xC0. Neither is like the other at any pixel, so one sampled pixel
  // tells which picture was drawn.
  void SetUp() override {
    PanelTestOn<test::ImageTest>::SetUp();
    TCellPtr still(test::SolidCell(16, 16, kRed));
    Put(2, "test16", still.get());
    auto moving = test::MakePicture(16, 16, 3, 0, [](int32_t f, int32_t, int32_t) {
      return 0xFF000000u | static_cast<uint32_t>(0x40 * (f + 1));
    });
    // Ten frames a second is a timer interval of 1000 / 10 = 100 ms, which the animation test
    // counts on.
    moving->SetFramesPerSecond(10);
    moving->SetAnimationMode(kAnimateLoop);
    TCellPtr animated(moving->SaveToCell());
    Put(2, "anim", animated.get());
  }

  template <typename T = TZnImagePanel>
  T* Panel(const TRect& r, std::string_view caption, std::string_view image = "") {
    // The background is white so that Darkest finds the caption against it. The closing Pump works
    // off the messages of the set-up, so a test that clears its counters afterwards sees just its
    // own changes.
    T* p = Make<T>(r);
    p->SetColor(clWhite);
    p->Text().SetText(caption);
    if (!image.empty()) p->Image().SetImageName(image);
    Pump();
    return p;
  }

  // The darkest pixel of the rectangle.
  TColor Darkest(TWinControl& control, const TRect& r) {
    const TPixelSurface shot = Shot(control);
    TColor best = clWhite;
    // One more than the sum of a white pixel, 766 against 765, so the first pixel is taken even
    // when the rectangle is wholly white. Of equally dark pixels the first one stays; an empty
    // rectangle gives white.
    int best_sum = 3 * 255 + 1;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x) {
        const TColor c = PixelAt(shot, x, y);
        const int sum = static_cast<int>((c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF));
        if (sum < best_sum) {
          best_sum = sum;
          best = c;
        }
      }
    return best;
  }
};

// --- Arrangement and content size -------------------------------------------------------------

TEST_F(ImagePanelTest, ArrangingPlacesPictureAndCaptionByTheAlignment) {
  struct TCase {
    const char* Name;
    TRect Bounds;
    int32_t FrameWidth;
    TIPTextAlign Align;
    const char* Caption;
    const char* Image;
    // Decides what happens when a part is missing. Without it the remaining part gets the whole
    // panel, as in "no caption"; with it the place is still split, 16 for the picture and the
    // other 44 for the absent caption.
    bool Always;
    // The alignment names the side of the caption: itaRight has the picture on the left. In a
    // frame of 2 the panel of 64 by 20 leaves 2..62 by 2..18, so the picture takes 2..18 and the
    // caption 18..62. For top and bottom both rectangles are the whole inside and overlap.
    TRect ImageRect, TextRect;
  };
  // clang-format off
  const std::vector<TCase> cases = {
      {"right", {0, 0, 60, 16}, 0, itaRight, "ab", "test16", false, {0, 0, 16, 16}, {16, 0, 60, 16}},
      {"right in a frame", {0, 0, 64, 20}, 2, itaRight, "ab", "test16", false, {2, 2, 18, 18}, {18, 2, 62, 18}},
      {"left", {0, 0, 60, 16}, 0, itaLeft, "ab", "test16", false, {44, 0, 60, 16}, {0, 0, 44, 16}},
      {"no caption", {0, 0, 60, 16}, 0, itaRight, "", "test16", false, {0, 0, 60, 16}, {0, 0, 60, 16}},
      {"no caption, always", {0, 0, 60, 16}, 0, itaRight, "", "test16", true, {0, 0, 16, 16}, {16, 0, 60, 16}},
      {"no picture", {0, 0, 60, 16}, 0, itaRight, "ab", "", false, {0, 0, 60, 16}, {0, 0, 60, 16}},
      {"top", {0, 0, 60, 40}, 0, itaTop, "ab", "test16", false, {0, 0, 60, 40}, {0, 0, 60, 40}},
      {"bottom", {0, 0, 60, 40}, 0, itaBottom, "ab", "test16", false, {0, 0, 60, 40}, {0, 0, 60, 40}},
  };
  // clang-format on
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZnImagePanel* p = Make<TZnImagePanel>(c.Bounds);
    p->SetFrameWidth(c.FrameWidth);
    p->SetTextAlign(c.Align);
    p->ArrangeAlways = c.Always;
    p->Text().SetText(c.Caption);
    if (*c.Image != 0) p->Image().SetImageName(c.Image);
    // Called directly rather than through a paint, so the rectangles come from the arrangement
    // alone and no message has to be pumped.
    p->ArrangeContent();
    EXPECT_EQ(p->ImageRect(), c.ImageRect);
    EXPECT_EQ(p->TextRect(), c.TextRect);
    EXPECT_EQ(p->BoundsRect(), c.Bounds) << "the content fits: no growth";
    delete p;
  }
}

TEST_F(ImagePanelTest, ContentSizeAddsPictureAndCaptionAlongTheAlignment) {
  TZnImagePanel* p = Panel(TRect{0, 0, 200, 100}, "caption");
  // Measured while there is no picture. It depends on the font, so the expectations below are
  // built on it and not on fixed numbers.
  const TSize caption = p->GetContentSize();
  ASSERT_GT(caption.cx, 16);
  ASSERT_GT(caption.cy, 0);
  p->Image().SetImageName("test16");
  EXPECT_EQ(p->GetContentSize(), (TSize{16 + caption.cx, std::max(16, caption.cy)}));
  p->SetTextAlign(itaTop);
  EXPECT_EQ(p->GetContentSize(), (TSize{std::max(16, caption.cx), 16 + caption.cy}));

  // A stretched picture beside a caption is measured for the panel's height, above it
  // for the panel's width, and then counts in that direction only.
  p->SetTextAlign(itaRight);
  p->Image().SetStyle(isStretch);
  // The square picture stretched to the panel's height of 100 is 100 wide, and that width is added
  // to the caption. Its height is left out, so the result is as high as the caption and not 100.
  EXPECT_EQ(p->GetContentSize(), (TSize{100 + caption.cx, caption.cy}));
  p->SetTextAlign(itaTop);
  // The same the other way round: the panel's width of 200 makes the picture 200 high, and the
  // width is the caption's alone.
  EXPECT_EQ(p->GetContentSize(), (TSize{caption.cx, 200 + caption.cy}));
  p->SetTextAlign(itaRight);
  p->Image().SetStyle(0);
  p->SetTextAlign(itaTop);

  // The proportional bit is there only for the measurement.
  EXPECT_EQ(p->Image().Style() & isProportional, 0);
  // Now the bit belongs to the caller, so measuring has to restore the earlier style and must not
  // simply clear the bit.
  p->Image().SetStyle(isProportional);
  p->GetContentSize();
  EXPECT_EQ(p->Image().Style(), isProportional);

  // Never below the base panel's size: here a child.
  Make(TRect{0, 0, 150, 70}, p);
  // The child's extent wins in both directions, as the caption's width and 16 plus the caption's
  // height are both smaller. The two sizes are combined by the larger value, not added.
  EXPECT_EQ(p->GetContentSize(), (TSize{150, 70}));
}

// --- Painting and reports ---------------------------------------------------------------------

TEST_F(ImagePanelTest, ABlockedPanelDimsThePictureAndMixesTheCaptionHalfWayToItsColour) {
  auto* p = Make<TZnImagePanel>(TRect{10, 10, 250, 110});
  p->SetColor(0x808080);
  // Large and bold, so that the strokes have pixels fully covered by the font colour. With a small
  // font the darkest pixel could be a smoothed edge, and the exact comparisons would fail.
  p->Font().SetSize(40);
  p->Font().SetBold(true);
  p->Font().SetColor(clBlack);
  p->Text().SetText("Ш"_cp);
  Pump();
  EXPECT_EQ(Darkest(*p, p->TextRect()), clBlack);

  p->SetEnabled(false);
  Pump();
  ASSERT_NE(p->VisualState() & vsBlocked, 0) << "its parent is not blocked";
  EXPECT_EQ(Darkest(*p, p->TextRect()), static_cast<TColor>(BlendColors(0, 0x808080, 128)));
  // Half way from black to 0x80 is 0x40 in each channel. The literal stands beside the BlendColors
  // call so that a change in that function cannot shift both sides of the comparison unnoticed.
  EXPECT_EQ(Darkest(*p, p->TextRect()), 0x404040u);
  EXPECT_EQ(p->Text().Font()->Color(), clBlack) << "the colour is put back";
  Dump(*p, "image-panel-blocked");

  p->Image().SetImageName("test16");
  Pump();
  // The picture was set while the panel was already blocked. The bit is looked at after a Pump,
  // here and after enabling again, because the look follows the panel's state when it paints.
  EXPECT_NE(p->Image().Style() & isDimmed, 0);
  p->SetEnabled(true);
  Pump();
  EXPECT_EQ(p->Image().Style() & isDimmed, 0);
  EXPECT_EQ(Darkest(*p, p->TextRect()), clBlack);
  Dump(*p, "image-panel");
}

TEST_F(ImagePanelTest, ATransparentFocusedPanelSelectsThePictureWithoutBorder) {
  auto* p = Panel(TRect{0, 0, 60, 20}, "", "test16");
  p->SetOptions(opTransparent | opFocusable);
  // A border other than zero, so that the zero read after the paint shows that the panel took it
  // away.
  p->Image().SetBorder(3);
  p->SetFocus();
  Pump();
  EXPECT_NE(p->Image().Style() & isSelected, 0);
  EXPECT_EQ(p->Image().Border(), 0);
  Root().SetFocus();
  // Asks for a paint outright, so the check does not depend on whether losing the focus alone
  // repaints the panel.
  p->Invalidate();
  Pump();
  EXPECT_EQ(p->Image().Style() & isSelected, 0);
}

TEST_F(ImagePanelTest, AChangeRepaintsOnlyItsRectangleAndFiresItsSignal) {
  auto* p = Panel<TWatchedPanel>(TRect{0, 0, 100, 20}, "ab", "test16");
  TSendCount text, image, imageSet;
  p->TextSignal().Connect(SignalMethod<&TSendCount::Sent>(&text));
  p->ImageSignal().Connect(SignalMethod<&TSendCount::Sent>(&image));
  p->ImageSetSignal().Connect(SignalMethod<&TSendCount::Sent>(&imageSet));

  p->Painted.clear();
  p->Invalidations = 0;
  p->Text().SetText("cd");
  Pump();
  EXPECT_EQ(p->Invalidations, 1);
  EXPECT_EQ(text.Count, 1);
  // Counts just go up, so a sum of zero means that neither image signal was sent.
  EXPECT_EQ(image.Count + imageSet.Count, 0);
  ASSERT_EQ(p->Painted.size(), 1u);
  EXPECT_EQ(p->Painted[0], p->TextRect());

  p->Painted.clear();
  // A change of style keeps the image object: ImageSignal is sent and ImageSetSignal is not. The
  // latter is expected further down, when another name brings in a new object.
  p->Image().SetStyle(isHighlighted);
  Pump();
  EXPECT_EQ(image.Count, 1);
  EXPECT_EQ(imageSet.Count, 0);
  ASSERT_EQ(p->Painted.size(), 1u);
  EXPECT_EQ(p->Painted[0], p->ImageRect());

  p->Image().SetImageName("anim");
  EXPECT_EQ(imageSet.Count, 1) << "a new image object";
  EXPECT_EQ(text.Count, 1);

  // A text set inside an update block closed without a report is still reported once,
  // and the next change of the caption is not lost.
  p->Text().BeginUpdate();
  p->Text().SetText("ef");
  p->Text().EndUpdate(false);
  // The count goes from 1 to 2 although EndUpdate was told not to report, and the style change
  // after it brings 3. A flag left over from the silent block would swallow that last one.
  EXPECT_EQ(text.Count, 2);
  p->Text().SetTextStyle(tsHorizAlignLeft);
  EXPECT_EQ(text.Count, 3);
}

TEST_F(ImagePanelTest, APlaceholderNameIsDrawnWhileThereIsNoPicture) {
  auto* p = Panel(TRect{0, 0, 40, 40}, "");
  p->SetPlaceholderImage("test16");
  Pump();
  // The middle of the 40 by 40 panel is sampled, a point that a 16 by 16 picture left in the top
  // left corner would not reach.
  EXPECT_EQ(At(*p, 20, 20), 0x0000FFu) << "red, as the canvas keeps colours";
  Dump(*p, "image-panel-placeholder");
  p->Image().SetImageName("anim");
  Pump();
  // The frames of "anim" are shades of blue, so a pixel that is still red would mean the
  // placeholder was drawn in spite of the real picture.
  EXPECT_NE(At(*p, 20, 20), 0x0000FFu);
}

// --- Animation --------------------------------------------------------------------------------

TEST_F(ImagePanelTest, AnAnimatedPictureTicksOnTheTimerWhileThePanelIsVisible) {
  auto* p = Panel<TWatchedPanel>(TRect{0, 0, 40, 40}, "", "anim");
  ASSERT_NE(p->AnimationTimer(), nullptr);
  EXPECT_EQ(p->AnimationTimer()->Interval(), 100u);
  // The starting frame is read and not taken to be 0, since the checks need just the distance from
  // it.
  const int32_t frame = p->Image().GetImage()->Part(0).Frame();
  p->Invalidations = 0;
  Backend().Advance(300);
  EXPECT_EQ(p->Invalidations, 3);
  // Three ticks over three frames lead back to the starting frame, which a picture standing still
  // would satisfy too. The count of invalidations and the single tick that follows tell the two
  // apart.
  EXPECT_EQ(p->Image().GetImage()->Part(0).Frame(), (frame + 3) % 3);
  Backend().Advance(100);
  EXPECT_EQ(p->Image().GetImage()->Part(0).Frame(), (frame + 1) % 3);

  p->Image().SetImageName("test16");
  EXPECT_EQ(p->AnimationTimer(), nullptr) << "not animated";
  p->Image().Clear();
  EXPECT_EQ(p->AnimationTimer(), nullptr) << "empty";

  // The name is set while the panel is hidden, so the timer has to come from the change of
  // visibility and not from the setting of the picture.
  auto* hidden = Make<TZnImagePanel>(TRect{50, 0, 90, 40});
  hidden->SetVisible(false);
  hidden->Image().SetImageName("anim");
  EXPECT_EQ(hidden->AnimationTimer(), nullptr);
  hidden->SetVisible(true);
  EXPECT_NE(hidden->AnimationTimer(), nullptr);
}

// --- Caption editing ----------------------------------------------------------------------------

TEST_F(ImagePanelTest, StartEditLendsTheCaptionThePanelAndSelectsAll) {
  auto* p = Panel(TRect{0, 0, 100, 20}, "old", "test16");
  std::vector<std::string> calls;
  p->OnBeforeEdit = [&](TObject*) { calls.push_back("before"); };
  p->OnEditStart = [&](TObject*) { calls.push_back("started"); };

  // The refusal for want of focus comes before OnBeforeEdit, so no handler runs.
  EXPECT_FALSE(p->StartEdit(emInPlace)) << "not focusable";
  EXPECT_TRUE(calls.empty());

  p->SetOptions(opFocusable);
  // Mode 3 is turned down later than a panel that cannot be focused: OnBeforeEdit has run by then,
  // OnEditStart has not.
  EXPECT_FALSE(p->StartEdit(3));
  EXPECT_EQ(calls, (std::vector<std::string>{"before"}));
  calls.clear();

  ASSERT_TRUE(p->StartEdit(emInPlace));
  EXPECT_EQ(calls, (std::vector<std::string>{"before", "started"}));
  EXPECT_TRUE(p->Focused());
  EXPECT_TRUE(p->IsEditing());
  ASSERT_TRUE(p->Text().HasOwnerInfo());
  EXPECT_EQ(p->Text().OwnerInfo().Handle, p->Handle());
  EXPECT_NE(p->Text().OwnerInfo().Canvas, nullptr);
  // Starts empty so that a callback that leaves the rectangle alone is noticed.
  TRect lent{0, 0, 0, 0};
  p->Text().OwnerInfo().OnGetRect(p, lent);
  EXPECT_EQ(lent, p->TextRect());
  EXPECT_EQ(p->Text().GetSelText(), "old");

  calls.clear();
  EXPECT_FALSE(p->StartEdit(emInPlace)) << "already editing";
  EXPECT_TRUE(calls.empty());

  // The running edit has to end first, as StartEdit refuses while one is active.
  p->Text().AcceptEdit();
  p->SelectAllOnEdit = false;
  ASSERT_TRUE(p->StartEdit(emInPlace));
  EXPECT_EQ(p->Text().GetSelText(), "");
  p->Text().AcceptEdit();

  // An Enter that starts nothing leaves no character to skip for a later edit.
  p->EditMode = 3;
  Backend().QueueKey(VK_RETURN);
  Pump();
  EXPECT_FALSE(p->IsEditing());
  EXPECT_EQ(p->Text().SkipChar, 0);
}

TEST_F(ImagePanelTest, TheUserStartsEditingByDoubleClickEnterOrTyping) {
  enum TWay { kDouble, kEnter, kType };
  struct TCase {
    const char* Name;
    TWay Way;
    bool ReadOnly;
    // The whole caption is selected when editing starts, so the first character replaces "old".
    // Typing "ж" starts the edit and is itself kept, and the "x" follows it. A double click or
    // Enter adds no character, which leaves "x".
    std::string Text;  // after the gesture and a typed "x"
    bool Editing;
  };
  const std::vector<TCase> cases = {
      {"double click", kDouble, false, "x", true},
      {"enter", kEnter, false, "x", true},
      {"typing", kType, false, "жx"_cp, true},
      {"double click, read-only", kDouble, true, "old", false},
      {"enter, read-only", kEnter, true, "old", false},
      {"typing, read-only", kType, true, "old", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* p = Panel(TRect{0, 0, 100, 20}, "old");
    p->EditMode = emInPlace;
    p->SetOptions(opFocusable | (c.ReadOnly ? opReadOnly : 0));
    p->SetFocus();
    Pump();
    switch (c.Way) {
      case kDouble:
        // Two clicks on the same point with no time advanced between them make up the double
        // click.
        Click(*p, 5, 5);
        Click(*p, 5, 5);
        break;
      case kEnter:
        Backend().QueueKey(VK_RETURN);
        Pump();
        EXPECT_EQ(p->Text().Text(), "old") << "the Enter is not typed";
        break;
      case kType:
        Backend().QueueUtf8Text("ж");
        Pump();
        break;
    }
    EXPECT_EQ(p->IsEditing(), c.Editing);
    // The "x" is typed just when an edit is running, so for the read-only cases the caption is
    // compared after the gesture alone.
    if (c.Editing) {
      Backend().QueueText("x");
      Pump();
    }
    EXPECT_EQ(p->Text().Text(), c.Text);
    delete p;
  }
}

TEST_F(ImagePanelTest, LosingTheFocusAcceptsAndTheArrowsStayWithTheEditor) {
  auto* other = Make(TRect{200, 0, 250, 20});
  other->SetOptions(opFocusable);
  auto* p = Panel(TRect{0, 0, 100, 20}, "abc");
  p->SetOptions(opFocusable);
  std::vector<int> codes;
  p->OnEditEnd = [&](TObject*, uint8_t code) { codes.push_back(code); };
  ASSERT_TRUE(p->StartEdit(emInPlace));
  // Starting the edit selected the whole caption, so the caret is put at a known place before the
  // arrow key moves it.
  p->Text().SetCaretIndex(3);
  Backend().QueueKey(VK_LEFT);
  Pump();
  EXPECT_EQ(p->Text().CaretIndex(), 2);
  EXPECT_TRUE(p->Focused()) << "no focus navigation";
  // The root stands in for a form that takes the navigation keys of its children.
  Root().WndProcHook = [](TZnCustomPanel&, TMessage& m) -> intptr_t {
    return m.Msg == CM_CHILDKEY ? 1 : 0;
  };
  for (uint16_t key : {VK_LEFT, VK_RIGHT}) EXPECT_EQ(p->Perform(CM_CHILDKEY, key, 0), 0) << key;
  for (uint16_t key : {VK_UP, VK_DOWN, VK_TAB})
    EXPECT_EQ(p->Perform(CM_CHILDKEY, key, 0), 1) << key;
  p->Text().SetTextStyle(static_cast<TTextStyle>(p->Text().TextStyle() | tsSemiMultiline));
  for (uint16_t key : {VK_UP, VK_DOWN})
    EXPECT_EQ(p->Perform(CM_CHILDKEY, key, 0), 0) << "semi-multiline";
  // The hook goes before the focus moves, so the root handles its messages in the usual way again.
  Root().WndProcHook = nullptr;

  Backend().QueueText("Z");
  Pump();
  other->SetFocus();
  Pump();
  EXPECT_FALSE(p->IsEditing());
  // The caret index was last seen as 2, and the Z stands after the first character, not after the
  // second.
  EXPECT_EQ(p->Text().Text(), "aZbc");
  // The whole list is compared, so a second report of the same end would fail as well.
  EXPECT_EQ(codes, (std::vector<int>{kEditAccepted}));
  EXPECT_TRUE(p->Text().Modified()) << "accepted with a changed text";
}

TEST_F(ImagePanelTest, ModeTwoOpensTheInstalledCaptionEditorAndHearsItsEnd) {
  auto* p = Panel(TRect{0, 0, 100, 20}, "old");
  p->SetOptions(opFocusable);
  p->EditMode = emCaptionEditor;
  SetCaptionEditorHooks(TCaptionEditorHooks{});  // the control set's own one taken out
  EXPECT_FALSE(p->StartEdit(emCaptionEditor)) << "no caption editor installed";

  // A stand-in editor: an image panel over the source, editing in place.
  TZnImagePanel* editor = nullptr;
  TZnTextContainer* edited = nullptr;
  TCaptionEditorHooks hooks;
  // Plays the part of the real editor: it copies the caption, starts its own edit and hands its
  // panel back. StartEdit selects the copied text, which is why the typed "n" replaces "old" in
  // it.
  hooks.Open = [&](TZnCustomPanel& panel, TZnTextContainer* text) -> TZnCustomPanel* {
    edited = text;
    editor = Make<TZnImagePanel>(TRect{0, 30, 100, 50});
    editor->SetOptions(opFocusable);
    editor->Text().SetText(text->Text());
    EXPECT_EQ(&panel, p);
    EXPECT_TRUE(editor->StartEdit(emInPlace));
    return editor;
  };
  hooks.Edits = [&](const TZnCustomPanel& panel) { return editor != nullptr && &panel == p; };
  SetCaptionEditorHooks(hooks);
  std::vector<int> codes;
  p->OnEditEnd = [&](TObject*, uint8_t code) { codes.push_back(code); };

  p->SetFocus();
  Pump();
  Backend().QueueText("n");
  Pump();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(edited, &p->Text());
  EXPECT_TRUE(p->IsEditing());
  EXPECT_EQ(editor->Text().Text(), "n") << "the typed character went to the editor";
  EXPECT_EQ(p->Text().Text(), "old");
  editor->Text().AcceptEdit();
  EXPECT_EQ(codes, (std::vector<int>{kEditAccepted}));
  EXPECT_TRUE(p->Text().Modified());
}

TEST_F(ImagePanelTest, EditEndedMarksTheTextModifiedOnlyForAChangedAcceptedText) {
  // The literal is cast because the elements of a braced list in a range for must share one type.
  // Code 1 stands for an end that is neither of the named ones and lacks the bit tested below.
  for (uint8_t code : {kEditCancelled, uint8_t{1}, kEditAccepted, kEditEnter}) {
    SCOPED_TRACE(code);
    auto* p = Panel(TRect{0, 0, 100, 20}, "abc");
    std::vector<int> codes;
    p->OnEditEnd = [&](TObject* sender, uint8_t given) {
      EXPECT_EQ(sender, p);
      codes.push_back(given);
    };
    p->EditEnded(code);
    // No edit is running and the text is not touched, so the code alone decides: the bit of value
    // 2 sets the modified flag. Code 1 has it clear and leaves the text unmodified, yet OnEditEnd
    // is still called with it.
    EXPECT_EQ(p->Text().Modified(), (code & 2) != 0);
    EXPECT_EQ(codes, (std::vector<int>{code}));
    delete p;
  }
}

// --- Stored keys, the interface, image names ----------------------------------------------------

TEST_F(ImagePanelTest, TextAndImageAreStoredAsTheContainersOwnBlocksUnderStoreParts) {
  struct TCase {
    uint8_t Parts;
    const char* Caption;
    bool WithImage;
    bool Text, Image;
  };
  for (const TCase& c : std::vector<TCase>{{spImage | spText, "cap", true, true, true},
                                           {spText, "cap", true, true, false},
                                           {spImage, "cap", true, false, true},
                                           {spImage | spText, "", false, false, false}}) {
    SCOPED_TRACE(std::to_string(c.Parts) + c.Caption);
    auto* p = Panel(TRect{0, 0, 100, 20}, c.Caption, c.WithImage ? "test16" : "");
    p->StoreParts = c.Parts;
    // What a container stores is what was changed against its defaults.
    if (*c.Caption != 0) p->Text().SetModifyFlags(kTextModified);
    if (c.WithImage) p->Image().SetModifyFlags(1);
    auto block = TObjMaker::CreateNew();
    p->SaveProps(*block);
    EXPECT_EQ(TComponentSaver::FindValue(*block, "Text") != nullptr, c.Text);
    EXPECT_EQ(TComponentSaver::FindValue(*block, "Image") != nullptr, c.Image);
    EXPECT_NE(TComponentSaver::FindValue(*block, "Color"), nullptr) << "the panel's keys as well";

    // Differs from the saved panel in caption and size, so what was loaded can be told from what
    // was there before.
    auto* copy = Panel(TRect{0, 0, 10, 10}, "kept");
    copy->LoadProps(*block);
    EXPECT_EQ(copy->Text().Text(), c.Text ? "cap" : "kept") << "an absent key leaves the caption";
    EXPECT_EQ(copy->Image().IsEmpty(), !c.Image);
    EXPECT_EQ(copy->BoundsRect(), p->BoundsRect());
    delete copy;
    delete p;
  }
}

TEST_F(ImagePanelTest, TheLowerLayersReachThePanelThroughItsInterface) {
  auto* p = Panel(TRect{0, 0, 100, 20}, "");
  // Going through TObject makes the cast find the interface at run time, as code that does not
  // know the panel class would.
  TObject* object = p;
  auto* shown = dynamic_cast<IZnCustomImagePanel*>(object);
  ASSERT_NE(shown, nullptr);
  shown->TextContainer().SetText("from below");
  EXPECT_EQ(p->Text().Text(), "from below");
  // Compares addresses: the interface has to hand out the panel's own container, not a copy.
  EXPECT_EQ(&shown->ImageContainer(), &p->Image());
}

TEST_F(ImagePanelTest, ImageNameOfJoinsTheLayersPiecesByShape) {
  struct TLayer {
    int32_t Store;
    const char* Path;
    TRect Rect;
  };
  struct TCase {
    std::vector<TLayer> Layers;
    const char* Name;
  };
  // The shape of a part decides its place between the colons: whole, middle, top left, top right,
  // bottom right, bottom left. So "idea" in the bottom left comes after five colons, and a lone
  // right half starts with three. Empty places at the end are dropped, and of two parts with the
  // same shape the first is kept.
  const TRect full{0, 0, 1000, 1000};
  const std::vector<TCase> cases = {
      {{}, ""},
      {{{2, "image", full}}, "image"},
      {{{2, "image", full}, {2, "idea", {0, 500, 500, 1000}}}, "image:::::idea"},
      {{{2, "image", full}, {2, "mid", {250, 250, 750, 750}}, {2, "tl", {0, 0, 500, 500}}},
       "image:mid:tl"},
      {{{2, "tr", {500, 0, 1000, 500}}, {2, "br", {500, 500, 1000, 1000}}}, ":::tr:br"},
      {{{2, "image", full}, {2, "second", full}}, "image"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZnImage image;
    for (const TLayer& l : c.Layers) {
      TImagePart& part = image.AddPart();
      part.SetAddress(TZnImageAddress{l.Store, l.Path});
      part.SetRect(l.Rect);
    }
    EXPECT_EQ(ImageNameOf(image), c.Name);
  }

  TZnImage mixed;
  // Both parts have shapes that can be named, so the error comes from the second store number
  // alone.
  mixed.AddPart().SetAddress(TZnImageAddress{2, "image"});
  TImagePart& other = mixed.AddPart();
  other.SetAddress(TZnImageAddress{3, "idea"});
  other.SetRect(TRect{0, 500, 500, 1000});
  EXPECT_EQ(test::ErrorOf([&] { ImageNameOf(mixed); }),
            "Все части изображения должны быть из системного хранилища"_cp);
}

}  // namespace
}  // namespace zn::testing
