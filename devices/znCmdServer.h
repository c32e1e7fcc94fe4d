// The device command client: sends a list of adapter commands (znAdapterCustom.h) to a
// device server over TCP in one request and takes the list back with the results
// filled in.
//
// Each call opens its own connection with the transport's TCP client, sends one frame
// (no hello before it), reads one frame and closes the connection. The frames are the
// transport's: one packed value block each.
//
// `TCmd`, the message:              `TCmdBodyTodevice`, the body of code 3:
//   child  cell  content               child  cell  content
//   1      INT   code                  1      STR   device name
//   2      cell  body (a copy)         2      cell  the command-list block (a copy)
//   3      STR   text
//
// The request is a `TCmd` of code 3 with an empty text whose body names the device and
// holds the list; the reply must be a `TCmd` of code 3 whose body holds the same
// commands with their results (its device name is not looked at). The wait for the
// reply is bounded by the setting devices\CmdServerTimeout (milliseconds, default
// kCmdServerTimeoutMs, enough for the slowest report a register prints); past it the
// connection is closed and the call fails with the transport's time-out text "Не
// дождались ответа". While it waits, the transport sends its keep-alives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Cells.h"

namespace zn {

class TZnAdapterCommand;
class TZnAdapterCommands;

// The code of a message that carries commands to a device.
inline constexpr int32_t kCmdToDevice = 3;
// The default bound of the wait for a device server's reply.
inline constexpr int32_t kCmdServerTimeoutMs = 180000;

class TCmd {
 public:
  // Takes the body over.
  TCmd(int32_t code, std::string_view text, PCell body);
  TCmd(const TCmd&) = delete;
  TCmd& operator=(const TCmd&) = delete;

  // Reads a message from its block, which stays the caller's (a block from outside is
  // checked by the caller first). Raises EZnException for a block that is no message.
  static std::unique_ptr<TCmd> CreateFromBlock(PCell block);
  // A new packed block; the caller owns it.
  PCell SaveToBlock() const;

  PCell Body() const { return body_.get(); }
  // Replaces the body (taken over), freeing the old one.
  void SetBody(PCell body) { body_.reset(body); }

  int32_t Code = 0;
  std::string Text;

 private:
  TCellPtr body_;
};

class TCmdBodyTodevice {
 public:
  // Takes the body over.
  TCmdBodyTodevice(std::string_view deviceName, PCell body);
  TCmdBodyTodevice(const TCmdBodyTodevice&) = delete;
  TCmdBodyTodevice& operator=(const TCmdBodyTodevice&) = delete;

  static std::unique_ptr<TCmdBodyTodevice> CreateFromBlock(PCell block);
  PCell SaveToBlock() const;

  // A new body block naming the device and holding a copy of the command-list block.
  static PCell Pack(std::string_view deviceName, PCell commandList);
  // A copy of the command-list block inside the body block; nil when there is none.
  // Raises EZnException when the body, or the list in it, is no value block.
  static PCell UnpackBody(PCell body);

  PCell Body() const { return body_.get(); }

  std::string DeviceName;

 private:
  TCellPtr body_;
};

// Sends the list to the device server at host (a host:port text overrides the port) and
// replaces its commands by those of the reply. With check, the first returned command
// whose result is not 0 raises EZnException "%d: %s" of its result and result text.
// Transport failures pass out as the transport raises them; a reply of another code
// raises "Неизвестный код команды в ответе сервера: %d" (0 when the server closed the
// connection without a reply).
void ExecuteDeviceCommands(std::string_view host, int32_t port, std::string_view deviceName,
                           bool check, TZnAdapterCommands& commands);
// Executes one command remotely: the command takes over the result, the result text and
// every field of the returned one. A reply that does not hold exactly one command of the
// command's class raises "Команда не выполнена сервером.".
void ExecuteDeviceCommand(std::string_view host, int32_t port, std::string_view deviceName,
                          TZnAdapterCommand& command);

// The period of the keep-alives a waiting call sends; tests shorten it (0: the
// transport's own).
void SetDeviceClientKeepAliveForTests(uint32_t ms);

// Start-up of the unit: its log channel "znCmdServer".
void RegisterZnCmdServer();
void UnregisterZnCmdServer();

}  // namespace zn
