/*
 * Starts the five server units in a fixed order and ends them in the exact reverse, so client
 * threads are stopped before the listener and starter units go.
 */
#include "server/Server.h"

#include "server/ConsoleThread.h"
#include "server/FileUpdaterServer.h"
#include "server/ServerClientThread.h"
#include "server/ServerListener.h"
#include "server/ZnHostStarter.h"

namespace zn {

void InitializeServer() {
  RegisterZnHostStarter();
  RegisterServerListener();
  RegisterClientThread();
  RegisterConsoleThread();
  RegisterFileUpdaterServer();
}

void FinalizeServer() {
  UnregisterFileUpdaterServer();
  UnregisterConsoleThread();
  UnregisterClientThread();
  UnregisterServerListener();
  UnregisterZnHostStarter();
}

}  // namespace zn
