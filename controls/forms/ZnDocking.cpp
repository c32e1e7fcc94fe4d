#include "controls/forms/ZnDocking.h"

#include <algorithm>
#include <cmath>

#include "controls/images/ZnImageContainer.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/SystemValues.h"
#include "controls/platform/Timers.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnPopupMenu.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Geometry.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {

namespace {

TDockMan* gDockMan = nullptr;
TZnCustomPanel* gMainPanel = nullptr;

constexpr uint32_t kTickMs = 100;
// A host farther than this from a dragged window is never its target.
constexpr int32_t kDockReach = 50;
// How far outside its rectangle a docked panel is pulled before it floats.
constexpr int32_t kTearOff = 20;
// The room left of and above a floating panel for the window's frame and header.
constexpr int32_t kWindowLeft = 4;
constexpr int32_t kWindowTop = 24;
// The pointer counts as near an auto-hidden host below this distance (inside, or less
// than 3 pixels away).
constexpr int32_t kNearDistance = 4;

const char* const kAutoHideOnImage = "checkbox#1";
const char* const kAutoHideOffImage = "res>ctl_checkbox#0";

std::unique_ptr<TTimer> MakeTimer(std::function<void()> tick) {
  auto timer = std::make_unique<TTimer>();
  timer->SetInterval(kTickMs);
  timer->SetOnTimer([tick = std::move(tick)](TTimer&) { tick(); });
  return timer;
}

// The truncated distance between two screen rectangles (0 or 1 when they overlap).
int32_t Distance(const TRect& a, const TRect& b) { return static_cast<int32_t>(RectDistance(a, b)); }

}  // namespace

TZnCustomPanel* GetMainPanel() { return gMainPanel; }
void SetMainPanel(TZnCustomPanel* panel) { gMainPanel = panel; }

// --- TZnSlotPanel ---------------------------------------------------------------------------

void TZnSlotPanel::WndProc(TMessage& message) {
  TZnPanel::WndProc(message);
  if (message.Msg != CM_CONTROLCHANGE || IsDestroyingControl() || message.WParam == 0) return;
  auto* panel = dynamic_cast<TDockingPanel*>(reinterpret_cast<TControl*>(message.WParam));
  if (panel == nullptr) return;
  if (host_ == nullptr) return;
  if (message.LParam != 0) {
    panel->SetOrientation(host_->Orientation());
    panel->SetLayout(host_->SlotsLayout());
    host_->SlotsChanged();
  } else if (panel->Layout() == host_->SlotsLayout()) {
    // The panel still counts among the children here: the host hears of the change once
    // the panel has gone (TDockingPanel::SetParent).
    panel->SetLayout(nullptr);
  }
}

// --- TDockingPanel --------------------------------------------------------------------------

TDockingPanel::TDockingPanel(TComponent* owner) : TZnCustomPanel(owner) {}

TDockingPanel::~TDockingPanel() {
  MarkDestroying();
  // Leaving the host lets its strip fit what is left (SetParent).
  if (GetHost() != nullptr) SetParent(nullptr);
  // The window goes with the panel as its component; it must no longer reach back.
  if (window_ != nullptr) {
    window_->OnCloseQuery = nullptr;
    window_->SetDockingPanel(nullptr);
  }
}

void TDockingPanel::SetParent(TWinControl* parent) {
  TDockHostPanel* former = GetHost();
  TZnCustomPanel::SetParent(parent);
  if (former != nullptr && former != GetHost()) former->SlotsChanged();
}

void TDockingPanel::SetCaption(std::string_view caption) {
  if (caption == caption_) return;
  caption_ = caption;
  if (window_ != nullptr) window_->GetCaption()->SetText(caption_);
}

void TDockingPanel::DockChanged() {
  if (OnDockChange) OnDockChange(this, 0);
  if (window_ != nullptr) window_->GetCaption()->SetText(caption_);
}

TDockHostPanel* TDockingPanel::GetHost() const {
  if (auto* slot = dynamic_cast<TZnSlotPanel*>(Parent())) return slot->Host();
  return dynamic_cast<TDockHostPanel*>(Parent());
}

