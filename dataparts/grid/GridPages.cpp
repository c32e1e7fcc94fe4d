/*
 * Connects the selected grid column to two designer pages: loading copies the column's settings
 * into controls, applying writes them back and refreshes the column. The sorting flags take a
 * different way, since they belong to the column's client data source; columns on one source
 * therefore edit the same sorting properties. Text looks pass through a hidden sample label
 * instead of touching the column. The selectors hook is read while a page is being constructed, so
 * it has to be set before that.
 */
#include "dataparts/grid/GridPages.h"

#include <memory>
#include <utility>

#include "controls/forms/ZnButtons.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnTemplateField.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/DP_AttrPart.h"
#include "dataparts/grid/DP_GridColumns.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omAddrs.h"
#include "session/client/ScenarioEntity.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DSColumns.h"

namespace zn {

namespace {

TTextSelectorsFactory gSelectorsFactory;
int32_t gPageStarts = 0;

// The attribute the column's sorting options speak of, with the sorting properties of the
// column's client source; both nil when the column has no such pair.
struct TColumnSorting {
  const TOMAttrAddr* Addr = nullptr;
  TDSSortingProps* Props = nullptr;
  bool Valid() const { return Addr != nullptr && Props != nullptr; }
};

// Both pointers are borrowed from the column's part and source, so callers use the result at once
// and do not store it. A column without an attribute part, a client source or a valid address
// gives the empty pair.
TColumnSorting SortingOf(TDGridColumn* column) {
  TColumnSorting sorting;
  if (column == nullptr) return sorting;
  auto* part = dynamic_cast<TDPAttr*>(column->DataPart());
  auto* source = dynamic_cast<TClDataSource*>(column->DataSource());
  if (part == nullptr || source == nullptr || !TOMAddr::IsValid(part->AttrAddr())) return sorting;
  sorting.Addr = part->AttrAddr();
  sorting.Props = &source->SortingProps();
  return sorting;
}

// Two nil addresses do not count as equal, so a source without a default sort attribute matches no
// column.
bool SameAttr(const TOMAttrAddr* a, const TOMAttrAddr* b) {
  return a != nullptr && b != nullptr && a->IsEqual(*b);
}

}  // namespace

void SetGridTextSelectorsFactory(TTextSelectorsFactory factory) { gSelectorsFactory = std::move(factory); }

void AddGridTextSelectors(TZnGroupBox& box, TZnTextContainer& text, uint8_t selectors) {
  if (gSelectorsFactory) {
    gSelectorsFactory(box, text, selectors);
  } else {
    box.SetEnabled(false);
  }
}

// --- TDGridColumnPropPanel ------------------------------------------------------------------

TDGridColumnPropPanel::TDGridColumnPropPanel(TComponent* owner) : TDataFieldPropPanel(owner) {
  Caption = "Колонка"_cp;
  ImageName = "attr_store_mode#0";
  // The Add calls below build into the target's layout. With gbPush the group becomes the current
  // place until PopLayout, which puts the two sorting checks inside it.
  TBuilderTarget target(*OwnLayout());
  template_ = AddCaptionedControl<TTemplateField>("Шаблон"_cp, ckLeft);
  hideZero_ = AddCheckBox("Скрыть нулевые значения"_cp, nullptr);
  autoSelect_ = AddCheckBox("Автовыделение текста"_cp, nullptr);
  sorting_ = AddGroupBox("Сортировка"_cp, gbColumn | gbPush);
  sortable_ = AddCheckBox("Разрешить по этой колонке"_cp, nullptr);
  defaultSort_ = AddCheckBox("Сортировать по умолчанию по этой колонке"_cp, nullptr);
  PopLayout();
}

TDGridColumn* TDGridColumnPropPanel::Column() const { return dynamic_cast<TDGridColumn*>(Entity()); }

void TDGridColumnPropPanel::LoadControls() {
  TDataFieldPropPanel::LoadControls();
  TDGridColumn* column = Column();
  if (column == nullptr) return;
  TCustomDataPart* part = column->DataPart();
  const TAtomClass* valueClass = nullptr;
  // The part's declared value class wins; the class of its present atom is the fallback. Without a
  // part the format kind is chosen from nil.
  if (part != nullptr) {
    valueClass = part->ValueClass();
    if (valueClass == nullptr)
      if (TAtomValue* atom = part->GetAtomValue()) valueClass = &atom->AtomClass();
  }
  template_->SetKind(AtomValueFormatKind(valueClass));
  // The part's template is passed as the inherited one; ApplyChanges writes back the column's own
  // text and leaves the part alone.
  template_->SetInheritedTemplate(part != nullptr ? part->GetTemplate() : std::string());
  template_->SetTemplateText(column->Template);

  auto* text = dynamic_cast<TDGridEdit*>(column);
  hideZero_->SetVisible(text != nullptr);
  autoSelect_->SetVisible(text != nullptr);
  if (text != nullptr) {
    hideZero_->SetChecked(text->HideZeroValue ? 1 : 0);
    // The column stores a denial while the box shows a permission, so the flag is inverted here
    // and again in ApplyChanges.
    autoSelect_->SetChecked(text->DenyAutoSelect ? 0 : 1);
  }

  const TColumnSorting sorting = SortingOf(column);
  sorting_->SetEnabled(sorting.Valid());
  sortable_->SetEnabled(sorting.Valid());
  defaultSort_->SetEnabled(sorting.Valid());
  // Valid() is tested first in both lines, which keeps the nil pointers of an empty pair from
  // being followed.
  sortable_->SetChecked(sorting.Valid() && sorting.Props->IsSortable(*sorting.Addr) ? 1 : 0);
  defaultSort_->SetChecked(sorting.Valid() && SameAttr(sorting.Props->DefaultSortAttr(), sorting.Addr) ? 1 : 0);
}

void TDGridColumnPropPanel::ApplyChanges() {
  TDataFieldPropPanel::ApplyChanges();
  TDGridColumn* column = Column();
  if (column == nullptr) return;
  column->Template = template_->GetTemplateText();
  if (auto* text = dynamic_cast<TDGridEdit*>(column)) {
    text->HideZeroValue = hideZero_->Checked() != 0;
    text->DenyAutoSelect = autoSelect_->Checked() == 0;
  }
  // Looked up anew after the base page has applied its changes, so no pointer is held over from
  // LoadControls.
  const TColumnSorting sorting = SortingOf(column);
  if (sorting.Valid()) {
    sorting.Props->SetSortable(*sorting.Addr, sortable_->Checked() != 0);
    // A source has one default attribute. If it is column A's, applying column B with the box
    // cleared changes nothing; clearing the box on A removes it, and ticking it on B replaces A.
    const bool isDefault = SameAttr(sorting.Props->DefaultSortAttr(), sorting.Addr);
    if (defaultSort_->Checked() != 0 && !isDefault) {
      // The source takes ownership of the address it is given, while the part keeps its own; hence
      // the copy.
      auto copy = std::make_unique<TOMAttrAddr>();
      copy->Assign(*sorting.Addr);
      sorting.Props->SetDefaultSortAttr(std::move(copy));
    } else if (defaultSort_->Checked() == 0 && isDefault) {
      sorting.Props->SetDefaultSortAttr(nullptr);
    }
  }
  column->UpdateControl();
}

// --- TGridEditTextPropsPanel ----------------------------------------------------------------

TGridEditTextPropsPanel::TGridEditTextPropsPanel(TComponent* owner) : TSEPropPanel(owner) {
  Caption = "Свойства текста"_cp;
  ImageName = "caption";
  TZnLayout* column = TZnLayout::CreateFor(this, false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  // The sample only carries the edited copy; the selectors show the look themselves.
  sample_ = new TZnLabel(this);
  sample_->SetParent(this);
  sample_->SetVisible(false);
  looks_ = AddGroupBox("Свойства текста"_cp, gbColumn | gbPush);
  AddGridTextSelectors(*looks_, sample_->Text(), kSelectFont | kSelectAlign | kSelectBorder);
  PopLayout();
}

TDGridEdit* TGridEditTextPropsPanel::Column() const { return dynamic_cast<TDGridEdit*>(Entity()); }

void TGridEditTextPropsPanel::LoadControls() {
  // The selectors are bound to the sample's text, so this copy is what the user edits until
  // ApplyChanges copies it back.
  if (TDGridEdit* column = Column()) sample_->Text().Assign(&column->TextOpts());
}

void TGridEditTextPropsPanel::ApplyChanges() {
  TDGridEdit* column = Column();
  if (column == nullptr) return;
  column->TextOpts().Assign(&sample_->Text());
  column->UpdateControl();
}

// --- Registration ---------------------------------------------------------------------------

void RegisterGridPages() {
  // Nested starts are counted: after two calls the first undo lowers the count to 1 and leaves the
  // pages registered.
  if (gPageStarts++ > 0) return;
  RegisterDesignerPage("TDGridColumnPropPanel", TDGridColumnPropPanel::StaticClass());
  RegisterDesignerPage("TGridEditTextPropsPanel", TGridEditTextPropsPanel::StaticClass());
}

void UnregisterGridPages() {
  // The zero test comes first, so an undo without a start cannot push the counter below zero.
  if (gPageStarts == 0 || --gPageStarts > 0) return;
  UnregisterDesignerPage("TDGridColumnPropPanel");
  UnregisterDesignerPage("TGridEditTextPropsPanel");
  // The designer that filled the hook goes with the program.
  gSelectorsFactory = nullptr;
}

}  // namespace zn
