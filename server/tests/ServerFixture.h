// A start folder of its own for the server: small store settings and a loopback port in
// its "config.ini", its registry open, and (unless a test asks for bare data) a store
// that one designer data start and stop prepared, so that a server start finds its
// metadata.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/FileUtils.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/ZnRegistry.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "server/tests/PreparedStore.h"

namespace zn::test {

class ServerFolderTest : public SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    dir_ = CreatePrivateTempFile("", "srv", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    oldStart_ = GetStartDir();
    ASSERT_TRUE(SetCurrentDir(dir_));
    RememberStartDir();
    WriteSettings("");
    ASSERT_TRUE(ZnRegOpenFile("zn.znr", 0));
    InitSysLog(0, "test.log", "");
  }
  void TearDown() override {
    if (DataStarter()->IsStarted()) DataStarter()->Stop(false);
    ZnRegCloseFile();
    UnregisterAppConfig();
    RegisterAppConfig();
    SetCurrentDir(oldStart_);
    RememberStartDir();
    SysLogTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
  }

  // The "config.ini" of the folder: small store settings, then the extra lines; the
  // configuration is loaded again.
  void WriteSettings(std::string_view extra) {
    std::string ini(kSmallStoreSettings);
    ini += extra;
    WriteBytes(Path("config.ini"), std::vector<uint8_t>(ini.begin(), ini.end()));
    UnregisterAppConfig();
    RegisterAppConfig();
  }
  // The store of the folder, with its metadata: a designer start and stop.
  void PrepareStore() { userClassIdt_ = PrepareStoreHere(); }
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  std::vector<std::string> Lines(std::string_view channel) { return rec_.Lines(channel); }

  std::string dir_, oldStart_;
  // The users' class of the prepared store's metadata; 0 before PrepareStore.
  int32_t userClassIdt_ = 0;
};

}  // namespace zn::test
