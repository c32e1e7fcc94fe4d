/*
 * Provides property panels that carry their own OK, Apply and Cancel actions, and the dialogs that
 * show one such panel or a tree of them. A panel applies its changes first and then reports the
 * action through OnPanelAction, which the hosting dialog uses to run its own OK or Cancel. The
 * tree page control links each page and its tree item both ways, and the selected item decides
 * which page is visible. Closing a dialog without an accepting result makes its panels cancel
 * their changes.
 */
#include "controls/forms/ZnPropPanels.h"

#include <algorithm>

#include "controls/images/ZnImage.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/lists/ZnTree.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

// --- TZnPropPanelCustom ----------------------------------------------------------------------

TZnPropPanelCustom::TZnPropPanelCustom(TComponent* owner) : TZnPanel(owner), Caption("Редактор скрипта"_cp) {
  // One handler serves all three actions; the sender tells PanelActionExecuted which one ran.
  auto handler = [this](TObject* sender) {
    if (auto* action = dynamic_cast<TZnAction*>(sender)) PanelActionExecuted(*action);
  };
  okAction_ = TZnAction::CreateInCategory(this, "", "Ок"_cp, "Применить изменения"_cp, "res>ok", handler);
  applyAction_ = TZnAction::CreateInCategory(this, "", "Применить"_cp, "Применить изменения"_cp, "res>apply", handler);
  cancelAction_ = TZnAction::CreateInCategory(this, "", "Отмена"_cp, "Отменить изменения"_cp, "res>cancel", handler);
}

TZnPropPanelCustom::~TZnPropPanelCustom() = default;

// Null and repeated controls are ignored. The free notification lets Notification drop the pointer
// when the control is destroyed, so the list holds no dangling entries.
void TZnPropPanelCustom::AddExtraControl(TControl* control) {
  if (control == nullptr || std::find(extraControls_.begin(), extraControls_.end(), control) != extraControls_.end())
    return;
  extraControls_.push_back(control);
  FreeNotification(control);
}

// The component may already be partly destroyed here, so it is compared by address and not used.
// For one that was never registered the erase removes nothing.
void TZnPropPanelCustom::Notification(TComponent* component, TComponentOperation operation) {
  TZnPanel::Notification(component, operation);
  if (operation == opRemove)
    extraControls_.erase(std::remove(extraControls_.begin(), extraControls_.end(), component), extraControls_.end());
}

// Appends to what the caller has already collected, and returns true even when there are no extra
// controls.
bool TZnPropPanelCustom::StandsForParts(std::vector<TControl*>& parts) {
  parts.insert(parts.end(), extraControls_.begin(), extraControls_.end());
  return true;
}

// Goes through the action, not straight to ApplyChanges, so that OnPanelAction listeners hear of
// it too.
void TZnPropPanelCustom::ExecuteApply() { applyAction_->Execute(); }

// Changes are applied before the event, so a host that closes on OK finds them done, and an
// exception from ApplyChanges keeps the event from firing. Cancel changes nothing here; it is only
// reported.
void TZnPropPanelCustom::PanelActionExecuted(TZnAction& action) {
  if (&action == okAction_ || &action == applyAction_) ApplyChanges();
  if (OnPanelAction) OnPanelAction(action);
}

// --- TZnListPropPanel ------------------------------------------------------------------------

TZnListPropPanel::TZnListPropPanel(TComponent* owner) : TZnPropPanelCustom(owner) {
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetMargin(4);
  column->SetSpacing(0);
  // Makes the tool bar and the tree below land in this column, in that order, which is the
  // starting arrangement.
  TBuilderTarget target(*column);
  toolBar_ = AddToolBar(0, 0, -1);
  list_ = AddTree(false, "", ckLeft);
  AddExtraControl(list_);
}

TZnListPropPanel::~TZnListPropPanel() = default;

