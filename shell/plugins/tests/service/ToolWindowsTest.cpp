// The image browser and the scratch window: their actions' states across sessions and
// the windows they open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/forms/ZnForms.h"
#include "controls/images/ZnImageDialog.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnEdit.h"
#include "controls/platform/Actions.h"
#include "controls/platform/Messages.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/platform/Cp1251.h"
#include "shell/plugins/DP_ImageBrowser.h"
#include "shell/plugins/DP_TmpTesting.h"
#include "shell/plugins/tests/service/ServiceFixture.h"

namespace zn::testing {
namespace {

using ToolWindowsTest = ServiceTest;

TEST_F(ToolWindowsTest, TheActionsFollowTheSessionsAsEachSays) {
  auto& browser = MakePlugin<TImageBrowserPlugin>();
  auto& scratch = MakePlugin<TTmpTestingPlugin>();
  TZnAction& browse = browser.BrowserAction();
  TZnAction& test = scratch.TestingAction();
  struct TText {
    TZnAction* Action;
    const char* Caption;
    const char* Hint;
    const char* Image;
    TShortCut Keys;
  };
  for (const TText& t : {TText{&browse, "Браузер икон", "Браузер икон", "image::::view", ShortCut('I', kCtrlBit)},
                         TText{&test, "Тестирование", "Тестирование разрабатываемых приблуд", "res>warning",
                               ShortCut('T', kCtrlBit | kAltBit)}}) {
    SCOPED_TRACE(t.Caption);
    EXPECT_EQ(t.Action->Caption(), Utf8ToCp1251(t.Caption));
    EXPECT_EQ(t.Action->Hint(), Utf8ToCp1251(t.Hint));
    EXPECT_EQ(t.Action->ImageName(), t.Image);
    EXPECT_EQ(t.Action->Category(), "Системные"_cp);
    EXPECT_EQ(t.Action->GetShortCut(), t.Keys);
  }
  EXPECT_EQ(app_->MainActions, (std::vector<TZnCustomAction*>{&browse, &test}));

  // From construction: the browser off, the scratch window on.
  EXPECT_FALSE(browse.Enabled());
  EXPECT_TRUE(test.Enabled());

  // A user's session changes neither; its end disables the scratch window for good.
  NewSession(1);
  browser.SessionStarted();
  scratch.SessionStarted();
  EXPECT_FALSE(browse.Enabled());
  EXPECT_FALSE(browse.Execute());
  ASSERT_TRUE(test.Execute());
  Pump();
  EXPECT_EQ(LiveCount<TZnForm>(), 1);
  browser.SessionEnding();
  scratch.SessionEnding();
  EndSession();
  EXPECT_FALSE(test.Enabled());
  EXPECT_FALSE(test.Execute());

  // A designer's session enables both, its end disables both.
  NewSession(kUserKindDesigner);
  browser.SessionStarted();
  scratch.SessionStarted();
  EXPECT_TRUE(browse.Enabled());
  EXPECT_TRUE(test.Enabled());
  ASSERT_TRUE(browse.Execute());
  ASSERT_TRUE(browse.Execute());
  Pump();
  EXPECT_EQ(LiveCount<TZnImageDialog>(), 2);
  for (TZnCustomPanel* p : LivePanels())
    if (auto* d = dynamic_cast<TZnImageDialog*>(p)) {
      EXPECT_EQ(d->Owner(), &browser);
      EXPECT_FALSE(d->IsModal());
    }
  browser.SessionEnding();
  scratch.SessionEnding();
  EXPECT_FALSE(browse.Enabled());
  EXPECT_FALSE(test.Enabled());
}

TEST_F(ToolWindowsTest, TheScratchWindowHoldsOneMultiLineEditorAlignedTopLeft) {
  auto& scratch = MakePlugin<TTmpTestingPlugin>();
  TZnForm* form = scratch.ShowScratchWindow();
  Pump();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Owner(), &scratch);
  EXPECT_EQ(form->Parent(), main_);
  EXPECT_FALSE(form->IsModal());
  EXPECT_EQ(form->GetCaption()->Text(), "Тестирование"_cp);
  TWinControl* client = form->GetClientPanel();
  ASSERT_EQ(client->ControlCount(), 1);
  auto* editor = dynamic_cast<TZnEdit3*>(client->Controls(0));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Text().TextStyle(), tsVertAlignTop | tsHorizAlignLeft | tsMultiline);
  // It fills the form's client area.
  EXPECT_GT(editor->Width(), client->Width() / 2);
  EXPECT_GT(editor->Height(), client->Height() / 2);
  editor->Text().SetText("one\r\ntwo\r\nthree");
  Pump();
  Dump(*form, "scratch-window");
}

}  // namespace
}  // namespace zn::testing
