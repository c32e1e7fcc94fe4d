// The script store inside the declaration: texts written only when they should be, every
// write one metadata session, failed writes leaving the image as it was, the refusals,
// and reads that open no session and run under the store's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;

// Refuses as many runs as asked, to fail a commit.
int32_t gRefusals = 0;
class TRefusingPlugin : public TCustomTypePlugin {
  ZN_CLASS(TRefusingPlugin, TCustomTypePlugin)

 public:
  void EnsureType(TMetaConstructor&, bool) override {
    if (gRefusals > 0) {
      --gRefusals;
      RaiseError("отказ"_cp);
    }
  }
};

class MetaConstructorScriptStoreTest : public test::MetaConstructorTest {
 protected:
  void SetUp() override {
    MetaConstructorTest::SetUp();
    store_.Constructor = ctor_.get();
    store_.ImageProvider = [this] { return ctor_->GetDeclaration()->PropObject(); };
  }
  // The image in its packed form, which does not depend on how its cells are held.
  std::vector<uint8_t> Image() {
    TCellPtr packed(CellObjCopy(Decl().PropObject()));
    return CellBytes(packed.get());
  }
  std::string Text(std::string_view path) {
    std::string text;
    store_.ReadText(path, text);
    return text;
  }

  TConstructorVFSLocalCS store_;
};

TEST_F(MetaConstructorScriptStoreTest, WriteTextIfChangedWritesOnlyWhatShouldChange) {
  struct TCase {
    bool exists;
    const char* stored;
    bool keep;
    const char* text;
    bool written;
  } cases[] = {
      {false, "", true, "новый", true},     // a missing file is always written
      {false, "", false, "новый", true},
      {true, " \t ", true, "новый", true},  // blanks do not count as text to keep
      {true, "", true, "новый", true},
      {true, "старый", true, "новый", false},
      {true, "старый", false, "новый", true},
      {true, "тот же", false, "тот же", false},
      {true, "тот же", true, "тот же", false},
  };
  int n = 0;
  for (const TCase& c : cases) {
    const std::string path = "\\s" + std::to_string(++n) + ".znl";
    if (c.exists) {
      TCellPtr cell(StrToCell(Utf8ToCp1251(c.stored)));
      store_.WriteFile(path, cell.get());
    }
    const int32_t saves = keeper_.Saves;
    const int32_t counter = Decl().VersionNum;
    store_.WriteTextIfChanged(path, Utf8ToCp1251(c.text), c.keep);
    const std::string expected = Utf8ToCp1251(c.written ? c.text : c.stored);
    EXPECT_EQ(Text(path), expected) << n;
    EXPECT_EQ(keeper_.Saves - saves, c.written ? 1 : 0) << n << ": one session per write";
    EXPECT_EQ(Decl().VersionNum - counter, c.written ? 1 : 0) << n;
  }
}

TEST_F(MetaConstructorScriptStoreTest, AWriteIsOneMetadataChangeThatTheKeeperStores) {
  const int32_t saves = keeper_.Saves;
  TCellPtr cell(StrToCell("x"));
  store_.WriteFile("\\a\\b\\c.znl", cell.get());
  EXPECT_EQ(keeper_.Saves, saves + 1);
  EXPECT_EQ(log_.Events, std::vector<std::string>{"recalculate"});
  // The script travels with the declaration: a reload reads it back.
  ctor_->Reload(keeper_, false);
  EXPECT_TRUE(store_.FileExists("\\A\\B\\C.ZNL"));
  EXPECT_EQ(Text("\\a\\b\\c.znl"), "x");
  EXPECT_TRUE(store_.DirectoryExists("\\a\\b"));
  TStringList names;
  store_.ListFiles("\\a", names);
  EXPECT_EQ(test::Lines(names), std::vector<std::string>{"b"});
  store_.CreateDir("\\d");
  store_.DeleteFile("\\a");
  store_.Clear();
  EXPECT_EQ(keeper_.Saves, saves + 4);
  EXPECT_FALSE(store_.FileExists("\\d"));
}

TEST_F(MetaConstructorScriptStoreTest, AFailingWriteLeavesTheImageAsBefore) {
  TCellPtr cell(StrToCell("x"));
  store_.WriteFile("\\main.znl", cell.get());
  const std::vector<uint8_t> image = Image();
  const int32_t saves = keeper_.Saves;

  // A refusal of the store rolls the session back.
  EXPECT_EQ(ErrorOf([&] { store_.DeleteFile("\\other.znl"); }),
            "Файл с именем \"other.znl\" не найден"_cp);
  EXPECT_EQ(ErrorOf([&] { store_.CreateDir("\\main.znl"); }),
            "Папка с именем \"main.znl\" уже существует"_cp);
  EXPECT_EQ(Image(), image);
  EXPECT_EQ(keeper_.Saves, saves);
  EXPECT_EQ(ctor_->AlterationDeep(), 0);
  EXPECT_TRUE(test::MetadataLockFree());

  // So does a failure of the commit after the store has changed the image.
  RegisterTypePlugin(TRefusingPlugin::StaticClass());
  gRefusals = 1;
  EXPECT_EQ(ErrorOf([&] { store_.WriteFile("\\new.znl", cell.get()); }), "отказ"_cp);
  EXPECT_FALSE(store_.FileExists("\\new.znl"));
  EXPECT_EQ(Image(), image);
}

