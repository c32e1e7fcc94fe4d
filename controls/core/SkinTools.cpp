/*
 * Turns frame and background requests into canvas drawing and keeps the skin whose tools do that
 * drawing. PaintFrame puts the visual state into a field, DrawFrameSides splits the rectangle into
 * lines, and DrawFrameLine reads the field back to pick its colours through StateColor. Dashed
 * lines go through two cached bitmaps that hold only a line or gap mark for each pixel, so a
 * change of colour never invalidates them. Drawing needs a canvas bound by BeginPaint. The manager
 * finds a skin class by name, has it create a skin and owns the result; it exists only between
 * RegisterSkinTools and UnregisterSkinTools.
 */
#include "controls/core/SkinTools.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constinit TUnitLog gLog("SkinTools");
TSkinManager* gManager = nullptr;

// The 8-step patterns of the patterned styles, one bit a step from the first.
constexpr uint8_t kPatterns[] = {
    0,           // fsSolid: no pattern
    0b10101010,  // fsDot       1 0 1 0 1 0 1 0
    0b11110000,  // fsDash      1 1 1 1 0 0 0 0
    0b11111100,  // fsLongDash  1 1 1 1 1 1 0 0
    0b11110110,  // fsDashDot   1 1 1 1 0 1 1 0
};
constexpr int32_t kPatternLength = 32;
// A thicker line would stretch the pattern beyond what a bitmap may hold.
constexpr int32_t kMaxPatternThickness = 1024;

// The first step is the highest bit, and steps wrap after 8. For fsDash (11110000), step 5 shifts
// by 2 and finds 0, a gap; step 9 wraps to step 1, shifts by 6 and finds 1, a line pixel. The
// style must be at most fsDashDot, the last entry of the table.
bool PatternBit(TFrameStyle style, int32_t step) {
  return ((kPatterns[style] >> (7 - (step % 8))) & 1) != 0;
}

// The mask pixels: white for a line step, black for a gap.
constexpr uint32_t kMaskLine = 0xFFFFFFFF;
constexpr uint32_t kMaskGap = 0xFF000000;

TPixelSurface MakeBitmap(int32_t width, int32_t height) {
  TPixelSurface s;
  s.Width = width;
  s.Height = height;
  s.Pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  return s;
}

uint32_t* PixelPtr(TPixelSurface& s, int32_t x, int32_t y) {
  return reinterpret_cast<uint32_t*>(s.Row(y)) + x;
}

// The weight is in 256ths and must lie in 0 to 256: 0 keeps the value, 256 replaces it. Black (0)
// mixed with 0xC0 (192) at 100 gives 0 + 19200 / 256 = 75. Each product is truncated on its own.
uint8_t Mix(uint8_t value, uint8_t with, int32_t weight) {
  return static_cast<uint8_t>(value * (256 - weight) / 256 + with * weight / 256);
}

// Only the three low bytes are mixed; the top byte of the result is 0 whatever the weight.
TColor MixColor(TColor c, TColor with, int32_t weight) {
  TColor out = 0;
  for (int shift = 0; shift < 24; shift += 8)
    out |= static_cast<TColor>(Mix(static_cast<uint8_t>(c >> shift), static_cast<uint8_t>(with >> shift),
                                   weight))
           << shift;
  return out;
}

// The names stand in the order of the sk constants, so a new kind needs its name at the same
// position. The index is not checked here; GetDecl rejects kinds above kLastSkinKind first.
const std::string& DeclName(uint8_t kind) {
  static const std::string names[] = {
      "Панель"_cp,           "Редактор"_cp,         "Кнопка"_cp,
      "Форма"_cp,            "Заголовок формы"_cp,  "Закладка"_cp,
      "Страница"_cp,         "Элемент"_cp,          "Полоса прокрутки"_cp,
      "Заголовок сетки"_cp,  "Панель группировки"_cp, "Панель группировки (легкий стиль)"_cp,
      "Разделитель"_cp,
  };
  return names[kind];
}

}  // namespace

// --- TSkinToolCustom ------------------------------------------------------------------

TSkinToolCustom::TSkinToolCustom() = default;
TSkinToolCustom::~TSkinToolCustom() = default;

// The tool only borrows the canvas, which must live until EndPaint. A caller has to reach EndPaint
// even when painting raises, otherwise the tool stays bound and the next BeginPaint raises.
void TSkinToolCustom::BeginPaint(TCanvas& canvas) {
  if (canvas_ != nullptr) RaiseError("Попытка выполнить двойной BeginPaint"_cp);
  canvas_ = &canvas;
}

void TSkinToolCustom::EndPaint() {
  if (canvas_ == nullptr) RaiseError("Повторный вызов метода"_cp);
  canvas_ = nullptr;
}

