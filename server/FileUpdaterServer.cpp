/*
 * Watches two folders for new file contents, stores them as versions and serves whole files and
 * deltas of them to clients in chunks. The server-wide plug-in makes the service, starts its
 * watcher thread and publishes it in a global pointer. Each connection's plug-in takes a shared
 * reference from there and passes its commands on. The watcher thread and the command handlers
 * meet at the watcher's update lock, which covers the store, the file list and the building of
 * cache files. Chunks are read from finished cache files after that lock is released.
 */
#include "server/FileUpdaterServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "foundation/AppConfig.h"
#include "foundation/ClassList.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/FileUtils.h"
#include "foundation/Helpers.h"
#include "foundation/MD5.h"
#include "foundation/ObjectMaker.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

constinit TUnitLog gFileUpdaterLog("DP_FileUpdaterSrv");

namespace {

void Log(std::string_view text) { gFileUpdaterLog.WriteOrByName(text); }

std::mutex gServiceLock;
// Guarded by gServiceLock:
std::shared_ptr<TFileUpdaterService> gService;

// The server plug-in still holds its own reference when it publishes nullptr, so the service's
// destructor, which removes a folder, does not run under gServiceLock.
void PublishService(std::shared_ptr<TFileUpdaterService> service) {
  std::lock_guard<std::mutex> guard(gServiceLock);
  gService = std::move(service);
}

std::string SettingPath(std::string_view key, std::string_view defaultValue) {
  return ExpandStartPath(AppConfigValue("update", key).ReadString(defaultValue));
}

// A descriptor closed when it goes.
struct TFd {
  int fd = -1;
  ~TFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Exactly count bytes of the file from the offset into a new untyped cell.
PCell ReadChunk(const std::string& path, int32_t offset, int32_t count) {
  TFd file;
  file.fd = ::open(ToOsPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
    RaiseErrorFmt("Не удалось открыть файл \"%s\""_cp, {path});
  // The sum is taken in 64 bits, so a large offset cannot wrap past the test. With a file of 10000
  // bytes, offset 8192 and count 1808 pass, while count 2000 gives 10192 and raises.
  if (static_cast<int64_t>(offset) + count > info.st_size)
    RaiseErrorFmt("Участок %d, %d вне файла (%d байт)"_cp,
                  {offset, count, static_cast<int64_t>(info.st_size)});
  // Not cleared: the reads below fill every byte, or the chunk is dropped.
  TCellPtr chunk(CellAllocate(CELL_NONE, count));
  auto* data = CellGetData(chunk.get());
  int64_t done = 0;
  while (done < count) {
    // pread may return fewer bytes than asked, so the loop goes on from done. A signal only
    // repeats the read; a result of 0 means the file became shorter after fstat, and raises.
    const ssize_t n = ::pread(file.fd, data + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseErrorFmt("Не удалось прочитать файл \"%s\""_cp, {path});
    done += n;
  }
  return chunk.release();
}

std::string ReadName(TObjMaker& params, int32_t index) {
  std::string name = params.ReadStr(index);
  CheckRelativeName(name);
  return name;
}

TDigest ReadDigest(TObjMaker& params, int32_t index) { return CheckedCellToDigest(params.ReadCell(index)); }

// The cap on count also bounds the memory that one request makes ReadChunk allocate. Zero is
// accepted for both values.
void CheckRange(int32_t offset, int32_t count) {
  if (offset < 0 || count < 0 || count > kMaxUpdateChunk)
    RaiseErrorFmt("Недопустимый участок файла обновления: %d, %d"_cp, {offset, count});
}

// The existence test lets an error path call this even when the temporary file was never created.
void DeleteQuietly(const std::string& path) {
  if (FileExists(path)) DeleteFile(path);
}

}  // namespace

// --- TDirectorySnapshot ------------------------------------------------------------------

bool TSnapshotEntry::IsDir() const { return S_ISDIR(Mode); }

// Keys are the folder as passed in plus the relative path with backslashes; RelativeName relies on
// that form to cut the folder off again. Subfolders the process may not read are skipped without
// an error.
void TDirectorySnapshot::Take(const std::string& folder) {
  namespace fs = std::filesystem;
  Entries.clear();
  const fs::path base(ToOsPath(folder));
  std::error_code error;
  if (!fs::is_directory(base, error)) return;
  fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, error);
  if (error) RaiseErrorFmt("Не удалось прочитать каталог \"%s\""_cp, {folder});
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) RaiseErrorFmt("Не удалось прочитать каталог \"%s\""_cp, {folder});
    struct stat info {};
    // A link counts as what it points to; one that points nowhere is left out.
    if (::stat(it->path().c_str(), &info) != 0) continue;
    std::string relative = FromOsPath(it->path().lexically_relative(base).generic_string());
    for (char& c : relative)
      if (c == '/') c = '\\';
    TSnapshotEntry entry;
    entry.Mode = info.st_mode;
    // Whole seconds and nanoseconds become one number, so two writes within the same second still
    // differ: 2 s and 5 ns give 2000000005.
    entry.ModifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    entry.Size = info.st_size;
    Entries[ConcatPath(folder, relative)] = entry;
  }
}

