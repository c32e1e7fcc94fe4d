// The caches: slots, locks, reuse and overflow on small limits; the managers; shared and
// rebuilt resized frames; private draws on other threads beside the main thread's.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "controls/images/Cache.h"
#include "controls/images/tests/ImageFixture.h"
#include "controls/platform/Canvas.h"
#include "controls/platform/tests/PixelCheck.h"

namespace zn {
namespace {

// An object that counts its own destruction.
class TCounted : public TObject {
 public:
  TCounted(int32_t key, int32_t* freed) : Key(key), freed_(freed) {}
  ~TCounted() override { ++*freed_; }
  int32_t Key;

 private:
  int32_t* freed_;
};

class TSmallCache : public TCustomCache {
 public:
  TSmallCache() : TCustomCache(3, 5) {}
  ~TSmallCache() override { Clear(); }

 protected:
  void FreeObject(TCacheSlot& slot) override { delete slot.Object; }
  bool Match(TObject* object, const void* key) override {
    return static_cast<TCounted*>(object)->Key == *static_cast<const int32_t*>(key);
  }
};

TEST(CustomCache, ReusesTheOldestUnlockedSlotThenGrowsToTheHardLimit) {
  int32_t freed = 0;
  TSmallCache cache;
  std::vector<int32_t> slots;
  for (int32_t k = 1; k <= 3; ++k) slots.push_back(cache.Add(new TCounted(k, &freed)));
  EXPECT_EQ(slots, (std::vector<int32_t>{1, 2, 3}));
  // Slot 2 alone is unlocked: the next object takes it and the old one is freed.
  int32_t two = 2;
  cache.Release(two);
  EXPECT_EQ(two, 0);
  EXPECT_EQ(cache.Add(new TCounted(4, &freed)), 2);
  EXPECT_EQ(freed, 1);
  int32_t key = 2;
  EXPECT_EQ(cache.Find(&key), 0);
  key = 4;
  EXPECT_EQ(cache.Find(&key), 2);
  // Slot 2 is now the newest: with 1 and 2 unlocked, 1 is the oldest.
  int32_t s1 = 1, s2 = 2;
  cache.Release(s2);
  cache.Release(s1);
  EXPECT_EQ(cache.Add(new TCounted(5, &freed)), 1);
  EXPECT_EQ(cache.Add(new TCounted(6, &freed)), 2);
  EXPECT_EQ(freed, 3);
  // Every slot locked: new slots up to 5, then the overflow.
  EXPECT_EQ(cache.Add(new TCounted(7, &freed)), 4);
  EXPECT_EQ(cache.Add(new TCounted(8, &freed)), 5);
  auto* refused = new TCounted(9, &freed);
  EXPECT_EQ(test::ErrorOf([&] { cache.Add(refused); }),
            "Не удалось разместить данные / Переполнение КЭШ объектов"_cp);
  delete refused;
  EXPECT_EQ(cache.SlotCount(), 5);
  EXPECT_EQ(cache.UsedCount(), 5);
  EXPECT_EQ(cache.LockCount(), 5);
  key = 7;
  EXPECT_EQ(cache.FindAndLock(&key), 4);
  EXPECT_TRUE(cache.IsShared(4));
  EXPECT_EQ(cache.LockCount(), 6);
  freed = 0;
}

TEST(CustomCache, RefusesBadSlotsAndASecondRelease) {
  int32_t freed = 0;
  {
    TSmallCache cache;
    int32_t slot = cache.Add(new TCounted(1, &freed));
    int32_t copy = slot;
    cache.Release(slot);
    EXPECT_EQ(test::ErrorOf([&] { cache.Release(copy); }), "Счетчик объекта уже равен 0"_cp);
    EXPECT_EQ(test::ErrorOf([&] { cache.CheckSlot(0); }), "Некорректный ID=0"_cp);
    EXPECT_EQ(test::ErrorOf([&] { cache.GetObject(2, false); }), "Некорректный ID=2"_cp);
    EXPECT_EQ(cache.Slot(0).LockCount, 0);
  }
  EXPECT_EQ(freed, 1) << "the cache frees its objects";
}

using test::ImageTest;

TEST_F(ImageTest, TheManagersAndStorePlacesAreSingle) {
  EXPECT_EQ(test::ErrorOfClass<EZnImage>([] { TImageSourceMan second; }),
            "ImageSourceMan уже создан"_cp);
  EXPECT_EQ(test::ErrorOfClass<EZnImage>([] { TImageModifyMan second; }),
            "ImageModifyMan уже создан"_cp);
  EXPECT_EQ(test::ErrorOfClass<EZnImage>([&] {
              Man().RegisterStore(std::make_unique<TImageRegStore>("x", "X", "x"), 2);
            }),
            "Хранилище с заданным индексом уже зарегистрировано"_cp);
  // A place beyond the list is made, leaving the places between empty.
  Man().RegisterStore(std::make_unique<TImageRegStore>("Пятое"_cp, "Fifth", "five"), 5);
  EXPECT_EQ(Man().StoreCount(), 5);
  EXPECT_EQ(Man().Stores(4), nullptr);
  EXPECT_EQ(Man().Stores(5)->GetName(), "Пятое"_cp);
  EXPECT_EQ(Man().StoreIndexByPrefix("five"), 5);
  EXPECT_EQ(Man().Stores(6), nullptr);
  EXPECT_EQ(Man().Stores(0), nullptr);
}

TEST_F(ImageTest, LayersShareDecodedPicturesAndResizedFrames) {
  TCellPtr cell(test::SolidCell(8, 8, 0xFF336699u));
  Put(2, "pic", cell.get());
  TZnImage a, b;
  a.SetName("pic", 2);
  b.SetName("pic", 2);
  TModifyCache& modified = Man().ModifyCache();
  TPixelSurface s = testing::MakeSurface(40, 40);
  TCanvas canvas(s);
  a.Draw(canvas, TRect{0, 0, 16, 16});
  b.Draw(canvas, TRect{20, 0, 36, 16});
  EXPECT_EQ(a.BasePart().SourceRecord(), b.BasePart().SourceRecord());
  EXPECT_EQ(a.BasePart().Variant(0), b.BasePart().Variant(0));
  EXPECT_EQ(modified.UsedCount(), 1);
  EXPECT_EQ(modified.LockCount(), 2);
  // One of them at another size gets a record of its own; the shared one stays.
  TModifyRec* shared = b.BasePart().Variant(0);
  a.Draw(canvas, TRect{0, 20, 20, 40});
  EXPECT_NE(a.BasePart().Variant(0), shared);
  EXPECT_EQ(b.BasePart().Variant(0), shared);
  EXPECT_EQ(shared->Request[ekSize], (TImageEffect{16, 16}));
  EXPECT_EQ(a.BasePart().Variant(0)->Bitmap->Width(), 20);
  EXPECT_EQ(modified.UsedCount(), 2);
  EXPECT_EQ(modified.LockCount(), 2);
  // A layer alone with its record has it rebuilt in place.
  TModifyRec* own = a.BasePart().Variant(0);
  a.Draw(canvas, TRect{0, 20, 12, 30});
  EXPECT_EQ(a.BasePart().Variant(0), own);
  EXPECT_EQ(own->Request[ekSize], (TImageEffect{12, 10}));
  EXPECT_EQ(own->Bitmap->Height(), 10);
  EXPECT_EQ(modified.UsedCount(), 2);
  // Drawing at the natural size lets the variants go; the picture stays locked by both.
  a.DrawAt(canvas, TPoint{0, 0});
  EXPECT_EQ(a.BasePart().Variant(0), nullptr);
  EXPECT_EQ(modified.LockCount(), 1);
  EXPECT_EQ(Man().SourceCache().Slot(a.BasePart().SourceRecord()->Slot - 1).LockCount, 2);
  EXPECT_GT(Man().SourceCache().MemorySize(), 8 * 8 * 4);
}

TEST_F(ImageTest, LiveImagesAreCounted) {
  const int32_t before = Man().LiveImageCount();
  {
    TZnImage a;
    auto b = TZnImage::CreateByName("res>ok", 2);
    EXPECT_EQ(Man().LiveImageCount(), before + 2);
  }
  EXPECT_EQ(Man().LiveImageCount(), before);
}

TEST_F(ImageTest, PrivateDrawsOnOtherThreadsBesideTheMainThreadsDraws) {
  // Pictures of the registry store, drawn at their size and as composites (which resize),
  // by four threads on their own images and by the main thread.
  for (int32_t i = 0; i < 4; ++i) {
    TCellPtr cell(test::MakePicture(8, 8, 2, kPictureAlpha, [i](int32_t f, int32_t x, int32_t y) {
                    return 0xFF000000u | static_cast<uint32_t>((i * 40) << 16 | (f * 90) << 8 | (x + y));
                  })->SaveToCell());
    Put(2, "p" + std::to_string(i), cell.get());
  }
  auto expected = [](int32_t i, int32_t f) {
    return static_cast<TColor>((0) | ((f * 90) << 8) | ((i * 40)));
  };
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int32_t round = 0; round < 50; ++round) {
        const int32_t i = (t + round) % 4;
        TZnImage single;
        single.SetName("p" + std::to_string(i), 2);
        single.BasePart().SetFrame(round % 2);
        TZnImage composite;
        composite.SetName("p" + std::to_string(i) + "::p" + std::to_string((i + 1) % 4), 2);
        composite.SetNominalSize(16, 16);
        TPixelSurface s = testing::MakeSurface(24, 24);
        TCanvas canvas(s);
        single.DrawAtPrivate(canvas, TPoint{0, 0});
        composite.DrawAtPrivate(canvas, TPoint{4, 4});
        if (testing::PixelAt(s, 0, 0) != expected(i, round % 2)) ++wrong;
        if (testing::PixelAt(s, 22, 22) != 0xFFFFFF) ++wrong;
        if (testing::PixelAt(s, 12, 12) == 0xFFFFFF) ++wrong;
      }
    });
  }
  for (int32_t round = 0; round < 50; ++round) {
    TZnImage image;
    image.SetName("p" + std::to_string(round % 4), 2);
    TPixelSurface s = testing::MakeSurface(30, 30);
    TCanvas canvas(s);
    image.Draw(canvas, TRect{0, 0, 10 + round % 7, 10});
    image.DrawAt(canvas, TPoint{12, 12});
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zn
