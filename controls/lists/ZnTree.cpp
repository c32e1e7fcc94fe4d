/*
 * Shows a hierarchy of items as a scrolled outline, optionally under column headers, with a
 * focused item and a multiple selection. Changes of the items arrive in the Item... notifications,
 * which clear bits of cacheBits_; the flat item list, the shown rows, their tops and the rows in
 * view are rebuilt when next asked for, and painting, hit testing and the keyboard read them.
 * Selection changes are collected between BeginChange and EndChange and told once when the
 * outermost bracket closes. The derived tree adds a text search, sorting by caption and stored
 * column widths.
 */
#include "controls/lists/ZnTree.h"

#include <algorithm>

#include "controls/core/SkinTools.h"
#include "controls/platform/Windows.h"
#include "foundation/Helpers.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/RegExpr.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

namespace {

constexpr uint8_t kHeaderSkinKind = 9;
// The half width of the zone at a column's right edge that resizes it.
constexpr int32_t kSizerZone = 4;
// The narrowest a column is dragged to.
constexpr int32_t kMinDraggedWidth = 4;
constexpr uintptr_t kRepaintSelected = 2;
constexpr uintptr_t kUpdateWindow = 3;
// Letter keys arrive with the codes of their capital letters, and the function keys have
// consecutive codes, so F1 plus 2 is F3.
constexpr uint16_t kKeyA = 'A';
constexpr uint16_t kKeyF = 'F';
constexpr uint16_t kKeyF3 = VK_F1 + 2;
// Pictures stretched to the height, keeping their proportions.
constexpr uint16_t kStretchProportional = isStretch | isProportional;

// "*" followed by the text: a mask that matches any text containing it.
std::string StarredText(std::string_view text) {
  // The string starts as stars, one more than the text is long, and the copy overwrites all but
  // the first: "ab" goes from "***" to "*ab". An empty text gives a single star.
  std::string out(text.size() + 1, '*');
  if (!text.empty()) text.copy(out.data() + 1, text.size());
  return out;
}

bool RectsMeet(const TRect& a, const TRect& b) {
  // Rectangles that merely touch do not meet: 0..10 and 10..20 share an edge, but their
  // intersection has no width.
  return !IsRectEmpty(IntersectRects(a, b));
}

TZnCustomTreeItem* AsTreeItem(TObject* object) {
  return dynamic_cast<TZnCustomTreeItem*>(object);
}

// Opens the tree's change bracket for the scope.
class TTreeBracket {
 public:
  // Brackets nest by a count. The destructor closes this one on early returns and exceptions too;
  // a count left raised would hold back the selection notices for good.
  explicit TTreeBracket(TZnCustomTree& tree) : tree_(tree) { tree_.BeginChange(); }
  ~TTreeBracket() { tree_.EndChange(); }
  TTreeBracket(const TTreeBracket&) = delete;
  TTreeBracket& operator=(const TTreeBracket&) = delete;

 private:
  TZnCustomTree& tree_;
};

// Every list of the subtree below the list, children's lists before their parents' list.
void CollectLists(TZnTreeItemList& list, std::vector<TZnTreeItemList*>& out) {
  for (int32_t i = 0; i < list.Count(); ++i)
    if (TZnTreeItemList* children = list.GetItem(i)->ChildrenOrNil()) CollectLists(*children, out);
  out.push_back(&list);
}

}  // namespace

// --- Construction ------------------------------------------------------------------------------

TZnCustomTree::TZnCustomTree(TComponent* owner) : TZnCustomScrollPanel(owner) {
  statusImages_.SetImageName("tree_status");
  root_ = std::make_unique<TZnTreeItemList>(this);
  selectionSignal_ = std::make_unique<TSignal>(this);
  ClientPanel().SetDoubleBuffered(true);
  // Rows are measured and painted with the client panel's font, so that font has to follow the
  // tree's own.
  ClientPanel().SetParentFont(true);
  SetOptions(Options() | opFocusable);
  SetTabStop(true);
  HorizScroll().LineStep = 10;
  VertScroll().LineStep = 10;
  SetSkinType(skEditor);
}

TZnCustomTree::~TZnCustomTree() {
  // Nothing is told while the tree goes: the bracket stays open, painting locked.
  destroying_ = true;
  // This extra count is not given back. With destroying_ set, the item notifications return at
  // once, so items freed together with root_ touch neither the selection nor the caches. The lists
  // cleared after root_ hold plain pointers to those items and own nothing.
  ++changeCount_;
  LockUpdate(true, false);
  columns_.clear();
  root_.reset();
  focused_ = nullptr;
  selection_.clear();
  allItems_.clear();
  shownRows_.clear();
  rowsInView_.clear();
  columnDrag_.reset();
  viewState_.reset();
}

// --- Structure and settings ----------------------------------------------------------------------

TZnTreeColumn& TZnCustomTree::AddColumn(std::string_view caption, std::string_view imageName, int32_t width) {
  columns_.push_back(std::make_unique<TZnTreeColumn>(*this));
  TZnTreeColumn& column = *columns_.back();
  column.Text().SetText(caption);
  column.Image().SetImageName(imageName);
  // Zero or less keeps the width that a new column starts with; SetColumnCount passes 0 for this.
  if (width > 0) column.SetWidth(width);
  cacheBits_ &= ~(tcColumnRects | tcRowsInView | tcExtent);
  // Rows measure differently with columns (value 0 alone).
  if (columns_.size() == 1) RemeasureItems();
  RequestScrollUpdate();
  RepaintClient();
  return column;
}

void TZnCustomTree::SetColumnCount(int32_t count) {
  count = std::max(0, count);
  if (count == GetColumnCount()) return;
  while (GetColumnCount() < count) AddColumn("", "", 0);
  while (GetColumnCount() > count) columns_.pop_back();
  // When the count grows from zero, AddColumn has already remeasured the items with the first
  // column. Here only the change back to no columns is left to handle.
  if (count == 0) RemeasureItems();
  cacheBits_ &= ~(tcColumnRects | tcRowsInView | tcExtent);
  RequestScrollUpdate();
  RepaintClient();
}

void TZnCustomTree::ClearColumns() {
  const bool had = !columns_.empty();
  columns_.clear();
  cacheBits_ &= ~(tcColumnRects | tcRowsInView | tcExtent);
  if (had) RemeasureItems();
  RequestScrollUpdate();
  RepaintClient();
}

void TZnCustomTree::RemeasureItems() {
  // The loop runs over a copy, because GetAllItems returns a reference to the cache, and a
  // notification that reaches the tree may have it rebuilt during the loop.
  const std::vector<TZnCustomTreeItem*> items = GetAllItems();
  for (TZnCustomTreeItem* item : items) item->ValueChanged(nullptr);
}

TZnTreeColumn& TZnCustomTree::GetColumn(int32_t index) const {
  if (index < 0 || index >= GetColumnCount()) throw EListError(Format("List index out of bounds (%d)", {index}));
  return *columns_[static_cast<size_t>(index)];
}

void TZnCustomTree::LayoutColumns() {
  // Places the headers side by side in unscrolled coordinates: widths of 100 and 60 give 0..100
  // and 100..160. Painting and hit testing subtract the horizontal position themselves, so
  // scrolling leaves these rectangles valid.
  if ((cacheBits_ & tcColumnRects) != 0) return;
  int32_t x = 0;
  for (auto& column : columns_) {
    column->SetHeaderRect(TRect{x, 0, x + column->Width(), headerHeight_});
    x += column->Width();
  }
  cacheBits_ |= tcColumnRects;
}

