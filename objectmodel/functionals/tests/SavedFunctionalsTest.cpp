// Saved metadata read and written through the functional registry of the library: an
// old class name mapped onto the class that replaced it, and classes the library does
// not build (unknown names, and names whose number the registry still holds without a
// class) kept with their parameter lines and written back unchanged.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/ExtCells.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/tests/ContainerSample.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/functionals/omFuncRegistry.h"
#include "objectmodel/functionals/omInFuncAssign.h"
#include "store/local/IndexKeeper.h"

namespace zn {
namespace {

class SavedFunctionalsTest : public test::SysLogTest {
 protected:
  void SetUp() override {
    SysLogTest::SetUp();
    InitSysLog(0, "/tmp/functionals-tests.log", "");
    ASSERT_NE(FunctionalRegistry(), nullptr);
    SetFuncManager(FunctionalRegistry());
    test::AddStandardTypes(decl_);
    type_ = test::AddType(decl_, "Товар"_cp, tkClass, {31});
    attr_ = test::AddAttr(*type_, "a", decl_.Types().StringType());
  }
  void TearDown() override {
    SetFuncManager(FunctionalRegistry());
    SysLogTest::TearDown();
  }

  // A functional as a load keeps a class it cannot make: its name and parameter lines.
  std::unique_ptr<TFuncEx> Stored(const char* name, std::string_view lines, int32_t kind = fkIncoming) {
    std::unique_ptr<TFuncEx> func = FuncManager().CreatePlaceholder(name, attr_, ifkNone, kind);
    func->SetPlaceholderParams(lines);
    return func;
  }
  static std::vector<uint8_t> Saved(const TDeclaration& d) {
    TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(d));
    return test::CellBytes(obj.get());
  }
  static std::unique_ptr<TDeclaration> Reload(const TDeclaration& d) {
    TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(d));
    return TomDeclarationKeeper::LoadFromCellObj(obj.get());
  }
  // The stored functional records of the attribute of class 32: for its incoming slots
  // and the functional of its first socket, the name's bytes and each parameter line's.
  static std::vector<std::vector<uint8_t>> FuncRecords(const TDeclaration& d) {
    TCellPtr obj(TomDeclarationKeeper::SaveToCellObj(d));
    test::TElementView view = test::ViewElement(obj.get(), 1, 32);
    TContainerIndexKeeper& k = *view.keeper;
    std::vector<std::vector<uint8_t>> records;
    const auto slot = [&](int32_t p) {
      records.push_back(k.Exists(p) ? test::RawValue(k, p) : std::vector<uint8_t>());
      for (int32_t i = 1; i <= k.ItemCount(p + 1); ++i) {
        k.OpenChild(p + 1, i);
        records.push_back(k.Exists(1) ? test::RawValue(k, 1) : std::vector<uint8_t>());
        k.CloseChild();
      }
    };
    k.OpenChild(2, 1);
    for (int32_t p : {5, 7, 9}) slot(p);
    if (k.ItemCount(3) >= 1) {
      k.OpenChild(3, 1);
      slot(3);
      k.CloseChild();
    }
    k.CloseChild();
    return records;
  }
  static const TAttr& LoadedAttr(const TDeclaration& d) { return *d.GetType(32)->Attrs()->GetAttr(1); }
  bool KeeperLogged(const std::string& utf8Line) const {
    for (const std::string& line : rec_.Lines("omDeclarationKeeper"))
      if (Cp1251ToUtf8(line) == utf8Line) return true;
    return false;
  }

  TDeclaration decl_;
  TType* type_ = nullptr;
  TAttr* attr_ = nullptr;
};

TEST_F(SavedFunctionalsTest, TheOldMultiSourceNameLoadsAsAtomBack) {
  attr_->SetInitFunc(Stored("TInFunc_AnyMultySimpleEqualWithoutUnset", "5"));
  std::unique_ptr<TDeclaration> loaded = Reload(decl_);
  const TFunctional* init = LoadedAttr(*loaded).InitFunc();
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(&init->ClassType(), &TInFunc_AtomBack::StaticClass());
  const auto& func = dynamic_cast<const TFuncEx&>(*init);
  EXPECT_EQ(GetFuncDeclIndex(&func), 21);
  EXPECT_EQ(func.PlaceholderClassName(), "");
  EXPECT_EQ(func.GetParamCount(), 0) << "the class holds no parameter value for the saved line";
  for (const std::string& line : rec_.Lines("omDeclarationKeeper"))
    EXPECT_EQ(Cp1251ToUtf8(line).find("не найден"), std::string::npos) << "a known class is no failure";

  // Saved again it is stored under its own name, and reads back the same.
  std::unique_ptr<TDeclaration> again = Reload(*loaded);
  EXPECT_EQ(&LoadedAttr(*again).InitFunc()->ClassType(), &TInFunc_AtomBack::StaticClass());
  EXPECT_EQ(Saved(*again), Saved(*loaded));
}

TEST_F(SavedFunctionalsTest, ClassesTheLibraryDoesNotBuildAreKeptAndWrittenBackUnchanged) {
  // An unknown name, a number the registry holds without a class, and the same for an
  // outgoing functional; each with its parameter lines, an empty line among them.
  attr_->SetCalcFunc(Stored("TInFunc_Unknown1", "a\r\nb"));
  attr_->SetLimitFunc(Stored("TInFunc_ScriptSource", "1\r\n\r\n3"));
  test::AddSocket(*attr_)->SetFunc(Stored("TOutFunc_BlobCaption", "x", fkOutgoing));
  const std::vector<std::vector<uint8_t>> first = FuncRecords(decl_);
  // The empty init slot, then each name followed by its lines.
  ASSERT_EQ(first.size(), 1u + 3 + 4 + 2);

  std::unique_ptr<TDeclaration> loaded = Reload(decl_);
  const TAttr& a = LoadedAttr(*loaded);
  struct TKept {
    const TFunctional* func;
    const char* name;
    const char* lines;
  };
  const TKept kept[] = {
      {a.CalcFunc(), "TInFunc_Unknown1", "a\r\nb"},
      {a.LimitFunc(), "TInFunc_ScriptSource", "1\r\n\r\n3"},
      {a.Sockets()->GetSocket(1)->Func(), "TOutFunc_BlobCaption", "x"},
  };
  for (const TKept& k : kept) {
    SCOPED_TRACE(k.name);
    ASSERT_NE(k.func, nullptr);
    const auto& func = dynamic_cast<const TFuncEx&>(*k.func);
    EXPECT_EQ(func.PlaceholderClassName(), k.name);
    EXPECT_EQ(func.PlaceholderParams(), k.lines);
    EXPECT_TRUE(FunctionalRegistry()->IsBaseFunc(&func));
    EXPECT_TRUE(KeeperLogged(std::string("Функционал [") + k.name + "] для атрибута [Товар] не найден."));
  }
  // The placeholders' number stays with them: the incoming ones count as the bare base.
  EXPECT_EQ(FunctionalRegistry()->IndexOfClassName(fkIncoming, "TInFunc_ScriptSource"), 81);

  EXPECT_EQ(FuncRecords(*loaded), first) << "written back byte for byte";
  // A copy made by assignment writes the same.
  std::unique_ptr<TFuncEx> copy = FunctionalRegistry()->CreateFunc(fkIncoming, 75);
  copy->Assign(*loaded->GetType(32)->Attrs()->GetAttr(1)->CalcFunc());
  loaded->GetType(32)->Attrs()->GetAttr(1)->SetCalcFunc(std::move(copy));
  EXPECT_EQ(FuncRecords(*loaded), first);
}

}  // namespace
}  // namespace zn
