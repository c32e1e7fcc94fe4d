// Data value formulas and the data-source filter over a small model of the test's own:
// compiling texts (and the text that stays after a refusal), typing of the operands,
// escaping in printed texts, deactivated conditions, evaluation through the value
// callback, and the block form with the blocks that loading refuses.
//
// The data source that owns a filter in the system is stood in for by the test: it gives
// the class address, the variable list and the value callback directly.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"
#include "objectmodel/access/omAtomCodes.h"
#include "objectmodel/access/omVars.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/tests/DeclarationTestSupport.h"
#include "objectmodel/declarations/tests/FuncTestRegistry.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/datasource/DataValueFormula.h"
#include "session/datasource/SC_DSFilter.h"
#include "session/datasource/Variables.h"
#include "session/datasource/tests/DataSourceTestSupport.h"

namespace zn {

// An outgoing functional whose result is a number whatever it reads (a length, say).
class TOutFunc_TestNumberOf : public test::TTestOutFunc {
  ZN_CLASS(TOutFunc_TestNumberOf, TOutgoingFunc)

 public:
  // The type comes from the declaration and not from the attribute that is read, so "%{Name|2}"
  // counts as a number although Name is text.
  TType* GetResultTypeFor(const TFuncPnt& point) const override {
    return point.Declaration()->GetType(test::kNumberIdt);
  }
};

namespace {

using test::PackedBytes;

// The message of the system's error that f raises (the formula's parse errors included).
std::string ErrorOf(const std::function<void()>& f) {
  // When f raises nothing the answer is "<no error>", which the test of refused blocks compares
  // against.
  return test::ErrorOfClass<Exception>(f);
}

// The test registry with outgoing functional 2 answering numbers.
class TFilterFuncManager : public test::TTestFuncManager {
 public:
  TFilterFuncManager() {
    // The first argument is the number a formula writes after the bar. Functional 1 keeps the type
    // of its operand, while 2 turns it into a number. No other number is registered.
    out_.Put(1, std::make_unique<test::TTestOutFuncDecl>(test::TOutFunc_AtomEqual::StaticClass(), 1));
    out_.Put(2, std::make_unique<test::TTestOutFuncDecl>(TOutFunc_TestNumberOf::StaticClass(), 2));
  }
  const TFuncDelcList& GetDecls(int32_t kind) const override {
    // Outgoing functionals alone come from the list here; the other kinds still come from the base
    // registry.
    return kind == fkOutgoing ? out_ : TTestFuncManager::GetDecls(kind);
  }

 private:
  test::TTestDeclList out_;
};

// IDAs of "Customer".
enum : int32_t { kName = 1, kAge, kBar, kParen, kBrace };

// "Customer": 1 "Name" text, 2 "Age" number, 3 "a|b", 4 "f(x)", 5 "x}y" (numbers); the
// global variable "Total" (number).
class DataFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TDeclaration& decl = model_.Decl();
    customer_ = test::AddType(decl, "Customer", tkClass, {31});
    // IDAs are given in the order of adding, so Name must come first and the loop below must
    // follow the enum. An attribute added in between would shift the constants after it.
    test::AddAttr(*customer_, "Name", decl.GetType(test::kStringIdt));
    for (const char* name : {"Age", "a|b", "f(x)", "x}y"})
      test::AddAttr(*customer_, name, decl.GetType(test::kNumberIdt));
    global_ = std::make_unique<test::TModelGlobal>(decl);
    auto total = std::make_shared<TOMGlobalVar>();
    total->SetName("Total");
    global_->AddVar(total);
    total->SetValueType(global_->GetType(test::kNumberIdt).get());
    vars_.Global = global_.get();
    // Total is the first variable added, so its id is 1. The value maps know it as 101 for the
    // same reason.
    vars_.AddVar(std::make_unique<TOMVarAddr>(1));
    SetFuncManager(&registry_);
    Bind(filter_);
  }
  void TearDown() override { SetFuncManager(nullptr); }

