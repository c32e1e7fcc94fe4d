// The console's own options, kept in section "main" of "halvane.ini" in the program's
// folder, and what goes with them: the recent hosts and logins of the connect dialog, the
// protected password, and the autorun entry.
//
// Password. The value is written as "sbx1:" and the base64 of a random nonce followed by
// the libsodium secret box of the password, under a random key that lives in a file of
// the user's own ("halvane/key" under the configuration folder: $XDG_CONFIG_HOME, else
// ~/.config), made exclusively with mode 0600 the first time a password is protected. A
// value without the mark, or one that does not open with the key, is an older file's
// clear text and is used as it stands. Neither the key nor the password is logged.
//
// Autorun. On: the process registry's value "ZnHost Console" under the autorun key holds
// the program's full path, and an XDG autostart entry "halvane.desktop" in the
// configuration folder's "autostart" starts it at login (the registry value alone starts
// nothing here). Off: both are removed.
//
// Recent lists are the string list's delimited text with the comma as delimiter: an item
// holding a blank or a comma is put in double quotes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zn {

inline constexpr std::string_view kConsoleSection = "main";
inline constexpr std::string_view kConsoleIniName = "halvane.ini";
inline constexpr std::string_view kAutorunKey =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kAutorunValue = "ZnHost Console";
inline constexpr std::string_view kProtectedMark = "sbx1:";

struct TConsoleOptions {
  bool Autorun = false;
  bool StartHidden = false;
  std::string Host;
  std::string Login;
  std::string Password;  // clear text in memory only

  // The five keys of the file (missing ones keep the defaults); a missing file reads as
  // the defaults.
  void Load(const std::string& iniFile);
  // Writes the five keys (the password protected), keeping the file's other keys.
  void Save(const std::string& iniFile) const;
};

// The user's configuration folder: $XDG_CONFIG_HOME when set and absolute, else
// $HOME/.config; raises when neither can be found.
std::string UserConfigDir();

// The marked protected form of the password; an empty password stays empty.
std::string ProtectPassword(std::string_view password);
// The clear text of a stored value: the opened box, or the value as it stands.
std::string UnprotectPassword(std::string_view stored);

// The items of a delimited list value, and a value of items.
std::vector<std::string> SplitRecentList(std::string_view value);
std::string JoinRecentList(const std::vector<std::string>& items);
// The chosen item first, then every item of the list that differs from it, in order.
std::vector<std::string> RecentWithChosen(std::string_view chosen, const std::vector<std::string>& items);

// Reads and writes one list key of section "main".
std::vector<std::string> ReadRecentList(const std::string& iniFile, std::string_view key);
void WriteRecentList(const std::string& iniFile, std::string_view key, const std::vector<std::string>& items);

// The autorun registry value and the XDG autostart entry: written with the program's
// full path when on, removed when off.
void ApplyAutorun(bool on, const std::string& programPath);
// The autostart entry's path.
std::string AutostartEntryPath();

}  // namespace zn
