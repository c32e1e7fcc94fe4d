// The custom form (activation, focus, results, the modal loop, placement, maximizing,
// stored keys), the simple form, the desktop and the form manager; the form with a header
// is in ZnFormHeader.cpp.
#include "controls/forms/ZnForms.h"

#include <algorithm>

#include "controls/images/ZnImageContainer.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/Actions.h"
#include "controls/platform/Application.h"
#include "controls/platform/SystemValues.h"
#include "controls/platform/WindowLayer.h"
#include "controls/widgets/ZnDesktopPainter.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {

namespace {

// Implements windowless forms and the manager that tracks them through gManager. Showing a form
// loads its controls once, activates it through WndProc and then places it; activation focuses the
// remembered control and reports to the manager, which moves the form to the front of its list.
// Hiding takes the reverse path: the form is deactivated and removed, and the manager focuses the
// next form able to take it. ShowModal wraps this in a nested message loop that runs until
// modalResult_ is nonzero, with the sibling panels blocked meanwhile. RegisterForms has to run
// before forms are tracked, and forms skip the manager while gManager is null.
TZnFormManager* gManager = nullptr;

// The log channel of what the modal loop and the stored placement leave behind.
constexpr std::string_view kFormsChannel = "Forms";

// Double-click messages count as presses because Windows sends them in place of the second
// button-down message.
bool IsButtonPress(uint32_t msg) {
  return msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN ||
         msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDOWN || msg == WM_MBUTTONDBLCLK;
}

// Anything that is neither right nor middle comes out as left, so the caller filters with
// IsButtonPress first.
TMouseButton ButtonOf(uint32_t msg) {
  if (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK) return mbRight;
  if (msg == WM_MBUTTONDOWN || msg == WM_MBUTTONDBLCLK) return mbMiddle;
  return mbLeft;
}

// Does nothing without a running window layer, for a control that already has the focus, or for a
// window that is not showing. Callers therefore cannot take for granted that the focus has moved.
void FocusWindowOf(TWinControl& control) {
  if (!WindowLayerRunning() || control.Focused()) return;
  if (!IsWindowShowing(control.Handle())) return;
  ::zn::SetFocus(control.Handle());
}

}  // namespace

// --- TZnCustomForm ------------------------------------------------------------------------

TZnCustomForm::TZnCustomForm(TComponent* owner) : TZnCustomPanel(owner) {
  SetOptions(Options() | opFocusable | opStoreSizeOnly);
  // Starting hidden matters: VisibleChanging calls LoadControls on the step from hidden to shown.
  SetVisible(false);
  SetColor(0xC0C0C0);
}

TZnCustomForm::~TZnCustomForm() {
  // Marked first, because hiding below runs the visibility hooks, and these test the mark so as
  // not to load controls or activate a form that is going.
  MarkDestroying();
  if (Visible()) TControl::SetVisible(false);
  normalState_.reset();
  // ShowingChanged returns early for a form being destroyed, so the hide above does not unlist it;
  // it has to be done here.
  if (gManager != nullptr) gManager->RemoveForm(*this);
  activeControl_ = nullptr;
  placeAction_ = nullptr;
  // The list still exists here only if a modal run has not reached its own cleanup. The siblings
  // then get their block taken back, and their notifications to this object are removed before it
  // disappears.
  if (blockedSiblings_ != nullptr) {
    for (TZnCustomPanel* p : *blockedSiblings_) {
      TZnCustomPanel::BlockPanelTree(*p, true, 1);
      p->RemoveFreeNotification(SignalMethod<&TZnCustomForm::SiblingFreed>(this));
    }
    blockedSiblings_.reset();
  }
}

void TZnCustomForm::SetPosition(uint8_t mode) {
  if (mode == position_) return;
  position_ = mode;
  if (Visible()) UpdatePosition();
}

// The new value is stored before ModalResultChanging runs, so the hook already sees it through
// ModalResult(), while it edits the local copy by reference. What the copy holds afterwards is
// what stays. For example, mrOk on a non-modal form whose close query refuses ends as mrNone, and
// mrApply (20) runs the hook but is stored as 0, so a modal loop keeps going.
void TZnCustomForm::SetModalResult(int32_t value) {
  if (value == modalResult_) return;
  const int32_t previous = modalResult_;
  modalResult_ = value;
  try {
    ModalResultChanging(value);
  } catch (...) {
    modalResult_ = previous;
    throw;
  }
  // Apply never ends a form.
  modalResult_ = value == mrApply ? mrNone : value;
}

