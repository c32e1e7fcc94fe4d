/*
 * Places the program's top-level window, refits it when the screen changes, and paints its client
 * panel through a painter that belongs to others. The constructor reads the full screen setting
 * once, and FirstShow branches on it: to Fit, or to ReadPlacement, whose counterpart
 * WritePlacement runs from the destructor. WndProc brings later screen changes back to Fit, and
 * passes keyboard focus on to the managed forms inside. The panel sets its painter and the
 * painter's signal together and clears them together, so either pointer being null means there is
 * no painter.
 */
#include "shell/core/ZnMainForm.h"

#include <exception>
#include <string>

#include "controls/forms/ZnForms.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnDesktopPainter.h"
#include "foundation/AppConfig.h"
#include "foundation/Cells.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "shell/core/ScreenScale.h"

namespace zn {

namespace {

constinit TUnitLog gMainFormLog("ZnMainForm");

// Counts the data alone: with its four byte header such a cell is 20 bytes in all.
constexpr int32_t kStoredBoundsSize = 16;

}  // namespace

// --- TMainPanel --------------------------------------------------------------------------

TMainPanel::TMainPanel(TComponent* owner) : TZnCustomPanel(owner) {}

TMainPanel::~TMainPanel() {
  MarkDestroying();
  // A painter that outlives the panel must lose both ties here, or its next change would call into
  // a freed panel. If the painter went first, Notification has already cleared the pointer.
  if (painterSignal_ != nullptr) {
    painterSignal_->Disconnect(SignalMethod<&TMainPanel::PainterChanged>(this));
    painterSignal_->RemoveFreeNotification(this);
  }
}

void TMainPanel::SetPainter(TDesktopPainterCustom* painter) {
  if (painter == nullptr) return;
  // Setting the same painter again throws too. Once the painter has gone, painter_ is null and
  // another can be set.
  if (painter_ != nullptr) throw EZnException("FPainter нельзя переназначить"_cp);
  painter_ = painter;
  painterSignal_ = &painter->OnChange();
  painterSignal_->Connect(SignalMethod<&TMainPanel::PainterChanged>(this));
  // The painter is not the panel's: when its signal goes, the painter has gone with it.
  painterSignal_->FreeNotification(this);
  Invalidate();
}

void TMainPanel::PainterChanged(TObject*, intptr_t) { Invalidate(); }

void TMainPanel::Notification(TComponent* component, TComponentOperation operation) {
  TZnCustomPanel::Notification(component, operation);
  // The signal is the component that was registered, so it is what gets compared; the painter
  // itself is only forgotten, not touched.
  if (operation == opRemove && component != nullptr && component == painterSignal_) {
    painter_ = nullptr;
    painterSignal_ = nullptr;
    Invalidate();
  }
}

void TMainPanel::PaintBackground(TCanvas& canvas) {
  if (painter_ == nullptr) {
    TZnCustomPanel::PaintBackground(canvas);
    return;
  }
  painter_->Paint(canvas, GetInnerRect());
}

// --- TZnMainForm -------------------------------------------------------------------------

TZnMainForm::TZnMainForm(TComponent* owner) : TZnStdForm(owner) {
  fullScreen_ = AppConfigValue("common", "FullScreen").ReadBool(true) ? 1 : 0;
  SetPosition(TFormPosition::Default);
  SetFormOptions(FormOptions() & ~kFormCloseOnEscape);
  GetClientPanel();
}

TZnMainForm::~TZnMainForm() {
  if (FirstShown()) WritePlacement();
}

TZnCustomPanel* TZnMainForm::CreateClientPanel() {
  // MainPanel() casts the client panel to TMainPanel without a check, so this must go on making
  // that type.
  auto* panel = new TMainPanel(this);
  panel->SetParent(this);
  panel->SetAlign(alClient);
  return panel;
}

void TZnMainForm::SetDesktopPainter(TDesktopPainterCustom* painter) {
  desktopPainter_ = painter;
  MainPanel().SetPainter(painter);
}

void TZnMainForm::FirstShow() {
  if (!FullScreen()) {
    ReadPlacement();
    return;
  }
  SetPosition(TFormPosition::Designed);
  SetBorderStyle(bsNone);
  Fit();
}

void TZnMainForm::Fit() {
  if (!FullScreen()) return;
  SetBoundsRect(GetScreenRect(true));
  // The window takes the work area but the scale takes the whole screen: with 1024 x 768 and a
  // task bar of 28, the bounds are 1024 x 740 and the scale gets 1024.
  const TRect screen = GetScreenRect(false);
  UpdateScreenScale(screen.Right - screen.Left);
}

void TZnMainForm::ReadPlacement() {
  TConfigStore store(kMainFormStore);
  PCell bounds = store.ReadCell(kMainFormBounds);
  // Both type and size must match before CellToRect reads the data. A missing cell is passed over
  // silently; a wrong one is logged and the default position stays.
  if (bounds != nullptr && CellGetType(bounds) == CELL_NONE &&
      CellGetDataSize(bounds) == kStoredBoundsSize) {
    SetPosition(TFormPosition::Designed);
    SetBoundsRect(CellToRect(bounds));
  } else if (bounds != nullptr) {
    gMainFormLog.WriteOrByName("\"BoundsRect\" не прочитан: ячейка типа "_cp +
                               std::to_string(CellGetType(bounds)) + ", " +
                               std::to_string(CellGetDataSize(bounds)) + " байт"_cp);
  }
  // Comes after the bounds, so that restoring a maximised window returns it to the stored
  // rectangle.
  if (CellToBool(store.ReadCell(kMainFormMaximized), false)) SetWindowState(wsMaximized);
}

void TZnMainForm::WritePlacement() {
  // The destructor calls this, and an exception leaving a destructor would end the program.
  try {
    TConfigStore store(kMainFormStore);
    const bool maximized = WindowState() == wsMaximized;
    // NormalBounds, not the current ones, so a minimised window still stores its ordinary place.
    // When maximised, the rectangle stored earlier is left alone.
    if (!maximized) store.WriteCell(kMainFormBounds, RectToCell(NormalBounds()));
    store.WriteCell(kMainFormMaximized, BoolToCell(maximized ? 1 : 0));
  } catch (const std::exception& e) {
    gMainFormLog.WriteOrByName("Положение главной формы не сохранено: "_cp + e.what());
  }
}

void TZnMainForm::Activated() {
  if (TZnFormManager* manager = FormManager()) manager->SetActive(true);
}

void TZnMainForm::Deactivated() {
  if (TZnFormManager* manager = FormManager()) manager->SetActive(false);
}

bool TZnMainForm::FocusManagedForm() {
  TZnFormManager* manager = FormManager();
  if (manager == nullptr) return false;
  // Index 0 is the form active most recently.
  for (int32_t i = 0; i < manager->GetCount(); ++i) {
    TZnCustomForm* form = manager->GetForm(i);
    if (TWinControl* control = form->ActiveControl(); control != nullptr && control->CanFocus()) {
      control->SetFocus();
      return true;
    }
    if (form->CanFocus()) {
      form->SetFocus();
      return true;
    }
  }
  return false;
}

void TZnMainForm::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_DISPLAYCHANGE:
      TZnStdForm::WndProc(m);
      // The base handles the message before the refit, here and below.
      Fit();
      return;
    case WM_SETTINGCHANGE:
      TZnStdForm::WndProc(m);
      if (m.WParam == SPI_SETWORKAREA) Fit();
      return;
    case WM_SETFOCUS:
      if (FocusManagedForm()) return;
      TZnStdForm::WndProc(m);
      return;
    case CM_DIALOGKEY:
      return;  // the panels and forms inside handle their own dialog keys
    case WM_ERASEBKGND:
      // A nonzero result tells the system that the background is done, so it is not erased before
      // the panel paints over it.
      m.Result = 1;
      return;
    default:
      TZnStdForm::WndProc(m);
      return;
  }
}

}  // namespace zn
