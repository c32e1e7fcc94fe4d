/*
 * Turns calls and posts on named channels into message cells, hands incoming messages to the
 * handler registered for their channel, and matches replies to calls by call id. SendMessage
 * builds and sends a frame; Call then stays in AwaitReply, which keeps dispatching incoming
 * requests until its own reply is there. A handler may therefore call again on the same stack, and
 * the lists awaited_, parked_ and afterReply_ keep such nested work apart. CheckMessageFrame tests
 * a frame's structure without changing the transport. Channel names for components come from an id
 * table shared by all threads under gIdsLock.
 */
#include "session/transport/Transport.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMoves.h"
#include "foundation/ScopeExit.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace zn {

namespace {

constinit TUnitLog gLog("Transport");

// A message's fields but its parameters.
std::unique_ptr<TObjMaker> NewMessage(std::string_view channel, int32_t command, uint32_t callId,
                                      bool isReply, std::string_view errorText, bool errorFlag) {
  auto message = TObjMaker::CreateNew();
  // Call id 0 marks a post: it gets neither id nor reply flag, and an error text or flag passed
  // with it is not written. The id and the reply flag go in together, the pairing
  // CheckMessageFrame asks for.
  if (callId != 0) {
    message->WriteInt(MSG_CALL_ID, static_cast<int32_t>(callId));
    message->WriteBool(MSG_IS_REPLY, isReply);
    if (!errorText.empty()) message->WriteStr(MSG_ERROR_TEXT, errorText);
    if (errorFlag) message->WriteBool(MSG_ERROR_FLAG, true);
  }
  message->WriteStr(MSG_CHANNEL, channel);
  message->WriteInt(MSG_COMMAND, command);
  return message;
}

// --- Checks of incoming frames ------------------------------------------------------

// Empty when the root's child is absent or a cell of that type with that data size (-1:
// any).
std::string CheckChild(PCell frame, PCell root, int32_t index, uint8_t type, int32_t dataSize,
                       bool required) {
  PCell cell = CellObjChild(frame, root, index);
  if (!cell) return required ? Format("нет поля %d"_cp, {index}) : std::string();
  // The type is compared before the size, so a size message always speaks of a cell of the right
  // type.
  if (CellGetType(cell) != type) {
    return Format("поле %d имеет тип %d вместо %d"_cp, {index, CellGetType(cell), type});
  }
  if (dataSize >= 0 && CellGetDataSize(cell) != dataSize) {
    return Format("поле %d имеет размер данных %d"_cp, {index, CellGetDataSize(cell)});
  }
  return {};
}

// --- Channel ids of components --------------------------------------------------------

// The ids in use, for the whole process.
std::mutex gIdsLock;
// Guarded by gIdsLock:
std::unordered_map<const TComponent*, uint32_t> gIds;
// The values of gIds again, so that IdOf can test whether a number is taken; both tables change
// together under the lock.
std::set<uint32_t> gUsedIds;
// The id given out last; 0 is skipped, so no component ever has it.
uint32_t gLastId = 0;

// Hears of the destruction of every component named on its thread and releases its id.
// Components are used by one thread at a time, so each thread keeps its own watcher and
// only the id tables are shared.
class TChannelIdWatcher : public TComponent {
  ZN_CLASS(TChannelIdWatcher, TComponent)

 public:
  ~TChannelIdWatcher() override {
    // Components that outlive their thread keep no id: a later request gives a new one.
    for (const TComponent* c : watched_) Release(c);
    watched_.clear();
  }

