// The EXTERNALDB script unit over two stores of the system in one start folder: the
// process's own, started as the server starts it, and an outside one in the folder
// "outside", each prepared by one designer data start. Scripts open the outside store,
// walk the session states, read and change it inside ACCESS, reach their own data inside
// DEACCESS, commit or roll back, and let the database go.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ZnGlobal.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/omTypeAtoms.h"
#include "objectmodel/engine/transactions/DataStarter.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/FunctionUnitExternalDB.h"
#include "script/library/tests/LibraryTestSupport.h"
#include "script/values/ScriptRun.h"
#include "server/tests/ServerFixture.h"

namespace zn::test {
namespace {

const std::string kUse = "USE EXTERNALDB, DB; ";

// A script text literal of a path.
std::string Lit(std::string_view text) {
  std::string literal = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  return literal + "\"";
}

// The name of a file of the folder (any one); empty when it holds none.
std::string AnyFileIn(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(ToOsPath(folder), error))
    if (entry.is_regular_file()) return FromOsPath(entry.path().filename().string());
  return {};
}

class ExternalDBTest : public ServerFolderTest {
 protected:
  void SetUp() override {
    ServerFolderTest::SetUp();
    SetDriveFolder('C', dir_);
    WriteSettings("[standart_store]\nworkpath=outside/WorkArea\n");
    PrepareStoreHere();
    WriteSettings("");
    PrepareStore();
    ownFolder_ = GlobalInfo().GetWorkPath();
    DataStarter()->Start(dsmServer, 0, 3);
    ida_ = NumberAttrOfSuperObject();
    ASSERT_NE(ida_, 0) << "the standard metadata gives the super-object its data version";
    outsideFile_ = AnyFileIn(dir_ + "/outside/WorkArea");
    ASSERT_FALSE(outsideFile_.empty());
    base_ = std::make_unique<TContext>(GetRootContext());
    base_->SetValue("funcs/get/params", std::make_unique<TFuncGetParams>(), true);
    // The scripts keep their database in $DB of the base, so that it lives from one
    // script to the next.
    SetScriptVar(*base_, "DB", nullptr, true);
  }
  void TearDown() override {
    base_.reset();
    ResetDriveFolders();
    ServerFolderTest::TearDown();
  }

  // The super-object's data version: a number that nothing changes while the tests run.
  static int32_t NumberAttrOfSuperObject() {
    TType* super = GetCurrentDeclaration()->GetType(30);
    TAttr* attr = nullptr;
    while (super != nullptr && super->NextAttr(attr))
      if (attr->Name == "Версия данных"_cp) return attr->IDA;
    return 0;
  }

  std::string Of(const std::string& text) { return OutcomeIn(*base_, kUse + text); }
  std::string RawOf(const std::string& text) { return RawOutcomeIn(*base_, kUse + text); }

  // OPEN of the outside store in the file-system form.
  std::string OpenText(bool write) const {
    return "EXTERNALDB::OPEN(PATH: " + Lit("file:\\C\\outside\\WorkArea\\" + outsideFile_) +
           (write ? ", OPENWRITE: TRUE)" : ")");
  }
  std::string Path() const { return "%{" + std::to_string(ida_) + "}"; }
  std::string SetText(std::string_view value) const {
    return "DB::SET(PATH: " + Path() + ", VALUE: " + std::string(value) + ")";
  }
  std::string GetText() const { return "DB::GET(PATH: " + Path() + ")"; }
  // The value of the super-object in the process's own store.
  std::string OwnValue() {
    return Of("DB::TRANSREAD(BODY: DB::GET(PATH: " + Path() + ", OBJADDR: DB::SUPEROBJ()))");
  }
  // The value of the super-object in the outside store, through a new OPEN.
  std::string OutsideValue() {
    EXPECT_EQ(Of("$DB := " + OpenText(false) + "; EXTERNALDB::OPENREADSESSION($DB); 1"), "result 1");
    const std::string value = Of("EXTERNALDB::ACCESS($DB, " + GetText() + ")");
    EXPECT_EQ(Of("EXTERNALDB::CLOSEREADSESSION($DB); $DB := 0; 1"), "result 1");
    return value;
  }
  TExternalDB* HeldDB() {
    const auto* value = dynamic_cast<const TValueAtomCustom*>(GetScriptVar(*base_, "DB"));
    const auto* atom = value != nullptr ? dynamic_cast<const TAtomObjectRefZnB*>(value->GetAtom()) : nullptr;
    return atom != nullptr ? atom->GetDB() : nullptr;
  }
  static std::string Misuse(std::string_view text) {
    return "EScript " + "Нарушение порядка работы с внешней базой данных: "_cp + std::string(text);
  }

