// The stored form of the data tree: the kind nodes, the columns and the look, read back
// byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/DP_AttrPart.h"
#include "dataparts/tree/DP_Tree.h"
#include "dataparts/tree/TreeDSList.h"
#include "dataparts/tree/TreeItemFields.h"
#include "foundation/ClassList.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/tests/TestSupport.h"
#include "objectmodel/access/ComponentSaver.h"
#include "objectmodel/access/omAddrs.h"
#include "shell/SC_DataPart.h"

namespace zn::test {
namespace {

class TreeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDataParts();
    RegisterAttrPart();
    RegisterDPTree();
  }
  void TearDown() override {
    UnregisterDPTree();
    UnregisterAttrPart();
    UnregisterDataParts();
  }

  // The entity's stored block (the caller's).
  static TCellPtr Save(TDPTreeCustom& tree) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
    tree.SaveToMaker(*maker);
    return TCellPtr(maker->ExtractObj(true));
  }
  static void Load(TDPTreeCustom& tree, PCell cell) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(cell, false);
    tree.SetState(tree.State() | kEntityLoading);
    tree.LoadFromMaker(*maker);
    tree.SetState(tree.State() & ~kEntityLoading);
  }
  static PCell Entry(PCell block, std::string_view name) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block, false);
    return TComponentSaver::FindValue(*maker, name);
  }
  static int32_t Children(PCell block) { return TObjMaker::CreateOn(block, false)->ChildCount(0); }
  static PCell Child(PCell block, int32_t index) { return TObjMaker::CreateOn(block, false)->GetCell(index); }
  static std::string ChildStr(PCell block, int32_t index) { return TObjMaker::CreateOn(block, false)->ReadStr(index); }

  // Root { label "Отделы" { list kind at 2 with one text field } }.
  static std::unique_ptr<TDPTreeItemRoot> LabelledList(TDPTreeItemDSList** listOut = nullptr,
                                                       TDPTextField** fieldOut = nullptr) {
    auto root = std::make_unique<TDPTreeItemRoot>();
    auto label = std::make_unique<TDPTreeItemLabel>();
    label->Text = "Отделы"_cp;
    auto list = std::make_unique<TDPTreeItemDSList>();
    list->DSIndex = 2;
    auto field = std::make_unique<TDPTextField>();
    field->SetDataPart(TDPAttr::CreateForAttr(std::make_unique<TOMAttrAddr>(34, 0, 5)));
    if (fieldOut != nullptr) *fieldOut = field.get();
    list->AddField(std::move(field));
    if (listOut != nullptr) *listOut = list.get();
    label->AddChild(std::move(list));
    root->AddChild(std::move(label));
    return root;
  }
};

TEST_F(TreeStoreTest, NewTreeStoresNeitherOptionsNorColumnsAndHasItsDefaults) {
  TDPTree tree;
  TCellPtr cell = Save(tree);
  EXPECT_EQ(Entry(cell.get(), "Options"), nullptr);
  EXPECT_EQ(Entry(cell.get(), "Columns"), nullptr);
  EXPECT_EQ(tree.RootItem(), nullptr);
  EXPECT_EQ(tree.ColumnsHeight(), 20);
  EXPECT_TRUE(tree.ShowLines());
  EXPECT_EQ(tree.ItemHeight(), 24);
  EXPECT_EQ(tree.Indent(), 24);
  EXPECT_FALSE(tree.ColumnsVisible());
  EXPECT_FALSE(tree.CheckChilds);
  EXPECT_FALSE(tree.ChildTimer().Enabled());
  EXPECT_EQ(tree.ChildTimer().Interval(), 50u);
  EXPECT_EQ(tree.GetKindCaption(), "Дерево данных"_cp);
}

