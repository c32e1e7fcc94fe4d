// The property sheet on the headless backend: the header, the order of rows and
// categories, twin categories, rows reused across selections, what an edit writes, the
// lock released after an error, and the pixels of categories and rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "controls/forms/ZnEditCtrls.h"
#include "controls/forms/ZnScrollBars.h"
#include "controls/forms/tests/FormFixture.h"
#include "controls/platform/tests/PixelCheck.h"
#include "designer/properties/ZnPropEditor.h"
#include "designer/properties/tests/PropFixture.h"
#include "session/client/ScenarioEntity.h"

namespace zn::test {
namespace {

using namespace zn::ZnPropEditor;

// Properties whose captions and paths test the order.
class TOrderObj : public TObject {
  // Carries no data; its class alone selects the order adapter.
  ZN_CLASS(TOrderObj, TObject)
};

// Pads with zeros to 32 digits, so PKey(11) is thirty zeros and "11". That is the form of the
// fixture's keys, and the numbers used here collide with none of them.
std::string PKey(int n) {
  return Format("%.32d", {n});
}

class TOrderAdapter : public TComPropAdapter {
  ZN_CLASS(TOrderAdapter, TComPropAdapter)

 public:
  TOrderAdapter() {
    // The declarations are out of order on purpose: "%02" stands before "%01", "Вес" before "вал"
    // and the path with Z before the one with B. A sheet that kept key order or the order of
    // AddProps would fail the test.
    AddProps(TComPropCustom::CreateProp<TCPropString>(PKey(11), "A", "", "%02 Сверху"_cp),
             TComPropCustom::CreateProp<TCPropString>(PKey(12), "A", "", "%01 Слева"_cp),
             TComPropCustom::CreateProp<TCPropString>(PKey(13), "A", "", "Вес"_cp),
             TComPropCustom::CreateProp<TCPropString>(PKey(14), "A", "", "вал"_cp),
             TComPropCustom::CreateProp<TCPropString>(PKey(15), "A\\Z", "", "z"),
             TComPropCustom::CreateProp<TCPropString>(PKey(16), "A\\B", "", "ab"),
             TComPropCustom::CreateProp<TCPropString>(PKey(17), "B", "", "b"),
             TComPropCustom::CreateProp<TCPropString>(PKey(18), "A\\B", "", "ab2"));
  }
  static bool Accepts(TObject* o) { return dynamic_cast<TOrderObj*>(o) != nullptr; }
};

// A kind without sheet editor, and one whose editor cannot be made.
class TNoEditorKind : public TCPropInteger {
  ZN_CLASS(TNoEditorKind, TCPropInteger)

 public:
  // Null is a valid answer and means that the kind has no editor; the sheet then builds a
  // placeholder row.
  std::unique_ptr<TListPropEditor> CreateListEditor() override { return nullptr; }
};

class TBrokenKind : public TCPropInteger {
  ZN_CLASS(TBrokenKind, TCPropInteger)

 public:
  // Raises while the sheet is building its rows, which is the moment when its layouts are locked.
  std::unique_ptr<TListPropEditor> CreateListEditor() override { throw std::runtime_error("no editor"); }
};

// Broken decides which of the two adapters below accepts the object; it is never both.
class TOddObj : public TObject {
  ZN_CLASS(TOddObj, TObject)

 public:
  bool Broken = false;
};

class TOddAdapter : public TComPropAdapter {
  ZN_CLASS(TOddAdapter, TComPropAdapter)

 public:
  TOddAdapter() {
    // The second property is an ordinary string, which gives a normal row to compare the
    // placeholder with.
    AddProps(TComPropCustom::CreateProp<TNoEditorKind>(PKey(21), "", "", "none"),
             TComPropCustom::CreateProp<TCPropString>(PKey(22), "", "", "text"));
  }
  static bool Accepts(TObject* o) {
    auto* odd = dynamic_cast<TOddObj*>(o);
    return odd != nullptr && !odd->Broken;
  }
};

class TBrokenAdapter : public TComPropAdapter {
  ZN_CLASS(TBrokenAdapter, TComPropAdapter)

