// The desk calculator: a small window in which the user types an arithmetic expression,
// sees its value at once and pastes the value into the control that had the focus.
//
// TFloatFormula is a text formula over doubles with the binary operators, tried in this
// order so that the two-character ones win over their one-character prefixes (a higher
// priority binds tighter):
//   "+%" 2  a + a*b/100     "-%" 2  a - a*b/100     "+" 0  a + b     "-" 0  a - b
//   "*"  1  a * b           "/"  1  a / b           "^" 2  a to the power b (a > 0)
//   "%"  2  a * b / 100
// An operand reads as a number with the decimal separator of the format settings.
//
// The dialog evaluates on every change of the expression and shows the value with "%g";
// any failure (an unknown token, a missing ")", a division by zero, the power of a base
// that is not positive) empties the result instead of raising. Its OK puts the result on
// the clipboard, closes the dialog and, as a deferred call after it is gone, types Ctrl+V
// into whatever control has the focus then.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "controls/forms/ZnCustomDialog.h"
#include "objectmodel/functionals/ZnFormula.h"
#include "session/core/SC_Plugins.h"

namespace zn {

class TZnAction;
class TZnEdit;
class TZnImagePanel;

class TFloatItem : public TCustomFormulaItem {
 public:
  double Value = 0;
};

class TFloatFormula : public TTextFormula {
 public:
  // Codes of the operators.
  enum : int32_t { kAdd = 1, kSubtract, kMultiply, kDivide, kPower, kPercent, kAddPercent, kSubtractPercent };

  TFloatFormula();

  std::unique_ptr<TCustomFormulaItem> CreateItem() const override;
  // An operand: its text as a number; an operator: its value of the children's. A
  // division by zero, a power of a base that is not positive or a result that is no
  // finite number raises EZnException.
  void CalcItem(TCustomFormulaItem& item) override;
  // Calc, then the root's value; "Пустое выражение" without a tree.
  double Evaluate();
};

// The result text of the expression ("%g"); empty when it does not evaluate.
std::string CalcExpressionText(TFloatFormula& formula, std::string_view expression);

class TZnCalcDialog : public TZnPropDialog {
  ZN_CLASS(TZnCalcDialog, TZnPropDialog)

 public:
  explicit TZnCalcDialog(TComponent* owner = nullptr);
  ~TZnCalcDialog() override;

  TZnEdit& ExpressionEdit() const { return *expression_; }
  TZnEdit& ResultEdit() const { return *result_; }
  TZnImagePanel& OperationsLabel() const { return *operations_; }
  const std::string& ResultText() const { return resultText_; }

  // Puts the result on the clipboard and posts the paste for after the dialog is gone.
  void ApplyChanges() override;

 private:
  void ExpressionChanged();

  TFloatFormula formula_;
  TZnEdit* expression_ = nullptr;  // children of the property area
  TZnEdit* result_ = nullptr;
  TZnImagePanel* operations_ = nullptr;
  std::string resultText_;
};

// Types Ctrl+V into the focused control: Ctrl down, V down, V up, Ctrl up.
void PasteIntoFocusedControl();

class TCalcPlugin : public TCoreClientPlugin {
  ZN_CLASS(TCalcPlugin, TCoreClientPlugin)

 public:
  // Makes the action and adds it to the application-wide actions of a client application.
  TCalcPlugin();
  ~TCalcPlugin() override;

  // What the plug-in lists show of it.
  const std::string Caption;
  const std::string Description;
  const std::string ImageName = "calc";
  const std::string Category;

  TZnAction& CalcAction() const { return *action_; }
  // A new dialog owned by the plug-in, on the main form beside the action, not waited for.
  TZnCalcDialog* ShowCalculator();
  // The action joins the session's tool bars.
  void SessionStarted() override;

 private:
  TZnAction* action_ = nullptr;  // owned by the plug-in (component)
};

// Puts TCalcPlugin into the plug-in class registry.
void RegisterCalcPlugin();

}  // namespace zn
