// The console protocol's messages, shared by the server's console thread and the console
// program.
//
// A console connects to the server's port and says the hello "console" (a STR frame);
// every later frame in both directions is one message, a packed cell object:
//
//   child  cell  content
//   1      INT   message code (below)
//   2      NODE  the parameters, children 1, 2, ... in order
//
// A parameter that is missing reads as 0, false or the empty text.
//
//   code  from     parameters                      answer
//   1     console  1 STR user name, 2 STR password 2
//   2     server   1 BOOL login accepted           -
//   3     console  -                               4
//   4     server   1 client list block (below)     -
//   5     console  1 INT client number (slot)      -
//   6     console  -                               7
//   7     server   1 options block (ServerOptions.h)
//   8     console  1 options block                 -
//
// Client list block: child 1 INT the capacity of the client table; child 2 NODE with one
// child per slot in use, at the slot's number (1 .. capacity), nothing at a free slot.
// Each slot child is a NODE:
//
//   1 STR host    2 STR IP    3 FLOAT connect time (days since 1899-12-30)
//   4 INT frames received    5 INT bytes received    6 INT frames sent
//   7 INT bytes sent    8 INT reported errors    9 INT server errors
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"

namespace zn {

inline constexpr std::string_view kConsoleHello = "console";

inline constexpr int32_t kConsoleLogin = 1;
inline constexpr int32_t kConsoleLoginAnswer = 2;
inline constexpr int32_t kConsoleGetClients = 3;
inline constexpr int32_t kConsoleClients = 4;
inline constexpr int32_t kConsoleDisconnectClient = 5;
inline constexpr int32_t kConsoleGetOptions = 6;
inline constexpr int32_t kConsoleOptions = 7;
inline constexpr int32_t kConsoleSetOptions = 8;

inline constexpr int32_t kConsoleMsgCode = 1;
inline constexpr int32_t kConsoleMsgParams = 2;

// A new packed message of the code with the arguments as its parameters: an integer
// becomes an INT cell, a boolean a BOOL cell (true stored as -1), a text a STR cell, a
// cell (a cell object) is stored as it is and taken over. Any other kind raises
// "Неподдерживаемый тип параметра" before anything is made; the cell arguments are freed
// then.
PCell MakeConsoleMessage(int32_t code, std::span<const TMakerArg> args);
inline PCell MakeConsoleMessage(int32_t code, std::initializer_list<TMakerArg> args) {
  return MakeConsoleMessage(code, std::span<const TMakerArg>(args.begin(), args.size()));
}

// Empty when the frame can be read as a message: a sound packed cell object whose root is
// a NODE with an INT code at child 1; else what is wrong with it. A frame from a peer is
// checked before anything reads it.
std::string CheckConsoleFrame(PCell frame);

// A reader over a checked message frame (not taken over): Code, and the parameters at
// Params() (the maker stands on child 2). A code that is not INT raises the cell's error.
class TConsoleMessageReader {
 public:
  explicit TConsoleMessageReader(PCell frame);
  int32_t Code() const { return code_; }
  TObjMaker& Params() { return *maker_; }

 private:
  std::unique_ptr<TObjMaker> maker_;
  int32_t code_ = 0;
};

// One slot of the client list.
struct TConsoleClient {
  int32_t Slot = 0;
  std::string Host;
  std::string IP;
  double ConnectTime = 0;
  int32_t ReceivedFrames = 0;
  int32_t ReceivedBytes = 0;
  int32_t SentFrames = 0;
  int32_t SentBytes = 0;
  int32_t ReportedErrors = 0;
  int32_t ServerErrors = 0;
};

// A new packed client list block; each client at its slot (1 .. capacity; others raise
// "Неверный ClientID").
PCell MakeClientListBlock(int32_t capacity, const std::vector<TConsoleClient>& clients);
// The clients of a block (not taken over) in slot order; answers the capacity. Raises the
// cell's error for a child of another type.
int32_t ReadClientListBlock(PCell block, std::vector<TConsoleClient>& clients);

}  // namespace zn