void TZnCustomTree::SetShowHeader(bool show) {
  if (show == showHeader_) return;
  showHeader_ = show;
  // The header takes its height from the top of the rows rectangle, so different rows come into
  // view. The extent covers the rows alone and stays valid.
  cacheBits_ &= ~(tcColumnRects | tcRowsInView);
  RequestScrollUpdate();
  RepaintClient();
}

void TZnCustomTree::SetHeaderHeight(int32_t height) {
  if (height == headerHeight_) return;
  headerHeight_ = height;
  cacheBits_ &= ~(tcColumnRects | tcRowsInView);
  RequestScrollUpdate();
  RepaintClient();
}

void TZnCustomTree::SetShowButtons(bool show) {
  if (show == showButtons_) return;
  showButtons_ = show;
  cacheBits_ &= ~(tcRowsInView | tcExtent);
  RepaintClient();
}

void TZnCustomTree::SetShowLines(bool show) {
  if (show == showLines_) return;
  showLines_ = show;
  RepaintClient();
}

void TZnCustomTree::SetIndent(int32_t indent) {
  if (indent == indent_) return;
  indent_ = indent;
  // The extent includes the indents to the left of each row, so it goes stale together with the
  // rows in view.
  cacheBits_ &= ~(tcRowsInView | tcExtent);
  RepaintClient();
  RequestScrollUpdate();
}

void TZnCustomTree::SetImageSize(int32_t size) {
  if (size == imageSize_) return;
  imageSize_ = size;
  // Row heights follow the image size.
  RemeasureItems();
  RepaintClient();
  RequestScrollUpdate();
}

void TZnCustomTree::SetRowSelect(bool rowSelect) {
  if (rowSelect == rowSelect_) return;
  rowSelect_ = rowSelect;
  ClientPanel().SetOptions(rowSelect ? ClientPanel().Options() | opFullRepaint : ClientPanel().Options() & ~opFullRepaint);
  cacheBits_ &= ~tcRowsInView;
  RepaintClient();
}

void TZnCustomTree::SetStripedRows(bool striped) {
  if (striped == stripedRows_) return;
  stripedRows_ = striped;
  RepaintClient();
}

void TZnCustomTree::SetListStyle() {
  SetRowSelect(true);
  SetShowLines(false);
  SetShowButtons(false);
  SetIndent(0);
}

void TZnCustomTree::BeginUpdate() {
  LockUpdate(true, false);
  BeginChange();
}

void TZnCustomTree::EndUpdate() {
  // The paint lock goes first, so that selection handlers run by EndChange find the client
  // unlocked. The pending item notice comes last, and only if no outer bracket still blocks the
  // tree; otherwise its bit waits for that one to end.
  LockUpdate(false, true);
  EndChange();
  if (!IsBlocked() && (cacheBits_ & tcItemsPending) != 0) {
    cacheBits_ &= ~tcItemsPending;
    ItemsChanged();
  }
}

void TZnCustomTree::BeginChange() {
  ++changeCount_;
}

void TZnCustomTree::EndChange() {
  --changeCount_;
  // Only the outermost bracket reports, and only if a change was marked. With the count at 2, the
  // first close brings it to 1 and returns; the second reaches 0 and tells the handlers once.
  if (changeCount_ > 0 || destroying_ || (cacheBits_ & tcSelectionPending) == 0) return;
  // Cleared first: a handler that changes the selection gets its own notification.
  cacheBits_ &= ~tcSelectionPending;
  SelectionChanged();
}

void TZnCustomTree::SelectionChanged() {
  if (OnSelectionChange) OnSelectionChange(*this);
  selectionSignal_->Fire();
}

bool TZnCustomTree::ClientLocked() const {
  return (ClientPanel().InternalState() & isUpdateLocked) != 0 || ClientPanel().LockCount() > 0;
}

void TZnCustomTree::RepaintClient() {
  if (!destroying_) InvalidateClient();
}

void TZnCustomTree::NotifyItemsChanged() {
  // Under a lock the notice is just noted in a bit, so a hundred insertions between BeginUpdate
  // and EndUpdate end in one call of ItemsChanged.
  if (ClientLocked()) {
    cacheBits_ |= tcItemsPending;
    return;
  }
  ItemsChanged();
}

// --- Focus and selection -------------------------------------------------------------------------

bool TZnCustomTree::HasKeyboardFocus() const {
  return TCustomControl::Focused() || ClientPanel().TCustomControl::Focused();
}

TZnCustomTreeItem* TZnCustomTree::FirstSelectedItem() const {
  return selection_.empty() ? nullptr : selection_.front();
}

TZnCustomTreeItem* TZnCustomTree::GetSelectedItem(int32_t index) const {
  if (index < 0 || index >= GetSelectedCount()) throw EListError(Format("List index out of bounds (%d)", {index}));
  return selection_[static_cast<size_t>(index)];
}

void TZnCustomTree::SetFocusedItem(TZnCustomTreeItem* item) {
  if (item == focused_) return;
  // The old item is repainted where it stands now, before scrolling moves it; the new one after
  // scrolling, at its final place. Nil takes the focus away and scrolls nothing. The selection is
  // not touched here.
  RepaintItem(focused_);
  focused_ = item;
  if (item == nullptr) return;
  ScrollIntoView(item);
  RepaintItem(item);
}

void TZnCustomTree::SetSelected(TZnCustomTreeItem* item) {
  SetFocusedItem(item);
  // If the item already heads the selection, the focus still moves but the other selected items
  // stay selected. A caller that wants this item alone has to call ClearSelection first, as
  // KeyDown does.
  if (item != nullptr && FirstSelectedItem() == item) return;
  TTreeBracket bracket(*this);
  ClearSelection();
  if (item != nullptr) item->SetSelected(true);
}

void TZnCustomTree::ClearSelection() {
  TTreeBracket bracket(*this);
  // From the last, so that each leaves the end of the list; an OnSelecting handler may
  // keep an item selected.
  const std::vector<TZnCustomTreeItem*> selected = selection_;
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) (*it)->SetSelected(false);
  MarkSelectionChange();
}

void TZnCustomTree::SelectAll() {
  TTreeBracket bracket(*this);
  // A copy: selecting may not change the items, but the cache may be rebuilt meanwhile.
  const std::vector<TZnCustomTreeItem*> items = GetAllItems();
  for (TZnCustomTreeItem* item : items) {
    // With nothing selected yet, SetSelected gives this item the focus as well. If the item does
    // not end up selected, the next one gets the same chance.
    if (selection_.empty()) SetSelected(item);
    item->SetSelected(true);
  }
}

void TZnCustomTree::EnsureSelection() {
  if (selection_.empty() && root_->Count() > 0) SetSelected(root_->GetItem(0));
}

void TZnCustomTree::SelectionItemChanged(TZnCustomTreeItem& item) {
  TTreeBracket bracket(*this);
  RepaintItem(&item);
  // Newly selected items go to the end, so the list keeps the order of selecting and
  // FirstSelectedItem returns the one that has been in it longest.
  if (item.Selected()) {
    selection_.push_back(&item);
  } else {
    // Mostly the last one (ClearSelection goes from the end).
    auto it = std::find(selection_.rbegin(), selection_.rend(), &item);
    // The base of a reverse iterator points one past its element, hence the step before base().
    // For the last of three items, rbegin().base() is the end, while next(rbegin()).base() is
    // index 2, the item itself.
    if (it != selection_.rend()) selection_.erase(std::next(it).base());
  }
  MarkSelectionChange();
}

