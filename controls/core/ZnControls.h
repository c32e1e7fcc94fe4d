// The base panel of the control set, its cursor, its property object and stored
// properties, the windowless element, and the layout that places panels in rows,
// columns and grids.
//
// `TZnCustomPanel` is a window control that paints itself through the current skin's
// tool of its `SkinType` (frame of `FrameWidth` on `Sides`, background in `Color`, each in
// the panel's visual state), switches behaviours by a 32-bit option set and keeps a
// 16-bit internal state. Its window is always enabled: disabling blocks the panel and
// its child panels by counted input blocks (`BlockCount`), and only the top-most blocked
// panel shows the blocked look. Clicks come from its own mouse handling (DoClick), never
// from the class library's click events: a release on the panel after a press on it, not
// after a double click. A released panel is freed by message 1025 to its own window, so
// a panel may release itself inside its own handlers.
//
// Invariants:
// - Every panel lives in the live-panel list from construction to destruction (between
//   InitializeControls and FinalizeControls).
// - A panel is an item of at most one layout (`Layout`) and owns at most one (`OwnLayout`),
//   which it frees; a layout owned by a layout is freed with it.
// - `InternalState` 0x1000 is set only while the panel is being shown, 0x800 while it is
//   being hidden; 0x8000 once it is released.
// - Invalidation reaches each window at most once per call, also through transparent
//   parents and children.
//
// `TZnLayout` arranges the visible items of its owner (a panel's client panel, or another
// layout) within the owner's inner rectangle (or the rectangle its owning layout gives
// it): rows and columns share the free length out by the items' layout sizes as weights,
// within each item's minimum and maximum, and give rounding leftovers one pixel each to
// the last items; grids flow items left to right into rows. A layout arranges only while
// attached (its owner chain ends at a panel with a window and a parent, or one that is a
// top-level window of its own) and not locked;
// otherwise it remembers that an arrangement is pending.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/SkinTools.h"
#include "controls/core/zndragdrop.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/Control.h"
#include "controls/platform/Region.h"
#include "controls/platform/WindowLayer.h"
#include "foundation/Signals.h"
#include "store/blobs/ZnControls.h"

