/*
 * Keeps numbered bank files in step with a list of bank objects. Scan lists the folder, checks the
 * numbering, opens and tests each file through the kind's factory, then lets the banks finish
 * loading. Byte blocks lay one stream over those banks, with Seek choosing the bank and offset
 * that Read and Write work on; object and map blocks cast the same list to their own bank classes.
 * Because Scan destroys and rebuilds the list, references and pointers to banks taken before it
 * must not be used after it, and CopyBankInto, Clear and Load can all run a scan.
 */
#include "store/standard/ZnsBlocks.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// Each instantiation has the signature of the MakeBank pointer in TZnsBlockKind, so the base class
// can create banks of the right class without knowing it.
template <class T>
std::unique_ptr<TZnStoreBank> MakeBankOf(std::string fileName, TZnsCommunicator& comm) {
  return std::make_unique<T>(std::move(fileName), comm);
}

const TZnsBlockKind kDatKind{"", "dat", &MakeBankOf<TZnDATBank>};

}  // namespace

const TZnsBlockKind TZnsObjDatBlock::kKind{"Objs_", "zna", &MakeBankOf<TZnDATBank>};
const TZnsBlockKind TZnsListDatBlock::kKind{"Lists_", "znl", &MakeBankOf<TZnDATBank>};
const TZnsBlockKind TZnsObjectsBlock::kKind{"Data_", "zno", &MakeBankOf<TZnObjBank>};
const TZnsBlockKind TZnsMapBlock::kKind{"Bnks_", "znc", &MakeBankOf<TZnMapBank>};

// The derived dat blocks override this with kinds of their own that use the same bank class and
// differ in prefix and extension.
const TZnsBlockKind& TZnsDatBlock::Kind() const {
  return kDatKind;
}

// --- TZnSBlock: names ------------------------------------------------------------------

TZnSBlock::TZnSBlock(std::string folder, TZnsCommunicator& comm)
    : folder_(std::move(folder)), comm_(comm) {}

TZnSBlock::~TZnSBlock() = default;

// The fixed width of five digits makes name order equal number order, which the gap check in Scan
// relies on when it compares neighbours.
std::string TZnSBlock::BankFileName(int32_t number) const {
  return IntToStrZero(number, 5) + "." + std::string(GetExtension());
}

std::string TZnSBlock::BankPath(int32_t number) const {
  return ConcatPath(folder_, BankFileName(number));
}

int32_t TZnSBlock::BankNumberOfFile(const TZnsBlockKind& kind, std::string_view fileName) {
  const std::string name = ExtractFileName(fileName);
  // Pos counts from 1 and gives 0 when the prefix is absent. For "Objs_00013.xyz" with prefix
  // "Objs_" it gives 1, so the digits start at 1 + 5 = 6; for "00013.zna" they start at 1. Both
  // give "00013".
  const int at = kind.Prefix.empty() ? 0 : Pos(kind.Prefix, name);
  const int start = at > 0 ? at + static_cast<int>(kind.Prefix.size()) : 1;
  const std::string digits = Copy(name, start, 5);
  // Checked by hand before the conversion, so that a short name or a sign or blank among the five
  // characters is refused rather than left to StrToInt.
  if (digits.size() != 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw EConvertError(Format("'%s' is not a valid integer value", {digits}));
  }
  return StrToInt(digits);
}

bool TZnSBlock::FileBelongs(const TZnsBlockKind& kind, std::string_view fileName) {
  const std::string name = ExtractFileName(fileName);
  std::string ext = ExtractFileExt(name);
  if (!ext.empty()) ext.erase(0, 1);
  if (LowerCase(ext) == LowerCase(kind.Extension)) return true;
  return !kind.Prefix.empty() && Pos(kind.Prefix, name) > 0;
}

