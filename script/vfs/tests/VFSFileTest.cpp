// The disk file system: bytes on disk and in cells, listings, the base folder it never
// leaves, the drive map of the whole machine, and the paths of the "file" mount.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "foundation/tests/TestSupport.h"
#include "script/vfs/VFS.h"
#include "script/vfs/tests/VFSTestSupport.h"

namespace zn {
namespace {

using test::CellBytes;
using test::ErrorOf;
using test::ErrorOfClass;
using test::FileBytes;
using test::HexBytes;
using test::Lines;
using test::ListOf;
using test::WriteBytes;
using test::WriteText;

// Runs TVFSFile against real files in the temporary folder dir_. Some tests give it the base
// folder dir_/base, call MakeBase first and expect paths to stay below it; others give it none and
// map drive letters with SetDriveFolder. Many tests act through the file system and look at the
// disk directly, or the other way round, so that a mistake made alike in reading and writing still
// shows. The drive map is state outside the fixture, so TearDown resets it after each test;
// otherwise a letter mapped here would show up in the drive listings of later tests.
class VFSFileTest : public test::TempFolder {
 protected:
  void TearDown() override {
    ResetDriveFolders();
    TempFolder::TearDown();
  }
  // The fixture's folder as a file system with a base folder.
  std::string Base() const { return dir_ + "/base"; }
  // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper; the
  // body of the calling test still runs on.
  void MakeBase() { ASSERT_TRUE(zn::CreateDir(Base())); }
};

TEST_F(VFSFileTest, TextCellsGoToDiskWithoutTheirZeroAndComeBackWithIt) {
  MakeBase();
  TVFSFile fs(Base());
  TCellPtr text(StrToCell("ab"));
  fs.WriteFile("\\x.txt", text.get());
  EXPECT_EQ(FileBytes(Base() + "/x.txt"), HexBytes("61 62"));
  // The leading 07 is the length of the whole cell: four bytes before the text, two letters and
  // the closing zero. By the same sum the four-byte file below starts with 09 and the empty one
  // with 05.
  EXPECT_EQ(CellBytes(fs.ReadFile("x.txt").get()), HexBytes("07 00 00 08 61 62 00"));

  // Other cells are written whole; any file reads as a text cell.
  TCellPtr number(IntToCell(0x01020304));
  fs.WriteFile("\\n.bin", number.get());
  // The integer lies in its cell low byte first and has no closing zero to drop, so all four bytes
  // reach the disk. The disk keeps no cell type, which is why reading gives a text cell and not
  // the number.
  EXPECT_EQ(FileBytes(Base() + "/n.bin"), HexBytes("04 03 02 01"));
  EXPECT_EQ(CellBytes(fs.ReadFile("\\n.bin").get()), HexBytes("09 00 00 08 04 03 02 01 00"));

  // Writing truncates; no cell makes an empty file, which reads as the empty text.
  fs.WriteFile("\\x.txt", nullptr);
  EXPECT_TRUE(FileBytes(Base() + "/x.txt").empty());
  EXPECT_EQ(CellBytes(fs.ReadFile("\\x.txt").get()), HexBytes("05 00 00 08 00"));
  EXPECT_TRUE(fs.FileExists("\\x.txt"));
  EXPECT_FALSE(fs.FileExists("\\y.txt"));
}

TEST_F(VFSFileTest, DiskFailuresAreTheFileErrors) {
  MakeBase();
  TVFSFile fs(Base());
  ASSERT_TRUE(zn::CreateDir(Base() + "/dir"));
  // These checks fix the exception class; of the text they require only that it differs from the
  // helper's answer for no error.
  EXPECT_NE(ErrorOfClass<EFOpenError>([&] { fs.ReadFile("\\missing.txt"); }), "<no error>");
  EXPECT_NE(ErrorOfClass<EFOpenError>([&] { fs.ReadFile("\\dir"); }), "<no error>");
  TCellPtr text(StrToCell("a"));
  // Unlike TVFSLocal, a write to the disk does not create the missing folder "no".
  EXPECT_NE(ErrorOfClass<EFCreateError>([&] { fs.WriteFile("\\no\\x.txt", text.get()); }),
            "<no error>");
  EXPECT_NE(ErrorOfClass<EOSError>([&] { fs.CreateDir("\\dir"); }), "<no error>");
  EXPECT_NE(ErrorOfClass<EOSError>([&] { fs.CreateDir("\\a\\b"); }), "<no error>");
  // The message quotes the translated path, where the part after the base folder is joined with
  // "\" even though the base folder itself uses "/".
  EXPECT_EQ(ErrorOfClass<EOSError>([&] { fs.DeleteFile("\\missing"); }),
            "RemoveFileOrDir: ошибка удаления "_cp + Base() + "\\missing");
  // A file too large for a cell is refused before it is read.
  WriteBytes(Base() + "/big.bin", std::vector<uint8_t>(CELL_MAX_SIZE, 'x'));
  // The cell adds a header and a closing zero to the file's bytes, so a file of exactly
  // CELL_MAX_SIZE bytes is already too large.
  EXPECT_EQ(ErrorOf([&] { fs.ReadFile("\\big.bin"); }), "Размер ячейки >8Mb"_cp);
}

TEST_F(VFSFileTest, ListsEveryEntrySortedByName) {
  MakeBase();
  TVFSFile fs(Base());
  for (const std::string& name :
       {std::string("b.txt"), std::string("A.txt"), std::string(".hidden"), "Файл"_cp})
    WriteBytes(Base() + "/" + name, {});
  fs.CreateDir("sub");
  fs.CreateDir("\\sub\\inner");
  // The files were created in another order, so the sorting is visible. The first bytes rise: ".",
  // "A", "b", "s", then the Cyrillic letter, which lies above ASCII in CP1251.
  EXPECT_EQ(ListOf(fs, ""),
            (std::vector<std::string>{".hidden", "A.txt", "b.txt", "sub", "Файл"_cp}));
  EXPECT_EQ(ListOf(fs, "\\sub"), std::vector<std::string>{"inner"});
  // A missing folder lists as empty here, while TVFSLocal raises an error for it.
  EXPECT_TRUE(ListOf(fs, "\\missing").empty());
  EXPECT_TRUE(fs.DirectoryExists("\\sub\\inner"));
  EXPECT_TRUE(fs.DirectoryExists(""));
  EXPECT_FALSE(fs.DirectoryExists("\\b.txt"));
  // The folder "inner" alone is enough: entries of either kind count, not just files.
  EXPECT_TRUE(VFSHasFiles(fs, "\\sub"));
  EXPECT_FALSE(VFSHasFiles(fs, "\\sub\\inner"));
}

TEST_F(VFSFileTest, DeletesFilesAndTreesButNotWhatALinkPointsTo) {
  MakeBase();
  TVFSFile fs(Base());
  std::string outside = dir_ + "/outside";
  ASSERT_TRUE(zn::CreateDir(outside));
  WriteBytes(outside + "/keep.txt", HexBytes("01"));
  fs.CreateDir("\\tree");
  fs.CreateDir("\\tree\\sub");
  WriteBytes(Base() + "/tree/sub/f.txt", HexBytes("02"));
  // The link lies inside the tree to be deleted and its target beside the base folder. If the
  // deletion followed the link, keep.txt would be gone at the last check.
  ASSERT_EQ(::symlink(outside.c_str(), (Base() + "/tree/link").c_str()), 0);
  WriteBytes(Base() + "/single.txt", HexBytes("03"));

  fs.DeleteFile("\\single.txt");
  fs.DeleteFile("\\tree");
  EXPECT_TRUE(ListOf(fs, "").empty());
  EXPECT_EQ(FileBytes(outside + "/keep.txt"), HexBytes("01"));
}

TEST_F(VFSFileTest, NeverLeavesItsBaseFolder) {
  MakeBase();
  TVFSFile fs(Base());
  EXPECT_EQ(fs.TranslatePath(""), Base());
  EXPECT_EQ(fs.TranslatePath("\\"), Base());
  EXPECT_EQ(fs.TranslatePath("\\a\\b.txt"), Base() + "\\a\\b.txt");
  // "/" separates parts as well as "\", and the result is written with "\".
  EXPECT_EQ(fs.TranslatePath("a/./b.txt"), Base() + "\\a\\b.txt");
  EXPECT_EQ(fs.TranslatePath("\\a\\..\\b.txt"), Base() + "\\b.txt");
  EXPECT_EQ(fs.TranslatePath("\\a\\b\\..\\..\\"), Base());

  TCellPtr text(StrToCell("escaped"));
  // In the last path the depth below the base runs 1, 0, 1, 0 and then -1, which is the refusal;
  // naming "base" again does not make up for it.
  for (const char* path : {"..\\x.txt", "\\a\\..\\..\\x.txt", "a/../../x.txt", "\\..", "./../x.txt",
                           "\\a\\..\\b\\..\\..\\base\\..\\x.txt"}) {
    const std::string message = "Путь выходит за пределы корневой папки: "_cp + path;
    const std::function<void()> operations[] = {
        [&] { fs.WriteFile(path, text.get()); },
        [&] { fs.ReadFile(path); },
        [&] { fs.FileExists(path); },
        [&] { fs.DirectoryExists(path); },
        [&] { fs.CreateDir(path); },
        [&] { fs.DeleteFile(path); },
        [&] { ListOf(fs, path); },
    };
    // Even the two existence queries raise the error instead of answering false.
    for (const auto& operation : operations) EXPECT_EQ(ErrorOf(operation), message);
  }
  // Every path above except "\.." would resolve to this file if the refused write had gone
  // through.
  EXPECT_FALSE(FileExists(dir_ + "/x.txt"));
  EXPECT_TRUE(DirectoryExists(Base()));

  // Nor does it remove the base folder itself.
  for (const char* path : {"", "\\", "a\\.."})
    EXPECT_EQ(ErrorOf([&] { fs.DeleteFile(path); }),
              "Корневая папка не может быть удалена: "_cp + path);
  EXPECT_TRUE(DirectoryExists(Base()));
}

TEST_F(VFSFileTest, WithoutABaseFolderDriveLettersNameTheMappedFolders) {
  TVFSFile fs;
  EXPECT_EQ(GetDriveFolder('c'), "/");
  EXPECT_EQ(fs.TranslatePath("\\C\\Dir\\a.txt"), "C:\\Dir\\a.txt");
  // The letter keeps the case it was given; only the lookup in the drive map ignores case.
  EXPECT_EQ(fs.TranslatePath("\\c"), "c:");
  EXPECT_EQ(fs.TranslatePath("\\C\\"), "C:\\");
  EXPECT_EQ(fs.TranslatePath("C:\\x"), "C:\\x");  // no drive form: unchanged
  EXPECT_EQ(fs.TranslatePath("/etc/hostname"), "/etc/hostname");
  // A drive the map does not have fails at the disk, with the platform's file errors.
  EXPECT_EQ(fs.TranslatePath("\\Q\\x"), "Q:\\x");
  EXPECT_THROW(fs.ReadFile("\\Q\\x"), EFOpenError);

  SetDriveFolder('d', dir_);
  // E is mapped, but to a folder that does not exist, so it is neither listed nor reported as a
  // folder.
  SetDriveFolder('E', dir_ + "/missing");
  EXPECT_EQ(fs.TranslatePath("\\D\\a\\b.txt"), "D:\\a\\b.txt");
  EXPECT_EQ(ListOf(fs, ""), (std::vector<std::string>{"C", "D"}));
  for (const char* path : {"\\D", "d", "D\\", "\\d\\"})
    EXPECT_TRUE(fs.DirectoryExists(path)) << path;
  for (const char* path : {"\\E", "\\Q", "q", "\\Q\\x"})
    EXPECT_FALSE(fs.DirectoryExists(path)) << path;
  EXPECT_FALSE(fs.FileExists("\\Q\\x.txt"));

  WriteText(fs, "\\D\\f.txt", "d");
  EXPECT_EQ(FileBytes(dir_ + "/f.txt"), HexBytes("64"));
  EXPECT_EQ(ListOf(fs, "\\d"), std::vector<std::string>{"f.txt"});
  // ".." stops at the drive's folder, as at a drive's root.
  EXPECT_EQ(CellBytes(fs.ReadFile("\\D\\..\\..\\f.txt").get()), HexBytes("06 00 00 08 64 00"));
  // The whole drive C is the machine's root.
  std::vector<std::string> root = ListOf(fs, "\\c");
  // The contents of the root differ between machines, so only one name is looked for; the test
  // needs a /tmp.
  EXPECT_NE(std::find(root.begin(), root.end(), "tmp"), root.end());

  // The folder of a drive is never removed; what lies in it is.
  EXPECT_EQ(ErrorOf([&] { fs.DeleteFile("\\D"); }), "Корневая папка не может быть удалена: \\D"_cp);
  EXPECT_EQ(ErrorOf([&] { fs.DeleteFile("\\D\\"); }),
            "Корневая папка не может быть удалена: \\D\\"_cp);
  // "x" need not exist: the first ".." cancels it and the second stops at the drive's folder, so
  // the path still means the drive itself.
  EXPECT_EQ(ErrorOf([&] { fs.DeleteFile("\\D\\x\\..\\.."); }),
            "Корневая папка не может быть удалена: \\D\\x\\..\\.."_cp);
  EXPECT_TRUE(DirectoryExists(dir_));
  fs.DeleteFile("\\D\\f.txt");
  EXPECT_FALSE(FileExists(dir_ + "/f.txt"));

  SetDriveFolder('D', "");
  EXPECT_EQ(ListOf(fs, ""), std::vector<std::string>{"C"});
}

TEST_F(VFSFileTest, FileNamesAndPathsOfTheFileMountConvertBothWays) {
  SetDriveFolder('D', "/srv/data");
  struct Case {
    std::string fileName;
    std::string vfsPath;
    std::string back;  // VFSPathToFileName of vfsPath
    std::string disk;  // the file-system name of back
  } cases[] = {
      {"C:\\Dir\\a.txt", "file:\\C\\Dir\\a.txt", "C:\\Dir\\a.txt", "/Dir/a.txt"},
      {"/Dir/a.txt", "file:\\C\\Dir\\a.txt", "C:\\Dir\\a.txt", "/Dir/a.txt"},
      {"/Dir\\a.txt", "file:\\C\\Dir\\a.txt", "C:\\Dir\\a.txt", "/Dir/a.txt"},
      {"/srv/data/x.txt", "file:\\D\\x.txt", "D:\\x.txt", "/srv/data/x.txt"},
      {"/srv/data", "file:\\D", "D:", "/srv/data"},
      // Whole parts only.
      {"/srv/database", "file:\\C\\srv\\database", "C:\\srv\\database", "/srv/database"},
      {"/", "file:\\C\\", "C:\\", "/"},
  };
  // Each row goes round the whole circle. "/srv/data/x.txt" lies below both C and D; D has the
  // longer folder, giving "file:\D\x.txt", then "D:\x.txt", which converts to the same mount path
  // again and to the first name on disk.
  for (const Case& c : cases) {
    EXPECT_EQ(FileNameToVFSPath(c.fileName), c.vfsPath) << c.fileName;
    EXPECT_EQ(VFSPathToFileName(c.vfsPath), c.back) << c.vfsPath;
    EXPECT_EQ(FileNameToVFSPath(c.back), c.vfsPath) << c.back;
    EXPECT_EQ(ToOsPath(c.back), c.disk) << c.back;
  }
  EXPECT_EQ(VFSPathToFileName("file:\\c"), "c:");
  EXPECT_EQ(VFSPathToFileName("/abs/path"), "/abs/path");
  // This direction only rewrites text, so an unmapped letter passes; the other direction needs a
  // drive that holds the name.
  EXPECT_EQ(VFSPathToFileName("file:\\Q\\x"), "Q:\\x");

  // A name below no drive has no path in the mount.
  SetDriveFolder('C', "");
  EXPECT_EQ(ErrorOf([] { FileNameToVFSPath("/etc/x"); }), "Путь не существует"_cp);
}

TEST_F(VFSFileTest, SavesTextToTheFileItsPathNames) {
  SetDriveFolder('D', dir_);
  // The base folder here names a file in mount form, which SaveText converts; it is not used as a
  // folder.
  TVFSFile target("file:\\D\\out.txt");
  target.SaveText("a\nb");
  // Each line gets CR LF, the last one too, and loading does not turn that final line end into a
  // third, empty line.
  EXPECT_EQ(FileBytes(dir_ + "/out.txt"), HexBytes("61 0D 0A 62 0D 0A"));

  std::unique_ptr<TStringList> lines = LoadTextFile(dir_ + "/out.txt");
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(Lines(*lines), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(LoadTextFile(dir_ + "/missing.txt"), nullptr);
}

TEST_F(VFSFileTest, OneObjectServesManyThreads) {
  SetDriveFolder('D', dir_);
  // No call is made before the threads start, so they compete for the first use, when the patterns
  // are created under the lock. The drive is mapped beforehand, and the map does not change while
  // they run.
  TVFSFile fs;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        if (fs.TranslatePath("\\d\\x") != "d:\\x") ++wrong;
        if (!fs.DirectoryExists("\\D")) ++wrong;
        if (fs.TranslatePath("\\C\\y") != "C:\\y") ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zn
