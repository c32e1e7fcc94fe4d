// The data-version task of the Stallgate market configuration (tenants, contracts,
// trading places, sellers), keyed by that configuration's metadata GUID.
//
// Its 42 steps keep the configuration's reference data (the numbered contract variables
// of the contract templates, at every start, and the numbered goods groups), prepare its
// users, point the settings at goods group 38, and recalculate the lists whose
// functionals changed between metadata versions. The type and attribute ids the steps
// use are ids of that metadata and are used as they stand.
//
// The unit's start-up opens the channel "StallgateTaskDVAlt", creates the one task (it
// joins DataVersionTasks behind the tasks of units started before) and installs the
// configuration's imports (StallgateImports.h) as the DB script unit's import services;
// the shutdown undoes that in reverse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/SysLog.h"
#include "objectmodel/access/DataVersionAlteration.h"

namespace zn {

extern constinit TUnitLog gStallgateLog;

inline constexpr std::string_view kStallgateMetaKey = "{2FE918CC-6466-4435-A0F5-A45F4434E49C}";

class TStallgateTaskDVAlt : public TTaskDVAlt {
 public:
  TStallgateTaskDVAlt();
  std::string GetMetaKey() const override { return std::string(kStallgateMetaKey); }

 private:
  // The work of the steps that are more than recalculations.
  void ContractVariables();
  void PrepareUsers();
  void GoodsGroups();
  void Pointer38();
  // The recalculations of step 19, with the overlap check of IDT 98, IDA 19 suspended.
  void RecalcWithOverlapCheckSuspended();
};

void RegisterStallgateTaskDVAlt();
void UnregisterStallgateTaskDVAlt();

}  // namespace zn
