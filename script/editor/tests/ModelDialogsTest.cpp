// The dialogs that choose an attribute path, an outgoing functional and a class, over the
// tree managers' model (designer/trees/tests/TreeFixture.h), on a desktop with a registry of
// their own for the stored settings, confirmed in modal runs by synthetic input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/forms/tests/DialogFixture.h"
#include "controls/lists/ZnTree.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "designer/trees/tests/TreeFixture.h"
#include "foundation/ConfigStore.h"
#include "foundation/ExtCells.h"
#include "objectmodel/declarations/omFuncDeclList.h"
#include "objectmodel/declarations/omMetaConstructor.h"
#include "objectmodel/functionals/omOutgoingFuncs.h"
#include "script/editor/ScriptEditor.h"
#include "script/editor/tests/RealRegistry.h"

namespace zn::test {
namespace {

// Drives three modal choosers over a shared object model: an attribute path, an outgoing
// functional and a class. A dialog is created on the heap with Global(), given its start class,
// parented to the desktop, shown, and then judged by its controls, its OK action and its result.
// The model therefore has to be started before a dialog exists and stopped only after it is gone.
// Tests of real confirmation register their input through During before ShowModal blocks; the
// others call ApplyChanges or read Result directly. The outgoing-functional tests also swap the
// global function registry for a fuller one while they run.
class ModelDialogsTest : public testing::DialogTestOn<testing::StoredFormTest> {
 protected:
  void SetUp() override {
    model_.Start();
    DialogTestOn::SetUp();
  }
  // The reverse of SetUp: the base is torn down while the model is still started, so whatever it
  // destroys can still read the model.
  void TearDown() override {
    DialogTestOn::TearDown();
    model_.Stop();
  }

