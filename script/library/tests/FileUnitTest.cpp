// The FILE unit in scripts: its registration, text files through the drive map with "C"
// mapped to a test folder, file times, programs started from recording stand-ins, the
// passport bit file, the value store, the MST pair, the end of the application and
// bzip2 files that replace DEST only when complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/Signals.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "script/FuncDecl.h"
#include "script/library/FunctionUnitFile.h"
#include "script/library/tests/LibraryTestSupport.h"
#include "script/library/valuestore/MstHook.h"
#include "script/library/valuestore/ValueStore.h"
#include "script/vfs/VFS.h"
#include "session/transport/AppSignals.h"
#include "store/blobs/ZnImageServices.h"

namespace zn::test {
namespace {

// Of and RawOf put this before every script text, so the cases below can call FILE:: functions
// without a USE of their own.
const std::string kUse = "USE FILE; ";
// What Of reports for failures whose own text is not passed on, such as a COPY from a missing
// file. RawOf is used where the raised text itself matters.
const std::string kInternal = "EScript " + "Внутренняя ошибка скрипта"_cp;

// Compares raw bytes as a string, so that CR, LF and a missing final line break all show in a
// failed expectation.
std::string Bytes(const std::string& path) {
  std::vector<uint8_t> bytes = FileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void Put(const std::string& path, std::string_view bytes) {
  WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// How many descriptors of this process are open on the file.
int OpenCount(const std::string& path) {
  // Each entry of /proc/self/fd is a symbolic link to the open file, so the path must be absolute
  // and free of links to match. The descriptor that the iterator itself holds is listed too, but
  // it points to the fd folder and does not count. An unreadable link gives an empty path, which
  // matches no real file name.
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) == path) ++count;
  }
  return count;
}

// A script text literal of a system path.
std::string Lit(std::string_view text) {
  // Escapes only the backslash and the quote: the text a "b c" becomes "a \"b c\"" with its outer
  // quotes. Line breaks go into the literal as they are, which the append test relies on.
  std::string literal = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  return literal + "\"";
}

class FileUnitTest : public LibraryTest {
 protected:
  void SetUp() override {
    // The temp file call only supplies a free name. The file has to go before a folder can be made
    // under the same name.
    dir_ = CreatePrivateTempFile("", "f", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    oldDir_ = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir(dir_));
    // The start folder is registered afresh once the current folder is dir_, because the tests
    // expect relative names such as reports to land there. Doing it before SetCurrentDir would
    // leave the old folder registered.
    UnregisterStartDir();
    RegisterStartDir();
    SetDriveFolder('C', dir_);
    rec_.Start();
    InitSysLog(0, "", "");
    // These two folders lie in dir_ itself, and the bzip2 test counts the entries of dir_. Another
    // file or folder made here changes that count.
    ASSERT_TRUE(CreateDir(dir_ + "/strings"));
    ASSERT_TRUE(CreateDir(dir_ + "/strings_arc"));
    ValueStoreInit(dir_ + "/strings", dir_ + "/strings_arc");
  }
  // The value store closes before its folders are removed, and the process leaves dir_ before dir_
  // goes. The start folder is then registered again from oldDir_, so that the next test of the
  // same process does not start from a removed folder.
  void TearDown() override {
    ValueStoreDone();
    rec_.Stop();
    ResetDriveFolders();
    SetCurrentDir(oldDir_);
    UnregisterStartDir();
    RegisterStartDir();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // Of and RawOf differ in how a failure reads: in the LOAD test the same error is "EScript ..."
  // through Of and "raised ..." through RawOf. A normal end reads "result " and the value, so an
  // empty value leaves just "result ".
  std::string Of(const std::string& text) { return Outcome(kUse + text); }
  std::string RawOf(const std::string& text) { return RawOutcome(kUse + text); }
  // The system path of a file that scripts reach as C:\name, since SetUp maps C to dir_.
  std::string At(std::string_view name) const { return dir_ + "/" + std::string(name); }
  // A shell program in the test folder.
  std::string Program(std::string_view name, std::string_view body) {
    const std::string path = At(name);
    Put(path, "#!/bin/sh\n" + std::string(body) + "\n");
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand in a
    // function that returns a string.
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
  }
  // Polls for a file with a bound instead of guessing a pause.
  bool WaitForFile(const std::string& path) {
    // Waits at most 500 times 10 ms, about five seconds. The size is tested as well because a
    // shell creates the target of a redirection empty before the command writes to it. A program
    // that writes in several steps must therefore put its file in place by a rename, or the caller
    // may read half of it.
    for (int i = 0; i < 500; ++i) {
      if (FileExists(path) && FileSizeOf(path) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string dir_, oldDir_;
  LogRecorder rec_;
};

TEST_F(FileUnitTest, RegistersItsFunctionsWithTheirClassesParametersAndHelp) {
  struct Case {
    const char* name;
    const char* className;
    std::vector<std::string> params;
  };
  const Case cases[] = {
      {"DELETE", "TFD_Delete", {"FILENAME"}},
      {"MAKEDIR", "TFD_MakeDir", {"DIRNAME"}},
      {"LOAD", "TFD_Load", {"FILENAME"}},
      {"SAVE", "TFD_Save", {"FILENAME", "VALUE"}},
      {"SAVE_WIN", "TFD_SaveWIN", {"FILENAME", "VALUE"}},
      {"EXEC", "TFD_FileExec", {"FILENAME"}},
      {"EXECZRP", "TFD_FileExecZrp", {"REPORTTEXT", "AUTOPRINT"}},
      {"SAVE_WIN_APPEND", "TFD_SaveWINAppend", {"FILENAME", "VALUE"}},
      {"SAVE_WIN_CLEAR", "TFD_SaveWINClear", {"FILENAME", "VALUE"}},
      {"FINDPASSPORT", "TFD_FilePassport", {"PASSPORT", "FILENAME"}},
      {"EXIST", "TFD_Exist", {"FILENAME"}},
      {"DATETIME", "TFD_Datetime", {"FILENAME", "KIND"}},
      {"EXECEXT", "TFD_FileExecExt", {"FILENAME", "PARAMS", "WAIT"}},
      {"WORKDIRECTORY", "TFD_WorkDir", {}},
      {"COPY", "TFD_Copy", {"FROM", "TO"}},
      {"RENAME", "TFD_Rename", {"OLD", "NEW"}},
      {"VALUESTORESAVE", "TFD_ValueStoreSave", {"FILENAME", "VALUE"}},
      {"VALUESTOREGET", "TFD_ValueStoreGet", {"FILENAME", "ID"}},
      {"VALUESTOREARC", "TFD_ValueStoreArc", {"FILENAME"}},
      {"VALUESTOREUNARC", "TFD_ValueStoreUnarc", {"FILENAME"}},
      {"VALUESTORESAVEANDFLUSH", "TFD_ValueStoreSaveAndFlush", {"FILENAME", "VALUE"}},
      {"CLOSEAPPLICATION", "TFD_CloseApplication", {"MESSAGE", "RETURNVALUE"}},
      {"PDOSTOREGET", "TFD_PdoStoreGet", {"DATE", "TRAIN", "PDO"}},
      {"MSTSELECTION", "TFD_MstSelection", {"DATE", "TRAIN", "PDO", "FROM", "COUNT", "KIND"}},
      {"MSTHEADER", "TFD_MstHeader", {"DATE", "TRAIN"}},
      {"BZIP2ARC", "TFD_BZip2Arc", {"SOURCE", "DEST"}},
      {"BZIP2UNARC", "TFD_BZip2Unarc", {"SOURCE", "DEST"}},
  };
  TFuncUnitCustom* unit = GetUnitManager(*GetRootContext())->Find("FILE");
  ASSERT_NE(unit, nullptr);
  TStringList names;
  ListFunctionNames(unit->GetContext(), names);
  // The table above has 27 rows and each is looked up by name, so the equal count shows that the
  // unit has no function outside the table. A new function needs a row and a new count.
  EXPECT_EQ(names.Count(), 27);
  for (const Case& c : cases) {
    TFunctionDecl* decl = FindFunctionDecl(unit->GetContext(), c.name);
    ASSERT_NE(decl, nullptr) << c.name;
    EXPECT_EQ(decl->ClassName(), c.className);
    EXPECT_EQ(decl->ParamNames(), c.params) << c.name;
  }
  // The texts kept as they stand, a misspelling and a Latin c among them.
  const std::pair<const char*, std::string> helps[] = {
      {"SAVE_WIN", "Тоже самое, что и SAVE, но имя файла в обычнойм WIN формате."_cp},
      {"SAVE_WIN_APPEND", "Тоже самое, что и SAVE WIN, но c Append функциональностью."_cp},
      {"EXIST", "Существует ли файл FILENAME (или каталог)"_cp},
      {"MSTSELECTION", "Выборка из MST данных. kind - режимы: 0/1/2/3"_cp},
  };
  for (const auto& [name, help] : helps)
    EXPECT_EQ(FindFunctionDecl(unit->GetContext(), name)->Description(), help) << name;
  // In code page 1251 a letter is one byte, so the offset found must equal the length of the text
  // before it. With a Cyrillic letter in place of the Latin c, find would answer npos and the
  // comparison would fail.
  EXPECT_EQ(std::string(FindFunctionDecl(unit->GetContext(), "SAVE_WIN_APPEND")->Description()).find("c Append"),
            std::string("Тоже самое, что и SAVE WIN, но "_cp).size());
}

TEST_F(FileUnitTest, ExistAnswersALogicAtomThatALogicParameterRefuses) {
  Put(At("a.txt"), "x");
  EXPECT_EQ(Of("FILE::EXIST(FILENAME: \"C:\\\\a.txt\")"), "result true");
  // The second name is the mapped folder itself, so EXIST answers true for folders as well as for
  // files.
  EXPECT_EQ(Of("FILE::EXIST(FILENAME: \"C:\\\\\")"), "result true");
  EXPECT_EQ(Of("FILE::EXIST(FILENAME: \"C:\\\\b.txt\")"), "result false");
  // The outcome is EParse: the type of the argument is refused while the script is parsed, before
  // anything is started.
  EXPECT_EQ(Of("FILE::EXECZRP(AUTOPRINT: FILE::EXIST(FILENAME: \"a\"))"), "EParse " + "Недопустимый тип параметра"_cp);
}

TEST_F(FileUnitTest, FilesAndFolders) {
  Put(At("a.txt"), "old");
  Put(At("b.txt"), "source");
  ASSERT_TRUE(CreateDir(At("folder")));
  // The rows build on each other and must keep their order. COPY first turns a.txt from "old" into
  // "source"; the rename of b.txt onto a.txt is refused because a.txt exists; the rename to d.txt
  // then still finds b.txt, and the last DELETE removes d.txt. DELETE answers false for a folder,
  // and MAKEDIR makes the missing parents x and x/y too.
  const TScriptCase cases[] = {
      {"FILE::DELETE(FILENAME: \"C:\\\\missing.txt\")", "result false"},
      {"FILE::DELETE(FILENAME: \"C:\\\\folder\")", "result false"},
      {"FILE::MAKEDIR(DIRNAME: \"x\\\\y\\\\z\")", "result true"},
      {"FILE::COPY(FROM: \"C:\\\\b.txt\", TO: \"C:\\\\a.txt\")", "result true"},
      {"FILE::COPY(FROM: \"C:\\\\nothing\", TO: \"C:\\\\c.txt\")", kInternal},
      {"FILE::RENAME(OLD: \"C:\\\\b.txt\", NEW: \"C:\\\\a.txt\")", "result false"},
      {"FILE::RENAME(OLD: \"C:\\\\b.txt\", NEW: \"C:\\\\d.txt\")", "result true"},
      {"FILE::DELETE(FILENAME: \"C:\\\\d.txt\")", "result true"},
      {"FILE::WORKDIRECTORY()", "result " + dir_},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Of(c.Text), c.Expected) << c.Text;
  EXPECT_TRUE(DirectoryExists(At("x/y/z")));
  EXPECT_EQ(Bytes(At("a.txt")), "source");  // copied over, and the refused rename left it
  EXPECT_FALSE(FileExists(At("b.txt")));
  // The COPY whose source is missing must not leave an empty target behind.
  EXPECT_FALSE(FileExists(At("c.txt")));
  EXPECT_TRUE(DirectoryExists(At("folder")));
}

TEST_F(FileUnitTest, RenameOntoAnExistingNameChangesNeitherFile) {
  Put(At("one"), "1");
  Put(At("two"), "2");
  EXPECT_EQ(Of("FILE::RENAME(OLD: \"C:\\\\one\", NEW: \"C:\\\\two\")"), "result false");
  EXPECT_EQ(Bytes(At("one")), "1");
  EXPECT_EQ(Bytes(At("two")), "2");
}

TEST_F(FileUnitTest, SaveWritesLinesEndingInCrLf) {
  ASSERT_TRUE(CreateDir(At("temp")));
  struct Case {
    std::string script;
    std::string expected;  // the outcome
    std::string bytes;     // of C:\temp\a.txt afterwards; "-" when it must not exist
  };
  // SAVE takes names of the form file:\C\temp\a.txt and fails on C:\temp\a.txt; SAVE_WIN takes the
  // latter. For both, CR, LF and CR LF each end a line, and a final break starts no further line:
  // "x\n\n" is the lines "x" and "", written as x CR LF CR LF. SAVE_WIN_CLEAR leaves the breaks
  // inside the value alone and adds one CR LF, so an empty value still gives two bytes there but
  // an empty file with SAVE.
  const Case cases[] = {
      {"FILE::SAVE(FILENAME: \"file:\\\\C\\\\temp\\\\a.txt\", VALUE: \"a\rb\nc\r\nd\")", "result ", "a\r\nb\r\nc\r\nd\r\n"},
      {"FILE::SAVE(FILENAME: \"file:\\\\C\\\\temp\\\\a.txt\", VALUE: \"\")", "result ", ""},
      {"FILE::SAVE(FILENAME: \"file:\\\\C\\\\temp\\\\a.txt\", VALUE: \"x\n\n\")", "result ", "x\r\n\r\n"},
      {"FILE::SAVE(FILENAME: \"C:\\\\temp\\\\a.txt\", VALUE: \"y\")", kInternal, "x\r\n\r\n"},
      {"FILE::SAVE_WIN(FILENAME: \"C:\\\\temp\\\\a.txt\", VALUE: \"y\nz\")", "result ", "y\r\nz\r\n"},
      {"FILE::SAVE_WIN_CLEAR(FILENAME: \"C:\\\\temp\\\\a.txt\", VALUE: \"p\nq\")", "result ", "p\nq\r\n"},
      {"FILE::SAVE_WIN_CLEAR(FILENAME: \"C:\\\\temp\\\\a.txt\", VALUE: \"\")", "result ", "\r\n"},
  };
  // All rows write the same file in turn. The fourth fails and expects the bytes of the third,
  // which shows that a refused SAVE leaves the file untouched.
  for (const Case& c : cases) {
    EXPECT_EQ(Of(c.script), c.expected) << c.script;
    EXPECT_EQ(Bytes(At("temp/a.txt")), c.bytes) << c.script;
  }
}

TEST_F(FileUnitTest, SaveWinAppendTrimsAtMostOneBlankLineAtEachEnd) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file
    const char* value;
    const char* after;
  };
  // The old text is split into lines at CR, LF or CR LF and written back with CR LF. One blank
  // line is dropped at each end: a, "", "" loses one empty line, so v follows after the other. A
  // line of only spaces and tabs counts as blank, and a value of only spaces adds no line. The
  // value goes in as one piece, so the LF within "x\ny" stays a lone LF.
  const Case cases[] = {
      {"missing file", nullptr, "v", "v\r\n"},
      {"one empty line at the end", "a\r\n\r\n", "v", "a\r\nv\r\n"},
      {"two empty lines at the end", "a\r\n\r\n\r\n", "v", "a\r\n\r\nv\r\n"},
      {"blank first line", " \t\r\na\r\n", "v", "a\r\nv\r\n"},
      {"lone breaks", "a\rb\n", "v", "a\r\nb\r\nv\r\n"},
      {"blank value", "a\nb", "  ", "a\r\nb\r\n"},
      {"value with a break", "a\r\n", "x\ny", "a\r\nx\ny\r\n"},
  };
  for (const Case& c : cases) {
    // Every row starts without a file, so unlike the SAVE rows these do not depend on their order.
    // A null before leaves the file missing for the call.
    DeleteFile(At("log.txt"));
    if (c.before != nullptr) Put(At("log.txt"), c.before);
    EXPECT_EQ(Of("FILE::SAVE_WIN_APPEND(FILENAME: \"C:\\\\log.txt\", VALUE: " + Lit(c.value) + ")"), "result ") << c.name;
    EXPECT_EQ(Bytes(At("log.txt")), c.after) << c.name;
  }
}

TEST_F(FileUnitTest, LoadReadsThroughTheFileStoreUpToTheFirstZero) {
  ASSERT_TRUE(CreateDir(At("dir")));
  // The length 9 is given because a string built from the bare literal would end at the zero and
  // the file would lack "rest".
  Put(At("dir/a.txt"), std::string("text\0rest", 9));
  const std::string script = "FILE::LOAD(FILENAME: \"file:\\\\C\\\\dir\\\\a.txt\")";
  // LOAD needs the value filestore, which is not set yet, although SAVE accepted the same form of
  // name above without it.
  EXPECT_EQ(RawOf(script), "raised " + "Не удалось получить хранилище файлов"_cp);
  EXPECT_EQ(Of(script), "EScript " + "Не удалось получить хранилище файлов"_cp);
  TVFSFile files;
  TVFSRoot root;
  // The mount name is the first part of the script's path, file:, so the rest of the name is left
  // to the mounted object. Both objects are locals of the test and are referred to by pointer, so
  // they have to be there while the script runs.
  root.Mount("file", &files);
  base_->SetValue("filestore", std::make_unique<TRefObj>(&root), true);
  EXPECT_EQ(RawOf(script), "result text");
}

TEST_F(FileUnitTest, DatetimeReadsUtcTimes) {
  Put(At("t.txt"), "x");
  // 31 December 2008 23:59:07 UTC as modification time, one hour earlier as access time.
  const struct timespec times[2] = {{1230767947 - 3600, 0}, {1230767947, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, At("t.txt").c_str(), times, 0), 0);
  // The answer is day, month, year, hour, minute and second in 14 digits. The time lies 53 seconds
  // before the new year, so a conversion to a zone ahead of UTC would change the date as well as
  // the hour. No KIND means modify, the case of KIND is ignored, and an unknown KIND or a missing
  // file gives an empty result instead of an error.
  const TScriptCase cases[] = {
      {"FILE::DATETIME(FILENAME: \"C:\\\\t.txt\")", "result 31122008235907"},
      {"FILE::DATETIME(FILENAME: \"C:\\\\t.txt\", KIND: \"modify\")", "result 31122008235907"},
      {"FILE::DATETIME(FILENAME: \"C:\\\\t.txt\", KIND: \"MODIFY\")", "result 31122008235907"},
      {"FILE::DATETIME(FILENAME: \"C:\\\\t.txt\", KIND: \"access\")", "result 31122008225907"},
      {"FILE::DATETIME(FILENAME: \"C:\\\\t.txt\", KIND: \"other\")", "result "},
      {"FILE::DATETIME(FILENAME: \"C:\\\\none.txt\")", "result "},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Of(c.Text), c.Expected) << c.Text;
  // The birth time where the file system keeps one, else empty.
  struct statx info {};
  // The file system reports through stx_mask whether it filled in the birth time; a successful
  // call alone does not say so.
  ASSERT_EQ(::statx(AT_FDCWD, At("t.txt").c_str(), 0, STATX_BTIME, &info), 0);
  const std::string created = Of("FILE::DATETIME(FILENAME: \"C:\\\\t.txt\", KIND: \"CREATE\")");
  // utimensat cannot set a birth time, so its value is not known in advance and only the length is
  // compared: 7 characters for "result " and 14 digits.
  if ((info.stx_mask & STATX_BTIME) != 0)
    EXPECT_EQ(created.size(), std::string("result 01012026000000").size()) << created;
  else
    EXPECT_EQ(created, "result ");
}

TEST_F(FileUnitTest, ExecExtPassesSplitArgumentsAndWaitsWhenAsked) {
  // The pause comes before the loop whose redirection creates the output file. A call that does
  // not wait therefore returns while the file is still absent. Each argument gets its own
  // brackets, which shows that "b c" arrives as one.
  const std::string program = Program("args.sh", "sleep 0.2; for a in \"$@\"; do echo \"[$a]\"; done > \"$0.out\"");
  EXPECT_EQ(Of("FILE::EXECEXT(FILENAME: " + Lit(program) + ", PARAMS: " + Lit("a \"b c\"") + ", WAIT: TRUE)"), "result ");
  EXPECT_EQ(Bytes(program + ".out"), "[a]\n[b c]\n");
  // The output of the waiting run has to go, or the check that the next call did not wait would
  // find it.
  DeleteFile(program + ".out");
  EXPECT_EQ(Of("FILE::EXECEXT(FILENAME: " + Lit(program) + ", PARAMS: \"x\")"), "result ");
  EXPECT_FALSE(FileExists(program + ".out"));  // it did not wait
  // Besides proving that the program ran, this keeps the test from removing dir_ while the program
  // still sleeps.
  EXPECT_TRUE(WaitForFile(program + ".out"));
  EXPECT_EQ(Of("FILE::EXECEXT(FILENAME: \"C:\\\\no-such-program\", WAIT: TRUE)"), kInternal);
}

TEST_F(FileUnitTest, ExecOpensADocumentWithXdgOpen) {
  ASSERT_TRUE(CreateDir(At("bin")));
  // Stands before the real xdg-open in PATH and writes its arguments to a file beside itself,
  // found through $0.
  Program("bin/xdg-open", "echo \"$@\" > \"$(dirname \"$0\")/opened\"");
  const char* oldPath = std::getenv("PATH");
  // Copied at once, since setenv may invalidate the pointer that getenv returned.
  const std::string saved = oldPath != nullptr ? oldPath : "";
  ::setenv("PATH", (At("bin") + ":" + saved).c_str(), 1);
  Put(At("doc.txt"), "d");
  const std::string outcome = Of("FILE::EXEC(FILENAME: " + Lit(At("doc.txt")) + ")");
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(outcome, "result ");
  ASSERT_TRUE(WaitForFile(At("bin/opened")));
  EXPECT_EQ(Bytes(At("bin/opened")), At("doc.txt") + "\n");
}

// One test for the three cases, since the viewer is placed in the program's folder,
// which every test of the program shares.
TEST_F(FileUnitTest, ExecZrpStartsTheViewerFromTheProgramsFolderWithTheReportFile) {
  const std::string viewer = ExpandExePath("pagelens");
  // The test writes and later deletes a file at this path. It stops here if one exists, before the
  // object that deletes it is created.
  ASSERT_FALSE(FileExists(viewer)) << "a viewer is in the program's folder";
  ResetPrompts();
  EXPECT_EQ(Of("FILE::EXECZRP(REPORTTEXT: \"r\")"), "result false");
  std::vector<TShownPrompt> shown = ShownPrompts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, "pagelens.exe не найден"_cp);
  // The viewer is looked for before the reports folder is made, so a missing viewer leaves no
  // folder behind.
  EXPECT_FALSE(DirectoryExists(At("reports")));

  // A stand-in that records its argument vector, one argument a line; it goes again
  // however the test ends.
  struct TRemove {
    std::string path;
    ~TRemove() { DeleteFile(path); }
  } removeViewer{viewer};
  const std::string record = At("viewer-args");
  // The arguments go to a .tmp file that mv then renames, so WaitForFile sees the record only when
  // it is whole. AUTOPRINT TRUE is expected to put -q before the report's path.
  Put(viewer, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + record + ".tmp; mv " + record + ".tmp " +
                  record + "\n");
  ASSERT_EQ(::chmod(ToOsPath(viewer).c_str(), 0755), 0) << viewer;
  const std::string report = ExpandStartPath("reports\\Report.zrp");
  struct Case {
    const char* autoPrint;
    std::string args;
  };
  const std::string reportPath = FromOsPath(ToOsPath(report));
  const Case cases[] = {{"TRUE", "-q\n" + reportPath + "\n"}, {"FALSE", reportPath + "\n"}};
  for (const Case& c : cases) {
    // A record left by the previous row would satisfy WaitForFile before the new viewer has
    // written its own.
    DeleteFile(record);
    // Success gives an empty result, not true; the failures above and below answer false.
    EXPECT_EQ(Of("FILE::EXECZRP(REPORTTEXT: \"a\nb\", AUTOPRINT: " + std::string(c.autoPrint) + ")"), "result ");
    EXPECT_TRUE(WaitForFile(record));
    EXPECT_EQ(Bytes(record), c.args) << c.autoPrint;
    EXPECT_EQ(Bytes(report), "a\r\nb\r\n");
  }

  // A folder that cannot be made is shown and nothing starts.
  std::error_code ignored;
  std::filesystem::remove_all(At("reports"), ignored);
  // The folder from the rows above is removed first; a plain file under its name then makes
  // creating the folder impossible.
  Put(At("reports"), "a file in the way");
  DeleteFile(record);
  ResetPrompts();
  EXPECT_EQ(Of("FILE::EXECZRP(REPORTTEXT: \"r\")"), "result false");
  shown = ShownPrompts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, "путь ["_cp + ExpandStartPath("reports") + "] не создан"_cp);
  DeleteFile(viewer);
  EXPECT_FALSE(FileExists(record));
}

// Builds a bit file: series 0 in bank 1, series 1 in bank 0x0102 (big-endian), and
// number 7 of series 0 listed.
std::string BitFile(size_t banks) {
  // A table of 40000 bytes holds a four-byte entry for each of the 10000 four-digit series, and
  // the banks of 125004 bytes follow. Series 0 has its bank number in bytes 2 and 3, series 1 in
  // bytes 6 and 7, where 1 and 2 make 0x0102 = 258.
  std::string bytes(40000 + banks * 125004, '\0');
  bytes[2] = 0;
  bytes[3] = 1;
  bytes[6] = 1;
  bytes[7] = 2;
  // Bank 0 comes first, so bank n starts at 40000 + n * 125004. The bits start 4 bytes into the
  // bank, and the remaining 125000 bytes hold 1000000 bits, one for each six-digit number. Number
  // n is bit n % 8, counted from the lowest, of byte n / 8: 7 is 0x80 of byte 0 and 9 is 0x02 of
  // byte 1.
  const size_t bank1 = 40000 + 125004;
  bytes[bank1 + 4] = static_cast<char>(0x80);  // number 7
  bytes[bank1 + 5] = static_cast<char>(0x02);  // number 9, not 8
  return bytes;
}

TEST_F(FileUnitTest, FindPassportReadsTheBitOfTheNumberInTheSeriesBank) {
  Put(At("p.data"), BitFile(2));
  Put(At("cut.data"), BitFile(2).substr(0, 100));
  // Ends two bytes into bank 1: the table is whole and series 0 finds its bank, but no bit can be
  // read.
  Put(At("bank.data"), BitFile(2).substr(0, 40000 + 125004 + 2));
  const std::string inBank = "result true";
  struct Case {
    std::string passport;
    std::string file;
    std::string expected;
  };
  // Spaces are dropped anywhere, and then exactly ten digits must remain. Series 0001 points to
  // bank 258, past the end of a file with two banks. The entry of series 9000 would lie at byte
  // 36000, which the 100 bytes of cut.data do not reach. Errors come back as the text of the
  // result, not as a raised error.
  const Case cases[] = {
      {"0000000007", "p.data", "result true"},
      {"0000000008", "p.data", "result false"},
      {"0000000009", "p.data", "result true"},
      {"0000 00007", "p.data", "result true"},
      {" 0000000007 ", "p.data", "result true"},
      {"000000007", "p.data", "result Invalid passport format: 000000007"},
      {"00000000a7", "p.data", "result Invalid passport format: 00000000a7"},
      {"0000-00007", "p.data", "result Invalid passport format: 0000-00007"},
      {"-0010000007", "p.data", "result Invalid passport format: -0010000007"},
      {"0001000007", "p.data", "result cannot read byte from file"},
      {"9000000007", "cut.data", "result cannot read bankNum from file"},
      {"0000999999", "bank.data", "result cannot read byte from file"},
      {"0000000007", "none.data", "result File not exist " + At("none.data")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Of("FILE::FINDPASSPORT(PASSPORT: " + Lit(c.passport) + ", FILENAME: " + Lit(At(c.file)) + ")"),
              c.expected)
        << c.passport << " " << c.file;
  // The log shows the split of the ten digits: four for the series, six for the number.
  const std::vector<std::string> lines = rec_.Lines(kFileLogChannel);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "PassportSeria: 0000  PassportNomer: 000007"), lines.end());
}

