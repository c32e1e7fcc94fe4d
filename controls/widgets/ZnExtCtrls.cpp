// The data field with its button rows, the check box and the radio button.
#include "controls/widgets/ZnExtCtrls.h"

#include <algorithm>

namespace zn {

namespace {

// Other bits in the shift state do not count.
bool NoModifierKeys(TShiftState shift) { return (shift & (ssShift | ssAlt | ssCtrl)) == 0; }

}  // namespace

// --- TZnCustomData ------------------------------------------------------------------------

TZnCustomData::TZnCustomData(TComponent* owner) : TZnEdit(owner) {
  Image().SetStyle(9);
  Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
  SetOptions(Options() | opFocusedInside | opFocusable | opFullRepaint);
  ButtonSide = 1;
  SetHeightMode(2);
  SetBounds(Left(), Top(), 100, 25);
  AutoEdit = 0;
}

TZnCustomData::~TZnCustomData() {
  // Each list is emptied into a local before its buttons are deleted, so anything that walks the
  // lists meanwhile finds no freed pointers. Empty entries are harmless to delete.
  for (auto* list : {&left_, &right_}) {
    std::vector<TZnButton*> buttons;
    buttons.swap(*list);
    for (TZnButton* b : buttons) delete b;
  }
}

// Makes the button a child but enters it in no list; the caller must do that, or the field will
// neither place it nor free it in its destructor.
TZnButton* TZnCustomData::MakeButton(uint8_t side) {
  auto* b = new TZnButton(this);
  b->SetOptions((b->Options() & ~opFocusable) | opNoContentSize);
  b->Image().SetStyle(9);
  b->Image().SetBorder(0);
  // The frame faces the text only.
  b->SetSides(side == 0 ? fsRight : fsLeft);
  b->SetParent(this);
  return b;
}

// Clears the entry before deleting, so code that runs during the deletion sees an empty place. The
// list keeps its length and the index must be in range.
void TZnCustomData::FreeEntry(std::vector<TZnButton*>& list, size_t index) {
  TZnButton* old = list[index];
  list[index] = nullptr;
  delete old;
}

// Takes ownership of the button, except at a negative index, where it returns without touching it.
// Index 2 on an empty list grows it to three entries, 0 and 1 empty.
void TZnCustomData::SetButton(uint8_t side, int32_t index, TZnButton* button) {
  if (index < 0) return;
  std::vector<TZnButton*>& list = List(side);
  const auto at = static_cast<size_t>(index);
  if (list.size() <= at) {
    // Clearing a place past the end must not grow the list.
    if (button == nullptr) return;
    list.resize(at + 1, nullptr);
  }
  // Without this test, putting a button where it already stands would delete it and keep the
  // dangling pointer.
  if (list[at] == button) return;
  FreeEntry(list, at);
  list[at] = button;
  Realign();
  Invalidate();
}

TZnButton* TZnCustomData::AddButton(uint8_t side) {
  std::vector<TZnButton*>& list = List(side);
  TZnButton* b = MakeButton(side);
  list.push_back(b);
  // MakeButton sets the parent before the button is in the list, so it needs an alignment after
  // the push to get its place.
  Realign();
  return b;
}

TZnButton* TZnCustomData::NewButtonAt(uint8_t side, int32_t index) {
  // Tested before the button is made, because SetButton would not take it over at a negative
  // index.
  if (index < 0) return nullptr;
  TZnButton* b = MakeButton(side);
  SetButton(side, index, b);
  return b;
}

TZnButton* TZnCustomData::LeftButtons(int32_t index) const {
  return index >= 0 && index < LeftButtonCount() ? left_[static_cast<size_t>(index)] : nullptr;
}

TZnButton* TZnCustomData::RightButtons(int32_t index) const {
  return index >= 0 && index < RightButtonCount() ? right_[static_cast<size_t>(index)] : nullptr;
}

void TZnCustomData::SetRightButtonCount(int32_t count) {
  const auto n = static_cast<size_t>(std::max(count, 0));
  // Frees from the end, so the lower indexes keep their buttons; the resize below then only ever
  // grows the list.
  while (right_.size() > n) {
    FreeEntry(right_, right_.size() - 1);
    right_.pop_back();
  }
  right_.resize(n, nullptr);
  Realign();
  Invalidate();
}

TZnButton* TZnCustomData::FirstButton() const {
  if (ButtonSide == 0) return LeftButtons(0);
  if (ButtonSide == 1) return RightButtons(0);
  return nullptr;
}

void TZnCustomData::SetShowButton(bool flag) {
  if (flag == showButton_) return;
  showButton_ = flag;
  UpdateDefaultButton();
}

// ButtonSide is a plain field, so call this after changing it. Going from 1 to 0 with the button
// shown makes left 0 and frees right 0. A button already at index 0 of the chosen side is kept
// with its own handler, while whatever stands at index 0 of the other side is freed.
void TZnCustomData::UpdateDefaultButton() {
  TAlignHold hold(*this);
  if (!showButton_) {
    if (ButtonSide <= 1 && FirstButton() != nullptr) SetButton(ButtonSide, 0, nullptr);
    return;
  }
  if (ButtonSide > 1) return;
  const uint8_t side = ButtonSide;
  const uint8_t other = side == 0 ? 1 : 0;
  if ((side == 0 ? LeftButtons(0) : RightButtons(0)) == nullptr) {
    TZnButton* b = NewButtonAt(side, 0);
    b->Properties().OnClick = [this](TObject*, const TZnClickRecord& record) {
      if (record.Button == mbLeft && NoModifierKeys(record.Shift)) DoButtonClick();
    };
  }
  SetButton(other, 0, nullptr);
}

void TZnCustomData::DoButtonClick() {
  if (OnButtonClick) OnButtonClick(this);
}

TRect TZnCustomData::GetInnerRect() const {
  // Starts from the edit's rectangle, not the virtual one, which already lacks the buttons. A base
  // from 0 to 96, 21 high, with one visible button on each side leaves 21 to 75 for the text.
  // AlignControls must use the same square size, or text and buttons would overlap.
  TRect r = BaseInnerRect();
  const int32_t h = std::max(r.Bottom - r.Top, 0);
  for (const TZnButton* b : left_)
    if (Shown(b)) r.Left += h;
  for (const TZnButton* b : right_)
    if (Shown(b)) r.Right -= h;
  return r;
}

void TZnCustomData::AlignControls(TControl* control, TRect& rect) {
  TZnEdit::AlignControls(control, rect);
  TAlignHold hold(*this);
  const TRect r = BaseInnerRect();
  const int32_t h = std::max(r.Bottom - r.Top, 0);
  int32_t x = r.Left;
  for (TZnButton* b : left_) {
    if (!Shown(b)) continue;
    b->SetBounds(x, r.Top, h, h);
    x += h;
  }
  x = r.Right;
  // Walked backwards from the right edge, so the last entry is outermost and entry 0 is next to
  // the text. With the edge at 96 and squares of 21, entry 1 starts at 75 and entry 0 at 54.
  for (auto it = right_.rbegin(); it != right_.rend(); ++it) {
    if (!Shown(*it)) continue;
    x -= h;
    (*it)->SetBounds(x, r.Top, h, h);
  }
}

void TZnCustomData::VisualStateChanged(TVisualState changed) {
  if ((changed & (vsFocused | vsBlocked)) != 0) {
    const TVisualState own = VisualState();
    for (auto* list : {&left_, &right_}) {
      for (TZnButton* b : *list) {
        if (b == nullptr) continue;
        // Only the changed bits are taken from the field; the button's other state bits stay its
        // own. The mask is all of changed, not just the focused and blocked bits tested above.
        b->SetVisualState(static_cast<TVisualState>((b->VisualState() & ~changed) | (own & changed)));
      }
    }
  }
  TZnEdit::VisualStateChanged(changed);
}

void TZnCustomData::KeyDown(uint16_t& key, TShiftState shift) {
  // Enter acts as the button even when none is shown. The key is not cleared, so the edit still
  // handles it afterwards.
  if (key == VK_RETURN && NoModifierKeys(shift) && !IsReadOnly()) DoButtonClick();
  TZnEdit::KeyDown(key, shift);
}

// --- TZnData ------------------------------------------------------------------------------------

TZnData::TZnData(TComponent* owner) : TZnCustomData(owner) {
  SetSkinType(skEditor);
  SetColor(0xFFFFFF);
  SetFrame(fsSunken);
  SetDoubleBuffered(true);
}

void TZnData::DoEnter() {
  TZnCustomData::DoEnter();
  // vsFocused is one of the two bits that make VisualStateChanged update the buttons.
  SetVisualState(static_cast<TVisualState>(VisualState() | vsFocused));
}

void TZnData::DoExit() {
  TZnCustomData::DoExit();
  SetVisualState(static_cast<TVisualState>(VisualState() & ~vsFocused));
}

// --- Check box and radio button ---------------------------------------------------------------

TZnCustomCheckBox::TZnCustomCheckBox(TComponent* owner) : TZnCustomButton(owner) {
  Text().SetTextStyle(tsVertAlignCenter);
  SetOptions(Options() | opFocusable | opFullRepaint | opHotTrack);
  Image().SetImageName("res>ctl_checkbox#0");
  SetSkinType(skPanel);
  SetFrame(fsSolid);
  SetFrameWidth(1);
  SetParentColor(true);
  SetTabStop(true);
  SetDoubleBuffered(true);
  SetBounds(Left(), Top(), 100, 21);
  // The image name follows from picture_ and checked_, so the image is taken out of the stored
  // parts.
  StoreParts = static_cast<uint8_t>(StoreParts & ~spImage);
}

void TZnCustomCheckBox::SetPicture(std::string_view name) {
  picture_ = std::string(name);
  Image().SetImageName(picture_ + (checked_ != 0 ? "#1" : "#0"));
}

// Values are compared as numbers: going from 1 to 2 fires OnChange although the frame stays #1.
// The handler runs last and sees the new state and picture.
void TZnCustomCheckBox::SetChecked(uint8_t value) {
  if (value == checked_) return;
  checked_ = value;
  Image().SetImageName(picture_ + (checked_ != 0 ? "#1" : "#0"));
  if (OnChange) OnChange(this);
}

void TZnCustomCheckBox::PaintForeground(TCanvas& canvas) {
  // The frame is drawn in the box's own colour, so it does not show on the background.
  SetFrameColor1(Color());
  TZnCustomButton::PaintForeground(canvas);
}

TZnCheckBox::TZnCheckBox(TComponent* owner) : TZnCustomCheckBox(owner) {
  Image().SetImageName("res>ctl_checkbox#0");
  Image().SetStyle(8);
  Text().SetBorders(TRect{4, 0, 4, 0});
}

void TZnCheckBox::DoClick(const TZnClickRecord& record) {
  if (!IsReadOnly() && record.Button == mbLeft) {
    bool allow = true;
    if (OnChanging) OnChanging(this, allow);
    // A refusal ends the click here, so the base class never gets it. A read-only box or another
    // mouse button skips the toggle but still passes the click on.
    if (!allow) return;
    SetChecked(Checked() != 0 ? 0 : 1);
  }
  TZnCustomCheckBox::DoClick(record);
}

TZnRadioButton::TZnRadioButton(TComponent* owner) : TZnCustomCheckBox(owner) {
  SetPicture("res>ctl_radio");
}

void TZnRadioButton::SetChecked(uint8_t value) {
  // Unchecking the others first means their OnChange handlers run before this button is checked.
  // The inner calls pass 0 and so skip this loop, which keeps it from recursing. Only direct
  // children of one parent are searched, so independent groups need separate parents.
  if (value != 0 && Parent() != nullptr) {
    TWinControl* parent = Parent();
    for (int32_t i = 0; i < parent->ControlCount(); ++i) {
      auto* other = dynamic_cast<TZnRadioButton*>(parent->Controls(i));
      if (other != nullptr && other != this) other->SetChecked(0);
    }
  }
  TZnCustomCheckBox::SetChecked(value);
}

void TZnRadioButton::DoClick(const TZnClickRecord& record) {
  // A click never unchecks: on a button already at 1 the base SetChecked returns without firing
  // OnChange.
  if (!IsReadOnly()) SetChecked(1);
  TZnCustomCheckBox::DoClick(record);
}

}  // namespace zn
