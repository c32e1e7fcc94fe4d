#include "script/library/FunctionUnitCPMOrion.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/Helpers.h"
#include "foundation/LongJobs.h"
#include "foundation/ServiceErrors.h"
#include "foundation/StartDir.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/Process.h"
#include "foundation/platform/Streams.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/ClientScriptRefusal.h"
#include "script/library/FunctionRootContext.h"

namespace zn {

namespace {

constinit TUnitLog gCPMLog(kCPMLogChannel);

struct TDriverSettings {
  std::mutex lock;
  // Guarded by lock:
  std::string folder;
  int32_t waitMs = 0;
};

TDriverSettings& DriverSettings() {
  static TDriverSettings settings;
  return settings;
}

int32_t DriverWaitMs() {
  TDriverSettings& settings = DriverSettings();
  std::lock_guard guard(settings.lock);
  return settings.waitMs > 0 ? settings.waitMs : kCpmDriverWaitMs;
}

// The folder of one call, made exclusively (mode 0700) and removed with the object.
class TCallFolder {
 public:
  TCallFolder() {
    std::string pattern = ToOsPath(PrivateTempDir() + "/cpm-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr)
      throw EOSError("Не удалось создать временную папку драйвера ЧПМ: "_cp + Utf8ToCp1251(std::strerror(errno)));
    path_ = FromOsPath(pattern);
  }
  ~TCallFolder() {
    try {
      RemoveDirEx(path_);
    } catch (const std::exception& e) {
      gCPMLog.WriteOrByName(e.what());
    }
  }
  TCallFolder(const TCallFolder&) = delete;
  TCallFolder& operator=(const TCallFolder&) = delete;

  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void WriteWhole(const std::string& path, std::string_view bytes) {
  TFileStream file(path, fmCreate);
  if (!bytes.empty()) file.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::string ReadWhole(const std::string& path) {
  TFileStream file(path, fmOpenRead | fmShareDenyNone);
  const int64_t size = file.Size();
  if (size > INT32_MAX) throw Exception("File too large: "_cp + path);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0) file.ReadBuffer(bytes.data(), static_cast<int32_t>(size));
  return bytes;
}

// Whether the process ended within the time; its end is reaped.
bool WaitEnded(int pid, int32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) {
      if (errno == ECHILD) return true;
      throw EOSError("waitpid: "_cp + Utf8ToCp1251(std::strerror(errno)));
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
  }
}

// Ends a driver that outlived its wait: a terminate, then a kill after the grace.
void EndDriver(int pid) {
  ::kill(pid, SIGTERM);
  if (WaitEnded(pid, kCpmDriverGraceMs)) return;
  ::kill(pid, SIGKILL);
  WaitEnded(pid, 60000);
}

// The value of the CPM argument; EScript when the call has none or another value.
TValueRef RequireDevice(const TParams& params, TContext& context, std::string_view function, int32_t& port) {
  TValueRef arg(EvaluateParam(params, "CPM", context));
  auto* device = dynamic_cast<TValueCPMOrion*>(arg.Get());
  if (device == nullptr)
    throw EScript("Функция CPMORION::"_cp + std::string(function) + ": параметр CPM не является объектом ЧПМ Орион 100"_cp,
                  0);
  port = device->Port;
  return arg;
}

// One command of a device function: its long job while it runs (none without a
// caption), the driver, the answer as a string value.
TValue* ExecuteCpmCommand(const TParams& params, TContext& context, std::string_view function,
                          std::string_view command, std::string_view caption, std::string_view request,
                          bool answerWanted) {
  CheckClientScriptAllowed(context, "CPMORION::" + std::string(function));
  int32_t port = 0;
  TValueRef device = RequireDevice(params, context, function, port);
  std::unique_ptr<TLongJob> job;
  if (!caption.empty()) job = std::make_unique<TLongJob>(NewGUIDHex(), caption, ljkUnknown, 0, 0);
  const std::string answer = RunCpmDriver(port, command, request, answerWanted);
  return new TValueAtom(TAtomString::CreateValue(answer));
}

}  // namespace

// --- The device value ------------------------------------------------------------------------

std::string TValueCPMOrion::GetInfo() const {
  return "CPMOrion100(" + std::to_string(Port) + ")";
}

TValue* TValueCPMOrion::Clone() const {
  return new TValueCPMOrion(Port);
}

TValue* TValueCPMOrion::Evaluate(TContext&) {
  return AddRef(this);
}

void TValueCPMOrion::GetPhys(TContext&, TValuePhys& phys) {
  phys = CpmDevicePhys();
}

const TValuePhys& CpmDevicePhys() {
  static const TValuePhys phys = PhysOf(vpkAtom, "CPMOrion100");
  return phys;
}

// --- The driver ------------------------------------------------------------------------------

std::string CpmDriverPath() {
  std::string folder;
  {
    TDriverSettings& settings = DriverSettings();
    std::lock_guard guard(settings.lock);
    folder = settings.folder;
  }
  if (folder.empty()) folder = GetExeDir();
  return ExcludeTrailingPathDelimiter(folder) + "/" + std::string(kCpmDriverName);
}

void SetCpmDriverFolderForTests(std::string_view folder) {
  TDriverSettings& settings = DriverSettings();
  std::lock_guard guard(settings.lock);
  settings.folder = folder;
}

void SetCpmDriverWaitForTests(int32_t waitMs) {
  TDriverSettings& settings = DriverSettings();
  std::lock_guard guard(settings.lock);
  settings.waitMs = waitMs;
}

std::string RunCpmDriver(int32_t port, std::string_view command, std::string_view request, bool answerWanted,
                         int32_t depth) {
  const std::string driver = CpmDriverPath();
  if (!FileExists(driver)) throw EScript(Format("Не найден драйвер: %s"_cp, {std::string_view(driver)}), 0);
  std::string answer;
  {
    const TCallFolder folder;
    std::string requestFile = "none";
    if (!request.empty()) {
      requestFile = folder.File("in.xml");
      WriteWhole(requestFile, request);
    }
    const std::string answerFile = answerWanted ? folder.File("out.xml") : std::string("none");
    const std::string errorFile = folder.File("err.txt");
    const int pid = SpawnProgramArgv(
        driver, {driver, std::to_string(port), std::string(command), requestFile, answerFile, errorFile}, {});
    const int32_t waitMs = DriverWaitMs();
    if (!WaitEnded(pid, waitMs)) {
      EndDriver(pid);
      const std::string text = Format("Драйвер ЧПМ Орион100 не завершил команду %s за %d мс и был остановлен"_cp,
                                      {command, waitMs});
      gCPMLog.WriteOrByName(text);
      throw EScript(text, 0);
    }
    if (FileExists(errorFile)) throw EScript(Trim(ReadWhole(errorFile)), 0);
    if (answerWanted) answer = ReadWhole(answerFile);
  }
  if (answerWanted && answer.empty() && depth < kCpmMaxRuns - 1)
    return RunCpmDriver(port, command, request, answerWanted, depth + 1);
  return answer;
}

// --- The functions ---------------------------------------------------------------------------

namespace {

class TFD_CPMO_Create : public TLibraryDecl {
  ZN_CLASS(TFD_CPMO_Create, TLibraryDecl)

