/*
 * Turns the text a user types into a search on the client data source. The text lives in the
 * part's own string node, and applying it passes that text and the attribute address to the
 * source. The address rules the part: while it is invalid there is no value class, no node and no
 * editing. The property page works on its own copy of the address and hands it to the part when
 * applied. The plug-in places a ready search field, and the mapper decides where that action is
 * offered.
 */
#include "dataparts/parts/DP_Search.h"

#include <utility>

#include "dataparts/DP_Common.h"
#include "controls/forms/ZnCustomDialog.h"
#include "controls/forms/ZnDialogBuilder.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "dataparts/fields/DP_DataFields.h"
#include "dataparts/forms/DP_DesignForm.h"
#include "dataparts/parts/PartsCommon.h"
#include "designer/trees/OMCommonDialogs.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/PublishedProps.h"
#include "objectmodel/access/omEntityView.h"
#include "objectmodel/access/omGlobal.h"
#include "objectmodel/declarations/omDeclaration.h"
#include "objectmodel/engine/ValueEngine.h"
#include "objectmodel/engine/values/omScalarAtoms.h"
#include "session/client/ClientSession.h"
#include "session/datasource/SC_ClientDS.h"
#include "shell/DP_Decor.h"
#include "shell/DP_ScenarioCommon.h"

