/*
 * Gives the document store its user interface: a catalogue action in the client application and
 * modal dialogs that work on documents by id. The plug-in being served is kept in one shared
 * pointer, set while a client half is alive, and the dialogs reach it through ClientBlobStore for
 * each operation. Dialog actions call the plug-in and then reload from it where the result may
 * differ, so the controls show what the store reports and not a locally tracked state. The list
 * dialogs open the information dialog for a row and refill themselves when it closes.
 */
#include "dataparts/DP_BlobStore.h"

#include <memory>
#include <vector>

#include "controls/core/ZnImagePanel.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnFileDialogs.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/DP_Users.h"
#include "dataparts/net/DP_Users.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/SysUtils.h"
#include "session/client/ClientSession.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

namespace {

// The plug-in whose client half is alive (one client application per process).
TBlobStorePlugin* gClientStore = nullptr;

std::string ShortDate(TDateTime time) { return FormatDateTime(FormatSettings().ShortDateFormat, time); }

// A name and a date joined by one space; nothing for neither.
std::string NameAndDate(std::string_view name, TDateTime time) {
  return std::string(name) + " " + ShortDate(time);
}

// Creates the tree through the form builder, which puts it into the current layout. The callers
// therefore have a TBuilderTarget in scope, and the place of the call among the other Add calls
// decides where the list appears.
TZnTree* AddColumnList(std::initializer_list<std::pair<std::string_view, int32_t>> columns) {
  TZnTree* list = AddTree(true, "", ckLeft);
  for (const auto& [caption, width] : columns) list->AddColumn(caption, "", width);
  list->SetShowHeader(true);
  list->SetRowSelect(true);
  return list;
}

// The client half: the catalogue action, the file-open dialog and the catalogue.
class TBlobStoreClient : public TBlobStoreClientHalf {
 public:
  explicit TBlobStoreClient(TBlobStorePlugin& plugin) : plugin_(plugin) {
    action_.reset(TZnAction::CreateInCategory(nullptr, "", "", "", "",
                                              [this](TObject*) { plugin_.ShowCatalogue(); }));
    // An application that is not a client session host gets no catalogue action, but its plug-in
    // is still published below for the dialogs.
    if (auto* host = dynamic_cast<TClientSessionHost*>(plugin.Application()))
      host->AddMainActions({action_.get()});
    gClientStore = &plugin;
  }
  ~TBlobStoreClient() override {
    // A newer client half may have replaced the pointer already; clearing it without this test
    // would cut off the live plug-in.
    if (gClientStore == &plugin_) gClientStore = nullptr;
  }

  bool ChooseFile(std::string& fileName) override {
    TFileDialogParams params;
    return OpenFileDialog(params, fileName);
  }
  void ShowCatalogue() override {
    // The catalogue is opened for browsing here, so the id that ChooseBlob hands back is dropped.
    int32_t id = 0;
    ChooseBlob(false, action_.get(), id);
  }

 private:
  TBlobStorePlugin& plugin_;
  std::unique_ptr<TZnAction> action_;
};

}  // namespace

TBlobStorePlugin& ClientBlobStore() {
  if (gClientStore == nullptr) RaiseError("Нет плагина хранилища документов"_cp);
  return *gClientStore;
}

// --- TIdTreeItem -----------------------------------------------------------------------

TIdTreeItem* TIdTreeItem::Add(TZnTree& list, int32_t id, std::initializer_list<std::string_view> texts) {
  // The texts fill the columns from 0 upwards, and the row joins the list only after its id and
  // texts are set.
  auto* item = new TIdTreeItem();
  item->Id = id;
  int32_t column = 0;
  for (std::string_view text : texts) item->GetValue(column++).GetText().SetText(text);
  item->SetOwner(&list);
  return item;
}

std::string TIdTreeItem::ColumnText(int32_t column) { return GetValue(column).GetText().Text(); }

