// The tab button, the tab control and the page control.
#include <algorithm>

#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {

namespace {

constexpr TColor kCurrentTabColor = 0xE0E0E0;
constexpr TColor kOtherTabColor = 0xC0C0C0;
constexpr TColor kPageColor = 0xF0F0F0;

}  // namespace

// --- TZnTab ----------------------------------------------------------------------------------

TZnTab::TZnTab(TComponent* owner) : TZnImagePanel(owner) {
  SetSkinType(skTab);
  SetFrame(fsRaised);
  SetSides(fsLeft | fsTop | fsRight);
  SetBounds(Left(), Top(), 50, 20);
  SetOptions(Options() | opFocusable | opFullRepaint);
  Image().SetStyle(9);
  Image().SetBorder(2);
  SetColor(kOtherTabColor);
}

// Gives nullptr without a parent or under a parent of another class; the methods below test for
// that.
TZnTabControl* TZnTab::TabControl() const { return dynamic_cast<TZnTabControl*>(Parent()); }

bool TZnTab::IsCurrent() const {
  const TZnTabControl* control = TabControl();
  return control != nullptr && control->CurrentTab() == this;
}

int32_t TZnTab::TabIndex() const {
  const TZnTabControl* control = TabControl();
  return control != nullptr ? control->IndexOfTab(this) : -1;
}

TControl* TZnTab::Page() const {
  const TZnTabControl* control = TabControl();
  // A tab and its page are paired only by having the same position in the control's two lists. An
  // index of -1 gives nullptr.
  return control != nullptr ? control->Pages(TabIndex()) : nullptr;
}

void TZnTab::MakeCurrent() {
  if (TZnTabControl* control = TabControl(); control != nullptr && !IsCurrent()) control->SelectTab(this);
}

void TZnTab::FocusChanged() {
  TZnImagePanel::FocusChanged();
  // Focus selects the tab, whether it came by mouse, keyboard or code.
  if (!IsDestroyingControl() && Focused()) MakeCurrent();
}

void TZnTab::PaintForeground(TCanvas& canvas) {
  // The colour follows the tab state; set here too for a tab painted before its control
  // refreshed it.
  const TColor color = IsCurrent() ? kCurrentTabColor : kOtherTabColor;
  if (Color() != color) SetColor(color);
  TZnImagePanel::PaintForeground(canvas);
}

TSize TZnTab::GetContentSize() const {
  TSize size = TZnImagePanel::GetContentSize();
  size.cx += 8;
  return size;
}

void TZnTab::SaveProps(TObjMaker& block) {
  TZnImagePanel::SaveProps(block);
  TComponentSaver saver(block);
  // Written only when set; LoadProps takes a missing value as false.
  if (Selected) saver.WriteValue("Selected", BoolToCell(-1));
}

void TZnTab::LoadProps(TObjMaker& block) {
  TZnImagePanel::LoadProps(block);
  TComponentSaver saver(block);
  PCell cell = saver.ReadValue("Selected");
  Selected = cell != nullptr && CellToBool(cell, false);
}

void TZnTab::KeyDown(uint16_t& key, TShiftState shift) {
  TZnImagePanel::KeyDown(key, shift);
  TZnTabControl* control = TabControl();
  if (control == nullptr || IsDestroyingControl()) return;
  if (key == VK_LEFT || key == VK_RIGHT) {
    const int32_t count = static_cast<int32_t>(control->tabs_.size());
    const int32_t at = TabIndex();
    if (count > 0 && at >= 0) {
      // Wraps at both ends. With three tabs, Left from 0 goes to (0 + 2) % 3 = 2 and Right from 2
      // goes to 0. Adding count first keeps the remainder from going negative.
      const int32_t to = key == VK_LEFT ? (at + count - 1) % count : (at + 1) % count;
      TZnTab* tab = control->tabs_[static_cast<size_t>(to)];
      // Selected before it is focused, so a tab that cannot take the focus still becomes current,
      // and MakeCurrent, run by the focus change, finds nothing left to do.
      control->SelectTab(tab);
      if (tab->CanFocus()) tab->SetFocus();
    }
  }
  control->TabKeyDown(key, shift);
}

