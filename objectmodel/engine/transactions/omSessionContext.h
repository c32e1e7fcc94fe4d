// The session context: the state of one read or modify transaction of one thread.
//
// The transaction engine makes a context for each thread that opens access and keeps it
// in the thread's slot (CurrentSessionContext, foundation/Signals.h) while access is
// open. Code that runs inside a transaction reaches the data engine and its metadata
// through it. A context is used only by its own thread.
#pragma once

#include "foundation/platform/Rtti.h"

namespace zn {

class TDeclaration;
class TMetaObj;
class TOMDataAction;

class TSessionContext : public TObject {
  ZN_CLASS(TSessionContext, TObject)

 public:
  // Executes one action through the data engine; true when it was executed.
  virtual bool ExecuteAction(TOMDataAction& action) = 0;
  // The data engine's current declaration; nil when there is none.
  virtual TDeclaration* CurrentMetadata() const = 0;
  // Makes the holder's declaration the data engine's current metadata (the engine makes
  // its metadata reference when it has none and takes the holder over) and records
  // whether it came in by a transaction.
  virtual void SetMetadata(TMetaObj* metadata, bool byTransaction) = 0;
  // True while the store holds no transaction yet (the first one is being built).
  virtual bool IsNewStore() const = 0;
};

}  // namespace zn
