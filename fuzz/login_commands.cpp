// The login plug-in's server half, called as the transport calls it, with a message's
// parameters from the input: 2 (authorization), 3 (session start), 6 (the store's touch),
// 8 (a chunk of an update file) and 9 (the metadata check), and any other code.
//
// No transaction engine runs, so 2, 3, 6 and 9 end in their refusals; the application's
// login must never pass then. Code 8 reads from a small start folder of the target's own:
// "client/update" and "client/init" hold files without the byte EE, and files outside
// them ("secret.bin" in the start folder, "client/outside.bin") hold only EE bytes. A
// chunk that is answered must be exactly the length asked, hold no EE byte, and come
// from a name without a parent-folder step; the folder must be as it was after each
// input. An input is up to 16 commands: a byte picking the code, a byte choosing typed
// parameters (each of the code's own kind, names picked from a table) or any parameters
// (ServerSupport.h), and whether the message is a call.
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/platform/FileSystem.h"
#include "fuzz/DataSourceSupport.h"
#include "fuzz/ServerSupport.h"
#include "session/core/SC_Server.h"
#include "session/transport/Transport.h"
#include "shell/login/DP_Login.h"

using namespace zn;

namespace {

constexpr int kMaxCommands = 16;
constexpr int32_t kCodes[] = {kLoginAuthorize, kLoginStartSession, kLoginTouchStore,
                              kLoginReadUpdateChunk, kLoginCheckMetadata};
constexpr std::string_view kNames[] = {
    "a.bin", "sub/b.bin", "sub\\b.bin", "c.bin", "empty.bin", "sub", ".", "../secret.bin",
    "..\\..\\secret.bin", "sub/../../outside.bin", "/etc/passwd", "C:\\x", "a.bin/..", ""};

std::string gStart;
std::string gLayout;

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(gStart + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  fuzz::Expect(static_cast<bool>(out), "a file of the folder written");
}

std::vector<uint8_t> Pattern(size_t size, uint8_t first) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((first + i) % 0xE0);
  return bytes;
}

std::string Layout() {
  return fuzz::ListNames(gStart) + fuzz::ListNames(gStart + "/client") +
         fuzz::ListNames(gStart + "/client/update") + fuzz::ListNames(gStart + "/client/init");
}

void MakeFolder() {
  for (const char* folder : {"client", "client/update", "client/update/sub", "client/init"})
    fuzz::Expect(CreateDir(gStart + "/" + folder), "a folder made");
  WriteFile("client/update/a.bin", Pattern(300, 0));
  WriteFile("client/update/sub/b.bin", Pattern(50, 7));
  WriteFile("client/update/empty.bin", {});
  WriteFile("client/init/c.bin", Pattern(10, 3));
  WriteFile("secret.bin", std::vector<uint8_t>(64, 0xEE));
  WriteFile("client/outside.bin", std::vector<uint8_t>(64, 0xEE));
  gLayout = Layout();
}

int32_t Number(fuzz::TInput& in) {
  switch (in.U8() % 3) {
    case 0:
      return in.U8();
    case 1:
      return in.U16();
    default:
      return in.I32();
  }
}

void WriteTyped(TObjMaker& params, int32_t code, fuzz::TInput& in) {
  switch (code) {
    case kLoginAuthorize:
    case kLoginStartSession:
      params.WriteStr(1, in.Text());
      params.WriteStr(2, in.Text());
      params.WriteInt(3, Number(in));
      if (code == kLoginStartSession) params.WriteInt(4, Number(in));
      break;
    case kLoginReadUpdateChunk: {
      params.WriteBool(1, (in.U8() & 1) != 0);
      const size_t pick = in.U8() % (std::size(kNames) + 1);
      params.WriteStr(2, pick < std::size(kNames) ? kNames[pick] : in.Text());
      params.WriteInt(3, Number(in));
      params.WriteInt(4, Number(in));
      break;
    }
    case kLoginCheckMetadata:
      params.WriteStr(1, in.Text());
      params.WriteStr(2, in.Text());
      break;
    default:
      break;
  }
}

// Whether a name has no parent-folder step and is not absolute.
bool LexicallyInside(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (part == "..") return false;
      part.clear();
    } else {
      part += name[i];
    }
  }
  return true;
}

void CheckChunk(TObjMaker& request, TObjMaker& result) {
  PCell chunk = result.GetCell(1);
  fuzz::Expect(CellGetType(chunk) == CELL_NONE, "a chunk is a raw cell");
  fuzz::Expect(CellGetDataSize(chunk) == request.ReadInt(4), "a chunk of the length asked");
  const uint8_t* bytes = CellGetData(chunk);
  fuzz::Expect(std::find(bytes, bytes + CellGetDataSize(chunk), 0xEE) == bytes + CellGetDataSize(chunk),
               "a chunk from inside the update folders");
  fuzz::Expect(LexicallyInside(request.ReadStr(2)), "a chunk only for a name inside");
}

void RunCommand(TServerApplication& app, TAppLoginPlugin& plugin, fuzz::TInput& in) {
  const uint8_t pick = in.U8();
  const int32_t code = pick < 250 ? kCodes[pick % std::size(kCodes)] : static_cast<int8_t>(in.U8());
  const uint8_t mode = in.U8();
  std::unique_ptr<TObjMaker> message = TObjMaker::CreateNew();
  message->WriteStr(MSG_CHANNEL, "TAppLoginPlugin");
  message->WriteInt(MSG_COMMAND, code);
  {
    TMakerLevel params(*message, MSG_PARAMS);
    if ((mode & 1) != 0)
      WriteTyped(*message, code, in);
    else
      fuzz::WriteArgs(*message, in, 0);
  }
  TCellPtr frame(message->ExtractObj(true));
  // A frame the transport refuses reaches no handler.
  if (!CheckMessageFrame(frame.get()).empty()) return;
  TObjMaker request;
  request.SetObj(frame.get());
  TMakerLevel params(request, MSG_PARAMS);
  std::unique_ptr<TObjMaker> result = (mode & 2) != 0 ? TObjMaker::CreateNew() : nullptr;
  const bool answered = fuzz::Try([&] { plugin.HandleCommand(code, request, result.get()); });
  if (answered && result && code == kLoginReadUpdateChunk) CheckChunk(request, *result);
  fuzz::Expect(!app.IsAuthorized(), "no login passes without an engine");
  fuzz::Expect(app.GetSession() == nullptr, "no session starts without an engine");
  (void)app.TakeLoginPause();
}

void RunInput(fuzz::TInput& in) {
  TServerApplication app;
  app.PeerHostName = "peer";
  app.PeerIP = "127.0.0.1";
  fuzz::InitializeWithoutConnection(app);
  auto* plugin = dynamic_cast<TAppLoginPlugin*>(app.FindPlugin(TAppLoginPlugin::StaticClass()));
  fuzz::Expect(plugin != nullptr, "the login plug-in made");
  fuzz::Expect(!app.IsAuthorized(), "the plug-in sets the login gate");
  for (int i = 0; i < kMaxCommands && !in.AtEnd(); ++i) RunCommand(app, *plugin, in);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartLayers();
  RegisterDPLogin();
  gStart = fuzz::UsePrivateStartFolder();
  MakeFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    fuzz::TCellBalance balance;
    fuzz::TInput in(data, size);
    RunInput(in);
  }
  fuzz::Expect(Layout() == gLayout, "the start folder as it was");
  return 0;
}
