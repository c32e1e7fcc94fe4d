// The file systems through which scripts, the script editor and the owners of scripts
// read and write script files.
//
// `TVFSCustom` is the interface; paths inside it use "\" as separator and may start with
// one. Three implementations:
// - `TVFSLocal`: a folder tree kept inside one cell object (a value block), so that a
//   form element or the metadata carries its scripts with it. Layout, children from 1:
//     root node      its children are the entries of the root folder, in creation order
//     entry          a NODE: child 1 the name (STR); child 2 a file's data (a copy of the
//                    cell written; text is a STR cell); child 3 a folder's contents, a
//                    NODE of entries (absent while the folder is empty)
//   an entry without child 2 is a folder. Names compare case-insensitively by the CP1251
//   tables.
// - `TVFSFile`: the disk, either below a base folder (nothing outside it is reachable)
//   or, without one, the whole machine through the foundation's drive map: the first
//   path part is a drive letter ("\C\Dir" is "C:\Dir"), and each letter stands for a
//   folder (by default "C" for "/"; foundation/platform/FileSystem.h).
// - `TVFSRoot`: named mounts of other file systems; a path is a mount name, ":" and the
//   path inside that file system ("local:\main.znl").
//
// Threads: a `TVFSLocal` and a `TVFSRoot` belong to their owner's thread and take no
// locks. A `TVFSFile` may serve every thread; it translates paths under its lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/Lists.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/RegExpr.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TVFSCustom : public TObject {
  ZN_CLASS(TVFSCustom, TObject)

 public:
  // Adds the names of the entries of the folder to the list.
  virtual void ListFiles(std::string_view path, TStringList& list) = 0;
  virtual bool DirectoryExists(std::string_view path) = 0;
  virtual void CreateDir(std::string_view path) = 0;
  // Deletes a file, or a folder with its contents.
  virtual void DeleteFile(std::string_view path) = 0;
  virtual bool FileExists(std::string_view path) = 0;
  // Stores the file's data from the cell; the caller keeps its cell.
  virtual void WriteFile(std::string_view path, PCell cell) = 0;
  // A new cell with the file's data (nil for a folder of a local store).
  virtual TCellPtr ReadFile(std::string_view path) = 0;
};

// --- Mount root -----------------------------------------------------------------------

class TVFSRoot : public TVFSCustom {
  ZN_CLASS(TVFSRoot, TVFSCustom)

 public:
  TVFSRoot() = default;
  ~TVFSRoot() override;

  // Stores the file system under the name (names compare case-sensitively). The root
  // does not own it: a file system mounted before under that name is only dropped. A
  // nil file system removes the mount.
  void Mount(std::string_view name, TVFSCustom* fileSystem);
  // The file system named before the first ":" and, in rest, the path after it. No ":"
  // raises "Ошибка в имени пути"; a name not mounted raises "File system not finded for
  // path: " followed by the whole path.
  TVFSCustom& ResolvePath(std::string_view path, std::string& rest) const;

  // An empty path lists every mount name followed by ":", in name order.
  void ListFiles(std::string_view path, TStringList& list) override;
  // True for an empty path and for the root of a mounted file system ("om:").
  bool DirectoryExists(std::string_view path) override;
  void CreateDir(std::string_view path) override;
  void DeleteFile(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  void WriteFile(std::string_view path, PCell cell) override;
  TCellPtr ReadFile(std::string_view path) override;

 private:
  std::unique_ptr<TStrMap> mounts_;  // made on the first mount; values TVFSCustom*, not owned
};

// --- Store inside a cell object ---------------------------------------------------------

class TVFSLocal : public TVFSCustom {
  ZN_CLASS(TVFSLocal, TVFSCustom)

 public:
  // A store owning a new empty cell object.
  TVFSLocal();
  // A store over the given cell object (nil: none yet); with ownsImage the store frees
  // the object it holds when it is replaced and at the end.
  TVFSLocal(PCell image, bool ownsImage);
  ~TVFSLocal() override;

