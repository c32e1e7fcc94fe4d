/*
 * Checks the blob store that keeps its blobs in folders and the store of local working copies,
 * largely by reading the files they leave on disk. BlobFolderTest gives each test a fresh root
 * folder and the log; one derived fixture starts a folder store on that root, the other a local
 * store in "Local" below it. Tests act through the store's methods and compare the results with
 * the exact bytes of the files. Some stop the store, delete or damage a file and start it again to
 * see what is rebuilt. Errors are compared in CP1251, log lines after conversion to UTF-8.
 */
#include "store/blobs/ZnFileBlobStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/Helpers.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/IniFiles.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "store/blobs/tests/BlobTestSupport.h"
#include "objectmodel/engine/values/omScalarAtoms.h"

namespace zn {
namespace {

using test::ErrorOf;

// The bytes are taken unchanged, so expected texts have to spell out the line ends as CR LF.
std::string Text(const std::string& path) {
  const std::vector<uint8_t> bytes = test::FileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

using test::ValueOf;

// A temporary root with the blob stores' channels open and the recording log bound.
class BlobFolderTest : public test::SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(0, "/tmp/blob-tests.log", "");
    RegisterZnBlobStore();
    RegisterZnFileBlobStore();
    // The temporary file only reserves a unique name; it is deleted so that a folder can be made
    // under that name.
    dir_ = CreatePrivateTempFile("", "b", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
  }
  // Derived fixtures stop their store before they call this, so the folder is removed when no
  // store works in it any more.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
    UnregisterZnFileBlobStore();
    UnregisterZnBlobStore();
    SysLogTest::TearDown();
  }
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  std::vector<std::string> LogLines(std::string_view channel) {
    std::vector<std::string> lines;
    for (const std::string& line : rec_.Lines(channel)) lines.push_back(Cp1251ToUtf8(line));
    return lines;
  }

  std::string dir_;
};

// Runs a folder store whose root is the temporary folder itself, so blobs lie in "blobs" and the
// check-out lists beside it.
class FileBlobStoreTest : public BlobFolderTest {
 protected:
  void SetUp() override {
    BlobFolderTest::SetUp();
    ASSERT_TRUE(ForceDirectories(Path("blobs")));
    store_.SetRootPath(dir_);
    store_.Start();
  }
  void TearDown() override {
    // Stop throws on a store that is not running, and a test may have stopped it already.
    if (store_.Started()) store_.Stop();
    BlobFolderTest::TearDown();
  }
  // Blobs 1..count, blob n with the content "v<n>".
  void AddBlobs(uint32_t count) {
    // The last argument 0 leaves the id to the store, and the check makes sure that blob n really
    // has the number n that the tests count on.
    for (uint32_t n = 1; n <= count; ++n) ASSERT_EQ(store_.AddBlob(ValueOf("v" + IntToStr(n)), 1, 0, 0), n);
  }
  std::string BlobDir(uint32_t id) { return store_.BlobFolder(id); }

  TZnFileBlobStore store_;
};

// The path has three levels: the first id of the group of 25, the first id of the group of five,
// and the id itself. For 7 these are 1, 6 and 7; for 25 they are 1, 21 and 25; 26 opens a new
// group on both levels.
TEST_F(FileBlobStoreTest, BlobFoldersGroupByFivesAndTwentyFives) {
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {1, "0000000001/0000000001/0000000001"},  {5, "0000000001/0000000001/0000000005"},
      {6, "0000000001/0000000006/0000000006"},  {7, "0000000001/0000000006/0000000007"},
      {25, "0000000001/0000000021/0000000025"}, {26, "0000000026/0000000026/0000000026"},
  };
  for (const auto& [id, sub] : cases) {
    EXPECT_EQ(TZnFileBlobStore::BlobSubPath(id), sub) << id;
    EXPECT_EQ(store_.BlobFolder(id), Path("blobs/" + sub)) << id;
  }
}

