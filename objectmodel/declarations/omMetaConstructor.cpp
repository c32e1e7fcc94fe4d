#include "objectmodel/declarations/omMetaConstructor.h"

#include <exception>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Helpers.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omFuncs.h"
#include "objectmodel/declarations/omVirtualMeta.h"

namespace zn {

// --- Module ------------------------------------------------------------------------

namespace {

constinit TUnitLog gLog("omMetaConstructor");

// The type plug-in classes: the class list checks the base class and refuses a name
// twice; the vector keeps the registration order, in which the plug-ins run.
struct TTypePluginRegistry {
  TClassList Classes{&TCustomTypePlugin::StaticClass()};
  std::vector<const TClassInfo*> Order;
};
std::mutex gPluginLock;
TTypePluginRegistry* gPlugins = nullptr;  // guarded by gPluginLock

std::mutex gNotifierLock;
TMetaConstructorNotifier gNotifier;  // guarded by gNotifierLock

}  // namespace

void RegisterMetaConstructor() {
  gLog.Open();
  std::lock_guard<std::mutex> lock(gPluginLock);
  if (gPlugins == nullptr) gPlugins = new TTypePluginRegistry();
}

void UnregisterMetaConstructor() {
  {
    std::lock_guard<std::mutex> lock(gPluginLock);
    delete gPlugins;
    gPlugins = nullptr;
  }
  gLog.Close();
}

void MetaConstructorLog(std::string_view text) {
  gLog.Write(text);
}

void MetaConstructorLogFmt(std::string_view fmt, FmtArgs args) {
  MetaConstructorLog(Format(fmt, args));
}

void SetMetaConstructorNotifier(TMetaConstructorNotifier notifier) {
  std::lock_guard<std::mutex> lock(gNotifierLock);
  gNotifier = std::move(notifier);
}

void ShowMetaConstructorMessage(std::string_view message) {
  MetaConstructorLog(message);
  TMetaConstructorNotifier notifier;
  {
    std::lock_guard<std::mutex> lock(gNotifierLock);
    notifier = gNotifier;
  }
  if (notifier) notifier(std::string(message));
}

void RegisterTypePlugin(const TClassInfo& pluginClass) {
  std::lock_guard<std::mutex> lock(gPluginLock);
  if (gPlugins == nullptr) RaiseError("Список типовых плагинов не создан"_cp);
  gPlugins->Classes.RegisterClass(pluginClass);
  gPlugins->Order.push_back(&pluginClass);
}

std::vector<const TClassInfo*> TypePluginClasses() {
  std::lock_guard<std::mutex> lock(gPluginLock);
  return gPlugins != nullptr ? gPlugins->Order : std::vector<const TClassInfo*>();
}

// --- TCustomTypePlugin ---------------------------------------------------------------

TType* TCustomTypePlugin::FindOrCreateStdType(TMetaConstructor& constructor, bool onlyFind,
                                              TType* ancestor, std::string_view guid,
                                              std::string_view name) {
  TType* found = constructor.GetTypes().FindByGUID(guid);
  if (found != nullptr || onlyFind) return found;
  if (ancestor == nullptr) RaiseError("не удалось получить предка"_cp);
  if (!ancestor->GetISA(constructor.GetTypes().AtomicTypes()))
    RaiseError("передок не атомарный тип"_cp);
  constructor.BeginAlteration();
  TType* created = nullptr;
  try {
    created = constructor.NewTypeWithGuid(name, guid, ancestor->IDT, ancestor->Kind);
  } catch (...) {
    constructor.EndAlteration(false);
    throw;
  }
  constructor.EndAlteration(true);
  return created;
}

// --- TMetaConstructor: construction ----------------------------------------------------

TMetaConstructor::TMetaConstructor(std::unique_ptr<TMetaConstructorParams> params)
    : Params(params ? std::move(params) : std::make_unique<TMetaConstructorParams>(false, false)) {
  Alteration = std::make_unique<TMetaStructAlteration>(nullptr);
  Alteration->AutoOrderAttrs = !Params->IdvLock;
  OnRolledBack = std::make_unique<TSignal>();
  OnRecalculate = std::make_unique<TSignal>();
  OnDeclarationLoaded = std::make_unique<TSignal>();
}

TMetaConstructor::~TMetaConstructor() {
  if (HoldsAlteration()) {
    MetaConstructorLog(
        "ERROR: конструктор метаданных уничтожен при открытой сессии модификации"_cp);
    Alteration->AlterationDeep = 0;
    while (lockDepth_ > 0) ReleaseSession();
  }
  // A failure of the last save cannot leave a destructor; it is logged instead.
  try {
    WaitSaved();
  } catch (const Exception& e) {
    MetaConstructorLog(e.Message());
  } catch (const std::exception& e) {
    MetaConstructorLog(e.what());
  }
  OnDeclarationLoaded.reset();
  OnRolledBack.reset();
  OnRecalculate.reset();
  Alteration.reset();
  Params.reset();
}

// --- Keeper and declaration ------------------------------------------------------------

void TMetaConstructor::SetKeeper(TCustomMetaDeclKeeper* keeper) {
  Alteration->SetKeeper(keeper);
}

TCustomMetaDeclKeeper* TMetaConstructor::GetKeeper() const {
  return Alteration->Keeper();
}

bool TMetaConstructor::IsSaving() const {
  TCustomMetaDeclKeeper* keeper = GetKeeper();
  return keeper != nullptr && keeper->IsSaving();
}

void TMetaConstructor::WaitSaved() {
  if (TCustomMetaDeclKeeper* keeper = GetKeeper()) keeper->WaitSaved();
}

TDeclaration* TMetaConstructor::GetDeclaration() const {
  return Alteration->GetDeclaration();
}

TTypes& TMetaConstructor::GetTypes() const {
  return Alteration->GetTypes();
}

TFuncPnt& TMetaConstructor::GetFuncPoint() const {
  return Alteration->FuncPnt();
}

TMetaObjectRef* TMetaConstructor::GetMetaRef() const {
  return Alteration->MetaRef();
}

void TMetaConstructor::SetMetaRef(std::unique_ptr<TMetaObjectRef> ref) {
  Alteration->SetMetaRef(std::move(ref));
  DeclarationLoaded();
}

void TMetaConstructor::BindMetaObj(TMetaObj* holder, bool ownsHolder) {
  if (GetMetaRef() == nullptr) SetMetaRef(std::make_unique<TMetaObjectRef>(nullptr, ownsHolder));
  TMetaObjectRef* ref = GetMetaRef();
  ref->SetMeta(holder);
  ref->SetOwnsMeta(ownsHolder);
}

// --- Sessions -------------------------------------------------------------------------

bool TMetaConstructor::HoldsAlteration() const {
  return holder_.load() == std::this_thread::get_id();
}

int32_t TMetaConstructor::AlterationDeep() const {
  return Alteration->AlterationDeep;
}

void TMetaConstructor::ReleaseSession() {
  if (--lockDepth_ == 0) holder_.store(std::thread::id());
  if (std::recursive_mutex* lock = MetadataCriticalSection()) lock->unlock();
}

// Only the holder nests. Any other thread first waits for the lock, so it never counts
// a level of a session it does not hold. The holder itself opens a new outermost session
// when it begins one while it is closing the last (from a handler or a plug-in run by
// the commit): that session takes the lock once more and lets go of it once.
void TMetaConstructor::BeginAlteration() {
  const bool holds = HoldsAlteration();
  if (holds && Alteration->AlterationDeep > 0) {
    ++Alteration->AlterationDeep;
    return;
  }
  std::recursive_mutex* lock = MetadataCriticalSection();
  if (lock == nullptr) RaiseError("Модуль деклараций не инициализирован"_cp);
  lock->lock();
  if (!holds) holder_.store(std::this_thread::get_id());
  ++lockDepth_;
  Alteration->AlterationDeep = 1;
  try {
    OpenOutermost();
  } catch (...) {
    Alteration->AlterationDeep = 0;
    ReleaseSession();
    throw;
  }
}

// Under the lock. The save thread waits for the lock in timed tries and gives up once
// cancelled, so cancelling here cannot dead-lock. A cancelled save of a commit is written
// in this thread instead: nothing has changed the declaration since that commit.
void TMetaConstructor::SettleSaveUnderLock() {
  TCustomMetaDeclKeeper* keeper = GetKeeper();
  if (keeper == nullptr || !keeper->CancelSaveUnwritten()) return;
  if (TDeclaration* decl = GetDeclaration()) {
    TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(*decl));
    keeper->SaveCellObj(obj.get());
  }
}

