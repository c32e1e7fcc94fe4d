// Buttons: construction, down and toggle states, pressing by mouse and keys, groups,
// auto-repeat on the virtual clock, looks, the action link; labels and thumbs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/core/tests/PanelFixture.h"
#include "controls/forms/ZnButtons.h"
#include "controls/images/ZnStandartSkin.h"
#include "controls/images/tests/ImageFixture.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// One click as a button saw it.
struct TSeenClick {
  uint64_t At;
  TZnCustomPanel* Panel;
  TMouseButton Button;
  TShiftState Shift;
  TPoint Point;
};

class ButtonTest : public PanelTestOn<test::ImageTest> {
 protected:
  // Registers a solid 16 by 16 picture as btn16, so that tests can give a button an image by name
  // without a file.
  void SetUp() override {
    PanelTestOn<test::ImageTest>::SetUp();
    TCellPtr still(test::SolidCell(16, 16, 0xFF2040C0));
    Put(2, "btn16", still.get());
  }

  // Each button made here reports to the same clicks_ list. A test with several buttons tells them
  // apart by Panel and clears the list between its steps.
  TZnButton* Button(const TRect& r, TWinControl* parent = nullptr) {
    TZnButton* b = Make<TZnButton>(r, parent);
    b->Properties().OnClick = [this](TObject*, const TZnClickRecord& c) {
      clicks_.push_back({Now(), c.Panel, c.Button, c.Shift, c.Point});
    };
    return b;
  }
  // Virtual time since StartClock. If StartClock was not called, start_ is 0 and this is the
  // clock's own reading, so tests that compare click times call it just before the press.
  uint64_t Now() { return Backend().VirtualClock().Now() - start_; }
  void StartClock() { start_ = Backend().VirtualClock().Now(); }
  std::vector<uint64_t> ClickTimes() const {
    std::vector<uint64_t> times;
    for (const TSeenClick& c : clicks_) times.push_back(c.At);
    return times;
  }

  std::vector<TSeenClick> clicks_;
  uint64_t start_ = 0;
};

TEST_F(ButtonTest, ConstructionGivesTheButtonLook) {
  TZnButton* b = Button(TRect{0, 0, 80, 24});
  EXPECT_EQ(b->SkinType(), skButton);
  EXPECT_EQ(b->Frame(), fsSolid);
  EXPECT_EQ(b->FrameWidth(), 0);
  EXPECT_EQ(b->Image().Border(), 1);
  EXPECT_EQ(b->Cursor().Name(), "hand");
  // The mask keeps the comparison to these three flags, so other option bits may be set without
  // failing the test.
  EXPECT_EQ(b->Options() & (opHotTrack | opFullRepaint | opFocusable),
            opHotTrack | opFullRepaint | opFocusable);
  EXPECT_EQ(b->Color(), 0xE0E0E0u);
  EXPECT_TRUE(b->TabStop());
  EXPECT_TRUE(b->DoubleBuffered());
  EXPECT_FALSE(b->Down());
  EXPECT_FALSE(b->Toggle);
  EXPECT_TRUE(b->PressTracking);
  EXPECT_EQ(b->RepeatInterval, 50);
  EXPECT_EQ(b->ModalResult, 0);
  EXPECT_EQ(b->Perform(WM_ZN_DRAGOVER, 7, 0), 1) << "a button accepts what is dragged over it";
}

TEST_F(ButtonTest, SetDownReportsOnlyAChangeAndDrivesTheLooks) {
  TZnButton* b = Button(TRect{0, 0, 80, 24});
  b->Text().SetText("OK");
  b->Image().SetImageName("btn16");
  int changes = 0;
  b->OnDownChanged = [&](TObject* sender) {
    EXPECT_EQ(sender, b);
    ++changes;
  };
  // A new button is already up, so this sets the value it has and must not be reported.
  b->SetDown(false);
  EXPECT_EQ(changes, 0);
  b->SetDown(true);
  b->SetDown(true);
  EXPECT_EQ(changes, 1);
  // The down state has to reach three places: the button's visual state, the image style and the
  // text style. Each is checked again after the button goes up.
  EXPECT_NE(b->VisualState() & vsDown, 0);
  EXPECT_NE(b->Image().Style() & isPressed, 0);
  EXPECT_NE(b->Text().TextStyle() & tsActive, 0);
  b->SetDown(false);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(b->Image().Style() & isPressed, 0);
  EXPECT_EQ(b->Text().TextStyle() & tsActive, 0);

  // The highlight belongs to the hot state and not to the down state, so it stays off through the
  // changes above and appears once the mouse is over the button.
  EXPECT_EQ(b->Image().Style() & isHighlighted, 0);
  MoveTo(*b, 5, 5);
  EXPECT_NE(b->VisualState() & vsHot, 0);
  EXPECT_NE(b->Image().Style() & isHighlighted, 0);
}

