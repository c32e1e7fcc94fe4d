/*
 * Gives the grouping tests a common frame, model and data helpers, and a list in which their
 * classes are registered. RunFrame passes one TAutoTestState through a test's callbacks: the model
 * step fills in the IDTs and IDAs, the data step adds objects, and the check and deletion steps
 * read them. Relations, sorting and grouping are built in the model step's alteration, while the
 * AutoTest data functions work inside the modify transaction that follows it. A meta constructor
 * must be set first. The hooks, the random generator and the list are shared by all tests.
 */
#include "shell/plugins/uAutoTestList.h"

#include <algorithm>
#include <exception>
#include <random>

#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omQActions.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omMetaRoute.h"
#include "objectmodel/declarations/omVirtualRelation.h"
#include "objectmodel/declarations/omVirtualSources.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/ValueEngine.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

constinit TUnitLog gAutoTestListLog("uAutoTestList");

namespace {

// Stays in force for every later run until replaced; setting an empty TAutoTestHooks switches it
// off.
TAutoTestHooks gHooks;
// Starts from a random seed, so runs differ unless SetAutoTestSeed is called before the data step.
std::mt19937 gRandom{std::random_device{}()};
std::vector<TAutoTestClass> gList;

TTransactionEngineImpl& RequireEngine() {
  TTransactionEngineImpl* engine = GlobalTransactionEngine();
  if (engine == nullptr) RaiseError("нет транзакционного движка"_cp);
  return *engine;
}

// The objects of a list value, in list order; with places, the key of each element.
std::vector<uint32_t> ListObjects(TCustomVal* value, std::vector<std::unique_ptr<TAtomValue>>* places) {
  std::vector<uint32_t> idos;
  // A null value or one that is not a list gives no objects, so an owner without groups adds
  // nothing to the check.
  auto* list = dynamic_cast<TListVal*>(value);
  if (list == nullptr) return idos;
  const int32_t count = list->Count();
  for (int32_t i = 0; i < count; ++i) {
    // The atoms are read at the list's current position, so this has to come before both reads
    // below.
    list->SetPosition(i);
    const auto* address = dynamic_cast<const TAtomDataAddr*>(list->GetValueAtom());
    // An element without an address is kept as 0, so that idos and places stay equal in length and
    // match index for index.
    idos.push_back(address != nullptr ? address->GetIdo() : 0);
    if (places != nullptr) places->push_back(TAtomValue::Clone(list->GetKeyAtom()));
  }
  return idos;
}

// Two missing atoms count as equal and a single missing one as different; IsEqual is reached only
// when both exist.
bool SameAtom(const TAtomValue* a, const TAtomValue* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->IsEqual(b);
}

}  // namespace

const std::string& AutoTestKeyMismatch() { return "test: расхождение значений ключей"_cp; }
const std::string& AutoTestCountMismatch() {
  return "test: расхождение количества группируемых объектов"_cp;
}

void SetAutoTestHooks(TAutoTestHooks hooks) { gHooks = std::move(hooks); }

void SetAutoTestSeed(uint32_t seed) { gRandom.seed(seed); }

int32_t AutoTestRandom(int32_t count) {
  // Both bounds are inclusive, hence count - 1: 29 gives 0 to 28. The count must be at least 1. A
  // seed repeats a run only with the same standard library, since the distribution's method is
  // left to the library.
  return std::uniform_int_distribution<int32_t>(0, count - 1)(gRandom);
}

// --- TOMAutoTestCustom ---------------------------------------------------------------------

bool TOMAutoTestCustom::CheckBefore(TObject*) { return true; }
bool TOMAutoTestCustom::CheckAfter(TObject*) { return true; }

TDeclaration* TOMAutoTestCustom::GetDeclaration() const {
  return constructor_ != nullptr ? constructor_->GetTypes().Declaration() : nullptr;
}

TType* TOMAutoTestCustom::NewClass(const std::string& name) {
  return constructor_->NewTypeDecl(name, tkClass, 31);
}

// The attribute names come from the class names: relating C to B gives "->B" in C and "/C/" in B.
// The IDA is then found by name, so a second relation of the same pair in the same direction could
// not be told from the first.
int32_t TOMAutoTestCustom::Relate(TType* first, TType* second, int32_t count, uint8_t kind) {
  constructor_->CreateRelation(false, first, 0, 0, 0, 0, count, false, static_cast<TRelKind>(kind),
                               "/" + first->Name + "/", "->" + second->Name, second);
  TAttr* direct = first->FindAttr("->" + second->Name);
  if (direct == nullptr) RaiseError("связь не создана: "_cp + first->Name + " - " + second->Name);
  return direct->IDA;
}

