// The code editor.
#include "controls/widgets/ZnCodeEdit.h"

#include <algorithm>

#include "controls/core/SkinTools.h"
#include "controls/platform/Windows.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"

namespace zn {
namespace {

// The gap on each side of the gutter's digits and before the text.
constexpr int32_t kGutterGap = 4;
// PaintClient adds this to the gutter's width for the x of column 0, and PointOfPos and PosOfPoint
// use the same sum, so painted text and mouse hits agree only while all three keep it.
constexpr int32_t kTextMargin = 2;

// Divides by ten until one digit is left: 9 gives 1, 10 gives 2 and 1234 gives 4. Zero counts as
// one digit.
int32_t Digits(int32_t n) {
  int32_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// The lines of a text broken at CR LF, CR and LF.
std::vector<std::string> SplitLines(std::string_view text) {
  // Starting with one empty line means the result is never empty: "" gives one line, and "a\n"
  // gives "a" and a last empty line. The editor relies on this whenever it takes lines_.back() or
  // LineCount() - 1.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // Skips the LF of a CR LF pair, which would otherwise count as a second break and add an
      // empty line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

}  // namespace

TZnCodeEdit::TZnCodeEdit(TComponent* owner) : TZnCustomScrollPanel(owner) {
  SetSkinType(skEditor);
  SetColor(clWindow);
  SetParentFont(false);
  // All horizontal layout multiplies a number of cells by one CharWidth, so text, caret and mouse
  // positions line up only in a fixed-pitch font.
  Font().SetName("Courier New");
  Font().SetSize(10);
  SetOptions(Options() | opFocusable);
}

TZnCodeEdit::~TZnCodeEdit() = default;

// --- Measures ------------------------------------------------------------------------------

TCanvas& TZnCodeEdit::MeasureCanvas() const {
  return measure_.Get();
}

// Fills both measures at once and keeps them until FontChanged sets them to zero; a positive
// charWidth_ marks them as valid. The lower limit of 1 keeps that mark working and keeps the
// divisions by CharWidth and LineHeight away from zero.
void TZnCodeEdit::MeasureFont() const {
  if (charWidth_ > 0) return;
  TCanvas& canvas = MeasureCanvas();
  canvas.Font = Font().Value();
  canvas.Font.Style = 0;
  charWidth_ = std::max(1, canvas.TextWidth("x"));
  lineHeight_ = std::max(1, canvas.GetTextMetrics().Height);
}

int32_t TZnCodeEdit::CharWidth() const {
  MeasureFont();
  return charWidth_;
}

int32_t TZnCodeEdit::LineHeight() const {
  MeasureFont();
  return lineHeight_;
}

// The width follows the line count: with cells of 8 pixels, 99 lines give 2 * 8 + 8 = 24 and 100
// lines give 32. An edit that adds a digit therefore shifts the text sideways.
int32_t TZnCodeEdit::GutterWidth() const { return Digits(LineCount()) * CharWidth() + 2 * kGutterGap; }

// A line that fits only partly is not counted, and a very low window gives 0, so callers that need
// a step or a divisor of the view raise it to 1.
int32_t TZnCodeEdit::LinesInWindow() const {
  return std::max(0, ClientPanel().ClientHeight() / LineHeight());
}

void TZnCodeEdit::FocusChanged() {
  TZnCustomScrollPanel::FocusChanged();
  // The caret shows only while the editor has the focus.
  if (!IsDestroyingControl()) InvalidateClient();
}

void TZnCodeEdit::FontChanged() {
  TZnCustomScrollPanel::FontChanged();
  charWidth_ = 0;
  lineHeight_ = 0;
  RequestScrollUpdate();
  InvalidateClient();
}

// Walks the line from its start, because a tab's width depends on where it begins. With a tab
// width of 2, "a\tb" puts the tab at cell 1 and b at cell 2, so column 3 is display column 3. A
// column past the end gives the width of the whole line.
int32_t TZnCodeEdit::DisplayColumn(int32_t line, int32_t column) const {
  const std::string& text = Line(line);
  int32_t display = 0;
  for (int32_t i = 0; i < column && i < static_cast<int32_t>(text.size()); ++i)
    display = text[static_cast<size_t>(i)] == '\t' ? (display / tabWidth_ + 1) * tabWidth_ : display + 1;
  return display;
}

// The reverse of DisplayColumn. A display column inside a tab goes to the nearer side: for a tab
// over cells 0 to 4, display 1 gives 2 < 4 and lands before it, while display 2 gives 4 < 4, which
// fails, and lands after it. Beyond the text it answers the line's length.
int32_t TZnCodeEdit::ColumnOfDisplay(int32_t line, int32_t display) const {
  const std::string& text = Line(line);
  int32_t at = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(text.size()); ++i) {
    const int32_t next = text[static_cast<size_t>(i)] == '\t' ? (at / tabWidth_ + 1) * tabWidth_ : at + 1;
    // A click on the right half of a cell goes after it.
    if (display * 2 < at + next) return i;
    at = next;
  }
  return static_cast<int32_t>(text.size());
}

// The point lies in the client panel's coordinates and may fall outside the panel when the
// position is scrolled out of view.
TPoint TZnCodeEdit::PointOfPos(TZnCaretPos pos) const {
  return TPoint{GutterWidth() + kTextMargin + DisplayColumn(pos.Line, pos.Char) * CharWidth() - leftPixel_,
                (pos.Line - topLine_) * LineHeight()};
}

TZnCaretPos TZnCodeEdit::PosOfPoint(int32_t x, int32_t y) const {
  // A point above the panel means the line before the top one, however far above it is, so a drag
  // up there scrolls one line with each mouse move. Plain division would round a small negative y
  // to 0 and never leave the top line.
  int32_t line = topLine_ + (y >= 0 ? y / LineHeight() : -1);
  line = std::clamp(line, 0, LineCount() - 1);
  const int32_t textX = x - GutterWidth() - kTextMargin + leftPixel_;
  // The division below rounds to the nearest cell boundary: with cells 8 wide, textX 21 is cell 2
  // with 5 left over, and 10 >= 8 makes it 3.
  const int32_t cw = CharWidth();
  // Half cells: column boundaries are compared in doubled display units.
  const int32_t display = textX <= 0 ? 0 : textX / cw + ((textX % cw) * 2 >= cw ? 1 : 0);
  return TZnCaretPos{ColumnOfDisplay(line, display), line};
}

// --- Text ----------------------------------------------------------------------------------

void TZnCodeEdit::SetText(std::string_view text) {
  // lines_ and ranges_ must have the same length before RescanFrom runs, since it indexes both by
  // line.
  lines_ = SplitLines(text);
  ranges_.assign(lines_.size(), 0);
  // This is the only place where the longest length can shrink; InsertAt only raises it.
  longestLine_ = 0;
  for (const std::string& line : lines_) longestLine_ = std::max(longestLine_, static_cast<int32_t>(line.size()));
  // The old positions may lie outside the new text, so caret, anchor and scroll place go back to
  // the start before anything reads them.
  caret_ = anchor_ = TZnCaretPos{};
  topLine_ = 0;
  leftPixel_ = 0;
  RescanFrom(0, LineCount() - 1);
  RequestScrollUpdate();
  InvalidateClient();
  Changed();
}

// Breaks stand only between lines, so no break is added after the last one. A text set with lone
// CR or LF comes back with CR LF.
std::string TZnCodeEdit::GetText() const {
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines_[i];
  }
  return text;
}

// The kept ranges mean something only to the highlighter that made them, so every line is scanned
// again; with nil they all become 0.
void TZnCodeEdit::SetHighlighter(TZnCodeHighlighter* highlighter) {
  highlighter_ = highlighter;
  RescanFrom(0, LineCount() - 1);
  InvalidateClient();
}

// Runs the highlighter over one line from the given range and answers the range it ends in. The
// highlighter is one shared object whose state is left at the end of this line, so each user,
// painting included, must set range and line before reading tokens.
int32_t TZnCodeEdit::ScanLine(int32_t line, int32_t rangeIn) {
  if (highlighter_ == nullptr) return 0;
  ++scannedLines_;
  highlighter_->SetRange(rangeIn);
  highlighter_->SetLine(Line(line), line);
  // A highlighter moves on at least one byte a token, or ends the line.
  for (size_t guard = Line(line).size() + 1; !highlighter_->GetEol() && guard > 0; --guard)
    highlighter_->Next();
  return highlighter_->GetRange();
}

// Feeds each line's resulting range into the next line. Lines before lastLine are scanned whatever
// they give; from lastLine on, the scan ends at the first line whose result equals the kept one.
// Callers that want the whole text scanned pass the last line as lastLine.
void TZnCodeEdit::RescanFrom(int32_t firstLine, int32_t lastLine) {
  int32_t range = firstLine > 0 ? ranges_[static_cast<size_t>(firstLine - 1)] : 0;
  for (int32_t line = firstLine; line < LineCount(); ++line) {
    range = ScanLine(line, range);
    int32_t& kept = ranges_[static_cast<size_t>(line)];
    if (line >= lastLine && kept == range) return;
    kept = range;
  }
}

// The common end of an edit. It must run after lines_, ranges_ and the caret are updated, because
// the OnChange handler it calls at the end may read all of them.
void TZnCodeEdit::TextChanged(int32_t firstLine, int32_t lastLine) {
  RescanFrom(firstLine, std::max(firstLine, lastLine));
  modified_ = true;
  RequestScrollUpdate();
  InvalidateClient();
  Changed();
}

void TZnCodeEdit::Changed() {
  if (OnChange) OnChange(this);
}

// --- Caret and selection -----------------------------------------------------------------------

TZnCaretPos TZnCodeEdit::Clamp(TZnCaretPos pos) const {
  // The line has to be clamped first, since the column's limit is the length of that line and
  // Line() throws for an index outside the text.
  pos.Line = std::clamp(pos.Line, 0, LineCount() - 1);
  pos.Char = std::clamp(pos.Char, 0, static_cast<int32_t>(Line(pos.Line).size()));
  return pos;
}

// Every caret move by key, mouse or call passes through here. The old selection state is taken
// before the caret changes, so that dropping a selection also repaints the cells it covered.
void TZnCodeEdit::MoveCaret(TZnCaretPos pos, bool extend) {
  const TZnCaretPos old = caret_;
  const bool hadSelection = SelAvail();
  caret_ = Clamp(pos);
  if (!extend) anchor_ = caret_;
  ScrollCaretIntoView();
  // A selection can span many lines and a change of line moves the active-line band, so both
  // repaint everything. A move within one line repaints only that line's strip.
  if (hadSelection || SelAvail() || old.Line != caret_.Line) {
    InvalidateClient();
  } else if (ClientPanel().HandleAllocated()) {
    const int32_t top = (caret_.Line - topLine_) * LineHeight();
    InvalidateClientRect(TRect{0, top, ClientPanel().ClientWidth(), top + LineHeight()});
  }
}

void TZnCodeEdit::SetCaretXY(TZnCaretPos pos) { MoveCaret(pos, false); }

void TZnCodeEdit::SetSelection(TZnCaretPos anchor, TZnCaretPos caret) {
  // The anchor is set before MoveCaret so that the caret's move sees the new selection. MoveCaret
  // can then no longer tell whether the old one was visible, which is why the whole client is
  // invalidated afterwards.
  anchor_ = Clamp(anchor);
  MoveCaret(caret, true);
  InvalidateClient();
}

void TZnCodeEdit::SelectAll() {
  SetSelection(TZnCaretPos{}, TZnCaretPos{static_cast<int32_t>(lines_.back().size()), LineCount() - 1});
}

// Works on the ordered ends, so the direction of the selection does not matter. Lines are joined
// with CR LF as in GetText, and an empty selection gives an empty string.
std::string TZnCodeEdit::SelText() const {
  const TZnCaretPos from = BlockBegin();
  const TZnCaretPos to = BlockEnd();
  if (from.Line == to.Line) return Line(from.Line).substr(static_cast<size_t>(from.Char), static_cast<size_t>(to.Char - from.Char));
  std::string text = Line(from.Line).substr(static_cast<size_t>(from.Char));
  for (int32_t line = from.Line + 1; line < to.Line; ++line) text += "\r\n" + Line(line);
  text += "\r\n" + Line(to.Line).substr(0, static_cast<size_t>(to.Char));
  return text;
}

void TZnCodeEdit::SetTopLine(int32_t line) {
  // Keeps the window filled where it can: 100 lines with 30 in the window allow a top line of at
  // most 70. A text shorter than the window stays at 0.
  line = std::clamp(line, 0, std::max(0, LineCount() - std::max(1, LinesInWindow())));
  if (line == topLine_) return;
  topLine_ = line;
  // A bar still waiting for the text's range would clamp the line; its update takes it.
  if (VertScroll().Max() == LineCount() && VertScroll().Position() != line) VertScroll().SetPosition(line);
  InvalidateClient();
}

void TZnCodeEdit::ScrollCaretIntoView() {
  const int32_t lines = std::max(1, LinesInWindow());
  if (caret_.Line < topLine_) SetTopLine(caret_.Line);
  else if (caret_.Line >= topLine_ + lines) SetTopLine(caret_.Line - lines + 1);
  const int32_t textWidth = ClientPanel().ClientWidth() - GutterWidth() - kTextMargin;
  const int32_t x = DisplayColumn(caret_.Line, caret_.Char) * CharWidth();
  // One full cell after the caret column must fit. With 200 pixels for text and cells of 8, a
  // caret at x 240 gives left = 240 + 8 - 200 = 48. The test of textWidth leaves the place alone
  // when the window is too narrow for a cell.
  int32_t left = leftPixel_;
  if (x < left) left = x;
  else if (textWidth > CharWidth() && x + CharWidth() > left + textWidth) left = x + CharWidth() - textWidth;
  if (left != leftPixel_) {
    leftPixel_ = left;
    // The bar is moved only if its range already matches the text; otherwise UpdateScrollBars
    // later hands it leftPixel_ together with the new range.
    if (HorizScroll().Max() == (longestLine_ + 1) * CharWidth() && HorizScroll().Position() != left)
      HorizScroll().SetPosition(left);
    InvalidateClient();
  }
}

// --- Editing ---------------------------------------------------------------------------------

TZnCaretPos TZnCodeEdit::DeleteRange(TZnCaretPos from, TZnCaretPos to) {
  std::string& first = lines_[static_cast<size_t>(from.Line)];
  // The tail is copied before the first line is cut, because both may be the same string: deleting
  // columns 2 to 4 of "abcdef" keeps "ef" and gives "abef".
  const std::string tail = Line(to.Line).substr(static_cast<size_t>(to.Char));
  first.resize(static_cast<size_t>(from.Char));
  first += tail;
  if (to.Line > from.Line) {
    // Lines after the first, up to and including the last, go away; what remained of the last is
    // already joined to the first.
    lines_.erase(lines_.begin() + from.Line + 1, lines_.begin() + to.Line + 1);
    ranges_.erase(ranges_.begin() + from.Line + 1, ranges_.begin() + to.Line + 1);
  }
  return from;
}

// Splits the line at the position, puts the first part before the cut and the tail after the last
// part. Inserting "x\ny" at column 2 of "abcd" gives "abx" and "ycd", and the answer is column 1
// of the second line. Like DeleteRange it leaves scanning and notifying to the caller.
TZnCaretPos TZnCodeEdit::InsertAt(TZnCaretPos pos, std::string_view text) {
  std::vector<std::string> parts = SplitLines(text);
  std::string& line = lines_[static_cast<size_t>(pos.Line)];
  const std::string tail = line.substr(static_cast<size_t>(pos.Char));
  line.resize(static_cast<size_t>(pos.Char));
  line += parts[0];
  // The end is taken before the tail is added, so that it points just after the inserted text.
  TZnCaretPos end{static_cast<int32_t>(line.size()), pos.Line};
  if (parts.size() > 1) {
    // This insertion can move the strings in memory, so the reference named line must not be used
    // from here on; the code below goes through lines_ again.
    lines_.insert(lines_.begin() + pos.Line + 1, parts.begin() + 1, parts.end());
    ranges_.insert(ranges_.begin() + pos.Line + 1, parts.size() - 1, 0);
    end.Line = pos.Line + static_cast<int32_t>(parts.size()) - 1;
    end.Char = static_cast<int32_t>(Line(end.Line).size());
  }
  lines_[static_cast<size_t>(end.Line)] += tail;
  for (int32_t l = pos.Line; l <= end.Line; ++l)
    longestLine_ = std::max(longestLine_, static_cast<int32_t>(Line(l).size()));
  return end;
}

// The selection is deleted and the text inserted as one change with one notification; an empty
// text just deletes the selection, which the delete and cut methods use. Read-only is checked by
// callers such as KeyPress and PasteFromClipboard, not here.
void TZnCodeEdit::InsertText(std::string_view text) {
  TZnCaretPos at = SelAvail() ? DeleteRange(BlockBegin(), BlockEnd()) : caret_;
  const TZnCaretPos end = InsertAt(at, text);
  caret_ = anchor_ = end;
  TextChanged(at.Line, end.Line);
  ScrollCaretIntoView();
}

void TZnCodeEdit::DeleteBack() {
  if (SelAvail()) {
    InsertText("");
    return;
  }
  if (caret_.Char == 0 && caret_.Line == 0) return;
  const TZnCaretPos from = caret_.Char > 0 ? TZnCaretPos{caret_.Char - 1, caret_.Line}
                                           : TZnCaretPos{static_cast<int32_t>(Line(caret_.Line - 1).size()), caret_.Line - 1};
  caret_ = anchor_ = DeleteRange(from, caret_);
  TextChanged(from.Line, from.Line);
  ScrollCaretIntoView();
}

void TZnCodeEdit::DeleteForward() {
  if (SelAvail()) {
    InsertText("");
    return;
  }
  const bool atLineEnd = caret_.Char >= static_cast<int32_t>(Line(caret_.Line).size());
  if (atLineEnd && caret_.Line == LineCount() - 1) return;
  // At a line's end the range reaches to the start of the next line, which removes the break and
  // joins the two lines. The caret itself stays where it is.
  const TZnCaretPos to = atLineEnd ? TZnCaretPos{0, caret_.Line + 1} : TZnCaretPos{caret_.Char + 1, caret_.Line};
  DeleteRange(caret_, to);
  anchor_ = caret_;
  TextChanged(caret_.Line, caret_.Line);
}

void TZnCodeEdit::CopyToClipboard() {
  if (SelAvail()) SetClipboardText(SelText());
}

void TZnCodeEdit::CutToClipboard() {
  if (!SelAvail() || (Options() & opReadOnly) != 0) return;
  // The copy must come first, since InsertText removes the selection that SelText reads.
  SetClipboardText(SelText());
  InsertText("");
}

void TZnCodeEdit::PasteFromClipboard() {
  if ((Options() & opReadOnly) != 0) return;
  InsertText(GetClipboardText());
}

// --- Keys and the mouse ----------------------------------------------------------------------

void TZnCodeEdit::WndProc(TMessage& message) {
  // Tab, Enter and the arrows are the editor's, not the dialog's; Escape goes on.
  if (message.Msg == CM_WANTSPECIALKEY) {
    message.Result = message.WParam == VK_ESCAPE ? 0 : 1;
    return;
  }
  TZnCustomScrollPanel::WndProc(message);
}

void TZnCodeEdit::KeyDown(uint16_t& key, TShiftState shift) {
  TZnCustomScrollPanel::KeyDown(key, shift);
  // The inherited handler may use up the key by setting it to 0. This method follows the same
  // rule: it clears the key at its end for what it handled, while the early returns leave it for
  // others.
  if (key == 0) return;
  const bool extend = (shift & ssShift) != 0;
  const bool ctrl = (shift & ssCtrl) != 0;
  const bool readOnly = (Options() & opReadOnly) != 0;
  const int32_t page = std::max(1, LinesInWindow());
  TZnCaretPos pos = caret_;
  switch (key) {
    case VK_LEFT:
      // Without Shift, an arrow on a selection only drops it and puts the caret at that side, with
      // no further step.
      if (!extend && SelAvail()) pos = BlockBegin();
      else if (pos.Char > 0) --pos.Char;
      else if (pos.Line > 0) pos = TZnCaretPos{static_cast<int32_t>(Line(pos.Line - 1).size()), pos.Line - 1};
      MoveCaret(pos, extend);
      break;
    case VK_RIGHT:
      if (!extend && SelAvail()) pos = BlockEnd();
      else if (pos.Char < static_cast<int32_t>(Line(pos.Line).size())) ++pos.Char;
      else if (pos.Line < LineCount() - 1) pos = TZnCaretPos{0, pos.Line + 1};
      MoveCaret(pos, extend);
      break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      const int32_t step = key == VK_UP ? -1 : key == VK_DOWN ? 1 : key == VK_PRIOR ? -page : page;
      // The display column is carried over, not the byte column, so the caret stays visually in
      // place between lines with different tabs.
      const int32_t display = DisplayColumn(pos.Line, pos.Char);
      pos.Line = std::clamp(pos.Line + step, 0, LineCount() - 1);
      pos.Char = ColumnOfDisplay(pos.Line, display);
      // The view moves by the same page before the caret does, so the caret keeps its row in the
      // window unless the text's start or end stops one of them.
      if (key == VK_PRIOR || key == VK_NEXT) SetTopLine(topLine_ + step);
      MoveCaret(pos, extend);
      break;
    }
    case VK_HOME:
      MoveCaret(ctrl ? TZnCaretPos{} : TZnCaretPos{0, pos.Line}, extend);
      break;
    case VK_END:
      MoveCaret(ctrl ? TZnCaretPos{static_cast<int32_t>(lines_.back().size()), LineCount() - 1}
                     : TZnCaretPos{static_cast<int32_t>(Line(pos.Line).size()), pos.Line},
                extend);
      break;
    case VK_BACK:
      if (!readOnly) DeleteBack();
      break;
    case VK_DELETE:
      if (readOnly) break;
      // Shift+Delete cuts, and below Ctrl+Insert copies and Shift+Insert pastes, the older Windows
      // clipboard keys beside Ctrl+X, C and V.
      if (extend) CutToClipboard();
      else DeleteForward();
      break;
    case VK_RETURN:
      if (!readOnly) InsertText("\r\n");
      break;
    case VK_TAB:
      if (!readOnly && !ctrl) InsertText("\t");
      break;
    case VK_INSERT:
      if (ctrl) CopyToClipboard();
      else if (extend) PasteFromClipboard();
      else return;
      break;
    default:
      // Ctrl together with Alt is how Windows reports AltGr, which types characters on many
      // keyboard layouts, so such keys must pass through.
      if (!ctrl || (shift & ssAlt) != 0) return;
      if (key == 'A') SelectAll();
      else if (key == 'C') CopyToClipboard();
      else if (key == 'X') CutToClipboard();
      else if (key == 'V') PasteFromClipboard();
      else return;
      break;
  }
  key = 0;
}

