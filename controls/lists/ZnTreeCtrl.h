// Tree items, their lists, their values and the tree's columns: the rows of the
// owner-drawn tree and list control.
//
// Items are windowless objects (TZnObject) held in item lists (TZnTreeItemList); the root
// list is owned by the tree, every other list by the item whose children it holds. An
// item keeps one value per column (TZnCustomItemValue, slots may be nil), measures its
// row from its values and paints it: stripe, connector lines, selection frame, expand
// button and values. Columns (TZnTreeColumn) hold a header caption, image and width.
//
// The tree itself is reached only through IZnTreeHost, which the tree control
// implements: items tell it when they are inserted, leave a list, change, expand or are
// selected, and ask it for its settings (indent, buttons, lines, columns, scroll
// position) and for the canvas to measure on. An item in no tree works on its own: it
// keeps its marks and values and notifies nobody.
//
// Invariants:
// - An item is in at most one list at a time; `OwnerList` is that list and the item's
//   `Tree` is the tree found by walking the owner lists upwards (resolved whenever the
//   item changes lists; descendants are not resolved again when a subtree moves).
// - An item list owns its items: deletion from it frees the item (the tree first gets
//   ItemDeleting); items that move are taken out without being freed. Destroying an
//   item directly takes it out of its list first; its children go before it.
// - The cached size is valid while flag 0x01 is set; every value change drops it.
// - A value's `Item` is the item whose slot holds it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "controls/core/ZnControls.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/platform/Canvas.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/Lists.h"

namespace zn {

class TZnCustomItemValue;
class TZnCustomTreeItem;
class TZnItemValue;
class TZnTreeColumn;
class TZnTreeItemList;

// --- What items need of their tree ---------------------------------------------------------

// The tree control implements it; items, lists and columns call it. Its root items are
// what the layers below see of the tree.
class IZnTreeHost : public IZnCustomTree {
 public:
  const IZnTreeItemList& TreeItems() const override;

  // --- Structure ---
  virtual TZnTreeItemList& RootItems() = 0;
  virtual int32_t GetColumnCount() const = 0;
  virtual TZnTreeColumn& GetColumn(int32_t index) const = 0;
  // Lays the header rectangles of the columns out when they are not current.
  virtual void LayoutColumns() = 0;

  // --- Settings ---
  virtual int32_t Indent() const = 0;
  virtual bool ShowButtons() const = 0;
  virtual bool ShowLines() const = 0;
  virtual bool RowSelect() const = 0;
  virtual bool StripedRows() const = 0;
  virtual int32_t ImageSize() const = 0;
  virtual TColor TreeColor() const = 0;
  // The horizontal scroll position and the rows rectangle, in client-panel coordinates.
  virtual int32_t HorizPosition() const = 0;
  virtual TRect RowsRect() const = 0;
  virtual bool HasKeyboardFocus() const = 0;
  virtual TZnCustomTreeItem* FocusedItem() const = 0;
  virtual TZnCustomTreeItem* FirstSelectedItem() const = 0;
  // The two-frame expand-button pictures (collapsed, expanded).
  virtual TZnImageContainer& StatusImages() = 0;
  // Runs the step on the client panel's canvas with the client panel's font selected.
  virtual void WithMeasureCanvas(const std::function<void(TCanvas&)>& step) = 0;
  // A point of the client panel in screen coordinates.
  virtual TPoint ClientToScreen(const TPoint& point) const = 0;

  // --- Notifications from items and columns ---
  virtual void ItemInserted(TZnCustomTreeItem& item) = 0;
  // The item has been taken out of its list (and may be freed next).
  virtual void ItemDeleting(TZnCustomTreeItem& item) = 0;
  virtual void ItemChanged(TZnCustomTreeItem& item) = 0;
  // May change the flag.
  virtual void Expanding(TZnCustomTreeItem& item, bool& expanded) = 0;
  virtual void ItemExpanded(TZnCustomTreeItem& item) = 0;
  // May change the flag.
  virtual void Selecting(TZnCustomTreeItem& item, bool& selected) = 0;
  virtual void SelectionItemChanged(TZnCustomTreeItem& item) = 0;
  // Called before the column stores its new width.
  virtual void ColumnWidthChanged(TZnTreeColumn& column) = 0;
  virtual void ColumnChanged(TZnTreeColumn& column) = 0;
  // Sorts the list by the tree's comparison (nothing without one); with refresh the
  // tree's caches and scroll ranges follow.
  virtual void SortList(TZnTreeItemList& list, bool refresh) = 0;

