// The main form: the program's one top-level window, whose client area is the main panel
// that paints the desktop background; the desktop, the forms and the dialogs all live
// inside it.
//
// Full screen (setting common\FullScreen, by default on) keeps the window borderless on
// the work area of the screen, refitted when the screen or its work area changes, and
// each fitting hands the screen width to the report pages' scale (ScreenScale.h).
// Otherwise the placement is the configuration store "MainForm": read when the form is
// first shown and written when it is destroyed,
//
//   "BoundsRect"  untyped cell of 16 data bytes: left, top, right, bottom as 32-bit
//                 little-endian integers; written only when the window is not maximised
//   "Maximized"   BOOL cell; written always
//
// and without a stored place the system places the window. A form that never showed
// writes nothing, so that a failed start does not store a window of no size.
//
// The main panel's painter is set once and not owned; the panel forgets it when the
// painter's change signal goes.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/core/ZnControls.h"
#include "shell/core/znform.h"

namespace zn {

class TDesktopPainterCustom;

// The configuration store of the main form's placement and its values.
inline constexpr std::string_view kMainFormStore = "MainForm";
inline constexpr std::string_view kMainFormBounds = "BoundsRect";
inline constexpr std::string_view kMainFormMaximized = "Maximized";

class TMainPanel : public TZnCustomPanel {
  ZN_CLASS(TMainPanel, TZnCustomPanel)

 public:
  explicit TMainPanel(TComponent* owner = nullptr);
  ~TMainPanel() override;

  TDesktopPainterCustom* Painter() const { return painter_; }
  // Nothing for nil; "FPainter нельзя переназначить" when one is set already; else keeps
  // it and repaints on each of its changes.
  void SetPainter(TDesktopPainterCustom* painter);

 protected:
  // The painter paints the inner rectangle; without one the panel's own background.
  void PaintBackground(TCanvas& canvas) override;
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void PainterChanged(TObject* sender, intptr_t param);

  TDesktopPainterCustom* painter_ = nullptr;  // not owned
  TSignal* painterSignal_ = nullptr;          // the painter's change signal
};

class TZnMainForm : public TZnStdForm {
  ZN_CLASS(TZnMainForm, TZnStdForm)

 public:
  // Reads common\FullScreen; the system places the window; Escape does not close it.
  explicit TZnMainForm(TComponent* owner = nullptr);
  // Writes the placement (errors are logged and left).
  ~TZnMainForm() override;

  bool FullScreen() const { return fullScreen_ != 0; }
  TMainPanel& MainPanel() { return static_cast<TMainPanel&>(GetClientPanel()); }
  TDesktopPainterCustom* DesktopPainter() const { return desktopPainter_; }
  // Keeps the painter and hands it to the main panel.
  void SetDesktopPainter(TDesktopPainterCustom* painter);

  // With full screen: the bounds become the work area and the report pages' scale
  // follows the screen width; without, nothing.
  void Fit();

  void WndProc(TMessage& message) override;

 protected:
  TZnCustomPanel* CreateClientPanel() override;
  void FirstShow() override;
  void Activated() override;
  void Deactivated() override;

 private:
  void ReadPlacement();
  void WritePlacement();
  // WM_SETFOCUS: the managed forms, most recently active first, each its active control
  // and then itself; the first that can take the focus gets it. False when none could.
  bool FocusManagedForm();

  uint8_t fullScreen_ = 1;
  TDesktopPainterCustom* desktopPainter_ = nullptr;  // not owned
};

}  // namespace zn
