/*
 * Opens addresses of the form "scheme:parameters" as pages in the tabs of a browser window. A
 * window's Navigate picks or makes a tab page, which finds the provider class for the scheme,
 * creates a provider and has it build the page inside the tab's content panel; a failure there
 * puts the error provider in its place. The tab page then tells its window, which refreshes the
 * tab's caption, image and close button. Links and tab closing leave their request in fields of
 * the window and post a signal, and the deferred function checks the set of live windows before it
 * touches the window. RegisterBrowser has to run before provider classes are registered, because
 * it creates an empty registry.
 */
#include "dataparts/browser/Browser.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "controls/core/ZnImagePanel.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "session/client/ClientSession.h"
#include "session/transport/AppSignals.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

namespace {

// The registry and the scheme of each registered class, between RegisterBrowser and
// UnregisterBrowser.
std::unique_ptr<TClassList> gBrowserClasses;
std::map<const TClassInfo*, std::string> gBrowserSchemes;

// Set by the plug-in's constructor and cleared by its destructor; a window reads it through
// BrowserPluginInstance to find the main panel for a new window.
TBrowserPlugin* gPluginInstance = nullptr;

// The windows that exist, so that a deferred call finds out whether its window is gone.
std::set<const TObject*>& LiveWindows() {
  // Being local, the set is constructed on first use, so it exists before the first window enters
  // itself.
  static std::set<const TObject*> windows;
  return windows;
}

// Red, green and blue 168.
constexpr TColor kErrorPageGrey = 0xA8A8A8;

// A notice's address is cut to this length, in the middle.
constexpr int32_t kNoticeAddressLength = 100;

// The sender is the window given to PostSignal. It may be a dangling pointer by now, so it is
// looked up by value and cast only after it is found.
void RunNavigatePending(TObject*, TObject* sender, intptr_t) {
  if (!TBrowserWindow::IsLive(sender)) return;
  static_cast<TBrowserWindow*>(sender)->NavigatePending();
}

void RunCloseTabNow(TObject*, TObject* sender, intptr_t) {
  if (!TBrowserWindow::IsLive(sender)) return;
  static_cast<TBrowserWindow*>(sender)->CloseTabNow();
}

TZnAction* LinkAction(TComponent* owner, std::string_view caption, std::string_view imageName,
                      TNotifyEvent handler) {
  return TZnAction::CreateInCategory(owner, "", caption, caption, imageName, std::move(handler));
}

}  // namespace

// For "data:1" the colon is at 4, which gives "data" here and "1" in AddressParams. Only the first
// colon splits: "a:b:c" gives "a" and "b:c".
std::string AddressScheme(std::string_view address) {
  const size_t colon = address.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(address.substr(0, colon));
}

std::string AddressParams(std::string_view address) {
  const size_t colon = address.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(address.substr(colon + 1));
}

// --- The registry ---------------------------------------------------------------------------

TClassList& BrowserClasses() {
  if (gBrowserClasses == nullptr) RaiseError("Реестр страниц браузера не создан"_cp);
  return *gBrowserClasses;
}

void RegisterBrowserClass(const TClassInfo& providerClass, std::string_view scheme) {
  // Comes first because BrowserClasses raises when the registry does not exist, and then no scheme
  // is recorded either.
  BrowserClasses().RegisterClass(providerClass);
  // The key is the address of the class's TClassInfo, so lookups must pass that same object.
  // Registering a class again replaces its scheme.
  gBrowserSchemes[&providerClass] = std::string(scheme);
}

std::string BrowserClassScheme(const TClassInfo& providerClass) {
  const auto it = gBrowserSchemes.find(&providerClass);
  return it == gBrowserSchemes.end() ? std::string() : it->second;
}

// --- TBrowserCustom ---------------------------------------------------------------------------