TEST_F(TreeStoreTest, StartUpRegistersTheKindsFieldsPlugInMapperAndEntity) {
  for (const char* name : {"TDPTreeItemRoot", "TDPTreeItemLabel", "TDPTreeItemDSList", "TDPTextField", "TDPImageField"})
    EXPECT_NO_THROW(GlobalClassRegistry()->ClassByName(name)) << name;
  for (const auto& [registry, cls] : {std::pair{&GetPluginClasses(), &TTreePlugin::StaticClass()},
                                      std::pair{&GetActionMapperClasses(), &TActionTreeMapper::StaticClass()},
                                      std::pair{&GetScenarioEntityClasses(), &TDPTree::StaticClass()}}) {
    bool found = false;
    for (int32_t i = 0; i < registry->GetCount(); ++i) found = found || &registry->GetItem(i) == cls;
    EXPECT_TRUE(found) << cls->Name;
  }
  TTreePlugin plugin;
  EXPECT_EQ(plugin.PlaceTreeAction().Name(), "PlaceTreeAction");
  EXPECT_EQ(plugin.PlaceTreeAction().Caption(), "Разместить дерево"_cp);
  EXPECT_TRUE(plugin.PlaceTreeAction().OfferedForKind(4));
}

TEST_F(TreeStoreTest, KindNodesHoldClassEntriesAndChildren) {
  TDPTree tree;
  TDPTreeItemDSList* list = nullptr;
  tree.SetRootItem(LabelledList(&list));
  TCellPtr cell = Save(tree);
  PCell root = Entry(cell.get(), "Options");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(ChildStr(root, 1), "TDPTreeItemRoot");
  PCell rootItems = Entry(Child(root, 2), "Items");
  ASSERT_NE(rootItems, nullptr) << "Items is written even without fields";
  EXPECT_EQ(Children(rootItems), 0);
  ASSERT_EQ(Children(Child(root, 3)), 1);
  PCell label = Child(Child(root, 3), 1);
  EXPECT_EQ(ChildStr(label, 1), "TDPTreeItemLabel");
  EXPECT_EQ(CellToStr(Entry(Child(label, 2), "Text")), "Отделы"_cp);
  EXPECT_NE(Entry(Child(label, 2), "Items"), nullptr);
  PCell listNode = Child(Child(label, 3), 1);
  EXPECT_EQ(ChildStr(listNode, 1), "TDPTreeItemDSList");
  PCell entries = Child(listNode, 2);
  EXPECT_EQ(CellToInt(Entry(entries, "DSIndex")), 2);
  ASSERT_NE(Entry(entries, "DeleteEnabled"), nullptr);
  EXPECT_FALSE(CellToBool(Entry(entries, "DeleteEnabled"), true));
  EXPECT_EQ(Entry(entries, "FormLoadOpts"), nullptr) << "no options while empty";
  EXPECT_EQ(Entry(entries, "RecursiveRef"), nullptr) << "none while unset";
  PCell fields = Entry(entries, "Items");
  ASSERT_EQ(Children(fields), 1);
  PCell field = Child(fields, 1);
  EXPECT_EQ(ChildStr(field, 1), "TDPTextField");
  PCell fieldEntries = Child(field, 2);
  PCell part = Entry(fieldEntries, "DataPart");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(ChildStr(part, 1), "TDPAttr");
  EXPECT_NE(Child(part, 2), nullptr);
  EXPECT_NE(Entry(fieldEntries, "TextOpts"), nullptr);
  EXPECT_EQ(Entry(fieldEntries, "Template"), nullptr) << "only when set";
  EXPECT_EQ(Entry(fieldEntries, "HideZeroValue"), nullptr) << "only when true";
}

