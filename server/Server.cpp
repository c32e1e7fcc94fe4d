#include "server/Server.h"

#include "server/ServerListener.h"
#include "server/ZnHostStarter.h"

namespace zn {

void InitializeServer() {
  RegisterZnHostStarter();
  RegisterServerListener();
}

void FinalizeServer() {
  UnregisterServerListener();
  UnregisterZnHostStarter();
}

}  // namespace zn