// Reads the GUID from the files themselves without building a block or scanning. A folder that
// cannot be listed gives the same empty result as one without a GUID.
std::string TZnSBlock::FindGUIDInFolder(const TZnsBlockKind& kind, std::string_view folder,
                                        TZnsCommunicator& comm) {
  std::vector<TDirEntry> entries;
  if (!ListDirectory(folder, entries)) return {};
  for (const TDirEntry& entry : entries) {
    if (entry.IsDir || !FileBelongs(kind, entry.Name)) continue;
    std::string guid = TZnStoreBank::ReadGUIDOfFile(ConcatPath(folder, entry.Name), comm);
    if (!guid.empty()) return guid;
  }
  return {};
}

// --- TZnSBlock: scanning ---------------------------------------------------------------

void TZnSBlock::Load() {
  Scan();
  if (integral_) return;
  RepairOnLoad();
  Scan();
}

bool TZnSBlock::ListFiles(std::vector<std::string>& names) {
  names.clear();
  if (!DirectoryExists(folder_)) return true;  // a block not made yet has no banks
  std::vector<TDirEntry> entries;
  if (!ListDirectory(folder_, entries)) {
    StoreFilesLog().Write("Не удалось прочитать каталог блока: "_cp + folder_);
    return false;
  }
  // ListDirectory sorts by name without regard to case.
  for (const TDirEntry& entry : entries) {
    if (!entry.IsDir && FileBelongs(entry.Name)) names.push_back(entry.Name);
  }
  return true;
}

// The bare throw passes on the exception being handled with its concrete type; outside a catch
// block it would end the program. On a normal return the caller must leave the bank out of the
// list.
void TZnSBlock::HandleBadFile(const std::string& path, std::string_view deletedText,
                              const std::exception& error) {
  // A file in use by another process is no damage: deleting it would destroy a store
  // that runs.
  if (!comm_.DeleteBadFiles() || dynamic_cast<const EZnBankInUse*>(&error)) throw;
  if (!comm_.IsWritable()) {
    // No load-time repair may change a file of a read-only store: the bank stays on disk
    // and is left out.
    integral_ = false;
    StoreFilesLog().Write("Внимание! Файл завален, оставлен (только чтение): "_cp + path + " (" +
                          error.what() + ")");
    return;
  }
  StoreFilesLog().Write(std::string(deletedText) + path);
  StoreFilesLog().Write(error.what());
  // A file that is already gone counts as deleted; only a file that is there and resists deletion
  // raises.
  if (FileExists(path) && !DeleteFile(path)) RaiseError("not DeleteFile(FileName)");
}

// The bank joins the list only after its GUID, the BankOpened step and its test have all passed,
// so a failure leaves the list as it was.
void TZnSBlock::AddScannedBank(const std::string& name) {
  const std::string path = ConcatPath(folder_, name);
  std::unique_ptr<TZnStoreBank> bank = Kind().MakeBank(path, comm_);
  try {
    comm_.MatchBaseGUID(bank->GetGUID());
    BankOpened(*bank);
  } catch (const std::exception& e) {
    // The bank object goes first, so that it no longer stands on the file when HandleBadFile
    // deletes it.
    bank.reset();
    HandleBadFile(path, "Внимание! Файл завален, удаляется: "_cp, e);
    return;
  }
  try {
    bank->Test();
  } catch (const std::exception& e) {
    bank.reset();
    HandleBadFile(path, "Внимание! Файл не прошел тест, удаляется: "_cp, e);
    return;
  }
  banks_.push_back(std::move(bank));
}

// The version starts at 0 in Scan and only rises here, so an open mark of -1 never lowers it:
// saved values 7, -1 and 9 give version 9 and a block that is not integral.
void TZnSBlock::LoadBanks() {
  for (const auto& bank : banks_) {
    if (!bank->AfterLoad()) integral_ = false;
    const int32_t saved = bank->GetSavedValue();
    version_ = std::max(version_, saved);
    if (saved == kSavedValueOpen) integral_ = false;
  }
  AfterScan();
}

