// A fixture that binds the recording logging library (libznlogrec.so, beside the test
// program) through the log loader's test path and reads back what reached it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/DebugStack.h"
#include "foundation/DebugSymbols.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/tests/logrec/RecordingLog.h"

namespace zn::test {

struct TWrite {
  std::string channel;
  int32_t level;
  std::string line;
};

// The recording library, bound through the loader's test path and queried directly.
class SysLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ExpandExePath("libznlogrec.so");
    handle_ = ::dlopen(ToOsPath(path_).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    reset_ = reinterpret_cast<TRecResetFn>(::dlsym(handle_, "RecReset"));
    initCalls_ = reinterpret_cast<TRecCountFn>(::dlsym(handle_, "RecInitCalls"));
    shutdownCalls_ = reinterpret_cast<TRecCountFn>(::dlsym(handle_, "RecShutdownCalls"));
    writeCount_ = reinterpret_cast<TRecCountFn>(::dlsym(handle_, "RecWriteCount"));
    lastInit_ = reinterpret_cast<TRecLastInitFn>(::dlsym(handle_, "RecLastInit"));
    writeAt_ = reinterpret_cast<TRecWriteAtFn>(::dlsym(handle_, "RecWriteAt"));
    ASSERT_TRUE(reset_ && initCalls_ && shutdownCalls_ && writeCount_ && lastInit_ && writeAt_);
    ResetSysLogForTests();
    SetSysLogLibraryForTests(path_);
    reset_(1);
  }
  void TearDown() override {
    DoneSysLog();
    ResetSysLogForTests();
    SetSysLogLibraryForTests("");
    UnregisterDebugStack();
    UnregisterDebugSymbols();
    if (handle_) ::dlclose(handle_);
  }

  int32_t LastFlags(std::string* file = nullptr, std::string* collector = nullptr) {
    char f[512] = {}, c[128] = {};
    int32_t flags = lastInit_(f, sizeof f, c, sizeof c);
    if (file) *file = f;
    if (collector) *collector = c;
    return flags;
  }
  std::vector<TWrite> Writes() {
    std::vector<TWrite> all;
    for (int32_t i = 0; i < writeCount_(); ++i) {
      char ch[128] = {}, line[512] = {};
      int32_t level = writeAt_(i, ch, sizeof ch, line, sizeof line);
      all.push_back({ch, level, line});
    }
    return all;
  }

  std::string path_;
  void* handle_ = nullptr;
  TRecResetFn reset_ = nullptr;
  TRecCountFn initCalls_ = nullptr, shutdownCalls_ = nullptr, writeCount_ = nullptr;
  TRecLastInitFn lastInit_ = nullptr;
  TRecWriteAtFn writeAt_ = nullptr;
};

}  // namespace zn::test
