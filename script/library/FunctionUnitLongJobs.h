// The LONGJOB unit: a script shows a long piece of work to the user through the job
// manager (with a caption, a step count and, when asked, a cancel button) and learns
// whether the user cancelled it.
//
// A `TValueLongJob` owns one background job (foundation/LongJobs.h): making the value
// announces the job, and freeing the value (its last reference) frees the job, which
// tells the manager it ended; a result the script does not keep ends its job at once.
// The value cannot be copied. Without a running manager the jobs work unseen.
#pragma once

#include <memory>

#include "foundation/LongJobs.h"
#include "script/library/FunctionUnitSupport.h"

namespace zn {

class TValueLongJob : public TValue {
  ZN_CLASS(TValueLongJob, TValue)

 public:
  // Takes the job over (nil: none).
  explicit TValueLongJob(std::unique_ptr<TLongJob> job) : job_(std::move(job)) {}

  // "TValueLongJob(<caption>)", "TValueLongJob(nil)" without a job.
  std::string GetInfo() const override;
  // Raises EScript "Это значение не поддерживает копирование".
  TValue* Clone() const override;
  TValue* Evaluate(TContext& context) override;
  // One value of class "TValueLongJob".
  void GetPhys(TContext& context, TValuePhys& phys) override;

  TLongJob* Job() const { return job_.get(); }

 protected:
  ~TValueLongJob() override = default;

 private:
  std::unique_ptr<TLongJob> job_;
};

const TValuePhys& LongJobPhys();

#define ZN_LONGJOB_DECL(Name)                                     \
  class Name : public TLibraryDecl {                              \
    ZN_CLASS(Name, TLibraryDecl)                                  \
                                                                  \
   public:                                                        \
    Name();                                                       \
    TValue* Execute(TContext& context, TParams& params) override; \
  };

ZN_LONGJOB_DECL(TFD_LongJobNewJob)
ZN_LONGJOB_DECL(TFD_LongJobNewCountedJob)
ZN_LONGJOB_DECL(TFD_LongJobCanceled)
ZN_LONGJOB_DECL(TFD_LongJobSetCount)

#undef ZN_LONGJOB_DECL

class TFuncUnitLongJobs : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitLongJobs, TFuncUnitCustom)

 public:
  TFuncUnitLongJobs() : TFuncUnitCustom("LONGJOB") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitLongJobs();

// Start-up: the unit's slot in the root context; the shutdown empties it.
void RegisterFunctionUnitLongJobs();
void UnregisterFunctionUnitLongJobs();

}  // namespace zn
