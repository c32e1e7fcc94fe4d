// The power-cut file layer of the store's tests (see PowerCutLayer.h).
#include "store/tests/crashchild/PowerCutLayer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zn::test {

namespace {

// The folder part of a path as the banks build it (no trailing delimiter).
std::string FolderOf(const std::string& path) {
  // Both delimiters are searched, so "a/b\c" gives "a/b"; a bare file name gives an empty string,
  // which FolderSynced reads as ".".
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Stopping at one character keeps a lone "/" from turning into an empty string.
std::string Trimmed(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

// Reads errno, so call it straight after the failed system call, before anything else can change
// the value.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

// Operations made before this call aren't counted, but those still pending remain in files_ and
// share the fate drawn at the cut.
void TPowerCutLayer::Arm(int64_t cutAt, std::function<void(const TCutCounts&)> onCut) {
  std::lock_guard<std::mutex> guard(lock_);
  armed_ = true;
  operations_ = 0;
  cutAt_ = cutAt;
  onCut_ = std::move(onCut);
}

TPowerCutLayer::TCutCounts TPowerCutLayer::CutNow() {
  std::lock_guard<std::mutex> guard(lock_);
  return Cut();
}

int64_t TPowerCutLayer::Operations() const {
  std::lock_guard<std::mutex> guard(lock_);
  return operations_;
}

// For a file new to the layer the image comes from the real file, so callers must come here before
// they pass their own change on; otherwise the image would already hold an unsynced change. A file
// that can't be opened starts with an empty image.
TPowerCutLayer::TFile& TPowerCutLayer::FileOf(const std::string& path) {
  auto found = files_.find(path);
  if (found != files_.end()) return found->second;
  TFile file;
  std::ifstream in(path, std::ios::binary);
  if (in) file.Image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return files_.emplace(path, std::move(file)).first->second;
}

bool TPowerCutLayer::CountAndMaybeCut() {
  if (!armed_) return false;
  // The count is raised before the comparison, so the first operation is number 1 and a cutAt_ of
  // 0 never matches.
  if (++operations_ != cutAt_) return false;
  const TCutCounts counts = Cut();
  armed_ = false;
  // Runs with lock_ held, and the mutex isn't recursive: a handler that calls a locking method of
  // this layer would deadlock. If the handler returns, the caller drops its operation.
  if (onCut_) onCut_(counts);
  return true;
}

void TPowerCutLayer::Write(int fd, const std::string& path, int64_t offset, const void* data,
                           int64_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  if (CountAndMaybeCut()) return;
  TOperation operation;
  operation.Offset = offset;
  const auto* bytes = static_cast<const uint8_t*>(data);
  operation.Bytes.assign(bytes, bytes + count);
  FileOf(path).Pending.push_back(std::move(operation));
  TZnsFileLayer::Write(fd, path, offset, data, count);
}

void TPowerCutLayer::SetLength(int fd, const std::string& path, int64_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  if (CountAndMaybeCut()) return;
  TOperation operation;
  operation.Offset = length;
  operation.IsLength = true;
  FileOf(path).Pending.push_back(std::move(operation));
  TZnsFileLayer::SetLength(fd, path, length);
}

void TPowerCutLayer::Sync(int /*fd*/, const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  if (CountAndMaybeCut()) return;
  TFile& file = FileOf(path);
  // List order matters: a later write may overlap an earlier one, or follow a length change.
  for (const TOperation& operation : file.Pending)
    Apply(file.Image, operation, static_cast<int64_t>(operation.Bytes.size()));
  file.Pending.clear();
}

void TPowerCutLayer::Created(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  TFile& file = files_[path];
  // Drops any image and pending operations left from an earlier file of the same path.
  file = TFile{};
  file.NameDurable = false;
}

void TPowerCutLayer::FolderSynced(const std::string& folder) {
  std::lock_guard<std::mutex> guard(lock_);
  const std::string wanted = Trimmed(folder.empty() ? std::string(".") : folder);
  for (auto& [path, file] : files_) {
    const std::string at = FolderOf(path);
    if (Trimmed(at.empty() ? std::string(".") : at) == wanted) file.NameDurable = true;
  }
}

void TPowerCutLayer::Replaced(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  // The next operation on this path reads its image afresh from the disk.
  files_.erase(path);
}

// Applies only the first "bytes" bytes of a write, which is how a torn write is made. A gap is
// filled with zeros: 3 bytes at offset 4 on a 2-byte image give 7 bytes, with bytes 2 and 3 zero.
void TPowerCutLayer::Apply(std::vector<uint8_t>& image, const TOperation& operation,
                           int64_t bytes) {
  if (operation.IsLength) {
    image.resize(static_cast<std::size_t>(operation.Offset), 0);
    return;
  }
  const auto end = static_cast<std::size_t>(operation.Offset + bytes);
  if (image.size() < end) image.resize(end, 0);
  std::copy_n(operation.Bytes.begin(), bytes, image.begin() + operation.Offset);
}

void TPowerCutLayer::WriteOut(const std::string& path, const std::vector<uint8_t>& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot open", path);
  // The file is opened without O_TRUNC, so this drops any tail beyond the surviving content.
  if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0) Fail("cannot cut", path);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done,
                               static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write", path);
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) Fail("cannot close", path);
}

// The caller must hold lock_. The map is walked in path order, so the same seed and the same file
// states draw the same fates.
TPowerCutLayer::TCutCounts TPowerCutLayer::Cut() {
  TCutCounts counts;
  std::uniform_int_distribution<int32_t> coin(0, 1);
  std::uniform_int_distribution<int32_t> fates(0, 2);
  for (auto& [path, file] : files_) {
    if (!file.NameDurable) {
      ++counts.Unnamed;
      if (coin(random_) == 1) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail("cannot remove", path);
        ++counts.Removed;
        continue;
      }
    } else if (file.Pending.empty()) {
      continue;  // the disk holds what the page cache holds
    }
    if (!file.Pending.empty()) ++counts.Files;
    std::vector<uint8_t> content = file.Image;
    const std::size_t n = file.Pending.size();
    // Only a file without a durable name gets here with n == 0; case 0 then keeps its image, and
    // the last case never meets an empty list.
    switch (n == 0 ? 0 : fates(random_)) {
      case 0:
        counts.Lost += static_cast<int32_t>(n);
        break;
      case 1:
        for (const TOperation& operation : file.Pending) {
          if (coin(random_) == 1) {
            Apply(content, operation, static_cast<int64_t>(operation.Bytes.size()));
            ++counts.Kept;
          } else {
            ++counts.Lost;
          }
        }
        break;
      default: {
        for (std::size_t i = 0; i + 1 < n; ++i) {
          Apply(content, file.Pending[i], static_cast<int64_t>(file.Pending[i].Bytes.size()));
        }
        counts.Kept += static_cast<int32_t>(n - 1);
        const TOperation& last = file.Pending.back();
        if (last.IsLength) {
          if (coin(random_) == 1) Apply(content, last, 0);
        } else if (!last.Bytes.empty()) {
          // The upper bound is size - 1, so a torn write is never complete: 8 bytes keep 0 to 7.
          // Even with 0 kept, Apply extends the image to the write's offset.
          std::uniform_int_distribution<int64_t> cutAt(0, static_cast<int64_t>(last.Bytes.size()) - 1);
          Apply(content, last, cutAt(random_));
        }
        ++counts.Torn;
      }
    }
    WriteOut(path, content);
  }
  // The real files now hold what survived, so later operations start from images read anew.
  files_.clear();
  return counts;
}

}  // namespace zn::test
