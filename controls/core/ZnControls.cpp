// The panel's construction, appearance, painting, invalidation, sizes, layouts,
// lifetime and the unit's free routines; input, focus, blocks and visibility are in
// ZnPanelInput.cpp, the layout in ZnLayout.cpp, properties in ZnProperties.cpp.
#include "controls/core/ZnControls.h"

#include "controls/core/SizeEditor.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"

namespace zn {

namespace {

// Made by RegisterZnControls, gone with UnregisterZnControls; panels made outside that
// span are not listed.
std::vector<TZnCustomPanel*>* gLive = nullptr;
// Both RegisterZnControls and UnregisterZnControls set this back to false; in between it changes
// through SetControlsDesignMode, which also tells the listed panels.
bool gDesignMode = false;

// The inner rectangle when no skin gives a tool: the base tool's rule.
TSkinToolCustom& FallbackTool() {
  static TSkinToolCustom tool;
  return tool;
}

// Each of the three low bytes is lowered and clamped on its own, so no channel borrows from its
// neighbour: with by = 30, a byte of 16 becomes 0 and a byte of 255 becomes 225. The top byte of
// the result stays 0.
TColor Darker(TColor color, int32_t by) {
  const TColor c = ResolveColor(color);
  TColor out = 0;
  for (int shift = 0; shift < 24; shift += 8)
    out |= static_cast<TColor>(std::clamp<int32_t>(static_cast<int32_t>((c >> shift) & 0xFF) - by, 0, 255))
           << shift;
  return out;
}

// Binds the tool for one drawing step and unbinds it also when the step raises.
class TToolBinding {
 public:
  TToolBinding(TSkinToolCustom& tool, TCanvas& canvas) : tool_(tool) { tool_.BeginPaint(canvas); }
  // A step that has already unbound the tool leaves Canvas() null, and EndPaint is then not called
  // a second time.
  ~TToolBinding() {
    if (tool_.Canvas() != nullptr) tool_.EndPaint();
  }
  TToolBinding(const TToolBinding&) = delete;
  TToolBinding& operator=(const TToolBinding&) = delete;