TEST_F(ButtonTest, AFlatButtonShowsThePanelSkinUntilHotAndHasNoFrameSpace) {
  TZnButton* b = Button(TRect{10, 10, 90, 34});
  // The frame first makes the inner rectangle differ from the client rectangle. Without this step
  // the equality after SetFlat would prove nothing about the frame space.
  b->SetFrameWidth(2);
  EXPECT_NE(b->GetInnerRect(), b->ClientRect());
  b->SetFlat(true);
  EXPECT_EQ(b->SkinType(), skPanel);
  EXPECT_EQ(b->GetInnerRect(), b->ClientRect());
  MoveTo(*b, 5, 5);
  EXPECT_EQ(b->SkinType(), skButton);
  // The button ends at (90, 34), so (200, 150) on the root is well outside it and the hot state
  // ends.
  MoveTo(Root(), 200, 150);
  EXPECT_EQ(b->SkinType(), skPanel);
  b->SetFlat(false);
  EXPECT_EQ(b->SkinType(), skButton);
}

TEST_F(ButtonTest, MouseTogglingTrackingAndReleaseOutside) {
  TZnButton* toggle = Button(TRect{0, 0, 80, 24});
  toggle->Toggle = true;
  int changes = 0;
  toggle->OnDownChanged = [&](TObject*) { ++changes; };
  auto clickOnce = [&](TWinControl& c) {
    Click(c, 5, 5);
    Backend().Advance(1000);  // no double click with the next one
  };
  clickOnce(*toggle);
  EXPECT_TRUE(toggle->Down());
  EXPECT_TRUE(toggle->IsChecked());
  clickOnce(*toggle);
  EXPECT_FALSE(toggle->Down());
  EXPECT_FALSE(toggle->IsChecked());
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(clicks_.size(), 2u);

  clicks_.clear();
  TZnButton* plain = Button(TRect{100, 0, 180, 24});
  // Down called with a control is the fixture's mouse press, while plain->Down() reads the
  // button's state.
  Down(*plain, 5, 5);
  EXPECT_TRUE(plain->Down());
  EXPECT_NE(plain->VisualState() & vsDown, 0);
  // The button is 80 wide, so x = 120 lies outside it. The look and the state part here: vsDown
  // goes off while Down() stays true until the release, which lets the pressed look come back when
  // the mouse returns.
  MoveTo(*plain, 120, 5);
  EXPECT_EQ(plain->VisualState() & vsDown, 0) << "the up look outside";
  EXPECT_TRUE(plain->Down());
  MoveTo(*plain, 6, 6);
  EXPECT_NE(plain->VisualState() & vsDown, 0);
  MoveTo(*plain, 120, 5);
  // A release outside ends the press without a click, which is how a user takes a press back.
  Up(*plain, 120, 5);
  EXPECT_FALSE(plain->Down());
  EXPECT_TRUE(clicks_.empty()) << "released outside";

  Backend().Advance(1000);
  // The abandoned press must leave nothing behind: the next full click counts once and the button
  // ends up again.
  Click(*plain, 5, 5);
  ASSERT_EQ(clicks_.size(), 1u);
  EXPECT_EQ(clicks_[0].Panel, plain);
  EXPECT_FALSE(plain->Down());
}

