/*
 * Offers the open forms in two ways: a pop-up menu built anew for each showing, and a temporary
 * list window that lives while Ctrl is held. Both read the form manager's list and keep plain form
 * pointers, which are looked up there again before a form gets the focus. During switching,
 * switchWindow_ is the state that key presses, timer ticks and removal notices share: SwitchNext
 * sets it, and whoever ends the switching clears it before or while the window goes. Each way of
 * ending also enables the main panel again.
 */
#include "shell/plugins/DP_WindowList.h"
#include "shell/plugins/ServicePlugins.h"

#include <algorithm>

#include "controls/core/ZnControls.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTree.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "controls/platform/Actions.h"
#include "controls/platform/Messages.h"
#include "controls/platform/Timers.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "session/client/ClientSession.h"

namespace zn {

namespace {

// The release of Ctrl is found by polling, so the switching ends up to about one tick after the
// key goes up.
constexpr uint32_t kSwitchTickMs = 50;
// The list's numbered items.
constexpr int32_t kNumberedForms = 10;

bool HasCaption(TZnCustomForm& form) {
  TZnTextContainer* caption = form.GetCaption();
  return caption != nullptr && !caption->Text().empty();
}

std::string IconName(TZnCustomForm& form) {
  TZnImageContainer* icon = form.GetIcon();
  return icon != nullptr ? icon->ImageName() : std::string();
}

// Focus requests from the menu and from the switching end here. A null form or one the manager no
// longer lists is ignored, so callers need no check of their own.
void FocusForm(TZnCustomForm* form) {
  if (form != nullptr && IsManagedForm(form)) form->SetFocus();
}

}  // namespace

// Compares addresses only and never looks into the form, so it can be asked about a pointer whose
// form may have been deleted. Without a form manager no form counts as managed.
bool IsManagedForm(const TZnCustomForm* form) {
  TZnFormManager* manager = FormManager();
  if (manager == nullptr || form == nullptr) return false;
  for (int32_t i = 0; i < manager->GetCount(); ++i)
    if (manager->GetForm(i) == form) return true;
  return false;
}

// --- TSwitchWindowDialog ----------------------------------------------------------------

TSwitchWindowDialog::TSwitchWindowDialog(TComponent* owner) : TZnSimpleForm(owner) {
  SetPosition(poParentCenter);
  SetFrame(fsRaised);
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  column->SetMargin(0);
  list_ = new TZnTree(this);
  list_->SetListStyle();
  list_->SetShowHeader(false);
  list_->SetRowSelect(true);
  list_->SetParent(this);
  list_->SetLayout(column);
}

TSwitchWindowDialog::~TSwitchWindowDialog() { MarkDestroying(); }

// The rows are filled during Show, not in the constructor. SwitchNext relies on this: when Show
// returns, the first row is already selected and SelectNext can move on from it.
void TSwitchWindowDialog::ShowingChanged() {
  TZnSimpleForm::ShowingChanged();
  if (Showing()) FillList();
}

void TSwitchWindowDialog::FillList() {
  list_->BeginUpdate();
  list_->Items().Clear();
  if (TZnFormManager* manager = FormManager()) {
    for (int32_t i = 0; i < manager->GetCount(); ++i) {
      TZnCustomForm* form = manager->GetForm(i);
      // The dialog is a form too and must not offer itself as a target. Skipped forms leave no
      // gap, so a row index is not an index into the form manager.
      if (form == this || form->IsBlocked() || !HasCaption(*form)) continue;
      TZnTreeItem* item = TZnTreeItem::Create(list_, form->GetCaption()->Text(), IconName(*form));
      // The row carries the form itself; SelectedForm reads it back from here.
      item->TagReference = form;
    }
  }
  list_->EndUpdate();
  // The list shows all its rows; the window fits around it. The borders are what the
  // list keeps around its client panel while it is large enough for no scroll bars.
  const TSize content = list_->CalcItemsExtent();
  // The surplus of 1000 makes the list larger than its rows, so the difference between list and
  // client panel is the border alone. With rows 200 wide the list becomes 1200; if its client
  // panel is then 1196, the border is 4 and the final width 204.
  list_->SetBounds(list_->Left(), list_->Top(), content.cx + 1000, content.cy + 1000);
  list_->UpdateScrollBars();
  const TSize borders{list_->Width() - list_->ClientPanel().Width(), list_->Height() - list_->ClientPanel().Height()};
  const TSize size{content.cx + borders.cx, content.cy + borders.cy};
  // The minimum size has to be set before FitToContent, so that the layout does not make the list
  // smaller than its rows.
  list_->Constraints().SetMinWidth(size.cx);
  list_->Constraints().SetMinHeight(size.cy);
  list_->SetBounds(list_->Left(), list_->Top(), size.cx, size.cy);
  list_->UpdateScrollBars();
  FitToContent();
  UpdatePosition();
  // Selecting the first row gives SelectNext its starting point; an empty list stays without
  // selection.
  if (list_->Items().Count() > 0) list_->SetSelected(list_->Items().GetItem(0));
}

void TSwitchWindowDialog::SelectNext() {
  TZnTreeItemList& items = list_->Items();
  if (items.Count() == 0) return;
  TZnCustomTreeItem* selected = list_->GetSelected();
  int32_t next = 0;
  // With three rows, index 2 gives (2 + 1) % 3 = 0, back to the top. A single row gives 0 again,
  // so the selection stays put. The check for an empty list above also keeps the modulo from
  // dividing by zero.
  if (selected != nullptr) next = (selected->GetIndex() + 1) % items.Count();
  list_->SetSelected(items.GetItem(next));
}

TZnCustomForm* TSwitchWindowDialog::SelectedForm() const {
  TZnCustomTreeItem* selected = list_->GetSelected();
  if (selected == nullptr) return nullptr;
  auto* form = dynamic_cast<TZnCustomForm*>(selected->TagReference);
  return IsManagedForm(form) ? form : nullptr;
}

// --- TWindowListPlugin ------------------------------------------------------------------

TWindowListPlugin::TWindowListPlugin()
    : Caption("Список окон"_cp), Description("Добавляет элемент управления списком окон"_cp),
      Category("Системные"_cp) {
  listAction_ = TZnAction::CreateInCategory(this, Category, "Список окон"_cp, "Список открытых окон"_cp, ImageName,
                                            [this](TObject*) { ShowWindowMenu(); });
  listAction_->SetShortCut(ShortCut('0', kCtrlBit | kAltBit));
  switchAction_ = TZnAction::CreateInCategory(this, Category, "Переключение окон"_cp,
                                              "Переключает окна по аналогии с Alt+Tab"_cp, ImageName,
                                              [this](TObject*) { SwitchNext(); });
  switchAction_->SetShortCut(ShortCut(VK_TAB, kCtrlBit));
  menu_ = new TZnPopupMenu(this);
  timer_ = new TTimer(this);
  // The timer stays off until SwitchNext opens a window.
  timer_->SetEnabled(false);
  timer_->SetInterval(kSwitchTickMs);
  timer_->SetOnTimer([this](TTimer&) { SwitchTimer(); });
  // An application that is no session host gets no main actions; the plug-in is still built
  // completely.
  if (auto* host = dynamic_cast<TClientSessionHost*>(Application()))
    host->AddMainActions({listAction_, switchAction_});
}

TWindowListPlugin::~TWindowListPlugin() {
  if (timer_ != nullptr) timer_->SetEnabled(false);
  if (switchWindow_ != nullptr) {
    TSwitchWindowDialog* window = switchWindow_;
    // The field is cleared before the delete, so that Notification does not take this removal for
    // a closing from outside.
    switchWindow_ = nullptr;
    delete window;
    if (TZnCustomPanel* panel = MainPanel()) panel->SetEnabled(true);
  }
}

TZnCustomPanel* TWindowListPlugin::MainPanel() const {
  auto* host = dynamic_cast<TClientSessionHost*>(Application());
  return host != nullptr ? host->GetMainPanel() : nullptr;
}

void TWindowListPlugin::Notification(TComponent* component, TComponentOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != opRemove) return;
  // SwitchNext makes the plug-in the owner of the window, which is why its removal is reported
  // here. EndSwitching and the destructor clear the field first, so their own deletes do not
  // match.
  if (component == switchWindow_) {
    // Closed from outside: the switching ends without a focus change.
    switchWindow_ = nullptr;
    timer_->SetEnabled(false);
    if (TZnCustomPanel* panel = MainPanel()) panel->SetEnabled(true);
  }
}

