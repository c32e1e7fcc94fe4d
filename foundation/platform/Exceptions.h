// The base error class and the general error classes that the runtime raises.
//
// `Exception` carries a message (CP1251 text) and a help context. The system's own error,
// `EZnException`, derives from it (foundation/Errors.h); the classes below are those of
// the runtime layer itself: conversions, streams and files, lists, the silent abort.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace zn {

class Exception : public std::exception {
 public:
  explicit Exception(std::string_view message) : message_(message) {}
  Exception(std::string_view message, int32_t helpContext)
      : message_(message), HelpContext(helpContext) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string_view message) { message_ = message; }

 private:
  std::string message_;

 public:
  int32_t HelpContext = 0;
};

#define ZN_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {             \
   public:                               \
    using Base::Base;                    \
  }

// Bad text for a number, a date or a format.
ZN_DECLARE_EXCEPTION(EConvertError, Exception);
// Streams and files. The open and create errors name the file and the reason.
ZN_DECLARE_EXCEPTION(EStreamError, Exception);
ZN_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
ZN_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
ZN_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
ZN_DECLARE_EXCEPTION(EReadError, EStreamError);
ZN_DECLARE_EXCEPTION(EWriteError, EStreamError);
// An operating-system call failed; the message holds the system's reason.
ZN_DECLARE_EXCEPTION(EOSError, Exception);
// Index out of bounds and misuse of the list classes.
ZN_DECLARE_EXCEPTION(EListError, Exception);
// Misuse of an object (an operation not allowed in its state).
ZN_DECLARE_EXCEPTION(EInvalidOperation, Exception);
// An object taken as a class it is not an instance of.
class EInvalidCast : public Exception {
 public:
  EInvalidCast() : Exception("Invalid class typecast") {}
  using Exception::Exception;
};
// A method or class operation that a class declares without a body was called (the
// class, or the descendant the call reached, does not define it).
class EAbstractError : public Exception {
 public:
  EAbstractError() : Exception("Abstract Error") {}
  using Exception::Exception;
};
// A file operation failed as a whole (a folder tree not removed, a file not deleted).
ZN_DECLARE_EXCEPTION(EInOutError, Exception);

// The silent abort: it ends the current action and is never shown to the user.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  using Exception::Exception;
};

// Raises the silent abort.
[[noreturn]] void Abort();
// Raises EOSError for errno (or the given code) with the system's text, prefixed by
// the text when it is not empty.
[[noreturn]] void RaiseLastOSError(std::string_view text = {});
[[noreturn]] void RaiseOSError(int code, std::string_view text = {});
// The system's text for an errno code, in CP1251.
std::string SysErrorMessage(int code);

}  // namespace zn
