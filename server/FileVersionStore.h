// The file-version store: every version of every file the server hands to clients for
// updating, the newest of each file whole and every older one as a delta that rebuilds it
// from the next newer one (reverse deltas). Versions are known by the MD5 digest of their
// full content. Log lines go to the channel "FileVersionStore".
//
// Layout under the store folder (ini files with the one section "main", booleans 1 and
// 0, digests as 32 upper-case hexadecimal digits):
//   <file folder>\descr       FileName (relative, "\" between steps), LastVersion
//   <file folder>\<n>\descr   PrevVersion (n - 1), MD5, DataMD5, IsDelta, Size
//   <file folder>\<n>\data    the newest version whole, every older one a delta
// The file folder's name is the relative name with "#" as "#23" and "\" as "#5c".
//
// Invariants of a sound file folder: "descr" names the folder; versions 1 to LastVersion
// exist with "descr" and "data"; PrevVersion is n - 1; only LastVersion is whole; every
// DataMD5 is the digest of its "data"; nothing else lies in the folder.
//
// Adding keeps the newest version safe at every point: the new version is written whole
// in a folder of its own, the delta for the previous newest is encoded into a new file
// beside its "data" (which stays), then "LastVersion" moves, then the previous version's
// "descr" says delta, and last the delta replaces its "data". Every file is replaced
// whole (a temporary file renamed over it), so an interruption anywhere loses at worst
// older versions, which Verify then removes; never the newest.
//
// Not thread-safe: every caller holds the update lock around each operation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Types.h"

namespace zn {

class TMemIniFile;

extern constinit TUnitLog gFVSLog;

class EFVStore : public EZnException {
 public:
  using EZnException::EZnException;
};

// The folder name of a relative file name.
std::string FVSFolderName(std::string_view fileName);

// One file folder; its "descr" is read on first use.
class TFVSFile {
 public:
  TFVSFile(std::string storeFolder, std::string folderName);
  ~TFVSFile();

  // Its "descr" exists.
  static bool Exists(std::string_view storeFolder, std::string_view folderName);

  std::string Path() const;
  // Reading raises "Нет файла \"<folder>\" в хранилище" without "descr".
  std::string FileName();
  int32_t LastVersion();
  void SetFileName(std::string_view name);
  void SetLastVersion(int32_t version);
  // Writes "descr" whole, the folder made first.
  void Save();
  // The names of its sub-folders that are whole numbers above 0, ascending.
  std::vector<int32_t> Versions() const;

 private:
  TMemIniFile& Descr(bool forWrite);

  const std::string storeFolder_, folderName_;
  std::unique_ptr<TMemIniFile> descr_;
};

// One version folder; its "descr" is read on first use.
class TFVSVersion {
 public:
  TFVSVersion(std::string storeFolder, int32_t version, std::string folderName);
  ~TFVSVersion();

  int32_t Version() const { return version_; }
  std::string Path() const;
  std::string DescrPath() const;
  std::string DataPath() const;

  // Reading raises "Нет версии <n> файла \"<folder>\" в хранилище" without "descr"; a
  // digest text of the wrong length or with other characters raises the digest errors.
  TDigest MD5();
  TDigest DataMD5();
  bool IsDelta();
  int32_t PrevVersion();
  int64_t Size();
  void SetMD5(const TDigest& digest);
  void SetDataMD5(const TDigest& digest);
  void SetIsDelta(bool delta);
  void SetPrevVersion(int32_t version);
  void SetSize(int64_t size);
  // Writes "descr" whole, the folder made first.
  void Save();

 private:
  TMemIniFile& Descr(bool forWrite);
  std::string Read(std::string_view key);

  const std::string storeFolder_;
  const int32_t version_;
  const std::string folderName_;
  std::unique_ptr<TMemIniFile> descr_;
};

// A version of the cache: its number, its digest, its file folder.
struct TVersionDigest {
  int32_t Version = 0;
  TDigest Digest{};
  std::string FolderName;
};

// The points of AddVersion after which the step hook is called.
enum class TAddStep : int32_t {
  FileDescr = 1,   // a new file folder's "descr" written
  NewVersion = 2,  // the new version's "data" and "descr" written
  Encoded = 3,     // the delta for the previous newest encoded beside its "data"
  LastVersion = 4, // "LastVersion" moved to the new version
  OldDescr = 5,    // the previous version's "descr" says delta
  DeltaMoved = 6,  // the delta replaced its "data"
};

class TFileVersionStore {
 public:
  // The folder as given; relative paths resolve against the start folder.
  explicit TFileVersionStore(std::string_view storeFolder);

  const std::string& Folder() const { return folder_; }

  // Checks every file folder and deletes what is damaged (logged).
  void Verify();
  bool HasVersion(std::string_view fileName, const TDigest& digest);
  // The version of the file with that digest, or nil.
  std::unique_ptr<TFVSVersion> FindVersion(std::string_view fileName, const TDigest& digest);
  // The digest of the file's newest version; raises for a file the store lacks.
  TDigest GetLastDigest(std::string_view fileName);
  // The file's newest version; raises for a file the store lacks.
  std::unique_ptr<TFVSVersion> LastVersion(std::string_view fileName);
  // Stores the source file as the file's new newest version; digest: of the source, or
  // nil to compute it.
  void AddVersion(std::string_view fileName, std::string_view sourcePath,
                  const TDigest* digest);
  // Rebuilds the version with that digest into the target (made whole under a temporary
  // name and renamed into place, so a failure leaves no target). False, or with
  // mustExist "Файл \"<name>\" с версией <digest> не найден в хранилише", when the store
  // lacks it.
  bool GetVersionFile(std::string_view fileName, const TDigest& digest, bool mustExist,
                      std::string_view targetPath);
  // Raises GetVersionFile's must-exist error when the file has no version of the digest.
  void RequireVersion(std::string_view fileName, const TDigest& digest);

  // Called after each step of AddVersion; a test stops or fails the adding there.
  std::function<void(TAddStep)> StepHook;

 private:
  using TDigestMap = std::map<std::string, TVersionDigest>;
  TDigestMap& Digests(const std::string& folderName);
  void Step(TAddStep step);
  void AddSteps(std::string_view fileName, const std::string& folderName,
                const std::string& source, const TDigest& digest);
  void CheckFileFolder(const std::string& folderName);
  void CheckVersion(const std::string& folderName, int32_t version, bool expectDelta);
  void RemoveGarbage(const std::string& folder, const std::vector<std::string>& keep);

  const std::string folder_;
  // File folder name -> (digest text -> version), filled per file folder on first use.
  std::map<std::string, TDigestMap> cache_;
};

// The unit's start-up and end: the log channel.
void RegisterFileVersionStore();
void UnregisterFileVersionStore();

}  // namespace zn
