/*
 * Implements named, traceable locks and the process-wide table that groups them by name. Each lock
 * joins the table in its base constructor and leaves it in its destructor, and a rename takes it
 * out and puts it back. One plain mutex, gSyncLock, covers all of that bookkeeping, while the
 * quiet flag, the trace flag and the entry count are atomics. The methods ending in Locked expect
 * the caller to hold that mutex, and the public ones take it themselves, so calling a public one
 * with it held would deadlock. RegisterZnSync must run before the first lock is constructed.
 */
#include "session/transport/ZnSync.h"

#include <algorithm>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Process.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constinit TUnitLog gLog("ZnSync");

// Guards the table pointer, the groups and every lock's group and names. Constant
// initialised, so locks made or freed by static objects find it.
constinit std::mutex gSyncLock;
// Guarded by gSyncLock:
TSyncTable* gTable = nullptr;  // owned: made by RegisterZnSync, freed by UnregisterZnSync

}  // namespace

// --- TZnCustomSync ----------------------------------------------------------------------

TZnCustomSync::TZnCustomSync() {
  std::lock_guard<std::mutex> guard(gSyncLock);
  if (!gTable) RaiseError("Таблица объектов синхронизации не создана"_cp);
  gTable->RegisterLocked(this);
}

// When the group does not hold the lock, the message is written only after the mutex is released.
// A lock that outlived one table has no group, so if it is destroyed while a second table exists
// it is logged as not found.
TZnCustomSync::~TZnCustomSync() {
  bool found = true;
  {
    std::lock_guard<std::mutex> guard(gSyncLock);
    // After the table is gone the lock was reported with its group; nothing is left.
    if (gTable) found = gTable->UnregisterLocked(this);
  }
  if (!found) gLog.WriteOrByName("Синхронизатор в таблице не найден"_cp);
}

void TZnCustomSync::SetGroupName(std::string_view name) {
  std::lock_guard<std::mutex> guard(gSyncLock);
  if (groupName_ == name) return;
  // Leaving goes by the remembered group pointer and joining by groupName_, so the new name has to
  // be stored between the two. The old group stays in the table even when this was its last lock.
  if (gTable) gTable->UnregisterLocked(this);
  groupName_ = name;
  if (gTable) gTable->RegisterLocked(this);
}

void TZnCustomSync::SetName(std::string_view name) {
  std::lock_guard<std::mutex> guard(gSyncLock);
  if (name_ == name) return;
  // The group stays the same, but the lock moves to the end of its list.
  if (gTable) gTable->UnregisterLocked(this);
  name_ = name;
  if (gTable) gTable->RegisterLocked(this);
}

std::string TZnCustomSync::GroupName() const {
  std::lock_guard<std::mutex> guard(gSyncLock);
  return groupName_;
}

std::string TZnCustomSync::Name() const {
  std::lock_guard<std::mutex> guard(gSyncLock);
  return name_;
}

void TZnCustomSync::SetDescription(std::string_view text) {
  std::lock_guard<std::mutex> guard(gSyncLock);
  description_ = text;
}

std::string TZnCustomSync::Description() const {
  std::lock_guard<std::mutex> guard(gSyncLock);
  return description_;
}

bool TZnCustomSync::IsTracing() const {
  // Checked before the mutex is taken, so a quiet lock costs no contention on it.
  if (quiet_) return false;
  std::lock_guard<std::mutex> guard(gSyncLock);
  return group_ && group_->Trace();
}

void TZnCustomSync::Trace(std::string_view text) const {
  std::string groupName, name;
  {
    // The names are copied under the mutex, and the line is formatted and written without it.
    std::lock_guard<std::mutex> guard(gSyncLock);
    groupName = groupName_;
    name = name_;
  }
  gLog.WriteOrByName(
      Format("%d %s (%s.%s) : %s", {CurrentThreadId(), ClassName(), groupName, name, text}));
}

TSyncGroup* TZnCustomSync::Group() const {
  std::lock_guard<std::mutex> guard(gSyncLock);
  return group_;
}

// --- TZnCriticalSection -----------------------------------------------------------------

void TZnCriticalSection::Enter() {
  // Asked once per entry, so a trace flag switched meanwhile cannot leave a half-traced entry.
  const bool tracing = IsTracing();
  bool taken = false;
  if (tracing) {
    // A section taken at once is kept: the entry below only counts it.
    taken = section_.try_lock();
    if (!taken) Trace("возможна блокировка при входе!!!"_cp);
    Trace("входим..."_cp);
  }
  if (!taken) section_.lock();
  // Changed only while the section is held, and counts nested entries: entering twice gives 2, and
  // IsLocked stays true until the second Leave brings it to 0.
  ++entryCount_;
  if (tracing) Trace("вошли"_cp);
}

void TZnCriticalSection::Leave() {
  if (IsTracing()) Trace("выходим"_cp);
  // Has to come before the unlock, after which another thread may already own the section.
  --entryCount_;
  section_.unlock();
}

bool TZnCriticalSection::IsLocked() const {
  return entryCount_ > 0;
}

std::string TZnCriticalSection::GetStateText() const {
  return IsLocked() ? "Секция используется"_cp : "Секция не используется"_cp;
}

bool TZnCriticalSection::IsFree() {
  if (!section_.try_lock()) return false;
  section_.unlock();
  return true;
}

