// The DS unit in a client's script, in local mode: the client data sources of a form and
// their twins in the server session of the same process, over one in-process transport
// whose calls the test counts. SCRIPTEXEC runs a script for the twin at once, and
// SCRIPTEXECASYNC leaves it for the twin's deferred work; UPDATE re-queries one source or
// every source of the form in one group call; UPDATECASCADE the chain of masters; CLOSE
// and APPLY fire the close signal.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "script/library/tests/datasource/DSUnitFixture.h"
#include "session/core/SC_Server.h"
#include "session/core/tests/ServerTestHost.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/transport/CoreTransport.h"

namespace zn::test {
namespace {

const std::string kInternal = "error " + "Внутренняя ошибка скрипта"_cp;

// The client data source itself, not the server fixture's stand-in of its class.
using TClientSource = zn::TClDataSource;

struct TScriptCase {
  std::string Text;
  std::string Expected;
};

// The client transport of local mode, counting the calls it carries.
class TCountingTransport : public TClientCoreTransport {
 public:
  using TClientCoreTransport::TClientCoreTransport;
  TObjMaker& Call(std::string_view channel, int32_t command, TTransportArgs args) override {
    Calls.emplace_back(std::string(channel), command);
    return TClientCoreTransport::Call(channel, command, args);
  }
  using TClientCoreTransport::Call;
  // The group's re-query calls since the last look.
  int32_t TakeRequeries() {
    int32_t n = 0;
    for (const auto& call : Calls) n += call.second == kDSGroupRequery && call.first.find("DSGroup") != std::string::npos;
    Calls.clear();
    return n;
  }

  std::vector<std::pair<std::string, int32_t>> Calls;
};

class TLocalClientApp : public TCustomApplication {
 public:
  explicit TLocalClientApp(TTestClient& client) : TCustomApplication(nullptr, &client.Loop) {
    SetTransport(std::move(client.Owned));
  }
  bool IsClientSide() const override { return true; }
  bool IsLocal() const override { return true; }
};

// The values the close signal was fired with.
class TFinishProbe : public TObject {
 public:
  void Finished(TObject*, intptr_t kind) { Kinds.push_back(kind); }
  std::vector<intptr_t> Kinds;
};

class ClientDSUnitTest : public DSUnitTest {
 protected:
  void SetUp() override {
    DSUnitTest::SetUp();
    Modify([&] { CreateUserObject("admin", "p"); });
    auto counting = std::make_unique<TCountingTransport>(nullptr, &wire_.Loop);
    counting->LocalMode = true;
    wire_.Transport = counting.get();
    wire_.Owned = std::move(counting);
    app_ = std::make_unique<TLocalClientApp>(wire_);
    session_ = std::make_unique<TServerSession>(nullptr, &Engine());
    session_->SetApplication(app_.get());
    session_->LoginInfo.UserName = "admin";
    session_->LoginInfo.Password = "p";
    session_->Open();
    session_->GetDSGroup()->Global = global_.get();
    client_ = std::make_unique<TDSClGroup>();
    client_->Global = global_.get();
    client_->Sources().Owning = true;
    client_->SetTransport(wire_.Transport);
  }
  void TearDown() override {
    client_.reset();
    session_.reset();
    app_.reset();
    DSUnitTest::TearDown();
  }

  TCountingTransport& Wire() { return static_cast<TCountingTransport&>(*wire_.Transport); }
  // A client source of W in the form's directory.
  TClientSource& NewClient() {
    TClientSource* source = client_->AddSource();
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(type_->IDT));
    source->SetDirectoryIndex(directory_.Count() + 1);
    source->SetDirectory(&directory_);
    return *source;
  }
  TSrvDataSource& Twin(const TClientSource& source) { return *session_->GetDSGroup()->GetSource(source.Number()); }
  // The client's script for the source: "result " and the result's text, or "error "
  // and the message.
  std::string RunFor(TClientSource& source, std::string_view text) {
    TContext base(GetRootContext());
    base.SetValue("datasource", std::make_unique<TRefObj>(&source), true);
    const std::string full = "USE DS; " + std::string(text);
    try {
      TValueRef tree;
      {
        TContext parse(&base);
        tree.Reset(ParseScriptText(parse, full));
      }
      TContext run(&base);
      TValueRef result(RunScriptValue(run, *tree.Get(), full));
      const auto* atom = dynamic_cast<const TValueAtomCustom*>(result.Get());
      if (atom == nullptr) return result ? "result (value)" : "result <nil>";
      return "result " + (atom->GetAtom() != nullptr ? atom->GetAtom()->GetAsString() : std::string("(no atom)"));
    } catch (const std::exception& e) {
      return std::string("error ") + e.what();
    }
  }

