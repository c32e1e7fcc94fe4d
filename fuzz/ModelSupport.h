// What the targets of the object model's readers share: the layers up to the script
// language started once per process as a program starts them (the functionals' registry
// included, which metadata needs to make its functionals), a root script context that
// holds only the SYSTEM unit, and a small declaration of atomic types, one for each
// atom class that values are kept in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn::fuzz {

// Starts the foundation (Start), the layers up to the script language and the root
// context, once per process.
void StartModel();

// The atom classes of stored values, in a fixed order; ClassAt takes any number.
inline constexpr int32_t kAtomClassCount = 10;
const TAtomClass& ClassAt(uint32_t n);

// An atomic type of the shared declaration per atom class (same order as ClassAt), kept
// until the process ends.
TType* TypeOfClass(uint32_t n);

// The input's bytes as text, one byte a character.
inline std::string_view TextOf(const uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Reads the input from the front: a byte, or 0 once it is used up.
class TInputReader {
 public:
  TInputReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t Int16() { return static_cast<int16_t>(Byte() | (Byte() << 8)); }
  // The next n bytes (fewer at the end) as text.
  std::string_view Text(std::size_t n) {
    const std::size_t take = n < size_ - at_ ? n : size_ - at_;
    std::string_view text(reinterpret_cast<const char*>(data_ + at_), take);
    at_ += take;
    return text;
  }
  // Up to the next byte 0 (which is skipped), or the rest.
  std::string_view Field() {
    std::size_t end = at_;
    while (end < size_ && data_[end] != 0) ++end;
    std::string_view text(reinterpret_cast<const char*>(data_ + at_), end - at_);
    at_ = end < size_ ? end + 1 : end;
    return text;
  }
  std::string_view Rest() { return Text(size_ - at_); }
  bool AtEnd() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace zn::fuzz
