/*
 * Both ends of a document store's network channel sit in one plugin class. Client methods pack
 * their arguments into a numbered command through Send, HandleCommand runs it against the store of
 * the serving session, and the client reads the answer by the same child indexes. Writes are
 * recorded under the serving session's user, which the client caches in userId_ until the next
 * session starts. Editing is a round trip: an open for modification checks the document out and
 * leaves a writable local copy in the user's own area, and a check-in later sends that copy back.
 */
#include "dataparts/net/DP_BlobStore.h"

#include <utility>

#include "foundation/Errors.h"
#include "foundation/FileUtils.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "session/core/SC_Server.h"
#include "store/blobs/ZnBlobStore.h"

namespace zn {

// constinit guarantees constant initialization, so the object exists before any dynamic
// initializer runs; the log itself is opened and closed by the two start-up functions at the end.
constinit TUnitLog gBlobStoreLog("DP_BlobStore");

namespace {

// A function-local static is built at the first call, so the factory can be set from another
// unit's initializer whatever the initialization order.
TBlobStoreClientFactory& ClientFactory() {
  static TBlobStoreClientFactory factory;
  return factory;
}

// Access flags of command 11: read, write and history always, check-in and cancel while
// the document is checked out.
constexpr uint8_t kAccessFree = 19;
// The two masks share no bit (19 is 10011, 12 is 01100 in binary), so a checked-out document
// answers 19 | 12 = 31.
constexpr uint8_t kAccessCheckedOut = 12;

// Ids travel as signed integers while the store takes unsigned ones; the cast keeps the bits, so
// an id above the signed range survives the round trip with CmdCreate's opposite cast.
uint32_t BlobIdOf(int32_t id) {
  return static_cast<uint32_t>(id);
}

}  // namespace

// The constructor reads the factory once, so a plugin that already exists is not affected by a
// later change.
void SetBlobStoreClientFactory(TBlobStoreClientFactory factory) {
  ClientFactory() = std::move(factory);
}

std::string ReadUserName(TTransactionEngineImpl& engine, uint32_t user) {
  if (CurrentSessionContext() != nullptr) return TOMUser(user).Login;
  return GetUserName(engine, user);
}

// The old child is deleted first, otherwise a shorter list would keep the tail of a longer one.
// Numbering starts at 1: {7, 9} is stored as 7 in child 1 and 9 in child 2.
void WriteIdList(TObjMaker& maker, int32_t index, const std::vector<int32_t>& ids) {
  maker.Delete(index, false);
  TMakerLevel level(maker, index);
  for (size_t i = 0; i < ids.size(); ++i) maker.WriteInt(static_cast<int32_t>(i) + 1, ids[i]);
}

std::vector<int32_t> ReadIdList(TObjMaker& maker, int32_t index) {
  std::vector<int32_t> ids;
  // The count must be taken before the level is entered, because index is relative to the outer
  // level.
  const int32_t count = maker.ChildCount(index);
  TMakerLevel level(maker, index);
  ids.reserve(static_cast<size_t>(count));
  for (int32_t i = 1; i <= count; ++i) ids.push_back(maker.ReadInt(i));
  return ids;
}

// --- TBlobStorePlugin ------------------------------------------------------------------

TBlobStorePlugin::TBlobStorePlugin() {
  // clientHalf_ stays empty on a pure server or without a factory, so code using it has to test it
  // first.
  if (!IsClientSide()) return;
  if (const TBlobStoreClientFactory& factory = ClientFactory()) clientHalf_ = factory(*this);
}

TBlobStorePlugin::~TBlobStorePlugin() = default;

void TBlobStorePlugin::SessionStarted() {
  TCoreNetworkPlugin::SessionStarted();
  // The next session may belong to another user, so the cached id is dropped and GetUserId
  // resolves it again.
  userId_ = 0;
}

// A missing session and one of another type raise the same error, as dynamic_cast gives null for
// both.
TServerSession& TBlobStorePlugin::ServingSession() const {
  auto* session = dynamic_cast<TServerSession*>(GetServerSession());
  if (session == nullptr) RaiseError("Нет серверной сессии"_cp);
  return *session;
}

TZnBlobStoreCustom& TBlobStorePlugin::GetStore() const {
  auto* store = dynamic_cast<TZnBlobStoreCustom*>(ServingSession().Engine().BlobStore());
  if (store == nullptr) RaiseError("Хранилище документов не создано"_cp);
  return *store;
}

TZnLocalBlobStoreCustom& TBlobStorePlugin::LocalStore() const {
  // A store set on the plugin itself takes precedence; the process-wide one is looked up only
  // without it.
  TZnLocalBlobStoreCustom* store = localStore_;
  if (store == nullptr)
    store = dynamic_cast<TZnLocalBlobStoreCustom*>(DataStarter()->LocalBlobStore());
  if (store == nullptr) RaiseError("Локальное хранилище документов не запущено"_cp);
  return *store;
}

std::string TBlobStorePlugin::UserName(int32_t user) const {
  // User 0 stands for nobody, as in a document that is not checked out, and gives an empty name
  // without a lookup.
  if (user == 0) return {};
  return ReadUserName(ServingSession().Engine(), static_cast<uint32_t>(user));
}

int32_t TBlobStorePlugin::ServingUserId() const {
  return static_cast<int32_t>(ServingSession().GetUserAddr());
}

// The callers read what they need from the returned reply before they send anything else; keep
// that order when adding a command.
TObjMaker& TBlobStorePlugin::Send(int32_t command, std::initializer_list<TMakerArg> args) {
  TTransportConnection* connection = Connection();
  if (connection == nullptr) RaiseError("Канал хранилища документов не открыт"_cp);
  return connection->SendCall(command, args);
}

// --- Server half -----------------------------------------------------------------------

void TBlobStorePlugin::HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) {
  TCoreNetworkPlugin::HandleCommand(command, params, result);
  // A one-way message has nowhere to answer: only the commands without reply run then.
  std::unique_ptr<TObjMaker> discard;
  if (result == nullptr) discard = TObjMaker::CreateNew();
  // The handlers write through a reference, so without a result they fill a scratch maker that
  // dies with this call; the command's effect on the store remains.
  TObjMaker& reply = result != nullptr ? *result : *discard;
  switch (command) {
    case kBlobCmdInfo:
      CmdInfo(params, reply);
      break;
    case kBlobCmdCreate:
      CmdCreate(params, reply);
      break;
    case kBlobCmdOpen:
      CmdOpen(params, reply);
      break;
    // Both commands have the same effect here; they differ on the client, where CancelCheckout
    // skips id 0 and TakeAway sends it.
    case kBlobCmdCancelCheckout:
    case kBlobCmdTakeAway:
      // Whoever holds it: the dialogs ask before they take a document away.
      GetStore().CancelCheckOut(BlobIdOf(params.ReadInt(1)));
      break;
    case kBlobCmdCheckIn: {
      // The version goes in the holder's name, so only the holder may check it in; a
      // free document is left to the store, which refuses it with its own message.
      const uint32_t id = BlobIdOf(params.ReadInt(1));
      const int32_t holder = GetStore().GetCheckOutUser(id);
      // With holder 7 a call from user 5 is refused here, one from user 7 goes on, and holder 0
      // goes on to the store.
      if (holder != 0 && holder != ServingUserId())
        RaiseError("Объект захвачен другим пользователем"_cp);
      TZnBlobValue value;
      value.LoadFromCell(params.GetCell(2));
      GetStore().CheckIn(id, value, 0);
      break;
    }
    case kBlobCmdVersionInfo:
      CmdVersionInfo(params, reply);
      break;
    case kBlobCmdRollback:
      CmdRollback(params);
      break;
    case kBlobCmdUserBlobs: {
      const int32_t user = params.ReadInt(1);
      TZnBlobStoreCustom& store = GetStore();
      // User 0 asks for the checked-out documents without narrowing them to one user.
      const TZnBlobIdList ids = user != 0 ? store.CheckedOutByUser(user) : store.CheckedOutList();
      WriteIdList(reply, 1, std::vector<int32_t>(ids.begin(), ids.end()));
      break;
    }
    case kBlobCmdAllBlobs: {
      const TZnBlobIdList ids = GetStore().AllBlobs();
      WriteIdList(reply, 1, std::vector<int32_t>(ids.begin(), ids.end()));
      break;
    }
    case kBlobCmdUserId:
      reply.WriteInt(1, ServingUserId());
      break;
    case kBlobCmdAccess:
      CmdAccess(params, reply);
      break;
    case kBlobCmdRename:
      GetStore().SetCaption(BlobIdOf(params.ReadInt(1)), params.ReadStr(2));
      break;
    // An unknown command raises nothing and leaves the reply as it was.
    default:
      break;
  }
}

