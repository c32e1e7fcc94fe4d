// The transport's frame reader, as it reads what a peer sends on a connection.
//
// The bytes go into one end of a socket pair, which is closed after them; the reader of
// the other end takes one frame after another. Each frame is checked as a message as the
// channel transports check it (the first one refused ends the connection, as there);
// each message is then dispatched with an echo handler on its channel and given to a
// waiting call as its reply (the call's id is the frame's). Nothing may crash or hang,
// and no allocation may pass the 8 MB frame limit (run.sh gives this target a malloc
// limit of 16 MB).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>

#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"
#include "fuzz/FuzzSupport.h"
#include "session/transport/SessionTransport.h"
#include "session/transport/SockTransport.h"
#include "session/transport/Transport.h"

using namespace zn;

namespace {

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

void UseMessage(PCell frame) {
  TObjMaker view;
  view.SetObj(frame);
  const std::string channel = view.ReadStr(MSG_CHANNEL);
  const uint32_t callId = static_cast<uint32_t>(view.ReadInt(MSG_CALL_ID));
  view.SetObj(nullptr);

  TFuzzTransport dispatching;
  dispatching.ReplyErrors = true;
  dispatching.RegisterHandler(channel, Echo, nullptr);
  fuzz::Try([&] { dispatching.Dispatch(frame); });

  TFuzzTransport calling;
  calling.LastCallId = callId - 1;  // the next call takes the frame's id (0 becomes 1)
  calling.Queue(CellCopy(frame));
  fuzz::Try([&] {
    TObjMaker& result = calling.Call(channel, 1, {});
    fuzz::Expect(result.ChildCount(0) >= 0, "a result tree to read");
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  InitializeSessionTransport();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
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
    fuzz::Try([&] {
      while (PCell read = reader.ReadFrame()) {
        TCellPtr frame(read);
        fuzz::Expect(CellGetSize(frame.get()) <= CELL_MAX_SIZE, "a frame within the cell limit");
        if (!CheckMessageFrame(frame.get()).empty()) break;
        UseMessage(frame.get());
      }
    });
    reader.Disconnect();
  }
  writer.join();
  return 0;
}
