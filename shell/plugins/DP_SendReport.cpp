#include "shell/plugins/DP_SendReport.h"

#include <memory>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/lists/ZnAction.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/AppConfig.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/LongJobs.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "session/client/ClientApplication.h"
#include "session/client/ClientSession.h"
#include "shell/login/DP_Login.h"
#include "shell/plugins/DP_LoginClient.h"
#include "shell/plugins/ServicePlugins.h"
#include "shell/plugins/platform/SmtpClient.h"

namespace zn {

namespace {

constexpr uint16_t kSmtpPort = 25;
uint16_t gPort = kSmtpPort;
std::string gCaFile;

std::string Setting(std::string_view key) { return AppConfigValue("common", key).ReadString(""); }

std::string JoinLines(std::initializer_list<std::string> lines) {
  std::string text;
  bool first = true;
  for (const std::string& line : lines) {
    if (!first) text += "\r\n";
    text += line;
    first = false;
  }
  return text;
}

std::string ApplicationTitle() {
  if (ClientApplication != nullptr) return ClientApplication->Title();
  return std::string();
}

}  // namespace

void SetReportSmtpPort(uint16_t port) { gPort = port != 0 ? port : kSmtpPort; }
uint16_t ReportSmtpPort() { return gPort; }
void SetReportSmtpCaFile(std::string caFile) { gCaFile = std::move(caFile); }

std::string CleanHeaderText(std::string_view text) {
  std::string clean;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) continue;
    clean += c;
  }
  return clean;
}

bool IsPlainAddress(std::string_view text) {
  const size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == text.size()) return false;
  if (text.find('@', at + 1) != std::string_view::npos) return false;
  return text.find_first_of(" \t<>") == std::string_view::npos;
}

std::string TFeedbackMessage::Data() const { return Header + "\r\n\r\n" + Body; }

TFeedbackMessage MakeFeedbackMessage(std::string_view name, std::string_view email, std::string_view text) {
  const std::string sender = Setting("ReportSender");
  const std::string recipient = Setting("ReportMail");
  std::string address = Trim(CleanHeaderText(email));
  if (!IsPlainAddress(address)) address = sender;
  std::string shownName = Trim(CleanHeaderText(name));
  if (shownName.empty()) shownName = "Аноним"_cp;
  const std::string from = shownName + "<" + address + ">";
  TFeedbackMessage message;
  message.Header = JoinLines({"Date: " + DateTimeToStr(Now()), "Content-Type: text/plain; charset=windows-1251",
                              "From: " + from, "To: " + recipient,
                              "Subject: Отзыв о программе "_cp + ApplicationTitle()});
  const TDeclaration* declaration = OMGlobal() != nullptr ? OMGlobal()->GetDeclaration() : nullptr;
  message.Body = JoinLines(
      {"UID задачи: "_cp + (declaration != nullptr ? declaration->GUID : std::string()),
       "Версия метаданных в задаче: "_cp + IntToStr(declaration != nullptr ? declaration->VersionNum : 0),
       "UID метаданных: "_cp + (declaration != nullptr ? declaration->Version : std::string()),
       "Конструктор: "_cp + IntToStr(declaration != nullptr ? declaration->MetaConstructorVersion : 0),
       "Версия приложения: "_cp + AppConfigValue("common", "AppVersion").ReadString("1.0.0"), "",
       std::string(text)});
  return message;
}

bool ReportDontShow() {
  TConfigStore store(kSendReportStore);
  return CellToBool(store.ReadCell("DontShow"), false);
}

// --- TSendReportDialog ------------------------------------------------------------------

TSendReportDialog::TSendReportDialog(TComponent* owner) : TZnMasterDialog(owner) {
  GetCaption()->SetText("Ваш отзыв о программе"_cp);
  GetIcon()->SetImageName("mail-forward");
  SetBounds(Left(), Top(), 640, 480);
  SetButtons(dbOk | dbCancel);
  OkAction().SetCaption("Отправить"_cp);
  OkAction().SetHint("Отправить ваше сообщение разработчикам по электронной почте"_cp);
  OkAction().SetImageName("mail-forward");
  CancelAction().SetVisible(false);
  CancelButton().SetVisible(false);
  page_ = AddPage(
      "Пожалуйста напишите свой отзыв о нашей программе. Это поможет нам сделать программу лучше. Заранее "
      "спасибо. Разработчики."_cp,
      "edit");
  TZnLayout* column = TZnLayout::CreateFor(page_, false, lkColumn);
  column->SetSpacing(4);
  column->SetMargin(4);
  TBuilderTarget target(*column);
  recipient_ = AddEdit("Получатель отзыва"_cp, ckTop);
  recipient_->SetOptions(recipient_->Options() | opReadOnly);
  name_ = AddEdit("Ваше имя (не обязательно)"_cp, ckTop);
  email_ = AddEdit("Ваш e-mail (не обязательно, для обратной связи)"_cp, ckTop);
  text_ = AddMemo(true, "Ваш отзыв"_cp, ckTop);
  dontShow_ = AddCheckBox("Больше не показывать это окно"_cp, nullptr);
}