TEST_F(MetaConstructorScriptStoreTest, RefusalsComeBeforeAnythingChanges) {
  const std::vector<uint8_t> image = Image();
  const int32_t counter = Decl().VersionNum;
  for (PCell argument : {static_cast<PCell>(nullptr), Decl().PropObject()})
    EXPECT_EQ(ErrorOf([&] { store_.SetImage(argument); }), "Запрещено менять указатель"_cp);

  store_.Constructor = nullptr;
  TCellPtr cell(StrToCell("x"));
  const std::string refusal = "Нет конструтора метаданных"_cp;
  EXPECT_EQ(ErrorOf([&] { store_.WriteFile("\\a.znl", cell.get()); }), refusal);
  EXPECT_EQ(ErrorOf([&] { store_.WriteTextIfChanged("\\a.znl", "x", false); }), refusal);
  EXPECT_EQ(ErrorOf([&] { store_.CreateDir("\\a"); }), refusal);
  EXPECT_EQ(ErrorOf([&] { store_.Clear(); }), refusal);
  EXPECT_EQ(Image(), image);
  EXPECT_EQ(Decl().VersionNum, counter);
  // Reading needs no constructor; nothing to write needs none either.
  EXPECT_FALSE(store_.FileExists("\\a.znl"));
  std::string text = "?";
  EXPECT_FALSE(store_.ReadText("\\a.znl", text));
  EXPECT_EQ(text, "");
}

TEST_F(MetaConstructorScriptStoreTest, WithoutAnImageReadsFindNothingAndWritesRollBack) {
  TConstructorVFSLocalCS bare;
  bare.Constructor = ctor_.get();
  EXPECT_EQ(bare.GetImage(), nullptr);
  EXPECT_FALSE(bare.FileExists("\\a.znl"));
  const int32_t saves = keeper_.Saves;
  TCellPtr cell(StrToCell("x"));
  EXPECT_EQ(ErrorOf([&] { bare.WriteFile("\\a.znl", cell.get()); }), "Передан пустой указатель"_cp);
  EXPECT_EQ(keeper_.Saves, saves);
  EXPECT_EQ(ctor_->AlterationDeep(), 0);
  EXPECT_TRUE(test::MetadataLockFree());
}

TEST_F(MetaConstructorScriptStoreTest, ReadsOpenNoSessionAndTheStoreKeepsNoImage) {
  TCellPtr cell(StrToCell("x"));
  store_.WriteFile("\\main.znl", cell.get());
  const int32_t counter = Decl().VersionNum;
  const int32_t saves = keeper_.Saves;
  EXPECT_EQ(Text("\\main.znl"), "x");
  EXPECT_FALSE(store_.DirectoryExists("\\main.znl"));
  TStringList names;
  store_.ListFiles("\\", names);
  EXPECT_EQ(test::Lines(names), std::vector<std::string>{"main.znl"});
  store_.WriteTextIfChanged("\\main.znl", "x", false);
  EXPECT_EQ(Decl().VersionNum, counter);
  EXPECT_EQ(keeper_.Saves, saves);
  // Between operations the image is not under the store.
  EXPECT_EQ(store_.TVFSLocal::GetImage(), nullptr);
  EXPECT_EQ(store_.GetImage(), Decl().PropObject());
}

TEST_F(MetaConstructorScriptStoreTest, EveryOperationWaitsForTheStoreLock) {
  std::atomic<int> done{0};
  std::thread reader, writer;
  {
    std::lock_guard<std::recursive_mutex> hold(store_.Lock);
    reader = std::thread([&] {
      store_.FileExists("\\x.znl");
      ++done;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(done.load(), 0);
  }
  reader.join();
  EXPECT_EQ(done.load(), 1);
  // A writer takes the session first, then the store's lock.
  {
    std::lock_guard<std::recursive_mutex> hold(store_.Lock);
    writer = std::thread([&] {
      store_.CreateDir("\\d");
      ++done;
    });
    EXPECT_TRUE(test::Eventually([] { return !test::MetadataLockFree(); }))
        << "the waiting writer holds the session";
    EXPECT_EQ(done.load(), 1);
  }
  writer.join();
  EXPECT_EQ(done.load(), 2);
  EXPECT_TRUE(store_.DirectoryExists("\\d"));
}

}  // namespace
}  // namespace zn
