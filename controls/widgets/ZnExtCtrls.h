// The control set's paged containers, data fields, check boxes and the small panels that
// dialogs and forms are built from.
//
// Tab control. Its children fall into two lists by class: tab buttons (`TZnTab`) laid out
// left to right in a strip at the top, and pages (every other child) that fill the framed
// area below. Page i belongs to tab i; exactly the page at `TabIndex` is visible (unless a
// page update holds the pages as they are). A child that leaves is found in the lists by
// its address, never by its class: the class of a child being destroyed is no longer its
// own. A page control is a tab control without tabs: it counts its pages as tabs.
//
// Data field. An edit with rows of square buttons (side: the base inner height) at its
// left and right ends; the text area is what the visible buttons leave. The button lists
// own their buttons and may hold empty entries, which take no room. The default button is
// one entry at index 0 of the side `ButtonSide` names, made and freed by `ShowButton`.
//
// Check box and radio button. Buttons that show frame 0 or 1 of a two-frame picture;
// a radio button that becomes checked unchecks the radio buttons among its parent's
// children.
//
// Spacer. A bar between two items of a row or column layout that is visible only while a
// visible item stands on each side; a sizable one resizes its neighbours when dragged (at
// the release while the set's simple-drag flag is on), never below their fitted sizes, and
// answers the split of the two as a position from 0 to 10000, which a stored position
// outside that range cannot push past.
//
// The first grid and its cell grid (ZnExtGrid.h) belong to this unit, in its namespace
// ZnExtCtrls.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/ZnControls.h"
#include "controls/core/ZnImagePanel.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/forms/ZnForms.h"
#include "controls/forms/ZnScrollBars.h"
#include "controls/forms/ZnStoredForm.h"
#include "controls/platform/MeasureCanvas.h"
#include "controls/widgets/ZnExtGrid.h"
#include "controls/widgets/ZnTextContainer.h"

namespace zn {

class TZnTabControl;

// --- Tabs ---------------------------------------------------------------------------------

class TZnTab : public TZnImagePanel {
  ZN_CLASS(TZnTab, TZnImagePanel)

 public:
  explicit TZnTab(TComponent* owner = nullptr);

  bool Selected = false;

  // The parent when it is a tab control, else none.
  TZnTabControl* TabControl() const;
  // Its parent's current tab.
  bool IsCurrent() const;
  // Its place among the parent's tabs; -1 outside a tab control.
  int32_t TabIndex() const;
  // The page at its place; none when there is none.
  TControl* Page() const;
  void MakeCurrent();

  void FocusChanged() override;
  void PaintForeground(TCanvas& canvas) override;
  TSize GetContentSize() const override;
  void SaveProps(TObjMaker& block) override;
  void LoadProps(TObjMaker& block) override;
  void WndProc(TMessage& message) override;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
};

class TZnTabControl : public TZnCustomPanel {
  ZN_CLASS(TZnTabControl, TZnCustomPanel)

 public:
  explicit TZnTabControl(TComponent* owner = nullptr);
  // Pages are not shown or hidden while the children go.
  ~TZnTabControl() override;

  bool AutoTabs = false;
  bool ShowTabs() const { return showTabs_; }
  std::function<void(TObject* sender, TControl* control)> OnControlAdded;
  TZnNotifyHandler OnChange;

  // A tab with the caption and the image, and its page: a frameless panel of colour
  // 0xF0F0F0, visible only when the tab is the current one.
  TZnTab* AddTab(std::string_view caption, std::string_view imageName);

  // Tabs with ShowTabs, else pages.
  int32_t TabCount() const;
  TZnTab* GetTab(int32_t index) const;
  TZnTab* CurrentTab() const;
  int32_t PageCount() const { return static_cast<int32_t>(pages_.size()); }
  TControl* Pages(int32_t index) const;
  TControl* CurrentPage() const;
  int32_t PageIndexOf(const TControl* control) const;
  int32_t IndexOfTab(const TZnTab* tab) const;

