/*
 * Evaluates a typed arithmetic expression and hands its value to another control. Each edit runs
 * ExpressionChanged, which passes the text through CalcExpressionText to the formula: SetText
 * parses it, Evaluate computes the tree through CalcItem, and the outcome lands in resultText_.
 * ApplyChanges later sends that stored string, not the text of the result edit, through the
 * clipboard. The plug-in supplies the action that opens the dialog and offers it to the
 * application and to each started session.
 */
#include "shell/plugins/DP_Calculator.h"

#include <cmath>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/platform/Messages.h"
#include "controls/platform/Windows.h"
#include "foundation/Errors.h"
#include "foundation/Helpers.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/SysUtils.h"
#include "session/client/ClientSession.h"
#include "session/transport/AppSignals.h"

namespace zn {

// --- TFloatFormula ---------------------------------------------------------------------------

TFloatFormula::TFloatFormula() {
  // The third argument is the priority. In "100+50+%10" the "+%" binds tighter than "+", so it
  // gives 100 + (50 + 50*10/100) = 155, not 165.
  AddOperation("+%", foBinary, 2, kAddPercent);
  AddOperation("-%", foBinary, 2, kSubtractPercent);
  AddOperation("+", foBinary, 0, kAdd);
  AddOperation("-", foBinary, 0, kSubtract);
  AddOperation("*", foBinary, 1, kMultiply);
  AddOperation("/", foBinary, 1, kDivide);
  AddOperation("^", foBinary, 2, kPower);
  AddOperation("%", foBinary, 2, kPercent);
}

// CalcItem and Evaluate cast nodes to TFloatItem without a check, so the tree must be built from
// the items made here.
std::unique_ptr<TCustomFormulaItem> TFloatFormula::CreateItem() const { return std::make_unique<TFloatItem>(); }

// Reads the children's Value as already computed, so both children have to be calculated before
// their parent.
void TFloatFormula::CalcItem(TCustomFormulaItem& item) {
  auto& node = static_cast<TFloatItem&>(item);
  if (item.AType == fiOperand || item.Operation == nullptr) {
    node.Value = static_cast<double>(StrToFloat(item.Text));
  } else {
    // An operator without one of its operands stops here, before the null child would be
    // dereferenced.
    if (item.Left == nullptr || item.Right == nullptr) RaiseError("Ожидается операнд"_cp, true);
    const double a = static_cast<TFloatItem&>(*item.Left).Value;
    const double b = static_cast<TFloatItem&>(*item.Right).Value;
    switch (item.Operation->Code) {
      case kAdd: node.Value = a + b; break;
      case kSubtract: node.Value = a - b; break;
      case kMultiply: node.Value = a * b; break;
      case kDivide:
        // Tested before dividing so that the user's mistake gets its own message rather than the
        // range error below.
        if (b == 0) RaiseError("Деление на ноль"_cp, true);
        node.Value = a / b;
        break;
      case kPower:
        // The power is computed as exp(b * ln a), and the logarithm needs a base above zero; 0^2
        // is therefore refused as well. 2^10 becomes exp(10 * ln 2) = 1024.
        if (a <= 0) RaiseError("Основание степени должно быть положительным"_cp, true);
        // In extended precision, so that the result is exact to the digits shown.
        node.Value = static_cast<double>(std::exp(static_cast<long double>(b) * std::log(static_cast<long double>(a))));
        break;
      // With a = 200 and b = 10, "%" gives 20, "+%" gives 200 + 20 = 220 and "-%" gives 200 - 20 =
      // 180.
      case kPercent: node.Value = a * b / 100; break;
      case kAddPercent: node.Value = a + a * b / 100; break;
      case kSubtractPercent: node.Value = a - a * b / 100; break;
      default: RaiseError("Неизвестная операция"_cp, true);
    }
  }
  // Catches overflow from operators that have no check of their own: 10^300*10^300 exceeds the
  // range of a double and becomes infinity.
  if (!std::isfinite(node.Value)) RaiseError("Результат вне допустимого диапазона"_cp, true);
}

double TFloatFormula::Evaluate() {
  if (Root == nullptr) RaiseError("Пустое выражение"_cp, true);
  Calc();
  return static_cast<TFloatItem&>(*Root).Value;
}

// Parsing and calculation share one try block, so "1/0", which parses but fails in CalcItem, ends
// the same way as text that does not parse.
std::string CalcExpressionText(TFloatFormula& formula, std::string_view expression) {
  try {
    formula.SetText(expression);
    const double value = formula.Evaluate();
    return Format("%g", {static_cast<long double>(value)});
  } catch (const std::exception&) {
    // Any failure of the typed text shows as an empty result.
    return std::string();
  }
}

// --- TZnCalcDialog ---------------------------------------------------------------------------

TZnCalcDialog::TZnCalcDialog(TComponent* owner) : TZnPropDialog(owner) {
  GetCaption()->SetText("Калькулятор"_cp);
  GetIcon()->SetImageName("calc");
  SetPosition(poParentCenter);
  SetBounds(Left(), Top(), 380, 260);
  SetButtons(dbOk);
  OkAction().SetImageName("down2");
  OkAction().SetCaption("Вставить (Ctrl+Enter)"_cp);
  TZnLayout* column = TZnLayout::CreateFor(&PropArea(), false, lkColumn);
  column->SetSpacing(4);
  TBuilderTarget target(*column);
  expression_ = AddEdit("Выражение"_cp, ckTop);
  result_ = AddEdit("Результат"_cp, ckTop);
  result_->SetTransparent(true);
  // Adds the read-only flag to the options already set instead of replacing them.
  result_->SetOptions(result_->Options() | opReadOnly);
  TZnLayout* row = NewSubLayout(*column, lkRow, 0, 4);
  {
    TBuilderTarget rowTarget(*row);
    AddLabel("Допустимые операции:"_cp, "res>help", tsVertAlignCenter | tsHorizAlignLeft);
    operations_ = AddLabel("() +  -  *  /  ^  %  +%  -%", "", tsVertAlignCenter | tsHorizAlignLeft);
    operations_->Text().Font()->SetStyle(fsBold);
  }
  // Connected only after result_ exists, because ExpressionChanged writes to it.
  expression_->OnChange = [this](TObject*, TObject*) { ExpressionChanged(); };
  FitHeightToContent();
  SetFocusedControl(expression_);
}

TZnCalcDialog::~TZnCalcDialog() {
  MarkDestroying();
  // The handler captures this and uses formula_ and resultText_, which are destroyed right after
  // this body, so it is detached first.
  expression_->OnChange = nullptr;
}

void TZnCalcDialog::ExpressionChanged() {
  resultText_ = CalcExpressionText(formula_, expression_->Text().Text());
  result_->SetTextNoEvent(resultText_);
}

void TZnCalcDialog::ApplyChanges() {
  TZnPropDialog::ApplyChanges();
  // Must come before the post: the deferred Ctrl+V pastes what the clipboard holds by then. The
  // posted lambda captures nothing, so it does not depend on the dialog still existing.
  SetClipboardText(resultText_);
  // Runs once the dialog is gone, so that the keys reach the control focused then.
  AppSignals().PostSignal(TSignalHandler{[](TObject*, TObject*, intptr_t) { PasteIntoFocusedControl(); }, nullptr},
                          nullptr);
}

// The second argument is true for a release. Ctrl encloses V so that the key arrives as Ctrl+V,
// and the last call keeps Ctrl from staying down.
void PasteIntoFocusedControl() {
  InjectKey(VK_CONTROL, false);
  InjectKey('V', false);
  InjectKey('V', true);
  InjectKey(VK_CONTROL, true);
}

// --- TCalcPlugin -----------------------------------------------------------------------------

TCalcPlugin::TCalcPlugin()
    : Caption("Калькулятор"_cp), Description("Калькулятор"_cp), Category("Системные"_cp) {
  action_ = TZnAction::CreateInCategory(this, Category, "Калькулятор"_cp, "Калькулятор"_cp, "calc",
                                        [this](TObject*) { ShowCalculator(); });
  action_->SetShortCut(ShortCut('C', kCtrlBit | kAltBit));
  // The cast gives nil for an application that is no client host, and the action is then simply
  // not added.
  if (auto* host = dynamic_cast<TClientSessionHost*>(Application())) host->AddMainActions({action_});
}

TCalcPlugin::~TCalcPlugin() = default;

TZnCalcDialog* TCalcPlugin::ShowCalculator() {
  // Allocated on the heap with an owner because Show returns while the dialog is still open.
  auto* dialog = new TZnCalcDialog(this);
  AttachToMainForm(*dialog);
  // Measured once its windows exist.
  dialog->FitHeightToContent();
  dialog->SetPlaceAction(action_);
  dialog->Show();
  return dialog;
}

void TCalcPlugin::SessionStarted() {
  auto* session = Application() != nullptr ? dynamic_cast<TClientSession*>(Application()->Session()) : nullptr;
  if (session != nullptr) session->AddToolbarActions({action_});
}

void RegisterCalcPlugin() { GetPluginClasses().RegisterClass(TCalcPlugin::StaticClass()); }

}  // namespace zn
