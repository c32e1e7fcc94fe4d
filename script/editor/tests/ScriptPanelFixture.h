// The script panels and actions on a desktop with the tree managers' model (designer/
// trees/tests/TreeFixture.h), a registry of their own for the dialogs' stored settings,
// and a root script context of SYSTEM, DB and the unit TEST, whose functions let a script
// show what its run saw:
//   PROBE()     records the names "datasource", "entity" and "canvas" that the run's
//               context holds, with what they refer to, and the live long jobs;
//   READ(name)  records the text of a file of the run's file store;
//   FAIL()      raises a script error.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/forms/tests/DialogFixture.h"
#include "designer/trees/tests/TreeFixture.h"
#include "foundation/ExtCells.h"
#include "foundation/LongJobs.h"
#include "foundation/Signals.h"
#include "script/FuncDecl.h"
#include "script/db/tests/DBRootContext.h"
#include "script/values/ScriptRun.h"
#include "script/vfs/VFS.h"

namespace zn::test {

// What PROBE saw at each call: name → the referred object, for the names present.
struct TProbeLog {
  std::vector<std::map<std::string, TObject*>> Calls;
  // The texts READ found.
  std::vector<std::string> Files;
  // The long jobs alive at each PROBE.
  std::vector<int32_t> Jobs;
};
inline TProbeLog& ProbeLog() {
  static TProbeLog log;
  return log;
}

class TProbeUnit : public TFuncUnitCustom {
 public:
  TProbeUnit() : TFuncUnitCustom("TEST") {}

 protected:
  class TProbe : public TFunctionDecl {
   public:
    TValue* Execute(TContext& context, TParams&) override {
      std::map<std::string, TObject*> seen;
      for (const char* name : {"datasource", "entity", "canvas"})
        if (const auto* ref = dynamic_cast<const TRefObjCustom*>(context.FindValue(name))) seen[name] = ref->GetObj();
      ProbeLog().Calls.push_back(std::move(seen));
      ProbeLog().Jobs.push_back(LiveLongJobCount());
      return nullptr;
    }
  };
  class TRead : public TFunctionDecl {
   public:
    TValue* Execute(TContext& context, TParams& params) override {
      TValueRef name(EvaluateParam(params, "NAME", context));
      TCellPtr cell = GetFileStore(context).ReadFile(ScriptValueText(name.Get()));
      ProbeLog().Files.push_back(cell != nullptr ? CellToStr(cell.get()) : std::string("<none>"));
      return nullptr;
    }
  };
  class TFail : public TFunctionDecl {
   public:
    TValue* Execute(TContext&, TParams&) override { throw EScript("Сбой пробы", 0); }
  };

  void RegisterFunctions(TContext& context) override {
    auto probe = std::make_unique<TProbe>();
    probe->SetDecl("PROBE", "", {});
    RegisterFunction(context, std::move(probe));
    auto read = std::make_unique<TRead>();
    read->SetDecl("READ", "", {});
    read->AddParam("NAME");
    RegisterFunction(context, std::move(read));
    auto fail = std::make_unique<TFail>();
    fail->SetDecl("FAIL", "", {});
    RegisterFunction(context, std::move(fail));
  }
};

class ScriptPanelTest : public testing::DialogTestOn<testing::StoredFormTest> {
 protected:
  void SetUp() override {
    model_.Start();
    DialogTestOn::SetUp();
    ProbeLog() = TProbeLog();
    SetDBRootContext(std::make_unique<TProbeUnit>());
  }
  void TearDown() override {
    forms_.clear();
    FreeRootContext();
    DialogTestOn::TearDown();
    model_.Stop();
  }

  TOMGlobal* Global() { return &model_.Global(); }
  // A control of the class on a plain form of the desktop, shown.
  template <class T, class... Args>
  T* Place(const TRect& r, Args&&... args) {
    auto* form = MakeForm<TZnSimpleForm>(TRect{0, 0, 760, 560});
    forms_.emplace_back(form);
    auto* control = new T(std::forward<Args>(args)...);
    control->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    control->SetParent(form);
    form->Show();
    Pump();
    return control;
  }
  static std::string Text(PCell cell) { return cell != nullptr ? CellToStr(cell) : std::string(); }

  OrderModelHolder model_;

 private:
  std::vector<std::unique_ptr<TZnSimpleForm>> forms_;
};

}  // namespace zn::test
