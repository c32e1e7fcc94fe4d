// The combo box: its drop-down, its keys and mouse, the list, typed search and the
// stored-text history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/widgets/tests/ComboFixture.h"

namespace zn::testing {
namespace {

// A combo box base whose popup holds a plain content panel.
class CountingCombo : public TZnCustomComboBox {
 public:
  explicit CountingCombo(TComponent* owner = nullptr) : TZnCustomComboBox(owner) {
    Content = new TZnCustomPanel();
    Content->SetBounds(0, 0, 100, 60);
    Content->SetParent(&Popup());
  }
  void AfterCloseUp() override { ++CloseUps; }
  TZnCustomPanel* Content = nullptr;
  int CloseUps = 0;
};

class CustomComboTest : public ComboTest {
 protected:
  CountingCombo* MakeCombo() {
    auto* c = Make<CountingCombo>(TRect{100, 100, 250, 125});
    c->OnDropDown = [this](TObject*) { ++dropDowns_; };
    Pump();
    return c;
  }
  int dropDowns_ = 0;
};

TEST_F(CustomComboTest, ConstructionGivesAToggleDropDownButtonAndAHandCursor) {
  CountingCombo* c = MakeCombo();
  ASSERT_NE(c->FirstButton(), nullptr);
  EXPECT_TRUE(c->FirstButton()->Toggle);
  EXPECT_EQ(c->FirstButton()->Image().ImageName(), "res>ctl_combo_down");
  EXPECT_EQ(c->Constraints().MaxHeight(), 25);
  EXPECT_EQ(c->Cursor().Kind(), 2);
  c->SetDropOnClick(0);
  EXPECT_EQ(c->Cursor().Kind(), 0);
  EXPECT_FALSE(c->Popup().Visible());
}

TEST_F(CustomComboTest, TheHalfWorkAreaIsTheAskedSize) {
  CountingCombo* c = MakeCombo();
  TSize size{7, 7};
  c->GetPopupSize(size);
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(size.cy, 300);
  Backend().SetScreen(TRect{0, 0, 800, 601}, TRect{0, 0, 800, 601});
  c->GetPopupSize(size);
  EXPECT_EQ(size.cy, 300) << "integer halving";
}

TEST_F(CustomComboTest, AClickOnTheEditPartDropsItDownAndAClickOnTheButtonClosesIt) {
  CountingCombo* c = MakeCombo();
  Click(*c, 10, 10);
  ASSERT_TRUE(c->IsDroppedDown()) << "the release of the opening click keeps it open";
  EXPECT_EQ(dropDowns_, 1);
  EXPECT_TRUE(c->FirstButton()->Down());
  EXPECT_EQ(c->Popup().GetScreenBounds(), (TRect{100, 125, 250, 425}));

  TZnButton& button = *c->FirstButton();
  Click(button, 5, 5);
  EXPECT_FALSE(c->IsDroppedDown());
  EXPECT_FALSE(button.Down());
  EXPECT_EQ(c->CloseUps, 1);
  EXPECT_EQ(dropDowns_, 1) << "the click went to the popup, not to the button";

  Click(button, 5, 5);
  EXPECT_TRUE(c->IsDroppedDown()) << "the button opens it while closed";
  EXPECT_EQ(dropDowns_, 2);
}

TEST_F(CustomComboTest, EscapeClosesAnOpenDropDownAndKeysGoToTheContent) {
  CountingCombo* c = MakeCombo();
  std::vector<TGotMessage> log;
  Record(*c->Content, log);
  Focus(*c);
  c->DropDown();
  Pump();
  ASSERT_TRUE(c->IsDroppedDown());
  EXPECT_TRUE(c->Focused()) << "the combo box keeps the focus";
  Key(VK_DOWN);
  EXPECT_EQ(Numbers(log), (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYUP}));

  EXPECT_EQ(c->Perform(WM_KEYDOWN, VK_ESCAPE, 0), 1) << "consumed";
  EXPECT_FALSE(c->IsDroppedDown());
  EXPECT_EQ(c->CloseUps, 1);
  EXPECT_EQ(c->Perform(WM_KEYDOWN, VK_ESCAPE, 0), 0) << "closed: the normal handling";
  EXPECT_EQ(c->CloseUps, 1);
}

TEST_F(CustomComboTest, TheFocusLeavingClosesIt) {
  CountingCombo* c = MakeCombo();
  auto* other = Make<TZnData>(TRect{300, 100, 400, 125});
  Focus(*c);
  c->DropDown();
  Pump();
  Focus(*other);
  EXPECT_FALSE(c->IsDroppedDown());
  EXPECT_EQ(c->CloseUps, 1);
}

}  // namespace
}  // namespace zn::testing
