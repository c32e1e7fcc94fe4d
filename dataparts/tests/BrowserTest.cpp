// The system browser's window: addresses and the provider registry, the error page, the
// history of a tab, pages that refuse to close, tabs and their decoration, the deferred
// closing of a tab, the navigation modes, the link menu and copying a link, and the
// plug-in with its action.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/Messages.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "dataparts/tests/BrowserFixture.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "shell/core/SC_ToolBars.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::testing {
namespace {

// "t:<text>": a plain panel; its caption names the parameters.
class TBrowserTestKind : public TBrowserCustom {
  ZN_CLASS(TBrowserTestKind, TBrowserCustom)

 public:
  explicit TBrowserTestKind(TComponent* owner = nullptr) : TBrowserCustom(owner) {}
  static std::string GetScheme() { return "t"; }
  TControl* CreatePage(std::string_view params, TWinControl* parent) override {
    // The parameters are kept because GetCaption takes no arguments: "t:A" arrives here as "A",
    // and the caption then reads "Тест A".
    params_ = std::string(params);
    // The provider owns the page while the given control is only its parent, so nothing here
    // deletes it.
    auto* page = new TZnPanel(this);
    page->SetParent(parent);
    return page;
  }
  std::string GetCaption() override { return "Тест "_cp + params_; }
  std::string GetImage() override { return "test"; }

 private:
  std::string params_;
};

// "stubborn:": a browser page that closes only while Allow is set.
class TRefusingPage : public TBrowserPage {
  ZN_CLASS(TRefusingPage, TBrowserPage)

 public:
  explicit TRefusingPage(TComponent* owner = nullptr) : TBrowserPage(owner) {}
  bool CanClose() override { return Allow; }
  void BrowserAssigned() override { ++Assigned; }
  // Static, because the pages are built inside CreatePage where a test holds no pointer to them.
  // The value outlives a test, so SetUp has to reset it.
  inline static bool Allow = false;
  // Counts the calls over all the pages of this class, so a page built a second time for the same
  // history entry shows up as 2.
  inline static int32_t Assigned = 0;
};

// Ties the scheme to TRefusingPage. The refusal lives in the page's CanClose alone; the provider
// adds nothing to it.
class TBrowserStubborn : public TBrowserCustom {
  ZN_CLASS(TBrowserStubborn, TBrowserCustom)

 public:
  explicit TBrowserStubborn(TComponent* owner = nullptr) : TBrowserCustom(owner) {}
  static std::string GetScheme() { return "stubborn"; }
  TControl* CreatePage(std::string_view, TWinControl* parent) override {
    auto* page = new TRefusingPage(this);
    page->SetParent(parent);
    return page;
  }
  std::string GetCaption() override { return "Упрямая"_cp; }
  std::string GetImage() override { return "stop"; }
};

// "boom:": the page cannot be built.
class TBrowserBroken : public TBrowserTestKind {
  ZN_CLASS(TBrowserBroken, TBrowserTestKind)

 public:
  explicit TBrowserBroken(TComponent* owner = nullptr) : TBrowserTestKind(owner) {}
  static std::string GetScheme() { return "boom"; }
  // Throws before any control exists. A "boom:" address therefore finds its provider and fails
  // only while the page is being built, unlike "nosuch:", which finds no provider at all.
  TControl* CreatePage(std::string_view, TWinControl*) override { RaiseError("не строится"_cp); }
};

// Two classes of one scheme: the registry's order (by class name) decides.
class TBrowserZetaDup : public TBrowserTestKind {
  ZN_CLASS(TBrowserZetaDup, TBrowserTestKind)

 public:
  explicit TBrowserZetaDup(TComponent* owner = nullptr) : TBrowserTestKind(owner) {}
  static std::string GetScheme() { return "dup"; }
};

class TBrowserAlphaDup : public TBrowserTestKind {
  ZN_CLASS(TBrowserAlphaDup, TBrowserTestKind)