  // Call this before SetText or LoadFromBlock, because names and addresses are resolved against
  // these three. Global and Vars are plain pointers to members of the fixture, so the formula must
  // not outlive it.
  void Bind(TDataValueFormula& formula) {
    formula.Global = global_.get();
    formula.Vars = &vars_;
    formula.SetClassAddr(std::make_unique<TOMTypeAddr>(customer_->IDT));
  }
  // The filter reads the object's values from the map, by IDA (variables by VarId + 100).
  void ReadFrom(TDSFilter& filter, const std::map<int32_t, std::string>& object) {
    // The lambda holds its own copy of the map, so a temporary may be passed. An operand whose key
    // is not in the map makes at() throw, so a test has to list what its formula reads.
    filter.OnGetValue = [this, object](TDataFormulaItem& item) -> std::unique_ptr<TAtomValue> {
      ++reads_;
      int32_t key = 0;
      if (const auto* attr = dynamic_cast<const TOMAttrAddr*>(item.Addr.get())) key = attr->IDA;
      // Name and Total both have the number 1, so variables are moved up by 100 to keep the two
      // apart in one map.
      if (const auto* var = dynamic_cast<const TOMVarAddr*>(item.Addr.get())) key = var->VarId + 100;
      const std::string& text = object.at(key);
      // Name stays text whatever it holds. The other values get their kind from how they look, so
      // "10" becomes a number.
      if (key == kName) return TAtomString::CreateValue(text);
      return CreateAtomFromText(text);
    };
  }
  const TAtomClass* RootClass(TDataValueFormula& formula) { return AsDataItem(*formula.Root).ValueClass; }

  test::TValueModelScope model_;
  TType* customer_ = nullptr;
  std::unique_ptr<test::TModelGlobal> global_;
  TSCVarList vars_;
  TFilterFuncManager registry_;
  TDSFilter filter_;
  int32_t reads_ = 0;
};

TEST_F(DataFilterTest, TextsCompileOrAreRefusedKeepingThePreviousFilter) {
  const std::string good = "%{Name} = \"x\"";
  filter_.SetText(good);
  EXPECT_TRUE(filter_.CompiledOk);
  EXPECT_EQ(filter_.GetText(), good);

  struct TCase {
    std::string text;
    std::string error;
  };
  const TCase cases[] = {
      {"%{Name}", "Результат фильтра не логика"_cp},
      {"%{Name|x} = 1", "Ошибка в синтаксисе"_cp},
      {"%{Name|} = 1", "Ошибка в синтаксисе"_cp},
      {"%{|2} = 1", "Ошибка в синтаксисе"_cp},
      {"%{Name = \"x\"", "Ошибка в синтаксисе"_cp},
      {"${v} = 1", "Не найдена переменная \"v\""_cp},
      {"%{Nope} = 1", "Атрибут \"Nope\" не найден в классе \"Customer\""_cp},
      {"(%{Age} = 1", "Ожидается \")\""_cp},
      {"%{Name} + 1 > 2 * \"a\"", "Ошибка вычисления"_cp},
  };
  for (const TCase& c : cases) {
    // The good filter stays in place through the loop, so each refused text is tried against the
    // same state and must leave both the text and the flag alone.
    EXPECT_EQ(ErrorOf([&] { filter_.SetText(c.text); }), c.error) << c.text;
    EXPECT_EQ(filter_.GetText(), good) << c.text;
    EXPECT_TRUE(filter_.CompiledOk) << c.text;
  }
  // The text could survive while the tree was lost. Evaluating with one value that passes and one
  // that fails shows that the old condition itself is still at work.
  ReadFrom(filter_, {{kName, "x"}});
  EXPECT_TRUE(filter_.IsTrue());
  ReadFrom(filter_, {{kName, "y"}});
  EXPECT_FALSE(filter_.IsTrue());
}