 public:
  // The two-level path gives the sheet categories to work on when the error comes.
  TBrokenAdapter() { AddProps(TComPropCustom::CreateProp<TBrokenKind>(PKey(31), "X\\Y", "", "broken")); }
  static bool Accepts(TObject* o) {
    auto* odd = dynamic_cast<TOddObj*>(o);
    return odd != nullptr && odd->Broken;
  }
};

class TChangeCounter : public TObject {
 public:
  // The signal carries the descriptor's address as an integer. The pointers are kept only for
  // counting and comparing and are not followed.
  void Changed(TObject*, intptr_t param) { clones.push_back(reinterpret_cast<TComPropCustom*>(param)); }
  std::vector<TComPropCustom*> clones;
};

class PropSheetTest : public zn::testing::StoredFormTest {
 protected:
  void SetUp() override {
    // The base fixture comes first because the panel is placed on its desktop; TearDown goes the
    // other way and deletes the panel before the base ends.
    zn::testing::StoredFormTest::SetUp();
    Journal().clear();
    panel_ = new TPropEditorSimplePanel();
    panel_->SetBounds(0, 0, 300, 500);
    panel_->SetParent(&Desktop());
    panel_->Show();
    // TCReportAdapter is left out, so a box with Report set gets exactly the one property of
    // TbReportAdapter.
    panel_->RegisterAdapters({&AdapterClassOf<TBoxAdapter>(), &AdapterClassOf<TLabelAdapter>(),
                              &AdapterClassOf<TbReportAdapter>(), &AdapterClassOf<TOrderAdapter>(),
                              &AdapterClassOf<TOddAdapter>(), &AdapterClassOf<TBrokenAdapter>()});
    // The counter is a member of the fixture and outlives the panel, which TearDown deletes, so no
    // disconnect is needed.
    panel_->OnPropChanged().Connect(SignalMethod<&TChangeCounter::Changed>(&changes_));
    box1_.Name = "box1";
    box2_.Name = "box2";
    label_.Name = "label";
    Pump();
  }
  void TearDown() override {
    delete panel_;
    zn::testing::StoredFormTest::TearDown();
  }

  // Takes a new snapshot on each call, with x and y counted from the control's own corner.
  TColor At(TWinControl& control, int32_t x, int32_t y) {
    return zn::testing::PixelAt(Backend().Snapshot(control.Handle()), x, y);
  }
  std::string HeaderText() const { return panel_->HeaderLabel().Text().Text(); }
  // Raises when there is no row, so a missing key fails the test with its name and does not end in
  // a null dereference.
  TPropRecord& Row(const std::string& key) {
    TPropRecord* row = panel_->RowOf(key);
    if (row == nullptr) throw std::runtime_error("no row " + key);
    return *row;
  }
  // The titles or captions of a layout's items, in layout order.
  std::vector<std::string> Items(TZnLayout& layout) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < layout.GetCount(); ++i) {
      // Categories are put in brackets to tell them from rows. Panels of other kinds are skipped,
      // and hidden ones are listed like visible ones.
      TZnCustomPanel* p = layout.GetItem(i).Panel;
      if (auto* category = dynamic_cast<TCategoryCtl*>(p)) names.push_back("[" + category->Title() + "]");
      else if (auto* image = dynamic_cast<TZnImagePanel*>(p)) names.push_back(image->Text().Text());
    }
    return names;
  }
  // Looks only at the direct items of the layout; for a nested category the tests call it again
  // with the parent's content layout. Gives null when no title matches.
  TCategoryCtl* CategoryIn(TZnLayout& layout, std::string_view title) {
    for (int32_t i = 0; i < layout.GetCount(); ++i)
      if (auto* category = dynamic_cast<TCategoryCtl*>(layout.GetItem(i).Panel))
        if (category->Title() == title) return category;
    return nullptr;
  }

