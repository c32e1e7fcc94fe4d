// The layout: items, owners, locks, visibility and the row, column and grid arrangements.
#include <algorithm>
#include <cmath>

#include "controls/core/ZnControls.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// Stands for no upper limit; nested layouts get it in Measure, as they have no maximum of their
// own.
constexpr int32_t kUnbounded = std::numeric_limits<int32_t>::max();

int32_t RoundEven(float value) { return static_cast<int32_t>(Round(static_cast<long double>(value))); }

// A panel takes part in an arrangement while it has a parent, is not being destroyed
// and is visible or being shown.
bool PanelArranged(const TZnCustomPanel& p) {
  return p.Parent() != nullptr && !p.IsDestroyingControl() &&
         (p.Visible() || (p.InternalState() & isShowing) != 0);
}

}  // namespace

// --- Construction and owners ----------------------------------------------------------------

TZnLayout::TZnLayout() = default;

TZnLayout* TZnLayout::CreateFor(TObject* owner, bool locked, uint8_t kind) {
  auto layout = std::make_unique<TZnLayout>();
  // The lock is set before the owner, so joining the owner does not arrange yet. The caller has to
  // release it with EndUpdate before the layout places anything.
  if (locked) layout->updateCount_ = 1;
  layout->SetOwner(owner);  // raises for a panel that owns another: the new one goes
  layout->kind_ = kind;
  layout->Realign();
  // The caller gets a plain pointer. A layout nested in another is deleted by that owner's
  // destructor.
  return layout.release();
}

TZnLayout::~TZnLayout() {
  // Set first, because SetOwner and Remove check it and skip realigning a layout that is going
  // away.
  destroying_ = true;
  SetOwner(nullptr);
  // Nested layouts go with this one; panels only leave it.
  std::vector<TZnLayoutItem> items;
  // The list is emptied before anything is told or deleted, so code that calls back into this
  // layout finds no items.
  items.swap(items_);
  for (const TZnLayoutItem& item : items) {
    if (item.Layout != nullptr) {
      // With its owner already cleared, the nested layout's destructor has nothing to leave and
      // does not search this dying one.
      item.Layout->owner_ = nullptr;
      delete item.Layout;
    } else if (item.Panel != nullptr && item.Panel->layout_ == this) {
      // A panel that has meanwhile moved to another layout is left alone. The pointer is cleared
      // before LayoutChanged, so the panel does not see the old layout while it reacts.
      item.Panel->layout_ = nullptr;
      item.Panel->LayoutChanged();
    }
  }
}

TZnLayout* TZnLayout::AddRow() {
  TZnLayout* row = CreateFor(this, false, lkRow);
  // The owner's margin already surrounds the row; one of its own would add to it.
  row->SetMargin(0);
  return row;
}

// Moves the layout from one owner to another, or detaches it for null. The refusal comes before
// the old owner is left, so after an error the layout is still where it was.
void TZnLayout::SetOwner(TObject* owner) {
  if (auto* panel = dynamic_cast<TZnCustomPanel*>(owner)) {
    // A panel with a separate client panel hands the layout on to that one; otherwise the panel
    // itself becomes the owner.
    owner = dynamic_cast<TZnCustomPanel*>(panel->GetClientPanel());
    if (owner == nullptr) owner = panel;
  }
  if (owner == owner_) return;
  auto* newPanel = dynamic_cast<TZnCustomPanel*>(owner);
  if (newPanel != nullptr && newPanel->ownLayout_ != nullptr && newPanel->ownLayout_ != this)
    RaiseError("Layout компоненту уже назначен"_cp);
  // Leave the old owner.
  if (auto* oldLayout = dynamic_cast<TZnLayout*>(owner_)) {
    auto it = std::find_if(oldLayout->items_.begin(), oldLayout->items_.end(),
                           [this](const TZnLayoutItem& i) { return i.Layout == this; });
    if (it != oldLayout->items_.end()) oldLayout->items_.erase(it);
    // A nested layout carries its owner's locks in its own count. They are taken off on leaving
    // and the new owner's are added on joining, so a layout moved out of a locked owner does not
    // stay locked by it.
    updateCount_ = std::max(0, updateCount_ - oldLayout->updateCount_);
  } else if (auto* oldPanel = dynamic_cast<TZnCustomPanel*>(owner_)) {
    if (oldPanel->ownLayout_ == this) oldPanel->ownLayout_ = nullptr;
  }
  owner_ = nullptr;
  // Join the new one.
  if (auto* newLayout = dynamic_cast<TZnLayout*>(owner)) {
    // The present size becomes the starting share, which ArrangeLine scales against the other
    // items.
    newLayout->items_.push_back(TZnLayoutItem{nullptr, this, GetWidth(), GetHeight()});
    updateCount_ += newLayout->updateCount_;
  } else if (newPanel != nullptr) {
    newPanel->ownLayout_ = this;
  }
  owner_ = owner;
  if (!destroying_) Realign();
}

