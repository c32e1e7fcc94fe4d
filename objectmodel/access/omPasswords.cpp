// The stored form of user passwords (see the head of omPasswords.h).
#include "objectmodel/access/omPasswords.h"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

constexpr std::string_view kHashPrefix = "$argon2id$";

// A digest of the text, so that texts of any length compare in the same time.
std::array<unsigned char, crypto_generichash_BYTES> Digest(std::string_view text) {
  std::array<unsigned char, crypto_generichash_BYTES> digest{};
  if (crypto_generichash(digest.data(), digest.size(),
                         reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr,
                         0) != 0)
    RaiseError("ошибка вычисления свертки пароля"_cp);
  return digest;
}

// Holds a turn of the gate for a scope.
class TGateTurn {
 public:
  explicit TGateTurn(TFairGate& gate) : gate_(gate) { gate_.Enter(); }
  ~TGateTurn() { gate_.Leave(); }
  TGateTurn(const TGateTurn&) = delete;
  TGateTurn& operator=(const TGateTurn&) = delete;

 private:
  TFairGate& gate_;
};

}  // namespace

// --- TFairGate ---------------------------------------------------------------------------

void TFairGate::Enter() {
  std::unique_lock<std::mutex> guard(lock_);
  const uint64_t ticket = nextTicket_++;
  auto myTurn = [&] { return ticket == nextIn_ && load_.Inside < limit_; };
  if (!myTurn()) {
    ++load_.Waiting;
    load_.PeakWaiting = std::max(load_.PeakWaiting, load_.Waiting);
    turn_.wait(guard, myTurn);
    --load_.Waiting;
  }
  ++nextIn_;
  ++load_.Inside;
  load_.PeakInside = std::max(load_.PeakInside, load_.Inside);
  // The next ticket may go in too while there is room.
  turn_.notify_all();
}

void TFairGate::Leave() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    --load_.Inside;
  }
  turn_.notify_all();
}

TFairGate::TLoad TFairGate::Load() const {
  std::lock_guard<std::mutex> guard(lock_);
  return load_;
}

void TFairGate::ResetPeaks() {
  std::lock_guard<std::mutex> guard(lock_);
  load_.PeakInside = load_.Inside;
  load_.PeakWaiting = load_.Waiting;
}

TFairGate& PasswordHashGate() {
  static TFairGate gate(kMaxPasswordHashesAtOnce);
  return gate;
}

// --- Passwords ---------------------------------------------------------------------------

std::string HashPassword(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  TGateTurn turn(PasswordHashGate());
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    RaiseError("недостаточно памяти для вычисления свертки пароля"_cp);
  return out;
}

bool PasswordMatches(std::string_view stored, std::string_view password) {
  if (stored.substr(0, kHashPrefix.size()) == kHashPrefix) {
    // The library wants the stored text NUL-terminated.
    const std::string text(stored);
    TGateTurn turn(PasswordHashGate());
    return crypto_pwhash_str_verify(text.c_str(), password.data(), password.size()) == 0;
  }
  const auto a = Digest(stored);
  const auto b = Digest(password);
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void RegisterPasswords() {
  if (sodium_init() < 0) RaiseError("библиотека паролей не запускается"_cp);
}

}  // namespace zn