void TZnCustomTree::Selecting(TZnCustomTreeItem& item, bool& selected) {
  if (OnSelecting) OnSelecting(item, selected);
}

void TZnCustomTree::Expanding(TZnCustomTreeItem& item, bool& expanded) {
  if (OnExpanding) OnExpanding(item, expanded);
}

// --- Caches ----------------------------------------------------------------------------------

void TZnCustomTree::InvalidateCaches() {
  // Needed whenever items come, go or change their order. The column rectangles are left out,
  // since they depend on the columns and the header height alone.
  cacheBits_ &= ~(tcExtent | tcRowsInView | tcAllItems | tcShownRows);
  rowTopsValid_ = false;
}

const std::vector<TZnCustomTreeItem*>& TZnCustomTree::GetAllItems() {
  // Lists the items depth first, each parent before its children, whether or not they are expanded
  // or visible. SaveViewState and the searches rely on this order not changing when a branch is
  // opened or closed.
  if ((cacheBits_ & tcAllItems) != 0) return allItems_;
  allItems_.clear();
  // An explicit stack of (list, next index): deep trees do not recurse.
  std::vector<std::pair<TZnTreeItemList*, int32_t>> stack;
  stack.emplace_back(root_.get(), 0);
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next >= list->Count()) {
      stack.pop_back();
      continue;
    }
    // The index is advanced before a child list is pushed: emplace_back may move the stack's
    // storage, after which list and next must not be used.
    TZnCustomTreeItem* item = list->GetItem(next++);
    allItems_.push_back(item);
    if (TZnTreeItemList* children = item->ChildrenOrNil(); children != nullptr && children->Count() > 0)
      stack.emplace_back(children, 0);
  }
  cacheBits_ |= tcAllItems;
  return allItems_;
}

void TZnCustomTree::BuildShownRows() {
  shownRows_.clear();
  shownLevels_.clear();
  std::vector<std::pair<TZnTreeItemList*, int32_t>> stack;
  stack.emplace_back(root_.get(), 0);
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next >= list->Count()) {
      stack.pop_back();
      continue;
    }
    TZnCustomTreeItem* item = list->GetItem(next++);
    // An item that is not visible hides its whole subtree, because its child list is never pushed.
    if (!item->IsVisible()) continue;
    // The depth of the stack gives the level: 0 while only the root list is on it, 1 inside a
    // child list of a root item.
    const int32_t level = static_cast<int32_t>(stack.size()) - 1;
    item->ShownIndex = static_cast<int32_t>(shownRows_.size());
    shownRows_.push_back(item);
    shownLevels_.push_back(level);
    if (item->Expanded() && item->GetCount() > 0) stack.emplace_back(item->ChildrenOrNil(), 0);
  }
  cacheBits_ |= tcShownRows;
  rowTopsValid_ = false;
}

const std::vector<TZnCustomTreeItem*>& TZnCustomTree::GetVisibleRows() {
  if ((cacheBits_ & tcShownRows) == 0) BuildShownRows();
  return shownRows_;
}

void TZnCustomTree::EnsureRowTops() {
  // The rows come first, because rebuilding them clears rowTopsValid_. The table has one entry
  // more than there are rows, so the bottom of row i is entry i + 1: three rows of 20 pixels give
  // 0, 20, 40, 60. The sums are 64-bit, so a very long list does not overflow them.
  GetVisibleRows();
  if (rowTopsValid_) return;
  rowTops_.resize(shownRows_.size() + 1);
  int64_t y = 0;
  for (size_t i = 0; i < shownRows_.size(); ++i) {
    rowTops_[i] = y;
    y += shownRows_[i]->GetSize().cy;
  }
  rowTops_[shownRows_.size()] = y;
  rowTopsValid_ = true;
}

int32_t TZnCustomTree::ShownIndexOf(TZnCustomTreeItem* item) {
  if (item == nullptr) return -1;
  const std::vector<TZnCustomTreeItem*>& rows = GetVisibleRows();
  // BuildShownRows numbers only the rows that it lists, so an item that is now hidden keeps its
  // old number. Comparing the row at that number with the item tells a current index from a stale
  // one without a search.
  const int32_t index = item->ShownIndex;
  if (index >= 0 && index < static_cast<int32_t>(rows.size()) && rows[static_cast<size_t>(index)] == item) return index;
  return -1;
}

int32_t TZnCustomTree::RowHeight(int32_t index) {
  EnsureRowTops();
  // The difference of two neighbouring tops. The index must be that of a shown row, since it is
  // not checked here.
  return static_cast<int32_t>(rowTops_[static_cast<size_t>(index) + 1] - rowTops_[static_cast<size_t>(index)]);
}

TRect TZnCustomTree::GetItemsRect() const {
  TRect rows = ClientPanel().GetInnerRect();
  if (showHeader_ && !columns_.empty()) rows.Top += headerHeight_;
  return rows;
}

const std::vector<TZnCustomTreeItem*>& TZnCustomTree::GetRowsInView() {
  EnsureRowTops();
  if ((cacheBits_ & tcRowsInView) != 0) return rowsInView_;
  rowsInView_.clear();
  const TRect rows = GetItemsRect();
  const int64_t scroll = VertScroll().Position();
  const int32_t dx = -HorizScroll().Position();
  // The first row whose bottom lies below the top of the rows rectangle.
  const auto first = std::upper_bound(rowTops_.begin() + 1, rowTops_.end(), scroll);
  // The search runs over the row bottoms. With bottoms 20, 40, 60 and a scroll position of 20 it
  // finds 40, so the loop starts at row 1; row 0 ends exactly at the upper edge. Beyond the last
  // bottom it finds the end and the loop does not run.
  for (size_t i = static_cast<size_t>(first - rowTops_.begin()) - 1; i < shownRows_.size(); ++i) {
    const int64_t y = rows.Top - scroll + rowTops_[i];
    if (y >= rows.Bottom) break;
    TZnCustomTreeItem* item = shownRows_[i];
    TRect r{};
    item->GetRowRect(r);
    r = OffsetRect(r, dx, static_cast<int32_t>(y));
    if (RectsMeet(r, rows)) {
      // RowRect is current only for the items in this list. Others keep the rectangle of an
      // earlier view, so code that may hold such an item asks GetItemRect.
      item->RowRect = r;
      rowsInView_.push_back(item);
    }
  }
  cacheBits_ |= tcRowsInView;
  return rowsInView_;
}

TZnCustomTreeItem* TZnCustomTree::ItemAt(const TPoint& point) {
  for (TZnCustomTreeItem* item : GetRowsInView())
    if (PtInRect(item->RowRect, point)) return item;
  return nullptr;
}

TRect TZnCustomTree::GetItemRect(TZnCustomTreeItem* item) {
  if (item == nullptr) return TRect{};
  // The place is worked out from the row tops, not from RowRect, so it also serves rows outside
  // the view. A row top of 40, a rows rectangle starting at 20 and a scroll position of 30 put the
  // row at 20 - 30 + 40 = 30.
  EnsureRowTops();
  int32_t index = ShownIndexOf(item);
  int64_t top = 0;
  if (index >= 0) {
    top = rowTops_[static_cast<size_t>(index)];
  } else {
    // Not shown: where its nearest shown ancestor's row ends.
    TZnCustomTreeItem* parent = item->GetParentItem();
    while (parent != nullptr && ShownIndexOf(parent) < 0) parent = parent->GetParentItem();
    top = parent != nullptr ? rowTops_[static_cast<size_t>(ShownIndexOf(parent)) + 1] : 0;
  }
  const TRect rows = GetItemsRect();
  TRect r{};
  item->GetRowRect(r);
  return OffsetRect(r, -HorizScroll().Position(), static_cast<int32_t>(rows.Top - VertScroll().Position() + top));
}

