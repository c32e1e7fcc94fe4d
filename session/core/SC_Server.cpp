/*
 * Runs the server half of one client connection. Frames enter through the application's
 * HandleFrame, pass the login gate and go on to the transport, whose channels call the handlers
 * here. StartSession builds a session and opens it, which checks the login and publishes the
 * global variables, and only then creates the application channel. The session owns a seance and a
 * data-source group; the group reads through the seance and so is freed before it. A client's
 * error snapshot takes a side path: it is unpacked, extended with the server's log tail and
 * written as two files under a folder named after the peer.
 */
#include "session/core/SC_Server.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "foundation/Errors.h"
#include "foundation/StartDir.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omUsers.h"
#include "objectmodel/access/omVars.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "session/core/SC_Plugins.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/SC_Setting.h"
#include "session/datasource/Variables.h"

namespace zn {

// constinit fixes the initial value before any dynamic initialiser runs, so use of the channel
// doesn't depend on the order in which units start.
constinit TUnitLog gServerLog("SC_Server");

namespace {

// Not owned. A thread that never called the setter reads nullptr.
thread_local TServerApplication* gCurrentApplication = nullptr;
// The constructor overwrites it, and the destructor clears it only if it still names that session,
// so freeing an older session leaves a newer one current.
thread_local TServerSession* gCurrentSession = nullptr;

// --- Snapshot helpers ----------------------------------------------------------------

// The seconds of the day of a TDateTime's fraction.
double SecondsOfDay(TDateTime value) {
  // A TDateTime counts days, so 45000.75 has the fraction 0.75, which gives 64800 seconds, or
  // 18:00:00.
  const double fraction = value - std::floor(value);
  return fraction * 86400.0;
}

// Whether a snapshot's time is a date the file name can show: finite, 1900 to 9999.
bool IsShowableTime(TDateTime value) {
  if (!std::isfinite(value)) return false;
  // The upper bound is the midnight that ends the last day of 9999 and is itself excluded, so
  // every time on that day still passes.
  return value >= EncodeDate(1900, 1, 1) && value < EncodeDate(10000 - 1, 12, 31) + 1.0;
}

// A host name or address as one folder-name part: the characters a file name may not
// hold and the control characters become "_", cut to the client table's limit.
std::string FolderPart(std::string_view text) {
  std::string part = ValidFileName(text.substr(0, kMaxSnapshotHostName), '_');
  // The cast matters where char is signed: letters of the upper half of the code page would be
  // negative, compare below 0x20 and be lost.
  for (char& c : part)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return part;
}

// Makes the folder (absolute) with each missing part, mode 0700.
void MakePrivateFolder(const std::string& folder) {
  if (DirectoryExists(folder)) return;
  const std::string parent = ExtractFileDir(ExcludeTrailingPathDelimiter(folder));
  // Parents are made first, because mkdir creates one level only. The comparison with folder ends
  // the recursion at a root whose parent is itself.
  if (!parent.empty() && parent != folder) MakePrivateFolder(parent);
  // EEXIST is no failure: another connection's thread may make the same folder between the check
  // above and this call.
  if (::mkdir(ToOsPath(folder).c_str(), 0700) != 0 && errno != EEXIST)
    RaiseErrorFmt("Не удалось создать папку \"%s\": %s"_cp, {folder, std::strerror(errno)});
}

// Writes the bytes as the whole new file.
void WriteWholeFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(ToOsPath(path), std::ios::binary | std::ios::trunc);
  if (out) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Buffered bytes may reach the disk only at close, so a full disk can show up here; the stream
  // is therefore closed before its state is tested.
  if (out) out.close();
  if (!out) RaiseErrorFmt("Не удалось записать файл \"%s\""_cp, {path});
}

// The lines of the end of the log: at most its last kMaxLogTailBytes, and when the file
// is longer, from after the first line break in them (the cut line is dropped), so that an
// error in a program with a huge log reads a bounded amount. A missing or unreadable file
// raises.
std::vector<std::string> ReadTailLines(std::string_view path) {
  // Binary mode makes offsets count real bytes, which the seek below relies on; a "\r" before a
  // line break then stays in the line and is stripped by hand.
  std::ifstream in(ToOsPath(path), std::ios::binary);
  if (!in) RaiseErrorFmt("Не удалось открыть файл \"%s\""_cp, {std::string(path)});
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) RaiseErrorFmt("Не удалось прочитать файл \"%s\""_cp, {std::string(path)});
  // A file of 5 MiB is read from offset 1048576; one of exactly 4 MiB is read from 0 and keeps its
  // first line.
  const std::streamoff start = size > kMaxLogTailBytes ? size - kMaxLogTailBytes : 0;
  in.seekg(start, std::ios::beg);
  if (!in) RaiseErrorFmt("Не удалось прочитать файл \"%s\""_cp, {std::string(path)});
  std::string line;
  if (start > 0) std::getline(in, line);  // the part of a line before the window
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  // The loop ends by a failed getline at the end of the file too, so only bad() tells a real read
  // error from a normal end.
  if (in.bad()) RaiseErrorFmt("Не удалось прочитать файл \"%s\""_cp, {std::string(path)});
  return lines;
}

}  // namespace

