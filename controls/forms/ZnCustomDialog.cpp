/*
 * Builds the dialog frame, the message box, the text input dialog and the notice popup on it or
 * beside it, and runs them for the message routines. A press on a dialog button runs its action,
 * which sets a modal result; for OK and Apply the dialog's edits are written before that result
 * stands. The modal routines own their box on the stack of the call, while the notices share one
 * popup through gPopup, which frees itself after hiding. Boxes and the popup must have windows
 * before they are fitted, so each routine fills, attaches, fits and then shows. Both countdowns
 * run on timers that stand still while the pointer is over the window.
 */
#include "controls/forms/ZnCustomDialog.h"

#include <exception>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/platform/Application.h"
#include "controls/platform/Colors.h"
#include "controls/platform/Messages.h"
#include "controls/platform/Timers.h"
#include "controls/platform/WindowLayer.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"

namespace zn {

namespace {

// Does not own the popup: that belongs to the main form it was created with. It can still point to
// a popup that has hidden itself and waits to be freed, so check isReleased before using it again.
TZnPopupWindow* gPopup = nullptr;

// The captions of the five dialog actions and the fixed parts of their table.
struct TDialogActionInfo {
  const char* Image;
  std::string Caption;
  std::string Hint;
};

// Nil both when there is no main form and when the main form is not a windowed control, as
// dynamic_cast passes nil through.
TWinControl* MainFormControl() { return dynamic_cast<TWinControl*>(Application().MainForm()); }

// Both sides are in screen coordinates. The right and bottom edges lie outside: with Left 10 and
// Right 110, X from 10 to 109 counts as inside.
bool PointerOver(const TZnCustomPanel& panel) {
  const TPoint p = GetMousePos();
  const TRect r = panel.GetScreenBounds();
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

// A label of the popup: a press on it hides the popup.
class TPopupLabel : public TZnLabel {
 public:
  // The owner frees the label, so the popup passes itself.
  explicit TPopupLabel(TComponent* owner) : TZnLabel(owner) {}

 protected:
  // The inherited handling runs first, because HidePopup releases the popup that owns this label;
  // after it the loop returns without touching anything more. The search goes up the parents, so
  // the label also works when nested deeper inside the popup.
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override {
    TZnLabel::MouseDown(button, shift, x, y);
    for (TControl* c = Parent(); c != nullptr; c = c->Parent()) {
      if (auto* popup = dynamic_cast<TZnPopupWindow*>(c)) {
        popup->HidePopup();
        return;
      }
    }
  }
};

// The windows of the control and of everything inside it: contents are measured on
// them, so a dialog is fitted only once they exist.
void AllocateHandles(TWinControl& control) {
  // Called for its effect, the result is dropped: asking for the handle creates the window. The
  // control goes before its children, so each child finds its parent's window in place.
  control.Handle();
  for (int32_t i = 0; i < control.ControlCount(); ++i)
    if (auto* child = dynamic_cast<TWinControl*>(control.Controls(i))) AllocateHandles(*child);
}

}  // namespace

void AttachToMainForm(TWinControl& form) {
  // The parent is set before the windows are made, so they are created under it. Without a main
  // form the form stays unparented but still gets its windows and can be measured.
  if (TWinControl* parent = MainFormControl()) form.SetParent(parent);
  AllocateHandles(form);
}

// --- Layout helpers -----------------------------------------------------------------------

TZnLayout* NewSubLayout(TZnLayout& owner, uint8_t kind, int32_t margin, int32_t spacing) {
  // Puts the builder's current layout back on return, so a subclass constructor can call this in
  // the middle of building into the content layout.
  TBuilderTarget target(owner);
  return NewLayout(&owner, kind, margin, spacing);
}

// --- TZnCustomDialog ---------------------------------------------------------------------

TZnCustomDialog::TZnCustomDialog(TComponent* owner) : TZnStoredForm(owner) {
  // Items stack in the order they are made: the content layout is item 0 and the button row item
  // 1. TZnPropDialog relies on these positions when it inserts its spacer.
  mainLayout_ = TZnLayout::CreateFor(this, false, lkColumn);
  mainLayout_->SetMargin(0);
  mainLayout_->SetSpacing(0);
  contentLayout_ = NewSubLayout(*mainLayout_, lkColumn, 0, 0);
  buttonRow_ = NewSubLayout(*mainLayout_, lkRow, 10, 10);
  buttonRow_->SetHeightMode(1);
  // An empty stretching row first, so that the buttons stand at the right end.
  buttonRow_->AddRow();

  helpButton_ = Header().AddButton("whatsthis", "Что это ?"_cp);
  helpButton_->SetVisible(false);

  // One handler serves all five actions and tells them apart by the sender. It goes through the
  // virtual ExecuteDialogAction, so a subclass can change what a button does without rebinding it.
  auto handler = [this](TObject* sender) {
    if (auto* action = dynamic_cast<TZnAction*>(sender)) ExecuteDialogAction(*action);
  };
  const std::string category = "Диалог"_cp;
  okAction_ = TZnAction::CreateInCategory(this, category, "Ок"_cp, "Подтвердить изменения и закрыть"_cp,
                                          "res>ok", handler);
  okAction_->SetShortCut(ShortCut(VK_RETURN, ssCtrl));
  noAction_ = TZnAction::CreateInCategory(this, category, "Нет"_cp, "Отвергнуть"_cp, "res>cancel", handler);
  yesAction_ = TZnAction::CreateInCategory(this, category, "Да"_cp, "Согласиться"_cp, "res>ok", handler);
  cancelAction_ = TZnAction::CreateInCategory(this, category, "Отмена"_cp, "Отвергнуть изменения и закрыть"_cp,
                                              "res>cancel", handler);
  applyAction_ = TZnAction::CreateInCategory(this, category, "Применить"_cp, "Применить изменения"_cp,
                                             "res>apply", handler);
  // The order of these calls is the order of the buttons in the row: OK, Apply, Cancel, Yes, No.
  // Which of them show is decided by SetButtons alone.
  okButton_ = NewDialogButton(*okAction_);
  applyButton_ = NewDialogButton(*applyAction_);
  cancelButton_ = NewDialogButton(*cancelAction_);
  yesButton_ = NewDialogButton(*yesAction_);
  noButton_ = NewDialogButton(*noAction_);

  SetOptions(Options() | opBorderSizing);
  SetFormOptions(FormOptions() | foEscapeCloses);
  // buttons_ starts at 0, so this call is not taken as unchanged. The set is 1 | 4 = 5: OK and
  // Cancel show, Apply, Yes and No are hidden.
  SetButtons(dbOk | dbCancel);
  AddAction({okAction_, noAction_, yesAction_, cancelAction_, applyAction_});
  // A subclass's constructor builds its controls into the content layout.
  SetCurrentLayout(contentLayout_);
  SetPosition(poParentCenter);
}

TZnCustomDialog::~TZnCustomDialog() = default;

TZnButton* TZnCustomDialog::NewDialogButton(TZnCustomAction& action) {
  // Aims the builder at the button row for this call only; the current layout comes back when the
  // method returns.
  TBuilderTarget target(*buttonRow_);
  TZnButton* button = AddButton(1, "", "", nullptr, "", ckLeft);
  button->SetBounds(button->Left(), button->Top(), 75, 23);
  // The button was made with empty texts and takes its caption from the action. That is why
  // ShowMessageBox renames a button by changing the caption of its action.
  button->SetAction(&action);
  return button;
}

// Takes exactly one bit. A combination such as dbOk | dbCancel (5) gives nil, as does 0, which
// ShowMessageBox uses to mean no default button.
TZnButton* TZnCustomDialog::ButtonOf(uint8_t bit) const {
  switch (bit) {
    case dbOk: return okButton_;
    case dbApply: return applyButton_;
    case dbCancel: return cancelButton_;
    case dbYes: return yesButton_;
    case dbNo: return noButton_;
    default: return nullptr;
  }
}

// Alignment and layout updates are held while the row and the buttons change, so the row is not
// laid out for each half-changed state. Both holds are counted pairs: they must be released on the
// error path too, in reverse order, or the dialog would stop laying itself out.
void TZnCustomDialog::SetButtons(uint8_t buttons) {
  if (buttons == buttons_) return;
  buttons_ = buttons;
  TWinControl* client = GetClientPanel();
  client->DisableAlign();
  mainLayout_->BeginUpdate();
  try {
    buttonRow_->SetVisible(buttons != 0);
    // Walks the bits 1, 2, 4, 8 and 16; the next shift gives 32 and ends the loop, so ButtonOf
    // never returns nil here.
    for (uint8_t bit = dbOk; bit <= dbNo; bit = static_cast<uint8_t>(bit << 1))
      ButtonOf(bit)->SetVisible((buttons & bit) != 0);
  } catch (...) {
    mainLayout_->EndUpdate();
    client->EnableAlign();
    throw;
  }
  mainLayout_->EndUpdate();
  client->EnableAlign();
}

// Compares addresses, not captions, so renamed actions keep their results. An action that is none
// of the five leaves the modal result alone. Setting the result leads on to ModalResultChanging.
void TZnCustomDialog::ExecuteDialogAction(TZnAction& action) {
  if (&action == okAction_) {
    SetModalResult(mrOk);
  } else if (&action == cancelAction_) {
    SetModalResult(mrCancel);
  } else if (&action == applyAction_) {
    SetModalResult(mrApply);
  } else if (&action == yesAction_) {
    SetModalResult(mrYes);
  } else if (&action == noAction_) {
    SetModalResult(mrNo);
  }
}

// Runs before a new modal result takes hold. The base goes first and receives the result by
// reference, so the tests below see the value it leaves. Cancel, Yes and No return early and write
// nothing.
void TZnCustomDialog::ModalResultChanging(int32_t& result) {
  TZnStoredForm::ModalResultChanging(result);
  if (result != mrOk && result != mrApply) return;
  try {
    ApplyChanges();
    // Reloads after Apply so that the controls show what was stored. Overrides of LoadControls
    // must therefore bear being run more than once in the life of a dialog.
    if (result == mrApply) LoadControls();
  } catch (const std::exception& e) {
    // The user sees the message; the form keeps the previous result.
    RaiseError(e.what());
  }
}

// --- TZnPropDialog ---------------------------------------------------------------------------

TZnPropDialog::TZnPropDialog(TComponent* owner) : TZnCustomDialog(owner) {
  propArea_ = AddLayoutControl<TZnPanel>(ContentLayout());
  propArea_->SetFrameWidth(0);
  spacer_ = AddLayoutControl<TZnSpacer>(MainLayout());
  // The spacer starts with height 0 and keeps its width, so it adds no gap of its own until it is
  // given a height.
  spacer_->SetBounds(spacer_->Left(), spacer_->Top(), spacer_->Width(), 0);
  // The spacer was added last, as item 2; moving it to 1 puts it between the content at 0 and the
  // button row, which becomes 2.
  MainLayout().MoveItem(spacer_, 1);
}

TZnPropDialog::~TZnPropDialog() = default;

// --- TZnMessageBox ---------------------------------------------------------------------------

TZnMessageBox::TZnMessageBox(TComponent* owner) : TZnCustomDialog(owner) {
  GetCaption()->SetText("");
  Header().SetIconVisible(false);
  // A second stretching row: the buttons stand in the middle.
  ButtonRow().AddRow();

  TZnLayout& content = ContentLayout();
  content.SetKind(lkRow);
  content.SetMargin(10);
  content.SetSpacing(10);
  countdownBar_ = AddLayoutControl<TZnProgressBar>(content);
  // Stays hidden until LoadControls finds a timeout, so a box without one shows no bar.
  countdownBar_->SetVisible(false);
  countdownBar_->SetSkinType(0);
  countdownBar_->SetFrame(fsSolid);
  countdownBar_->SetFrameWidth(0);
  countdownBar_->SetWidthMode(2);
  countdownBar_->SetBounds(countdownBar_->Left(), countdownBar_->Top(), 8, countdownBar_->Height());
  countdownBar_->SetLayoutWidth(8);
  countdownBar_->SetParentColor(true);

  TZnLayout* column = NewSubLayout(content, lkColumn, 0, 0);
  TZnLayout* row = NewSubLayout(*column, lkRow, 0, 0);
  iconPanel_ = AddLayoutControl<TZnImagePanel>(*row);
  iconPanel_->SetLayoutWidth(20);
  iconPanel_->Image().SetStyle(9);
  iconPanel_->Image().SetBorder(0);
  iconPanel_->SetFrameWidth(0);
  iconPanel_->SetOptions(iconPanel_->Options() | opFullRepaint);
  iconPanel_->SetDoubleBuffered(true);
  iconPanel_->Constraints().SetMinWidth(32);
  iconPanel_->Constraints().SetMinHeight(32);
  textPanel_ = AddLayoutControl<TZnImagePanel>(*row);
  textPanel_->SetLayoutWidth(80);
  textPanel_->SetFrameWidth(0);
  textPanel_->SetOptions(textPanel_->Options() | opFullRepaint);
  textPanel_->SetDoubleBuffered(true);

  // The buttons' own hints; the actions are the box's alone.
  OkAction().SetHint("Согласиться"_cp);
  CancelAction().SetHint("Не согласиться"_cp);

  // Made without an owner, so the unique_ptr alone frees it. It stays off until LoadControls
  // starts the countdown.
  timer_ = std::make_unique<TTimer>(nullptr);
  timer_->SetEnabled(false);
  timer_->SetInterval(kCountdownInterval);
  timer_->SetOnTimer([this](TTimer&) { CountdownTick(); });
}

TZnMessageBox::~TZnMessageBox() {
  MarkDestroying();
  // The timer's handler holds this box and uses its countdown bar, so the timer goes before the
  // base frees the children.
  timer_.reset();
}

// Starts the countdown from the full time when a timeout is set. As the base calls this again
// after Apply, a box with an Apply button starts its countdown over then.
void TZnMessageBox::LoadControls() {
  TZnCustomDialog::LoadControls();
  if (timeout_ == 0) return;
  lastTick_ = MainLoop().TickCount();
  elapsed_ = 0;
  timer_->SetEnabled(true);
  // The bar counts in signed 32 bits, the timeout in unsigned. A timeout of 5000 gives a bar of
  // 5000 that starts full; one above INT32_MAX is capped for the bar only, and elapsed_ is still
  // compared with the whole value.
  const auto limit = static_cast<int32_t>(std::min<uint32_t>(timeout_, INT32_MAX));
  countdownBar_->SetMax(limit);
  countdownBar_->SetPosition(limit);
  countdownBar_->SetVisible(true);
}

// Measures real time between ticks instead of counting them, so late ticks do not stretch the
// timeout.
void TZnMessageBox::CountdownTick() {
  const uint32_t now = MainLoop().TickCount();
  const uint32_t passed = TicksElapsed(lastTick_, now);
  // Moved forward before the pointer test, so hovering time is dropped and not charged later.
  // After 3 s of hovering, the next counted tick adds only the time since the last hovering tick,
  // about 100 ms.
  lastTick_ = now;
  // Time with the pointer over the box does not count.
  if (PointerOver(*this)) return;
  // Stops at UINT32_MAX instead of wrapping, as a wrapped sum would look like a fresh countdown.
  elapsed_ = passed > UINT32_MAX - elapsed_ ? UINT32_MAX : elapsed_ + passed;
  // Worked out in 64 bits because elapsed_ may exceed the bar's maximum by more than an int32_t
  // can hold; the result is capped from below before it goes to the bar.
  const int64_t left = static_cast<int64_t>(countdownBar_->Max()) - elapsed_;
  countdownBar_->SetPosition(static_cast<int32_t>(std::max<int64_t>(left, INT32_MIN)));
  // Strictly greater: with a timeout of 1000, a count of exactly 1000 keeps the box open until the
  // next counted tick. The timer stops first, so no further tick closes the box again.
  if (elapsed_ > timeout_) {
    timer_->SetEnabled(false);
    Close();
  }
}

// --- TZnInputDialog ------------------------------------------------------------------------

TZnInputDialog::TZnInputDialog(TComponent* owner) : TZnPropDialog(owner) {
  GetIcon()->SetImageName("edit");
  // The column belongs to the property area, not to the content layout, so the edit becomes part
  // of that panel.
  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  edit_ = AddLayoutControl<TZnEdit>(*column);
  // Each change of the text checks again whether OK may be pressed.
  edit_->OnChange = [this](TObject*, TObject*) { UpdateOkState(); };
  FitHeightToContent();
  SetFocusedControl(edit_);
}

TZnInputDialog::~TZnInputDialog() = default;

void TZnInputDialog::SetInputOptions(uint8_t options) {
  options_ = options;
  UpdateOkState();
}

// Does nothing unless idTextRequired is set. Only an empty text disables OK; a single space is
// enough to enable it.
void TZnInputDialog::UpdateOkState() {
  if ((options_ & idTextRequired) == 0) return;
  OkAction().SetEnabled(!edit_->Text().Text().empty());
}

// The only place where the typed text reaches text_, so after Cancel Text() still gives the text
// set before.
void TZnInputDialog::ApplyChanges() {
  TZnPropDialog::ApplyChanges();
  text_ = edit_->Text().Text();
}

void TZnInputDialog::LoadControls() {
  TZnPropDialog::LoadControls();
  edit_->Text().SetText(text_);
  // Called directly, so the state of OK does not depend on whether setting the text fires
  // OnChange.
  UpdateOkState();
}

// --- TZnPopupWindow ------------------------------------------------------------------------

TZnPopupWindow::TZnPopupWindow(TComponent* owner) : TZnCustomPanel(owner) {
  SetVisible(false);
  SetFrameWidth(2);
  SetFrameColor1(clBlack);
  SetColor(GetSysColor(COLOR_INFOBK));
  Constraints().SetMinHeight(80);

  TZnLayout* row = TZnLayout::CreateFor(this, false, lkRow);
  row->SetMargin(4);
  row->SetSpacing(4);
  countdownBar_ = AddLayoutControl<TZnProgressBar>(*row);
  countdownBar_->SetBounds(countdownBar_->Left(), countdownBar_->Top(), 10, countdownBar_->Height());
  countdownBar_->SetLayoutWidth(10);
  countdownBar_->SetWidthMode(2);
  countdownBar_->SetFrame(fsSolid);
  countdownBar_->SetFrameWidth(0);
  countdownBar_->SetSkinType(0);
  // The tooltip colour darkened by 30 on each of red, green and blue.
  const uint32_t rgb = ColorToRGB(static_cast<uint32_t>(Color()));
  // Takes 30 off one byte of the colour and puts it back in its place, stopping at 0 so that a
  // dark channel does not wrap to a bright one. For 0xE1FFFF the low and middle bytes go from 255
  // to 225 and the high byte from 225 to 195, which gives 0xC3E1E1.
  auto darker = [rgb](int shift) {
    const uint32_t v = rgb >> shift & 0xFF;
    return (v > 30 ? v - 30 : 0) << shift;
  };
  countdownBar_->BarColor = static_cast<TColor>(darker(0) | darker(8) | darker(16));

  // The labels cover the popup and receive the presses on it, so they are TPopupLabel: each passes
  // a press on as a wish to hide. The popup both owns and parents them.
  auto makeLabel = [this](TZnLayout& layout) {
    auto* label = new TPopupLabel(this);
    label->SetParentColor(true);
    label->SetParent(this);
    label->SetLayout(&layout);
    return label;
  };
  iconLabel_ = makeLabel(*row);
  iconLabel_->Image().SetStyle(9);
  iconLabel_->Image().SetBorder(0);
  iconLabel_->Text().SetTextStyle(tsWordWrap | tsHorizAlignRight | tsVertAlignCenter);
  iconLabel_->Constraints().SetMinWidth(40);

  TZnLayout* column = NewSubLayout(*row, lkColumn, 0, 20);
  TZnLayout* before = nullptr;
  {
    // NewFreeLayout takes no owner and works on the builder's current layout, so the column is
    // current just for this call. The order before, inner, after is the order on screen.
    TBuilderTarget target(*column);
    before = NewFreeLayout();
  }
  TZnLayout* inner = NewSubLayout(*column, lkColumn, 0, 10);
  auto textLabel = [&](TZnLayout& layout) {
    TZnLabel* label = makeLabel(layout);
    label->Text().SetTextStyle(tsVertAlignTop | tsHorizAlignLeft);
    label->Text().SetBorders(TRect{10, 0, 20, 0});
    return label;
  };
  captionLabel_ = textLabel(*inner);
  captionLabel_->Text().Font()->SetStyle(fsBold);
  textLabel_ = textLabel(*inner);
  textLabel_->SetHeightMode(1);
  TZnLayout* after = nullptr;
  {
    TBuilderTarget target(*column);
    after = NewFreeLayout();
  }
  // The free layouts and the labels share the height equally: the labels stand in the
  // middle.
  for (TZnLayout* l : {before, inner, after}) l->SetHeight(100);

  timer_ = std::make_unique<TTimer>(nullptr);
  timer_->SetEnabled(false);
  timer_->SetInterval(kCountdownInterval);
  timer_->SetOnTimer([this](TTimer&) { Tick(); });
}

TZnPopupWindow::~TZnPopupWindow() {
  MarkDestroying();
  timer_.reset();
  // Compared first, because ShowNotice may have put a new popup into gPopup while this one waited
  // to be freed; clearing it blindly would lose the new one.
  if (gPopup == this) gPopup = nullptr;
}

TZnPopupWindow* TZnPopupWindow::Current() { return gPopup; }

TZnImageContainer& TZnPopupWindow::IconImage() const { return iconLabel_->Image(); }

void TZnPopupWindow::SetCaption(std::string_view caption) { captionLabel_->Text().SetText(caption); }

void TZnPopupWindow::SetText(std::string_view text) { textLabel_->Text().SetText(text); }

void TZnPopupWindow::CreateParams(TControlParams& params) {
  // The base fills the parameters first and the flags are added to them, so its own styles stay.
  TZnCustomPanel::CreateParams(params);
  params.Style |= WS_POPUP;
  params.ExStyle |= WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
  params.ClassStyle |= CS_SAVEBITS | CS_DROPSHADOW;
}

// Shows the popup or, if it is already showing, starts its countdown again from the full time. The
// windows come first, then the fit, then the position, since each step uses what the one before it
// produced.
void TZnPopupWindow::ShowPopup() {
  if (IsBlocked()) BlockPanelTree(*this, true, BlockCount());
  AllocateHandles(*this);
  FitToContent();
  const TRect work = GetScreenRect(true);
  // Stands 10 pixels from the left and bottom edges and grows upwards. With a work area bottom of
  // 1040 and a height of 80, the top is 1040 - 10 - 80 = 950.
  SetBounds(work.Left + 10, work.Bottom - 10 - Height(), Width(), Height());
  RealignLayoutsBelow(*this);
  SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  tickCount_ = 0;
  timer_->SetEnabled(false);
  // 2000 ms at 100 ms a tick makes 20 steps. Tick compares with the same quotient, so the bar and
  // the hiding stay in step.
  const auto ticks = static_cast<int32_t>(displayTime_ / kCountdownInterval);
  countdownBar_->SetMax(ticks);
  countdownBar_->SetPosition(ticks);
  captionLabel_->SetVisible(!captionLabel_->Text().Text().empty());
  // Forgets the window noted in an earlier showing, so a press before the first tick moves no
  // focus.
  focusWindow_ = 0;
  SetVisible(true);
  SetInternalState(InternalState() & static_cast<uint16_t>(~isFocused));
  timer_->SetEnabled(true);
}

// Release defers the free, so the members may still be read below. The focus is handed back only
// if hiding moved it away and the noted window still exists.
void TZnPopupWindow::HidePopup() {
  timer_->SetEnabled(false);
  SetVisible(false);
  Release();
  if (focusWindow_ != 0 && ::zn::GetFocus() != focusWindow_ && IsWindow(focusWindow_))
    ::zn::SetFocus(focusWindow_);
}

void TZnPopupWindow::Tick() {
  // Noted before the pointer test, so the window is up to date even while the pointer rests on the
  // popup, just before a press hides it.
  focusWindow_ = ::zn::GetFocus();
  if (PointerOver(*this)) return;
  ++tickCount_;
  countdownBar_->SetPosition(countdownBar_->Position() - 1);
  // The twentieth counted tick brings the bar to 0 and the next one hides the popup. HidePopup
  // releases this object, so it stays the last step.
  if (tickCount_ > static_cast<int32_t>(displayTime_ / kCountdownInterval)) HidePopup();
}

void TZnPopupWindow::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomPanel::MouseDown(button, shift, x, y);
  HidePopup();
}

// --- Message routines ------------------------------------------------------------------------

int32_t ShowMessageBox(std::string_view imageName, std::string_view caption, std::string_view text,
                       uint8_t buttons, TObject* placeAction, uint32_t timeout,
                       const TMessageBoxButtons* captions) {
  // Has no owner, so the unique_ptr frees the box on each way out, including an error from the
  // modal run.
  auto box = std::make_unique<TZnMessageBox>();
  if (placeAction != nullptr) {
    box->SetPlaceAction(placeAction);
  } else {
    box->SetPosition(poParentCenter);
  }
  if (!imageName.empty()) {
    box->IconPanel().Image().SetImageName(imageName);
    box->GetIcon()->SetImageName(imageName);
  }
  box->TextPanel().Text().SetText(text);
  TZnButton* focused = &box->OkButton();
  if (captions != nullptr) {
    const std::pair<uint8_t, const std::string*> named[] = {
        {dbOk, &captions->Ok}, {dbApply, &captions->Apply}, {dbCancel, &captions->Cancel},
        {dbYes, &captions->Yes}, {dbNo, &captions->No}};
    for (const auto& [bit, name] : named) {
      // An empty name keeps the caption the action was made with. The actions belong to this box,
      // so a new caption does not reach other dialogs.
      if (name->empty()) continue;
      if (auto* action = dynamic_cast<TCustomAction*>(box->ButtonOf(bit)->Action())) action->SetCaption(*name);
    }
    if (TZnButton* button = box->ButtonOf(captions->Default)) focused = button;
  }
  // Buttons, texts and captions are set before the box is attached and fitted, because its size is
  // taken from them.
  box->SetButtons(buttons);
  box->GetCaption()->SetText(caption);
  AttachToMainForm(*box);
  box->FitToContent();
  // Must come before ShowModal: LoadControls reads the timeout when it starts the countdown.
  box->SetTimeout(timeout);
  box->SetFocusedControl(focused);
  return box->ShowModal();
}

// Takes the text before the caption, while ShowInfoMessage and AskConfirmation take the caption
// first. Both are string views, so swapped arguments still compile.
void ShowErrorMessage(std::string_view text, std::string_view caption) {
  ShowMessageBox("res>error", caption, text, dbOk);
}

void ShowInfoMessage(std::string_view caption, std::string_view text, uint32_t timeout) {
  ShowMessageBox("res>info", caption, text, dbOk, nullptr, timeout);
}

bool AskConfirmation(std::string_view caption, std::string_view text, TObject* placeAction) {
  // Compared with mrYes alone, so a box closed in some other way, such as by Escape, counts as a
  // refusal.
  return ShowMessageBox("res>help", caption, text, dbYes | dbNo, placeAction) == mrYes;
}

bool InputTextDialog(std::string_view caption, std::string_view initialText, std::string& result,
                     TObject* placeAction, uint8_t options) {
  auto dialog = std::make_unique<TZnInputDialog>();
  AttachToMainForm(*dialog);
  dialog->FitHeightToContent();
  dialog->GetCaption()->SetText(caption);
  dialog->SetInputOptions(options);
  if (placeAction != nullptr) dialog->SetPlaceAction(placeAction);
  // Only stored here; LoadControls copies it into the edit and then checks OK against the options
  // set above.
  dialog->SetText(initialText);
  if (!dialog->Execute()) return false;
  result = dialog->Text();
  return true;
}

void ShowNotice(std::string_view text, std::string_view caption, std::string_view imageName) {
  // A popup that hid itself waits for its deferred free: the notice gets a new one.
  if (gPopup == nullptr || (gPopup->InternalState() & isReleased) != 0) {
    // The main form owns the popup; when there is none, nobody does, and UnregisterDialogs frees
    // it.
    auto* popup = new TZnPopupWindow(Application().MainForm());
    // A provisional place that keeps the size; ShowPopup fits and moves the popup before it is
    // visible.
    popup->SetBounds(100, 100, popup->Width(), popup->Height());
    gPopup = popup;
  }
  gPopup->SetCaption(caption);
  gPopup->SetText(text);
  gPopup->IconImage().SetImageName(imageName);
  gPopup->ShowPopup();
}

void ShowWarningNotice(std::string_view text, std::string_view caption) {
  ShowNotice(text, caption, "res>warning");
}

// --- Start-up ------------------------------------------------------------------------------

void RegisterDialogs() {
  SetNoticeHook([](std::string_view text, std::string_view caption) { ShowInfoNotice(text, caption); });
  // The hook hands over a text alone, so the box opens with an empty caption.
  SetMessageBoxHook([](std::string_view text) { ShowInfoMessage("", text); });
}

void UnregisterDialogs() {
  // The hooks go first, so no message can bring up a new popup through them while the old one is
  // freed. Deleting nil does nothing, which covers a popup that has already freed itself and
  // cleared gPopup.
  SetMessageBoxHook(nullptr);
  SetNoticeHook(nullptr);
  delete gPopup;
  gPopup = nullptr;
}

}  // namespace zn
