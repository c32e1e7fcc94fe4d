// Named log channels.
//
// Every module writes its diagnostic lines through a `TSysLog` channel named after the
// module. A channel formats nothing and keeps nothing: it hands each line, with its
// name, to the outside logging library that `InitSysLog` binds by name. Without that
// library logging is silently off; a line written before `InitSysLog` is lost.
// Channels are immutable after creation and may be written from any thread.
//
// A module that owns a channel for its lifetime holds it as a `TUnitLog`: made by the
// module's Register…() step, freed by its Unregister…() step, and safe to write from any
// thread at any time, also before the one and after the other.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/platform/SysUtils.h"

namespace zn {

class TSysLog {
 public:
  explicit TSysLog(std::string_view channelName) : ChannelName(channelName) {}

  void Write(std::string_view text) const { WriteTo(ChannelName, text); }
  void WriteFmt(std::string_view fmt, FmtArgs args) const { Write(Format(fmt, args)); }
  // Writes when the condition holds; a quiet write swallows any failure of the library.
  void WriteIf(std::string_view text, bool condition, bool quiet) const;

  // Usable without a channel object.
  static void WriteTo(std::string_view channelName, std::string_view text);
  static void WriteToFmt(std::string_view channelName, std::string_view fmt, FmtArgs args) {
    WriteTo(channelName, Format(fmt, args));
  }

  const std::string ChannelName;
};

// A module's own channel, declared at namespace scope in the module's unit:
//
//   constinit TUnitLog gLog("ModuleName");
//   void RegisterModule() { gLog.Open(); }
//   void UnregisterModule() { gLog.Close(); }
//
// Constant initialisation and a trivial destructor: the object exists before any
// static initialiser runs and after every static destructor, so a write from either,
// or from a thread that outlives the module, never meets a destroyed object.
//
// Invariants:
// - A write while the channel is not made (before Open, after Close) never touches a
//   channel: Write drops the line, WriteOrByName hands it to TSysLog::WriteTo under the
//   channel's name.
// - Open on a made channel keeps it; Close on a channel not made does nothing; Open
//   after Close makes a new one.
// - Writers take no lock: they run concurrently with each other as on a TSysLog. Close
//   takes the channel away first and frees it once every writer that may have seen it
//   has left its write; writers that start later find no channel and are not waited for.
class TUnitLog {
 public:
  // The name is a constant of the program (consteval), so it outlives the object.
  explicit consteval TUnitLog(std::string_view channelName) : channelName_(channelName) {}
  TUnitLog(const TUnitLog&) = delete;
  TUnitLog& operator=(const TUnitLog&) = delete;

  // The module's registration: makes the channel.
  void Open();
  // The module's finalisation: frees the channel, waiting for the writes still in it.
  void Close();

  // Writes through the channel; false when the channel is not made and the line was
  // dropped.
  bool Write(std::string_view text) const;
  // Writes through the channel, or by the channel's name while it is not made.
  void WriteOrByName(std::string_view text) const;

  std::string_view ChannelName() const { return channelName_; }

 private:
  // A writer is counted in the slot of the epoch it read on entry, from before it looks
  // at the channel until it has left the write. Close flips the epoch before it waits for
  // a slot, so that writers arriving meanwhile count in the other slot and cannot keep
  // it waiting; it waits for both slots in turn.
  const std::string_view channelName_;
  std::atomic<const TSysLog*> channel_{nullptr};  // owned: made by Open, freed by Close
  std::atomic<uint32_t> epoch_{0};
  mutable std::atomic<int32_t> writers_[2] = {};
  // Serialises Open and Close.
  std::mutex lifeLock_;
};

// Mode bits of InitSysLog. They reach the library as its flags 1, 2 and 16.
enum : uint8_t { slmMode0 = 1, slmMode1 = 2, slmMode2 = 4 };

// Binds the logging library (once per process; looked up in the program's own folder,
// then in the system's library folders, never in the working folder) and initialises it
// with the log file and the collector address ("host:port"). An empty log file becomes
// the program's name with ".log" in the start folder; a relative one is taken from the
// start folder. Modes is a set of the mode bits above. Without the library logging is
// off and the call still succeeds. Raises Exception "Лог уже инициализирован" on a
// second call (the first settings stay) and "Не удалось инициализировать системный
// журнал" when the library refuses; then a later call may try again.
void InitSysLog(uint8_t modes, std::string_view logFile, std::string_view collectorAddress);
// Initialises the library again with the settings of InitSysLog, so that the lines go
// to the file that now bears the log's name (after the file was replaced); nothing when
// the log is not initialised. A refusal raises as InitSysLog does.
void ReopenSysLog();
// Module shutdown: shuts the library down when it was initialised and forgets the log
// file and the collector address.
void DoneSysLog();
bool SysLogInitialized();
// The log file and collector address passed at initialisation (empty before).
std::string SysLogFileName();
std::string SysLogCollectorAddress();

// Test-only: the library file the next binding loads instead of looking it up (empty:
// the normal lookup), and a return to the state before the first InitSysLog (the entry
// points are unbound; a loaded library stays loaded).
void SetSysLogLibraryForTests(std::string_view path);
void ResetSysLogForTests();

}  // namespace zn