void TZnLayout::AddPanel(TZnCustomPanel& panel) {
  items_.push_back(TZnLayoutItem{&panel, nullptr, panel.Width(), panel.Height()});
  if (IsAttached()) {
    // The new panel is already in the list, so the content size includes it. The bounds grow to
    // fit and do not shrink: width 100 with content 140 becomes 140, with content 80 it stays 100.
    // A layout owned directly by a panel takes the panel's inner rectangle again in Realign.
    const TSize content = GetContentSize();
    bounds_ = TRect{bounds_.Left, bounds_.Top, bounds_.Left + std::max(GetWidth(), content.cx),
                    bounds_.Top + std::max(GetHeight(), content.cy)};
    Realign();
  }
  TellPanels();
}

void TZnLayout::TellPanels() {
  // Walks a copy, so a panel that reacts by changing the item list does not upset the loop.
  for (const TZnLayoutItem& item : std::vector<TZnLayoutItem>(items_))
    if (item.Panel != nullptr) item.Panel->LayoutChanged();
}

// Takes a panel or nested layout out without deleting it; a removed layout belongs to the caller
// from then on. The item must not be null, since each entry has one null side and the first would
// match.
void TZnLayout::Remove(TObject* item) {
  auto it = std::find_if(items_.begin(), items_.end(), [item](const TZnLayoutItem& i) {
    return i.Panel == item || i.Layout == item;
  });
  if (it != items_.end()) {
    const TZnLayoutItem removed = *it;
    items_.erase(it);
    if (removed.Panel != nullptr && removed.Panel->layout_ == this) removed.Panel->layout_ = nullptr;
    if (removed.Layout != nullptr && removed.Layout->owner_ == this) {
      // Takes off the locks that came from this layout, as SetOwner does when a layout leaves by
      // itself.
      removed.Layout->updateCount_ = std::max(0, removed.Layout->updateCount_ - updateCount_);
      removed.Layout->owner_ = nullptr;
    }
  }
  if (destroying_) return;
  TellPanels();
  Realign();
}

void TZnLayout::MoveItem(TObject* item, int32_t index) {
  const int32_t from = IndexOf(item);
  if (from < 0) RaiseError("Компонент не зарегистрирован"_cp);
  // The index is the final position, as the item is taken out before it is put in again: moving A
  // to 2 in A B C D gives B C A D. The upper limit of count - 1 is then the end of the shortened
  // list, still a valid place to insert.
  index = std::clamp(index, 0, GetCount() - 1);
  const TZnLayoutItem moved = items_[static_cast<size_t>(from)];
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + index, moved);
  TellPanels();
  Realign();
}

void TZnLayout::MoveTo(int32_t index) {
  // Has an effect just for a nested layout; one owned by a panel has no siblings to move among.
  if (auto* owner = dynamic_cast<TZnLayout*>(owner_)) owner->MoveItem(this, index);
}

const TZnLayoutItem& TZnLayout::GetItem(int32_t index) const {
  if (index < 0 || index >= GetCount()) throw EListError(Format("List index out of bounds (%d)", {index}));
  return items_[static_cast<size_t>(index)];
}

int32_t TZnLayout::IndexOf(const TObject* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Panel == item || items_[i].Layout == item) return static_cast<int32_t>(i);
  return -1;
}

TWinControl* TZnLayout::GetOwnerControl() const {
  // Climbs through nested layouts to the outermost owner. The result is null if that owner is
  // missing or is not a window control.
  const TObject* o = owner_;
  while (auto* l = dynamic_cast<const TZnLayout*>(o)) o = l->owner_;
  return dynamic_cast<TWinControl*>(const_cast<TObject*>(o));
}

bool TZnLayout::IsAttached() const {
  auto* panel = dynamic_cast<TZnCustomPanel*>(GetOwnerControl());
  // A panel that is a top-level window of its own (a popup) is attached without a parent.
  return panel != nullptr && (panel->Parent() != nullptr || panel->ShowsAsTopLevel()) && panel->HandleAllocated();
}

