// The console protocol against the started server: the starter with the listener of the
// settings on a free loopback port, consoles speaking over bare client transports, and
// engines' connections that hold slots of the client table.
#include "server/ConsoleThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ConfigStore.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omFileMetaDeclKeeper.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "server/ConsoleMessages.h"
#include "server/FileUpdaterServer.h"
#include "server/MetaFly.h"
#include "server/ServerClientThread.h"
#include "server/ServerListener.h"
#include "server/ZnHostStarter.h"
#include "server/tests/ConsolePeer.h"
#include "server/tests/EngineMix.h"
#include "server/tests/ServerFixture.h"
#include "session/core/ClientTable.h"
#include "session/core/SC_Server.h"
#include "session/transport/platform/Sockets.h"

namespace zn::test {
namespace {

constexpr std::string_view kPassword = "secret";

// The entries of a folder of /proc; -1 when it cannot be read.
int64_t Entries(const std::string& folder) {
  std::error_code error;
  int64_t n = 0;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error))
    ++n;
  return error ? -1 : n;
}

// The process's descriptors while the update watcher holds none: after its first pass
// (which reads the update folders, where the data start wrote the clients' metadata) and
// under its update lock, which every pass holds while it reads folders and files.
int64_t SettledDescriptors() {
  std::shared_ptr<TFileUpdaterService> updater = FileUpdaterService();
  if (!updater) return Entries("/proc/self/fd");
  if (!Eventually([&] { return updater->Watcher().PassCount() >= 1; })) return -1;
  std::lock_guard<std::mutex> guard(updater->Watcher().Lock());
  return Entries("/proc/self/fd");
}

class ConsoleTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    TSocketHandle s = ListenSocket(LoopbackAddress(AF_INET, 0), 1);
    ASSERT_NE(s, kNoSocket);
    port_ = LocalPort(s);
    ASSERT_TRUE(CloseSocket(s));
    WriteSettings("[common]\nNetworkPort=" + std::to_string(port_) +
                  "\nInitialUserPassword=" + std::string(kPassword) + "\n");
    PrepareStore();
    SetServerListenerFactory(MakeConfiguredListener);
    Starter().Start();
    ASSERT_TRUE(Eventually([&] { return Starter().Listener()->IsBound(); }));
  }
  void TearDown() override {
    peers_.clear();
    Starter().Stop();
    SetServerListenerFactory(nullptr);
    ServerFolderTest::TearDown();
  }

  TZnHostStarter& Starter() { return *ZnHostStarter(); }
  TConsolePeer& Console() {
    peers_.push_back(std::make_unique<TConsolePeer>(port_));
    return *peers_.back();
  }
  TConsolePeer& LoggedInConsole() {
    TConsolePeer& console = Console();
    EXPECT_TRUE(console.LogIn("admin", kPassword));
    return console;
  }
  // An engine's connection: its hello, then it holds a slot until it goes.
  std::unique_ptr<TTransportClient> Engine() {
    auto client = std::make_unique<TTransportClient>();
    client->StepMs = 50;
    client->Connect("127.0.0.1:" + std::to_string(port_));
    TCellPtr hello(StrToCell("client"));
    client->SendFrame(hello.get());
    return client;
  }
  int32_t UsedSlots() {
    ClientTable()->Lock();
    const int32_t used = ClientTable()->UsedCount();
    ClientTable()->Unlock();
    return used;
  }
  void CreateUser(std::string_view login, std::string_view password) {
    TTransactionEngineImpl& engine = *GlobalTransactionEngine();
    engine.BeginModify(0, false, 0.0);
    try {
      CreateUserObject(login, password);
    } catch (...) {
      engine.EndModify(false);
      throw;
    }
    engine.EndModify(true);
  }
  size_t Count(std::string_view channel, std::string_view line) {
    size_t n = 0;
    for (const std::string& l : Lines(channel)) n += l == line;
    return n;
  }
  std::vector<TConsoleClient> ClientList(TConsolePeer& console, int32_t* capacity = nullptr,
                                         int32_t* children = nullptr) {
    console.Send(kConsoleGetClients, {});
    TCellPtr answer = console.Read();
    std::vector<TConsoleClient> clients;
    if (!answer) {
      ADD_FAILURE() << "no answer to 3";
      return clients;
    }
    TConsoleMessageReader reader(answer.get());
    EXPECT_EQ(reader.Code(), kConsoleClients);
    PCell block = reader.Params().ReadObj(1);
    const int32_t read = ReadClientListBlock(block, clients);
    if (capacity) *capacity = read;
    if (children) {
      std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
      *children = maker->ChildCount(2);
    }
    return clients;
  }

  uint16_t port_ = 0;
  std::vector<std::unique_ptr<TConsolePeer>> peers_;
};

