/*
 * Shows one month as a grid of day cells and lets the user move to a date and pick it, in a panel
 * or a modal form. Cells hold no dates: a cell's date follows from the anchor and its position,
 * and the current date is that of the focused cell. Navigation actions compute a target, re-anchor
 * the grid, focus the target and rewrite the texts. A focus move in the grid returns through a
 * callback, which re-anchors when it reached a neighbouring month. A choice passes through the
 * choose action to the select callback, where the form keeps the date and sets mrOk.
 */
#include "controls/widgets/ZnCalendar.h"

#include <algorithm>
#include <cmath>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/lists/ZnAction.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

using ZnGridCtrl::TGridCell;
using ZnGridCtrl::TGridColumn;

namespace {

// The blue that marks today, mixed in equal parts with the grid's colour.
constexpr TColor kTodayBlue = 0xE06828;  // RGB(40, 104, 224)
// The days of the neighbouring months: white with 80 taken from each channel.
constexpr TColor kOtherMonthGrey = 0xAFAFAF;
// Colour values hold blue in the high byte and red in the low one, so 0x0000FF is pure red.
constexpr TColor kWeekendRed = 0x0000FF;
constexpr TColor kBlack = 0x000000;

// An integer day count, so that differences, divisions and comparisons of dates are exact and
// ignore the time of day.
int64_t DayNumber(TDateTime value) { return static_cast<int64_t>(std::trunc(value)); }

TDateTime FirstOfMonth(TDateTime value) {
  int32_t y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  return EncodeDate(y, m, 1);
}

TDateTime LastOfMonth(TDateTime value) {
  int32_t y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  return EncodeDate(y, m, DaysInAMonth(y, m));
}

bool SameMonth(TDateTime a, TDateTime b) {
  int32_t ya = 0, ma = 0, da = 0, yb = 0, mb = 0, db = 0;
  DecodeDate(a, ya, ma, da);
  DecodeDate(b, yb, mb, db);
  return ya == yb && ma == mb;
}

}  // namespace

TDateTime WholeDays(TDateTime value) { return std::trunc(value); }

// DayOfWeek counts from Sunday as 1, so the shift turns Sunday into (1 + 5) % 7 + 1 = 7 and Monday
// into (2 + 5) % 7 + 1 = 1.
int32_t MondayDayOfWeek(TDateTime value) { return (DayOfWeek(value) + 5) % 7 + 1; }

TDateTime AddMonths(TDateTime value, int32_t months) {
  int32_t y = 0, m = 0, d = 0;
  DecodeDate(value, y, m, d);
  // Months are counted from zero in one running number, so year changes need no special case. One
  // month back from January 2024 gives 2024 * 12 + 0 - 1 = 24287, which splits into year 2023 and
  // month 11 + 1 = 12.
  int32_t index = y * 12 + (m - 1) + months;
  y = index / 12;
  m = index % 12 + 1;
  // The day is cut to the length of the target month: 31 January 2024 plus one month gives 29
  // February. The time of day is lost, since the date is encoded anew.
  return EncodeDate(y, m, std::min(d, DaysInAMonth(y, m)));
}

// --- TMonthGrid ------------------------------------------------------------------------------

TMonthGrid::TMonthGrid(TComponent* owner) : TZnCellGrid(owner) {
  const std::array<std::string, 7> dayNames{"Пн"_cp, "Вт"_cp, "Ср"_cp, "Чт"_cp, "Пт"_cp, "Сб"_cp, "Вс"_cp};
  // Rebuild makes the cells itself.
  AutoCreateCells = false;
  SetFixedColumnCount(0);
  SetLayoutMode(1);
  SetControlStyle(ControlStyle() | csDoubleClicks);
  SetOptions(Options() | opFocusable);
  SetTabStop(true);
  Constraints().SetMinWidth(160);
  Constraints().SetMinHeight(98);
  SetColumnCount(7);
  for (int32_t c = 0; c < 7; ++c) {
    TGridColumn* column = Column(c);
    column->BaseWidth = 1;
    column->Caption().SetText(dayNames[static_cast<size_t>(c)]);
    column->Caption().SetTextStyle(column->Caption().TextStyle() | tsHorizAlignCenter);
  }
  today_ = WholeDays(zn::Date());
  anchor_ = today_;
  // The dates must be set before this call, and the rows must exist before the focus can be put on
  // today's cell.
  Rebuild();
  FocusDate(today_);
}

