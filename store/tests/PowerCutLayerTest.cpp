// The power-cut file layer of the crash helper: what a cut leaves is always one of the
// states a disk could hold (the image at the last sync with a subset of the later writes
// in their order, or all of them with the last torn), every fate occurs, and the banks'
// writes and syncs pass through the process's layer.
#include "store/tests/crashchild/PowerCutLayer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "store/standard/ZnStoreBank.h"
#include "store/standard/ZnsFileLayer.h"
#include "store/tests/StoreFilesFixture.h"

namespace zn {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

void Put(Bytes& image, int64_t offset, const Bytes& bytes, std::size_t count) {
  const std::size_t end = static_cast<std::size_t>(offset) + count;
  if (image.size() < end) image.resize(end, 0);
  std::copy_n(bytes.begin(), count, image.begin() + offset);
}

class PowerCutLayerTest : public test::StoreFilesTest {};

TEST_F(PowerCutLayerTest, ACutLeavesTheSyncedImageWithSomeLaterWritesOrTheLastTorn) {
  struct TWrite {
    int64_t Offset;
    Bytes Data;
  };
  // Synced: "0123456789". Then, unsynced: an overwrite, an append past the end, a write
  // into the middle.
  const Bytes synced = Text("0123456789");
  const std::vector<TWrite> later = {{2, Text("ab")}, {12, Text("WXYZ")}, {5, Text("mno")}};
  // Every state the disk may hold: each subset in order, and all with the last torn.
  std::set<Bytes> allowed;
  for (unsigned mask = 0; mask < (1u << later.size()); ++mask) {
    Bytes image = synced;
    for (std::size_t i = 0; i < later.size(); ++i)
      if (mask & (1u << i)) Put(image, later[i].Offset, later[i].Data, later[i].Data.size());
    allowed.insert(image);
  }
  for (std::size_t torn = 0; torn < later.back().Data.size(); ++torn) {
    Bytes image = synced;
    for (std::size_t i = 0; i + 1 < later.size(); ++i)
      Put(image, later[i].Offset, later[i].Data, later[i].Data.size());
    Put(image, later.back().Offset, later.back().Data, torn);
    allowed.insert(image);
  }
  const std::string path = Path("bank");
  int64_t lostAll = 0;
  int64_t kept = 0;
  int64_t torn = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    test::TPowerCutLayer layer(seed);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    layer.Write(fd, path, 0, synced.data(), static_cast<int64_t>(synced.size()));
    layer.Sync(fd, path);
    for (const TWrite& write : later)
      layer.Write(fd, path, write.Offset, write.Data.data(), static_cast<int64_t>(write.Data.size()));
    // The process reads back every write, synced or not.
    EXPECT_EQ(test::FileBytes(path).size(), 16u);
    const test::TPowerCutLayer::TCutCounts counts = layer.CutNow();
    ::close(fd);
    EXPECT_EQ(counts.Files, 1);
    EXPECT_EQ(counts.Lost + counts.Kept + counts.Torn, 3);
    const Bytes left = test::FileBytes(path);
    EXPECT_TRUE(allowed.count(left)) << std::string(left.begin(), left.end());
    lostAll += counts.Lost == 3;
    kept += counts.Kept > 0 && counts.Torn == 0;
    torn += counts.Torn;
  }
  EXPECT_GT(lostAll, 0);
  EXPECT_GT(kept, 0);
  EXPECT_GT(torn, 0);
}

TEST_F(PowerCutLayerTest, AFileWithoutADurableNameMayGoAndASyncedFileStays) {
  int32_t removed = 0;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    const std::string synced = Path("synced");
    const std::string fresh = Path("sub/fresh");
    ForceDirectories(Path("sub"));
    test::TPowerCutLayer layer(seed);
    int fd = ::open(synced.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    layer.Write(fd, synced, 0, "abc", 3);
    layer.Sync(fd, synced);
    ::close(fd);
    fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    layer.Created(fresh);
    layer.Write(fd, fresh, 0, "new", 3);
    layer.Sync(fd, fresh);
    ::close(fd);
    // The folder of the synced file is not the new file's: its name is still not durable.
    layer.FolderSynced(dir_);
    const test::TPowerCutLayer::TCutCounts counts = layer.CutNow();
    EXPECT_EQ(counts.Unnamed, 1);
    EXPECT_EQ(test::FileBytes(synced), Text("abc"));
    if (counts.Removed == 1) {
      EXPECT_FALSE(FileExists(fresh));
      ++removed;
    } else {
      EXPECT_EQ(test::FileBytes(fresh), Text("new"));
    }
    DeleteFile(fresh);
  }
  EXPECT_GT(removed, 0);
  EXPECT_LT(removed, 20);
}

// An armed layer cuts at its n-th operation, which does not happen, and is told the counts.
TEST_F(PowerCutLayerTest, AnArmedLayerCutsAtTheOperationItWasGiven) {
  const std::string path = Path("armed");
  test::TPowerCutLayer layer(7);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int32_t cuts = 0;
  layer.Arm(3, [&](const test::TPowerCutLayer::TCutCounts&) { ++cuts; });
  layer.Write(fd, path, 0, "abc", 3);  // 1
  layer.Sync(fd, path);                // 2
  layer.Write(fd, path, 3, "def", 3);  // 3: the cut, not written
  EXPECT_EQ(cuts, 1);
  EXPECT_EQ(test::FileBytes(path), Text("abc"));
  layer.Write(fd, path, 3, "ghi", 3);  // after the cut: written as usual, no second cut
  EXPECT_EQ(cuts, 1);
  ::close(fd);
}

// A bank writes, cuts and syncs through the process's layer: a cut after an unsynced write
// of a bank may lose it, a synced one stays.
TEST_F(PowerCutLayerTest, BanksWriteThroughTheProcesssLayer) {
  std::unique_ptr<TZnsCommunicator> comm = MakeComm(false, 1);
  test::TPowerCutLayer layer(3);
  SetStoreFileLayer(&layer);
  layer.Arm(0, nullptr);
  {
    auto bank = TZnStoreBank::Create<TZnBytesBank>(Path("b.znb"), *comm);
    bank->WriteAt("synced", 6, 0);
    bank->Flush();
    const int64_t afterSync = layer.Operations();
    EXPECT_GT(afterSync, 0) << "the creation, the in-use mark and the write were counted";
    bank->WriteAt("later!", 6, 6);
    EXPECT_GT(layer.Operations(), afterSync);
    const test::TPowerCutLayer::TCutCounts counts = layer.CutNow();
    EXPECT_EQ(counts.Files, 1);
    EXPECT_EQ(counts.Unnamed, 0) << "a new bank's folder is synced before it is used";
  }
  SetStoreFileLayer(nullptr);
  const Bytes file = test::FileBytes(Path("b.znb"));
  ASSERT_GE(file.size(), static_cast<std::size_t>(kBankHeaderSize) + 6);
  EXPECT_EQ(Bytes(file.begin() + kBankHeaderSize, file.begin() + kBankHeaderSize + 6), Text("synced"));
}

}  // namespace
}  // namespace zn
