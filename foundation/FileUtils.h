// File utilities: removal of folder trees with one error naming what stayed, free
// numbered file names, folder listings, searches by mask, a folder scanner with
// conditions, comparison, checksums and trimming of files, and the start of outside
// programs and documents.
//
// Paths are system texts (CP1251); the full paths this module forms join folder and
// name with ConcatPath (StartDir.h). Folder listings are in name order (ListDirectory).
// Symbolic links are listed as what they point to, but removal deletes a link itself
// and never what it points to, and no walk descends into a linked folder (a link may
// lead back up the tree).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Condition.h"
#include "foundation/Lists.h"
#include "foundation/LongJobs.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Rtti.h"

namespace zn {

// --- Deleting ----------------------------------------------------------------------

// Deletes every file and sub-folder below the folder, depth first, then the folder; a
// link is deleted as a link. Goes on after failures; when anything (the folder included)
// stayed, raises EInOutError "RemoveDirEx: не удалось удалить файлы: " followed by the
// full paths of the entries below the folder that stayed, joined by ", ".
void RemoveDirEx(std::string_view folder);
// A folder by RemoveDirEx; a file (or a link) is deleted, a failure raises EInOutError
// "RemoveFileOrDir: ошибка удаления <path>"; a missing path does nothing.
void RemoveFileOrDir(std::string_view path);
// Tries to delete the file timeoutMs / 100 times, 100 ms apart, until it is gone or
// does not exist. Reports nothing.
void DeleteFileWait(std::string_view path, int32_t timeoutMs);
// When the folder of the path holds more than limit files, deletes the first
// (count - limit) of them in listing order (failures ignored); answers
// UniqueFileName(path, false).
std::string KeepLastFiles(std::string_view path, int32_t limit);

// --- Names -------------------------------------------------------------------------

// The path when it is free, else the first free "<path without extension>_<n><ext>",
// n from 1. Free: no such file, or with checkOpen also a file that IsFileFree.
std::string UniqueFileName(std::string_view path, bool checkOpen);
// True when the file is missing or can be opened for writing (closed at once). Files
// are not locked against each other on this platform.
bool IsFileFree(std::string_view path);
std::string UniqueFreeFileName(std::string_view path);

// --- Finding -----------------------------------------------------------------------

// The file part of the path is a mask, matched as MaskToRegExpr(mask) + "$"; every
// file of the folder whose name matches is added to the list as a full path; with
// recursive, every sub-folder is searched the same way.
void FindFiles(std::string_view pathWithMask, bool recursive, TStringList& list);
// The wildcard rule of folder listings: "*" any run of characters, "?" one character,
// letters compared without case (CP1251); "*" and "*.*" match every name, and a mask
// ending in ".*" also matches the name without that extension ("a.*" matches "a").
bool MatchesFileMask(std::string_view name, std::string_view mask);

// --- Files -------------------------------------------------------------------------

// True when both are missing, false when one is; else sizes and then contents, compared
// in chunks of 262144 bytes.
bool SameFileContent(std::string_view path1, std::string_view path2);
// BufferChecksum of the whole content; 0 for a missing file.
uint32_t FileChecksum(std::string_view path);
// When the file is at least limit bytes long, keeps only its last min(keep, limit)
// bytes: they are copied to path + "tmp", which then replaces the file.
void KeepFileTail(std::string_view path, int64_t keep, int64_t limit);
// Without overwrite an existing target is refused. Failures raise EOSError.
void CopyFileTo(std::string_view source, std::string_view target, bool overwrite);
// The size; a file that cannot be opened raises EFOpenError.
int64_t GetFileSize64(std::string_view path);

// --- Listings ----------------------------------------------------------------------

enum : uint8_t { drkFile = 0, drkFolder = 1 };
// Attribute bits of TDirRec.
enum : uint32_t { faReadOnly = 0x01, faDirectory = 0x10 };

// One entry of a listing.
class TDirRec : public TObject {
  ZN_CLASS(TDirRec, TObject)

