// The devices' stand-in for a serial port: a terminal device opened through termios.
//
// A port is opened in raw mode (no echo, no line editing, no translation of bytes, 8 data
// bits, no parity, the modem lines ignored) at the baud rate of a rate code. VMIN and
// VTIME are both 0 and the descriptor is non-blocking, so the terminal never waits by
// itself: every read and write waits with poll for at most the time left until the
// caller's deadline. A pseudo-terminal's slave side is such a device as well, which is
// how the tests and the register emulator reach a driver without hardware.
//
// Every call answers its failure instead of raising: false or a negative count, with the
// system's reason in LastError. A port belongs to one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zn {

using TSerialClock = std::chrono::steady_clock;
using TSerialDeadline = TSerialClock::time_point;

// The baud rate of a rate code: 0 2400, 1 4800, 2 9600, 3 19200, 4 38400, 5 57600,
// 6 115200; 0 for a code outside the table.
int32_t BaudOfRateCode(int32_t rateCode);

// Puts an open terminal into the raw mode described above at the baud rate (one of the
// table's); false with errno set when the descriptor is no terminal or refuses.
bool SetRawTerminal(int fd, int32_t baud);

// The milliseconds left until the deadline, 0 once it has passed.
int32_t MillisecondsLeft(TSerialDeadline deadline);

class TSerialPort {
 public:
  TSerialPort() = default;
  TSerialPort(const TSerialPort&) = delete;
  TSerialPort& operator=(const TSerialPort&) = delete;
  ~TSerialPort() { Close(); }

  // Opens the device file (a path of the file system) at the rate of the rate code,
  // closing a port held before; false when the file cannot be opened or is no terminal.
  bool Open(std::string_view osPath, int32_t rateCode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  int32_t RateCode() const { return rateCode_; }

  // Drops the bytes received and not read yet.
  void DiscardInput();
  // Writes every byte before the deadline; false when the time ran out or writing failed.
  bool WriteAll(const uint8_t* data, size_t size, TSerialDeadline deadline);
  // Reads what has come, at most size bytes, waiting until the deadline for the first
  // one: the count (> 0), 0 when nothing came in time, -1 when reading failed.
  int64_t ReadSome(uint8_t* buffer, size_t size, TSerialDeadline deadline);

  // The system's reason of the last failure.
  const std::string& LastError() const { return lastError_; }

 private:
  void Fail(std::string_view what);

  int fd_ = -1;
  std::string path_;
  int32_t rateCode_ = -1;
  std::string lastError_;
};

}  // namespace zn
