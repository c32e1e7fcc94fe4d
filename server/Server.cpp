#include "server/Server.h"

#include "server/ConsoleThread.h"
#include "server/ServerClientThread.h"
#include "server/ServerListener.h"
#include "server/ZnHostStarter.h"

namespace zn {

void InitializeServer() {
  RegisterZnHostStarter();
  RegisterServerListener();
  RegisterClientThread();
  RegisterConsoleThread();
}

void FinalizeServer() {
  UnregisterConsoleThread();
  UnregisterClientThread();
  UnregisterServerListener();
  UnregisterZnHostStarter();
}

}  // namespace zn
