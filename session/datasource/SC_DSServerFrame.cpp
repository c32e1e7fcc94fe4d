#include "session/datasource/SC_DSServerFrame.h"

#include <exception>
#include <string>

#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "session/datasource/DSWireFormat.h"

namespace zn {

namespace {

constinit TUnitLog gLog("SC_ServerDS");

// Raises the source's lock counter for its life when asked to, and lowers it again.
class TSourceLock {
 public:
  TSourceLock(TDSServerCommandSource& source, bool raise) : source_(source), raised_(raise) {
    if (raised_) source_.Lock();
  }
  ~TSourceLock() {
    if (raised_) source_.Unlock();
  }
  TSourceLock(const TSourceLock&) = delete;
  TSourceLock& operator=(const TSourceLock&) = delete;

 private:
  TDSServerCommandSource& source_;
  const bool raised_;
};

// Steps 2 and 3: the slaves' modifications, then the handler.
void RunCommand(TDSServerCommandSource& source, int32_t code, TObjMaker& params,
                TObjMaker* result) {
  const TDSCommandInfo* info = FindDSCommand(code);
  if (info && info->EndsSlaveModifications) source.EndSlaveModifications();
  TDSCommandHandler handler = source.HandlerOf(code);
  if (handler) handler(params, result);
}

// The thread's access when a command began: its session context, and that context's
// depths when it is one of the source's engine.
struct TAccessMark {
  TSessionContext* Context = nullptr;
  int32_t ReadDeep = 0;
  int32_t ModifyDeep = 0;
};

TSessionContextImpl* OwnContext(TTransactionEngineImpl& engine, TSessionContext* context) {
  return engine.OwnsContext(context) ? static_cast<TSessionContextImpl*>(context) : nullptr;
}

TAccessMark MarkAccess(TTransactionEngineImpl& engine) {
  TAccessMark mark;
  mark.Context = CurrentSessionContext();
  if (TSessionContextImpl* own = OwnContext(engine, mark.Context)) {
    mark.ReadDeep = own->ReadDeep();
    mark.ModifyDeep = own->ModifyDeep();
  }
  return mark;
}

// Whether the command left a level open on the thread beyond what it found there.
bool LeftOpen(TTransactionEngineImpl& engine, const TAccessMark& mark) {
  TSessionContext* now = CurrentSessionContext();
  if (now != mark.Context) return now != nullptr;
  TSessionContextImpl* own = OwnContext(engine, now);
  return own != nullptr && (own->ReadDeep() > mark.ReadDeep || own->ModifyDeep() > mark.ModifyDeep);
}

// Closes, innermost first, the levels of the engine's contexts above the mark: reads before
// modifies, modifications rolled back. Each close puts back the context current before
// its level, so a context the command opened gives way to the one it found.
void CloseAbove(TTransactionEngineImpl& engine, const TAccessMark& mark) {
  for (;;) {
    TSessionContext* now = CurrentSessionContext();
    TSessionContextImpl* own = OwnContext(engine, now);
    if (own == nullptr) return;
    const bool found = now == mark.Context;
    if (own->ReadDeep() > (found ? mark.ReadDeep : 0)) {
      engine.EndRead();
    } else if (own->ModifyDeep() > (found ? mark.ModifyDeep : 0)) {
      engine.EndModify(false);
    } else {
      return;
    }
  }
}

// Step 4: closes what the command left open on the thread; what was open before it stays
// open. A failure of the closing is logged; it is raised only when the command itself did
// not fail.
void CloseLeftAccess(TDSServerCommandSource& source, int32_t code, const TAccessMark& mark,
                     std::exception_ptr& failure) {
  TTransactionEngineImpl& engine = source.TransactionEngine();
  if (!LeftOpen(engine, mark)) return;
  gLog.Write("Сессия осталась открыта"_cp);
  gLog.Write(Format("ProcessQuery Command=%d", {code}));
  try {
    // With nothing open before the command, all that is open is the command's.
    if (mark.Context == nullptr)
      engine.EmergencyClose();
    else
      CloseAbove(engine, mark);
  } catch (const std::exception& e) {
    gLog.Write(e.what());
    if (!failure) failure = std::current_exception();
  }
}

}  // namespace

void DispatchServerCommand(TDSServerCommandSource& source, int32_t code, TObjMaker& params,
                           TObjMaker* result) {
  std::exception_ptr failure;
  {
    TSourceLock lock(source, source.IsClosing());
    const TAccessMark mark = MarkAccess(source.TransactionEngine());
    try {
      RunCommand(source, code, params, result);
    } catch (...) {
      failure = std::current_exception();
    }
    // Nothing is checked after adding a master link.
    if (code != kDSCmdAddMasterLink) CloseLeftAccess(source, code, mark, failure);
  }
  if (!failure) return;
  if (result != nullptr) std::rethrow_exception(failure);
  // A one-way message has no reply to carry its failure: the client is told apart.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    const TMakerArg text(std::string_view(e.what()));
    source.PostToClient(kDSMsgError, TTransportArgs(&text, 1));
  }
}

void RegisterDSServerFrame() {
  gLog.Open();
}

void UnregisterDSServerFrame() {
  gLog.Close();
}

}  // namespace zn
