/*
 * Removes, names, finds, compares and trims files, and starts outside programs. Most folder work
 * rests on ListDirectory: the recursive walkers read one folder completely into a vector and then
 * act on it, while TDirectory keeps such a snapshot as records numbered from 1. That snapshot goes
 * stale when the disk changes and is renewed by Refresh. Results travel through lists handed down
 * the recursion, or through the scanner's Results member. Failures surface as exceptions in most
 * operations, but the quiet deletions in DeleteFileWait and KeepLastFiles ignore them.
 */
#include "foundation/FileUtils.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "foundation/platform/RegExpr.h"
#include "foundation/platform/Streams.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// The folder to list for a folder part: an empty one is the working folder.
std::string ListingFolder(std::string_view folder) {
  return folder.empty() ? std::string(".") : std::string(folder);
}

// Removes every entry below the folder (step by step, depth first), collecting the full
// paths of the entries that stayed; answers whether all went.
bool RemoveEntriesOf(const std::string& folder, std::vector<std::string>& failed) {
  bool ok = true;
  std::vector<TDirEntry> entries;
  ListDirectory(ListingFolder(folder), entries);
  for (const TDirEntry& e : entries) {
    const std::string full = ConcatPath(folder, e.Name);
    bool removed;
    if (e.IsDir && !e.IsLink) {
      // The recursive call stands on the left of && so that it still runs after an earlier failure
      // has made ok false; swapped, the rest of the tree would be skipped.
      ok = RemoveEntriesOf(full, failed) && ok;
      // Runs after the contents are gone, since a folder must be empty to be removed. When a/b/f
      // stays, a/b cannot go either, and failed receives both, the deeper path first.
      removed = RemoveDir(full);
    } else {
      removed = DeleteFile(full);  // a link goes as a link
    }
    if (!removed) {
      ok = false;
      failed.push_back(full);
    }
  }
  return ok;
}

}  // namespace

// --- Deleting ----------------------------------------------------------------------

void RemoveDirEx(std::string_view folder) {
  const std::string dir(folder);
  std::vector<std::string> failed;
  bool ok;
  // A link is tested for first, because listing it would walk into the folder it points to and
  // delete the contents there.
  if (IsSymLink(dir)) {
    ok = DeleteFile(dir);
  } else {
    ok = RemoveEntriesOf(dir, failed);
    ok = RemoveDir(dir) && ok;
  }
  if (!ok) {
    throw EInOutError(
        Format("RemoveDirEx: не удалось удалить файлы: %s"_cp, {JoinStrings(failed, ", ", false)}));
  }
}

void RemoveFileOrDir(std::string_view path) {
  // Links bypass both existence checks and go straight to DeleteFile, so one whose target is gone
  // is still deleted rather than taken for a missing path.
  if (!IsSymLink(path)) {
    if (DirectoryExists(path)) {
      RemoveDirEx(path);
      return;
    }
    if (!FileExists(path)) return;
  }
  if (!DeleteFile(path))
    throw EInOutError(Format("RemoveFileOrDir: ошибка удаления %s"_cp, {path}));
}

