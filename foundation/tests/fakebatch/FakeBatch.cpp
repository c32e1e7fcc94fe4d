// A job manager for tests. It records, in the folder named by ZN_FAKE_BATCH_DIR:
//   args     its arguments, one a line
//   fds      the descriptors it was started with, one a line
//   blocks   every block it reads, appended byte for byte
//   end      made when the engine's pipe closed
// and it sends what the test appends to the file "replies", one line each:
//   reply <ID> <action>   a reply 7 with those arguments
//   send <code> <ID> <n>  a block of another code with a text and an integer
//   raw <hex bytes>       the bytes as they are
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/LongJobMan.h"
#include "foundation/platform/Process.h"

namespace {

std::string gDir;

void WriteText(const std::string& name, const std::string& text) {
  std::ofstream(gDir + "/" + name + ".tmp", std::ios::trunc) << text;
  ::rename((gDir + "/" + name + ".tmp").c_str(), (gDir + "/" + name).c_str());
}

std::string OpenDescriptors() {
  std::string list;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return list;
  const int own = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
    list += std::string(e->d_name) + "\n";
  }
  ::closedir(d);
  return list;
}

// Sends the lines of "replies" not sent yet.
void SendReplies(int out, std::size_t& done) {
  std::ifstream in(gDir + "/replies", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only whole lines: the test may be writing the last one.
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  for (; done < lines.size(); ++done) {
    const std::string& line = lines[done];
    std::istringstream words(line);
    std::string what;
    words >> what;
    if (what == "raw") {
      std::vector<uint8_t> bytes;
      std::string hex;
      while (words >> hex) bytes.push_back(static_cast<uint8_t>(std::stoi(hex, nullptr, 16)));
      zn::WritePipe(out, bytes.data(), bytes.size());
      continue;
    }
    int32_t code = zn::ljcReply;
    if (what == "send") words >> code;
    std::string id;
    int32_t value = 0;
    words >> id >> value;
    zn::TCellPtr block = zn::MakeJobBlock(code, {id, value}, true);
    zn::WriteJobBlock(out, block.get());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("ZN_FAKE_BATCH_DIR");
  if (!dir || argc < 3) return 2;
  gDir = dir;
  std::string args;
  for (int i = 0; i < argc; ++i) args += std::string(argv[i]) + "\n";
  WriteText("fds", OpenDescriptors());
  WriteText("args", args);
  const int in = std::atoi(argv[1]);
  const int out = std::atoi(argv[2]);
  std::size_t sent = 0;
  const std::function<bool()> poll = [&] {
    SendReplies(out, sent);
    return false;
  };
  const int blocks = ::open((gDir + "/blocks").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  for (;;) {
    zn::TCellPtr block = zn::ReadJobBlock(in, poll);
    if (!block) break;
    ssize_t ignored =
        ::write(blocks, block.get(), static_cast<size_t>(zn::CellGetSize(block.get())));
    (void)ignored;
    SendReplies(out, sent);
  }
  ::close(blocks);
  WriteText("end", "");
  return 0;
}