TCanvas& TSkinToolCustom::BoundCanvas() const {
  if (canvas_ == nullptr) RaiseError("Повторный вызов метода"_cp);
  return *canvas_;
}

// The steps build on each other in a fixed order: hot, then focused, then blocked, so the grey of
// a blocked control also dims the highlight.
TColor TSkinToolCustom::StateColor(TColor color, TVisualState state, double focusFactor) const {
  TColor c = ResolveColor(color);
  if ((state & vsHot) != 0) {
    TColor hot = 0;
    // The cap keeps a bright byte from carrying into its neighbour: 0xF0 + 20 is 260 and becomes
    // 255.
    for (int shift = 0; shift < 24; shift += 8)
      hot |= static_cast<TColor>(std::min<int32_t>(255, static_cast<int32_t>((c >> shift) & 0xFF) + 20))
             << shift;
    c = hot;
  }
  // A factor of 1, used for frame lines, gives a weight of 200; a factor of 0, used for
  // backgrounds, gives 0, so focus leaves the background as it is.
  const int32_t w = (state & vsFocused) != 0 ? static_cast<int32_t>(Round(200.0L * focusFactor)) : 0;
  c = MixColor(c, ResolveColor(HighlightColor), w);
  if ((state & vsBlocked) != 0) c = MixColor(c, 0xC0C0C0, 100);
  return c;
}

void TSkinToolCustom::GetInnerRect(const TRect& rect, TFrameStyle, TRect& inner, int32_t width,
                                   TSkinBoxSides sides) {
  // Nothing is clamped: a rectangle from 0 to 10 with width 6 on the left and right comes back
  // with Left 6 and Right 4.
  inner = rect;
  if ((sides & fsLeft) != 0) inner.Left += width;
  if ((sides & fsTop) != 0) inner.Top += width;
  if ((sides & fsRight) != 0) inner.Right -= width;
  if ((sides & fsBottom) != 0) inner.Bottom -= width;
}

void TSkinToolCustom::PaintBackground(const TRect& rect, TVisualState state) {
  BoundCanvas().FillRect(rect, StateColor(BackgroundColor, state, 0));
}

void TSkinToolCustom::PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                                 TVisualState state) {
  // DrawFrameSides and DrawFrameLine take no state parameter, so it travels in this field. It is
  // cleared on both ways out, because a line may raise and a later direct call would otherwise
  // draw in the old state.
  frameState_ = state;
  try {
    // fsRaised and fsSunken draw nothing here, whereas a direct call of DrawFrameLine draws them
    // as solid lines.
    if (style <= fsDashDot) DrawFrameSides(rect, style, sides, width);
  } catch (...) {
    frameState_ = 0;
    throw;
  }
  frameState_ = 0;
}

void TSkinToolCustom::DrawFrameSides(const TRect& rect, TFrameStyle style, TSkinBoxSides sides,
                                     int32_t width) {
  if (width < 1) return;
  // Every line runs the full side, so corners are painted twice and the later side wins. Right and
  // Bottom lie just outside the frame: for 0, 0, 100, 40 and width 3 the right line starts at x 97
  // and the bottom line at y 37.
  const int32_t h = rect.Bottom - rect.Top;
  const int32_t w = rect.Right - rect.Left;
  if ((sides & fsLeft) != 0) DrawFrameLine(rect.Left, rect.Top, style, true, width, h);
  if ((sides & fsTop) != 0) DrawFrameLine(rect.Left, rect.Top, style, false, width, w);
  if ((sides & fsRight) != 0) DrawFrameLine(rect.Right - width, rect.Top, style, true, width, h);
  if ((sides & fsBottom) != 0) DrawFrameLine(rect.Left, rect.Bottom - width, style, false, width, w);
}

void TSkinToolCustom::BuildPattern(TFrameStyle style, bool vertical, TColor, TColor) {
  TPixelSurface& pattern = vertical ? vertical_ : horizontal_;
  pattern = vertical ? MakeBitmap(1, kPatternLength) : MakeBitmap(kPatternLength, 1);
  for (int32_t i = 0; i < kPatternLength; ++i)
    *PixelPtr(pattern, vertical ? 0 : i, vertical ? i : 0) = PatternBit(style, i) ? kMaskLine : kMaskGap;
  cachedStyle_ = style;
  cachedVertical_ = vertical ? 1 : 0;
  patternValid_ = true;
  // The stretched bitmap was made from the previous pattern. A thickness of 0 never matches a real
  // line, so the next patterned line has to stretch again.
  stretchedThickness_ = 0;
  ++patternBuilds_;
}