// --- TErrorSnap ----------------------------------------------------------------------

TErrorSnap::~TErrorSnap() { CellFree(image_); }

// Takes ownership of the cell. Without the equality test, setting the current picture again would
// free it and then keep the dangling pointer.
void TErrorSnap::SetImage(PCell image) {
  if (image == image_) return;
  CellFree(image_);
  image_ = image;
}

PCell TErrorSnap::ToBlock() const {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  maker->WriteStr(1, Caption);
  maker->WriteStr(2, Text);
  maker->WriteCell(3, CellCreate(CELL_NONE, &Time, sizeof(Time)));
  // Packed as a copy, so the snapshot goes on owning image_ and can still be saved afterwards.
  if (image_ != nullptr) maker->WriteCell(4, CellCopy(image_));
  return maker->ExtractObj(true);
}

// The block comes from the client, so the caption, text and time are read only after their cell
// types match; a mismatch leaves the field as it was.
void TErrorSnap::LoadFromBlock(PCell block) {
  if (CellGetType(block) != CELL_OBJECT) RaiseError("Неверный формат снимка ошибки"_cp);
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
  if (PCell caption = maker->GetCell(1); CellGetType(caption) == CELL_STR)
    Caption = maker->ReadStr(1);
  if (PCell text = maker->GetCell(2); CellGetType(text) == CELL_STR) Text = maker->ReadStr(2);
  // The size must match exactly, since memcpy copies sizeof(Time) bytes whatever the cell holds.
  if (PCell time = maker->GetCell(3);
      time != nullptr && CellGetType(time) == CELL_NONE && CellGetDataSize(time) == sizeof(Time))
    std::memcpy(&Time, CellGetData(time), sizeof(Time));
  // SetImage takes ownership, so it gets a copy and the block keeps its own cell.
  if (PCell image = maker->GetCell(4); image != nullptr) SetImage(CellCopy(image));
}

void TErrorSnap::AddLogTail(std::string_view logFile, std::string_view label) {
  const std::vector<std::string> lines = ReadTailLines(logFile);
  // Both patterns are static, so they are compiled at the first call only.
  static const std::regex stamp(R"(\[\d+\] (\d{1,2}):(\d{1,2}):(\d{1,2}))");
  static const std::regex started(R"(^== Log started)");
  const double snapSeconds = SecondsOfDay(Time);
  size_t first = 0;
  // Searches from the newest line back. The test reads i before lowering it, so the unsigned index
  // stops after 0 and an empty log is skipped. When nothing matches, first stays 0 and the whole
  // window is kept.
  for (size_t i = lines.size(); i-- > 0;) {
    std::smatch match;
    if (std::regex_search(lines[i], match, stamp)) {
      const double seconds = std::stod(match[1].str()) * 3600 + std::stod(match[2].str()) * 60 +
                             std::stod(match[3].str());
      // For a snapshot at 12:00:10 (43210 s) a line stamped 12:00:09 is passed over, while
      // 12:00:08 (43208 s) ends the search and is itself the first line kept.
      if (snapSeconds - 2.0 >= seconds) {
        first = i;
        break;
      }
    } else if (std::regex_search(lines[i], started)) {
      // A log start ends the search, so lines of an earlier run of the program are not mixed in.
      first = i;
      break;
    }
  }
  std::string kept;
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) kept += '\n';
    kept += lines[i];
  }
  Text += "\n\r" + std::string(label) + " [0] 00:00:00 : " + std::string(88, '=') + "\n\r" + kept;
}

