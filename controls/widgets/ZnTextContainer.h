// The text container: the caption part of a control. It keeps a CP1251 text with its
// style flags, an optional font and four border indents; lays the text out into lines,
// measures, draws and hit-tests it; and edits it in place inside its owner's window
// (caret, selection, keys, mouse), optionally through a value template.
//
// Characters. One byte is one character for every index, count and extent. Indices into
// the text count from 1; columns and lines from 0. Line breaks are CR LF, CR or LF; the
// break characters belong to no line.
//
// Layout. The lines are cached (TZnLinesInfo) and rebuilt only when there is none, or
// when word wrap is on and the width differs from the width they were built for; every
// change of text, style, borders or font drops them.
//
// Drawing context. Every drawing, measuring and editing operation opens a level of the
// draw context, so they nest; the outermost level selects the font (the scaled KFont
// when `scenario\text_coef` is neither 0 nor 100) and restores the canvas at its end.
//
// Editing runs from BeginEdit to the end code's report (0 cancelled, 3 accepted, 7
// accepted with Enter; bit 1 is cleared when the text is unchanged, and the saved text
// is then put back). The owner forwards its window messages while IsEditing.
//
// Stored keys (a component saver's named values): "ModifyFlags" FLAGS of 1 byte when not
// 0; by its bits 0 "Text" STR, 1 "TextStyle" FLAGS of 2 bytes, 3 "Borders" an untyped
// 16-byte rectangle, 2 "Font" the font's published properties.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "controls/images/ZnControlsCommon.h"
#include "controls/platform/Canvas.h"
#include "controls/platform/Windows.h"
#include "foundation/Lists.h"
#include "store/blobs/ZnControls.h"

namespace zn {

// --- Text style --------------------------------------------------------------------------

using TTextStyle = uint16_t;
inline constexpr TTextStyle tsVertAlignTop = 1;
inline constexpr TTextStyle tsVertAlignCenter = 2;
inline constexpr TTextStyle tsVertAlignBottom = 4;
inline constexpr TTextStyle tsHorizAlignLeft = 8;
inline constexpr TTextStyle tsHorizAlignCenter = 16;
inline constexpr TTextStyle tsHorizAlignRight = 32;
inline constexpr TTextStyle tsWordWrap = 64;
inline constexpr TTextStyle tsEllipsis = 128;
inline constexpr TTextStyle tsActive = 256;
inline constexpr TTextStyle tsIgnoreSize = 512;
inline constexpr TTextStyle tsSemiMultiline = 1024;
inline constexpr TTextStyle tsShadow = 2048;
inline constexpr TTextStyle tsMultiline = 4096;
inline constexpr TTextStyle tsVertical = 8192;

// The flags of the system's DrawText for a style (vertical flags act through the text
// rectangle instead).
uint32_t TextStyleToDrawFlags(TTextStyle style);

// Edit end codes.
inline constexpr uint8_t kEditCancelled = 0;
inline constexpr uint8_t kEditAccepted = 3;
inline constexpr uint8_t kEditEnter = 7;

// Bits of ModifyFlags.
inline constexpr uint8_t kTextModified = 0x01;
inline constexpr uint8_t kTextStyleModified = 0x02;
inline constexpr uint8_t kTextFontModified = 0x04;
inline constexpr uint8_t kTextBordersModified = 0x08;

inline constexpr uint8_t DEFAULT_CHARSET = 1;

// --- Font ---------------------------------------------------------------------------------

// A font object with a change event; its published properties are "Charset", "Color",
// "Height", "Name", "Size" and "Style" (the set fsBold, fsItalic, fsUnderline,
// fsStrikeOut).
class TZnFont : public TObject {
  ZN_CLASS(TZnFont, TObject)

 public:
  TZnFont() = default;
  explicit TZnFont(const TFont& value) : value_(value) {}

  const TFont& Value() const { return value_; }
  const std::string& Name() const { return value_.Name; }
  void SetName(std::string_view name);
  int32_t Size() const { return value_.Size; }
  void SetSize(int32_t size);
  int32_t Height() const { return value_.Height; }
  void SetHeight(int32_t height);
  TColor Color() const { return value_.Color; }
  void SetColor(TColor color);
  uint8_t Style() const { return value_.Style; }
  void SetStyle(uint8_t style);
  int32_t Orientation() const { return value_.Orientation; }
  void SetOrientation(int32_t orientation);
  uint8_t Charset() const { return charset_; }
  void SetCharset(uint8_t charset);
  // Every value of the other font; one change event.
  void Assign(const TZnFont& other);
  // Size and height brought into the canvas's font limits.
  void Bound();

