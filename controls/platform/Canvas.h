// The canvas: every drawing of the control set goes through it.
//
// A canvas draws onto 32-bit pixels: bytes blue, green, red, alpha, rows from the top,
// each row `stride` bytes (a TPixelSurface, any buffer of that layout, or a cairo image
// surface of format ARGB32 or RGB24). Window pixels are opaque, so premultiplied and plain
// values are the same. The canvas does not own the pixels; they must outlive it.
//
// Coordinates. Calls take logical coordinates; a pixel at logical (x, y) lies at device
// (x + Origin.X, y + Origin.Y). Rectangles exclude their right and bottom edges.
//
// Clipping has two levels. The base clip (SetBaseClip, device coordinates) is what the
// owner of the surface allows, for example the update region of a paint pass; drawing
// code cannot widen it. The clip region (SelectClipRect/SelectClipRegion/
// IntersectClipRect/ExcludeClipRect, logical coordinates) narrows it further; ResetClip
// removes it. Nothing is ever drawn outside the surface. ClipRect answers the bounding
// box of what may be drawn, in logical coordinates.
//
// Drawing state: Pen (lines and outlines), Brush (fills, text background), Font (text)
// are plain fields read at each call; the canvas keeps the pen position of MoveTo/LineTo.
// Save/Restore keep and bring back all of it (state, origin and clip).
//
// Pixel rules, with smoothing off (the default):
//   - FillRect(1, 1, 4, 3) colours exactly the 6 pixels x 1..3, y 1..2.
//   - Rectangle(0, 0, 10, 10) with a one-pixel pen outlines rows and columns 0 and 9 and
//     fills x, y 1..8 with the brush; FrameRect draws the same outline with the brush.
//   - LineTo draws from the pen position to the point and leaves the end point out.
//   - Pen styles by pixel runs along the line: dash 18 on 6 off, dot 3/3, dash-dot
//     9/6/3/6, dash-dot-dot 9/3/3/3/3/3; clear draws nothing. Pen modes copy, xor (pixel
//     xor pen colour), not (pixel inverted).
//   - Shapes (Ellipse, RoundRect, Polygon, paths) cover the pixels whose centres lie
//     inside; with SetSmoothing(true) their edges are smoothed.
//   - StretchBlt picks the nearest source pixel: a 32 x 1 pattern stretched to 96 x 3
//     repeats each pixel as a 3 x 3 block.
//
// Text. Strings are CP1251, one byte one character. A font is named as the system names
// it ("Tahoma", "MS Sans Serif", "Arial", "Small Fonts", "Courier New", "Time New Roman",
// or any family fontconfig knows) with a size in points (an em of round(size * 96 / 72)
// pixels) or a height in pixels. Text is drawn with grey smoothing, no hinting, glyphs on
// whole pixels, no kerning and no ligatures, so the extent of a string is the sum of the
// advances of its characters. TextOut draws with its top-left corner at the point; with a
// solid brush the text cell is filled with the brush colour first, with a clear brush
// only the glyphs are drawn. Font.Orientation 900 turns text by 90 degrees counter-
// clockwise around the point (it then runs upwards). Bytes below 0x20 draw nothing and
// take no room.
//
// Main thread only.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/platform/Colors.h"
#include "controls/platform/Region.h"
#include "foundation/platform/Types.h"

namespace zn {

struct TPixelSurface;

enum class TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum class TPenMode : uint8_t { pmCopy, pmXor, pmNot };
enum class TBrushStyle : uint8_t { bsSolid, bsClear };

struct TPen {
  TColor Color = clBlack;
  int32_t Width = 1;
  TPenStyle Style = TPenStyle::psSolid;
  TPenMode Mode = TPenMode::pmCopy;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

// Font style bits.
inline constexpr uint8_t fsBold = 0x01;
inline constexpr uint8_t fsItalic = 0x02;
inline constexpr uint8_t fsUnderline = 0x04;
inline constexpr uint8_t fsStrikeOut = 0x08;

struct TFont {
  std::string Name = "Tahoma";
  // Points; used when Height is 0.
  int32_t Size = 8;
  // Pixels of the em when not 0 (its absolute value: the negative form is the em, as
  // the system writes it, and a positive one is taken the same way).
  int32_t Height = 0;
  TColor Color = clWindowText;
  uint8_t Style = 0;
  // Tenths of a degree counter-clockwise: 0, 900, 1800 or 2700 (others count as 0).
  int32_t Orientation = 0;

