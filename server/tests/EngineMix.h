// An engine's side of the server's talk for tests and the soak program: a client transport
// on a loop of its own, the login as the built-in "admin" (no password set), a client data
// source on the users' class (its twin made by the connection's server session), and the
// calls of the mix, each checked against the reply it must get.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omUsers.h"
#include "session/core/SC_Server.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/transport/CoreTransport.h"
#include "shell/login/DP_Login.h"

namespace zn::test {

// A client transport whose loop's window procedure hands the network messages to it.
// The data-source group goes before the transport it calls through.
struct TEngineClient {
  TMainLoop Loop;
  TClientCoreTransport Transport{nullptr, &Loop};
  std::unique_ptr<TDSClGroup> Group;
  // The group's source on the users' class; nil until OpenUsersList.
  TClDataSource* Users = nullptr;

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
  // After LogIn: the group on the transport and its source on the users' class, whose
  // twin the server session makes (command 100).
  void OpenUsersList(int32_t userClassIdt) {
    Group = std::make_unique<TDSClGroup>();
    Group->Sources().Owning = true;
    Group->SetTransport(&Transport);
    Users = Group->AddSource();
    Users->SetClassAddr(std::make_unique<TOMTypeAddr>(userClassIdt));
    Users->SetIsList(true);
    Users->SetRowCount(10);  // a window that holds the whole list
  }
};

// The objects of the rows of the users list's last selection into the set; false when a
// row has none.
inline bool AddUserRows(TClDataSource& users, std::set<uint32_t>& objects) {
  TDSSelection& selection = users.Selection();
  for (int32_t i = 0; i < selection.RowCount(); ++i) {
    TOMDObjAddr* addr = selection.GetRow(i).Main().ObjAddr();
    if (addr == nullptr) return false;
    objects.insert(addr->GetDataAddr().GetIdo());
  }
  return true;
}

// What is wrong with a re-query of the users list: one full re-query (command 102) from
// the first object must bring a new selection whose window (wider than the list) holds
// exactly the four built-in users.
inline std::string CheckedUsersRequery(TEngineClient& client) {
  if (client.Users == nullptr) return "users list: not open";
  TClDataSource& users = *client.Users;
  std::set<uint32_t> objects;
  const int32_t selections = users.SelectionCount;
  users.Move(TDSMoveParam::ToEnd, -1);
  users.Requery(true);
  if (users.SelectionCount == selections) return "users list: no selection in the reply";
  if (!AddUserRows(users, objects)) return "users list: a row without an object";
  if (users.Selection().RowCount() != kBuiltinUserCount ||
      objects.size() != static_cast<size_t>(kBuiltinUserCount) || objects.count(0) != 0)
    return "users list: " + std::to_string(objects.size()) + " objects in " +
           std::to_string(users.Selection().RowCount()) + " rows, not the four users";
  return {};
}

// What is wrong with one call of the mix; empty when its reply was right.
enum class TMixCall { Clock, UnknownChannel, UsersList, WrongPassword };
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
      case TMixCall::UsersList:
        return CheckedUsersRequery(client);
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

// The i-th call (from 1) of the mix: rounds of clock, unknown channel and users list, a
// wrong-password login every wrongLoginEvery calls (0: none) in place of the round's call.
inline TMixCall MixCallAt(int64_t i, int32_t wrongLoginEvery) {
  if (wrongLoginEvery > 0 && i % wrongLoginEvery == 0) return TMixCall::WrongPassword;
  static constexpr TMixCall kRound[] = {TMixCall::Clock, TMixCall::UnknownChannel,
                                        TMixCall::UsersList};
  return kRound[(i - 1) % 3];
}

}  // namespace zn::test
