// The browser's page of access roles ("omaccess:"): the roles of the current model that
// are not marked deleted, and the creation of a new role inside one metadata change. The
// page does not refresh itself after a creation; the tab's refresh shows the new role.
//
// Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "controls/forms/ZnCustomDialog.h"
#include "dataparts/browser/Browser.h"

namespace zn {

class TOMGlobal;
class TZnEdit;
class TZnTree;
class TZnTreeItem;

// The dialog "Создание роли доступа" with one edit "Имя"; applying creates the role.
class TOMRolePropPanel : public TZnPropDialog {
  ZN_CLASS(TOMRolePropPanel, TZnPropDialog)

 public:
  explicit TOMRolePropPanel(TComponent* owner = nullptr, TOMGlobal* global = nullptr);

  TZnEdit& NameEdit() const { return *nameEdit_; }
  // The base, then the height fitted to the content.
  void LoadControls() override;
  // The base, then the new role named after the edit, inside one metadata change; an
  // error cancels the change and passes on.
  void ApplyChanges() override;

 private:
  TOMGlobal* global_;        // nil: the process-wide one
  TZnEdit* nameEdit_ = nullptr;  // a child of the property area
};

class TBrowserOMRoles : public TBrowserCustom {
  ZN_CLASS(TBrowserOMRoles, TBrowserCustom)

 public:
  explicit TBrowserOMRoles(TComponent* owner = nullptr);

  static std::string GetScheme() { return "omaccess"; }
  // Parameters raise "Неверный URL".
  TControl* CreatePage(std::string_view params, TWinControl* parent) override;
  std::string GetCaption() override;
  std::string GetImage() override { return "accessuser"; }

  TZnAction& AddRoleAction() const { return *addRoleAction_; }
  // Nil before the page is built.
  TZnTree* RolesTree() const { return rolesTree_; }

  // One item for each role that is not deleted, in role order, each shown anew.
  void FillRoles();
  void ShowRoleItem(TZnTreeItem& item);
  // Shows the creation dialog, not modally; answers it.
  TOMRolePropPanel* AddRole();

 private:
  TZnAction* addRoleAction_ = nullptr;  // owned by the provider (component)
  TZnTree* rolesTree_ = nullptr;        // in the page
};

void RegisterBrowserOMRoles();

}  // namespace zn