// Puts one typed byte in place of the selection. The cast in the test matters where char is
// signed: bytes from 0x80 up would be negative there and be dropped as control characters.
void TZnCodeEdit::KeyPress(char& key) {
  TZnCustomScrollPanel::KeyPress(key);
  // Control characters came as keys (Tab, Enter, Backspace, the Ctrl letters).
  if (static_cast<uint8_t>(key) < 0x20 || key == 0x7F || (Options() & opReadOnly) != 0) return;
  InsertText(std::string_view(&key, 1));
  key = 0;
}

void TZnCodeEdit::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomScrollPanel::MouseDown(button, shift, x, y);
  if ((Options() & opFocusable) != 0 && !TCustomControl::Focused()) SetFocus();
  if (button != mbLeft) return;
  // The mouse position is relative to the editor while PosOfPoint expects the client panel's
  // coordinates, hence the subtraction. Shift keeps the anchor and extends the selection; a plain
  // click sets a new anchor, from which MouseMove then drags.
  MoveCaret(PosOfPoint(x - ClientPanel().Left(), y - ClientPanel().Top()), (shift & ssShift) != 0);
  selecting_ = true;
}

void TZnCodeEdit::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TZnCustomScrollPanel::MouseMove(shift, x, y);
  if (selecting_) MoveCaret(PosOfPoint(x - ClientPanel().Left(), y - ClientPanel().Top()), true);
}

