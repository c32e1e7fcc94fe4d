/*
 * Serves the login channel of both sides. On the client the plug-in hands its messages to the half
 * made by the installed factory; on the server it dispatches them by code. Authorization reads the
 * user's data inside one read transaction and reports the outcome to the server application, and a
 * session start is a separate message that carries the name and password again. The update
 * messages work on two configured folders: the list names the files with the folder flag, and a
 * chunk request sends that flag and name back.
 */
#include "shell/login/DP_Login.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "shell/login/FileUpdater.h"
#include "objectmodel/access/omDObjValues.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "session/core/SC_Server.h"
#include "store/service/CustomObjService.h"

namespace zn {

// constinit has the log object initialized at compile time, so code that runs during the start-up
// of other units finds it constructed.
constinit TUnitLog gLoginLog("DP_Login");

namespace {

// The function-local static is built on first use, so a factory may be installed before this
// unit's own globals are initialized. The reference lets SetLoginClientFactory assign through it.
TLoginClientFactory& ClientFactory() {
  static TLoginClientFactory factory;
  return factory;
}

// One text for both refusals in Authorize, a failed check and a zero user object, so the caller
// cannot tell them apart.
const std::string kAuthorizationFailed = "Ошибка авторизации"_cp;

// A name the peer sent, fit for one log line: control characters become "?", so a name
// cannot break the line or forge another.
std::string LogLineText(std::string_view text) {
  std::string line(text);
  // The cast matters: where char is signed, Cyrillic bytes from 0x80 up are negative and would all
  // count as below 0x20.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return line;
}

// The text of the user object's attribute of that GUID; empty when the model lacks it.
std::string UserText(uint32_t ido, std::string_view attrGuid) {
  const TUserModel model = UserModel();
  if (model.User == nullptr) return {};
  const TAttr* attr = model.User->FindAttrByGUID(attrGuid);
  return attr != nullptr ? GetObjString(ido, attr->IDA, 0) : std::string();
}

// Whether a relative name stays inside its folder: not empty, not absolute, no drive, no
// parent-folder step.
bool IsInsideName(std::string_view name) {
  // A leading delimiter would make the name absolute; testing for empty first keeps front() valid.
  if (name.empty() || IsPathDelimiter(name.front())) return false;
  if (name.find(':') != std::string_view::npos) return false;
  // Walks the steps between delimiters. With "a\.." the first step is "a" (0 to 1), start becomes
  // 2, and the second step ".." refuses the name. The bound is <= so that the last step is looked
  // at too; substr accepts a start equal to the size and gives an empty step.
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsPathDelimiter(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// The name with "\" as "/".
std::string PortableName(std::string_view name) {
  // Names travel with "\" on every platform, so "bin\app.exe" becomes "bin/app.exe" before it is
  // joined to the folder.
  std::string portable(name);
  for (char& c : portable)
    if (c == '\\') c = '/';
  return portable;
}

}  // namespace

std::string ClientUpdateFolder(bool init) {
  const std::string value =
      AppConfigValue("update", init ? "ClientInitPath" : "ClientUpdatePath")
          .ReadString(init ? "client\\init" : "client\\update");
  // The data start writes the clients' metadata into "Client\\Update\\meta" (setting "meta"
  // "ServerUpdatePath"), which the original platform took for this folder whatever the
  // case: the letter case of what exists wins.
  return ExcludeTrailingPathDelimiter(ExistingCaseOf(ExpandStartPath(value)));
}

// The kind rests on the text of the name alone, with no look at the user object: "ADMIN" gives 3,
// "admin2" gives 1.
int32_t LoginKindOfName(std::string_view userName) {
  if (AnsiSameText(userName, "system")) return kLoginKindSystem;
  if (AnsiSameText(userName, "admin")) return kLoginKindAdmin;
  if (AnsiSameText(userName, "designer")) return kLoginKindDesigner;
  return kLoginKindUser;
}

void SetLoginClientFactory(TLoginClientFactory factory) { ClientFactory() = std::move(factory); }

// --- TAppLoginPlugin -----------------------------------------------------------------

TAppLoginPlugin::TAppLoginPlugin() {
  if (IsClientSide()) {
    // The factory is asked once, here, so one installed later does not reach this plug-in. It runs
    // while the constructor does, so ClientHalf() is still null inside it.
    if (const TLoginClientFactory& factory = ClientFactory()) clientHalf_ = factory(*this);
    return;
  }
  // Gives the server application the class name and the code that must come first on a connection.
  // A process whose application is no TServerApplication sets no gate.
  if (TServerApplication* app = ServerApp()) app->SetLoginGate(ClassName(), kLoginAuthorize);
}

TAppLoginPlugin::~TAppLoginPlugin() = default;

TServerApplication* TAppLoginPlugin::ServerApp() const {
  return dynamic_cast<TServerApplication*>(Application());
}

// Outside a server application the engine is the one EngineOrGlobal gives for null, so Authorize,
// CmdTouchStore and CheckMetadata need no application of their own.
TTransactionEngineImpl& TAppLoginPlugin::Engine() const {
  TServerApplication* app = ServerApp();
  return app != nullptr ? app->GetEngine() : EngineOrGlobal(nullptr);
}

// A handler's exception passes through to the caller. The result may be null, so each reply is
// written only after a test for it.
void TAppLoginPlugin::HandleCommand(int32_t command, TObjMaker& params, TObjMaker* result) {
  if (IsClientSide()) {
    if (clientHalf_) {
      clientHalf_->HandleCommand(command, params, result);
      return;
    }
    gLoginLog.WriteOrByName("неизвестный запрос..."_cp);
    return;
  }
  switch (command) {
    case kLoginAuthorize:
      CmdAuthorize(params, result);
      break;
    case kLoginStartSession:
      CmdStartSession(params);
      break;
    case kLoginTouchStore:
      CmdTouchStore();
      break;
    case kLoginUpdateList: {
      // A name present in both folders gives two entries that differ in Init. The client needs
      // that flag to ask for the right folder in a chunk request.
      TFileList list;
      AddFolderFiles(ClientUpdateFolder(false), list, false);
      AddFolderFiles(ClientUpdateFolder(true), list, true);
      if (result != nullptr) result->WriteCell(1, list.SaveToBlock());
      break;
    }
    case kLoginReadUpdateChunk: {
      PCell chunk = ReadUpdateChunk(params.ReadBool(1), params.ReadStr(2), params.ReadInt(3),
                                    params.ReadInt(4));
      // WriteCell takes the chunk over; without a result nobody else owns it, so it is freed here.
      if (result != nullptr)
        result->WriteCell(1, chunk);
      else
        CellFree(chunk);
      break;
    }
    case kLoginCheckMetadata: {
      const bool compatible = CheckMetadata(params.ReadStr(1), params.ReadStr(2));
      if (result != nullptr) result->WriteBool(1, compatible);
      break;
    }
    default:
      gLoginLog.WriteOrByName("неизвестный запрос..."_cp);
      break;
  }
}

void TAppLoginPlugin::Authorize(TAuthorizeContext& context) {
  TTransactionEngineImpl& engine = Engine();
  engine.BeginRead(0, 0);
  try {
    uint32_t ido = 0;
    // A user object of 0 counts as a refusal even when the check returns true. The context's
    // result fields are set only after this point.
    if (!CheckUserLogin(context.User, context.Password, ido) || ido == 0)
      RaiseError(kAuthorizationFailed);
    context.UserIdo = ido;
    context.UserKind = LoginKindOfName(context.User);
    context.Desktops = UserText(ido, metastd::kDesktopsGUID);
    context.Configuration = UserText(ido, metastd::kConfigurationGUID);
  } catch (...) {
    // Ends the read before the exception leaves, so a refused login leaves no read transaction
    // open.
    engine.EndRead();
    throw;
  }
  engine.EndRead();
}

void TAppLoginPlugin::CmdAuthorize(TObjMaker& params, TObjMaker* result) {
  TAuthorizeContext context;
  context.User = params.ReadStr(1);
  context.Password = params.ReadStr(2);
  TServerApplication* app = ServerApp();
  try {
    Authorize(context);
  } catch (const std::exception& e) {
    if (app != nullptr) {
      // Counted as a failure whatever std::exception was raised, an engine error as much as a
      // wrong password.
      app->LoginFailed();
      gLoginLog.WriteOrByName(Format("Ошибка авторизации пользователя \"%s\" (%s): %s"_cp,
                                     {LogLineText(context.User), app->PeerText(),
                                      LogLineText(e.what())}));
    }
    // Rethrows the original exception, so the caller still learns of the refusal after it is
    // counted and logged.
    throw;
  }
  if (app != nullptr) app->LoginPassed();
  if (result == nullptr) return;
  // The cast keeps the bits: an object number from 0x80000000 up travels as a negative INT and is
  // restored by casting back to uint32_t.
  result->WriteInt(1, static_cast<int32_t>(context.UserIdo));
  result->WriteInt(2, context.UserKind);
  result->WriteInt(3, kLoginBuildStamp);
  result->WriteStr(4, context.Desktops);
  result->WriteStr(5, context.Configuration);
}

// There is no reply; success shows only in the absence of an exception.
void TAppLoginPlugin::CmdStartSession(TObjMaker& params) {
  TServerApplication* app = ServerApp();
  if (app == nullptr) RaiseError("Нет серверного приложения"_cp);
  // The kind follows from the name and the user object from the session's own check of
  // the password; what the peer sends for them is not taken.
  TUserLoginInfo login;
  login.UserName = params.ReadStr(1);
  login.Password = params.ReadStr(2);
  login.UserKind = LoginKindOfName(login.UserName);
  try {
    app->StartSession(login);
  } catch (...) {
    // The session checks the password again: a refusal here costs the same pause.
    app->LoginFailed();
    throw;
  }
}

void TAppLoginPlugin::CmdTouchStore() {
  TCustomObjService* service = Engine().ObjService();
  if (service == nullptr) RaiseError("нет сервиса объектов"_cp);
  std::unique_ptr<TState2> read = service->OpenState(true);
  std::unique_ptr<TState2> write = service->OpenState(false);
  // Nothing is read or written through either state. They are released in the reverse order of
  // their opening; if the second OpenState raises, the first is released by its pointer.
  write.reset();
  read.reset();
}

// Equal identifiers pass. Byte order is not numeric order: "10" sorts before "9", so a client with
// "10" passes against a declaration with "9". An empty task identifier skips the task test; a
// server without a declaration answers false.
bool TAppLoginPlugin::CheckMetadata(std::string_view metadataId, std::string_view taskId) {
  const TDeclaration* declaration = Engine().GetDeclaration();
  if (declaration == nullptr) return false;
  // Plain byte order: std::string compares its characters as unsigned bytes.
  if (std::string(metadataId) > declaration->Version) return false;
  return taskId.empty() || taskId == declaration->GUID;
}

PCell TAppLoginPlugin::ReadUpdateChunk(bool initFolder, std::string_view relativeName,
                                       int32_t offset, int32_t length) {
  // The name comes from the peer, so it is checked before any path is built from it.
  if (!IsInsideName(relativeName))
    RaiseErrorFmt("Недопустимое имя файла обновления \"%s\""_cp, {std::string(relativeName)});
  // The upper bound leaves room for the cell's header. Refusing negative values here also keeps
  // the later cast to size_t from turning them into huge lengths.
  if (offset < 0 || length < 0 || length > CELL_MAX_SIZE - CELL_HEADER_SIZE)
    RaiseErrorFmt("Недопустимый участок файла обновления: %d, %d"_cp, {offset, length});
  const std::string path =
      IncludeTrailingPathDelimiter(ClientUpdateFolder(initFolder)) + PortableName(relativeName);
  // The pointer closes the file on every way out, the raises below included.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(ToOsPath(path).c_str(), "rb"), &std::fclose);
  // A folder opens too, and answers no size of its own: only a regular file is read.
  struct stat info {};
  if (!file || ::fstat(::fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))
    RaiseErrorFmt("Не удалось открыть файл обновления \"%s\""_cp, {std::string(relativeName)});
  const int64_t size = info.st_size;
  // Widened to 64 bits, since 2147483000 + 1000 would overflow an int32_t. The end may equal the
  // size: in a file of 10 bytes, offset 6 with length 4 passes and offset 7 does not.
  if (static_cast<int64_t>(offset) + length > size)
    RaiseErrorFmt("Участок %d, %d вне файла обновления \"%s\""_cp,
                  {offset, length, std::string(relativeName)});
  // TCellPtr frees the cell if the seek or the read below fails; release() then hands it to the
  // caller.
  TCellPtr chunk(CellCreate(CELL_NONE, nullptr, length));
  if (std::fseek(file.get(), offset, SEEK_SET) != 0 ||
      std::fread(CellGetData(chunk.get()), 1, static_cast<size_t>(length), file.get()) !=
          static_cast<size_t>(length))
    RaiseErrorFmt("Не удалось прочитать файл обновления \"%s\""_cp, {std::string(relativeName)});
  return chunk.release();
}

// --- Start-up ------------------------------------------------------------------------

void RegisterDPLogin() {
  gLoginLog.Open();
  TClassList& registry = GetPluginClasses();
  bool registered = false;
  // The class is looked for by address, so a second call adds no duplicate. UnregisterDPLogin
  // leaves the class in the registry, which makes this matter on a repeated start.
  for (int32_t i = 0; i < registry.GetCount(); ++i)
    if (&registry.GetItem(i) == &TAppLoginPlugin::StaticClass()) registered = true;
  if (!registered) registry.RegisterClass(TAppLoginPlugin::StaticClass());
}

void UnregisterDPLogin() { gLoginLog.Close(); }

}  // namespace zn
