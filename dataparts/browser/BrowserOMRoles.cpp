/*
 * Lists the access roles of the model in a tree and creates new ones through a dialog that is not
 * modal. The tree items and the roles are tied by the role pointer in TagReference: FillRoles
 * compares these pointers with the current roles, drops and adds items as needed, and redraws them
 * all. AddRole only opens the dialog; the metadata change happens later, in the dialog's own
 * ApplyChanges.
 */
#include "dataparts/browser/BrowserOMRoles.h"

#include <algorithm>
#include <vector>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/lists/ZnTree.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omVirtualMeta.h"

namespace zn {

namespace {

// The fallback to the process-wide model is resolved at the call, so a dialog built with a nil
// model uses the one that is open when it is applied.
TOMGlobal& RequireGlobal(TOMGlobal* global) {
  TOMGlobal* found = global != nullptr ? global : OMGlobal();
  if (found == nullptr) RaiseError("Объектная модель не открыта"_cp);
  return *found;
}

// The windows of the control and of everything inside it, so that the dialog is fitted
// to contents measured on them.
void MakeWindows(TWinControl& control) {
  // The handle itself is not needed; asking for it makes the window exist. The parent goes before
  // its children, and a child that is no windowed control is skipped.
  control.Handle();
  for (int32_t i = 0; i < control.ControlCount(); ++i)
    if (auto* child = dynamic_cast<TWinControl*>(control.Controls(i))) MakeWindows(*child);
}

}  // namespace

// --- TOMRolePropPanel --------------------------------------------------------------------------

TOMRolePropPanel::TOMRolePropPanel(TComponent* owner, TOMGlobal* global) : TZnPropDialog(owner), global_(global) {
  GetCaption()->SetText("Создание роли доступа"_cp);
  GetIcon()->SetImageName("accessuser:::::password");
  SetPosition(poParentCenter);
  // The height of 150 is only a start value, since LoadControls fits it to the content.
  SetBounds(Left(), Top(), 360, 150);
  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  TBuilderTarget target(*column);
  nameEdit_ = AddEdit("Имя"_cp, ckLeft);
}

void TOMRolePropPanel::LoadControls() {
  TZnPropDialog::LoadControls();
  FitHeightToContent();
}

void TOMRolePropPanel::ApplyChanges() {
  TZnPropDialog::ApplyChanges();
  TOMGlobal& global = RequireGlobal(global_);
  // The depth before the change tells whether this method's own change is still open. Comparing
  // with it, and not with zero, matters inside an outer change: if the outer depth is 1 and the
  // commit here has failed and closed its change, the depth is 1 again and the outer change is not
  // cancelled.
  const int32_t depth = global.MetaChangeDepth();
  global.BeginMetaChange();
  try {
    {
      // The inner block destroys the role object before the change is committed, or before it is
      // cancelled when something here raises.
      TVRole role(global.MetaConstructor(), true);
      role.Props->Name = nameEdit_->Text().Text();
      role.Apply();
    }
    global.EndMetaChange();
  } catch (...) {
    // A change still open is rolled back; a failed commit has closed it already.
    if (global.MetaChangeDepth() > depth) global.CancelMetaChange();
    throw;
  }
}

// --- TBrowserOMRoles ---------------------------------------------------------------------------

TBrowserOMRoles::TBrowserOMRoles(TComponent* owner) : TBrowserCustom(owner) {
  addRoleAction_ = TZnAction::CreateInCategory(this, "", "Добавить роль"_cp, "Добавить роль"_cp,
                                               "accessuser:::::add", [this](TObject*) { AddRole(); });
}

std::string TBrowserOMRoles::GetCaption() { return "Права доступа"_cp; }

TControl* TBrowserOMRoles::CreatePage(std::string_view params, TWinControl* parent) {
  // Checked before the panel is created, so a bad address leaves nothing behind.
  if (!params.empty()) RaiseError("Неверный URL"_cp);
  auto* page = new TZnPanel(this);
  page->SetParent(parent);
  TZnLayout* row = TZnLayout::CreateFor(page, false, lkRow);
  row->SetSpacing(0);
  row->SetMargin(0);
  TBuilderTarget target(*row);
  rolesTree_ = AddTree(false, "", ckLeft);
  TZnToolBar* tools = AddToolBar(1, 0, -1);
  tools->AddActionButton(addRoleAction_);
  FillRoles();
  return page;
}

// Brings the tree in line with the roles without rebuilding it, so items of roles that remain are
// kept. Without a declaration the list of roles is empty and all items are removed.
void TBrowserOMRoles::FillRoles() {
  if (rolesTree_ == nullptr) return;
  TDeclaration* declaration = RequireGlobal(Global()).GetDeclaration();
  std::vector<TRoleEntity*> roles;
  if (declaration != nullptr) {
    TDeclRoles& all = declaration->Roles();
    // Roles are numbered from 1, unlike the tree items below, and a number may give no role.
    for (int32_t i = 1; i <= all.Count(); ++i) {
      TRoleEntity* role = all.GetRole(i);
      if (role != nullptr && !role->isDeleted) roles.push_back(role);
    }
  }
  rolesTree_->BeginUpdate();
  try {
    TZnTreeItemList& items = rolesTree_->Items();
    // Runs from the end, because a deletion shifts the items after it: with A, B, C and B deleted,
    // C moves to index 1 but has already been checked.
    for (int32_t i = items.Count() - 1; i >= 0; --i) {
      // The stored pointer is only compared here, not read, as its role may no longer be among the
      // current ones.
      auto* role = static_cast<TRoleEntity*>(items.GetItem(i)->TagReference);
      if (std::find(roles.begin(), roles.end(), role) == roles.end()) delete items.GetItem(i);
    }
    // Roles without an item are appended after the items that were kept.
    for (TRoleEntity* role : roles) {
      bool shown = false;
      for (int32_t i = 0; i < items.Count() && !shown; ++i) shown = items.GetItem(i)->TagReference == role;
      if (shown) continue;
      TZnTreeItem* item = TZnTreeItem::Create(rolesTree_, "", "");
      item->TagReference = role;
    }
    // Kept items are redrawn too, so a renamed role shows its new name.
    for (int32_t i = 0; i < items.Count(); ++i)
      if (auto* item = dynamic_cast<TZnTreeItem*>(items.GetItem(i))) ShowRoleItem(*item);
  } catch (...) {
    // BeginUpdate must be matched on the error path as well, or the tree would stay in its update
    // state.
    rolesTree_->EndUpdate();
    throw;
  }
  rolesTree_->EndUpdate();
}

void TBrowserOMRoles::ShowRoleItem(TZnTreeItem& item) {
  auto* role = static_cast<TRoleEntity*>(item.TagReference);
  item.GetImage().SetImageName("accessuser:::::password");
  item.GetText().SetText(role != nullptr ? role->Name : std::string());
}

TOMRolePropPanel* TBrowserOMRoles::AddRole() {
  auto* dialog = new TOMRolePropPanel(this, Global());
  try {
    // The dialog opens in the parent of the page's form. Before the page is built there is no tree
    // to start from, and the dialog is shown without a parent set here.
    TWinControl* form = rolesTree_ != nullptr ? FindParentForm(rolesTree_) : nullptr;
    TWinControl* parent = form != nullptr ? form->Parent() : nullptr;
    if (parent != nullptr) dialog->SetParent(parent);
    MakeWindows(*dialog);
    // The first show loads the controls, which fits the height.
    dialog->Show();
  } catch (...) {
    // Until the dialog is shown, a failure deletes it here; afterwards it stays with its owner,
    // this provider.
    delete dialog;
    throw;
  }
  return dialog;
}

void RegisterBrowserOMRoles() { RegisterBrowserClass<TBrowserOMRoles>(); }

}  // namespace zn
