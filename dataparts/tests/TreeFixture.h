// Data trees over real data-source halves in local mode, on the attribute parts' host.
//
// The model adds to that host a class "Сотрудник" ("Имя", and "Отдел", a reference to
// "Вещь" whose reverse is the list "Сотрудники" of "Вещь"), and to "Вещь" the recursive
// reference "Родитель" with its reverse list "Подотделы". The things play the
// departments: SetUp names the host's thing "Отдел А", adds "Отдел Б" and two employees
// of A and one of B.
//
// The memory store keeps only the root object's class lists (an object joins the one of
// its class when it is made), so the reverse lists stay empty. The employee source
// therefore lists every employee through the root's list (its first link) and carries
// its link to the departments through "Отдел" second: a nested level shows all
// employees, and what the tree makes of the row above shows in the objects the second
// link of its group source is given.
//
// The form: an entity with a data-source directory holding, at 1, a list source of the
// departments (linked to the root object's list "Вещи" through a root source) and, at 2,
// the list source of the employees. The tree is a TDPTree on
// a headless tree control, its kinds: the root, the department list kind with a text
// field on "Имя", and under it the employee list kind with the same field.
//
// Every command a server source gets (but the column list) and the group's 100, 102 and
// 104 are recorded as "<code>" or "<code>@<source>" ("27@2" is 27 to the source numbered
// 2, "102" a group re-query); 27 and 24 also name their object: "27@2 Отдел А".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/forms/ZnCustomDialog.h"
#include "controls/lists/ZnTree.h"
#include "dataparts/tests/AttrPartFixture.h"
#include "dataparts/tree/DP_Tree.h"
#include "dataparts/tree/TreeDSList.h"
#include "dataparts/tree/TreeItemFields.h"
#include "dataparts/tree/TreePages.h"
#include "objectmodel/declarations/tests/RelationTestSupport.h"

namespace zn::test {

class TreeTest : public AttrPartTest {
 protected:
  void ExtendModel(TDeclaration& decl) override {
    AttrPartTest::ExtendModel(decl);
    TType* text = decl.GetType(kStringIdt);
    employeeT_ = AddType(decl, "Сотрудник"_cp, tkClass, {31});
    AddAttr(*employeeT_, "Тип"_cp, number_);
    AddAttr(*employeeT_, "Удален"_cp, decl.GetType(4));
    AddAttr(*employeeT_, "Сам"_cp, employeeT_, PhysOuter);
    // Every employee made joins the root's list "Сотрудники" through its super-object.
    allStaff_ = AddAttr(*decl.GetType(30), "Сотрудники"_cp, employeeT_, PhysExternalListOuter);
    AddAttr(*employeeT_, "суперобъект"_cp, decl.GetType(30), PhysOuter)->OppositeAttr = allStaff_;
    staff_ = AddAttr(*thingT_, "Сотрудники"_cp, employeeT_, PhysExternalListOuter);
    empDept_ = AddAttr(*employeeT_, "Отдел"_cp, thingT_, PhysOuter);
    empDept_->OppositeAttr = staff_;
    empName_ = AddAttr(*employeeT_, "Имя"_cp, text);
    parentRef_ = AddRefAttr(*thingT_, "Родитель"_cp, thingT_, PhysOuter, rkSingle, false);
    subDepts_ = AddRefAttr(*thingT_, "Подотделы"_cp, thingT_, PhysExternalListOuter, rkSingle, true);
    AddRelationChain(*thingT_, *parentRef_, *subDepts_);
    // The fixture's access object has no meta constructor to derive the pair from.
    parentRef_->OppositeAttr = subDepts_;
    subDepts_->OppositeAttr = parentRef_;
    employeeT_->SetAtomClass(TMetaStructAlteration::AtomClassOfType(decl, employeeT_->IDT));
  }

