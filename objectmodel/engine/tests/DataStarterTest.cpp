// Data start-up over the standard store in a start folder of its own, with the parts of
// the higher layers replaced by small fakes: the data engine, the blob stores, the access
// layer's services and the gateway. The statistics group and the personal service are
// the engine's own.
#include "objectmodel/engine/transactions/DataStarter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AppConfig.h"
#include "foundation/ExtCells.h"
#include "foundation/FileUtils.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Streams.h"
#include "foundation/tests/RecordingLogFixture.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/declarations/omTrAction_Meta.h"
#include "objectmodel/declarations/omTransactionAction.h"
#include "objectmodel/declarations/tests/RelationTestSupport.h"
#include "objectmodel/engine/tests/EngineTestSupport.h"
#include "objectmodel/engine/transactions/omAccessLayer.h"
#include "objectmodel/engine/transactions/omDataStatistics.h"
#include "objectmodel/engine/transactions/omMetadataScripts.h"
#include "objectmodel/engine/transactions/omTransactionEngine.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/valuestore/PdoStore.h"
#include "script/library/valuestore/ValueStore.h"
#include "script/values/ScriptRun.h"
#include "store/local/PersonalObjectService.h"

namespace zn::test {
namespace {

// Hands out plain objects as stores and counts the calls. Equal LocalMade and LocalStopped show
// that no local store was left running, even after a start that failed halfway.
class TFakeBlobStores : public TStarterBlobStores {
 public:
  std::unique_ptr<TObject> CreateBlobStore(std::string_view) override {
    ++Made;
    return std::make_unique<TObject>();
  }
  std::unique_ptr<TObject> CreateLocalBlobStore(std::string_view folder) override {
    ++LocalMade;
    // Copied into a string because the view may not outlive the call.
    LocalFolder = folder;
    return std::make_unique<TObject>();
  }
  void StopLocalBlobStore(TObject&) override { ++LocalStopped; }

  int Made = 0, LocalMade = 0, LocalStopped = 0;
  std::string LocalFolder;
};

// Every lookup finds nothing and every change is refused, so the tests depend only on the system
// user and the two counters.
class TFakeAccessLayer : public TAccessLayerServices {
 public:
  bool SetCurrentObjectAction(const TAtomDataAddr&) override { return false; }
  bool SetCurrentObjectById(uint32_t) override { return false; }
  bool CreateObjectOfType(const TType&, uint32_t&) override { return false; }
  bool DeleteObjectById(uint32_t) override { return false; }
  bool SetCurrentAttrValue(int32_t, int32_t, std::unique_ptr<TAtomValue>) override { return false; }
  void RecalcAttribute(int32_t, int32_t) override {}
  std::unique_ptr<TCustomVal> GetObjAttrValue(uint32_t, const TAttr&, int32_t) override {
    return nullptr;
  }
  std::unique_ptr<TCustomVal> GetObjPathValue(uint32_t, const TAtomPath&) override {
    return nullptr;
  }
  std::unique_ptr<TCustomVal> GetObjValueByPath(uint32_t, const TAtomPath&) override {
    return nullptr;
  }
  bool IsValueEmpty(TStructVal&, int32_t, int32_t) override { return true; }
  // The script tests expect this 5 back as the user a script runs for.
  uint32_t SystemUserIdo() override { return 5; }
  void EnsureDefaultUsers() override { ++DefaultUsers; }
  void RunDataVersionTasks(TTransactionEngine&) override { ++VersionTasks; }
  void ConvertPersonalStore(const TObjServParams&, int32_t) override {}

