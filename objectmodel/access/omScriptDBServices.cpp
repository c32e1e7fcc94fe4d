/*
 * Connects the DB script unit to the access layer: one stateless object passes each virtual call
 * on, arguments unchanged, to the free function of the same name. Registering installs a pointer
 * to that object, and unregistering takes it out again.
 */
#include "objectmodel/access/omScriptDBServices.h"

#include <memory>

#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "script/db/DBServices.h"

namespace zn {

namespace {

class TAccessDBServices : public TDBAccessServices {
 public:
  void RecalcList(TTransactionEngineImpl& engine, const TAtomDataAddr& address,
                  const TAtomPath& path) override {
    // Without the zn:: prefix the name would find this member and recurse endlessly.
    zn::RecalcList(engine, address, path);
  }
  void RecalcObjectAttr(const TAtomDataAddr& address, const TAtomPath& path) override {
    zn::RecalcObjectAttr(address, path);
  }
  std::unique_ptr<TAtomValue> GetListValueByKey(TStructValImpl& object, int32_t ida,
                                                int32_t element, const TAtomValue& key) override {
    return zn::GetListValueByKey(object, ida, element, key);
  }
};

TAccessDBServices gServices;

}  // namespace

void RegisterScriptDBServices() {
  SetDBAccessServices(&gServices);
}

void UnregisterScriptDBServices() {
  // A different services object installed in the meantime stays in place.
  if (DBAccessServices() == &gServices) SetDBAccessServices(nullptr);
}

}  // namespace zn
