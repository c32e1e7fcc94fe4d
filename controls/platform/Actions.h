// The class library's actions: a command object with a caption, a hint, a main shortcut,
// enabled, visible and checked states, a category, a component name and an execute
// handler, and the links through which controls and menu items follow it.
//
// Links. A link is made by its client (a control, a menu item) and registers with the
// action it is given; the action keeps the list of its links (not owned) and tells every
// one of them of each change. Destroying either side unhooks the other: an action tells
// its links that it goes (they forget it), a link leaves its action's list.
//
// Shortcuts are 16-bit values: the virtual key in the low byte, Shift 0x2000, Ctrl 0x4000
// and Alt 0x8000 above it. Their texts are the modifiers in the order Shift, Ctrl, Alt,
// each followed by "+", then the key's name ("Ctrl+F", "Shift+Ctrl+A", "F3", "Del").
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Component.h"

namespace zn {

using TShortCut = uint16_t;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
inline constexpr TShortCut scNone = 0;

// The shortcut of a virtual key with the shift state (bits as GetShiftState answers them:
// 1 Shift, 2 Alt, 4 Ctrl).
TShortCut ShortCut(uint16_t key, uint8_t shift);
// The text of a shortcut; empty for 0 and for a key without a name.
std::string ShortCutToText(TShortCut shortCut);

using TNotifyEvent = std::function<void(TObject* sender)>;

class TCustomAction;

// The base of the links between an action and its clients.
class TBasicActionLink {
 public:
  TBasicActionLink() = default;
  TBasicActionLink(const TBasicActionLink&) = delete;
  TBasicActionLink& operator=(const TBasicActionLink&) = delete;
  // Leaves the action's list.
  virtual ~TBasicActionLink();

  TCustomAction* Action() const { return action_; }
  // Leaves the old action's list and joins the new one's (nil: none).
  void SetAction(TCustomAction* action);

  // The action changed; the base does nothing.
  virtual void Changed() {}

 private:
  friend class TCustomAction;
  TCustomAction* action_ = nullptr;  // not owned
};

// The links of windowed controls and of menu items.
class TWinControlActionLink : public TBasicActionLink {};
class TMenuItem;
// A menu item's link: tells its item (Client, set by the item) of every change.
class TMenuActionLink : public TBasicActionLink {
 public:
  void Changed() override;
  TMenuItem* Client = nullptr;  // not owned
};

class TCustomAction : public TComponent {
  ZN_CLASS(TCustomAction, TComponent)

 public:
  explicit TCustomAction(TComponent* owner = nullptr);
  // Unhooks every link.
  ~TCustomAction() override;

  const std::string& Name() const { return name_; }
  void SetName(std::string_view name);
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view caption);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string_view hint);
  const std::string& Category() const { return category_; }
  void SetCategory(std::string_view category);
  TShortCut GetShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut shortCut);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);
  // An auto-check action flips its checked state each time it runs.
  bool AutoCheck() const { return autoCheck_; }
  void SetAutoCheck(bool autoCheck);

  // Called by Execute with the action as sender.
  TNotifyEvent OnExecute;
  // Called after every change, beside the links.
  TNotifyEvent OnChange;

  // Flips the checked state of an auto-check action, then runs the execute handler:
  // true when there was one (the action was handled).
  virtual bool Execute();
  // Takes caption, hint, shortcut, category, the states and the handlers of the source.
  virtual void Assign(const TCustomAction& source);

  int32_t ClientCount() const { return static_cast<int32_t>(clients_.size()); }
  TBasicActionLink* Client(int32_t index) const { return clients_.at(static_cast<size_t>(index)); }

 protected:
  // Tells every link and OnChange.
  void Change();

 private:
  friend class TBasicActionLink;
  void RegisterLink(TBasicActionLink* link);
  void UnregisterLink(TBasicActionLink* link);

  std::string name_;
  std::string caption_;
  std::string hint_;
  std::string category_;
  TShortCut shortCut_ = 0;
  bool enabled_ = true;
  bool visible_ = true;
  bool checked_ = false;
  bool autoCheck_ = false;
  std::vector<TBasicActionLink*> clients_;  // not owned, each once
};

}  // namespace zn
