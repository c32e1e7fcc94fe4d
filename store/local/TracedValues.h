// Traced values: named statistics that the data services publish for inspection. Each
// value has a name and a text; groups nest them into a tree under one process-wide root
// group, "Глобальная группа", which `RegisterTracedValues` makes and
// `UnregisterTracedValues` frees.
//
// A group's text is one line per item: the item's name directly followed by its text,
// then a line break (CR LF). Refresh lets values that mirror live counters copy the
// current numbers in; a group refreshes its items in order.
//
// The tree is built at start-up and read afterwards; it has no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zn {

class TTracedValue {
 public:
  TTracedValue() = default;
  virtual ~TTracedValue() = default;
  TTracedValue(const TTracedValue&) = delete;
  TTracedValue& operator=(const TTracedValue&) = delete;

  virtual void SetName(std::string_view name) = 0;
  virtual void GetName(std::string& text) const = 0;
  virtual void GetText(std::string& text) const = 0;
  virtual void Refresh() {}
};

class TNamedTracedValue : public TTracedValue {
 public:
  explicit TNamedTracedValue(std::string_view name) : name_(name) {}

  void SetName(std::string_view name) override { name_ = name; }
  void GetName(std::string& text) const override { text = name_; }

 private:
  std::string name_;
};

class TIntegerTracedValue : public TNamedTracedValue {
 public:
  TIntegerTracedValue(std::string_view name, int32_t value)
      : TNamedTracedValue(name), Value(value) {}

  // The value in decimal.
  void GetText(std::string& text) const override;

  int32_t Value;
};

class TTracedValueGroup : public TNamedTracedValue {
 public:
  using TNamedTracedValue::TNamedTracedValue;

  void GetText(std::string& text) const override;
  void Refresh() override;

  // The group owns the item from now on; answers it.
  TTracedValue* Add(std::unique_ptr<TTracedValue> item);
  TIntegerTracedValue* AddInteger(std::string_view name, int32_t value);
  // nil, or an item the group does not hold, changes nothing; otherwise the item is taken
  // out and freed.
  void Remove(TTracedValue* item);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // 1-based; an index outside 1..Count raises EListError.
  TTracedValue& Items(int32_t index) const;

 private:
  std::vector<std::unique_ptr<TTracedValue>> items_;
};

// The root group; raises EZnException while the unit is not registered.
TTracedValueGroup& GlobalTracedGroup();

void RegisterTracedValues();
void UnregisterTracedValues();

}  // namespace zn
