// Layered images: names, the layered-image and address cells, ".zni" files, held-cell
// keys, frames and animation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/images/tests/ImageFixture.h"
#include "foundation/ExtCells.h"
#include "foundation/tests/RecordingLogFixture.h"

namespace zn {
namespace {

using test::ImageTest;

// A flat copy of what identifies a part, so that a whole image can be compared with a literal list
// in one expectation.
struct TPartSeen {
  int32_t Store;
  std::string Path;
  TRect Rect;
  friend bool operator==(const TPartSeen&, const TPartSeen&) = default;
};
// Found by googletest through the argument's namespace; without it a failed comparison would print
// raw bytes.
void PrintTo(const TPartSeen& p, std::ostream* os) {
  *os << p.Store << ":" << p.Path << " (" << p.Rect.Left << "," << p.Rect.Top << ","
      << p.Rect.Right << "," << p.Rect.Bottom << ")";
}

// Reads addresses and rectangles only, so the names under test need not exist in a store.
std::vector<TPartSeen> PartsOf(TZnImage& image) {
  std::vector<TPartSeen> seen;
  for (int32_t i = 0; i < image.PartCount(); ++i) {
    const TZnImageSource s = image.Part(i).GetSource();
    seen.push_back({s.Address.StoreIndex, s.Address.Path, image.Part(i).GetRect()});
  }
  return seen;
}

// A name is split at colons and the position of a piece chooses its rectangle: 0 the full area, 1
// the centre, 2 the upper left, 3 the upper right, 4 the lower right, 5 the lower left, and 6 the
// full area again. Empty pieces make no part but still count as positions. In "a:::b", for
// example, "b" is at position 3 and gets 400 to 1000 across and 0 to 600 down.
TEST_F(ImageTest, NamesPlaceTheirPiecesByPosition) {
  const TRect full{0, 0, 1000, 1000};
  struct Case {
    const char* name;
    std::vector<TPartSeen> parts;
  };
  // Parts do not simply follow the text: in "a:b:c" the centre piece "b" comes after the corner
  // piece "c". A change to that order changes which picture lies on top.
  const Case cases[] = {
      {"res>help", {{1, "help", full}}},
      {"a:b", {{2, "a", full}, {2, "b", {200, 200, 800, 800}}}},
      {"a:::b", {{2, "a", full}, {2, "b", {400, 0, 1000, 600}}}},
      {":a", {{2, "a", {200, 200, 800, 800}}}},
      {"a:b:c", {{2, "a", full}, {2, "c", {0, 0, 600, 600}}, {2, "b", {200, 200, 800, 800}}}},
      {":::image::image", {{2, "image", {400, 0, 1000, 600}}, {2, "image", {0, 400, 600, 1000}}}},
      {"a::::b:c:d", {{2, "a", full}, {2, "b", {400, 400, 1000, 1000}}, {2, "c", {0, 400, 600, 1000}},
                      {2, "d", full}}},
      {"col>x\\y", {{3, "x\\y", full}}},
      {"", {}},
      {"::", {}},
  };
  for (const Case& c : cases) {
    TZnImage image;
    image.SetName(c.name, kDefaultImageStore);
    EXPECT_EQ(PartsOf(image), c.parts) << c.name;
  }
  // A name adds to the parts there are.
  TZnImage image;
  // SetName does not clear, so code that wants to replace a picture by name has to start from an
  // image without parts.
  image.SetName("a", 2);
  image.SetName("res>ok", 2);
  EXPECT_EQ(PartsOf(image), (std::vector<TPartSeen>{{2, "a", full}, {1, "ok", full}}));
}

// A prefix that is not known raises even though a default store is given; it does not fall back to
// store 2. "SYS" fails because the comparison heeds letter case, unlike the picture lookup in the
// resource store.
TEST_F(ImageTest, AnUnknownPrefixIsRefusedAndPrefixesCompareExactly) {
  for (const char* name : {"zz>x", "SYS>x"}) {
    TZnImage image;
    EXPECT_EQ(test::ErrorOfClass<EZnImage>([&] { image.SetName(name, 2); }),
              "Неверный префикс хранилища в имени \""_cp + name + "\"")
        << name;
  }
  EXPECT_EQ(Man().StoreIndexByPrefix("res"), 1);
  EXPECT_EQ(Man().StoreIndexByPrefix("sys"), 2);
  EXPECT_EQ(Man().StoreIndexByPrefix("col"), 3);
  // Index 0 stands for no match, which works because the stores are counted from 1.
  EXPECT_EQ(Man().StoreIndexByPrefix("SYS"), 0);
  EXPECT_EQ(Man().StoreIndexByPrefix(""), 0);
}

// Records log lines around the whole life of the fixture.
class LoggedImageTest : public ImageTest {
 protected:
  void SetUp() override {
    // The recorder starts before the base set-up and stops after the base tear-down, so lines
    // logged by either are seen as well. The system log is opened last because its file path comes
    // from the fixture.
    rec_.Start();
    ImageTest::SetUp();
    InitSysLog(0, Path("images.log"), "");
  }
  void TearDown() override {
    ImageTest::TearDown();
    rec_.Stop();
  }
  test::LogRecorder rec_;
};

// A picture that cannot be opened must not raise from a size query or be tried again on each use.
// The failure is kept under its address as an empty picture, which later images with that address
// share.
TEST_F(LoggedImageTest, AFailingAddressLogsOnceAndIsCachedAsAnEmptyPicture) {
  // A bare path taken in a default store that does not exist.
  TZnImage image;
  // Store 7 is accepted when the name is set, since a bare path has no prefix to check. The
  // failure appears when the picture is needed.
  image.SetName("x", 7);
  EXPECT_EQ(image.GetSize(), (TSize{0, 0}));
  TZnImage again;
  again.SetName("x", 7);
  EXPECT_EQ(again.BasePart().GetInfo(), TZnImageHeader{});
  // The same record for both images is what keeps the second query from opening the address, and
  // logging, again.
  EXPECT_EQ(image.BasePart().SourceRecord(), again.BasePart().SourceRecord());
  // A store that has no such folder.
  TZnImage missing;
  missing.SetName("sys>none\\x", 2);
  missing.GetSize();
  // Two lines for two addresses, although "x" was asked for by two images. The text gives the
  // store's name before the path, and that name is empty for store 7.
  EXPECT_EQ(rec_.Lines("ImageMan"),
            (std::vector<std::string>{"Open: Не удалось загрузить изображение \": x\""_cp,
                                      "Open: Не удалось загрузить изображение \"Системные иконы: none\\x\""_cp}));
}

// The size query is what adds the empty base part, so PartCount can change after a call that looks
// like a plain read.
TEST_F(ImageTest, AnImageWithoutPartsHasSizeZeroAndThenOneEmptyPart) {
  TZnImage image;
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_EQ(image.GetSize(), (TSize{0, 0}));
  EXPECT_EQ(image.PartCount(), 1);
  EXPECT_TRUE(image.BasePart().IsEmpty());
  TZnImage named;
  named.SetName("res>help", 2);
  // With one part the picture's own size counts. The second SetName below adds a part, and from
  // then on the nominal size of 30 x 20 is the answer.
  EXPECT_EQ(named.GetSize(), (TSize{64, 64}));
  named.SetName("res>ok", 2);
  named.SetNominalSize(30, 20);
  EXPECT_EQ(named.GetSize(), (TSize{30, 20})) << "a composite image has its nominal size";
}

// Pins the byte layout: four 32-bit fields (1, width 0x20 = 32, height 0x10 = 16, part count 2),
// then for each part a rectangle of four 32-bit values and a complete picture cell with its own
// header. 0x3E8 is 1000, the full extent of a rectangle.
TEST_F(ImageTest, ALayeredImageCellHoldsEveryPartsRectangleAndPictureCell) {
  TCellPtr picture(test::SolidCell(3, 2, 0xFF112233u, kPictureAlpha));
  TZnImage image;
  image.SetNominalSize(32, 16);
  image.BasePart().SetSourceCell(picture.get());
  image.AddPart().SetRect(TRect{0, 0, 1000, 1000});
  TCellPtr cell(image.SaveToCell());
  ASSERT_EQ(CellGetType(cell.get()), kLayeredImageCellType);
  std::vector<uint8_t> want = test::HexBytes(
      "01000000 20000000 10000000 02000000 00000000 00000000 E8030000 E8030000");
  const std::vector<uint8_t> p = test::CellBytes(picture.get());
  want.insert(want.end(), p.begin(), p.end());
  // A part without a picture still writes a cell header, with type 4 in the high byte and size 0,
  // so the reader finds a cell after each rectangle.
  const std::vector<uint8_t> second =
      test::HexBytes("00000000 00000000 E8030000 E8030000 04000000");
  want.insert(want.end(), second.begin(), second.end());
  const std::vector<uint8_t> bytes = test::CellBytes(cell.get());
  // The first four bytes are the outer cell's own header and are left out of the comparison.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()), want);

  TZnImage back;
  back.LoadFromCell(cell.get());
  ASSERT_EQ(back.PartCount(), 2);
  EXPECT_EQ(back.NominalWidth(), 32);
  EXPECT_EQ(back.NominalHeight(), 16);
  EXPECT_EQ(back.Part(0).GetInfo().Width, 3);
  EXPECT_TRUE(back.Part(1).IsEmpty());
  EXPECT_EQ(back.Part(1).GetInfo(), TZnImageHeader{});

  // As a ".zni" file the cell is written and read back byte for byte.
  CellSaveToFile(cell.get(), Path("image.zni"));
  TCellPtr file(CellLoadFromFile(Path("image.zni")));
  EXPECT_EQ(test::CellBytes(file.get()), test::CellBytes(cell.get()));
}

// Saving must not unpack and repack a stored picture. The version field is set to 0x201 as a
// marker: a freshly packed picture would carry 0x202, so equal bytes prove a plain copy. The check
// value stays valid because it covers the pixel data, not the header.
TEST_F(ImageTest, APartOfAStoreWritesTheStoresCellAsStored) {
  TCellPtr old(test::SolidCell(2, 2, 0xFF00FF00u));
  PutI32(CellGetData(old.get()) + 4, 0x201);
  Put(2, "old", old.get());
  TZnImage image;
  image.SetName("old", 2);
  TCellPtr cell(image.SaveToCell());
  const std::vector<uint8_t> bytes = test::CellBytes(cell.get());
  const std::vector<uint8_t> stored = test::CellBytes(old.get());
  // The stored cell begins at 36: 4 bytes of cell header, 16 of image fields and 16 of rectangle.
  ASSERT_EQ(bytes.size(), 4 + 16 + 16 + stored.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 36, bytes.end()), stored);
}

// LoadFromCell chooses by cell type, and the kinds treat existing parts differently: an address
// replaces the base part's picture, while a picture cell clears the image down to one part.
TEST_F(ImageTest, TheOtherCellKinds) {
  // An address cell names the base part's picture; the other parts stay.
  std::vector<uint8_t> address = test::HexBytes("01 00 00 00");
  for (char c : std::string("help")) address.push_back(static_cast<uint8_t>(c));
  address.push_back(0);
  // An address cell has type 14 and holds a 32-bit store index followed by the path with a closing
  // zero byte.
  TCellPtr addressCell(CellCreate(14, address.data(), static_cast<int32_t>(address.size())));
  TZnImage image;
  image.SetName("a:b", 2);
  image.LoadFromCell(addressCell.get());
  ASSERT_EQ(image.PartCount(), 2);
  EXPECT_EQ(image.Part(0).GetSource().Address, MakeImageAddress(1, "help"));
  EXPECT_EQ(image.Part(1).GetSource().Address, MakeImageAddress(2, "b"));
  // No nominal size was set on this image, so its size is the 64 x 64 of the new base picture
  // although it has two parts.
  EXPECT_EQ(image.GetSize(), (TSize{64, 64}));
  // A null cell reads as an empty address and does not raise.
  EXPECT_EQ(ReadImageAddressCell(nullptr), TZnImageAddress{});

  // A picture cell leaves one base part holding it.
  TCellPtr picture(test::SolidCell(5, 4, 0xFF000000u));
  image.LoadFromCell(picture.get());
  ASSERT_EQ(image.PartCount(), 1);
  EXPECT_EQ(image.GetSize(), (TSize{5, 4}));

  TCellPtr other(CellCreate(5, nullptr, 4));
  EXPECT_EQ(test::ErrorOfClass<EZnImage>([&] { ReadImageAddressCell(other.get()); }),
            "Ячейка не является адресом изображения"_cp);
  EXPECT_EQ(test::ErrorOfClass<EZnImage>([&] { image.LoadFromCell(other.get()); }),
            "Ячейка не является ресурсом изображения"_cp);
  // The refused cell leaves the part loaded before it in place.
  EXPECT_EQ(image.PartCount(), 1);
}

// The cell is read completely before the image takes it over. If parts were replaced during
// reading, a damaged cell would leave a mixture of old and new ones.
TEST_F(ImageTest, ADamagedLayeredImageCellRaisesAndKeepsTheParts) {
  TCellPtr picture(test::SolidCell(2, 2, 0xFF0000FFu));
  TZnImage source;
  source.BasePart().SetSourceCell(picture.get());
  source.AddPart();
  TCellPtr good(source.SaveToCell());
  const std::vector<uint8_t> bytes = test::CellBytes(good.get());
  // Drops the old cell header and lets CellCreate write one that fits the new length, so the
  // damage lies inside the data and not in the outer size.
  auto cellOf = [](std::vector<uint8_t> data) {
    return TCellPtr(CellCreate(13, data.data() + 4, static_cast<int32_t>(data.size() - 4)));
  };
  // Positions count from the start of the cell, header included: 4 + 12 is the part count and 4 +
  // 32 the header of the first part's picture cell.
  auto withI32 = [&](std::size_t at, int32_t v) {
    std::vector<uint8_t> d = bytes;
    PutI32(d.data() + at, v);
    return d;
  };
  struct Case {
    const char* what;
    TCellPtr cell;
    std::string message;
  };
  std::vector<uint8_t> cut = bytes;
  cut.resize(cut.size() - 3);
  // The first case loses three bytes and so leaves one byte of the last part's four-byte cell
  // header. In the part headers the high byte is the type and the rest the size: 0x04000002 claims
  // 2 bytes, less than a header needs, and 0x04FFFFFF claims 16777215, far past the end.
  Case cases[] = {
      {"cut short", cellOf(cut), "Stream read error"},
      {"cut in the header", cellOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 14)),
       "Stream read error"},
      {"more parts than bytes", cellOf(withI32(4 + 12, 1000000)), "Stream read error"},
      {"a negative part count", cellOf(withI32(4 + 12, -1)),
       "Неверное число слоёв изображения: -1"_cp},
      {"a part cell below its header", cellOf(withI32(4 + 32, 0x04000002)),
       "Неверный размер ячейки слоя изображения: 2"_cp},
      {"a part cell past the end", cellOf(withI32(4 + 32, 0x04FFFFFF)), "Stream read error"},
  };
  for (Case& c : cases) {
    TZnImage image;
    // Three parts are loaded first, so a partial takeover would show in the count or in the first
    // path.
    image.SetName("a:b:c", 2);
    EXPECT_EQ(test::Raised([&] { image.LoadFromCell(c.cell.get()); }).Message, c.message) << c.what;
    EXPECT_EQ(image.PartCount(), 3) << c.what;
    EXPECT_EQ(image.Part(0).GetSource().Address.Path, "a") << c.what;
  }
}

