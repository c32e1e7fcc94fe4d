#include "session/transport/SessionTransport.h"

#include "session/transport/AppSignals.h"
#include "session/transport/SockTransport.h"
#include "session/transport/Transport.h"

namespace zn {

void InitializeSessionTransport() {
  RegisterSockTransport();
  RegisterTransport();
  RegisterAppSignals();
}

void FinalizeSessionTransport() {
  UnregisterAppSignals();
  UnregisterTransport();
  UnregisterSockTransport();
}

}  // namespace zn