std::string TErrorSnap::BaseName() const {
  return ValidFileName(Format("Ошибка в %s"_cp, {DateTimeToStr(Time)}), '_');
}

void TErrorSnap::Save() const {
  const std::string folder = IncludeTrailingPathDelimiter(ExpandStartPath(Folder));
  MakePrivateFolder(ExcludeTrailingPathDelimiter(folder));
  // Two snapshots of one second share the time in their name: the later one takes the
  // first free " (n)" instead of overwriting the earlier one's files.
  constexpr int32_t kMaxNameTries = 100;
  std::string base = folder + BaseName();
  // Both extensions are tested because the two files share one base name. The second snapshot of a
  // second gets " (2)" and the last possible one " (100)"; after that the method raises.
  for (int32_t n = 2; FileExists(base + ".log") || FileExists(base + ".jpg"); ++n) {
    if (n > kMaxNameTries) RaiseError("Нет свободного имени для снимка ошибки: "_cp + base);
    base = folder + BaseName() + Format(" (%d)", {n});
  }
  WriteWholeFile(base + ".log", Text.data(), Text.size());
  WriteWholeFile(base + ".jpg", CellGetData(image_), static_cast<size_t>(CellGetDataSize(image_)));
}

// --- TServerApplication --------------------------------------------------------------

TServerApplication::TServerApplication(TMainLoop* loop) : TCustomApplication(nullptr, loop) {}

TServerApplication::~TServerApplication() {
  // The channel refers to the transport and its handler captures this object, so it goes while
  // both still exist.
  appChannel_.reset();
  SetSession(nullptr);
}

void TServerApplication::Initialize() {
  TCustomApplication::Initialize();
  // Set before the plug-ins are created, so the application already has its transport when they
  // are made.
  SetTransport(std::make_unique<TServCoreTransport>());
  CreatePlugins(TCoreNetworkPlugin::StaticClass());
  CreatePlugins(TCoreNetworkServerPlugin::StaticClass());
}

TServCoreTransport* TServerApplication::GetServTransport() const {
  return dynamic_cast<TServCoreTransport*>(Transport());
}

TServerSession* TServerApplication::GetSession() const {
  return dynamic_cast<TServerSession*>(Session());
}

void TServerApplication::StartSession(const TUserLoginInfo& login) {
  // Checked outside the try block: the handler below frees the held session, which a refused
  // second start must leave alone.
  if (Session() != nullptr) RaiseError("Повторный запуск сессии"_cp);
  try {
    TSignal& changed = SessionChangedSignal();
    changed.Lock();
    try {
      auto* session = new TServerSession(this, Engine);
      // From here the application holds the session, so a later failure is cleaned up by
      // SetSession(nullptr) in the outer handler.
      SetSession(session);
      session->SetApplication(this);
      session->LoginInfo = login;
    } catch (...) {
      changed.Unlock(false);
      throw;
    }
    // Unlocked only once the session has its application and login; the inner handler unlocks on
    // failure, so the lock never outlives this block.
    changed.Unlock(false);
    TServerSession& session = *GetSession();
    // Raises when the login is refused, so nothing below runs for an unchecked user.
    session.Open();
    // Only a peer whose login passed reaches the application's commands.
    if (Transport() != nullptr)
      appChannel_ = std::make_unique<TTransportConnection>(
          *Transport(),
          [this](int32_t command, TObjMaker& params, TObjMaker* result) {
            HandleMessage(command, params, result);
          },
          this, "ClApp", "SrvApp");
    DoSessionStarted();
    session.Started();
  } catch (...) {
    appChannel_.reset();
    SetSession(nullptr);
    throw;
  }
}

