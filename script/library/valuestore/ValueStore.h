// The value store: append-only files of text records that scripts write and read back by
// identifier.
//
// File format (single-byte text framing):
//   offset 0        "0" + seven blanks + LF: an empty header record, so that every real
//                   record is preceded by a line feed
//   ID              the value's length, "%-8d" (decimal, left-aligned, blank-padded to 8)
//   ID + 8          the value's bytes
//   ID + 8 + len    LF
// A record's ID is the file's size before it was appended; the first real record has ID
// 9, and IDs 0 and 1 never name one. The length field holds at most 8 digits, so a value
// is shorter than 100,000,000 bytes; a longer one is refused.
//
// An archive of a store file is the whole file compressed (TZnFileCompress at level 2,
// from offset 0) under the same name in the archive folder.
//
// State: one per process, the two folders and at most one open store file, all under one
// lock that every operation holds while it touches them. Data start-up sets the folders
// (ValueStoreInit) and data stop clears them (ValueStoreDone); before and after, names
// resolve against an empty folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zn {

// The largest value a record can hold: its length has 8 digits.
inline constexpr int64_t kValueStoreMaxValue = 99999999;

// Empty folders mean "strings_store" and "strings_store_arc" under the start folder; a
// given folder is used unchanged. Closes the open file.
void ValueStoreInit(std::string_view storeFolder, std::string_view archiveFolder);
// Closes the open file and clears both folders.
void ValueStoreDone();
// Closes the open file and forgets its name.
void ValueStoreClose();

// Appends the value to the store file (created when missing) and answers its ID; with
// flush the file reaches the disk. An empty value answers -1 and writes nothing; so does
// a value too long for the format and a failed write (logged). A file that cannot be
// opened or created in three tries raises EZnException "value store can-t open or create
// file: " + name.
int64_t ValueStoreSave(std::string_view name, std::string_view value, bool flush);
// The value recorded at the ID; empty for an ID below 2, a missing store and a record
// that cannot be read (logged). Other failures are logged and raised.
std::string ValueStoreRead(std::string_view name, int64_t id);
// Compresses the store file into the archive folder; false when the store file does not
// exist. A failure is logged and raised.
bool ValueStoreArchive(std::string_view name);
// Restores the store file from its archive; false when there is no archive. A failure is
// logged and raised.
bool ValueStoreUnarchive(std::string_view name);

// The folders in use (empty outside a data start).
std::string ValueStoreFolder();
std::string ValueStoreArchiveFolder();

// The unit's start-up and shutdown: the log channel "ValueStore".
void RegisterValueStore();
void UnregisterValueStore();

}  // namespace zn