  std::string ownFolder_, outsideFile_;
  int32_t ida_ = 0;
  std::unique_ptr<TContext> base_;
};

TEST_F(ExternalDBTest, OnlyTheFileSystemFormOfThePathOpens) {
  const std::string plain = "EXTERNALDB::OPEN(PATH: " + Lit("C:\\outside\\WorkArea\\" + outsideFile_) + ")";
  EXPECT_EQ(RawOf(plain), "raised " + "По переданному пути нет файлов"_cp);
  EXPECT_EQ(Of(plain), "EScript " + "Внутренняя ошибка скрипта"_cp);
  EXPECT_EQ(Of("$DB := " + OpenText(false) + "; 1"), "result 1");
  ASSERT_NE(HeldDB(), nullptr);
  EXPECT_EQ(HeldDB()->State(), 0);
  EXPECT_TRUE(HeldDB()->Engine().HasMetadata());
}

TEST_F(ExternalDBTest, CopiesOfTheValueShareTheDatabaseUntilTheLastGoes) {
  ASSERT_EQ(Of("$DB := " + OpenText(false) + "; EXTERNALDB::OPENREADSESSION($DB); 1"), "result 1");
  const auto* held = dynamic_cast<const TValueAtomCustom*>(GetScriptVar(*base_, "DB"));
  ASSERT_NE(held, nullptr);
  std::unique_ptr<TAtomValue> copy = TAtomValue::Clone(held->GetAtom());
  auto* shared = dynamic_cast<TAtomObjectRefZnB*>(copy.get());
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->GetDB(), HeldDB());
  EXPECT_TRUE(copy->IsEqual(held->GetAtom()));
  // A database is never taken from raw bytes.
  TAtomObjectRefZnB stranger;
  const TExternalDB* bytes = HeldDB();
  EXPECT_THROW(stranger.WriteData(&bytes, sizeof(bytes)), EZnException);
  EXPECT_EQ(stranger.GetDB(), nullptr);
  EXPECT_EQ(stranger.GetObject(), nullptr);
  // The script lets its value go; the copy still reads through the open session.
  ASSERT_EQ(Of("$DB := 0; 1"), "result 1");
  SetScriptVar(*base_, "DB", new TValueAtom(std::move(copy)), true);
  EXPECT_EQ(Of("EXTERNALDB::ACCESS($DB, DB::SUPEROBJ())"), "result 1 ");
  EXPECT_EQ(Of("EXTERNALDB::CLOSEREADSESSION($DB); $DB := 0; 1"), "result 1");
}

TEST_F(ExternalDBTest, AStoreWithoutMetadataIsRefused) {
  ASSERT_TRUE(ForceDirectories(dir_ + "/bare/WorkArea"));
  WriteBytes(dir_ + "/bare/WorkArea/marker", {'m'});
  EXPECT_EQ(Of("EXTERNALDB::OPEN(PATH: " + Lit("file:\\C\\bare\\WorkArea\\marker") + ", OPENWRITE: TRUE)"),
            "EScript " + "Подключение к внешнй базе: В сторонней базе данных отсутствую метаданные"_cp);
}

TEST_F(ExternalDBTest, TheProcesssOwnStoreIsInUseAndStaysAsItWas) {
  ASSERT_EQ(Of("DB::TRANSWRITE(BODY: DB::SET(PATH: " + Path() + ", VALUE: 11, OBJADDR: DB::SUPEROBJ()))"),
            "result 11");
  const std::string file = AnyFileIn(ownFolder_);
  ASSERT_FALSE(file.empty());
  // The own folder as the drive map names it.
  ASSERT_EQ(ownFolder_.rfind(dir_, 0), 0u);
  std::string branch = "file:\\C";
  for (char c : ownFolder_.substr(dir_.size())) branch += c == '/' ? '\\' : c;
  branch = IncludeTrailingPathDelimiter(branch) + file;
  const std::string outcome = Of("EXTERNALDB::OPEN(PATH: " + Lit(branch) + ", OPENWRITE: TRUE)");
  EXPECT_EQ(outcome.rfind("EScript " + "Подключение к внешнй базе: "_cp, 0), 0u) << Cp1251ToUtf8(outcome);
  // The bank that the running store holds locked is named.
  EXPECT_NE(outcome.find("WorkArea"), std::string::npos) << Cp1251ToUtf8(outcome);
  EXPECT_EQ(OwnValue(), "result 11");
  EXPECT_EQ(Of("DB::TRANSWRITE(BODY: DB::SET(PATH: " + Path() + ", VALUE: 12, OBJADDR: DB::SUPEROBJ()))"),
            "result 12");
  EXPECT_EQ(OwnValue(), "result 12");
}

