// The updater program: started by the engine to put in place the files it could not
// replace while it ran (UpdaterCore.h), with 200 attempts 100 ms apart per file.
#include <SDL.h>
#include <spawn.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "updater/UpdaterCore.h"

extern char** environ;

namespace {

void ShowError(std::string_view caption, std::string_view text) {
  const std::string captionText(caption), messageText(text);
  std::fprintf(stderr, "%s: %s\n", captionText.c_str(), messageText.c_str());
  // Without a display the error output is all there is.
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, captionText.c_str(), messageText.c_str(),
                               nullptr) != 0)
    std::fprintf(stderr, "updater: no message box: %s\n", SDL_GetError());
}

void Start(const std::string& program) {
  std::string name = program;
  char* argv[] = {name.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) std::fprintf(stderr, "updater: cannot start %s (%d)\n", program.c_str(), rc);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  zn::TUpdaterActions actions;
  actions.ShowError = ShowError;
  actions.Start = Start;
  actions.Pause = [](int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  return zn::RunUpdater(args, 200, 100, actions);
}
