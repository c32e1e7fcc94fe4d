/*
 * Carries out the script functions of the FILE unit: text files on disk, starting programs, the
 * value, PDO and MST stores, bzip2 and closing the application. Start-up puts a factory into the
 * root and script slots; the unit it makes registers one object per function, whose constructor
 * declares name, help, parameters and result kind. Execute checks the caller, reads its parameters
 * by name, lets the helpers of the unnamed namespace or a store do the work and returns a new atom
 * value. Functions that work on free paths begin with CheckClientScriptAllowed; the store
 * functions that pass a name on confine it with CheckStoreName instead. The MST file kept open
 * between calls and its path are shared state under one lock.
 */
#include "script/library/FunctionUnitFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "foundation/AppConfig.h"
#include "foundation/ExtCells.h"
#include "foundation/FileUtils.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/ScriptFuncUnits.h"
#include "script/vfs/VFS.h"
#include "script/library/ClientScriptRefusal.h"
#include "script/library/FilePassport.h"
#include "script/library/FunctionRootContext.h"
#include "script/library/bzip2.h"
#include "script/library/valuestore/MstHook.h"
#include "script/library/valuestore/PdoStore.h"
#include "script/library/valuestore/ValueStore.h"
#include "session/transport/AppSignals.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

// "file:\C\dir\a.txt" -> "C:\dir\a.txt": the prefix removed wherever it occurs and a
// colon put after the first character.
std::string BranchToPath(std::string_view name) {
  static constexpr std::string_view kPrefix = "file:\\";
  std::string path(name);
  // The search goes on at the place of the removal, so two prefixes in a row both go.
  for (size_t at = path.find(kPrefix); at != std::string::npos; at = path.find(kPrefix, at))
    path.erase(at, kPrefix.size());
  // The colon goes in whether or not a prefix was found, so the drive letter must arrive without
  // one: "C\dir" becomes "C:\dir". The test for empty is needed because inserting at position 1 of
  // an empty string throws.
  if (!path.empty()) path.insert(1, ":");
  return path;
}

