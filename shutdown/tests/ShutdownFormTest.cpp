/*
 * Drives a real TForm1 through a test backend and checks its texts, its timer, its buttons and the
 * power-off requests it makes. The fixture replaces the form's clock, its wait and the
 * process-wide power-off routine with lambdas that read or fill fixture members. A test sets the
 * clock and the end time, calls Tick or advances the backend, and then compares what was recorded.
 * The last test uses no form and checks the systemctl arguments and the dry-run output directly.
 */
#include "shutdown/ShutdownForm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/forms/tests/DialogFixture.h"
#include "foundation/tests/FoundationEnvironment.h"
#include "controls/platform/Timers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"

namespace zn::testing {
namespace {

// A day of the clock far from any calendar edge.
constexpr TDateTime kDay = 46000.0;

// The whole part of the value is the day and the fraction is the time, so At("12:00:00") is
// 46000.5.
TDateTime At(const char* time) { return kDay + StrToTime(time); }

class ShutdownFormTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The routine is process-wide state and this lambda captures the fixture, so TearDown has to
    // clear it again.
    SetPowerOffRoutine([this](bool force) {
      Calls.push_back(force);
      // What the caption says while the wait runs.
      return Accepts;
    });
    TForm1::TSeams seams;
    // The member is read on every call, so a test moves the form's time just by assigning Clock.
    seams.Clock = [this] { return Clock; };
    // Returns at once instead of sleeping. It reads the caption through form_, which is still null
    // while the constructor runs, so a wait must not happen before the assignment below has
    // finished.
    seams.Wait = [this](uint32_t ms) {
      Waits.push_back(ms);
      CaptionsDuringWait.push_back(form_->Caption());
    };
    form_ = new TForm1(std::move(seams));
    form_->Show();
    Pump();
  }
  void TearDown() override {
    // The form goes first, while the fixture members its lambdas refer to and the base fixture's
    // set-up still exist.
    delete form_;
    SetPowerOffRoutine(nullptr);
    DialogTest::TearDown();
  }

  TForm1& Form() { return *form_; }

  // Noon is four hours before the form's initial end time of 16:00:00, so no tick is due until a
  // test moves the clock or the end time.
  TDateTime Clock = At("12:00:00");
  bool Accepts = true;
  // One entry per power-off request, holding its force flag: {false, true} is a plain request
  // followed by a forced one.
  std::vector<bool> Calls;
  std::vector<uint32_t> Waits;
  std::vector<std::string> CaptionsDuringWait;

 private:
  TForm1* form_ = nullptr;
};

TEST_F(ShutdownFormTest, TheWindowShowsItsCaptionControlsAndStartTexts) {
  EXPECT_EQ(Form().Caption(), "Автоматическое завершение работы Windows"_cp);
  EXPECT_EQ(GetWindowText(Form().Handle()), "Автоматическое завершение работы Windows"_cp);
  EXPECT_EQ(Form().EnterTime().Text().Text(), "16:00:00");
  TZnImagePanel* label = CaptionLabelOf(Form().EnterTime());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Text().Text(), "Введите время завершения работы"_cp);
  EXPECT_LT(label->Left(), Form().EnterTime().Left());
  EXPECT_EQ(Form().AcceptButton().Text().Text(), "Принять введенное время"_cp);
  EXPECT_TRUE(Form().PlusButton().Text().Text().empty());
  EXPECT_EQ(Form().EndTime().Text().Text(), "16:00:00");
  EXPECT_TRUE(Form().Ostatok().Text().Font()->Style() & fsBold);
  EXPECT_TRUE(Form().Timer().Enabled());
  EXPECT_EQ(Form().Timer().Interval(), 1000u);

  // These two captions are looked up by their text among the client panel's children, so the test
  // does not depend on their order.
  std::vector<std::string> texts;
  for (int32_t i = 0; i < Form().ClientPanel().ControlCount(); ++i)
    if (auto* p = dynamic_cast<TZnImagePanel*>(Form().ClientPanel().Controls(i)))
      texts.push_back(p->Text().Text());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Работа будет завершена: "_cp), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "До завершения:"_cp), texts.end());
  Dump(Form(), "sundown");
}

// Two clocks are involved: Advance moves the loop's time by one timer interval and so fires the
// tick, while Clock is the time of day the form then reads. From 15:59:30 to 16:00:00 leaves 30
// seconds.
TEST_F(ShutdownFormTest, TheTimerTicksOnTheLoopsClock) {
  Clock = At("15:59:30");
  Backend().Advance(1000);
  Pump();
  EXPECT_EQ(Form().CurTime().Text().Text(), "15:59:30");
  EXPECT_EQ(Form().Ostatok().Text().Text(), "30 секунд"_cp);
}

TEST_F(ShutdownFormTest, AcceptingTakesAValidTimeAndKeepsTheEndTimeOnAnInvalidOne) {
  Form().EnterTime().Text().SetText("17:30:00");
  ClickButton(Form().AcceptButton());
  EXPECT_EQ(Form().EndTime().Text().Text(), "17:30:00");
  EXPECT_TRUE(Errors.empty());

  Form().EnterTime().Text().SetText("25:00:00");
  Backend().Advance(1000);  // not a double click
  ClickButton(Form().AcceptButton());
  EXPECT_EQ(Form().EndTime().Text().Text(), "17:30:00");
  // An ASSERT, because indexing Errors[0] below needs the element to exist.
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("25:00:00"), std::string::npos);
}

