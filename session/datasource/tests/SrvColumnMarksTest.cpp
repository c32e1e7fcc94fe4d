// The column marks a selection build sends: whether the user may choose or enter the
// value of each column with a choice attribute, for the object the build makes current.
// A single reference asks the reference-value selector; any other column needs every
// step of its path, an outgoing functional (when it has one) that writes values back,
// and an attribute the data engine lets a value be entered into.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ValuePhysic.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"
#include "objectmodel/engine/tests/WaveFixture.h"
#include "objectmodel/functionals/omInFuncRefs.h"
#include "session/datasource/DSWireFormat.h"
#include "session/datasource/SC_DSColumns.h"
#include "session/datasource/SC_ServerDS.h"
#include "session/datasource/tests/ServerDSFixture.h"

namespace zn {
namespace {

using test::TTestCalcFunc;
using test::TTestOutFuncDecl;

// Number of the outgoing functional that writes values back.
constexpr int32_t kReversibleOut = 5;

// Keeps its element; its parameter counts as editable.
class TEditableCalc : public TTestCalcFunc {
  ZN_CLASS(TEditableCalc, TCalcIncomingFunc)

 public:
  void Execute(TInExec&, bool) override {}
  bool ParamEditable(int32_t) const override { return true; }
};

// The wave tests' outgoing functionals, and one more that writes values back.
class TWithReversibleOut final : public TFuncDelcList {
 public:
  explicit TWithReversibleOut(const TFuncDelcList& wave)
      : wave_(wave), reversible_(test::TWaveOut::StaticClass(), kReversibleOut) {
    reversible_.reversible = true;
  }
  int32_t Count() const override { return std::max(wave_.Count(), kReversibleOut); }
  const TFuncDecl* GetItem(int32_t n) const override {
    return n == kReversibleOut ? &reversible_ : wave_.GetItem(n);
  }

 private:
  const TFuncDelcList& wave_;
  TTestOutFuncDecl reversible_;
};

class TMarksFuncManager final : public test::TWaveFuncManager {
 public:
  TMarksFuncManager() : out_(TWaveFuncManager::GetDecls(fkOutgoing)) {}
  const TFuncDelcList& GetDecls(int32_t kind) const override {
    return kind == fkOutgoing ? out_ : TWaveFuncManager::GetDecls(kind);
  }

 private:
  TWithReversibleOut out_;
};

class SrvColumnMarksTest : public test::ServerDSTest {
 protected:
  void SetUp() override {
    ServerDSTest::SetUp();
    // The model's functionals were made by the wave registry; this one answers the same
    // and knows the functional that writes back.
    SetFuncManager(&functionals_);
  }
  // W gets "Computed", a reference that a TInFunc_Direct computes from "Ref"; "Fed" and
  // "FedBack", numbers calculated from "N" through an editable parameter, the second's
  // socket with option REVERSE.
  void ExtendModel(TDeclaration&) override {
    computed_ = test::AddAttr(*type_, "Computed", type_, PhysOuter);
    computed_->SetCalcFunc(std::make_unique<TInFunc_Direct>());
    Connect(*ref_, *computed_);
    fed_ = &Attr("Fed");
    fed_->SetCalcFunc(std::make_unique<TEditableCalc>());
    Connect(*n_, *fed_);
    fedBack_ = &Attr("FedBack");
    fedBack_->SetCalcFunc(std::make_unique<TEditableCalc>());
    Connect(*n_, *fedBack_).second->SetOption(TSocket::REVERSE, true);
  }

  // A column over the attribute of W (after the steps) that chooses it.
  void AddChoiceColumn(TSrvDataSource& source, const TAttr& attr, int32_t elem, int32_t outFunc,
                       const std::vector<int32_t>& steps) {
    auto* column = new TAttrSelectionContext(&source, std::make_unique<TOMAttrAddr>(type_->IDT, elem, attr.IDA));
    column->SetChoiceAttr(ChoiceAddr(attr, elem, steps));
    column->SetOutFunc(outFunc);
  }
  std::unique_ptr<TOMAttrAddr> ChoiceAddr(const TAttr& attr, int32_t elem, const std::vector<int32_t>& steps) const {
    auto addr = std::make_unique<TOMAttrAddr>(type_->IDT, elem, attr.IDA);
    for (int32_t ida : steps) addr->AddStep(ida, 0);
    return addr;
  }

  TMarksFuncManager functionals_;
  TAttr* computed_ = nullptr;
  TAttr* fed_ = nullptr;
  TAttr* fedBack_ = nullptr;
};

TEST_F(SrvColumnMarksTest, TheBuildMarksTheColumnsWhoseValueMayBeChosenOrEntered) {
  const uint32_t other = NewW();
  const uint32_t shown = NewW();
  TSrvDataSource& source = NewSource(1);
  // Ref names another object, so the reference computed from it is fixed.
  Call(source, kDSCmdSetObjectAttrValue,
       {ObjCell(shown), AttrCell(*ref_), PackAtomValue(*TAtomDataAddr::CreateIdo(other)).release()});
  MakeCurrent(source, shown);
  const TAttr& text = *text_;
  const struct {
    const char* what;
    const TAttr& attr;
    int32_t elem;
    int32_t outFunc;
    std::vector<int32_t> steps;
    bool mark;
  } columns[] = {
      {"a free reference", *ref_, 0, 0, {}, true},
      {"a reference computed by TInFunc_Direct", *computed_, 0, 0, {}, false},
      {"a reference read through an outgoing functional", *ref_, 0, kReversibleOut, {}, false},
      {"a plain value", text, 0, 0, {}, true},
      {"through a functional that cannot write back", text, 0, 1, {}, false},
      {"through one that writes back", text, 0, kReversibleOut, {}, true},
      {"behind a set reference", text, 0, 0, {ref_->IDA}, true},
      {"behind an empty reference", text, 0, 0, {ref_->IDA, ref_->IDA}, false},
      {"an element of the array", *nums_, 2, 0, {}, true},
      {"an element beyond the array", *nums_, 4, 0, {}, false},
      {"calculated through an editable parameter", *fed_, 0, 0, {}, false},
      {"the same with a socket that reverses", *fedBack_, 0, 0, {}, true},
  };
  for (const auto& c : columns) AddChoiceColumn(source, c.attr, c.elem, c.outFunc, c.steps);

  TDSGroupReply reply = Requery({1});
  ASSERT_EQ(reply.Entries.size(), 1u);
  const TDSSelection& selection = *reply.Entries[0].Selection;
  for (const auto& c : columns) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(selection.GetMark(ChoiceAddr(c.attr, c.elem, c.steps).get(), c.outFunc), c.mark);
  }

  // Without a current object nothing is marked.
  source.SetCurrentObject(std::make_unique<TOMDObjAddr>());
  TDSGroupReply empty = Requery({1});
  ASSERT_EQ(empty.Entries.size(), 1u);
  for (const auto& c : columns) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(empty.Entries[0].Selection->GetMark(ChoiceAddr(c.attr, c.elem, c.steps).get(), c.outFunc));
  }
}

}  // namespace
}  // namespace zn