void TMetaConstructor::OpenOutermost() {
  // Written before anything changes, so that a rollback of this session reloads the last
  // commit and not the one before it.
  SettleSaveUnderLock();
  TDeclaration* decl = GetDeclaration();
  // Without a keeper nothing else holds the state a refused change must go back to: the
  // session keeps it, where the declaration is its holder's own to replace (one that
  // somebody else owns stays with that owner, who drops it).
  const TMetaObjectRef* ref = GetMetaRef();
  const bool replaceable = ref != nullptr && ref->Meta() != nullptr && ref->Meta()->OwnsObj();
  sessionStart_.reset(GetKeeper() == nullptr && decl != nullptr && replaceable
                          ? TomDeclarationKeeper::SaveToCellObj(*decl)
                          : nullptr);
  if (decl != nullptr) decl->isPropCalced = false;
  StartTick = GetTickCount();
  StampRevision();
}

void TMetaConstructor::StampRevision() {
  TDeclaration* decl = GetDeclaration();
  if (decl == nullptr) return;
  decl->Version = NewGUIDString();
  decl->VersionNum += 1;
  decl->LastModifyTime = DateTimeToStr(Now());
}

void TMetaConstructor::EndAlteration(bool commit) {
  if (!HoldsAlteration() || Alteration->AlterationDeep <= 0)
    RaiseError("Лишнее закрытие сесии модификации метаданных (AlterationDeep = 0)"_cp);
  if (--Alteration->AlterationDeep > 0) return;
  struct TRelease {
    TMetaConstructor& self;
    ~TRelease() { self.ReleaseSession(); }
  } release{*this};
  // This session's start: a session that the commit's handlers open saves its own.
  const TCellPtr start = std::move(sessionStart_);
  if (Alteration->IsActivityLocked())
    MetaConstructorLog("ERROR: автоматический расчет активности остался заблокированным"_cp);
  if (!commit) {
    RollbackSession(start.get());
    return;
  }
  try {
    EndTick = GetTickCount();
    LogPlacementErrors();
    Recalculate();
  } catch (...) {
    RollbackSession(start.get());
    throw;
  }
  // The commit stands once its checks have passed: a failure the keeper reports here is
  // that of an earlier save, and the save of this commit has been started already.
  TDeclaration* decl = GetDeclaration();
  if (TCustomMetaDeclKeeper* keeper = GetKeeper(); keeper != nullptr && decl != nullptr)
    keeper->SaveAndWait(*decl, false);
}

