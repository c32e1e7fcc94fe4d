/*
 * Keeps the numbered point folders of the roll-back area and routes every commit into the journal
 * of the newest one. Reload builds the list from the folders on disk, in number order, and its
 * last entry is the hot point that Append, CloseHot and NewPoint work from. MakePoint runs
 * NewPoint, the block copies, the naming and then EnforceLimit, which may call Reload again.
 * Reload destroys all point objects, so no reference to a point may be kept across it.
 */
#include "store/standard/ZnsRollBack.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "foundation/Errors.h"
#include "foundation/FileUtils.h"
#include "foundation/Helpers.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constexpr std::string_view kInfoFile = "Info.ini";
constexpr std::string_view kSection = "main";
constexpr std::string_view kNameKey = "name";
constexpr std::string_view kTimeKey = "time";
// Marks a point as unfinished. MakePoint writes it before filling a point and EnforceLimit before
// removing one, and Reload drops whatever still carries it.
constexpr std::string_view kTempName = "temppoint";

// The empty text is refused explicitly, because all_of is true for an empty range.
bool Digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYY-MM-DD_NNNNNN".
bool IsNewPointName(std::string_view name) {
  // The length is tested first, so the fixed positions after it stay inside the text:
  // 4+1+2+1+2+1+6 = 17, as in "2024-03-05_000012". Only the shape is checked, not the ranges of
  // month and day.
  return name.size() == 17 && Digits(name.substr(0, 4)) && name[4] == '-' &&
         Digits(name.substr(5, 2)) && name[7] == '-' && Digits(name.substr(8, 2)) &&
         name[10] == '_' && Digits(name.substr(11, 6));
}

// A run of 1 to maxDigits digits at the start of the text; moves the text past it.
bool TakeDigits(std::string_view& text, std::size_t maxDigits) {
  // The whole run is counted before it is held against maxDigits: "12345" with a maximum of 4 is
  // refused, not split into "1234" and "5". On refusal the text stays as it was.
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == 0 || n > maxDigits) return false;
  text.remove_prefix(n);
  return true;
}

bool TakeUnderscore(std::string_view& text) {
  if (text.empty() || text[0] != '_') return false;
  text.remove_prefix(1);
  return true;
}

// "pointNNNNNN Y_M_D" with 1-4, 1-2 and 1-2 digits; the separator before the date is any
// white space character.
bool IsOldPointName(std::string_view name) {
  // 12 is "point" (5), six digits and the separator at index 11; the length test is what makes
  // reading name[11] valid.
  if (name.size() < 12 || name.substr(0, 5) != "point" || !Digits(name.substr(5, 6))) return false;
  // The cast is needed because isspace is undefined for negative values, which a non-ASCII
  // character can have where char is signed.
  if (!std::isspace(static_cast<unsigned char>(name[11]))) return false;
  std::string_view rest = name.substr(12);
  // For "2009_3_15" the steps take 2009, "_", 3, "_" and 15; the final test refuses anything left
  // behind the day.
  return TakeDigits(rest, 4) && TakeUnderscore(rest) && TakeDigits(rest, 2) &&
         TakeUnderscore(rest) && TakeDigits(rest, 2) && rest.empty();
}

}  // namespace

// --- TZnSSafePoint -------------------------------------------------------------------------

TZnSSafePoint::TZnSSafePoint(std::string folder, TZnsCommunicator& comm, int32_t number)
    : TZnsStorage(std::move(folder), comm), number_(number) {}

TZnSSafePoint::~TZnSSafePoint() = default;

void TZnSSafePoint::Open() {
  if (!ForceDirectories(Folder())) RaiseError("not ForceDirectories(AFullDir)");
  // The ini and the journal are set before the base class opens, since GetVersion, GetAreaGUID,
  // HasObjDat and IntegrityRule use journal_ without a null test.
  ini_ = std::make_unique<TMemIniFile>(ConcatPath(Folder(), kInfoFile));
  journal_ = TZnSBlock::Create<TZnsTransactBlock>(Folder(), Communicator());
  TZnsStorage::Open();
}

std::string TZnSSafePoint::GetCaption() {
  return "Контрольная точка "_cp + GetName();
}

int32_t TZnSSafePoint::GetVersion() {
  // A point with data of version 500 answers 500 until its journal has a transaction, then the
  // journal's version. Append compares new ids with this value.
  return journal_->IsEmpty() ? ListDat().Version() : journal_->Version();
}

