/*
 * Keeps blobs as plain folders and files: a blob's folder holds its version files, named by
 * number, and a Caption.ini with the name, the check-out and the time and user of versions. Slots
 * find the folder from the id alone and read the disk afresh on each call, so little is cached
 * beyond the list of checked-out blobs. That list lives in two identical files and is rebuilt from
 * the Caption.ini files when they are missing, differ or cannot be parsed. A second store keeps
 * users' working copies, one folder for a user and blob, and detects edits by a stored checksum.
 * Methods lock and then call others that lock again, so the lock must be re-entrant.
 */
#include "store/blobs/ZnFileBlobStore.h"

#include <algorithm>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/FileUtils.h"
#include "foundation/Helpers.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/IniFiles.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constinit TUnitLog gLog("ZnFileBlobStore");

constexpr std::string_view kBlobsFolder = "blobs";
constexpr std::string_view kCheckOutFile = "checkedout.txt";
constexpr std::string_view kCaptionFile = "Caption.ini";
constexpr std::string_view kMain = "main";
constexpr std::string_view kName = "name";
constexpr std::string_view kCheckOutUser = "checkout_user";
constexpr std::string_view kCheckOutTime = "checkout_time";
// Part of the disk format: the version name follows it, so version 7 has the section "Verion007".
// With another spelling the times and users already stored would no longer be found.
constexpr std::string_view kVersionSection = "Verion";
constexpr std::string_view kVersionTime = "time";
constexpr std::string_view kVersionUser = "user";
constexpr std::string_view kCrc = "crc";
constexpr std::string_view kDataFile = "datafile";
// 11 digits of user, "->" and 11 digits of blob id: 11 + 2 + 11 = 24.
constexpr std::size_t kLineLength = 24;
constexpr std::size_t kIdDigits = 11;
// Version file names the store reads: 3 to 6 digits.
constexpr std::size_t kMinVersionDigits = 3;
// NewVersion refuses numbers wider than this, because VersionNumbers would not list their files.
constexpr std::size_t kMaxVersionDigits = 6;

std::string Join(std::string_view folder, std::string_view name) {
  return IncludeTrailingPathDelimiter(folder) + std::string(name);
}

