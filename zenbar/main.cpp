// The engine program. For now it brings up the foundation library, opens its registry
// and log, starts the engine's values, the object-model declarations, the store, the
// transport, the engine and the blob stores and reports which layers exist; the shell,
// sessions and forms arrive with their subsystems.
#include <cstdio>
#include <exception>

#include "foundation/Foundation.h"
#include "foundation/RegistryStartup.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "session/web/ZnWebServer.h"
#include "zenbar/EngineLayers.h"

using zn::operator""_cp;

namespace {

void ShowError(const std::exception& e) {
  std::fprintf(stderr, "%s\n", zn::Cp1251ToUtf8(e.what()).c_str());
}

}  // namespace

int main() {
  int code = 0;
  try {
    zn::InitializeFoundation();
    zn::RunRegistryStartup();
    zn::InitializeEngineLayers();
    // The HTTP query gateway, which the data start opens when common\WebServerHost is set.
    zn::CreateWebServer();
    std::printf("%s\n",
                zn::Cp1251ToUtf8("Zenbar: библиотека основы запущена, оболочка ещё не собрана."_cp)
                    .c_str());
  } catch (const zn::EAbort&) {
    // An abandoned start-up has said all it had to say: it ends without a message.
    code = 1;
  } catch (const std::exception& e) {
    ShowError(e);
    code = 1;
  }
  try {
    // The shutdowns do nothing when their start-up did not run.
    zn::FreeWebServer();
    zn::FinalizeEngineLayers();
    zn::FinalizeFoundation();
  } catch (const std::exception& e) {
    ShowError(e);
    code = 1;
  }
  return code;
}
