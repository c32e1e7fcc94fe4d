// The help button: an action button that keeps a help reference, runs the action button's
// press (with its messages) and then opens its help; its page; and the help plug-in's
// placing action, which finds the button by its registered class name.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnForms.h"
#include "controls/lists/ZnEdit.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "dataparts/fields/DP_UserHelpButton.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/ComponentSaver.h"
#include "shell/DP_ScenarioCommon.h"
#include "shell/plugins/DP_UserHelp.h"
#include "shell/plugins/UserHelpCommon.h"
#include "shell/plugins/tests/service/ServiceFixture.h"

namespace zn::testing {
namespace {

// A panel entity of a form kind that lays its children out in a way of its own.
class TLayoutPanelEntity : public TSessionPanelEntity {
  ZN_CLASS(TLayoutPanelEntity, TSessionPanelEntity)

 public:
  explicit TLayoutPanelEntity(TComponent* owner = nullptr) : TSessionPanelEntity(owner) {}
  int32_t GetLayoutKind() const override { return Layout; }
  int32_t Layout = 0;
};

class HelpButtonTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    SetHelpAssociation([this](std::string_view ext) {
      auto found = Commands.find(std::string(ext));
      return found != Commands.end() ? found->second : std::string();
    });
    SetHelpStarter([this](const std::string&, const std::vector<std::string>& args) { Starts.push_back(args); });
    RegisterUserHelp();
    RegisterUserHelpButton();
  }
  void TearDown() override {
    UnregisterUserHelpButton();
    UnregisterUserHelp();
    SetHelpAssociation(nullptr);
    SetHelpStarter(nullptr);
    ServiceTest::TearDown();
  }
  static void Touch(const std::string& path) {
    ASSERT_TRUE(ForceDirectories(ExtractFilePath(path)));
    zn::test::WriteBytes(path, {'x'});
  }
  // A designer's session with a realised platform of 300 x 200 to put buttons on.
  TLayoutPanelEntity& Platform(TRecordingSession& session) {
    auto* platform = new TLayoutPanelEntity(&session);
    platform->Realize();
    platform->Panel()->SetBounds(0, 0, 300, 200);
    return *platform;
  }
  TUserHelpButton& NewButton(TLayoutPanelEntity& platform, TRecordingSession& session) {
    auto* button = new TUserHelpButton(&platform);
    button->SetOwnerEntity(&platform);
    button->SetSession(&session);
    button->Realize();
    button->ShowControl();
    Pump();
    return *button;
  }
  // The message boxes of the coming modal runs are answered in turn; the number of help
  // starts seen when each box showed is kept.
  void Answer(std::vector<size_t>& seen, std::vector<int32_t> results) {
    if (results.empty()) return;
    Backend().AddIdleAction([this, &seen, results] {
      auto* box = LivePanel<TZnMessageBox>();
      if (box == nullptr) return;
      seen.push_back(Starts.size());
      box->SetModalResult(results.front());
      Answer(seen, std::vector<int32_t>(results.begin() + 1, results.end()));
    });
  }

  std::map<std::string, std::string> Commands;  // by lower-case extension
  std::vector<std::vector<std::string>> Starts;  // the arguments of each start
};