void TMetaConstructor::LogPlacementErrors() {
  TDeclaration* decl = GetDeclaration();
  if (decl == nullptr) return;
  int32_t errors = 0;
  decl->CheckIntegrity(false, errors);
  if (errors == 0) return;
  const std::string line(62, '-');
  MetaConstructorLog("");
  MetaConstructorLog(line);
  MetaConstructorLog("INF    : сессия изменения метаданных завершена"_cp);
  MetaConstructorLog("DANGER : метаданные в некорректном состоянии ... "_cp);
  MetaConstructorLog(
      "ERROR  : найдены несоответствия в картах размещений сущностей в количестве = "_cp +
      IntToStr(errors));
  decl->CheckIntegrity(true, errors);
  MetaConstructorLog(line);
}

void TMetaConstructor::Rollback(bool reloaded) {
  if (TCustomMetaDeclKeeper* keeper = GetKeeper()) {
    Reload(*keeper, reloaded);
  } else if (sessionStart_ && HoldsAlteration()) {
    {
      std::recursive_mutex* lock = MetadataCriticalSection();
      if (lock == nullptr) RaiseError("Модуль деклараций не инициализирован"_cp);
      std::lock_guard<std::recursive_mutex> guard(*lock);
      InstallDeclaration(TomDeclarationKeeper::LoadFromCellObj(sessionStart_.get()));
    }
    AnnounceReplaced(reloaded);
  }
}

void TMetaConstructor::RollbackSession(PCell start) {
  if (TCustomMetaDeclKeeper* keeper = GetKeeper()) {
    Reload(*keeper, true);
    return;
  }
  if (start != nullptr) RestoreFrom(start);
}

// The session's thread holds the metadata lock here.
void TMetaConstructor::RestoreFrom(PCell container) {
  InstallDeclaration(TomDeclarationKeeper::LoadFromCellObj(container));
  AnnounceReplaced(true);
}