  // Gives a component the same id until it is released. The thread that names it first also
  // watches it; another thread asking later finds the entry and returns early without watching.
  uint32_t IdOf(TComponent* component) {
    uint32_t id = 0;
    {
      std::lock_guard<std::mutex> guard(gIdsLock);
      auto it = gIds.find(component);
      if (it != gIds.end()) return it->second;
      // The counter may wrap: after 4294967295 it becomes 0, which is skipped, then 1, which is
      // taken unless a living component still holds it.
      do {
        ++gLastId;
      } while (gLastId == 0 || gUsedIds.count(gLastId) != 0);
      id = gLastId;
      gIds.emplace(component, id);
      gUsedIds.insert(id);
    }
    // Done after gIdsLock is let go: watched_ belongs to this thread alone, and no component code
    // should run under a lock that is not recursive and that Release takes again.
    watched_.push_back(component);
    FreeNotification(component);
    return id;
  }

 protected:
  // Releases the id when a watched component goes. The tables are keyed by address, so an entry
  // left behind would pass the dead component's id to a new one created at the same address.
  void Notification(TComponent* component, TComponentOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    auto it = std::find(watched_.begin(), watched_.end(), component);
    if (it == watched_.end()) return;
    watched_.erase(it);
    Release(component);
  }

 private:
  static void Release(const TComponent* component) {
    std::lock_guard<std::mutex> guard(gIdsLock);
    auto it = gIds.find(component);
    if (it == gIds.end()) return;
    // The number is read through the iterator, so it has to leave gUsedIds before the entry itself
    // is erased.
    gUsedIds.erase(it->second);
    gIds.erase(it);
  }

  std::vector<const TComponent*> watched_;
};

// Made at a thread's first request and destroyed when that thread ends, which releases the ids it
// still watches.
TChannelIdWatcher& Watcher() {
  thread_local TChannelIdWatcher watcher;
  return watcher;
}

}  // namespace

void RegisterTransport() {
  gLog.Open();
}

void UnregisterTransport() {
  gLog.Close();
}

void TransportLog(std::string_view line) {
  gLog.WriteOrByName(line);
}

// Returns an empty string for an acceptable message, otherwise the first reason found. A
// validation failure raised as EZnException becomes such a reason too.
std::string CheckMessageFrame(PCell frame) {
  if (!frame) return "нет кадра"_cp;
  if (CellGetType(frame) != CELL_OBJECT) {
    return Format("тип кадра %d вместо 100"_cp, {CellGetType(frame)});
  }
  // The tree is validated before the root and its children are looked up, since those lookups rely
  // on its structure.
  try {
    CellObjValidate(frame);
  } catch (const EZnException& e) {
    return e.Message();
  }
  PCell root = CellObjFind(frame, nullptr);
  if (CellGetType(root) != CELL_NODE) return "корень сообщения не является узлом"_cp;
  struct TRule {
    int32_t Index;
    uint8_t Type;
    int32_t DataSize;
    bool Required;
  };
  // Just the channel and the command are required. A size of -1 leaves the length open, for texts
  // and the parameter node.
  static constexpr TRule kRules[] = {
      {MSG_CHANNEL, CELL_STR, -1, true},     {MSG_COMMAND, CELL_INT, 4, true},
      {MSG_PARAMS, CELL_NODE, -1, false},    {MSG_CALL_ID, CELL_INT, 4, false},
      {MSG_IS_REPLY, CELL_BOOL, 4, false},   {MSG_ERROR_TEXT, CELL_STR, -1, false},
      {MSG_ERROR_FLAG, CELL_BOOL, 4, false},
  };
  for (const TRule& rule : kRules) {
    std::string error =
        CheckChild(frame, root, rule.Index, rule.Type, rule.DataSize, rule.Required);
    if (!error.empty()) return error;
  }
  PCell callId = CellObjChild(frame, root, MSG_CALL_ID);
  const bool hasId = callId != nullptr;
  // The readers below take id 0 for a message that expects no answer, so an id that is present
  // must not be 0.
  if (hasId && CellToInt(callId) == 0) return "номер вызова равен 0"_cp;
  if (hasId != (CellObjChild(frame, root, MSG_IS_REPLY) != nullptr)) {
    return "номер вызова и признак ответа не заданы вместе"_cp;
  }
  return {};
}