 public:
  TFD_CPMO_Create() {
    Declare("OPEN", "Создание объекта ЧПМ Орион 100. ID - номер com-порта."_cp, {{"ID", StringPhys()}},
            CpmDevicePhys());
  }

  TValue* Execute(TContext& context, TParams& params) override {
    try {
      return new TValueCPMOrion(StrToInt(GetParamAsString(params, context, "ID")));
    } catch (const std::exception& e) {
      throw EScriptCPM(Format("Ошибка инициализации драйвера ЧПМ Орион100: %s"_cp, {std::string_view(e.what())}), 0);
    }
  }
};

// A command whose only parameter is the device and whose answer is wanted.
class TCpmReadDecl : public TLibraryDecl {
  ZN_CLASS(TCpmReadDecl, TLibraryDecl)

 public:
  TCpmReadDecl(std::string_view name, std::string_view help, std::string_view command, std::string_view caption,
               bool everyParamIsDevice)
      : command_(command), caption_(caption) {
    Declare(name, help, {{"CPM", CpmDevicePhys()}}, StringPhys());
    if (everyParamIsDevice) SetTypes(CpmDevicePhys(), StringPhys(), {});
  }

  TValue* Execute(TContext& context, TParams& params) override {
    return ExecuteCpmCommand(params, context, Name(), command_, caption_, "", true);
  }

