// The stored form of user passwords (see the head of omPasswords.h).
#include "objectmodel/access/omPasswords.h"

#include <sodium.h>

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

}  // namespace

std::string HashPassword(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    RaiseError("недостаточно памяти для вычисления свертки пароля"_cp);
  return out;
}

bool PasswordMatches(std::string_view stored, std::string_view password) {
  if (stored.substr(0, kHashPrefix.size()) == kHashPrefix) {
    // The library wants the stored text NUL-terminated.
    const std::string text(stored);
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
