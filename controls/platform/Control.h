// The class library's controls: components with a place in a parent, and windows that the
// control set's own controls derive from.
//
// `TControl` is a component (owned by its owner, foundation/platform/Component.h) with a
// parent control, bounds in the parent's client coordinates, visibility, enabling,
// alignment, anchors, size constraints, font, colour, hint, popup menu and tag, and the
// mouse and key handling that turns window messages into virtual calls and events.
// `TWinControl` adds the window: made when the control becomes showing or when `Handle`
// is asked for (`HandleAllocated` is false before), destroyed with the control or when
// it leaves its parent; its children, tab order and focus. `TCustomControl` paints
// through `Paint` on the canvas of the paint pass.
//
// Ownership and lifetime. A parent destroys its child controls, the last first, when it
// is destroyed itself; a control destroyed earlier leaves its parent (and its owner) on
// its way out. A control without a parent and without an owner belongs to its creator.
//
// Windows. A control's window lives under its parent's window; a control without a
// parent lives under its parent window (`SetParentWindow`), or becomes a top-level window
// of its own when `ShowsAsTopLevel` says so. A control shows only when it and every
// parent are visible and the root shows. The client rectangle is (0, 0, width, height).
//
// Alignment. A parent places its aligned children in `AlignControls`: alTop from the top
// down, alBottom from the bottom up, alLeft, alRight, then alClient in what is left and
// alCustom through `CustomAlignPosition`; children that are not aligned follow their
// anchors (a right or bottom anchor keeps the distance to that edge of the parent's client
// area; left and right together stretch). `DisableAlign`/`EnableAlign` are counted; an
// alignment asked for meanwhile runs at the last EnableAlign.
//
// Focus. The window layer moves the focus between windows; on WM_SETFOCUS the control
// that gets it calls DoExit on the previously focused control and its parents up to the
// parent they share (innermost first), then DoEnter from below that parent down to
// itself.
//
// Keys. WM_KEYDOWN first goes to the focused control as CN_KEYDOWN: CM_CHILDKEY passes up
// the parents (a non-zero answer consumes the key); Tab, the arrows, Enter and Escape are
// then offered, unless the control wants them (CM_WANTSPECIALKEY), to the root control as
// CM_DIALOGKEY. A key that none consumed runs KeyDown; VK_APPS then opens the popup
// menu. WM_CHAR runs KeyPress and WM_KEYUP KeyUp.
//
// Hints. A control with ShowHint and a hint shows it in a tooltip window after 500 ms of
// the pointer at rest over it; leaving the control or pressing a button takes it away.
// `ActivateHint` shows a text at a screen point until `CancelHint`.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/platform/Canvas.h"
#include "controls/platform/Colors.h"
#include "controls/platform/Messages.h"
#include "controls/platform/Windows.h"
#include "foundation/platform/Component.h"
#include "foundation/platform/Types.h"