bool AllDigits(std::string_view text) {
  // Empty text is no number, and signs and spaces are refused, which the general integer
  // conversion might let through.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A folder name under "blobs" as a number; another name raises the conversion error.
uint32_t FolderNumber(std::string_view name) {
  const int64_t value = StrToInt64(name);
  // Parsed as 64 bits so that negative values and those above 4294967295 are seen here and not cut
  // down to some other blob's id.
  if (value < 0 || value > int64_t{UINT32_MAX}) {
    throw EConvertError(Format("'%s' is not a valid integer value", {name}));
  }
  return static_cast<uint32_t>(value);
}

// The name of the last folder entry of the folder; "" when it holds none.
std::string LastSubFolder(const std::string& folder) {
  std::vector<TDirEntry> entries;
  if (!ListDirectory(folder, entries)) return {};
  // Goes backwards past plain files to the last folder. This is the highest number only if the
  // listing is in name order; the zero-padded names then sort like their numbers.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->IsDir) return it->Name;
  return {};
}

int32_t ReadIniInteger(const TMemIniFile& ini, std::string_view section, std::string_view key) {
  // A missing key and text that is no integer both give 0.
  return StrToIntDef(ini.ReadString(section, key, ""), 0);
}

// Two decimal fields of the text at pos, separated by sep; false when they are not there.
bool ReadField(std::string_view text, std::size_t& pos, std::size_t width, int32_t& value) {
  // Needs exactly width digits at pos, so "5.3.2021" fails where "05.03.2021" passes. On failure
  // neither pos nor value changes.
  if (pos + width > text.size() || !AllDigits(text.substr(pos, width))) return false;
  value = StrToInt(text.substr(pos, width));
  pos += width;
  return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

TDateTime CaptionTextToDateTime(std::string_view text) {
  // A key that was never written reads as empty text and means no time, not an error.
  if (text.empty()) return 0.0;
  // "dd.mm.yyyy" with " hh:nn:ss" after it unless the time is midnight exactly.
  std::size_t pos = 0;
  int32_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  bool ok = ReadField(text, pos, 2, day) && Expect(text, pos, '.') && ReadField(text, pos, 2, month) &&
            Expect(text, pos, '.') && ReadField(text, pos, 4, year);
  if (ok && pos < text.size()) {
    // For "05.03.2021 14:30:00" the date ends at position 10 and the time at 19, the text's full
    // length. Anything left over makes the whole text invalid; a date alone skips this block and
    // keeps midnight.
    ok = Expect(text, pos, ' ') && ReadField(text, pos, 2, hour) && Expect(text, pos, ':') &&
         ReadField(text, pos, 2, minute) && Expect(text, pos, ':') && ReadField(text, pos, 2, second) &&
         pos == text.size();
  }
  TDateTime date = 0.0;
  TDateTime time = 0.0;
  // The fields are only known to be digits so far; the encoders refuse impossible values such as
  // 31.02 or hour 25.
  if (!ok || !TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time)) {
    throw EConvertError(Format("'%s' is not a valid date and time", {text}));
  }
  return ComposeDateTime(date, time);
}

// --- TZnFileBlobCheckOutList -------------------------------------------------------------

std::string TZnFileBlobCheckOutList::LineOf(int32_t user, uint32_t id) {
  // User 7 and blob 42 give "00000000007->00000000042". ParseLines relies on these fixed
  // positions, so both must change together.
  return IntToStrZero(user, static_cast<int32_t>(kIdDigits)) + "->" +
         IntToStrZero(id, static_cast<int32_t>(kIdDigits));
}

// Reads the list strictly: one malformed line makes the whole text invalid, and Load then
// rebuilds. Blank lines, bare line feeds and a missing last line end are accepted. After false,
// lines may hold the entries read so far, which Rebuild clears.
bool TZnFileBlobCheckOutList::ParseLines(std::string_view text, std::vector<Line>& lines) {
  lines.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::string_view user = line.substr(0, kIdDigits);
    // For a line shorter than 11 characters the subtraction would wrap below zero and substr would
    // raise, so the id is left empty and fails the digit check.
    const std::string_view id = line.size() >= kIdDigits ? line.substr(line.size() - kIdDigits)
                                                         : std::string_view();
    // The length is tested first; a line shorter than 11 characters would otherwise make the
    // substr for "->" raise.
    if (line.size() != kLineLength || line.substr(kIdDigits, 2) != "->" || !AllDigits(user) ||
        !AllDigits(id)) {
      return false;
    }
    const int64_t userValue = StrToInt64(user);
    const int64_t idValue = StrToInt64(id);
    // Eleven digits reach 99999999999, more than either type holds, so the range is checked before
    // the casts.
    if (userValue > INT32_MAX || idValue > int64_t{UINT32_MAX}) return false;
    lines.push_back({static_cast<int32_t>(userValue), static_cast<uint32_t>(idValue)});
  }
  return true;
}

void TZnFileBlobCheckOutList::Load() {
  lines_.clear();
  // Save writes the two files one after the other, so a stop between them leaves them different.
  // Neither can then be told to be the current one, and the list is rebuilt.
  bool valid = FileExists(fileName_) && FileExists(CopyName()) &&
               SameFileContent(fileName_, CopyName());
  if (valid) {
    TMemoryStream bytes;
    bytes.LoadFromFile(fileName_);
    const std::string_view text(reinterpret_cast<const char*>(bytes.Memory()),
                                static_cast<std::size_t>(bytes.GetSize()));
    valid = ParseLines(text, lines_);
  }
  if (!valid) Rebuild();
}

