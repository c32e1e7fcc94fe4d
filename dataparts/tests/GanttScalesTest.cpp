// The time scales of the Gantt chart, without a window: the cell grid of each kind, the
// labels of every style, the measured cell width, the pixel conversions and the presets,
// measured on a stand-in whose text is 6 pixels per character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataparts/gantt/GanttScales.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"

namespace zn::testing {
namespace {

// Checks how a time scale turns a range of dates into numbered cells, labels and pixels. The
// fixture's Lay gives a scale its text measure and dates and then runs ScaleLayout, which sets the
// first and last cell, the cell width and the pixels per day. Labels, index ranges and conversions
// build on those results, so a test that changes the margin or fixed width lays the scale out
// again before reading them. The measure counts bytes, which equals characters because CP1251
// stores each Cyrillic letter in one byte.
class SixPixelMeasure final : public IScaleTextMeasure {
 public:
  int32_t TextWidth(std::string_view text) override { return static_cast<int32_t>(text.size()) * 6; }
};

// Dates count days from 30 December 1899 with the time of day as the fraction, so 14.0 / 24 added
// to a date means 14:00.
constexpr TDateTime kJune2007 = 39234;   // 1 June 2007, a Friday
constexpr TDateTime kMarch2008 = 39512;  // 5 March 2008, a Wednesday

class GanttScalesTest : public ::testing::Test {
 protected:
  void Lay(TScaleInfo& scale, TDateTime start, TDateTime end) {
    scale.Canvas = &measure_;
    scale.StartDate = start;
    scale.EndDate = end;
    ScaleLayout(scale);
  }
  SixPixelMeasure measure_;
};

TEST_F(GanttScalesTest, TheFirstCellFollowsTheGridOfEachKind) {
  struct Case {
    const char* what;
    std::unique_ptr<TScaleInfo> scale;
    TDateTime start;
    TDateTime firstCell;
  };
  std::vector<Case> cases;
  // Seven-day cells begin on Mondays: 28 May 2007.
  cases.push_back({"week cells", std::make_unique<TScaleInfoDays>(2, 7), kJune2007, EncodeDate(2007, 5, 28)});
  // One-day cells begin two days after the start, since day number 2 starts the grid.
  cases.push_back({"day cells", std::make_unique<TScaleInfoDays>(1, 1), kJune2007, kJune2007 + 2});
  cases.push_back({"two-day cells", std::make_unique<TScaleInfoDays>(0, 2), kJune2007, kJune2007 + 2});
  // Month cells start at the block of the calendar year that holds the date: 15 February falls in
  // the quarter from January, 3 November in the half from July.
  cases.push_back({"quarters", std::make_unique<TScaleInfoMonths>(4, 3), EncodeDate(2008, 2, 15), EncodeDate(2008, 1, 1)});
  cases.push_back({"halves", std::make_unique<TScaleInfoMonths>(6, 6), EncodeDate(2008, 11, 3), EncodeDate(2008, 7, 1)});
  cases.push_back({"years", std::make_unique<TScaleInfoMonths>(7, 12), EncodeDate(2008, 11, 3), EncodeDate(2008, 1, 1)});
  // Times fall back to a whole step of the day: 14:00 to 12:00 with six-hour cells, and 00:20 to
  // 00:15 with quarter hours.
  cases.push_back({"six hours", std::make_unique<TScaleInfoHours>(0, 6), kMarch2008 + 14.0 / 24, kMarch2008 + 0.5});
  cases.push_back({"quarter hours", std::make_unique<TScaleInfoMinutes>(), kMarch2008 + 20.0 / 1440, kMarch2008 + 15.0 / 1440});
  for (Case& c : cases) {
    Lay(*c.scale, c.start, c.start + 100);
    // Hours and minutes are fractions of a day that a double cannot always hold exactly, hence the
    // tolerance.
    EXPECT_NEAR(c.scale->FirstCell, c.firstCell, 1e-9) << c.what;
    // The first cell may begin after the start, by up to two days. The stretch before it is
    // covered by cells with negative indices.
    EXPECT_LE(c.scale->FirstCell, c.start + 2) << c.what;
  }
}

TEST_F(GanttScalesTest, ALastCellRoundsTheEndUpToTheGrid) {
  TScaleInfoMonths quarters(4, 3);
  Lay(quarters, EncodeDate(2008, 2, 15), EncodeDate(2008, 5, 10));
  // End month index i (May 2008) gives Ceil(i / 3) x 3 + 1: August 2008.
  EXPECT_EQ(quarters.LastCell, EncodeDate(2008, 8, 1));
  TScaleInfoDays weeks(2, 7);
  Lay(weeks, kJune2007, kMarch2008);
  // Here 39512 / 7 rounds up to 5645, and 5645 x 7 + 2 = 39517, Monday 10 March 2008.
  EXPECT_EQ(weeks.LastCell, std::ceil(kMarch2008 / 7) * 7 + 2);
}

TEST_F(GanttScalesTest, CellsBeforeTheFirstCarryNegativeIndicesAndAreLaidOutLikeTheOthers) {
  TScaleInfoDays days(1, 1);
  Lay(days, kJune2007, kMarch2008);
  ASSERT_EQ(days.CellWidth, 18) << "\"WWW\"";
  const auto range = days.GetIndexRange(0, 10);
  // Pixel 0 is the start date, two cells before FirstCell. Pixel 10 is still inside cell -2, yet
  // the upper index is -1: the range may name one cell more than the pixels touch.
  EXPECT_EQ(range.first, -2);
  EXPECT_EQ(range.second, -1);
  EXPECT_EQ(days.GetCellRange(-2), std::make_pair(0, 18));
  EXPECT_EQ(days.GetCellRange(-1), std::make_pair(18, 36));
  EXPECT_EQ(days.GetCellLabel(-2), "Птн"_cp) << "1 June 2007";
  EXPECT_EQ(days.GetCellLabel(0), "Вск"_cp) << "3 June 2007";

  // Month cells before the first one run back across the year boundary.
  TScaleInfoMonths months(2, 1);
  Lay(months, EncodeDate(2008, 1, 20), EncodeDate(2008, 6, 1));
  EXPECT_EQ(months.GetCellLabel(-1), "Дек 2007"_cp);
  const auto dec = months.GetCellRange(-1);
  // The edges of month cells come from calendar dates, so their widths vary. With 48 pixels per 28
  // days, December's 31 days take 53 pixels, from -85 to -32. They are negative because pixel 0 is
  // 20 January.
  EXPECT_EQ(dec.first, ScalePixelOf(months, EncodeDate(2007, 12, 1)));
  EXPECT_EQ(dec.second, ScalePixelOf(months, EncodeDate(2008, 1, 1)));
  EXPECT_LT(dec.first, 0);
}

TEST_F(GanttScalesTest, TheIndexRangeOfMonthsCountsWholeBlocksFromTheFirstCell) {
  TScaleInfoMonths quarters(4, 3);
  Lay(quarters, EncodeDate(2008, 2, 15), EncodeDate(2009, 2, 1));
  // Blocks count from the first cell, 1 January, and not from the start in February. Counted from
  // February, April would be month 2 and wrongly fall in block 0.
  const int32_t x0 = ScalePixelOf(quarters, EncodeDate(2008, 4, 10));
  const int32_t x1 = ScalePixelOf(quarters, EncodeDate(2008, 8, 20));
  // April is month 3 after January (block 1), August month 7: (7 + 1) div 3 = 2.
  EXPECT_EQ(quarters.GetIndexRange(x0, x1), std::make_pair(1, 2));
  EXPECT_EQ(quarters.GetCellLabel(1), "2 кв 2008"_cp);
}

TEST_F(GanttScalesTest, TheCellWidthIsTheSampleWidthPlusTheMarginUnlessFixed) {
  TScaleInfoDays days(1, 1);
  Lay(days, kJune2007, kMarch2008);
  EXPECT_EQ(days.CellWidth, 18);
  EXPECT_DOUBLE_EQ(days.PixelsPerDay, 18);
  days.CellMargin = 4;
  // Changing the margin has no effect on CellWidth until the scale is laid out again: 18 + 4 = 22.
  ScaleLayout(days);
  EXPECT_EQ(days.CellWidth, 22);
  days.FixedCellWidth = 30;
  ScaleLayout(days);
  EXPECT_EQ(days.CellWidth, 30) << "the fixed width wins over the margin";

  TScaleInfoMonths quarters(4, 3);
  Lay(quarters, EncodeDate(2008, 2, 15), EncodeDate(2009, 1, 1));
  EXPECT_EQ(quarters.CellWidth, 9 * 6);
  // A quarter is taken as 3 x 28 = 84 days for 54 pixels. Real quarters have at least 90 days, so
  // a cell is drawn no narrower than its sample text.
  EXPECT_DOUBLE_EQ(quarters.PixelsPerDay, quarters.CellWidth / 84.0) << "months count as 28 days";

  TScaleInfoHours hours(0, 6);
  Lay(hours, kMarch2008, kMarch2008 + 2);
  // The sample "99" is 12 pixels wide and a six-hour cell is a quarter of a day, which gives 48
  // pixels per day.
  EXPECT_DOUBLE_EQ(hours.PixelsPerDay, 12 / 0.25);
  TScaleInfoMinutes minutes;
  Lay(minutes, kMarch2008, kMarch2008 + 1);
  // A day has 96 quarter hours of 12 pixels each, 1152 pixels in all.
  EXPECT_DOUBLE_EQ(minutes.PixelsPerDay, 12 * 96.0);
}

TEST_F(GanttScalesTest, PixelConversionsTruncateTowardZero) {
  TScaleInfoDays days(1, 1);
  Lay(days, kJune2007, kMarch2008);
  // At 18 pixels per day, 1 / 36 of a day is half a pixel. Truncation toward zero makes pixel 0
  // collect dates from just under a pixel before the start to just under a pixel after it.
  EXPECT_EQ(ScalePixelOf(days, kJune2007 + 1.0 / 36), 0) << "0.5 pixel";
  EXPECT_EQ(ScalePixelOf(days, kJune2007 - 1.0 / 36), 0) << "-0.5 pixel";
  EXPECT_EQ(ScalePixelOf(days, kJune2007 - 3.0 / 36), -1) << "-1.5 pixel";
  EXPECT_EQ(ScalePixelOf(days, kJune2007 + 2), 36);
  EXPECT_DOUBLE_EQ(ScaleDateAt(days, 36), kJune2007 + 2);
  // The range is 278 days, so the content is 278 x 18 = 5004 pixels wide.
  EXPECT_EQ(ScaleContentWidth(days), static_cast<int32_t>((kMarch2008 - kJune2007) * 18));
  // The content width follows EndDate at once, without a new layout, and an empty range gives 0.
  days.EndDate = days.StartDate;
  EXPECT_EQ(ScaleContentWidth(days), 0);
}

TEST_F(GanttScalesTest, AStyleWithoutLabelsStillGivesACellOfOnePixel) {
  // A report field may carry any style: no sample, no margin, no fixed width.
  TScaleInfoMonths months(9, 1);
  Lay(months, EncodeDate(2008, 1, 1), EncodeDate(2008, 12, 31));
  EXPECT_EQ(months.GetSampleWidth(), 0);
  EXPECT_EQ(months.GetCellLabel(0), "");
  // The minimum of one pixel keeps PixelsPerDay above zero, here 1 / 28. Without it, turning a
  // pixel back into a date would divide by zero.
  EXPECT_EQ(months.CellWidth, 1);
  EXPECT_GT(months.PixelsPerDay, 0);
  EXPECT_GT(months.GetIndexRange(0, 40).second, 0);
  EXPECT_TRUE(std::isfinite(ScaleDateAt(months, 40)));

  TScaleInfoDays days(7, 0);  // no style, and a step of 0 taken as 1
  Lay(days, kJune2007, kMarch2008);
  EXPECT_EQ(days.Step, 1);
  EXPECT_EQ(days.CellWidth, 1);
  // At one pixel per day, pixel 0 is two days before the first cell and pixel 10 is eight days
  // after it.
  EXPECT_EQ(days.GetIndexRange(0, 10), std::make_pair(-2, 8));
}

TEST_F(GanttScalesTest, LabelsOfEveryStyle) {
  const TDateTime at = kMarch2008 + 14.0 / 24;  // 5 March 2008 14:00
  struct Case {
    std::unique_ptr<TScaleInfo> scale;
    std::string label;
    std::string sample;
  };
  auto days = [](uint8_t s) { return std::make_unique<TScaleInfoDays>(s, 1); };
  auto hours = [](uint8_t s) { return std::make_unique<TScaleInfoHours>(s, 1); };
  auto months = [](uint8_t s) { return std::make_unique<TScaleInfoMonths>(s, 1); };
  std::vector<Case> cases;
  // Each case pairs a label with the sample that sets its width. Samples put 9 for digits and W
  // for letters of names, and keep fixed text such as "кв". Style 9 stands for a style without
  // labels, where both are empty.
  cases.push_back({days(0), "5", "99"});
  cases.push_back({days(1), "Срд"_cp, "WWW"});
  cases.push_back({days(2), "5 Мар 2008"_cp, "99 WWW 9999"});
  cases.push_back({days(3), "Срд 5 Мар '08"_cp, "WWW 99 WWW '99"});
  cases.push_back({days(9), "", ""});
  cases.push_back({hours(0), "14", "99"});
  cases.push_back({hours(1), "Срд 5 Мар, 14"_cp, "WWW 99 WWW, 99"});
  cases.push_back({hours(9), "", ""});
  cases.push_back({months(0), "3", "99"});
  cases.push_back({months(1), "Мар"_cp, "WWW"});
  cases.push_back({months(2), "Мар 2008"_cp, "WWW 9999"});
  cases.push_back({months(3), "1 кв"_cp, "9 кв"_cp});
  cases.push_back({months(4), "1 кв 2008"_cp, "9 кв 9999"_cp});
  cases.push_back({months(5), "1 п"_cp, "9 п"_cp});
  cases.push_back({months(6), "1 п 2008"_cp, "9 п 9999"_cp});
  cases.push_back({months(7), "2008", "9999"});
  cases.push_back({months(9), "", ""});
  cases.push_back({std::make_unique<TScaleInfoMinutes>(), "0", "99"});
  for (Case& c : cases) {
    TScaleInfo& s = *c.scale;
    // Day and hour scales start their grid at the date itself through FirstCell.
    Lay(s, at, at + 30);
    // Cell 0 is moved onto the tested date, since the layout would start the day grid at 7 March.
    // Month cells need the first of the month, as later cells are counted in whole months from
    // there.
    s.FirstCell = dynamic_cast<TScaleInfoMonths*>(&s) != nullptr ? MonthStart(MonthIndexOf(at)) : at;
    // Labels are CP1251 bytes, so the sample is converted to UTF-8 to be readable in a failure
    // message.
    EXPECT_EQ(s.GetCellLabel(0), c.label) << Cp1251ToUtf8(c.sample);
    EXPECT_EQ(s.GetSampleWidth(), static_cast<int32_t>(c.sample.size()) * 6) << Cp1251ToUtf8(c.sample);
  }
}

TEST_F(GanttScalesTest, LabelsOfLaterCellsStepThroughTheCalendar) {
  TScaleInfoMonths halves(6, 6);
  Lay(halves, EncodeDate(2008, 3, 1), EncodeDate(2010, 1, 1));
  EXPECT_EQ(halves.GetCellLabel(0), "1 п 2008"_cp);
  EXPECT_EQ(halves.GetCellLabel(1), "2 п 2008"_cp);
  // Two halves after January 2008 is January 2009, so the half's number starts again at 1 while
  // the year moves on.
  EXPECT_EQ(halves.GetCellLabel(2), "1 п 2009"_cp);
  TScaleInfoMinutes minutes;
  Lay(minutes, kMarch2008, kMarch2008 + 1);
  EXPECT_EQ(minutes.GetCellLabel(1), "15");
  EXPECT_EQ(minutes.GetCellLabel(3), "45");
  // Four quarter hours make a full hour, and the label shows only the minutes within the hour.
  EXPECT_EQ(minutes.GetCellLabel(4), "0");
  TScaleInfoHours hours(1, 6);
  Lay(hours, kMarch2008, kMarch2008 + 1);
  // Five cells of six hours are 30 hours, from midnight on 5 March to 06:00 on Thursday the 6th.
  EXPECT_EQ(hours.GetCellLabel(5), "Чтв 6 Мар, 6"_cp);
}

TEST_F(GanttScalesTest, PresetsPairAMajorAndAMinorScale) {
  struct Case {
    uint8_t preset;
    std::string majorCaption;
    int32_t majorStyle, majorStep;
    std::string minorCaption;
    int32_t minorStyle, minorStep;
  };
  // The minute scale matches none of the three casts, so it answers -1 for both values, which is
  // what the table expects for tsMinutes.
  auto styleStep = [](TScaleInfo& s) -> std::pair<int32_t, int32_t> {
    if (auto* d = dynamic_cast<TScaleInfoDays*>(&s)) return {d->LabelStyle, d->Step};
    if (auto* h = dynamic_cast<TScaleInfoHours*>(&s)) return {h->LabelStyle, h->Step};
    if (auto* m = dynamic_cast<TScaleInfoMonths*>(&s)) return {m->LabelStyle, m->Step};
    return {-1, -1};
  };
  // Each row gives the upper scale first. With tsDays, weeks labelled like "5 Мар 2008" stand over
  // single weekdays. The two grids need not line up: tsDays7 puts seven-day cells under calendar
  // months.
  const std::vector<Case> cases = {
      {tsMinutes, "Часы"_cp, 1, 1, "По 15 минут"_cp, -1, -1},
      {tsHoursPrec, "Дни"_cp, 3, 1, "Часы"_cp, 0, 2},
      {tsHours, "Дни"_cp, 3, 1, "Часы"_cp, 0, 6},
      {tsDays, "Дни"_cp, 2, 7, "Дни"_cp, 1, 1},
      {tsDays2, "Месяцы"_cp, 2, 1, "Дни"_cp, 0, 2},
      {tsDays7, "Месяцы"_cp, 2, 1, "Дни"_cp, 0, 7},
      {tsMonthsQuart, "Месяцы"_cp, 4, 3, "Месяцы"_cp, 1, 1},
      {tsMonthsHalf, "Месяцы"_cp, 6, 6, "Месяцы"_cp, 0, 1},
      {tsQuartYear, "Месяцы"_cp, 7, 12, "Месяцы"_cp, 3, 3},
      {tsHalfYear, "Месяцы"_cp, 7, 12, "Месяцы"_cp, 5, 6},
  };
  for (const Case& c : cases) {
    TScalePair pair = CreateScalePreset(c.preset);
    // These must be fatal checks, because both pointers are dereferenced right after.
    ASSERT_NE(pair.Major, nullptr);
    ASSERT_NE(pair.Minor, nullptr);
    // The preset is cast to int because a uint8_t would be printed as a character.
    EXPECT_EQ(pair.Major->GetCaption(), c.majorCaption) << int(c.preset);
    EXPECT_EQ(pair.Minor->GetCaption(), c.minorCaption) << int(c.preset);
    EXPECT_EQ(styleStep(*pair.Major), std::make_pair(c.majorStyle, c.majorStep)) << int(c.preset);
    EXPECT_EQ(styleStep(*pair.Minor), std::make_pair(c.minorStyle, c.minorStep)) << int(c.preset);
  }
  // An unknown preset number raises nothing and gives a pair with both scales null, so a caller
  // has to test for that.
  TScalePair none = CreateScalePreset(10);
  EXPECT_EQ(none.Major, nullptr);
  EXPECT_EQ(none.Minor, nullptr);
}

}  // namespace
}  // namespace zn::testing
