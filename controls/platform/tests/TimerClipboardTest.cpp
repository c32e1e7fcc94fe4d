// Timers on the loop and the clipboard through the foundation's hooks.
#include <gtest/gtest.h>

#include "controls/platform/Application.h"
#include "controls/platform/Timers.h"
#include "controls/platform/tests/HeadlessFixture.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"

namespace zn::testing {
namespace {

class TimerTest : public THeadlessTest {
 protected:
  uint64_t Now() { return Backend().VirtualClock().Now(); }
};

TEST_F(TimerTest, ATimerTicksEveryIntervalAndANewIntervalRestartsIt) {
  std::vector<uint64_t> at;
  TTimer timer;
  timer.SetInterval(100);
  timer.SetOnTimer([&](TTimer&) { at.push_back(Now()); });
  Backend().Advance(250);
  EXPECT_EQ(at, (std::vector<uint64_t>{100, 200}));
  timer.SetInterval(300);  // at 250: the next tick is at 550
  Backend().Advance(400);
  EXPECT_EQ(at, (std::vector<uint64_t>{100, 200, 550}));
  timer.SetEnabled(false);
  Backend().Advance(1000);
  EXPECT_EQ(at.size(), 3u);
}

TEST_F(TimerTest, ALateTimerTicksOnceAndTicksGoOnInNestedModalLoops) {
  int ticks = 0;
  TTimer timer;
  timer.SetInterval(100);
  timer.SetOnTimer([&](TTimer&) { ++ticks; });
  // The loop was busy for a second: one tick, then the next interval from then.
  Backend().VirtualClock().JumpTo(1000);
  MainLoop().ProcessMessages();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(MainLoop().NextTimerDue(), 1100u);
  // A modal loop waits for ever: the clock jumps to each tick.
  Application().ModalStarted();
  while (ticks < 4) Application().HandleMessage();
  Application().ModalFinished();
  EXPECT_EQ(Now(), 1300u);
}

TEST_F(TimerTest, AHandlerMayFreeItsOwnTimer) {
  auto* timer = new TTimer;
  int ticks = 0;
  timer->SetInterval(50);
  timer->SetOnTimer([&](TTimer& self) {
    ++ticks;
    delete &self;
  });
  Backend().Advance(500);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(MainLoop().NextTimerDue(), TLoopClock::kForEver);
}

TEST_F(TimerTest, AnOwnedTimerGoesWithItsOwner) {
  int ticks = 0;
  {
    TComponent owner;
    auto* timer = new TTimer(&owner);
    timer->SetInterval(10);
    timer->SetOnTimer([&](TTimer&) { ++ticks; });
  }
  Backend().Advance(100);
  EXPECT_EQ(ticks, 0);
}

class ClipboardTest : public THeadlessTest {};

TEST_F(ClipboardTest, Cp1251TextRoundTripsWithTheLocaleAndForeignCharactersReadAsQuestionMarks) {
  const std::string text = "Привет\r\nмир"_cp;
  SetClipboardText(text);
  EXPECT_EQ(GetClipboardText(), text);
  EXPECT_EQ(Backend().ClipboardUtf8(), "Привет\r\nмир");
  EXPECT_EQ(Backend().ClipboardLocale(), 0x0419u);
  // Another program put text with characters that CP1251 lacks.
  Backend().SetClipboardUtf8("a\xE4\xB8\xAD" "b\xE2\x82\xAC");  // a, a CJK character, b, euro
  EXPECT_EQ(GetClipboardText(), "a?b\x88");
}

}  // namespace
}  // namespace zn::testing
