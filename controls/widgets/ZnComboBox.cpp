// The popup panel, the combo boxes and the combo button.
#include "controls/widgets/ZnComboBox.h"

#include <algorithm>

#include "controls/platform/Windows.h"
#include "controls/widgets/ZnStoredTexts.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

bool IsButtonDown(uint32_t msg) { return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN; }
bool IsButtonUp(uint32_t msg) { return msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP; }
// The keyboard messages, WM_KEYDOWN to WM_SYSDEADCHAR.
constexpr uint32_t kLastKeyMessage = 0x0109;
bool IsKeyMessage(uint32_t msg) { return msg >= WM_KEYDOWN && msg <= kLastKeyMessage; }

// Clears csCaptureMouse on the control and every window control below it.
void StopCapturing(TWinControl& control) {
  control.SetControlStyle(control.ControlStyle() & ~csCaptureMouse);
  for (int32_t i = 0; i < control.ControlCount(); ++i)
    if (auto* child = dynamic_cast<TWinControl*>(control.Controls(i))) StopCapturing(*child);
}

}  // namespace

// --- TZnCtlPopupPanel ---------------------------------------------------------------------

TZnCtlPopupPanel::TZnCtlPopupPanel(TComponent* owner) : TZnCustomPanel(owner) {
  SetOptions(Options() | opNoContentSize | opNoBackground);
  SetFrameWidth(1);
  SetVisible(false);
}

TZnCtlPopupPanel::~TZnCtlPopupPanel() {
  MarkDestroying();
  if (captureTarget_ != nullptr) captureTarget_->TComponent::RemoveFreeNotification(this);
  // Cleared directly, not through SetCaptureTarget, so the child gets no WM_CAPTURECHANGED from a
  // popup that is going away.
  captureTarget_ = nullptr;
  content_ = nullptr;
}

void TZnCtlPopupPanel::CreateParams(TControlParams& params) {
  TZnCustomPanel::CreateParams(params);
  // Style and ExStyle are assigned outright, which drops the bits the base class set; only
  // ClassStyle is added to.
  params.Style = WS_POPUP;
  // Kept as styles only: the window layer saves no bits and draws no shadow.
  params.ClassStyle |= CS_SAVEBITS | CS_DROPSHADOW;
  params.ExStyle = WS_EX_TOPMOST;
}

void TZnCtlPopupPanel::Notification(TComponent* component, TComponentOperation operation) {
  TZnCustomPanel::Notification(component, operation);
  if (operation != opRemove) return;
  // The content panel can itself be the capture target, so both pointers are tested, and neither
  // is used to send a message to the control being removed.
  if (component == captureTarget_) captureTarget_ = nullptr;
  if (component == content_) content_ = nullptr;
}

void TZnCtlPopupPanel::Prepare() {
  Handle();
  StopCapturing(*this);
  SetCaptureTarget(nullptr);
  if (ControlCount() == 0) return;
  auto* content = dynamic_cast<TZnCustomPanel*>(Controls(0));
  // ShowUnder calls Prepare first, so a first child that is not a panel raises here before the
  // popup is placed or shown.
  if (content == nullptr) throw EInvalidCast();
  // The free notification moves only when the content changes; reopening with the same child does
  // not ask for it again.
  if (content_ != content) {
    if (content_ != nullptr) content_->TComponent::RemoveFreeNotification(this);
    content_ = content;
    content_->TComponent::FreeNotification(this);
  }
  content_->SetOptions((content_->Options() & ~opFocusable) | opAlwaysFocused);
}

void TZnCtlPopupPanel::GetSize(TSize& size) {
  size = TSize{Width(), Height()};
  if (OnGetSize) OnGetSize(this, size);
}