TEST_F(FileBlobStoreTest, FirstBlobOfAnEmptyStoreIsOneWithVersionOne) {
  EXPECT_EQ(store_.BlobCount(), 0u);
  // The moment has no milliseconds, because the caption file keeps whole seconds and the time is
  // compared for equality below.
  const TDateTime moment = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
  // An id of 77 is asked for, but this store numbers blobs itself and gives the first one 1.
  EXPECT_EQ(store_.AddBlob(ValueOf("hello"), 4, moment, 77), 1u);
  EXPECT_EQ(Text(BlobDir(1) + "/001"), "hello");
  std::string caption;
  store_.GetCaption(1, caption);
  EXPECT_EQ(caption, "не задано"_cp);
  EXPECT_EQ(store_.VersionCount(1), 1);
  EXPECT_EQ(store_.GetVersionUser(1, 1), 4);
  EXPECT_EQ(store_.GetVersionTime(1, 1), moment);
  const std::string ini = Text(BlobDir(1) + "/Caption.ini");
  // The section name is part of the format on disk, so its spelling has to stay as it is. The
  // version number in it is padded to three digits.
  EXPECT_NE(ini.find("[Verion001]\r\ntime=05.03.2024 14:07:09\r\nuser=4\r\n"), std::string::npos) << ini;

  store_.SetCaption(1, "Договор"_cp);
  store_.SetProp(1, "kind", "doc");
  store_.GetCaption(1, caption);
  EXPECT_EQ(caption, "Договор"_cp);
  // Property names are found without regard to case, and an unknown one gives an empty string.
  EXPECT_EQ(store_.GetProp(1, "KIND"), "doc");
  EXPECT_EQ(store_.GetProp(1, "other"), "");
}

TEST_F(FileBlobStoreTest, MissingFolderCountsButIsSkippedByEnumeration) {
  AddBlobs(3);
  RemoveDirEx(BlobDir(2));
  // The count is the highest id and not the number of folders, so losing blob 2 leaves it at 3.
  EXPECT_EQ(store_.BlobCount(), 3u);
  std::vector<uint32_t> seen;
  uint32_t id = 0;
  while (store_.NextBlob(id)) seen.push_back(id);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 3}));
  // AllBlobs lists the numbers up to the count, the lost 2 included. A caller that needs existing
  // blobs has to use NextBlob or BlobExists.
  EXPECT_EQ(store_.AllBlobs(), (TZnBlobIdList{1, 2, 3}));
  EXPECT_FALSE(store_.BlobExists(2));
  EXPECT_TRUE(store_.BlobExists(3));
}

TEST_F(FileBlobStoreTest, FolderNotANumberFailsWithTheConversionError) {
  // Folder names are converted to numbers to find the highest id, so a foreign name makes the
  // count fail instead of being passed over.
  ASSERT_TRUE(ForceDirectories(Path("blobs/zzz")));
  EXPECT_THROW(store_.BlobCount(), EConvertError);
}

TEST_F(FileBlobStoreTest, CheckOutListIsKeptTwiceAndRebuiltWhenACopyIsLost) {
  AddBlobs(12);
  store_.CheckOut(12, 5, 0);
  // A line holds the user and then the blob, each padded to eleven digits.
  const std::string line = "00000000005->00000000012\r\n";
  EXPECT_EQ(Text(Path("checkedout.txt")), line);
  EXPECT_EQ(Text(Path("checkedout.txt2")), line);
  EXPECT_EQ(store_.CheckedOutByUser(5), (TZnBlobIdList{12}));
  EXPECT_EQ(store_.CheckedOutByUser(6), TZnBlobIdList{});

  // The content is unchanged and adds no version, but the check-in still takes the line out of
  // both copies.
  store_.CheckIn(12, ValueOf("v12"), 0);
  EXPECT_EQ(Text(Path("checkedout.txt")), "");
  EXPECT_EQ(Text(Path("checkedout.txt2")), "");

  store_.CheckOut(3, 7, 0);
  store_.Stop();
  // The copy is deleted while the store is stopped, because Start is the step that compares and
  // restores the lists.
  ASSERT_TRUE(DeleteFile(Path("checkedout.txt2")));
  store_.Start();
  EXPECT_EQ(store_.CheckedOutList(), (TZnBlobIdList{3}));
  EXPECT_EQ(Text(Path("checkedout.txt")), "00000000007->00000000003\r\n");
  EXPECT_EQ(Text(Path("checkedout.txt2")), Text(Path("checkedout.txt")));
}

TEST_F(FileBlobStoreTest, DamagedListLinesAreRebuiltFromTheCaptionFiles) {
  AddBlobs(2);
  store_.CheckOut(2, 9, 0);
  store_.Stop();
  // Both files get the same junk, so the copies agree with each other. The list has to be rebuilt
  // because its lines cannot be read, not because the copies differ.
  const std::vector<uint8_t> junk = {'x', 'y', '\r', '\n'};
  test::WriteBytes(Path("checkedout.txt"), junk);
  test::WriteBytes(Path("checkedout.txt2"), junk);
  store_.Start();
  EXPECT_EQ(store_.CheckedOutByUser(9), (TZnBlobIdList{2}));
  EXPECT_EQ(Text(Path("checkedout.txt2")), "00000000009->00000000002\r\n");
}

