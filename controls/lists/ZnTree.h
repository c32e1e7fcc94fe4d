// The owner-drawn tree and list control, and the tree with a quick search.
//
// `TZnCustomTree` paints its items (ZnTreeCtrl.h) on the client panel of a scroll panel
// and computes the scroll ranges itself: a header of columns, rows with expand buttons,
// connector lines and selection frames, one focused item and a multi-selection, keys and
// mouse, change brackets that deliver one SelectionChanged per outermost bracket, and
// optional sorting through a comparison handler. `TZnTree` adds the quick search, sorting
// by caption and the stored column widths.
//
// Caches, each rebuilt on demand while its bit in `cacheBits_` is clear:
// - all items: every item in pre-order;
// - shown rows: the pre-order through expanded items, hidden subtrees left out, with
//   each row's level and the prefix sums of the row heights (rowTops_[i] is the top of
//   row i in content coordinates, rowTops_[n] the height of all rows). Every shown item
//   keeps its own index in that list (`ShownIndex`), so that an item's row and the row at
//   a height are found in O(1) and O(log N): a frame far down a long list costs what the
//   window shows. The sums are rebuilt with the list and whenever a row's size changes.
// - rows in view: the shown rows whose rectangles meet the rows rectangle;
// - the items extent; the column rectangles.
//
// Selection: `selection_` holds the selected items, each once, in the order in which they
// were selected; an item's own flag tells membership, and items leave mostly from the end,
// so SelectAll and ClearSelection are linear.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/ZnEditCtrls.h"
#include "controls/forms/ZnScrollBars.h"
#include "controls/forms/ZnStoredForm.h"
#include "controls/lists/ZnAction.h"
#include "controls/lists/ZnTreeCtrl.h"
#include "controls/platform/MeasureCanvas.h"
#include "foundation/Signals.h"

namespace zn {

class TZnCustomTree;

// The private message of the tree's deferred repaints: parameter 2 repaints the selected
// rows, 3 updates the window.
inline constexpr uint32_t WM_ZN_TREEREPAINT = WM_USER + 3;  // 1027

// Cache and pending bits of a tree.
inline constexpr uint8_t tcColumnRects = 0x01;
inline constexpr uint8_t tcExtent = 0x02;
inline constexpr uint8_t tcRowsInView = 0x04;
inline constexpr uint8_t tcAllItems = 0x08;
inline constexpr uint8_t tcShownRows = 0x10;
inline constexpr uint8_t tcSelectionPending = 0x20;
inline constexpr uint8_t tcItemsPending = 0x40;

using TZnTreeEvent = std::function<void(TZnCustomTree& tree)>;
using TZnTreeItemFlagEvent = std::function<void(TZnCustomTreeItem& item, bool& flag)>;
using TZnTreeCompare = std::function<int32_t(TZnCustomTreeItem& a, TZnCustomTreeItem& b)>;

// A column being resized by its right edge.
struct TResizedColumn {
  TZnTreeColumn* Column = nullptr;
  int32_t StartX = 0;
  int32_t StartY = 0;
  int32_t StartWidth = 0;
};

class TZnCustomTree : public TZnCustomScrollPanel, public IZnTreeHost {
  ZN_CLASS(TZnCustomTree, TZnCustomScrollPanel)

 public:
  explicit TZnCustomTree(TComponent* owner = nullptr);
  // Nothing is notified while the tree goes: a change bracket stays open and painting
  // locked; the items' ItemDeleting does nothing.
  ~TZnCustomTree() override;

  // --- Structure and settings ---
  TZnTreeItemList& Items() { return *root_; }
  TZnTreeColumn& AddColumn(std::string_view caption, std::string_view imageName, int32_t width);
  void SetColumnCount(int32_t count);
  void ClearColumns();
  bool ShowHeader() const { return showHeader_; }
  void SetShowHeader(bool show);
  int32_t HeaderHeight() const { return headerHeight_; }
  void SetHeaderHeight(int32_t height);
  void SetShowButtons(bool show);
  void SetShowLines(bool show);
  void SetIndent(int32_t indent);
  void SetImageSize(int32_t size);
  void SetRowSelect(bool rowSelect);
  void SetStripedRows(bool striped);
  // Rows without buttons, lines or indentation whose frame spans the visible width.
  void SetListStyle();
  bool MultiSelect = false;
  TZnCustomAction* DblClickAction = nullptr;  // not owned
  TZnCustomAction* DefaultAction = nullptr;   // not owned
  TZnTreeEvent OnSelectionChange;
  TZnTreeItemFlagEvent OnExpanding;
  TZnTreeItemFlagEvent OnSelecting;
  // With a handler the item lists are kept sorted by it.
  TZnTreeCompare OnCompare;
  TSignal& SelectionSignal() const { return *selectionSignal_; }
  uint8_t CacheBits() const { return cacheBits_; }

