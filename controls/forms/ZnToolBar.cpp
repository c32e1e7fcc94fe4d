/*
 * Builds a panel whose children are placed by one layout, created in the constructor and reached
 * through OwnLayout afterwards. Orientation changes end in UpdateOrientation, which switches the
 * layout kind and the size modes inside one layout update. A style change just alters the size
 * that NewButton reads later, and the two button adders start from NewButton.
 */
#include "controls/forms/ZnToolBar.h"

#include "controls/widgets/ZnExtCtrls.h"

namespace zn {

TZnToolBar::TZnToolBar(TComponent* owner) : TZnCustomPanel(owner) {
  TZnLayout* layout = TZnLayout::CreateFor(this, false, lkRow);
  layout->SetMargin(4);
  layout->SetSpacing(4);
  SetFrameWidth(0);
  // Needed here because SetOrientation(0) would return early, 0 being the stored value already.
  // The layout must exist by now.
  UpdateOrientation();
}

void TZnToolBar::SetOrientation(uint8_t orientation) {
  if (orientation == orientation_) return;
  orientation_ = orientation;
  UpdateOrientation();
}

void TZnToolBar::UpdateOrientation() {
  TZnLayout* layout = OwnLayout();
  layout->BeginUpdate();
  try {
    // A value other than 0 or 1 gives lkNone and leaves both size modes as the previous
    // orientation set them.
    layout->SetKind(orientation_ == 0 ? lkRow : orientation_ == 1 ? lkColumn : lkNone);
    if (orientation_ == 0) {
      SetWidthMode(0);
      SetHeightMode(1);
    } else if (orientation_ == 1) {
      SetWidthMode(1);
      SetHeightMode(0);
    }
  } catch (...) {
    // Ends the update before passing the exception on, so a throwing setter cannot leave the
    // layout's update open.
    layout->EndUpdate();
    throw;
  }
  layout->EndUpdate();
}

void TZnToolBar::SetButtonStyle(uint8_t style) {
  if (style == buttonStyle_) return;
  buttonStyle_ = style;
  switch (style) {
    case 0:
      buttonSize_ = 30;
      break;
    case 1:
      buttonSize_ = 20;
      break;
    case 2:
      buttonSize_ = 25;
      break;
    case 3:
      buttonSize_ = 35;
      break;
    // The unknown style is stored all the same: 3 and then 9 leaves a size of 35.
    default:
      break;
  }
}

void MakeToolButton(TZnButton& button, int32_t size) {
  button.SetBounds(button.Left(), button.Top(), size, size);
  button.SetHeightMode(2);
  button.SetWidthMode(2);
  button.SetFlat(true);
  button.SetParentColor(true);
  button.SetOptions(button.Options() & ~opFocusable);
  button.Image().SetBorder(3);
  button.Image().SetStyle(9);
}

TZnButton* TZnToolBar::NewButton() {
  auto* b = new TZnButton(this);
  MakeToolButton(*b, buttonSize_);
  b->SetLayout(OwnLayout());
  b->SetParent(this);
  b->SetVisible(true);
  return b;
}

TZnButton* TZnToolBar::AddActionButton(TCustomAction* action) {
  TZnButton* b = NewButton();
  b->SetAction(action);
  // Must follow SetAction, because linking copies the action's caption into the button.
  b->Text().SetText("");
  return b;
}

TZnButton* TZnToolBar::AddButton(std::string_view imageName, std::string_view hint, TZnClickHandler handler) {
  TZnButton* b = NewButton();
  b->Image().SetImageName(imageName);
  b->SetHint(hint);
  b->SetShowHint(!hint.empty());
  b->Properties().OnClick = std::move(handler);
  return b;
}

void TZnToolBar::AddControl(TZnCustomPanel& control) {
  control.SetParent(this);
  control.SetLayout(OwnLayout());
}

TZnSpacer* TZnToolBar::AddSpacer() {
  auto* s = new TZnSpacer(this);
  s->SetParent(this);
  s->SetLayout(OwnLayout());
  return s;
}

}  // namespace zn