  // Folders on the way must exist ("Путь не существует"), except for WriteFile, which
  // creates them. A path part that names a file is no folder.
  void ListFiles(std::string_view path, TStringList& list) override;
  bool DirectoryExists(std::string_view path) override;
  // An existing entry of that name raises "Папка с именем "%s" уже существует".
  void CreateDir(std::string_view path) override;
  // A missing entry raises "Файл с именем "%s" не найден".
  void DeleteFile(std::string_view path) override;
  // True for a file or a folder of that name.
  bool FileExists(std::string_view path) override;
  // Replaces the data of an existing file and renames it to the path's spelling; the
  // name of a folder raises "Папка с именем "%s" уже существует". A nil cell stores an
  // empty text.
  void WriteFile(std::string_view path, PCell cell) override;
  TCellPtr ReadFile(std::string_view path) override;

  // The cell object of the store itself, not a copy.
  virtual PCell GetImage();
  // Puts the object under the store in place of the old one (freed only when the store
  // owns its objects); nil detaches.
  virtual void SetImage(PCell image);
  // Deletes the root: the store becomes empty.
  virtual void Clear();

 private:
  class TFolderWalk;

  std::unique_ptr<TObjMaker> maker_;
};

// --- Disk -------------------------------------------------------------------------------

class TVFSFile : public TVFSCustom {
  ZN_CLASS(TVFSFile, TVFSCustom)

 public:
  // An empty base folder means the whole machine through the drive map.
  explicit TVFSFile(std::string_view baseFolder = {});
  ~TVFSFile() override;

  const std::string& BaseFolder() const { return baseFolder_; }

  // The disk path of a path. With a base folder: the base folder and the path joined
  // with one "\" after "." and ".." are resolved; a path that would leave the base
  // folder raises "Путь выходит за пределы корневой папки: " followed by the path.
  // Without one: "\X\rest" becomes the drive path "X:\rest", which the drive map turns
  // into the drive's folder at the disk; any other path stays as it is.
  std::string TranslatePath(std::string_view path);

  // Without a base folder an empty path lists the letters of the mapped drives whose
  // folders exist. Otherwise the names of the folder's entries, sorted by name.
  void ListFiles(std::string_view path, TStringList& list) override;
  // Without a base folder a drive alone ("\C", "c", "C\") is a folder when it is mapped
  // and its folder exists.
  bool DirectoryExists(std::string_view path) override;
  // One level; a failure raises EOSError.
  void CreateDir(std::string_view path) override;
  // A file, or a folder tree (symbolic links removed as links). The base folder itself
  // and the folder of a drive are never removed.
  void DeleteFile(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  // Creates or truncates the file; a STR cell is written without its closing zero.
  void WriteFile(std::string_view path, PCell cell) override;
  // A STR cell of the file's bytes and a closing zero.
  TCellPtr ReadFile(std::string_view path) override;

  // Writes the text as lines to the file named by the base folder read as a path of the
  // "file" mount (VFSPathToFileName).
  void SaveText(std::string_view text);

 private:
  // True, with the letter, when the path is a drive alone by the pattern of
  // DirectoryExists.
  bool MatchDriveOnly(std::string_view path, char& letter);
  // True, with the letter and the rest from its "\", for "\X" and "\X\...".
  bool MatchDrivePath(std::string_view path, char& letter, std::string& rest);
  std::string TranslateBelowBase(std::string_view path) const;

  std::recursive_mutex lock_;
  std::unique_ptr<TRegExpr> drivePathPattern_;  // made on first use, used under lock_
  std::unique_ptr<TRegExpr> driveOnlyPattern_;  // made on first use, used under lock_
  std::string baseFolder_;
};

// --- Paths of the "file" mount --------------------------------------------------------------

// "file:\" followed by the name in drive form: "C:\Dir\a.txt" loses its ":", and an
// absolute name ("/Dir/a.txt") gets the letter of the drive with the longest folder
// that holds it ("file:\C\Dir\a.txt"); a name below no drive raises "Путь не
// существует".
std::string FileNameToVFSPath(std::string_view fileName);
// The first "file:\" removed, then a drive form "X" or "X\rest" gets its ":" back
// ("file:\C\Dir" is "C:\Dir"). Other texts stay as they are.
std::string VFSPathToFileName(std::string_view path);
// The folder exists and lists at least one name.
bool VFSHasFiles(TVFSCustom& fileSystem, std::string_view path);
// The lines of a disk file; nullptr when it cannot be read.
std::unique_ptr<TStringList> LoadTextFile(std::string_view fileName);

}  // namespace zn