  // Locks painting and opens a change bracket; the end delivers a pending items change.
  void BeginUpdate();
  void EndUpdate();

  // --- Focus and selection ---
  void SetFocusedItem(TZnCustomTreeItem* item);
  TZnCustomTreeItem* GetSelected() const { return FirstSelectedItem(); }
  int32_t GetSelectedCount() const { return static_cast<int32_t>(selection_.size()); }
  TZnCustomTreeItem* GetSelectedItem(int32_t index) const;
  void ClearSelection();
  // Every item, collapsed and hidden ones included.
  void SelectAll();
  void EnsureSelection();

  // --- Items ---
  const std::vector<TZnCustomTreeItem*>& GetAllItems();
  const std::vector<TZnCustomTreeItem*>& GetVisibleRows();
  const std::vector<TZnCustomTreeItem*>& GetRowsInView();
  // Client-panel coordinates.
  TZnCustomTreeItem* ItemAt(const TPoint& point);
  TRect GetItemRect(TZnCustomTreeItem* item);
  TRect GetItemsRect() const;
  void ScrollIntoView(TZnCustomTreeItem* item);
  void RepaintItem(TZnCustomTreeItem* item);
  void RepaintSelectedRows();
  TSize CalcItemsExtent();
  void FullExpand() { SetExpandedAll(true); }
  void SetExpandedAll(bool expanded);
  void SaveViewState();
  void RestoreViewState();
  void SortAll();
  void InvalidateCaches();

  // --- IZnTreeHost ---
  TZnTreeItemList& RootItems() override { return *root_; }
  int32_t GetColumnCount() const override { return static_cast<int32_t>(columns_.size()); }
  TZnTreeColumn& GetColumn(int32_t index) const override;
  void LayoutColumns() override;
  int32_t Indent() const override { return indent_; }
  bool ShowButtons() const override { return showButtons_; }
  bool ShowLines() const override { return showLines_; }
  bool RowSelect() const override { return rowSelect_; }
  bool StripedRows() const override { return stripedRows_; }
  int32_t ImageSize() const override { return imageSize_; }
  TColor TreeColor() const override { return Color(); }
  int32_t HorizPosition() const override { return HorizScroll().Position(); }
  TRect RowsRect() const override { return GetItemsRect(); }
  bool HasKeyboardFocus() const override;
  TZnCustomTreeItem* FocusedItem() const override { return focused_; }
  TZnCustomTreeItem* FirstSelectedItem() const override;
  TZnImageContainer& StatusImages() override { return statusImages_; }
  void WithMeasureCanvas(const std::function<void(TCanvas&)>& step) override;
  TPoint ClientToScreen(const TPoint& point) const override;
  void ItemInserted(TZnCustomTreeItem& item) override;
  void ItemDeleting(TZnCustomTreeItem& item) override;
  void ItemChanged(TZnCustomTreeItem& item) override;
  void Expanding(TZnCustomTreeItem& item, bool& expanded) override;
  void ItemExpanded(TZnCustomTreeItem& item) override;
  void Selecting(TZnCustomTreeItem& item, bool& selected) override;
  void SelectionItemChanged(TZnCustomTreeItem& item) override;
  void ColumnWidthChanged(TZnTreeColumn& column) override;
  void ColumnChanged(TZnTreeColumn& column) override;
  void SortList(TZnTreeItemList& list, bool refresh) override;
  void BeginChange() override;
  void EndChange() override;
  // Focuses the item and makes it the only selected one.
  void SetSelected(TZnCustomTreeItem* item) override;

  // --- Virtual operations ---
  virtual void ItemsChanged() {}
  // OnSelectionChange, then SelectionSignal.
  virtual void SelectionChanged();

  // --- Scroll panel and panel overrides ---
  void PaintClient(TCanvas& canvas) override;
  void ClientResized() override;
  void Scrolled(TZnCustomScrollBar& bar, int32_t& position) override;
  void UpdateScrollBars() override;
  void VisualStateChanged(TVisualState changed) override;
  void DoClick(const TZnClickRecord& record) override;
  void DoDblClick(const TZnClickRecord& record) override;
  void WndProc(TMessage& message) override;
  // The centre of the first selected row in the tree's coordinates; the panel's without
  // a selection.
  TPoint GetCenter() const override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  // A point of the tree's client area in the client panel's coordinates.
  TPoint ToClientPanel(int32_t x, int32_t y) const;
  bool Destroying() const { return destroying_; }
  // The row index of a shown item, -1 for one not shown.
  int32_t ShownIndexOf(TZnCustomTreeItem* item);

