/*
 * Exercises the file layer against the real file system: path conversion, streams, atomic
 * replacement, the map from drive letters to folders and private temporary files, and finally the
 * string list, which needs no files. Program paths are CP1251 text with either delimiter; ToOsPath
 * turns them into UTF-8 system paths, and the file functions are expected to follow the same
 * mapping. The drive map is shared by the whole process, so tests that change it use the DriveMap
 * fixture, which resets it. Refusals are checked through errno or the exception's class and
 * message.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "foundation/StartDir.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using test::TempFolder;

TEST_F(TempFolder, CyrillicNamesAndBackslashesReachTheFileSystemAsUtf8) {
  std::string name = Path("папка\\файл.txt"_cp);
  ASSERT_TRUE(ForceDirectories(ExtractFilePath(name)));
  TMemoryStream m;
  m.Write("abc", 3);
  m.SaveToFile(name);
  struct stat st;
  // Asks the system directly with a UTF-8 name, so a conversion error made alike in writing and in
  // FileExists would still be found.
  EXPECT_EQ(::stat((ToOsPath(dir_) + "/папка/файл.txt").c_str(), &st), 0);
  EXPECT_TRUE(FileExists(name));
  EXPECT_EQ(FileSizeOf(name), 3);
  EXPECT_EQ(ExtractFileName(name), "файл.txt"_cp);
  EXPECT_EQ(ExtractFileExt(name), ".txt");
  // Only the extension changes; the folder part and its backslash stay as written.
  EXPECT_EQ(ChangeFileExt(name, ".zno"), Path("папка\\файл.zno"_cp));
}

// Names as the original platform matched them, case ignored: the parts that exist in
// another case take that case, a missing part and what follows stay as written.
TEST_F(TempFolder, ExistingCaseOfTakesTheCaseOfTheEntriesThatExist) {
  ASSERT_TRUE(ForceDirectories(Path("Client/Update/meta")));
  ASSERT_TRUE(ForceDirectories(Path("Папка"_cp)));
  test::WriteBytes(Path("Client/Update/meta/MetaClient.xml"), {1});
  struct Case {
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      {"Client\\Update", "Client\\Update"},
      {"client\\update", "Client\\Update"},
      {"CLIENT/update/META/metaclient.XML", "Client/Update/meta/MetaClient.xml"},
      {"client\\update\\new\\Sub", "Client\\Update\\new\\Sub"},
      {"client\\nothing\\update", "Client\\nothing\\update"},
      {"папка\\x"_cp, "Папка\\x"_cp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(ExistingCaseOf(Path(c.written)), Path(c.expected));
  }
  EXPECT_EQ(ExistingCaseOf(""), "");
}

TEST_F(TempFolder, FileStreamErrorsNameTheFile) {
  try {
    TFileStream f(Path("missing"), fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    // Only the fixed start of the message is compared, since the path after it depends on the
    // temporary folder.
    EXPECT_NE(e.Message().find("Cannot open file \""), std::string::npos);
  }
  TFileStream w(Path("x"), fmCreate);
  w.WriteBuffer("12345", 5);
  // Seek returns the new position, which at the end equals the size.
  EXPECT_EQ(w.Seek(0, TSeekOrigin::soEnd), 5);
  w.SetPosition(3);
  char buf[8];
  // From position 3 of 5 only two bytes remain. Read reports the short count, whereas ReadBuffer
  // needs the full amount and throws.
  EXPECT_EQ(w.Read(buf, 8), 2);
  EXPECT_THROW(w.ReadBuffer(buf, 1), EReadError);
}

TEST_F(TempFolder, AtomicWriteReplacesWholeFileAndKeepsItOnFailure) {
  std::string name = Path("data.bin");
  WriteFileAtomic(name, "old", 3);
  WriteFileAtomic(name, "newer", 5);
  // 5 and not 8: the second write replaces the first content and does not append to it.
  EXPECT_EQ(FileSizeOf(name), 5);
  // A target inside a missing folder cannot be written; nothing else changes.
  EXPECT_THROW(WriteFileAtomic(Path("nofolder/x"), "1", 1), EFCreateError);
  EXPECT_EQ(FileSizeOf(name), 5);
}

// The process's drive map goes back to the default after each test.
class DriveMap : public TempFolder {
 protected:
  void TearDown() override {
    // Reset first, so that the base fixture's own teardown already runs under the default map.
    ResetDriveFolders();
    TempFolder::TearDown();
  }
  // The name of a test folder's path on drive C: "C:\tmp\...\name".
  std::string OnC(std::string_view name) const {
    // Path gives an absolute path with a leading slash, so the drive prefix alone makes it a full
    // path on C. It leads to the same file while C is mapped to the root folder.
    std::string path = "C:" + Path(name);
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }
};

TEST_F(DriveMap, PathsReachTheFileSystemThroughTheDriveMap) {
  SetDriveFolder('D', "/srv/data");
  // A folder may be given with backslashes and a closing delimiter; the cases below expect
  // /srv/e/f, with neither a backslash nor a doubled slash.
  SetDriveFolder('E', "\\srv\\e\\");
  const std::string refused;  // the path names nothing on this machine
  struct Case {
    std::string path;
    std::string os;
  } cases[] = {
      // Drive C is the root folder, either case, either delimiter, with or without one.
      {"C:\\temp\\a.txt", "/temp/a.txt"},
      {"c:\\temp\\a.txt", "/temp/a.txt"},
      {"C:/temp/a.txt", "/temp/a.txt"},
      {"C:", "/"},
      {"C:\\", "/"},
      {"C:temp\\a.txt", "/temp/a.txt"},
      {"C:\\temp\\", "/temp/"},
      {"C:\\папка\\файл.txt"_cp, "/папка/файл.txt"},
      // "." and ".." are resolved within the drive and never climb above its folder.
      {"C:\\a\\.\\b\\..\\c.txt", "/a/c.txt"},
      {"C:\\..\\..\\etc\\passwd", "/etc/passwd"},
      {"D:\\x\\y.txt", "/srv/data/x/y.txt"},
      {"d:", "/srv/data"},
      {"D:\\..\\..\\etc\\passwd", "/srv/data/etc/passwd"},
      {"D:\\x\\..\\..\\..\\y", "/srv/data/y"},
      {"E:\\f", "/srv/e/f"},
      // Letters the map does not have, and network paths, are refused.
      {"Q:\\x.txt", refused},
      {"q:", refused},
      {"\\\\server\\share\\a.txt", refused},
      {"\\\\?\\C:\\a.txt", refused},
      {"/\\server\\share", refused},
      // A path of this file system stays as it is, ".." included: the system resolves it.
      {"//server/share/a.txt", "//server/share/a.txt"},
      {"\\temp\\a.txt", "/temp/a.txt"},
      {"/tmp/../a", "/tmp/../a"},
      {"temp\\a.txt", "temp/a.txt"},
      {"..\\a.txt", "../a.txt"},
      {"..", ".."},
      {"1:\\x", "1:/x"},  // no letter, no drive
      {"", ""},
  };
  for (const Case& c : cases) {
    // Converted so that Cyrillic paths are readable in the test output.
    SCOPED_TRACE(Cp1251ToUtf8(c.path));
    // The marker shows that a refused path leaves the output argument untouched, and clearing
    // errno ensures that ENOENT comes from this call.
    std::string os = "unchanged";
    errno = 0;
    // For "D:\x\..\..\..\y" the first ".." removes x, the other two find nothing left to remove,
    // and y ends up directly in the drive's folder as /srv/data/y.
    const bool named = TryToOsPath(c.path, os);
    // An empty path is accepted, not refused, so the expected text alone does not mark a refusal.
    if (c.os == refused && !c.path.empty()) {
      EXPECT_FALSE(named);
      EXPECT_EQ(errno, ENOENT);
      EXPECT_EQ(os, "unchanged");
      // ToOsPath has no result to signal a refusal with, so it throws, naming the path as it was
      // passed.
      EXPECT_EQ(test::ErrorOfClass<EOSError>([&] { ToOsPath(c.path); }),
                c.path + ": " + SysErrorMessage(ENOENT));
    } else {
      EXPECT_TRUE(named);
      EXPECT_EQ(os, c.os);
      EXPECT_EQ(ToOsPath(c.path), c.os);
    }
  }
}

TEST_F(DriveMap, TheMapHasDriveCByDefaultAndTheProcessMayChangeIt) {
  EXPECT_EQ(GetDriveFolder('C'), "/");
  EXPECT_EQ(GetDriveFolder('c'), "/");
  // Asking about a character that is no letter is harmless and finds no folder, while setting a
  // folder for one throws, as the end of this test shows.
  for (char letter : {'A', 'D', 'z', '1', ':', '\0'}) EXPECT_EQ(GetDriveFolder(letter), "") << letter;
  SetDriveFolder('d', dir_);
  EXPECT_EQ(GetDriveFolder('D'), dir_);
  SetDriveFolder('C', "");
  EXPECT_EQ(GetDriveFolder('C'), "");
  EXPECT_FALSE(FileExists("C:\\etc\\hostname"));
  // The reset restores C and also drops D, which this test added.
  ResetDriveFolders();
  EXPECT_EQ(GetDriveFolder('C'), "/");
  EXPECT_EQ(GetDriveFolder('D'), "");
  EXPECT_EQ(test::ErrorOfClass<EConvertError>([] { SetDriveFolder('1', "/x"); }),
            "Неверная буква диска: 1"_cp);
}

TEST_F(DriveMap, FilesOnAMappedDriveLieInItsFolderAndOtherDrivesFailAsMissingFolders) {
  SetDriveFolder('D', dir_);
  {
    TFileStream file("D:\\a.txt", fmCreate);
    file.WriteBuffer("abc", 3);
  }
  // One file is reached by three names: its plain path, drive D mapped to the test folder, and
  // drive C mapped to the root.
  EXPECT_EQ(FileSizeOf(Path("a.txt")), 3);
  EXPECT_TRUE(FileExists("d:\\a.txt"));
  EXPECT_TRUE(FileExists(OnC("a.txt")));
  EXPECT_TRUE(DirectoryExists("D:"));
  EXPECT_TRUE(ForceDirectories("D:\\x\\y"));
  EXPECT_TRUE(DirectoryExists(Path("x/y")));
  std::vector<TDirEntry> entries;
  ASSERT_TRUE(ListDirectory("D:\\", entries));
  // The folder holds a.txt and x; y lies one level deeper and is not listed.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Name, "a.txt");
  CopyFile("D:\\a.txt", "D:\\x\\b.txt", true);
  // The two names use different drives but lie under the same test folder, so the renamed file can
  // then be deleted as D:\c.txt.
  EXPECT_TRUE(RenameFile("D:\\x\\b.txt", OnC("c.txt")));
  EXPECT_TRUE(DeleteFile("D:\\c.txt"));
  EXPECT_TRUE(DriveReady("D:\\a.txt"));
  EXPECT_TRUE(DriveReady("C:\\"));
  EXPECT_TRUE(DriveReady("relative"));

  // An unmapped drive is refused as a missing folder is, by every kind of function.
  const std::string q = "Q:\\a.txt";
  const std::string missing = SysErrorMessage(ENOENT);
  struct Answer {
    const char* what;
    std::function<bool()> call;
  } answers[] = {
      {"FileExists", [&] { return FileExists(q); }},
      {"DirectoryExists", [&] { return DirectoryExists("Q:"); }},
      {"CreateDir", [&] { return CreateDir("Q:\\x"); }},
      {"ForceDirectories", [&] { return ForceDirectories("Q:\\x\\y"); }},
      {"DeleteFile", [&] { return DeleteFile(q); }},
      {"RemoveDir", [&] { return RemoveDir("Q:\\x"); }},
      {"RenameFile", [&] { return RenameFile("D:\\a.txt", q); }},
      {"SetCurrentDir", [&] { return SetCurrentDir("Q:\\"); }},
      {"ListDirectory", [&] { return ListDirectory("Q:\\", entries); }},
      {"IsSymLink", [&] { return IsSymLink(q); }},
      {"DriveReady", [&] { return DriveReady(q); }},
  };
  for (const Answer& a : answers) {
    // Cleared before each call, or the ENOENT left by the previous function would let one pass
    // that sets no error.
    errno = 0;
    EXPECT_FALSE(a.call()) << a.what;
    EXPECT_EQ(errno, ENOENT) << a.what;
  }
  // -1 keeps a file that cannot be reached apart from an empty one, whose size is 0.
  EXPECT_EQ(FileSizeOf(q), -1);
  EXPECT_TRUE(FileExists(Path("a.txt"))) << "a refused rename moves nothing";
  // The exception class follows the operation: creating gives EFCreateError and opening
  // EFOpenError, while CopyFile reports an EOSError with only the path and the system's text.
  EXPECT_EQ(test::ErrorOfClass<EFCreateError>([&] { TFileStream file(q, fmCreate); }),
            "Cannot create file \"Q:\\a.txt\". " + missing);
  EXPECT_EQ(test::ErrorOfClass<EFOpenError>([&] { TFileStream file(q, fmOpenRead); }),
            "Cannot open file \"Q:\\a.txt\". " + missing);
  EXPECT_EQ(test::ErrorOfClass<EFCreateError>([&] { WriteFileAtomic(q, "1", 1); }),
            "Cannot create file \"Q:\\a.txt\". " + missing);
  EXPECT_EQ(test::ErrorOfClass<EOSError>([&] { CopyFile("D:\\a.txt", q, false); }),
            "Q:\\a.txt: " + missing);
  // A drive whose folder is missing is mapped but does not answer.
  SetDriveFolder('E', Path("gone"));
  EXPECT_FALSE(DriveReady("E:\\"));
}

TEST(PrivateTemp, FilesAreExclusiveAndClosedToOthers) {
  std::string a = CreatePrivateTempFile("probe", "p", ".zno");
  // The same arguments again must still give a new file, not reopen the first.
  std::string b = CreatePrivateTempFile("probe", "p", ".zno");
  EXPECT_NE(a, b);
  struct stat st;
  ASSERT_EQ(::stat(ToOsPath(a).c_str(), &st), 0);
  // The mask leaves only the permission bits. The owner may read and write the file; the folder
  // checked next also needs the execute bit, without which it could not be entered.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(ToOsPath(PrivateTempDir()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ClearPrivateTempFolder("probe", 0);
  EXPECT_FALSE(FileExists(a));
}

TEST(StringList, SortedNamesValuesAndTexts) {
  TStringList l;
  // Sorting is switched on before the first Add, so the list becomes "A=1", "b=2", "c". Adding
  // "B=2" then finds the equal entry at index 1, returns that index and leaves the count at 3.
  l.SetSorted(true);
  l.Add("b=2");
  l.Add("A=1");
  l.Add("c");
  EXPECT_EQ(l.Add("B=2"), 1);  // case-insensitive duplicate ignored
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l[0], "A=1");
  EXPECT_EQ(l.Values("a"), "1");
  EXPECT_EQ(l.Names(1), "b");
  // Inserting at a chosen index could break the order, so a sorted list refuses it.
  EXPECT_THROW(l.Insert(0, "x"), EListError);
  EXPECT_THROW(l[3], EListError);

  TStringList t;
  // CR LF, a lone LF and a lone CR each end a line. Text writes them back uniformly as CR LF, also
  // after the last line, which had none.
  t.SetText("one\r\ntwo\nthree\rfour");
  EXPECT_EQ(t.Count(), 4);
  EXPECT_EQ(t.Text(), "one\r\ntwo\r\nthree\r\nfour\r\n");
  // The space after a comma is skipped but kept inside quotes, a doubled quote stands for one, and
  // the closing comma adds an empty fourth item. Written back, that item appears as a pair of
  // quotes, so it is not lost on the next reading.
  t.SetCommaText("a, \"b c\",\"d\"\"e\",");
  ASSERT_EQ(t.Count(), 4);
  EXPECT_EQ(t[1], "b c");
  EXPECT_EQ(t[2], "d\"e");
  EXPECT_EQ(t[3], "");
  EXPECT_EQ(t.CommaText(), "a,\"b c\",\"d\"\"e\",\"\"");
}

}  // namespace
}  // namespace zn
