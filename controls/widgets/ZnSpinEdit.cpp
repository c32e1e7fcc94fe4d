/*
 * Turns four kinds of input into one number: the arrow buttons, Shift+Up and Shift+Down, the mouse
 * wheel, and typed text that parses. They all end in SetValue, which clamps, stores, rewrites the
 * edit's text and then fires OnChange. The inner edit reports back through the handlers set in the
 * constructor, while the value reaches it through UpdateText. UpdateText dereferences edit_, so
 * nothing may call it before the constructor has made the edit.
 */
#include "controls/widgets/ZnSpinEdit.h"

#include <cmath>
#include <string>

#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// One notch of the mouse wheel.
constexpr int32_t kWheelNotch = 120;

}  // namespace

// --- TIntEdit --------------------------------------------------------------------------------

void TIntEdit::WndProc(TMessage& m) {
  const uint16_t key = static_cast<uint16_t>(m.WParam & 0xFFFF);
  const bool arrow = key == VK_UP || key == VK_DOWN;
  if (m.Msg == WM_KEYDOWN && arrow && !IsDestroyingControl()) {
    // The form hears the key first (a dialog moves the focus); what it leaves is the
    // key-down event's, never the text's.
    if (Perform(CN_KEYDOWN, key, m.LParam) == 0) {
      // KeyDown takes the key by reference, so it gets a copy. The qualified call passes over the
      // text handling of TZnEdit but still reaches OnKeyDown, and so EditKeyDown.
      uint16_t k = key;
      TWinControl::KeyDown(k, KeyShift());
    }
    m.Result = 1;
    return;
  }
  if (m.Msg == CM_CHILDKEY && arrow && (KeyShift() & ssShift) != 0) {
    m.Result = 0;  // Shift+Up and Shift+Down step the value
    return;
  }
  TZnEdit::WndProc(m);
}

// --- TZnSpinEdit -----------------------------------------------------------------------------

TZnSpinEdit::TZnSpinEdit(TComponent* owner) : TZnCustomPanel(owner) {
  // Assigned directly, since edit_ does not exist yet; UpdateFormat at the end of the constructor
  // writes the first text.
  Value = MinValue;
  SetSkinType(skEditor);
  SetFrame(fsSunken);
  SetOptions(Options() | opFocusedInside);
  SetColor(0xFFFFFF);

  TZnLayout* row = TZnLayout::CreateFor(this, false, lkRow);
  row->SetMargin(0);
  row->SetSpacing(0);

  edit_ = new TIntEdit(this);
  edit_->SetFrame(fsSolid);
  edit_->SetFrameWidth(0);
  edit_->SetParent(this);
  edit_->SetLayout(row);
  edit_->SetSkinType(skPanel);
  edit_->Constraints().SetMinHeight(0);
  edit_->WndProcHook = [this](TZnCustomPanel&, TMessage& m) { return EditHook(m); };
  edit_->OnEditEnd = [this](TObject*, uint8_t code) { ValueEditEnded(code); };
  edit_->OnKeyDown = [this](TControl&, uint16_t& key, TShiftState shift) { EditKeyDown(key, shift); };

  buttonColumn_ = TZnLayout::CreateFor(row, false, lkColumn);
  buttonColumn_->SetMargin(0);
  buttonColumn_->SetSpacing(0);
  buttonColumn_->SetWidthMode(1);

  // MakeSpinButton places its button in buttonColumn_, so the column has to be made first.
  upButton_ = MakeSpinButton("res>ctl_scroll_up");
  downButton_ = MakeSpinButton("res>ctl_scroll_down");

  SetBounds(Left(), Top(), Width(), 21);
  SetHeightMode(2);
  Constraints().SetMaxHeight(25);
  UpdateFormat();
}

// Both buttons share one click handler; SpinButtonClick tells them apart by the sender.
TZnSpinButton* TZnSpinEdit::MakeSpinButton(std::string_view imageName) {
  auto* b = new TZnSpinButton(this);
  b->SetParent(this);
  b->Image().SetImageName(imageName);
  b->SetBounds(b->Left(), b->Top(), 20, b->Height());
  b->SetWidthMode(2);
  b->SetLayout(buttonColumn_);
  b->SetSides(fsLeft);
  b->Image().SetBorder(0);
  b->SetOptions(b->Options() & ~opFocusable);
  b->Properties().OnClick = [this](TObject* sender, const TZnClickRecord&) { SpinButtonClick(sender); };
  // A quick second press comes as a double click and steps too.
  b->OnDblClick = [this](TControl& sender) { SpinButtonClick(&sender); };
  b->AutoRepeat = true;
  return b;
}