// Takes its arguments in the same order as Relate: for C to B it looks in B for "/C/".
int32_t TOMAutoTestCustom::InverseIda(const TType* first, const TType* second) {
  TAttr* inverse = second->FindAttr("/" + first->Name + "/");
  if (inverse == nullptr) RaiseError("нет обратного атрибута связи "_cp + first->Name);
  return inverse->IDA;
}

// Reads state.A and state.OwnerGroupsIda, so the model step must have set both. The result is
// meant for SortingIda of the grouping.
int32_t TOMAutoTestCustom::SortOwnerGroups(const TAutoTestState& state, int32_t keyIda,
                                           int32_t keyElement, int32_t setElement) {
  const std::unique_ptr<TSorting> sorting =
      constructor_->NewSortingByIds(true, "сортировка"_cp, setElement, 0, 0, keyElement, keyIda, false,
                                    state.OwnerGroupsIda, state.A);
  if (sorting == nullptr || sorting->GetSortAttr() == nullptr) RaiseError("сортировка не создана"_cp);
  return sorting->GetSortAttr()->IDA;
}

void TOMAutoTestCustom::BuildGrouping(const TAutoTestState& state, const TGroupingSpec& spec) {
  auto grouping = std::make_unique<TGrouping>(constructor_, true);
  grouping->InFuncKind = ifkCalculate;
  grouping->SetTargetElem(std::make_unique<TElemAddr>(state.C, spec.TargetIda, 0));
  // The route is given its end first, the sorted list, and then the step through the owner: from a
  // C object it leads to its A and on to that A's groups.
  auto list = TMetaRoute::CreateTo(spec.SortingIda, spec.ListArray, nullptr, 0);
  list->Path().AddStep(spec.OwnerIda, spec.OwnerElement, false, 0, 0, spec.OwnerArray, 0);
  grouping->SetListRoute(std::move(list));
  grouping->SetKeyRoute(TMetaRoute::CreateTo(spec.KeyIda, spec.KeyArray, nullptr, spec.KeyElement));
  grouping->AutoCreateConst = true;
  // Groups are created by the grouping itself, so a data step need not make any B objects.
  grouping->AutoCreate = true;
  grouping->MustDel = spec.MustDel;
  grouping->Apply();
}

// Serves both the normal end and the cleanup after an error. An IDT of 0 is a class the test did
// not make, such as an unused D.
void TOMAutoTestCustom::DeleteClasses(const TAutoTestState& state) {
  TMetaConstructor& constructor = *constructor_;
  constructor.BeginAlteration();
  try {
    for (const int32_t idt : {state.A, state.B, state.C, state.D}) {
      if (idt == 0) continue;
      TTypes& types = constructor.GetTypes();
      if (!types.HasIDT(idt)) continue;
      if (TType* type = types.GetType(idt)) constructor.DeleteType(*type);
    }
  } catch (...) {
    constructor.EndAlteration(false);
    throw;
  }
  constructor.EndAlteration(true);
}

bool TOMAutoTestCustom::RunFrame(const std::function<void(TAutoTestState&)>& model,
                                 const std::function<void(TAutoTestState&)>& data,
                                 const std::function<void(const TAutoTestState&)>& check,
                                 const std::function<void(const TAutoTestState&)>& deleteData) {
  if (constructor_ == nullptr) RaiseError("нет конструктора метаданных"_cp);
  TAutoTestState state;
  // 1. The model, in one alteration.
  constructor_->BeginAlteration();
  try {
    model(state);
  } catch (...) {
    // An error here leaves before the block that calls DeleteClasses; closing the alteration with
    // false is all the cleanup this step gets.
    constructor_->EndAlteration(false);
    throw;
  }
  constructor_->EndAlteration(true);
  try {
    // 2. Data, check and data deletion, in one modify transaction.
    TTransactionEngineImpl& engine = RequireEngine();
    engine.BeginModify(0, false, 0.0);
    try {
      data(state);
      if (gHooks.BeforeCheck) gHooks.BeforeCheck(state);
      check(state);
      // Runs before the transaction ends, so that the objects are gone by the time their classes
      // are deleted.
      deleteData(state);
    } catch (...) {
      // The transaction must be closed before the outer handler opens an alteration to delete the
      // classes.
      engine.EndModify(false);
      throw;
    }
    engine.EndModify(true);
  } catch (const std::exception& e) {
    // The classes of step 1 go again; the first error is the one passed on.
    try {
      DeleteClasses(state);
    } catch (const std::exception& cleanup) {
      // Logged and not raised, as an exception from here would replace the test's own error.
      gAutoTestListLog.WriteOrByName("Не удалось удалить классы теста: "_cp + cleanup.what());
    }
    // The inner handler has finished, so this passes on the first error and not the one from the
    // cleanup.
    throw;
  }
  // 3. The classes go.
  DeleteClasses(state);
  return true;
}