  // The dialog on the desktop, reading the model, shown (its controls loaded).
  template <class D>
  D* Open(D* d) {
    d->SetParent(&Desktop());
    d->Show();
    // Pumping lets the messages queued by Show be handled, so the caller sees the dialog in its
    // settled state.
    Pump();
    return d;
  }
  TOMGlobal* Global() { return &model_.Global(); }
  // Compares the displayed caption exactly and returns the first match in the tree's own item
  // order, or nil when no item has it.
  static TZnTreeItem* FindCaption(TZnTree& tree, const std::string& caption) {
    for (TZnCustomTreeItem* item : tree.GetAllItems())
      if (Caption(item) == caption) return &Std(item);
    return nullptr;
  }
  // A double click in the middle of the item's row.
  void DoubleClickRow(TZnCustomTree& tree, TZnCustomTreeItem* item) {
    const TRect r = tree.GetItemRect(item);
    const TPoint at = ScreenOf(tree.ClientPanel(), (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    // Moving the clock on keeps these clicks from pairing with an earlier one. No time passes
    // between the two queued below, so they count as one double click.
    Backend().Advance(1000);
    Backend().QueueClick(at);
    Backend().QueueClick(at);
  }

  OrderModelHolder model_;
};

// --- The attribute path ----------------------------------------------------------------------

TEST_F(ModelDialogsTest, AttrPathStartsAtTheClassAndAnswersACopyOfTheChosenPath) {
  auto* d = new TSelectAttrPathDialog(nullptr, Global());
  const TOMTypeAddr start(kOrderIDT);
  // The start class goes in before Open, because showing the dialog loads the combo and the tree
  // from it.
  d->SetStartClass(&start);
  Open(d);
  EXPECT_EQ(d->GetCaption()->Text(), "Укажите путь к значению"_cp);
  EXPECT_EQ(d->GetIcon()->ImageName(), "view");
  EXPECT_TRUE(d->StorePlacement);
  EXPECT_EQ(CaptionLabelOf(d->ClassCombo())->Text().Text(), "Начальный класс пути"_cp);
  EXPECT_EQ(CaptionLabelOf(d->PathTree())->Text().Text(), "Путь к значению"_cp);
  // Pins the whole mask, so switching a single option of the tree on or off in the dialog fails
  // here.
  EXPECT_EQ(d->TreeManager().Options, 0x1DB7FEu);
  EXPECT_EQ(d->TreeManager().Tree(), &d->PathTree());
  ASSERT_NE(d->ClassCombo().SelectedTypeAddr(), nullptr);
  EXPECT_EQ(d->ClassCombo().SelectedTypeAddr()->IDT, kOrderIDT);
  ASSERT_NE(d->TreeManager().RootAddr(), nullptr);
  // Compared by content, not by pointer, so the test does not depend on whose copy the tree
  // manager holds.
  EXPECT_TRUE(SameAs(d->TreeManager().RootAddr(), &start));
  EXPECT_EQ(d->ActiveControl(), &d->PathTree());
  EXPECT_FALSE(d->OkAction().Enabled());

  TZnTree& tree = d->PathTree();
  // An attribute directly below the start class is already a complete answer, with no steps in its
  // path.
  TZnCustomTreeItem* number = ItemOf(&tree.Items(), kNumber);
  ASSERT_NE(number, nullptr);
  tree.SetSelected(number);
  EXPECT_TRUE(d->OkAction().Enabled());

  // A step through the reference to "Клиент": the answer keeps it.
  TZnCustomTreeItem* buyer = ItemOf(&tree.Items(), kBuyer);
  ASSERT_NE(buyer, nullptr);
  // Expanded before its children are asked for, because the list below a reference can be nil
  // until then.
  buyer->SetExpanded(true);
  TZnCustomTreeItem* name = ItemOf(buyer->ChildrenOrNil(), kClientName);
  ASSERT_NE(name, nullptr);
  tree.SetSelected(name);
  ASSERT_TRUE(d->OkAction().Enabled());
  // A valid selection with OK enabled still gives no result; only confirming makes one.
  EXPECT_EQ(d->Result(), nullptr);
  // The address belongs to the tree item, so a clone is taken before the modal run and the later
  // comparison does not rely on the item.
  const std::unique_ptr<TCustomValue> chosen = Clone(AttrOf(name));
  // Enter in the tree is OK; the answer is made when the modal run ends.
  During([&] {
    tree.SetFocus();
    Backend().QueueKey(VK_RETURN);
  });
  EXPECT_EQ(d->ShowModal(), mrOk);
  ASSERT_NE(d->Result(), nullptr);
  EXPECT_TRUE(SameAs(d->Result(), chosen.get()));
  // From the order through kBuyer to kClientName there is one reference to follow. It is step 1,
  // as steps count from 1, and the attribute reached at the end is kept in the address's own IDA.
  ASSERT_EQ(d->Result()->StepCount(), 1);
  EXPECT_EQ(d->Result()->GetStep(1).IDA, kBuyer);
  EXPECT_EQ(d->Result()->IDA, kClientName);
  delete d;
}

// Runs the same checks for two spellings of "no class", a null pointer and a type address with
// number 0. Both must leave the combo without a selection and the tree without a root.
TEST_F(ModelDialogsTest, AttrPathNeverConfirmsAClass) {
  // No class to start from: the tree shows the classes, none of which is an answer.
  const TOMTypeAddr noType(0);
  // The casts give both list elements the common base type, without which the list has no single
  // element type to deduce.
  for (const TOMAddr* start : {static_cast<const TOMAddr*>(nullptr), static_cast<const TOMAddr*>(&noType)}) {
    auto* d = new TSelectAttrPathDialog(nullptr, Global());
    d->SetStartClass(start);
    Open(d);
    EXPECT_EQ(d->ClassCombo().SelectedTypeAddr(), nullptr);
    EXPECT_EQ(d->TreeManager().RootAddr(), nullptr);
    TZnTree& tree = d->PathTree();
    TZnTreeItem* order = FindCaption(tree, "Заказ"_cp);
    ASSERT_NE(order, nullptr);
    // Shows that the item does carry an address, so OK stays disabled because of the address's
    // kind and not because there is none.
    ASSERT_NE(dynamic_cast<const TOMTypeAddr*>(GetControlEntityAddr(order)), nullptr);
    tree.SetSelected(order);
    EXPECT_FALSE(d->OkAction().Enabled());
    // Calling the disabled action directly must be refused as well, and must leave no result
    // behind.
    EXPECT_FALSE(d->OkAction().Execute());
    EXPECT_EQ(d->Result(), nullptr);

    // Choosing the class in the combo roots the tree there.
    const TOMTypeAddr client(kClientIDT);
    d->ClassCombo().SelectTypeAddr(&client);
    ASSERT_NE(d->TreeManager().RootAddr(), nullptr);
    EXPECT_TRUE(SameAs(d->TreeManager().RootAddr(), &client));
    EXPECT_NE(ItemOf(&tree.Items(), kClientName), nullptr);
    // The class items are gone once the tree has a root, so the order pointer found above must not
    // be used from here on.
    EXPECT_EQ(FindCaption(tree, "Заказ"_cp), nullptr);
    // Leaves open whether rooting the tree selects something; OK only has to agree with the kind
    // of address that is selected.
    EXPECT_EQ(d->OkAction().Enabled(),
              dynamic_cast<const TOMAttrAddr*>(d->TreeManager().GetSelectedAddr()) != nullptr);
    delete d;
  }
}

// --- The outgoing functional -----------------------------------------------------------------

class OutFuncDialogTest : public ModelDialogsTest {
 protected:
  // The functionals' own registry: its declarations carry symbols and descriptions.
  void SetUp() override {
    // The base runs first so that the registry remembered on the next line is the one in force
    // with the model started.
    ModelDialogsTest::SetUp();
    modelRegistry_ = &FuncManager();
    SetFuncManager(real_.get());
  }
  void TearDown() override {
    // Put back before the model stops and before real_ is destroyed with the fixture, so the
    // global never points at a registry that is gone.
    SetFuncManager(modelRegistry_);
    ModelDialogsTest::TearDown();
  }

  // Returns the dialog already shown; the caller deletes it.
  TSelectOutFuncDialog* OpenAt(int32_t idt) {
    auto* d = new TSelectOutFuncDialog(nullptr, Global());
    const TOMTypeAddr start(idt);
    d->SetStartClass(&start);
    return Open(d);
  }
  // The cast is unchecked: TagObject carries the declaration only for items of FuncList, so an
  // item of the attribute tree must not be passed here.
  static const TFuncDecl* DeclOf(TZnCustomTreeItem* item) {
    return reinterpret_cast<const TFuncDecl*>(item->TagObject);
  }
  static std::vector<const TFuncDecl*> Listed(TSelectOutFuncDialog& d) {
    std::vector<const TFuncDecl*> decls;
    for (int32_t i = 0; i < d.FuncList().Items().Count(); ++i) decls.push_back(DeclOf(d.FuncList().Items().GetItem(i)));
    return decls;
  }
  // Takes the combo's visibility as the reference and requires its label, the tree, the tree's
  // label and the spacer to agree with it. The caller then checks whether the returned state is
  // the right one.
  static bool AttrPartShown(TSelectOutFuncDialog& d) {
    const bool shown = d.ClassCombo().Visible();
    EXPECT_EQ(CaptionLabelOf(d.ClassCombo())->Visible(), shown);
    EXPECT_EQ(d.AttrTree().Visible(), shown);
    EXPECT_EQ(CaptionLabelOf(d.AttrTree())->Visible(), shown);
    EXPECT_EQ(d.AttrSpacer().Visible(), shown);
    if (shown) {
      // Arranged below the check box, not left where it was hidden.
      EXPECT_GT(d.AttrTree().Height(), 20);
      // Bottom lies just past the last row, so touching controls pass: with the combo's Bottom at
      // 60, a Top of 60 is accepted and 59 is not.
      EXPECT_GT(d.AttrTree().GetScreenBounds().Top, d.ClassCombo().GetScreenBounds().Bottom - 1);
      EXPECT_GT(d.ClassCombo().GetScreenBounds().Top, d.ShowAttrBox().GetScreenBounds().Bottom - 1);
    }
    return shown;
  }

  // Owned by the fixture; SetFuncManager is handed only a raw pointer.
  std::unique_ptr<TFuncManager> real_ = MakeFunctionalRegistry();
  TFuncManager* modelRegistry_ = nullptr;  // the model's own small one
};

TEST_F(OutFuncDialogTest, UncheckedItListsEveryOutgoingDeclarationInRegistryOrder) {
  TSelectOutFuncDialog* d = OpenAt(kOrderIDT);
  EXPECT_EQ(d->GetCaption()->Text(), "Укажите путь к значению"_cp);
  EXPECT_EQ(CaptionLabelOf(d->FuncList())->Text().Text(), "функция выхода"_cp);
  EXPECT_EQ(d->TreeManager().Options, 0x1DA3F8u);
  EXPECT_EQ(d->ShowAttrBox().Checked(), 0);
  EXPECT_FALSE(AttrPartShown(*d));
  EXPECT_EQ(d->ActiveControl(), &d->FuncList());

  const TFuncDelcList& all = FuncManager().OutDecls();
  // A lower bound on the registry, so that the loop below cannot pass on an empty or nearly empty
  // list.
  ASSERT_GT(all.Count(), 10);
  ASSERT_EQ(d->FuncList().Items().Count(), all.Count());
  // Declarations count from 1 and list items from 0, so declaration 1 is item 0.
  for (int32_t n = 1; n <= all.Count(); ++n) {
    TZnTreeItem& item = Std(d->FuncList().Items().GetItem(n - 1));
    EXPECT_EQ(DeclOf(&item), all.GetItem(n)) << n;
    EXPECT_EQ(item.GetText().Text(), all.GetItem(n)->Caption()) << n;
    // A declaration of another class gives null here and is treated like one without an image
    // name: both must show "function".
    const auto* impl = dynamic_cast<const TOutFuncDeclImpl*>(all.GetItem(n));
    const std::string named = impl != nullptr ? impl->Fields.ImageName : std::string();
    EXPECT_EQ(item.GetImage().ImageName(), named.empty() ? "function" : named) << n;
  }

  // The first is selected and described; OK answers the selected declaration's number.
  ASSERT_EQ(d->FuncList().GetSelected(), d->FuncList().Items().GetItem(0));
  EXPECT_TRUE(d->OkAction().Enabled());
  int32_t described = 0;
  // Starts at 2 so that selecting the declaration found really moves the selection away from the
  // first item, and stops at the first one that has both texts.
  for (int32_t n = 2; n <= all.Count() && described == 0; ++n)
    if (const auto* impl = dynamic_cast<const TOutFuncDeclImpl*>(all.GetItem(n));
        impl != nullptr && !impl->Fields.Symbol.empty() && !impl->Fields.Description.empty())
      described = n;
  ASSERT_GT(described, 1) << "a declaration with a symbol and a description";
  d->FuncList().SetSelected(d->FuncList().Items().GetItem(described - 1));
  const auto& fields = dynamic_cast<const TOutFuncDeclImpl&>(*all.GetItem(described)).Fields;
  EXPECT_EQ(d->DescriptionMemo().Text().Text(),
            fields.Caption + ", " + fields.Symbol + "\r\n\r\n" + fields.Description);
  d->ApplyChanges();
  // The answer is the number counted from 1, which leaves 0 free to mean that nothing is selected.
  EXPECT_EQ(d->Result(), described);

  // Nothing selected: no description, OK disabled, the answer 0.
  d->FuncList().ClearSelection();
  EXPECT_EQ(d->DescriptionMemo().Text().Text(), "");
  EXPECT_FALSE(d->OkAction().Enabled());
  d->ApplyChanges();
  EXPECT_EQ(d->Result(), 0);

  delete d;

  // A double click on a declaration confirms it.
  d = new TSelectOutFuncDialog(nullptr, Global());
  // Neither a start class nor Show here: ShowModal shows the dialog, so the callback looks up its
  // row only once the list is loaded.
  d->SetParent(&Desktop());
  const TFuncDecl* clicked = nullptr;
  During([&] {
    TZnCustomTreeItem* second = d->FuncList().Items().GetItem(1);
    clicked = DeclOf(second);
    DoubleClickRow(d->FuncList(), second);
  });
  EXPECT_EQ(d->ShowModal(), mrOk);
  ASSERT_NE(clicked, nullptr);
  // The double click's answer is the declaration's own Index(), the same numbering as the list
  // position used above.
  EXPECT_EQ(d->Result(), clicked->Index());
  delete d;
}

TEST_F(OutFuncDialogTest, CheckedItListsWhatTheMetaConstructorOffersForTheAttribute) {
  TSelectOutFuncDialog* d = OpenAt(kOrderIDT);
  const int32_t all = FuncManager().OutDecls().Count();
  d->ShowAttrBox().SetChecked(1);
  ASSERT_EQ(d->ShowAttrBox().Checked(), 1);
  EXPECT_TRUE(AttrPartShown(*d));
  ASSERT_NE(d->TreeManager().RootAddr(), nullptr);
  EXPECT_EQ(dynamic_cast<const TOMTypeAddr&>(*d->TreeManager().RootAddr()).IDT, kOrderIDT);
  // No attribute yet: every declaration.
  EXPECT_EQ(d->FuncList().Items().Count(), all);

  // Two attributes in turn, so the list must be refilled when the selection moves and not just
  // filtered once.
  for (int32_t ida : {kNumber, kBuyer}) {
    TZnCustomTreeItem* item = ItemOf(&d->AttrTree().Items(), ida);
    ASSERT_NE(item, nullptr) << ida;
    d->AttrTree().SetSelected(item);
    TAttr* attr = model_.Order().Attrs()->GetAttr(ida);
    // The expectation comes from the meta constructor itself, asked with the attribute's own
    // Physic and AType, so the test holds no fixed list of functionals.
    std::unique_ptr<TInFuncDeclList> offered =
        Global()->MetaConstructor()->GetOutFuncDeclList(attr->Physic, attr->AType);
    std::vector<const TFuncDecl*> expected;
    for (int32_t n = 1; n <= offered->Count(); ++n) expected.push_back(offered->GetItem(n));
    EXPECT_EQ(Listed(*d), expected) << ida;
    // Strictly fewer than the registry holds, which proves that the list was narrowed at all.
    EXPECT_LT(static_cast<int32_t>(expected.size()), all) << ida;
    if (!expected.empty()) {
      EXPECT_EQ(d->SelectedDecl(), expected.front()) << ida;
    }
  }

  // Unchecked again: the whole registry, the attribute part hidden.
  d->ShowAttrBox().SetChecked(0);
  EXPECT_FALSE(AttrPartShown(*d));
  EXPECT_EQ(d->FuncList().Items().Count(), all);
  delete d;
}

TEST_F(OutFuncDialogTest, TheCheckBoxIsStoredAsABoolCell) {
  TSelectOutFuncDialog* d = OpenAt(kOrderIDT);
  d->ShowAttrBox().SetChecked(1);
  // Deleted without OK, so the setting has to be kept even when the choice is not confirmed.
  delete d;
  {
    // The store is named after the dialog's class. The enclosing block closes it before the next
    // dialog reads the same settings.
    TConfigStore store("TSelectOutFuncDialog");
    PCell cell = store.ReadCell("ShowAttr");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(CellGetType(cell), CELL_BOOL);
    EXPECT_TRUE(CellToBool(cell, false));
  }
  d = OpenAt(kOrderIDT);
  EXPECT_EQ(d->ShowAttrBox().Checked(), 1);
  EXPECT_TRUE(AttrPartShown(*d));
  // Goes back to unchecked as well, since a stored false must win over the true saved before it.
  d->ShowAttrBox().SetChecked(0);
  delete d;
  d = OpenAt(kOrderIDT);
  EXPECT_EQ(d->ShowAttrBox().Checked(), 0);
  EXPECT_FALSE(AttrPartShown(*d));
  delete d;
}

// --- The class -------------------------------------------------------------------------------

TEST_F(ModelDialogsTest, TypeDialogShowsTheWholeHierarchyAndConfirmsOnlyAType) {
  auto* d = new TSelectTypeDialog(nullptr, Global());
  // An attribute address is given on purpose: the dialog has to accept a start that is not a plain
  // type address.
  const TOMAttrAddr start(kOrderIDT, 0, kNumber);
  d->SetStartClass(&start);
  Open(d);
  EXPECT_EQ(d->GetCaption()->Text(), "Выберите класс"_cp);
  EXPECT_EQ(d->GetIcon()->ImageName(), "view");
  EXPECT_EQ(CaptionLabelOf(d->ClassTree()), nullptr);
  TZnTree& tree = d->ClassTree();
  ASSERT_NE(FindCaption(tree, "Клиент"_cp), nullptr);
  for (TZnCustomTreeItem* item : tree.GetAllItems())
    if (item->GetCount() > 0) {
      EXPECT_TRUE(item->Expanded()) << Caption(item);
    }
  // The start class is kept but chooses nothing.
  EXPECT_EQ(tree.GetSelected(), nullptr);
  EXPECT_FALSE(d->OkAction().Enabled());
  EXPECT_EQ(d->Result(), nullptr);

  tree.SetSelected(FindCaption(tree, "Клиент"_cp));
  EXPECT_TRUE(d->OkAction().Enabled());
  // Each call hands the caller an object of its own. Unlike the attribute path dialog, this one
  // answers from the current selection, without a confirmation.
  std::unique_ptr<TOMTypeAddr> result = d->Result();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->IDT, kClientIDT);
  tree.ClearSelection();
  EXPECT_FALSE(d->OkAction().Enabled());
  delete d;
}

}  // namespace
}  // namespace zn::test
