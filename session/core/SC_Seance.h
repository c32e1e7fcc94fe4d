// The seance: the counted read scope through which a server session reads data.
//
// A seance holds the session's own session context of the transaction engine and, while
// at least one level is open, a read state of the engine's object service, on which the
// context's one block is open. Nested levels share the outermost one: only the outermost
// Enter and Leave do work. The context is made at the first Enter (or the first need of
// it) and kept until the seance goes; the read state lives from the outermost Enter to the matching Leave. The
// seance refuses modify levels: changes go through the engine's own modify transactions,
// opened with the seance's user and client number.
//
// The thread's current session context is the seance's only for the close of the
// outermost level and between PushContext and the matching PopContext; both put the
// previous one back, also on failure.
//
// A seance belongs to one server session and is used only by that session's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/platform/Rtti.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"

namespace zn {

class TSCSeance : public TObject {
  ZN_CLASS(TSCSeance, TObject)

 public:
  // Level 0, not read-only, no context. The engine (not owned) is the one the seance
  // reads through; nil: the global transaction engine at each outermost Enter.
  explicit TSCSeance(TTransactionEngineImpl* engine = nullptr);
  // Frees the context (with its block when a level is still open) and the stack.
  ~TSCSeance() override;
  TSCSeance(const TSCSeance&) = delete;
  TSCSeance& operator=(const TSCSeance&) = delete;

  // Opens one level. A modify level raises "User have not modify access" for a
  // read-only seance, "попытка нетранзакционного открытия сессии модификации..." as the
  // outermost level and "Недопустимо модифицировать в состоянии чтения" inside a read
  // level. The outermost level opens a read state, makes the context at the first time,
  // lets the engine prepare it and opens its block on the state; a failure leaves the
  // level closed and no state open.
  void Enter(bool forModify);
  // Closes one level; "Ошибка счетчика" when none is open. The outermost one closes the
  // context's block (carrying out its pending actions) with the context current on the
  // thread, and frees the read state, also when the close fails.
  void Leave();
  void LeaveRead() { Leave(); }

  // The first push makes the context the thread's current one, the previous kept.
  void PushContext();
  // The last pop clears the current object of the context's block and puts the previous
  // context back; "Ошибка счетчика" without a push.
  void PopContext();

  int32_t Level() const { return level_; }
  // The read state of the open levels (the context's block holds it); nil at level 0.
  TState2* ReadState() const { return readState_; }
  bool ModifyMode() const { return modifyMode_; }
  // Nil before the first Enter or SessionContext.
  TSessionContextImpl* Context() const { return context_.get(); }
  // The seance's session context, made at the first need with the seance's user and
  // client number (the outermost Enter makes it too, and gives it the engine's parts).
  // Its shared script memory lives as long as the seance.
  TSessionContextImpl& SessionContext();
  int32_t PushCount() const { return pushCount_; }

  // Set by the server session when it opens: the slot of the session's connection in
  // the client table (1 in the engine's own process), the IDO of the logged-in user's
  // object, and whether that user may not modify.
  int32_t ClientNumber = 0;
  uint32_t UserAddr = 0;
  bool ReadOnly = false;

 private:
  TTransactionEngineImpl& Engine() const;
  // The outermost Enter's work.
  void OpenRead();

  TTransactionEngineImpl* engine_;
  int32_t level_ = 0;
  TState2* readState_ = nullptr;  // held by the context's block
  bool modifyMode_ = false;
  std::unique_ptr<TSessionContextImpl> context_;
  int32_t pushCount_ = 0;
  std::vector<TSessionContext*> pushed_;  // the thread's contexts before each first push
};

}  // namespace zn