namespace zn {

class TFrameSelector;
class TObjMaker;
class TZnCustomButton;
class TSizeEditor;
class TZnCustomPanel;
class TZnLayout;
class TZnObject;
class TZnTextContainer;

// --- Options and internal state --------------------------------------------------------

inline constexpr uint32_t opHotTrack = 0x1;
inline constexpr uint32_t opTransparent = 0x2;
inline constexpr uint32_t opBorderSizing = 0x4;
inline constexpr uint32_t opSizeEditor = 0x8;
inline constexpr uint32_t opDesign = 0x20;
inline constexpr uint32_t opDesignGrid = 0x40;
inline constexpr uint32_t opFullRepaint = 0x80;
inline constexpr uint32_t opNoBackground = 0x100;
inline constexpr uint32_t opNoFrame = 0x200;
inline constexpr uint32_t opAutoSize = 0x400;
inline constexpr uint32_t opFocusable = 0x800;
inline constexpr uint32_t opFocusedInside = 0x1000;
inline constexpr uint32_t opNoContentSize = 0x4000;
inline constexpr uint32_t opGrowToContent = 0x8000;
inline constexpr uint32_t opReadOnly = 0x10000;
inline constexpr uint32_t opRadioGroup = 0x20000;
inline constexpr uint32_t opDesignOutline = 0x40000;
inline constexpr uint32_t opAlwaysFocused = 0x80000;
inline constexpr uint32_t opStoreSizeOnly = 0x100000;
inline constexpr uint32_t opNoStoreBounds = 0x200000;
inline constexpr uint32_t opOwnKeys = 0x400000;
inline constexpr uint32_t opRubberBand = 0x800000;

inline constexpr uint16_t isLeftHeld = 0x1;
inline constexpr uint16_t isRightHeld = 0x2;
inline constexpr uint16_t isMiddleHeld = 0x4;
inline constexpr uint16_t isSizing = 0x8;
inline constexpr uint16_t isMoving = 0x10;
inline constexpr uint16_t isResized = 0x20;
inline constexpr uint16_t isDisabled = 0x40;
inline constexpr uint16_t isGridReserved = 0x80;
inline constexpr uint16_t isUpdateLocked = 0x100;
inline constexpr uint16_t isFocused = 0x200;
inline constexpr uint16_t isEntered = 0x400;
inline constexpr uint16_t isHiding = 0x800;
inline constexpr uint16_t isShowing = 0x1000;
inline constexpr uint16_t isNoClick = 0x4000;
inline constexpr uint16_t isReleased = 0x8000;

// Messages of the panels' own windows.
// The drag messages 1125 to 1127 are those of zndragdrop.h.
inline constexpr uint32_t WM_ZN_RELEASE = WM_USER + 1;  // 1025: the deferred free

// The step of the design grid and of snapping, in pixels.
inline constexpr int32_t DesignGridStep = 5;

// Moving and resizing show only an outline and apply it at the release (the interface
// option "SimpleDrag"); off: the panel follows the mouse.
bool SimpleDrag();
void SetSimpleDrag(bool flag);

// One running interactive move or resize: the dragged sides (all four: a move), where
// the mouse started (on the screen and in the panel), the bounds when it started, the
// rectangle shown now (both in the parent's client coordinates) and a limit (empty: none).
struct TSizingRecord {
  TSkinBoxSides Sides = 0;
  TPoint StartScreen{0, 0};
  TPoint StartClient{0, 0};
  TRect StartRect{0, 0, 0, 0};
  TRect CurrentRect{0, 0, 0, 0};
  TRect Limit{0, 0, 0, 0};
};

// Draws the outline of a rectangle of a window's client area on the screen: three nested
// focus rectangles; drawing it again erases it.
void DrawSizingOutline(const TWinControl* parent, const TRect& rect);

// Change kinds of the property object.
inline constexpr uint8_t pcParent = 0;
inline constexpr uint8_t pcVisible = 3;

// --- Click records, handlers ------------------------------------------------------------

struct TZnClickRecord {
  TZnCustomPanel* Panel = nullptr;
  TMouseButton Button = mbLeft;
  TShiftState Shift = 0;
  TPoint Point{0, 0};        // panel coordinates
  TPoint ScreenPoint{0, 0};  // the same point on the screen
};

using TZnNotifyHandler = std::function<void(TObject* sender)>;
using TZnClickHandler = std::function<void(TObject* sender, const TZnClickRecord& record)>;
// Non-zero data starts a drag; the image (optional) is handed to the drag.
using TZnStartDragHandler =
    std::function<void(TObject* sender, int32_t& data, std::unique_ptr<TPixelSurface>& image)>;
using TZnDragHandler =
    std::function<void(TObject* sender, int32_t data, bool& accept, const TPoint& screen)>;
using TZnKeyHandler = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;
using TZnPanelEvent = std::function<void(TZnCustomPanel& sender)>;
// Sees every message before the panel; a non-zero answer ends the handling and becomes
// the message's result.
using TZnWndProcHook = std::function<intptr_t(TZnCustomPanel& sender, TMessage& message)>;

// What a panel's drawing action runs: a script that paints on a canvas. The script action
// implements it; a panel's action captioned "draw" must be one.
class IZnCanvasScript {
 public:
  virtual void ExecuteOnCanvas(TCanvas& canvas) = 0;

 protected:
  ~IZnCanvasScript() = default;
};

// The link between an action and a panel: the panel follows every change of the action
// (ActionChange). The image panels' and buttons' links copy more of it.
class TZnActionLink : public TZnCustomActionLink {
 public:
  explicit TZnActionLink(TZnCustomPanel& client) : client_(client) {}
  TZnCustomPanel& Client() const { return client_; }
  // The client's ActionChange.
  void Changed() override;
  // An image panel client's image container takes the name, or a copy of the image.
  void SetImageName(std::string_view name) override;
  void SetImage(TZnImage* image) override;

 private:
  TZnCustomPanel& client_;
};

// --- TZnProperties ----------------------------------------------------------------------

// What the system attaches to a panel or windowless element without subclassing it: the
// logical parent, the visibility of a windowless element, the handlers, and the entries
// of its stored properties.
class TZnProperties : public TObject {
  ZN_CLASS(TZnProperties, TObject)

 public:
  // Visible, no parent, no handlers.
  explicit TZnProperties(TObject* owner);
  ~TZnProperties() override;

  TObject* Owner() const { return owner_; }
  // A panel owner's own visibility, otherwise the flag.
  bool GetVisible() const;
  // Nothing when unchanged. A panel owner is shown or hidden; a windowless owner hears
  // Changing(3), the flag changes, Changed(3).
  void SetVisible(bool value);
  TObject* Parent() const { return parent_; }
  // Nothing when unchanged; otherwise Changing(0), the parent changes, Changed(0). When
  // Changed raises (a panel cannot take that parent) the parent is put back.
  void SetParent(TObject* parent);
  // A windowless owner's PropertiesChanging.
  void Changing(uint8_t kind);
  // The owner's PropertiesChanged.
  void Changed(uint8_t kind);

