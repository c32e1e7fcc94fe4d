/*
 * Keeps a check box and an editable combo box in step with the inherited, own and current texts.
 * Texts set from code are parsed and pass through Refresh, which derives the check box from the
 * current text; a click goes straight to ApplyOverride, and a chosen item or finished edit to
 * TakeUserText. GetTemplateText then formats the current text with the field's kind and count.
 */
#include "controls/forms/ZnTemplateField.h"

#include <vector>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnTemplateText.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

// The end code of an edit accepted with a changed text.
constexpr uint8_t kAcceptedChanged = 2;

struct TKindItems {
  uint8_t Kind;
  std::vector<const char*> Items;
};

// Built once, at the first call. A kind without an entry, such as the initial 0, leaves the combo
// box without items.
const std::vector<TKindItems>& TypicalTemplates() {
  static const std::vector<TKindItems> table = {
      {tkString, {"*", "###-######", "000\\.000\\.000\\.000"}},
      {tkNumber,
       {"@999999999990*999999", "@999 999 999 990*00", "@999999999990.00", "@999 999 999 990",
        "999 999 999 990"}},
      {tkDate, {"D.M.CY", "D MM CY", "D.M.CY h:m:s", "h:m:s"}},
  };
  return table;
}

}  // namespace

TTemplateField::TTemplateField(TComponent* owner) : TZnCustomPanel(owner) {
  SetFrameWidth(0);
  // Built with the dialog builder, whose current layout the caller gets back as it was.
  PushLayout();
  try {
    NewLayout(this, lkRow, 0, 0);
    check_ = AddControl<TZnCheckBox>();
    check_->SetHint("Переопределить"_cp);
    check_->SetShowHint(true);
    check_->SetWidthMode(1);
    check_->Properties().OnClick = [this](TObject*, const TZnClickRecord&) { CheckClicked(); };
    combo_ = AddControl<TZnComboBox>();
    combo_->SetEditable(true);
    combo_->OnItemChange = [this](TObject*) { ItemChosen(); };
    combo_->OnEditEnd = [this](TObject*, uint8_t code) { EditFinished(code); };
  } catch (...) {
    PopLayout();
    throw;
  }
  PopLayout();
  SetHeightMode(1);
  ApplyOverride();
}

TTemplateField::~TTemplateField() {
  MarkDestroying();
  // The children's handlers reach back into the field: they go first.
  combo_->OnItemChange = nullptr;
  combo_->OnEditEnd = nullptr;
  check_->Properties().OnClick = nullptr;
}

// The stored kind letter is not taken over; the kind comes only from SetKind. A malformed text
// parses to empty parts, so it also clears the own text and turns the override off.
void TTemplateField::SetTemplateText(std::string_view stored) {
  const TTemplateParts parts = ParseTemplateText(stored);
  current_ = parts.Text;
  own_ = parts.Text;
  count_ = parts.Count;
  Refresh();
}

void TTemplateField::SetInheritedTemplate(std::string_view stored) {
  inherited_ = ParseTemplateText(stored).Text;
  Refresh();
}

// An override that is checked while both own and inherited texts are empty has an empty current
// text, so it is unchecked here.
void TTemplateField::Refresh() {
  check_->SetChecked(current_.empty() ? 0 : 1);
  ApplyOverride();
}

// Not const because formatting a number with count 0 writes 1 back into count_.
std::string TTemplateField::GetTemplateText() {
  if (current_.empty()) return std::string();
  return FormatTemplateText(kind_, count_, current_);
}

// With inherited "A" and own "B", unchecking shows "A" and empties the current text; checking
// again brings "B" back, since own_ is not touched here.
void TTemplateField::ApplyOverride() {
  if (check_->Checked() != 0) {
    current_ = own_.empty() ? inherited_ : own_;
    combo_->SetTextNoEvent(current_);
    combo_->SetEnabled(true);
  } else {
    current_.clear();
    combo_->SetTextNoEvent(inherited_);
    combo_->SetEnabled(false);
  }
}

void TTemplateField::SetKind(uint8_t kind) {
  if (kind == kind_) return;
  kind_ = kind;
  RefillItems();
}

void TTemplateField::RefillItems() {
  // Clearing the selection empties the combo box's text: the shown text is put back, and
  // the clearing is no choice of the user.
  refilling_ = true;
  // The flag must be reset on failure too, or ItemChosen would ignore every later choice.
  try {
    combo_->Clear();
    for (const TKindItems& entry : TypicalTemplates()) {
      if (entry.Kind != kind_) continue;
      for (const char* item : entry.Items) combo_->AddItem(item, "", 0);
    }
    combo_->SetTextNoEvent(check_->Checked() != 0 ? current_ : inherited_);
  } catch (...) {
    refilling_ = false;
    throw;
  }
  refilling_ = false;
}

void TTemplateField::CheckClicked() {
  ApplyOverride();
  if (OnChange) OnChange(this);
}

void TTemplateField::ItemChosen() {
  if (refilling_) return;
  TakeUserText();
}

void TTemplateField::EditFinished(uint8_t code) {
  // The code is tested as a bit: 2 and 3 take the text, 0 and 1 leave it.
  if ((code & kAcceptedChanged) == 0) return;
  TakeUserText();
}

// An emptied box leaves own and current texts empty with the check box still on; the next
// ApplyOverride then falls back to the inherited text.
void TTemplateField::TakeUserText() {
  own_ = combo_->GetText();
  current_ = own_;
  if (OnChange) OnChange(this);
}

}  // namespace zn