void TZnCodeEdit::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomScrollPanel::MouseUp(button, shift, x, y);
  selecting_ = false;
}

// --- Look ----------------------------------------------------------------------------------

void TZnCodeEdit::SetTabWidth(int32_t width) {
  // The lower limit matters most: the tab arithmetic divides by this width.
  width = std::clamp(width, 1, 64);
  if (width == tabWidth_) return;
  tabWidth_ = width;
  InvalidateClient();
}

void TZnCodeEdit::SetActiveLineColor(TColor color) {
  activeLineColor_ = color;
  InvalidateClient();
}

void TZnCodeEdit::SetMarkedLine(int32_t line) {
  // Negative values mean no mark. A number beyond the text is kept and simply matches no line
  // while painting.
  markedLine_ = std::max(0, line);
  InvalidateClient();
}

// --- Scrolling -----------------------------------------------------------------------------

void TZnCodeEdit::Scrolled(TZnCustomScrollBar& bar, int32_t& position) {
  if (&bar == &VertScroll()) topLine_ = std::clamp(position, 0, std::max(0, LineCount() - 1));
  else leftPixel_ = std::max(0, position);
  InvalidateClient();
}

void TZnCodeEdit::ClientResized() {
  TZnCustomScrollPanel::ClientResized();
  RequestScrollUpdate();
}