TEST_F(ExternalDBTest, EachStepChecksTheStateAndAFailedCheckChangesNothing) {
  ASSERT_EQ(Of("$DB := " + OpenText(false) + "; 1"), "result 1");
  const std::string reopen = Misuse("Попытка повторного открытия контекста доступа"_cp);
  const std::string noContext = Misuse("Попытка закрыть отсутствующий контекст"_cp);
  const std::string noSession = Misuse("Попытка открыть доступ без контекста"_cp);
  const std::string deaccess = Misuse("неуместный вызов deaccess"_cp);
  const struct {
    std::string Text;
    std::string Expected;
    int State;  // after the step
  } steps[] = {
      {"EXTERNALDB::ACCESS($DB, 1)", noSession, 0},
      {"EXTERNALDB::CLOSEREADSESSION($DB)", noContext, 0},
      {"EXTERNALDB::CLOSEMODIFYSESSION($DB, TRUE)", noContext, 0},
      {"EXTERNALDB::DEACCESS($DB, 1)", deaccess, 0},
      {"EXTERNALDB::OPENREADSESSION($DB); 1", "result 1", 1},
      {"EXTERNALDB::OPENREADSESSION($DB)", reopen, 1},
      {"EXTERNALDB::OPENMODIFYSESSION($DB)", reopen, 1},
      {"EXTERNALDB::DEACCESS($DB, 1)", deaccess, 1},
      {"EXTERNALDB::ACCESS($DB, 7)", "result 7", 1},
      {"EXTERNALDB::ACCESS($DB, EXTERNALDB::ACCESS($DB, 1))", noSession, 1},
      {"EXTERNALDB::ACCESS($DB, (EXTERNALDB::OPENMODIFYSESSION($DB); 1))", reopen, 1},
      {"EXTERNALDB::ACCESS($DB, EXTERNALDB::DEACCESS($DB, EXTERNALDB::DEACCESS($DB, 1)))", deaccess, 1},
      {"EXTERNALDB::ACCESS($DB, EXTERNALDB::DEACCESS($DB, (EXTERNALDB::CLOSEREADSESSION($DB); 1)))", noContext, 1},
      {"EXTERNALDB::ACCESS($DB, EXTERNALDB::DEACCESS($DB, 8))", "result 8", 1},
      {"EXTERNALDB::CLOSEREADSESSION($DB); 2", "result 2", 0},
      {"EXTERNALDB::OPENMODIFYSESSION($DB); 3", "result 3", 1},
      {"EXTERNALDB::CLOSEMODIFYSESSION($DB, FALSE); 4", "result 4", 0},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(Of(step.Text), step.Expected) << Cp1251ToUtf8(step.Text);
    ASSERT_NE(HeldDB(), nullptr);
    EXPECT_EQ(HeldDB()->State(), step.State) << Cp1251ToUtf8(step.Text);
    EXPECT_EQ(CurrentSessionContext(), nullptr) << Cp1251ToUtf8(step.Text);
  }
  // Leaving an access that is not open cannot be written in a script: ACCESS and
  // DEACCESS always leave what they entered.
  ASSERT_EQ(Of("EXTERNALDB::OPENREADSESSION($DB); 1"), "result 1");
  const struct {
    void (TExternalDB::*Step)();
    std::string Expected;
  } leaves[] = {{&TExternalDB::LeaveAccess, Misuse("Попытка закрыть неоткрытый доступ"_cp)},
                {&TExternalDB::LeaveDeAccess, Misuse("неуместный вызов deaccessend"_cp)}};
  for (const auto& leave : leaves) {
    try {
      (HeldDB()->*leave.Step)();
      ADD_FAILURE() << "no refusal";
    } catch (const EScript& e) {
      EXPECT_EQ("EScript " + e.Message(), leave.Expected);
    }
    EXPECT_EQ(HeldDB()->State(), 1);
  }
}