TEST_F(FileUnitTest, ValueStoreIdsRoundTripAsHexadecimal) {
  EXPECT_EQ(RawOf("FILE::VALUESTORESAVE(FILENAME: \"s\", VALUE: \"abc\")"), "result 9");
  // An empty value gets the id with all 64 bits set, and reading that id gives an empty text
  // again.
  EXPECT_EQ(Of("FILE::VALUESTORESAVE(FILENAME: \"s\", VALUE: \"\")"), "result FFFFFFFFFFFFFFFF");
  EXPECT_EQ(Of("FILE::VALUESTORESAVEANDFLUSH(FILENAME: \"s\", VALUE: \"de\")"), "result 15");
  // Ids are hexadecimal, so "15" is 21. Spaces around an id and leading zeros are accepted. Text
  // that is not hexadecimal, zero, an id beyond the stored data and one of 17 digits, too long for
  // 64 bits, give an empty result without an error.
  const TScriptCase cases[] = {
      {"9", "result abc"},  {" 9 ", "result abc"}, {"00009", "result abc"}, {"15", "result de"},
      {"zz", "result "},    {"", "result "},        {"0", "result "},       {"FFFFFFFF", "result "},
      {"FFFFFFFFFFFFFFFF", "result "}, {"FFFFFFFFFFFFFFFFF", "result "},
  };
  for (const TScriptCase& c : cases)
    EXPECT_EQ(Of("FILE::VALUESTOREGET(FILENAME: \"s\", ID: " + Lit(c.Text) + ")"), c.Expected) << c.Text;
  EXPECT_EQ(Of("FILE::VALUESTOREARC(FILENAME: \"s\")"), "result true");
  EXPECT_EQ(Of("FILE::VALUESTOREARC(FILENAME: \"none\")"), "result false");
  EXPECT_EQ(Of("FILE::VALUESTOREUNARC(FILENAME: \"s\")"), "result true");
  // The id handed out before archiving must still lead to the same value after the file has been
  // brought back.
  EXPECT_EQ(Of("FILE::VALUESTOREGET(FILENAME: \"s\", ID: \"9\")"), "result abc");
  EXPECT_EQ(Of("FILE::PDOSTOREGET(DATE: \"\", TRAIN: \"t\", PDO: \"p\")"), "result ");
}