void TZnCodeEdit::UpdateScrollBars() {
  TZnCustomScrollPanel::UpdateScrollBars();
  if (!HandleAllocated()) return;
  const int32_t page = LinesInWindow();
  TZnPanelScroll& vert = VertScroll();
  if (!vert.ManualVisibility()) vert.SetVisible(LineCount() > page);
  vert.SetMax(LineCount());
  vert.SetPageSize(page);
  const int32_t textWidth = std::max(0, ClientPanel().ClientWidth() - GutterWidth() - kTextMargin);
  // One cell more than the longest line leaves room for the caret after its last character: 80
  // bytes at 8 pixels give 648.
  const int32_t contentWidth = (longestLine_ + 1) * CharWidth();
  TZnPanelScroll& horiz = HorizScroll();
  if (!horiz.ManualVisibility()) horiz.SetVisible(contentWidth > textWidth);
  horiz.SetMax(contentWidth);
  horiz.SetPageSize(textWidth);
  // The bars take the editor's place, which may have been set before they had the range.
  vert.SetPosition(topLine_);
  horiz.SetPosition(leftPixel_);
  // The places are read back because a bar may have limited them to its new range, for instance
  // after lines were deleted.
  topLine_ = vert.Position();
  leftPixel_ = horiz.Position();
}