  TPropEditorSimplePanel* panel_ = nullptr;
  TChangeCounter changes_;
  TBox box1_, box2_;
  TLabelObj label_;
};

TEST_F(PropSheetTest, HeaderSaysWhatIsSelected) {
  EXPECT_EQ(HeaderText(), "Ничего не выделено"_cp);
  panel_->SelectObject(&box1_);
  EXPECT_EQ(HeaderText(), "Выделен 1 объект"_cp);
  panel_->SelectObjects({&box1_, &box2_, &label_});
  EXPECT_EQ(HeaderText(), "Выделено 3 объектов"_cp);
  // Dropping the selection hides the rows and keeps them. The assertion on Rows makes sure that
  // the loop below has something to check.
  panel_->SetSelection(nullptr);
  EXPECT_EQ(HeaderText(), "Ничего не выделено"_cp);
  ASSERT_FALSE(panel_->Rows().empty());
  for (const auto& row : panel_->Rows()) {
    EXPECT_FALSE(row->CaptionPanel->Visible());
    EXPECT_FALSE(row->EditorPanel->Visible());
  }
}

// No registered adapter accepts this entity, so its header text cannot depend on any property
// being shown.
class TKindEntity : public TScenarioEntity {
  ZN_CLASS(TKindEntity, TScenarioEntity)

 public:
  std::string GetKindCaption() override { return "Поле ввода"_cp; }
};

TEST_F(PropSheetTest, OneScenarioEntityIsNamedByItsKind) {
  TKindEntity entity;
  // For a single scenario entity the kind's caption takes the place of the count of objects.
  panel_->SelectObject(&entity);
  EXPECT_EQ(HeaderText(), "Поле ввода"_cp);
}

TEST_F(PropSheetTest, RowsSortByRawCaptionInLocaleOrderBeforeSubCategories) {
  TOrderObj object;
  panel_->SelectObject(&object);
  TZnLayout& captions = panel_->CaptionsColumn();
  // Every property has a path, so the top level holds categories only, and each path opens under
  // its first part.
  EXPECT_EQ(Items(captions), (std::vector<std::string>{"[A]", "[B]"}));
  TCategoryCtl* a = CategoryIn(captions, "A");
  ASSERT_NE(a, nullptr);
  // Sorting uses the raw caption, so the "%01" and "%02" rows come first, though the tokens are
  // not shown. Then "вал" precedes "Вес", because locale order compares "а" with "е" before it
  // looks at case. Sub-categories follow the rows, sorted by title.
  EXPECT_EQ(Items(*a->Content().OwnLayout()),
            (std::vector<std::string>{"Слева"_cp, "Сверху"_cp, "вал"_cp, "Вес"_cp, "[B]", "[Z]"}));
  // The editors column follows, tab order included.
  TCategoryCtl* twin = a->Twin();
  ASSERT_NE(twin, nullptr);
  // Each category exists once in the captions column and once in the editors column, and the two
  // point at each other.
  EXPECT_EQ(twin->Twin(), a);
  TZnLayout& editors = *twin->Content().OwnLayout();
  // The same four rows as above, now by key: PKey(12) is "%01 Слева" and so comes first although
  // it was declared second.
  const std::vector<std::string> order = {PKey(12), PKey(11), PKey(14), PKey(13)};
  for (size_t i = 0; i < order.size(); ++i) {
    TZnCustomPanel* editor = Row(order[i]).EditorPanel;
    EXPECT_EQ(editors.IndexOf(editor), static_cast<int32_t>(i));
    // The tab key has to walk the editors in the order in which they appear, so the tab order
    // equals the place in the layout.
    EXPECT_EQ(editor->TabOrder(), static_cast<int32_t>(i));
  }
  // Four editors take places 0 to 3, so the twin of the first sub-category stands at 4, level with
  // its partner.
  EXPECT_EQ(editors.IndexOf(CategoryIn(*a->Content().OwnLayout(), "B")->Twin()), 4);
  // "A\B" twice is one category; "B" at the top is another one.
  EXPECT_EQ(Items(*CategoryIn(*a->Content().OwnLayout(), "B")->Content().OwnLayout()),
            (std::vector<std::string>{"ab", "ab2"}));
  EXPECT_NE(CategoryIn(captions, "B"), CategoryIn(*a->Content().OwnLayout(), "B"));
}

