#pragma once

// Runs a closing step when the scope is left, also when it is left by an exception. A
// failure of the closing step while another exception is already on its way is dropped:
// the first failure is the one that passes on.

#include <exception>
#include <utility>

namespace zn {

template <typename F>
class TScopeExit {
 public:
  explicit TScopeExit(F f) : f_(std::move(f)) {}
  ~TScopeExit() noexcept(false) {
    if (std::uncaught_exceptions() > count_) {
      try {
        f_();
      } catch (...) {
        // The first failure passes on.
      }
    } else {
      f_();
    }
  }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  F f_;
  int count_ = std::uncaught_exceptions();
};

}  // namespace zn
