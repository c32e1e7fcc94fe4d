/*
 * Turns the steps of a reference choice into a value block and back, and copies them into the
 * linked records of one run. Loading and saving walk the block with a TObjMaker that stands on one
 * node at a time, so an Enter needs its Leave before the next sibling is reached. Copy makes an
 * empty object and lets Assign fill it, level by level, so no address or form is shared with the
 * source. FromOptions gives the records the Owner and Level on which Next, Prev and CallPath rest.
 * Model lookups use the caller's access object or, failing that, the process-wide one.
 */
#include "session/datasource/SC_SettingStruct.h"

#include <exception>
#include <string>
#include <utility>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omEntities.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omRefValSelector.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "session/datasource/SC_ServerDS.h"

namespace zn {
namespace {

// The value of class T at the child; nil when the child is missing or holds another
// kind of cell or value.
template <typename T>
std::unique_ptr<T> ReadAddrChild(const TObjMaker& maker, int32_t index) {
  PCell cell = maker.GetCell(index);
  // The size test is needed because the next line reads the first data byte, which selects the
  // value class.
  if (cell == nullptr || CellGetType(cell) != CELL_ROUTE || CellGetDataSize(cell) < 1) return nullptr;
  const TValueClassInfo* valueClass = FindValueClass(CellGetData(cell)[0]);
  // The class must be T itself, not a descendant; this is what makes the static_cast below sound.
  if (valueClass == nullptr || valueClass != &T::StaticClass()) return nullptr;
  std::unique_ptr<TCustomValue> value = CreateValueFromCell(cell);
  return std::unique_ptr<T>(static_cast<T*>(value.release()));
}

// A nil value writes nothing, so the child stays absent and ReadAddrChild gives nil for it again.
void WriteAddrChild(TObjMaker& maker, int32_t index, const TCustomValue* value) {
  if (value == nullptr) return;
  TCellPtr cell(SaveToCell(value));
  // The pointer keeps the cell until WriteValue has returned, so a raise in between still frees
  // it.
  maker.WriteValue(index, cell.get());
  (void)cell.release();  // the block holds it now
}

template <typename T>
std::unique_ptr<T> CopyAddr(const T* value) {
  return std::unique_ptr<T>(static_cast<T*>(Clone(value).release()));
}

// A given access object wins; the process-wide one is asked for only without it, and the lack of
// both raises.
TOMGlobal& GlobalOr(TOMGlobal* global) {
  if (global != nullptr) return *global;
  TOMGlobal* process = OMGlobal();
  if (process == nullptr) RaiseError("Нет объекта доступа к модели"_cp);
  return *process;
}

bool IsNodeChild(const TObjMaker& maker, int32_t index) {
  PCell cell = maker.GetCell(index);
  return cell != nullptr && maker.IsNode(index);
}

}  // namespace

// --- TSettingForm ----------------------------------------------------------------

void TSettingForm::Assign(const TSettingForm& other) {
  if (&other == this) return;
  TypeAddr = CopyAddr(other.TypeAddr.get());
  FormAddr = CopyAddr(other.FormAddr.get());
  DSIndex = other.DSIndex;
}

std::unique_ptr<TSettingForm> TSettingForm::Copy(const TSettingForm* form) {
  if (form == nullptr) return nullptr;
  auto copy = std::make_unique<TSettingForm>();
  copy->Assign(*form);
  return copy;
}

void TSettingForm::LoadFrom(TObjMaker& maker) {
  // Both addresses are replaced even when their child is missing, so loading into a used form
  // leaves no old address behind.
  TypeAddr = ReadAddrChild<TOMTypeAddr>(maker, kSettingFormType);
  FormAddr = ReadAddrChild<TOMFormAddr>(maker, kSettingFormForm);
  DSIndex = maker.ReadInt(kSettingFormDSIndex);
}

void TSettingForm::SaveTo(TObjMaker& maker) const {
  // An address that is present but invalid is left out, and therefore comes back as nil after a
  // load.
  if (TOMAddr::IsValid(TypeAddr.get())) WriteAddrChild(maker, kSettingFormType, TypeAddr.get());
  if (TOMAddr::IsValid(FormAddr.get())) WriteAddrChild(maker, kSettingFormForm, FormAddr.get());
  maker.WriteInt(kSettingFormDSIndex, DSIndex);
}

// --- TSettingOption --------------------------------------------------------------

void TSettingOption::Assign(const TSettingOption& other) {
  // More than a shortcut: if both sides were the same object, clear() below would destroy the
  // forms before they were copied.
  if (&other == this) return;
  TypeAddr = CopyAddr(other.TypeAddr.get());
  AttrAddr = CopyAddr(other.AttrAddr.get());
  Included = other.Included;
  Flag2 = other.Flag2;
  forms_.clear();
  for (const auto& form : other.forms_) forms_.push_back(TSettingForm::Copy(form.get()));
}

std::unique_ptr<TSettingOption> TSettingOption::Copy(const TSettingOption* option) {
  if (option == nullptr) return nullptr;
  auto copy = std::make_unique<TSettingOption>();
  copy->Assign(*option);
  return copy;
}

void TSettingOption::LoadFrom(TObjMaker& maker) {
  TypeAddr = ReadAddrChild<TOMTypeAddr>(maker, kSettingOptionType);
  AttrAddr = ReadAddrChild<TOMAttrAddr>(maker, kSettingOptionAttr);
  Included = maker.ReadBool(kSettingOptionIncluded);
  Flag2 = maker.ReadBool(kSettingOptionFlag2);
  forms_.clear();
  // Returning before Enter keeps Enter and Leave paired; the option then has no forms.
  if (!IsNodeChild(maker, kSettingOptionForms)) return;
  maker.Enter(kSettingOptionForms);
  const int32_t count = maker.ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    // Skipped children leave no gap in forms_: with nodes at children 1 and 3 the forms get
    // indices 0 and 1, and the next SaveTo writes them as children 1 and 2.
    if (!IsNodeChild(maker, i)) continue;
    auto form = std::make_unique<TSettingForm>();
    maker.Enter(i);
    form->LoadFrom(maker);
    maker.Leave();
    forms_.push_back(std::move(form));
  }
  maker.Leave();
}

