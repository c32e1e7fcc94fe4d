/*
 * Answers the program's settings from the application configuration and gives access to the one
 * object that carries them. Each getter pairs a section and key with a default and goes through a
 * small typed reader to AppConfigValue; no result is kept here, so every call asks the
 * configuration again. Several folder settings are also passed through ExpandStartPath, and some
 * store paths are derived from others when their own key is empty. RegisterZnGlobal must run
 * before the first GlobalInfo call, and UnregisterZnGlobal ends the object's life.
 */
#include "foundation/ZnGlobal.h"

#include <atomic>
#include <memory>

#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/RegExpr.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

// Owns the object; GlobalInfo never touches this pointer and reads only the atomic one below,
// which is set after construction and cleared before destruction.
std::unique_ptr<TZnGlobalInfo> gInfoOwner;
std::atomic<TZnGlobalInfo*> gInfo{nullptr};

std::string Str(std::string_view section, std::string_view key, std::string_view def) {
  return AppConfigValue(section, key).ReadString(def);
}
int32_t Int(std::string_view section, std::string_view key, int32_t def) {
  return AppConfigValue(section, key).ReadInteger(def);
}
bool Bool(std::string_view section, std::string_view key, bool def) {
  return AppConfigValue(section, key).ReadBool(def);
}
// The default is expanded just like a configured value, so callers can give a bare folder name
// such as "blobs". An empty result is expanded too; getters where empty means "not set" test for
// that themselves instead of using this.
std::string Path(std::string_view section, std::string_view key, std::string_view def) {
  return ExpandStartPath(Str(section, key, def));
}

}  // namespace

// An empty value stays empty instead of being expanded, so the caller can still tell that no icon
// is configured.
std::string TZnGlobalInfo::GetAppIcon() const {
  std::string icon = Str("common", "AppIcon", "");
  return icon.empty() ? icon : ExpandStartPath(icon);
}
std::string TZnGlobalInfo::GetAppTitle() const {
  return Str("common", "AppTitle", "");
}
std::string TZnGlobalInfo::GetAppVersion() const {
  return Str("common", "AppVersion", "1.0.0");
}

// The text must be exactly digits, a small x and digits: "800x600" gives cx 800 and cy 600, while
// "800 x 600" does not match. Text that fails is logged and replaced by 320x240. As nothing is
// cached, a malformed setting is logged again on each call.
TSize TZnGlobalInfo::GetDisplaySize() const {
  std::string text = Str("common", "DisplaySize", "320x240");
  TRegExpr re("^(\\d+)x(\\d+)$");
  TSize size;
  // Digits beyond 32 bits are as malformed as any other text.
  if (re.Exec(text) && TryStrToInt(re.Match(1), size.cx) && TryStrToInt(re.Match(2), size.cy))
    return size;
  TSysLog::WriteTo(kGlobalInfoChannel,
                   "Ошибка в синтаксисе [Common] DisplaySize в конфигурационном файле"_cp);
  // A new value rather than size, because size may be half filled: with "800x99999999999" cx is
  // already converted when cy fails.
  return TSize{320, 240};
}

std::string TZnGlobalInfo::GetImageCaptureFolder() const {
  return Str("common", "ImageCaptureFolder", "");
}
bool TZnGlobalInfo::GetLockSyncTime() const {
  return Bool("common", "LockSyncTime", false);
}
std::string TZnGlobalInfo::GetLogInitAddr() const {
  return Str("common", "LogInitAddr", "127.0.0.1:10000");
}
int32_t TZnGlobalInfo::GetNetworkPort() const {
  return Int("common", "NetworkPort", 11000);
}
int32_t TZnGlobalInfo::GetNetworkTimeout() const {
  return Int("common", "NetworkTimeout", 20000);
}
int32_t TZnGlobalInfo::GetPriority() const {
  return Int("common", "Priority", 0);
}
std::string TZnGlobalInfo::GetReportMail() const {
  return Str("common", "ReportMail", kDefaultReportMail);
}
int32_t TZnGlobalInfo::GetRollBackPointFrequency() const {
  return Int("common", "RollBackPointFrequency", 2000);
}
std::string TZnGlobalInfo::GetWebServerHost() const {
  return Str("common", "WebServerHost", "");
}
// Kept as text, unlike GetNetworkPort, so what is configured reaches the caller without a numeric
// conversion here.
std::string TZnGlobalInfo::GetWebServerPort() const {
  return Str("common", "WebServerPort", "7777");
}

bool TZnGlobalInfo::GetBlobsLock() const {
  return Bool("blobs", "lock", false);
}
std::string TZnGlobalInfo::GetBlobsPath() const {
  return Path("blobs", "path", "blobs");
}

