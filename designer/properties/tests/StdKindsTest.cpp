// The value kinds without controls: default images, the exact cells they save, loading
// no cell and a cell of the wrong type, assignment, the alignment positions and the
// palette texts.
#include <gtest/gtest.h>

#include <functional>

#include "designer/properties/tests/PropFixture.h"
#include "foundation/ExtCells.h"
#include "foundation/tests/FoundationEnvironment.h"
#include "foundation/tests/TestSupport.h"

namespace zn::test {
namespace {

// Turns a saved cell into text, so that a test compares it byte for byte and a failure prints both
// forms.
std::string Hex(const TCellPtr& cell) {
  return CellToHex(cell.get());
}

TEST(StdKinds, DefaultImagesSavedCellsAndLoading) {
  struct Case {
    // A factory and not a finished descriptor, because each case needs two: one to save from and a
    // fresh one to load into.
    std::function<std::unique_ptr<TComPropCustom>()> Make;
    std::string Image;
    std::function<void(TComPropCustom&)> Set;
    std::string Saved;
    std::function<bool(TComPropCustom&)> IsDefault;
    PCell Wrong;  // owned by the test
    std::string WrongError;
  };
  // The casts to a base kind let one setter and one check serve several rows: the string pair also
  // works for the font kind, the integer pair for the enum, frame style and font size kinds.
  auto str = [](TComPropCustom& p) { static_cast<TCPropString&>(p).SetValue("ab"); };
  auto strDefault = [](TComPropCustom& p) { return static_cast<TCPropString&>(p).Value.empty(); };
  // As 32 bits -5 is 0xFFFFFFFB, stored low byte first, so the saved cells end in fbffffff. The
  // colour row sets 0xFFFFFFFB directly and expects the same cell, so a colour is saved just like
  // an integer.
  auto intSet = [](TComPropCustom& p) { static_cast<TCPropInteger&>(p).SetValue(-5); };
  auto intDefault = [](TComPropCustom& p) { return static_cast<TCPropInteger&>(p).Value == 0; };
  const std::string intError = "Ячейка не является целым числом"_cp;
  const std::string strError = "Ячейка не является строкой"_cp;
  // The expected text is taken from CellToBool itself, so this row follows its wording. The cell
  // has an owner before the call, because the call throws.
  const std::string boolError = ErrorOf([] {
    PCell s = StrToCell("x");
    TCellPtr hold(s);
    CellToBool(s, false);
  });
  std::vector<Case> cases = {
      {[] { return std::make_unique<TCPropString>(); }, "caption", str, "0700000861620", strDefault,
       IntToCell(1), strError},
      {[] { return std::make_unique<TCPropTextFont>(); }, "types\\font", str, "0700000861620", strDefault,
       IntToCell(1), strError},
      {[] { return std::make_unique<TCPropBoolean>(); }, "types\\ok",
       [](TComPropCustom& p) { static_cast<TCPropBoolean&>(p).SetValue(true); }, "08000005ffffffff",
       [](TComPropCustom& p) { return !static_cast<TCPropBoolean&>(p).Value; }, StrToCell("x"), boolError},
      {[] { return std::make_unique<TCPropInteger>(); }, "types\\NUMBERS 41", intSet, "08000006fbffffff",
       intDefault, StrToCell("x"), intError},
      {[] { return std::make_unique<TCPropEnum>(); }, "types\\NUMBERS 41", intSet, "08000006fbffffff",
       intDefault, StrToCell("x"), intError},
      {[] { return std::make_unique<TCPropFrameStyle>(); }, "line_style", intSet, "08000006fbffffff",
       intDefault, StrToCell("x"), intError},
      {[] { return std::make_unique<TCPropFontSize>(); }, "prop_font_size", intSet, "08000006fbffffff",
       intDefault, StrToCell("x"), intError},
      {[] { return std::make_unique<TCPropColor>(); }, "colors",
       [](TComPropCustom& p) { static_cast<TCPropColor&>(p).SetValue(0xFFFFFFFBu); }, "08000006fbffffff",
       [](TComPropCustom& p) { return static_cast<TCPropColor&>(p).Value == 0; }, StrToCell("x"), intError},
      {[] { return std::make_unique<TCPropTextAlign>(); }, "",
       [](TComPropCustom& p) { static_cast<TCPropTextAlign&>(p).SetValue(18); }, "060000091200",
       [](TComPropCustom& p) { return static_cast<TCPropTextAlign&>(p).Value == 0; },
       [] {
         // Here the cell has the right type and the wrong size: four bytes of flags, while this
         // kind saves its value in two, as 1200 for 18.
         const uint32_t four = 18;
         return FlagsToCell(&four, 4);
       }(),
       "Несовпадение размера данных"_cp},
  };
  // The string cell is 7 bytes: "07000008616200".
  cases[0].Saved = cases[1].Saved = "07000008616200";
  for (Case& c : cases) {
    // The case holds a bare pointer, so the cell gets its owner here, once per case, before
    // anything in the loop can throw.
    TCellPtr wrong(c.Wrong);
    std::unique_ptr<TComPropCustom> prop = c.Make();
    SCOPED_TRACE(std::string(prop->ClassName()));
    EXPECT_EQ(prop->ImageName, c.Image);
    c.Set(*prop);
    TCellPtr saved = prop->SaveValue();
    EXPECT_EQ(Hex(saved), c.Saved);
    // The saved cell loads back into a fresh descriptor.
    std::unique_ptr<TComPropCustom> back = c.Make();
    back->LoadValue(saved.get());
    EXPECT_EQ(Hex(back->SaveValue()), c.Saved);
    // The descriptor holds the loaded value at this point, so the check proves that loading no
    // cell resets it to the default and does not just leave it alone.
    back->LoadValue(nullptr);
    EXPECT_TRUE(c.IsDefault(*back));
    EXPECT_EQ(ErrorOf([&] { back->LoadValue(wrong.get()); }), c.WrongError);
  }
}

TEST(StdKinds, ImageKindSavesNothingWithoutPicture) {
  TCPropImage image;
  EXPECT_EQ(image.ImageName, "image");
  // No picture is saved as no cell at all, and loading no cell gives no picture, so the empty
  // state survives saving and loading.
  EXPECT_EQ(image.SaveValue(), nullptr);
  image.LoadValue(nullptr);
  EXPECT_EQ(image.Value(), nullptr);
}

TEST(StdKinds, EnumAssignmentCopiesItemsAndFrameStylesHaveSeven) {
  TCPropFrameStyle styles;
  ASSERT_EQ(styles.Items().size(), 7u);
  // The values run from 0 to 6, and each item's image name carries its value after the "#". The
  // captions are empty, so the styles are told apart by picture only.
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(styles.Items()[static_cast<size_t>(i)].Value, i);
    EXPECT_EQ(styles.Items()[static_cast<size_t>(i)].ImageName, "line_styles#" + std::to_string(i));
    EXPECT_EQ(styles.Items()[static_cast<size_t>(i)].Caption, "");
  }
  styles.SetByte(4);
  EXPECT_EQ(styles.GetByte(), 4);

