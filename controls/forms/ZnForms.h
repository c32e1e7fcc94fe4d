// Windowless forms: panels of the control set that live on a desktop panel (or on any
// other panel) with an active state, a focused control of their own, a modal result and
// a modal loop that blocks their siblings, placement modes, a close query, a maximized
// state and a busy count; and the form manager that keeps them in activation order.
//
// Invariants:
// - A form is listed by the manager at most once, most recently activated first, and
//   only while it is showing; a form with form option 1 is never listed (it may still be
//   the current one).
// - `ActiveControl` is never the form itself and never a control that is gone: a panel
//   that goes tells its form (NotifyOwningForm), other windows are watched by free
//   notification.
// - The normal state exists exactly while the form is maximized.
// - While a modal run lasts the collected siblings carry one block each (with their
//   subtrees); a sibling destroyed meanwhile leaves the list and is not unblocked.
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
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/Signals.h"

namespace zn {

class TDesktopPainterCustom;
class TZnActionList;
class TZnButton;
class TZnCustomAction;
class TZnFont;
class TZnImageContainer;
class TZnTextContainer;

// Placement modes.
inline constexpr uint8_t poNone = 0;
inline constexpr uint8_t poScreenCenter = 1;
inline constexpr uint8_t poParentCenter = 2;
inline constexpr uint8_t poMouse = 3;
inline constexpr uint8_t poFitted = 4;
inline constexpr uint8_t poPlaceAction = 5;

// Form options.
inline constexpr uint8_t foNotManaged = 1;
inline constexpr uint8_t foKeyPreview = 2;
inline constexpr uint8_t foStayBehind = 4;
inline constexpr uint8_t foEscapeCloses = 8;

// Form state.
inline constexpr uint8_t fsModal = 1;
inline constexpr uint8_t fsMaximized = 2;
inline constexpr uint8_t fsControlsLoaded = 4;

// Modal results.
inline constexpr int32_t mrNone = 0;
inline constexpr int32_t mrOk = 1;
inline constexpr int32_t mrCancel = 2;
inline constexpr int32_t mrYes = 6;
inline constexpr int32_t mrNo = 7;
inline constexpr int32_t mrApply = 20;

// Bounds, frame style and frame width of a form before it was maximized.
struct TFormNormalState {
  TRect Bounds{0, 0, 0, 0};
  TFrameStyle Frame = fsSolid;
  int32_t FrameWidth = 0;
};

using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

// --- TZnCustomForm -------------------------------------------------------------------------

class TZnCustomForm : public TZnCustomPanel, public IZnForm {
  ZN_CLASS(TZnCustomForm, TZnCustomPanel)

 public:
  // Options 0x800 and 0x100000, hidden, colour 0xC0C0C0.
  explicit TZnCustomForm(TComponent* owner = nullptr);
  // Hides the form, frees its normal state and leaves the form manager.
  ~TZnCustomForm() override;

  // The component name, which names the form's stored placement.
  const std::string& Name() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }

  TWinControl* ActiveControl() const { return activeControl_; }
  bool Active() const { return active_ != 0; }
  uint8_t Position() const { return position_; }
  // Nothing when unchanged; a visible form is placed at once.
  void SetPosition(uint8_t mode);
  uint8_t FormOptions() const { return formOptions_; }
  void SetFormOptions(uint8_t options) { formOptions_ = options; }
  uint8_t FormState() const { return formState_; }
  bool IsModal() const { return (formState_ & fsModal) != 0; }
  bool Maximized() const { return (formState_ & fsMaximized) != 0; }
  int32_t ModalResult() const { return modalResult_; }
  // Nothing when equal; ModalResultChanging may change or refuse the value (an error
  // restores the previous result and goes on); 20 (Apply) is stored as 0.
  void SetModalResult(int32_t value);
  TObject* PlaceAction() const { return placeAction_; }
  // An action stands for its Target; anything not nil sets placement mode 5.
  void SetPlaceAction(TObject* object);
  int32_t BusyCount() const { return busyCount_; }
  void BeginBusy() { ++busyCount_; }
  void EndBusy() { --busyCount_; }
  // The form actions, nil until the first AddActions.
  TZnActionList* FormActions() const { return actions_.get(); }
  void AddActions(const std::vector<TZnCustomAction*>& actions);