int32_t SelectedId(TZnTree& list) {
  // The cast gives null both for no selection and for a row of another type, so either case
  // answers 0.
  auto* item = dynamic_cast<TIdTreeItem*>(list.GetSelected());
  return item != nullptr ? item->Id : 0;
}

// --- TBlobInfoDialog -------------------------------------------------------------------

TBlobInfoDialog::TBlobInfoDialog(int32_t id, TComponent* owner) : TZnCustomDialog(owner), id_(id) {
  GetCaption()->SetText("Информация о документе"_cp);
  GetIcon()->SetImageName("res>info");
  SetButtons(0);
  SetPosition(poParentCenter);
  // Builds an action owned by the dialog from a step without parameters. The steps capture the
  // dialog and read its fields when clicked, so they may name controls that are created further
  // down.
  const auto action = [this](std::string_view caption, std::string_view image, std::string_view hint,
                             std::function<void()> step) {
    return TZnAction::CreateInCategory(this, "", caption, hint, image,
                                       [step = std::move(step)](TObject*) { step(); });
  };
  // Opening for reading is not followed by Reload, unlike the steps below that change the
  // check-out state.
  view_ = action("Просмотр"_cp, "view", "", [this] { ClientBlobStore().OpenDocument(id_, kBlobModeRead); });
  modify_ = action("Модифицировать"_cp, "edit", "", [this] {
    ClientBlobStore().OpenDocument(id_, kBlobModeModify);
    Reload();
  });
  checkIn_ = action("Применить"_cp, "res>ok", "", [this] {
    ClientBlobStore().CheckIn(id_);
    Reload();
  });
  cancel_ = action("Отменить"_cp, "res>cancel", "", [this] {
    ClientBlobStore().CancelCheckout(id_);
    Reload();
  });
  takeAway_ = action("Забрать"_cp, "res>error", "Забрать документ у пользователя, который его редактирует."_cp,
                     [this] { TakeAway(); });
  versionView_ = action("Просмотр"_cp, "view", "", [this] {
    if (TZnCustomTreeItem* row = versions_->GetSelected())
      ClientBlobStore().OpenDocument(id_, kBlobModeRead, row->GetIndex() + 1);
  });
  rollback_ = action("Откат"_cp, "arrows\\reference", "", [this] { Rollback(); });
  versionMenu_ = new TZnPopupMenu(this);
  TZnMenuItem::CreateForAction(versionMenu_, versionView_);
  TZnMenuItem::CreateForAction(versionMenu_, rollback_);

  TBuilderTarget target(ContentLayout());
  ContentLayout().SetMargin(4);
  ContentLayout().SetSpacing(4);
  // The button sends the field's text as it stands at the moment of the click. The document is not
  // reloaded afterwards.
  nameField_ = AddDataField("res>apply", "Имя файла"_cp, ckLeft, [this](TObject*) {
    ClientBlobStore().Rename(id_, nameField_->Text().Text());
  });
  if (TZnButton* button = nameField_->FirstButton()) button->SetHint("Применить новое имя документа."_cp);
  status_ = AddLabel("", "", TTextStyle{});
  auto font = std::make_unique<TZnFont>();
  font->SetStyle(fsBold);
  font->SetSize(12);
  status_->Text().SetKFont(std::move(font));
  status_->Text().UseTextColor = true;
  status_->Text().TextColor = static_cast<TColor>(0x8000);
  status_->SetBounds(0, 0, 250, 24);
  status_->SetLayoutWidth(250);
  status_->SetLayoutHeight(24);
  status_->SetHeightMode(2);
  TZnToolBar* buttons = AddToolBar(0, 0, -1);
  for (TZnAction* a : {view_, modify_, checkIn_, cancel_}) buttons->AddActionButton(a);
  // The button is remembered because ShowTakeAway has to hide it separately from its action.
  takeAwayButton_ = buttons->AddActionButton(takeAway_);
  // gbPush makes the group box the current layout, so the tool bar and the list that follow land
  // inside it until PopLayout.
  TZnGroupBox* history = AddGroupBox("История документа"_cp, gbColumn | gbPush);
  TZnToolBar* versionTools = AddToolBar(0, 0, -1);
  versionTools->AddActionButton(versionView_);
  versionTools->AddActionButton(rollback_);
  versions_ = AddColumnList({{"№"_cp, 30}, {"Пользователь"_cp, 150}, {"Время"_cp, 140}});
  versions_->SetPopupMenu(versionMenu_);
  versions_->OnSelectionChange = [this](TZnCustomTree&) { UpdateVersionActions(); };
  // The list keeps its height inside the group box, which fits around it.
  versions_->SetLayoutHeight(300);
  versions_->SetHeightMode(2);
  (void)history;
  PopLayout();
  SetBounds(Left(), Top(), 480, 500);
  // The list is still empty, so this disables both version actions until a row is selected.
  UpdateVersionActions();
}