// Held pictures are shared through a cache, and the check value alone cannot be its key because it
// says nothing of how the pixels are cut into frames.
TEST_F(ImageTest, HeldCellsAreTheSamePictureOnlyWithTheSameHeader) {
  // One strip as one frame of 2 x 4 and as two frames of 2 x 2: the same pixel data, so the
  // same check value.
  auto colour = [](int32_t f, int32_t x, int32_t y) {
    // Green holds the row in the whole strip. Row 2 of the tall picture is asked for as frame 1,
    // row 0, and both give 1 * 2 + 0 = 2.
    return 0xFF000000u | static_cast<uint32_t>((f * 2 + y) << 8 | x);
  };
  auto tall = test::MakePicture(2, 4, 1, 0, [&](int32_t, int32_t x, int32_t y) {
    return colour(y / 2, x, y % 2);
  });
  TCellPtr one(tall->SaveToCell());
  TCellPtr two(test::MakePicture(2, 2, 2, 0, colour)->SaveToCell());
  // Bytes 34 to 49 hold the check value. Their equality is a precondition: without it, different
  // records would prove nothing about the header.
  ASSERT_EQ(std::vector<uint8_t>(CellGetData(one.get()) + 34, CellGetData(one.get()) + 50),
            std::vector<uint8_t>(CellGetData(two.get()) + 34, CellGetData(two.get()) + 50));
  TZnImage a, b;
  a.BasePart().SetSourceCell(one.get());
  b.BasePart().SetSourceCell(two.get());
  EXPECT_NE(a.BasePart().SourceRecord(), b.BasePart().SourceRecord());
  EXPECT_EQ(a.BasePart().GetInfo().FrameCount, 1);
  EXPECT_EQ(b.BasePart().GetInfo().FrameCount, 2);
  EXPECT_EQ(b.GetSize(), (TSize{2, 2}));
  // The same cell again shares the decoded picture.
  TZnImage c;
  c.BasePart().SetSourceCell(two.get());
  EXPECT_EQ(c.BasePart().SourceRecord(), b.BasePart().SourceRecord());
  // Copies share it too, and keep the frame.
  b.BasePart().SetFrame(1);
  // The frame belongs to the part, not to the shared picture, so a clone has to copy it.
  std::unique_ptr<TZnImage> copy = TZnImage::Clone(&b);
  EXPECT_EQ(copy->BasePart().SourceRecord(), b.BasePart().SourceRecord());
  EXPECT_EQ(copy->BasePart().Frame(), 1);
  EXPECT_EQ(TZnImage::Clone(nullptr), nullptr);
}

