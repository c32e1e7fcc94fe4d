// What the DIALOGS and DSCL units need of the client program's windows, forms and
// session, declared here so that the library links no GUI library: the engine program
// installs an implementation at start (script/library/client/), the server programs
// install none.
//
// The units call the services only on the main thread, which is the thread that ran the
// library's start-up (InitializeScriptLibrary). Without services, and on any other
// thread, the units take their window-less bodies: notices and questions go to the
// prompt stand-ins of store/blobs/ZnImageServices.h, file dialogs answer as cancelled,
// and what needs a calling element raises "Доступ к сущности не возможен".
//
// The calling element is the object of the script context's shared value "entity" (the
// scenario entity of the form element whose script runs).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/platform/Guid.h"

namespace zn {

class TAtomDataAddr;
class TObject;

// A stored form to open for one object.
struct TScriptFormRequest {
  int32_t ClassIndex = 0;  // the form's type
  TGUID FormGuid{};
  // The object the form's first fitting data source shows (the caller's).
  std::unique_ptr<TAtomDataAddr> Object;
};

class IScriptClientServices {
 public:
  virtual ~IScriptClientServices() = default;

  // A non-modal information notice; returns at once.
  virtual void ShowInfoNotice(std::string_view text, std::string_view caption) = 0;
  // A modal Yes/No question beside the control that has the keyboard focus (centred on
  // its parent when none has it); true for Yes.
  virtual bool AskQuestion(std::string_view caption, std::string_view question) = 0;
  // The open-file dialog with its standard title: true with the chosen file's system
  // path; false when cancelled.
  virtual bool OpenFileDialog(std::string& path) = 0;

  // The element named exactly so, searched from the caller's directory owner; EScript
  // "Сущность \"<name>\" не найдена " when there is none.
  virtual void FocusNamedElement(TObject& caller, std::string_view name) = 0;
  virtual void ClickNamedElement(TObject& caller, std::string_view name) = 0;

  // Opens the form through the client session, shows the object in it and answers the
  // new form element. EScript "Отсутствует форма ввода. Обратитесь к разработчику." when
  // the type has no such form (nothing opened).
  virtual TObject* OpenFormForObject(TObject& caller, TScriptFormRequest& request) = 0;
  // A designed data form is placed at the edges that are not -1 and refreshes all its
  // data sources once; a report form is generated with quick print off; any other form
  // is left as it is.
  virtual void ShowOpenedDataForm(TObject& form, int32_t left, int32_t top) = 0;
  // Whether the opened form is a report form.
  virtual bool IsReportForm(TObject& form) = 0;
  // Generates the report form with the quick-print flag, the quick-print state pushed
  // for the run and popped again, also when generation fails.
  virtual void RunReportForm(TObject& form, bool quickPrint) = 0;
};

// The installed services; nil when none. Installing replaces and returns the previous
// ones (the caller keeps ownership of both). Start-up only.
IScriptClientServices* ScriptClientServices();
IScriptClientServices* SetScriptClientServices(IScriptClientServices* services);

// The services when installed and the calling thread is the main thread; nil otherwise.
IScriptClientServices* ScriptClientServicesHere();

// The main thread: the thread that ran the library's start-up.
void RememberScriptMainThread();
bool IsScriptMainThread();

// EScript "Доступ к сущности не возможен": a function that needs the calling element
// ran without one.
[[noreturn]] void RaiseNoEntity();
// The calling element of the context's chain (its "entity" value); nil when none.
TObject* CallingElement(const class TContext& context);

}  // namespace zn