  // 1-based among the owner's window parent's controls; 0 when the owner is no window
  // control or has no parent.
  virtual int32_t GetIndex() const;
  virtual void Refresh() {}
  // A panel owner's SaveProps / LoadProps.
  virtual void SaveProps(TObjMaker& block);
  virtual void LoadProps(TObjMaker& block);

  TZnNotifyHandler OnDestroy;
  TZnClickHandler OnClick;
  TZnClickHandler OnDblClick;
  TZnStartDragHandler OnStartDrag;
  TZnDragHandler OnDragDrop;
  TZnDragHandler OnDragOver;
  TZnKeyHandler OnKeyDown;

 private:
  friend class TZnCustomPanel;

  TObject* owner_;
  uint8_t flags_ = 1;  // bit 0: visible
  TObject* parent_ = nullptr;
};

// --- TZnObject --------------------------------------------------------------------------

// A windowless visual element (tree items, grid cells, report items): a property object,
// an owned data object, a reference it never owns, and a loading flag.
class TZnObject : public TObject, public IZnObject {
  ZN_CLASS(TZnObject, TObject)

 public:
  TZnObject();
  // The property object's OnDestroy, then the property object goes, then the data.
  ~TZnObject() override;

  // The property object, made by CreateProperties at its first use.
  TZnProperties& Properties();
  bool HasProperties() const { return properties_ != nullptr; }
  // Sets the loading flag around LoadProps, cleared also when LoadProps raises.
  void Load(TObjMaker& block);
  void Save(TObjMaker& block);
  bool Loading() const { return loading_; }

  void SetData(std::shared_ptr<TObject> data) override { data_ = std::move(data); }
  TObject* GetData() const override { return data_.get(); }
  void SetDataSource(TOMDataSource* source) override { dataSource_ = source; }
  TOMDataSource* GetDataSource() const override { return dataSource_; }

  // Never owned or freed by the element; may hold a plain number (item data).
  intptr_t TagObject = 0;
  // The object that the control interface bound to the element (its entity), kept apart
  // from TagObject so that a number there never reads as an object; not owned.
  TObject* TagReference = nullptr;

  virtual std::unique_ptr<TZnProperties> CreateProperties();
  virtual void PropertiesChanging(uint8_t) {}
  virtual void PropertiesChanged(uint8_t) {}
  virtual TPoint GetScreenCenter() const { return TPoint{0, 0}; }
  virtual void SaveProps(TObjMaker&) {}
  virtual void LoadProps(TObjMaker&) {}

 private:
  std::unique_ptr<TZnProperties> properties_;
  std::shared_ptr<TObject> data_;
  TOMDataSource* dataSource_ = nullptr;
  bool loading_ = false;
};

// --- TZnCursor --------------------------------------------------------------------------

// A panel's cursor: a name ("arrow"), a kind, and the system cursor they load.
class TZnCursor {
 public:
  explicit TZnCursor(TZnCustomPanel& panel);

  const std::string& Name() const { return name_; }
  uint8_t Kind() const { return kind_; }
  TCursorKind Loaded() const { return loaded_; }
  // Each stores a change, loads the cursor (Apply) and tells the panel (CursorChanged).
  void SetKind(uint8_t kind);
  void SetName(std::string_view name);
  void Assign(const TZnCursor& other) { SetName(other.Name()); }
  // Loads the cursor of the kind (kind 0: of the name) and, while the pointer is over the
  // panel's window or the panel holds the capture, refreshes it through WM_SETCURSOR.
  void Apply();

  // The system cursor of a kind and name.
  static TCursorKind CursorFor(uint8_t kind, std::string_view name);

