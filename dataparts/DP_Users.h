// The current-user plug-in's client half with the control set: the designer action
// "Текущий пользователь" (Ctrl+Alt+U), which lists the documents the current user holds,
// and the user list, which shows the system's users and lets the user pick one.
//
// The action joins the main panel's actions when the plug-in is made; it is enabled, and
// a tool of the session's tool bars, only in designer sessions. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/forms/ZnCustomDialog.h"
#include "dataparts/net/DP_Users.h"

namespace zn {

class TZnAction;
class TZnTree;

// The client application's current-user plug-in (the one whose client half the data
// parts made); nil when none.
TDPUsers* ClientUsers();
// The client half's action of that plug-in; nil when none.
TZnAction* CurrentUserAction();

class TUserDialogCustom : public TZnCustomDialog {
  ZN_CLASS(TUserDialogCustom, TZnCustomDialog)

 public:
  explicit TUserDialogCustom(TComponent* owner = nullptr) : TZnCustomDialog(owner) {}
};

class TUserList : public TUserDialogCustom {
  ZN_CLASS(TUserList, TUserDialogCustom)

 public:
  explicit TUserList(bool chooseMode, TComponent* owner = nullptr);
  ~TUserList() override;

  bool ChooseMode() const { return chooseMode_; }
  // The users in order: the number and the name; each row keeps its user id.
  void LoadControls() override;
  TZnTree& List() const { return *list_; }

 private:
  bool chooseMode_;
  TZnTree* list_ = nullptr;  // a child of the client panel
};

// A user list placed at the action and run modally: the selected row's user id after
// OK, else 0.
int32_t ChooseUser(bool chooseMode, TObject* placeAction);

// Installs the client half's factory for the plug-in.
void RegisterDPUsersClient();
void UnregisterDPUsersClient();

}  // namespace zn
