/*
 * Holds two process-wide atomics, the installed client services and the id of the start-up thread,
 * and answers from them whether the calling thread may use the services. Until
 * RememberScriptMainThread has run, gMainThread holds the default id, which equals no running
 * thread, so ScriptClientServicesHere answers nil everywhere.
 */
#include "script/library/ScriptClientServices.h"

#include <atomic>
#include <thread>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "script/values/ScriptValues.h"

namespace zn {

namespace {

// Set at start-up, before any script runs; read by every thread.
std::atomic<IScriptClientServices*> gServices{nullptr};
std::atomic<std::thread::id> gMainThread{};

}  // namespace

IScriptClientServices* ScriptClientServices() {
  return gServices.load();
}

IScriptClientServices* SetScriptClientServices(IScriptClientServices* services) {
  return gServices.exchange(services);
}

IScriptClientServices* ScriptClientServicesHere() {
  return IsScriptMainThread() ? gServices.load() : nullptr;
}

void RememberScriptMainThread() {
  gMainThread.store(std::this_thread::get_id());
}

bool IsScriptMainThread() {
  return gMainThread.load() == std::this_thread::get_id();
}

void RaiseNoEntity() {
  throw EScript("Доступ к сущности не возможен"_cp, 0);
}

TObject* CallingElement(const TContext& context) {
  // A value of another class casts to null, so RefObjOf is called with null then.
  return RefObjOf(dynamic_cast<const TRefObjCustom*>(context.FindValue("entity")));
}

}  // namespace zn