  TCloseQueryEvent OnCloseQuery;

  // Ignored for a control that cannot take the focus (nil clears).
  void SetActiveControl(TWinControl* control, bool focusNow);
  void SetActive(bool flag);
  // "Невидимое или заблокированное окно не может принять фокус" when hidden or disabled.
  void SetFocus() override;
  // The close query; then a modal form gets result 2 and any other is released.
  bool Close();
  // Runs the form modally until its result is not 0; 0 at once when it runs already.
  int32_t ShowModal();
  void UpdatePosition();
  void Maximize();
  void Restore();
  // The normal bounds while maximized, else the current bounds.
  TRect GetNormalBounds() const;
  void SetEnabled(bool enabled) override;

  // --- Virtual operations ---
  virtual void ActiveChanged();
  virtual void ActiveControlChanged() {}
  virtual void ModalResultChanging(int32_t& result);
  virtual TZnImageContainer* GetIcon() = 0;
  virtual TZnTextContainer* GetCaption() = 0;
  virtual void LoadControls() {}
  virtual void CloseQuery(bool& canClose);
  // ShowModal() == 1.
  virtual bool Execute();

  // --- IZnForm ---
  TZnCustomPanel& FormPanel() override { return *this; }
  bool IsFormActive() const override { return Active(); }
  void FocusControl(TWinControl* control) override;
  void SetFocusedControl(TWinControl* control) override;
  void ReviewFocusedControl() override;
  void ActivateForm() override { SetActive(true); }
  bool PreviewsKeys() const override;
  void PreviewKeyDown(uint16_t& key, TShiftState shift) override { KeyDown(key, shift); }
  void PreviewKeyUp(uint16_t& key, TShiftState shift) override { KeyUp(key, shift); }
  bool DialogKey(uint16_t key, TShiftState shift) override;

  void SaveProps(TObjMaker& block) override;
  void LoadProps(TObjMaker& block) override;
  void ShowingChanged() override;
  void WndProc(TMessage& message) override;

 protected:
  void VisibleChanging() override;
  void DoEnter() override;
  void DoExit() override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void Notification(TComponent* component, TComponentOperation operation) override;
  // Places a size at a point of the parent's client area: opens to the left of or above
  // the point where it would pass the right or bottom edge, then stays inside.
  void FitAt(TPoint point);

 private:
  void WatchActiveControl(TWinControl* control);
  void SiblingFreed(TObject* sender, intptr_t param);

  TWinControl* activeControl_ = nullptr;
  uint8_t active_ = 0;
  uint8_t position_ = poNone;
  uint8_t formOptions_ = 0;
  uint8_t formState_ = 0;
  int32_t modalResult_ = 0;
  TObject* placeAction_ = nullptr;  // not owned
  std::unique_ptr<std::vector<TZnCustomPanel*>> blockedSiblings_;
  std::unique_ptr<TZnActionList> actions_;
  int32_t busyCount_ = 0;
  std::unique_ptr<TFormNormalState> normalState_;
  std::string name_;
};

// --- TZnSimpleForm -------------------------------------------------------------------------

// A form without header; it never shows the active look.
class TZnSimpleForm : public TZnCustomForm {
  ZN_CLASS(TZnSimpleForm, TZnCustomForm)

 public:
  explicit TZnSimpleForm(TComponent* owner = nullptr);
  ~TZnSimpleForm() override;

  // Made at the first request: "Форма" and "res>folder".
  TZnImageContainer* GetIcon() override;
  TZnTextContainer* GetCaption() override;
  void SetVisualState(TVisualState state) override;

 private:
  std::unique_ptr<TZnTextContainer> caption_;
  std::unique_ptr<TZnImageContainer> icon_;
};

// --- TZnDesktopPanel ------------------------------------------------------------------------

