// The client services of the DIALOGS and DSCL units in the engine program: the control
// set's notice, question and open-file dialog, the named elements of the calling form,
// and stored forms opened through the client session's form load.
//
// What a script opens is a form element that a form plug-in made. How it is shown
// afterwards depends on its kind, which the layers above the client session define
// (designed data forms, report forms, the quick-print plug-in): `TScriptFormKinds`
// answers for them. Its standard answers know the kinds that exist below: a designed
// data form is a form element whose control is a system form (`TZnForm`); its refresh
// re-queries all client sources of its directory in one group call; there is no report
// form and no quick-print state. A layer that brings a kind of its own installs a
// subclass.
//
// Main thread only; the units call nothing here from another thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "script/library/ScriptClientServices.h"

namespace zn {

class TClientSession;
class TCustomScenarioEntity;
class TZnForm;

class TScriptFormKinds {
 public:
  virtual ~TScriptFormKinds() = default;

  // The system form of a designed data form; nil for any other form element.
  virtual TZnForm* DesignedFormControl(TCustomScenarioEntity& form);
  // Re-fetches every data source of the designed form in one call of the session's
  // data-source group.
  virtual void RefreshAll(TCustomScenarioEntity& form, TClientSession& session);
  // Report forms: none in the standard answers.
  virtual bool IsReportForm(TCustomScenarioEntity& form);
  // The report form's quick-print flag, read while it generates.
  virtual void SetReportQuickPrint(TCustomScenarioEntity& form, bool quickPrint);
  // Generates the report (a long job).
  virtual void GenerateReport(TCustomScenarioEntity& form);
  // The quick-print plug-in's state: set, keeping the previous one on its stack; and
  // the previous one given back.
  virtual void PushQuickPrint(bool quickPrint);
  virtual void PopQuickPrint();
};

class TScriptClient : public IScriptClientServices {
 public:
  // The session that opens the forms: the client application's current one unless a
  // provider is given.
  using TSessionProvider = std::function<TClientSession*()>;
  explicit TScriptClient(std::unique_ptr<TScriptFormKinds> kinds = nullptr,
                         TSessionProvider session = nullptr);
  ~TScriptClient() override;

  TScriptFormKinds& FormKinds() const { return *kinds_; }

  void ShowInfoNotice(std::string_view text, std::string_view caption) override;
  bool AskQuestion(std::string_view caption, std::string_view question) override;
  bool OpenFileDialog(std::string& path) override;
  void FocusNamedElement(TObject& caller, std::string_view name) override;
  void ClickNamedElement(TObject& caller, std::string_view name) override;
  TObject* OpenFormForObject(TObject& caller, TScriptFormRequest& request) override;
  void ShowOpenedDataForm(TObject& form, int32_t left, int32_t top) override;
  bool IsReportForm(TObject& form) override;
  void RunReportForm(TObject& form, bool quickPrint) override;

 private:
  TClientSession& Session() const;

  std::unique_ptr<TScriptFormKinds> kinds_;
  TSessionProvider session_;
};

// The engine program's start-up installs the standard client services; its shutdown
// removes them.
void InstallScriptClient();
void UninstallScriptClient();

}  // namespace zn
