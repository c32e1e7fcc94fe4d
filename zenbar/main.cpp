// The engine program. For now it brings up the foundation library and the engine's
// values and reports which layers exist; the shell, sessions and forms arrive with their
// subsystems.
#include <cstdio>
#include <exception>

#include "foundation/Foundation.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/EngineValues.h"

using zn::operator""_cp;

int main() {
  try {
    zn::InitializeFoundation();
    zn::InitializeEngineValues();
    std::printf("%s\n", zn::Cp1251ToUtf8("Zenbar: библиотека основы запущена, оболочка ещё не собрана."_cp)
                            .c_str());
    zn::FinalizeEngineValues();
    zn::FinalizeFoundation();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", zn::Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
}