TEST_F(ButtonTest, EnterClicksAndSpacePressesThenClicksOnRelease) {
  TZnButton* b = Button(TRect{0, 0, 80, 24});
  // Queued keys go to the focused window, so the focus must be settled before the first one is
  // sent.
  b->SetFocus();
  Pump();
  Backend().QueueKey(VK_RETURN);
  Pump();
  ASSERT_EQ(clicks_.size(), 1u);
  EXPECT_EQ(clicks_[0].Panel, b);
  EXPECT_EQ(clicks_[0].Button, mbLeft);
  EXPECT_EQ(clicks_[0].Shift, 0);
  // A click made by a key has no mouse position. It reports the left button and the point (0, 0),
  // so a handler can treat it like a mouse click.
  EXPECT_EQ(clicks_[0].Point, (TPoint{0, 0}));

  clicks_.clear();
  Backend().QueueKeyDown(VK_SPACE);
  Pump();
  EXPECT_TRUE(b->Down());
  EXPECT_TRUE(clicks_.empty());
  // Shift goes down after Space and comes up after it. The press of Space therefore had no shift
  // state, and ssShift in the click can come just from the moment Space is released.
  Backend().QueueKeyDown(VK_SHIFT, kShiftBit);
  Backend().QueueKeyUp(VK_SPACE, kShiftBit);
  Backend().QueueKeyUp(VK_SHIFT, 0);
  Pump();
  EXPECT_FALSE(b->Down());
  ASSERT_EQ(clicks_.size(), 1u);
  EXPECT_EQ(clicks_[0].Shift, ssShift) << "the shift keys of the release";

  clicks_.clear();
  b->SetEnabled(false);
  // Both keys are tried, since Enter clicks at once and Space on its release, and disabling has to
  // stop each way.
  Backend().QueueKey(VK_RETURN);
  Backend().QueueKey(VK_SPACE);
  Pump();
  EXPECT_TRUE(clicks_.empty()) << "keys only while enabled";
}

TEST_F(ButtonTest, AHeldRepeatingButtonClicksAfter250msThenEveryInterval) {
  TZnButton* b = Button(TRect{0, 0, 80, 24});
  b->AutoRepeat = true;
  // Zero is set just before the press, so the recorded times are delays from the press.
  StartClock();
  Down(*b, 5, 5);
  ASSERT_NE(b->RepeatTimer(), nullptr);
  Backend().Advance(420);
  // The first repeat waits 250 ms and the others follow at the default interval of 50. The next
  // would be due at 450, beyond the 420 advanced.
  EXPECT_EQ(ClickTimes(), (std::vector<uint64_t>{250, 300, 350, 400}));
  for (const TSeenClick& c : clicks_) {
    EXPECT_EQ(c.Panel, b) << "repeated clicks carry their button";
    EXPECT_EQ(c.Button, mbLeft);
    EXPECT_EQ(c.Point, (TPoint{0, 0}));
  }
  Up(*b, 5, 5);
  // Four repeats and the click of the release make five.
  EXPECT_EQ(clicks_.size(), 5u) << "the release inside adds the usual click";
  EXPECT_EQ(b->RepeatTimer(), nullptr);
  // 500 ms is longer than the first delay, so a timer still running would add clicks here.
  Backend().Advance(500);
  EXPECT_EQ(clicks_.size(), 5u);

  // Space held then released: the same repeats and one more click.
  clicks_.clear();
  // With 100 the repeats fall at 250, 350 and 450 within the 460 advanced. This shows that the
  // first delay stays at 250 and that RepeatInterval sets just the steps after it.
  b->RepeatInterval = 100;
  b->SetFocus();
  Pump();
  StartClock();
  Backend().QueueKeyDown(VK_SPACE);
  Pump();
  Backend().Advance(460);
  EXPECT_EQ(ClickTimes(), (std::vector<uint64_t>{250, 350, 450}));
  Backend().QueueKeyUp(VK_SPACE);
  Pump();
  // Three repeats and the release of Space make four.
  EXPECT_EQ(clicks_.size(), 4u);
  EXPECT_EQ(b->RepeatTimer(), nullptr);
}