void DeleteFileWait(std::string_view path, int32_t timeoutMs) {
  // Integer division: 250 gives 2 tries with one pause between them, and a value below 100 gives
  // no try at all.
  const int32_t tries = timeoutMs / 100;
  for (int32_t i = 0; i < tries; ++i) {
    // A failed deletion also ends the loop when the file turns out not to exist, for instance
    // because another process removed it meanwhile.
    if (DeleteFile(path) || !FileExists(path)) return;
    if (i + 1 < tries) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::string KeepLastFiles(std::string_view path, int32_t limit) {
  TDirectory dir(ExtractFileDir(path));
  // With 12 files and a limit of 10 the excess is 2, so the first two by name go; age plays no
  // part. A zero or negative excess skips the loop below.
  const int32_t excess = dir.FileCount() - limit;
  std::vector<std::string> doomed;
  for (int32_t n = 1; n <= excess; ++n)
    doomed.push_back(ConcatPath(dir.Path, dir.FileByIndex(n)->Name));
  for (const std::string& file : doomed) DeleteFile(file);
  return UniqueFileName(path, false);
}

// --- Names -------------------------------------------------------------------------

std::string UniqueFileName(std::string_view path, bool checkOpen) {
  // With checkOpen an existing file can count as free, so the answer may name a file that already
  // has content.
  auto isFree = [checkOpen](const std::string& name) {
    return !FileExists(name) || (checkOpen && IsFileFree(name));
  };
  std::string name(path);
  if (isFree(name)) return name;
  // The number goes between base and extension: for "log.txt" the tries are "log.txt",
  // "log_1.txt", "log_2.txt" and so on, with no upper bound. The file itself is not created here.
  const std::string base = ChangeFileExt(path, "");
  const std::string ext = ExtractFileExt(path);
  for (int32_t n = 1;; ++n) {
    name = Format("%s_%d%s", {base, n, ext});
    if (isFree(name)) return name;
  }
}

bool IsFileFree(std::string_view path) {
  if (!FileExists(path)) return true;
  try {
    // Opening is the whole test: the probe closes as it leaves scope, and any Exception while
    // opening, missing rights included, means not free.
    TFileStream probe(path, fmOpenWrite | fmShareExclusive);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

std::string UniqueFreeFileName(std::string_view path) {
  return UniqueFileName(path, true);
}

// --- Finding -----------------------------------------------------------------------

namespace {

// Adds the matching files of this folder before entering its sub-folders. One compiled mask serves
// the whole recursion. An empty folder is listed as ".", yet its paths are joined to the empty
// text.
void FindFilesIn(const std::string& folder, TRegExpr& mask, bool recursive, TStringList& list) {
  std::vector<TDirEntry> entries;
  ListDirectory(ListingFolder(folder), entries);
  for (const TDirEntry& e : entries)
    if (!e.IsDir && mask.Exec(e.Name)) list.Add(ConcatPath(folder, e.Name));
  if (!recursive) return;
  for (const TDirEntry& e : entries)
    if (e.IsDir && !e.IsLink) FindFilesIn(ConcatPath(folder, e.Name), mask, recursive, list);
}

// Glob matching with backtracking to the last "*".
bool MatchWildcards(std::string_view name, std::string_view mask) {
  // After a mismatch the last "*" takes one more character and matching resumes behind it. Name
  // "aXbXc" with mask "*Xc": the first X matches, b fails against c, the star grows to "aXb", and
  // "Xc" then fits the end.
  std::size_t n = 0, m = 0;
  std::size_t starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() &&
               (mask[m] == '?' || AnsiUpperChar(mask[m]) == AnsiUpperChar(name[n]))) {
      ++m;
      ++n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // The name is used up here, so the mask fits only if nothing but stars was left of it.
  return m == mask.size();
}

}  // namespace

bool MatchesFileMask(std::string_view name, std::string_view mask) {
  if (mask == "*" || mask == "*.*") return true;
  if (MatchWildcards(name, mask)) return true;
  // "name.*" also stands for the name without an extension.
  return mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" &&
         MatchWildcards(name, mask.substr(0, mask.size() - 2));
}

void FindFiles(std::string_view pathWithMask, bool recursive, TStringList& list) {
  // The "$" ties the match to the end of the name, so that a name running on past the mask is not
  // accepted.
  TRegExpr mask(MaskToRegExpr(ExtractFileName(pathWithMask)) + "$");
  FindFilesIn(ExcludeTrailingPathDelimiter(ExtractFilePath(pathWithMask)), mask, recursive, list);
}

// --- Files -------------------------------------------------------------------------

bool SameFileContent(std::string_view path1, std::string_view path2) {
  const bool exists1 = FileExists(path1);
  const bool exists2 = FileExists(path2);
  if (!exists1 || !exists2) return exists1 == exists2;
  TFileStream fs1(path1, fmOpenRead | fmShareDenyWrite);
  TFileStream fs2(path2, fmOpenRead | fmShareDenyWrite);
  int64_t left = fs1.Size();
  // Equal sizes are settled before any reading, so one counter can drive both streams; two empty
  // files skip the loop and are equal.
  if (left != fs2.Size()) return false;
  constexpr int32_t kChunk = 262144;
  std::vector<uint8_t> p1(kChunk), p2(kChunk);
  while (left > 0) {
    // A file of 300000 bytes is read as 262144 and then 37856. Taking the minimum in 64 bits first
    // keeps the cast within range for any size.
    const int32_t sz = static_cast<int32_t>(std::min<int64_t>(left, kChunk));
    if (fs1.Read(p1.data(), sz) != sz) RaiseError("FS1.Read(P1, Sz) <> Sz");
    if (fs2.Read(p2.data(), sz) != sz) RaiseError("FS1.Read(P2, Sz) <> Sz");
    if (std::memcmp(p1.data(), p2.data(), static_cast<size_t>(sz)) != 0) return false;
    left -= sz;
  }
  return true;
}

uint32_t FileChecksum(std::string_view path) {
  if (!FileExists(path)) return 0;
  TMemoryStream content;
  content.LoadFromFile(path);
  return BufferChecksum(content.Memory(), static_cast<int32_t>(content.Size()));
}

void KeepFileTail(std::string_view path, int64_t keep, int64_t limit) {
  if (!FileExists(path)) return;
  const std::string tmp = std::string(path) + "tmp";
  {
    // Both streams live in this inner block so that they are closed before the rename below.
    TFileStream source(path, fmOpenRead | fmShareDenyNone);
    const int64_t size = source.Size();
    if (size < limit) return;
    // With limit 500, keep 300 leaves 300 bytes, keep 800 leaves 500 and a negative keep leaves
    // none. As size is at least limit here, the seek position size - tail cannot be negative.
    const int64_t tail = std::max<int64_t>(0, std::min(keep, limit));
    TFileStream target(tmp, fmCreate);
    try {
      source.Seek(size - tail, TSeekOrigin::soBeginning);
      if (tail > 0) target.CopyFrom(source, tail);
    } catch (...) {
      DeleteFile(tmp);
      throw;
    }
  }
  // The kept tail replaces the file in one step: a failure leaves the old file whole.
  if (!RenameFile(tmp, path)) {
    // Saved at once, because the DeleteFile that follows may overwrite errno.
    const int err = errno;
    DeleteFile(tmp);
    RaiseOSError(err, path);
  }
}

void CopyFileTo(std::string_view source, std::string_view target, bool overwrite) {
  // The flag is negated because CopyFile's third argument means "fail if the target exists".
  CopyFile(source, target, !overwrite);
}

int64_t GetFileSize64(std::string_view path) {
  TFileStream file(path, fmOpenRead | fmShareDenyNone);
  return file.Size();
}

// --- TDirectory --------------------------------------------------------------------

TDirectory::TDirectory(std::string_view folder) {
  SetPath(folder);
}

void TDirectory::SetPath(std::string_view folder) {
  Path = folder;
  Refresh();
}

void TDirectory::Refresh() {
  // Items owns its records, so pointers obtained earlier from Item, FileByIndex or LastFolder are
  // invalid after this.
  Items.Clear();
  std::vector<TDirEntry> entries;
  ListDirectory(ListingFolder(Path), entries);
  for (const TDirEntry& e : entries) {
    auto rec = std::make_unique<TDirRec>();
    rec->Name = e.Name;
    rec->Kind = e.IsDir ? drkFolder : drkFile;
    rec->Attr = (e.IsDir ? faDirectory : 0u) | (e.ReadOnly ? faReadOnly : 0u);
    rec->Size = static_cast<int32_t>(static_cast<uint32_t>(e.Size));
    rec->Time = UnixTimeToFileDate(e.ModifiedTime);
    Items.Add(AsItem(rec.get()));
    // The unique_ptr lets go only after Add has succeeded; if Add throws, the record is still
    // freed.
    rec.release();
  }
}

int32_t TDirectory::FileCount() const {
  int32_t n = 0;
  for (int32_t i = 1; i <= Count(); ++i) n += Item(i)->Kind == drkFile ? 1 : 0;
  return n;
}

int32_t TDirectory::FolderCount() const {
  int32_t n = 0;
  for (int32_t i = 1; i <= Count(); ++i) n += Item(i)->Kind == drkFolder ? 1 : 0;
  return n;
}

TDirRec* TDirectory::FileByIndex(int32_t n) const {
  for (int32_t i = 1; i <= Count(); ++i) {
    // The && lowers n for files only. For folder, file, folder, file, n = 2 gives entry 4; n of 0
    // or less never reaches zero and yields nullptr.
    if (Item(i)->Kind == drkFile && --n == 0) return Item(i);
  }
  return nullptr;
}

int32_t TDirectory::LastFolderIndex() const {
  for (int32_t i = Count(); i >= 1; --i)
    if (Item(i)->Kind == drkFolder) return i;
  return 0;
}

TDirRec* TDirectory::LastFolder() const {
  const int32_t i = LastFolderIndex();
  return i == 0 ? nullptr : Item(i);
}

void TDirectory::GetStats(TDirStats& stats) const {
  // Clears what the caller passed in, so totals of several folders do not add up across calls.
  stats = TDirStats();
  for (int32_t i = 1; i <= Count(); ++i) {
    const TDirRec& rec = *Item(i);
    switch (rec.Kind) {
      case drkFile:
        ++stats.FileCount;
        stats.FilesSize += rec.Size;
        break;
      case drkFolder:
        ++stats.FolderCount;
        stats.FoldersSize += rec.Size;
        break;
      default:
        CaseOutOfRange("Rec[i].Kind");
    }
  }
}

void TDirectory::Delete(int32_t i) {
  // If the removal throws, Refresh is skipped and the old listing stays. After success the
  // positions may have shifted, so a loop deleting several entries should run from the end.
  RemoveFileOrDir(ConcatPath(Path, Item(i)->Name));
  Refresh();
}

std::unique_ptr<TDirectory> TDirectory::SubDirectory(std::string_view name, bool create) const {
  const std::string folder = ConcatPath(Path, name);
  if (create && !ForceDirectories(folder)) RaiseError("not ForceDirectories");
  return std::make_unique<TDirectory>(folder);
}

void GetDirStats(std::string_view folder, TDirStats& stats) {
  TDirectory(folder).GetStats(stats);
}

// --- TZnFileScaner -----------------------------------------------------------------

void TZnFileScaner::DoScan() {
  Results = std::make_unique<TStringList>();
  // The default is written back to the field, so it remains set after the scan.
  if (FileMask.empty()) FileMask = "*.*";
  if (FolderMask.empty()) FolderMask = "*.*";
  if (DirectoryExists(Folder)) ScanFolder(Folder);
}

void TZnFileScaner::ScanFolder(const std::string& folder) {
  std::vector<TDirEntry> entries;
  ListDirectory(ListingFolder(folder), entries);
  if (IncludeFiles) {
    for (const TDirEntry& e : entries) {
      if (e.IsDir || !MatchesFileMask(e.Name, FileMask)) continue;
      const std::string full = ConcatPath(folder, e.Name);
      if (CndCheck(FileCondition.get(), &full, true)) Results->Add(full);
    }
  }
  for (const TDirEntry& e : entries) {
    // FolderMask governs descent as well as listing: a folder whose name does not match is skipped
    // with everything below it. FolderCondition affects the listing alone.
    if (!e.IsDir || !MatchesFileMask(e.Name, FolderMask)) continue;
    const std::string full = ConcatPath(folder, e.Name);
    if (IncludeFolders && CndCheck(FolderCondition.get(), &full, true)) Results->Add(full);
    if (Recursive && !e.IsLink) ScanFolder(full);
  }
}

// --- TFileExecuter -----------------------------------------------------------------

int32_t TFileExecuter::Execute() {
  if (FileName.empty()) RaiseOSError(ENOENT, "TFileExecuter");
  std::string program;
  std::string target = FileName;
  // A bare name is looked up on PATH first; a file of that name in Folder is considered only when
  // this finds nothing.
  if (FileName.find_first_of("\\/") == std::string::npos) program = FindProgramOnPath(FileName);
  if (program.empty()) {
    const std::string base = Folder.empty() ? GetStartDir() : Folder;
    // Relative names are resolved against Folder or, when it is empty, the start folder, rather
    // than the current working folder.
    const std::string path = IsRelativePath(FileName) ? ConcatPath(base, FileName) : FileName;
    if (IsExecutableFile(path)) program = path;
    // A text that names no file (an address, say) goes to the opener as it is.
    // A file or folder goes to the opener by its name on the file system (a drive
    // letter mapped, '/' between folders).
    else if (FileExists(path) || DirectoryExists(path))
      target = FromOsPath(ToOsPath(path));
  }
  int pid;
  if (!program.empty()) {
    // By convention the first argument is the program itself; the split Params follow it.
    std::vector<std::string> argv{program};
    for (std::string& arg : SplitCommandLine(Params)) argv.push_back(std::move(arg));
    TSpawnOptions options;
    options.Folder = Folder;
    pid = SpawnProgramArgv(program, argv, options);
  } else {
    pid = OpenDocument(target, Folder);
  }
  // Without feoWait the 0 says only that the start succeeded, so ExecuteChecked can report an exit
  // code only when feoWait is set.
  if ((Options & feoWait) == 0) {
    DetachProgram(pid);
    return 0;
  }
  return WaitForProgram(pid);
}

void TFileExecuter::ExecuteChecked() {
  const int32_t result = Execute();
  if (result != 0)
    throw Exception(Format("Приложение \"%s\" вернуло ошибку %d"_cp, {FileName, result}));
}

}  // namespace zn
