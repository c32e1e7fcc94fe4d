// Named counters of the object service's statistics: the cache's memory and blocks, the
// cell table's dynamic cells, the writer's operations. Each counter has a name, the name
// of the group it is shown in, and an atomic 32-bit value, so any thread may change it.
// (The data engine has a work counter of the same class name in zn::dataengine.)
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zn::counters {

class TCounter {
 public:
  TCounter(std::string_view group, std::string_view name, int32_t value)
      : Group(group), Name(name), value_(value) {}
  TCounter(const TCounter&) = delete;
  TCounter& operator=(const TCounter&) = delete;
  virtual ~TCounter() = default;

  virtual int32_t Value() const { return value_.load(); }
  // Answers the previous value.
  virtual int32_t SetValue(int32_t value) { return value_.exchange(value); }
  // "<name> = <value>".
  virtual std::string GetText() const;
  // Answer the previous value.
  virtual int32_t Add(int32_t delta) { return value_.fetch_add(delta); }
  virtual int32_t Sub(int32_t delta) { return value_.fetch_sub(delta); }

  const std::string Group;
  const std::string Name;

 private:
  std::atomic<int32_t> value_;
};

std::unique_ptr<TCounter> NewCounter(std::string_view name, std::string_view group,
                                     int32_t value);

}  // namespace zn::counters
