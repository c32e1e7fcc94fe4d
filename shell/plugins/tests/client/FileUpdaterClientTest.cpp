// The file updater's client: what it asks the server, what it writes and where, and what
// it leaves to the updater program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/MD5.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "shell/plugins/tests/client/UpdateServerFixture.h"

namespace zn::test {
namespace {

using TRanges = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(UpdateClientTest, ChunksAreAtMostTenKilobytesAndTheFileIsPlacedWhole) {
  struct Case {
    size_t size;
    TRanges ranges;
  };
  const Case cases[] = {{10240, {{0, 10240}}},
                        {10241, {{0, 10240}, {10240, 1}}},
                        {0, {}},
                        {25000, {{0, 10240}, {10240, 10240}, {20480, 4520}}}};
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string name = "f" + std::to_string(c.size) + ".bin";
    server_->Put(name, Bytes(seed++, c.size));
    server_->Requests.clear();
    EXPECT_FALSE(Check());
    EXPECT_EQ(server_->Ranges(kUpdWholeChunk), c.ranges);
    EXPECT_EQ(ClientBytes(name), server_->Current(name));
    EXPECT_FALSE(FileExists(Client(name + "." + MD5ToHex(DigestOf(server_->Current(name))) + ".tmp")));
  }
  EXPECT_EQ(Record(), RecordOf(server_->List));
  EXPECT_EQ(notices_, 0);
  EXPECT_TRUE(started_.empty());
}

TEST_F(UpdateClientTest, NoListFromTheServerChangesNothing) {
  server_->HasList = false;
  EXPECT_FALSE(Check());
  EXPECT_EQ(server_->Commands(), std::vector<int32_t>{kUpdFileList});
  EXPECT_FALSE(FileExists(Client("files.lst")));
}

// Without a record the files on disk are measured: those equal to the server's are taken
// as they are, and when nothing differs no record is written.
TEST_F(UpdateClientTest, WithoutARecordFilesOnDiskEqualToTheServersAreKept) {
  server_->Put("sub\\a.bin", Bytes(1, 300));
  server_->Put("b.bin", Bytes(2, 40));
  ASSERT_TRUE(ForceDirectories(Client("sub")));
  WriteBytes(Client("sub/a.bin"), server_->Current("sub\\a.bin"));
  WriteBytes(Client("b.bin"), server_->Current("b.bin"));
  EXPECT_FALSE(Check());
  EXPECT_EQ(server_->Commands(), std::vector<int32_t>{kUpdFileList});
  EXPECT_FALSE(FileExists(Client("files.lst")));

  // One differs: only that one is fetched, and the record is the server's list in order.
  WriteBytes(Client("b.bin"), Bytes(3, 40));
  server_->Requests.clear();
  EXPECT_FALSE(Check());
  EXPECT_EQ(server_->Commands(), (std::vector<int32_t>{kUpdFileList, kUpdVersionInfo, kUpdWholeChunk}));
  EXPECT_EQ(server_->Requests[1].Name, "b.bin");
  EXPECT_EQ(ClientBytes("b.bin"), server_->Current("b.bin"));
  EXPECT_EQ(Record(), RecordOf(server_->List));
}

TEST_F(UpdateClientTest, InitFilesAreSuppliedOnlyWhenNeitherRecordedNorPresent) {
  server_->Put("first.ini", Bytes(1, 20), true);
  server_->Put("app.bin", Bytes(2, 20));
  // Present on disk (and so measured), other content: kept.
  WriteBytes(Client("first.ini"), Bytes(9, 5));
  EXPECT_FALSE(Check());
  EXPECT_EQ(ClientBytes("first.ini"), Bytes(9, 5));
  EXPECT_EQ(ClientBytes("app.bin"), server_->Current("app.bin"));

  // Recorded, even when missing now and changed on the server: not fetched; the non-init
  // file that changed is.
  DeleteFile(Client("first.ini"));
  server_->Put("first.ini", Bytes(3, 20), true);
  server_->Put("app.bin", Bytes(4, 20));
  server_->Requests.clear();
  EXPECT_FALSE(Check());
  EXPECT_FALSE(FileExists(Client("first.ini")));
  EXPECT_EQ(ClientBytes("app.bin"), server_->Current("app.bin"));
  for (const auto& request : server_->Requests) EXPECT_NE(request.Name, "first.ini");

  // Neither recorded nor present: supplied.
  WriteBytes(Client("files.lst"), {});
  server_->Requests.clear();
  EXPECT_FALSE(Check());
  EXPECT_EQ(ClientBytes("first.ini"), server_->Current("first.ini"));
}

TEST_F(UpdateClientTest, AKnownLocalVersionIsUpdatedThroughADelta) {
  ASSERT_TRUE(DeltaToolExists());
  std::vector<uint8_t> changed = Bytes(1, 50000);
  server_->Put("app.bin", changed);
  EXPECT_FALSE(Check());
  for (size_t i = 100; i < 200; ++i) changed[i] ^= 0x5A;
  server_->Put("app.bin", changed);
  server_->Requests.clear();
  EXPECT_FALSE(Check());
  EXPECT_EQ(server_->Commands()[1], kUpdVersionInfo);
  EXPECT_EQ(server_->Commands()[2], kUpdDeltaInfo);
  EXPECT_TRUE(server_->Ranges(kUpdWholeChunk).empty());
  ASSERT_FALSE(server_->Ranges(kUpdDeltaChunk).empty());
  EXPECT_LT(server_->Ranges(kUpdDeltaChunk).size(), 5u);
  EXPECT_EQ(ClientBytes("app.bin"), changed);
  EXPECT_EQ(Record(), RecordOf(server_->List));
  const std::string hex = MD5ToHex(DigestOf(changed));
  EXPECT_FALSE(FileExists(Client("app.bin." + hex + ".delta")));
  EXPECT_FALSE(FileExists(Client("app.bin." + hex + ".tmp")));
}

TEST_F(UpdateClientTest, TheWholeFileIsFetchedWhenTheLocalFileIsNotTheRecordedVersionOrNoToolIsFound) {
  server_->Put("app.bin", Bytes(1, 20000));
  EXPECT_FALSE(Check());
  server_->Put("app.bin", Bytes(2, 20000));
  // The file on disk was changed behind the record's back.
  WriteBytes(Client("app.bin"), Bytes(3, 20000));
  server_->Requests.clear();
  EXPECT_FALSE(Check());
  EXPECT_TRUE(server_->Ranges(kUpdDeltaChunk).empty());
  EXPECT_EQ(server_->Ranges(kUpdWholeChunk).size(), 2u);
  EXPECT_EQ(ClientBytes("app.bin"), server_->Current("app.bin"));

  // No delta tool in the program's folder or on the path.
  server_->Put("app.bin", Bytes(4, 20000));
  const char* path = std::getenv("PATH");
  const std::string saved = path != nullptr ? path : "";
  ASSERT_EQ(::setenv("PATH", Path("server").c_str(), 1), 0);
  const bool toolFound = DeltaToolExists();
  server_->Requests.clear();
  const bool cancelled = Check();
  ASSERT_EQ(::setenv("PATH", saved.c_str(), 1), 0);
  ASSERT_FALSE(toolFound);
  EXPECT_FALSE(cancelled);
  EXPECT_TRUE(server_->Ranges(kUpdDeltaChunk).empty());
  EXPECT_EQ(ClientBytes("app.bin"), server_->Current("app.bin"));
}

TEST_F(UpdateClientTest, NamesThatLeaveTheStartFolderAreSkipped) {
  for (const char* name : {"..\\x", "C:\\x", "/etc/x", "a\\..\\..\\x", "\\x", "a/b", "a\x01"})
    server_->Put(name, Bytes(1, 10));
  server_->Put("ok.bin", Bytes(2, 10));
  EXPECT_FALSE(Check());
  EXPECT_EQ(ClientBytes("ok.bin"), server_->Current("ok.bin"));
  for (size_t i = 1; i < server_->Requests.size(); ++i) EXPECT_EQ(server_->Requests[i].Name, "ok.bin");
  std::vector<std::string> top;
  for (const auto& entry : std::filesystem::directory_iterator(ToOsPath(dir_)))
    top.push_back(entry.path().filename().string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"client", "server"}));
}

