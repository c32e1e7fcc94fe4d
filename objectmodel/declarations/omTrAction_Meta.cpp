/*
 * Carries new metadata through a transaction as a compressed cell and makes it the data engine's
 * current metadata. SetMeta packs a container into cell_, the two cell helpers move such a cell to
 * and from entry 1 of a point, and TActionNewMeta::Execute unpacks it, checks it against the
 * current declaration and swaps it in. ApplyNewMetadata runs that action in a modify block of its
 * own, which supplies the session context that Context() insists on.
 */
#include "objectmodel/declarations/omTrAction_Meta.h"

#include <memory>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDataEngine.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omSessionContext.h"
#include "objectmodel/declarations/omTransactionEngine.h"
#include "store/local/IndexKeeper.h"

namespace zn {

namespace {

constinit TUnitLog gLog("omTrAction_Meta");

void MetaLog(std::string_view text) {
  gLog.Write(text);
}

TSessionContext& Context() {
  TSessionContext* context = CurrentSessionContext();
  if (context == nullptr) AlgorithmicError("нет контекста сессии"_cp);
  return *context;
}

// "%f" of the system: two decimals with the process decimal separator.
std::string SizeText(const std::string& format, PCell cell) {
  // The size counts the cell header too; a cell of 1536 bytes gives 1.5.
  return Format(format, {static_cast<double>(CellGetSize(cell)) / 1024.0});
}

}  // namespace

// --- The compressed cell -------------------------------------------------------------

namespace detail {

void SaveCompressedCell(PCell cell, HDSPPtr& point) {
  // The whole cell is written, header included, so that LoadCompressedCell can compare the size in
  // that header with the length of the entry.
  point.WriteData(1, cell, CellGetSize(cell));
}

PCell LoadCompressedCell(const HDSPPtr& point) {
  PCell entry = point.ReadData(1);
  const int32_t size = CellGetDataSize(entry);
  if (size == 0) return nullptr;
  // The journal is read from disk: the data must be exactly one cell.
  const PCell stored = CellGetData(entry);
  // The length is tested first, since a shorter entry has no complete header to read a size from.
  // An entry of 500 data bytes passes only if the stored header also says 500.
  if (size < CELL_HEADER_SIZE || CellGetSize(stored) != size)
    RaiseError("Размер объекта в заголовке не совпадает с размером данных"_cp);
  // The caller gets a copy of its own, independent of the point's entry.
  return CellCopy(stored);
}

}  // namespace detail

// --- TActionNewMeta ----------------------------------------------------------------

std::string TActionNewMeta::ClassGetCaption() {
  return "Новые метаданные"_cp;
}

std::string TActionNewMeta::GetDescription() const {
  return SizeText("метаданные %f Кбайт"_cp, cell_.get());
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
  // These checks come before the exchange, so a refusal leaves the current metadata in place.
  // Without a current declaration there is nothing to compare with.
  if (const TDeclaration* current = context.GetDeclaration()) {
    if (current->GUID != declaration->GUID)
      RaiseError("Попытка применить чужеродные метаданные."_cp);
    // A lower version is logged but still applied: with 12 current, 11 gives the warning and 12
    // does not.
    if (declaration->VersionNum < current->VersionNum)
      MetaLog("Внимание! Версия применяемых метаданных меньше текущей!"_cp);
  }

  bool previousByTransaction = false;
  std::unique_ptr<TMetaObj> previous = context.ExchangeMetadata(
      std::make_unique<TMetaObj>(declaration.release(), true), true, previousByTransaction);
  try {
    // The new holder is already installed at this point, so a failure here has to undo the
    // exchange. The size passed counts the data bytes alone, unlike the one in SaveCompressedCell.
    context.DataEngine().StartNewMetadata(cell_.get(), CellGetDataSize(cell_.get()));
  } catch (...) {
    // The store never received this metadata: the engine goes on with what it had.
    bool ignored = false;
    // The old holder returns with its own flag, also when it is null. The rejected one is freed
    // when this handler ends, after it has been replaced.
    std::unique_ptr<TMetaObj> failed =
        context.ExchangeMetadata(std::move(previous), previousByTransaction, ignored);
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

void TActionNewScenario::Execute() {
  // Neither the context nor the cell is touched, so running this action leaves only a log line.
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
  // Has to precede Context(), which raises when the thread has no session context.
  engine.BeginModify(0, false, 0.0);
  try {
    auto action = std::make_unique<TActionNewMeta>();
    action->SetMeta(container);
    // A false answer becomes an exception, so an action that was not executed ends the block with
    // false just like one that raised.
    if (!Context().ExecuteAction(*action)) RaiseError("действие не выполнено"_cp);
  } catch (...) {
    engine.EndModify(false);
    throw;
  }
  // Kept outside the try, so that a failure while ending the block is not followed by a second
  // EndModify.
  engine.EndModify(true);
}

// --- Module ------------------------------------------------------------------------

void RegisterTrActionMeta() {
  gLog.Open();
}

void UnregisterTrActionMeta() {
  gLog.Close();
}

}  // namespace zn
