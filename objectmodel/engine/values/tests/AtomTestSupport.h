// Helpers shared by the tests of the engine's values: the library's start-up around the
// whole program, raw data as hexadecimal text and the messages of raised errors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Errors.h"
#include "foundation/Foundation.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/engine/values/EngineValues.h"
#include "objectmodel/engine/values/omAtomValues.h"

namespace zn::test {

// The foundation and the values library are started once for the test program, on its
// main thread, as a program starts them.
class EngineValuesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeFoundation();
    InitializeEngineValues();
  }
  void TearDown() override {
    FinalizeEngineValues();
    FinalizeFoundation();
  }
};

// The raw data of an atom as "44 42 0B 00" (upper-case pairs); empty for no data.
inline std::string RawHex(const TAtomValue* atom) {
  const uint8_t* data = static_cast<const uint8_t*>(TAtomValue::SafeData(atom));
  const int32_t size = TAtomValue::SafeDataSize(atom);
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (int32_t i = 0; i < size; ++i) {
    if (i > 0) text += ' ';
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

// What f raises: the message of an EZnException as the foundation's ErrorOf gives it,
// "<Class> message" for an error of the runtime, "<no error>" when it returns.
inline std::string RaisedBy(const std::function<void()>& f) {
  try {
    return ErrorOf(f);
  } catch (const EConvertError& e) {
    return "<EConvertError> " + e.Message();
  } catch (const EInvalidCast& e) {
    return "<EInvalidCast> " + e.Message();
  } catch (const Exception& e) {
    return "<Exception> " + e.Message();
  }
}

}  // namespace zn::test
