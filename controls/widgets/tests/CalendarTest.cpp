// The month calendar on the headless backend: the shown weeks, the cell colours as
// painted, the navigation actions, the texts, and the calendar form's three endings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "controls/forms/tests/FormFixture.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/tests/PixelCheck.h"
#include "controls/widgets/ZnCalendar.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"

namespace zn::testing {
namespace {

using ZnGridCtrl::TGridCell;

// Packs red into the low byte, green into the next and blue into the third, so Rgb(147, 179, 239)
// is 0xEFB393. The components are not masked: one above 255 would spill into its neighbour.
constexpr TColor Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

std::string DateText(TDateTime d) { return FormatDateTime("dd.mm.yyyy", d); }

// Pins the clock to a fixed date around each test, so that expectations about "today" hold on
// whatever day the suite runs.
class CalendarTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // The process's local date is 05.03.2008 for the test.
    savedOffset_ = ClockOffset();
    // The system time loses its fraction before the subtraction, so the offset is a whole number
    // of days: the date moves and the time of day stays. The old offset must be read before this
    // line.
    SetClockOffset(EncodeDate(2008, 3, 5) - std::trunc(SystemNow()));
  }
  void TearDown() override {
    // The offset outlives the fixture, so without this later tests in the same process would also
    // see the shifted date.
    SetClockOffset(savedOffset_);
    FormTest::TearDown();
  }

  // The caller deletes the calendar. The pump after parenting lets pending messages run before a
  // test reads cells or pixels.
  TZnCalendar* MakeCalendar(const TRect& r = TRect{10, 10, 230, 210}) {
    auto* c = new TZnCalendar();
    c->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    c->SetParent(&Desktop());
    Pump();
    return c;
  }

  // Runs the step once the modal loop of the form runs.
  void During(std::function<void()> step) {
    // Must be called before ShowModal, which does not return until the form has ended. The step is
    // moved into the closure because it runs after this function has returned; the pump then
    // handles the input that the step has queued.
    Backend().AddIdleAction([this, step = std::move(step)] {
      step();
      Pump();
    });
  }

  TColor Pixel(TWinControl& control, int32_t x, int32_t y) {
    return PixelAt(Backend().Snapshot(control.Handle()), x, y);
  }
  TDateTime savedOffset_ = 0;

  // Whether some pixel of the rectangle has exactly the colour.
  bool HasColor(TWinControl& control, const TRect& r, TColor color) {
    // One snapshot serves the whole scan. Right and bottom are exclusive, and an empty rectangle
    // gives false. The match is exact, so a blended edge pixel of a digit does not count.
    const TPixelSurface shot = Backend().Snapshot(control.Handle());
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x)
        if (PixelAt(shot, x, y) == color) return true;
    return false;
  }
};

TEST_F(CalendarTest, TheWeeksShownForAMonth) {
  auto* c = MakeCalendar();
  TMonthGrid& g = c->Grid();
  struct TCase {
    int32_t Year, Month;
    int32_t Rows;
    std::string First, Last;
  };
  // Rows are the days before the 1st, counted from Monday, plus the length of the month, rounded
  // up to full weeks. August 2010 has 6 + 31 = 37 days and needs 6 rows; February 2009 has 6 + 28
  // = 34 and needs 5.
  const std::vector<TCase> cases = {
      {2010, 2, 4, "01.02.2010", "28.02.2010"},  // the 1st a Monday, 28 days
      {2010, 8, 6, "26.07.2010", "05.09.2010"},  // the 1st a Sunday, 31 days
      {2008, 3, 6, "25.02.2008", "06.04.2008"},
      {2009, 2, 5, "26.01.2009", "01.03.2009"},  // the 1st a Sunday, 28 days
      {2008, 12, 5, "01.12.2008", "04.01.2009"},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.First);
    // The anchor is a day in mid-month, while the expected weeks start from the 1st: the month of
    // the anchor decides what is shown, not its day.
    g.SetAnchorDate(EncodeDate(k.Year, k.Month, 15));
    EXPECT_EQ(g.RowCount(), k.Rows);
    EXPECT_EQ(DateText(g.FirstShownDate()), k.First);
    EXPECT_EQ(DateText(g.LastShownDate()), k.Last);
    // A cell is (column, row), both from 0, so column 6 of the last row is the closing Sunday. The
    // next line checks the reverse mapping for the same cell.
    EXPECT_EQ(DateText(g.DateOfCell(TPoint{6, k.Rows - 1})), k.Last);
    EXPECT_EQ(g.CellOfDate(g.LastShownDate()), (TPoint{6, k.Rows - 1}));
    ASSERT_NE(g.GetCell(TPoint{0, 0}), nullptr);
    // The cell shows the day without a leading zero: "01.02.2010" expects "1", "26.07.2010"
    // expects "26".
    EXPECT_EQ(g.GetCell(TPoint{0, 0})->GetText().Text(), k.First.substr(0, 2)[0] == '0'
                                                              ? k.First.substr(1, 1)
                                                              : k.First.substr(0, 2));
  }
  ASSERT_EQ(g.GetColumnCount(), 7);
  std::vector<std::string> heads;
  // Captions are CP1251 while the literals below are UTF-8, so they are converted before
  // comparing.
  for (int32_t i = 0; i < 7; ++i) heads.push_back(Cp1251ToUtf8(g.Column(i)->Caption().Text()));
  EXPECT_EQ(heads, (std::vector<std::string>{"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"}));
  EXPECT_NE(g.Column(0)->Caption().TextStyle() & tsHorizAlignCenter, 0);
  EXPECT_EQ(g.FixedColumnCount(), 0);
  EXPECT_EQ(g.Constraints().MinWidth(), 160);
  EXPECT_EQ(g.Constraints().MinHeight(), 98);
  // The rows share the client height under the column header.
  const TRect inner = g.ClientPanel().GetInnerRect();
  // The grid still shows the last case, December 2008, with 5 rows. The division is integral, so
  // up to 4 pixels of the height may belong to no row.
  EXPECT_EQ(g.RowHeight(), ((inner.Bottom - inner.Top) - g.HeaderHeight()) / g.RowCount());
  delete c;
}