TEST_F(FileBlobStoreTest, RefusalsChangeNothing) {
  AddBlobs(1);
  store_.SetCaption(1, "a");
  store_.CheckOut(1, 5, 0);
  EXPECT_EQ(ErrorOf([&] { store_.CheckOut(1, 6, 0); }), "ресурс [a] уже забран"_cp);
  // The user passed is 5, the holder of the check-out, and the call is refused even so.
  EXPECT_EQ(ErrorOf([&] { store_.AddVersion(1, ValueOf("new"), 0, 5); }),
            "невозможно добавить состояние для занятого ресурса [a]"_cp);
  EXPECT_EQ(store_.GetCheckOutUser(1), 5);
  EXPECT_EQ(store_.VersionCount(1), 1);
  store_.CancelCheckOut(1);
  EXPECT_EQ(store_.GetCheckOutUser(1), 0);
  // After a cancel the user is 0 and the time 0.0, the two values that mark a free blob.
  EXPECT_EQ(store_.GetCheckOutTime(1), 0.0);
  EXPECT_EQ(ErrorOf([&] { store_.CheckIn(1, ValueOf("new"), 0); }),
            "невозможно выполнить check in для свободного ресурса [a]"_cp);
  EXPECT_EQ(ErrorOf([&] { store_.CancelCheckOut(1); }),
            "невозможно выполнить Check Cancel для свободного ресурса [a]"_cp);
  EXPECT_EQ(store_.VersionCount(1), 1);
  EXPECT_EQ(store_.CheckedOutList(), TZnBlobIdList{});
}

TEST_F(FileBlobStoreTest, UnchangedContentAddsNoVersion) {
  AddBlobs(1);
  store_.CheckOut(1, 5, 0);
  store_.CheckIn(1, ValueOf("v1"), 0);
  EXPECT_FALSE(store_.IsCheckedOut(1));
  EXPECT_EQ(store_.VersionCount(1), 1);
  // A result of 0 means that no version was added, because the content equals the last one.
  EXPECT_EQ(store_.AddVersion(1, ValueOf("v1"), 0, 5), 0);

  store_.CheckOut(1, 5, 0);
  store_.CheckIn(1, ValueOf("v2"), 0);
  EXPECT_EQ(store_.LastVersionNumber(1), 2);
  EXPECT_EQ(store_.GetVersionUser(1, 2), 5);

  auto blob = store_.Blob(1);
  // Version 2 is the last one already, so restoring it does nothing and gives 0.
  EXPECT_EQ(blob->RestoreVersion(2, 8, 0), 0);
  // Restoring does not roll back: the content of version 1 is added as a new version 3, under the
  // user who restored it.
  EXPECT_EQ(blob->RestoreVersion(1, 8, 0), 3);
  std::string text;
  store_.LastVersionText(1, text);
  EXPECT_EQ(text, "v1");
  EXPECT_EQ(store_.GetVersionUser(1, 3), 8);
}

TEST_F(FileBlobStoreTest, TimeZeroIsStoredAsNow) {
  // TDateTime counts days, so 2.0 / 86400 is two seconds. The margin is needed because stored
  // times lose their fraction of a second and could fall just before the moment measured here.
  const TDateTime before = Now() - 2.0 / 86400;
  AddBlobs(1);
  store_.CheckOut(1, 5, 0);
  const TDateTime after = Now() + 2.0 / 86400;
  for (TDateTime t : {store_.GetVersionTime(1, 1), store_.GetCheckOutTime(1)}) {
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
  }
}

TEST_F(FileBlobStoreTest, StartAndStopRefuseTheWrongState) {
  // The fixture has started the store already, so this is a second start.
  EXPECT_EQ(ErrorOf([&] { store_.Start(); }), "Work_Started");
  store_.Stop();
  EXPECT_EQ(ErrorOf([&] { store_.Stop(); }), "not Work_Started");
}

