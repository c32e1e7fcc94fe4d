/*
 * Checks how paths are joined, classified and expanded against the start, temp and program
 * folders, and how special folders are looked up. Expanded paths are joined with a backslash even
 * on top of a '/' folder, and ToOsPath turns them into the form the file system takes. The working
 * folder, the remembered start folder and the environment belong to the whole process, so two
 * fixtures save and restore them around their tests. The plain path tests touch none of that
 * state.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"

namespace zn {
namespace {

// At most one delimiter is trimmed from the end of the folder and one from the start of the name,
// and a backslash goes between them. An empty side adds no backslash, but a folder of just "/" is
// not empty: it is trimmed to nothing and still gives "\x".
TEST(Paths, ConcatPathJoinsWithOneBackslash) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"a\\", "\\b", "a\\b"}, {"", "b", "b"},       {"a", "b", "a\\b"},       {"a\\", "", "a"},
      {"", "\\b", "b"},       {"a/", "/b", "a\\b"}, {"a\\\\", "b", "a\\\\b"},  // only one delimiter
                                                                               // is trimmed
      {"/", "x", "\\x"},      {"", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConcatPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}

// A colon marks a drive only as the second character after a letter, so "1:\x" and "ab:c" are
// relative. A single leading delimiter of either kind is enough to make a path absolute.
TEST(Paths, AbsolutePathsStartWithDriveLetterOrDelimiter) {
  struct Case {
    const char* path;
    bool relative;
  } cases[] = {
      {"temp\\x", true}, {"\\\\srv\\x", false}, {"/var/x", false}, {"\\x", false}, {"C:\\x", false},
      {"z:", false},     {"1:\\x", true},       {"ab:c", true},    {"", true},     {"x", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRelativePath(c.path), c.relative) << c.path;
}

TEST(Paths, NameHelpers) {
  EXPECT_EQ(SiblingPath("a\\b\\c.txt", "d.ini"), "a\\b\\d.ini");
  EXPECT_EQ(SiblingPath("/x/y", "z"), "/x/z");
  EXPECT_EQ(SiblingPath("c.txt", "d"), "d");
  // Only the last extension is cut, so "c.tar.gz" keeps its ".tar".
  EXPECT_EQ(ExtractFileNameNoExt("a\\b\\c.tar.gz"), "c.tar");
  EXPECT_EQ(ExtractFileNameNoExt("/x/файл.txt"_cp), "файл"_cp);
  EXPECT_EQ(ExtractFileNameNoExt("noext"), "noext");
  // Each of the nine forbidden characters becomes its own underscore; the control character, the
  // space and the Cyrillic letter stay.
  EXPECT_EQ(ValidFileName("a\"*/:<>?\\|b\x01 я"_cp, '_'), "a_________b\x01 я"_cp);
  EXPECT_TRUE(DriveReady("/x"));
  EXPECT_TRUE(DriveReady("temp"));
  EXPECT_TRUE(DriveReady(""));
  EXPECT_TRUE(DriveReady("C:\\x"));  // the root folder's drive
  EXPECT_FALSE(DriveReady("Q:\\x"));  // a letter the drive map does not have
}