namespace {

// Constant-initialized, so it exists before any start-up code runs; RegisterFunctionUnitFile opens
// it and UnregisterFunctionUnitFile closes it.
constinit TUnitLog gMstLog(kMstLogChannel);

// Text and Logic allocate a new value on each call; the Execute methods return it raw as their
// result.
TValue* Text(std::string_view text) {
  return new TValueAtom(TAtomString::CreateValue(text));
}

TValue* Logic(bool value) {
  return new TValueAtom(TAtomLogic::CreateValue(value));
}

// --- Text files ----------------------------------------------------------------------

std::string JoinLines(const std::vector<std::string>& lines) {
  // The last line gets its CR LF too: {"a", "b"} gives "a\r\nb\r\n", and no lines give an empty
  // text. Run after SplitTextLines, this turns every kind of line break into CR LF.
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Writes in place, with no temporary file as Bzip2File has. Empty bytes still leave a file, of
// length 0.
void WriteWholeFile(std::string_view path, std::string_view bytes) {
  TFileStream file(path, fmCreate);
  if (!bytes.empty()) file.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::string ReadWholeFile(std::string_view path) {
  // Sharing is left open, so a file that another program is still writing, such as a log, can be
  // read.
  TFileStream file(path, fmOpenRead | fmShareDenyNone);
  const int64_t size = file.Size();
  // ReadBuffer takes a 32-bit count, so a size above 2,147,483,647 is refused before memory is
  // taken for it.
  if (size > INT32_MAX) throw Exception("File too large: "_cp + std::string(path));
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0) file.ReadBuffer(bytes.data(), static_cast<int32_t>(size));
  return bytes;
}

// Nothing left after removing blanks and control characters at both ends.
bool IsBlankLine(std::string_view line) {
  // The cast matters: Cyrillic letters in CP1251 are bytes above 127, negative in a signed char,
  // and without it they would count as blank. An empty line is blank.
  for (char c : line)
    if (static_cast<uint8_t>(c) > ' ') return false;
  return true;
}

// Deletes a blank first line, then a blank last line: at most one at each end.
void TrimEdges(std::vector<std::string>& lines) {
  // Emptiness is tested again for the second end, because a lone blank line is already gone after
  // the first. {"", "", "a", ""} becomes {"", "a"}: one line goes at each end and the inner blank
  // stays.
  if (!lines.empty() && IsBlankLine(lines.front())) lines.erase(lines.begin());
  if (!lines.empty() && IsBlankLine(lines.back())) lines.pop_back();
}

// --- Client scripts on a server --------------------------------------------------------

bool RunsClientScriptOnServer(const TContext& context) {
  // Both conditions are needed: the same client script in a program that is not a server passes
  // CheckStoreName with any name.
  return IsClientScript(context) && IsServerProgram();
}

// A store name of a client's script stays inside its store's folder: no "..", no
// absolute path, no drive.
void CheckStoreName(const TContext& context, std::string_view function, std::string_view name) {
  // Scripts that are not a client's, or do not run on a server, leave here with their names
  // unchecked.
  if (!RunsClientScriptOnServer(context)) return;
  // A leading delimiter means an absolute path. The drive test below also catches a drive-relative
  // name such as "C:x".
  bool outside = !name.empty() && IsPathDelimiter(name[0]);
  if (name.size() >= 2 && name[1] == ':') outside = true;
  // Walks the name piece by piece between delimiters. In "a\..\b" the pieces are "a", ".." and
  // "b", and the second one refuses the name; "a..b" is a single piece and passes. A start equal
  // to the size is still a valid empty piece, after a trailing delimiter, and ends the loop.
  size_t start = 0;
  while (!outside && start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsPathDelimiter(name[end])) ++end;
    if (name.substr(start, end - start) == "..") outside = true;
    start = end + 1;
  }
  // The refusal text names the script function, so callers pass the full name, such as
  // "FILE::VALUESTOREGET".
  if (outside) throw EScript(ClientScriptRefusalText(function), 0);
}

// --- File times --------------------------------------------------------------------------

std::string FormatFileTime(int64_t seconds) {
  // The time is given in UTC, not local time, as ddmmyyyyhhmmss: 86400 seconds gives
  // "02011970000000".
  const time_t t = static_cast<time_t>(seconds);
  std::tm parts{};
  // gmtime_r fails when the year does not fit its field; the answer is then an empty string, as
  // for the other failures in FileTimeText.
  if (::gmtime_r(&t, &parts) == nullptr) return {};
  std::array<char, 32> text{};
  // tm_mon counts from 0 and tm_year from 1900, hence the two corrections. snprintf never writes
  // past the array.
  std::snprintf(text.data(), text.size(), "%02d%02d%04d%02d%02d%02d", parts.tm_mday, parts.tm_mon + 1,
                parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text.data();
}

// Every failure ends in an empty string instead of an exception: a name that does not translate to
// a system path, a missing file, an unknown kind or a creation time that is not recorded.
std::string FileTimeText(std::string_view fileName, std::string_view kind) {
  std::string osPath;
  if (!TryToOsPath(fileName, osPath)) return {};
  // The word struct is required here, since statx is also the name of the function called below.
  struct statx info {};
  // statx is used because plain stat has no creation time.
  if (::statx(AT_FDCWD, osPath.c_str(), AT_STATX_SYNC_AS_STAT, STATX_ATIME | STATX_MTIME | STATX_BTIME,
              &info) != 0)
    return {};
  // KIND is compared without regard to case, and an empty one means the modification time.
  const std::string lower = LowerCase(kind);
  if (lower.empty() || lower == "modify") return FormatFileTime(info.stx_mtime.tv_sec);
  if (lower == "access") return FormatFileTime(info.stx_atime.tv_sec);
  // Not every file system keeps a creation time. stx_mask tells which fields were really filled,
  // so the time is used only when its bit is set.
  if (lower == "create")
    return (info.stx_mask & STATX_BTIME) != 0 ? FormatFileTime(info.stx_btime.tv_sec) : std::string();
  return {};
}

// --- Renaming without replacing ----------------------------------------------------------

bool RenameNoReplace(std::string_view from, std::string_view to) {
  // Both names are translated before anything is touched, so a bad target name leaves the source
  // as it was.
  std::string osFrom, osTo;
  if (!TryToOsPath(from, osFrom) || !TryToOsPath(to, osTo)) return false;
  // The kernel checks the target and renames in one step, so a file that appears at the last
  // moment is not overwritten, as it could be with a separate existence test.
  if (::renameat2(AT_FDCWD, osFrom.c_str(), AT_FDCWD, osTo.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two codes mean that the flag or the call is not supported, and only then is the link
  // tried. Other errors, an existing target among them, are final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace flag: a hard link fails on an existing name.
  if (::link(osFrom.c_str(), osTo.c_str()) != 0) return false;
  // For a moment the file has both names. If the old one cannot be removed, the new one is taken
  // back, so a failed rename leaves the file under its old name. Linux makes no hard links to
  // directories, so a directory can be renamed only by the call above.
  if (::unlink(osFrom.c_str()) != 0) {
    ::unlink(osTo.c_str());
    return false;
  }
  return true;
}

// --- Value-store IDs -----------------------------------------------------------------------

std::string IdText(int64_t id) {
  // Upper-case hexadecimal of the 64-bit pattern without leading zeros: 255 gives "FF" and -1
  // gives sixteen F, which fits the 24 characters with room for the closing zero.
  std::array<char, 24> text{};
  std::snprintf(text.data(), text.size(), "%llX", static_cast<unsigned long long>(id));
  return text.data();
}

// Up to 16 hexadecimal digits; eight or fewer read as a signed 32-bit number, so that
// "FFFFFFFF" stays -1 as sixteen F do. Anything else is 0.
int64_t ParseId(std::string_view text) {
  // Sixteen digits fill 64 bits exactly, so with this limit the sum below cannot overflow.
  if (text.empty() || text.size() > 16) return 0;
  uint64_t value = 0;
  for (char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return 0;
    // "1A" is read as 1, then 1 * 16 + 10 = 26.
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  // The length of the text decides, not the value: "FFFFFFFF" is -1, while "0FFFFFFFF" has nine
  // digits and is 4294967295.
  if (text.size() <= 8) return static_cast<int32_t>(static_cast<uint32_t>(value));
  return static_cast<int64_t>(value);
}

// --- The MST file ------------------------------------------------------------------------

constexpr int32_t kMstMapSize = 1440;

// Guards the MST file that MSTHEADER keeps open.
std::mutex gMstLock;
// The open file and gMstPath belong together: both are set or both are empty. Touch them only with
// gMstLock held.
std::unique_ptr<TFileStream> gMstFile;
std::string gMstPath;

std::string MstHeader(std::string_view train) {
  // The lock is held to the end, so MstCloseFile cannot close the stream while it is being read.
  std::lock_guard<std::mutex> guard(gMstLock);
  const std::string path(train);
  // A missing file is answered without a log entry, and a file already open from an earlier call
  // stays open.
  if (!FileExists(path)) return {};
  // A repeated call with the same path reuses the open stream; another path closes the old file
  // first. Clearing the path before the attempt keeps the pair consistent if opening fails.
  if (gMstFile == nullptr || gMstPath != path) {
    gMstFile.reset();
    gMstPath.clear();
    try {
      // Opened with exclusive sharing and kept so after the call, until another path is asked for
      // or MstCloseFile runs.
      gMstFile = std::make_unique<TFileStream>(path, fmOpenReadWrite | fmShareExclusive);
      gMstPath = path;
    } catch (const Exception& e) {
      // A failed open is logged and answered with an empty text; the script sees no exception.
      gMstLog.Write("mst functions: open file: " + path + " error:" + e.Message());
      return {};
    }
  }
  std::vector<char> map(kMstMapSize);
  // A reused stream still stands where the last read ended, so it is rewound first.
  gMstFile->SetPosition(0);
  if (gMstFile->Read(map.data(), kMstMapSize) != kMstMapSize) gMstLog.Write("ERROR: can-t read [mapSz] bytes");
  // No map reader is set up here: the header is always empty.
  return {};
}

}  // namespace

// CR, LF and CR LF each end a line. "a\r\nb\n" gives {"a", "b"}, "\n\n" gives two empty lines and
// an empty text gives none.
std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty line.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  // Adds a last line that has no break after it. After a closing break start equals the size, so
  // no extra empty line appears.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// Waits for a running MstHeader, since both take gMstLock. The mutex is not recursive, so never
// call this with the lock held. With nothing open it does nothing, and the next MSTHEADER opens
// its file again.
void MstCloseFile() {
  std::lock_guard<std::mutex> guard(gMstLock);
  gMstFile.reset();
  gMstPath.clear();
}

namespace file_unit {

// One declaration class per function, each with its name, help text, parameters and
// result kind in the constructor.
#define ZN_FILE_DECL(Name, Base)                                 \
  class Name : public Base {                                     \
    ZN_CLASS(Name, Base)                                         \
                                                                 \
   public:                                                       \
    Name();                                                      \
    TValue* Execute(TContext& context, TParams& params) override; \
  };

// The base is more than a label: the constructor of TFD_Save or TFD_ValueStoreSave runs first and
// declares the parameters, and the derived class then replaces name and help. Execute is
// overridden in full, so each class has to make its own access check.
ZN_FILE_DECL(TFD_Delete, TLibraryDecl)
ZN_FILE_DECL(TFD_MakeDir, TLibraryDecl)
ZN_FILE_DECL(TFD_Load, TLibraryDecl)
ZN_FILE_DECL(TFD_Save, TLibraryDecl)
ZN_FILE_DECL(TFD_SaveWIN, TFD_Save)
ZN_FILE_DECL(TFD_FileExec, TLibraryDecl)
ZN_FILE_DECL(TFD_FileExecZrp, TLibraryDecl)
ZN_FILE_DECL(TFD_SaveWINAppend, TFD_Save)
ZN_FILE_DECL(TFD_SaveWINClear, TFD_Save)
ZN_FILE_DECL(TFD_FilePassport, TLibraryDecl)
ZN_FILE_DECL(TFD_Exist, TLibraryDecl)
ZN_FILE_DECL(TFD_Datetime, TLibraryDecl)
ZN_FILE_DECL(TFD_FileExecExt, TLibraryDecl)
ZN_FILE_DECL(TFD_WorkDir, TLibraryDecl)
ZN_FILE_DECL(TFD_Copy, TLibraryDecl)
ZN_FILE_DECL(TFD_Rename, TLibraryDecl)

class TFD_ValueStoreCustom : public TLibraryDecl {
  // Adds no behaviour of its own; it only groups the functions of the value, PDO and MST stores.
  ZN_CLASS(TFD_ValueStoreCustom, TLibraryDecl)
};

ZN_FILE_DECL(TFD_ValueStoreSave, TFD_ValueStoreCustom)
ZN_FILE_DECL(TFD_ValueStoreGet, TFD_ValueStoreCustom)
ZN_FILE_DECL(TFD_ValueStoreArc, TFD_ValueStoreCustom)
ZN_FILE_DECL(TFD_ValueStoreUnarc, TFD_ValueStoreCustom)
ZN_FILE_DECL(TFD_ValueStoreSaveAndFlush, TFD_ValueStoreSave)
ZN_FILE_DECL(TFD_CloseApplication, TLibraryDecl)
ZN_FILE_DECL(TFD_PdoStoreGet, TFD_ValueStoreCustom)
ZN_FILE_DECL(TFD_MstSelection, TFD_ValueStoreCustom)
ZN_FILE_DECL(TFD_MstHeader, TFD_ValueStoreCustom)
ZN_FILE_DECL(TFD_BZip2Arc, TLibraryDecl)
ZN_FILE_DECL(TFD_BZip2Unarc, TLibraryDecl)

#undef ZN_FILE_DECL

std::string Str(const TParams& params, TContext& context, std::string_view name) {
  // The names passed here are those the constructor declares, so change both together.
  return TSystemDecl::GetParamAsString(params, context, name);
}

TFD_Delete::TFD_Delete() {
  Declare("DELETE", "Удалить файл."_cp, {{"FILENAME", StringPhys()}}, LogicPhys());
}

TValue* TFD_Delete::Execute(TContext& context, TParams& params) {
  // The check stands before the parameters are read and the file is touched. Every function that
  // uses this check keeps that order.
  CheckClientScriptAllowed(context, "FILE::DELETE");
  return Logic(DeleteFile(Str(params, context, "FILENAME")));
}

TFD_MakeDir::TFD_MakeDir() {
  Declare("MAKEDIR", "Создать каталог."_cp, {{"DIRNAME", StringPhys()}}, LogicPhys());
}

TValue* TFD_MakeDir::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::MAKEDIR");
  const std::string name = Str(params, context, "DIRNAME");
  // An empty name is answered before ExpandStartPath sees it, so no folder is made for it.
  if (name.empty()) return Logic(false);
  return Logic(ForceDirectories(ExpandStartPath(name)));
}

TFD_Load::TFD_Load() {
  Declare("LOAD", "Загрузить файл FILENAME в строку. Возвращает полученную строку."_cp,
          {{"FILENAME", StringPhys()}}, StringPhys());
}

TValue* TFD_Load::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::LOAD");
  const std::string name = Str(params, context, "FILENAME");
  // Reading goes through the file store of the context, while the SAVE functions write straight to
  // disk.
  TVFSCustom& store = GetFileStore(context);
  TCellPtr cell = store.ReadFile(name);
  std::string text = CellToStr(cell.get());
  // The text ends at the first zero byte: "ab\0cd" gives "ab". Binary content therefore does not
  // come back whole.
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return Text(text);
}

TFD_Save::TFD_Save() {
  Declare("SAVE", "Сохранить строку Value в файл FILENAME."_cp,
          {{"FILENAME", StringPhys()}, {"VALUE", StringPhys()}}, AnyPhys());
}

TValue* TFD_Save::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::SAVE");
  // Only SAVE takes the "file:\C\..." form; the SAVE_WIN functions use FILENAME as it is given.
  const std::string path = BranchToPath(Str(params, context, "FILENAME"));
  // Line breaks are made uniform and the text always ends with one: "a\nb" is written as
  // "a\r\nb\r\n". An empty VALUE writes an empty file.
  WriteWholeFile(path, JoinLines(SplitTextLines(Str(params, context, "VALUE"))));
  return Text("");
}

TFD_SaveWIN::TFD_SaveWIN() {
  // The TFD_Save constructor has already run, so ParamNames holds FILENAME and VALUE; a copy of
  // them is passed on with the new name and help.
  SetDecl("SAVE_WIN", "Тоже самое, что и SAVE, но имя файла в обычнойм WIN формате."_cp, std::vector<std::string>(ParamNames()));
}

TValue* TFD_SaveWIN::Execute(TContext& context, TParams& params) {
  // The check in TFD_Save::Execute does not run for this class, so it is repeated here under this
  // function's own name.
  CheckClientScriptAllowed(context, "FILE::SAVE_WIN");
  WriteWholeFile(Str(params, context, "FILENAME"), JoinLines(SplitTextLines(Str(params, context, "VALUE"))));
  return Text("");
}

TFD_FileExec::TFD_FileExec() {
  Declare("EXEC", "Открыть файл редактором по-умолчанию."_cp, {{"FILENAME", StringPhys()}}, AnyPhys());
}

TValue* TFD_FileExec::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::EXEC");
  TFileExecuter executer;
  executer.FileName = Str(params, context, "FILENAME");
  executer.Execute();
  return Text("");
}

TFD_FileExecZrp::TFD_FileExecZrp() {
  Declare("EXECZRP", "Открыть отчёт редактором отчётов."_cp,
          {{"REPORTTEXT", StringPhys()}, {"AUTOPRINT", LogicPhys()}}, AnyPhys());
}

// Windows command-line quoting of one argument without quotes or trailing backslashes.
std::string Quoted(std::string_view argument) {
  return "\"" + std::string(argument) + "\"";
}

TValue* TFD_FileExecZrp::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::EXECZRP");
  const std::string reportText = Str(params, context, "REPORTTEXT");
  const bool autoPrint = GetParamAsBool(params, context, "AUTOPRINT", false);
  // The viewer is looked up in the program's folder, never the working folder.
  const std::string viewer = ExpandExePath("pagelens");
  // Tested before anything is written, so a missing viewer leaves no report behind. This and a
  // folder that cannot be made show a notice and return false instead of raising.
  if (!FileExists(viewer)) {
    ShowInfoNotice("pagelens.exe не найден"_cp);
    return Logic(false);
  }
  const std::string folder = ExpandStartPath("reports");
  if (!ForceDirectories(folder)) {
    ShowInfoNotice("путь ["_cp + folder + "] не создан"_cp);
    return Logic(false);
  }
  // The name is fixed, so each call overwrites the report of the one before.
  const std::string report = ExpandStartPath("reports\\Report.zrp");
  WriteWholeFile(report, JoinLines(SplitTextLines(reportText)));
  TFileExecuter executer;
  executer.FileName = viewer;
  // The viewer gets the file's path as the file system names it (slashes, drive mapped).
  const std::string reportPath = FromOsPath(ToOsPath(report));
  // The quotes keep a path with spaces one argument. AUTOPRINT only puts -q in front of it.
  executer.Params = autoPrint ? "-q " + Quoted(reportPath) : Quoted(reportPath);
  executer.Execute();
  return Text("");
}