  int DefaultUsers = 0, VersionTasks = 0;
};

// Keeps the calls in one list, so a test can check their order as well as their number.
class TFakeGateway : public TWebGateway {
 public:
  void StartListening() override { Calls.push_back("start"); }
  void StopListening() override { Calls.push_back("stop"); }
  std::vector<std::string> Calls;
};

std::string ReadFileBytes(const std::string& path) {
  const std::vector<uint8_t> bytes = FileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}
void WriteFileBytes(const std::string& path, std::string_view bytes) {
  WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// A start folder of its own with small store settings; the fakes installed.
class DataStarterTest : public SysLogTest {
 protected:
  // The start folder is set up first, then the settings and the log, and last the parts installed
  // for the starter. Several setters receive the address of a fixture member, so TearDown must
  // take each of them out again.
  void SetUp() override {
    SysLogTest::SetUp();
    // The temporary file only reserves a unique name; it is deleted so that a folder can take its
    // place.
    dir_ = CreatePrivateTempFile("", "ds", "");
    DeleteFile(dir_);
    ASSERT_TRUE(CreateDir(dir_));
    oldStart_ = GetStartDir();
    ASSERT_TRUE(SetCurrentDir(dir_));
    // Records the current folder as the start folder, so SetCurrentDir has to come first. TearDown
    // repeats the pair with the old folder.
    RememberStartDir();
    WriteSettings("");
    InitSysLog(0, "test.log", "");
    // The default functional of a single value takes its value through one parameter.
    functionals_.InDecl(1).params.Add("=").acceptsSeveral = true;
    SetFuncManager(&functionals_);
    TTransactionActionList& registry = StartTransactionActionList();
    registry.Register(TActionNewMeta::StaticClass());
    SetDataEngineFactory([](std::unique_ptr<TDataEngineParams> params) {
      return std::unique_ptr<TDataEngineImpl>(new TTestDataEngine(std::move(params)));
    });
    SetStarterBlobStores(&blobs_);
    SetAccessLayerServices(&access_);
  }
  // A starter still running is stopped first, while the fakes it uses are still installed. The
  // global pointers are cleared only then.
  void TearDown() override {
    if (Starter().IsStarted()) Starter().Stop(false);
    SetScriptParser(nullptr);
    SetWebGateway(nullptr);
    SetAccessLayerServices(nullptr);
    // Puts back the statistics hooks and the personal service factory, which some tests remove.
    InstallDefaultStarterParts();
    SetStarterBlobStores(nullptr);
    SetDataEngineFactory(nullptr);
    StartTransactionActionList();
    SetFuncManager(nullptr);
    SetCurrentSessionContext(nullptr);
    UnregisterAppConfig();
    RegisterAppConfig();
    SetCurrentDir(oldStart_);
    RememberStartDir();
    SysLogTest::TearDown();
    std::error_code ignored;
    // The overload with an error code does not throw, so a leftover file cannot fail a test that
    // has passed.
    std::filesystem::remove_all(ToOsPath(dir_), ignored);
  }

  // The ini text of the start folder, after the small store settings; the
  // configuration is loaded again.
  void WriteSettings(std::string_view extra) {
    // The text ends inside the SESSION section. An extra line such as "SES_SESSIONCOUNT=201"
    // therefore belongs to SESSION, while settings for another section must bring their own
    // heading.
    std::string ini =
        "[standart_store]\nclastersbybank=1024\n[CACHE]\nCH_SIZE=4194304\n"
        "[SESSION]\nSES_CATABLESIZE=20000\n";
    ini += extra;
    WriteFileBytes(Path("zenbar.ini"), ini);
    UnregisterAppConfig();
    RegisterAppConfig();
  }
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  TDataStarter& Starter() { return *DataStarter(); }
  // Valid only between Start and Stop: outside them the global engine is null.
  TTransactionEngineImpl& Engine() { return *GlobalTransactionEngine(); }
  // The cast is unchecked and relies on the engine's script store being of this class.
  TConstructorVFSLocalCS& OmStore() {
    return static_cast<TConstructorVFSLocalCS&>(*Engine().OMScripts());
  }
  // A missing script fails the test here, so comparing the result with "" proves a script that
  // exists and is empty.
  std::string OmText(std::string_view name) {
    std::string text;
    EXPECT_TRUE(OmStore().ReadText(name, text)) << name;
    return text;
  }
  std::vector<std::string> Lines(std::string_view channel) { return rec_.Lines(channel); }
  // Compares whole lines; LoggedPrefix serves messages whose end varies, such as those with an
  // error text or a file name.
  bool Logged(std::string_view channel, std::string_view line) {
    for (const std::string& l : Lines(channel))
      if (l == line) return true;
    return false;
  }
  bool LoggedPrefix(std::string_view channel, std::string_view prefix) {
    for (const std::string& l : Lines(channel))
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // Gives an empty string when the start succeeds, so comparing with a message also fails if
  // nothing was thrown.
  std::string ErrorOfStart(uint8_t mode, uint8_t kind, uint8_t options) {
    try {
      Starter().Start(mode, kind, options);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  std::string dir_, oldStart_;
  TRelationFuncManager functionals_;
  TFakeBlobStores blobs_;
  TFakeAccessLayer access_;
};

// --- Settings --------------------------------------------------------------------------

TEST_F(DataStarterTest, BoundedSettingsAcceptTheirLimitsAndRefuseBeyond) {
  // The two limits and the first value beyond each: 5 and 200 pass, 4 and 201 do not.
  struct TCase {
    const char* value;
    bool accepted;
  } cases[] = {{"5", true}, {"200", true}, {"4", false}, {"201", false}};
  for (const TCase& c : cases) {
    WriteSettings(std::string("SES_SESSIONCOUNT=") + c.value + "\n");
    try {
      EXPECT_EQ(TDataStarter::GetBoundedSetting("SESSION", "SES_SESSIONCOUNT", 200, 5, 10),
                StrToInt(c.value));
      // Reached only if nothing was thrown. With the check in the handler, a wrong outcome is
      // caught either way.
      EXPECT_TRUE(c.accepted) << c.value;
    } catch (const EZnException& e) {
      EXPECT_FALSE(c.accepted) << c.value;
      EXPECT_EQ(std::string(e.what()), "Error SES_SESSIONCOUNT. Value must be  5..200");
      EXPECT_FALSE(e.UserError);
    }
  }
}

TEST_F(DataStarterTest, DefaultParametersAreLogged) {
  // Replaces the small settings of SetUp with an empty file, so the defaults apply.
  WriteFileBytes(Path("zenbar.ini"), "");
  UnregisterAppConfig();
  RegisterAppConfig();
  std::unique_ptr<TObjServParams> params = TDataStarter::CreateObjServParams();
  EXPECT_EQ(params->CacheSize, 52428800);
  EXPECT_EQ(params->CellTableSize, 1048575);
  EXPECT_EQ(params->SessionCount, 10);
  EXPECT_EQ(params->WorkFolder, ConcatPath(ExpandStartPath("zns"), "WorkArea"));
  // The three lines are taken from the end, since SetUp may have logged before them.
  const std::vector<std::string> lines = Lines("DataStarter");
  ASSERT_GE(lines.size(), 3u);
  // 52428800 bytes divided by 1048576 are exactly 50; the 1048575 cells below are cut down to 1048
  // whole thousands.
  EXPECT_EQ(lines[lines.size() - 3], "память под кэш - 50,00 Мб"_cp);
  EXPECT_EQ(lines[lines.size() - 2], "ячеек сервиса - 1048 тыс.шт"_cp);
  EXPECT_EQ(lines[lines.size() - 1], "сетевое ождание - 20 сек"_cp);
}

// The first start leaves mode 2, kind 2 and options 3 behind. The refused one asks for 0, 0 and 3,
// so a value taken over too early would show.
TEST_F(DataStarterTest, AStartRefusedByASettingLeavesThePreviousState) {
  Starter().Start(2, 2, 3);
  Starter().Stop(false);
  WriteSettings("SES_SESSIONCOUNT=201\n");
  EXPECT_EQ(ErrorOfStart(0, 0, 3), "Error SES_SESSIONCOUNT. Value must be  5..200");
  EXPECT_FALSE(Starter().IsStarted());
  EXPECT_EQ(Starter().Mode(), 2);
  EXPECT_EQ(Starter().UserKind(), 2);
  EXPECT_EQ(Starter().Options(), 3);
  EXPECT_EQ(GlobalTransactionEngine(), nullptr);
  // The local blob store made before the refusal is stopped and freed.
  EXPECT_EQ(blobs_.LocalMade, blobs_.LocalStopped);
}

// --- Start and stop ----------------------------------------------------------------------

TEST_F(DataStarterTest, StopOfAStoppedStarterIsRefused) {
  try {
    Starter().Stop(false);
    // This records a failure without throwing, so the handler below cannot swallow it.
    ADD_FAILURE();
  } catch (const EZnException& e) {
    EXPECT_EQ(std::string(e.what()), "not isStarted");
  }
}

// The addresses of the engine, service, constructor and statistics are noted after the first
// start. Finding the same ones after the second shows that nothing was rebuilt.
TEST_F(DataStarterTest, ASecondStartTouchesNothingAndRestartComparesModeAndOptions) {
  TFakeGateway gateway;
  SetWebGateway(&gateway);
  Starter().Start(2, 2, 3);
  // An assertion that ends the test, because the lines below use the engine's pointer.
  ASSERT_TRUE(Starter().IsStarted());
  EXPECT_EQ(gateway.Calls, std::vector<std::string>{"start"});
  TTransactionEngineImpl* engine = GlobalTransactionEngine();
  TCustomObjService* service = engine->ObjService();
  TMetaConstructor* constructor = GetMetaConstructor();
  ASSERT_NE(GetCurrentDeclaration(), nullptr);
  EXPECT_EQ(service->BackupFolder, ExpandStartPath("BackUp"));
  TServiceTracedValues* statistics = ServiceStatistics();
  ASSERT_NE(statistics, nullptr);
  EXPECT_EQ(blobs_.Made, 1);

  EXPECT_EQ(ErrorOfStart(2, 2, 3), "попытка повторного старта"_cp);
  EXPECT_TRUE(Starter().IsStarted());
  EXPECT_EQ(GlobalTransactionEngine(), engine);
  EXPECT_EQ(engine->ObjService(), service);
  EXPECT_EQ(GetMetaConstructor(), constructor);
  EXPECT_EQ(ServiceStatistics(), statistics);
  EXPECT_EQ(blobs_.Made, 1);
  EXPECT_EQ(blobs_.LocalMade, 1);

  // Only the user kind differs, 3 against 2. Mode and options are equal, so the engine keeps
  // running, the kind stays 2 and the gateway gets no further call.
  Starter().Restart(2, 3, 3);
  EXPECT_EQ(GlobalTransactionEngine(), engine);
  EXPECT_EQ(Starter().UserKind(), 2);
  EXPECT_EQ(gateway.Calls.size(), 1u);

  Starter().Stop(true);
  // The gateway saw one start and one stop through the refused start and the restart without
  // effect.
  EXPECT_EQ(gateway.Calls, (std::vector<std::string>{"start", "stop"}));
  EXPECT_FALSE(Starter().IsStarted());
  EXPECT_EQ(GlobalTransactionEngine(), nullptr);
  EXPECT_EQ(GetMetaConstructor(), nullptr);
  EXPECT_EQ(ServiceStatistics(), nullptr);
  EXPECT_EQ(blobs_.LocalStopped, 1);
  EXPECT_TRUE(Logged("DataStarter", "  TransactionEngine destoyed"));
}

// The start fails after the local blob store was made, so the counts of one made and one stopped
// show that the failure path undoes it.
TEST_F(DataStarterTest, AClientWithoutMetadataEndsStopped) {
  EXPECT_EQ(ErrorOfStart(1, 3, 2), "клиент не получил метаданных"_cp);
  EXPECT_FALSE(Starter().IsStarted());
  EXPECT_EQ(GetMetaConstructor(), nullptr);
  EXPECT_EQ(blobs_.LocalMade, 1);
  EXPECT_EQ(blobs_.LocalStopped, 1);
  EXPECT_EQ(blobs_.LocalFolder, ConcatPath(ExpandStartPath("blobs"), "Local"));
  EXPECT_EQ(ServiceStatistics(), nullptr);
}

// Removes one part at a time and expects the error that names it. Each earlier part is put back
// first where it would otherwise fail before the next.
TEST_F(DataStarterTest, AStartWithoutAPartOfAHigherLayerFailsAndFreesWhatItBuilt) {
  SetDataStatisticsHooks({});
  const std::string error = ErrorOfStart(2, 2, 3);
  EXPECT_EQ(error, "Статистика сервиса данных не установлена"_cp);
  EXPECT_FALSE(Starter().IsStarted());
  EXPECT_EQ(GlobalTransactionEngine(), nullptr);
  EXPECT_EQ(blobs_.LocalMade, 1);
  EXPECT_EQ(blobs_.LocalStopped, 1);

  // Restores the statistics, so that the next error is about the blob stores.
  InstallDefaultStarterParts();
  SetStarterBlobStores(nullptr);
  EXPECT_EQ(ErrorOfStart(2, 2, 3), "Хранилища блобов не установлены"_cp);
  SetStarterBlobStores(&blobs_);
  SetDataEngineFactory(nullptr);
  EXPECT_EQ(ErrorOfStart(0, 0, 3), "Движок данных не установлен"_cp);
  // The data engine is still missing here, but with Personal=1 the start needs the other factory,
  // and the error names that one.
  SetPersonalServiceFactory(nullptr);
  WriteSettings("[object_service]\nPersonal=1\n");
  EXPECT_EQ(ErrorOfStart(0, 0, 3), "Персональный сервис объектов не установлен"_cp);
  EXPECT_FALSE(Starter().IsStarted());
  // The direct call, without a starter around it, must refuse the missing factory too.
  EXPECT_THROW(CreateObjectService(2, std::make_unique<TObjServParams>()), EZnException);
}

TEST_F(DataStarterTest, APersonalServiceCarriesTheDataLayerAndItsStatistics) {
  WriteSettings("[object_service]\nPersonal=1\n");
  Starter().Start(2, 2, 3);
  // The cast proves that the setting chose the personal service and not the standard one.
  EXPECT_NE(dynamic_cast<TPersonalObjectService*>(Engine().ObjService()), nullptr);
  TServiceTracedValues* statistics = ServiceStatistics();
  ASSERT_NE(statistics, nullptr);
  // The values are refreshed before the detail group is looked at.
  statistics->Refresh();
  ASSERT_NE(statistics->DetailGroup(), nullptr);
  EXPECT_TRUE(DirectoryExists(Path("sdb")));
  Starter().Stop(true);
  EXPECT_EQ(ServiceStatistics(), nullptr);
}

// --- Designer start and the generated scripts ---------------------------------------------

TEST_F(DataStarterTest, ADesignerStartWritesTheMetadataFileAndTheGeneratedScripts) {
  Starter().Start(2, 2, 3);
  EXPECT_TRUE(FileExists(Path("meta/MetaLocal.xml")));
  EXPECT_EQ(access_.DefaultUsers, 1);
  EXPECT_EQ(access_.VersionTasks, 1);

  const std::string driver = OmText("AUTORUN\\DBVersionAlterations");
  EXPECT_EQ(driver, TDataStarter::BuildDataVersionScript());
  // Size and line count pin the generated text byte for byte in length. It ends in ");" with no
  // line break after it, so 52 breaks make 53 lines.
  EXPECT_EQ(driver.size(), 1271u);
  EXPECT_EQ(std::count(driver.begin(), driver.end(), '\n'), 52);
  EXPECT_NE(driver.find("usefileunit(\"om:\\\\DBVERSIONALTERATIONS\\\\alts\");\r\n"),
            std::string::npos);
  EXPECT_EQ(driver.substr(driver.size() - 2), ");");
  EXPECT_EQ(OmText("DBVERSIONALTERATIONS\\alts").size(), 879u);
  EXPECT_EQ(OmText("PeriodicScript"),
            "// Внимание! Скрипт выполняется сервером каждую минуту.\r\n"_cp);
  // The text is CP1251, one byte a letter: 55 characters and the two of the line end give 57.
  EXPECT_EQ(OmText("PeriodicScript").size(), 57u);
  EXPECT_EQ(OmText("BeforRestartEngine"), "");
  EXPECT_EQ(OmText("SheduleScript"), "");
  // Without a parser the start-up scripts cannot run: logged, and the start goes on.
  EXPECT_TRUE(LoggedPrefix("DataStarter", "Ошибка при инициализации скриптов: "_cp));

  // All three scripts are edited before the second start. The driver in AUTORUN comes back as
  // generated, while the alterations and the schedule script keep their edits.
  OmStore().WriteTextIfChanged("DBVERSIONALTERATIONS\\alts", "filled in", false);
  OmStore().WriteTextIfChanged("AUTORUN\\DBVersionAlterations", "edited", false);
  OmStore().WriteTextIfChanged("SheduleScript", "kept", false);
  Starter().Stop(true);

  Starter().Start(2, 2, 3);
  EXPECT_EQ(OmText("AUTORUN\\DBVersionAlterations"), TDataStarter::BuildDataVersionScript());
  EXPECT_EQ(OmText("DBVERSIONALTERATIONS\\alts"), "filled in");
  EXPECT_EQ(OmText("SheduleScript"), "kept");
}

// Follows the metadata through its stages: none in the data, taken from the automatic file,
// skipped as the same version, and applied while running.
TEST_F(DataStarterTest, AServerStartTakesTheMetadataOfTheData) {
  EXPECT_EQ(ErrorOfStart(0, 0, 3), "В базе данных отсутствую метаданные"_cp);
  EXPECT_FALSE(Starter().IsStarted());
  EXPECT_EQ(GlobalTransactionEngine(), nullptr);

  // A designer start gives the data its first metadata; without it the server starts below would
  // fail like the one above.
  Starter().Start(2, 2, 3);
  Starter().Stop(true);
  // The designer's metadata file, newer than the data's (the scripts were written after
  // the data got its metadata), becomes the file applied automatically.
  CopyFileTo(Path("meta/MetaLocal.xml"), Path("meta/MetaAuto.xml"), true);
  Starter().Start(0, 0, 3);
  EXPECT_TRUE(Logged("DataStarter", "####################################"));
  EXPECT_TRUE(LoggedPrefix("DataStarter", "Метаданные загружены из файла \""_cp));
  // The current declaration is the very object the engine holds, not a copy loaded beside it.
  EXPECT_EQ(GetCurrentDeclaration(), Engine().GetDeclaration());
  EXPECT_TRUE(FileExists(Path("Client/Update/meta/MetaClient.xml")));
  EXPECT_EQ(Starter().GetClientMetadataVersion(), "");
  Starter().Stop(true);

  // The automatic file is still there, but the data now has its version, so this start passes over
  // it.
  Starter().Start(0, 0, 3);
  EXPECT_TRUE(Logged("DataStarter",
                     "Файл автоприменения содержит ту же версию метаданных... пропускается"_cp));
  EXPECT_FALSE(Starter().HasFlyMetadata());
  // With no file waiting the call must return without an error.
  Starter().ApplyMetadataOnTheFly();
  CopyFileTo(Path("meta/MetaAuto.xml"), Path("meta/MetaFly.xml"), true);
  EXPECT_TRUE(Starter().HasFlyMetadata());
  Starter().ApplyMetadataOnTheFly();
  // An applied file is renamed with a trailing underscore, so the next check under the old name
  // finds nothing.
  EXPECT_FALSE(FileExists(Path("meta/MetaFly.xml")));
  EXPECT_TRUE(FileExists(Path("meta/MetaFly.xml_")));
  EXPECT_TRUE(
      Logged("DataStarter", "метаданные подняты из локального файла, файл переименован."_cp));
}

// --- The script runner ------------------------------------------------------------------

// A parser whose tree evaluates to the script's text as a string atom; it may hold the
// run until the test lets it go.
class TextParser {
 public:
  // Looks into the context as a script would and notes what it finds there, then may wait at the
  // gate. The text comes back as the value, so a test chooses the script's result by choosing its
  // text.
  TValue* Parse(TContext& context, std::string_view text) {
    if (const auto* params = dynamic_cast<TFuncGetParams*>(context.FindValue("funcs/get/params"))) {
      User = params->User;
      // No current object is noted as 0, which keeps it apart from the super object, 1.
      CurObject = params->CurObject != nullptr ? params->CurObject->GetIdo() : 0;
    }
    HasCurObject = GetScriptVar(context, "__CUROBJECT") != nullptr;
    HasFileStore = context.FindValue("filestore") != nullptr;
    {
      std::unique_lock<std::mutex> guard(lock_);
      // Entry is announced before the wait, as WaitEntered has to return while the run is still
      // held. If nobody called Hold, the wait ends at once.
      entered_ = true;
      changed_.notify_all();
      changed_.wait(guard, [this] { return !hold_; });
    }
    auto atom = std::make_unique<TAtomString>();
    atom->SetAsString(text);
    return new TValueAtom(std::move(atom));
  }
  // Must be called before the run starts. It clears the entry mark too, since one left by an
  // earlier run would let WaitEntered return too soon.
  void Hold() {
    std::lock_guard<std::mutex> guard(lock_);
    hold_ = true;
    entered_ = false;
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> guard(lock_);
    // The condition is tested before waiting, so a run that entered earlier is not missed. The
    // limit of 20 seconds turns a stuck run into a failure.
    ASSERT_TRUE(changed_.wait_for(guard, std::chrono::seconds(20), [this] { return entered_; }));
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock_);
    hold_ = false;
    changed_.notify_all();
  }

  // Written outside the lock, so a test reads them after the run has ended.
  uint32_t User = 0, CurObject = 0;
  bool HasCurObject = false, HasFileStore = false;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool hold_ = false, entered_ = false;
};

// Starts the data layer for each test and then installs the parser and a recording timer wait, so
// no test waits in real time.
class ScriptRunnerTest : public DataStarterTest {
 protected:
  void SetUp() override {
    DataStarterTest::SetUp();
    Starter().Start(2, 2, 3);
    // Installed after the start, so the start-up scripts do not reach this parser and leave no
    // values in it.
    SetScriptParser([this](TContext& c, std::string_view t) { return parser_.Parse(c, t); });
    Engine().SetTimerWait([this](uint32_t ms) {
      waits_.push_back(ms);
      if (onWait_) onWait_();
    });
  }
  // The starting text tells two outcomes apart: a refused run leaves "untouched", an empty script
  // gives "".
  std::string Run(std::string_view name) {
    std::string result = "untouched";
    Engine().executeOmScript(name, result);
    return result;
  }
  void Write(std::string_view name, std::string_view text) {
    OmStore().WriteTextIfChanged(name, text, false);
  }

  TextParser parser_;
  std::vector<uint32_t> waits_;
  // Empty unless a test sets it, hence the check before the call.
  std::function<void()> onWait_;
};

TEST_F(ScriptRunnerTest, AScriptRunsForTheSystemUserOnTheSuperObject) {
  Write("SheduleScript", "hello");
  EXPECT_EQ(Run("SheduleScript"), "hello");
  EXPECT_EQ(parser_.User, 5u);
  EXPECT_EQ(parser_.CurObject, 1u);
  EXPECT_TRUE(parser_.HasCurObject);
  EXPECT_TRUE(parser_.HasFileStore);
  // Back at 0 after the run; a count left above it would refuse the next script.
  EXPECT_EQ(Engine().PeriodicalScriptExecuting(), 0);
}

// Two grounds for refusal are tried: another script is running, or the calling thread already has
// a session context.
TEST_F(ScriptRunnerTest, RefusedRunsLeaveTheResultAsItWas) {
  Write("SheduleScript", "x");
  parser_.Hold();
  std::string first;
  std::thread runner([&] { Engine().executeOmScript("SheduleScript", first); });
  // Without this wait the second run could come first and would not be refused.
  parser_.WaitEntered();
  EXPECT_EQ(Run("SheduleScript"), "untouched");
  EXPECT_TRUE(Logged("omDataEngine",
                     "WARNING: executeOmScript not notmal exit: FPeriodicalScriptExecuting > 0"));
  // The held run can end only after the release, so the join has to follow it.
  parser_.Release();
  runner.join();
  EXPECT_EQ(first, "x");

  // The open read gives this thread a context, which is the second ground for refusal.
  Engine().BeginRead(0, 0);
  EXPECT_EQ(Run("SheduleScript"), "untouched");
  Engine().EndRead();
  EXPECT_TRUE(
      Logged("omDataEngine", "WARNING: executeOmScript not notmal exit: AssignedThreadContext"));
  EXPECT_EQ(Engine().PeriodicalScriptExecuting(), 0);
}

// The start has already created the script empty, so none is written here. An unchanged
// transaction version shows that no commit was made.
TEST_F(ScriptRunnerTest, AnEmptyScriptGivesNothingAndCommitsNothing) {
  const int32_t before = Engine().ObjService()->GetTransactionVersion();
  EXPECT_EQ(Run("SheduleScript"), "");
  EXPECT_EQ(Engine().RunScheduleScript(), "");
  EXPECT_EQ(Engine().ObjService()->GetTransactionVersion(), before);
  EXPECT_TRUE(Logged("omDataEngine", "scriptResult: "));
}

// A function of the root context whose body the test gives.
class TBodyFunction : public TScriptFunction {
 public:
  explicit TBodyFunction(std::function<TValue*()> body) : body_(std::move(body)) {}
  TValue* Execute(TContext&, TParams&) override { return body_(); }

 private:
  std::function<TValue*()> body_;
};

// The script calls CHANGE, which writes 7 to object 100 and then raises. The error must reach the
// caller and the change must still be in the store afterwards.
TEST_F(ScriptRunnerTest, AScriptThatRaisesStillCommitsWhatItChanged) {
  // The action's class is registered before the script executes one.
  TransactionActionList()->Register(TTestAction::StaticClass());
  auto root = std::make_unique<TContext>(nullptr);
  root->SetValue("funcs/CHANGE", std::make_unique<TSharedObj>(new TBodyFunction([]() -> TValue* {
                   TTestAction action("create", 100, 7);
                   action.Create = true;
                   ThreadContextImpl().ExecuteAction(action);
                   throw EScript("after the change", 0);
                 })),
                 true);
  SetRootContext(std::move(root));
  // Replaces the fixture's parser with one that ignores the text and returns a call of CHANGE from
  // the root context.
  SetScriptParser([](TContext&, std::string_view) -> TValue* {
    auto* call = new TValueFunction();
    call->Name = "CHANGE";
    call->EndPos = 6;
    return call;
  });
  Write("SheduleScript", "change");
  std::string result = "untouched";
  try {
    Engine().executeOmScript("SheduleScript", result);
    ADD_FAILURE() << "the script's error passes on";
  } catch (const EScript& e) {
    EXPECT_EQ(e.Message(), "after the change");
    // The error was raised with position 0 and arrives with 6, the end position of the call that
    // failed.
    EXPECT_EQ(e.Position, 6);
  }
  FreeRootContext();
  EXPECT_EQ(result, "untouched");
  // The thread is left without a session context, which the read below needs to open its own.
  EXPECT_EQ(CurrentSessionContext(), nullptr);
  EXPECT_EQ(Engine().PeriodicalScriptExecuting(), 0);
  Engine().BeginRead(0, 0);
  // The value is read in a new state, so it comes from a commit and not from the failed run.
  EXPECT_EQ(ObjectValues(*HDSPServiceImpl::CreateByIdo(100)), std::vector<int32_t>{7});
  Engine().EndRead();
}

// An empty result permits the restart just as "True" does; "false" and "no" both prevent it.
TEST_F(ScriptRunnerTest, TheRestartScriptDecidesByItsResult) {
  struct TCase {
    const char* text;
    bool restart;
  } cases[] = {{"True", true}, {"", true}, {"false", false}, {"no", false}};
  for (const TCase& c : cases) {
    Write("BeforRestartEngine", c.text);
    EXPECT_EQ(Engine().RunBeforeRestartScript(), c.restart) << c.text;
  }
}

// The script is held in another thread while this one stops the timer, and the recorded waits show
// how the engine waited for it.
TEST_F(ScriptRunnerTest, StopTimerAndWaitWaitsForTheRunningScript) {
  Write("PeriodicScript", "tick");
  parser_.Hold();
  std::thread runner([&] {
    std::string result;
    Engine().executeOmScript("PeriodicScript", result);
  });
  parser_.WaitEntered();
  // The second wait happens while the script runs; it lets the script end.
  onWait_ = [&] {
    // The wait is recorded before this is called, so the size is 2 during the second wait. The
    // exact comparison also keeps the thread from being joined twice.
    if (waits_.size() == 2) {
      parser_.Release();
      runner.join();
    }
  };
  Engine().StopTimerAndWait();
  // One wait of 1000 and another during which the script ends; the last, of 3000, comes when it is
  // already over.
  EXPECT_EQ(waits_, (std::vector<uint32_t>{1000, 1000, 3000}));
  EXPECT_EQ(Lines("omDataEngine").size() > 0, true);
  EXPECT_TRUE(Logged("omDataEngine", "wait for script completed"));
  EXPECT_FALSE(Logged("omDataEngine", "wait for script completed 2"));
  // A suspended timer does not run the periodic script.
  EXPECT_FALSE(Engine().TimerEnabled());
  // The call is made directly, since the timer must refuse it while suspended even if a tick still
  // arrives.
  Engine().DoPeriodicalTimer();
  EXPECT_TRUE(
      Logged("omDataEngine",
             "WARNING: DoPeriodicalTimer not notmal exit: FPeriodicalTimer.Enabled = false"));
  Engine().ResumeTimer();
  EXPECT_TRUE(Engine().TimerEnabled());
  Engine().DoPeriodicalTimer();
  EXPECT_EQ(parser_.User, 5u);
}

// --- Clean-up and value stores -------------------------------------------------------------

TEST_F(DataStarterTest, CleanUpTrimsLogsDeletesTemporariesAndLimitsErrorSnapshots) {
  // 3145728 bytes, 3 MiB, are enough for trimming; y.log with one byte less stays whole. The
  // repeating alphabet shows which part was kept: the tail starts at 1048576, whose remainder by
  // 26 is 22, so it begins with 'w', while the head begins with 'a'.
  std::string big(3145728, 'a');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  WriteFileBytes(Path("x.log"), big);
  WriteFileBytes(Path("y.log"), std::string(3145727, 'b'));
  ASSERT_TRUE(ForceDirectories(Path("temp")));
  WriteFileBytes(Path("temp/a.tmp"), "t");
  WriteFileBytes(Path("temp/keep.txt"), "k");
  ASSERT_TRUE(ForceDirectories(Path("Errors/sub")));
  // The system's names are CP1251 (UTF-8 on the disk); the mask ignores case by the
  // CP1251 tables.
  auto name = [](const char* folder, int i) {
    char text[64];
    std::snprintf(text, sizeof text, "%03d %s.txt", i, (i % 2 ? "ОШИБКА"_cp : "ошибка"_cp).c_str());
    return std::string(folder) + text;
  };
  for (int i = 0; i < 205; ++i) {
    WriteFileBytes(Path(name("Errors/", i)), "e");
    WriteFileBytes(Path(name("Errors/sub/", i)), "e");
  }
  WriteFileBytes(Path("Errors/other.txt"), "o");
  // Taken before the start, so that a later call can only come from the start itself.
  const int32_t initsBefore = rec_.InitCalls();

  Starter().Start(2, 2, 3);
  EXPECT_EQ(ReadFileBytes(Path("x.log")), big.substr(big.size() - 2097152));
  EXPECT_EQ(ReadFileBytes(Path("y.log")).size(), 3145727u);
  EXPECT_FALSE(FileExists(Path("temp/a.tmp")));
  EXPECT_TRUE(FileExists(Path("temp/keep.txt")));
  // Each folder has its own limit: of 205 files, 200 remain and numbers 0 to 4 go. Were the limit
  // shared, the two folders would lose more.
  for (const char* folder : {"Errors/", "Errors/sub/"}) {
    for (int i = 0; i < 205; ++i)
      EXPECT_EQ(FileExists(Path(name(folder, i))), i >= 5) << folder << i;
  }
  // A name outside the mask is neither deleted nor counted.
  EXPECT_TRUE(FileExists(Path("Errors/other.txt")));
  // The log was trimmed under its open file: it is opened again with its settings.
  EXPECT_GT(rec_.InitCalls(), initsBefore);
  std::string file;
  rec_.LastInit(&file);
  EXPECT_EQ(file, ToOsPath(ExpandStartPath("test.log")));
}

// Two obstacles are set, a log that cannot be opened and a file that cannot be deleted. The start
// must log them and go on.
TEST_F(DataStarterTest, AFileThatCannotBeHandledDoesNotStopTheStart) {
  // A log that cannot be opened: a link to nothing.
  ASSERT_EQ(::symlink("/nonexistent/target", ToOsPath(Path("z.log")).c_str()), 0);
  ASSERT_TRUE(ForceDirectories(Path("temp")));
  WriteFileBytes(Path("temp/a.tmp"), "t");
  const bool superuser = ::geteuid() == 0;  // deletes every file whatever the modes
  if (!superuser) {
    // Without write permission on the folder its files cannot be deleted. The superuser is not
    // held back by this, so the mode and its check are left out for that user.
    ASSERT_EQ(::chmod(ToOsPath(Path("temp")).c_str(), 0500), 0);
  }
  Starter().Start(2, 2, 3);
  EXPECT_TRUE(Starter().IsStarted());
  EXPECT_TRUE(LoggedPrefix("DataStarter", "Очистка мусора: "_cp));
  // This line would mean that the whole clean-up broke off, not just the handling of one file.
  EXPECT_FALSE(Logged("DataStarter", "Ошибка при зачистке мусора."_cp));
  if (!superuser) {
    // The mode is opened again right after this check, so that TearDown can remove the folder.
    EXPECT_TRUE(FileExists(Path("temp/a.tmp")));
    ::chmod(ToOsPath(Path("temp")).c_str(), 0700);
  }
}

// The folders are set by the start and emptied by the stop, so no store keeps pointing into a
// closed data layer.
TEST_F(DataStarterTest, TheValueStoresFollowTheDataLayer) {
  Starter().Start(2, 2, 3);
  EXPECT_EQ(ValueStoreFolder(), ExpandStartPath("strings_store"));
  EXPECT_EQ(ValueStoreArchiveFolder(), ExpandStartPath("strings_store_arc"));
  EXPECT_EQ(PdoStoreFolder(), ExpandStartPath("pdo_store"));
  Starter().Stop(false);
  EXPECT_EQ(ValueStoreFolder(), "");
  EXPECT_EQ(PdoStoreFolder(), "");
}

// Before a start the root lists two file systems, since the one for the engine's scripts needs an
// engine. After the start a new context lists all three.
TEST_F(DataStarterTest, ScriptContextsMountTheThreeFileSystems) {
  {
    std::unique_ptr<TContext> context = CreateScriptContext();
    auto* holder = dynamic_cast<TRefObjCustom*>(context->FindValue("filestore"));
    ASSERT_NE(holder, nullptr);
    auto* root = dynamic_cast<TVFSRoot*>(holder->GetObj());
    ASSERT_NE(root, nullptr);
    TStringList names;
    root->ListFiles("", names);
    EXPECT_EQ(names.Count(), 2);
  }
  Starter().Start(2, 2, 3);
  std::unique_ptr<TContext> context = CreateScriptContext();
  auto* root = dynamic_cast<TVFSRoot*>(
      dynamic_cast<TRefObjCustom*>(context->FindValue("filestore"))->GetObj());
  TStringList names;
  root->ListFiles("", names);
  // Ends the test if the count is wrong, because the lines below index the list.
  ASSERT_EQ(names.Count(), 3);
  EXPECT_EQ(names[0], "file:");
  EXPECT_EQ(names[1], "om:");
  EXPECT_EQ(names[2], "work:");
  // The prefix selects the file system and the rest is the name inside it, here a script the start
  // has generated.
  EXPECT_TRUE(root->FileExists("om:\\PeriodicScript"));
}

}  // namespace
}  // namespace zn::test