TSize TZnCustomTree::CalcItemsExtent() {
  if ((cacheBits_ & tcExtent) != 0) return extent_;
  EnsureRowTops();
  // The root level has one indent too: a row 100 wide at level 2 with an indent of 16 needs 3 * 16
  // + 100 = 148 pixels. This width serves trees without columns; with columns UpdateScrollBars
  // uses the column widths instead.
  int32_t width = 0;
  for (size_t i = 0; i < shownRows_.size(); ++i)
    width = std::max(width, (shownLevels_[i] + 1) * indent_ + shownRows_[i]->GetSize().cx);
  const int64_t height = rowTops_.back();
  // The scroll bars take 32-bit values, so a taller sum is cut to the largest one.
  extent_ = TSize{width, static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX))};
  cacheBits_ |= tcExtent;
  return extent_;
}

// --- Scrolling and repainting ------------------------------------------------------------------

void TZnCustomTree::ScrollIntoView(TZnCustomTreeItem* item) {
  if (item == nullptr || !HandleAllocated()) return;
  const TRect r = GetItemRect(item);
  const TRect rows = GetItemsRect();
  // Scrolls by just the missing part. With rows shown in 20..220, a row at 210..230 moves the
  // position on by 10, and one starting at 5 moves it back by 15. A row that is fully in view
  // leaves the position alone.
  if (r.Top < rows.Top) {
    VertScroll().SetPosition(VertScroll().Position() - (rows.Top - r.Top));
  } else if (r.Bottom > rows.Bottom) {
    VertScroll().SetPosition(VertScroll().Position() + (r.Bottom - rows.Bottom));
  }
}

void TZnCustomTree::RepaintItem(TZnCustomTreeItem* item) {
  if (item == nullptr || destroying_ || ClientLocked() || !ClientPanel().HandleAllocated()) return;
  // Rows out of the window have nothing to repaint (SelectAll walks every item).
  const TRect r = GetItemRect(item);
  if (RectsMeet(r, ClientPanel().ClientRect())) InvalidateClientRect(r);
}

void TZnCustomTree::RepaintSelectedRows() {
  // Rows in view are enough here, as this repaints after a horizontal scroll. Without row
  // selection there is nothing to do.
  if (!rowSelect_) return;
  for (TZnCustomTreeItem* item : GetRowsInView())
    if (item->Selected() || item == focused_) RepaintItem(item);
}

void TZnCustomTree::PostRepaint(uintptr_t what) {
  // Two posts before the first is handled are one.
  bool& posted = repaintPosted_[what == kRepaintSelected ? 0 : 1];
  // Without a window the flag must not be raised: no message would arrive to lower it, and later
  // requests would be dropped as duplicates.
  if (posted || !HandleAllocated()) return;
  posted = true;
  PostMessage(Handle(), WM_ZN_TREEREPAINT, what);
}

void TZnCustomTree::Scrolled(TZnCustomScrollBar& bar, int32_t& position) {
  cacheBits_ &= ~tcRowsInView;
  // The content moves against the scroll position: going from 30 to 50 gives -20, so the rows
  // shift up by 20 pixels. A horizontal scroll moves the whole inner area, header included; a
  // vertical one moves the rows rectangle alone, so the header stays in place.
  const int32_t delta = bar.Position() - position;
  if (&bar == &HorizScroll()) {
    ScrollClient(ClientPanel().GetInnerRect(), delta, 0);
    PostRepaint(kRepaintSelected);
  } else {
    const TRect rows = GetItemsRect();
    if (!IsRectEmpty(rows)) ScrollClient(rows, 0, delta);
  }
  PostRepaint(kUpdateWindow);
}

void TZnCustomTree::ClientResized() {
  TZnCustomScrollPanel::ClientResized();
  RequestScrollUpdate();
  cacheBits_ &= ~tcRowsInView;
}

void TZnCustomTree::UpdateScrollBars() {
  TZnCustomScrollPanel::UpdateScrollBars();
  if (ClientLocked() || !HandleAllocated() || destroying_) return;
  const TRect rows = GetItemsRect();
  const TSize extent = CalcItemsExtent();
  int32_t contentWidth = extent.cx;
  // With columns the row widths no longer count: columns of 100 and 60 make the content 160 wide,
  // however long the captions are.
  if (!columns_.empty()) {
    contentWidth = 0;
    for (auto& column : columns_) contentWidth += column->Width();
  }
  const int32_t rowsWidth = std::max(0, rows.Right - rows.Left);
  const int32_t rowsHeight = std::max(0, rows.Bottom - rows.Top);
  TZnPanelScroll& horiz = HorizScroll();
  // A bar with manual visibility keeps its state, but its range and page are still set below.
  if (!horiz.ManualVisibility()) horiz.SetVisible(rowsWidth < contentWidth);
  horiz.SetMax(contentWidth);
  horiz.SetPageSize(rowsWidth);
  TZnPanelScroll& vert = VertScroll();
  if (!vert.ManualVisibility()) vert.SetVisible(rowsHeight < extent.cy);
  vert.SetMax(extent.cy);
  vert.SetPageSize(rowsHeight);
  // Showing or hiding a bar may change the room left for the rows, so the rows in view are
  // collected again afterwards.
  cacheBits_ &= ~tcRowsInView;
}

void TZnCustomTree::WndProc(TMessage& message) {
  switch (message.Msg) {
    case WM_ZN_TREEREPAINT:
      if (message.WParam == kRepaintSelected) {
        // The flag is lowered before the work, so a request made during the repaint posts a new
        // message instead of being lost.
        repaintPosted_[0] = false;
        RepaintSelectedRows();
      } else {
        repaintPosted_[1] = false;
        if (ClientPanel().HandleAllocated()) UpdateWindow(ClientPanel().Handle());
      }
      return;
    // The four arrows have consecutive codes from VK_LEFT to VK_DOWN, so one range test covers
    // them.
    case CM_CHILDKEY:
      // The arrow keys stay with the tree.
      if (message.WParam >= VK_LEFT && message.WParam <= VK_DOWN) {
        message.Result = 0;
        return;
      }
      break;
    default:
      break;
  }
  TZnCustomScrollPanel::WndProc(message);
}

// --- Painting ----------------------------------------------------------------------------------

void TZnCustomTree::WithMeasureCanvas(const std::function<void(TCanvas&)>& step) {
  // Measuring uses the same font that PaintClient sets; with another one the row sizes would not
  // fit the painted text.
  TCanvas& canvas = measure_.Get();
  canvas.Font = ClientPanel().Font().Value();
  step(canvas);
}

TPoint TZnCustomTree::ClientToScreen(const TPoint& point) const {
  return ClientPanel().ClientToScreen(point);
}

