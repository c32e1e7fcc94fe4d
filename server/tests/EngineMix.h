// An engine's side of the server's talk for tests and the soak program: a client transport
// on a loop of its own, the login as the built-in "admin" (no password set), and the calls
// of the mix, each checked against the reply it must get.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/MainLoop.h"
#include "session/core/SC_Server.h"
#include "session/transport/CoreTransport.h"
#include "shell/login/DP_Login.h"

namespace zn::test {

struct TRaised {
  std::string Message;
  bool UserError = false;
};
template <typename F>
TRaised Raised(F&& body) {
  try {
    body();
  } catch (const EZnException& e) {
    return {e.what(), e.UserError};
  } catch (const std::exception& e) {
    return {e.what(), false};
  }
  return {};
}

// A client transport whose loop's window procedure hands the network messages to it.
struct TEngineClient {
  TMainLoop Loop;
  TClientCoreTransport Transport{nullptr, &Loop};

  TEngineClient() {
    Loop.SetWindowProc([this](TLoopMessage& m) {
      bool handled = false;
      Transport.HandleWindowMessage(m, handled);
    });
  }
  TObjMaker& Call(std::string_view channel, int32_t command,
                  std::initializer_list<TMakerArg> args) {
    return Transport.Call(channel, command, args);
  }
  TObjMaker& Authorize(std::string_view user, std::string_view password) {
    return Call("TAppLoginPlugin", kLoginAuthorize, {user, password, kLoginBuildStamp});
  }
  // Authorizes as "admin" and starts its session.
  void LogIn() {
    const int32_t ido = Authorize("admin", "").ReadInt(1);
    Call("TAppLoginPlugin", kLoginStartSession, {"admin", "", kLoginKindAdmin, ido});
  }
};

// What is wrong with one call of the mix; empty when its reply was right.
enum class TMixCall { Clock, UnknownChannel, WrongPassword };
inline std::string CheckedCall(TEngineClient& client, TMixCall kind) {
  try {
    switch (kind) {
      case TMixCall::Clock: {
        PCell cell = client.Call("SrvApp", kSrvAppClock, {}).ReadCell(1);
        if (cell == nullptr || CellGetDataSize(cell) != 8) return "clock: no 8-byte cell";
        double server = 0;
        std::memcpy(&server, CellGetData(cell), 8);
        if (std::fabs(server - Now()) * 86400.0 > 1.0) return "clock: more than 1 s off";
        return {};
      }
      case TMixCall::UnknownChannel:
        if (client.Call("NoSuchChannel", 1, {}).ReadCell(1) != nullptr)
          return "unknown channel: a reply that is not empty";
        return {};
      case TMixCall::WrongPassword: {
        const TRaised refused = Raised([&] { client.Authorize("admin", "wrong"); });
        if (refused.Message != "Ошибка авторизации"_cp) return "wrong password: " + refused.Message;
        return {};
      }
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return "unknown call";
}

// The i-th call (from 1) of the mix: clock and unknown channel in turn, a wrong-password
// login every wrongLoginEvery calls (0: none).
inline TMixCall MixCallAt(int64_t i, int32_t wrongLoginEvery) {
  if (wrongLoginEvery > 0 && i % wrongLoginEvery == 0) return TMixCall::WrongPassword;
  return i % 2 == 0 ? TMixCall::UnknownChannel : TMixCall::Clock;
}

}  // namespace zn::test
