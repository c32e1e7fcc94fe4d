// The service host program: the server under systemd, and its install, start and stop.
#include "server/ZnWarden.h"

int main(int argc, char** argv) { return zn::ZnWardenMain(argc, argv); }
