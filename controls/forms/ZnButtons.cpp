// Buttons: pressing, toggling, groups, auto-repeat, keys, looks and the action link;
// labels.
#include "controls/forms/ZnButtons.h"

#include "controls/forms/ZnForms.h"
#include "controls/platform/WindowLayer.h"

namespace zn {

// --- Construction ------------------------------------------------------------------------------

TZnCustomButton::TZnCustomButton(TComponent* owner) : TZnCustomImagePanel(owner) {
  // RepeatTick passes a copy of this record to DoClick, so timed clicks name this button as their
  // panel.
  repeatRecord_.Panel = this;
  SetSkinType(skButton);
  SetFrame(fsSolid);
  // The solid style is set but has no width, so no frame shows until a width is given.
  SetFrameWidth(0);
  Image().SetBorder(1);
  SetDoubleBuffered(true);
  Cursor().SetName("hand");
  SetOptions(Options() | opHotTrack | opFullRepaint | opFocusable);
  SetColor(0xE0E0E0);
  SetTabStop(true);
}

TZnCustomButton::~TZnCustomButton() {
  // The timer's callback captures this, so it goes before the members and bases are torn down.
  repeatTimer_.reset();
}

std::unique_ptr<TZnCustomActionLink> TZnCustomButton::CreateActionLink() {
  return std::make_unique<TZnButtonActionLink>(*this);
}

// --- State ---------------------------------------------------------------------------------------

void TZnCustomButton::SetDown(bool down) {
  // Equal values stop here, so OnDownChanged fires on real changes alone.
  if (down == down_) return;
  // Set before the look changes, because VisualStateChanged reads down_ to decide a toggle's hot
  // look.
  down_ = down;
  SetDownLook(down);
  if (OnDownChanged) OnDownChanged(this);
}

// Changes the look and leaves down_ alone, so a held button can look released while the pointer is
// outside it.
void TZnCustomButton::SetDownLook(bool on) {
  const TVisualState state = on ? VisualState() | vsDown : VisualState() & ~vsDown;
  SetVisualState(static_cast<TVisualState>(state));
}

void TZnCustomButton::SetFlat(bool flat) {
  if (flat == flat_) return;
  flat_ = flat;
  UpdateSkin();
}

void TZnCustomButton::UpdateSkin() {
  // A flat button wears the panel skin until the pointer makes it hot; one that is not flat keeps
  // the button skin.
  SetSkinType(!flat_ || (VisualState() & vsHot) != 0 ? skButton : skPanel);
}

TRect TZnCustomButton::GetInnerRect() const {
  return flat_ ? ClientRect() : TZnCustomImagePanel::GetInnerRect();
}

bool TZnCustomButton::PointerOver() const {
  // Without a running window layer or a handle there is no window to convert the pointer's
  // position for.
  if (!WindowLayerRunning() || !HandleAllocated()) return false;
  return PtInRect(ClientRect(), ScreenToClient(GetCursorPos()));
}

void TZnCustomButton::OptionsChanged(uint32_t changed) {
  TZnCustomImagePanel::OptionsChanged(changed);
  // Acts just when the read-only bit flips; otherwise a change of some other option would
  // overwrite a cursor chosen by the owner.
  if ((changed & opReadOnly) != 0)
    Cursor().SetName((Options() & opReadOnly) != 0 ? "arrow" : "hand");
}

void TZnCustomButton::VisualStateChanged(TVisualState changed) {
  // Of the visual states the skin choice depends on hot alone.
  if ((changed & vsHot) != 0) UpdateSkin();
  const TVisualState state = VisualState();
  const bool downLook = (state & vsDown) != 0;
  bool hot = (state & vsHot) != 0;
  // A toggle button that is down keeps the hot look; one that is up shows it only under
  // the pointer.
  if (Toggle) hot = down_ || (hot && PointerOver());
  // Both bits are cleared first and set again as needed, so other style bits survive and an old
  // look cannot linger.
  uint16_t style = Image().Style() & ~(isPressed | isHighlighted);
  if (downLook) style |= isPressed;
  if (hot) style |= isHighlighted;
  Image().SetStyle(style);
  const TTextStyle text = downLook ? Text().TextStyle() | tsActive : Text().TextStyle() & ~tsActive;
  Text().SetTextStyle(static_cast<TTextStyle>(text));
  TZnCustomImagePanel::VisualStateChanged(changed);
}

void TZnCustomButton::SetParent(TWinControl* parent) {
  // The parent is set first, then its options are read. Joining a radio group turns Toggle on, and
  // leaving one does not turn it off again.
  TZnCustomImagePanel::SetParent(parent);
  if (auto* group = dynamic_cast<TZnCustomPanel*>(parent);
      group != nullptr && (group->Options() & opRadioGroup) != 0)
    Toggle = true;
}

// --- Pressing and clicks ---------------------------------------------------------------------

void TZnCustomButton::Press() {
  if ((Options() & opReadOnly) != 0) return;
  if (auto* group = dynamic_cast<TZnCustomPanel*>(Parent());
      group != nullptr && (group->Options() & opRadioGroup) != 0) {
    // The group decides which of its buttons is down, so neither the toggling nor the auto-repeat
    // below is reached.
    group->SetDownButton(this);
    return;
  }
  // A toggle flips on each press; a plain button goes down and waits for its release.
  SetDown(Toggle ? !down_ : true);
  if (!AutoRepeat) return;
  // Replaces a timer left from an earlier press, so one button never runs two.
  repeatTimer_ = std::make_unique<TTimer>();
  repeatTimer_->SetInterval(kFirstRepeatDelay);
  repeatTimer_->SetOnTimer([this](TTimer&) { RepeatTick(); });
  repeatTimer_->SetEnabled(true);
}

void TZnCustomButton::RepeatTick() {
  // The first tick came after kFirstRepeatDelay; from here RepeatInterval applies. It is read anew
  // on each tick, and zero or a negative value becomes 1.
  repeatTimer_->SetInterval(static_cast<uint32_t>(std::max(1, RepeatInterval)));
  // A copy: the click may free or replace the timer and change the record's owner.
  const TZnClickRecord record = repeatRecord_;
  DoClick(record);
}

void TZnCustomButton::DoClick(const TZnClickRecord& record) {
  // The click handlers run first and may disable the button or begin its destruction, which is why
  // both are checked before the form is touched.
  TZnCustomImagePanel::DoClick(record);
  // The modal result goes to the owning form; a button outside a form sets nothing.
  if (ModalResult == 0 || IsDestroyingControl() || !GetEnabled()) return;
  if (auto* form = dynamic_cast<TZnCustomForm*>(FindParentForm(this))) form->SetModalResult(ModalResult);
}

TZnClickRecord TZnCustomButton::KeyClick(TShiftState shift) {
  TZnClickRecord record;
  record.Panel = this;
  record.Button = mbLeft;
  record.Shift = shift;
  return record;
}

// --- Mouse --------------------------------------------------------------------------------------

void TZnCustomButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomImagePanel::MouseDown(button, shift, x, y);
  // The inherited handling may have begun destroying the button, and then it must not be pressed.
  if (button == mbLeft && !IsDestroyingControl()) Press();
}