void TSendReportDialog::LoadControls() {
  TZnMasterDialog::LoadControls();
  TConfigStore store(kSendReportStore);
  dontShow_->SetChecked(CellToBool(store.ReadCell("DontShow"), false) ? 1 : 0);
  name_->SetTextNoEvent(CellToStr(store.ReadCell("Name")));
  email_->SetTextNoEvent(CellToStr(store.ReadCell("EMail")));
  recipient_->SetTextNoEvent(Setting("ReportMail"));
}

void TSendReportDialog::StoreDontShow() {
  TConfigStore store(kSendReportStore);
  store.WriteCell("DontShow", BoolToCell(dontShow_->IsChecked() ? 1 : 0));
}

void TSendReportDialog::CloseQuery(bool& canClose) {
  StoreDontShow();
  TZnMasterDialog::CloseQuery(canClose);
}

void TSendReportDialog::ApplyChanges() {
  TZnMasterDialog::ApplyChanges();
  // OK applies before the dialog asks whether it may close: a failed send leaves the
  // check box stored all the same.
  StoreDontShow();
  SendFeedback();
}

void TSendReportDialog::SendFeedback() {
  {
    TConfigStore store(kSendReportStore);
    store.WriteCell("Name", StrToCell(name_->Text().Text()));
    store.WriteCell("EMail", StrToCell(email_->Text().Text()));
  }
  TLongJob job(kSendReportJobId, "Отправка отзыва"_cp, ljkUnknown, 0, 0);
  const TFeedbackMessage message =
      MakeFeedbackMessage(name_->Text().Text(), email_->Text().Text(), text_->Text().Text());
  TSmtpMail mail;
  mail.Host = Setting("ReportSmtpHost");
  mail.Port = ReportSmtpPort();
  mail.Login = Setting("ReportSmtpLogin");
  mail.Password = Setting("ReportSmtpPassword");
  mail.AllowPlainLogin = AppConfigValue("common", "ReportSmtpPlainLogin").ReadBool(false);
  mail.Sender = Setting("ReportSender");
  mail.Recipients = {Setting("ReportMail")};
  mail.Data = message.Data();
  mail.CaFile = gCaFile;
  SendSmtpMail(mail);
}

// --- TSendReportPlugin ------------------------------------------------------------------

TSendReportPlugin::TSendReportPlugin()
    : Caption("Отзыв пользователя"_cp), Description("Отправить Ваш отзыв о программе разработчикам"_cp),
      Category("Системные"_cp) {
  action_ = TZnAction::CreateInCategory(this, Category, Caption, Description, ImageName,
                                        [this](TObject*) { ShowReportDialog(); });
  if (auto* host = dynamic_cast<TClientSessionHost*>(Application())) host->AddMainActions({action_});
}

void TSendReportPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  ConnectLogin();
}

void TSendReportPlugin::ConnectLogin() {
  if (loginConnected_ || Application() == nullptr) return;
  auto* login = dynamic_cast<TAppLoginPlugin*>(Application()->FindPlugin(TAppLoginPlugin::StaticClass()));
  auto* client = login != nullptr ? dynamic_cast<TLoginClient*>(login->ClientHalf()) : nullptr;
  if (client == nullptr) return;
  GetConnections()->Connect(client->LogoutSignal(), SignalMethod<&TSendReportPlugin::OnLoginSignal>(this));
  GetConnections()->Connect(client->ExitSignal(), SignalMethod<&TSendReportPlugin::OnLoginSignal>(this));
  loginConnected_ = true;
}

void TSendReportPlugin::OnLoginSignal(TObject*, intptr_t) {
  if (!ReportDontShow()) action_->Execute();
}

void TSendReportPlugin::ShowReportDialog() {
  auto dialog = std::make_unique<TSendReportDialog>();
  auto* host = dynamic_cast<TClientSessionHost*>(Application());
  if (TZnCustomPanel* mainPanel = host != nullptr ? host->GetMainPanel() : nullptr) {
    dialog->SetParent(mainPanel);
  } else {
    AttachToMainForm(*dialog);
  }
  dialog->SetPlaceAction(action_);
  if (!dialog->Execute()) return;
  ShowNotice("Отзыв успешно отправлен"_cp, "Большое спасибо"_cp, "mail-forward");
}

void TSendReportPlugin::SessionStarted() {
  ConnectLogin();
  auto* session = Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session != nullptr) session->AddToolbarActions({action_});
  action_->SetEnabled(true);
}

void RegisterSendReportPlugin() { RegisterPluginClassOnce(TSendReportPlugin::StaticClass()); }

}  // namespace zn
