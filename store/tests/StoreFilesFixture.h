// What the tests of the standard store's files share: the store's start-up around all
// tests, a temporary folder, communicators with a known base GUID and the lines the
// store wrote to its log channel (through the recording logging library).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/LongJobMan.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/FoundationEnvironment.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "store/Store.h"
#include "store/standard/ZnsCommunicator.h"

namespace zn::test {

class StoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Store operations announce long jobs; the tests run without the job manager.
    SetLongJobManagerFolderForTests(PrivateTempDir());
  }
  void TearDown() override { SetLongJobManagerFolderForTests(""); }
};

// After the foundation's environment in every file that includes this header.
inline ::testing::Environment* const gStoreEnvironment =
    ::testing::AddGlobalTestEnvironment(new StoreEnvironment);

// The base GUID G of the cases.
inline const std::string kGuidG = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";

// The 100-byte packed cell object with id 9 of the record cases.
inline std::vector<uint8_t> SampleObjectBytes() {
  std::vector<uint8_t> bytes = HexBytes("64 00 00 64 00 00 00 00 5C 00 00 00 09 00 00 00");
  bytes.resize(100, 0);
  return bytes;
}

// The 32-byte transaction record of a journal case: no root, a 20-byte property record
// whose word 0 is the id.
inline std::vector<uint8_t> TransactionBytes(uint32_t id) {
  std::vector<uint8_t> bytes = HexBytes("20 00 00 64 00 00 00 00 18 00 00 00");
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(id >> (8 * i)));
  bytes.resize(32, 0);
  return bytes;
}

// Each case starts the store's module and finalises it, so that no case sees what another
// left in it.
class StoreFilesTest : public SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    dir_ = CreatePrivateTempFile("", "st", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    InitSysLog(0, dir_ + "/test.log", "");
    InitializeStore();
  }
  void TearDown() override {
    FinalizeStore();
    SysLogTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
  }

  // Cluster size 64 and 262144 clusters per bank unless a case says otherwise; the base
  // GUID is G.
  std::unique_ptr<TZnsCommunicator> MakeComm(bool readOnly = false, int32_t clusterSize = 64,
                                             int32_t clustersPerBank = 262144) {
    TZnSParams params;
    params.ReadOnly = readOnly;
    params.ClusterSize = clusterSize;
    params.ClustersPerBank = clustersPerBank;
    auto comm = std::make_unique<TZnsCommunicator>(params);
    comm->MatchBaseGUID(kGuidG);
    return comm;
  }

  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  std::string Folder(std::string_view name) const {
    std::string folder = Path(name);
    ForceDirectories(folder);
    return folder;
  }

  // The lines of the store files' channel.
  std::vector<std::string> Lines() const { return rec_.Lines("StandartZnStore"); }
  bool Logged(std::string_view line) const {
    const auto lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool LoggedStarting(std::string_view start) const {
    const auto lines = Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.compare(0, start.size(), start) == 0;
    });
  }

  // Every file of a folder with its bytes.
  static std::map<std::string, std::vector<uint8_t>> Snapshot(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<TDirEntry> entries;
    ListDirectory(folder, entries);
    for (const TDirEntry& entry : entries) {
      if (!entry.IsDir) files[entry.Name] = FileBytes(folder + "/" + entry.Name);
    }
    return files;
  }

  // The header text of a field, as it stands in the file.
  static std::string Field(const std::vector<uint8_t>& bytes, std::size_t offset,
                           std::size_t width) {
    if (offset + width > bytes.size()) return {};
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset + width));
  }
  static std::string Padded(std::string_view text, std::size_t width) {
    std::string field(text);
    field.resize(width, ' ');
    return field;
  }

  std::string dir_;
};

}  // namespace zn::test
