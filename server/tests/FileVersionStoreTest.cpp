// The file-version store on a folder of its own, with the real delta tool (counted, and
// failing where a case asks): layout, versions and rebuilding, the repair of damaged
// stores, and adding that is stopped at each of its steps, by an error and by killing a
// child process there.
#include "server/FileVersionStore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MD5.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/IniFiles.h"
#include "foundation/platform/SysUtils.h"
#include "foundation/tests/TestSupport.h"
#include "server/tests/ServerFixture.h"
#include "server/tests/UpdateTestSupport.h"

// POSIX leaves the declaration of this variable to the program; the killed-adding test copies the
// list to build the child's environment.
extern char** environ;

namespace zn::test {
namespace {

namespace fs = std::filesystem;

// The backslash makes the folder name differ from the file name: it is stored as #5c, so the two
// constants have to change together.
const std::string kApp = "bin\\app.exe";
const std::string kAppFolder = "bin#5capp.exe";

// Every test works on a store in the folder "fvs". The scratch files "source", "next" and "out"
// lie beside it, not in it, so a listing of "fvs" shows the store's own files only.
class FileVersionStoreTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    store_ = std::make_unique<TFileVersionStore>(Path("fvs"));
  }

  // Stores the bytes as the file's newest version.
  void Add(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The same source file is overwritten by each call, so an older version can later be rebuilt
    // only from what the store itself has kept.
    WriteBytes(Path("source"), bytes);
    store_->AddVersion(name, Path("source"), nullptr);
  }
  // Three versions of bin\app.exe.
  void AddThree() {
    // Version number n holds versions_[n - 1]; the tests rely on this when they compare digests
    // and rebuilt bytes.
    for (int i = 0; i < 3; ++i) Add(kApp, versions_[i]);
  }
  std::vector<uint8_t> Rebuilt(const std::string& name, const TDigest& digest) {
    // The result of an earlier rebuild is removed first, so the bytes returned can only come from
    // this call.
    DeleteFile(Path("out"));
    EXPECT_TRUE(store_->GetVersionFile(name, digest, true, Path("out")));
    return FileBytes(Path("out"));
  }
  std::string FileFolder(const std::string& folder = kAppFolder) {
    return ConcatPath(store_->Folder(), folder);
  }
  std::string VersionPath(int32_t n) { return TFVSVersion(store_->Folder(), n, kAppFolder).Path(); }
  fs::path Os(const std::string& path) { return fs::path(ToOsPath(path)); }
  // Changes one key of a descr file and keeps the others. UpdateFile is what writes it to disk;
  // without it the change would stay in memory and the store would never see it.
  void SetDescr(const std::string& descrPath, const std::string& key, const std::string& value) {
    TMemIniFile ini(descrPath);
    ini.WriteString("main", key, value);
    ini.UpdateFile();
  }
  // The lines of the store's channel written since the mark.
  std::vector<std::string> LinesSince(size_t mark) {
    std::vector<std::string> lines = Lines("FileVersionStore");
    // The mark is clamped to the number of lines, since an iterator past the end would be
    // undefined behaviour; a channel shorter than the mark gives an empty list.
    return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(mark, lines.size())),
                                    lines.end());
  }
  size_t Mark() { return Lines("FileVersionStore").size(); }

  std::unique_ptr<TFileVersionStore> store_;
  // Each version is the one before it with one more small change, and the length stays 70000. That
  // likeness is what lets the delta test expect data files under 5000 bytes.
  const std::vector<std::vector<uint8_t>> versions_{
      Content(1, 70000), Changed(Content(1, 70000), 1000, 300, 2),
      Changed(Changed(Content(1, 70000), 1000, 300, 2), 50000, 500, 3)};
};

TEST_F(FileVersionStoreTest, FolderNamesEscapeBackslashAndHashAndGiveTheNameBack) {
  // 5c and 23 are the hexadecimal codes of the backslash and the hash. The hash has to be escaped
  // too, or a file really named "bin#5capp.exe" would share a folder with "bin\app.exe". In the
  // third case the backslash, hash and backslash between x and y become #5c, #23 and #5c.
  struct TCase {
    std::string name, folder;
  } cases[] = {{"bin\\app.exe", "bin#5capp.exe"}, {"a#b", "a#23b"}, {"x\\#\\y", "x#5c#23#5cy"},
               {"plain.dll", "plain.dll"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FVSFolderName(c.name), c.folder);
    Add(c.name, Content(7, 100));
    ASSERT_TRUE(DirectoryExists(FileFolder(c.folder)));
    EXPECT_EQ(TFVSFile(store_->Folder(), c.folder).FileName(), c.name);
  }
}