void TZnFileBlobCheckOutList::Rebuild() {
  gLog.WriteOrByName("Список забранных ресурсов восстанавливается по файлам Caption.ini"_cp);
  lines_.clear();
  uint32_t id = 0;
  // The Caption.ini files decide, and the list is only an index over them. The raw walk also gives
  // numbers without a folder; these have no check-out user and add no line.
  while (store_->RawNextBlob(id)) {
    const int32_t user = store_->GetCheckOutUser(id);
    if (user != 0) lines_.push_back({user, id});
  }
  Save();
}

void TZnFileBlobCheckOutList::Save() const {
  // A store where nothing was ever checked out gets no list files. Once either file exists, an
  // empty list must still be written, or the old entries would come back at the next Load.
  if (lines_.empty() && !FileExists(fileName_) && !FileExists(CopyName())) return;
  std::string text;
  for (const Line& line : lines_) text += LineOf(line.user, line.id) + "\r\n";
  for (const std::string& name : {fileName_, CopyName()}) {
    const std::string dir = ExtractFileDir(name);
    if (!dir.empty() && !ForceDirectories(dir)) RaiseError("not ForceDirectories(Dir)");
    // Replaces each file as a whole, but the pair is not one step; Load detects a difference
    // between them.
    WriteFileAtomic(name, text.data(), text.size());
  }
}

void TZnFileBlobCheckOutList::Add(int32_t user, uint32_t id) {
  lines_.push_back({user, id});
  // Saved on every change and not only at the stop, so the files follow the list in memory even if
  // StopWork is never reached.
  Save();
}

void TZnFileBlobCheckOutList::RemoveBlob(uint32_t id) {
  const auto it = std::find_if(lines_.begin(), lines_.end(), [id](const Line& l) { return l.id == id; });
  // A blob that is not listed costs no write to the two files.
  if (it == lines_.end()) return;
  lines_.erase(it);
  Save();
}

TZnBlobIdList TZnFileBlobCheckOutList::ByUser(int32_t user) const {
  // Blobs come in the order of the list: by check-out after Add, by ascending id after Rebuild.
  TZnBlobIdList ids;
  for (const Line& line : lines_)
    if (line.user == user) ids.push_back(line.id);
  return ids;
}

TZnBlobIdList TZnFileBlobCheckOutList::All() const {
  TZnBlobIdList ids;
  for (const Line& line : lines_) ids.push_back(line.id);
  return ids;
}

// --- TZnFileBlobStore: layout ------------------------------------------------------------

TZnFileBlobStore::TZnFileBlobStore() = default;
TZnFileBlobStore::~TZnFileBlobStore() = default;

std::string TZnFileBlobStore::BlobSubPath(uint32_t id) {
  // Groups of 25 and, inside them, of 5 keep folders small, each named by its first id. Blob 32
  // gives 31 / 5 * 5 + 1 = 31 and 31 / 25 * 25 + 1 = 26, so its path is
  // "0000000026/0000000031/0000000032". Ids start at 1; for 0 the subtraction wraps.
  const uint32_t l2 = ((id - 1) / 5) * 5 + 1;
  const uint32_t l1 = ((id - 1) / 25) * 25 + 1;
  return IntToStrZero(l1, 10) + "/" + IntToStrZero(l2, 10) + "/" + IntToStrZero(id, 10);
}

std::string TZnFileBlobStore::BlobFolder(uint32_t id) const {
  return Join(Join(RootPath(), kBlobsFolder), BlobSubPath(id));
}

std::string TZnFileBlobStore::VersionName(int32_t version) {
  // The runtime's zero padding writes a number wider than the width as "!!!"; wider
  // numbers are written in full instead, so they stay readable.
  if (version >= 0 && version < 1000) return IntToStrZero(version, static_cast<int32_t>(kMinVersionDigits));
  // Version 1000 becomes "1000", which sorts before "999" as text; this is why versions are
  // ordered by number and not by file name.
  return IntToStr(version);
}

std::string TZnFileBlobStore::CaptionFile(uint32_t id) const {
  return Join(BlobFolder(id), kCaptionFile);
}

