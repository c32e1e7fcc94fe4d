// DS::REPRECURSLEVEL in the column script of a server list source while it walks its list
// for a report, descending through each object's "Links": the depth of the row's object
// in the walk, and 0 again once the walk has ended.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/core/SC_Seance.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/tests/ServerDSFixture.h"
#include "session/datasource/tests/SrvListStoreFixture.h"
#include "script/library/tests/datasource/DSUnitFixture.h"

namespace zn::test {
namespace {

// A server source that keeps the report rows it posts: each row block, or nil.
class TReportRecordingSrvDS : public TSrvDataSource {
  ZN_CLASS(TReportRecordingSrvDS, TSrvDataSource)

 public:
  using TSrvDataSource::TSrvDataSource;
  void PostToClient(int32_t code, TTransportArgs args) override {
    if (code != kDSMsgReportRow) return;
    PCell row = args.empty() ? nullptr : args[0].Cell();
    Rows.push_back(row != nullptr ? ReadReportRow(row) : nullptr);
    if (row != nullptr) CellFree(row);
  }
  std::vector<std::unique_ptr<TDSSelection>> Rows;
};

class ReportDepthTest : public SrvListStoreTest {
 protected:
  void SetUp() override {
    SrvListStoreTest::SetUp();
    library_ = std::make_unique<TLibraryInstall>(Engine());
    seance_.ClientNumber = 1;
    group_ = std::make_unique<TDSSrvGroup>();
    group_->Seance = &seance_;
    group_->Engine = &Engine();
    group_->Global = global_.get();
    group_->SetTransport(&transport_);
  }
  void TearDown() override {
    group_.reset();
    if (CurrentSessionContext() != nullptr) Engine().EndModify(false);
    library_.reset();
    SrvListStoreTest::TearDown();
  }

  std::unique_ptr<TLibraryInstall> library_;
  TSCSeance seance_;
  TSentFramesTransport transport_;
  std::unique_ptr<TDSSrvGroup> group_;
};

TEST_F(ReportDepthTest, TheColumnSeesTheDepthOfTheWalk) {
  Engine().BeginModify(0, false, 0.0);
  // 0 holds 1 in its "Links", 1 holds 2.
  const std::vector<uint32_t> idos = MakeThings({0, 1, 2});
  for (size_t n : {0u, 1u}) {
    std::unique_ptr<TStructValImpl> object = TStructValImpl::CreateByIdo(idos[n]);
    AddRefs(*object, kLinks, {idos[n + 1]});
  }
  auto& source = *static_cast<TReportRecordingSrvDS*>(group_->AddSource(TReportRecordingSrvDS::StaticClass(), 1));
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(thing_->IDT));
  source.SetIsList(true);
  source.SetRowCount(10);
  LinkToRoot(source);
  source.SetRecursiveRef(std::make_unique<TOMAttrAddr>(thing_->IDT, 0, kLinks));
  auto* column = new TAttrSelectionContext(&source, std::make_unique<TOMAttrAddr>(thing_->IDT, 0, text_->IDA));
  column->SetScript("USE DS; DS::REPRECURSLEVEL()");

  auto params = TObjMaker::CreateNew();
  auto result = TObjMaker::CreateNew();
  TDSCommandHandler report = source.HandlerOf(kDSCmdReport);
  ASSERT_TRUE(report);
  report(*params, result.get());
  // 0, below it 1, below that 2; then 1 and 2 again at the top, not descended; the end.
  std::vector<std::string> depths;
  for (const auto& row : source.Rows) {
    PCell cell = row != nullptr ? row->GetRow(0).GetCell(1) : nullptr;
    depths.push_back(row == nullptr ? "end" : cell != nullptr ? UnpackAtomValue(cell)->GetAsString() : "none");
  }
  EXPECT_EQ(depths, (std::vector<std::string>{"0", "1", "2", "0", "0", "end"}));
  EXPECT_EQ(source.ReportDepth(), 0);
}

}  // namespace
}  // namespace zn::test
