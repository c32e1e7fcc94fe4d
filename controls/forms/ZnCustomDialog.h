// Dialogs and the message routines.
//
// A dialog is a stored form with a fixed frame: the form's client panel holds one column
// (spacing 0, margin 0) of the content layout, where a subclass adds its controls, and a
// button row of up to five buttons at its right end (OK, Apply, Cancel, Yes, No), each
// bound to one of the dialog's actions. The actions set the modal results 1, 20, 2, 6
// and 7; results 1 and 20 run `ApplyChanges` first (20 then reloads the controls and,
// as the form stores Apply as 0, keeps the dialog open). An error of applying is raised
// again as the system's error: the form restores the previous result, so the dialog
// stays open and the error goes to the application's error display.
//
// The message box, the text input dialog and the property dialog base stand on this
// frame. The message routines run their box modally, parented to the application's main
// form, and free it before they return, also when the run ends by an error. The notice
// routines show one non-modal top-most popup at the bottom left of the work area that
// hides itself after 20 counted ticks of 100 ms (ticks with the pointer over it are not
// counted); a notice while one is showing reuses it with the new texts.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnStoredForm.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

class TTimer;
class TZnAction;
class TZnButton;
class TZnEdit;
class TZnImagePanel;
class TZnLabel;
class TZnPanel;
class TZnProgressBar;
class TZnSpacer;

// Bits of the visible-button set.
inline constexpr uint8_t dbOk = 1;
inline constexpr uint8_t dbApply = 2;
inline constexpr uint8_t dbCancel = 4;
inline constexpr uint8_t dbYes = 8;
inline constexpr uint8_t dbNo = 16;

// The interval of the countdown timers of the message box and the notice popup, in ms.
inline constexpr uint32_t kCountdownInterval = 100;

// The dialog builder's routines aimed at one layout, leaving the builder's current layout
// as it was: a control of the class made, parented and placed as the layout's next item;
// a nested layout of the kind at the end of the owner layout.
template <typename T>
T* AddLayoutControl(TZnLayout& layout);
TZnLayout* NewSubLayout(TZnLayout& owner, uint8_t kind, int32_t margin, int32_t spacing);

// Parents the form to the application's main form (when there is one) and makes the
// windows of the form and of everything inside it, so that the form can be measured and
// placed before it shows: the step a caller takes before running a dialog of its own.
void AttachToMainForm(TWinControl& form);

// --- TZnCustomDialog ---------------------------------------------------------------------

class TZnCustomDialog : public TZnStoredForm {
  ZN_CLASS(TZnCustomDialog, TZnStoredForm)

 public:
  explicit TZnCustomDialog(TComponent* owner = nullptr);
  ~TZnCustomDialog() override;

  TZnButton& OkButton() const { return *okButton_; }
  TZnButton& ApplyButton() const { return *applyButton_; }
  TZnButton& CancelButton() const { return *cancelButton_; }
  TZnButton& YesButton() const { return *yesButton_; }
  TZnButton& NoButton() const { return *noButton_; }
  // The button of one bit of the set; nil for anything else.
  TZnButton* ButtonOf(uint8_t bit) const;
  // The form's main column: the content layout, then the button row.
  TZnLayout& MainLayout() const { return *mainLayout_; }
  TZnLayout& ContentLayout() const { return *contentLayout_; }
  TZnLayout& ButtonRow() const { return *buttonRow_; }
  TZnAction& OkAction() const { return *okAction_; }
  TZnAction& NoAction() const { return *noAction_; }
  TZnAction& YesAction() const { return *yesAction_; }
  TZnAction& CancelAction() const { return *cancelAction_; }
  TZnAction& ApplyAction() const { return *applyAction_; }
  // The hidden header button "whatsthis".
  TZnButton& HelpButton() const { return *helpButton_; }

  uint8_t Buttons() const { return buttons_; }
  // Nothing when unchanged; shows the row and each button by its bit, or hides the row
  // for 0.
  void SetButtons(uint8_t buttons);

  // A dialog button (75 x 23, at least 75 wide, fitting its text) bound to the action,
  // at the end of the button row; subclasses move it where they need it.
  TZnButton* NewDialogButton(TZnCustomAction& action);

