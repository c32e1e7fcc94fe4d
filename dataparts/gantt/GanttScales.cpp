/*
 * Computes the time axis of the chart: which cells a span of dates falls into, what each cell's
 * label says and between which pixels it lies. ScaleLayout must run before the pixel and index
 * queries, because it derives CellWidth, FirstCell, LastCell and PixelsPerDay from the date span
 * and the label style, and the queries read those stored values. Minutes, hours and days have
 * cells of equal length and share the arithmetic of TScaleInfoFixed; months vary in length, so
 * they are counted by month index and turned into dates only at the cell edges. CreateScalePreset
 * pairs a coarse scale with a finer one.
 */
#include "dataparts/gantt/GanttScales.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "controls/platform/Canvas.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

constexpr int64_t kMsPerDay = 86400000;

// A double as a 32-bit integer, truncated toward zero and held within the range (a
// scale far zoomed out or a date far away must not overflow).
int32_t ClampToInt(double value) {
  // NaN fails both range comparisons below, so without this test it would reach the cast, which is
  // undefined for it.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Rounds toward minus infinity, where plain division rounds toward zero: month index -1 divided by
// 12 gives -1 (December of the year before), not 0. Dates before day 0 and years before 0 depend
// on this. The divisor must not be zero.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 30.12.1899 of a civil date, and back (proleptic Gregorian, any year).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is made to begin in March, so that a leap day comes last and does not shift the
  // months after it. For 1 January 1900 this gives year 1899, era 4, yoe 299, doy 306 and doe
  // 109513, and the result is day number 2.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // Five months from March on take 153 days, so the integer formula yields the days before each
  // month without a table: March has position 0 and gives 0, January has position 10 and gives
  // 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is 1 March 0000 to 1 January 1970; 25569 is 30 December 1899 to 1 January 1970.
  return era * 146097 + doe - 719468 + 25569;
}

void CivilFromDays(int64_t days, int64_t& y, int32_t& m, int32_t& d) {
  const int64_t z = days - 25569 + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Taking out the leap days first lets a division by 365 give the year. The last term matters
  // only on the final day of an era: doe 146096 becomes 145999 and year 399, where without it
  // 146000 would give year 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverse of the month formula in DaysFromCivil: doy 306 gives mp 10, which is January, and day
  // 1. January and February then need the year raised by one, since their March-based year began
  // in the previous civil year.
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// The parts of a date-time, milliseconds rounded (a time that rounds to 24:00 belongs
// to the next day).
struct TDateParts {
  int64_t Year = 0;
  int32_t Month = 1;
  int32_t Day = 1;
  int32_t Hour = 0;
  int32_t Minute = 0;
  int32_t Weekday = 1;  // ISO, 1 Monday .. 7 Sunday
};

// Time runs linearly through negative dates too: -0.25 is 18:00 on day -1, because the day is
// floored and the remainder stays non-negative. Rounding to milliseconds also repairs cell dates
// that land a hair below their boundary, which would otherwise be labelled with the previous hour
// or minute. NaN fails the range test and yields the defaults as well.
TDateParts PartsOf(TDateTime date) {
  TDateParts parts;
  const double ms = std::round(date * static_cast<double>(kMsPerDay));
  // Beyond what a date can hold: the far ends keep the parts' defaults.
  if (!(std::fabs(ms) < 9.0e17)) return parts;
  const int64_t total = static_cast<int64_t>(ms);
  const int64_t day = FloorDiv(total, kMsPerDay);
  const int64_t inDay = total - day * kMsPerDay;
  CivilFromDays(day, parts.Year, parts.Month, parts.Day);
  parts.Hour = static_cast<int32_t>(inDay / 3600000);
  parts.Minute = static_cast<int32_t>(inDay / 60000 % 60);
  // Day number 2 (1 January 1900) is a Monday.
  parts.Weekday = static_cast<int32_t>(((day - 2) % 7 + 7) % 7) + 1;
  return parts;
}

std::string Num(int64_t value) { return std::to_string(value); }

// Step is used as a divisor in the day and month scales, so the constructors raise zero and
// negative values to 1.
int32_t AtLeastOne(int32_t step) { return step < 1 ? 1 : step; }

}  // namespace

