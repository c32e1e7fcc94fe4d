// The script calculator data part: a read-only part whose value a ZnL script computes for
// the row it shows.
//
// The part hands its script to one selection column (TAttrSelectionContext) over its data
// source; the source sends the column with the next re-query and its server half computes
// the values per row. The part reads the value of its row: the current object's when it
// follows the current object, else the row of its row index; a row without a value, or no
// data source at all, leaves the value empty.
//
// Stored form: the base data part's tree plus "Script", a STR written only when not empty.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/SC_DataPart.h"

namespace zn {

class TAttrSelectionContext;
class TContext;
class TScriptEditor;
class TVFSLocal;

class TDPCalcExt : public TCustomDataPart {
  ZN_CLASS(TDPCalcExt, TCustomDataPart)

 public:
  explicit TDPCalcExt(TComponent* owner = nullptr);
  ~TDPCalcExt() override;

  const std::string& Script() const { return script_; }
  // A different text is stored and handed to the selection column, which is then marked
  // changed.
  void SetScript(std::string_view script);
  // The column over the current data source; nil without one.
  TAttrSelectionContext* SelectionContext() const { return context_.get(); }

  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindDescription(const TClassInfo& cls);
  static const TClassInfo* ClassPropPanelClass(const TClassInfo& cls);

  std::string GetCaption() override;
  bool GetCanEdit() override { return false; }
  std::unique_ptr<TCustomVal> CreateValue() override;
  // The text of the value; empty when it has none.
  std::string GetText() override;
  // The script without its line breaks, cut to 100 characters with "..." at the end.
  std::string GetBindingText() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  void DataSourceNotify() override;
  void UpdateValue() override;
  void SaveToMaker(TObjMaker& tree) override;
  void LoadFromMaker(TObjMaker& tree) override;

 private:
  std::string script_;
  std::unique_ptr<TAttrSelectionContext> context_;
};

// The part's page: a script editor over "local:\main.znl" of a fresh local store.
class TDPCalcExtPropPanel : public TDataPartPropPanel {
  ZN_CLASS(TDPCalcExtPropPanel, TDataPartPropPanel)

 public:
  explicit TDPCalcExtPropPanel(TComponent* owner = nullptr);
  ~TDPCalcExtPropPanel() override;

  TScriptEditor& Editor() const { return *editor_; }
  TContext* ScriptContext() const { return context_.get(); }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TDPCalcExt* Part() const;

  TScriptEditor* editor_ = nullptr;  // a child
  std::unique_ptr<TContext> context_;
  std::unique_ptr<TVFSLocal> files_;
};

// Puts TDPCalcExt into the data-part class registry.
void RegisterDPCalcExt();

}  // namespace zn
