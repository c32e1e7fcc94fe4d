// Skins: the painting tools through which controls draw their frames and backgrounds.
//
// The skin manager (one, made by InitializeControls) knows the registered skin classes by
// name and holds the current skin; a skin holds one tool per skin kind. A control takes
// the current skin's tool of its kind at every paint, binds it to the canvas
// (BeginPaint), sets the tool's colours, lets it paint and unbinds it (EndPaint); so a new
// skin takes effect at each control's next repaint. Without a current skin there is no
// tool and controls paint neither frame nor background.
//
// The base tool draws frame lines: a solid line is a pen line (thickness 1) or a filled
// rectangle; a patterned line repeats an 8-step pattern (1 line pixel, 0 the gap in the
// control's colour) four times in a 32-pixel bitmap, stretched to the thickness (each
// step becomes thickness pixels long) and copied along the line. The bitmaps are kept and
// rebuilt only when the style or the orientation changes. A tool is bound to one canvas
// at a time.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/platform/Canvas.h"
#include "foundation/Lists.h"
#include "foundation/Signals.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

// --- Kinds, styles, sides, states ---------------------------------------------------

enum TFrameStyle : uint8_t { fsSolid, fsDot, fsDash, fsLongDash, fsDashDot, fsRaised, fsSunken };
inline constexpr uint8_t kFrameStyleCount = 7;

// TSkinBoxSides: a set of sides, one bit each.
using TSkinBoxSides = uint8_t;
inline constexpr TSkinBoxSides fsLeft = 1;
inline constexpr TSkinBoxSides fsTop = 2;
inline constexpr TSkinBoxSides fsRight = 4;
inline constexpr TSkinBoxSides fsBottom = 8;
inline constexpr TSkinBoxSides kAllSides = fsLeft | fsTop | fsRight | fsBottom;

// Visual state bits.
using TVisualState = uint8_t;
inline constexpr TVisualState vsDown = 1;
inline constexpr TVisualState vsFocused = 2;
inline constexpr TVisualState vsHot = 4;
inline constexpr TVisualState vsBlocked = 8;

// Skin kinds.
inline constexpr uint8_t skPanel = 0;
inline constexpr uint8_t skEditor = 1;
inline constexpr uint8_t skButton = 2;
inline constexpr uint8_t skForm = 3;
inline constexpr uint8_t skFormHeader = 4;
inline constexpr uint8_t skTab = 5;
inline constexpr uint8_t skPage = 6;
inline constexpr uint8_t skItem = 7;
inline constexpr uint8_t skScrollBar = 8;
inline constexpr uint8_t skGridHeader = 9;
inline constexpr uint8_t skGroupBox = 10;
inline constexpr uint8_t skGroupBoxLight = 11;
inline constexpr uint8_t skSplitter = 12;
inline constexpr uint8_t kLastSkinKind = skSplitter;

// --- Tools -------------------------------------------------------------------------

class TSkinToolCustom : public TObject {
  ZN_CLASS(TSkinToolCustom, TObject)

 public:
  TSkinToolCustom();
  ~TSkinToolCustom() override;

  // Binds the tool ("Попытка выполнить двойной BeginPaint" when bound already).
  void BeginPaint(TCanvas& canvas);
  // Unbinds it ("Повторный вызов метода" when not bound).
  void EndPaint();
  TCanvas* Canvas() const { return canvas_; }

  virtual void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                          TVisualState state);
  // The rectangle shrunk by width on each side of sides (the style is not used).
  virtual void GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                            TSkinBoxSides sides);
  // Fills the rectangle in StateColor(BackgroundColor, state, 0).
  virtual void PaintBackground(const TRect& rect, TVisualState state);

  // The colour for a visual state: hot lightens each byte by 20, focused mixes in the
  // highlight colour by round(200 x focusFactor)/256, blocked mixes in 0xC0C0C0 by 100/256.
  TColor StateColor(TColor color, TVisualState state, double focusFactor) const;
  // The lines of PaintFrame for the sides, in the current frame state.
  void DrawFrameSides(const TRect& rect, TFrameStyle style, TSkinBoxSides sides, int32_t width);
  // One frame line from (x, y) along its length; the thickness runs right or down.
  void DrawFrameLine(int32_t x, int32_t y, TFrameStyle style, bool vertical, int32_t thickness,
                     int32_t length);

  TColor FrameColor = 0x000000;
  TColor Color = 0xF0F0F0;
  TColor BackgroundColor = 0xC0C0C0;
  TColor HighlightColor = 0xE06828;
  TColor ParentColor = 0;

  TVisualState FrameState() const { return frameState_; }
  // How often the pattern bitmaps were built (they are kept between lines).
  int32_t PatternBuilds() const { return patternBuilds_; }

 protected:
  TCanvas& BoundCanvas() const;

 private:
  void BuildPattern(TFrameStyle style, bool vertical, TColor line, TColor gap);

  TCanvas* canvas_ = nullptr;
  TPixelSurface horizontal_;  // 32 x 1
  TPixelSurface vertical_;    // 1 x 32
  TPixelSurface stretched_;
  uint8_t cachedStyle_ = 0;
  uint8_t cachedVertical_ = 0;
  bool patternValid_ = false;
  TColor cachedLine_ = 0;
  TColor cachedGap_ = 0;
  int32_t stretchedThickness_ = 0;
  bool stretchedVertical_ = false;
  TVisualState frameState_ = 0;
  int32_t patternBuilds_ = 0;
};