  void SetUp() override {
    AttrPartTest::SetUp();
    RegisterDPTree();
    deptA_ = thing_;
    Rename(deptA_, "Отдел А"_cp);
    deptB_ = NewDept("Отдел Б"_cp);
    emp1_ = NewEmployee("Иванов"_cp, deptA_);
    emp2_ = NewEmployee("Петров"_cp, deptA_);
    emp3_ = NewEmployee("Сидоров"_cp, deptB_);
    BuildForm();
    Commands.clear();
    Log.clear();
  }

  void TearDown() override {
    FreeForm();
    SetTreeConfirm(nullptr);
    SetTreeCallerRunner(nullptr);
    UnregisterDPTree();
    AttrPartTest::TearDown();
  }

  // --- The store -----------------------------------------------------------------------

  // The client's reader steps out of its kept transaction while the store changes.
  template <typename Step>
  void Change(Step step) {
    reader_->PopContext();
    reader_->Leave();
    step();
    reader_->Enter(false);
    reader_->PushContext();
  }
  uint32_t NewDept(const std::string& name, uint32_t parent = 0) {
    uint32_t ido = 0;
    Change([&] {
      Modify([&] { ido = Create(*thingT_); });
      Store(ido, *thingT_, *name_, *TAtomString::CreateValue(name));
      if (parent != 0) Store(ido, *thingT_, *parentRef_, TOMDObjAddr::CreateByID(parent)->GetDataAddr());
    });
    return ido;
  }
  uint32_t NewEmployee(const std::string& name, uint32_t dept) {
    uint32_t ido = 0;
    Change([&] {
      Modify([&] { ido = Create(*employeeT_); });
      Store(ido, *employeeT_, *empName_, *TAtomString::CreateValue(name));
      Store(ido, *employeeT_, *empDept_, TOMDObjAddr::CreateByID(dept)->GetDataAddr());
    });
    return ido;
  }
  void Rename(uint32_t ido, const std::string& name) {
    Change([&] { Store(ido, *thingT_, *name_, *TAtomString::CreateValue(name)); });
  }
  // The name of an object of the fixture ("?" for another).
  std::string NameOf(uint32_t ido) {
    for (uint32_t dept : {deptA_, deptB_, deptC_, deptD_})
      if (dept != 0 && dept == ido) return StoredText(ido, *name_);
    for (uint32_t emp : {emp1_, emp2_, emp3_})
      if (emp == ido) return StoredText(ido, *empName_);
    return "?";
  }

  // --- The form ------------------------------------------------------------------------

