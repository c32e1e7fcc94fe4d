// The variables: their stored named values, reading them back (with the log lines of a
// stored variable), the designer's flow through a metadata change into the extension
// data and a fresh access object, deletion, references and their refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Cells.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/Values.h"
#include "foundation/platform/Coding.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/access/omVars.h"
#include "objectmodel/access/tests/TestGlobal.h"
#include "objectmodel/declarations/omDeclarationKeeper.h"
#include "objectmodel/declarations/tests/MetaConstructorTestSupport.h"

namespace zn {
namespace {

using test::ErrorOf;
using test::TTestGlobal;

// An initial value: a number kept as its text.
inline constexpr uint8_t kDecimalKind = 203;

// A minimal value class for initial values. The text is written as bare characters, without length
// or terminator, so DataSize must equal what WriteTo writes, and ReadFrom takes whatever the
// cursor has left. Equality compares the text, not the number: "1" and "1,0" differ.
class TDecimal : public TCustomValue {
  ZN_VALUE_CLASS(TDecimal, TCustomValue, kDecimalKind)

 public:
  std::string Text;
  std::string GetText() const override { return Text; }
  bool IsEmpty() const override { return Text.empty(); }
  bool IsEqual(const TCustomValue& other) const override {
    return CheckedCast<TDecimal>(other).Text == Text;
  }
  int32_t DataSize() const override { return static_cast<int32_t>(Text.size()); }
  void WriteTo(TValueCursor& cursor) const override {
    // An empty text takes nothing from the cursor, in line with a DataSize of 0.
    if (!Text.empty()) std::memcpy(cursor.Take(DataSize()), Text.data(), Text.size());
  }
  void ReadFrom(TValueCursor& cursor) override {
    // The length is not stored, so the cursor must cover exactly this value; "12,5" comes back
    // from 4 remaining bytes.
    const int32_t size = cursor.Left();
    const uint8_t* data = cursor.Take(size);
    Text.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  }
  void Assign(const TCustomValue& source) override { Text = CheckedCast<TDecimal>(source).Text; }
};

std::unique_ptr<TDecimal> Decimal(std::string_view text) {
  auto value = std::make_unique<TDecimal>();
  value->Text = text;
  return value;
}

class VarsTest : public test::MetaConstructorTest {
 protected:
  static void SetUpTestSuite() {
    // Suite set-up can run again in the same process when tests are repeated, so the class is
    // registered only while its kind is still free.
    if (FindValueClass(kDecimalKind) == nullptr) RegisterValueClasses({&TDecimal::StaticClass()});
  }
  void SetUp() override {
    // The base set-up goes first: the keeper, the declaration and the constructor used below
    // belong to it.
    MetaConstructorTest::SetUp();
    keeper_.Put(Decl());
    global_ = std::make_unique<TTestGlobal>(*ctor_);
  }
  void TearDown() override {
    // The access object holds a reference to the constructor, so it goes before the base class
    // takes its state down.
    global_.reset();
    MetaConstructorTest::TearDown();
  }