  // --- Selection ---
  virtual void BeginChange() = 0;
  virtual void EndChange() = 0;
  // Makes the item the focused and only selected one.
  virtual void SetSelected(TZnCustomTreeItem* item) = 0;

 protected:
  ~IZnTreeHost() = default;
};

// --- Item lists --------------------------------------------------------------------------

// The items of one level in display order. Owner is the tree for the root list, else the
// item whose children it holds. It owns its items (free mode 1) and a grouping object.
class TZnTreeItemList : public TObjList, public IZnTreeItemList {
  ZN_CLASS(TZnTreeItemList, TObjList)

 public:
  explicit TZnTreeItemList(TObject* owner);
  // Frees the items from the last one, each taking itself out first.
  ~TZnTreeItemList() override;

  int32_t Count() const override { return TObjList::Count(); }
  IZnCustomTreeItem& ItemAt(int32_t index) const override;

  TObject* Owner() const { return owner_; }
  // From 0; outside the list the list index error.
  TZnCustomTreeItem* GetItem(int32_t index) const;
  // The first item whose TagObject is the reference; nil when none.
  TZnCustomTreeItem* FindByData(intptr_t reference) const;
  // Frees the previous grouping object and keeps the new one.
  void SetGroups(std::unique_ptr<TObject> groups);
  TObject* Groups() const { return groups_.get(); }

  // Sorts by the tree's comparison; nothing in no tree.
  void Sort(bool refresh);
  void SortAndRefresh() { Sort(true); }

  // Frees an item that leaves the list by deletion: its tree hears ItemDeleting first.
  void FreeItem(void* item) override;
  // Deletes (and frees) the item at the place, which its tree is told.
  void Delete(int32_t position);

 private:
  friend class TZnCustomTreeItem;
  // Takes the item out without freeing it; its place, -1 when it is not in the list.
  int32_t Unlink(TZnCustomTreeItem& item);

  TObject* owner_;
  std::unique_ptr<TObject> groups_;
  int32_t deletingAt_ = -1;
};

// The root list of a tree, the children of an item (nil when it has none); nil for
// anything else.
TZnTreeItemList* ItemListOf(TObject* object);
// An item's tree, a tree itself, an item list's owner's tree (nil when the owner is in
// no tree); anything else raises "Из переданного объекта нельзя получить дерево".
IZnTreeHost* TreeOf(TObject* object);

// --- Items -------------------------------------------------------------------------------

// Item flags.
inline constexpr uint8_t tifSizeCached = 0x01;
inline constexpr uint8_t tifHidden = 0x02;
inline constexpr uint8_t tifHasChildren = 0x04;
inline constexpr uint8_t tifUnselectable = 0x08;

// What the tree hands a row's paint.
struct TZnTreePaintRecord {
  TCanvas* Canvas = nullptr;
  TRect RowRect{};  // client-panel coordinates
  TRect ClipBox{};
  int32_t RowIndex = 0;
  int32_t Level = 0;
  bool Selected = false;
};

// A click on a row or a cell: the point is in client-panel coordinates for an item and
// relative to the cell for a value.
struct TZnTreeClickRecord {
  TMouseButton Button = mbLeft;
  TShiftState Shift = 0;
  TPoint Point{0, 0};
};

class TZnCustomTreeItem : public TZnObject, public IZnCustomTreeItem {
  ZN_CLASS(TZnCustomTreeItem, TZnObject)

 public:
  // An item in no list, with its value list.
  TZnCustomTreeItem();
  // Children first, then the item leaves its list, then its values.
  ~TZnCustomTreeItem() override;

  // --- Place ---
  // A tree puts the item into its root list, an item into its children (made when
  // missing), nil into no list; anything else raises "Указанный родитель не является
  // деревом или итемом" and changes nothing. A selected item is selected again after.
  void SetOwner(TObject* owner);
  void SetOwnerList(TZnTreeItemList* list);
  // The low-level move: out of the current list (ItemDeleting), into the new one at the
  // index (ItemInserted). The index is held within the list.
  void MoveToList(TZnTreeItemList* list, int32_t index);
  // MoveToList in a change bracket; the tree's first selected item stays selected and
  // focused and its new ancestors are expanded.
  void MoveTo(TZnTreeItemList* list, int32_t index);
  void SetIndex(int32_t index);
  TZnTreeItemList* OwnerList() const { return ownerList_; }
  IZnTreeHost* Tree() const { return tree_; }
  // The children list; made on first use.
  TZnTreeItemList& Children();
  TZnTreeItemList* ChildrenOrNil() const { return children_.get(); }
  const IZnTreeItemList* ChildItems() const override;

