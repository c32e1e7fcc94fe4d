// The session's shared script memory as the scripts of a server list source see it: a
// column script and the script filter find it during a build, a report and command 29,
// the same object every time, and command 26 finds an empty reference. The seance has
// never read before the first build.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/core/SC_Seance.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/SC_SrvScripts.h"
#include "session/datasource/tests/ServerDSFixture.h"
#include "session/datasource/tests/SrvListStoreFixture.h"
#include "session/datasource/tests/SrvScriptsSupport.h"

namespace zn {
namespace {

using test::TShMemProbe;

class SrvShMemTest : public test::SrvListStoreTest {
 protected:
  void SetUp() override {
    SrvListStoreTest::SetUp();
    scripting_ = std::make_unique<test::TScriptingInstall>(Engine());
    seance_.ClientNumber = 1;
    seance_.UserAddr = 777;
    group_ = std::make_unique<TDSSrvGroup>();
    group_->Seance = &seance_;
    group_->Engine = &Engine();
    group_->Global = global_.get();
    group_->SetTransport(&transport_);
    TShMemProbe::Seen.clear();
  }
  void TearDown() override {
    group_.reset();
    if (CurrentSessionContext() != nullptr) Engine().EndModify(false);
    scripting_.reset();
    SrvListStoreTest::TearDown();
  }
  // The command's handler, called as the frame calls it (the frame would close the
  // test's own transaction as one the command left open).
  static void Call(TSrvDataSource& source, int32_t code, std::initializer_list<TMakerArg> args = {}) {
    auto params = TObjMaker::CreateNew();
    params->WriteFromArgs(0, args);
    auto result = TObjMaker::CreateNew();
    TDSCommandHandler handler = source.HandlerOf(code);
    ASSERT_TRUE(handler) << code;
    handler(*params, result.get());
  }

  std::unique_ptr<test::TScriptingInstall> scripting_;
  TSCSeance seance_;
  test::TSentFramesTransport transport_;
  std::unique_ptr<TDSSrvGroup> group_;
};

TEST_F(SrvShMemTest, BuildsReportsAndCommand29SeeTheSessionsMemoryAndCommand26None) {
  // The objects live in the test's transaction, which the source's reads see.
  Engine().BeginModify(0, false, 0.0);
  MakeThings({1, 2});
  auto& source = *static_cast<TSrvDataSource*>(group_->AddSource(TSrvDataSource::StaticClass(), 1));
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(thing_->IDT));
  source.SetIsList(true);
  source.SetRowCount(10);
  LinkToRoot(source);
  // The probe joins the source's own context: the root the source's contexts hang from
  // is the program's, not one of the test's.
  {
    TCachedReader reader;
    std::unique_ptr<TContext> context = source.MakeScriptContext(nullptr, &reader);
    source.ScriptState().SourceContext->SetValue("funcs/SHMEMPROBE", std::make_unique<TShMemProbe>(), true);
  }
  auto* column = new TAttrSelectionContext(&source, std::make_unique<TOMAttrAddr>(thing_->IDT, 0, text_->IDA));
  column->SetScript("SHMEMPROBE()");
  source.SetScriptFilter("SHMEMPROBE(); TRUE");
  ASSERT_EQ(seance_.Context(), nullptr) << "the seance has not read yet";

  const struct {
    const char* what;
    std::function<void()> run;
    bool attached;
  } commands[] = {
      {"build", [&] {
         group_->AddPending(source);
         group_->BuildSelections(false, false);
       }, true},
      {"report", [&] { Call(source, kDSCmdReport); }, true},
      {"command 29", [&] { Call(source, kDSCmdHasObjects); }, true},
      {"command 26", [&] { Call(source, kDSCmdRunScript, {"SHMEMPROBE()"}); }, false},
      {"build again", [&] {
         group_->AddPending(source);
         group_->BuildSelections(false, false);
       }, true},
  };
  TObject* memory = nullptr;
  for (const auto& command : commands) {
    SCOPED_TRACE(command.what);
    TShMemProbe::Seen.clear();
    command.run();
    // Made by the first build and the same object ever after.
    ASSERT_NE(seance_.Context(), nullptr);
    if (memory == nullptr) memory = &seance_.Context()->ScriptContext();
    EXPECT_EQ(&seance_.Context()->ScriptContext(), memory);
    ASSERT_FALSE(TShMemProbe::Seen.empty());
    for (TObject* seen : TShMemProbe::Seen) EXPECT_EQ(seen, command.attached ? memory : nullptr);
  }
  EXPECT_EQ(source.ScriptState().AttachedShMem, nullptr) << "detached after each command";
}

}  // namespace
}  // namespace zn
