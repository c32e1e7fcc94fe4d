#include "shell/plugins/DP_TransactBrowser.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnFileDialogs.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnEdit.h"
#include "controls/lists/ZnTree.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/LongJobs.h"
#include "foundation/platform/FileSystem.h"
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
                                        "Список транзакций"_cp, ImageName,
                                        [this](TObject*) { ShowList(); });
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

TTransactListDialog* TTransactBrowserPlugin::ShowList() {
  auto* dialog = new TTransactListDialog(*this, this);
  auto* host = dynamic_cast<TClientSessionHost*>(Application());
  if (TZnCustomPanel* main = host != nullptr ? host->GetMainPanel() : nullptr) {
    dialog->SetParent(main);
  } else {
    AttachToMainForm(*dialog);
  }
  dialog->SetPlaceAction(action_);
  dialog->Show();
  return dialog;
}

// --- TTBFilterDialog -------------------------------------------------------------------------

TTBFilterDialog::TTBFilterDialog(TComponent* owner) : TZnPropDialog(owner) {
  GetCaption()->SetText("Настройка фильтра"_cp);
  GetIcon()->SetImageName("filter");
  SetPosition(poParentCenter);
  SetButtons(dbOk | dbCancel);
  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  edit_ = AddEdit("Фильтр"_cp, ckTop);
  flag_ = AddCheckBox("Фильтр - регулярное выражение"_cp, nullptr);
  FitHeightToContent();
  SetFocusedControl(edit_);
}

TTBFilterDialog::~TTBFilterDialog() { MarkDestroying(); }

void TTBFilterDialog::LoadControls() {
  TZnPropDialog::LoadControls();
  edit_->SetTextNoEvent(FilterText);
  flag_->SetChecked(RegularExpression ? 1 : 0);
}

void TTBFilterDialog::ApplyChanges() {
  TZnPropDialog::ApplyChanges();
  const std::string text = edit_->Text().Text();
  const bool flag = flag_->IsChecked();
  CheckTransactFilter(text, flag);
  FilterText = text;
  RegularExpression = flag;
}

// --- TTransactListDialog ---------------------------------------------------------------------

TTransactListDialog::TTransactListDialog(TTransactBrowserPlugin& plugin, TComponent* owner)
    : TZnCustomListDialog(owner), plugin_(plugin) {
  GetCaption()->SetText("Список транзакций"_cp);
  GetIcon()->SetImageName("scroll:special_field");
  SetButtons(0);
  SetBounds(Left(), Top(), 700, 450);
  {
    TBuilderTarget target(*ToolBar().OwnLayout());
    from_ = AddEdit("C"_cp, ckLeft);
    to_ = AddEdit("По"_cp, ckLeft);
    total_ = AddEdit("Всего"_cp, ckLeft);
    total_->SetTransparent(true);
    total_->SetOptions(total_->Options() | opReadOnly);
  }
  for (TZnEdit* edit : {from_, to_, total_}) edit->SetBounds(edit->Left(), edit->Top(), 70, edit->Height());
  ToolBar().AddSpacer();
  refreshButton_ = ToolBar().AddButton("apply", "Обновить список"_cp, [this](TObject*, const TZnClickRecord&) { Refresh(); });
  filterButton_ = ToolBar().AddButton("filter", "Фильтр"_cp, [this](TObject*, const TZnClickRecord&) { EditFilter(); });
  ToolBar().AddSpacer();
  saveButton_ = ToolBar().AddButton("filesave", "Сохранить в файл"_cp, [this](TObject*, const TZnClickRecord&) { SaveToFile(); });

  TZnTree& list = List();
  list.SetListStyle();
  list.SetStripedRows(true);
  list.SetRowSelect(true);
  list.SetShowHeader(true);
  list.AddColumn("№"_cp, "", 50);
  list.AddColumn("Время"_cp, "", 50);
  list.AddColumn("Пользователь"_cp, "", 50);
  list.AddColumn("Описание"_cp, "", 500);
  refreshAction_ = TZnAction::CreateInCategory(this, "", "Обновить список"_cp, "Обновить список"_cp,
                                               "apply", [this](TObject*) { Refresh(); });
  popup_ = new TZnPopupMenu(this);
  TZnMenuItem::CreateForAction(popup_, refreshAction_);
  list.SetPopupMenu(popup_);
}

