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

// BuildSelection, CheckRequery and CheckOthersRequery: SC_SrvBuild.cpp.

bool TSrvDataSource::PassesFilters(const TOMDObjAddr& object) {
  return ListAccess().Filters().PassesFiltersAt(object);
}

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
