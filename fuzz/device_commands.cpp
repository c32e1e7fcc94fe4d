// A device server's reply as the device command client reads it: the bytes are a value
// block (checked as the transport's frame), read as a message (`TCmd.CreateFromBlock`),
// its body unpacked and the command list in it read through the command registry. Every
// command read is then used as the client uses it: packed again, cloned and assigned.
// A refusal is an answer; a crash, a hang, a leaked cell block or an allocation past the
// 8 MB frame limit (run.sh gives this target a malloc limit of 16 MB) is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "devices/Devices.h"
#include "devices/znAdapterCustom.h"
#include "devices/znCmdServer.h"
#include "foundation/Cells.h"
#include "fuzz/FuzzSupport.h"

using namespace zn;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Start();
  InitializeDevices();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TCellBalance balance;
  PCell obj = nullptr;
  if (!fuzz::Try([&] { obj = CellObjFromBuffer(data, static_cast<int64_t>(size)); })) return 0;
  TCellPtr frame(obj);
  fuzz::Try([&] {
    std::unique_ptr<TCmd> cmd = TCmd::CreateFromBlock(frame.get());
    TCellPtr again(cmd->SaveToBlock());
    if (!cmd->Body()) return;
    TCellPtr list(TCmdBodyTodevice::UnpackBody(cmd->Body()));
    TZnAdapterCommands commands;
    fuzz::Try([&] { commands.LoadFromBlock(list.get()); });
    for (int32_t i = 1; i <= commands.Count(); ++i) {
      TZnAdapterCommand& command = commands.Items(i);
      std::unique_ptr<TZnAdapterCommand> copy = command.Clone();
      copy->AssignFrom(command);
      fuzz::Expect(copy->Result == command.Result && copy->ResultText == command.ResultText,
                   "a clone keeps the result");
    }
    TCellPtr packed(commands.SaveToBlock());
  });
  return 0;
}
