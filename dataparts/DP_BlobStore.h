// The document store's client half with the control set: the plug-in's action (the
// catalogue), the file-open dialog that makes a document from a file, and the three
// document dialogs.
//
// - `TBlobInfoDialog`: one document's name, check-out state and version history, with
//   the actions that view, edit, check in, cancel, take away, view an old version and
//   roll back. Which actions are enabled follows the state the last load read.
// - `TBlobListDialog`: the catalogue of every document, or of the checked-out ones (of
//   one user or of anybody); in choose mode it answers the chosen document.
// - `TUserBlobsObjectDialog`: the documents one user holds.
//
// Every list row keeps its document id. Errors of the plug-in pass out of the actions to
// the dialog's caller. Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "dataparts/net/DP_BlobStore.h"

namespace zn {

class TZnAction;
class TZnButton;
class TZnCheckBox;
class TZnData;
class TZnImagePanel;
class TZnPopupMenu;
class TZnTree;
class TZnToolBar;

// A list row that keeps an id: the text of each column in order.
class TIdTreeItem : public TZnTreeItem {
  ZN_CLASS(TIdTreeItem, TZnTreeItem)

 public:
  TIdTreeItem() = default;
  static TIdTreeItem* Add(TZnTree& list, int32_t id, std::initializer_list<std::string_view> texts);
  // The text of the column.
  std::string ColumnText(int32_t column);

  int32_t Id = 0;
};
// The id of the list's selected row; 0 when none.
int32_t SelectedId(TZnTree& list);

// The client application's document store plug-in (the one whose client half the data
// parts made); none raises.
TBlobStorePlugin& ClientBlobStore();

class TBlobInfoDialog : public TZnCustomDialog {
  ZN_CLASS(TBlobInfoDialog, TZnCustomDialog)

 public:
  explicit TBlobInfoDialog(int32_t id, TComponent* owner = nullptr);
  ~TBlobInfoDialog() override;

  int32_t BlobId() const { return id_; }
  // Reads the document again and shows it.
  void Reload();
  void LoadControls() override;

  TZnData& NameField() const { return *nameField_; }
  TZnImagePanel& StatusLabel() const { return *status_; }
  TZnTree& Versions() const { return *versions_; }
  TZnAction& ViewAction() const { return *view_; }
  TZnAction& ModifyAction() const { return *modify_; }
  TZnAction& CheckInAction() const { return *checkIn_; }
  TZnAction& CancelModifyAction() const { return *cancel_; }
  TZnAction& TakeAwayAction() const { return *takeAway_; }
  TZnAction& VersionViewAction() const { return *versionView_; }
  TZnAction& RollbackAction() const { return *rollback_; }

 private:
  void UpdateVersionActions();
  void ShowTakeAway(bool shown);
  void Rollback();
  void TakeAway();

  int32_t id_;
  TZnData* nameField_ = nullptr;  // children of the client panel
  TZnImagePanel* status_ = nullptr;
  TZnTree* versions_ = nullptr;
  TZnButton* takeAwayButton_ = nullptr;  // the tool bar's
  TZnAction* view_ = nullptr;  // owned by the dialog
  TZnAction* modify_ = nullptr;
  TZnAction* checkIn_ = nullptr;
  TZnAction* cancel_ = nullptr;
  TZnAction* takeAway_ = nullptr;
  TZnAction* versionView_ = nullptr;
  TZnAction* rollback_ = nullptr;
  TZnPopupMenu* versionMenu_ = nullptr;
};

class TBlobListDialog : public TZnCustomDialog {
  ZN_CLASS(TBlobListDialog, TZnCustomDialog)

 public:
  explicit TBlobListDialog(bool chooseMode, TComponent* owner = nullptr);
  ~TBlobListDialog() override;

  bool ChooseMode() const { return chooseMode_; }
  // Clears the list and lists the documents of the filter.
  void Fill();
  void LoadControls() override;
  // The user of the filter (0: anybody) and its field's text.
  int32_t FilterUser() const { return filterUser_; }
  void SetFilterUser(int32_t user);

  TZnTree& List() const { return *list_; }
  TZnCheckBox& OnlyModified() const { return *onlyModified_; }
  TZnData& UserField() const { return *userField_; }
  TZnAction& AddAction() const { return *add_; }
  TZnAction& ViewAction() const { return *view_; }

 private:
  void ChooseFilterUser();
  void AddDocument();
  void ViewDocument();

  bool chooseMode_;
  int32_t filterUser_ = 0;
  TZnTree* list_ = nullptr;  // children of the client panel
  TZnCheckBox* onlyModified_ = nullptr;
  TZnData* userField_ = nullptr;
  TZnAction* add_ = nullptr;  // owned by the dialog
  TZnAction* view_ = nullptr;
  TZnPopupMenu* menu_ = nullptr;
};

class TUserBlobsObjectDialog : public TZnCustomDialog {
  ZN_CLASS(TUserBlobsObjectDialog, TZnCustomDialog)

 public:
  explicit TUserBlobsObjectDialog(int32_t user, TComponent* owner = nullptr);
  ~TUserBlobsObjectDialog() override;

  int32_t User() const { return user_; }
  void Fill();

  TZnTree& List() const { return *list_; }
  TZnAction& OpenAction() const { return *open_; }

 private:
  void OpenDocument();

  int32_t user_;
  TZnTree* list_ = nullptr;  // a child of the client panel
  TZnAction* open_ = nullptr;  // owned by the dialog
  TZnPopupMenu* menu_ = nullptr;
};

// The information dialog of the document, placed at the action, run modally.
void ShowBlobInfo(int32_t id, TObject* placeAction);
// The catalogue, in choose mode when a result is wanted; after OK the selected row's id
// (0 without a selection or on Cancel); true when it is not 0.
bool ChooseBlob(bool resultWanted, TObject* placeAction, int32_t& id);
// The documents the user holds, filled and run modally.
void ShowUserBlobs(int32_t user);

// Installs the client half's factory for the plug-in.
void RegisterDPBlobStoreClient();
void UnregisterDPBlobStoreClient();

}  // namespace zn
