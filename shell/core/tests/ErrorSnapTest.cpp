// Error snapshots taken by the shell: the order and the failures of CreateSnapshot, and the
// screen shot of the headless screen with the arrow at the pointer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/platform/HeadlessBackend.h"
#include "controls/platform/WindowLayer.h"
#include "foundation/Cells.h"
#include "foundation/Errors.h"
#include "foundation/platform/Cp1251.h"
#include "foundation/platform/DateUtils.h"
#include "foundation/platform/FileSystem.h"
#include "foundation/platform/MainLoop.h"
#include "foundation/platform/SysUtils.h"
#include "shell/core/ErrorSnap.h"
#include "shell/core/ScreenShots.h"
#include "store/blobs/ImageCodecs.h"

namespace zn::testing {
namespace {

// Eight seconds past ten: of the log lines written in SetUp, the one 7 seconds back is cut off,
// while those 3 and 1 seconds back stay.
const TDateTime kSnapTime = EncodeDate(2024, 3, 1) + EncodeTime(10, 0, 8, 0);

class CreateSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = CreatePrivateTempFile("", "snaplog", "");
    std::ofstream out(ToOsPath(log_), std::ios::binary | std::ios::trunc);
    out << "[1] 10:00:01 old\n[1] 10:00:05 kept\n[1] 10:00:07 last\n";
    // The clock is shared by the whole process, so the former one is kept for TearDown to put
    // back.
    formerClock_ = SetSnapshotClock([] { return kSnapTime; });
  }
  void TearDown() override {
    SetSnapshotClock(formerClock_);
    // The grabbers set by the tests capture their locals by reference and must not outlive them.
    SetScreenGrabber(nullptr);
    DeleteFile(log_);
  }

  // A cell of one byte stands for a picture; its value tells which grab made it.
  static PCell Picture(uint8_t byte) { return CellCreate(CELL_NONE, &byte, 1); }
  // The separator line that comes before the log lines: zero number and time, then 88 equals
  // signs, with each break written as \n\r. The lines themselves keep their plain \n, and the last
  // one has no break after it.
  static std::string Tail(const std::string& lines) {
    return "\n\rClient [0] 00:00:00 : " + std::string(88, '=') + "\n\r" + lines;
  }

  std::string log_;
  TSnapshotClock formerClock_;
};

TEST_F(CreateSnapshotTest, TheTimeComesFirstThenTheLogTailThenTheScreen) {
  TErrorSnap snap;
  snap.Text = "boom";
  std::string textAtGrab;
  SetScreenGrabber([&] {
    // Copies the text at the moment of the grab; that it already holds the tail proves the order
    // of the steps.
    textAtGrab = snap.Text;
    return Picture(42);
  });
  CreateSnapshot(snap, "Ошибка"_cp, log_, "Client");
  EXPECT_EQ(snap.Caption, "Ошибка"_cp);
  EXPECT_EQ(snap.Time, kSnapTime);
  const std::string expected = "boom" + Tail("[1] 10:00:05 kept\n[1] 10:00:07 last");
  EXPECT_EQ(snap.Text, expected) << "the tail is cut by the injected time";
  EXPECT_EQ(textAtGrab, expected) << "the screen is taken after the log";
  ASSERT_NE(snap.Image(), nullptr);
  EXPECT_EQ(*static_cast<const uint8_t*>(CellGetData(snap.Image())), 42);
}

TEST_F(CreateSnapshotTest, AMissingLogOrAFailedScreenLeavesOnlyThatPartOut) {
  struct Case {
    const char* what;
    bool logThere;
    bool grabFails;
  };
  // The fourth combination, log present and grab working, is the test above.
  const Case cases[] = {
      {"no log file", false, false},
      {"the screen grab fails", true, true},
      {"both", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TErrorSnap snap;
    snap.Text = "boom";
    snap.SetImage(Picture(1));  // a picture of before goes in any case
    SetScreenGrabber([&]() -> PCell {
      // The error is thrown inside the grabber, so CreateSnapshot itself has to catch it and go
      // on.
      if (c.grabFails) RaiseError("no screen");
      return Picture(2);
    });
    // No file is ever made under this name.
    const std::string file = c.logThere ? log_ : log_ + ".missing";
    EXPECT_NO_THROW(CreateSnapshot(snap, "Ошибка"_cp, file, "Client"));
    EXPECT_EQ(snap.Time, kSnapTime);
    // Without a log not even the separator line is added: the text stays exactly as it was.
    EXPECT_EQ(snap.Text, c.logThere ? "boom" + Tail("[1] 10:00:05 kept\n[1] 10:00:07 last") : "boom");
    if (c.grabFails) {
      // Null, not the picture with byte 1: the old one is dropped even though no new one came.
      EXPECT_EQ(snap.Image(), nullptr);
    } else {
      ASSERT_NE(snap.Image(), nullptr);
      EXPECT_EQ(*static_cast<const uint8_t*>(CellGetData(snap.Image())), 2);
    }
  }
}

TEST_F(CreateSnapshotTest, TakeScreenReplacesThePicture) {
  TErrorSnap snap;
  snap.SetImage(Picture(1));
  uint8_t next = 5;
  // Hands out 5 and then 6, so the final check tells the second grab from both the first and the
  // picture set by hand.
  SetScreenGrabber([&] { return Picture(next++); });
  TakeScreen(snap);
  TakeScreen(snap);
  ASSERT_NE(snap.Image(), nullptr);
  EXPECT_EQ(*static_cast<const uint8_t*>(CellGetData(snap.Image())), 6);
}

// The headless screen 640 x 480 with no window: the desktop colour all over.
class ScreenShotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<THeadlessBackend>();
    // The window layer takes ownership in the next line; this plain pointer holds good until
    // TearDown finalises the layer.
    backend_ = backend.get();
    InitializeWindowLayer(std::move(backend));
    backend_->SetScreen(TRect{0, 0, 640, 480}, TRect{0, 0, 640, 440});
    backend_->QueueMouseMove(TPoint{100, 100});
    // The move is only queued above; the loop has to process it before the pointer stands at 100,
    // 100.
    MainLoop().ProcessMessages();
  }
  void TearDown() override { FinalizeWindowLayer(); }

  THeadlessBackend* backend_ = nullptr;
};

