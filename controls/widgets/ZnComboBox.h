// The drop-down controls of the control set: the popup panel, the combo box that opens
// one from its default button, and the button that opens one under itself.
//
// Popup panel. A borderless top-most top-level window placed in screen coordinates
// under a control (above it when the work area's bottom leaves no room), never narrower
// than the control and with no horizontal adjustment. While it shows it holds the mouse
// capture and routes the mouse itself: a press goes to the deepest showing window control
// under the pointer, which keeps every mouse message until the release (the capture
// target) and then hears WM_CAPTURECHANGED; its children never capture the mouse
// themselves, since that would take the capture from the popup. It closes on a release
// outside itself after a press it saw (the release of the press that opened it does not
// close it), on losing the capture, or when its owner closes it; every close fires
// `OnClose` once. Its first child panel is the content: it never takes the focus but
// draws as focused, and the keys that reach the popup go to it.
//
// Combo box. A data field whose default button opens its popup; while the popup is open
// the combo box keeps the focus and passes its keys and the wheel to the popup's content,
// Escape closing the popup. The focus leaving it closes the popup, unless it goes to the
// combo box's own search editor (a caption editor it opened over itself).
//
// Typed search. In a combo box that is not editable, or whose list is open, a key that
// types a printable character opens a caption editor over the edit part (which never
// writes back), opens the list and puts the key in front of the input again, so that the
// editor types it; each change of the editor's text selects the list's first item that
// contains it. Enter in the editor chooses the selected item, Escape leaves the list open.
//
// Stored-text combo box. An editable combo box whose accepted texts go to the top of its
// list, which it loads from and saves to a configuration store.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/core/ZnControls.h"
#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnExtCtrls.h"

namespace zn {

class TZnComboList;

using TZnPopupSizeHandler = std::function<void(TObject* sender, TSize& size)>;

// --- Popup panel ----------------------------------------------------------------------------

class TZnCtlPopupPanel : public TZnCustomPanel {
  ZN_CLASS(TZnCtlPopupPanel, TZnCustomPanel)

 public:
  // Hidden, frame width 1, no background, not counted in a parent's content size.
  explicit TZnCtlPopupPanel(TComponent* owner = nullptr);
  ~TZnCtlPopupPanel() override;

  // The child that took the last press inside the popup; nil when none.
  TWinControl* CaptureTarget() const { return captureTarget_; }
  // The first child panel, set by Prepare; nil when none.
  TZnCustomPanel* Content() const { return content_; }
  TZnNotifyHandler OnClose;
  TZnPopupSizeHandler OnGetSize;

  // Opens the popup at the control and takes the mouse capture.
  void ShowUnder(TControl& control);
  // Hides the popup, releases the capture and fires OnClose.
  void Close();
  // The current width and height, then OnGetSize.
  void GetSize(TSize& size);
  // Makes the window, stops the children from capturing the mouse, forgets the capture
  // target and makes the first child the content (never focusable, always focused).
  void Prepare();
  // The deepest showing window control below the popup under the screen point; nil
  // when none.
  TWinControl* FindControlAt(const TPoint& screen) const;
  // Nothing when unchanged; the previous target hears WM_CAPTURECHANGED (LParam the new
  // target's window, 0 when none).
  void SetCaptureTarget(TWinControl* control);

  bool ShowsAsTopLevel() const override { return true; }
  void WndProc(TMessage& message) override;

 protected:
  void CreateParams(TControlParams& params) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  void RouteMouse(TMessage& message);
  static TWinControl* FindIn(const TWinControl& parent, const TPoint& screen);

  TWinControl* captureTarget_ = nullptr;
  TZnCustomPanel* content_ = nullptr;
  // A button went down on the popup since it opened: only such a press's release closes
  // it from outside.
  bool pressSeen_ = false;
  bool routingWheel_ = false;
};

// --- Combo box ------------------------------------------------------------------------------

class TZnCustomComboBox : public TZnCustomData {
  ZN_CLASS(TZnCustomComboBox, TZnCustomData)

 public:
  explicit TZnCustomComboBox(TComponent* owner = nullptr);
  ~TZnCustomComboBox() override;

  TZnCtlPopupPanel& Popup() const { return *popup_; }
  uint8_t DropOnClick() const { return dropOnClick_; }
  // When it differs: stores it and sets the cursor kind (2 with it, 0 without).
  void SetDropOnClick(uint8_t flag);
  TZnNotifyHandler OnDropDown;

  // Fires OnDropDown, puts the drop-down button down and opens the popup.
  virtual void DropDown();
  // After the popup closed.
  virtual void AfterCloseUp() {}
  // Width 0, height half the work area's.
  virtual void GetPopupSize(TSize& size);

  void CloseUp();
  bool IsDroppedDown() const;
  // The popup's OnClose: the drop-down button goes up, then AfterCloseUp.
  void PopupClosed();
  void PopupGetSize(TSize& size) { GetPopupSize(size); }

  // The data field's click event, then DropDown while closed.
  void DoButtonClick() override;
  void WndProc(TMessage& message) override;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void DoExit() override;
  // The focus goes to a window of the combo box's own while the popup is open (its
  // search editor): the popup stays open.
  virtual bool KeepsPopupOnExit(const TWinControl* newFocus) const;

