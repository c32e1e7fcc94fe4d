/*
 * Binds a field of a tree item to a data part, through which a text field fills a row's cell. The
 * field owns its part but only observes the data source and session, passing both on to whichever
 * part it holds. Copying and loading build a new part by class name, fill it, and only then
 * install it through SetDataPart, so the installed part gets the field's own source and session.
 * The text field adds a template, a zero-hiding flag and text options, which it copies and stores
 * after the base field's data.
 */
#include "dataparts/tree/TreeItemFields.h"

#include <utility>

#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnTextContainer.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "session/client/ClientSession.h"
#include "session/datasource/SC_DSBase.h"
#include "shell/SC_DataPart.h"

namespace zn {

namespace {

// Saving and loading share these names, so renaming one makes data already stored read as if that
// entry were absent.
constexpr std::string_view kDataPartEntry = "DataPart";
constexpr std::string_view kTemplateEntry = "Template";
constexpr std::string_view kHideZeroEntry = "HideZeroValue";
constexpr std::string_view kTextOptsEntry = "TextOpts";

PCell EmptyBlock() { return TObjMaker::CreateNew()->ExtractObj(true); }

}  // namespace

// --- TDPItemField -------------------------------------------------------------------------

TDPItemField::TDPItemField() : TCoreComponent(nullptr) {}

// The part is freed in the body, while the other members and the base component are still whole.
TDPItemField::~TDPItemField() { dataPart_.reset(); }

void TDPItemField::SetDataPart(std::unique_ptr<TCustomDataPart> part) {
  // Passing in the part already held must release the argument, or two owners would free the same
  // object.
  if (part.get() == dataPart_.get()) {
    part.release();
    return;
  }
  dataPart_ = std::move(part);
  if (!dataPart_) return;
  // Source and session are set before the part is activated, so activation finds them in place.
  dataPart_->SetDataSource(dataSource_);
  dataPart_->SetSession(session_);
  dataPart_->SetActive(true);
  dataPart_->Activate();
}

void TDPItemField::SetDataSource(TCustomDataSource* source) {
  if (source == dataSource_) return;
  // The subscription moves with the pointer: the old source stops notifying this field before the
  // new one starts.
  if (dataSource_ != nullptr) dataSource_->RemoveFreeNotification(this);
  dataSource_ = source;
  if (dataSource_ != nullptr) dataSource_->FreeNotification(this);
  if (dataPart_) dataPart_->SetDataSource(source);
}

void TDPItemField::SetSession(TClientSession* session) {
  if (session == session_) return;
  if (session_ != nullptr) session_->RemoveFreeNotification(this);
  session_ = session;
  if (session_ != nullptr) session_->FreeNotification(this);
  if (dataPart_) dataPart_->SetSession(session);
}

void TDPItemField::Notification(TComponent* component, TComponentOperation operation) {
  TCoreComponent::Notification(component, operation);
  if (operation != opRemove) return;
  // Clearing the pointer keeps a later setter from calling RemoveFreeNotification on a freed
  // component.
  if (component == dataSource_) dataSource_ = nullptr;
  if (component == session_) session_ = nullptr;
}

// Only the part is copied; this field keeps its own source and session and hands them to the copy.
// A source without a part clears this one.
void TDPItemField::Assign(const TDPItemField& source) {
  if (source.dataPart_ == nullptr) {
    SetDataPart(nullptr);
    return;
  }
  std::unique_ptr<TCustomDataPart> copy = CreateDataPartOfClass(source.dataPart_->ClassName());
  copy->Assign(*source.dataPart_);
  SetDataPart(std::move(copy));
}

std::unique_ptr<TDPItemField> TDPItemField::Clone() const {
  // Creating through the runtime class keeps the derived type, so a cloned text field is again a
  // text field. The clone starts without a source or session.
  std::unique_ptr<TObject> made = ClassType().CreateInstance();
  auto* field = dynamic_cast<TDPItemField*>(made.get());
  if (field == nullptr) throw EInvalidCast(std::string(ClassName()));
  // Ownership is released only after the cast succeeded; on the throw above, the object is still
  // freed.
  made.release();
  std::unique_ptr<TDPItemField> copy(field);
  copy->Assign(*this);
  return copy;
}

void TDPItemField::SaveToMaker(TObjMaker& tree) {
  if (!dataPart_) return;
  std::unique_ptr<TObjMaker> node = TObjMaker::CreateNew();
  // Cell 1 holds the class name and cell 2 the part's own data; LoadFromMaker relies on the same
  // positions.
  node->WriteStr(1, dataPart_->ClassName());
  node->WriteObj(2, SaveDataPart(*dataPart_));
  TComponentSaver::StoreValue(tree, kDataPartEntry, node->ExtractObj(true));
}

void TDPItemField::LoadFromMaker(TObjMaker& tree) {
  PCell stored = TComponentSaver::FindValue(tree, kDataPartEntry);
  // Without a stored entry the current part stays as it is.
  if (stored == nullptr) return;
  std::unique_ptr<TObjMaker> node = TObjMaker::CreateOn(stored, false);
  // An unregistered class raises the registry's error; a failed load frees the part.
  std::unique_ptr<TCustomDataPart> part = CreateDataPartOfClass(node->ReadStr(1));
  if (PCell block = node->GetCell(2)) LoadDataPart(*part, block);
  SetDataPart(std::move(part));
}

// --- TDPTextField ---------------------------------------------------------------------------

TDPTextField::TDPTextField() : textOpts_(std::make_unique<TZnTextContainer>()) {
  // These defaults hold until Assign or a stored options entry replaces them.
  textOpts_->SetBorders(TRect{4, 4, 4, 4});
  textOpts_->SetTextStyle(tsVertAlignCenter | tsEllipsis);
}

TDPTextField::~TDPTextField() = default;

void TDPTextField::Assign(const TDPItemField& source) {
  TDPItemField::Assign(source);
  if (const auto* text = dynamic_cast<const TDPTextField*>(&source)) {
    Template = text->Template;
    HideZeroValue = text->HideZeroValue;
    textOpts_->Assign(text->textOpts_.get());
  }
}

void TDPTextField::SaveToMaker(TObjMaker& tree) {
  TDPItemField::SaveToMaker(tree);
  if (!Template.empty()) TComponentSaver::StoreValue(tree, kTemplateEntry, StrToCell(Template));
  if (HideZeroValue) TComponentSaver::StoreValue(tree, kHideZeroEntry, BoolToCell(-1));
  PCell opts = textOpts_->SaveToCell();
  TComponentSaver::StoreValue(tree, kTextOptsEntry, opts != nullptr ? opts : EmptyBlock());
}

void TDPTextField::LoadFromMaker(TObjMaker& tree) {
  TDPItemField::LoadFromMaker(tree);
  PCell text = TComponentSaver::FindValue(tree, kTemplateEntry);
  // An absent template or flag resets to empty or false, matching SaveToMaker, which omits those
  // values. Absent text options instead leave the present ones unchanged.
  Template = text != nullptr ? CellToStr(text) : std::string();
  HideZeroValue = CellToBool(TComponentSaver::FindValue(tree, kHideZeroEntry), false);
  if (PCell opts = TComponentSaver::FindValue(tree, kTextOptsEntry)) textOpts_->LoadFromCell(opts);
}

std::string TDPTextField::GetDisplayName() {
  std::string binding = DataPart() != nullptr ? DataPart()->GetBindingText() : std::string();
  if (binding.empty()) return "Текстовое поле"_cp;
  return Format("Текст \"%s\""_cp, {binding});
}

void TDPTextField::ShowValue(int32_t column, int32_t index, TZnCustomTreeItem& row) {
  TCustomDataPart* part = DataPart();
  auto* item = dynamic_cast<TZnTreeItem*>(&row);
  if (part == nullptr || item == nullptr) return;
  TZnTextContainer& cell = item->GetValue(column).GetText();
  // The part is pointed at the row's index instead of the current object, so each row shows its
  // own value whatever is selected.
  part->SetUseCurrent(false);
  part->SetElement(index);
  cell.SetTextStyle(textOpts_->TextStyle());
  if (TZnFont* font = textOpts_->Font()) {
    // The font is overwritten in place below, so the cell must first own one; writing into a font
    // it does not own would change it for its other users.
    if (!cell.FontOwned || cell.Font() == nullptr) {
      cell.SetFont(new TZnFont());
      cell.FontOwned = true;
    }
    cell.Font()->Assign(*font);
  }
  cell.SetBorders(textOpts_->Borders());
  // The atom value is read only when HideZeroValue is set; otherwise the text is shown even for a
  // null value.
  const bool show = !HideZeroValue || !TAtomValue::IsNullOrEmpty(part->GetAtomValue());
  if (show) {
    // An empty template shows the text as it is.
    cell.DisplayFormat = Template.empty() ? std::string("*") : Template;
    cell.SetValueText(part->GetText());
  } else {
    cell.SetText("");
  }
}

// --- TDPImageField --------------------------------------------------------------------------

std::string TDPImageField::GetDisplayName() {
  // A part bound to "Name" gives a caption with "Name" in quotes; no part or an empty binding
  // gives the plain caption.
  std::string binding = DataPart() != nullptr ? DataPart()->GetBindingText() : std::string();
  if (binding.empty()) return "Картинка"_cp;
  return Format("Картинка \"%s\""_cp, {binding});
}

}  // namespace zn