TEST_F(FileUnitTest, MstSelectionChecksItsArgumentsAndHeaderReadsNothing) {
  // COUNT may be 0 to 4. FROM is one hexadecimal digit of either case, and FROM plus COUNT may
  // reach 16 but not pass it: f with 2 is 17 and is refused, F with 1 is 16 and passes.
  const TScriptCase cases[] = {
      {"FILE::MSTSELECTION(COUNT: 5)", "result (n_ > 4) or (n_ < 0)"},
      {"FILE::MSTSELECTION(COUNT: -1)", "result (n_ > 4) or (n_ < 0)"},
      {"FILE::MSTSELECTION(FROM: \"f\", COUNT: 2)", "result from_ + n_ > 16"},
      {"FILE::MSTSELECTION(FROM: \"F\", COUNT: 1)", "result "},
      {"FILE::MSTSELECTION(DATE: \"d\", TRAIN: \"t\", PDO: \"p\", FROM: \"x\", COUNT: 4, KIND: 2)", "result "},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(Of(c.Text), c.Expected) << c.Text;
  const std::vector<std::string> lines = rec_.Lines(kMstLogChannel);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "MSTFunctionsSelection2 d/t/p/0/4/2");
  EXPECT_EQ(lines[3], "_pdoList = nil");

  EXPECT_EQ(Of("FILE::MSTHEADER(TRAIN: \"missing.mst\")"), "result ");
  // Four bytes are too few for the header, so the call logs an error and still answers with an
  // empty result.
  Put(At("short.mst"), "0123");
  EXPECT_EQ(Of("FILE::MSTHEADER(TRAIN: \"short.mst\")"), "result ");
  EXPECT_EQ(rec_.Lines(kMstLogChannel).back(), "ERROR: can-t read [mapSz] bytes");
  // Kept open until another MST file is used or data stops.
  EXPECT_EQ(OpenCount(At("short.mst")), 1);
  // A second call with the same name reuses the open file, so the count stays at one.
  EXPECT_EQ(Of("FILE::MSTHEADER(TRAIN: \"short.mst\")"), "result ");
  EXPECT_EQ(OpenCount(At("short.mst")), 1);
  Put(At("other.mst"), "4567");
  EXPECT_EQ(Of("FILE::MSTHEADER(TRAIN: \"other.mst\")"), "result ");
  EXPECT_EQ(OpenCount(At("short.mst")), 0);
  EXPECT_EQ(OpenCount(At("other.mst")), 1);
  MstDone();
  EXPECT_EQ(OpenCount(At("other.mst")), 0);
  // The unit's start-up installed the set-up that loads nothing.
  EXPECT_FALSE(MstInit("a", "b"));
}