TEST(ConsoleMessagesTest, AMessageIsItsCodeAndItsParametersInOrder) {
  const int64_t blocks = CellHeapBlockCount();
  {
    TCellPtr message(MakeConsoleMessage(kConsoleLogin, {"admin", 7, true, StrToCell("cell")}));
    EXPECT_EQ(CheckConsoleFrame(message.get()), "");
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(message.get(), false);
    EXPECT_EQ(CellGetType(maker->ReadCell(1)), CELL_INT);
    EXPECT_EQ(maker->ReadInt(1), kConsoleLogin);
    maker->Enter(2);
    EXPECT_EQ(maker->ChildCount(0), 4);
    EXPECT_EQ(maker->ReadStr(1), "admin");
    EXPECT_EQ(maker->ReadInt(2), 7);
    PCell flag = maker->ReadCell(3);
    ASSERT_EQ(CellGetType(flag), CELL_BOOL);
    int32_t bits = 0;
    std::memcpy(&bits, CellGetData(flag), sizeof bits);
    EXPECT_EQ(bits, -1);
    EXPECT_EQ(maker->ReadStr(4), "cell");
    // Missing parameters read as nothing.
    EXPECT_EQ(maker->ReadInt(5), 0);
    EXPECT_EQ(maker->ReadStr(6), "");
  }
  // An argument of another kind: nothing is made and the cell arguments are freed.
  EXPECT_EQ(Raised([] { MakeConsoleMessage(kConsoleLogin, {StrToCell("x"), 1.5}); }).Message,
            "Неподдерживаемый тип параметра"_cp);
  EXPECT_EQ(CellHeapBlockCount(), blocks);

  const struct {
    PCell frame;
    bool sound;
  } frames[] = {
      {StrToCell("console"), false},
      {MakeConsoleMessage(3, {}), true},
      {TObjMaker::CreateNew()->ExtractObj(true), false},
  };
  for (const auto& f : frames) {
    EXPECT_EQ(CheckConsoleFrame(f.frame).empty(), f.sound);
    PCell frame = f.frame;
    CellFree(frame);
  }
}

TEST_F(ConsoleTest, TheConsoleHelloGetsAThreadWithoutASlotAndItsEndIsLogged) {
  TConsolePeer& console = LoggedInConsole();
  EXPECT_EQ(UsedSlots(), 0);
  EXPECT_EQ(TClientThreads::Instance().Count(), 1);
  // The hello counts letter case: "Console" is no protocol of the server.
  TConsolePeer wrong(port_, "Console");
  EXPECT_EQ(wrong.Read(), nullptr);
  EXPECT_FALSE(wrong.Connection().Connected());
  EXPECT_EQ(Count("TServerThread", "Неизвестный протокол клиента - отключаем"_cp), 1u);

  console.Connection().Disconnect();
  ASSERT_TRUE(Eventually([&] {
    return Count("ConsoleThread", "Поток console завершился"_cp) == 1;
  }));
  // A server's stop ends the consoles still connected.
  LoggedInConsole();
  Starter().Stop();
  EXPECT_EQ(Count("ConsoleThread", "Поток console завершился"_cp), 2u);
  EXPECT_EQ(TClientThreads::Instance().Count(), 0);
}