 public:
  std::string Name;  // without the folder
  uint8_t Kind = drkFile;
  uint32_t Attr = 0;
  int32_t Size = 0;  // the low 32 bits of the size
  int32_t Time = 0;  // packed local date and time of the last change (UnixTimeToFileDate)
};

struct TDirStats {
  int32_t FileCount = 0;
  int32_t FolderCount = 0;
  int64_t FilesSize = 0;
  int64_t FoldersSize = 0;  // the sizes the folder entries report
};

class TDirectory : public TObject {
  ZN_CLASS(TDirectory, TObject)

 public:
  // Create: an empty listing.
  TDirectory() = default;
  // CreateForPath: sets Path and reads it.
  explicit TDirectory(std::string_view folder);

  void SetPath(std::string_view folder);
  // Reads the folder again (nothing when it cannot be read).
  void Refresh();

  int32_t Count() const { return Items.Count(); }
  int32_t FileCount() const;
  int32_t FolderCount() const;
  // Entry i, from 1.
  TDirRec* Item(int32_t i) const { return ItemAs<TDirRec>(Items.GetItem(i)); }
  // The n-th file among the entries (from 1); nullptr when there is none.
  TDirRec* FileByIndex(int32_t n) const;
  // The position of the last folder entry; 0 when none.
  int32_t LastFolderIndex() const;
  TDirRec* LastFolder() const;
  // Kind other than file or folder raises "CASE OUT OF RANGE: Rec[i].Kind".
  void GetStats(TDirStats& stats) const;
  // RemoveFileOrDir of entry i, then Refresh.
  void Delete(int32_t i);
  // A new listing of ConcatPath(Path, name); with create, the folder chain is made first
  // (a failure raises EZnException "not ForceDirectories").
  std::unique_ptr<TDirectory> SubDirectory(std::string_view name, bool create) const;

  std::string Path;
  TIndexList Items{freeObject};  // TDirRec
};

// The statistics of a fresh listing of the folder.
void GetDirStats(std::string_view folder, TDirStats& stats);

// --- Scanner -----------------------------------------------------------------------

// Scans a folder for files (and folders) by mask and condition, as one long job. The
// conditions get a `const std::string*` holding the full path.
class TZnFileScaner : public TCustomScaner {
  ZN_CLASS(TZnFileScaner, TCustomScaner)

 public:
  TZnFileScaner() = default;

  // A new Results list; "*.*" for empty masks; the folder when it exists: its files
  // first, then each sub-folder followed by its own contents. A folder that fails its
  // condition is not listed but, with Recursive, still scanned.
  void DoScan() override;

  std::unique_ptr<TStringList> Results;
  std::string Folder;
  std::unique_ptr<TCndCustom> FileCondition;
  std::string FileMask;
  std::unique_ptr<TCndCustom> FolderCondition;
  bool Recursive = false;
  std::string FolderMask;
  bool IncludeFolders = false;
  bool IncludeFiles = true;

 private:
  void ScanFolder(const std::string& folder);
};

// --- Outside programs --------------------------------------------------------------

enum : uint32_t {
  feoHidden = 0x01,  // no window (nothing to hide on this platform)
  feoWait = 0x02,    // wait for the end and answer the exit code
};

// Starts a program, or opens a document with the desktop's opener.
class TFileExecuter : public TObject {
  ZN_CLASS(TFileExecuter, TObject)

 public:
  // An executable file (FileName with a folder, or a name found on PATH) is started with
  // Params split into arguments by the Windows command-line rules, never through a
  // shell; anything else is opened by xdg-open with the path as its one argument.
  // Folder, when set, is the working folder. With feoWait answers the exit code, else 0
  // at once. A failed start raises EOSError; a missing xdg-open too.
  int32_t Execute();
  // Execute; a result other than 0 raises 'Приложение "<FileName>" вернуло ошибку <n>'.
  void ExecuteChecked();

  std::string Folder;
  std::string Params;
  std::string FileName;
  uint32_t Options = 0;
};

}  // namespace zn
