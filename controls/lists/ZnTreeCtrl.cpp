/*
 * Implements the items of a tree, their lists, the cell values they hold, the column headers and
 * the check and radio items. Ownership runs downwards: a list owns its items, an item owns its
 * child list and its values, and each item also keeps a direct pointer to its tree, found by
 * climbing the owners. Changes run upwards: a text or picture reports to its value, the value
 * drops the item's cached size, and the item tells the tree through `IZnTreeHost`. Places change
 * through `MoveToList`, which leaves the old list and reports that before it enters the new one.
 * Painting and hit-testing rely on `RowRect` and on the scroll position supplied by the tree.
 */
#include "controls/lists/ZnTreeCtrl.h"

#include <algorithm>

#include "controls/core/SkinTools.h"
#include "controls/platform/Region.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// Pictures of values and headers: stretched to the height, keeping their proportions.
constexpr uint16_t kValueImageStyle = isStretch | isProportional;
// The row height of an item in no tree.
constexpr int32_t kDefaultImageSize = 24;
constexpr uint8_t kItemSkinKind = 7;
constexpr uint8_t kHeaderSkinKind = 9;
constexpr TColor kStripeColor = 0xF0F0F0;
constexpr TColor kSelectionColor = 0xE06828;
constexpr int32_t kLineShift = -100;

// A null object gives nullptr as well, which lets the upward walks end without a separate test.
TZnCustomTreeItem* AsTreeItem(TObject* object) {
  return dynamic_cast<TZnCustomTreeItem*>(object);
}

// Opens the tree's change bracket for the scope (nothing without a tree).
class TChangeBracket {
 public:
  explicit TChangeBracket(IZnTreeHost* tree) : tree_(tree) {
    if (tree_ != nullptr) tree_->BeginChange();
  }
  // Runs on an exception too, so a failing step inside the scope cannot leave the tree's bracket
  // open.
  ~TChangeBracket() {
    if (tree_ != nullptr) tree_->EndChange();
  }
  TChangeBracket(const TChangeBracket&) = delete;
  TChangeBracket& operator=(const TChangeBracket&) = delete;

 private:
  IZnTreeHost* tree_;
};

}  // namespace

// --- TZnTreeItemList -------------------------------------------------------------------------

TZnTreeItemList::TZnTreeItemList(TObject* owner) : TObjList(freeObject), owner_(owner) {}

// Working from the end lets `Unlink`, which searches backwards, hit on its first probe, so freeing
// a long list stays linear.
TZnTreeItemList::~TZnTreeItemList() {
  // Each item takes itself out of the list in its destructor (ItemDeleting included).
  while (Count() > 0) delete ItemAs<TZnCustomTreeItem>(Get(Count() - 1));
}

IZnCustomTreeItem& TZnTreeItemList::ItemAt(int32_t index) const {
  return *GetItem(index);
}

// `RootItems` is a non-const method; the cast serves only to call it, and the list goes out as
// const again.
const IZnTreeItemList& IZnTreeHost::TreeItems() const {
  return const_cast<IZnTreeHost*>(this)->RootItems();
}

TZnCustomTreeItem* TZnTreeItemList::GetItem(int32_t index) const {
  return ItemAs<TZnCustomTreeItem>(Get(index));
}

// Looks at this list's own items only, not at their children; with duplicates the lowest index
// wins.
TZnCustomTreeItem* TZnTreeItemList::FindByData(intptr_t reference) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TZnCustomTreeItem* item = GetItem(i);
    if (item->TagObject == reference) return item;
  }
  return nullptr;
}

void TZnTreeItemList::SetGroups(std::unique_ptr<TObject> groups) {
  groups_ = std::move(groups);
}

// The list cannot order itself: the tree holds the comparison, so for an item outside a tree the
// call does nothing.
void TZnTreeItemList::Sort(bool refresh) {
  if (IZnTreeHost* tree = TreeOf(owner_)) tree->SortList(*this, refresh);
}

// Reached from the base class while an entry is being removed. Lists that do not free objects keep
// the base behaviour. Otherwise the handler sees the raw entry first, and empty or all-bits
// entries stop there because no object stands behind them.
void TZnTreeItemList::FreeItem(void* item) {
  if (FreeMode() != freeObject) {
    TObjList::FreeItem(item);
    return;
  }
  if (OnFreeItem) OnFreeItem(item);
  if (item == nullptr || IsAllBitsItem(item)) return;
  auto* treeItem = ItemAs<TZnCustomTreeItem>(item);
  // The list has already dropped it: the item must not look for itself again.
  treeItem->ListDropped(*this, deletingAt_);
  delete treeItem;
}

void TZnTreeItemList::Delete(int32_t position) {
  // The position is handed to `FreeItem`, which has no parameter for it. The former value is put
  // back afterwards, also on an exception, because freeing an item can run handlers that delete
  // again from this list.
  const int32_t kept = deletingAt_;
  deletingAt_ = position;
  try {
    TObjList::Delete(position);
  } catch (...) {
    deletingAt_ = kept;
    throw;
  }
  deletingAt_ = kept;
}

int32_t TZnTreeItemList::Unlink(TZnCustomTreeItem& item) {
  // Items mostly leave from the end (a list frees them from there), so the search runs
  // backwards; the place is cleared without freeing, then removed.
  void* wanted = AsItem(&item);
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (Get(i) != wanted) continue;
    TakeAt(i);
    // The qualified call goes past this class's `Delete`, so `deletingAt_` goes on describing a
    // deletion that may be under way. The result is the place the item had, or -1 when it was not
    // here.
    TObjList::Delete(i);
    return i;
  }
  return -1;
}