TFD_SaveWINAppend::TFD_SaveWINAppend() {
  SetDecl("SAVE_WIN_APPEND", "Тоже самое, что и SAVE WIN, но c Append функциональностью."_cp, std::vector<std::string>(ParamNames()));
}

TValue* TFD_SaveWINAppend::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::SAVE_WIN_APPEND");
  const std::string path = Str(params, context, "FILENAME");
  const std::string value = Str(params, context, "VALUE");
  std::vector<std::string> lines;
  // A missing file is no error: the list starts empty and the write below creates the file.
  if (FileExists(path)) {
    lines = SplitTextLines(ReadWholeFile(path));
    // Trimmed before the new value is added, or a blank last line of the old text would end up in
    // the middle. A file "a\r\n\r\n" with VALUE "b" becomes "a\r\nb\r\n".
    TrimEdges(lines);
  }
  // The value goes in as one item even if it holds line breaks; those are written unchanged.
  lines.push_back(value);
  // The second trim drops a blank VALUE again, so appending an empty string adds no line. The
  // whole file is then rewritten, so the cost grows with its size.
  TrimEdges(lines);
  WriteWholeFile(path, JoinLines(lines));
  return Text("");
}

TFD_SaveWINClear::TFD_SaveWINClear() {
  SetDecl("SAVE_WIN_CLEAR", "Тоже самое, что и SAVE WIN, но Clear."_cp, std::vector<std::string>(ParamNames()));
}