void TDockingPanel::Dock(TDockHostPanel& host) {
  TDockWindow* former = window_;
  window_ = nullptr;
  SetLayout(nullptr);
  SetParent(&host.SlotPanel());
  if (former != nullptr) {
    former->OnCloseQuery = nullptr;
    former->SetDockingPanel(nullptr);
    former->Close();
  }
  DockChanged();
}

void TDockingPanel::WindowClosing(bool& canClose) {
  // The header's close button hides the panel, and the window with it; showing the panel
  // brings the window back.
  canClose = false;
  SetVisible(false);
}

TDockWindow* TDockingPanel::Float() {
  if (window_ != nullptr) return nullptr;
  // Dock windows are forms, which show only on a panel: without the main panel the panel
  // would float nowhere to be seen.
  if (GetMainPanel() == nullptr) RaiseError("Главная панель приложения не задана"_cp);
  TRect r;
  if (Parent() != nullptr) {
    r = GetScreenBounds();
  } else {
    const TRect area = GetWorkArea();
    const int32_t left = (area.Left + area.Right) / 2 - Width() / 2;
    const int32_t top = (area.Top + area.Bottom) / 2 - Height() / 2;
    r = TRect{left, top, left + Width(), top + Height()};
  }
  if (const TSizingRecord* s = Sizing()) {
    // The point the panel was grabbed at stays under the pointer.
    const TPoint cursor = GetCursorPos();
    r = OffsetRect(r, cursor.X - (r.Left + s->StartClient.X), cursor.Y - (r.Top + s->StartClient.Y));
    EndSizing();
  }
  auto* window = new TDockWindow(this);
  window->SetParent(GetMainPanel());
  window->SetDockingPanel(this);
  window->OnCloseQuery = [this](TObject*, bool& canClose) { WindowClosing(canClose); };
  window_ = window;
  window->SetScreenBounds(TRect{r.Left - kWindowLeft, r.Top - kWindowTop, r.Right, r.Bottom});
  SetLayout(nullptr);
  SetParent(&window->ClientPanel());
  SetLayout(window->ColumnLayout());
  // Content sizes are measured on windows: the panel's makes its parents' first.
  Handle();
  window->FitToContent();
  if (Visible()) window->Show();
  DockChanged();
  return window;
}

void TDockingPanel::SetFloatingBounds(const TRect& rect) {
  if (window_ == nullptr) return;
  // The window grows by the distances between its own edges and its client panel's.
  const TRect outer = window_->GetScreenBounds();
  const TRect client = window_->ClientPanel().GetScreenBounds();
  SetLayoutSize(TSize{rect.Right - rect.Left, rect.Bottom - rect.Top});
  window_->SetScreenBounds(TRect{rect.Left - (client.Left - outer.Left), rect.Top - (client.Top - outer.Top),
                                 rect.Right + (outer.Right - client.Right),
                                 rect.Bottom + (outer.Bottom - client.Bottom)});
}

void TDockingPanel::SetEnabled(bool enabled) {
  TZnCustomPanel::SetEnabled(enabled);
  if (window_ != nullptr) window_->SetEnabled(enabled);
}

void TDockingPanel::SetVisible(bool visible) {
  TZnCustomPanel::SetVisible(visible);
  if (window_ != nullptr && !IsDestroyingControl()) window_->SetVisible(visible);
}

void TDockingPanel::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomPanel::MouseDown(button, shift, x, y);
  if (IsDestroyingControl() || button != mbLeft || (shift & ssShift) == 0 || (shift & ssDouble) != 0) return;
  TDockHostPanel* host = GetHost();
  if (host == nullptr || Sizing() != nullptr) return;
  if (!DragDetect(Handle(), TPoint{x, y})) {
    // No drag: the release that the detection took is given back, so the press ends as
    // a click and the capture goes.
    PostMessage(Handle(), WM_LBUTTONUP, MK_SHIFT, MakePointParam(x, y));
    return;
  }
  // Along the host's axis only: a row moves sideways, a column up and down.
  const TSkinBoxSides sides = host->Orientation() == 1 ? (fsTop | fsBottom) : (fsLeft | fsRight);
  BeginSizingAt(static_cast<TSkinBoxSides>(sides), ClientToScreen(TPoint{x, y}));
}