// An item whose child list was not created yet gives nullptr, and asking does not create one;
// `Children()` does.
TZnTreeItemList* ItemListOf(TObject* object) {
  if (auto* item = AsTreeItem(object)) return item->ChildrenOrNil();
  if (auto* tree = dynamic_cast<IZnTreeHost*>(object)) return &tree->RootItems();
  return nullptr;
}

// An item outside a tree and a list without an owner give nullptr. An object of any other kind, a
// null one included, raises the error.
IZnTreeHost* TreeOf(TObject* object) {
  if (auto* item = AsTreeItem(object)) return item->Tree();
  if (auto* tree = dynamic_cast<IZnTreeHost*>(object)) return tree;
  if (auto* list = dynamic_cast<TZnTreeItemList*>(object)) {
    if (list->Owner() == nullptr) return nullptr;
    return TreeOf(list->Owner());
  }
  RaiseError("Из переданного объекта нельзя получить дерево"_cp, false);
}

// --- TZnCustomTreeItem: place --------------------------------------------------------------

TZnCustomTreeItem::TZnCustomTreeItem() = default;

TZnCustomTreeItem::~TZnCustomTreeItem() {
  // The children go first, while this item is still linked, so the tree hears of them before it
  // hears of their parent.
  children_.reset();
  if (ownerList_ != nullptr) {
    MoveToList(nullptr, 0);
  } else if (leftList_ != nullptr) {
    // Dropped by its list's deletion: the tree hears of it after the children.
    TellDeleting(leftList_, leftIndex_);
  }
  // Cleared before the values are released, so a value that reports a change while going finds no
  // tree to notify.
  tree_ = nullptr;
  values_.Clear();
}

void TZnCustomTreeItem::SetOwner(TObject* owner) {
  TZnTreeItemList* list = nullptr;
  if (owner != nullptr) {
    if (auto* item = AsTreeItem(owner))
      list = &item->Children();
    else if (auto* tree = dynamic_cast<IZnTreeHost*>(owner))
      list = &tree->RootItems();
    else
      RaiseError("Указанный родитель не является деревом или итемом"_cp, false);
  }
  // The selection is taken off before the move and put back after it, so the tree being left drops
  // the item from its selection and the tree being entered records it. Both steps go through
  // `SetSelected`, where the host may refuse.
  const bool wasSelected = selected_;
  if (wasSelected) SetSelected(false);
  SetOwnerList(list);
  if (wasSelected) SetSelected(true);
}

// Staying in the same list is no move and keeps the place; a new list receives the item at its
// end.
void TZnCustomTreeItem::SetOwnerList(TZnTreeItemList* list) {
  if (list != ownerList_) MoveToList(list, list != nullptr ? list->Count() : 0);
}

void TZnCustomTreeItem::MoveToList(TZnTreeItemList* list, int32_t index) {
  TZnTreeItemList* old = ownerList_;
  if (old != nullptr) {
    // The item is out of the list before the tree is told, yet `tree_` and `ownerList_` still name
    // the old place during the notification. They are replaced only afterwards, so the old tree
    // gets the deletion and the new one the insertion.
    const int32_t place = old->Unlink(*this);
    TellDeleting(old, place);
  }
  ownerList_ = list;
  if (list != old) ResolveTree();
  if (list != nullptr) {
    // The index counts places after the removal. In A B C D E, moving B to 3 leaves A C D E and
    // gives A C D B E, so B ends at 3. Index 5 in the same list is clamped to 4, the end.
    list->Insert(std::clamp(index, 0, list->Count()), AsItem(this));
    if (tree_ != nullptr) tree_->ItemInserted(*this);
  }
}

void TZnCustomTreeItem::MoveTo(TZnTreeItemList* list, int32_t index) {
  if (list == ownerList_ && index == GetIndex()) return;
  // Kept in a local because `MoveToList` may change `tree_`, while the bracket must close on the
  // tree that opened it.
  IZnTreeHost* tree = tree_;
  TChangeBracket bracket(tree);
  // Only the first selected item gets its selection back after the move, and then as the sole
  // selected one, with its ancestors expanded.
  const bool wasFirst = tree != nullptr && tree->FirstSelectedItem() == this;
  SetSelected(false);
  MoveToList(list, index);
  if (wasFirst) {
    MakeVisible();
    tree->SetSelected(this);
  }
}

void TZnCustomTreeItem::SetIndex(int32_t index) {
  if (index != GetIndex()) MoveTo(ownerList_, index);
}

void TZnCustomTreeItem::ListDropped(TZnTreeItemList& list, int32_t index) {
  // The destructor tells the tree once the children are gone.
  ownerList_ = nullptr;
  // Remembered for the destructor, which runs next: by then the list no longer holds the item and
  // its index could not be looked up.
  leftList_ = &list;
  leftIndex_ = index;
}

// The old list and index are readable on the item only while the tree handles the call, since the
// item has already left the list. They are cleared on both ways out so that no stale place
// remains.
void TZnCustomTreeItem::TellDeleting(TZnTreeItemList* list, int32_t index) {
  if (tree_ == nullptr) return;
  leftList_ = list;
  leftIndex_ = index;
  try {
    tree_->ItemDeleting(*this);
  } catch (...) {
    leftList_ = nullptr;
    leftIndex_ = -1;
    throw;
  }
  leftList_ = nullptr;
  leftIndex_ = -1;
}

// The list is made on first use, so a leaf carries a null pointer; `GetCount` and `ChildItems`
// allow for that.
TZnTreeItemList& TZnCustomTreeItem::Children() {
  if (children_ == nullptr) children_ = std::make_unique<TZnTreeItemList>(this);
  return *children_;
}

