// The server data source over its list access: its filter check is the list's filters',
// answering attribute operands from the object checked, and command 29 refuses a
// single-object source.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/tests/ServerDSFixture.h"
#include "session/datasource/tests/SrvListTestSupport.h"

namespace zn {
namespace {

class SrvListServerTest : public test::ServerDSTest {};

TEST_F(SrvListServerTest, TheSourcesFilterCheckIsItsListsFilters) {
  TSrvDataSource& source = NewSource(1, true);
  struct TCase {
    long double n;
    bool passes;
  };
  const TCase cases[] = {{3, false}, {5, true}, {7, true}};
  std::vector<uint32_t> idos;
  for (const TCase& c : cases) {
    idos.push_back(NewW());
    MakeCurrent(source, idos.back());
    Call(source, kDSCmdSetAttrValue, {AttrCell(*n_), NumberCell(c.n)});
  }
  test::WriteUserFilter(source, *global_, type_->IDT, "%{N} >= 5");
  source.ForgetFilterFlags();
  for (size_t i = 0; i < idos.size(); ++i) {
    SCOPED_TRACE(static_cast<double>(cases[i].n));
    bool passes = false;
    Read([&] { passes = source.PassesFilters(*TOMDObjAddr::CreateByID(idos[i])); });
    EXPECT_EQ(passes, cases[i].passes);
  }
  // Switched off, the user filter lets every object pass.
  source.SetUserFilterUsed(false);
  source.ForgetFilterFlags();
  bool passes = false;
  Read([&] { passes = source.PassesFilters(*TOMDObjAddr::CreateByID(idos[0])); });
  EXPECT_TRUE(passes);
}

TEST_F(SrvListServerTest, Command29RefusesASingleObjectSource) {
  TSrvDataSource& single = NewSource(1, false);
  EXPECT_EQ(test::ErrorOfClass<Exception>([&] { Call(single, kDSCmdHasObjects); }), "not IsList");
}

}  // namespace
}  // namespace zn
