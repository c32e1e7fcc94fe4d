// libFuzzer target: arbitrary bytes as what a peer sends on a connection.
//
// The bytes go into one end of a socket pair, which is closed after them; the frame
// reader of the transport reads the other end. Every frame it returns is checked as a
// message as the channel transports check it (the first one refused ends the
// connection, as there); each message is then
//   - dispatched, with an echo handler registered on its channel, and
//   - given to a waiting call as its reply (the call's id is the frame's).
// Nothing may crash or hang, and nothing may allocate past the 8 MB frame limit (run it
// with a malloc limit: -malloc_limit_mb=64).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <thread>

#include "foundation/Cells.h"
#include "foundation/Foundation.h"
#include "foundation/ObjectMaker.h"
#include "session/transport/SessionTransport.h"
#include "session/transport/SockTransport.h"
#include "session/transport/Transport.h"
#include "session/transport/platform/Sockets.h"

namespace {

using namespace zn;

// A transport whose sends go nowhere and whose waiting call receives the queued frames.
class TFuzzTransport : public TCustomTransport {
 public:
  ~TFuzzTransport() override {
    for (PCell f : incoming_) CellFree(f);
  }
  void Queue(PCell frame) { incoming_.push_back(frame); }

 protected:
  void SendFrame(PCell&, uint32_t) override {}
  PCell ReceiveFrame() override {
    if (incoming_.empty()) return nullptr;
    PCell f = incoming_.front();
    incoming_.pop_front();
    return f;
  }

 private:
  std::deque<PCell> incoming_;
};

void Echo(int32_t, TObjMaker& params, TObjMaker* result) {
  if (result) params.CopyTo(0, *result, 0);
}

void UseFrame(PCell frame) {
  TObjMaker view;
  view.SetObj(frame);
  const std::string channel = view.ReadStr(MSG_CHANNEL);
  const uint32_t callId = static_cast<uint32_t>(view.ReadInt(MSG_CALL_ID));
  view.SetObj(nullptr);

  TFuzzTransport dispatching;
  dispatching.ReplyErrors = true;
  dispatching.RegisterHandler(channel, Echo, nullptr);
  try {
    dispatching.Dispatch(frame);
  } catch (const std::exception&) {
    // The system's refusals of a damaged message are expected here.
  }

  TFuzzTransport calling;
  calling.LastCallId = callId - 1;  // the next call takes the frame's id (0 becomes 1)
  calling.Queue(CellCopy(frame));
  try {
    TObjMaker& result = calling.Call(channel, 1, {});
    (void)result.ChildCount(0);
  } catch (const std::exception&) {
    // An error reply, or no reply among the frames ("Разрыв соединения").
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    InitializeFoundation();
    InitializeSessionTransport();
    return true;
  }();
  (void)started;

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  std::thread writer([&] {
    size_t sent = 0;
    while (sent < size) {
      const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) break;  // the reader ended the connection
      sent += static_cast<size_t>(n);
    }
    ::close(fds[1]);
  });
  {
    TTransportClient reader;
    reader.KeepAliveOn = false;
    reader.Attach(fds[0]);
    try {
      while (PCell read = reader.ReadFrame()) {
        TCellPtr frame(read);
        if (!CheckMessageFrame(frame.get()).empty()) break;
        UseFrame(frame.get());
      }
    } catch (const std::exception&) {
      // A failed receive is a transport error, as on a real connection.
    }
    reader.Disconnect();
  }
  writer.join();
  return 0;
}
