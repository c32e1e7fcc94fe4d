// The settings table: one typed getter with its default per setting of the merged
// configuration (AppConfig.h).
//
// A getter reads section\key and converts it: a missing setting gives the default; a
// setting that is present is converted as it stands, so an empty integer or Boolean
// raises (EConvertError "'' is not a valid integer value", EZnException "константа не
// распознана") and an empty text stays empty. Path getters marked "expanded" make a
// relative path absolute against the start folder (StartDir.h). Getters may be called
// from any thread once the configuration is loaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/platform/Rtti.h"
#include "foundation/platform/Types.h"

namespace zn {

// The default of common\ReportMail: the deployment's support address.
inline constexpr std::string_view kDefaultReportMail = "support@example.com";
// The log channel of a malformed display size.
inline constexpr std::string_view kGlobalInfoChannel = "znGlobal";

class TZnGlobalInfo : public TObject {
  ZN_CLASS(TZnGlobalInfo, TObject)
 public:
  // common
  std::string GetAppIcon() const;  // expanded when not empty
  std::string GetAppTitle() const;
  std::string GetAppVersion() const;
  // "<width>x<height>" with a lower-case x and nothing around it; anything else gives
  // 320 x 240 and a line on the channel "znGlobal".
  TSize GetDisplaySize() const;
  std::string GetImageCaptureFolder() const;
  bool GetLockSyncTime() const;
  std::string GetLogInitAddr() const;  // the collector address of the system log
  int32_t GetNetworkPort() const;
  int32_t GetNetworkTimeout() const;  // milliseconds
  int32_t GetPriority() const;
  std::string GetReportMail() const;
  int32_t GetRollBackPointFrequency() const;
  std::string GetWebServerHost() const;
  std::string GetWebServerPort() const;  // kept as text
  // blobs
  bool GetBlobsLock() const;
  std::string GetBlobsPath() const;  // expanded
  // clearing
  int32_t GetErrorsFilesLimit() const;
  int32_t GetLogFilesSizeMax() const;
  int32_t GetLogFilesSizeTrunc() const;
  // debug
  bool GetDebugActions() const;
  bool GetDebugDomain() const;
  bool GetLogReexecTransactions() const;
  bool GetUseScenarioDesigner() const;
  bool GetLogDataModify() const;
  bool GetLogDataModifySkipNum() const;
  bool GetLogListDataModify() const;
  bool GetLogModifyBegin() const;
  int32_t GetLogInFuncCalcTime() const;
  // tweak
  int32_t GetDSSyncFilterMaxTime() const;
  // object_service
  int32_t GetArchiveDeep() const;
  bool GetCanMultiCut() const;
  bool GetClearTrans() const;
  int32_t GetCellTryCount() const;
  int32_t GetCellTryPause() const;
  bool GetConvertPersonalToZnS2007() const;
  int32_t GetSimpleStoreKind() const;
  bool GetPersonal() const;
  // locker
  std::string GetLockerErrorStr() const;
  int32_t GetLockerEventAttr() const;
  int32_t GetLockerEventClass() const;
  std::string GetLockDate() const;
  std::string GetLockDatePath() const;
  // meta
  std::string GetMetaPath() const;  // expanded
  bool GetIdvLock() const;
  bool GetIdvSavePosition() const;
  bool GetDoSocketOptimization() const;
  std::string GetBackUpDir() const;
  std::string GetTransactionsFile() const;
  bool GetSkipScriptInitCalc() const;
  std::string GetServerUpdatePath() const;  // expanded
  // standart_store
  std::string GetMstPath() const;
  std::string GetPdoStorePath() const;
  int32_t GetClastersByBank() const;
  int32_t GetClasterSize() const;
  bool GetNotArc() const;
  int32_t GetPointsLimit() const;
  int32_t GetPointsLimit2() const;
  // fulljournalpath, else rollback2path; a non-empty result expanded, else empty.
  std::string GetFullJournalPath() const;
  // rollbackpath, else "RollBack" in the folder of GetWorkPath; expanded.
  std::string GetRollbackPath() const;
  // workpath, else "WorkArea" in GetStoreRootDir; expanded.
  std::string GetWorkPath() const;
  std::string GetStringsArcPath() const;
  std::string GetStringsStorePath() const;
  // reports
  int32_t GetReportFilesCount() const;
  // scenario
  std::string GetScenarioPath() const;  // expanded; empty gives the start folder
  int32_t GetTextCoef() const;
  bool GetUpdateParentCascadeForm() const;
  bool GetUpdateParentForm() const;
  // objtrash
  bool GetTrashAutoClear() const;
  int32_t GetTrashClearMinimum() const;
  int32_t GetTrashKeepMinimum() const;

  // The folder "zns" of the start folder, parent of the store's work areas.
  std::string GetStoreRootDir() const;
  // The attempts an object service makes to open its state.
  int32_t GetStateTryCount() const { return 3; }
};

// The process's settings table; it exists between the module's start-up and its end.
TZnGlobalInfo& GlobalInfo();

void RegisterZnGlobal();
void UnregisterZnGlobal();

}  // namespace zn
