// The session context: the state of one read or modify transaction of one thread.
//
// The transaction engine makes a context for each thread that opens access and keeps it
// in the thread's slot (CurrentSessionContext, foundation/Signals.h) while access is
// open. Code that runs inside a transaction reaches the data engine and its metadata
// through it. A context is used only by its own thread.
//
// This is the interface that the declarations call; the engine implements it.
#pragma once

#include <memory>

#include "foundation/Signals.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TCustomObjService;
class TDataEngine;
class TDataListMan;
class TDeclaration;
class TOMDataAction;
class TState2;

class TSessionContext : public TObject {
  ZN_CLASS(TSessionContext, TObject)

 public:
  // Executes one action through the data engine; true when it was executed.
  virtual bool ExecuteAction(TOMDataAction& action) = 0;
  // The data engine's current declaration; nil when there is none.
  virtual TDeclaration* GetDeclaration() const = 0;
  // Makes the holder's declaration the data engine's current metadata (the engine makes
  // its metadata reference when it has none and takes the holder over) and records
  // whether it came in by a transaction. Nil leaves the engine without metadata. The
  // holder replaced is freed.
  virtual void SetMetadata(std::unique_ptr<TMetaObj> metadata, bool byTransaction) = 0;
  // SetMetadata that frees nothing: the holder replaced (nil when there was none) is
  // handed back to the caller with its flag. Installing new metadata and putting the
  // old back when a later step fails thus leaves no moment without metadata and no
  // holder freed while it may still be needed.
  virtual std::unique_ptr<TMetaObj> ExchangeMetadata(std::unique_ptr<TMetaObj> metadata,
                                                     bool byTransaction,
                                                     bool& previousByTransaction) = 0;
  // The data engine that executes the context's actions.
  virtual TDataEngine& DataEngine() const = 0;
  // True while the store holds no transaction yet (the first one is being built): the
  // context's state is numbered 1.
  virtual bool IsStateNumberOne() const = 0;
  // The object service of the context's engine.
  virtual TCustomObjService& ObjService() const = 0;
  // The object-service state of the current block, which the reads and writes of data
  // objects and lists go to; nil while no block is open.
  virtual TState2* GetState() const = 0;
  // The session's snapshot manager of data lists (objectmodel/engine/storage/).
  virtual TDataListMan& DataListMan() const = 0;
};

}  // namespace zn
