// The functional registry: one declaration for every functional class, in three
// numbered lists by kind (0 incoming, 1 outgoing, 2 source).
//
// Everything that chooses or creates a functional goes through the registry: saved
// metadata names functionals by class name, the data engine creates outgoing
// functionals by number. There is one registry per process; the functionals' start-up
// makes it and installs it here before any metadata is read, and removes it at their
// end. It is filled once and only read afterwards, from any thread, without locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omFuncBase.h"

namespace zn {

// Kinds of functionals, the registry's lists.
enum : int32_t { fkIncoming = 0, fkOutgoing = 1, fkSource = 2 };

class TFuncManager {
 public:
  virtual ~TFuncManager() = default;

  // The list of a kind.
  virtual const TFuncDelcList& GetDecls(int32_t kind) const = 0;
  const TFuncDelcList& InDecls() const { return GetDecls(fkIncoming); }
  const TFuncDelcList& OutDecls() const { return GetDecls(fkOutgoing); }
  const TFuncDelcList& SourceDecls() const { return GetDecls(fkSource); }
  // The registry number of the functional class of that name (case-sensitive) in the
  // list of that kind, the old names of saved metadata read as the classes that replaced
  // them; 0 for an empty name or when the registry has none of it.
  int32_t IndexOfClassName(int32_t kind, std::string_view name) const {
    if (name == "TOutFunc_WeightByInterval") name = "TOutFunc_IntegralWeightByInterval";
    if (name == "TOutFunc_GetDateByWeight") name = "TOutFunc_IntegralGetSecondDate";
    if (name.empty()) return 0;
    const TFuncDelcList& decls = GetDecls(kind);
    for (int32_t n = 1; n <= decls.Count(); ++n)
      if (const TFuncDecl* decl = decls.GetItem(n);
          decl != nullptr && decl->GetFuncClass().Name == name)
        return n;
    return 0;
  }

  // The number of the first declaration of the kind whose class is exactly funcClass; 0
  // for nil or none.
  virtual int32_t IndexOfClass(const TClassInfo* funcClass, int32_t kind) const = 0;
  // IndexOfClass in the incoming list, else the outgoing, else the source list.
  virtual int32_t IndexOfClassAnyKind(const TClassInfo* funcClass) const = 0;
  // A new functional of declaration number of the kind, bound to it; nil for 0.
  virtual std::unique_ptr<TFuncEx> CreateFunc(int32_t kind, int32_t number) const = 0;
  // CreateFunc of the class registered under the name for the kind (old names mapped);
  // nil when none is.
  virtual std::unique_ptr<TFuncEx> CreateFuncByName(int32_t kind, std::string_view name) const = 0;
  // A functional of the kind's bare base class that keeps the class name (a class the
  // registry does not know, for the attribute and incoming kind given); another kind
  // raises "CASE OUT OF RANGE: AKind".
  virtual std::unique_ptr<TFuncEx> CreatePlaceholder(std::string_view className, TAttr* attr,
                                                     uint8_t inFuncKind, int32_t kind) const = 0;
  // The outgoing number of the list equality for a list, else of the context equality
  // with inContext, else of the atom equality.
  virtual int32_t GetEqualFunc(bool isList, bool inContext) const = 0;
  // Whether an outgoing number is one of the plain equality functionals.
  virtual bool IsEqualFunc(int32_t number) const = 0;
  // The number itself when not 0, else the default outgoing functional of a single or a
  // list attribute.
  virtual int32_t OutFuncOrDefault(int32_t number, bool isList) const = 0;
  // The default incoming functional of a single or a list attribute, and its declaration.
  virtual int32_t GetDefaultInFunc(bool isList) const = 0;
  virtual const TInFuncDecl* GetDefaultInDecl(bool isList) const = 0;
  // The incoming number of the deletion functional.
  virtual int32_t DeletedFuncIndex() const = 0;
  // The outgoing number of the value transfer with key and logic locker.
  virtual int32_t KeyEqualFuncIndex() const = 0;
  // Whether the incoming functional of the declaration passes dates on (the period lock
  // follows such functionals); none does unless the registry says so.
  virtual bool IsDateForwarding(const TInFuncDecl*) const { return false; }
  // Whether the functional's exact class is one of the bare bases (incoming, outgoing,
  // source); false for nil.
  virtual bool IsBaseFunc(const TFunctional* functional) const = 0;
};

namespace detail {
inline std::atomic<TFuncManager*> gFuncManager{nullptr};
}  // namespace detail

// Installs the registry (not owned; nil removes it).
inline void SetFuncManager(TFuncManager* manager) {
  detail::gFuncManager.store(manager);
}

inline bool HasFuncManager() {
  return detail::gFuncManager.load() != nullptr;
}

// The installed registry; without one raises EZnException "Реестр функционалов не
// установлен".
inline TFuncManager& FuncManager() {
  TFuncManager* manager = detail::gFuncManager.load();
  if (manager == nullptr) RaiseError("Реестр функционалов не установлен"_cp);
  return *manager;
}

}  // namespace zn
