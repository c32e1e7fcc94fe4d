// The foundation is started once for every test of the value stores.
#include "foundation/tests/FoundationEnvironment.h"