TEST_F(ConsoleTest, OnlyAnAdministratorWithTheRightPasswordLogsIn) {
  CreateUser("Administrator", "adm");
  CreateUser("ivan", "i");
  const struct {
    const char* user;
    const char* password;
    bool accepted;
  } cases[] = {
      {"admin", "secret", true},          {"ADMIN", "secret", true},
      {"Admin", "wrong", false},          {"designer", "secret", false},
      {"Administrator", "adm", true},     {"ADMINISTRATOR", "adm", true},
      {"administrator", "wrong", false},  {"ivan", "i", false},
      {"nobody", "secret", false},        {"", "", false},
  };
  for (const auto& c : cases) {
    // A connection of its own each: a refused one waits before it reads on.
    EXPECT_EQ(Console().LogIn(c.user, c.password), c.accepted) << c.user << "/" << c.password;
  }
}

TEST_F(ConsoleTest, ARefusedLoginPausesTheConnectionAndLogsItOut) {
  TConsolePeer& console = LoggedInConsole();
  EXPECT_FALSE(console.LogIn("admin", "wrong"));
  const auto refused = std::chrono::steady_clock::now();
  // Logged out: 6 is not answered; the login after it is, once the pause has passed.
  console.Send(kConsoleGetOptions, {});
  EXPECT_TRUE(console.LogIn("admin", kPassword));
  EXPECT_GE(std::chrono::steady_clock::now() - refused,
            std::chrono::milliseconds(kLoginPauseMs - 50));
  console.Send(kConsoleGetOptions, {});
  EXPECT_EQ(console.NextCode(), kConsoleOptions);
}

TEST_F(ConsoleTest, MessagesBeforeTheLoginAndUnknownCodesChangeNothing) {
  std::unique_ptr<TTransportClient> engine = Engine();
  ASSERT_TRUE(Eventually([&] { return UsedSlots() == 1; }));
  TConsolePeer& console = Console();
  TServerOptions wanted;
  wanted.AutoRestartEnabled = true;
  wanted.AutoRestartTimes = "04:00:00";
  console.Send(kConsoleGetClients, {});
  console.Send(kConsoleDisconnectClient, {1});
  console.Send(kConsoleGetOptions, {});
  console.Send(kConsoleSetOptions, {wanted.SaveToBlock()});
  console.Send(99, {});
  EXPECT_TRUE(console.LogIn("admin", kPassword));  // the first answer is the login's
  console.Send(99, {1});
  console.Send(kConsoleGetOptions, {});
  TCellPtr answer = console.Read();
  ASSERT_NE(answer, nullptr);
  TConsoleMessageReader reader(answer.get());
  EXPECT_EQ(reader.Code(), kConsoleOptions);
  TServerOptions seen;
  seen.LoadFromBlock(reader.Params().ReadObj(1));
  EXPECT_FALSE(seen.AutoRestartEnabled);
  EXPECT_EQ(seen.AutoRestartTimes, "");
  EXPECT_EQ(UsedSlots(), 1);
  EXPECT_TRUE(engine->Connected());
}