  std::function<void()> OnChange;

 private:
  void Changed();
  // Stores a differing value and reports the change; an equal one changes nothing.
  template <class T>
  void Store(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    Changed();
  }

  TFont value_;
  uint8_t charset_ = DEFAULT_CHARSET;
};

// --- Layout -------------------------------------------------------------------------------

struct TLineInfo {
  int32_t Start;   // from 1
  int32_t Length;  // characters, break characters excluded
  int32_t Width;   // pixels of the shown characters
};

class TZnLinesInfo : public TRecordArray {
  ZN_CLASS(TZnLinesInfo, TRecordArray)

 public:
  TZnLinesInfo() : TRecordArray(static_cast<int32_t>(sizeof(TLineInfo))) {}
  const TLineInfo& Line(int32_t i) const { return ItemAs<TLineInfo>(i); }

  int32_t LayoutWidth = 0;
  int32_t MaxWidth = 0;
  int32_t LineHeight = 0;
};

// What the owner gives for editing.
using TGetRectEvent = std::function<void(TObject* sender, TRect& rect)>;
struct TTextOwnerInfo {
  TCanvas* Canvas = nullptr;  // not owned
  TWindowHandle Handle = 0;   // the window that gets the caret
  TGetRectEvent OnGetRect;
};

struct TTextDrawContext {
  TCanvas* Canvas = nullptr;
  int32_t Depth = 0;
  TRect DrawRect{0, 0, 0, 0};
  bool FontSelected = false;
  TFont OldFont;  // the canvas's font before the outermost level
  TBrushStyle OldBrushStyle = TBrushStyle::bsSolid;
};

struct TTextEditContext {
  int32_t CaretCol = 0;
  int32_t CaretLine = 0;
  int32_t CaretX = 0;
  int32_t SelAnchor = 1;  // indices from 1; [low, high) when ordered
  int32_t SelEnd = 1;
  bool MouseDown = false;
  std::string SavedText;
  TTextStyle SavedStyle = 0;
};

using TEditEndEvent = std::function<void(TObject* sender, uint8_t code)>;

// --- The container ------------------------------------------------------------------------

class TZnTextContainer : public TZnCustomContainer, public IZnTextContainer {
  ZN_CLASS(TZnTextContainer, TZnCustomContainer)

 public:
  // Borders 2, 0, 2, 0; display format "*"; the text scale from `scenario\text_coef`.
  TZnTextContainer();
  // Stops editing, then frees the fonts, the layout and the contexts.
  ~TZnTextContainer() override;

  // --- Properties (each setter does nothing for an unchanged value) ---
  const std::string& Text() const { return text_; }
  const std::string& GetText() const override { return text_; }
  // Stores, clears Modified, fires OnTextChanged, notifies the owner.
  void SetText(std::string_view text) override;
  TTextStyle TextStyle() const { return style_; }
  void SetTextStyle(TTextStyle style);
  const TRect& Borders() const { return borders_; }
  void SetBorders(const TRect& borders);
  TZnFont* Font() const { return font_; }
  // Unhooks the old font (freed when FontOwned) and hooks the new one's change event.
  void SetFont(TZnFont* font);
  bool FontOwned = false;
  TZnFont* KFont() const { return kFont_.get(); }
  void SetKFont(std::unique_ptr<TZnFont> font) { kFont_ = std::move(font); }
  int32_t TextScale() const { return textScale_; }
  uint8_t ModifyFlags() const { return modifyFlags_; }
  void SetModifyFlags(uint8_t flags) { modifyFlags_ = flags; }
  bool Modified() const { return modified_; }
  // The owner marks an accepted edit (nothing is reported).
  void SetModified(bool modified) { modified_ = modified; }

  std::string DisplayFormat = "*";
  bool WholeTextMode = false;
  bool UseTextColor = false;
  TColor TextColor = clBlack;
  // The next character message equal to it is dropped once.
  char SkipChar = 0;
  // When not 0 every character is shown, measured and drawn as this one.
  char PasswordChar = 0;

  TContainerEvent OnTextChanged;
  TEditEndEvent OnEditEnd;

  // Text through the display format ("*" keeps it); format errors reach the caller.
  void SetValueText(std::string_view value);
  std::string GetValueText() const;

  bool IsEmpty() const override { return text_.empty(); }
  void Clear() override { SetText(""); }
  // Drops the layout, then notifies as the base does.
  void Changed() override;
  // From another text container, in one update block: text, font, style, borders and
  // modify flags.
  void Assign(const TZnCustomContainer* source) override;
  void ResetLayout();

