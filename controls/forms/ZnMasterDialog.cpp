/*
 * Builds a wizard that walks a chain of pages, and a small progress window for long work on the
 * main thread. In the wizard, the Back, Next and Further actions end in GoBack, GoNext or the
 * dialog's OK, and both moves meet in ShowPage, which switches the page and then refreshes the
 * buttons and the title from the current page and the history. The history must be changed before
 * ShowPage runs, because the refresh reads it. The progress window funnels position and count
 * through SetProgress into the bar, and UpdateDisplay limits how often the labels are rewritten
 * and messages are pumped.
 */
#include "controls/forms/ZnMasterDialog.h"

#include <algorithm>

#include "controls/forms/ZnButtons.h"
#include "controls/images/ZnImageContainer.h"
#include "controls/platform/Application.h"
#include "controls/platform/Windows.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

// --- TZnMasterPage ---------------------------------------------------------------------------

TZnMasterPage::TZnMasterPage(TComponent* owner)
    : TZnCustomPanel(owner), Caption("Страница"_cp), ImageName("new") {}

TZnMasterPage::~TZnMasterPage() = default;

// --- TZnMasterDialog -------------------------------------------------------------------------

TZnMasterDialog::TZnMasterDialog(TComponent* owner) : TZnPropDialog(owner) {
  GetCaption()->SetText("Мастер"_cp);
  GetIcon()->SetImageName("new");
  backAction_ = TZnAction::CreateInCategory(this, "", "Назад"_cp, "Предыдущая страница"_cp, "left",
                                            [this](TObject*) { GoBack(); });
  nextAction_ = TZnAction::CreateInCategory(this, "", "Вперед"_cp, "Следующая страница"_cp, "right",
                                            [this](TObject*) { GoNext(); });
  // The constructor makes no button for this action; callers reach it through FurtherAction().
  furtherAction_ = TZnAction::CreateInCategory(this, "", "Далее"_cp, "Далее"_cp, "right",
                                               [this](TObject*) { NextOrFinish(); });

  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  column->SetMargin(0);
  column->SetSpacing(0);
  titlePanel_ = AddLayoutControl<TZnImagePanel>(*column);
  titlePanel_->Text().SetText("Мастер"_cp);
  titlePanel_->Image().SetImageName("new");
  titlePanel_->Image().SetStyle(9);
  titlePanel_->Image().SetBorder(4);
  titlePanel_->SetTextAlign(itaLeft);
  titlePanel_->SetOptions(titlePanel_->Options() | opFullRepaint);
  // The title strip starts 40 high, and the minimum below keeps the layout from squeezing it under
  // that.
  titlePanel_->SetBounds(titlePanel_->Left(), titlePanel_->Top(), titlePanel_->Width(), 40);
  titlePanel_->Constraints().SetMinHeight(40);
  titlePanel_->SetHeightMode(1);
  titlePanel_->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsWordWrap);
  titlePanel_->Text().SetBorders(TRect{4, 4, 4, 4});
  titlePanel_->Text().Font()->SetStyle(fsBold);
  titlePanel_->SetColor(0xFFFFFF);
  titlePanel_->SetFrameWidth(0);
  titlePanel_->SetDoubleBuffered(true);
  auto* spacer = AddLayoutControl<TZnSpacer>(*column);
  spacer->SetBounds(spacer->Left(), spacer->Top(), spacer->Width(), 0);
  pageControl_ = AddLayoutControl<TZnPageControl>(*column);

  // Back and Next at the left end of the button row, before its stretching row.
  backButton_ = NewDialogButton(*backAction_);
  // Back goes to index 0 and then Next to index 1, so the row reads Back, Next and then whatever
  // it held before.
  ButtonRow().MoveItem(backButton_, 0);
  nextButton_ = NewDialogButton(*nextAction_);
  ButtonRow().MoveItem(nextButton_, 1);
}

TZnMasterDialog::~TZnMasterDialog() = default;

TZnMasterPage* TZnMasterDialog::AddPage(std::string_view caption, std::string_view imageName) {
  auto* page = new TZnMasterPage(this);
  page->Caption = caption;
  page->ImageName = imageName;
  AttachPage(*page);
  return page;
}

// Attaching does not place the page in the navigation order; that comes from GetNextPage alone.
void TZnMasterDialog::AttachPage(TZnMasterPage& page) {
  page.SetParent(pageControl_);
  page.NextAction = nextAction_;
}