void TServerApplication::SetLoginGate(std::string_view channel, int32_t command) {
  // Copied, so the caller's text need not outlive the call. An empty channel means no gate,
  // because IsAuthorized tests for that.
  gateChannel_ = channel;
  gateCommand_ = command;
}

bool TServerApplication::AdmittedBeforeLogin(TObjMaker& message) const {
  // A reply answers a call of this side: the transport drops what no call awaits.
  if (message.ReadInt(MSG_CALL_ID) != 0 && message.ReadBool(MSG_IS_REPLY)) return true;
  return message.ReadStr(MSG_CHANNEL) == gateChannel_ && message.ReadInt(MSG_COMMAND) == gateCommand_;
}

bool TServerApplication::HandleFrame(PCell frame) {
  TServCoreTransport* transport = GetServTransport();
  if (transport == nullptr) RaiseError("Транспорт приложения не создан"_cp);
  // A frame that fails the check also goes to the transport, whose answer tells the caller whether
  // the connection goes on; the code below therefore reads checked messages only.
  if (IsAuthorized() || !CheckMessageFrame(frame).empty()) return transport->HandleFrame(frame);
  TObjMaker message;
  message.SetObj(frame);
  if (AdmittedBeforeLogin(message)) return transport->HandleFrame(frame);
  const std::string channel = message.ReadStr(MSG_CHANNEL);
  const int32_t command = message.ReadInt(MSG_COMMAND);
  // Logged once per application, so a peer that keeps sending adds one line and not one per frame.
  if (!refusalLogged_) {
    refusalLogged_ = true;
    gServerLog.WriteOrByName(Format("Запрос до авторизации отклонен: канал '%s', команда %d (%s)"_cp,
                                    {channel, command, PeerText()}));
  }
  // Call number 0 marks a one-way message: nobody waits for an answer, so it is dropped silently.
  const auto callId = static_cast<uint32_t>(message.ReadInt(MSG_CALL_ID));
  if (callId != 0)
    transport->SendMessage(channel, command, TTransportArgs(), callId, true,
                           "Ошибка авторизации"_cp, false);
  // True keeps the connection open, so the peer can still log in after a refused frame.
  return true;
}

void TServerApplication::HandleMessage(int32_t command, TObjMaker& params, TObjMaker* result) {
  switch (command) {
    case kSrvAppErrorSnapshot:
      StoreErrorSnapshot(params.ReadCell(1));
      if (OnClientError) OnClientError();
      break;
    case kSrvAppClock:
      if (result != nullptr) {
        const TDateTime now = Now();
        result->WriteCell(1, CellCreate(CELL_NONE, &now, sizeof(now)));
      }
      break;
    default:
      break;
  }
}

THostInfo TServerApplication::Peer() const {
  THostInfo peer;
  // The connection is asked only when both overrides are empty; with just one set, the other part
  // stays empty.
  if (PeerHostName.empty() && PeerIP.empty()) {
    if (TServCoreTransport* transport = GetServTransport(); transport && transport->Client())
      peer = transport->Client()->GetPeerInfo();
  }
  if (!PeerHostName.empty()) peer.HostName = PeerHostName;
  if (!PeerIP.empty()) peer.IP = PeerIP;
  return peer;
}

std::string TServerApplication::PeerText() const {
  const THostInfo peer = Peer();
  return FolderPart(peer.HostName) + " (" + FolderPart(peer.IP) + ")";
}

std::string TServerApplication::SnapshotFolder() const { return "Errors/" + PeerText(); }

