// The thread of one console connection (hello "console"): it reads the console's messages
// and answers them (ConsoleSession.h) over the server's client table, options and login.
//
// The thread takes no slot of the client table. It reads with the frame time-out of the
// settings ("server\frame_timeout_ms"); a frame the stream cannot carry ends the
// connection with a log line, a frame that is no sound message is dropped with one, and a
// message that fails while it is handled (parameters of the wrong types, a client number
// out of range) is dropped without an answer; the next one is read either way. After a
// refused login the thread waits kLoginPauseMs before it reads on, as an engine's
// connection does. Its end is logged "Поток console завершился".
//
// Locks: the client list and the disconnection take the table lock alone, the options
// messages the options lock alone. A disconnected client's thread is stopped and freed
// through the thread registry after the table lock is released (TClientThreads::
// StopThread, by its serial number read under that lock), so it is freed exactly once
// even when it ends on its own at the same moment.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "foundation/ObjectMaker.h"
#include "foundation/platform/Rtti.h"
#include "server/ConsoleSession.h"
#include "server/ServerListener.h"

namespace zn {

class TConsoleThread : public TClientThreadCustom, public TObject {
  ZN_CLASS(TConsoleThread, TObject)

 public:
  TConsoleThread() = default;
  // Stops the thread and waits for it first: Execute uses this object's members.
  ~TConsoleThread() override;

  // Builds one message (MakeConsoleMessage) and sends it on the connection; an argument of
  // an unsupported kind raises "Неподдерживаемый тип параметра" and nothing is sent.
  void Send(int32_t code, std::span<const TMakerArg> args);
  void Send(int32_t code, std::initializer_list<TMakerArg> args) {
    Send(code, std::span<const TMakerArg>(args.begin(), args.size()));
  }
  bool LoggedIn() const { return loggedIn_.load(); }

 protected:
  void Execute() override;

 private:
  void ReadLoop(TConsoleSession& session);
  void Pause(int32_t ms);

  std::atomic<bool> loggedIn_{false};
};

// The server as a console reaches it: the starter's login check, the client table, the
// thread registry and ServOpts.
std::unique_ptr<TConsoleServer> MakeStarterConsoleServer();

// Whether the user may administer the server: the system's login check passes and the
// name is the built-in "admin" or, in lower case, "administrator". The users are read
// under the starter's request lock (shared), inside a read transaction; while the data
// layer is not up the answer is false (logged).
bool CheckConsoleLogin(const std::string& user, const std::string& password);

// Registers the "console" connect plug-in.
void RegisterConsoleConnectPlugin();

// The unit's start-up: the channel "ConsoleThread" and the connect plug-in.
void RegisterConsoleThread();
void UnregisterConsoleThread();

}  // namespace zn
