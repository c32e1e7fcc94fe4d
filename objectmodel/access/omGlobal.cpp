/*
 * Provides the process-wide access object, which turns addresses and identifiers into type,
 * attribute, socket, form and variable entities. Type entities are made on demand and cached by
 * IDT, while variables are read from the declaration's extension data and written back to it; one
 * lock guards both. Open connects to the meta constructor's signals, opens the form configurations
 * and loads the extension data, and Close takes this down again. Metadata changes run between
 * BeginMetaChange and EndMetaChange or CancelMetaChange; these nest, and only the outermost pair
 * reaches the constructor.
 */
#include "objectmodel/access/omGlobal.h"

#include <map>

#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Signals.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omFormConf.h"
#include "objectmodel/access/omForms.h"
#include "objectmodel/declarations/omDeclEntityAddr.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/values/omPathAtoms.h"

namespace zn {

namespace {

// Initialised at compile time, so start-up code in other units finds it ready whatever the order
// of initialisation.
constinit TUnitLog gLog("ExtObjectModel");

// The variable classes by name; filled at start-up by the variables' unit.
std::mutex gVarClassesLock;
// Guarded by gVarClassesLock:
std::map<std::string, TOMVarFactory, std::less<>> gVarClasses;

// The names the extension data may hold, in the order they are tried.
constexpr std::string_view kVarClassNames[] = {"TOMLocalVar", "TOMGlobalVar", "TOMRefVar"};

// A registered class whose name is not in the list above is still refused. The factory is copied
// out under the lock and called by the caller after its release.
TOMVarFactory VarFactory(std::string_view name) {
  for (std::string_view known : kVarClassNames) {
    if (known != name) continue;
    std::lock_guard guard(gVarClassesLock);
    auto it = gVarClasses.find(name);
    return it == gVarClasses.end() ? TOMVarFactory{} : it->second;
  }
  return {};
}

// Null before RegisterOMGlobal and after UnregisterOMGlobal, so OMGlobal can return null.
std::unique_ptr<TOMGlobal> gGlobal;

}  // namespace

// Registering a name again replaces its factory; an empty factory removes the name.
void RegisterOMVarClass(std::string_view className, TOMVarFactory factory) {
  std::lock_guard guard(gVarClassesLock);
  if (factory)
    gVarClasses.insert_or_assign(std::string(className), std::move(factory));
  else if (auto it = gVarClasses.find(className); it != gVarClasses.end())
    gVarClasses.erase(it);
}

// --- TOMGlobal -------------------------------------------------------------------------

TOMGlobal::TOMGlobal() = default;

TOMGlobal::~TOMGlobal() {
  // Disconnected first, so that no signal calls into the object while its caches are being
  // emptied.
  if (connections_) connections_->DisconnectAll();
  ClearCaches();
}

TMetaConstructor* TOMGlobal::MetaConstructor() const { return GetMetaConstructor(); }
TDeclaration* TOMGlobal::GetDeclaration() const { return GetCurrentDeclaration(); }

// --- Lookups by address ---

std::shared_ptr<TOMType> TOMGlobal::GetTypeByAddr(const TOMTypeAddr& addr) {
  if (addr.IsText) RaiseError("TA.IsText !");
  // The starting point. Each step then moves to the target of the named attribute: with two steps,
  // the result is the target of an attribute of the first target. Without steps it is this type.
  std::shared_ptr<TOMType> type = GetType(addr.IDT);
  // A step that names no attribute of the type reached names nothing.
  for (int32_t n = 1; type && n <= addr.StepCount(); ++n) {
    std::shared_ptr<TOMAttr> attr = type->GetAttr(addr.GetStep(n).IDA);
    if (!attr || attr->Target() == nullptr) return nullptr;
    type = std::static_pointer_cast<TOMType>(attr->Target()->shared_from_this());
  }
  return type;
}

std::shared_ptr<TOMAttr> TOMGlobal::GetAttr(const TOMAttrAddr& addr) {
  if (addr.IsText) RaiseError("AA.IsText !");
  std::shared_ptr<TOMType> type = GetTypeByAddr(addr);
  return type ? type->GetAttr(addr.IDA) : nullptr;
}

std::shared_ptr<TOMSocket> TOMGlobal::GetSocket(const TOMSocketAddr& addr) {
  if (addr.IsText) RaiseError("SA.IsText !");
  std::shared_ptr<TOMAttr> attr = GetAttr(addr);
  return attr ? attr->GetSocket(addr.IDS) : nullptr;
}

std::shared_ptr<TOMForm> TOMGlobal::GetForm(const TOMFormAddr& addr) {
  if (addr.IsText) RaiseError("FA.IsText !");
  // A form address goes by IDT alone; no steps are followed. A deleted form is returned too.
  std::shared_ptr<TOMType> type = GetType(addr.IDT);
  return type ? type->FindFormByGUID(addr.GUID) : nullptr;
}

std::shared_ptr<TOMCustomVar> TOMGlobal::GetVar(const TOMVarAddr& addr) {
  if (addr.IsText) RaiseError("VA.IsText !");
  return GetVarById(addr.VarId);
}

std::shared_ptr<TOMEntity> TOMGlobal::GetEntity(const TOMAddr& addr) {
  // Only the low seven bits select the class, so 10 and 138 both lead to GetForm. The number must
  // agree with the address's real class, because the static_casts do not check it.
  switch (addr.ValueKind() & 127) {
    case 1:
      return GetTypeByAddr(static_cast<const TOMTypeAddr&>(addr));
    case 2:
      return GetAttr(static_cast<const TOMAttrAddr&>(addr));
    case 3:
      return GetSocket(static_cast<const TOMSocketAddr&>(addr));
    case 6:
      return GetVar(static_cast<const TOMVarAddr&>(addr));
    case 10:
      return GetForm(static_cast<const TOMFormAddr&>(addr));
    default:
      return nullptr;
  }
}

void TOMGlobal::DeleteEntity(const TOMAddr& addr) {
  if (std::shared_ptr<TOMEntity> entity = GetEntity(addr)) entity->Delete();
}

// --- Lookups by identifier ---

std::shared_ptr<TOMType> TOMGlobal::GetType(int32_t idt) {
  TDeclaration* declaration = GetDeclaration();
  // IDTs run from 1 to the number of types; this also keeps the cache from growing for an
  // arbitrary number.
  if (idt < 1 || declaration == nullptr || idt > declaration->Types().Count()) return nullptr;
  std::lock_guard guard(lock_);
  if (static_cast<int32_t>(typeCache_.size()) < idt) typeCache_.resize(static_cast<size_t>(idt));
  std::shared_ptr<TOMType>& slot = typeCache_[static_cast<size_t>(idt - 1)];
  // One entity serves all callers of an IDT until the cache is cleared. An IDT without a type
  // leaves the slot empty, so the declaration is asked again next time.
  if (!slot) {
    TType* type = declaration->GetType(idt);
    if (type == nullptr) return nullptr;
    slot = std::make_shared<TOMType>(*this, type, idt);
  }
  return slot;
}

int32_t TOMGlobal::GetObjectTypeId(const TAtomDataAddr& address) {
  std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByAddr(address);
  TType* type = object->GetType();
  // GetType answers 0 with nothing, so GetObjectType needs no check of its own.
  return type != nullptr ? type->IDT : 0;
}

std::shared_ptr<TOMType> TOMGlobal::GetObjectType(const TAtomDataAddr& address) {
  return GetType(GetObjectTypeId(address));
}

int32_t TOMGlobal::TypeCount() const {
  TDeclaration* declaration = GetDeclaration();
  return declaration ? declaration->Types().Count() : 0;
}

std::shared_ptr<TOMType> TOMGlobal::GetTypeByMetaAddr(const TTypeAddr& addr) {
  TDeclaration* declaration = GetDeclaration();
  return declaration ? GetType(addr.ResolveIDT(*declaration)) : nullptr;
}

std::shared_ptr<TOMAttr> TOMGlobal::GetAttrByMetaAddr(const TAttrAddr& addr) {
  std::shared_ptr<TOMType> type = GetTypeByMetaAddr(addr);
  return type ? type->GetAttr(addr.IDA) : nullptr;
}

std::shared_ptr<TOMSocket> TOMGlobal::GetSocketByMetaAddr(const TSocketAddr& addr) {
  std::shared_ptr<TOMAttr> attr = GetAttrByMetaAddr(addr);
  return attr ? attr->GetSocket(addr.IDS) : nullptr;
}

TType* TOMGlobal::GetMetaTypeOf(const TOMTypeAddr& addr) const {
  TDeclaration* declaration = GetDeclaration();
  // An unknown IDT is turned away before the address is converted.
  if (declaration == nullptr || !declaration->Types().HasIDT(addr.IDT)) return nullptr;
  std::unique_ptr<TTypeAddr> meta = addr.ToMetaAddr();
  return meta ? meta->GetType(*declaration) : nullptr;
}

std::shared_ptr<TOMAttr> TOMGlobal::GetAttrByPath(TOMType& type, const TAtomCustomPath& path) {
  const int32_t count = path.GetCount();
  if (count < 1) return nullptr;
  std::shared_ptr<TOMType> current = std::static_pointer_cast<TOMType>(type.shared_from_this());
  // All steps but the last move on to the attribute's target. In a path of three, steps 1 and 2
  // lead to a type and step 3 names the attribute returned; a path of one stays on the given type.
  for (int32_t n = 1; n < count; ++n) {
    std::shared_ptr<TOMAttr> attr = current->GetAttr(path.GetStepAttr(n));
    if (!attr || attr->Target() == nullptr) return nullptr;
    current = std::static_pointer_cast<TOMType>(attr->Target()->shared_from_this());
  }
  return current->GetAttr(path.GetStepAttr(count));
}

bool TOMGlobal::NextType(std::shared_ptr<TOMType>& type) {
  TDeclaration* declaration = GetDeclaration();
  // A null type starts the iteration. NextTypeIDT moves idt forward, and IDTs for which GetType
  // has no entity are passed over.
  int32_t idt = type ? type->Id : 0;
  type = nullptr;
  if (declaration == nullptr) return false;
  while (declaration->NextTypeIDT(idt, true))
    if ((type = GetType(idt))) return true;
  return false;
}

// --- Variables ---

int32_t TOMGlobal::VarCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int32_t>(vars_.size());
}