// The child numbers written here are the contract with GetBlobInfo; changing one side alone would
// shift values between fields.
void TBlobStorePlugin::CmdInfo(TObjMaker& params, TObjMaker& result) {
  const uint32_t id = BlobIdOf(params.ReadInt(1));
  TZnBlobStoreCustom& store = GetStore();
  // A missing document is an answer, not an error: child 9 is false and child 1 holds a message
  // instead of a name, so callers must check existence before using the name.
  if (id == 0 || !store.BlobExists(id)) {
    result.WriteStr(1, "Нет файла!"_cp);
    result.WriteStr(3, "");
    result.WriteFloat(4, 0.0);
    result.WriteInt(5, 0);
    result.WriteInt(6, 0);
    result.WriteStr(7, "");
    result.WriteFloat(8, 0.0);
    result.WriteBool(9, false);
    result.WriteInt(10, 0);
    return;
  }
  std::string name;
  int32_t lastUser = 0, count = 0, checkoutUser = 0, lastSize = 0;
  TDateTime lastTime = 0.0, checkoutTime = 0.0;
  store.GetCaption(id, name);
  count = store.VersionCount(id);
  checkoutUser = store.GetCheckOutUser(id);
  checkoutTime = store.GetCheckOutTime(id);
  // Without a last version the zeroes set above are sent, giving user 0, an empty user name, time
  // 0 and size 0.
  if (std::unique_ptr<TZnBlobVersion> last = store.LastVersion(id)) {
    lastTime = last->Time();
    lastUser = last->User();
    lastSize = last->Value()->Size();
  }
  result.WriteStr(1, name);
  result.WriteInt(2, lastUser);
  result.WriteStr(3, UserName(lastUser));
  result.WriteFloat(4, lastTime);
  result.WriteInt(5, count);
  result.WriteInt(6, checkoutUser);
  result.WriteStr(7, UserName(checkoutUser));
  result.WriteFloat(8, checkoutTime);
  result.WriteBool(9, true);
  result.WriteInt(10, lastSize);
}

