// Writes the seed corpora of the devices' targets (fr_frames, device_commands) into the
// given corpus folder: the frames and messages the devices' tests exchange.
//
//   build-fuzz/zn_fuzz_device_seeds fuzz/corpus
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "devices/Devices.h"
#include "devices/FREmulator.h"
#include "devices/FRProtocol.h"
#include "devices/znAdapterCustom.h"
#include "devices/znCmdServer.h"
#include "devices/znShtrihMFrkAdapter.h"
#include "foundation/Cells.h"
#include "foundation/FileUtils.h"
#include "foundation/Foundation.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"

using namespace zn;

namespace {

std::string gRoot;

using Bytes = std::vector<uint8_t>;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  if (!ForceDirectories(gRoot + "/" + target)) {
    std::fprintf(stderr, "cannot make %s/%s\n", gRoot.c_str(), target.c_str());
    std::exit(1);
  }
  WriteFileAtomic(gRoot + "/" + target + "/" + name, bytes.data(), bytes.size());
}

// Takes the whole cell from its header on, as CellGetSize counts the header too, where
// fuzz::DataOf takes the data alone.
Bytes BytesOf(PCell cell) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(cell);
  return Bytes(data, data + CellGetSize(cell));
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

void FrFrames() {
  TFRRequest print;
  print.Sequence = 7;
  print.Operation = opPrintString;
  print.Properties = {{dispStringForPrinting, TDrvValue::OfText("Строка"_cp)},
                      {dispUseReceiptRibbon, TDrvValue::OfBoolean(true)},
                      {dispUseJournalRibbon, TDrvValue::OfBoolean(false)},
                      {dispPassword, TDrvValue::OfInteger(30)}};
  TFRRequest sale;
  sale.Sequence = 8;
  sale.Operation = opSale;
  // The amounts agree with each other: a price of 15000 times a quantity of 2 gives the sum of
  // 30000.
  sale.Properties = {{dispSumm1, TDrvValue::OfCurrency(30000)},  {dispPrice, TDrvValue::OfCurrency(15000)},
                     {dispQuantity, TDrvValue::OfDouble(2)},     {dispDepartment, TDrvValue::OfInteger(1)},
                     {dispTax1, TDrvValue::OfInteger(0)},        {dispStringForPrinting, TDrvValue::OfText("Товар"_cp)},
                     {dispPassword, TDrvValue::OfInteger(30)}};
  TFRRequest status;
  status.Sequence = 9;
  status.Operation = opGetStatus;
  status.Properties = {{dispPassword, TDrvValue::OfInteger(30)}};
  const Bytes printFrame = EncodeFRRequest(print);
  const Bytes saleFrame = EncodeFRRequest(sale);
  const Bytes statusFrame = EncodeFRRequest(status);
  Write("fr_frames", "print_request", printFrame);
  Write("fr_frames", "sale_request", saleFrame);
  Write("fr_frames", "status_request", statusFrame);
  TFREmulator emulator;
  // One emulator answers both requests in turn, the status before the sale, so the second reply
  // comes from the state that the first request left.
  Write("fr_frames", "status_reply", EncodeFRReply(emulator.Handle(status)));
  Write("fr_frames", "refused_reply", EncodeFRReply(emulator.Handle(sale)));
  // Four stray bytes stand before the first frame and one between the two, so a reader has to find
  // where each frame starts.
  Write("fr_frames", "noise_between", Joined({{0xFF, 0x02, 0x00, 0x00}, printFrame, {0x55}, statusFrame}));
  Bytes damaged = printFrame;
  // Flipping every bit of the last byte, such as 0x12 into 0xED, keeps the frame's length, so the
  // intact status frame follows where it would after a good one.
  damaged.back() ^= 0xFF;
  Write("fr_frames", "damaged", Joined({damaged, statusFrame}));
  // Drops 3 bytes in front and 2 at the end: a frame of 20 bytes would leave the 15 from index 3
  // to 17.
  Write("fr_frames", "payload_only", Bytes(printFrame.begin() + 3, printFrame.end() - 2));
}

// Wraps the list in the same kind of body whatever the code is. The caller owns the returned cell;
// the list's own block lives until SaveToBlock has run.
PCell Message(int32_t code, const TZnAdapterCommands& list) {
  TCellPtr block(list.SaveToBlock());
  TCmd cmd(code, "", TCmdBodyTodevice::Pack("штрих-м фрк"_cp, block.get()));
  return cmd.SaveToBlock();
}

void DeviceCommands() {
  TZnAdapterCommands list;
  list.Add(std::make_unique<zna::TFRDC_Connect>(1000, 6, 100, ""));
  list.Add(std::make_unique<zna::TFRDC_Salecheque>(1, 25000, 2, 50000, "Молоко"_cp, "Спасибо"_cp, "", "", 30));
  list.Add(std::make_unique<zna::TFRDC_PrintWideString>());
  list.Add(std::make_unique<zna::TFRDC_GetDateTime>());
  TCellPtr request(Message(kCmdToDevice, list));
  Write("device_commands", "request", BytesOf(request.get()));
  // Items counts from 1, so the loop includes Count(). Filling in the results turns the list of
  // the request into that of the reply, which goes out under the same code.
  for (int32_t i = 1; i <= list.Count(); ++i) {
    list.Items(i).Result = 0;
    list.Items(i).ResultText = "Ошибок нет"_cp;
  }
  TCellPtr reply(Message(kCmdToDevice, list));
  Write("device_commands", "reply", BytesOf(reply.get()));
  TCellPtr other(Message(7, list));
  Write("device_commands", "code_7", BytesOf(other.get()));

  // The maker owns the list's block and hands it over again.
  auto maker = TObjMaker::CreateOn(list.SaveToBlock(), true);
  // These strings go straight into the saved block, past TZnAdapterCommands and its Add.
  maker->WriteStr(3, "TNoSuchCommand");
  maker->WriteStr(9, "TFRDC_Beep");
  TCellPtr odd(maker->ExtractObj(true));
  TCmd unknown(kCmdToDevice, "", TCmdBodyTodevice::Pack("d", odd.get()));
  TCellPtr unknownBlock(unknown.SaveToBlock());
  Write("device_commands", "unknown_and_odd", BytesOf(unknownBlock.get()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  gRoot = argv[1];
  // The devices start after the foundation and end before it. Both seed functions return in
  // between, so the cells they hold are freed while the layers are still up.
  InitializeFoundation();
  InitializeDevices();
  FrFrames();
  DeviceCommands();
  FinalizeDevices();
  FinalizeFoundation();
  return 0;
}