void TZnCustomForm::ModalResultChanging(int32_t& result) {
  // Only a form that is not modal closes here. Close on a modal form itself calls SetModalResult,
  // and the modal loop ends by reading the result.
  if ((result == mrOk || result == mrCancel) && !IsModal()) {
    if (!Close()) result = mrNone;
  }
}

void TZnCustomForm::SetPlaceAction(TObject* object) {
  if (auto* action = dynamic_cast<TZnAction*>(object)) object = action->Target;
  if (object == placeAction_) return;
  auto* old = dynamic_cast<TComponent*>(placeAction_);
  placeAction_ = object;
  // One component may be both the place action and the active control. Its notification is dropped
  // only when the other pointer no longer needs it; WatchActiveControl makes the same test from
  // its side.
  if (old != nullptr && old != activeControl_) TComponent::RemoveFreeNotification(old);
  if (auto* component = dynamic_cast<TComponent*>(object)) FreeNotification(component);
  // Set directly and not through SetPosition, so a visible form does not move until the next
  // UpdatePosition. Passing null leaves the mode as it was, and UpdatePosition then does nothing
  // for poPlaceAction.
  if (object != nullptr) position_ = poPlaceAction;
}

void TZnCustomForm::AddActions(const std::vector<TZnCustomAction*>& actions) {
  // Once the list holds an action, PreviewsKeys turns true and KeyDown begins to look for
  // shortcuts.
  if (actions_ == nullptr) actions_ = std::make_unique<TZnActionList>();
  actions_->AddActions(actions);
}

// Changes activeControl_ and its free notification together, without moving the focus or calling a
// hook. Assigning the pointer directly to a new control would leave that control unwatched.
void TZnCustomForm::WatchActiveControl(TWinControl* control) {
  TWinControl* old = activeControl_;
  activeControl_ = control;
  if (old == control) return;
  if (old != nullptr && old != placeAction_) TComponent::RemoveFreeNotification(old);
  if (control != nullptr) FreeNotification(control);
}

void TZnCustomForm::Notification(TComponent* component, TComponentOperation operation) {
  TZnCustomPanel::Notification(component, operation);
  if (operation != opRemove) return;
  // Two separate tests, since the same component may be held by both pointers.
  if (component == activeControl_) activeControl_ = nullptr;
  if (component == placeAction_) placeAction_ = nullptr;
}

void TZnCustomForm::SetActiveControl(TWinControl* control, bool focusNow) {
  if (control == this) control = nullptr;
  // A refused control leaves the previous active control in place; only null, or the form itself,
  // clears it.
  if (control != nullptr && !control->CanFocus()) return;
  WatchActiveControl(control);
  if (focusNow && Active() && control != nullptr) FocusWindowOf(*control);
  ActiveControlChanged();
}

void TZnCustomForm::FocusControl(TWinControl* control) {
  if (control == this) control = nullptr;
  if (control != activeControl_) SetActiveControl(control, true);
}

// Only records where the focus is. Unlike FocusControl it neither moves the focus nor calls
// ActiveControlChanged.
void TZnCustomForm::SetFocusedControl(TWinControl* control) {
  WatchActiveControl(control == this ? nullptr : control);
}

void TZnCustomForm::SetActive(bool flag) {
  if ((active_ != 0) == flag) return;
  // Stored before the focus moves: focusing can bring control back through DoEnter, which calls
  // SetActive again only while the form is not yet active.
  active_ = flag ? 1 : 0;
  if (flag) {
    if (activeControl_ == nullptr) {
      // Passes false for focusNow because the focus is set just below, on the chosen control or on
      // the form itself when there is none.
      if (TZnCustomPanel* first = FindNextPanel(nullptr, true, false, false)) SetActiveControl(first, false);
    }
    FocusWindowOf(activeControl_ != nullptr ? *activeControl_ : static_cast<TWinControl&>(*this));
  }
  ActiveChanged();
}