void TZnCtlPopupPanel::ShowUnder(TControl& control) {
  Prepare();
  const TPoint corner = control.ClientToScreen(TPoint{0, 0});
  const TSize fitted = CalcAutoSize();
  TSize asked{0, 0};
  GetSize(asked);
  // The width is the largest of the fitted width, the asked width and the control's: 80, 120 and
  // 150 give 150. Without an OnGetSize handler the asked size is the popup's present one, so it
  // does not shrink on reopening.
  int32_t width = std::max(fitted.cx, asked.cx);
  const int32_t height = std::max(fitted.cy, asked.cy);
  width = std::max(width, control.Width());
  const TRect work = GetScreenRect(true);
  // With the work area ending at 1000, a control at y 900, 25 high, and a popup 200 high, 900 + 25
  // + 200 = 1125 does not fit, so the top is 900 - 200 = 700. At y 700 the sum is 925 and the top
  // is 725. A sum equal to the bottom still opens below.
  const int32_t top =
      corner.Y + control.Height() + height > work.Bottom ? corner.Y - height : corner.Y + control.Height();
  SetBounds(corner.X, top, width, height);
  pressSeen_ = false;
  SetVisible(true);
  if (!Visible() || !HandleAllocated()) return;
  SetMouseCapture(this);
}

void TZnCtlPopupPanel::Close() {
  // Hidden before the capture is released: the release can bring WM_CAPTURECHANGED to WndProc,
  // which closes the popup while it is visible, so the other order would enter Close again and
  // fire OnClose twice.
  SetVisible(false);
  SetCaptureTarget(nullptr);
  // Released only while the popup still holds it; after a loss to another window, a release here
  // would take the capture from its new holder.
  if (HandleAllocated() && MouseCaptureControl() == this) SetMouseCapture(nullptr);
  pressSeen_ = false;
  if (OnClose) OnClose(this);
}

TWinControl* TZnCtlPopupPanel::FindIn(const TWinControl& parent, const TPoint& screen) {
  for (int32_t i = 0; i < parent.ControlCount(); ++i) {
    auto* child = dynamic_cast<TWinControl*>(parent.Controls(i));
    if (child == nullptr) continue;
    // The child's own children are tried before its rectangle is tested, which makes the deepest
    // match win. The parent passed in is never returned, so a point on the popup's bare surface
    // gives nil and the popup handles the message itself.
    if (TWinControl* deeper = FindIn(*child, screen)) return deeper;
    if (IsShowingChain(child) && PtInRect(child->ClientRect(), child->ScreenToClient(screen))) return child;
  }
  return nullptr;
}

TWinControl* TZnCtlPopupPanel::FindControlAt(const TPoint& screen) const { return FindIn(*this, screen); }

void TZnCtlPopupPanel::SetCaptureTarget(TWinControl* control) {
  if (control == captureTarget_) return;
  TWinControl* old = captureTarget_;
  if (old != nullptr) old->TComponent::RemoveFreeNotification(this);
  // The field changes before the old target is told, so code that runs on WM_CAPTURECHANGED
  // already sees the new target, and a nested call with the same control returns at once.
  captureTarget_ = control;
  if (control != nullptr) control->TComponent::FreeNotification(this);
  if (old != nullptr) {
    TMessage m;
    m.Msg = WM_CAPTURECHANGED;
    m.WParam = 0;
    m.LParam = control != nullptr ? static_cast<intptr_t>(control->HandleOrZero()) : 0;
    m.Result = 1;
    old->WndProc(m);
  }
}

void TZnCtlPopupPanel::RouteMouse(TMessage& m) {
  // The wheel carries screen coordinates already.
  const TPoint screen = m.Msg == WM_MOUSEWHEEL ? TPoint{ParamX(m.LParam), ParamY(m.LParam)}
                                               : ClientToScreen(TPoint{ParamX(m.LParam), ParamY(m.LParam)});
  TWinControl* target = captureTarget_;
  // Without a held target the child under the pointer is looked up for this one message; only a
  // button press makes it stay the target.
  if (target == nullptr) {
    target = FindControlAt(screen);
    if (IsButtonDown(m.Msg)) SetCaptureTarget(target);
  }
  // A wheel the target does not take comes back up through its parents' default
  // handling: that one is the popup's own, not routed again.
  if (target != nullptr && m.Msg == WM_MOUSEWHEEL && routingWheel_) target = nullptr;
  if (target != nullptr) {
    // The point goes through screen coordinates: with the popup's client origin at screen (100,
    // 200) and the child's at (110, 230), popup point (15, 40) is screen (115, 240) and reaches
    // the child as (5, 10).
    const TPoint local = target->ScreenToClient(screen);
    // Kept apart because m.Msg is set to 0 below, before the tests for button up and down.
    const uint32_t msg = m.Msg;
    if (msg != WM_MOUSEWHEEL) m.LParam = MakePointParam(local.X, local.Y);
    if (msg == WM_MOUSEWHEEL) {
      routingWheel_ = true;
      try {
        target->WndProc(m);
      } catch (...) {
        // Cleared on an exception too: left set, it would take the target from every later wheel
        // message, and no child would scroll.
        routingWheel_ = false;
        throw;
      }
      routingWheel_ = false;
    } else {
      target->WndProc(m);
    }
    // Tells WndProc that a child has had the message, so the popup's own handling is skipped. A
    // message without a target keeps its number and goes on to the panel.
    m.Msg = 0;
    // Dropped only after the target has handled the release, so it sees the button go up before it
    // hears WM_CAPTURECHANGED.
    if (IsButtonUp(msg) && captureTarget_ != nullptr) SetCaptureTarget(nullptr);
    // A press given to a child does not reach the popup's MouseDown, so it is noted here as well.
    if (IsButtonDown(msg)) pressSeen_ = true;
  }
}