TEST_F(CalendarTest, TodayTheMonthAndTheWeekendAsPainted) {
  auto* c = MakeCalendar();
  TMonthGrid& g = c->Grid();
  // The 20th is none of the days examined below, so the look of the current cell cannot disturb
  // the colour checks.
  c->ShowDate(EncodeDate(2008, 3, 20));
  Pump();
  Dump(*c, "calendar-march-2008");
  ASSERT_EQ(DateText(g.Today()), "05.03.2008");
  auto cellRect = [&](TDateTime d) { return g.GetCellRect(g.CellOfDate(d)); };
  const TRect today = cellRect(EncodeDate(2008, 3, 5));
  // Two pixels in from the corner samples the background, away from the cell's edge and its
  // digits.
  EXPECT_EQ(Pixel(g.ClientPanel(), today.Left + 2, today.Top + 2), Rgb(147, 179, 239));
  // Another day of the month has the grid's white.
  const TRect other = cellRect(EncodeDate(2008, 3, 6));
  EXPECT_EQ(Pixel(g.ClientPanel(), other.Left + 2, other.Top + 2), Rgb(255, 255, 255));

  struct TCase {
    TDateTime Date;
    TColor Color;
    bool Bold;
  };
  // Being outside the month wins over the weekend: 06.04.2008 is a Sunday, yet it is expected grey
  // and not bold.
  const std::vector<TCase> cases = {
      {EncodeDate(2008, 2, 25), Rgb(175, 175, 175), false},  // before the month
      {EncodeDate(2008, 4, 6), Rgb(175, 175, 175), false},   // after it
      {EncodeDate(2008, 3, 8), Rgb(255, 0, 0), true},        // Saturday
      {EncodeDate(2008, 3, 9), Rgb(255, 0, 0), true},        // Sunday
      {EncodeDate(2008, 3, 12), Rgb(0, 0, 0), true},         // Wednesday
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(DateText(k.Date));
    TGridCell* cell = g.GetCell(g.CellOfDate(k.Date));
    ASSERT_NE(cell, nullptr);
    TZnFont& font = *cell->GetText().Font();
    EXPECT_EQ(font.Color(), k.Color);
    EXPECT_EQ((font.Style() & fsBold) != 0, k.Bold);
    EXPECT_TRUE(HasColor(g.ClientPanel(), cellRect(k.Date), k.Color)) << "the digits are drawn in the colour";
  }
  // A new today moves the mark.
  c->SetToday(EncodeDate(2008, 3, 6));
  Pump();
  // Both rectangles computed earlier still apply, because changing today leaves the shown month as
  // it was.
  EXPECT_EQ(Pixel(g.ClientPanel(), other.Left + 2, other.Top + 2), Rgb(147, 179, 239));
  EXPECT_EQ(Pixel(g.ClientPanel(), today.Left + 2, today.Top + 2), Rgb(255, 255, 255));
  delete c;
}