  int32_t TabIndex() const { return tabIndex_; }
  void SetTabIndex(int32_t index);
  void SelectTab(TZnTab* tab);
  void SelectPage(TControl* page);
  // Moves the page and the tab at its place to the index in both lists.
  void MovePage(TControl* page, int32_t index);
  void BeginPageUpdate() { ++pageLock_; }
  void EndPageUpdate();
  int32_t PageLock() const { return pageLock_; }
  void UpdatePages();

  // The strip of the tabs and the area of the pages, in client coordinates.
  int32_t StripHeight() const;
  TRect TabStrip() const;
  TRect PageArea() const;

  TRect GetInnerRect() const override;
  TSize GetContentSize() const override;
  void PaintBackground(TCanvas& canvas) override;
  void PaintForeground(TCanvas& canvas) override;
  void WndProc(TMessage& message) override;

 protected:
  // A page control has no tabs.
  TZnTabControl(TComponent* owner, bool showTabs);
  void AlignControls(TControl* control, TRect& rect) override;

 private:
  friend class TZnTab;

  void ChildInserted(TControl& child);
  void ChildRemoved(TControl& child);
  void RefreshTab(int32_t index);
  void TabKeyDown(uint16_t& key, TShiftState shift) { KeyDown(key, shift); }

  int32_t pageLock_ = 0;
  std::vector<TZnTab*> tabs_;
  std::vector<TControl*> pages_;
  int32_t tabIndex_ = -1;
  bool showTabs_ = true;
};

class TZnPageControl : public TZnTabControl {
  ZN_CLASS(TZnPageControl, TZnTabControl)

 public:
  explicit TZnPageControl(TComponent* owner = nullptr);
};

// --- Data field ---------------------------------------------------------------------------

class TZnCustomData : public TZnEdit {
  ZN_CLASS(TZnCustomData, TZnEdit)

 public:
  explicit TZnCustomData(TComponent* owner = nullptr);
  ~TZnCustomData() override;

  // 0 left, 1 right.
  uint8_t ButtonSide = 1;
  TZnNotifyHandler OnButtonClick;
  bool ShowButton() const { return showButton_; }
  void SetShowButton(bool flag);
  void UpdateDefaultButton();
  // Left 0 with ButtonSide 0, right 0 with 1; none otherwise.
  TZnButton* FirstButton() const;

  TZnButton* AddButton(uint8_t side);
  // An existing button at the index is freed.
  TZnButton* NewButtonAt(uint8_t side, int32_t index);
  // Puts a button (or nothing) at the index, growing the list; a replaced button is freed.
  void SetLeftButton(int32_t index, TZnButton* button) { SetButton(0, index, button); }
  void SetRightButton(int32_t index, TZnButton* button) { SetButton(1, index, button); }
  int32_t LeftButtonCount() const { return static_cast<int32_t>(left_.size()); }
  int32_t RightButtonCount() const { return static_cast<int32_t>(right_.size()); }
  TZnButton* LeftButtons(int32_t index) const;
  TZnButton* RightButtons(int32_t index) const;
  // 0 or less frees the right list; else cuts (freeing) or grows it to n entries.
  void SetRightButtonCount(int32_t count);

  virtual void DoButtonClick();

  // The base inner rectangle less the visible buttons' squares.
  TRect GetInnerRect() const override;
  void VisualStateChanged(TVisualState changed) override;

 protected:
  void AlignControls(TControl* control, TRect& rect) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;

 private:
  std::vector<TZnButton*>& List(uint8_t side) { return side == 0 ? left_ : right_; }
  TZnButton* MakeButton(uint8_t side);
  void SetButton(uint8_t side, int32_t index, TZnButton* button);
  void FreeEntry(std::vector<TZnButton*>& list, size_t index);
  static bool Shown(const TZnButton* button) { return button != nullptr && button->Visible(); }
  TRect BaseInnerRect() const { return TZnEdit::GetInnerRect(); }

  // The buttons, owned (freed with the field); entries may be empty.
  std::vector<TZnButton*> left_;
  std::vector<TZnButton*> right_;
  bool showButton_ = false;
};

class TZnData : public TZnCustomData {
  ZN_CLASS(TZnData, TZnCustomData)