void TZnCustomButton::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TZnCustomImagePanel::MouseMove(shift, x, y);
  // With tracking, dragging off the button shows it up and dragging back shows it down. down_
  // stays true all the while.
  if (down_ && PressTracking && !Toggle) SetDownLook(PtInRect(ClientRect(), TPoint{x, y}));
}

void TZnCustomButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // The repeat ends before the inherited handling, so no tick can follow the release.
  StopRepeat();
  if (!Toggle) {
    down_ = false;  // without OnDownChanged
    SetDownLook(false);
  }
  TZnCustomImagePanel::MouseUp(button, shift, x, y);
}

// --- Keys ----------------------------------------------------------------------------------------

void TZnCustomButton::KeyDown(uint16_t& key, TShiftState shift) {
  const bool plain = (shift & (ssShift | ssAlt | ssCtrl)) == 0;
  if (GetEnabled() && plain && key == VK_SPACE) {
    Press();
    // A key of 0 tells the caller that the key has been used.
    key = 0;
    return;
  }
  if (GetEnabled() && plain && key == VK_RETURN) {
    // Cleared before the click, so nothing has to be done once the handlers have run. Return
    // clicks at once, without a down look.
    key = 0;
    DoClick(KeyClick(0));
    return;
  }
  TZnCustomImagePanel::KeyDown(key, shift);
}

void TZnCustomButton::KeyUp(uint16_t& key, TShiftState shift) {
  if (GetEnabled() && key == VK_SPACE) {
    key = 0;
    StopRepeat();
    // Unlike the mouse release this goes through SetDown, so OnDownChanged is raised, and before
    // the click.
    if (!Toggle) SetDown(false);
    DoClick(KeyClick(shift));
    return;
  }
  TZnCustomImagePanel::KeyUp(key, shift);
}

// --- Messages and the action ----------------------------------------------------------------

void TZnCustomButton::WndProc(TMessage& m) {
  if (m.Msg == WM_ZN_DRAGOVER) {
    m.Result = 1;  // a button accepts what is dragged over it
    return;
  }
  TZnCustomImagePanel::WndProc(m);
  // Checked after the inherited handling, which may have begun destroying the button.
  if (m.Msg == WM_CAPTURECHANGED && !IsDestroyingControl()) {
    // Also a repeating button stops: no release will reach it any more.
    StopRepeat();
    // If MouseUp ran first, down_ is already false and this does nothing. A toggle keeps its state
    // when the capture is lost.
    if (!Toggle) SetDown(false);
  }
}

void TZnCustomButton::ActionChange(TCustomAction& action) {
  Text().SetText(action.Caption());
  SetHint(action.Hint());
  SetShowHint(!action.Hint().empty());
  if (auto* own = dynamic_cast<TZnCustomAction*>(&action)) {
    if (own->Image() != nullptr) {
      // The button gets its own clone, so the action keeps its image. Without an image object the
      // name is used instead, and an action of another class leaves the image as it was.
      Image().SetImage(TZnImage::Clone(own->Image()));
    } else {
      Image().SetImageName(own->ImageName());
    }
  }
  SetEnabled(action.Enabled());
  // Toggle is set before SetDown because the look of a down button depends on it. An unchecked
  // action does not raise the button here, whereas Changed below passes on both values.
  if (action.AutoCheck()) Toggle = true;
  if (action.Checked()) SetDown(true);
}

void TZnButtonActionLink::Changed() {
  TZnActionLink::Changed();
  TCustomAction* action = Action();
  // The link may have no action, and then the button keeps its state.
  if (action == nullptr) return;
  button_.SetDown(action->Checked());
  // The link never turns toggling off.
  if (action->AutoCheck()) button_.Toggle = true;
}

// --- Labels --------------------------------------------------------------------------------------

TZnLabel::TZnLabel(TComponent* owner) : TZnImagePanel(owner) {
  // Adds one flag to the style already set, so the other text flags are kept.
  Text().SetTextStyle(static_cast<TTextStyle>(Text().TextStyle() | tsSemiMultiline));
}

}  // namespace zn