 public:
  explicit TBrowserAlphaDup(TComponent* owner = nullptr) : TBrowserTestKind(owner) {}
  static std::string GetScheme() { return "dup"; }
};

class BrowserWindowTest : public BrowserTest {
 protected:
  // Runs before each test, so the providers are registered and the static flags are back at their
  // start values every time.
  void SetUp() override {
    BrowserTest::SetUp();
    RegisterBrowserClass<TBrowserTestKind>();
    RegisterBrowserClass<TBrowserStubborn>();
    RegisterBrowserClass<TBrowserBroken>();
    // Zeta goes in before Alpha on purpose: if the order of registration decided, a lookup of
    // "dup" would return Zeta and the registry test would fail.
    RegisterBrowserClass<TBrowserZetaDup>();
    RegisterBrowserClass<TBrowserAlphaDup>();
    TRefusingPage::Allow = false;
    TRefusingPage::Assigned = 0;
  }
  void TearDown() override {
    // Set before the base tear-down, so a refusing page left behind by a test that stopped at a
    // failed ASSERT agrees to close if it is asked.
    TRefusingPage::Allow = true;
    BrowserTest::TearDown();
  }
  // Reads the text on the tab's button, which is what the user sees, not the provider's
  // GetCaption. A negative index means the selected tab, so index 0 still names the first one.
  static std::string Caption(TBrowserWindow& window, int32_t index = -1) {
    const int32_t at = index < 0 ? window.TabControl().TabIndex() : index;
    return TabButton(window, at).Text().Text();
  }
};

TEST(BrowserAddressTest, TheSchemeEndsAtTheFirstColon) {
  struct TCase {
    const char* Address;
    const char* Scheme;
    const char* Params;
  };
  // Only the first colon splits: "a:b:c" gives "a" and "b:c". Without a colon both parts are
  // empty, so "abc" yields the same pair as an empty address, while ":x" has an empty scheme but
  // keeps its parameters.
  for (const TCase& c : {TCase{"data:1", "data", "1"}, TCase{"a:b:c", "a", "b:c"}, TCase{"abc", "", ""},
                         TCase{"data:", "data", ""}, TCase{":x", "", "x"}, TCase{"", "", ""}}) {
    SCOPED_TRACE(c.Address);
    EXPECT_EQ(AddressScheme(c.Address), c.Scheme);
    EXPECT_EQ(AddressParams(c.Address), c.Params);
  }
}

TEST_F(BrowserWindowTest, TheFirstClassByNameServesASchemeThatComparesExactly) {
  // The lookup returns the class object itself, so comparing addresses is enough to tell the two
  // "dup" classes apart.
  EXPECT_EQ(TBrowserPlugin::FindProviderClass("dup"), &TBrowserAlphaDup::StaticClass());
  EXPECT_EQ(TBrowserPlugin::FindProviderClass("start"), &TBrowserStartPage::StaticClass());
  EXPECT_EQ(TBrowserPlugin::FindProviderClass("Start"), nullptr);
  // An empty scheme matches no class. That is why "abc", whose scheme is empty, ends on the error
  // page in the next test.
  EXPECT_EQ(TBrowserPlugin::FindProviderClass(""), nullptr);
  EXPECT_EQ(TBrowserPlugin::FindProviderClass("omscheme"), nullptr) << "no provider of this library";
}

TEST_F(BrowserWindowTest, AnAddressNoProviderOpensShowsTheErrorPageAndIsKept) {
  TBrowserWindow* window = WindowOn("t:x");
  // The ways to fail differ: "abc" has no scheme, "Data:1" has the wrong case, "nosuch:" is
  // unknown, and "boom:1" has a provider whose page throws. All of them must look the same to the
  // user.
  for (const char* address : {"abc", "Data:1", "nosuch:", "data:", "data:x", "boom:1", "omscheme:", "omaccess:x"}) {
    SCOPED_TRACE(address);
    Tab(*window).Navigate(address);
    Pump();
    EXPECT_EQ(Caption(*window), "Ошибка"_cp);
    EXPECT_EQ(TabButton(*window, 0).Image().ImageName(), "res>error");
    EXPECT_NE(dynamic_cast<TBrowserError*>(Tab(*window).Provider()), nullptr);
    auto* page = dynamic_cast<TZnImagePanel*>(PageOf(*window));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Color(), static_cast<TColor>(0xA8A8A8));
    EXPECT_EQ(page->Frame(), fsSunken);
    EXPECT_TRUE(page->Text().Text().empty());
    // The failed address stays in the box and in the history, so it can be corrected there or
    // tried again with Refresh.
    EXPECT_EQ(Tab(*window).AddressBox().Text().Text(), address);
    EXPECT_EQ(Tab(*window).History.back(), address);
    EXPECT_EQ(Tab(*window).Content().ControlCount(), 1) << "the failed page is gone";
  }
  // The exception from "boom:1" ends inside the navigation: it reaches neither the recorded errors
  // nor an error notice, and the page is the only sign of it.
  EXPECT_TRUE(Errors.empty());
  EXPECT_TRUE(TRecordedPrompts::ErrorNotices().empty());
  Dump(Desktop(), "browser-error");
  delete window;
}