void TSettingOption::SaveTo(TObjMaker& maker) const {
  // Unlike a form's addresses, the option's are written without a validity test: being present is
  // enough.
  WriteAddrChild(maker, kSettingOptionType, TypeAddr.get());
  if (!forms_.empty()) {
    maker.Enter(kSettingOptionForms);
    for (size_t i = 0; i < forms_.size(); ++i) {
      maker.Enter(static_cast<int32_t>(i + 1));
      forms_[i]->SaveTo(maker);
      maker.Leave();
    }
    maker.Leave();
  }
  WriteAddrChild(maker, kSettingOptionAttr, AttrAddr.get());
  maker.WriteBool(kSettingOptionIncluded, Included);
  maker.WriteBool(kSettingOptionFlag2, Flag2);
}

// The returned reference survives later additions, since a growing vector moves the pointers and
// not the forms; Assign and LoadFrom end it.
TSettingForm& TSettingOption::AddForm(std::unique_ptr<TSettingForm> form) {
  forms_.push_back(std::move(form));
  return *forms_.back();
}

TSettingForm& TSettingOption::GetForm(int32_t index) const {
  // A negative index becomes a huge size_t, so at() raises for it just as for one past the end.
  return *forms_.at(static_cast<size_t>(index));
}

// --- TSettingOptions -------------------------------------------------------------

void TSettingOptions::Assign(const TSettingOptions& other) {
  // Assigning a list to itself would otherwise empty it before the copy.
  if (&other == this) return;
  options_.clear();
  for (const auto& option : other.options_) options_.push_back(TSettingOption::Copy(option.get()));
}

std::unique_ptr<TSettingOptions> TSettingOptions::Copy(const TSettingOptions* options) {
  if (options == nullptr) return nullptr;
  auto copy = std::make_unique<TSettingOptions>();
  copy->Assign(*options);
  return copy;
}

TSettingOption& TSettingOptions::Add(std::unique_ptr<TSettingOption> option) {
  options_.push_back(std::move(option));
  return *options_.back();
}

TSettingOption& TSettingOptions::GetItem(int32_t index) const {
  return *options_.at(static_cast<size_t>(index));
}

void TSettingOptions::LoadFromBlock(PCell block) {
  options_.clear();
  if (block == nullptr) return;
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
  const int32_t count = maker->ChildCount(0);
  for (int32_t k = 1; k <= count; ++k) {
    if (!IsNodeChild(*maker, k)) continue;
    auto option = std::make_unique<TSettingOption>();
    maker->Enter(k);
    option->LoadFrom(*maker);
    maker->Leave();
    options_.push_back(std::move(option));
  }
}

PCell TSettingOptions::SaveToBlock() const {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  for (size_t k = 0; k < options_.size(); ++k) {
    maker->Enter(static_cast<int32_t>(k + 1));
    options_[k]->SaveTo(*maker);
    maker->Leave();
  }
  return maker->ExtractObj(true);
}

// The exact and the compatible test are made option by option, so an earlier compatible option
// wins over a later exact one. With steps for a base class and then its descendant, a compatible
// search for the descendant returns the base step, an exact search the second.
TSettingOption* TSettingOptions::FindForType(const TOMTypeAddr& type, bool compatible,
                                             TOMGlobal* global) const {
  TType* wanted = nullptr;
  // Resolved only for a compatible search, so an exact one needs no access object.
  if (compatible) wanted = GlobalOr(global).GetMetaTypeOf(type);
  for (const auto& option : options_) {
    if (option->TypeAddr == nullptr) continue;
    // The qualified name rules out an override: the two are compared as plain type addresses,
    // whatever class they really have.
    if (option->TypeAddr->TOMTypeAddr::IsEqual(type)) return option.get();
    if (wanted == nullptr) continue;
    TType* own = GlobalOr(global).GetMetaTypeOf(*option->TypeAddr);
    if (own != nullptr && wanted->GetISA(own)) return option.get();
  }
  return nullptr;
}

