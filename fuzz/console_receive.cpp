// The console's receive path over what a server may send: the bytes go into one end of a
// socket pair, closed after them; the console's client (TAsyncTransportClient) receives
// from the other end on its own thread, sorts the frames (101 dropped, 102 to a waiting
// call, other cell objects queued) and hands the queued ones to its loop, which runs on
// this thread until the end of the connection is reported.
//
// The first input byte is the id of a call that waits for its answer. Every frame
// delivered must be a cell object, the disconnection must be reported exactly once, and
// nothing may crash, hang or leave a cell block behind.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "console/ZnTransportAsync.h"
#include "foundation/Cells.h"
#include "foundation/platform/MainLoop.h"
#include "fuzz/FuzzSupport.h"
#include "session/transport/AppSignals.h"
#include "session/transport/SessionTransport.h"
#include "session/transport/SockTransport.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  InitializeSessionTransport();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::TCellBalance balance;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  const int32_t callId = data[0];
  ++data;
  --size;
  {
    TMainLoop loop;
    TAppSignals signals(loop);
    TTransportClient transport;
    transport.KeepAliveOn = false;
    transport.Attach(fds[0]);
    int disconnects = 0;
    {
      TAsyncTransportClient client(signals);
      client.OnFrame = [](PCell frame) {
        fuzz::Expect(CellGetType(frame) >= CELL_OBJECT, "a delivered frame is a cell object");
      };
      client.OnDisconnect = [&] { ++disconnects; };
      client.SetTransport(&transport);
      fuzz::Expect(client.ReceiveThread() != nullptr, "the receive thread runs");
      client.ReceiveThread()->AddWaitingCall(callId);
      std::thread writer([&] {
        size_t sent = 0;
        while (sent < size) {
          const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
          if (n <= 0) break;  // the reader ended the connection
          sent += static_cast<size_t>(n);
        }
        ::close(fds[1]);
      });
      // The loop runs until the end is reported; the receive thread ends at the peer's
      // close or at the first stream it cannot read.
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (disconnects == 0) {
        fuzz::Expect(std::chrono::steady_clock::now() < bound, "the end reported in time");
        loop.HandleMessage(50);
      }
      writer.join();
      PCell answer = client.ReceiveThread() ? client.ReceiveThread()->WaitForCall(callId, 0)
                                            : nullptr;
      CellFree(answer);
      loop.ProcessMessages();
      client.SetTransport(nullptr);
    }
    fuzz::Expect(disconnects == 1, "one disconnection reported");
    loop.ProcessMessages();
  }
  return 0;
}
