/*
 * Builds the lite skin from small tools that do no drawing of their own: each passes its rectangle
 * and itself to the shared skinpaint functions, after fixing or dropping the style, width or state
 * it does not want to vary. Painting goes to the bound canvas, while the inner rectangle is
 * computed without one. The skin's constructor assigns the tools to the control kinds, and the
 * skin class record supplies the name and the factory that the skin manager receives on
 * registration.
 */
#include "controls/images/ZnLiteSkin.h"

#include <memory>
#include <string>

#include "controls/images/ZnStandartSkin.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// The bytes run blue, green, red; read as red, green, blue the value would be an orange.
constexpr TColor kFrameBlue = 0xE06828;

}  // namespace

void TSkinToolPanel::PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                                TVisualState state) {
  skinpaint::PanelFrame(*this, BoundCanvas(), rect, style, width, sides, state);
}

void TSkinToolPanel::GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                                  TSkinBoxSides sides) {
  skinpaint::PanelInnerRect(*this, rect, style, inner, width, sides);
}

// The state is ignored, so a form's background looks the same in every state.
void TSkinToolForm::PaintBackground(const TRect& rect, TVisualState) {
  skinpaint::FormBackground(BoundCanvas(), rect);
}

void TSkinToolForm::PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                               TVisualState state) {
  skinpaint::FormFrame(*this, BoundCanvas(), rect, style, width, sides, state);
}

void TSkinToolForm::GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t width,
                                 TSkinBoxSides sides) {
  skinpaint::FormInnerRect(*this, rect, style, inner, width, sides);
}

void TSkinToolButton::PaintFrame(const TRect& rect, TFrameStyle, int32_t, TSkinBoxSides sides,
                                 TVisualState state) {
  // The caller's style and width are ignored; only the vsDown bit matters, so a button that has
  // other state bits set but not this one still paints raised.
  TSkinToolPanel::PaintFrame(rect, (state & vsDown) != 0 ? fsSunken : fsRaised, 1, sides, state);
}

void TSkinToolButton::GetInnerRect(const TRect& rect, TFrameStyle, TRect& inner, int32_t,
                                   TSkinBoxSides sides) {
  // Uses the raised style for a pressed button too, as no state is passed in; the inner rectangle
  // therefore does not depend on whether the button is down.
  TSkinToolPanel::GetInnerRect(rect, fsRaised, inner, 1, sides);
}

void TSkinToolItem::PaintFrame(const TRect& rect, TFrameStyle style, int32_t width, TSkinBoxSides sides,
                               TVisualState state) {
  // State 0 passes width 0, any other state the caller's width: with width 2 an idle item gets 0
  // and one with any state bit gets 2. GetInnerRect is inherited and knows no state, so it still
  // reckons with the full width and the content stays in place when the state changes.
  TSkinToolPanel::PaintFrame(rect, style, state != 0 ? width : 0, sides, state);
}

void TSkinToolHeader::PaintFrame(const TRect& rect, TFrameStyle, int32_t, TSkinBoxSides sides,
                                 TVisualState state) {
  TSkinToolPanel::PaintFrame(rect, fsRaised, 1, sides, state);
}

void TSkinToolHeader::GetInnerRect(const TRect& rect, TFrameStyle, TRect& inner, int32_t,
                                   TSkinBoxSides sides) {
  TSkinToolPanel::GetInnerRect(rect, fsRaised, inner, 1, sides);
}

// The colour is kept in the tool, which reaches the paint function as *this, rather than passed
// with each call.
TSkinToolGroupBox::TSkinToolGroupBox() { FrameColor = kFrameBlue; }

void TSkinToolGroupBox::PaintFrame(const TRect& rect, TFrameStyle, int32_t, TSkinBoxSides, TVisualState) {
  skinpaint::GroupBoxFrame(*this, BoundCanvas(), rect, false);
}

void TSkinToolGroupBox::GetInnerRect(const TRect& rect, TFrameStyle style, TRect& inner, int32_t,
                                     TSkinBoxSides sides) {
  skinpaint::GroupBoxInnerRect(*this, rect, style, inner, sides);
}

TSkinToolGroupBoxLite::TSkinToolGroupBoxLite() { FrameColor = kFrameBlue; }

void TSkinToolGroupBoxLite::PaintFrame(const TRect& rect, TFrameStyle, int32_t, TSkinBoxSides,
                                       TVisualState) {
  skinpaint::LightGroupBoxFrame(*this, BoundCanvas(), rect);
}

void TSkinToolGroupBoxLite::GetInnerRect(const TRect& rect, TFrameStyle, TRect& inner, int32_t,
                                         TSkinBoxSides) {
  skinpaint::LightGroupBoxInnerRect(*this, rect, inner);
}

TSkinLite::TSkinLite() {
  // Every kind gets its own tool object, even where the class is the same, because SetTool is
  // handed a unique_ptr; setting a property of the panel tool leaves the editor tool unchanged.
  SetTool(skPanel, std::make_unique<TSkinToolPanel>());
  SetTool(skEditor, std::make_unique<TSkinToolPanel>());
  SetTool(skButton, std::make_unique<TSkinToolButton>());
  SetTool(skForm, std::make_unique<TSkinToolForm>());
  SetTool(skFormHeader, std::make_unique<TSkinToolPanel>());
  SetTool(skTab, std::make_unique<TSkinToolPanel>());
  SetTool(skPage, std::make_unique<TSkinToolPanel>());
  SetTool(skItem, std::make_unique<TSkinToolItem>());
  SetTool(skScrollBar, std::make_unique<TSkinToolPanel>());
  SetTool(skGridHeader, std::make_unique<TSkinToolHeader>());
  SetTool(skGroupBox, std::make_unique<TSkinToolGroupBox>());
  SetTool(skGroupBoxLight, std::make_unique<TSkinToolGroupBoxLite>());
  SetTool(skSplitter, std::make_unique<TSkinToolPanel>());
}

std::string_view TSkinLite::GetName() const { return SkinClass().Name; }

const TSkinClass& TSkinLite::SkinClass() {
  // Both statics are made on the first call and then stay, so the view returned by GetName remains
  // valid after the skin object is gone.
  static const std::string name = "Легкий"_cp;
  static const TSkinClass skinClass{name, []() -> std::unique_ptr<TSkinCustom> {
                                      return std::make_unique<TSkinLite>();
                                    }};
  return skinClass;
}

void RegisterLiteSkin() { SkinManager().RegisterSkin(TSkinLite::SkinClass()); }

}  // namespace zn
