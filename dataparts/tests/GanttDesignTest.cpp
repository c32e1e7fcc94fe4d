// The Gantt tree's designer side: the label placement value kind and its combo editor.
#include <gtest/gtest.h>

#include "controls/core/tests/PanelFixture.h"
#include "controls/forms/ZnEditCtrls.h"
#include "controls/widgets/ZnComboBox.h"
#include "controls/widgets/ZnExtCtrls.h"
#include "controls/widgets/ZnSpinEdit.h"
#include "controls/widgets/ZnTextContainer.h"
#include "dataparts/design/DP_GanttPropAdapters.h"
#include "designer/properties/StdProps.h"
#include "foundation/Errors.h"
#include "foundation/ExtCells.h"
#include "foundation/Signals.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/Exceptions.h"

namespace zn::test {
namespace {

using ComProps::TComPropCustom;

struct TChangeCounter : TObject {
  void Fired(TObject*, intptr_t) { ++Count; }
  int32_t Count = 0;
};

class GanttLabelPlaceTest : public testing::PanelTestOn<> {};

TEST_F(GanttLabelPlaceTest, TheComboShowsAndStoresThePlacementOffsetByOne) {
  auto prop = TComPropCustom::CreateProp<TCPropLabelPos>(kBandLabelPlaceKey, "Подпись"_cp, "", "Размещение"_cp);
  EXPECT_EQ(prop->ImageName, "format-left");
  EXPECT_EQ(prop->CreateToolBarEditor(), nullptr);
  TChangeCounter counter;
  prop->ChangeSignal().Connect(SignalMethod<&TChangeCounter::Fired>(&counter));
  prop->SetValue(1);
  auto editor = prop->NewListEditor();
  auto& combo = dynamic_cast<TLabelPlaceListEditor&>(*editor).Combo();
  EXPECT_EQ(editor->GetControl(), &combo);
  EXPECT_EQ(combo.Height(), 21);
  std::vector<std::string> captions;
  combo.GetStrings(captions);
  EXPECT_EQ(captions, (std::vector<std::string>{"Слева"_cp, "Справа"_cp, "Внутри по центру"_cp}));
  for (int32_t i = 0; i < 3; ++i) {
    auto* item = dynamic_cast<TZnTreeItem*>(combo.Items().GetItem(i));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->TagObject, i + 1);
  }
  EXPECT_EQ(combo.SelectedData(), 2) << "value 1 shows the item of data 2";
  // Showing a value reports nothing; every bound editor follows it.
  auto second = prop->NewListEditor();
  prop->SetValue(2);
  EXPECT_EQ(combo.SelectedData(), 3);
  EXPECT_EQ(dynamic_cast<TLabelPlaceListEditor&>(*second).Combo().SelectedData(), 3);
  EXPECT_EQ(counter.Count, 0);
  // A choice in the combo stores data - 1 and reports it once.
  combo.SelectByData(1);
  EXPECT_EQ(prop->Value, 0);
  EXPECT_EQ(counter.Count, 1);
  EXPECT_EQ(dynamic_cast<TLabelPlaceListEditor&>(*second).Combo().SelectedData(), 3)
      << "the other editor shows the new value only when the adapter reads it back";
}

TEST_F(GanttLabelPlaceTest, TheValueIsAnIntCellAndAssignsFromItsOwnKindOnly) {
  TCPropLabelPos prop;
  prop.SetValue(2);
  TCellPtr cell = prop.SaveValue();
  EXPECT_EQ(CellToInt(cell.get()), 2);
  TCPropLabelPos other;
  other.LoadValue(cell.get());
  EXPECT_EQ(other.Value, 2);
  TCPropLabelPos copy;
  copy.AssignValue(prop);
  EXPECT_EQ(copy.Value, 2);
  StdProps::TCPropInteger integer;
  EXPECT_THROW(copy.AssignValue(integer), EInvalidCast);
  // A stored value outside the three placements is refused and the value kept.
  for (int32_t bad : {-1, 3, 255}) {
    TCellPtr wrong(IntToCell(bad));
    EXPECT_THROW(copy.LoadValue(wrong.get()), EZnException) << bad;
    EXPECT_EQ(copy.Value, 2);
  }
}

}  // namespace
}  // namespace zn::test