void TMetaConstructor::Reload(TCustomMetaDeclKeeper& keeper, bool reloaded) {
  // Inside a session this thread holds the lock the save thread waits for: a save is
  // cancelled (it would be of the state being thrown away). Outside one the save is let
  // finish, so that a committed change reaches the store before it is read back.
  const bool inSession = HoldsAlteration();
  TCustomMetaDeclKeeper* bound = GetKeeper();
  for (TCustomMetaDeclKeeper* k : {bound, &keeper == bound ? nullptr : &keeper}) {
    if (k == nullptr) continue;
    if (inSession)
      k->CancelSave();
    else
      k->WaitSaved();
  }
  {
    std::recursive_mutex* lock = MetadataCriticalSection();
    if (lock == nullptr) RaiseError("Модуль деклараций не инициализирован"_cp);
    std::lock_guard<std::recursive_mutex> guard(*lock);
    // A commit of another thread may have started a save since the wait; that save
    // cannot run while this thread holds the lock, and the declaration it names is about
    // to be freed.
    if (!inSession) SettleSaveUnderLock();
    InstallDeclaration(keeper.Load());
  }
  AnnounceReplaced(reloaded);
}

void TMetaConstructor::InstallDeclaration(std::unique_ptr<TDeclaration> loaded) {
  TMetaObjectRef* ref = GetMetaRef();
  if (ref == nullptr) {
    Alteration->SetMetaRef(TMetaObjectRef::CreateNew(nullptr, true, true));
    ref = GetMetaRef();
  }
  if (ref->Meta() != nullptr && ref->Meta()->OwnsObj()) {
    // The holder frees the declaration it held and announces the new one.
    ref->Meta()->SetObject(loaded.release());
  } else {
    // A holder that does not own its declaration would leak the loaded one: the loaded
    // declaration gets a holder of its own that the reference owns.
    ref->SetMeta(new TMetaObj(loaded.release(), true));
    ref->SetOwnsMeta(true);
  }
}

void TMetaConstructor::AnnounceReplaced(bool reloaded) {
  if (TDeclaration* decl = GetDeclaration()) decl->isPropCalced = false;
  // Conglomerate numbers go on from the highest one the declaration uses now.
  if (TDeclaration* decl = GetDeclaration()) Alteration->LastCID = decl->MaxCID();
  if (reloaded)
    RolledBack();
  else
    DeclarationLoaded();
  EnsureMetadataGuid(true);
}

// --- Notifications ----------------------------------------------------------------------

void TMetaConstructor::FireSignal(TSignal* signal) {
  if (signal != nullptr) signal->Fire(reinterpret_cast<intptr_t>(this));
}

void TMetaConstructor::Recalculate() {
  FireSignal(OnRecalculate.get());
  CalcCachedProps(true);
  RunTypePlugins(true);
}

void TMetaConstructor::DeclarationLoaded() {
  FireSignal(OnDeclarationLoaded.get());
  Recalculate();
}

void TMetaConstructor::RolledBack() {
  FireSignal(OnRolledBack.get());
  Recalculate();
  RunTypePlugins(true);
}

void TMetaConstructor::RunTypePlugins(bool onlyFind) {
  if (GetDeclaration() == nullptr) return;
  for (const TClassInfo* pluginClass : TypePluginClasses()) {
    std::unique_ptr<TObject> instance = pluginClass->CreateInstance();
    auto* plugin = dynamic_cast<TCustomTypePlugin*>(instance.get());
    if (plugin == nullptr) continue;  // an abstract class has no instance to run
    plugin->EnsureType(*this, onlyFind);
  }
}

void TMetaConstructor::EnsureMetadataGuid(bool noSession) {
  TDeclaration* decl = GetDeclaration();
  if (decl == nullptr || !decl->GUID.empty()) return;
  if (noSession) {
    decl->GUID = NewGUIDString();
    return;
  }
  BeginAlteration();
  try {
    // The session may have reloaded nothing, but the declaration is read again anyway.
    if (TDeclaration* current = GetDeclaration()) current->GUID = NewGUIDString();
  } catch (...) {
    EndAlteration(false);
    throw;
  }
  EndAlteration(true);
}