// --- TCustomTransport --------------------------------------------------------------------

TCustomTransport::TCustomTransport(TComponent* owner)
    : TComponent(owner), replyTree_(TObjMaker::CreateNew()) {}

TCustomTransport::~TCustomTransport() = default;

void TCustomTransport::RegisterHandler(std::string_view channel, TTransportHandler handler,
                                       TObject* data) {
  auto rec = std::make_unique<THandlerRec>();
  rec->Handler = std::move(handler);
  rec->Data = data;
  handlers_.Add(channel, rec.get());  // raises for a registered name: rec is still ours
  rec.release();
}

void TCustomTransport::UnregisterHandler(std::string_view channel) {
  handlers_.Delete(channel);
}

THandlerRec* TCustomTransport::FindHandler(std::string_view channel) const {
  return static_cast<THandlerRec*>(handlers_.GetValue(channel));
}

void TCustomTransport::SendMessage(std::string_view channel, int32_t command, TTransportArgs args,
                                   uint32_t callId, bool isReply, std::string_view errorText,
                                   bool errorFlag) {
  auto message = NewMessage(channel, command, callId, isReply, errorText, errorFlag);
  message->WriteFromArgs(MSG_PARAMS, args);
  // The parameters are packed on an inactive transport as well; extracting and sending the frame
  // is what gets skipped.
  if (!Active) return;
  PCell frame = message->ExtractObj(true);
  // The frame stays ours and is freed even when SendFrame raises, so SendFrame must not keep the
  // pointer.
  TScopeExit freeFrame([&frame] { CellFree(frame); });
  SendFrame(frame, callId);
}

void TCustomTransport::Post(std::string_view channel, int32_t command, TTransportArgs args) {
  SendMessage(channel, command, args, 0, false, {}, false);
}

// Steps over 0 when the counter wraps, because 0 means no call: 4294967295 is followed by 1.
uint32_t TCustomTransport::NextCallId() {
  ++LastCallId;
  if (LastCallId == 0) LastCallId = 1;
  return LastCallId;
}

// The result is the shared replyTree_, placed at the parameters. It holds until the next call on
// this transport replaces it, so a caller must read what it needs before calling again.
TObjMaker& TCustomTransport::Call(std::string_view channel, int32_t command, TTransportArgs args) {
  const uint32_t callId = NextCallId();
  SendMessage(channel, command, args, callId, false, {}, false);
  if (!Active) {
    // Nothing was sent and nothing is awaited: an empty result, never an older reply.
    replyTree_->SetObj(CellObjCreate(0));
    replyTree_->OwnsObj = true;
    replyTree_->StepInto(MSG_PARAMS);
    return *replyTree_;
  }
  return AwaitReply(callId);
}

