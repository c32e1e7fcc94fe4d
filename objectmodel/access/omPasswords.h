// The stored form of user passwords. A password this system writes is kept as a salted
// slow hash: libsodium's Argon2id string (interactive limits) over the password's CP1251
// bytes, which begins with "$argon2id$" and carries its own salt and parameters, so two
// users with one password store different texts. A stored text of any other form (older
// stores, forms that write the attribute directly) is compared with the given password
// exactly, in constant time. Nothing is migrated: a clear text stays as it was stored.
//
// Both operations are safe from any thread once RegisterPasswords ran.
#pragma once

#include <string>
#include <string_view>

namespace zn {

// A new "$argon2id$" text for the password; a failure of the library (memory) raises.
std::string HashPassword(std::string_view password);
// Whether the stored text accepts the password (see the head of the file). A stored
// text that is the hash itself, given as the password, does not match its hash.
bool PasswordMatches(std::string_view stored, std::string_view password);

// The unit's start-up initialises the library; a failure raises.
void RegisterPasswords();

}  // namespace zn
