/*
 * Keeps menus as a tree of items and shows them in popup windows drawn by the items themselves.
 * Popup opens the root's level and runs its own message loop until no level is left;
 * OnLevelMessage sends paint, key and click messages of the level windows to their handlers.
 * levels_ is a stack, outermost first, whose last entry holds the focus and the mouse capture.
 * Choosing a leaf only records it in chosen_ and closes the levels; Popup calls its Click after
 * the loop has ended.
 */
#include "controls/platform/Menus.h"

#include <algorithm>

#include "controls/platform/Application.h"
#include "controls/platform/Messages.h"
#include "controls/platform/Region.h"
#include "controls/platform/SystemValues.h"
#include "controls/platform/Windows.h"

namespace zn {

namespace {

// The link of a menu item: tells the item of every change of its action.
class TItemLink : public TMenuActionLink {};

constexpr int32_t kMenuFrame = 2;  // the window's edge around the items

}  // namespace

// --- TMenuActionLink -------------------------------------------------------------------------

void TMenuActionLink::Changed() {
  // Without a client or an action there is nothing to copy, so the change is dropped.
  if (Client != nullptr && Action() != nullptr) Client->ActionChange(Action());
}

// --- TMenuItem -------------------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

// Sub-items are owned and freed here. The loop ends because each sub-item's destructor calls
// Remove on its parent, which shortens items_; an item freed elsewhere leaves its parent the same
// way.
TMenuItem::~TMenuItem() {
  actionLink_.reset();
  while (!items_.empty()) delete items_.back();
  if (parent_ != nullptr) parent_->Remove(this);
}

void TMenuItem::Add(TMenuItem* item) {
  if (item == nullptr || item == this) return;
  // An item has one parent at a time. Adding it again to the same parent moves it to the end.
  if (item->parent_ != nullptr) item->parent_->Remove(item);
  items_.push_back(item);
  item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  // The item is only unlinked, not freed; from here on its former parent no longer deletes it.
  item->parent_ = nullptr;
}

// Only the topmost item's menu_ counts. TPopupMenu sets it on its root, so the menu is found from
// any depth.
TPopupMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* item = this;
  while (item->parent_ != nullptr) item = item->parent_;
  return item->menu_;
}

TCustomAction* TMenuItem::Action() const { return actionLink_ != nullptr ? actionLink_->Action() : nullptr; }

std::unique_ptr<TMenuActionLink> TMenuItem::CreateActionLink() { return std::make_unique<TItemLink>(); }

void TMenuItem::SetAction(TCustomAction* action) {
  if (action == nullptr) {
    // Dropping the action leaves the caption, state and other values last copied from it.
    actionLink_.reset();
    return;
  }
  if (actionLink_ == nullptr) {
    actionLink_ = CreateActionLink();
    // The client has to be set before the link gets its action, as Changed does nothing without
    // one.
    actionLink_->Client = this;
  }
  actionLink_->SetAction(action);
  ActionChange(action);
}

// Overwrites all six values, including any set on the item by hand. The action must not be null.
void TMenuItem::ActionChange(TCustomAction* action) {
  SetCaption(action->Caption());
  SetShortCut(action->GetShortCut());
  SetHint(action->Hint());
  SetEnabled(action->Enabled());
  SetVisible(action->Visible());
  SetChecked(action->Checked());
}

// A handler on the item takes precedence: the action is executed only when OnClick is empty.
void TMenuItem::Click() {
  if (OnClick) {
    OnClick(this);
  } else if (TCustomAction* action = Action()) {
    action->Execute();
  }
}

void TMenuItem::MeasureItem(TCanvas& canvas, int32_t& width, int32_t& height) {
  if (IsLine()) {
    width = 0;
    height = 8;
    return;
  }
  const std::string shortCut = ShortCutToText(shortCut_);
  // The extra 40 covers the 24 pixels AdvancedDrawItem leaves before the caption and the 8 after
  // the shortcut. With a caption of 50 and a shortcut of 30 the width is 136: the caption ends at
  // 74, the shortcut starts at 136 - 8 - 30 = 98.
  width = canvas.TextWidth(caption_) + 40 + (shortCut.empty() ? 0 : canvas.TextWidth(shortCut) + 16);
  height = std::max(canvas.TextHeight("Wg") + 6, 19);
}