TBlobInfoDialog::~TBlobInfoDialog() {
  // The list is a child that the base class destroys after this body. Its handler captures this
  // dialog, and a selection change during that teardown would run it on a partly destroyed object.
  if (versions_ != nullptr) versions_->OnSelectionChange = nullptr;
}

// The constructor only builds the controls; the document is read from the store for the first time
// here.
void TBlobInfoDialog::LoadControls() {
  TZnCustomDialog::LoadControls();
  Reload();
}

void TBlobInfoDialog::ShowTakeAway(bool shown) {
  takeAway_->SetVisible(shown);
  // The tool bar keeps its buttons' places: the button follows the action itself.
  if (takeAwayButton_ != nullptr) takeAwayButton_->SetVisible(shown);
}

void TBlobInfoDialog::UpdateVersionActions() {
  const bool selected = versions_ != nullptr && versions_->GetSelected() != nullptr;
  versionView_->SetEnabled(selected);
  rollback_->SetEnabled(selected);
}

// Rebuilds the whole dialog from the store's answer: rows are cleared first, then the action
// states follow from the holder, then the versions are listed. Both ways out end the list update
// and refresh the version actions, because clearing the rows removes the selection they depend on.
void TBlobInfoDialog::Reload() {
  TBlobStorePlugin& store = ClientBlobStore();
  TBlobInfo info;
  versions_->BeginUpdate();
  versions_->Items().Clear();
  if (!store.GetBlobInfo(id_, info, false)) {
    nameField_->Text().SetText("");
    status_->Text().SetText("Нет объекта"_cp);
    for (TZnAction* a : {view_, modify_, checkIn_, cancel_}) a->SetEnabled(false);
    ShowTakeAway(false);
    versions_->EndUpdate();
    UpdateVersionActions();
    return;
  }
  // An earlier Reload may have disabled some of these, so all four are enabled again and the
  // branches below only take away. For user 7, a document held by 7 keeps all four, one held by 9
  // keeps only viewing and gains the take-away button, and a free one keeps viewing and modifying.
  for (TZnAction* a : {view_, modify_, checkIn_, cancel_}) a->SetEnabled(true);
  ShowTakeAway(false);
  nameField_->Text().SetText(info.Name);
  const int32_t me = store.GetUserId();
  if (info.CheckoutUser != 0 && info.CheckoutUser == me) {
    status_->Text().SetText(Format("Можно модифицировать. Объект взят %s."_cp, {DateTimeToStr(info.CheckoutTime)}));
  } else if (info.CheckoutUser != 0) {
    status_->Text().SetText(Format("Модифицируется пользователем: %s %s"_cp,
                                   {info.CheckoutUserName, DateTimeToStr(info.CheckoutTime)}));
    for (TZnAction* a : {modify_, checkIn_, cancel_}) a->SetEnabled(false);
    ShowTakeAway(true);
  } else {
    status_->Text().SetText("Доступен для чтения и модификации."_cp);
    cancel_->SetEnabled(false);
    checkIn_->SetEnabled(false);
  }
  // Versions count from 1 up to and including VersionCount; a count of 0 leaves the history empty.
  for (int32_t number = 1; number <= info.VersionCount; ++number) {
    TBlobVersionInfo version;
    if (!store.GetVersionInfo(id_, number, version)) continue;
    // The row's Id holds the version number here, not a document id as in the other two dialogs.
    TIdTreeItem::Add(*versions_, number, {IntToStr(number), version.UserName, DateTimeToStr(version.Time)});
  }
  versions_->EndUpdate();
  UpdateVersionActions();
}