void TWindowListPlugin::BuildWindowMenu() {
  while (menu_->Items().Count() > 0) delete menu_->Items().Items(menu_->Items().Count() - 1);
  TZnFormManager* manager = FormManager();
  if (manager == nullptr) return;
  int32_t counted = 0;
  for (int32_t i = 0; i < manager->GetCount(); ++i) {
    TZnCustomForm* form = manager->GetForm(i);
    if (!HasCaption(*form)) continue;
    const std::string caption = form->GetCaption()->Text();
    std::string text;
    const bool blocked = form->IsBlocked();
    if (!blocked) {
      // Only usable forms advance the number. Forms A, B (blocked) and C give "1. A", "B" and "2.
      // C"; from the eleventh usable form on, the caption stands alone.
      ++counted;
      if (counted <= kNumberedForms) text = Format("%d. ", {counted});
    }
    text += caption;
    // The handler keeps the bare pointer, and the form may close while the menu is open; FocusForm
    // looks it up again at the click.
    TZnMenuItem* item = TZnMenuItem::CreateWithImageName(menu_, [form](TObject*) { FocusForm(form); }, text,
                                                         IconName(*form));
    item->SetCaption(text);
    item->SetEnabled(!blocked);
  }
}

void TWindowListPlugin::ShowWindowMenu() {
  BuildWindowMenu();
  TPoint at{};
  // The menu opens at the control that triggered the action. Without one it opens in the middle of
  // the screen area: a rectangle from 0,0 to 1920,1040 gives 960,520.
  if (listAction_->Target != nullptr) {
    at = GetTargetScreenCenter(listAction_->Target);
  } else {
    const TRect area = GetScreenRect(true);
    at = TPoint{(area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2};
  }
  // A running session shows the menu through its own context menu call; before there is one, the
  // menu pops up directly.
  auto* session = Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session != nullptr) {
    session->ShowContextMenu(*menu_, at);
  } else {
    menu_->Popup(at.X, at.Y);
  }
}

