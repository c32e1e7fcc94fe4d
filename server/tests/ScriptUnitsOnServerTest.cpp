// The script units that reach the server's metadata, on a started server: OM changes a
// socket option in a metadata change that is applied and saved at once, or undone to the
// byte when anything in it fails; and a script that a client sends to the server (data
// source command 26) is refused such functions unless the server's setting allows them,
// while the server's own scripts run them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omMetadataScripts.h"
#include "script/FuncDecl.h"
#include "script/FuncParser.h"
#include "script/library/ClientScriptRefusal.h"
#include "script/library/valuestore/ValueStore.h"
#include "script/values/ScriptRun.h"
#include "script/values/ScriptTree.h"
#include "server/ServerListener.h"
#include "server/ZnHostStarter.h"
#include "server/tests/EngineMix.h"
#include "server/tests/ServerFixture.h"
#include "session/transport/tests/TestListener.h"

namespace zn::test {
namespace {

constexpr std::string_view kPassword = "secret";

// A socket of the metadata: its type, attribute and number.
struct TSocketAt {
  int32_t Idt = 0, Ida = 0, Ids = 0;
};

// The first live socket of a live attribute of a live class, in IDT order.
TSocketAt FirstSocket(const TDeclaration& declaration) {
  TType* type = nullptr;
  while (declaration.NextType(type)) {
    TAttr* attr = nullptr;
    while (type->NextAttr(attr)) {
      int32_t ids = 0;
      if (attr->NextSocketIDS(ids, 0)) return {type->IDT, attr->IDA, ids};
    }
  }
  return {};
}

TSocket& SocketOf(const TSocketAt& at) {
  return *GetCurrentDeclaration()->GetType(at.Idt)->Attrs()->GetAttr(at.Ida)->Sockets()->GetSocket(at.Ids);
}

// The current metadata as the keeper writes it.
std::vector<uint8_t> MetadataBytes() {
  TCellPtr cell(TomDeclarationKeeper::SaveToCellObj(*GetCurrentDeclaration()));
  const auto* bytes = reinterpret_cast<const uint8_t*>(cell.get());
  return std::vector<uint8_t>(bytes, bytes + CellGetSize(cell.get()));
}

// Runs the text in a context under the root, marked as a client's script when asked:
// "result" and the result's text, or the error's message.
std::string RunScript(std::string_view text, bool clientScript) {
  TContext base(GetRootContext());
  if (clientScript) base.SetValue("clientscript", std::make_unique<TObject>(), true);
  try {
    TValueRef tree;
    {
      TContext parse(&base);
      tree.Reset(ParseScriptText(parse, text));
    }
    TContext run(&base);
    TValueRef result(RunScriptValue(run, *tree.Get(), text));
    return "result";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string FlagScript(const TSocketAt& at, std::string_view flag, std::string_view value) {
  std::string text = "USE OM; OM::SOCKETSETFLAG(IDT: " + std::to_string(at.Idt) + ", IDA: " + std::to_string(at.Ida) +
                     ", IDS: " + std::to_string(at.Ids) + ", FLAG: \"" + std::string(flag) + "\"";
  if (!value.empty()) text += ", VALUE: " + std::string(value);
  return text + ")";
}

class SocketFlagTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    PrepareStore();
    DataStarter()->Start(dsmServer, 0, 3);
    socket_ = FirstSocket(*GetCurrentDeclaration());
    ASSERT_NE(socket_.Ids, 0) << "the prepared metadata has a socket";
  }

  TSocketAt socket_;
};

TEST_F(SocketFlagTest, EachFlagChangesItsOwnBitAndIsSavedAtOnce) {
  const struct {
    const char* Flag;
    int32_t Bit;
  } flags[] = {{"set", TSocket::SET}, {"reset", TSocket::RESET}, {"unset", TSocket::UNSET}};
  for (const auto& flag : flags) {
    SCOPED_TRACE(flag.Flag);
    for (const char* value : {"TRUE", "FALSE", "TRUE", ""}) {
      const uint16_t before = SocketOf(socket_).Options;
      ASSERT_EQ(RunScript(FlagScript(socket_, flag.Flag, value), false), "result") << value;
      const bool on = std::string_view(value) == "TRUE";
      const uint16_t expected = static_cast<uint16_t>(on ? before | (1u << flag.Bit) : before & ~(1u << flag.Bit));
      EXPECT_EQ(SocketOf(socket_).Options, expected) << value;
      EXPECT_EQ(GetMetaConstructor()->AlterationDeep(), 0);
    }
  }
  // On: SET, the last TRUE of its round; off: UNSET and RESET after their missing VALUE.
  RunScript(FlagScript(socket_, "set", "TRUE"), false);
  const uint16_t options = SocketOf(socket_).Options;
  // The stored metadata holds the change: a new start of the data layer reads it.
  DataStarter()->Stop(false);
  DataStarter()->Start(dsmServer, 0, 3);
  EXPECT_EQ(SocketOf(socket_).Options, options);
  EXPECT_TRUE(SocketOf(socket_).HasOption(TSocket::SET));
  EXPECT_FALSE(SocketOf(socket_).HasOption(TSocket::RESET));
}

TEST_F(SocketFlagTest, AFailingChangeIsUndoneToTheByte) {
  const std::vector<uint8_t> before = MetadataBytes();
  const std::string internal = "Внутренняя ошибка скрипта"_cp;
  const TDeclaration& declaration = *GetCurrentDeclaration();
  const int32_t types = declaration.Types().Count();
  const TAttr& attr = *declaration.GetType(socket_.Idt)->Attrs()->GetAttr(socket_.Ida);
  const int32_t attrs = declaration.GetType(socket_.Idt)->Attrs()->Count();
  const int32_t sockets = attr.SocketCount();
  const struct {
    TSocketAt At;
    const char* Flag;
    std::string Error;  // empty: any error
  } cases[] = {
      {socket_, "SET", internal},
      {socket_, "on", internal},
      {{types + 1, socket_.Ida, socket_.Ids}, "set", ""},
      {{0, socket_.Ida, socket_.Ids}, "set", ""},
      {{socket_.Idt, attrs + 1, socket_.Ids}, "set", ""},
      {{socket_.Idt, socket_.Ida, sockets + 1}, "set", ""},
      {{socket_.Idt, socket_.Ida, 0}, "set", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.At.Idt) + "/" + std::to_string(c.At.Ida) + "/" + std::to_string(c.At.Ids) + " " +
                 c.Flag);
    const std::string outcome = RunScript(FlagScript(c.At, c.Flag, "TRUE"), false);
    EXPECT_NE(outcome, "result");
    if (!c.Error.empty()) {
      EXPECT_EQ(outcome, c.Error);
    }
    EXPECT_EQ(GetMetaConstructor()->AlterationDeep(), 0);
    EXPECT_TRUE(MetadataBytes() == before);
  }
}

TEST_F(SocketFlagTest, AFreeSlotNamesNoSocket) {
  // A slot freed in the declaration: the change finds no socket there and is undone. The
  // slot is freed outside a change, so that no check of the metadata sees it before.
  TSockets& sockets = *GetCurrentDeclaration()->GetType(socket_.Idt)->Attrs()->GetAttr(socket_.Ida)->Sockets();
  TSocketsRecord old;
  sockets.MakeHole(socket_.Ids, old);
  ASSERT_EQ(sockets.GetState(socket_.Ids), srsHole);
  EXPECT_NE(RunScript(FlagScript(socket_, "set", "TRUE"), false), "result");
  EXPECT_EQ(GetMetaConstructor()->AlterationDeep(), 0);
  TSockets& restored = *GetCurrentDeclaration()->GetType(socket_.Idt)->Attrs()->GetAttr(socket_.Ida)->Sockets();
  EXPECT_EQ(restored.GetState(socket_.Ids), srsHole);
}

TEST_F(SocketFlagTest, UnitCountReadsTheAttributesReferenceUnits) {
  const TAttr& attr = *GetCurrentDeclaration()->GetType(socket_.Idt)->Attrs()->GetAttr(socket_.Ida);
  TContext base(GetRootContext());
  const std::string text = "USE OM; OM::ATTRUNITCOUNT(" + std::to_string(socket_.Ida) + ", " +
                           std::to_string(socket_.Idt) + ")";
  TValueRef tree;
  {
    TContext parse(&base);
    tree.Reset(ParseScriptText(parse, text));
  }
  TContext run(&base);
  TValueRef result(RunScriptValue(run, *tree.Get(), text));
  const auto* atom = dynamic_cast<const TValueAtomCustom*>(result.Get());
  ASSERT_NE(atom, nullptr);
  EXPECT_EQ(atom->GetAtom()->GetAsString(), std::to_string(attr.RefDescr.RefCount));
  EXPECT_EQ(GetMetaConstructor()->AlterationDeep(), 0);
}

TEST_F(SocketFlagTest, ClientScriptsAreRefusedUnlessTheServerAllowsThem) {
  const std::string refusal = ClientScriptRefusalText("OM::SOCKETSETFLAG");
  const std::vector<uint8_t> before = MetadataBytes();
  EXPECT_EQ(RunScript(FlagScript(socket_, "set", "TRUE"), true), refusal);
  EXPECT_TRUE(MetadataBytes() == before);
  // The server's own scripts are not affected: a metadata script runs it.
  RunDataScript(FlagScript(socket_, "set", "TRUE"), 0);
  EXPECT_TRUE(SocketOf(socket_).HasOption(TSocket::SET));
  EXPECT_EQ(RunScript(FlagScript(socket_, "set", "FALSE"), false), "result");
  EXPECT_FALSE(SocketOf(socket_).HasOption(TSocket::SET));
  WriteSettings("[server]\nallow_client_script_functions=1\n");
  EXPECT_EQ(RunScript(FlagScript(socket_, "set", "TRUE"), true), "result");
  EXPECT_TRUE(SocketOf(socket_).HasOption(TSocket::SET));
}

TEST_F(SocketFlagTest, LocalModeRunsClientScripts) {
  DataStarter()->Stop(false);
  DataStarter()->Start(dsmLocal, 0, 3);
  EXPECT_FALSE(IsServerProgram());
  EXPECT_EQ(RunScript(FlagScript(socket_, "set", "TRUE"), true), "result");
}

// Command 26 from an engine connected to the server.
class ClientScriptOnServerTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    TSocketHandle s = ListenSocket(LoopbackAddress(AF_INET, 0), 1);
    ASSERT_NE(s, kNoSocket);
    port_ = LocalPort(s);
    ASSERT_TRUE(CloseSocket(s));
  }
  void TearDown() override {
    client_.reset();
    if (started_) ZnHostStarter()->Stop();
    SetServerListenerFactory(nullptr);
    ServerFolderTest::TearDown();
  }
  // Starts the server with the extra settings and logs an engine in with its users list.
  void StartServer(std::string_view settings) {
    WriteSettings("[common]\nNetworkPort=" + std::to_string(port_) + "\nInitialUserPassword=" +
                  std::string(kPassword) + "\n" + std::string(settings));
    PrepareStore();
    SetServerListenerFactory(MakeConfiguredListener);
    ZnHostStarter()->Start();
    started_ = true;
    ASSERT_TRUE(Eventually([&] { return ZnHostStarter()->Listener()->IsBound(); }));
    socket_ = FirstSocket(*GetCurrentDeclaration());
    ASSERT_NE(socket_.Ids, 0);
    client_ = std::make_unique<TEngineClient>();
    client_->Transport.Connect("127.0.0.1:" + std::to_string(port_));
    const int32_t ido = client_->Authorize("admin", kPassword).ReadInt(1);
    client_->Call("TAppLoginPlugin", kLoginStartSession, {"admin", kPassword, kLoginKindAdmin, ido});
    client_->OpenUsersList(userClassIdt_);
  }
  // The script run by the twin of the users list: "result" or the call's error.
  std::string Command26(const std::string& text) {
    try {
      TValueRef result(client_->Users->EvalScript(text, nullptr));
      return "result";
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  uint16_t port_ = 0;
  bool started_ = false;
  TSocketAt socket_;
  std::unique_ptr<TEngineClient> client_;
};

TEST_F(ClientScriptOnServerTest, Command26IsRefusedAndTheMetadataStays) {
  StartServer("");
  ASSERT_TRUE(IsServerProgram());
  const std::vector<uint8_t> before = MetadataBytes();
  const std::string outcome = Command26(FlagScript(socket_, "set", "TRUE"));
  EXPECT_NE(outcome.find(ClientScriptRefusalText("OM::SOCKETSETFLAG")), std::string::npos) << Cp1251ToUtf8(outcome);
  EXPECT_TRUE(MetadataBytes() == before);
  // A script that stays within the user's data runs.
  EXPECT_EQ(Command26("1 + 1"), "result");
}

TEST_F(ClientScriptOnServerTest, DeviceFunctionsAreRefusedAndOpenNothing) {
  StartServer("[devices]\nCom1=" + dir_ + "/no-such-tty\n");
  // A device server that counts its connections, and the data folder of the CPM Orion
  // driver stand-in, which logs every run there.
  std::atomic<int32_t> connections{0};
  TTestListener deviceServer([&](TTransportClient&) { ++connections; });
  ASSERT_TRUE(ForceDirectories(Path("tamrinex/31")));
  const struct {
    std::string Function;
    std::string Script;
  } cases[] = {
      {"FR::CREATE", "USE FR; FR::CREATE(KIND: 0, PORT: 1, RATE: 6, TOUT: 100)"},
      {"SHTRIHMFRK::CREATE", "USE SHTRIHMFRK; SHTRIHMFRK::CREATE(HOST: \"127.0.0.1\", PORT: " +
                                 std::to_string(deviceServer.Port()) + ")"},
      {"SHTRIHMFRK::FASTCHECK", "USE SHTRIHMFRK; SHTRIHMFRK::FASTCHECK(HOST: \"127.0.0.1\", PORT: " +
                                    std::to_string(deviceServer.Port()) + ", PRICE: 1, QUANTITY: 1, SUMM: 1)"},
      {"CPMORION::GETSERIAL", "USE CPMORION; CPMORION::GETSERIAL(CPM: CPMORION::OPEN(ID: \"31\"))"},
  };
  for (const auto& c : cases) {
    const std::string outcome = Command26(c.Script);
    EXPECT_NE(outcome.find(ClientScriptRefusalText(c.Function)), std::string::npos)
        << Cp1251ToUtf8(c.Script) << " -> " << Cp1251ToUtf8(outcome);
  }
  EXPECT_EQ(connections.load(), 0);
  EXPECT_FALSE(FileExists(Path("tamrinex/calls.log")));
  // The server's own scripts reach the driver.
  EXPECT_EQ(RunScript("USE CPMORION; CPMORION::GETSERIAL(CPM: CPMORION::OPEN(ID: \"31\"))", false),
            "Нет файла устройства: serial.txt"_cp);
  EXPECT_TRUE(FileExists(Path("tamrinex/calls.log")));
}

TEST_F(ClientScriptOnServerTest, TheRootContextHoldsEveryUnit) {
  TFuncUnitMan* manager = GetUnitManager(*GetRootContext());
  ASSERT_NE(manager, nullptr);
  TStringList units;
  manager->ListUnits(units);
  std::vector<std::string> names;
  for (int i = 0; i < units.Count(); ++i) names.emplace_back(units[i]);
  EXPECT_EQ(names, (std::vector<std::string>{"SYSTEM", "STR", "DB", "OM", "LIST", "DEBUG", "REGEXP", "FILE", "DS",
                                             "DIALOGS", "FR", "SHTRIHMFRK", "MAIL", "SHMEM", "DATE", "EXTERNALDB", "DBTRASH",
                                             "ERRORS", "LONGJOB", "STRPARSER", "CPMORION", "MATH", "XML",
                                             "EAN13", "DSCL"}));
}

TEST_F(ClientScriptOnServerTest, TheServerSettingLetsCommand26Run) {
  StartServer("[server]\nallow_client_script_functions=1\n");
  const bool was = SocketOf(socket_).HasOption(TSocket::SET);
  EXPECT_EQ(Command26(FlagScript(socket_, "set", was ? "FALSE" : "TRUE")), "result");
  EXPECT_NE(SocketOf(socket_).HasOption(TSocket::SET), was);
}


TEST_F(ClientScriptOnServerTest, FilesProgramsAndMailAreRefusedAndStoreNamesStayInTheirFolder) {
  StartServer("");
  const std::string target = dir_ + "/written.txt";
  const std::string escaped = [&] {
    std::string text;
    for (char c : target) text += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return text;
  }();
  struct Case {
    std::string function;
    std::string script;
  };
  const Case refused[] = {
      {"FILE::SAVE_WIN", "USE FILE; FILE::SAVE_WIN(FILENAME: \"" + escaped + "\", VALUE: \"v\")"},
      {"FILE::EXECEXT", "USE FILE; FILE::EXECEXT(FILENAME: \"/bin/touch\", PARAMS: \"" + escaped + "\", WAIT: TRUE)"},
      {"FILE::CLOSEAPPLICATION", "USE FILE; FILE::CLOSEAPPLICATION(MESSAGE: \"m\", RETURNVALUE: 1)"},
      {"MAIL::SENDMAIL", "USE MAIL; MAIL::SENDMAIL(TEXT: \"t\")"},
      {"EXTERNALDB::OPEN", "USE EXTERNALDB; EXTERNALDB::OPEN(PATH: \"file:\\\\C\\\\zn.znr\", OPENWRITE: TRUE)"},
      {"FILE::VALUESTORESAVE", "USE FILE; FILE::VALUESTORESAVE(FILENAME: \"..\\\\x\", VALUE: \"v\")"},
      {"FILE::VALUESTORESAVE", "USE FILE; FILE::VALUESTORESAVE(FILENAME: \"/tmp/x\", VALUE: \"v\")"},
      {"FILE::VALUESTORESAVE", "USE FILE; FILE::VALUESTORESAVE(FILENAME: \"C:\\\\x\", VALUE: \"v\")"},
  };
  for (const Case& c : refused) {
    const std::string outcome = Command26(c.script);
    EXPECT_NE(outcome.find(ClientScriptRefusalText(c.function)), std::string::npos)
        << Cp1251ToUtf8(c.script) << " -> " << Cp1251ToUtf8(outcome);
  }
  EXPECT_FALSE(FileExists(target));
  // A name inside the store's folder is saved; the store does not make its folder.
  ASSERT_TRUE(ForceDirectories(ValueStoreFolder()));
  EXPECT_EQ(Command26("USE FILE; FILE::VALUESTORESAVE(FILENAME: \"a.txt\", VALUE: \"v\")"), "result");
}

}  // namespace
}  // namespace zn::test