void TZnCustomTree::PaintClient(TCanvas& canvas) {
  TZnCustomScrollPanel::PaintClient(canvas);
  canvas.Font = ClientPanel().Font().Value();
  const int32_t dx = -HorizScroll().Position();
  TRect clip = ClientPanel().GetUpdateBounds();
  // If the panel reports no update bounds, the clip of the canvas decides which headers and rows
  // are painted.
  if (IsRectEmpty(clip)) clip = canvas.ClipRect();
  const TRect inner = ClientPanel().GetInnerRect();

  if (showHeader_ && !columns_.empty()) {
    LayoutColumns();
    for (auto& column : columns_) {
      const TRect cell = OffsetRect(column->GetRect(), dx, inner.Top);
      if (RectsMeet(cell, clip)) column->PaintHeader(canvas, cell);
    }
    // The strip to the right of the last column is painted as an empty header. Columns 300 wide
    // scrolled by 50 in an inner width of 400 leave 250..400. When the columns reach the right
    // edge the strip is empty and is skipped.
    const int32_t right = columns_.back()->GetRect().Right + dx;
    const TRect filler{right, inner.Top, inner.Right, inner.Top + headerHeight_};
    if (!IsRectEmpty(filler) && RectsMeet(filler, clip)) {
      if (TSkinToolCustom* tool = SkinManager().GetTool(kHeaderSkinKind)) {
        tool->BeginPaint(canvas);
        tool->PaintFrame(filler, fsSolid, 1, fsBottom, 0);
        TRect in = filler;
        tool->GetInnerRect(filler, fsSolid, in, 1, fsBottom);
        tool->PaintBackground(in, 0);
        tool->EndPaint();
      }
    }
  }

  const TRect rows = GetItemsRect();
  canvas.Save();
  try {
    canvas.IntersectClipRect(rows);
    const std::vector<TZnCustomTreeItem*>& inView = GetRowsInView();
    for (TZnCustomTreeItem* item : inView) {
      // The test uses the full width of the rows area, not the item's own rectangle, so a row is
      // painted even if the region to repaint lies beside that rectangle.
      const TRect band{rows.Left, item->RowRect.Top, rows.Right, item->RowRect.Bottom};
      if (!RectsMeet(band, clip)) continue;
      TZnTreePaintRecord record;
      record.Canvas = &canvas;
      record.RowRect = item->RowRect;
      record.ClipBox = clip;
      record.RowIndex = item->ShownIndex;
      record.Level = shownLevels_[static_cast<size_t>(item->ShownIndex)];
      record.Selected = item->Selected();
      item->Paint(record);
    }
  } catch (...) {
    // Without this the clip to the rows area would stay on the canvas after an exception.
    canvas.Restore();
    throw;
  }
  canvas.Restore();
}

void TZnCustomTree::VisualStateChanged(TVisualState changed) {
  TZnCustomScrollPanel::VisualStateChanged(changed);
  if ((changed & 0x2) != 0) RepaintItem(focused_);
}

TPoint TZnCustomTree::GetCenter() const {
  // The caches are rebuilt on demand, which reading the centre may need.
  auto& tree = const_cast<TZnCustomTree&>(*this);
  TZnCustomTreeItem* item = FirstSelectedItem();
  if (item == nullptr || destroying_) return TZnCustomScrollPanel::GetCenter();
  const TRect r = tree.GetItemRect(item);
  return TPoint{ClientPanel().Left() + (r.Left + r.Right) / 2, ClientPanel().Top() + (r.Top + r.Bottom) / 2};
}

// --- Notifications from items and columns ------------------------------------------------------

void TZnCustomTree::ItemInserted(TZnCustomTreeItem& item) {
  if (destroying_) return;
  // No refresh is asked of SortList, since the caches are dropped and the repaint is requested
  // below in any case.
  if (OnCompare && item.OwnerList() != nullptr) SortList(*item.OwnerList(), false);
  // A selected item moved by the low-level move joins the selection again.
  if (item.Selected()) {
    TTreeBracket bracket(*this);
    selection_.push_back(&item);
    MarkSelectionChange();
  }
  InvalidateCaches();
  RequestScrollUpdate();
  RepaintClient();
  NotifyItemsChanged();
}

void TZnCustomTree::ItemDeleting(TZnCustomTreeItem& item) {
  if (destroying_) return;
  const bool wasSelected = item.Selected();
  if (wasSelected) {
    auto it = std::find(selection_.rbegin(), selection_.rend(), &item);
    if (it != selection_.rend()) selection_.erase(std::next(it).base());
  }
  {
    TTreeBracket bracket(*this);
    if (focused_ == &item) {
      // The next sibling, else the previous one, else the parent (nil for a root item).
      TZnTreeItemList* list = item.LeftList();
      const int32_t place = item.LeftIndex();
      TZnCustomTreeItem* next = nullptr;
      // The item has left its list by now, so its old index points at the next sibling. Deleting
      // index 1 of A, B, C finds C there; deleting index 2 leaves a count of 2, and the second
      // branch takes B at index 1.
      if (list != nullptr && place >= 0 && place < list->Count()) {
        next = list->GetItem(place);
      } else if (list != nullptr && place > 0 && place - 1 < list->Count()) {
        next = list->GetItem(place - 1);
      } else if (list != nullptr) {
        next = AsTreeItem(list->Owner());
      }
      // Assigned directly, because SetFocusedItem would first repaint the item that is going away.
      // SetSelected below then finds the focus in place and deals with the selection alone.
      focused_ = next;
      if (wasSelected) {
        SetSelected(focused_);
        MarkSelectionChange();
      }
    } else if (wasSelected) {
      MarkSelectionChange();
    }
  }
  InvalidateCaches();
  rowsInView_.clear();
  RequestScrollUpdate();
  RepaintClient();
  NotifyItemsChanged();
}

void TZnCustomTree::ItemChanged(TZnCustomTreeItem& item) {
  if (destroying_) return;
  // With a comparison set, the change may move the item, so the item and row lists go stale too.
  // Without one the order stands, and only the sizes and positions are computed again.
  if (OnCompare) {
    if (item.OwnerList() != nullptr) SortList(*item.OwnerList(), false);
    InvalidateCaches();
  } else {
    cacheBits_ &= ~(tcExtent | tcRowsInView);
    rowTopsValid_ = false;
  }
  RequestScrollUpdate();
  RepaintClient();
  NotifyItemsChanged();
}

void TZnCustomTree::ItemExpanded(TZnCustomTreeItem& item) {
  if (destroying_) return;
  cacheBits_ &= ~(tcExtent | tcRowsInView | tcShownRows);
  rowTopsValid_ = false;
  // While the client is locked nothing scrolls and the focus does not move; the dropped caches and
  // the noted item change are what remains of the expansion.
  if (!ClientLocked()) {
    RepaintClient();
    // The scroll bars take the new extent before the position is set below, as that position may
    // lie beyond the old range.
    if (HandleAllocated()) UpdateScrollBars();
    if (item.Expanded()) {
      const std::vector<TZnCustomTreeItem*>& inView = GetRowsInView();
      if (std::find(inView.begin(), inView.end(), &item) != inView.end()) {
        const TRect rows = GetItemsRect();
        // Scrolls the children into view, but no further than brings the item itself to the top.
        // With rows in 0..200, an item at 150..170 and 100 pixels of children, 70 are missing and
        // the view moves by 70; with 300 pixels of children 270 are missing, but it moves by 150
        // only.
        const int32_t over = item.RowRect.Bottom + item.GetExpandedHeight() - rows.Bottom;
        if (over > 0)
          VertScroll().SetPosition(VertScroll().Position() + std::min(over, item.RowRect.Top - rows.Top));
      }
    } else if (focused_ != nullptr && !focused_->IsShown()) {
      // A collapse that hides the focused item hands the focus and the selection to its nearest
      // ancestor still shown. The bracket joins the clearing and the selecting into one notice.
      TZnCustomTreeItem* shown = focused_->GetParentItem();
      while (shown != nullptr && !shown->IsShown()) shown = shown->GetParentItem();
      SetFocusedItem(shown);
      TTreeBracket bracket(*this);
      ClearSelection();
      SetSelected(focused_);
    }
  }
  NotifyItemsChanged();
}