void TMenuItem::AdvancedDrawItem(TCanvas& canvas, const TRect& rect, uint32_t state) {
  canvas.FillRect(rect, (state & odSelected) != 0 ? clHighlight : clWindow);
  if (IsLine()) {
    const int32_t y = rect.Top + (rect.Bottom - rect.Top) / 2;
    canvas.FillRect(TRect{rect.Left + 2, y, rect.Right - 2, y + 1}, clGrayText);
    return;
  }
  // A clear brush lets the text stand on the background filled above. It is set back to solid at
  // the end, for the next drawing on this canvas.
  canvas.Brush.Style = TBrushStyle::bsClear;
  // Disabled is tested first, so a disabled item stays grey even when selected.
  canvas.Font.Color = (state & (odDisabled | odGrayed)) != 0 ? clGrayText
                      : (state & odSelected) != 0            ? clHighlightText
                                                             : clWindowText;
  const int32_t y = rect.Top + (rect.Bottom - rect.Top - canvas.TextHeight(caption_)) / 2;
  canvas.TextOut(rect.Left + 24, y, caption_);
  const std::string shortCut = ShortCutToText(shortCut_);
  if (!shortCut.empty()) canvas.TextOut(rect.Right - 8 - canvas.TextWidth(shortCut), y, shortCut);
  canvas.Brush.Style = TBrushStyle::bsSolid;
}

// --- TPopupMenu ------------------------------------------------------------------------------

// One open window: the item whose sub-items it shows, their rectangles and the selection.
struct TPopupMenu::TLevel {
  TMenuItem* Parent = nullptr;
  TWindowHandle Window = 0;
  std::vector<TMenuItem*> Items;  // the visible sub-items
  std::vector<TRect> Rects;       // in the window's client co-ordinates
  int32_t Selected = -1;
};

TPopupMenu::TPopupMenu(TComponent* owner) : TPopupMenuBase(owner), root_(std::make_unique<TMenuItem>()) {
  root_->menu_ = this;
}

TPopupMenu::~TPopupMenu() {
  // The levels go first: they point at items of the root, and their window procedures hold this
  // menu's address.
  CloseAll();
  root_.reset();
}

TWindowHandle TPopupMenu::Window() const { return levels_.empty() ? 0 : levels_.front()->Window; }

void TPopupMenu::Measure(TMenuItem& item, int32_t& width, int32_t& height) {
  TPixelSurface scratch;
  scratch.Width = 1;
  scratch.Height = 1;
  scratch.Pixels.assign(4, 0);
  TCanvas canvas(scratch);
  width = 0;
  height = 0;
  item.MeasureItem(canvas, width, height);
  // A negative size from an item counts as 0, so a row cannot overlap the one before it.
  width = std::max(width, 0);
  height = std::max(height, 0);
}

void TPopupMenu::OpenLevel(TMenuItem& parent, const TPoint& at) {
  auto level = std::make_unique<TLevel>();
  level->Parent = &parent;
  int32_t width = 0, top = kMenuFrame;
  for (int32_t i = 0; i < parent.Count(); ++i) {
    TMenuItem* item = parent.Items(i);
    if (!item->Visible()) continue;
    int32_t w = 0, h = 0;
    Measure(*item, w, h);
    level->Items.push_back(item);
    // The right edge stays 0 until the widest item is known. Rows of 19, 8 and 19 get the tops 2,
    // 21 and 29, and the window becomes 48 + 2 = 50 high.
    level->Rects.push_back(TRect{kMenuFrame, top, 0, top + h});
    width = std::max(width, w);
    top += h;
  }
  for (TRect& r : level->Rects) r.Right = kMenuFrame + width;
  const int32_t w = width + 2 * kMenuFrame, h = top + kMenuFrame;
  const TRect work = GetWorkArea();
  // Moves the window back into the work area: one 150 wide asked for at 1200 in an area ending at
  // 1280 opens at 1130. The outer max wins when the menu is larger than the area, so its top left
  // corner stays visible.
  const int32_t x = std::max(work.Left, std::min(at.X, work.Right - w));
  const int32_t y = std::max(work.Top, std::min(at.Y, work.Bottom - h));
  TCreateParams p;
  p.Bounds = TRect{x, y, x + w, y + h};
  p.Style = WS_POPUP | WS_VISIBLE;
  p.ExStyle = WS_EX_TOPMOST;
  p.Proc = [this](TWindowHandle window, TMessage& message) { OnLevelMessage(window, message); };
  level->Window = CreateWindow(p);
  // The reference is taken before the pointer is moved into levels_, and stays good when the
  // vector grows, because the level itself does not move.
  TLevel& made = *level;
  levels_.push_back(std::move(level));
  SetFocus(made.Window);
  SetCapture(made.Window);
  InvalidateRect(made.Window, nullptr, false);
}

