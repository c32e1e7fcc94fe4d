/*
 * Loads and saves the console's options in one section of an ini file, encrypts the stored
 * password with libsodium, keeps recent lists and sets up autostart. Save sends the password
 * through ProtectPassword and Load brings it back through UnprotectPassword; both get their key
 * from UserKey, which may create the key file only on the protecting side. A stored password that
 * cannot be opened is handed back as it stands, while trouble with the key file or the autostart
 * entry raises an error. UserConfigDir is the common root of the key and the autostart entry.
 */
#include "console/ConsoleOptions.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/IniFiles.h"

namespace zn {

namespace {

// These names are the file format: renaming one makes values already saved under the old name
// unreadable.
constexpr std::string_view kAutorunKeyName = "Autorun";
constexpr std::string_view kStartHiddenKey = "StartHidden";
constexpr std::string_view kHostKey = "Host";
constexpr std::string_view kLoginKey = "Login";
constexpr std::string_view kPasswordKey = "Password";
constexpr std::string_view kKeyFileName = "halvane/key";
// A stored value longer than this is not a box of ours.
constexpr size_t kMaxProtectedText = 4096;

// Any whole number counts, nonzero meaning true: "1" and "-3" are true, "0" is false. An empty
// value, "yes" or "1x" gives the default.
bool ReadIniBool(const TMemIniFile& ini, std::string_view key, bool defaultValue) {
  const std::string text = ini.ReadString(kConsoleSection, key, "");
  if (text.empty()) return defaultValue;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The first test catches text without a number, the second anything left over after it.
  if (end == text.c_str() || *end != 0) return defaultValue;
  return value != 0;
}

void StartSodium() {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure and calling this repeatedly is fine.
  if (sodium_init() < 0) RaiseError("Библиотека шифрования не запускается"_cp);
}

// Makes every parent folder but not the last component: for "/a/b/key" it makes "/a" and then
// "/a/b". The search starts at 1 to skip the root's slash. Folders that already exist are accepted
// and keep their mode; new ones are open to the user only.
void MakeFolders(const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      RaiseError("Не удалось создать папку "_cp + part + ": " + std::strerror(errno));
  }
}

// Reads exactly the key's bytes; false when the file is missing.
bool ReadKeyFile(const std::string& path, unsigned char* key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file lets UserKey make a new key. Any other failure raises, since replacing a
    // key that is merely unreadable would make saved passwords impossible to open.
    if (errno == ENOENT) return false;
    RaiseError("Не удалось открыть файл ключа "_cp + path + ": " + std::strerror(errno));
  }
  size_t got = 0;
  // A read may deliver fewer bytes than asked or be interrupted by a signal, so it repeats until
  // the key is full or the file ends.
  while (got < crypto_secretbox_KEYBYTES) {
    const ssize_t n = ::read(fd, key + got, crypto_secretbox_KEYBYTES - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // A short key is refused rather than padded out. Bytes beyond the key's length are not looked
  // at.
  if (got != crypto_secretbox_KEYBYTES) RaiseError("Файл ключа повреждён: "_cp + path);
  return true;
}

// The user's key: read, or made exclusively (0600) when there is none and create is set.
bool UserKey(unsigned char* key, bool create) {
  // The library must be started before random bytes are drawn below.
  StartSodium();
  const std::string path = UserConfigDir() + "/" + std::string(kKeyFileName);
  if (ReadKeyFile(path, key)) return true;
  if (!create) return false;
  MakeFolders(path);
  // O_EXCL makes creation fail when the file exists, so two consoles starting together cannot
  // overwrite each other's key.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Another console made it meanwhile: use that one.
    if (errno == EEXIST) return ReadKeyFile(path, key);
    RaiseError("Не удалось создать файл ключа "_cp + path + ": " + std::strerror(errno));
  }
  randombytes_buf(key, crypto_secretbox_KEYBYTES);
  size_t put = 0;
  while (put < crypto_secretbox_KEYBYTES) {
    const ssize_t n = ::write(fd, key + put, crypto_secretbox_KEYBYTES - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += static_cast<size_t>(n);
  }
  // The key has to reach the disk before anything is encrypted with it; a password saved under a
  // lost key could not be opened again.
  const bool written = put == crypto_secretbox_KEYBYTES && ::fsync(fd) == 0;
  ::close(fd);
  // A partly written file is removed, or the next start would find a short key and raise.
  if (!written) {
    ::unlink(path.c_str());
    RaiseError("Не удалось записать файл ключа "_cp + path);
  }
  return true;
}

// Writes a temporary file beside the target and renames it over the old one, so a reader sees
// either the old text or the complete new one. Missing parent folders are made first.
void WriteTextFile(const std::string& path, const std::string& text) {
  MakeFolders(path);
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) RaiseError("Не удалось создать файл "_cp + temporary + ": " + std::strerror(errno));
  size_t put = 0;
  while (put < text.size()) {
    const ssize_t n = ::write(fd, text.data() + put, text.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += static_cast<size_t>(n);
  }
  const bool written = put == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  // On failure the temporary file is removed and the existing target stays as it was.
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    RaiseError("Не удалось записать файл "_cp + path);
  }
}

}  // namespace