 private:
  TZnCtlPopupPanel* popup_ = nullptr;  // owned by the combo box (component)
  uint8_t dropOnClick_ = 1;
};

// --- Combo box with its list ---------------------------------------------------------------------

// The combo box proper: a flat list of tree items in a list-style tree in the popup; the
// selected item's picture and caption show in the edit part. Invariant: `Selected` is an
// item of the list or nil (an item that leaves the list stops being selected).
class TZnComboBox : public TZnCustomComboBox {
  ZN_CLASS(TZnComboBox, TZnCustomComboBox)

 public:
  explicit TZnComboBox(TComponent* owner = nullptr);
  ~TZnComboBox() override;

  // The drop-down list.
  TZnTree& List() const;
  bool Editable() const { return editable_; }
  void SetEditable(bool flag);
  bool ListEnabled() const { return listEnabled_; }
  void SetListEnabled(bool flag);
  TZnTreeItem* Selected() const { return selected_; }
  TZnNotifyHandler OnItemChange;
  // The caption editor of a running typed search; nil when none.
  TZnCaptionEditor* SearchEditor() const { return searchEditor_; }

  // Selects the list's focused item (firing OnItemChange also when it was selected
  // already) and closes the list; without a focused item the selection stays.
  virtual void ListItemChosen();
  // Shows the selected item in the edit part (cleared without one), then OnItemChange.
  virtual void SelectionChanged();
  virtual void SelectByText(std::string_view text);

  // A new item at the end of the list; data is its TagObject.
  TZnTreeItem* AddItem(std::string_view caption, std::string_view imageName, intptr_t data);
  void AddStrings(const std::vector<std::string>& strings);
  // Appends the captions of the items.
  void GetStrings(std::vector<std::string>& strings) const;
  TZnTreeItemList& Items() const;
  // The first item with exactly the caption (case-sensitive); nil when none.
  TZnTreeItem* FindByText(std::string_view text) const;
  // When it differs: stores it and runs SelectionChanged.
  void SetSelected(TZnTreeItem* item);
  void SelectFirst();
  int32_t GetItemIndex() const;
  // Negative: none; beyond the last item the list index error, the selection kept.
  void SetItemIndex(int32_t index);
  // The previous (negative step) or next shown item; the first item when none is
  // selected; nothing at either end.
  void SelectStep(int32_t step);
  intptr_t SelectedData() const;
  void SelectByData(intptr_t data);
  std::string GetText() const;
  void Clear();
  void UpdateEditable();
  void UpdateButton();

  void DropDown() override;
  // A search still open ends with the list: its editor closes without a choice.
  void AfterCloseUp() override;
  void GetPopupSize(TSize& size) override;
  void WndProc(TMessage& message) override;

 protected:
  void KeyDown(uint16_t& key, TShiftState shift) override;
  bool KeepsPopupOnExit(const TWinControl* newFocus) const override;
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  friend class TZnComboList;

  void TreeClick(const TZnClickRecord& record);
  void TreeMouseMove(int32_t x, int32_t y);
  // A printable key while the list may be searched: opens the search editor (and the
  // list) and types the key into it; true when it did.
  bool TypedSearch(uint16_t key);
  void SearchChanged();
  void SearchEnded(uint8_t code);
  void ItemLeaving(TZnCustomTreeItem& item);
  TZnCustomTreeItem* ListItemAtScreen(const TPoint& screen) const;

  TZnComboList* list_ = nullptr;  // owned by the combo box (component), a child of the popup
  bool editable_ = false;
  TZnTreeItem* selected_ = nullptr;
  bool listEnabled_ = true;
  TZnCaptionEditor* searchEditor_ = nullptr;  // owned by the combo box (component)
};

// An editable combo box whose accepted texts make a history kept in the configuration
// store "Combo_" + StoreName, value "Items": a value block whose children 1 to n are STR
// cells, one caption each, in list order (at most 11 written).
class TZnStoredTextComboBox : public TZnComboBox {
  ZN_CLASS(TZnStoredTextComboBox, TZnComboBox)

 public:
  explicit TZnStoredTextComboBox(TComponent* owner = nullptr);

  std::string StoreName;

  // Appends the stored texts after the items there are; a child that is no STR cell
  // raises the cell error and adds nothing.
  void LoadItems();
  void SaveItems();
  // The text without leading and trailing blanks and control characters becomes the
  // first item, unless it is empty or an item has it already.
  void AddToHistory(std::string_view text);

  // An accepted edit (bit 0 of the code) adds the edit part's text to the history.
  void EditEnded(uint8_t code) override;

 private:
  std::string StoreKey() const;
};

// --- Combo button ----------------------------------------------------------------------------

class TZnCustomComboButton : public TZnButton {
  ZN_CLASS(TZnCustomComboButton, TZnButton)

 public:
  explicit TZnCustomComboButton(TComponent* owner = nullptr);
  ~TZnCustomComboButton() override;

  TZnCtlPopupPanel& Popup() const { return *popup_; }

  // After the popup closed.
  virtual void CloseUp() {}
  // Opens the popup under the button.
  virtual void DropDown();
  void ClosePopup();
  // The popup's OnClose: the button goes up and stops toggling, then CloseUp.
  void PopupClosed();

 protected:
  // The button's handling, then DropDown; the button stays down as a toggle meanwhile.
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 private:
  TZnCtlPopupPanel* popup_ = nullptr;  // owned by the button (component)
};

class TZnComboButton : public TZnCustomComboButton {
  ZN_CLASS(TZnComboButton, TZnCustomComboButton)

 public:
  explicit TZnComboButton(TComponent* owner = nullptr) : TZnCustomComboButton(owner) {}
};

}  // namespace zn