TEST_F(CalendarTest, TheNavigationActions) {
  auto* c = MakeCalendar();
  using K = TZnCalendar::TActionKind;
  struct TCase {
    K Kind;
    TDateTime From;
    std::string To;
    int32_t ShownMonth;
  };
  // A month or year step keeps the day where it exists and otherwise takes the last day of the
  // target month: 31.01.2010 goes to 28.02.2010, and 29.02.2008 to 28.02 of either neighbouring
  // year. November lies in the quarter from October to December.
  const std::vector<TCase> cases = {
      {TZnCalendar::akNextMonth, EncodeDate(2010, 1, 31), "28.02.2010", 2},
      {TZnCalendar::akPrevMonth, EncodeDate(2010, 3, 31), "28.02.2010", 2},
      {TZnCalendar::akPrevYear, EncodeDate(2008, 2, 29), "28.02.2007", 2},
      {TZnCalendar::akNextYear, EncodeDate(2008, 2, 29), "28.02.2009", 2},
      {TZnCalendar::akQuarterEnd, EncodeDate(2009, 11, 15), "31.12.2009", 12},
      {TZnCalendar::akQuarterEnd, EncodeDate(2010, 3, 10), "31.03.2010", 3},
      {TZnCalendar::akQuarterStart, EncodeDate(2009, 11, 15), "01.10.2009", 10},
      {TZnCalendar::akYearStart, EncodeDate(2009, 11, 15), "01.01.2009", 1},
      {TZnCalendar::akYearEnd, EncodeDate(2009, 5, 15), "31.12.2009", 12},
      {TZnCalendar::akToday, EncodeDate(2011, 7, 1), "05.03.2008", 3},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(Cp1251ToUtf8(c->Action(k.Kind).Caption()) + " " + DateText(k.From));
    c->ShowDate(k.From);
    // The actions start from the current date, so a case means nothing unless ShowDate has set it.
    ASSERT_EQ(DateText(c->Grid().CurrentDate()), DateText(k.From));
    EXPECT_TRUE(c->Action(k.Kind).Execute());
    EXPECT_EQ(DateText(c->Grid().CurrentDate()), k.To);
    int32_t y = 0, m = 0, d = 0;
    DecodeDate(c->Grid().AnchorDate(), y, m, d);
    EXPECT_EQ(m, k.ShownMonth);
    // The month names are indexed from 0, hence the minus one; substr(6) cuts the year from
    // "dd.mm.yyyy".
    EXPECT_EQ(c->HeaderText(), FormatSettings().LongMonthNames[static_cast<size_t>(k.ShownMonth - 1)] + " " +
                                   k.To.substr(6));
  }
  // The images and the grid's menu.
  EXPECT_EQ(c->Action(TZnCalendar::akPrevYear).ImageName(), "left_fast");
  EXPECT_EQ(c->Action(TZnCalendar::akChoose).ImageName(), "res>ok");
  std::vector<std::string> menu;
  for (int32_t i = 0; i < c->GridMenu().Items().Count(); ++i) {
    TMenuItem* item = c->GridMenu().Items().Items(i);
    // An item without an action is written as "-", which lets one list check both the order of the
    // commands and the places of the separators.
    menu.push_back(item->Action() == nullptr ? "-" : Cp1251ToUtf8(item->Action()->Caption()));
  }
  EXPECT_EQ(menu, (std::vector<std::string>{"Выбрать дату", "-", "Сегодняшнее число", "-", "Начало квартала",
                                            "Конец квартала", "-", "Начало года", "Конец года"}));
  delete c;
}