void TBlobInfoDialog::TakeAway() {
  // The store is touched only after the user agrees, since the other user's unapplied changes are
  // lost. Reload then shows the new holder's state.
  if (!AskConfirmation("Забрать документ, редактируемый другим пользователем?"_cp,
                       "При выполнении данной операции, все непримененные изменения данного "
                       "документа бедут утеряны."_cp))
    return;
  ClientBlobStore().TakeAway(id_);
  Reload();
}

void TBlobInfoDialog::Rollback() {
  TZnCustomTreeItem* row = versions_->GetSelected();
  if (row == nullptr) return;
  if (!AskConfirmation("Откат к заданномой версии файла"_cp, "Вы уверены?"_cp)) return;
  // The position is taken before Reload, which empties the list that the row belongs to; the row
  // must not be used after that.
  const int32_t position = row->GetIndex();
  ClientBlobStore().Rollback(id_, position + 1);
  Reload();
  // The same place is selected again if the reloaded list still reaches it. A shorter or empty
  // list is left without a selection.
  if (position < versions_->Items().Count())
    versions_->SetSelected(versions_->Items().GetItem(position));
}

// --- TBlobListDialog -------------------------------------------------------------------

TBlobListDialog::TBlobListDialog(bool chooseMode, TComponent* owner)
    : TZnCustomDialog(owner), chooseMode_(chooseMode) {
  GetCaption()->SetText("Каталог документов в базе"_cp);
  GetIcon()->SetImageName("scroll::::view");
  SetButtons(dbOk | dbCancel);
  add_ = TZnAction::CreateInCategory(this, "", "Добавить документ"_cp, "", "add",
                                     [this](TObject*) { AddDocument(); });
  view_ = TZnAction::CreateInCategory(this, "", "Просмотр"_cp, "", "view",
                                      [this](TObject*) { ViewDocument(); });
  menu_ = new TZnPopupMenu(this);
  TZnMenuItem::CreateForAction(menu_, add_);
  TZnMenuItem::CreateForAction(menu_, view_);

  TBuilderTarget target(ContentLayout());
  ContentLayout().SetMargin(4);
  ContentLayout().SetSpacing(4);
  TZnToolBar* tools = AddToolBar(0, 0, -1);
  tools->AddActionButton(add_);
  tools->AddActionButton(view_);
  list_ = AddColumnList({{"№"_cp, 50}, {"Документ"_cp, 170}, {"Последняя версия"_cp, 140}, {"Модифицируется"_cp, 140}});
  list_->SetPopupMenu(menu_);
  // Viewing needs a row, so its action follows the selection. The handler captures the dialog and
  // is therefore removed in the destructor.
  list_->OnSelectionChange = [this](TZnCustomTree&) { view_->SetEnabled(list_->GetSelected() != nullptr); };
  AddGroupBox("Фильтр"_cp, gbColumn | gbPush);
  onlyModified_ = AddCheckBox("Показать только модифицируемые"_cp, [this](TObject*) { Fill(); });
  userField_ = AddDataField("view", "Пользователем"_cp, ckLeft, [this](TObject*) { ChooseFilterUser(); });
  PopLayout();
  SetBounds(Left(), Top(), 500, 500);
  view_->SetEnabled(false);
}

TBlobListDialog::~TBlobListDialog() {
  if (list_ != nullptr) list_->OnSelectionChange = nullptr;
}