int32_t TCanvasTextMeasure::TextWidth(std::string_view text) {
  return canvas_ != nullptr ? canvas_->TextWidth(text) : 0;
}

const std::string& WeekdayShortNames(int32_t isoWeekday) {
  static const std::string* const names[7] = {&"Пнд"_cp, &"Втр"_cp, &"Срд"_cp, &"Чтв"_cp,
                                              &"Птн"_cp, &"Суб"_cp, &"Вск"_cp};
  static const std::string empty;
  return isoWeekday >= 1 && isoWeekday <= 7 ? *names[isoWeekday - 1] : empty;
}

const std::string& MonthShortNames(int32_t month) {
  static const std::string* const names[12] = {&"Янв"_cp, &"Фев"_cp, &"Мар"_cp, &"Апр"_cp,
                                               &"Май"_cp, &"Июн"_cp, &"Июл"_cp, &"Авг"_cp,
                                               &"Сен"_cp, &"Окт"_cp, &"Ноя"_cp, &"Дек"_cp};
  static const std::string empty;
  return month >= 1 && month <= 12 ? *names[month - 1] : empty;
}

// Counts months from January of year 0, so January 1900 is 22800. MonthStart is the inverse for
// the first day of a month; the day and time within the month are lost.
int64_t MonthIndexOf(TDateTime date) {
  const TDateParts p = PartsOf(date);
  return p.Year * 12 + p.Month - 1;
}

TDateTime MonthStart(int64_t monthIndex) {
  const int64_t year = FloorDiv(monthIndex, 12);
  const int64_t month = monthIndex - year * 12 + 1;
  return static_cast<TDateTime>(DaysFromCivil(year, month, 1));
}

// --- TScaleInfo -------------------------------------------------------------------------

int32_t TScaleInfo::MeasureSample(std::string_view sample) {
  // Without a canvas the sample counts as 0 wide, and ScaleLayout then builds the cell from
  // CellMargin alone.
  if (sample.empty() || Canvas == nullptr) return 0;
  return Canvas->TextWidth(sample);
}

// Dates before StartDate give negative pixels. The fraction is cut toward zero, not rounded.
int32_t TScaleInfo::PixelOfDate(TDateTime date) const { return ClampToInt((date - StartDate) * PixelsPerDay); }

// --- Fixed-length cells --------------------------------------------------------------------

std::string TScaleInfoFixed::GetCellLabel(int32_t index) {
  // The date is computed from FirstCell each time instead of adding cell after cell, so rounding
  // errors do not build up along the scale.
  return LabelAt(FirstCell + static_cast<double>(index) * CellDays());
}

// The right edge is the same expression as the left edge of index + 1, so neighbouring cells meet
// without a gap or an overlap.
std::pair<int32_t, int32_t> TScaleInfoFixed::GetCellRange(int32_t index) {
  const double u = CellDays();
  return {PixelOfDate(FirstCell + static_cast<double>(index) * u),
          PixelOfDate(FirstCell + (static_cast<double>(index) + 1) * u)};
}

// The first number is the cell holding the left pixel, the second the first cell that starts at or
// after the right one. With one-day cells and edges 2.3 and 5.2 days after FirstCell the result is
// 2 and 6. Pixels left of FirstCell give negative indexes.
std::pair<int32_t, int32_t> TScaleInfoFixed::GetIndexRange(int32_t left, int32_t right) {
  const double u = CellDays();
  const double d0 = ScaleDateAt(*this, left) - FirstCell;
  const double d1 = ScaleDateAt(*this, right) - FirstCell;
  return {ClampToInt(std::floor(d0 / u)), ClampToInt(std::ceil(d1 / u))};
}

// --- Minutes ----------------------------------------------------------------------------------