// Climbs from list to owner until the owner is no item. That owner is the tree, or nothing for a
// detached branch, and then `tree_` stays null.
void TZnCustomTreeItem::ResolveTree() {
  tree_ = nullptr;
  for (TZnTreeItemList* list = ownerList_; list != nullptr;) {
    TObject* owner = list->Owner();
    if (auto* item = AsTreeItem(owner)) {
      list = item->OwnerList();
    } else {
      tree_ = dynamic_cast<IZnTreeHost*>(owner);
      break;
    }
  }
}

// --- TZnCustomTreeItem: state --------------------------------------------------------------

void TZnCustomTreeItem::SetExpanded(bool expanded) {
  if (expanded == expanded_) return;
  // The host receives the wanted state by reference and may flip it before it is stored.
  // `ItemExpanded` follows in either case.
  if (tree_ != nullptr) tree_->Expanding(*this, expanded);
  expanded_ = expanded;
  if (tree_ != nullptr) tree_->ItemExpanded(*this);
}

void TZnCustomTreeItem::SetSelected(bool selected) {
  // An unselectable item ignores both directions, deselecting included; `SetUnselectable`
  // therefore clears the selection itself.
  if (selected == selected_ || IsUnselectable()) return;
  if (tree_ != nullptr) tree_->Selecting(*this, selected);
  // A refused change is none: the tree's selection list holds each item once.
  if (selected == selected_) return;
  selected_ = selected;
  if (tree_ != nullptr) tree_->SelectionItemChanged(*this);
}

void TZnCustomTreeItem::SetUnselectable(bool unselectable) {
  if (unselectable == IsUnselectable()) return;
  flags_ = unselectable ? flags_ | tifUnselectable : flags_ & ~tifUnselectable;
  // The flag is already set here, so `SetSelected` would return at once. The field is written
  // directly, without asking `Selecting`, and the tree is told so that its selection list drops
  // the item.
  if (unselectable && selected_) {
    selected_ = false;
    if (tree_ != nullptr) tree_->SelectionItemChanged(*this);
  }
}

void TZnCustomTreeItem::SetHasChildren(bool hasChildren) {
  // The flag stands beside the real child count: `PaintButton` draws a button when either one says
  // there are children, so an item with an empty list can still offer to expand.
  if (hasChildren == GetHasChildren()) return;
  flags_ = hasChildren ? flags_ | tifHasChildren : flags_ & ~tifHasChildren;
  Changed();
}

void TZnCustomTreeItem::SetVisible(bool visible) {
  if (visible == IsVisible()) return;
  // The bit means hidden, so showing the item clears it.
  flags_ = visible ? flags_ & ~tifHidden : flags_ | tifHidden;
  Changed();
}

// Expands the ancestors from the nearest outwards. The item's own expansion and its hidden flag
// are left alone, and the host may refuse each step.
void TZnCustomTreeItem::MakeVisible() {
  for (TZnCustomTreeItem* parent = GetParentItem(); parent != nullptr; parent = parent->GetParentItem())
    parent->SetExpanded(true);
}

// --- TZnCustomTreeItem: values -------------------------------------------------------------

void TZnCustomTreeItem::SetValue(int32_t index, std::unique_ptr<TZnCustomItemValue> value) {
  // Tested before `release()`, so with a negative index the caller's value is still freed by its
  // `unique_ptr`.
  if (index < 0) throw EListError(Format("List index out of bounds (%d)", {index}));
  TZnCustomItemValue* stored = value.get();
  values_.SetItemGrow(index, stored != nullptr ? AsItem(value.release()) : nullptr);
  // Linked after the value has been stored; until then `item_` is null and the value's own changes
  // reach nobody.
  if (stored != nullptr) stored->item_ = this;
  // The new value is measured afresh.
  flags_ &= ~tifSizeCached;
  Changed();
}

// Slots may be empty, so callers test the result for nullptr instead of relying on
// `GetValueCount`.
TZnCustomItemValue* TZnCustomTreeItem::FindValue(int32_t index) const {
  void* slot = values_.ItemOrNil(index);
  return slot != nullptr ? ItemAs<TZnCustomItemValue>(slot) : nullptr;
}

void TZnCustomTreeItem::ValueChanged(TZnCustomItemValue* value) {
  (void)value;
  // Dropped before the tree is told, so that a tree asking for the size during `ItemChanged` gets
  // a fresh measurement.
  flags_ &= ~tifSizeCached;
  Changed();
}

// --- TZnCustomTreeItem: navigation ---------------------------------------------------------

TObject* TZnCustomTreeItem::GetParentObject() const {
  return ownerList_ != nullptr ? ownerList_->Owner() : nullptr;
}

// The list of a top-level item belongs to the tree, which is no item, so the result is nullptr
// there. Level 0 and the end of the upward walks follow from this.
TZnCustomTreeItem* TZnCustomTreeItem::GetParentItem() const {
  return AsTreeItem(GetParentObject());
}

int32_t TZnCustomTreeItem::GetLevel() const {
  int32_t level = 0;
  for (TZnCustomTreeItem* parent = GetParentItem(); parent != nullptr; parent = parent->GetParentItem())
    ++level;
  return level;
}

const IZnTreeItemList* TZnCustomTreeItem::ChildItems() const {
  return children_.get();
}

int32_t TZnCustomTreeItem::GetCount() const {
  return children_ != nullptr ? children_->Count() : 0;
}

int32_t TZnCustomTreeItem::GetIndex() const {
  return ownerList_ != nullptr ? ownerList_->IndexOf(AsItem(const_cast<TZnCustomTreeItem*>(this))) : -1;
}