bool TServerApplication::StoreErrorSnapshot(PCell block) {
  if (storedSnapshots_ >= kMaxStoredSnapshots) {
    gServerLog.WriteOrByName(Format(
        "Снимок ошибки клиента %d отброшен: сохранено уже %d"_cp, {ClientNumber, storedSnapshots_}));
    return false;
  }
  // Counted before the block is read, so a snapshot that fails to load or save uses up a place as
  // well.
  ++storedSnapshots_;
  TErrorSnap snap;
  snap.LoadFromBlock(block);
  // The time names the files and selects the log lines. A block without a time leaves 0, a day
  // before 1900, so the server's clock is used then too.
  if (!IsShowableTime(snap.Time)) snap.Time = Now();
  snap.Folder = SnapshotFolder();
  const std::string logFile = GetLogFileName();
  // AddLogTail raises on a missing file; the test lets the snapshot be saved without a log tail
  // instead.
  if (!logFile.empty() && FileExists(logFile)) snap.AddLogTail(logFile, "Server");
  snap.Save();
  return true;
}

TTransactionEngineImpl& TServerApplication::GetEngine() const { return EngineOrGlobal(Engine); }

std::string TServerApplication::GetLogFileName() {
  const std::string name = SysLogFileName();
  // An empty name is returned unexpanded, so callers can still recognise that there is no log.
  return name.empty() ? name : ExpandStartPath(name);
}

// --- TServerSession ------------------------------------------------------------------

TServerSession::TServerSession(TComponent* owner, TTransactionEngineImpl* engine)
    : TCustomSession(owner), engine_(engine) {
  gCurrentSession = this;
  seance_ = std::make_unique<TSCSeance>(engine_);
  group_ = new TDSSrvGroup(this);
  SetDSGroup(group_);
}

TServerSession::~TServerSession() {
  if (gCurrentSession == this) gCurrentSession = nullptr;
  CloseForDestruction();
  // The settings go before the group whose sources they use.
  for (int32_t i = ComponentCount() - 1; i >= 0; --i)
    if (auto* setting = dynamic_cast<TServerSetting*>(Component(i))) delete setting;
  // The base lets go of the group before it is deleted, so it keeps no pointer to freed memory.
  SetDSGroup(nullptr);
  delete group_;
  group_ = nullptr;
  seance_.reset();
}

TTransactionEngineImpl& TServerSession::Engine() const { return EngineOrGlobal(engine_); }

void TServerSession::HandleMessage(int32_t command, TObjMaker& params, TObjMaker*) {
  if (command == kSrvSessionCreateSetting) CreateSetting(params.ReadInt(1));
}

TServerSetting* TServerSession::CreateSetting(int32_t number) {
  if (number <= 0) RaiseError("Неверный номер настройки выбора: "_cp + std::to_string(number));
  auto setting = std::make_unique<TServerSetting>();
  setting->Group = group_;
  setting->SetNumber(number);
  // A number already in use fails here: its channel name is registered.
  setting->SetTransport(Application() != nullptr ? Application()->Transport() : nullptr);
  // Until this point the unique_ptr frees the setting if a step raises; afterwards the session
  // owns it as a component and the pointer is released.
  InsertComponent(setting.get());
  return setting.release();
}

void TServerSession::DoOpen() {
  TCustomSession::DoOpen();
  auto* serverApp = dynamic_cast<TServerApplication*>(Application());
  // Without a server application, as in local mode, the client number is 1.
  seance_->ClientNumber = serverApp != nullptr ? serverApp->ClientNumber : 1;
  if (TCustomTransport* transport = Application() ? Application()->Transport() : nullptr)
    sessionChannel_ = std::make_unique<TTransportConnection>(
        *transport,
        [this](int32_t command, TObjMaker& params, TObjMaker* result) {
          HandleMessage(command, params, result);
        },
        this, "ClSession", "SrvSession");
  // A reopened session keeps its UserAddr and skips the check, which could not be repeated because
  // the password has been cleared.
  if (UserAddr == 0) CheckLogin();
  // Must precede the first Enter, in PublishGlobalVars: the seance builds its context once, from
  // the user and client number it holds then, and keeps it.
  seance_->UserAddr = UserAddr;
  seance_->ReadOnly = IsReadOnlyLogin(LoginInfo.UserName);
  group_->SetGlobalVars(&Vars());
  group_->Seance = seance_.get();
  group_->Engine = engine_;
  PublishGlobalVars();
}

