// The drop-down controls of the control set: the popup panel, the combo box that opens
// one from its default button, and the button that opens one under itself.
//
// Popup panel. A borderless top-most top-level window placed in screen coordinates
// under a control (above it when the work area's bottom leaves no room), never narrower
// than the control and with no horizontal adjustment. While it shows it holds the mouse
// capture and routes the mouse itself: a press goes to the deepest showing window control
// under the pointer, which keeps every mouse message until the release (the capture
// target) and then hears WM_CAPTURECHANGED; its children never capture the mouse
// themselves, since that would take the capture from the popup. It closes on a release
// outside itself after a press it saw (the release of the press that opened it does not
// close it), on losing the capture, or when its owner closes it; every close fires
// `OnClose` once. Its first child panel is the content: it never takes the focus but
// draws as focused, and the keys that reach the popup go to it.
//
// Combo box. A data field whose default button opens its popup; while the popup is open
// the combo box keeps the focus and passes its keys and the wheel to the popup's content,
// Escape closing the popup. The focus leaving it closes the popup, unless it goes to the
// combo box's own search editor (a caption editor it opened over itself).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "controls/core/ZnControls.h"
#include "controls/forms/ZnButtons.h"
#include "controls/widgets/ZnExtCtrls.h"

namespace zn {

using TZnPopupSizeHandler = std::function<void(TObject* sender, TSize& size)>;

// --- Popup panel ----------------------------------------------------------------------------

class TZnCtlPopupPanel : public TZnCustomPanel {
  ZN_CLASS(TZnCtlPopupPanel, TZnCustomPanel)

 public:
  // Hidden, frame width 1, no background, not counted in a parent's content size.
  explicit TZnCtlPopupPanel(TComponent* owner = nullptr);
  ~TZnCtlPopupPanel() override;

  // The child that took the last press inside the popup; nil when none.
  TWinControl* CaptureTarget() const { return captureTarget_; }
  // The first child panel, set by Prepare; nil when none.
  TZnCustomPanel* Content() const { return content_; }
  TZnNotifyHandler OnClose;
  TZnPopupSizeHandler OnGetSize;

  // Opens the popup at the control and takes the mouse capture.
  void ShowUnder(TControl& control);
  // Hides the popup, releases the capture and fires OnClose.
  void Close();
  // The current width and height, then OnGetSize.
  void GetSize(TSize& size);
  // Makes the window, stops the children from capturing the mouse, forgets the capture
  // target and makes the first child the content (never focusable, always focused).
  void Prepare();
  // The deepest showing window control below the popup under the screen point; nil
  // when none.
  TWinControl* FindControlAt(const TPoint& screen) const;
  // Nothing when unchanged; the previous target hears WM_CAPTURECHANGED (LParam the new
  // target's window, 0 when none).
  void SetCaptureTarget(TWinControl* control);

  bool ShowsAsTopLevel() const override { return true; }
  void WndProc(TMessage& message) override;

 protected:
  void CreateParams(TControlParams& params) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void RouteMouse(TMessage& message);
  static TWinControl* FindIn(const TWinControl& parent, const TPoint& screen);

  TWinControl* captureTarget_ = nullptr;
  TZnCustomPanel* content_ = nullptr;
  // A button went down on the popup since it opened: only such a press's release closes
  // it from outside.
  bool pressSeen_ = false;
  bool routingWheel_ = false;
};

// --- Combo box ------------------------------------------------------------------------------

class TZnCustomComboBox : public TZnCustomData {
  ZN_CLASS(TZnCustomComboBox, TZnCustomData)

 public:
  explicit TZnCustomComboBox(TComponent* owner = nullptr);
  ~TZnCustomComboBox() override;

  TZnCtlPopupPanel& Popup() const { return *popup_; }
  uint8_t DropOnClick() const { return dropOnClick_; }
  // When it differs: stores it and sets the cursor kind (2 with it, 0 without).
  void SetDropOnClick(uint8_t flag);
  TZnNotifyHandler OnDropDown;

  // Fires OnDropDown, puts the drop-down button down and opens the popup.
  virtual void DropDown();
  // After the popup closed.
  virtual void AfterCloseUp() {}
  // Width 0, height half the work area's.
  virtual void GetPopupSize(TSize& size);

  void CloseUp();
  bool IsDroppedDown() const;
  // The popup's OnClose: the drop-down button goes up, then AfterCloseUp.
  void PopupClosed();
  void PopupGetSize(TSize& size) { GetPopupSize(size); }

  // The data field's click event, then DropDown while closed.
  void DoButtonClick() override;
  void WndProc(TMessage& message) override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void DoExit() override;
  // The focus goes to a window of the combo box's own while the popup is open (its
  // search editor): the popup stays open.
  virtual bool KeepsPopupOnExit(const TWinControl* newFocus) const;

 private:
  TZnCtlPopupPanel* popup_ = nullptr;  // owned by the combo box (component)
  uint8_t dropOnClick_ = 1;
};

// --- Combo button ----------------------------------------------------------------------------

class TZnCustomComboButton : public TZnButton {
  ZN_CLASS(TZnCustomComboButton, TZnButton)

 public:
  explicit TZnCustomComboButton(TComponent* owner = nullptr);
  ~TZnCustomComboButton() override;

  TZnCtlPopupPanel& Popup() const { return *popup_; }

  // After the popup closed.
  virtual void CloseUp() {}
  // Opens the popup under the button.
  virtual void DropDown();
  void ClosePopup();
  // The popup's OnClose: the button goes up and stops toggling, then CloseUp.
  void PopupClosed();

 protected:
  // The button's handling, then DropDown; the button stays down as a toggle meanwhile.
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 private:
  TZnCtlPopupPanel* popup_ = nullptr;  // owned by the button (component)
};

class TZnComboButton : public TZnCustomComboButton {
  ZN_CLASS(TZnComboButton, TZnCustomComboButton)

 public:
  explicit TZnComboButton(TComponent* owner = nullptr) : TZnCustomComboButton(owner) {}
};

}  // namespace zn