TEST_F(FileVersionStoreTest, DescrFilesAreIniFilesOfSectionMain) {
  Add(kApp, versions_[0]);
  Add(kApp, versions_[1]);
  // Opened after both addings, because a TMemIniFile loads the file when it is constructed and
  // would not show later changes.
  TMemIniFile file(ConcatPath(FileFolder(), "descr"));
  EXPECT_EQ(file.ReadString("main", "FileName", ""), kApp);
  EXPECT_EQ(file.ReadString("main", "LastVersion", ""), "2");
  TMemIniFile older(ConcatPath(VersionPath(1), "descr"));
  TMemIniFile newest(ConcatPath(VersionPath(2), "descr"));
  EXPECT_EQ(older.ReadString("main", "IsDelta", ""), "1");
  EXPECT_EQ(newest.ReadString("main", "IsDelta", ""), "0");
  // The digest and the size in descr are those of the version's full content, as the caller gave
  // it.
  EXPECT_EQ(newest.ReadString("main", "MD5", ""), MD5ToHex(DigestOf(versions_[1])));
  EXPECT_EQ(newest.ReadString("main", "Size", ""), "70000");
  const std::string md5 = older.ReadString("main", "MD5", "");
  EXPECT_EQ(md5.size(), 32u);
  EXPECT_TRUE(std::all_of(md5.begin(), md5.end(),
                          [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }));

  // Digest texts that are not 32 hexadecimal digits.
  struct TCase {
    // The first text has 31 characters and fails on its length. The second puts a G before the
    // last 31 digits, so it has the right length and gets as far as the check of the characters.
    std::string text, message;
  } cases[] = {{md5.substr(0, 31), "Неверная длина входной строки"_cp},
               {"G" + md5.substr(1), "Неверные символы во входной строке"_cp}};
  for (const TCase& c : cases) {
    SetDescr(ConcatPath(VersionPath(2), "descr"), "MD5", c.text);
    EXPECT_EQ(Raised([&] { TFVSVersion(store_->Folder(), 2, kAppFolder).MD5(); }).Message, c.message);
  }
}

TEST_F(FileVersionStoreTest, OlderVersionsAreReverseDeltasAndRebuildExactly) {
  AddThree();
  // Only version 3, the newest, is stored whole; 1 and 2 are deltas. PrevVersion of the first
  // version is 0, which stands for no predecessor.
  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    TFVSVersion v(store_->Folder(), n, kAppFolder);
    EXPECT_EQ(v.IsDelta(), n != 3);
    EXPECT_EQ(v.PrevVersion(), n - 1);
    // MD5 is the digest of the rebuilt version, DataMD5 that of the data file as it lies on disk.
    // For a delta these are different contents, so neither can replace the other.
    EXPECT_EQ(v.MD5(), DigestOf(versions_[n - 1]));
    EXPECT_EQ(v.DataMD5(), MD5File(v.DataPath()));
    if (n != 3) {
      EXPECT_LT(FileSizeOf(v.DataPath()), 5000);
    }
  }
  EXPECT_EQ(store_->GetLastDigest(kApp), DigestOf(versions_[2]));
  TCountingDeltaRunner runner;
  EXPECT_EQ(Rebuilt(kApp, DigestOf(versions_[0])), versions_[0]);
  // Rebuilding goes back from the full version 3: one decode gives version 2, the next gives
  // version 1. The cost of a rebuild therefore grows with the age of the version.
  EXPECT_EQ(runner.Decodes().size(), 2u);
  EXPECT_EQ(Rebuilt(kApp, DigestOf(versions_[1])), versions_[1]);
  EXPECT_EQ(Rebuilt(kApp, DigestOf(versions_[2])), versions_[2]);
  // A second store object finds the versions from the folder alone.
  TFileVersionStore again(Path("fvs"));
  EXPECT_TRUE(again.HasVersion(kApp, DigestOf(versions_[0])));
  EXPECT_FALSE(again.HasVersion(kApp, DigestOf(Content(9, 10))));
}