std::shared_ptr<TOMCustomVar> TOMGlobal::GetVarById(int32_t id) const {
  std::lock_guard guard(lock_);
  if (id < 1 || id > static_cast<int32_t>(vars_.size())) return nullptr;
  return vars_[static_cast<size_t>(id - 1)];
}

// Storing null empties the slot and keeps the other Ids as they are. The variable's Id is not set
// here, so the caller must make it match.
void TOMGlobal::SetVar(int32_t id, std::shared_ptr<TOMCustomVar> var) {
  if (id < 1) RaiseError("CASE OUT OF RANGE: AId");
  if (var) var->Global = this;
  std::lock_guard guard(lock_);
  if (static_cast<int32_t>(vars_.size()) < id) vars_.resize(static_cast<size_t>(id));
  vars_[static_cast<size_t>(id - 1)] = std::move(var);
}

void TOMGlobal::AddVar(std::shared_ptr<TOMCustomVar> var) {
  var->Global = this;
  std::lock_guard guard(lock_);
  // Taken under the same lock as the append, so two additions cannot get one Id. Empty slots are
  // not reused: with three slots the next Id is 4, even if the second is empty.
  var->Id = static_cast<int32_t>(vars_.size()) + 1;
  vars_.push_back(std::move(var));
}

bool TOMGlobal::NextVar(std::shared_ptr<TOMCustomVar>& var) const {
  int32_t id = var ? var->Id : 0;
  var = nullptr;
  // Goes on from the variable's Id, not its pointer. The count is read once, so a variable added
  // during the search waits for the next call.
  for (int32_t count = VarCount(); ++id <= count;) {
    if ((var = GetVarById(id)) && !var->IsDeleted()) return true;
  }
  var = nullptr;
  return false;
}