TEST_F(PropSheetTest, CollapsingACategoryCollapsesItsTwin) {
  TOrderObj object;
  panel_->SelectObject(&object);
  Pump();
  TCategoryCtl* b = CategoryIn(panel_->CaptionsColumn(), "B");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->Twin(), nullptr);
  // A click on the header goes the way of the user; the call on the twin below goes through code.
  // Both have to change the two sides together.
  Click(b->Header(), 20, 8);
  EXPECT_FALSE(b->IsExpanded());
  EXPECT_FALSE(b->Twin()->IsExpanded());
  // A collapsed category keeps its header and one more pixel.
  EXPECT_EQ(b->Height(), kCategoryHeaderHeight + 1);
  b->Twin()->SetExpanded(true);
  EXPECT_TRUE(b->IsExpanded());
}

TEST_F(PropSheetTest, CategoriesLeftEmptyAreHiddenUpToTheTop) {
  TOrderObj object;
  panel_->SelectObject(&object);
  TCategoryCtl* a = CategoryIn(panel_->CaptionsColumn(), "A");
  // The label's properties lie under other paths, so nothing is left below "A". The old pointer
  // can still be used because unused categories are hidden and not deleted.
  panel_->SelectObject(&label_);
  EXPECT_FALSE(a->Visible());
  // The sub-category is hidden itself as well, not only covered by its hidden parent.
  EXPECT_FALSE(CategoryIn(*a->Content().OwnLayout(), "Z")->Visible());
  EXPECT_FALSE(a->Twin()->Visible());
  EXPECT_TRUE(Row(kTextKey).CaptionPanel->Visible());
}

TEST_F(PropSheetTest, ASelectionAgainReusesItsRowsAndEditors) {
  panel_->SelectObject(&box1_);
  // Taken after the first selection as the base for the count at the end: selecting the same box
  // again must add nothing.
  const int32_t clones = panel_->Clones().Count();
  TPropRecord* row = &Row(kWidthKey);
  TZnCustomPanel* editor = row->EditorPanel;
  TZnImagePanel* caption = row->CaptionPanel;
  TBox report;
  report.Name = "report";
  report.Report = true;
  // This box offers only the report key, so every row of box1_ is hidden and one new row is made.
  panel_->SelectObject(&report);
  EXPECT_FALSE(caption->Visible());
  panel_->SelectObject(&box1_);
  // Addresses are compared, so a row rebuilt with equal content would not pass.
  EXPECT_EQ(&Row(kWidthKey), row);
  EXPECT_EQ(Row(kWidthKey).EditorPanel, editor);
  EXPECT_EQ(Row(kWidthKey).CaptionPanel, caption);
  EXPECT_TRUE(caption->Visible());
  EXPECT_EQ(panel_->Clones().Count(), clones + 1);  // the report key joined once
  // There is one row for each clone, hidden rows included.
  EXPECT_EQ(panel_->Rows().size(), static_cast<size_t>(clones + 1));
}

