#include "server/Server.h"

#include "server/ServerClientThread.h"
#include "server/ServerListener.h"
#include "server/ZnHostStarter.h"

namespace zn {

void InitializeServer() {
  RegisterZnHostStarter();
  RegisterServerListener();
  RegisterClientThread();
}

void FinalizeServer() {
  UnregisterClientThread();
  UnregisterServerListener();
  UnregisterZnHostStarter();
}

}  // namespace zn
