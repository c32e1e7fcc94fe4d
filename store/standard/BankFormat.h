// The on-disk format of the standard store's bank files, in one place for every reader
// and writer.
//
// A bank file is a 1024-byte text header followed by its data area; data positions and
// data sizes count from byte 1024.
//
//   offset  width  field (decimal text of a signed 32-bit number unless said otherwise)
//   0       20     kind name, plain text: "Object Bank", "DAT Bank", "Bank Map",
//                  "Transact Bank"
//   22      2      state number (1)
//   25      8      saved value: the DB version (data banks) or the last transaction id
//                  (journal banks) at the last close; -1 while open for writing
//   35      38     base GUID text, braces included
//   80      8      modification counter, +1 at every close after a modification
//   90      8      journal bank: 1-based position of the last flushed record;
//                  map bank: save counter
//   100     8      map bank: cluster size
//   110     8      map bank: clusters per bank
//   120     8      map bank: number of object data banks
//   130     8      map bank: number of objects DAT banks
//   140     8      map bank: number of lists DAT banks
//
// A field's text starts at its first byte and is padded with blanks to its width; bytes
// between fields are blanks in a bank the store made and zero in a compressed copy. An
// empty field, or one beyond the end of the file, reads as 0.
//
// Records of object and journal banks: a 12-byte prefix, then the packed cell object.
//
//   offset  type  field
//   0       u32   size of the cell object in bytes
//   4       u32   checksum of those bytes (BufferChecksum)
//   8       u32   object id (transaction id in a journal bank)
//
// A prefix whose second and third words are kFreeRunMark1 and kFreeRunMark2 starts a run
// of free clusters; its first word is the run's length in clusters. In an object bank a
// record starts at a cluster boundary (cluster N at data position (N - 1) * cluster
// size); in a journal bank (cluster size 1) records follow each other.
//
// Compressed banks (the archive and the safe points) keep the header fields and hold,
// from byte 1024 on, one zlib stream of the source bank's data area.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/platform/Coding.h"

namespace zn {

inline constexpr int32_t kBankHeaderSize = 1024;

// One header field: its offset and width.
struct TBankField {
  uint16_t Offset;
  uint16_t Width;
};

inline constexpr TBankField kFieldKindText{0, 20};
inline constexpr TBankField kFieldState{22, 2};
inline constexpr TBankField kFieldSavedValue{25, 8};
inline constexpr TBankField kFieldGUID{35, 38};
inline constexpr TBankField kFieldModCount{80, 8};
inline constexpr TBankField kFieldFlushPosition{90, 8};  // journal banks
inline constexpr TBankField kFieldSaveCounter{90, 8};    // map banks
inline constexpr TBankField kFieldClusterSize{100, 8};
inline constexpr TBankField kFieldClustersPerBank{110, 8};
inline constexpr TBankField kFieldDataBankCount{120, 8};
inline constexpr TBankField kFieldObjDatBankCount{130, 8};
inline constexpr TBankField kFieldListDatBankCount{140, 8};

inline constexpr std::string_view kKindObjectBank = "Object Bank";
inline constexpr std::string_view kKindDATBank = "DAT Bank";
inline constexpr std::string_view kKindMapBank = "Bank Map";
inline constexpr std::string_view kKindTransactBank = "Transact Bank";
inline constexpr std::string_view kKindAbstract = "abstract";

// The saved value of a bank open for writing: on disk it marks a bank that was not
// closed properly.
inline constexpr int32_t kSavedValueOpen = -1;

inline constexpr int32_t kPrefixSize = 12;
inline constexpr uint32_t kFreeRunMark1 = 0xC51C7FED;
inline constexpr uint32_t kFreeRunMark2 = 0x3AE38013;
// A record's cell object is one packed block, so it is never larger than a cell.
inline constexpr int32_t kMaxRecordSize = CELL_MAX_SIZE;
// Writing a record that ends beyond this data position is logged (it is still written).
inline constexpr int64_t kLargeFileWarning = 0xC800000;

struct TZnPrefix {
  uint32_t Size = 0;
  uint32_t Checksum = 0;
  uint32_t ObjID = 0;

  bool IsFreeRun() const { return Checksum == kFreeRunMark1 && ObjID == kFreeRunMark2; }
};

inline TZnPrefix DecodePrefix(const uint8_t* p) {
  return TZnPrefix{GetU32(p), GetU32(p + 4), GetU32(p + 8)};
}

inline void EncodePrefix(const TZnPrefix& prefix, uint8_t* p) {
  PutU32(p, prefix.Size);
  PutU32(p + 4, prefix.Checksum);
  PutU32(p + 8, prefix.ObjID);
}

inline TZnPrefix FreeRunPrefix(uint32_t clusters) {
  return TZnPrefix{clusters, kFreeRunMark1, kFreeRunMark2};
}

// The id in a record's property cell: the first word of its data, at byte 12 of every
// cell object block (after the header, the root reference and the property cell's
// header); 0 when the block or its property cell is too short to hold it.
inline uint32_t RecordPropsID(const uint8_t* record, int64_t size) {
  if (!record || size < 16) return 0;
  const uint32_t propCellSize = GetU32(record + 8) & 0xFFFFFF;
  return propCellSize >= 8 ? GetU32(record + 12) : 0;
}

}  // namespace zn
