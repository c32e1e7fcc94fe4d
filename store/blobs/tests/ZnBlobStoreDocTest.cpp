// The document base and the blob store over it, each test in a database folder of its
// own, with the functional registry of the declarations' tests installed (the meta
// constructor builds the model's links through it).
#include "store/blobs/ZnBlobStoreDoc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "store/blobs/tests/BlobTestSupport.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/tests/RelationTestSupport.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "store/blobs/StoreBlobs.h"
#include "store/blobs/ZnBDoc.h"
#include "store/blobs/ZnFileBlobStore.h"

namespace zn {
namespace {

using test::ErrorOf;

// The outgoing functionals of the relation registry, made to pass values on and to write
// back what they are given, so that the engine can read and write the document base's
// values and lists through them.
template <typename Base>
class TWritingOut : public Base {
 public:
  std::unique_ptr<TOutResult> Calculate(const TOutCallRec& call) override {
    return test::PassValueOn(call);
  }
  void Reverse(TOutReverseExec& exec) override { test::WriteBackImpulse(exec); }
};

class TOutFunc_AtomEqual : public TWritingOut<test::TTestOutFunc> {
  ZN_CLASS(TOutFunc_AtomEqual, TOutgoingFunc)
};
class TOutFunc_ListEqual : public TWritingOut<test::TTestOutFunc> {
  ZN_CLASS(TOutFunc_ListEqual, TOutgoingFunc)
};
class TOutFunc_EqualWithKeyAndLogicLocker : public TWritingOut<test::TTestOutFunc> {
  ZN_CLASS(TOutFunc_EqualWithKeyAndLogicLocker, TOutgoingFunc)
};

// The base registry's constructor runs first, so these settings go on top of what it has set up.
// Ids 1, 2 and 17 are bound to the writing functionals above.
class TBlobFuncManager : public test::TRelationFuncManager {
 public:
  TBlobFuncManager() {
    InDecl(1).params.Add("=").acceptsSeveral = true;
    OutConfig<TOutFunc_AtomEqual>(1);
    OutConfig<TOutFunc_ListEqual>(2);
    OutConfig<TOutFunc_EqualWithKeyAndLogicLocker>(17).sourceParam = 1;
  }
};

using test::ValueOf;

class BlobStoreDocTest : public test::SysLogTest {
 protected:
  // The functional manager is in place before a test opens a store, because building the model's
  // links needs it.
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(0, "/tmp/blob-doc-tests.log", "");
    RegisterZnBlobStore();
    RegisterZnFileBlobStore();
    RegisterZnBlobStoreDoc();
    SetFuncManager(&functionals_);
    // CreatePrivateTempFile reserves a unique name by making a file. The file is deleted so that a
    // folder can take the same name.
    dir_ = CreatePrivateTempFile("", "bd", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
  }
  // The store goes first, while the functionals and the registrations it works with are still
  // there and before its database folder is removed. The rest is undone in the reverse order of
  // SetUp.
  void TearDown() override {
    store_.reset();
    SetFuncManager(nullptr);
    std::error_code ignored;
    // The overload with an error code does not throw on a file system error, so a failed cleanup
    // does not keep the unregistering below from running.
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
    UnregisterZnBlobStoreDoc();
    UnregisterZnFileBlobStore();
    UnregisterZnBlobStore();
    SysLogTest::TearDown();
  }
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  // Makes a new store on the same "znbdoc" path and starts it. The fixture owns the store, and the
  // reference is good until the next Open or TearDown.
  TZnBlobStoreDoc& Open() {
    store_ = std::make_unique<TZnBlobStoreDoc>();
    store_->SetRootPath(Path("znbdoc"));
    store_->Start();
    return *store_;
  }
  // The log holds CP1251 text. It is converted to UTF-8 here so that plain literals of this source
  // can be compared with it.
  std::vector<std::string> LogLines(std::string_view channel) {
    std::vector<std::string> lines;
    for (const std::string& line : rec_.Lines(channel)) lines.push_back(Cp1251ToUtf8(line));
    return lines;
  }
  // Compares whole lines, so a message with anything added before or after it does not match.
  bool Logged(std::string_view channel, std::string_view utf8) {
    for (const std::string& line : LogLines(channel))
      if (line == utf8) return true;
    return false;
  }
  std::string Caption(uint32_t id) {
    std::string text;
    store_->GetCaption(id, text);
    return Cp1251ToUtf8(text);
  }
  // Gives the bytes of the last version as they are, without the conversion that Caption makes.
  std::string LastText(uint32_t id) {
    std::string text;
    store_->LastVersionText(id, text);
    return text;
  }

