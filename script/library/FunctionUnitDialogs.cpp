/*
 * Lets scripts show notices, ask questions, pick files, let waiting messages run, and focus or
 * click named elements. The functions that need the client look up its services at the time of the
 * call and meet their absence in three ways. Notices and questions fall back to windowless
 * versions, the file functions return the same empty text as for a cancelled dialog, and focus and
 * click raise the no-entity error. The message pass and the reading of a file's text are separate
 * functions that know nothing of script parameters.
 */
#include "script/library/FunctionUnitDialogs.h"

#include <string>

#include "foundation/StartDir.h"
#include "foundation/platform/Classes.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/MainLoop.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "script/library/FunctionRootContext.h"
#include "script/library/ScriptClientServices.h"
#include "script/vfs/VFS.h"
#include "store/blobs/ZnImageServices.h"

namespace zn {

namespace dialogs {

namespace {

TValue* TextValue(std::string text) {
  return new TValueAtom(TAtomString::CreateValue(std::move(text)));
}

// The chosen file's system path; false when cancelled or without a client here. The
// working folder is the start folder again afterwards, whatever the dialog or the
// script did to it.
bool ChooseFile(std::string& path) {
  IScriptClientServices* services = ScriptClientServicesHere();
  if (services == nullptr) return false;
  bool chosen = false;
  // The start folder is restored on the failing way too, before the error goes on; otherwise
  // relative paths used later would resolve against whatever folder the dialog left. Without
  // services no dialog runs, and the folder is left as it is.
  try {
    chosen = services->OpenFileDialog(path);
  } catch (...) {
    RestoreStartDir();
    throw;
  }
  RestoreStartDir();
  return chosen;
}

// The calling element for a function that acts on the client's elements.
TObject& ElementHere(const TContext& context, IScriptClientServices*& services) {
  // Returns only when both the services and the element exist, so the callers use the services
  // pointer without testing it.
  services = ScriptClientServicesHere();
  TObject* element = services != nullptr ? CallingElement(context) : nullptr;
  if (element == nullptr) RaiseNoEntity();
  return *element;
}

}  // namespace

TFD_HintInfo::TFD_HintInfo() {
  Declare("HINTINFO", "Вывод информационного всплывающего сообщения TEXT с заголовком CAPTION."_cp,
          {{"TEXT", StringPhys()}, {"CAPTION", StringPhys()}}, UncheckedPhys());
}

TValue* TFD_HintInfo::Execute(TContext& context, TParams& params) {
  const std::string text = GetParamAsString(params, context, "TEXT");
  const std::string caption = GetParamAsString(params, context, "CAPTION");
  if (IScriptClientServices* services = ScriptClientServicesHere())
    services->ShowInfoNotice(text, caption);
  else
    ShowInfoNoticeWithoutWindow(text, caption);
  return nullptr;
}

TFD_OpenFileText::TFD_OpenFileText() {
  Declare("OPENFILETEXT", "Открыть текст из файла. CAPTION - заголовок диалога."_cp,
          {{"CAPTION", StringPhys()}}, StringPhys());
}

TValue* TFD_OpenFileText::Execute(TContext& context, TParams& params) {
  // The dialog keeps its standard title: CAPTION is read for its kind only.
  (void)GetParamAsString(params, context, "CAPTION");
  std::string path;
  // A cancelled dialog and a file without lines both give an empty text, so the script cannot tell
  // them apart.
  if (!ChooseFile(path)) return TextValue("");
  return TextValue(FileTextWithLineEnds(path));
}

TFD_OpenFile::TFD_OpenFile() {
  Declare("OPENFILE", "Открыть файл. CAPTION - заголовок диалога. Результат - путь к файлу."_cp,
          {{"CAPTION", StringPhys()}}, StringPhys());
}

TValue* TFD_OpenFile::Execute(TContext& context, TParams& params) {
  (void)GetParamAsString(params, context, "CAPTION");
  std::string path;
  // Cancelling is settled before the conversion, so the script gets a plain empty text and not a
  // converted empty path.
  if (!ChooseFile(path)) return TextValue("");
  // The drive form of the path ("C:\dir\a.txt" for "/dir/a.txt" while C is the root)
  // without its colon: the form that the script file system and the FILE unit read.
  return TextValue(FileNameToVFSPath(path));
}

TFD_DlgQuestion::TFD_DlgQuestion() {
  Declare("DLGQUESTION",
          "Диалог-вопрос с заголовком CAPTION и текстом вопроса TEXT. Возвращает TRUE если "
          "пользователь "
          "нажал кнопку \"Да\""_cp,
          {{"TEXT", StringPhys()}, {"CAPTION", StringPhys()}}, LogicPhys());
}

TValue* TFD_DlgQuestion::Execute(TContext& context, TParams& params) {
  const std::string text = GetParamAsString(params, context, "TEXT");
  std::string caption = GetParamAsString(params, context, "CAPTION");
  if (caption.empty()) caption = "Вопрос"_cp;
  IScriptClientServices* services = ScriptClientServicesHere();
  // Both question calls take the caption first, while the script's parameters and the notice calls
  // put the text first. All are strings, so swapped arguments would still compile.
  const bool yes = services != nullptr ? services->AskQuestion(caption, text)
                                       : AskConfirmationWithoutWindow(caption, text);
  return new TValueAtom(TAtomLogic::CreateValue(yes));
}

TFD_APPMSGS::TFD_APPMSGS() {
  Declare("APPMSGS", "Application.ProcessMessages", {}, UncheckedPhys());
}

TValue* TFD_APPMSGS::Execute(TContext&, TParams&) {
  // On any other thread the call does nothing and still returns normally. On the main thread the
  // message handlers run inside this call, so the script may find things changed when it
  // continues.
  if (IsScriptMainThread()) RunLoopPass(MainLoop());
  return nullptr;
}

TFD_SetFocus::TFD_SetFocus() {
  Declare(
      "SETFOCUS",
      "Установка фокуса на именованную сущность. См. свойства сущности->Идентификационное имя."_cp,
      {{"ENT_NAME", StringPhys()}}, UncheckedPhys());
}

TValue* TFD_SetFocus::Execute(TContext& context, TParams& params) {
  IScriptClientServices* services = nullptr;
  // The element is resolved before ENT_NAME is evaluated, so without a client the no-entity error
  // comes first, whatever the name is.
  TObject& element = ElementHere(context, services);
  services->FocusNamedElement(element, GetParamAsString(params, context, "ENT_NAME"));
  return nullptr;
}

TFD_Click::TFD_Click() {
  Declare("CLICK", "Клик. См. свойства сущности->Идентификационное имя."_cp,
          {{"ENT_NAME", StringPhys()}}, UncheckedPhys());
}

TValue* TFD_Click::Execute(TContext& context, TParams& params) {
  IScriptClientServices* services = nullptr;
  // As with SETFOCUS, the calling element is settled first and the name is evaluated after it.
  TObject& element = ElementHere(context, services);
  services->ClickNamedElement(element, GetParamAsString(params, context, "ENT_NAME"));
  return nullptr;
}

}  // namespace dialogs

void RunLoopPass(TMainLoop& loop) {
  // The count is taken once, so messages posted by the handlers do not lengthen this loop; a
  // handler that posts itself again would otherwise keep it going. With 3 waiting and one more
  // posted meanwhile, at most 3 turns run here. If each takes one posted message, one is left and
  // the loop below is not entered.
  const int32_t waiting = loop.PostedCount();
  for (int32_t i = 0; i < waiting; ++i)
    if (!loop.ProcessMessage()) return;
  // Takes up work that ProcessMessage finds while nothing is posted. It stops as soon as something
  // is posted or a turn reports false, and the limit on turns keeps a steady source of work from
  // holding the script.
  for (int32_t turn = 0; turn < kMaxLoopPassTurns && loop.PostedCount() == 0; ++turn)
    if (!loop.ProcessMessage()) return;
}

// Rebuilding the text line by line gives every line the same ending, the last one included: a file
// with the lines a and b yields a, CR LF, b, CR LF, 6 characters. Errors while loading go on to
// the caller.
std::string FileTextWithLineEnds(std::string_view fileName) {
  TStringList lines;
  lines.LoadFromFile(fileName);
  std::string text;
  for (int32_t i = 0; i < lines.Count(); ++i) text += lines[i] + "\r\n";
  return text;
}

void TFuncUnitDialogs::RegisterFunctions(TContext& context) {
  RegisterFunction(context, std::make_unique<dialogs::TFD_HintInfo>());
  RegisterFunction(context, std::make_unique<dialogs::TFD_OpenFileText>());
  RegisterFunction(context, std::make_unique<dialogs::TFD_OpenFile>());
  RegisterFunction(context, std::make_unique<dialogs::TFD_DlgQuestion>());
  RegisterFunction(context, std::make_unique<dialogs::TFD_APPMSGS>());
  RegisterFunction(context, std::make_unique<dialogs::TFD_SetFocus>());
  RegisterFunction(context, std::make_unique<dialogs::TFD_Click>());
}

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitDialogs() {
  return std::make_unique<TFuncUnitDialogs>();
}

void RegisterFunctionUnitDialogs() {
  // Has to run on the main thread, since the thread remembered here is the one that APPMSGS later
  // checks for.
  RememberScriptMainThread();
  // Only the root slot is filled; unlike DATE and DEBUG, no entry is made among the script
  // functional's units.
  SetRootUnitSlot(TRootUnitSlot::Dialogs, &CreateFuncUnitDialogs);
}

void UnregisterFunctionUnitDialogs() {
  SetRootUnitSlot(TRootUnitSlot::Dialogs, nullptr);
}

}  // namespace zn
