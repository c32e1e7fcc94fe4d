// What the store's crash helper commits and its tests check, in one place: transaction i
// changes object i % 10 + 1 to a text that names both and whose length varies, so that
// records move, shrink and grow in the banks; the transaction's record carries the
// object's id and the same text.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Routes.h"
#include "foundation/platform/Coding.h"
#include "store/service/CustomObjService.h"

namespace zn::test {

inline constexpr uint32_t kCrashObjects = 10;

inline uint32_t CrashObjectOf(int32_t id) {
  return static_cast<uint32_t>(id) % kCrashObjects + 1;
}

inline std::string CrashContent(int32_t id) {
  std::string text = "object " + std::to_string(CrashObjectOf(id)) + " of transaction " +
                     std::to_string(id) + " ";
  text.append(static_cast<std::size_t>((id * 37) % 200), static_cast<char>('a' + id % 26));
  return text;
}

// The object's block: word 0 its id, word 2 the version stamp (the service sets it).
inline PCell CrashObjectBlock(int32_t id) {
  PCell block = CellObjCreate(32);
  PutU32(CellObjGetProps(block), CrashObjectOf(id));
  CellObjSetCell(block, EmptyRoute, StrToCell(CrashContent(id)));
  return block;
}

// The transaction's record: word 0 the id (the store stamps it again), word 1 the object.
inline PCell CrashRecord(int32_t id) {
  PCell record = CellObjCreate(20);
  PutI32(CellObjGetProps(record), id);
  PutU32(CellObjGetProps(record) + 4, CrashObjectOf(id));
  CellObjSetCell(record, EmptyRoute, StrToCell(CrashContent(id)));
  return record;
}

// The service of the helper and of the test that checks its store: work area "W" and
// roll-back area "R" in the folder, no reserve, small banks, a safe point at a start
// that follows at least 150 transactions, no limit of points.
inline std::unique_ptr<TObjServParams> CrashServiceParams(const std::string& folder,
                                                          int32_t clustersPerBank) {
  auto params = std::make_unique<TObjServParams>();
  params->WorkFolder = folder + "/W";
  params->RollbackFolder = folder + "/R";
  params->ClusterSize = 64;
  params->ClustersPerBank = clustersPerBank;
  params->SafePointInterval = 150;
  params->PointsLimit = 0;
  params->ReservePointsLimit = 0;
  params->CacheSize = 1 << 20;
  params->StaticObjMaxSize = 32768;
  params->CellTableSize = 1000;
  params->SessionCount = 10;
  return params;
}

inline uint32_t CrashRecordObject(PCell record) {
  PCell props = CellObjGetProps(record);
  return props != nullptr ? GetU32(props + 4) : 0;
}

}  // namespace zn::test