TValue* TFD_SaveWINClear::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::SAVE_WIN_CLEAR");
  const std::string path = Str(params, context, "FILENAME");
  const std::string value = Str(params, context, "VALUE");
  // The old file is removed first and the value goes into a new one. If it cannot be removed, the
  // system error is raised and nothing is written.
  if (FileExists(path) && !DeleteFile(path)) RaiseLastOSError();
  // VALUE is not split into lines here: "a\nb" is written as "a\nb\r\n", where SAVE_WIN would
  // write "a\r\nb\r\n".
  WriteWholeFile(path, value + "\r\n");
  return Text("");
}

TFD_FilePassport::TFD_FilePassport() {
  Declare("FINDPASSPORT", "Найти паспорт в специальном бинарном файле."_cp,
          {{"PASSPORT", StringPhys()}, {"FILENAME", StringPhys()}}, AnyPhys());
}

TValue* TFD_FilePassport::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::FINDPASSPORT");
  return Text(FindPassport(Str(params, context, "PASSPORT"), Str(params, context, "FILENAME")));
}

TFD_Exist::TFD_Exist() {
  Declare("EXIST", "Существует ли файл FILENAME (или каталог)"_cp, {{"FILENAME", StringPhys()}}, StringPhys());
}

TValue* TFD_Exist::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::EXIST");
  const std::string name = Str(params, context, "FILENAME");
  return Logic(FileExists(name) || DirectoryExists(name));
}