// The focused cell keeps its position where the new rows allow it, so after this call CurrentDate
// may be another date. A caller that wants a certain date must call FocusDate afterwards, as
// ShowDate does.
void TMonthGrid::SetAnchorDate(TDateTime date) {
  date = WholeDays(date);
  if (date == anchor_) return;
  anchor_ = date;
  Rebuild();
}

void TMonthGrid::SetToday(TDateTime date) {
  date = WholeDays(date);
  if (date == today_) return;
  today_ = date;
  Rebuild();
}

TDateTime TMonthGrid::FirstShownDate() const {
  const TDateTime first = FirstOfMonth(anchor_);
  // For June 2024 the 1st is a Saturday, day 6, so the grid starts 5 days earlier, on Monday 27
  // May.
  return first - (MondayDayOfWeek(first) - 1);
}

TDateTime TMonthGrid::LastShownDate() const {
  const TDateTime last = LastOfMonth(anchor_);
  return last + (7 - MondayDayOfWeek(last));
}

TDateTime TMonthGrid::DateOfCell(TPoint cell) const { return FirstShownDate() + 7 * cell.Y + cell.X; }

TPoint TMonthGrid::CellOfDate(TDateTime date) const {
  const int64_t days = DayNumber(date) - DayNumber(FirstShownDate());
  // Floor division, so that a date before the first shown one lands on a row above.
  int64_t row = days / 7;
  // The remainder is negative for earlier dates: one day before the first shown date gives row 0
  // and column -1, corrected to column 6 of row -1.
  int64_t column = days % 7;
  if (column < 0) {
    column += 7;
    --row;
  }
  return TPoint{static_cast<int32_t>(column), static_cast<int32_t>(row)};
}

void TMonthGrid::FocusDate(TDateTime date) { SetFocusedCell(CellOfDate(date)); }

void TMonthGrid::CellChanging(TPoint& cell) {
  // The check for rows is needed because std::clamp requires an upper bound that is not below the
  // lower one. Clamping keeps the column, so a date outside the grid ends on a shown date of the
  // same weekday.
  if (RowCount() > 0) cell.Y = std::clamp(cell.Y, 0, RowCount() - 1);
  cell.X = std::clamp(cell.X, 0, 6);
  TZnCellGrid::CellChanging(cell);
}

void TMonthGrid::Rebuild() {
  const TDateTime first = FirstShownDate();
  // Both ends are included and the span runs from a Monday to a Sunday, so it divides evenly by 7.
  // June 2024 runs from 27 May to 30 June: 35 days, 5 rows.
  const int32_t rows = static_cast<int32_t>((DayNumber(LastShownDate()) - DayNumber(first) + 1) / 7);
  const TPoint focused = FocusedCell();
  SetRowCount(rows);
  const TColor todayColor = BlendColors(kTodayBlue, Color(), 128);
  for (int32_t r = 0; r < rows; ++r) {
    ZnGridCtrl::TGridRow& row = GetRow(r);
    for (int32_t c = 0; c < 7; ++c) {
      TGridCell* cell = row.At(c);
      // An existing cell is reused, and only its text, colours and font style are set again.
      if (cell == nullptr) {
        auto fresh = std::make_unique<TGridCell>();
        fresh->SetGrid(this);
        cell = fresh.get();
        row.SetCell(c, std::move(fresh));
        cell->Coord = TPoint{c, r};
        cell->GetText().SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter);
      }
      const TDateTime date = first + 7 * r + c;
      int32_t y = 0, m = 0, d = 0;
      DecodeDate(date, y, m, d);
      TZnTextContainer& text = cell->GetText();
      text.SetText(IntToStr(d));
      // Today is marked wherever it is shown, also among the days of a neighbouring month. Other
      // cells are reset to 0, because a reused cell may still carry the mark.
      cell->SetColor(DayNumber(date) == DayNumber(today_) ? todayColor : 0);
      const bool inMonth = SameMonth(date, anchor_);
      TZnFont& font = *text.Font();
      // Grey wins over red: a Saturday or Sunday (columns 5 and 6) is red only within the anchor's
      // month.
      font.SetColor(!inMonth ? kOtherMonthGrey : (c >= 5 ? kWeekendRed : kBlack));
      font.SetStyle(inMonth ? static_cast<uint8_t>(font.Style() | fsBold)
                            : static_cast<uint8_t>(font.Style() & ~fsBold));
    }
  }
  // A month with fewer rows would leave the focus below the last one: from row 5 of a six-row
  // month it moves to row 4 of a five-row month, in the same column.
  if (focused.Y >= rows) SetFocusedCell(TPoint{focused.X, rows - 1});
  UpdateRowHeight();
  InvalidateRows();
}