std::string UserConfigDir() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty value fails this test just as a relative one does, so both fall through to HOME.
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
  RaiseError("Не найдена папка настроек пользователя (XDG_CONFIG_HOME, HOME)"_cp);
}

std::string ProtectPassword(std::string_view password) {
  // Returning here also means that no key file is made until there is a password to protect.
  if (password.empty()) return {};
  unsigned char key[crypto_secretbox_KEYBYTES];
  UserKey(key, true);
  // The box holds nonce, authentication tag and encrypted text in that order. A 6-byte password
  // takes 24 + 16 + 6 = 46 bytes, which become 64 base64 characters, 69 with the mark.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
  unsigned char* nonce = box.data();
  // A fresh nonce for each call: the secret box must not see the same nonce twice under one key.
  // The same password therefore gives a different text at every save.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(password.data()), password.size(), nonce, key);
  // sodium_memzero is not optimized away, as a plain memset before the end of the scope could be.
  sodium_memzero(key, sizeof key);
  std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a closing zero byte, which must not end up in the ini value.
  text.resize(std::strlen(text.c_str()));
  return std::string(kProtectedMark) + text;
}

std::string UnprotectPassword(std::string_view stored) {
  if (stored.substr(0, kProtectedMark.size()) != kProtectedMark || stored.size() > kMaxProtectedText)
    return std::string(stored);
  const std::string_view text = stored.substr(kProtectedMark.size());
  // Base64 decodes to fewer bytes than it has characters, so the text's length is always enough
  // room.
  std::vector<unsigned char> box(text.size());
  size_t size = 0;
  StartSodium();
  // The smallest possible box is a nonce and a tag. Refusing anything shorter also keeps the
  // subtraction for clearSize from wrapping below zero.
  if (sodium_base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return std::string(stored);
  unsigned char key[crypto_secretbox_KEYBYTES];
  // No key is made here, because a new one could not open a box sealed with another.
  if (!UserKey(key, false)) return std::string(stored);
  const size_t clearSize = size - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
  std::string clear(clearSize, '\0');
  const int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                                box.data() + crypto_secretbox_NONCEBYTES,
                                                size - crypto_secretbox_NONCEBYTES, box.data(), key);
  sodium_memzero(key, sizeof key);
  // Opening checks the tag, so a wrong key or a changed box gives a nonzero result, and the stored
  // text is returned instead of garbage.
  return opened == 0 ? clear : std::string(stored);
}