void TZnCustomTree::ColumnWidthChanged(TZnTreeColumn& column) {
  (void)column;
  cacheBits_ &= ~(tcColumnRects | tcRowsInView);
  RequestScrollUpdate();
  RepaintClient();
}

void TZnCustomTree::ColumnChanged(TZnTreeColumn& column) {
  (void)column;
  RepaintClient();
}

void TZnCustomTree::SortList(TZnTreeItemList& list, bool refresh) {
  // Without a comparison the order is left alone. Callers that drop the caches themselves pass
  // false for refresh.
  if (!OnCompare) return;
  list.TList::Sort([this](void* a, void* b) {
    return OnCompare(*ItemAs<TZnCustomTreeItem>(a), *ItemAs<TZnCustomTreeItem>(b));
  });
  if (!refresh) return;
  InvalidateCaches();
  RequestScrollUpdate();
  RepaintClient();
}

void TZnCustomTree::SortAll() {
  // The lists are gathered first. Sorting changes the order inside a list but not which lists
  // exist, so the pointers stay good throughout.
  std::vector<TZnTreeItemList*> lists;
  CollectLists(*root_, lists);
  for (TZnTreeItemList* list : lists) SortList(*list, true);
}

// --- Expansion and view state ----------------------------------------------------------------

void TZnCustomTree::SetExpandedAll(bool expanded) {
  // Under the lock each item changes without its own repaint, scroll or item notice. EndUpdate
  // runs on the exception path too, or the tree would stay locked.
  BeginUpdate();
  try {
    // A copy: expanding rebuilds no item lists, but the cache may be dropped meanwhile.
    const std::vector<TZnCustomTreeItem*> items = GetAllItems();
    for (TZnCustomTreeItem* item : items) item->SetExpanded(expanded);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  // UpdateScrollBars does nothing under a lock, so the new extent is requested again after it.
  RequestScrollUpdate();
}

void TZnCustomTree::SaveViewState() {
  auto state = std::make_unique<std::vector<int32_t>>();
  // The list holds the positions of the expanded items in GetAllItems order after a leading -1. If
  // the first and third items are expanded, it reads -1, 0, 2. Positions name the same items only
  // as long as none are added, removed or reordered before the restore.
  state->push_back(-1);
  const std::vector<TZnCustomTreeItem*>& items = GetAllItems();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i]->Expanded()) state->push_back(static_cast<int32_t>(i));
  viewState_ = std::move(state);
}

void TZnCustomTree::RestoreViewState() {
  if (viewState_ == nullptr || viewState_->empty()) return;
  // The state is taken out of the field, so it can be restored once; a second call without a new
  // save does nothing. Restoring only expands: an item opened since the save stays open. Positions
  // beyond the present items are skipped.
  const std::unique_ptr<std::vector<int32_t>> state = std::move(viewState_);
  const std::vector<TZnCustomTreeItem*> items = GetAllItems();
  for (size_t i = 1; i < state->size(); ++i) {
    const int32_t index = (*state)[i];
    if (index >= 0 && index < static_cast<int32_t>(items.size())) items[static_cast<size_t>(index)]->SetExpanded(true);
  }
}

// --- Keyboard ----------------------------------------------------------------------------------

void TZnCustomTree::FocusRow(int32_t index) {
  const std::vector<TZnCustomTreeItem*>& rows = GetVisibleRows();
  if (rows.empty()) return;
  // Clamping lets callers pass the current index plus or minus one without a check: -1 becomes the
  // first row, and the count becomes the last.
  index = std::clamp(index, 0, static_cast<int32_t>(rows.size()) - 1);
  SetFocusedItem(rows[static_cast<size_t>(index)]);
}

void TZnCustomTree::PageMove(int32_t direction) {
  const int32_t count = static_cast<int32_t>(GetVisibleRows().size());
  int32_t index = ShownIndexOf(focused_);
  if (index < 0) index = 0;
  const int32_t page = VertScroll().PageSize();
  int32_t sum = 0;
  // Passes rows as long as their heights together stay below the page. With a page of 100 and rows
  // of 20 it moves four rows, since the fifth would reach 100; one row of the old page thus stays
  // in view.
  while (index + direction >= 0 && index + direction < count) {
    const int32_t height = RowHeight(index + direction);
    if (sum + height >= page) break;
    sum += height;
    index += direction;
  }
  FocusRow(index);
}

void TZnCustomTree::KeyDown(uint16_t& key, TShiftState shift) {
  TZnCustomScrollPanel::KeyDown(key, shift);
  if (key == 0 || destroying_) return;
  // Shortcuts of the tree's actions come before navigation, and a key that ran one is cleared so
  // that nobody else handles it.
  if (HasActionList() && GetActionList().ExecuteShortCut(ShortCut(key, shift), nullptr)) {
    key = 0;
    return;
  }
  // One bracket covers the whole key, so clearing the old selection and selecting the new item is
  // told as a single change.
  TTreeBracket bracket(*this);
  if (GetVisibleRows().empty()) return;
  TZnCustomTreeItem* before = focused_;
  const bool ctrl = (shift & ssCtrl) != 0;
  const bool shiftHeld = (shift & ssShift) != 0;
  const int32_t current = ShownIndexOf(focused_);
  bool navigation = true;
  switch (key) {
    case VK_RETURN:
      navigation = false;
      if (DefaultAction != nullptr) DefaultAction->Execute();
      break;
    case VK_SPACE:
      navigation = false;
      if ((ctrl || MultiSelect) && focused_ != nullptr) focused_->SetSelected(!focused_->Selected());
      break;
    case VK_PRIOR:
      PageMove(-1);
      break;
    case VK_NEXT:
      PageMove(1);
      break;
    case VK_END:
      FocusRow(static_cast<int32_t>(GetVisibleRows().size()) - 1);
      break;
    case VK_HOME:
      FocusRow(0);
      break;
    case VK_LEFT:
      // The left arrow first closes an open branch, then climbs to the parent, and on a closed
      // root item steps to the row above.
      if (focused_ != nullptr && focused_->Expanded() && focused_->GetCount() > 0) {
        focused_->SetExpanded(false);
      } else if (focused_ != nullptr && focused_->GetParentItem() != nullptr) {
        SetFocusedItem(focused_->GetParentItem());
      } else {
        FocusRow(current < 0 ? 0 : current - 1);
      }
      break;
    case VK_UP:
      FocusRow(current < 0 ? 0 : current - 1);
      break;
    case VK_DOWN:
      FocusRow(current < 0 ? 0 : current + 1);
      break;
    case VK_RIGHT:
      if (focused_ != nullptr &&
          ((!focused_->Expanded() && focused_->GetCount() > 0) || focused_->GetHasChildren())) {
        focused_->SetExpanded(true);
      } else {
        FocusRow(current < 0 ? 0 : current + 1);
      }
      break;
    default:
      navigation = false;
      if (key == kKeyA && ctrl) SelectAll();
      break;
  }
  if (!navigation) return;
  // Up and Down with Ctrl, or in multiple selection, move the focus and leave the selection alone;
  // with Shift the newly focused item is added to it.
  if ((shiftHeld || ctrl || MultiSelect) && (key == VK_UP || key == VK_DOWN)) {
    if (shiftHeld && focused_ != nullptr) focused_->SetSelected(true);
  } else if (!ctrl && focused_ != before) {
    // Cleared explicitly, because SetSelected returns early for an item that already heads the
    // selection and would leave the others selected.
    ClearSelection();
    SetSelected(focused_);
  }
}