TZnCustomTreeItem* TZnCustomTreeItem::GetNextSibling() const {
  const int32_t index = GetIndex();
  // `GetIndex` gives -1 for an item in no list, so this test also guards `ownerList_` against
  // being null below.
  if (index < 0 || index + 1 >= ownerList_->Count()) return nullptr;
  return ownerList_->GetItem(index + 1);
}

TZnCustomTreeItem* TZnCustomTreeItem::GetPrevSibling() const {
  const int32_t index = GetIndex();
  if (index <= 0) return nullptr;
  return ownerList_->GetItem(index - 1);
}

// Compares with the list's last entry instead of searching for the index, which matters because
// `PaintLines` asks it for every ancestor of a painted row.
bool TZnCustomTreeItem::IsLast() const {
  return ownerList_ != nullptr && ownerList_->Count() > 0 && ownerList_->Last() == AsItem(const_cast<TZnCustomTreeItem*>(this));
}

bool TZnCustomTreeItem::IsFocused() const {
  return tree_ != nullptr && tree_->FocusedItem() == this;
}

// Considers only whether the ancestors are expanded; hidden flags, the item's own or an
// ancestor's, play no part.
bool TZnCustomTreeItem::IsShown() const {
  for (TZnCustomTreeItem* parent = GetParentItem(); parent != nullptr; parent = parent->GetParentItem())
    if (!parent->Expanded()) return false;
  return true;
}

// Sums the rows below this item, without its own row and without checking that it is expanded
// itself. A hidden child takes its whole subtree out. Two visible children of height 24, the first
// expanded with one such child, give 72.
int32_t TZnCustomTreeItem::GetExpandedHeight() {
  int32_t height = 0;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TZnCustomTreeItem* child = children_->GetItem(i);
    if (!child->IsVisible()) continue;
    height += child->GetSize().cy;
    if (child->Expanded()) height += child->GetExpandedHeight();
  }
  return height;
}

// Steps through the whole pre-order: it enters collapsed items and does not test the hidden flag.
// Without children it climbs until some ancestor has a next sibling, and gives nullptr after the
// last item.
TZnCustomTreeItem* TZnCustomTreeItem::GetNextShown() const {
  if (GetCount() > 0) return children_->GetItem(0);
  for (const TZnCustomTreeItem* item = this; item != nullptr; item = item->GetParentItem())
    if (TZnCustomTreeItem* next = item->GetNextSibling()) return next;
  return nullptr;
}

// The reverse step: the deepest last descendant of the previous sibling, or the parent when there
// is no such sibling.
TZnCustomTreeItem* TZnCustomTreeItem::GetPrevShown() const {
  TZnCustomTreeItem* prev = GetPrevSibling();
  if (prev == nullptr) return GetParentItem();
  while (prev->GetCount() > 0) prev = prev->children_->GetItem(prev->GetCount() - 1);
  return prev;
}

// Gives 0 outside the row, 1 in its leading cell, one indent wide, and 2 in the rest. With the row
// starting at 48 and an indent of 24, x = 71 gives 1 and x = 72 gives 2. Without buttons and lines
// there is no leading cell.
int32_t TZnCustomTreeItem::HitTest(const TPoint& point) const {
  if (!PtInRect(RowRect, point)) return 0;
  if (tree_ != nullptr && (tree_->ShowButtons() || tree_->ShowLines()) &&
      point.X < RowRect.Left + tree_->Indent())
    return 1;
  return 2;
}

// --- TZnCustomTreeItem: geometry -----------------------------------------------------------

TSize TZnCustomTreeItem::GetSize() {
  // The size is measured once and kept until the flag is cleared, as `SetValue` and `ValueChanged`
  // do.
  if ((flags_ & tifSizeCached) == 0) {
    Measure(size_);
    flags_ |= tifSizeCached;
  }
  return size_;
}

void TZnCustomTreeItem::Measure(TSize& size) {
  // `MeasureOn` adds to the size and may leave it untouched when value 0 is missing, so it has to
  // start from zero.
  size = TSize{};
  if (tree_ != nullptr) {
    tree_->WithMeasureCanvas([&](TCanvas& canvas) { MeasureOn(canvas, size); });
    return;
  }
  // Out of a tree: on a scratch canvas with the default font.
  uint8_t pixel[4] = {};
  TCanvas canvas(pixel, 1, 1, 4);
  MeasureOn(canvas, size);
}

void TZnCustomTreeItem::MeasureOn(TCanvas& canvas, TSize& size) {
  const bool columns = tree_ != nullptr && tree_->GetColumnCount() > 0;
  if (columns) {
    // With columns the other values take their widths from the headers, so value 0 alone decides
    // the width and also the row's height.
    if (TZnCustomItemValue* value = FindValue(0)) value->Measure(canvas, size);
    return;
  }
  for (int32_t i = 0; i < GetValueCount(); ++i) {
    TZnCustomItemValue* value = FindValue(i);
    if (value == nullptr) continue;
    TSize one{};
    value->Measure(canvas, one);
    // Widths add up and the tallest value sets the height: 40 x 20 beside 30 x 24 gives 70 x 24.
    size.cx += one.cx;
    size.cy = std::max(size.cy, one.cy);
  }
}

// Nothing is cached here; each call measures the value again, also during painting.
int32_t TZnCustomTreeItem::ValueWidth(TZnCustomItemValue* value) {
  TSize size{};
  if (tree_ != nullptr) {
    tree_->WithMeasureCanvas([&](TCanvas& canvas) { value->Measure(canvas, size); });
  } else {
    uint8_t pixel[4] = {};
    TCanvas canvas(pixel, 1, 1, 4);
    value->Measure(canvas, size);
  }
  return size.cx;
}

