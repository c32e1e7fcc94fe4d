// The engine program as a whole: each test starts the built zenbar as a child in a start
// folder of its own, on a virtual X server that the suite starts, looks at the server's
// windows through Xlib (each window names its process in _NET_WM_PID) and ends the
// program with SIGTERM. Every wait is bounded and polls.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controls/platform/PngFile.h"
#include "controls/platform/tests/x11/Xvfb.h"
#include "store/blobs/ZnImageServices.h"

// Last: X11's headers define macros (None, Status, Bool) that nothing below may meet.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace zn::testing {
namespace {

constexpr int kStartBoundMs = 30000;
constexpr int kEndBoundMs = 20000;
// A second instance ends within this time.
constexpr int kSecondInstanceBoundMs = 5000;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The lines of an output without the job manager's trace, which it writes on the
// output it shares with the program.
std::string OwnLines(const std::string& output) {
  std::string own;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("znbatch: ", 0) != 0) own += line + "\n";
  return own;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A top-level window of the server as the test sees it.
struct TShownWindow {
  pid_t Pid = 0;
  std::string Title;  // _NET_WM_NAME, UTF-8
  int X = 0, Y = 0, Width = 0, Height = 0;
};

// The built zenbar as a child process in a folder, its output in files there.
class TZenbar {
 public:
  // Starts it; the display is given to it unless it is empty. The output goes to
  // "<tag>.out" and "<tag>.err" in the folder.
  TZenbar(const std::string& folder, const std::string& display, const std::string& tag = "zenbar")
      : out_(folder + "/" + tag + ".out"), err_(folder + "/" + tag + ".err") {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("SDL_VIDEODRIVER=", 0) == 0) continue;
      env.push_back(entry);
    }
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    env.push_back("SDL_VIDEODRIVER=x11");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = ZN_ZENBAR_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = 0;
      ADD_FAILURE() << "zenbar did not start: " << std::strerror(rc);
    }
  }
  TZenbar(const TZenbar&) = delete;
  TZenbar& operator=(const TZenbar&) = delete;
  ~TZenbar() {
    if (!ended_ && pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

  pid_t Pid() const { return pid_; }
  // The exit code once it ended within the time; nothing while it runs (-1: a signal
  // ended it).
  std::optional<int> WaitExit(int boundMs) {
    if (ended_) return code_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        ended_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return code_;
      }
      if (r < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // SIGTERM, then the exit code.
  std::optional<int> Stop() {
    if (!ended_) kill(pid_, SIGTERM);
    return WaitExit(kEndBoundMs);
  }
  std::string Out() const { return ReadFile(out_); }
  std::string Err() const { return ReadFile(err_); }

 private:
  std::string out_;
  std::string err_;
  pid_t pid_ = 0;
  bool ended_ = false;
  int code_ = 0;
};

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TXvfb();
    const std::string error = server_->Start();
    ASSERT_TRUE(error.empty()) << error;
    display_ = XOpenDisplay(server_->Display().c_str());
    ASSERT_NE(display_, nullptr) << "no connection to " << server_->Display();
    // A program's window may go between listing the windows and reading one of them: the
    // failed request then answers nothing instead of ending the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  static void TearDownTestSuite() {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(display_, nullptr);
    char name[] = "/tmp/zenbar-program-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  void Settings(const std::string& ini) { WriteFile(Path("zenbar.ini"), ini); }
  std::unique_ptr<TZenbar> Start(const std::string& tag = "zenbar") {
    return std::make_unique<TZenbar>(folder_, server_->Display(), tag);
  }

  // The mapped top-level windows of the process.
  static std::vector<TShownWindow> WindowsOf(pid_t pid) {
    std::vector<TShownWindow> found;
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
    const Atom nameAtom = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0)
      return found;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, children[i], &attributes) == 0 ||
          attributes.map_state != IsViewable)
        continue;
      TShownWindow w;
      w.Pid = static_cast<pid_t>(CardinalProperty(children[i], pidAtom));
      if (w.Pid != pid) continue;
      w.Title = TextProperty(children[i], nameAtom, utf8);
      w.X = attributes.x;
      w.Y = attributes.y;
      w.Width = attributes.width;
      w.Height = attributes.height;
      found.push_back(w);
    }
    if (children != nullptr) XFree(children);
    return found;
  }
  // Polls until the process shows a window (or the bound passes, or it ends).
  static std::vector<TShownWindow> WaitForWindow(TZenbar& program) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<TShownWindow> shown = WindowsOf(program.Pid());
      if (!shown.empty()) return shown;
      if (program.WaitExit(0).has_value()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

  // Polls until the process shows exactly one window (or the bound passes): its main
  // window is made again while the start goes on (the login's dialog comes up over it),
  // so a single look may fall between two of its windows.
  static bool ShowsOneWindow(TZenbar& program) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (WindowsOf(program.Pid()).size() == 1) return true;
      if (program.WaitExit(0).has_value()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  static TXvfb* server_;
  static Display* display_;
  std::string folder_;

 private:
  static unsigned long CardinalProperty(Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(display_, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr && items == 1 && format == 32)
      value = *reinterpret_cast<unsigned long*>(data);
    if (data != nullptr) XFree(data);
    return value;
  }
  static std::string TextProperty(Window window, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display_, window, property, 0, 1024, False, type, &actual, &format,
                           &items, &after, &data) == Success &&
        data != nullptr && format == 8)
      text.assign(reinterpret_cast<const char*>(data), items);
    if (data != nullptr) XFree(data);
    return text;
  }
};