TEST_F(BrowserWindowTest, BackForwardAndANewAddressDropTheEntriesAhead) {
  TBrowserWindow* window = WindowOn("t:A");
  TBrowserTabPage& tab = Tab(*window);
  EXPECT_FALSE(tab.BackAction().Enabled());
  EXPECT_FALSE(tab.ForwardAction().Enabled());
  tab.Navigate("t:B");
  tab.Navigate("t:C");
  EXPECT_EQ(tab.History, (std::vector<std::string>{"t:A", "t:B", "t:C"}));
  // Three entries put the index at 2, so two steps back reach 0.
  tab.BackAction().Execute();
  tab.BackAction().Execute();
  EXPECT_EQ(tab.HistoryIndex, 0);
  EXPECT_EQ(Caption(*window), "Тест A"_cp);
  EXPECT_EQ(tab.AddressBox().Text().Text(), "t:A");
  EXPECT_FALSE(tab.BackAction().Enabled());
  EXPECT_TRUE(tab.ForwardAction().Enabled());
  // Executed from code although the action is disabled, to show that the index cannot fall below
  // 0.
  tab.BackAction().Execute();
  EXPECT_EQ(tab.HistoryIndex, 0) << "nothing before the first entry";

  tab.ForwardAction().Execute();
  EXPECT_EQ(Caption(*window), "Тест B"_cp);
  // Back from index 1 to 0, which leaves "t:B" and "t:C" ahead. Opening "t:D" from there drops
  // both, and the list becomes A, D with the index at 1.
  tab.BackAction().Execute();
  tab.Navigate("t:D");
  EXPECT_EQ(tab.History, (std::vector<std::string>{"t:A", "t:D"}));
  EXPECT_EQ(tab.HistoryIndex, 1);
  EXPECT_TRUE(tab.BackAction().Enabled());
  EXPECT_FALSE(tab.ForwardAction().Enabled());

  // Refresh opens what the address box says and records it as a new entry.
  tab.RefreshAction().Execute();
  EXPECT_EQ(tab.History, (std::vector<std::string>{"t:A", "t:D", "t:D"}));
  // The box now differs from the current entry "t:D". Refresh must follow the box, so "t:E" opens
  // and becomes the fourth entry after A, D, D.
  tab.SetAddressText("t:E");
  tab.RefreshAction().Execute();
  EXPECT_EQ(Caption(*window), "Тест E"_cp);
  EXPECT_EQ(tab.History.size(), 4u);
  delete window;
}