  TCPropEnum source, target;
  source.AddItem(1, "one", "i1");
  source.AddItem(2, "two", "i2");
  source.SetValue(2);
  // This old item must vanish: assignment replaces the list and does not append, so the target
  // ends with two items and not three.
  target.AddItem(9, "old", "");
  target.AssignValue(source);
  EXPECT_EQ(target.Value, 2);
  ASSERT_EQ(target.Items().size(), 2u);
  EXPECT_EQ(target.Items()[1].Caption, "two");
  // A source of another kind is refused with an exception.
  EXPECT_THROW(target.AssignValue(TCPropString()), EInvalidCast);
}

TEST(StdKinds, AlignmentValuesMapToPositions) {
  const std::vector<std::pair<uint16_t, int32_t>> cases = {
      {0, 0}, {4, 6}, {48, 1}, {2, 3}, {32, 2}, {18, 4}, {36, 8}, {63, 0}, {0xFFC0, 0}};
  // The parts of a set add up: 4 is position 6 and 32 is position 2, so 36 is position 8. Values
  // that match no alignment, such as 63 or 0xFFC0, fall back to position 0.
  for (const auto& [value, position] : cases) EXPECT_EQ(AlignPosition(value), position) << value;
  EXPECT_EQ(AlignPositionValue(7), 20);
  EXPECT_EQ(AlignPositionImage(7), "format-down-center");
}

TEST(StdKinds, FontSizesAreTheTwentyNineOfTheTable) {
  // Sizes rise by 1 up to 16, by 2 up to 28, by 4 up to 48, by 6 up to 72 and by 8 up to 96. The
  // order matters too, since the size combo is chosen from by index.
  const std::vector<int32_t> expected = {6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24,
                                         26, 28, 32, 36, 40, 44, 48, 54, 60, 66, 72, 80, 88, 96};
  EXPECT_EQ(FontSizeList(), expected);
}

TEST(StdKinds, PaletteTexts) {
  const std::vector<TColor> defaults = ParsePalette(DefaultPalette());
  ASSERT_EQ(defaults.size(), 16u);
  EXPECT_EQ(defaults[9], 0x0000FFu);
  // The side is the smallest whose square holds all colours: 4 times 4 takes 16, while 17 already
  // needs 5. An empty palette has no grid.
  EXPECT_EQ(PaletteGridSide(16), 4);
  EXPECT_EQ(PaletteGridSide(17), 5);
  EXPECT_EQ(PaletteGridSide(0), 0);
  // Items that are no hexadecimal number (an empty text gives one) are left out.
  EXPECT_EQ(ParsePalette(""), std::vector<TColor>{});
  // FFFFFFFF is the largest colour that fits in 32 bits and is kept; the nine digits of 123456789
  // do not fit and are left out like "zz" and the empty item.
  EXPECT_EQ(ParsePalette("FF,,zz,FFFFFFFF,123456789"), (std::vector<TColor>{0xFF, 0xFFFFFFFFu}));

  const std::vector<std::string> custom = PaletteToCustomColors(DefaultPalette());
  ASSERT_EQ(custom.size(), 16u);
  EXPECT_EQ(custom.front(), "ColorA=000000");
  EXPECT_EQ(custom.back(), "ColorP=FFFFFF");
  // Texts are filtered and not rewritten: eight digits pass unchanged, while "zz" and the
  // lower-case "abcdef" are dropped. The names before the equals sign do not reach the palette.
  EXPECT_EQ(CustomColorsToPalette({"ColorA=1A2B3C", "ColorB=zz", "ColorC=00FF00FF", "ColorD=abcdef"}),
            "1A2B3C,00FF00FF");
}

}  // namespace
}  // namespace zn::test
