// The tool bar: a frameless panel that lines up square flat image buttons (and any other
// control or spacer given to it) in its own layout, a row (margin and spacing 4) or a
// column by its orientation.
//
// A horizontal tool bar takes the width its layout gives and fits its height to the
// buttons; a vertical one fits its width and takes the height. The button size follows
// the button style and applies to buttons added from then on; buttons already there keep
// theirs. Tool bar buttons never take the focus.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "controls/core/ZnControls.h"
#include "controls/forms/ZnButtons.h"

namespace zn {

class TZnSpacer;

// Makes the button a tool bar button: flat, square of the size (kept by its layout), in
// its parent's colour, never focused, its picture inset by 3 and stretched keeping its
// proportions.
void MakeToolButton(TZnButton& button, int32_t size);

class TZnToolBar : public TZnCustomPanel {
  ZN_CLASS(TZnToolBar, TZnCustomPanel)

 public:
  explicit TZnToolBar(TComponent* owner = nullptr);

  uint8_t Orientation() const { return orientation_; }
  // 0 horizontal, 1 vertical; another value arranges nothing.
  void SetOrientation(uint8_t orientation);
  void UpdateOrientation();
  uint8_t ButtonStyle() const { return buttonStyle_; }
  // Styles 0 to 3 make new buttons 30, 20, 25 and 35 pixels square; others keep the size.
  void SetButtonStyle(uint8_t style);
  int32_t ButtonSize() const { return buttonSize_; }

  // A flat square button of ButtonSize in the layout, never focused.
  TZnButton* NewButton();
  // A button linked to the action, showing its picture without a caption.
  TZnButton* AddActionButton(TCustomAction* action);
  // ShowHint is on exactly when the hint is not empty.
  TZnButton* AddButton(std::string_view imageName, std::string_view hint, TZnClickHandler handler);
  // Parents the control here and places it in the layout.
  void AddControl(TZnCustomPanel& control);
  TZnSpacer* AddSpacer();

 private:
  uint8_t orientation_ = 0;
  uint8_t buttonStyle_ = 0;
  int32_t buttonSize_ = 30;
};

}  // namespace zn