void TBlobStorePlugin::CmdCreate(TObjMaker& params, TObjMaker& result) {
  const std::string name = params.ReadStr(1);
  TZnBlobValue value;
  value.LoadFromCell(params.GetCell(2));
  TZnBlobStoreCustom& store = GetStore();
  // Author and time come from the serving side, not from the parameters. The caption needs a
  // second call because the id is known only now.
  const uint32_t id = store.CreateBlob(value, ServingUserId(), Now(), 0);
  store.SetCaption(id, name);
  result.WriteInt(1, static_cast<int32_t>(id));
}

void TBlobStorePlugin::CmdOpen(TObjMaker& params, TObjMaker& result) {
  const uint32_t id = BlobIdOf(params.ReadInt(1));
  const int32_t number = params.ReadInt(2);
  const int32_t mode = params.ReadInt(3);
  const int32_t me = ServingUserId();
  TZnBlobStoreCustom& store = GetStore();
  result.WriteInt(1, me);
  // A missing document counts as zero versions, so it ends in the same error as a bad number. With
  // 3 versions, 0 and 3 give the last one, 2 an older one, and 4 or -1 fail.
  const int32_t count = id != 0 && store.BlobExists(id) ? store.VersionCount(id) : 0;
  std::unique_ptr<TZnBlobVersion> version;
  if (number == 0)
    version = count > 0 ? store.LastVersion(id) : nullptr;
  else if (number > 0 && number <= count)
    version = store.Version(id, number);
  if (!version) RaiseError("Версия блоба не получена"_cp);
  std::string name;
  store.GetCaption(id, name);
  result.WriteStr(2, name);
  result.WriteCell(3, version->Value()->ToCell());
  const bool latest = number == 0 || number == count;
  const int32_t holder = store.GetCheckOutUser(id);
  // Written before the check-out below, so it tells whether the caller already held the document.
  // OpenBlob relies on this to decide if local edits must be kept.
  result.WriteBool(5, latest && holder == me);
  if (mode == kBlobModeModify) {
    // Both refusals come before CheckOut, so a rejected open leaves the document's check-out
    // unchanged.
    if (!latest) RaiseError("Недопустимо открытие старой версии объекта на запись"_cp);
    if (holder != 0 && holder != me) RaiseError("Объект захвачен другим пользователем"_cp);
    if (holder == 0) store.CheckOut(id, me, 0);
  }
  // Asked again after the possible check-out. A free document opened for modification gives child
  // 5 false and child 4 true; opening it again gives both true, even in another mode, since the
  // holder may always write the latest version.
  result.WriteBool(4, latest && store.GetCheckOutUser(id) == me);
}

