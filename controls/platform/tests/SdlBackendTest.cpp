// The SDL2 backend on SDL's dummy video driver: SDL events become the layer's messages,
// window events reach the windows, a post from another thread wakes the wait, and without
// a display the start fails with SDL's reason.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "controls/platform/Application.h"
#include "controls/platform/SdlBackend.h"
#include "controls/platform/SystemValues.h"
#include "controls/platform/tests/HeadlessFixture.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

// Runs the layer on a real TSdlBackend with a top window and one child, pushes SDL events by hand
// and reads the messages from the inherited log. Push only queues an event; the tests then run the
// loop to have it delivered.
class SdlTest : public THeadlessTest {
 protected:
  // Takes the place of the base SetUp, which would install the headless backend. The base's
  // backend pointer therefore stays null, and tests here must use sdl_ and not Backend().
  void SetUp() override {
    // Set for each test, because SdlStart leaves another driver name in the variable.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    auto backend = std::make_unique<TSdlBackend>();
    sdl_ = backend.get();
    InitializeWindowLayer(std::move(backend));
    top_ = Make(0, TRect{100, 50, 300, 200});
    // CS_DBLCLKS lets this window get double clicks; its client origin is at (20, 30) of the top
    // window.
    child_ = Make(top_, TRect{20, 30, 80, 90}, WS_VISIBLE, 0, CS_DBLCLKS);
    // Creation leaves messages of its own, which would mix with those a test expects.
    Drain();
    ClearSeen();
  }
  void TearDown() override { FinalizeWindowLayer(); }

  uint32_t Id() const { return SDL_GetWindowID(sdl_->NativeWindow(top_)); }
  void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  void Drain() { MainLoop().ProcessMessages(); }
  SDL_Event Mouse(uint32_t type, int x, int y, uint8_t button = SDL_BUTTON_LEFT) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.windowID = Id();
      e.motion.x = x;
      e.motion.y = y;
    } else {
      e.button.windowID = Id();
      e.button.button = button;
      e.button.x = x;
      e.button.y = y;
    }
    return e;
  }

  TSdlBackend* sdl_ = nullptr;
  TWindowHandle top_ = 0, child_ = 0;
};

TEST_F(SdlTest, MouseEventsBecomeMessagesAtClientPoints) {
  Push(Mouse(SDL_MOUSEMOTION, 25, 35));
  Push(Mouse(SDL_MOUSEBUTTONDOWN, 25, 35));
  Push(Mouse(SDL_MOUSEBUTTONUP, 25, 35));
  // A second press one pixel away is near enough to count as a double click.
  Push(Mouse(SDL_MOUSEBUTTONDOWN, 26, 35, SDL_BUTTON_LEFT));
  Push(Mouse(SDL_MOUSEBUTTONDOWN, 150, 10, SDL_BUTTON_RIGHT));
  SDL_Event wheel;
  SDL_zero(wheel);
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = Id();
  wheel.wheel.y = -2;
  Push(wheel);
  Drain();
  std::vector<std::tuple<TWindowHandle, uint32_t, int32_t, int32_t>> got;
  for (const TSeen& s : Seen({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
                              WM_RBUTTONDOWN}))
    got.emplace_back(s.Window, s.Msg, ParamX(s.LParam), ParamY(s.LParam));
  using G = std::tuple<TWindowHandle, uint32_t, int32_t, int32_t>;
  // The child gets its own coordinates: 25 - 20 = 5 and 35 - 30 = 5. The right press at x 150
  // misses the child, which ends at 80, and stays with the top window.
  EXPECT_EQ(got, (std::vector<G>{{child_, WM_MOUSEMOVE, 5, 5},
                                 {child_, WM_LBUTTONDOWN, 5, 5},
                                 {child_, WM_LBUTTONUP, 5, 5},
                                 {child_, WM_LBUTTONDBLCLK, 6, 5},
                                 {top_, WM_RBUTTONDOWN, 150, 10}}));
  const auto wheels = Seen({WM_MOUSEWHEEL});
  ASSERT_FALSE(wheels.empty());
  // Two notches at 120 each: -2 * 120. The event has no position set, so the 250 below is the
  // window's left edge 100 plus x 150 of the last button event.
  EXPECT_EQ(HighWordSigned(wheels[0].WParam), -240);
  EXPECT_EQ(ParamX(wheels[0].LParam), 250) << "the wheel carries the screen point";
}