std::string TZnSSafePoint::GetAreaGUID() {
  return journal_->GetGUID();
}

bool TZnSSafePoint::HasObjDat() {
  // The qualified call asks the base block whether there is a bank at all, so a journal with a
  // bank but no transaction still counts.
  return !ObjDat().IsEmpty() || !journal_->TZnSBlock::IsEmpty();
}

bool TZnSSafePoint::HasData() {
  return HasObjDat();
}

void TZnSSafePoint::AfterClear() {
  journal_->Clear();
  const std::string info = ConcatPath(Folder(), kInfoFile);
  if (FileExists(info) && !DeleteFile(info)) RaiseError("not DeleteFile(FileName)");
  // The fresh ini has no name, so the cleared point reads as temporary. The folder goes last,
  // after the files in it.
  ini_ = std::make_unique<TMemIniFile>();
  RemoveFileOrDir(Folder());
}

bool TZnSSafePoint::FixVersion() {
  if (journal_->IsIntegral()) return false;
  const uint32_t last = journal_->GetLastID();
  // Compared in 64 bits: otherwise the signed version would be converted to unsigned, and -1 would
  // equal the id 4294967295.
  if (int64_t{last} == journal_->Version()) return false;
  StoreFilesLog().Write(Format("ВНИМАНИЕ! Выполнена корректировка DBVersion в горячей точке с %d на %d"_cp,
                               {journal_->Version(), last}));
  TZnStoreBank* lastBank = journal_->LastBank();
  if (!lastBank) return false;
  auto& bank = static_cast<TZnTransactBank&>(*lastBank);
  // Only a bank that verifies gets the new saved value, while Close receives the last id in either
  // case. Scan comes after both, once the bank has changed.
  if (bank.Verify()) bank.SetSavedValue(static_cast<int32_t>(last));
  bank.Close(static_cast<int32_t>(last));
  journal_->Scan();
  return false;
}

bool TZnSSafePoint::IntegrityRule(bool& emptyOrBroken) {
  TZnsTransactBlock& journal = *journal_;
  if (ListDat().IsEmpty() && ObjDat().IsEmpty() && Objects().IsEmpty()) {
    // A point of nothing but its journal.
    const bool integral = !journal.TZnSBlock::IsEmpty() && journal.IsIntegral();
    // The flag is written only when the point is integral; on failure it keeps the caller's value.
    if (integral) emptyOrBroken = false;
    return integral;
  }
  if (!journal.IsIntegral() || !BlocksAgree() || journal.GetGUID() != GetAreaGUID()) return false;
  // The journal must follow the data without a gap or overlap: with data of version 500 the first
  // id has to be 501. The 64-bit sum cannot overflow at the largest version.
  if (!journal.IsEmpty() && int64_t{journal.GetFirstID()} != int64_t{ListDat().Version()} + 1) {
    return false;
  }
  emptyOrBroken = Objects().IsEmpty() && journal.IsEmpty();
  return true;
}

std::string TZnSSafePoint::GetName() const {
  // Before Open there is no ini, and the name is empty, which IsTemporary takes as unfinished.
  return ini_ ? ini_->ReadString(kSection, kNameKey, "") : std::string();
}

void TZnSSafePoint::SetName(std::string_view name) {
  // Asked before the ini is touched, so a refused call changes neither the values in memory nor
  // the file. Open must have run, since ini_ is not tested here.
  Communicator().CheckWritable();
  ini_->WriteString(kSection, kNameKey, name);
  ini_->UpdateFile();
}

void TZnSSafePoint::SetTime(TDateTime moment) {
  Communicator().CheckWritable();
  ini_->WriteDateTime(kSection, kTimeKey, moment);
  ini_->UpdateFile();
}

bool TZnSSafePoint::IsTemporary() const {
  const std::string name = GetName();
  return name.empty() || name == kTempName;
}

void TZnSSafePoint::CloseAll() {
  const int32_t version = Communicator().DBVersion();
  ListDat().CloseAll(version);
  ObjDat().CloseAll(version);
  Objects().CloseAll(version);
  Map().CloseAll(version);
  journal_->CloseAll(Communicator().LastStampedID());
}

// --- TZnSRollBack: names -------------------------------------------------------------------

bool TZnSRollBack::IsPointFolderName(std::string_view name) {
  return IsNewPointName(name) || IsOldPointName(name);
}

