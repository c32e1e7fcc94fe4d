// The container base's change reports and blocks, and the image container's placement,
// state looks, frames, names and stored keys, on exact pixels of a white surface.
#include <gtest/gtest.h>

#include <array>

#include "controls/images/ZnImageContainer.h"
#include "controls/images/tests/ImageFixture.h"
#include "controls/platform/Canvas.h"
#include "controls/platform/tests/PixelCheck.h"
#include "foundation/ExtCells.h"
#include "foundation/ObjectMaker.h"
#include "objectmodel/access/ComponentSaver.h"

namespace zn {
namespace {

using testing::MakeSurface;

// Equal channels make the state-look test readable: a difference between blue, green and red after
// painting can come only from the effect.
constexpr test::TArgb kGrey = 0xFF646464u;  // (100, 100, 100), opaque

// The bounding box of the pixels that are not white; empty when there are none.
TRect Drawn(const TPixelSurface& s) {
  // The box starts inside out, Left and Top at the far edges and Right and Bottom at 0, so the
  // first coloured pixel sets all four sides. Right and Bottom are exclusive, so one pixel at (3,
  // 4) gives {3, 4, 4, 5}.
  TRect box{s.Width, s.Height, 0, 0};
  for (int32_t y = 0; y < s.Height; ++y)
    for (int32_t x = 0; x < s.Width; ++x) {
      const uint8_t* p = s.Row(y) + x * 4;
      // The fourth byte is not looked at, so a pixel that differs from white in alpha alone counts
      // as untouched.
      if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF) continue;
      box.Left = std::min(box.Left, x);
      box.Top = std::min(box.Top, y);
      box.Right = std::max(box.Right, x + 1);
      box.Bottom = std::max(box.Bottom, y + 1);
    }
  // With no coloured pixel the box is still inside out, {Width, Height, 0, 0}. It is turned into
  // zeros so that a case can expect a plain {0, 0, 0, 0}.
  if (box.Left >= box.Right) return TRect{0, 0, 0, 0};
  return box;
}

// Gives the colour bytes in memory order, blue first, and drops the fourth. Neither coordinate is
// checked against the surface.
std::array<int, 3> Bgr(const TPixelSurface& s, int32_t x, int32_t y) {
  const uint8_t* p = s.Row(y) + x * 4;
  return {p[0], p[1], p[2]};
}

// Puts three plain grey pictures into store 2, which the tests then name without a store prefix.
// Put gets a borrowed pointer here: TCellPtr still frees the cell at the end of each pass.
class ImageContainerTest : public test::ImageTest {
 protected:
  void SetUp() override {
    test::ImageTest::SetUp();
    for (auto [name, w, h] : {std::tuple{"grey16", 16, 16}, {"grey64", 64, 64}, {"grey32x16", 32, 16}}) {
      TCellPtr cell(test::SolidCell(w, h, kGrey));
      Put(2, name, cell.get());
    }
  }
};

// A container that counts its change reports.
struct TCounted {
  TZnImageContainer Container;
  int Changes = 0;
  // The handler keeps the address of this object, so a copied or moved TCounted would go on
  // counting into the first one. Use it in place.
  TCounted() {
    Container.OnChange = [this](TObject*) { ++Changes; };
  }
};

// Two blocks are open when the setters run. The inner EndUpdate(true) takes the depth from 2 to 1
// and marks a change; the outer EndUpdate(false) takes it to 0 and reports once, although its own
// argument is false.
TEST_F(ImageContainerTest, UpdateBlocksReportOnceOnlyWhenClosedWithAChange) {
  TCounted c;
  c.Container.BeginUpdate();
  c.Container.BeginUpdate();
  c.Container.SetBorder(3);
  c.Container.SetStyle(9);
  c.Container.EndUpdate(true);
  EXPECT_EQ(c.Changes, 0) << "an inner block reports nothing";
  c.Container.EndUpdate(false);
  EXPECT_EQ(c.Changes, 1) << "the outer block reports the pending change once";

  c.Changes = 0;
  // A setter inside a block does not mark the change by itself. The mark comes from the argument
  // of EndUpdate, so code that closes a block with false loses the report.
  c.Container.BeginUpdate();
  c.Container.SetBorder(5);
  c.Container.EndUpdate(false);
  EXPECT_EQ(c.Changes, 0) << "changes inside a block closed without a change are not reported";

  c.Container.SetBorder(6);
  EXPECT_EQ(c.Changes, 1) << "outside a block every change reports";
  // The inner try compares the message and throws again, so that EXPECT_THROW still sees the
  // exception and checks its type.
  EXPECT_THROW(
      {
        try {
          c.Container.EndUpdate(true);
        } catch (const EZnException& e) {
          EXPECT_EQ(std::string(e.what()), "Счетчик меньше нуля"_cp);
          throw;
        }
      },
      EZnException);
  c.Container.SetBorder(7);
  EXPECT_EQ(c.Changes, 2) << "the refused EndUpdate left no block open";
}

TEST_F(ImageContainerTest, SaveToCellIsNilWhenNothingIsWrittenAndLoadLeavesTheBlock) {
  TZnImageContainer empty;
  EXPECT_EQ(empty.SaveToCell(), nullptr);

  TZnImageContainer source;
  // Bit 0x04 alone is enough for the border to be written. The container above, left at its
  // defaults, gives no block at all.
  source.SetModifyFlags(0x04);
  source.SetBorder(4);
  TCellPtr block(source.SaveToCell());
  ASSERT_NE(block.get(), nullptr);
  const int32_t size = CellGetSize(block.get());
  TZnImageContainer target;
  target.LoadFromCell(block.get());
  EXPECT_EQ(target.Border(), 4);
  EXPECT_EQ(CellGetSize(block.get()), size) << "the block is still the caller's, unchanged";
  // A null block is accepted and resets nothing: the border stays at 4.
  target.LoadFromCell(nullptr);
  EXPECT_EQ(target.Border(), 4);
}

TEST_F(ImageContainerTest, PlacementGivesTheExactRectangles) {
  // Case one leaves 36 x 16 inside its border of 2, so the picture stays 16 x 16 and starts at 2 +
  // (36 - 16) / 2 = 12. Case two keeps 64 rows, starts at (100 - 64) / 2 = 18 and is cut to 32
  // columns. At 192 pixels per inch 16 becomes 32, which leaves 4 on each side. The pressed
  // picture stands one pixel right of and below the centred 12.
  struct Case {
    uint16_t style;
    int32_t border;
    int32_t ppi;
    const char* picture;
    TRect rect;
    TRect drawn;
  } cases[] = {
      {9, 2, 96, "grey16", {0, 0, 40, 20}, {12, 2, 28, 18}},
      {2, 0, 96, "grey64", {0, 0, 32, 100}, {0, 18, 32, 82}},
      {0, 0, 192, "grey16", {0, 0, 40, 40}, {4, 4, 36, 36}},
      {4, 0, 96, "grey64", {0, 0, 32, 32}, {0, 0, 0, 0}},
      {isPressed, 0, 96, "grey16", {0, 0, 40, 40}, {13, 13, 29, 29}},
      // Fill places by the inner rectangle: the picture at natural size at its top left.
      {isFill | isHide, 3, 96, "grey16", {0, 0, 30, 30}, {3, 3, 19, 19}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "style " << c.style << " " << c.picture);
    TZnImageContainer container;
    container.SetImageName(c.picture);
    // Without this check the style 4 case, which expects nothing drawn, would also pass when the
    // picture was simply not found.
    ASSERT_NE(container.GetImage(), nullptr);
    container.SetStyle(c.style);
    container.SetBorder(c.border);
    container.SetPixelsPerInch(c.ppi);
    TPixelSurface s = MakeSurface(c.rect.Right, c.rect.Bottom);
    TCanvas canvas(s);
    container.Paint(canvas, c.rect);
    EXPECT_EQ(Drawn(s), c.drawn);
  }
}

TEST_F(ImageContainerTest, StateLooksAreEffectsOfTheImage) {
  struct Case {
    uint16_t style;
    std::array<int, 3> bgr;
  } cases[] = {
      {0, {100, 100, 100}},
      {isHighlighted, {150, 150, 150}},
      {isDimmed, {190, 190, 190}},
      {isSelected, {172, 102, 64}},
  };
  // Each case gets a fresh container and surface, so effects cannot add up. The picture fills the
  // 16 x 16 rectangle, which puts the sampled pixel (8, 8) well inside it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    TZnImageContainer container;
    container.SetImageName("grey16");
    container.SetStyle(c.style);
    TPixelSurface s = MakeSurface(16, 16);
    TCanvas canvas(s);
    container.Paint(canvas, TRect{0, 0, 16, 16});
    EXPECT_EQ(Bgr(s, 8, 8), c.bgr);
  }
}

