// The meta constructor with the declaration file keeper: the keeper tells a cancelled
// unwritten save apart, the next session writes such a commit itself, and a reload waits
// for a committed save outside a session but cancels it inside one.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"

namespace zn {
namespace {

using test::SavedBytes;

class MetaConstructorFileTest : public test::FuncRegistryTest {
 protected:
  void SetUp() override {
    FuncRegistryTest::SetUp();
    dir_ = CreatePrivateTempFile("", "mc", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    keeper_ = std::make_unique<TFileMetaDeclKeeper>(dir_ + "/Meta.zno");
  }
  void TearDown() override {
    ctor_.reset();
    keeper_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
    FuncRegistryTest::TearDown();
  }
  // The file's declaration as stored bytes.
  std::vector<uint8_t> FileBytes() {
    std::unique_ptr<TDeclaration> d = keeper_->Load();
    return SavedBytes(*d);
  }
  void Bind() {
    keeper_->SaveAndWait(*test::MakeSmallDeclaration(), true);
    ctor_ = std::make_unique<TMetaConstructor>();
    ctor_->SetKeeper(keeper_.get());
    ctor_->Reload(*keeper_, false);
  }
  TDeclaration& Decl() { return *ctor_->GetDeclaration(); }

  std::string dir_;
  std::unique_ptr<TFileMetaDeclKeeper> keeper_;
  std::unique_ptr<TMetaConstructor> ctor_;
};

TEST_F(MetaConstructorFileTest, TheKeeperTellsACancelledUnwrittenSave) {
  auto decl = test::MakeSmallDeclaration();
  {
    // While this thread holds the lock the save cannot serialise: the cancel stops it.
    std::lock_guard<std::recursive_mutex> hold(*MetadataCriticalSection());
    keeper_->Save(*decl);
    EXPECT_TRUE(keeper_->CancelSaveUnwritten());
    EXPECT_FALSE(keeper_->Exists());
    // Written in the calling thread instead, the state is no longer pending.
    TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(*decl));
    keeper_->SaveCellObj(obj.get());
    EXPECT_FALSE(keeper_->CancelSaveUnwritten());
  }
  decl->Version = "{0A1B2C3D-0000-4000-8000-000000000002}";
  keeper_->Save(*decl);
  keeper_->WaitSaved();
  EXPECT_FALSE(keeper_->CancelSaveUnwritten()) << "a finished save";
  EXPECT_EQ(keeper_->ReadVersion(), decl->Version);
  keeper_->Save(*decl);
  keeper_->WaitSaved();
  EXPECT_FALSE(keeper_->CancelSaveUnwritten()) << "a save skipped as already stored";
}

TEST_F(MetaConstructorFileTest, ARollbackAfterACancelledSaveReturnsToTheLastCommit) {
  Bind();
  // Held across both sessions, so that the commit's background save cannot get the lock
  // and is cancelled by the next session; inside that session the reload of the rollback
  // cancels too instead of waiting for a save that cannot run.
  std::lock_guard<std::recursive_mutex> hold(*MetadataCriticalSection());
  ctor_->BeginAlteration();
  Decl().GetType(32)->Name = "Склад"_cp;
  ctor_->EndAlteration(true);
  const std::vector<uint8_t> committed = SavedBytes(Decl());

  ctor_->BeginAlteration();
  EXPECT_EQ(FileBytes(), committed) << "the commit is in the file before anything changes";
  Decl().GetType(32)->Name = "Полка"_cp;
  ctor_->EndAlteration(false);
  EXPECT_EQ(Decl().GetType(32)->Name, "Склад"_cp);
  EXPECT_EQ(SavedBytes(Decl()), committed);
}

TEST_F(MetaConstructorFileTest, AReloadOutsideASessionWaitsForTheCommittedSave) {
  Bind();
  ctor_->BeginAlteration();
  Decl().GetType(32)->Name = "Склад"_cp;
  ctor_->EndAlteration(true);
  const std::string revision = Decl().Version;
  ctor_->Reload(*keeper_, false);
  EXPECT_EQ(Decl().Version, revision);
  EXPECT_EQ(Decl().GetType(32)->Name, "Склад"_cp);
  EXPECT_EQ(keeper_->ReadVersion(), revision);
}

TEST_F(MetaConstructorFileTest, SessionsFromTwoThreadsBothReachTheFile) {
  Bind();
  std::thread other([&] {
    for (int i = 0; i < 20; ++i) {
      ctor_->BeginAlteration();
      ctor_->EndAlteration(true);
    }
  });
  for (int i = 0; i < 20; ++i) {
    ctor_->BeginAlteration();
    ctor_->EndAlteration(true);
  }
  other.join();
  ctor_->WaitSaved();
  EXPECT_EQ(Decl().VersionNum, 7 + 40);
  EXPECT_EQ(keeper_->ReadVersion(), Decl().Version);
  EXPECT_TRUE(test::MetadataLockFree());
}

}  // namespace
}  // namespace zn
