// The stored form of user passwords. A password this system writes is kept as a salted
// slow hash: libsodium's Argon2id string (interactive limits) over the password's CP1251
// bytes, which begins with "$argon2id$" and carries its own salt and parameters, so two
// users with one password store different texts. A stored text of any other form (older
// stores, forms that write the attribute directly) is compared with the given password
// exactly, in constant time. Nothing is migrated: a clear text stays as it was stored.
//
// Both operations are safe from any thread once RegisterPasswords ran. Each hash takes
// 64 MiB for its run, so at most kMaxPasswordHashesAtOnce run at a time in the process;
// the others wait for their turn in the order they came, and memory stays bounded
// however many logins arrive at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace zn {

// The hashes (made or checked) that run at once.
inline constexpr int32_t kMaxPasswordHashesAtOnce = 4;

// A gate that lets at most Limit holders in at once and the others in strictly in the
// order they asked.
class TFairGate {
 public:
  explicit TFairGate(int32_t limit) : limit_(limit) {}
  TFairGate(const TFairGate&) = delete;
  TFairGate& operator=(const TFairGate&) = delete;

  // Waits for the turn of the calling thread.
  void Enter();
  void Leave();

  struct TLoad {
    int32_t Inside = 0;
    int32_t Waiting = 0;  // those that found no room and wait
    int32_t PeakInside = 0;   // since the last ResetPeaks
    int32_t PeakWaiting = 0;  // since the last ResetPeaks
  };
  TLoad Load() const;
  void ResetPeaks();

 private:
  const int32_t limit_;
  mutable std::mutex lock_;
  std::condition_variable turn_;
  // Guarded by lock_: tickets are handed out and let in in order.
  uint64_t nextTicket_ = 0;
  uint64_t nextIn_ = 0;
  TLoad load_;
};

// The gate of the password hashes, for those who watch the load.
TFairGate& PasswordHashGate();

// A new "$argon2id$" text for the password; a failure of the library (memory) raises.
std::string HashPassword(std::string_view password);
// Whether the stored text accepts the password (see the head of the file). A stored
// text that is the hash itself, given as the password, does not match its hash.
bool PasswordMatches(std::string_view stored, std::string_view password);

// The unit's start-up initialises the library; a failure raises.
void RegisterPasswords();

}  // namespace zn
