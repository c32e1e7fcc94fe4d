/*
 * Brings the transport's parts up in one order and takes them down in the opposite one, so each
 * part ends before those registered ahead of it.
 */
#include "session/transport/SessionTransport.h"

#include "session/transport/AppSignals.h"
#include "session/transport/SockTransport.h"
#include "session/transport/Transport.h"
#include "session/transport/ZnSync.h"

namespace zn {

void InitializeSessionTransport() {
  RegisterSockTransport();
  RegisterTransport();
  RegisterAppSignals();
  RegisterZnSync();
}

void FinalizeSessionTransport() {
  UnregisterZnSync();
  UnregisterAppSignals();
  UnregisterTransport();
  UnregisterSockTransport();
}

}  // namespace zn
