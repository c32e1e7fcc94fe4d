/*
 * Implements the object model's variables and their storage as named values. Stored variables hold
 * their own definition, while references take theirs from a global variable. Loading has two
 * phases: each variable first reads its own node, where a reference learns only an identifier, and
 * ResolveReferences turns that identifier into a pointer once all variables are present. Save and
 * load run the base class first, and a variable marked deleted stops after the base part. Type
 * lookups and new identifiers go through the owning access object.
 */
#include "objectmodel/access/omVars.h"

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/ValuePhysic.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"

namespace zn {

namespace {

// The named value as an integer; false when the entry is missing.
bool FindInt(const TObjMaker& maker, std::string_view name, int32_t& value) {
  // A missing entry leaves value untouched, which lets the loaders keep a field's default for
  // entries that were not stored.
  PCell cell = TComponentSaver::FindValue(maker, name);
  if (cell == nullptr) return false;
  value = CellToInt(cell);
  return true;
}

bool FindStr(const TObjMaker& maker, std::string_view name, std::string& value) {
  PCell cell = TComponentSaver::FindValue(maker, name);
  if (cell == nullptr) return false;
  value = CellToStr(cell);
  return true;
}

}  // namespace

// --- TOMCustomVar ----------------------------------------------------------------------

TOMAddr& TOMCustomVar::CreateAddr() {
  // Made on the first call from the Id of that moment and reused afterwards, so a new variable
  // should have its Id from Apply before its address is asked for.
  if (!Addr) Addr = std::make_unique<TOMVarAddr>(Id);
  return *Addr;
}

TOMGlobal& TOMCustomVar::OwnerGlobal() const {
  TOMGlobal* global = Global != nullptr ? Global : OMGlobal();
  if (global == nullptr) RaiseError("OMGlobal = nil");
  return *global;
}

void TOMCustomVar::Apply() {
  // Once only: a variable that already has its slot keeps it.
  if (!IsNew || Id != 0) return;
  // shared_from_this needs an object already held by a shared_ptr, as NewOMVar makes it; a
  // variable on the stack would throw here.
  OwnerGlobal().AddVar(std::static_pointer_cast<TOMCustomVar>(shared_from_this()));
}

std::string TOMCustomVar::GetText() const {
  return Format("%s: \"%s\" (%d)", {std::string(ClassName()), GetName(), Id});
}

void TOMCustomVar::SaveToMaker(TObjMaker& maker) {
  TOMEntity::SaveToMaker(maker);
  uint8_t bytes[kGuidSize];
  PutGUID(bytes, GUID);
  TComponentSaver::StoreValue(maker, "GUID", CellCreate(CELL_NONE, bytes, kGuidSize));
  // Stored only when set, so on loading a missing entry means the variable is not deleted.
  if (Deleted) TComponentSaver::StoreValue(maker, "Deleted", BoolToCell(1));
}

void TOMCustomVar::LoadFromMaker(TObjMaker& maker) {
  TOMEntity::LoadFromMaker(maker);
  if (PCell cell = TComponentSaver::FindValue(maker, "GUID")) {
    // A damaged entry shorter than a GUID is left alone rather than read beyond.
    if (CellGetDataSize(cell) >= kGuidSize) GUID = GetGUID(CellGetData(cell));
  }
  if (PCell cell = TComponentSaver::FindValue(maker, "Deleted")) Deleted = CellToBool(cell, false);
}

// --- TOMStoredVar ----------------------------------------------------------------------

TOMStoredVar::TOMStoredVar() = default;
// Defined here, not in the header, because the header only forward-declares TCustomValue and
// unique_ptr needs the complete type to destroy it.
TOMStoredVar::~TOMStoredVar() = default;

std::shared_ptr<TOMType> TOMStoredVar::GetValueType() const {
  // Type 0 returns null without touching the access object; any other type raises when OwnerGlobal
  // finds none.
  return valueTypeId_ != 0 ? OwnerGlobal().GetType(valueTypeId_) : nullptr;
}

void TOMStoredVar::SetInitValue(std::unique_ptr<TCustomValue> value) {
  initValue_ = std::move(value);
}

void TOMStoredVar::SaveToMaker(TObjMaker& maker) {
  TOMCustomVar::SaveToMaker(maker);
  if (Deleted) return;
  TComponentSaver::StoreValue(maker, "Name", StrToCell(name_));
  TComponentSaver::StoreValue(maker, "About", StrToCell(about_));
  TComponentSaver::StoreValue(maker, "Type", IntToCell(valueTypeId_));
  // Null and empty values are both left out, so an empty initial value comes back as null after a
  // save and load.
  if (initValue_ != nullptr && !initValue_->IsEmpty())
    TComponentSaver::StoreValue(maker, "InitValue", SaveToCell(initValue_.get()));
  TComponentSaver::StoreValue(maker, "ValPhys", IntToCell(valPhys_));
}

void TOMStoredVar::LoadFromMaker(TObjMaker& maker) {
  // Must run first: it reads the Deleted mark tested on the next line, and a deleted node has none
  // of the entries below.
  TOMCustomVar::LoadFromMaker(maker);
  if (Deleted) return;
  std::string text;
  if (FindStr(maker, "Name", text)) SetName(text);
  if (FindStr(maker, "About", text)) SetAbout(text);
  int32_t number = 0;
  if (FindInt(maker, "Type", number)) valueTypeId_ = number;
  if (PCell cell = TComponentSaver::FindValue(maker, "InitValue"))
    SetInitValue(CreateValueFromCell(cell));
  // The cast keeps only the low eight bits: a stored 258 would become 2.
  if (FindInt(maker, "ValPhys", number)) valPhys_ = static_cast<uint8_t>(number);

  WriteExtObjectModelLog("Stored Var: Name:" + name_ + " About:" + about_ +
                         " FValPhys: " + PhysicsToText(valPhys_));
  if (initValue_ != nullptr) WriteExtObjectModelLog("   InitValue: " + GetTextNilSafe(initValue_.get()));
  // This log line also needs an access object when the type is not 0, because GetValueType goes
  // through OwnerGlobal.
  if (std::shared_ptr<TOMType> type = GetValueType())
    WriteExtObjectModelLog("   FType: " + type->Decl()->Name);
}

// --- TOMRefVar -------------------------------------------------------------------------

std::string TOMRefVar::GetName() const { return globalVar_ ? globalVar_->GetName() : ""; }

std::shared_ptr<TOMType> TOMRefVar::GetValueType() const {
  return globalVar_ ? globalVar_->GetValueType() : nullptr;
}

std::string TOMRefVar::GetAbout() const { return globalVar_ ? globalVar_->GetAbout() : ""; }

uint8_t TOMRefVar::GetValPhys() const { return globalVar_ ? globalVar_->GetValPhys() : 0; }

// The four setters raise even when no variable is referenced. To change the definition, go to the
// variable that GetGlobalVar returns.
void TOMRefVar::SetName(std::string_view) {
  RaiseError("Нельзя менять имя переменной через ссылку"_cp);
}

void TOMRefVar::SetValueType(const TOMType*) {
  RaiseError("Нельзя менять тип переменной через ссылку"_cp);
}

void TOMRefVar::SetAbout(std::string_view) {
  RaiseError("Нельзя менять информацию о переменной через ссылку"_cp);
}

void TOMRefVar::SetValPhys(uint8_t) {
  RaiseError("Нельзя менять физику значения переменной через ссылку"_cp);
}

std::string TOMRefVar::GetText() const {
  return TOMCustomVar::GetText() + " GV: " + EntityText(globalVar_.get());
}

void TOMRefVar::SetGlobalVar(std::shared_ptr<TOMGlobalVar> var) {
  globalVar_ = std::move(var);
  // A snapshot of the Id at this moment; SaveToMaker asks the variable itself for its current one.
  globalVarId_ = globalVar_ ? globalVar_->Id : 0;
}

void TOMRefVar::SaveToMaker(TObjMaker& maker) {
  TOMCustomVar::SaveToMaker(maker);
  if (Deleted) return;
  // Written from the pointer, not from globalVarId_: a loaded reference has to pass
  // ResolveReferences before it is saved, or the entry is left out.
  if (globalVar_) TComponentSaver::StoreValue(maker, "GlobalVar", IntToCell(globalVar_->Id));
  TComponentSaver::StoreValue(maker, "InitMode", IntToCell(InitMode));
}

void TOMRefVar::LoadFromMaker(TObjMaker& maker) {
  TOMCustomVar::LoadFromMaker(maker);
  if (Deleted) return;
  int32_t number = 0;
  // Only the identifier is kept here, since the variable it names may not have been read yet.
  if (FindInt(maker, "GlobalVar", number)) globalVarId_ = number;
  if (FindInt(maker, "InitMode", number)) InitMode = static_cast<uint8_t>(number);
}

void TOMRefVar::ResolveReferences(TOMGlobal& global) {
  if (globalVarId_ == 0) return;
  std::shared_ptr<TOMCustomVar> var = global.GetVarById(globalVarId_);
  if (var == nullptr) {
    // The pointer is cleared but globalVarId_ stays, so GlobalVarId still tells which variable was
    // wanted and a later call can find it.
    globalVar_ = nullptr;
    return;
  }
  auto referenced = std::dynamic_pointer_cast<TOMGlobalVar>(var);
  // Reached when the slot holds another kind of variable, for example identifier 5 naming a local
  // one. The throw comes before the assignment, so globalVar_ keeps its previous value.
  if (referenced == nullptr) throw EInvalidCast();
  globalVar_ = std::move(referenced);
}

// --- Registration ----------------------------------------------------------------------

void RegisterOMVars() {
  // Publishing SaveValue is what gets it stored: no SaveToMaker here writes it by name. It travels
  // as 0 or 1, and any non-zero number reads as true.
  RegisterPublishedProps(
      TOMGlobalVar::StaticClass(),
      {OrdinalProp<TOMGlobalVar>(
          "SaveValue", TPropKind::Boolean, std::nullopt,
          [](const TOMGlobalVar& var) { return var.SaveValue ? 1 : 0; },
          [](TOMGlobalVar& var, int32_t value) { var.SaveValue = value != 0; })});
  RegisterOMVarClass("TOMLocalVar", [] { return std::make_shared<TOMLocalVar>(); });
  RegisterOMVarClass("TOMGlobalVar", [] { return std::make_shared<TOMGlobalVar>(); });
  RegisterOMVarClass("TOMRefVar", [] { return std::make_shared<TOMRefVar>(); });
}

void UnregisterOMVars() {
  // Passes an empty maker under each name, in the reverse of the registration order.
  RegisterOMVarClass("TOMRefVar", {});
  RegisterOMVarClass("TOMGlobalVar", {});
  RegisterOMVarClass("TOMLocalVar", {});
  UnregisterPublishedProps(TOMGlobalVar::StaticClass());
}

}  // namespace zn