// The desktop the forms live on: no frame, never the blocked look, no content size, its
// background painted by a desktop painter set once.
class TZnDesktopPanel : public TZnSimpleForm {
  ZN_CLASS(TZnDesktopPanel, TZnSimpleForm)

 public:
  explicit TZnDesktopPanel(TComponent* owner = nullptr);
  ~TZnDesktopPanel() override;

  TDesktopPainterCustom* Painter() const { return painter_; }
  // Nil is ignored; a second painter raises "Нельзя переназначить Painter". Not owned:
  // the desktop repaints whenever its change signal fires.
  void SetPainter(TDesktopPainterCustom* painter);
  // Fired with the click record (as the parameter) on every button press, before the
  // desktop's own handling.
  TSignal& MouseSignal() { return *mouseSignal_; }

  TSize GetContentSize() const override { return TSize{0, 0}; }
  void SetVisualState(TVisualState state) override;
  void PaintBackground(TCanvas& canvas) override;
  void WndProc(TMessage& message) override;

 private:
  void PainterChanged(TObject* sender, intptr_t param);

  TDesktopPainterCustom* painter_ = nullptr;
  std::unique_ptr<TSignal> mouseSignal_;
};

// --- The form with a header --------------------------------------------------------------

class TZnForm;

// The panel that holds a form's controls.
class TZnFormClientPanel : public TZnCustomPanel {
  ZN_CLASS(TZnFormClientPanel, TZnCustomPanel)

 public:
  using TZnCustomPanel::TZnCustomPanel;
};

// One header line: a text container with its own white "Tahoma" font; a line may be
// clickable.
class TZnHeaderTextContainer : public TZnTextContainer {
  ZN_CLASS(TZnHeaderTextContainer, TZnTextContainer)

 public:
  TZnHeaderTextContainer();
  ~TZnHeaderTextContainer() override;
  bool Clickable = false;
};

using TZnTextLineEvent = std::function<void(TObject* sender, int32_t line)>;

class TZnFormHeader : public TZnCustomPanel {
  ZN_CLASS(TZnFormHeader, TZnCustomPanel)

 public:
  explicit TZnFormHeader(TComponent* owner = nullptr);
  ~TZnFormHeader() override;

  // A new line at the end, the header's.
  TZnHeaderTextContainer* AddTextLine();
  int32_t LineCount() const { return static_cast<int32_t>(lines_.size()); }
  TZnHeaderTextContainer* Line(int32_t index) const { return lines_.at(static_cast<size_t>(index)).get(); }
  const TRect& LineRect(int32_t index) const { return lineRects_.at(static_cast<size_t>(index)); }
  const TRect& IconRect() const { return iconRect_; }
  // The index of the line under a point, -1 when none.
  int32_t LineAt(const TPoint& point) const;
  int32_t HotLine() const { return hotLine_; }
  // The icon's place is a square of the lines' height plus 4 (at least 20); empty
  // while the icon button is hidden.
  void SetIconVisible(bool visible);
  bool IconVisible() const;
  TZnLayout* ButtonRow() const { return buttonRow_; }
  // A new header button (the header's child) at the front of the button row: 17 x 17,
  // not focusable, its hint shown.
  TZnButton* AddButton(std::string_view imageName, std::string_view hint);
  TZnButton& IconButton() const { return *iconButton_; }
  // Places the icon and the lines again (the buttons moved).
  void UpdateLineRects();
  // Edits the first line in place: the header takes the focus until Enter or leaving it
  // ends the edit.
  void EditCaption();
  bool IsEditingCaption() const;
  TZnButton& CloseButton() const { return *closeButton_; }
  TZnButton& MaximizeButton() const { return *maximizeButton_; }
  TZnButton& CollapseButton() const { return *collapseButton_; }

  bool DragFlag = true;
  bool ClickWhileBlocked = false;
  TZnTextLineEvent OnTextClick;
  TZnTextLineEvent OnTextDblClick;

  TSize GetContentSize() const override;
  void SetVisualState(TVisualState state) override;
  void FocusChanged() override;
  void DoClick(const TZnClickRecord& record) override;
  void DoDblClick(const TZnClickRecord& record) override;
  void WndProc(TMessage& message) override;