void TMonthGrid::UpdateRowHeight() {
  if (RowCount() <= 0) return;
  const TRect inner = ClientPanel().GetInnerRect();
  // The division drops the remainder, so a few pixels may stay free below the last row. The result
  // depends on the row count too, hence the call from Rebuild as well as on a resize.
  const int32_t height = std::max(0, (inner.Bottom - inner.Top) - GetHeaderOffset()) / RowCount();
  // The grid counts rows by dividing by the height: it keeps at least one pixel.
  SetRowHeight(std::max(1, height));
}

void TMonthGrid::ClientResized() {
  TZnCellGrid::ClientResized();
  UpdateRowHeight();
}

void TMonthGrid::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_RETURN && (shift & (ssShift | ssAlt | ssCtrl)) == 0) {
    // The key is marked as used before the callback runs, and the inherited handling is skipped.
    key = 0;
    if (OnChoose) OnChoose();
    return;
  }
  TZnCellGrid::KeyDown(key, shift);
}

void TMonthGrid::DoDblClick(const TZnClickRecord& record) {
  TZnCellGrid::DoDblClick(record);
  if (IsDestroyingControl()) return;
  if (OnChoose) OnChoose();
}

// --- TZnCalendar -----------------------------------------------------------------------------

TZnCalendar::TZnCalendar(TComponent* owner) : TZnCustomPanel(owner) {
  SetColor(0xFFFFFF);
  SetFrameWidth(0);
  // The order matters: the rows and the menu take the actions, the menu is attached to the grid
  // that MakeRows creates, and the callbacks and UpdateTexts need all of these.
  MakeActions();
  MakeRows();
  MakeMenu();
  grid_->OnFocusedCellChanged = [this](ZnGridCtrl::TZnCustomGrid2&) { GridCellMoved(); };
  grid_->OnChoose = [this]() { actions_[akChoose]->Execute(); };
  UpdateTexts();
}

void TZnCalendar::MakeActions() {
  // The entries must stay in the order of TActionKind, since the index is cast to the kind that
  // RunAction receives.
  const std::array<std::pair<std::string, const char*>, akCount> texts{{{"Предыдущий год"_cp, "left_fast"},
                                                                      {"Следующий год"_cp, "right_fast"},
                                                                      {"Предыдущий месяц"_cp, "left"},
                                                                      {"Следующий месяц"_cp, "right"},
                                                                      {"Начало квартала"_cp, ""},
                                                                      {"Конец квартала"_cp, ""},
                                                                      {"Начало года"_cp, ""},
                                                                      {"Конец года"_cp, ""},
                                                                      {"Сегодняшнее число"_cp, "new"},
                                                                      {"Выбрать дату"_cp, "res>ok"}}};
  for (uint8_t k = 0; k < akCount; ++k) {
    const auto kind = static_cast<TActionKind>(k);
    const std::string& caption = texts[k].first;
    actions_[k] = TZnAction::CreateInCategory(this, "", caption, caption, texts[k].second,
                                              [this, kind](TObject*) { RunAction(kind); });
  }
}