// A group box's tool: the caption box inside its rectangle.
class TCustomGroupBoxSkin : public TSkinToolCustom {
  ZN_CLASS(TCustomGroupBoxSkin, TSkinToolCustom)

 public:
  virtual void GetCaptionRect(const TRect& rect, TRect& caption);

  int32_t CaptionWidth = 0;
  int32_t CaptionHeight = 0;
  uint8_t CaptionAlignment = 0;  // 0 left, 1 centre, 2 right
  int32_t CaptionIndent = 10;
};

// --- Skins and the manager ------------------------------------------------------------

class TSkinCustom : public TObject {
  ZN_CLASS(TSkinCustom, TObject)

 public:
  TSkinCustom();
  ~TSkinCustom() override;

  // The skin's name, as its class registers it.
  virtual std::string_view GetName() const = 0;

  // The list grows to the kind; the tool is owned (one there before is freed).
  void SetTool(uint8_t kind, std::unique_ptr<TSkinToolCustom> tool);
  // nullptr when the skin has no tool of the kind.
  TSkinToolCustom* GetTool(uint8_t kind) const;

 private:
  std::vector<std::unique_ptr<TSkinToolCustom>> tools_;
};

// A skin class: its name (GetName) and its virtual constructor, which makes the skin
// with its tools.
struct TSkinClass {
  std::string_view Name;
  std::unique_ptr<TSkinCustom> (*Create)();
};

class TSkinDecl : public TObject {
  ZN_CLASS(TSkinDecl, TObject)

 public:
  std::string Name;
  uint8_t Kind = 0;
};

class TSkinManager : public TObject {
  ZN_CLASS(TSkinManager, TObject)

 public:
  TSkinManager();
  ~TSkinManager() override;

  // The class is kept (not copied) under its name; a later class of the same name
  // replaces it.
  void RegisterSkin(const TSkinClass& skinClass);
  // Frees the current skin, keeps the new one and fires OnSkinChanged.
  void SetSkin(std::unique_ptr<TSkinCustom> skin);
  // Makes the named skin current when it is not already; an unknown name keeps the
  // current skin (written to the log).
  void SelectSkin(std::string_view name);
  // Empty without a current skin.
  std::string GetSkinName() const;
  TSkinCustom* CurrentSkin() const { return current_.get(); }
  // The registered classes in name order.
  int32_t GetSkinCount() const;
  const TSkinClass& GetSkinClass(int32_t index) const;
  // The current skin's tool of the kind; nullptr without a skin or tool.
  TSkinToolCustom* GetTool(uint8_t kind) const;
  // The declaration of a kind ("Неопределенный тип скина" above 12).
  const TSkinDecl& GetDecl(uint8_t kind);
  // The kinds offered for choice: 0 to 11.
  int32_t GetDeclCount() const { return 12; }

  TSignal& OnSkinChanged() { return *onSkinChanged_; }

 private:
  TStrMap classes_;  // name -> const TSkinClass*, not owned
  std::unique_ptr<TSkinCustom> current_;
  std::vector<std::unique_ptr<TSkinDecl>> declarations_;
  std::unique_ptr<TSignal> onSkinChanged_;
};

// The manager made by InitializeControls ("Менеджер скинов не создан" outside it).
TSkinManager& SkinManager();
TSkinManager* SkinManagerOrNull();
void RegisterSkinTools();
void UnregisterSkinTools();

// --- Helpers -----------------------------------------------------------------------

// A colour from "#RRGGBB" (trimmed of blanks, exactly 7 characters, the first not
// checked); any other length gives the default; characters that are not hexadecimal
// raise the number conversion error.
TColor ParseColorText(std::string_view text, TColor defaultColor);
// A two-colour linear gradient over the rectangle: direction 0 left to right, 1 top to
// bottom; any other direction draws nothing. System colours are resolved.
void FillGradient(TCanvas& canvas, const TRect& rect, TColor color1, int32_t direction, TColor color2);
// FillGradient over the whole bitmap, top to bottom.
void FillBitmapGradient(TColor color1, TColor color2, TPixelSurface& bitmap);

}  // namespace zn