int32_t TZnSRollBack::PointNumberOf(std::string_view name) {
  // New names end in the number: "2024-03-05_000012" gives 12. An old name cannot match here,
  // because its last six characters include an underscore, so "point000007 2009_3_15" falls
  // through and gives 7.
  if (name.size() >= 6 && Digits(name.substr(name.size() - 6))) {
    return StrToInt(std::string(name.substr(name.size() - 6)));
  }
  if (IsOldPointName(name)) return StrToInt(std::string(name.substr(5, 6)));
  return 0;
}

std::string TZnSRollBack::PointFolderName(TDateTime date, int32_t number) {
  return Format("%s_%s", {FormatDateTime("yyyy-mm-dd", date), IntToStrZero(number, 6)});
}

std::vector<std::pair<int32_t, std::string>> TZnSRollBack::ListPointFolders(
    std::string_view folder) {
  std::vector<std::pair<int32_t, std::string>> result;
  std::vector<TDirEntry> entries;
  // A missing or unreadable folder gives an empty list, not an error.
  if (!DirectoryExists(folder) || !ListDirectory(folder, entries)) return result;
  for (const TDirEntry& entry : entries) {
    if (entry.IsDir && IsPointFolderName(entry.Name)) {
      result.emplace_back(PointNumberOf(entry.Name), entry.Name);
    }
  }
  // The listing is in name order; equal numbers keep it.
  std::stable_sort(result.begin(), result.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return result;
}

// --- TZnSRollBack --------------------------------------------------------------------------

TZnSRollBack::TZnSRollBack(int32_t limit, TZnsCommunicator& comm, std::string folder)
    : folder_(std::move(folder)), comm_(comm), limit_(limit == 1 ? 2 : limit) {
  Reload();
}

TZnSRollBack::~TZnSRollBack() = default;

void TZnSRollBack::DropPoint(TZnSSafePoint& point, std::string_view reason) {
  // A read-only store changes no file at load: the point is only left out.
  if (!comm_.IsWritable()) return;
  // A failure is logged and not passed on, so one folder that cannot be removed does not stop the
  // loading of the others. Reload leaves the point out of the list either way.
  try {
    point.Clear(reason);
  } catch (const std::exception& e) {
    StoreFilesLog().Write(
        "Внимание! Не удалось очистить контрольную точку. Возможные причины: использование данных к каталоге контрольной точки, вирусная активность."_cp);
    StoreFilesLog().Write(e.what());
  }
}

void TZnSRollBack::Reload() {
  points_.clear();
  for (const auto& [number, name] : ListPointFolders(folder_)) {
    auto point =
        TZnsStorage::Create<TZnSSafePoint>(ConcatPath(folder_, name), comm_, number);
    // Tested before the data: a half-filled point may already hold banks and must still be
    // dropped.
    if (point->IsTemporary()) {
      DropPoint(*point, "Временная/незавершенная точка"_cp);
    } else if (point->HasData()) {
      points_.push_back(std::move(point));
    } else {
      DropPoint(*point, "Пустая точка"_cp);
    }
  }
  TZnSSafePoint* hot = GetHotPoint();
  if (!hot || !hot->HasData()) return;
  // Only the hot point's journal is verified here. The version is corrected only when the records
  // verify but the block is not integral, and the point is then checked again with the corrected
  // journal.
  if (hot->Journal().Verify(true)) {
    if (!hot->Journal().IsIntegral() && comm_.IsWritable()) hot->FixVersion();
    bool emptyOrBroken = false;
    hot->CheckIntegrity(emptyOrBroken);
  } else {
    StoreFilesLog().Write("ВНИМАНИЕ! Файл транзакций содержит ошибку данных! "_cp + hot->GetName());
    // With this mark IntegrityRule refuses the point, and Recover stops at its check of the hot
    // point instead of replaying the journal.
    hot->Journal().SetIntegral(false);
  }
}

TZnSSafePoint* TZnSRollBack::GetHotPoint() const {
  return points_.empty() ? nullptr : points_.back().get();
}

TZnSSafePoint& TZnSRollBack::GetPoint(int32_t index) const {
  if (index < 1 || index > PointCount()) {
    throw EListError(Format("List index out of bounds (%d)", {index}));
  }
  return *points_[static_cast<std::size_t>(index - 1)];
}

TZnSSafePoint& TZnSRollBack::NewPoint() {
  comm_.CheckWritable();
  TZnSSafePoint* hot = GetHotPoint();
  // Counted from the highest number, not from the number of points: with 4 and 5 left the next is
  // 6, so removing old points does not lead to a reused number.
  const int32_t number = hot ? hot->Number() + 1 : 1;
  const std::string folder = ConcatPath(folder_, PointFolderName(Now(), number));
  // The new point is the hot point from here on, even before it is filled. The list holds
  // pointers, so references to the other points stay valid when it grows.
  points_.push_back(TZnsStorage::Create<TZnSSafePoint>(folder, comm_, number));
  return *points_.back();
}

TZnSSafePoint& TZnSRollBack::MakePoint(std::string_view name, TZnsStorage& archive) {
  // Taken before NewPoint, after which the list is no longer empty.
  const bool wasEmpty = points_.empty();
  TZnSSafePoint& point = NewPoint();
  point.SetName(kTempName);
  point.SetTime(Now());
  // The four blocks are copied but no journal: the new point starts with an empty one, so its
  // version is that of the copied data and Append goes on from there.
  archive.ListDat().CopyTo(ckPlain, point.ListDat(), cfClearTarget);
  archive.ObjDat().CopyTo(ckPlain, point.ObjDat(), cfClearTarget);
  archive.Objects().CopyTo(ckPlain, point.Objects(), cfClearTarget);
  archive.Map().CopyTo(ckPlain, point.Map(), cfClearTarget);
  if (wasEmpty) {
    StoreFilesLog().Write("Внимание! Создана первая контрольная точка из существующих данных."_cp);
  }
  point.SetName(name);
  bool emptyOrBroken = false;
  point.CheckIntegrity(emptyOrBroken);
  // The limit may remove points and reload the list: the new point is found again.
  EnforceLimit();
  return *GetHotPoint();
}

void TZnSRollBack::EnforceLimit() {
  if (limit_ == 0 || PointCount() <= limit_) return;
  TZnSSafePoint& oldest = *points_.front();
  // Renamed before it is cleared: if the removal is cut short, the next Reload sees a temporary
  // point and drops the rest. The reference ends with the Reload below.
  oldest.SetName(kTempName);
  oldest.Clear(Format("Превышен заданный лимит=%d"_cp, {limit_}));
  Reload();
}

void TZnSRollBack::CloseHot() {
  if (TZnSSafePoint* hot = GetHotPoint()) hot->CloseAll();
}

void TZnSRollBack::Append(uint32_t id, PCell record, bool ignoreOlder, bool flush) {
  TZnSSafePoint* hot = GetHotPoint();
  if (!hot) RaiseError("нет горячей точки"_cp);
  // A point's journal continues its data: an empty journal takes ids above the data's
  // version only.
  if (int64_t{id} <= hot->GetVersion()) {
    // With the hot point at version 520, id 520 ends here and 521 goes on.
    if (ignoreOlder) return;
    RaiseError("Переданная транзакция младше последней"_cp);
  }
  TZnsTransactBlock& journal = hot->Journal();
  if (journal.TZnSBlock::IsEmpty()) {
    int32_t number = 1;
    // Starts one below the hot point, which is the last index. If the hot point is 4, point 3 has
    // no journal bank and point 2 ends with bank 7, the new bank is 8; if no older point has one,
    // it is 1.
    for (int32_t i = PointCount() - 1; i >= 1; --i) {
      TZnsTransactBlock& older = GetPoint(i).Journal();
      if (TZnStoreBank* last = older.LastBank()) {
        number = older.BankNumberOfFile(last->FileName()) + 1;
        break;
      }
    }
    journal.CreateBank(number);
  }
  journal.Append(id, record, ignoreOlder, flush);
}

TCellPtr TZnSRollBack::FindTransaction(uint32_t id) {
  for (const auto& point : points_) {
    // A journal that ends below the id cannot hold it and is not searched: for id 510 a point
    // ending at 500 is skipped and one ending at 520 is searched.
    if (point->GetLastID() < id) continue;
    if (TCellPtr found = point->Journal().FindByID(id)) return found;
  }
  return nullptr;
}

PCell TZnSRollBack::GetLastTransaction() {
  // Goes back past the hot point, because right after MakePoint its journal is empty and the last
  // record lies in an older point.
  for (auto it = points_.rbegin(); it != points_.rend(); ++it) {
    if (PCell record = (*it)->Journal().GetLastRecord()) return record;
  }
  return nullptr;
}

int32_t TZnSRollBack::GetLastTransactionID() {
  PCell record = GetLastTransaction();
  return record ? static_cast<int32_t>(RecordPropsID(record, CellGetSize(record))) : 0;
}

}  // namespace zn