void TServerSession::DoClose() {
  BeforeClose();
  TCustomSession::DoClose();
  sessionChannel_.reset();
}

void TServerSession::CheckLogin() {
  TTransactionEngineImpl& engine = Engine();
  uint32_t ido = 0;
  bool accepted = false;
  // Reads through the engine directly and as user 0, since no user is known yet; entering the
  // seance here would fix its context to user 0.
  engine.BeginRead(0, seance_->ClientNumber);
  try {
    accepted = CheckUserLogin(LoginInfo.UserName, LoginInfo.Password, ido);
  } catch (...) {
    // The failure path clears the password too, so an error in the check doesn't leave it in the
    // session.
    LoginInfo.Password.clear();
    engine.EndRead();
    throw;
  }
  engine.EndRead();
  // The password is needed for nothing after the check.
  LoginInfo.Password.clear();
  // An ido of 0 is refused even if accepted, because UserAddr 0 means "not checked yet".
  if (!accepted || ido == 0) {
    gServerLog.WriteOrByName(Format("Ошибка авторизации пользователя \"%s\" (%s)"_cp,
                                    {LoginInfo.UserName, PeerText()}));
    RaiseError("Ошибка авторизации. Проверьте имя и пароль."_cp);
  }
  UserAddr = ido;
}

std::string TServerSession::PeerText() const {
  auto* app = dynamic_cast<TServerApplication*>(Application());
  return app != nullptr ? app->PeerText() : std::string("local");
}

void TServerSession::PublishGlobalVars() {
  TSCVarList& list = Vars();
  TSCVarTree& tree = list.Tree();
  tree.RemoteName = "ClGlobalVars";
  tree.SetName("SrvGlobalVars");
  tree.SetTransport(Application() ? Application()->Transport() : nullptr);

  // Stands outside the try block: a failed Enter leaves no level open, and a Leave after it would
  // raise the counter error.
  seance_->Enter(false);
  try {
    // Lives inside the try block, so it is gone before either Leave frees the read state it was
    // given.
    TUserDataStore store(seance_->ClientNumber, seance_->ReadState());
    list.LoadUserValues(&store);
  } catch (...) {
    seance_->Leave();
    throw;
  }
  seance_->Leave();

  if (TOMGlobal* global = list.Global != nullptr ? list.Global : OMGlobal()) {
    std::shared_ptr<TOMCustomVar> var;
    while (global->NextVar(var)) {
      // Variables of other classes in the object model are passed over.
      if (!dynamic_cast<TOMGlobalVar*>(var.get())) continue;
      auto addr = std::make_unique<TOMVarAddr>();
      addr->Assign(var->CreateAddr());
      // Variables already listed, for instance by the loading above, are not added twice.
      if (list.Contains(*addr)) continue;
      list.AddVar(std::move(addr));
    }
  }
  list.FlushValues();
}

// --- Thread variables and start-up ---------------------------------------------------

TServerApplication* CurrentServerApplication() { return gCurrentApplication; }
// Takes no ownership; nullptr clears the entry.
void SetCurrentServerApplication(TServerApplication* application) {
  gCurrentApplication = application;
}
TServerSession* CurrentServerSession() { return gCurrentSession; }

TTransactionEngineImpl& EngineOrGlobal(TTransactionEngineImpl* engine) {
  // The global engine is looked up at each call and not stored, so callers follow a change of it.
  if (engine == nullptr) engine = GlobalTransactionEngine();
  if (engine == nullptr) RaiseError("нет ядра транзакций"_cp);
  return *engine;
}

// Case is ignored but the whole name must match: "ReadOnly" counts, "readonly1" does not.
bool IsReadOnlyLogin(std::string_view login) { return AnsiSameText(login, "readonly"); }

void RegisterServer() { gServerLog.Open(); }
void UnregisterServer() { gServerLog.Close(); }

}  // namespace zn
