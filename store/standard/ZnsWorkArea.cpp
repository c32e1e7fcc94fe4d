/*
 * Keeps the DAT and the map in memory while the store runs and turns object ids into records in
 * the object data banks. Load fills both tables from their blocks and then permits optimisation; a
 * read looks up the address in the DAT and fetches the record there. A write picks a place, stores
 * the record, repoints the DAT and credits vacated clusters to the map, while a free clears the
 * DAT entry and credits the map. Flush writes changed tables back and closes the banks. Writing,
 * choosing the boiling bank and touching the tails nest, so they share one recursive lock.
 */
#include "store/standard/ZnsWorkArea.h"

#include <algorithm>
#include <limits>

#include "foundation/Errors.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// The DAT arrays grow by this many entries at least.
constexpr uint32_t kDatGrowth = 100000;

// The 32-bit little-endian entries of a byte stream, in order.
void ReadEntries(TZnsBytesBlock& block, std::vector<uint32_t>& entries) {
  if (entries.empty()) return;
  std::vector<uint8_t> bytes(entries.size() * 4);
  block.Read(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = GetU32(bytes.data() + 4 * i);
}

// Writes the first count entries from offset 0; count must not exceed entries.size().
void WriteEntries(TZnsBytesBlock& block, const std::vector<uint32_t>& entries, std::size_t count) {
  std::vector<uint8_t> bytes(count * 4);
  for (std::size_t i = 0; i < count; ++i) PutU32(bytes.data() + 4 * i, entries[i]);
  block.Write(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
}

// Entries a byte stream of that size holds; a stream too long for 32-bit indexes is
// refused before anything is allocated.
std::size_t EntryCountOf(int64_t totalSize) {
  // One to three trailing bytes are dropped: 4003 bytes give 1000 entries.
  const int64_t count = totalSize / 4;
  if (count > int64_t{std::numeric_limits<uint32_t>::max()}) {
    RaiseErrorFmt("Таблица хранилища слишком велика: %d байт"_cp, {totalSize});
  }
  return static_cast<std::size_t>(count);
}

}  // namespace

// --- TZnsDatTable ----------------------------------------------------------------------

uint32_t TZnsDatTable::IndexOf(uint32_t id) {
  return IdoSlot(id);
}

uint32_t TZnsDatTable::Get(uint32_t id) const {
  const uint32_t index = IndexOf(id);
  const TArray& array = ArrayOf(id);
  // The vector may be longer than inUse because Set grows it ahead of need. Rejecting index 0 also
  // keeps index - 1 from wrapping.
  if (index == 0 || index > array.inUse) return 0;
  return array.entries[index - 1];
}

void TZnsDatTable::Set(uint32_t id, uint32_t address) {
  const uint32_t index = IndexOf(id);
  if (index == 0) RaiseError("TZnsDatTable.Set: нулевой идентификатор"_cp);
  // An unchanged address neither marks the array for saving nor grows it, so clearing an id beyond
  // the entries in use costs nothing.
  if (Get(id) == address) return;
  TArray& array = ArrayOf(id);
  if (index > array.entries.size()) {
    // An empty array asked for index 5 gets 100000 entries; one of 100000 asked for index 250000
    // gets exactly 250000. New entries are 0, meaning no place.
    array.entries.resize(std::max<std::size_t>(index, array.entries.size() + kDatGrowth), 0);
  }
  array.entries[index - 1] = address;
  // Clearing an entry does not lower inUse, so Save still writes that zero over the old address on
  // disk.
  array.inUse = std::max(array.inUse, index);
  array.changed = true;
}

void TZnsDatTable::LoadArray(TArray& array, TZnsDatBlock& block) {
  array.entries.assign(EntryCountOf(block.TotalSize()), 0);
  // Every loaded entry counts as in use, zeros included, since the stream does not tell which was
  // the last one set.
  array.inUse = static_cast<uint32_t>(array.entries.size());
  array.changed = false;
  ReadEntries(block, array.entries);
}

void TZnsDatTable::SaveArray(const TArray& array, TZnsDatBlock& block) {
  if (array.inUse == 0) return;
  WriteEntries(block, array.entries, array.inUse);
}

void TZnsDatTable::Load(TZnsObjDatBlock& objDat, TZnsListDatBlock& listDat) {
  TZnsProgress progress(comm_, "Загрузка DAT"_cp);
  LoadArray(lists_, listDat);
  LoadArray(objects_, objDat);
}

void TZnsDatTable::Save(TZnsObjDatBlock& objDat, TZnsListDatBlock& listDat) {
  TZnsProgress progress(comm_, "Сохранение DAT"_cp);
  SaveArray(lists_, listDat);
  SaveArray(objects_, objDat);
}

// --- TZnsMapTable ----------------------------------------------------------------------

uint32_t TZnsMapTable::Get(int32_t bank) const {
  // Bank numbers start at 1; ruling out lower ones first keeps bank - 1 a valid index.
  if (bank < 1 || static_cast<std::size_t>(bank) > entries_.size()) return 0;
  return entries_[static_cast<std::size_t>(bank - 1)];
}

void TZnsMapTable::Set(int32_t bank, uint32_t freeClusters) {
  if (bank < 1) RaiseErrorFmt("TZnsMapTable.Set: банк %d"_cp, {bank});
  if (Get(bank) == freeClusters) return;
  // Grows only as far as this bank; banks skipped on the way get 0 free clusters.
  if (static_cast<std::size_t>(bank) > entries_.size()) entries_.resize(bank, 0);
  entries_[static_cast<std::size_t>(bank - 1)] = freeClusters;
  changed_ = true;
}

void TZnsMapTable::Add(int32_t bank, int64_t clusters) {
  // The sum is taken in 64 bits and clamped before narrowing: 5 free clusters plus -8 gives 0
  // instead of wrapping to a huge count.
  const int64_t value = std::clamp<int64_t>(int64_t{Get(bank)} + clusters, 0,
                                            std::numeric_limits<uint32_t>::max());
  Set(bank, static_cast<uint32_t>(value));
}

void TZnsMapTable::Load(TZnsMapBlock& map) {
  entries_.assign(EntryCountOf(map.TotalSize()), 0);
  changed_ = false;
  ReadEntries(map, entries_);
}

void TZnsMapTable::Save(TZnsMapBlock& map) {
  if (entries_.empty()) return;
  WriteEntries(map, entries_, entries_.size());
}

uint32_t TZnsMapTable::ReadEntry(TZnsMapBlock& map, int32_t bank) {
  if (bank < 1) return 0;
  uint8_t bytes[4];
  // Reads four bytes at the entry's own offset, byte 8 for bank 3, without using the table in
  // memory.
  map.Read(bytes, 4, int64_t{bank - 1} * 4);
  return GetU32(bytes);
}

// --- TZnsWorkArea: life ------------------------------------------------------------------

TZnsWorkArea::TZnsWorkArea(std::string folder, TZnsCommunicator& comm)
    : TZnsStorage(std::move(folder), comm), dat_(comm) {}

TZnsWorkArea::~TZnsWorkArea() {
  // The optimiser's thread works on the tables and the lock, so it must end before the members are
  // destroyed.
  StopOptimizer();
}

std::string TZnsWorkArea::GetCaption() {
  return "Рабочая область"_cp;
}

std::string TWorkAreaArchive::GetCaption() {
  return "Архив рабочей области"_cp;
}

void TZnsWorkArea::Load() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  dat_.Load(ObjDat(), ListDat());
  mapTable_.Load(Map());
  ResetOptimizerPositions();
  tailsTouched_.store(false);
  // Raised last, so the flag never announces tables that are still being loaded.
  optimizationAllowed_.store(true);
}

