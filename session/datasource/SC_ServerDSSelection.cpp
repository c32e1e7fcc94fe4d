// The smallest forms of what the server source's list access, selection window and
// selection build do: each is one function of its own, so that the list access can take
// its place step by step.
#include <memory>

#include "foundation/platform/Cp1251.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/SC_SrvList.h"
#include "session/datasource/SC_SrvScripts.h"

namespace zn {

bool TSrvDataSource::BuildSelection(bool, bool) {
  if (lockCount_ > 0 || !TOMAddr::IsValid(GetClassAddr())) return false;
  // Sorted lists the store has not built yet are built first, in a modify of their own.
  if (GetIsList()) ListAccess().RunQueuedBuilds();
  auto selection = std::make_unique<TDSSelection>();
  // The scripts of the build see the session's shared memory.
  TSrvShMemScope shMem(*this);
  // The current object (the modified one while modifying) as the only row.
  if (TOMDObjAddr* current = GetCurrentObject();
      TOMAddr::IsValid(current) && ScriptFilterPassesAt(*current)) {
    auto addr = std::make_unique<TOMDObjAddr>();
    addr->Assign(*current);
    selection->GetRow(0).Main().SetObjAddr(std::move(addr));
    ComputeRowScripts(*current, selection->GetRow(0));
  }
  selection->BlockRowCount = selection->RowCount();
  selection->CurrentIndex = 0;
  selection->ListPosition = 0;
  selection->ListLength = selection->RowCount();
  selection->Access = kDSAccessCreate | kDSAccessEdit | kDSAccessDelete;
  selection->ModifyMode = static_cast<uint8_t>(modifyMode_);
  selection->ActiveLink = Tree().ReadInt(kDSNodeActiveLink);
  selection->Stamp = NextSelectionStamp();
  selection_ = std::move(selection);
  return true;
}

bool TSrvDataSource::PassesFilters(const TOMDObjAddr& object) {
  return ListAccess().Filters().PassesFiltersAt(object);
}

void TSrvDataSource::CheckRequery() {
  if (modifyMode_ != TDSModifyType::dmtNone) return;
  if (TDSSrvGroup* group = SrvGroup()) group->AddPending(*this);
}

void TSrvDataSource::CheckOthersRequery() {}

void TSrvDataSource::ForgetListState() {
  listOpen_ = false;
  ListAccess().ForgetListSource();
}

void TSrvDataSource::ForgetFilterFlags() {
  filterFlagsKnown_ = false;
  ListAccess().ForgetFilters();
}

void TSrvDataSource::GoTo(const TOMDObjAddr& object) { ListWindow().GoTo(object); }

}  // namespace zn