TTransactListDialog::~TTransactListDialog() {
  MarkDestroying();
  List().SetPopupMenu(nullptr);
}

void TTransactListDialog::LoadControls() {
  TZnCustomListDialog::LoadControls();
  const int32_t last = plugin_.LastTransactionNumber();
  total_->SetTextNoEvent(IntToStr(last));
  if (firstShow_) {
    firstShow_ = false;
    const TTransactRange range = DefaultTransactRange(last);
    from_->SetTextNoEvent(IntToStr(range.From));
    to_->SetTextNoEvent(IntToStr(range.To));
  }
  Refresh();
}

void TTransactListDialog::Refresh() {
  const TTransactRange asked = TransactRange(from_->Text().Text(), to_->Text().Text(),
                                             std::numeric_limits<int32_t>::max());
  TTransactFilter filter(filterText_, regularExpression_);
  const int32_t last = plugin_.LastTransactionNumber();
  TTransactRange range = asked;
  range.To = std::min(range.To, last);
  range.From = std::min(range.From, range.To);
  TLongJob job(kTransactJobId, "Обновление списка транзакций"_cp, ljkCounted, 0,
               std::max(range.To - range.From + 1, 0));
  TZnTree& list = List();
  list.BeginUpdate();
  try {
    list.Items().Clear();
    const std::vector<TTransactRow> rows = plugin_.ListRows(range, filter, [&job](int32_t step) {
      job.SetProgress(step, "");
      return job.Cancelled.load();
    });
    for (const TTransactRow& row : rows) {
      TZnTreeItem* item = TZnTreeItem::Create(&list, row.Number, "");
      item->GetValue(1).GetText().SetText(row.Time);
      item->GetValue(2).GetText().SetText(row.User);
      item->GetValue(3).GetText().SetText(row.Text);
    }
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

void TTransactListDialog::SetFilter(std::string_view text, bool regularExpression) {
  filterText_ = std::string(text);
  regularExpression_ = regularExpression;
  Refresh();
}

void TTransactListDialog::EditFilter() {
  auto dialog = std::make_unique<TTBFilterDialog>();
  if (Parent() != nullptr) {
    dialog->SetParent(Parent());
  } else {
    AttachToMainForm(*dialog);
  }
  dialog->FilterText = filterText_;
  dialog->RegularExpression = regularExpression_;
  if (dialog->ShowModal() != 1) return;
  SetFilter(dialog->FilterText, dialog->RegularExpression);
}

std::vector<TTransactRow> TTransactListDialog::Rows() const {
  std::vector<TTransactRow> rows;
  TZnTreeItemList& items = List().Items();
  for (int32_t i = 0; i < items.Count(); ++i) {
    auto* item = dynamic_cast<TZnTreeItem*>(items.GetItem(i));
    if (item == nullptr) continue;
    rows.push_back({item->GetText().Text(), item->GetValue(1).GetText().Text(),
                    item->GetValue(2).GetText().Text(), item->GetValue(3).GetText().Text()});
  }
  return rows;
}

void TTransactListDialog::SaveToFile() {
  TFileDialogParams params;
  params.Title = "Сохранение списка транзакций в файл"_cp;
  params.DefaultExt = "txt";
  params.Filter = "Текстовый файл (*.txt)|*.txt|Все файлы (*.*)|*.*"_cp;
  std::string file;
  if (!SaveFileDialog(params, file)) return;
  const std::string text = TransactExportText(Rows());
  WriteFileAtomic(file, text.data(), text.size());
}

void RegisterTransactBrowser() {
  TClassList& registry = GetPluginClasses();
  for (int32_t i = 0; i < registry.GetCount(); ++i)
    if (&registry.GetItem(i) == &TTransactBrowserPlugin::StaticClass()) return;
  registry.RegisterClass(TTransactBrowserPlugin::StaticClass());
}

}  // namespace zn