void TOMGlobal::CheckTypeName(std::string_view name, bool allowDuplicates) const {
  if (name.empty()) RaiseError("Имя не может быть пустым"_cp);
  // Only the uniqueness test is skipped; an empty name has already been refused.
  if (allowDuplicates) return;
  TDeclaration* declaration = GetDeclaration();
  if (declaration == nullptr) return;
  TType* type = nullptr;
  // Every type is compared, including one that already bears the name, so checking a type's own
  // unchanged name raises too.
  while (declaration->NextType(type))
    if (type->Name == name) RaiseError("Имя не уникально"_cp);
}

// --- Session ---

void TOMGlobal::Open(uint8_t mode, std::string_view configurationName) {
  try {
    openMode_ = mode;
    if (TMetaConstructor* constructor = MetaConstructor()) {
      // Made once and reused when the object is opened again, since Close only disconnects.
      if (!connections_) connections_.reset(TSignalConnections::CreateFor(this));
      connections_->Connect(*constructor->OnDeclarationLoaded,
                            SignalMethod<&TOMGlobal::MetaReloaded>(this));
      connections_->Connect(*constructor->OnRolledBack, SignalMethod<&TOMGlobal::MetaChanged>(this));
      connections_->Connect(*constructor->OnRecalculate,
                            SignalMethod<&TOMGlobal::TypesChanged>(this));
      connected_ = constructor;
    }
    OpenFormConfigurations(configurationName);
    LoadExtData();
  } catch (...) {
    // Takes back whatever was done before the failure, whether signals, caches or the form
    // manager, so that Open leaves the object either open or closed.
    Close();
    throw;
  }
}