// --- Mouse -------------------------------------------------------------------------------------

TPoint TZnCustomTree::ToClientPanel(int32_t x, int32_t y) const {
  // Mouse points come in the tree's coordinates, while item and column rectangles are in the
  // client panel's. With the panel at 2, 2 the point 12, 30 becomes 10, 28.
  return TPoint{x - ClientPanel().Left(), y - ClientPanel().Top()};
}

TZnTreeColumn* TZnCustomTree::SizerAt(const TPoint& point) {
  LayoutColumns();
  const int32_t sx = HorizScroll().Position();
  for (auto& column : columns_) {
    const TRect r = column->GetRect();
    // Column rectangles are unscrolled, so the position is taken off the edge. A column ending at
    // 100 with a scroll of 30 has its edge at 70 and is caught from 66 to 74. Where two zones
    // overlap, the left column wins.
    const int32_t edge = r.Right - sx;
    if (point.X >= edge - kSizerZone && point.X <= edge + kSizerZone && point.Y >= r.Top && point.Y < r.Bottom)
      return column.get();
  }
  return nullptr;
}

bool TZnCustomTree::InButtonCell(TZnCustomTreeItem* item, const TPoint& point) const {
  // The button takes the first indent of the row. RowRect must be current, which holds for an item
  // just returned by ItemAt.
  return item != nullptr && point.X >= item->RowRect.Left && point.X < item->RowRect.Left + indent_;
}

void TZnCustomTree::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomScrollPanel::MouseDown(button, shift, x, y);
  if (destroying_ || IsDestroyingControl()) return;
  const TPoint point = ToClientPanel(x, y);
  TTreeBracket bracket(*this);
  // The tests go from the narrowest target to the widest: column edge, button, then the row
  // itself. A press on an edge or a button therefore never changes the selection through the code
  // below.
  if (TZnTreeColumn* column = SizerAt(point)) {
    if (columnDrag_ == nullptr) columnDrag_ = std::make_unique<TResizedColumn>();
    *columnDrag_ = TResizedColumn{column, point.X, point.Y, column->Width()};
    return;
  }
  if (!PtInRect(GetItemsRect(), point)) return;
  TZnCustomTreeItem* item = ItemAt(point);
  if (item != nullptr && showButtons_ && InButtonCell(item, point)) {
    TZnTreeClickRecord record{button, shift, point};
    item->ButtonClick(record);
    return;
  }
  // With Shift or multiple selection a press toggles the item and keeps the others. Below the last
  // row the item is nil, which just takes the focus away.
  if ((shift & ssShift) != 0 || MultiSelect) {
    SetFocusedItem(item);
    if (focused_ != nullptr) focused_->SetSelected(!focused_->Selected());
    return;
  }
  // A press below the last row gives nil and so clears both the focus and the selection. A press
  // on the focused item leaves the selection as it is.
  if (item != focused_) SetSelected(item);
}

void TZnCustomTree::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TZnCustomScrollPanel::MouseMove(shift, x, y);
  if (destroying_) return;
  const TPoint point = ToClientPanel(x, y);
  if (columnDrag_ != nullptr && columnDrag_->Column != nullptr) {
    // The width is counted from the start of the drag, not from the last move, so the edge meets
    // the pointer again after hitting the minimum. From width 100 at X 100, X -10 gives 4 and X 50
    // gives 50.
    columnDrag_->Column->SetWidth(std::max(kMinDraggedWidth, columnDrag_->StartWidth + (point.X - columnDrag_->StartX)));
    return;
  }
  Cursor().SetName(SizerAt(point) != nullptr ? "sizew" : "arrow");
}

void TZnCustomTree::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TZnCustomScrollPanel::MouseUp(button, shift, x, y);
  columnDrag_.reset();
}

void TZnCustomTree::DoClick(const TZnClickRecord& record) {
  TZnCustomScrollPanel::DoClick(record);
  if (destroying_) return;
  const TPoint point = ToClientPanel(record.Point.X, record.Point.Y);
  if (TZnCustomTreeItem* item = ItemAt(point)) item->Click(TZnTreeClickRecord{record.Button, record.Shift, point});
}

void TZnCustomTree::DoDblClick(const TZnClickRecord& record) {
  const TPoint point = ToClientPanel(record.Point.X, record.Point.Y);
  // MouseDown has already passed presses on the button to the item, so a quick second one must not
  // also run the double-click action.
  if (InButtonCell(ItemAt(point), point)) return;
  TZnCustomScrollPanel::DoDblClick(record);
  if (DblClickAction != nullptr) DblClickAction->ExecuteFor(FirstSelectedItem());
}

// --- TZnTree -----------------------------------------------------------------------------------

TZnTree::TZnTree(TComponent* owner) : TZnCustomTree(owner) {
  quickSearchAction_ = TZnAction::CreateShortCut(this, "Быстрый поиск"_cp, "view", ShortCut(kKeyF, ssCtrl),
                                                 [this](TObject* sender) { StartQuickSearch(sender); });
  findNextAction_ = TZnAction::CreateShortCut(this, "Искать дальше"_cp, "view", ShortCut(kKeyF3, 0),
                                              [this](TObject* sender) { FindNextAction(sender); });
  // Being in the action list is what lets KeyDown run these two by their shortcuts.
  GetActionList().AddActions({quickSearchAction_, findNextAction_});
}

TZnTree::~TZnTree() {
  // The handlers capture this tree. They are removed so that an editor closing later does not call
  // into a tree that is partly destroyed.
  if (editor_ != nullptr) {
    editor_->OnEditEnd = nullptr;
    editor_->OnClose = nullptr;
  }
}

void TZnTree::SetSorted(bool sorted) {
  // This only sets or removes the comparison. Existing items are put in order by SortAll, or list
  // by list when an item is next inserted or changed; switching sorting off keeps the present
  // order.
  sorted_ = sorted;
  if (sorted) {
    OnCompare = [this](TZnCustomTreeItem& a, TZnCustomTreeItem& b) { return CompareByCaption(a, b); };
  } else {
    OnCompare = nullptr;
  }
}