TEST_F(FileVersionStoreTest, RefusalsNameTheFileAndTheVersion) {
  AddThree();
  const TDigest unknown = DigestOf(Content(9, 10));
  // The third argument decides how a missing version is reported: false gives a plain false
  // result, true raises an exception with the file and the digest.
  EXPECT_FALSE(store_->GetVersionFile(kApp, unknown, false, Path("out")));
  EXPECT_EQ(Raised([&] { store_->GetVersionFile(kApp, unknown, true, Path("out")); }).Message,
            "Файл \"bin\\app.exe\" с версией "_cp + MD5ToHex(unknown) + " не найден в хранилише"_cp);
  EXPECT_EQ(Raised([&] { store_->GetLastDigest("x"); }).Message, "Нет файла \"x\" в хранилище"_cp);
  // The file must exist now, so that the next refusal is about version 7 and not about an unknown
  // file.
  Add("x", Content(4, 10));
  EXPECT_EQ(Raised([&] { TFVSVersion(store_->Folder(), 7, "x").MD5(); }).Message,
            "Нет версии 7 файла \"x\" в хранилище"_cp);
  EXPECT_FALSE(FileExists(Path("out")));

  // A newest version marked as a delta stops adding and rebuilding.
  SetDescr(ConcatPath(VersionPath(3), "descr"), "IsDelta", "1");
  TFileVersionStore fresh(Path("fvs"));
  EXPECT_EQ(Raised([&] {
              WriteBytes(Path("source"), Content(5, 10));
              fresh.AddVersion(kApp, Path("source"), nullptr);
            }).Message,
            "Версия 3 файла bin\\app.exe уже дельта"_cp);
  // The refused adding must not leave a folder for the version it would have made.
  EXPECT_FALSE(DirectoryExists(VersionPath(4)));
  // Version 1 itself is intact, but its rebuild has to start from a full newest version, so it is
  // refused as well.
  EXPECT_EQ(Raised([&] { fresh.GetVersionFile(kApp, DigestOf(versions_[0]), true, Path("out")); })
                .Message,
            "Последняя версия файла \"bin\\app.exe\" должна быть полной, а не дельтой"_cp);
}

TEST_F(FileVersionStoreTest, AFailedRebuildLeavesNoTargetAndNoWorkFiles) {
  AddThree();
  TCountingDeltaRunner runner;
  // Version 1 needs two decodes, so the first succeeds and an intermediate result exists when the
  // second fails. The target lies in a folder of its own, where both a partial target and a
  // leftover work file would show.
  runner.FailAt = 2;  // the second decode
  EXPECT_FALSE(Raised([&] { store_->GetVersionFile(kApp, DigestOf(versions_[0]), true, Path("out/v1")); })
                   .Message.empty()) ;
  EXPECT_TRUE(TreeFiles(Path("out")).empty());
  // A damaged delta is caught by the digest of what it gave.
  runner.FailAt = 0;
  // Version 2 is rebuilt from version 3 through this one data file, so replacing it spoils exactly
  // the rebuild asked for next.
  WriteBytes(TFVSVersion(store_->Folder(), 2, kAppFolder).DataPath(), Content(8, 100));
  EXPECT_FALSE(Raised([&] { store_->GetVersionFile(kApp, DigestOf(versions_[1]), true, Path("out/v2")); })
                   .Message.empty());
  EXPECT_TRUE(TreeFiles(Path("out")).empty());
}

TEST_F(FileVersionStoreTest, UnsoundNamesAreRefused) {
  // In turn: a climb out of the folder, a rooted path, a drive, a forward slash, a climb in the
  // middle, an empty name and a control character.
  for (const std::string name : {"..\\x", "\\x", "C:\\x", "a/b", "a\\..\\b", "", "a\x01"}) {
    SCOPED_TRACE(name);
    WriteBytes(Path("source"), Content(1, 10));
    EXPECT_FALSE(Raised([&] { store_->AddVersion(name, Path("source"), nullptr); }).Message.empty());
  }
  // The refusals come without a trace: no file of any of these names is left in the store's
  // folder.
  EXPECT_TRUE(TreeFiles(Path("fvs")).empty());
}

// --- Verify ------------------------------------------------------------------------------

TEST_F(FileVersionStoreTest, VerifyLeavesASoundStoreAsItWas) {
  // The store checked here holds deltas, a full version and an escaped folder name, so Verify has
  // to accept each of these forms.
  AddThree();
  Add("a#b", Content(3, 5000));
  const auto before = TreeFiles(Path("fvs"));
  const size_t mark = Mark();
  store_->Verify();
  EXPECT_EQ(TreeFiles(Path("fvs")), before);
  EXPECT_TRUE(LinesSince(mark).empty());
}