TBrowserCustom::TBrowserCustom(TComponent* owner) : TComponent(owner) {
  // One handler serves the three open actions; LinkActionExecuted tells them apart by comparing
  // the sender with the stored pointers.
  const TNotifyEvent open = [this](TObject* sender) { LinkActionExecuted(sender); };
  openAction_ = LinkAction(this, "Открыть"_cp, "fileopen", open);
  openInTabAction_ = LinkAction(this, "Открыть во вкладке"_cp, "fileopen", open);
  openInWindowAction_ = LinkAction(this, "Открыть в новом окне"_cp, "fileopen", open);
  // LinkAddress is read when the action runs, not when it is made, so the action follows the link
  // the menu was last shown for.
  copyLinkAction_ = LinkAction(this, "Скопировать ссылку"_cp, "editcopy",
                               [this](TObject*) { CopyLink(LinkAddress); });
}

TBrowserCustom::~TBrowserCustom() = default;

bool TBrowserCustom::CanClosePage(TControl* page) {
  if (auto* browserPage = dynamic_cast<TBrowserPage*>(page)) return browserPage->CanClose();
  return true;
}

void TBrowserCustom::ShowLinkMenu(std::string_view address, TPoint point) {
  LinkAddress = std::string(address);
  // The menu is built once and reused for later links. That works because its actions carry no
  // address of their own and read LinkAddress when chosen.
  if (linkMenu_ == nullptr) {
    linkMenu_ = new TZnPopupMenu(this);
    for (TZnAction* action : {openInTabAction_, openInWindowAction_, openAction_})
      TZnMenuItem::CreateForAction(linkMenu_, action);
    TZnMenuItem::CreateSeparator(linkMenu_);
    TZnMenuItem::CreateForAction(linkMenu_, copyLinkAction_);
  }
  if (point.X == -1 && point.Y == -1) point = GetMousePos();
  linkMenu_->Popup(point.X, point.Y);
}

void TBrowserCustom::CopyLink(std::string_view address) {
  SetClipboardText(address);
  ShowInfoNotice(EllipsisText(address, kNoticeAddressLength, 1), "Скопировано в буфер обмена"_cp);
}

void TBrowserCustom::OpenLink(std::string_view address, int32_t mode) {
  if (Window == nullptr) return;
  // The view may not outlive this call, while the navigation runs later from the main loop, so the
  // window keeps its own copy of the address.
  Window->PendingAddress = std::string(address);
  Window->PendingMode = mode;
  AppSignals().PostSignal(TSignalHandler{&RunNavigatePending, nullptr}, Window);
}

TOMGlobal* TBrowserCustom::Global() const { return Window != nullptr ? Window->Global : nullptr; }

void TBrowserCustom::LinkActionExecuted(TObject* sender) {
  // The plain open action needs no test of its own: it, like any unknown sender, keeps the
  // current-tab mode.
  int32_t mode = kBrowseCurrentTab;
  if (sender == openInTabAction_) mode = kBrowseNewTab;
  if (sender == openInWindowAction_) mode = kBrowseNewWindow;
  OpenLink(LinkAddress, mode);
}

// --- TBrowserError ----------------------------------------------------------------------------

TControl* TBrowserError::CreatePage(std::string_view, TWinControl* parent) {
  // Owned by this provider and parented in the tab's content, so freeing the provider on the next
  // navigation removes the panel too.
  auto* page = new TZnImagePanel(this);
  page->SetColor(kErrorPageGrey);
  page->SetSkinType(1);
  page->SetFrame(fsSunken);
  page->SetParent(parent);
  return page;
}

std::string TBrowserError::GetCaption() { return "Ошибка"_cp; }

// --- TBrowserPage -----------------------------------------------------------------------------

TBrowserPage::TBrowserPage(TComponent* owner) : TZnPropPanelCustom(owner) {
  // The same four actions as the provider's link menu, but they act on PageAddress, the page's own
  // address, instead of LinkAddress.
  const zn::TNotifyEvent open = [this](TObject* sender) { OpenLinkAction(sender); };
  openAction_ = LinkAction(this, "Открыть"_cp, "fileopen", open);
  openInTabAction_ = LinkAction(this, "Открыть во вкладке"_cp, "fileopen", open);
  openInWindowAction_ = LinkAction(this, "Открыть в новом окне"_cp, "fileopen", open);
  copyLinkAction_ = LinkAction(this, "Скопировать ссылку"_cp, "editcopy", [this](TObject*) { CopyLink(); });
}