  // Declared before store_, so it is destroyed after it; the function manager is only pointed to,
  // and it has to outlive the store that uses it.
  TBlobFuncManager functionals_;
  std::string dir_;
  std::unique_ptr<TZnBlobStoreDoc> store_;
};

TEST_F(BlobStoreDocTest, NewDatabaseHoldsTheModelAndReopensWithoutATransaction) {
  Open();
  {
    // The references into the base stay inside this block, because the store is stopped right
    // after it.
    TZnBDoc& base = store_->Base();
    const TDeclaration& decl = *base.Engine().GetDeclaration();
    EXPECT_EQ(decl.GUID, kZnBDocMetadataGUID);
    const TTypes& types = decl.Types();
    ASSERT_NE(types.FindByGUID(kZnBDocDocumentGUID), nullptr);
    EXPECT_EQ(types.FindByGUID(kZnBDocDocumentGUID)->Name, "Document");
    const TType* docFolder = types.FindByGUID(kZnBDocDocFolderGUID);
    ASSERT_NE(docFolder, nullptr);
    EXPECT_EQ(docFolder->Name, "DocFolder");
    ASSERT_NE(docFolder->PrimaryAttr, nullptr);
    EXPECT_EQ(docFolder->PrimaryAttr->GUID, kZnBDocUserGuidGUID);
    // Users have no type of their own: the lookup by name finds none, and the user type is the
    // DocFolder type itself.
    EXPECT_EQ(types.FindByName("User"), nullptr);
    EXPECT_EQ(base.UserType().Type, base.DocFolderType().Type);
    // Every link has its reverse list.
    for (const TAttr* reverse : {base.DocumentType().Versions, base.DocumentType().Folders,
                                 base.CheckOutType().Document, base.UserType().CheckOuts})
      EXPECT_NE(reverse, nullptr);
  }
  store_->Stop();
  store_->Start();
  // The second start finds the model in the database and applies no transaction to create it
  // again.
  EXPECT_EQ(store_->Base().Engine().TransactionsApplied(), 0);
  EXPECT_EQ(store_->Base().Engine().GetDeclaration()->GUID, kZnBDocMetadataGUID);
}

TEST_F(BlobStoreDocTest, DocumentsVersionsAndCheckOuts) {
  Open();
  EXPECT_EQ(store_->BlobCount(), 0u);
  // The last argument asks for an id, and 0 lets the store choose one above the highest. After 7
  // comes 8; after the explicit 3 comes 9, since the highest id is still 8.
  EXPECT_EQ(store_->AddBlob(ValueOf("seven"), 0, 0.0, 7), 7u);
  EXPECT_EQ(store_->AddBlob(ValueOf("eight"), 0, 0.0, 0), 8u);
  EXPECT_EQ(store_->AddBlob(ValueOf("three"), 0, 0.0, 3), 3u);
  EXPECT_EQ(store_->AddBlob(ValueOf("nine"), 0, 0.0, 0), 9u);
  // AllBlobs keeps the order of adding, while the walk with NextBlob below goes by ascending id.
  EXPECT_EQ(store_->AllBlobs(), (TZnBlobIdList{7, 8, 3, 9}));
  // The walk starts from 0, and each successful call moves id on to the next existing blob.
  uint32_t id = 0;
  std::vector<uint32_t> walked;
  while (store_->NextBlob(id)) walked.push_back(id);
  EXPECT_EQ(walked, (std::vector<uint32_t>{3, 7, 8, 9}));
  EXPECT_TRUE(store_->BlobExists(8));
  EXPECT_FALSE(store_->BlobExists(4));
  EXPECT_EQ(Caption(8), "new");
  // A missing blob does not make GetCaption fail; it gives a fixed text in place of the caption.
  EXPECT_EQ(Caption(4), "Нет файла!");
  store_->SetCaption(8, "восемь"_cp);
  EXPECT_EQ(Caption(8), "восемь");

  // Versions: numbers go on after a deletion.
  EXPECT_EQ(store_->AddVersion(7, ValueOf("v2"), 0.0, 0), 2);
  EXPECT_EQ(store_->AddVersion(7, ValueOf("v3"), 0.0, 0), 3);
  // The content equals that of the last version, so nothing is added and the result is 0 instead
  // of a version number.
  EXPECT_EQ(store_->AddVersion(7, ValueOf("v3"), 0.0, 0), 0);
  store_->DeleteVersion(7, 3);
  EXPECT_EQ(store_->VersionCount(7), 2);
  EXPECT_EQ(store_->LastVersionNumber(7), 2);
  EXPECT_EQ(LastText(7), "v2");
  // The highest version left is 2, but 3 was given out before its deletion, so the next number is
  // 4 and no number is used twice.
  EXPECT_EQ(store_->NewVersion(7)->Number(), 4);
  // The content is kept deflated.
  {
    TZnBDoc& base = store_->Base();
    base.BeginRead();
    // The base is read between BeginRead and EndRead. The returned atom belongs to the caller and
    // is still used after the read has ended.
    std::unique_ptr<TAtomExternal> file = base.VersionFile(7, 2);
    base.EndRead();
    ASSERT_NE(file, nullptr);
    ASSERT_GE(file->GetSize(), 2);
    const auto* bytes = static_cast<const uint8_t*>(file->GetData());
    // 0x78 0x9C is the usual two-byte header of a zlib stream. The size check above guards these
    // two reads.
    EXPECT_EQ(bytes[0], 0x78);
    EXPECT_EQ(bytes[1], 0x9C);
    TZnBlobValue plain;
    plain.LoadFromAtom(file.get());
    std::string text;
    plain.AsString(text);
    EXPECT_EQ(text, "v2");
  }

  // Check-out: the first one of a user makes the user's object.
  EXPECT_TRUE(store_->CheckedOutByUser(5).empty());
  {
    TZnBDoc& base = store_->Base();
    base.BeginRead();
    // Users are looked up by a name built from the prefix "ZnUserID-" and the user number, here 5.
    // An id of 0 means that there is no such user.
    EXPECT_EQ(base.FindUser("ZnUserID-5"), 0u) << "looking the user up makes no user";
    base.EndRead();
  }
  store_->CheckOut(8, 5, 0.0);
  EXPECT_EQ(store_->GetCheckOutUser(8), 5);
  // The time was passed as 0.0, yet a real moment is stored, so a time of 0.0 can stand for a free
  // blob.
  EXPECT_GT(store_->GetCheckOutTime(8), 0.0);
  EXPECT_EQ(store_->CheckedOutByUser(5), (TZnBlobIdList{8}));
  EXPECT_EQ(store_->CheckedOutList(), (TZnBlobIdList{8}));
  {
    TZnBDoc& base = store_->Base();
    base.BeginRead();
    EXPECT_NE(base.FindUser("ZnUserID-5"), 0u);
    base.EndRead();
  }
  EXPECT_EQ(ErrorOf([&] { store_->CheckOut(8, 6, 0.0); }), "ресурс [восемь] уже забран"_cp);
  // User 5 holds the check-out and is refused all the same: while a blob is taken, its new content
  // has to come through CheckIn.
  EXPECT_EQ(ErrorOf([&] { store_->AddVersion(8, ValueOf("x"), 0.0, 5); }),
            "невозможно добавить состояние для занятого ресурса [восемь]"_cp);
  // Checking the same content in frees the blob and adds nothing.
  store_->CheckIn(8, ValueOf("eight"), 0.0);
  EXPECT_EQ(store_->GetCheckOutUser(8), 0);
  EXPECT_EQ(store_->GetCheckOutTime(8), 0.0);
  EXPECT_EQ(store_->VersionCount(8), 1);
  store_->CheckOut(8, 5, 0.0);
  store_->CheckIn(8, ValueOf("eight, edited"), 0.0);
  EXPECT_EQ(store_->VersionCount(8), 2);
  // CheckIn takes no user; the new version gets the one who checked the blob out, here 5.
  EXPECT_EQ(store_->GetVersionUser(8, 2), 5);
  EXPECT_EQ(LastText(8), "eight, edited");
  EXPECT_EQ(ErrorOf([&] { store_->CancelCheckOut(8); }),
            "невозможно выполнить Check Cancel для свободного ресурса [восемь]"_cp);
  store_->CheckOut(8, 5, 0.0);
  store_->CancelCheckOut(8);
  EXPECT_TRUE(store_->CheckedOutList().empty());

  // Properties are not kept.
  store_->SetProp(8, "k", "v");
  // SetProp does not throw but drops the value, so reading gives an empty string. Both calls leave
  // a line in the log.
  EXPECT_EQ(store_->GetProp(8, "k"), "");
  EXPECT_TRUE(Logged("ZnBlobStoreDoc", "TZnBlobStoreDoc.Blob_GetProp: Не реализовано"));
  EXPECT_TRUE(Logged("ZnBlobStoreDoc", "TZnBlobStoreDoc.Blob_SetProp: Не реализовано"));

  // All of it survives a restart.
  store_->Stop();
  store_->Start();
  EXPECT_EQ(store_->AllBlobs(), (TZnBlobIdList{7, 8, 3, 9}));
  EXPECT_EQ(Caption(8), "восемь");
  EXPECT_EQ(LastText(8), "eight, edited");
  // Numbering goes on from the stored blobs after the restart: the highest id is 9, so the new one
  // is 10.
  EXPECT_EQ(store_->AddBlob(ValueOf("ten"), 0, 0.0, 0), 10u);
}

TEST_F(BlobStoreDocTest, StartWithoutPathIsRefused) {
  // A bare store is used here, because Open would set the path. The failed Start has to leave the
  // store in the stopped state.
  TZnBlobStoreDoc store;
  EXPECT_EQ(ErrorOf([&] { store.Start(); }), "Хранилище блобов: путь к базе данных не задан"_cp);
  EXPECT_FALSE(store.Started());
}

// A folder store with blobs 1, 2 and 4 (3's folder gone), two versions each.
void MakeFolderStore(const std::string& root) {
  TZnFileBlobStore old;
  old.SetRootPath(root);
  old.Start();
  // The store is new, so the captions a, b, c and d go to ids 1 to 4. Blob 1 gets the contents
  // "a1" and "a2", and so on.
  for (const char* caption : {"a", "b", "c", "d"}) {
    const uint32_t id = old.AddBlob(ValueOf(std::string(caption) + "1"), 3, 0.0, 0);
    old.AddVersion(id, ValueOf(std::string(caption) + "2"), 0.0, 3);
    old.SetCaption(id, caption);
  }
  std::error_code error;
  std::filesystem::remove_all(ToOsPath(old.BlobFolder(3)), error);
  // A failed ASSERT returns from this helper only; the calling test would go on.
  ASSERT_FALSE(error);
  old.Stop();
}

TEST_F(BlobStoreDocTest, ImportKeepsIdsAndCaptionsAndRunsOncePerMissingBlob) {
  MakeFolderStore(Path("blobs"));
  TZnFileBlobStore old;
  old.SetRootPath(Path("blobs"));
  old.Start();
  Open();
  // Blob 3 has no folder and is passed over, while 4 keeps its id and does not move down to 3.
  store_->ImportFrom(old);
  EXPECT_EQ(store_->AllBlobs(), (TZnBlobIdList{1, 2, 4}));
  for (const auto& [id, caption] : {std::pair<uint32_t, std::string>{1, "a"}, {2, "b"}, {4, "d"}}) {
    EXPECT_EQ(Caption(id), caption);
    // Only the last content comes over: of "a1" and "a2" the new store gets "a2" as its single
    // version 1, with user 0 in place of 3.
    EXPECT_EQ(store_->VersionCount(id), 1);
    EXPECT_EQ(LastText(id), caption + "2");
    EXPECT_EQ(store_->GetVersionUser(id, 1), 0);
  }
  // The ids are all there by now, so a second import neither adds blobs nor fails.
  store_->ImportFrom(old);
  EXPECT_EQ(store_->BlobCount(), 3u);
  old.Stop();

  // Empty source.
  TZnFileBlobStore empty;
  empty.SetRootPath(Path("empty"));
  ASSERT_TRUE(ForceDirectories(Path("empty/blobs")));
  empty.Start();
  store_->ImportFrom(empty);
  EXPECT_TRUE(Logged("ZnBlobStoreDoc", "Нечего импортировать"));
  EXPECT_EQ(store_->BlobCount(), 3u);
  empty.Stop();
}

// What data start-up gets: the document store in "znbdoc" of the blobs folder, importing
// the folder store at every start while that one counts more (its highest id).
TEST_F(BlobStoreDocTest, StarterStoreImportsTheFolderStoreWhileItCountsMore) {
  MakeFolderStore(Path("blobs"));
  InitializeStoreBlobs();
  for (int start = 0; start < 2; ++start) {
    // The made store is destroyed at the end of each round, so the second round opens the database
    // that the first one left behind.
    std::unique_ptr<TObject> made = BlobStoresOfStarter().CreateBlobStore(Path("blobs"));
    auto* store = dynamic_cast<TZnBlobStoreDoc*>(made.get());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->RootPath(), ConcatPath(Path("blobs"), "znbdoc"));
    EXPECT_EQ(store->AllBlobs(), (TZnBlobIdList{1, 2, 4}));
    EXPECT_EQ(store->VersionCount(4), 1);
  }
  FinalizeStoreBlobs();
  int imports = 0;
  for (const std::string& line : LogLines("DataStarter"))
    if (line == "Импорт блобов из старого хранилища.") ++imports;
  // The folder store counts 4, its highest id, and the document store 3 blobs. The difference
  // never closes, so the import runs at both starts, and the second run adds nothing.
  EXPECT_EQ(imports, 2);
}

// Clients check blobs out and in on several threads at once; every check-in lands once.
TEST_F(BlobStoreDocTest, ThreadsWorkOnTheStoreAtOnce) {
  Open();
  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  for (int t = 0; t < kThreads; ++t) store_->AddBlob(ValueOf("start"), 0, 0.0, 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // An exception that leaves a thread's function ends the whole program, so it is caught here
      // and counted for the check after the joins.
      try {
        const uint32_t id = static_cast<uint32_t>(t + 1);
        for (int round = 0; round < kRounds; ++round) {
          store_->CheckOut(id, t + 1, 0.0);
          // The contents r0, r1 and r2 differ from one round to the next; an equal one would add
          // no version and spoil the count below.
          store_->CheckIn(id, ValueOf("r" + std::to_string(round)), 0.0);
          std::string caption;
          // Reads the blob that the next thread is changing: thread 0 reads blob 2, and thread 3
          // wraps round to blob 1.
          store_->GetCaption(static_cast<uint32_t>((t + 1) % kThreads + 1), caption);
        }
      } catch (const std::exception&) {
        ++failures;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (uint32_t id = 1; id <= kThreads; ++id) {
    // One version from AddBlob and one from each of the three rounds make 4.
    EXPECT_EQ(store_->VersionCount(id), 1 + kRounds);
    EXPECT_EQ(store_->GetCheckOutUser(id), 0);
  }
}

}  // namespace
}  // namespace zn