void TZnCalendar::MakeRows() {
  topRow_ = new TZnToolBar(this);
  topRow_->SetButtonStyle(1);
  topRow_->SetColor(0xFFFFFF);
  topRow_->SetAlign(alTop);
  topRow_->SetParent(this);
  topRow_->AddActionButton(actions_[akPrevYear]);
  topRow_->AddActionButton(actions_[akPrevMonth]);
  topRow_->AddSpacer();
  header_ = new TZnLabel(this);
  header_->SetColor(0xFFFFFF);
  header_->SetFrameWidth(0);
  header_->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignCenter);
  header_->Font().SetStyle(fsBold);
  header_->Font().SetSize(10);
  topRow_->AddControl(*header_);
  topRow_->AddSpacer();
  topRow_->AddActionButton(actions_[akNextMonth]);
  topRow_->AddActionButton(actions_[akNextYear]);

  bottomRow_ = new TZnToolBar(this);
  bottomRow_->SetButtonStyle(1);
  bottomRow_->SetColor(0xFFFFFF);
  bottomRow_->SetAlign(alBottom);
  bottomRow_->SetParent(this);
  // A plain button rather than an action button, because UpdateTexts gives it a caption with
  // today's date; the click still goes through the action.
  todayButton_ = bottomRow_->AddButton("", "", [this](TObject*, const TZnClickRecord&) {
    actions_[akToday]->Execute();
  });
  bottomRow_->AddSpacer();
  bottomRow_->AddActionButton(actions_[akChoose]);

  grid_ = new TMonthGrid(this);
  grid_->SetFrameWidth(0);
  grid_->SetColor(0xFFFFFF);
  grid_->SetAlign(alClient);
  grid_->SetParent(this);
}

void TZnCalendar::MakeMenu() {
  menu_ = new TZnPopupMenu(this);
  auto item = [this](TActionKind kind) { TZnMenuItem::CreateForAction(menu_, actions_[kind]); };
  item(akChoose);
  TZnMenuItem::CreateSeparator(menu_);
  item(akToday);
  TZnMenuItem::CreateSeparator(menu_);
  item(akQuarterStart);
  item(akQuarterEnd);
  TZnMenuItem::CreateSeparator(menu_);
  item(akYearStart);
  item(akYearEnd);
  grid_->SetPopupMenu(menu_);
}

void TZnCalendar::RunAction(TActionKind kind) {
  if (kind == akChoose) {
    if (OnSelect) OnSelect(this, 0);
    return;
  }
  const TDateTime d = grid_->CurrentDate();
  int32_t y = 0, m = 0, day = 0;
  DecodeDate(d, y, m, day);
  // Integer division finds the quarter: for August (7 / 3) * 3 + 1 = 7, so the quarter starts in
  // July and ends in month 7 + 2 = 9.
  const int32_t quarterFirst = (m - 1) / 3 * 3 + 1;
  TDateTime target = d;
  // 0 means that the target itself serves as the anchor.
  TDateTime anchor = 0;
  switch (kind) {
    case akPrevYear: target = AddMonths(d, -12); break;
    case akNextYear: target = AddMonths(d, 12); break;
    case akPrevMonth: target = AddMonths(d, -1); break;
    case akNextMonth: target = AddMonths(d, 1); break;
    case akQuarterStart: target = EncodeDate(y, quarterFirst, 1); break;
    case akQuarterEnd:
      target = EncodeDate(y, quarterFirst + 2, DaysInAMonth(y, quarterFirst + 2));
      // The anchor is the first day of the target's month.
      anchor = EncodeDate(y, quarterFirst + 2, 1);
      break;
    case akYearStart: target = EncodeDate(y, 1, 1); break;
    case akYearEnd: target = EncodeDate(y, 12, 31); break;
    case akToday: target = grid_->Today(); break;
    default: return;
  }
  // The grid must be anchored on the target's month first, since FocusDate can only reach a date
  // that is shown.
  ShowDate(anchor != 0 ? anchor : target);
  grid_->FocusDate(target);
  UpdateTexts();
}