TEST_F(DataFilterTest, OperandsAreTypedByAttributeFunctionalVariableOrConstant) {
  struct TCase {
    std::string text;
    const TAtomClass* atomClass;
  };
  const TCase cases[] = {
      {"%{Name}", &TAtomString::StaticClass()},
      {"%{Name|2}", &TAtomFloat::StaticClass()},  // the functional's result type
      {"%{Name|1}", &TAtomString::StaticClass()},
      {"%{Age}", &TAtomFloat::StaticClass()},
      {"${total}", &TAtomFloat::StaticClass()},  // names ignore case
      {"\"12\"", &TAtomString::StaticClass()},
      {"12", &TAtomFloat::StaticClass()},
  };
  for (const TCase& c : cases) {
    // A plain formula and not the filter, because the filter refuses a text such as "%{Name}"
    // whose result is not logical.
    TDataValueFormula formula;
    Bind(formula);
    formula.SetText(c.text);
    EXPECT_EQ(RootClass(formula), c.atomClass) << c.text;
  }
  TDataValueFormula formula;
  Bind(formula);
  formula.SetText("%{Name|2}");
  const TDataFormulaItem& item = AsDataItem(*formula.Root);
  EXPECT_EQ(item.OutFunc, 2);
  EXPECT_TRUE(item.Text.empty()) << "a resolved operand keeps no text";
  // Name is text, but after functional 2 the comparison is between two numbers, so the operand's
  // type must come from the functional for this to compile.
  filter_.SetText("%{Name|2} > 3");
  EXPECT_TRUE(filter_.CompiledOk);
}

TEST_F(DataFilterTest, PrintedTextsEscapeAndReadBackToTheSameFormula) {
  struct TCase {
    std::string text;     // as the formula prints it
    int32_t ida;          // of the attribute operand
    std::string constant; // the value of the string constant
  };
  // A backslash with two hex digits stands for one character: \7c is the bar, \22 the quote and
  // \5c the backslash. In the second case the constant \5c41 must give \41 and not go on to the
  // letter A, so a constant is decoded once. The last case shows that braces and bars need no
  // escape inside a constant.
  const TCase cases[] = {
      {"%{a\\7cb} = \"q\\22x\"", kBar, "q\"x"},
      {"%{f\\5c28x\\5c29} = \"\\5c41\"", kParen, "\\41"},
      {"%{x\\7dy|2} = \"a\\5cb\"", kBrace, "a\\b"},
      {"%{Name} = \"{|}\"", kName, "{|}"},
  };
  for (const TCase& c : cases) {
    TDataValueFormula formula;
    Bind(formula);
    formula.SetText(c.text);
    EXPECT_EQ(formula.GetText(), c.text);
    // The reference points into the tree of formula, which stays alive until the comparison with
    // the second formula below.
    const auto& attr = dynamic_cast<const TOMAttrAddr&>(*AsDataItem(*formula.Root->Left).Addr);
    EXPECT_EQ(attr.IDA, c.ida) << c.text;
    EXPECT_EQ(AsDataItem(*formula.Root->Right).Value->GetAsString(), c.constant) << c.text;

    TDataValueFormula again;
    Bind(again);
    again.SetText(formula.GetText());
    EXPECT_TRUE(SameAs(AsDataItem(*again.Root->Left).Addr.get(), &attr)) << c.text;
    EXPECT_EQ(AsDataItem(*again.Root->Right).Value->GetAsString(), c.constant) << c.text;
  }
}

TEST_F(DataFilterTest, AddrTextByKindOfAddress) {
  // No functional 3 is registered here. The number is printed as it is, without being looked up.
  EXPECT_EQ(filter_.AddrText(TOMAttrAddr(customer_->IDT, 0, kAge), 3), "%{Age|3}");
  EXPECT_EQ(filter_.AddrText(TOMAttrAddr(customer_->IDT, 0, kAge), 0), "%{Age}");
  EXPECT_EQ(filter_.AddrText(TOMVarAddr(1), 0), "${Total}");
  // An address that names nothing gives an empty text and no error. An address of a kind that
  // formulas cannot hold, like the form address below, raises.
  EXPECT_EQ(filter_.AddrText(TOMAttrAddr(), 0), "");
  TGUID guid{};
  guid.D1 = 7;
  EXPECT_EQ(ErrorOf([&] { filter_.AddrText(TOMFormAddr(customer_->IDT, guid), 0); }), "Неверный адрес"_cp);
}