void TDockingPanel::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TZnCustomPanel::MouseMove(shift, x, y);
  if (IsDestroyingControl() || Sizing() == nullptr || !IsDocked()) return;
  const TRect c = ClientRect();
  const bool away = x < c.Left - kTearOff || x > c.Right + kTearOff || y < c.Top - kTearOff ||
                    y > c.Bottom + kTearOff;
  if (!away) return;
  TDockWindow* window = Float();
  if (window != nullptr) window->BeginSizingAt(kAllSides, GetCursorPos());
}

// --- TDockWindow ----------------------------------------------------------------------------

TDockWindow::TDockWindow(TComponent* owner) : TZnForm(owner) {
  Header().SetIconVisible(false);
  TZnButton& close = Header().CloseButton();
  close.SetOption(1, true);
  close.Image().SetImageName("res>cancel");
  close.SetLayoutWidth(10);
  close.SetLayoutHeight(10);
  GetCaption()->SetBorders(TRect{0, 0, 0, 0});
  GetCaption()->Font()->SetSize(7);
  SetOptions(Options() | opBorderSizing);
  SetFrameWidth(0);
  column_ = TZnLayout::CreateFor(&ClientPanel(), false, lkColumn);
  column_->SetMargin(0);
  column_->SetSpacing(0);
}

TDockWindow::~TDockWindow() {
  MarkDestroying();
  if (gDockMan != nullptr) gDockMan->WindowGone(*this);
  // Destroyed with its parent while the panel is still inside: the panel (destroyed with
  // the client panel) must not free the window a second time.
  if (panel_ != nullptr && panel_->window_ == this) panel_->window_ = nullptr;
  if (Owner() != nullptr) Owner()->RemoveComponent(this);
}

void TDockWindow::SizingStarted() {
  TZnForm::SizingStarted();
  if (gDockMan != nullptr && Sizing() != nullptr && Sizing()->Sides == kAllSides) gDockMan->BeginDrag(*this);
}

void TDockWindow::SizingFinished() {
  TZnForm::SizingFinished();
  if (gDockMan != nullptr && gDockMan->DragWindow() == this) gDockMan->EndDrag();
}

// --- TDockHostPanel -------------------------------------------------------------------------

TDockHostPanel::TDockHostPanel(TComponent* owner) : TZnCustomPanel(owner) {
  autoHideAction_ = TZnAction::CreateShortCut(this, "Автоскрытие панели"_cp, kAutoHideOffImage, 0,
                                              [this](TObject*) { SetAutoHide(!AutoHide()); });
  SetColor(0xC0C0C0);
  if (gDockMan != nullptr) gDockMan->RegisterHost(*this);
  popupMenu_ = new TZnPopupMenu(this);
  TZnMenuItem::CreateForAction(popupMenu_, autoHideAction_);
  SetPopupMenu(popupMenu_);
  // Made while the host is still its own client panel, so the column is the host's.
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetMargin(0);
  auto* slot = new TZnSlotPanel(this);
  slot->SetHost(this);
  slot->SetParent(this);
  slot->SetLayout(column);
  slot->SetPopupMenu(popupMenu_);
  slotPanel_ = slot;
  slotsLayout_ = TZnLayout::CreateFor(slot, false, lkColumn);
  slotsLayout_->SetMargin(0);
  slotsLayout_->SetSpacing(0);
}

TDockHostPanel::~TDockHostPanel() {
  MarkDestroying();
  if (gDockMan != nullptr) gDockMan->UnregisterHost(*this);
  EndPreview();
  autoHideTimer_.reset();
}

TWinControl* TDockHostPanel::GetClientPanel() {
  if (slotPanel_ != nullptr) return slotPanel_;
  return this;
}

