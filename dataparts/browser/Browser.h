// The system browser: a designer tool window that shows program data through addresses
// of the form "scheme:parameters" ("start:", "data:1"), as pages in tabs with a back and
// forward history.
//
// Providers. Each scheme is served by a page provider class derived from `TBrowserCustom`,
// registered at start in `BrowserClasses` (kept sorted by class name) together with its
// scheme; the scheme is a property of the class, read without an instance. The first
// class in that order whose scheme equals an address's scheme (exactly, case-sensitive)
// opens it; an address that none can open shows the error page (`TBrowserError`).
//
// Ownership. A window owns its tab pages (through its tab control, which gives every page
// put into it a tab and frees that tab with the page); a tab page owns the provider of
// its current page, and the provider owns the page. Navigating frees the previous
// provider with its page.
//
// Deferred work. Navigation asked by a page (a link) and the closing of a tab run as
// deferred calls on the main loop (`TAppSignals::PostSignal`), after the event that asked
// for them, since that event's page may be freed by them. A window keeps one pending
// navigation and one pending tab close; a deferred call whose window is gone by the time
// it runs does nothing (the live windows are tracked for that).
//
// Invariants: `HistoryIndex` is -1 before the first navigation, else a valid index of
// `History`; errors of opening an address never leave `Navigate`.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/ZnPropPanels.h"
#include "controls/forms/ZnStoredForm.h"
#include "controls/lists/ZnAction.h"
#include "foundation/ClassList.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TBrowserTabPage;
class TBrowserWindow;
class TOMGlobal;
class TZnButton;
class TZnComboBox;
class TZnPopupMenu;
class TZnTabControl;
class TZnToolBar;

// The text before the first ':' and the text after it; both empty without ':'.
std::string AddressScheme(std::string_view address);
std::string AddressParams(std::string_view address);

// Navigation modes.
inline constexpr int32_t kBrowseCurrentTab = 0;
inline constexpr int32_t kBrowseNewTab = 1;
inline constexpr int32_t kBrowseNewWindow = 2;

// --- Providers -------------------------------------------------------------------------

class TBrowserCustom : public TComponent {
  ZN_CLASS(TBrowserCustom, TComponent)

 public:
  explicit TBrowserCustom(TComponent* owner = nullptr);
  ~TBrowserCustom() override;

  // The window that shows the page; set by the tab page before the page is built.
  TBrowserWindow* Window = nullptr;
  // The address the link menu acts on.
  std::string LinkAddress;

  TZnAction& OpenAction() const { return *openAction_; }
  TZnAction& OpenInTabAction() const { return *openInTabAction_; }
  TZnAction& OpenInWindowAction() const { return *openInWindowAction_; }
  TZnAction& CopyLinkAction() const { return *copyLinkAction_; }
  // Nil until the link menu is first shown.
  TZnPopupMenu* LinkMenu() const { return linkMenu_; }

  // --- Virtual operations ---
  // A TBrowserPage answers its CanClose; any other control may close.
  virtual bool CanClosePage(TControl* page);
  // Builds the page for the parameters inside the parent, owned by the provider; raises
  // when the parameters cannot be opened.
  virtual TControl* CreatePage(std::string_view params, TWinControl* parent) = 0;
  // The tab's caption and image name.
  virtual std::string GetCaption() = 0;
  virtual std::string GetImage() = 0;

  // The link menu for the address, at the screen point or at the cursor for (-1, -1).
  void ShowLinkMenu(std::string_view address, TPoint point);
  // The address on the clipboard and a notice with it.
  void CopyLink(std::string_view address);
  // Queues the navigation of the window (mode as TBrowserWindow::Navigate).
  void OpenLink(std::string_view address, int32_t mode);
  // The access object the pages read; nil: the process-wide one.
  TOMGlobal* Global() const;

 private:
  void LinkActionExecuted(TObject* sender);

  TZnAction* openAction_ = nullptr;  // owned by the provider (component)
  TZnAction* openInTabAction_ = nullptr;
  TZnAction* openInWindowAction_ = nullptr;
  TZnAction* copyLinkAction_ = nullptr;
  TZnPopupMenu* linkMenu_ = nullptr;
};