void TZnCtlPopupPanel::WndProc(TMessage& m) {
  if (m.Msg >= WM_MOUSEMOVE && m.Msg <= WM_MOUSEWHEEL && !IsDestroyingControl()) {
    RouteMouse(m);
    if (m.Msg == 0) return;
  } else if (IsKeyMessage(m.Msg) && content_ != nullptr) {
    // Unlike a routed mouse message, a key also goes on to the panel's own handling below, in the
    // state the content left it.
    content_->WndProc(m);
  } else if (m.Msg == WM_CAPTURECHANGED && Visible() && !IsDestroyingControl()) {
    // Another window took the capture.
    Close();
    m.Result = 1;
    return;
  } else if (m.Msg == CM_CHILDKEY) {
    const uintptr_t key = m.WParam;
    // The arrow codes are consecutive, 0x25 to 0x28, so the range covers left, up, right and down.
    if (key == VK_ESCAPE || (key >= VK_LEFT && key <= VK_DOWN)) {
      m.Result = 0;
      return;
    }
  }
  TZnCustomPanel::WndProc(m);
}

void TZnCtlPopupPanel::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  pressSeen_ = true;
  TZnCustomPanel::MouseDown(button, shift, x, y);
}

void TZnCtlPopupPanel::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomPanel::MouseUp(button, shift, x, y);
  // The inherited handling may already have closed the popup; closing it again would fire OnClose
  // a second time.
  if (IsDestroyingControl() || !Visible()) return;
  // The capture brings releases from outside the window too, with coordinates relative to the
  // client area: x = -5 lies to the left of the popup and closes it.
  if (pressSeen_ && !PtInRect(ClientRect(), TPoint{x, y})) Close();
}

// --- TZnCustomComboBox ----------------------------------------------------------------------

TZnCustomComboBox::TZnCustomComboBox(TComponent* owner) : TZnCustomData(owner) {
  SetShowButton(true);
  if (TZnButton* button = FirstButton()) {
    button->Image().SetImageName("res>ctl_combo_down");
    button->Image().SetStyle(0);
    button->Toggle = true;
  }
  popup_ = new TZnCtlPopupPanel(this);
  popup_->OnClose = [this](TObject*) { PopupClosed(); };
  // PopupGetSize calls the virtual GetPopupSize, so a derived combo box sizes its popup by
  // overriding that method and leaves this handler alone.
  popup_->OnGetSize = [this](TObject*, TSize& size) { PopupGetSize(size); };
  Constraints().SetMaxHeight(25);
  // Matches the initial dropOnClick_ of 1; SetDropOnClick returns early for an unchanged flag and
  // would not set the cursor.
  Cursor().SetKind(2);
}

TZnCustomComboBox::~TZnCustomComboBox() {
  MarkDestroying();
  // The popup is the combo box's component: it goes with it, without telling it.
  if (popup_ != nullptr) {
    // Both handlers capture this, and the popup is destroyed only after this body has run, so a
    // late call would reach a partly destroyed combo box.
    popup_->OnClose = nullptr;
    popup_->OnGetSize = nullptr;
  }
}

