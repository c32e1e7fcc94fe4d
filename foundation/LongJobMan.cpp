/*
 * Runs a separate job manager process and exchanges cell blocks with it over two pipes. Commands
 * about jobs go out through SendCommand, which launches the process on first use. Replies come
 * back on a reader thread, which decodes each block and lets HandleReply change the matching job's
 * flags. One recursive lock guards the job list, the start and the writes. The list holds bare
 * pointers, so a job must be withdrawn before it is destroyed.
 */
#include "foundation/LongJobMan.h"

#include <algorithm>

#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/LongJobs.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"

namespace zn {

namespace {

// How long the reader waits for data before it looks at its stop flag again.
constexpr int32_t kPollMs = 200;

// Owns the current manager; replaced or emptied only by exchange, and whoever takes the old
// pointer out deletes it.
std::atomic<TLongJobMan*> gManager{nullptr};
std::mutex gTestFolderLock;
std::string gTestFolder;

constinit TUnitLog gLog("LongJobMan");

// False when stopped or when the pipe broke.
bool ReadExactly(int pipe, uint8_t* buffer, int32_t count, const std::function<bool()>& stop) {
  // A read of 0 bytes only loops back to the stop check. With count 8, reads of 3, 0 and 5 bytes
  // finish the block.
  int32_t have = 0;
  while (have < count) {
    if (stop && stop()) return false;
    const int32_t n = ReadPipe(pipe, buffer + have, count - have, kPollMs);
    if (n < 0) return false;
    have += n;
  }
  return true;
}

}  // namespace

// --- Block codec -------------------------------------------------------------------

TCellPtr MakeJobBlock(int32_t code, std::initializer_list<TMakerArg> args, bool withArguments) {
  // Slot 1 holds the code, slot 2 the arguments. Execute reads replies in the same layout.
  auto maker = TObjMaker::CreateNew();
  maker->WriteInt(1, code);
  if (withArguments) maker->WriteFromArgs(2, args);
  return TCellPtr(maker->ExtractObj(true));
}

// The cell's own header carries the length, so nothing else frames it in the pipe. A partial write
// counts as failure.
bool WriteJobBlock(int pipe, PCell block) {
  const std::size_t size = static_cast<std::size_t>(CellGetSize(block));
  return WritePipe(pipe, block, size) == size;
}

TCellPtr ReadJobBlock(int pipe, const std::function<bool()>& stop) {
  uint8_t head[CELL_HEADER_SIZE];
  if (!ReadExactly(pipe, head, CELL_HEADER_SIZE, stop)) return nullptr;
  // The low 24 bits are the size of the whole block, header included: 0x01000020 gives 32 bytes.
  // After a bad length the start of the next block is unknown, so nil is returned and the reader
  // ends.
  const int32_t size = static_cast<int32_t>(GetU32(head) & 0xFFFFFF);
  if (size < CELL_OBJ_MIN_SIZE || size > CELL_MAX_SIZE) {
    gLog.WriteOrByName(Format("Неверная длина блока: %d"_cp, {size}));
    return nullptr;
  }
  TCellPtr block(CellCreate(CELL_NONE, nullptr, size - CELL_HEADER_SIZE));
  std::copy(head, head + CELL_HEADER_SIZE, block.get());
  if (!ReadExactly(pipe, block.get() + CELL_HEADER_SIZE, size - CELL_HEADER_SIZE, stop))
    return nullptr;
  // Runs once the whole block is consumed, so if it raises, the next read still begins at a block
  // boundary.
  CellObjValidate(block.get());
  return block;
}

// --- TReadThread -------------------------------------------------------------------

TReadThread::~TReadThread() {
  // The thread uses this object's members, so it has to finish before they are destroyed.
  Terminate();
  WaitFor();
}

void TReadThread::Execute() {
  TNamedThread::Execute();
  const std::function<bool()> stop = [this] { return Terminated(); };
  while (!Terminated()) {
    try {
      TCellPtr block = ReadJobBlock(Pipe, stop);
      if (!block) return;
      auto maker = TObjMaker::CreateOn(block.release(), true);
      const int32_t code = maker->ReadInt(1);
      maker->Enter(2);
      Manager.HandleReply(code, *maker);
      maker->Leave();
    } catch (const std::exception& e) {
      // One bad reply is logged and dropped; the loop goes on with the next block.
      gLog.WriteOrByName("Блок от менеджера работ отброшен: "_cp + e.what());
    }
  }
}

// --- TLongJobMan -------------------------------------------------------------------

TLongJobMan::TLongJobMan(std::string_view programFolder) : programFolder_(programFolder) {}

TLongJobMan::~TLongJobMan() {
  // Without this check SendCommand would launch a manager just to tell it to close.
  if (state_.load() == ljsRunning) {
    try {
      SendCommand(ljcClosing, {}, false);
    } catch (const std::exception&) {
      // The manager is gone already; closing the pipes is all that is left.
    }
  }
  CloseLink();
}

void TLongJobMan::CloseLink() {
  // The reader takes the lock for each reply, so it is stopped without holding it.
  if (reader_) {
    // The reader must be finished before fromManager_ is closed, since it reads from it.
    reader_->Terminate();
    reader_->WaitFor();
    reader_.reset();
  }
  CloseDescriptor(childIn_);
  CloseDescriptor(toManager_);
  CloseDescriptor(fromManager_);
  CloseDescriptor(childOut_);
}

// Called with the lock held. Failures don't leave this method: they are logged, the state becomes
// ljsFailed and the link is closed.
void TLongJobMan::StartManager() {
  state_.store(ljsStarting);
  try {
    CreatePipe(childIn_, toManager_);
    CreatePipe(fromManager_, childOut_);
    std::string folder = programFolder_.empty() ? GetExeDir() : programFolder_;
    std::string program = IncludeTrailingPathDelimiter(folder) + "znbatch";
    if (!IsExecutableFile(program)) RaiseError("Отсутствует менеджер работ"_cp);
    TSpawnOptions options;
    options.InheritedHandles = {childIn_, childOut_};
    int pid = 0;
    try {
      pid = SpawnProgramArgv(
          program, {program, IntToStr(childIn_), IntToStr(childOut_), IntToStr(CurrentProcessId())},
          options);
    } catch (const std::exception&) {
      RaiseError("CreateProcess");
    }
    DetachProgram(pid);
    // The manager holds its own copies; closing ours lets each side see the other go.
    CloseDescriptor(childIn_);
    CloseDescriptor(childOut_);
    // Must precede the send below, otherwise SendCommand would call StartManager again.
    state_.store(ljsRunning);
    SendCommand(ljcStarted, {mainWindow_.load()}, true);
    // The reader comes last: a failure above must not wait for a reader that waits for
    // the lock held here. A reply sent meanwhile waits in the pipe.
    reader_ = std::make_unique<TReadThread>(*this, fromManager_);
    reader_->Start();
  } catch (const std::exception& e) {
    state_.store(ljsFailed);
    gLog.WriteOrByName("Менеджер работ не запущен: "_cp + e.what());
    CloseLink();
  }
}

// The first command finds ljsNotStarted, so the manager is started and sent ljcStarted before this
// block follows. After a failed start commands are dropped silently and no new start is tried; an
// incomplete write raises.
void TLongJobMan::SendCommand(int32_t code, std::initializer_list<TMakerArg> args,
                              bool withArguments) {
  TCellPtr block = MakeJobBlock(code, args, withArguments);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const uint8_t state = state_.load();
  if (state == ljsNotStarted || state == ljsStarting) StartManager();
  if (state_.load() != ljsRunning) return;
  if (!WriteJobBlock(toManager_, block.get()))
    RaiseError("Не удалось отправить команду полностью"_cp);
}

void TLongJobMan::Announce(TLongJob& job) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Listed before sending, so a quick reply finds the job; HandleReply waits for the lock
  // meanwhile.
  jobs_.push_back(&job);
  try {
    const uint8_t flags = job.Flags.load();
    SendCommand(ljcJobCreated,
                {job.ID, job.Caption, static_cast<PCell>(nullptr), static_cast<int32_t>(job.Kind),
                 FlagsToCell(&flags, 1), static_cast<int32_t>(CurrentThreadId()), job.StepCount},
                true);
  } catch (...) {
    // The caller sees the failure, so no pointer to its job may stay behind.
    jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    throw;
  }
}