int32_t TZnLayout::VisibleCount() const {
  int32_t n = 0;
  for (const TZnLayoutItem& item : items_) {
    // Uses the same tests as Measure, so this is the number of places an arrangement would make
    // now.
    if (item.Panel != nullptr ? PanelArranged(*item.Panel) : item.Layout->IsVisible()) ++n;
  }
  return n;
}

// --- Settings -------------------------------------------------------------------------------

void TZnLayout::SetKind(uint8_t kind) {
  if (kind == kind_) return;
  kind_ = kind;
  TellPanels();
  Realign();
}

void TZnLayout::SetMargin(int32_t margin) {
  if (margin == margin_) return;
  margin_ = margin;
  Realign();
}

void TZnLayout::SetSpacing(int32_t spacing) {
  if (spacing == spacing_) return;
  spacing_ = spacing;
  Realign();
}

void TZnLayout::SetWidthMode(uint8_t mode) {
  if (mode == widthMode_) return;
  widthMode_ = mode;
  Realign();
}

void TZnLayout::SetHeightMode(uint8_t mode) {
  if (mode == heightMode_) return;
  heightMode_ = mode;
  Realign();
}

void TZnLayout::SetWidth(int32_t width) {
  if (auto* owner = dynamic_cast<TZnLayout*>(owner_)) {
    const int32_t i = owner->IndexOf(this);
    if (i >= 0 && owner->items_[static_cast<size_t>(i)].Width != width) {
      // For a nested layout the width is a share kept in the owner's item, not a final size. In a
      // row 800 wide without margin, spacing or limits, shares of 100 and 300 come out as 200 and
      // 600.
      owner->items_[static_cast<size_t>(i)].Width = width;
      owner->Realign();
    }
    return;
  }
  if (GetWidth() == width) return;
  bounds_.Right = bounds_.Left + width;
  Realign();
}

void TZnLayout::SetHeight(int32_t height) {
  if (auto* owner = dynamic_cast<TZnLayout*>(owner_)) {
    const int32_t i = owner->IndexOf(this);
    if (i >= 0 && owner->items_[static_cast<size_t>(i)].Height != height) {
      owner->items_[static_cast<size_t>(i)].Height = height;
      owner->Realign();
    }
    return;
  }
  if (GetHeight() == height) return;
  bounds_.Bottom = bounds_.Top + height;
  Realign();
}

void TZnLayout::SetBounds(const TRect& rect) {
  // Realigns even for an unchanged rectangle: this is how an owner's pass reaches its nested
  // layouts, whose contents may have changed while their bounds did not.
  bounds_ = rect;
  Realign();
}

void TZnLayout::BeginUpdate(int32_t n) {
  updateCount_ += n;
  // The lock goes down through all nested levels, so a change deep inside does not arrange while
  // an outer layout is held.
  for (const TZnLayoutItem& item : items_)
    if (item.Layout != nullptr) item.Layout->BeginUpdate(1);
}

void TZnLayout::EndUpdate(int32_t n) {
  // An EndUpdate with no lock open is ignored and does not arrange.
  if (updateCount_ == 0) return;
  for (const TZnLayoutItem& item : std::vector<TZnLayoutItem>(items_))
    if (item.Layout != nullptr) item.Layout->EndUpdate(1);
  // Nested layouts are released before this count drops; the Realign at zero then hands them their
  // bounds in one pass.
  updateCount_ = std::max(0, updateCount_ - n);
  if (updateCount_ == 0) Realign();
}

bool TZnLayout::IsVisible() {
  // Without a visibility of its own a layout shows while at least one item does. The derived
  // answer is kept in visible_, so a layout whose items have all gone keeps the last one.
  if (ownVisibility_ || items_.empty()) return visible_;
  bool any = false;
  for (const TZnLayoutItem& item : items_) {
    if (item.Panel != nullptr ? item.Panel->Visible() : item.Layout->IsVisible()) {
      any = true;
      break;
    }
  }
  visible_ = any;
  return any;
}

void TZnLayout::SetVisible(bool value) {
  if (value == IsVisible()) return;
  visible_ = value;
  if (!items_.empty()) {
    // The lock keeps the layout from being arranged again after each single item.
    BeginUpdate(1);
    for (const TZnLayoutItem& item : std::vector<TZnLayoutItem>(items_)) {
      if (item.Panel != nullptr) {
        item.Panel->SetVisible(value);
      } else {
        item.Layout->SetVisible(value);
      }
    }
    EndUpdate(1);
  }
  // A nested layout's visibility changes its owner's arrangement, which places it too.
  if (auto* owner = dynamic_cast<TZnLayout*>(owner_)) {
    owner->Realign();
  } else {
    Realign();
  }
}