 private:
  TSkinToolCustom& tool_;
};

}  // namespace

// --- Construction and destruction -------------------------------------------------------

TZnCustomPanel::TZnCustomPanel(TComponent* owner)
    : TCustomControl(owner),
      cursor_(std::make_unique<TZnCursor>(*this)),
      clickSignal_(std::make_unique<TSignal>()),
      boundsSignal_(std::make_unique<TSignal>()),
      fontSignal_(std::make_unique<TSignal>()) {
  // The fields are written directly, so no SetBounds and no bounds signal runs while the panel is
  // still being built.
  left_ = 0;
  top_ = 0;
  width_ = 40;
  height_ = 40;
  Font().SetName("Tahoma");
  Font().SetColor(clBlack);
  // Clicks come only through DoClick.
  TCustomControl::SetControlStyle(ControlStyle() & ~csClickEvents);
  if (gLive != nullptr) gLive->push_back(this);
}

// The order matters: listeners are told first, while cursor, properties and layouts still exist;
// then the links to other panels are cut, and after that the panel's own objects go.
TZnCustomPanel::~TZnCustomPanel() {
  MarkDestroying();
  CallFreeNotifications();
  NotifyOwningForm();
  if (blockedPanel_ != nullptr) blockedPanel_->SetBlocker(nullptr);
  if (blocker_ != nullptr) SetBlocker(nullptr);
  if (sizing_ != nullptr) {
    // A destructor is noexcept by default, so an exception leaving EndSizing would end the
    // program.
    try {
      EndSizing();
    } catch (...) {
      // A panel on its way out keeps nothing of a failed last step.
    }
  }
  if (properties_ != nullptr) {
    // The handler runs before the reset, so a call to Properties() inside it gets the existing
    // object and does not create a new one.
    if (properties_->OnDestroy) properties_->OnDestroy(this);
    properties_.reset();
  }
  // SetLayout makes the layout drop its item for this panel; without that the layout would keep a
  // pointer to a destroyed object.
  if (layout_ != nullptr) SetLayout(nullptr);
  if (ownLayout_ != nullptr) {
    TZnLayout* own = ownLayout_;
    delete own;  // leaves this panel on its way out
    ownLayout_ = nullptr;
  }
  cursor_.reset();
  if (gLive != nullptr) {
    // From the back: the panels made last mostly go first.
    auto it = std::find(gLive->rbegin(), gLive->rend(), this);
    // A reverse iterator's base() lies one element further on. In {A, B, C} with B found,
    // it.base() is C and std::next(it).base() is B, the element to erase.
    if (it != gLive->rend()) gLive->erase(std::next(it).base());
  }
  ownedObject_.reset();
  delete sizeEditor_;  // it forgets this panel and leaves the list
  if (frameSelector_ != nullptr) DrawFrameSelector();
  frameSelector_.reset();
}

void TZnCustomPanel::CreateParams(TControlParams& params) {
  TCustomControl::CreateParams(params);
  params.Style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  params.Style &= ~WS_DISABLED;
  // Without these two class styles Windows does not invalidate the whole client area on every size
  // change, which lets Resize mark only the part that really changed.
  params.ClassStyle &= ~(CS_HREDRAW | CS_VREDRAW);
  if ((options_ & opTransparent) != 0) params.ExStyle |= WS_EX_TRANSPARENT;
}

// The properties object is made at the first call. Bit 0 of its flags starts as the panel's
// current visibility, the same bit that PropertiesChanged reads back for pcVisible.
TZnProperties& TZnCustomPanel::Properties() {
  if (properties_ == nullptr) {
    properties_ = CreateProperties();
    properties_->flags_ = Visible() ? 1 : 0;
  }
  return *properties_;
}

std::unique_ptr<TZnProperties> TZnCustomPanel::CreateProperties() {
  return std::make_unique<TZnProperties>(this);
}

// --- Appearance -----------------------------------------------------------------------

void TZnCustomPanel::SetFrame(TFrameStyle frame) {
  if (frame == frame_) return;
  frame_ = frame;
  // Style, width, sides and skin type all enter into GetInnerRect, so their setters realign the
  // children before repainting. The two frame colours change pixels only, and their setters just
  // invalidate.
  Realign();
  Invalidate();
}

void TZnCustomPanel::SetFrameColor1(TColor color) {
  if (color == frameColor1_) return;
  frameColor1_ = color;
  Invalidate();
}

void TZnCustomPanel::SetFrameColor2(TColor color) {
  if (color == frameColor2_) return;
  frameColor2_ = color;
  Invalidate();
}

void TZnCustomPanel::SetFrameWidth(int32_t width) {
  if (width == frameWidth_) return;
  frameWidth_ = width;
  Realign();
  Invalidate();
}

void TZnCustomPanel::SetSides(TSkinBoxSides sides) {
  if (sides == sides_) return;
  sides_ = sides;
  Realign();
  Invalidate();
}

void TZnCustomPanel::SetSkinType(uint8_t kind) {
  if (kind == skinType_) return;
  skinType_ = kind;
  Realign();
  Invalidate();
}

// The tool is looked up at each call and not kept. Null means no manager or no tool for this type:
// the measuring methods then use FallbackTool, while the painting methods leave out what needs the
// tool.
TSkinToolCustom* TZnCustomPanel::GetSkinTool() const {
  TSkinManager* manager = SkinManagerOrNull();
  return manager != nullptr ? manager->GetTool(skinType_) : nullptr;
}

// Measures the frame on a trial square of 1000 by 1000, so it needs neither a window nor a real
// size. An inner rectangle of {2, 2, 998, 998} gives an extent of 4 by 4. Unlike GetInnerRect, it
// does not look at opTransparent.
TSize TZnCustomPanel::GetFrameExtent() const {
  TSkinToolCustom* tool = GetSkinTool();
  TSkinToolCustom& t = tool != nullptr ? *tool : FallbackTool();
  TRect inner;
  t.GetInnerRect(TRect{0, 0, 1000, 1000}, frame_, inner, frameWidth_, sides_);
  return TSize{1000 - (inner.Right - inner.Left), 1000 - (inner.Bottom - inner.Top)};
}

// --- Options and state ------------------------------------------------------------------

void TZnCustomPanel::SetOptions(uint32_t options) {
  // The XOR leaves just the bits that differ: 0110 replaced by 0011 gives 0101. The new value is
  // stored before OptionsChanged runs, so that method reads the new state from options_ and uses
  // the argument only to see what moved. SetInternalState and SetVisualState follow the same
  // pattern.
  const uint32_t changed = options ^ options_;
  if (changed == 0) return;
  options_ = options;
  OptionsChanged(changed);
}

void TZnCustomPanel::SetOption(int32_t bit, bool flag) {
  // The argument is a bit index from 0 to 31, not a mask: bit 3 gives mask 8.
  const uint32_t mask = 1u << bit;
  SetOptions(flag ? options_ | mask : options_ & ~mask);
}

void TZnCustomPanel::OptionsChanged(uint32_t changed) {
  if ((changed & opTransparent) != 0) {
    const bool transparent = (options_ & opTransparent) != 0;
    if (HandleAllocated()) {
      const TWindowHandle h = HandleOrZero();
      const uint32_t ex = GetWindowExStyle(h);
      SetWindowExStyle(h, transparent ? ex | WS_EX_TRANSPARENT : ex & ~WS_EX_TRANSPARENT);
      // Windows keeps cached frame data, so a changed style takes full effect only after
      // SetWindowPos with SWP_FRAMECHANGED. The other flags leave position, size, z-order and
      // activation as they are.
      SetWindowPos(h, 0, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Paint draws no background for a transparent panel, so what lies beneath has to stay on the
    // screen, and copying a full off-screen buffer would cover it. Switching transparency off does
    // not turn buffering on again.
    if (transparent) SetDoubleBuffered(false);
    Invalidate();
  }
  if ((changed & opAutoSize) != 0) UpdateAutoSize();
  if ((changed & opFocusable) != 0) NotifyOwningForm();
  if ((changed & opSizeEditor) != 0) {
    if ((options_ & opSizeEditor) != 0) {
      // The editor is opened at once only for a panel that has the focus and has no editor yet.
      if (sizeEditor_ == nullptr && TCustomControl::Focused()) ShowSizeEditor(true);
    } else if (sizeEditor_ != nullptr) {
      HideSizeEditor();
    }
  }
  // HasInternalState answers differently for bits 9 and 10 under this option although
  // internalState_ itself has not changed, so the focus change must be announced here.
  if ((changed & opAlwaysFocused) != 0) FocusChanged();
}

void TZnCustomPanel::SetInternalState(uint16_t state) {
  const uint16_t changed = state ^ internalState_;
  if (changed == 0) return;
  internalState_ = state;
  ControlStateChanged(changed);
}

// Takes a bit index. Under opAlwaysFocused bits 9 and 10 read as set whatever internalState_
// holds; code that tests internalState_ directly does not see this override.
bool TZnCustomPanel::HasInternalState(int32_t bit) const {
  if ((options_ & opAlwaysFocused) != 0 && (bit == 9 || bit == 10)) return true;
  return (internalState_ >> bit & 1) != 0;
}

void TZnCustomPanel::SetVisualState(TVisualState state) {
  const TVisualState changed = state ^ visualState_;
  if (changed == 0) return;
  visualState_ = state;
  VisualStateChanged(changed);
}

void TZnCustomPanel::SetVisualBits(TVisualState bits, bool on) {
  SetVisualState(static_cast<TVisualState>(on ? visualState_ | bits : visualState_ & ~bits));
}

// --- Painting ---------------------------------------------------------------------------

bool TZnCustomPanel::HasDesignOutline() const {
  // In design mode the outline marks panels whose edge would otherwise be hard to see: transparent
  // ones, and on request those with a solid frame of width 0.
  if (!gDesignMode || (options_ & opDesign) == 0) return false;
  return (options_ & opTransparent) != 0 ||
         ((options_ & opDesignOutline) != 0 && frame_ == fsSolid && frameWidth_ == 0);
}

void TZnCustomPanel::Paint() {
  // The layers go from bottom to top: background, then frame and script in PaintForeground, then
  // the design grid, then the outline. A later layer covers an earlier one.
  if (IsDestroyingControl() || Canvas() == nullptr) return;
  TCanvas& canvas = *Canvas();
  if ((options_ & opTransparent) == 0) PaintBackground(canvas);
  PaintForeground(canvas);
  if ((options_ & opDesignGrid) != 0 && gDesignMode) {
    const TRect inner = GetInnerRect();
    const TRect clip = canvas.ClipRect();
    const TColor dot = Darker(Color(), 30);
    // Gives the first grid position at or after the clip edge, counted from the inner rectangle's
    // origin, so that partial repaints hit the same dots. With a step of 8, origin 2 and clip edge
    // 13 it yields 2 + (11 + 7) / 8 * 8 = 18, one of the points 2, 10, 18.
    auto firstAt = [](int32_t origin, int32_t from) {
      if (from <= origin) return origin;
      return origin + (from - origin + DesignGridStep - 1) / DesignGridStep * DesignGridStep;
    };
    for (int32_t y = firstAt(inner.Top, clip.Top); y < clip.Bottom; y += DesignGridStep)
      for (int32_t x = firstAt(inner.Left, clip.Left); x < clip.Right; x += DesignGridStep)
        canvas.SetPixel(x, y, dot);
  }
  if (HasDesignOutline()) {
    canvas.Pen.Color = clBlack;
    canvas.Pen.Width = 1;
    canvas.Pen.Style = TPenStyle::psDot;
    canvas.Pen.Mode = TPenMode::pmCopy;
    // A clear brush keeps Rectangle from filling over what has just been painted. Both styles
    // return to solid afterwards, so later drawing on this canvas is neither dotted nor unfilled.
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.Rectangle(ClientRect());
    canvas.Pen.Style = TPenStyle::psSolid;
    canvas.Brush.Style = TBrushStyle::bsSolid;
  }
}

void TZnCustomPanel::PaintBackground(TCanvas& canvas) {
  if ((options_ & opNoBackground) != 0) return;
  TSkinToolCustom* tool = GetSkinTool();
  if (tool == nullptr) return;
  TToolBinding bound(*tool, canvas);
  // The tool belongs to the skin manager and not to the panel, so its colours are set anew before
  // each drawing and nothing may rely on values from an earlier one.
  tool->BackgroundColor = Color();
  tool->PaintBackground(GetInnerRect(), visualState_);
}

void TZnCustomPanel::PaintForeground(TCanvas& canvas) {
  // Transparency and opNoFrame suppress only the frame; the script below still runs.
  if ((options_ & (opTransparent | opNoFrame)) == 0) {
    if (TSkinToolCustom* tool = GetSkinTool()) {
      TToolBinding bound(*tool, canvas);
      tool->FrameColor = frameColor1_;
      tool->Color = Color();
      if (Parent() != nullptr) tool->ParentColor = Parent()->Color();
      tool->PaintFrame(ClientRect(), frame_, frameWidth_, sides_, visualState_);
    }
  }
  PaintScript(canvas);
}

// Runs the action captioned "draw", if the action list has one. Such an action must implement
// IZnCanvasScript, otherwise painting raises EInvalidCast. With a skin tool present, the tool
// stays bound to the canvas while the script runs.
void TZnCustomPanel::PaintScript(TCanvas& canvas) {
  if (actionList_ == nullptr) return;
  TZnCustomAction* action = actionList_->FindByCaption("draw");
  if (action == nullptr) return;
  auto* script = dynamic_cast<IZnCanvasScript*>(action);
  if (script == nullptr) throw EInvalidCast();
  TSkinToolCustom* tool = GetSkinTool();
  if (tool == nullptr) {
    script->ExecuteOnCanvas(canvas);
    return;
  }
  TToolBinding bound(*tool, canvas);
  script->ExecuteOnCanvas(canvas);
}

// --- Invalidation -----------------------------------------------------------------------

void TZnCustomPanel::Invalidate() {
  // A request made while updates are locked is dropped and not remembered here, so whoever lifts
  // the lock has to invalidate again. InvalidateRect does not test the lock.
  if ((internalState_ & isUpdateLocked) != 0 || !HandleAllocated()) return;
  InvalidateRect(ClientRect());
}

void TZnCustomPanel::InvalidateOwnWindow(const TRect& rect) {
  // The qualified name is needed because the member InvalidateRect hides the free function.
  if (HandleAllocated()) ::zn::InvalidateRect(HandleOrZero(), &rect, true);
}

void TZnCustomPanel::InvalidateRect(const TRect& rect) {
  // One list serves the whole walk and is passed by reference, so each window reached sees all
  // those already handled.
  std::vector<const TZnCustomPanel*> done;
  InvalidateWalk(rect, nullptr, done);
}

// Up through transparent parents (not back into the one the call came from), this
// window, then down into the transparent children (not back into the caller): every
// window at most once.
void TZnCustomPanel::InvalidateWalk(const TRect& rect, const TZnCustomPanel* cameFrom,
                                    std::vector<const TZnCustomPanel*>& done) {
  if (std::find(done.begin(), done.end(), this) != done.end()) return;
  done.push_back(this);
  if ((options_ & opTransparent) != 0) {
    // Coordinates are shifted at each level. A rectangle {0, 0, 10, 10} in a panel at Left 5, Top
    // 7 is {5, 7, 15, 17} in its parent; on the way down the child's position is subtracted
    // instead.
    const TRect inParent = OffsetRect(rect, Left(), Top());
    if (auto* parent = dynamic_cast<TZnCustomPanel*>(Parent())) {
      if (parent != cameFrom) parent->InvalidateWalk(inParent, this, done);
    } else if (Parent() != nullptr) {
      // A parent that is not one of these panels ends the walk upwards: only its own window is
      // invalidated.
      if (Parent()->HandleAllocated()) ::zn::InvalidateRect(Parent()->HandleOrZero(), &inParent, true);
    } else if (ParentWindow() != 0) {
      ::zn::InvalidateRect(ParentWindow(), &inParent, true);
    }
  }
  InvalidateOwnWindow(rect);
  for (int32_t i = 0; i < ControlCount(); ++i) {
    auto* child = dynamic_cast<TZnCustomPanel*>(Controls(i));
    if (child == nullptr || child == cameFrom || !child->Transparent() || child->IsDestroyingControl())
      continue;
    child->InvalidateWalk(OffsetRect(rect, -child->Left(), -child->Top()), this, done);
  }
}

// --- Sizes ------------------------------------------------------------------------------

void TZnCustomPanel::Resize() {
  if ((options_ & opFullRepaint) != 0) {
    Invalidate();
  } else {
    TRect inner = GetInnerRect();
    // The dotted outline lies on the outermost pixels of the client area. Shrinking the kept part
    // by one pixel makes the old outline be repainted after a size change.
    if (HasDesignOutline()) inner = TRect{inner.Left + 1, inner.Top + 1, inner.Right - 1, inner.Bottom - 1};
    if (HandleAllocated()) {
      // Only what lies outside the overlap of the old and new inner rectangles is repainted. If a
      // 100 by 100 client with inner {2, 2, 98, 98} widens to 150, with inner {2, 2, 148, 98}, the
      // overlap stays untouched, and the frame and the strip from x = 98 are marked. Passing false
      // avoids erasing the background first.
      TRegion area(ClientRect());
      area.Subtract(IntersectRects(inner, previousInner_));
      ::zn::InvalidateRgn(HandleOrZero(), area, false);
    }
    previousInner_ = inner;
    SetInternalState(internalState_ | isResized);
  }
  TCustomControl::Resize();
}

void TZnCustomPanel::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  width = std::max(width, Constraints().MinWidth());
  height = std::max(height, Constraints().MinHeight());
  // The content counts only once there is a window, since GetContentSize returns zero without one.
  if ((options_ & opGrowToContent) != 0 && HandleAllocated()) {
    const TSize content = CalcAutoSize();
    width = std::max(width, content.cx);
    height = std::max(height, content.cy);
  }
  const bool windowless = !HandleAllocated();
  const TRect before = BoundsRect();
  TCustomControl::SetBounds(left, top, width, height);
  // No window message will tell of the change.
  if (windowless && BoundsRect() != before) BoundsChanged();
}

void TZnCustomPanel::ConstraintsChanged() {
  int32_t w = std::max(Width(), Constraints().MinWidth());
  int32_t h = std::max(Height(), Constraints().MinHeight());
  // A maximum of 0 means no limit. Where the two contradict each other the minimum wins: with
  // minimum 100 and maximum 80, w becomes 80 here and SetBounds raises it to 100 again.
  if (Constraints().MaxWidth() > 0) w = std::min(w, Constraints().MaxWidth());
  if (Constraints().MaxHeight() > 0) h = std::min(h, Constraints().MaxHeight());
  SetBounds(Left(), Top(), w, h);
}

TRect TZnCustomPanel::GetInnerRect() const {
  const TRect client = ClientRect();
  // A transparent panel paints no frame, so its whole client area is usable.
  if ((options_ & opTransparent) != 0) return client;
  TSkinToolCustom* tool = GetSkinTool();
  TSkinToolCustom& t = tool != nullptr ? *tool : FallbackTool();
  TRect inner;
  t.GetInnerRect(client, frame_, inner, frameWidth_, sides_);
  return inner;
}

TPoint TZnCustomPanel::GetCenter() const {
  const TRect r = GetInnerRect();
  return TPoint{r.Left + (r.Right - r.Left) / 2, r.Top + (r.Bottom - r.Top) / 2};
}

TRect TZnCustomPanel::GetScreenBounds() const {
  const TPoint o = ClientToScreen(TPoint{0, 0});
  return TRect{o.X, o.Y, o.X + Width(), o.Y + Height()};
}

void TZnCustomPanel::SetScreenBounds(const TRect& rect) {
  TPoint p{rect.Left, rect.Top};
  // Without a parent the screen coordinates are used as they are. A rectangle with its edges
  // reversed gives size 0, not a negative one.
  if (Parent() != nullptr) p = Parent()->ScreenToClient(p);
  SetBounds(p.X, p.Y, std::max(0, rect.Right - rect.Left), std::max(0, rect.Bottom - rect.Top));
}

TPoint TZnCustomPanel::MapPointFrom(const TWinControl& control, const TPoint& point) const {
  return ScreenToClient(control.ClientToScreen(point));
}

// Finds how far the children reach from the inner rectangle's corner: with inner.Left 2, a child
// at Left 10 and 50 wide needs 58. Hidden and aligned children do not count, nor do panels placed
// by a layout, since ownLayout_ reports its own needs below.
TSize TZnCustomPanel::GetContentSize() const {
  if (!HandleAllocated()) return TSize{0, 0};
  const TRect inner = GetInnerRect();
  TSize size{0, 0};
  for (int32_t i = 0; i < ControlCount(); ++i) {
    const TControl* c = Controls(i);
    if (!c->Visible() || c->Align() != alNone) continue;
    if (const auto* p = dynamic_cast<const TZnCustomPanel*>(c)) {
      if (p->layout_ != nullptr || (p->options_ & opNoContentSize) != 0) continue;
    }
    // A child anchored to the right or bottom moves or stretches with this panel, so counting it
    // would make the size depend on itself.
    if ((c->Anchors() & akRight) == 0) size.cx = std::max(size.cx, c->Left() + c->Width() - inner.Left);
    if ((c->Anchors() & akBottom) == 0) size.cy = std::max(size.cy, c->Top() + c->Height() - inner.Top);
  }
  if (ownLayout_ != nullptr) {
    const TSize own = ownLayout_->GetContentSize();
    size.cx = std::max(size.cx, own.cx);
    size.cy = std::max(size.cy, own.cy);
  }
  return size;
}

// Adds the frame to the content: client width 100, inner width 96 and content 58 give 4 + 58 = 62.
// The minimum constraints are the lower bound; the maximum is left to the callers.
TSize TZnCustomPanel::CalcAutoSize() const {
  const TRect client = ClientRect();
  const TRect inner = GetInnerRect();
  const TSize content = GetContentSize();
  const int32_t fw = std::max(0, (client.Right - client.Left) - (inner.Right - inner.Left));
  const int32_t fh = std::max(0, (client.Bottom - client.Top) - (inner.Bottom - inner.Top));
  return TSize{std::max(fw + content.cx, Constraints().MinWidth()),
               std::max(fh + content.cy, Constraints().MinHeight())};
}

TSize TZnCustomPanel::GetMaxSizeClamped() const {
  // The largest integer stands for no limit, so std::min leaves the size alone. Adding anything to
  // this value would overflow.
  constexpr int32_t kUnbounded = std::numeric_limits<int32_t>::max();
  return TSize{Constraints().MaxWidth() > 0 ? Constraints().MaxWidth() : kUnbounded,
               Constraints().MaxHeight() > 0 ? Constraints().MaxHeight() : kUnbounded};
}

// Mode 1 on an axis replaces the requested size by the minimum, which for a panel with a parent is
// its content size. The minimum also beats the maximum: size 80 with minimum 62 and maximum 50 is
// first cut to 50, then raised to 62.
TSize TZnCustomPanel::ClampSize(const TSize& size) const {
  const TSize min = Parent() != nullptr ? CalcAutoSize()
                                        : TSize{Constraints().MinWidth(), Constraints().MinHeight()};
  const TSize max = GetMaxSizeClamped();
  TSize out = size;
  if (widthMode_ == 1) out.cx = min.cx;
  if (heightMode_ == 1) out.cy = min.cy;
  out.cx = std::max(min.cx, std::min(out.cx, max.cx));
  out.cy = std::max(min.cy, std::min(out.cy, max.cy));
  return out;
}

void TZnCustomPanel::ApplySizeModes() {
  // One axis in mode 1 is enough to go on, and ClampSize then limits both axes. ApplyConstraints
  // does the same without this condition.
  if (widthMode_ != 1 && heightMode_ != 1) return;
  const TSize s = ClampSize(TSize{Width(), Height()});
  SetBounds(Left(), Top(), s.cx, s.cy);
}

void TZnCustomPanel::ApplyConstraints() {
  const TSize s = ClampSize(TSize{Width(), Height()});
  SetBounds(Left(), Top(), s.cx, s.cy);
}

void TZnCustomPanel::FitToContent() {
  const TSize s = CalcAutoSize();
  const TSize max = GetMaxSizeClamped();
  // Here the maximum cuts the content size, the reverse of ClampSize; SetBounds still enforces the
  // minimum constraints afterwards.
  SetBounds(Left(), Top(), std::min(s.cx, max.cx), std::min(s.cy, max.cy));
}

void TZnCustomPanel::FitHeightToContent() {
  const TSize s = CalcAutoSize();
  SetBounds(Left(), Top(), Width(), std::min(s.cy, GetMaxSizeClamped().cy));
}

void TZnCustomPanel::UpdateAutoSize() {
  if (Parent() != nullptr && (options_ & opAutoSize) != 0) FitToContent();
}

void TZnCustomPanel::SetWidthMode(uint8_t mode) {
  if (mode == widthMode_) return;
  widthMode_ = mode;
  // Inside a layout the layout hands out the sizes, so it has to be recalculated; only a free
  // panel resizes itself.
  if (layout_ != nullptr) {
    layout_->Realign();
  } else {
    ApplySizeModes();
  }
}

void TZnCustomPanel::SetHeightMode(uint8_t mode) {
  if (mode == heightMode_) return;
  heightMode_ = mode;
  if (layout_ != nullptr) {
    layout_->Realign();
  } else {
    ApplySizeModes();
  }
}

void TZnCustomPanel::AlignControls(TControl* control, TRect& rect) {
  TCustomControl::AlignControls(control, rect);
  // The SetBounds calls below would otherwise start alignment again from within this method.
  DisableAlign();
  ApplySizeModes();
  if (Parent() != nullptr && ownLayout_ != nullptr) ownLayout_->Realign();
  // This only ever enlarges the panel, and only outside a layout, where no other owner decides its
  // size.
  if ((options_ & opGrowToContent) != 0 && layout_ == nullptr) {
    const TSize content = CalcAutoSize();
    if (Width() < content.cx || Height() < content.cy)
      SetBounds(Left(), Top(), std::max(Width(), content.cx), std::max(Height(), content.cy));
  }
  // The flag may have been set by the size changes above; left standing, it would make EnableAlign
  // start another pass at once.
  SetControlState(ControlState() & ~csAlignmentNeeded);
  EnableAlign();
}

void TZnCustomPanel::SetAlignClient(bool value) {
  // The value is stored first because ApplyAlignClient tests it. Switching off takes the panel out
  // of whatever layout it is in and resets its alignment.
  alignClient_ = value;
  if (value) {
    ApplyAlignClient();
  } else {
    SetAlign(alNone);
    SetLayout(nullptr);
  }
}

void TZnCustomPanel::ApplyAlignClient() {
  if (Parent() == nullptr || IsDestroyingControl() || !alignClient_) return;
  if (auto* parent = dynamic_cast<TZnCustomPanel*>(Parent())) {
    // A panel already in a layout stays there. Otherwise the parent's own layout is reused, or a
    // column is made, and its margin and spacing become 0, which also affects the other panels in
    // it.
    if (layout_ != nullptr) return;
    TZnLayout* column = parent->ownLayout_;
    if (column == nullptr) column = TZnLayout::CreateFor(parent, false, lkColumn);
    column->SetMargin(0);
    column->SetSpacing(0);
    SetLayout(column);
  } else {
    SetAlign(alClient);
  }
}

void TZnCustomPanel::BoundsChanged() { boundsSignal_->Send(this, nullptr, 0); }

// --- Layouts ----------------------------------------------------------------------------

void TZnCustomPanel::SetLayout(TZnLayout* layout) {
  if (layout == layout_) return;
  TZnLayout* old = layout_;
  // The field is cleared before Remove and set before AddPanel, so a nested SetLayout call with
  // the same value returns at its first line and does not recurse.
  layout_ = nullptr;
  if (old != nullptr) old->Remove(this);
  layout_ = layout;
  if (layout != nullptr) {
    layout->AddPanel(*this);
  } else {
    LayoutChanged();
  }
}

void TZnCustomPanel::SetOwnLayout(TZnLayout* layout) {
  if (layout == ownLayout_) return;
  // A second layout is refused while one is set, so the old one must be detached first. Null only
  // clears the pointer and deletes nothing; for a new layout the link is made through SetOwner.
  if (layout != nullptr && ownLayout_ != nullptr) RaiseError("Layout компоненту уже назначен"_cp);
  if (layout == nullptr) {
    ownLayout_ = nullptr;
  } else {
    layout->SetOwner(this);
  }
}

int32_t TZnCustomPanel::GetLayoutIndex() const {
  if (layout_ == nullptr) RaiseError("Не в лайауте!"_cp);
  return layout_->IndexOf(this);
}

void TZnCustomPanel::SetLayoutIndex(int32_t index) {
  if (layout_ == nullptr) RaiseError("Не в лайауте!"_cp);
  layout_->MoveItem(this, index);
}

TSize TZnCustomPanel::GetLayoutSize() const {
  if (layout_ == nullptr) return TSize{0, 0};
  const int32_t i = layout_->IndexOf(this);
  if (i < 0) return TSize{0, 0};
  const TZnLayoutItem& item = layout_->GetItem(i);
  return TSize{item.Width, item.Height};
}

void TZnCustomPanel::SetLayoutSize(const TSize& size) {
  // Writing needs a layout and raises without one, whereas GetLayoutSize quietly returns zero.
  // SetLayoutWidth and SetLayoutHeight read through the one and write through the other, so they
  // raise as well.
  if (layout_ == nullptr) RaiseError("Layout не назначен"_cp);
  const int32_t i = layout_->IndexOf(this);
  if (i < 0) RaiseError("Layout не назначен"_cp);
  TZnLayoutItem& item = layout_->items_[static_cast<size_t>(i)];
  if (item.Width == size.cx && item.Height == size.cy) return;
  item.Width = size.cx;
  item.Height = size.cy;
  layout_->Realign();
}

void TZnCustomPanel::SetLayoutWidth(int32_t width) {
  SetLayoutSize(TSize{width, GetLayoutSize().cy});
}

void TZnCustomPanel::SetLayoutHeight(int32_t height) {
  SetLayoutSize(TSize{GetLayoutSize().cx, height});
}

// --- Lifetime ---------------------------------------------------------------------------

void TZnCustomPanel::CallFreeNotifications() {
  std::vector<TSignalHandler> handlers;
  // The swap empties the list before any handler runs, so a later call, such as the destructor's
  // after Release, does not repeat them. A handler must not unregister itself from here:
  // RemoveFreeNotification would no longer find it and would raise. The handlers registered last
  // are called first.
  handlers.swap(freeNotifications_);
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) it->Proc(it->Obj, this, 0);
}

void TZnCustomPanel::Release() {
  if ((internalState_ & isReleased) != 0) return;
  // The message is posted, not sent, so the code now running returns to the message loop before it
  // is handled. Listeners are nevertheless told at once, and the flag makes a second Release do
  // nothing.
  PostMessage(Handle(), WM_ZN_RELEASE);
  SetInternalState(internalState_ | isReleased);
  CallFreeNotifications();
}

void TZnCustomPanel::AddFreeNotification(const TSignalHandler& handler) {
  freeNotificationsUsed_ = true;
  freeNotifications_.push_back(handler);
}

void TZnCustomPanel::RemoveFreeNotification(const TSignalHandler& handler) {
  // If nothing was ever registered the call is ignored; after the first registration an unknown
  // handler is an error. One call removes one entry, so a handler added twice must be removed
  // twice.
  if (!freeNotificationsUsed_) return;
  auto it = std::find(freeNotifications_.begin(), freeNotifications_.end(), handler);
  if (it == freeNotifications_.end()) RaiseError("Событие не зарегистрировано"_cp);
  freeNotifications_.erase(it);
}

void TZnCustomPanel::FreeControls() {
  // The count is read anew for each step because a deleted control leaves its parent; the loop
  // relies on that to end.
  TWinControl* client = GetClientPanel();
  while (client->ControlCount() > 0) delete client->Controls(client->ControlCount() - 1);
}

void TZnCustomPanel::PostChar(char key) {
  // Where char is signed, a Cyrillic letter such as 0xC0 would be sign-extended to a negative
  // number; the cast keeps it at 192.
  PostMessage(Handle(), WM_CHAR, static_cast<uint8_t>(key));
}

TZnCustomPanel* TZnCustomPanel::EditCaption(TZnTextContainer* text) {
  const TCaptionEditorHooks& hooks = CaptionEditorHooks();
  return hooks.Open ? hooks.Open(*this, text) : nullptr;
}

void TZnCustomPanel::DesignModeChanged() {
  if ((options_ & opDesign) != 0) Invalidate();
  cursor_->Apply();
}

void TZnCustomPanel::PropertiesChanged(uint8_t kind) {
  if (kind == pcParent) {
    // A null parent detaches the panel, while a non-null one that is not a window raises
    // EInvalidCast.
    TObject* parent = Properties().Parent();
    auto* window = dynamic_cast<TWinControl*>(parent);
    if (parent != nullptr && window == nullptr) throw EInvalidCast();
    SetParent(window);
  } else if (kind == pcVisible) {
    SetVisible((Properties().flags_ & 1) != 0);
  }
}

void TZnCustomPanel::SizingFinished() {
  if (OnSizingEnd) OnSizingEnd(*this);
}

void TZnCustomPanel::SizingStarted() {
  if (OnSizingStart) OnSizingStart(*this);
}

void TZnCustomPanel::CheckedButtonChanged() {
  if (OnCheckedButtonChange) OnCheckedButtonChange(*this);
}

void TZnCustomPanel::ShowingChanged() {
  NotifyOwningForm();
  if (Visible()) {
    // The layouts beneath are settled first, because ApplyConstraints measures the content they
    // produce.
    RealignLayoutsBelow(*this);
    ApplyConstraints();
  }
}

// --- TZnCursor ----------------------------------------------------------------------------

TZnCursor::TZnCursor(TZnCustomPanel& panel) : panel_(panel) {}

// The name matters only for kind 0. Unknown names and kinds fall back to the arrow.
TCursorKind TZnCursor::CursorFor(uint8_t kind, std::string_view name) {
  switch (kind) {
    case 0:
      if (name == "sizew") return TCursorKind::SizeWE;
      if (name == "sizeh") return TCursorKind::SizeNS;
      if (name == "hand") return TCursorKind::Hand;
      if (name == "help") return TCursorKind::Help;
      return TCursorKind::Arrow;
    case 2:
      return TCursorKind::Hand;
    case 3:
      return TCursorKind::SizeAll;
    case 4:
      return TCursorKind::SizeWE;
    case 5:
      return TCursorKind::SizeNS;
    case 6:
      return TCursorKind::SizeNWSE;
    case 7:
      return TCursorKind::SizeNESW;
    default:
      return TCursorKind::Arrow;
  }
}

void TZnCursor::SetKind(uint8_t kind) {
  if (kind == kind_) return;
  kind_ = kind;
  Apply();
  panel_.CursorChanged();
}

void TZnCursor::SetName(std::string_view name) {
  if (name == name_) return;
  name_ = name;
  Apply();
  panel_.CursorChanged();
}

void TZnCursor::Apply() {
  loaded_ = CursorFor(kind_, name_);
  if (!panel_.HandleAllocated() || !WindowLayerRunning()) return;
  const TWindowHandle h = panel_.HandleOrZero();
  // Windows asks for a cursor when the mouse moves, so under a resting mouse the old one would
  // remain. The message is sent by hand, but only if this window is under the pointer or holds the
  // capture.
  if (WindowFromPoint(GetCursorPos()) == h || GetCapture() == h)
    SendMessage(h, WM_SETCURSOR, h, MakeLongParam(HTCLIENT, static_cast<uint16_t>(WM_MOUSEMOVE)));
}

// --- Free routines --------------------------------------------------------------------------

IZnForm* FindOwningForm(const TControl* control) {
  // The search starts with the control itself, so a form given as the argument is its own result;
  // null gives null.
  for (const TControl* c = control; c != nullptr; c = c->Parent())
    if (auto* form = dynamic_cast<const IZnForm*>(c)) return const_cast<IZnForm*>(form);
  return nullptr;
}

TWinControl* FindParentForm(TControl* control) {
  IZnForm* form = FindOwningForm(control);
  return form != nullptr ? &form->FormPanel() : nullptr;
}

TZnCustomPanel* FindFocusablePanel(TZnCustomPanel* panel) {
  for (TControl* c = panel; c != nullptr; c = c->Parent())
    if (auto* p = dynamic_cast<TZnCustomPanel*>(c); p != nullptr && p->CanFocus()) return p;
  return nullptr;
}

TPoint GetTargetScreenCenter(TObject* target) {
  // An action is replaced by its target once, not repeatedly. The panel test must precede the
  // general window test, since a panel is also a window but is centred on its inner rectangle. A
  // null target fails every cast and ends in the error.
  if (auto* action = dynamic_cast<TZnCustomAction*>(target)) target = action->Target;
  if (auto* panel = dynamic_cast<TZnCustomPanel*>(target)) return panel->ClientToScreen(panel->GetCenter());
  if (auto* window = dynamic_cast<TWinControl*>(target)) {
    const TRect r = window->ClientRect();
    return window->ClientToScreen(TPoint{(r.Right - r.Left) / 2, (r.Bottom - r.Top) / 2});
  }
  if (auto* element = dynamic_cast<TZnObject*>(target)) return element->GetScreenCenter();
  RaiseError("Неизвестный компонент target"_cp);
}

void SetControlsDesignMode(bool flag) {
  if (flag == gDesignMode) return;
  gDesignMode = flag;
  if (gLive == nullptr) return;
  // A panel that goes meanwhile is not called any more.
  const std::vector<TZnCustomPanel*> panels = *gLive;
  for (TZnCustomPanel* p : panels)
    if (std::find(gLive->begin(), gLive->end(), p) != gLive->end()) p->DesignModeChanged();
}

bool ControlsDesignMode() { return gDesignMode; }

TWinControl* WindowAtScreenPoint(const TPoint& screen) {
  return TWinControl::FindControl(WindowFromPoint(screen));
}

bool IsShowingChain(const TControl* control) {
  // Checks the Visible flags up to the topmost parent, not whether windows exist; a null control
  // counts as showing.
  for (; control != nullptr; control = control->Parent())
    if (!control->Visible()) return false;
  return true;
}

void RealignLayoutsBelow(TZnCustomPanel& panel) {
  // The panel's own layout goes before its children's, since it may change the sizes in which the
  // inner layouts then work.
  if (panel.OwnLayout() != nullptr) panel.OwnLayout()->Realign();
  for (int32_t i = 0; i < panel.ControlCount(); ++i)
    if (auto* child = dynamic_cast<TZnCustomPanel*>(panel.Controls(i))) RealignLayoutsBelow(*child);
}

const std::vector<TZnCustomPanel*>& LivePanels() {
  // The result refers to the live list itself, which changes as panels come and go and is deleted
  // by UnregisterZnControls. Copy it before a loop that may create or destroy panels.
  static const std::vector<TZnCustomPanel*> none;
  return gLive != nullptr ? *gLive : none;
}

namespace {
TCaptionEditorHooks& Hooks() {
  // A local static is built at first use, so hooks can be set during another unit's static
  // initialisation.
  static TCaptionEditorHooks hooks;
  return hooks;
}
}  // namespace

void SetCaptionEditorHooks(TCaptionEditorHooks hooks) { Hooks() = std::move(hooks); }
const TCaptionEditorHooks& CaptionEditorHooks() { return Hooks(); }

void RegisterZnControls() {
  // A repeated call keeps the existing list but still resets design mode, without telling the
  // panels.
  if (gLive == nullptr) gLive = new std::vector<TZnCustomPanel*>();
  gDesignMode = false;
}

void UnregisterZnControls() {
  delete gLive;
  // Panels that outlive this call check for null in their destructor and then skip the list.
  gLive = nullptr;
  gDesignMode = false;
}

}  // namespace zn
