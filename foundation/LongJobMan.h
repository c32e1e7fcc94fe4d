// The job manager link: long jobs (LongJobs.h) are shown by an outside program, the job
// manager znbatch, that the process starts on first need and talks to over two pipes.
//
// The manager is the regular executable file "znbatch" in the program's own folder
// (never the working folder). It is started with the argument vector
//     [its path, the number of the pipe it reads, the number of the pipe it writes,
//      our process id]
// and inherits exactly those two pipe ends; our own ends are close-on-exec. When it is
// missing or cannot be started, the link fails for good: jobs keep working unseen, and
// no start is tried again in this process.
//
// Every message, both ways, is one packed cell object (Cells.h) written in one piece:
//   child 1   INT   command code
//   child 2   NODE  the arguments 1..n: texts STR, integers INT, a flag set FLAGS, an
//                   empty place for an empty argument (absent when there are none)
// The block's first four bytes are its cell header, whose low 24 bits are the length of
// the whole block.
//
//   code  direction  when                      arguments
//   1     to         right after the start     INT main window
//   2     to         a job was created         STR ID, STR caption, empty, INT kind,
//                                              FLAGS (1 byte) flags, INT thread id,
//                                              INT step count
//   3     to         progress was set          STR ID, STR status text, INT position
//   4     to         an announced job is freed STR ID
//   5     to         the link is closed        none (no child 2)
//   7     from       the user acted on a job   STR ID, INT action: 0 sets bit 1 of the
//                                              job's flags, 1 clears it, 2 cancels
// Other codes from the manager are ignored. A block from the manager shorter than an
// empty cell object or longer than the largest cell ends the reading, as a broken pipe
// does; a block that passes is checked as a cell object before it is read.
//
// Jobs are announced, updated and freed from any thread: every change of the job list,
// every message and every reply runs under the manager's re-entrant lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Utils.h"
#include "foundation/platform/Rtti.h"

namespace zn {

class TLongJob;
class TLongJobMan;

// Command codes of the job manager link.
enum : int32_t {
  ljcStarted = 1,
  ljcJobCreated = 2,
  ljcProgress = 3,
  ljcJobFreed = 4,
  ljcClosing = 5,
  ljcReply = 7,
};

// Actions of a reply.
enum : int32_t { ljaSetFlag = 0, ljaClearFlag = 1, ljaCancel = 2 };

// States of the link.
enum : uint8_t { ljsNotStarted = 0, ljsStarting = 1, ljsRunning = 2, ljsFailed = 3 };

// The block codec of the link, shared by both sides.
// Packs a message: the code and, with withArguments, the arguments under child 2 (cell
// arguments are taken over as by WriteFromArgs).
TCellPtr MakeJobBlock(int32_t code, std::initializer_list<TMakerArg> args, bool withArguments);
// Writes the whole block in one write; false when not all of it went.
bool WriteJobBlock(int pipe, PCell block);
// Reads one block, waiting in polls of 200 ms and asking `stop` between them. Answers
// nil when the pipe broke, when stop said so, or when the length in the header cannot
// be a block's (the stream cannot be followed any more). A block whose content is not a
// sound cell object raises EZnException; the next block starts right after it.
TCellPtr ReadJobBlock(int pipe, const std::function<bool()>& stop);

// Reads the manager's pipe and hands each reply to the manager. It polls every 200 ms,
// so that stopping it never waits for the manager.
class TReadThread : public TNamedThread {
 public:
  TReadThread(TLongJobMan& manager, int pipe)
      : TNamedThread("LongJobReader"), Manager(manager), Pipe(pipe) {}
  ~TReadThread() override;

  TLongJobMan& Manager;
  const int Pipe;

 protected:
  void Execute() override;
};

class TLongJobMan : public TObject {
  ZN_CLASS(TLongJobMan, TObject)

 public:
  // programFolder: where znbatch is looked for; empty: the program's own folder.
  explicit TLongJobMan(std::string_view programFolder = {});
  // Sends command 5 when running, stops the reader, closes the pipes. Jobs still alive
  // are not freed.
  ~TLongJobMan() override;

  uint8_t State() const { return state_.load(); }
  int32_t MainWindow() const { return mainWindow_.load(); }
  // The window handle that command 1 carries; set by the application shell.
  void SetMainWindow(int32_t handle) { mainWindow_.store(handle); }
  // The reader, once started.
  const TReadThread* Reader() const { return reader_.get(); }
  // Our ends of the two pipes (-1 when not open).
  int ToManager() const { return toManager_; }
  int FromManager() const { return fromManager_; }

  // Job side, each under the lock: Announce adds the job to the list and sends command
  // 2; Progress sends command 3; Withdraw sends command 4 and removes the job.
  void Announce(TLongJob& job);
  void Progress(TLongJob& job);
  void Withdraw(TLongJob& job);

  // A reply read from the pipe: the maker stands in child 2 of the block.
  void HandleReply(int32_t code, TObjMaker& arguments);

 private:
  // Builds, starts the manager when needed, and writes one command. A short write
  // raises "Не удалось отправить команду полностью"; a failed link drops it silently.
  void SendCommand(int32_t code, std::initializer_list<TMakerArg> args, bool withArguments);
  // State 0 or 1 -> 2, or 3 on any failure (swallowed).
  void StartManager();
  void CloseLink();

  std::recursive_mutex lock_;
  std::vector<TLongJob*> jobs_;  // announced and not yet freed, in announcement order
  std::atomic<uint8_t> state_{ljsNotStarted};
  int childIn_ = -1;      // the manager's read end
  int toManager_ = -1;    // our write end
  int fromManager_ = -1;  // our read end
  int childOut_ = -1;     // the manager's write end
  std::unique_ptr<TReadThread> reader_;
  std::atomic<int32_t> mainWindow_{0};
  std::string programFolder_;
};

// The process's job manager link; nullptr outside the module's lifetime.
TLongJobMan* LongJobMan();
// Start-up of the module: the link (not started yet); its shutdown frees it.
void RegisterLongJobMan();
void UnregisterLongJobMan();
// Test-only: the folder in which links made afterwards look for znbatch (empty: the
// program's own folder).
void SetLongJobManagerFolderForTests(std::string_view folder);

// Starts the socket library of the platform; POSIX sockets need nothing, so this only
// keeps the transport's call in place.
void InitSockets();

}  // namespace zn
