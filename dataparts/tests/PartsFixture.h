// The variable, calculator, list-value and search parts over the standard fields'
// fixture: the attribute parts' real source halves in local mode and a designed data
// form on the headless backend. The source holds the variable "k" (a number, 1 at the
// start) in its own variable list.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dataparts/tests/DataFieldsFixture.h"
#include "dataparts/parts/DP_CalcPart.h"
#include "dataparts/parts/DP_ListValuePart.h"
#include "dataparts/parts/DP_Search.h"
#include "dataparts/parts/DP_VarsPart.h"
#include "objectmodel/access/omVars.h"
#include "objectmodel/engine/ValueEngine.h"
#include "session/datasource/CommonDS.h"

namespace zn::test {

class PartsTest : public DataFieldsTest {
 protected:
  void SetUp() override {
    DataFieldsTest::SetUp();
    RegisterVarsPart();
    RegisterCalcPart();
    RegisterListValuePart();
    RegisterSearchPart();
    k_ = std::make_shared<TOMLocalVar>();
    k_->SetName("k");
    // Both halves know k: the server half through the model's access object, the client
    // group through the designer's.
    global_->AddVar(k_);
    designer_->Global().AddVar(k_);
    k_->SetValueType(global_->GetType(number_->IDT).get());
    source_->Vars().AddVar(KAddr());
    SetK(1);
    Sync();
    Commands.clear();
  }

  void TearDown() override {
    owned_.clear();
    TDPSearchPropPanel::SetChooserRunner(nullptr);
    TVarPlaceDialog::SetRunner(nullptr);
    TVarPlaceDialog::SetSourceChoiceFactory(nullptr);
    TDPCalcPropPanel::SetFormulaPanelFactory(nullptr);
    UnregisterSearchPart();
    UnregisterCalcPart();
    UnregisterVarsPart();
    DataFieldsTest::TearDown();
  }

  std::unique_ptr<TOMVarAddr> KAddr() const { return std::make_unique<TOMVarAddr>(k_->Id); }
  // Sets k on the client half of the source, as a part or a script does.
  void SetK(double value) {
    ValSetFloat(source_->GetVarValue(*KAddr()).GetVal(), value);
    source_->Vars().ValueChanged(*KAddr());
  }
  // Changes k's value in the list without telling anybody.
  void OverwriteK(double value) { ValSetFloat(source_->GetVarValue(*KAddr()).GetVal(), value); }
  double K() { return ValAsFloat(source_->GetVarValue(*KAddr()).GetVal(), -1); }
  // k as the server half of the source holds it.
  double ServerK() {
    TCustomDataSource* twin = server_->GetDSGroup()->GetSource(source_->Number());
    return twin != nullptr ? ValAsFloat(twin->GetVarValue(*KAddr()).GetVal(), -1) : -1;
  }

  // A part of the source in the session, activated, with its change events counted.
  template <typename T>
  T& Bound(std::unique_ptr<T> part) {
    part->SetSession(session_);
    part->SetDataSource(source_);
    part->Activate();
    part->OnChanged = [this](TCustomDataPart*) { ++Changes; };
    T& kept = *part;
    owned_.push_back(std::move(part));
    return kept;
  }

  // The part's value as a number; -1 without one.
  static double Number(TCustomDataPart& part) { return static_cast<double>(ValAsFloat(part.GetValue(), -1)); }
  // The entities of the kind among the children of the owner (a placed field brings its
  // caption label along).
  template <typename T>
  static std::vector<T*> ChildrenOf(TCustomScenarioEntity& owner) {
    std::vector<T*> found;
    for (int32_t i = 0; i < owner.GetEntityCount(); ++i)
      if (auto* child = dynamic_cast<T*>(owner.GetEntity(i))) found.push_back(child);
    return found;
  }

  // An entity inside the designed form, without a control of its own: it sees the
  // form's source but cannot take a new field.
  std::unique_ptr<TTestDataForm> ControllessChild() {
    auto child = std::make_unique<TTestDataForm>();
    child->SetSession(session_);
    child->SetOwnerEntity(&Form());
    return child;
  }

  std::shared_ptr<TOMLocalVar> k_;
  std::vector<std::unique_ptr<TCustomDataPart>> owned_;
  int32_t Changes = 0;
};

}  // namespace zn::test