// Ten seconds after 23:59:55 is on the next day, and the edit must show only the time part,
// 00:00:05.
TEST_F(ShutdownFormTest, TheSmallButtonPutsNowPlusTenSecondsIntoTheEdit) {
  Clock = At("23:59:55");
  ClickButton(Form().PlusButton());
  EXPECT_EQ(Form().EnterTime().Text().Text(), "00:00:05");
  EXPECT_EQ(Form().EndTime().Text().Text(), "16:00:00");  // not accepted yet
}

// One row of the tick table: the inputs are the time, the end time and the routine's answer, the
// rest is what one Tick must leave behind.
struct TTickCase {
  const char* Now;
  const char* End;
  bool Accepts;
  // Empty: not due, with that remainder.
  const char* Left;
  std::vector<bool> Calls;
  const char* WaitCaption;
  const char* Caption;
};

// The rows pin the boundaries. At exactly 16:00:00 the tick is not yet due, and 0.6 seconds before
// it the remainder is cut down to 0, not rounded to 1. An end time earlier in the same day,
// 07:00:00 at 08:00:00, counts as passed and not as tomorrow's. Text that is no time causes
// neither a request nor a remainder.
TEST_F(ShutdownFormTest, TicksAgainstTheEndTime) {
  const std::string title = "Автоматическое завершение работы Windows"_cp;
  const std::vector<TTickCase> cases = {
      {"15:59:30", "16:00:00", true, "30 секунд", {}, "", ""},
      {"15:59:59.400", "16:00:00", true, "0 секунд", {}, "", ""},
      {"16:00:00", "16:00:00", true, "0 секунд", {}, "", ""},
      {"16:00:01", "16:00:00", true, "", {false, true}, "Начато завершение ожидание 5 минут.",
       "Начато завершение"},
      {"16:00:01", "16:00:00", false, "", {false, true},
       "Завершение не смогло начаться ожидание 5 минут.", "Завершение не смогло начаться"},
      {"00:00:01", "00:00:00", true, "", {false, true}, "Начато завершение ожидание 5 минут.",
       "Начато завершение"},
      {"08:00:00", "07:00:00", true, "", {false, true}, "Начато завершение ожидание 5 минут.",
       "Начато завершение"},
      {"08:00:00", "not a time", true, "", {}, "", ""},
  };
  // All rows share one form, so the caption, the remainder and the records are reset before each
  // Tick; otherwise a row could pass on what the previous one left.
  for (const TTickCase& c : cases) {
    SCOPED_TRACE(std::string(c.Now) + " / " + c.End);
    Form().SetCaption(title);
    Form().Ostatok().Text().SetText("");
    Form().EndTime().Text().SetText(c.End);
    Clock = At(c.Now);
    Accepts = c.Accepts;
    Calls.clear();
    Waits.clear();
    CaptionsDuringWait.clear();
    Form().Tick();
    EXPECT_EQ(Calls, c.Calls);
    EXPECT_EQ(Form().Ostatok().Text().Text(), Utf8ToCp1251(c.Left));
    if (c.Calls.empty()) {
      EXPECT_TRUE(Waits.empty());
      EXPECT_EQ(Form().Caption(), title);
    } else {
      // Exactly one wait of 5 * 60 * 1000 ms follows the two requests, whether or not they were
      // accepted.
      EXPECT_EQ(Waits, std::vector<uint32_t>{300000});
      EXPECT_EQ(CaptionsDuringWait, std::vector<std::string>{Utf8ToCp1251(c.WaitCaption)});
      EXPECT_EQ(Form().Caption(), Utf8ToCp1251(c.Caption));
      EXPECT_EQ(GetWindowText(Form().Handle()), Utf8ToCp1251(c.Caption));
    }
  }
}

// The form keeps no note of having asked: a second tick after the five minutes sends the plain and
// the forced request again.
TEST_F(ShutdownFormTest, EveryTickWhileDueAsksAgain) {
  Form().EndTime().Text().SetText("16:00:00");
  Clock = At("16:00:01");
  Form().Tick();
  Clock = At("16:05:02");
  Form().Tick();
  EXPECT_EQ(Calls, (std::vector<bool>{false, true, false, true}));
}

TEST(PowerOffTest, TheCallIsSystemctlPoweroffAndForceIgnoresInhibitorsOnly) {
  EXPECT_EQ(PowerOffArguments(false), (std::vector<std::string>{"systemctl", "poweroff"}));
  EXPECT_EQ(PowerOffArguments(true),
            (std::vector<std::string>{"systemctl", "poweroff", "--ignore-inhibitors"}));
  // Without an installed routine the process only pretends.
  SetPowerOffRoutine(nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(ShutdownWindows(true));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "sundown: dry run: systemctl poweroff --ignore-inhibitors\n");
}

}  // namespace
}  // namespace zn::testing
