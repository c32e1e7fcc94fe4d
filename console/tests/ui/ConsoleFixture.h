// The console's tests: the dialogs' fixture in a folder of its own with the registry open,
// the application's signals made, and the user's configuration folder ($XDG_CONFIG_HOME)
// pointed at "config" in that folder, put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "controls/forms/tests/DialogFixture.h"
#include "controls/images/ZnStandartSkin.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/FoundationEnvironment.h"
#include "foundation/tests/TestSupport.h"
#include "session/transport/AppSignals.h"

namespace zn::testing {

class ConsoleTest : public DialogTestOn<StoredFormTest> {
 protected:
  void SetUp() override {
    DialogTestOn<StoredFormTest>::SetUp();
    // The console's dialogs hold group boxes, which paint with the standard skin's tools.
    SkinManager().SetSkin(std::make_unique<TSkinStandart>());
    dir_ = GetCurrentDir();
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
    ASSERT_EQ(::setenv("XDG_CONFIG_HOME", ToOsPath(Path("config")).c_str(), 1), 0);
    RegisterAppSignals();
  }
  void TearDown() override {
    UnregisterAppSignals();
    if (oldConfig_) {
      ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    DialogTestOn<StoredFormTest>::TearDown();
  }

  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  std::string Ini() const { return Path("halvane.ini"); }
  std::string FileText(std::string_view name) const {
    if (!FileExists(Path(name))) return {};
    const std::vector<uint8_t> bytes = zn::test::FileBytes(Path(name));
    return std::string(bytes.begin(), bytes.end());
  }
  void SetFileText(std::string_view name, std::string_view text) {
    zn::test::WriteBytes(Path(name), std::vector<uint8_t>(text.begin(), text.end()));
  }

  std::string dir_;

 private:
  std::optional<std::string> oldConfig_;
};

}  // namespace zn::testing