int32_t TZnGlobalInfo::GetErrorsFilesLimit() const {
  return Int("clearing", "errorsfileslimit", 200);
}
// The default is 3 * 1024 * 1024, above the 2 * 1024 * 1024 of GetLogFilesSizeTrunc. The two keys
// are read independently, so whoever changes one should look at the other.
int32_t TZnGlobalInfo::GetLogFilesSizeMax() const {
  return Int("clearing", "logfilessizemax", 3145728);
}
int32_t TZnGlobalInfo::GetLogFilesSizeTrunc() const {
  return Int("clearing", "logfilessizetrunc", 2097152);
}

bool TZnGlobalInfo::GetDebugActions() const {
  return Bool("debug", "actions", false);
}
bool TZnGlobalInfo::GetDebugDomain() const {
  return Bool("debug", "domain", false);
}
bool TZnGlobalInfo::GetLogReexecTransactions() const {
  return Bool("debug", "LogReexecTransactions", false);
}
bool TZnGlobalInfo::GetUseScenarioDesigner() const {
  return Bool("debug", "UseScenarioDesigner", false);
}
bool TZnGlobalInfo::GetLogDataModify() const {
  return Bool("debug", "LogDataModify", false);
}
bool TZnGlobalInfo::GetLogDataModifySkipNum() const {
  return Bool("debug", "LogDataModifySkipNum", false);
}
bool TZnGlobalInfo::GetLogListDataModify() const {
  return Bool("debug", "LogListDataModify", false);
}
bool TZnGlobalInfo::GetLogModifyBegin() const {
  return Bool("debug", "LogModifyBegin", false);
}
int32_t TZnGlobalInfo::GetLogInFuncCalcTime() const {
  return Int("debug", "LogInFuncCalcTime", 0);
}

int32_t TZnGlobalInfo::GetDSSyncFilterMaxTime() const {
  return Int("tweak", "DSSyncFilterMaxTime", 2000);
}

int32_t TZnGlobalInfo::GetArchiveDeep() const {
  return Int("object_service", "ArchiveDeep", 5);
}
bool TZnGlobalInfo::GetCanMultiCut() const {
  return Bool("object_service", "CanMultiCut", false);
}
bool TZnGlobalInfo::GetClearTrans() const {
  return Bool("object_service", "ClearTrans", false);
}
int32_t TZnGlobalInfo::GetCellTryCount() const {
  return Int("object_service", "CellTryCount", 3);
}
int32_t TZnGlobalInfo::GetCellTryPause() const {
  return Int("object_service", "CellTryPause", 400);
}
bool TZnGlobalInfo::GetConvertPersonalToZnS2007() const {
  return Bool("object_service", "ConvertPersonalToZnS2007", false);
}
int32_t TZnGlobalInfo::GetSimpleStoreKind() const {
  return Int("object_service", "SimpleStoreKind", 1);
}
bool TZnGlobalInfo::GetPersonal() const {
  return Bool("object_service", "Personal", false);
}

std::string TZnGlobalInfo::GetLockerErrorStr() const {
  return Str("locker", "errorstr", "");
}
int32_t TZnGlobalInfo::GetLockerEventAttr() const {
  return Int("locker", "eventattr", 0);
}
int32_t TZnGlobalInfo::GetLockerEventClass() const {
  return Int("locker", "eventclass", 0);
}
std::string TZnGlobalInfo::GetLockDate() const {
  return Str("locker", "lockdate", "");
}
std::string TZnGlobalInfo::GetLockDatePath() const {
  return Str("locker", "lockdatepath", "");
}

std::string TZnGlobalInfo::GetMetaPath() const {
  return Path("meta", "path", "meta");
}
bool TZnGlobalInfo::GetIdvLock() const {
  return Bool("meta", "Idvlock", false);
}
// On unless configured otherwise, as is GetUpdateParentCascadeForm; the other switches in these
// getters default to false.
bool TZnGlobalInfo::GetIdvSavePosition() const {
  return Bool("meta", "IdvSavePosition", true);
}
bool TZnGlobalInfo::GetDoSocketOptimization() const {
  return Bool("meta", "DoSocketOptimization", false);
}
// Returned as written in the configuration, without ExpandStartPath, unlike GetMetaPath from the
// same section.
std::string TZnGlobalInfo::GetBackUpDir() const {
  return Str("meta", "BackUpDir", "");
}
std::string TZnGlobalInfo::GetTransactionsFile() const {
  return Str("meta", "TransactionsFile", "");
}
bool TZnGlobalInfo::GetSkipScriptInitCalc() const {
  return Bool("meta", "SkipScriptInitCalc", false);
}
std::string TZnGlobalInfo::GetServerUpdatePath() const {
  // One folder with the server's client update folder ("update" "ClientUpdatePath"),
  // whose default is written in another case: the letter case of what exists wins.
  return ExistingCaseOf(Path("meta", "ServerUpdatePath", "Client\\Update\\meta"));
}