  // The names of the entries of the named-value node a variable saves, in name order.
  static std::vector<std::string> EntryNames(TObjMaker& maker) {
    std::vector<std::string> names;
    // Entries begin at child 2, and each is a node with its name at child 1. Enter and Leave must
    // pair, or ChildCount(0) and the next Enter would work one level too deep.
    for (int32_t i = 2; i <= maker.ChildCount(0); ++i) {
      maker.Enter(i);
      names.push_back(maker.ReadStr(1));
      maker.Leave();
    }
    return names;
  }
  static std::unique_ptr<TObjMaker> Saved(TOMCustomVar& var) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
    var.SaveToMaker(*maker);
    return maker;
  }
  static int32_t IntEntry(const TObjMaker& maker, std::string_view name) {
    PCell cell = TComponentSaver::FindValue(maker, name);
    EXPECT_NE(cell, nullptr) << name;
    EXPECT_EQ(CellGetType(cell), CELL_INT) << name;
    // A missing entry gives -1, a number no caller expects, so the caller's comparison fails too.
    return cell ? CellToInt(cell) : -1;
  }
  // Holds what was logged since the last rec_.Reset, so tests reset right before the load they
  // look at.
  std::vector<std::string> ExtLines() {
    std::vector<std::string> lines;
    for (const std::string& line : rec_.Lines("ExtObjectModel")) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<TTestGlobal> global_;
};

TEST_F(VarsTest, AGlobalVariableStoresItsDefinitionAndLogsWhenRead) {
  auto var = NewOMVar<TOMGlobalVar>();
  var->SetName("Итого"_cp);
  var->SetAbout("a");
  var->SetValueType(global_->GetType(5).get());
  var->Global = global_.get();
  std::unique_ptr<TObjMaker> maker = Saved(*var);

  // Neither Deleted nor InitValue appears: a variable that is not deleted and has no initial value
  // omits these entries instead of storing false or an empty value.
  EXPECT_EQ(EntryNames(*maker),
            (std::vector<std::string>{"About", "GUID", "Name", "SaveValue", "Type", "ValPhys"}));
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*maker, "About")), "a");
  EXPECT_EQ(CellToStr(TComponentSaver::FindValue(*maker, "Name")), "Итого"_cp);
  PCell guid = TComponentSaver::FindValue(*maker, "GUID");
  ASSERT_NE(guid, nullptr);
  EXPECT_EQ(CellGetType(guid), CELL_NONE);
  // The GUID is a raw cell without a type of its own, so its size must be confirmed before GetGUID
  // reads 16 bytes from it.
  ASSERT_EQ(CellGetDataSize(guid), 16);
  EXPECT_EQ(GetGUID(CellGetData(guid)), var->GUID);
  EXPECT_EQ(IntEntry(*maker, "SaveValue"), 0) << "stored without a default";
  EXPECT_EQ(IntEntry(*maker, "Type"), 5);
  EXPECT_EQ(IntEntry(*maker, "ValPhys"), 0);

  auto read = std::make_shared<TOMGlobalVar>();
  // Set to the opposite of the stored 0, so the check after loading proves that the entry was
  // really read.
  read->SaveValue = true;
  // The node holds the type as the bare number 5; finding the type itself takes the access object,
  // so Global is set before the load.
  read->Global = global_.get();
  rec_.Reset();
  read->LoadFromMaker(*maker);
  EXPECT_EQ(read->GetName(), "Итого"_cp);
  EXPECT_EQ(read->GetAbout(), "a");
  EXPECT_FALSE(read->SaveValue);
  EXPECT_EQ(read->GetValueType(), global_->GetType(5));
  EXPECT_EQ(read->GUID, var->GUID);
  EXPECT_EQ(read->GetInitValue(), nullptr);
  EXPECT_FALSE(read->IsDeleted());
  EXPECT_EQ(ExtLines(), (std::vector<std::string>{
                            "Stored Var: Name:"_cp + "Итого"_cp + " About:a FValPhys: U/S/I/S",
                            "   FType: " + Decl().GetType(5)->Name}));

  // An initial value is stored and logged; an empty one is neither.
  var->SetInitValue(Decimal("12,5"));
  maker = Saved(*var);
  rec_.Reset();
  read->LoadFromMaker(*maker);
  ASSERT_NE(read->GetInitValue(), nullptr);
  EXPECT_EQ(read->GetInitValue()->GetText(), "12,5");
  // Index 1 held the type's line in the earlier load; the initial value is now logged there,
  // directly after the variable's first line.
  EXPECT_EQ(ExtLines().at(1), "   InitValue: 12,5");
  var->SetInitValue(Decimal(""));
  EXPECT_EQ(TComponentSaver::FindValue(*Saved(*var), "InitValue"), nullptr);
}

