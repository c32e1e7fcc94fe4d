// The control set's own scroll bars, the scroll panels built on them and the scroll box.
//
// A scroll bar is a panel with two arrow buttons and a thumb. Its `Position` lies in
// 0 .. `Max` − `PageSize` after every setter (only an `OnScroll` handler may move it
// elsewhere, and a thumb drag clamps after its handler); `PageSize` lies in 0 .. `Max`.
// Every change of position carries a scroll code: 0 line back, 1 line forward, 2 page
// back, 3 page forward, 4 set by code, 5 thumb track, 6 to the start, 7 to the end, 8 end
// of scrolling. The parts are laid out at each alignment of the bar from the range: the
// arrows are square while the bar is longer than twice its breadth (else they share the
// length), the thumb is at least 10 long and hidden while the track is 9 or shorter. A
// held arrow or a press on the track steps once, again after 400 ms, then every 50 ms,
// until the release.
//
// A scroll panel owns a client panel that shows the content, and a horizontal and a
// vertical bar, arranged by a column layout holding a row layout: the client panel fills
// what the visible bars leave. Subclasses paint the content (`PaintClient`), measure it
// and react to scrolling (`Scrolled`, called before the bar stores the new position). At
// most one deferred range update is outstanding: posted as message 1026 to the panel's
// window, or parked while the client panel is locked and run at its unlock. The client
// panels pass their input on to the parent in the parent's coordinates.
//
// The scroll box scrolls child controls: it moves an inner panel inside the client panel
// by the bars' offsets instead of moving pixels.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "controls/forms/ZnButtons.h"
#include "controls/platform/Timers.h"

namespace zn {

class TZnCustomScrollPanel;
class TZnScrollBox;

// Scroll codes.
inline constexpr uint8_t scLineBack = 0;
inline constexpr uint8_t scLineForward = 1;
inline constexpr uint8_t scPageBack = 2;
inline constexpr uint8_t scPageForward = 3;
inline constexpr uint8_t scPosition = 4;
inline constexpr uint8_t scTrack = 5;
inline constexpr uint8_t scTop = 6;
inline constexpr uint8_t scBottom = 7;
inline constexpr uint8_t scEnd = 8;

// Scroll bar kinds.
inline constexpr uint8_t sbVertical = 0;
inline constexpr uint8_t sbHorizontal = 1;

// The private message of a deferred scroll-range update.
inline constexpr uint32_t WM_ZN_SCROLLUPDATE = WM_USER + 2;  // 1026

// The first and the following delays of a held scroll bar button, in ms.
inline constexpr uint32_t kScrollFirstRepeat = 400;
inline constexpr uint32_t kScrollNextRepeat = 50;

using TZnScrollEvent = std::function<void(TObject* sender, uint8_t code, int32_t& position)>;
using TZnScrollByEvent = std::function<void(TObject* sender, int32_t& delta)>;

// --- TZnCustomScrollBar -------------------------------------------------------------------

class TZnCustomScrollBar : public TZnCustomPanel {
  ZN_CLASS(TZnCustomScrollBar, TZnCustomPanel)

 public:
  explicit TZnCustomScrollBar(TComponent* owner = nullptr);
  ~TZnCustomScrollBar() override;

  int32_t PageSize() const { return pageSize_; }
  int32_t Position() const { return position_; }
  int32_t Max() const { return max_; }
  uint8_t Kind() const { return kind_; }
  int32_t Thickness() const { return thickness_; }
  bool ManualVisibility() const { return manualVisibility_; }

  // Nothing when equal; a page size above the new range shrinks to it, a position past
  // the end moves back to Max − PageSize; then the bar realigns.
  void SetMax(int32_t value);
  // Clamped to 0 .. Max; nothing when equal; the position is clamped again.
  void SetPageSize(int32_t value);
  // ScrollTo with code 4.
  void SetPosition(int32_t value);
  // Clamps to 0 .. Max − PageSize; nothing at all when that is the position already.
  // ScrollNotify may change the value, which is then stored.
  void ScrollTo(uint8_t code, int32_t value);
  // One step of the code (0, 1: a line; 2, 3: a page; 6: the start; 7: the end).
  void ScrollStep(uint8_t code);
  // OnScrollBy may change the delta; then SetPosition(Position + delta).
  void ScrollBy(int32_t delta);
  // Switches the pictures and lays the parts out again.
  void SetKind(uint8_t kind);
  // The height of a horizontal bar, the width of a vertical one.
  void SetThickness(int32_t value);
  void SetManualVisibility(bool flag) { manualVisibility_ = flag; }