TEST_F(ExternalDBTest, TheFunctionsWithoutADatabaseNameThemselves) {
  for (const char* name : {"OPENREADSESSION", "CLOSEREADSESSION", "OPENMODIFYSESSION", "CLOSEMODIFYSESSION"}) {
    EXPECT_EQ(Of("EXTERNALDB::" + std::string(name) + "()"),
              "EScript " + Format("Выполнение скрипта. Функция %s не получила указатель на внешнюю базу данных"_cp,
                                  {std::string(name)}))
        << name;
  }
  for (const char* name : {"ACCESS", "DEACCESS"}) {
    for (const std::string& db : {std::string("5"), std::string("$DB")}) {
      EXPECT_EQ(Of("EXTERNALDB::" + std::string(name) + "(" + db + ", 1)"),
                "EScript " + Format("Выполнение скрипта. Функция %s не получила указатель на внешнюю базу данных"_cp,
                                    {std::string(name)}))
          << name << " " << db;
    }
  }
}

TEST_F(ExternalDBTest, AReadOnlyDatabaseRefusesTheCommitOfAModifySession) {
  ASSERT_EQ(Of("$DB := " + OpenText(false) + "; EXTERNALDB::OPENMODIFYSESSION($DB); 1"), "result 1");
  const std::string changed = Of("EXTERNALDB::ACCESS($DB, " + SetText("25") + ")");
  const std::string commit = Of("EXTERNALDB::CLOSEMODIFYSESSION($DB, TRUE)");
  // The change is made in the session; the read-only service refuses to store it.
  EXPECT_EQ(changed, "result 25");
  EXPECT_EQ(commit, "EScript " + "Попытка внести изменения в ReadOnly режиме."_cp);
  EXPECT_EQ(HeldDB()->State(), 0);
  EXPECT_EQ(Of("$DB := 0; 1"), "result 1");
  EXPECT_NE(OutsideValue(), "result 25");
}

TEST_F(ExternalDBTest, InsideAccessTheDBUnitWorksOnTheOutsideStoreAndInsideDeAccessOnItsOwn) {
  ASSERT_EQ(Of("DB::TRANSWRITE(BODY: DB::SET(PATH: " + Path() + ", VALUE: 11, OBJADDR: DB::SUPEROBJ()))"),
            "result 11");
  ASSERT_EQ(Of("$DB := " + OpenText(true) + "; EXTERNALDB::OPENMODIFYSESSION($DB); 1"), "result 1");
  const TScriptCase cases[] = {
      {"EXTERNALDB::ACCESS($DB, " + SetText("21") + ")", "result 21"},
      {"EXTERNALDB::ACCESS($DB, " + GetText() + ")", "result 21"},
      {"EXTERNALDB::ACCESS($DB, DB::TRANSWRITE(BODY: " + SetText("22") + "))", "result 22"},
      {"EXTERNALDB::ACCESS($DB, DB::TRANSREAD(BODY: " + GetText() + "))", "result 22"},
      // Nested in the session's own level, a TRANSWRITE leaves the decision to the session.
      {"EXTERNALDB::ACCESS($DB, DB::TRANSWRITE(BODY: " + SetText("23") + ", APPLY: FALSE))", "result 23"},
      {"EXTERNALDB::ACCESS($DB, " + GetText() + ")", "result 23"},
      {"EXTERNALDB::ACCESS($DB, " + SetText("22") + ")", "result 22"},
      {"EXTERNALDB::ACCESS($DB, EXTERNALDB::DEACCESS($DB, DB::TRANSREAD(BODY: DB::GET(PATH: " + Path() +
           ", OBJADDR: DB::SUPEROBJ()))))",
       "result 11"},
      {"EXTERNALDB::ACCESS($DB, EXTERNALDB::DEACCESS($DB, DB::TRANSREAD(BODY: DB::GET(PATH: " + Path() +
           ", OBJADDR: DB::SUPEROBJ()))) + \"/\" + " + GetText() + ")",
       "result 11/22"},
      // A commit mid-session would end the session under the database that holds it.
      {"EXTERNALDB::ACCESS($DB, DB::TRANSCOMMIT())",
       "EScript " + "TRANSCOMMIT вне транзакции TRANSWRITE: сессию применяет её владелец"_cp},
      // Inside a TRANSWRITE it closes and opens the nested level only.
      {"EXTERNALDB::ACCESS($DB, DB::TRANSWRITE(BODY: (DB::TRANSCOMMIT(); " + SetText("24") + ")))",
       "result 24"},
  };
  for (const TScriptCase& c : cases) {
    EXPECT_EQ(Of(c.Text), c.Expected) << Cp1251ToUtf8(c.Text);
    EXPECT_EQ(CurrentSessionContext(), nullptr) << Cp1251ToUtf8(c.Text);
  }
  EXPECT_EQ(OwnValue(), "result 11");
  ASSERT_EQ(Of("EXTERNALDB::CLOSEMODIFYSESSION($DB, TRUE); $DB := 0; 1"), "result 1");
  EXPECT_EQ(OutsideValue(), "result 24");
  EXPECT_EQ(OwnValue(), "result 11");
}