 public:
  explicit TZnData(TComponent* owner = nullptr);

 protected:
  void DoEnter() override;
  void DoExit() override;
};

// --- Check box and radio button -------------------------------------------------------------

class TZnCustomCheckBox : public TZnCustomButton {
  ZN_CLASS(TZnCustomCheckBox, TZnCustomButton)

 public:
  explicit TZnCustomCheckBox(TComponent* owner = nullptr);

  uint8_t Checked() const { return checked_; }
  TZnNotifyHandler OnChange;

  virtual void SetChecked(uint8_t value);
  bool IsChecked() const override { return checked_ != 0; }
  void UpdateSkin() override {}
  void PaintForeground(TCanvas& canvas) override;

 protected:
  // The picture whose frames 0 and 1 show the states.
  void SetPicture(std::string_view name);
  bool IsReadOnly() const { return (Options() & opReadOnly) != 0; }

 private:
  std::string picture_ = "res>ctl_checkbox";
  uint8_t checked_ = 0;
};

class TZnCheckBox : public TZnCustomCheckBox {
  ZN_CLASS(TZnCheckBox, TZnCustomCheckBox)

 public:
  explicit TZnCheckBox(TComponent* owner = nullptr);

  std::function<void(TObject* sender, bool& allow)> OnChanging;

  void DoClick(const TZnClickRecord& record) override;
};

class TZnRadioButton : public TZnCustomCheckBox {
  ZN_CLASS(TZnRadioButton, TZnCustomCheckBox)

 public:
  explicit TZnRadioButton(TComponent* owner = nullptr);

  // Checking unchecks the other radio buttons among the parent's children first.
  void SetChecked(uint8_t value) override;
  void DoClick(const TZnClickRecord& record) override;
};

// --- Group box ------------------------------------------------------------------------------

class TZnGroupBox : public TZnCustomPanel {
  ZN_CLASS(TZnGroupBox, TZnCustomPanel)

 public:
  explicit TZnGroupBox(TComponent* owner = nullptr);
  ~TZnGroupBox() override;

  TZnTextContainer& Caption() const { return *caption_; }
  uint8_t GroupStyle = 0;
  // Skin kind 11 when set, 10 otherwise.
  void SetGroupStyle(bool flag);
  bool IsGroupStyle2() const { return SkinType() == skGroupBoxLight; }

  TRect GetInnerRect() const override;
  TSize GetContentSize() const override;
  void PaintForeground(TCanvas& canvas) override;
  void WndProc(TMessage& message) override;

 private:
  // The skin tool told the caption's size; the invalid-cast error for another tool.
  TCustomGroupBoxSkin* PreparedTool() const;
  TSize CaptionSize() const;
  TCanvas& MeasureCanvas() const;

  std::unique_ptr<TZnTextContainer> caption_;
  mutable TMeasureCanvas measure_;
};

// --- Caption panel ----------------------------------------------------------------------------

// A header over a client panel, in a column: what is put into the panel lands in the
// client panel, and a click there is the caption panel's click.
class TZnCaptionPanel : public TZnCustomPanel {
  ZN_CLASS(TZnCaptionPanel, TZnCustomPanel)

 public:
  explicit TZnCaptionPanel(TComponent* owner = nullptr);

  TZnFormHeader& Header() const { return *header_; }
  // The header's first text line.
  TZnTextContainer& Caption() const;
  TZnClientPanel& ClientPanel() const { return *client_; }

  TWinControl* GetClientPanel() override;
  void VisualStateChanged(TVisualState changed) override;

 private:
  TZnFormHeader* header_ = nullptr;  // child
  TZnClientPanel* client_ = nullptr;  // child
};

// --- Spacer ---------------------------------------------------------------------------------

// The highest position of a spacer: the whole length to the item before it.
inline constexpr int32_t kSpacerPositionMax = 10000;

// With the set's SimpleDrag flag on, a dragged spacer resizes its neighbours at the
// release and shows an outline meanwhile. As a stored part of a form it keeps its position
// as an integer cell.
class TZnSpacer : public TZnCustomPanel, public IZnStoredPart {
  ZN_CLASS(TZnSpacer, TZnCustomPanel)