uint32_t TZnFileBlobStore::LastBlobId() const {
  std::string folder = Join(RootPath(), kBlobsFolder);
  uint32_t result = 0;
  for (int level = 0; level < 3; ++level) {
    // Follows the last folder on each of the three levels: for blob 32 the result goes from 26 to
    // 31 to 32. If a level holds no folder, the number reached so far stands. A folder with a name
    // that is no number raises.
    const std::string name = LastSubFolder(folder);
    if (name.empty()) break;
    result = FolderNumber(name);
    folder = Join(folder, name);
  }
  return result;
}

bool TZnFileBlobStore::RawNextBlob(uint32_t& id) {
  std::lock_guard guard(Lock());
  // Id 0 starts a walk and fixes its upper limit, so blobs made during the walk are not visited
  // and the disk is searched once. The limit is a field of the store, so a walk must begin with 0,
  // and any new start sets it again for walks still running.
  if (id == 0) enumLast_ = LastBlobId();
  if (id >= enumLast_) return false;
  ++id;
  return true;
}

std::vector<int32_t> TZnFileBlobStore::VersionNumbers(uint32_t id) const {
  std::vector<int32_t> numbers;
  std::vector<TDirEntry> entries;
  if (!ListDirectory(BlobFolder(id), entries)) return numbers;
  for (const TDirEntry& entry : entries) {
    if (entry.IsDir || entry.Name.size() < kMinVersionDigits || entry.Name.size() > kMaxVersionDigits ||
        !AllDigits(entry.Name)) {
      continue;
    }
    numbers.push_back(StrToInt(entry.Name));
  }
  std::sort(numbers.begin(), numbers.end());
  // "001" and "0001" both read as version 1; the duplicate is dropped so that counts and positions
  // stay right.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

bool TZnFileBlobStore::NextVersion(uint32_t id, int32_t& version) const {
  // Names of different widths do not list in number order, so the smallest number above
  // the given one is taken, not the first name in the listing.
  const std::vector<int32_t> numbers = VersionNumbers(id);
  // Strictly above the given number, so the result can be passed in again to go on: with versions
  // 1, 2 and 5, version 2 leads to 5, and 5 ends the walk.
  const auto it = std::upper_bound(numbers.begin(), numbers.end(), version);
  if (it == numbers.end()) return false;
  version = *it;
  return true;
}

// --- TZnFileBlobStore: caption file ------------------------------------------------------

std::string TZnFileBlobStore::ReadCaptionKey(uint32_t id, std::string_view section,
                                             std::string_view key,
                                             std::string_view defaultValue) const {
  const TMemIniFile ini(CaptionFile(id));
  return ini.ReadString(section, key, defaultValue);
}

void TZnFileBlobStore::WriteCaptionKeys(uint32_t id, std::string_view section,
                                        const std::vector<std::pair<std::string, std::string>>& keys) {
  const std::string folder = BlobFolder(id);
  // Makes the blob's folder when it is missing, so writing any key also makes the blob exist for
  // BlobExists.
  if (!ForceDirectories(folder)) RaiseError("not ForceDirectories(Dir)");
  TMemIniFile ini(CaptionFile(id));
  // The file is loaded, changed and written back once, so the other keys and sections survive and
  // keys given together reach the disk together.
  for (const auto& [key, value] : keys) ini.WriteString(section, key, value);
  ini.UpdateFile();
}

// --- TZnFileBlobStore: slots -------------------------------------------------------------

void TZnFileBlobStore::StartWork() {
  std::lock_guard guard(Lock());
  // The list keeps a pointer to this store, because Load may walk the blobs and read their
  // check-out users to rebuild itself.
  checkedOut_ = std::make_unique<TZnFileBlobCheckOutList>(Join(RootPath(), kCheckOutFile), this);
  checkedOut_->Load();
}

void TZnFileBlobStore::StopWork() {
  std::lock_guard guard(Lock());
  if (!checkedOut_) return;
  // Taken out of the field first, so the store holds no list any more even if the last save
  // raises.
  std::unique_ptr<TZnFileBlobCheckOutList> list = std::move(checkedOut_);
  list->Save();
}

uint32_t TZnFileBlobStore::NewBlobId(uint32_t /*requestedId*/) {
  std::lock_guard guard(Lock());
  const uint32_t last = LastBlobId();
  // The next id would wrap to 0, which stands for no blob and for the start of a walk.
  if (last == UINT32_MAX) RaiseError("TZnFileBlobStore.NewBlobId: нет свободного номера"_cp);
  const uint32_t id = last + 1;
  // Making the folder is what reserves the number, since LastBlobId reads the folders; the lock
  // keeps two callers from getting the same one.
  if (!ForceDirectories(BlobFolder(id))) RaiseError("not ForceDirectories");
  return id;
}

bool TZnFileBlobStore::BlobExists(uint32_t id) {
  // Id 0 must be refused before a path is built, because BlobSubPath cannot map it.
  return id != 0 && DirectoryExists(BlobFolder(id));
}

uint32_t TZnFileBlobStore::BlobCount() {
  std::lock_guard guard(Lock());
  // This is the highest id, not the number of folders: with blobs 1, 2 and 5 it is 5. It serves as
  // an upper bound and as a test for an empty store.
  return LastBlobId();
}

bool TZnFileBlobStore::NextBlob(uint32_t& id) {
  std::lock_guard guard(Lock());
  while (RawNextBlob(id)) {
    // Numbers whose folder is gone are passed over here, unlike in RawNextBlob.
    if (BlobExists(id)) return true;
  }
  return false;
}

TZnBlobIdList TZnFileBlobStore::AllBlobs() {
  std::lock_guard guard(Lock());
  TZnBlobIdList ids;
  const uint32_t last = LastBlobId();
  // Lists all numbers up to the last, also those without a folder, so callers may need BlobExists.
  // The test against 0 ends the loop when last is the largest id and the increment wraps.
  for (uint32_t id = 1; id <= last && id != 0; ++id) ids.push_back(id);
  return ids;
}

void TZnFileBlobStore::GetCaption(uint32_t id, std::string& text) {
  std::lock_guard guard(Lock());
  text = ReadCaptionKey(id, kMain, kName, "не задано"_cp);
}

void TZnFileBlobStore::SetCaption(uint32_t id, std::string_view text) {
  std::lock_guard guard(Lock());
  WriteCaptionKeys(id, kMain, {{std::string(kName), std::string(text)}});
}

TDateTime TZnFileBlobStore::GetCheckOutTime(uint32_t id) {
  std::lock_guard guard(Lock());
  return CaptionTextToDateTime(ReadCaptionKey(id, kMain, kCheckOutTime, ""));
}

int32_t TZnFileBlobStore::GetCheckOutUser(uint32_t id) {
  std::lock_guard guard(Lock());
  // 0 means not checked out, and a missing or unreadable value counts the same; Rebuild depends on
  // this.
  return StrToIntDef(ReadCaptionKey(id, kMain, kCheckOutUser, ""), 0);
}

void TZnFileBlobStore::SetProp(uint32_t id, std::string_view key, std::string_view value) {
  std::lock_guard guard(Lock());
  // Properties share the section "main" with the caption and the check-out, so the keys "name",
  // "checkout_user" and "checkout_time" reach those values.
  WriteCaptionKeys(id, kMain, {{std::string(key), std::string(value)}});
}

std::string TZnFileBlobStore::GetProp(uint32_t id, std::string_view key) {
  std::lock_guard guard(Lock());
  return ReadCaptionKey(id, kMain, key, "");
}

// Takes no lock itself, so callers must hold it. User 0 with time 0.0 records that the blob is
// free.
void TZnFileBlobStore::SetCheckOut(uint32_t id, int32_t user, TDateTime time) {
  WriteCaptionKeys(id, kMain,
                   {{std::string(kCheckOutUser), IntToStr(user)},
                    {std::string(kCheckOutTime), DateTimeToStr(time)}});
}

void TZnFileBlobStore::DoCheckOut(uint32_t id, int32_t user, TDateTime time) {
  std::lock_guard guard(Lock());
  // Caption.ini comes first because the list can be rebuilt from it, but not the other way round.
  // While the store is stopped there is no list, and only Caption.ini is written.
  SetCheckOut(id, user, time);
  if (checkedOut_) checkedOut_->Add(user, id);
}

void TZnFileBlobStore::DoCheckIn(uint32_t id, int32_t user, TDateTime time, const TZnBlobValue& value) {
  std::lock_guard guard(Lock());
  SetCheckOut(id, 0, 0.0);
  AddVersion(id, value, time, user);
  if (checkedOut_) checkedOut_->RemoveBlob(id);
}

void TZnFileBlobStore::DoCancelCheckOut(uint32_t id) {
  std::lock_guard guard(Lock());
  SetCheckOut(id, 0, 0.0);
  if (checkedOut_) checkedOut_->RemoveBlob(id);
}

int32_t TZnFileBlobStore::VersionCount(uint32_t id) {
  std::lock_guard guard(Lock());
  return static_cast<int32_t>(VersionNumbers(id).size());
}

int32_t TZnFileBlobStore::LastVersionNumber(uint32_t id) {
  std::lock_guard guard(Lock());
  const std::vector<int32_t> numbers = VersionNumbers(id);
  return numbers.empty() ? 0 : numbers.back();
}

std::unique_ptr<TZnBlobVersion> TZnFileBlobStore::VersionByIndex(uint32_t id, int32_t index) {
  std::lock_guard guard(Lock());
  const std::vector<int32_t> numbers = VersionNumbers(id);
  // Positions count from 1 and skip gaps: with versions 1, 2 and 5, position 3 is version 5. Any
  // other position gives a null result.
  if (index < 1 || static_cast<std::size_t>(index) > numbers.size()) return nullptr;
  return Version(id, numbers[static_cast<std::size_t>(index) - 1]);
}

std::unique_ptr<TZnBlobVersion> TZnFileBlobStore::NewVersion(uint32_t id) {
  std::lock_guard guard(Lock());
  const int32_t last = LastVersionNumber(id);
  // After version 999999 the name would have seven digits, and VersionNumbers would not see the
  // file.
  if (VersionName(last + 1).size() > kMaxVersionDigits) {
    RaiseError("TZnFileBlobStore.NewVersion: слишком много версий"_cp);
  }
  // Numbers are taken from the files present, so this one counts as used only once its content has
  // been written.
  return Version(id, last + 1);
}

void TZnFileBlobStore::DeleteVersion(uint32_t id, int32_t version) {
  std::lock_guard guard(Lock());
  // Only the content file goes; the time and user stay in Caption.ini. If it was the highest
  // version, NewVersion gives out its number again.
  RemoveFileOrDir(Join(BlobFolder(id), VersionName(version)));
}

TDateTime TZnFileBlobStore::GetVersionTime(uint32_t id, int32_t version) {
  std::lock_guard guard(Lock());
  return CaptionTextToDateTime(
      ReadCaptionKey(id, std::string(kVersionSection) + VersionName(version), kVersionTime, ""));
}

int32_t TZnFileBlobStore::GetVersionUser(uint32_t id, int32_t version) {
  std::lock_guard guard(Lock());
  return StrToIntDef(
      ReadCaptionKey(id, std::string(kVersionSection) + VersionName(version), kVersionUser, ""), 0);
}

void TZnFileBlobStore::SetVersionTime(uint32_t id, int32_t version, TDateTime time) {
  std::lock_guard guard(Lock());
  WriteCaptionKeys(id, std::string(kVersionSection) + VersionName(version),
                   {{std::string(kVersionTime), DateTimeToStr(time)}});
}

void TZnFileBlobStore::SetVersionUser(uint32_t id, int32_t version, int32_t user) {
  std::lock_guard guard(Lock());
  WriteCaptionKeys(id, std::string(kVersionSection) + VersionName(version),
                   {{std::string(kVersionUser), IntToStr(user)}});
}

std::unique_ptr<TZnBlobValue> TZnFileBlobStore::GetVersionValue(uint32_t id, int32_t version) {
  std::lock_guard guard(Lock());
  auto value = std::make_unique<TZnBlobValue>();
  const std::string file = Join(BlobFolder(id), VersionName(version));
  // A missing file gives an empty value and not a null pointer, so a caller who must tell the two
  // apart has to check the version numbers.
  if (FileExists(file)) value->LoadFromFile(file);
  return value;
}

void TZnFileBlobStore::SetVersionValue(uint32_t id, int32_t version, const TZnBlobValue& value) {
  std::lock_guard guard(Lock());
  value.SaveToFile(Join(BlobFolder(id), VersionName(version)));
}

TZnBlobIdList TZnFileBlobStore::CheckedOutByUser(int32_t user) {
  std::lock_guard guard(Lock());
  // A stopped store has no list and answers with an empty one instead of raising.
  return checkedOut_ ? checkedOut_->ByUser(user) : TZnBlobIdList();
}

TZnBlobIdList TZnFileBlobStore::CheckedOutList() {
  std::lock_guard guard(Lock());
  return checkedOut_ ? checkedOut_->All() : TZnBlobIdList();
}

// --- TZnFileLocalBlobStore ---------------------------------------------------------------

std::string TZnFileLocalBlobStore::CopyFolder(int32_t user, uint32_t id) const {
  // User 3 and blob 12 give "0000000003/0000000012" under the root. The path needs no lookup, and
  // two users' copies of one blob never share a folder.
  return Join(Join(root_, IntToStrZero(user, 10)), IntToStrZero(id, 10));
}

bool TZnFileLocalBlobStore::IsSafeFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Both kinds of separator are refused on any platform, because the name is joined to the copy
  // folder and must stay a single entry in it.
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  // GetFileName never picks a name that is a part of "Caption.ini" ("Caption.ini"
  // itself included), so the copy would turn invisible or replace the checksum file.
  return kCaptionFile.find(name) == std::string_view::npos;
}

