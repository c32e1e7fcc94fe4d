// The file updater's client half: right after a server accepted the user, it asks the
// server's "FileUpdaterSrv" for the files that clients must have, compares them with its
// record "files.lst" in the start folder, fetches each file that differs (whole, or as a
// delta against the version it has) and puts it in place. A file that cannot be replaced
// while the engine runs is left to the updater program, which the engine writes out,
// starts with the pairs (copy, destination) and leaves by cancelling the login.
//
// Requests of the channel "FileUpdaterCl" to "FileUpdaterSrv" (children from 1; a digest
// is an untyped 16-byte cell):
//   1  ()                                        -> 1 the server's list (none: nothing)
//   2  1 name, 2 client digest                   -> 1 current digest, 2 BOOL known, 3 size
//   3  1 name, 2 current, 3 offset, 4 length     -> 1 the bytes of the current version
//   4  1 name, 2 client digest                   -> 1 current digest, 2 delta size
//   5  1 name, 2 current, 3 client, 4 offset, 5 length -> 1 the bytes of the delta
//
// Invariants:
// - Every file written stays inside the start folder: names that are not sound
//   (FileUpdater.h: absolute, a drive, an empty, "." or ".." step, "/", a control
//   character) are skipped.
// - A downloaded copy is recorded only after its size and digest were found equal to what
//   the server announced; a mismatch deletes the copy and raises.
// - A destination is replaced by one rename over it, never deleted first; when it cannot
//   be replaced in place it stays as it was and the pair waits for the updater program.
// - Programs (the delta tool, the updater) are started with argument vectors, no shell.
//
// Main thread only; every request is a synchronous call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SysLog.h"
#include "foundation/platform/Rtti.h"
#include "foundation/platform/Types.h"
#include "session/core/SC_Plugins.h"
#include "shell/login/FileUpdater.h"

namespace zn {

class TTransportConnection;

extern constinit TUnitLog gFileUpdaterClLog;

// Requests of the channel pair.
enum : int32_t {
  kUpdFileList = 1,
  kUpdVersionInfo = 2,
  kUpdWholeChunk = 3,
  kUpdDeltaInfo = 4,
  kUpdDeltaChunk = 5,
};
// The largest chunk asked for in one request.
inline constexpr int32_t kUpdChunkSize = 10240;
inline constexpr std::string_view kUpdateRecord = "files.lst";
inline constexpr std::string_view kUpdateJobId = "9FDB91EAD7E04102B68857493245A1F2";
inline constexpr std::string_view kFileJobId = "E9C2F40DDB734BE4931E35EFF7E02BEF";

// The updater program's bytes that StartUpdater writes out; the engine sets them at start
// (the program it carries). Empty: none, and StartUpdater raises.
void SetUpdaterProgram(std::span<const unsigned char> bytes);

// True when the file does not exist, or when no other program has it open and it is no
// running program: it can be replaced now.
bool CanReplaceInPlace(std::string_view path);

// The check and the fetching over one channel.
class TFileUpdaterClient {
 public:
  explicit TFileUpdaterClient(TTransportConnection& connection);

  // The whole check; sets cancel when replacements wait for the updater program (which it
  // then starts, after the restart notice).
  void CheckForUpdates(bool& cancel);
  // Fetches one file of the server's list into place (or into the pending pairs) and
  // records it in the local list and in "files.lst".
  void FetchFile(const TFileInfo& entry, TFileList& local, const TDigest& clientDigest);
  // Writes out the updater program ("updater.$$$" or the first free "updater_<n>.$$$",
  // mode 0755) and starts it with the engine's path and the pending pairs.
  void StartUpdater();

  // The folder the names are relative to; the start folder by default.
  std::string StartFolder;
  // Copy and destination, in turn, of every replacement that waits.
  std::vector<std::string> Pending;

  // Seams, set to the real thing by the constructor: the restart notice, the start of a
  // program (path, argument vector, working folder; not waited for) and the check of a
  // destination.
  std::function<void()> ShowRestartNotice;
  std::function<void(const std::string& program, const std::vector<std::string>& argv,
                     const std::string& folder)>
      StartProgram;
  std::function<bool(const std::string& path)> CanReplace;

 private:
  std::string RecordPath() const;
  TFileList LocalList(const TFileList& server) const;
  void Download(const std::string& name, bool delta, const TDigest& current,
                const TDigest& client, int64_t amount, const std::string& target);
  void Place(const std::string& copy, const std::string& destination);

  TTransportConnection& connection_;
};

class TFileUpdaterPlugin : public TCoreNetworkClientPlugin {
  ZN_CLASS(TFileUpdaterPlugin, TCoreNetworkClientPlugin)

 public:
  TFileUpdaterPlugin();
  ~TFileUpdaterPlugin() override;

  TFileUpdaterClient& Client();
  // The login's post-authorization signal: the check, with the login's cancel flag.
  void OnPostAuthorization(TObject* sender, intptr_t param);

 protected:
  void AfterConstruction() override;

 private:
  std::unique_ptr<TFileUpdaterClient> client_;
  TObject* subscribedTo_ = nullptr;
};

// The unit's start-up: the channel "DP_FileUpdaterCl" and the plug-in class.
void RegisterDPFileUpdaterCl();
void UnregisterDPFileUpdaterCl();

}  // namespace zn
