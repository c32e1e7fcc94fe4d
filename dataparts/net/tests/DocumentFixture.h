// Clients of the document store and current-user plug-ins against the test host: the
// access tests' engine with a file blob store in the start folder, the users
// "admin"/"p", "u1"/"p1" and "readonly"/"r", and client applications that log in through
// the login plug-in over TCP (or, in local mode, run an in-process server session of the
// engine). Each client keeps its working copies in a local blob store of its own.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataparts/net/DP_BlobStore.h"
#include "dataparts/net/DP_Users.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/access/tests/AccessFixture.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "session/core/SC_Server.h"
#include "session/core/tests/ServerTestHost.h"
#include "shell/login/DP_Login.h"
#include "store/blobs/ZnBlobStore.h"
#include "store/blobs/ZnFileBlobStore.h"

namespace zn::test {

// A client application on a test client's transport with the network plug-ins made.
class TDocClientApp : public TCustomApplication {
 public:
  TDocClientApp(TTestClient& client, bool local) : TCustomApplication(nullptr, &client.Loop), local_(local) {
    SetTransport(std::move(client.Owned));
  }
  ~TDocClientApp() override {
    if (server_) server_->Close();
  }
  bool IsClientSide() const override { return true; }
  bool IsLocal() const override { return local_; }
  TCustomSession* InProcessServerSession() const override { return server_.get(); }

  void MakePlugins() { CreatePlugins(TCoreNetworkPlugin::StaticClass()); }
  // Local mode: the in-process server session of the user on the engine.
  void OpenServerSession(TTransactionEngineImpl& engine, std::string_view user, std::string_view password) {
    server_ = std::make_unique<TServerSession>(nullptr, &engine);
    server_->SetApplication(this);
    server_->LoginInfo.UserName = std::string(user);
    server_->LoginInfo.Password = std::string(password);
    server_->Open();
  }

  TBlobStorePlugin& Store() const { return *FindBlobStorePlugin(this); }
  TDPUsers& Users() const { return *FindUsersPlugin(this); }

 private:
  bool local_;
  std::unique_ptr<TServerSession> server_;
};

class DocumentTest : public AccessTest {
 protected:
  struct TClient {
    std::unique_ptr<TTestClient> Wire;
    std::unique_ptr<TDocClientApp> App;
    std::unique_ptr<TZnFileLocalBlobStore> Local;
    TBlobStorePlugin& Store() const { return App->Store(); }
    TClientCoreTransport& Transport() const { return *Wire->Transport; }
  };

  void SetUp() override {
    AccessTest::SetUp();
    Modify([&] {
      for (const char* name : {"admin", "u1", "readonly"}) {
        CreateUserObject(name, std::string(name) == "admin" ? "p" : name[0] == 'u' ? "p1" : "r");
        users_.push_back(static_cast<int32_t>(Context().GetCurrentObject()->GetIdo()));
      }
    });
    ASSERT_TRUE(ForceDirectories(Path("server/blobs")));
    auto store = std::make_unique<TZnFileBlobStore>();
    store->SetRootPath(Path("server"));
    store->Start();
    blobs_ = store.get();
    Engine().SetBlobStore(std::move(store));
    host_ = std::make_unique<TTestServerHost>([this](TServerApplication& app) { app.Engine = &Engine(); });
  }
  void TearDown() override {
    for (TClient& client : clients_) {
      if (!client.App->IsLocal()) client.Transport().Disconnect();
    }
    host_.reset();
    for (TClient& client : clients_) {
      client.App.reset();
      if (client.Local && client.Local->Started()) client.Local->Stop();
    }
    clients_.clear();
    if (blobs_->Started()) blobs_->Stop();
    AccessTest::TearDown();
  }

  int32_t Admin() const { return users_[0]; }
  int32_t U1() const { return users_[1]; }

  // A client logged in over TCP (or in local mode) with a local store of its own.
  TClient& Connect(std::string_view user, std::string_view password, bool local = false) {
    TClient client;
    client.Wire = std::make_unique<TTestClient>(local);
    TClientCoreTransport* transport = client.Wire->Transport;
    client.App = std::make_unique<TDocClientApp>(*client.Wire, local);
    if (local) {
      client.App->OpenServerSession(Engine(), user, password);
    } else {
      transport->Connect(host_->Address());
      TObjMaker& reply = transport->Call("TAppLoginPlugin", kLoginAuthorize,
                                         {user, password, kLoginBuildStamp});
      const int32_t ido = reply.ReadInt(1);
      transport->Call("TAppLoginPlugin", kLoginStartSession,
                      {user, password, LoginKindOfName(user), ido});
    }
    client.App->MakePlugins();
    const std::string folder = Path("local" + IntToStr(static_cast<int64_t>(clients_.size())));
    EXPECT_TRUE(ForceDirectories(folder));
    client.Local = std::make_unique<TZnFileLocalBlobStore>(folder);
    client.Local->Start();
    client.App->Store().SetLocalStore(client.Local.get());
    clients_.push_back(std::move(client));
    return clients_.back();
  }

  // A document of the store with these versions (by admin), named so.
  uint32_t NewDocument(std::string_view name, const std::vector<std::string>& versions) {
    TZnBlobValue first;
    first.SetAsString(versions.at(0));
    const uint32_t id = blobs_->CreateBlob(first, Admin(), Now(), 0);
    blobs_->SetCaption(id, name);
    for (size_t i = 1; i < versions.size(); ++i) {
      TZnBlobValue next;
      next.SetAsString(versions[i]);
      blobs_->AddVersion(id, next, 0, Admin());
    }
    return id;
  }
  std::string VersionText(uint32_t id, int32_t number) {
    std::string text;
    blobs_->ReadVersionText(id, number, text);
    return text;
  }
  static std::string FileText(const std::string& path) {
    std::ifstream in(ToOsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::vector<int32_t> users_;  // admin, u1, readonly
  TZnBlobStoreCustom* blobs_ = nullptr;  // the engine's
  std::unique_ptr<TTestServerHost> host_;
  std::deque<TClient> clients_;  // stable places for the references handed out
};

}  // namespace zn::test