void TZnFileLocalBlobStore::GetFileName(int32_t user, uint32_t id, std::string& name) {
  std::lock_guard guard(Lock());
  name.clear();
  std::vector<TDirEntry> entries;
  if (!ListDirectory(CopyFolder(user, id), entries)) return;
  for (const TDirEntry& entry : entries) {
    // Looks for the entry's name inside "Caption.ini", not the reverse, so a file called "ini" is
    // passed over too. The first other entry is the copy, which expects one content file in the
    // folder.
    if (kCaptionFile.find(entry.Name) == std::string_view::npos) {
      name = entry.Name;
      return;
    }
  }
}

void TZnFileLocalBlobStore::SetFileName(int32_t user, uint32_t id, std::string_view name) {
  std::lock_guard guard(Lock());
  std::string current;
  GetFileName(user, id, current);
  if (name == current) return;
  if (!IsSafeFileName(name)) {
    gLog.WriteOrByName(Format("TZnFileLocalBlobStore.SetFileName: недопустимое имя файла [%s]"_cp, {name}));
    return;
  }
  // Without a copy there is nothing to rename, and the name is not remembered: a later SetValue
  // writes to "datafile".
  if (current.empty()) return;
  const std::string folder = CopyFolder(user, id);
  if (!RenameFile(Join(folder, current), Join(folder, name))) {
    gLog.WriteOrByName(
        Format("TZnFileLocalBlobStore.SetFileName: не удалось переименовать [%s] в [%s]"_cp, {current, name}));
  }
}

