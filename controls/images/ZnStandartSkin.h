// The standard skin ("Стандартный"): gradient buttons and tabs, rounded edits with a
// focus mark, silver forms, blue item selections, grid headers, group boxes with cut
// corners and splitters with grip dots. It is the current skin from start-up.
//
// Every tool draws with one-pixel solid pens whose last point is not painted; a tool
// that calls DrawFrameSides itself sets FrameColor to the colour it wants for the call
// and restores it afterwards, since the frame state is 0 there. The helpers at the end
// are shared with the lite skin, whose panel and form tools paint the same way.
//
// Main thread only, like all painting.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/core/SkinTools.h"

namespace zn {

// Flat background; a one-pixel light and dark bevel for fsRaised and fsSunken.
class TNewPanelSkin : public TSkinToolCustom {
  ZN_CLASS(TNewPanelSkin, TSkinToolCustom)

 public:
  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
  void GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                    TSkinBoxSides sides) override;
};

// The form: a silver background whatever the colour, a two-ring bevel and silver rings.
class TPanelSkin : public TSkinToolCustom {
  ZN_CLASS(TPanelSkin, TSkinToolCustom)

 public:
  void PaintBackground(const TRect& rect, TVisualState state) override;
  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
  void GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                    TSkinBoxSides sides) override;
};

// An edit: a focus triangle in the bottom right corner and an outline that turns to the
// highlight colour when focused.
class TEditSkin : public TSkinToolCustom {
  ZN_CLASS(TEditSkin, TSkinToolCustom)

 public:
  void PaintBackground(const TRect& rect, TVisualState state) override;
  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
  void GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                    TSkinBoxSides sides) override;
};

class TRoundedEditSkin : public TEditSkin {
  ZN_CLASS(TRoundedEditSkin, TEditSkin)

 public:
  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
};

// A button: a vertical gradient that follows down and hot, flat when blocked.
class TButtonSkin : public TNewPanelSkin {
  ZN_CLASS(TButtonSkin, TNewPanelSkin)

 public:
  void PaintBackground(const TRect& rect, TVisualState state) override;
  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
  void GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                    TSkinBoxSides sides) override;
};

class TRoundedButtonSkin : public TButtonSkin {
  ZN_CLASS(TRoundedButtonSkin, TButtonSkin)

 public:
  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
};

// A form header: a gradient from the lightened to the darkened background colour.
class TFormCaptionSkin : public TSkinToolCustom {
  ZN_CLASS(TFormCaptionSkin, TSkinToolCustom)

 public:
  void PaintBackground(const TRect& rect, TVisualState state) override;
};

class TScrollBarSkin : public TSkinToolCustom {
  ZN_CLASS(TScrollBarSkin, TSkinToolCustom)
};

// A list or menu item: selection and press by stretching prepared 1 x 40 gradients; the
// selected one is rebuilt only when the background colour changes.
class TItemSkin : public TSkinToolCustom {
  ZN_CLASS(TItemSkin, TSkinToolCustom)

 public:
  TItemSkin();

  void PaintBackground(const TRect& rect, TVisualState state) override;
  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
  void GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                    TSkinBoxSides sides) override;

  // How often the selected gradient was built (once at creation, then per colour change).
  int32_t SelectedBuilds() const { return selectedBuilds_; }

 private:
  void BuildSelected(TColor color);

  TPixelSurface selected_;
  TPixelSurface pressed_;
  TColor selectedFor_ = 0;
  int32_t selectedBuilds_ = 0;
};

class TGridHeaderSkin : public TButtonSkin {
  ZN_CLASS(TGridHeaderSkin, TButtonSkin)

 public:
  TGridHeaderSkin();

  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
  void GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                    TSkinBoxSides sides) override;
};

// A group box: a frame with cut corners, open where the caption stands.
class TGroupBoxSkin : public TCustomGroupBoxSkin {
  ZN_CLASS(TGroupBoxSkin, TCustomGroupBoxSkin)

 public:
  TGroupBoxSkin();

  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
  void GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                    TSkinBoxSides sides) override;
};

// A group box in the light style: a title line and no box.
class TLiteGroupBoxSkin : public TCustomGroupBoxSkin {
  ZN_CLASS(TLiteGroupBoxSkin, TCustomGroupBoxSkin)

 public:
  TLiteGroupBoxSkin();

  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
  void GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                    TSkinBoxSides sides) override;
};

// A splitter: the panel's fill with a row of grip dots along its longer side.
class TSpacerSkin : public TNewPanelSkin {
  ZN_CLASS(TSpacerSkin, TNewPanelSkin)

 public:
  void PaintBackground(const TRect& rect, TVisualState state) override;
  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
};

class TSkinStandart : public TSkinCustom {
  ZN_CLASS(TSkinStandart, TSkinCustom)

 public:
  TSkinStandart();
  std::string_view GetName() const override;
  static const TSkinClass& SkinClass();
};

// Registers the standard skin and makes it current (needs the skin manager).
void RegisterStandardSkin();

// --- Painting shared by the skins ----------------------------------------------------------

namespace skinpaint {

// A one-pixel solid pen line; the last point is not painted.
void Line(TCanvas& canvas, TColor color, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// A chain of one-pixel lines through the points; the last point is not painted.
void Chain(TCanvas& canvas, TColor color, const std::vector<TPoint>& points);
// The panel tool's frame: line styles through the base tool, fsRaised and fsSunken as a
// one-pixel bevel; other styles draw nothing.
void PanelFrame(TSkinToolCustom& tool, TCanvas& canvas, const TRect& rect, TFrameStyle style,
                int32_t width, TSkinBoxSides sides, TVisualState state);
void PanelInnerRect(TSkinToolCustom& tool, const TRect& rect, TFrameStyle style, TRect& inner,
                    int32_t width, TSkinBoxSides sides);
void FormBackground(TCanvas& canvas, const TRect& rect);
void FormFrame(TSkinToolCustom& tool, TCanvas& canvas, const TRect& rect, TFrameStyle style,
               int32_t width, TSkinBoxSides sides, TVisualState state);
void FormInnerRect(TSkinToolCustom& tool, const TRect& rect, TFrameStyle style, TRect& inner,
                   int32_t width, TSkinBoxSides sides);
// Group box frames: cut or square corners, and the light style's title line.
void GroupBoxFrame(TCustomGroupBoxSkin& tool, TCanvas& canvas, const TRect& rect, bool cutCorners);
void GroupBoxInnerRect(TCustomGroupBoxSkin& tool, const TRect& rect, TFrameStyle style, TRect& inner,
                       TSkinBoxSides sides);
void LightGroupBoxFrame(TCustomGroupBoxSkin& tool, TCanvas& canvas, const TRect& rect);
void LightGroupBoxInnerRect(TCustomGroupBoxSkin& tool, const TRect& rect, TRect& inner);

}  // namespace skinpaint

}  // namespace zn
