/*
 * These functionals give attributes values that come from outside the ordinary data flow: an ini
 * entry or application setting, the BIOS version, a summary of the task, the current user's login,
 * and the user and time recorded in an object's header. Each computes its value afresh and hands
 * it to the frame through SetNewValue; none keeps state of its own between calls. The ini
 * functional does most of the work: it reads three text parameters, screens the key and the file
 * name, then goes to a file or to the application configuration and converts the entry to the
 * target's type. The two last-modification functionals share ObjectHeader, which raises an error
 * when the frame has no object.
 */
#include "objectmodel/functionals/omInFuncSystem.h"

#include <exception>
#include <memory>
#include <string>

#include "foundation/AppConfig.h"
#include "foundation/Errors.h"
#include "foundation/FloatEngine.h"
#include "foundation/StartDir.h"
#include "foundation/TimeEngine.h"
#include "foundation/Utils.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/IniFiles.h"
#include "foundation/platform/SysUtils.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/declarations/omMetaConstructorStdSupport.h"
#include "objectmodel/engine/StructValues.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/dataengine/omDataEngine.h"
#include "objectmodel/engine/storage/DataObjects.h"
#include "objectmodel/engine/transactions/omAccessLayer.h"
#include "objectmodel/engine/transactions/omSessionContext.h"
#include "objectmodel/engine/values/omCalendarAtoms.h"
#include "objectmodel/engine/values/omPathAtoms.h"
#include "objectmodel/functionals/omInFuncSimplest.h"
#include "objectmodel/functionals/omSourceFuncs.h"

namespace zn {

namespace {

// The IDT constants are the numbers passed to declaration->GetType, while the kResult ones go into
// a declaration's ResultType. The event number 13 serves both purposes.
constexpr int32_t kLogicIDT = 4;
constexpr int32_t kStringIDT = 10;
constexpr int32_t kNumericTypesIDT = 14;
constexpr uint8_t kAtomShapes = 168;  // non-array, single, base
constexpr uint8_t kResultAtomic = 2;
constexpr uint8_t kResultString = 10;
constexpr uint8_t kResultEvent = 13;

void Log(std::string_view line) {
  InFuncSimplestLog().Write(line);
}

// Call it after TAtomIncomingFunc::FillDecl, because it overwrites fields of the same declaration.
// The caption doubles as the symbol, and also as the description when that is empty.
void FillSystemDecl(TInFuncDeclImpl& decl, const TClassInfo& funcClass, std::string_view caption,
                    std::string_view image, std::string_view description, uint8_t resultType) {
  decl.Fields.FuncClass = &funcClass;
  decl.Fields.Caption = caption;
  decl.Fields.Symbol = caption;
  decl.Fields.ImageName = image;
  decl.Fields.Description = description.empty() ? caption : description;
  decl.ResultType = resultType;
  decl.TargetShapes_ = kAtomShapes;
}

// Which of the readable kinds the target attribute's type is, tested in this order.
enum class TTargetKind { Text, Number, Logic, Other };

// Uses GetISA, so a type derived from the standard string, numeric or logic type counts as that
// kind. A missing declaration or attribute type gives Other, which the callers log as unsupported.
TTargetKind TargetKindOf(const TAttr& attr) {
  const TDeclaration* declaration = attr.Declaration();
  const TType* type = attr.AType;
  if (declaration == nullptr || type == nullptr) return TTargetKind::Other;
  if (type->GetISA(declaration->GetType(kStringIDT))) return TTargetKind::Text;
  if (type->GetISA(declaration->GetType(kNumericTypesIDT))) return TTargetKind::Number;
  if (type->GetISA(declaration->GetType(kLogicIDT))) return TTargetKind::Logic;
  return TTargetKind::Other;
}

// Both reading paths use this one message, and the target is then left without a new value.
void LogUnsupportedTarget() {
  Log("! TInFunc_IniValue.CalcResult функционал не может получить значение"_cp);
}

// The float of an ini entry: "." and "," both separate decimals; a missing or malformed
// entry gives 0.
long double IniFloat(const std::string& text) {
  try {
    return text.empty() ? 0 : StrToFloatAnySep(Trim(text));
  } catch (const EConvertError&) {
    return 0;
  }
}

// The object of the frame's point as the engine holds it; nil without one.
TStructValImpl* PointObject(const TInFrame& frame) {
  // The cast also gives nil when the point's object is of some other class, so callers must test
  // the result.
  return dynamic_cast<TStructValImpl*>(frame.Exec().GetObjPnt());
}

// The stored header of the frame's object; "нет объекта данных" without one.
TObjRecordBytes ObjectHeader(const TInFrame& frame) {
  // The header is returned by value, so the caller owns its bytes and can go on reading them after
  // this call.
  const TStructValImpl* object = PointObject(frame);
  if (object == nullptr) RaiseError("нет объекта данных"_cp);
  TObjRecordBytes bytes{};
  object->GetObjRecord(bytes);
  return bytes;
}

}  // namespace

// --- TInFunc_IniValue ----------------------------------------------------------------

void TInFunc_IniValue::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillSystemDecl(decl, StaticClass(), "Значение из ini-файла"_cp, "fileopen",
                 "Значение из системы ini-файлов или из конкретно указанного."_cp, kResultAtomic);
  // The order fixes the parameter numbers CalcResult relies on: 1 is the file, 2 the section, 3
  // the key.
  for (std::string_view caption : {"Файл(можно не указывать)"_cp, "[Секция]"_cp, "Ключ"_cp}) {
    TInParamRec& param = decl.Params_.AddParam(caption, "", true, false);
    param.AllowsSetSource = true;
    param.HandlesUnset = true;
    param.HandlesReset = true;
  }
}

