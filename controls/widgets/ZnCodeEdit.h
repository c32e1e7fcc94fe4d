// The code editor: a text of lines on a scroll panel, with line numbers in a gutter, an
// active-line band, a caret and a selection, coloured by a highlighter
// (ZnCodeHighlighter.h) that it knows only through that interface.
//
// Model. The text is a list of lines without their breaks (GetText joins them with CR
// LF); the caret and the selection ends are (column, line) pairs, 0-based, a column
// counting bytes. The anchor and the caret are the two ends of the selection; they are
// equal when nothing is selected. A tab takes the cells up to the next multiple of
// TabWidth.
//
// Ranges. The editor keeps, for every line, the range its highlighter left after it. An
// edit scans again from the first changed line until a line past the changed ones leaves
// the range it left before; painting scans only the visible lines, each from the range of
// the line above it. So the cost of a keystroke follows the window, not the text.
//
// Search. SearchReplace reads the bits of the options byte (soMatchCase ...); a search
// text holds no line break and a hit lies within one line.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/ZnScrollBars.h"
#include "controls/platform/MeasureCanvas.h"
#include "controls/widgets/ZnCodeHighlighter.h"

namespace zn {

// The bits of the search options byte.
inline constexpr uint8_t soMatchCase = 0x01;
inline constexpr uint8_t soWholeWord = 0x02;
inline constexpr uint8_t soBackwards = 0x04;
inline constexpr uint8_t soEntireScope = 0x08;
inline constexpr uint8_t soSelectedOnly = 0x10;
inline constexpr uint8_t soReplace = 0x20;
inline constexpr uint8_t soReplaceAll = 0x40;
inline constexpr uint8_t soPrompt = 0x80;

// The answers to a replacement prompt.
enum class TZnReplaceAction : uint8_t { raReplace, raReplaceAll, raSkip, raCancel };

struct TZnCaretPos {
  int32_t Char = 0;  // column (byte), 0-based
  int32_t Line = 0;  // 0-based
  friend bool operator==(const TZnCaretPos&, const TZnCaretPos&) = default;
  friend bool operator<(const TZnCaretPos& a, const TZnCaretPos& b) {
    return a.Line != b.Line ? a.Line < b.Line : a.Char < b.Char;
  }
};

class TZnCodeEdit : public TZnCustomScrollPanel {
  ZN_CLASS(TZnCodeEdit, TZnCustomScrollPanel)

 public:
  explicit TZnCodeEdit(TComponent* owner = nullptr);
  ~TZnCodeEdit() override;

  // --- Text ---
  // Lines break at CR LF, CR and LF; the caret goes to the start, the selection away.
  void SetText(std::string_view text);
  std::string GetText() const;
  int32_t LineCount() const { return static_cast<int32_t>(lines_.size()); }
  const std::string& Line(int32_t index) const { return lines_.at(static_cast<size_t>(index)); }
  // The range the highlighter left after the line.
  int32_t LineRange(int32_t index) const { return ranges_.at(static_cast<size_t>(index)); }
  // Lines tokenised since the start: how much an edit or a paint cost.
  int64_t ScannedLines() const { return scannedLines_; }

  // Not owned; nil paints everything in the editor's own colours.
  void SetHighlighter(TZnCodeHighlighter* highlighter);
  TZnCodeHighlighter* Highlighter() const { return highlighter_; }

  // --- Caret and selection ---
  TZnCaretPos CaretXY() const { return caret_; }
  // Clamped into the text; drops the selection; scrolls the caret into view.
  void SetCaretXY(TZnCaretPos pos);
  void SetSelection(TZnCaretPos anchor, TZnCaretPos caret);
  TZnCaretPos BlockBegin() const { return std::min(anchor_, caret_); }
  TZnCaretPos BlockEnd() const { return std::max(anchor_, caret_); }
  bool SelAvail() const { return anchor_ != caret_; }
  std::string SelText() const;
  void SelectAll();

  // --- Editing (each keeps the caret after what it did) ---
  // Replaces the selection; the text may hold line breaks.
  void InsertText(std::string_view text);
  void DeleteBack();
  void DeleteForward();
  void CutToClipboard();
  void CopyToClipboard();
  void PasteFromClipboard();
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  TZnNotifyHandler OnChange;

