// Compression and decompression of a generated text file through the bzip2 component
// with its defaults (block size 1, 32 KB buffers), against the system's bzip2 program
// ("bzip2 -1" and "bzip2 -d" of the same files) in the same run, and the component's
// peak resident memory before and after, which must not grow with the file.
//
//   bzip2_bench [megabytes (100)] [folder (zn-bzip2-bench)]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/platform/Exceptions.h"
#include "foundation/platform/Streams.h"
#include "script/library/bzip2.h"

// Generates one text file, has the component and the bzip2 program each compress it, then has both
// decompress the program's archive, and prints wall-clock times, their ratios and this process's
// peak memory. The steps share only files in the work folder, so each one needs the output of
// those before it. The size check comes before the printing, so a run that lost bytes reports no
// figures. Errors end in Fail, which leaves the process at once with status 1.
extern char** environ;

namespace {

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "bzip2_bench: %s\n", text.c_str());
  std::exit(1);
}

// The process's peak resident set in KB (VmHWM).
long PeakKb() {
  // VmHWM is a high-water mark that never falls by itself, so a later reading shows growth only
  // where a step went above all earlier ones. The bzip2 program is a process of its own and does
  // not count here. The result is -1 when the line is not found.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Writes the text in chunks, so that generating it costs no memory.
void MakeText(const std::string& path, long megabytes) {
  std::ofstream out(path, std::ios::binary);
  if (!out) Fail("cannot create " + path);
  // The fixed seed gives the same text on every run, so runs of one size compress the same input.
  std::mt19937 random(5);
  static const char* const kWords[] = {"order", "client", "invoice", "stock", "amount", "date", "store", "42",
                                       "1999", "payment"};
  std::string chunk;
  const long total = megabytes * 1024 * 1024;
  long written = 0;
  while (written < total) {
    chunk.clear();
    while (chunk.size() < 1024 * 1024) {
      chunk += kWords[random() % 10];
      chunk += (random() % 12 == 0) ? "\r\n" : " ";
    }
    // A chunk ends on a whole word and can pass 1 MB by a few bytes; the last one is cut so that
    // the file has exactly the size asked for. For 1 MB, a chunk of 1048580 bytes is written as
    // 1048576.
    const long n = std::min<long>(static_cast<long>(chunk.size()), total - written);
    out.write(chunk.data(), n);
    written += n;
  }
  if (!out) Fail("cannot write " + path);
}

// Runs bzip2 with the option over in, its output into out, through an argument vector.
double RunBzip2(const char* option, const std::string& in, const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the file, which together with -c delivers the result
  // without a shell. With -c bzip2 also keeps its input, which later steps read again.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string program = "bzip2";
  std::string opt = option;
  std::string keep = "-c";
  std::string file = in;
  // The argument vector wants writable char pointers, hence the local strings, which must live
  // until the spawn returns.
  char* argv[] = {program.data(), opt.data(), keep.data(), file.data(), nullptr};
  // The clock covers starting the program and waiting for its end, not just its compression work.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "bzip2", &actions, nullptr, argv, environ) != 0) Fail("bzip2 cannot be started");
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("bzip2 failed");
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double RunComponent(bool compress, const std::string& in, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  zn::TFileStream source(in, zn::fmOpenRead);
  zn::TFileStream dest(out, zn::fmCreate);
  zn::Tbzip2 bz;
  if (compress)
    bz.CompressStream(source, dest);
  else
    bz.DecompressStream(source, dest);
  // The time is taken before the streams are destroyed, so their destruction is not counted.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100;
  const std::string folder = argc > 2 ? argv[2] : "zn-bzip2-bench";
  // Text that is not a number parses as 0 and is refused here, before the folder is touched.
  if (megabytes < 1 || megabytes > 10000) Fail("the size is 1 to 10000 MB");
  std::error_code error;
  // Everything already in the named folder is deleted. If the folder survives this,
  // create_directories reports nothing created and the run stops.
  std::filesystem::remove_all(folder, error);
  if (!std::filesystem::create_directories(folder, error)) Fail("cannot create " + folder);
  const std::string text = folder + "/text";
  MakeText(text, megabytes);
  try {
    // Read after MakeText, so the memory for its chunks is already in the starting figure.
    const long peakBefore = PeakKb();
    const double ours = RunComponent(true, text, folder + "/ours.bz2");
    const long peakCompressed = PeakKb();
    const double theirs = RunBzip2("-1", text, folder + "/theirs.bz2");
    // Reads the archive made by the bzip2 program, so both decompressors work on the same input.
    const double oursBack = RunComponent(false, folder + "/theirs.bz2", folder + "/ours.out");
    const long peakAfter = PeakKb();
    const double theirsBack = RunBzip2("-d", folder + "/theirs.bz2", folder + "/theirs.out");
    if (std::filesystem::file_size(folder + "/ours.out") != std::filesystem::file_size(text) ||
        std::filesystem::file_size(folder + "/theirs.out") != std::filesystem::file_size(text))
      Fail("a round trip lost bytes");
    std::printf("text of %ld MB\n", megabytes);
    // A ratio above 1 means the component is slower: 6 s against 5 s gives 1.20, just within the
    // goal.
    std::printf("compress:   BZIP2ARC %.2f s, bzip2 -1 %.2f s, ratio %.2f (goal <= 1.20)\n", ours, theirs,
                ours / theirs);
    std::printf("decompress: BZIP2UNARC %.2f s, bzip2 -d %.2f s, ratio %.2f (goal <= 1.20)\n", oursBack,
                theirsBack, oursBack / theirsBack);
    std::printf("peak resident memory: %ld KB before, %ld KB after compressing, %ld KB after decompressing\n",
                peakBefore, peakCompressed, peakAfter);
  } catch (const zn::Exception& e) {
    Fail(e.Message());
  }
  // Reached only on success; after a failure the files stay until the next run with this folder.
  std::filesystem::remove_all(folder, error);
  return 0;
}