TEST_F(FileUnitTest, CloseApplicationEndsTheScriptWithItsValueAndFiresTheExitSignal) {
  // The signals have to be registered before the test connects to one of them and before the
  // script fires it.
  RegisterAppSignals();
  struct TCounter : TObject {
    void Count(TObject*, intptr_t) { ++fired; }
    int fired = 0;
  } counter;
  AppSignals().ExitSignal().Connect(SignalMethod<&TCounter::Count>(&counter));
  // The script ends at CLOSEAPPLICATION: the outcome is its RETURNVALUE 5, not the empty result
  // that the SAVE_WIN after it would give.
  EXPECT_EQ(Of("NEWVAR(NAME: \"x\", VALUE: 1); FILE::CLOSEAPPLICATION(MESSAGE: \"bye\", RETURNVALUE: 5); "
                "FILE::SAVE_WIN(FILENAME: \"C:\\after.txt\", VALUE: \"ran\")"),
            "result 5");
  EXPECT_FALSE(FileExists(At("after.txt")));
  EXPECT_EQ(counter.fired, 1);
  EXPECT_EQ(rec_.Lines(kFileLogChannel), (std::vector<std::string>{"bye"}));
  // The counter lives on the stack of this test, so it is disconnected before it goes out of scope
  // and before the signals are unregistered.
  AppSignals().ExitSignal().DisconnectObject(&counter);
  UnregisterAppSignals();
}

