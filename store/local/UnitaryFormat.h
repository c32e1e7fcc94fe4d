// The files of the unitary stores of the simple data service, in one place: the data
// file, its two index files and the transaction journal. Reader and writer both use the
// constants and helpers here; every integer is little-endian.
//
// Data file (the data store of kind 1):
//   offset  size  field
//   0       4     format tag 0xFFFFFFFF (an older format has the data version here)
//   4       4     data version: the DBState of the last commit
//   8       8     valid length: the file size at the last commit (the commit point)
//   16      189   text block: 100 zero bytes, then (file offset 116) a length byte and
//                 up to 88 characters "Zen Bar Unitary Data Store Version = 4294967295",
//                 zeros to the end; nothing reads it
//   205     ...   records back to back: each a packed cell object whose first 4 bytes
//                 give its size in their low 24 bits; the property record begins with
//                 the identifier (word 0), a word of the object model (word 1) and the
//                 version stamp (word 2). A later record of an identifier supersedes
//                 the earlier ones; everything beyond the valid length belongs to no
//                 committed state.
//
// Deletion record: a packed cell object of object type kDeletionRecordType (0xDE)
// with a 12-byte property record {identifier, kDeletionMarker, stamp} and no root, 24
// bytes in all. It is the identifier's newest record once the deleting state is
// committed: the object reads as absent, the slot stays taken (the identifier is never
// handed out again), and cutting back below its stamp brings the older record back.
//
// Index files "Objs.dat" (objects) and "Lists.dat" (lists):
//   0       4     DBState the index matches; 0 while open or after a failed session
//   4       4     record count of the store at the last clean close
//   8       4     object slots + list slots at the last clean close
//   12      201   text block: 100 zero bytes, then (file offset 112) a length byte and
//                 up to 100 characters "Zen Bar DAT File", zeros to the end
//   213     8 n   slot n (from 1) at 213 + 8 (n - 1): the 64-bit offset of the current
//                 record of the identifier with slot n; 0 none. A slot beyond the end
//                 reads as 0.
//
// Transaction journal:
//   0       4     format tag 0xFFFFFFFF
//   4       8     offset of the last record (the commit point); 0 no record
//   12      193   text block: 100 zero bytes, then (file offset 112) a length byte and
//                 up to 92 characters, "Zen Bar Unitary Transact Store" in a new file
//   205     ...   records back to back, packed cell objects as in the data file; word 0
//                 of the property record is the transaction number
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SysLog.h"
#include "foundation/platform/Streams.h"

namespace zn::unitary {

// The log channel "DataStore" of the data and transaction stores; opened by
// RegisterDataStore.
TUnitLog& DataStoreLog();

inline constexpr uint32_t kFormatTag = 0xFFFFFFFFu;

// Data file.
inline constexpr int32_t kDataHeaderSize = 205;
inline constexpr int32_t kDataVersionOffset = 4;
inline constexpr int32_t kDataValidLengthOffset = 8;
inline constexpr int32_t kDataTextBlockOffset = 16;
inline constexpr int32_t kDataTextOffset = 116;
inline constexpr int32_t kDataTextMax = 88;
// The part of the header that a commit rewrites: tag, version, valid length.
inline constexpr int32_t kDataCommitHeaderSize = 16;

// Index files.
inline constexpr int32_t kDatHeaderSize = 213;
inline constexpr int32_t kDatStateOffset = 0;
inline constexpr int32_t kDatRecCountOffset = 4;
inline constexpr int32_t kDatSlotTotalOffset = 8;
inline constexpr int32_t kDatTextOffset = 112;
inline constexpr int32_t kDatTextMax = 100;
inline constexpr int32_t kDatSlotSize = 8;

// Journal.
inline constexpr int32_t kJournalHeaderSize = 205;
inline constexpr int32_t kJournalLastOffset = 4;
inline constexpr int32_t kJournalTextOffset = 112;
inline constexpr int32_t kJournalTextMax = 92;

// Records.
inline constexpr uint8_t kDeletionRecordType = 0xDE;
inline constexpr uint32_t kDeletionMarker = 0x4C45445Au;  // "ZDEL"
inline constexpr int32_t kDeletionRecordSize = 24;
// The property words a record of the data file must have: identifier, model, stamp.
inline constexpr int32_t kStampedPropsSize = 12;

// The header texts.
std::string DataHeaderText();
inline constexpr std::string_view kDatText = "Zen Bar DAT File";
inline constexpr std::string_view kJournalText = "Zen Bar Unitary Transact Store";

// Puts the length byte and the characters (cut to max) at the offset of a header.
void PutHeaderText(std::vector<uint8_t>& header, int32_t offset, int32_t max,
                   std::string_view text);
// A fresh data file header: the tag, the version, the valid length and the text block.
std::vector<uint8_t> FreshDataHeader(uint32_t version, int64_t validLength);

// --- File access -------------------------------------------------------------------

// Opens the file for reading and writing, not shared (a file in use raises "Файл <name>
// уже используется"); a missing file is created.
std::unique_ptr<TFileStream> OpenOrCreate(const std::string& fileName);
// Whole reads and writes at an offset; a short read or write raises.
void ReadAt(TFileStream& file, int64_t offset, void* buffer, int32_t count);
void WriteAt(TFileStream& file, int64_t offset, const void* buffer, int32_t count);

// Reads the record at the offset into the buffer (grown when smaller, never shrunk) and
// checks it as a packed cell object; answers its size. A size of 0 raises "ObjSize = 0";
// a record that is not a whole sound object inside the file raises too (a record
// beyond the end of the file the stream's read error).
int32_t ReadRecord(TFileStream& file, int64_t offset, std::vector<uint8_t>& buffer);
// Word n of the property record of a checked record; 0 when the record is shorter.
uint32_t RecordWord(const std::vector<uint8_t>& record, int32_t n);
bool IsDeletionRecord(const std::vector<uint8_t>& record);

// Copies the file into the folder under its own name, making the folder; any failure
// raises "не удалось копировать файл". An existing copy is replaced.
void CopyFileToFolder(const std::string& fileName, const std::string& folder);

}  // namespace zn::unitary