TEST_F(CalendarTest, TheTextsAndAnArrowOntoAGreyDay) {
  auto* f = new TZnCalendarForm();
  f->SetParent(&Desktop());
  f->SetDate(EncodeDate(2008, 3, 3));
  f->Show();
  Pump();
  TZnCalendar* c = &f->Calendar();
  EXPECT_EQ(Cp1251ToUtf8(c->HeaderLabel().Text().Text()), "Март 2008");
  EXPECT_EQ(Cp1251ToUtf8(c->TodayButton().Text().Text()), "Сегодня: 05.03.2008");
  // 03.03.2008 is in the second row; up is 25.02.2008, a grey day of February.
  ASSERT_TRUE(c->Grid().Focused());
  // Up goes back one week, from 3 March to 25 February, and the grid must then switch month. 1
  // February 2008 is a Friday, so the first week shown begins on 28 January.
  Key(VK_UP);
  EXPECT_EQ(DateText(c->Grid().CurrentDate()), "25.02.2008");
  EXPECT_EQ(Cp1251ToUtf8(c->HeaderLabel().Text().Text()), "Февраль 2008");
  EXPECT_EQ(DateText(c->Grid().FirstShownDate()), "28.01.2008");
  // A click on a grey day of the next month shows that month.
  c->ShowDate(EncodeDate(2008, 3, 31));
  Pump();
  // Taken after ShowDate and the pump, since a cell's place depends on the month shown. In the
  // March view 2 April is in column 2 of row 5, the sixth week.
  const TRect r = c->Grid().GetCellRect(c->Grid().CellOfDate(EncodeDate(2008, 4, 2)));
  Click(c->Grid().ClientPanel(), (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  EXPECT_EQ(DateText(c->Grid().CurrentDate()), "02.04.2008");
  EXPECT_EQ(Cp1251ToUtf8(c->HeaderText()), "Апрель 2008");
  delete f;
}

TEST_F(CalendarTest, TheFormEndsWithTheChosenDateOrNone) {
  struct TCase {
    const char* Name;
    TDateTime Start;
    std::function<void(TZnCalendarForm&)> Act;
    int32_t Result;
    std::string Date;  // "" for 0
  };
  // Cancelling must leave the starting date in the form, while clearing ends with mrOk and a zero
  // date, so the result code alone tells these endings apart.
  const std::vector<TCase> cases = {
      {"Enter", EncodeDate(2010, 6, 15),
       [this](TZnCalendarForm&) {
         Key(VK_RIGHT);
         Key(VK_RETURN);
       },
       mrOk, "16.06.2010"},
      {"Enter with Shift", EncodeDate(2010, 6, 15),
       [this](TZnCalendarForm& f) {
         // Enter with Shift must not close the form. The step therefore cancels it explicitly;
         // otherwise the modal loop would go on and ShowModal would not return.
         Key(VK_RETURN, 1);
         EXPECT_EQ(f.ModalResult(), mrNone);
         f.CancelAction().Execute();
       },
       mrCancel, "15.06.2010"},
      {"double click", 0,
       [this](TZnCalendarForm& f) {
         // The start date is 0, so the form opens on the pinned today and 12 March 2008 is already
         // visible.
         TMonthGrid& g = f.Calendar().Grid();
         const TRect r = g.GetCellRect(g.CellOfDate(EncodeDate(2008, 3, 12)));
         const TPoint p = ScreenOf(g.ClientPanel(), r.Left + 5, r.Top + 5);
         // Two clicks are queued at one screen point with no pump between them, so that they
         // arrive together as a double click.
         Backend().QueueClick(p);
         Backend().QueueClick(p);
       },
       mrOk, "12.03.2008"},
      {"cancel", EncodeDate(2010, 6, 15), [](TZnCalendarForm& f) { f.CancelAction().Execute(); }, mrCancel,
       "15.06.2010"},
      {"clear", EncodeDate(2010, 6, 15), [](TZnCalendarForm& f) { f.ClearAction().Execute(); }, mrOk, ""},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    auto* f = new TZnCalendarForm();
    f->SetParent(&Desktop());
    f->SetDate(k.Start);
    std::string shown;
    // Capturing by reference is sound here because the step runs inside ShowModal below, while the
    // form, the case and the string are still alive.
    During([&] {
      shown = DateText(f->Calendar().Grid().CurrentDate());
      k.Act(*f);
    });
    EXPECT_EQ(f->ShowModal(), k.Result);
    EXPECT_EQ(shown, k.Start != 0 ? DateText(k.Start) : "05.03.2008") << "opens on the value, else today";
    // A zero date stands for no date and is compared as an empty string instead of being
    // formatted.
    EXPECT_EQ(f->Date() == 0 ? "" : DateText(f->Date()), k.Date);
    delete f;
  }
  // This form is shown without a modal loop, to check its fixed properties and dump its picture.
  auto* f = new TZnCalendarForm();
  EXPECT_EQ(Cp1251ToUtf8(f->GetCaption()->Text()), "Календарь");
  EXPECT_EQ(f->Width(), 200);
  EXPECT_EQ(f->Height(), 200);
  EXPECT_FALSE(f->Header().Visible());
  EXPECT_EQ(f->CancelAction().ImageName(), "res>cancel");
  EXPECT_EQ(f->ClearAction().ImageName(), "eraser");
  f->SetParent(&Desktop());
  f->SetDate(EncodeDate(2008, 3, 20));
  f->Show();
  Pump();
  Dump(*f, "calendar-form");
  delete f;
}

}  // namespace
}  // namespace zn::testing
