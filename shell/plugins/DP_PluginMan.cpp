/*
 * Fills a tree with the actions of an action list, grouped by category, and runs the selected one.
 * LoadControls stores each action in its row's TagReference; UpdateActions and RunSelected read it
 * back from there, so that field alone decides whether a row can be run. A change of selection
 * leads to UpdateActions, and a double click or the popup menu leads through the run action to
 * RunSelected. The plug-in class adds only its descriptive texts.
 */
#include "shell/plugins/DP_PluginMan.h"
#include "shell/plugins/ServicePlugins.h"

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "controls/platform/Actions.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/platform/Cp1251.h"
#include "session/client/ClientApplication.h"
#include "session/client/ClientSession.h"

namespace zn {

// --- TActionListPropPanel ---------------------------------------------------------------

TActionListPropPanel::TActionListPropPanel(TComponent* owner) : TAppOptPropPanelCustom(owner) {
  Caption = "Список системных действий"_cp;
  ImageName = "special_field";
  // Must exist before the list is wired: the double click, the popup item and the UpdateActions
  // call that ends the constructor all use it.
  runAction_ = TZnAction::CreateWithDefaults(this, "Исполнить"_cp, "special_field", 0,
                                             [this](TObject*) { RunSelected(); });
  runAction_->SetHint("Исполнить действие"_cp);
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  TBuilderTarget target(*column);
  list_ = AddTree(false, "", ckLeft);
  list_->SetStripedRows(true);
  list_->SetRowSelect(true);
  list_->SetShowHeader(true);
  list_->AddColumn("Наименование"_cp, "", 200);
  list_->AddColumn("Shortcut", "unit_corner", 100);
  list_->AddColumn("Описание"_cp, "res>info", 600);
  list_->DblClickAction = runAction_;
  list_->OnSelectionChange = [this](TZnCustomTree&) { UpdateActions(); };
  popup_ = new TZnPopupMenu(this);
  TZnMenuItem::CreateForAction(popup_, runAction_);
  list_->SetPopupMenu(popup_);
  UpdateActions();
}

// The handler captures this object and calls its UpdateActions, so it is removed, along with the
// popup menu, before the base class destructors run and the members it relies on are gone.
TActionListPropPanel::~TActionListPropPanel() {
  if (list_ != nullptr) {
    list_->OnSelectionChange = nullptr;
    list_->SetPopupMenu(nullptr);
  }
}

bool TActionListPropPanel::IsPageVisible(TCustomApplication* application) {
  // The cast gives null for a missing session as well as for one of another type, so both cases
  // hide the page.
  auto* session = application != nullptr ? dynamic_cast<TClientSession*>(application->Session()) : nullptr;
  return session != nullptr && session->IsDesigner();
}

TZnActionList* TActionListPropPanel::ListedActions() const {
  if (Actions != nullptr) return Actions;
  return ClientApplication != nullptr ? ClientApplication->GetActionList() : nullptr;
}

void TActionListPropPanel::LoadControls() {
  list_->BeginUpdate();
  list_->Items().Clear();
  if (TZnActionList* actions = ListedActions()) {
    for (int32_t i = 0; i < actions->Count(); ++i) {
      TZnCustomAction* action = actions->GetAction(i);
      if (action == nullptr) continue;
      // Searches the rows already made, so groups appear in the order their categories are first
      // met: actions of categories A, B, A give the rows A and B, with two actions under A.
      TZnTreeItem* group = nullptr;
      for (int32_t g = 0; g < list_->Items().Count(); ++g) {
        auto* row = dynamic_cast<TZnTreeItem*>(list_->Items().GetItem(g));
        if (row != nullptr && row->GetText().Text() == action->Category()) {
          group = row;
          break;
        }
      }
      if (group == nullptr) group = TZnTreeItem::Create(list_, action->Category(), "");
      TZnTreeItem* row = TZnTreeItem::Create(group, action->Caption(), action->ImageName());
      // Category rows get no reference, which is how they are told apart from action rows later.
      row->TagReference = action;
      row->GetValue(1).GetText().SetText(ShortCutToText(action->GetShortCut()));
      row->GetValue(2).GetText().SetText(action->Hint());
    }
  }
  list_->EndUpdate();
  list_->FullExpand();
  // Clearing the tree dropped the rows the old selection could refer to, so the run action's state
  // is worked out again.
  UpdateActions();
}

void TActionListPropPanel::RunSelected() {
  TZnCustomTreeItem* row = list_->GetSelected();
  auto* action = row != nullptr ? dynamic_cast<TZnCustomAction*>(row->TagReference) : nullptr;
  if (action == nullptr) return;
  action->ExecuteFor(row);
}

void TActionListPropPanel::UpdateActions() {
  TZnCustomTreeItem* row = list_->GetSelected();
  runAction_->SetEnabled(row != nullptr && dynamic_cast<TZnCustomAction*>(row->TagReference) != nullptr);
}

// --- TActionManPlugin -------------------------------------------------------------------

TActionManPlugin::TActionManPlugin()
    : Caption("Список системных событий"_cp),
      Description(
          "Показывает список системных плагинов и действий, предоставляемых ими, позволяет вызвать действие вручную"_cp),
      Category("Системные"_cp) {}

void RegisterPluginMan() {
  RegisterPluginClassOnce(TActionManPlugin::StaticClass());
  RegisterAppOptionPage<TActionListPropPanel>();
}

}  // namespace zn