std::string TZnGlobalInfo::GetMstPath() const {
  // This path, PdoStorePath, StringsArcPath and StringsStorePath are returned as configured, with
  // no expansion and no derived default; empty means the key gave nothing.
  return Str("standart_store", "MstPath", "");
}
std::string TZnGlobalInfo::GetPdoStorePath() const {
  return Str("standart_store", "PdoStorePath", "");
}
int32_t TZnGlobalInfo::GetClastersByBank() const {
  return Int("standart_store", "clastersbybank", 262144);
}
int32_t TZnGlobalInfo::GetClasterSize() const {
  return Int("standart_store", "clastersize", 64);
}
bool TZnGlobalInfo::GetNotArc() const {
  return Bool("standart_store", "notarc", false);
}
int32_t TZnGlobalInfo::GetPointsLimit() const {
  return Int("standart_store", "pointslimit", 20);
}
int32_t TZnGlobalInfo::GetPointsLimit2() const {
  return Int("standart_store", "pointslimit2", 100);
}

// Two keys can name this path: rollback2path is consulted only when fulljournalpath is empty. If
// both are empty the answer is empty, not an expanded folder, so callers can test for it.
std::string TZnGlobalInfo::GetFullJournalPath() const {
  std::string path = Str("standart_store", "fulljournalpath", "");
  if (path.empty()) path = Str("standart_store", "rollback2path", "");
  return path.empty() ? path : ExpandStartPath(path);
}

std::string TZnGlobalInfo::GetRollbackPath() const {
  std::string path = Str("standart_store", "rollbackpath", "");
  // The default is a sibling of the work folder, so moving workpath moves this folder as well.
  // With neither key set, GetWorkPath gives WorkArea under the store root, ExtractFilePath drops
  // that last part, and the result is RollBack under the same root. This path has already been
  // expanded once, so ExpandStartPath must leave an expanded path as it is.
  if (path.empty()) path = ConcatPath(ExtractFilePath(GetWorkPath()), "RollBack");
  return ExpandStartPath(path);
}

// The default needs no expansion of its own, since GetStoreRootDir already answers an expanded
// path.
std::string TZnGlobalInfo::GetWorkPath() const {
  std::string path = Str("standart_store", "workpath", "");
  if (path.empty()) return ConcatPath(GetStoreRootDir(), "WorkArea");
  return ExpandStartPath(path);
}

std::string TZnGlobalInfo::GetStringsArcPath() const {
  return Str("standart_store", "StringsArcPath", "");
}
std::string TZnGlobalInfo::GetStringsStorePath() const {
  return Str("standart_store", "StringsStorePath", "");
}

int32_t TZnGlobalInfo::GetReportFilesCount() const {
  return Int("reports", "filescount", 5);
}

std::string TZnGlobalInfo::GetScenarioPath() const {
  // Goes through Path even with its empty default, so an unset key yields whatever ExpandStartPath
  // makes of an empty string, not necessarily an empty answer.
  return Path("scenario", "path", "");
}
int32_t TZnGlobalInfo::GetTextCoef() const {
  return Int("scenario", "text_coef", 100);
}
bool TZnGlobalInfo::GetUpdateParentCascadeForm() const {
  return Bool("scenario", "update_parent_cascade_form", true);
}
bool TZnGlobalInfo::GetUpdateParentForm() const {
  return Bool("scenario", "update_parent_form", false);
}

bool TZnGlobalInfo::GetTrashAutoClear() const {
  return Bool("objtrash", "autoclear", false);
}
int32_t TZnGlobalInfo::GetTrashClearMinimum() const {
  return Int("objtrash", "clearminimum", 200);
}
int32_t TZnGlobalInfo::GetTrashKeepMinimum() const {
  return Int("objtrash", "keepminimum", 1000);
}

// Fixed, not read from the configuration; the default work folder, and through it the default
// rollback folder, hang from it.
std::string TZnGlobalInfo::GetStoreRootDir() const {
  return ExpandStartPath("zns");
}

// The acquire load pairs with the release store in RegisterZnGlobal, so a thread that sees the
// pointer also sees the finished object. A call before registration or after unregistration ends
// in AlgorithmicError, which must not return, as the null pointer would be dereferenced next. The
// reference is valid only until UnregisterZnGlobal.
TZnGlobalInfo& GlobalInfo() {
  TZnGlobalInfo* info = gInfo.load(std::memory_order_acquire);
  if (info == nullptr) AlgorithmicError("GlobalInfo");
  return *info;
}

void RegisterZnGlobal() {
  gInfoOwner = std::make_unique<TZnGlobalInfo>();
  // Published last, once the object is fully constructed.
  gInfo.store(gInfoOwner.get(), std::memory_order_release);
}

// The pointer is cleared before the object is destroyed, so a later GlobalInfo call gets the error
// and not a dangling reference. References obtained earlier are not tracked, so their users must
// have finished by now. Without a registered object this does nothing.
void UnregisterZnGlobal() {
  gInfo.store(nullptr, std::memory_order_release);
  gInfoOwner.reset();
}

}  // namespace zn