void TDockHostPanel::SetOrientation(uint8_t orientation) {
  orientation_ = orientation;
  if (orientation == 0) slotsLayout_->SetKind(lkRow);
  if (orientation == 1) slotsLayout_->SetKind(lkColumn);
}

void TDockHostPanel::SetAutoHide(bool flag) {
  if (flag == AutoHide()) return;
  autoHide_ = flag ? 1 : 0;
  autoHideAction_->SetImageName(flag ? kAutoHideOnImage : kAutoHideOffImage);
  if (flag) {
    TakeOutOfLayout();
    FitStrip();
    autoHideTimer_ = MakeTimer([this] { AutoHideTick(); });
    AutoHideTick();
    return;
  }
  SetAlign(alNone);
  PutBackIntoLayout();
  autoHideTimer_.reset();
  slotPanel_->Show();
}

void TDockHostPanel::TakeOutOfLayout() {
  formerLayout_ = Layout();
  formerIndex_ = formerLayout_ != nullptr ? GetLayoutIndex() : -1;
  SetLayout(nullptr);
  if (orientation_ == 1) {
    SetAlign(Left() == 0 ? alLeft : alRight);
  } else {
    SetAlign(Top() == 0 ? alTop : alBottom);
  }
  // The strip now lies over its former neighbours: it must show above them.
  BringToFront();
}

void TDockHostPanel::PutBackIntoLayout() {
  TZnLayout* layout = formerLayout_;
  formerLayout_ = nullptr;
  if (layout == nullptr) return;
  layout->BeginUpdate();
  try {
    SetLayout(layout);
    if (formerIndex_ >= 0) SetLayoutIndex(formerIndex_);
  } catch (...) {
    layout->EndUpdate();
    throw;
  }
  layout->EndUpdate();
}

void TDockHostPanel::SlotsChanged() {
  // The strip's content size changed: its own layout, or the auto-hidden strip itself,
  // takes the new size.
  if (IsDestroyingControl()) return;
  if (AutoHide()) {
    FitStrip();
  } else if (Layout() != nullptr) {
    Layout()->Realign();
  }
}

void TDockHostPanel::FitStrip() {
  const TSize size = CalcAutoSize();
  if (orientation_ == 1) {
    SetWidth(size.cx);
  } else {
    SetHeight(size.cy);
  }
}

void TDockHostPanel::AutoHideTick() {
  const TPoint p = GetCursorPos();
  const bool near = previewSource_ != nullptr ||
                    Distance(TRect{p.X, p.Y, p.X + 1, p.Y + 1}, GetScreenBounds()) < kNearDistance;
  slotPanel_->SetVisible(near);
  FitStrip();
}

void TDockHostPanel::StartPreview(TDockWindow& window) {
  EndPreview();
  TDockingPanel* dragged = window.DockingPanel();
  if (dragged == nullptr) return;
  previewSource_ = &window;
  for (int32_t i = 0; i < slotPanel_->ControlCount(); ++i) {
    auto* panel = dynamic_cast<TZnCustomPanel*>(slotPanel_->Controls(i));
    if (panel != nullptr) savedPlacement_.push_back(TPanelRec{panel, panel->GetScreenBounds(), panel->GetLayoutIndex()});
  }
  const TSize content = dragged->GetContentSize();
  const TSize size{std::max(dragged->Width(), content.cx), std::max(dragged->Height(), content.cy)};
  auto* placeholder = new TZnPanel(this);
  placeholder->SetColor(0xFF0000);
  placeholder->SetBounds(0, 0, size.cx, size.cy);
  placeholder->SetWidthMode(dragged->WidthMode());
  placeholder->SetHeightMode(dragged->HeightMode());
  placeholder->SetParent(slotPanel_);
  placeholder->SetLayout(slotsLayout_);
  placeholder_ = placeholder;
  SlotsChanged();
  auto keepShown = [this] {
    if (placeholder_ == nullptr) return;
    placeholder_->Show();
    slotPanel_->Show();
    if (AutoHide()) FitStrip();
  };
  keepShown();
  previewTimer_ = MakeTimer(keepShown);
}