 private:
  // Drops every item's cached size.
  void RemeasureItems();
  void BuildShownRows();
  void EnsureRowTops();
  int32_t RowHeight(int32_t index);
  void NotifyItemsChanged();
  void MarkSelectionChange() { cacheBits_ |= tcSelectionPending; }
  bool ClientLocked() const;
  void RepaintClient();
  void PostRepaint(uintptr_t what);
  void PageMove(int32_t direction);
  void FocusRow(int32_t index);
  TZnTreeColumn* SizerAt(const TPoint& point);
  bool InButtonCell(TZnCustomTreeItem* item, const TPoint& point) const;

  std::unique_ptr<TZnTreeItemList> root_;
  std::vector<std::unique_ptr<TZnTreeColumn>> columns_;
  bool showHeader_ = true;
  int32_t headerHeight_ = 20;
  uint8_t cacheBits_ = 0;
  bool showLines_ = true;
  int32_t indent_ = 24;
  int32_t imageSize_ = 24;
  TZnImageContainer statusImages_;
  std::vector<TZnCustomTreeItem*> rowsInView_;
  bool showButtons_ = true;
  bool rowSelect_ = false;
  TSize extent_{};
  std::vector<TZnCustomTreeItem*> selection_;
  std::vector<TZnCustomTreeItem*> allItems_;
  std::vector<TZnCustomTreeItem*> shownRows_;
  std::vector<int32_t> shownLevels_;
  std::vector<int64_t> rowTops_;
  bool rowTopsValid_ = false;
  TZnCustomTreeItem* focused_ = nullptr;
  int32_t changeCount_ = 0;
  std::unique_ptr<TResizedColumn> columnDrag_;
  bool stripedRows_ = false;
  std::unique_ptr<TSignal> selectionSignal_;
  std::unique_ptr<std::vector<int32_t>> viewState_;
  bool destroying_ = false;
  bool repaintPosted_[2] = {false, false};
  TMeasureCanvas measure_;
};

// The tree of dialogs, lists and combo boxes: the tree with a quick search ("Быстрый
// поиск", Ctrl+F, or any typed character), the next match (F3), sorting by caption and
// its column widths stored by a stored form.
class TZnTree : public TZnCustomTree, public IZnStoredPart {
  ZN_CLASS(TZnTree, TZnCustomTree)

 public:
  explicit TZnTree(TComponent* owner = nullptr);
  ~TZnTree() override;

  bool Sorted() const { return sorted_; }
  // Lists are sorted by caption from now on; items already there keep their order.
  void SetSorted(bool sorted);
  const std::string& SearchText() const { return searchText_; }
  TZnCaptionEditor* SearchEditor() const { return editor_; }
  TZnAction& QuickSearchAction() const { return *quickSearchAction_; }
  TZnAction& FindNextActionItem() const { return *findNextAction_; }

  void StartQuickSearch(TObject* sender);
  void FindNextAction(TObject* sender);
  void FindNextMatch();
  // The first TZnTreeItem after the given one (from the first item when it is nil or not
  // among the items), collapsed branches included, with a value text matching the mask
  // "*" + text case-blind; nil when none. Missing values read as empty texts.
  TZnTreeItem* FindNextByMask(std::string_view text, TZnCustomTreeItem* after);
  // The same for value 0's text equal to the text, case-sensitive.
  TZnTreeItem* FindNextByCaption(std::string_view text, TZnCustomTreeItem* after);
  // Selects the first item containing the text, or nothing.
  void QuickSearch(std::string_view text);
  // Value 0's texts compared case-blind in the user's locale: -1, 0 or 1.
  int32_t CompareByCaption(TZnCustomTreeItem& a, TZnCustomTreeItem& b);

  // Child 1 of the block holds the column widths as integers 1 .. n.
  PCell SaveStoredState() override;
  // Widths of 0 or below are skipped.
  void LoadStoredState(PCell cell) override;

 protected:
  void KeyPress(char& key) override;
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void SearchEditEnded(uint8_t code);
  void EditorClosed();
  // The index of the item in the all-items list plus one; 0 for nil or one not there.
  size_t StartAfter(TZnCustomTreeItem* after);

  bool sorted_ = false;
  TZnCaptionEditor* editor_ = nullptr;  // owned by the tree as a component
  std::string searchText_;
  TZnAction* quickSearchAction_ = nullptr;  // owned by the tree as a component
  TZnAction* findNextAction_ = nullptr;     // owned by the tree as a component
};

}  // namespace zn