// An unchanged mode or one past tlBottom is ignored. Left and right need a row, top and bottom a
// column. Both layouts are held in an update during the change, so the intermediate states are not
// laid out.
void TZnListPropPanel::SetToolBarLayout(uint8_t mode) {
  if (mode == toolBarLayout_ || mode > tlBottom) return;
  toolBarLayout_ = mode;
  TZnLayout* layout = OwnLayout();
  TZnLayout* bar = toolBar_->OwnLayout();
  layout->BeginUpdate();
  if (bar != nullptr) bar->BeginUpdate();
  try {
    const bool row = mode == tlLeft || mode == tlRight;
    layout->SetKind(row ? lkRow : lkColumn);
    toolBar_->SetOrientation(row ? 1 : 0);
    // Moving one of the two items to the front settles both places. For tlRight the kind is a row
    // and the list goes to index 0, which leaves the tool bar second, at the right.
    layout->MoveItem(mode == tlLeft || mode == tlTop ? static_cast<TObject*>(toolBar_) : list_, 0);
  } catch (...) {
    // The updates begun above must be ended on failure too, or the layouts would stay locked.
    if (bar != nullptr) bar->EndUpdate();
    layout->EndUpdate();
    throw;
  }
  if (bar != nullptr) bar->EndUpdate();
  layout->EndUpdate();
}

// --- TZnCustomListDialog ---------------------------------------------------------------------

TZnCustomListDialog::TZnCustomListDialog(TComponent* owner) : TZnCustomDialog(owner) {
  TBuilderTarget target(ContentLayout());
  toolBar_ = AddToolBar(0, 0, -1);
  list_ = AddTree(false, "", ckLeft);
  AddStoredPart(list_);
  SetFocusedControl(list_);
  Header().MaximizeButton().SetVisible(true);
}

TZnCustomListDialog::~TZnCustomListDialog() = default;

// --- TZnPropHostDialog -----------------------------------------------------------------------

TZnPropHostDialog::TZnPropHostDialog(TComponent* owner) : TZnCustomDialog(owner) {
  spacer_ = AddLayoutControl<TZnSpacer>(MainLayout());
  spacer_->SetBounds(spacer_->Left(), spacer_->Top(), spacer_->Width(), 0);
  // Index 1 puts the zero-height spacer right after the first item of the main layout.
  MainLayout().MoveItem(spacer_, 1);
  Header().MaximizeButton().SetVisible(true);
  ContentLayout().SetMargin(10);
}

// The panel is not deleted here and may outlive the dialog. Its OnPanelAction captures this
// dialog, so it is cleared together with the free notification, or the panel would later call into
// a destroyed object.
TZnPropHostDialog::~TZnPropHostDialog() {
  MarkDestroying();
  if (panel_ != nullptr) {
    panel_->OnPanelAction = nullptr;
    panel_->TComponent::RemoveFreeNotification(this);
    panel_ = nullptr;
  }
}

void TZnPropHostDialog::Notification(TComponent* component, TComponentOperation operation) {
  TZnCustomDialog::Notification(component, operation);
  // A panel destroyed while hosted is just forgotten; ReleasePanel would work on an object that is
  // going away.
  if (operation == opRemove && component == panel_) panel_ = nullptr;
}

// Needs a hosted panel. panel_ is cleared first, so anything triggered on the way sees no panel.
// The panel gets back its own size modes and is hidden, not freed. The buttons end up without
// actions, and SetPropPanel must assign new ones.
void TZnPropHostDialog::ReleasePanel() {
  TZnPropPanelCustom* old = panel_;
  panel_ = nullptr;
  RemoveStoredPart(old);
  old->TComponent::RemoveFreeNotification(this);
  old->OnPanelAction = nullptr;
  old->SetLayout(nullptr);
  old->SetVisible(false);
  old->SetWidthMode(savedWidthMode_);
  old->SetHeightMode(savedHeightMode_);
  for (TZnButton* button : {&OkButton(), &ApplyButton(), &CancelButton()}) button->SetAction(nullptr);
}