void TZnCustomComboBox::SetDropOnClick(uint8_t flag) {
  if (flag == dropOnClick_) return;
  dropOnClick_ = flag;
  Cursor().SetKind(flag != 0 ? 2 : 0);
}

void TZnCustomComboBox::DropDown() {
  // Fired before the popup is measured and placed, so a handler can still fill the list and have
  // its items counted in the popup's size.
  if (OnDropDown) OnDropDown(this);
  if (TZnButton* button = FirstButton()) button->SetDown(true);
  popup_->ShowUnder(*this);
}

void TZnCustomComboBox::CloseUp() { popup_->Close(); }

bool TZnCustomComboBox::IsDroppedDown() const { return popup_ != nullptr && popup_->Visible(); }

void TZnCustomComboBox::GetPopupSize(TSize& size) {
  const TRect work = GetScreenRect(true);
  // Zero asks for no width of its own: ShowUnder still widens the popup to its fitted width and to
  // the combo box. For the height, a work area from 0 to 1040 gives 520.
  size.cx = 0;
  size.cy = std::max(work.Bottom - work.Top, 0) / 2;
}

void TZnCustomComboBox::PopupClosed() {
  if (IsDestroyingControl()) return;
  if (TZnButton* button = FirstButton()) button->SetDown(false);
  AfterCloseUp();
}

void TZnCustomComboBox::DoButtonClick() {
  TZnCustomData::DoButtonClick();
  // Tested after the inherited click, whose event handler may have opened the popup already or
  // begun to destroy the combo box.
  if (!IsDroppedDown() && !IsDestroyingControl()) DropDown();
}

void TZnCustomComboBox::WndProc(TMessage& m) {
  // Enter has to be caught before the key forwarding below, which would hand it to the popup's
  // content while the list is open.
  if ((m.Msg == WM_KEYDOWN || m.Msg == WM_KEYUP) && m.WParam == VK_RETURN) {
    TZnCustomData::WndProc(m);
    return;
  }
  if ((m.Msg == WM_KEYDOWN || m.Msg == WM_KEYUP) && m.WParam == VK_ESCAPE && IsDroppedDown()) {
    // Only the press closes: the release of an Escape that closed the search editor
    // (which gave the focus back) leaves the list open.
    if (m.Msg == WM_KEYDOWN) CloseUp();
    m.Result = 1;
    return;
  }
  if ((IsKeyMessage(m.Msg) || m.Msg == WM_MOUSEWHEEL) && IsDroppedDown()) {
    if (TZnCustomPanel* content = popup_->Content()) content->WndProc(m);
    // Marked as handled even when the popup has no content, so keys do not reach the edit part
    // while the popup is open.
    m.Result = 1;
    return;
  }
  if (m.Msg == CM_CHILDKEY) {
    const uintptr_t key = m.WParam;
    const bool shifted = (KeyShift() & ssShift) != 0;
    if (key == VK_RETURN || (shifted && (key == VK_UP || key == VK_DOWN))) {
      m.Result = 0;
      return;
    }
  }
  TZnCustomData::WndProc(m);
}

void TZnCustomComboBox::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomData::MouseDown(button, shift, x, y);
  if (IsDestroyingControl() || dropOnClick_ == 0 || button != mbLeft || IsDroppedDown() || !ShowButton()) return;
  TZnButton* dropButton = FirstButton();
  // SetListEnabled(false) hides this button, which also stops a click on the edit part from
  // opening the list.
  if (dropButton == nullptr || !dropButton->Visible()) return;
  if ((Options() & opDesign) != 0 && ControlsDesignMode()) return;
  DropDown();
}

bool TZnCustomComboBox::KeepsPopupOnExit(const TWinControl*) const { return false; }

void TZnCustomComboBox::DoExit() {
  TZnCustomData::DoExit();
  if (IsDestroyingControl() || !IsDroppedDown()) return;
  if (KeepsPopupOnExit(TWinControl::FocusedControl())) return;
  CloseUp();
}

// --- TZnComboList ---------------------------------------------------------------------------------

// The drop-down list: tells its combo box of every item that leaves it, so that the
// selection never points at a freed item.
class TZnComboList : public TZnTree {
  ZN_CLASS(TZnComboList, TZnTree)

