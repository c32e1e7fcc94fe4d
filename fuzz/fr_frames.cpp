// The frame readers of both ends of the fiscal register's serial line: the bytes are
// fed to a frame reader as the register (requests) and the driver (replies) receive
// them, and every payload it finds, and the input itself as one payload, is read as a
// request and as a reply. A request that reads is answered by an emulated register
// (its logic alone, no line), and its reply must encode; whatever reads must encode
// again to the same payload. Nothing may crash or hang, and the reader holds no more
// than one frame's bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "devices/FREmulator.h"
#include "devices/FRProtocol.h"
#include "fuzz/FuzzSupport.h"

using namespace zn;

namespace {

// The payload part of a whole frame.
std::vector<uint8_t> PayloadOf(const std::vector<uint8_t>& frame) {
  return std::vector<uint8_t>(frame.begin() + 3, frame.end() - 2);
}

void ReadPayload(std::span<const uint8_t> payload, TFREmulator& emulator) {
  TFRRequest request;
  if (DecodeFRRequest(payload, request)) {
    fuzz::Expect(PayloadOf(EncodeFRRequest(request)) == std::vector<uint8_t>(payload.begin(), payload.end()),
                 "a request that reads encodes to the same payload");
    const TFRReply reply = emulator.Handle(request);
    std::vector<uint8_t> answer;
    fuzz::Expect(fuzz::Try([&] { answer = EncodeFRReply(reply); }), "the register's reply encodes");
    TFRReply back;
    fuzz::Expect(DecodeFRReply(PayloadOf(answer), back), "the register's reply reads");
  }
  TFRReply reply;
  if (DecodeFRReply(payload, reply)) {
    fuzz::Expect(PayloadOf(EncodeFRReply(reply)) == std::vector<uint8_t>(payload.begin(), payload.end()),
                 "a reply that reads encodes to the same payload");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFREmulator emulator;
  ReadPayload(std::span<const uint8_t>(data, size), emulator);
  TFRFrameReader reader;
  for (size_t i = 0; i < size; ++i) {
    if (reader.Feed(data[i]) != TFRFrameReader::TFeed::Frame) continue;
    fuzz::Expect(reader.Payload().size() >= 1 && reader.Payload().size() <= kFRMaxPayload,
                 "a payload within the frame limits");
    const std::vector<uint8_t> payload(reader.Payload().begin(), reader.Payload().end());
    ReadPayload(payload, emulator);
  }
  return 0;
}