  int32_t LineStep = 1;
  TZnScrollEvent OnScroll;
  TZnScrollByEvent OnScrollBy;

  // The parts, children of the bar.
  TZnButton& BackButton() const { return *backButton_; }
  TZnButton& ForwardButton() const { return *forwardButton_; }
  TZnThumbButton& Thumb() const { return *thumb_; }
  // The rectangles of the last layout.
  const TRect& BackRect() const { return backRect_; }
  const TRect& ForwardRect() const { return forwardRect_; }
  const TRect& ThumbRect() const { return thumbRect_; }
  const TRect& TrackRect() const { return trackRect_; }
  // The code a held button repeats; 8 while none is held.
  uint8_t RepeatCode() const { return repeatCode_; }
  TTimer* RepeatTimer() const { return repeatTimer_.get(); }

  // Fires OnScroll.
  virtual void ScrollNotify(uint8_t code, int32_t& position);

  TSize GetContentSize() const override;
  void PaintForeground(TCanvas& canvas) override;

 protected:
  // Lays the parts out once the window exists.
  void CreateWnd() override;
  void AlignControls(TControl* control, TRect& rect) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 private:
  // The part rectangles from the inner rectangle and the range.
  void CalcLayout();
  // The position the thumb's place gives while it is dragged.
  int32_t PositionOfThumb() const;
  void PlaceThumb();
  void StartAutoScroll(uint8_t code);
  void StopAutoScroll();
  void RepeatTick();
  void ArrowDown(TControl& sender, TMouseButton button);
  void ThumbDown(TMouseButton button);
  void ThumbReleased();
  void ApplyImages();
  void RealignBar();

  int32_t pageSize_ = 10;
  int32_t position_ = 0;
  int32_t dragStart_ = 0;
  int32_t max_ = 100;
  uint8_t kind_ = sbHorizontal;
  TZnButton* backButton_ = nullptr;     // child
  TZnButton* forwardButton_ = nullptr;  // child
  TZnThumbButton* thumb_ = nullptr;     // child
  TRect backRect_{0, 0, 0, 0};
  TRect forwardRect_{0, 0, 0, 0};
  TRect thumbRect_{0, 0, 0, 0};
  TRect trackRect_{0, 0, 0, 0};
  std::unique_ptr<TTimer> repeatTimer_;
  uint8_t repeatCode_ = scEnd;
  bool manualVisibility_ = false;
  int32_t thickness_ = 17;
  bool aligning_ = false;
};

// The bar of a scroll panel: its parent scroll panel hears every change first.
class TZnPanelScroll : public TZnCustomScrollBar {
  ZN_CLASS(TZnPanelScroll, TZnCustomScrollBar)

 public:
  using TZnCustomScrollBar::TZnCustomScrollBar;
  // OnScroll, then the parent scroll panel's Scrolled.
  void ScrollNotify(uint8_t code, int32_t& position) override;
};

// --- Client panels -------------------------------------------------------------------------

// The client panel of a scroll panel: paints through the scroll panel's PaintClient, is
// as large as its content, and passes its input on to the scroll panel.
class TZnScrollClientPanel : public TZnCustomPanel {
  ZN_CLASS(TZnScrollClientPanel, TZnCustomPanel)

 public:
  explicit TZnScrollClientPanel(TComponent* owner = nullptr);

  TSize GetContentSize() const override;
  void PaintForeground(TCanvas& canvas) override;
  void WndProc(TMessage& message) override;

 protected:
  void CreateParams(TControlParams& params) override;
  void AlignControls(TControl* control, TRect& rect) override;

 private:
  TZnCustomScrollPanel* ScrollParent() const;

  bool clipChildren_ = true;
};

// A client panel of other containers: passes the same input on to its parent, except the
// class library's key notifications.
class TZnClientPanel : public TZnCustomPanel {
  ZN_CLASS(TZnClientPanel, TZnCustomPanel)

 public:
  using TZnCustomPanel::TZnCustomPanel;
  void WndProc(TMessage& message) override;
};

// Passes a message that a client panel forwards to its parent (mouse points converted to
// the parent's coordinates; dropped without a parent): true when it was one.
bool ForwardClientMessage(TWinControl& client, TMessage& message, bool keyNotifications);

// --- TZnCustomScrollPanel ------------------------------------------------------------------

class TZnCustomScrollPanel : public TZnCustomPanel {
  ZN_CLASS(TZnCustomScrollPanel, TZnCustomPanel)

