/*
 * Runs the server end of a session's group channel and collects rebuilt selections into one reply.
 * Connect binds the channel to HandleCommand, which makes and frees sources, marks them pending,
 * or answers a re-query. Sources reach the pending list from the numbers a client lists or through
 * AddPending, and BuildSelections drains that list, so marking a source costs no build until the
 * next re-query. The group's Seance and Engine must be in place before a re-query, because the
 * reply starts with a state number read through them. The row array at the end frees the object
 * address held by a record.
 */
#include <algorithm>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "session/core/SC_Seance.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ServerDS.h"
#include "store/service/CustomObjService.h"

namespace zn {

// --- TDSSrvGroup -------------------------------------------------------------------

TDSSrvGroup::TDSSrvGroup(TComponent* owner) : TDSGroup(owner) { Sources().Owning = true; }

// The pending list holds bare pointers, so it is emptied before the sources they point to are
// freed.
TDSSrvGroup::~TDSSrvGroup() {
  pending_.clear();
  // Freed here, while the group still gives its seance and engine: a source that goes
  // with a modification open discards it in the store.
  for (int32_t n = 1; n <= Count(); ++n) delete TDSGroup::GetSource(n);
}

void TDSSrvGroup::HandleCommand(int32_t code, TObjMaker& params, TObjMaker* result) {
  // Nothing a command of a read-only session runs (builds and their scripts among it)
  // opens a modification.
  TModifyRefusalScope refusal(Seance != nullptr && Seance->ReadOnly);
  switch (code) {
    case kDSGroupCreateSource:
      CmdCreateSource(params);
      break;
    case kDSGroupFreeSource:
      CmdFreeSource(params);
      break;
    case kDSGroupRequery:
      CmdRequery(params, result);
      break;
    case kDSGroupCollectPending:
      CmdCollectPending();
      break;
    default:
      break;
  }
}

void TDSSrvGroup::CmdCreateSource(TObjMaker& params) {
  AddSource(TSrvDataSource::StaticClass(), params.ReadInt(TDSGroupSourceParam::Number));
}

void TDSSrvGroup::CmdFreeSource(TObjMaker& params) {
  // Freeing the source clears its slot and takes it off the pending list.
  delete GetSource(params.ReadInt(TDSGroupSourceParam::Number));
}

void TDSSrvGroup::CmdRequery(TObjMaker& params, TObjMaker* result) {
  // The sources arrive either as a node of the parameters or as a packed object cell; with
  // neither, just the sources already pending are built.
  PCell list = params.GetCell(TDSGroupRequeryParam::Sources);
  if (list != nullptr && params.IsNode(TDSGroupRequeryParam::Sources)) {
    // Moves the cursor into the list node. The inner scope must end before the flags below are
    // read, since they are children of the outer level.
    TMakerLevel level(params, TDSGroupRequeryParam::Sources);
    AddListedPending(params);
  } else if (list != nullptr && CellGetType(list) == CELL_OBJECT) {
    // A packed block from the peer: checked whole, then read through a cursor of its own.
    CellObjValidate(list);
    std::unique_ptr<TObjMaker> block = TObjMaker::CreateOn(list, false);
    AddListedPending(*block);
  }
  TCellPtr reply = BuildSelections(params.ReadBool(TDSGroupRequeryParam::Rederive),
                                   params.ReadBool(TDSGroupRequeryParam::PendingOnly));
  // Without a result the builds still run and the pending list is still drained; the reply cell is
  // then freed by its owner.
  if (result != nullptr) result->WriteCell(kDSReplyResult, reply.release());
}

void TDSSrvGroup::AddListedPending(TObjMaker& list) {
  const int32_t count = list.ChildCount(0);
  for (int32_t i = 1; i <= count; ++i) {
    PCell child = list.GetCell(i);
    // Children are numbered from 1. One that is not an integer, or whose number names no source,
    // is skipped and the rest still count.
    if (child == nullptr || CellGetType(child) != CELL_INT) continue;
    if (TSrvDataSource* source = GetSource(list.ReadInt(i))) AddPending(*source);
  }
}

void TDSSrvGroup::CmdCollectPending() {
  for (int32_t n = 1; n <= Count(); ++n)
    if (TSrvDataSource* source = GetSource(n)) source->CheckRequery();
}

void TDSSrvGroup::AddPending(TSrvDataSource& source) {
  // Keeps sources of another group out, as this group would not take them off the list when they
  // are freed.
  if (source.Group() != this) return;
  TCustomDataSource::InsertOrdered(pending_, source);
}

bool TDSSrvGroup::IsPending(const TSrvDataSource& source) const {
  return std::find(pending_.begin(), pending_.end(), &source) != pending_.end();
}

// Opens a short read scope of its own and closes it on both paths, as a scope left open would
// block a later modify on this thread. The result is 0 when the session context or its state is
// missing.
int32_t TDSSrvGroup::ReadStateNumber() {
  if (Seance == nullptr) RaiseError("Сеанс источника данных не задан"_cp);
  TTransactionEngineImpl* engine = Engine != nullptr ? Engine : GlobalTransactionEngine();
  if (engine == nullptr) RaiseError("Нет механизма транзакций"_cp);
  engine->BeginRead(Seance->UserAddr, Seance->ClientNumber);
  int32_t number = 0;
  try {
    TSessionContext* context = CurrentSessionContext();
    TState2* state = context != nullptr ? context->GetState() : nullptr;
    if (state != nullptr) number = state->GetDBVersion();
  } catch (...) {
    engine->EndRead();
    throw;
  }
  engine->EndRead();
  return number;
}

TCellPtr TDSSrvGroup::BuildSelections(bool rederive, bool quiet) {
  TDSGroupReplyWriter reply(ReadStateNumber());
  // Tests the list afresh each round, so a source that becomes pending during a build joins the
  // same reply: with 2 and 5 pending, if building 2 adds 7, then 5 and 7 are both still built.
  while (!pending_.empty()) {
    // Off the list before it is built: a failed build is not retried by the next reply.
    auto* source = static_cast<TSrvDataSource*>(pending_.front());
    pending_.erase(pending_.begin());
    // Pushed before the build so that the selection sees the variables' values. A locked source
    // gets no selection now, so its push waits for a later build.
    if (!source->RefVarsPushed() && source->LockCount() == 0) source->PushRefVars();
    if (source->BuildSelection(rederive, quiet))
      reply.Add(source->Number(), *source->Selection());
  }
  return reply.TakeCell();
}

void TDSSrvGroup::RemoveSource(TCustomDataSource& source) {
  // Compares addresses only, so it also works for a source that is being destroyed or was not
  // pending.
  std::erase(pending_, &source);
  TDSGroup::RemoveSource(source);
}

TSrvDataSource* TDSSrvGroup::GetSource(int32_t number) const {
  return dynamic_cast<TSrvDataSource*>(TDSGroup::GetSource(number));
}

void TDSSrvGroup::Connect() {
  TDSGroup::Connect();
  TCustomTransport* transport = Transport();
  if (transport == nullptr) {
    SetConnection(nullptr);
    return;
  }
  // The handler captures the bare group pointer, so the connection must not outlive the group.
  SetConnection(std::make_unique<TTransportConnection>(
      *transport,
      [this](int32_t code, TObjMaker& params, TObjMaker* result) {
        HandleCommand(code, params, result);
      },
      this, "ClDSGroup", "SrvDSGroup"));
}

// --- TSelectionList ------------------------------------------------------------------

TSelectionList::TSelectionList() : TCustomRecordArray(static_cast<int32_t>(sizeof(TSelectionRecord))) {}

TSelectionList::~TSelectionList() {
  Clear();
}

void TSelectionList::FinalizeRecord(void* record) {
  auto* row = static_cast<TSelectionRecord*>(record);
  delete row->Object;
  // Cleared so that finalizing the same record again would delete nothing.
  row->Object = nullptr;
  TCustomRecordArray::FinalizeRecord(record);
}

}  // namespace zn