void TPopupMenu::CloseLevel() {
  if (levels_.empty()) return;
  const TWindowHandle window = levels_.back()->Window;
  // The level is popped before its window is destroyed, so messages sent during the teardown find
  // no level and get default handling.
  levels_.pop_back();
  if (GetCapture() == window) ReleaseCapture();
  DestroyWindow(window);
  if (!levels_.empty()) {
    // The parent level takes over the keys and the mouse; without this the menu would stay open
    // but hear nothing.
    SetFocus(levels_.back()->Window);
    SetCapture(levels_.back()->Window);
  }
}

void TPopupMenu::CloseAll() {
  while (!levels_.empty()) CloseLevel();
}

void TPopupMenu::Popup(int32_t x, int32_t y) {
  if (IsShowing()) return;
  // Runs before the level is built, so the handler can still add, hide or disable items.
  if (OnPopup) OnPopup(this);
  const TWindowHandle focus = GetFocus();
  chosen_ = nullptr;
  OpenLevel(*root_, TPoint{x, y});
  Application().ModalStarted();
  try {
    while (!levels_.empty() && !Application().Terminated()) Application().HandleMessage();
  } catch (...) {
    Application().ModalFinished();
    CloseAll();
    throw;
  }
  Application().ModalFinished();
  CloseAll();
  // The window that had the focus may have been destroyed while the menu was open, hence the
  // IsWindow test.
  if (focus != 0 && IsWindow(focus)) SetFocus(focus);
  // chosen_ is cleared before the click, and by now the levels are closed and the focus is back,
  // so the handler may open a dialog or this same menu again.
  TMenuItem* chosen = chosen_;
  chosen_ = nullptr;
  if (chosen != nullptr) chosen->Click();
}

void TPopupMenu::Popup(TControl& control, const TPoint& screen) {
  // Stays set through the click of the chosen item too, and is cleared on both ways out.
  popupComponent_ = &control;
  try {
    Popup(screen.X, screen.Y);
  } catch (...) {
    popupComponent_ = nullptr;
    throw;
  }
  popupComponent_ = nullptr;
}

void TPopupMenu::PaintLevel(TLevel& level) {
  TCanvas* canvas = BeginPaint(level.Window);
  if (canvas == nullptr) return;
  const TRect client = GetClientRect(level.Window);
  canvas->FillRect(client, clWindow);
  for (size_t i = 0; i < level.Items.size(); ++i) {
    TMenuItem& item = *level.Items[i];
    uint32_t state = 0;
    if (static_cast<int32_t>(i) == level.Selected) state |= odSelected;
    if (!item.Enabled()) state |= odDisabled;
    if (item.Grayed()) state |= odGrayed;
    if (item.Checked()) state |= odChecked;
    canvas->Save();
    // Clips each item to its own rectangle, so its drawing cannot spill into its neighbours.
    canvas->IntersectClipRect(level.Rects[i]);
    item.AdvancedDrawItem(*canvas, level.Rects[i], state);
    canvas->Restore();
  }
  EndPaint(level.Window);
}