void TBlobListDialog::LoadControls() {
  TZnCustomDialog::LoadControls();
  Fill();
  // In choose mode a double click confirms the dialog, and ChooseBlob then reads the selected row.
  // When browsing, it opens the document's information instead, and the Cancel button goes away
  // because there is no choice to abandon.
  if (chooseMode_) {
    OkAction().SetCaption("Выбрать"_cp);
    list_->DblClickAction = &OkAction();
    list_->DefaultAction = &OkAction();
    GetCaption()->SetText("Выбор документа"_cp);
  } else {
    list_->DblClickAction = view_;
    list_->DefaultAction = view_;
    SetButtons(dbOk);
    OkAction().SetCaption("Закрыть"_cp);
  }
}

// Changes only the filter and the text of its field; the caller has to run Fill for the list to
// follow. Without a users plug-in the field stays blank although the filter user is set.
void TBlobListDialog::SetFilterUser(int32_t user) {
  filterUser_ = user;
  std::string name;
  if (user != 0) {
    if (TDPUsers* users = ClientUsers()) users->GetUserName(user, name);
  }
  userField_->Text().SetText(name);
}

void TBlobListDialog::Fill() {
  TBlobStorePlugin& store = ClientBlobStore();
  const bool onlyModified = onlyModified_->IsChecked();
  // The user filter counts only together with the check box. Clearing the box disables the field
  // but keeps filterUser_, so ticking it again brings back the same filter.
  userField_->SetEnabled(onlyModified);
  const std::vector<int32_t> ids = onlyModified ? store.GetUserBlobs(filterUser_) : store.GetAllBlobs();
  list_->BeginUpdate();
  list_->Items().Clear();
  int32_t number = 0;
  for (int32_t id : ids) {
    // A fresh record for each document keeps one row's data from showing up in the next, since the
    // result of GetBlobInfo is not tested and a row is added either way.
    TBlobInfo info;
    store.GetBlobInfo(id, info, true);
    // A free document gets an empty cell instead of a meaningless check-out date.
    const std::string held =
        info.CheckoutUser != 0 ? NameAndDate(info.CheckoutUserName, info.CheckoutTime) : std::string();
    // The first column is a running number, while the document id is kept in the row. For ids 12
    // and 40 the list shows 1 and 2, and selecting the second row yields 40.
    TIdTreeItem::Add(*list_, id, {IntToStr(++number), info.Name,
                                  NameAndDate(info.LastVersionUserName, info.LastVersionTime), held});
  }
  list_->EndUpdate();
  // Refilling drops the old rows, so the state is set from the selection as it is now.
  view_->SetEnabled(list_->GetSelected() != nullptr);
}

void TBlobListDialog::ChooseFilterUser() {
  SetFilterUser(ChooseUser(true, userField_));
  Fill();
}

void TBlobListDialog::AddDocument() {
  int32_t id = 0;
  // The outcome is not examined: the list is read again even if no document was created.
  ClientBlobStore().CreateFromFileDialog(id);
  Fill();
}

void TBlobListDialog::ViewDocument() {
  const int32_t id = SelectedId(*list_);
  if (id == 0) return;
  // The information dialog can rename the document or change its holder, so the list is refilled
  // afterwards. Fill recreates the rows, which is why the view state is saved before and restored
  // only once they exist again.
  list_->SaveViewState();
  ShowBlobInfo(id, view_);
  Fill();
  list_->RestoreViewState();
}

// --- TUserBlobsObjectDialog ------------------------------------------------------------