TEST_F(ConsoleTest, TheClientListHoldsTheUsedSlotsAtTheirNumbers) {
  TConsolePeer& console = LoggedInConsole();
  int32_t capacity = 0, children = -1;
  EXPECT_TRUE(ClientList(console, &capacity, &children).empty());
  EXPECT_EQ(capacity, TClientTable::kDefaultCount);
  EXPECT_EQ(children, 0);

  ClientTable()->Lock();
  for (int i = 0; i < 5; ++i) ClientTable()->Alloc();
  for (int32_t free : {1, 3, 4}) ClientTable()->Release(free);
  TClientSlot& two = ClientTable()->GetSlot(2);
  two.SetHostName("host-two");
  two.SetIP("10.0.0.2");
  two.ConnectTime = 45000.5;
  two.ReceivedFrames = 1;
  two.ReceivedBytes = 2;
  two.SentFrames = 3;
  two.SentBytes = 4;
  two.HandlerErrors = 5;
  two.LoopErrors = 6;
  ClientTable()->Unlock();

  const std::vector<TConsoleClient> clients = ClientList(console, &capacity, &children);
  ClientTable()->Lock();
  for (int32_t used : {2, 5}) ClientTable()->Release(used);
  ClientTable()->Unlock();
  EXPECT_EQ(capacity, 20);
  EXPECT_EQ(children, 5);
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0].Slot, 2);
  EXPECT_EQ(clients[1].Slot, 5);
  const TConsoleClient& c = clients[0];
  EXPECT_EQ(c.Host, "host-two");
  EXPECT_EQ(c.IP, "10.0.0.2");
  EXPECT_DOUBLE_EQ(c.ConnectTime, 45000.5);
  EXPECT_EQ((std::vector<int32_t>{c.ReceivedFrames, c.ReceivedBytes, c.SentFrames, c.SentBytes,
                                  c.ReportedErrors, c.ServerErrors}),
            (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(ConsoleTest, DisconnectingAClientDropsItAndANumberOutOfRangeChangesNothing) {
  std::unique_ptr<TTransportClient> engine = Engine();
  ASSERT_TRUE(Eventually([&] { return UsedSlots() == 1; }));
  TConsolePeer& console = LoggedInConsole();
  for (int32_t number : {0, 21, 2}) console.Send(kConsoleDisconnectClient, {number});
  EXPECT_EQ(ClientList(console).size(), 1u);  // still connected, still answered
  EXPECT_TRUE(engine->Connected());

  console.Send(kConsoleDisconnectClient, {1});
  EXPECT_EQ(engine->ReadFrame(), nullptr);  // the client sees the drop
  ASSERT_TRUE(Eventually([&] { return UsedSlots() == 0; }));
  EXPECT_TRUE(ClientList(console).empty());
  EXPECT_EQ(TClientThreads::Instance().Count(), 1);  // the console's own
}

TEST_F(ConsoleTest, OptionsAreReadAndChangedAndStoredAtTheStop) {
  TConsolePeer& console = LoggedInConsole();
  ServOpts()->Lock();
  ServOpts()->AutoRestartTimes = "03:00:00";
  ServOpts()->Unlock();
  std::unique_ptr<TObjMaker> only = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*only, "AutoRestartEnabled", BoolToCell(-1));
  console.Send(kConsoleSetOptions, {only->ExtractObj(true)});
  console.Send(kConsoleGetOptions, {});
  TCellPtr answer = console.Read();
  ASSERT_NE(answer, nullptr);
  TConsoleMessageReader reader(answer.get());
  ASSERT_EQ(reader.Code(), kConsoleOptions);
  TServerOptions seen;
  seen.LoadFromBlock(reader.Params().ReadObj(1));
  EXPECT_TRUE(seen.AutoRestartEnabled);
  EXPECT_EQ(seen.AutoRestartTimes, "03:00:00");

  Starter().Stop();
  TServerOptions stored;
  TConfigStore store(kServerOptionsStore);  // the cell read is the store's
  PCell block = store.ReadCell(kServerOptionsValue);
  ASSERT_NE(block, nullptr);
  stored.LoadFromBlock(block);
  EXPECT_TRUE(stored.AutoRestartEnabled);
  EXPECT_EQ(stored.AutoRestartTimes, "03:00:00");
}

TEST_F(ConsoleTest, AMalformedMessageIsDroppedAndTheNextOneAnswered) {
  TConsolePeer& console = LoggedInConsole();
  console.Send(kConsoleDisconnectClient, {"1"});  // a STR where an INT belongs
  console.Send(kConsoleSetOptions, {"not a block"});
  console.SendCell(StrToCell("no message"));
  std::unique_ptr<TObjMaker> codeless = TObjMaker::CreateNew();
  codeless->WriteStr(1, "3");
  console.SendCell(codeless->ExtractObj(true));
  EXPECT_TRUE(ClientList(console).empty());
  EXPECT_TRUE(console.Connection().Connected());
  // A login of the wrong types is dropped too, and leaves the login as it was.
  console.Send(kConsoleLogin, {1, 2});
  console.Send(kConsoleGetOptions, {});
  EXPECT_EQ(console.NextCode(), kConsoleOptions);
}

// Message 5 racing a client that leaves on its own: the client's thread is freed once,
// its slot given back, and the registry holds the console's thread alone afterwards.
TEST_F(ConsoleTest, ADisconnectRacingAClientThatLeavesFreesItsThreadOnce) {
  TConsolePeer& console = LoggedInConsole();
  for (int round = 0; round < 500; ++round) {
    std::unique_ptr<TTransportClient> engine = Engine();
    ASSERT_TRUE(Eventually([&] { return UsedSlots() == 1; })) << round;
    console.Send(kConsoleDisconnectClient, {1});
    if (round % 2 == 0) engine->Disconnect();
    engine.reset();
    // Answered in order: once the list comes, the 5 is done with, and cannot reach the
    // next round's client.
    ClientList(console);
    ASSERT_TRUE(Eventually([&] {
      return UsedSlots() == 0 && TClientThreads::Instance().Count() == 1;
    })) << round;
  }
  EXPECT_TRUE(ClientList(console).empty());
  EXPECT_TRUE(console.Connection().Connected());
}

// Ten consoles ask for the client list every 100 ms while twenty engines call and the data
// layer restarts once: every list holds exactly the twenty slots in use, every engine call
// succeeds or is refused while the data layer is down, an options change made meanwhile is
// read back, and afterwards every thread has ended and the process holds what it held.
TEST_F(ConsoleTest, ConsolesEnginesAndARestartAtOnce) {
  const int64_t fds = SettledDescriptors(), tasks = Entries("/proc/self/task");
  ASSERT_GE(fds, 0);
  constexpr int kEngines = 20, kConsoles = 10;
  const std::string address = "127.0.0.1:" + std::to_string(port_);
  std::atomic<bool> stop{false};
  std::atomic<int> loggedIn{0};
  std::mutex failuresLock;
  std::vector<std::string> failures;  // guarded by failuresLock
  auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> guard(failuresLock);
    if (failures.size() < 20) failures.push_back(what);
  };
  std::atomic<int64_t> engineCalls{0}, refusedCalls{0};
  std::vector<std::thread> engines;
  for (int e = 0; e < kEngines; ++e)
    engines.emplace_back([&] {
      TEngineClient client;
      try {
        client.Transport.Connect(address);
        const int32_t ido = client.Authorize("admin", kPassword).ReadInt(1);
        client.Call("TAppLoginPlugin", kLoginStartSession, {"admin", kPassword, kLoginKindAdmin, ido});
        client.OpenUsersList(userClassIdt_);
      } catch (const std::exception& ex) {
        fail(std::string("engine login: ") + ex.what());
        ++loggedIn;
        return;
      }
      ++loggedIn;
      for (int64_t i = 1; !stop.load(); ++i) {
        const std::string error = CheckedCall(client, MixCallAt(i, 0));
        ++engineCalls;
        if (error == "Сервис не запущен"_cp)
          ++refusedCalls;
        else if (!error.empty())
          fail("engine call: " + error);
      }
      client.Transport.Disconnect();
    });
  ASSERT_TRUE(Eventually([&] { return loggedIn.load() == kEngines; }, std::chrono::seconds(120)));
  ASSERT_EQ(UsedSlots(), kEngines);

  std::vector<TConsolePeer*> consoles;
  for (int c = 0; c < kConsoles; ++c) consoles.push_back(&LoggedInConsole());
  std::atomic<int64_t> lists{0};
  std::atomic<bool> optionsSeen{false};
  // The consoles stop before the engines leave: a list taken while they leave holds fewer.
  std::atomic<bool> askersStop{false};
  std::vector<std::thread> askers;
  for (int c = 0; c < kConsoles; ++c)
    askers.emplace_back([&, c] {
      TConsolePeer& console = *consoles[c];
      for (int round = 0; !askersStop.load(); ++round) {
        int32_t capacity = 0;
        const std::vector<TConsoleClient> clients = ClientList(console, &capacity);
        ++lists;
        std::vector<int32_t> slots;
        for (const TConsoleClient& client : clients) slots.push_back(client.Slot);
        std::vector<int32_t> all(kEngines);
        for (int32_t i = 0; i < kEngines; ++i) all[i] = i + 1;
        if (capacity != TClientTable::kDefaultCount || slots != all)
          fail("console " + std::to_string(c) + ": " + std::to_string(slots.size()) +
               " slots of capacity " + std::to_string(capacity));
        if (c == 0 && round == 10) {
          TServerOptions wanted;
          wanted.AutoRestartTimes = "05:06:07";
          console.Send(kConsoleSetOptions, {wanted.SaveToBlock()});
          console.Send(kConsoleGetOptions, {});
          TCellPtr answer = console.Read();
          TServerOptions seen;
          if (answer && TConsoleMessageReader(answer.get()).Code() == kConsoleOptions) {
            TConsoleMessageReader reader(answer.get());
            seen.LoadFromBlock(reader.Params().ReadObj(1));
          }
          optionsSeen = seen.AutoRestartTimes == "05:06:07";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });

  // The load runs a while before and after the restart.
  ASSERT_TRUE(Eventually([&] { return lists.load() >= 15 * kConsoles; }));
  Starter().RestartData();
  const int64_t callsAtRestart = engineCalls.load();
  ASSERT_TRUE(Eventually([&] {
    return lists.load() >= 30 * kConsoles && engineCalls.load() > callsAtRestart + 100;
  }));
  askersStop = true;
  for (std::thread& t : askers) t.join();
  stop = true;
  for (std::thread& t : engines) t.join();
  {
    std::lock_guard<std::mutex> guard(failuresLock);
    for (const std::string& f : failures) ADD_FAILURE() << f;
  }
  EXPECT_TRUE(optionsSeen.load());
  EXPECT_EQ(Count("ZnHostStarter", "Data restart end"), 1u);

  peers_.clear();
  EXPECT_TRUE(Eventually([&] {
    return UsedSlots() == 0 && TClientThreads::Instance().Count() == 0;
  }));
  EXPECT_EQ(Count("ConsoleThread", "Поток console завершился"_cp), size_t{kConsoles});
  EXPECT_TRUE(Eventually([&] { return SettledDescriptors() == fds; }))
      << SettledDescriptors() << " descriptors, " << fds << " before";
  EXPECT_TRUE(Eventually([&] { return Entries("/proc/self/task") == tasks; }))
      << Entries("/proc/self/task") << " threads, " << tasks << " before";
}

// The main window's disconnection: the engine's thread only gets the mark, so nothing
// happens until the engine sends its next request; after that frame the connection ends
// (the answer may or may not reach the engine first) and the slot is freed.
TEST_F(ConsoleTest, AMarkedClientThreadEndsAfterItsNextRequest) {
  TEngineClient client;
  client.Transport.Connect("127.0.0.1:" + std::to_string(port_));
  const int32_t ido = client.Authorize("admin", kPassword).ReadInt(1);
  client.Call("TAppLoginPlugin", kLoginStartSession, {"admin", kPassword, kLoginKindAdmin, ido});
  client.OpenUsersList(userClassIdt_);
  ASSERT_TRUE(Eventually([&] { return UsedSlots() == 1; }));
  ClientTable()->Lock();
  auto* thread = dynamic_cast<TClientThread*>(ClientTable()->GetSlot(1).Thread);
  ASSERT_NE(thread, nullptr);
  thread->MarkTerminated();
  ClientTable()->Unlock();
  EXPECT_EQ(UsedSlots(), 1);  // nothing happens before the next frame
  CheckedCall(client, MixCallAt(1, 0));
  EXPECT_TRUE(Eventually([&] { return UsedSlots() == 0; }));
  client.Transport.Disconnect();
}

// The metadata file of a running server: without it the step does nothing; with it every
// engine is cut off, the consoles keep talking, the file's metadata is in place and the
// file renamed over an older one, and an engine logging in again works on the new
// metadata. A file of the current version is skipped and still renamed.
TEST_F(ConsoleTest, TheMetadataFileCutsTheEnginesOffAndKeepsTheConsoles) {
  TConsolePeer& console = LoggedInConsole();
  std::vector<std::unique_ptr<TTransportClient>> engines;
  for (int i = 0; i < 3; ++i) engines.push_back(Engine());
  ASSERT_TRUE(Eventually([&] { return UsedSlots() == 3; }));
  EXPECT_FALSE(RunMetadataOnTheFly());
  EXPECT_EQ(UsedSlots(), 3);
  EXPECT_TRUE(Lines("MetaAutoByFly").empty());

  TTransactionEngineImpl& engine = *GlobalTransactionEngine();
  const std::string oldVersion = engine.GetMetadataVersion();
  const std::string fly = Path("meta/MetaFly.xml");
  {
    // The running declaration saved under another version: a newer metadata file.
    TDeclaration* declaration = engine.GetDeclaration();
    declaration->SetVersion("{FLY-1}");
    TFileMetaDeclKeeper::SaveToFile(*declaration, fly);
    declaration->SetVersion(oldVersion);
  }
  WriteBytes(Path("meta/MetaFly.xml_"), {'o', 'l', 'd'});
  EXPECT_TRUE(RunMetadataOnTheFly());
  EXPECT_EQ((std::vector<std::string>{"Применение метаданных на лету!"_cp,
                                      "1. Остановка клиентских потоков"_cp,
                                      "2. Подъем метаданных из файла"_cp,
                                      "Применение метаданных на лету завершено."_cp}),
            Lines("MetaAutoByFly"));
  for (auto& client : engines) EXPECT_EQ(client->ReadFrame(), nullptr);
  EXPECT_EQ(UsedSlots(), 0);
  EXPECT_EQ(TClientThreads::Instance().Count(), 1);  // the console's
  EXPECT_EQ(ClientList(console).size(), 0u);          // and it still answers
  EXPECT_EQ(GlobalTransactionEngine()->GetMetadataVersion(), "{FLY-1}");
  EXPECT_FALSE(FileExists(fly));
  EXPECT_NE(FileBytes(fly + "_"), (std::vector<uint8_t>{'o', 'l', 'd'}));

  TEngineClient again;
  again.Transport.Connect("127.0.0.1:" + std::to_string(port_));
  const int32_t ido = again.Authorize("admin", kPassword).ReadInt(1);
  again.Call("TAppLoginPlugin", kLoginStartSession, {"admin", kPassword, kLoginKindAdmin, ido});
  again.OpenUsersList(userClassIdt_);
  EXPECT_EQ(CheckedCall(again, MixCallAt(1, 0)), "");
  ASSERT_TRUE(Eventually([&] { return UsedSlots() == 1; }));

  // The same version again: skipped with the data starter's line, renamed all the same.
  TFileMetaDeclKeeper::SaveToFile(*GlobalTransactionEngine()->GetDeclaration(), fly);
  EXPECT_TRUE(RunMetadataOnTheFly());
  EXPECT_TRUE(Count("DataStarter",
                    "Файл автоприменения содержит ту же версию метаданных... пропускается"_cp) >= 1);
  EXPECT_FALSE(FileExists(fly));
  EXPECT_TRUE(FileExists(fly + "_"));
  EXPECT_EQ(GlobalTransactionEngine()->GetMetadataVersion(), "{FLY-1}");
  again.Transport.Disconnect();
}

}  // namespace
}  // namespace zn::test
