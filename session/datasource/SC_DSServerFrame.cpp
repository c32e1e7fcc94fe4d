#include "session/datasource/SC_DSServerFrame.h"

#include <exception>
#include <string>

#include "foundation/Signals.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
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

// Step 4: closes what the command left open on the thread. A failure of the closing is
// logged; it is raised only when the command itself did not fail.
void CloseLeftAccess(TDSServerCommandSource& source, int32_t code, std::exception_ptr& failure) {
  if (!HasSessionContext()) return;
  gLog.Write("Сессия осталась открыта"_cp);
  gLog.Write(Format("ProcessQuery Command=%d", {code}));
  try {
    source.TransactionEngine().EmergencyClose();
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
    try {
      RunCommand(source, code, params, result);
    } catch (...) {
      failure = std::current_exception();
    }
    // Nothing is checked after adding a master link.
    if (code != kDSCmdAddMasterLink) CloseLeftAccess(source, code, failure);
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
