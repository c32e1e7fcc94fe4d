/*
 * Moves bytes through a raw, non-blocking terminal device under deadlines that the caller sets.
 * Open turns a rate code into a baud rate, configures the descriptor and stores it only once that
 * has succeeded, so fd_ is either -1 or a configured terminal. WriteAll and ReadSome try the
 * system call first and go to WaitReady only when it makes no progress. Failures leave their text
 * in lastError_, which a later success does not clear.
 */
#include "devices/platform/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zn {

namespace {

struct TRate {
  int32_t Baud;
  speed_t Speed;
};

// By rate code.
constexpr TRate kRates[] = {{2400, B2400},   {4800, B4800},   {9600, B9600},    {19200, B19200},
                            {38400, B38400}, {57600, B57600}, {115200, B115200}};

// B0 doubles as the answer for a rate outside the table, which SetRawTerminal turns into EINVAL.
speed_t SpeedOfBaud(int32_t baud) {
  for (const TRate& r : kRates)
    if (r.Baud == baud) return r.Speed;
  return B0;
}

// Waits until the descriptor is ready for the events or the deadline passed: 1 ready,
// 0 timed out, -1 failed (errno set).
int WaitReady(int fd, short events, TSerialDeadline deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    // The time left is computed anew on each pass, so a poll interrupted by signals does not
    // stretch the wait past the deadline.
    const int rc = poll(&p, 1, MillisecondsLeft(deadline));
    if (rc > 0) {
      // poll reports a bad descriptor as a positive count, not as -1, so it is turned into an
      // error here. POLLERR and POLLHUP still count as ready.
      if ((p.revents & POLLNVAL) != 0) {
        errno = EBADF;
        return -1;
      }
      return 1;
    }
    if (rc == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

int32_t BaudOfRateCode(int32_t rateCode) {
  if (rateCode < 0 || rateCode >= static_cast<int32_t>(std::size(kRates))) return 0;
  return kRates[rateCode].Baud;
}

bool SetRawTerminal(int fd, int32_t baud) {
  const speed_t speed = SpeedOfBaud(baud);
  if (speed == B0) {
    errno = EINVAL;
    return false;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  // cfmakeraw does not touch the stop bits, so CSTOPB is cleared here to get one.
  t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB);
  // The terminal never waits by itself: the caller polls with its own bound.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

int32_t MillisecondsLeft(TSerialDeadline deadline) {
  // Rounded up: with 0.3 ms left the answer is 1, not 0, so a wait does not end before its
  // deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TSerialClock::now());
  if (left.count() <= 0) return 0;
  if (left.count() > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(left.count());
}

bool TSerialPort::Open(std::string_view osPath, int32_t rateCode) {
  Close();
  const int32_t baud = BaudOfRateCode(rateCode);
  if (baud == 0) {
    lastError_ = "rate code " + std::to_string(rateCode) + " is outside the table";
    return false;
  }
  const std::string path(osPath);
  int fd = -1;
  do {
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Fail("open " + path);
    return false;
  }
  if (!SetRawTerminal(fd, baud)) {
    // close may overwrite errno, and Fail reads it, so the cause is kept across the call.
    const int err = errno;
    close(fd);
    errno = err;
    Fail("raw mode of " + path);
    return false;
  }
  fd_ = fd;
  path_ = path;
  rateCode_ = rateCode;
  // A failed flush leaves only its text in lastError_; Open still succeeds.
  DiscardInput();
  return true;
}

void TSerialPort::Close() {
  if (fd_ < 0) return;
  // A close interrupted by a signal has closed the descriptor on Linux all the same.
  if (close(fd_) != 0 && errno != EINTR) Fail("close " + path_);
  fd_ = -1;
  path_.clear();
  rateCode_ = -1;
}

void TSerialPort::DiscardInput() {
  if (fd_ >= 0 && tcflush(fd_, TCIFLUSH) != 0) Fail("flush " + path_);
}

bool TSerialPort::WriteAll(const uint8_t* data, size_t size, TSerialDeadline deadline) {
  if (fd_ < 0) {
    lastError_ = "the port is not open";
    return false;
  }
  size_t done = 0;
  while (done < size) {
    // A write may take only part: if 4 of 10 bytes go, done is 4 and the next pass offers the
    // other 6.
    const ssize_t n = write(fd_, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      Fail("write " + path_);
      return false;
    }
    const int ready = WaitReady(fd_, POLLOUT, deadline);
    if (ready < 0) {
      Fail("poll " + path_);
      return false;
    }
    if (ready == 0) {
      lastError_ = "write " + path_ + ": timed out";
      return false;
    }
  }
  return true;
}

int64_t TSerialPort::ReadSome(uint8_t* buffer, size_t size, TSerialDeadline deadline) {
  if (fd_ < 0) {
    lastError_ = "the port is not open";
    return -1;
  }
  while (true) {
    const ssize_t n = read(fd_, buffer, size);
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      Fail("read " + path_);
      return -1;
    }
    // Nothing there (with VMIN 0 a read of an idle terminal answers 0 as well).
    if (MillisecondsLeft(deadline) == 0) return 0;
    const int ready = WaitReady(fd_, POLLIN, deadline);
    if (ready < 0) {
      Fail("poll " + path_);
      return -1;
    }
    if (ready == 0) return 0;
    // A hang-up without data would wake poll for ever: read once more, then report it.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN)) == 0 && (p.revents & POLLHUP) != 0) {
      lastError_ = "read " + path_ + ": the line was hung up";
      return -1;
    }
  }
}

void TSerialPort::Fail(std::string_view what) {
  // Read first, because building the string may allocate and change errno.
  const int err = errno;
  lastError_ = std::string(what) + ": " + std::strerror(err);
}

}  // namespace zn
