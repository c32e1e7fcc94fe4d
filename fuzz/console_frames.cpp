// The server's handling of a console's frames after the hello "console": each frame is
// checked as a message (CheckConsoleFrame) and, when sound, handled by a console session
// (TConsoleSession) over a server of the test's own, exactly as the console thread does,
// with its refusals dropped and the next frame read.
//
// An input is up to 32 frames; a frame is raw bytes (the data of a cell object, or of a
// cell of another type) or a message built from the input: child 1 a code (an INT from 0
// to 9, or a parameter of any other kind), child 2 the parameters (ServerSupport.h
// WriteArgs). The server accepts the login "admin" / "pw" and holds three clients. Every
// answer must be a sound message of an answer code with a readable block; a client may be
// disconnected only in range and only after a login; an options block that loads must
// leave the options readable. Nothing may crash, hang or leave a cell block behind.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "fuzz/DataSourceSupport.h"
#include "fuzz/ServerSupport.h"
#include "server/ConsoleMessages.h"
#include "server/ConsoleSession.h"
#include "server/ServerOptions.h"

using namespace zn;

namespace {

constexpr int kMaxFrames = 32;
constexpr int32_t kCapacity = 20;

class TFuzzConsoleServer : public TConsoleServer {
 public:
  bool CheckLogin(const std::string& user, const std::string& password) override {
    return user == "admin" && password == "pw";
  }
  PCell ClientList() override {
    std::vector<TConsoleClient> clients;
    for (int32_t slot : used_) {
      TConsoleClient client;
      client.Slot = slot;
      client.Host = "host";
      client.IP = "127.0.0.1";
      clients.push_back(client);
    }
    return MakeClientListBlock(kCapacity, clients);
  }
  void DisconnectClient(int32_t slot) override {
    if (slot < 1 || slot > kCapacity) RaiseError("Неверный ClientID"_cp);
    used_.erase(slot);
  }
  PCell SaveOptions() override {
    options_.Lock();
    PCell block = nullptr;
    fuzz::Try([&] { block = options_.SaveToBlock(); });
    options_.Unlock();
    fuzz::Expect(block != nullptr, "the options saved");
    return block;
  }
  void LoadOptions(PCell block) override {
    options_.Lock();
    try {
      options_.LoadFromBlock(block);
    } catch (...) {
      options_.Unlock();
      throw;
    }
    options_.Unlock();
  }

  std::set<int32_t> used_{2, 5, 20};
  TServerOptions options_;
};

// An answer of the session: a sound message of an answer code whose block reads.
void CheckAnswer(PCell message) {
  fuzz::Expect(CheckConsoleFrame(message).empty(), "an answer is a sound message");
  TConsoleMessageReader reader(message);
  const int32_t code = reader.Code();
  fuzz::Expect(code == kConsoleLoginAnswer || code == kConsoleClients || code == kConsoleOptions,
               "an answer code");
  if (code == kConsoleClients) {
    std::vector<TConsoleClient> clients;
    const bool read = fuzz::Try([&] { ReadClientListBlock(reader.Params().ReadObj(1), clients); });
    fuzz::Expect(read, "the client list block reads");
  } else if (code == kConsoleOptions) {
    TServerOptions options;
    const bool read = fuzz::Try([&] { options.LoadFromBlock(reader.Params().ReadObj(1)); });
    fuzz::Expect(read, "the options block reads");
  }
}

// A parameter of a kind other than INT for the code's place.
void WriteOddCode(TObjMaker& maker, fuzz::TInput& in) {
  switch (in.U8() % 3) {
    case 0:
      maker.WriteStr(kConsoleMsgCode, in.Text());
      break;
    case 1:
      maker.WriteFloat(kConsoleMsgCode, in.F64());
      break;
    default: {
      const std::string_view raw = in.Bytes(in.U8());
      maker.WriteCell(kConsoleMsgCode,
                      CellCreate(CELL_NONE, raw.data(), static_cast<int32_t>(raw.size())));
      break;
    }
  }
}

TCellPtr NextConsoleFrame(fuzz::TInput& in) {
  const uint8_t kind = in.U8();
  if (kind % 8 == 0) {
    const std::string_view raw = in.Bytes(in.U16());
    const uint8_t type = (kind & 0x10) != 0 ? CELL_STR : CELL_OBJECT;
    return TCellPtr(CellCreate(type, raw.data(), static_cast<int32_t>(raw.size())));
  }
  std::unique_ptr<TObjMaker> message = TObjMaker::CreateNew();
  if (kind % 8 == 1)
    WriteOddCode(*message, in);
  else
    message->WriteInt(kConsoleMsgCode, in.U8() % 10);
  {
    TMakerLevel params(*message, kConsoleMsgParams);
    fuzz::WriteArgs(*message, in, 0);
  }
  return TCellPtr(message->ExtractObj(true));
}

void RunInput(fuzz::TInput& in) {
  TFuzzConsoleServer server;
  TConsoleSession session(server, [](PCell message) { CheckAnswer(message); });
  for (int i = 0; i < kMaxFrames && !in.AtEnd(); ++i) {
    TCellPtr frame = NextConsoleFrame(in);
    const std::set<int32_t> before = server.used_;
    const bool loggedIn = session.LoggedIn();
    if (CheckConsoleFrame(frame.get()).empty()) fuzz::Try([&] { session.Handle(frame.get()); });
    (void)session.TakeLoginPause();
    fuzz::Expect(loggedIn || server.used_ == before, "no client disconnected before a login");
    server.options_.Lock();
    PCell saved = nullptr;
    fuzz::Try([&] { saved = server.options_.SaveToBlock(); });
    server.options_.Unlock();
    fuzz::Expect(saved != nullptr, "the options stay readable");
    CellFree(saved);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartLayers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  fuzz::TInput in(data, size);
  RunInput(in);
  return 0;
}
