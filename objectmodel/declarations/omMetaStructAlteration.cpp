// The modification session: construction, session and locks, conglomerates, types,
// deletion and roles. Attribute and resource edits are in omMetaStructAlterationAttrs.cpp,
// socket edits, chains and source activity in omMetaStructAlterationSockets.cpp.
#include "objectmodel/declarations/omMetaStructAlteration.h"

#include <atomic>

#include "foundation/Errors.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/declarations/omFileMetaDeclKeeper.h"

namespace zn {

namespace {

std::atomic<TSysLog*> gLog{nullptr};

TAttr* RedefineThroughSession(TMetaStructAlteration* alteration, TType& type, int32_t ida,
                              uint8_t newState) {
  return alteration->RedefineAttr(type, ida, newState);
}

}  // namespace

void RegisterMetaStructAlteration() {
  if (!gLog.load()) gLog.store(new TSysLog("omMetaStructAlteration"));
  SetRedefineAttrFunc(&RedefineThroughSession);
}

void UnregisterMetaStructAlteration() {
  SetRedefineAttrFunc(nullptr);
  delete gLog.exchange(nullptr);
}

void AlterationLog(std::string_view text) {
  if (TSysLog* log = gLog.load()) log->Write(text);
}

// --- Construction and access --------------------------------------------------------

TMetaStructAlteration::TMetaStructAlteration(TCustomMetaDeclKeeper* keeper)
    : keeper_(keeper),
      funcPnt_(std::make_unique<TFuncPnt>()),
      propMan_(std::make_unique<TPropMan>()) {
  propMan_->LoadSettings();
}

TMetaStructAlteration::~TMetaStructAlteration() {
  if (keeper_ != nullptr) {
    try {
      keeper_->WaitSaved();
    } catch (const std::exception& e) {
      // A destructor cannot pass the save's failure on; it is kept in the log.
      AlterationLog(e.what());
    }
  }
}

void TMetaStructAlteration::SetMetaRef(std::unique_ptr<TMetaObjectRef> ref) {
  metaRef_ = std::move(ref);
}

TDeclaration* TMetaStructAlteration::GetDeclaration() const {
  if (!metaRef_ || metaRef_->Meta() == nullptr) return nullptr;
  return dynamic_cast<TDeclaration*>(metaRef_->Meta()->Obj());
}

TDeclaration& TMetaStructAlteration::Decl() const {
  TDeclaration* declaration = GetDeclaration();
  if (declaration == nullptr) RaiseError("ошибка алгоритма"_cp);
  return *declaration;
}

TTypes& TMetaStructAlteration::GetTypes() const {
  return Decl().Types();
}

void TMetaStructAlteration::SetPropMan(std::unique_ptr<TPropMan> propMan) {
  propMan_ = propMan ? std::move(propMan) : std::make_unique<TPropMan>();
}

void TMetaStructAlteration::SetFuncPnt(std::unique_ptr<TFuncPnt> funcPnt) {
  funcPnt_ = funcPnt ? std::move(funcPnt) : std::make_unique<TFuncPnt>();
}

// --- Session and locks ------------------------------------------------------------------

void TMetaStructAlteration::CheckOpen() const {
  if (!IsOpen()) RaiseError("Сесиия модификации метаданных должна быть открыта (not hvAlteration)"_cp);
}

void TMetaStructAlteration::UnlockActivity() { NotImplemented(); }
void TMetaStructAlteration::BeginUnfinished() { NotImplemented(); }
void TMetaStructAlteration::EndUnfinished() { NotImplemented(); }
void TMetaStructAlteration::AddUnfinished(TSocket&) { NotImplemented(); }
void TMetaStructAlteration::BeginConglomerate(int32_t) { NotImplemented(); }
void TMetaStructAlteration::EndConglomerate() { NotImplemented(); }
void TMetaStructAlteration::StampCID(TDeclEntity&) const { NotImplemented(); }

// --- Types ------------------------------------------------------------------------------

void TMetaStructAlteration::AddType(const TTypeProps&, std::unique_ptr<TTypeAddr>*) { NotImplemented(); }
std::unique_ptr<TTypeAddr> TMetaStructAlteration::NewType(const TTypeProps&) { NotImplemented(); }
void TMetaStructAlteration::ChangeType(int32_t, const TTypeProps&) { NotImplemented(); }
void TMetaStructAlteration::InheritTypeProps(int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::PropagateTypeChange(TType&, const TTypeProps&) { NotImplemented(); }
void TMetaStructAlteration::MergeTypeProps(TType&, TType&, bool&, int32_t, const TTypeProps&) { NotImplemented(); }

// --- Deletion and roles -------------------------------------------------------------------

void TMetaStructAlteration::DeleteType(TType&) { NotImplemented(); }
void TMetaStructAlteration::DeleteAttr(TType&, int32_t) { NotImplemented(); }
void TMetaStructAlteration::DeleteSocket(TType&, int32_t, int32_t, bool) { NotImplemented(); }
void TMetaStructAlteration::DeleteConglomerate(int32_t) { NotImplemented(); }
void TMetaStructAlteration::DeleteRole(TRoleEntity&) { NotImplemented(); }
void TMetaStructAlteration::MarkDeleted(TDeclEntity* entity) {
  if (entity != nullptr) entity->SetDeleted(true);
}
void TMetaStructAlteration::AddRole(const TRoleProps&, std::unique_ptr<TRoleAddr>*) { NotImplemented(); }
void TMetaStructAlteration::ChangeRole(int32_t, const TRoleProps&) { NotImplemented(); }
const TAtomClass* TMetaStructAlteration::AtomClassOfType(const TDeclaration&, int32_t) { NotImplemented(); }

}  // namespace zn