TEST_F(ImageContainerTest, MeasureSizeByStyle) {
  // A limit of 0 means no limit. The picture is 32 x 16: a height limit of 40 scales by 2.5 to a
  // width of 80, a width limit of 40 scales by 1.25 to a height of 20. Natural size with border 2
  // is 32 + 4 by 16 + 4, and border 10 needs at least 20 each way.
  struct Case {
    uint16_t style;
    int32_t border;
    int32_t w, h;
    TSize size;
  } cases[] = {
      {9, 0, 0, 40, {80, 0}},    // proportional from the height limit; height answered as 2B
      {9, 0, 40, 0, {0, 20}},    // and from the width limit
      {0, 2, 0, 0, {36, 20}},    // natural size plus the border
      {1, 1, 10, 50, {10, 50}},  // stretched without proportion: the limits
      {1, 10, 5, 5, {20, 20}},   // but never less than the borders
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.style << " " << c.w << "x" << c.h);
    TZnImageContainer container;
    container.SetImageName("grey32x16");
    container.SetStyle(c.style);
    container.SetBorder(c.border);
    EXPECT_EQ(container.MeasureSize(c.w, c.h), c.size);
  }
}

TEST_F(ImageContainerTest, ImageNamesChooseTheFrameAndFailQuietlyOrLoudly) {
  TZnImageContainer container;
  container.SetImageName("res>ctl_checkbox#1");
  ASSERT_NE(container.GetImage(), nullptr);
  EXPECT_EQ(container.GetInfo().FrameCount, 2);
  EXPECT_EQ(container.Frame(), 1);
  TPixelSurface s = MakeSurface(40, 40);
  TCanvas canvas(s);
  // The chosen frame is kept by the container and is checked on the image's own part after
  // painting, so Paint has to come before that check.
  container.Paint(canvas, TRect{0, 0, 40, 40});
  EXPECT_EQ(container.GetImage()->BasePart().Frame(), 1) << "painting shows the chosen frame";

  container.SetImageName("res>ctl_checkbox#0");
  EXPECT_EQ(container.Frame(), 0);
  container.SetFrame(5);
  EXPECT_EQ(container.Frame(), 1) << "limited to the last frame";

  TZnImage* before = container.GetImage();
  // The number after # must be read before the old picture is let go: when it cannot be converted,
  // image, name and frame all stay. The frame is still 1 from SetFrame, although the name ends in
  // #0.
  EXPECT_THROW(container.SetImageName("res>ctl_checkbox#x"), EConvertError);
  EXPECT_EQ(container.GetImage(), before);
  EXPECT_EQ(container.ImageName(), "res>ctl_checkbox#0");
  EXPECT_EQ(container.Frame(), 1);

  // An unknown store is a quiet failure, unlike a bad frame number: no exception, and the
  // container ends up empty instead of keeping the old picture.
  EXPECT_NO_THROW(container.SetImageName("zz>x"));
  EXPECT_EQ(container.GetImage(), nullptr);
  EXPECT_TRUE(container.IsEmpty());

  // A frame asked for while there is no picture stops at 0, and a later picture shows.
  container.SetImageName("zz>x#3");
  EXPECT_EQ(container.Frame(), 0);
  container.SetImageName("grey16");
  TPixelSurface later = MakeSurface(16, 16);
  TCanvas laterCanvas(later);
  container.Paint(laterCanvas, TRect{0, 0, 16, 16});
  EXPECT_EQ(Drawn(later), (TRect{0, 0, 16, 16}));
}

