// The configuration of the data engine: its debug logging switches, the period lock, the
// recycle-bin limits and two behaviour switches. Data start-up fills one set from the
// settings and hands it to the data engine, which owns it from then on; the engine reads
// it from every thread and nothing changes it while transactions run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zn {

class TACValue;
class TAtomDate;
class TAtomPath;

class TDataEngineParams {
 public:
  // Every field empty, false or 0, IDV addressing true.
  TDataEngineParams();
  ~TDataEngineParams();
  TDataEngineParams(const TDataEngineParams&) = delete;
  TDataEngineParams& operator=(const TDataEngineParams&) = delete;

  void SetLockMessage(std::string_view text) { lockMessage_ = text; }
  void SetLockAttr(int32_t ida) { lockAttr_ = ida; }
  void SetLockClass(int32_t idt) { lockClass_ = idt; }
  // The atom setters free the atom held before (nil: none).
  void SetLockDate(std::unique_ptr<TAtomDate> date);
  void SetLockDatePath(std::unique_ptr<TAtomPath> path);

  // Empty: the period lock puts its own message in place.
  const std::string& LockMessage() const { return lockMessage_; }
  // The attribute whose date is locked; 0: no lock.
  int32_t LockAttr() const { return lockAttr_; }
  // The path from the root object to the cut-off date; nil when none.
  const TAtomPath* LockDatePath() const { return lockDatePath_.get(); }
  // The fixed cut-off date; nil when none.
  const TAtomDate* LockDate() const { return lockDate_.get(); }
  // The type whose objects are locked; 0: no lock.
  int32_t LockClass() const { return lockClass_; }

  // Whether nested modifications are traced (either switch).
  bool LogsModifications() const { return LogDataModify || LogListDataModify; }

  bool LogDataModify = false;
  bool LogListDataModify = false;
  // Milliseconds above which a functional's calculation is logged; 0: off.
  int32_t LogInFuncCalcTime = 0;
  bool LogModifyBegin = false;
  bool LogDataModifySkipNum = false;
  int32_t TrashKeepMinimum = 1000;
  int32_t TrashClearMinimum = 200;
  bool LogActions = false;
  // Embedded objects are addressed by IDV when true, by IDA when false.
  bool IDVAddressing = true;
  bool LogDomain = false;
  bool SkipScriptInitCalc = false;
  // The deepest wave of nested modification points; a point beyond it raises. The
  // default fits the stack of every thread that runs transactions.
  int32_t MaxWaveDepth = kDefaultMaxWaveDepth;
  static constexpr int32_t kDefaultMaxWaveDepth = 2000;

 private:
  std::string lockMessage_;
  int32_t lockAttr_ = 0;
  std::unique_ptr<TAtomPath> lockDatePath_;
  std::unique_ptr<TAtomDate> lockDate_;
  int32_t lockClass_ = 0;
};

// A set filled from the settings: locker\eventclass, locker\eventattr, locker\errorstr;
// locker\lockdate parsed as a date and locker\lockdatepath as a path when not empty (a
// text that does not parse raises its conversion error); debug\LogDataModify,
// debug\LogListDataModify, debug\LogInFuncCalcTime, debug\LogModifyBegin,
// debug\LogDataModifySkipNum, debug\actions, debug\domain, meta\SkipScriptInitCalc,
// objtrash\keepminimum (1000) and objtrash\clearminimum (200). The settings come from
// the lookup, by default the process's configuration (AppConfigValue).
using TSettingLookup = std::function<const TACValue&(std::string_view section, std::string_view key)>;
std::unique_ptr<TDataEngineParams> ReadDataEngineParams(const TSettingLookup& lookup = {});

}  // namespace zn