void TOMGlobal::OpenFormConfigurations(std::string_view configurationName) {
  // The designer mode uses the designer's files, and the client mode does so when its setting asks
  // for it. Other modes return without a manager, and types then have no forms.
  bool designer = openMode_ == omDesigner;
  if (openMode_ == omClient)
    designer = AppConfigValue("debug", "UseScenarioDesigner").ReadBool(false);
  else if (openMode_ != omDesigner)
    return;
  const std::string folder = ExpandStartPath(AppConfigValue("scenario", "path").ReadString(""));
  formConfigurations_ = std::make_unique<TFRConfManager>(
      ConcatPath(folder, designer ? "ScenarioDesigner.stg" : "Scenario.stg"),
      ConcatPath(folder, designer ? "FormsDesigner" : "Forms"));
  // Cached lists were built from the former state of the configurations, so a change drops them
  // all. The manager is owned by this object, so the captured pointer does not outlive it.
  formConfigurations_->OnChange = [this](TFRConfManager&) { ReloadForms(); };
  std::string name(configurationName);
  // The caller's name takes precedence over the configured one.
  if (name.empty()) name = AppConfigValue("Scenario", "FormsConf").ReadString("");
  if (name.empty()) return;
  // An unknown name is not an error; the manager's current configuration is left as it is.
  if (TFRConfiguration* conf = formConfigurations_->FindByName(name))
    formConfigurations_->SetCurrent(conf);
}

void TOMGlobal::Close() {
  // Comes first, because a reload signal arriving later would fill the caches again. Each step
  // also copes with an Open that stopped halfway.
  if (connections_) connections_->DisconnectAll();
  connected_ = nullptr;
  ClearCaches();
  formConfigurations_.reset();
}

void TOMGlobal::BeginMetaChange() {
  // Only the step from 0 to 1 starts an alteration; nested calls just count.
  if (metaChangeDepth_++ != 0) return;
  try {
    TMetaConstructor* constructor = MetaConstructor();
    if (constructor == nullptr) RaiseError("GetMetaConstructor = nil");
    constructor->BeginAlteration();
  } catch (...) {
    // With the depth back at 0, the next BeginMetaChange tries to start again instead of counting
    // itself as nested.
    metaChangeDepth_ = 0;
    throw;
  }
}