void TSkinToolCustom::DrawFrameLine(int32_t x, int32_t y, TFrameStyle style, bool vertical,
                                    int32_t thickness, int32_t length) {
  if (thickness < 1 || length <= 0) return;
  TCanvas& canvas = BoundCanvas();
  const TColor line = StateColor(FrameColor, frameState_, 1);
  if (style == fsSolid || style > fsDashDot) {
    if (thickness == 1) {
      canvas.Pen.Color = line;
      canvas.Pen.Width = 1;
      canvas.Pen.Style = TPenStyle::psSolid;
      canvas.Pen.Mode = TPenMode::pmCopy;
      canvas.MoveTo(x, y);
      if (vertical) {
        canvas.LineTo(x, y + length);
      } else {
        canvas.LineTo(x + length, y);
      }
    } else if (vertical) {
      canvas.FillRect(TRect{x, y, x + thickness, y + length}, line);
    } else {
      canvas.FillRect(TRect{x, y, x + length, y + thickness}, line);
    }
    return;
  }
  const TColor gap = StateColor(Color, frameState_, 1);
  // One style and orientation is remembered for both bitmaps together, so going from a vertical to
  // a horizontal line rebuilds even in the same style.
  if (!patternValid_ || cachedStyle_ != style || cachedVertical_ != (vertical ? 1 : 0))
    BuildPattern(style, vertical, line, gap);
  if (thickness > kMaxPatternThickness)
    RaiseError(vertical ? "Не удалось прорисовать паттерн вертикальной линии"_cp
                        : "Не удалось прорисовать паттерн горизонтальной линии"_cp);
  // The pattern stretched to the thickness: each step becomes thickness pixels long.
  const TPixelSurface& pattern = vertical ? vertical_ : horizontal_;
  if (stretchedThickness_ != thickness || stretchedVertical_ != vertical) {
    const int32_t longSide = kPatternLength * thickness;
    stretched_ = vertical ? MakeBitmap(thickness, longSide) : MakeBitmap(longSide, thickness);
    // At thickness 3 the block is 96 pixels long, and pixels 6 to 8 all come from step 2. The
    // inner loop repeats the value across the thickness.
    for (int32_t i = 0; i < longSide; ++i) {
      const int32_t step = i / thickness;
      const uint32_t v = *reinterpret_cast<const uint32_t*>(
          pattern.Row(vertical ? step : 0) + (vertical ? 0 : step) * 4);
      for (int32_t j = 0; j < thickness; ++j)
        *PixelPtr(stretched_, vertical ? j : i, vertical ? i : j) = v;
    }
    stretchedThickness_ = thickness;
    stretchedVertical_ = vertical;
  }
  // The block in this line's colours, copied along the line, the last copy cut.
  TPixelSurface block = stretched_;
  // Colouring works on the copy, so stretched_ keeps its marks and can serve the next line in
  // other colours.
  const uint32_t linePixel = PixelOf(line), gapPixel = PixelOf(gap);
  for (std::size_t i = 0; i + 3 < block.Pixels.size(); i += 4) {
    uint32_t* p = reinterpret_cast<uint32_t*>(&block.Pixels[i]);
    *p = *p == kMaskLine ? linePixel : gapPixel;
  }
  const int32_t blockLength = vertical ? block.Height : block.Width;
  // Each line starts at step 0 of the pattern. With thickness 2 the block is 64 long, so a line of
  // 100 takes a copy of 64 and one of 36.
  for (int32_t done = 0; done < length; done += blockLength) {
    const int32_t n = std::min(blockLength, length - done);
    if (vertical) {
      canvas.BitBlt(x, y + done, thickness, n, block, 0, 0);
    } else {
      canvas.BitBlt(x + done, y, n, thickness, block, 0, 0);
    }
  }
}

// --- TCustomGroupBoxSkin -----------------------------------------------------------------

void TCustomGroupBoxSkin::GetCaptionRect(const TRect& rect, TRect& caption) {
  // Any alignment other than 1 or 2 counts as left. In a rectangle from 0 to 200 with a caption
  // width of 60 and an indent of 10, left gives 10 to 70, centre 70 to 130 (the indent is ignored)
  // and right 130 to 190.
  int32_t left = rect.Left + CaptionIndent;
  if (CaptionAlignment == 1) left = rect.Left + (rect.Right - rect.Left) / 2 - CaptionWidth / 2;
  if (CaptionAlignment == 2) left = rect.Right - CaptionIndent - CaptionWidth;
  caption = TRect{left, rect.Top, left + CaptionWidth, rect.Top + CaptionHeight};
}

// --- TSkinCustom ---------------------------------------------------------------------------

TSkinCustom::TSkinCustom() = default;
TSkinCustom::~TSkinCustom() = default;

void TSkinCustom::SetTool(uint8_t kind, std::unique_ptr<TSkinToolCustom> tool) {
  // Kinds skipped by the growth hold null, which GetTool returns just as it does for a kind past
  // the end.
  if (tools_.size() <= kind) tools_.resize(static_cast<std::size_t>(kind) + 1);
  tools_[kind] = std::move(tool);
}