namespace zn {

// --- Notifications of the class library ----------------------------------------------

// CM_MOUSEENTER and CM_MOUSELEAVE (Messages.h) come from the window layer.
inline constexpr uint32_t CM_DIALOGKEY = CM_BASE + 5;
inline constexpr uint32_t CM_PARENTFONTCHANGED = CM_BASE + 8;
inline constexpr uint32_t CM_PARENTCOLORCHANGED = CM_BASE + 9;
inline constexpr uint32_t CM_VISIBLECHANGED = CM_BASE + 11;
inline constexpr uint32_t CM_ENABLEDCHANGED = CM_BASE + 12;
inline constexpr uint32_t CM_COLORCHANGED = CM_BASE + 13;
inline constexpr uint32_t CM_FONTCHANGED = CM_BASE + 14;
inline constexpr uint32_t CM_SHOWINGCHANGED = CM_BASE + 25;
inline constexpr uint32_t CM_WANTSPECIALKEY = CM_BASE + 30;
inline constexpr uint32_t CM_CHILDKEY = CM_BASE + 46;
// wParam the control, lParam 1 inserted / 0 removed; sent to the parent.
inline constexpr uint32_t CM_CONTROLCHANGE = CM_BASE + 54;
// Key messages sent to the focused control before the window message is handled.
inline constexpr uint32_t CN_BASE = 0xBC00;
inline constexpr uint32_t CN_KEYDOWN = CN_BASE + WM_KEYDOWN;  // 0xBD00
inline constexpr uint32_t CN_KEYUP = CN_BASE + WM_KEYUP;      // 0xBD01

// --- Kinds -------------------------------------------------------------------------

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

using TAnchors = uint8_t;
inline constexpr TAnchors akLeft = 1;
inline constexpr TAnchors akTop = 2;
inline constexpr TAnchors akRight = 4;
inline constexpr TAnchors akBottom = 8;
inline constexpr TAnchors kDefaultAnchors = akLeft | akTop;

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// The shift state of mouse and key events.
using TShiftState = uint8_t;
inline constexpr TShiftState ssShift = 0x01;
inline constexpr TShiftState ssAlt = 0x02;
inline constexpr TShiftState ssCtrl = 0x04;
inline constexpr TShiftState ssLeft = 0x08;
inline constexpr TShiftState ssRight = 0x10;
inline constexpr TShiftState ssMiddle = 0x20;
inline constexpr TShiftState ssDouble = 0x40;

// Control style bits.
inline constexpr uint32_t csCaptureMouse = 0x0001;  // a left press captures the mouse
inline constexpr uint32_t csClickEvents = 0x0002;   // a left release inside runs Click
inline constexpr uint32_t csDoubleClicks = 0x0004;  // the window gets double clicks
inline constexpr uint32_t csAcceptsControls = 0x0008;

// Control state bits.
inline constexpr uint32_t csLButtonDown = 0x0001;
inline constexpr uint32_t csClicked = 0x0002;
inline constexpr uint32_t csAlignmentNeeded = 0x0004;
inline constexpr uint32_t csDestroyingControl = 0x0008;
inline constexpr uint32_t csAnchoring = 0x0010;
// The font changes because the parent's did (ParentFont stays set).
inline constexpr uint32_t csFontFromParent = 0x0020;

// The time the pointer must rest over a control before its hint shows.
inline constexpr uint32_t kHintPauseMs = 500;

class TWinControl;
class TControl;

// A font of a control: a value with a change event.
class TControlFont {
 public:
  TControlFont() = default;
  TControlFont(const TControlFont&) = delete;
  TControlFont& operator=(const TControlFont&) = delete;

  const std::string& Name() const { return value_.Name; }
  void SetName(std::string_view name);
  int32_t Size() const { return value_.Size; }
  void SetSize(int32_t size);
  bool Bold() const { return (value_.Style & fsBold) != 0; }
  void SetBold(bool bold);
  uint8_t Style() const { return value_.Style; }
  void SetStyle(uint8_t style);
  TColor Color() const { return value_.Color; }
  void SetColor(TColor color);
  // Pixels per inch of the screen the font is shown on (96).
  int32_t PixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(int32_t ppi);
  // Takes every value of the other font; one change event.
  void Assign(const TControlFont& other);
  // The value the canvas draws with.
  const TFont& Value() const { return value_; }

  // Called after every change.
  std::function<void()> OnChange;

 private:
  void Changed();

  TFont value_;
  int32_t pixelsPerInch_ = 96;
};

// Minimum and maximum sizes of a control; 0 is no limit.
class TSizeConstraints {
 public:
  int32_t MinWidth() const { return minWidth_; }
  int32_t MinHeight() const { return minHeight_; }
  int32_t MaxWidth() const { return maxWidth_; }
  int32_t MaxHeight() const { return maxHeight_; }
  // Each setter fires OnChange when the value differs.
  void SetMinWidth(int32_t v);
  void SetMinHeight(int32_t v);
  void SetMaxWidth(int32_t v);
  void SetMaxHeight(int32_t v);

  std::function<void()> OnChange;

 private:
  void Set(int32_t& field, int32_t v);

