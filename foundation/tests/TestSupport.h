// Helpers shared by the foundation's tests: a temporary folder fixture and byte dumps.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/FileSystem.h"

namespace zn::test {

// A fresh folder under the private temporary folder, removed with its files afterwards.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = CreatePrivateTempFile("", "t", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
  }
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  std::string dir_;
};

// A temporary folder for tests that also checks that no cell block is left behind.
class CellTempFolder : public TempFolder {
 protected:
  void TearDown() override {
    EXPECT_EQ(CellHeapBlockCount(), base_);
    TempFolder::TearDown();
  }
  int64_t base_ = CellHeapBlockCount();
};

// The message of the EZnException that f raises; the system's own refusals of these
// tests all leave the user flag clear.
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EZnException& e) {
    EXPECT_FALSE(e.UserError);
    return e.Message();
  }
  return "<no error>";
}

// What a call raised: its message and user-error flag; empty when it raised nothing.
struct TRaised {
  std::string Message;
  bool UserError = false;
};
template <typename F>
TRaised Raised(F&& body) {
  try {
    body();
  } catch (const EZnException& e) {
    return {e.what(), e.UserError};
  } catch (const std::exception& e) {
    return {e.what(), false};
  }
  return {};
}

// The message of the error of class E that f raises.
template <typename E>
std::string ErrorOfClass(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "<no error>";
}

// The lines of a string list, in order.
inline std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

// "26 00 00 64" -> the bytes.
inline std::vector<uint8_t> HexBytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

// The whole cell (header word's total size) as bytes; empty for nil.
inline std::vector<uint8_t> CellBytes(const uint8_t* cell) {
  if (!cell) return {};
  uint32_t size = (cell[0] | (cell[1] << 8) | (cell[2] << 16));
  return std::vector<uint8_t>(cell, cell + size);
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(ToOsPath(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(ToOsPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Polls the condition every few milliseconds until it holds or the time is up; answers
// whether it held. A test that waits for something to happen waits through this (or a
// handshake), never through a fixed sleep; the bound is only reached when it fails.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The result of f, which must end within the bound. A call that does not end leaves the
// test program no way to go on, so the program ends with a message instead of hanging
// the test run.
template <typename R>
R EndsWithin(std::chrono::seconds bound, std::function<R()> f) {
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
  std::future<R> result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (result.wait_for(bound) != std::future_status::ready) {
    std::fprintf(stderr, "FAILED: a call did not end within %lld s\n",
                 static_cast<long long>(bound.count()));
    std::_Exit(1);
  }
  return result.get();
}

// A zlib stream of n MiB of zeros, some 1,040 bytes a MiB (zlib's best ratio): one MiB
// deflated and flushed to a byte boundary with the history cleared gives the same bytes
// every time, so that segment is repeated, then the stream is ended with the Adler-32 of
// the whole. Made in a moment, where deflating the zeros would take seconds.
inline std::vector<uint8_t> ZerosStream(int mebibytes) {
  const std::vector<uint8_t> zeros(1 << 20, 0);
  std::vector<uint8_t> piece(1 << 16);
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, Z_BEST_COMPRESSION), Z_OK);
  auto run = [&](int flush, std::size_t inSize) {
    zs.next_in = const_cast<Bytef*>(zeros.data());
    zs.avail_in = static_cast<uInt>(inSize);
    zs.next_out = piece.data();
    zs.avail_out = static_cast<uInt>(piece.size());
    EXPECT_GE(deflate(&zs, flush), Z_OK);
    EXPECT_EQ(zs.avail_in, 0u);
    return std::vector<uint8_t>(piece.data(), piece.data() + piece.size() - zs.avail_out);
  };
  std::vector<uint8_t> stream = run(Z_FULL_FLUSH, zeros.size());  // header and the first MiB
  std::vector<uint8_t> segment = run(Z_FULL_FLUSH, zeros.size());
  std::vector<uint8_t> end = run(Z_FINISH, 0);  // the last block, then the Adler-32
  deflateEnd(&zs);
  EXPECT_EQ(end.size(), 6u);
  end.resize(end.size() - 4);
  for (int i = 1; i < mebibytes; ++i) stream.insert(stream.end(), segment.begin(), segment.end());
  stream.insert(stream.end(), end.begin(), end.end());
  const uLong mib = adler32(1, zeros.data(), static_cast<uInt>(zeros.size()));
  uLong sum = mib;
  for (int i = 1; i < mebibytes; ++i) sum = adler32_combine(sum, mib, 1 << 20);
  for (int shift : {24, 16, 8, 0}) stream.push_back(static_cast<uint8_t>(sum >> shift));
  return stream;
}

}  // namespace zn::test