void TMetaConstructor::CalcDeclarationCache(TDeclaration& declaration) {
  TMetaConstructor constructor(TMetaConstructorParams::CreateDefault());
  // The reference owns its holder, the holder does not own the declaration.
  constructor.SetMetaRef(TMetaObjectRef::CreateNew(&declaration, true, false));
  constructor.CalcCachedProps(true);
}

// --- Reference accessors ------------------------------------------------------------------

bool TMetaConstructor::isRefAttr(const TAttr* attr) {
  if (attr == nullptr) return false;
  const TRefDescr& r = attr->RefDescr;
  return r.RefCount != 0 || r.RefKind != 0 || r.RefInverse != 0 || r.RefRole != 0 ||
         r.Extra[0] != 0 || r.Extra[1] != 0 || r.Extra[2] != 0 || r.Extra[3] != 0;
}

uint8_t TMetaConstructor::GetRefUnits(const TAttr* attr) {
  return attr != nullptr ? attr->RefDescr.RefCount : 0;
}

TRelKind TMetaConstructor::GetRefKind(const TAttr* attr) {
  return static_cast<TRelKind>(attr != nullptr ? attr->RefDescr.RefKind : 0);
}

bool TMetaConstructor::GetRefInverse(const TAttr* attr) {
  return attr != nullptr && attr->RefDescr.RefInverse != 0;
}

TRefRole TMetaConstructor::GetRefRole(const TAttr* attr) {
  return static_cast<TRefRole>(attr != nullptr ? attr->RefDescr.RefRole : 0);
}

bool TMetaConstructor::isBaseRefAttr(const TAttr* attr) {
  return GetRefRole(attr) == rrBase;
}

bool TMetaConstructor::isSortingAttr(const TAttr* attr) {
  return GetRefRole(attr) == rrSorting;
}

bool TMetaConstructor::isInternalRefAttr(const TAttr* attr) {
  return GetRefKind(attr) == rkInternal;
}

bool TMetaConstructor::isBaseListRefAttr(const TAttr* attr) {
  return isBaseRefAttr(attr) && attr->isList();
}

// --- Sockets, functionals and roles -------------------------------------------------------

std::unique_ptr<TSocketAddr> TMetaConstructor::AddSocket(int32_t idt, int32_t ida,
                                                         const TSocketProps& props) {
  std::unique_ptr<TSocketAddr> addr;
  Alteration->AddSocket(idt, ida, props, &addr,
                        Alteration->MaxSocketCount(*GetTypes().GetType(idt), ida) + 1);
  return addr;
}

void TMetaConstructor::ChangeSocket(int32_t idt, int32_t ida, const TSocketProps& props,
                                    int32_t ids) {
  Alteration->ChangeSocket(idt, ida, ids, props);
}

bool TMetaConstructor::InFuncFits(const TFuncPnt& point, int32_t index, bool allowHidden,
                                  bool excludeSpecial) {
  const auto* decl = dynamic_cast<const TInFuncDecl*>(FuncManager().InDecls().GetItem(index));
  if (decl == nullptr) return false;
  if (!allowHidden && decl->IsHidden()) return false;
  if (excludeSpecial) {
    std::unique_ptr<TFuncEx> func = FuncManager().CreateFunc(fkIncoming, index);
    const auto* in = dynamic_cast<const TIncomingFunc*>(func.get());
    if (in != nullptr && (in->GetTypeEvents() & (ieListExcluded0 | ieListExcluded2)) != 0)
      return false;
  }
  if (!decl->FitsTarget(point)) return false;
  return TMetaStructAlteration::PhysicsFitsMask(point.Physic(), decl->TargetShapes());
}

std::unique_ptr<TRoleAddr> TMetaConstructor::AddRole(TRoleProps& props) {
  if (props.GUID.empty()) props.GUID = NewGUIDString();
  std::unique_ptr<TRoleAddr> addr;
  Alteration->AddRole(props, &addr);
  return addr;
}

void TMetaConstructor::ChangeRole(int32_t roleIndex, const TRoleProps& props) {
  Alteration->ChangeRole(roleIndex, props);
}

void TMetaConstructor::DeleteRole(int32_t roleIndex) {
  Alteration->DeleteRole(*GetTypes().Declaration()->Roles().GetRole(roleIndex));
}

// --- TConstructorVFSLocalCS ----------------------------------------------------------------