// Horizontally the result is in content coordinates, before scrolling, and its top is 0; `Paint`
// shifts it into place. At level 1 with indent 24, buttons and a size of 100 it spans 24 to 148,
// where the first 24 are the button cell.
void TZnCustomTreeItem::GetRowRect(TRect& rect) {
  const TSize size = GetSize();
  const int32_t indent = tree_ != nullptr ? tree_->Indent() : 0;
  const int32_t left = GetLevel() * indent;
  const int32_t buttons = tree_ != nullptr && tree_->ShowButtons() ? indent : 0;
  rect = TRect{left, 0, left + size.cx + buttons, size.cy};
  if (tree_ == nullptr) return;
  const int32_t columns = tree_->GetColumnCount();
  if (columns > 0) {
    const int32_t c0r = tree_->GetColumn(0).GetRect().Right;
    if (tree_->RowSelect()) {
      rect.Right = tree_->GetColumn(columns - 1).GetRect().Right;
      // A deep level must not start beyond the first column: at level 5 with indent 24 the left
      // edge would be 120, and with that column ending at 100 it becomes 100.
      rect.Left = std::min(left, c0r);
    } else {
      rect.Right = std::min(rect.Right, c0r);
    }
  } else if (tree_->RowSelect()) {
    // The view's right edge is turned into content coordinates so that it survives the later
    // shift: scrolled by 50 with the edge at 300 it is 350, and subtracting 50 gives 300 again.
    // Wider contents keep their own width.
    rect.Right = std::max(rect.Right, tree_->HorizPosition() + tree_->RowsRect().Right);
  }
}

void TZnCustomTreeItem::GetValueRect(int32_t index, TRect& rect) {
  const int32_t indent = tree_ != nullptr ? tree_->Indent() : 0;
  const int32_t sx = tree_ != nullptr ? tree_->HorizPosition() : 0;
  // One indent more than the level, for the button cell: level 1 with indent 24 starts the values
  // at 48, before scrolling.
  const int32_t first = (GetLevel() + 1) * indent;
  const int32_t columns = tree_ != nullptr ? tree_->GetColumnCount() : 0;
  if (columns > 0) {
    if (index < 0 || index >= columns) {
      // An empty rectangle contains no point, so `Click` passes over values that have no column.
      rect = TRect{};
      return;
    }
    const TRect header = tree_->GetColumn(index).GetRect();
    rect = TRect{header.Left - sx, RowRect.Top, header.Right - sx, RowRect.Bottom};
    if (index == 0) rect.Left += first;
    return;
  }
  int32_t x = first - sx;
  rect = TRect{x, RowRect.Top, x, RowRect.Bottom};
  // An index beyond the last value is treated as the last one. The rectangle moves only at present
  // values, so an empty slot yields that of the nearest present value before it. Widths of 40, an
  // empty slot and 30 from x = 48 put value 2 at 88 to 118.
  const int32_t last = std::min(index, GetValueCount() - 1);
  for (int32_t i = 0; i <= last; ++i) {
    TZnCustomItemValue* value = FindValue(i);
    if (value == nullptr) continue;
    const int32_t width = ValueWidth(value);
    rect.Left = x;
    rect.Right = x + width;
    x += width;
  }
}

TPoint TZnCustomTreeItem::GetScreenCenter() const {
  const TPoint center{(RowRect.Left + RowRect.Right) / 2, (RowRect.Top + RowRect.Bottom) / 2};
  return tree_ != nullptr ? tree_->ClientToScreen(center) : center;
}

// --- TZnCustomTreeItem: painting -----------------------------------------------------------

