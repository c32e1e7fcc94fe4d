/*
 * Applies waiting metadata to a running server. It stops the client threads first and calls
 * ApplyFlyMetadata after that; an exception from there passes to the caller, so the closing log
 * line and the true result mean that it returned normally.
 */
#include "server/MetaFly.h"

#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "server/ServerListener.h"
#include "server/ZnHostStarter.h"

namespace zn {

namespace {
constinit TUnitLog gFlyLog("MetaAutoByFly");
}  // namespace

bool RunMetadataOnTheFly() {
  // Checked before logging, so a tick with nothing to apply disturbs no client.
  TZnHostStarter* starter = ZnHostStarter();
  TDataStarter* data = DataStarter();
  if (starter == nullptr || data == nullptr || !starter->DataRunning() || !data->HasFlyMetadata())
    return false;
  gFlyLog.WriteOrByName("Применение метаданных на лету!"_cp);
  gFlyLog.WriteOrByName("1. Остановка клиентских потоков"_cp);
  // Before the request lock: a thread being stopped may be waiting for it.
  TClientThreads::Instance().StopClientThreads();
  gFlyLog.WriteOrByName("2. Подъем метаданных из файла"_cp);
  starter->ApplyFlyMetadata();
  gFlyLog.WriteOrByName("Применение метаданных на лету завершено."_cp);
  return true;
}

}  // namespace zn
