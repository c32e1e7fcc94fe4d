/*
 * Implements a data part whose value is computed by a script, and the property panel that edits
 * that script. The part keeps the text in script_ and, while it has a data source, a selection
 * context built on that source; each update asks the client data source for the context's cell.
 * The panel shows the script as a file in a mounted local store: loading writes the part's text
 * there, applying reads it back into the part.
 */
#include "shell/plugins/DP_CalcExtPart.h"

#include <utility>

#include "controls/forms/ZnDialogBuilder.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "script/editor/ScriptEditor.h"
#include "script/values/ScriptValues.h"
#include "script/vfs/VFS.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DSColumns.h"

namespace zn {

namespace {

constexpr std::string_view kMainScript = "local:\\main.znl";
constexpr size_t kBindingTextLimit = 100;

}  // namespace

// --- TDPCalcExt ------------------------------------------------------------------------------

TDPCalcExt::TDPCalcExt(TComponent* owner) : TCustomDataPart(owner) {}

// The context is bound to the data source, so it goes before the base class takes the part down.
TDPCalcExt::~TDPCalcExt() { context_.reset(); }

std::string TDPCalcExt::ClassKindCaption(const TClassInfo&) { return "Расширенный вычислитель"_cp; }

std::string TDPCalcExt::ClassKindDescription(const TClassInfo&) {
  return "Позволяет вычислять значение с помощью скриптов"_cp;
}

const TClassInfo* TDPCalcExt::ClassPropPanelClass(const TClassInfo&) { return &TDPCalcExtPropPanel::StaticClass(); }

std::string TDPCalcExt::GetCaption() { return "Расширенный вычислитель"_cp; }

void TDPCalcExt::SetScript(std::string_view script) {
  // Setting the same text again leaves the context untouched.
  if (script == script_) return;
  script_ = std::string(script);
  if (context_ != nullptr) context_->SetScript(script_);
}

std::unique_ptr<TCustomVal> TDPCalcExt::CreateValue() { return TAtomValImpl::Create(nullptr, nullptr); }

std::string TDPCalcExt::GetText() {
  TCustomVal* value = GetValue();
  if (value == nullptr || value->IsNull()) return std::string();
  return value->GetDisplayText();
}

std::string TDPCalcExt::GetBindingText() {
  std::string text;
  text.reserve(script_.size());
  for (size_t i = 0; i < script_.size(); ++i) {
    // A CR LF pair is dropped with nothing in its place, so "a", CR, LF, "b" becomes "ab". A lone
    // CR or LF stays.
    if (script_[i] == '\r' && i + 1 < script_.size() && script_[i + 1] == '\n') {
      ++i;
      continue;
    }
    text += script_[i];
  }
  // The limit includes the dots: a text of 120 characters keeps its first 97 and gets three dots,
  // 100 in all. One of exactly 100 is left whole.
  if (text.size() > kBindingTextLimit) text = text.substr(0, kBindingTextLimit - 3) + "...";
  return text;
}

void TDPCalcExt::DataSourceChanged(TCustomDataSource* old) {
  TCustomDataPart::DataSourceChanged(old);
  // A context serves one data source only and is rebuilt for the new one. The script outlives the
  // change in script_ and is handed over again.
  context_.reset();
  if (DataSource() == nullptr) return;
  context_ = std::make_unique<TAttrSelectionContext>(DataSource(), nullptr);
  context_->SetScript(script_);
}

void TDPCalcExt::DataSourceNotify() {
  TCustomDataPart::DataSourceNotify();
  DoChanged();
}

void TDPCalcExt::UpdateValue() {
  TCustomDataPart::UpdateValue();
  TCustomVal* value = PeekValue();
  TAtomVal* node = value != nullptr ? value->AsAtomNode() : nullptr;
  if (node == nullptr) return;
  // Stays null when there is no client data source, no context or no current object. It is then
  // set all the same, which clears the former result instead of leaving a stale one.
  std::unique_ptr<TAtomValue> atom;
  auto* client = dynamic_cast<TClDataSource*>(DataSource());
  if (client != nullptr && context_ != nullptr) {
    // A part bound to a given element reads that element's cell; otherwise the current object is
    // used, if there is one.
    if (!UseCurrent()) atom = client->GetColumnCell(*context_, Element());
    else if (client->HasCurrentObject()) atom = client->GetCurrentColumnCell(*context_);
  }
  node->SetAtom(std::move(atom));
}

void TDPCalcExt::SaveToMaker(TObjMaker& tree) {
  TCustomDataPart::SaveToMaker(tree);
  // An empty script is not stored, and loading takes a missing cell as an empty script, so the two
  // agree.
  if (!script_.empty()) TComponentSaver::StoreValue(tree, "Script", StrToCell(script_));
}

void TDPCalcExt::LoadFromMaker(TObjMaker& tree) {
  TCustomDataPart::LoadFromMaker(tree);
  PCell script = TComponentSaver::FindValue(tree, "Script");
  SetScript(script != nullptr ? CellToStr(script) : std::string());
}

// --- TDPCalcExtPropPanel ---------------------------------------------------------------------

TDPCalcExtPropPanel::TDPCalcExtPropPanel(TComponent* owner) : TDataPartPropPanel(owner) {
  SetEditCheckVisible(false);
  editor_ = new TScriptEditor(this);
  editor_->SetParent(this);
  editor_->SetAlignClient(true);
}

TDPCalcExtPropPanel::~TDPCalcExtPropPanel() {
  // The editor drops its file system and context before these are freed, since it holds them as
  // plain pointers.
  MarkDestroying();
  // The pages refer to the context and the store only while they are used.
  editor_->SetFileSystem(nullptr);
  editor_->SetContext(nullptr);
  context_.reset();
  files_.reset();
}

TDPCalcExt* TDPCalcExtPropPanel::Part() const { return dynamic_cast<TDPCalcExt*>(DataPart()); }

void TDPCalcExtPropPanel::LoadControls() {
  TDataPartPropPanel::LoadControls();
  TDPCalcExt* part = Part();
  if (part == nullptr) return;
  // Made at the first load and reused later, so the store is mounted only once.
  if (context_ == nullptr) {
    context_ = CreateScriptContext();
    files_ = std::make_unique<TVFSLocal>();
    const auto* holder = dynamic_cast<const TRefObjCustom*>(context_->FindValue("filestore"));
    auto* root = holder != nullptr ? dynamic_cast<TVFSRoot*>(holder->GetObj()) : nullptr;
    if (root == nullptr) RaiseError("Не удалось получить хранилище файлов"_cp);
    // The root receives a plain pointer; files_ keeps the ownership and is released after the
    // context.
    root->Mount("local", files_.get());
    editor_->SetContext(context_.get());
  }
  // Zero stands for no type, when the part has no data source or the source has no class.
  int32_t idt = 0;
  if (TCustomDataSource* source = part->DataSource())
    if (std::shared_ptr<TOMType> type = source->GetClassType()) idt = type->Id;
  editor_->SetTypeId(idt);
  TCellPtr cell(StrToCell(part->Script()));
  editor_->GetFileSystem()->WriteFile(kMainScript, cell.get());
  editor_->LoadControls();
  // A page that is already open gets the part's text too, and is marked unmodified because it now
  // equals the stored script.
  if (TScriptTextPanel* page = editor_->FindPage(kMainScript)) {
    page->SetText(part->Script());
    page->SetModified(false);
  }
  editor_->OpenScript(kMainScript);
}

void TDPCalcExtPropPanel::ApplyChanges() {
  TDataPartPropPanel::ApplyChanges();
  TDPCalcExt* part = Part();
  if (part == nullptr || context_ == nullptr) return;
  // Pending edits must reach the file first, or the read below would return the older text.
  editor_->ExecuteApply();
  TCellPtr cell = editor_->GetFileSystem()->ReadFile(kMainScript);
  part->SetScript(cell != nullptr ? CellToStr(cell.get()) : std::string());
}

void RegisterDPCalcExt() { RegisterDataPartClass<TDPCalcExt>(); }

}  // namespace zn