// --- Content size ---------------------------------------------------------------------------

TSize TZnLayout::GetContentSize() {
  if (kind_ == lkNone) return TSize{0, 0};
  // Measures anew, so places_ is overwritten by each call.
  Measure();
  if (kind_ == lkGrid) return GridContentSize();
  const bool row = kind_ == lkRow;
  // In a row with margin 5 and spacing 10, items of 40x20 and 60x30 need 10 + 40 + 10 + 60 = 120
  // by 30 + 10 = 40. An empty layout needs just its margins.
  int32_t main = 2 * margin_;
  int32_t cross = 0;
  for (size_t i = 0; i < places_.size(); ++i) {
    const TZnLayoutPlace& p = places_[i];
    main += row ? p.MinWidth : p.MinHeight;
    if (i > 0) main += spacing_;
    cross = std::max(cross, row ? p.MinHeight : p.MinWidth);
  }
  cross += 2 * margin_;
  return row ? TSize{main, cross} : TSize{cross, main};
}

TSize TZnLayout::GridContentSize() {
  // The height depends on the present width, since that decides where rows break. The wrapping
  // must stay in step with ArrangeGrid, or the reported height would not match the rows placed.
  // With 200 available, spacing 10 and no margin, items of 90x20, 90x30 and 90x25 make two rows,
  // 30 + 10 + 25 = 65 high.
  const int32_t available = GetWidth() - 2 * margin_;
  int32_t widest = 0, height = 2 * margin_, x = 0, gap = 0, rowHeight = 0;
  bool anyRow = false;
  for (const TZnLayoutPlace& p : places_) {
    widest = std::max(widest, p.MinWidth);
    const int32_t w = p.MinWidth + gap;
    if (x + w > available) {
      height += rowHeight + spacing_;  // the row before, with the spacing below it
      rowHeight = 0;
      x = w;
      gap = 0;
    } else {
      x += w;
      gap = spacing_;
    }
    rowHeight = std::max(rowHeight, p.MinHeight);
    anyRow = true;
  }
  if (anyRow) height += rowHeight;
  // The width asked for is that of the widest item, not of a full row, so a grid can be narrowed
  // down to one column.
  return TSize{widest + 2 * margin_, height};
}

// --- Arrangement ----------------------------------------------------------------------------

bool TZnLayout::BlockedByOwner() const {
  auto* owner = dynamic_cast<const TZnLayout*>(owner_);
  return owner != nullptr && owner->IsUpdating();
}

void TZnLayout::Measure() {
  // Rebuilds places_ from the items that take part; hidden ones get no place and so no spacing
  // either. Nested layouts are measured through their own content size, which descends level by
  // level.
  places_.clear();
  for (const TZnLayoutItem& item : items_) {
    TZnLayoutPlace p;
    if (item.Panel != nullptr) {
      TZnCustomPanel& panel = *item.Panel;
      if (!PanelArranged(panel)) continue;
      p.Panel = &panel;
      const TSize min = panel.CalcAutoSize();
      const TSize max = panel.GetMaxSizeClamped();
      p.MinWidth = min.cx;
      p.MinHeight = min.cy;
      p.MaxWidth = max.cx;
      p.MaxHeight = max.cy;
      p.WidthMode = panel.WidthMode();
      p.HeightMode = panel.HeightMode();
    } else {
      TZnLayout& layout = *item.Layout;
      if (!layout.IsVisible()) continue;
      p.Layout = &layout;
      const TSize min = layout.GetContentSize();
      p.MinWidth = min.cx;
      p.MinHeight = min.cy;
      p.MaxWidth = kUnbounded;
      p.MaxHeight = kUnbounded;
      p.WidthMode = layout.WidthMode();
      p.HeightMode = layout.HeightMode();
    }
    p.LayoutWidth = item.Width;
    p.LayoutHeight = item.Height;
    // Mode 2 pins the size to the stored one: with equal limits no later step can stretch or
    // shrink it.
    if (p.WidthMode == 2) p.MinWidth = p.MaxWidth = p.LayoutWidth;
    if (p.HeightMode == 2) p.MinHeight = p.MaxHeight = p.LayoutHeight;
    places_.push_back(p);
  }
}