  // --- Virtual operations ---
  // Writes the dialog's edits to their target; nothing in the base.
  virtual void ApplyChanges() {}
  // One of the five actions ran: its modal result.
  virtual void ExecuteDialogAction(TZnAction& action);

 protected:
  void ModalResultChanging(int32_t& result) override;

 private:
  TZnButton* okButton_ = nullptr;  // children of the client panel
  TZnButton* applyButton_ = nullptr;
  TZnButton* cancelButton_ = nullptr;
  TZnButton* yesButton_ = nullptr;
  TZnButton* noButton_ = nullptr;
  TZnLayout* mainLayout_ = nullptr;  // owned by the client panel
  TZnLayout* contentLayout_ = nullptr;  // owned by the main layout
  TZnLayout* buttonRow_ = nullptr;  // owned by the main layout
  uint8_t buttons_ = 0;
  TZnAction* okAction_ = nullptr;  // owned by the dialog
  TZnAction* noAction_ = nullptr;
  TZnAction* yesAction_ = nullptr;
  TZnAction* cancelAction_ = nullptr;
  TZnAction* applyAction_ = nullptr;
  TZnButton* helpButton_ = nullptr;  // a child of the header
};

// --- TZnPropDialog -------------------------------------------------------------------------

// The base of property-style dialogs: a frameless property area in the content layout and
// a spacer between the content and the button row.
class TZnPropDialog : public TZnCustomDialog {
  ZN_CLASS(TZnPropDialog, TZnCustomDialog)

 public:
  explicit TZnPropDialog(TComponent* owner = nullptr);
  ~TZnPropDialog() override;

  TZnPanel& PropArea() const { return *propArea_; }
  TZnSpacer& Spacer() const { return *spacer_; }

 private:
  TZnPanel* propArea_ = nullptr;  // a child of the client panel
  TZnSpacer* spacer_ = nullptr;   // a child of the client panel
};

// --- TZnMessageBox -----------------------------------------------------------------------

// A box with an icon, a text and the centred button row; with a timeout it closes itself
// with result 2 once the counted time passes it, not counting time with the pointer over
// the box.
class TZnMessageBox : public TZnCustomDialog {
  ZN_CLASS(TZnMessageBox, TZnCustomDialog)

 public:
  explicit TZnMessageBox(TComponent* owner = nullptr);
  ~TZnMessageBox() override;

  TZnImagePanel& IconPanel() const { return *iconPanel_; }
  TZnImagePanel& TextPanel() const { return *textPanel_; }
  TZnProgressBar& CountdownBar() const { return *countdownBar_; }
  TTimer& CountdownTimer() const { return *timer_; }
  uint32_t Timeout() const { return timeout_; }
  // 0: none. Takes effect when the box is first shown.
  void SetTimeout(uint32_t ms) { timeout_ = ms; }
  uint32_t Elapsed() const { return elapsed_; }

  void LoadControls() override;

 private:
  void CountdownTick();

  TZnImagePanel* iconPanel_ = nullptr;  // children of the client panel
  TZnImagePanel* textPanel_ = nullptr;
  uint32_t timeout_ = 0;
  std::unique_ptr<TTimer> timer_;
  uint32_t lastTick_ = 0;
  uint32_t elapsed_ = 0;
  TZnProgressBar* countdownBar_ = nullptr;  // a child of the client panel
};

// --- TZnInputDialog ------------------------------------------------------------------------

// Option bit of the input dialog: the text may not be empty.
inline constexpr uint8_t idTextRequired = 1;

class TZnInputDialog : public TZnPropDialog {
  ZN_CLASS(TZnInputDialog, TZnPropDialog)

 public:
  explicit TZnInputDialog(TComponent* owner = nullptr);
  ~TZnInputDialog() override;

  TZnEdit& Edit() const { return *edit_; }
  const std::string& Text() const { return text_; }
  // Shown in the edit when the dialog is first shown.
  void SetText(std::string_view text) { text_ = text; }
  uint8_t InputOptions() const { return options_; }
  void SetInputOptions(uint8_t options);

  void ApplyChanges() override;
  void LoadControls() override;

 private:
  void UpdateOkState();

  TZnEdit* edit_ = nullptr;  // a child of the property area
  std::string text_;
  uint8_t options_ = 0;
};