TBrowserPage::~TBrowserPage() = default;

// The field is set before the hook runs, so an override of BrowserAssigned can already use
// Browser(). OpenAddress calls this after CreatePage has returned, so code that needs the provider
// belongs in the hook rather than in the page's constructor.
void TBrowserPage::SetBrowser(TBrowserCustom* browser) {
  browser_ = browser;
  BrowserAssigned();
}

void TBrowserPage::CopyLink() {
  if (browser_ != nullptr) browser_->CopyLink(PageAddress);
}

void TBrowserPage::OpenLinkAction(TObject* sender) {
  if (browser_ == nullptr) return;
  int32_t mode = kBrowseCurrentTab;
  if (sender == openInTabAction_) mode = kBrowseNewTab;
  if (sender == openInWindowAction_) mode = kBrowseNewWindow;
  browser_->OpenLink(PageAddress, mode);
}

// --- TBrowserTabPage --------------------------------------------------------------------------

TBrowserTabPage::TBrowserTabPage(TComponent* owner) : TZnCustomPanel(owner) {
  refreshAction_ = LinkAction(this, "Обновить"_cp, "res>apply", [this](TObject* s) { RefreshClick(s); });
  backAction_ = LinkAction(this, "Назад"_cp, "left", [this](TObject* s) { BackClick(s); });
  forwardAction_ = LinkAction(this, "Вперед"_cp, "right", [this](TObject* s) { ForwardClick(s); });
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(0);
  column->SetMargin(0);
  TBuilderTarget target(*column);
  toolBar_ = AddToolBar(0, 0, -1);
  toolBar_->AddActionButton(backAction_);
  toolBar_->AddActionButton(forwardAction_);
  addressBox_ = new TZnComboBox(toolBar_);
  addressBox_->SetEditable(true);
  addressBox_->SetWidthMode(0);
  toolBar_->AddControl(*addressBox_);
  toolBar_->AddActionButton(refreshAction_);
  content_ = AddControl<TZnCustomPanel>();
  TZnLayout* contentLayout = TZnLayout::CreateFor(content_, false, lkColumn);
  contentLayout->SetMargin(0);
  // With HistoryIndex -1 and an empty history this disables both back and forward.
  UpdateNavActions();
}

TBrowserTabPage::~TBrowserTabPage() {
  // Runs before the base destructors take down the children, so the content panel still exists
  // while the provider and its page are freed.
  FreeProvider();
}

void TBrowserTabPage::FreeProvider() {
  // The field is nulled before the delete, so code that runs during the destruction finds no
  // provider. With no provider this does nothing, so repeated calls are harmless.
  delete std::exchange(provider_, nullptr);
}

// The address is read again after the page has opened, so the caller's text must stay unchanged
// for the whole call.
void TBrowserTabPage::Navigate(std::string_view address) {
  try {
    OpenAddress(address);
  } catch (const std::exception&) {
    // The error page stands for whatever went wrong; the address is still recorded.
  }
  ++HistoryIndex;
  // Resizing to the new index plus one cuts off the forward entries. With entries a, b, c and
  // index 0, going to d makes the index 1, shrinks the list to a, b and then overwrites b, leaving
  // a, d.
  History.resize(static_cast<size_t>(HistoryIndex) + 1);
  History[static_cast<size_t>(HistoryIndex)] = std::string(address);
  UpdateNavActions();
}

// Works in steps that can each raise: find the class, create the instance, check its type, build
// the page. OpenAddress turns a standard exception from any of them into the error page.
void TBrowserTabPage::OpenWithProvider(std::string_view address) {
  const TClassInfo* providerClass = TBrowserPlugin::FindProviderClass(AddressScheme(address));
  if (providerClass == nullptr) RaiseErrorFmt("Нет страницы для адреса \"%s\""_cp, {std::string(address)});
  std::unique_ptr<TObject> made = providerClass->CreateInstance();
  // Until the type is confirmed the unique_ptr holds the instance, so an object of the wrong class
  // is freed when the error is raised.
  auto* provider = dynamic_cast<TBrowserCustom*>(made.get());
  if (provider == nullptr) RaiseErrorFmt("Класс %s не является страницей браузера"_cp, {std::string(providerClass->Name)});
  made.release();
  // From here the tab page owns the provider as a component, which is why the unique_ptr gave it
  // up just before.
  InsertComponent(provider);
  provider_ = provider;
  // Set before CreatePage, because the provider's Global and OpenLink work through the window and
  // a page may need them while it is being built.
  provider->Window = Window;
  try {
    TControl* page = provider->CreatePage(AddressParams(address), content_);
    if (page == nullptr) RaiseError("Страница не создана"_cp);
  } catch (...) {
    // Frees a half-built page along with its provider and leaves provider_ null, which OpenAddress
    // takes as the sign of failure.
    FreeProvider();
    throw;
  }
}

