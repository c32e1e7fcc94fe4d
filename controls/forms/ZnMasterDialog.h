// The wizard and the progress dialog.
//
// The wizard leads through pages that a subclass chains: `GetNextPage` names the page
// after the current one (nil on the last page). Next pushes the current page on the
// history and shows the next one; Back shows the page popped from the history; Further
// acts as Next and, where there is no next page, ends the wizard with OK. Each switch runs
// `ChangePage` (Leave on the old page, then Enter on the new one), shows the page and then
// runs `PageChanged` (the navigation state and the title). Back and Next are visible while
// there is somewhere to go; Next is enabled while there is a next page, Back while the
// history is not empty. The first show opens the first page.
//
// The progress dialog is a non-modal form for long work on the main thread: the caller
// sets the position and the count, and with statistics on the dialog shows the totals and
// the speed at most every display interval and then processes the pending messages, so
// that it repaints and the user can act; the main loop is re-entered there.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"

namespace zn {

class TZnPageControl;

// --- TZnMasterPage ---------------------------------------------------------------------------

class TZnMasterPage : public TZnCustomPanel {
  ZN_CLASS(TZnMasterPage, TZnCustomPanel)

 public:
  explicit TZnMasterPage(TComponent* owner = nullptr);
  ~TZnMasterPage() override;

  // "Страница" and "new" at first.
  std::string Caption;
  std::string ImageName;
  // The Next action of the wizard the page is attached to (not owned).
  TZnAction* NextAction = nullptr;

  // The page becomes current; nothing in the base.
  virtual void Enter() {}
  // The page stops being current; nothing in the base.
  virtual void Leave() {}
};

// --- TZnMasterDialog -------------------------------------------------------------------------

class TZnMasterDialog : public TZnPropDialog {
  ZN_CLASS(TZnMasterDialog, TZnPropDialog)

 public:
  explicit TZnMasterDialog(TComponent* owner = nullptr);
  ~TZnMasterDialog() override;

  TZnImagePanel& TitlePanel() const { return *titlePanel_; }
  TZnPageControl& PageControl() const { return *pageControl_; }
  TZnAction& BackAction() const { return *backAction_; }
  TZnAction& NextAction() const { return *nextAction_; }
  TZnAction& FurtherAction() const { return *furtherAction_; }
  TZnButton& BackButton() const { return *backButton_; }
  TZnButton& NextButton() const { return *nextButton_; }
  TZnMasterPage* CurrentPage() const { return currentPage_; }
  const std::vector<TZnMasterPage*>& History() const { return history_; }

  // A page owned by the dialog with the caption and the image name, attached.
  TZnMasterPage* AddPage(std::string_view caption, std::string_view imageName);
  // The page goes into the page control and learns the Next action.
  void AttachPage(TZnMasterPage& page);
  // The state of Back and Next, for subclasses whose next page follows the user's input.
  void RefreshNavigation();

  // --- Virtual operations ---
  // The page Next leads to; nil (the base) on the last page.
  virtual TZnMasterPage* GetNextPage() { return nullptr; }
  // Before the switch: Leave on the current page, then Enter on the new one.
  virtual void ChangePage(TZnMasterPage* page);
  // After the switch: the navigation state and the title.
  virtual void PageChanged();

  void LoadControls() override;

 private:
  void GoNext();
  void GoBack();
  void NextOrFinish();
  void ShowPage(TZnMasterPage* page);

  TZnImagePanel* titlePanel_ = nullptr;  // children of the property area
  std::vector<TZnMasterPage*> history_;
  TZnPageControl* pageControl_ = nullptr;
  TZnAction* backAction_ = nullptr;  // owned by the dialog
  TZnAction* nextAction_ = nullptr;
  TZnMasterPage* currentPage_ = nullptr;
  TZnAction* furtherAction_ = nullptr;
  TZnButton* backButton_ = nullptr;  // children of the client panel
  TZnButton* nextButton_ = nullptr;
};

// --- TZnProgressDialog -----------------------------------------------------------------------

class TZnProgressDialog : public TZnForm {
  ZN_CLASS(TZnProgressDialog, TZnForm)

 public:
  explicit TZnProgressDialog(TComponent* owner = nullptr);
  ~TZnProgressDialog() override;

  // A dialog with the caption, parented to the application's main form, centred on it,
  // shown and painted at once; the caller frees it.
  static std::unique_ptr<TZnProgressDialog> CreateWithCaption(std::string_view caption);

  TZnProgressBar& ProgressBar() const { return *progressBar_; }
  TZnLabel& TotalLabel() const { return *totalLabel_; }
  TZnLabel& DoneLabel() const { return *doneLabel_; }
  TZnLabel& SpeedLabel() const { return *speedLabel_; }
  // The row of the three captioned labels.
  TZnLayout& LabelRow() const { return *labelRow_; }
  bool ShowStatistics() const { return showStatistics_ != 0; }
  // Nothing when unchanged; else stores it and updates the display.
  void SetShowStatistics(bool flag);
  uint32_t DisplayInterval() const { return displayInterval_; }
  // Operations per second as last computed.
  double Speed() const { return speed_; }

  // A negative count counts as 0; a different count sets the progress.
  void SetCount(int32_t count);
  // A different position sets the progress. (It hides the form's placement mode setter,
  // which stays reachable as TZnCustomForm::SetPosition.)
  void SetPosition(int32_t position);
  // The bar's maximum becomes count - 1 (never below 0), its position the position; then
  // the display is updated.
  void SetProgress(int32_t position, int32_t count);
  // SetProgress for callers that report through an event.
  void ProgressEvent(TObject* sender, int32_t position, int32_t count);
  int32_t GetCount() const;
  int32_t GetPosition() const;
  // The speed from the first computation's tick to now: the bar's position per second, 0
  // when no time has passed.
  void ComputeSpeed();

  void LoadControls() override;

 private:
  void UpdateDisplay();

  TZnProgressBar* progressBar_ = nullptr;  // children of the client panel
  uint8_t showStatistics_ = 0;
  TZnLabel* totalLabel_ = nullptr;
  TZnLabel* doneLabel_ = nullptr;
  TZnLabel* speedLabel_ = nullptr;
  TZnLayout* labelRow_ = nullptr;  // owned by the client panel's column
  // The first computation's tick; a reading of 0 is a tick like any other.
  bool started_ = false;
  uint32_t startTick_ = 0;
  uint32_t lastDisplayTick_ = 0;
  uint32_t displayInterval_ = 100;
  double speed_ = 0;
};

}  // namespace zn