int32_t TScaleInfoMinutes::GetSampleWidth() { return MeasureSample("99"); }
// A day has 96 quarter hours; a start at 10:20 moves back to 10:15, and GetLastCell moves the end
// forward in the same way.
TDateTime TScaleInfoMinutes::GetFirstCell() { return std::floor(StartDate * 96.0) / 96.0; }
TDateTime TScaleInfoMinutes::GetLastCell() { return std::ceil(EndDate * 96.0) / 96.0; }
double TScaleInfoMinutes::GetPixelsPerDay() { return CellWidth * 96.0; }
std::string TScaleInfoMinutes::GetCaption() const { return "По 15 минут"_cp; }
std::string TScaleInfoMinutes::LabelAt(TDateTime date) const { return Num(PartsOf(date).Minute); }

// --- Hours ------------------------------------------------------------------------------------

TScaleInfoHours::TScaleInfoHours(uint8_t labelStyle, int32_t step) : LabelStyle(labelStyle), Step(AtLeastOne(step)) {}

// The samples stand for the widest text LabelAt makes in the same style, so a new style needs a
// case in both. An unknown style has no width and an empty label.
int32_t TScaleInfoHours::GetSampleWidth() {
  switch (LabelStyle) {
    case 0:
      return MeasureSample("99");
    case 1:
      return MeasureSample("WWW 99 WWW, 99");
    default:
      return 0;
  }
}

// Boundaries are multiples of CellDays() counted from date 0, not from StartDate, so moving
// StartDate within a cell leaves the grid in place.
TDateTime TScaleInfoHours::GetFirstCell() { return std::floor(StartDate / CellDays()) * CellDays(); }
TDateTime TScaleInfoHours::GetLastCell() { return std::ceil(EndDate / CellDays()) * CellDays(); }
double TScaleInfoHours::GetPixelsPerDay() { return CellWidth / CellDays(); }
std::string TScaleInfoHours::GetCaption() const { return "Часы"_cp; }

std::string TScaleInfoHours::LabelAt(TDateTime date) const {
  const TDateParts p = PartsOf(date);
  switch (LabelStyle) {
    case 0:
      return Num(p.Hour);
    case 1:
      return WeekdayShortNames(p.Weekday) + " " + Num(p.Day) + " " + MonthShortNames(p.Month) + ", " + Num(p.Hour);
    default:
      return std::string();
  }
}

// --- Days -------------------------------------------------------------------------------------

TScaleInfoDays::TScaleInfoDays(uint8_t labelStyle, int32_t step) : LabelStyle(labelStyle), Step(AtLeastOne(step)) {}

int32_t TScaleInfoDays::GetSampleWidth() {
  switch (LabelStyle) {
    case 0:
      return MeasureSample("99");
    case 1:
      return MeasureSample("WWW");
    case 2:
      return MeasureSample("99 WWW 9999");
    case 3:
      return MeasureSample("WWW 99 WWW '99");
    default:
      return 0;
  }
}

// Cells start on day numbers 2 + k x Step: 1 January 1900 is a Monday.
TDateTime TScaleInfoDays::GetFirstCell() { return std::floor(StartDate / Step) * Step + 2; }
// With Step 7 the boundaries are Mondays: an EndDate of 10.5 gives ceil(1.5) = 2, so 2 x 7 + 2 =
// 16, which is Monday 15 January 1900.
TDateTime TScaleInfoDays::GetLastCell() { return std::ceil(EndDate / Step) * Step + 2; }
// The cast keeps the fraction: a 20 pixel cell of 7 days has about 2.86 pixels per day, where
// integer division would give 2.
double TScaleInfoDays::GetPixelsPerDay() { return static_cast<double>(CellWidth) / Step; }
std::string TScaleInfoDays::GetCaption() const { return "Дни"_cp; }

std::string TScaleInfoDays::LabelAt(TDateTime date) const {
  const TDateParts p = PartsOf(date);
  switch (LabelStyle) {
    case 0:
      return Num(p.Day);
    case 1:
      return WeekdayShortNames(p.Weekday);
    case 2:
      return Num(p.Day) + " " + MonthShortNames(p.Month) + " " + Num(p.Year);
    case 3: {
      char year[4];
      // The double remainder keeps the value within 0 .. 99 for negative years too (-5 gives 95),
      // so two digits and the terminator always fit the buffer.
      std::snprintf(year, sizeof year, "%02d", static_cast<int>(((p.Year % 100) + 100) % 100));
      return WeekdayShortNames(p.Weekday) + " " + Num(p.Day) + " " + MonthShortNames(p.Month) + " '" + year;
    }
    default:
      return std::string();
  }
}