// LParam holds the control the key came from, so only the tab's own arrows are kept; those of
// other controls take the normal path.
void TZnTab::WndProc(TMessage& message) {
  // The tab keeps Left and Right: they are not offered to the parents as child keys.
  if (message.Msg == CM_CHILDKEY && (message.WParam == VK_LEFT || message.WParam == VK_RIGHT) &&
      message.LParam == reinterpret_cast<intptr_t>(this)) {
    message.Result = 0;
    return;
  }
  TZnImagePanel::WndProc(message);
}

// --- TZnTabControl ----------------------------------------------------------------------------

TZnTabControl::TZnTabControl(TComponent* owner) : TZnTabControl(owner, true) {}

// Without tabs, the strip has no height and TabCount counts the pages instead, so tabIndex_ then
// simply numbers pages.
TZnTabControl::TZnTabControl(TComponent* owner, bool showTabs) : TZnCustomPanel(owner), showTabs_(showTabs) {
  SetSkinType(skPanel);
  if (showTabs) {
    SetFrame(fsRaised);
  } else {
    SetFrame(fsSolid);
    SetFrameWidth(0);
  }
}

TZnTabControl::~TZnTabControl() {
  // Never released again, so UpdatePages does nothing from here on.
  ++pageLock_;
}

TZnTab* TZnTabControl::AddTab(std::string_view caption, std::string_view imageName) {
  TAlignHold hold(*this);
  auto* tab = new TZnTab(this);
  tab->Text().SetText(caption);
  tab->Image().SetImageName(imageName);
  // With AutoTabs the page added below would get a tab of its own.
  const bool autoTabs = AutoTabs;
  AutoTabs = false;
  // The catch restores AutoTabs, which a failed insertion would otherwise leave switched off.
  try {
    // Setting the parent runs ChildInserted, which appends the tab to tabs_. It must come before
    // IndexOfTab below. If nothing was current, it also selects index 0, so the first page is
    // created visible.
    tab->SetParent(this);
    auto* page = new TZnPanel(this);
    page->SetFrameWidth(0);
    page->SetColor(kPageColor);
    page->SetVisible(IndexOfTab(tab) == tabIndex_);
    page->SetParent(this);
  } catch (...) {
    AutoTabs = autoTabs;
    throw;
  }
  AutoTabs = autoTabs;
  return tab;
}

int32_t TZnTabControl::TabCount() const {
  return static_cast<int32_t>(showTabs_ ? tabs_.size() : pages_.size());
}

TZnTab* TZnTabControl::GetTab(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(tabs_.size()) ? tabs_[static_cast<size_t>(index)] : nullptr;
}

TZnTab* TZnTabControl::CurrentTab() const { return tabIndex_ < 0 ? nullptr : GetTab(tabIndex_); }