void TBrowserTabPage::OpenAddress(std::string_view address) {
  // The old page has to go first: the new page is later found as the first control of the content
  // panel, and a leftover page would take that place.
  FreeProvider();
  // Done before the attempt, so the box shows the requested address even when the error page comes
  // up.
  SetAddressText(address);
  TControl* page = nullptr;
  try {
    OpenWithProvider(address);
  } catch (const std::exception&) {
    FreeProvider();
  }
  if (provider_ != nullptr) {
    // The provider's page is the first control it put into Content.
    page = content_->ControlCount() > 0 ? content_->Controls(0) : nullptr;
  } else {
    // Made directly and not looked up by scheme, so the error page does not depend on what is
    // registered.
    auto* error = new TBrowserError(this);
    provider_ = error;
    error->Window = Window;
    page = error->CreatePage(AddressParams(address), content_);
  }
  if (page != nullptr) {
    page->SetParent(content_);
    if (auto* panel = dynamic_cast<TZnCustomPanel*>(page)) {
      // A page that already has a layout keeps it.
      if (panel->Layout() == nullptr) panel->SetLayout(content_->OwnLayout());
    }
    if (auto* browserPage = dynamic_cast<TBrowserPage*>(page)) browserPage->SetBrowser(provider_);
  }
  // Comes last because the window asks the provider for its caption and image, and these may
  // depend on the page just built. Window is null for a tab page used outside a window.
  if (Window != nullptr) Window->TabPageUpdated(*this);
}

// The question goes through the provider, which can override CanClosePage; the default passes it
// on to the CanClose of a TBrowserPage.
bool TBrowserTabPage::PageMayClose() {
  if (content_->ControlCount() == 0) return true;
  if (provider_ == nullptr) return true;
  return provider_->CanClosePage(content_->Controls(0));
}

void TBrowserTabPage::UpdateNavActions() {
  backAction_->SetEnabled(HistoryIndex > 0);
  // The size is cast before 1 is subtracted: for an empty history size() - 1 would wrap around to
  // a huge unsigned value, while here -1 < -1 is false.
  forwardAction_->SetEnabled(HistoryIndex < static_cast<int32_t>(History.size()) - 1);
}

void TBrowserTabPage::SetAddressText(std::string_view text) { addressBox_->Text().SetText(text); }

void TBrowserTabPage::RefreshClick(TObject*) {
  if (!PageMayClose()) return;
  // Opens whatever the address box holds now, so the button also serves to go to a typed address.
  // As it runs through Navigate, it adds a history entry and drops the forward ones.
  Navigate(addressBox_->Text().Text());
}

void TBrowserTabPage::BackClick(TObject*) {
  if (!PageMayClose() || HistoryIndex <= 0) return;
  // Moves the index and calls OpenAddress instead of Navigate, so the entries ahead survive for
  // the forward button.
  --HistoryIndex;
  OpenAddress(History[static_cast<size_t>(HistoryIndex)]);
  UpdateNavActions();
}

void TBrowserTabPage::ForwardClick(TObject*) {
  // With three entries, index 1 passes since 2 >= 3 is false, and index 2 stops since 3 >= 3 is
  // true.
  if (!PageMayClose() || HistoryIndex + 1 >= static_cast<int32_t>(History.size())) return;
  ++HistoryIndex;
  OpenAddress(History[static_cast<size_t>(HistoryIndex)]);
  UpdateNavActions();
}