// --- TSyncGroup -------------------------------------------------------------------------

TSyncGroup::~TSyncGroup() {
  // Runs with the unit's mutex held (the table is freed under it).
  for (TZnCustomSync* lock : locks_) {
    // Reads name_ directly, because Name() would take the mutex that is already held here.
    gLog.WriteOrByName(Format("Не освобожден объект синхронизации \"%s.%s\" до закрытия таблицы"_cp,
                              {name_, lock->name_}));
    lock->group_ = nullptr;
  }
}

int32_t TSyncGroup::Count() const {
  std::lock_guard<std::mutex> guard(gSyncLock);
  return static_cast<int32_t>(locks_.size());
}

// --- TSyncTable -------------------------------------------------------------------------

void TSyncTable::Register(TZnCustomSync* lock) {
  std::lock_guard<std::mutex> guard(gSyncLock);
  RegisterLocked(lock);
}

void TSyncTable::Unregister(TZnCustomSync* lock) {
  std::lock_guard<std::mutex> guard(gSyncLock);
  if (!UnregisterLocked(lock)) RaiseError("Синхронизатор в таблице не найден"_cp);
}

int32_t TSyncTable::FindGroup(std::string_view name) const {
  std::lock_guard<std::mutex> guard(gSyncLock);
  return FindGroupLocked(name);
}

int32_t TSyncTable::GroupCount() const {
  std::lock_guard<std::mutex> guard(gSyncLock);
  return static_cast<int32_t>(groups_.size());
}

TSyncGroup* TSyncTable::GetGroup(int32_t index) const {
  std::lock_guard<std::mutex> guard(gSyncLock);
  if (index < 0 || index >= static_cast<int32_t>(groups_.size())) return nullptr;
  // Groups are held by pointer, so the address returned stays good when the vector grows.
  return groups_[static_cast<std::size_t>(index)].get();
}

std::vector<TSyncGroupInfo> TSyncTable::Snapshot() const {
  std::lock_guard<std::mutex> guard(gSyncLock);
  std::vector<TSyncGroupInfo> groups;
  groups.reserve(groups_.size());
  for (const auto& group : groups_) {
    TSyncGroupInfo info;
    info.Group = group.get();
    info.Name = group->name_;
    info.Trace = group->trace_.load();
    info.Objects.reserve(group->locks_.size());
    for (const TZnCustomSync* lock : group->locks_) {
      TSyncObjectInfo object;
      object.Lock = lock;
      object.Name = lock->name_;
      object.Description = lock->description_;
      // These virtual calls run with the mutex held, so an override must not call Name(), Trace()
      // or anything else that takes it. The critical section reads only its atomic count, so a
      // snapshot never waits for a section. State text and InUse are read separately and can
      // differ if a thread enters in between.
      object.StateText = lock->GetStateText();
      object.InUse = lock->IsLocked();
      object.Quiet = lock->quiet_.load();
      info.Objects.push_back(std::move(object));
    }
    groups.push_back(std::move(info));
  }
  return groups;
}

bool TSyncTable::SetQuietIfRegistered(const TZnCustomSync* lock, bool quiet) {
  std::lock_guard<std::mutex> guard(gSyncLock);
  for (const auto& group : groups_)
    for (TZnCustomSync* held : group->locks_)
      if (held == lock) {
        held->quiet_.store(quiet);
        return true;
      }
  return false;
}

// The lock must not be in a group yet, since no earlier entry is looked for. With groups "" and
// "A", a lock named "B" finds -1, so a third group is appended and its index is 3 - 1 = 2.
void TSyncTable::RegisterLocked(TZnCustomSync* lock) {
  int32_t index = FindGroupLocked(lock->groupName_);
  if (index < 0) {
    groups_.push_back(std::make_unique<TSyncGroup>(lock->groupName_));
    index = static_cast<int32_t>(groups_.size()) - 1;
  }
  TSyncGroup* group = groups_[static_cast<std::size_t>(index)].get();
  group->locks_.push_back(lock);
  lock->group_ = group;
}

bool TSyncTable::UnregisterLocked(TZnCustomSync* lock) {
  TSyncGroup* group = lock->group_;
  if (!group) return false;
  auto it = std::find(group->locks_.begin(), group->locks_.end(), lock);
  if (it == group->locks_.end()) return false;
  group->locks_.erase(it);
  lock->group_ = nullptr;
  return true;
}

int32_t TSyncTable::FindGroupLocked(std::string_view name) const {
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (groups_[i]->Name() == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// --- Start-up ---------------------------------------------------------------------------

TSyncTable* SyncTable() {
  std::lock_guard<std::mutex> guard(gSyncLock);
  return gTable;
}

void RegisterZnSync() {
  // Opened before the table exists, so the channel is ready for the first lock that reports.
  gLog.Open();
  std::lock_guard<std::mutex> guard(gSyncLock);
  if (!gTable) gTable = new TSyncTable();
}

void UnregisterZnSync() {
  {
    // The groups report their locks and unhook them before any of those locks can look
    // for the table again.
    std::lock_guard<std::mutex> guard(gSyncLock);
    delete gTable;
    gTable = nullptr;
  }
  // Closed last, because freeing the table writes a line for each lock still registered.
  gLog.Close();
}

}  // namespace zn