void TConsoleOptions::Load(const std::string& iniFile) {
  // Returns without touching the fields, so they keep whatever they held before the call.
  if (!FileExists(iniFile)) return;
  TMemIniFile ini(iniFile);
  Autorun = ReadIniBool(ini, kAutorunKeyName, false);
  StartHidden = ReadIniBool(ini, kStartHiddenKey, false);
  Host = ini.ReadString(kConsoleSection, kHostKey, "");
  Login = ini.ReadString(kConsoleSection, kLoginKey, "");
  Password = UnprotectPassword(ini.ReadString(kConsoleSection, kPasswordKey, ""));
}

void TConsoleOptions::Save(const std::string& iniFile) const {
  TMemIniFile ini(iniFile);
  ini.WriteString(kConsoleSection, kAutorunKeyName, Autorun ? "1" : "0");
  ini.WriteString(kConsoleSection, kStartHiddenKey, StartHidden ? "1" : "0");
  ini.WriteString(kConsoleSection, kHostKey, Host);
  ini.WriteString(kConsoleSection, kLoginKey, Login);
  // May raise when the key cannot be read or made. That happens before UpdateFile, so the file on
  // disk is still the old one.
  ini.WriteString(kConsoleSection, kPasswordKey, ProtectPassword(Password));
  ini.UpdateFile();
}

std::vector<std::string> SplitRecentList(std::string_view value) {
  TStringList list;
  list.Delimiter = ',';
  list.SetDelimitedText(value);
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
  return items;
}

std::string JoinRecentList(const std::vector<std::string>& items) {
  TStringList list;
  list.Delimiter = ',';
  // Repeated items are kept as given; RecentWithChosen is what drops repeats of the chosen one.
  list.Duplicates = TDuplicates::dupAccept;
  for (const std::string& item : items) list.Add(item);
  return list.DelimitedText();
}

// Choosing "b" from "a", "b", "c" gives "b", "a", "c". The comparison is exact, so a different
// letter case counts as another item, and the length is not limited here.
std::vector<std::string> RecentWithChosen(std::string_view chosen, const std::vector<std::string>& items) {
  std::vector<std::string> result{std::string(chosen)};
  for (const std::string& item : items)
    if (item != chosen) result.push_back(item);
  return result;
}

std::vector<std::string> ReadRecentList(const std::string& iniFile, std::string_view key) {
  if (!FileExists(iniFile)) return {};
  TMemIniFile ini(iniFile);
  return SplitRecentList(ini.ReadString(kConsoleSection, key, ""));
}

void WriteRecentList(const std::string& iniFile, std::string_view key, const std::vector<std::string>& items) {
  // The file is loaded first, so its other keys survive when UpdateFile writes it back.
  TMemIniFile ini(iniFile);
  ini.WriteString(kConsoleSection, key, JoinRecentList(items));
  ini.UpdateFile();
}

std::string AutostartEntryPath() { return UserConfigDir() + "/autostart/halvane.desktop"; }

void ApplyAutorun(bool on, const std::string& programPath) {
  {
    // The inner block closes the registry key before the work on the autostart file begins.
    TZnRegistry key(kAutorunKey);
    if (on) {
      TCellPtr value(StrToCell(programPath));
      key.WriteCell(kAutorunValue, value.get());
    } else if (key.ValueExists(kAutorunValue)) {
      key.DeleteValue(kAutorunValue);
    }
  }
  const std::string entry = AutostartEntryPath();
  if (!on) {
    // A missing entry is fine, so switching autorun off twice does no harm.
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT)
      RaiseError("Не удалось удалить файл "_cp + entry + ": " + std::strerror(errno));
    return;
  }
  // The Exec line quotes the path as the desktop entry format asks.
  std::string quoted = "\"";
  // The program keeps its text in Cp1251, while the desktop entry is written in UTF-8.
  for (char c : Cp1251ToUtf8(programPath)) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  WriteTextFile(entry, "[Desktop Entry]\nType=Application\nName=ZnHost Console\nExec=" + quoted +
                           "\nX-GNOME-Autostart-enabled=true\n");
}

}  // namespace zn
