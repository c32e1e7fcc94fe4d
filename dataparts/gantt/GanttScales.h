// The time scales of the Gantt chart and of printed Gantt fields.
//
// A scale is one row of labelled cells over the dates StartDate .. EndDate: minutes
// (15-minute cells), hours, days or months, each cell `Step` units long. Layout decides
// the cell width from the widest label of the style (or a fixed width) and from it the
// pixels one day takes; content pixel 0 is StartDate. Cell indices are signed: cell 0
// begins at FirstCell, negative cells lie before it, and every operation accepts any
// index. Day cells are aligned so that day number 2 (Monday 1 January 1900) starts a
// cell; month cells are aligned to the calendar (Step 3 gives quarters from January).
//
// Invariants after ScaleLayout: CellWidth >= 1 and PixelsPerDay > 0, so that no
// conversion divides by zero whatever style or step a caller (a stored report field)
// gives; a Step below 1 is taken as 1 for the same reason.
//
// Dates are days since 30.12.1899, the time of day as the fraction. Every pixel result
// is truncated toward zero. Labels are CP1251 and use the scale's own weekday and month
// tables, not the format settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/platform/DateUtils.h"

namespace zn {

class TCanvas;

// What a scale measures its sample labels with: a canvas of the window layer or of a
// report, or a stand-in.
class IScaleTextMeasure {
 public:
  virtual int32_t TextWidth(std::string_view text) = 0;

 protected:
  ~IScaleTextMeasure() = default;
};

// The measure of a canvas with the font it holds when measuring.
class TCanvasTextMeasure final : public IScaleTextMeasure {
 public:
  explicit TCanvasTextMeasure(TCanvas* canvas = nullptr) : canvas_(canvas) {}
  void SetCanvas(TCanvas* canvas) { canvas_ = canvas; }
  TCanvas* Canvas() const { return canvas_; }
  // 0 without a canvas.
  int32_t TextWidth(std::string_view text) override;

 private:
  TCanvas* canvas_ = nullptr;
};

// The weekday short names, Monday first, and the month short names (CP1251); an empty
// text outside the tables.
const std::string& WeekdayShortNames(int32_t isoWeekday);  // 1 .. 7
const std::string& MonthShortNames(int32_t month);         // 1 .. 12

class TScaleInfo {
 public:
  virtual ~TScaleInfo() = default;

  // Set by the owner before layout; not owned.
  IScaleTextMeasure* Canvas = nullptr;
  TDateTime EndDate = 0;
  TDateTime StartDate = 0;
  int32_t CellMargin = 0;
  double PixelsPerDay = 0;
  TDateTime FirstCell = 0;
  TDateTime LastCell = 0;
  int32_t CellWidth = 0;
  int32_t FixedCellWidth = 0;

  // Width of the widest label of the style on Canvas (0 without one).
  virtual int32_t GetSampleWidth() = 0;
  virtual TDateTime GetFirstCell() = 0;
  virtual TDateTime GetLastCell() = 0;
  virtual double GetPixelsPerDay() = 0;
  virtual std::string GetCaption() const = 0;
  virtual std::string GetCellLabel(int32_t index) = 0;
  virtual std::pair<int32_t, int32_t> GetCellRange(int32_t index) = 0;
  virtual std::pair<int32_t, int32_t> GetIndexRange(int32_t left, int32_t right) = 0;

 protected:
  int32_t MeasureSample(std::string_view sample);
  // Truncated content pixel of a date.
  int32_t PixelOfDate(TDateTime date) const;
};

// Cells of a fixed length in days (minutes, hours, days).
class TScaleInfoFixed : public TScaleInfo {
 public:
  std::string GetCellLabel(int32_t index) override;
  std::pair<int32_t, int32_t> GetCellRange(int32_t index) override;
  std::pair<int32_t, int32_t> GetIndexRange(int32_t left, int32_t right) override;

  // The cell's length in days.
  virtual double CellDays() const = 0;
  // The label of the cell that begins at the date.
  virtual std::string LabelAt(TDateTime date) const = 0;
};

class TScaleInfoMinutes final : public TScaleInfoFixed {
 public:
  int32_t GetSampleWidth() override;
  TDateTime GetFirstCell() override;
  TDateTime GetLastCell() override;
  double GetPixelsPerDay() override;
  std::string GetCaption() const override;
  double CellDays() const override { return 1.0 / 96.0; }
  std::string LabelAt(TDateTime date) const override;
};

class TScaleInfoHours final : public TScaleInfoFixed {
 public:
  TScaleInfoHours(uint8_t labelStyle, int32_t step);
  uint8_t LabelStyle = 0;
  int32_t Step = 1;

  int32_t GetSampleWidth() override;
  TDateTime GetFirstCell() override;
  TDateTime GetLastCell() override;
  double GetPixelsPerDay() override;
  std::string GetCaption() const override;
  double CellDays() const override { return Step / 24.0; }
  std::string LabelAt(TDateTime date) const override;
};

class TScaleInfoDays final : public TScaleInfoFixed {
 public:
  TScaleInfoDays(uint8_t labelStyle, int32_t step);
  uint8_t LabelStyle = 0;
  int32_t Step = 1;

  int32_t GetSampleWidth() override;
  TDateTime GetFirstCell() override;
  TDateTime GetLastCell() override;
  double GetPixelsPerDay() override;
  std::string GetCaption() const override;
  double CellDays() const override { return Step; }
  std::string LabelAt(TDateTime date) const override;
};

class TScaleInfoMonths final : public TScaleInfo {
 public:
  TScaleInfoMonths(uint8_t labelStyle, int32_t step);
  uint8_t LabelStyle = 0;
  int32_t Step = 1;

  int32_t GetSampleWidth() override;
  TDateTime GetFirstCell() override;
  TDateTime GetLastCell() override;
  double GetPixelsPerDay() override;
  std::string GetCaption() const override;
  std::string GetCellLabel(int32_t index) override;
  std::pair<int32_t, int32_t> GetCellRange(int32_t index) override;
  std::pair<int32_t, int32_t> GetIndexRange(int32_t left, int32_t right) override;

 private:
  // Month index (year x 12 + month - 1) of cell n's first month.
  int64_t CellMonth(int32_t index) const;
};

// CellWidth, then FirstCell, LastCell and PixelsPerDay; the cell is at least 1 pixel.
void ScaleLayout(TScaleInfo& scale);
int32_t ScalePixelOf(const TScaleInfo& scale, TDateTime date);
TDateTime ScaleDateAt(const TScaleInfo& scale, int32_t pixel);
int32_t ScaleContentWidth(const TScaleInfo& scale);

// The zoom levels of a chart: a major (upper) and a minor (lower) scale each.
enum TScalePreset : uint8_t {
  tsMinutes,
  tsHoursPrec,
  tsHours,
  tsDays,
  tsDays2,
  tsDays7,
  tsMonthsQuart,
  tsMonthsHalf,
  tsQuartYear,
  tsHalfYear,
};
inline constexpr uint8_t kScalePresetCount = 10;

struct TScalePair {
  std::unique_ptr<TScaleInfo> Major;
  std::unique_ptr<TScaleInfo> Minor;
};

// The pair of a preset; both empty for a value outside the presets.
TScalePair CreateScalePreset(uint8_t preset);

// The date helpers of the scales, for any date (negative ones included): the month
// index (year x 12 + month - 1) of a date, and the date of day 1 of a month index.
int64_t MonthIndexOf(TDateTime date);
TDateTime MonthStart(int64_t monthIndex);

}  // namespace zn
