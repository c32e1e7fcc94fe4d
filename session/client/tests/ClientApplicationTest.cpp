// The client application: its start from the loop, the session start and end in both
// modes, the server's clock, the stop files and the stop signals, deferred work, errors
// that reach the loop, the lost connection and the painter's settings.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <csignal>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/tests/FormFixture.h"
#include "controls/images/ZnImage.h"
#include "controls/images/ZnImageStore.h"
#include "controls/lists/ZnAction.h"
#include "controls/widgets/ZnDesktopPainter.h"
#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/StopSignalWaiter.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/ObjectMaker.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "session/client/ClientApplication.h"
#include "session/client/ClientSession.h"
#include "session/core/SC_Plugins.h"
#include "session/core/SC_Server.h"
#include "session/core/tests/ServerTestHost.h"
#include "shell/core/ZnMainForm.h"

namespace zn::testing {
namespace {

using zn::test::Eventually;
using zn::test::LogRecorder;
using zn::test::TTestServerHost;

// The message of the error that f raises, or "no error".
template <typename F>
std::string MessageOf(F f) {
  // The text is copied into the returned string before the caught exception goes away. Something
  // thrown that is not a std::exception passes through to the test framework.
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// --- Stand-ins ---------------------------------------------------------------------------

// What the stand-ins saw.
struct TSeen {
  int32_t ClientOpened = 0;
  int32_t ClientStarted = 0;
  int32_t ServerOpened = 0;
  int32_t PluginsLive = 0;
  int32_t PluginsActivated = 0;
  bool PluginForDesigner = false;
  bool FailClientOpen = false;
};
// Global because the sessions and plug-ins are made inside the application, where a test has no
// object to hand them. PluginsLive also counts down, so reset this only while no counted plug-in
// lives; otherwise a later destructor would take the count below zero.
TSeen gSeen;

// A client session whose opening and start only count, so that the application's own
// steps are what a test sees.
class TCountingClientSession : public TClientSession {
  ZN_CLASS(TCountingClientSession, TClientSession)

 public:
  using TClientSession::TClientSession;
  void Started() override { ++gSeen.ClientStarted; }

 protected:
  void DoOpen() override {
    // Raises before the count goes up, so ClientOpened counts completed openings only.
    if (gSeen.FailClientOpen) RaiseError("Открытие сорвалось"_cp);
    ++gSeen.ClientOpened;
  }
  void DoClose() override {}
};

class TCountingServerSession : public TServerSession {
  ZN_CLASS(TCountingServerSession, TServerSession)

 public:
  using TServerSession::TServerSession;

 protected:
  void DoOpen() override { ++gSeen.ServerOpened; }
  void DoClose() override {}
};

class TCountingServerPlugin : public TServerPlugin {
  ZN_CLASS(TCountingServerPlugin, TServerPlugin)

 public:
  TCountingServerPlugin() { ++gSeen.PluginsLive; }
  ~TCountingServerPlugin() override { --gSeen.PluginsLive; }
  void Activate() override {
    ++gSeen.PluginsActivated;
    // Copied at activation, not at construction: the tests on this value hold only if the
    // application sets ForDesigner before it calls Activate.
    gSeen.PluginForDesigner = ForDesigner;
  }
};

class TTestClientApp : public TClientApplication {
  ZN_CLASS(TTestClientApp, TClientApplication)

 public:
  using TClientApplication::TClientApplication;

 protected:
  // StartSession gets its two halves through these overrides, which is how the counts in gSeen
  // come to rise without a real session being opened.
  TClientSession* NewClientSession() override { return new TCountingClientSession(*this); }
  TServerSession* NewServerSession() override { return new TCountingServerSession(this); }
};

// Counts its own destruction.
class TDoomed : public TComponent {
 public:
  // Keeps a reference to the caller's counter, so the counter must outlive the object. The tests
  // declare it before anything that may still hold a TDoomed.
  explicit TDoomed(int32_t& freed, TComponent* owner = nullptr) : TComponent(owner), freed_(freed) {}
  ~TDoomed() override { ++freed_; }

 private:
  int32_t& freed_;
};

// --- Fixture -----------------------------------------------------------------------------

// The application on the headless backend (screen 1024 x 768, work area 1024 x 740) in a
// folder of its own, which is the start folder, with the registry open and the log lines
// read back.
class ClientAppTest : public StoredFormTest {
 protected:
  void SetUp() override {
    // The plug-in registry lasts for the whole process while SetUp runs for every test. The static
    // initializer runs once, so the class is registered a single time.
    static const bool registered = [] {
      GetServerPluginClasses().RegisterClass(TCountingServerPlugin::StaticClass());
      return true;
    }();
    (void)registered;
    rec_.Start();
    StoredFormTest::SetUp();
    Backend().SetScreen(TRect{0, 0, 1024, 768}, TRect{0, 0, 1024, 740});
    // Must follow the base SetUp, so that the start folder remembered is the test's own. The log
    // file named next has a relative path and also relies on that order.
    RememberStartDir();
    InitSysLog(0, "client.log", "");
    gSeen = TSeen();
  }
  void TearDown() override {
    // The application goes first, while the backend, the registry and the log recorder it may
    // still use are up. The clock offset and the configuration outlive a test, so both are put
    // back here; the configuration is loaded again only after the start folder has been remembered
    // anew.
    app_.reset();
    SetClockOffset(0);
    StoredFormTest::TearDown();
    RememberStartDir();
    UnregisterAppConfig();
    RegisterAppConfig();
    rec_.Stop();
  }

  // Writes the settings file of the start folder and loads it again.
  static void WriteSettings(const std::string& ini) {
    // The bytes go out unchanged, and the whole file is replaced, so an empty string drops the
    // settings of an earlier call. Unregistering and registering again is what makes the new
    // contents take effect.
    zn::test::WriteBytes("config.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    UnregisterAppConfig();
    RegisterAppConfig();
  }

  TTestClientApp& App() {
    // Made on first use, so a test can write its settings before the application exists, and made
    // anew after app_.reset(). The stop folder is set only on this path: a test that fills app_
    // itself does not get it.
    if (!app_) {
      app_ = std::make_unique<TTestClientApp>();
      app_->StopFileFolder = GetCurrentDir();
    }
    return *app_;
  }
  std::vector<std::string> ClientLines() { return rec_.Lines("SC_Client"); }

  // The next message box that shows is answered with OK; its text lands in the string.
  // Until it shows, the answer waits for the next idle turn (a bounded number of them).
  void AnswerNextBox(std::string& text, int32_t turnsLeft = 10000) {
    // Call this before the step that shows the box, because a modal box holds the caller until it
    // is answered. Each turn without a box queues one more look with the count lowered by one:
    // 10000 gives 10001 looks and then a test failure. The string is held by reference and must
    // outlive the chain.
    Backend().AddIdleAction([this, &text, turnsLeft] {
      for (TZnCustomPanel* p : LivePanels())
        if (auto* box = dynamic_cast<TZnMessageBox*>(p); box && box->IsModal()) {
          text = box->TextPanel().Text().Text();
          box->SetModalResult(mrOk);
          return;
        }
      if (turnsLeft > 0)
        AnswerNextBox(text, turnsLeft - 1);
      else
        ADD_FAILURE() << "no message box";
    });
  }
  // The text of the shown notice popup; empty when none shows.
  static std::string NoticeText() {
    // Returns the text of the first visible popup in panel order, so a popup still showing from an
    // earlier step would be taken for the new one.
    for (TZnCustomPanel* p : LivePanels())
      if (auto* popup = dynamic_cast<TZnPopupWindow*>(p); popup && popup->Visible())
        return popup->TextLabel().Text().Text();
    return {};
  }

  LogRecorder rec_;
  std::unique_ptr<TTestClientApp> app_;
};

// A test server whose application channel answers the clock (command 3) with what the
// test gives and counts it, and keeps the blocks of error snapshots (command 2).
class ServerClock {
 public:
  // Times are counted in days, so adding 1.0 puts the server exactly one day ahead. Tests may
  // replace the function; a null result means a reply without a time.
  std::function<PCell()> Answer = [] {
    const TDateTime ahead = SystemNow() + 1.0;
    return CellCreate(CELL_NONE, &ahead, sizeof(ahead));
  };
  std::atomic<int32_t> ClockCalls{0};
  std::vector<std::vector<bool>> Snapshots;  // per snapshot: children 1 to 4 present
  std::mutex Lock;

  // Declared last on purpose: members are built in order and destroyed in reverse, so the host is
  // made after the fields its handler uses and goes before them.
  TTestServerHost Host{[this](TServerApplication& app) {
    app.Transport()->RegisterHandler(
        "SrvApp",
        [this](int32_t command, TObjMaker& params, TObjMaker* result) {
          // Only a request that expects a reply is counted. When Answer gives null, the request
          // still counts but cell 1 stays unwritten, which is how the "no time" case reaches the
          // client.
          if (command == kSrvAppClock && result != nullptr) {
            ++ClockCalls;
            if (PCell answer = Answer()) result->WriteCell(1, answer);
          }
          if (command == kSrvAppErrorSnapshot) {
            // The block is read from a copy of the parameter cell. Only the presence of its
            // children is recorded, not their contents.
            std::unique_ptr<TObjMaker> block = TObjMaker::CreateOn(CellObjCopy(params.ReadCell(1)), true);
            std::vector<bool> present;
            for (int32_t child = 1; child <= 4; ++child) present.push_back(block->GetCell(child) != nullptr);
            // Taken only around the append: the test reads the list from its own thread and holds
            // the same lock.
            std::lock_guard guard(Lock);
            Snapshots.push_back(present);
          }
        },
        nullptr);
  }};
};

// --- Start -------------------------------------------------------------------------------

// Counts the firings of a signal.
class TFireCounter : public TObject {
 public:
  void OnFired(TObject*, intptr_t) { ++Count; }
  int32_t Count = 0;
};

TEST_F(ClientAppTest, InitializeMakesTheFormOnceAndTheFirstActivationStartsFromTheLoop) {
  TClientApplication& app = App();
  EXPECT_EQ(ClientApplication, &app);
  TFireCounter started;
  app.StartedSignal().Connect(SignalMethod<&TFireCounter::OnFired>(&started));
  app.Initialize();
  ASSERT_NE(app.MainForm(), nullptr);
  EXPECT_EQ(app.GetMainPanel(), &app.MainForm()->MainPanel());
  EXPECT_EQ(app.MainForm()->DesktopPainter(), &app.Painter());
  EXPECT_EQ(app.MainForm()->Caption(), "Zenbar");
  EXPECT_EQ(MessageOf([&] { app.Initialize(); }), "Форма уже создана"_cp);

  // The image stores of the registry.
  const struct {
    int32_t Index;
    const char* Prefix;
    std::string Caption;
    const char* Root;
  } stores[] = {{2, "sys", "Системные иконы"_cp, "SystemImages"},
                {3, "col", "Коллекция изображений"_cp, "ImageCollection"}};
  for (const auto& s : stores) {
    auto* store = dynamic_cast<TImageRegStore*>(ImageMan()->Stores(s.Index));
    ASSERT_NE(store, nullptr) << s.Index;
    EXPECT_EQ(ImageMan()->StoreIndexByPrefix(s.Prefix), s.Index);
    EXPECT_EQ(store->GetName(), s.Caption);
    EXPECT_EQ(store->RootKey(), s.Root);
  }

  // Activations before the loop runs post the start once; it runs from the loop.
  app.MainForm()->Show();
  app.MainFormActivate();
  EXPECT_FALSE(app.IsStarted());
  Pump();
  EXPECT_TRUE(app.IsStarted());
  EXPECT_EQ(started.Count, 1);
  Dump(*app.MainForm(), "client-main-form");
  // Hiding and showing the form activates it again after the start has run. The count has to stay
  // at 1, so the start belongs to the first activation and not to each one.
  app.MainForm()->SetVisible(false);
  app.MainForm()->Show();
  Pump();
  EXPECT_EQ(started.Count, 1);
  // The counter is a local, while the application lives on until TearDown. Without this the signal
  // would keep a pointer to a destroyed object.
  app.StartedSignal().Disconnect(SignalMethod<&TFireCounter::OnFired>(&started));
}

TEST_F(ClientAppTest, TheMainFormsMessagesCloseAndActionsReachTheApplication) {
  TClientApplication& app = App();
  app.Initialize();
  app.MainForm()->Show();
  // Empties the queue, including the posted start, before the recorder is connected. That allows
  // the recorded numbers to be compared as a whole list holding just the one message.
  Pump();

  // Every message the loop takes out fires the window-message signal with it.
  struct TSeenMessages : TObject {
    void OnMessage(TObject*, intptr_t param) {
      // The signal's integer parameter carries a pointer to the message. The number is copied out
      // at once, so nothing here depends on how long the message lives.
      Numbers.push_back(reinterpret_cast<TLoopMessage*>(param)->Msg);
    }
    std::vector<uint32_t> Numbers;
  } seen;
  app.WindowMessageSignal().Connect(SignalMethod<&TSeenMessages::OnMessage>(&seen));
  MainLoop().PostMessage(WM_USER + 77, 0, 0);
  Pump();
  app.WindowMessageSignal().Disconnect(SignalMethod<&TSeenMessages::OnMessage>(&seen));
  EXPECT_EQ(seen.Numbers, std::vector<uint32_t>{WM_USER + 77});

  // The close event goes to the application's handler with its action; kept open here,
  // since a closing main form ends the process's loop.
  std::vector<TCloseAction> actions;
  // The action comes by reference and works both ways: it arrives as caFree, which is recorded,
  // and the caNone written back is what keeps the form alive and the loop running.
  app.OnMainFormClose = [&actions](TCloseAction& action) {
    actions.push_back(action);
    action = caNone;
  };
  app.MainForm()->Close();
  EXPECT_EQ(actions, std::vector<TCloseAction>{caFree});
  EXPECT_NE(app.MainForm(), nullptr);
  EXPECT_FALSE(MainLoop().Terminated());

  // Main actions join the main panel's list.
  auto* action = new TZnCustomAction(app.MainForm());
  action->SetName("Quit");
  app.AddMainActions({action});
  EXPECT_EQ(app.GetActionList(), &app.GetMainPanel()->GetActionList());
  EXPECT_EQ(app.GetActionList()->FindByName("Quit"), action);
}

TEST_F(ClientAppTest, TheTitleIsTheSettingWhenSetElseTheText) {
  App().Initialize();
  App().SetTitle("Склад"_cp);
  EXPECT_EQ(App().MainForm()->Caption(), "Склад"_cp);
  // The application and its form already exist at this point, so the second SetTitle can only show
  // "Kassa" if it looks the setting up on each call instead of once at construction.
  WriteSettings("[common]\nAppTitle=Kassa\n");
  App().SetTitle("Склад"_cp);
  EXPECT_EQ(App().Title(), "Kassa");
  EXPECT_EQ(App().MainForm()->Caption(), "Kassa");
}

// An icon file of 32-bit entries, one a side given: each entry's top row is the colour
// `top`, the other rows `fill` (B, G, R bytes, opaque).
struct TIconEntrySpec {
  int32_t Side;
  uint32_t Fill;
  uint32_t Top;
};
// Builds the images first, because the directory at the head of the file needs the size and offset
// of each. The entries keep the order of the argument, which lets a test put the larger one first.
std::vector<uint8_t> IconFile(const std::vector<TIconEntrySpec>& entries) {
  // Low byte first, as the icon format requires: 0x0102 becomes 02 01. put32 builds on this and
  // writes the low half first.
  auto put16 = [](std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
  };
  std::vector<std::vector<uint8_t>> images;
  for (const TIconEntrySpec& e : entries) {
    std::vector<uint8_t> dib;
    const auto side = static_cast<uint32_t>(e.Side);
    // The bitmap header inside an icon gives twice the real height, since it covers the colour
    // rows and the mask together. The fourth value packs two 16-bit fields, 1 plane and 32 bits a
    // pixel, into the bytes 01 00 20 00.
    for (uint32_t v : {40u, side, side * 2, 1u | (32u << 16), 0u, 0u, 0u, 0u, 0u, 0u}) put32(dib, v);
    for (int32_t row = e.Side - 1; row >= 0; --row)  // bottom row first
      for (int32_t x = 0; x < e.Side; ++x) put32(dib, (row == 0 ? e.Top : e.Fill) | 0xFF000000u);
    // The mask has one bit a pixel and each row is padded to four bytes. Side 16 gives (16 + 31) /
    // 32 * 4 = 4 bytes a row and 64 in all; side 32 gives 128. Its bits are all zero, so it hides
    // no pixel.
    dib.resize(dib.size() + static_cast<size_t>((e.Side + 31) / 32 * 4 * e.Side), 0);  // mask
    images.push_back(std::move(dib));
  }
  std::vector<uint8_t> file;
  put16(file, 0);
  put16(file, 1);
  put16(file, static_cast<uint32_t>(entries.size()));
  // The image data starts after the 6-byte header and 16 bytes for each entry. With sides 32 and
  // 16 the first image is at 6 + 32 = 38. It takes 40 + 4096 + 128 = 4264 bytes, so the second is
  // at 4302.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // The directory holds a side in one byte. A side of 256 would be cut to 0, which is the
    // format's own code for 256; larger sides cannot be expressed.
    const auto side = static_cast<uint8_t>(entries[i].Side);
    for (uint8_t b : {side, side, uint8_t{0}, uint8_t{0}}) file.push_back(b);
    put16(file, 1);
    put16(file, 32);
    put32(file, static_cast<uint32_t>(images[i].size()));
    put32(file, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());
  return file;
}

// The picture is side x side, its top row `top` and its bottom row `fill`.
void ExpectIcon(const TPixelSurface& icon, int32_t side, uint32_t fill, uint32_t top) {
  // The size is asserted first, so that no pixel outside the picture is read. A failed assertion
  // leaves only this helper; the calling test goes on with its next line.
  ASSERT_EQ(icon.Width, side);
  ASSERT_EQ(icon.Height, side);
  auto pixel = [&](int32_t x, int32_t y) {
    const uint8_t* p = icon.Row(y) + x * 4;
    // Bytes in memory run blue, green, red, alpha, so 30 20 10 FF is read as 0xFF102030 and
    // compares directly with the colours given to IconFile.
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
  };
  for (int32_t x = 0; x < side; ++x) {
    EXPECT_EQ(pixel(x, 0), top | 0xFF000000u) << "top row, x " << x;
    EXPECT_EQ(pixel(x, side - 1), fill | 0xFF000000u) << "bottom row, x " << x;
  }
}

TEST_F(ClientAppTest, TheIconSettingGivesTheWindowItsSmallAndItsStandardIcon) {
  ASSERT_TRUE(CreateDir("img"));
  // The 32 x 32 entry first, so that taking the first entry would show.
  zn::test::WriteBytes("img/app.ico", IconFile({{32, 0x0000FF, 0x00FF00}, {16, 0x102030, 0xA0B0C0}}));
  // The file was written with a forward slash and the setting names it with a backslash, so the
  // test also needs the path to be converted before the file is opened.
  WriteSettings("[common]\nAppIcon=img\\app.ico\n");
  App().Initialize();
  const TWindowHandle window = App().MainForm()->Handle();
  // Both of the window's own slots hold the 16 x 16 entry, while the window class holds the 32 x
  // 32 one. The entries differ in colour as well as size, so a scaled copy of the wrong entry
  // would fail too.
  ExpectIcon(GetWindowIcon(window, ICON_SMALL), 16, 0x102030, 0xA0B0C0);
  ExpectIcon(GetWindowIcon(window, ICON_BIG), 16, 0x102030, 0xA0B0C0);
  ExpectIcon(GetClassIcon(window), 32, 0x0000FF, 0x00FF00);
  // What the window shows is its big icon.
  const THeadlessBackend::TTopLevelState* state = Backend().TopLevelState(window);
  ASSERT_NE(state, nullptr);
  ExpectIcon(state->Icon, 16, 0x102030, 0xA0B0C0);
}

TEST_F(ClientAppTest, AnIconFileThatCannotBeReadLeavesTheWindowWithoutOne) {
  // The header announces 5 entries, which would need 6 + 5 * 16 = 86 bytes, but the file ends
  // after 9. A reader has to check the length before it trusts the count.
  const std::vector<uint8_t> damaged = {0, 0, 1, 0, 5, 0, 1, 2, 3};
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "damaged file" : "missing file");
    // The previous case's application has to go, or App() would return it and Initialize would
    // raise. The log lines are counted only after that, so what its shutdown logs is left out.
    app_.reset();
    const size_t linesBefore = ClientLines().size();
    if (present) zn::test::WriteBytes("bad.ico", damaged);
    WriteSettings("[common]\nAppIcon=bad.ico\n");
    App().Initialize();
    const TWindowHandle window = App().MainForm()->Handle();
    EXPECT_EQ(GetWindowIcon(window, ICON_SMALL).Width, 0);
    EXPECT_EQ(GetWindowIcon(window, ICON_BIG).Width, 0);
    EXPECT_EQ(GetClassIcon(window).Width, 0);
    EXPECT_EQ(Backend().TopLevelState(window)->Icon.Width, 0);
    // The start went on: the main form is there and the failure is in the log.
    const std::vector<std::string> lines = ClientLines();
    ASSERT_EQ(lines.size(), linesBefore + 1);
    EXPECT_NE(lines.back().find("bad.ico"), std::string::npos) << lines.back();
  }
}

// --- Sessions ----------------------------------------------------------------------------

TEST_F(ClientAppTest, ALocalSessionRunsTheServerHalfAndItsPluginsUntilItEnds) {
  TClientApplication& app = App();
  app.Initialize();
  // Other plug-in classes may be registered in this process, so the number made is compared with
  // the registry. The counters in gSeen cover the one counting class and are therefore expected to
  // be 1.
  const int32_t classes = GetServerPluginClasses().GetCount();
  const struct {
    int32_t Kind;
    bool ForDesigner;
  } cases[] = {{2, true}, {1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    // Safe to reset for the second case because EndSession has already brought PluginsLive back to
    // 0.
    gSeen = TSeen();
    TUserLoginInfo login;
    login.UserName = "ivan";
    login.UserKind = c.Kind;
    TFireCounter changed;
    // Connected only around StartSession, so a change fired by EndSession further down is not
    // counted and the local counter is never left connected.
    app.SessionChangedSignal().Connect(SignalMethod<&TFireCounter::OnFired>(&changed));
    app.StartSession(true, login);
    app.SessionChangedSignal().Disconnect(SignalMethod<&TFireCounter::OnFired>(&changed));
    // Held while both halves are made: it fires once.
    EXPECT_EQ(changed.Count, 1);
    ASSERT_NE(app.GetSession(), nullptr);
    ASSERT_NE(app.GetServerSession(), nullptr);
    EXPECT_TRUE(app.IsLocal());
    EXPECT_TRUE(app.SessionStarted());
    EXPECT_TRUE(app.GetTransport()->Active);
    EXPECT_TRUE(app.GetTransport()->LocalMode);
    EXPECT_EQ(app.GetSession()->LoginInfo.UserName, "ivan");
    EXPECT_EQ(app.GetServerSession()->LoginInfo.UserKind, c.Kind);
    EXPECT_EQ(app.InProcessServerSession(), app.GetServerSession());
    EXPECT_EQ((std::vector<int32_t>{gSeen.ClientOpened, gSeen.ServerOpened, gSeen.ClientStarted}),
              (std::vector<int32_t>{1, 1, 1}));
    // One of each server plug-in class, activated, for the designer only with kind 2.
    EXPECT_EQ(app.ServerPluginCount(), classes);
    for (int32_t i = 0; i < app.ServerPluginCount(); ++i)
      EXPECT_EQ(app.ServerPlugin(i)->ForDesigner, c.ForDesigner);
    EXPECT_EQ(gSeen.PluginsLive, 1);
    EXPECT_EQ(gSeen.PluginsActivated, 1);
    EXPECT_EQ(gSeen.PluginForDesigner, c.ForDesigner);

    // A second start is refused and leaves the running session as it was.
    TClientSession* running = app.GetSession();
    // The refusal has to come before anything is built or torn down: the same session object stays
    // open and no second plug-in appears.
    EXPECT_EQ(MessageOf([&] { app.StartSession(true, login); }), "Повторный запуск сессии"_cp);
    EXPECT_EQ(app.GetSession(), running);
    EXPECT_TRUE(running->IsOpen());
    EXPECT_EQ(gSeen.PluginsLive, 1);

    app.EndSession();
    EXPECT_EQ(app.GetSession(), nullptr);
    EXPECT_EQ(app.GetServerSession(), nullptr);
    EXPECT_EQ(app.ServerPluginCount(), 0);
    EXPECT_EQ(gSeen.PluginsLive, 0);
    EXPECT_FALSE(app.SessionStarted());
    EXPECT_FALSE(app.GetTransport()->Active);
  }
}

TEST_F(ClientAppTest, AFailedStartLeavesNoSessionBehind) {
  TClientApplication& app = App();
  app.Initialize();
  gSeen.FailClientOpen = true;
  TUserLoginInfo login;
  login.UserKind = 2;
  // The caller gets the original error, not one raised by the clean-up. Whatever was made before
  // the failure, the server half and plug-ins included, must be gone again by then.
  EXPECT_EQ(MessageOf([&] { app.StartSession(true, login); }), "Открытие сорвалось"_cp);
  EXPECT_EQ(app.GetSession(), nullptr);
  EXPECT_EQ(app.GetServerSession(), nullptr);
  EXPECT_EQ(gSeen.PluginsLive, 0);
  EXPECT_FALSE(app.SessionStarted());
  EXPECT_FALSE(app.GetTransport()->Active);
  // The next start runs.
  gSeen.FailClientOpen = false;
  // Shows that the failed attempt left no state that would count as a repeated start. This session
  // is still running when TearDown destroys the application.
  app.StartSession(true, login);
  EXPECT_TRUE(app.SessionStarted());
}

TEST_F(ClientAppTest, ANetworkSessionSyncsTheClockUnlessTheSettingLocksItAndMakesNoServerPlugins) {
  const struct {
    const char* Settings;
    int32_t ClockCalls;
  } cases[] = {{"", 1}, {"[common]\nLockSyncTime=false\n", 1}, {"[common]\nLockSyncTime=true\n", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Settings);
    // The first case writes an empty file, so a missing setting is tested as well: it acts like
    // "false", and only "true" keeps the client from asking for the time.
    WriteSettings(c.Settings);
    SetClockOffset(0);
    ServerClock server;
    app_ = std::make_unique<TTestClientApp>();
    App().Initialize();
    // A network session runs over a connection that already exists, so the transport is connected
    // before StartSession.
    App().GetTransport()->Connect(server.Host.Address());
    const time_t machineBefore = time(nullptr);
    App().StartSession(false, TUserLoginInfo{});
    EXPECT_EQ(server.ClockCalls.load(), c.ClockCalls);
    EXPECT_FALSE(App().IsLocal());
    EXPECT_EQ(App().GetServerSession(), nullptr);
    EXPECT_EQ(App().ServerPluginCount(), 0);
    EXPECT_EQ(gSeen.PluginsLive, 0);
    if (c.ClockCalls == 1) {
      // The process follows the server, a day ahead; the machine's clock stays.
      EXPECT_LT(std::fabs(Now() - (SystemNow() + 1.0)), 1.0 / 86400);
      EXPECT_LE(std::labs(time(nullptr) - machineBefore), 5);
    } else {
      EXPECT_EQ(ClockOffset(), 0);
    }
    App().EndSession();
    EXPECT_FALSE(App().GetTransport()->IsConnected());
    // The server is a local of this loop body, so the application is dropped here, while the
    // server it talked to still exists.
    app_.reset();
  }
}

TEST_F(ClientAppTest, AServerTimeThatIsNoDateOfTheYears1900To9999ChangesNothing) {
  const struct {
    const char* Name;
    std::function<PCell()> Answer;
  } cases[] = {
      {"not a number", [] {
         const double v = std::numeric_limits<double>::quiet_NaN();
         return CellCreate(CELL_NONE, &v, sizeof(v));
       }},
      {"infinite", [] {
         const double v = std::numeric_limits<double>::infinity();
         return CellCreate(CELL_NONE, &v, sizeof(v));
       }},
      {"before 1900", [] {
         // The last day below the accepted range, one day short of its lower bound.
         const double v = EncodeDate(1899, 12, 31);
         return CellCreate(CELL_NONE, &v, sizeof(v));
       }},
      {"after 9999", [] {
         // Midnight that ends 31 December 9999, the first moment outside the range. The check
         // after the loop shows that the same day plus 0.999 is still accepted.
         const double v = EncodeDate(9999, 12, 31) + 1.0;
         return CellCreate(CELL_NONE, &v, sizeof(v));
       }},
      {"four bytes", [] {
         // Refused for its size: a four-byte float where the client expects the eight bytes of a
         // double.
         const float v = 40000.0f;
         return CellCreate(CELL_NONE, &v, sizeof(v));
       }},
      {"no time", []() -> PCell { return nullptr; }},
  };
  ServerClock server;
  TClientApplication& app = App();
  // The main form is never created here: SyncClock is called directly and needs only the
  // connection.
  app.GetTransport()->Connect(server.Host.Address());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    server.Answer = c.Answer;
    // A quarter of a day, deliberately not zero, so the test would notice both a refused time
    // being adopted and the offset being reset.
    SetClockOffset(0.25);
    const size_t logged = ClientLines().size();
    app.SyncClock();
    EXPECT_EQ(ClockOffset(), 0.25);
    // A refused time is logged; a missing one is no answer to refuse.
    EXPECT_EQ(ClientLines().size(), logged + (c.Answer() != nullptr ? 1 : 0));
  }
  // The bounds themselves are dates.
  for (const TDateTime bound : {EncodeDate(1900, 1, 1), EncodeDate(9999, 12, 31) + 0.999})
    EXPECT_TRUE(IsAcceptedServerTime(bound));
}

TEST_F(ClientAppTest, ALocalSessionAsksNoClock) {
  SetClockOffset(0);
  App().Initialize();
  App().StartSession(true, TUserLoginInfo{});
  EXPECT_EQ(ClockOffset(), 0);
}

TEST_F(ClientAppTest, ALostConnectionShowsTheErrorAndEndsTheSession) {
  ServerClock server;
  TClientApplication& app = App();
  app.Initialize();
  app.MainForm()->Show();
  Pump();
  app.GetTransport()->Connect(server.Host.Address());
  app.StartSession(false, TUserLoginInfo{});
  ASSERT_TRUE(app.SessionStarted());
  std::string shown;
  // Queued before the server stops, because the error box is modal and the Pump below would not
  // return until something answers it.
  AnswerNextBox(shown);
  server.Host.Stop();
  // The client learns of the loss at a moment the test cannot fix, so the loop is pumped again on
  // each try until the session is gone.
  ASSERT_TRUE(Eventually([&] {
    Pump();
    return app.GetSession() == nullptr;
  }));
  EXPECT_EQ(shown, "Произошел разрыв соединения с сервером."_cp) << ::testing::PrintToString(ClientLines());
  EXPECT_FALSE(app.SessionStarted());
  EXPECT_FALSE(app.GetTransport()->IsConnected());
  EXPECT_FALSE(app.GetTransport()->Active);
}

// --- Errors ------------------------------------------------------------------------------

TEST_F(ClientAppTest, AnErrorInAHandledMessageIsShownAndReportedUnlessExpected) {
  const struct {
    const char* Name;
    std::function<void()> Throw;
    std::string Notice;
    bool Snapshot;
  } cases[] = {
      {"abort", [] { throw EAbort(); }, "", false},
      {"user's error", [] { throw EZnException("Нет прав"_cp, true); }, "Нет прав"_cp, false},
      {"unexpected error", [] { throw EZnException("Сбой"_cp); }, "Сбой"_cp, true},
      {"other exception", [] { throw std::runtime_error("broken"); }, "broken", true},
  };
  TClientApplication& app = App();
  app.Initialize();
  app.MainForm()->Show();
  Pump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TDirEntry> before, after;
    // Files from earlier cases stay in the folder, so each case is judged by how many were added,
    // not by the total.
    ListDirectory("Errors", before);
    app.PostCallback(c.Throw);
    Pump();
    // The abort case expects no text at all and has to come first: a popup still showing from
    // another case would make this non-empty.
    EXPECT_EQ(NoticeText(), c.Notice);
    ListDirectory("Errors", after);
    // Without a connection a snapshot is saved here: its ".log" and ".jpg".
    EXPECT_EQ(after.size(), before.size() + (c.Snapshot ? 2 : 0));
  }
}

TEST_F(ClientAppTest, OverTheNetworkTheSnapshotGoesToTheServer) {
  ServerClock server;
  TClientApplication& app = App();
  app.Initialize();
  // No session is started. The connection alone decides that the snapshot is sent instead of
  // saved.
  app.GetTransport()->Connect(server.Host.Address());
  app.PostCallback([] { throw EZnException("Сбой"_cp); });
  Pump();
  ASSERT_TRUE(Eventually([&] {
    // Held only for one look and released before the next try, so the handler can take the lock
    // and append.
    std::lock_guard guard(server.Lock);
    return !server.Snapshots.empty();
  }));
  std::lock_guard guard(server.Lock);
  EXPECT_EQ(server.Snapshots, (std::vector<std::vector<bool>>{{true, true, true, true}}));
  EXPECT_FALSE(DirectoryExists("Errors"));
}

// --- Deferred work -----------------------------------------------------------------------

TEST_F(ClientAppTest, PostedObjectsAreFreedAfterTheMessageAndOnlyOnce) {
  int32_t freed = 0;
  TClientApplication& app = App();
  auto* first = new TDoomed(freed);
  app.PostFreeEntity(first);
  EXPECT_EQ(freed, 0);
  Pump();
  EXPECT_EQ(freed, 1);

  // One freed elsewhere before its message is forgotten.
  auto* second = new TDoomed(freed);
  TDoomed* variable = second;
  app.FreeEntityLater(variable);
  EXPECT_EQ(variable, nullptr);
  // The object dies with its message still queued. Its entry has to be dropped at this moment, or
  // the Pump below would free it a second time; the count staying at 2 shows that it is not.
  delete second;
  EXPECT_EQ(freed, 2);
  Pump();
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(app.PendingLoopBackCount(), 0);

  // One still pending goes with the application.
  app.PostFreeEntity(new TDoomed(freed));
  int32_t ran = 0;
  app.PostCallback([&ran] { ++ran; });
  EXPECT_EQ(app.PendingLoopBackCount(), 2);
  // The two pending items end differently: the object is freed with the application, bringing the
  // count to 3, while the callback is discarded. The Pump afterwards shows that nothing left in
  // the loop still reaches the destroyed application.
  app_.reset();
  EXPECT_EQ(freed, 3);
  Pump();
  EXPECT_EQ(ran, 0);
}

// --- Stopping ----------------------------------------------------------------------------

// The stop files on a loop of the test's own, which a stop ends for good.
TEST_F(ClientAppTest, AStopFileEndsTheLoopOnTheNextTick) {
  const struct {
    const char* Name;
    std::vector<std::string> Files;
    bool Undeletable;
    std::vector<std::string> Left;
    std::vector<std::string> Lines;  // after the folder
  } cases[] = {
      {"stop before stop.command", {"stop", "stop.command"}, false, {"stop.command"},
       {"stop file found... try close application%s/stop"}},
      {"cancel.command", {"cancel.command"}, false, {}, {"stop file found... try close application%s/cancel.command"}},
      {"undeletable", {"stop"}, true, {"stop"},
       {"stop file found... try close application%s/stop", "  can-t delete stop file %s/stop"}},
      {"none", {}, false, {}, {}},
  };
  const std::string folder = GetCurrentDir() + "/stopfiles";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(ForceDirectories(folder));
    for (const std::string& f : c.Files) zn::test::WriteBytes(folder + "/" + f, {'x'});
    // Makes every removal fail, which must not prevent the stop: the loop still ends, with a
    // second log line and the file left in place. The filter is lifted right after the tick, since
    // the clean-up at the end of the case has to delete that file.
    if (c.Undeletable) SetRemovalFilterForTests([](std::string_view) { return false; });
    // A fresh loop for each case, since a terminated one stays so. The application is declared
    // after the loop and the clock, so it is destroyed before them.
    TMainLoop loop;
    TVirtualClock clock(loop);
    TTestClientApp app(nullptr, &loop);
    app.StopFileFolder = folder;
    const size_t logged = ClientLines().size();
    // One millisecond short of the interval nothing may happen; the next millisecond completes it.
    // The clock is virtual, so the test does not wait in real time.
    clock.Advance(kStopFileIntervalMs - 1);
    EXPECT_FALSE(loop.Terminated());
    clock.Advance(1);
    SetRemovalFilterForTests({});
    EXPECT_EQ(loop.Terminated(), !c.Files.empty());
    EXPECT_EQ(app.Terminating(), !c.Files.empty());
    std::vector<std::string> lines = ClientLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logged));
    std::vector<std::string> expected;
    for (const std::string& l : c.Lines) expected.push_back(Format(l, {folder}));
    EXPECT_EQ(lines, expected);
    std::vector<std::string> left;
    // Looks in a fixed order, so the result can be compared as a list. With both "stop" and
    // "stop.command" present, one tick uses up the first and leaves the second.
    for (const char* f : {"stop", "cancel.command", "stop.command"})
      if (FileExists(folder + "/" + f)) left.push_back(f);
    EXPECT_EQ(left, c.Left);
    for (const std::string& f : left) DeleteFile(folder + "/" + f);
  }
}

