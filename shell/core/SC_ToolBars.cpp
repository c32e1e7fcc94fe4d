/*
 * Builds dockable toolbars out of links, each placing a shared tool on a bar. The manager owns the
 * bars and a bar owns its links, while a tool is only pointed to and makes and frees the control
 * of each link. Stored layout flows from LoadFromCell through bars into links, which find their
 * tools by guid, so tools must be registered before loading. Realize then builds the panel and the
 * link controls, and SaveToCell writes everything back. A tool's change of availability reaches
 * its bars through a shared queue that updates their visibility later.
 */
#include "shell/core/SC_ToolBars.h"

#include <algorithm>
#include <array>
#include <exception>
#include <set>
#include <utility>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnToolBar.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/ClassList.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "session/transport/AppSignals.h"
#include "shell/core/ZnDockToolbar.h"

namespace zn {

namespace {

constexpr int32_t kRectBytes = 16;
constexpr int32_t kMaxButtonSize = 512;

// --- Deferred visibility ------------------------------------------------------------

// The bars waiting for a visibility update and the one deferred call that runs it. A bar
// leaves the set when it is freed, so that a call taken after its end never reaches it.
class TVisibilityQueue : public TObject {
  ZN_CLASS(TVisibilityQueue, TObject)

 public:
  // The set holds a bar once, so a bar with five changed tools gets one UpdateVisibility per run.
  void Request(TSCToolbar& bar) {
    pending_.insert(&bar);
    AppSignals().PostSignalOnce(SignalMethod<&TVisibilityQueue::Run>(this), nullptr);
  }
  void Forget(TSCToolbar& bar) { pending_.erase(&bar); }

 private:
  void Run(TObject*, intptr_t) {
    std::set<TSCToolbar*> bars;
    // Emptying pending_ before the loop lets an update request a bar again without changing the
    // set being walked; that request waits for the next run.
    bars.swap(pending_);
    for (TSCToolbar* bar : bars) bar->UpdateVisibility();
  }