// Each case damages a new three-version store in one way, then checks the lines logged, the paths
// removed and the versions kept. Versions that are kept must still rebuild exactly.
TEST_F(FileVersionStoreTest, VerifyDeletesWhatIsDamaged) {
  struct TCase {
    std::string what;
    std::function<void()> damage;
    // Lines that must follow, each with the path it names.
    std::vector<std::string> lines;
    std::vector<int32_t> kept;  // empty: the file folder is gone
    std::vector<std::string> gone;
  };
  const std::string stray = ConcatPath(Path("fvs"), "stray.txt");
  const std::string bare = ConcatPath(Path("fvs"), "bare");
  const std::string other = ConcatPath(Path("fvs"), "other");
  const std::string f = ConcatPath(Path("fvs"), kAppFolder);
  auto v = [&](int32_t n) { return ConcatPath(f, IntToStr(n)); };
  // A failed ASSERT inside a lambda leaves only the lambda; the case that called it would go on.
  auto put = [](const std::string& path, std::vector<uint8_t> bytes) {
    ASSERT_TRUE(ForceDirectories(ExtractFileDir(path)));
    WriteBytes(path, bytes);
  };
  auto line = [](std::string_view fmt, const std::string& path) { return Format(fmt, {path}); };
  // "wrong" is logged for a version that is itself damaged, "tail" for an older one that can no
  // longer be rebuilt because its chain is broken.
  const std::string wrong = "Удаляется ошибочная версия \"%s\""_cp;
  const std::string tail = "Удаляется хвостовая версия \"%s\""_cp;
  const std::string junk = "Удаляется мусор \"%s\""_cp;
  // Damage runs down the chain from newer to older. Altered data of 2 removes 2 as wrong and 1 as
  // tail, leaving 3. A damaged 3 leaves nothing to rebuild from, so the whole file folder goes.
  // With the folder of 2 missing there is no 2 to delete, and only the tail line for 1 appears.
  std::vector<TCase> cases = {
      {"stray file", [&] { WriteBytes(stray, {1}); },
       {line("Удаляется ошибочный файл \"%s\""_cp, stray)}, {1, 2, 3}, {stray}},
      {"folder without descr", [&] { put(ConcatPath(bare, "data"), {1}); },
       {line("Удаляется ошибочный каталог \"%s\""_cp, bare)}, {1, 2, 3}, {bare}},
      {"name that is not the folder's",
       [&] { fs::copy(Os(f), Os(other), fs::copy_options::recursive); },
       {line("Удаляется ошибочный каталог \"%s\""_cp, other)}, {1, 2, 3}, {other}},
      {"altered data of 2", [&] { WriteBytes(ConcatPath(v(2), "data"), {1, 2, 3}); },
       {line(wrong, v(2)), line(tail, v(1))}, {3}, {}},
      {"damaged newest", [&] { WriteBytes(ConcatPath(v(3), "data"), {1, 2, 3}); },
       {line("Удаляется ошибочный каталог \"%s\""_cp, f)}, {}, {}},
      {"wrong PrevVersion", [&] { SetDescr(ConcatPath(v(2), "descr"), "PrevVersion", "0"); },
       {line(wrong, v(2)), line(tail, v(1))}, {3}, {}},
      {"wrong IsDelta", [&] { SetDescr(ConcatPath(v(2), "descr"), "IsDelta", "0"); },
       {line(wrong, v(2)), line(tail, v(1))}, {3}, {}},
      {"missing data", [&] { DeleteFile(ConcatPath(v(2), "data")); },
       {line(wrong, v(2)), line(tail, v(1))}, {3}, {}},
      {"missing version folder", [&] { fs::remove_all(Os(v(2))); }, {line(tail, v(1))}, {3}, {}},
      {"stray entries in the file folder",
       [&] {
         WriteBytes(ConcatPath(f, "junk"), {1});
         // The name begins with a digit but is not a whole version number, so it must be taken for
         // junk and not for version 7.
         put(ConcatPath(ConcatPath(f, "7x"), "a"), {1});
         WriteBytes(ConcatPath(v(3), "data.new"), {1});
       },
       {line(junk, ConcatPath(f, "7x")), line(junk, ConcatPath(f, "junk")),
        line(junk, ConcatPath(v(3), "data.new"))},
       {1, 2, 3},
       {ConcatPath(f, "junk"), ConcatPath(f, "7x")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Os(Path("fvs")));
    store_ = std::make_unique<TFileVersionStore>(Path("fvs"));
    AddThree();
    c.damage();
    // Taken after the damage and just before Verify, so that lines from building the store do not
    // count.
    const size_t mark = Mark();
    store_->Verify();
    // The lines are polled for, so they may turn up after Verify has returned. Their order is not
    // checked, and further lines are allowed.
    ASSERT_TRUE(Eventually([&] {
      const std::vector<std::string> lines = LinesSince(mark);
      return std::all_of(c.lines.begin(), c.lines.end(), [&](const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) != lines.end();
      });
    })) << ::testing::PrintToString(LinesSince(mark));
    for (const std::string& path : c.gone) EXPECT_FALSE(fs::exists(Os(path))) << path;
    // With the file folder gone there are no versions to list or rebuild, so the remaining checks
    // do not apply.
    if (c.kept.empty()) {
      EXPECT_FALSE(fs::exists(Os(f)));
      continue;
    }
    EXPECT_EQ(TFVSFile(store_->Folder(), kAppFolder).Versions(), c.kept);
    for (int32_t n : c.kept) EXPECT_EQ(Rebuilt(kApp, DigestOf(versions_[n - 1])), versions_[n - 1]);
    // What Verify left is sound: a second run changes nothing.
    const auto after = TreeFiles(Path("fvs"));
    store_->Verify();
    EXPECT_EQ(TreeFiles(Path("fvs")), after);
  }
}