void TZnCustomTreeItem::Paint(const TZnTreePaintRecord& record) {
  // The layers must be painted in this order, since each may cover the one before: stripe,
  // connector lines, selection frame, then button and values.
  if (tree_ == nullptr || record.Canvas == nullptr) return;
  TCanvas& canvas = *record.Canvas;
  const int32_t sx = tree_->HorizPosition();
  const int32_t indent = tree_->Indent();
  const int32_t columns = tree_->GetColumnCount();
  const int32_t cNr = columns > 0 ? tree_->GetColumn(columns - 1).GetRect().Right : 0;
  const int32_t c0r = columns > 0 ? tree_->GetColumn(0).GetRect().Right : 0;

  // The stripe of odd rows.
  if (tree_->StripedRows() && record.RowIndex % 2 == 1) {
    const TRect rows = tree_->RowsRect();
    const int32_t right = columns > 0 ? cNr - sx : rows.Right;
    canvas.FillRect(TRect{rows.Left, record.RowRect.Top, right, record.RowRect.Bottom}, kStripeColor);
  }

  if (tree_->ShowLines()) PaintLines(record);

  // The selection frame.
  TRect frame{};
  GetRowRect(frame);
  frame = OffsetRect(frame, -sx, record.RowRect.Top);
  // The button cell stays outside the frame. The step can push the left edge past the first
  // column, for example from 90 to 114 with that column ending at 100, so the next line limits it
  // again.
  if (tree_->ShowButtons()) frame.Left += indent;
  if (columns > 0 && tree_->RowSelect()) frame.Left = std::min(frame.Left, c0r - sx);
  if (!IsRectEmpty(IntersectRects(frame, record.ClipBox))) {
    // The state combines bits: 1 for selected, 2 for focused while the tree has the keyboard,
    // hence 3 for both. Only a selected row gets a background; a merely focused one gets just the
    // frame.
    TVisualState state = 0;
    if (IsFocused() && tree_->HasKeyboardFocus()) state += 2;
    if (selected_) state += 1;
    if (TSkinToolCustom* tool = SkinManager().GetTool(kItemSkinKind)) {
      tool->BeginPaint(canvas);
      tool->FrameColor = kSelectionColor;
      tool->BackgroundColor = kSelectionColor;
      tool->PaintFrame(frame, fsSolid, 1, kAllSides, state);
      if (selected_) {
        TRect inner{};
        tool->GetInnerRect(frame, fsSolid, inner, 1, kAllSides);
        tool->PaintBackground(inner, state);
      }
      tool->EndPaint();
    }
  }

  if (columns == 0) {
    // Starts with no width, so without buttons the first value begins right at the row's left
    // edge.
    TRect cell{record.RowRect.Left, record.RowRect.Top, record.RowRect.Left, record.RowRect.Bottom};
    if (tree_->ShowButtons()) {
      cell.Right = cell.Left + indent;
      PaintButton(canvas, cell);
    }
    for (int32_t i = 0; i < GetValueCount(); ++i) {
      TZnCustomItemValue* value = FindValue(i);
      if (value == nullptr) continue;
      cell.Left = cell.Right;
      cell.Right = cell.Left + ValueWidth(value);
      // Tested after the cell has advanced, so a value outside the clip still pushes the following
      // ones to their places.
      if (IsRectEmpty(IntersectRects(cell, record.ClipBox))) continue;
      // Passed along for this one painting; `TZnItemValue::Paint` chooses its text colour by it.
      value->Selected = record.Selected;
      value->Paint(canvas, cell);
    }
    return;
  }

  for (int32_t i = 0; i < columns; ++i) {
    const TRect header = tree_->GetColumn(i).GetRect();
    TRect cell{header.Left - sx, record.RowRect.Top, header.Right - sx, record.RowRect.Bottom};
    // The first cell begins at the row's own indentation, not at the header's left edge; the later
    // cells follow their headers.
    if (i == 0) cell.Left = record.RowRect.Left;
    TZnCustomItemValue* value = FindValue(i);
    if (value == nullptr || IsRectEmpty(IntersectRects(cell, record.ClipBox))) continue;
    // Each cell clips its value within the clip the row was given.
    canvas.Save();
    canvas.IntersectClipRect(cell);
    if (i == 0) {
      if (tree_->ShowButtons()) PaintButton(canvas, TRect{cell.Left, cell.Top, cell.Left + indent, cell.Bottom});
      // The space is kept even when no buttons are shown, in step with the extra indent in
      // `GetValueRect`.
      cell.Left += indent;
    }
    value->Selected = record.Selected;
    value->Paint(canvas, cell);
    canvas.Restore();
  }
}

void TZnCustomTreeItem::PaintButton(TCanvas& canvas, const TRect& rect) {
  if (tree_ == nullptr || (GetCount() == 0 && !GetHasChildren())) return;
  TZnImageContainer& images = tree_->StatusImages();
  // The container is shared by all items of the tree, so the frame has to be set before each
  // painting: 1 for expanded, 0 for collapsed.
  images.SetFrame(expanded_ ? 1 : 0);
  images.Paint(canvas, rect);
}

void TZnCustomTreeItem::PaintLines(const TZnTreePaintRecord& record) {
  if (tree_ == nullptr || record.Canvas == nullptr) return;
  TCanvas& canvas = *record.Canvas;
  const int32_t indent = tree_->Indent();
  canvas.Pen.Style = TPenStyle::psSolid;
  canvas.Pen.Color = ShiftColor(tree_->TreeColor(), kLineShift);
  // Begins with the item's own cell and moves one indent left per ancestor. With the row at 48 and
  // indent 24 the vertical lines stand at 60, 36 and 12.
  TRect cell{record.RowRect.Left, record.RowRect.Top, record.RowRect.Left + indent, record.RowRect.Bottom};
  for (const TZnCustomTreeItem* item = this; item != nullptr; item = item->GetParentItem()) {
    if (!IsRectEmpty(IntersectRects(cell, record.ClipBox))) {
      const int32_t cx = (cell.Left + cell.Right) / 2;
      const int32_t cy = (cell.Top + cell.Bottom) / 2;
      if (item == this) {
        canvas.MoveTo(cx, cell.Top);
        // A last item gets a corner, since nothing follows below it; the others get a full
        // vertical with a branch.
        if (IsLast()) {
          canvas.LineTo(cx, cy);
          canvas.LineTo(cell.Right, cy);
        } else {
          canvas.LineTo(cx, cell.Bottom);
          canvas.MoveTo(cx, cy);
          canvas.LineTo(cell.Right, cy);
        }
      } else if (!item->IsLast()) {
        canvas.MoveTo(cx, cell.Top);
        canvas.LineTo(cx, cell.Bottom);
      }
    }
    cell = OffsetRect(cell, -indent, 0);
  }
}

// --- TZnCustomTreeItem: operations ---------------------------------------------------------

void TZnCustomTreeItem::Changed() {
  if (tree_ != nullptr) tree_->ItemChanged(*this);
}

void TZnCustomTreeItem::ButtonClick(const TZnTreeClickRecord& record) {
  (void)record;
  SetExpanded(!expanded_);
}

void TZnCustomTreeItem::Click(const TZnTreeClickRecord& record) {
  for (int32_t i = 0; i < GetValueCount(); ++i) {
    TRect cell{};
    GetValueRect(i, cell);
    if (!PtInRect(cell, record.Point)) continue;
    if (TZnCustomItemValue* value = FindValue(i)) {
      TZnTreeClickRecord inCell = record;
      // The value receives the point relative to its own cell: x = 60 in a cell starting at 48
      // becomes 12.
      inCell.Point = TPoint{record.Point.X - cell.Left, record.Point.Y - cell.Top};
      value->Click(inCell);
    }
    // The first cell hit ends the search, even when its slot is empty.
    return;
  }
}

