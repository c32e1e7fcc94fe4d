// The feedback mail: the message made of the settings and the edits, the dialog and its
// store, the logout and exit hooks, and the transport security against a test SMTP
// server on 127.0.0.1 (TLS with a certificate of a test authority handed to the client).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/lists/ZnAction.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/AppConfig.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "session/client/ClientApplication.h"
#include "shell/core/SC_ToolBars.h"
#include "shell/plugins/DP_SendReport.h"
#include "shell/plugins/tests/service/ServiceFixture.h"
#include "shell/plugins/tests/service/SmtpTestServer.h"

namespace zn::testing {
namespace {

std::string Base64(std::string_view bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += digits[v >> 18 & 63];
    out += digits[v >> 12 & 63];
    out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return out;
}

class SendReportTest : public ServiceTest {
 protected:
  void TearDown() override {
    SetReportSmtpPort(0);
    SetReportSmtpCaFile("");
    ServiceTest::TearDown();
  }

  // The store's settings and the mail settings of section "common".
  static void WriteMailSettings(std::string_view common) {
    WriteStartFile("config.ini",
                   std::string("[standart_store]\nclastersbybank=1024\n[CACHE]\nCH_SIZE=4194304\n"
                               "[SESSION]\nSES_CATABLESIZE=20000\n[common]\nReportMail=a@x, b@y\n"
                               "ReportSender=sender@x\nReportSmtpHost=127.0.0.1\n") +
                       std::string(common));
    UnregisterAppConfig();
    RegisterAppConfig();
  }

  // Runs the plug-in's dialog: the step acts on it inside the modal run.
  void RunDialog(TSendReportPlugin& plugin, std::function<void(TSendReportDialog&)> step) {
    During([step = std::move(step)] {
      auto* dialog = LivePanel<TSendReportDialog>();
      ASSERT_NE(dialog, nullptr);
      step(*dialog);
    });
    plugin.ReportAction().Execute();
  }