  // --- State ---
  bool Expanded() const { return expanded_; }
  void SetExpanded(bool expanded);
  bool Selected() const { return selected_; }
  void SetSelected(bool selected);
  void SetUnselectable(bool unselectable);
  bool IsUnselectable() const { return (flags_ & tifUnselectable) != 0; }
  void SetHasChildren(bool hasChildren);
  bool GetHasChildren() const { return (flags_ & tifHasChildren) != 0; }
  void SetVisible(bool visible);
  bool IsVisible() const { return (flags_ & tifHidden) == 0; }
  uint8_t Flags() const { return flags_; }
  // Expands every ancestor, from the parent upwards.
  void MakeVisible();

  // --- Values ---
  // The slot list grows to index + 1; a value already in the slot is freed.
  void SetValue(int32_t index, std::unique_ptr<TZnCustomItemValue> value);
  // Nil beyond the slots (a slot itself may be nil).
  TZnCustomItemValue* FindValue(int32_t index) const;
  int32_t GetValueCount() const { return values_.Count(); }
  void ValueChanged(TZnCustomItemValue* value);

  // --- Navigation ---
  TObject* GetParentObject() const;
  TZnCustomTreeItem* GetParentItem() const;
  int32_t GetLevel() const;
  int32_t GetCount() const override;
  // -1 in no list.
  int32_t GetIndex() const;
  TZnCustomTreeItem* GetNextSibling() const;
  TZnCustomTreeItem* GetPrevSibling() const;
  bool IsLast() const;
  bool IsFocused() const;
  // Every ancestor is expanded.
  bool IsShown() const;
  // The heights of the shown descendants (hidden ones and their subtrees left out).
  int32_t GetExpandedHeight();
  // Pre-order, expansion not looked at.
  TZnCustomTreeItem* GetNextShown() const;
  TZnCustomTreeItem* GetPrevShown() const;
  // 0 outside RowRect, 1 in its first Indent pixels when the tree shows buttons or
  // lines, 2 elsewhere inside.
  int32_t HitTest(const TPoint& point) const;

  // --- Geometry and painting ---
  // The cached Measure.
  TSize GetSize();
  // Content coordinates with the row's top at 0.
  void GetRowRect(TRect& rect);
  // Client coordinates, top and bottom those of RowRect.
  void GetValueRect(int32_t index, TRect& rect);
  void Paint(const TZnTreePaintRecord& record);
  void PaintLines(const TZnTreePaintRecord& record);
  // Set by the tree while the row is in view.
  TRect RowRect{};
  // The item's place in its tree's shown rows, set when the tree lists them; the tree
  // checks it against its list before it trusts it.
  int32_t ShownIndex = -1;
  // While the tree hears ItemDeleting: the list the item left and its place there (-1
  // when the place is not known).
  TZnTreeItemList* LeftList() const { return leftList_; }
  int32_t LeftIndex() const { return leftIndex_; }

  TPoint GetScreenCenter() const override;

  // --- Operations of the descendants ---
  virtual void Measure(TSize& size);
  virtual void PaintButton(TCanvas& canvas, const TRect& rect);
  // Tells the tree.
  virtual void Changed();
  virtual void ButtonClick(const TZnTreeClickRecord& record);
  // Routes the click to the value under the point.
  virtual void Click(const TZnTreeClickRecord& record);

 private:
  friend class TZnTreeItemList;
  // The list has taken the item out by deletion and frees it next: no list; the tree
  // hears ItemDeleting from the destructor, after the children.
  void ListDropped(TZnTreeItemList& list, int32_t index);
  void TellDeleting(TZnTreeItemList* list, int32_t index);
  void ResolveTree();
  void MeasureOn(TCanvas& canvas, TSize& size);
  int32_t ValueWidth(TZnCustomItemValue* value);

  bool expanded_ = false;
  std::unique_ptr<TZnTreeItemList> children_;
  TZnTreeItemList* ownerList_ = nullptr;
  IZnTreeHost* tree_ = nullptr;
  TSize size_{};
  uint8_t flags_ = 0;
  TObjList values_{freeObject};
  bool selected_ = false;
  TZnTreeItemList* leftList_ = nullptr;
  int32_t leftIndex_ = -1;
};

// Makes an item of class T (constructed from the arguments) and puts it into the owner's
// list, which then owns it; with a nil owner the caller does. A refused owner frees the
// item and raises.
template <class T, class... Args>
T* CreateTreeItem(TObject* owner, Args&&... args) {
  auto item = std::make_unique<T>(std::forward<Args>(args)...);
  item->SetOwner(owner);
  return item.release();
}

// The standard item: value 0 holds its text and image.
class TZnTreeItem : public TZnCustomTreeItem, public IZnTreeItem {
  ZN_CLASS(TZnTreeItem, TZnCustomTreeItem)

