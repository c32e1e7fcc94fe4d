// What the DB script functions need of layers above the script language: the access
// layer's recalculation and keyed-list read, and the configuration-specific imports.
//
// The layers that implement them install one object each at their start-up and remove
// it at their shutdown; the installer keeps the object alive in between. Without the
// access services RECALC and OBJBYKEY refuse with a clear error; without the import
// services the import functions refuse naming their routine. Both run on the calling
// thread's session context, inside the transaction the script holds open (RecalcList
// opens its own).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace zn {

class TAtomDataAddr;
class TAtomPath;
class TAtomValue;
class TStructValImpl;
class TTransactionEngineImpl;

class TDBAccessServices {
 public:
  virtual ~TDBAccessServices() = default;
  // Recalculates every element the path reaches from the object, in modify
  // transactions of its own on the engine.
  virtual void RecalcList(TTransactionEngineImpl& engine, const TAtomDataAddr& address,
                          const TAtomPath& path) = 0;
  // Recalculates the attribute at the path of the object in the current transaction.
  virtual void RecalcObjectAttr(const TAtomDataAddr& address, const TAtomPath& path) = 0;
  // A copy of the atom stored under the key in the keyed list of the attribute element;
  // nil when the list is empty or lacks the key.
  virtual std::unique_ptr<TAtomValue> GetListValueByKey(TStructValImpl& object, int32_t ida,
                                                        int32_t element,
                                                        const TAtomValue& key) = 0;
};

class TDBImportServices {
 public:
  virtual ~TDBImportServices() = default;
  // Each takes the text of an import file and opens its own modify transactions.
  virtual void StallgateImportTenants(std::string_view text) = 0;
  virtual void StallgateImportPhotos(std::string_view text, std::string_view photoFolder) = 0;
  virtual void StallgateImportContracts(std::string_view text) = 0;
  virtual void StallgateImportPlaces(std::string_view text) = 0;
  virtual void StallgateImportContracts2(std::string_view text) = 0;
  virtual void StallgateImportSellers(std::string_view text) = 0;
};

namespace detail {
inline std::atomic<TDBAccessServices*> gDBAccessServices{nullptr};
inline std::atomic<TDBImportServices*> gDBImportServices{nullptr};
}  // namespace detail

// Install (nil removes); the installed object, nil when none.
inline void SetDBAccessServices(TDBAccessServices* services) {
  detail::gDBAccessServices.store(services);
}
inline TDBAccessServices* DBAccessServices() { return detail::gDBAccessServices.load(); }
inline void SetDBImportServices(TDBImportServices* services) {
  detail::gDBImportServices.store(services);
}
inline TDBImportServices* DBImportServices() { return detail::gDBImportServices.load(); }

}  // namespace zn