// --- Painting ------------------------------------------------------------------------------

void TZnCodeEdit::PaintClient(TCanvas& canvas) {
  const TRect client = ClientPanel().ClientRect();
  const int32_t lh = LineHeight();
  const TRect clip = canvas.ClipRect();
  const int32_t first = topLine_ + std::max(0, clip.Top) / lh;
  const int32_t last = std::min(LineCount() - 1, topLine_ + (clip.Bottom - 1) / lh);
  const int32_t gutter = GutterWidth();
  canvas.Font = Font().Value();
  canvas.FillRect(TRect{gutter, client.Top, client.Right, client.Bottom}, clWindow);
  canvas.Save();
  // Text scrolled to the left starts at an x inside the gutter; this clip keeps it from being
  // drawn there. It is lifted again before the gutter is painted.
  canvas.IntersectClipRect(TRect{gutter, client.Top, client.Right, client.Bottom});
  for (int32_t line = first; line <= last; ++line)
    PaintLine(canvas, line, (line - topLine_) * lh, gutter + kTextMargin - leftPixel_, client.Right);
  canvas.Restore();
  PaintGutter(canvas, first, last);
}

void TZnCodeEdit::PaintGutter(TCanvas& canvas, int32_t firstLine, int32_t lastLine) {
  const TRect client = ClientPanel().ClientRect();
  const int32_t gutter = GutterWidth();
  FillGradient(canvas, TRect{0, client.Top, gutter, client.Bottom}, GutterColor1, 0, GutterColor2);
  canvas.Font = Font().Value();
  canvas.Font.Color = GutterTextColor;
  canvas.Brush.Style = TBrushStyle::bsClear;
  for (int32_t line = firstLine; line <= lastLine; ++line) {
    const std::string number = std::to_string(line + 1);
    // Aligns the numbers at the right, one gap before the gutter's edge.
    const int32_t x = gutter - kGutterGap - canvas.TextWidth(number);
    canvas.TextOut(x, (line - topLine_) * LineHeight(), number);
  }
  canvas.Brush.Style = TBrushStyle::bsSolid;
}