 public:
  explicit TZnComboList(TZnComboBox& combo) : TZnTree(&combo), combo_(&combo) {}
  // Called from the combo box's destructor: the list is freed later, with the components, and the
  // items it then deletes must not report to a combo box whose own part is gone.
  void Forget() { combo_ = nullptr; }

  void ItemDeleting(TZnCustomTreeItem& item) override {
    if (combo_ != nullptr) combo_->ItemLeaving(item);
    TZnTree::ItemDeleting(item);
  }

 private:
  TZnComboBox* combo_;
};

// --- TZnComboBox ------------------------------------------------------------------------------------

TZnComboBox::TZnComboBox(TComponent* owner) : TZnCustomComboBox(owner) {
  TZnLayout* layout = TZnLayout::CreateFor(&Popup(), false, lkColumn);
  layout->SetMargin(0);
  list_ = new TZnComboList(*this);
  // The combo box owns the list, but the popup is its parent, which is how Prepare finds it and
  // makes it the content that receives the keys.
  list_->SetParent(&Popup());
  list_->SetLayout(layout);
  list_->SetFrame(fsSolid);
  list_->SetFrameWidth(0);
  list_->SetListStyle();
  list_->Properties().OnClick = [this](TObject*, const TZnClickRecord& record) { TreeClick(record); };
  list_->OnMouseMove = [this](TControl&, TShiftState, int32_t x, int32_t y) { TreeMouseMove(x, y); };
  // Typed search runs through the combo box's caption editor instead, which calls the list's
  // QuickSearch from SearchChanged.
  list_->QuickSearchAction().SetEnabled(false);
  // The setters do nothing for an unchanged value, so the initial states of editable_ and
  // listEnabled_ are applied by calling the update methods directly.
  UpdateEditable();
  UpdateButton();
}

TZnComboBox::~TZnComboBox() {
  MarkDestroying();
  // The list goes with the combo box's components, after this body.
  if (list_ != nullptr) {
    list_->Forget();
    list_->Properties().OnClick = nullptr;
    list_->OnMouseMove = nullptr;
  }
  // Set directly, so that no SelectionChanged and no OnItemChange run during destruction.
  selected_ = nullptr;
  if (searchEditor_ != nullptr) {
    searchEditor_->OnChange = nullptr;
    searchEditor_->OnEditEnd = nullptr;
  }
}

TZnTree& TZnComboBox::List() const { return *list_; }

TZnTreeItemList& TZnComboBox::Items() const { return list_->Items(); }

void TZnComboBox::SetEditable(bool flag) {
  if (flag == editable_) return;
  editable_ = flag;
  UpdateEditable();
}

void TZnComboBox::SetListEnabled(bool flag) {
  if (flag == listEnabled_) return;
  listEnabled_ = flag;
  UpdateButton();
}

void TZnComboBox::UpdateEditable() {
  // Three settings follow the one flag: a combo box that is not editable drops its list on a
  // click, is read-only and does not start an edit by itself; an editable one is the reverse.
  SetDropOnClick(editable_ ? 0 : 1);
  SetOptions(editable_ ? (Options() & ~opReadOnly) : (Options() | opReadOnly));
  AutoEdit = editable_ ? 1 : 0;
}

void TZnComboBox::UpdateButton() {
  if (TZnButton* button = FirstButton()) button->SetVisible(listEnabled_);
  Realign();
  Invalidate();
}

TZnTreeItem* TZnComboBox::AddItem(std::string_view caption, std::string_view imageName, intptr_t data) {
  TZnTreeItem* item = TZnTreeItem::Create(list_, caption, imageName);
  item->TagObject = data;
  return item;
}

void TZnComboBox::AddStrings(const std::vector<std::string>& strings) {
  for (const std::string& s : strings) AddItem(s, "", 0);
}

void TZnComboBox::GetStrings(std::vector<std::string>& strings) const {
  TZnTreeItemList& items = Items();
  for (int32_t i = 0; i < items.Count(); ++i)
    if (auto* item = dynamic_cast<TZnTreeItem*>(items.GetItem(i))) strings.push_back(item->GetText().Text());
}

