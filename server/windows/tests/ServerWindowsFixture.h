// The server's windows on the headless backend: the dialogs' fixture (the desktop as the
// application's main form, steps inside modal runs) with the log read back through the
// recording logging library, and the process's client table put back as it was made.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/forms/tests/DialogFixture.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "session/core/ClientTable.h"

namespace zn::testing {

class ServerWindowsTest : public DialogTest {
 protected:
  static constexpr std::string_view kTitle = "ZnHost / Учёт";

  void SetUp() override {
    rec_.Start();
    InitSysLog(0, "test.log", "");
    DialogTest::SetUp();
  }
  void TearDown() override {
    DialogTest::TearDown();
    ClientTable()->Lock();
    for (int32_t slot = 1; slot <= ClientTable()->Count(); ++slot) {
      TClientSlot& record = ClientTable()->GetSlot(slot);
      if (record.Used) ClientTable()->Release(slot);
      record.Thread = nullptr;
    }
    ClientTable()->SetCount(TClientTable::kDefaultCount);
    ClientTable()->Unlock();
    rec_.Stop();
  }

  std::vector<std::string> Lines(std::string_view channel) { return rec_.Lines(channel); }

  // Takes a slot of the table and fills it as a connection's thread would.
  static int32_t UseSlot(std::string_view host, std::string_view ip, int32_t frames = 0,
                         int32_t bytes = 0) {
    ClientTable()->Lock();
    const int32_t slot = ClientTable()->Alloc();
    TClientSlot& record = ClientTable()->GetSlot(slot);
    record.SetHostName(host);
    record.SetIP(ip);
    record.ReceivedFrames = frames;
    record.ReceivedBytes = bytes;
    ClientTable()->Unlock();
    return slot;
  }

  test::LogRecorder rec_;
};

}  // namespace zn::testing