  static std::string StoredText(std::string_view key) {
    TConfigStore store(kSendReportStore);
    return CellToStr(store.ReadCell(key));
  }
};

TEST_F(SendReportTest, TheMessageIsTheHeaderAnEmptyLineAndTheBodyWithCleanedSenderTexts) {
  WriteMailSettings("AppVersion=2.5\n");
  TClientApplication application;
  const std::string title = application.Title();
  struct TCase {
    const char* Name;
    std::string EditName;
    std::string EditMail;
    std::string From;
  };
  for (const TCase& c : std::vector<TCase>{
           {"empty edits", "", "", "From: Аноним<sender@x>"_cp},
           {"given", " Иван "_cp, " ivan@y ", "From: Иван<ivan@y>"_cp},
           {"line breaks dropped", "Ivan\r\nBcc: victim@z", "a@b\r\nBcc: c@d", "From: IvanBcc: victim@z<sender@x>"},
           {"not one plain address", "I", "a@b@c", "From: I<sender@x>"},
           {"angle brackets", "I", "x@y>, <evil@z", "From: I<sender@x>"},
           {"a blank", "I", "x y@z", "From: I<sender@x>"},
       }) {
    SCOPED_TRACE(c.Name);
    const TFeedbackMessage m = MakeFeedbackMessage(c.EditName, c.EditMail, "Хорошо"_cp);
    std::vector<std::string> header;
    size_t start = 0;
    for (size_t end; (end = m.Header.find("\r\n", start)) != std::string::npos; start = end + 2)
      header.push_back(m.Header.substr(start, end - start));
    header.push_back(m.Header.substr(start));
    ASSERT_EQ(header.size(), 5u);
    EXPECT_EQ(header[0].rfind("Date: ", 0), 0u);
    EXPECT_EQ(header[0].size(), std::string("Date: dd.mm.yyyy hh:nn:ss").size());
    EXPECT_EQ(header[1], "Content-Type: text/plain; charset=windows-1251");
    EXPECT_EQ(header[2], c.From);
    EXPECT_EQ(header[3], "To: a@x, b@y");
    EXPECT_EQ(header[4], "Subject: Отзыв о программе "_cp + title);
    EXPECT_EQ(m.Body,
              "UID задачи: \r\nВерсия метаданных в задаче: 0\r\nUID метаданных: \r\nКонструктор: 0\r\n"
              "Версия приложения: 2.5\r\n\r\nХорошо"_cp);
    EXPECT_EQ(m.Data(), m.Header + "\r\n\r\n" + m.Body);
    EXPECT_EQ(m.Header.find("\r\nBcc"), std::string::npos);
  }
}

TEST_F(SendReportTest, TheActionJoinsTheToolBarsAndTheDialogShowsItsTextsAndStore) {
  WriteMailSettings("");
  auto& plugin = MakePlugin<TSendReportPlugin>();
  TZnAction& action = plugin.ReportAction();
  EXPECT_EQ(action.Caption(), "Отзыв пользователя"_cp);
  EXPECT_EQ(action.Hint(), "Отправить Ваш отзыв о программе разработчикам"_cp);
  EXPECT_EQ(action.ImageName(), "mail-forward");
  EXPECT_EQ(action.Category(), "Системные"_cp);
  EXPECT_EQ(app_->MainActions, (std::vector<TZnCustomAction*>{&action}));
  TRecordingSession& session = NewSession();
  const int32_t tools = session.ToolbarManager().Tools().Count();
  plugin.SessionStarted();
  EXPECT_EQ(session.ToolbarManager().Tools().Count(), tools + 1);
  EXPECT_TRUE(action.Enabled());

  {
    TConfigStore store(kSendReportStore);
    store.WriteCell("Name", StrToCell("Пётр"_cp));
    store.WriteCell("EMail", StrToCell("p@q"));
    store.WriteCell("DontShow", BoolToCell(1));
  }
  RunDialog(plugin, [&](TSendReportDialog& d) {
    EXPECT_TRUE(d.IsModal());
    EXPECT_EQ(d.Parent(), main_);
    EXPECT_EQ(d.Width(), 640);
    EXPECT_EQ(d.Height(), 480);
    EXPECT_EQ(d.GetCaption()->Text(), "Ваш отзыв о программе"_cp);
    EXPECT_EQ(d.OkAction().Caption(), "Отправить"_cp);
    EXPECT_EQ(d.OkAction().Hint(), "Отправить ваше сообщение разработчикам по электронной почте"_cp);
    EXPECT_FALSE(d.CancelButton().Visible());
    EXPECT_EQ(d.NameEdit().Text().Text(), "Пётр"_cp);
    EXPECT_EQ(d.EMailEdit().Text().Text(), "p@q");
    EXPECT_TRUE(d.DontShowCheck().IsChecked());
    // The address the mail goes to is shown before anything is sent.
    EXPECT_EQ(d.RecipientEdit().Text().Text(), "a@x, b@y");
    Pump();
    Dump(d, "feedback-dialog");
    d.DontShowCheck().SetChecked(0);
    d.Close();
  });
  EXPECT_EQ(LiveCount<TSendReportDialog>(), 0);
  EXPECT_FALSE(ReportDontShow());
}

// The transport security over the test server, each row a fresh server and dialog.
TEST_F(SendReportTest, TlsIsUsedWhenOfferedAndALoginNeverGoesOutInPlainUnlessAllowed) {
  struct TCase {
    const char* Name;
    bool OfferTls;
    const char* Settings;
    bool Sent;
    std::vector<std::string> Commands;  // the verbs in order
  };
  const std::vector<TCase> cases = {
      {"TLS, no login", true, "", true, {"EHLO", "STAR", "[TLS]", "EHLO", "MAIL", "RCPT", "DATA", "QUIT"}},
      {"TLS and login", true, "ReportSmtpLogin=user\nReportSmtpPassword=pw-secret\n", true,
       {"EHLO", "STAR", "[TLS]", "EHLO", "AUTH", "MAIL", "RCPT", "DATA", "QUIT"}},
      {"plain, no login", false, "", true, {"EHLO", "MAIL", "RCPT", "DATA", "QUIT"}},
      {"plain, login not allowed", false, "ReportSmtpLogin=user\nReportSmtpPassword=pw-secret\n", false, {"EHLO"}},
      {"plain, login refused by false", false,
       "ReportSmtpLogin=user\nReportSmtpPassword=pw-secret\nReportSmtpPlainLogin=0\n", false, {"EHLO"}},
      {"plain login allowed", false, "ReportSmtpLogin=user\nReportSmtpPassword=pw-secret\nReportSmtpPlainLogin=1\n",
       true, {"EHLO", "AUTH", "MAIL", "RCPT", "DATA", "QUIT"}},
  };
  auto& plugin = MakePlugin<TSendReportPlugin>();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteMailSettings(c.Settings);
    TSmtpTestServer server(c.OfferTls, ExcludeTrailingPathDelimiter(GetStartDir()));
    SetReportSmtpPort(server.Port());
    SetReportSmtpCaFile(server.CaFile());
    bool raised = false;
    RunDialog(plugin, [&](TSendReportDialog& d) {
      d.TextMemo().SetTextNoEvent("Отзыв"_cp);
      try {
        d.OkAction().Execute();
      } catch (const std::exception& e) {
        raised = true;
        EXPECT_NE(std::string(e.what()).find("Ошибка отправки почты"_cp), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("pw-secret"), std::string::npos);
      }
      if (!c.Sent) {
        // The dialog stays open with what was typed already stored.
        EXPECT_TRUE(d.IsModal());
        EXPECT_EQ(d.ModalResult(), mrNone);
        d.Close();
      }
    });
    EXPECT_EQ(raised, !c.Sent);
    // The server has recorded the connection once the client has gone.
    std::vector<TSmtpTestServer::TSession> sessions;
    for (int i = 0; i < 200 && (sessions = server.Sessions()).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sessions.size(), 1u);
    std::vector<std::string> verbs;
    for (const std::string& line : sessions[0].Commands) verbs.push_back(line.substr(0, 5) == "[TLS]" ? line : line.substr(0, 4));
    EXPECT_EQ(verbs, c.Commands);
    EXPECT_EQ(sessions[0].Raw.find("pw-secret"), std::string::npos);
    EXPECT_EQ(sessions[0].Raw.find(Base64(std::string_view("\0user\0pw-secret", 16))), std::string::npos);
    if (!c.Sent) continue;
    const std::vector<std::string>& lines = sessions[0].Commands;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "MAIL FROM:<sender@x>"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RCPT TO:<a@x, b@y>"), lines.end());
    const std::string& data = sessions[0].Data;
    EXPECT_NE(data.find("\r\nFrom: Аноним<sender@x>\r\nTo: a@x, b@y\r\nSubject: "_cp), std::string::npos);
    EXPECT_NE(data.find("\r\n\r\nUID задачи: "_cp), std::string::npos);
    EXPECT_NE(data.find("\r\n\r\nОтзыв"_cp), std::string::npos);
    auto* notice = LivePanel<TZnPopupWindow>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->TextLabel().Text().Text(), "Отзыв успешно отправлен"_cp);
    EXPECT_EQ(notice->CaptionLabel().Text().Text(), "Большое спасибо"_cp);
  }
}

