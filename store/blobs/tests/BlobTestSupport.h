// What the blob stores' tests share.
#pragma once

#include <string_view>

#include "store/blobs/ZnBlobStore.h"

namespace zn::test {

// A value of the text, valid to the end of the full expression.
struct ValueOf {
  explicit ValueOf(std::string_view text) { value.SetAsString(text); }
  operator const TZnBlobValue&() const { return value; }
  TZnBlobValue value;
};

}  // namespace zn::test