void TZnFileLocalBlobStore::GetPath(int32_t user, uint32_t id, std::string& path) {
  std::lock_guard guard(Lock());
  std::string name;
  GetFileName(user, id, name);
  // Always gives a path, even when there is no copy yet; the default name is then where SetValue
  // creates the file. Callers that need an existing file must test for it.
  path = Join(CopyFolder(user, id), name.empty() ? kDataFile : std::string_view(name));
}

bool TZnFileLocalBlobStore::Exists(int32_t user, uint32_t id) {
  std::lock_guard guard(Lock());
  std::string path;
  GetPath(user, id, path);
  return FileExists(path);
}

bool TZnFileLocalBlobStore::IsReadOnly(int32_t user, uint32_t id) {
  std::lock_guard guard(Lock());
  std::string path;
  GetPath(user, id, path);
  return FileIsReadOnly(path);
}

void TZnFileLocalBlobStore::SetReadOnly(int32_t user, uint32_t id, bool flag) {
  std::lock_guard guard(Lock());
  std::string path;
  GetPath(user, id, path);
  if (!SetFileReadOnly(path, flag)) {
    RaiseErrorFmt("TZnFileLocalBlobStore.SetReadOnly: не удалось изменить атрибут файла [%s]"_cp, {path});
  }
}