TXvfb* ProgramTest::server_ = nullptr;
Display* ProgramTest::display_ = nullptr;

TEST_F(ProgramTest, AFirstStartCreatesTheRegistryShowsTheFullScreenWindowAndEndsOnSigterm) {
  auto program = Start();
  const std::vector<TShownWindow> shown = WaitForWindow(*program);
  ASSERT_EQ(shown.size(), 1u) << program->Err();
  EXPECT_EQ(shown[0].Title, "Zenbar");
  EXPECT_EQ(shown[0].X, 0);
  EXPECT_EQ(shown[0].Y, 0);
  EXPECT_EQ(shown[0].Width, DisplayWidth(display_, DefaultScreen(display_)));
  EXPECT_EQ(shown[0].Height, DisplayHeight(display_, DefaultScreen(display_)));
  EXPECT_EQ(program->Stop(), std::optional<int>(0));
  // Made with one growth step of 10240 bytes and grown by whole steps, as the stores of
  // the started control set fill it.
  const auto size = std::filesystem::file_size(Path("zn.znr"));
  EXPECT_GE(size, 10240u);
  EXPECT_EQ(size % 10240, 0u);
  EXPECT_EQ(program->Out(), "");
  EXPECT_EQ(OwnLines(program->Err()), "") << "a normal run reports nothing";
}

TEST_F(ProgramTest, AForeignRegistryFileEndsTheStartSilentlyBeforeAnyWindow) {
  WriteFile(Path("zn.znr"), "not a registry file");
  auto program = Start();
  const std::optional<int> code = program->WaitExit(kStartBoundMs);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_EQ(program->Out(), "");
  EXPECT_EQ(program->Err(), "");
  EXPECT_EQ(ReadFile(Path("zn.znr")), "not a registry file");
}

TEST_F(ProgramTest, ASecondInstanceOfTheSameNameWakesTheFirstAndEndsAtOnce) {
  auto first = Start("first");
  ASSERT_EQ(WaitForWindow(*first).size(), 1u) << first->Err();
  auto second = Start("second");
  EXPECT_EQ(second->WaitExit(kSecondInstanceBoundMs), std::optional<int>(0));
  EXPECT_TRUE(WindowsOf(second->Pid()).empty());
  EXPECT_EQ(second->Out(), "");
  EXPECT_EQ(second->Err(), "");
  EXPECT_TRUE(ShowsOneWindow(*first)) << "the first shows its window still";
  EXPECT_EQ(first->Stop(), std::optional<int>(0)) << first->Err();
  EXPECT_EQ(Count(ReadFile(Path("zenbar.log")), "Другой экземпляр программы просит показать окно"), 1)
      << "one request reached the first";
}