// textLeft is the x of column 0 and becomes negative when the line is scrolled far enough. The
// line is painted in layers: the band, the selection cell past the end, the styled runs and last
// the caret.
void TZnCodeEdit::PaintLine(TCanvas& canvas, int32_t line, int32_t y, int32_t textLeft, int32_t right) {
  const std::string& text = Line(line);
  const int32_t lh = LineHeight();
  const int32_t cw = CharWidth();
  const bool marked = markedLine_ == line + 1;
  const TColor lineFore = marked ? MarkedLineTextColor : Font().Color();
  // The mark wins over the active-line colour, and a marked line also skips the highlighter below
  // so that its text colour stays readable throughout.
  const TColor lineBack = marked ? MarkedLineColor : line == caret_.Line ? activeLineColor_ : clWindow;
  // Adding leftPixel_ back and taking off the margin gives the gutter's edge, so the band fills
  // the row whatever the horizontal scroll.
  canvas.FillRect(TRect{textLeft + leftPixel_ - kTextMargin, y, right, y + lh}, lineBack);

  // The style of every byte: the highlighter's tokens, then the selection over them.
  std::vector<TCellStyle> styles(text.size(), TCellStyle{lineFore, lineBack, 0});
  if (highlighter_ != nullptr && !marked) {
    highlighter_->SetRange(line > 0 ? ranges_[static_cast<size_t>(line - 1)] : 0);
    highlighter_->SetLine(text, line);
    ++scannedLines_;
    for (size_t guard = text.size() + 1; !highlighter_->GetEol() && guard > 0; --guard) {
      const TZnHighlighterAttr* attr = highlighter_->GetTokenAttribute();
      // Both ends are limited to the text, so a token reported outside the line cannot write past
      // styles.
      const size_t pos = static_cast<size_t>(std::max(0, highlighter_->GetTokenPos()));
      const size_t end = std::min(text.size(), pos + highlighter_->GetToken().size());
      if (attr != nullptr)
        for (size_t i = pos; i < end; ++i) {
          if (attr->Foreground != kNoColor) styles[i].Fore = attr->Foreground;
          if (attr->Background != kNoColor) styles[i].Back = attr->Background;
          styles[i].Style = attr->Style;
        }
      highlighter_->Next();
    }
  }
  const TZnCaretPos from = BlockBegin();
  const TZnCaretPos to = BlockEnd();
  // The first and last selected lines are covered only from or up to their columns, the lines
  // between completely. The selection replaces both colours but keeps the font style of the token.
  if (SelAvail() && line >= from.Line && line <= to.Line) {
    const size_t a = line == from.Line ? static_cast<size_t>(from.Char) : 0;
    const size_t b = line == to.Line ? static_cast<size_t>(to.Char) : text.size();
    for (size_t i = a; i < b && i < text.size(); ++i) styles[i] = TCellStyle{clHighlightText, clHighlight, styles[i].Style};
    // A selection that goes on past the line shows one cell after its end.
    if (line < to.Line) {
      const int32_t x = textLeft + DisplayColumn(line, static_cast<int32_t>(text.size())) * cw;
      canvas.FillRect(TRect{x, y, x + cw, y + lh}, clHighlight);
    }
  }

  // Runs of one style, drawn from the first visible cell on.
  const int32_t visibleCells = (right - textLeft) / cw + 1;
  int32_t display = 0;
  size_t i = 0;
  while (i < text.size() && display <= visibleCells) {
    const TCellStyle style = styles[i];
    std::string run;
    const int32_t start = display;
    for (; i < text.size() && styles[i] == style; ++i) {
      // Tabs become spaces by the same formula as in DisplayColumn; if the two differed, the caret
      // and the selection would drift away from the drawn text.
      if (text[i] == '\t') {
        const int32_t next = (display / tabWidth_ + 1) * tabWidth_;
        run.append(static_cast<size_t>(next - display), ' ');
        display = next;
      } else {
        run += text[i];
        ++display;
      }
    }
    const int32_t x = textLeft + start * cw;
    // A run wholly left of the panel is skipped; i and display have already moved past it, so the
    // loop still goes on.
    if (x + static_cast<int32_t>(run.size()) * cw < 0) continue;
    if (style.Back != lineBack) canvas.FillRect(TRect{x, y, x + (display - start) * cw, y + lh}, style.Back);
    canvas.Font.Color = style.Fore;
    canvas.Font.Style = style.Style;
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.TextOut(x, y, run);
    canvas.Brush.Style = TBrushStyle::bsSolid;
  }
  canvas.Font.Style = 0;

  // Drawn last so that neither text nor selection covers it. FocusChanged repaints the client,
  // which makes it appear and vanish with the focus.
  if (line == caret_.Line && TCustomControl::Focused()) {
    const int32_t x = textLeft + DisplayColumn(line, caret_.Char) * cw;
    canvas.FillRect(TRect{x, y, x + 2, y + lh}, clWindowText);
  }
}

