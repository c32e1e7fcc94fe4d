/*
 * Tests the file helpers on a real temporary folder: unique names, trimming logs, mask search,
 * folder scans, removal, copying, directory listings, and starting programs. Removal failures are
 * staged through a filter that sees each path and may refuse it; the filter is global, so the
 * fixture clears it before its folder is deleted. The program tests write small shell scripts that
 * record their working folder and arguments in a file named out, then compare that file with what
 * was asked for. They change PATH for the whole process and put it back afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/FileUtils.h"
#include "foundation/Helpers.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "foundation/tests/TestSupport.h"

namespace zn {
namespace {

using test::FileBytes;
using test::WriteBytes;

class FileUtils : public test::TempFolder {
 protected:
  void TearDown() override {
    // Must come before the base TearDown: a filter left in place could keep the temporary folder
    // from being removed and would carry over into the next test.
    SetRemovalFilterForTests(nullptr);
    TempFolder::TearDown();
  }
  void Touch(const std::string& name, std::size_t size = 1) {
    // The parent folders are made first, so a name such as "t/sub/b.txt" works in an empty folder.
    ASSERT_TRUE(ForceDirectories(ExtractFileDir(Path(name))));
    WriteBytes(Path(name), std::vector<uint8_t>(size, 'x'));
  }
  void Dir(const std::string& name) { ASSERT_TRUE(ForceDirectories(Path(name))); }
  // The full path as this module forms it.
  std::string Full(const std::string& relative) const {
    // The parts are joined one at a time with ConcatPath, so the separators match those in the
    // paths the module returns.
    std::string p = dir_;
    std::size_t at = 0;
    // With "d/e.Log" the loop takes "d" from 0 to 1, then "e.Log" from 2 to 7. The missing slash
    // is replaced by the length 7, which makes the next start 8 and ends the loop.
    while (at <= relative.size()) {
      std::size_t slash = relative.find('/', at);
      if (slash == std::string::npos) slash = relative.size();
      p = ConcatPath(p, relative.substr(at, slash - at));
      at = slash + 1;
    }
    return p;
  }
  static std::vector<std::string> Lines(const TStringList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
  }
};

TEST_F(FileUtils, UniqueNamesCountFromOne) {
  Touch("report.txt");
  Touch("report_1.txt");
  Touch("name");
  // The number goes before the extension, and report_1.txt is taken already, so 2 is the first
  // free one.
  EXPECT_EQ(UniqueFileName(Path("report.txt"), false), Path("report_2.txt"));
  EXPECT_EQ(UniqueFileName(Path("name"), false), Path("name_1"));
  EXPECT_EQ(UniqueFileName(Path("free.txt"), false), Path("free.txt"));
  // A file that can be opened for writing counts as free when asked to check.
  EXPECT_EQ(UniqueFreeFileName(Path("report.txt")), Path("report.txt"));
  // A missing file counts as free, as does one that can be opened for writing.
  EXPECT_TRUE(IsFileFree(Path("missing")));
  EXPECT_TRUE(IsFileFree(Path("name")));
}

TEST_F(FileUtils, KeepFileTailKeepsExactlyTheLastBytes) {
  std::vector<uint8_t> big(3200000);
  // The slowly growing second term keeps the pattern from simply repeating every 256 bytes, so a
  // tail cut at the wrong place does not compare equal.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + i / 251);
  WriteBytes(Path("a.log"), big);
  // The arguments are the bytes to keep and the limit. 3200000 is over the limit of 3145728, so
  // the file is cut to its last 2097152 bytes.
  KeepFileTail(Path("a.log"), 2097152, 3145728);
  EXPECT_EQ(FileBytes(Path("a.log")), std::vector<uint8_t>(big.end() - 2097152, big.end()));
  // No working file may remain beside the log.
  EXPECT_FALSE(FileExists(Path("a.logtmp")));

  std::vector<uint8_t> small(3000000, 1);
  WriteBytes(Path("b.log"), small);
  // 3000000 is above the size to keep but below the limit, so the file stays whole.
  KeepFileTail(Path("b.log"), 2097152, 3145728);
  EXPECT_EQ(FileBytes(Path("b.log")).size(), 3000000u);
  KeepFileTail(Path("missing.log"), 1, 1);  // nothing
  EXPECT_FALSE(FileExists(Path("missing.log")));

  // keep above limit: the limit is kept.
  WriteBytes(Path("c.log"), std::vector<uint8_t>{1, 2, 3, 4, 5});
  // Five bytes exceed the limit of 3, and the smaller of 10 and 3 is kept, which leaves the last
  // three bytes.
  KeepFileTail(Path("c.log"), 10, 3);
  EXPECT_EQ(FileBytes(Path("c.log")), (std::vector<uint8_t>{3, 4, 5}));
}

TEST_F(FileUtils, FindFilesMatchesMasksWithoutCase) {
  Touch("a.log");
  Touch("B.LOG");
  Touch("c.txt");
  Touch("x.log.old");
  // A folder whose own name matches the mask must not be listed as a file, yet a recursive search
  // has to enter it.
  Dir("d.log");
  Touch("d.log/e.Log");
  TStringList flat;
  FindFiles(Path("*.LOG"), false, flat);
  // The order ignores case too: by plain byte values B.LOG would come before a.log.
  EXPECT_EQ(Lines(flat), (std::vector<std::string>{Full("a.log"), Full("B.LOG")}));
  TStringList deep;
  FindFiles(Path("*.log"), true, deep);
  EXPECT_EQ(Lines(deep),
            (std::vector<std::string>{Full("a.log"), Full("B.LOG"), Full("d.log/e.Log")}));
}

TEST_F(FileUtils, WildcardsFollowTheOriginalRules) {
  struct Case {
    std::string name;
    std::string mask;
    // "*.*" also matches a name without a dot, and "a.*" matches plain "a" but not "ab". Case is
    // ignored for Cyrillic as well, while ё and е stay different letters.
    bool match;
  } cases[] = {
      {"a.txt", "*.*", true},
      {"noext", "*.*", true},
      {"noext", "*", true},
      {"A.TXT", "a.txt", true},
      {"a.txt", "*.TXT", true},
      {"a.txt", "?.txt", true},
      {"ab.txt", "?.txt", false},
      {"a.txt", "a.*", true},
      {"a", "a.*", true},
      {"ab", "a.*", false},
      {"a.b.c", "*.c", true},
      {"abc", "a*c", true},
      {"abd", "a*c", false},
      {"a.txt", "*.txt.bak", false},
      {"Отчёт.doc"_cp, "отчёт*"_cp, true},
      {"Отчёт.doc"_cp, "отчет*"_cp, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

// A scan condition that accepts a path unless it ends in the given suffix.
class TNotNamed : public TCndCustom {
  ZN_CLASS(TNotNamed, TCndCustom)

 public:
  TNotNamed() = default;
  explicit TNotNamed(std::string suffix) : Suffix(std::move(suffix)) {}
  // The scanner passes the address of a std::string holding the path. The length test must come
  // first: with a path shorter than the suffix the unsigned subtraction would wrap around.
  bool Check(const void* data) const override {
    const auto& path = *static_cast<const std::string*>(data);
    return path.size() < Suffix.size() ||
           path.compare(path.size() - Suffix.size(), Suffix.size(), Suffix) != 0;
  }
  std::string Suffix;
};

TEST_F(FileUtils, ScannerListsFilesFirstAndScansRejectedFolders) {
  Touch("b.txt");
  Touch("a.txt");
  Touch("z.dat");
  Dir("d");
  Touch("d/in.txt");
  Dir("d/deeper");
  Touch("d/deeper/x.txt");
  Dir("e");
  Touch("e/y.txt");

  TZnFileScaner scan;
  scan.Folder = dir_;
  scan.FileMask = "*.txt";
  scan.Recursive = true;
  scan.IncludeFolders = true;
  // Paths from this module use backslashes, so the suffix rejects the folder d but not d\deeper.
  // Rejection only keeps d out of the results; its contents are still scanned.
  scan.FolderCondition = std::make_unique<TNotNamed>("\\d");
  scan.Scan();
  EXPECT_FALSE(scan.Active);
  // In each folder the files come first, then its subfolders, each followed directly by its own
  // contents. z.dat fails the mask, and d itself is absent.
  EXPECT_EQ(
      Lines(*scan.Results),
      (std::vector<std::string>{Full("a.txt"), Full("b.txt"), Full("d/in.txt"), Full("d/deeper"),
                                Full("d/deeper/x.txt"), Full("e"), Full("e/y.txt")}));

  // Not recursive, folders not included, a file condition with Not applied.
  TZnFileScaner flat;
  flat.Folder = dir_;
  flat.FileCondition = std::make_unique<TNotNamed>("a.txt");
  // Turns the condition round: now only paths that end in a.txt pass.
  flat.FileCondition->SetNot(true);
  flat.Scan();
  EXPECT_EQ(Lines(*flat.Results), (std::vector<std::string>{Full("a.txt")}));
  EXPECT_EQ(flat.FileMask, "*.*");

  TZnFileScaner none;
  none.Folder = Path("missing");
  none.Scan();
  // A missing folder gives an empty list, not a null one; the check is fatal because the next line
  // uses the pointer.
  ASSERT_NE(none.Results, nullptr);
  EXPECT_EQ(none.Results->Count(), 0);
}

TEST_F(FileUtils, RemoveDirExDeletesAllElseAndNamesWhatStayed) {
  Touch("t/keep.txt");  // fails below
  Touch("t/a.txt");
  Dir("t/sub");
  Touch("t/sub/b.txt");
  Touch("outside.txt");
  // A link inside the doomed folder that points outside it; following it would destroy a file that
  // does not belong to the folder.
  ASSERT_EQ(::symlink(ToOsPath(Path("outside.txt")).c_str(), ToOsPath(Path("t/link")).c_str()), 0);
  // Joined with ConcatPath so that it equals, character for character, the path that the filter
  // receives and the message prints.
  const std::string locked = ConcatPath(Path("t"), "keep.txt");
  SetRemovalFilterForTests([&](std::string_view p) { return p != locked; });
  // One refusal does not stop the work: the rest is deleted first and the error is raised at the
  // end. The folder t stays as well, but the message does not name it.
  EXPECT_EQ(test::ErrorOfClass<EInOutError>([&] { RemoveDirEx(Path("t")); }),
            "RemoveDirEx: не удалось удалить файлы: "_cp + locked);
  EXPECT_TRUE(FileExists(locked));
  EXPECT_FALSE(FileExists(Path("t/a.txt")));
  EXPECT_FALSE(DirectoryExists(Path("t/sub")));
  EXPECT_FALSE(IsSymLink(Path("t/link")));
  EXPECT_TRUE(FileExists(Path("outside.txt")));  // the link went, not its target

  // With the obstacle gone, a second call finishes the job.
  SetRemovalFilterForTests(nullptr);
  RemoveDirEx(Path("t"));
  EXPECT_FALSE(DirectoryExists(Path("t")));
}

TEST_F(FileUtils, RemoveDirExNamesFilesAndTheirFolders) {
  Touch("t/sub/stuck.txt");
  const std::string sub = ConcatPath(Path("t"), "sub");
  const std::string stuck = ConcatPath(sub, "stuck.txt");
  SetRemovalFilterForTests([&](std::string_view p) { return p != stuck; });
  // The stuck file keeps its folder from being removed, so both are listed, the file first.
  EXPECT_EQ(test::ErrorOfClass<EInOutError>([&] { RemoveDirEx(Path("t")); }),
            "RemoveDirEx: не удалось удалить файлы: "_cp + stuck + ", " + sub);
  // Only the folder itself stays: the list is empty.
  SetRemovalFilterForTests([&](std::string_view p) { return p != Path("t"); });
  // The contents are gone and t itself was refused; the error is still raised, with nothing after
  // the colon.
  EXPECT_EQ(test::ErrorOfClass<EInOutError>([&] { RemoveDirEx(Path("t")); }),
            "RemoveDirEx: не удалось удалить файлы: "_cp);
  EXPECT_TRUE(DirectoryExists(Path("t")));
  EXPECT_FALSE(DirectoryExists(sub));
}

TEST_F(FileUtils, RemoveDirExOfALinkRemovesTheLinkOnly) {
  Touch("target/kept.txt");
  ASSERT_EQ(::symlink(ToOsPath(Path("target")).c_str(), ToOsPath(Path("link")).c_str()), 0);
  // The link leads to a folder. Descending through it would empty the target, so it has to be
  // removed as a link; RemoveFileOrDir below keeps the same rule.
  RemoveDirEx(Path("link"));
  EXPECT_FALSE(IsSymLink(Path("link")));
  EXPECT_TRUE(FileExists(Path("target/kept.txt")));
  ASSERT_EQ(::symlink(ToOsPath(Path("target")).c_str(), ToOsPath(Path("link2")).c_str()), 0);
  RemoveFileOrDir(Path("link2"));
  EXPECT_FALSE(IsSymLink(Path("link2")));
  EXPECT_TRUE(FileExists(Path("target/kept.txt")));
}

TEST_F(FileUtils, RemoveFileOrDirAndDeleteFileWait) {
  Touch("f.txt");
  Touch("d/g.txt");
  RemoveFileOrDir(Path("f.txt"));
  RemoveFileOrDir(Path("d"));
  // A missing path is accepted without an error.
  RemoveFileOrDir(Path("missing"));
  EXPECT_FALSE(FileExists(Path("f.txt")));
  EXPECT_FALSE(DirectoryExists(Path("d")));

  Touch("held.txt");
  // Refuses everything, like a file that another program holds.
  SetRemovalFilterForTests([](std::string_view) { return false; });
  EXPECT_EQ(test::ErrorOfClass<EInOutError>([&] { RemoveFileOrDir(Path("held.txt")); }),
            "RemoveFileOrDir: ошибка удаления "_cp + Path("held.txt"));
  int attempts = 0;
  // Refuses twice and lets the third attempt through, which counts the retries without a real
  // lock.
  SetRemovalFilterForTests([&](std::string_view) { return ++attempts >= 3; });
  DeleteFileWait(Path("held.txt"), 99);  // below 100: no attempt
  EXPECT_EQ(attempts, 0);
  auto start = std::chrono::steady_clock::now();
  DeleteFileWait(Path("held.txt"), 1000);
  EXPECT_EQ(attempts, 3);
  // Three attempts have two pauses between them, which must add up to at least 200 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_FALSE(FileExists(Path("held.txt")));
  attempts = 0;
  DeleteFileWait(Path("held.txt"), 1000);  // missing: one attempt and done
  EXPECT_EQ(attempts, 1);
}

TEST_F(FileUtils, KeepLastFilesDeletesTheFirstInListingOrder) {
  for (const char* n : {"log1", "log2", "log3", "log4"}) Touch(n);
  Dir("folder");
  // Of four files the first two in the listing go, and the folder is not counted. log3 is among
  // those kept, so the name returned is the next free one, log3_1.
  EXPECT_EQ(KeepLastFiles(Path("log3"), 2), Path("log3_1"));
  TDirectory dir(dir_);
  ASSERT_EQ(dir.FileCount(), 2);
  EXPECT_EQ(dir.FileByIndex(1)->Name, "log3");
  EXPECT_EQ(dir.FileByIndex(2)->Name, "log4");
  EXPECT_EQ(dir.FolderCount(), 1);
}

TEST_F(FileUtils, ComparingCheckingAndCopying) {
  std::vector<uint8_t> content(600000);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i);
  WriteBytes(Path("a"), content);
  WriteBytes(Path("b"), content);
  content[599999] ^= 1;  // differs in the last chunk only
  WriteBytes(Path("c"), content);
  // Removes the very byte that was changed, so d equals the start of a and differs from it in
  // length alone.
  content.pop_back();
  WriteBytes(Path("d"), content);
  EXPECT_TRUE(SameFileContent(Path("a"), Path("b")));
  EXPECT_FALSE(SameFileContent(Path("a"), Path("c")));
  EXPECT_FALSE(SameFileContent(Path("a"), Path("d")));
  EXPECT_FALSE(SameFileContent(Path("a"), Path("none")));
  // Two missing files count as equal, while one missing file against an existing one does not.
  EXPECT_TRUE(SameFileContent(Path("none"), Path("none2")));

  WriteBytes(Path("sum"), {1, 2, 3});
  EXPECT_EQ(FileChecksum(Path("sum")), BufferChecksum("\x01\x02\x03", 3));
  // A missing file has the checksum 0, whereas asking for its size raises an error.
  EXPECT_EQ(FileChecksum(Path("none")), 0u);
  EXPECT_EQ(GetFileSize64(Path("a")), 600000);
  EXPECT_THROW(GetFileSize64(Path("none")), EFOpenError);

  CopyFileTo(Path("a"), Path("copy"), false);
  EXPECT_TRUE(SameFileContent(Path("a"), Path("copy")));
  // Without permission to overwrite, the copy fails and the existing target keeps its old content,
  // as the next line confirms.
  EXPECT_THROW(CopyFileTo(Path("c"), Path("copy"), false), EOSError);
  EXPECT_TRUE(SameFileContent(Path("a"), Path("copy")));
  CopyFileTo(Path("c"), Path("copy"), true);
  EXPECT_TRUE(SameFileContent(Path("c"), Path("copy")));
  EXPECT_THROW(CopyFileTo(Path("none"), Path("copy2"), true), EOSError);
}

TEST_F(FileUtils, DirectoryListingsAndStats) {
  Touch("b.txt", 10);
  Touch("a.txt", 5);
  Dir("z");
  Dir("m");
  Touch("ro.txt", 3);
  ::chmod(ToOsPath(Path("ro.txt")).c_str(), 0444);
  TDirectory dir(dir_);
  ASSERT_EQ(dir.Count(), 5);
  std::vector<std::string> names;
  // Items are numbered from 1, and files and folders share one list sorted by name.
  for (int32_t i = 1; i <= dir.Count(); ++i) names.push_back(dir.Item(i)->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "m", "ro.txt", "z"}));
  EXPECT_EQ(dir.FileCount(), 3);
  EXPECT_EQ(dir.FolderCount(), 2);
  // Counts files only: the third file is item 4 of the whole list, because the folder m comes
  // before it. A number past the last file gives null.
  EXPECT_EQ(dir.FileByIndex(3)->Name, "ro.txt");
  EXPECT_EQ(dir.FileByIndex(4), nullptr);
  // The position in the whole list, not the number among the folders.
  EXPECT_EQ(dir.LastFolderIndex(), 5);
  EXPECT_EQ(dir.LastFolder()->Name, "z");
  EXPECT_EQ(dir.Item(3)->Kind, drkFolder);
  EXPECT_EQ(dir.Item(3)->Attr, faDirectory);
  // The file was set to mode 0444, and the missing write permission shows up as the read-only
  // attribute.
  EXPECT_EQ(dir.Item(4)->Attr, faReadOnly);
  EXPECT_EQ(dir.Item(2)->Size, 10);

  // The packed local time of the last change.
  struct stat st {};
  ::stat(ToOsPath(Path("a.txt")).c_str(), &st);
  time_t t = st.st_mtime;
  struct tm lt {};
  ::localtime_r(&t, &lt);
  const int32_t time = dir.Item(1)->Time;
  // From the top bit down the number holds the year since 1980, the month, day, hour, minute and
  // half the seconds.
  EXPECT_EQ((time >> 25) + 1980, lt.tm_year + 1900);
  EXPECT_EQ((time >> 21) & 15, lt.tm_mon + 1);
  EXPECT_EQ((time >> 16) & 31, lt.tm_mday);
  EXPECT_EQ((time >> 11) & 31, lt.tm_hour);
  EXPECT_EQ((time >> 5) & 63, lt.tm_min);
  // Seconds are stored in steps of two, so an odd value loses one: 37 is kept as 18 and reads back
  // as 36.
  EXPECT_EQ((time & 31) * 2, lt.tm_sec / 2 * 2);

  TDirStats stats;
  dir.GetStats(stats);
  EXPECT_EQ(stats.FileCount, 3);
  EXPECT_EQ(stats.FolderCount, 2);
  // 5 + 10 + 3 bytes.
  EXPECT_EQ(stats.FilesSize, 18);
  // A kind that is neither file nor folder must raise an error rather than be left out of the
  // totals.
  dir.Item(1)->Kind = 7;
  EXPECT_EQ(test::ErrorOf([&] { dir.GetStats(stats); }), "CASE OUT OF RANGE: Rec[i].Kind");

  // Removes the folder on disk and its entry in the list, so the count drops to 4.
  dir.Delete(5);
  EXPECT_FALSE(DirectoryExists(Path("z")));
  EXPECT_EQ(dir.Count(), 4);
  std::unique_ptr<TDirectory> sub = dir.SubDirectory("new/deep", true);
  EXPECT_TRUE(DirectoryExists(Path("new/deep")));
  EXPECT_EQ(sub->Path, ConcatPath(dir_, "new/deep"));
  EXPECT_EQ(sub->Count(), 0);
  // b.txt is a file, so no folder can be made beneath it.
  EXPECT_EQ(test::ErrorOf([&] { dir.SubDirectory("b.txt/y", true); }), "not ForceDirectories");
  GetDirStats(dir_, stats);
  // The folder new/deep is not counted, so the statistics cover one level.
  EXPECT_EQ(stats.FolderCount, 2);  // m and new
}

TEST_F(FileUtils, CommandLinesSplitByTheWindowsRules) {
  struct Case {
    const char* line;
    // Quotes group words and may open in the middle of one, so a"b c"d is a single argument. An
    // empty pair of quotes is still an argument. Shell signs such as $( and ; have no meaning and
    // stay as text.
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"a\\\\b", {"a\\\\b"}},         // backslashes without a quote stay
      {"\"a\\\\\" b", {"a\\", "b"}},  // 2n backslashes and a quote: n, the quote acts
      {"a\\\"b", {"a\"b"}},           // 2n+1: n and a literal quote
      {"\"x \"\" y\"", {"x \" y"}},   // "" inside quotes
      {"$(rm -rf /); `x`", {"$(rm", "-rf", "/);", "`x`"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

class Executer : public FileUtils {
 protected:
  void SetUp() override {
    FileUtils::SetUp();
    // getenv returns null when PATH is not set, and a std::string must not be built from that.
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    FileUtils::TearDown();
  }
  // A script that writes its arguments and working folder, one a line, to "out".
  void Script(const std::string& name, int exitCode) {
    // Quoting "$@" keeps an argument with blanks on one line. The > starts the file afresh on each
    // run, so Out shows the latest run only.
    std::string text = "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                       ToOsPath(Path("out")) + "'\nexit " + std::to_string(exitCode) + "\n";
    WriteBytes(Path(name), std::vector<uint8_t>(text.begin(), text.end()));
    ::chmod(ToOsPath(Path(name)).c_str(), 0700);
  }
  std::string Out() {
    std::vector<uint8_t> b = FileBytes(Path("out"));
    return std::string(b.begin(), b.end());
  }
  std::string oldPath_;
};

TEST_F(Executer, ProgramsGetTheirArgumentsAsAVector) {
  Script("prog", 3);
  Dir("work");
  TFileExecuter e;
  e.FileName = Path("prog");
  // A shell would run the touch command and stop at the semicolon; split by the rules above, this
  // gives five plain arguments.
  e.Params = "one \"two words\" $(touch " + ToOsPath(Path("pwned")) + ") ;rm";
  e.Folder = Path("work");
  // Without waiting there would be no exit code to return, and the output file might not be
  // written yet.
  e.Options = feoWait;
  EXPECT_EQ(e.Execute(), 3);
  // The first line is the working folder taken from Folder, followed by one line for each
  // argument.
  EXPECT_EQ(Out(), ToOsPath(Path("work")) + "\none\ntwo words\n$(touch\n" +
                       ToOsPath(Path("pwned")) + ")\n;rm\n");
  // The file would exist if a shell had seen the parameters.
  EXPECT_FALSE(FileExists(Path("pwned")));
  // Execute returns the exit code, while ExecuteChecked turns a nonzero one into an exception.
  EXPECT_EQ(test::ErrorOfClass<Exception>([&] { e.ExecuteChecked(); }),
            "Приложение \""_cp + Path("prog") + "\" вернуло ошибку 3"_cp);

  // A bare name is looked up on PATH.
  Script("tool", 0);
  ::setenv("PATH", ToOsPath(dir_).c_str(), 1);
  // No Folder is set, so the program runs in the current one. PATH now holds the test folder
  // alone, but the script still starts because its interpreter is given by full path.
  TFileExecuter byName;
  byName.FileName = "tool";
  byName.Options = feoWait;
  byName.ExecuteChecked();
  EXPECT_EQ(Out(), ToOsPath(GetCurrentDir()) + "\n");
}

TEST_F(Executer, DocumentsGoToTheOpenerAsOneArgument) {
  Script("xdg-open", 0);
  ::setenv("PATH", ToOsPath(dir_).c_str(), 1);
  // The blanks and the semicolon would split the name if it passed through a command line; it must
  // arrive as one argument.
  Touch("my report; rm -rf.txt");
  TFileExecuter e;
  e.FileName = Path("my report; rm -rf.txt");
  // Parameters are meant for programs: the opener receives the document's name and nothing else.
  e.Params = "ignored";
  e.Options = feoWait;
  EXPECT_EQ(e.Execute(), 0);
  EXPECT_EQ(Out(),
            ToOsPath(GetCurrentDir()) + "\n" + ToOsPath(Path("my report; rm -rf.txt")) + "\n");
  // A file named on a drive reaches the opener by its name on the file system.
  std::string onDrive = "C:" + Path("my report; rm -rf.txt");
  // Gives a drive-letter path with backslashes, which has to be turned back into the same file
  // name before the opener gets it.
  std::replace(onDrive.begin(), onDrive.end(), '/', '\\');
  e.FileName = onDrive;
  EXPECT_EQ(e.Execute(), 0);
  EXPECT_EQ(Out(),
            ToOsPath(GetCurrentDir()) + "\n" + ToOsPath(Path("my report; rm -rf.txt")) + "\n");

  ::setenv("PATH", "/nonexistent", 1);
  // The error names the opener that was not found on PATH, not the document.
  EXPECT_EQ(test::ErrorOfClass<EOSError>([&] { e.Execute(); }), "Программа xdg-open не найдена"_cp);
  TFileExecuter nothing;
  // With no file name set there is nothing to start, which is an error as well.
  EXPECT_THROW(nothing.Execute(), EOSError);
}

}  // namespace
}  // namespace zn
