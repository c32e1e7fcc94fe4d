// What the targets of the server's readers share: an input read as a small program of
// frames and arguments, a start folder of the process's own, and a server application
// whose transport keeps what it sends instead of writing it to a connection.
//
// A frame of an input is either raw bytes (the data of an object cell, as a peer may send
// anything) or a message built from the input: a channel (one of the target's names or
// any text), a command, a call id and reply flag, and parameters. Parameters are children
// of any number from 0 to 7 of any kind: int, bool, text, raw bytes, float, a nested
// object built the same way (three levels at most) or the raw bytes of an object cell.
// Every count and length is bounded by the input, so the work of one input is too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"
#include "session/core/SC_Server.h"
#include "session/transport/CoreTransport.h"

namespace zn::fuzz {

// The input, read from its start; past its end every read answers zeros.
class TInput {
 public:
  TInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return pos_ >= size_; }
  uint8_t U8();
  uint16_t U16();
  int32_t I32();
  double F64();
  // At most count bytes, fewer at the end.
  std::string_view Bytes(std::size_t count);
  // A text of a length byte and its bytes.
  std::string_view Text() { return Bytes(U8()); }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Parameters as described above into the maker's current place.
void WriteArgs(TObjMaker& maker, TInput& in, int depth);

// The next frame of the input; channels are the names a channel byte picks among.
TCellPtr NextFrame(TInput& in, std::span<const std::string_view> channels);

// A new private folder made the start folder (the process's working folder too); it is
// removed when the process ends. Answers its path.
std::string UsePrivateStartFolder();
// Removes the folder's content, keeping the folder.
void ClearFolder(const std::string& folder);
// The names in a folder, sorted; an unreadable folder is a finding.
std::string ListNames(const std::string& folder);

// The server's transport without a connection: every frame it sends must be a sound
// message, and is counted and dropped.
class TKeepingTransport : public TServCoreTransport {
 public:
  int32_t Sent = 0;

 protected:
  void SendFrame(PCell& frame, uint32_t callId) override;
};

// Initialises the application as TServerApplication::Initialize does, with a
// TKeepingTransport as its transport.
void InitializeWithoutConnection(TServerApplication& app);

}  // namespace zn::fuzz
