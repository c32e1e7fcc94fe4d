// Buttons, labels and the action links of buttons.
//
// A button is an image panel with a down state. A plain button is down while the mouse
// (or Space) holds it, and its down look follows the pointer in and out while the mouse
// is held; a toggle button flips its down state at each press; in a group panel (option
// 0x20000) a pressed child button becomes the group's one down button. A click comes at
// the release inside the button, at Enter and at the release of Space. An auto-repeating
// button also clicks while held: 250 ms after the press, then every repeat interval, until
// the release, which frees the repeat timer.
//
// Looks: the skin kind is the button's unless the button is flat and not hot (then the
// plain panel's, with the whole client rectangle inside); the down bit gives the picture
// its pressed look (0x40) and the caption tsActive, the hot bit the picture's hot look
// (0x20).
//
// A label is an image panel whose caption may break into lines, and the set's plain panel
// is a label; the thumb of a scroll bar is a button that never sizes itself by its
// picture.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/core/ZnImagePanel.h"
#include "controls/platform/Timers.h"

namespace zn {

// The first repeat of a held auto-repeating button, in ms.
inline constexpr uint32_t kFirstRepeatDelay = 250;

class TZnCustomButton : public TZnCustomImagePanel {
  ZN_CLASS(TZnCustomButton, TZnCustomImagePanel)

 public:
  explicit TZnCustomButton(TComponent* owner = nullptr);
  ~TZnCustomButton() override;

  bool Down() const { return down_; }
  // Nothing when unchanged; stores it, sets the down look and calls OnDownChanged.
  void SetDown(bool down);
  bool Flat() const { return flat_; }
  void SetFlat(bool flat);

  // While the mouse is held the down look follows the pointer.
  bool PressTracking = true;
  // A press flips Down instead of setting it.
  bool Toggle = false;
  // Handed to the button's form when clicked (not 0).
  int32_t ModalResult = 0;
  // Clicks repeat while the button is held, every RepeatInterval ms after the first.
  bool AutoRepeat = false;
  int32_t RepeatInterval = 50;
  TZnNotifyHandler OnDownChanged;
  // The repeat timer; nil unless a repeating button is held.
  TTimer* RepeatTimer() const { return repeatTimer_.get(); }

  // --- Virtual operations ---
  // The button is pressed by the mouse or Space.
  virtual void Press();
  virtual void UpdateSkin();
  virtual bool IsChecked() const { return Toggle && down_; }

  TRect GetInnerRect() const override;
  void OptionsChanged(uint32_t changed) override;
  void VisualStateChanged(TVisualState changed) override;
  void DoClick(const TZnClickRecord& record) override;
  void ActionChange(TCustomAction& action) override;
  void WndProc(TMessage& message) override;
  // In a group panel the button becomes a toggle button.
  void SetParent(TWinControl* parent) override;

 protected:
  std::unique_ptr<TZnCustomActionLink> CreateActionLink() override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyUp(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 private:
  void RepeatTick();
  void StopRepeat() { repeatTimer_.reset(); }
  void SetDownLook(bool on);
  bool PointerOver() const;
  TZnClickRecord KeyClick(TShiftState shift);

  bool down_ = false;
  bool flat_ = false;
  std::unique_ptr<TTimer> repeatTimer_;
  // The click of every repeat: the button, the left button, no shift keys, (0, 0).
  TZnClickRecord repeatRecord_;
};

class TZnButton : public TZnCustomButton {
  ZN_CLASS(TZnButton, TZnCustomButton)

 public:
  using TZnCustomButton::TZnCustomButton;
};

// The thumb of a scroll bar: layouts and auto size never size it by its picture.
class TZnThumbButton : public TZnButton {
  ZN_CLASS(TZnThumbButton, TZnButton)

 public:
  using TZnButton::TZnButton;
  TSize GetContentSize() const override { return TSize{0, 0}; }
};

// An image panel whose caption may break into lines.
class TZnLabel : public TZnImagePanel {
  ZN_CLASS(TZnLabel, TZnImagePanel)

 public:
  explicit TZnLabel(TComponent* owner = nullptr);
};

// The plain panel of the set: a label, so that it may show a caption and a picture.
class TZnPanel : public TZnLabel {
  ZN_CLASS(TZnPanel, TZnLabel)

 public:
  using TZnLabel::TZnLabel;
};

// The link of every button: besides what the panels' link copies, the checked state makes
// the button down and an auto-check action makes it a toggle button for good.
class TZnButtonActionLink : public TZnActionLink {
 public:
  explicit TZnButtonActionLink(TZnCustomButton& button) : TZnActionLink(button), button_(button) {}
  void Changed() override;

 private:
  TZnCustomButton& button_;
};

}  // namespace zn