TEST_F(ImageContainerTest, AssignCopiesACloneAndTheFrameOnly) {
  TZnImageContainer target;
  EXPECT_THROW(
      {
        try {
          target.Assign(nullptr);
        } catch (const EZnException& e) {
          EXPECT_EQ(std::string(e.what()), "Передан nil"_cp);
          throw;
        }
      },
      EZnException);

  TZnImageContainer source;
  source.SetImageName("res>ctl_checkbox#1");
  source.SetStyle(9);
  source.SetBorder(3);
  // The image is cloned because each container frees its own. Style, border and name stay at the
  // target's values, here the defaults, so a caller who wants them must copy them separately.
  target.Assign(&source);
  ASSERT_NE(target.GetImage(), nullptr);
  EXPECT_NE(target.GetImage(), source.GetImage()) << "a clone, not the same object";
  EXPECT_EQ(target.GetInfo().FrameCount, 2);
  EXPECT_EQ(target.Frame(), 1);
  EXPECT_EQ(target.Style(), 0);
  EXPECT_EQ(target.Border(), 0);
  EXPECT_EQ(target.ImageName(), "");
}

TEST_F(ImageContainerTest, SavePropsWritesTheMarkedKeysAndLoadPropsRestoresThem) {
  TZnImageContainer source;
  source.SetImageName("grey16");
  source.SetStyle(9);
  source.SetBorder(3);
  source.SetModifyFlags(7);
  TCellPtr block(source.SaveToCell());
  ASSERT_NE(block.get(), nullptr);
  {
    // The reader and the pointers found through it live in this scope and are gone before the
    // block is loaded below. The values are read in place and not freed here.
    std::unique_ptr<TObjMaker> maker = TObjMaker::CreateOn(block.get(), false);
    PCell border = TComponentSaver::FindValue(*maker, "Border");
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(CellGetType(border), CELL_INT);
    EXPECT_EQ(CellToInt(border), 3);
    PCell image = TComponentSaver::FindValue(*maker, "ImageAddr");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CellGetType(image), kZnImageCellType);
    PCell flags = TComponentSaver::FindValue(*maker, "ModifyFlags");
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(CellGetType(flags), CELL_FLAGS);
    ASSERT_EQ(CellGetDataSize(flags), 1);
    EXPECT_EQ(CellGetData(flags)[0], 0x07);
    PCell style = TComponentSaver::FindValue(*maker, "Style");
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(CellGetType(style), CELL_FLAGS);
    // Style takes two bytes with the low one first, so 9 is stored as 09 00, while the modify
    // flags take a single byte.
    ASSERT_EQ(CellGetDataSize(style), 2);
    EXPECT_EQ(CellGetData(style)[0], 0x09);
    EXPECT_EQ(CellGetData(style)[1], 0x00);
  }

  TZnImageContainer loaded;
  loaded.LoadFromCell(block.get());
  ASSERT_NE(loaded.GetImage(), nullptr);
  EXPECT_EQ(loaded.GetImage()->GetSize(), (TSize{16, 16}));
  EXPECT_EQ(loaded.Style(), 9);
  EXPECT_EQ(loaded.Border(), 3);
  EXPECT_EQ(loaded.ImageName(), "") << "the name text is not stored";

  source.SetModifyFlags(0);
  EXPECT_EQ(source.SaveToCell(), nullptr) << "flags 0 write nothing";
}

TEST_F(ImageContainerTest, ReplacingTheImageFreesTheOldAndReportsIt) {
  TCounted c;
  int imageChanges = 0;
  c.Container.OnImageChanged = [&](TObject*) { ++imageChanges; };
  const int32_t living = Man().LiveImageCount();
  c.Container.SetImageName("grey16");
  c.Container.SetImageName("grey64");
  EXPECT_EQ(Man().LiveImageCount(), living + 1) << "the first image was freed";
  EXPECT_EQ(imageChanges, 2);
  TZnImage* held = c.Container.GetImage();
  // The count is taken here because the two replacements above have already reported; what matters
  // is that it does not move.
  const int before = c.Changes;
  // The container already owns held, so this is a second owner of the same object. SetImage has to
  // recognise the pointer and let go of it without deleting, or the container would keep a dead
  // image.
  c.Container.SetImage(std::unique_ptr<IZnImage>(held));
  EXPECT_EQ(c.Container.GetImage(), held) << "the same object changes nothing";
  EXPECT_EQ(c.Changes, before);
  c.Container.Clear();
  EXPECT_TRUE(c.Container.IsEmpty());
  EXPECT_EQ(Man().LiveImageCount(), living);
}

}  // namespace
}  // namespace zn