  void BuildForm() {
    form_ = new TScenarioEntity(nullptr);
    form_->SetSession(session_);
    form_->SetDSDirectory(std::make_unique<TDSDirectory>());
    WatchGroup();
    rootSource_ = group().AddSource();
    rootSource_->SetClassAddr(std::make_unique<TOMTypeAddr>(30));
    rootSource_->GoToObject(TOMDObjAddr::CreateByID(kRootObjectIdo).get());
    deptSource_ = group().AddSource();
    deptSource_->SetClassAddr(std::make_unique<TOMTypeAddr>(thingT_->IDT));
    deptSource_->SetIsList(true);
    Link(*deptSource_, *rootSource_, TOMAttrAddr(30, 0, things_->IDA), TOMAttrAddr(thingT_->IDT, 0, super_->IDA));
    empSource_ = group().AddSource();
    empSource_->SetClassAddr(std::make_unique<TOMTypeAddr>(employeeT_->IDT));
    empSource_->SetIsList(true);
    Link(*empSource_, *rootSource_, TOMAttrAddr(30, 0, allStaff_->IDA), TOMAttrAddr(employeeT_->IDT, 0, 4));
    Link(*empSource_, *deptSource_, TOMAttrAddr(thingT_->IDT, 0, staff_->IDA),
         TOMAttrAddr(employeeT_->IDT, 0, empDept_->IDA));
    TDSDirectory& directory = *form_->OwnDSDirectory();
    deptSource_->SetDirectoryIndex(1);
    deptSource_->SetDirectory(&directory);
    empSource_->SetDirectoryIndex(2);
    empSource_->SetDirectory(&directory);
    wire_.Deliver();
    group().RequeryList({rootSource_, deptSource_, empSource_}, false, true, false);
    control_ = std::make_unique<TZnTree>();
    tree_ = new TDPTree(form_);
    tree_->SetOwnerEntity(form_);
    tree_->SetSession(session_);
    tree_->AttachTree(control_.get());
  }
  static void Link(zn::TClDataSource& slave, zn::TClDataSource& master, const TOMAttrAddr& masterRef,
                   const TOMAttrAddr& slaveRef) {
    TDSLink* link = slave.CreateLink();
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(masterRef.IDT, masterRef.Elem, masterRef.IDA));
    link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(slaveRef.IDT, slaveRef.Elem, slaveRef.IDA));
    link->SetMaster(&master);
  }
  void FreeForm() {
    if (tree_ != nullptr) tree_->AttachTree(nullptr);
    control_.reset();
    if (form_ != nullptr) form_->Release();
    form_ = nullptr;
    tree_ = nullptr;
    for (zn::TClDataSource* source : {empSource_, deptSource_, rootSource_}) delete source;
    empSource_ = deptSource_ = rootSource_ = nullptr;
    wire_.Deliver();
  }

  // A list kind over the directory's source at the index with a text field on the
  // attribute of the class.
  static std::unique_ptr<TDPTreeItemDSList> ListKind(int32_t dsIndex, TType& type, TAttr& attr) {
    auto kind = std::make_unique<TDPTreeItemDSList>();
    kind->DSIndex = dsIndex;
    kind->AddField(TextField(type, attr));
    return kind;
  }
  static std::unique_ptr<TDPTextField> TextField(TType& type, TAttr& attr) {
    auto field = std::make_unique<TDPTextField>();
    field->SetDataPart(TDPAttr::CreateForAttr(std::make_unique<TOMAttrAddr>(type.IDT, 0, attr.IDA)));
    return field;
  }
  // Root { departments { employees } }; the kinds stay reachable through the members.
  void DeptEmployeeKinds() {
    auto root = std::make_unique<TDPTreeItemRoot>();
    auto depts = ListKind(1, *thingT_, *name_);
    auto emps = ListKind(2, *employeeT_, *empName_);
    deptKind_ = depts.get();
    empKind_ = emps.get();
    depts->AddChild(std::move(emps));
    root->AddChild(std::move(depts));
    tree_->SetRootItem(std::move(root));
  }
  // Run mode as a form opens: the tree rebuilds, then the form's sources bring their
  // first data.
  void Open() {
    tree_->UpdateRunState();
    group().RequeryList({deptSource_, empSource_}, false, true, false);
  }

  // --- Rows ------------------------------------------------------------------------------

  TZnTreeItemList& TopRows() { return control_->Items(); }
  static std::string TextOf(TZnCustomTreeItem& row, int32_t column = 0) {
    auto* item = dynamic_cast<TZnTreeItem*>(&row);
    if (item == nullptr || item->FindValue(column) == nullptr) return std::string();
    return item->GetValue(column).GetText().Text();
  }
  // The texts of value 0 of the rows of the list, joined with ", ".
  static std::string Texts(TZnTreeItemList& list) {
    std::string joined;
    for (int32_t i = 0; i < list.Count(); ++i) joined += (i > 0 ? ", " : "") + TextOf(*list.GetItem(i));
    return joined;
  }
  TZnCustomTreeItem* RowNamed(TZnTreeItemList& list, const std::string& text) {
    for (int32_t i = 0; i < list.Count(); ++i)
      if (TextOf(*list.GetItem(i)) == text) return list.GetItem(i);
    return nullptr;
  }

  // --- Recording -------------------------------------------------------------------------

  // The group's channel, and every source channel the group makes from now on.
  void WatchGroup() {
    THandlerRec* rec = wire_.Transport->FindHandler("SrvDSGroup");
    ASSERT_NE(rec, nullptr);
    TTransportHandler inner = rec->Handler;
    rec->Handler = [this, inner](int32_t code, TObjMaker& params, TObjMaker* result) {
      if (code == kDSGroupRequery || code == kDSGroupCollectPending || code == kDSGroupCreateSource)
        Log.push_back(std::to_string(code));
      inner(code, params, result);
      if (code == kDSGroupCreateSource) Watch(params.ReadInt(1));
    };
  }
  void Watch(int32_t number) {
    THandlerRec* rec = wire_.Transport->FindHandler("TSrvDataSource" + std::to_string(number));
    if (rec == nullptr) return;
    TTransportHandler inner = rec->Handler;
    rec->Handler = [this, inner, number](int32_t code, TObjMaker& params, TObjMaker* result) {
      if (OnCommand) OnCommand(code);
      if (code != kDSCmdSetColumns) {
        std::string line = std::to_string(code) + "@" + std::to_string(number);
        const int32_t objectParam = code == kDSCmdSetShownObject ? 1 : code == kDSCmdSetLinkObject ? 3 : 0;
        if (objectParam != 0) {
          PCell cell = params.GetCell(objectParam);
          TOMDObjAddr addr;
          if (cell != nullptr) LoadFromCell(addr, cell);
          const uint32_t ido = cell != nullptr ? addr.GetDataAddr().GetIdo() : 0;
          line += " " + (ido == 0 ? std::string("-") : ido == kRootObjectIdo ? std::string("root") : NameOf(ido));
        }
        Log.push_back(line);
      }
      inner(code, params, result);
      if (reader_ != nullptr) {
        reader_->PopContext();
        reader_->Leave();
        reader_->Enter(false);
        reader_->PushContext();
      }
    };
  }
  std::vector<std::string> TakeLog() {
    std::vector<std::string> taken;
    taken.swap(Log);
    return taken;
  }
  // The lines of the log with the code.
  std::vector<std::string> LinesOf(const std::vector<std::string>& log, int32_t code) {
    std::vector<std::string> lines;
    const std::string prefix = std::to_string(code);
    for (const std::string& line : log)
      if (line == prefix || line.rfind(prefix + "@", 0) == 0) lines.push_back(line);
    return lines;
  }
  std::string Src(zn::TClDataSource* source) const { return std::to_string(source->Number()); }

  TType* employeeT_ = nullptr;
  TAttr* empDept_ = nullptr;
  TAttr* empName_ = nullptr;
  TAttr* staff_ = nullptr;
  TAttr* allStaff_ = nullptr;
  TAttr* parentRef_ = nullptr;
  TAttr* subDepts_ = nullptr;
  uint32_t deptA_ = 0;
  uint32_t deptB_ = 0;
  uint32_t deptC_ = 0;
  uint32_t deptD_ = 0;
  uint32_t emp1_ = 0;
  uint32_t emp2_ = 0;
  uint32_t emp3_ = 0;

  TScenarioEntity* form_ = nullptr;  // owns the tree
  TDPTree* tree_ = nullptr;
  std::unique_ptr<TZnTree> control_;
  zn::TClDataSource* rootSource_ = nullptr;  // the group's
  zn::TClDataSource* deptSource_ = nullptr;
  zn::TClDataSource* empSource_ = nullptr;
  TDPTreeItemDSList* deptKind_ = nullptr;  // the tree's
  TDPTreeItemDSList* empKind_ = nullptr;
  std::vector<std::string> Log;
  // Called with the code of every command a watched source gets, before it runs.
  std::function<void(int32_t code)> OnCommand;
};

// Every dialog of the designer pages runs as Execute would: loaded, the step acts, applied
// when it says OK; ran (when given) hears each dialog afterwards.
inline void AnswerTreeDialogs(std::function<bool(TZnCustomForm&)> step,
                              std::function<void(TZnCustomForm&)> ran = nullptr) {
  SetTreeDialogRunner([step, ran](TZnCustomForm& dialog) {
    dialog.LoadControls();
    const bool ok = step(dialog);
    if (ok)
      if (auto* custom = dynamic_cast<TZnCustomDialog*>(&dialog)) custom->ApplyChanges();
    if (ran) ran(dialog);
    return ok;
  });
}

}  // namespace zn::test