std::unique_ptr<TZnBlobValue> TZnFileLocalBlobStore::GetValue(int32_t user, uint32_t id) {
  std::lock_guard guard(Lock());
  std::string path;
  GetPath(user, id, path);
  auto value = std::make_unique<TZnBlobValue>();
  if (FileExists(path)) value->LoadFromFile(path);
  return value;
}

void TZnFileLocalBlobStore::SetValue(int32_t user, uint32_t id, const TZnBlobValue& value) {
  std::lock_guard guard(Lock());
  std::string path;
  GetPath(user, id, path);
  // A read-only copy cannot be overwritten, so the attribute is lifted for the write and put back
  // afterwards, also when the write fails.
  const bool readOnly = IsReadOnly(user, id);
  if (readOnly && !SetFileReadOnly(path, false)) {
    RaiseErrorFmt("TZnFileLocalBlobStore.SetValue: не удалось снять атрибут файла [%s]"_cp, {path});
  }
  try {
    value.SaveToFile(path);
  } catch (...) {
    if (readOnly && !SetFileReadOnly(path, true)) {
      // Only logged, because raising here would replace the exception that tells why the write
      // failed.
      gLog.WriteOrByName(Format("TZnFileLocalBlobStore.SetValue: атрибут файла [%s] не восстановлен"_cp, {path}));
    }
    throw;
  }
  if (readOnly && !SetFileReadOnly(path, true)) {
    RaiseErrorFmt("TZnFileLocalBlobStore.SetValue: не удалось восстановить атрибут файла [%s]"_cp, {path});
  }
  TMemIniFile ini(Join(CopyFolder(user, id), kCaptionFile));
  // Taken last and from the file itself, so it describes what is really on the disk. It is stored
  // as a signed number to fit the 32-bit integer reader: 4294967295 is written as "-1", and
  // IsModified casts it back to the same value.
  ini.WriteString(kMain, kCrc, IntToStr(static_cast<int32_t>(FileChecksum(path))));
  ini.UpdateFile();
}

bool TZnFileLocalBlobStore::IsModified(int32_t user, uint32_t id) {
  std::lock_guard guard(Lock());
  std::string path;
  GetPath(user, id, path);
  // A missing copy counts as unmodified, since there is no edit to save.
  if (!FileExists(path)) return false;
  const TMemIniFile ini(Join(CopyFolder(user, id), kCaptionFile));
  // Compares content and not file times. A copy without a stored checksum reads as 0 and so counts
  // as modified unless its own checksum is 0.
  return static_cast<uint32_t>(ReadIniInteger(ini, kMain, kCrc)) != FileChecksum(path);
}

void TZnFileLocalBlobStore::Delete(int32_t user, uint32_t id) {
  std::lock_guard guard(Lock());
  // Removes the whole folder, so the stored checksum goes with the copy and cannot be compared
  // with a later one.
  RemoveFileOrDir(CopyFolder(user, id));
}

// --- Registration ------------------------------------------------------------------------

void RegisterZnFileBlobStore() { gLog.Open(); }
void UnregisterZnFileBlobStore() { gLog.Close(); }

}  // namespace zn
