// The window layer of the form tests for grid tests whose fixture is a store fixture: a
// form test started and stopped by hand around the store's set-up.
#pragma once

#include "controls/forms/tests/FormFixture.h"

namespace zn::test {

class TGridWindows : public zn::testing::FormTest {
 public:
  void TestBody() override {}
  void Start() { SetUp(); }
  void Stop() { TearDown(); }
  using FormTest::Backend;
  using FormTest::Desktop;
  using FormTest::Key;
  using FormTest::Pump;
};

}  // namespace zn::test
