/*
 * Client side of one request and one reply with a device server: a command list is packed into a
 * body block, the body into a message, and the message goes out as one frame. The reply is
 * unpacked the same way in reverse and its commands replace the caller's. The message classes copy
 * nested blocks on both reading and writing, so a message and the block it came from can be freed
 * independently. The single-command call is a wrapper that sends a list of one. The keep-alive
 * override for tests is the only state that outlives a call, apart from the log channel.
 */
#include "devices/znCmdServer.h"

#include <algorithm>
#include <atomic>

#include "devices/DrvFR.h"
#include "devices/znAdapterCustom.h"
#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/ObjectMaker.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "session/transport/SockTransport.h"

namespace zn {

namespace {

constinit TUnitLog gLog("znCmdServer");
// Atomic because a test may set it on one thread while a call reads it on another; 0 leaves the
// transport's own periods in place.
std::atomic<uint32_t> gKeepAliveForTests{0};

// A copy of a nested value block read at a child; nil when the child is empty. Another
// kind of cell is no value block.
PCell CopyNestedBlock(const TObjMaker& maker, int32_t index, std::string_view what) {
  const PCell cell = maker.ReadCell(index);
  if (!cell) return nullptr;
  if (CellGetType(cell) != CELL_OBJECT) RaiseErrorFmt("%s не является блоком значений"_cp, {what});
  return CellCopy(cell);
}

// The bound of the wait for a reply, from the settings.
int32_t ReplyTimeoutMs() {
  const int32_t ms = AppConfigValue(kDevicesSection, "CmdServerTimeout").ReadInteger(kCmdServerTimeoutMs);
  // A zero or negative setting falls back to the default, so -5 waits 180000 ms, and the wait
  // stays bounded.
  return ms > 0 ? ms : kCmdServerTimeoutMs;
}

[[noreturn]] void RaiseUnknownCode(int32_t code) {
  RaiseErrorFmt("Неизвестный код команды в ответе сервера: %d"_cp, {code});
}

}  // namespace

// --- Messages -------------------------------------------------------------------------------

TCmd::TCmd(int32_t code, std::string_view text, PCell body) : Code(code), Text(text), body_(body) {}

std::unique_ptr<TCmd> TCmd::CreateFromBlock(PCell block) {
  if (!block || CellGetType(block) != CELL_OBJECT) RaiseError("Сообщение не является блоком значений"_cp);
  auto maker = TObjMaker::CreateOn(block, false);
  const int32_t code = maker->ReadInt(1);
  const std::string text = maker->ReadStr(3);
  return std::make_unique<TCmd>(code, text, CopyNestedBlock(*maker, 2, "Тело сообщения"_cp));
}

PCell TCmd::SaveToBlock() const {
  auto maker = TObjMaker::CreateNew();
  maker->WriteInt(1, Code);
  // The message keeps its own body, so the block gets a copy. Without a body child 2 is not
  // written, and CopyNestedBlock turns an empty child back into nil.
  if (body_) maker->WriteObj(2, CellCopy(body_.get()));
  maker->WriteStr(3, Text);
  return maker->ExtractObj(true);
}

TCmdBodyTodevice::TCmdBodyTodevice(std::string_view deviceName, PCell body)
    : DeviceName(deviceName), body_(body) {}

std::unique_ptr<TCmdBodyTodevice> TCmdBodyTodevice::CreateFromBlock(PCell block) {
  if (!block || CellGetType(block) != CELL_OBJECT) RaiseError("Тело команды не является блоком значений"_cp);
  auto maker = TObjMaker::CreateOn(block, false);
  const std::string name = maker->ReadStr(1);
  return std::make_unique<TCmdBodyTodevice>(name, CopyNestedBlock(*maker, 2, "Список команд"_cp));
}

PCell TCmdBodyTodevice::SaveToBlock() const {
  auto maker = TObjMaker::CreateNew();
  maker->WriteStr(1, DeviceName);
  if (body_) maker->WriteObj(2, CellCopy(body_.get()));
  return maker->ExtractObj(true);
}

PCell TCmdBodyTodevice::Pack(std::string_view deviceName, PCell commandList) {
  // The temporary body owns its copy of the list and frees it on return, so the caller's
  // commandList is left alone.
  TCmdBodyTodevice body(deviceName, commandList ? CellObjCopy(commandList) : nullptr);
  return body.SaveToBlock();
}

PCell TCmdBodyTodevice::UnpackBody(PCell body) {
  std::unique_ptr<TCmdBodyTodevice> unpacked = CreateFromBlock(body);
  // Hands the list to the caller; without the release the temporary would free it on return.
  return unpacked->body_.release();
}

// --- The client -----------------------------------------------------------------------------

void ExecuteDeviceCommands(std::string_view host, int32_t port, std::string_view deviceName,
                           bool check, TZnAdapterCommands& commands) {
  const int32_t timeoutMs = ReplyTimeoutMs();
  // The transport closes its socket when it is freed, on every way out.
  auto transport = std::make_unique<TTransportClient>();
  transport->Port = port;
  if (const uint32_t keepAlive = gKeepAliveForTests.load(); keepAlive > 0) {
    transport->KeepAliveAfterMs = keepAlive;
    // Half the keep-alive period, but at least 1: a period of 50 gives a step of 25, and a period
    // of 1 would otherwise give 0.
    transport->StepMs = static_cast<int32_t>(std::max<uint32_t>(1, keepAlive / 2));
  }
  transport->Connect(host);

  {
    // The inner scope frees the list, the request and the frame before the wait, which can last
    // minutes.
    TCellPtr list(commands.SaveToBlock());
    TCmd request(kCmdToDevice, "", TCmdBodyTodevice::Pack(deviceName, list.get()));
    TCellPtr frame(request.SaveToBlock());
    transport->SendFrame(frame.get());
  }

  PCell received = nullptr;
  switch (transport->ReadFrameWithin(timeoutMs, received)) {
    case TTransportClient::TFrameWait::TimedOut:
      transport->Disconnect();
      RaiseError("Не дождались ответа"_cp);
    case TTransportClient::TFrameWait::Ended:
      // Closed before a reply came: no message, so no code.
      RaiseUnknownCode(0);
    case TTransportClient::TFrameWait::Frame:
      break;
  }
  // Owned from here on, so that the raises below do not leak the frame.
  TCellPtr frame(received);
  transport->Disconnect();
  // A frame of another cell type carries no message and so no code.
  if (CellGetType(frame.get()) != CELL_OBJECT) RaiseUnknownCode(0);
  // The block came over the network, so its structure is checked before TCmd::CreateFromBlock
  // reads its children.
  CellObjValidate(frame.get());
  std::unique_ptr<TCmd> reply = TCmd::CreateFromBlock(frame.get());
  if (reply->Code != kCmdToDevice) RaiseUnknownCode(reply->Code);
  TCellPtr list(reply->Body() ? TCmdBodyTodevice::UnpackBody(reply->Body()) : nullptr);
  // Loaded before the check, so the caller has the results of all returned commands even when the
  // check raises.
  commands.LoadFromBlock(list.get());

  if (!check) return;
  // Items count from 1. With results 0, 5, 7 the second command raises and the third is not
  // reported.
  for (int32_t i = 1; i <= commands.Count(); ++i) {
    const TZnAdapterCommand& c = commands.Items(i);
    if (c.Result != 0) RaiseErrorFmt("%d: %s", {c.Result, c.ResultText});
  }
}

void ExecuteDeviceCommand(std::string_view host, int32_t port, std::string_view deviceName,
                          TZnAdapterCommand& command) {
  // Works on a clone, so the caller's command stays unchanged if the exchange fails. The check is
  // off: a result other than 0 comes back in the command instead of being raised.
  TZnAdapterCommands list;
  list.Add(command.Clone());
  ExecuteDeviceCommands(host, port, deviceName, false, list);
  // A command of another class would read one class's fields as another's.
  if (list.Count() != 1 || list.Items(1).ClassType() != command.ClassType())
    RaiseError("Команда не выполнена сервером."_cp);
  command.AssignFrom(list.Items(1));
}

void SetDeviceClientKeepAliveForTests(uint32_t ms) {
  gKeepAliveForTests = ms;
}

void RegisterZnCmdServer() {
  gLog.Open();
}

void UnregisterZnCmdServer() {
  gLog.Close();
}

}  // namespace zn
