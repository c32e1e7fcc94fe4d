// The thread of one engine connection (hello "client") and its place in the client table.
//
// The thread takes the lowest free slot of the client table, fills the slot with the
// peer, builds the connection's server side (TClientDispatcher: the connection's own
// server application) and then reads and dispatches the client's frames until the client
// goes, the thread is stopped, or the client causes too many server errors too fast.
// Whatever ends it, the server side is freed, the end is logged and the slot is given
// back; only the slot's own thread frees it.
//
// Logging in. Until its client has logged in, a connection waits at most the hello's
// bound ("server\frame_timeout_ms", 30 s) for its next frame to be whole, counted from
// the start of its thread: then it is closed. And it gives its slot up to a connection
// that finds the table full: the one that has waited longest is closed, and the new
// connection takes the first slot freed within that bound. Only when every slot is held
// by a logged-in client is a connection refused after three log lines.
//
// Counting (each under the table lock): every frame read adds to the slot's received
// counters, every frame sent (on whichever thread sends) to its sent counters; a failure
// that escapes a pass of the loop is a loop error, a failing request that is not an
// expected user error and an error snapshot of the client are handler errors.
//
// A frame the connection cannot carry (a length that cannot be a frame, a frame whose rest
// does not come within the frame time-out, a connection that ends inside a frame) or a
// frame that is not a sound message ends the connection at once, logged with its reason:
// the stream is lost, so nothing after it could be read as frames. Other failures go
// through the error-rate rule (TErrorRate) and the loop goes on.
//
// Locks: the hooks run inside a dispatch, under the request lock held shared, and take
// the table lock there; the table lock is never held while anything else is waited for.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Cells.h"
#include "foundation/platform/Rtti.h"
#include "server/ServerListener.h"

namespace zn {

// The connection's server side as its thread drives it.
class TClientDispatcher {
 public:
  virtual ~TClientDispatcher() = default;
  // Dispatches one sound message frame (the frame stays the caller's); replies go out on
  // the thread's connection. A failure that escapes is a loop error of the thread.
  virtual void Dispatch(PCell frame) = 0;
  // How long the thread waits before it reads the next frame (after a failed login), outside
  // every lock; asked after each dispatch.
  virtual int32_t PauseBeforeNextReadMs() { return 0; }
  // Whether the connection's client has logged in; a server side without a login always
  // answers true. Asked once it is built and after each dispatch.
  virtual bool LoggedIn() const { return true; }
};

class TClientThread;
// Makes the server side of the thread's connection; called on the thread once its slot
// is filled.
using TClientDispatcherFactory =
    std::function<std::unique_ptr<TClientDispatcher>(TClientThread& thread)>;

// The error-rate rule of a connection: an error within 1,000 ms of the one before counts
// one more, an error after a longer pause sets the count back to 0 (the first error counts
// 1, its previous time being its own). With a limit above 0, a count above the limit cuts
// the connection off; a limit of 0 or less never does.
class TErrorRate {
 public:
  static constexpr int64_t kWindowMs = 1000;
  // Notes an error at the time (milliseconds of any steady clock); true: cut off.
  bool Note(int64_t nowMs, int32_t limit);
  int32_t Count() const { return count_; }

 private:
  bool seen_ = false;
  int64_t previousMs_ = 0;
  int32_t count_ = 0;
};

// "server" "client_thread_max_errors_persecond".
inline constexpr int32_t kDefaultClientMaxErrorsPerSecond = 2;

class TClientThread : public TClientThreadCustom, public TObject {
  ZN_CLASS(TClientThread, TObject)

 public:
  TClientThread() = default;
  // Stops the thread and waits for it first: Execute uses this object's members.
  ~TClientThread() override;

  // Its client number; 0 before it has one, when the table was full, and once given back.
  int32_t Slot() const { return slot_.load(); }
  // The base text, then " host/IP slot".
  std::string GetInfoText() const override;
  // The error-rate rule cut the connection off.
  bool AutoOff() const { return autoOff_.load(); }
  // Its client has logged in.
  bool LoggedIn() const { return loggedIn_.load(); }

  // Hooks of the connection's server side; each takes the table lock.
  // A frame was sent to the client.
  void CountSent(PCell frame);
  // The client sent an error snapshot.
  void ClientError();
  // A request of the client failed; an expected user error is not counted.
  void ServerError(const std::exception& error);

 protected:
  void Execute() override;
  // Binds the connection's send notification to CountSent.
  void ClientChanged() override;

 private:
  // With the table full: closes the connection that has waited longest for its login and
  // takes the first slot freed within the login bound; 0 when none is.
  int32_t TakeSlotOfWaitingLogin();
  // Steps of Execute once the slot is taken.
  void FillSlot();
  void Serve();
  void ReadLoop(TClientDispatcher& dispatcher, int32_t loginBoundMs);
  // The next frame; before the login within what is left of the bound (nullptr, the
  // connection closed, once it has passed).
  PCell NextFrame(int32_t loginBoundMs);
  // Notes that the client has logged in: the slot is its own from now on.
  void NoteLogin(const TClientDispatcher& dispatcher);
  // Leaves the list of connections that wait for their login (nothing when not in it).
  void LeaveWaitingLogins();
  // Waits the time, or until the thread is stopped.
  void Pause(int32_t ms);
  // A handler error: counted, logged as the line followed by host and slot.
  void CountHandlerError(std::string_view line);
  // A loop error: counted and logged.
  void LoopError();
  // The stream cannot go on: counted, logged with the reason, the connection ended.
  void Refuse(std::string_view reason);
  std::string HostAndSlot() const;

  std::atomic<int32_t> slot_{0};
  std::atomic<bool> autoOff_{false};
  std::atomic<bool> loggedIn_{false};
  // Its slot went to a new connection: the end is logged so.
  std::atomic<bool> evicted_{false};
  // When the thread started, for the login bound.
  std::chrono::steady_clock::time_point started_;
  // Written by the thread before its server side exists, read by the hooks after.
  std::string host_;
  std::string ip_;
  TErrorRate errorRate_;  // the thread's own
};

// Connect plug-in of one hello: each connection whose hello is exactly the text (case
// counts) gets a thread of its own made by the factory.
class TThreadConnectPlugin : public TConnectPluginCustom {
 public:
  using TThreadFactory = std::function<std::unique_ptr<TClientThreadCustom>()>;
  TThreadConnectPlugin(std::string_view hello, TThreadFactory factory)
      : hello_(hello), factory_(std::move(factory)) {}
  bool Connect(TClientConnectInfo& info) override;

 private:
  const std::string hello_;
  const TThreadFactory factory_;
};

// The hello of an engine.
inline constexpr std::string_view kClientHello = "client";
// Registers the "client" connect plug-in (TClientThread for each engine connection).
void RegisterClientConnectPlugin();

// What tests replace: how a thread builds its connection's server side (empty: the
// connection's own server application) and the clock of the error-rate rule
// (milliseconds; empty: the steady clock).
struct TClientThreadHooks {
  TClientDispatcherFactory MakeDispatcher;
  std::function<int64_t()> ClockMs;
};
void SetClientThreadHooks(TClientThreadHooks hooks);

// The unit's start-up: the channel "ClientThread" and the "client" connect plug-in.
void RegisterClientThread();
void UnregisterClientThread();

}  // namespace zn