void TZnSpinEdit::SetValue(double value) {
  double v = value;
  // NaN needs its own test because it compares false with both bounds and would be stored. With
  // bounds 0 and 100, -5 becomes 0 and 150 becomes 100.
  if (std::isnan(v) || v < MinValue) {
    v = MinValue;
  } else if (v > MaxValue) {
    v = MaxValue;
  }
  // Compared after clamping, so a step up at MaxValue ends here without an OnChange.
  if (v == Value) return;
  const double previous = Value;
  // Stored before the text is written because UpdateText reads Value, not an argument.
  Value = v;
  try {
    UpdateText();
  } catch (...) {
    // A value the display format cannot show (more digits than it has places) is
    // refused: value and text stay as they were.
    Value = previous;
    throw;
  }
  // Outside the try block: an error from the handler does not take back the new value.
  if (OnChange) OnChange(this);
}

void TZnSpinEdit::SetValueSilently(double value) {
  TZnNotifyHandler saved = std::move(OnChange);
  // A moved-from handler is not guaranteed to be empty, and SetValue calls whatever tests as set.
  OnChange = nullptr;
  try {
    SetValue(value);
  } catch (...) {
    OnChange = std::move(saved);
    throw;
  }
  OnChange = std::move(saved);
}

void TZnSpinEdit::StepBy(double delta) { SetValue(Value + delta); }

void TZnSpinEdit::SetDecimals(int32_t decimals) {
  if (decimals == decimals_) return;
  decimals_ = decimals;
  UpdateFormat();
}

void TZnSpinEdit::UpdateFormat() {
  std::string suffix;
  // Two decimals give ",00" at the end of the template; zero or a negative count adds nothing.
  // Value itself is not rounded.
  if (decimals_ > 0) suffix = "," + std::string(static_cast<size_t>(decimals_), '0');
  edit_->Text().DisplayFormat = "|n|@999 999 999 990" + suffix + "|";
  UpdateText();
}

void TZnSpinEdit::UpdateText() { edit_->Text().SetValueText(FloatToStr(Value)); }

void TZnSpinEdit::SetEnabled(bool enabled) {
  edit_->SetEnabled(enabled);
  TZnCustomPanel::SetEnabled(enabled);
}

void TZnSpinEdit::SetButtonsLook(TVisualState bits, bool on) {
  for (TZnSpinButton* b : {upButton_, downButton_}) {
    const TVisualState state = b->VisualState();
    // Only the given bits change, so a button can gain or lose the blocked look without losing the
    // focused one.
    b->SetVisualState(static_cast<TVisualState>(on ? state | bits : state & ~bits));
  }
}

void TZnSpinEdit::VisualStateChanged(TVisualState changed) {
  TZnCustomPanel::VisualStateChanged(changed);
  // The null test covers a state change during construction, before the up button exists.
  if ((changed & vsBlocked) != 0 && upButton_ != nullptr) SetButtonsLook(vsBlocked, (VisualState() & vsBlocked) != 0);
}

void TZnSpinEdit::DoEnter() {
  TZnCustomPanel::DoEnter();
  SetButtonsLook(vsFocused, true);
}

void TZnSpinEdit::DoExit() {
  TZnCustomPanel::DoExit();
  SetButtonsLook(vsFocused, false);
}

void TZnSpinEdit::SpinButtonClick(TObject* sender) {
  // Any sender other than the up button steps down.
  StepBy(sender == upButton_ ? Increment : -Increment);
}

void TZnSpinEdit::EditKeyDown(uint16_t& key, TShiftState shift) {
  // TIntEdit also sends plain Up and Down here; this test keeps them from changing the value.
  if ((shift & ssShift) == 0) return;
  if (key == VK_UP) {
    StepBy(Increment);
  } else if (key == VK_DOWN) {
    StepBy(-Increment);
  }
}

intptr_t TZnSpinEdit::EditHook(TMessage& m) {
  if (m.Msg == WM_MOUSEWHEEL) {
    // The wheel distance is the signed high word of WParam. The narrowing casts restore its sign:
    // 0xFF88 is -120 and steps by -1, 240 steps by 2, and 60 by 0.
    const auto delta = static_cast<int16_t>(static_cast<uint16_t>(m.WParam >> 16));
    // Integer division truncates toward zero: a part of a notch steps nothing.
    StepBy(static_cast<double>(delta / kWheelNotch));
  }
  return 0;
}

void TZnSpinEdit::ValueEditEnded(uint8_t code) {
  if ((code & 1) == 0) return;
  double typed = 0;
  try {
    typed = static_cast<double>(StrToFloat(edit_->Text().GetValueText()));
  } catch (const std::exception&) {
    // A text that is no number is dropped without a message.
    UpdateText();
    return;
  }
  // Kept out of the try block, so an error raised by SetValue reaches the caller instead of
  // passing for a text that is no number.
  SetValue(typed);
}

}  // namespace zn