 private:
  const std::string command_;
  const std::string caption_;
};

class TFD_CPMO_GetLog : public TCpmReadDecl {
  ZN_CLASS(TFD_CPMO_GetLog, TCpmReadDecl)

 public:
  TFD_CPMO_GetLog()
      : TCpmReadDecl("GETLOG", "Чтение лога в XML из ЧПМ CPM"_cp, "GetLog", "Получение журнала операций из ЧПМ"_cp,
                     false) {}
};

class TFD_CPMO_PullDataBase : public TCpmReadDecl {
  ZN_CLASS(TFD_CPMO_PullDataBase, TCpmReadDecl)

 public:
  TFD_CPMO_PullDataBase()
      : TCpmReadDecl("PULLDATABASE", "Получение базы данных товаров из ЧПМ в формате XML"_cp, "PullDataBase",
                     "Получение базы данных товаров из ЧПМ"_cp, true) {}
};

class TFD_CPMO_GetFWVersion : public TCpmReadDecl {
  ZN_CLASS(TFD_CPMO_GetFWVersion, TCpmReadDecl)

 public:
  TFD_CPMO_GetFWVersion()
      : TCpmReadDecl("GETFWVERSION", "Получить версию прошивки ЧПМ CPM"_cp, "GetFWVersion", "", true) {}
};

class TFD_CPMO_GetSerial : public TCpmReadDecl {
  ZN_CLASS(TFD_CPMO_GetSerial, TCpmReadDecl)

 public:
  TFD_CPMO_GetSerial() : TCpmReadDecl("GETSERIAL", "Получить серийный номер ЧПМ CPM"_cp, "GetSerial", "", true) {}
};

class TFD_CPMO_PushDataBase : public TLibraryDecl {
  ZN_CLASS(TFD_CPMO_PushDataBase, TLibraryDecl)

 public:
  TFD_CPMO_PushDataBase() {
    Declare("PUSHDATABASE", "Передача базы данных товаров в формате XML в ЧПМ"_cp,
            {{"CPM", CpmDevicePhys()}, {"XML", StringPhys()}}, UncheckedPhys());
  }

  TValue* Execute(TContext& context, TParams& params) override {
    TValueRef xml(EvaluateParam(params, "XML", context));
    const auto* atom = dynamic_cast<const TValueAtomCustom*>(xml.Get());
    if (atom == nullptr || dynamic_cast<const TAtomString*>(atom->GetAtom()) == nullptr)
      throw EScript("Функция CPMORION::PUSHDATABASE: параметр XML должен быть строкой"_cp, 0);
    const std::string request = atom->GetAtom()->GetAsString();
    TValue::Release(ExecuteCpmCommand(params, context, "PUSHDATABASE", "PushDataBase",
                                      "Сохранение базы данных товаров в ЧПМ"_cp, request, false));
    return nullptr;
  }
};

}  // namespace

void TFuncUnitCPMOrion::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<TFD_CPMO_Create>());
  RegisterFunction(context, std::make_unique<TFD_CPMO_GetLog>());
  RegisterFunction(context, std::make_unique<TFD_CPMO_PullDataBase>());
  RegisterFunction(context, std::make_unique<TFD_CPMO_PushDataBase>());
  RegisterFunction(context, std::make_unique<TFD_CPMO_GetFWVersion>());
  RegisterFunction(context, std::make_unique<TFD_CPMO_GetSerial>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitCPMOrion() {
  return std::make_unique<TFuncUnitCPMOrion>();
}

void RegisterFunctionUnitCPMOrion() {
  gCPMLog.Open();
  RegisterIgnoredException(typeid(EScriptCPM));
  SetRootUnitSlot(TRootUnitSlot::CPMOrion, &CreateFuncUnitCPMOrion);
}

void UnregisterFunctionUnitCPMOrion() {
  SetRootUnitSlot(TRootUnitSlot::CPMOrion, nullptr);
  gCPMLog.Close();
}

}  // namespace zn
