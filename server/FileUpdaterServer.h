// The updater's server side: the watcher of the two update folders and the plug-ins that
// hand their files to the engines' updaters. Log lines go to the channel
// "DP_FileUpdaterSrv".
//
// The watcher thread (TUpdateThread, lower priority) checks the store at start, then once
// per pass (5,000 ms apart) finds its two folders, stores each new content of the update folders as the newest
// version of its relative name and, when it stored one (or before the first list), builds
// the list of current files apart and puts it in place whole. A file that another program
// holds open, or whose storing failed, stays out of the pass's snapshot, so a later pass
// looks at it again. Every use of the store and of the list holds the update lock.
// The folders are taken as their settings write them, each step in the letter case of an
// entry that exists when only another case does (ExistingCaseOf, the rule of the login
// and of the data start, which writes the clients' metadata into "Client\Update\meta"
// while the default update folder is "client\update"). They are found again at every
// pass, so a folder made later in another case is still the one watched.
//
// The service (TFileUpdaterService) owns the store, the watcher and the cache folder, a
// private folder of the process (mode 0700) where rebuilt versions "<digest>" and deltas
// "<base>-<target>" are kept. Each is built under a temporary name and renamed into
// place under the update lock, after a second look for it under that lock, so a chunk
// read outside the lock only ever sees a complete file. The folder goes with the service.
//
// TFileUpdaterServerPlugin, a server-wide plug-in started by the listener before it
// listens, makes the service and publishes it; TFileUpdaterSrvPlugin, one per client
// connection on the channel "FileUpdaterSrv" (peer "FileUpdaterCl"), answers the
// commands through it:
//   1 file list         ()                                -> 1 the list block (none before
//                                                            the first list)
//   2 version info      1 name, 2 digest                  -> 1 newest, 2 BOOL known, 3 size
//   3 whole-file chunk  1 name, 2 digest, 3 offset, 4 count -> 1 the bytes
//   4 delta info        1 name, 2 base digest             -> 1 newest, 2 delta size
//   5 delta chunk       1 name, 2 target, 3 base, 4 offset, 5 count -> 1 the bytes
// Names, digests, offsets and counts from the client are checked before use: a name
// must be sound (FileUpdater.h), a digest a 16-byte untyped cell, offsets and counts not
// negative and a count at most kMaxUpdateChunk.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/SysLog.h"
#include "foundation/platform/Types.h"
#include "server/FileVersionStore.h"
#include "session/core/SC_Plugins.h"
#include "shell/login/FileUpdater.h"

namespace zn {

extern constinit TUnitLog gFileUpdaterLog;

// Commands of "FileUpdaterSrv".
enum : int32_t {
  kFUFileList = 1,
  kFUVersionInfo = 2,
  kFUWholeChunk = 3,
  kFUDeltaInfo = 4,
  kFUDeltaChunk = 5,
};
// The largest chunk one reply frame carries, with room for the reply's own cells.
inline constexpr int32_t kMaxUpdateChunk = CELL_MAX_SIZE - 4096;

// One entry of a folder tree.
struct TSnapshotEntry {
  uint32_t Mode = 0;        // type and permission bits
  int64_t ModifiedNs = 0;   // modification time, nanoseconds since 1970
  int64_t Size = 0;
  bool IsDir() const;
  bool operator==(const TSnapshotEntry&) const = default;
};

// A folder tree: full path ("\" between steps below the folder) -> entry, sorted.
class TDirectorySnapshot {
 public:
  // Every entry below the folder; linked folders are listed but not entered. A folder
  // that does not exist gives no entries.
  void Take(const std::string& folder);
  // The paths of the new snapshot that the old one (nil: none) lacks or holds otherwise.
  static std::vector<std::string> ChangedFiles(const TDirectorySnapshot* old,
                                               const TDirectorySnapshot& now);

  std::map<std::string, TSnapshotEntry> Entries;
};

// How the watcher tells that another program still holds a file open.
enum class THeldOpenCheck {
  // A write lease, which the system grants only while no other descriptor of the file
  // is open; where it cannot be taken (a file of another owner, a file system without
  // leases), Stable.
  Lease,
  // Open while its entry differs from the one of the previous pass.
  Stable,
};

class TUpdateThread {
 public:
  TUpdateThread(TFileVersionStore& store, std::string initFolder, std::string updateFolder);
  ~TUpdateThread();
  TUpdateThread(const TUpdateThread&) = delete;
  TUpdateThread& operator=(const TUpdateThread&) = delete;

