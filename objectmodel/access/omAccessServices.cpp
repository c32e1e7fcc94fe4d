// The access layer's services for the data layer (see the head of omAccessServices.h).
#include "objectmodel/access/omAccessServices.h"

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/DataStoreConvertor.h"
#include "objectmodel/access/DataVersionAlteration.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ListValues.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"

namespace zn {

namespace {

// Every step but the last goes into the object address, and the last one names the attribute and
// element to read on the object found there. With three steps, steps 1 and 2 lead to the object
// and step 3 is read on it; with one step the object is `ido` itself. An empty path names no
// attribute and gives nil.
std::unique_ptr<TCustomVal> ValueReachedBy(uint32_t ido, const TAtomPath& path) {
  const int32_t count = path.GetCount();
  if (count == 0) return nullptr;
  std::unique_ptr<TAtomDataAddr> owner = TAtomDataAddr::CreateIdo(ido);
  for (int32_t i = 1; i < count; ++i) owner->AddStep(path.GetStep(i));
  std::unique_ptr<TStructValImpl> object;
  if (!TryCreateByAddr(*owner, object)) return nullptr;
  const TPathStep last = path.GetStep(count);
  return GetStructAttrValue(*object, last.Attr, last.Elem);
}

}  // namespace

bool TAccessServices::SetCurrentObjectAction(const TAtomDataAddr& object) {
  return SetCurrentObjectAt(object);
}

bool TAccessServices::SetCurrentObjectById(uint32_t ido) {
  return SetCurrentObject(ido);
}

bool TAccessServices::CreateObjectOfType(const TType& type, uint32_t& ido) {
  // The `zn::` prefix is needed because the member of the same name hides the free function here.
  return zn::CreateObjectOfType(type, &ido);
}

bool TAccessServices::DeleteObjectById(uint32_t ido) {
  return DeleteDataObject(ido);
}

bool TAccessServices::SetCurrentAttrValue(int32_t ida, int32_t element,
                                          std::unique_ptr<TAtomValue> atom) {
  // The check must precede the dereference below. The atom belongs to this call and is destroyed
  // when it ends.
  if (atom == nullptr) RaiseError("Передан пустой указатель"_cp);
  return SetAtomValue(ida, element, *atom);
}

void TAccessServices::RecalcAttribute(int32_t ida, int32_t element) {
  RecalcAttr(ida, element);
}

std::unique_ptr<TCustomVal> TAccessServices::GetObjAttrValue(uint32_t ido, const TAttr& attr,
                                                             int32_t element) {
  return zn::GetObjAttrValue(ido, attr.IDA, element);
}

std::unique_ptr<TCustomVal> TAccessServices::GetObjPathValue(uint32_t ido, const TAtomPath& path) {
  return ValueReachedBy(ido, path);
}

std::unique_ptr<TCustomVal> TAccessServices::GetObjValueByPath(uint32_t ido,
                                                               const TAtomPath& path) {
  return ValueReachedBy(ido, path);
}

bool TAccessServices::IsValueEmpty(TStructVal& object, int32_t ida, int32_t element) {
  // A reference cast: an object that is not a TStructValImpl throws std::bad_cast.
  auto& value = dynamic_cast<TStructValImpl&>(object);
  std::unique_ptr<TCustomVal> node = GetStructAttrValue(value, ida, element);
  if (const auto* list = dynamic_cast<const TListVal*>(node.get())) return list->Count() == 0;
  const auto* atom = dynamic_cast<const TAtomVal*>(node.get());
  // A missing node, or one that is neither list nor atom, counts as empty.
  return atom == nullptr || TAtomValue::IsNullOrEmpty(atom->GetAtom());
}

std::string TAccessServices::UserLogin(uint32_t ido) {
  return TOMUser(ido).Login;
}

uint32_t TAccessServices::SystemUserIdo() {
  return BuiltinUserObject(0);
}

void TAccessServices::EnsureDefaultUsers() {
  TTransactionEngineImpl* engine = GlobalTransactionEngine();
  // Without an engine there is nothing to create the users on, so the call raises instead of
  // returning quietly.
  if (engine == nullptr) RaiseError("нет ядра транзакций"_cp);
  EnsureBuiltinUsers(*engine);
}

void TAccessServices::RunDataVersionTasks(TTransactionEngine& engine) {
  // Only the implementation class is accepted; another engine throws std::bad_cast before any task
  // runs.
  zn::RunDataVersionTasks(dynamic_cast<TTransactionEngineImpl&>(engine));
}

void TAccessServices::ConvertPersonalStore(const TObjServParams& params, int32_t flags) {
  // The argument types match this member exactly, so without `zn::` the call would find the member
  // itself and recurse without end.
  zn::ConvertPersonalStore(params, flags);
}

}  // namespace zn