 private:
  TZnCustomPanel& panel_;
  std::string name_ = "arrow";
  uint8_t kind_ = 0;
  TCursorKind loaded_ = TCursorKind::Arrow;
};

// --- IZnForm -----------------------------------------------------------------------------

// What a panel asks of the form it lies on (the forms of the set implement it): focus
// goes through the form, which keeps its focused control, and keys may be previewed by it.
class IZnForm {
 public:
  virtual ~IZnForm() = default;
  // The form as a panel.
  virtual TZnCustomPanel& FormPanel() = 0;
  virtual bool IsFormActive() const = 0;
  // Makes the control the form's focused one, focusing it when the form is active.
  virtual void FocusControl(TWinControl* control) = 0;
  // Records the focused control, nothing else.
  virtual void SetFocusedControl(TWinControl* control) = 0;
  // Checks that the focused control can still take the focus, moving it on when not.
  virtual void ReviewFocusedControl() = 0;
  // A press inside the form makes it the active one.
  virtual void ActivateForm() = 0;
  // The form wants the keys of its panels.
  virtual bool PreviewsKeys() const = 0;
  virtual void PreviewKeyDown(uint16_t& key, TShiftState shift) = 0;
  virtual void PreviewKeyUp(uint16_t& key, TShiftState shift) = 0;
  // Tab and the arrows of a panel; true when the form took the key.
  virtual bool DialogKey(uint16_t key, TShiftState shift) = 0;
};

// --- TZnCustomPanel ----------------------------------------------------------------------

class TZnCustomPanel : public TCustomControl, public IZnCustomPanel {
  ZN_CLASS(TZnCustomPanel, TCustomControl)

 public:
  explicit TZnCustomPanel(TComponent* owner = nullptr);
  ~TZnCustomPanel() override;

  // --- Appearance ---
  TFrameStyle Frame() const { return frame_; }
  void SetFrame(TFrameStyle frame);
  TColor FrameColor1() const { return frameColor1_; }
  void SetFrameColor1(TColor color);
  TColor FrameColor2() const { return frameColor2_; }
  void SetFrameColor2(TColor color);
  int32_t FrameWidth() const { return frameWidth_; }
  void SetFrameWidth(int32_t width);
  TSkinBoxSides Sides() const { return sides_; }
  void SetSides(TSkinBoxSides sides);
  uint8_t SkinType() const { return skinType_; }
  // Stores, realigns, invalidates; SkinTypeStored is left as it is.
  void SetSkinType(uint8_t kind);
  bool SkinTypeStored = false;
  TVisualState VisualState() const { return visualState_; }
  // The current skin's tool of SkinType; nullptr without a skin.
  TSkinToolCustom* GetSkinTool() const;
  // Total frame thickness in each direction.
  TSize GetFrameExtent() const;

  // --- Options and state ---
  uint32_t Options() const { return options_; }
  void SetOptions(uint32_t options);
  bool HasOption(int32_t bit) const { return (options_ >> bit & 1) != 0; }
  void SetOption(int32_t bit, bool flag);
  bool Transparent() const { return (options_ & opTransparent) != 0; }
  void SetTransparent(bool value) { SetOption(1, value); }
  uint16_t InternalState() const { return internalState_; }
  void SetInternalState(uint16_t state);
  // Bit n of the internal state; with option 0x80000 bits 9 and 10 answer true.
  bool HasInternalState(int32_t bit) const;

  // --- Geometry ---
  // The frame's inside; a form with a header answers its client area below the header.
  virtual TRect GetInnerRect() const;
  // The centre of the inner rectangle; a control may name another point (the centre of
  // what it shows as current).
  virtual TPoint GetCenter() const;
  TRect GetScreenBounds() const;
  // Places the panel at a screen rectangle; sizes are not below 0.
  void SetScreenBounds(const TRect& rect);
  // A point of another window's client coordinates in this panel's.
  TPoint MapPointFrom(const TWinControl& control, const TPoint& point) const;
  virtual TSize GetContentSize() const;
  // Frame thickness plus content, each at least the minimum constraint.
  TSize CalcAutoSize() const;
  TSize ClampSize(const TSize& size) const;
  // The largest size while sizing: the maximum constraints, unbounded (the largest
  // int32) where there is none.
  TSize GetMaxSizeClamped() const;
  void FitToContent();
  void FitHeightToContent();
  uint8_t WidthMode() const { return widthMode_; }
  uint8_t HeightMode() const { return heightMode_; }
  void SetWidthMode(uint8_t mode);
  void SetHeightMode(uint8_t mode);
  bool AlignClient() const { return alignClient_; }
  void SetAlignClient(bool value);
  // The area the current paint redraws.
  const TRegion& UpdateRegion() const { return updateRegion_; }
  TRect GetUpdateBounds() const { return updateRegion_.Bounds(); }
  // Invalidates the rectangle here, in the transparent parents below it and in the
  // transparent children over it: each window once.
  void InvalidateRect(const TRect& rect);
  void Invalidate() override;
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

  // --- Layouts ---
  TZnLayout* Layout() const { return layout_; }
  TZnLayout* OwnLayout() const { return ownLayout_; }
  // Leaves the old layout, joins the new one.
  void SetLayout(TZnLayout* layout);
  // "Layout компоненту уже назначен" when another is set; the panel owns the layout.
  void SetOwnLayout(TZnLayout* layout);
  int32_t GetLayoutIndex() const;
  void SetLayoutIndex(int32_t index);
  TSize GetLayoutSize() const;
  void SetLayoutSize(const TSize& size);
  void SetLayoutWidth(int32_t width);
  void SetLayoutHeight(int32_t height);

