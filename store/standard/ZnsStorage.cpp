/*
 * Joins the four data blocks of one folder into an area and judges whether they belong together.
 * Create constructs the area and calls Open, whose CheckIntegrity runs IntegrityRule and, through
 * it, BlocksAgree; the outcome stays in integral_ and status_ until the next check. Clear ends
 * with the same check, while EnsureBanks adds banks without renewing the outcome.
 */
#include "store/standard/ZnsStorage.h"

#include <exception>

#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

const std::string& StatusOK() {
  return "ок"_cp;
}

}  // namespace

TZnsStorage::TZnsStorage(std::string folder, TZnsCommunicator& comm)
    : comm_(comm), status_(StatusOK()), folder_(std::move(folder)) {
  // In this order: the lists DAT block's GUID is the area's.
  listDat_ = TZnSBlock::Create<TZnsListDatBlock>(folder_, comm_);
  objDat_ = TZnSBlock::Create<TZnsObjDatBlock>(folder_, comm_);
  objects_ = TZnSBlock::Create<TZnsObjectsBlock>(folder_, comm_);
  map_ = TZnSBlock::Create<TZnsMapBlock>(folder_, comm_);
}

TZnsStorage::~TZnsStorage() = default;

void TZnsStorage::Open() {
  bool emptyOrBroken = false;
  CheckIntegrity(emptyOrBroken);
}

int32_t TZnsStorage::GetVersion() {
  return listDat_->Version();
}

std::string TZnsStorage::GetAreaGUID() {
  return listDat_->GetGUID();
}

bool TZnsStorage::HasObjDat() {
  return !objDat_->IsEmpty();
}

bool TZnsStorage::HasData() {
  return !listDat_->IsEmpty() || !objDat_->IsEmpty() || !objects_->IsEmpty() || !map_->IsEmpty();
}

bool TZnsStorage::BlocksAgree() {
  if (!listDat_->IsIntegral() || !objDat_->IsIntegral() || !objects_->IsIntegral() ||
      !map_->IsIntegral()) {
    return false;
  }
  const std::string guid = GetAreaGUID();
  if (objDat_->GetGUID() != guid || objects_->GetGUID() != guid || map_->GetGUID() != guid) {
    return false;
  }
  const int32_t version = listDat_->Version();
  // Example: with lists DAT and map both at version 7, object data at version 5 passes; without
  // map banks that 5 fails.
  if (map_->IsEmpty()) {
    if (objDat_->Version() != version || objects_->Version() != version) return false;
  } else if (map_->Version() != version) {
    return false;
  }
  return map_->GetDataBankCount() == objects_->BankCount() &&
         map_->GetObjDatBankCount() == objDat_->BankCount() &&
         map_->GetListDatBankCount() == listDat_->BankCount();
}

void TZnsStorage::SetStatusOK() {
  status_ = StatusOK();
}

void TZnsStorage::SetStatusError(const std::exception& error) {
  status_ = "Ошибка при доступе к данным: "_cp + error.what();
}

bool TZnsStorage::IntegrityRule(bool& emptyOrBroken) {
  if (!BlocksAgree()) return false;
  // Reached only when the blocks agree. The false return above leaves the caller's preset true in
  // place, which is how a broken area gets the flag.
  emptyOrBroken = objects_->IsEmpty();
  return true;
}

bool TZnsStorage::CheckIntegrity(bool& emptyOrBroken) {
  SetStatusOK();
  integral_ = false;
  emptyOrBroken = true;
  try {
    if (IntegrityRule(emptyOrBroken)) integral_ = true;
    // The hook still sees the rule's own answer: an area that agrees but has no object banks is
    // integral here and stops being so on the next line.
    AfterCheck();
    if (emptyOrBroken) integral_ = false;
  } catch (const std::exception& e) {
    // Neither integral nor empty: the engine treats the area as damaged.
    integral_ = false;
    emptyOrBroken = false;
    SetStatusError(e);
  }
  return integral_;
}

void TZnsStorage::Clear(std::string_view reason) {
  comm_.CheckWritable();
  const std::string text = "Очистка данных: "_cp + GetCaption() + "(" + std::string(reason) + ")";
  StoreFilesLog().Write(text);
  TZnsProgress progress(comm_, text);
  listDat_->Clear();
  objDat_->Clear();
  objects_->Clear();
  map_->Clear();
  AfterClear();
  // Checked after AfterClear so that its changes count. The local flag is dropped; the result
  // stays in integral_ and status_.
  bool emptyOrBroken = false;
  CheckIntegrity(emptyOrBroken);
}

void TZnsStorage::EnsureBanks() {
  listDat_->EnsureBank();
  objDat_->EnsureBank();
  objects_->EnsureBank();
  map_->EnsureBank();
}

}  // namespace zn