  // The em in pixels.
  int32_t EmPixels() const;
  friend bool operator==(const TFont&, const TFont&) = default;
};

// The largest em that fonts read from outside (stored settings) are given, in pixels.
inline constexpr int32_t kMaxFontPixels = 2048;

// The metrics of the selected font, in whole pixels.
struct TTextMetric {
  int32_t Height = 0;  // Ascent + Descent: the height of a line
  int32_t Ascent = 0;  // from the top of the cell to the baseline
  int32_t Descent = 0;
  int32_t InternalLeading = 0;  // Height - em
  int32_t ExternalLeading = 0;
  int32_t AveCharWidth = 0;  // the advance of "x"
  int32_t MaxCharWidth = 0;  // the widest advance of the 256 characters
};

// DrawText formats.
inline constexpr uint32_t DT_TOP = 0x0;
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_WORDBREAK = 0x10;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_NOCLIP = 0x100;
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
inline constexpr uint32_t DT_WORD_ELLIPSIS = 0x40000;

// BitBlt operations.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr uint32_t SRCPAINT = 0x00EE0086;   // source or destination
inline constexpr uint32_t SRCAND = 0x008800C6;     // source and destination
inline constexpr uint32_t SRCINVERT = 0x00660046;  // source xor destination
inline constexpr uint32_t DSTINVERT = 0x00550009;  // destination inverted

class TCanvas {
 public:
  // Over a surface of the control set (its Pixels must keep their size).
  explicit TCanvas(TPixelSurface& surface);
  // Over any buffer of the pixel layout; stride is the byte distance of two rows (at
  // least width x 4, a multiple of 4).
  TCanvas(uint8_t* pixels, int32_t width, int32_t height, int32_t stride);
  // Over a cairo image surface of format ARGB32 or RGB24 (referenced while the canvas
  // lives); another format raises.
  explicit TCanvas(cairo_surface_t* surface);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  int32_t Width() const;
  int32_t Height() const;
  uint8_t* Bits() const;
  int32_t Stride() const;

  // Drawing state.
  TPen Pen;
  TBrush Brush;
  TFont Font;

  // Smoothed edges for shapes, paths and wide lines (off by default).
  void SetSmoothing(bool on);
  bool Smoothing() const;

  // Origin: logical (0, 0) in device pixels.
  void SetOrigin(const TPoint& origin);
  TPoint Origin() const;
  void OffsetOrigin(int32_t dx, int32_t dy);

  // Clipping (see the opening note).
  void SetBaseClip(const TRegion& deviceRegion);
  void ClearBaseClip();
  void SelectClipRect(const TRect& rect);
  void SelectClipRegion(const TRegion& region);
  void IntersectClipRect(const TRect& rect);
  void ExcludeClipRect(const TRect& rect);
  void ResetClip();
  // The clip region in logical coordinates; false when none is selected.
  bool GetClipRegion(TRegion& region) const;
  // What may be drawn, in logical coordinates: base clip, clip region and surface.
  TRegion VisibleRegion() const;
  TRect ClipRect() const;
  bool RectVisible(const TRect& rect) const;

  // Keeps pen, brush, font, pen position, smoothing, origin and clip; Restore brings
  // back the last kept state (nothing when none is kept).
  void Save();
  void Restore();

  // Rectangles and shapes.
  void FillRect(const TRect& rect);
  void FillRect(const TRect& rect, TColor color);
  void FrameRect(const TRect& rect);
  void InvertRect(const TRect& rect);
  void Rectangle(const TRect& rect);
  void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Rectangle(TRect{left, top, right, bottom});
  }
  void RoundRect(const TRect& rect, int32_t ellipseWidth, int32_t ellipseHeight);
  void Ellipse(const TRect& rect);
  void Polygon(const std::vector<TPoint>& points);
  void Polyline(const std::vector<TPoint>& points);
  void MoveTo(int32_t x, int32_t y);
  void LineTo(int32_t x, int32_t y);
  TPoint PenPos() const;
  // The focus rectangle: every other pixel of the outline inverted, from the top-left.
  void DrawFocusRect(const TRect& rect);
  // A two-colour linear gradient over the rectangle, opaque: vertical false left to
  // right, true top to bottom.
  void GradientFill(const TRect& rect, TColor from, TColor to, bool vertical);

