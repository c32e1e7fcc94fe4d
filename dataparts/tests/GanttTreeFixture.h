// A Gantt tree on the data fields' designed form, over the attribute parts' session
// fixture in local mode on the headless backend (virtual clock).
//
// The things ("Вещь") play the tasks: the model adds the dates "Начало" and "Конец";
// "N" is the colour and "Готов" the "may move" flag. SetUp stores a second task
// "Вторая". The tasks' list source (linked to a source on the root object, as the data
// tree's fixture links its lists) is the form directory's source 2; the form's own
// source (1) stands on the first task. The tree's root has one Gantt list kind over
// source 2 with one band: "StartDP" on "Начало", "EndDP" on "Конец".
//
// The commands of the group and of every source it makes are recorded in Commands, as
// the attribute parts' fixture records those of its own source.
//
// The configuration store is a registry file of the test's own, so that the tree's user
// settings can be written and read.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dataparts/gantt/GanttCtrl.h"
#include "dataparts/gantt/GanttTree.h"
#include "dataparts/tree/TreeItemFields.h"
#include "dataparts/tests/DataFieldsFixture.h"
#include "foundation/TimeEngine.h"
#include "foundation/ZnRegistry.h"
#include "objectmodel/access/omDObjValues.h"
#include "foundation/platform/DateUtils.h"

namespace zn::test {

class GanttTreeTest : public DataFieldsTest {
 protected:
  void ExtendModel(TDeclaration& decl) override {
    DataFieldsTest::ExtendModel(decl);
    // The colour keeps its fraction, so that the bar shows its truncation.
    numberAttr_->Exactness = 2;
    for (TAttr** attr : {&start_, &end_}) {
      *attr = AddAttr(*thingT_, attr == &start_ ? "Начало"_cp : "Конец"_cp, decl.GetType(11));
      (*attr)->Exactness = decl.GetType(11)->Exactness;
    }
  }