// --- TZnPopupWindow ------------------------------------------------------------------------

// The notice popup: a top-level top-most window that takes no activation.
class TZnPopupWindow : public TZnCustomPanel {
  ZN_CLASS(TZnPopupWindow, TZnCustomPanel)

 public:
  explicit TZnPopupWindow(TComponent* owner = nullptr);
  // Clears the global reference when it is this popup.
  ~TZnPopupWindow() override;

  // The one popup, nil when none lives.
  static TZnPopupWindow* Current();

  TZnLabel& IconLabel() const { return *iconLabel_; }
  TZnLabel& CaptionLabel() const { return *captionLabel_; }
  TZnLabel& TextLabel() const { return *textLabel_; }
  TZnProgressBar& CountdownBar() const { return *countdownBar_; }
  TTimer& CountdownTimer() const { return *timer_; }
  uint32_t DisplayTime() const { return displayTime_; }
  int32_t TickCount() const { return tickCount_; }
  TZnImageContainer& IconImage() const;
  void SetCaption(std::string_view caption);
  void SetText(std::string_view text);

  void ShowPopup();
  void HidePopup();

  bool ShowsAsTopLevel() const override { return true; }

 protected:
  void CreateParams(TControlParams& params) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;

 private:
  void Tick();

  std::unique_ptr<TTimer> timer_;
  TZnLabel* iconLabel_ = nullptr;  // children
  TZnLabel* captionLabel_ = nullptr;
  TZnLabel* textLabel_ = nullptr;
  TZnProgressBar* countdownBar_ = nullptr;
  uint32_t displayTime_ = 2000;
  int32_t tickCount_ = 0;
  TWindowHandle focusWindow_ = 0;
};

// --- Message routines ------------------------------------------------------------------------

// Optional captions of the box's buttons by bit (empty: the action's caption) and the
// button that has the focus when the box opens (0: OK).
struct TMessageBoxButtons {
  std::string Ok;
  std::string Apply;
  std::string Cancel;
  std::string Yes;
  std::string No;
  uint8_t Default = 0;
};

// The routines of the same names with fewer arguments (store/blobs/ZnImageServices.h)
// reach these through the control set's services, and so do ShowInfoNotice and
// ShowErrorNotice, which show the notice popup with "res>info" and "res>error".

// Modal; the modal result. The place action (an action stands for its target, else any
// control) places the box beside it; without one the box is centred on its parent.
int32_t ShowMessageBox(std::string_view imageName, std::string_view caption, std::string_view text,
                       uint8_t buttons, TObject* placeAction = nullptr, uint32_t timeout = 0,
                       const TMessageBoxButtons* captions = nullptr);
void ShowErrorMessage(std::string_view text, std::string_view caption);
void ShowInfoMessage(std::string_view caption, std::string_view text, uint32_t timeout = 0);
// True only for Yes.
bool AskConfirmation(std::string_view caption, std::string_view text, TObject* placeAction);
// True when confirmed; only then the result receives the text.
bool InputTextDialog(std::string_view caption, std::string_view initialText, std::string& result,
                     TObject* placeAction = nullptr, uint8_t options = 0);

// Non-modal; they return at once.
void ShowNotice(std::string_view text, std::string_view caption, std::string_view imageName);
void ShowWarningNotice(std::string_view text, std::string_view caption = {});

// Start-up: the notice hook of the control set and the foundation's message hook; the end
// removes them and frees a popup that still lives.
void RegisterDialogs();
void UnregisterDialogs();

// --- The builder's target and the template bodies ----------------------------------------

// The builder's current layout is the layout while it lives, and what it was afterwards.
class TBuilderTarget {
 public:
  explicit TBuilderTarget(TZnLayout& layout) {
    PushLayout();
    SetCurrentLayout(&layout);
  }
  ~TBuilderTarget() { PopLayout(); }
  TBuilderTarget(const TBuilderTarget&) = delete;
  TBuilderTarget& operator=(const TBuilderTarget&) = delete;
};

template <typename T>
T* AddLayoutControl(TZnLayout& layout) {
  TBuilderTarget target(layout);
  return AddControl<T>();
}

}  // namespace zn