TUserBlobsObjectDialog::TUserBlobsObjectDialog(int32_t user, TComponent* owner)
    : TZnCustomDialog(owner), user_(user) {
  // A provisional caption; Fill replaces it with one that names the user.
  GetCaption()->SetText("Текущий пользователь"_cp);
  SetButtons(dbOk);
  OkAction().SetCaption("Закрыть"_cp);
  open_ = TZnAction::CreateInCategory(this, "", "Открыть"_cp, "", "view",
                                      [this](TObject*) { OpenDocument(); });
  menu_ = new TZnPopupMenu(this);
  TZnMenuItem::CreateForAction(menu_, open_);
  TBuilderTarget target(ContentLayout());
  ContentLayout().SetMargin(4);
  list_ = AddColumnList({{"№"_cp, 30}, {"Документ"_cp, 170}, {"Когда забран"_cp, 140}});
  list_->SetPopupMenu(menu_);
  SetBounds(Left(), Top(), 400, 360);
}

// No selection handler is installed on this list, so there is none to detach as in the other two
// dialogs.
TUserBlobsObjectDialog::~TUserBlobsObjectDialog() = default;

// This dialog does not load itself, so whoever creates it calls Fill before showing it, as
// ShowUserBlobs does. User 0 is shown as "system", and without a users plug-in the caption ends
// with no name.
void TUserBlobsObjectDialog::Fill() {
  TBlobStorePlugin& store = ClientBlobStore();
  std::string name;
  if (TDPUsers* users = ClientUsers()) {
    if (user_ != 0)
      users->GetUserName(user_, name);
    else
      name = "system";
  }
  GetCaption()->SetText("Объекты, модифицируемые пользователем: "_cp + name);
  list_->BeginUpdate();
  list_->Items().Clear();
  int32_t number = 0;
  for (int32_t id : store.GetUserBlobs(user_)) {
    TBlobInfo info;
    store.GetBlobInfo(id, info, true);
    TIdTreeItem::Add(*list_, id, {IntToStr(++number), info.Name, DateTimeToStr(info.CheckoutTime)});
  }
  list_->EndUpdate();
}

void TUserBlobsObjectDialog::OpenDocument() {
  const int32_t id = SelectedId(*list_);
  if (id == 0) return;
  // The same save, refill and restore order as in the catalogue. A document checked in or
  // cancelled in the dialog may be missing from the new list, because the store is asked again for
  // what the user holds.
  list_->SaveViewState();
  ShowBlobInfo(id, open_);
  Fill();
  list_->RestoreViewState();
}

// --- Routines --------------------------------------------------------------------------

void ShowBlobInfo(int32_t id, TObject* placeAction) {
  auto dialog = std::make_unique<TBlobInfoDialog>(id);
  AttachToMainForm(*dialog);
  if (placeAction != nullptr) dialog->SetPlaceAction(placeAction);
  dialog->ShowModal();
}

bool ChooseBlob(bool resultWanted, TObject* placeAction, int32_t& id) {
  // The id is cleared before anything else, so Cancel answers 0 and false whatever the caller
  // passed in.
  id = 0;
  auto dialog = std::make_unique<TBlobListDialog>(resultWanted);
  AttachToMainForm(*dialog);
  if (placeAction != nullptr) dialog->SetPlaceAction(placeAction);
  // The selection is read while the dialog still exists, as the list belongs to it. OK without a
  // selected row gives 0 and so counts as no choice.
  if (dialog->ShowModal() == mrOk) id = SelectedId(dialog->List());
  return id != 0;
}

void ShowUserBlobs(int32_t user) {
  auto dialog = std::make_unique<TUserBlobsObjectDialog>(user);
  AttachToMainForm(*dialog);
  // The rows and the caption have to be in place before ShowModal, which returns only when the
  // dialog closes.
  dialog->Fill();
  dialog->ShowModal();
}

void RegisterDPBlobStoreClient() {
  // Only the factory is installed here. The client half comes into being when the factory is
  // called with a plug-in, and ClientBlobStore raises until then.
  SetBlobStoreClientFactory([](TBlobStorePlugin& plugin) -> std::unique_ptr<TBlobStoreClientHalf> {
    return std::make_unique<TBlobStoreClient>(plugin);
  });
}

void UnregisterDPBlobStoreClient() { SetBlobStoreClientFactory(nullptr); }

}  // namespace zn