// --- Search and replace ----------------------------------------------------------------------

bool TZnCodeEdit::IsWordChar(char c) const {
  if (highlighter_ != nullptr) return highlighter_->IsWordChar(c);
  const uint8_t b = static_cast<uint8_t>(c);
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || b >= 0xC0;
}

bool TZnCodeEdit::HitAt(std::string_view search, uint8_t options, int32_t line, int32_t column) const {
  const std::string& text = Line(line);
  const size_t at = static_cast<size_t>(column);
  // This check makes all the indexing below valid, so callers need not test the length.
  if (at + search.size() > text.size()) return false;
  for (size_t i = 0; i < search.size(); ++i) {
    const char a = text[at + i];
    const char b = search[i];
    if ((options & soMatchCase) != 0 ? a != b : AnsiUpperChar(a) != AnsiUpperChar(b)) return false;
  }
  // The line's start and end count as word borders. With this option "cat" is not found in
  // "concat", because the byte before it is a word character.
  if ((options & soWholeWord) != 0) {
    if (at > 0 && IsWordChar(text[at - 1])) return false;
    if (at + search.size() < text.size() && IsWordChar(text[at + search.size()])) return false;
  }
  return true;
}

// Scans line by line for a hit lying wholly between lower and upper. Forwards, from is the
// earliest start of a hit; backwards, it is the latest end, so with 3 bytes to find and from at
// column 10 the first column tried is 7. Lines shorter than the search text give a negative column
// and are passed over.
bool TZnCodeEdit::FindHit(std::string_view search, uint8_t options, TZnCaretPos from, TZnCaretPos lower,
                          TZnCaretPos upper, TZnCaretPos& hit) const {
  const int32_t length = static_cast<int32_t>(search.size());
  if ((options & soBackwards) == 0) {
    for (int32_t line = std::max(from.Line, lower.Line); line <= upper.Line; ++line) {
      const int32_t begin = line == from.Line ? from.Char : 0;
      const int32_t end = (line == upper.Line ? upper.Char : static_cast<int32_t>(Line(line).size())) - length;
      for (int32_t column = std::max(begin, line == lower.Line ? lower.Char : 0); column <= end; ++column)
        if (HitAt(search, options, line, column)) {
          hit = TZnCaretPos{column, line};
          return true;
        }
    }
    return false;
  }
  for (int32_t line = std::min(from.Line, upper.Line); line >= lower.Line; --line) {
    int32_t column = (line == from.Line ? from.Char : static_cast<int32_t>(Line(line).size())) - length;
    if (line == upper.Line) column = std::min(column, upper.Char - length);
    for (const int32_t low = line == lower.Line ? lower.Char : 0; column >= low; --column)
      if (HitAt(search, options, line, column)) {
        hit = TZnCaretPos{column, line};
        return true;
      }
  }
  return false;
}