// A download that is not the announced version is neither recorded nor placed.
TEST_F(UpdateClientTest, ADamagedDownloadIsDeletedAndRaises) {
  server_->Put("a.bin", Bytes(1, 100));
  EXPECT_FALSE(Check());
  server_->Put("c.bin", Bytes(3, 100));
  server_->Damage = true;
  EXPECT_EQ(ErrorOf([&] { Check(); }), "Файл обновления \"c.bin\" получен с ошибкой"_cp);
  EXPECT_FALSE(FileExists(Client("c.bin")));
  EXPECT_FALSE(FileExists(Client("c.bin." + MD5ToHex(DigestOf(Bytes(3, 100))) + ".tmp")));
  EXPECT_EQ(Record().find("c.bin"), std::string::npos);

  // A damaged delta fails in the delta tool; the file stays as it was, nothing is left.
  server_->Put("a.bin", Bytes(4, 100));
  server_->List.Items.pop_back();
  EXPECT_ANY_THROW(Check());
  EXPECT_EQ(ClientBytes("a.bin"), Bytes(1, 100));
  const std::string hex = MD5ToHex(DigestOf(Bytes(4, 100)));
  EXPECT_FALSE(FileExists(Client("a.bin." + hex + ".tmp")));
  EXPECT_FALSE(FileExists(Client("a.bin." + hex + ".delta")));

  // The record still names what is on disk, so the next check fetches both.
  server_->Put("c.bin", Bytes(3, 100));
  server_->Damage = false;
  EXPECT_FALSE(Check());
  EXPECT_EQ(ClientBytes("a.bin"), Bytes(4, 100));
  EXPECT_EQ(ClientBytes("c.bin"), Bytes(3, 100));
}