TEST_F(FileBlobStoreTest, VersionsPastNineHundredNinetyNineKeepTheirNumbers) {
  AddBlobs(1);
  // Writes version 999 directly, so the test need not add the ones between. The blob then has
  // versions 1 and 999, and the next two make four.
  store_.SetVersionValue(1, 999, ValueOf("v999"));
  EXPECT_EQ(store_.LastVersionNumber(1), 999);
  EXPECT_EQ(store_.AddVersion(1, ValueOf("v1000"), 0, 3), 1000);
  EXPECT_EQ(store_.AddVersion(1, ValueOf("v1001"), 0, 4), 1001);
  // Three digits are the least width and not a limit: version 1000 gets a file name of four.
  EXPECT_EQ(Text(BlobDir(1) + "/1000"), "v1000");
  EXPECT_EQ(store_.GetVersionUser(1, 1000), 3);
  EXPECT_EQ(store_.GetVersionUser(1, 1001), 4);
  EXPECT_NE(Text(BlobDir(1) + "/Caption.ini").find("[Verion1000]"), std::string::npos);
  // Listing order puts "1000" before "999"; numbers still come in order.
  EXPECT_EQ(store_.VersionCount(1), 4);
  // Indexes count from 1 and follow the numbers 1, 999, 1000, 1001, so index 2 is version 999. An
  // index past the end gives null.
  EXPECT_EQ(store_.VersionByIndex(1, 2)->Number(), 999);
  EXPECT_EQ(store_.VersionByIndex(1, 4)->Number(), 1001);
  EXPECT_EQ(store_.VersionByIndex(1, 5), nullptr);
  int32_t v = 999;
  EXPECT_TRUE(store_.NextVersion(1, v));
  EXPECT_EQ(v, 1000);
  store_.DeleteVersion(1, 1001);
  EXPECT_EQ(store_.LastVersionNumber(1), 1000);
}