  // Runs StartUp, then a Pass every SleepMs until Terminate, on a thread of lower priority.
  void Start();
  // Ends the thread and waits for it.
  void Terminate();
  // Cuts the current sleep short: the next pass starts at once.
  void Wake();

  // The check of the store under the update lock, with its log lines (which name the
  // folders as found then).
  void StartUp();
  // One pass: find both folders, scan them, rebuild the list when needed. Failures are
  // logged.
  void Pass();
  // Passes finished.
  int64_t PassCount() const { return passes_.load(); }

  // The update lock and what it guards.
  std::mutex& Lock() { return lock_; }
  // The current list; nil before the first one. Under the update lock.
  const TFileList* List() const { return list_.get(); }
  TFileVersionStore& Store() { return store_; }

  int32_t SleepMs = 5000;
  THeldOpenCheck HeldOpenCheck = THeldOpenCheck::Lease;

 private:
  void Execute();
  void Scan(int index, bool& added);
  std::unique_ptr<TFileList> BuildList();
  // Finds the folders as they exist now (under the update lock); true when one of them is
  // another folder than before.
  bool FindFolders();
  bool HeldOpen(const std::string& path, const TSnapshotEntry& entry);
  std::string RelativeName(int index, const std::string& path) const;

  TFileVersionStore& store_;
  const std::string written_[2];  // the folders as given
  std::atomic<int64_t> passes_{0};
  std::thread thread_;

  // Guarded by lock_ (the update lock): the store, the list, the snapshots, the files
  // that are waiting to be seen unchanged and the folders as found.
  std::mutex lock_;
  std::string folders_[2];
  std::unique_ptr<TFileList> list_;
  std::unique_ptr<TDirectorySnapshot> snapshots_[2];
  std::map<std::string, TSnapshotEntry> unsettled_;

  // Guarded by wakeLock_: the sleep between passes.
  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool terminated_ = false;
  bool woken_ = false;
};

// The store, the watcher and the cache folder of one server process.
class TFileUpdaterService {
 public:
  // Settings of "update": the store "FVSPath", the folders "ClientInitPath" and
  // "ClientUpdatePath", each made absolute against the start folder. The cache folder is
  // made at once; the watcher is made but not started.
  TFileUpdaterService();
  ~TFileUpdaterService();

  TUpdateThread& Watcher() { return *watcher_; }
  TFileVersionStore& Store() { return *store_; }
  const std::string& CacheFolder() const { return cacheFolder_; }

  // One command of the channel; nothing for a message that wants no reply (result nil).
  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result);

  // The whole version's cache file, built when missing; the delta's file, built when
  // missing or when rebuild is set. Take the update lock themselves.
  std::string WholeFile(std::string_view name, const TDigest& digest);
  std::string DeltaFile(std::string_view name, const TDigest& base, const TDigest& target,
                        bool rebuild);

 private:
  std::string WholeFileLocked(std::string_view name, const TDigest& digest);

  std::unique_ptr<TFileVersionStore> store_;
  std::unique_ptr<TUpdateThread> watcher_;
  std::string cacheFolder_;
};

// The published service; nil when none runs. Callers keep it while they use it.
std::shared_ptr<TFileUpdaterService> FileUpdaterService();

class TFileUpdaterServerPlugin : public TServerPlugin {
  ZN_CLASS(TFileUpdaterServerPlugin, TServerPlugin)

 public:
  TFileUpdaterServerPlugin() = default;
  // Unpublishes the service and ends its watcher.
  ~TFileUpdaterServerPlugin() override;

  // Raises "Для функционирования обновления программы необходима программа xdelta.exe"
  // without the delta tool; else makes, starts and publishes the service.
  void Activate() override;

 private:
  std::shared_ptr<TFileUpdaterService> service_;
};

class TFileUpdaterSrvPlugin : public TCoreNetworkServerPlugin {
  ZN_CLASS(TFileUpdaterSrvPlugin, TCoreNetworkServerPlugin)

 public:
  TFileUpdaterSrvPlugin();
  void HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) override;
};

// The unit's start-up: the channels and both plug-in classes; the end closes the channels.
void RegisterFileUpdaterServer();
void UnregisterFileUpdaterServer();

}  // namespace zn