TType* TInFunc_IniValue::GetParamType(int32_t n, const TFuncPnt& point) const {
  if (n < 1 || n > 3) CaseOutOfRangeInt("Param");
  const TDeclaration* declaration = point.Declaration();
  return declaration != nullptr ? declaration->GetType(kStringIDT) : nullptr;
}

// Decides on the text alone by counting folder depth, without touching the disk. "a/../b.ini" goes
// 1, 0, 1 and passes; "a/../../b.ini" drops to -1 and fails at once, even though it climbs back
// later. Ending at depth 0, as "a/.." or an empty name does, also fails, since no file below the
// start folder is named.
bool TInFunc_IniValue::StaysInside(std::string_view relative) {
  int32_t depth = 0;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("/\\", start);
    // Treating the end of the text as a separator lets the last part go through the same checks.
    // The loop then ends because start becomes size + 1.
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return depth > 0;
}

// True only if parameter n has at least one source for this point and each of them is a constant
// socket with a TAtomConstSourceFunc behind it. One computed source among several constants is
// enough for false, and so is having no source.
bool TInFunc_IniValue::AllSourcesConstant(const TInFrame& frame, int32_t n) {
  const TAttr& attr = frame.Attr();
  const uint8_t kind = frame.Exec().GetKind();
  const int32_t element = frame.Exec().GetElem();
  bool any = false;
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, 0)) {
    // Sockets that are not incoming, or are neither main nor constant, are passed over without
    // affecting the answer.
    if (!socket->isIn() || !(socket->isMain() || socket->isConstant())) continue;
    if (socket->INParam != n || socket->InFuncKind != kind) continue;
    // Element 0 on a socket applies to every element, so such a source counts here too; a socket
    // bound to a different element does not.
    if (socket->Element != 0 && socket->Element != element) continue;
    if (!socket->isConstant() || dynamic_cast<const TAtomConstSourceFunc*>(socket->SourceFunc()) == nullptr)
      return false;
    any = true;
  }
  return any;
}

// The match ignores case and may fall anywhere in the key, so "DBPassword" and "password_old" are
// both caught.
bool TInFunc_IniValue::IsPasswordKey(std::string_view key) {
  return AnsiLowerCase(key).find("password") != std::string::npos;
}

void TInFunc_IniValue::CalcResult(TInFrame& frame, int32_t) {
  const auto text = [&](int32_t n) {
    std::unique_ptr<TCustomVal> value = GetParamValueAt(frame, n);
    return ValAsString(value.get(), "");
  };
  const std::string file = text(1);
  const std::string section = text(2);
  const std::string key = text(3);
  // Without a section or a key nothing is set, and neither the file nor the configuration is
  // touched.
  if (section.empty() || key.empty()) return;
  // Tested before the source is chosen, so the ban covers the application configuration as well as
  // files. The log line names the section and key but never the value.
  if (IsPasswordKey(key)) {
    Log("TInFunc_IniValue: ключ ["_cp + section + "\\" + key + "] не читается: в нем пароль"_cp);
    return;
  }
  if (file.empty())
    ReadFromConfig(frame, section, key);
  else
    ReadFromFile(frame, file, section, key);
}