void TOMGlobal::EndMetaChange() {
  if (metaChangeDepth_ <= 0) RaiseError("MetaChangeDepth = 0");
  // The depth is already 0 when the save below runs. After a failed EndMetaChange the change is
  // therefore over, and a CancelMetaChange on top of it would raise.
  if (--metaChangeDepth_ != 0) return;
  TMetaConstructor* constructor = MetaConstructor();
  try {
    // Saved before the alteration ends, so that the extension data is part of it.
    SaveExtData();
  } catch (...) {
    // The session must not stay open behind a failed save of the extension data.
    constructor->EndAlteration(false);
    RefreshTypes();
    throw;
  }
  constructor->EndAlteration(true);
}

void TOMGlobal::CancelMetaChange() {
  if (metaChangeDepth_ <= 0) RaiseError("MetaChangeDepth = 0");
  // A nested cancel only lowers the count; the outermost call decides whether the alteration is
  // kept.
  if (--metaChangeDepth_ != 0) return;
  MetaConstructor()->EndAlteration(false);
  RefreshTypes();
}

void TOMGlobal::LoadExtData() {
  TDeclaration* declaration = GetDeclaration();
  // Without extension data nothing is read, and the variables stay as they are.
  if (declaration == nullptr || declaration->ExtData() == nullptr) return;
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(declaration->ExtData(), false);
  ReadVars(*maker);
}

void TOMGlobal::SaveExtData() {
  TDeclaration* declaration = GetDeclaration();
  if (declaration == nullptr) return;
  // Built from nothing on each save, so entries of variables that no longer exist are not carried
  // over.
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  WriteVars(*maker);
  declaration->SetExtData(maker->ExtractObj(true));
}

void TOMGlobal::WriteVars(TObjMaker& maker) {
  // Branch 1 holds the types' data under their IDTs, and branch 2 the variables in pairs. ReadVars
  // relies on the same numbers.
  maker.Enter(1);
  for (int32_t idt = 1, count = TypeCount(); idt <= count; ++idt) {
    std::shared_ptr<TOMType> type = GetType(idt);
    if (!type) continue;
    maker.Enter(idt);
    type->SaveToMaker(maker);
    maker.Leave();
  }
  maker.Leave();
  maker.Enter(2);
  for (int32_t k = 1, count = VarCount(); k <= count; ++k) {
    std::shared_ptr<TOMCustomVar> var = GetVarById(k);
    if (!var) continue;
    // Variable k takes two places: variable 3 has its class name at 5 and its data at 6. The name
    // must be stored apart, as reading needs it to choose the factory.
    maker.WriteStr(2 * k - 1, var->ClassName());
    maker.Enter(2 * k);
    var->SaveToMaker(maker);
    maker.Leave();
  }
  maker.Leave();
}

void TOMGlobal::ReadVars(TObjMaker& maker) {
  maker.Enter(1);
  for (int32_t idt = TypeCount(); idt >= 1; --idt) {
    std::shared_ptr<TOMType> type = GetType(idt);
    if (!type) continue;
    maker.Enter(idt);
    type->LoadFromMaker(maker);
    maker.Leave();
  }
  maker.Leave();
  const int32_t n = maker.ChildCount(2);
  maker.Enter(2);
  // Counts from zero, so j = 2 reads the name at 5 and the data at 6 for Id 3. Going downwards
  // lets the first SetVar size the list for all the lower Ids.
  for (int32_t j = n - 1; j >= 0; --j) {
    const std::string name = maker.ReadStr(2 * j + 1);
    // WriteVars stores nothing for an empty slot, so an empty name means there is no variable with
    // this Id.
    if (name.empty()) continue;
    TOMVarFactory factory = VarFactory(name);
    // A class with no registered factory is skipped, and the other variables keep their Ids.
    if (!factory) continue;
    std::shared_ptr<TOMCustomVar> var = factory();
    var->Id = j + 1;
    // Stored before loading, because SetVar sets the variable's Global, which is then in place
    // while its data is read.
    SetVar(j + 1, var);
    maker.Enter(2 * j + 2);
    var->LoadFromMaker(maker);
    maker.Leave();
  }
  maker.Leave();
  // Runs after the whole loop, since a variable may refer to one that was loaded later.
  for (int32_t id = 1, count = VarCount(); id <= count; ++id)
    if (std::shared_ptr<TOMCustomVar> var = GetVarById(id)) var->ResolveReferences(*this);
}

