// The feedback mail: a short opinion about the application, sent by e-mail to the
// address of the setting "ReportMail". The dialog opens from the plug-in's action and,
// unless the user turned that off ("DontShow"), on logout and exit.
//
// The mail: the envelope sender `ReportSender`, one recipient (the whole text of
// "ReportMail", shown in the dialog before anything is sent), the data made of the header
// lines joined by CR LF, an empty line and the body, in CP1251. The name and e-mail typed
// by the user lose CR, LF and every other control character before they go into the From
// header, and an e-mail that is not one plain address is replaced by the sender. The
// transport is SmtpClient.h: STARTTLS whenever offered, and a login over a plain
// connection only when `ReportSmtpPlainLogin` allows it.
//
// Configuration store "TSendReportDialog": "DontShow" (BOOL), "Name" and "EMail" (STR).
//
// Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "controls/forms/ZnMasterDialog.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TZnAction;
class TZnCheckBox;
class TZnEdit;
class TZnMemo;

inline constexpr std::string_view kSendReportStore = "TSendReportDialog";
inline constexpr std::string_view kSendReportJobId = "B3EA22AE4C86485CA8B0AE0E0414CFEE";

// The SMTP port; tests replace it (0 restores 25).
void SetReportSmtpPort(uint16_t port);
uint16_t ReportSmtpPort();
// The authorities the mail's TLS trusts; empty: the system's. Tests give their own.
void SetReportSmtpCaFile(std::string caFile);

// The header text without CR, LF and the other control characters.
std::string CleanHeaderText(std::string_view text);
// One "@", no blanks, no "<" or ">", something on both sides.
bool IsPlainAddress(std::string_view text);

// The parts of the message.
struct TFeedbackMessage {
  std::string Header;
  std::string Body;
  // Header, CR LF CR LF, body.
  std::string Data() const;
};
// The message of a name, an e-mail and a text (the settings and the current metadata as
// the head of the file says).
TFeedbackMessage MakeFeedbackMessage(std::string_view name, std::string_view email, std::string_view text);

class TSendReportDialog : public TZnMasterDialog {
  ZN_CLASS(TSendReportDialog, TZnMasterDialog)

 public:
  explicit TSendReportDialog(TComponent* owner = nullptr);

  TZnEdit& NameEdit() const { return *name_; }
  TZnEdit& EMailEdit() const { return *email_; }
  TZnEdit& RecipientEdit() const { return *recipient_; }
  TZnMemo& TextMemo() const { return *text_; }
  TZnCheckBox& DontShowCheck() const { return *dontShow_; }

  // The one page, when none is shown yet.
  TZnMasterPage* GetNextPage() override { return CurrentPage() == nullptr ? page_ : nullptr; }
  void LoadControls() override;
  // OK: SendFeedback.
  void ApplyChanges() override;
  // Stores the check box first, whatever closes the dialog.
  void CloseQuery(bool& canClose) override;
  void SendFeedback();

 private:
  void StoreDontShow();

  TZnMasterPage* page_ = nullptr;  // owned by the dialog
  TZnEdit* name_ = nullptr;  // on the page
  TZnEdit* email_ = nullptr;
  TZnEdit* recipient_ = nullptr;
  TZnMemo* text_ = nullptr;
  TZnCheckBox* dontShow_ = nullptr;
};

class TSendReportPlugin : public TCoreClientPlugin {
  ZN_CLASS(TSendReportPlugin, TCoreClientPlugin)

 public:
  TSendReportPlugin();

  const std::string Caption;
  const std::string Description;
  const std::string ImageName = "mail-forward";
  const std::string Category;

  TZnAction& ReportAction() const { return *action_; }
  // The dialog, modal; after OK the notice of success.
  void ShowReportDialog();
  void SessionStarted() override;
  // Hears the login's logout and exit signals, once; nothing without a login plug-in.
  void ConnectLogin();

 protected:
  void AfterConstruction() override;

 private:
  void OnLoginSignal(TObject* sender, intptr_t param);

  TZnAction* action_ = nullptr;  // a component of the plug-in
  bool loginConnected_ = false;
};

// "Name", "EMail" and "DontShow" of the store.
bool ReportDontShow();

void RegisterSendReportPlugin();

}  // namespace zn