void TZnPropHostDialog::SetPropPanel(TZnPropPanelCustom* panel) {
  if (panel == panel_) return;
  if (panel_ != nullptr) ReleasePanel();
  if (panel == nullptr) {
    // With no panel the buttons return to the dialog's own actions; the caption and the icon stay
    // as the last panel set them.
    OkButton().SetAction(&OkAction());
    ApplyButton().SetAction(&ApplyAction());
    CancelButton().SetAction(&CancelAction());
    return;
  }
  panel_ = panel;
  panel->FreeNotification(this);
  AddStoredPart(panel);
  // The panel's own modes are saved before they are overwritten below; both ReleasePanel and
  // LoadControls put them back.
  savedWidthMode_ = panel->WidthMode();
  savedHeightMode_ = panel->HeightMode();
  panel->SetWidthMode(2);
  panel->SetHeightMode(2);
  panel->SetParent(&ClientPanel());
  panel->SetLayout(&ContentLayout());
  panel->SetVisible(true);
  panel->OnPanelAction = [this](TZnAction& action) { PanelAction(action); };
  GetCaption()->SetText(panel->Caption);
  GetIcon()->SetImageName(panel->ImageName);
  // The buttons now run the panel's actions. A click on OK goes to the panel's OkAction, its
  // ApplyChanges, OnPanelAction, PanelAction and at last the dialog's OkAction.
  OkButton().SetAction(&panel->OkAction());
  ApplyButton().SetAction(&panel->ApplyAction());
  CancelButton().SetAction(&panel->CancelAction());
}

// Apply matches neither branch, so the changes are applied and the dialog stays open.
void TZnPropHostDialog::PanelAction(TZnAction& action) {
  if (panel_ == nullptr) return;
  // The panel has applied; its OK and Cancel end the dialog through the dialog's own.
  if (&action == &panel_->OkAction()) {
    OkAction().Execute();
  } else if (&action == &panel_->CancelAction()) {
    CancelAction().Execute();
  }
}

void TZnPropHostDialog::ShowSpacer(bool flag) { spacer_->SetVisible(flag); }

void TZnPropHostDialog::LoadControls() {
  TZnCustomDialog::LoadControls();
  if (panel_ == nullptr) return;
  // The modes forced in SetPropPanel give way to the panel's own before its controls are loaded.
  panel_->SetWidthMode(savedWidthMode_);
  panel_->SetHeightMode(savedHeightMode_);
  panel_->LoadControls();
}

// Any result other than mrOk or mrApply makes the panel drop its changes. If the base has refused
// the close, the dialog stays open and the edits are kept.
void TZnPropHostDialog::CloseQuery(bool& canClose) {
  TZnCustomDialog::CloseQuery(canClose);
  if (!canClose || panel_ == nullptr) return;
  if (ModalResult() != mrOk && ModalResult() != mrApply) panel_->CancelChanges();
}

// --- TZnTreePageControl ----------------------------------------------------------------------

TZnTreePageControl::TZnTreePageControl(TComponent* owner) : TZnCustomPanel(owner) {
  SetFrameWidth(0);
  TZnLayout* row = TZnLayout::CreateFor(this, false, lkRow);
  row->SetMargin(0);
  row->SetSpacing(0);
  tree_ = AddLayoutControl<TZnTree>(*row);
  tree_->SetListStyle();
  tree_->SetLayoutWidth(100);
  spacer_ = AddLayoutControl<TZnSpacer>(*row);
  spacer_->SetBounds(spacer_->Left(), spacer_->Top(), 1, spacer_->Height());
  TZnLayout* column = NewSubLayout(*row, lkColumn, 0, 0);
  // The pages take 200 of every 300 pixels beside the tree's 100.
  column->SetWidth(200);
  titleLabel_ = AddLayoutControl<TZnLabel>(*column);
  titleLabel_->Text().SetTextStyle(tsEllipsis | tsHorizAlignLeft | tsVertAlignCenter);
  titleLabel_->SetDoubleBuffered(true);
  titleLabel_->SetHeightMode(1);
  titleLabel_->Constraints().SetMinHeight(36);
  titleLabel_->SetSkinType(2);
  titleLabel_->SetSides(fsBottom);
  titleLabel_->SetColor(0xE0E0E0);
  titleLabel_->Text().Font()->SetSize(12);
  titleLabel_->Text().Font()->SetStyle(fsBold);
  titleLabel_->Image().SetBorder(2);
  titleLabel_->Text().SetBorders(TRect{10, 0, 10, 0});
  pagesArea_ = AddLayoutControl<TZnPanel>(*column);
  pagesArea_->SetLayoutWidth(200);
  pagesArea_->SetFrameWidth(0);
  pagesLayout_ = TZnLayout::CreateFor(pagesArea_, false, lkColumn);
  pagesLayout_->SetMargin(0);
  pagesLayout_->SetSpacing(0);
  // The handler captures this control, so the destructor clears it.
  tree_->OnSelectionChange = [this](TZnCustomTree&) { ShowSelectedPage(); };
  UpdateTreeVisibility();
  UpdateTitle();
}