void TOMGlobal::ReloadForms() {
  // Only a type entity that exists can hold a form list.
  std::vector<std::shared_ptr<TOMType>> types;
  {
    // The cache is copied under the lock and the lists are reset after its release, because
    // ResetForms locks by itself.
    std::lock_guard guard(lock_);
    types = typeCache_;
  }
  for (const std::shared_ptr<TOMType>& type : types)
    if (type) type->ResetForms();
}

void TOMGlobal::RefreshTypes() {
  // GetType also makes the entities not yet cached, so this reaches every type of the declaration.
  for (int32_t idt = 1, count = TypeCount(); idt <= count; ++idt)
    if (std::shared_ptr<TOMType> type = GetType(idt)) type->Refresh();
}

void TOMGlobal::ClearTypeCache() {
  std::vector<std::shared_ptr<TOMType>> dropped;
  {
    std::lock_guard guard(lock_);
    // DropCachesLocked expects the lock to be held. An entity that someone still holds lives on
    // without its caches, while GetType makes a new one for the same IDT.
    for (std::shared_ptr<TOMType>& type : typeCache_)
      if (type) type->DropCachesLocked();
    dropped.swap(typeCache_);
  }
  // The entities nobody else holds are freed here, outside the lock.
}

void TOMGlobal::ClearCaches() {
  ClearTypeCache();
  // Declared before the guard, so the variables are freed after the lock is released.
  std::vector<std::shared_ptr<TOMCustomVar>> dropped;
  std::lock_guard guard(lock_);
  dropped.swap(vars_);
}

void TOMGlobal::MetaReloaded(TObject*, intptr_t) {
  // The type entities were made over the former declaration's types, so they must go before the
  // new extension data is read into fresh ones.
  ClearCaches();
  LoadExtData();
}

void TOMGlobal::MetaChanged(TObject*, intptr_t) {}

// The variables stay, because this signal does not read the extension data again.
void TOMGlobal::TypesChanged(TObject*, intptr_t) { ClearTypeCache(); }

// --- Debug texts ---

std::string TOMGlobal::TypeText(const TOMTypeAddr& addr) {
  // GetTypeByAddr raises on a textual address; a debug text shows it like a missing entity
  // instead.
  return addr.IsText ? EntityText(nullptr) : EntityText(GetTypeByAddr(addr).get());
}

std::string TOMGlobal::AttrText(const TOMAttrAddr& addr) {
  return addr.IsText ? EntityText(nullptr) : EntityText(GetAttr(addr).get());
}

std::string TOMGlobal::VarName(const TOMVarAddr& addr) {
  if (addr.IsText) return "";
  std::shared_ptr<TOMCustomVar> var = GetVarById(addr.VarId);
  return var ? var->GetName() : "";
}

// --- The process-wide object ---

TOMGlobal* OMGlobal() { return gGlobal.get(); }

void RegisterOMGlobal() {
  gLog.Open();
  // The log is opened before the object exists, so its construction can already write there.
  gGlobal = std::make_unique<TOMGlobal>();
  SetAddrTextSource(gGlobal.get());
}

void UnregisterOMGlobal() {
  // Undone in reverse: the address texts let go of the object before it is freed, and the log
  // closes last so that the destruction can still write to it.
  SetAddrTextSource(nullptr);
  gGlobal.reset();
  gLog.Close();
}

void WriteExtObjectModelLog(std::string_view text) { gLog.WriteOrByName(text); }

}  // namespace zn
