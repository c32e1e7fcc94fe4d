#include "script/library/ClientScriptRefusal.h"

#include <string>

#include "foundation/AppConfig.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "script/values/ScriptValues.h"

namespace zn {

bool IsServerProgram() {
  const TDataStarter* starter = DataStarter();
  return starter != nullptr && starter->IsStarted() && starter->Mode() == dsmServer;
}

bool IsClientScript(const TContext& context) {
  return context.FindValue("clientscript") != nullptr;
}

std::string ClientScriptRefusalText(std::string_view function) {
  return "Функция "_cp + std::string(function) + " недоступна скриптам, присланным клиентом на сервер"_cp;
}

void CheckClientScriptAllowed(const TContext& context, std::string_view function) {
  if (!IsClientScript(context) || !IsServerProgram()) return;
  if (AppConfigValue(kClientScriptSettingSection, kClientScriptSettingKey).ReadBool(false)) return;
  throw EScript(ClientScriptRefusalText(function), 0);
}

}  // namespace zn
