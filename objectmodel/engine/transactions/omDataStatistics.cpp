/*
 * Turns the counters of the running object service into a tree of named integers for display. Each
 * refresh asks the source for the service again, stores its counts in fixed items, then picks a
 * filler by the service's dynamic type; the filler returns a detached group that replaces the
 * previous detail group. One statistics group at a time hangs under the global root, which owns
 * it, while gStatistics is a plain pointer used to find it again. Adding and removing must
 * therefore change the root and the pointer together.
 */
#include "objectmodel/engine/transactions/omDataStatistics.h"

#include <string_view>
#include <utility>

#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "store/local/PersonalObjectService.h"
#include "store/service/Counters.h"
#include "store/service/EnterpriseObjectService.h"

namespace zn {

namespace {

constexpr int32_t kKb = 1024;
constexpr int32_t kMb = 1048576;

// The group added to the root by AddServiceStatistics; the root owns it.
TServiceTracedValues* gStatistics = nullptr;

// The parent takes ownership and the reference points at its item, so it is good only while the
// parent keeps that item. The downcast holds because the object added is made right here.
TTracedValueGroup& AddGroup(TTracedValueGroup& parent, std::string_view name) {
  return static_cast<TTracedValueGroup&>(
      *parent.Add(std::make_unique<TTracedValueGroup>(name)));
}

// The items hold signed 32-bit values, so an unsigned figure above 2147483647 shows as negative:
// 4294967295 becomes -1.
int32_t AsInt(uint32_t value) {
  return static_cast<int32_t>(value);
}

// A counter the service may not have made yet counts 0.
int32_t ValueOf(const std::unique_ptr<counters::TCounter>& counter) {
  return counter ? counter->Value() : 0;
}

// Memory counters are shown in whole megabytes, rounded down: 5767168 bytes give 5, and less than
// 1048576 gives 0. A counter not made yet gets no line at all, because its label is read from the
// counter itself.
void FillCache(TTracedValueGroup& group, TCache& cache) {
  for (const auto* memory : {&cache.Total, &cache.FreeArena, &cache.UsedArena, &cache.UsedHeap}) {
    if (*memory) group.AddInteger((*memory)->Name + " (Мб)"_cp, ValueOf(*memory) / kMb);
  }
  for (const auto* blocks :
       {&cache.ArenaRefusals, &cache.FreeBlocks, &cache.UsedBlocks, &cache.AllBlocks}) {
    if (*blocks) group.AddInteger((*blocks)->Name, ValueOf(*blocks));
  }
}

void FillCellTable(TTracedValueGroup& group, controlaccess::TControlAccessTable& cells) {
  if (counters::TCounter* dynamic = cells.DynamicCells())
    group.AddInteger(dynamic->Name, dynamic->Value());
  // The three counts are copied out under one lock, so they belong to the same moment, and the
  // section is free again before the items are added.
  uint32_t free = 0, unusedObjects = 0, unusedClean = 0;
  {
    // The chains change under the section; their counts are plain fields.
    controlaccess::TSectionLock lock(cells.Section());
    free = cells.FreeCount();
    unusedObjects = cells.UnusedObjectCount();
    unusedClean = cells.UnusedCleanCount();
  }
  group.AddInteger("Статические Ячейки.Свободные"_cp, AsInt(free));
  group.AddInteger("Статические Ячейки.Объекты на вытеснение"_cp, AsInt(unusedObjects));
  group.AddInteger("Статические Ячейки.Ячейки на вытеснение"_cp, AsInt(unusedClean));
}

// The ring entries shown: the oldest and the current one, those between them, and every
// entry while the ring has wrapped round.
bool Listed(int32_t i, int32_t base, int32_t last) {
  // With base 3 and last 6, entries 3 to 6 are listed. With base 6 and last 3 the ring has wrapped
  // and each index passes, 4 and 5 included. When both are equal only that one entry passes.
  if (i == base || i == last) return true;
  if (base < last) return base < i && i < last;
  return base != last;
}

}  // namespace

// --- TServiceTracedValues ------------------------------------------------------------

TServiceTracedValues::TServiceTracedValues(TObjServiceSource source)
    : TTracedValueGroup("Сервис данных"_cp),
      AllStates(AddInteger("Всего открытых состояний"_cp, 0)),
      ReadStates(AddInteger("Состояний чтения"_cp, 0)),
      WriteStates(AddInteger("Состояний записи"_cp, 0)),
      TempStates(AddInteger("Состояний временных"_cp, 0)),
      LiveAccesses(AddInteger("Ячеек доступа актуальных"_cp, 0)),
      CreatedAccesses(AddInteger("Обращений к ячейкам"_cp, 0)),
      source_(std::move(source)) {}

void TServiceTracedValues::Refresh() {
  TTracedValueGroup::Refresh();
  TCustomObjService* service = source_ ? source_() : nullptr;
  TempStates->Value = service ? service->OpenTempStates.load() : 0;
  WriteStates->Value = service ? service->OpenWriteStates.load() : 0;
  ReadStates->Value = service ? service->OpenReadStates.load() : 0;
  LiveAccesses->Value = gObjAccessLiveCount.load();
  CreatedAccesses->Value = gObjAccessCreatedCount.load();
  // Summed from the three values just stored instead of reading the atomics again, so the total
  // agrees with the lines shown even while other threads open and close states.
  AllStates->Value = TempStates->Value + WriteStates->Value + ReadStates->Value;

  std::unique_ptr<TTracedValueGroup> detail;
  // A null service fails both casts, as does a service of another kind; detail then stays null and
  // the call below only takes the old group away.
  if (auto* enterprise = dynamic_cast<TEnterpriseObjectService*>(service)) {
    detail = FillEnterprise(*enterprise);
  } else if (auto* personal = dynamic_cast<TPersonalObjectService*>(service)) {
    detail = FillPersonal(*personal);
  }
  SetDetailGroup(std::move(detail));
}

// The old item is removed while detail_ still points at it, since the pointer is overwritten next.
// A pointer obtained from DetailGroup() is thus good only until the next refresh.
void TServiceTracedValues::SetDetailGroup(std::unique_ptr<TTracedValueGroup> group) {
  Remove(detail_);
  detail_ = group ? static_cast<TTracedValueGroup*>(Add(std::move(group))) : nullptr;
}

std::unique_ptr<TTracedValueGroup> TServiceTracedValues::FillEnterprise(
    TEnterpriseObjectService& service) {
  auto group = std::make_unique<TTracedValueGroup>("Enterprise Service");
  // A service without a running control yields an empty group, not null, so its kind still shows.
  if (!service.HasControl()) return group;
  TServiceControl& control = service.Control();
  if (!control.Running()) return group;

  // Everything about the ring below is read from this copy, so Oldest, Current and Records fit
  // together even if the live ring moves on.
  const controlaccess::TStateTableStatistic ring = control.StateTable().Snapshot();
  group->AddInteger("Count", ring.SidsInUse);
  group->AddInteger("Base", ring.Oldest);
  group->AddInteger("Last", ring.Current);
  group->AddInteger("Transact", ring.WriterSID);
  group->AddInteger("TransactWaitedCnt", ring.WaitedCount);
  group->AddInteger("AbsorpWaited", ring.CollectorRunning ? 1 : 0);

  FillCache(AddGroup(*group, "Cache"), control.Cache());
  AddGroup(*group, "Write Manager");
  FillCellTable(AddGroup(*group, "Таблица ячеек"_cp), control.CellTable());

  // Entry 0 of the ring is not used.
  for (int32_t i = 1; i < static_cast<int32_t>(ring.Records.size()); ++i) {
    // The label uses the ring index, so "State 3" names a slot and the same label can show another
    // state after the ring has moved.
    if (!Listed(i, ring.Oldest, ring.Current)) continue;
    const controlaccess::TStateRecInfo& record = ring.Records[static_cast<std::size_t>(i)];
    TTracedValueGroup& state = AddGroup(*group, "State " + IntToStr(i));
    state.AddInteger("DBVer", record.DBVer);
    state.AddInteger("First", AsInt(record.First));
    state.AddInteger("StCount", record.StCount);
    state.AddInteger("LastObjIDO", AsInt(record.LastObjIDO));
    state.AddInteger("LastListIDO", AsInt(record.LastListIDO));
  }
  return group;
}

std::unique_ptr<TTracedValueGroup> TServiceTracedValues::FillPersonal(
    TPersonalObjectService& service) {
  auto group = std::make_unique<TTracedValueGroup>("Personal Service");
  TSimpleService& simple = service.Simple();
  // A stopped service has no store, journal or cache to show.
  if (!simple.IsOpen()) return group;

  // The radix table is the cache's DAT; its memory is counted as the table counts it.
  TDATAdvCache& cache = simple.Cache();
  TTracedValueGroup& cacheGroup = AddGroup(*group, "Cache");
  cacheGroup.AddInteger("Количество использований"_cp, cache.Uses.load());
  cacheGroup.AddInteger("Закешировано объектов"_cp, cache.GetCount());
  // The division comes before the narrowing cast: 3221225472 bytes would not fit an int32_t, but
  // the quotient 3145728 does.
  cacheGroup.AddInteger("Память под объекты (Кб)"_cp, static_cast<int32_t>(cache.GetSize() / kKb));
  cacheGroup.AddInteger("Память под DAT (Кб)"_cp, static_cast<int32_t>(cache.IndexMemory() / kKb));

  TCustomDataStore& store = simple.Store();
  TTracedValueGroup& storeGroup = AddGroup(*group, "Хранилище данных"_cp);
  storeGroup.AddInteger("Записано объектов"_cp, store.WrittenCount());
  storeGroup.AddInteger("Записано (Кб)"_cp, store.WrittenBytes() / kKb);
  storeGroup.AddInteger("NextObjIDO", AsInt(store.NextObjIDO()));
  storeGroup.AddInteger("NextListIDO", AsInt(store.NextListIDO()));
  storeGroup.AddInteger("DBState", AsInt(store.DBState()));

  TUnitaryTransactStore& journal = simple.Journal();
  TTracedValueGroup& journalGroup = AddGroup(*group, "Транзакции"_cp);
  journalGroup.AddInteger("Записано штук"_cp, journal.WrittenCount());
  journalGroup.AddInteger("Записано (Кб)"_cp, journal.WrittenBytes() / kKb);
  journalGroup.AddInteger("ID последней записи"_cp, AsInt(journal.LastWrittenId()));

  // The callback runs under the service's state lock, so keep it to reading figures and adding
  // items.
  simple.ForEachState([&](simpleservice::TState& state, int32_t index) {
    TTracedValueGroup& stateGroup =
        AddGroup(*group, std::string(state.ClassName()) + IntToStr(index));
    stateGroup.AddInteger("NextObjIDO", AsInt(state.NextObjId()));
    stateGroup.AddInteger("State.NextListIDO", AsInt(state.NextListId()));
    stateGroup.AddInteger("State.DBVersion", AsInt(state.DBVersion()));
    stateGroup.AddInteger("UseCount", state.UseCount());
  });
  return group;
}

// --- Data start-up's factories -------------------------------------------------------

std::unique_ptr<TCustomObjService> CreatePersonalObjectService(
    std::unique_ptr<TObjServParams> params, const std::string& baseFolder) {
  auto service = std::make_unique<TPersonalObjectService>(std::move(params));
  service->SetStartFolder(baseFolder);
  return service;
}

// The reference returned belongs to the root group and ends with the next call of this function or
// of RemoveServiceStatistics.
TServiceTracedValues& AddServiceStatistics(TObjServiceSource source) {
  RemoveServiceStatistics();
  auto group = std::make_unique<TServiceTracedValues>(std::move(source));
  gStatistics = static_cast<TServiceTracedValues*>(GlobalTracedGroup().Add(std::move(group)));
  return *gStatistics;
}

// Clearing the pointer after the removal makes a second call harmless and lets ServiceStatistics
// answer null instead of a freed group.
void RemoveServiceStatistics() {
  if (gStatistics == nullptr) return;
  GlobalTracedGroup().Remove(gStatistics);
  gStatistics = nullptr;
}

TServiceTracedValues* ServiceStatistics() {
  return gStatistics;
}

// --- Module --------------------------------------------------------------------------

void RegisterDataStatistics() {
  gStatistics = nullptr;
}

void UnregisterDataStatistics() {
  RemoveServiceStatistics();
}

}  // namespace zn