// --- TBrowserWindow ---------------------------------------------------------------------------

TBrowserWindow::TBrowserWindow(TComponent* owner) : TZnStoredForm(owner) {
  // Paired with the erase in the destructor; without this entry, deferred navigation and tab
  // closing for the window would be dropped as if it were gone.
  LiveWindows().insert(this);
  GetCaption()->SetText("Системный браузер"_cp);
  GetIcon()->SetImageName("view");
  StorePlacement = true;
  SetPosition(poParentCenter);
  // Adds to the options the base form has set instead of replacing them; the form options below
  // are treated the same way.
  SetOptions(Options() | opBorderSizing);
  SetFormOptions(FormOptions() | foEscapeCloses);
  Header().MaximizeButton().SetVisible(true);
  SetBounds(0, 0, 640, 480);
  TZnLayout* column = TZnLayout::CreateFor(&ClientPanel(), false, lkColumn);
  TBuilderTarget target(*column);
  tabControl_ = AddControl<TZnTabControl>();
  // The control makes a tab for each page put into it, so Navigate only has to set a page's
  // parent.
  tabControl_->AutoTabs = true;
  tabControl_->SetSides(fsTop);
}

// A signal posted earlier may still be waiting; once the entry is gone, that call returns without
// touching the freed window.
TBrowserWindow::~TBrowserWindow() { LiveWindows().erase(this); }

bool TBrowserWindow::IsLive(const TObject* window) { return LiveWindows().count(window) != 0; }

int32_t TBrowserWindow::TabPageCount() const { return tabControl_->PageCount(); }

TBrowserTabPage* TBrowserWindow::TabPage(int32_t index) const {
  // Null when the page at the index is not a TBrowserTabPage; callers such as UpdateTab and
  // CanCloseTab rely on this.
  return dynamic_cast<TBrowserTabPage*>(tabControl_->Pages(index));
}

TBrowserTabPage* TBrowserWindow::CurrentTabPage() const {
  return dynamic_cast<TBrowserTabPage*>(tabControl_->CurrentPage());
}

TBrowserWindow* TBrowserWindow::Navigate(std::string_view address, int32_t mode) {
  TBrowserTabPage* page = nullptr;
  switch (mode) {
    case kBrowseCurrentTab:
      // Having no current page does not mean there are no pages: a page is made only when the
      // count is 0, and then, new or old, the first one is selected.
      if (tabControl_->CurrentPage() == nullptr) {
        if (tabControl_->PageCount() == 0) {
          auto* made = new TBrowserTabPage(tabControl_);
          made->SetParent(tabControl_);
        }
        tabControl_->SetTabIndex(0);
      }
      page = CurrentTabPage();
      break;
    case kBrowseNewTab:
      page = new TBrowserTabPage(tabControl_);
      page->SetParent(tabControl_);
      tabControl_->SelectPage(page);
      break;
    case kBrowseNewWindow: {
      auto* window = new TBrowserWindow(this);
      try {
        // Handed over before the first navigation, because the providers read it through their
        // window while building pages.
        window->Global = Global;
        TBrowserPlugin* plugin = BrowserPluginInstance();
        TZnCustomPanel* mainPanel = plugin != nullptr ? plugin->MainPanel() : nullptr;
        // Without a plug-in or a main panel the new window goes next to this one, under the same
        // parent.
        window->SetParent(mainPanel != nullptr ? mainPanel : Parent());
        window->Show();
        // The new window has no tab yet, so the current-tab mode makes its first one.
        window->Navigate(address, kBrowseCurrentTab);
      } catch (...) {
        delete window;
        throw;
      }
      return window;
    }
    default:
      return nullptr;
  }
  if (page == nullptr) return nullptr;
  // Must precede the navigation: the tab page passes Window on to the provider and reports to it
  // when the page is ready.
  page->Window = this;
  page->Navigate(address);
  return nullptr;
}

void TBrowserWindow::Open(std::string_view address, int32_t mode) {
  // Lets through just the two modes that stay in this window, so a new-window request is ignored
  // here.
  if (mode == kBrowseCurrentTab || mode == kBrowseNewTab) Navigate(address, mode);
}

