#include "dataparts/design/DP_GanttPropAdapters.h"

#include <utility>

#include "controls/widgets/ZnComboBox.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Rtti.h"

namespace zn {

using ComProps::TComPropCustom;
using ComProps::TListPropEditor;

namespace {

TLabelTemplatePropHook gTemplateHook;

// The highest label placement (inside, centred).
constexpr uint8_t kMaxLabelPlace = 2;

}  // namespace

// --- TCPropLabelPos ----------------------------------------------------------------------------

TCPropLabelPos::TCPropLabelPos() { ImageName = "format-left"; }

std::unique_ptr<TListPropEditor> TCPropLabelPos::CreateListEditor() {
  return std::make_unique<TLabelPlaceListEditor>();
}

void TCPropLabelPos::AssignValue(const TComPropCustom& source) { SetValue(CheckedCast<TCPropLabelPos>(source).Value); }

TCellPtr TCPropLabelPos::SaveValue() const { return TCellPtr(IntToCell(Value)); }

void TCPropLabelPos::LoadValue(PCell cell) {
  const int32_t value = CellToInt(cell);
  if (value < 0 || value > kMaxLabelPlace)
    RaiseError(std::string("Недопустимое размещение подписи: "_cp) + std::to_string(value));
  SetValue(static_cast<uint8_t>(value));
}

void TCPropLabelPos::SetValue(uint8_t value) {
  if (Value == value) return;
  Value = value;
  ValueChanged();
}

// --- TLabelPlaceListEditor ---------------------------------------------------------------------

TLabelPlaceListEditor::TLabelPlaceListEditor() {
  combo_ = new TZnComboBox(this);
  combo_->SetBounds(0, 0, 100, 21);
  combo_->AddItem("Слева"_cp, "format-left", 1);
  combo_->AddItem("Справа"_cp, "format-right", 2);
  combo_->AddItem("Внутри по центру"_cp, "format-center", 3);
  combo_->OnItemChange = [this](TObject*) { ComboChanged(); };
}

void TLabelPlaceListEditor::ShowValue() {
  TListPropEditor::ShowValue();
  auto* prop = static_cast<TCPropLabelPos*>(Descriptor());
  if (prop == nullptr) return;
  const bool before = showing_;
  showing_ = true;
  TZnCustomTreeItem* item = combo_->Items().FindByData(prop->Value + 1);
  combo_->SetSelected(dynamic_cast<TZnTreeItem*>(item));
  showing_ = before;
}

TControl* TLabelPlaceListEditor::GetControl() { return combo_; }

void TLabelPlaceListEditor::ComboChanged() {
  auto* prop = static_cast<TCPropLabelPos*>(Descriptor());
  if (showing_ || prop == nullptr) return;
  const intptr_t data = combo_->SelectedData();
  if (data < 1 || data > kMaxLabelPlace + 1) return;
  prop->Value = static_cast<uint8_t>(data - 1);
  Changed();
}

// --- The template hook -------------------------------------------------------------------------

void SetLabelTemplatePropHook(TLabelTemplatePropHook hook) { gTemplateHook = std::move(hook); }

const TLabelTemplatePropHook& LabelTemplatePropHook() { return gTemplateHook; }

}  // namespace zn