TEST_F(BrowserWindowTest, APageThatMayNotCloseHoldsItsTabAndTheWindow) {
  TBrowserWindow* window = WindowOn("t:A");
  TBrowserTabPage& tab = Tab(*window);
  tab.Navigate("stubborn:");
  // Navigate does not ask the page: it leaves the refusing page although Allow is false. The
  // checks below cover the paths that do ask, which are the three actions, the tab's close button
  // and the window's Close.
  tab.Navigate("t:B");
  tab.BackAction().Execute();
  ASSERT_NE(dynamic_cast<TRefusingPage*>(PageOf(*window)), nullptr);
  auto* page = dynamic_cast<TRefusingPage*>(PageOf(*window));
  EXPECT_EQ(page->Browser(), tab.Provider()) << "the page knows its provider";
  // One page came from Navigate and one from Back. Going back builds the page anew, so anything
  // kept in the old page object is lost.
  EXPECT_EQ(TRefusingPage::Assigned, 2);
  EXPECT_FALSE(tab.PageMayClose());

  // A copy, not a reference, since the loop compares it with the live history after each action.
  const std::vector<std::string> history = tab.History;
  for (TZnAction* action : {&tab.RefreshAction(), &tab.BackAction(), &tab.ForwardAction()}) {
    SCOPED_TRACE(action->Caption());
    action->Execute();
    // The same object must still be shown. A refused Refresh may not rebuild the page, and a
    // refused Back or Forward may not move the index from 1.
    EXPECT_EQ(PageOf(*window), page);
    EXPECT_EQ(tab.History, history);
    EXPECT_EQ(tab.HistoryIndex, 1);
  }
  // Calls the button's handler directly, as a click would.
  window->CloseButtonOf(0)->Properties().OnClick(window->CloseButtonOf(0), TZnClickRecord{});
  // Needed for the check to mean anything: closing is deferred to the message loop, so without
  // Pump the count would still be 1 even if the tab were about to go.
  Pump();
  EXPECT_EQ(window->TabPageCount(), 1) << "the tab stays";

  EXPECT_FALSE(window->Close());
  Pump();
  EXPECT_EQ(LiveBrowserWindows(), 1);

  // With the refusal lifted, Forward goes from index 1 to the "t:B" entry that the refused actions
  // left in place.
  TRefusingPage::Allow = true;
  tab.ForwardAction().Execute();
  EXPECT_EQ(Caption(*window), "Тест B"_cp);
  EXPECT_TRUE(window->Close());
  // The window goes away only when the loop runs after a successful Close, so the count is read
  // after Pump, and the test must not delete the window itself.
  Pump();
  EXPECT_EQ(LiveBrowserWindows(), 0);
}

TEST_F(BrowserWindowTest, ATabShowsItsProviderAndClosesAfterTheClick) {
  TBrowserWindow* window = NewWindow();
  // A new window starts without a tab; this call gives it one, on the start page.
  window->EnsureTab();
  Pump();
  ASSERT_EQ(window->TabPageCount(), 1);
  TZnTab& tab = TabButton(*window, 0);
  EXPECT_EQ(tab.Text().Text(), "Стартовая страница"_cp);
  EXPECT_EQ(tab.Image().ImageName(), "types\\bookmark");
  EXPECT_EQ(tab.Text().Borders(), (TRect{4, 0, 16, 0}));
  TZnButton* close = window->CloseButtonOf(0);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->Image().ImageName(), "res>cancel");
  EXPECT_TRUE(close->Text().Text().empty());
  EXPECT_EQ(close->GetLayoutSize().cx, 14);
  EXPECT_EQ(close->WidthMode(), 2);

  // Replaces the start page inside tab 0. The next call adds tab 1 and selects it, which the index
  // check relies on.
  window->Navigate("t:A", kBrowseCurrentTab);
  window->Navigate("t:B", kBrowseNewTab);
  Pump();
  ASSERT_EQ(window->TabPageCount(), 2);
  EXPECT_EQ(window->TabControl().TabIndex(), 1);
  EXPECT_EQ(Caption(*window, 0), "Тест A"_cp);
  EXPECT_EQ(Caption(*window, 1), "Тест B"_cp);
  EXPECT_EQ(window->CloseButtonOf(0), close) << "the button is made once";
  Dump(Desktop(), "browser-tabs");

  // The close runs after the click's event: the tab is still there until the loop runs.
  TZnButton* second = window->CloseButtonOf(1);
  // The pointer is not used again after the Pump below, because the tab it belongs to is removed
  // there.
  second->Properties().OnClick(second, TZnClickRecord{});
  EXPECT_EQ(window->TabPageCount(), 2);
  Pump();
  ASSERT_EQ(window->TabPageCount(), 1);
  EXPECT_EQ(Caption(*window, 0), "Тест A"_cp);

  // The last tab closed gives a new tab on the start page.
  window->CloseButtonOf(0)->Properties().OnClick(window->CloseButtonOf(0), TZnClickRecord{});
  Pump();
  // The count alone cannot tell a replaced tab from one that never closed. The history does: it
  // holds only "start:" and no longer "t:A".
  ASSERT_EQ(window->TabPageCount(), 1);
  EXPECT_EQ(Tab(*window).History, (std::vector<std::string>{"start:"}));
  EXPECT_EQ(Caption(*window), "Стартовая страница"_cp);

  // A close queued for a window that is gone by then does nothing.
  window->CloseButtonOf(0)->Properties().OnClick(window->CloseButtonOf(0), TZnClickRecord{});
  // Deleted before the loop runs, so the queued close is delivered when its window no longer
  // exists. It must find that out without touching the window.
  delete window;
  Pump();
  EXPECT_TRUE(Errors.empty());
}

