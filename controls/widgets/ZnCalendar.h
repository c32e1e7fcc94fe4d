// The month calendar: `TMonthGrid`, a seven-column cell grid of the days of one month;
// `TZnCalendar`, a white panel that puts navigation buttons, the month header and the
// today button around the grid; and `TZnCalendarForm`, a small stored form that shows a
// calendar and returns the chosen date.
//
// Dates are `TDateTime` values compared in whole days. Weeks start on Monday: the grid
// shows from the Monday on or before the 1st of the anchor's month to the Sunday on or
// after its last day, so it has 4 to 6 rows, and the cell (c, r) holds the date
// first + 7r + c.
//
// Invariants of `TMonthGrid`:
// - the row count, the cells' texts and colours follow the anchor's month and today's
//   date: every change of either rebuilds them;
// - the focused cell always lies inside the rows (a move past them is clamped);
// - the row height is (client height - column header height) / row count.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "controls/core/ZnControls.h"
#include "controls/forms/ZnStoredForm.h"
#include "controls/lists/ZnGridCtrl.h"
#include "foundation/platform/DateUtils.h"

namespace zn {

class TZnAction;
class TZnButton;
class TZnLabel;
class TZnPopupMenu;
class TZnToolBar;

// The date, whole days (the time of day dropped).
TDateTime WholeDays(TDateTime value);
// The day of the week, Monday 1 to Sunday 7.
int32_t MondayDayOfWeek(TDateTime value);
// The date moved by the months; the day is kept and clipped to the target month's length.
TDateTime AddMonths(TDateTime value, int32_t months);

class TMonthGrid : public ZnGridCtrl::TZnCellGrid {
  ZN_CLASS(TMonthGrid, ZnGridCtrl::TZnCellGrid)

 public:
  // Anchored on today's date, no fixed columns, seven centred column captions "Пн" .. "Вс".
  explicit TMonthGrid(TComponent* owner = nullptr);

  TDateTime AnchorDate() const { return anchor_; }
  // Rebuilds the cells when the date differs (whole days).
  void SetAnchorDate(TDateTime date);
  TDateTime Today() const { return today_; }
  // Stored and the cells rebuilt when the date differs (whole days).
  void SetToday(TDateTime date);

  TDateTime FirstShownDate() const;
  TDateTime LastShownDate() const;
  TDateTime DateOfCell(TPoint cell) const;
  TPoint CellOfDate(TDateTime date) const;
  // The date's cell becomes the current cell (a date outside the shown ones is clamped to
  // the rows).
  void FocusDate(TDateTime date);
  TDateTime CurrentDate() const { return DateOfCell(FocusedCell()); }

  // A double click or Enter without modifiers.
  std::function<void()> OnChoose;

  void ClientResized() override;

 protected:
  void CellChanging(TPoint& cell) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void DoDblClick(const TZnClickRecord& record) override;

 private:
  void Rebuild();
  void UpdateRowHeight();

  TDateTime anchor_ = 0;
  TDateTime today_ = 0;
};

class TZnCalendar : public TZnCustomPanel {
  ZN_CLASS(TZnCalendar, TZnCustomPanel)

 public:
  // The actions in the order of the table of the calendar's actions.
  enum TActionKind : uint8_t {
    akPrevYear,
    akNextYear,
    akPrevMonth,
    akNextMonth,
    akQuarterStart,
    akQuarterEnd,
    akYearStart,
    akYearEnd,
    akToday,
    akChoose,
    akCount
  };

  explicit TZnCalendar(TComponent* owner = nullptr);

  TMonthGrid& Grid() const { return *grid_; }
  TZnLabel& HeaderLabel() const { return *header_; }
  TZnButton& TodayButton() const { return *todayButton_; }
  TZnToolBar& BottomRow() const { return *bottomRow_; }
  TZnPopupMenu& GridMenu() const { return *menu_; }
  TZnAction& Action(TActionKind kind) const { return *actions_[kind]; }

  // Anchors the grid on the date, focuses it and updates the texts.
  void ShowDate(TDateTime date);
  void SetToday(TDateTime date);
  // The header ("%s %d": the long month name and the year of the current cell) and the
  // today button's text ("Сегодня: %s", today in the short date format).
  std::string HeaderText() const;
  std::string TodayText() const;
  void UpdateTexts();

  // "Выбрать дату": the sender and 0.
  std::function<void(TObject* sender, intptr_t arg)> OnSelect;

 private:
  void MakeActions();
  void MakeRows();
  void MakeMenu();
  void RunAction(TActionKind kind);
  void GridCellMoved();

  TMonthGrid* grid_ = nullptr;      // children
  TZnLabel* header_ = nullptr;
  TZnButton* todayButton_ = nullptr;
  TZnToolBar* topRow_ = nullptr;
  TZnToolBar* bottomRow_ = nullptr;
  TZnPopupMenu* menu_ = nullptr;    // owned as a component
  std::array<TZnAction*, akCount> actions_{};  // owned as components
  bool moving_ = false;
};

class TZnCalendarForm : public TZnStoredForm {
  ZN_CLASS(TZnCalendarForm, TZnStoredForm)

 public:
  // "Календарь", 200 x 200, white, a solid black frame of 1, no header bar.
  explicit TZnCalendarForm(TComponent* owner = nullptr);

  TZnCalendar& Calendar() const { return *calendar_; }
  TZnAction& CancelAction() const { return *cancel_; }
  TZnAction& ClearAction() const { return *clear_; }
  // 0 = no date.
  TDateTime Date() const { return date_; }
  void SetDate(TDateTime date) { date_ = date; }

  void ShowingChanged() override;

 private:
  TZnCalendar* calendar_ = nullptr;  // a child of the client panel
  TZnAction* cancel_ = nullptr;      // owned as components
  TZnAction* clear_ = nullptr;
  TDateTime date_ = 0;
};

}  // namespace zn