  // --- Search and replace ---
  // Searches by the options (soMatchCase ...), from the caret (forwards from the
  // selection's end, backwards from its start) or over the whole text with
  // soEntireScope, within the selection with soSelectedOnly. Without soReplaceAll the
  // first hit is selected (and replaced with soReplace); with it every hit is. With
  // soPrompt OnReplaceText is asked before each replacement. Answers the hits found.
  int32_t SearchReplace(std::string_view search, std::string_view replace, uint8_t options);
  std::function<TZnReplaceAction(TZnCodeEdit& sender, std::string_view search,
                                 std::string_view replace, TZnCaretPos at)>
      OnReplaceText;

  // --- Look ---
  int32_t TabWidth() const { return tabWidth_; }
  void SetTabWidth(int32_t width);
  // The background of the caret's line.
  TColor ActiveLineColor() const { return activeLineColor_; }
  void SetActiveLineColor(TColor color);
  // The line (1-based; 0 none) painted in the marked colours, such as an error line.
  int32_t MarkedLine() const { return markedLine_; }
  void SetMarkedLine(int32_t line);
  TColor MarkedLineColor = clRed;
  TColor MarkedLineTextColor = clWhite;
  // The gutter's gradient, left to right, and its digits.
  TColor GutterColor1 = clWindow;
  TColor GutterColor2 = clBtnFace;
  TColor GutterTextColor = clGrayText;

  // --- Measures of the font and the window ---
  int32_t CharWidth() const;
  int32_t LineHeight() const;
  // Wide enough for the digits of the line count.
  int32_t GutterWidth() const;
  int32_t TopLine() const { return topLine_; }
  void SetTopLine(int32_t line);
  // Whole lines that fit in the client panel.
  int32_t LinesInWindow() const;
  // The client panel's point of a text position.
  TPoint PointOfPos(TZnCaretPos pos) const;
  TZnCaretPos PosOfPoint(int32_t x, int32_t y) const;

  void PaintClient(TCanvas& canvas) override;
  void Scrolled(TZnCustomScrollBar& bar, int32_t& position) override;
  void ClientResized() override;
  void UpdateScrollBars() override;
  void WndProc(TMessage& message) override;
  void FocusChanged() override;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void FontChanged() override;

 private:
  struct TCellStyle {
    TColor Fore;
    TColor Back;
    uint8_t Style;
    friend bool operator==(const TCellStyle&, const TCellStyle&) = default;
  };

  TCanvas& MeasureCanvas() const;
  void MeasureFont() const;
  // The display column of a byte column of a line (tabs expanded) and back.
  int32_t DisplayColumn(int32_t line, int32_t column) const;
  int32_t ColumnOfDisplay(int32_t line, int32_t display) const;
  TZnCaretPos Clamp(TZnCaretPos pos) const;
  // Moves the caret; with extend the anchor stays, else it follows.
  void MoveCaret(TZnCaretPos pos, bool extend);
  void ScrollCaretIntoView();
  // Removes the text between the two positions (ordered), answering the start.
  TZnCaretPos DeleteRange(TZnCaretPos from, TZnCaretPos to);
  // Inserts at the position, answering the position after the text.
  TZnCaretPos InsertAt(TZnCaretPos pos, std::string_view text);
  // The lines from first to last changed (last may lie before first when lines went).
  void TextChanged(int32_t firstLine, int32_t lastLine);
  void RescanFrom(int32_t firstLine, int32_t lastLine);
  int32_t ScanLine(int32_t line, int32_t rangeIn);
  void Changed();
  void PaintLine(TCanvas& canvas, int32_t line, int32_t y, int32_t textLeft, int32_t right);
  void PaintGutter(TCanvas& canvas, int32_t firstLine, int32_t lastLine);
  bool IsWordChar(char c) const;
  // The next hit from the position within the bounds; false when there is none.
  bool FindHit(std::string_view search, uint8_t options, TZnCaretPos from, TZnCaretPos lower,
               TZnCaretPos upper, TZnCaretPos& hit) const;
  bool HitAt(std::string_view search, uint8_t options, int32_t line, int32_t column) const;

  std::vector<std::string> lines_{std::string()};
  std::vector<int32_t> ranges_{0};
  TZnCodeHighlighter* highlighter_ = nullptr;
  TZnCaretPos caret_;
  TZnCaretPos anchor_;
  int32_t topLine_ = 0;
  int32_t leftPixel_ = 0;
  int32_t tabWidth_ = 2;
  int32_t markedLine_ = 0;
  int32_t longestLine_ = 0;  // bytes of the longest line seen since SetText
  TColor activeLineColor_ = clWindow;
  bool modified_ = false;
  bool selecting_ = false;
  int64_t scannedLines_ = 0;
  mutable int32_t charWidth_ = 0;
  mutable int32_t lineHeight_ = 0;
  mutable TMeasureCanvas measure_;
};

}  // namespace zn
