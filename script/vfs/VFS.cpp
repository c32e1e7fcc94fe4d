// The script file systems (see VFS.h).
//
// Invariants kept here:
// - every walk through a local store restores the cursor's depth on every way out, so a
//   failed operation leaves the cursor where the next one expects it;
// - a local store never gets an entry that is both a file and a folder: a path part
//   that names a file is no folder, and a file is never written over a folder;
// - a disk path below a base folder is built from the path's parts after "." and ".."
//   are resolved, and one that would climb above the base folder is refused before
//   the disk is touched.
#include "script/vfs/VFS.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/FileUtils.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"

namespace zn {

namespace {

[[noreturn]] void RaisePathMissing() {
  RaiseError("Путь не существует"_cp);
}

[[noreturn]] void RaiseBadPathName() {
  RaiseError("Ошибка в имени пути"_cp);
}

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The parts of a path between separators, empty parts skipped.
std::vector<std::string_view> PathParts(std::string_view path, std::string_view separators) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(separators, start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

// --- Disk paths -----------------------------------------------------------------------

namespace {

// A disk path in the form that comparisons of folders use: '/'-separated, "." and ".."
// resolved lexically, no trailing separator. A path on a drive that the drive map does
// not have raises the system's error.
std::string NormalDiskPath(std::string_view path) {
  std::string normal = std::filesystem::path(ToOsPath(path)).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// "X:" for the letter, the drive's root in the form of the drive map.
std::string DriveRoot(char letter) {
  return std::string(1, letter) + ':';
}

}  // namespace

// --- TVFSRoot -----------------------------------------------------------------------------

TVFSRoot::~TVFSRoot() = default;

void TVFSRoot::Mount(std::string_view name, TVFSCustom* fileSystem) {
  if (!mounts_) mounts_ = std::make_unique<TStrMap>(freeKeep);
  if (fileSystem)
    mounts_->SetValue(name, AsItem(fileSystem));
  else if (mounts_->FindRec(name))
    mounts_->Delete(name);
}

TVFSCustom& TVFSRoot::ResolvePath(std::string_view path, std::string& rest) const {
  std::size_t colon = path.find(':');
  if (colon == std::string_view::npos) RaiseBadPathName();
  void* value = mounts_ ? mounts_->GetValue(path.substr(0, colon)) : nullptr;
  if (!value) RaiseError("File system not finded for path: " + std::string(path));
  rest = std::string(path.substr(colon + 1));
  return *ItemAs<TVFSCustom>(value);
}

void TVFSRoot::ListFiles(std::string_view path, TStringList& list) {
  if (path.empty()) {
    if (!mounts_) return;
    for (int32_t i = 0; i < mounts_->Count(); ++i) list.Add(mounts_->GetRec(i)->Name + ":");
    return;
  }
  std::string rest;
  ResolvePath(path, rest).ListFiles(rest, list);
}

bool TVFSRoot::DirectoryExists(std::string_view path) {
  if (path.empty()) return true;
  std::string rest;
  TVFSCustom& fileSystem = ResolvePath(path, rest);
  return rest.empty() || fileSystem.DirectoryExists(rest);
}

void TVFSRoot::CreateDir(std::string_view path) {
  std::string rest;
  ResolvePath(path, rest).CreateDir(rest);
}

void TVFSRoot::DeleteFile(std::string_view path) {
  std::string rest;
  ResolvePath(path, rest).DeleteFile(rest);
}

bool TVFSRoot::FileExists(std::string_view path) {
  std::string rest;
  return ResolvePath(path, rest).FileExists(rest);
}

void TVFSRoot::WriteFile(std::string_view path, PCell cell) {
  std::string rest;
  ResolvePath(path, rest).WriteFile(rest, cell);
}

TCellPtr TVFSRoot::ReadFile(std::string_view path) {
  std::string rest;
  return ResolvePath(path, rest).ReadFile(rest);
}

// --- TVFSLocal ----------------------------------------------------------------------------

namespace {

// A path's folder is its text up to and with the last "\" or ":", the name the rest.
void SplitLocalPath(std::string_view path, std::string_view& folder, std::string_view& name) {
  std::size_t last = path.find_last_of("\\:");
  if (last == std::string_view::npos) {
    folder = {};
    name = path;
  } else {
    folder = path.substr(0, last + 1);
    name = path.substr(last + 1);
  }
}

}  // namespace

// A walk from the root of the store into a folder. The cursor's depth is saved when the
// walk starts and restored when it ends.
class TVFSLocal::TFolderWalk {
 public:
  explicit TFolderWalk(TObjMaker& maker) : maker_(maker) { maker_.SaveLevel(); }
  ~TFolderWalk() { maker_.Leave(); }
  TFolderWalk(const TFolderWalk&) = delete;
  TFolderWalk& operator=(const TFolderWalk&) = delete;

  // Steps into the folder's contents. A missing folder is made with createMissing,
  // raises "Путь не существует" with mustExist, else answers false.
  bool Enter(std::string_view folder, bool createMissing, bool mustExist) {
    for (std::string_view part : PathParts(folder, "\\")) {
      int32_t index = Find(part);
      if (index != 0 && IsFile(index)) {
        if (createMissing || mustExist) RaisePathMissing();
        return false;
      }
      if (index == 0) {
        if (createMissing) {
          index = maker_.ChildCount(0) + 1;
          maker_.StepInto(index);
          maker_.WriteStr(1, part);
          maker_.StepInto(3);
          continue;
        }
        if (mustExist) RaisePathMissing();
        return false;
      }
      maker_.StepInto(index);
      maker_.StepInto(3);
    }
    return true;
  }

  // Steps into the path's folder, which must exist, and answers the index of the entry
  // the path names there; a missing entry raises "Файл с именем "%s" не найден".
  int32_t EnterEntry(std::string_view path) {
    std::string_view folder, name;
    SplitLocalPath(path, folder, name);
    Enter(folder, false, true);
    int32_t index = Find(name);
    if (index == 0) RaiseErrorFmt("Файл с именем \"%s\" не найден"_cp, {name});
    return index;
  }

  // The first entry of the current folder with that name, case ignored; 0 when none.
  int32_t Find(std::string_view name) const {
    int32_t count = maker_.ChildCount(0);
    for (int32_t i = 1; i <= count; ++i) {
      if (!maker_.GetCell(i)) continue;
      if (AnsiCompareText(Name(i), name) == 0) return i;
    }
    return 0;
  }

  std::string Name(int32_t index) const {
    TMakerLevel entry(maker_, index);
    return maker_.ReadStr(1);
  }

  bool IsFile(int32_t index) const {
    TMakerLevel entry(maker_, index);
    return maker_.GetCell(2) != nullptr;
  }

 private:
  TObjMaker& maker_;
};

TVFSLocal::TVFSLocal() : maker_(TObjMaker::CreateNew()) {}

TVFSLocal::TVFSLocal(PCell image, bool ownsImage) : maker_(TObjMaker::CreateOn(image, ownsImage)) {}

TVFSLocal::~TVFSLocal() = default;

void TVFSLocal::ListFiles(std::string_view path, TStringList& list) {
  TFolderWalk walk(*maker_);
  walk.Enter(path, false, true);
  int32_t count = maker_->ChildCount(0);
  for (int32_t i = 1; i <= count; ++i)
    if (maker_->GetCell(i)) list.Add(walk.Name(i));
}

bool TVFSLocal::DirectoryExists(std::string_view path) {
  std::string_view folder, name;
  SplitLocalPath(path, folder, name);
  TFolderWalk walk(*maker_);
  if (!walk.Enter(folder, false, false)) return false;
  int32_t index = walk.Find(name);
  return index != 0 && !walk.IsFile(index);
}

void TVFSLocal::CreateDir(std::string_view path) {
  std::string_view folder, name;
  SplitLocalPath(path, folder, name);
  if (name.empty()) RaiseBadPathName();
  TFolderWalk walk(*maker_);
  walk.Enter(folder, false, true);
  if (walk.Find(name) != 0) RaiseErrorFmt("Папка с именем \"%s\" уже существует"_cp, {name});
  maker_->StepInto(maker_->ChildCount(0) + 1);
  maker_->WriteStr(1, name);
}

void TVFSLocal::DeleteFile(std::string_view path) {
  TFolderWalk walk(*maker_);
  maker_->Delete(walk.EnterEntry(path), true);
}

bool TVFSLocal::FileExists(std::string_view path) {
  std::string_view folder, name;
  SplitLocalPath(path, folder, name);
  TFolderWalk walk(*maker_);
  return walk.Enter(folder, false, false) && walk.Find(name) != 0;
}

void TVFSLocal::WriteFile(std::string_view path, PCell cell) {
  std::string_view folder, name;
  SplitLocalPath(path, folder, name);
  if (name.empty()) RaiseBadPathName();
  // A NODE is only meaningful inside its own object; a nested object is stored packed.
  if (CellGetType(cell) == CELL_NODE) AlgorithmicError("TVFSLocal.WriteFile: NODE");
  TCellPtr data(!cell                              ? StrToCell("")
                : CellGetType(cell) == CELL_OBJECT ? CellObjCopy(cell)
                                                   : CellCopy(cell));
  TFolderWalk walk(*maker_);
  walk.Enter(folder, true, false);
  int32_t index = walk.Find(name);
  if (index != 0 && !walk.IsFile(index))
    RaiseErrorFmt("Папка с именем \"%s\" уже существует"_cp, {name});
  if (index == 0) index = maker_->ChildCount(0) + 1;
  maker_->StepInto(index);
  maker_->WriteStr(1, name);
  maker_->SetCell(2, data.get());
  data.release();
}

TCellPtr TVFSLocal::ReadFile(std::string_view path) {
  TFolderWalk walk(*maker_);
  TMakerLevel entry(*maker_, walk.EnterEntry(path));
  return TCellPtr(CellCopy(maker_->GetCell(2)));
}

PCell TVFSLocal::GetImage() {
  return maker_->Obj();
}

void TVFSLocal::SetImage(PCell image) {
  maker_->SetObj(image);
}

void TVFSLocal::Clear() {
  maker_->Delete(0, true);
}

// --- TVFSFile -----------------------------------------------------------------------------

namespace {

// Entry names of a disk folder other than "." and "..", in the listing order of the
// original platform (alphabetical, case ignored; case, then bytes, decide a tie).
std::vector<std::string> DiskFolderNames(std::string_view folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(ToOsPath(folder), error), end;
  for (; !error && it != end; it.increment(error))
    names.push_back(FromOsPath(it->path().filename().string()));
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int order = AnsiCompareText(a, b);
    if (order == 0) order = AnsiCompareStr(a, b);
    return order < 0;
  });
  return names;
}


}  // namespace

TVFSFile::TVFSFile(std::string_view baseFolder) : baseFolder_(baseFolder) {}

TVFSFile::~TVFSFile() = default;

bool TVFSFile::MatchDriveOnly(std::string_view path, char& letter) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!driveOnlyPattern_)
    driveOnlyPattern_ = std::make_unique<TRegExpr>(R"((?i)^(\\)?([a-z])(\\)?$)");
  if (!driveOnlyPattern_->Exec(path)) return false;
  letter = driveOnlyPattern_->Match(2)[0];
  return true;
}