// Receives until the reply for callId is there. Example: call 5 waits, a request comes in and its
// handler makes call 6. The inner loop may receive reply 5 first; 5 is in awaited_, so the reply
// is parked. Reply 6 then ends the inner call, the handler returns, and the outer loop finds reply
// 5 in parked_.
TObjMaker& TCustomTransport::AwaitReply(uint32_t callId) {
  awaited_.push_back(callId);
  // Runs on success and on an exception alike, so the id does not stay awaited; a second reply
  // parked under it is dropped too.
  TScopeExit leave([this, callId] {
    awaited_.erase(std::find(awaited_.begin(), awaited_.end(), callId));
    DropParked(callId);
  });
  for (;;) {
    TCellPtr frame(ReceiveFrame());
    if (!frame) RaiseError("Разрыв соединения"_cp);
    TObjMaker message;
    // The maker borrows the cell while frame owns it. It is therefore detached before the cell is
    // handed on or dispatched.
    message.SetObj(frame.get());
    const uint32_t id = static_cast<uint32_t>(message.ReadInt(MSG_CALL_ID));
    const bool isReply = id != 0 && message.ReadBool(MSG_IS_REPLY);
    if (isReply && id == callId) {
      message.SetObj(nullptr);
      replyTree_->SetObj(frame.release());
      replyTree_->OwnsObj = true;
      return FinishCall();
    }
    if (isReply) {
      if (IsAwaited(id)) {
        message.SetObj(nullptr);
        parked_.push_back(std::make_unique<TCallResult>(id, frame.release()));
      } else {
        TransportLog(Format("Ответ на вызов %u, которого никто не ждет, отброшен (канал '%s')"_cp,
                            {id, message.ReadStr(MSG_CHANNEL)}));
      }
      continue;
    }
    message.SetObj(nullptr);
    try {
      DispatchEarlierMessages();
      Dispatch(frame.get());
    } catch (const std::exception& e) {
      // The handler's failure was reported through OnError, or is written here: the
      // call goes on waiting.
      if (!OnError) TransportLog(Format("Ошибка обработчика во время вызова: %s"_cp, {e.what()}));
    }
    frame.reset();
    // A nested call inside the handler may have parked this reply. Without this look the loop
    // would wait in ReceiveFrame for a frame that has already come.
    const int32_t at = FindParkedReply(callId);
    if (at >= 0) {
      replyTree_->SetObj(parked_[static_cast<size_t>(at)]->TakeBlock());
      replyTree_->OwnsObj = true;
      parked_.erase(parked_.begin() + at);
      return FinishCall();
    }
  }
}

// An error text in the reply becomes an exception here, on the calling side; an empty text means
// success, and the tree then steps into the parameters for the caller to read.
TObjMaker& TCustomTransport::FinishCall() {
  TObjMaker& reply = *replyTree_;
  const std::string error = reply.ReadStr(MSG_ERROR_TEXT);
  if (!error.empty()) throw EZnException(error, reply.ReadBool(MSG_ERROR_FLAG));
  reply.StepInto(MSG_PARAMS);
  return reply;
}

bool TCustomTransport::IsAwaited(uint32_t callId) const {
  return std::find(awaited_.begin(), awaited_.end(), callId) != awaited_.end();
}

void TCustomTransport::DropParked(uint32_t callId) {
  std::erase_if(parked_, [callId](const auto& r) { return r->CallId == callId; });
}

int32_t TCustomTransport::FindParkedReply(uint32_t callId) const {
  for (size_t i = 0; i < parked_.size(); ++i)
    if (parked_[i]->CallId == callId) return static_cast<int32_t>(i);
  return -1;
}

// The base transport receives nothing, so an active one that does not override this ends a Call
// with the broken connection error.
PCell TCustomTransport::ReceiveFrame() {
  return nullptr;
}