bool TSettingOptions::IsUsable(TOMGlobal* global) const {
  if (options_.empty()) return false;
  try {
    // Stands inside the try so that a missing access object answers false instead of raising.
    TOMGlobal& access = GlobalOr(global);
    for (const auto& option : options_) {
      if (!TOMAddr::IsValid(option->TypeAddr.get()) || !TOMAddr::IsValid(option->AttrAddr.get()))
        return false;
      std::shared_ptr<TOMType> type = access.GetTypeByAddr(*option->TypeAddr);
      if (type == nullptr || type->IsDeleted()) return false;
      std::shared_ptr<TOMAttr> attr = access.GetAttr(*option->AttrAddr);
      if (attr == nullptr || attr->IsDeleted()) return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::unique_ptr<TSettingOptions> TSettingOptions::DefaultOptions(const TOMAttrAddr& refAttr,
                                                                 TOMGlobal* global) {
  std::shared_ptr<TOMAttr> attr = GlobalOr(global).GetAttr(refAttr);
  if (attr == nullptr || attr->Target() == nullptr)
    RaiseError("Атрибут ссылки не найден: "_cp + refAttr.GetText());
  auto option = std::make_unique<TSettingOption>();
  option->TypeAddr = std::make_unique<TOMTypeAddr>(attr->Target()->Id);
  option->AttrAddr = CopyAddr(&refAttr);
  option->Included = true;
  auto options = std::make_unique<TSettingOptions>();
  options->Add(std::move(option));
  return options;
}

// --- TSettingExecRec -------------------------------------------------------------

TSettingExecRec::TSettingExecRec() = default;
// Defined here because the header only declares TRVSFilters, and the unique_ptr to it needs the
// whole class to delete it.
TSettingExecRec::~TSettingExecRec() = default;

// At the last record Level + 1 equals Count, for which GetItem gives nil; Prev gets nil at the
// first record from index -1 in the same way.
TSettingExecRec* TSettingExecRec::Next() const {
  return Owner != nullptr ? Owner->GetItem(Level + 1) : nullptr;
}

TSettingExecRec* TSettingExecRec::Prev() const {
  return Owner != nullptr ? Owner->GetItem(Level - 1) : nullptr;
}

const TOMAttrAddr* TSettingExecRec::NextOptionAttr() const {
  TSettingExecRec* next = Next();
  if (next == nullptr || next->Option == nullptr) return nullptr;
  return next->Option->AttrAddr.get();
}

int32_t TSettingExecRec::RelNumber() const {
  if (Filters == nullptr) return 0;
  // Filter items count from 1. A filter whose Number is 0 gives the same result as no such filter.
  for (int32_t i = 1; i <= Filters->Count(); ++i) {
    if (auto* filter = dynamic_cast<TRVSFilterRelNum*>(Filters->Item(i))) return filter->Number;
  }
  return 0;
}

void TSettingExecRec::TakeCurObjFromSource() {
  if (Source == nullptr) return;
  CurObj = CopyAddr(Source->GetCurrentObject());
}

void TSettingExecRec::SetFilters(std::unique_ptr<TRVSFilters> filters) {
  Filters = std::move(filters);
}

// --- TSettingExecRecs ------------------------------------------------------------

void TSettingExecRecs::FromOptions(const TSettingOptions& options) {
  // Destroys the old records, so pointers obtained earlier from GetItem, Next or FindBySource are
  // dead after this.
  records_.clear();
  for (int32_t i = 0; i < options.Count(); ++i) {
    auto record = std::make_unique<TSettingExecRec>();
    record->Option = TSettingOption::Copy(&options.GetItem(i));
    // A plain pointer back to this list, which must therefore stay at its address while the
    // records are in use.
    record->Owner = this;
    record->Level = i;
    records_.push_back(std::move(record));
  }
}

TSettingExecRec* TSettingExecRecs::GetItem(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return records_[static_cast<size_t>(index)].get();
}

// A nil source matches the first record that has no Source yet; straight after FromOptions that is
// record 0.
TSettingExecRec* TSettingExecRecs::FindBySource(const TSrvDataSource* source) const {
  for (const auto& record : records_)
    if (record->Source == source) return record.get();
  return nullptr;
}

// Each record contributes its successor's attribute, so the first option's own one is not in the
// path: attributes A, B, C give the steps B, C, and a single record gives an empty path.
std::unique_ptr<TAtomPath> TSettingExecRecs::CallPath() const {
  auto path = std::make_unique<TAtomPath>();
  for (const auto& record : records_) {
    const TOMAttrAddr* attr = record->NextOptionAttr();
    if (attr == nullptr) continue;
    // A step made below carries just the IDA and the element, so an address with inner steps would
    // lose them.
    if (attr->StepCount() > 0) RaiseError("Недопустимый адрес с путями"_cp);
    path->AddStepOf(static_cast<uint16_t>(attr->IDA), attr->Elem, 0);
  }
  return path;
}

}  // namespace zn
