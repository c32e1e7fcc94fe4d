// The server host program, with its windows when a display is there.
#include "server/ServerHost.h"
#include "server/windows/ServerWindows.h"

int main() {
  zn::InstallServerWindowHooks();
  return zn::ZnHostMain();
}