void TZnsWorkArea::Flush() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Lowered before SetBoilingBank, which wakes the optimiser when the bank changes.
  optimizationAllowed_.store(false);
  SetBoilingBank(0);
  ResetOptimizerPositions();
  // A change in either array saves both.
  if (dat_.Changed()) dat_.Save(ObjDat(), ListDat());
  if (mapTable_.Changed()) mapTable_.Save(Map());
  // A read-only store has changed nothing, and its map's counts hold (it started only
  // from an integral area).
  if (Communicator().IsWritable()) {
    // Read after the DAT is saved, so that a bank added by saving is counted, and set before the
    // map's banks are closed below.
    Map().SetDataBankCount(Objects().BankCount());
    Map().SetObjDatBankCount(ObjDat().BankCount());
    Map().SetListDatBankCount(ListDat().BankCount());
  }
  const int32_t version = Communicator().DBVersion();
  ListDat().CloseAll(version);
  ObjDat().CloseAll(version);
  Objects().CloseAll(version);
  Map().CloseAll(version);
  ListDat().Scan();
  ObjDat().Scan();
  Objects().Scan();
  Map().Scan();
  tailsTouched_.store(false);
}

int32_t TZnsWorkArea::BankCount() const {
  return ListDat().BankCount() + ObjDat().BankCount() + Objects().BankCount() +
         Map().BankCount();
}

uint32_t TZnsWorkArea::FreeClusters(int32_t bank) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return mapTable_.Get(bank);
}

// --- TZnsWorkArea: objects ---------------------------------------------------------------

TCellPtr TZnsWorkArea::ReadObj(uint32_t id) {
  // Held over both the lookup and the read, so the optimiser cannot move the record in between.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const uint32_t address = dat_.Get(id);
  if (address == 0) return nullptr;
  return Objects().ReadObject(address);
}

bool TZnsWorkArea::HasPlace(uint32_t id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return dat_.Get(id) != 0;
}