// --- Months -----------------------------------------------------------------------------------

TScaleInfoMonths::TScaleInfoMonths(uint8_t labelStyle, int32_t step) : LabelStyle(labelStyle), Step(AtLeastOne(step)) {}

int32_t TScaleInfoMonths::GetSampleWidth() {
  // The order must follow the LabelStyle cases of GetCellLabel, since the style is the index into
  // this table.
  static const std::string_view samples[8] = {"99", "WWW", "WWW 9999", "9 кв"_cp, "9 кв 9999"_cp,
                                              "9 п"_cp, "9 п 9999"_cp, "9999"};
  return LabelStyle < 8 ? MeasureSample(samples[LabelStyle]) : 0;
}

TDateTime TScaleInfoMonths::GetFirstCell() {
  // Rounding the month index down to a multiple of Step aligns cells with the calendar, as a year
  // is 12 indexes: with Step 3, May 2020 (24244) goes back to 24243, April, the start of its
  // quarter.
  return MonthStart(FloorDiv(MonthIndexOf(StartDate), Step) * Step);
}

TDateTime TScaleInfoMonths::GetLastCell() {
  const int64_t i = MonthIndexOf(EndDate);
  return MonthStart(-FloorDiv(-i, Step) * Step + 1);
}

// A month counts as 28 days, so that the shortest month still holds its label.
double TScaleInfoMonths::GetPixelsPerDay() { return static_cast<double>(CellWidth) / (Step * 28.0); }
std::string TScaleInfoMonths::GetCaption() const { return "Месяцы"_cp; }

// Cells are addressed by month index because their lengths in days differ. The product is taken in
// 64 bits so that a large index cannot overflow.
int64_t TScaleInfoMonths::CellMonth(int32_t index) const {
  return MonthIndexOf(FirstCell) + static_cast<int64_t>(index) * Step;
}

std::string TScaleInfoMonths::GetCellLabel(int32_t index) {
  const int64_t i = CellMonth(index);
  const int64_t year = FloorDiv(i, 12);
  const int32_t month = static_cast<int32_t>(i - year * 12);  // 0 .. 11
  switch (LabelStyle) {
    case 0:
      return Num(month + 1);
    case 1:
      return MonthShortNames(month + 1);
    case 2:
      return MonthShortNames(month + 1) + " " + Num(year);
    case 3:
      // The zero-based month makes the quarter a plain division: May is 4, and 4 / 3 + 1 = 2.
      // Half-years below use 6 in the same way.
      return Num(month / 3 + 1) + " кв"_cp;
    case 4:
      return Num(month / 3 + 1) + " кв "_cp + Num(year);
    case 5:
      return Num(month / 6 + 1) + " п"_cp;
    case 6:
      return Num(month / 6 + 1) + " п "_cp + Num(year);
    case 7:
      return Num(year);
    default:
      return std::string();
  }
}

// Edges come from real month starts, so widths follow the calendar: at 1 pixel per day January
// takes 31 pixels and a common February 28.
std::pair<int32_t, int32_t> TScaleInfoMonths::GetCellRange(int32_t index) {
  const int64_t i = CellMonth(index);
  return {PixelOfDate(MonthStart(i)), PixelOfDate(MonthStart(i + Step))};
}

std::pair<int32_t, int32_t> TScaleInfoMonths::GetIndexRange(int32_t left, int32_t right) {
  const int64_t base = MonthIndexOf(FirstCell);
  // Division truncates toward zero here, as the grid's index rule has it.
  const int64_t first = (MonthIndexOf(ScaleDateAt(*this, left)) - base) / Step;
  // With Step 1 the added 1 gives the index after the month at the right pixel: a month 2 past the
  // base yields 3.
  const int64_t last = (MonthIndexOf(ScaleDateAt(*this, right)) - base + 1) / Step;
  // The indexes are computed in 64 bits and held to the 32-bit range, because a plain narrowing
  // would wrap around.
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::max<int64_t>(std::numeric_limits<int32_t>::min(),
                                                  std::min<int64_t>(std::numeric_limits<int32_t>::max(), v)));
  };
  return {clamp(first), clamp(last)};
}

