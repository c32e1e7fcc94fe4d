#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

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
  EXPECT_EQ(::stat((ToOsPath(dir_) + "/папка/файл.txt").c_str(), &st), 0);
  EXPECT_TRUE(FileExists(name));
  EXPECT_EQ(FileSizeOf(name), 3);
  EXPECT_EQ(ExtractFileName(name), "файл.txt"_cp);
  EXPECT_EQ(ExtractFileExt(name), ".txt");
  EXPECT_EQ(ChangeFileExt(name, ".zno"), Path("папка\\файл.zno"_cp));
}

TEST_F(TempFolder, FileStreamErrorsNameTheFile) {
  try {
    TFileStream f(Path("missing"), fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find("Cannot open file \""), std::string::npos);
  }
  TFileStream w(Path("x"), fmCreate);
  w.WriteBuffer("12345", 5);
  EXPECT_EQ(w.Seek(0, TSeekOrigin::soEnd), 5);
  w.SetPosition(3);
  char buf[8];
  EXPECT_EQ(w.Read(buf, 8), 2);
  EXPECT_THROW(w.ReadBuffer(buf, 1), EReadError);
}

TEST_F(TempFolder, AtomicWriteReplacesWholeFileAndKeepsItOnFailure) {
  std::string name = Path("data.bin");
  WriteFileAtomic(name, "old", 3);
  WriteFileAtomic(name, "newer", 5);
  EXPECT_EQ(FileSizeOf(name), 5);
  // A target inside a missing folder cannot be written; nothing else changes.
  EXPECT_THROW(WriteFileAtomic(Path("nofolder/x"), "1", 1), EFCreateError);
  EXPECT_EQ(FileSizeOf(name), 5);
}

TEST(PrivateTemp, FilesAreExclusiveAndClosedToOthers) {
  std::string a = CreatePrivateTempFile("probe", "p", ".zno");
  std::string b = CreatePrivateTempFile("probe", "p", ".zno");
  EXPECT_NE(a, b);
  struct stat st;
  ASSERT_EQ(::stat(ToOsPath(a).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(ToOsPath(PrivateTempDir()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ClearPrivateTempFolder("probe", 0);
  EXPECT_FALSE(FileExists(a));
}

TEST(StringList, SortedNamesValuesAndTexts) {
  TStringList l;
  l.SetSorted(true);
  l.Add("b=2");
  l.Add("A=1");
  l.Add("c");
  EXPECT_EQ(l.Add("B=2"), 1);  // case-insensitive duplicate ignored
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l[0], "A=1");
  EXPECT_EQ(l.Values("a"), "1");
  EXPECT_EQ(l.Names(1), "b");
  EXPECT_THROW(l.Insert(0, "x"), EListError);
  EXPECT_THROW(l[3], EListError);

  TStringList t;
  t.SetText("one\r\ntwo\nthree\rfour");
  EXPECT_EQ(t.Count(), 4);
  EXPECT_EQ(t.Text(), "one\r\ntwo\r\nthree\r\nfour\r\n");
  t.SetCommaText("a, \"b c\",\"d\"\"e\",");
  ASSERT_EQ(t.Count(), 4);
  EXPECT_EQ(t[1], "b c");
  EXPECT_EQ(t[2], "d\"e");
  EXPECT_EQ(t[3], "");
  EXPECT_EQ(t.CommaText(), "a,\"b c\",\"d\"\"e\",\"\"");
}

}  // namespace
}  // namespace zn