TEST_F(ClientAppTest, TheStopSignalsEndTheLoopThroughTerminate) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    TMainLoop loop;
    TTestClientApp app(nullptr, &loop);
    // The waiter's callback only posts to the loop. The termination itself is carried out by
    // ProcessMessages below, on the thread that owns the application.
    TStopSignalWaiter waiter([&loop] { PostClientTerminate(&loop); });
    // Aimed at the waiter's own thread instead of the whole process, so the signal is not
    // delivered to the thread running the test.
    ASSERT_EQ(pthread_kill(waiter.NativeHandle(), signal), 0);
    ASSERT_TRUE(Eventually([&] { return loop.PostedCount() > 0; }));
    loop.ProcessMessages();
    EXPECT_TRUE(app.Terminating());
    EXPECT_TRUE(loop.Terminated());
  }
}

// --- Painter -----------------------------------------------------------------------------

TEST_F(ClientAppTest, ThePainterKeepsItsSettingsAcrossRuns) {
  App().Painter().SetColor1(0x00302010);
  App().Painter().SetColor2(0x00605040);
  // No save is called: destroying the application must be enough for the colours to be kept. The
  // fixture's registry stays open in between and carries them over.
  app_.reset();
  TClientApplication& next = App();
  // A new painter starts with another colour, so the values found after LoadPainter can only have
  // come from the stored settings.
  EXPECT_NE(next.Painter().Color1(), 0x00302010u);
  next.LoadPainter();
  EXPECT_EQ(next.Painter().Color1(), 0x00302010u);
  EXPECT_EQ(next.Painter().Color2(), 0x00605040u);
}

}  // namespace
}  // namespace zn::testing