void TBlobStorePlugin::CmdVersionInfo(TObjMaker& params, TObjMaker& result) {
  TZnBlobStoreCustom& store = GetStore();
  const std::unique_ptr<TZnBlobVersion> version =
      store.Version(BlobIdOf(params.ReadInt(1)), params.ReadInt(2));
  const int32_t user = version->User();
  result.WriteInt(1, user);
  result.WriteStr(2, ReadUserName(ServingSession().Engine(), static_cast<uint32_t>(user)));
  result.WriteFloat(3, version->Time());
}

void TBlobStorePlugin::CmdRollback(TObjMaker& params) {
  const uint32_t id = BlobIdOf(params.ReadInt(1));
  const int32_t number = params.ReadInt(2);
  TZnBlobStoreCustom& store = GetStore();
  // Existence is tested before VersionCount is called. Versions count from 1, so with 3 versions
  // only 1 to 3 pass; 0 does not mean the last one here.
  if (id == 0 || !store.BlobExists(id) || number < 1 || number > store.VersionCount(id))
    RaiseError("Версия блоба не получена"_cp);
  // The new version is the session's user's, as for create and check-in; the user the
  // peer sends (child 3) is not taken.
  store.Blob(id)->RestoreVersion(number, ServingUserId(), 0);
}

void TBlobStorePlugin::CmdAccess(TObjMaker& params, TObjMaker& result) {
  const uint32_t id = BlobIdOf(params.ReadInt(1));
  uint8_t flags = 0;
  // Id 0 is answered with no flags at all, without touching the store.
  if (id != 0) {
    flags = kAccessFree;
    if (GetStore().IsCheckedOut(id)) flags |= kAccessCheckedOut;
  }
  result.WriteCell(1, CellCreate(CELL_FLAGS, &flags, 1));
}

// --- Client half -----------------------------------------------------------------------