// Runs in a fresh folder made current; the original folder and start folder come back.
class StartFolder : public ::testing::Test {
 protected:
  // The temp file serves only to obtain an unused name, which is freed and taken again for a
  // folder. The original folder is saved first, because TearDown runs even when the assertion here
  // fails.
  void SetUp() override {
    original_ = GetCurrentDir();
    dir_ = CreatePrivateTempFile("", "s", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
  }
  void TearDown() override {
    // The process must go back before the start folder is remembered, since that records the
    // current folder, and before the test's folder is removed. Not every test makes "sub", so the
    // results of the removals are ignored.
    SetCurrentDir(original_);
    RememberStartDir();
    RemoveDir(dir_ + "/sub");
    RemoveDir(dir_);
  }
  std::string original_;
  std::string dir_;
};

TEST_F(StartFolder, RememberedFolderStaysWhenTheWorkingFolderMoves) {
  ASSERT_TRUE(SetCurrentDir(dir_));
  RememberStartDir();
  ASSERT_TRUE(SetCurrentDir("/"));
  EXPECT_EQ(GetStartDir(), dir_);
  EXPECT_EQ(ExpandStartPath(""), dir_);
  // A relative path is joined to the start folder with backslashes, while the absolute ones below
  // come back unchanged.
  EXPECT_EQ(ExpandStartPath("sub\\f.ini"), dir_ + "\\sub\\f.ini");
  EXPECT_EQ(ExpandStartPath("C:\\f.ini"), "C:\\f.ini");
  EXPECT_EQ(ExpandStartPath("/etc/f.ini"), "/etc/f.ini");
  EXPECT_EQ(GetTempFolder(), dir_ + "\\temp");
  EXPECT_EQ(ExpandTempPath("a.tmp"), dir_ + "\\temp\\a.tmp");
  ASSERT_TRUE(RestoreStartDir());
  EXPECT_EQ(GetCurrentDir(), dir_);
}

TEST_F(StartFolder, WithoutRememberedFolderTheFirstUseTakesTheCurrentOne) {
  ASSERT_TRUE(CreateDir(dir_ + "/sub"));
  // Forgetting the folder does not pick a new one. The first GetStartDir after it does, so the
  // move into "sub" in between counts and the later move back does not.
  UnregisterStartDir();
  ASSERT_TRUE(SetCurrentDir(dir_ + "/sub"));
  EXPECT_EQ(GetStartDir(), dir_ + "/sub");
  ASSERT_TRUE(SetCurrentDir(dir_));
  EXPECT_EQ(GetStartDir(), dir_ + "/sub");
  // A joined path reaches the file system with '/' only.
  EXPECT_EQ(ToOsPath(ExpandStartPath("f")), ToOsPath(dir_) + "/sub/f");
}

TEST(Paths, ProgramFolderIsTheFolderOfTheRunningFile) {
  std::string exe = ExeFileName();
  EXPECT_TRUE(FileExists(exe));
  // Ties the test to the name of its executable, and the check below needs libznlog.so in the same
  // folder.
  EXPECT_EQ(ExtractFileName(exe), "foundation_tests");
  EXPECT_EQ(GetExeDir(), ExtractFileDir(exe));
  EXPECT_EQ(ExpandExePath("libznlog.so"), GetExeDir() + "\\libznlog.so");
  EXPECT_TRUE(FileExists(ExpandExePath("libznlog.so")));
}

// Sets environment variables for one test and puts the old values back.
class Environment : public ::testing::Test {
 protected:
  void Set(const char* name, const char* value) {
    // Only the first change of a variable records its old value. TMPDIR is set three times in one
    // test, and saving again would restore a test value instead of the original one.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      // An empty optional means the variable did not exist, which differs from an empty value, so
      // it is removed again.
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(Environment, SpecialFoldersFollowTheUsersSettings) {
  // The home path is kept in its file-system form, as the environment and the stream need it, and
  // goes through FromOsPath for the foundation calls.
  std::string home = ToOsPath(CreatePrivateTempFile("", "h", ""));
  DeleteFile(FromOsPath(home));
  ASSERT_TRUE(CreateDir(FromOsPath(home)));
  Set("HOME", home.c_str());
  Set("XDG_CONFIG_HOME", nullptr);
  Set("XDG_DATA_HOME", nullptr);
  Set("TMPDIR", nullptr);
  EXPECT_EQ(GetSpecialFolder(sfTemp), "/tmp");
  EXPECT_EQ(GetTempDir(), "/tmp");
  // The new home has no folder settings yet, so the default name is given, although no such folder
  // exists.
  EXPECT_EQ(GetSpecialFolder(sfDocuments), FromOsPath(home) + "/Documents");
  EXPECT_EQ(GetSpecialFolder(sfAppData), FromOsPath(home) + "/.local/share");
  EXPECT_EQ(GetSpecialFolder(sfPrograms), "/opt");

  Set("TMPDIR", "/var/tmp/");
  EXPECT_EQ(GetSpecialFolder(sfTemp), "/var/tmp");
  Set("TMPDIR", "relative");  // not a folder the system would use
  EXPECT_EQ(GetTempDir(), "/tmp");
  Set("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(GetSpecialFolder(sfAppData), "/srv/data");

  // The documents folder of the user's folder settings, Cyrillic name included.
  ASSERT_TRUE(CreateDir(FromOsPath(home + "/.config")));
  {
    std::ofstream out(home + "/.config/user-dirs.dirs");
    out << "# user "
           "folders\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n";
  }
  EXPECT_EQ(GetSpecialFolder(sfDocuments), FromOsPath(home) + "/Документы"_cp);
  std::system(("rm -rf '" + home + "'").c_str());
}

TEST(Paths, UnknownSpecialFolderKindIsCaseOutOfRange) {
  for (int32_t kind : {4, -1}) {
    try {
      GetSpecialFolder(kind);
      FAIL() << kind;
    } catch (const EZnException& e) {
      // rfind with position 0 can match only at the very start, so this is a prefix test that
      // ignores the rest of the message.
      EXPECT_EQ(std::string(e.what()).rfind("CASE OUT OF RANGE: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace zn
