#include "server/Server.h"

#include "server/ZnHostStarter.h"

namespace zn {

void InitializeServer() { RegisterZnHostStarter(); }

void FinalizeServer() { UnregisterZnHostStarter(); }

}  // namespace zn
