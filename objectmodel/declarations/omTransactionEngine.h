// The transaction engine: the gate of every read and modification of data.
//
// Accesses nest per thread; the outermost modify level commits or rolls back. The engine
// owns the data engine and the object service, installs the metadata, replays stored
// transactions in its re-execution mode and provides the script file store of the
// current declaration.
//
// This is the interface that the declarations call; the engine implements it.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Cells.h"
#include "foundation/Signals.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TCustomObjService;

class TTransactionEngine : public TObject {
  ZN_CLASS(TTransactionEngine, TObject)

 public:
  // Open and close a modify transaction of the calling thread; commit false rolls back.
  // The user is the IDO of the user object the transaction runs for (0: none); with
  // tolerateErrors a failed action rolls back only itself; time 0 is now. User,
  // tolerance and time count only where the call opens a new transaction.
  virtual void BeginModify(uint32_t user, bool tolerateErrors, double time,
                           int32_t sessionNumber = 0) = 0;
  virtual void EndModify(bool commit) = 0;
  // As TSessionContext::SetMetadata, for the engine.
  virtual void SetMetadata(std::unique_ptr<TMetaObj> metadata, bool byTransaction) = 0;
  // Enter and leave the re-execution mode: a second entry raises "Попытка повторного
  // входа в режим переисполнения", leaving twice "Попытка повторного выхода из режима
  // переисполнения".
  virtual void EnterReexecMode() = 0;
  virtual void LeaveReexecMode() = 0;
  // Rebuilds the stored transaction (a transaction block, which stays the caller's),
  // replays its actions in a modify transaction of its user and time and closes it
  // (rollback and re-raise on an error); skipSecondList leaves the deferred actions and
  // the nested ones out. Answers the number of actions that failed.
  virtual int32_t ApplyStoredTransaction(PCell storedTransaction, bool skipSecondList) = 0;
  // Reads the metadata stored in the store and, when there is some, installs it.
  virtual void ReloadMetadata() = 0;
  virtual TCustomObjService* ObjService() const = 0;
  // The transaction being re-executed; nil outside re-execution.
  virtual PCell CurrentTransaction() const = 0;
  // The script file store (a cell object) embedded in the current declaration, not
  // copied; nil when there is none.
  virtual PCell GetScriptFileStore() const = 0;

  // The script file store provider: a callback whose context object is the engine.
  static PCell ScriptFileStoreProvider(TObject* engine) {
    return static_cast<const TTransactionEngine*>(engine)->GetScriptFileStore();
  }
};

}  // namespace zn
