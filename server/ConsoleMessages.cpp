/*
 * Builds and reads the packed cell objects that a console and the server exchange.
 * MakeConsoleMessage wraps a code and its parameters, and a received frame goes through
 * CheckConsoleFrame before TConsoleMessageReader opens it. The client list travels as one cell
 * parameter, written and read here with the same child numbers, so a changed number must change on
 * both ends of the connection.
 */
#include "server/ConsoleMessages.h"

#include <memory>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"

namespace zn {

namespace {

bool IsParameterKind(TMakerArg::TKind kind) {
  switch (kind) {
    case TMakerArg::TKind::Integer:
    case TMakerArg::TKind::Boolean:
    case TMakerArg::TKind::Text:
    case TMakerArg::TKind::Cell:
      return true;
    default:
      return false;
  }
}

// Cell arguments belong to the callee from the moment of the call, so each failure before
// WriteFromArgs has to free them here.
void FreeCellArgs(std::span<const TMakerArg> args) {
  for (const TMakerArg& arg : args) {
    if (arg.Kind() != TMakerArg::TKind::Cell) continue;
    PCell cell = arg.Cell();
    CellFree(cell);
  }
}

// The slot child's fields, in their order.
constexpr int32_t kHost = 1, kIP = 2, kConnectTime = 3, kReceivedFrames = 4, kReceivedBytes = 5,
                  kSentFrames = 6, kSentBytes = 7, kReportedErrors = 8, kServerErrors = 9;
constexpr int32_t kListCapacity = 1, kListSlots = 2;

}  // namespace

PCell MakeConsoleMessage(int32_t code, std::span<const TMakerArg> args) {
  // All kinds are checked before anything is made. For a cell followed by an unsupported argument,
  // the cell is freed and the error raised.
  for (const TMakerArg& arg : args)
    if (!IsParameterKind(arg.Kind())) {
      FreeCellArgs(args);
      RaiseError("Неподдерживаемый тип параметра"_cp);
    }
  std::unique_ptr<TObjMaker> maker;
  // WriteFromArgs stays outside this block: it takes the cells over even when it raises, so
  // freeing them again here would free them twice.
  try {
    maker = TObjMaker::CreateNew();
    maker->WriteInt(kConsoleMsgCode, code);
  } catch (...) {
    FreeCellArgs(args);
    throw;
  }
  // Takes every cell argument over, also when it raises.
  maker->WriteFromArgs(kConsoleMsgParams, args);
  return maker->ExtractObj(true);
}

std::string CheckConsoleFrame(PCell frame) {
  if (!frame) return "нет кадра"_cp;
  if (CellGetType(frame) != CELL_OBJECT)
    return Format("тип кадра %d вместо 100"_cp, {static_cast<int32_t>(CellGetType(frame))});
  // The structure is validated before the root and its children are looked up in it. Parameter
  // types are not checked here; a wrong one raises when it is read.
  try {
    CellObjValidate(frame);
  } catch (const EZnException& e) {
    return e.Message();
  }
  PCell root = CellObjFind(frame, nullptr);
  if (CellGetType(root) != CELL_NODE) return "корень сообщения не является узлом"_cp;
  PCell code = CellObjChild(frame, root, kConsoleMsgCode);
  if (CellGetType(code) != CELL_INT || CellGetDataSize(code) != 4)
    return "код сообщения не является целым числом"_cp;
  return {};
}

TConsoleMessageReader::TConsoleMessageReader(PCell frame)
    : maker_(TObjMaker::CreateOn(frame, false)) {
  // The code is read while the maker stands on the root. After Enter the same child numbers mean
  // parameters, so the order matters. The frame is not taken over and must outlive the reader.
  code_ = maker_->ReadInt(kConsoleMsgCode);
  maker_->Enter(kConsoleMsgParams);
}

PCell MakeClientListBlock(int32_t capacity, const std::vector<TConsoleClient>& clients) {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  maker->WriteInt(kListCapacity, capacity);
  for (const TConsoleClient& client : clients) {
    // The check comes before the route creates a child at that number. On a raise the half-built
    // block goes with the maker.
    if (client.Slot < 1 || client.Slot > capacity) RaiseError("Неверный ClientID"_cp);
    maker->EnterRoute({kListSlots, client.Slot}, true);
    maker->WriteStr(kHost, client.Host);
    maker->WriteStr(kIP, client.IP);
    maker->WriteFloat(kConnectTime, client.ConnectTime);
    maker->WriteInt(kReceivedFrames, client.ReceivedFrames);
    maker->WriteInt(kReceivedBytes, client.ReceivedBytes);
    maker->WriteInt(kSentFrames, client.SentFrames);
    maker->WriteInt(kSentBytes, client.SentBytes);
    maker->WriteInt(kReportedErrors, client.ReportedErrors);
    maker->WriteInt(kServerErrors, client.ServerErrors);
    // One Leave has to undo the whole two-step route, because the next client's route starts at
    // the root again.
    maker->Leave();
  }
  return maker->ExtractObj(true);
}

int32_t ReadClientListBlock(PCell block, std::vector<TConsoleClient>& clients) {
  // Clients are added one by one, so a raise midway leaves those read so far in the vector.
  clients.clear();
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
  const int32_t capacity = maker->ReadInt(kListCapacity);
  maker->Enter(kListSlots);
  // The children that a block holds bound the walk, whatever the capacity says.
  const int32_t count = maker->ChildCount(0);
  for (int32_t slot = 1; slot <= count; ++slot) {
    // Free slots are gaps. With slots 1 and 3 in use, child 2 is skipped and the clients keep the
    // numbers 1 and 3.
    if (!maker->IsNode(slot)) continue;
    maker->Enter(slot);
    TConsoleClient client;
    client.Slot = slot;
    client.Host = maker->ReadStr(kHost);
    client.IP = maker->ReadStr(kIP);
    client.ConnectTime = maker->ReadFloat(kConnectTime);
    client.ReceivedFrames = maker->ReadInt(kReceivedFrames);
    client.ReceivedBytes = maker->ReadInt(kReceivedBytes);
    client.SentFrames = maker->ReadInt(kSentFrames);
    client.SentBytes = maker->ReadInt(kSentBytes);
    client.ReportedErrors = maker->ReadInt(kReportedErrors);
    client.ServerErrors = maker->ReadInt(kServerErrors);
    maker->Leave();
    clients.push_back(std::move(client));
  }
  maker->Leave();
  return capacity;
}

}  // namespace zn