// Returns true only when a value was set; every refusal or failure returns false and leaves the
// frame without a new value. CalcResult ignores the result.
bool TInFunc_IniValue::ReadFromFile(TInFrame& frame, const std::string& file, const std::string& section,
                                    const std::string& key) {
  std::string path;
  if (IsRelativePath(file)) {
    // A relative name is resolved against the start folder, so it must not climb out of it. This
    // check has to come before the path is joined.
    if (!StaysInside(file)) {
      Log("TInFunc_IniValue: файл ["_cp + file + "] вне стартовой папки не читается"_cp);
      return false;
    }
    path = ConcatPath(GetStartDir(), file);
  } else {
    // An absolute name can point anywhere on the disk, so it is accepted only when it comes wholly
    // from constants in the metadata and not from data a user can change.
    if (!AllSourcesConstant(frame, 1)) {
      Log("TInFunc_IniValue: абсолютное имя файла ["_cp + file +
          "] читается только из константы метаданных"_cp);
      return false;
    }
    path = file;
  }
  // A file that does not exist gives no value and, unlike the refusals above, no log line.
  if (!FileExists(path)) return false;
  const TTargetKind kind = TargetKindOf(frame.Attr());
  // Settled before the file is opened, so an unsupported target costs no read. It also means the
  // default branch of the switch below can only be Logic.
  if (kind == TTargetKind::Other) {
    LogUnsupportedTarget();
    return false;
  }
  std::string entry;
  try {
    const TMemIniFile ini(path);
    // A missing entry reads as empty text and still sets a value: an empty string, 0 or false
    // depending on the target. This differs from ReadFromConfig, where a missing setting sets
    // nothing.
    entry = ini.ReadString(section, key, "");
  } catch (const std::exception& e) {
    // Caught here so that an unreadable file costs only this value and a log line, and the
    // exception does not reach the calculation.
    Log("TInFunc_IniValue: файл ["_cp + file + "] не прочитан: "_cp + e.what());
    return false;
  }
  switch (kind) {
    case TTargetKind::Text:
      frame.Single().SetNewValue(NewTargetString(frame, entry));
      break;
    case TTargetKind::Number:
      frame.Single().SetNewValue(NewTargetFloat(frame, IniFloat(entry)));
      break;
    default:
      // Only a nonzero whole number is true: "1" and " 2 " give true, while "0", "true" and "yes"
      // give false, as text that does not convert falls back to 0.
      frame.Single().SetNewValue(NewTargetLogic(frame, StrToIntDef(Trim(entry), 0) != 0));
      break;
  }
  return true;
}

void TInFunc_IniValue::ReadFromConfig(TInFrame& frame, const std::string& section, const std::string& key) {
  const TACValue& setting = AppConfigValue(section, key);
  // Tested before the target's kind, so an unsupported target is logged only when the setting
  // exists.
  if (setting.IsMissing()) return;
  switch (TargetKindOf(frame.Attr())) {
    case TTargetKind::Text:
      frame.Single().SetNewValue(NewTargetString(frame, setting.ReadString("")));
      break;
    case TTargetKind::Number:
      // The configuration path reads whole numbers only: "12.5" fails the conversion.
      frame.Single().SetNewValue(NewTargetFloat(frame, setting.ReadInteger(0)));
      break;
    case TTargetKind::Logic:
      frame.Single().SetNewValue(NewTargetLogic(frame, setting.ReadBool(false)));
      break;
    case TTargetKind::Other:
      LogUnsupportedTarget();
      break;
  }
}

// --- TInFunc_BIOSInfo ----------------------------------------------------------------

void TInFunc_BIOSInfo::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillSystemDecl(decl, StaticClass(), "Информация о BIOS"_cp, "res>warning",
                 "Строка с некими данными. Удобно использовать для привязки копии программы (базы) к компьютеру"_cp,
                 kResultString);
}

void TInFunc_BIOSInfo::CalcResult(TInFrame& frame, int32_t) {
  frame.Single().SetNewValue(NewTargetString(frame, GetBiosVersion()));
}

// --- TInFunc_Info --------------------------------------------------------------------

void TInFunc_Info::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillSystemDecl(decl, StaticClass(), "Информация о системе"_cp, "res>info", "", kResultString);
}

