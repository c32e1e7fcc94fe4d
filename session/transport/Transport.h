// Messages between named channels, and the transport that builds, sends, receives and
// dispatches them.
//
// A message is one value block whose root node has these children:
//
//   child  cell  present                      meaning
//   1      STR   always                       name of the target channel
//   2      INT   always                       command number
//   3      NODE  when there are parameters    parameters of a request, result of a reply
//   4      INT   in calls and replies only    call id (never 0)
//   5      BOOL  with child 4                 true in a reply, false in a request
//   6      STR   in the reply of a failed     error text
//                handler only
//   7      BOOL  only when true               the failure is an expected user error
//
// A one-way message carries children 1 to 3 only. Before a message goes to the
// transport's carrier it is packed into one block; the carrier (SockTransport.h,
// CoreTransport.h) sends it as one frame.
//
// `TCustomTransport` serves one connection and is used by one thread at a time: a call
// (`Call`) sends its request and serves every request and one-way message of the peer
// that arrives while it waits, on the same thread, so calls nest to any depth on both
// ends. Invariants:
// - A reply is taken only by the call that waits for its id. A reply for an outer call
//   that arrives while an inner one waits is parked until the outer call looks for it;
//   a reply that no call on this transport awaits (its call timed out or ended) is
//   logged and dropped, never dispatched as a request, so two ends cannot answer each
//   other's replies for ever.
// - Each message is built and each frame is read in a cursor of its own, so a nested
//   call inside a handler invalidates neither the handler's parameters nor the frame
//   being dispatched. The result tree that `Call` returns is the transport's and valid
//   until the next call through it.
// - With `Active` false nothing is sent and `Call` returns an empty result at once.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/Lists.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Component.h"
#include "foundation/platform/Rtti.h"

namespace zn {

// The children of a message's root node.
inline constexpr int32_t MSG_CHANNEL = 1;
inline constexpr int32_t MSG_COMMAND = 2;
inline constexpr int32_t MSG_PARAMS = 3;
inline constexpr int32_t MSG_CALL_ID = 4;
inline constexpr int32_t MSG_IS_REPLY = 5;
inline constexpr int32_t MSG_ERROR_TEXT = 6;
inline constexpr int32_t MSG_ERROR_FLAG = 7;

using TTransportArgs = std::span<const TMakerArg>;

// Empty when the frame is a well-formed message (cell type 100, a sound packed block,
// each child of the table above of its cell type, a call id never 0 and always with its
// reply flag); else what is wrong with it. Frames from a peer are checked with it before
// anything reads them.
std::string CheckMessageFrame(PCell frame);

// A handler of a channel: called with the command, the parameters (a cursor standing on
// node 3 of the request) and the result tree (a fresh empty tree for a call, nullptr for
// a one-way message). What it writes into the result goes back as node 3 of the reply.
using TTransportHandler =
    std::function<void(int32_t command, TObjMaker& params, TObjMaker* result)>;

class THandlerRec : public TObject {
  ZN_CLASS(THandlerRec, TObject)

 public:
  TTransportHandler Handler;
  TObject* Data = nullptr;  // not owned
};

// A parked reply: its call id and its frame, owned until TakeBlock.
class TCallResult : public TObject {
  ZN_CLASS(TCallResult, TObject)

 public:
  TCallResult(uint32_t callId, PCell frame) : CallId(callId), frame_(frame) {}
  ~TCallResult() override { CellFree(frame_); }

  PCell TakeBlock() {
    PCell frame = frame_;
    frame_ = nullptr;
    return frame;
  }

  const uint32_t CallId;

 private:
  PCell frame_;
};

class TCustomTransport : public TComponent {
  ZN_CLASS(TCustomTransport, TComponent)

 public:
  explicit TCustomTransport(TComponent* owner = nullptr);
  ~TCustomTransport() override;

  // --- Channels ---------------------------------------------------------------------

  // A registered name raises the dictionary's "В словаре уже имеется запись с таким
  // именем '%s'".
  void RegisterHandler(std::string_view channel, TTransportHandler handler, TObject* data);
  // An unknown name raises "Запись в словаре не найдена '%s'".
  void UnregisterHandler(std::string_view channel);
  // nullptr when the channel has no handler.
  THandlerRec* FindHandler(std::string_view channel) const;

  // --- Messages ---------------------------------------------------------------------