void TZnsWorkArea::WriteObj(uint32_t id, PCell cell) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  TZnsCommunicator& comm = Communicator();
  TZnsObjectsBlock& objects = Objects();
  uint32_t address = dat_.Get(id);
  const int32_t size = CellObjSize(cell);
  // The prefix takes room in the record's clusters too, so it is counted with the cell.
  const int32_t need = comm.ClustersForBytes(int64_t{size} + kPrefixSize);
  int32_t oldBank = 0;
  int64_t freed = 0;          // clusters of bank oldBank that become free
  int32_t tailCluster = 0;    // the first cluster of a free run left after the record
  int32_t tailLength = 0;
  if (address != 0) {
    oldBank = comm.BankOfAddress(address);
    const int32_t cluster = comm.ClusterOfAddress(address);
    TZnPrefix prefix;
    // The old length must be read before the new record overwrites this prefix. It decides whether
    // the record may stay and how many clusters come free.
    objects.ReadPrefixOf(address, prefix, true);
    const int32_t old = comm.ClustersOfRecord(prefix);
    const bool mayStay = objects.GetBank(oldBank).IsModified() || oldBank == boilingBank_;
    if (!mayStay || need > old) {
      freed = comm.ClippedRun(cluster, old);
      address = 0;
    } else if (need < old) {
      tailCluster = cluster + need;
      tailLength = old - need;
      freed = comm.ClippedRun(tailCluster, tailLength);
    }
  }
  if (address == 0) {
    EnsureBoilingBank();
    // Clusters are numbered from 1, so a bank holding 40 takes the record at 41 and an empty one
    // at 1.
    const int64_t next = objects.ObjBank(boilingBank_).GetClusterCount() + 1;
    address = comm.Address(boilingBank_, static_cast<int32_t>(next));
  }
  objects.WriteObjectAt(comm.BankOfAddress(address), comm.ClusterOfAddress(address), 0, id, cell,
                        size);
  // If the write of an appended record raises, this line is not reached and the DAT still leads to
  // the old record.
  dat_.Set(id, address);
  if (tailLength > 0) {
    // Gives the leftover clusters a prefix of their own; otherwise bytes of the old record would
    // stand where the next prefix is expected.
    objects.WritePrefixAt(oldBank, tailCluster, FreeRunPrefix(static_cast<uint32_t>(tailLength)));
  }
  if (freed > 0) {
    mapTable_.Add(oldBank, freed);
    if (QualifiesForPacking(oldBank)) WakeOptimizer();
  }
  TouchTails();
}

void TZnsWorkArea::FreeObj(uint32_t id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const uint32_t address = dat_.Get(id);
  // A repeated free only logs a warning. Going on would credit the same clusters to the map twice.
  if (address == 0) {
    StoreFilesLog().Write(
        Format("Warning. Освобождение дескриптора %d. Размещение объекта уже = 0."_cp, {id}));
    return;
  }
  TZnsCommunicator& comm = Communicator();
  TZnPrefix prefix;
  Objects().ReadPrefixOf(address, prefix, true);
  const int32_t bank = comm.BankOfAddress(address);
  dat_.Set(id, 0);
  // The record stays on disk as a stale record: free space for the optimiser.
  mapTable_.Add(bank, comm.ClippedRun(comm.ClusterOfAddress(address), comm.ClustersOfRecord(prefix)));
}

void TZnsWorkArea::TouchTails() {
  // Once per run: a tail bank stays open for writing until the stop, and a new object
  // data bank is made open for writing.
  if (tailsTouched_.load()) return;
  // WriteObj calls this with the lock already held, which works because the mutex is recursive.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Map().TouchLast();
  ListDat().TouchLast();
  Objects().TouchLast();
  // Set last, so that if one of the touches raises, the next call tries again.
  tailsTouched_.store(true);
}

// --- TZnsWorkArea: the boiling bank ------------------------------------------------------

void TZnsWorkArea::EnsureBoilingBank() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  TZnsObjectsBlock& objects = Objects();
  const int64_t capacity = Communicator().BankCapacity();
  // The range test comes first because the number is 0 after a flush, and GetBank must not be
  // asked for such a bank.
  if (boilingBank_ >= 1 && boilingBank_ <= objects.BankCount() &&
      objects.GetBank(boilingBank_).GetDataSize() < capacity) {
    return;
  }
  // Takes the lowest-numbered bank with room; the size of the record to be written plays no part
  // in the choice.
  for (int32_t bank = 1; bank <= objects.BankCount(); ++bank) {
    // With no target its bank is 0, so no bank is skipped.
    if (bank == target_.Bank) continue;
    if (objects.GetBank(bank).GetDataSize() < capacity) {
      SetBoilingBank(bank);
      return;
    }
  }
  objects.NewBank();
  // The new bank is the last one, so the count is its number.
  SetBoilingBank(objects.BankCount());
}

void TZnsWorkArea::SetBoilingBank(int32_t bank) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (boilingBank_ == bank) return;
  boilingBank_ = bank;
  StoreFilesLog().Write("Кипящий банк теперь -> "_cp + IntToStr(bank));
  // The bank that has just stopped boiling may now be a candidate for packing, so the optimiser is
  // asked to look again.
  WakeOptimizer();
}

}  // namespace zn