 public:
  explicit TZnCustomScrollPanel(TComponent* owner = nullptr);
  ~TZnCustomScrollPanel() override;

  TZnPanelScroll& HorizScroll() const { return *horizScroll_; }
  TZnPanelScroll& VertScroll() const { return *vertScroll_; }
  TZnScrollClientPanel& ClientPanel() const { return *clientPanel_; }
  TZnLayout& InnerLayout() const { return *innerLayout_; }
  bool ScrollUpdatePending() const { return updatePending_; }

  // --- Virtual operations ---
  // The client panel has aligned its children.
  virtual void ClientAligned(TControl* control) { (void)control; }
  // A bar's position is about to change: the bar still holds the old one.
  virtual void Scrolled(TZnCustomScrollBar& bar, int32_t& position) {
    (void)bar;
    (void)position;
  }
  virtual void PaintClient(TCanvas& canvas) { (void)canvas; }
  virtual void ClientResized() {}
  virtual void GetClientContentSize(TSize& size) { size = TSize{0, 0}; }
  virtual void UpdateScrollBars() {}

  // One deferred UpdateScrollBars.
  void RequestScrollUpdate();
  // Unless the panel is updating (and, for the whole, while its window exists).
  void InvalidateClient();
  void InvalidateClientRect(const TRect& rect);
  // Moves the client panel's pixels by dx, dy within the rectangle.
  void ScrollClient(const TRect& rect, int32_t dx, int32_t dy);

  void CursorChanged() override;
  void OptionsChanged(uint32_t changed) override;
  void PaintBackground(TCanvas& canvas) override { (void)canvas; }
  TWinControl* GetClientPanel() override;
  // Locks and unlocks the client panel; an unlock runs a parked range update.
  void LockUpdate(bool lock, bool repaint) override;
  void WndProc(TMessage& message) override;

 private:
  void HandleScrollMessage(TZnCustomScrollBar& bar, uintptr_t code);
  void HandleWheel(int32_t delta);

  TZnPanelScroll* horizScroll_ = nullptr;        // child
  TZnPanelScroll* vertScroll_ = nullptr;         // child
  TZnScrollClientPanel* clientPanel_ = nullptr;  // child
  TZnLayout* innerLayout_ = nullptr;             // owned by the outer layout
  bool updatePending_ = false;
  bool built_ = false;
};

// The plain concrete scroll panel.
class TZnScrollPanel : public TZnCustomScrollPanel {
  ZN_CLASS(TZnScrollPanel, TZnCustomScrollPanel)

 public:
  using TZnCustomScrollPanel::TZnCustomScrollPanel;
};

// --- The scroll box ------------------------------------------------------------------------

// The inner panel of a scroll box.
class TZnScrollBoxPanel : public TZnCustomPanel {
  ZN_CLASS(TZnScrollBoxPanel, TZnCustomPanel)

 public:
  explicit TZnScrollBoxPanel(TComponent* owner = nullptr);
  // The parent of its parent; nil without a parent.
  TZnScrollBox* GetScrollBox() const;
  // The box paints the inner panel's background and foreground.
  bool PaintedByBox = false;

  void PaintBackground(TCanvas& canvas) override;
  void PaintForeground(TCanvas& canvas) override;
};

class TZnScrollBox : public TZnCustomScrollPanel {
  ZN_CLASS(TZnScrollBox, TZnCustomScrollPanel)

 public:
  explicit TZnScrollBox(TComponent* owner = nullptr);

  // Callers put their controls on it.
  TZnScrollBoxPanel& InnerPanel() const { return *innerPanel_; }
  int32_t HorizOffset() const { return horizOffset_; }
  int32_t VertOffset() const { return vertOffset_; }

  // Sizes the inner panel by its size modes and places it at the offsets.
  void ArrangeInnerPanel();
  virtual void PaintInnerBackground(TCanvas& canvas) { (void)canvas; }
  virtual void PaintInnerForeground(TCanvas& canvas) { (void)canvas; }

  void UpdateScrollBars() override;
  void Scrolled(TZnCustomScrollBar& bar, int32_t& position) override;
  void ClientAligned(TControl* control) override;

 private:
  TZnScrollBoxPanel* innerPanel_ = nullptr;  // child of the client panel
  int32_t horizOffset_ = 0;
  int32_t vertOffset_ = 0;
  bool arranging_ = false;
};

}  // namespace zn
