// One running instance of the engine program per application name.
//
// Every instance owns a marker for as long as its singleton exists; a second instance
// with the same name finds the first through it, asks it to come to the front and ends.
// The marker is a pair of files in the start folder, both named from the marker text
// "ps" + AppName made safe for a file name:
//
//   ps<name>.lock  held with flock by the running instance (a crashed instance leaves
//                  no stale lock); it also holds that instance's process id as text
//   ps<name>.sock  a UNIX-domain socket on which the running instance accepts one line,
//                  "activate\n", from processes of the same user
//
// The running instance hands each request to the handler that the application shell
// installs (it restores and raises the main window); until one is installed a request
// is only received. An empty application name switches the check off: no marker is made
// and no other instance is ever found.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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
  // Asks the instance of this name in that process to come to the front; nothing
  // happens when that process holds no marker of this name.
  void ActivateProcess(int32_t processId);
  // FindOtherInstance, then ActivateProcess on it and true; false when there is none.
  bool ActivateOtherInstance();

  // The handler of activation requests; called on the singleton's own listening thread,
  // so it hands the work to the main thread. An empty handler leaves requests unhandled.
  void SetOnActivate(std::function<void()> handler);
  // The requests received so far.
  int32_t ActivationRequests() const { return requests_.load(); }
  // True while this instance holds the marker.
  bool HoldsMarker() const { return owner_; }

  const std::string AppName;

 private:
  bool TryTakeMarker();
  void Listen();
  void Serve();
  void ServeClient(int client);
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
  std::mutex handlerLock_;
  std::function<void()> onActivate_;
  std::atomic<int32_t> requests_{0};
};

}  // namespace zn
