// The DS unit in the scripts of a server data source (command 26 and the column scripts
// of its builds): the report depth, the current object, the master links, the client
// functions refused there; and SHMEM, which such a script reaches only during a build.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/platform/Cp1251.h"
#include "objectmodel/engine/values/omAtomValues.h"
#include "objectmodel/functionals/omInFuncScript.h"
#include "script/FuncParser.h"
#include "script/values/ScriptRun.h"
#include "script/library/tests/datasource/DSUnitFixture.h"
#include "session/core/SC_Seance.h"
#include "session/datasource/SC_SrvScripts.h"

namespace zn::test {
namespace {

const std::string kInternal = "error " + "Внутренняя ошибка скрипта"_cp;

// An atom value's text; "<none>" for anything else.
std::string AtomText(const TValue* value) {
  const auto* atom = dynamic_cast<const TValueAtomCustom*>(value);
  return atom != nullptr && atom->GetAtom() != nullptr ? atom->GetAtom()->GetAsString() : "<none>";
}

// A server source that counts the reports of a changed current object.
class TCountingSrvDS : public TSrvDataSource {
  ZN_CLASS(TCountingSrvDS, TSrvDataSource)

 public:
  using TSrvDataSource::TSrvDataSource;
  void CurrentChanged() override {
    ++Changes;
    TSrvDataSource::CurrentChanged();
  }
  int32_t Changes = 0;
};

class ServerDSUnitTest : public DSUnitTest {
 protected:
  // A column of the source with the script.
  static void AddColumn(TSrvDataSource& source, const std::string& script) {
    auto* column = new TAttrSelectionContext(&source, std::make_unique<TOMAttrAddr>(32, 0, 4));
    column->SetScript(script);
  }
  // The text of column 1 of the first row that the source's next build gives.
  std::string BuiltColumn(TSrvDataSource& source) {
    Requery({source.Number()});
    TDSSelection* selection = source.Selection();
    if (selection == nullptr || selection->RowCount() == 0) return "(no row)";
    PCell cell = selection->GetRow(0).GetCell(1);
    return cell != nullptr ? UnpackAtomValue(cell)->GetAsString() : "(no cell)";
  }
};

TEST_F(ServerDSUnitTest, ServerFunctionsActOnTheServerSource) {
  TSrvDataSource& source = NewSource(1);
  const uint32_t first = NewW();
  const uint32_t second = NewW();
  MakeCurrent(source, first);
  EXPECT_EQ(Run26(source, "USE DS; DS::REPRECURSLEVEL()"), "result 0");
  const struct {
    std::string Text;
    std::string Expected;
    uint32_t Current;  // the current object afterwards
  } cases[] = {
      {"USE DS; DS::SETCURRENTOBJECT(OBJECT: " + std::to_string(second) + ")", "result <nil>", second},
      {"USE DS; DS::SETCURRENTOBJECT(OBJECT: " + std::to_string(second) + ")", "result <nil>", second},
      {"USE DS; DS::SETCURRENTOBJECT(" + std::to_string(first) + ".2)", "result <nil>", first},
      {"USE DS; DS::SETCURRENTOBJECT()", "error " + "DSS::SetCurrentObject - адрес объекта не получен 3"_cp, first},
      {"USE DS; DS::SETCURRENTOBJECT(OBJECT: \"\")", "error " + "DSS::SetCurrentObject - адрес объекта не получен 1"_cp,
       first},
      {"USE DS; DS::SETCURRENTOBJECT(OBJECT: TRUE)", "error " + "GetParamAsObjAddr - адрес объекта не получен"_cp,
       first},
      // $__CUROBJECT is the current object's address.
      {"USE DS; DS::SETCURRENTOBJECT(OBJECT: " + std::to_string(second) + "); DS::SETCURRENTOBJECT(OBJECT: $__CUROBJECT)",
       "result <nil>", first},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run26(source, c.Text), c.Expected) << Cp1251ToUtf8(c.Text);
    EXPECT_EQ(CurrentIdo(source), c.Current) << Cp1251ToUtf8(c.Text);
  }
}

TEST_F(ServerDSUnitTest, SetCurrentObjectReportsOnlyAChange) {
  auto& source = *static_cast<TCountingSrvDS*>(group_->AddSource(TCountingSrvDS::StaticClass(), 1));
  source.SetClassAddr(std::make_unique<TOMTypeAddr>(type_->IDT));
  const uint32_t first = NewW();
  const uint32_t second = NewW();
  MakeCurrent(source, first);
  const int32_t before = source.Changes;
  const std::string toFirst = "USE DS; DS::SETCURRENTOBJECT(OBJECT: " + std::to_string(first) + ")";
  const std::string toSecond = "USE DS; DS::SETCURRENTOBJECT(OBJECT: " + std::to_string(second) + ")";
  EXPECT_EQ(Run26(source, toFirst), "result <nil>");
  EXPECT_EQ(source.Changes, before) << "the same object";
  EXPECT_EQ(Run26(source, toSecond), "result <nil>");
  EXPECT_EQ(source.Changes, before + 1);
  EXPECT_EQ(CurrentIdo(source), second);
}

TEST_F(ServerDSUnitTest, ClearMasterLinksCutsEveryLink) {
  TSrvDataSource& master = NewSource(1);
  TSrvDataSource& other = NewSource(2);
  TSrvDataSource& slave = NewSource(3);
  ASSERT_NE(slave.AddLink(&master, nullptr, false), nullptr);
  ASSERT_NE(slave.AddLink(&other, nullptr, false), nullptr);
  ASSERT_EQ(slave.MasterLinks().size(), 2u);
  EXPECT_EQ(Run26(slave, "USE DS; DS::CLEARMASTERLINKS()"), "result <nil>");
  EXPECT_TRUE(slave.MasterLinks().empty());
  EXPECT_TRUE(master.SlaveLinks().empty());
  EXPECT_EQ(Run26(slave, "USE DS; DS::CLEARMASTERLINKS()"), "result <nil>") << "nothing left to cut";
}

TEST_F(ServerDSUnitTest, ClientFunctionsFailOnAServerSource) {
  TSrvDataSource& source = NewSource(1);
  MakeCurrent(source, NewW());
  for (const char* call : {"DS::SCRIPTEXEC(SCRIPT: \"1\")", "DS::SCRIPTEXECASYNC(SCRIPT: \"1\")", "DS::UPDATE()",
                           "DS::UPDATE(ALL: TRUE)", "DS::UPDATECASCADE()", "DS::CLOSE()", "DS::APPLY()"})
    EXPECT_EQ(Run26(source, std::string("USE DS; ") + call), kInternal) << call;
}

TEST_F(ServerDSUnitTest, SharedMemoryIsTheSeancesDuringBuildsOnly) {
  TSCSeance& seance = *seance_;
  seance.Enter(false);
  seance.Leave();
  TSrvDataSource& source = NewSource(1);
  MakeCurrent(source, NewW());
  // Command 26 sees an empty reference: no shared memory.
  EXPECT_EQ(Run26(source, "USE SHMEM; SHMEM::SET(NAME: \"k\", VALUE: ERROR(MSG: \"x\"))"),
            "error " + "Не инициализирована общая память"_cp);
  // A build's column script leaves a value that a column of a later build reads.
  AddColumn(source, "USE SHMEM; SHMEM::ADD(NAME: \"k\", VALUE: 1)");
  EXPECT_EQ(BuiltColumn(source), "1");
  EXPECT_EQ(BuiltColumn(source), "2");
  EXPECT_EQ(AtomText(GetScriptVar(seance.Context()->ScriptContext(), "k")), "2");

  // Another seance has a memory of its own.
  TSCSeance other(&Engine());
  other.UserAddr = seance.UserAddr;
  other.Enter(false);
  other.Leave();
  group_->Seance = &other;
  EXPECT_EQ(BuiltColumn(source), "1");
  group_->Seance = seance_.get();
  EXPECT_EQ(BuiltColumn(source), "3");
}

TEST_F(ServerDSUnitTest, AFunctionalsRunInTheSeanceLeavesAValueForAColumnOfALaterBuild) {
  TSCSeance& seance = *seance_;
  seance.Enter(false);
  seance.PushContext();
  // The run context of a script functional, made while the seance's session is the
  // thread's, as a computed attribute's calculation in the seance makes it.
  {
    std::unique_ptr<TContext> run = CreateScriptContext(nullptr);
    const std::string text = "USE SHMEM; SHMEM::SET(NAME: \"left\", VALUE: \"by the functional\")";
    TValueRef tree;
    {
      TContext parse(run.get());
      tree.Reset(ParseScriptText(parse, text));
    }
    TContext child(run.get());
    TValueRef result(RunScriptValue(child, *tree.Get(), text));
  }
  seance.PopContext();
  seance.Leave();
  TSrvDataSource& source = NewSource(1);
  MakeCurrent(source, NewW());
  AddColumn(source, "USE SHMEM; SHMEM::GET(NAME: \"left\")");
  EXPECT_EQ(BuiltColumn(source), "by the functional");
  // Another seance's build does not see it.
  TSCSeance other(&Engine());
  other.UserAddr = seance.UserAddr;
  other.Enter(false);
  other.Leave();
  group_->Seance = &other;
  EXPECT_EQ(BuiltColumn(source), "(no cell)");
  group_->Seance = seance_.get();
}

}  // namespace
}  // namespace zn::test
