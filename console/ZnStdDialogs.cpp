/*
 * Runs modal dialogs whose buttons arrive as actions and leave as modal results. A run first
 * chooses where the dialog lives, then fits it to its content, then blocks in ShowModal until an
 * action sets a result that closes it. Execute reduces that result to a bool, while MessageBox
 * builds a temporary box and returns the raw number, which Confirm compares with Yes. Changes are
 * written by the action handler before it sets a result, so a failed write leaves no result
 * behind.
 */
#include "console/ZnStdDialogs.h"

#include <exception>
#include <memory>

#include "controls/core/ZnControls.h"
#include "controls/core/ZnImagePanel.h"
#include "controls/forms/ZnButtons.h"
#include "controls/lists/ZnAction.h"
#include "controls/platform/Application.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

// --- TZnStdDialog ----------------------------------------------------------------------------

TZnStdDialog::TZnStdDialog(TComponent* owner) : TZnCustomDialog(owner) {}

TZnStdDialog::~TZnStdDialog() = default;

bool TZnStdDialog::Execute() {
  if (!fitted_) {
    fitted_ = true;
    PlaceForRun();
    FitToContent();
  }
  const int32_t result = ShowModal();
  return result == mrOk || result == mrYes;
}

namespace {

// Asks for the handle of the control itself before going down to its children, depth first.
// Children that are not TWinControl fail the cast and are skipped.
void MakeHandles(TWinControl& control) {
  control.Handle();
  for (int32_t i = 0; i < control.ControlCount(); ++i)
    if (auto* child = dynamic_cast<TWinControl*>(control.Controls(i))) MakeHandles(*child);
}

}  // namespace

void TZnStdDialog::PlaceForRun() {
  auto* main = dynamic_cast<TWinControl*>(Application().MainForm());
  // The cast gives null both when there is no main form and when it is not a TWinControl; either
  // case falls through to the stand-alone window.
  if (main != nullptr && main->Showing()) {
    AttachToMainForm(*this);
    return;
  }
  // Clearing the parent comes before the handles are requested, because ShowsAsTopLevel answers
  // from Parent().
  SetParent(nullptr);
  SetPosition(poScreenCenter);
  MakeHandles(*this);
}

void TZnStdDialog::Apply(bool reload) {
  try {
    ApplyChanges();
  } catch (const std::exception& e) {
    // Raising here also skips the reload below, so the controls keep what the user entered.
    RaiseError(e.what());
  }
  if (reload) LoadControls();
}

void TZnStdDialog::ExecuteDialogAction(TZnAction& action) {
  // Actions are matched by address, not by caption or result; an action that is none of the five
  // does nothing here.
  if (&action == &OkAction()) {
    Apply(false);
    SetModalResult(mrOk);
  } else if (&action == &CancelAction()) {
    SetModalResult(mrCancel);
  } else if (&action == &ApplyAction()) {
    Apply(true);
    SetModalResult(mrApply);
  } else if (&action == &YesAction()) {
    Apply(false);
    SetModalResult(mrYes);
  } else if (&action == &NoAction()) {
    SetModalResult(mrNo);
  }
}

void TZnStdDialog::ModalResultChanging(int32_t& result) {
  // Skips the frame's own applying: the actions above have applied already.
  TZnStoredForm::ModalResultChanging(result);
}

void TZnStdDialog::KeyDown(uint16_t& key, TShiftState shift) {
  // Shift+Escape takes this branch, while plain Escape goes on to TZnCustomDialog.
  if (key == VK_ESCAPE && (shift & (ssShift | ssCtrl | ssAlt)) != 0) {
    TZnCustomForm::KeyDown(key, shift);  // the form's own close on Escape left out
    return;
  }
  TZnCustomDialog::KeyDown(key, shift);
}

// --- TZnStdPropDialog ------------------------------------------------------------------------

TZnStdPropDialog::TZnStdPropDialog(TComponent* owner) : TZnStdDialog(owner) {
  content_ = AddLayoutControl<TZnPanel>(ContentLayout());
  content_->SetFrameWidth(0);
  propLayout_ = TZnLayout::CreateFor(content_, false, lkColumn);
  SetCurrentLayout(propLayout_);
}

TZnStdPropDialog::~TZnStdPropDialog() = default;

// --- TZnStdMessageBox ------------------------------------------------------------------------

TZnStdMessageBox::TZnStdMessageBox(TComponent* owner) : TZnStdDialog(owner) {
  GetCaption()->SetText("");
  Header().SetIconVisible(false);
  TZnLayout& content = ContentLayout();
  content.SetKind(lkRow);
  content.SetMargin(10);
  content.SetSpacing(10);
  picture_ = AddLayoutControl<TZnImagePanel>(content);
  picture_->SetFrameWidth(0);
  picture_->Image().SetStyle(9);
  picture_->Image().SetBorder(0);
  // The bounds give the starting size; equal minimum and maximum constraints then pin it at 32 x
  // 32 when the row is laid out.
  picture_->SetBounds(picture_->Left(), picture_->Top(), 32, 32);
  picture_->Constraints().SetMinWidth(32);
  picture_->Constraints().SetMinHeight(32);
  picture_->Constraints().SetMaxWidth(32);
  picture_->Constraints().SetMaxHeight(32);
  text_ = AddLayoutControl<TZnImagePanel>(content);
  text_->SetFrameWidth(0);
  text_->Text().SetTextStyle(tsHorizAlignLeft | tsVertAlignCenter | tsWordWrap);
  OkAction().SetHint("Согласиться"_cp);
  CancelAction().SetHint("Не согласиться"_cp);
  SetCurrentLayout(&content);
}

TZnStdMessageBox::~TZnStdMessageBox() = default;

void TZnStdMessageBox::SetImageName(std::string_view name) { picture_->Image().SetImageName(name); }

void TZnStdMessageBox::SetText(std::string_view text) { text_->Text().SetText(text); }

// --- Routines --------------------------------------------------------------------------------

int32_t MessageBox(std::string_view imageName, std::string_view caption, std::string_view text,
                      uint8_t buttons) {
  auto box = std::make_unique<TZnStdMessageBox>();
  if (!imageName.empty()) box->SetImageName(imageName);
  box->SetText(text);
  box->SetButtons(buttons);
  box->GetCaption()->SetText(caption);
  box->PlaceForRun();
  // Fitting waits until text, buttons and caption are set, so that the size accounts for them.
  box->FitToContent();
  return box->ShowModal();
}

bool Confirm(std::string_view caption, std::string_view text) {
  // Any result other than mrYes, such as mrNo or mrCancel, counts as a refusal.
  return MessageBox("res>help", caption, text, dbYes | dbNo) == mrYes;
}

}  // namespace zn