TEST_F(PropSheetTest, SelectingReadsAndShowsValuesAndWritesNothing) {
  box1_.Width = 33;
  box1_.Text = "hello";
  panel_->SelectObject(&box1_);
  Pump();
  Dump(*panel_, "box");
  // Finding no "Write" at position 0 means that no entry begins with it; entries for Init and Read
  // are allowed.
  for (const std::string& entry : Journal()) EXPECT_EQ(entry.rfind("Write", 0), std::string::npos) << entry;
  EXPECT_TRUE(changes_.clones.empty());
  // The text is checked in the editor's control and the width in the descriptor, so both ends of
  // the way from the object are covered.
  EXPECT_EQ(static_cast<TStringListEditor&>(*Row(kTextKey).Editor).Edit().Text().Text(), "hello");
  EXPECT_EQ(CheckedCast<TCPropInteger>(*Row(kWidthKey).Descriptor).Value, 33);
}

TEST_F(PropSheetTest, AnEditWritesEverySelectedObjectAndShowsTheSideEffect) {
  panel_->SelectObjects({&box1_, &box2_});
  Journal().clear();
  TPropRecord& width = Row(kWidthKey);
  auto& spin = static_cast<TIntegerListEditor&>(*width.Editor).Spin();
  // Setting the spin box acts as a user's edit: the editor changes the row's descriptor, and the
  // change signal then leads to a write to each selected object.
  spin.SetValue(40);
  EXPECT_EQ(box1_.Width, 40);
  EXPECT_EQ(box2_.Width, 40);
  // Two objects are written, but the change is announced once, with the row's own descriptor.
  ASSERT_EQ(changes_.clones.size(), 1u);
  EXPECT_EQ(changes_.clones[0], width.Descriptor);
  const std::string key = kWidthKey;
  EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "Write box1 " + key), 1);
  EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "Write box2 " + key), 1);
  // The box adapter doubles the width while writing, so 40 gives 80. The new height has to reach
  // both the descriptor of the height row and its spin box.
  EXPECT_EQ(CheckedCast<TCPropInteger>(*Row(kHeightKey).Descriptor).Value, 80);
  EXPECT_EQ(static_cast<TIntegerListEditor&>(*Row(kHeightKey).Editor).Spin().Value, 80);

  // A hidden row's clone edited while the selection lacks its key: announced, not written.
  panel_->SelectObject(&label_);
  Journal().clear();
  // The row is only hidden, so the reference to its spin box still holds after the new selection.
  spin.SetValue(50);
  EXPECT_EQ(changes_.clones.size(), 2u);
  EXPECT_TRUE(Journal().empty());
  // The box keeps the 40 from the earlier edit, as the second edit reached no object.
  EXPECT_EQ(box1_.Width, 40);
}

TEST_F(PropSheetTest, ThePlainPanelOnlyAnnouncesTheChange) {
  ComProps::TPropMan man;
  man.RegisterAdapter(AdapterClassOf<TBoxAdapter>());
  // The plain panel gets its selection from outside, so the test makes the manager and the
  // selection and keeps them alive until the panel is deleted.
  std::unique_ptr<TSelectionProps> selection = man.NewSelectionForOne(&box1_);
  auto* plain = new TPropEditorPanel();
  plain->SetBounds(0, 0, 300, 400);
  plain->SetParent(&Desktop());
  TChangeCounter counter;
  plain->OnPropChanged().Connect(SignalMethod<&TChangeCounter::Changed>(&counter));
  // Here the test itself calls LoadControls after setting the selection, and looks up the row only
  // then.
  plain->SetSelection(selection.get());
  plain->LoadControls();
  // Cleared after loading, so that reads made while filling the rows are not taken for effects of
  // the edit.
  Journal().clear();
  TPropRecord* width = plain->RowOf(kWidthKey);
  ASSERT_NE(width, nullptr);
  static_cast<TIntegerListEditor&>(*width->Editor).Spin().SetValue(70);
  EXPECT_EQ(counter.clones.size(), 1u);
  // The width is still the default of a box: announcing leaves the writing to whoever listens.
  EXPECT_EQ(box1_.Width, 10);
  EXPECT_TRUE(Journal().empty());
  // The selection and the counter are locals, so the panel that refers to them has to go before
  // the end of the test.
  delete plain;
}