  // --- State ---
  bool GetEnabled() const { return (internalState_ & isDisabled) == 0; }
  void SetEnabled(bool enabled) override;
  void SetVisible(bool visible) override;
  int32_t BlockCount() const { return blockCount_; }
  bool IsBlocked() const { return blockCount_ > 0; }
  // Adds n blocks to the panel (or removes n, not below 0) and one to or from each panel
  // below it.
  static void BlockPanelTree(TZnCustomPanel& panel, bool unblock, int32_t n);
  TZnCustomPanel* Blocker() const { return blocker_; }
  TZnCustomPanel* BlockedPanel() const { return blockedPanel_; }
  // The panel is enabled exactly when it has no blocker.
  void SetBlocker(TZnCustomPanel* blocker);
  virtual void LockUpdate(bool lock, bool repaint);
  int32_t LockCount() const { return lockCount_; }
  bool Focused() const override;
  bool CanFocus() const override;
  void SetFocus() override;
  // The next panel among this panel's window controls in tab order, all levels.
  TZnCustomPanel* FindNextPanel(TWinControl* control, bool forward, bool childrenOnly,
                                bool tabStopsOnly) const;
  void SelectNextPanel(TWinControl* control, bool forward, bool tabStop);

  // --- Actions ---
  // The panel's action list, made on first use; it does not own its actions.
  TZnActionList& GetActionList();
  bool HasActionList() const { return actionList_ != nullptr; }
  void AddAction(const std::vector<TZnCustomAction*>& actions);
  // The first action of the list with the shortcut of the key and shift: when it is
  // enabled and visible the key is cleared and the action runs; a first match that is
  // disabled or hidden runs nothing.
  virtual void ExecuteShortCut(uint16_t& key, TShiftState shift);
  // The linked action (not owned); nil unlinks.
  TCustomAction* Action() const { return actionLink_ != nullptr ? actionLink_->Action() : nullptr; }
  void SetAction(TCustomAction* action);
  TZnCustomActionLink* ActionLink() const { return actionLink_.get(); }
  // The linked action changed (and once when it is linked).
  virtual void ActionChange(TCustomAction& action) { (void)action; }

  // --- The group of down buttons among the children ---
  TZnCustomButton* GetDownButton() const;
  // The place of the first child button that is down among the child buttons; -1 none.
  int32_t GetDownButtonIndex() const;
  // Nothing when the button is the down one already; otherwise the previous one goes up,
  // this one down, and CheckedButtonChanged runs.
  void SetDownButton(TZnCustomButton* button);
  // A place without a button changes nothing.
  void SetDownButtonIndex(int32_t index);

  // --- Interactive sizing and design selection ---
  // The sides whose border zone holds a point of the client area.
  TSkinBoxSides GetSizingSides(const TPoint& point) const;
  void BeginSizing(TSkinBoxSides sides, const TRect& limit);
  void BeginSizingAll(TSkinBoxSides sides);
  // From a given screen point instead of the mouse's.
  void BeginSizingAt(TSkinBoxSides sides, const TPoint& screenPoint);
  // True when an operation was running.
  bool EndSizing();
  const TSizingRecord* Sizing() const { return sizing_.get(); }
  // The largest size the parent allows for the running operation.
  virtual TSize GetMaxSize() const;
  TSizeEditor* SizeEditor() const { return sizeEditor_; }
  // Nothing without option 0x8, with an editor already, while destroyed, or off a form.
  void ShowSizeEditor(bool clearOthers);
  void HideSizeEditor();
  // A press in design mode; true when the selection took it.
  bool SelectInDesign(bool left, bool shift);
  // The panel and its size editor go in front of their siblings.
  void BringToFront();
  bool HasFrameSelector() const { return frameSelector_ != nullptr; }