// Both buttons share one visibility, while enabling is separate. On a first page with a successor,
// both show and Back is disabled; on the last of several, both show and Next is disabled; for a
// single page with no history, both are hidden.
void TZnMasterDialog::RefreshNavigation() {
  const bool hasNext = GetNextPage() != nullptr;
  const bool hasHistory = !history_.empty();
  const bool visible = hasNext || hasHistory;
  for (TZnAction* action : {backAction_, nextAction_}) action->SetVisible(visible);
  nextAction_->SetEnabled(hasNext);
  backAction_->SetEnabled(hasHistory);
  // The buttons follow the actions' visibility.
  backButton_->SetVisible(visible);
  nextButton_->SetVisible(visible);
}

// Runs while currentPage_ is still the old page, so an Enter override that asks the dialog for
// CurrentPage() gets the page being left. A null page on either side skips that call.
void TZnMasterDialog::ChangePage(TZnMasterPage* page) {
  if (currentPage_ != nullptr) currentPage_->Leave();
  if (page != nullptr) page->Enter();
}

// The navigation state is refreshed before the null check, so the buttons are right even with no
// current page; the title then keeps its last text and image.
void TZnMasterDialog::PageChanged() {
  RefreshNavigation();
  if (currentPage_ == nullptr) return;
  titlePanel_->Image().SetImageName(currentPage_->ImageName);
  titlePanel_->Text().SetText(currentPage_->Caption);
}

// currentPage_ is assigned before PageChanged, since the refresh there asks GetNextPage, which
// answers relative to the current page.
void TZnMasterDialog::ShowPage(TZnMasterPage* page) {
  ChangePage(page);
  pageControl_->SelectPage(page);
  currentPage_ = page;
  PageChanged();
}

// The current page is pushed before the switch so that the refresh inside ShowPage finds a
// non-empty history and enables Back. GetNextPage is asked while the old page is still current.
// From A to B the history becomes [A]; on the very first call there is no page to push and it
// stays empty.
void TZnMasterDialog::GoNext() {
  if (currentPage_ != nullptr) history_.push_back(currentPage_);
  ShowPage(GetNextPage());
}

// The page is popped before it is shown, so returning to the first page leaves an empty history
// and disables Back. The page being left is not recorded: going forward again asks GetNextPage
// afresh.
void TZnMasterDialog::GoBack() {
  if (history_.empty()) return;
  TZnMasterPage* page = history_.back();
  history_.pop_back();
  ShowPage(page);
}

// Relies on the state RefreshNavigation last set and does not ask GetNextPage again, so a subclass
// whose next page depends on input has to refresh when that input changes.
void TZnMasterDialog::NextOrFinish() {
  // Next runs only while there is a next page; on the last page OK ends the wizard.
  if (nextAction_->Enabled() && nextAction_->Visible()) {
    nextAction_->Execute();
  } else {
    OkAction().Execute();
  }
}

// With no current page yet, GoNext opens the first page, so GetNextPage must return the first page
// when CurrentPage() is null.
void TZnMasterDialog::LoadControls() {
  TZnPropDialog::LoadControls();
  RefreshNavigation();
  GoNext();
}

// --- TZnProgressDialog -----------------------------------------------------------------------

namespace {

// A value label with its caption at the left.
TZnLabel* CaptionedLabel(TZnLayout& row, std::string_view caption) {
  // Directs the captioned control built below into this row for as long as the target is in scope.
  TBuilderTarget target(row);
  auto* value = AddCaptionedControl<TZnLabel>(caption, ckLeft);
  value->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft);
  value->SetFrameWidth(0);
  // The value is aligned left and its caption right, so the two texts meet; a control without a
  // caption label is left as it is.
  if (TZnImagePanel* label = CaptionLabelOf(*value))
    label->Text().SetTextStyle(tsVertAlignCenter | tsHorizAlignRight);
  return value;
}

}  // namespace

TZnProgressDialog::TZnProgressDialog(TComponent* owner) : TZnForm(owner) {
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  labelRow_ = NewSubLayout(*column, lkRow, 0, 0);
  labelRow_->SetHeightMode(1);
  totalLabel_ = CaptionedLabel(*labelRow_, "Всего :"_cp);
  doneLabel_ = CaptionedLabel(*labelRow_, "Сделано :"_cp);
  speedLabel_ = CaptionedLabel(*labelRow_, "Скорость (оп/сек) :"_cp);
  progressBar_ = AddLayoutControl<TZnProgressBar>(*column);
  progressBar_->SetHeightMode(1);
  // Hidden before the height is fitted, so the form starts without room for the labels;
  // UpdateDisplay shows the row and fits the height again when there is something to print.
  labelRow_->SetVisible(false);
  FitHeightToContent();
  Header().SetIconVisible(false);
  Header().CloseButton().SetVisible(false);
}

