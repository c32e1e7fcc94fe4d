// The DIALOGS unit: notices, Yes/No questions and the open-file dialog of the client
// program, one pass over the waiting window messages, and the focus on or a click of a
// named element of the calling form.
//
// Every function acts on windows and so runs on the main thread through the client
// services (ScriptClientServices.h). Without them (the server programs) and on any other
// thread a notice and a question go to the prompt stand-ins (logged and recorded, the
// question answered No), the file functions answer an empty text as if cancelled,
// APPMSGS does nothing off the main thread, and SETFOCUS and CLICK raise "Доступ к
// сущности не возможен".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "script/library/FunctionUnitSupport.h"

namespace zn {

class TMainLoop;

namespace dialogs {

#define ZN_DIALOGS_DECL(Name)                                     \
  class Name : public TLibraryDecl {                              \
    ZN_CLASS(Name, TLibraryDecl)                                  \
                                                                  \
   public:                                                        \
    Name();                                                       \
    TValue* Execute(TContext& context, TParams& params) override; \
  };

ZN_DIALOGS_DECL(TFD_HintInfo)
ZN_DIALOGS_DECL(TFD_OpenFileText)
ZN_DIALOGS_DECL(TFD_OpenFile)
ZN_DIALOGS_DECL(TFD_DlgQuestion)
ZN_DIALOGS_DECL(TFD_APPMSGS)
ZN_DIALOGS_DECL(TFD_SetFocus)
ZN_DIALOGS_DECL(TFD_Click)

#undef ZN_DIALOGS_DECL

}  // namespace dialogs

class TFuncUnitDialogs : public TFuncUnitCustom {
  ZN_CLASS(TFuncUnitDialogs, TFuncUnitCustom)

 public:
  TFuncUnitDialogs() : TFuncUnitCustom("DIALOGS") {}

 protected:
  void RegisterFunctions(TContext& context) override;
};

std::unique_ptr<TFuncUnitCustom> CreateFuncUnitDialogs();

// One pass over the loop's waiting work: the messages posted before the pass, in order
// (a message that a handler posts meanwhile waits for the next pass), then, while
// nothing new is posted, the input, paint and timer turns that are ready, at most
// kMaxLoopPassTurns of them.
inline constexpr int32_t kMaxLoopPassTurns = 1000;
void RunLoopPass(TMainLoop& loop);

// The text of a file as OPENFILETEXT answers it: each line followed by CR LF.
std::string FileTextWithLineEnds(std::string_view fileName);

// Start-up: the main thread and the unit's slot in the root context (a script
// functional's run has no DIALOGS); the shutdown empties the slot.
void RegisterFunctionUnitDialogs();
void UnregisterFunctionUnitDialogs();

}  // namespace zn
