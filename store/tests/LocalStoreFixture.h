// What the tests of the unitary stores, the simple data service and the personal
// object service share: the store's start-up and the recording logging library around
// each test, a temporary folder, the messages shown to the user, and blocks that carry
// a text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Helpers.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "store/Store.h"
#include "store/tests/ServiceTestSupport.h"
#include "store/tests/StoreFilesFixture.h"

namespace zn::test {

class LocalStoreTest : public SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    dir_ = CreatePrivateTempFile("", "ls", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    InitSysLog(0, dir_ + "/test.log", "");
    InitializeStore();
    TUiHooks hooks;
    hooks.ShowMessage = [this](std::string_view text) { shown_.emplace_back(text); };
    InstallUiHooks(hooks);
  }
  void TearDown() override {
    InstallUiHooks(TUiHooks{});
    FinalizeStore();
    SysLogTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
  }

  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // The lines of a channel, as UTF-8 for readable failures.
  std::vector<std::string> Lines(std::string_view channel) const {
    std::vector<std::string> lines;
    for (const std::string& line : rec_.Lines(channel)) lines.push_back(Cp1251ToUtf8(line));
    return lines;
  }
  bool Logged(std::string_view channel, std::string_view utf8Line) const {
    const auto lines = Lines(channel);
    return std::find(lines.begin(), lines.end(), utf8Line) != lines.end();
  }
  int CountLogged(std::string_view channel, std::string_view utf8Part) const {
    int count = 0;
    for (const std::string& line : Lines(channel))
      if (line.find(utf8Part) != std::string::npos) ++count;
    return count;
  }
  // The messages shown to the user, as UTF-8.
  std::vector<std::string> Shown() const {
    std::vector<std::string> shown;
    for (const std::string& text : shown_) shown.push_back(Cp1251ToUtf8(text));
    return shown;
  }

  // Every file below a folder, by its path relative to it, with its bytes.
  static std::map<std::string, std::vector<uint8_t>> Tree(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    const std::filesystem::path root(ToOsPath(folder));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const std::string relative = entry.path().lexically_relative(root).generic_string();
      files[relative] = entry.is_regular_file() ? FileBytes(entry.path().string())
                                                : std::vector<uint8_t>{'<', 'd', '>'};
    }
    return files;
  }

  // The UTF-8 text as CP1251.
  static std::string Cp(std::string_view utf8) { return Utf8ToCp1251(utf8); }

  std::string dir_;
  std::vector<std::string> shown_;
};

// A text block whose packed size is exactly size bytes (at least 49): the 32-byte record
// and a text at the root.
inline TCellPtr SizedBlock(uint32_t id, int32_t size) {
  TCellPtr block(MakeBlock(id, std::string(static_cast<std::size_t>(size - 49), 'x')));
  EXPECT_EQ(CellObjSize(block.get()), size);
  return block;
}

inline TCellPtr Block(uint32_t id, std::string_view text) {
  return TCellPtr(MakeBlock(id, text));
}

// A transaction record (a 20-byte property record) with its number.
inline TCellPtr TransactionRecord(uint32_t id) {
  TCellPtr record(CellObjCreate(20));
  PutU32(CellObjGetProps(record.get()), id);
  return record;
}

// Bytes from the offset of a byte vector.
inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, std::size_t offset,
                                  std::size_t count) {
  if (offset + count > bytes.size()) return {};
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                              bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

inline uint32_t U32At(const std::vector<uint8_t>& bytes, std::size_t offset) {
  return offset + 4 <= bytes.size() ? GetU32(bytes.data() + offset) : 0xDEADBEEF;
}

inline int64_t I64At(const std::vector<uint8_t>& bytes, std::size_t offset) {
  return offset + 8 <= bytes.size() ? GetI64(bytes.data() + offset) : -1;
}

}  // namespace zn::test
