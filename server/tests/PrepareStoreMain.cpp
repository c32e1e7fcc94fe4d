// A tool for trying the server by hand: prepares the store of the current folder with one
// designer data start and stop, so that a server start there finds its metadata.
#include <cstdio>
#include <exception>

#include "foundation/Foundation.h"
#include "foundation/RegistryStartup.h"
#include "foundation/platform/Cp1251.h"
#include "server/ServerHost.h"
#include "server/tests/PreparedStore.h"

int main() {
  int code = 0;
  try {
    zn::InitializeFoundation();
    zn::RunRegistryStartup();
    zn::InitializeServerHostLayers();
    zn::test::PrepareStoreHere();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", zn::Cp1251ToUtf8(e.what()).c_str());
    code = 1;
  }
  try {
    zn::FinalizeServerHostLayers();
    zn::FinalizeFoundation();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", zn::Cp1251ToUtf8(e.what()).c_str());
    code = 1;
  }
  return code;
}