TFD_Datetime::TFD_Datetime() {
  Declare("DATETIME",
          "DATETIME файла. По-умолчанию - дата+время модификации. MODIFY/CREATE/ACCESS. Формат ответа: "
          "ddmmyyyyhhmmss или пустая строка"_cp,
          {{"FILENAME", StringPhys()}, {"KIND", StringPhys()}}, StringPhys());
}

TValue* TFD_Datetime::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::DATETIME");
  return Text(FileTimeText(Str(params, context, "FILENAME"), Str(params, context, "KIND")));
}

TFD_FileExecExt::TFD_FileExecExt() {
  Declare("EXECEXT",
          "Исполнить файл с параметрами. WAIT - флаг ожидания завершения процесса, по-умолчанию false."_cp,
          {{"FILENAME", StringPhys()}, {"PARAMS", StringPhys()}, {"WAIT", LogicPhys()}}, AnyPhys());
}

TValue* TFD_FileExecExt::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::EXECEXT");
  TFileExecuter executer;
  executer.FileName = Str(params, context, "FILENAME");
  executer.Params = Str(params, context, "PARAMS");
  // The flag is added to the options already set, and only when the script asks for it; an omitted
  // WAIT counts as false.
  if (GetParamAsBool(params, context, "WAIT", false)) executer.Options |= feoWait;
  executer.Execute();
  return Text("");
}

