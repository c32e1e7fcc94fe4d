// The declaration file keeper: background saves, skipped saves, cancellation by a holder
// of the metadata lock, failures handed to the next waiter, and the file helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omFileMetaDeclKeeper.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"

namespace zn {
namespace {

using test::AddAttr;
using test::AddStandardTypes;
using test::AddType;
using test::CellBytes;
using test::Cp;
using test::ErrorOf;
using test::Eventually;
using test::FileBytes;

using namespace std::chrono_literals;

class FileMetaDeclKeeperTest : public test::FuncRegistryTest {
 protected:
  void SetUp() override {
    FuncRegistryTest::SetUp();
    // The temporary file serves to obtain a unique name; it is deleted and a folder of that name
    // takes its place.
    dir_ = CreatePrivateTempFile("", "k", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    // The "meta" folder is deliberately not made here, so the first save has to create it.
    file_ = dir_ + "/meta/MetaLocal.xml";
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the test.
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
    FuncRegistryTest::TearDown();
  }

  // The standard types and one class with an attribute, under the given change stamp.
  static std::unique_ptr<TDeclaration> Make(const std::string& version) {
    auto d = std::make_unique<TDeclaration>();
    AddStandardTypes(*d);
    // Tests reach this class as GetType(32) and its attribute as GetAttr(1), so what is added
    // here, and in what order, has to keep those numbers.
    AddAttr(*AddType(*d, Cp("Товар"), tkClass, {31}), Cp("Имя"), d->Types().StringType());
    d->Version = version;
    d->SetPropObject(CellObjCreate(0));  // as a loaded declaration has it
    return d;
  }
  // The expected file content, serialised in memory. Comparing it with the file works because
  // equal declarations give equal bytes.
  static std::vector<uint8_t> Container(const TDeclaration& d) {
    TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(d));
    return CellBytes(obj.get());
  }
  std::filesystem::file_time_type FileTime() const {
    return std::filesystem::last_write_time(ToOsPath(file_));
  }
  std::string StoredVersion() const {
    // A separate keeper reads the file, so the answer does not depend on what the keeper under
    // test remembers.
    TFileMetaDeclKeeper reader(file_);
    return reader.ReadVersion();
  }

