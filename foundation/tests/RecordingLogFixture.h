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

// The recording library, bound as the system log's library, so that a test sees every
// line its code writes and the arguments of InitSysLog.
class LogRecorder {
 public:
  // Loads the library and makes it the one the next InitSysLog binds; the log is left
  // uninitialised.
  void Start() {
    std::string path = ExpandExePath("libznlogrec.so");
    handle_ = ::dlopen(ToOsPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    reset_ = reinterpret_cast<TRecResetFn>(::dlsym(handle_, "RecReset"));
    initCalls_ = reinterpret_cast<TRecCountFn>(::dlsym(handle_, "RecInitCalls"));
    shutdownCalls_ = reinterpret_cast<TRecCountFn>(::dlsym(handle_, "RecShutdownCalls"));
    writeCount_ = reinterpret_cast<TRecCountFn>(::dlsym(handle_, "RecWriteCount"));
    lastInit_ = reinterpret_cast<TRecLastInitFn>(::dlsym(handle_, "RecLastInit"));
    writeAt_ = reinterpret_cast<TRecWriteAtFn>(::dlsym(handle_, "RecWriteAt"));
    ASSERT_TRUE(reset_ && initCalls_ && shutdownCalls_ && writeCount_ && lastInit_ && writeAt_);
    ResetSysLogForTests();
    SetSysLogLibraryForTests(path);
    reset_(1);
  }
  // Shuts the log down and unbinds the library.
  void Stop() {
    DoneSysLog();
    ResetSysLogForTests();
    SetSysLogLibraryForTests("");
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
  }
  // Forgets the recorded calls; LogInitialize answers initResult from now on.
  void Reset(int32_t initResult = 1) { reset_(initResult); }

  int32_t InitCalls() const { return initCalls_(); }
  int32_t ShutdownCalls() const { return shutdownCalls_(); }
  int32_t WriteCount() const { return writeCount_(); }
  // The flags of the last LogInitialize (-1: none) with its file and collector address.
  int32_t LastInit(std::string* file = nullptr, std::string* collector = nullptr) const {
    char f[1024] = {}, c[256] = {};
    int32_t flags = lastInit_(f, sizeof f, c, sizeof c);
    if (file) *file = f;
    if (collector) *collector = c;
    return flags;
  }
  std::vector<TWrite> Writes() const {
    std::vector<TWrite> all;
    for (int32_t i = 0; i < writeCount_(); ++i) {
      char channel[128] = {}, line[1024] = {};
      int32_t level = writeAt_(i, channel, sizeof channel, line, sizeof line);
      all.push_back({channel, level, line});
    }
    return all;
  }
  // The lines written to one channel, in order.
  std::vector<std::string> Lines(std::string_view channel) const {
    std::vector<std::string> lines;
    for (const TWrite& w : Writes())
      if (w.channel == channel) lines.push_back(w.line);
    return lines;
  }

 private:
  void* handle_ = nullptr;
  TRecResetFn reset_ = nullptr;
  TRecCountFn initCalls_ = nullptr, shutdownCalls_ = nullptr, writeCount_ = nullptr;
  TRecLastInitFn lastInit_ = nullptr;
  TRecWriteAtFn writeAt_ = nullptr;
};

// A fixture with the recording library bound; the debug helpers are switched off again
// afterwards.
class SysLogTest : public ::testing::Test {
 protected:
  void SetUp() override { rec_.Start(); }
  void TearDown() override {
    rec_.Stop();
    UnregisterDebugStack();
    UnregisterDebugSymbols();
  }

  int32_t LastFlags(std::string* file = nullptr, std::string* collector = nullptr) {
    return rec_.LastInit(file, collector);
  }
  std::vector<TWrite> Writes() { return rec_.Writes(); }

  LogRecorder rec_;
};

}  // namespace zn::test