TControl* TZnTabControl::Pages(int32_t index) const {
  return index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

TControl* TZnTabControl::CurrentPage() const { return tabIndex_ < 0 ? nullptr : Pages(tabIndex_); }

int32_t TZnTabControl::PageIndexOf(const TControl* control) const {
  const auto it = std::find(pages_.begin(), pages_.end(), control);
  return it == pages_.end() ? -1 : static_cast<int32_t>(it - pages_.begin());
}

int32_t TZnTabControl::IndexOfTab(const TZnTab* tab) const {
  const auto it = std::find(tabs_.begin(), tabs_.end(), tab);
  return it == tabs_.end() ? -1 : static_cast<int32_t>(it - tabs_.begin());
}

// An index outside the list, such as -1 for no selection, ends at the null test, so SetTabIndex
// can pass its old and new index unchecked.
void TZnTabControl::RefreshTab(int32_t index) {
  if (!showTabs_) return;
  TZnTab* tab = GetTab(index);
  if (tab == nullptr || tab->IsDestroyingControl()) return;
  const bool current = index == tabIndex_;
  // Only the current tab is a tab stop: the Tab key enters the strip there, and Left and Right
  // move within it.
  tab->SetTabStop(current);
  tab->SetVisualState(static_cast<TVisualState>(current ? tab->VisualState() | vsDown
                                                        : tab->VisualState() & ~vsDown));
  tab->SetColor(current ? kCurrentTabColor : kOtherTabColor);
  tab->Invalidate();
}

void TZnTabControl::SetTabIndex(int32_t index) {
  if (index == tabIndex_) return;
  const int32_t old = tabIndex_;
  // Stored before the two refreshes, because RefreshTab compares with tabIndex_; otherwise the old
  // tab would keep the current look.
  tabIndex_ = index;
  RefreshTab(old);
  RefreshTab(index);
  UpdatePages();
  // Fired last, so the handler finds the tabs and pages already switched.
  if (OnChange) OnChange(this);
}

// No tab, or one that is not in the list, selects -1, which hides the pages.
void TZnTabControl::SelectTab(TZnTab* tab) { SetTabIndex(tab == nullptr ? -1 : IndexOfTab(tab)); }

void TZnTabControl::SelectPage(TControl* page) { SetTabIndex(page == nullptr ? -1 : PageIndexOf(page)); }

void TZnTabControl::MovePage(TControl* page, int32_t index) {
  const int32_t from = PageIndexOf(page);
  if (from < 0) return;
  // The page was found, so PageCount is at least 1 and the upper bound is never below 0.
  const int32_t to = std::clamp(index, 0, PageCount() - 1);
  const bool wasCurrent = from == tabIndex_;
  pages_.erase(pages_.begin() + from);
  // The page has already been taken out, so the target is its final position: moving A to 2 in A,
  // B, C gives B, C, A.
  pages_.insert(pages_.begin() + to, page);
  if (from < static_cast<int32_t>(tabs_.size())) {
    TZnTab* tab = tabs_[static_cast<size_t>(from)];
    tabs_.erase(tabs_.begin() + from);
    // There can be fewer tabs than pages, so the target is limited to the end of the tab list.
    const auto at = static_cast<size_t>(std::min<int32_t>(to, static_cast<int32_t>(tabs_.size())));
    tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(at), tab);
  }
  if (wasCurrent) {
    // The index moved with the page; the old numeric index no longer names it.
    tabIndex_ = -1;
    // With the index reset to -1, SetTabIndex does not return early even when the target equals
    // the old position. OnChange therefore fires although the same page stays current.
    SetTabIndex(to);
  }
  for (int32_t i = 0; i < static_cast<int32_t>(tabs_.size()); ++i) RefreshTab(i);
  UpdatePages();
  Realign();
  Invalidate();
}

void TZnTabControl::EndPageUpdate() {
  // An end without a matching begin is ignored, so the lock cannot go negative. With nested locks
  // only the last release updates the pages.
  if (pageLock_ <= 0) return;
  if (--pageLock_ == 0) UpdatePages();
}

void TZnTabControl::UpdatePages() {
  if (pageLock_ > 0 || IsDestroyingControl()) return;
  bool shown = false;
  for (int32_t k = 0; k < PageCount(); ++k) {
    TControl* page = pages_[static_cast<size_t>(k)];
    // Read before SetVisible changes it. AlignControls places only visible pages, so a page that
    // was hidden may still have an outdated rectangle.
    if (k == tabIndex_ && !page->Visible()) shown = true;
    if (auto* panel = dynamic_cast<TZnCustomPanel*>(page)) {
      // The qualified call runs the panel's own version directly and skips any override of
      // SetVisible in the page's class.
      panel->TZnCustomPanel::SetVisible(k == tabIndex_);
    } else {
      page->SetVisible(k == tabIndex_);
    }
  }
  // A page shown now takes the inner rectangle.
  if (shown) Realign();
}