TZnTreeItem* TZnComboBox::FindByText(std::string_view text) const {
  TZnTreeItemList& items = Items();
  for (int32_t i = 0; i < items.Count(); ++i) {
    auto* item = dynamic_cast<TZnTreeItem*>(items.GetItem(i));
    if (item != nullptr && item->GetText().Text() == text) return item;
  }
  return nullptr;
}

void TZnComboBox::SetSelected(TZnTreeItem* item) {
  if (item == selected_) return;
  selected_ = item;
  SelectionChanged();
}

void TZnComboBox::SelectFirst() {
  if (Items().Count() > 0) SetItemIndex(0);
}

int32_t TZnComboBox::GetItemIndex() const { return selected_ != nullptr ? selected_->GetIndex() : -1; }

void TZnComboBox::SetItemIndex(int32_t index) {
  if (index < 0) {
    SetSelected(nullptr);
    return;
  }
  auto* item = dynamic_cast<TZnTreeItem*>(Items().GetItem(index));
  if (item == nullptr) throw EInvalidCast();
  SetSelected(item);
}

void TZnComboBox::SelectStep(int32_t step) {
  TZnCustomTreeItem* next = nullptr;
  if (selected_ != nullptr) {
    next = step < 0 ? selected_->GetPrevShown() : selected_->GetNextShown();
  } else if (Items().Count() > 0) {
    next = Items().GetItem(0);
  }
  if (auto* item = dynamic_cast<TZnTreeItem*>(next)) SetSelected(item);
}

// Zero stands both for no selection and for an item whose data is 0, such as those AddStrings
// makes.
intptr_t TZnComboBox::SelectedData() const { return selected_ != nullptr ? selected_->TagObject : 0; }

// Without a match the selection stays as it is; SelectByText behaves the same way.
void TZnComboBox::SelectByData(intptr_t data) {
  if (auto* item = dynamic_cast<TZnTreeItem*>(Items().FindByData(data))) SetSelected(item);
}

void TZnComboBox::SelectByText(std::string_view text) {
  if (TZnTreeItem* item = FindByText(text)) SetItemIndex(item->GetIndex());
}

std::string TZnComboBox::GetText() const { return Text().Text(); }

void TZnComboBox::Clear() {
  // Deselecting first reports the change once, while the items still exist; ItemLeaving then finds
  // none of them selected and stays silent as they go.
  SetSelected(nullptr);
  Items().Clear();
}

void TZnComboBox::ItemLeaving(TZnCustomTreeItem& item) {
  if (static_cast<TZnCustomTreeItem*>(selected_) != &item) return;
  // Without a repaint of a half-freed list: the display follows at once.
  SetSelected(nullptr);
}

void TZnComboBox::SelectionChanged() {
  if (selected_ != nullptr) {
    Image().Assign(&selected_->GetImage());
    Text().SetText(selected_->GetText().Text());
    if (editable_ && Focused()) Text().SelectAll();
  } else {
    Image().Clear();
    Text().Clear();
  }
  // Fired after the edit part has been updated, so a handler that calls GetText reads the new
  // caption.
  if (OnItemChange) OnItemChange(this);
}

void TZnComboBox::ListItemChosen() {
  TZnCustomTreeItem* focused = list_->FocusedItem();
  if (focused == nullptr) {
    // Nothing to choose (the pointer left the rows, or the list is empty): the selection,
    // the display and OnItemChange stay as they were.
    CloseUp();
    return;
  }
  auto* item = dynamic_cast<TZnTreeItem*>(focused);
  if (item == nullptr) throw EInvalidCast();
  // Cleared first, so that choosing the selected item reports it again.
  selected_ = nullptr;
  // OnItemChange fires from here while the list is still open; the button goes up and a running
  // search editor closes only with the CloseUp that follows.
  SetSelected(item);
  CloseUp();
}

void TZnComboBox::DropDown() {
  TZnCustomComboBox::DropDown();
  // The pointer and the typed search move the list's own selection without touching selected_, so
  // each opening sets it back to the combo box's item, or to none.
  list_->SetSelected(selected_);
}

void TZnComboBox::AfterCloseUp() {
  TZnCustomComboBox::AfterCloseUp();
  // An accepted search arrives here from the editor's own OnEditEnd, by way of ListItemChosen and
  // CloseUp, so an editor that is already closed must not be closed again.
  if (searchEditor_ != nullptr && !searchEditor_->Closed()) searchEditor_->Close();
}

