// What the data layer calls in the object-model access layer and the data-version
// machinery, which live above it: helpers that run one data action on the calling
// thread's session context, value readers over data objects, the built-in users and the
// data-version tasks. The access layer implements the interface and installs it at its
// start-up; until then none is installed, the system user is 0 and the other operations
// refuse with "Сервисы слоя доступа к объектной модели не установлены".
//
// Every operation runs on the calling thread's session context, inside a transaction the
// caller opened unless the operation says otherwise. The installed services are not
// owned and serve every thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zn {

class TAtomDataAddr;
class TAtomPath;
class TAtomValue;
class TAttr;
class TCustomVal;
class TObjServParams;
class TStructVal;
class TTransactionEngine;
class TType;

class TAccessLayerServices {
 public:
  virtual ~TAccessLayerServices() = default;

  // Each executes its action on the thread's context; false when it does not go
  // through.
  virtual bool SetCurrentObjectAction(const TAtomDataAddr& object) = 0;
  virtual bool SetCurrentObjectById(uint32_t ido) = 0;
  // Creates an object of the type, gives its IDO and makes it the current object.
  virtual bool CreateObjectOfType(const TType& type, uint32_t& ido) = 0;
  virtual bool DeleteObjectById(uint32_t ido) = 0;
  // Sets the attribute element of the current object to the atom (taken over).
  virtual bool SetCurrentAttrValue(int32_t ida, int32_t element,
                                   std::unique_ptr<TAtomValue> atom) = 0;
  // Recalculates the attribute element of the current object.
  virtual void RecalcAttribute(int32_t ida, int32_t element) = 0;

  // The value node of an attribute element of the object (a list value for a list
  // attribute), owned by the caller.
  virtual std::unique_ptr<TCustomVal> GetObjAttrValue(uint32_t ido, const TAttr& attr,
                                                      int32_t element) = 0;
  // The value node the path reaches from the object; nil when it reaches nothing.
  virtual std::unique_ptr<TCustomVal> GetObjPathValue(uint32_t ido, const TAtomPath& path) = 0;
  virtual std::unique_ptr<TCustomVal> GetObjValueByPath(uint32_t ido, const TAtomPath& path) = 0;
  virtual bool IsValueEmpty(TStructVal& object, int32_t ida, int32_t element) = 0;

  // The login of the user object (IDO 0: the built-in "system"), read in the caller's
  // transaction; without the access layer the refusal above.
  virtual std::string UserLogin(uint32_t ido);
  // The IDO of the built-in user "system"; 0 when there is none. Called inside a read
  // transaction.
  virtual uint32_t SystemUserIdo() = 0;
  // In a transaction of its own, creates the built-in users when the super-object has
  // none.
  virtual void EnsureDefaultUsers() = 0;
  // Runs the data-version tasks of the current configuration.
  virtual void RunDataVersionTasks(TTransactionEngine& engine) = 0;
  // Converts the personal object service's files into the standard store.
  virtual void ConvertPersonalStore(const TObjServParams& params, int32_t flags) = 0;
};

// Installs the services (not owned; nil removes them).
void SetAccessLayerServices(TAccessLayerServices* services);
// The installed services; nil when none.
TAccessLayerServices* AccessLayerServices();
// The services; without them the refusal above.
TAccessLayerServices& RequireAccessLayerServices();
// The built-in user through the services; 0 without them.
uint32_t SystemUserIdo();

}  // namespace zn