 protected:
  void AlignControls(TControl* control, TRect& rect) override;
  void PaintForeground(TCanvas& canvas) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseLeave() override;

 private:
  void LayoutLines();
  int32_t LinesHeight() const;
  void SetHotLine(int32_t line);
  void LineChanged();

  TZnLayout* textRow_ = nullptr;    // of the header's own row
  TZnLayout* buttonRow_ = nullptr;  // of the header's own row
  TRect iconRect_{0, 0, 0, 0};
  std::vector<TRect> lineRects_;
  TZnButton* iconButton_ = nullptr;      // children of the header
  TZnButton* closeButton_ = nullptr;
  TZnButton* collapseButton_ = nullptr;
  TZnButton* maximizeButton_ = nullptr;
  std::vector<std::unique_ptr<TZnHeaderTextContainer>> lines_;
  int32_t hotLine_ = -1;
  bool handlingPress_ = false;
};

class TZnForm : public TZnCustomForm {
  ZN_CLASS(TZnForm, TZnCustomForm)

 public:
  // Skin kind 3, fsRaised of width 2, 400 x 300, options 0x4000 and 0x8000; a header
  // with one bold white line "Form"; a client panel under it.
  explicit TZnForm(TComponent* owner = nullptr);
  ~TZnForm() override;

  TZnFormHeader& Header() const { return *header_; }
  TZnFormClientPanel& ClientPanel() const { return *clientPanel_; }
  TZnHeaderTextContainer* AddTextLine();
  // Edits the caption (the first header line) in place.
  void EditCaption() { header_->EditCaption(); }

  TWinControl* GetClientPanel() override { return clientPanel_; }
  TZnImageContainer* GetIcon() override;
  TZnTextContainer* GetCaption() override;
  TSize GetContentSize() const override;
  void ActiveChanged() override;
  void SaveProps(TObjMaker& block) override;
  void LoadProps(TObjMaker& block) override;
  // The client rectangle.
  TRect FormClientRect() const { return clientRect_; }

 protected:
  void AlignControls(TControl* control, TRect& rect) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void PaintBackground(TCanvas&) override {}

 private:
  TZnFormClientPanel* clientPanel_ = nullptr;  // a child
  TRect clientRect_{0, 0, 0, 0};
  TZnFormHeader* header_ = nullptr;  // a child
  bool headerPlaced_ = false;
  TRect headerRect_{0, 0, 0, 0};
  bool creating_ = true;
};

// --- TZnFormManager ---------------------------------------------------------------------

// What the change signal carries (as its parameter).
struct TFormManagerChange {
  TZnCustomForm* Form = nullptr;
  uint8_t Kind = 0;  // 1 brought to the front, 0 removed
};

class TZnFormManager : public TObject {
  ZN_CLASS(TZnFormManager, TObject)

 public:
  TZnFormManager();
  ~TZnFormManager() override;

  int32_t GetCount() const { return static_cast<int32_t>(forms_.size()); }
  // 0 the most recently activated.
  TZnCustomForm* GetForm(int32_t index) const { return forms_.at(static_cast<size_t>(index)); }
  TZnCustomForm* CurrentForm() const { return current_; }
  bool ApplicationActive() const { return appActive_ != 0; }
  // Nothing when unchanged; passed on to the current form.
  void SetActive(bool flag);
  void FormActivated(TZnCustomForm& form);
  void RemoveForm(TZnCustomForm& form);
  TSignal& ChangeSignal() { return *changeSignal_; }
  // The application's active signal (its parameter the new state).
  void ApplicationActivated(TObject* sender, intptr_t param);

 private:
  std::vector<TZnCustomForm*> forms_;
  uint8_t appActive_ = 1;
  TZnCustomForm* current_ = nullptr;
  std::unique_ptr<TSignal> changeSignal_;
};

// The one manager; nil outside RegisterForms .. UnregisterForms.
TZnFormManager* FormManager();
void RegisterForms();
void UnregisterForms();

}  // namespace zn