  // Builds one message and, while Active, sends it. An argument of an unsupported kind
  // raises "Неподдерживаемый тип параметра" and nothing is sent.
  void SendMessage(std::string_view channel, int32_t command, TTransportArgs args, uint32_t callId,
                   bool isReply, std::string_view errorText, bool errorFlag);
  // A one-way message.
  void Post(std::string_view channel, int32_t command, TTransportArgs args);
  void Post(std::string_view channel, int32_t command, std::initializer_list<TMakerArg> args) {
    Post(channel, command, TTransportArgs(args.begin(), args.size()));
  }
  // Sends a request and returns once its reply has come: ReplyTree standing on the
  // reply's node 3. A reply with an error text raises EZnException with that text and
  // the reply's user-error flag.
  virtual TObjMaker& Call(std::string_view channel, int32_t command, TTransportArgs args);
  TObjMaker& Call(std::string_view channel, int32_t command,
                  std::initializer_list<TMakerArg> args) {
    return Call(channel, command, TTransportArgs(args.begin(), args.size()));
  }
  // Handles one request or one-way message of the peer (the frame stays the caller's).
  // A reply (child 5 true) is logged and dropped.
  void Dispatch(PCell frame);
  // Work that a handler leaves for the moment its message has been answered: the
  // Dispatch running the handler runs it right after the reply is sent (after the
  // handler, for a one-way message), in the order queued; work queued by a handler that
  // fails is dropped. A failing work is logged and the next one runs.
  // False, and nothing queued, when no message is being dispatched.
  bool RunAfterReply(std::function<void()> work);
  // The position of the parked reply with that id, or -1.
  int32_t FindParkedReply(uint32_t callId) const;
  int32_t ParkedCount() const { return static_cast<int32_t>(parked_.size()); }

  // --- State ------------------------------------------------------------------------

  TObjMaker& ReplyTree() { return *replyTree_; }
  uint32_t LastCallId = 0;
  bool Active = true;
  // True: a failing handler is answered with an error reply (its exception's text, or a
  // text naming the channel when the exception has none); false: its exception goes on
  // out of Dispatch.
  bool ReplyErrors = false;
  // Called with the exception of every dispatched handler that fails.
  std::function<void(const std::exception& error)> OnError;

 protected:
  // Delivers a packed message. It may take the frame over (and clear the variable);
  // otherwise the caller frees it afterwards.
  virtual void SendFrame(PCell& frame, uint32_t callId) = 0;
  // The next incoming frame for a waiting call, owned by the caller; nullptr when none
  // can come (the base class).
  virtual PCell ReceiveFrame();
  // Before a waiting call dispatches a message that came meanwhile: lets what reached the
  // transport earlier and waits elsewhere (a loop's queue) be dispatched first, so that
  // messages are handled in the order they came. Nothing by default.
  virtual void DispatchEarlierMessages() {}

  // The next own call id: LastCallId + 1, skipping 0.
  uint32_t NextCallId();
  // The waiting loop of a call whose request has been sent.
  TObjMaker& AwaitReply(uint32_t callId);

 private:
  // Raises the reply's error, or stands ReplyTree on its node 3.
  TObjMaker& FinishCall();
  bool IsAwaited(uint32_t callId) const;
  void DropParked(uint32_t callId);

  TStrMap handlers_{freeObject};  // channel name -> THandlerRec, owned
  std::unique_ptr<TObjMaker> replyTree_;
  std::vector<std::unique_ptr<TCallResult>> parked_;
  // The ids of the calls of this transport that wait, outermost first.
  std::vector<uint32_t> awaited_;
  // The work queued for after each message being dispatched, outermost first.
  std::vector<std::vector<std::function<void()>>> afterReply_;
};

// A channel pair: the own name, registered on the transport with its handler, and the
// remote name, the target of everything sent.
class TTransportConnection : public TObject {
  ZN_CLASS(TTransportConnection, TObject)

 public:
  TTransportConnection(TCustomTransport& transport, TTransportHandler handler, TObject* data,
                       std::string_view remoteName, std::string_view ownName);
  // Own and remote name are both the owner's channel name (ChannelName, CoreTransport.h):
  // a component's messages to itself over the loop-back transport.
  static std::unique_ptr<TTransportConnection> CreateLoopBack(TCustomTransport& transport,
                                                              TTransportHandler handler,
                                                              TObject* data, TComponent* owner);
  // Unregisters the own name.
  ~TTransportConnection() override;

  TObjMaker& SendCall(int32_t command, std::initializer_list<TMakerArg> args) {
    return transport_.Call(RemoteName, command, TTransportArgs(args.begin(), args.size()));
  }
  TObjMaker& SendCall(int32_t command, TTransportArgs args) {
    return transport_.Call(RemoteName, command, args);
  }
  TObjMaker& SendCallNoArgs(int32_t command) {
    return transport_.Call(RemoteName, command, TTransportArgs());
  }
  void Post(int32_t command, std::initializer_list<TMakerArg> args) {
    transport_.Post(RemoteName, command, TTransportArgs(args.begin(), args.size()));
  }
  void Post(int32_t command, TTransportArgs args) { transport_.Post(RemoteName, command, args); }
  void PostNoArgs(int32_t command) { transport_.Post(RemoteName, command, TTransportArgs()); }

  TCustomTransport& Transport() const { return transport_; }
  const std::string OwnName;
  const std::string RemoteName;

 private:
  TCustomTransport& transport_;
};

// The name of a component's channel on the loop-back transport: its process-unique
// 32-bit id as 8 upper-case hexadecimal digits. The id is given at the first request and
// released when the component is destroyed.
std::string ChannelName(TComponent* component);

// Start-up of the module: its log channel "Transport".
void RegisterTransport();
void UnregisterTransport();
// The log channel of the transports, written from any thread.
void TransportLog(std::string_view line);

}  // namespace zn