namespace zn {

namespace {

// The standard string type.
constexpr int32_t kStringTypeIdt = 10;

// Counts nested RegisterSearchPart calls, so that the first one registers and the last matching
// UnregisterSearchPart undoes the published property.
int32_t gStarts = 0;
TDPSearchPropPanel::TChooserRunner gChooserRunner;

// The model of the part's source wins; without a source, or with one that has no access object,
// the application-wide model is used. The result can still be nil, which CreateValue tests.
TOMGlobal* GlobalOf(const TCustomDataPart& part) {
  if (part.DataSource() != nullptr)
    if (TOMGlobal* global = part.DataSource()->AccessObject()) return global;
  return OMGlobal();
}

}  // namespace

// --- TDPSearch -------------------------------------------------------------------------------

TDPSearch::TDPSearch(TComponent* owner) : TDPCustomText(owner) {
  SetBufferedEdit(false);
}

TDPSearch::~TDPSearch() = default;

std::unique_ptr<TDPSearch> TDPSearch::CreateForAttr(std::unique_ptr<TOMAttrAddr> addr) {
  auto part = std::make_unique<TDPSearch>();
  part->SetAttrAddr(std::move(addr));
  return part;
}

void TDPSearch::SetAttrAddr(std::unique_ptr<TOMAttrAddr> addr) {
  attrAddr_ = std::move(addr);
  // The node of the old address (or none) does not fit the new one.
  ReplaceValue(nullptr);
  // The class is the string atom whatever type the attribute has, because the node holds search
  // text and not an attribute value.
  SetValueClass(TOMAddr::IsValid(attrAddr_.get()) ? &TAtomString::StaticClass() : nullptr);
  // While the part is being loaded the host is not told.
  if (!Loading()) DoApplied();
}

std::string TDPSearch::ClassKindCaption(const TClassInfo&) {
  return "Поиск объекта"_cp;
}

std::string TDPSearch::ClassKindDescription(const TClassInfo&) {
  return "Осуществляет поиск и позиционирование на объекте"_cp;
}

const TClassInfo* TDPSearch::ClassPropPanelClass(const TClassInfo&) {
  return &TDPSearchPropPanel::StaticClass();
}

std::unique_ptr<TCustomVal> TDPSearch::CreateValue() {
  if (!TOMAddr::IsValid(attrAddr_.get())) return nullptr;
  TOMGlobal* global = GlobalOf(*this);
  // A model without a declaration, or without type 10, gives a nil type; the node is still
  // created, just without a type.
  TType* type = global != nullptr && global->GetDeclaration() != nullptr
                    ? global->GetDeclaration()->TypeOrNil(kStringTypeIdt)
                    : nullptr;
  return TAtomValImpl::Create(TAtomString::CreateValue(""), type);
}

bool TDPSearch::GetCanEdit() {
  return TOMAddr::IsValid(attrAddr_.get());
}

// The inherited step runs first, so an exception from its check stops the search before anything
// is sent.
void TDPSearch::ApplyValue() {
  TDPCustomText::ApplyValue();
  auto* client = dynamic_cast<TClDataSource*>(DataSource());
  // A source that is not a client data source cannot search, so the text is dropped silently here.
  if (client == nullptr || !TOMAddr::IsValid(attrAddr_.get())) return;
  TCustomVal* value = PeekValue();
  // Each step may yield nil; a part without a node or an atom searches for the empty string.
  TAtomVal* node = value != nullptr ? value->AsAtomNode() : nullptr;
  TAtomValue* atom = node != nullptr ? node->GetAtom() : nullptr;
  client->Search(*attrAddr_, atom != nullptr ? atom->GetAsString() : std::string());
}

std::string TDPSearch::GetBindingText() {
  std::string caption;
  // Without a valid address the caption stays empty and the result is 'Поиск по ""'.
  if (TOMAddr::IsValid(attrAddr_.get())) caption = GetEntityCaption(attrAddr_.get(), GlobalOf(*this));
  return Format("Поиск по \"%s\""_cp, {caption});
}

// --- TDPSearchPropPanel ----------------------------------------------------------------------

void TDPSearchPropPanel::SetChooserRunner(TChooserRunner runner) {
  gChooserRunner = std::move(runner);
}

TDPSearchPropPanel::TDPSearchPropPanel(TComponent* owner) : TDataPartPropPanel(owner) {
  TBuilderTarget target(*OwnLayout());
  attrField_ = AddDataField("view", "Атрибут"_cp, ckLeft, [this](TObject*) { ChooseAttribute(); });
  // Typing must not change the field: its text is just the caption of shown_, so an edited text
  // would no longer match the address that ApplyChanges writes.
  attrField_->SetOptions(attrField_->Options() | opReadOnly);
}

TDPSearchPropPanel::~TDPSearchPropPanel() {
  MarkDestroying();
}

TDPSearch* TDPSearchPropPanel::Part() const {
  return dynamic_cast<TDPSearch*>(DataPart());
}

// Stores the address even when it is nil or invalid, so that ApplyChanges copies exactly what the
// page shows. ShowEntity is given the address owned by shown_, not a temporary.
void TDPSearchPropPanel::Show(std::unique_ptr<TOMAttrAddr> addr) {
  shown_ = std::move(addr);
  TDPSearch* part = Part();
  if (part == nullptr || !TOMAddr::IsValid(shown_.get())) {
    attrField_->SetTextNoEvent("");
    attrField_->Image().SetImage(nullptr);
    return;
  }
  ShowEntity(*attrField_, shown_.get(), seIcon | seCaption | seAttach, GlobalOf(*part));
}

void TDPSearchPropPanel::ChooseAttribute() {
  TDPSearch* part = Part();
  TCustomDataSource* source = part != nullptr ? part->DataSource() : nullptr;
  // A type chosen from the tree is no attribute and leaves the shown one.
  if (std::unique_ptr<TOMAttrAddr> chosen = ChooseSourceAttr(source, std::nullopt, *attrField_, gChooserRunner))
    Show(std::move(chosen));
}

void TDPSearchPropPanel::LoadControls() {
  TDataPartPropPanel::LoadControls();
  // The page takes a copy, so choosing another attribute leaves the part alone until the changes
  // are applied.
  if (TDPSearch* part = Part()) Show(CopyAttrAddr(part->AttrAddr()));
}

void TDPSearchPropPanel::ApplyChanges() {
  TDataPartPropPanel::ApplyChanges();
  // SetAttrAddr drops the part's value node, so applying the page also discards a search text held
  // there, even if the address is the same.
  if (TDPSearch* part = Part()) part->SetAttrAddr(CopyAttrAddr(shown_.get()));
}

// --- Plug-in and mapper --------------------------------------------------------------------

TObjectSearcherPlugin::TObjectSearcherPlugin() {
  action_ = TDesignAction::Create(this, "PlaceSearchAction", "Разместить поиск"_cp, "Разместить поиск"_cp, "view", 0,
                                  [this](TObject*) { PlaceSearch(); }, {4});
}

std::string TObjectSearcherPlugin::Caption() const {
  return "Поиск объекта"_cp;
}

std::string TObjectSearcherPlugin::Description() const {
  return "Компонент поиска и позиционирования на объекте по строке"_cp;
}

std::string TObjectSearcherPlugin::Category() const {
  return "Дизайн"_cp;
}

void TObjectSearcherPlugin::SessionStarted() {
  TCoreClientPlugin::SessionStarted();
  if (TClientSession* session = SessionOf(*this)) session->RegisterAction(action_);
}

// Having no session or selection is a quiet nil, while a selection that sees no data source raises
// an error the user can read.
TDEditField* TObjectSearcherPlugin::PlaceSearch() {
  TClientSession* session = SessionOf(*this);
  if (session == nullptr) return nullptr;
  TCustomScenarioEntity* owner = session->Selection().Primary();
  if (owner == nullptr) return nullptr;
  const std::vector<TCustomDataSource*> sources = PlacingSourcesOf(*owner);
  if (sources.empty()) RaiseError("Нет источника данных"_cp);
  const TPoint point = session->Selection().ClickPoint;
  // The selected entity becomes the component owner, hence the plain pointer; until the field is
  // placed, the catch block below is responsible for freeing it.
  auto* field = new TDEditField(owner);
  try {
    field->SetOwnerEntity(owner);
    field->SetSession(session);
    field->SetDataPart(std::make_unique<TDPSearch>());
    field->Realize();
    field->SetDataSource(sources.front());
    PlaceEntity(*field, point);
    field->ShowControl();
  } catch (...) {
    FreeUnplacedField(*field);
    throw;
  }
  // Focusing stands outside the try block, so a failure here does not free a field that is already
  // placed.
  field->FocusControl();
  return field;
}

void TSearchActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TClientSession* session = Session();
  if (session == nullptr || session->EditLock()) return;
  TCustomScenarioEntity* selected = session->Selection().Primary();
  if (dynamic_cast<TDesignCustomForm*>(selected) == nullptr && dynamic_cast<TDecorPanel*>(selected) == nullptr) return;
  AllowAction(session->Actions().FindByName("PlaceSearchAction"));
}