// --- Interrupted adding --------------------------------------------------------------------

// What the store serves after an adding of next over old was stopped: the newest is old
// or next (never another, never none), it rebuilds exactly, and before LastVersion moved
// it is still old.
void ExpectNewestKept(const std::string& storeFolder, const std::vector<uint8_t>& old,
                      const std::vector<uint8_t>& next, bool movedLast, const std::string& out) {
  // A new store object knows only what is on disk, as after a restart, and Verify runs first to
  // repair what the stopped adding left.
  TFileVersionStore store(storeFolder);
  store.Verify();
  const TDigest last = store.GetLastDigest(kApp);
  EXPECT_TRUE(last == DigestOf(old) || last == DigestOf(next));
  // Once LastVersion has moved, either version may be the newest; before that, only the old one
  // may.
  if (!movedLast) {
    EXPECT_EQ(last, DigestOf(old));
  }
  DeleteFile(out);
  ASSERT_TRUE(store.GetVersionFile(kApp, last, true, out));
  EXPECT_EQ(FileBytes(out), last == DigestOf(old) ? old : next);
  // The store takes the next version afterwards as usual.
  WriteBytes(out, next);
  // This adds next even where it is already the newest, so that case has to end with the same last
  // digest too.
  store.AddVersion(kApp, out, nullptr);
  EXPECT_EQ(store.GetLastDigest(kApp), DigestOf(next));
}

// The steps of adding over an existing version. FileDescr is tried separately below, with a file
// new to the store.
const TAddStep kSteps[] = {TAddStep::NewVersion, TAddStep::Encoded, TAddStep::LastVersion,
                           TAddStep::OldDescr, TAddStep::DeltaMoved};

TEST_F(FileVersionStoreTest, AnAddingStoppedByAnErrorAtAnyStepKeepsTheNewest) {
  for (TAddStep step : kSteps) {
    SCOPED_TRACE(static_cast<int>(step));
    fs::remove_all(Os(Path("fvs")));
    store_ = std::make_unique<TFileVersionStore>(Path("fvs"));
    Add(kApp, versions_[0]);
    Add(kApp, versions_[1]);
    store_->StepHook = [step](TAddStep at) {
      if (at == step) throw Exception("stopped");
    };
    EXPECT_EQ(Raised([&] { Add(kApp, versions_[2]); }).Message, "stopped");
    // The comparison relies on the order of the enumerators: NewVersion and Encoded come before
    // LastVersion and demand the old version, while the other three steps allow either.
    ExpectNewestKept(Path("fvs"), versions_[1], versions_[2], step >= TAddStep::LastVersion,
                     Path("out"));
  }
  // A new file stopped before its first version counts: nothing of it stays.
  for (TAddStep step : {TAddStep::FileDescr, TAddStep::NewVersion}) {
    SCOPED_TRACE(static_cast<int>(step));
    fs::remove_all(Os(Path("fvs")));
    store_ = std::make_unique<TFileVersionStore>(Path("fvs"));
    store_->StepHook = [step](TAddStep at) {
      if (at == step) throw Exception("stopped");
    };
    EXPECT_EQ(Raised([&] { Add(kApp, versions_[0]); }).Message, "stopped");
    // This store has no StepHook, so the adding below runs to its end and shows that the stopped
    // one does not stand in its way.
    TFileVersionStore fresh(Path("fvs"));
    fresh.Verify();
    EXPECT_FALSE(fresh.HasVersion(kApp, DigestOf(versions_[0])));
    EXPECT_TRUE(TreeFiles(Path("fvs")).empty());
    WriteBytes(Path("source"), versions_[0]);
    fresh.AddVersion(kApp, Path("source"), nullptr);
    EXPECT_EQ(fresh.GetLastDigest(kApp), DigestOf(versions_[0]));
  }
  // The delta tool failing.
  fs::remove_all(Os(Path("fvs")));
  store_ = std::make_unique<TFileVersionStore>(Path("fvs"));
  Add(kApp, versions_[0]);
  {
    // The runner lives only in this block: the adding inside ExpectNewestKept has to succeed and
    // must not meet the failure set here.
    TCountingDeltaRunner runner;
    runner.FailAt = 1;
    EXPECT_EQ(Raised([&] { Add(kApp, versions_[1]); }).Message, "delta tool failed");
  }
  // Checked before Verify has run: the failed adding already leaves version 1 as the only one
  // listed.
  EXPECT_EQ(TFVSFile(store_->Folder(), kAppFolder).Versions(), std::vector<int32_t>{1});
  ExpectNewestKept(Path("fvs"), versions_[0], versions_[1], false, Path("out"));
}