// A destination that cannot be replaced now waits for the updater program: the copy
// stays beside it, the login is cancelled, the notice shows and the updater is written
// out and started with the engine's path and the pairs.
TEST_F(UpdateClientTest, AFileInUseIsLeftToTheUpdaterProgram) {
  const std::vector<unsigned char> program{'#', '!', 'u', 'p', 'd', 0, 1, 2};
  SetUpdaterProgram(program);
  server_->Put("app.bin", Bytes(1, 100));
  server_->Put("lib.bin", Bytes(2, 100));
  EXPECT_FALSE(Check());
  server_->Put("app.bin", Bytes(3, 100));
  server_->Put("lib.bin", Bytes(4, 100));
  updater_->CanReplace = [this](const std::string& path) {
    return ToOsPath(path) != ToOsPath(Client("app.bin"));
  };
  WriteBytes(Client("updater.$$$"), {1});
  EXPECT_TRUE(Check());
  SetUpdaterProgram({});

  const std::string copy = Client("app.bin." + MD5ToHex(DigestOf(Bytes(3, 100))) + ".tmp");
  EXPECT_EQ(ClientBytes("app.bin"), Bytes(1, 100));
  EXPECT_EQ(FileBytes(copy), Bytes(3, 100));
  EXPECT_EQ(ClientBytes("lib.bin"), Bytes(4, 100));
  ASSERT_EQ(updater_->Pending.size(), 2u);
  EXPECT_EQ(ToOsPath(updater_->Pending[0]), ToOsPath(copy));
  EXPECT_EQ(ToOsPath(updater_->Pending[1]), ToOsPath(Client("app.bin")));
  EXPECT_EQ(notices_, 1);
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(ToOsPath(started_[0].Program), ToOsPath(Client("updater_1.$$$")));
  EXPECT_EQ(started_[0].Argv,
            (std::vector<std::string>{"updater_1.$$$", FromOsPath(ToOsPath(ExeFileName())),
                                      FromOsPath(ToOsPath(copy)),
                                      FromOsPath(ToOsPath(Client("app.bin")))}));
  EXPECT_EQ(started_[0].Folder, Path("client"));
  EXPECT_EQ(ClientBytes("updater_1.$$$"), std::vector<uint8_t>(program.begin(), program.end()));
  struct stat info {};
  ASSERT_EQ(::stat(ToOsPath(Client("updater_1.$$$")).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(Record(), RecordOf(server_->List));
}

TEST_F(UpdateClientTest, AFileHeldOpenOrRunningCannotBeReplacedInPlace) {
  WriteBytes(Client("free.bin"), {1});
  WriteBytes(Client("held.bin"), {2});
  EXPECT_TRUE(CanReplaceInPlace(Client("free.bin")));
  EXPECT_TRUE(CanReplaceInPlace(Client("missing.bin")));
  {
    std::ifstream held(ToOsPath(Client("held.bin")), std::ios::binary);
    ASSERT_TRUE(held.is_open());
    EXPECT_FALSE(CanReplaceInPlace(Client("held.bin")));
  }
  EXPECT_TRUE(CanReplaceInPlace(Client("held.bin")));
  // The running test program itself.
  EXPECT_FALSE(CanReplaceInPlace(ExeFileName()));
  EXPECT_FALSE(CanReplaceInPlace(Path("client")));
}

TEST_F(UpdateClientTest, AShortChunkRaisesAndLeavesNoCopy) {
  server_->Put("a.bin", Bytes(1, 100));
  server_->Short = true;
  EXPECT_EQ(ErrorOf([&] { Check(); }), "Сервер прислал неполный участок файла \"a.bin\""_cp);
  EXPECT_FALSE(FileExists(Client("a.bin")));
  EXPECT_FALSE(FileExists(Client("a.bin." + MD5ToHex(DigestOf(Bytes(1, 100))) + ".tmp")));
  EXPECT_FALSE(FileExists(Client("files.lst")));
}

}  // namespace
}  // namespace zn::test