void TLongJobMan::Progress(TLongJob& job) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  SendCommand(ljcProgress, {job.ID, job.StatusText, job.Position}, true);
}

void TLongJobMan::Withdraw(TLongJob& job) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = std::find(jobs_.begin(), jobs_.end(), &job);
  // Removed before sending, so the pointer is gone even if the send raises.
  if (it != jobs_.end()) jobs_.erase(it);
  SendCommand(ljcJobFreed, {job.ID}, true);
}

// Runs on the reader thread. Holding the lock to the end keeps Withdraw from completing while the
// job is being changed.
void TLongJobMan::HandleReply(int32_t code, TObjMaker& arguments) {
  if (code != ljcReply) return;
  const std::string id = arguments.ReadStr(1);
  const int32_t action = arguments.ReadInt(2);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](TLongJob* j) { return j->ID == id; });
  // A reply may arrive after its job was withdrawn; it is ignored.
  if (it == jobs_.end()) return;
  TLongJob& job = **it;
  switch (action) {
    case ljaSetFlag:
      job.Flags.fetch_or(ljfByteSteps);
      break;
    case ljaClearFlag:
      job.Flags.fetch_and(static_cast<uint8_t>(~ljfByteSteps));
      break;
    case ljaCancel:
      // Only sets a flag; nothing is interrupted here.
      job.Cancelled.store(true);
      break;
    default:
      break;
  }
}

// --- Module ------------------------------------------------------------------------

TLongJobMan* LongJobMan() {
  return gManager.load();
}

void RegisterLongJobMan() {
  gLog.Open();
  std::string folder;
  {
    std::lock_guard<std::mutex> guard(gTestFolderLock);
    folder = gTestFolder;
  }
  auto manager = std::make_unique<TLongJobMan>(folder);
  // The new manager is visible before the old one is destroyed. No process starts until the first
  // command.
  TLongJobMan* old = gManager.exchange(manager.release());
  delete old;
}

void UnregisterLongJobMan() {
  // Deletion waits for the reader, which may still write to the log, so the log closes afterwards.
  delete gManager.exchange(nullptr);
  gLog.Close();
}

// Takes effect at the next RegisterLongJobMan, which copies the folder; an existing manager keeps
// its own.
void SetLongJobManagerFolderForTests(std::string_view folder) {
  std::lock_guard<std::mutex> guard(gTestFolderLock);
  gTestFolder = folder;
}

void InitSockets() {}

}  // namespace zn