TEST_F(DataFilterTest, DeactivatedConditionLetsTheOtherDecide) {
  filter_.SetText("%{Name} = \"x\" and %{Age} > 5");
  ReadFrom(filter_, {{kName, "x"}, {kAge, "1"}});
  EXPECT_FALSE(filter_.IsTrue());
  // Name and Age are read once each. The constants "x" and 5 do not go through the callback.
  EXPECT_EQ(reads_, 2);

  AsDataItem(*filter_.Root->Right).SetActive(false);
  EXPECT_FALSE(AsDataItem(*filter_.Root->Right->Left).Active) << "descendants too";
  reads_ = 0;
  // Age is still 1, so its condition would fail if it counted. Being inactive it has no say, and
  // Name = "x" decides alone.
  EXPECT_TRUE(filter_.IsTrue());
  EXPECT_EQ(reads_, 1) << "an inactive operand is not read";
  ReadFrom(filter_, {{kName, "y"}, {kAge, "10"}});
  EXPECT_FALSE(filter_.IsTrue());

  AsDataItem(*filter_.Root->Right).SetActive(true);
  EXPECT_FALSE(filter_.IsTrue());
  ReadFrom(filter_, {{kName, "x"}, {kAge, "10"}});
  EXPECT_TRUE(filter_.IsTrue());
}

TEST_F(DataFilterTest, EvaluationFailuresRejectTheObject) {
  filter_.SetText("%{Name} = \"x\" or ${Total} > 1");
  ReadFrom(filter_, {{kName, "y"}, {101, "2"}});
  EXPECT_TRUE(filter_.IsTrue()) << "a variable is read through the callback too";
  // IsTrue() turns the error into false and does not pass it on, so an object that cannot be read
  // is left out. A missing callback, tried next, has the same effect.
  filter_.OnGetValue = [](TDataFormulaItem&) -> std::unique_ptr<TAtomValue> {
    RaiseError("объект удален"_cp);
  };
  EXPECT_FALSE(filter_.IsTrue());
  filter_.OnGetValue = nullptr;
  EXPECT_FALSE(filter_.IsTrue());
  // A value of another kind than the operand's type cannot be compared.
  filter_.OnGetValue = [](TDataFormulaItem&) { return TAtomLogic::CreateValue(true); };
  EXPECT_FALSE(filter_.IsTrue());
}

// --- Block form ----------------------------------------------------------------------