TSkinToolCustom* TSkinCustom::GetTool(uint8_t kind) const {
  return kind < tools_.size() ? tools_[kind].get() : nullptr;
}

// --- TSkinManager --------------------------------------------------------------------------

TSkinManager::TSkinManager() : classes_(freeKeep), onSkinChanged_(std::make_unique<TSignal>()) {}

TSkinManager::~TSkinManager() = default;

void TSkinManager::RegisterSkin(const TSkinClass& skinClass) {
  // The map holds untyped pointers, hence the cast; GetSkinClass and SelectSkin read them back as
  // const. The class object must outlive its use by the manager.
  classes_.SetValue(skinClass.Name, const_cast<TSkinClass*>(&skinClass));
}

void TSkinManager::SetSkin(std::unique_ptr<TSkinCustom> skin) {
  // The old skin and its tools are gone before the signal fires, so handlers already see the new
  // skin and tool pointers fetched earlier are dead. A null skin is accepted and leaves no current
  // one.
  current_ = std::move(skin);
  onSkinChanged_->Fire();
}

void TSkinManager::SelectSkin(std::string_view name) {
  // Choosing the current skin again fires no signal and keeps its tools.
  if (current_ != nullptr && current_->GetName() == name) return;
  const auto* skinClass = static_cast<const TSkinClass*>(classes_.GetValue(name));
  if (skinClass == nullptr) {
    gLog.WriteOrByName(Format("Скин не найден: %s"_cp, {name}));
    return;
  }
  SetSkin(skinClass->Create());
}

std::string TSkinManager::GetSkinName() const {
  return current_ != nullptr ? std::string(current_->GetName()) : std::string();
}

int32_t TSkinManager::GetSkinCount() const { return classes_.Count(); }

const TSkinClass& TSkinManager::GetSkinClass(int32_t index) const {
  if (index < 0 || index >= classes_.Count())
    throw EListError(Format("List index out of bounds (%d)", {index}));
  return *static_cast<const TSkinClass*>(classes_.GetRec(index)->Value);
}

TSkinToolCustom* TSkinManager::GetTool(uint8_t kind) const {
  return current_ != nullptr ? current_->GetTool(kind) : nullptr;
}

const TSkinDecl& TSkinManager::GetDecl(uint8_t kind) {
  if (kind > kLastSkinKind) RaiseError("Неопределенный тип скина"_cp);
  if (declarations_.size() <= kind) declarations_.resize(static_cast<std::size_t>(kind) + 1);
  // Declarations are made on first request. Each is allocated separately, so a returned reference
  // stays valid when the vector grows later.
  if (declarations_[kind] == nullptr) {
    auto decl = std::make_unique<TSkinDecl>();
    decl->Name = DeclName(kind);
    decl->Kind = kind;
    declarations_[kind] = std::move(decl);
  }
  return *declarations_[kind];
}

TSkinManager& SkinManager() {
  if (gManager == nullptr) RaiseError("Менеджер скинов не создан"_cp);
  return *gManager;
}

TSkinManager* SkinManagerOrNull() { return gManager; }

void RegisterSkinTools() {
  gLog.Open();
  // A repeated call keeps the existing manager with its registered classes and current skin.
  if (gManager == nullptr) gManager = new TSkinManager();
}

void UnregisterSkinTools() {
  delete gManager;
  // Clearing the pointer makes SkinManager raise from here on and lets a later RegisterSkinTools
  // make a new manager, in which skin classes must be registered again.
  gManager = nullptr;
  gLog.Close();
}

// --- Helpers --------------------------------------------------------------------------------

TColor ParseColorText(std::string_view text, TColor defaultColor) {
  const std::string s = Trim(text);
  if (s.size() != 7) return defaultColor;
  auto hex = [&](std::size_t at) {
    return static_cast<TColor>(StrToInt("$" + s.substr(at, 2)));
  };
  // Red goes into the lowest byte, the reverse of the text order: "#FF8000" gives 0xFF, 0x80 and
  // 0x00, which combine to 0x0080FF.
  return hex(1) | (hex(3) << 8) | (hex(5) << 16);
}

void FillGradient(TCanvas& canvas, const TRect& rect, TColor color1, int32_t direction, TColor color2) {
  if (direction != 0 && direction != 1) return;
  canvas.GradientFill(rect, ResolveColor(color1), ResolveColor(color2), direction == 1);
}

void FillBitmapGradient(TColor color1, TColor color2, TPixelSurface& bitmap) {
  TCanvas canvas(bitmap);
  FillGradient(canvas, TRect{0, 0, bitmap.Width, bitmap.Height}, color1, 1, color2);
}

}  // namespace zn
