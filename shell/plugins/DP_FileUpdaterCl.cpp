/*
 * Brings the client's files up to the server's versions during the login and leaves those in use
 * to a separate program. The login's post-authorization signal leads to CheckForUpdates, which
 * compares the server's list with LocalList and hands the entries to be fetched to FetchFile. That
 * downloads a copy beside the destination, verifies it and calls Place, which renames the copy or
 * adds a pair to Pending. A non-empty Pending makes CheckForUpdates cancel the login and run
 * StartUpdater, so SetUpdaterProgram has to be called before that point.
 */
#include "shell/plugins/DP_FileUpdaterCl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <utility>

#include "controls/forms/ZnCustomDialog.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/FileUtils.h"
#include "foundation/LongJobs.h"
#include "foundation/MD5.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "foundation/platform/SysUtils.h"
#include "session/transport/Transport.h"
#include "shell/login/DP_Login.h"
#include "shell/plugins/DP_LoginClient.h"

namespace zn {

constinit TUnitLog gFileUpdaterClLog("DP_FileUpdaterCl");

namespace {

// A view, not a copy: the bytes given to SetUpdaterProgram must stay alive until StartUpdater has
// written them out.
std::span<const unsigned char> gUpdaterProgram;

// The system path of a relative update name under the folder.
std::string UnderFolder(const std::string& folder, std::string_view name) {
  return ConcatPath(folder, name);
}

// A path as a started program reads it.
std::string ProgramArgument(std::string_view path) { return FromOsPath(ToOsPath(path)); }

void StartDetached(const std::string& program, const std::vector<std::string>& argv,
                   const std::string& folder) {
  TSpawnOptions options;
  options.Folder = folder;
  DetachProgram(SpawnProgramArgv(program, argv, options));
}

// The bytes of the raw cell, which must be exactly length of them.
std::span<const uint8_t> ChunkBytes(PCell cell, int32_t length, std::string_view name) {
  // A null cell, a typed cell or one of another length raises, so a short answer cannot shift the
  // bytes written after it. The returned span points into the cell and must not be used once the
  // reply is gone.
  if (cell == nullptr || CellGetType(cell) != CELL_NONE || CellGetDataSize(cell) != length)
    RaiseErrorFmt("Сервер прислал неполный участок файла \"%s\""_cp, {std::string(name)});
  return {CellGetData(cell), static_cast<size_t>(length)};
}

}  // namespace

void SetUpdaterProgram(std::span<const unsigned char> bytes) { gUpdaterProgram = bytes; }

bool CanReplaceInPlace(std::string_view path) {
  const std::string osPath = ToOsPath(path);
  struct stat info {};
  // lstat looks at the name itself, so a symbolic link shows up as a link and is refused by the
  // next test instead of being judged by its target. Of the failures, only ENOENT means that the
  // name is free.
  if (::lstat(osPath.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) return false;
  // A running program refuses to be opened for writing (ETXTBSY).
  const int fd = ::open(osPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // A write lease is granted only while no other descriptor has the file open. Where
  // leases cannot be taken (another owner, a file system without them) the file counts
  // as free, as nothing else tells otherwise.
  bool free = true;
  // The lease is a probe and is given back at once; while it is held, another program opening the
  // file would have to wait.
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0)
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
  else if (errno == EAGAIN || errno == EBUSY)
    free = false;
  ::close(fd);
  return free;
}

// --- TFileUpdaterClient ----------------------------------------------------------------

TFileUpdaterClient::TFileUpdaterClient(TTransportConnection& connection)
    : StartFolder(GetStartDir()), connection_(connection) {
  ShowRestartNotice = [] {
    ShowInfoMessage("Программа обновлена"_cp, "Сейчас будет произведен перезапуск программы."_cp,
                    2000);
  };
  StartProgram = StartDetached;
  CanReplace = [](const std::string& path) { return CanReplaceInPlace(path); };
}

std::string TFileUpdaterClient::RecordPath() const { return UnderFolder(StartFolder, kUpdateRecord); }

// Gives the client's side of the comparison. A record that loads is returned without looking at
// the files on disk; only without a usable record are the files named in the server's list
// measured.
TFileList TFileUpdaterClient::LocalList(const TFileList& server) const {
  TFileList local;
  if (FileExists(RecordPath())) {
    try {
      local.LoadFromFile(RecordPath());
      return local;
    } catch (const std::exception& e) {
      gFileUpdaterClLog.WriteOrByName(e.what());
      // A load that failed half way can leave entries behind; they must not mix with the measured
      // ones.
      local.Items.clear();
    }
  }
  // No record: the files on disk are taken as they are, as far as they can be measured.
  for (const TFileInfo& entry : server.Items) {
    // Names are turned into paths here before FetchFile gets to test them, so the same test is
    // needed.
    if (!IsSoundRelativeName(entry.Name)) continue;
    const std::string path = UnderFolder(StartFolder, entry.Name);
    if (!FileExists(path)) continue;
    try {
      local.Items.push_back(TFileInfo::CreateFromFile(entry.Name, StartFolder));
    } catch (const std::exception& e) {
      gFileUpdaterClLog.WriteOrByName(e.what());
      // Measuring ends at the first failure. The files not reached are absent from the list, so
      // CheckForUpdates hands them to FetchFile like missing ones.
      break;
    }
  }
  return local;
}

void TFileUpdaterClient::CheckForUpdates(bool& cancel) {
  TFileList server;
  {
    TObjMaker& reply = connection_.SendCallNoArgs(kUpdFileList);
    PCell block = reply.GetCell(1);
    if (block == nullptr) return;
    server.LoadFromBlock(block);
  }
  TFileList local = LocalList(server);
  // Holds pointers into server.Items, so that list must not change until the fetching loop has
  // ended.
  std::vector<const TFileInfo*> wanted;
  for (const TFileInfo& entry : server.Items) {
    const TFileInfo* mine = local.FindByName(entry.Name);
    // A file unknown to the client is wanted in any case. A known one is wanted when its version
    // differs, unless it is marked Init: such a file is delivered once and then left alone.
    if (mine == nullptr || (!mine->SameFile(entry) && !entry.Init)) wanted.push_back(&entry);
  }
  if (wanted.empty()) return;

  auto job = std::make_unique<TLongJob>(kUpdateJobId, "Обновление файлов"_cp, ljkCounted, 0,
                                        static_cast<int32_t>(wanted.size()));
  int32_t done = 0;
  for (const TFileInfo* entry : wanted) {
    // Looked up anew for each file and copied as a digest, because FetchFile may append to
    // local.Items and move its elements. Without a local entry an empty digest is passed, which
    // rules out a delta.
    const TFileInfo* mine = local.FindByName(entry->Name);
    const TDigest clientDigest = mine != nullptr ? mine->Digest : TDigest{};
    FetchFile(*entry, local, clientDigest);
    job->SetProgress(++done, {});
  }
  if (!Pending.empty()) {
    cancel = true;
    // Ended by hand, as the job would otherwise last through the notice and the start of the
    // updater.
    job.reset();
    ShowRestartNotice();
    StartUpdater();
  }
  // What the engine now has (or has waiting for the updater) is the server's list.
  server.SaveToFile(RecordPath());
}

// Writes amount bytes to target in ascending order, one request per chunk. For an amount of 25000
// the requests ask for 10240, 10240 and 4520 bytes at the offsets 0, 10240 and 20480. An amount of
// 0 sends no request and leaves an empty file. After a failure the partial target is still there;
// FetchFile deletes it.
void TFileUpdaterClient::Download(const std::string& name, bool delta, const TDigest& current,
                                  const TDigest& client, int64_t amount,
                                  const std::string& target) {
  std::ofstream out(ToOsPath(target), std::ios::binary | std::ios::trunc);
  if (!out) RaiseErrorFmt("Не удалось создать файл \"%s\""_cp, {target});
  TLongJob job(kFileJobId, name, ljkCounted, ljfByteSteps | ljfCancelable,
               static_cast<int32_t>(amount));
  gFileUpdaterClLog.WriteOrByName(Format("Загружается файл \"%s\""_cp, {name}));
  for (int64_t offset = 0; offset < amount;) {
    const auto length = static_cast<int32_t>(std::min<int64_t>(amount - offset, kUpdChunkSize));
    const auto at = static_cast<int32_t>(offset);
    TObjMaker& reply =
        delta ? connection_.SendCall(kUpdDeltaChunk,
                                     {name, DigestToCell(current), DigestToCell(client), at, length})
              : connection_.SendCall(kUpdWholeChunk, {name, DigestToCell(current), at, length});
    // The span points into the reply, so its bytes are written before the next request goes out.
    const std::span<const uint8_t> bytes = ChunkBytes(reply.GetCell(1), length, name);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) RaiseErrorFmt("Не удалось записать файл \"%s\""_cp, {target});
    offset += length;
    job.SetProgress(static_cast<int32_t>(offset), {});
  }
  // Closing flushes what is still buffered, so a full disk may show only here; hence the second
  // test of the stream.
  out.close();
  if (!out) RaiseErrorFmt("Не удалось записать файл \"%s\""_cp, {target});
}

// Asks for the current version, chooses between delta and whole file, downloads to a temporary
// name, verifies the copy, then updates the local entry, places the copy and saves the record. An
// exception during the download or the verification leaves both the local list and the destination
// as they were.
void TFileUpdaterClient::FetchFile(const TFileInfo& entry, TFileList& local,
                                   const TDigest& clientDigest) {
  const std::string& name = entry.Name;
  if (!IsSoundRelativeName(name)) {
    gFileUpdaterClLog.WriteOrByName("Пропущено недопустимое имя файла обновления"_cp);
    return;
  }
  const std::string path = UnderFolder(StartFolder, name);
  // An Init file found on disk is kept even when the record has no entry for it.
  if (entry.Init && FileExists(path)) return;

  // The transport takes over every cell it is given: each request gets its own.
  TDigest current{};
  bool known = false;
  int64_t size = 0;
  {
    TObjMaker& reply = connection_.SendCall(kUpdVersionInfo, {name, DigestToCell(clientDigest)});
    current = CheckedCellToDigest(reply.GetCell(1));
    known = reply.ReadBool(2);
    size = reply.ReadInt(3);
  }
  if (size < 0) RaiseErrorFmt("Неверный размер файла обновления \"%s\""_cp, {name});
  // A delta is usable only if the server knows the client's version and the file on disk still has
  // that digest, since DeltaDecode builds on its bytes. A file changed locally is therefore
  // fetched whole. The digest is computed last because it reads the entire file and && stops at
  // the first false test.
  const bool delta = known && !MD5IsEmpty(clientDigest) && FileExists(path) &&
                     DeltaToolExists() && MD5File(path) == clientDigest;
  int64_t amount = size;
  TDigest expected = current;
  if (delta) {
    TObjMaker& reply = connection_.SendCall(kUpdDeltaInfo, {name, DigestToCell(clientDigest)});
    expected = CheckedCellToDigest(reply.GetCell(1));
    // From here amount is the size of the delta, while size remains that of the finished file.
    // With a delta of 12000 bytes for a file of 500000, 12000 are downloaded and the decoded copy
    // must measure 500000.
    amount = reply.ReadInt(2);
    if (amount < 0) RaiseErrorFmt("Неверный размер файла обновления \"%s\""_cp, {name});
  }

  const std::string hex = MD5ToHex(current);
  // Both temporary files lie beside the destination, so the rename in Place stays within one
  // folder. The digest in the name keeps copies of different versions apart.
  const std::string copy = path + "." + hex + ".tmp";
  const std::string deltaFile = path + "." + hex + ".delta";
  const std::string folder = ExtractFileDir(path);
  if (!folder.empty() && !ForceDirectories(folder))
    RaiseErrorFmt("Не удалось создать каталог \"%s\""_cp, {folder});
  try {
    if (delta) {
      Download(name, true, current, clientDigest, amount, deltaFile);
      DeltaDecode(path, deltaFile, copy);
      DeleteFile(deltaFile);
    } else {
      Download(name, false, current, clientDigest, amount, copy);
    }
    // Only a copy that is the announced version is recorded and placed.
    if (FileSizeOf(copy) != size || MD5File(copy) != expected)
      RaiseErrorFmt("Файл обновления \"%s\" получен с ошибкой"_cp, {name});
  } catch (...) {
    DeleteFile(deltaFile);
    DeleteFile(copy);
    throw;
  }

  TFileInfo* mine = local.FindByName(name);
  if (mine == nullptr) {
    local.Items.push_back(TFileInfo{name, {}, 0, entry.Init});
    // Taken after push_back, which may move the elements of the list.
    mine = &local.Items.back();
  }
  mine->Size = static_cast<uint32_t>(size);
  mine->Digest = current;
  Place(copy, path);
  // Saved after every file, so that a run broken off later does not have to repeat the files
  // already done.
  local.SaveToFile(RecordPath());
}

// A destination in use and a failed rename end the same way: the verified copy stays where it is
// and the pair is queued.
void TFileUpdaterClient::Place(const std::string& copy, const std::string& destination) {
  if (CanReplace(destination)) {
    // One rename over the destination: it is either the old file or the new one.
    if (RenameFile(copy, destination)) return;
    gFileUpdaterClLog.WriteOrByName(
        Format("Не удалось заменить файл \"%s\": %s"_cp, {destination, SysErrorMessage(errno)}));
  }
  // StartUpdater passes these strings on as a flat sequence, so the two must stay adjacent, copy
  // first.
  Pending.push_back(copy);
  Pending.push_back(destination);
}

void TFileUpdaterClient::StartUpdater() {
  if (gUpdaterProgram.empty()) RaiseError("Программа обновления не встроена в приложение"_cp);
  // TLoginClient::DeleteLeftoverUpdaters finds this file at a later start by the beginning
  // "updater" and the ending ".$$$"; a change of the name has to be made there too.
  const std::string path = UniqueFileName(UnderFolder(StartFolder, "updater.$$$"), false);
  WriteFileAtomic(path, gUpdaterProgram.data(), gUpdaterProgram.size());
  if (::chmod(ToOsPath(path).c_str(), 0755) != 0)
    RaiseErrorFmt("Не удалось сделать исполняемым файл \"%s\": %s"_cp,
                  {path, SysErrorMessage(errno)});
  // The vector starts with the program's own name and the engine's path, followed by the pairs:
  // one waiting file gives four strings.
  std::vector<std::string> argv{ExtractFileName(path), ProgramArgument(ExeFileName())};
  for (const std::string& item : Pending) argv.push_back(ProgramArgument(item));
  StartProgram(path, argv, StartFolder);
}

// --- TFileUpdaterPlugin ----------------------------------------------------------------

TFileUpdaterPlugin::TFileUpdaterPlugin() { SetChannelNames("FileUpdaterCl", "FileUpdaterSrv"); }

// Undoes the Connect of AfterConstruction. Application, login plug-in and client half may each be
// absent, and then there is nothing to disconnect.
TFileUpdaterPlugin::~TFileUpdaterPlugin() {
  if (TCustomApplication* app = Application())
    if (auto* login = dynamic_cast<TAppLoginPlugin*>(app->FindPlugin(TAppLoginPlugin::StaticClass())))
      if (auto* half = dynamic_cast<TLoginClient*>(login->ClientHalf()))
        half->PostAuthorization().Disconnect(
            SignalMethod<&TFileUpdaterPlugin::OnPostAuthorization>(this));
}

void TFileUpdaterPlugin::AfterConstruction() {
  TCoreNetworkClientPlugin::AfterConstruction();
  // Made before the signal is connected, because OnPostAuthorization uses client_ without a test.
  client_ = std::make_unique<TFileUpdaterClient>(*Connection());
  if (TCustomApplication* app = Application())
    if (auto* login = dynamic_cast<TAppLoginPlugin*>(app->FindPlugin(TAppLoginPlugin::StaticClass())))
      if (auto* half = dynamic_cast<TLoginClient*>(login->ClientHalf()))
        half->PostAuthorization().Connect(SignalMethod<&TFileUpdaterPlugin::OnPostAuthorization>(this));
}

// Valid only after AfterConstruction; until then client_ is null.
TFileUpdaterClient& TFileUpdaterPlugin::Client() { return *client_; }

void TFileUpdaterPlugin::OnPostAuthorization(TObject*, intptr_t param) {
  // The signal's integer carries the address of the cancel flag, a local variable of
  // TLoginClient::NetworkLogin. With a zero the check still runs, and its answer goes to ownCancel
  // and is dropped.
  auto* cancel = reinterpret_cast<bool*>(param);
  bool ownCancel = false;
  client_->CheckForUpdates(cancel != nullptr ? *cancel : ownCancel);
}

// --- Start-up --------------------------------------------------------------------------

void RegisterDPFileUpdaterCl() {
  gFileUpdaterClLog.Open();
  TClassList& registry = GetPluginClasses();
  // The class is looked for by its address first, so a second call does not register it twice.
  for (int32_t i = 0; i < registry.GetCount(); ++i)
    if (&registry.GetItem(i) == &TFileUpdaterPlugin::StaticClass()) return;
  registry.RegisterClass(TFileUpdaterPlugin::StaticClass());
}

void UnregisterDPFileUpdaterCl() { gFileUpdaterClLog.Close(); }

}  // namespace zn
