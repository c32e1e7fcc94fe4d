// Data-version alteration tasks: ordered steps that bring stored data up to the running
// metadata at data start-up.
//
// The store's data version is the number in the super-object's "Версия данных". Each
// step names the data version it brings the store to (0: it runs at every start) and a
// minimal metadata version (VersionNum; 0: none). At start every task whose key is
// "ForAll" or exactly the GUID of the current declaration runs the steps above the
// version it read before its first step, in its own order, and then raises the stored
// version to the highest of them. A task compares with the version it read, so a later
// task skips the steps at or below what an earlier task wrote in the same start.
//
// A step with the own-transaction flag runs in a modify transaction that commits when it
// recorded an action and rolls back when the step raises; the exception then leaves the
// run, later steps do not run and no version is written, so the next start runs the same
// steps again.
//
// DataVersionTasks is filled by the start-up registrations of the task units, each task
// registering itself at the end of its construction and removing itself when freed; it
// does not own the tasks. RunDataVersionTasks runs on the thread that starts the data
// layer, before sessions are served; a task's Execute is not re-entrant. The channel is
// "DP_DataVersionAlteration".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SysLog.h"

namespace zn {

class TDeclaration;
class TTaskDVAlt;
class TTransactionEngineImpl;

extern constinit TUnitLog gDataVersionLog;

class TTaskDVAltFunc {
 public:
  using TMethod = std::function<void(TTaskDVAlt&)>;

  TTaskDVAltFunc(std::string_view caption, uint32_t minMetaVersion, int32_t dataVersion,
                 TMethod method, bool log, bool ownTransaction)
      : MinMetaVersion(minMetaVersion),
        DataVersion(dataVersion),
        Caption(caption),
        Method(std::move(method)),
        Log(log),
        OwnTransaction(ownTransaction) {}

  const uint32_t MinMetaVersion;
  const int32_t DataVersion;
  const std::string Caption;
  const TMethod Method;
  const bool Log;
  const bool OwnTransaction;
};

class TTaskDVAlt {
 public:
  TTaskDVAlt() = default;
  // Leaves DataVersionTasks.
  virtual ~TTaskDVAlt();
  TTaskDVAlt(const TTaskDVAlt&) = delete;
  TTaskDVAlt& operator=(const TTaskDVAlt&) = delete;

  // "ForAll", or the GUID of the metadata the task serves; the base gives "".
  virtual std::string GetMetaKey() const { return {}; }
  // Runs the task's due steps on the engine (see the head of the file).
  virtual void Execute(TTransactionEngineImpl& engine);

  void AddStep(std::unique_ptr<TTaskDVAltFunc> step);
  // 1-based.
  TTaskDVAltFunc& GetStep(int32_t index) const;
  int32_t StepCount() const { return static_cast<int32_t>(steps_.size()); }
  // The engine and its declaration while Execute runs; nil otherwise.
  TTransactionEngineImpl* Engine() const { return engine_; }
  TDeclaration* Declaration() const;
  // RecalcList from the super-object along (attribute, 0) then (next attribute, 0), and
  // along (attribute, 0). Virtual so that a test can see the paths a step asks for.
  virtual bool RecalcSuperList(int32_t ida, int32_t nextIda);
  virtual bool RecalcSuperAttr(int32_t ida);

 protected:
  // Appends the task to DataVersionTasks: the last step of a task's construction.
  void RegisterTask();

 private:
  std::vector<std::unique_ptr<TTaskDVAltFunc>> steps_;
  TTransactionEngineImpl* engine_ = nullptr;
};

// The tasks in registration order; not owned.
const std::vector<TTaskDVAlt*>& DataVersionTasks();

// Resets the passwords of "admin", "designer" and "system", in this order, to their
// initial password (stored hashed); a login no user has is logged on the channel. Runs in
// the caller's modify transaction on the engine.
void PrepareBuiltinUsers(TTransactionEngineImpl& engine, const TUnitLog& log);

// The task that serves every configuration: at data version 1 it resets the passwords of
// "admin", "designer" and "system" to the initial password.
class TSysUserPasswVAlt : public TTaskDVAlt {
 public:
  TSysUserPasswVAlt();
  std::string GetMetaKey() const override { return "ForAll"; }
};

// Runs every task of the current configuration in list order; a failure ends the walk
// and passes on.
void RunDataVersionTasks(TTransactionEngineImpl& engine);

// The unit's start-up: the channel, the list, then TSysUserPasswVAlt (without
// builtinTask none: tests run tasks of their own alone); the shutdown frees them in
// reverse.
void RegisterDataVersionAlteration(bool builtinTask = true);
void UnregisterDataVersionAlteration();

}  // namespace zn