// Children are appended in order of arrival, so the lists pair up only if tabs and pages are added
// in the same order.
void TZnTabControl::ChildInserted(TControl& child) {
  auto* tab = dynamic_cast<TZnTab*>(&child);
  if (tab != nullptr) {
    tabs_.push_back(tab);
  } else {
    pages_.push_back(&child);
  }
  if (OnControlAdded) OnControlAdded(this, &child);
  if (tab == nullptr && AutoTabs && showTabs_) {
    auto* own = new TZnTab(this);
    // Kept far outside the client area until AlignControls gives the tab its place in the strip.
    own->SetBounds(-10000, -10000, own->Width(), own->Height());
    // Enters ChildInserted again for the new tab. The page is already in pages_, so both land at
    // the end of their lists, and a tab never creates another tab.
    own->SetParent(this);
  }
  // An insertion while nothing is current selects index 0, even if only the tab or only the page
  // exists so far.
  if (tabIndex_ == -1) {
    SetTabIndex(0);
  } else if (tab != nullptr) {
    RefreshTab(static_cast<int32_t>(tabs_.size()) - 1);
  }
  // During a page update the visibility is left for EndPageUpdate to set.
  if (tab == nullptr && pageLock_ == 0) {
    const bool shown = PageIndexOf(&child) == tabIndex_;
    if (child.Visible() != shown) child.SetVisible(shown);
  }
}

void TZnTabControl::ChildRemoved(TControl& child) {
  // Found by address: a child being destroyed has lost its own class.
  const auto tabAt = std::find_if(tabs_.begin(), tabs_.end(),
                                  [&child](TZnTab* tab) { return static_cast<TControl*>(tab) == &child; });
  const bool isTab = tabAt != tabs_.end();
  if (isTab) {
    tabs_.erase(tabAt);
  } else {
    const int32_t pageAt = PageIndexOf(&child);
    if (pageAt < 0) return;
    pages_.erase(pages_.begin() + pageAt);
    if (AutoTabs && pageAt < static_cast<int32_t>(tabs_.size())) {
      // The page has left pages_ but its tab has not yet left tabs_, so the old page index still
      // finds the right tab.
      TZnTab* own = tabs_[static_cast<size_t>(pageAt)];
      delete own;  // leaves the tab list through this removal again
    }
  }
  if (tabIndex_ >= TabCount()) {
    // Removing the last of three tabs while index 2 is current gives index 1; removing the only
    // one gives -1. The index is assigned directly, so OnChange does not fire.
    tabIndex_ = TabCount() - 1;
    RefreshTab(tabIndex_);
  }
  if (!isTab) {
    // The removal may have shifted positions, so the look of each tab is set again from its new
    // index.
    for (int32_t i = 0; i < static_cast<int32_t>(tabs_.size()); ++i) RefreshTab(i);
    UpdatePages();
  }
}

int32_t TZnTabControl::StripHeight() const {
  if (!showTabs_) return 0;
  int32_t height = 0;
  for (const TZnTab* tab : tabs_) height = std::max(height, tab->Height());
  // The extra 2 is the gap above the tabs, the same top offset AlignControls uses: tabs 20 high
  // give a strip of 22.
  return height + 2;
}

TRect TZnTabControl::TabStrip() const {
  TRect r = ClientRect();
  r.Bottom = r.Top + StripHeight();
  return r;
}

TRect TZnTabControl::PageArea() const {
  TRect r = ClientRect();
  // Starts where TabStrip ends, so the two share the client rectangle without overlap.
  r.Top = r.Top + StripHeight();
  return r;
}

TRect TZnTabControl::GetInnerRect() const {
  const TRect area = PageArea();
  TSkinToolCustom* tool = GetSkinTool();
  // Without a skin tool there is no frame to subtract, and the page takes the whole area.
  if (tool == nullptr) return area;
  TRect inner;
  tool->GetInnerRect(area, Frame(), inner, FrameWidth(), Sides());
  return inner;
}