TEST_F(SendReportTest, ARefusedConnectionKeepsTheDialogWithTheEditsStored) {
  WriteMailSettings("");
  auto& plugin = MakePlugin<TSendReportPlugin>();
  // A port nobody listens on: bound, then closed.
  uint16_t port = 0;
  {
    TSmtpTestServer server(false, ExcludeTrailingPathDelimiter(GetStartDir()));
    port = server.Port();
  }
  SetReportSmtpPort(port);
  std::string error;
  RunDialog(plugin, [&](TSendReportDialog& d) {
    d.NameEdit().SetTextNoEvent("Иван"_cp);
    d.EMailEdit().SetTextNoEvent("i@v");
    d.DontShowCheck().SetChecked(1);
    d.TextMemo().SetTextNoEvent("x");
    try {
      d.OkAction().Execute();
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_TRUE(d.IsModal());
    EXPECT_EQ(d.ModalResult(), mrNone);
    EXPECT_EQ(StoredText("Name"), "Иван"_cp);
    EXPECT_EQ(StoredText("EMail"), "i@v");
    EXPECT_TRUE(ReportDontShow());
    d.Close();
  });
  EXPECT_NE(error.find("Ошибка отправки почты"_cp), std::string::npos);
  EXPECT_EQ(LivePanel<TZnPopupWindow>(), nullptr);
}

}  // namespace
}  // namespace zn::testing