void TPopupMenu::MoveSelection(TLevel& level, int32_t step) {
  const int32_t n = static_cast<int32_t>(level.Items.size());
  if (n == 0) return;
  int32_t at = level.Selected;
  for (int32_t tried = 0; tried < n; ++tried) {
    // Adding n keeps the remainder from going negative: with three items, up from 0 gives (0 - 1 +
    // 3) % 3 = 2. Without a selection, down starts at the first item and up at the last. After n
    // tries with none usable the selection stays.
    at = at < 0 ? (step > 0 ? 0 : n - 1) : (at + step + n) % n;
    if (Usable(*level.Items[static_cast<size_t>(at)])) {
      level.Selected = at;
      InvalidateRect(level.Window, nullptr, false);
      return;
    }
  }
}

// The item must belong to the innermost level, since its rectangle is looked up there; both
// callers see to that.
void TPopupMenu::Choose(TMenuItem* item) {
  if (item == nullptr || !item->Enabled() || item->IsLine()) return;
  if (item->Count() > 0) {
    TLevel& level = *levels_.back();
    const auto it = std::find(level.Items.begin(), level.Items.end(), item);
    const TRect r = level.Rects[static_cast<size_t>(it - level.Items.begin())];
    OpenLevel(*item, ClientToScreen(level.Window, TPoint{r.Right, r.Top}));
    return;
  }
  // Emptying levels_ is what ends the loop in Popup. It also frees the level the caller was using,
  // so callers return without touching it again.
  chosen_ = item;
  CloseAll();
}

void TPopupMenu::HandleKey(uint16_t key) {
  if (levels_.empty()) return;
  TLevel& level = *levels_.back();
  TMenuItem* selected = level.Selected >= 0 ? level.Items[static_cast<size_t>(level.Selected)] : nullptr;
  switch (key) {
    case VK_DOWN:
      MoveSelection(level, 1);
      break;
    case VK_UP:
      MoveSelection(level, -1);
      break;
    case VK_RIGHT:
      if (selected != nullptr && selected->Count() > 0) Choose(selected);
      break;
    case VK_RETURN:
      Choose(selected);
      break;
    case VK_LEFT:
      // Left never closes the outermost level; Escape does, and so ends the menu.
      if (levels_.size() > 1) CloseLevel();
      break;
    case VK_ESCAPE:
      CloseLevel();
      break;
    default:
      break;
  }
}

void TPopupMenu::HandleClick(const TPoint& screen) {
  // The innermost window under the point takes the click; outside all of them the menu
  // closes.
  for (size_t depth = levels_.size(); depth-- > 0;) {
    TLevel& level = *levels_[depth];
    // Deeper levels are closed before the click is handled, which makes this level the innermost,
    // as Choose requires. A click on the frame hits no item and leaves this level open.
    if (!PtInRect(GetWindowRect(level.Window), screen)) continue;
    while (levels_.size() > depth + 1) CloseLevel();
    const TPoint client = ScreenToClient(level.Window, screen);
    for (size_t i = 0; i < level.Items.size(); ++i)
      if (PtInRect(level.Rects[i], client)) {
        level.Selected = static_cast<int32_t>(i);
        Choose(level.Items[i]);
        return;
      }
    return;
  }
  CloseAll();
}

void TPopupMenu::OnLevelMessage(TWindowHandle window, TMessage& message) {
  auto it = std::find_if(levels_.begin(), levels_.end(), [&](const auto& l) { return l->Window == window; });
  // Messages arrive here without a level while the window is being created, before OpenLevel
  // stores it, and after CloseLevel has popped it.
  if (it == levels_.end()) {
    DefWindowProc(window, message);
    return;
  }
  switch (message.Msg) {
    case WM_PAINT:
      PaintLevel(**it);
      break;
    case WM_KEYDOWN:
      HandleKey(static_cast<uint16_t>(message.WParam));
      break;
    case WM_LBUTTONUP:
      // The innermost window has the capture, so clicks elsewhere also arrive relative to it.
      // Screen co-ordinates let HandleClick find the level really hit.
      HandleClick(ClientToScreen(window, TPoint{ParamX(message.LParam), ParamY(message.LParam)}));
      break;
    case WM_RBUTTONUP:
      HandleClick(ClientToScreen(window, TPoint{ParamX(message.LParam), ParamY(message.LParam)}));
      break;
    default:
      DefWindowProc(window, message);
      break;
  }
}

}  // namespace zn
