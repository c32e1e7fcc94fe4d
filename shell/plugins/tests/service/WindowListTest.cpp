// The window list: the numbered menu over the form manager's forms and the Ctrl+Tab
// switching with its window and timer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/forms/ZnForms.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "controls/platform/Messages.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/platform/Cp1251.h"
#include "shell/core/SC_ToolBars.h"
#include "shell/plugins/DP_WindowList.h"
#include "shell/plugins/tests/service/ServiceFixture.h"

namespace zn::testing {
namespace {

// Drives the window list plugin against real forms registered with the form manager. OpenForm
// shows and focuses a form, which puts it at the head of the manager's order, and that order is
// what both the popup menu and the Ctrl+Tab window list. Focus changes and key messages take
// effect when Pump runs, and the switching timer moves only with the backend's clock, so the tests
// pump or advance before they check. The fixture owns the opened forms through forms_ and deletes
// them before the base is torn down.
class WindowListTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    plugin_ = &MakePlugin<TWindowListPlugin>();
  }

  // A shown form captioned so, activated (it becomes the first of the manager's).
  TZnForm* OpenForm(std::string_view caption, int32_t index) {
    // Each index shifts the rectangle by ten pixels, so index 2 gives 40, 40, 240, 190 and the
    // forms do not cover each other fully.
    auto* form = MakeForm<TZnForm>(TRect{20 + index * 10, 20 + index * 10, 220 + index * 10, 170 + index * 10});
    form->GetCaption()->SetText(caption);
    form->GetIcon()->SetImageName("res>info");
    form->Show();
    form->SetFocus();
    Pump();
    forms_.push_back(form);
    return form;
  }

  // Deletes whatever is still in forms_. A test that deletes a form itself has to take it out of
  // the vector too, or it would be deleted twice.
  void TearDown() override {
    for (TZnForm* f : forms_) delete f;
    forms_.clear();
    ServiceTest::TearDown();
  }

  // Reads the menu as it was last built and does not rebuild it. A disabled item is marked with "
  // (off)" so that one comparison covers text and state.
  std::vector<std::string> MenuTexts() const {
    std::vector<std::string> texts;
    TMenuItem& root = plugin_->WindowMenu().Items();
    for (int32_t i = 0; i < root.Count(); ++i) {
      auto* item = dynamic_cast<TZnMenuItem*>(root.Items(i));
      texts.push_back(item->CaptionContainer().Text() + (item->Enabled() ? "" : " (off)"));
    }
    return texts;
  }

  TWindowListPlugin* plugin_ = nullptr;
  std::vector<TZnForm*> forms_;
};

TEST_F(WindowListTest, TheActionsJoinTheApplicationAndTheListActionTheToolBars) {
  EXPECT_EQ(plugin_->Caption, "Список окон"_cp);
  EXPECT_EQ(plugin_->Description, "Добавляет элемент управления списком окон"_cp);
  EXPECT_EQ(plugin_->Category, "Системные"_cp);
  struct TCase {
    TZnAction* Action;
    const char* Caption;
    const char* Hint;
    TShortCut Keys;
  };
  for (const TCase& c : {TCase{&plugin_->ListAction(), "Список окон", "Список открытых окон",
                               ShortCut('0', kCtrlBit | kAltBit)},
                         TCase{&plugin_->SwitchAction(), "Переключение окон",
                               "Переключает окна по аналогии с Alt+Tab", ShortCut(VK_TAB, kCtrlBit)}}) {
    // The expected texts are UTF-8 literals and the actions hold code page 1251, hence the
    // conversion before comparing.
    SCOPED_TRACE(c.Caption);
    EXPECT_EQ(c.Action->Caption(), Utf8ToCp1251(c.Caption));
    EXPECT_EQ(c.Action->Hint(), Utf8ToCp1251(c.Hint));
    EXPECT_EQ(c.Action->GetShortCut(), c.Keys);
    EXPECT_EQ(c.Action->ImageName(), "forms");
    EXPECT_EQ(c.Action->Category(), "Системные"_cp);
  }
  EXPECT_EQ(app_->MainActions,
            (std::vector<TZnCustomAction*>{&plugin_->ListAction(), &plugin_->SwitchAction()}));

  TRecordingSession& session = NewSession();
  const int32_t tools = session.ToolbarManager().Tools().Count();
  plugin_->SessionStarted();
  // The application has both actions, yet the session gains just one tool: only the list action
  // goes to the tool bars.
  EXPECT_EQ(session.ToolbarManager().Tools().Count(), tools + 1);
}