// Starts from an integral, empty state, and each step can only take the integral mark away.
// Failures in listing, numbering or LoadBanks are logged and swallowed; only errors from
// AddScannedBank reach the caller.
void TZnSBlock::Scan() {
  banks_.clear();
  integral_ = true;
  version_ = 0;
  std::vector<std::string> names;
  try {
    if (!ListFiles(names)) {
      integral_ = false;
      return;
    }
    for (std::size_t i = 1; i < names.size(); ++i) {
      // Files 00001, 00002, 00004 fail at the last pair, since 4 is not 2 + 1; the banks are still
      // opened afterwards. The first number need not be 1. A name without a valid number raises
      // here, which ends the scan with no banks.
      if (BankNumberOfFile(names[i]) != BankNumberOfFile(names[i - 1]) + 1) integral_ = false;
    }
  } catch (const std::exception& e) {
    StoreFilesLog().Write(e.what());
    integral_ = false;
    return;
  }
  // A bank that cannot be opened or fails its test fails the scan, unless the
  // delete-bad-files flag is set.
  try {
    for (const std::string& name : names) AddScannedBank(name);
  } catch (...) {
    integral_ = false;
    // The banks added before the failure stay in the list, marked as not integral.
    throw;
  }
  try {
    LoadBanks();
  } catch (const std::exception& e) {
    StoreFilesLog().Write(e.what());
    integral_ = false;
  }
}

// --- TZnSBlock: banks ------------------------------------------------------------------

TZnStoreBank& TZnSBlock::GetBank(int32_t index) const {
  if (index < 1 || index > BankCount()) {
    throw EListError(Format("List index out of bounds (%d)", {index}));
  }
  return *banks_[static_cast<std::size_t>(index - 1)];
}

TZnStoreBank* TZnSBlock::LastBank() const {
  return banks_.empty() ? nullptr : banks_.back().get();
}

bool TZnSBlock::AnyModified() const {
  return std::any_of(banks_.begin(), banks_.end(),
                     [](const std::unique_ptr<TZnStoreBank>& bank) { return bank->IsModified(); });
}

void TZnSBlock::TouchLast() {
  if (TZnStoreBank* last = LastBank()) last->Touch();
}

void TZnSBlock::EnsureBank() {
  if (IsEmpty()) NewBank();
}

std::unique_ptr<TZnStoreBank> TZnSBlock::MakeBank(int32_t number) const {
  std::unique_ptr<TZnStoreBank> bank = Kind().MakeBank(BankPath(number), comm_);
  bank->CreateIfMissing();
  return bank;
}

TZnStoreBank& TZnSBlock::NewBank() {
  // The number follows the last file name, not the count: a block holding only 00003 and 00004
  // gets 00005 next.
  const int32_t number = IsEmpty() ? 1 : BankNumberOfFile(LastBank()->FileName()) + 1;
  return NewBankNumbered(number);
}

// The list owns the bank through a pointer, so the returned reference survives later additions,
// though not a scan. BankCreated runs when the file exists and the bank is already in the list.
TZnStoreBank& TZnSBlock::NewBankNumbered(int32_t number) {
  banks_.push_back(MakeBank(number));
  TZnStoreBank& bank = *banks_.back();
  BankCreated(bank);
  return bank;
}

TZnStoreBank* TZnSBlock::FindBank(std::string_view fileName) const {
  for (const auto& bank : banks_) {
    if (ExtractFileName(bank->FileName()) == fileName) return bank.get();
  }
  return nullptr;
}

// Passes the value to each bank but keeps the bank objects in the list.
void TZnSBlock::CloseAll(int32_t value) {
  for (const auto& bank : banks_) bank->Close(value);
}

void TZnSBlock::Clear() {
  // Checked before anything is closed or deleted, so a refused call leaves the banks as they were.
  comm_.CheckWritable();
  CloseAll(0);
  // The bank objects are released before their files are deleted. The list of files is then read
  // from the folder, so files that never became banks, such as ones left out by a scan, go too.
  banks_.clear();
  std::vector<std::string> names;
  if (!ListFiles(names)) RaiseError("Не удалось прочитать каталог блока: "_cp + folder_);
  for (const std::string& name : names) {
    const std::string path = ConcatPath(folder_, name);
    if (!DeleteFile(path)) RaiseError("not DeleteFile(FileName)");
    StoreFilesLog().Write("Удален файл: "_cp + path);
  }
  Scan();
}