  TTestClient wire_{true};
  std::unique_ptr<TLocalClientApp> app_;
  std::unique_ptr<TServerSession> session_;
  TDSDirectory directory_;
  std::unique_ptr<TDSClGroup> client_;
};

TEST_F(ClientDSUnitTest, ScriptExecRunsForTheTwinAndReturnsItsResult) {
  TClientSource& source = NewClient();
  const uint32_t ido = NewW();
  source.GoToObject(TOMDObjAddr::CreateByID(ido).get());
  const std::string address = TAtomDataAddr::CreateIdo(ido)->GetAsString();
  const TScriptCase cases[] = {
      {"DS::SCRIPTEXEC(SCRIPT: \"$PARAM * 10\", PARAM: 5)", "result 50"},
      {"DS::SCRIPTEXEC(SCRIPT: \"ISNIL(VALUE: $PARAM)\")", "result true"},
      {"DS::SCRIPTEXEC(\"$__CUROBJECT\", 0)", "result " + address},
      // The remote script's error comes back as the call's.
      {"DS::SCRIPTEXEC(SCRIPT: \"ERROR(MSG: \\\"boom\\\")\")", "error boom"},
      // The server's own functions work there, and only there.
      {"DS::SCRIPTEXEC(SCRIPT: \"USE DS; DS::REPRECURSLEVEL()\")", "result 0"},
      {"DS::REPRECURSLEVEL()", "error " + "Исполнение этой функции возможно только на серверной стороне"_cp},
      {"DS::SETCURRENTOBJECT(OBJECT: 1)",
       "error " + "DSS::SetCurrentObject - Исполнение этой функции возможно только на серверной стороне "_cp},
      {"DS::CLEARMASTERLINKS()",
       "error " + "DSS::ClearMasterLinks - Исполнение этой функции возможно только на серверной стороне "_cp},
  };
  for (const TScriptCase& c : cases) EXPECT_EQ(RunFor(source, c.Text), c.Expected) << Cp1251ToUtf8(c.Text);
  // The failing script's error is the call's.
  try {
    TValueRef result(source.EvalScript("ERROR(MSG: \"boom\")", nullptr));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("boom"), std::string::npos) << e.what();
  }
}

TEST_F(ClientDSUnitTest, ScriptExecAsyncAnswersAtOnceAndTheTwinRunsItLater) {
  TClientSource& source = NewClient();
  const uint32_t first = NewW();
  const uint32_t second = NewW();
  source.GoToObject(TOMDObjAddr::CreateByID(first).get());
  TSrvDataSource& twin = Twin(source);
  // The answer is true before the script runs: a failing script answers it as well.
  EXPECT_EQ(RunFor(source, "DS::SCRIPTEXECASYNC(SCRIPT: \"ERROR(MSG: \\\"late\\\")\")"), "result true");
  EXPECT_EQ(CurrentIdo(twin), first);
  // In local mode the twin's deferred work follows the reply within the same call.
  EXPECT_EQ(RunFor(source, "DS::SCRIPTEXECASYNC(SCRIPT: \"USE DS; DS::SETCURRENTOBJECT(OBJECT: $PARAM)\", PARAM: " +
                               std::to_string(second) + ")"),
            "result true");
  wire_.Deliver();
  EXPECT_EQ(CurrentIdo(twin), second);
  EXPECT_FALSE(twin.HasDeferredScript()) << "dropped once it ran";
}

TEST_F(ClientDSUnitTest, UpdateRequeriesThisSourceOrTheWholeFormInOneCall) {
  TClientSource& a = NewClient();
  TClientSource& b = NewClient();
  TClientSource& c = NewClient();
  Wire().TakeRequeries();
  const int32_t before[] = {a.SelectionCount, b.SelectionCount, c.SelectionCount};
  EXPECT_EQ(RunFor(b, "DS::UPDATE()"), "result <nil>");
  EXPECT_EQ(Wire().TakeRequeries(), 1);
  EXPECT_EQ(a.SelectionCount, before[0]);
  EXPECT_EQ(b.SelectionCount, before[1] + 1);
  EXPECT_EQ(c.SelectionCount, before[2]);
  EXPECT_EQ(RunFor(b, "DS::UPDATE(ALL: TRUE, FORCERESELECT: FALSE)"), "result <nil>");
  EXPECT_EQ(Wire().TakeRequeries(), 1);
  EXPECT_EQ(a.SelectionCount, before[0] + 1);
  EXPECT_EQ(b.SelectionCount, before[1] + 2);
  EXPECT_EQ(c.SelectionCount, before[2] + 1);
  // Locked updates: the source alone is not re-queried.
  b.BeginUpdate();
  EXPECT_EQ(RunFor(b, "DS::UPDATE()"), "result <nil>");
  b.EndUpdate();
  EXPECT_EQ(Wire().TakeRequeries(), 0);
  EXPECT_EQ(b.SelectionCount, before[1] + 2);
}

