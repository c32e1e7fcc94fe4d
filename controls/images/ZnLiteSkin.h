// The lite skin ("Легкий"): a flat look chosen by name. Edits, tabs, pages, form
// headers, scroll bars and splitters paint as plain panels; buttons and headers show a
// one-pixel bevel; forms and group boxes paint as under the standard skin.
//
// Main thread only, like all painting.
#pragma once

#include <string_view>

#include "controls/core/SkinTools.h"

namespace zn {

// Flat background; a one-pixel bevel for fsRaised and fsSunken.
class TSkinToolPanel : public TSkinToolCustom {
  ZN_CLASS(TSkinToolPanel, TSkinToolCustom)

 public:
  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
  void GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                    TSkinBoxSides sides) override;
};

class TSkinToolForm : public TSkinToolCustom {
  ZN_CLASS(TSkinToolForm, TSkinToolCustom)

 public:
  void PaintBackground(const TRect& rect, TVisualState state) override;
  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
  void GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                    TSkinBoxSides sides) override;
};

// Raised when up, sunken when down, always one pixel.
class TSkinToolButton : public TSkinToolPanel {
  ZN_CLASS(TSkinToolButton, TSkinToolPanel)

 public:
  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
  void GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                    TSkinBoxSides sides) override;
};

// The panel's frame, with no line-style frame in state 0.
class TSkinToolItem : public TSkinToolPanel {
  ZN_CLASS(TSkinToolItem, TSkinToolPanel)

 public:
  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
};

// Always raised, one pixel.
class TSkinToolHeader : public TSkinToolPanel {
  ZN_CLASS(TSkinToolHeader, TSkinToolPanel)

 public:
  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
  void GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                    TSkinBoxSides sides) override;
};

// A group box with square corners.
class TSkinToolGroupBox : public TCustomGroupBoxSkin {
  ZN_CLASS(TSkinToolGroupBox, TCustomGroupBoxSkin)

 public:
  TSkinToolGroupBox();

  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
  void GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                    TSkinBoxSides sides) override;
};

// The light style's title line.
class TSkinToolGroupBoxLite : public TCustomGroupBoxSkin {
  ZN_CLASS(TSkinToolGroupBoxLite, TCustomGroupBoxSkin)

 public:
  TSkinToolGroupBoxLite();

  void PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                  TVisualState state) override;
  void GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                    TSkinBoxSides sides) override;
};

class TSkinLite : public TSkinCustom {
  ZN_CLASS(TSkinLite, TSkinCustom)

 public:
  TSkinLite();
  std::string_view GetName() const override;
  static const TSkinClass& SkinClass();
};

// Registers the lite skin (needs the skin manager); the current skin stays.
void RegisterLiteSkin();

}  // namespace zn