TEST_F(SdlTest, KeysAndTextInputReachTheFocusWindow) {
  SetFocus(child_);
  SDL_Event key;
  SDL_zero(key);
  key.type = SDL_KEYDOWN;
  key.key.windowID = Id();
  // Only the scancode is filled in, so VK_F1 has to be derived from it and not from the key
  // symbol.
  key.key.keysym.scancode = SDL_SCANCODE_F1;
  Push(key);
  key.type = SDL_KEYUP;
  Push(key);
  SDL_Event text;
  SDL_zero(text);
  text.type = SDL_TEXTINPUT;
  text.text.windowID = Id();
  std::strcpy(text.text.text, "dж\xE4\xB8\xAD!");  // a CJK character has no CP1251 code
  Push(text);
  Drain();
  std::vector<std::pair<uint32_t, uintptr_t>> got;
  for (const TSeen& s : Seen({WM_KEYDOWN, WM_KEYUP, WM_CHAR})) {
    EXPECT_EQ(s.Window, child_);
    got.emplace_back(s.Msg, s.WParam);
  }
  using G = std::pair<uint32_t, uintptr_t>;
  // F1 gives no WM_CHAR. The text gives one per CP1251 byte: ж is 0xE6, and the CJK character is
  // dropped without a substitute.
  EXPECT_EQ(got, (std::vector<G>{{WM_KEYDOWN, VK_F1},
                                 {WM_KEYUP, VK_F1},
                                 {WM_CHAR, 'd'},
                                 {WM_CHAR, 0xE6},
                                 {WM_CHAR, '!'}}));
}

TEST_F(SdlTest, ClosingPostsWmCloseAndTheDefaultHandlingDestroysTheWindow) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = Id();
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  Push(e);
  Drain();
  EXPECT_EQ(SeenNumbers({WM_CLOSE}), (std::vector<uint32_t>{WM_CLOSE}));
  EXPECT_FALSE(IsWindow(top_));
}

TEST_F(SdlTest, ExposureInvalidatesAndAUserMoveReportsTheNewPosition) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = Id();
  e.window.event = SDL_WINDOWEVENT_EXPOSED;
  Push(e);
  Drain();
  std::vector<TWindowHandle> painted;
  for (const TSeen& s : Seen({WM_PAINT})) painted.push_back(s.Window);
  // The parent paints before its child.
  EXPECT_EQ(painted, (std::vector<TWindowHandle>{top_, child_}));
  ClearSeen();
  // The user moved it: SDL has the new place, the layer learns it from the event.
  SDL_SetWindowPosition(sdl_->NativeWindow(top_), 140, 60);
  // The event's own coordinates are left zero, so 140, 60 must come from SDL's record of the
  // window's position. The size stays 200 by 150.
  e.window.event = SDL_WINDOWEVENT_MOVED;
  Push(e);
  Drain();
  EXPECT_EQ(GetWindowRect(top_), (TRect{140, 60, 340, 210}));
  EXPECT_FALSE(Seen({WM_WINDOWPOSCHANGED}).empty());
}

TEST_F(SdlTest, APostFromAnotherThreadWakesTheWaitingLoop) {
  std::thread poster([&] { PostMessage(child_, WM_USER + 7); });
  // Waits in SDL until the post's wake event comes; the bound only matters on failure.
  for (int i = 0; i < 100 && Seen({WM_USER + 7}).empty(); ++i) MainLoop().HandleMessage(5000);
  poster.join();
  EXPECT_EQ(Seen({WM_USER + 7}).size(), 1u);
}

TEST_F(SdlTest, ClipboardScreenAndPresentedPixelsGoThroughSdl) {
  SetClipboardText("Привет\r\nмир"_cp);
  EXPECT_EQ(GetClipboardText(), "Привет\r\nмир"_cp);
  char* raw = SDL_GetClipboardText();
  EXPECT_STREQ(raw, "Привет\r\nмир") << "SDL keeps UTF-8";
  SDL_free(raw);
  EXPECT_EQ(GetScreenBounds().Right - GetScreenBounds().Left, 1024);
  OnPaint(top_, [](TCanvas& c) { c.FillRect(TRect{0, 0, 200, 150}, 0x123456); });
  InvalidateRect(top_, nullptr, false);
  Drain();
  SDL_Surface* s = SDL_GetWindowSurface(sdl_->NativeWindow(top_));
  ASSERT_NE(s, nullptr);
  uint32_t pixel = 0;
  std::memcpy(&pixel, static_cast<uint8_t*>(s->pixels) + 5 * s->pitch + 5 * 4, 4);
  // The bytes lie in memory as 12 34 56, and a little-endian read turns them round; the mask drops
  // the fourth byte.
  EXPECT_EQ(pixel & 0xFFFFFF, 0x563412u) << "blue, green, red bytes of 0x123456";
}

// No fixture here, as the constructor itself must throw. The x11 driver is asked for a display
// number on which no server is expected.
TEST(SdlStart, WithoutADisplayTheStartFailsWithSdlsReason) {
  setenv("SDL_VIDEODRIVER", "x11", 1);
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  setenv("DISPLAY", ":4242", 1);
  try {
    TSdlBackend backend;
    ADD_FAILURE() << "started without a display";
  } catch (const EZnException& e) {
    const std::string text = e.what();
    // rfind from position 0 tests for a prefix; the longer size below shows that a reason follows
    // it.
    EXPECT_EQ(text.rfind("Не удалось запустить показ окон SDL: "_cp, 0), 0u) << Cp1251ToUtf8(text);
    EXPECT_GT(text.size(), std::string("Не удалось запустить показ окон SDL: "_cp).size());
  }
  if (display) setenv("DISPLAY", saved.c_str(), 1); else unsetenv("DISPLAY");
}

}  // namespace
}  // namespace zn::testing