TEST_F(VarsTest, DeletedVariablesAndEmptyNodes) {
  auto deleted = NewOMVar<TOMGlobalVar>();
  deleted->SetName("x");
  deleted->Delete();
  std::unique_ptr<TObjMaker> maker = Saved(*deleted);
  // The name "x" was set but is not stored: a deleted variable keeps its GUID and SaveValue and
  // drops its definition.
  EXPECT_EQ(EntryNames(*maker), (std::vector<std::string>{"Deleted", "GUID", "SaveValue"}));
  PCell flag = TComponentSaver::FindValue(*maker, "Deleted");
  EXPECT_EQ(CellGetType(flag), CELL_BOOL);
  EXPECT_TRUE(CellToBool(flag, false));
  auto read = std::make_shared<TOMGlobalVar>();
  rec_.Reset();
  read->LoadFromMaker(*maker);
  EXPECT_TRUE(read->IsDeleted());
  EXPECT_EQ(read->GetName(), "");
  EXPECT_TRUE(ExtLines().empty()) << "a deleted variable logs nothing";

  // A reference without a global variable.
  auto ref = NewOMVar<TOMRefVar>();
  maker = Saved(*ref);
  // With no global variable set there is no GlobalVar entry at all, rather than one holding 0.
  EXPECT_EQ(EntryNames(*maker), (std::vector<std::string>{"GUID", "InitMode"}));
  EXPECT_EQ(IntEntry(*maker, "InitMode"), 0);
  auto readRef = std::make_shared<TOMRefVar>();
  readRef->LoadFromMaker(*maker);
  // Loading and binding are separate steps. With no GlobalVar entry there is nothing to bind, and
  // resolving must leave the reference nil without throwing.
  readRef->ResolveReferences(*global_);
  EXPECT_EQ(readRef->GetGlobalVar(), nullptr);
  EXPECT_EQ(readRef->GetName(), "");

  // A node without entries leaves every field as it was made.
  std::unique_ptr<TObjMaker> empty = TObjMaker::CreateNew();
  // Made directly rather than through NewOMVar; the null GUID at the end shows that loading an
  // empty node does not generate one.
  auto local = std::make_shared<TOMLocalVar>();
  local->Global = global_.get();
  local->LoadFromMaker(*empty);
  EXPECT_EQ(local->GetName(), "");
  EXPECT_EQ(local->GetAbout(), "");
  EXPECT_EQ(local->GetValueType(), nullptr);
  EXPECT_EQ(local->GetValPhys(), 0);
  EXPECT_TRUE(IsNullGUID(local->GUID));
}

TEST_F(VarsTest, TheDesignersFlowStoresVariablesThatAFreshAccessObjectReads) {
  // The three Apply steps run inside one metadata change, and EndMetaChange brings the variables
  // into the declaration that the keeper stores. Identifiers follow the order of first Apply: 1,
  // 2, 3.
  global_->BeginMetaChange();
  auto local = NewOMVar<TOMLocalVar>();
  local->Global = global_.get();
  local->SetName("Итого"_cp);
  local->SetValueType(global_->GetType(15).get());
  local->SetInitValue(Decimal("12,5"));
  local->Apply();
  auto shared = NewOMVar<TOMGlobalVar>();
  shared->Global = global_.get();
  shared->SetName("g");
  shared->SetAbout("общая"_cp);
  shared->SetValueType(global_->GetType(10).get());
  shared->SetValPhys(0x10);
  shared->SaveValue = true;
  shared->Apply();
  auto ref = NewOMVar<TOMRefVar>();
  ref->Global = global_.get();
  // A reference is stored as the identifier of its global variable, so shared is applied, and has
  // its 2, before ref is.
  ref->SetGlobalVar(shared);
  ref->InitMode = TOMRefVar::imEnvironment;
  ref->Apply();
  ref->Apply();  // a second Apply keeps the slot
  global_->EndMetaChange();
  EXPECT_EQ(local->Id, 1);
  EXPECT_EQ(shared->Id, 2);
  EXPECT_EQ(ref->Id, 3);
  EXPECT_EQ(global_->VarCount(), 3);

  // The declaration read back from the keeper holds the class names at 1, 3 and 5.
  std::unique_ptr<TDeclaration> stored = TomDeclarationKeeper::LoadFromCellObj(
      TCellPtr(keeper_.LoadCellObj()).get());
  ASSERT_NE(stored->ExtData(), nullptr);
  std::unique_ptr<TObjMaker> ext = TObjMaker::CreateOn(stored->ExtData(), false);
  // Child 2 holds the variables: number n has its class name at 2n-1 and its named values at 2n,
  // so variable 3 sits at 5 and 6.
  ext->Enter(2);
  EXPECT_EQ(ext->ReadStr(1), "TOMLocalVar");
  EXPECT_EQ(ext->ReadStr(3), "TOMGlobalVar");
  EXPECT_EQ(ext->ReadStr(5), "TOMRefVar");
  ext->Leave();

  // The access object does not own the declaration, so stored must outlive it; being declared
  // earlier, it is destroyed later.
  TTestGlobal fresh(*ctor_, stored.get());
  fresh.LoadExtData();
  ASSERT_EQ(fresh.VarCount(), 3);
  auto readLocal = std::dynamic_pointer_cast<TOMLocalVar>(fresh.GetVarById(1));
  auto readShared = std::dynamic_pointer_cast<TOMGlobalVar>(fresh.GetVarById(2));
  auto readRef = std::dynamic_pointer_cast<TOMRefVar>(fresh.GetVarById(3));
  // The casts give nil for a wrong class, and everything below dereferences the results.
  ASSERT_TRUE(readLocal && readShared && readRef);
  EXPECT_EQ(readLocal->GetName(), "Итого"_cp);
  EXPECT_EQ(readLocal->GetValueType()->Id, 15);
  EXPECT_EQ(readLocal->GetInitValue()->GetText(), "12,5");
  EXPECT_EQ(readLocal->GUID, local->GUID);
  EXPECT_FALSE(readLocal->IsNew);
  EXPECT_EQ(readShared->GetName(), "g");
  EXPECT_EQ(readShared->GetAbout(), "общая"_cp);
  EXPECT_EQ(readShared->GetValPhys(), 0x10);
  EXPECT_TRUE(readShared->SaveValue);
  // Compares pointers: the reference must lead to the very object that has identifier 2, not to an
  // equal copy.
  EXPECT_EQ(readRef->GetGlobalVar(), readShared) << "the reference is resolved";
  EXPECT_EQ(readRef->InitMode, TOMRefVar::imEnvironment);
  // No name or type was ever set on the reference; both come from the global variable it points
  // to.
  EXPECT_EQ(readRef->GetName(), "g");
  EXPECT_EQ(readRef->GetValueType()->Id, 10);
  EXPECT_EQ(readLocal->GetText(), "TOMLocalVar: \""_cp + "Итого"_cp + "\" (1)");
  EXPECT_EQ(readRef->GetText(), "TOMRefVar: \"g\" (3) GV: TOMGlobalVar: \"g\" (2)");

  // Deleting variable 2 keeps the identifiers; iteration skips it.
  global_->BeginMetaChange();
  global_->DeleteEntity(TOMVarAddr(2));
  global_->EndMetaChange();
  // The deletion marks the object the test still holds, so the change shows through shared.
  EXPECT_TRUE(shared->IsDeleted());
  EXPECT_EQ(global_->GetVarById(3), ref);
  std::vector<int32_t> ids;
  // A nil variable starts the walk, and each call moves var to the next one until NextVar returns
  // false. Slot 2 is passed over, yet the last variable still has identifier 3.
  for (std::shared_ptr<TOMCustomVar> var; global_->NextVar(var);) ids.push_back(var->Id);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3}));
}