void TBrowserWindow::EnsureTab() {
  // "start:" splits into the scheme "start" and empty parameters. If no provider serves that
  // scheme, the tab shows the error page.
  if (tabControl_->TabCount() == 0) Navigate("start:", kBrowseCurrentTab);
}

void TBrowserWindow::NavigatePending() { Navigate(PendingAddress, PendingMode); }

void TBrowserWindow::UpdateTab(int32_t index) {
  TZnTab* tab = tabControl_->GetTab(index);
  TBrowserTabPage* page = TabPage(index);
  // Caption and image come from the provider, so a page that has not been navigated yet leaves its
  // tab as it is.
  if (tab == nullptr || page == nullptr || page->Provider() == nullptr) return;
  tab->Text().SetText(page->Provider()->GetCaption());
  tab->Text().SetBorders(TRect{4, 0, 16, 0});
  tab->Image().SetImageName(page->Provider()->GetImage());
  // This runs after every navigation in the tab, while the button is added once: later calls find
  // the tab's controls and skip this.
  if (tab->ControlCount() == 0) {
    TZnLayout* row = TZnLayout::CreateFor(tab, false, lkRow);
    row->SetSpacing(2);
    row->SetMargin(0);
    TBuilderTarget target(*row);
    NewFreeLayout();
    TZnButton* close = AddButton(3, "", "res>cancel", nullptr, "", ckLeft);
    close->SetWidthMode(2);
    close->SetLayoutWidth(14);
    close->SetHeightMode(0);
    // Holds the tab's pointer and not its index, because indexes shift when an earlier tab is
    // closed.
    close->SetTag(reinterpret_cast<intptr_t>(tab));
    close->Properties().OnClick = [this](TObject* sender, const TZnClickRecord&) { CloseTabClick(sender); };
  }
  tabControl_->Realign();
}

void TBrowserWindow::TabPageUpdated(TBrowserTabPage& page) {
  const int32_t index = tabControl_->PageIndexOf(&page);
  // A page that is not in this tab control has a negative index and is ignored.
  if (index >= 0) UpdateTab(index);
}

bool TBrowserWindow::CanCloseTab(int32_t index) {
  TBrowserTabPage* page = TabPage(index);
  // A page that is not a TBrowserTabPage has no say and may close.
  return page == nullptr || page->PageMayClose();
}

void TBrowserWindow::CloseTabClick(TObject* sender) {
  // The tag holds the button's tab; it is trusted only while that tab is still one of ours.
  const auto TabOfTag = [this](intptr_t tag) -> TZnTab* {
    for (int32_t i = 0; i < tabControl_->TabCount(); ++i)
      if (reinterpret_cast<intptr_t>(tabControl_->GetTab(i)) == tag) return tabControl_->GetTab(i);
    return nullptr;
  };
  auto* button = dynamic_cast<TZnButton*>(sender);
  auto* tab = button != nullptr ? TabOfTag(button->Tag()) : nullptr;
  if (tab == nullptr) return;
  const int32_t index = tabControl_->IndexOfTab(tab);
  if (index < 0 || !CanCloseTab(index)) return;
  ClosingTab = index;
  // The clicked button sits inside the tab that goes away with its page, so freeing the page here
  // would destroy the sender while its own click handler is running.
  AppSignals().PostSignal(TSignalHandler{&RunCloseTabNow, nullptr}, this);
}

void TBrowserWindow::CloseTabNow() {
  delete tabControl_->Pages(ClosingTab);
  ClosingTab = -1;
  // Closing the last tab thus brings up the start page instead of leaving the window empty.
  EnsureTab();
}

TZnButton* TBrowserWindow::CloseButtonOf(int32_t index) const {
  TZnTab* tab = tabControl_->GetTab(index);
  if (tab == nullptr) return nullptr;
  // Takes the first button among the tab's controls, so a further button placed ahead of the close
  // button would be returned in its stead.
  for (int32_t i = 0; i < tab->ControlCount(); ++i)
    if (auto* button = dynamic_cast<TZnButton*>(tab->Controls(i))) return button;
  return nullptr;
}