TEST_F(ExternalDBTest, OnlyAnAppliedModifySessionKeepsItsChanges) {
  const struct {
    std::string Value;  // set in the session
    std::string Close;  // how the session ends
    std::string After;  // the outside value afterwards
  } cases[] = {
      {"31", "EXTERNALDB::CLOSEMODIFYSESSION($DB, TRUE); ", "result 31"},
      {"32", "EXTERNALDB::CLOSEMODIFYSESSION($DB, FALSE); ", "result 31"},
      {"33", "EXTERNALDB::CLOSEMODIFYSESSION($DB); ", "result 31"},
      // Dropping the database with its session open rolls the session back.
      {"34", "", "result 31"},
      {"35", "EXTERNALDB::CLOSEMODIFYSESSION($DB, TRUE); ", "result 35"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Of("$DB := " + OpenText(true) + "; EXTERNALDB::OPENMODIFYSESSION($DB); EXTERNALDB::ACCESS($DB, " +
                 SetText(c.Value) + "); " + c.Close + "$DB := 0; 1"),
              "result 1")
        << c.Value;
    // The outside store is closed with its value: it opens again at once.
    EXPECT_EQ(OutsideValue(), c.After) << c.Value;
  }
}

TEST_F(ExternalDBTest, AFailingBodyLeavesAccessAndGivesTheThreadItsContextBack) {
  ASSERT_EQ(Of("$DB := " + OpenText(false) + "; EXTERNALDB::OPENREADSESSION($DB); 1"), "result 1");
  const std::string noPath = "EScript " + "Не задан путь к атрибуту (PATH)"_cp;
  const std::string noAccess =
      "EScript " + "Отсутствует доступ к базе, возможно идет исполнение на клиентской стороне?"_cp;
  const TScriptCase cases[] = {
      {"EXTERNALDB::ACCESS($DB, DB::GET())", noPath},
      {"EXTERNALDB::ACCESS($DB, RETURN(5))", "EScript return"},
      {"EXTERNALDB::ACCESS($DB, EXTERNALDB::DEACCESS($DB, RETURN(5)))", "EScript return"},
      // Inside DEACCESS the thread is back outside any session.
      {"EXTERNALDB::ACCESS($DB, EXTERNALDB::DEACCESS($DB, DB::GET()))", noAccess},
      // The own engine's read around it closes on the context it opened.
      {"DB::TRANSREAD(BODY: EXTERNALDB::ACCESS($DB, DB::GET()))", noPath},
      {"DB::TRANSREAD(BODY: EXTERNALDB::ACCESS($DB, " + GetText() + "))", "result 1"},
  };
  for (const TScriptCase& c : cases) {
    EXPECT_EQ(Of(c.Text), c.Expected) << Cp1251ToUtf8(c.Text);
    EXPECT_EQ(CurrentSessionContext(), nullptr) << Cp1251ToUtf8(c.Text);
    EXPECT_EQ(HeldDB()->State(), 1) << Cp1251ToUtf8(c.Text);
    EXPECT_EQ(HeldDB()->SavedParams(), nullptr);
  }
  // The access parameters of the context are as they were.
  const auto* params = dynamic_cast<const TFuncGetParams*>(base_->FindValue("funcs/get/params"));
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->Reader, nullptr);
  EXPECT_EQ(params->CurObject, nullptr);
  EXPECT_EQ(params->DefaultType, 0);
}

TEST_F(ExternalDBTest, AccessMakesTheAccessParametersWhereTheContextHasNone) {
  TContext bare(GetRootContext());
  SetScriptVar(bare, "DB", nullptr, true);
  ASSERT_EQ(OutcomeIn(bare, kUse + "$DB := " + OpenText(false) + "; EXTERNALDB::OPENREADSESSION($DB); 1"),
            "result 1");
  EXPECT_EQ(OutcomeIn(bare, kUse + "EXTERNALDB::ACCESS($DB, DB::SUPEROBJ())"), "result 1 ");
  EXPECT_EQ(bare.FindValue("funcs/get/params"), nullptr);
  // Outside ACCESS the context has no access to data.
  EXPECT_NE(OutcomeIn(bare, kUse + GetText()), "result <nil>");
}

}  // namespace
}  // namespace zn::test