// --- Start-up ----------------------------------------------------------------------------------

void RegisterSearchPart() {
  if (gStarts++ > 0) return;
  using P = TDPSearch;
  // Loading goes through SetAttrAddr, so a stored address also sets the value class.
  RegisterPublishedProps(
      P::StaticClass(),
      {
          ObjectProp<P>(
              "AttrAddr", TOMAttrAddr::StaticClass(),
              [](const P& o) -> TObject* { return const_cast<TOMAttrAddr*>(o.AttrAddr()); },
              [](P& o, std::unique_ptr<TObject> v) {
                o.SetAttrAddr(TakeAs<TOMAttrAddr>(std::move(v)));
              }),
      });
  TClassList* parts = DataPartClassList();
  if (parts == nullptr) throw EInvalidOperation("DataPartClassList");
  RegisterOnce(*parts, DataPartClassOf<TDPSearch>());
  RegisterOnce(GetPluginClasses(), TObjectSearcherPlugin::StaticClass());
  RegisterOnce(GetActionMapperClasses(), TSearchActionMapper::StaticClass());
}

void UnregisterSearchPart() {
  // After two registrations the first call here brings the count from 2 to 1 and returns; the
  // second reaches 0 and goes on. The zero test keeps an unmatched call from driving the count
  // negative. The class registrations stay, which RegisterOnce allows for on a later start.
  if (gStarts == 0 || --gStarts > 0) return;
  UnregisterPublishedProps(TDPSearch::StaticClass());
}

}  // namespace zn
