// A console's end of a connection to the server, for the tests that speak the console
// protocol.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "server/ConsoleMessages.h"
#include "session/transport/SockTransport.h"

namespace zn::test {

// A console's end of the connection, read synchronously.
class TConsolePeer {
 public:
  TConsolePeer(uint16_t port, std::string_view hello = kConsoleHello) {
    connection_.StepMs = 50;
    connection_.Connect("127.0.0.1:" + std::to_string(port));
    TCellPtr text(StrToCell(hello));
    connection_.SendFrame(text.get());
  }
  void Send(int32_t code, std::initializer_list<TMakerArg> args) {
    TCellPtr message(MakeConsoleMessage(code, args));
    connection_.SendFrame(message.get());
  }
  void SendCell(PCell cell) {
    TCellPtr owned(cell);
    connection_.SendFrame(owned.get());
  }
  // The next message within the bound; nil when none came.
  TCellPtr Read(int32_t ms = 20000) {
    PCell frame = nullptr;
    connection_.ReadFrameWithin(ms, frame);
    return TCellPtr(frame);
  }
  // The code of the next message; 0 when none came.
  int32_t NextCode() {
    TCellPtr frame = Read();
    return frame ? TConsoleMessageReader(frame.get()).Code() : 0;
  }
  // The answer to a login.
  bool LogIn(std::string_view user, std::string_view password) {
    Send(kConsoleLogin, {user, password});
    TCellPtr answer = Read();
    EXPECT_NE(answer, nullptr);
    if (!answer) return false;
    TConsoleMessageReader reader(answer.get());
    EXPECT_EQ(reader.Code(), kConsoleLoginAnswer);
    return reader.Params().ReadBool(1);
  }
  TTransportClient& Connection() { return connection_; }

 private:
  TTransportClient connection_;
};

}  // namespace zn::test
