// The document dialogs on the headless backend over a real store: a local data start in
// the client session tests' start folder (its engine with the document base and the
// local store of working copies), an in-process server session of "admin" behind the
// client's local transport, and the document store and current-user plug-ins with their
// client halves. The questions are recorded and answered by script.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/forms/tests/DialogFixture.h"
#include "controls/images/ZnStandartSkin.h"
#include "dataparts/DP_BlobStore.h"
#include "dataparts/DP_Users.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "session/client/tests/ClientSessionFixture.h"
#include "session/core/SC_Server.h"
#include "session/transport/CoreTransport.h"
#include "store/blobs/ZnBlobStore.h"

namespace zn::testing {

// The session host of the tests with a local client transport and the in-process server
// session that answers it.
class TDocHostApp : public TSessionHostApp {
  ZN_CLASS(TDocHostApp, TSessionHostApp)

 public:
  explicit TDocHostApp(TZnCustomPanel* mainPanel) : TSessionHostApp(mainPanel) {
    auto transport = std::make_unique<TClientCoreTransport>(nullptr, &Loop());
    transport->LocalMode = true;
    SetTransport(std::move(transport));
  }
  ~TDocHostApp() override {
    if (Server) Server->Close();
  }
  TCustomSession* InProcessServerSession() const override { return Server.get(); }
  void FireSessionStarted() { DoSessionStarted(); }

  std::unique_ptr<TServerSession> Server;
};

class DocumentDialogTest : public DialogTestOn<ClientSessionTest> {
 protected:
  void SetUp() override {
    DialogTestOn<ClientSessionTest>::SetUp();
    SkinManager().SetSkin(std::make_unique<TSkinStandart>());
    RegisterDPBlobStore();
    RegisterDPBlobStoreClient();
    RegisterDPUsers();
    RegisterDPUsersClient();
    DataStarter()->Start(dsmLocal, kDesignerUserKind, 3);
    engine_ = GlobalTransactionEngine();
    ASSERT_NE(engine_, nullptr);
    store_ = dynamic_cast<TZnBlobStoreCustom*>(engine_->BlobStore());
    ASSERT_NE(store_, nullptr);
    // "u1" joins the built-in users.
    EnsureBuiltinUsers(*engine_);
    engine_->BeginModify(0, false, 0.0);
    CreateUserObject("u1", "p1");
    for (uint32_t user : GetUserList()) {
      const std::string login = TOMUser(user).Login;
      if (login == "admin") me_ = static_cast<int32_t>(user);
      if (login == "u1") u1_ = static_cast<int32_t>(user);
    }
    engine_->EndModify(true);
    ASSERT_NE(me_, 0);
    ASSERT_NE(u1_, 0);
    auto app = std::make_unique<TDocHostApp>(main_);
    host_ = app.get();
    app_ = std::move(app);
    host_->Server = std::make_unique<TServerSession>(nullptr, engine_);
    host_->Server->SetApplication(host_);
    host_->Server->LoginInfo.UserName = "admin";
    host_->Server->LoginInfo.Password = BuiltinUserPassword(1);
    host_->Server->Open();
    host_->CreatePlugins(TCoreNetworkPlugin::StaticClass());
    prompts_ = std::make_unique<TRecordedPrompts>();
  }
  void TearDown() override {
    prompts_.reset();
    EndSession();
    app_.reset();
    host_ = nullptr;
    UnregisterDPUsersClient();
    UnregisterDPUsers();
    UnregisterDPBlobStoreClient();
    UnregisterDPBlobStore();
    DialogTestOn<ClientSessionTest>::TearDown();
  }

  TBlobStorePlugin& Store() { return ClientBlobStore(); }

  // A document with these versions by admin, named so.
  int32_t NewDocument(std::string_view name, const std::vector<std::string>& versions) {
    TZnBlobValue first;
    first.SetAsString(versions.at(0));
    const uint32_t id = store_->CreateBlob(first, me_, Now(), 0);
    store_->SetCaption(id, name);
    for (size_t i = 1; i < versions.size(); ++i) {
      TZnBlobValue next;
      next.SetAsString(versions[i]);
      store_->AddVersion(id, next, 0, me_);
    }
    return static_cast<int32_t>(id);
  }

  // The texts of the list's rows, the columns of a row joined by "|".
  static std::vector<std::string> Rows(TZnTree& list) {
    std::vector<std::string> rows;
    for (int32_t i = 0; i < list.Items().Count(); ++i) {
      auto* item = dynamic_cast<TIdTreeItem*>(list.Items().GetItem(i));
      std::string row;
      for (int32_t c = 0; c < list.GetColumnCount(); ++c) row += (c > 0 ? "|" : "") + item->ColumnText(c);
      rows.push_back(Cp1251ToUtf8(row));
    }
    return rows;
  }
  static std::vector<std::string> Questions() {
    std::vector<std::string> questions;
    for (const TShownPrompt& p : ShownPrompts())
      if (p.Kind == TShownPrompt::pkQuestion) questions.push_back(Cp1251ToUtf8(p.Caption + "|" + p.Text));
    return questions;
  }

  TTransactionEngineImpl* engine_ = nullptr;
  TZnBlobStoreCustom* store_ = nullptr;
  TDocHostApp* host_ = nullptr;  // app_
  int32_t me_ = 0, u1_ = 0;
  std::unique_ptr<TRecordedPrompts> prompts_;
};

}  // namespace zn::testing
