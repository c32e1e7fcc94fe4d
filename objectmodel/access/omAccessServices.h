// The access layer's services that the data layer calls (the engine's
// TAccessLayerServices), made of this layer's editing operations, value reads, users,
// data-version tasks and convertor. One instance serves every thread: it keeps no state,
// and every operation works on the calling thread's session context.
#pragma once

#include "objectmodel/engine/transactions/omAccessLayer.h"

namespace zn {

class TAccessServices final : public TAccessLayerServices {
 public:
  bool SetCurrentObjectAction(const TAtomDataAddr& object) override;
  bool SetCurrentObjectById(uint32_t ido) override;
  bool CreateObjectOfType(const TType& type, uint32_t& ido) override;
  bool DeleteObjectById(uint32_t ido) override;
  bool SetCurrentAttrValue(int32_t ida, int32_t element,
                           std::unique_ptr<TAtomValue> atom) override;
  void RecalcAttribute(int32_t ida, int32_t element) override;
  std::unique_ptr<TCustomVal> GetObjAttrValue(uint32_t ido, const TAttr& attr,
                                              int32_t element) override;
  // Both: the node at the end of the path; nil when a step before the last cannot be
  // walked (a reference that is empty or names no object).
  std::unique_ptr<TCustomVal> GetObjPathValue(uint32_t ido, const TAtomPath& path) override;
  std::unique_ptr<TCustomVal> GetObjValueByPath(uint32_t ido, const TAtomPath& path) override;
  // An atom value by its null-or-empty test, a list by having no element.
  bool IsValueEmpty(TStructVal& object, int32_t ida, int32_t element) override;
  std::string UserLogin(uint32_t ido) override;
  uint32_t SystemUserIdo() override;
  // On the data starter's transaction engine.
  void EnsureDefaultUsers() override;
  void RunDataVersionTasks(TTransactionEngine& engine) override;
  void ConvertPersonalStore(const TObjServParams& params, int32_t flags) override;
};

}  // namespace zn
