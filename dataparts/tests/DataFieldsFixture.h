// The standard data fields over the attribute parts' session fixture, on the headless
// backend: a designed data form (form kind 2, a chosen layout) whose panel lies on the
// root panel and whose directory holds the fixture's source; fields are made on it with
// an attribute part on an attribute of "Вещь".
//
// The model adds to the attribute parts' one, on "Вещь": "Готов" (logic), "Сорт" (a day
// of the week, an enumeration), "Хозяин" (a single reference to "Владелец", empty) and
// "Части" (an outer list of "Отдел"); the reference attributes are object attributes,
// each one side of a relation: "Владелец" with the owner's list "Вещи владельца",
// "Хозяин" one to one with the owner's "Вещь хозяина", "Части" with the department's
// "Вещь".
// The client group reads the model through the designer's access object (its own start
// folder keeps the form configurations).
#pragma once

// The session fixture first: its names of the test library must not meet the panel
// fixture's namespace.
#include "dataparts/tests/AttrPartFixture.h"
#include "controls/core/tests/PanelFixture.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "dataparts/fields/DP_DataFields.h"
#include "objectmodel/declarations/tests/RelationTestSupport.h"
#include "shell/DP_Decor.h"
#include "shell/DataField.h"
#include "shell/FormLoadOptions.h"

namespace zn::test {

// A designed form: its panel holds the fields, its form kind and layout are the test's.
class TTestDataForm : public TScenarioEntity {
  ZN_CLASS(TTestDataForm, TScenarioEntity)

 public:
  explicit TTestDataForm(TComponent* owner = nullptr) : TScenarioEntity(owner) {}
  ~TTestDataForm() override {
    FreeChildren();
    delete panel_;
  }
  void CreateControl() override {
    TScenarioEntity::CreateControl();
    panel_ = new TZnCustomPanel();
    panel_->SetBounds(0, 0, 300, 200);
    panel_->SetParent(Parent);
    SetControl(panel_);
  }
  int32_t GetFormKind() const override { return FormKind; }
  int32_t GetLayoutKind() const override { return Layout; }
  TZnCustomPanel* Panel() const { return panel_; }

  int32_t FormKind = 2;
  int32_t Layout = 2;
  TWinControl* Parent = nullptr;

 private:
  TZnCustomPanel* panel_ = nullptr;
};

class DataFieldsTest : public testing::PanelTestOn<AttrPartTest> {
 protected:
  void ExtendModel(TDeclaration& decl) override {
    AttrPartTest::ExtendModel(decl);
    ready_ = AddAttr(*thingT_, "Готов"_cp, decl.GetType(4));
    sort_ = AddAttr(*thingT_, "Сорт"_cp, decl.GetType(7));
    keeper_ = AddAttr(*thingT_, "Хозяин"_cp, owner_, PhysOuter);
    list_ = AddAttr(*thingT_, "Части"_cp, dept_, PhysExternalListOuter);
    ownerThings_ = AddAttr(*owner_, "Вещи владельца"_cp, thingT_, PhysExternalListOuter);
    keptThing_ = AddAttr(*owner_, "Вещь хозяина"_cp, thingT_, PhysOuter);
    partOf_ = AddAttr(*dept_, "Вещь"_cp, thingT_, PhysOuter);
    // The object attributes as the model's constructor declares them: each reference is
    // the direct side of a relation whose inverse side lies in the class referred
    // to, joined by the sockets of the back reference, through which the constructor
    // finds either side's opposite.
    for (TAttr* ref : {ownerRef_, keeper_, list_, ownerThings_, keptThing_, partOf_}) {
      ref->RefDescr.RefRole = rrBase;
      ref->RefDescr.RefCount = 1;
    }
    struct TSides {
      TType* type;
      TAttr* direct;
      TAttr* inverse;
    } const relations[] = {{thingT_, ownerRef_, ownerThings_}, {thingT_, keeper_, keptThing_}, {dept_, partOf_, list_}};
    for (const TSides& r : relations) Relate(*r.type, *r.direct, *r.inverse);
  }

