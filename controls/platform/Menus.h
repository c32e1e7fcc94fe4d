// The class library's popup menu and menu items.
//
// An item holds its texts, states, click handler, action link and sub-items (owned: an
// item frees its sub-items and leaves its parent's list when it goes). The menu owns a
// root item whose sub-items are the menu's items.
//
// Popup shows the root's visible items in a popup window of the window layer, which
// takes the mouse capture, and runs a nested loop until the menu closes: Up and Down move
// over the visible items that are not separators, Right and Enter open a sub-menu, Left
// and Escape close the innermost window, Enter or a click on an enabled item chooses it,
// and a click outside every window of the menu closes it. The chosen item's click runs
// after the windows are gone, so a handler may show the menu again.
//
// Owner-drawn menus ask each item for its size (MeasureItem) and let it paint itself
// (AdvancedDrawItem) with the state flags odSelected, odDisabled and odGrayed.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/platform/Actions.h"
#include "controls/platform/Canvas.h"
#include "controls/platform/Control.h"
#include "controls/platform/WindowCore.h"
#include "foundation/platform/Component.h"

namespace zn {

class TPopupMenu;

// Owner-draw state flags.
inline constexpr uint32_t odSelected = 0x0001;
inline constexpr uint32_t odGrayed = 0x0002;
inline constexpr uint32_t odDisabled = 0x0004;
inline constexpr uint32_t odChecked = 0x0008;

class TMenuItem : public TComponent {
  ZN_CLASS(TMenuItem, TComponent)

 public:
  explicit TMenuItem(TComponent* owner = nullptr);
  ~TMenuItem() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view caption) { caption_ = std::string(caption); }
  TShortCut GetShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut shortCut) { shortCut_ = shortCut; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  bool Checked() const { return checked_; }
  void SetChecked(bool checked) { checked_ = checked; }
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string_view hint) { hint_ = std::string(hint); }
  // The native disabled and grey state, apart from Enabled.
  bool Grayed() const { return grayed_; }
  void SetGrayed(bool grayed) { grayed_ = grayed; }
  bool IsLine() const { return caption_ == "-"; }

  TNotifyEvent OnClick;

  // Sub-items, in order.
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TMenuItem* Items(int32_t index) const { return items_.at(static_cast<size_t>(index)); }
  // Takes the item over from a parent it had.
  void Add(TMenuItem* item);
  // The item belongs to the caller afterwards.
  void Remove(TMenuItem* item);
  TMenuItem* Parent() const { return parent_; }
  // The menu of the item's root, or nullptr.
  TPopupMenu* GetParentMenu() const;

  TCustomAction* Action() const;
  // Follows the action from now on (nullptr: none).
  void SetAction(TCustomAction* action);

  // OnClick when there is one, else the action's execution.
  virtual void Click();
  // The base: the caption's and shortcut's widths with room for marks, one text line high.
  virtual void MeasureItem(TCanvas& canvas, int32_t& width, int32_t& height);
  // The base: the plain caption and shortcut.
  virtual void AdvancedDrawItem(TCanvas& canvas, const TRect& rect, uint32_t state);
  // The action changed (called by the link): caption, shortcut, hint and states.
  virtual void ActionChange(TCustomAction* action);

 protected:
  virtual std::unique_ptr<TMenuActionLink> CreateActionLink();
  TMenuActionLink* ActionLink() const { return actionLink_.get(); }

 private:
  friend class TPopupMenu;

  std::string caption_;
  std::string hint_;
  TShortCut shortCut_ = 0;
  bool enabled_ = true;
  bool visible_ = true;
  bool checked_ = false;
  bool grayed_ = false;
  std::vector<TMenuItem*> items_;  // owned
  TMenuItem* parent_ = nullptr;
  TPopupMenu* menu_ = nullptr;  // set on the root only
  std::unique_ptr<TMenuActionLink> actionLink_;
};

class TPopupMenu : public TPopupMenuBase {
  ZN_CLASS(TPopupMenu, TPopupMenuBase)

 public:
  explicit TPopupMenu(TComponent* owner = nullptr);
  ~TPopupMenu() override;

  TMenuItem& Items() const { return *root_; }
  bool OwnerDraw = false;
  // Before the menu shows.
  TNotifyEvent OnPopup;

  // Shows the menu with its top-left corner at the screen point (moved inside the work
  // area) and returns when it closed, after the chosen item's click.
  virtual void Popup(int32_t x, int32_t y);
  // A control's menu key or right click: remembers the control while the menu shows.
  void Popup(TControl& control, const TPoint& screen) override;
  // The control the menu shows for (nullptr when shown by point alone).
  TControl* PopupComponent() const { return popupComponent_; }
  // The window of the outermost level while the menu shows, else 0.
  TWindowHandle Window() const;
  bool IsShowing() const { return !levels_.empty(); }

 private:
  struct TLevel;
  void OpenLevel(TMenuItem& parent, const TPoint& at);
  void CloseLevel();
  void CloseAll();
  void Measure(TMenuItem& item, int32_t& width, int32_t& height);
  void PaintLevel(TLevel& level);
  void HandleKey(uint16_t key);
  void HandleClick(const TPoint& screen);
  void MoveSelection(TLevel& level, int32_t step);
  void Choose(TMenuItem* item);
  bool Usable(const TMenuItem& item) const { return item.Visible() && !item.IsLine(); }
  void OnLevelMessage(TWindowHandle window, TMessage& message);

  std::unique_ptr<TMenuItem> root_;
  std::vector<std::unique_ptr<TLevel>> levels_;
  TMenuItem* chosen_ = nullptr;
  TControl* popupComponent_ = nullptr;
};

}  // namespace zn
