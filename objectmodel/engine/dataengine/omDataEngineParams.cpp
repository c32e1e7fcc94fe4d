/*
 * Builds the data engine's parameter set from named settings. ReadDataEngineParams asks a lookup
 * for section and key pairs, each with a fallback for a missing setting, and fills a fresh set
 * through the lock setters and the public fields. The two cut-off atoms are made only for
 * non-empty texts, so a nil atom means that no such limit was configured. The caller receives sole
 * ownership of the finished set.
 */
#include "objectmodel/engine/dataengine/omDataEngineParams.h"

#include "foundation/AppConfig.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

TDataEngineParams::TDataEngineParams() = default;

// Defined here because the header only forward-declares TAtomDate and TAtomPath; freeing them
// through unique_ptr needs their full definitions, as do the two setters below.
TDataEngineParams::~TDataEngineParams() = default;

void TDataEngineParams::SetLockDate(std::unique_ptr<TAtomDate> date) {
  lockDate_ = std::move(date);
}

void TDataEngineParams::SetLockDatePath(std::unique_ptr<TAtomPath> path) {
  lockDatePath_ = std::move(path);
}

std::unique_ptr<TDataEngineParams> ReadDataEngineParams(const TSettingLookup& lookup) {
  // Calling an empty std::function would throw, so a missing lookup is replaced once, before the
  // first read.
  const TSettingLookup value = lookup ? lookup : TSettingLookup(&AppConfigValue);
  auto params = std::make_unique<TDataEngineParams>();
  params->SetLockClass(value("locker", "eventclass").ReadInteger(0));
  params->SetLockAttr(value("locker", "eventattr").ReadInteger(0));
  params->SetLockMessage(value("locker", "errorstr").ReadString(""));
  const std::string lockDate = value("locker", "lockdate").ReadString("");
  if (!lockDate.empty()) {
    auto date = std::make_unique<TAtomDate>();
    // A conversion error leaves here while the set is still local, so the caller never gets a
    // half-filled one.
    date->SetAsString(lockDate);
    params->SetLockDate(std::move(date));
  }
  const std::string lockDatePath = value("locker", "lockdatepath").ReadString("");
  if (!lockDatePath.empty()) {
    auto path = std::make_unique<TAtomPath>();
    path->SetAsString(lockDatePath);
    params->SetLockDatePath(std::move(path));
  }
  params->LogDataModify = value("debug", "LogDataModify").ReadBool(false);
  params->LogListDataModify = value("debug", "LogListDataModify").ReadBool(false);
  params->LogInFuncCalcTime = value("debug", "LogInFuncCalcTime").ReadInteger(0);
  params->LogModifyBegin = value("debug", "LogModifyBegin").ReadBool(false);
  params->LogDataModifySkipNum = value("debug", "LogDataModifySkipNum").ReadBool(false);
  params->LogActions = value("debug", "actions").ReadBool(false);
  params->LogDomain = value("debug", "domain").ReadBool(false);
  params->SkipScriptInitCalc = value("meta", "SkipScriptInitCalc").ReadBool(false);
  params->TrashKeepMinimum = value("objtrash", "keepminimum").ReadInteger(1000);
  params->TrashClearMinimum = value("objtrash", "clearminimum").ReadInteger(200);
  // A depth below 1 would refuse every change: such a setting keeps the default.
  const int32_t depth = value("data", "MaxWaveDepth").ReadInteger(TDataEngineParams::kDefaultMaxWaveDepth);
  // A setting of 0 or -5 gives 2000, while 1 is kept and allows a single open point.
  params->MaxWaveDepth = depth >= 1 ? depth : TDataEngineParams::kDefaultMaxWaveDepth;
  return params;
}

}  // namespace zn
