// The service plug-ins under a client session of the headless backend: the data parts'
// fixture (session host, scripted dialogs, standard skin) with a plug-in of the test made
// for its application and freed before the application goes.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "controls/platform/Application.h"
#include "session/core/SC_Plugins.h"
#include "shell/tests/DataPartFixture.h"

namespace zn::testing {

class ServiceTest : public DataPartTest {
 protected:
  void TearDown() override {
    plugins_.clear();
    Pump();
    DataPartTest::TearDown();
  }

  // A plug-in of the class for the fixture's application, kept until the test ends.
  template <typename T>
  T& MakePlugin() {
    plugins_.push_back(TCoreCustomPlugin::CreateForApp(T::StaticClass(), *app_));
    auto* plugin = dynamic_cast<T*>(plugins_.back().get());
    EXPECT_NE(plugin, nullptr);
    return *plugin;
  }

  std::vector<std::unique_ptr<TCoreCustomPlugin>> plugins_;
};

}  // namespace zn::testing