TEST_F(ClientDSUnitTest, UpdateCascadeRequeriesTheMastersUpwards) {
  TClientSource& top = NewClient();
  TClientSource& middle = NewClient();
  TClientSource& bottom = NewClient();
  ASSERT_NE(middle.AddLink(&top, nullptr, false), nullptr);
  ASSERT_NE(bottom.AddLink(&middle, nullptr, false), nullptr);
  Wire().TakeRequeries();
  const int32_t before[] = {top.SelectionCount, middle.SelectionCount, bottom.SelectionCount};
  EXPECT_EQ(RunFor(bottom, "DS::UPDATECASCADE(FORCERESELECT: FALSE)"), "result <nil>");
  // Two re-queries: the master, then the master's master. The group re-fetches the slaves
  // of a re-queried master by its own rule, so the middle and the bottom are fetched
  // twice, the top once.
  EXPECT_EQ(Wire().TakeRequeries(), 2);
  EXPECT_EQ(top.SelectionCount, before[0] + 1);
  EXPECT_EQ(middle.SelectionCount, before[1] + 2);
  EXPECT_EQ(bottom.SelectionCount, before[2] + 2);
  // The top has no master: nothing.
  EXPECT_EQ(RunFor(top, "DS::UPDATECASCADE()"), "result <nil>");
  EXPECT_EQ(Wire().TakeRequeries(), 0);
  // A static master among the links: nothing.
  TClientSource& loose = NewClient();
  ASSERT_NE(loose.AddLink(&top, nullptr, true), nullptr);
  Wire().TakeRequeries();
  EXPECT_EQ(RunFor(loose, "DS::UPDATECASCADE()"), "result <nil>");
  EXPECT_EQ(Wire().TakeRequeries(), 0);
}

TEST_F(ClientDSUnitTest, CloseAndApplyFireTheCloseSignal) {
  TClientSource& master = NewClient();
  TClientSource& source = NewClient();
  ASSERT_NE(source.AddLink(&master, nullptr, false), nullptr);
  master.GoToObject(TOMDObjAddr::CreateByID(NewW()).get());
  source.GoToObject(TOMDObjAddr::CreateByID(NewW()).get());
  TFinishProbe probe;
  source.OnFinish.Connect(SignalMethod<&TFinishProbe::Finished>(&probe));
  // CLOSE neither applies nor cancels an open modification: the handlers do.
  source.BeginModify(kDSModifyEdit, nullptr, false);
  EXPECT_EQ(RunFor(source, "DS::CLOSE()"), "result <nil>");
  EXPECT_EQ(RunFor(source, "DS::CLOSE(APPLY: TRUE)"), "result <nil>");
  EXPECT_EQ(probe.Kinds, (std::vector<intptr_t>{2, 0}));
  EXPECT_TRUE(source.IsModifying());
  // APPLY ends the masters' modifications and the source's own with apply, then fires 1.
  master.BeginModify(kDSModifyEdit, nullptr, false);
  EXPECT_EQ(RunFor(source, "DS::APPLY()"), "result <nil>");
  EXPECT_FALSE(master.IsModifying());
  EXPECT_FALSE(source.IsModifying());
  EXPECT_EQ(Twin(source).ModifyMode(), TDSModifyType::dmtNone);
  EXPECT_EQ(probe.Kinds, (std::vector<intptr_t>{2, 0, 1}));
  source.OnFinish.DisconnectObject(&probe);
}

TEST_F(ClientDSUnitTest, AScriptOutsideADataSourceIsToldSo) {
  TContext base(GetRootContext());
  const std::string text = "USE DS; DS::UPDATE()";
  TValueRef tree;
  {
    TContext parse(&base);
    tree.Reset(ParseScriptText(parse, text));
  }
  TContext run(&base);
  try {
    TValueRef result(RunScriptValue(run, *tree.Get(), text));
    ADD_FAILURE() << "no error";
  } catch (const EScript& e) {
    EXPECT_EQ(e.Message(), "Функция DS::UPDATE: скрипт исполняется вне источника данных"_cp);
  }
}

}  // namespace
}  // namespace zn::test