void TZnCustomForm::ActiveChanged() {
  if (Active()) {
    SetVisualState(static_cast<TVisualState>(VisualState() | vsFocused));
    // A form with foStayBehind, such as the desktop, becomes active without being raised above its
    // siblings.
    if ((formOptions_ & foStayBehind) == 0 && HandleAllocated())
      SetWindowPos(HandleOrZero(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (gManager != nullptr) gManager->FormActivated(*this);
  } else if (Visible()) {
    SetVisualState(static_cast<TVisualState>(VisualState() & ~vsFocused));
  }
}

// Does not set the active state itself. It moves the window focus, and DoEnter then activates the
// form; when FocusWindowOf does nothing, the form stays inactive.
void TZnCustomForm::SetFocus() {
  if (Active()) return;
  if (!Visible() || !GetEnabled()) RaiseError("Невидимое или заблокированное окно не может принять фокус"_cp);
  FocusWindowOf(activeControl_ != nullptr ? *activeControl_ : static_cast<TWinControl&>(*this));
}

void TZnCustomForm::DoEnter() {
  TZnCustomPanel::DoEnter();
  if (!Active()) SetActive(true);
}

void TZnCustomForm::DoExit() {
  TZnCustomPanel::DoExit();
  if (Active()) SetActive(false);
}

void TZnCustomForm::SetEnabled(bool enabled) {
  TZnCustomPanel::SetEnabled(enabled);
  // A control that lost the ability to take the focus may still be the active one, so the choice
  // is checked again on enabling.
  if (enabled) ReviewFocusedControl();
}

void TZnCustomForm::ReviewFocusedControl() {
  // A control on its way out is never kept, also while the form is hidden.
  const bool going = activeControl_ != nullptr && activeControl_->IsDestroyingControl();
  if (!Visible() || IsDestroyingControl()) {
    if (going) WatchActiveControl(nullptr);
    return;
  }
  if (activeControl_ == nullptr) {
    if (TZnCustomPanel* first = FindNextPanel(nullptr, true, false, true)) FocusControl(first);
    return;
  }
  if (going) {
    // The next panel with a tab stop that does not lie inside the one that goes.
    TWinControl* gone = activeControl_;
    // Walks on from candidate to candidate, because the nearest ones may be children of the panel
    // that goes. The search stops when no candidate is left or one repeats itself; the 4096 limit
    // ends a walk that circles among several panels inside the departing one.
    TWinControl* from = gone;
    TZnCustomPanel* next = nullptr;
    for (int32_t guard = 0; guard < 4096; ++guard) {
      TZnCustomPanel* candidate = FindNextPanel(from, true, false, true);
      if (candidate == nullptr || candidate == from) break;
      if (candidate != gone && !gone->ContainsControl(candidate)) {
        next = candidate;
        break;
      }
      from = candidate;
    }
    // Cleared before the new focus is set, so that no pointer to the departing control remains
    // even when no successor was found.
    WatchActiveControl(nullptr);
    if (next != nullptr) FocusControl(next);
    return;
  }
  // When no other panel qualifies, FindNextPanel gives null and FocusControl clears the active
  // control.
  if (!activeControl_->CanFocus()) FocusControl(FindNextPanel(activeControl_, true, false, true));
}

bool TZnCustomForm::PreviewsKeys() const {
  return (formOptions_ & (foKeyPreview | foEscapeCloses)) != 0 || (actions_ != nullptr && actions_->Count() > 0);
}

// Moves the focus for Tab and the arrow keys. Shift reverses Tab only, so Shift+Tab goes back
// while Shift+Right still goes forward; with Alt or Ctrl the key is left to others. Returns true
// for a navigation key even if the selection did not change.
bool TZnCustomForm::DialogKey(uint16_t key, TShiftState shift) {
  if ((shift & (ssAlt | ssCtrl)) != 0) return false;
  const bool withShift = (shift & ssShift) != 0;
  bool forward = false;
  switch (key) {
    case VK_TAB:
      forward = !withShift;
      break;
    case VK_RIGHT:
    case VK_DOWN:
      forward = true;
      break;
    case VK_LEFT:
    case VK_UP:
      forward = false;
      break;
    default:
      return false;
  }
  TWinControl* from = TWinControl::FocusedControl();
  // A focus outside this form is no valid start for the search, so the form's remembered control
  // is used.
  if (from == nullptr || (from != this && !ContainsControl(from))) from = activeControl_;
  SelectNextPanel(from, forward, true);
  return true;
}

void TZnCustomForm::KeyDown(uint16_t& key, TShiftState shift) {
  TZnCustomPanel::KeyDown(key, shift);
  // Key 0 means the base class has already consumed the key. A shortcut that runs sets it to 0 in
  // the same way, so later handlers leave it alone.
  if (key == 0 || actions_ == nullptr || actions_->Count() == 0) return;
  TObject* target = activeControl_ != nullptr ? static_cast<TObject*>(activeControl_) : this;
  // The shift state is cut down to Shift, Alt and Ctrl, so that other bits in it do not get into
  // the shortcut.
  if (actions_->ExecuteShortCut(ShortCut(key, shift & (ssShift | ssAlt | ssCtrl)), target)) key = 0;
}

void TZnCustomForm::CloseQuery(bool& canClose) {
  // A busy form refuses without asking OnCloseQuery, so a handler cannot override the busy count.
  // BeginBusy and EndBusy have to be paired, or the form stays unclosable.
  if (busyCount_ > 0) {
    canClose = false;
    return;
  }
  if (OnCloseQuery) OnCloseQuery(this, canClose);
}

// False means that the query refused and nothing has changed. After true a non-modal form has been
// released, so the caller should not count on using it any longer.
bool TZnCustomForm::Close() {
  bool canClose = true;
  CloseQuery(canClose);
  if (!canClose) return false;
  if (IsModal()) {
    SetModalResult(mrCancel);
  } else {
    Release();
  }
  return true;
}

void TZnCustomForm::SiblingFreed(TObject* sender, intptr_t) {
  if (blockedSiblings_ == nullptr) return;
  auto& list = *blockedSiblings_;
  list.erase(std::remove(list.begin(), list.end(), static_cast<TZnCustomPanel*>(dynamic_cast<TZnCustomPanel*>(sender))),
             list.end());
}

int32_t TZnCustomForm::ShowModal() {
  // A nested call on a running form returns at once with mrNone and leaves the running loop, its
  // blocks and its result alone.
  if (IsModal()) return mrNone;
  TApplication& app = Application();
  app.ModalStarted();
  formState_ |= fsModal;
  blockedSiblings_ = std::make_unique<std::vector<TZnCustomPanel*>>();
  // Undoes the run in this order, also when it ends by an error.
  auto finish = [&] {
    if (Visible()) SetVisible(false);
    if (blockedSiblings_ != nullptr) {
      // Works on a copy, since SiblingFreed may erase from the real list while the panels are
      // being unblocked.
      const std::vector<TZnCustomPanel*> siblings = *blockedSiblings_;
      for (TZnCustomPanel* p : siblings) TZnCustomPanel::BlockPanelTree(*p, true, 1);
      for (TZnCustomPanel* p : siblings) p->RemoveFreeNotification(SignalMethod<&TZnCustomForm::SiblingFreed>(this));
      blockedSiblings_.reset();
    }
    formState_ &= static_cast<uint8_t>(~fsModal);
    app.ModalFinished();
  };
  int32_t result = mrNone;
  try {
    if (TWinControl* parent = Parent()) {
      for (int32_t i = 0; i < parent->ControlCount(); ++i) {
        auto* sibling = dynamic_cast<TZnCustomPanel*>(parent->Controls(i));
        if (sibling == nullptr || sibling == this) continue;
        // Each sibling is listed and watched before the blocking starts, so that cleanup after an
        // error knows the collected panels.
        blockedSiblings_->push_back(sibling);
        sibling->AddFreeNotification(SignalMethod<&TZnCustomForm::SiblingFreed>(this));
      }
      // False with count 1 adds the block that finish takes back with true and the same count; the
      // two calls have to stay matched.
      for (TZnCustomPanel* p : *blockedSiblings_) TZnCustomPanel::BlockPanelTree(*p, false, 1);
    }
    SetVisible(true);
    // Reset after the show, so the loop starts from 0 whatever an earlier run or the showing
    // itself left behind.
    modalResult_ = mrNone;
    while (modalResult_ == mrNone) {
      try {
        // Messages are handled here until something sets a nonzero result, such as a button
        // calling SetModalResult or Close setting mrCancel.
        app.HandleMessage();
        if (app.Terminated()) SetModalResult(mrCancel);
      } catch (...) {
        // The loop goes on: the error is logged and goes where the loop's own errors go.
        const std::exception_ptr error = std::current_exception();
        try {
          // Rethrown only to find out its type: a std::exception adds its text to the log line,
          // anything else gets the plain line. The kept pointer then hands the original error to
          // ReportError.
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          TSysLog::WriteToFmt(kFormsChannel, "Ошибка в модальном цикле: %s"_cp, {e.what()});
        } catch (...) {
          TSysLog::WriteTo(kFormsChannel, "Ошибка в модальном цикле"_cp);
        }
        MainLoop().ReportError(error);
      }
      // A terminated application ends the run whatever the form makes of the result.
      if (app.Terminated() && modalResult_ == mrNone) modalResult_ = mrCancel;
    }
    result = modalResult_;
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return result;
}

bool TZnCustomForm::Execute() { return ShowModal() == mrOk; }

void TZnCustomForm::VisibleChanging() {
  // Just before the first show the form fills itself.
  if (!Visible() && (formState_ & fsControlsLoaded) == 0 && !IsDestroyingControl()) {
    // Set before the call, so that showing the form again, even from inside LoadControls, does not
    // load the controls twice.
    formState_ |= fsControlsLoaded;
    LoadControls();
  }
  TZnCustomPanel::VisibleChanging();
}

void TZnCustomForm::WndProc(TMessage& message) {
  TZnCustomPanel::WndProc(message);
  // Activated once its window shows, so that the focus can go there.
  if (message.Msg == CM_SHOWINGCHANGED && Showing() && !IsDestroyingControl()) {
    SetActive(true);
    UpdatePosition();
  }
}

void TZnCustomForm::ShowingChanged() {
  TZnCustomPanel::ShowingChanged();
  if (IsDestroyingControl()) return;
  if (!Showing()) {
    if (BlockedPanel() != nullptr) BlockedPanel()->SetBlocker(nullptr);
    // Deactivated before it leaves the manager, because RemoveForm may pass the focus straight on
    // to another form.
    if (Active()) SetActive(false);
    if (gManager != nullptr) gManager->RemoveForm(*this);
  }
}

// --- Placement ---------------------------------------------------------------------------------

void TZnCustomForm::FitAt(TPoint point) {
  const TSize content = CalcAutoSize();
  const int32_t w = std::max(Width(), content.cx);
  const int32_t h = std::max(Height(), content.cy);
  const TRect r = Parent()->ClientRect();
  int32_t x = point.X;
  int32_t y = point.Y;
  if (x + w > r.Right) x -= w;
  if (y + h > r.Bottom) y -= h;
  x = std::max(r.Left, std::min(x, r.Right - w));
  y = std::max(r.Top, std::min(y, r.Bottom - h));
  SetBounds(x, y, w, h);
}

void TZnCustomForm::UpdatePosition() {
  switch (position_) {
    case poScreenCenter: {
      const int32_t w = GetSystemMetrics(SM_CXFULLSCREEN);
      const int32_t h = GetSystemMetrics(SM_CYFULLSCREEN);
      // Half of the remaining space goes to each side: with a width of 1920 and a form 400 wide,
      // the left edge is at 760.
      SetBounds((w - Width()) / 2, (h - Height()) / 2, Width(), Height());
      return;
    }
    case poParentCenter: {
      if (Parent() == nullptr) return;
      const TRect r = Parent()->ClientRect();
      SetBounds(r.Left + ((r.Right - r.Left) - Width()) / 2, r.Top + ((r.Bottom - r.Top) - Height()) / 2, Width(),
                Height());
      return;
    }
    case poMouse:
      if (Parent() != nullptr) FitAt(Parent()->ScreenToClient(GetCursorPos()));
      return;
    case poFitted:
      // Uses the form's own top left corner as the point, so a form that already fits keeps its
      // place.
      if (Parent() != nullptr) FitAt(TPoint{Left(), Top()});
      return;
    case poPlaceAction:
      if (Parent() != nullptr && placeAction_ != nullptr)
        FitAt(Parent()->ScreenToClient(GetTargetScreenCenter(placeAction_)));
      return;
    default:
      return;
  }
}

void TZnCustomForm::Maximize() {
  if (Maximized()) return;
  // Taken before the alignment changes, since alClient replaces the bounds and the next calls
  // overwrite the frame. The early return above keeps a second call from saving the maximized look
  // as the normal one.
  normalState_ = std::make_unique<TFormNormalState>(TFormNormalState{BoundsRect(), Frame(), FrameWidth()});
  // Alignment is held back until EnableAlign, so that the several changes are laid out together;
  // each DisableAlign needs its EnableAlign.
  DisableAlign();
  SetAlign(alClient);
  SetFrame(fsSolid);
  SetFrameWidth(0);
  EnableAlign();
  formState_ |= fsMaximized;
}

void TZnCustomForm::Restore() {
  if (!Maximized()) return;
  formState_ &= static_cast<uint8_t>(~fsMaximized);
  DisableAlign();
  SetAlign(alNone);
  SetBoundsRect(normalState_->Bounds);
  SetFrame(normalState_->Frame);
  SetFrameWidth(normalState_->FrameWidth);
  EnableAlign();
  // Freed last, because the setters above still read the saved values.
  normalState_.reset();
}

TRect TZnCustomForm::GetNormalBounds() const {
  return normalState_ != nullptr ? normalState_->Bounds : BoundsRect();
}

void TZnCustomForm::SaveProps(TObjMaker& block) {
  TZnCustomPanel::SaveProps(block);
  if (!Maximized()) return;
  TComponentSaver saver(block);
  const TRect& normal = normalState_->Bounds;
  // Written after the base class has saved its values, so that the normal look is stored and not
  // the maximized one. Only the size is kept: bounds from (100, 50) to (500, 350) become (0, 0) to
  // (400, 300).
  saver.WriteValue("BoundsRect", RectToCell(OffsetRect(normal, -normal.Left, -normal.Top)));
  const uint8_t frame = normalState_->Frame;
  saver.WriteValue("Frame", FlagsToCell(&frame, 1));
  saver.WriteValue("FrameWidth", IntToCell(normalState_->FrameWidth));
  saver.WriteValue("Maximized", BoolToCell(-1));
}

void TZnCustomForm::LoadProps(TObjMaker& block) {
  TComponentSaver saver(block);
  PCell cell = saver.ReadValue("Maximized");
  const bool maximized = cell != nullptr && CellToBool(cell, false);
  // The form leaves the maximized state first, so that the base class loads bounds and frame into
  // a normal form. Maximize afterwards saves exactly these loaded values as the state to return
  // to. Without a stored "Maximized" value the form stays normal.
  Restore();
  TZnCustomPanel::LoadProps(block);
  if (maximized) Maximize();
}

// --- TZnSimpleForm ------------------------------------------------------------------------------

TZnSimpleForm::TZnSimpleForm(TComponent* owner) : TZnCustomForm(owner) {}

TZnSimpleForm::~TZnSimpleForm() = default;

TZnImageContainer* TZnSimpleForm::GetIcon() {
  if (icon_ == nullptr) {
    icon_ = std::make_unique<TZnImageContainer>();
    icon_->SetImageName("res>folder");
  }
  return icon_.get();
}

TZnTextContainer* TZnSimpleForm::GetCaption() {
  if (caption_ == nullptr) {
    caption_ = std::make_unique<TZnTextContainer>();
    caption_->SetText("Форма"_cp);
  }
  return caption_.get();
}

void TZnSimpleForm::SetVisualState(TVisualState state) {
  // The focused bit that ActiveChanged sets is masked out here, so activation works as in other
  // forms but does not show.
  TZnCustomForm::SetVisualState(static_cast<TVisualState>(state & ~vsFocused));
}

// --- TZnDesktopPanel -------------------------------------------------------------------------------

TZnDesktopPanel::TZnDesktopPanel(TComponent* owner)
    : TZnSimpleForm(owner), mouseSignal_(std::make_unique<TSignal>()) {
  SetFrameWidth(0);
  SetColor(0x808080);
  SetFormOptions(FormOptions() | foStayBehind);
  SetOptions(Options() | opNoStoreBounds);
}

TZnDesktopPanel::~TZnDesktopPanel() {
  // Reads painter_, which is not owned: the painter has to live at least as long as the desktop.
  if (painter_ != nullptr) painter_->OnChange().Disconnect(SignalMethod<&TZnDesktopPanel::PainterChanged>(this));
}

void TZnDesktopPanel::SetPainter(TDesktopPainterCustom* painter) {
  if (painter == nullptr) return;
  // Raised even when the same painter is passed again, so the change signal is connected only
  // once.
  if (painter_ != nullptr) RaiseError("Нельзя переназначить Painter"_cp);
  painter_ = painter;
  painter->OnChange().Connect(SignalMethod<&TZnDesktopPanel::PainterChanged>(this));
  Invalidate();
}

void TZnDesktopPanel::PainterChanged(TObject*, intptr_t) { Invalidate(); }

void TZnDesktopPanel::SetVisualState(TVisualState state) {
  // The desktop never shows the blocked look: such a change is dropped as a whole.
  if (((state ^ VisualState()) & vsBlocked) != 0) return;
  TZnSimpleForm::SetVisualState(state);
}

void TZnDesktopPanel::PaintBackground(TCanvas& canvas) {
  if (painter_ == nullptr) {
    TZnSimpleForm::PaintBackground(canvas);
    return;
  }
  painter_->Paint(canvas, GetInnerRect());
}

void TZnDesktopPanel::WndProc(TMessage& message) {
  if (IsButtonPress(message.Msg)) {
    // The record lives on the stack and is sent by address, so a receiver must copy what it needs
    // before returning.
    TZnClickRecord record = MakeClickRecord(ButtonOf(message.Msg), MouseShift(message.WParam),
                                            ParamX(message.LParam), ParamY(message.LParam));
    mouseSignal_->Send(this, nullptr, reinterpret_cast<intptr_t>(&record));
    // A receiver may have begun the desktop's destruction; the press then goes no further.
    if (IsDestroyingControl()) return;
  }
  TZnSimpleForm::WndProc(message);
}

// --- TZnFormManager ---------------------------------------------------------------------------------

TZnFormManager::TZnFormManager() : changeSignal_(std::make_unique<TSignal>()) {}

TZnFormManager::~TZnFormManager() = default;

void TZnFormManager::SetActive(bool flag) {
  if ((appActive_ != 0) == flag) return;
  appActive_ = flag ? 1 : 0;
  // The current form stays current while the application is inactive, so activating the
  // application again returns to the same form.
  if (current_ != nullptr) current_->SetActive(flag);
}

void TZnFormManager::FormActivated(TZnCustomForm& form) {
  // Activating the current form again changes no order and sends no signal. RemoveForm clears
  // current_, so a form that was hidden is listed anew when it is next shown.
  if (current_ == &form) return;
  current_ = &form;
  if ((form.FormOptions() & foNotManaged) != 0) return;
  // Erasing before inserting keeps each form listed once: with A, B, C listed, activating C gives
  // C, A, B.
  forms_.erase(std::remove(forms_.begin(), forms_.end(), &form), forms_.end());
  forms_.insert(forms_.begin(), &form);
  TFormManagerChange change{&form, 1};
  changeSignal_->Send(this, nullptr, reinterpret_cast<intptr_t>(&change));
}

void TZnFormManager::RemoveForm(TZnCustomForm& form) {
  // An unlisted current form (form option 1) is forgotten too, so that none dangles.
  const bool wasCurrent = current_ == &form;
  if (wasCurrent) current_ = nullptr;
  auto it = std::find(forms_.begin(), forms_.end(), &form);
  // An unlisted form causes no focus change and no signal, which lets a form be removed on hiding
  // and again in its destructor.
  if (it == forms_.end()) return;
  forms_.erase(it);
  // Goes through a copy because SetFocus can lead to FormActivated, which reorders forms_, or to
  // handlers that remove forms. Each entry is therefore looked up in the real list before it is
  // used. The most recently activated form that can take the focus gets it.
  for (TZnCustomForm* f : std::vector<TZnCustomForm*>(forms_)) {
    if (std::find(forms_.begin(), forms_.end(), f) == forms_.end() || !f->CanFocus()) continue;
    f->SetFocus();
    break;
  }
  // Sent after the focus has been passed on, so receivers may hear of the next form coming to the
  // front (kind 1) before this removal (kind 0). The record is valid only during the call.
  TFormManagerChange change{&form, 0};
  changeSignal_->Send(this, nullptr, reinterpret_cast<intptr_t>(&change));
}

TZnFormManager* FormManager() { return gManager; }

void TZnFormManager::ApplicationActivated(TObject*, intptr_t param) { SetActive(param != 0); }

void RegisterForms() {
  if (gManager != nullptr) return;
  gManager = new TZnFormManager();
  // The application's activation reaches the current form.
  if (WindowLayerRunning())
    Application().ActiveSignal().Connect(SignalMethod<&TZnFormManager::ApplicationActivated>(gManager));
}

void UnregisterForms() {
  if (gManager == nullptr) return;
  if (WindowLayerRunning())
    Application().ActiveSignal().Disconnect(SignalMethod<&TZnFormManager::ApplicationActivated>(gManager));
  // Disconnected first, since the application's signal would otherwise still refer to the deleted
  // manager. Clearing the pointer afterwards lets forms destroyed later skip the manager.
  delete gManager;
  gManager = nullptr;
}

}  // namespace zn
