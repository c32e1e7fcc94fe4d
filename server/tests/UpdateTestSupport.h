// Helpers of the update tests: file contents, a delta runner that counts and can fail,
// and the files of a folder tree as bytes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/MD5.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "shell/login/FileUpdater.h"

namespace zn::test {

// Pseudo-random bytes of the seed.
inline std::vector<uint8_t> Content(uint32_t seed, size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return bytes;
}

// The content with a run of other bytes at the offset.
inline std::vector<uint8_t> Changed(std::vector<uint8_t> bytes, size_t offset, size_t count,
                                    uint32_t seed) {
  const std::vector<uint8_t> run = Content(seed, count);
  for (size_t i = 0; i < count && offset + i < bytes.size(); ++i) bytes[offset + i] = run[i];
  return bytes;
}

inline TDigest DigestOf(const std::vector<uint8_t>& bytes) {
  return MD5Buffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Every file below the folder, by its path relative to it, with its bytes.
inline std::map<std::string, std::vector<uint8_t>> TreeFiles(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  const std::filesystem::path base(ToOsPath(folder));
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(base, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string relative = it->path().lexically_relative(base).generic_string();
    if (it->is_directory())
      files[relative + "/"] = {};
    else
      files[relative] = FileBytes(FromOsPath(it->path().string()));
  }
  return files;
}

// Counts the runs of the delta tool and passes them on to it; FailAt makes the run of
// that number (from 1) fail instead.
class TCountingDeltaRunner {
 public:
  TCountingDeltaRunner() {
    SetDeltaRunnerForTests([this](bool encode, std::string_view source, std::string_view input,
                                  std::string_view output) {
      const int32_t run = ++runs_;
      {
        std::lock_guard<std::mutex> guard(lock_);
        (encode ? encodeInputs_ : decodeInputs_).emplace_back(input);
      }
      if (run == FailAt) throw Exception("delta tool failed");
      RunDeltaToolItself(encode, source, input, output);
    });
  }
  ~TCountingDeltaRunner() { SetDeltaRunnerForTests(nullptr); }

  int32_t Runs() const { return runs_.load(); }
  std::vector<std::string> Decodes() {
    std::lock_guard<std::mutex> guard(lock_);
    return decodeInputs_;
  }
  std::vector<std::string> Encodes() {
    std::lock_guard<std::mutex> guard(lock_);
    return encodeInputs_;
  }

  std::atomic<int32_t> FailAt{0};

 private:
  std::atomic<int32_t> runs_{0};
  std::mutex lock_;
  std::vector<std::string> encodeInputs_, decodeInputs_;  // guarded by lock_
};

}  // namespace zn::test
