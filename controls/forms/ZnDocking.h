// Docking of tool panels: dock hosts along the edges of the main panel, docking panels
// that sit in a host or float in a small dock window, and the one dock manager that
// finds the host a dragged window is dropped into.
//
// A docking panel is docked exactly when its parent is a host's slot panel, and floating
// exactly when it has a dock window (its client panel holds the panel); `Dock` and
// `Float` move it between the two. A host arranges its docked panels in the slots layout
// of its slot panel; joining and leaving that layout follows the slot panel's children.
//
// A drag runs from the start of a dock window's interactive move (all four sides) to its
// end: the manager remembers every host's screen rectangle at the start and, every
// 100 ms while Shift is held, makes the nearest host within 50 pixels the drop target,
// which shows a placeholder of the dragged panel's size in its slots. Releasing over a
// target docks the panel there.
//
// Auto-hide takes a host out of its parent's layout and aligns it to its edge; a 100 ms
// timer shows the slots while the pointer is near the host and collapses the strip
// otherwise. Turning it off puts the host back at its former layout index.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/ZnControls.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnForms.h"

namespace zn {

class TDockHostPanel;
class TDockWindow;
class TTimer;
class TZnAction;
class TZnPopupMenu;

// The application's main panel, under which dock windows live; set by the client
// application. Floating a panel while none is set raises "Главная панель приложения не
// задана" and changes nothing.
TZnCustomPanel* GetMainPanel();
void SetMainPanel(TZnCustomPanel* panel);

// --- TZnSlotPanel ---------------------------------------------------------------------------

// The client panel of a host: a docking panel put on it takes the host's orientation and
// joins the slots layout; one taken off leaves it.
class TZnSlotPanel : public TZnPanel {
  ZN_CLASS(TZnSlotPanel, TZnPanel)

 public:
  explicit TZnSlotPanel(TComponent* owner = nullptr) : TZnPanel(owner) {}

  TDockHostPanel* Host() const { return host_; }
  void SetHost(TDockHostPanel* host) { host_ = host; }

  void WndProc(TMessage& message) override;

 private:
  TDockHostPanel* host_ = nullptr;
};

// --- TDockingPanel --------------------------------------------------------------------------

using TDockChangeEvent = std::function<void(TObject* sender, intptr_t argument)>;

class TDockingPanel : public TZnCustomPanel {
  ZN_CLASS(TDockingPanel, TZnCustomPanel)

 public:
  explicit TDockingPanel(TComponent* owner = nullptr);
  ~TDockingPanel() override;

  uint8_t Orientation() const { return orientation_; }
  void SetOrientation(uint8_t orientation) { orientation_ = orientation; }
  // The window the panel floats in; nil while docked.
  TDockWindow* FloatingWindow() const { return window_; }
  const std::string& Caption() const { return caption_; }
  // When different: stored and copied to the floating window's caption.
  void SetCaption(std::string_view caption);

  // The panel goes onto the host's slot panel; the former window (without its close
  // query) is closed; DockChanged.
  void Dock(TDockHostPanel& host);
  // The new dock window under the main panel, shown when the panel is visible; nil (and
  // nothing changed) for a panel that floats already.
  TDockWindow* Float();
  // The host of the slot panel (or the host) that is the parent; nil otherwise.
  TDockHostPanel* GetHost() const;
  bool IsDocked() const { return GetHost() != nullptr; }
  // Only while floating: the window is placed so that the panel gets the rectangle.
  void SetFloatingBounds(const TRect& rect);

  // Fires OnDockChange and copies the caption to the floating window.
  virtual void DockChanged();

  TDockChangeEvent OnDockChange;

  void SetEnabled(bool enabled) override;
  void SetVisible(bool visible) override;
  // Leaving a host lets the host fit its strip to what is left.
  void SetParent(TWinControl* parent) override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;

 private:
  friend class TDockWindow;

  void WindowClosing(bool& canClose);

  uint8_t orientation_ = 0;
  TDockWindow* window_ = nullptr;  // owned by the panel as its component
  std::string caption_;
};

// --- TDockWindow ----------------------------------------------------------------------------

// The small form a panel floats in: a slim header with a caption and a close button, a
// column of margin and spacing 0 on its client panel, resizable by its border.
class TDockWindow : public TZnForm {
  ZN_CLASS(TDockWindow, TZnForm)

 public:
  explicit TDockWindow(TComponent* owner = nullptr);
  ~TDockWindow() override;

  TZnLayout* ColumnLayout() const { return column_; }
  TDockingPanel* DockingPanel() const { return panel_; }
  void SetDockingPanel(TDockingPanel* panel) { panel_ = panel; }