  int32_t minWidth_ = 0;
  int32_t minHeight_ = 0;
  int32_t maxWidth_ = 0;
  int32_t maxHeight_ = 0;
};

// What a control's PopupMenu is: the menus of the control set derive from it.
class TPopupMenuBase : public TComponent {
  ZN_CLASS(TPopupMenuBase, TComponent)

 public:
  explicit TPopupMenuBase(TComponent* owner = nullptr) : TComponent(owner) {}
  // Opens the menu at a screen point for the control that asked.
  virtual void Popup(TControl& control, const TPoint& screen) = 0;
};

// --- TControl ----------------------------------------------------------------------

class TControl : public TComponent {
  ZN_CLASS(TControl, TComponent)

 public:
  using TNotifyEvent = std::function<void(TControl& sender)>;
  using TMouseEvent =
      std::function<void(TControl& sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y)>;
  using TMouseMoveEvent = std::function<void(TControl& sender, TShiftState shift, int32_t x, int32_t y)>;
  using TKeyEvent = std::function<void(TControl& sender, uint16_t& key, TShiftState shift)>;
  using TKeyPressEvent = std::function<void(TControl& sender, char& key)>;

  explicit TControl(TComponent* owner = nullptr);
  // Leaves the parent.
  ~TControl() override;

  // --- Parent ---
  TWinControl* Parent() const { return parent_; }
  // Leaves the old parent (CM_CONTROLCHANGE to it), joins the new one at the end of its
  // controls; the control itself as its parent raises "Элемент управления не может быть
  // родителем самого себя".
  virtual void SetParent(TWinControl* parent);
  // True from the start of the control's destruction on.
  bool IsDestroyingControl() const { return (controlState_ & csDestroyingControl) != 0; }

  // --- Bounds ---
  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  TRect BoundsRect() const { return TRect{left_, top_, left_ + width_, top_ + height_}; }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
  void SetLeft(int32_t v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int32_t v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int32_t v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int32_t v) { SetBounds(left_, top_, width_, v); }
  // Sizes are kept within the constraints; a change of size realigns the children and
  // runs Resize, a change of place or size realigns the parent.
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  virtual TRect ClientRect() const { return TRect{0, 0, width_, height_}; }
  int32_t ClientWidth() const { TRect r = ClientRect(); return r.Right - r.Left; }
  int32_t ClientHeight() const { TRect r = ClientRect(); return r.Bottom - r.Top; }
  // Points between the client area and the screen (through the parents' places when
  // there is no window).
  TPoint ClientToScreen(const TPoint& p) const;
  TPoint ScreenToClient(const TPoint& p) const;
  // The client origin on the screen.
  virtual TPoint ClientOrigin() const;

  // --- Alignment, anchors, constraints ---
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors anchors);
  TSizeConstraints& Constraints() { return constraints_; }
  const TSizeConstraints& Constraints() const { return constraints_; }

  // --- Visibility and enabling ---
  bool Visible() const { return visible_; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);

  // --- Style and state ---
  uint32_t ControlStyle() const { return controlStyle_; }
  virtual void SetControlStyle(uint32_t style) { controlStyle_ = style; }
  uint32_t ControlState() const { return controlState_; }
  void SetControlState(uint32_t state) { controlState_ = state; }