void TBrowserWindow::CloseQuery(bool& canClose) {
  // The base form decides first; when it refuses, no page is asked.
  TZnStoredForm::CloseQuery(canClose);
  if (!canClose) return;
  // Stops at the first page that refuses, so the pages after it are not asked.
  for (int32_t i = 0; i < TabPageCount(); ++i) {
    if (!CanCloseTab(i)) {
      canClose = false;
      return;
    }
  }
}

// --- TBrowserPlugin ---------------------------------------------------------------------------

TBrowserPlugin* BrowserPluginInstance() { return gPluginInstance; }

TBrowserPlugin::TBrowserPlugin()
    : Caption("Браузер"_cp), Description("Браузер различных данных программы"_cp), Category("Системные"_cp) {
  action_ = TZnAction::CreateInCategory(this, "Администратор"_cp, "Системный браузер"_cp, "Системный браузер"_cp,
                                        "view", [this](TObject*) { OpenBrowser(); });
  action_->SetShortCut(ShortCut('B', kCtrlBit | kAltBit));
  // The cast gives null when the application is not a client session host; the action then exists
  // without being added to the main actions.
  if (auto* host = dynamic_cast<TClientSessionHost*>(Application())) host->AddMainActions({action_});
  gPluginInstance = this;
}

TBrowserPlugin::~TBrowserPlugin() {
  // Clears the pointer only if it still refers to this object, so destroying an older plug-in does
  // not hide a newer one.
  if (gPluginInstance == this) gPluginInstance = nullptr;
}

const TClassInfo* TBrowserPlugin::FindProviderClass(std::string_view scheme) {
  TClassList& classes = BrowserClasses();
  for (int32_t i = 0; i < classes.GetCount(); ++i) {
    const TClassInfo& candidate = classes.GetItem(i);
    // Schemes are compared exactly, so "Data" does not find "data". An address without a colon
    // arrives here as an empty scheme and can match only a class whose recorded scheme is empty or
    // missing.
    if (BrowserClassScheme(candidate) == scheme) return &candidate;
  }
  return nullptr;
}

TZnCustomPanel* TBrowserPlugin::MainPanel() const {
  auto* host = dynamic_cast<TClientSessionHost*>(Application());
  return host != nullptr ? host->GetMainPanel() : nullptr;
}

TBrowserWindow* TBrowserPlugin::OpenBrowser() {
  // Each call makes another window; an open one is not looked for or reused.
  auto* window = new TBrowserWindow(this);
  try {
    window->SetParent(MainPanel());
    window->SetPlaceAction(action_);
    window->Show();
    window->EnsureTab();
  } catch (...) {
    // A window that failed during set-up is freed at once instead of lingering, owned by the
    // plug-in, until the plug-in goes.
    delete window;
    throw;
  }
  return window;
}

void TBrowserPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  auto* session = Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  const bool designer = session != nullptr && session->IsDesigner();
  // designer can be true only with a session, so the pointer needs no second check.
  if (designer) session->AddToolbarActions({action_});
  action_->SetEnabled(designer);
}

// --- Start-up ---------------------------------------------------------------------------------

void RegisterBrowser() {
  // Replaces any earlier registry with an empty one, so provider classes have to be registered
  // again after each start.
  gBrowserClasses = std::make_unique<TClassList>(&TBrowserCustom::StaticClass());
  gBrowserSchemes.clear();
  // The plug-in registry outlives this unit: a second start finds the class there.
  TClassList& plugins = GetPluginClasses();
  // Leaving here is not a failure: the provider registry is already made, and only the second
  // registration of the plug-in class is skipped.
  for (int32_t i = 0; i < plugins.GetCount(); ++i)
    if (&plugins.GetItem(i) == &TBrowserPlugin::StaticClass()) return;
  plugins.RegisterClass(TBrowserPlugin::StaticClass());
}

// Leaves the plug-in class registered, which is what the search in RegisterBrowser allows for.
// From here on BrowserClasses raises, while BrowserClassScheme just answers an empty text.
void UnregisterBrowser() {
  gBrowserSchemes.clear();
  gBrowserClasses.reset();
}

}  // namespace zn