void TZnLayout::Realign() {
  // Noted before the tests below, so a request that is turned away stays on record; it is cleared
  // once an arrangement goes ahead.
  realignPending_ = true;
  // arranging_ stops the recursion that would start when a panel placed below asks its layout to
  // realign.
  if (updateCount_ > 0 || BlockedByOwner() || !IsAttached() || arranging_ || destroying_) return;
  auto* ownerPanel = dynamic_cast<TZnCustomPanel*>(owner_);
  // A layout owned by a panel fills the panel's inner rectangle. A nested one keeps the bounds its
  // owner gave it through SetBounds.
  if (ownerPanel != nullptr) bounds_ = ownerPanel->GetInnerRect();
  realignPending_ = false;
  // Called before the test for items, so an empty layout reports too.
  if (OnRealign) OnRealign(*this);
  if (items_.empty() || (ownerPanel != nullptr && ownerPanel->Parent() == nullptr && !ownerPanel->ShowsAsTopLevel())) return;
  arranging_ = true;
  try {
    Measure();
    if (kind_ == lkRow || kind_ == lkColumn) ArrangeLine(kind_ == lkRow);
    if (kind_ == lkGrid) ArrangeGrid();
    ++arrangeCount_;
    if (kind_ != lkNone) {
      // The places hold for this pass: applying them may measure nested layouts anew.
      const std::vector<TZnLayoutPlace> places = places_;
      for (const TZnLayoutPlace& p : places) {
        if (p.Panel != nullptr) {
          p.Panel->SetBoundsRect(p.Place);
        } else {
          p.Layout->SetBounds(p.Place);
        }
      }
    }
  } catch (...) {
    // Without this reset an exception would leave the flag set, and each later Realign would
    // return at once.
    arranging_ = false;
    throw;
  }
  arranging_ = false;
}

// Hands out the pixels lost or gained by rounding, one an item per sweep from the last item
// backwards, within each item's limits. Three equal shares of 100 round to 33 each, and the
// missing pixel makes them 33, 33, 34. Returns what could not be placed.
int32_t TZnLayout::DistributePixels(std::vector<TZnLayoutPlace>& places, int32_t d, bool row) {
  while (d != 0) {
    bool moved = false;
    for (auto it = places.rbegin(); it != places.rend() && d != 0; ++it) {
      const int32_t max = row ? it->MaxWidth : it->MaxHeight;
      const int32_t min = row ? it->MinWidth : it->MinHeight;
      if (d > 0 && it->Size < max) {
        ++it->Size;
        --d;
        moved = true;
      } else if (d < 0 && it->Size > min) {
        --it->Size;
        ++d;
        moved = true;
      }
    }
    // No item can take or give a pixel: what is left stays unused.
    if (!moved) break;
  }
  return d;
}

