// The server application's frames from a peer, before and after the login: the login
// gate in HandleFrame, the transport's check and dispatch behind it, and the application
// channel's commands (2 stores an error snapshot from the peer's block, 3 answers the
// clock).
//
// An input is a flags byte (1: the login gate is set, 2: the application channel is open,
// as after a session started), the number of the frame after which a login passes, the
// peer's host name and address (texts), then up to 16 frames (see ServerSupport.h). A
// test channel "Probe" and the application channel must never be reached while the
// application is not authorized; every reply must be a sound message; snapshots may
// land only in the peer's folder under "Errors" of the start folder, which is emptied
// after each input. Nothing may crash, hang or leave a cell block behind.
#include <memory>
#include <string>

#include "fuzz/DataSourceSupport.h"
#include "fuzz/ServerSupport.h"
#include "session/core/SC_Server.h"
#include "session/transport/Transport.h"

using namespace zn;

namespace {

constexpr int kMaxFrames = 16;
constexpr std::string_view kChannels[] = {"SrvApp", "Probe", "TAppLoginPlugin", "SrvSession"};

std::string gStart;

// After the input: nothing but the peer's snapshot folder, holding at most the two files
// of each stored snapshot.
void CheckFiles(const TServerApplication& app) {
  const std::string top = fuzz::ListNames(gStart);
  if (top.empty()) return;
  fuzz::Expect(top == "Errors\n", "only the snapshot folder in the start folder");
  const std::string peers = fuzz::ListNames(gStart + "/Errors");
  const std::string leaf = app.SnapshotFolder().substr(std::string("Errors/").size());
  fuzz::Expect(peers.empty() || peers == leaf + "\n", "only the peer's snapshot folder");
  if (peers.empty()) return;
  const std::string files = fuzz::ListNames(gStart + "/Errors/" + leaf);
  size_t count = 0;
  for (char c : files) count += c == '\n' ? 1 : 0;
  fuzz::Expect(count <= 2 * static_cast<size_t>(app.StoredSnapshots()),
               "two files a stored snapshot");
}

void RunInput(fuzz::TInput& in) {
  const uint8_t flags = in.U8();
  const int loginAfter = in.U8();
  TServerApplication app;
  fuzz::InitializeWithoutConnection(app);
  app.PeerHostName = in.Text();
  app.PeerIP = in.Text();
  if ((flags & 1) != 0) app.SetLoginGate("TAppLoginPlugin", 2);
  app.Transport()->RegisterHandler(
      "Probe",
      [&](int32_t, TObjMaker&, TObjMaker*) {
        fuzz::Expect(app.IsAuthorized(), "no handler before the login");
      },
      nullptr);
  std::unique_ptr<TTransportConnection> appChannel;
  if ((flags & 2) != 0)
    appChannel = std::make_unique<TTransportConnection>(
        *app.Transport(),
        [&](int32_t command, TObjMaker& params, TObjMaker* result) {
          fuzz::Expect(app.IsAuthorized(), "no application command before the login");
          app.HandleMessage(command, params, result);
        },
        &app, "ClApp", "SrvApp");
  for (int i = 0; i < kMaxFrames && !in.AtEnd(); ++i) {
    TCellPtr frame = fuzz::NextFrame(in, kChannels);
    bool open = true;
    fuzz::Try([&] { open = app.HandleFrame(frame.get()); });
    (void)app.TakeLoginPause();
    if (!open) break;
    if (i + 1 == loginAfter) app.LoginPassed();
  }
  appChannel.reset();
  app.Transport()->UnregisterHandler("Probe");
  CheckFiles(app);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartLayers();
  gStart = fuzz::UsePrivateStartFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    fuzz::TCellBalance balance;
    fuzz::TInput in(data, size);
    RunInput(in);
  }
  fuzz::ClearFolder(gStart);
  return 0;
}