TEST_F(VarsTest, ReferencesRefuseChangesAndNeedAGlobalVariable) {
  // Neither an access object nor a global variable is set, so the text and the refusals must work
  // without them.
  auto ref = std::make_shared<TOMRefVar>();
  ref->Id = 3;
  EXPECT_EQ(ref->GetText(), "TOMRefVar: \"\" (3) GV: [nil]");
  EXPECT_EQ(ErrorOf([&] { ref->SetName("x"); }), "Нельзя менять имя переменной через ссылку"_cp);
  // Even nil is refused: the setter rejects the call whatever the argument.
  EXPECT_EQ(ErrorOf([&] { ref->SetValueType(nullptr); }),
            "Нельзя менять тип переменной через ссылку"_cp);
  EXPECT_EQ(ErrorOf([&] { ref->SetAbout("x"); }),
            "Нельзя менять информацию о переменной через ссылку"_cp);
  EXPECT_EQ(ErrorOf([&] { ref->SetValPhys(1); }),
            "Нельзя менять физику значения переменной через ссылку"_cp);

  // A stored reference to a local variable is refused when the variables are read.
  std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
  // Builds the stored layout by hand: class names at 1 and 3, and the reference's values at 4.
  maker->Enter(2);
  maker->WriteStr(1, "TOMLocalVar");
  maker->WriteStr(3, "TOMRefVar");
  maker->Enter(4);
  // The 1 names the TOMLocalVar written above. A reference accepts a TOMGlobalVar alone, so
  // binding it fails with EInvalidCast.
  TComponentSaver::StoreValue(*maker, "GlobalVar", IntToCell(1));
  // The two Leave calls undo Enter(4) and Enter(2), so ReadVars starts from the root of the node.
  maker->Leave();
  maker->Leave();
  EXPECT_THROW(global_->ReadVars(*maker), EInvalidCast);
}

}  // namespace
}  // namespace zn
