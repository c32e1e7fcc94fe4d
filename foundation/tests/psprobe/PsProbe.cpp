// A second program for the tests of the process singleton:
//
//   znpsprobe <folder> <appname> second   starts as the engine program does: ends with
//                                         exit code 10 when another instance of the name
//                                         runs (after asking it to come to the front),
//                                         else 0
//   znpsprobe <folder> <appname> hold     holds the marker, writes the file "held" into
//                                         the folder and waits to be killed (60 s at most)
//
// The folder becomes the current and start folder; the arguments are UTF-8.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "foundation/ProcessSingleton.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  try {
    std::string folder = zn::FromOsPath(argv[1]);
    std::string appName = zn::Utf8ToCp1251(argv[2]);
    std::string mode = argv[3];
    if (!zn::SetCurrentDir(folder)) return 2;
    zn::RememberStartDir();
    zn::TProcessSingleton singleton(appName);
    if (mode == "second") return !appName.empty() && singleton.ActivateOtherInstance() ? 10 : 0;
    if (mode != "hold" || !singleton.HoldsMarker()) return 2;
    std::FILE* f = std::fopen("held", "w");
    if (f == nullptr) return 2;
    std::fclose(f);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 3;
  }
}
