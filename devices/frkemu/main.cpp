// The emulated fiscal register for a person: it opens a pseudo-terminal, prints the path
// of its slave side (the device a driver's COM port setting names, devices\Com1 for
// example), then answers the driver there and prints every line the register prints,
// until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <exception>

#include "devices/FREmulator.h"
#include "foundation/Foundation.h"
#include "foundation/platform/Cp1251.h"

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Blocked before any thread starts, so that only sigwait below takes them.
  if (pthread_sigmask(SIG_BLOCK, &stop, nullptr) != 0) {
    std::fprintf(stderr, "frkemu: the signals cannot be blocked\n");
    return 1;
  }
  try {
    zn::InitializeFoundation();
    zn::TFREmulator emulator;
    emulator.OnPrint = [](const std::string& line, bool wide) {
      std::printf("%s%s\n", wide ? "[wide] " : "", zn::Cp1251ToUtf8(line).c_str());
      std::fflush(stdout);
    };
    emulator.Start();
    std::printf("%s\n", emulator.SlavePath().c_str());
    std::fflush(stdout);
    int signal = 0;
    if (sigwait(&stop, &signal) != 0) std::fprintf(stderr, "frkemu: sigwait failed\n");
    emulator.Stop();
    zn::FinalizeFoundation();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "frkemu: %s\n", zn::Cp1251ToUtf8(e.what()).c_str());
    return 1;
  }
  return 0;
}