// Gathers the distinct groups of all owners first, then walks their elements, so a group listed by
// two owners is counted once.
std::vector<uint32_t> TOMAutoTestCustom::CheckGroups(const TAutoTestState& state, int32_t expected,
                                                     const TElementKey& elementKey,
                                                     const TGroupKey& groupKey) {
  std::vector<uint32_t> groups;
  for (const uint32_t owner : state.Owners) {
    const std::unique_ptr<TCustomVal> list = GetObjAttrValue(owner, state.OwnerGroupsIda, 0);
    for (const uint32_t group : ListObjects(list.get(), nullptr))
      if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
  }
  // Counts places in groups, not distinct objects: an element in two groups adds 2, and expected
  // must be worked out the same way.
  int32_t memberships = 0;
  for (const uint32_t group : groups) {
    const std::unique_ptr<TAtomValue> key = groupKey(group);
    std::vector<std::unique_ptr<TAtomValue>> places;
    const std::unique_ptr<TCustomVal> elements = GetObjAttrValue(group, state.GroupElementsIda, 0);
    const std::vector<uint32_t> idos = ListObjects(elements.get(), &places);
    for (std::size_t i = 0; i < idos.size(); ++i) {
      const std::unique_ptr<TAtomValue> own = elementKey(idos[i], group, places[i].get());
      if (!SameAtom(own.get(), key.get())) RaiseError(AutoTestKeyMismatch());
      ++memberships;
    }
  }
  // Finds what the key comparison cannot: an element that reached no group, or one too many. With
  // 270 expected and 269 found, every key may still match.
  if (memberships != expected) {
    // The numbers go to the log because the raised message is fixed text without them.
    gAutoTestListLog.WriteOrByName(Format("%d членств в %d группах, ожидалось %d"_cp,
                                          {memberships, static_cast<int32_t>(groups.size()), expected}));
    RaiseError(AutoTestCountMismatch());
  }
  return groups;
}

// --- Data steps ------------------------------------------------------------------------------

void AutoTestRequire(bool done, const std::string& what) {
  if (!done) RaiseError("тест: не выполнено действие: "_cp + what);
}

uint32_t AutoTestNewObject(int32_t idt) {
  const uint32_t ido = CreateObjectById(idt);
  AutoTestRequire(ido != 0, Format("создание объекта типа %d"_cp, {idt}));
  return ido;
}

void AutoTestSetRef(uint32_t ido, int32_t ida, int32_t element, uint32_t other) {
  // SetObjRefValue takes no object and works on the current one, so the object is selected first;
  // if that fails, the reference is not touched.
  AutoTestRequire(SetCurrentObject(ido) && SetObjRefValue(ida, element, other),
                  Format("ссылка %d[%d] объекта %d"_cp, {ida, element, static_cast<int64_t>(ido)}));
}

std::unique_ptr<TAtomValue> AutoTestAtom(uint32_t ido, int32_t ida, int32_t element) {
  const std::unique_ptr<TCustomVal> value = GetObjAttrValue(ido, ida, element);
  const TAtomVal* node = value != nullptr ? value->AsAtomNode() : nullptr;
  // The atom belongs to value, which is released on return, so the caller gets a copy.
  return node != nullptr ? TAtomValue::Clone(node->GetAtom()) : nullptr;
}

void AutoTestDelete(const std::vector<uint32_t>& idos) {
  for (const uint32_t ido : idos)
    AutoTestRequire(DeleteDataObject(ido), Format("удаление объекта %d"_cp, {static_cast<int64_t>(ido)}));
}

// --- The list --------------------------------------------------------------------------------

std::vector<TAutoTestClass>& AutoTestList() { return gList; }

// Empties the list, so it has to run before the test units add their classes.
void RegisterAutoTestList() {
  gAutoTestListLog.Open();
  gList.clear();
}

void UnregisterAutoTestList() {
  gList.clear();
  gAutoTestListLog.Close();
}

}  // namespace zn