TEST_F(WindowListTest, TheMenuNumbersTheFirstTenUsableFormsAndFocusesTheChosenOne) {
  // Thirteen forms, opened 0 first: the manager lists them 12 first.
  for (int32_t i = 0; i < 13; ++i) OpenForm(i == 5 ? "" : "F" + std::to_string(i), i);
  TZnForm* blocked = forms_[9];
  // With false the form is blocked; the same call with true further down releases it.
  TZnCustomPanel::BlockPanelTree(*blocked, false, 1);
  ASSERT_TRUE(blocked->IsBlocked());

  NewSession();
  auto& session = static_cast<TRecordingSession&>(*app_->ClientSession());
  plugin_->ListAction().Execute();
  ASSERT_EQ(session.Shown.size(), 1u);
  EXPECT_EQ(session.Shown[0], &plugin_->WindowMenu());
  // Without an invoking control: the centre of the work area.
  const TRect area = GetScreenRect(true);
  EXPECT_EQ(session.ShownAt, (TPoint{(area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2}));

  // Other forms of the manager (the desktop's own) may come after the test's.
  std::vector<std::string> texts = MenuTexts();
  ASSERT_GE(texts.size(), 12u);
  // The twelve rows are the thirteen forms less the one without a caption.
  texts.resize(12);
  // F5 has no caption and is missing. The blocked F9 is listed but disabled and uses up no number,
  // so F8 is "4." and not "5.". Numbers end at 10 with F1; F0 is still listed, without one.
  EXPECT_EQ(texts, (std::vector<std::string>{"1. F12", "2. F11", "3. F10", "F9 (off)", "4. F8", "5. F7", "6. F6",
                                             "7. F4", "8. F3", "9. F2", "10. F1", "F0"}));
  auto* item = dynamic_cast<TZnMenuItem*>(plugin_->WindowMenu().Items().Items(4));
  EXPECT_EQ(item->ImageContainer().ImageName(), "res>info");

  // Choosing "5. F7" focuses that form.
  plugin_->WindowMenu().Items().Items(5)->Click();
  Pump();
  EXPECT_EQ(FormManager()->GetForm(0), forms_[7]);
  EXPECT_TRUE(forms_[7]->Active());

  // Rebuilt on every use: a form that went is gone from the menu.
  delete forms_[12];
  // The form was deleted by hand, so its pointer must leave the vector before TearDown runs.
  forms_.erase(forms_.begin() + 12);
  TZnCustomPanel::BlockPanelTree(*blocked, true, 1);
  plugin_->ShowWindowMenu();
  texts = MenuTexts();
  texts.resize(3);
  // F7 leads because the click above brought it to the front; F12 is gone, so F11 and F10 follow.
  EXPECT_EQ(texts, (std::vector<std::string>{"1. F7", "2. F11", "3. F10"}));
}

// The forms are opened in the order C, B, A, so the latest, A, stands first and the rows read A,
// B, C.
TEST_F(WindowListTest, CtrlTabWalksTheFormsWrapsAndFocusesTheChoiceWhenCtrlIsReleased) {
  TZnForm* c = OpenForm("C", 2);
  TZnForm* b = OpenForm("B", 1);
  TZnForm* a = OpenForm("A", 0);
  OpenForm("", 3);  // listed nowhere
  // The form without a caption was opened last and took the first place, so A is focused again.
  a->SetFocus();
  Pump();
  ASSERT_EQ(FormManager()->GetForm(0), a);

  // Ctrl has to be down before the switch starts, since the timer ends the switching once it finds
  // the key released.
  Backend().QueueKeyDown(VK_CONTROL, kCtrlBit);
  Pump();
  plugin_->SwitchAction().Execute();
  Pump();
  TSwitchWindowDialog* window = plugin_->SwitchWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Parent(), main_->Parent());
  EXPECT_FALSE(main_->GetEnabled());
  ASSERT_NE(window->FormActions(), nullptr);
  // The main window is disabled during the switching, and the switch window has an action of its
  // own for Ctrl+Tab.
  EXPECT_NE(window->FormActions()->FindByShortCut(ShortCut(VK_TAB, kCtrlBit)), nullptr);
  std::vector<std::string> rows;
  for (int32_t i = 0; i < window->List().Items().Count(); ++i)
    rows.push_back(static_cast<TZnTreeItem*>(window->List().Items().GetItem(i))->GetText().Text());
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3), (std::vector<std::string>{"A", "B", "C"}));
  // The first press selects the second row, so a single Ctrl+Tab leads back to the form used
  // before the current one.
  EXPECT_EQ(window->SelectedForm(), b);
  // The window fits its list.
  EXPECT_GE(window->List().Width(), window->List().Constraints().MinWidth());
  Dump(Desktop(), "window-switch");

  plugin_->SwitchAction().Execute();
  EXPECT_EQ(window->SelectedForm(), c);
  // Wrapping past the last row (the fixture's own forms, if any, come after C).
  for (size_t i = 3; i < rows.size() + 1; ++i) plugin_->SwitchAction().Execute();
  // From C in row 2 the loop makes rows.size() - 2 steps, which reaches the end and wraps to row
  // 0; with three rows that is a single step.
  EXPECT_EQ(window->SelectedForm(), a);
  plugin_->SwitchAction().Execute();
  EXPECT_EQ(window->SelectedForm(), b);

  // Ctrl still held: the ticks change nothing.
  Backend().Advance(200);
  Pump();
  EXPECT_EQ(plugin_->SwitchWindow(), window);

  Backend().QueueKeyUp(VK_CONTROL);
  Pump();
  // The key message alone ends nothing. The switching lasts until the next timer tick, which the
  // following 50 ms bring.
  EXPECT_TRUE(plugin_->Switching());
  Backend().Advance(50);
  Pump();
  EXPECT_FALSE(plugin_->Switching());
  EXPECT_EQ(LiveCount<TSwitchWindowDialog>(), 0);
  EXPECT_TRUE(main_->GetEnabled());
  // B was the selected row when Ctrl went up, so it is now the first of the manager's forms.
  EXPECT_EQ(FormManager()->GetForm(0), b);
  EXPECT_TRUE(b->Active());
}

}  // namespace
}  // namespace zn::testing