  // --- Children, lifetime ---
  // Frees every control on the client panel, the last first.
  void FreeControls();
  // Posts 1025 to the panel's window (once) and calls the free notifications.
  void Release();
  void AddFreeNotification(const TSignalHandler& handler);
  // An unknown handler raises "Событие не зарегистрировано" (nothing while none was ever
  // added).
  void RemoveFreeNotification(const TSignalHandler& handler);
  void SetOwnedObject(std::shared_ptr<TObject> object) override { ownedObject_ = std::move(object); }
  TObject* GetOwnedObject() const override { return ownedObject_.get(); }
  void SetDataSource(TOMDataSource* source) override { dataSource_ = source; }
  TOMDataSource* GetDataSource() const override { return dataSource_; }
  void Click(const TZnClickRecord& record) { DoClick(record); }
  // Posts a character message with the key to the panel's window.
  void PostChar(char key);
  // Opens the caption editor over the panel for the container (nil: the panel's own
  // caption); answers the editor, nil when none is installed or none opened.
  TZnCustomPanel* EditCaption(TZnTextContainer* text);

  // --- Parts ---
  TZnProperties& Properties();
  TZnCursor& Cursor() { return *cursor_; }
  TSignal& ClickSignal() { return *clickSignal_; }
  TSignal& BoundsSignal() { return *boundsSignal_; }
  TSignal& FontSignal() { return *fontSignal_; }
  TPoint PressPoint{-1, -1};
  TSkinBoxSides EditorSizeSides = kAllSides;
  TSkinBoxSides EditorMoveSides = kAllSides;
  bool ConstrainOnContentChange = false;

  // --- Events ---
  TZnPanelEvent OnBoundsChange;
  TZnPanelEvent OnFocusChange;
  TZnPanelEvent OnCheckedButtonChange;
  TZnPanelEvent OnSizingEnd;
  TZnPanelEvent OnSizingStart;
  TZnWndProcHook WndProcHook;

  // --- Virtual operations ---
  virtual void LayoutChanged() {}
  virtual void FocusChanged();
  virtual void CheckedButtonChanged();
  virtual void CursorChanged() {}
  virtual void ShowingChanged();
  virtual void OptionsChanged(uint32_t changed);
  virtual void ControlStateChanged(uint16_t) {}
  virtual void VisualStateChanged(TVisualState) { Invalidate(); }
  virtual void PropertiesChanged(uint8_t kind);
  virtual void SizingFinished();
  virtual void SizingStarted();
  virtual void BoundsChanged();
  virtual void UpdateAutoSize();
  virtual void DoClick(const TZnClickRecord& record);
  virtual void DoDblClick(const TZnClickRecord& record);
  virtual void SetVisualState(TVisualState state);
  virtual std::unique_ptr<TZnProperties> CreateProperties();
  virtual void PaintForeground(TCanvas& canvas);
  // Runs the first action captioned exactly "draw" on the canvas while the skin tool is
  // bound to it; an action that is no canvas script raises the invalid-cast error.
  virtual void PaintScript(TCanvas& canvas);
  virtual void PaintBackground(TCanvas& canvas);
  virtual bool CheckAllowed() { return true; }
  virtual void SaveProps(TObjMaker& block);
  virtual void LoadProps(TObjMaker& block);
  virtual void DesignModeChanged();
  virtual void ApplyConstraints();
  virtual TWinControl* GetClientPanel() { return this; }
  virtual void BlockStateChanged();
  // Sets the kind of the cursor for a point: the arrow (1) while blocked, else 0.
  void UpdateCursor(const TPoint& point);
  // The focused look: HasInternalState(9), or option 0x1000 with the focus inside.
  void UpdateFocusedState();
  bool HasDesignOutline() const;

  void WndProc(TMessage& message) override;
  // Moves the panel's blocks along: the old parent panel's blocks come off the panel's
  // tree, the new one's go on; then AlignClient applies.
  void SetParent(TWinControl* parent) override;

 protected:
  void CreateParams(TControlParams& params) override;
  void Paint() override;
  void Resize() override;
  void AlignControls(TControl* control, TRect& rect) override;
  void ConstraintsChanged() override;
  void VisibleChanging() override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyUp(uint16_t& key, TShiftState shift) override;
  void DoEnter() override;
  void DoExit() override;
  // The link class of the panel.
  virtual std::unique_ptr<TZnCustomActionLink> CreateActionLink();
  // Marks an own window invalid; every step of InvalidateRect ends here.
  virtual void InvalidateOwnWindow(const TRect& rect);
  void ApplySizeModes();
  void ApplyAlignClient();
  // Asks the owning form, when it is another panel, to review its focused control.
  void NotifyOwningForm();
  TZnClickRecord MakeClickRecord(TMouseButton button, TShiftState shift, int32_t x, int32_t y);

 private:
  friend class TZnLayout;
  friend class TZnProperties;
  friend class TSizeEditor;

  void TrackSizing(const TPoint& screen);
  void StartFrameSelector(const TPoint& point);
  void TrackFrameSelector(const TPoint& point);
  void FinishFrameSelector(const TPoint& point, TShiftState shift);
  void DrawFrameSelector();

