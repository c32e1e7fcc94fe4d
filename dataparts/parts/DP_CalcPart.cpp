/*
 * Computes a value for display from a formula over the variables and columns of a data source, and
 * supplies the property panel that edits the formula. The part owns the formula and hands it the
 * source, the active state and the row to read. The formula passes source and state on to a column
 * context in each attribute operand. On an update the operands are read from the source, the
 * formula is calculated, and a copy of the result goes into the part's value node. The formula
 * must have its source before its result class can be relied on, so that class is worked out again
 * after loading and after a change of source.
 */
#include "dataparts/parts/DP_CalcPart.h"

#include <utility>

#include "controls/forms/ZnDialogBuilder.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "dataparts/parts/PartsCommon.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/SysLog.h"
#include "foundation/platform/Cp1251.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/engine/ValueEngine.h"
#include "session/datasource/CommonDS.h"
#include "session/datasource/SC_ClientDS.h"
#include "session/datasource/SC_DSBase.h"
#include "session/datasource/SC_DSColumns.h"

namespace zn {

namespace {

constexpr std::string_view kFormulaKey = "Formula";

constinit TUnitLog gLog("DP_CalcPart");
// Counts RegisterCalcPart calls not yet undone: the log is opened when it leaves 0 and closed when
// it returns to 0.
int32_t gStarts = 0;

// Empty until SetFormulaPanelFactory is called. Property panels made before that show the formula
// in a plain memo.
TDPCalcPropPanel::TFormulaPanelFactory gFormulaPanelFactory;

// Gives null for a node of another class, so callers have to test the result.
TClientValueItem* AsClientItem(TCustomFormulaItem& item) {
  return dynamic_cast<TClientValueItem*>(&item);
}

// Every client item of the tree, parents before children.
template <typename Visit>
void VisitClientItems(TCustomFormulaItem* item, const Visit& visit) {
  if (item == nullptr) return;
  if (TClientValueItem* client = AsClientItem(*item)) visit(*client);
  VisitClientItems(item->Left.get(), visit);
  VisitClientItems(item->Right.get(), visit);
}

}  // namespace

// --- TClientValueItem -------------------------------------------------------------------------

TClientValueItem::TClientValueItem() = default;

TClientValueItem::~TClientValueItem() {
  // The column leaves its source's list before the node it fills goes.
  Context.reset();
}

// --- TClientValueFormula ---------------------------------------------------------------------

TClientValueFormula::TClientValueFormula() = default;

TClientValueFormula::~TClientValueFormula() {
  // The columns leave the source's list with the tree.
  SetRoot(nullptr);
}

// Nodes made here have room for the column context and the value node, which PrepareItem and
// ReadOperand fill in.
std::unique_ptr<TCustomFormulaItem> TClientValueFormula::CreateItem() const {
  return std::make_unique<TClientValueItem>();
}

void TClientValueFormula::SetDataSource(TCustomDataSource* source) {
  // The same source again changes nothing and does not prepare the formula anew.
  if (source == dataSource_) return;
  dataSource_ = source;
  Vars = source != nullptr ? &source->Vars() : nullptr;
  Global = source != nullptr ? source->AccessObject() : nullptr;
  std::unique_ptr<TOMTypeAddr> cls;
  if (source != nullptr && source->GetClassAddr() != nullptr) {
    // SetClassAddr takes ownership, so it gets a copy and the source keeps its own address.
    // Without a source or a class address, null is passed.
    cls = std::make_unique<TOMTypeAddr>();
    cls->Assign(*source->GetClassAddr());
  }
  SetClassAddr(std::move(cls));
  // Moves the existing contexts over at once. Prepare would do it as well, but only after the base
  // has prepared the tree, and an exception there would leave the columns registered with the old
  // source.
  RegisterContexts();
  if (Root == nullptr) return;
  // The operands' classes come from the new source's model. A formula that does not fit
  // it stays bound, as a loaded one does, and shows no value.
  try {
    Prepare();
    // A formula loaded without a model has no text yet; a later failing SetText falls
    // back to this one.
    if (Text.empty()) Text = GetText();
  } catch (const Exception& e) {
    gLog.WriteOrByName(std::string("Формула не подходит к источнику данных: "_cp) + e.what());
  }
}

void TClientValueFormula::SetActive(bool active) {
  if (active == active_) return;
  // Kept in the formula as well, because PrepareItem gives the same state to contexts it makes
  // later.
  active_ = active;
  VisitClientItems(Root.get(), [active](TClientValueItem& item) {
    if (item.Context != nullptr) item.Context->SetKind(active ? 1 : 0);
  });
}

void TClientValueFormula::PrepareItem(TCustomFormulaItem& item) {
  TDataValueFormula::PrepareItem(item);
  TClientValueItem* client = AsClientItem(item);
  if (client == nullptr || item.AType != fiOperand) return;
  const auto* addr = dynamic_cast<const TOMAttrAddr*>(client->Addr.get());
  // An operand that is not an attribute, such as a variable, needs no column. A context left from
  // an earlier address is dropped together with its value node.
  if (addr == nullptr) {
    client->Context.reset();
    client->ValueNode.reset();
    return;
  }
  TAttrSelectionContext* context = client->Context.get();
  // Preparing runs again after each change of source. A context with the same address and the same
  // output function is kept, and with it the registered column and the value node.
  if (context != nullptr && context->AttrAddr() != nullptr && context->AttrAddr()->IsEqual(*addr) &&
      context->OutFunc() == client->OutFunc)
    return;
  auto copy = std::make_unique<TOMAttrAddr>();
  copy->Assign(*addr);
  // The old node may be of another class than the new address needs. ReadOperand makes a new one
  // from ValueClass when it finds none.
  client->ValueNode.reset();
  // The context starts without a source. Prepare registers it once the whole tree is done.
  client->Context = std::make_unique<TAttrSelectionContext>(nullptr, std::move(copy));
  client->Context->SetKind(active_ ? 1 : 0);
  client->Context->SetOutFunc(client->OutFunc);
}

void TClientValueFormula::Prepare() {
  TDataValueFormula::Prepare();
  RegisterContexts();
}

void TClientValueFormula::RegisterContexts() {
  TCustomDataSource* source = dataSource_;
  VisitClientItems(Root.get(), [source](TClientValueItem& item) {
    if (item.Context != nullptr) item.Context->SetSource(source);
  });
}

// Operators are left to the base. An operand with an address is read from the source each time,
// and one without an address keeps the value it has.
void TClientValueFormula::CalcItem(TCustomFormulaItem& item) {
  if (item.AType != fiOperand) {
    TDataValueFormula::CalcItem(item);
    return;
  }
  if (TClientValueItem* client = AsClientItem(item); client != nullptr && client->Addr != nullptr) ReadOperand(*client);
}

void TClientValueFormula::ReadOperand(TClientValueItem& item) {
  std::unique_ptr<TAtomValue> atom;
  auto* client = dynamic_cast<TClDataSource*>(dataSource_);
  // Variables can be read from any data source, while columns need a client data source. If the
  // source, the context or the class is missing, the atom stays null and is replaced by an empty
  // value at the end.
  if (const auto* var = dynamic_cast<const TOMVarAddr*>(item.Addr.get())) {
    if (dataSource_ != nullptr) {
      TCustomVal* value = dataSource_->GetVarValue(*var).Val();
      TAtomVal* node = value != nullptr ? value->AsAtomNode() : nullptr;
      if (node != nullptr && node->GetAtom() != nullptr) atom = TAtomValue::Clone(node->GetAtom());
    }
  } else if (item.Context != nullptr && client != nullptr && item.ValueClass != nullptr) {
    // Made at the first read and reused for later rows, until PrepareItem drops it.
    if (item.ValueNode == nullptr) item.ValueNode = TAtomValImpl::Create(item.ValueClass->Create(), nullptr);
    // Either the current object is followed or the fixed row RowIndex is read. With no current
    // object the node is cleared, since it would otherwise still show the value of the object read
    // before.
    if (FollowCurrent) {
      if (client->HasCurrentObject())
        client->GetCurrentColumnValue(*item.Context, *item.ValueNode);
      else
        item.ValueNode->Clear();
    } else {
      client->ReadColumnValue(*item.Context, RowIndex, *item.ValueNode);
    }
    TAtomVal* node = item.ValueNode->AsAtomNode();
    if (node != nullptr && node->GetAtom() != nullptr) atom = TAtomValue::Clone(node->GetAtom());
  }
  // What cannot be read counts as an empty value of the operand's class.
  if (atom == nullptr && item.ValueClass != nullptr) {
    atom = item.ValueClass->Create();
    TAtomValue::SetNull(atom.get());
  }
  item.SetValue(std::move(atom));
}

// --- TDPCalc ---------------------------------------------------------------------------------

TDPCalc::TDPCalc(TComponent* owner) : TCustomDataPart(owner), formula_(std::make_unique<TClientValueFormula>()) {}

TDPCalc::~TDPCalc() {
  // Takes the contexts off the source before the formula is destroyed with the other members.
  formula_->SetDataSource(nullptr);
}

void TDPCalc::Notification(TComponent* component, TComponentOperation operation) {
  // The formula holds a bare pointer to the source and has to let go of it when the source is
  // removed. The comparison comes before the base handler so that DataSource() still names the
  // component that is leaving.
  if (operation == opRemove && component == DataSource()) formula_->SetDataSource(nullptr);
  TCustomDataPart::Notification(component, operation);
}

std::string TDPCalc::ClassKindCaption(const TClassInfo&) {
  return "Вычислитель"_cp;
}

std::string TDPCalc::ClassKindDescription(const TClassInfo&) {
  return "Производит простые вычислительные операции над данными для отображения"_cp;
}

const TClassInfo* TDPCalc::ClassPropPanelClass(const TClassInfo&) {
  return &TDPCalcPropPanel::StaticClass();
}

void TDPCalc::ResolveValueClass() {
  SetValueClass(formula_->GetResultClass());
}

void TDPCalc::ResolveValueClassQuietly() {
  // A stored formula is read before the part has a source, whose model tells the
  // classes of its variables; until then the result's class is unknown.
  try {
    ResolveValueClass();
  } catch (const Exception& e) {
    SetValueClass(nullptr);
    gLog.WriteOrByName(e.what());
  }
}

void TDPCalc::SetFormulaText(std::string_view text) {
  formula_->SetText(text);
  // An exception from here or from SetText reaches the caller, and DoApplied is then not called.
  // Nor is it called while the part is loading.
  ResolveValueClass();
  if (!Loading()) DoApplied();
}

std::unique_ptr<TCustomVal> TDPCalc::CreateValue() {
  // The node is made without a class or an atom. UpdateValue puts in a whole atom of whatever
  // class the formula yields.
  return TAtomValImpl::Create(nullptr, nullptr);
}

std::string TDPCalc::GetBindingText() {
  return formula_->Text;
}

std::string TDPCalc::GetText() {
  TCustomVal* value = GetValue();
  TAtomVal* node = value != nullptr ? value->AsAtomNode() : nullptr;
  TAtomValue* atom = node != nullptr ? node->GetAtom() : nullptr;
  if (atom == nullptr || atom->GetIsNull()) return std::string();
  return atom->GetDisplayText();
}

void TDPCalc::UpdateValue() {
  TCustomVal* value = PeekValue();
  TAtomVal* node = value != nullptr ? value->AsAtomNode() : nullptr;
  if (node == nullptr) return;
  // Mode and row must be set before GetValue, because ReadOperand looks at both while the formula
  // is calculated.
  formula_->FollowCurrent = UseCurrent();
  formula_->RowIndex = Element();
  TAtomValue* result = formula_->GetValue();
  // The node gets a copy of its own, so the formula can replace its result at the next update. A
  // null result empties the node.
  node->SetAtom(result != nullptr ? TAtomValue::Clone(result) : nullptr);
}

void TDPCalc::ActiveChanged() {
  TCustomDataPart::ActiveChanged();
  formula_->SetActive(Active());
}

void TDPCalc::DataSourceChanged(TCustomDataSource* old) {
  TCustomDataPart::DataSourceChanged(old);
  // The formula gets the source first, since the result's class is derived from operands that the
  // new source's model describes.
  formula_->SetDataSource(DataSource());
  ResolveValueClassQuietly();
}

void TDPCalc::SaveToMaker(TObjMaker& tree) {
  TCustomDataPart::SaveToMaker(tree);
  // An empty block writes no key at all. Otherwise release gives up the part's ownership and
  // passes the block to StoreValue.
  if (TCellPtr block = formula_->SaveToBlock()) TComponentSaver::StoreValue(tree, kFormulaKey, block.release());
}

void TDPCalc::LoadFromMaker(TObjMaker& tree) {
  TCustomDataPart::LoadFromMaker(tree);
  // A tree without the key leaves the formula as it was.
  if (PCell block = TComponentSaver::FindValue(tree, kFormulaKey)) formula_->LoadFromBlock(block);
  ResolveValueClassQuietly();
}

// --- TDPCalcPropPanel ------------------------------------------------------------------------

void TDPCalcPropPanel::SetFormulaPanelFactory(TFormulaPanelFactory factory) {
  gFormulaPanelFactory = std::move(factory);
}

TDPCalcPropPanel::TDPCalcPropPanel(TComponent* owner) : TDataPartPropPanel(owner) {
  SetEditCheckVisible(false);
  TBuilderTarget target(*OwnLayout());
  if (gFormulaPanelFactory) panel_ = gFormulaPanelFactory(*this);
  // Reached when no factory is set and also when the factory returns null. The memo is disabled:
  // it shows the formula but cannot change it.
  if (panel_ == nullptr) {
    plain_ = AddMemo(false, "Формула"_cp, ckTop);
    plain_->SetEnabled(false);
  }
}

TDPCalcPropPanel::~TDPCalcPropPanel() {
  MarkDestroying();
  // The formula panel was made with a reference to this object, so it is destroyed here, before
  // the base class is.
  panel_.reset();
}

TDPCalc* TDPCalcPropPanel::Part() const {
  return dynamic_cast<TDPCalc*>(DataPart());
}

void TDPCalcPropPanel::LoadControls() {
  TDataPartPropPanel::LoadControls();
  TDPCalc* part = Part();
  if (part == nullptr) return;
  const std::string text = part->GetBindingText();
  if (panel_ != nullptr) {
    // The source is set before the text, so that the editor has the part's variables and columns
    // when the formula arrives.
    panel_->SetDataSource(part->DataSource());
    panel_->SetText(text);
  } else {
    plain_->SetTextNoEvent(text);
  }
}

void TDPCalcPropPanel::ApplyChanges() {
  TDataPartPropPanel::ApplyChanges();
  TDPCalc* part = Part();
  // With the plain memo there is nothing to apply, as the text could not be edited. With an
  // editor, a formula that SetFormulaText rejects raises its exception through this method.
  if (part == nullptr || panel_ == nullptr) return;
  part->SetFormulaText(panel_->Text());
}

// --- Start-up ----------------------------------------------------------------------------------

void RegisterCalcPart() {
  if (gStarts++ == 0) gLog.Open();
  TClassList* parts = DataPartClassList();
  if (parts == nullptr) throw EInvalidOperation("DataPartClassList");
  RegisterOnce(*parts, DataPartClassOf<TDPCalc>());
}

void UnregisterCalcPart() {
  // A call without a matching start is ignored. After two starts the first call lowers the count
  // to 1 and returns, and the second reaches 0 and closes the log.
  if (gStarts == 0 || --gStarts > 0) return;
  gLog.Close();
}

}  // namespace zn
