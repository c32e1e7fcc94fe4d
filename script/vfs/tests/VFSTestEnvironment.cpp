// The foundation is started once for every test of the script file systems.
#include "foundation/tests/FoundationEnvironment.h"
