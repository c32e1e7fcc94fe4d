// The server's table of the client connections it serves.
//
// A fixed number of slots (20 when made), numbered from 1; 0 means no slot. The server
// host takes a slot when a client connects (`Alloc`), fills and counts in it while the
// connection lives, frees it when the connection ends (`Release`) and reads it for the
// console's client list. A slot's number is the connection's client number.
//
// Everyone that uses the table (the listener, every client thread, the console thread)
// holds the table lock around each use: `Lock`/`Unlock` enter and leave it, and every
// other operation expects it held. The lock is re-entrant for its holder.
//
// Invariants: the slot array always has exactly Count records; a slot keeps its last
// values after `Release` until the next `Alloc` zeroes it; the count never drops below a
// slot in use (such a `SetCount` is refused and changes nothing).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/Rtti.h"
#include "session/transport/ZnSync.h"

namespace zn {

// One connection's record; a default-made record is the zeroed slot.
struct TClientSlot {
  // The longest host name and IP text a slot keeps; longer texts are cut. An IP text of
  // either family fits whole (the longest IPv6 text has 45 characters).
  static constexpr std::size_t kHostNameMax = 100;
  static constexpr std::size_t kIPMax = 45;

  bool Used = false;
  double ConnectTime = 0;      // when the client connected (days since 1899-12-30)
  TObject* Thread = nullptr;   // the connection's client thread; not owned
  int32_t ReceivedFrames = 0;  // frames read from the client
  int32_t ReceivedBytes = 0;   // their bytes
  int32_t SentFrames = 0;      // frames sent to the client
  int32_t SentBytes = 0;       // their bytes
  int32_t LoopErrors = 0;      // failures that escaped the dispatch of a frame
  int32_t HandlerErrors = 0;   // failing handlers and client error snapshots

  const std::string& HostName() const { return hostName_; }
  void SetHostName(std::string_view name) { hostName_ = name.substr(0, kHostNameMax); }
  // The numeric IP address (dotted for IPv4).
  const std::string& IP() const { return ip_; }
  void SetIP(std::string_view ip) { ip_ = ip.substr(0, kIPMax); }

 private:
  std::string hostName_;
  std::string ip_;
};

class TClientTable {
 public:
  static constexpr int32_t kDefaultCount = 20;

  // 20 zeroed slots; the lock "ZnClientTable"."Section".
  TClientTable();
  TClientTable(const TClientTable&) = delete;
  TClientTable& operator=(const TClientTable&) = delete;

  void Lock() { lock_->Enter(); }
  void Unlock() { lock_->Leave(); }
  TZnCriticalSection& TableLock() { return *lock_; }

  int32_t Count() const { return static_cast<int32_t>(slots_.size()); }
  // Resizes to n slots (new ones zeroed, those kept unchanged). Refused, changing
  // nothing, for n below 0 or below a slot in use.
  void SetCount(int32_t n);
  // The number of the first free slot, zeroed and marked used; 0 when all are used.
  int32_t Alloc();
  void Release(int32_t number);
  TClientSlot& GetSlot(int32_t number);
  int32_t UsedCount() const;
  // "Неверный ClientID" for 0 or a number above the count.
  void CheckNumber(int32_t number) const;

 private:
  std::unique_ptr<TZnCriticalSection> lock_;
  // Guarded by lock_:
  std::vector<TClientSlot> slots_;
};

// The process's table; nil outside RegisterClientTable .. UnregisterClientTable.
TClientTable* ClientTable();

// The unit's start-up (needs the table of named locks) and end.
void RegisterClientTable();
void UnregisterClientTable();

}  // namespace zn