  // Pixels: the colour 0x00BBGGRR at a logical point. Outside the surface a read gives
  // 0xFFFFFFFF and a write does nothing; a write obeys the clip.
  TColor GetPixel(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, TColor color);

  // Paths: between BeginPath and EndPath figures are collected (make no other drawing
  // call meanwhile); then
  // FillPath (brush), StrokePath (pen) or StrokeAndFillPath draw them and drop the path.
  // Angles are degrees, clockwise from the x axis on the screen.
  void BeginPath();
  void PathMoveTo(double x, double y);
  void PathLineTo(double x, double y);
  // An arc of the ellipse inscribed in (x, y, width, height), from startAngle sweeping
  // sweepAngle; joined by a line to the current point of the figure.
  void PathArc(double x, double y, double width, double height, double startAngle,
               double sweepAngle);
  void PathRectangle(double x, double y, double width, double height);
  void PathEllipse(double x, double y, double width, double height);
  void CloseFigure();
  void EndPath();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  // Fills the path with a colour of the alpha (0 clear, 255 opaque) over what is there.
  void FillPathAlpha(TColor color, uint8_t alpha);
  // Fills the path with a linear gradient over the rectangle (left to right, or top to
  // bottom when vertical), each end colour with its alpha.
  void FillPathGradient(const TRect& rect, TColor from, uint8_t fromAlpha, TColor to,
                        uint8_t toAlpha, bool vertical);

  // Copies. The source is another canvas (its device pixels, origin applied) or a pixel
  // surface; overlapping copies within one canvas are safe.
  void BitBlt(int32_t x, int32_t y, int32_t width, int32_t height, const TCanvas& source,
              int32_t sourceX, int32_t sourceY, uint32_t rop = SRCCOPY);
  void BitBlt(int32_t x, int32_t y, int32_t width, int32_t height,
              const TPixelSurface& source, int32_t sourceX, int32_t sourceY,
              uint32_t rop = SRCCOPY);
  // Nearest-neighbour scaling of the source rectangle onto the target rectangle.
  void StretchBlt(const TRect& target, const TCanvas& source, const TRect& sourceRect);
  void StretchBlt(const TRect& target, const TPixelSurface& source, const TRect& sourceRect);
  // Source over the canvas: each source pixel premultiplied by its own alpha when
  // sourceAlpha is set (else taken as opaque), then weighted by constantAlpha (0..255);
  // scaled by nearest neighbour when the rectangles differ.
  void AlphaBlend(const TRect& target, const TCanvas& source, const TRect& sourceRect,
                  uint8_t constantAlpha, bool sourceAlpha);
  void AlphaBlend(const TRect& target, const TPixelSurface& source, const TRect& sourceRect,
                  uint8_t constantAlpha, bool sourceAlpha);

  // Text.
  void TextOut(int32_t x, int32_t y, std::string_view text);
  // TextOut clipped to the rectangle as well; with a solid brush the whole rectangle is
  // filled with the brush colour first.
  void TextRect(const TRect& rect, int32_t x, int32_t y, std::string_view text);
  TSize TextExtent(std::string_view text);
  int32_t TextWidth(std::string_view text) { return TextExtent(text).cx; }
  int32_t TextHeight(std::string_view text) { return TextExtent(text).cy; }
  TTextMetric GetTextMetrics();
  // The extent of the text; fit (when given) receives how many leading characters fit
  // within maxExtent, and extents (when given) the extent after each character.
  TSize GetTextExtentExPoint(std::string_view text, int32_t maxExtent, int32_t* fit,
                             std::vector<int32_t>* extents);
  // Draws (or with DT_CALCRECT measures into rect) formatted text; answers the height
  // of the text, or with DT_VCENTER/DT_BOTTOM the distance from rect's top to its bottom.
  // "&" is drawn as it stands. Lines break at CR, LF and CR LF unless DT_SINGLELINE.
  int32_t DrawText(std::string_view text, TRect& rect, uint32_t format);

  // Drawing with cairo directly: BeginCairo gives a context over the pixels with the
  // canvas's clip and origin applied (smoothing as SetSmoothing says); EndCairo flushes
  // it back. Between the two, draw only through that context.
  cairo_t* BeginCairo();
  void EndCairo();

  // The canvas's internals, defined where they are drawn with (not for other code).
  struct TState;

 private:
  std::unique_ptr<TState> state_;
};

}  // namespace zn
