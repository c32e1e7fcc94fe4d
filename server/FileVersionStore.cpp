/*
 * Keeps numbered versions of files on disk and rebuilds a requested one by its content digest.
 * AddVersion stores the new content whole and turns the former newest version into a delta against
 * it; GetVersionFile starts from the newest and decodes one delta per step down until it reaches
 * the wanted number. The file and version objects load and write the description files, while the
 * store caches digests per file folder, drops that entry after an adding and clears the whole
 * cache in Verify. Verify checks the state that the order of steps in AddSteps maintains, so it
 * also cleans up after an interrupted adding.
 */
#include "server/FileVersionStore.h"

#include <algorithm>
#include <set>
#include <utility>

#include "foundation/FileUtils.h"
#include "foundation/Helpers.h"
#include "foundation/MD5.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/IniFiles.h"
#include "foundation/platform/SysUtils.h"
#include "shell/login/FileUpdater.h"

namespace zn {

constinit TUnitLog gFVSLog("FileVersionStore");

namespace {

constexpr std::string_view kSection = "main";
constexpr std::string_view kDescr = "descr";
constexpr std::string_view kData = "data";
// The delta for a previous newest version, encoded beside its "data".
constexpr std::string_view kNewData = "data.new";

void Log(std::string_view text) { gFVSLog.WriteOrByName(text); }

void LogFmt(std::string_view fmt, const std::string& arg) { Log(Format(fmt, {arg})); }

std::string BoolText(bool value) { return value ? "1" : "0"; }

// A free name beside the path for a file built before it is renamed into place.
std::string TempBeside(std::string_view path, std::string_view tag) {
  // The name stays in the folder of the path, so the later rename does not cross volumes. The path
  // "data" with the tag "copy" gives "data.copy-" and a fresh GUID, which is not a name that
  // Verify keeps in a version folder.
  return std::string(path) + "." + std::string(tag) + "-" + NewGUIDHex();
}

void DeleteQuietly(const std::string& path) {
  // Error handlers call this for names that may not have been created yet, so a missing file is a
  // normal case.
  if (FileExists(path)) DeleteFile(path);
}

void RemoveQuietly(const std::string& path) {
  // AddSteps calls this while it handles another error; an exception escaping from here would
  // replace the one it is about to rethrow.
  try {
    RemoveFileOrDir(path);
  } catch (const std::exception&) {
    // Verify goes on; what stayed is found again at the next start.
  }
}

// Turns a false result into an exception, so CopyWhole and GetVersionFile remove their temporary
// files in the same handler as for other errors.
void RenameChecked(const std::string& from, const std::string& to) {
  if (!RenameFile(from, to))
    RaiseErrorFmt("Не удалось переименовать \"%s\" в \"%s\""_cp, {from, to});
}

// The source copied to the target whole: into a temporary name, then renamed.
void CopyWhole(const std::string& source, const std::string& target) {
  const std::string temp = TempBeside(target, "copy");
  try {
    CopyFile(source, temp, false);
    RenameChecked(temp, target);
  } catch (...) {
    DeleteQuietly(temp);
    throw;
  }
}

bool IsVersionName(std::string_view name, int32_t& version) {
  // With nine digits at most, the largest value 999999999 fits int32_t. Refusing a leading zero
  // gives each number one spelling: "12" is a version, "012" and "0" are not.
  if (name.empty() || name.size() > 9 || name.front() == '0') return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  version = StrToIntDef(name, 0);
  return version > 0;
}

}  // namespace

// A relative name with folders becomes a single folder level: "bin\a.txt" is stored under
// "bin#5ca.txt". Escaping "#" as well keeps two different names from meeting in one folder.
// CheckFileFolder encodes the stored name again and compares, so a change of the encoding would
// make Verify delete existing folders.
std::string FVSFolderName(std::string_view fileName) {
  return EscapeChars(fileName, TCharSet("\\"), '#');
}

// --- TFVSFile --------------------------------------------------------------------------

TFVSFile::TFVSFile(std::string storeFolder, std::string folderName)
    : storeFolder_(std::move(storeFolder)), folderName_(std::move(folderName)) {}

// Defined here because the header only declares TMemIniFile, and unique_ptr needs the complete
// type to delete it.
TFVSFile::~TFVSFile() = default;

bool TFVSFile::Exists(std::string_view storeFolder, std::string_view folderName) {
  return FileExists(ConcatPath(ConcatPath(storeFolder, folderName), kDescr));
}

std::string TFVSFile::Path() const { return ConcatPath(storeFolder_, folderName_); }

// Loaded once and then kept, so later changes on disk are not seen by this object. For writing, a
// missing file is no error: the description starts empty and exists only in memory until Save.
TMemIniFile& TFVSFile::Descr(bool forWrite) {
  if (!descr_) {
    const std::string path = ConcatPath(Path(), kDescr);
    if (!forWrite && !FileExists(path))
      throw EFVStore(Format("Нет файла \"%s\" в хранилище"_cp, {folderName_}));
    descr_ = std::make_unique<TMemIniFile>(FileExists(path) ? path : std::string());
  }
  return *descr_;
}

std::string TFVSFile::FileName() { return Descr(false).ReadString(kSection, "FileName", ""); }

int32_t TFVSFile::LastVersion() {
  // A description without this key reads as 0. That is the state of a new file until its first
  // version is complete, and the next adding then takes number 1 again.
  return StrToIntDef(Descr(false).ReadString(kSection, "LastVersion", "0"), 0);
}

void TFVSFile::SetFileName(std::string_view name) {
  Descr(true).WriteString(kSection, "FileName", name);
}

void TFVSFile::SetLastVersion(int32_t version) {
  Descr(true).WriteString(kSection, "LastVersion", IntToStr(version));
}

void TFVSFile::Save() {
  if (!ForceDirectories(Path()))
    RaiseErrorFmt("Не удалось создать каталог \"%s\""_cp, {Path()});
  // The loaded object may have been made without a file name, when nothing was on disk yet. Its
  // lines are therefore copied into an ini object bound to the path, and that one is written; keys
  // that were loaded and not changed go along.
  TMemIniFile& descr = Descr(true);
  TMemIniFile target(ConcatPath(Path(), kDescr));
  TStringList lines;
  descr.GetStrings(lines);
  target.SetStrings(lines);
  target.UpdateFile();
}

std::vector<int32_t> TFVSFile::Versions() const {
  std::vector<TDirEntry> entries;
  std::vector<int32_t> versions;
  if (!ListDirectory(Path(), entries)) return versions;
  for (const TDirEntry& entry : entries) {
    int32_t version = 0;
    if (entry.IsDir && IsVersionName(entry.Name, version)) versions.push_back(version);
  }
  // Sorted as numbers, so 9 comes before 10. Digests depends on the order, as it stops at the
  // first number above LastVersion.
  std::sort(versions.begin(), versions.end());
  return versions;
}

// --- TFVSVersion -----------------------------------------------------------------------

TFVSVersion::TFVSVersion(std::string storeFolder, int32_t version, std::string folderName)
    : storeFolder_(std::move(storeFolder)), version_(version), folderName_(std::move(folderName)) {}

TFVSVersion::~TFVSVersion() = default;

std::string TFVSVersion::Path() const {
  return ConcatPath(ConcatPath(storeFolder_, folderName_), IntToStr(version_));
}
std::string TFVSVersion::DescrPath() const { return ConcatPath(Path(), kDescr); }
std::string TFVSVersion::DataPath() const { return ConcatPath(Path(), kData); }

// Works like the file's description. Because setters start from what is stored, AddSteps can
// change DataMD5 and IsDelta of the previous version while its MD5, PrevVersion and Size survive
// the Save.
TMemIniFile& TFVSVersion::Descr(bool forWrite) {
  if (!descr_) {
    const std::string path = DescrPath();
    if (!forWrite && !FileExists(path))
      throw EFVStore(Format("Нет версии %d файла \"%s\" в хранилище"_cp, {version_, folderName_}));
    descr_ = std::make_unique<TMemIniFile>(FileExists(path) ? path : std::string());
  }
  return *descr_;
}

std::string TFVSVersion::Read(std::string_view key) {
  return Descr(false).ReadString(kSection, key, "");
}

// MD5 names the full content, DataMD5 the bytes lying in the data file. The two are set equal for
// a whole version and part when it becomes a delta.
TDigest TFVSVersion::MD5() { return HexToMD5(Read("MD5")); }
TDigest TFVSVersion::DataMD5() { return HexToMD5(Read("DataMD5")); }
bool TFVSVersion::IsDelta() { return StrToIntDef(Read("IsDelta"), 0) != 0; }
// The default is -1 and not 0, so a missing value fails CheckVersion for version 1 too: -1 + 1 is
// 0, while 0 + 1 would pass as 1.
int32_t TFVSVersion::PrevVersion() { return StrToIntDef(Read("PrevVersion"), -1); }
int64_t TFVSVersion::Size() {
  int64_t size = 0;
  return TryStrToInt64(Read("Size"), size) ? size : 0;
}

void TFVSVersion::SetMD5(const TDigest& digest) {
  Descr(true).WriteString(kSection, "MD5", MD5ToHex(digest));
}
void TFVSVersion::SetDataMD5(const TDigest& digest) {
  Descr(true).WriteString(kSection, "DataMD5", MD5ToHex(digest));
}
void TFVSVersion::SetIsDelta(bool delta) { Descr(true).WriteString(kSection, "IsDelta", BoolText(delta)); }
void TFVSVersion::SetPrevVersion(int32_t version) {
  Descr(true).WriteString(kSection, "PrevVersion", IntToStr(version));
}
void TFVSVersion::SetSize(int64_t size) {
  Descr(true).WriteString(kSection, "Size", IntToStr(size));
}

void TFVSVersion::Save() {
  if (!ForceDirectories(Path()))
    RaiseErrorFmt("Не удалось создать каталог \"%s\""_cp, {Path()});
  TMemIniFile& descr = Descr(true);
  TMemIniFile target(DescrPath());
  TStringList lines;
  descr.GetStrings(lines);
  target.SetStrings(lines);
  target.UpdateFile();
}

// --- TFileVersionStore -----------------------------------------------------------------

TFileVersionStore::TFileVersionStore(std::string_view storeFolder)
    : folder_(ExpandStartPath(storeFolder)) {}

// A file the store lacks gets an empty map, cached like the others, so AddVersion must erase the
// entry before a new version can be found. The returned reference stays valid while other folders
// are cached, since map elements do not move.
TFileVersionStore::TDigestMap& TFileVersionStore::Digests(const std::string& folderName) {
  auto found = cache_.find(folderName);
  if (found != cache_.end()) return found->second;
  TDigestMap digests;
  if (TFVSFile::Exists(folder_, folderName)) {
    TFVSFile file(folder_, folderName);
    const int32_t last = file.LastVersion();
    // Only the versions of the chain: a folder above LastVersion is what a failed
    // adding left, and Verify removes it.
    for (int32_t version : file.Versions()) {
      if (version > last) break;
      // An unreadable description costs only its own version; the others stay findable.
      try {
        TFVSVersion v(folder_, version, folderName);
        TVersionDigest entry{version, v.MD5(), folderName};
        // When two versions have the same content, the higher number wins because the list
        // ascends. With equal digests in 1 and 3, version 3 is found, which needs fewer deltas to
        // rebuild.
        digests[MD5ToHex(entry.Digest)] = entry;
      } catch (const std::exception& e) {
        Log(e.what());
      }
    }
  }
  return cache_.emplace(folderName, std::move(digests)).first->second;
}

bool TFileVersionStore::HasVersion(std::string_view fileName, const TDigest& digest) {
  CheckRelativeName(fileName);
  const TDigestMap& digests = Digests(FVSFolderName(fileName));
  return digests.count(MD5ToHex(digest)) != 0;
}

std::unique_ptr<TFVSVersion> TFileVersionStore::FindVersion(std::string_view fileName,
                                                            const TDigest& digest) {
  CheckRelativeName(fileName);
  const std::string folderName = FVSFolderName(fileName);
  const TDigestMap& digests = Digests(folderName);
  auto found = digests.find(MD5ToHex(digest));
  if (found == digests.end()) return nullptr;
  return std::make_unique<TFVSVersion>(folder_, found->second.Version, folderName);
}

std::unique_ptr<TFVSVersion> TFileVersionStore::LastVersion(std::string_view fileName) {
  CheckRelativeName(fileName);
  const std::string folderName = FVSFolderName(fileName);
  // Reading LastVersion raises when the file has no description. The version object returned has
  // read nothing yet, so a missing version shows only at its first read.
  TFVSFile file(folder_, folderName);
  return std::make_unique<TFVSVersion>(folder_, file.LastVersion(), folderName);
}

TDigest TFileVersionStore::GetLastDigest(std::string_view fileName) {
  return LastVersion(fileName)->MD5();
}

void TFileVersionStore::Step(TAddStep step) {
  // The hook may throw. At NewVersion and Encoded that lands in the cleanup of AddSteps; at the
  // other steps the files stay as they are at that moment.
  if (StepHook) StepHook(step);
}

void TFileVersionStore::AddVersion(std::string_view fileName, std::string_view sourcePath,
                                   const TDigest* digest) {
  CheckRelativeName(fileName);
  const std::string source = ExpandStartPath(sourcePath);
  // A digest given by the caller saves reading the source here, but AddSteps still compares it
  // with the stored copy.
  const TDigest sum = digest != nullptr ? *digest : MD5File(source);
  const std::string folderName = FVSFolderName(fileName);
  // The cache entry goes on failure too: an error after LastVersion has moved leaves the new
  // version in the chain.
  try {
    AddSteps(fileName, folderName, source, sum);
  } catch (...) {
    // Filled again from the folder on next use.
    cache_.erase(folderName);
    throw;
  }
  cache_.erase(folderName);
}

void TFileVersionStore::AddSteps(std::string_view fileName, const std::string& folderName,
                                 const std::string& source, const TDigest& digest) {
  const int64_t size = FileSizeOf(source);
  if (size < 0) RaiseErrorFmt("Файл \"%s\" не найден"_cp, {source});
  if (size > INT32_MAX)
    throw EFVStore(Format("Файл \"%s\" слишком велик для хранилища"_cp, {std::string(fileName)}));

  TFVSFile file(folder_, folderName);
  const bool isNew = !TFVSFile::Exists(folder_, folderName);
  const int32_t last = isNew ? 0 : file.LastVersion();
  const int32_t number = last + 1;
  std::unique_ptr<TFVSVersion> previous;
  if (last > 0) {
    previous = std::make_unique<TFVSVersion>(folder_, last, folderName);
    // The delta is encoded from the previous version's data file, so that file must still hold the
    // full content.
    if (previous->IsDelta())
      throw EFVStore(Format("Версия %d файла %s уже дельта"_cp, {last, std::string(fileName)}));
  }
  if (isNew) {
    file.SetFileName(fileName);
    file.Save();
    Step(TAddStep::FileDescr);
  }

  TFVSVersion added(folder_, number, folderName);
  const std::string deltaPath = previous ? ConcatPath(previous->Path(), kNewData) : std::string();
  try {
    // A folder of this number is what an earlier failed adding left.
    if (DirectoryExists(added.Path()) || FileExists(added.Path())) RemoveFileOrDir(added.Path());
    if (!ForceDirectories(added.Path()))
      RaiseErrorFmt("Не удалось создать каталог \"%s\""_cp, {added.Path()});
    CopyWhole(source, added.DataPath());
    // The source may have changed since its digest was taken: the stored bytes must be
    // the ones the digest names.
    if (!MD5Equal(MD5File(added.DataPath()), digest))
      throw EFVStore(Format("Файл \"%s\" изменился во время сохранения"_cp, {source}));
    // For a first version this is 0, which keeps PrevVersion at n - 1 and ends the chain.
    added.SetPrevVersion(last);
    added.SetMD5(digest);
    added.SetDataMD5(digest);
    added.SetIsDelta(false);
    added.SetSize(size);
    added.Save();
    Step(TAddStep::NewVersion);
    if (previous) {
      DeleteQuietly(deltaPath);
      // The new content is the base and the previous content the result, matching the decoding in
      // GetVersionFile, which has the newer content at hand.
      DeltaEncode(added.DataPath(), previous->DataPath(), deltaPath);
      Step(TAddStep::Encoded);
    }
  } catch (...) {
    // LastVersion has not moved: the previous newest is as it was.
    RemoveQuietly(added.Path());
    if (!deltaPath.empty()) DeleteQuietly(deltaPath);
    throw;
  }

  // From here the new version is the newest and nothing is undone. A stop before the previous
  // description is saved leaves IsDelta at 0, and one before the final rename leaves a DataMD5
  // that does not fit the data; in both cases Verify drops the previous version and those below
  // it.
  file.SetLastVersion(number);
  file.Save();
  Step(TAddStep::LastVersion);
  if (!previous) return;
  // Taken from the delta under its temporary name, as the data file still holds the full content
  // until the rename below.
  previous->SetDataMD5(MD5File(deltaPath));
  previous->SetIsDelta(true);
  previous->Save();
  Step(TAddStep::OldDescr);
  RenameChecked(deltaPath, previous->DataPath());
  Step(TAddStep::DeltaMoved);
}

void TFileVersionStore::RequireVersion(std::string_view fileName, const TDigest& digest) {
  if (!HasVersion(fileName, digest))
    throw EFVStore(Format("Файл \"%s\" с версией %s не найден в хранилише"_cp,
                          {std::string(fileName), MD5ToHex(digest)}));
}

bool TFileVersionStore::GetVersionFile(std::string_view fileName, const TDigest& digest,
                                       bool mustExist, std::string_view targetPath) {
  std::unique_ptr<TFVSVersion> wanted = FindVersion(fileName, digest);
  if (!wanted) {
    // Repeats the lookup only to raise its error; the false below is the answer when mustExist is
    // not set.
    if (mustExist) RequireVersion(fileName, digest);
    return false;
  }
  const std::string folderName = FVSFolderName(fileName);
  std::unique_ptr<TFVSVersion> current = LastVersion(fileName);
  // The walk starts from this version, and there is no newer content to decode it against.
  if (current->IsDelta())
    throw EFVStore(Format("Последняя версия файла \"%s\" должна быть полной, а не дельтой"_cp,
                          {std::string(fileName)}));
  const std::string target = ExpandStartPath(targetPath);
  // The two names take turns: one holds the version reached so far, the other receives the next
  // decoded one.
  std::string built = TempBeside(target, "a");
  std::string spare = TempBeside(target, "b");
  try {
    CopyFile(current->DataPath(), built, false);
    // With 3 as the newest and 1 wanted, the copy of 3 decodes the delta of 2, and that result
    // decodes the delta of 1. When the newest itself is wanted, the loop does not run.
    while (current->Version() != wanted->Version()) {
      const int32_t prev = current->PrevVersion();
      // Every step goes down, so a damaged chain cannot loop.
      if (prev < 1 || prev >= current->Version())
        throw EFVStore(Format("Неверная предыдущая версия \"%s\""_cp, {current->Path()}));
      current = std::make_unique<TFVSVersion>(folder_, prev, folderName);
      DeleteQuietly(spare);
      DeltaDecode(built, current->DataPath(), spare);
      std::swap(built, spare);
    }
    // One comparison at the end covers the whole walk, since an error in an earlier step carries
    // into the final content.
    if (!MD5Equal(MD5File(built), digest))
      throw EFVStore(Format("Не совпадает контрольная сумма для версии \"%s\""_cp,
                            {wanted->Path()}));
    RenameChecked(built, target);
  } catch (...) {
    DeleteQuietly(built);
    DeleteQuietly(spare);
    throw;
  }
  // After a walk this holds the content of the version just above the wanted one.
  DeleteQuietly(spare);
  return true;
}

// --- Verify ----------------------------------------------------------------------------

void TFileVersionStore::Verify() {
  // Cached entries could name versions that are deleted below.
  cache_.clear();
  std::vector<TDirEntry> entries;
  if (!ListDirectory(folder_, entries)) return;
  for (const TDirEntry& entry : entries) {
    const std::string path = ConcatPath(folder_, entry.Name);
    // A link is removed even when it leads to a folder.
    if (!entry.IsDir || entry.IsLink) {
      LogFmt("Удаляется ошибочный файл \"%s\""_cp, path);
      RemoveQuietly(path);
      continue;
    }
    // An exception leaving the check condemns the whole file folder; damage limited to older
    // versions is handled inside CheckFileFolder.
    try {
      CheckFileFolder(entry.Name);
    } catch (const std::exception& e) {
      Log(e.what());
      LogFmt("Удаляется ошибочный каталог \"%s\""_cp, path);
      RemoveQuietly(path);
    }
  }
}

void TFileVersionStore::CheckFileFolder(const std::string& folderName) {
  TFVSFile file(folder_, folderName);
  const std::string descr = ConcatPath(file.Path(), kDescr);
  if (!FileExists(descr))
    throw EFVStore(Format("Отсутствует файл описания \"%s\""_cp, {descr}));
  const std::string stored = file.FileName();
  if (!IsSoundRelativeName(stored) || FVSFolderName(stored) != folderName)
    throw EFVStore(Format("Имя файла не совпадает с каталогом \"%s\""_cp, {stored}));
  const int32_t last = file.LastVersion();
  if (last < 1) throw EFVStore("Ни одной корректной версии для файла не найдено"_cp);
  std::vector<std::string> keep{std::string(kDescr)};
  bool failed = false;
  // Newest first, because an older version can be rebuilt only through all newer ones. If 2 of 4
  // fails, 4 and 3 are kept while 2 and 1 are removed.
  for (int32_t n = last; n >= 1; --n) {
    TFVSVersion version(folder_, n, folderName);
    const bool exists = DirectoryExists(version.Path()) || FileExists(version.Path());
    if (failed) {
      if (exists) {
        LogFmt("Удаляется хвостовая версия \"%s\""_cp, version.Path());
        RemoveQuietly(version.Path());
      }
      continue;
    }
    try {
      CheckVersion(folderName, n, n != last);
      keep.push_back(IntToStr(n));
      // Clears what an interrupted adding left beside the data, such as "data.new" or a temporary
      // copy.
      RemoveGarbage(version.Path(), {std::string(kDescr), std::string(kData)});
    } catch (const std::exception& e) {
      // Without a sound newest version no delta can be decoded, so the error goes up and Verify
      // removes the folder.
      if (n == last) throw EFVStore("Ни одной корректной версии для файла не найдено"_cp);
      failed = true;
      Log(e.what());
      if (exists) {
        LogFmt("Удаляется ошибочная версия \"%s\""_cp, version.Path());
        RemoveQuietly(version.Path());
      }
    }
  }
  // Also takes folders numbered above LastVersion, and tries again those whose removal failed in
  // the loop.
  RemoveGarbage(file.Path(), keep);
}

void TFileVersionStore::CheckVersion(const std::string& folderName, int32_t n, bool expectDelta) {
  TFVSVersion version(folder_, n, folderName);
  const std::string path = version.Path();
  if (!DirectoryExists(path) || IsSymLink(path))
    throw EFVStore(Format("Отсутствует каталог версии \"%s\""_cp, {path}));
  if (!FileExists(version.DescrPath()))
    throw EFVStore(Format("Отсутствует файл описания версии \"%s\""_cp, {version.DescrPath()}));
  if (!FileExists(version.DataPath()))
    throw EFVStore(Format("Отсутствует файл данных версии \"%s\""_cp, {version.DataPath()}));
  if (version.PrevVersion() + 1 != n)
    throw EFVStore(Format("Неверная предыдущая версия \"%s\""_cp, {path}));
  if (version.IsDelta() != expectDelta)
    throw EFVStore(Format("Неверный тип версии \"%s\""_cp, {path}));
  // Checks the stored bytes without decoding a delta; the rebuilt content is compared with MD5
  // only in GetVersionFile. It comes last because it reads the whole file.
  if (!MD5Equal(MD5File(version.DataPath()), version.DataMD5()))
    throw EFVStore(Format("Не совпадает контрольная сумма для версии \"%s\""_cp, {path}));
}

void TFileVersionStore::RemoveGarbage(const std::string& folder,
                                      const std::vector<std::string>& keep) {
  std::vector<TDirEntry> entries;
  if (!ListDirectory(folder, entries)) return;
  const std::set<std::string> kept(keep.begin(), keep.end());
  for (const TDirEntry& entry : entries) {
    if (kept.count(entry.Name) != 0) continue;
    const std::string path = ConcatPath(folder, entry.Name);
    LogFmt("Удаляется мусор \"%s\""_cp, path);
    RemoveQuietly(path);
  }
}

void RegisterFileVersionStore() { gFVSLog.Open(); }
void UnregisterFileVersionStore() { gFVSLog.Close(); }

}  // namespace zn
