/*
 * Carries out one console's messages: the reader unpacks the frame, Handle picks the action by
 * code, and replies leave through send_. Apart from the login itself, nothing is done until a
 * login has been accepted.
 */
#include "server/ConsoleSession.h"

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "server/ConsoleMessages.h"

namespace zn {

void TConsoleSession::Answer(PCell message) {
  // The message is freed when send_ returns or raises, so the receiver must not keep it.
  TCellPtr owned(message);
  send_(owned.get());
}

void TConsoleSession::Handle(PCell frame) {
  TConsoleMessageReader message(frame);
  TObjMaker& params = message.Params();
  const int32_t code = message.Code();
  if (code == kConsoleLogin) {
    // Both texts are read before anything changes, so a malformed login changes nothing.
    const std::string user = params.ReadStr(1);
    const std::string password = params.ReadStr(2);
    const bool accepted = server_.CheckLogin(user, password);
    // A refused login also ends an earlier accepted one on this connection.
    loggedIn_ = accepted;
    loginPause_ = !accepted;
    Answer(MakeConsoleMessage(kConsoleLoginAnswer, {accepted}));
    return;
  }
  if (!loggedIn_) return;
  switch (code) {
    case kConsoleGetClients:
      Answer(MakeConsoleMessage(kConsoleClients, {server_.ClientList()}));
      break;
    case kConsoleDisconnectClient:
      server_.DisconnectClient(params.ReadInt(1));
      break;
    case kConsoleGetOptions:
      // The message takes the block over. Without options there is no answer.
      if (PCell block = server_.SaveOptions()) Answer(MakeConsoleMessage(kConsoleOptions, {block}));
      break;
    case kConsoleSetOptions: {
      PCell block = params.ReadObj(1);
      // A block of another cell type is malformed; nothing is read from it.
      if (block != nullptr && CellGetType(block) != CELL_OBJECT)
        RaiseError("Ячейка не является объектом"_cp);
      // A missing block is ignored.
      if (block != nullptr) server_.LoadOptions(block);
      break;
    }
    default:
      break;
  }
}

}  // namespace zn
