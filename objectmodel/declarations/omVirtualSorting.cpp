#include "objectmodel/declarations/omVirtualSources.h"

#include "foundation/Errors.h"

namespace zn {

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
