// Named locks that can trace their use to the log.
//
// Every lock (`TZnCustomSync`) carries a group name and an object name and is registered,
// for as long as it lives, in one process-wide table of groups (`TSyncTable`). A group
// has a trace flag: while it is on, the group's locks that are not quiet write each
// entry and exit to the log channel "ZnSync" as
//     "<thread id> <class name> (<group>.<name>) : <text>".
// When the table is freed, every lock still registered is reported there once, so locks
// that outlive their owners are found.
//
// The table is made by RegisterZnSync and freed by UnregisterZnSync (the unit's start-up
// and end).
//
// Invariants:
// - One mutex of the unit guards the table pointer, the groups, and each lock's group
//   and names; a lock reads its names under it when it traces, so renaming from any
//   thread is safe.
// - A lock is in the group it remembers, or remembers none: a group removes its locks'
//   memory of it when the table is freed, so a lock destroyed after the table touches
//   nothing freed (and reports nothing more).
// - Groups stay in the table, possibly empty, until the table is freed.
// - A destructor never raises: a lock that its group does not hold is logged as
//   "Синхронизатор в таблице не найден"; `TSyncTable::Unregister` called directly raises
//   the same text.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Rtti.h"

namespace zn {

class TSyncGroup;

class TZnCustomSync : public TObject {
  ZN_CLASS(TZnCustomSync, TObject)

 public:
  // Registers the lock under its (still empty) group name; raises when the table is not
  // made.
  TZnCustomSync();
  ~TZnCustomSync() override;
  TZnCustomSync(const TZnCustomSync&) = delete;
  TZnCustomSync& operator=(const TZnCustomSync&) = delete;

  virtual bool IsLocked() const { return false; }
  virtual std::string GetStateText() const { return {}; }

  // A changed name re-registers the lock under its group name.
  void SetGroupName(std::string_view name);
  void SetName(std::string_view name);
  std::string GroupName() const;
  std::string Name() const;

  void SetDescription(std::string_view text);
  std::string Description() const;
  // A quiet lock never traces.
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool Quiet() const { return quiet_; }

  // The group's trace flag is on and the lock is not quiet.
  bool IsTracing() const;
  // One line on "ZnSync": thread id, class name, group and object name, the text.
  void Trace(std::string_view text) const;

  // The group the lock is registered in (nil when none); valid while the table lives.
  TSyncGroup* Group() const;

 private:
  friend class TSyncTable;
  friend class TSyncGroup;

  std::atomic<bool> quiet_{false};
  // Guarded by the unit's mutex:
  TSyncGroup* group_ = nullptr;
  std::string groupName_;
  std::string name_;
  std::string description_;
};

// A re-entrant critical section: the owning thread may enter again and leaves as often.
class TZnCriticalSection : public TZnCustomSync {
  ZN_CLASS(TZnCriticalSection, TZnCustomSync)

 public:
  TZnCriticalSection() = default;

  void Enter();
  void Leave();
  // Entered at least once (by any thread).
  bool IsLocked() const override;
  // "Секция используется" or "Секция не используется".
  std::string GetStateText() const override;
  // Takes the section without waiting and gives it back: true when that worked (also
  // for the thread that holds it).
  bool IsFree();

 private:
  std::recursive_mutex section_;
  std::atomic<int32_t> entryCount_{0};
};

// The locks of one group name, with the group's trace flag (off when made).
class TSyncGroup {
 public:
  explicit TSyncGroup(std::string_view name) : name_(name) {}
  // Reports each lock still in the group on "ZnSync" and makes it forget the group.
  ~TSyncGroup();
  TSyncGroup(const TSyncGroup&) = delete;
  TSyncGroup& operator=(const TSyncGroup&) = delete;

  const std::string& Name() const { return name_; }
  void SetTrace(bool trace) { trace_ = trace; }
  bool Trace() const { return trace_; }
  // The number of locks registered in the group.
  int32_t Count() const;

 private:
  friend class TSyncTable;
  friend class TZnCustomSync;

  const std::string name_;
  std::atomic<bool> trace_{false};
  // Guarded by the unit's mutex:
  std::vector<TZnCustomSync*> locks_;
};

// What a viewer of the table sees of one lock and one group at one moment.
struct TSyncObjectInfo {
  const TZnCustomSync* Lock = nullptr;  // identity only: it may be gone once read
  std::string Name;
  std::string Description;
  std::string StateText;
  bool InUse = false;
  bool Quiet = false;
};
struct TSyncGroupInfo {
  TSyncGroup* Group = nullptr;  // valid while the table lives
  std::string Name;
  bool Trace = false;
  std::vector<TSyncObjectInfo> Objects;
};

// The groups in creation order.
class TSyncTable {
 public:
  TSyncTable() = default;
  TSyncTable(const TSyncTable&) = delete;
  TSyncTable& operator=(const TSyncTable&) = delete;

  // Adds the lock to the group of its group name (exact comparison; the group is made at
  // the end when missing).
  void Register(TZnCustomSync* lock);
  // Takes the lock out of its group (the group stays); "Синхронизатор в таблице не
  // найден" when the group does not hold it.
  void Unregister(TZnCustomSync* lock);
  // The position of the group, or -1.
  int32_t FindGroup(std::string_view name) const;
  int32_t GroupCount() const;
  // The group at a position (nil outside the table); valid while the table lives.
  TSyncGroup* GetGroup(int32_t index) const;
  // Every group with its locks in order, read under the unit's mutex, so that no lock
  // goes while it is read.
  std::vector<TSyncGroupInfo> Snapshot() const;
  // Sets the quiet flag of a lock that is still registered; false (nothing done) for one
  // that is gone.
  bool SetQuietIfRegistered(const TZnCustomSync* lock, bool quiet);

 private:
  friend class TZnCustomSync;

  // The same steps with the unit's mutex already held.
  void RegisterLocked(TZnCustomSync* lock);
  // False when the lock's group does not hold it.
  bool UnregisterLocked(TZnCustomSync* lock);
  int32_t FindGroupLocked(std::string_view name) const;

  // Guarded by the unit's mutex:
  std::vector<std::unique_ptr<TSyncGroup>> groups_;
};

// The process's table; nil outside RegisterZnSync .. UnregisterZnSync.
TSyncTable* SyncTable();

// The unit's start-up: the log channel "ZnSync" and the table (kept when already made).
void RegisterZnSync();
// The unit's end: frees the table (reporting the locks still in it), then the channel.
void UnregisterZnSync();

}  // namespace zn