// The largest difference of one channel between two pixels.
int32_t ChannelDistance(const TDecodedImage& image, int32_t x, int32_t y, const uint8_t* other) {
  // Four bytes a pixel, of which the first three are compared; the alpha byte is left out.
  const uint8_t* p = image.Surface.Row(y) + x * 4;
  int32_t most = 0;
  for (int32_t i = 0; i < 3; ++i) most = std::max(most, std::abs(p[i] - other[i]));
  return most;
}

TEST_F(ScreenShotTest, TheShotIsTheScreenWithTheArrowAtThePointerAsAJpegOfQuality60) {
  TCellPtr cell(TakeScreenShot());
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(CellGetType(cell.get()), CELL_NONE);
  const auto* bytes = static_cast<const uint8_t*>(CellGetData(cell.get()));
  const auto size = static_cast<size_t>(CellGetDataSize(cell.get()));
  // Encoding the surface the grabber still holds must give the same bytes, which pins down both
  // the pixels and the quality of 60.
  const std::vector<uint8_t> again = EncodeJpeg(ScreenShot().Surface(), 60);
  EXPECT_TRUE(std::vector<uint8_t>(bytes, bytes + size) == again);

  const TDecodedImage image = DecodeJpeg(bytes, size);
  ASSERT_EQ(image.Surface.Width, 640);
  ASSERT_EQ(image.Surface.Height, 480);
  const TPixelSurface screen = backend_->ScreenSnapshot();
  // The first pixel of row 300, far below the arrow, serves as the reference colour for every
  // point.
  const uint8_t* background = screen.Row(300);
  const TArrowCursor& arrow = StandardArrow();
  // Points of the white fill (the desktop is black, as the outline).
  for (const TPoint inside : {TPoint{1, 2}, TPoint{2, 6}, TPoint{3, 9}, TPoint{1, 12}}) {
    SCOPED_TRACE(inside.Y);
    // Makes sure the point is fill in the mask before its colour is judged.
    ASSERT_EQ(arrow.Mask[inside.Y * arrow.Width + inside.X], 2);
    // The hot spot lies on the pointer, so a mask point is shifted by 100 less the hot spot. The
    // margin of 8 allows for the losses of JPEG.
    EXPECT_GT(ChannelDistance(image, 100 - arrow.HotSpot.X + inside.X, 100 - arrow.HotSpot.Y + inside.Y,
                              background), 8);
  }
  // These points lie 40 or 60 pixels from the pointer, clear of the arrow.
  for (const TPoint away : {TPoint{60, 100}, TPoint{140, 100}, TPoint{100, 60}, TPoint{100, 160}}) {
    SCOPED_TRACE(away.X * 1000 + away.Y);
    EXPECT_LE(ChannelDistance(image, away.X, away.Y, background), 8);
  }
  const char* folder = std::getenv("ZN_GUI_DUMP");
  // The picture is written out for viewing only when the variable names a folder; no check depends
  // on it.
  if (folder != nullptr && *folder != 0) {
    std::ofstream out(std::string(folder) + "/screenshot.jpg", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  }
}

TEST_F(ScreenShotTest, TheGrabberKeepsItsSurfaceBetweenShots) {
  ScreenShot().Grab();
  // The same data address after a second grab shows that the pixel buffer was reused, not
  // allocated again.
  const uint8_t* first = ScreenShot().Surface().Pixels.data();
  ScreenShot().Grab();
  EXPECT_EQ(ScreenShot().Surface().Pixels.data(), first);
}

}  // namespace
}  // namespace zn::testing