// --- TZnTreeItem ---------------------------------------------------------------------------

TZnTreeItem* TZnTreeItem::Create(TObject* owner, std::string_view text, std::string_view imageName) {
  auto item = std::make_unique<TZnTreeItem>();
  item->SetOwner(owner);
  // Up to here the `unique_ptr` frees the item if `SetOwner` raises. From now on the owner's list
  // holds it, or the caller does when no owner was given. Text and picture are set in the tree, so
  // they are reported to it as changes.
  TZnTreeItem* made = item.release();
  made->GetText().SetText(text);
  made->GetImage().SetImageName(imageName);
  return made;
}

// Reading creates: a missing value is made, stored and reported as a change. Use `FindValue` to
// look without altering the item.
TZnItemValue& TZnTreeItem::GetValue(int32_t index) {
  if (TZnCustomItemValue* found = FindValue(index)) {
    // A value of another class stays where it is.
    auto* value = dynamic_cast<TZnItemValue*>(found);
    if (value == nullptr) throw EInvalidCast();
    return *value;
  }
  auto value = std::make_unique<TZnItemValue>();
  TZnItemValue& made = *value;
  SetValue(index, std::move(value));
  return made;
}

TZnTextContainer& TZnTreeItem::GetText() {
  return GetValue(0).GetText();
}

TZnImageContainer& TZnTreeItem::GetImage() {
  return GetValue(0).GetImage(0);
}

// --- TZnCustomLogicItem, TZnRadioItem ------------------------------------------------------

void TZnCustomLogicItem::SetChecked(bool checked) {
  // Reporting real changes only is also what ends the mutual calls within a radio group.
  if (checked == checked_) return;
  checked_ = checked;
  CheckedChanged();
}

void TZnCustomLogicItem::Click(const TZnTreeClickRecord& record) {
  TZnTreeItem::Click(record);
  TRect cell{};
  GetValueRect(0, cell);
  // Only the leading square, as wide as the row is high, reacts: in a cell from 48 to 200 and 24
  // high that is 48 to 72.
  const TRect square{cell.Left, cell.Top, cell.Left + (cell.Bottom - cell.Top), cell.Bottom};
  if (PtInRect(square, record.Point)) CheckClick();
}

void TZnCustomLogicItem::CheckedChanged() {
  // The picture is switched before the handler runs, so the handler finds the item already in its
  // new look.
  GetImage().SetFrame(checked_ ? 1 : 0);
  if (OnChange) OnChange(*this);
}

TZnRadioItem::TZnRadioItem() {
  TZnImageContainer& image = GetImage();
  image.SetImageName("radio");
  // Removes the stretching and the kept proportions that `GetImage` gives to a new picture.
  image.SetStyle(0);
}

void TZnRadioItem::CheckedChanged() {
  // The group is the radio items of the same list with the same `GroupIndex`. They are unchecked
  // before this item reports its own change. Each of them comes back here unchecked and skips the
  // loop, so the calls do not run in circles.
  if (Checked() && OwnerList() != nullptr) {
    TZnTreeItemList& list = *OwnerList();
    for (int32_t i = 0; i < list.Count(); ++i) {
      auto* other = dynamic_cast<TZnRadioItem*>(list.GetItem(i));
      if (other != nullptr && other != this && other->GroupIndex == GroupIndex) other->SetChecked(false);
    }
  }
  TZnCustomLogicItem::CheckedChanged();
}

// --- TZnTreeColumn -------------------------------------------------------------------------

TZnTreeColumn::TZnTreeColumn(IZnTreeHost& tree) : tree_(tree) {
  image_.SetStyle(kValueImageStyle);
  image_.SetBorder(1);
  text_.SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
  text_.SetBorders(TRect{2, 0, 2, 0});
  // Attached after the styles and borders are set, so this setup is not reported to the tree as a
  // change.
  image_.OnChange = [this](TObject*) { tree_.ColumnChanged(*this); };
  text_.OnChange = [this](TObject*) { tree_.ColumnChanged(*this); };
}

TZnTreeColumn::~TZnTreeColumn() {
  // The handlers capture this column, so they are removed before its members are destroyed.
  image_.OnChange = nullptr;
  text_.OnChange = nullptr;
}

void TZnTreeColumn::SetWidth(int32_t width) {
  if (width == width_) return;
  tree_.ColumnWidthChanged(*this);
  width_ = width;
}

TRect TZnTreeColumn::GetRect() {
  // The rectangle is read only after the tree has been asked to lay out its columns, since a
  // change of another column can move this one.
  tree_.LayoutColumns();
  return headerRect_;
}

void TZnTreeColumn::PaintHeader(TCanvas& canvas, const TRect& rect) {
  // Without a skin tool the whole rectangle serves picture and text; with one, the right and
  // bottom frame lines are taken off first.
  TRect inner = rect;
  if (TSkinToolCustom* tool = SkinManager().GetTool(kHeaderSkinKind)) {
    tool->BeginPaint(canvas);
    tool->PaintFrame(rect, fsSolid, 1, fsRight | fsBottom, 0);
    tool->GetInnerRect(rect, fsSolid, inner, 1, fsRight | fsBottom);
    tool->PaintBackground(inner, 0);
    tool->EndPaint();
  }
  TRect textRect = inner;
  if (!image_.IsEmpty()) {
    const int32_t width = image_.MeasureSize(0, inner.Bottom - inner.Top).cx;
    image_.Paint(canvas, TRect{inner.Left, inner.Top, inner.Left + width, inner.Bottom});
    textRect.Left += width;
  }
  if (!text_.IsEmpty()) {
    const TBrushStyle brush = canvas.Brush.Style;
    canvas.Brush.Style = TBrushStyle::bsClear;
    text_.Paint(canvas, textRect);
    canvas.Brush.Style = brush;
  }
}

