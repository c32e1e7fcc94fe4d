/*
 * Serves the user list and user names over one transport channel and resolves the current user's
 * id on either side. The constructor hooks HandleMessage into the transport, while GetUserIds and
 * GetUserName call through the same channel, so one class holds both ends of the exchange. The
 * serving end reads through the engine of its server session and borrows the document store's name
 * reader and id list format. The application's transport must exist before the plug-in is
 * constructed.
 */
#include "dataparts/net/DP_Users.h"

#include <utility>

#include "dataparts/net/DP_BlobStore.h"
#include "foundation/Errors.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "session/core/SC_Server.h"

namespace zn {

constinit TUnitLog gUsersLog("DP_Users");

namespace {

TUsersClientFactory& ClientFactory() {
  static TUsersClientFactory factory;
  return factory;
}

}  // namespace

void SetUsersClientFactory(TUsersClientFactory factory) { ClientFactory() = std::move(factory); }

TDPUsers::TDPUsers() {
  // The factory is consulted only here, so one installed later does not reach an existing plug-in.
  // It receives the plug-in before the channel handler is registered.
  if (IsClientSide()) {
    if (const TUsersClientFactory& factory = ClientFactory()) clientHalf_ = factory(*this);
  }
  TCustomTransport* transport = Application() != nullptr ? Application()->Transport() : nullptr;
  if (transport == nullptr) RaiseError("Транспорт приложения не создан"_cp);
  // The handler captures this, so the registration must not outlive the plug-in; the destructor
  // takes it back.
  transport->RegisterHandler(
      kCurrentUserChannel,
      [this](int32_t command, TObjMaker& params, TObjMaker* result) {
        HandleMessage(command, params, result);
      },
      this);
  registered_ = true;
}

TDPUsers::~TDPUsers() {
  // The application frees its plug-ins before its transport.
  TCustomTransport* transport = Application() != nullptr ? Application()->Transport() : nullptr;
  if (registered_ && transport != nullptr && transport->FindHandler(kCurrentUserChannel) != nullptr)
    transport->UnregisterHandler(kCurrentUserChannel);
}

void TDPUsers::SessionStarted() {
  TCoreNetworkPlugin::SessionStarted();
  if (clientHalf_) clientHalf_->SessionStarted();
}

TServerSession& TDPUsers::ServingSession() const {
  auto* session = dynamic_cast<TServerSession*>(GetServerSession());
  if (session == nullptr) RaiseError("Нет серверной сессии"_cp);
  return *session;
}

void TDPUsers::HandleMessage(int32_t command, TObjMaker& params, TObjMaker* result) {
  if (result == nullptr) return;
  switch (command) {
    case kUsersCmdIds: {
      TTransactionEngineImpl& engine = ServingSession().Engine();
      std::vector<uint32_t> users;
      // A transaction of its own only when the thread is in none.
      const bool own = CurrentSessionContext() == nullptr;
      if (own) engine.BeginRead(0, 0);
      try {
        users = GetUserList();
      } catch (...) {
        // Ends only the read opened here before passing the error on; a context the thread already
        // had stays with its owner.
        if (own) engine.EndRead();
        throw;
      }
      if (own) engine.EndRead();
      // Ids travel as signed 32-bit values: 4294967295 goes out as -1, and the cast in the name
      // command turns it back.
      WriteIdList(*result, 1, std::vector<int32_t>(users.begin(), users.end()));
      break;
    }
    case kUsersCmdName:
      result->WriteStr(1, ReadUserName(ServingSession().Engine(),
                                       static_cast<uint32_t>(params.ReadInt(1))));
      break;
    default:
      break;
  }
}

std::vector<int32_t> TDPUsers::GetUserIds() {
  TCustomTransport* transport = Application() != nullptr ? Application()->Transport() : nullptr;
  if (transport == nullptr) RaiseError("Транспорт приложения не создан"_cp);
  return ReadIdList(transport->Call(kCurrentUserChannel, kUsersCmdIds, {}), 1);
}

void TDPUsers::GetUserName(int32_t user, std::string& name) {
  // User 0 is refused before anything is sent, although the serving end would answer it.
  if (user == 0) RaiseError("AIDO = ni");
  TCustomTransport* transport = Application() != nullptr ? Application()->Transport() : nullptr;
  if (transport == nullptr) RaiseError("Транспорт приложения не создан"_cp);
  name = transport->Call(kCurrentUserChannel, kUsersCmdName, {user}).ReadStr(1);
}

int32_t TDPUsers::GetCurrentUserId() {
  // With a session at hand the document store plug-in is not needed; its absence raises only on
  // the path below.
  if (auto* session = dynamic_cast<TServerSession*>(GetServerSession()))
    return static_cast<int32_t>(session->GetUserAddr());
  TBlobStorePlugin* store = FindBlobStorePlugin(Application());
  if (store == nullptr) RaiseError("Нет плагина хранилища документов"_cp);
  return store->GetUserId();
}

void TDPUsers::ShowCurrentUserBlobs() {
  if (clientHalf_) clientHalf_->ShowUserBlobs(GetCurrentUserId());
}

TDPUsers* FindUsersPlugin(const TCustomApplication* application) {
  if (application == nullptr) return nullptr;
  return dynamic_cast<TDPUsers*>(application->FindPlugin(TDPUsers::StaticClass()));
}

void RegisterDPUsers() {
  // Opened before the duplicate check, because UnregisterDPUsers closes the log but leaves the
  // class registered.
  gUsersLog.Open();
  TClassList& registry = GetPluginClasses();
  for (int32_t i = 0; i < registry.GetCount(); ++i)
    if (&registry.GetItem(i) == &TDPUsers::StaticClass()) return;
  registry.RegisterClass(TDPUsers::StaticClass());
}

void UnregisterDPUsers() { gUsersLog.Close(); }

}  // namespace zn