// Frame 0 is accepted even without a picture, so a part can be reset at any time. Otherwise the
// number must be below the frame count: with two frames, 1 is the last valid one and 2 is refused.
TEST_F(ImageTest, FramesStayWithinThePicture) {
  TCellPtr two(test::SolidCell(2, 2, 0xFF000000u, 0, 2));
  TZnImage image;
  TImagePart& part = image.BasePart();
  EXPECT_NO_THROW(part.SetFrame(0));
  EXPECT_EQ(test::ErrorOfClass<EZnImage>([&] { part.SetFrame(1); }),
            "Попытка установить недопустимый номер кадра"_cp)
      << "a part without picture has no frames";
  part.SetSourceCell(two.get());
  part.SetFrame(1);
  EXPECT_EQ(part.Frame(), 1);
  for (int32_t bad : {2, -1}) {
    EXPECT_EQ(test::ErrorOfClass<EZnImage>([&] { part.SetFrame(bad); }),
              "Попытка установить недопустимый номер кадра"_cp);
  }
}

// An image of parts whose pictures have the frames, speed and mode given.
struct TAnimated {
  int32_t Frames, Fps;
  uint8_t Mode;
};
// The pixels are all zero, so pictures with equal frame counts differ only in the header, where
// speed and mode are kept. The first AddPart on a new image makes part 0.
std::unique_ptr<TZnImage> AnimatedImage(const std::vector<TAnimated>& parts) {
  auto image = std::make_unique<TZnImage>();
  for (const TAnimated& a : parts) {
    auto p = test::MakePicture(2, 2, a.Frames, 0, [](int32_t, int32_t, int32_t) { return 0u; });
    p->SetFramesPerSecond(a.Fps);
    p->SetAnimationMode(a.Mode);
    TCellPtr cell(p->SaveToCell());
    image->AddPart().SetSourceCell(cell.get());
  }
  return image;
}