TZnProgressDialog::~TZnProgressDialog() = default;

// The caller is about to occupy the thread, so the first paint cannot wait for the message loop:
// Invalidate marks the window dirty and UpdateWindow paints it at once. The height is fitted after
// Show and the position is then updated for the final size. Without a suitable main form no parent
// is set.
std::unique_ptr<TZnProgressDialog> TZnProgressDialog::CreateWithCaption(std::string_view caption) {
  auto dialog = std::make_unique<TZnProgressDialog>();
  dialog->GetCaption()->SetText(caption);
  if (auto* parent = dynamic_cast<TWinControl*>(Application().MainForm())) dialog->SetParent(parent);
  dialog->TZnCustomForm::SetPosition(poParentCenter);
  dialog->Show();
  dialog->FitHeightToContent();
  dialog->UpdatePosition();
  dialog->Invalidate();
  UpdateWindow(dialog->Handle());
  return dialog;
}

void TZnProgressDialog::SetShowStatistics(bool flag) {
  if (flag == ShowStatistics()) return;
  showStatistics_ = flag ? 1 : 0;
  UpdateDisplay();
}

void TZnProgressDialog::SetCount(int32_t count) {
  count = std::max(count, 0);
  if (count != GetCount()) SetProgress(GetPosition(), count);
}

// An unchanged position does nothing at all, so it does not pump messages either.
void TZnProgressDialog::SetPosition(int32_t position) {
  if (position != progressBar_->Position()) SetProgress(position, GetCount());
}

// The bar runs over zero-based positions: a count of 100 gives a maximum of 99, and GetCount adds
// the 1 back. Counts 0 and 1 both give a maximum of 0, so a count of 0 reads back as 1. The
// maximum is set first so that the position meets the new range.
void TZnProgressDialog::SetProgress(int32_t position, int32_t count) {
  progressBar_->SetMax(count > 0 ? count - 1 : 0);
  progressBar_->SetPosition(position);
  UpdateDisplay();
}

void TZnProgressDialog::ProgressEvent(TObject*, int32_t position, int32_t count) { SetProgress(position, count); }

int32_t TZnProgressDialog::GetCount() const { return progressBar_->Max() + 1; }

int32_t TZnProgressDialog::GetPosition() const { return progressBar_->Position(); }

// The first call only starts the clock and yields 0. After that the speed is an average since the
// start, not a momentary rate: started at tick 5000, a position of 500 at tick 7000 gives 500 /
// 2.0 = 250 per second.
void TZnProgressDialog::ComputeSpeed() {
  const uint32_t now = MainLoop().TickCount();
  if (!started_) {
    started_ = true;
    startTick_ = now;
  }
  // The exact difference of the 32-bit counter, also across its wrap.
  const uint32_t elapsed = TicksElapsed(startTick_, now);
  speed_ = elapsed == 0 ? 0.0 : progressBar_->Position() / (elapsed / 1000.0);
}

void TZnProgressDialog::UpdateDisplay() {
  if (showStatistics_ == 0) return;
  const uint32_t now = MainLoop().TickCount();
  // With an interval of 100, a difference of 100 ticks is still skipped and 101 passes.
  if (TicksElapsed(lastDisplayTick_, now) <= displayInterval_) return;
  // Stored before the messages are processed below, so a nested call from a handler within the
  // interval returns early instead of pumping again.
  lastDisplayTick_ = now;
  ComputeSpeed();
  if (!labelRow_->IsVisible()) {
    labelRow_->SetVisible(true);
    FitHeightToContent();
  }
  totalLabel_->Text().SetText(IntToStr(progressBar_->Max()));
  doneLabel_->Text().SetText(IntToStr(progressBar_->Position()));
  speedLabel_->Text().SetText(Format("%2.2f", {speed_}));
  // The caller keeps the main thread: the dialog repaints and takes input here.
  Application().ProcessMessages();
}

void TZnProgressDialog::LoadControls() {
  TZnForm::LoadControls();
  UpdateDisplay();
  // Starts the clock even when statistics are off and UpdateDisplay returned at once, so the speed
  // counts from loading unless it was started earlier.
  ComputeSpeed();
}

}  // namespace zn
