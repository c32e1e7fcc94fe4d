/*
 * Gives the user plug-in its client side: a designer action for the current user's documents and a
 * dialog that lists users. The registered factory makes a TUsersClient for a plug-in, and its
 * constructor publishes the plug-in and the action through two file-level pointers. The user list
 * reads its rows through that published plug-in, so it stays empty until a client half exists. The
 * pointers own nothing and are cleared when the half that published them goes.
 */
#include "dataparts/DP_Users.h"

#include <memory>
#include <vector>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/platform/Actions.h"
#include "dataparts/DP_BlobStore.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "session/client/ClientSession.h"

namespace zn {

namespace {

// Set together with gCurrentUserAction, and cleared together with it; a later client half
// overwrites both.
TDPUsers* gClientUsers = nullptr;
TZnAction* gCurrentUserAction = nullptr;

constexpr uint8_t kShiftAlt = 2;
constexpr uint8_t kShiftCtrl = 4;

class TUsersClient : public TUsersClientHalf {
 public:
  explicit TUsersClient(TDPUsers& plugin) : plugin_(plugin) {
    const std::string caption = "Текущий пользователь"_cp;
    action_.reset(TZnAction::CreateInCategory(nullptr, "Системные"_cp, caption, caption, "accessuser",
                                              [this](TObject*) { plugin_.ShowCurrentUserBlobs(); }));
    action_->SetShortCut(ShortCut('U', kShiftCtrl | kShiftAlt));
    // The action starts disabled, and SessionStarted enables it only for a designer session.
    action_->SetEnabled(false);
    // The host receives a plain pointer, while action_ keeps the ownership. An application that is
    // no client session host is skipped.
    if (auto* host = dynamic_cast<TClientSessionHost*>(plugin.Application()))
      host->AddMainActions({action_.get()});
    gClientUsers = &plugin;
    gCurrentUserAction = action_.get();
  }
  ~TUsersClient() override {
    // Only the half whose plug-in is still the published one clears the pointers. If half A is
    // made, then half B, destroying A leaves B's plug-in and action in place.
    if (gClientUsers == &plugin_) {
      gClientUsers = nullptr;
      gCurrentUserAction = nullptr;
    }
  }

  void SessionStarted() override {
    auto* session = dynamic_cast<TClientSession*>(plugin_.Application()->Session());
    const bool designer = session != nullptr && session->IsDesigner();
    if (designer) session->ToolbarEmulator().AddAction(action_.get());
    // Runs for every session, so an action enabled by a designer session is disabled again when an
    // ordinary one starts.
    action_->SetEnabled(designer);
  }
  // The zn:: prefix is needed: without it the name would find this method itself and the call
  // would recurse.
  void ShowUserBlobs(int32_t user) override { zn::ShowUserBlobs(user); }

 private:
  TDPUsers& plugin_;
  std::unique_ptr<TZnAction> action_;
};

}  // namespace

TDPUsers* ClientUsers() { return gClientUsers; }
TZnAction* CurrentUserAction() { return gCurrentUserAction; }

// --- TUserList -------------------------------------------------------------------------

TUserList::TUserList(bool chooseMode, TComponent* owner) : TUserDialogCustom(owner), chooseMode_(chooseMode) {
  GetIcon()->SetImageName("view");
  SetButtons(dbOk | dbCancel);
  TBuilderTarget target(ContentLayout());
  ContentLayout().SetMargin(4);
  list_ = AddTree(true, "", ckLeft);
  list_->AddColumn("№"_cp, "", 30);
  list_->AddColumn("Пользователь"_cp, "", 200);
  list_->SetShowHeader(true);
  list_->SetRowSelect(true);
  SetBounds(Left(), Top(), 300, 360);
}

TUserList::~TUserList() = default;

void TUserList::LoadControls() {
  TUserDialogCustom::LoadControls();
  TDPUsers* users = ClientUsers();
  list_->BeginUpdate();
  list_->Items().Clear();
  if (users != nullptr) {
    int32_t number = 0;
    // The shown number is only the row's position, while the item keeps the real identifier. Users
    // 7 and 12 appear as rows 1 and 2, and selecting the second row yields 12.
    for (int32_t user : users->GetUserIds()) {
      std::string name;
      users->GetUserName(user, name);
      TIdTreeItem::Add(*list_, user, {IntToStr(++number), name});
    }
  }
  list_->EndUpdate();
  if (chooseMode_) {
    GetCaption()->SetText("Выбор пользователя"_cp);
    // In choosing mode a double click and the default action both run OK, so a row can be picked
    // without the button.
    list_->DblClickAction = &OkAction();
    list_->DefaultAction = &OkAction();
    SetFocusedControl(list_);
  } else {
    GetCaption()->SetText("Список пользователей"_cp);
    // Replaces the OK and Cancel pair set by the constructor, leaving one OK button that is
    // relabelled as a close button.
    SetButtons(dbOk);
    OkAction().SetCaption("Закрыть"_cp);
  }
}

int32_t ChooseUser(bool chooseMode, TObject* placeAction) {
  auto dialog = std::make_unique<TUserList>(chooseMode);
  AttachToMainForm(*dialog);
  if (placeAction != nullptr) dialog->SetPlaceAction(placeAction);
  // The mode is not looked at here: a list opened only for viewing also answers the selected row's
  // identifier when it is closed by its OK button.
  if (dialog->ShowModal() != mrOk) return 0;
  return SelectedId(dialog->List());
}

void RegisterDPUsersClient() {
  SetUsersClientFactory([](TDPUsers& plugin) -> std::unique_ptr<TUsersClientHalf> {
    return std::make_unique<TUsersClient>(plugin);
  });
}

void UnregisterDPUsersClient() { SetUsersClientFactory(nullptr); }

}  // namespace zn