TEST_F(PropSheetTest, AKindWithoutEditorGetsAPlaceholderRow) {
  TOddObj odd;
  panel_->SelectObject(&odd);
  TPropRecord& none = Row(PKey(21));
  // The row has no editor object but still has a panel in the editors column, which keeps the two
  // columns level.
  EXPECT_EQ(none.Editor, nullptr);
  auto* placeholder = dynamic_cast<TZnImagePanel*>(none.EditorPanel);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->Text().Text(), "Нет редактора"_cp);
  EXPECT_EQ(placeholder->Height(), 20);
  // Caption and placeholder need the same height, or the rows below would no longer line up across
  // the columns; a string editor's row is one pixel higher.
  EXPECT_EQ(none.CaptionPanel->Height(), 20);
  EXPECT_EQ(Row(PKey(22)).EditorPanel->Height(), 21);
}

TEST_F(PropSheetTest, AnEditorErrorReleasesTheLocks) {
  TOddObj broken;
  broken.Broken = true;
  // The error from CreateListEditor passes through to the caller, so the locks have to be released
  // on the way out.
  EXPECT_THROW(panel_->SelectObject(&broken), std::runtime_error);
  EXPECT_EQ(panel_->LockCount(), 0);
  EXPECT_EQ(panel_->OwnLayout()->UpdateCount(), 0);
  EXPECT_EQ(panel_->CaptionsColumn().UpdateCount(), 0);
  EXPECT_EQ(panel_->EditorsColumn().UpdateCount(), 0);
  // Categories have layouts of their own, each with its own update count, so those at the top of
  // both columns are checked too.
  for (TZnLayout* column : {&panel_->CaptionsColumn(), &panel_->EditorsColumn()})
    for (int32_t i = 0; i < column->GetCount(); ++i) {
      if (auto* category = dynamic_cast<TCategoryCtl*>(column->GetItem(i).Panel)) {
        EXPECT_EQ(category->Content().OwnLayout()->UpdateCount(), 0);
      }
    }
  // The sheet still works.
  panel_->SelectObject(&box1_);
  EXPECT_EQ(HeaderText(), "Выделен 1 объект"_cp);
}

TEST_F(PropSheetTest, CategoryColoursAndPixels) {
  // The lowest byte of a TColor is red: 0xC4 is 196, 0xBA is 186 and 0xFF is 255.
  EXPECT_EQ(CategoryColour("A"), 0xFFBAC4u);  // RGB (196, 186, 255)
  TOrderObj object;
  panel_->SelectObject(&object);
  Pump();
  Dump(*panel_, "sheet");
  TCategoryCtl* a = CategoryIn(panel_->CaptionsColumn(), "A");
  ASSERT_NE(a, nullptr);
  // The frame's left line, the indent strip in the category's colour, the white content.
  const int32_t y = kCategoryHeaderHeight + 5;
  // Column 0 is the grey frame and column 2 already lies in the coloured strip; y is five pixels
  // below the header, so the header's own drawing does not interfere.
  EXPECT_EQ(At(*a, 0, y), 0xC0C0C0u);
  EXPECT_EQ(At(*a, 2, y), 0xFFBAC4u);
  // The last row of the control is the frame's bottom line.
  EXPECT_EQ(At(*a, a->Width() - 2, a->Height() - 1), 0xC0C0C0u);
  EXPECT_EQ(At(a->Content(), a->Content().Width() - 2, 5), 0xFFFFFFu);
  // A string editor's bottom row: white darkened by 30.
  TZnCustomPanel& editor = *Row(PKey(12)).EditorPanel;
  // Each channel goes from 255 to 225, which is 0xE1.
  EXPECT_EQ(At(editor, 30, editor.Height() - 1), 0xE1E1E1u);
  // The scroll box's top line.
  EXPECT_EQ(At(panel_->ScrollBox(), 50, 0), 0xC0C0C0u);
}

}  // namespace
}  // namespace zn::test