  std::set<TSCToolbar*> pending_;
};

TVisibilityQueue& VisibilityQueue() {
  static TVisibilityQueue queue;
  return queue;
}

// --- Stored rectangle ---------------------------------------------------------------

void PutInt32(uint8_t* at, int32_t value) {
  // Lowest byte first, whatever the machine's order: 258 is stored as 2, 1, 0, 0. The unsigned
  // copy keeps the shifts well defined for negative coordinates.
  const auto u = static_cast<uint32_t>(value);
  for (int32_t i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetInt32(const uint8_t* at) {
  uint32_t u = 0;
  for (int32_t i = 0; i < 4; ++i) u |= static_cast<uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// Tests for four zeros, not for zero area: {5, 5, 5, 5} is not empty. Four zeros stand for "no
// rectangle stored", which is also what CellRect gives for an unusable cell.
bool IsEmptyRect(const TRect& r) {
  return r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0;
}

PCell RectCell(const TRect& r) {
  std::array<uint8_t, kRectBytes> bytes{};
  // The order Left, Top, Right, Bottom at offsets 0, 4, 8 and 12 must match CellRect, or stored
  // layouts load with their sides mixed up.
  PutInt32(bytes.data(), r.Left);
  PutInt32(bytes.data() + 4, r.Top);
  PutInt32(bytes.data() + 8, r.Right);
  PutInt32(bytes.data() + 12, r.Bottom);
  return CellCreate(CELL_NONE, bytes.data(), kRectBytes);
}

// The rectangle of a raw cell of 16 bytes; all zero for any other cell.
TRect CellRect(PCell cell) {
  if (cell == nullptr || CellGetType(cell) != CELL_NONE || CellGetDataSize(cell) != kRectBytes)
    return TRect{0, 0, 0, 0};
  const auto* bytes = static_cast<const uint8_t*>(CellGetData(cell));
  return TRect{GetInt32(bytes), GetInt32(bytes + 4), GetInt32(bytes + 8), GetInt32(bytes + 12)};
}

}  // namespace

// --- TToolList ----------------------------------------------------------------------

TToolList::~TToolList() {
  // The tools outlive the list, so their back pointers are cleared; otherwise a tool's destructor
  // would call Remove on a list that is gone.
  for (TSCTBTool* tool : tools_) tool->list_ = nullptr;
}

TSCTBTool* TToolList::Item(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseError("Индекс выходит за пределы"_cp);
  return tools_[static_cast<size_t>(index)];
}

TSCTBTool* TToolList::Find(std::string_view guid) const {
  for (TSCTBTool* tool : tools_)
    if (tool->Guid() == guid) return tool;
  return nullptr;
}

void TToolList::Add(TSCTBTool& tool) {
  // Keeps a tool in at most one list. Adding it again to the same list moves it to the end instead
  // of entering it twice.
  if (tool.list_ != nullptr) tool.list_->Remove(tool);
  tools_.push_back(&tool);
  tool.list_ = this;
}

void TToolList::Remove(TSCTBTool& tool) {
  tools_.erase(std::remove(tools_.begin(), tools_.end(), &tool), tools_.end());
  if (tool.list_ == this) tool.list_ = nullptr;
}

// --- TToolLink ----------------------------------------------------------------------

TToolLink::~TToolLink() {
  // The control is freed while tool and bar are still set, because a tool's FreeLinkControl may
  // look at both. Detach comes last and is skipped for a link taken off by RemoveLink, which has
  // already cleared bar_.
  if (tool_ != nullptr && control_ != nullptr) {
    TakeControlState();
    tool_->FreeLinkControl(*this);
  }
  if (control_ != nullptr) RemoveFreeNotification(control_);
  SetTool(nullptr);
  if (bar_ != nullptr) bar_->Detach(*this);
}

void TToolLink::SetTool(TSCTBTool* tool) {
  // Both sides change together: a link stands in links_ of exactly the tool it points to.
  // Returning early for the same tool keeps it from losing and regaining its place there.
  if (tool == tool_) return;
  if (tool_ != nullptr) {
    auto& links = tool_->links_;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
  }
  tool_ = tool;
  if (tool_ != nullptr) tool_->links_.push_back(this);
}

void TToolLink::SetControl(TZnCustomPanel* control) {
  if (control == control_) return;
  // The free notification moves with the pointer, so a control freed by its panel rather than by
  // the tool still clears control_ through Notification.
  if (control_ != nullptr) RemoveFreeNotification(control_);
  control_ = control;
  if (control_ != nullptr) FreeNotification(control_);
}

void TToolLink::Notification(TComponent* component, TComponentOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == control_) control_ = nullptr;
}

void TToolLink::CreateControl() {
  // An existing control is kept, so repeated calls are harmless. CreateLinkControl may return nil,
  // for instance when the bar has no panel yet; state_ then stays for a later attempt.
  if (control_ != nullptr || tool_ == nullptr) return;
  SetControl(tool_->CreateLinkControl(*this));
  if (control_ == nullptr || !state_) return;
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(state_.get(), false);
  tool_->LoadControlState(*this, *maker);
}

void TToolLink::FreeControl() {
  if (control_ == nullptr) return;
  // The state is taken before the control goes, so that a later CreateControl can give it to the
  // new one.
  TakeControlState();
  if (tool_ != nullptr) tool_->FreeLinkControl(*this);
}

void TToolLink::TakeControlState() {
  // Without a control state_ stays untouched; a link that was loaded but never shown is therefore
  // saved with the state it was loaded with.
  if (control_ == nullptr || tool_ == nullptr) return;
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  tool_->SaveControlState(*this, *maker);
  state_.reset(maker->ExtractObj(true));
}

// Value 1 is the tool's guid, 2 the Stored flag, 3 the tool's own data for the link and 4 the
// control state. An unregistered guid raises before the link changes.
void TToolLink::LoadFromMaker(TObjMaker& maker, const TToolList& tools) {
  const std::string guid = maker.ReadStr(1);
  TSCTBTool* tool = tools.Find(guid);
  if (tool == nullptr) RaiseErrorFmt("Инструмент \"%s\" не зарегистрирован"_cp, {guid});
  SetTool(tool);
  Stored = maker.ReadBool(2);
  maker.Enter(3);
  try {
    tool->LoadLink(*this, maker);
  } catch (...) {
    // The caller goes on using the same maker after a failure, so this level must be left here;
    // otherwise the links after it would be read from the wrong depth.
    maker.Leave();
    throw;
  }
  maker.Leave();
  PCell state = maker.GetCell(4);
  // The link keeps its own copy. Anything but an object cell counts as no state and drops the
  // state held before.
  state_.reset(state != nullptr && CellGetType(state) == CELL_OBJECT ? CellCopy(state) : nullptr);
}

void TToolLink::SaveToMaker(TObjMaker& maker) {
  maker.WriteStr(1, tool_ != nullptr ? tool_->Guid() : std::string());
  maker.WriteBool(2, Stored);
  maker.Enter(3);
  if (tool_ != nullptr) tool_->SaveLink(*this, maker);
  maker.Leave();
  // Refreshes state_ from the live control, if there is one, so that value 4 holds what the user
  // sees now.
  TakeControlState();
  if (state_) maker.WriteObj(4, CellCopy(state_.get()));
}

// --- TSCTBTool ----------------------------------------------------------------------

TSCTBTool::TSCTBTool(TComponent* owner) : TCoreComponent(owner) {}

TSCTBTool::~TSCTBTool() {
  // A placement of a tool that is gone cannot stay on its bar.
  while (!links_.empty()) {
    // SetTool(nullptr) takes the link out of links_, which is what ends the loop. RemoveLink
    // destroys the link, so it must come last. During this destructor the virtual FreeLinkControl
    // resolves to the base version, since the derived part is already gone.
    TToolLink* link = links_.back();
    if (link->control_ != nullptr) FreeLinkControl(*link);
    link->SetTool(nullptr);
    if (link->bar_ != nullptr) link->bar_->RemoveLink(link);
  }
  if (list_ != nullptr) list_->Remove(*this);
}

void TSCTBTool::SetAvailable(bool flag) {
  if (flag == available_) return;
  available_ = flag;
  StateChanged();
}

void TSCTBTool::FreeLinkControl(TToolLink& link) {
  TZnCustomPanel* control = link.Control();
  // The pointer and its free notification are dropped before the delete, so the link never refers
  // to a control that is being destroyed.
  link.SetControl(nullptr);
  delete control;
}

// Only queues the bars, so when several tools change in a row a bar is judged once, with their
// final availability.
void TSCTBTool::StateChanged() {
  for (TToolLink* link : links_)
    if (link->Bar() != nullptr) VisibilityQueue().Request(*link->Bar());
}

// --- TActionTool --------------------------------------------------------------------

TActionTool::TActionTool(TZnCustomAction& action, TComponent* owner)
    : TSCTBTool(owner), action_(&action) {
  // The action's name at construction becomes part of the guid. A stored link finds its tool again
  // only while the action keeps that name.
  SetGuid(std::string(kActionToolGuid) + action.Name());
  FreeNotification(action_);
}

TActionTool::~TActionTool() {
  if (action_ != nullptr) RemoveFreeNotification(action_);
}

void TActionTool::Notification(TComponent* component, TComponentOperation operation) {
  TSCTBTool::Notification(component, operation);
  // The tool outlives its action: it stays registered, with empty caption, category and image
  // name.
  if (operation == opRemove && component == action_) action_ = nullptr;
}

std::string TActionTool::GetCaption() const { return action_ != nullptr ? action_->Caption() : std::string(); }

std::string TActionTool::GetCategory() const {
  return action_ != nullptr ? action_->Category() : std::string();
}

std::string TActionTool::GetImageName() const {
  return action_ != nullptr ? action_->ImageName() : std::string();
}

void TActionTool::UpdateLink(TToolLink& link) {
  TZnCustomPanel* control = link.Control();
  if (control == nullptr || link.Bar() == nullptr) return;
  const int32_t size = link.Bar()->ButtonSize();
  // Buttons are square: a button size of 24 gives a layout size of 24 by 24.
  control->SetLayoutSize(TSize{size, size});
}

TZnCustomPanel* TActionTool::CreateLinkControl(TToolLink& link) {
  TDockToolbar* panel = link.Bar() != nullptr ? link.Bar()->Panel() : nullptr;
  // The button is created on the bar's panel, so before Realize there is nothing to build and the
  // link stays without a control.
  if (panel == nullptr) return nullptr;
  const int32_t size = link.Bar()->ButtonSize();
  auto* button = new TZnButton(panel);
  MakeToolButton(*button, size);
  if (action_ != nullptr) button->SetAction(action_);
  // Comes after SetAction, so any text the button has by then is emptied.
  button->Text().SetText("");
  button->SetParent(panel);
  button->SetLayout(panel->OwnLayout());
  button->SetVisible(true);
  return button;
}

// --- TSpacerTool --------------------------------------------------------------------

TSpacerTool::TSpacerTool(TComponent* owner) : TSCTBTool(owner) {
  SetGuid(kSpacerToolGuid);
  // The guid is fixed and RegisterTool refuses a second tool with it, so one spacer tool has to
  // serve all the separators of a manager's bars.
  SetSeveralPlacements(true);
}

std::string TSpacerTool::GetCaption() const { return "——— Разделитель ———"_cp; }

TZnCustomPanel* TSpacerTool::CreateLinkControl(TToolLink& link) {
  TDockToolbar* panel = link.Bar() != nullptr ? link.Bar()->Panel() : nullptr;
  if (panel == nullptr) return nullptr;
  auto* spacer = new TZnSpacer(panel);
  spacer->SetParent(panel);
  spacer->SetLayout(panel->OwnLayout());
  return spacer;
}

// --- TSCToolbar ---------------------------------------------------------------------

TSCToolbar::TSCToolbar(TComponent* owner) : TCoreComponent(owner) {}

TSCToolbar::~TSCToolbar() {
  // The order matters. The bar leaves the queue first, the links go while the panel holding their
  // controls still exists, and the dock callback is cleared so that deleting the panel cannot call
  // back into a half-destroyed bar.
  VisibilityQueue().Forget(*this);
  if (panel_ != nullptr) FloatingRect = panel_->GetScreenBounds();
  while (!links_.empty()) RemoveLink(links_.back().get());
  if (panel_ != nullptr) {
    panel_->OnDockChange = nullptr;
    delete panel_;
    panel_ = nullptr;
  }
}

void TSCToolbar::Notification(TComponent* component, TComponentOperation operation) {
  TCoreComponent::Notification(component, operation);
  // When the panel is freed elsewhere the bar lives on, and the next Realize builds a new panel.
  if (operation == opRemove && component == panel_) panel_ = nullptr;
}

void TSCToolbar::SetCaption(std::string_view caption) {
  caption_ = caption;
  if (panel_ != nullptr) panel_->SetCaption(caption_);
}

TToolLink* TSCToolbar::Link(int32_t index) const {
  if (index < 0 || index >= LinkCount()) RaiseError("Индекс выходит за пределы"_cp);
  return links_[static_cast<size_t>(index)].get();
}

TToolLink* TSCToolbar::AddLink(TSCTBTool& tool) {
  auto link = std::make_unique<TToolLink>();
  link->SetTool(&tool);
  // Set before CreateControl, because tools reach the panel through the link's bar. Without a
  // panel the control waits for Realize.
  link->bar_ = this;
  links_.push_back(std::move(link));
  TToolLink* added = links_.back().get();
  if (panel_ != nullptr) added->CreateControl();
  return added;
}

void TSCToolbar::RemoveLink(TToolLink* link) {
  auto it = std::find_if(links_.begin(), links_.end(),
                         [link](const std::unique_ptr<TToolLink>& l) { return l.get() == link; });
  if (it == links_.end()) return;
  // The control goes while the link still knows its bar, as a tool may need it.
  (*it)->FreeControl();
  // The link is moved out and loses its bar before it is destroyed at the end of the method, so
  // its destructor does not call Detach on this bar. A link that is not on the bar is ignored
  // above.
  std::unique_ptr<TToolLink> taken = std::move(*it);
  links_.erase(it);
  taken->bar_ = nullptr;
}

void TSCToolbar::Detach(TToolLink& link) {
  auto it = std::find_if(links_.begin(), links_.end(),
                         [&link](const std::unique_ptr<TToolLink>& l) { return l.get() == &link; });
  if (it == links_.end()) return;
  it->release();  // the link is being destroyed by its owner
  links_.erase(it);
}

void TSCToolbar::SetButtonSize(int32_t size) {
  if (size == buttonSize_) return;
  buttonSize_ = size;
  // All controls take the new size first; a single Relayout then measures them together.
  for (const auto& link : links_)
    if (link->Tool() != nullptr) link->Tool()->UpdateLink(*link);
  Relayout();
}

void TSCToolbar::FitFloatingWindow() {
  if (panel_ == nullptr) return;
  if (TDockWindow* window = panel_->FloatingWindow()) window->FitHeightToContent();
}

void TSCToolbar::Relayout() {
  if (panel_ == nullptr) return;
  // Works from the inside out: the buttons within the panel, the slots around it, the host strip,
  // then a floating window. Each step uses the size the one before it produced.
  panel_->OwnLayout()->Realign();
  // A docked bar fits its buttons: the host's slots, and the strip, take its new size.
  if (TZnLayout* slots = panel_->Layout()) slots->Realign();
  if (TDockHostPanel* host = panel_->GetHost()) host->SlotsChanged();
  FitFloatingWindow();
}

void TSCToolbar::PanelDockChanged() {
  TDockHostPanel* host = panel_ != nullptr ? panel_->GetHost() : nullptr;
  // Keeps the stored name in step with where the user puts the bar; it is empty while the bar has
  // no host. SaveToMaker writes it and Realize looks it up.
  DockHostName = host != nullptr ? host->HostName : std::string();
}

void TSCToolbar::Realize() {
  // The panel is built once; further calls only update visibility. Hosts should exist before the
  // first call, as they are looked up only here.
  if (panel_ == nullptr) {
    TDockMan* man = DockMan();
    TDockHostPanel* host = nullptr;
    if (man != nullptr) {
      host = man->FindHost(DockHostName);
      // A stored host that no longer exists: the bar goes to the first one there is.
      if (host == nullptr && !DockHostName.empty() && man->GetHostCount() > 0) host = man->GetHost(0);
    }
    panel_ = new TDockToolbar(this);
    // Kept hidden while it is docked and filled; UpdateVisibility at the end decides whether it
    // appears.
    panel_->SetVisible(false);
    panel_->SetCaption(caption_);
    // Attached before docking, so that a dock change raised below can already update DockHostName,
    // also when a substitute host was chosen.
    panel_->OnDockChange = [this](TObject*, intptr_t) { PanelDockChanged(); };
    if (host != nullptr) {
      panel_->Dock(*host);
    } else {
      panel_->Float();
      // With no stored rectangle the window keeps the bounds that Float gave it.
      if (!IsEmptyRect(FloatingRect)) panel_->SetFloatingBounds(FloatingRect);
    }
    // Comes after panel_ is set, since CreateLinkControl returns nil without a panel.
    for (const auto& link : links_) link->CreateControl();
  }
  UpdateVisibility();
}

void TSCToolbar::UpdateVisibility() {
  if (panel_ == nullptr) return;
  bool wanted = true;
  // With AutoHide one available tool is enough to show the bar, and a bar without links is hidden,
  // as any_of over nothing is false. Without AutoHide the bar is always wanted.
  if (AutoHide)
    wanted = std::any_of(links_.begin(), links_.end(), [](const std::unique_ptr<TToolLink>& l) {
      return l->Tool() != nullptr && l->Tool()->Available();
    });
  if (wanted == panel_->Visible()) return;
  if (!wanted) {
    panel_->SetVisible(false);
    return;
  }
  // Showing a floating bar activates its window; the user goes on where they were.
  const TWindowHandle focused = GetFocus();
  panel_->SetVisible(true);
  // Focus is given back only if some window had it, showing the bar moved it, and that window
  // still exists.
  if (focused != 0 && GetFocus() != focused && IsWindow(focused)) SetFocus(focused);
}

// Value 1 is the caption, 2 the links, 3 the host name, 4 AutoHide, 5 the floating rectangle and 6
// the button size. Links need tools_, which AddToolbar sets, so the manager adds a bar before
// loading it.
void TSCToolbar::LoadFromMaker(TObjMaker& maker) {
  SetCaption(maker.ReadStr(1));
  // A size outside what a button can be keeps the default.
  if (maker.GetCell(6) != nullptr) {
    const int32_t size = maker.ReadInt(6);
    // Both ends count: 1 and 512 are taken, while 0 and 513 leave the size as it was.
    if (size >= 1 && size <= kMaxButtonSize) buttonSize_ = size;
  }
  while (!links_.empty()) RemoveLink(links_.back().get());
  const int32_t count = maker.ChildCount(2);
  maker.Enter(2);
  for (int32_t i = 1; i <= count; ++i) {
    if (tools_ == nullptr) break;
    auto link = std::make_unique<TToolLink>();
    maker.Enter(i);
    try {
      link->LoadFromMaker(maker, *tools_);
    } catch (const std::exception&) {
      // An unknown or unreadable link is dropped; the rest of the layout loads.
      maker.Leave();
      continue;
    }
    maker.Leave();
    // Set only after a successful load, so a failed link is destroyed without touching this bar.
    link->bar_ = this;
    links_.push_back(std::move(link));
  }
  maker.Leave();
  DockHostName = maker.ReadStr(3);
  AutoHide = maker.ReadBool(4);
  FloatingRect = CellRect(maker.GetCell(5));
}

void TSCToolbar::SaveToMaker(TObjMaker& maker) {
  maker.WriteStr(1, caption_);
  maker.Enter(2);
  int32_t index = 0;
  for (const auto& link : links_) {
    // Links are numbered from 1 without gaps, as the loading loop expects.
    maker.Enter(++index);
    link->SaveToMaker(maker);
    maker.Leave();
  }
  maker.Leave();
  maker.WriteStr(3, DockHostName);
  maker.WriteBool(4, AutoHide);
  // A bar that was never realized writes back the rectangle it was loaded with, so saving does not
  // lose its position.
  const TRect rect = panel_ != nullptr ? panel_->GetScreenBounds() : FloatingRect;
  if (!IsEmptyRect(rect)) maker.WriteCell(5, RectCell(rect));
  maker.WriteInt(6, buttonSize_);
}

// --- TSCToolbarManager --------------------------------------------------------------

TSCToolbarManager::TSCToolbarManager(TComponent* owner) : TCoreComponent(owner) {}

// The bars go while tools_ and the other members still exist, as destroying a bar runs the link
// and tool code.
TSCToolbarManager::~TSCToolbarManager() { bars_.clear(); }

void TSCToolbarManager::RegisterTool(TSCTBTool& tool) {
  // Links are stored by guid alone, so two tools sharing one could not be told apart on loading.
  // The check precedes Add, so a refused tool leaves the list unchanged.
  if (tools_.Find(tool.Guid()) != nullptr) RaiseError("Повторный GUID"_cp);
  tools_.Add(tool);
}

TSCToolbar* TSCToolbarManager::Toolbar(int32_t index) const {
  if (index < 0 || index >= ToolbarCount()) RaiseError("Индекс выходит за пределы"_cp);
  return bars_[static_cast<size_t>(index)].get();
}

TSCToolbar* TSCToolbarManager::AddToolbar(std::unique_ptr<TSCToolbar> bar) {
  bar->tools_ = &tools_;
  // The counter only moves forward here, and RemoveToolbar does not give a number back.
  bar->number_ = nextNumber_++;
  bars_.push_back(std::move(bar));
  return bars_.back().get();
}

// Ownership passes to the caller; ignoring the result frees the bar with its panel and links. A
// bar unknown to the manager gives nil.
std::unique_ptr<TSCToolbar> TSCToolbarManager::RemoveToolbar(TSCToolbar* bar) {
  auto it = std::find_if(bars_.begin(), bars_.end(),
                         [bar](const std::unique_ptr<TSCToolbar>& b) { return b.get() == bar; });
  if (it == bars_.end()) return nullptr;
  std::unique_ptr<TSCToolbar> taken = std::move(*it);
  bars_.erase(it);
  return taken;
}

void TSCToolbarManager::LoadFromCell(PCell cell) {
  // The present bars go first, so a nil or non-object cell leaves the manager with no bars.
  bars_.clear();
  if (cell == nullptr || CellGetType(cell) != CELL_OBJECT) return;
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(cell, false);
  const int32_t count = maker->ChildCount(1);
  maker->Enter(1);
  for (int32_t i = 1; i <= count; ++i) {
    if (maker->GetCell(i) == nullptr) continue;
    TSCToolbar* bar = AddToolbar(std::make_unique<TSCToolbar>());
    maker->Enter(i);
    bar->LoadFromMaker(*maker);
    maker->Leave();
  }
  maker->Leave();
  // Applied after the loop because AddToolbar advances the counter for each loaded bar; without a
  // stored value the advanced counter stays.
  if (maker->GetCell(2) != nullptr) nextNumber_ = maker->ReadInt(2);
}

// Mirrors LoadFromCell: value 1 holds the bars numbered from 1, value 2 the next number. Saving a
// bar also refreshes the kept state of its links.
PCell TSCToolbarManager::SaveToCell() {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  maker->Enter(1);
  int32_t index = 0;
  for (const auto& bar : bars_) {
    maker->Enter(++index);
    bar->SaveToMaker(*maker);
    maker->Leave();
  }
  maker->Leave();
  maker->WriteInt(2, nextNumber_);
  return maker->ExtractObj(true);
}

void TSCToolbarManager::RealizeAll() {
  for (const auto& bar : bars_) bar->Realize();
}

// --- Registration -------------------------------------------------------------------

void RegisterToolBars() {
  static bool registered = false;
  if (registered) return;
  if (TClassList* registry = GlobalClassRegistry()) {
    registry->RegisterClasses({&TDockToolbar::StaticClass()});
    // Set only once a registry was there, so a call made before it exists can be repeated later.
    registered = true;
  }
}

}  // namespace zn