TFD_WorkDir::TFD_WorkDir() {
  Declare("WORKDIRECTORY", "Рабочая директория"_cp, {}, StringPhys());
}

TValue* TFD_WorkDir::Execute(TContext& context, TParams&) {
  CheckClientScriptAllowed(context, "FILE::WORKDIRECTORY");
  // This is the current directory of the process, a different thing from the folders of
  // ExpandStartPath and ExpandExePath.
  return Text(GetCurrentDir());
}

TFD_Copy::TFD_Copy() {
  Declare("COPY", "Копировать файл."_cp, {{"FROM", StringPhys()}, {"TO", StringPhys()}}, LogicPhys());
}

TValue* TFD_Copy::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::COPY");
  CopyFile(Str(params, context, "FROM"), Str(params, context, "TO"), false);
  return Logic(true);
}

TFD_Rename::TFD_Rename() {
  Declare("RENAME", "Переименовать файл."_cp, {{"OLD", StringPhys()}, {"NEW", StringPhys()}}, LogicPhys());
}

TValue* TFD_Rename::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::RENAME");
  // An existing NEW is never replaced: the result is false and both files stay as they were.
  return Logic(RenameNoReplace(Str(params, context, "OLD"), Str(params, context, "NEW")));
}

TFD_ValueStoreSave::TFD_ValueStoreSave() {
  Declare("VALUESTORESAVE",
          "Сохранить строку Value в хранилище значений в файл FILENAME. Возвращает ID."_cp,
          {{"FILENAME", StringPhys()}, {"VALUE", StringPhys()}}, StringPhys());
}

TValue* TFD_ValueStoreSave::Execute(TContext& context, TParams& params) {
  const std::string name = Str(params, context, "FILENAME");
  // Client scripts on a server may use the value store, so only the name is confined. VALUE is
  // read after the check has passed.
  CheckStoreName(context, "FILE::VALUESTORESAVE", name);
  // The last argument is the only difference from VALUESTORESAVEANDFLUSH, which passes true. The
  // script gets the ID as hexadecimal text, the form that VALUESTOREGET parses.
  return Text(IdText(ValueStoreSave(name, Str(params, context, "VALUE"), false)));
}

TFD_ValueStoreGet::TFD_ValueStoreGet() {
  Declare("VALUESTOREGET", "Прочесть строку из хранилище значений из файл FILENAME по ID."_cp,
          {{"FILENAME", StringPhys()}, {"ID", StringPhys()}}, StringPhys());
}

TValue* TFD_ValueStoreGet::Execute(TContext& context, TParams& params) {
  const std::string name = Str(params, context, "FILENAME");
  CheckStoreName(context, "FILE::VALUESTOREGET", name);
  const int64_t id = ParseId(Trim(Str(params, context, "ID")));
  // Text that is no ID parses to 0, and "FFFFFFFF" to -1; both give an empty string without a call
  // to the store.
  if (id == 0 || id == -1) return Text("");
  return Text(ValueStoreRead(name, id));
}

TFD_ValueStoreArc::TFD_ValueStoreArc() {
  Declare("VALUESTOREARC", "Сделать архив файла FILENAME хранилища значений."_cp,
          {{"FILENAME", StringPhys()}}, LogicPhys());
}

TValue* TFD_ValueStoreArc::Execute(TContext& context, TParams& params) {
  const std::string name = Str(params, context, "FILENAME");
  CheckStoreName(context, "FILE::VALUESTOREARC", name);
  return Logic(ValueStoreArchive(name));
}

TFD_ValueStoreUnarc::TFD_ValueStoreUnarc() {
  Declare("VALUESTOREUNARC", "Разархивировать файла FILENAME хранилища значений."_cp,
          {{"FILENAME", StringPhys()}}, LogicPhys());
}

TValue* TFD_ValueStoreUnarc::Execute(TContext& context, TParams& params) {
  const std::string name = Str(params, context, "FILENAME");
  CheckStoreName(context, "FILE::VALUESTOREUNARC", name);
  return Logic(ValueStoreUnarchive(name));
}

TFD_ValueStoreSaveAndFlush::TFD_ValueStoreSaveAndFlush() {
  // Registered upper-cased, as every name of a unit is.
  SetDecl("VALUESTORESAVEAndFlush",
          "Сохранить строку Value в хранилище значений в файл FILENAME. Возвращает ID. После записи "
          "операционке дается команда сбросить буфер записи на диск."_cp,
          std::vector<std::string>(ParamNames()));
}

TValue* TFD_ValueStoreSaveAndFlush::Execute(TContext& context, TParams& params) {
  const std::string name = Str(params, context, "FILENAME");
  CheckStoreName(context, "FILE::VALUESTORESAVEANDFLUSH", name);
  return Text(IdText(ValueStoreSave(name, Str(params, context, "VALUE"), true)));
}

TFD_CloseApplication::TFD_CloseApplication() {
  Declare("CLOSEAPPLICATION",
          "Закрыть приложение. MESSAGE - логируется. Скрипт прекращает выполение и возвращает значение "
          "RETURNVALUE."_cp,
          {{"MESSAGE", StringPhys()}, {"RETURNVALUE", AnyPhys()}}, LogicPhys());
}

