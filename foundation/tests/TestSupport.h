// Helpers shared by the foundation's tests: a temporary folder fixture and byte dumps.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

}  // namespace zn::test