  // Joins the direct side (in the class) and the inverse side of a relation by the
  // sockets of the back reference. The test model's functionals do not compute the
  // inverse side from its back references: it keeps what is written to it.
  static void Relate(TType& type, TAttr& direct, TAttr& inverse) {
    inverse.RefDescr.RefInverse = 1;
    direct.OppositeAttr = &inverse;
    inverse.OppositeAttr = &direct;
    TRelationChain chain = AddRelationChain(type, direct, inverse);
    chain.Base->InFuncKind = ifkNone;
    chain.Base->INParam = 0;
  }

  void SetUp() override {
    PanelTestOn::SetUp();
    RegisterDataFields();
    RegisterDecor();
    RegisterFormLoadOptions();
    RegisterStandardDataFields();
    session_->SetDesignMode(false);
    designer_ = std::make_unique<TDesignerAccess>(*model_, group());
  }

  void TearDown() override {
    form_.reset();
    designer_.reset();
    TDCustomRefButton::SetClassChooser(nullptr);
    UnregisterStandardDataFields();
    UnregisterFormLoadOptions();
    UnregisterDecor();
    UnregisterDataFields();
    PanelTestOn::TearDown();
  }

  // The designed form, realised, with the source in its directory.
  TTestDataForm& Form() {
    if (form_) return *form_;
    form_ = std::make_unique<TTestDataForm>();
    form_->Parent = &Root();
    form_->SetSession(session_);
    form_->SetState(form_->State() | kEntityFormEntity);
    form_->Realize();
    form_->ShowControl();
    form_->SetDSDirectory(std::make_unique<TDSDirectory>());
    source_->SetDirectoryIndex(1);
    form_->OwnDSDirectory()->Register(*source_);
    return *form_;
  }

  // A field of the kind on the form over an attribute part on the address, realised and
  // showing the source's selection.
  template <typename T>
  T& Field(std::unique_ptr<TOMAttrAddr> addr, TDPAEditMethod method = dpaeDirect) {
    auto* field = new T(&Form());
    field->SetOwnerEntity(&Form());
    field->SetSession(session_);
    field->SetDataSource(source_);
    auto part = std::make_unique<TDPAttr>();
    part->SetEditMethod(method);
    part->SetAttrAddr(std::move(addr));
    field->SetDataPart(std::move(part));
    field->Realize();
    if (shown_) field->ShowControl();
    Sync();
    Pump();
    Commands.clear();
    return *field;
  }
  // An entity of the kind on the form over the source, without a part, realised and shown.
  template <typename T>
  T& Placed() {
    auto* entity = new T(&Form());
    entity->SetOwnerEntity(&Form());
    entity->SetSession(session_);
    entity->SetDataSource(source_);
    entity->Realize();
    entity->ShowControl();
    Pump();
    return *entity;
  }
  static TDPAttr& PartOf(TEditableDataFieldCustom& field) { return *dynamic_cast<TDPAttr*>(field.DataPart()); }
  // What the field's part shows after the source fetched the stored value again.
  std::string Fetched(TEditableDataFieldCustom& field) {
    Sync();
    return PartOf(field).GetText();
  }
  // No action of the part is selected.
  static void Unselect(TDPAttr& part) {
    for (int32_t i = 0; i < part.Actions().Count(); ++i)
      if (auto* action = dynamic_cast<TDPAction*>(part.Actions().GetAction(i))) action->Selected = false;
  }
  // The commands that wrote a value.
  int32_t Writes() const {
    return static_cast<int32_t>(std::count(Commands.begin(), Commands.end(), std::to_string(kDSCmdSetColumnValue)));
  }

  TAttr* ready_ = nullptr;
  TAttr* sort_ = nullptr;
  TAttr* keeper_ = nullptr;
  TAttr* list_ = nullptr;
  TAttr* ownerThings_ = nullptr;  // the inverse sides of Владелец, Хозяин and Части
  TAttr* keptThing_ = nullptr;
  TAttr* partOf_ = nullptr;
  std::unique_ptr<TTestDataForm> form_;
  // The client group's access object: the designer's, with a meta constructor, as
  // opening forms linked to the field's source and adding forms need.
  std::unique_ptr<TDesignerAccess> designer_;
  // Whether Field shows the controls it makes.
  bool shown_ = true;
};

}  // namespace zn::test
