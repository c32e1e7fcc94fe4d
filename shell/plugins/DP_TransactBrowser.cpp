#include "shell/plugins/DP_TransactBrowser.h"

#include <algorithm>
#include <utility>

#include "controls/lists/ZnAction.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/SysUtils.h"
#include "session/client/ClientSession.h"
#include "shell/plugins/DP_TransactBrowserSrv.h"

namespace zn {

namespace {

TTransactBrowserPlugin* gInstance = nullptr;

}  // namespace

TTransactRange TransactRange(std::string_view fromText, std::string_view toText, int32_t last) {
  TTransactRange range;
  range.From = StrToInt(Trim(fromText));
  const std::string to = Trim(toText);
  TRegExpr relative("^\\+(\\d+)$");
  if (relative.Exec(to)) {
    range.To = range.From + StrToInt(relative.Match(1));
  } else {
    range.To = StrToInt(to);
  }
  range.To = std::min(range.To, last);
  range.From = std::min(range.From, range.To);
  return range;
}

TTransactRange DefaultTransactRange(int32_t last) {
  return TTransactRange{last > 500 ? last - 500 : 1, last};
}

TTransactFilter::TTransactFilter(std::string_view text, bool regularExpression) {
  if (text.empty()) return;
  expression_ = std::make_unique<TRegExpr>(regularExpression ? std::string(text) : MaskToRegExpr(text));
  expression_->Compile();
}

bool TTransactFilter::Passes(const TTransactRow& row) {
  if (!expression_) return true;
  for (const std::string* text : {&row.Number, &row.Time, &row.User, &row.Text})
    if (expression_->Exec(*text)) return true;
  return false;
}

void CheckTransactFilter(std::string_view text, bool regularExpression) {
  if (text.empty() || !regularExpression) return;
  try {
    TRegExpr test{std::string(text)};
    test.Compile();
  } catch (const ERegExpr&) {
    RaiseError("Не правильно задано регулярное выражение"_cp);
  }
}

std::string TransactExportText(const std::vector<TTransactRow>& rows) {
  std::string text;
  for (const TTransactRow& row : rows)
    text += row.Number + "\t" + row.Time + "\t" + row.User + "\t" + row.Text + "\r\n";
  return text;
}

// --- TTransactBrowserPlugin ----------------------------------------------------------

TTransactBrowserPlugin::TTransactBrowserPlugin()
    : Caption("Просмотр транзакций"_cp),
      Description("Показывает диалог просмотра транзакций."_cp),
      Category("Администратор"_cp) {
  SetChannelNames(kTransactClientChannel, kTransactServerChannel);
  gInstance = this;
  action_ = TZnAction::CreateInCategory(this, Category, "Список транзакций"_cp,
                                        "Список транзакций"_cp, ImageName, [](TObject*) {});
  action_->SetEnabled(false);
  if (auto* host = dynamic_cast<TClientSessionHost*>(Application())) host->AddMainActions({action_});
}

TTransactBrowserPlugin::~TTransactBrowserPlugin() {
  if (gInstance == this) gInstance = nullptr;
}

TTransactBrowserPlugin* TTransactBrowserPlugin::Instance() { return gInstance; }

void TTransactBrowserPlugin::SessionStarted() {
  TCoreNetworkClientPlugin::SessionStarted();
  auto* session = Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session == nullptr) return;
  session->AddToolbarActions({action_});
  action_->SetEnabled(MayBrowseTransactions(session->LoginInfo.UserKind, session->LoginInfo.UserName));
}

void TTransactBrowserPlugin::SessionEnding() {
  TCoreNetworkClientPlugin::SessionEnding();
  cache_.clear();
  last_.reset();
  action_->SetEnabled(false);
}

TObjMaker& TTransactBrowserPlugin::CallServer(int32_t command, std::initializer_list<TMakerArg> args) {
  if (Connection() == nullptr) RaiseError("Транспорт приложения не создан"_cp);
  return Connection()->SendCall(command, args);
}

int32_t TTransactBrowserPlugin::LastTransactionNumber() {
  return CallServer(kTbLastNumber, {}).ReadInt(1);
}

PCell TTransactBrowserPlugin::GetTransactionRows(int32_t number, bool detailed) {
  if (detailed) {
    auto found = cache_.find(number);
    if (found != cache_.end()) return found->second.get();
  }
  PCell block = CallServer(kTbRows, {number, detailed}).GetCell(1);
  last_.reset(block != nullptr ? CellCopy(block) : nullptr);
  if (!detailed || !last_) return last_.get();
  auto [place, added] = cache_.emplace(number, std::move(last_));
  return place->second.get();
}

std::vector<TTransactRow> TTransactBrowserPlugin::ListRows(
    const TTransactRange& range, TTransactFilter& filter,
    const std::function<bool(int32_t step)>& cancelled) {
  std::vector<TTransactRow> rows;
  for (int32_t k = range.From; k <= range.To; ++k) {
    if (cancelled && cancelled(k - range.From)) break;
    PCell block = GetTransactionRows(k, true);
    if (block == nullptr) continue;
    auto lines = TObjMaker::CreateOn(block, false);
    for (int32_t i = 1; lines->IsNode(i); ++i) {
      TMakerLevel line(*lines, i);
      TTransactRow row{IntToStr(k), DateTimeToStr(lines->ReadFloat(1)), lines->ReadStr(2),
                       lines->ReadStr(3)};
      if (filter.Passes(row)) rows.push_back(std::move(row));
    }
  }
  return rows;
}

void RegisterTransactBrowser() {
  TClassList& registry = GetPluginClasses();
  for (int32_t i = 0; i < registry.GetCount(); ++i)
    if (&registry.GetItem(i) == &TTransactBrowserPlugin::StaticClass()) return;
  registry.RegisterClass(TTransactBrowserPlugin::StaticClass());
}

}  // namespace zn