TEST_F(DataFilterTest, BlockHoldsTheItemEntriesAndRebuildsTheSameTree) {
  filter_.SetText("(%{Age|2} > 1 or ${Total} = 3) and %{Name} = \"a\\22\"");
  TCellPtr block = filter_.SaveToBlock();
  ASSERT_NE(block, nullptr);

  // The cell still belongs to block, hence the false. Where the refusal test below hands over a
  // released cell, it passes true.
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block.get(), false);
  const auto entry = [&](std::vector<int32_t> route, std::string_view name) {
    // Routes are followed from where the maker stands, so it goes back to the root before each
    // lookup.
    maker->SetRoute(nullptr);
    maker->EnterRoute(std::span<const int32_t>(route.data(), route.size()), true);
    return TComponentSaver::FindValue(*maker, name);
  };
  EXPECT_EQ(CellToInt(entry({1}, "AType")), 1);
  EXPECT_EQ(CellToStr(entry({1}, "Operation")), "and");
  EXPECT_EQ(entry({1}, "Addr"), nullptr);
  // A route alternates between 2, the children of an item, and the number of the child; the final
  // 1 is the item's own entries. So {2, 1, 1} means children, first child, entries, which is the
  // "or" under the root "and".
  const std::vector<int32_t> orItem{2, 1, 1};
  // The default passed is the opposite of the value expected. A missing entry would therefore fail
  // the check, here and for the false value of the constant below.
  EXPECT_TRUE(CellToBool(entry(orItem, "InBrackets"), false));
  EXPECT_EQ(CellToStr(entry(orItem, "Operation")), "or");
  const std::vector<int32_t> ageItem{2, 1, 2, 1, 2, 1, 1};  // or -> ">" -> left
  EXPECT_EQ(CellToInt(entry(ageItem, "AType")), 0);
  EXPECT_EQ(CellToInt(entry(ageItem, "OutFunc")), 2);
  EXPECT_TRUE(SameAs(CreateValueFromCell(entry(ageItem, "Addr")).get(),
                     std::make_unique<TOMAttrAddr>(customer_->IDT, 0, kAge).get()));
  EXPECT_EQ(entry(ageItem, "Value"), nullptr);
  const std::vector<int32_t> constItem{2, 2, 2, 2, 1};  // "=" -> right
  EXPECT_EQ(entry(constItem, "OutFunc"), nullptr) << "written only when not 0";
  EXPECT_EQ(UnpackAtomValue(entry(constItem, "Value"))->GetAsString(), "a\"");
  EXPECT_FALSE(CellToBool(entry(constItem, "InBrackets"), true));

  TDSFilter loaded;
  Bind(loaded);
  loaded.LoadFromBlock(block.get());
  EXPECT_TRUE(loaded.CompiledOk);
  EXPECT_EQ(loaded.GetText(), filter_.GetText());
  EXPECT_EQ(PackedBytes(loaded.SaveToBlock().get()), PackedBytes(block.get()));
  // Age = 0 fails the first condition, Total = 3 meets the second, and the name matches, so the
  // result depends on the "or" staying grouped inside the brackets.
  ReadFrom(loaded, {{kName, "a\""}, {kAge, "0"}, {101, "3"}});
  EXPECT_TRUE(loaded.IsTrue());

  // A null block is not an error: it empties the filter, and an empty filter lets any object pass
  // and saves as null again.
  loaded.LoadFromBlock(nullptr);
  EXPECT_EQ(loaded.Root, nullptr);
  EXPECT_EQ(loaded.SaveToBlock(), nullptr);
  EXPECT_TRUE(loaded.IsTrue());
}

TEST_F(DataFilterTest, BlockWithoutLogicalResultLoadsAndLetsEveryObjectPass) {
  TDataValueFormula formula;
  // Made with a plain formula, as the filter's own SetText would refuse this text. Loading is
  // milder: it keeps the tree and leaves CompiledOk false.
  Bind(formula);
  formula.SetText("%{Name}");
  TCellPtr block = formula.SaveToBlock();
  filter_.LoadFromBlock(block.get());
  ASSERT_NE(filter_.Root, nullptr);
  EXPECT_FALSE(filter_.CompiledOk);
  EXPECT_EQ(filter_.GetText(), "%{Name}");
  // A failed read makes IsTrue() answer false, so the true expected below shows that a filter that
  // is not compiled passes the object without reading it.
  filter_.OnGetValue = [](TDataFormulaItem&) -> std::unique_ptr<TAtomValue> {
    RaiseError("не читается"_cp);
  };
  EXPECT_TRUE(filter_.IsTrue());
}

// A chain of "not" items of the given depth above a logical constant, as a tree.
void NotChain(TDataValueFormula& formula, int32_t depth) {
  std::unique_ptr<TCustomFormulaItem> item = formula.CreateOperand(TAtomLogic::CreateValue(true)->GetAsString());
  // The constant counts as one level, so the loop starts at 1 and adds depth - 1 negations. Depth
  // 1 is the bare constant.
  for (int32_t n = 1; n < depth; ++n) {
    std::unique_ptr<TCustomFormulaItem> parent = formula.CreateOperation(*formula.FindOperation("not"));
    parent->SetRight(std::move(item));
    item = std::move(parent);
  }
  formula.SetRoot(std::move(item));
  // The tree was put together by hand and not by SetText, so it has to be prepared here.
  formula.Prepare();
}