  std::string dir_;
  std::string file_;
};

TEST_F(FileMetaDeclKeeperTest, ASaveWritesTheContainerAndASaveOfTheSameVersionWritesNothing) {
  TFileMetaDeclKeeper keeper(file_);
  std::unique_ptr<TDeclaration> d = Make("{A}");
  keeper.Save(*d);
  // The save runs in the background, so the file may be examined only after this wait.
  keeper.WaitSaved();
  EXPECT_FALSE(keeper.IsSaving());
  EXPECT_TRUE(keeper.Exists());
  const std::vector<uint8_t> written = FileBytes(file_);
  EXPECT_EQ(written, Container(*d)) << "one packed cell object";
  EXPECT_EQ(keeper.ReadVersion(), "{A}");
  TCellPtr stored(keeper.LoadCellObj());
  EXPECT_EQ(CellBytes(stored.get()), written);
  // A round trip: the declaration loaded from the file must serialise to the same bytes again.
  EXPECT_EQ(Container(*keeper.Load()), written);

  const auto time = FileTime();
  // Lets the clock move on, so that an unwanted rewrite would show as a later file time.
  std::this_thread::sleep_for(20ms);
  // Alters the content but not Version. The save below must still write nothing, which shows that
  // the stamp alone decides.
  AddAttr(*d->GetType(32), "changed", d->Types().StringType());  // same stamp: same state
  keeper.SaveAndWait(*d, true);
  EXPECT_FALSE(keeper.IsSaving());
  EXPECT_EQ(FileBytes(file_), written);
  EXPECT_EQ(FileTime(), time);

  // With a new stamp the save goes through, and the attribute added above reaches the file with
  // it.
  d->Version = "{B}";
  keeper.SaveAndWait(*d, true);
  EXPECT_EQ(FileBytes(file_), Container(*d));
}

TEST_F(FileMetaDeclKeeperTest, WithoutAFileThereIsNothingToLoad) {
  TFileMetaDeclKeeper keeper(file_);
  EXPECT_FALSE(keeper.Exists());
  // Load raises when there is no file, while the other readers answer with an empty version or
  // null.
  EXPECT_EQ(ErrorOf([&] { keeper.Load(); }), "Переданы пустые метаданные"_cp);
  EXPECT_EQ(keeper.ReadVersion(), "");
  EXPECT_EQ(keeper.LoadCellObj(), nullptr);
  EXPECT_EQ(TFileMetaDeclKeeper::LoadCellObjFromFile(file_), nullptr);

  // The first save of a declaration without stamp is written all the same.
  std::unique_ptr<TDeclaration> d = Make("");
  // The missing file reads as version "" and so does this declaration. Equal stamps must not make
  // the keeper skip the save while no file exists.
  keeper.SaveAndWait(*d, true);
  EXPECT_EQ(FileBytes(file_), Container(*d));

  // A file beyond the size of a cell object is refused by the reader.
  test::WriteBytes(file_, std::vector<uint8_t>(CELL_MAX_SIZE + 1, 0));
  EXPECT_EQ(ErrorOf([&] { keeper.Load(); }),
            "Размер загружаемого объекта превышает допустимый размер для ячейки"_cp);
}

TEST_F(FileMetaDeclKeeperTest, AFailedSaveReachesTheNextWaiterOnceAndTheKeeperGoesOn) {
  TFileMetaDeclKeeper keeper(file_);
  std::unique_ptr<TDeclaration> good = Make("{GOOD}");
  keeper.SaveAndWait(*good, true);
  const std::vector<uint8_t> before = FileBytes(file_);

  std::unique_ptr<TDeclaration> bad = Make("{BAD}");
  // The format keeps this field in 16 bits, at most 65535, so 70000 makes the serialisation fail
  // in the background.
  bad->GetType(32)->Attrs()->GetAttr(1)->ElementCount = 70000;
  const std::string error =
      "Метаданные не сохранены: Товар.Имя, поле ElementCount = 70000 не умещается в 16 бит "
      "формата метаданных"_cp;
  keeper.Save(*bad);
  EXPECT_EQ(ErrorOf([&] { keeper.WaitSaved(); }), error);
  EXPECT_EQ(ErrorOf([&] { keeper.WaitSaved(); }), "<no error>") << "raised once";
  EXPECT_EQ(FileBytes(file_), before) << "the old file stays";
  const std::vector<std::string> lines = rec_.Lines("znbTasks");
  // Two waits but one line: the log is written for the failed save, not for each waiter.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Метаданные не сохранены в файл "_cp + file_ + ": " + error);

  // Without waiting, an earlier failure comes with the next save, which goes on.
  // Each save is let fail before the next one, so that none cancels another.
  keeper.SaveAndWait(*bad, false);
  ASSERT_TRUE(Eventually([&] { return !keeper.IsSaving(); })) << "the first bad save never ended";
  // Raises the failure of the first bad save and still starts the second one, whose own failure
  // then waits for the next call.
  EXPECT_EQ(ErrorOf([&] { keeper.SaveAndWait(*bad, false); }), error) << "the first bad save";
  ASSERT_TRUE(Eventually([&] { return !keeper.IsSaving(); })) << "the second bad save never ended";
  // The file already carries {GOOD}, so without a new stamp this save would be skipped and the
  // check at the end would prove nothing.
  good->Version = "{GOOD2}";
  EXPECT_EQ(ErrorOf([&] { keeper.SaveAndWait(*good, false); }), error);
  // Called outside ErrorOf: an error still pending here would fail the test, so it also shows that
  // the failure was used up.
  keeper.WaitSaved();
  EXPECT_EQ(keeper.ReadVersion(), "{GOOD2}");
}

TEST_F(FileMetaDeclKeeperTest, AHolderOfTheMetadataLockCancelsAndTheLastOfTwoSavesIsWritten) {
  TFileMetaDeclKeeper keeper(file_);
  std::unique_ptr<TDeclaration> first = Make("{FIRST}");
  std::unique_ptr<TDeclaration> second = Make("{SECOND}");
  std::recursive_mutex& lock = *MetadataCriticalSection();
  // While the test holds this lock the background save cannot get to the declaration, so it is
  // certain to be still running when it is cancelled.
  lock.lock();
  keeper.Save(*first);
  EXPECT_TRUE(keeper.IsSaving());
  keeper.CancelSave();  // the thread waits for the lock and must see the cancel
  EXPECT_FALSE(keeper.IsSaving());
  EXPECT_FALSE(keeper.Exists());

  keeper.Save(*first);
  keeper.Save(*second);  // cancels the first
  // Must come before WaitSaved; otherwise the test would wait for a thread that waits for this
  // lock.
  lock.unlock();
  keeper.WaitSaved();
  EXPECT_EQ(StoredVersion(), "{SECOND}");
}

TEST_F(FileMetaDeclKeeperTest, DestroyingTheKeeperWaitsForTheRunningSave) {
  // Held by pointer, so that another thread can run the destructor while this one keeps the
  // metadata lock.
  auto keeper = std::make_unique<TFileMetaDeclKeeper>(file_);
  std::unique_ptr<TDeclaration> d = Make("{D}");
  std::recursive_mutex& lock = *MetadataCriticalSection();
  lock.lock();
  keeper->Save(*d);
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    keeper.reset();
    destroyed = true;
  });
  std::this_thread::sleep_for(50ms);
  // EXPECT rather than ASSERT: leaving the test here would destroy a joinable thread, which ends
  // the process, and would keep the lock held.
  EXPECT_FALSE(destroyed.load());
  lock.unlock();
  destroyer.join();
  // The stamp in the file shows that the destructor let the save finish instead of cancelling it.
  EXPECT_EQ(StoredVersion(), "{D}");
}

TEST_F(FileMetaDeclKeeperTest, ContainersGoToAndFromTheFileAsTheyAre) {
  std::unique_ptr<TDeclaration> d = Make("{C}");
  TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(*d));
  const std::vector<uint8_t> bytes = CellBytes(obj.get());
  {
    // The keeper is destroyed at the end of this scope, which waits for any running save, so the
    // file can be read straight after it.
    TFileMetaDeclKeeper keeper(file_);
    keeper.SaveCellObj(obj.get());
    EXPECT_EQ(CellBytes(obj.get()), bytes) << "the caller's object stays";
  }
  EXPECT_EQ(FileBytes(file_), bytes);
  TCellPtr loaded(TFileMetaDeclKeeper::LoadCellObjFromFile(file_));
  EXPECT_EQ(CellBytes(loaded.get()), bytes);

  const std::string other = dir_ + "/a/b/Meta.zno";
  // The static helper needs no keeper and no wait: the file is complete when it returns.
  TFileMetaDeclKeeper::SaveToFile(*d, other);
  EXPECT_EQ(FileBytes(other), bytes) << "missing folders are made";
}

}  // namespace
}  // namespace zn