// --- Free operations -------------------------------------------------------------------------

void ScaleLayout(TScaleInfo& scale) {
  // A non-zero FixedCellWidth replaces both the measured sample and the margin.
  const int32_t width = scale.FixedCellWidth != 0 ? scale.FixedCellWidth : scale.GetSampleWidth() + scale.CellMargin;
  // A style without labels (or a negative margin) would give no width at all, and every
  // conversion from pixels to dates would divide by zero.
  scale.CellWidth = width < 1 ? 1 : width;
  scale.FirstCell = scale.GetFirstCell();
  scale.LastCell = scale.GetLastCell();
  // Must come after CellWidth is set, since the scales derive their pixels per day from it. A
  // later change of StartDate, EndDate, style, step or canvas needs a new ScaleLayout.
  scale.PixelsPerDay = scale.GetPixelsPerDay();
}

int32_t ScalePixelOf(const TScaleInfo& scale, TDateTime date) {
  return ClampToInt((date - scale.StartDate) * scale.PixelsPerDay);
}

// Reverses ScalePixelOf up to the fraction cut there: at 40 pixels per day, pixel 100 is StartDate
// + 2.5.
TDateTime ScaleDateAt(const TScaleInfo& scale, int32_t pixel) {
  // Before any layout there is no mapping: every pixel is the start date.
  if (scale.PixelsPerDay == 0) return scale.StartDate;
  return pixel / scale.PixelsPerDay + scale.StartDate;
}

// Measures the span from StartDate to EndDate, not from FirstCell to LastCell; an end before the
// start gives a negative width.
int32_t ScaleContentWidth(const TScaleInfo& scale) {
  return ClampToInt((scale.EndDate - scale.StartDate) * scale.PixelsPerDay);
}

// The scales are returned without dates, canvas or layout, which the caller has to supply before
// using them. An unknown preset leaves the pair as it was constructed.
TScalePair CreateScalePreset(uint8_t preset) {
  TScalePair pair;
  // The first argument is a label style of that class and the second its step, so the same style
  // number means different labels in days, months and hours.
  auto days = [](uint8_t style, int32_t step) { return std::make_unique<TScaleInfoDays>(style, step); };
  auto months = [](uint8_t style, int32_t step) { return std::make_unique<TScaleInfoMonths>(style, step); };
  auto hours = [](uint8_t style, int32_t step) { return std::make_unique<TScaleInfoHours>(style, step); };
  switch (preset) {
    case tsMinutes:
      pair.Major = hours(1, 1);
      pair.Minor = std::make_unique<TScaleInfoMinutes>();
      break;
    case tsHoursPrec:
      pair.Major = days(3, 1);
      pair.Minor = hours(0, 2);
      break;
    case tsHours:
      pair.Major = days(3, 1);
      pair.Minor = hours(0, 6);
      break;
    case tsDays:
      pair.Major = days(2, 7);
      pair.Minor = days(1, 1);
      break;
    case tsDays2:
      pair.Major = months(2, 1);
      pair.Minor = days(0, 2);
      break;
    case tsDays7:
      pair.Major = months(2, 1);
      pair.Minor = days(0, 7);
      break;
    case tsMonthsQuart:
      // Style 4 with step 3 labels each quarter with its number and year, above single months
      // shown by their short names.
      pair.Major = months(4, 3);
      pair.Minor = months(1, 1);
      break;
    case tsMonthsHalf:
      pair.Major = months(6, 6);
      pair.Minor = months(0, 1);
      break;
    case tsQuartYear:
      // Steps of 12 and 3 start on multiples of the month index, so exactly four quarters fill
      // each year cell.
      pair.Major = months(7, 12);
      pair.Minor = months(3, 3);
      break;
    case tsHalfYear:
      pair.Major = months(7, 12);
      pair.Minor = months(5, 6);
      break;
    default:
      break;
  }
  return pair;
}

}  // namespace zn