// Divides the main length in proportion to the shares, then gives each item its place. Items with
// a nonzero mode along the line keep their size, and the others scale to fill what is left.
void TZnLayout::ArrangeLine(bool row) {
  const int32_t count = static_cast<int32_t>(places_.size());
  const int32_t mainLength = row ? GetWidth() : GetHeight();
  const int32_t crossLength = row ? GetHeight() : GetWidth();
  const int32_t available = mainLength - 2 * margin_ - std::max(0, (count - 1) * spacing_);
  const int32_t cross = crossLength - 2 * margin_;
  for (TZnLayoutPlace& p : places_) {
    p.Share = static_cast<float>(row ? p.LayoutWidth : p.LayoutHeight);
    p.Fixed = (row ? p.WidthMode : p.HeightMode) != 0;
    if (p.WidthMode == 1) {
      // Mode 1 holds an item at its content size in both kinds of line. Across the line the
      // lowered maximum does it, and the item is then centered in the cross length.
      p.MaxWidth = p.MinWidth;
      p.LayoutWidth = p.MinWidth;
      if (row) p.Share = static_cast<float>(p.MinWidth);
    } else if (p.WidthMode == 2 && row) {
      p.Share = static_cast<float>(p.LayoutWidth);
    }
    if (p.HeightMode == 1) {
      p.MaxHeight = p.MinHeight;
      p.LayoutHeight = p.MinHeight;
      if (!row) p.Share = static_cast<float>(p.MinHeight);
    } else if (p.HeightMode == 2 && !row) {
      p.Share = static_cast<float>(p.LayoutHeight);
    }
  }
  // Each pass fixes an item or ends: at most one pass an item, and one more.
  bool allZero = true;
  for (int32_t pass = 0; pass <= count + 1; ++pass) {
    int64_t fixedSum = 0;
    float flexSum = 0;
    allZero = true;
    for (const TZnLayoutPlace& p : places_) {
      if (p.Fixed) {
        fixedSum += RoundEven(p.Share);
      } else {
        flexSum += p.Share;
        if (p.Share > 0) allZero = false;
      }
    }
    // Ends when no flexible share is left or the sum is within a pixel, which rounding and
    // DistributePixels settle.
    if (allZero || std::fabs(static_cast<float>(fixedSum) + flexSum - static_cast<float>(available)) < 1)
      break;
    // With 600 available, shares 100, 100, 100 and a maximum of 150 on the third, the factor 2
    // gives 200, 200 and a fixed 150. The next pass spreads 450 over 400, giving 225, 225, and the
    // sum fits.
    const float factor = flexSum > 0 ? (static_cast<float>(available) - static_cast<float>(fixedSum)) / flexSum : 0;
    for (TZnLayoutPlace& p : places_) {
      if (p.Fixed) continue;
      float s = p.Share * factor;
      const int32_t min = row ? p.MinWidth : p.MinHeight;
      const int32_t max = row ? p.MaxWidth : p.MaxHeight;
      if (s < static_cast<float>(min)) {
        s = static_cast<float>(min);
        p.Fixed = true;
      }
      // Tested after the minimum, so the maximum wins if the two contradict each other.
      if (static_cast<float>(max) < s) {
        s = static_cast<float>(max);
        p.Fixed = true;
      }
      p.Share = s;
    }
  }
  int64_t sum = 0;
  for (TZnLayoutPlace& p : places_) {
    p.Size = RoundEven(p.Share);
    sum += p.Size;
  }
  // When no item is flexible, leftover length stays empty instead of being forced on fixed items.
  if (!allZero) DistributePixels(places_, static_cast<int32_t>(available - sum), row);
  int32_t x = bounds_.Left + margin_;
  int32_t y = bounds_.Top + margin_;
  for (TZnLayoutPlace& p : places_) {
    const int32_t crossSize = std::min(cross, row ? p.MaxHeight : p.MaxWidth);
    // An item that may not fill the cross length is centered: 100 with a maximum of 40 leaves 30
    // in front.
    const int32_t offset = (cross - crossSize) / 2;
    if (row) {
      p.Place = TRect{x, y + offset, x + p.Size, y + offset + crossSize};
      x += p.Size + spacing_;
    } else {
      p.Place = TRect{x + offset, y, x + offset + crossSize, y + p.Size};
      y += p.Size + spacing_;
    }
  }
}

void TZnLayout::ArrangeGrid() {
  const int32_t available = GetWidth() - 2 * margin_;
  int32_t y = margin_, x = 0, gap = 0, rowHeight = 0;
  size_t rowStart = 0;
  // A row can be placed just when it is complete, because its height is that of its tallest item.
  // Items keep their minimum size and are centered in that height: 20 in a row of 30 starts 5
  // lower.
  auto placeRow = [&](size_t from, size_t to) {
    int32_t xx = margin_;
    for (size_t i = from; i < to; ++i) {
      TZnLayoutPlace& p = places_[i];
      const int32_t c = (rowHeight - p.MinHeight) / 2;
      p.Place = TRect{xx, y + c, xx + p.MinWidth, y + c + p.MinHeight};
      xx += std::max(0, p.MinWidth) + spacing_;
    }
  };
  for (size_t i = 0; i < places_.size(); ++i) {
    const TZnLayoutPlace& p = places_[i];
    const int32_t w = p.MinWidth + gap;
    if (x + w > available) {
      placeRow(rowStart, i);
      y += spacing_ + rowHeight;
      rowHeight = 0;
      rowStart = i;
      // w still holds the spacing in front of the wrapped item. That amount stands in for the
      // spacing before the next one, hence the gap of 0. With items of 90 and spacing 10 the new
      // row counts 100, then 190, which is 90 + 10 + 90.
      x = w;
      gap = 0;
    } else {
      x += w;
      gap = spacing_;
    }
    rowHeight = std::max(rowHeight, p.MinHeight);
  }
  // The last row is not closed by a wrap, so it is placed here; with no places the range is empty
  // and nothing happens.
  placeRow(rowStart, places_.size());
}

}  // namespace zn
