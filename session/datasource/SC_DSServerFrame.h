// The frame in which a server data source handles every command of its client half
// (codes and parameters in DSWireFormat.h). The source implements the narrow interface
// below; the frame does what is the same for every command:
//   1. while the source is closing, its lock counter is raised for the whole command, so
//      that nothing it runs builds a selection; it is lowered again whatever happens;
//   2. the commands that edit or move (FindDSCommand(code)->EndsSlaveModifications)
//      first end, with apply, the open modifications of the sources below this one;
//   3. the handler of the code runs; a code without one does nothing (a call then gets an
//      empty reply);
//   4. after every command but kDSCmdAddMasterLink, successful or not, a read or modify
//      that the command left open on the thread is logged on "SC_ServerDS" and closed,
//      modifications rolled back, so that the connection's thread holds no session
//      context between commands; a read or modify that was open on the thread before the
//      command (a handler of the server that waits in a call of its own) stays open.
// A failure of a one-way message goes back to the client as kDSMsgError with its text;
// a failure of a call goes on to the transport, which answers it with the error's text
// and flag. Whether a command is a call is what the message is: a result tree is given
// for calls only.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/ObjectMaker.h"
#include "session/transport/Transport.h"

namespace zn {

class TTransactionEngineImpl;

// A command's handler: the parameters, and the result tree of a call (nullptr for a
// one-way message).
using TDSCommandHandler = std::function<void(TObjMaker& params, TObjMaker* result)>;

// What the frame needs of a server data source.
class TDSServerCommandSource {
 public:
  // The closing flag of the source's settings tree.
  virtual bool IsClosing() const = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Ends, with apply, the open modifications of the sources that hang below this one
  // through unblocked links, depth first.
  virtual void EndSlaveModifications() = 0;
  // The handler of the code; an empty function when the code has none.
  virtual TDSCommandHandler HandlerOf(int32_t code) = 0;
  // Sends a one-way message to the client half.
  virtual void PostToClient(int32_t code, TTransportArgs args) = 0;
  // The engine through which the source's commands read and modify.
  virtual TTransactionEngineImpl& TransactionEngine() = 0;

 protected:
  ~TDSServerCommandSource() = default;
};

// Handles one command of the client half in the frame above; the channel handler of a
// server data source calls it with what the transport gives.
void DispatchServerCommand(TDSServerCommandSource& source, int32_t code, TObjMaker& params,
                           TObjMaker* result);

// Start-up of the unit: its log channel "SC_ServerDS".
void RegisterDSServerFrame();
void UnregisterDSServerFrame();

}  // namespace zn