TConstructorVFSLocalCS::TConstructorVFSLocalCS() : TVFSLocal(nullptr, false) {}

TConstructorVFSLocalCS::~TConstructorVFSLocalCS() {
  // The image is the declaration's: it is only let go.
  TVFSLocal::SetImage(nullptr);
}

PCell TConstructorVFSLocalCS::GetImage() {
  return ImageProvider ? ImageProvider() : nullptr;
}

void TConstructorVFSLocalCS::SetImage(PCell) {
  RaiseError("Запрещено менять указатель"_cp);
}

void TConstructorVFSLocalCS::AttachImage() {
  TVFSLocal::SetImage(GetImage());
}

void TConstructorVFSLocalCS::DetachImage() {
  TVFSLocal::SetImage(nullptr);
}

// The image is attached under Lock: the store's own cursor is shared by every thread
// that uses the store, so attaching outside the lock would let one thread detach the
// image under another's operation.
void TConstructorVFSLocalCS::BeginWrite() {
  if (Constructor == nullptr) RaiseError("Нет конструтора метаданных"_cp);
  Constructor->BeginAlteration();
  try {
    Lock.lock();
  } catch (...) {
    Constructor->EndAlteration(false);
    throw;
  }
  try {
    AttachImage();
  } catch (...) {
    Lock.unlock();
    Constructor->EndAlteration(false);
    throw;
  }
}

void TConstructorVFSLocalCS::EndWrite(bool commit) {
  DetachImage();
  Lock.unlock();
  Constructor->EndAlteration(commit);
}

namespace {

// Runs a reading operation of the store with the image attached under the lock.
template <typename F>
auto Reading(TConstructorVFSLocalCS& store, F&& f) {
  std::lock_guard<std::recursive_mutex> guard(store.Lock);
  store.AttachImage();
  struct TDetach {
    TConstructorVFSLocalCS& store;
    ~TDetach() { store.DetachImage(); }
  } detach{store};
  return f();
}

// Runs a writing operation as one metadata change: committed when it succeeds.
template <typename F>
void Writing(TConstructorVFSLocalCS& store, F&& f) {
  store.BeginWrite();
  try {
    f();
  } catch (...) {
    store.EndWrite(false);
    throw;
  }
  store.EndWrite(true);
}

}  // namespace

void TConstructorVFSLocalCS::ListFiles(std::string_view path, TStringList& list) {
  Reading(*this, [&] { TVFSLocal::ListFiles(path, list); });
}

bool TConstructorVFSLocalCS::DirectoryExists(std::string_view path) {
  return Reading(*this, [&] { return TVFSLocal::DirectoryExists(path); });
}

bool TConstructorVFSLocalCS::FileExists(std::string_view path) {
  return Reading(*this, [&] { return TVFSLocal::FileExists(path); });
}

TCellPtr TConstructorVFSLocalCS::ReadFile(std::string_view path) {
  return Reading(*this, [&] { return TVFSLocal::ReadFile(path); });
}

void TConstructorVFSLocalCS::CreateDir(std::string_view path) {
  Writing(*this, [&] { TVFSLocal::CreateDir(path); });
}

void TConstructorVFSLocalCS::DeleteFile(std::string_view path) {
  Writing(*this, [&] { TVFSLocal::DeleteFile(path); });
}

void TConstructorVFSLocalCS::WriteFile(std::string_view path, PCell cell) {
  Writing(*this, [&] { TVFSLocal::WriteFile(path, cell); });
}

void TConstructorVFSLocalCS::Clear() {
  Writing(*this, [&] { TVFSLocal::Clear(); });
}

bool TConstructorVFSLocalCS::ReadText(std::string_view path, std::string& text) {
  text.clear();
  if (!FileExists(path)) return false;
  TCellPtr cell = ReadFile(path);
  text = CellToStr(cell.get());
  return true;
}

void TConstructorVFSLocalCS::WriteTextIfChanged(std::string_view path, std::string_view text,
                                                bool keepExisting) {
  std::string current;
  const bool exists = ReadText(path, current);
  // Keeping counts only for a file that holds some text.
  const bool keep = exists && keepExisting && !Trim(current).empty();
  if (exists && (keep || current == text)) return;
  TCellPtr cell(StrToCell(text));
  WriteFile(path, cell.get());
}

}  // namespace zn
