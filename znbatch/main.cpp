// znbatch: the job manager of the engine.
//
// Started by the engine as  znbatch <pipe to read> <pipe to write> <engine process id>,
// it reads the engine's messages (foundation/LongJobMan.h) and shows each change of a
// long job as one line on its standard error. SIGUSR1 stands for the user's cancel
// button: every live job that allows cancelling is cancelled. It ends when the engine
// says so (command 5) or when the engine's pipe closes.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/Foundation.h"
#include "foundation/LongJobMan.h"
#include "foundation/LongJobs.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"

namespace {

// Set by the signal handler and cleared by the stop callback in Run. Several signals arriving
// before it is cleared count as one request.
volatile std::sig_atomic_t gCancelAsked = 0;

// Only sets the flag, since writing to a pipe or walking jobs_ is not safe inside a signal
// handler.
void OnCancelSignal(int) {
  gCancelAsked = 1;
}

struct TJob {
  std::string ID;
  std::string Caption;
  uint8_t Kind = 0;
  uint8_t Flags = 0;
  int32_t StepCount = 0;
};

// Takes Windows-1251 text and converts it to UTF-8 for the terminal, so callers must not convert
// it first.
void Show(const std::string& line) {
  std::string text = "znbatch: " + zn::Cp1251ToUtf8(line) + "\n";
  std::fputs(text.c_str(), stderr);
}

class TManager {
 public:
  TManager(int in, int out) : in_(in), out_(out) {}

  int Run() {
    // Serves as a hook for handling cancel requests while ReadJobBlock waits. It returns false in
    // every case, so a cancel request never asks for the read to stop.
    const std::function<bool()> stop = [this] {
      if (gCancelAsked) {
        // Cleared before CancelAll, so that a signal arriving during the pass causes another one
        // instead of being lost.
        gCancelAsked = 0;
        CancelAll();
      }
      return false;
    };
    for (;;) {
      zn::TCellPtr block;
      try {
        block = zn::ReadJobBlock(in_, stop);
      } catch (const std::exception& e) {
        Show(std::string("damaged message skipped: ") + e.what());
        continue;
      }
      if (!block) return 0;  // the engine is gone
      // release() gives up ownership of the cell, so block is null from here on.
      auto maker = zn::TObjMaker::CreateOn(block.release(), true);
      const int32_t code = maker->ReadInt(1);
      if (code == zn::ljcClosing) return 0;
      // The command code is read before this step; from here the indexes used in Handle count
      // inside element 2.
      maker->Enter(2);
      try {
        Handle(code, *maker);
      } catch (const std::exception& e) {
        Show(std::string("bad message skipped: ") + e.what());
      }
    }
  }

 private:
  void Handle(int32_t code, zn::TObjMaker& args) {
    switch (code) {
      case zn::ljcStarted:
        Show("connected, main window " + zn::IntToStr(args.ReadInt(1)));
        break;
      case zn::ljcJobCreated: {
        TJob job;
        job.ID = args.ReadStr(1);
        job.Caption = args.ReadStr(2);
        job.Kind = static_cast<uint8_t>(args.ReadInt(4));
        // Without this cell Flags stays 0, and CancelAll then passes the job over.
        if (zn::PCell flags = args.GetCell(5)) zn::CellReadBuffer(flags, &job.Flags, 1);
        job.StepCount = args.ReadInt(7);
        std::string line = "+ " + job.Caption;
        if (job.Kind == zn::ljkCounted) line += " (" + zn::IntToStr(job.StepCount) + ")";
        Show(line);
        jobs_.push_back(job);
        break;
      }
      case zn::ljcProgress:
        // Progress for an unknown ID is ignored. For a counted job of 10 steps at position 3, the
        // line reads "  Caption: 3/10", followed by any status.
        if (const TJob* job = Find(args.ReadStr(1))) {
          std::string line = "  " + job->Caption + ": " + zn::IntToStr(args.ReadInt(3));
          if (job->Kind == zn::ljkCounted) line += "/" + zn::IntToStr(job->StepCount);
          const std::string status = args.ReadStr(2);
          if (!status.empty()) line += " " + status;
          Show(line);
        }
        break;
      case zn::ljcJobFreed: {
        const std::string id = args.ReadStr(1);
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
          if (it->ID != id) continue;
          Show("- " + it->Caption);
          jobs_.erase(it);
          // The loop must end here because erase has invalidated the iterator.
          break;
        }
        break;
      }
      default:
        break;
    }
  }

  // The pointer refers into jobs_, so it must not be kept across a push_back or erase.
  const TJob* Find(const std::string& id) const {
    for (const TJob& job : jobs_)
      if (job.ID == id) return &job;
    return nullptr;
  }

  // Cancelled jobs stay listed until the engine reports them freed, so a second signal asks again
  // for those still there. A failed write ends the pass.
  void CancelAll() {
    for (const TJob& job : jobs_) {
      if ((job.Flags & zn::ljfCancelable) == 0) continue;
      zn::TCellPtr reply = zn::MakeJobBlock(zn::ljcReply, {job.ID, zn::ljaCancel}, true);
      if (!zn::WriteJobBlock(out_, reply.get())) return;
      Show("x " + job.Caption);
    }
  }

  int in_;
  int out_;
  std::vector<TJob> jobs_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: znbatch <read pipe> <write pipe> <process id>\n", stderr);
    return 2;
  }
  // Installed before the other setup, because the default action of SIGUSR1 would end the process.
  std::signal(SIGUSR1, OnCancelSignal);
  zn::InitializeFoundation();
  // The manager is a temporary, destroyed with its job list before FinalizeFoundation runs.
  int rc = TManager(std::atoi(argv[1]), std::atoi(argv[2])).Run();
  zn::FinalizeFoundation();
  return rc;
}