TEST_F(ButtonTest, ALostCaptureStopsARepeatingButton) {
  TZnButton* b = Button(TRect{0, 0, 80, 24});
  b->AutoRepeat = true;
  Down(*b, 5, 5);
  ASSERT_EQ(GetCapture(), b->Handle());
  // Takes the capture away without any button release. No Up will follow, so the button has to go
  // up and drop its timer on the loss itself; otherwise it would go on clicking with nobody
  // holding it.
  ReleaseCapture();
  Pump();
  EXPECT_FALSE(b->Down());
  EXPECT_EQ(b->RepeatTimer(), nullptr);
  Backend().Advance(500);
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(ButtonTest, AButtonThatCannotBePressedNeitherGoesDownNorRepeats) {
  TZnButton* b = Button(TRect{0, 0, 80, 24});
  b->AutoRepeat = true;
  // Read-only is set before the press, so the press finds a button that refuses it. The cursor
  // follows the option both ways: arrow while it is set, hand again once it is cleared.
  b->SetOptions(b->Options() | opReadOnly);
  EXPECT_EQ(b->Cursor().Name(), "arrow");
  Down(*b, 5, 5);
  EXPECT_FALSE(b->Down());
  EXPECT_EQ(b->RepeatTimer(), nullptr);
  Up(*b, 5, 5);
  b->SetOptions(b->Options() & ~opReadOnly);
  EXPECT_EQ(b->Cursor().Name(), "hand");
}

TEST_F(ButtonTest, AGroupPanelKeepsOneChildButtonDown) {
  TZnCustomPanel* group = Make(TRect{0, 0, 300, 40});
  // Set before the children are made, because a button gets its Toggle when it is inserted into a
  // panel that is already a group.
  group->SetOptions(opRadioGroup);
  int changed = 0;
  group->OnCheckedButtonChange = [&](TZnCustomPanel& sender) {
    EXPECT_EQ(&sender, group);
    ++changed;
  };
  TZnButton* a = Button(TRect{0, 0, 50, 20}, group);
  Make(TRect{60, 0, 70, 20}, group);  // not a button: not counted
  TZnButton* b = Button(TRect{80, 0, 130, 20}, group);
  TZnButton* c = Button(TRect{140, 0, 190, 20}, group);
  EXPECT_TRUE(a->Toggle && b->Toggle && c->Toggle) << "inserted into a group";
  EXPECT_EQ(group->GetDownButtonIndex(), -1);
  EXPECT_EQ(group->GetDownButton(), nullptr);

  Click(*b, 5, 5);
  EXPECT_TRUE(b->Down());
  // The index counts buttons and not children: b is the third child but the second button, hence
  // 1.
  EXPECT_EQ(group->GetDownButtonIndex(), 1);
  EXPECT_EQ(changed, 1);
  Backend().Advance(1000);
  Click(*b, 5, 5);
  EXPECT_TRUE(b->Down()) << "pressed again it stays down";
  EXPECT_EQ(changed, 1);

  Click(*c, 5, 5);
  // One click changes two buttons, b up and c down, yet the group reports the switch once: changed
  // goes from 1 to 2.
  EXPECT_FALSE(b->Down());
  EXPECT_TRUE(c->Down());
  EXPECT_EQ(group->GetDownButton(), c);
  EXPECT_EQ(group->GetDownButtonIndex(), 2);
  EXPECT_EQ(changed, 2);

  // Three buttons make 0 to 2 the valid indexes, so 3 is the first one past the end.
  group->SetDownButtonIndex(3);
  EXPECT_EQ(group->GetDownButtonIndex(), 2) << "no such button: nothing changes";
  group->SetDownButtonIndex(0);
  EXPECT_TRUE(a->Down());
  EXPECT_FALSE(c->Down());
  EXPECT_EQ(changed, 3);
  // Choosing the button that is already down is no change, so the count stays at 3.
  group->SetDownButton(a);
  EXPECT_EQ(changed, 3);
}

TEST_F(ButtonTest, TheActionLinkCopiesTheActionIntoTheButton) {
  TZnButton* b = Button(TRect{0, 0, 80, 24});
  TZnAction action;
  action.SetCaption("Go");
  action.SetHint("Run it");
  action.SetImageName("btn16");
  // The action is filled before the link, so the checks just below cover what linking copies. The
  // later setters cover changes passed on through a link that already exists.
  b->SetAction(&action);
  EXPECT_EQ(b->Text().Text(), "Go");
  EXPECT_EQ(b->Hint(), "Run it");
  EXPECT_TRUE(b->ShowHint());
  ASSERT_FALSE(b->Image().IsEmpty());
  EXPECT_EQ(b->Image().ImageName(), "btn16");

  action.SetHint("");
  EXPECT_FALSE(b->ShowHint());
  action.SetCaption("Stop");
  EXPECT_EQ(b->Text().Text(), "Stop");
  action.SetEnabled(false);
  EXPECT_FALSE(b->GetEnabled());
  action.SetEnabled(true);
  EXPECT_TRUE(b->GetEnabled());

  auto image = TZnImage::CreateByName("btn16", kDefaultImageStore);
  // Kept because the move hands the image over and leaves the local pointer empty. It serves to
  // compare addresses and is not dereferenced.
  TZnImage* given = image.get();
  action.SetImage(std::move(image));
  ASSERT_NE(b->Image().GetImage(), nullptr);
  EXPECT_NE(b->Image().GetImage(), given) << "a copy";

  action.SetChecked(true);
  EXPECT_TRUE(b->Down());
  action.SetChecked(false);
  EXPECT_FALSE(b->Down());
  // Checking the action moves the button down and up without making it a toggle button. AutoCheck
  // is what does that, as the next lines show.
  EXPECT_FALSE(b->Toggle);
  action.SetAutoCheck(true);
  EXPECT_TRUE(b->Toggle);
  action.SetAutoCheck(false);
  EXPECT_TRUE(b->Toggle) << "a toggle button for good";

  // Unlinking keeps what was copied last, so the caption stays at Stop while the action goes on
  // changing.
  b->SetAction(nullptr);
  action.SetCaption("Gone");
  EXPECT_EQ(b->Text().Text(), "Stop");
}

TEST_F(ButtonTest, AnImagePanelFollowsItsActionsCaptionAndImage) {
  auto* p = Make<TZnImagePanel>(TRect{0, 0, 80, 24});
  TZnAction action;
  action.SetCaption("Caption");
  p->SetAction(&action);
  EXPECT_EQ(p->Text().Text(), "Caption");
  action.SetImageName("btn16");
  EXPECT_EQ(p->Image().ImageName(), "btn16");
  // A second panel on the same action, with no text or image to fill. Passing the change to it
  // must do no harm and must not keep p from being updated.
  auto* plain = Make(TRect{100, 0, 180, 24});
  plain->SetAction(&action);  // a panel without containers is left alone
  action.SetCaption("Again");
  EXPECT_EQ(p->Text().Text(), "Again");
}

TEST_F(ButtonTest, LabelsAndPlainPanelsWrapAndThumbsHaveNoContentSize) {
  auto* label = Make<TZnLabel>(TRect{0, 0, 80, 40});
  EXPECT_NE(label->Text().TextStyle() & tsSemiMultiline, 0);
  EXPECT_NE(label->Text().TextStyle() & tsHorizAlignCenter, 0);
  // Held as a TObject, so the cast below asks for the object's real type at run time.
  TObject* plain = Make<TZnPanel>(TRect{0, 50, 80, 90});
  ASSERT_NE(dynamic_cast<TZnLabel*>(plain), nullptr) << "the plain panel is a label";
  EXPECT_NE(dynamic_cast<TZnLabel*>(plain)->Text().TextStyle() & tsSemiMultiline, 0);
  auto* thumb = Make<TZnThumbButton>(TRect{100, 0, 120, 40});
  // Both a picture and a caption are set, so the zero size below cannot be just that of an empty
  // button.
  thumb->Image().SetImageName("btn16");
  thumb->Text().SetText("wide caption");
  EXPECT_EQ(thumb->GetContentSize(), (TSize{0, 0}));
}

TEST_F(ButtonTest, ButtonsLookAsTheyShould) {
  // The test compares painted pixels, so a skin is set first, and the Pump below lets both buttons
  // paint before they are read.
  SkinManager().SetSkin(std::make_unique<TSkinStandart>());
  TZnButton* up = Button(TRect{10, 10, 110, 40});
  up->Text().SetText("Кнопка"_cp);
  up->Image().SetImageName("btn16");
  TZnButton* down = Button(TRect{120, 10, 220, 40});
  down->Text().SetText("Нажата"_cp);
  down->Image().SetImageName("btn16");
  down->Toggle = true;
  down->SetDown(true);
  Pump();
  Dump(Root(), "buttons");
  // Both buttons are 100 by 30, so (3, 15) is the same spot in each, near the left edge at half
  // height.
  EXPECT_NE(At(*up, 3, 15), At(*down, 3, 15)) << "the down look differs";
}

}  // namespace
}  // namespace zn::testing