std::string TZnSBlock::GetGUID() {
  if (IsEmpty()) return comm_.MatchBaseGUID({});
  return GetBank(1).GetGUID();
}

// --- TZnSBlock: copies -----------------------------------------------------------------

void TZnSBlock::CopyTo(int32_t copyKind, TZnSBlock& target, int32_t flags) {
  if (flags & cfClearTarget) target.Clear();
  if (flags & cfDropCrashed) {
    bool deleted = false;
    for (int32_t i = 1; i <= target.BankCount(); ++i) {
      TZnStoreBank& bank = target.GetBank(i);
      if (bank.GetSavedValue() == kSavedValueOpen) {
        bank.Delete();
        deleted = true;
      }
    }
    // Scanned only after the loop, because a scan inside it would rebuild the list being walked.
    if (deleted) target.Scan();
  }
  if (flags & cfDropMissing) {
    bool deleted = false;
    for (int32_t i = 1; i <= target.BankCount(); ++i) {
      TZnStoreBank& bank = target.GetBank(i);
      // The search is in this block, the source; the loop walks the target.
      if (!FindBank(ExtractFileName(bank.FileName()))) {
        StoreFilesLog().Write("Удаляется отсутствующий целевой банк: "_cp + bank.FileName());
        bank.Delete();
        deleted = true;
      }
    }
    if (deleted) target.Scan();
  }
  for (int32_t i = 1; i <= BankCount(); ++i) {
    target.CopyBankInto(copyKind, GetBank(i), (flags & cfOnlyNewer) != 0);
  }
}

void TZnSBlock::CopyBankInto(int32_t copyKind, TZnStoreBank& source, bool onlyNewer) {
  const std::string name = ExtractFileName(source.FileName());
  if (TZnStoreBank* existing = FindBank(name)) {
    // Equal counters count as up to date: with 12 in the target, a source at 12 is skipped and one
    // at 13 is copied. A skipped bank also skips the scan.
    if (onlyNewer && existing->GetModCount() >= source.GetModCount()) return;
    existing->Delete();
  }
  // This bank is kept apart from the list, which still holds the deleted one until Scan rebuilds
  // it. BankCreated comes before CopyFrom, so the block's initial fields are set before the
  // source's content is copied in.
  std::unique_ptr<TZnStoreBank> bank = Kind().MakeBank(ConcatPath(folder_, name), comm_);
  bank->CreateIfMissing();
  BankCreated(*bank);
  bank->CopyFrom(source, copyKind);
  // Released before Scan opens the same file through a new bank object.
  bank.reset();
  Scan();
}

// --- TZnsBytesBlock --------------------------------------------------------------------

TZnBytesBank& TZnsBytesBlock::BytesBank(int32_t index) const {
  // The cast is unchecked: it relies on the block's Kind making banks derived from TZnBytesBank.
  return static_cast<TZnBytesBank&>(GetBank(index));
}

void TZnsBytesBlock::RecountSize() {
  totalSize_ = 0;
  for (const auto& bank : banks_) totalSize_ += bank->GetDataSize();
}

// The old position refers to banks that the scan has replaced, so it is dropped; 0 is no valid
// bank index.
void TZnsBytesBlock::AfterScan() {
  currentBank_ = 0;
  currentOffset_ = 0;
  RecountSize();
}