// Runs the handler for one message, answers it if it is a call, then runs the work queued for
// after the reply. The frame stays the caller's.
void TCustomTransport::Dispatch(PCell frame) {
  TObjMaker request;
  request.SetObj(frame);
  const std::string channel = request.ReadStr(MSG_CHANNEL);
  const int32_t command = request.ReadInt(MSG_COMMAND);
  const uint32_t callId = static_cast<uint32_t>(request.ReadInt(MSG_CALL_ID));
  if (callId != 0 && request.ReadBool(MSG_IS_REPLY)) {
    TransportLog(Format("Ответ на вызов %u, которого никто не ждет, отброшен (канал '%s')"_cp,
                        {callId, channel}));
    return;
  }
  std::unique_ptr<TObjMaker> result;
  // A post has no result tree: its handler gets nullptr and must not write an answer.
  if (callId != 0) {
    result = TObjMaker::CreateNew();
    // Own ids continue above the highest id received: with LastCallId 3, a request numbered 7
    // makes the next own call 8, so a call from the handler does not repeat the id being answered.
    if (LastCallId < callId) LastCallId = callId;
  }
  std::string errorText;
  bool errorFlag = false;
  // The level of this message's after-reply work, left also when the handler fails out.
  afterReply_.emplace_back();
  // Kept as a number, not a reference, because a nested Dispatch may grow the vector and move its
  // elements. With one message already around, level is 2, this message's list is at index 1, and
  // leaving cuts the vector back to 1.
  const size_t level = afterReply_.size();
  TScopeExit leave([this, level] { afterReply_.resize(level - 1); });
  if (THandlerRec* rec = FindHandler(channel)) {
    try {
      TMakerLevel params(request, MSG_PARAMS);
      rec->Handler(command, request, result.get());
    } catch (const std::exception& e) {
      // A failed handler leaves nothing to follow its answer.
      afterReply_[level - 1].clear();
      if (OnError) OnError(e);
      // Without ReplyErrors the failure leaves Dispatch and no reply is sent for the call.
      if (!ReplyErrors) throw;
      errorText = e.what();
      errorFlag = IsFlaggedZnException(e);
      // A reply without error text reads as a success: a failure always carries one.
      if (errorText.empty())
        errorText = Format("Ошибка без текста в обработчике канала '%s' (команда %d)"_cp,
                           {channel, command});
    }
  }
  if (callId != 0) {
    auto reply = NewMessage(channel, command, callId, true, errorText, errorFlag);
    {
      // The answer's leaves go into the reply as they are: the answer is not used again.
      TMakerLevel params(*reply, MSG_PARAMS);
      MoveObjTree(*result, 0, *reply, 0);
    }
    // Tested after the handler, which may have run for long or changed the state; the queued work
    // below runs whether or not a reply went out.
    if (Active) {
      PCell sent = reply->ExtractObj(true);
      TScopeExit freeFrame([&sent] { CellFree(sent); });
      SendFrame(sent, callId);
    }
  }
  // Off the stack before it runs: what the work queues goes to the message around.
  std::vector<std::function<void()>> work = std::move(afterReply_[level - 1]);
  afterReply_.resize(level - 1);
  for (std::function<void()>& step : work) {
    // A failing step is logged and the following ones still run. If sending the reply raises, this
    // point is not reached and the queued work is discarded.
    try {
      step();
    } catch (const std::exception& e) {
      TransportLog(e.what());
    }
  }
}

// Queues work for the innermost message being dispatched. Outside a dispatch it returns false and
// the work is not run, so the caller has to deal with it.
bool TCustomTransport::RunAfterReply(std::function<void()> work) {
  if (afterReply_.empty()) return false;
  afterReply_.back().push_back(std::move(work));
  return true;
}

// --- TTransportConnection ------------------------------------------------------------

TTransportConnection::TTransportConnection(TCustomTransport& transport, TTransportHandler handler,
                                           TObject* data, std::string_view remoteName,
                                           std::string_view ownName)
    : OwnName(ownName), RemoteName(remoteName), transport_(transport) {
  // If the name is already registered this raises, the object is never completed and its
  // destructor does not run, so the earlier handler stays registered. The transport is held by
  // reference and must outlive the connection.
  transport_.RegisterHandler(OwnName, std::move(handler), data);
}

std::unique_ptr<TTransportConnection> TTransportConnection::CreateLoopBack(
    TCustomTransport& transport, TTransportHandler handler, TObject* data, TComponent* owner) {
  // Both names are the same channel, so a message addressed to RemoteName is handled by this
  // connection's own handler when this transport dispatches it.
  const std::string name = ChannelName(owner);
  return std::make_unique<TTransportConnection>(transport, std::move(handler), data, name, name);
}

TTransportConnection::~TTransportConnection() {
  // An exception leaving a destructor would end the program, so a failure to unregister is logged
  // instead.
  try {
    transport_.UnregisterHandler(OwnName);
  } catch (const std::exception& e) {
    TransportLog(e.what());
  }
}

// The id as eight hex digits, for example 00000012 for id 18; the name stays the same while the
// component keeps its id.
std::string ChannelName(TComponent* component) {
  return IntToHex(Watcher().IdOf(component), 8);
}

}  // namespace zn