int32_t TZnTree::CompareByCaption(TZnCustomTreeItem& a, TZnCustomTreeItem& b) {
  auto* first = dynamic_cast<TZnTreeItem*>(&a);
  auto* second = dynamic_cast<TZnTreeItem*>(&b);
  // Sorting by caption is for trees of standard items only.
  if (first == nullptr || second == nullptr) throw EInvalidCast();
  // Looks up the caption without creating a missing value or text. An item without a caption
  // compares as empty.
  auto caption = [](TZnTreeItem& item) -> std::string_view {
    auto* value = dynamic_cast<TZnItemValue*>(item.FindValue(0));
    TZnTextContainer* text = value != nullptr ? value->TextOrNil() : nullptr;
    return text != nullptr ? std::string_view(text->Text()) : std::string_view();
  };
  const int result = AnsiCompareText(caption(*first), caption(*second));
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void TZnTree::StartQuickSearch(TObject* sender) {
  (void)sender;
  // At most one search editor exists. The field and the handlers are cleared before the delete, so
  // that the old editor going away neither gives the focus back to the tree nor ends a search.
  if (editor_ != nullptr) {
    TZnCaptionEditor* old = editor_;
    editor_ = nullptr;
    old->OnEditEnd = nullptr;
    old->OnClose = nullptr;
    delete old;
  }
  auto* editor = new TZnCaptionEditor(this);
  editor->SetFrameWidth(1);
  editor->Image().SetImageName("view");
  editor->Image().SetStyle(kStretchProportional);
  editor->SelectAllOnEdit = false;
  editor->AutoEdit = 0;
  editor->WriteBack = false;
  editor->SetTarget(this);
  // The editor may be freed elsewhere; Notification then sets editor_ to nil, so the field never
  // points to a freed editor.
  editor->FreeNotification(this);
  editor->OnEditEnd = [this](TObject*, uint8_t code) { SearchEditEnded(code); };
  editor->OnClose = [this](TObject*) { EditorClosed(); };
  editor_ = editor;

  const TRect client = ClientPanel().ClientRect();
  TRect place{};
  // The editor covers the row of the first selected item across the full client width. If that row
  // is not shown, or nothing is selected, it takes a strip of the image height at the top.
  if (TZnCustomTreeItem* item = FirstSelectedItem(); item != nullptr && ShownIndexOf(item) >= 0) {
    const TRect row = GetItemRect(item);
    place = TRect{client.Left, row.Top, client.Right, row.Bottom};
  } else {
    place = TRect{client.Left, client.Top, client.Right, client.Top + ImageSize()};
  }
  // The editor is placed in screen coordinates, while the rectangles above are in the client
  // panel's.
  const TPoint topLeft = ClientToScreen(TPoint{place.Left, place.Top});
  editor->SetBounds(topLeft.X, topLeft.Y, place.Right - place.Left, place.Bottom - place.Top);
  editor->ShowOver(*this);
  editor->SetFocus();
  editor->StartEdit(1);
}

void TZnTree::FindNextAction(TObject* sender) {
  (void)sender;
  if (!searchText_.empty()) {
    FindNextMatch();
    return;
  }
  quickSearchAction_->Execute();
}

void TZnTree::SearchEditEnded(uint8_t code) {
  if ((code & 1) == 0 || editor_ == nullptr) return;
  // The text is copied before the editor closes, since closing may free the editor and its text
  // with it. A blank result leaves searchText_ empty, and the next FindNextAction then opens the
  // editor again.
  searchText_ = editor_->Text().Text();
  editor_->Close();
  FindNextMatch();
}

void TZnTree::EditorClosed() {
  if (editor_ != nullptr && CanFocus()) SetFocus();
}

void TZnTree::Notification(TComponent* component, TComponentOperation operation) {
  TZnCustomTree::Notification(component, operation);
  if (operation == opRemove && component == editor_) editor_ = nullptr;
}

void TZnTree::KeyPress(char& key) {
  TZnCustomTree::KeyPress(key);
  // The cast matters: letters from code 128 up may be negative as a char and would count as
  // control characters.
  if (static_cast<uint8_t>(key) < 32 || !quickSearchAction_->Enabled()) return;
  const char typed = key;
  // The key is taken from the tree and, once the action has opened the editor, posted there, so
  // the first letter typed starts the search text.
  key = 0;
  quickSearchAction_->Execute();
  if (editor_ != nullptr && editor_->HandleAllocated()) editor_->PostChar(typed);
}

void TZnTree::FindNextMatch() {
  // The search goes on after the first selected item. With no match the selection is cleared, so
  // the next call starts from the top again; the notice tells the end of a running search from a
  // search that found nothing at all.
  TZnCustomTreeItem* before = FirstSelectedItem();
  TZnTreeItem* item = FindNextByMask(searchText_, before);
  if (item != nullptr) {
    item->MakeVisible();
  } else {
    ShowInfoNotice(before != nullptr ? "Поиск завершен"_cp : "Ничего не найдено"_cp);
  }
  SetSelected(item);
}

size_t TZnTree::StartAfter(TZnCustomTreeItem* after) {
  if (after == nullptr) return 0;
  const std::vector<TZnCustomTreeItem*>& items = GetAllItems();
  auto it = std::find(items.begin(), items.end(), after);
  // An item at position 2 continues the search at 3. One that is not in the tree starts it from
  // the top.
  return it == items.end() ? 0 : static_cast<size_t>(it - items.begin()) + 1;
}

TZnTreeItem* TZnTree::FindNextByMask(std::string_view text, TZnCustomTreeItem* after) {
  // The mask is compiled once for the whole search. Each value of an item is tried, so a match in
  // any column finds it, even inside a collapsed branch.
  TRegExpr expression(MaskToRegExpr(StarredText(text)));
  expression.Compile();
  const size_t start = StartAfter(after);
  const std::vector<TZnCustomTreeItem*>& items = GetAllItems();
  for (size_t i = start; i < items.size(); ++i) {
    auto* item = dynamic_cast<TZnTreeItem*>(items[i]);
    if (item == nullptr) continue;
    // A missing value or text reads as the empty text: searching creates nothing.
    for (int32_t v = 0; v < item->GetValueCount(); ++v) {
      auto* value = dynamic_cast<TZnItemValue*>(item->FindValue(v));
      TZnTextContainer* container = value != nullptr ? value->TextOrNil() : nullptr;
      if (expression.Exec(container != nullptr ? std::string_view(container->Text()) : std::string_view()))
        return item;
    }
  }
  return nullptr;
}

TZnTreeItem* TZnTree::FindNextByCaption(std::string_view text, TZnCustomTreeItem* after) {
  const size_t start = StartAfter(after);
  const std::vector<TZnCustomTreeItem*>& items = GetAllItems();
  for (size_t i = start; i < items.size(); ++i) {
    auto* item = dynamic_cast<TZnTreeItem*>(items[i]);
    if (item == nullptr) continue;
    auto* value = dynamic_cast<TZnItemValue*>(item->FindValue(0));
    TZnTextContainer* container = value != nullptr ? value->TextOrNil() : nullptr;
    const std::string_view caption = container != nullptr ? std::string_view(container->Text()) : std::string_view();
    // Compares the whole first value exactly, case included, unlike the mask search. An empty text
    // finds an item without a caption.
    if (caption == text) return item;
  }
  return nullptr;
}

void TZnTree::QuickSearch(std::string_view text) {
  // The text is kept so that FindNextAction can continue from the match. The search starts at the
  // top whatever is selected, and finding nothing clears the selection without a notice.
  searchText_ = StarredText(text);
  SetSelected(FindNextByMask(searchText_, nullptr));
}

PCell TZnTree::SaveStoredState() {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  // The widths go below cell 1, numbered from 1: columns of 100 and 60 pixels are stored as 1 =
  // 100 and 2 = 60.
  maker->WriteCell(1, NodeCellCreate(0));
  maker->Enter(1);
  for (int32_t i = 0; i < GetColumnCount(); ++i) maker->WriteInt(i + 1, GetColumn(i).Width());
  maker->Leave();
  return maker->ExtractObj(true);
}

void TZnTree::LoadStoredState(PCell cell) {
  if (cell == nullptr) return;
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(cell, false);
  if (maker->GetCell(1) == nullptr) return;
  // A state stored with another number of columns is used as far as both go; further columns keep
  // their widths, as does one whose stored width is missing or not positive.
  const int32_t count = std::min(maker->ChildCount(1), GetColumnCount());
  maker->Enter(1);
  for (int32_t i = 0; i < count; ++i) {
    if (maker->GetCell(i + 1) == nullptr) continue;
    const int32_t width = maker->ReadInt(i + 1);
    if (width > 0) GetColumn(i).SetWidth(width);
  }
  maker->Leave();
}

}  // namespace zn