// Walks the banks, taking each one's data size off the position. With a capacity of 100 and banks
// of 100 and 40 bytes, position 120 leaves 20 after bank 1 and selects bank 2 at offset 20. Sizes
// changed here while growing reach totalSize_ only when RecountSize runs, as Write does at its
// end.
bool TZnsBytesBlock::Seek(bool grow, bool raiseMissing, int64_t position) {
  const int64_t capacity = Communicator().BankCapacity();
  int64_t rest = position;
  for (int32_t i = 1; i <= BankCount(); ++i) {
    const int64_t size = GetBank(i).GetDataSize();
    // An empty bank at the position is taken only for writing: it holds nothing to read.
    if (rest < size || (grow && rest == 0 && size < capacity)) {
      currentBank_ = i;
      currentOffset_ = rest;
      return true;
    }
    rest -= size;
  }
  if (!grow) {
    if (raiseMissing) RaiseError("Невозможно осуществить позиционирование в файле"_cp);
    return false;
  }
  // The position lies rest bytes beyond the end: fill the last bank, then new ones.
  if (TZnStoreBank* last = LastBank()) {
    const int64_t room = capacity - last->GetDataSize();
    // The offset may lie beyond the bank's data, whose size is not changed here; the write that
    // follows has to extend it. With banks of 100 and 40 and a capacity of 100, position 150
    // leaves rest 10 and gives bank 2, offset 50.
    if (room > 0 && rest < room) {
      currentBank_ = BankCount();
      currentOffset_ = last->GetDataSize() + rest;
      return true;
    }
    if (room > 0) {
      last->SetDataSize(capacity);
      rest -= room;
    }
  }
  // From the same banks, position 250 leaves rest 110; filling bank 2 takes 60, and the new bank 3
  // is selected at offset 50. A rest of exactly the capacity fills one more bank and selects
  // offset 0 of the next.
  for (;;) {
    TZnStoreBank& bank = NewBank();
    if (rest < capacity) {
      currentBank_ = BankCount();
      currentOffset_ = rest;
      return true;
    }
    bank.SetDataSize(capacity);
    rest -= capacity;
  }
}

// Reads bank by bank until the length is met or Seek finds no data. With banks of 100 and 40
// bytes, 80 bytes from position 90 come as 10 from bank 1, 40 from bank 2 and 30 zeros. Seek
// without grow selects an offset below the bank's data size, so each pass moves forward.
void TZnsBytesBlock::Read(void* buffer, int64_t length, int64_t position) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (length > 0 && Seek(false, false, position)) {
    TZnBytesBank& bank = BytesBank(currentBank_);
    const int64_t n = std::min(length, bank.GetDataSize() - currentOffset_);
    bank.ReadAt(out, static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)), currentOffset_);
    const int64_t done = std::min<int64_t>(n, INT32_MAX);
    out += done;
    position += done;
    length -= done;
  }
  if (length > 0) std::memset(out, 0, static_cast<std::size_t>(length));
}

// Splits the data at bank capacity, not at the present data size: with a capacity of 100, 80 bytes
// at position 90 go as 10 and 70, and the answer is 170. A length of 0 makes no bank and answers
// the position unchanged.
int64_t TZnsBytesBlock::Write(const void* buffer, int64_t length, int64_t position) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  const int64_t capacity = Communicator().BankCapacity();
  while (length > 0) {
    Seek(true, true, position);
    TZnBytesBank& bank = BytesBank(currentBank_);
    const int64_t n = std::min({length, capacity - currentOffset_, int64_t{INT32_MAX}});
    bank.WriteAt(in, static_cast<int32_t>(n), currentOffset_);
    bank.Flush();
    in += n;
    position += n;
    length -= n;
  }
  RecountSize();
  return position;
}

// --- TZnsObjectsBlock ------------------------------------------------------------------

TZnObjBank& TZnsObjectsBlock::ObjBank(int32_t index) const {
  return static_cast<TZnObjBank&>(GetBank(index));
}

// The communicator splits the address into bank and cluster. A bank outside the list raises
// EListError through GetBank, unlike in ReadPrefixAt, which answers false.
TCellPtr TZnsObjectsBlock::ReadObject(uint32_t address) {
  if (address == 0) return nullptr;
  const TZnsCommunicator& comm = Communicator();
  return ReadRecordAt(comm.BankOfAddress(address), comm.ClusterOfAddress(address));
}

TCellPtr TZnsObjectsBlock::ReadRecordAt(int32_t bank, int32_t cluster) {
  return ObjBank(bank).ReadRecord(cluster);
}

bool TZnsObjectsBlock::ReadPrefixAt(int32_t bank, int32_t cluster, TZnPrefix& prefix) {
  // Tested before ObjBank, which would raise for such an index.
  if (bank < 1 || bank > BankCount()) return false;
  TZnObjBank& objBank = ObjBank(bank);
  if (!objBank.IsValidCluster(cluster)) return false;
  objBank.ReadPrefix(cluster, prefix);
  return true;
}