// Compares mode, time and size, so a change of permissions alone also reports a path; Scan then
// finds its digest already known. Paths that exist only in the old snapshot are not reported.
std::vector<std::string> TDirectorySnapshot::ChangedFiles(const TDirectorySnapshot* old,
                                                          const TDirectorySnapshot& now) {
  std::vector<std::string> changed;
  for (const auto& [path, entry] : now.Entries) {
    if (old != nullptr) {
      auto found = old->Entries.find(path);
      if (found != old->Entries.end() && found->second == entry) continue;
    }
    changed.push_back(path);
  }
  return changed;
}

// --- TUpdateThread -----------------------------------------------------------------------

TUpdateThread::TUpdateThread(TFileVersionStore& store, std::string initFolder,
                             std::string updateFolder)
    : store_(store), written_{std::move(initFolder), std::move(updateFolder)} {}

TUpdateThread::~TUpdateThread() { Terminate(); }

// Call this once per object: assigning to a std::thread that is still joinable ends the process.
// SleepMs and HeldOpenCheck are plain fields that the new thread reads without a lock, so set them
// before this call.
void TUpdateThread::Start() {
  thread_ = std::thread([this] { Execute(); });
}

// May be called repeatedly, as the plug-in, the service and the destructor do, since join runs
// only while the thread is joinable. It waits for a running pass to finish, and that pass needs
// the update lock, so the caller must not hold it. terminated_ is not reset: a later Start would
// run one pass and end.
void TUpdateThread::Terminate() {
  {
    std::lock_guard<std::mutex> guard(wakeLock_);
    terminated_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TUpdateThread::Wake() {
  {
    std::lock_guard<std::mutex> guard(wakeLock_);
    woken_ = true;
  }
  wake_.notify_all();
}

void TUpdateThread::Execute() {
  // Below the client threads: storing and scanning never slow their answers.
  const int tid = static_cast<int>(::gettid());
  // getpriority may return -1 as a valid nice value, so only errno, cleared beforehand, tells a
  // failure from it. On Linux a thread id limits the change to this one thread.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if ((nice == -1 && errno != 0) || ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice + 1) != 0)
    Log(Format("Не удалось понизить приоритет потока обновления: %s"_cp, {SysErrorMessage(errno)}));
  // A failed check of the store is logged and the passes start all the same.
  try {
    StartUp();
  } catch (const std::exception& e) {
    Log(e.what());
  }
  while (true) {
    Pass();
    std::unique_lock<std::mutex> guard(wakeLock_);
    // The predicate is tested before sleeping, so a Wake or Terminate that arrives during Pass is
    // not lost: the wait then returns at once.
    wake_.wait_for(guard, std::chrono::milliseconds(SleepMs), [this] { return terminated_ || woken_; });
    if (terminated_) break;
    woken_ = false;
  }
}

void TUpdateThread::StartUp() {
  Log("Провека целостности версионного хранилища файлов обновления."_cp);
  // The names are copied under the lock so that the log line can be written after its release.
  std::string folders[2];
  {
    std::lock_guard<std::mutex> guard(lock_);
    store_.Verify();
    FindFolders();
    folders[0] = folders_[0];
    folders[1] = folders_[1];
  }
  Log(Format("Запущено отслеживание файлов обновления в папках: %s, %s"_cp,
             {folders[0], folders[1]}));
}

// folders_ starts out empty, so the first call normally reports a move. StartUp ignores that
// result, as the first Pass builds a list anyway while none exists.
bool TUpdateThread::FindFolders() {
  bool moved = false;
  for (int index = 0; index < 2; ++index) {
    std::string found = ExistingCaseOf(written_[index]);
    if (found == folders_[index]) continue;
    // Another folder: what was seen in the old one says nothing about the new one.
    folders_[index] = std::move(found);
    snapshots_[index].reset();
    moved = true;
  }
  return moved;
}

void TUpdateThread::Pass() {
  try {
    std::lock_guard<std::mutex> guard(lock_);
    const bool moved = FindFolders();
    bool added = false;
    Scan(0, added);
    Scan(1, added);
    // The moved test matters when a new folder holds only contents the store already knows: Scan
    // then adds nothing, yet the set of listed files may differ.
    if (!list_ || added || moved) list_ = BuildList();
  } catch (const std::exception& e) {
    Log(e.what());
  }
  ++passes_;
}

std::string TUpdateThread::RelativeName(int index, const std::string& path) const {
  std::string prefix = ConcatPath(folders_[index], "x");
  prefix.pop_back();
  size_t start = path.size() >= prefix.size() ? prefix.size() : path.size();
  while (start < path.size() && path[start] == '\\') ++start;
  return path.substr(start);
}

bool TUpdateThread::HeldOpen(const std::string& path, const TSnapshotEntry& entry) {
  if (HeldOpenCheck == THeldOpenCheck::Lease) {
    TFd file;
    // O_NONBLOCK keeps the open from waiting, for instance on a named pipe without a writer or on
    // a lease held by another process.
    file.fd = ::open(ToOsPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) return true;  // not readable now: looked at again next pass
    // A break of the lease would be signalled; SIGURG is ignored unless handled.
    ::fcntl(file.fd, F_SETSIG, SIGURG);
    if (::fcntl(file.fd, F_SETLEASE, F_WRLCK) == 0) {
      ::fcntl(file.fd, F_SETLEASE, F_UNLCK);
      unsettled_.erase(path);
      return false;
    }
    // These codes mean that someone else has the file open. Other errors mean that a lease cannot
    // be had here, and the comparison below decides.
    if (errno == EAGAIN || errno == EBUSY) return true;
  }
  // Without a lease: settled once a pass finds the entry as the previous pass left it.
  auto found = unsettled_.find(path);
  // With sizes 100, 250 and 250 in three passes, the first two calls answer true and the third
  // answers false. This works because Scan drops a held file from its snapshot and so asks again
  // at the next pass.
  if (found != unsettled_.end() && found->second == entry) {
    unsettled_.erase(found);
    return false;
  }
  unsettled_[path] = entry;
  return true;
}

// The new snapshot replaces the old one only at the end. If an exception leaves this method
// earlier, the old one stays and the next pass compares against it again.
void TUpdateThread::Scan(int index, bool& added) {
  auto now = std::make_unique<TDirectorySnapshot>();
  now->Take(folders_[index]);
  for (const std::string& path : TDirectorySnapshot::ChangedFiles(snapshots_[index].get(), *now)) {
    // A copy, because the entry may be erased from the map further down.
    const TSnapshotEntry entry = now->Entries[path];
    if (entry.IsDir()) continue;
    const std::string name = RelativeName(index, path);
    // A file with an unsound name stays in the snapshot, so it is logged once and again only after
    // its entry changes.
    if (!IsSoundRelativeName(name)) {
      Log(Format("Недопустимое имя файла обновления \"%s\""_cp, {path}));
      continue;
    }
    if (HeldOpen(path, entry)) {
      // Out of the snapshot, so the next pass looks at it again.
      now->Entries.erase(path);
      continue;
    }
    try {
      const TDigest digest = MD5File(path);
      bool known = false;
      try {
        // A content stored before comes back as the newest when it is the newest again.
        known = MD5Equal(store_.GetLastDigest(name), digest);
      } catch (const EFVStore&) {
        // A failed lookup counts as unknown content, so the file goes on to AddVersion.
        known = false;
      }
      if (known) continue;
      Log(Format("Найдена новая версия файла \"%s\". Помещаем в версионное хранилище."_cp, {name}));
      store_.AddVersion(name, path, &digest);
      added = true;
    } catch (const std::exception& e) {
      Log(e.what());
      now->Entries.erase(path);
    }
  }
  snapshots_[index] = std::move(now);
}

// Runs under the update lock held by Pass. It takes fresh snapshots because those kept by Scan
// lack the files that were held open, and these may still have an older stored version to offer.
std::unique_ptr<TFileList> TUpdateThread::BuildList() {
  auto list = std::make_unique<TFileList>();
  for (int index = 0; index < 2; ++index) {
    TDirectorySnapshot snapshot;
    snapshot.Take(folders_[index]);
    for (const auto& [path, entry] : snapshot.Entries) {
      if (entry.IsDir()) continue;
      TFileInfo info;
      info.Name = RelativeName(index, path);
      if (!IsSoundRelativeName(info.Name)) continue;
      // A file without a stored version, such as one held open since it appeared, is left out and
      // logged; the rest of the list is still built.
      try {
        info.Digest = store_.GetLastDigest(info.Name);
      } catch (const std::exception& e) {
        Log(Format("Файл \"%s\" не включен в список обновления: %s"_cp, {info.Name, e.what()}));
        continue;
      }
      info.Size = static_cast<uint32_t>(entry.Size);
      info.Init = index == 0;
      list->Items.push_back(std::move(info));
    }
  }
  return list;
}

// --- TFileUpdaterService -----------------------------------------------------------------

TFileUpdaterService::TFileUpdaterService() {
  // The store must exist before the watcher, which keeps a reference to it. Members are destroyed
  // in reverse order, so the watcher also goes first.
  store_ = std::make_unique<TFileVersionStore>(SettingPath("FVSPath", "update_fvs"));
  watcher_ = std::make_unique<TUpdateThread>(*store_, SettingPath("ClientInitPath", "client\\init"),
                                             SettingPath("ClientUpdatePath", "client\\update"));
  std::string pattern = ToOsPath(ConcatPath(PrivateTempDir(), "znhost-XXXXXX"));
  // mkdtemp writes the chosen name over the X characters in place, so pattern holds the real
  // folder afterwards.
  if (::mkdtemp(pattern.data()) == nullptr)
    RaiseErrorFmt("Не удалось создать временный каталог \"%s\": %s"_cp,
                  {FromOsPath(pattern), SysErrorMessage(errno)});
  cacheFolder_ = FromOsPath(pattern);
}

TFileUpdaterService::~TFileUpdaterService() {
  // The thread is stopped before the cache folder is removed and before the store it uses is
  // destroyed.
  watcher_->Terminate();
  try {
    RemoveDirEx(cacheFolder_);
  } catch (const std::exception& e) {
    Log(e.what());
  }
}

// The caller holds the update lock. Cache files are named by digest alone, so equal contents under
// two names share one file; RequireVersion therefore comes before the existence test, or a digest
// cached for one name would be served under another.
std::string TFileUpdaterService::WholeFileLocked(std::string_view name, const TDigest& digest) {
  store_->RequireVersion(name, digest);
  const std::string path = ConcatPath(cacheFolder_, MD5ToHex(digest));
  if (!FileExists(path)) store_->GetVersionFile(name, digest, true, path);
  return path;
}

std::string TFileUpdaterService::WholeFile(std::string_view name, const TDigest& digest) {
  std::lock_guard<std::mutex> guard(watcher_->Lock());
  return WholeFileLocked(name, digest);
}

// The lock is held while the delta is encoded, so passes and other commands that need it wait
// meanwhile. The delta goes to a uniquely named temporary file and is renamed when complete, so a
// failed encoding leaves nothing under the final name.
std::string TFileUpdaterService::DeltaFile(std::string_view name, const TDigest& base,
                                           const TDigest& target, bool rebuild) {
  std::lock_guard<std::mutex> guard(watcher_->Lock());
  // Both versions are rebuilt (or found) whole first; that also checks that the store
  // knows them under this name.
  const std::string baseFile = WholeFileLocked(name, base);
  const std::string targetFile = WholeFileLocked(name, target);
  const std::string path = ConcatPath(cacheFolder_, MD5ToHex(base) + "-" + MD5ToHex(target));
  if (!rebuild && FileExists(path)) return path;
  const std::string temp = path + ".tmp-" + NewGUIDHex();
  try {
    DeltaEncode(baseFile, targetFile, temp);
    if (!RenameFile(temp, path)) RaiseErrorFmt("Не удалось переименовать \"%s\""_cp, {temp});
  } catch (...) {
    DeleteQuietly(temp);
    throw;
  }
  return path;
}

void TFileUpdaterService::HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) {
  // Every command is a question; a one-way message of the channel has nobody to answer.
  if (result == nullptr) return;
  TObjMaker& out = *result;
  switch (command) {
    case kFUFileList: {
      // The lock stays held while the block is written, because a pass may replace and free the
      // list.
      std::lock_guard<std::mutex> guard(watcher_->Lock());
      if (const TFileList* list = watcher_->List()) out.WriteObj(1, list->SaveToBlock());
      break;
    }
    case kFUVersionInfo: {
      const std::string name = ReadName(params, 1);
      const TDigest client = ReadDigest(params, 2);
      std::lock_guard<std::mutex> guard(watcher_->Lock());
      std::unique_ptr<TFVSVersion> newest = store_->LastVersion(name);
      const TDigest digest = newest->MD5();
      const bool known = store_->FindVersion(name, client) != nullptr;
      const int64_t size = newest->Size();
      out.WriteCell(1, DigestToCell(digest));
      out.WriteBool(2, known);
      out.WriteInt(3, static_cast<int32_t>(size));
      break;
    }
    case kFUWholeChunk: {
      const std::string name = ReadName(params, 1);
      const TDigest digest = ReadDigest(params, 2);
      const int32_t offset = params.ReadInt(3), count = params.ReadInt(4);
      CheckRange(offset, count);
      const std::string path = WholeFile(name, digest);
      out.WriteCell(1, ReadChunk(path, offset, count));
      break;
    }
    case kFUDeltaInfo: {
      const std::string name = ReadName(params, 1);
      const TDigest base = ReadDigest(params, 2);
      // The inner scope releases the lock before DeltaFile takes it again; std::mutex is not
      // recursive. A newer version may be stored in between, but the reply still names the digest
      // this delta was built for.
      TDigest newest{};
      {
        std::lock_guard<std::mutex> guard(watcher_->Lock());
        newest = store_->GetLastDigest(name);
      }
      const std::string path = DeltaFile(name, base, newest, true);
      out.WriteCell(1, DigestToCell(newest));
      out.WriteInt(2, static_cast<int32_t>(FileSizeOf(path)));
      break;
    }
    case kFUDeltaChunk: {
      const std::string name = ReadName(params, 1);
      // The message carries the target before the base, while DeltaFile takes the base first.
      const TDigest target = ReadDigest(params, 2);
      const TDigest base = ReadDigest(params, 3);
      const int32_t offset = params.ReadInt(4), count = params.ReadInt(5);
      CheckRange(offset, count);
      // Without rebuild, successive chunks come from the cached delta instead of encoding it for
      // each request.
      const std::string path = DeltaFile(name, base, target, false);
      out.WriteCell(1, ReadChunk(path, offset, count));
      break;
    }
    default:
      RaiseErrorFmt("Неизвестная команда обновления %d"_cp, {command});
  }
}

std::shared_ptr<TFileUpdaterService> FileUpdaterService() {
  std::lock_guard<std::mutex> guard(gServiceLock);
  return gService;
}

// --- Plug-ins ------------------------------------------------------------------------------

TFileUpdaterServerPlugin::~TFileUpdaterServerPlugin() {
  if (!service_) return;
  PublishService(nullptr);
  // Commands in progress may still hold the service, so the reset below need not destroy it. The
  // explicit Terminate ends the watcher now; the cache folder goes with the last reference.
  service_->Watcher().Terminate();
  service_.reset();
}

void TFileUpdaterServerPlugin::Activate() {
  if (!DeltaToolExists())
    RaiseError("Для функционирования обновления программы необходима программа xdelta.exe"_cp);
  // Publishing comes last, so a failure in the constructor or in Start leaves no service for
  // clients to find.
  service_ = std::make_shared<TFileUpdaterService>();
  service_->Watcher().Start();
  PublishService(service_);
}

TFileUpdaterSrvPlugin::TFileUpdaterSrvPlugin() { SetChannelNames("FileUpdaterSrv", "FileUpdaterCl"); }

void TFileUpdaterSrvPlugin::HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) {
  TCoreNetworkServerPlugin::HandleCommand(command, params, result);
  // The local reference keeps the service and its cache folder alive until the command is
  // answered, even if the server plug-in unpublishes it meanwhile.
  std::shared_ptr<TFileUpdaterService> service = FileUpdaterService();
  if (!service) RaiseError("Обновление программы на сервере не запущено"_cp);
  service->HandleCommand(command, params, result);
}

namespace {

// Classes are compared by address. Unregistering leaves them in the registries, so a second
// start-up finds them here and adds no duplicate.
void RegisterOnce(TClassList& registry, const TClassInfo& cls) {
  for (int32_t i = 0; i < registry.GetCount(); ++i)
    if (&registry.GetItem(i) == &cls) return;
  registry.RegisterClass(cls);
}

}  // namespace

void RegisterFileUpdaterServer() {
  RegisterFileVersionStore();
  gFileUpdaterLog.Open();
  RegisterOnce(GetServerPluginClasses(), TFileUpdaterServerPlugin::StaticClass());
  RegisterOnce(GetPluginClasses(), TFileUpdaterSrvPlugin::StaticClass());
}

void UnregisterFileUpdaterServer() {
  gFileUpdaterLog.Close();
  UnregisterFileVersionStore();
}

}  // namespace zn