int32_t TBlobStorePlugin::GetUserId() {
  // Zero marks an id not resolved yet; any other value is reused until SessionStarted clears it.
  if (userId_ != 0) return userId_;
  // Where a server session is at hand (the server, local mode) it answers; only a client
  // in network mode asks the server.
  if (GetServerSession() != nullptr)
    userId_ = ServingUserId();
  else if (IsClientSide() && !Application()->IsLocal())
    userId_ = Send(kBlobCmdUserId, {}).ReadInt(1);
  else
    RaiseError("Нет серверной сессии"_cp);
  return userId_;
}

// A true result means the server answered, not that the document exists; that is in info.Exists.
// mustAnswer matters only for id 0, turning the false result into an error.
bool TBlobStorePlugin::GetBlobInfo(int32_t id, TBlobInfo& info, bool mustAnswer) {
  if (id == 0) {
    if (mustAnswer) RaiseError("not Blob_GetInfo");
    return false;
  }
  TObjMaker& reply = Send(kBlobCmdInfo, {id});
  info.Name = reply.ReadStr(1);
  info.LastVersionUser = reply.ReadInt(2);
  info.LastVersionUserName = reply.ReadStr(3);
  info.LastVersionTime = reply.ReadFloat(4);
  info.VersionCount = reply.ReadInt(5);
  info.CheckoutUser = reply.ReadInt(6);
  info.CheckoutUserName = reply.ReadStr(7);
  info.CheckoutTime = reply.ReadFloat(8);
  info.Exists = reply.ReadBool(9);
  info.LastVersionSize = reply.ReadInt(10);
  return true;
}

int32_t TBlobStorePlugin::CreateFromFile(std::string_view fullFileName) {
  if (!FileExists(fullFileName)) RaiseError("not FileExists(AFullFileName)");
  TZnBlobValue value;
  value.LoadFromFile(fullFileName);
  // Only the name without its folder becomes the caption; OpenBlob later uses it as the local file
  // name, which keeps the extension for launching.
  return Send(kBlobCmdCreate, {ExtractFileName(fullFileName), value.ToCell()}).ReadInt(1);
}

bool TBlobStorePlugin::CreateFromFileDialog(int32_t& id) {
  // Cleared first, so a cancelled choice or an absent client half leaves 0 rather than the
  // caller's old value.
  id = 0;
  std::string file;
  if (!clientHalf_ || !clientHalf_->ChooseFile(file)) return false;
  id = CreateFromFile(file);
  gBlobStoreLog.WriteOrByName("Создан Блоб... "_cp + IntToStr(id) + " из файла"_cp + file);
  return true;
}

std::string TBlobStorePlugin::OpenBlob(int32_t id, int32_t version, int32_t mode) {
  TObjMaker& reply = Send(kBlobCmdOpen, {id, version, mode});
  const int32_t user = reply.ReadInt(1);
  std::string name = reply.ReadStr(2);
  TZnBlobValue content;
  content.LoadFromCell(reply.GetCell(3));
  const bool writable = reply.ReadBool(4);
  const bool held = reply.ReadBool(5);
  // A document without a caption still needs a usable file name: id 42 becomes "42.txt".
  if (name.empty()) name = IntToStr(id) + ".txt";
  // A holder's own area keeps his edits; everyone else reads in the shared area 0.
  const int32_t area = writable || held ? user : 0;
  // An older version is never reported as held or writable, so even the holder gets it in area 0
  // and his edited copy is not overwritten.
  std::unique_ptr<TZnLocalBlob> local = LocalStore().User(area)->Blob(BlobIdOf(id));
  // Server content is skipped only when the caller already held the document and has a local copy,
  // as it would erase edits not yet checked in. A fresh check-out replaces any leftover copy, and
  // a holder without one receives the latest version.
  if (!held || !local->Exists()) {
    local->SetValue(content);
    local->SetFileName(name);
  }
  // Set on each open, because a copy kept from an earlier one may carry the opposite state.
  local->SetReadOnly(!writable);
  std::string path;
  local->GetPath(path);
  return path;
}