TEST_F(FileUnitTest, Bzip2FilesReplaceDestOnlyWhenComplete) {
  std::string text;
  // About 229 KB of numbered lines, no two alike, so a lost, repeated or swapped part would show
  // when the text is compared after unpacking.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\r\n";
  Put(At("src.txt"), text);
  Put(At("dest.bz2"), "previous");
  EXPECT_EQ(Of("FILE::BZIP2ARC(SOURCE: \"C:\\\\src.txt\", DEST: \"C:\\\\dest.bz2\")"), "result true");
  // "BZh" opens every bzip2 stream, so this shows that the old content "previous" was replaced by
  // packed data.
  EXPECT_EQ(Bytes(At("dest.bz2")).substr(0, 3), "BZh");
  EXPECT_EQ(Of("FILE::BZIP2UNARC(SOURCE: \"C:\\\\dest.bz2\", DEST: \"C:\\\\back.txt\")"), "result true");
  EXPECT_EQ(Bytes(At("back.txt")), text);
  // A failing run leaves DEST as it was and no stray file beside it.
  const std::string packed = Bytes(At("dest.bz2"));
  // Half of the file keeps a valid start, so this failure comes from the missing end. The run on
  // src.txt below fails at the first bytes instead.
  Put(At("cut.bz2"), packed.substr(0, packed.size() / 2));
  EXPECT_EQ(Of("FILE::BZIP2UNARC(SOURCE: \"C:\\\\cut.bz2\", DEST: \"C:\\\\back.txt\")"), kInternal);
  EXPECT_EQ(RawOf("FILE::BZIP2UNARC(SOURCE: \"C:\\\\src.txt\", DEST: \"C:\\\\back.txt\")"), "raised BZ_DATA_ERROR_MAGIC");
  EXPECT_EQ(Bytes(At("back.txt")), text);
  std::vector<TDirEntry> entries;
  // A temporary file left by one of the failed runs would be a seventh entry.
  ASSERT_TRUE(ListDirectory(dir_, entries));
  // src.txt, dest.bz2, back.txt, cut.bz2 and the value store's two folders.
  EXPECT_EQ(entries.size(), 6u);
}

}  // namespace
}  // namespace zn::test