  void SizingStarted() override;
  void SizingFinished() override;

 private:
  TZnLayout* column_ = nullptr;     // owned by the client panel
  TDockingPanel* panel_ = nullptr;  // not owned
};

// --- TDockHostPanel -------------------------------------------------------------------------

// Where a docked panel stood before a drop preview began.
struct TPanelRec {
  TZnCustomPanel* Panel = nullptr;
  TRect ScreenRect{0, 0, 0, 0};
  int32_t LayoutIndex = -1;
};

class TDockHostPanel : public TZnCustomPanel {
  ZN_CLASS(TDockHostPanel, TZnCustomPanel)

 public:
  explicit TDockHostPanel(TComponent* owner = nullptr);
  ~TDockHostPanel() override;

  uint8_t Orientation() const { return orientation_; }
  // 0 makes the slots a row, 1 a column (also when unchanged); another value is only
  // stored.
  void SetOrientation(uint8_t orientation);
  std::string HostName;
  bool AutoHide() const { return autoHide_ != 0; }
  // Nothing when unchanged; see the unit's note.
  void SetAutoHide(bool flag);
  TZnAction& AutoHideAction() const { return *autoHideAction_; }
  TZnSlotPanel& SlotPanel() const { return *slotPanel_; }
  TZnLayout* SlotsLayout() const { return slotsLayout_; }
  // The placeholder of a running drop preview; nil when none.
  TZnPanel* Placeholder() const { return placeholder_; }
  TDockWindow* PreviewSource() const { return previewSource_; }

  // The drop preview of a dragged window, and its end.
  void StartPreview(TDockWindow& window);
  void EndPreview();
  // One check of auto-hide: the slots show while the pointer is near.
  void AutoHideTick();
  // A panel joined or left the slots.
  void SlotsChanged();

  TWinControl* GetClientPanel() override;
  void SaveProps(TObjMaker& block) override;
  void LoadProps(TObjMaker& block) override;

 private:
  void FitStrip();
  void TakeOutOfLayout();
  void PutBackIntoLayout();

  uint8_t orientation_ = 0;
  TDockWindow* previewSource_ = nullptr;  // not owned
  TZnLayout* slotsLayout_ = nullptr;      // owned by the slot panel
  std::unique_ptr<TTimer> previewTimer_;
  TZnPanel* placeholder_ = nullptr;       // a child, freed by EndPreview
  std::vector<TPanelRec> savedPlacement_;
  uint8_t autoHide_ = 0;
  TZnAction* autoHideAction_ = nullptr;   // owned by the host as its component
  TZnPopupMenu* popupMenu_ = nullptr;     // owned by the host as its component
  std::unique_ptr<TTimer> autoHideTimer_;
  TZnSlotPanel* slotPanel_ = nullptr;     // a child
  TZnLayout* formerLayout_ = nullptr;     // not owned
  int32_t formerIndex_ = -1;
};

// --- TDockMan -------------------------------------------------------------------------------

struct THostRec {
  TDockHostPanel* Host = nullptr;
  TRect ScreenRect{0, 0, 0, 0};
};

class TDockMan : public TObject {
  ZN_CLASS(TDockMan, TObject)

 public:
  TDockMan();
  ~TDockMan() override;

  void RegisterHost(TDockHostPanel& host);
  void UnregisterHost(TDockHostPanel& host);
  int32_t GetHostCount() const { return static_cast<int32_t>(hosts_.size()); }
  // In registration order; "Индекс выходит за пределы" outside.
  TDockHostPanel* GetHost(int32_t index) const;
  // The first registered host of exactly that name; nil when none.
  TDockHostPanel* FindHost(std::string_view name) const;

  // Remembers every host's screen rectangle and the window, and starts the drag timer.
  void BeginDrag(TDockWindow& window);
  // Docks the window's panel into the target when there is one; ends the drag.
  void EndDrag();
  TDockWindow* DragWindow() const { return dragWindow_; }
  TDockHostPanel* Target() const { return target_; }
  // One look for the nearest host while Shift is held.
  void DragTick();
  // A window that goes while it is dragged ends the drag without docking.
  void WindowGone(TDockWindow& window);

 private:
  void SetTarget(TDockHostPanel* host);

  std::vector<std::unique_ptr<THostRec>> hosts_;
  TDockWindow* dragWindow_ = nullptr;  // not owned
  std::unique_ptr<TTimer> dragTimer_;
  TDockHostPanel* target_ = nullptr;   // not owned
};

// The one manager; nil outside RegisterDocking .. UnregisterDocking.
TDockMan* DockMan();
void RegisterDocking();
void UnregisterDocking();

}  // namespace zn