TValue* TFD_CloseApplication::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::CLOSEAPPLICATION");
  const std::string message = Str(params, context, "MESSAGE");
  // Evaluated before the log entry and the signal, so an error in RETURNVALUE leaves the
  // application running.
  TValueRef result(EvaluateParam(params, "RETURNVALUE", context));
  gFileLog.Write(message);
  // The exit is requested before the throw, since nothing after the throw would run.
  AppSignals().ExitSignal().Fire();
  // The function never returns normally: the exception ends the script and carries its result.
  // Detach takes the value out of the holder, which would otherwise release it as the stack
  // unwinds.
  throw EScriptReturn(result.Detach());
}

TFD_PdoStoreGet::TFD_PdoStoreGet() {
  Declare("PDOSTOREGET", "Получить блок значений PDO поезда за указанную дату."_cp,
          {{"DATE", StringPhys()}, {"TRAIN", StringPhys()}, {"PDO", StringPhys()}}, StringPhys());
}

TValue* TFD_PdoStoreGet::Execute(TContext& context, TParams& params) {
  const std::string date = Str(params, context, "DATE");
  const std::string train = Str(params, context, "TRAIN");
  const std::string pdo = Str(params, context, "PDO");
  if (date.empty() || train.empty() || pdo.empty()) return Text("");
  // All three parts are passed to the store, so each one is checked by itself.
  for (const std::string* part : {&date, &train, &pdo}) CheckStoreName(context, "FILE::PDOSTOREGET", *part);
  return Text(PdoStoreGet(date, train, pdo));
}

TFD_MstSelection::TFD_MstSelection() {
  Declare("MSTSELECTION", "Выборка из MST данных. kind - режимы: 0/1/2/3"_cp,
          {{"DATE", StringPhys()},
           {"TRAIN", StringPhys()},
           {"PDO", StringPhys()},
           {"FROM", StringPhys()},
           {"COUNT", FloatPhys()},
           {"KIND", FloatPhys()}},
          StringPhys());
}

TValue* TFD_MstSelection::Execute(TContext& context, TParams& params) {
  const std::string date = Str(params, context, "DATE");
  const std::string train = Str(params, context, "TRAIN");
  const std::string pdo = Str(params, context, "PDO");
  const std::string from = LowerCase(Str(params, context, "FROM"));
  const int64_t count = GetParamAsRoundInt(params, context, "COUNT", 0);
  const int64_t kind = GetParamAsRoundInt(params, context, "KIND", 0);
  int64_t start = 0;
  // Only the first character counts, as one hexadecimal digit from 0 to 15: "B7" gives 11. An
  // empty or other text starts at 0.
  if (!from.empty()) {
    const char c = from[0];
    if (c >= '0' && c <= '9') start = c - '0';
    else if (c >= 'a' && c <= 'f') start = c - 'a' + 10;
  }
  // Bad ranges come back as text, not as an exception. The count is limited to 0 to 4 before it is
  // added below, so the sum cannot overflow.
  if (count > 4 || count < 0) return Text("(n_ > 4) or (n_ < 0)");
  // The selection has to end within sixteen positions: start 13 with count 3 gives 16 and passes,
  // with count 4 it gives 17 and is refused.
  if (count + start > 16) return Text("from_ + n_ > 16");
  std::lock_guard<std::mutex> guard(gMstLock);
  gMstLog.Write("MSTFunctionsSelection2 " + date + "/" + train + "/" + pdo + "/" + std::to_string(start) + "/" +
                std::to_string(count) + "/" + std::to_string(kind));
  gMstLog.Write("_pdoList = nil");
  return Text("");
}

TFD_MstHeader::TFD_MstHeader() {
  Declare("MSTHEADER", "Получить заголовок выборки (карта наличия данных)"_cp,
          {{"DATE", StringPhys()}, {"TRAIN", StringPhys()}}, StringPhys());
}

TValue* TFD_MstHeader::Execute(TContext& context, TParams& params) {
  const std::string train = Str(params, context, "TRAIN");
  // TRAIN is used as the path of the file to open, so it is the value to check.
  CheckStoreName(context, "FILE::MSTHEADER", train);
  return Text(MstHeader(train));
}

// Runs the component from SOURCE into a new file beside DEST, renamed over DEST once
// complete; on failure the new file goes and DEST stays as it was.
void Bzip2File(const std::string& source, const std::string& dest, bool compress) {
  // Opened first, so a missing source fails before any new file is made.
  TFileStream input(source, fmOpenRead | fmShareDenyWrite);
  // The new file lies in the folder of DEST so that the rename stays within one file system. For
  // "out\a.bz2" the name asked for is "a.bz2.part" in "out"; a DEST without a folder uses ".".
  const std::string folder = ExtractFileDir(dest);
  const std::string temp = UniqueFileName(ConcatPath(folder.empty() ? "." : folder,
                                                     ExtractFileName(dest) + ".part"),
                                          false);
  try {
    {
      // The inner block closes the output before the rename. On an error it is closed by unwinding
      // before the handler deletes the file.
      TFileStream output(temp, fmCreate);
      Tbzip2 bz;
      if (compress)
        bz.CompressStream(input, output);
      else
        bz.DecompressStream(input, output);
      output.Flush();
    }
    // A failed rename is raised inside the try, so the handler removes the new file in this case
    // too. The system error is taken before DeleteFile could change it.
    if (!RenameFile(temp, dest)) RaiseLastOSError();
  } catch (...) {
    DeleteFile(temp);
    throw;
  }
}