void TZnTabControl::AlignControls(TControl* control, TRect& rect) {
  TZnCustomPanel::AlignControls(control, rect);
  TAlignHold hold(*this);
  if (showTabs_) {
    // Tabs are laid from left to right without gaps: widths of 60 and 50 put them at x = 2 and x =
    // 62. Each keeps its own height.
    int32_t x = 2;
    for (TZnTab* tab : tabs_) {
      const int32_t width = tab->CalcAutoSize().cx;
      tab->SetBounds(x, 2, width, tab->Height());
      x += width;
    }
  }
  const TRect inner = GetInnerRect();
  // Hidden pages are skipped here; UpdatePages realigns when it shows one.
  for (TControl* page : pages_)
    if (page->Visible()) page->SetBoundsRect(inner);
}

TSize TZnTabControl::GetContentSize() const {
  TSize size{0, 0};
  // Only the current page counts, and only if it is a panel; otherwise the size starts at zero.
  if (const auto* page = dynamic_cast<const TZnCustomPanel*>(CurrentPage())) size = page->CalcAutoSize();
  if (showTabs_ && !tabs_.empty()) {
    // Starts with the same left margin as AlignControls, so tabs of 60 and 50 need a width of 112.
    int32_t tabs = 2;
    for (const TZnTab* tab : tabs_) tabs += tab->CalcAutoSize().cx;
    size.cx = std::max(size.cx, tabs);
  }
  return size;
}

void TZnTabControl::PaintBackground(TCanvas& canvas) {
  if ((Options() & opNoBackground) != 0) return;
  TSkinToolCustom* tool = GetSkinTool();
  if (tool == nullptr) return;
  tool->BeginPaint(canvas);
  try {
    tool->BackgroundColor = Color();
    tool->PaintBackground(TabStrip(), VisualState());
    // A current page covers this rectangle itself, so it is filled only when there is none.
    if (CurrentPage() == nullptr) tool->PaintBackground(GetInnerRect(), VisualState());
  } catch (...) {
    // EndPaint has to follow BeginPaint on the error path too, hence the catch and rethrow.
    tool->EndPaint();
    throw;
  }
  tool->EndPaint();
}

void TZnTabControl::PaintForeground(TCanvas& canvas) {
  TSkinToolCustom* tool = GetSkinTool();
  if (tool != nullptr && (Options() & (opTransparent | opNoFrame)) == 0) {
    tool->BeginPaint(canvas);
    try {
      tool->FrameColor = FrameColor1();
      tool->Color = Color();
      if (Parent() != nullptr) tool->ParentColor = Parent()->Color();
      // The frame surrounds the page area only, which leaves the tab strip outside it.
      tool->PaintFrame(PageArea(), Frame(), FrameWidth(), Sides(), VisualState());
    } catch (...) {
      tool->EndPaint();
      throw;
    }
    tool->EndPaint();
  }
  // Runs even when the skin tool is absent or the options suppress the frame.
  PaintScript(canvas);
}

void TZnTabControl::WndProc(TMessage& message) {
  // The base class handles the message first; the lists are updated afterwards. WParam carries the
  // child's address, and LParam is nonzero for an insertion and zero for a removal.
  TZnCustomPanel::WndProc(message);
  if (message.Msg != CM_CONTROLCHANGE || IsDestroyingControl() || message.WParam == 0) return;
  auto& child = *reinterpret_cast<TControl*>(message.WParam);
  if (message.LParam != 0) {
    ChildInserted(child);
  } else {
    ChildRemoved(child);
  }
  // Tested again because the calls above can run OnControlAdded and OnChange handlers, which may
  // have begun to destroy the control.
  if (IsDestroyingControl()) return;
  Invalidate();
  Realign();
}

// --- TZnPageControl --------------------------------------------------------------------------

TZnPageControl::TZnPageControl(TComponent* owner) : TZnTabControl(owner, false) {}

}  // namespace zn