  void PanelMessage(TMessage& message);
  void InvalidateWalk(const TRect& rect, const TZnCustomPanel* cameFrom,
                      std::vector<const TZnCustomPanel*>& done);
  void CallFreeNotifications();
  void SetVisualBits(TVisualState bits, bool on);

  int32_t blockCount_ = 0;
  TFrameStyle frame_ = fsSolid;
  uint8_t skinType_ = skPanel;
  TSkinBoxSides sides_ = kAllSides;
  TColor frameColor1_ = 0x000000;
  TColor frameColor2_ = 0xFFFFFF;
  TVisualState visualState_ = 0;
  int32_t frameWidth_ = 0;
  TRect previousInner_{0, 0, 0, 0};
  std::unique_ptr<TZnProperties> properties_;
  std::unique_ptr<TZnCursor> cursor_;
  uint32_t options_ = 0;
  uint16_t internalState_ = 0;
  TZnLayout* layout_ = nullptr;
  TZnLayout* ownLayout_ = nullptr;  // owned
  uint8_t widthMode_ = 0;
  uint8_t heightMode_ = 0;
  TZnCustomPanel* blocker_ = nullptr;
  TZnCustomPanel* blockedPanel_ = nullptr;
  std::vector<TSignalHandler> freeNotifications_;
  bool freeNotificationsUsed_ = false;
  std::shared_ptr<TObject> ownedObject_;
  TOMDataSource* dataSource_ = nullptr;
  TRegion updateRegion_;
  std::unique_ptr<TSignal> clickSignal_;
  std::unique_ptr<TSignal> boundsSignal_;
  std::unique_ptr<TSignal> fontSignal_;
  bool alignClient_ = false;
  int32_t lockCount_ = 0;
  std::unique_ptr<TZnActionList> actionList_;
  std::unique_ptr<TZnCustomActionLink> actionLink_;
  std::unique_ptr<TSizingRecord> sizing_;
  TSizeEditor* sizeEditor_ = nullptr;  // owned by the size editor list
  std::unique_ptr<TFrameSelector> frameSelector_;
};

// --- TZnLayout --------------------------------------------------------------------------

// An item of a layout with the size the layout keeps for it.
struct TZnLayoutItem {
  TZnCustomPanel* Panel = nullptr;  // one of the two
  TZnLayout* Layout = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
};

// The measure of a visible item at one arrangement.
struct TZnLayoutPlace {
  TZnCustomPanel* Panel = nullptr;
  TZnLayout* Layout = nullptr;
  TRect Place{0, 0, 0, 0};
  int32_t MinWidth = 0;
  int32_t MinHeight = 0;
  int32_t MaxWidth = 0;
  int32_t MaxHeight = 0;
  int32_t LayoutWidth = 0;
  int32_t LayoutHeight = 0;
  uint8_t WidthMode = 0;
  uint8_t HeightMode = 0;
  float Share = 0;
  int32_t Size = 0;
  bool Fixed = false;
};

inline constexpr uint8_t lkNone = 0;
inline constexpr uint8_t lkRow = 1;
inline constexpr uint8_t lkColumn = 2;
inline constexpr uint8_t lkGrid = 3;

class TZnLayout : public TObject {
  ZN_CLASS(TZnLayout, TObject)

 public:
  // No owner, no kind.
  TZnLayout();
  // A layout for a panel (its own layout, owned by it) or a layout (an item of it, freed
  // with it); nil leaves it to the caller. locked starts it with one update lock.
  static TZnLayout* CreateFor(TObject* owner, bool locked, uint8_t kind);
  // Leaves the owner, frees the nested layouts, lets the panels go.
  ~TZnLayout() override;