// Describes the task of the calling thread's session context, not the frame's object. Each line,
// the last included, ends with CR LF. Without a declaration or state its lines stay in place with
// empty text or 0, so the layout does not shift.
std::string TInFunc_Info::InfoText() {
  TSessionContextImpl& context = ThreadContextImpl();
  const TDeclaration* declaration = context.GetDeclaration();
  TState2* state = context.GetState();
  std::string text;
  const auto line = [&](std::string_view caption, const std::string& value) {
    text += std::string(caption) + value + "\r\n";
  };
  line("UID задачи: "_cp, declaration != nullptr ? declaration->GUID : std::string());
  line("Номер метаданных в задаче: "_cp, IntToStr(declaration != nullptr ? declaration->VersionNum : 0));
  line("Последнее изменение: "_cp, declaration != nullptr ? declaration->LastModifyTime : std::string());
  line("UID метаданных: "_cp, declaration != nullptr ? declaration->Version : std::string());
  line("Конструктор: "_cp, IntToStr(declaration != nullptr ? declaration->MetaConstructorVersion : 0));
  line("Объектов данных: "_cp, IntToStr(static_cast<int64_t>(state != nullptr ? state->GetLastObjId() : 0)));
  line("Состояние данных: "_cp, IntToStr(context.StateNumber()));
  line("Версия данных в задаче: "_cp, IntToStr(context.Engine().GetDataVersion()));
  return text;
}

void TInFunc_Info::CalcResult(TInFrame& frame, int32_t) {
  frame.Single().SetNewValue(NewTargetString(frame, InfoText()));
}

// --- TInFunc_CurrentUserLogin --------------------------------------------------------

void TInFunc_CurrentUserLogin::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillSystemDecl(decl, StaticClass(), "Login текущего пользователя"_cp, "accessuser", "", kResultString);
}

void TInFunc_CurrentUserLogin::CalcResult(TInFrame& frame, int32_t) {
  // The user comes from the calling thread's session, so the same attribute can get different
  // logins in different sessions.
  const uint32_t user = ThreadContextImpl().User();
  frame.Single().SetNewValue(NewTargetString(frame, RequireAccessLayerServices().UserLogin(user)));
}

// --- TInFunc_LastModifyUser ----------------------------------------------------------

void TInFunc_LastModifyUser::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillSystemDecl(decl, StaticClass(), "Пользователь последней модификации объекта"_cp, "accessuser", "", 0);
}

// The user type is looked up by GUID in the target's own declaration; a declaration without that
// type accepts no target. Types derived from it are accepted.
bool TInFunc_LastModifyUser::AcceptsTarget(const TFuncPnt& point) const {
  const TDeclaration* declaration = point.Declaration();
  const TType* user = declaration != nullptr ? declaration->Types().FindByGUID(metastd::kUserTypeGUID) : nullptr;
  const TType* type = point.AType();
  return user != nullptr && type != nullptr && type->GetISA(user);
}

void TInFunc_LastModifyUser::CalcResult(TInFrame& frame, int32_t) {
  // Keep this local array alive while record is in use: record is built over a raw pointer into
  // it. The const_cast only satisfies the pointer type, as the header is just read here.
  const TObjRecordBytes bytes = ObjectHeader(frame);
  const TObjRecord record(TPointRecord(const_cast<uint8_t*>(bytes.data()), kObjRecordSize));
  const TDeclaration* declaration = frame.Attr().Declaration();
  TType* user = declaration != nullptr ? declaration->Types().FindByGUID(metastd::kUserTypeGUID) : nullptr;
  frame.Single().SetNewValue(TAtomValImpl::Create(TAtomDataAddr::CreateIdo(record.UserIdo()), user));
}

// --- TInFunc_LastModifyEvent ---------------------------------------------------------

void TInFunc_LastModifyEvent::FillDecl(TInFuncDeclImpl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  FillSystemDecl(decl, StaticClass(), "Дата и время (событие) последней модификации объекта"_cp, "accessuser",
                 "", kResultEvent);
}

// Works like TInFunc_LastModifyUser::CalcResult, but takes the change time from the header and
// packs it as an event. Without a declaration the value is still created, with a null type.
void TInFunc_LastModifyEvent::Calc_Again(TInFrame& frame) {
  const TObjRecordBytes bytes = ObjectHeader(frame);
  const TObjRecord record(TPointRecord(const_cast<uint8_t*>(bytes.data()), kObjRecordSize));
  const TDeclaration* declaration = frame.Attr().Declaration();
  TType* event = declaration != nullptr ? declaration->GetType(kResultEvent) : nullptr;
  frame.Single().SetNewValue(
      TAtomValImpl::Create(TAtomEvent::CreatePacked(DateTimeToEvent(record.ChangeTime())), event));
}

}  // namespace zn
