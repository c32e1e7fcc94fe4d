// The server host program.
#include "server/ServerHost.h"

int main() { return zn::ZnHostMain(); }
