// The spin edit: the number field of the control set. A sunken white panel holds, in a
// row, a single-line edit for the number and a column of two small arrow buttons.
//
// The value is a double kept within [MinValue, MaxValue] by SetValue (a value that is not
// a number becomes MinValue); OnChange fires only for a real change made through SetValue,
// never through SetValueSilently. The value changes by the arrow buttons (auto-repeating
// while held), by Shift+Up and Shift+Down (both by Increment), by the mouse wheel over the
// edit (one unit per notch of 120, truncated toward zero, whatever Increment is), and by
// an accepted edit of the text. The text shows the value through a number template with
// thousands grouped by a blank and Decimals places after a comma; a typed text that does
// not parse is dropped and the current value shown again.
//
// Plain Up and Down are not the edit's: they are offered to the form first (a dialog moves
// the focus), and never change the value. The buttons never take the focus; they show the
// focused look while the focus is inside the spin edit and the blocked look with it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "controls/core/ZnControls.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnEditCtrls.h"

namespace zn {

// The edit of a spin edit: Up and Down skip the text handling and go straight to the
// key-down event, after the form was offered them; Shift+Up and Shift+Down stay with it.
class TIntEdit : public TZnEdit {
  ZN_CLASS(TIntEdit, TZnEdit)

 public:
  using TZnEdit::TZnEdit;

  void WndProc(TMessage& message) override;
};

// An arrow button of a spin edit. Its arrow picture is taller than half the fixed height
// of the spin edit, so the button column never measures by its picture: the arrow is
// drawn centred and clipped.
class TZnSpinButton : public TZnButton {
  ZN_CLASS(TZnSpinButton, TZnButton)

 public:
  using TZnButton::TZnButton;
  TSize GetContentSize() const override { return TSize{0, 0}; }
};

class TZnSpinEdit : public TZnCustomPanel {
  ZN_CLASS(TZnSpinEdit, TZnCustomPanel)

 public:
  explicit TZnSpinEdit(TComponent* owner = nullptr);

  // The parts, owned by the spin edit.
  TZnSpinButton& UpButton() const { return *upButton_; }
  TZnSpinButton& DownButton() const { return *downButton_; }
  TIntEdit& Edit() const { return *edit_; }

  // Changing a bound does not clamp Value until the next SetValue.
  double Increment = 1.0;
  double MinValue = 0.0;
  double MaxValue = 2147483647.0;
  double Value = 0.0;
  TZnNotifyHandler OnChange;

  // Clamps, stores a differing value, shows it, then OnChange. A value with more digits
  // than the display has places raises the template's error and changes nothing.
  void SetValue(double value);
  // SetValue with OnChange detached meanwhile (restored also when an error passes).
  void SetValueSilently(double value);
  void StepBy(double delta);
  int32_t Decimals() const { return decimals_; }
  void SetDecimals(int32_t decimals);
  // The edit's display format for Decimals, then UpdateText.
  void UpdateFormat();
  // The edit shows Value through its display format.
  void UpdateText();

  // The edit first, then the panel.
  void SetEnabled(bool enabled) override;
  void VisualStateChanged(TVisualState changed) override;

 protected:
  void DoEnter() override;
  void DoExit() override;

 private:
  TZnSpinButton* MakeSpinButton(std::string_view imageName);
  void SpinButtonClick(TObject* sender);
  void EditKeyDown(uint16_t& key, TShiftState shift);
  intptr_t EditHook(TMessage& message);
  void ValueEditEnded(uint8_t code);
  void SetButtonsLook(TVisualState bits, bool on);

  TIntEdit* edit_ = nullptr;           // owned (component)
  TZnLayout* buttonColumn_ = nullptr;  // owned by the row layout
  TZnSpinButton* upButton_ = nullptr;    // owned (component)
  TZnSpinButton* downButton_ = nullptr;  // owned (component)
  int32_t decimals_ = 0;
};

}  // namespace zn