bool TZnsObjectsBlock::ReadPrefixOf(uint32_t address, TZnPrefix& prefix, bool raiseMissing) {
  const TZnsCommunicator& comm = Communicator();
  if (ReadPrefixAt(comm.BankOfAddress(address), comm.ClusterOfAddress(address), prefix)) {
    return true;
  }
  if (raiseMissing) RaiseError("Заголовок объекта не прочитан"_cp);
  return false;
}

int64_t TZnsObjectsBlock::GetUsableClusters(int32_t bank) {
  return ObjBank(bank).GetUsableClusters();
}

void TZnsObjectsBlock::WriteObjectAt(int32_t bank, int32_t cluster, uint32_t expectedChecksum,
                                     uint32_t id, PCell cell) {
  WriteObjectAt(bank, cluster, expectedChecksum, id, cell, CellObjSize(cell));
}

void TZnsObjectsBlock::WriteObjectAt(int32_t bank, int32_t cluster, uint32_t expectedChecksum,
                                     uint32_t id, PCell cell, int32_t size) {
  ObjBank(bank).WriteRecordOfSize(cell, size, cluster, expectedChecksum, id);
  // Counted after the write has returned, so a write that raises is not counted. The count belongs
  // to the block object and is not reset by a scan.
  if (++recordsWritten_ % 1000 == 0) {
    StoreFilesLog().Write(Format("итераций записи=%d"_cp, {recordsWritten_}));
  }
}

void TZnsObjectsBlock::WritePrefixAt(int32_t bank, int32_t cluster, const TZnPrefix& prefix) {
  ObjBank(bank).WritePrefix(cluster, prefix);
  ++prefixesWritten_;
}

// --- TZnsMapBlock ----------------------------------------------------------------------

TZnMapBank& TZnsMapBlock::MapBank(int32_t index) const {
  return static_cast<TZnMapBank&>(GetBank(index));
}

// Reached from NewBankNumbered and from CopyBankInto, so the geometry is set on each bank made by
// either path.
void TZnsMapBlock::BankCreated(TZnStoreBank& bank) {
  auto& map = static_cast<TZnMapBank&>(bank);
  map.SetStoredClusterSize(Communicator().ClusterSize());
  map.SetStoredClustersPerBank(Communicator().ClustersPerBank());
}

int32_t TZnsMapBlock::GetSaveCounter() {
  return IsEmpty() ? 0 : MapBank(BankCount()).GetSaveCounter();
}

int32_t TZnsMapBlock::GetStoredClusterSize() {
  return IsEmpty() ? 0 : MapBank(BankCount()).GetStoredClusterSize();
}

int32_t TZnsMapBlock::GetStoredClustersPerBank() {
  return IsEmpty() ? 0 : MapBank(BankCount()).GetStoredClustersPerBank();
}

int32_t TZnsMapBlock::GetDataBankCount() {
  return IsEmpty() ? 0 : MapBank(1).GetDataBankCount();
}

int32_t TZnsMapBlock::GetObjDatBankCount() {
  return IsEmpty() ? 0 : MapBank(1).GetObjDatBankCount();
}

int32_t TZnsMapBlock::GetListDatBankCount() {
  return IsEmpty() ? 0 : MapBank(1).GetListDatBankCount();
}

void TZnsMapBlock::SetDataBankCount(int32_t count) {
  // Without it MapBank(1) would raise on an empty block. A bank made here passes through
  // BankCreated and so carries the geometry before the count is set.
  EnsureBank();
  MapBank(1).SetDataBankCount(count);
}

void TZnsMapBlock::SetObjDatBankCount(int32_t count) {
  EnsureBank();
  MapBank(1).SetObjDatBankCount(count);
}

void TZnsMapBlock::SetListDatBankCount(int32_t count) {
  EnsureBank();
  MapBank(1).SetListDatBankCount(count);
}

}  // namespace zn