// Marking the control first makes ShowSelectedPage return at once, and clearing the handler keeps
// selection changes during the tree's teardown from reaching this object.
TZnTreePageControl::~TZnTreePageControl() {
  MarkDestroying();
  tree_->OnSelectionChange = nullptr;
}

// The page's Tag holds the address of its tree item, so nothing else may use the Tag of a linked
// page. A Tag of 0 gives null, meaning the page has no item.
TZnTreeItem* TZnTreePageControl::ItemOf(const TControl& page) {
  return reinterpret_cast<TZnTreeItem*>(page.Tag());
}

// The link back from item to page; null for an item that carries no panel, such as a plain group
// heading.
TZnCustomPanel* TZnTreePageControl::PageOf(const TZnCustomTreeItem& item) {
  return dynamic_cast<TZnCustomPanel*>(item.TagReference);
}

// The page is hidden before it gets its parent, so it does not appear until it is selected. Both
// links must be set before ShowSelectedPage, which finds the page through its item. Without a
// parent item the new one is created directly under the tree.
void TZnTreePageControl::AddLinkedPage(TZnCustomPanel& page, std::string_view text, std::string_view imageName,
                                       TZnTreeItem* parent) {
  page.SetVisible(false);
  page.SetFrameWidth(0);
  page.SetParent(pagesArea_);
  page.SetLayout(pagesLayout_);
  TZnTreeItem* item = TZnTreeItem::Create(parent != nullptr ? static_cast<TObject*>(parent) : tree_, text, imageName);
  item->TagReference = &page;
  page.SetTag(reinterpret_cast<intptr_t>(item));
  ShowSelectedPage();
  UpdateTreeVisibility();
}

TZnPanel* TZnTreePageControl::AddPanelPage(std::string_view text, std::string_view imageName, TZnTreeItem* parent) {
  auto* page = new TZnPanel(this);
  AddLinkedPage(*page, text, imageName, parent);
  return page;
}

// The pages come in layout order, which can differ from the order of the tree; layout items
// without a panel are skipped.
std::vector<TZnCustomPanel*> TZnTreePageControl::Pages() const {
  std::vector<TZnCustomPanel*> pages;
  for (int32_t i = 0; i < pagesLayout_->GetCount(); ++i)
    if (TZnCustomPanel* p = pagesLayout_->GetItem(i).Panel) pages.push_back(p);
  return pages;
}

TZnCustomPanel* TZnTreePageControl::GetSelectedPage() const {
  TZnCustomTreeItem* item = tree_->GetSelected();
  return item != nullptr ? PageOf(*item) : nullptr;
}

void TZnTreePageControl::SelectFirstPage() {
  const std::vector<TZnCustomPanel*> pages = Pages();
  if (pages.empty()) return;
  if (TZnTreeItem* item = ItemOf(*pages.front())) tree_->SetSelected(item);
}

// Asks the tree item, not the panel: the panel's own visibility tells whether it is the selected
// page, so every unselected page would count as hidden.
bool TZnTreePageControl::IsPageVisible(const TControl& page) const {
  TZnTreeItem* item = ItemOf(page);
  return item != nullptr && item->IsVisible();
}

void TZnTreePageControl::SetPageVisible(TControl& page, bool flag) {
  if (TZnTreeItem* item = ItemOf(page)) item->SetVisible(flag);
}

// Shows the selected page and hides the rest; with no selection, or an item without a page, all
// are hidden. Alignment and the layout are suspended so that the switch is laid out once.
void TZnTreePageControl::ShowSelectedPage() {
  if (IsDestroyingControl()) return;
  TZnCustomPanel* selected = GetSelectedPage();
  DisableAlign();
  pagesLayout_->BeginUpdate();
  for (TZnCustomPanel* page : Pages()) page->SetVisible(page == selected);
  pagesLayout_->EndUpdate();
  EnableAlign();
  UpdateTitle();
}