void TZnCalendar::ShowDate(TDateTime date) {
  // While the anchor and the focus change one after the other, the focused cell may stand for a
  // passing date. The flag makes GridCellMoved ignore these moves, which could otherwise re-anchor
  // the grid on the wrong month.
  moving_ = true;
  try {
    grid_->SetAnchorDate(date);
    grid_->FocusDate(date);
  } catch (...) {
    // Without this reset an exception would leave the flag set, and later moves in the grid would
    // be ignored.
    moving_ = false;
    throw;
  }
  moving_ = false;
  UpdateTexts();
}

void TZnCalendar::SetToday(TDateTime date) {
  grid_->SetToday(date);
  UpdateTexts();
}

void TZnCalendar::GridCellMoved() {
  if (moving_) return;
  const TDateTime d = grid_->CurrentDate();
  // With June 2024 shown, moving to the first cell reaches 27 May: the grid is anchored on May and
  // the same date is focused again, now in row 4.
  if (!SameMonth(d, grid_->AnchorDate())) {
    ShowDate(d);
    return;
  }
  UpdateTexts();
}

std::string TZnCalendar::HeaderText() const {
  int32_t y = 0, m = 0, d = 0;
  DecodeDate(grid_->CurrentDate(), y, m, d);
  // The month names are indexed from 0, so March, month 3, is at index 2. The header follows the
  // focused date, not the anchor.
  return Format("%s %d", {FormatSettings().LongMonthNames[static_cast<size_t>(m - 1)], y});
}

std::string TZnCalendar::TodayText() const {
  return Format("Сегодня: %s"_cp, {FormatDateTime(FormatSettings().ShortDateFormat, grid_->Today())});
}

void TZnCalendar::UpdateTexts() {
  header_->Text().SetText(HeaderText());
  todayButton_->Text().SetText(TodayText());
  // A tool button is square: this one is as wide as its text.
  todayButton_->SetLayoutWidth(std::max(todayButton_->Height(), todayButton_->CalcAutoSize().cx));
}

// --- TZnCalendarForm -------------------------------------------------------------------------

TZnCalendarForm::TZnCalendarForm(TComponent* owner) : TZnStoredForm(owner) {
  GetCaption()->SetText("Календарь"_cp);
  GetIcon()->SetImageName("date");
  Header().SetVisible(false);
  SetFrame(fsSolid);
  SetFrameWidth(1);
  SetFrameColor1(0x000000);
  SetColor(0xFFFFFF);
  SetBounds(Left(), Top(), 200, 200);
  ClientPanel().SetColor(0xFFFFFF);

  calendar_ = new TZnCalendar(this);
  calendar_->SetAlign(alClient);
  calendar_->SetParent(&ClientPanel());

  cancel_ = TZnAction::CreateInCategory(this, "", "Отмена"_cp, "Отмена"_cp, "res>cancel",
                                        [this](TObject*) { SetModalResult(mrCancel); });
  clear_ = TZnAction::CreateInCategory(this, "", "Очистить"_cp, "Очистить"_cp, "eraser", [this](TObject*) {
    // The result is mrOk with a date of 0, which lets the caller tell a cleared date from a
    // cancelled dialog, where the stored date stays as it was.
    date_ = 0;
    SetModalResult(mrOk);
  });
  TZnToolBar& row = calendar_->BottomRow();
  row.AddSpacer();
  row.AddActionButton(cancel_);
  row.AddActionButton(clear_);
  calendar_->OnSelect = [this](TObject*, intptr_t) {
    date_ = calendar_->Grid().CurrentDate();
    SetModalResult(mrOk);
  };
}

void TZnCalendarForm::ShowingChanged() {
  TZnStoredForm::ShowingChanged();
  // This also runs when the form is hidden, and then there is nothing to prepare.
  if (IsDestroyingControl() || !Showing()) return;
  // Today is refreshed at each showing, so a form kept past midnight marks the right day. It comes
  // before ShowDate, which falls back on it when no date is set; date_ itself stays 0 until a
  // choice is made.
  calendar_->SetToday(Now());
  calendar_->ShowDate(date_ != 0 ? date_ : calendar_->Grid().Today());
  calendar_->Grid().SetFocus();
}

}  // namespace zn
