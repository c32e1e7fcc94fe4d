#include "objectmodel/declarations/omVirtualSources.h"

#include "foundation/Errors.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/functionals/omFuncBase.h"

namespace zn {

std::string RouteToText(const TType*, const TMetaRoute*) { NotImplemented(); }
std::string RouteUnitToText(const TMetaRouteUnit&, const TType*) { NotImplemented(); }
std::unique_ptr<TAtomPath> RouteToAtomPath(const TDeclaration&, const TType*, const TMetaRoute*) {
  NotImplemented();
}
bool FindReverseSocket(TSocket*&, const TAttr&, int32_t) { NotImplemented(); }
TType* RouteStepTarget(const TType&, const TInterimMetaRouteUnit&) { NotImplemented(); }

TCustomSource::TCustomSource(TMetaConstructor* constructor) : TVirtualMeta(constructor) {}
TCustomSource::TCustomSource(TMetaConstructor* constructor, bool isNew)
    : TVirtualMeta(constructor, isNew) {}
std::string TCustomSource::GetSourceText() const { return ""; }
bool TCustomSource::CanUpdateInPlace() { return false; }
bool TCustomSource::CanRecreate() { return true; }
void TCustomSource::ReadFromMeta() { NotImplemented(); }
void TCustomSource::WriteToMeta() { NotImplemented(); }
void TCustomSource::RemoveFromMeta() { NotImplemented(); }
std::string TCustomSource::GetDescription() const { return TVirtualMeta::GetDescription(); }
void TCustomSource::Apply() { NotImplemented(); }
TSocket* TCustomSource::GetSocket() const { NotImplemented(); }
TAttr* TCustomSource::GetTargetAttr() const { NotImplemented(); }
TType* TCustomSource::GetTargetType() const { NotImplemented(); }
int32_t TCustomSource::GetCID() const { NotImplemented(); }
TType& TCustomSource::RequireTargetType() const { NotImplemented(); }
TAttr& TCustomSource::RequireTargetAttr() const { NotImplemented(); }
int32_t TCustomSource::TargetElement() const { NotImplemented(); }

std::string TCustomStdSource::GetParamText() const { return ""; }
void TCustomStdSource::ReadFromMeta() { NotImplemented(); }
const TIncomingFunc* TCustomStdSource::GetInFunc() const { NotImplemented(); }
const TInParam* TCustomStdSource::GetInParam() const { NotImplemented(); }

void TConnection::ReadFromMeta() { NotImplemented(); }
void TConnection::WriteToMeta() { NotImplemented(); }
void TConnection::Check() { NotImplemented(); }
void TConnection::Build() { NotImplemented(); }
bool TConnection::CanUpdateInPlace() { NotImplemented(); }
bool TConnection::CanRecreate() { NotImplemented(); }
std::string TConnection::GetParamText() const { NotImplemented(); }
TAttr* TConnection::GetSourceAttr(TType**) const { NotImplemented(); }
TAttr* TConnection::GetSourceParamAttr(TType**) const { NotImplemented(); }
bool TConnection::IsBaseRefConnection() const { NotImplemented(); }
std::unique_ptr<TFuncEx> TConnection::CreateOutFunc() const { NotImplemented(); }

TSorting::TSorting(TMetaConstructor* constructor) : TVirtualMeta(constructor) {}
TSorting::TSorting(TMetaConstructor* constructor, bool isNew) : TVirtualMeta(constructor, isNew) {}
std::unique_ptr<TSorting> TSorting::CreateByAddr(TMetaConstructor*, bool, std::unique_ptr<TAttrAddr>) {
  NotImplemented();
}
std::unique_ptr<TSorting> TSorting::CreateForBase(TMetaConstructor*, std::unique_ptr<TAttrAddr>) {
  NotImplemented();
}
void TSorting::ReadFromMeta() { NotImplemented(); }
void TSorting::WriteToMeta() { NotImplemented(); }
void TSorting::RemoveFromMeta() { NotImplemented(); }
void TSorting::Check() { NotImplemented(); }
TAttr* TSorting::GetSortAttr() const { NotImplemented(); }
TType* TSorting::GetSortType() const { NotImplemented(); }
TSocket* TSorting::GetSortSocket() const { NotImplemented(); }
TAttr* TSorting::GetBaseAttr() const { NotImplemented(); }
TType* TSorting::GetBaseType() const { NotImplemented(); }
TType* TSorting::GetRefType() const { NotImplemented(); }
TAttr* TSorting::ResolveKey(TType**) const { NotImplemented(); }
TAttr* TSorting::ResolveLocker(TType**) const { NotImplemented(); }
std::unique_ptr<TVAttr> TSorting::CreateKeyVAttr() const { NotImplemented(); }
std::unique_ptr<TVAttr> TSorting::CreateLockerVAttr() const { NotImplemented(); }
TAttr* TSorting::GetBaseOppositeAttr() const { NotImplemented(); }
std::string TSorting::MakeName() const { NotImplemented(); }
void TSorting::WriteNew() { NotImplemented(); }
void TSorting::WriteExisting() { NotImplemented(); }

void TGrouping::ReadFromMeta() { NotImplemented(); }
void TGrouping::Build() { NotImplemented(); }
std::unique_ptr<TSorting> TGrouping::GetListSorting() const { NotImplemented(); }
TAttr* TGrouping::GetListKeyAttr() const { NotImplemented(); }
TAttr* TGrouping::ResolveList(TType**) const { NotImplemented(); }
std::unique_ptr<TSorting> TGrouping::CreateListSorting() const { NotImplemented(); }
bool TGrouping::IsKeyPackageAccess() const { NotImplemented(); }
TSocket* TGrouping::GetAutoCreateSocket() const { NotImplemented(); }

void TGroupingVersion_Zero::ReadFromMeta() { NotImplemented(); }
void TGroupingVersion_Zero::Build() { NotImplemented(); }
TSocket* TGroupingVersion_Zero::GetAutoCreateSocket() const { NotImplemented(); }
TSocket* TGroupingVersion_Zero::GetKeySocket() const { NotImplemented(); }

void TDirect::ReadFromMeta() { NotImplemented(); }
void TDirect::Build() { NotImplemented(); }

namespace omMetaConstructor {
void TSourceFunc::ReadFromMeta() { NotImplemented(); }
void TSourceFunc::Build() { NotImplemented(); }
void TSourceFunc::SetFunc(int32_t) { NotImplemented(); }
}  // namespace omMetaConstructor

}  // namespace zn
