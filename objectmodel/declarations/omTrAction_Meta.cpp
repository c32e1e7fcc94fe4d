#include "objectmodel/declarations/omTrAction_Meta.h"

#include <atomic>
#include <memory>

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "store/local/IndexKeeper.h"

namespace zn {

namespace {

std::atomic<TSysLog*> gLog{nullptr};

void MetaLog(std::string_view text) {
  if (TSysLog* log = gLog.load()) log->Write(text);
}

TSessionContext& Context() {
  TSessionContext* context = CurrentSessionContext();
  if (context == nullptr) AlgorithmicError("нет контекста сессии"_cp);
  return *context;
}

// --- The compressed cell shared by the metadata and the scenario action ------------

template <typename T>
void AssignCell(TCellPtr& cell, const TOMDataAction& source) {
  const auto* other = dynamic_cast<const T*>(&source);
  if (other == nullptr) throw EInvalidCast();
  cell.reset(other->Cell() != nullptr ? CellCopy(other->Cell()) : nullptr);
}

// Entry 1 holds the whole cell, header included, as its data.
void SaveCell(PCell cell, HDSPPtr& point) {
  point.WriteData(1, cell, CellGetSize(cell));
}

void LoadCell(TCellPtr& cell, const HDSPPtr& point) {
  PCell entry = point.ReadData(1);
  const int32_t size = CellGetDataSize(entry);
  if (size == 0) {
    cell.reset();
    return;
  }
  // The journal is read from disk: the data must be exactly one cell.
  const PCell stored = CellGetData(entry);
  if (size < CELL_HEADER_SIZE || CellGetSize(stored) != size)
    RaiseError("Размер объекта в заголовке не совпадает с размером данных"_cp);
  cell.reset(CellCopy(stored));
}

// "%f" of the system: two decimals with the process decimal separator.
std::string SizeText(const std::string& format, PCell cell) {
  return Format(format, {static_cast<double>(CellGetSize(cell)) / 1024.0});
}

}  // namespace

// --- TActionNewMeta ----------------------------------------------------------------

std::string TActionNewMeta::ClassGetCaption() {
  return "Новые метаданные"_cp;
}

std::string TActionNewMeta::GetDescription() const {
  return SizeText("метаданные %f Кбайт"_cp, cell_.get());
}

void TActionNewMeta::Assign(const TOMDataAction& source, bool deep) {
  TCustomTransactionAction::Assign(source, deep);
  AssignCell<TActionNewMeta>(cell_, source);
}

void TActionNewMeta::SaveToPoint(HDSPPtr& point) const {
  TCustomTransactionAction::SaveToPoint(point);
  SaveCell(cell_.get(), point);
}

void TActionNewMeta::LoadFromPoint(const HDSPPtr& point) {
  TCustomTransactionAction::LoadFromPoint(point);
  LoadCell(cell_, point);
}

void TActionNewMeta::SetMeta(PCell container) {
  cell_.reset(CompressCellObject(container, CELL_NONE));
}

PCell TActionNewMeta::GetMeta() const {
  return DecompressCellObject(cell_.get());
}

void TActionNewMeta::Execute() {
  TSessionContext& context = Context();
  std::unique_ptr<TDeclaration> declaration;
  {
    // The container is freed whether or not the declaration comes out of it.
    TCellPtr container(GetMeta());
    if (!container) RaiseError("Объект не передан"_cp);
    declaration = TomDeclarationKeeper::LoadFromCellObj(container.get());
  }
  TMetaConstructor::CalcDeclarationCache(*declaration);
  if (const TDeclaration* current = context.CurrentMetadata()) {
    if (current->GUID != declaration->GUID)
      RaiseError("Попытка применить чужеродные метаданные."_cp);
    if (declaration->VersionNum < current->VersionNum)
      MetaLog("Внимание! Версия применяемых метаданных меньше текущей!"_cp);
  }

  auto installed = std::make_unique<TMetaObj>(declaration.release(), true);
  bool previousByTransaction = false;
  std::unique_ptr<TMetaObj> previous(
      context.ExchangeMetadata(installed.release(), true, previousByTransaction));
  try {
    context.DataEngine().StoreMetadata(cell_.get(), CellGetDataSize(cell_.get()));
  } catch (...) {
    // The store never received this metadata: the engine goes on with what it had.
    bool ignored = false;
    std::unique_ptr<TMetaObj> failed(
        context.ExchangeMetadata(previous.release(), previousByTransaction, ignored));
    throw;
  }
  // previous, now replaced for good, is freed here as the engine would have freed it.
}

// --- TActionNewScenario ------------------------------------------------------------

std::string TActionNewScenario::ClassGetCaption() {
  return "Новый сценарий"_cp;
}

std::string TActionNewScenario::GetDescription() const {
  return SizeText("сценарий %f Кбайт"_cp, cell_.get());
}

void TActionNewScenario::Assign(const TOMDataAction& source, bool deep) {
  TCustomTransactionAction::Assign(source, deep);
  AssignCell<TActionNewScenario>(cell_, source);
}

void TActionNewScenario::SaveToPoint(HDSPPtr& point) const {
  TCustomTransactionAction::SaveToPoint(point);
  SaveCell(cell_.get(), point);
}

void TActionNewScenario::LoadFromPoint(const HDSPPtr& point) {
  TCustomTransactionAction::LoadFromPoint(point);
  LoadCell(cell_, point);
}

void TActionNewScenario::Execute() {
  TSysLog::WriteTo("TActionNewScenario",
                   "Действие ничего не делает, потому что уже устарело"_cp);
}

// --- TActionMetaOnNewMetaAfter -----------------------------------------------------

std::string TActionMetaOnNewMetaAfter::ClassGetCaption() {
  return "действия после применения метаданных"_cp;
}

std::string TActionMetaOnNewMetaAfter::GetDescription() const {
  return "реакция на создание метаданных"_cp;
}

void TActionMetaOnNewMetaAfter::Execute() {
  Context().DataEngine().AfterNewMetadata();
}

// --- Callers' sequence ---------------------------------------------------------------

void ApplyNewMetadata(TTransactionEngine& engine, PCell container) {
  engine.BeginModify();
  try {
    auto action = std::make_unique<TActionNewMeta>();
    action->SetMeta(container);
    if (!Context().ExecuteAction(*action)) RaiseError("действие не выполнено"_cp);
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  engine.EndModify(true);
}

// --- Module ------------------------------------------------------------------------

void RegisterTrActionMeta() {
  if (!gLog.load()) gLog.store(new TSysLog("omTrAction_Meta"));
}

void UnregisterTrActionMeta() {
  delete gLog.exchange(nullptr);
}

}  // namespace zn
