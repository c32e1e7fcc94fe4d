// The PDO store: read-only text files of fixed-size value blocks, one file per date and
// train, written by outside tools.
//
// A file is "<folder>\<date>\<train>.txt". Its header is the text of the first 1024
// bytes (or of the whole shorter file) cut before the first "-": pairs NAME=OFFSET, NAME
// a run of characters other than blank and "=", blanks allowed before the "=", the
// decimal OFFSET right after it, ending at a blank, CR, LF or the end; runs of blanks, CR
// and LF separate pairs. The block of a PDO is 24491 bytes at OFFSET + 11, read only when
// the file holds at least OFFSET + 24502 bytes.
//
// State: one per process, the folder and at most one open file with its parsed header,
// under one lock of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zn {

inline constexpr int32_t kPdoBlockSize = 24491;
inline constexpr int32_t kPdoBlockLead = 11;
inline constexpr int32_t kPdoHeaderSize = 1024;

// An empty folder means "pdo_store" under the start folder. Closes the open file.
void PdoStoreInit(std::string_view folder);
// Closes the open file and clears the folder and the parsed header.
void PdoStoreDone();
// The block of the PDO in the file of the date and train; empty when any text is empty,
// when the file or the name is missing, for offset 0, or when the block cannot be read
// (logged). Other failures are logged and raised.
std::string PdoStoreGet(std::string_view date, std::string_view train, std::string_view pdo);

std::string PdoStoreFolder();

// The unit's start-up and shutdown: the log channel "PdoStore".
void RegisterPdoStore();
void UnregisterPdoStore();

}  // namespace zn