  // --- Appearance ---
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool value);
  TControlFont& Font() { return font_; }
  const TControlFont& Font() const { return font_; }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool value);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string_view hint) { hint_ = hint; }
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool value) { showHint_ = value; }
  TPopupMenuBase* PopupMenu() const { return popupMenu_; }
  // The menu is not owned; the control forgets it when it is destroyed.
  void SetPopupMenu(TPopupMenuBase* menu);
  intptr_t Tag() const { return tag_; }
  void SetTag(intptr_t tag) { tag_ = tag; }

  // --- Painting and messages ---
  virtual void Invalidate() {}
  // Calls WndProc at once, with or without a window.
  intptr_t Perform(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
  virtual void WndProc(TMessage& message);
  // Dispatch reached no handler: the window's default handling when there is a window.
  virtual void DefaultHandler(TMessage& message);

  // --- Events ---
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TNotifyEvent OnConstrainedResize;

  // Runs OnClick.
  virtual void Click();

 protected:
  virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void DblClick();
  virtual void MouseEnter();
  virtual void MouseLeave();
  virtual void Resize();
  // Before the visible flag changes.
  virtual void VisibleChanging() {}
  // The size constraints changed: the size is set again through SetBounds.
  virtual void ConstraintsChanged();
  // Keeps a size within the constraints.
  void ConstrainSize(int32_t& width, int32_t& height) const;
  virtual void FontChanged();
  // Recomputes the anchor distances from the current bounds.
  void UpdateAnchorRules();
  // The parent's alignment, after a change of this control's place, size or alignment.
  void RequestAlign();
  // Marks the control as being destroyed; derived destructors call it first.
  void MarkDestroying() { controlState_ |= csDestroyingControl; }

  // The mouse messages of the control.
  void HandleMouse(TMessage& message);
  static TShiftState MouseShift(uintptr_t keys);
  static TShiftState KeyShift();

  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;

 private:
  friend class TWinControl;

  TWinControl* parent_ = nullptr;
  TAlign align_ = alNone;
  TAnchors anchors_ = kDefaultAnchors;
  // Distances to the right and bottom edges of the parent's client area.
  int32_t anchorRight_ = 0;
  int32_t anchorBottom_ = 0;
  TSizeConstraints constraints_;
  bool visible_ = true;
  bool enabled_ = true;
  uint32_t controlStyle_ = csCaptureMouse | csClickEvents | csDoubleClicks;
  uint32_t controlState_ = 0;
  TColor color_ = clBtnFace;
  bool parentColor_ = false;
  TControlFont font_;
  bool parentFont_ = true;
  std::string hint_;
  bool showHint_ = false;
  TPopupMenuBase* popupMenu_ = nullptr;
  intptr_t tag_ = 0;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;
};

// --- TWinControl --------------------------------------------------------------------

// Window creation parameters a control may change.
struct TControlParams {
  uint32_t Style = WS_CLIPSIBLINGS;
  uint32_t ExStyle = 0;
  uint32_t ClassStyle = CS_HREDRAW | CS_VREDRAW;
};

class TWinControl : public TControl {
  ZN_CLASS(TWinControl, TControl)

 public:
  explicit TWinControl(TComponent* owner = nullptr);
  // Destroys the child controls (the last first), then the window.
  ~TWinControl() override;

  // --- Window ---
  bool HandleAllocated() const { return handle_ != 0; }
  // The window, made when there is none (with the parents' windows first).
  TWindowHandle Handle();
  TWindowHandle HandleOrZero() const { return handle_; }
  // A window of another kind under which a control without parent lives.
  void SetParentWindow(TWindowHandle window);
  TWindowHandle ParentWindow() const { return parentWindow_; }
  // A control without parent and parent window becomes a top-level window when this
  // answers true (forms); otherwise it shows only under a parent.
  virtual bool ShowsAsTopLevel() const { return false; }
  // The window is shown.
  bool Showing() const { return showing_; }
  // Destroys the window (children's first); the control stays.
  void DestroyHandle();
  // The control whose window this is; nullptr for a window of no control.
  static TWinControl* FindControl(TWindowHandle window);

  // --- Children ---
  int32_t ControlCount() const { return static_cast<int32_t>(controls_.size()); }
  TControl* Controls(int32_t index) const { return controls_.at(static_cast<size_t>(index)); }
  bool ContainsControl(const TControl* control) const;