// The child's half: adds the file of ZN_FVS_CHILD_SOURCE to the store of ZN_FVS_CHILD_STORE
// and kills itself at the step ZN_FVS_CHILD_STEP.
TEST(FileVersionStoreChild, AddsUntilKilled) {
  const char* storeFolder = std::getenv("ZN_FVS_CHILD_STORE");
  // In an ordinary run of the test program the variable is unset and the test is skipped. The
  // parent sets all three variables together, so the other two are read without a check.
  if (storeFolder == nullptr) GTEST_SKIP() << "only as the child of the killed-adding test";
  const int step = std::atoi(std::getenv("ZN_FVS_CHILD_STEP"));
  TFileVersionStore store(storeFolder);
  store.StepHook = [step](TAddStep at) {
    // SIGKILL cannot be caught, so no destructor or exception handler tidies up, unlike in the
    // test that stops by throwing. The disk stays exactly as the step left it.
    if (static_cast<int>(at) == step) ::kill(::getpid(), SIGKILL);
  };
  store.AddVersion(kApp, std::getenv("ZN_FVS_CHILD_SOURCE"), nullptr);
}

TEST_F(FileVersionStoreTest, AnAddingKilledAtAnyStepKeepsTheNewest) {
  for (TAddStep step : kSteps) {
    SCOPED_TRACE(static_cast<int>(step));
    fs::remove_all(Os(Path("fvs")));
    store_ = std::make_unique<TFileVersionStore>(Path("fvs"));
    Add(kApp, versions_[0]);
    Add(kApp, versions_[1]);
    WriteBytes(Path("next"), versions_[2]);
    // The child is this same test program, started again with a filter that selects only the
    // child's half.
    const std::string program = ToOsPath(ExeFileName());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("ZN_FVS_CHILD_STORE=" + ToOsPath(Path("fvs")));
    env.push_back("ZN_FVS_CHILD_SOURCE=" + ToOsPath(Path("next")));
    env.push_back("ZN_FVS_CHILD_STEP=" + std::to_string(static_cast<int>(step)));
    std::vector<char*> envp;
    // The pointers are taken only once env is complete, because a growing vector may move its
    // strings and leave them dangling. The list must end with a null pointer.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=FileVersionStoreChild.AddsUntilKilled";
    char* argv[] = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
    // The child's gtest report is not this test's output.
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(posix_spawn_file_actions_init(&actions), 0);
    // Descriptor 1 is standard output; standard error is left alone, so the child's error messages
    // still appear.
    ASSERT_EQ(posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0), 0);
    pid_t pid = 0;
    // posix_spawn returns its error number. It is kept in a variable so that the actions are
    // destroyed before a failed ASSERT can leave the test.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    // The store may be examined only after the child has ended, and waiting also keeps it from
    // staying behind as a zombie.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Proves that the child reached the step. One that skipped its test or finished the adding
    // would exit normally and fail here, instead of letting the checks below pass for nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ExpectNewestKept(Path("fvs"), versions_[1], versions_[2], step >= TAddStep::LastVersion,
                     Path("out"));
  }
}

}  // namespace
}  // namespace zn::test