TEST_F(BrowserWindowTest, NavigationModesChooseTheTabOrANewWindow) {
  TBrowserWindow* window = WindowOn("t:A");
  window->Navigate("t:B", kBrowseCurrentTab);
  EXPECT_EQ(window->TabPageCount(), 1);
  EXPECT_EQ(Caption(*window), "Тест B"_cp);
  window->Navigate("t:C", kBrowseNewTab);
  EXPECT_EQ(window->TabPageCount(), 2);
  // A tab keeps a pointer back to its window, and a tab added later has to get it as well.
  EXPECT_EQ(Tab(*window).Window, window);
  // Values outside the three modes return null and change nothing: no tab is added and no window
  // appears.
  for (int32_t mode : {3, -1, 100}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(window->Navigate("t:Z", mode), nullptr);
    EXPECT_EQ(window->TabPageCount(), 2);
    EXPECT_EQ(LiveBrowserWindows(), 1);
  }

  // Open knows the two tab modes only.
  window->Open("t:O", kBrowseNewTab);
  EXPECT_EQ(window->TabPageCount(), 3);
  window->Open("t:P", kBrowseCurrentTab);
  EXPECT_EQ(Caption(*window), "Тест P"_cp);
  // A call with the new-window mode is ignored here, so both counts stay as they were. Only
  // Navigate opens a window.
  window->Open("t:Q", kBrowseNewWindow);
  EXPECT_EQ(LiveBrowserWindows(), 1);
  EXPECT_EQ(window->TabPageCount(), 3);

  TBrowserWindow* second = window->Navigate("t:W", kBrowseNewWindow);
  ASSERT_NE(second, nullptr);
  Pump();
  EXPECT_EQ(LiveBrowserWindows(), 2);
  // Owner and parent differ: the first window decides how long the second one lives, while the
  // main form is where it is shown.
  EXPECT_EQ(second->Owner(), window);
  EXPECT_EQ(second->Parent(), main_);
  EXPECT_TRUE(second->Visible());
  EXPECT_EQ(second->Global, window->Global);
  ASSERT_EQ(second->TabPageCount(), 1);
  EXPECT_EQ(Tab(*second).History, (std::vector<std::string>{"t:W"}));
  EXPECT_EQ(window->TabPageCount(), 3);
  // Frees the second window too, so a separate delete of it would free it twice.
  delete window;
  EXPECT_EQ(LiveBrowserWindows(), 0) << "the second window belongs to the first";
}