// The same chain written as a block by hand, without the formula's own depth check.
TCellPtr DeepBlock(int32_t depth) {
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew<TObjMaker>();
  for (int32_t n = 1; n <= depth; ++n) {
    maker->Enter(1);
    TComponentSaver::StoreValue(*maker, "AType", IntToCell(n < depth ? 1 : 0));
    if (n < depth)
      TComponentSaver::StoreValue(*maker, "Operation", StrToCell("not"));
    else
      TComponentSaver::StoreValue(*maker, "Value", PackAtomValue(*TAtomLogic::CreateValue(true)).release());
    maker->Leave();
    // Goes down to place 2 of the children, the right operand, which is where "not" keeps its
    // operand. The next round writes its entries there, one level deeper.
    maker->EnterRoute({2, 2}, false);
  }
  return TCellPtr(maker->ExtractObj(true));
}

TEST_F(DataFilterTest, RefusedBlocksLeaveThePreviousFilter) {
  filter_.SetText("%{Name} = \"x\"");
  const std::string text = filter_.GetText();
  // Each damage is done to a block of "%{Age} = 1".
  TDataValueFormula source;
  Bind(source);
  source.SetText("%{Age} = 1");
  const auto edited = [&](const std::function<void(TObjMaker&)>& edit) {
    // Each call saves a new block from source, so the damages do not add up and each case has the
    // one fault it is named for.
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(source.SaveToBlock().release(), true);
    edit(*maker);
    return TCellPtr(maker->ExtractObj(true));
  };
  const auto store = [](std::vector<int32_t> route, std::string_view name, PCell cell) {
    // StoreValue takes over the cell, so a function made here may be run once. The name is copied
    // into a string because the view may not outlast the call.
    return [route, name = std::string(name), cell](TObjMaker& maker) {
      maker.EnterRoute(std::span<const int32_t>(route.data(), route.size()), true);
      TComponentSaver::StoreValue(maker, name, cell);
    };
  };
  TGUID guid{};
  guid.D1 = 7;
  TOMFormAddr form(customer_->IDT, guid);
  struct TCase {
    const char* what;
    TCellPtr block;
  };
  std::vector<TCase> cases;
  cases.push_back({"item kind 2", edited(store({1}, "AType", IntToCell(2)))});
  cases.push_back({"item kind -1", edited(store({2, 1, 1}, "AType", IntToCell(-1)))});
  cases.push_back({"no such operator", edited(store({1}, "Operation", StrToCell("xor")))});
  cases.push_back({"operation without operator", edited([](TObjMaker& maker) {
                     maker.Enter(1);
                     // ASSERT_TRUE inside a lambda leaves the lambda and not the test, so a
                     // missing entry is reported while the remaining cases still run.
                     int32_t position = 0;
                     ASSERT_TRUE(TComponentSaver::FindPosition(maker, "Operation", position));
                     maker.Delete(position, true);
                   })});
  cases.push_back({"address of a form", edited(store({2, 1, 1}, "Addr", SaveToCell(&form)))});
  const TOMTypeAddr typeAddr(customer_->IDT);
  cases.push_back({"address of a type", edited(store({2, 1, 1}, "Addr", SaveToCell(&typeAddr)))});
  cases.push_back({"kind cell of another type", edited(store({1}, "AType", StrToCell("1")))});
  cases.push_back({"item without kind", edited([](TObjMaker& maker) {
                     maker.EnterRoute({2, 1, 1}, true);
                     int32_t position = 0;
                     ASSERT_TRUE(TComponentSaver::FindPosition(maker, "AType", position));
                     maker.Delete(position, true);
                   })});
  cases.push_back({"entries that are no node", edited([](TObjMaker& maker) {
                     // Route {2, 2} is the right operand, the constant 1. Its place 1 should hold
                     // a node with the entries and gets a plain number.
                     maker.EnterRoute({2, 2}, true);
                     maker.WriteInt(1, 0);
                   })});
  cases.push_back({"no cell object", TCellPtr(StrToCell("%{Age} = 1"))});
  cases.push_back({"child that is no item", edited([](TObjMaker& maker) { maker.WriteInt(2, 5); })});
  cases.push_back({"binary operation without its left operand", edited([](TObjMaker& maker) {
                     // {2, 1} is the left operand of "=". It is removed whole, so the operation
                     // has a right side alone.
                     maker.EnterRoute({2, 1}, true);
                     maker.Delete(0, false);
                   })});
  cases.push_back({"tree too deep", DeepBlock(TDataValueFormula::kMaxBlockDepth + 1)});
  // A copy, because the next line changes bytes of the cell directly.
  TCellPtr damaged(CellObjCopy(source.SaveToBlock().get()));
  PutI32(damaged.get() + 4, 6);  // the root reference points into the header
  cases.push_back({"damaged block", std::move(damaged)});

  for (TCase& c : cases) {
    // The check alone refuses what loading refuses.
    EXPECT_NE(ErrorOf([&] { filter_.CheckBlock(c.block.get()); }), "<no error>") << c.what;
    EXPECT_NE(ErrorOf([&] { filter_.LoadFromBlock(c.block.get()); }), "<no error>") << c.what;
    EXPECT_EQ(filter_.GetText(), text) << c.what;
    EXPECT_TRUE(filter_.CompiledOk) << c.what;
  }
  // A sound block passes the check and changes nothing, also when it would not prepare.
  filter_.CheckBlock(source.SaveToBlock().get());
  TDataValueFormula notLogical;
  Bind(notLogical);
  notLogical.SetText("%{Name}");
  filter_.CheckBlock(notLogical.SaveToBlock().get());
  EXPECT_EQ(filter_.GetText(), text);
  EXPECT_TRUE(filter_.CompiledOk);
  // The compiled condition is tried once more at the end, since an unchanged text alone would not
  // prove that the old tree survived all the refusals.
  ReadFrom(filter_, {{kName, "x"}});
  EXPECT_TRUE(filter_.IsTrue());
}