TEST_F(FileBlobStoreTest, ConcurrentAddersGetDistinctVersions) {
  AddBlobs(1);
  constexpr int kThreads = 4;
  constexpr int kEach = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      // Every content is different, as in "t0-0" and "t3-14", so no addition is dropped as
      // unchanged.
      for (int i = 0; i < kEach; ++i) store_.AddVersion(1, ValueOf(Format("t%d-%d", {t, i})), 0, t + 1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(store_.VersionCount(1), 1 + kThreads * kEach);
  // 4 threads with 15 additions each and the first version make 61. With the count and the last
  // number both 61, no number was given twice and none was left out.
  EXPECT_EQ(store_.LastVersionNumber(1), 1 + kThreads * kEach);
}

TEST_F(FileBlobStoreTest, BaseImportAddsFreshBlobsOnce) {
  TZnFileBlobStore source;
  const std::string sourceRoot = Path("src");
  source.SetRootPath(sourceRoot);
  source.Start();
  ASSERT_TRUE(ForceDirectories(sourceRoot + "/blobs"));
  source.AddBlob(ValueOf("a1"), 1, 0, 0);
  source.AddVersion(1, ValueOf("a2"), 0, 1);
  source.AddBlob(ValueOf("b1"), 1, 0, 0);

  store_.ImportFrom(source);
  EXPECT_EQ(store_.BlobCount(), 2u);
  std::string text;
  store_.LastVersionText(1, text);
  EXPECT_EQ(text, "a2");
  // The source blob has two versions, but only its last content "a2" is taken over, as version 1
  // with user 0.
  EXPECT_EQ(store_.VersionCount(1), 1);
  EXPECT_EQ(store_.GetVersionUser(2, 1), 0);
  store_.ImportFrom(source);
  EXPECT_EQ(store_.BlobCount(), 2u);
  source.Stop();

  TZnFileBlobStore empty;
  // This root has no "blobs" folder at all, which counts as an empty source and not as an error.
  empty.SetRootPath(Path("none"));
  empty.Start();
  store_.ImportFrom(empty);
  empty.Stop();
  // The whole list is compared, so the two imports before this one must have logged nothing on the
  // channel.
  EXPECT_EQ(LogLines("ZnBlobStore"), std::vector<std::string>{"Нечего импортировать"});
}

TEST(BlobValueTest, ExternalAtomHoldsAZlibStream) {
  TZnBlobValue value;
  value.SetAsString("content of a version");
  const std::unique_ptr<TAtomExternal> atom = value.ToExternalAtom();
  ASSERT_GE(atom->GetSize(), 2);
  const auto* bytes = static_cast<const uint8_t*>(atom->GetData());
  // These two bytes are the usual header of a zlib stream.
  EXPECT_EQ(bytes[0], 0x78);
  EXPECT_EQ(bytes[1], 0x9C);
  TZnBlobValue back;
  back.LoadFromAtom(atom.get());
  EXPECT_TRUE(back.Equals(value));
  // A null atom is accepted and empties the value, so the earlier content does not stay behind.
  back.LoadFromAtom(nullptr);
  EXPECT_EQ(back.Size(), 0);
  // Two missing values count as the same, while a missing and a present one differ.
  EXPECT_TRUE(TZnBlobValue::SameValue(nullptr, nullptr));
  EXPECT_FALSE(TZnBlobValue::SameValue(&value, nullptr));
}

// --- Local working copies ----------------------------------------------------------------

class LocalBlobStoreTest : public BlobFolderTest {
 protected:
  void SetUp() override {
    BlobFolderTest::SetUp();
    store_ = std::make_unique<TZnFileLocalBlobStore>(Path("Local"));
    store_->Start();
  }
  void TearDown() override {
    // Stops without asking whether the store is running, so a test of this fixture has to leave it
    // started.
    store_->Stop();
    store_.reset();
    BlobFolderTest::TearDown();
  }
  std::string PathOf(int32_t user, uint32_t id) {
    std::string path;
    store_->GetPath(user, id, path);
    return path;
  }

  std::unique_ptr<TZnFileLocalBlobStore> store_;
};

TEST_F(LocalBlobStoreTest, ChecksumTellsWhetherTheCopyChanged) {
  // The folders are the user and then the blob, each padded to ten digits, and "datafile" is the
  // name until the copy is renamed.
  EXPECT_EQ(PathOf(5, 12), Path("Local/0000000005/0000000012/datafile"));
  EXPECT_FALSE(store_->Exists(5, 12));
  // A copy that does not exist does not count as modified.
  EXPECT_FALSE(store_->IsModified(5, 12));
  store_->SetValue(5, 12, ValueOf("abc"));
  EXPECT_EQ(Text(PathOf(5, 12)), "abc");
  EXPECT_EQ(Text(Path("Local/0000000005/0000000012/Caption.ini")), "[main]\r\ncrc=582\r\n\r\n");
  EXPECT_FALSE(store_->IsModified(5, 12));
  // Writes past the store, so the checksum recorded by SetValue stays that of "abc" and no longer
  // fits the file.
  test::WriteBytes(PathOf(5, 12), {'a', 'b', 'd'});
  EXPECT_TRUE(store_->IsModified(5, 12));
  store_->SetValue(5, 12, ValueOf("xyz"));
  EXPECT_FALSE(store_->IsModified(5, 12));
  std::string got;
  store_->GetValue(5, 12)->AsString(got);
  EXPECT_EQ(got, "xyz");
  ASSERT_TRUE(DeleteFile(Path("Local/0000000005/0000000012/Caption.ini")));
  // With the recorded checksum gone there is nothing to compare with, and the copy counts as
  // modified.
  EXPECT_TRUE(store_->IsModified(5, 12));
  store_->Delete(5, 12);
  EXPECT_FALSE(DirectoryExists(Path("Local/0000000005/0000000012")));
}

TEST_F(LocalBlobStoreTest, ReadOnlyCopyStaysReadOnly) {
  store_->SetValue(5, 12, ValueOf("abc"));
  store_->SetReadOnly(5, 12, true);
  EXPECT_TRUE(store_->IsReadOnly(5, 12));
  // SetValue replaces the content of a read-only copy and leaves the attribute set; the attribute
  // does not protect the copy from the store itself.
  store_->SetValue(5, 12, ValueOf("def"));
  EXPECT_TRUE(store_->IsReadOnly(5, 12));
  EXPECT_EQ(Text(PathOf(5, 12)), "def");
  store_->SetReadOnly(5, 12, false);
  EXPECT_FALSE(store_->IsReadOnly(5, 12));
}

TEST_F(LocalBlobStoreTest, RenamesOnlyToNamesInsideTheFolder) {
  store_->SetValue(5, 12, ValueOf("abc"));
  auto blob = store_->User(5)->Blob(12);
  blob->SetFileName("a.doc");
  std::string path;
  blob->GetPath(path);
  EXPECT_EQ(path, Path("Local/0000000005/0000000012/a.doc"));
  EXPECT_TRUE(blob->Exists());
  // The rename moves the file but keeps its content, so the recorded checksum still fits.
  EXPECT_FALSE(store_->IsModified(5, 12));
  // Refused are names with either kind of separator, the two dot names, the store's own
  // Caption.ini, some very short names and the empty one. A refusal does not throw; the file keeps
  // its name.
  for (const char* bad : {"../x", "x/y", "a\\b", ".", "..", "Caption.ini", "ion.ini", "a", ""}) {
    blob->SetFileName(bad);
    blob->GetPath(path);
    EXPECT_EQ(path, Path("Local/0000000005/0000000012/a.doc")) << bad;
  }
  // This is where "../x" would have put the file: one level up, in the folder of the user.
  EXPECT_FALSE(FileExists(Path("Local/0000000005/x")));
  EXPECT_EQ(Text(Path("Local/0000000005/0000000012/Caption.ini")), "[main]\r\ncrc=582\r\n\r\n");
  // One log line for each of the nine refused names; the valid rename logs nothing.
  EXPECT_EQ(LogLines("ZnFileBlobStore").size(), 9u);
}

}  // namespace
}  // namespace zn