 public:
  TZnTreeItem() = default;
  // The item with the text on value 0's text container and the image name on its first
  // image container, in the owner's list.
  static TZnTreeItem* Create(TObject* owner, std::string_view text, std::string_view imageName);

  // The value in the slot, made as a TZnItemValue when missing; a value of another
  // class there raises EInvalidCast and stays.
  TZnItemValue& GetValue(int32_t index);
  TZnItemValue& GetFirstValue() { return GetValue(0); }
  TZnTextContainer& GetText() override;
  TZnImageContainer& GetImage() override;
};

// An item with a checked flag shown by the frame of value 0's first image.
class TZnCustomLogicItem : public TZnTreeItem {
  ZN_CLASS(TZnCustomLogicItem, TZnTreeItem)

 public:
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);
  std::function<void(TZnCustomLogicItem& item)> OnChange;

  // The base routing, then CheckClick for a point in the square at the left of value
  // 0's cell.
  void Click(const TZnTreeClickRecord& record) override;
  virtual void CheckedChanged();
  virtual void CheckClick() {}

 private:
  bool checked_ = false;
};

// Checking it unchecks the radio items of its list with the same GroupIndex.
class TZnRadioItem : public TZnCustomLogicItem {
  ZN_CLASS(TZnRadioItem, TZnCustomLogicItem)

 public:
  // Value 0's first image shows "radio" in style 0.
  TZnRadioItem();

  int32_t GroupIndex = 0;

  void CheckedChanged() override;
  void CheckClick() override { SetChecked(true); }
};

// --- Columns -----------------------------------------------------------------------------

class TZnTreeColumn : public TObject {
  ZN_CLASS(TZnTreeColumn, TObject)

 public:
  explicit TZnTreeColumn(IZnTreeHost& tree);
  ~TZnTreeColumn() override;

  IZnTreeHost& Tree() const { return tree_; }
  int32_t Width() const { return width_; }
  // When different: the tree's ColumnWidthChanged, then the width is stored.
  void SetWidth(int32_t width);
  // The header rectangle; the tree lays its columns out first.
  TRect GetRect();
  // Set by the tree's layout.
  void SetHeaderRect(const TRect& rect) { headerRect_ = rect; }
  void PaintHeader(TCanvas& canvas, const TRect& rect);

  TZnImageContainer& Image() { return image_; }
  TZnTextContainer& Text() { return text_; }

 private:
  IZnTreeHost& tree_;
  int32_t width_ = 100;
  TZnImageContainer image_;
  TZnTextContainer text_;
  TRect headerRect_{};
};

// --- Item values -------------------------------------------------------------------------

class TZnCustomItemValue : public TObject {
  ZN_CLASS(TZnCustomItemValue, TObject)

 public:
  TZnCustomTreeItem* Item() const { return item_; }
  // Set by the item's paint before each paint of the value.
  bool Selected = false;

  // The item drops its cached size and tells its tree.
  virtual void Changed();
  // The point is relative to the cell.
  virtual void Click(const TZnTreeClickRecord& record) { (void)record; }
  virtual void Paint(TCanvas& canvas, const TRect& cell) = 0;
  virtual void Measure(TCanvas& canvas, TSize& size) = 0;

 private:
  friend class TZnCustomTreeItem;
  TZnCustomTreeItem* item_ = nullptr;
};

// The standard value: a text container and image containers, each made on first use.
class TZnItemValue : public TZnCustomItemValue {
  ZN_CLASS(TZnItemValue, TZnCustomItemValue)

 public:
  TZnItemValue();
  // Unhooks the text container's events, then frees it and the images.
  ~TZnItemValue() override;

  // Made with vertical centring, left alignment and ellipsis, borders 4 on every side.
  TZnTextContainer& GetText();
  TZnTextContainer* TextOrNil() const { return text_.get(); }
  // Made with style 9 (stretch, keep proportions) and border 2; the list grows.
  TZnImageContainer& GetImage(int32_t index);
  TZnImageContainer* ImageOrNil(int32_t index) const;
  int32_t GetImageCount() const { return images_.Count(); }

  void Paint(TCanvas& canvas, const TRect& cell) override;
  void Measure(TCanvas& canvas, TSize& size) override;

 private:
  int32_t ImageHeight() const;
  int32_t ImageWidth(const TZnImageContainer& image) const;

  std::unique_ptr<TZnTextContainer> text_;
  TObjList images_{freeObject};
};

}  // namespace zn