int32_t TZnCodeEdit::SearchReplace(std::string_view search, std::string_view replace, uint8_t options) {
  // An empty text would match everywhere without moving the search on, so it is refused.
  if (search.empty() || search.find_first_of("\r\n") != std::string_view::npos) return 0;
  const bool backwards = (options & soBackwards) != 0;
  // In a read-only editor a replacement turns into a plain search that selects hits.
  const bool replacing = (options & soReplace) != 0 && (Options() & opReadOnly) == 0;
  bool all = (options & soReplaceAll) != 0;
  bool prompt = (options & soPrompt) != 0 && replacing;
  TZnCaretPos lower{};
  TZnCaretPos upper{static_cast<int32_t>(lines_.back().size()), LineCount() - 1};
  if ((options & soSelectedOnly) != 0) {
    if (!SelAvail()) return 0;
    // The bounds are taken before the loop, which moves the selection to every hit it shows.
    lower = BlockBegin();
    upper = BlockEnd();
  }
  TZnCaretPos from = backwards ? upper : lower;
  // Starts beside the selection, so a repeated search does not find the selected hit again. The
  // bounds stay those of the whole text, and the search stops there without wrapping round.
  if ((options & (soEntireScope | soSelectedOnly)) == 0) from = backwards ? BlockBegin() : BlockEnd();
  int32_t hits = 0;
  TZnCaretPos hit;
  const int32_t length = static_cast<int32_t>(search.size());
  while (FindHit(search, options, from, lower, upper, hit)) {
    ++hits;
    const TZnCaretPos hitEnd{hit.Char + length, hit.Line};
    if (!replacing) {
      SetSelection(hit, hitEnd);
      if (!all) break;
      // Going on from the far side of the hit means hits never overlap: "aa" is found twice in
      // "aaaa".
      from = backwards ? hit : hitEnd;
      continue;
    }
    TZnReplaceAction action = TZnReplaceAction::raReplace;
    // Selecting the hit first lets the handler's user see what is being asked about. Without a
    // handler the replacement goes ahead unasked.
    if (prompt && OnReplaceText) {
      SetSelection(hit, hitEnd);
      action = OnReplaceText(*this, search, replace, hit);
    }
    if (action == TZnReplaceAction::raCancel) {
      --hits;
      break;
    }
    // A skipped hit is not counted, and the search goes on to the next one even without
    // soReplaceAll, until one is replaced or none is left.
    if (action == TZnReplaceAction::raSkip) {
      --hits;
      from = backwards ? hit : hitEnd;
      continue;
    }
    if (action == TZnReplaceAction::raReplaceAll) {
      all = true;
      prompt = false;
    }
    // The end of the searched part moves with the text after the hit.
    const bool upperOnHitLine = upper.Line == hitEnd.Line;
    const int32_t linesAfter = upper.Line - hitEnd.Line;
    // What lies between the hit and the bound stays the same length. Replacing "ab" in "xab cd" by
    // "wxyz" leaves 6 - 3 = 3 bytes after the hit, so the bound moves from column 6 to 5 + 3 = 8.
    // linesAfter does the same when the replacement holds line breaks.
    const int32_t charsAfter = upper.Char - hitEnd.Char;
    // The hit is made the selection directly, without the scrolling and repainting of
    // SetSelection, because InsertText replaces it at once.
    anchor_ = hit;
    caret_ = hitEnd;
    InsertText(replace);
    upper = upperOnHitLine ? TZnCaretPos{caret_.Char + charsAfter, caret_.Line}
                           : TZnCaretPos{upper.Char, caret_.Line + linesAfter};
    // Forwards the search resumes after the inserted text, so replacing "a" by "aa" comes to an
    // end; backwards it resumes before the hit.
    from = backwards ? hit : caret_;
    if (!all) break;
  }
  return hits;
}

}  // namespace zn