  void SetUp() override {
    registryFile_ = ::testing::TempDir() + "gantt-tree-" + std::to_string(getpid()) + ".znr";
    std::remove(registryFile_.c_str());
    ASSERT_TRUE(ZnRegOpenFile(registryFile_, 0));
    DataFieldsTest::SetUp();
    RegisterGanttTree();
    task2_ = NewThing("Вторая"_cp);
    RecordNewSources();
    // The tasks' list: linked to a source standing on the root object.
    rootSource_ = group().AddSource();
    rootSource_->SetClassAddr(std::make_unique<TOMTypeAddr>(30));
    rootSource_->GoToObject(TOMDObjAddr::CreateByID(kRootObjectIdo).get());
    taskSource_ = group().AddSource();
    taskSource_->SetClassAddr(std::make_unique<TOMTypeAddr>(thingT_->IDT));
    taskSource_->SetIsList(true);
    TDSLink* link = taskSource_->CreateLink();
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(30, 0, things_->IDA));
    link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(thingT_->IDT, 0, super_->IDA));
    link->SetMaster(rootSource_);
    wire_.Deliver();
    group().RequeryList({rootSource_, taskSource_}, false, true, false);
    Commands.clear();
  }

  void TearDown() override {
    SetGanttElemDialogFactory(TGanttBand::StaticClass(), nullptr);
    form_.reset();
    for (zn::TClDataSource* source : {taskSource_, rootSource_}) delete source;
    wire_.Deliver();
    UnregisterGanttTree();
    DataFieldsTest::TearDown();
    ZnRegCloseFile();
    std::remove(registryFile_.c_str());
  }

  // --- The store ------------------------------------------------------------------------

  // The client's reader steps out of its kept transaction while the store changes.
  template <typename Step>
  void Change(Step step) {
    reader_->PopContext();
    reader_->Leave();
    step();
    reader_->Enter(false);
    reader_->PushContext();
  }
  uint32_t NewThing(const std::string& name) {
    uint32_t ido = 0;
    Change([&] {
      Modify([&] { ido = Create(*thingT_); });
      Store(ido, *thingT_, *name_, *TAtomString::CreateValue(name));
    });
    return ido;
  }
  static TDateTime Day(int32_t year, int32_t month, int32_t day) { return EncodeDate(year, month, day); }
  void StoreDate(uint32_t ido, const TAttr& attr, TDateTime date) {
    Change([&] {
      Store(ido, *thingT_, attr,
            *TAtomDate::CreateValue(static_cast<uint32_t>(DateTimeToDayNumber(date))));
    });
  }
  void StoreTask(uint32_t ido, TDateTime start, TDateTime end) {
    StoreDate(ido, *start_, start);
    StoreDate(ido, *end_, end);
  }
  // What the store holds now as "dd.mm.yyyy", read beside the client's kept context.
  std::string StoredDate(uint32_t ido, const TAttr& attr) {
    TDateTime date = 0;
    reader_->PopContext();
    Read([&] { date = GetObjDateTime(ido, attr.IDA, 0); });
    reader_->PushContext();
    return FormatDateTime("dd.mm.yyyy", date);
  }

  // --- Recording ------------------------------------------------------------------------

  // Every source the group makes from now on is recorded too.
  void RecordNewSources() {
    THandlerRec* rec = wire_.Transport->FindHandler("SrvDSGroup");
    ASSERT_NE(rec, nullptr);
    TTransportHandler inner = rec->Handler;
    rec->Handler = [this, inner](int32_t code, TObjMaker& params, TObjMaker* result) {
      inner(code, params, result);
      if (code == kDSGroupCreateSource) Record("TSrvDataSource" + std::to_string(params.ReadInt(1)));
    };
  }
  int32_t Count(const std::vector<std::string>& commands, int32_t code) const {
    return static_cast<int32_t>(std::count(commands.begin(), commands.end(), std::to_string(code)));
  }

  // --- The tree ---------------------------------------------------------------------------

  // The band definition of the kind: start and end on the two dates.
  static std::unique_ptr<TGanttBand> DatesBand(const TType& type, const TAttr& start, const TAttr* end) {
    auto band = std::make_unique<TGanttBand>();
    band->SetPart(kStartDP, TDPAttr::CreateForAttr(std::make_unique<TOMAttrAddr>(type.IDT, 0, start.IDA)));
    if (end != nullptr)
      band->SetPart(kEndDP, TDPAttr::CreateForAttr(std::make_unique<TOMAttrAddr>(type.IDT, 0, end->IDA)));
    return band;
  }
  std::unique_ptr<TCustomDataPart> AttrPart(const TAttr& attr) const {
    return TDPAttr::CreateForAttr(std::make_unique<TOMAttrAddr>(thingT_->IDT, 0, attr.IDA));
  }
  // The tree on the form with its kind (the band made by `prepare`, the default one when
  // empty; the kind given, or a plain Gantt list kind), in run mode; with fill its rows
  // filled and the deferred calls run.
  TDPGanttTree& Gantt(const std::function<void(TDPTreeItemGantt&)>& prepare = nullptr,
                      std::unique_ptr<TDPTreeItemGantt> kind = nullptr, bool fill = true) {
    Form();
    if (taskSource_->Directory() == nullptr) {
      taskSource_->SetDirectoryIndex(2);
      form_->OwnDSDirectory()->Register(*taskSource_);
    }
    gantt_ = &Placed<TDPGanttTree>();
    auto root = std::make_unique<TDPTreeItemRoot>();
    if (!kind) kind = std::make_unique<TDPTreeItemGantt>();
    kind->DSIndex = 2;
    if (prepare) {
      prepare(*kind);
    } else {
      kind->AddElement(DatesBand(*thingT_, *start_, end_));
    }
    kind_ = kind.get();
    root->AddChild(std::move(kind));
    gantt_->SetRootItem(std::move(root));
    if (fill) Fill();
    return *gantt_;
  }
  // A tree of the GUID loaded onto the form as a stored form loads it: marked loading
  // while realised (`design` runs then, as the stored properties would be read), then
  // AfterLoad, which reads the user's settings in run mode.
  TDPGanttTree& LoadedGantt(const TGUID& guid, const std::function<void(TDPGanttTree&)>& design = nullptr) {
    Form();
    auto* tree = new TDPGanttTree(&Form());
    tree->SetOwnerEntity(&Form());
    tree->SetSession(session_);
    tree->SetDataSource(source_);
    tree->SetState(tree->State() | kEntityLoading);
    tree->SetEntityGUID(guid);
    tree->Realize();
    if (design) design(*tree);
    tree->SetState(tree->State() & ~kEntityLoading);
    tree->AfterLoad();
    gantt_ = tree;
    return *tree;
  }
  // The rows' height is that of their text: a text field on the name.
  void AddNameField(TDPTreeItemGantt& kind) {
    auto field = std::make_unique<TDPTextField>();
    field->SetDataPart(AttrPart(*name_));
    kind.AddField(std::move(field));
  }
  // The sources bring their data; the deferred calls run.
  void Fill() {
    wire_.Deliver();
    group().RequeryAll();
    wire_.Deliver();
    Pump();
  }
  TZnGanttPanel& Chart() { return gantt_->GanttControl()->Chart(); }
  TZnGanttTree& RowTree() { return gantt_->GanttControl()->Tree(); }
  // The row of the object; nil when none.
  TZnGanttTreeItem* RowOf(uint32_t ido) {
    TZnTreeItemList& rows = RowTree().Items();
    for (int32_t i = 0; i < rows.Count(); ++i) {
      TDSListItemRec* record = RecordOfRow(rows.GetItem(i));
      if (record != nullptr && record->ObjAddr && record->ObjAddr->GetDataAddr().GetIdo() == ido)
        return dynamic_cast<TZnGanttTreeItem*>(rows.GetItem(i));
    }
    return nullptr;
  }
  TZnGanttBand* BandOf(uint32_t ido, int32_t slot = 0) {
    TZnGanttTreeItem* row = RowOf(ido);
    return row != nullptr ? dynamic_cast<TZnGanttBand*>(row->GetElement(slot)) : nullptr;
  }

  zn::TClDataSource* rootSource_ = nullptr;  // the group's
  zn::TClDataSource* taskSource_ = nullptr;
  TAttr* start_ = nullptr;
  TAttr* end_ = nullptr;
  uint32_t task2_ = 0;
  TDPGanttTree* gantt_ = nullptr;     // the form's
  TDPTreeItemGantt* kind_ = nullptr;  // the tree's

 private:
  std::string registryFile_;
};

}  // namespace zn::test