  // --- Measuring and drawing ---
  void BeginDraw(TCanvas& canvas);
  void EndDraw();
  void Paint(TCanvas& canvas, const TRect& rect) override;
  TSize MeasureText(const TRect& rect, TTextStyle style);
  TSize MeasureSize(TCanvas& canvas);
  TSize GetPreferredSize(TCanvas& canvas, const TRect& rect);
  TRect GetTextRect(const TRect& drawRect);
  TRect GetLineRect(int32_t line, const TRect& textRect) const;
  bool HitTest(TCanvas& canvas, const TRect& drawRect, const TPoint& point);
  // The layout (nil until one is built).
  const TZnLinesInfo* Lines() const { return lines_.get(); }
  // Builds the layout unless the cached one serves (a draw context must be open).
  void LayoutLines(int32_t width, TTextStyle style);

  // --- Editing ---
  TTextOwnerInfo& OwnerInfo();
  bool HasOwnerInfo() const { return ownerInfo_ != nullptr; }
  // Without owner info "Для редакции необходима панель-владелец".
  void BeginEdit();
  bool IsEditing() const { return edit_ != nullptr; }
  void SelectAll();
  // Sets Result to 1 when it consumed the message.
  void HandleMessage(TMessage& message);
  std::string GetSelText() const;
  // The ordered selection [low, high) (indices from 1); empty outside editing.
  int32_t SelStart() const;
  int32_t SelEnd() const;
  int32_t CaretCol() const { return edit_ ? edit_->CaretCol : 0; }
  int32_t CaretLine() const { return edit_ ? edit_->CaretLine : 0; }
  int32_t CaretIndex() const;
  void SetCaretIndex(int32_t index);
  void SetCaretPos(int32_t column, int32_t line);
  // (column, line) of a point of the owner's canvas.
  TPoint PointToCaret(const TPoint& point);
  const std::string& SavedText() const;
  bool AcceptEdit() { return FinishEdit(kEditAccepted); }
  bool CancelEdit() { return FinishEdit(kEditCancelled); }
  // True when editing was under way.
  bool FinishEdit(uint8_t code);

  // --- Storage ---
  void SaveProps(TComponentSaver& saver) override;
  void LoadProps(TComponentSaver& saver) override;

 private:
  void DoTextChanged();
  void FontChanged();
  std::string Shown(int32_t start, int32_t length) const;
  int32_t ShownExtent(int32_t start, int32_t length);
  int32_t FitCount(int32_t start, int32_t length, int32_t maxExtent);
  int32_t LineHeightNow();
  void DrawBlock(const TRect& textRect);
  void DrawLine(const TRect& lineRect, int32_t start, int32_t length, uint32_t flags);
  void DrawVertical(const TRect& textRect, std::string_view text);
  TRect CurrentTextRect();
  void Relayout();
  void TextEdited();
  void InsertText(std::string_view text);
  void DeleteSelection();
  void ApplyKey(int32_t key, int32_t count);
  bool IsCaretPosAllowed(int32_t index) const;
  int32_t NearestCaretPos(int32_t index, int32_t fallback) const;
  bool StepLeft(int32_t& index) const;
  bool StepRight(int32_t& index) const;
  int32_t MoveHorizontally(int32_t index, bool right, bool word) const;
  void CaretMoved(int32_t oldIndex, int32_t newIndex, bool extend);
  void SetSelection(int32_t anchor, int32_t end);
  void Dispatch(TMessage& message, uint8_t shift);
  void HandleKeyNotify(TMessage& message, uint8_t shift);
  void HandleKeyDown(TMessage& message, uint8_t shift);
  void HandleChar(TMessage& message);
  void HandleMouse(TMessage& message);
  void EndEdit(uint8_t code);
  void StopEdit();

  std::string text_;
  TTextStyle style_ = 0;
  TZnFont* font_ = nullptr;  // owned when FontOwned
  bool modified_ = false;
  TRect borders_{2, 0, 2, 0};
  uint8_t modifyFlags_ = 0;
  std::unique_ptr<TTextOwnerInfo> ownerInfo_;
  std::unique_ptr<TZnLinesInfo> lines_;
  std::unique_ptr<TTextDrawContext> draw_;
  std::unique_ptr<TTextEditContext> edit_;
  std::unique_ptr<TZnFont> kFont_;
  int32_t textScale_ = 100;
};

// Registers the font's published properties; nothing global is read.
void RegisterTextContainer();
void UnregisterTextContainer();

}  // namespace zn
