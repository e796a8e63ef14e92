/*
 * Checks the lifetime, size and failure behaviour of UIBitmap against a fake graphics context that
 * counts live native bitmaps, releases and saves. Bitmaps are made from pixels, files, memory or a
 * name, and are held by a shared_ptr or by a UIBitmapHolder, which also keeps bounds. Sizes are in
 * units of 1/96 inch, so they depend on the DPI of each axis. A native bitmap lives until its last
 * user lets go, and the live count makes a leak or an early release visible.
 */
#include "ui/core/rendering/ui_bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kit/fake_graphics_context.h"
#include "ui/core/rendering/ui_bitmap_holder.h"

namespace {

using uitest::FakeGraphicsContext;
using uitest::ScopedGraphicsContext;

struct BitmapFixture : ::testing::Test {
  FakeGraphicsContext context;
  // Declared after context and so destroyed before it, which keeps the pointer it was given valid
  // for its whole life.
  ScopedGraphicsContext scope{&context};
};

TEST_F(BitmapFixture, CreateFromPixelsCopiesRowsAndSizesByDpi) {
  // Two rows of 2 pixels with 4 bytes of row padding: only the pixels are copied.
  const uint32_t rows[] = {0x11, 0x22, 0xdead, 0x33, 0x44, 0xbeef};
  std::shared_ptr<UIBitmap> bitmap;
  ASSERT_TRUE(UIBitmap::createFromPixels(bitmap, 2, 2, 12, rows, 192.0f, 96.0f));
  ASSERT_TRUE(UIBitmap::isValid(bitmap));
  EXPECT_EQ(bitmap->getOwner(), &context);
  // 2 pixels at 192 DPI are 2 * 96 / 192 = 1 unit wide; 2 pixels at 96 DPI are 2 units high.
  EXPECT_EQ(bitmap->getSize(), (UISize{1.0f, 2.0f}));
  const auto* pixels = FakeGraphicsContext::bitmapOf(bitmap->getHandle());
  EXPECT_EQ(pixels->pixels, (std::vector<uint32_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(context.liveCount(), 1u);

  std::shared_ptr<UIBitmap> second = bitmap;
  // Drops one of two references; the native bitmap goes with the second, in a single release call.
  UIBitmap::reset(bitmap);
  EXPECT_FALSE(UIBitmap::isValid(bitmap));
  EXPECT_EQ(context.liveCount(), 1u);
  second.reset();
  EXPECT_EQ(context.liveCount(), 0u);
  EXPECT_EQ(context.releaseCalls(), 1u);
}

TEST_F(BitmapFixture, HolderBoundsFollowTheDipSize) {
  std::vector<uint32_t> pixels(400 * 200);
  UIBitmapHolder holder;
  // The stride is 400 pixels * 4 bytes = 1600, and 192 DPI halves both sides to 200 by 100.
  ASSERT_TRUE(UIBitmap::createFromPixels(holder, 400, 200, 1600, pixels.data(), 192.0f, 192.0f));
  EXPECT_EQ(holder.bounds, (UIRect{0, 0, 200, 100}));
  UIBitmap::reset(holder);
  EXPECT_FALSE(UIBitmap::isValid(holder));
  EXPECT_EQ(holder.bounds, UIRect{});
  EXPECT_EQ(context.liveCount(), 0u);
}

TEST_F(BitmapFixture, FailuresLeaveTheResultEmpty) {
  const uint32_t pixel = 0xff0000ff;
  std::shared_ptr<UIBitmap> bitmap;
  ASSERT_TRUE(UIBitmap::createFromPixels(bitmap, 1, 1, 4, &pixel, 96, 96));

  context.failCreation(true);
  // The variable held a good bitmap before this call. A failed creation clears it and releases the
  // old picture instead of leaving it in place.
  EXPECT_FALSE(UIBitmap::createFromPixels(bitmap, 1, 1, 4, &pixel, 96, 96));
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_EQ(context.liveCount(), 0u);

  UIBitmapHolder holder;
  UIBitmap::assign(holder, UIBitmap::create());
  EXPECT_FALSE(UIBitmap::load(holder, u"missing.png", nullptr));
  EXPECT_FALSE(UIBitmap::isValid(holder));
  EXPECT_EQ(holder.bounds, UIRect{});
  const uint8_t truncated[10] = {4, 0, 0, 0, 4, 0, 0, 0};
  EXPECT_FALSE(UIBitmap::loadFromMemory(holder, truncated, sizeof(truncated), 0));
  EXPECT_FALSE(UIBitmap::isValid(holder));
}

// Uses no fixture, since the fixture would install a context. Creation fails here and also drops
// the empty bitmap put in beforehand.
TEST(Bitmap, WithoutAGraphicsContextNothingIsMade) {
  ScopedGraphicsContext none(nullptr);
  const uint32_t pixel = 0;
  std::shared_ptr<UIBitmap> bitmap = UIBitmap::create();
  EXPECT_FALSE(UIBitmap::createFromPixels(bitmap, 1, 1, 4, &pixel, 96, 96));
  EXPECT_EQ(bitmap, nullptr);
  UIBitmapHolder holder;
  EXPECT_FALSE(UIBitmap::loadNamed(holder, u"icon", 1));
}

TEST_F(BitmapFixture, NamedImagesAreSharedUntilTheLastHolderLetsGo) {
  context.addFile(u"icon@100.png", 64, 64, 96.0f);
  UIBitmapHolder first;
  UIBitmapHolder second;
  ASSERT_TRUE(UIBitmap::loadNamed(first, u"icon", 1));
  ASSERT_TRUE(UIBitmap::loadNamed(second, u"icon", 1));
  // Each holder gets its own UIBitmap, but both wrap the same native handle, so the file is live
  // only once.
  EXPECT_NE(first.bitmap, second.bitmap);
  EXPECT_EQ(first.bitmap->getHandle(), second.bitmap->getHandle());
  EXPECT_EQ(context.liveCount(), 1u);
  UIBitmap::reset(first);
  EXPECT_EQ(context.liveCount(), 1u);
  UIBitmap::reset(second);
  EXPECT_EQ(context.liveCount(), 0u);
}

TEST_F(BitmapFixture, LoadSizesByTheFileDpiAndUpdateDipSizeRecomputesIt) {
  context.addFile(u"/p/wide.png", 400, 200, 192.0f);
  UIBitmapHolder holder;
  ASSERT_TRUE(UIBitmap::load(holder, u"/p/wide.png", nullptr));
  EXPECT_EQ(holder.bounds, (UIRect{0, 0, 200, 100}));
  const float dpi[2] = {96.0f, 48.0f};
  holder.bitmap->updateDipSize(dpi);
  // The pixels stay 400 by 200; only the DPI changes: 400 * 96 / 96 = 400 and 200 * 96 / 48 = 400.
  EXPECT_EQ(holder.bitmap->getSize(), (UISize{400, 400}));
}

TEST_F(BitmapFixture, SaveNeedsABitmap) {
  UIBitmapHolder empty = UIBitmap::makeEmpty();
  EXPECT_FALSE(UIBitmap::save(empty, nullptr, 1));
  // The save of an empty holder is refused before the context counts one.
  EXPECT_EQ(context.savedCount(), 0);

  const uint8_t image[12] = {1, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9, 9};
  UIBitmapHolder holder;
  ASSERT_TRUE(UIBitmap::loadFromMemory(holder, image, sizeof(image), 1));
  EXPECT_TRUE(UIBitmap::save(holder, nullptr, 2));
  EXPECT_FALSE(UIBitmap::save(holder, nullptr, 3));
  EXPECT_EQ(context.savedCount(), 1);
}

TEST(BitmapDeathTest, AttachNeedsAnEmptyBitmapAndAHandle) {
  FakeGraphicsContext context;
  // The checks need only some non-null handle, so the address of the context is cast to one.
  auto* fake = reinterpret_cast<UINativeBitmap*>(&context);
  EXPECT_DEATH(UIBitmap::create()->attach(nullptr, &context, {}), "\"!handle && bitmap\"");
  EXPECT_DEATH(
      {
        UIBitmap bitmap;
        bitmap.attach(fake, nullptr, {});
        bitmap.attach(fake, nullptr, {});
      },
      "\"!handle && bitmap\"");
}

}  // namespace
