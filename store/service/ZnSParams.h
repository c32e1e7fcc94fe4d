// The parameters of a store, as data start-up fills them from the settings through the
// service parameters. The store keeps a copy, and so does the standard engine's
// communicator.
#pragma once

#include <cstdint>
#include <string>

namespace zn {

struct TZnSParams {
  std::string WorkFolder;      // folder of the work area
  std::string RollbackFolder;  // folder of the roll-back area
  std::string ReserveFolder;   // folder of the reserve roll-back area; empty: none
  int32_t PointsLimit = 20;
  int32_t ReservePointsLimit = 100;
  int32_t ClusterSize = 64;          // bytes per cluster of object banks (used as 16 bits)
  int32_t ClustersPerBank = 262144;  // clusters in one bank file, header included
  int32_t SafePointInterval = 2000;  // transactions between automatic safe points; 0: none
  bool ReadOnly = false;             // no change may reach the files
  bool NoArchive = false;            // the archive is not refreshed at stop
};

}  // namespace zn