TEST_F(BrowserWindowTest, TheLinkMenuOpensItsAddressAfterTheMenuIsGone) {
  TBrowserWindow* window = WindowOn("t:A");
  TBrowserCustom* provider = Tab(*window).Provider();
  // The menu below is asked to open at {-1, -1}, which stands for the mouse position. The pointer
  // therefore has to be in place, and its move handled, before that call.
  Backend().QueueMouseMove(TPoint{321, 234});
  Pump();
  std::vector<std::string> captions;
  TRect shownAt{};
  // ShowLinkMenu returns only after the menu has closed, so what reads the menu and presses its
  // keys is queued beforehand and runs while it is open.
  Backend().AddIdleAction([&] {
    TZnPopupMenu* menu = provider->LinkMenu();
    for (int32_t i = 0; i < menu->Items().Count(); ++i) {
      auto* item = dynamic_cast<TZnMenuItem*>(menu->Items().Items(i));
      captions.push_back(item == nullptr ? "?" : item->IsSeparator() ? "-" : item->CaptionContainer().Text());
    }
    // The position can be read only while the menu is up, hence the copy into a variable of the
    // test.
    shownAt = GetWindowRect(menu->Window());
    // The second item: open in a new window.
    Backend().QueueKey(VK_DOWN);
    // The first Down selects the first item, this one moves to the second, and Return runs it.
    Backend().QueueKey(VK_DOWN);
    Backend().QueueKey(VK_RETURN);
  });
  provider->ShowLinkMenu("t:L", TPoint{-1, -1});
  EXPECT_EQ(captions, (std::vector<std::string>{"Открыть во вкладке"_cp, "Открыть в новом окне"_cp, "Открыть"_cp,
                                                "-", "Скопировать ссылку"_cp}));
  EXPECT_EQ(shownAt.Left, 321);
  EXPECT_EQ(shownAt.Top, 234);
  EXPECT_EQ(provider->LinkAddress, "t:L");
  EXPECT_EQ(LiveBrowserWindows(), 1) << "the navigation waits for the loop";
  // The choice is only noted down here, as an address and a mode. The loop carries it out later,
  // when the menu is no longer on the stack.
  EXPECT_EQ(window->PendingAddress, "t:L");
  EXPECT_EQ(window->PendingMode, kBrowseNewWindow);
  Pump();
  ASSERT_EQ(LiveBrowserWindows(), 2);
  // The new window is owned by the first one and was added last, so it is the last component in
  // the list.
  auto* second = dynamic_cast<TBrowserWindow*>(window->Component(window->ComponentCount() - 1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Tab(*second).History, (std::vector<std::string>{"t:L"}));

  // The open actions of the menu, by mode; the page that asked is freed by the
  // navigation it asked for.
  struct TCase {
    TZnAction* Action;
    int32_t Tabs;
    const char* Caption;
  };
  // The second action is left null because it belongs to the provider of the tab that the first
  // pass opens, which does not exist when this list is built.
  for (const TCase& c : {TCase{&provider->OpenInTabAction(), 2, "Тест M"}, TCase{nullptr, 2, "Тест N"}}) {
    // Read again in each pass, as the first pass makes a new tab the selected one. The second then
    // replaces that tab's page, so the count stays at 2.
    TBrowserCustom* current = Tab(*window).Provider();
    // The actions carry no address of their own: they open what LinkAddress holds, so it must be
    // set before Execute.
    current->LinkAddress = c.Action != nullptr ? "t:M" : "t:N";
    (c.Action != nullptr ? *c.Action : current->OpenAction()).Execute();
    Pump();
    EXPECT_EQ(window->TabPageCount(), c.Tabs);
    // The table holds plain UTF-8 literals, while the tabs' texts are in code page 1251.
    EXPECT_EQ(Caption(*window), Utf8ToCp1251(c.Caption));
  }
  delete window;
}

TEST_F(BrowserWindowTest, CopyingALinkPutsItOnTheClipboardAndShowsItShortened) {
  TBrowserWindow* window = WindowOn("t:A");
  TRecordedPrompts prompts;
  // 152 characters in all, well over the 100 that the notice shows.
  const std::string address = "t:" + std::string(150, 'x');
  Tab(*window).Provider()->LinkAddress = address;
  Tab(*window).Provider()->CopyLinkAction().Execute();
  // The clipboard gets the whole address; only the text of the notice is cut.
  EXPECT_EQ(GetClipboardText(), address);
  const std::vector<TShownPrompt> shown = ShownPrompts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Kind, TShownPrompt::pkNotice);
  EXPECT_EQ(shown[0].Caption, "Скопировано в буфер обмена"_cp);
  EXPECT_EQ(shown[0].Text, EllipsisText(address, 100, 1));
  EXPECT_EQ(shown[0].Text.size(), 100u);
  EXPECT_EQ(shown[0].Text.substr(0, 2), "t:");

  // Clears the first notice, so the count of 1 below belongs to the second copy alone.
  ResetPrompts();
  // Takes the address as an argument, while the action above reads it from LinkAddress.
  Tab(*window).Provider()->CopyLink("t:short");
  EXPECT_EQ(GetClipboardText(), "t:short");
  ASSERT_EQ(ShownPrompts().size(), 1u);
  EXPECT_EQ(ShownPrompts()[0].Text, "t:short");
  delete window;
}