void TWindowListPlugin::SwitchNext() {
  if (switchWindow_ == nullptr) {
    TZnCustomPanel* mainPanel = MainPanel();
    auto* window = new TSwitchWindowDialog(this);
    switchWindow_ = window;
    TWinControl* parent = mainPanel != nullptr ? mainPanel->Parent() : nullptr;
    // The window goes beside the main panel, not into it: as a child it would be disabled together
    // with the panel below.
    if (parent != nullptr) window->SetParent(parent);
    window->Show();
    // The window gets the switch action as well, because the main panel is disabled while the
    // switching lasts.
    window->AddActions({switchAction_});
    timer_->SetEnabled(true);
    if (mainPanel != nullptr) mainPanel->SetEnabled(false);
  }
  // Runs on the opening press too. FillList has selected row 0, so the first press lands on row 1,
  // or on row 0 when there is just one.
  switchWindow_->SelectNext();
}

void TWindowListPlugin::SwitchTimer() {
  if (switchWindow_ == nullptr) {
    timer_->SetEnabled(false);
    return;
  }
  // A negative key state means the key is down, so the switching goes on until a later tick.
  if (GetKeyState(VK_CONTROL) < 0) return;
  EndSwitching(true);
}

void TWindowListPlugin::EndSwitching(bool focusSelected) {
  // The choice must be read before the window is deleted, since the rows that hold it go with the
  // window.
  TZnCustomForm* selected = focusSelected ? switchWindow_->SelectedForm() : nullptr;
  TSwitchWindowDialog* window = switchWindow_;
  switchWindow_ = nullptr;
  delete window;
  // The panel is enabled before the focus moves, because a form inside a disabled parent could not
  // take it.
  if (TZnCustomPanel* panel = MainPanel()) panel->SetEnabled(true);
  timer_->SetEnabled(false);
  FocusForm(selected);
}

void TWindowListPlugin::SessionStarted() {
  auto* session = Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  // Only the list action goes on the toolbar; switching depends on a held Ctrl key.
  if (session != nullptr) session->AddToolbarActions({listAction_});
}

void RegisterWindowListPlugin() { RegisterPluginClassOnce(TWindowListPlugin::StaticClass()); }

}  // namespace zn
