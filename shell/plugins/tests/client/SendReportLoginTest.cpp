// The feedback mail in a real client application with the login: logout and exit open
// the dialog unless "DontShow" is set; the action opens it in any case.
#include <gtest/gtest.h>

#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "shell/plugins/DP_SendReport.h"
#include "shell/plugins/tests/client/LoginFixture.h"

namespace zn::testing {
namespace {

class SendReportLoginTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    RegisterSendReportPlugin();
    StartLogin = false;
  }

  // Closes the dialog of the coming modal run, counting it; nothing when none runs.
  void CloseComingDialog() {
    Backend().AddIdleAction([this] {
      for (TZnCustomPanel* p : LivePanels())
        if (auto* dialog = dynamic_cast<TSendReportDialog*>(p)) {
          ++opened_;
          dialog->Close();
          return;
        }
    });
  }

  int32_t opened_ = 0;
};

TEST_F(SendReportLoginTest, LogoutAndExitOpenTheDialogUnlessTurnedOffTheActionAlways) {
  auto* plugin = dynamic_cast<TSendReportPlugin*>(App().FindPlugin(TSendReportPlugin::StaticClass()));
  ASSERT_NE(plugin, nullptr);
  TLoginClient& client = Client();
  struct TCase {
    const char* Name;
    bool DontShow;
    TSignal* Signal;
    int32_t Opened;
  };
  for (const TCase& c : {TCase{"logout", false, &client.LogoutSignal(), 1}, TCase{"exit", false, &client.ExitSignal(), 1},
                         TCase{"logout turned off", true, &client.LogoutSignal(), 0},
                         TCase{"exit turned off", true, &client.ExitSignal(), 0}}) {
    SCOPED_TRACE(c.Name);
    {
      TConfigStore store(kSendReportStore);
      store.WriteCell("DontShow", BoolToCell(c.DontShow ? 1 : 0));
    }
    opened_ = 0;
    CloseComingDialog();
    c.Signal->Fire();
    Pump();
    EXPECT_EQ(opened_, c.Opened);
    // The dialog keeps the check box as it was shown.
    EXPECT_EQ(ReportDontShow(), c.DontShow);
  }

  // Turned off, the action still opens it.
  opened_ = 0;
  CloseComingDialog();
  plugin->ReportAction().Execute();
  Pump();
  EXPECT_EQ(opened_, 1);
}

}  // namespace
}  // namespace zn::testing