TEST_F(BrowserWindowTest, ThePluginsActionOpensTheWindowInADesignerSessionOnly) {
  EXPECT_EQ(browser_->Caption, "Браузер"_cp);
  EXPECT_EQ(browser_->Description, "Браузер различных данных программы"_cp);
  EXPECT_EQ(browser_->ImageName, "view");
  EXPECT_EQ(browser_->Category, "Системные"_cp);
  EXPECT_EQ(BrowserPluginInstance(), browser_);
  TZnAction& action = browser_->BrowserAction();
  EXPECT_EQ(action.Caption(), "Системный браузер"_cp);
  EXPECT_EQ(action.Hint(), "Системный браузер"_cp);
  EXPECT_EQ(action.ImageName(), "view");
  EXPECT_EQ(action.Category(), "Администратор"_cp);
  EXPECT_EQ(action.GetShortCut(), ShortCut('B', kCtrlBit | kAltBit));
  EXPECT_EQ(app_->MainActions, (std::vector<TZnCustomAction*>{&action}));

  struct TCase {
    int32_t UserKind;
    bool Designer;
  };
  for (const TCase& c : {TCase{kUserKindDesigner, true}, TCase{0, false}, TCase{1, false}}) {
    SCOPED_TRACE(c.UserKind);
    TRecordingSession& session = NewSession(c.UserKind);
    const int32_t tools = session.ToolbarManager().Tools().Count();
    // Starts each pass from the opposite state, so the value checked below can only come from
    // SessionStarted.
    action.SetEnabled(!c.Designer);
    browser_->SessionStarted();
    EXPECT_EQ(action.Enabled(), c.Designer);
    // Compared with the count taken before the call, since a session may already have tools of its
    // own: a designer gets one more, the others get none.
    EXPECT_EQ(session.ToolbarManager().Tools().Count(), tools + (c.Designer ? 1 : 0));
    EndSession();
  }

  // The window opens beside what ran the action, such as a tool bar button.
  auto* button = new TZnButton(main_);
  button->SetBounds(10, 10, 30, 30);
  button->SetParent(main_);
  // Must be set before OpenBrowser, which takes the action's target as the control to open beside.
  action.Target = button;
  TBrowserWindow* window = browser_->OpenBrowser();
  Pump();
  // Opened from the plug-in, the window belongs to the plug-in; one opened by Navigate belongs to
  // the window it came from.
  EXPECT_EQ(window->Owner(), browser_);
  EXPECT_EQ(window->Parent(), main_);
  EXPECT_TRUE(window->Visible());
  EXPECT_EQ(window->GetCaption()->Text(), "Системный браузер"_cp);
  EXPECT_EQ(window->GetIcon()->ImageName(), "view");
  EXPECT_TRUE(window->StorePlacement);
  EXPECT_EQ(window->PlaceAction(), button);
  EXPECT_NE(window->FormOptions() & foEscapeCloses, 0);
  EXPECT_NE(window->Options() & opBorderSizing, 0);
  EXPECT_TRUE(window->Header().MaximizeButton().Visible());
  EXPECT_TRUE(window->TabControl().AutoTabs);
  ASSERT_EQ(window->TabPageCount(), 1);
  EXPECT_EQ(Tab(*window).History, (std::vector<std::string>{"start:"}));
  Dump(Desktop(), "browser-start");

  // Escape closes the window, which keeps its placement for the next one.
  window->SetBounds(40, 30, 520, 380);
  Pump();
  // The key goes to the focused window, so without this Escape might not reach the browser.
  window->SetFocus();
  Pump();
  Key(VK_ESCAPE);
  Pump();
  EXPECT_EQ(LiveBrowserWindows(), 0);
  // This is a new window object, so the size can only have come from what the closed one stored.
  TBrowserWindow* again = browser_->OpenBrowser();
  Pump();
  // The size comes back; the place follows the action that opened it.
  EXPECT_EQ(again->Width(), 520);
  EXPECT_EQ(again->Height(), 380);
  delete again;
}

}  // namespace
}  // namespace zn::testing