 public:
  explicit TZnSpacer(TComponent* owner = nullptr);
  ~TZnSpacer() override;

  bool Sizable() const { return sizable_; }
  void SetSizable(bool flag);
  // The share of the item before in hundredths of a percent: 0 as the first item, 10000
  // as the last.
  int32_t GetPosition() const;
  // Between two items: the layout sizes p and 10000 - p, p limited to 0 .. 10000 first.
  void SetPosition(int32_t position);
  // The layout's items beside the spacer (a panel or a layout); null when none.
  TObject* PrevItem() const;
  TObject* NextItem() const;
  // The outline of a running simple drag; none otherwise.
  TZnCustomPanel* DragOutline() const { return outline_.get(); }
  bool Dragging() const { return dragging_; }

  void UpdateOrientation();
  void UpdateVisibility();
  void LayoutChanged() override;

  // The position as an INT cell; loading goes through SetPosition.
  PCell SaveStoredState() override;
  void LoadStoredState(PCell cell) override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 private:
  bool InRow() const;
  int32_t IndexInLayout() const;
  // The item's size along the layout's axis: a panel's bounds, a layout's rectangle.
  int32_t ItemLength(const TObject* item) const;
  int32_t FittedLength(TObject* item) const;
  void SetItemLength(TObject* item, int32_t length);
  int32_t Delta(const TPoint& screen) const;
  void ApplyDrag(int32_t delta);
  void MoveOutline(int32_t delta);
  void EndDrag(const TPoint& screen);

  bool sizable_ = false;
  bool dragging_ = false;
  TPoint dragStart_{0, 0};
  TSize prevStart_{0, 0};
  TSize nextStart_{0, 0};
  std::unique_ptr<TZnCustomPanel> outline_;
  TRect outlineStart_{0, 0, 0, 0};
};

// --- Progress bar ---------------------------------------------------------------------------

class TZnProgressBar : public TZnCustomImagePanel {
  ZN_CLASS(TZnProgressBar, TZnCustomImagePanel)

 public:
  explicit TZnProgressBar(TComponent* owner = nullptr);

  int32_t Position() const { return position_; }
  int32_t Max() const { return max_; }
  uint8_t TextMode() const { return textMode_; }
  uint8_t Orientation() const { return orientation_; }
  int32_t BarLength() const { return barLength_; }
  TColor BarColor = 0xE06828;

  void SetPosition(int32_t position);
  void SetMax(int32_t max);
  // A mode above 3 raises "case" and keeps the mode.
  void SetTextMode(uint8_t mode);
  void SetOrientation(uint8_t orientation);
  void UpdateText();
  // The bar's rectangle for the current values.
  TRect BarRect() const;

  void PaintForeground(TCanvas& canvas) override;

 private:
  int32_t position_ = 0;
  int32_t max_ = 10;
  uint8_t textMode_ = 1;
  int32_t barLength_ = 0;
  uint8_t orientation_ = 0;
};

// --- Memo, split button, tool sizer ------------------------------------------------------------

class TZnMemo : public TZnEdit {
  ZN_CLASS(TZnMemo, TZnEdit)

 public:
  explicit TZnMemo(TComponent* owner = nullptr);
};

class TZnSplittedButton : public TZnButton {
  ZN_CLASS(TZnSplittedButton, TZnButton)

 public:
  explicit TZnSplittedButton(TComponent* owner = nullptr);

  TZnButton& SplitPart() const { return *split_; }
  TRect GetInnerRect() const override;

 protected:
  void AlignControls(TControl* control, TRect& rect) override;

 private:
  TRect SplitSquare() const;

  TZnButton* split_ = nullptr;  // a child, freed with the button
};

class TZnToolSizer : public TZnCustomPanel {
  ZN_CLASS(TZnToolSizer, TZnCustomPanel)

 public:
  // Its row layout is its own layout (OwnLayout).
  explicit TZnToolSizer(TComponent* owner = nullptr);
};

}  // namespace zn