TEST_F(DataFilterTest, TreesUpToTheDepthLimitAreStoredAndLoaded) {
  TDataValueFormula deep;
  NotChain(deep, TDataValueFormula::kMaxBlockDepth);
  TCellPtr block = deep.SaveToBlock();
  filter_.LoadFromBlock(block.get());
  EXPECT_TRUE(filter_.CompiledOk);
  // The chain holds kMaxBlockDepth - 1 negations, which is odd while the limit is even. Changing
  // the limit to an odd number turns the expected answer round.
  EXPECT_FALSE(filter_.IsTrue()) << "an odd number of negations of true";

  // Building and preparing the deeper chain raises nothing; the limit is enforced on saving, so a
  // block that loading would refuse is not written in the first place.
  NotChain(deep, TDataValueFormula::kMaxBlockDepth + 1);
  EXPECT_EQ(ErrorOf([&] { deep.SaveToBlock(); }), "Слишком сложная формула"_cp);
}

TEST_F(DataFilterTest, RetargetCarriesAttributeOperandsToTheNewClass) {
  TType* vip = test::AddType(model_.Decl(), "Vip", tkClass, {customer_->IDT});
  // The attributes keep their IDAs in the subclass, so moving an operand changes the class part of
  // its address and leaves the attribute number as it was.
  for (int32_t ida = kName; ida <= kBrace; ++ida) test::InheritAttr(*vip, *customer_, ida);
  filter_.SetText("%{Name} = \"x\" and ${Total} > 1");
  EXPECT_FALSE(filter_.RetargetToClass()) << "already on the class";
  // Setting the class address alone does not move the operands. RetargetToClass() does that and
  // answers whether anything changed, hence false on the first call and true on this one.
  filter_.SetClassAddr(std::make_unique<TOMTypeAddr>(vip->IDT));
  EXPECT_TRUE(filter_.RetargetToClass());
  // The path goes from "and" to "=" to Name. The variable on the other side belongs to no class.
  const auto& addr = dynamic_cast<const TOMAttrAddr&>(*AsDataItem(*filter_.Root->Left->Left).Addr);
  EXPECT_EQ(addr.IDT, vip->IDT);
  EXPECT_EQ(addr.IDA, kName);
}

}  // namespace
}  // namespace zn
