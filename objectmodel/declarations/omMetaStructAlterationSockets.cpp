// The modification session: socket edits, socket chains and source activity.
#include "foundation/Errors.h"
#include "objectmodel/declarations/omMetaStructAlteration.h"

namespace zn {

void TMetaStructAlteration::EnsureSocketSlots(TType&, int32_t, int32_t) { NotImplemented(); }
int32_t TMetaStructAlteration::MaxSocketCount(const TType&, int32_t) const { NotImplemented(); }
TSocket* TMetaStructAlteration::GetSocketByIDs(int32_t, int32_t, int32_t) const { NotImplemented(); }
void TMetaStructAlteration::HoleSocket(TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::AddSocket(int32_t, int32_t, const TSocketProps&, std::unique_ptr<TSocketAddr>*, int32_t) { NotImplemented(); }
void TMetaStructAlteration::ChangeSocket(int32_t, int32_t, int32_t, const TSocketProps&) { NotImplemented(); }
void TMetaStructAlteration::MoveSocket(TType&, int32_t, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::PropagateSocket(TType&, TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::PropagateSocketToChildren(TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::PropagateSocketAll(TType&, TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::MergeSocket(TType&, TType&, bool&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::MoveAttrSockets(TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::MergeAncestorSockets(TType&, TType&, int32_t) { NotImplemented(); }
std::unique_ptr<TTypeList> TMetaStructAlteration::CollectSocketOwners(TType&, int32_t, int32_t) { NotImplemented(); }
std::unique_ptr<TTypeList> TMetaStructAlteration::ConflictingSocketOwners(TType&, TType&, bool&, int32_t, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::RenumberSocketGroups(TTypeList&, TType&, TType*, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::DetachInheritedSocket(TType&, TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::DetachInheritedSocketBelow(TType&, int32_t, int32_t) { NotImplemented(); }
bool TMetaStructAlteration::GetStep(int32_t, int32_t, int32_t, int32_t&, int32_t&, int32_t&) const { NotImplemented(); }
bool TMetaStructAlteration::SetStep(int32_t, int32_t, int32_t, int32_t&, int32_t&, int32_t&) const { NotImplemented(); }
bool TMetaStructAlteration::FollowGetChain(int32_t, int32_t, int32_t, int32_t&, int32_t&, int32_t&) const { NotImplemented(); }
bool TMetaStructAlteration::FollowSetChain(int32_t, int32_t, int32_t, int32_t&, int32_t&, int32_t&) const { NotImplemented(); }
TSocket* TMetaStructAlteration::ChainSource(int32_t, const TSocket&, TAttr**, TType**) const { NotImplemented(); }
void TMetaStructAlteration::EndOfSetChain(int32_t, int32_t, int32_t, TType*&, TAttr*&, TSocket*&) const { NotImplemented(); }
bool TMetaStructAlteration::ChainHasListTrip(const TSocket&) { NotImplemented(); }
bool TMetaStructAlteration::ChainHasPackageAccess(const TSocket&) { NotImplemented(); }
int32_t TMetaStructAlteration::MaxPackageElementCount(const TAttr*, const TSocket&) { NotImplemented(); }
bool TMetaStructAlteration::EmbedPathMatches(TType&, int32_t, int32_t, const TEmbedPath*) const { NotImplemented(); }
bool TMetaStructAlteration::SocketIsSource(const TSocket*) { NotImplemented(); }
void TMetaStructAlteration::RecalcSocketActivity(TType&, int32_t, int32_t) { NotImplemented(); }
void TMetaStructAlteration::RecalcSocketActivityLevel(TType&, int32_t, int32_t) { NotImplemented(); }
bool TMetaStructAlteration::CanSocketBeActive(TType&, int32_t, int32_t) { NotImplemented(); }
bool TMetaStructAlteration::CanActivateSource(TType&, int32_t, int32_t) { NotImplemented(); }
bool TMetaStructAlteration::SourcesIndependent(TType&, int32_t, int32_t, int32_t) const { NotImplemented(); }
int32_t TMetaStructAlteration::SourceChainKind(const TSocket&) { NotImplemented(); }
bool TMetaStructAlteration::TypesCompatible(const TType*, const TType*) { NotImplemented(); }
bool TMetaStructAlteration::isInnerClassRef(const TAttr*) { NotImplemented(); }
void TMetaStructAlteration::SetSourcePassive(TType&, int32_t, int32_t, bool, bool) { NotImplemented(); }

}  // namespace zn