TEST_F(HelpButtonTest, TheButtonKeepsItsHelpAndOpensItWhenPressed) {
  TRecordingSession& session = NewSession(kUserKindDesigner, "designer");
  TLayoutPanelEntity& platform = Platform(session);
  TUserHelpButton& button = NewButton(platform, session);
  ASSERT_NE(button.Button(), nullptr);
  EXPECT_EQ(button.Button()->Width(), 40);
  EXPECT_EQ(button.Button()->Height(), 40);
  EXPECT_EQ(button.Button()->Image().ImageName(), "res>help");
  EXPECT_EQ(button.GetKindCaption(), "Кнопка помощи"_cp);
  const TPropPanelClasses panels = button.GetPropPanelClassList();
  ASSERT_FALSE(panels.empty());
  EXPECT_EQ(panels.front(), &TUserHelpButtonPropPanel::StaticClass());
  // The action button's own pages follow.
  EXPECT_GT(panels.size(), 1u);
  EXPECT_TRUE(button.BrowserMode);
  Dump(*platform.Panel(), "help_button");

  // The three values are published: they are saved and read back with the button.
  button.FileName = "doc\\b.htm";
  button.Anchor = "p2";
  button.BrowserMode = false;
  auto tree = TObjMaker::CreateNew();
  TComponentSaver::SaveObject(button, *tree);
  TUserHelpButton copy;
  TComponentSaver::LoadObject(copy, *tree);
  EXPECT_EQ(copy.FileName, "doc\\b.htm");
  EXPECT_EQ(copy.Anchor, "p2");
  EXPECT_FALSE(copy.BrowserMode);

  Touch(ExpandStartPath("doc\\b.htm"));
  Commands[".htm"] = "viewer %1";
  ClickButton(*button.Button());
  Pump();
  ASSERT_EQ(Starts.size(), 1u);
  EXPECT_EQ(Starts[0], (std::vector<std::string>{ToOsPath(ExpandStartPath("doc\\b.htm")) + "#p2"}));

  // The page shows and takes back the button's values.
  TUserHelpButtonPropPanel page;
  EXPECT_EQ(page.Caption, "Настройка файла помощи"_cp);
  page.SetEntity(&button);
  page.LoadControls();
  EXPECT_EQ(page.HelpPanel().FileCombo().Text().Text(), "doc\\b.htm");
  page.HelpPanel().AnchorEdit().Text().SetText("p3");
  page.HelpPanel().BrowserBox().SetChecked(1);
  page.ApplyChanges();
  EXPECT_EQ(button.Anchor, "p3");
  EXPECT_TRUE(button.BrowserMode);
  delete &platform;
}

TEST_F(HelpButtonTest, APressRunsTheBasePressAndThenTheHelp) {
  TRecordingSession& session = NewSession(kUserKindDesigner, "designer");
  TLayoutPanelEntity& platform = Platform(session);
  Touch(ExpandStartPath("doc\\c.htm"));
  Commands[".htm"] = "viewer %1";
  struct TCase {
    const char* name;
    int32_t answer;  // to the before-question
    std::vector<size_t> seen;  // the help starts made when each message showed
    size_t starts;
  } const cases[] = {
      {"refused", mrNo, {0}, 0},
      {"accepted", mrYes, {0, 0}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Starts.clear();
    session.SetDesignMode(false);
    TUserHelpButton& button = NewButton(platform, session);
    button.FileName = "doc\\c.htm";
    button.Notifier().Before = TSNMessage{snkYesNo, "Вопрос"_cp, "Открыть?"_cp};
    button.Notifier().After = TSNMessage{snkYesNo, "После"_cp, "Открыто"_cp};
    std::vector<size_t> seen;
    Answer(seen, {c.answer, mrYes});
    ClickButton(*button.Button());
    Pump();
    // The after-message shows before the help starts, and the help starts once.
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(Starts.size(), c.starts);
    button.Release();
    Pump();
  }
  delete &platform;
}

TEST_F(HelpButtonTest, ThePlaceActionIsOfferedOnDesktopsAndFormsOfDesignedFormsOnly) {
  TUserHelpPlugin& plugin = MakePlugin<TUserHelpPlugin>();
  TRecordingSession& session = NewSession(kUserKindDesigner, "designer");
  plugin.SessionStarted();
  std::unique_ptr<TCustomActionMapper> mapper =
      TCustomActionMapper::CreateForSession(TUserHelpActionMapper::StaticClass(), &session);
  TLayoutPanelEntity& platform = Platform(session);
  struct Case {
    int32_t kind, layout;
    bool offered;
  };
  for (const Case& c : {Case{2, 1, true}, Case{2, 2, true}, Case{2, 0, false}, Case{2, 3, false},
                        Case{1, 2, false}, Case{0, 1, false}}) {
    platform.Kind = c.kind;
    platform.Layout = c.layout;
    session.Selection().SetPrimary(&platform);
    session.ContextActions().Clear();
    mapper->MapActions();
    EXPECT_EQ(session.ContextActions().IsAllowed(&plugin.PlaceButtonAction()), c.offered) << c.kind << c.layout;
  }

  platform.Kind = 2;
  platform.Layout = 1;
  session.Selection().ClickPoint = TPoint{50, 60};
  auto* button = dynamic_cast<TUserHelpButton*>(plugin.PlaceHelpButton());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->OwnerEntity(), &platform);
  EXPECT_EQ(button->Owner(), &platform);
  EXPECT_EQ(button->Button()->Parent(), platform.Panel());
  EXPECT_TRUE(button->Button()->Visible());
  EXPECT_EQ(button->Button()->Width(), 40);
  delete &platform;
}

}  // namespace
}  // namespace zn::testing
