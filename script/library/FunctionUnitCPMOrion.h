// The CPMORION unit: scripts exchange data with a CPM Orion 100 device on a COM port:
// its operations log, its goods database (both ways), its firmware version and serial
// number. The system does not speak to the device: each command runs the outside driver
// program "tamrinex" (looked up in the program's folder) once, hands it the request in
// a file and reads its answer and its error from files.
//
// One call of the driver (RunCpmDriver):
//   - makes a folder of its own, exclusively and with mode 0700, in this user's private
//     temporary folder, so that two calls at once (two users, two client threads of a
//     server) never see each other's files; the names inside are "in.xml" (the
//     request), "out.xml" (the answer) and "err.txt" (the error text), and a file the
//     command does not use is given as the word "none";
//   - starts the driver with the argument vector [port, command, request path or
//     "none", answer path or "none", error path], the program's environment and current
//     folder, and waits for its end, at most the driver wait (600,000 ms; tests shorten
//     it). A driver still running then is ended (a terminate, then a kill after a short
//     grace) and the call fails; nothing it wrote is read;
//   - raises the trimmed text of "err.txt" when the driver wrote one, else reads the
//     answer when one is wanted (a missing answer file is a file error);
//   - removes its folder after every outcome.
// An answer that is wanted and comes back empty is asked for again, up to 11 runs in all.
//
// A device value (`TValueCPMOrion`) is only a port number: nothing is opened or held
// while it lives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "script/library/FunctionUnitSupport.h"

namespace zn {

inline constexpr std::string_view kCPMLogChannel = "FunctionUnitCPMOrion100";
// The driver's file name in the program's folder.
inline constexpr std::string_view kCpmDriverName = "tamrinex";
inline constexpr int32_t kCpmDriverWaitMs = 600000;
// The time an ended driver gets between the terminate and the kill.
inline constexpr int32_t kCpmDriverGraceMs = 2000;
// Runs of one command while its answer stays empty.
inline constexpr int32_t kCpmMaxRuns = 11;

class EScriptCPM : public EScript {
 public:
  using EScript::EScript;
};

class TValueCPMOrion : public TValue {
  ZN_CLASS(TValueCPMOrion, TValue)

 public:
  explicit TValueCPMOrion(int32_t port) : Port(port) {}

  // "CPMOrion100(<port>)".
  std::string GetInfo() const override;
  // A new device value of the same port.
  TValue* Clone() const override;
  TValue* Evaluate(TContext& context) override;
  // Kind 1 with the type name "CPMOrion100".
  void GetPhys(TContext& context, TValuePhys& phys) override;

  const int32_t Port;

 protected:
  ~TValueCPMOrion() override = default;
};

const TValuePhys& CpmDevicePhys();

// The driver's full path: kCpmDriverName in the program's folder, or in the folder the
// tests set.
std::string CpmDriverPath();
// Tests put a driver of their own in a folder of theirs (empty: the program's folder)
// and shorten the wait (0: kCpmDriverWaitMs).
void SetCpmDriverFolderForTests(std::string_view folder);
void SetCpmDriverWaitForTests(int32_t waitMs);

// Runs the driver for the command (see above); the answer, empty when none is wanted.
std::string RunCpmDriver(int32_t port, std::string_view command, std::string_view request, bool answerWanted,
                         int32_t depth = 0);

class TFuncUnitCPMOrion : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitCPMOrion, TFuncUnitCustom)

 public:
  TFuncUnitCPMOrion() : TFuncUnitCustom("CPMORION") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitCPMOrion();

// Start-up: the log channel, the ignored error class and the unit's slot in the root
// context; the shutdown empties them.
void RegisterFunctionUnitCPMOrion();
void UnregisterFunctionUnitCPMOrion();

}  // namespace zn