// --- Item values ---------------------------------------------------------------------------

void TZnCustomItemValue::Changed() {
  // A value not yet stored in an item has nobody to tell, so it can be filled beforehand without
  // notifications.
  if (item_ != nullptr) item_->ValueChanged(this);
}

TZnItemValue::TZnItemValue() = default;

TZnItemValue::~TZnItemValue() {
  // Detached first, so that the text cannot call `Changed` on a value that is being destroyed.
  if (text_ != nullptr) {
    text_->OnChange = nullptr;
    text_->OnTextChanged = nullptr;
  }
  text_.reset();
  images_.Clear();
}

TZnTextContainer& TZnItemValue::GetText() {
  if (text_ == nullptr) {
    auto text = std::make_unique<TZnTextContainer>();
    text->SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
    text->SetBorders(TRect{4, 4, 4, 4});
    // Both handlers are attached once the style and borders are set, so creating the text reports
    // nothing by itself.
    text->OnChange = [this](TObject*) { Changed(); };
    text->OnTextChanged = [this](TObject*) { Changed(); };
    text_ = std::move(text);
  }
  return *text_;
}

TZnImageContainer& TZnItemValue::GetImage(int32_t index) {
  if (index < 0) throw EListError(Format("List index out of bounds (%d)", {index}));
  // Missing pictures are created on demand, as texts are; a new one is empty, and `Measure` and
  // `Paint` skip it until it has an image.
  if (TZnImageContainer* image = ImageOrNil(index)) return *image;
  auto image = std::make_unique<TZnImageContainer>();
  image->SetStyle(kValueImageStyle);
  image->SetBorder(2);
  image->OnChange = [this](TObject*) { Changed(); };
  TZnImageContainer& made = *image;
  images_.SetItemGrow(index, AsItem(image.release()));
  return made;
}

TZnImageContainer* TZnItemValue::ImageOrNil(int32_t index) const {
  void* slot = images_.ItemOrNil(index);
  return slot != nullptr ? ItemAs<TZnImageContainer>(slot) : nullptr;
}

int32_t TZnItemValue::ImageHeight() const {
  // All pictures of a tree share one height; outside a tree the default of 24 applies.
  if (Item() != nullptr && Item()->Tree() != nullptr) return Item()->Tree()->ImageSize();
  return kDefaultImageSize;
}

int32_t TZnItemValue::ImageWidth(const TZnImageContainer& image) const {
  return image.MeasureSize(0, ImageHeight()).cx;
}

void TZnItemValue::Measure(TCanvas& canvas, TSize& size) {
  size = TSize{};
  if (text_ != nullptr) {
    const TSize text = text_->MeasureSize(canvas);
    const TRect& b = text_->Borders();
    // A text of 50 x 16 with borders of 4 takes 58 x 24, and a picture 24 wide makes that 82 x 24.
    // An existing but empty text still counts its borders.
    size = TSize{text.cx + b.Left + b.Right, text.cy + b.Top + b.Bottom};
  }
  for (int32_t i = 0; i < images_.Count(); ++i) {
    TZnImageContainer* image = ImageOrNil(i);
    if (image != nullptr && !image->IsEmpty()) size.cx += ImageWidth(*image);
  }
  // The picture height is the least height, even for a value without pictures, which keeps rows of
  // short texts equally high.
  size.cy = std::max(size.cy, ImageHeight());
}

void TZnItemValue::Paint(TCanvas& canvas, const TRect& cell) {
  const int32_t height = ImageHeight();
  int32_t x = cell.Left;
  for (int32_t i = 0; i < images_.Count(); ++i) {
    TZnImageContainer* image = ImageOrNil(i);
    if (image == nullptr || image->IsEmpty()) continue;
    const int32_t width = ImageWidth(*image);
    // Centres the pictures in the cell: with a top of 100, a cell height of 30 and a picture
    // height of 24 they start at 103.
    const int32_t top = cell.Top + (cell.Bottom - cell.Top - height) / 2;
    image->Paint(canvas, TRect{x, top, x + width, top + height});
    x += width;
  }
  if (text_ == nullptr || text_->IsEmpty()) return;
  // In a tree with columns and without row selection only value 0 shows the selection.
  bool highlighted = Selected;
  if (highlighted && Item() != nullptr && Item()->Tree() != nullptr) {
    IZnTreeHost& tree = *Item()->Tree();
    if (tree.GetColumnCount() > 0 && !tree.RowSelect() && Item()->FindValue(0) != this) highlighted = false;
  }
  // The white of a selected row is lent to the text for this painting only; the old settings come
  // back at the end, since the same container also paints the row when it is not selected.
  const bool oldUse = text_->UseTextColor;
  const TColor oldColor = text_->TextColor;
  if (highlighted) {
    text_->UseTextColor = true;
    text_->TextColor = 0xFFFFFF;
  }
  const TBrushStyle brush = canvas.Brush.Style;
  // A clear brush keeps the text from covering the selection or stripe beneath it.
  canvas.Brush.Style = TBrushStyle::bsClear;
  text_->Paint(canvas, TRect{x, cell.Top, cell.Right, cell.Bottom});
  canvas.Brush.Style = brush;
  text_->UseTextColor = oldUse;
  text_->TextColor = oldColor;
}

}  // namespace zn
