// The file-system boundary.
//
// Paths inside the system are CP1251 texts and may use the backslash as stored settings
// and texts of the original platform do; `ToOsPath` turns them into the UTF-8,
// slash-separated names of the file system. An absolute path starts with '/'. Every
// function here takes and gives system (CP1251) paths.
//
// Drive letters: a path that starts with a letter and a colon ("C:\docs\a.txt", "c:",
// "D:x") names a drive, and one drive map of the process says which folder each letter
// stands for. By default "C" is the root folder "/" and no other letter exists; the
// setting source (the foundation's settings install one) maps further letters or moves
// or removes "C", and SetDriveFolder overrides both for the running process. The path
// after the colon counts from the drive's folder, and "." and ".." are resolved within
// it, as on a drive's root, so no drive path reaches above its drive's folder. A path on
// a letter that is not mapped, and a network path ("\\server\share\..."), name nothing on
// this machine: the functions that answer false do so with errno ENOENT, and those that
// raise raise EOSError with the system's text for ENOENT, naming the path.
//
// Files that hold the only copy of data are replaced through `WriteFileAtomic`: a
// temporary file in the same folder, flushed, then renamed over the old one, so that a
// failure leaves the old file byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zn {

inline constexpr char PathDelim = '/';

// The folder that the drive letter (either case) stands for, as the map gives it (a
// system path); empty when the letter is not mapped or is no letter A to Z.
std::string GetDriveFolder(char letter);
// Maps the letter for this process, over the setting source and the default; an empty
// folder removes the letter. A character that is no letter A to Z raises EConvertError
// "Неверная буква диска: %s".
void SetDriveFolder(char letter, std::string_view folder);
// Forgets every SetDriveFolder: the setting source and the default apply again.
void ResetDriveFolders();
// Where the letters that SetDriveFolder left alone come from: the source answers true,
// with the folder (empty: the letter is removed), when it maps the upper-case letter,
// and false to leave the default. May be called from any thread, also while a source
// is being set; nullptr: the default alone.
using TDriveSettingSource = bool (*)(char letter, std::string& folder);
void SetDriveSettingSource(TDriveSettingSource source);

// System path -> file-system name: true with the name, or false with errno ENOENT for a
// path that names nothing here (see above). ToOsPath raises EOSError in that case.
bool TryToOsPath(std::string_view path, std::string& osPath);
std::string ToOsPath(std::string_view path);
// File-system name -> system path (names that are not valid UTF-8 stay bytes).
std::string FromOsPath(std::string_view osPath);
inline bool IsPathDelimiter(char c) { return c == '/' || c == '\\'; }

bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);
// Creates the folder and every missing level above it; true when it exists afterwards.
bool ForceDirectories(std::string_view path);
bool CreateDir(std::string_view path);
bool RemoveDir(std::string_view path);
bool DeleteFile(std::string_view path);
bool RenameFile(std::string_view from, std::string_view to);
// The read-only attribute of the original platform is the owner's write bit: false for a
// missing file. SetFileReadOnly answers false when the mode cannot be changed.
bool FileIsReadOnly(std::string_view path);
bool SetFileReadOnly(std::string_view path, bool readOnly);
// The file's size in bytes; -1 when it does not exist.
int64_t FileSizeOf(std::string_view path);
std::string GetCurrentDir();
bool SetCurrentDir(std::string_view path);
// The full path of the running program's file (from /proc/self/exe). Raises EOSError
// when the system does not tell it.
std::string ExeFileName();

// True for a symbolic link (whatever it points to, or when it points nowhere).
bool IsSymLink(std::string_view path);
// Copies the file's bytes and permission bits; with failIfExists an existing target is
// refused. Raises EOSError (or the stream errors) naming the file.
void CopyFile(std::string_view source, std::string_view target, bool failIfExists);

// One entry of a folder listing.
struct TDirEntry {
  std::string Name;       // without the folder
  bool IsDir = false;     // a folder, or a link to one
  bool IsLink = false;    // a symbolic link
  bool ReadOnly = false;  // the owner may not write it
  int64_t Size = 0;
  int64_t ModifiedTime = 0;  // seconds since 1970, UTC
};
// The entries of the folder other than "." and "..", sorted by name as the original
// platform listed them (alphabetically, case ignored; case, then bytes, decide a tie).
// False, with no entries, when the folder cannot be read.
bool ListDirectory(std::string_view folder, std::vector<TDirEntry>& entries);
// The path with each of its parts in the letter case of an entry that exists, for names
// that the original platform matched whatever their case: a part that exists as written
// is kept, else it takes the name of the first entry of its folder (in listing order)
// that equals it with case ignored; from the first part that matches neither way on, the
// rest stays as written. The delimiters stay as written.
std::string ExistingCaseOf(std::string_view path);
// A time in seconds since 1970 as the packed date and time of the original platform, in
// local time: bits 25..31 year - 1980, 21..24 month, 16..20 day, 11..15 hour, 5..10
// minute, 0..4 second / 2. 0 for a time outside 1980..2107.
int32_t UnixTimeToFileDate(int64_t unixTime);

// Test-only: when set, DeleteFile and RemoveDir ask the filter first and fail with
// EACCES for a path it refuses, as a file held open on the original platform would.
// Tests run as root, where permissions stop nothing. Empty: no filter.
void SetRemovalFilterForTests(std::function<bool(std::string_view path)> mayRemove);

// Name parts; both delimiters count.
std::string ExtractFilePath(std::string_view path);  // folder with its trailing delimiter
std::string ExtractFileDir(std::string_view path);   // folder without it
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);   // with the dot; empty when none
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);

// Replaces the whole content of a file safely (see above). Raises EFCreateError when the
// temporary file cannot be made and EWriteError when writing, flushing or renaming fails;
// the target stays untouched in both cases. Missing folders are not created.
void WriteFileAtomic(std::string_view path, const void* data, std::size_t size);

// A folder of this user's own (mode 0700) under the system's temporary folder; created
// on first use. Raises EOSError when it cannot be made safely.
std::string PrivateTempDir();
// Creates a new empty file exclusively (mode 0600) in the sub-folder of the private
// folder, named prefix + random characters + suffix; answers its path.
std::string CreatePrivateTempFile(std::string_view subFolder, std::string_view prefix,
                                  std::string_view suffix);
// Removes files of the sub-folder of the private folder older than the given age.
void ClearPrivateTempFolder(std::string_view subFolder, int64_t olderThanSeconds);

}  // namespace zn