// The page shown for an address no provider opens.
class TBrowserError : public TBrowserCustom {
  ZN_CLASS(TBrowserError, TBrowserCustom)

 public:
  explicit TBrowserError(TComponent* owner = nullptr) : TBrowserCustom(owner) {}

  static std::string GetScheme() { return "error"; }
  // An image panel of grey 168, 168, 168, sunken, without text; any parameters.
  TControl* CreatePage(std::string_view params, TWinControl* parent) override;
  std::string GetCaption() override;
  std::string GetImage() override { return "res>error"; }
};

// The base of pages that want to know their provider.
class TBrowserPage : public TZnPropPanelCustom {
  ZN_CLASS(TBrowserPage, TZnPropPanelCustom)

 public:
  explicit TBrowserPage(TComponent* owner = nullptr);
  ~TBrowserPage() override;

  // The address the page's own actions act on.
  std::string PageAddress;
  TBrowserCustom* Browser() const { return browser_; }

  TZnAction& OpenAction() const { return *openAction_; }
  TZnAction& OpenInTabAction() const { return *openInTabAction_; }
  TZnAction& OpenInWindowAction() const { return *openInWindowAction_; }
  TZnAction& CopyLinkAction() const { return *copyLinkAction_; }

  // Sets the provider, then BrowserAssigned.
  void SetBrowser(TBrowserCustom* browser);
  void CopyLink();
  void OpenLinkAction(TObject* sender);

  // --- Virtual operations ---
  // True in the base.
  virtual bool CanClose() { return true; }
  // After Browser is set; empty in the base.
  virtual void BrowserAssigned() {}

 private:
  TBrowserCustom* browser_ = nullptr;  // the provider that made the page; owns it
  TZnAction* openAction_ = nullptr;    // owned by the page (component)
  TZnAction* openInTabAction_ = nullptr;
  TZnAction* openInWindowAction_ = nullptr;
  TZnAction* copyLinkAction_ = nullptr;
};

// --- The registry of providers --------------------------------------------------------

// The provider classes (base TBrowserCustom), sorted by class name; they exist between
// RegisterBrowser and UnregisterBrowser ("Реестр страниц браузера не создан" outside).
TClassList& BrowserClasses();
// Registers the class with its scheme.
void RegisterBrowserClass(const TClassInfo& providerClass, std::string_view scheme);
template <class T>
void RegisterBrowserClass() {
  RegisterBrowserClass(T::StaticClass(), T::GetScheme());
}
// The scheme a registered class serves; empty for a class that is not registered.
std::string BrowserClassScheme(const TClassInfo& providerClass);

// --- A tab ------------------------------------------------------------------------------

class TBrowserTabPage : public TZnCustomPanel {
  ZN_CLASS(TBrowserTabPage, TZnCustomPanel)

 public:
  explicit TBrowserTabPage(TComponent* owner = nullptr);
  // Frees the provider with its page first.
  ~TBrowserTabPage() override;

  TBrowserWindow* Window = nullptr;
  std::vector<std::string> History;
  int32_t HistoryIndex = -1;

  TZnComboBox& AddressBox() const { return *addressBox_; }
  TZnCustomPanel& Content() const { return *content_; }
  TBrowserCustom* Provider() const { return provider_; }
  TZnAction& RefreshAction() const { return *refreshAction_; }
  TZnAction& BackAction() const { return *backAction_; }
  TZnAction& ForwardAction() const { return *forwardAction_; }
  TZnToolBar& ToolBar() const { return *toolBar_; }

  // Opens the address and records it after the current entry, dropping the entries
  // ahead; never raises for the address.
  void Navigate(std::string_view address);
  // Shows the address's page, or the error page when it cannot be opened.
  void OpenAddress(std::string_view address);
  // True when Content is empty, else the provider's CanClosePage of its first control.
  bool PageMayClose();
  void UpdateNavActions();
  void SetAddressText(std::string_view text);
  void RefreshClick(TObject* sender);
  void BackClick(TObject* sender);
  void ForwardClick(TObject* sender);