TEST_F(ProgramTest, DifferentOrEmptyNamesRunSideBySideInOneFolder) {
  struct Case {
    const char* what;
    const char* firstName;
    const char* secondName;
  };
  const Case cases[] = {
      {"names a and b", "a", "b"},
      {"two empty names", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The settings are read once at each start, so the second start reads its own name.
    Settings(std::string("[common]\nappname=") + c.firstName + "\n");
    auto first = Start("first");
    ASSERT_EQ(WaitForWindow(*first).size(), 1u) << first->Err();
    Settings(std::string("[common]\nappname=") + c.secondName + "\n");
    auto second = Start("second");
    EXPECT_EQ(WaitForWindow(*second).size(), 1u) << second->Err();
    EXPECT_TRUE(ShowsOneWindow(*first));
    EXPECT_EQ(second->Stop(), std::optional<int>(0));
    EXPECT_EQ(first->Stop(), std::optional<int>(0));
  }
}

TEST_F(ProgramTest, AnInvalidPriorityEndsTheStartWithTheMessageAndReleasesTheMarker) {
  Settings("[common]\nPriority=7\n");
  auto failed = Start("failed");
  const std::optional<int> code = failed->WaitExit(kStartBoundMs);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_NE(failed->Err().find("Неверный приоритет"), std::string::npos) << failed->Err();
  EXPECT_TRUE(WindowsOf(failed->Pid()).empty());

  Settings("");
  auto next = Start("next");
  EXPECT_EQ(WaitForWindow(*next).size(), 1u) << "the marker was left behind: " << next->Err();
  EXPECT_EQ(next->Stop(), std::optional<int>(0));
}

TEST_F(ProgramTest, WithoutADisplayTheProgramSaysWhatItNeedsAndHowToRunIt) {
  auto program = std::make_unique<TZenbar>(folder_, "");
  const std::optional<int> code = program->WaitExit(kStartBoundMs);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  const std::string err = program->Err();
  EXPECT_NE(err.find("DISPLAY"), std::string::npos) << err;
  EXPECT_NE(err.find("xvfb-run -a -s \"-screen 0 1280x1024x24\" tools/run.sh"), std::string::npos) << err;
}

TEST_F(ProgramTest, TheWindowTitleIsTheAppTitleSettingWhenSet) {
  // "Склад" in CP1251, the settings' encoding.
  Settings("[common]\nAppTitle=\xD1\xEA\xEB\xE0\xE4\n");
  auto program = Start();
  const std::vector<TShownWindow> shown = WaitForWindow(*program);
  ASSERT_EQ(shown.size(), 1u) << program->Err();
  EXPECT_EQ(shown[0].Title, "Склад");
  EXPECT_EQ(program->Stop(), std::optional<int>(0));
}

// --- The login on the screen of tools/run.sh's Xvfb command -------------------------------

// What a new user meets: zenbar in a folder prepared as tools/run.sh prepares run/ (the
// store by znhost_prepare, then "config.ini" with a local login), on a 1280 x 1024 screen
// with no window manager (the work area is the whole screen). A dialog is found on the X
// server's pixels where they differ from the bare desktop, and pressed through XTest.
class LoginScreenTest : public ProgramTest {
 protected:
  static constexpr int kScreenWidth = 1280;
  static constexpr int kScreenHeight = 1024;
  // The login dialog's width, and the centres of its buttons from its bottom-left and
  // bottom-right corners.
  static constexpr int kLoginWidth = 400;
  static constexpr int kButtonFromBottom = 25;
  static constexpr int kCancelFromRight = 50;
  static constexpr int kUserFromLeft = 26;
  // The desktop choice's width.
  static constexpr int kChoiceWidth = 300;
  // Past the session frame's border along the screen's edges.
  static constexpr int kFrameMargin = 8;

  // The suite's own X server, with the screen of tools/run.sh's command.
  static void SetUpTestSuite() {
    server_ = new TXvfb(std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24");
    const std::string error = server_->Start();
    ASSERT_TRUE(error.empty()) << error;
    display_ = XOpenDisplay(server_->Display().c_str());
    ASSERT_NE(display_, nullptr) << "no connection to " << server_->Display();
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }

  // The folder as tools/run.sh leaves it on first use.
  void PrepareAsRunScriptDoes() {
    const std::string tool =
        std::filesystem::path(ZN_ZENBAR_PROGRAM).parent_path().string() + "/znhost_prepare";
    const std::string command = "cd '" + folder_ + "' && '" + tool + "' >prepare.out 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(folder_ + "/prepare.out");
    WriteFile(folder_ + "/config.ini", "[Login]\nLocalLogin=1\n");
  }

  // The fixture desktop "Склад" in the prepared store, named in the desktops of the user
  // that the user button logs in.
  void AddFixtureDesktop() {
    const std::string tool =
        std::filesystem::path(ZN_ZENBAR_PROGRAM).parent_path().string() + "/zenbar_desktop_fixture";
    const std::string command = "cd '" + folder_ + "' && '" + tool + "' >fixture.out 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(folder_ + "/fixture.out");
  }

  // Polls (bounded) until one of the program's windows carries the title.
  bool WaitForTitle(TZenbar& program, const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const TShownWindow& w : WindowsOf(program.Pid()))
        if (w.Title == title) return true;
      if (program.WaitExit(0).has_value()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The screen's pixels as a surface (blue, green, red, opaque).
  static TPixelSurface Screen() {
    TPixelSurface surface;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, kScreenWidth,
                              kScreenHeight, AllPlanes, ZPixmap);
    if (image == nullptr) return surface;
    surface.Width = kScreenWidth;
    surface.Height = kScreenHeight;
    surface.Pixels.resize(static_cast<size_t>(kScreenWidth) * kScreenHeight * 4);
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        uint8_t* out = surface.Row(y) + x * 4;
        out[0] = static_cast<uint8_t>(p & 0xFF);
        out[1] = static_cast<uint8_t>((p >> 8) & 0xFF);
        out[2] = static_cast<uint8_t>((p >> 16) & 0xFF);
        out[3] = 0xFF;
      }
    XDestroyImage(image);
    return surface;
  }
  static bool SamePixel(const TPixelSurface& s, int x1, int y1, int x2, int y2) {
    const uint8_t* a = s.Row(y1) + x1 * 4;
    const uint8_t* b = s.Row(y2) + x2 * 4;
    return std::equal(a, a + 3, b);
  }

  // The dialog over the bare desktop, whose painter draws each row in one colour: the
  // rows and columns through the screen's centre where the pixels differ from the
  // desktop's at the screen's left edge.
  struct TFoundDialog {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
  };
  // A margin skips a frame drawn along the screen's edges: the rows and columns are
  // compared with the desktop's pixels just inside it.
  static std::optional<TFoundDialog> FindDialogOnDesktop(const TPixelSurface& s, int margin = 0) {
    if (s.Width != kScreenWidth) return std::nullopt;
    const int cx = kScreenWidth / 2, cy = kScreenHeight / 2;
    const int m = margin;
    TFoundDialog d;
    d.Left = m;
    while (d.Left < cx && SamePixel(s, d.Left, cy, m, cy)) ++d.Left;
    d.Right = kScreenWidth - m;
    while (d.Right > cx && SamePixel(s, d.Right - 1, cy, m, cy)) --d.Right;
    d.Top = m;
    while (d.Top < cy && SamePixel(s, cx, d.Top, m, d.Top)) ++d.Top;
    d.Bottom = kScreenHeight - m;
    while (d.Bottom > cy && SamePixel(s, cx, d.Bottom - 1, m, d.Bottom - 1)) --d.Bottom;
    if (d.Left >= cx || d.Top >= cy) return std::nullopt;
    return d;
  }
  // Polls (bounded) until a dialog that the condition accepts shows and the screen stays
  // the same over two looks; the last look's screen goes to shot.
  std::optional<TFoundDialog> WaitForDialog(TZenbar& program,
                                            const std::function<bool(const TFoundDialog&)>& accept,
                                            TPixelSurface* shot = nullptr, int margin = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
    TPixelSurface previous;
    while (std::chrono::steady_clock::now() < deadline) {
      TPixelSurface now = Screen();
      std::optional<TFoundDialog> found = FindDialogOnDesktop(now, margin);
      if (found && accept(*found) && now.Pixels == previous.Pixels) {
        if (shot != nullptr) *shot = std::move(now);
        return found;
      }
      previous = std::move(now);
      if (program.WaitExit(0).has_value()) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }
  static void ClickAt(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }

};

// The login dialog centred on the screen over the desktop's painter; its Cancel, pressed
// through XTest, ends zenbar with code 0 and no question. The login screen is written as
// PNG into the build folder (login-screen.png beside the test program's folder) for a
// person to look at.
TEST_F(LoginScreenTest, TheLoginDialogShowsCentredAndItsCancelEndsZenbarWithCodeZero) {
  int xtestEvent = 0, xtestError = 0, major = 0, minor = 0;
  ASSERT_TRUE(XTestQueryExtension(display_, &xtestEvent, &xtestError, &major, &minor));
  PrepareAsRunScriptDoes();
  TZenbar program(folder_, server_->Display());

  TPixelSurface shot;
  std::optional<TFoundDialog> login = WaitForDialog(
      program, [](const TFoundDialog& d) { return d.Width() == kLoginWidth; }, &shot);
  ASSERT_TRUE(login.has_value()) << program.Err();
  SavePng(shot, std::string(ZN_PROGRAM_TEST_OUTPUT) + "/login-screen.png");
  EXPECT_EQ(login->Left, (kScreenWidth - kLoginWidth) / 2);
  EXPECT_EQ(login->Right, kScreenWidth - login->Left);
  EXPECT_NEAR(login->Top, kScreenHeight - login->Bottom, 1) << "centred on the screen";
  // Around the dialog the desktop: each row of the painter's gradient in one colour, from
  // the screen's left edge to its right.
  for (const int y : {login->Top + 20, login->Bottom - 20}) {
    SCOPED_TRACE(y);
    EXPECT_TRUE(SamePixel(shot, login->Left - 10, y, 0, y));
    EXPECT_TRUE(SamePixel(shot, login->Right + 10, y, 0, y));
    EXPECT_TRUE(SamePixel(shot, kScreenWidth - 1, y, 0, y));
  }
  EXPECT_FALSE(SamePixel(shot, 0, 0, 0, kScreenHeight - 1)) << "a gradient, top to bottom";

  ClickAt(login->Right - kCancelFromRight, login->Bottom - kButtonFromBottom);
  EXPECT_EQ(program.WaitExit(kEndBoundMs), std::optional<int>(0)) << program.Err();
  EXPECT_EQ(OwnLines(program.Err()), "");
}

// The user button, pressed through XTest, starts a session whose desktop choice shows on
// the screen in place of the login dialog; the choice's Cancel brings the login dialog
// back, and its Cancel ends zenbar with code 0. The choice's screen is written as PNG
// into the build folder (desktop-choice-screen.png).
TEST_F(LoginScreenTest, TheUserButtonShowsTheDesktopChoiceWhoseCancelBringsTheLoginBack) {
  PrepareAsRunScriptDoes();
  TZenbar program(folder_, server_->Display());
  std::optional<TFoundDialog> login = WaitForDialog(
      program, [](const TFoundDialog& d) { return d.Width() == kLoginWidth; });
  ASSERT_TRUE(login.has_value()) << program.Err();
  ClickAt(login->Left + kUserFromLeft, login->Bottom - kButtonFromBottom);

  // The session's frame, drawn along the screen's edges, lies under the choice.
  TPixelSurface shot;
  std::optional<TFoundDialog> choice = WaitForDialog(
      program, [](const TFoundDialog& d) { return d.Width() == kChoiceWidth; }, &shot,
      kFrameMargin);
  if (!shot.Pixels.empty() || !choice)
    SavePng(shot.Pixels.empty() ? Screen() : shot,
            std::string(ZN_PROGRAM_TEST_OUTPUT) + "/desktop-choice-screen.png");
  ASSERT_TRUE(choice.has_value()) << "no desktop choice on the screen\n" << program.Err();
  EXPECT_EQ(choice->Left, (kScreenWidth - kChoiceWidth) / 2);
  ClickAt(choice->Right - kCancelFromRight, choice->Bottom - kButtonFromBottom);

  login = WaitForDialog(program, [](const TFoundDialog& d) { return d.Width() == kLoginWidth; });
  ASSERT_TRUE(login.has_value()) << "the login dialog did not come back\n" << program.Err();
  ClickAt(login->Right - kCancelFromRight, login->Bottom - kButtonFromBottom);
  EXPECT_EQ(program.WaitExit(kEndBoundMs), std::optional<int>(0)) << program.Err();
}

// With a desktop named in the user's desktops the user button opens it at once, without
// the desktop choice: the form plug-in makes the designed desktop from its resource, the
// window takes its caption as the title and the desktop greets the user with a notice.
// The screen is written as PNG into the build folder (user-desktop-screen.png).
TEST_F(LoginScreenTest, TheUserButtonOpensTheDesktopNamedInTheUsersDesktops) {
  PrepareAsRunScriptDoes();
  AddFixtureDesktop();
  TZenbar program(folder_, server_->Display());
  std::optional<TFoundDialog> login = WaitForDialog(
      program, [](const TFoundDialog& d) { return d.Width() == kLoginWidth; });
  ASSERT_TRUE(login.has_value()) << program.Err();
  ClickAt(login->Left + kUserFromLeft, login->Bottom - kButtonFromBottom);
  const bool shown = WaitForTitle(program, "Склад");
  // The greeting notice comes up at the screen's bottom-left corner over the desktop: a
  // pixel there differs from the desktop's row.
  TPixelSurface shot = Screen();
  const int noticeX = 200, noticeY = kScreenHeight - 24, away = kScreenWidth - 200;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
  while (shown && SamePixel(shot, noticeX, noticeY, away, noticeY) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shot = Screen();
  }
  SavePng(shot, std::string(ZN_PROGRAM_TEST_OUTPUT) + "/user-desktop-screen.png");
  ASSERT_TRUE(shown) << "the desktop did not open\n" << program.Err();
  EXPECT_FALSE(SamePixel(shot, noticeX, noticeY, away, noticeY)) << "the greeting notice shows";
  const std::optional<TFoundDialog> choice = FindDialogOnDesktop(shot, kFrameMargin);
  EXPECT_FALSE(choice.has_value() && choice->Width() == kChoiceWidth) << "no desktop choice";
  EXPECT_EQ(program.Stop(), std::optional<int>(0)) << program.Err();
}

}  // namespace
}  // namespace zn::testing
