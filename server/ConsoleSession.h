// The server's side of one console connection: the login state and the handling of each
// message (ConsoleMessages.h), over what the console may reach of the server.
//
// 1 logs in (or, answered false, out again); 3, 5, 6 and 8 act only while logged in; any
// other code, and those before a login, change nothing and are not answered. A message
// whose parameters are of the wrong cell types raises from Handle before anything is
// answered or changed, and the caller drops it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Cells.h"

namespace zn {

// What a console connection reaches of the server.
class TConsoleServer {
 public:
  virtual ~TConsoleServer() = default;
  // Whether the user may administer the server.
  virtual bool CheckLogin(const std::string& user, const std::string& password) = 0;
  // A new client list block of the slots in use.
  virtual PCell ClientList() = 0;
  // Ends the connection of a slot in use; nothing for a free one. Raises "Неверный
  // ClientID" for 0 or a number above the capacity.
  virtual void DisconnectClient(int32_t slot) = 0;
  // A new options block; nil when the server has no options (not started).
  virtual PCell SaveOptions() = 0;
  // Reads the block (not taken over) into the options; nothing without options.
  virtual void LoadOptions(PCell block) = 0;
};

class TConsoleSession {
 public:
  // send gets each answer (a packed message, the caller's to free afterwards).
  TConsoleSession(TConsoleServer& server, std::function<void(PCell message)> send)
      : server_(server), send_(std::move(send)) {}

  // Handles one message frame that CheckConsoleFrame found sound (the frame stays the
  // caller's).
  void Handle(PCell frame);
  bool LoggedIn() const { return loggedIn_; }
  // True once after a login that was refused: the connection waits before its next read.
  bool TakeLoginPause() {
    const bool pause = loginPause_;
    loginPause_ = false;
    return pause;
  }

 private:
  void Answer(PCell message);

  TConsoleServer& server_;
  std::function<void(PCell message)> send_;
  bool loggedIn_ = false;
  bool loginPause_ = false;
};

}  // namespace zn