// The first entry is the frame before any tick, so n entries take n - 1 ticks.
std::vector<int32_t> Ticks(TZnImage& image, int32_t part, int32_t n) {
  std::vector<int32_t> frames{image.Part(part).Frame()};
  for (int32_t i = 1; i < n; ++i) {
    image.AnimationTick();
    frames.push_back(image.Part(part).Frame());
  }
  return frames;
}

// Going back and forth shows the end frames once per turn: four frames repeat as 0 1 2 3 2 1, a
// cycle of six. A single frame has nowhere to go and stays at 0. With speed 1 the period is 1, so
// each tick is a step.
TEST_F(ImageTest, AnimationRunsForwardOrBackAndForth) {
  struct Case {
    TAnimated picture;
    std::vector<int32_t> frames;
  };
  const Case cases[] = {
      {{2, 1, kAnimateBackAndForth}, {0, 1, 0, 1}},
      {{4, 1, kAnimateBackAndForth}, {0, 1, 2, 3, 2, 1, 0, 1}},
      {{1, 1, kAnimateBackAndForth}, {0, 0, 0}},
      {{3, 1, kAnimateLoop}, {0, 1, 2, 0, 1}},
      {{3, 1, kAnimateNone}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto image = AnimatedImage({c.picture});
    EXPECT_EQ(Ticks(*image, 0, static_cast<int32_t>(c.frames.size())), c.frames)
        << c.picture.Frames << " frames, mode " << int(c.picture.Mode);
  }
}

// One timer serves all parts. The period is the least common multiple of the speeds, and a part
// moves on every period / speed ticks.
TEST_F(ImageTest, SeveralSpeedsShareOnePeriod) {
  auto image = AnimatedImage({{4, 2, kAnimateLoop}, {4, 3, kAnimateLoop}, {4, 5, kAnimateNone}});
  EXPECT_TRUE(image->IsAnimated());
  // The multiple of 2 and 3 is 6. The part with speed 5 does not animate and is left out; counted
  // in, it would make 30. The timer waits 1000 / 6 = 166 whole milliseconds, and part 0 steps
  // every 6 / 2 = 3 ticks.
  EXPECT_EQ(image->FramePeriod(), 6);
  EXPECT_EQ(image->TimerInterval(), 166);
  EXPECT_EQ(Ticks(*image, 0, 7), (std::vector<int32_t>{0, 0, 0, 1, 1, 1, 2}));
  auto again = AnimatedImage({{4, 2, kAnimateLoop}, {4, 3, kAnimateLoop}});
  // The part with speed 3 steps every 6 / 3 = 2 ticks.
  EXPECT_EQ(Ticks(*again, 1, 7), (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 3}));

  // No speed: not animated. Speeds whose common multiple passes 1000: the period stops
  // there, and the timer still waits a millisecond.
  EXPECT_FALSE(AnimatedImage({{2, 0, kAnimateLoop}, {2, -4, kAnimateLoop}})->IsAnimated());
  // Without a usable speed the period is 1 and not 0, so it can serve as a divisor.
  EXPECT_EQ(AnimatedImage({{2, 0, kAnimateLoop}})->FramePeriod(), 1);
  auto many = AnimatedImage({{2, 997, 1}, {2, 991, 1}, {2, 983, 1}, {2, 977, 1}});
  EXPECT_EQ(many->FramePeriod(), 1000);
  EXPECT_EQ(many->TimerInterval(), 1);
  // In whole milliseconds 1000 / 2000 is 0, so the interval needs its lower bound of 1.
  EXPECT_EQ(AnimatedImage({{2, 2000, 1}})->TimerInterval(), 1);
}

}  // namespace
}  // namespace zn