void TZnTreePageControl::UpdateTitle() {
  if (!titleLabel_->Visible()) return;
  TZnCustomTreeItem* selected = tree_->GetSelected();
  auto* item = dynamic_cast<TZnTreeItem*>(selected);
  if (item != nullptr && PageOf(*item) != nullptr) {
    // The label gets its own copy of the picture, so the item keeps the one it holds.
    titleLabel_->Image().SetImage(TZnImage::Clone(item->GetImage().GetImage()));
    titleLabel_->Text().SetText(item->GetText().Text());
  } else {
    titleLabel_->Image().SetImageName("res>info");
    titleLabel_->Text().SetText("Страница не выбрана"_cp);
  }
}

// With a single page there is nothing to choose, so the tree and the spacer are hidden and appear
// with the second page. Pages whose items are hidden still count.
void TZnTreePageControl::UpdateTreeVisibility() {
  const bool several = Pages().size() > 1;
  tree_->SetVisible(several);
  spacer_->SetVisible(several);
}

// --- TZnTreePageDialog -----------------------------------------------------------------------

TZnTreePageDialog::TZnTreePageDialog(TComponent* owner) : TZnPropDialog(owner) {
  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  column->SetMargin(0);
  column->SetSpacing(0);
  pageControl_ = AddLayoutControl<TZnTreePageControl>(*column);
  AddStoredPart(&pageControl_->Spacer());
}

TZnTreePageDialog::~TZnTreePageDialog() = default;

// Follows the order of the tree and picks property panels only: a page from AddPanelPage is a
// plain TZnPanel and is left out.
std::vector<TZnPropPanelCustom*> TZnTreePageDialog::PropPages(bool visibleOnly) const {
  std::vector<TZnPropPanelCustom*> pages;
  for (TZnCustomTreeItem* item : pageControl_->Tree().GetAllItems()) {
    auto* page = dynamic_cast<TZnPropPanelCustom*>(TZnTreePageControl::PageOf(*item));
    if (page == nullptr) continue;
    if (visibleOnly && !pageControl_->IsPageVisible(*page)) continue;
    pages.push_back(page);
  }
  return pages;
}

// Pages whose items are visible are reloaded before the first page is selected. The same pass
// finds the deepest level among them; 0 means they are all at the top, and the tree keeps its list
// look.
void TZnTreePageDialog::LoadControls() {
  TZnPropDialog::LoadControls();
  TZnTree& tree = pageControl_->Tree();
  int32_t deepest = 0;
  for (TZnCustomTreeItem* item : tree.GetAllItems()) {
    auto* page = dynamic_cast<TZnPropPanelCustom*>(TZnTreePageControl::PageOf(*item));
    if (page == nullptr || !pageControl_->IsPageVisible(*page)) continue;
    page->Reload();
    deepest = std::max(deepest, item->GetLevel());
  }
  pageControl_->SelectFirstPage();
  tree.FullExpand();
  if (deepest > 0) {
    // Pages below the top level: the list look becomes a tree look.
    tree.SetRowSelect(false);
    tree.SetShowLines(true);
    tree.SetShowButtons(true);
    // Each level is indented by the width of one picture.
    tree.SetIndent(tree.ImageSize());
  }
}

// Two passes over the same list: all visible pages are checked before any is applied. If the third
// of three pages has its Apply disabled, the error is raised while the first two are still
// untouched.
void TZnTreePageDialog::ApplyChanges() {
  TZnPropDialog::ApplyChanges();
  const std::vector<TZnPropPanelCustom*> pages = PropPages(true);
  for (TZnPropPanelCustom* page : pages)
    if (!page->ApplyAction().Enabled() || !page->ApplyAction().Visible()) RaiseError("Применение пока запрещено"_cp);
  for (TZnPropPanelCustom* page : pages) page->ApplyAction().Execute();
}

// The results listed here count as accepting and keep the changes. With any other, the hidden
// pages are told to cancel too, although ApplyChanges covers just the visible ones.
void TZnTreePageDialog::CloseQuery(bool& canClose) {
  TZnPropDialog::CloseQuery(canClose);
  if (!canClose) return;
  const int32_t result = ModalResult();
  if (result == mrOk || result == mrYes || result == 10 || result == mrApply) return;
  for (TZnPropPanelCustom* page : PropPages(false)) page->CancelChanges();
}

}  // namespace zn
