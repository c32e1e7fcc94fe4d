// The two old form stores: where the registry store and the file store keep their
// records and resources, which names count as configurations, the registry store's
// write of an equal cell, and the file store's compaction after a delete.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/ZnRegistry.h"
#include "foundation/platform/FileSystem.h"
#include "shell/scenario/FormResMan_old.h"
#include "shell/scenario/tests/ScenarioFixture.h"

namespace zn::test {
namespace {

using Strings = std::vector<std::string>;

// A resource of random bytes that does not compress, so that it weighs in the file.
PCell Heavy(int32_t size, unsigned seed) {
  // The engine's sequence for a given seed is fixed by the standard, so each run gets the same
  // bytes and the size checks on the file are repeatable.
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return CellCreate(CELL_NONE, bytes.data(), size);
}

// Reads the registry directly and not through the store, so the tests pin the key and value names
// themselves. A key that cannot be opened counts as holding no value.
bool RegValueExists(const std::string& key, const std::string& name) {
  const int32_t h = ZnRegOpenKey(0, key);
  if (h == -1) return false;
  TRegValueInfo info;
  const bool exists = ZnRegValueInfo(h, name, &info);
  ZnRegCloseKey(h);
  return exists;
}

class FormResManOldTest : public ScenarioFixture {};

TEST_F(FormResManOldTest, TheRegistryStoreKeepsRecordsAndResourcesUnderItsRoot) {
  TFROldStoreReg store("Root");
  PutOldConf(store, "G1", "Первая"_cp, "Forms", 3);
  PutOldRes(store, "G1", *c_, 4, Marked(44));

  EXPECT_TRUE(RegValueExists("Root", "G1_conf"));
  // The resource sits two keys below the root, by configuration GUID and then type id, and its
  // value name is the form index alone.
  EXPECT_TRUE(RegValueExists(Format("Root\\G1\\%d", {c_->IDT}), "4"));
  EXPECT_TRUE(store.ResExists(c_->IDT, 4, "G1"));
  EXPECT_FALSE(store.ResExists(c_->IDT, 3, "G1"));
  EXPECT_EQ(MarkOf(TCellPtr(store.ReadRes(c_->IDT, 4, "G1")).get()), 44);
  EXPECT_FALSE(TCellPtr(store.ReadRes(c_->IDT, 4, "G2")));
  EXPECT_FALSE(RegValueExists("Root", "G2")) << "a read adds no key";

  std::unique_ptr<TFROldConfiguration> conf = store.LoadConfiguration("G1");
  EXPECT_EQ(conf->Name, "Первая"_cp);
  EXPECT_EQ(conf->GUID, "G1");
  EXPECT_EQ(conf->ParentGUID, "Forms");
  EXPECT_EQ(conf->Type, 3);
  // A missing configuration raises, while a missing resource, as read above, only gives an empty
  // pointer.
  EXPECT_ANY_THROW(store.LoadConfiguration("G2"));

  store.DeleteRes(c_->IDT, 4, "G1");
  EXPECT_FALSE(store.ResExists(c_->IDT, 4, "G1"));
  store.DeleteConfiguration("G1");
  Strings guids;
  store.ListConfigurations(guids);
  EXPECT_TRUE(guids.empty());
}

TEST_F(FormResManOldTest, WritingAnEqualCellLeavesTheRegistryFileAlone) {
  TFROldStoreReg store("Root");
  PutOldRes(store, "G1", *a_, 1, Marked(1));
  // The snapshot is taken after the first write, so the comparison covers the second one alone.
  // The later write of mark 2 shows that a differing cell still gets through.
  const Bytes before = FileBytes(Path("zn.znr"));
  PutOldRes(store, "G1", *a_, 1, Marked(1));
  EXPECT_EQ(FileBytes(Path("zn.znr")), before);
  PutOldRes(store, "G1", *a_, 1, Marked(2));
  EXPECT_EQ(MarkOf(TCellPtr(store.ReadRes(a_->IDT, 1, "G1")).get()), 2);
}

TEST_F(FormResManOldTest, OnlyNamesOfOnePartBeforeTheSuffixAreConfigurations) {
  TCellPtr cell(IntToCell(1));
  TFROldStoreReg reg("Root");
  PutOldConf(reg, "x", "x", "", 0);
  {
    TZnRegistry root("Root");
    // These miss the pattern in three ways: two parts before the suffix, a character after it, and
    // no name in front of it. Only the x_conf written by the store may be listed.
    for (const char* name : {"x_y_conf", "x_confz", "_conf"}) root.WriteCell(name, cell.get());
  }
  Strings fromReg;
  reg.ListConfigurations(fromReg);
  EXPECT_EQ(fromReg, Strings{"x"});

  const std::string file = Path("old.stg");
  {
    TFROldStoreGPSS store(file);
    PutOldConf(store, "x", "x", "", 0);
  }
  {
    // The storage opens the file after the store's scope has closed it, and is closed in turn
    // before the store opens it again.
    TStructuredStorage storage(file);
    // The same near misses as in the registry, plus a name without the extension.
    for (const char* name : {"\\x_y_conf.zno", "\\x_conf.znoz", "\\x_conf", "\\_conf.zno"})
      storage.WriteFile(name, cell.get(), CellGetSize(cell.get()));
  }
  TFROldStoreGPSS store(file);
  Strings fromFile;
  store.ListConfigurations(fromFile);
  EXPECT_EQ(fromFile, Strings{"x"});
}

TEST_F(FormResManOldTest, TheFileStoreKeepsWholeCellsAndCompactsAfterADelete) {
  const std::string file = Path("old.stg");
  {
    TFROldStoreGPSS store(file);
    PutOldConf(store, "G1", "Первая"_cp, "", 0);
    // The bytes do not compress, so deleting this resource can free about 400000 bytes, well above
    // the 300000 the file must shrink by.
    PutOldRes(store, "G1", *c_, 2, Heavy(400000, 1));
    PutOldRes(store, "G1", *c_, 3, Marked(33));
  }
  {
    TStructuredStorage storage(file);
    EXPECT_TRUE(storage.FileExists("\\G1_conf.zno"));
    EXPECT_TRUE(storage.FileExists(Format("\\G1\\%d\\3_res.zno", {c_->IDT})));
    TCellPtr made(Marked(33));
    EXPECT_EQ(*storage.ReadFile(Format("\\G1\\%d\\3_res.zno", {c_->IDT})), CellBytes(made.get()))
        << "one whole cell, header included";
  }
  const int64_t before = FileSizeOf(file);
  {
    TFROldStoreGPSS store(file);
    // The deletion comes before the reads because it is the next read that compacts. The resource
    // and the configuration that stay must come through that unchanged.
    store.DeleteRes(c_->IDT, 2, "G1");
    EXPECT_EQ(MarkOf(TCellPtr(store.ReadRes(c_->IDT, 3, "G1")).get()), 33);
    EXPECT_FALSE(store.ResExists(c_->IDT, 2, "G1"));
    EXPECT_EQ(store.LoadConfiguration("G1")->Name, "Первая"_cp);
  }
  EXPECT_LT(FileSizeOf(file), before - 300000) << "the read after the delete compacted";

  {
    TFROldStoreGPSS store(file);
    store.DeleteConfiguration("G1");
    Strings guids;
    store.ListConfigurations(guids);
    EXPECT_TRUE(guids.empty());
    // Form 3 was never deleted by itself; it goes with its configuration.
    EXPECT_FALSE(store.ResExists(c_->IDT, 3, "G1"));
  }
}

TEST_F(FormResManOldTest, ADamagedFileRecordRaises) {
  const std::string file = Path("old.stg");
  {
    TStructuredStorage storage(file);
    // Two bytes are less than the four of a cell header.
    storage.WriteFile("\\G1_conf.zno", "\x05\x00", 2);
    // The header claims 0x10, that is 16 bytes, but only 6 are stored.
    const uint8_t wrongSize[] = {0x10, 0x00, 0x00, CELL_NONE, 1, 2};
    storage.WriteFile(Format("\\G1\\%d\\1_res.zno", {a_->IDT}), wrongSize, sizeof wrongSize);
  }
  TFROldStoreGPSS store(file);
  Strings guids;
  store.ListConfigurations(guids);
  // Listing goes by the file name, so the damaged record still appears and only loading it raises.
  EXPECT_EQ(guids, Strings{"G1"});
  EXPECT_ANY_THROW(store.LoadConfiguration("G1"));
  EXPECT_ANY_THROW(TCellPtr(store.ReadRes(a_->IDT, 1, "G1")));
}

TEST_F(FormResManOldTest, AConfigurationOwnsItsChildren) {
  auto root = std::make_unique<TFROldConfiguration>();
  auto other = std::make_unique<TFROldConfiguration>();
  auto child = std::make_unique<TFROldConfiguration>();
  TFROldConfiguration* raw = child.get();
  // A null result means that the parent has taken the child over. The raw pointer stays valid for
  // as long as that parent keeps it.
  EXPECT_EQ(TFROldConfiguration::SetParent(std::move(child), root.get()), nullptr);
  ASSERT_EQ(root->Children().size(), 1u);
  EXPECT_EQ(raw->Parent(), root.get());

  // Moving it from one parent to the other takes it out of the first one's list.
  std::unique_ptr<TFROldConfiguration> taken(root->Children().front().get());
  EXPECT_EQ(TFROldConfiguration::SetParent(std::move(taken), other.get()), nullptr);
  EXPECT_TRUE(root->Children().empty());
  ASSERT_EQ(other->Children().size(), 1u);
  EXPECT_EQ(raw->Parent(), other.get());
  other.reset();  // frees the child with it
  root.reset();
}

}  // namespace
}  // namespace zn::test