void TZnComboBox::GetPopupSize(TSize& size) {
  TZnCustomComboBox::GetPopupSize(size);
  const TSize extent = list_->CalcItemsExtent();
  // With items 120 wide and 300 high, a scroll bar 16 thick and a height limit of 520, the popup
  // asks for 120 + 16 + 2 = 138 by 302. Items 900 high are held to 520.
  size.cx = std::max(size.cx, extent.cx + list_->VertScroll().Thickness() + 2);
  size.cy = std::min(size.cy, extent.cy + 2);
}

TZnCustomTreeItem* TZnComboBox::ListItemAtScreen(const TPoint& screen) const {
  return list_->ItemAt(list_->ClientPanel().ScreenToClient(screen));
}

void TZnComboBox::TreeClick(const TZnClickRecord& record) {
  TZnCustomTreeItem* item = ListItemAtScreen(record.ScreenPoint);
  if (item == nullptr) return;
  // A click on a row chooses it only for this hit result; any other leaves the list open and the
  // selection unchanged.
  if (item->HitTest(list_->ClientPanel().ScreenToClient(record.ScreenPoint)) == 2) ListItemChosen();
}

// Hovering moves only the list's highlight. The combo box's selection and OnItemChange wait until
// ListItemChosen.
void TZnComboBox::TreeMouseMove(int32_t x, int32_t y) {
  // The tree's own ClientToScreen takes points of its client panel: this one is the tree's.
  list_->SetSelected(ListItemAtScreen(list_->TControl::ClientToScreen(TPoint{x, y})));
}

void TZnComboBox::KeyDown(uint16_t& key, TShiftState shift) {
  if ((key == VK_UP || key == VK_DOWN) && listEnabled_ && !IsDroppedDown()) SelectStep(key == VK_UP ? -1 : 1);
  if (key == VK_RETURN && (shift & (ssShift | ssAlt | ssCtrl)) == 0) {
    if (listEnabled_) {
      if (IsDroppedDown()) {
        ListItemChosen();
      } else {
        DropDown();
      }
    }
    // Plain Enter is used up even when the list is disabled, so the inherited handler receives key
    // 0.
    key = 0;
  }
  TZnCustomComboBox::KeyDown(key, shift);
}

bool TZnComboBox::KeepsPopupOnExit(const TWinControl* newFocus) const {
  auto* editor = dynamic_cast<const TZnCaptionEditor*>(newFocus);
  // The target is compared as well: a caption editor opened over another control does not keep
  // this list open.
  return editor != nullptr && editor->Target() == this;
}

void TZnComboBox::Notification(TComponent* component, TComponentOperation operation) {
  TZnCustomComboBox::Notification(component, operation);
  if (operation == opRemove && component == searchEditor_) searchEditor_ = nullptr;
}

bool TZnComboBox::TypedSearch(uint16_t key) {
  const int32_t c = TranslateKey(key, GetShiftState());
  // Refuses control characters and negative results: Backspace gives 0x08 and is left to the
  // normal handling, while a space, 0x20, starts a search.
  if (c < 0x20) return false;
  auto* editor = dynamic_cast<TZnCaptionEditor*>(EditCaption(nullptr));
  if (editor == nullptr) return false;
  searchEditor_ = editor;
  // The search text never becomes the combo box's own.
  editor->WriteBack = false;
  editor->OnChange = [this](TObject*, TObject*) { SearchChanged(); };
  editor->OnEditEnd = [this](TObject*, uint8_t code) { SearchEnded(code); };
  if (!IsDroppedDown()) DropDown();
  // Injected last, once the editor exists and its handlers are set, so that the first character
  // already runs SearchChanged. The caller marks the original key as handled, which keeps it from
  // acting twice.
  InjectKey(key);
  return true;
}

void TZnComboBox::SearchChanged() {
  if (searchEditor_ != nullptr) list_->QuickSearch(searchEditor_->Text().Text());
}

void TZnComboBox::SearchEnded(uint8_t code) {
  // Bit 0 marks an accepted end: codes 1 and 3 choose, 0 and 2 do not. If the list has no selected
  // item, nothing is chosen and the list stays open.
  if ((code & 1) != 0 && list_->GetSelected() != nullptr) ListItemChosen();
}