TFD_BZip2Arc::TFD_BZip2Arc() {
  Declare("BZIP2ARC", "Упаковать файл в bzip2"_cp, {{"SOURCE", StringPhys()}, {"DEST", StringPhys()}},
          LogicPhys());
}

TValue* TFD_BZip2Arc::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::BZIP2ARC");
  Bzip2File(Str(params, context, "SOURCE"), Str(params, context, "DEST"), true);
  return Logic(true);
}

TFD_BZip2Unarc::TFD_BZip2Unarc() {
  Declare("BZIP2UNARC", "Распаковать файл из bzip2"_cp, {{"SOURCE", StringPhys()}, {"DEST", StringPhys()}},
          LogicPhys());
}

TValue* TFD_BZip2Unarc::Execute(TContext& context, TParams& params) {
  CheckClientScriptAllowed(context, "FILE::BZIP2UNARC");
  Bzip2File(Str(params, context, "SOURCE"), Str(params, context, "DEST"), false);
  return Logic(true);
}

}  // namespace file_unit

// A function class is out of reach for scripts until it has a line here, so a new one needs both
// its declaration above and a registration.
void TFuncUnitFile::RegisterFunctions(TContext& context) {
  using namespace file_unit;
  RegisterFunction(context, std::make_unique<TFD_Delete>());
  RegisterFunction(context, std::make_unique<TFD_MakeDir>());
  RegisterFunction(context, std::make_unique<TFD_Load>());
  RegisterFunction(context, std::make_unique<TFD_Save>());
  RegisterFunction(context, std::make_unique<TFD_SaveWIN>());
  RegisterFunction(context, std::make_unique<TFD_FileExec>());
  RegisterFunction(context, std::make_unique<TFD_FileExecZrp>());
  RegisterFunction(context, std::make_unique<TFD_SaveWINAppend>());
  RegisterFunction(context, std::make_unique<TFD_SaveWINClear>());
  RegisterFunction(context, std::make_unique<TFD_FilePassport>());
  RegisterFunction(context, std::make_unique<TFD_Exist>());
  RegisterFunction(context, std::make_unique<TFD_Datetime>());
  RegisterFunction(context, std::make_unique<TFD_FileExecExt>());
  RegisterFunction(context, std::make_unique<TFD_WorkDir>());
  RegisterFunction(context, std::make_unique<TFD_Copy>());
  RegisterFunction(context, std::make_unique<TFD_Rename>());
  RegisterFunction(context, std::make_unique<TFD_ValueStoreSave>());
  RegisterFunction(context, std::make_unique<TFD_ValueStoreGet>());
  RegisterFunction(context, std::make_unique<TFD_ValueStoreArc>());
  RegisterFunction(context, std::make_unique<TFD_ValueStoreUnarc>());
  RegisterFunction(context, std::make_unique<TFD_ValueStoreSaveAndFlush>());
  RegisterFunction(context, std::make_unique<TFD_CloseApplication>());
  RegisterFunction(context, std::make_unique<TFD_PdoStoreGet>());
  RegisterFunction(context, std::make_unique<TFD_MstSelection>());
  RegisterFunction(context, std::make_unique<TFD_MstHeader>());
  RegisterFunction(context, std::make_unique<TFD_BZip2Arc>());
  RegisterFunction(context, std::make_unique<TFD_BZip2Unarc>());
}

// Its address is what the two slots hold; each call makes a new unit.
std::unique_ptr<TFuncUnitCustom> CreateFuncUnitFile() {
  return std::make_unique<TFuncUnitFile>();
}

void RegisterFunctionUnitFile() {
  // The channels are opened before the factory is published, so a function can log from its first
  // call.
  gFileLog.Open();
  gMstLog.Open();
  // The root context and the script functional's run get the same factory through separate slots;
  // the shutdown has to empty both.
  SetRootUnitSlot(TRootUnitSlot::File, &CreateFuncUnitFile);
  SetScriptFuncUnit("TFuncUnitFile", &CreateFuncUnitFile);
  // The MST reader is not set up in this system: its set-up answers false and loads
  // nothing, and data stop only closes the file MSTHEADER may keep open.
  SetMstHooks([](std::string_view, std::string_view) { return false; }, [] { MstCloseFile(); });
}

void UnregisterFunctionUnitFile() {
  // The hooks go first, so that a data stop no longer calls in here while the unit is taken down.
  // The file is then closed, the slots are emptied and the log channels close last, after
  // everything that might write to them.
  SetMstHooks(nullptr, nullptr);
  MstCloseFile();
  SetScriptFuncUnit("TFuncUnitFile", nullptr);
  SetRootUnitSlot(TRootUnitSlot::File, nullptr);
  gMstLog.Close();
  gFileLog.Close();
}

}  // namespace zn
