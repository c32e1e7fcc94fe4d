// A client data source and its server twin in one process: both groups on one in-process
// client transport, the server half over the server data-source fixture's engine and
// model. The client creates the twin, re-queries, edits and applies; what the client shows
// is checked against what the store holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/MainLoop.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/tests/ServerDSFixture.h"
#include "session/transport/CoreTransport.h"

namespace zn {
namespace {

class ClientServerDSTest : public test::ServerDSTest {
 protected:
  void SetUp() override {
    test::ServerDSTest::SetUp();
    loop_.SetWindowProc([this](TLoopMessage& m) {
      bool handled = false;
      local_.HandleWindowMessage(m, handled);
    });
    local_.LocalMode = true;
    group_->SetTransport(&local_);
    client_ = std::make_unique<TDSClGroup>();
    client_->Sources().Owning = true;
    client_->SetTransport(&local_);
  }
  void TearDown() override {
    client_.reset();
    loop_.ProcessMessages();
    test::ServerDSTest::TearDown();
  }

  static uint32_t ClientIdo(const TClDataSource& source) {
    const TOMDObjAddr* addr = source.GetCurrentObjAddr();
    return addr != nullptr ? const_cast<TOMDObjAddr*>(addr)->GetDataAddr().GetIdo() : 0;
  }

  TMainLoop loop_;
  TClientCoreTransport local_{nullptr, &loop_};
  std::unique_ptr<TDSClGroup> client_;
};

TEST_F(ClientServerDSTest, CreateRequeryEditAndApplyOverTheLoopBack) {
  const uint32_t existing = NewW();
  TClDataSource* source = nullptr;
  uint32_t created = 0;
  struct TStep {
    const char* Name;
    std::function<void()> Act;
    uint8_t ClientMode;
    std::function<void()> Check;
  };
  const std::vector<TStep> steps = {
      {"create the twin",
       [&] {
         source = client_->AddSource();
         source->SetClassAddr(std::make_unique<TOMTypeAddr>(type_->IDT));
       },
       0,
       [&] {
         ASSERT_NE(group_->GetSource(source->Number()), nullptr);
         loop_.ProcessMessages();
         const TOMTypeAddr* classAddr = group_->GetSource(source->Number())->GetClassAddr();
         ASSERT_NE(classAddr, nullptr);
         EXPECT_EQ(classAddr->IDT, type_->IDT);
       }},
      {"re-query without object", [&] { source->Requery(); }, 0,
       [&] {
         EXPECT_EQ(source->SelectionCount, 1);
         EXPECT_FALSE(source->HasCurrentObject());
       }},
      {"go to an object", [&] { source->GoToObject(TOMDObjAddr::CreateByID(existing).get()); }, 0,
       [&] { EXPECT_EQ(ClientIdo(*source), existing); }},
      {"begin editing", [&] { source->BeginModify(kDSModifyEdit, nullptr, false); }, kDSModifyEdit,
       [&] {
         EXPECT_EQ(group_->GetSource(source->Number())->ModifyMode(), TDSModifyType::dmtEdit);
       }},
      {"set a value",
       [&] {
         TOMAttrAddr attr(type_->IDT, 0, text_->IDA);
         source->SetAttrValue(attr, TCellPtr(TextCell("правка"_cp)), false, 0);
       },
       kDSModifyEdit, [&] { EXPECT_TRUE(source->IsChanged()); }},
      {"apply", [&] { source->ApplyModify(); }, 0,
       [&] {
         EXPECT_EQ(TextOf(existing, *text_), "правка"_cp);
         EXPECT_FALSE(source->IsChanged());
         EXPECT_EQ(ClientIdo(*source), existing);
       }},
      {"begin a creation", [&] { source->BeginModify(kDSModifyCreate, nullptr, false); },
       kDSModifyCreate,
       [&] {
         EXPECT_TRUE(source->HasNewObject());
         created = ClientIdo(*source);
         EXPECT_NE(created, 0u);
         EXPECT_NE(created, existing);
       }},
      // A new single object left without any value would be dropped by the apply.
      {"fill the new object",
       [&] {
         TOMAttrAddr attr(type_->IDT, 0, text_->IDA);
         source->SetAttrValue(attr, TCellPtr(TextCell("новый"_cp)), false, 0);
       },
       kDSModifyCreate, [&] { EXPECT_TRUE(source->IsChanged()); }},
      {"apply the creation", [&] { source->ApplyModify(); }, 0,
       [&] {
         EXPECT_TRUE(Alive(created));
         EXPECT_EQ(TextOf(created, *text_), "новый"_cp);
         EXPECT_EQ(ClientIdo(*source), created);
       }},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Act();
    EXPECT_EQ(source->ModifyMode, step.ClientMode);
    step.Check();
    EXPECT_EQ(CurrentSessionContext(), nullptr);
  }
}

}  // namespace
}  // namespace zn