void TZnComboBox::WndProc(TMessage& m) {
  // Enter in the open list is its choice, before an edit of the edit part can take it.
  if (m.Msg == WM_KEYDOWN && m.WParam == VK_RETURN && listEnabled_ && IsDroppedDown() && GetShiftState() == 0 &&
      !IsDestroyingControl()) {
    ListItemChosen();
    m.Result = 1;
    return;
  }
  // A closed editable combo box is left out, so that its keys go to the edit part. TypedSearch
  // stands last in the condition because it opens the editor and the list as it runs; when it
  // returns false the key takes the normal path.
  if (m.Msg == WM_KEYDOWN && listEnabled_ && (!editable_ || IsDroppedDown()) && !IsDestroyingControl() &&
      TypedSearch(static_cast<uint16_t>(m.WParam))) {
    m.Result = 1;
    return;
  }
  TZnCustomComboBox::WndProc(m);
}

// --- TZnStoredTextComboBox ------------------------------------------------------------------------

TZnStoredTextComboBox::TZnStoredTextComboBox(TComponent* owner) : TZnComboBox(owner) { SetEditable(true); }

std::string TZnStoredTextComboBox::StoreKey() const { return "Combo_" + StoreName; }

void TZnStoredTextComboBox::LoadItems() {
  TConfigStore store(StoreKey());
  // Every child is read before any is added: a damaged block adds nothing.
  AddStrings(ReadTextBlock(store.ReadCell("Items")));
}

void TZnStoredTextComboBox::SaveItems() {
  // At most 11 captions: children 1 to 11.
  constexpr int32_t kStoredCount = 11;
  std::vector<std::string> captions;
  // New texts enter at index 0, so with 14 items the limit keeps indexes 0 to 10 and leaves out
  // the last three.
  const int32_t count = std::min(Items().Count(), kStoredCount);
  for (int32_t k = 0; k < count; ++k) {
    auto* item = dynamic_cast<TZnTreeItem*>(Items().GetItem(k));
    captions.push_back(item != nullptr ? item->GetText().Text() : std::string());
  }
  TConfigStore store(StoreKey());
  store.WriteCell("Items", MakeTextBlock(captions));
}

void TZnStoredTextComboBox::AddToHistory(std::string_view text) {
  const std::string trimmed = Trim(text);
  // A text the list already has keeps its place; it is not moved to the top.
  if (trimmed.empty() || FindByText(trimmed) != nullptr) return;
  AddItem(trimmed, "", 0)->SetIndex(0);
}

void TZnStoredTextComboBox::EditEnded(uint8_t code) {
  TZnComboBox::EditEnded(code);
  // The inherited handling comes first, and it may begin to destroy the control, hence the test.
  // Only the list in memory changes here; the store is written when SaveItems is called.
  if ((code & 1) != 0 && !IsDestroyingControl()) AddToHistory(GetText());
}

// --- TZnCustomComboButton -----------------------------------------------------------------------

TZnCustomComboButton::TZnCustomComboButton(TComponent* owner) : TZnButton(owner) {
  popup_ = new TZnCtlPopupPanel(this);
  popup_->OnClose = [this](TObject*) { PopupClosed(); };
}

TZnCustomComboButton::~TZnCustomComboButton() {
  MarkDestroying();
  if (popup_ != nullptr) popup_->OnClose = nullptr;
}

void TZnCustomComboButton::DropDown() { popup_->ShowUnder(*this); }

// This is the call that closes the popup. CloseUp is the hook that PopupClosed runs afterwards,
// unlike in the combo box, where CloseUp does the closing.
void TZnCustomComboButton::ClosePopup() { popup_->Close(); }

void TZnCustomComboButton::PopupClosed() {
  if (IsDestroyingControl()) return;
  SetDown(false);
  Toggle = false;
  CloseUp();
}

void TZnCustomComboButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnButton::MouseDown(button, shift, x, y);
  if (IsDestroyingControl()) return;
  DropDown();
  // Set after the popup has opened, and undone by PopupClosed however the popup closes, so the
  // button stays down for as long as the popup shows.
  Toggle = true;
  SetDown(true);
}

}  // namespace zn