void TDockHostPanel::EndPreview() {
  previewTimer_.reset();
  TZnPanel* placeholder = placeholder_;
  placeholder_ = nullptr;
  delete placeholder;
  savedPlacement_.clear();
  previewSource_ = nullptr;
  if (placeholder == nullptr || IsDestroyingControl()) return;
  if (AutoHide()) {
    AutoHideTick();
  } else {
    SlotsChanged();
  }
}

void TDockHostPanel::SaveProps(TObjMaker& block) {
  TZnCustomPanel::SaveProps(block);
  TComponentSaver saver(block);
  saver.WriteValue("AutoHide", BoolToCell(AutoHide() ? -1 : 0));
}

void TDockHostPanel::LoadProps(TObjMaker& block) {
  TZnCustomPanel::LoadProps(block);
  TComponentSaver saver(block);
  if (PCell cell = saver.ReadValue("AutoHide")) SetAutoHide(CellToBool(cell, false));
}

// --- TDockMan -------------------------------------------------------------------------------

TDockMan::TDockMan() = default;

TDockMan::~TDockMan() {
  dragTimer_.reset();
  target_ = nullptr;
  dragWindow_ = nullptr;
}

void TDockMan::RegisterHost(TDockHostPanel& host) {
  auto rec = std::make_unique<THostRec>();
  rec->Host = &host;
  hosts_.push_back(std::move(rec));
}

void TDockMan::UnregisterHost(TDockHostPanel& host) {
  if (target_ == &host) target_ = nullptr;
  for (auto it = hosts_.begin(); it != hosts_.end(); ++it) {
    if ((*it)->Host == &host) {
      hosts_.erase(it);
      return;
    }
  }
}

TDockHostPanel* TDockMan::GetHost(int32_t index) const {
  if (index < 0 || index >= GetHostCount()) RaiseError("Индекс выходит за пределы"_cp);
  return hosts_[static_cast<size_t>(index)]->Host;
}

TDockHostPanel* TDockMan::FindHost(std::string_view name) const {
  for (const auto& rec : hosts_)
    if (rec->Host->HostName == name) return rec->Host;
  return nullptr;
}

void TDockMan::BeginDrag(TDockWindow& window) {
  for (const auto& rec : hosts_) rec->ScreenRect = rec->Host->GetScreenBounds();
  dragWindow_ = &window;
  dragTimer_ = MakeTimer([this] { DragTick(); });
}

void TDockMan::DragTick() {
  if (dragWindow_ == nullptr) return;
  TDockHostPanel* nearest = nullptr;
  if ((GetShiftState() & kShiftBit) != 0) {
    const TRect r = dragWindow_->GetScreenBounds();
    int32_t best = kDockReach + 1;
    for (const auto& rec : hosts_) {
      const int32_t d = Distance(r, rec->ScreenRect);
      if (d < best) {
        best = d;
        nearest = rec->Host;
      }
    }
  }
  SetTarget(nearest);
}

void TDockMan::SetTarget(TDockHostPanel* host) {
  if (host == target_) return;
  if (target_ != nullptr) target_->EndPreview();
  target_ = host;
  if (host != nullptr && dragWindow_ != nullptr) host->StartPreview(*dragWindow_);
}

void TDockMan::EndDrag() {
  TDockWindow* window = dragWindow_;
  if (target_ != nullptr && window != nullptr && window->DockingPanel() != nullptr)
    window->DockingPanel()->Dock(*target_);
  SetTarget(nullptr);
  dragWindow_ = nullptr;
  dragTimer_.reset();
}

void TDockMan::WindowGone(TDockWindow& window) {
  if (dragWindow_ != &window) return;
  SetTarget(nullptr);
  dragWindow_ = nullptr;
  dragTimer_.reset();
}

TDockMan* DockMan() { return gDockMan; }

void RegisterDocking() {
  if (gDockMan == nullptr) gDockMan = new TDockMan();
}

void UnregisterDocking() {
  delete gDockMan;
  gDockMan = nullptr;
  gMainPanel = nullptr;
}

}  // namespace zn
