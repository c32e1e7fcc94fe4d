// The calculator data part: a read-only part that shows the result of a formula over the
// attribute values and variables of its data source's current row (or of its row index,
// in a grid column).
//
//   class                 base                 adds
//   TClientValueItem      TDataFormulaItem     an attribute operand's selection column
//                                              and the value node read through it
//   TClientValueFormula   TDataValueFormula    the data source, its variables, the active
//                                              and follow-current flags, the row index
//   TDPCalc               TCustomDataPart      the formula, stored under "Formula"
//   TDPCalcPropPanel      TDataPartPropPanel   the formula text
//
// Formula texts are those of the data-value formulas: "%{path}" or "%{path|n}" for an
// attribute of the source's class (n the outgoing functional), "${name}" for a variable
// of the source, constants, operations and brackets.
//
// Invariants:
// - Every attribute operand owns one selection column over a copy of its address, with
//   the formula's active flag as its kind and the operand's functional; the column sits
//   in the column list of the formula's data source exactly while the formula has one.
// - A formula text that does not compile leaves the previous formula in force.
// - The part never edits: GetCanEdit is false whatever its edit mode.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "session/datasource/DataValueFormula.h"
#include "shell/SC_DataPart.h"

namespace zn {

class TAttrSelectionContext;
class TCustomDataSource;
class TCustomVal;
class TZnMemo;

class TClientValueItem : public TDataFormulaItem {
 public:
  TClientValueItem();
  ~TClientValueItem() override;

  // The column of an attribute operand; nil for other items.
  std::unique_ptr<TAttrSelectionContext> Context;
  // The node an attribute operand reads its value into, made on first use.
  std::unique_ptr<TCustomVal> ValueNode;
};

class TClientValueFormula : public TDataValueFormula {
 public:
  TClientValueFormula();
  ~TClientValueFormula() override;

  // --- Binding ---
  TCustomDataSource* DataSource() const { return dataSource_; }
  // When it changes: the source, its variables and a copy of its class address (none
  // without a source) are taken, every column joins the new source's list and the
  // operands' classes are resolved again in the source's model (a failure is logged).
  // The source must outlive the binding (its owner unbinds it first).
  void SetDataSource(TCustomDataSource* source);
  bool Active() const { return active_; }
  // When it changes, every column gets it as its kind.
  void SetActive(bool active);
  // Attribute operands read the current row when set, else the row RowIndex.
  bool FollowCurrent = true;
  int32_t RowIndex = 0;

  // --- Engine operations ---
  std::unique_ptr<TCustomFormulaItem> CreateItem() const override;
  // The base, then an attribute operand without a column for its address gets one.
  void PrepareItem(TCustomFormulaItem& item) override;
  // The base, then every column joins the data source's list again.
  void Prepare() override;
  // Operands read their values (constants stay); operations as in the base.
  void CalcItem(TCustomFormulaItem& item) override;

 private:
  void RegisterContexts();
  void ReadOperand(TClientValueItem& item);

  TCustomDataSource* dataSource_ = nullptr;  // not owned
  bool active_ = false;
};

class TDPCalc : public TCustomDataPart {
  ZN_CLASS(TDPCalc, TCustomDataPart)

 public:
  // Owns a new, empty formula; the part needs no form, so other elements make one with
  // themselves as owner and give it a formula text.
  explicit TDPCalc(TComponent* owner = nullptr);
  ~TDPCalc() override;

  TClientValueFormula& Formula() const { return *formula_; }
  // Recompiles the formula (a text that does not compile keeps the previous one and the
  // error goes on), resolves the value class and, unless loading, tells the host.
  void SetFormulaText(std::string_view text);

  static std::string ClassKindCaption(const TClassInfo& cls);
  static std::string ClassKindDescription(const TClassInfo& cls);
  static const TClassInfo* ClassPropPanelClass(const TClassInfo& cls);

  std::unique_ptr<TCustomVal> CreateValue() override;
  bool GetCanEdit() override { return false; }
  std::string GetBindingText() override;
  std::string GetText() override;
  void UpdateValue() override;
  void ActiveChanged() override;
  void DataSourceChanged(TCustomDataSource* old) override;
  // Every arrival of selection data fires the change event.
  void DataSourceNotify() override { DoChanged(); }
  void SaveToMaker(TObjMaker& tree) override;
  void LoadFromMaker(TObjMaker& tree) override;

 protected:
  void Notification(TComponent* component, TComponentOperation operation) override;

 private:
  // The class of the formula's result; the quiet form logs a formula whose operands do
  // not combine and leaves the part without a class.
  void ResolveValueClass();
  void ResolveValueClassQuietly();

  std::unique_ptr<TClientValueFormula> formula_;
};

// The designer's formula text panel: it edits a formula text over a data source.
class IFormulaTextPanel {
 public:
  virtual ~IFormulaTextPanel() = default;
  virtual TControl& Control() = 0;
  virtual void SetDataSource(TCustomDataSource* source) = 0;
  virtual std::string Text() = 0;
  virtual void SetText(std::string_view text) = 0;
};

// The page of the part: the formula text, without the "Редакция" box.
class TDPCalcPropPanel : public TDataPartPropPanel {
  ZN_CLASS(TDPCalcPropPanel, TDataPartPropPanel)

 public:
  explicit TDPCalcPropPanel(TComponent* owner = nullptr);
  ~TDPCalcPropPanel() override;

  // Makes the designer's panel inside the page. Unset: the page shows the formula text
  // in a disabled memo and applying keeps the formula.
  using TFormulaPanelFactory = std::function<std::unique_ptr<IFormulaTextPanel>(TWinControl& parent)>;
  static void SetFormulaPanelFactory(TFormulaPanelFactory factory);

  // The designer's panel; nil when its factory is unset.
  IFormulaTextPanel* FormulaPanel() const { return panel_.get(); }
  // The stand-in memo; nil when the designer's panel is there.
  TZnMemo* PlainFormula() const { return plain_; }

  void LoadControls() override;
  void ApplyChanges() override;

 private:
  TDPCalc* Part() const;

  std::unique_ptr<IFormulaTextPanel> panel_;
  TZnMemo* plain_ = nullptr;  // a child
};

// The log channel "DP_CalcPart" and the part in the data-part class registry (once).
// Nested calls count.
void RegisterCalcPart();
void UnregisterCalcPart();

}  // namespace zn