 private:
  // The provider of the scheme made and its page built; raises on any failure (the
  // provider then freed).
  void OpenWithProvider(std::string_view address);
  void FreeProvider();

  TZnToolBar* toolBar_ = nullptr;  // children
  TZnComboBox* addressBox_ = nullptr;
  TZnCustomPanel* content_ = nullptr;
  TBrowserCustom* provider_ = nullptr;  // owned by the tab page (component)
  TZnAction* refreshAction_ = nullptr;  // owned by the tab page (component)
  TZnAction* backAction_ = nullptr;
  TZnAction* forwardAction_ = nullptr;
};

// --- The window -------------------------------------------------------------------------

class TBrowserWindow : public TZnStoredForm {
  ZN_CLASS(TBrowserWindow, TZnStoredForm)

 public:
  explicit TBrowserWindow(TComponent* owner = nullptr);
  ~TBrowserWindow() override;

  TZnTabControl& TabControl() const { return *tabControl_; }
  // The access object of the pages; nil: the process-wide one. New windows opened from
  // this one take it over.
  TOMGlobal* Global = nullptr;
  std::string PendingAddress;
  int32_t PendingMode = 0;
  int32_t ClosingTab = -1;

  int32_t TabPageCount() const;
  TBrowserTabPage* TabPage(int32_t index) const;
  TBrowserTabPage* CurrentTabPage() const;

  // Mode 0 the current tab (made when there is none), 1 a new tab, 2 a new window owned
  // by this one; any other mode does nothing. The new window of mode 2 is answered
  // (nil otherwise).
  TBrowserWindow* Navigate(std::string_view address, int32_t mode);
  // Navigate in the current tab (0) or a new tab (1); other modes do nothing.
  void Open(std::string_view address, int32_t mode);
  // Opens "start:" when the window has no tab.
  void EnsureTab();
  // Navigate (PendingAddress, PendingMode).
  void NavigatePending();
  // The tab's caption, image and (the first time) its close button.
  void UpdateTab(int32_t index);
  void TabPageUpdated(TBrowserTabPage& page);
  bool CanCloseTab(int32_t index);
  // The tab of the sender button: queued for closing when it may close.
  void CloseTabClick(TObject* sender);
  // Frees the tab page at ClosingTab, then EnsureTab.
  void CloseTabNow();
  // The close button of a tab; nil before its first decoration.
  TZnButton* CloseButtonOf(int32_t index) const;

  void CloseQuery(bool& canClose) override;

  // Whether the window still exists (for the deferred calls).
  static bool IsLive(const TObject* window);

 private:
  TZnTabControl* tabControl_ = nullptr;  // a child of the client panel
};

// --- The plug-in ------------------------------------------------------------------------

class TBrowserPlugin : public TCoreClientPlugin {
  ZN_CLASS(TBrowserPlugin, TCoreClientPlugin)

 public:
  TBrowserPlugin();
  ~TBrowserPlugin() override;

  const std::string Caption;
  const std::string Description;
  const std::string ImageName = "view";
  const std::string Category;

  TZnAction& BrowserAction() const { return *action_; }
  // The first registered class whose scheme equals the scheme; nil when none.
  static const TClassInfo* FindProviderClass(std::string_view scheme);
  // A new window owned by the plug-in on the application's main panel, placed at the
  // action, shown and opened on "start:".
  TBrowserWindow* OpenBrowser();
  // In a designer session the action joins the tool bars, enabled; otherwise disabled.
  void SessionStarted() override;
  // The application's main panel; nil without one.
  TZnCustomPanel* MainPanel() const;

 private:
  TZnAction* action_ = nullptr;  // owned by the plug-in (component)
};

// The one plug-in while it exists.
TBrowserPlugin* BrowserPluginInstance();

// Makes the provider registry and registers the plug-in
// class; the end frees the registry.
void RegisterBrowser();
void UnregisterBrowser();

}  // namespace zn