TEST_F(TreeStoreTest, RoundTripIsByteEqual) {
  struct TCase {
    const char* Name;
    std::function<void(TDPTree&, TDPTreeItemDSList&, TDPTextField&)> Setup;
  };
  const std::vector<TCase> cases = {
      {"plain", [](TDPTree&, TDPTreeItemDSList&, TDPTextField&) {}},
      {"text field settings",
       [](TDPTree&, TDPTreeItemDSList&, TDPTextField& field) {
         field.Template = "#0.00";
         field.HideZeroValue = true;
         field.TextOpts().SetText("x");
       }},
      {"list settings",
       [](TDPTree&, TDPTreeItemDSList& list, TDPTextField&) {
         list.DeleteEnabled = true;
         list.SetRecursiveRef(std::make_unique<TOMAttrAddr>(34, 0, 11));
       }},
      {"look and columns",
       [](TDPTree& tree, TDPTreeItemDSList&, TDPTextField&) {
         tree.SetColumnsVisible(true);
         tree.SetIndent(30);
         tree.CheckChilds = true;
         auto column = std::make_unique<TDPTreeColumn>();
         column->Width = 140;
         column->Text().SetText("Имя"_cp);
         tree.Columns().Add(std::move(column));
         tree.Columns().Add(std::make_unique<TDPTreeColumn>());
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDPTree tree;
    TDPTreeItemDSList* list = nullptr;
    TDPTextField* field = nullptr;
    tree.SetRootItem(LabelledList(&list, &field));
    c.Setup(tree, *list, *field);
    TCellPtr first = Save(tree);
    TDPTree copy;
    Load(copy, first.get());
    TCellPtr second = Save(copy);
    EXPECT_EQ(CellBytes(first.get()), CellBytes(second.get()));
  }
}

TEST_F(TreeStoreTest, LoadingMissingEntries) {
  TDPTree tree;
  tree.SetRootItem(LabelledList());
  tree.Columns().Add(std::make_unique<TDPTreeColumn>());
  // A block without "Columns" clears them; one without "Options" keeps the root kind.
  TDPTree empty;
  TCellPtr bare = Save(empty);
  Load(tree, bare.get());
  EXPECT_EQ(tree.Columns().Count(), 0);
  ASSERT_NE(tree.RootItem(), nullptr);
  EXPECT_EQ(tree.RootItem()->GetCount(), 1);
  // A list block without "DeleteEnabled" reads false.
  TDPTreeItemDSList kind;
  kind.DeleteEnabled = true;
  std::unique_ptr<TObjMaker> entries = TObjMaker::CreateNew();
  TComponentSaver::StoreValue(*entries, "DSIndex", IntToCell(1));
  kind.LoadFromMaker(*entries);
  EXPECT_FALSE(kind.DeleteEnabled);
  EXPECT_EQ(kind.DSIndex, 1);
}

TEST_F(TreeStoreTest, UnknownKindOrFieldClassFailsTheLoad) {
  auto node = [](std::string_view kindClass, std::string_view fieldClass) {
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateNew();
    maker->WriteStr(1, kindClass);
    std::unique_ptr<TObjMaker> entries = TObjMaker::CreateNew();
    std::unique_ptr<TObjMaker> items = TObjMaker::CreateNew();
    if (!fieldClass.empty()) {
      std::unique_ptr<TObjMaker> field = TObjMaker::CreateNew();
      field->WriteStr(1, fieldClass);
      items->WriteObj(1, field->ExtractObj(true));
    }
    TComponentSaver::StoreValue(*entries, "Items", items->ExtractObj(true));
    maker->WriteObj(2, entries->ExtractObj(true));
    return maker->ExtractObj(true);
  };
  for (const auto& [kindClass, fieldClass] :
       std::vector<std::pair<std::string, std::string>>{{"TFoo", ""}, {"TDPTreeItemRoot", "TFoo"}}) {
    SCOPED_TRACE(kindClass + "/" + fieldClass);
    TCellPtr cell(node(kindClass, fieldClass));
    try {
      ReadItemTree(cell.get());
      ADD_FAILURE() << "no error";
    } catch (const EZnException& e) {
      EXPECT_EQ(std::string(e.what()), "Класс \"TFoo\" не зарегистрирован"_cp);
    }
  }
}

}  // namespace
}  // namespace zn::test