void TBlobStorePlugin::OpenDocument(int32_t id, int32_t mode, int32_t version) {
  TFileExecuter executer;
  // Mode and version swap places between the two signatures; both are plain integers, so the
  // compiler would not notice a mix-up.
  executer.FileName = OpenBlob(id, version, mode);
  executer.ExecuteChecked();
}

void TBlobStorePlugin::CancelCheckout(int32_t id) {
  if (id != 0) Send(kBlobCmdCancelCheckout, {id});
}

void TBlobStorePlugin::TakeAway(int32_t id) {
  Send(kBlobCmdTakeAway, {id});
}

void TBlobStorePlugin::CheckIn(int32_t id) {
  // This is the area OpenBlob chose for a writable copy, since both user ids come from the same
  // serving session user.
  const std::unique_ptr<TZnLocalBlob> local = LocalStore().User(GetUserId())->Blob(BlobIdOf(id));
  const std::unique_ptr<TZnBlobValue> content = local->GetValue();
  // A refusal passes to the caller: the edits stay in the local copy, the check-out on
  // the server as it was.
  Send(kBlobCmdCheckIn, {id, content->ToCell()});
}

bool TBlobStorePlugin::GetVersionInfo(int32_t id, int32_t number, TBlobVersionInfo& info) {
  // Zero for either argument returns false without a call and leaves info untouched.
  if (id == 0 || number == 0) return false;
  TObjMaker& reply = Send(kBlobCmdVersionInfo, {id, number});
  info.User = reply.ReadInt(1);
  info.UserName = reply.ReadStr(2);
  info.Time = reply.ReadFloat(3);
  return true;
}

void TBlobStorePlugin::Rename(int32_t id, std::string_view name) {
  // Trimming comes before the test, so a name made only of spaces is refused without a call to the
  // server.
  const std::string trimmed = Trim(name);
  if (trimmed.empty()) RaiseError("Имя не задано."_cp);
  Send(kBlobCmdRename, {id, trimmed});
}

void TBlobStorePlugin::Rollback(int32_t id, int32_t number) {
  if (id == 0 || number == 0) RaiseError("параметры не заданы"_cp);
  Send(kBlobCmdRollback, {id, number, GetUserId()});
}

std::vector<int32_t> TBlobStorePlugin::GetUserBlobs(int32_t user) {
  return ReadIdList(Send(kBlobCmdUserBlobs, {user}), 1);
}

std::vector<int32_t> TBlobStorePlugin::GetAllBlobs() {
  // The list is in child 1 of the reply, where the server's WriteIdList put it.
  return ReadIdList(Send(kBlobCmdAllBlobs, {}), 1);
}

void TBlobStorePlugin::ShowCatalogue() {
  if (clientHalf_) clientHalf_->ShowCatalogue();
}

TBlobStorePlugin* FindBlobStorePlugin(const TCustomApplication* application) {
  if (application == nullptr) return nullptr;
  // A plugin that is not found, or is of another class, gives nil, so callers must test the
  // result.
  return dynamic_cast<TBlobStorePlugin*>(
      application->FindPluginByBase(TBlobStorePlugin::StaticClass()));
}

// --- Start-up --------------------------------------------------------------------------

void RegisterDPBlobStore() {
  gBlobStoreLog.Open();
  TClassList& registry = GetPluginClasses();
  // Classes are compared by address, so a repeated call finds the earlier entry and does not
  // register it twice.
  for (int32_t i = 0; i < registry.GetCount(); ++i)
    if (&registry.GetItem(i) == &TBlobStorePlugin::StaticClass()) return;
  registry.RegisterClass(TBlobStorePlugin::StaticClass());
}

void UnregisterDPBlobStore() {
  // Only the log is closed; the class stays in the registry, and the scan at registration allows
  // for that on a later start.
  gBlobStoreLog.Close();
}

}  // namespace zn
