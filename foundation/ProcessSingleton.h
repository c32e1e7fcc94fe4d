// One running instance of the engine program per application name.
//
// Every instance owns a marker for as long as its singleton exists; a second instance
// with the same name finds the first through it, asks it to come to the front and ends.
// The marker is a pair of files in the start folder, both named from the marker text
// "ps" + AppName made safe for a file name:
//
//   ps<name>.lock  held with flock by the running instance (a crashed instance leaves
//                  no stale lock); it also holds that instance's process id as text
//   ps<name>.sock  a UNIX-domain socket on which the running instance accepts one
//                  request, the line "activate\n", from processes of the same user
//
// The exchange on the socket: the sender connects, sends the request and waits for one
// byte, 06 (ACK), which the running instance sends once it has taken the request; then
// both close. A sender that gets no acknowledgement tries once more within its reach
// time and logs the failure; it ends as the second instance all the same, since the
// running one still holds the lock.
//
// The running instance serves its clients side by side on one listening thread: each
// connected client is kept until it has sent its request or for the sender's reach
// time at most, so that a sender stalled between connecting and sending is still heard
// and a silent client never holds up another. Bytes that are not exactly the request
// close the client unanswered.
//
// The running instance hands each request to the handler that the application shell
// installs (it restores and raises the main window); until one is installed a request
// is only received. A failing handler is logged and the listening goes on. An empty
// application name switches the check off: no marker is made and no other instance is
// ever found.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/platform/Rtti.h"

namespace zn {

class TProcessSingleton : public TObject {
  ZN_CLASS(TProcessSingleton, TObject)
 public:
  // Makes the marker; when another instance of that name holds it already, this one
  // waits to be told (FindOtherInstance). A failure of the system raises EOSError.
  explicit TProcessSingleton(std::string_view appName);
  TProcessSingleton(const TProcessSingleton&) = delete;
  TProcessSingleton& operator=(const TProcessSingleton&) = delete;
  // Gives the marker up.
  ~TProcessSingleton() override;

  std::string MarkerText() const;
  // The process id of the running instance of this name other than this one; 0 when
  // there is none, and then this one holds the marker from now on.
  int32_t FindOtherInstance();
  // Asks the instance of this name in that process to come to the front and waits for
  // it to acknowledge the request (tried twice within the reach time; a failure is
  // logged, not raised); nothing happens when that process holds no marker of this name.
  void ActivateProcess(int32_t processId);
  // FindOtherInstance, then ActivateProcess on it and true; false when there is none.
  bool ActivateOtherInstance();

  // The handler of activation requests; called on the singleton's own listening thread
  // after the request is acknowledged, so it hands the work to the main thread. A
  // request goes to the handler installed when it was taken; an empty handler leaves it
  // unhandled; an exception of the handler is logged.
  void SetOnActivate(std::function<void()> handler);
  // The requests received so far.
  int32_t ActivationRequests() const { return requests_.load(); }
  // True while this instance holds the marker.
  bool HoldsMarker() const { return owner_; }

  const std::string AppName;

 private:
  struct TClient;
  // What one attempt of ActivateProcess came to.
  enum class TSendResult { Acknowledged, NotThatProcess, Failed };

  bool TryTakeMarker();
  void Listen();
  // The listening thread: accepts and reads clients until woken through wakeFds_.
  void Serve();
  void AcceptClient(std::vector<TClient>& clients,
                    std::chrono::steady_clock::time_point& acceptAfter);
  // Reads what the client has sent; true when the client is done with (closed).
  bool ReadClient(TClient& client);
  // Counts the request, acknowledges it and hands it to the handler.
  void TakeRequest(int client);
  void RunHandler(const std::function<void()>& handler);
  TSendResult SendRequest(int32_t processId, std::string& failure) const;
  // A connected socket to the marker's listener and the listener's process id (0 when
  // it cannot be reached or belongs to another user); -1 when not connected.
  int Connect(int32_t& processId) const;
  int32_t LockHolderPid() const;
  void ReleaseMarker();

  std::string lockName_;
  std::string socketName_;
  std::string socketAddress_;  // what bind and connect are given (under 108 bytes)
  int folderFd_ = -1;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  bool owner_ = false;
  std::thread listener_;
  std::atomic<int32_t> requests_{0};

  std::mutex handlerLock_;
  // Guarded by handlerLock_:
  std::function<void()> onActivate_;
};

// Test-only: ActivateProcess calls the hook between connecting and sending its request,
// once per attempt, so that a test can stall the sender as a loaded machine does (an
// empty hook: none).
void SetActivationSendHookForTests(std::function<void()> hook);

}  // namespace zn
