// The engine program. For now it brings up the foundation library and reports which
// layers exist; the shell, sessions and forms arrive with their subsystems.
#include <cstdio>
#include <exception>

#include "foundation/Foundation.h"
#include "foundation/platform/Cp1251.h"

using zn::operator""_cp;

int main() {
  try {
    zn::InitializeFoundation();
    std::printf("%s\n", zn::Cp1251ToUtf8("Zenbar: библиотека основы запущена, оболочка ещё не собрана."_cp)
                            .c_str());
    zn::FinalizeFoundation();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", zn::Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
}