bool TVFSFile::MatchDrivePath(std::string_view path, char& letter, std::string& rest) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // "\C", "\C\" and "\C\more".
  if (!drivePathPattern_)
    drivePathPattern_ = std::make_unique<TRegExpr>(R"((?i)^\\([a-z])(\\.*)?$)");
  if (!drivePathPattern_->Exec(path)) return false;
  letter = drivePathPattern_->Match(1)[0];
  rest = drivePathPattern_->Match(2);
  return true;
}

std::string TVFSFile::TranslateBelowBase(std::string_view path) const {
  // "\" and "/" both separate at the disk, so both count here.
  std::vector<std::string_view> kept;
  for (std::string_view part : PathParts(path, "\\/")) {
    if (part == ".") continue;
    if (part == "..") {
      if (kept.empty())
        RaiseError("Путь выходит за пределы корневой папки: "_cp + std::string(path));
      kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  if (kept.empty()) return baseFolder_;
  std::string relative;
  for (std::string_view part : kept) {
    if (!relative.empty()) relative += '\\';
    relative += part;
  }
  return ConcatPath(baseFolder_, relative);
}

std::string TVFSFile::TranslatePath(std::string_view path) {
  if (!baseFolder_.empty()) return TranslateBelowBase(path);
  char letter = 0;
  std::string rest;
  if (!MatchDrivePath(path, letter, rest)) return std::string(path);
  return DriveRoot(letter) + rest;
}

void TVFSFile::ListFiles(std::string_view path, TStringList& list) {
  if (baseFolder_.empty() && path.empty()) {
    for (char letter = 'A'; letter <= 'Z'; ++letter)
      if (zn::DirectoryExists(DriveRoot(letter))) list.Add(std::string(1, letter));
    return;
  }
  for (const std::string& name : DiskFolderNames(TranslatePath(path))) list.Add(name);
}

bool TVFSFile::DirectoryExists(std::string_view path) {
  if (baseFolder_.empty()) {
    char letter = 0;
    if (MatchDriveOnly(path, letter)) return zn::DirectoryExists(DriveRoot(letter));
  }
  return zn::DirectoryExists(TranslatePath(path));
}

void TVFSFile::CreateDir(std::string_view path) {
  std::string folder = TranslatePath(path);
  if (!zn::CreateDir(folder)) RaiseLastOSError(folder);
}

void TVFSFile::DeleteFile(std::string_view path) {
  std::string target = TranslatePath(path);
  // Removing the whole file system (or a drive) is never what a script means.
  std::string normal = NormalDiskPath(target);
  bool isRoot = normal == "/" || (!baseFolder_.empty() && normal == NormalDiskPath(baseFolder_));
  for (char letter = 'A'; !isRoot && letter <= 'Z'; ++letter)
    isRoot = !GetDriveFolder(letter).empty() && normal == NormalDiskPath(DriveRoot(letter));
  if (isRoot) RaiseError("Корневая папка не может быть удалена: "_cp + std::string(path));
  // The foundation's removal deletes a link as a link and does nothing for a missing
  // path; a script deleting what is not there is told so.
  if (!IsSymLink(target) && !zn::FileExists(target) && !zn::DirectoryExists(target))
    throw EOSError(Format("RemoveFileOrDir: ошибка удаления %s"_cp, {target}));
  zn::RemoveFileOrDir(target);
}

bool TVFSFile::FileExists(std::string_view path) {
  return zn::FileExists(TranslatePath(path));
}

void TVFSFile::WriteFile(std::string_view path, PCell cell) {
  std::string fileName = TranslatePath(path);
  int32_t size = CellGetDataSize(cell);
  if (CellGetType(cell) == CELL_STR && size > 0) --size;
  TFileStream file(fileName, fmCreate);
  if (size > 0) file.WriteBuffer(CellGetData(cell), size);
}

TCellPtr TVFSFile::ReadFile(std::string_view path) {
  std::string fileName = TranslatePath(path);
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  int64_t size = file.Size();
  // A file too large for a cell is refused by CellCreate before anything is allocated.
  TCellPtr cell(CellCreate(CELL_STR, nullptr,
                           static_cast<int32_t>(std::min<int64_t>(size + 1, CELL_MAX_SIZE))));
  if (size > 0) file.ReadBuffer(CellGetData(cell.get()), static_cast<int32_t>(size));
  return cell;
}

void TVFSFile::SaveText(std::string_view text) {
  TStringList lines;
  lines.SetText(text);
  lines.SaveToFile(VFSPathToFileName(baseFolder_));
}

// --- Paths of the "file" mount --------------------------------------------------------------

namespace {

constexpr std::string_view kFileMountPrefix = "file:\\";

}  // namespace

std::string FileNameToVFSPath(std::string_view fileName) {
  std::string result(kFileMountPrefix);
  bool driveForm = fileName.size() > 1 && fileName[1] == ':';
  if (!driveForm && !fileName.empty() && IsPathDelimiter(fileName.front())) {
    // The drive whose folder is the longest prefix of the name, by whole parts.
    std::string name(fileName);
    std::replace(name.begin(), name.end(), '/', '\\');
    char best = 0;
    std::size_t bestLength = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      std::string folder = GetDriveFolder(letter);
      if (folder.empty()) continue;
      std::replace(folder.begin(), folder.end(), '/', '\\');
      while (!folder.empty() && folder.back() == '\\') folder.pop_back();
      bool holds = name.compare(0, folder.size(), folder) == 0 &&
                   (name.size() == folder.size() || name[folder.size()] == '\\');
      if (holds && (best == 0 || folder.size() > bestLength)) {
        best = letter;
        bestLength = folder.size();
      }
    }
    if (best == 0) RaisePathMissing();
    return result + best + name.substr(bestLength);
  }
  if (fileName.size() > 1) return result + fileName[0] + std::string(fileName.substr(2));
  return result + std::string(fileName);
}

std::string VFSPathToFileName(std::string_view path) {
  std::string text(path);
  std::size_t prefix = text.find(kFileMountPrefix);
  if (prefix != std::string::npos) text.erase(prefix, kFileMountPrefix.size());
  if (!text.empty() && IsDriveLetter(text[0]) && (text.size() == 1 || text[1] == '\\'))
    text.insert(1, 1, ':');
  return text;
}

bool VFSHasFiles(TVFSCustom& fileSystem, std::string_view path) {
  if (!fileSystem.DirectoryExists(path)) return false;
  TStringList names;
  fileSystem.ListFiles(path, names);
  return names.Count() > 0;
}

std::unique_ptr<TStringList> LoadTextFile(std::string_view fileName) {
  auto lines = std::make_unique<TStringList>();
  try {
    lines->LoadFromFile(fileName);
  } catch (const Exception&) {
    return nullptr;
  }
  return lines;
}

}  // namespace zn