  // --- Tab order and focus ---
  int32_t TabOrder() const;
  void SetTabOrder(int32_t order);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool value) { tabStop_ = value; }
  // The window controls below this one in tab order, each followed by its own, all
  // levels.
  void GetTabOrderList(std::vector<TWinControl*>& list) const;
  virtual bool CanFocus() const;
  virtual bool Focused() const;
  virtual void SetFocus();
  // The control that last got the focus (nullptr when none or gone).
  static TWinControl* FocusedControl();

  // --- Alignment ---
  void DisableAlign();
  void EnableAlign();
  bool AlignDisabled() const { return alignLevel_ > 0; }
  // Aligns the children now, or when alignment is enabled again.
  void Realign();

  // --- Events ---
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  // The window's client origin when there is a window.
  TPoint ClientOrigin() const override;
  void Invalidate() override;
  void WndProc(TMessage& message) override;
  void DefaultHandler(TMessage& message) override;
  void SetControlStyle(uint32_t style) override;

 protected:
  virtual void CreateParams(TControlParams& params);
  // Makes the window (the parent's first).
  virtual void CreateHandle();
  // After the window was made.
  virtual void CreateWnd() {}
  virtual void AlignControls(TControl* control, TRect& rect);
  // The place of an alCustom child.
  virtual void CustomAlignPosition(TControl& control, TRect& place, const TRect& alignRect);
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyUp(uint16_t& key, TShiftState shift);
  virtual void KeyPress(char& key);
  virtual void DoEnter();
  virtual void DoExit();
  virtual void ShowingChangedClassLibrary();
  // Shows the popup menu at the pointer; true when there was one.
  bool ShowPopupMenu();
  // Shows or hides the window as UpdateShowing decides.
  void UpdateShowing();
  void UpdateControlState();
  // The child joined or left.
  void InsertControl(TControl& control);
  void RemoveControl(TControl& control);
  // CN_KEYDOWN: true when the key was consumed before the window message.
  bool PreKeyDown(uint16_t key, intptr_t keyData);
  // Destroys the child controls, the last first.
  void DestroyControls();

 private:
  friend class TControl;

  void HandleFocusGained();
  void SyncBoundsFromWindow();
  // Places the visible controls of one edge (`list`, in their order among the controls).
  void AlignOne(TAlign align, std::vector<TControl*>& list, TRect& rect);
  void ApplyAnchors(TControl& child, const TRect& clientRect);

  TWindowHandle handle_ = 0;
  TWindowHandle parentWindow_ = 0;
  bool showing_ = false;
  bool tabStop_ = false;
  int32_t alignLevel_ = 0;
  // The key whose key-down CN_KEYDOWN consumed: the character it types is dropped.
  uint16_t consumedKey_ = 0;
  std::vector<TControl*> controls_;     // in insertion order
  std::vector<TWinControl*> tabList_;   // the window controls, in tab order
};

// Holds a control's alignment for a scope: DisableAlign now, EnableAlign at its end.
class TAlignHold {
 public:
  explicit TAlignHold(TWinControl& control) : control_(control) { control_.DisableAlign(); }
  ~TAlignHold() { control_.EnableAlign(); }
  TAlignHold(const TAlignHold&) = delete;
  TAlignHold& operator=(const TAlignHold&) = delete;

 private:
  TWinControl& control_;
};

// --- TCustomControl -----------------------------------------------------------------

class TCustomControl : public TWinControl {
  ZN_CLASS(TCustomControl, TWinControl)

 public:
  explicit TCustomControl(TComponent* owner = nullptr);
  ~TCustomControl() override;

  // The canvas of the running paint; nullptr outside Paint.
  TCanvas* Canvas() const { return canvas_; }
  bool DoubleBuffered() const { return doubleBuffered_; }
  void SetDoubleBuffered(bool value) { doubleBuffered_ = value; }

  void WndProc(TMessage& message) override;

 protected:
  virtual void Paint() {}
  // WM_PAINT: the canvas of the pass around Paint.
  virtual void PaintWindow();

 private:
  TCanvas* canvas_ = nullptr;
  bool doubleBuffered_ = false;
};

// --- Free routines -----------------------------------------------------------------

// The control that takes the mouse capture: SetCapture of its window.
void SetMouseCapture(TWinControl* control);
TWinControl* MouseCaptureControl();

// The application's hint: a tooltip with the text at a screen point until CancelHint
// (or the next hint of a control).
void ActivateHint(const TPoint& screen, std::string_view text);
void CancelHint();
// The tooltip window that shows now; 0 when none.
TWindowHandle HintWindow();
// The text it shows.
const std::string& HintText();

}  // namespace zn