  // A row (margin 0) owned by this layout.
  TZnLayout* AddRow();
  TObject* LayoutOwner() const { return owner_; }
  void SetOwner(TObject* owner);
  void Remove(TObject* item);
  // "Компонент не зарегистрирован" for an item not in the layout.
  void MoveItem(TObject* item, int32_t index);
  void MoveTo(int32_t index);
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  const TZnLayoutItem& GetItem(int32_t index) const;
  int32_t IndexOf(const TObject* item) const;
  TWinControl* GetOwnerControl() const;
  bool IsUpdating() const { return updateCount_ > 0; }
  int32_t UpdateCount() const { return updateCount_; }
  int32_t GetLeft() const { return bounds_.Left; }
  int32_t GetTop() const { return bounds_.Top; }
  int32_t GetWidth() const { return std::max(0, bounds_.Right - bounds_.Left); }
  int32_t GetHeight() const { return std::max(0, bounds_.Bottom - bounds_.Top); }
  const TRect& Bounds() const { return bounds_; }
  int32_t VisibleCount() const;
  uint8_t Kind() const { return kind_; }
  void SetKind(uint8_t kind);
  int32_t Margin() const { return margin_; }
  void SetMargin(int32_t margin);
  int32_t Spacing() const { return spacing_; }
  void SetSpacing(int32_t spacing);
  uint8_t WidthMode() const { return widthMode_; }
  uint8_t HeightMode() const { return heightMode_; }
  void SetWidthMode(uint8_t mode);
  void SetHeightMode(uint8_t mode);
  void SetWidth(int32_t width);
  void SetHeight(int32_t height);
  void SetBounds(const TRect& rect);
  void BeginUpdate(int32_t n = 1);
  void EndUpdate(int32_t n = 1);
  bool IsVisible();
  void SetVisible(bool value);
  bool OwnVisibility() const { return ownVisibility_; }
  void SetOwnVisibility(bool value) { ownVisibility_ = value; }
  TSize GetContentSize();
  void Realign();
  bool RealignPending() const { return realignPending_; }
  bool IsAttached() const;
  // The arrangements made so far.
  int32_t ArrangeCount() const { return arrangeCount_; }

  std::function<void(TZnLayout& sender)> OnRealign;

  // The rounding leftover d of a line, one pixel at a time from the last item to the
  // first (taking while below the maximum, giving while above the minimum), in passes
  // until d is 0 or a pass moves nothing; answers what is left unused.
  static int32_t DistributePixels(std::vector<TZnLayoutPlace>& places, int32_t d, bool row);

 private:
  friend class TZnCustomPanel;

  void AddPanel(TZnCustomPanel& panel);
  void TellPanels();
  bool BlockedByOwner() const;
  void Measure();
  void ArrangeLine(bool row);
  void ArrangeGrid();
  TSize GridContentSize();

  std::vector<TZnLayoutItem> items_;
  uint8_t kind_ = lkNone;
  TObject* owner_ = nullptr;
  int32_t spacing_ = 10;
  int32_t margin_ = 10;
  int32_t updateCount_ = 0;
  TRect bounds_{0, 0, 50, 50};
  uint8_t heightMode_ = 0;
  uint8_t widthMode_ = 0;
  bool visible_ = true;
  bool ownVisibility_ = false;
  bool realignPending_ = false;
  std::vector<TZnLayoutPlace> places_;
  bool arranging_ = false;
  bool destroying_ = false;
  int32_t arrangeCount_ = 0;
};

// --- Free routines ------------------------------------------------------------------------

// The nearest form among a control and its parents; nil when none.
TWinControl* FindParentForm(TControl* control);
IZnForm* FindOwningForm(const TControl* control);
// The first of a panel and its parents that can take the focus.
TZnCustomPanel* FindFocusablePanel(TZnCustomPanel* panel);
// The centre of a panel's inner rectangle, another window control's client area or a
// windowless element, on the screen; "Неизвестный компонент target" for anything else.
TPoint GetTargetScreenCenter(TObject* target);
// Stores the global flag when it changes and tells every live panel once.
void SetControlsDesignMode(bool flag);
bool ControlsDesignMode();
// The deepest control under a screen point.
TWinControl* WindowAtScreenPoint(const TPoint& screen);
// The control and all its parents are visible.
bool IsShowingChain(const TControl* control);
// Realigns the own layouts of the panel and of every panel below it.
void RealignLayoutsBelow(TZnCustomPanel& panel);
// The live panels, in order of construction.
const std::vector<TZnCustomPanel*>& LivePanels();
// The filter of tab stops that the shell installs: false keeps a panel out of
// FindNextPanel. None: every panel passes.
using TPanelTabFilter = std::function<bool(const TZnCustomPanel& panel)>;
void SetPanelTabFilter(TPanelTabFilter filter);

// What the caption editor installs: opening it over a panel, and whether the open one
// edits a panel. Until it is installed no caption editor opens.
struct TCaptionEditorHooks {
  std::function<TZnCustomPanel*(TZnCustomPanel& panel, TZnTextContainer* text)> Open;
  std::function<bool(const TZnCustomPanel& panel)> Edits;
};
void SetCaptionEditorHooks(TCaptionEditorHooks hooks);
const TCaptionEditorHooks& CaptionEditorHooks();

void RegisterZnControls();
void UnregisterZnControls();

}  // namespace zn
