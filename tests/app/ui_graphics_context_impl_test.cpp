/*
 * Tests how UIGraphicsContextImpl decodes, encodes, scales, shares and paints images, using real
 * files, memory streams and Cairo surfaces. A handle comes from a create, load, acquire or wrap
 * call, and the pixel checks follow it to its Cairo surface and read that surface's 32-bit words.
 * The fixture provides a temporary home directory, an IO manager and a context; the drawing tests
 * also call start() before they use context_ or pixel(). Handles are counted: a test gives its
 * reference back through releaseBitmap or through the UIBitmap made from the handle, and
 * liveBitmapCount() at 0 then proves that nothing leaked.
 */
#include <lodepng.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/rendering/ui_graphics_context_impl.h"
#include "fakes/test_jpeg.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/io_manager.h"
#include "surface_fixture.h"
#include "ui/core/rendering/ui_bitmap.h"

namespace fs = std::filesystem;

namespace {

// Each byte becomes one UTF-16 unit, so this is right for ASCII paths only; a multi-byte UTF-8
// character would turn into several wrong units.
std::u16string wide(const std::string& text) { return {text.begin(), text.end()}; }

// An RGBA PNG of width x height in one colour.
std::vector<uint8_t> pngBytes(uint32_t width, uint32_t height, uint32_t rgba) {
  // The cast widens the product before it is formed, so width times height is not computed in 32
  // bits.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    // The colour is given as 0xRRGGBBAA and stored in the byte order R, G, B, A that lodepng
    // reads. 0xFF000080 becomes FF 00 00 80, red at about half alpha, not premultiplied.
    pixels[i] = rgba >> 24;
    pixels[i + 1] = (rgba >> 16) & 0xFF;
    pixels[i + 2] = (rgba >> 8) & 0xFF;
    pixels[i + 3] = rgba & 0xFF;
  }
  unsigned char* png = nullptr;
  size_t size = 0;
  // An EXPECT, because the ASSERT macros return without a value and so do not compile in a
  // function that returns one. The encoder allocates the buffer, hence the copy into a vector and
  // the free() below.
  EXPECT_EQ(lodepng_encode32(&png, &size, pixels.data(), width, height), 0u);
  std::vector<uint8_t> bytes(png, png + size);
  free(png);
  return bytes;
}

// Creates the missing parent directories and replaces an existing file, so loops may reuse one
// name. An empty vector leaves a file of length 0. The ASSERT leaves just this helper when the
// file can't be opened; the calling test goes on.
void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

class GraphicsContextTest : public ::testing::Test, public SurfaceFixture {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    root_ = fs::temp_directory_path() / ("app_graphics_" + std::to_string(::getpid()));
    fs::create_directories(root_);
    const char* home = std::getenv("HOME");
    // The value is copied because the setenv below may invalidate the pointer that getenv
    // returned. HOME is changed before the IO manager is created, so that whatever it derives from
    // HOME lies below root_.
    savedHome_ = home ? home : "";
    ::setenv("HOME", root_.c_str(), 1);
    io_ = io::createIOManager(utils::defaultHeap(), "VireskaTest", "VireskaTest");
    graphics_ = UIGraphicsContextImpl::create(nullptr, nullptr);
    graphics_->setIOManager(io_);
  }
  void TearDown() override {
    // The context goes first, since it was handed the IO manager as a plain pointer and must not
    // outlive it. A test that has already reset graphics_ does no harm here.
    graphics_.reset();
    io::destroyIOManager(io_);
    ::setenv("HOME", savedHome_.c_str(), 1);
    std::error_code error;
    // The overload with an error code does not throw, so a failed removal can't disturb the
    // teardown.
    fs::remove_all(root_, error);
    if (!programImages_.empty()) fs::remove_all(programImages_, error);
  }
  // Goes from the handle to the native bitmap and from there to the Cairo surface. The result is
  // borrowed: the tests don't destroy it, and it is used while the handle is still held.
  cairo_surface_t* cairoOf(UINativeBitmap* handle) {
    return UIGraphicsContextImpl::cairoSurface(graphics_->getNativeBitmap(handle));
  }
  // maximum points to two values, width then height; null sets no limit.
  UINativeBitmap* load(const fs::path& path, const uint32_t* maximum = nullptr) {
    return graphics_->loadImage(wide(path.string()).c_str(), maximum);
  }
  std::pair<uint32_t, uint32_t> size(UINativeBitmap* handle) {
    // The zeros make a call that writes nothing show up as a size of 0 x 0 instead of stray
    // values.
    uint32_t w = 0, h = 0;
    graphics_->getPixelSize(handle, &w, &h);
    return {w, h};
  }

  fs::path root_;
  // Set by the one test that writes below the program data folder; while it is empty, TearDown
  // removes nothing there.
  fs::path programImages_;
  std::string savedHome_;
  io::IOManager* io_ = nullptr;
  std::shared_ptr<UIGraphicsContextImpl> graphics_;
};

TEST_F(GraphicsContextTest, PngRoundTripKeepsPremultipliedPixels) {
  // B, G, R, A rows of two pixels with a pitch wider than the row.
  const uint32_t pixels[2][3] = {{0x00112233u, 0x00445566u, 0xDEADBEEFu}, {0x00778899u, 0x00AABBCCu, 0xDEADBEEFu}};
  // The pitch of 12 bytes covers three words for two pixels, and 0xDEADBEEF is the padding. If the
  // pitch were taken as 8, the second row would start at the padding and its second pixel would
  // read 0x778899 instead of 0xAABBCC.
  UINativeBitmap* bitmap = graphics_->createBitmap(2, 2, 12, pixels, 96.0f, 96.0f);
  ASSERT_NE(bitmap, nullptr);
  io::DynamicBufferRWStream stream;
  // Format 1 writes PNG and 2 writes JPEG, as the tests below show by decoding the stream or
  // looking at its first bytes.
  ASSERT_TRUE(graphics_->saveImage(bitmap, &stream, 1));
  UINativeBitmap* loaded = graphics_->loadImageFromMemory(stream.data(), static_cast<uint32_t>(stream.size()), 0);
  ASSERT_NE(loaded, nullptr);
  cairo_surface_t* surface = cairoOf(loaded);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  // Cairo chooses the row length, so the second row is reached through the stride and not by
  // adding the width.
  const int stride = cairo_image_surface_get_stride(surface);
  // Alpha is ignored at creation: every pixel comes back opaque.
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(data)[0], 0xFF112233u);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(data)[1], 0xFF445566u);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(data + stride)[1], 0xFFAABBCCu);
  // The created bitmap and the one loaded from its PNG are two separate bitmaps.
  EXPECT_EQ(graphics_->liveBitmapCount(), 2u);
  graphics_->releaseBitmap(loaded);
  graphics_->releaseBitmap(bitmap);
  EXPECT_EQ(graphics_->liveBitmapCount(), 0u);

  // Translucent PNG pixels are premultiplied on load.
  const std::vector<uint8_t> half = pngBytes(1, 1, 0xFF000080u);
  // Red 255 at alpha 128 becomes 255 * 128 / 255 = 128 when premultiplied, so the word is 0x80 for
  // alpha, 0x80 for red and zeros: 0x80800000.
  UINativeBitmap* translucent = graphics_->loadImageFromMemory(half.data(), static_cast<uint32_t>(half.size()), 1);
  ASSERT_NE(translucent, nullptr);
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(cairoOf(translucent))),
            0x80800000u);
  graphics_->releaseBitmap(translucent);
}

TEST_F(GraphicsContextTest, AnRgb24SurfaceIsSavedOpaqueWhateverItsFourthByte) {
  // B, G, R and an unused byte, one row of two pixels, and a pitch that is no whole row of words.
  uint32_t pixels[2] = {0x00112233u, 0x7F445566u};
  // The surface reads the array in place, so the array has to outlive the surface and the handle
  // wrapped around it. The two fourth bytes, 0x00 and 0x7F, would come out as alpha if the save
  // did not force it to 0xFF.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_RGB24, 2, 1, 8);
  UINativeBitmap* wrapped = graphics_->wrapNativeBitmap(UIGraphicsContextImpl::nativeSurface(surface));
  // The handle keeps a reference of its own, so the surface survives until releaseBitmap.
  cairo_surface_destroy(surface);
  io::DynamicBufferRWStream stream;
  ASSERT_TRUE(graphics_->saveImage(wrapped, &stream, 1));
  graphics_->releaseBitmap(wrapped);
  unsigned char* rgba = nullptr;
  unsigned width = 0, height = 0;
  ASSERT_EQ(lodepng_decode32(&rgba, &width, &height, stream.data(), stream.size()), 0u);
  // Checked before the copy below, which reads 8 bytes: two pixels of four channels.
  ASSERT_EQ(width * height, 2u);
  const std::vector<uint8_t> decoded(rgba, rgba + 8);
  free(rgba);
  EXPECT_EQ(decoded, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66, 0xFF}));

  // Pixels copied from rows that are no whole number of words come out the same and opaque.
  uint8_t odd[2][9] = {};
  // With a pitch of 9 the second row starts at byte 9, where a 32-bit word is not aligned.
  // Stepping by whole words would start it at byte 8 and shift its channels by one byte.
  std::memcpy(odd[0], pixels, 8);
  std::memcpy(odd[1], pixels, 8);
  UINativeBitmap* copied = graphics_->createBitmap(2, 2, 9, odd, 96.0f, 96.0f);
  ASSERT_NE(copied, nullptr);
  cairo_surface_t* copy = cairoOf(copied);
  const uint8_t* data = cairo_image_surface_get_data(copy);
  const int stride = cairo_image_surface_get_stride(copy);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(data + y * stride)[0], 0xFF112233u);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(data + y * stride)[1], 0xFF445566u);
  }
  graphics_->releaseBitmap(copied);
}

TEST_F(GraphicsContextTest, JpegRoundTripAndTheFileNameDecidesTheDecoder) {
  // One flat colour keeps the loss of the JPEG coding small, which is why a tolerance of 3 per
  // channel is enough below.
  std::vector<uint32_t> pixels(16 * 16, 0xFF3366CCu);
  UINativeBitmap* bitmap = graphics_->createBitmap(16, 16, 64, pixels.data(), 96.0f, 96.0f);
  io::DynamicBufferRWStream stream;
  ASSERT_TRUE(graphics_->saveImage(bitmap, &stream, 2));
  graphics_->releaseBitmap(bitmap);
  const std::vector<uint8_t> jpeg(stream.data(), stream.data() + stream.size());
  ASSERT_GT(jpeg.size(), 2u);
  // FF D8 is the marker that starts a JPEG stream.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);

  UINativeBitmap* loaded = graphics_->loadImageFromMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()), 2);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(size(loaded), std::make_pair(16u, 16u));
  // Index 17 is the second pixel of the second row: a row of 16 pixels takes 16 words.
  const uint32_t p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(cairoOf(loaded)))[17];
  EXPECT_EQ(p >> 24, 0xFFu);
  EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 0x33, 3);
  EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 0x66, 3);
  EXPECT_NEAR(static_cast<int>(p & 0xFF), 0xCC, 3);
  graphics_->releaseBitmap(loaded);

  const std::vector<uint8_t> png = pngBytes(4, 4, 0xFFFFFFFFu);
  // Name and content vary independently. JPEG data loads under .jpg, .JPG and .jpeg but not under
  // .Jpg, so the match is not simply case-insensitive. PNG data fails under .jpg yet loads under
  // the unknown .any, so a name that isn't taken for JPEG goes to the PNG decoder.
  const struct {
    const char* name;
    bool isJpeg;
    bool loads;
  } cases[] = {
      {"photo.jpg", true, true},   {"photo.JPG", true, true},   {"photo.jpeg", true, true},
      {"photo.Jpg", true, false},  {"photo.png", true, false},  {"image.jpg", false, false},
      {"image.png", false, true},  {"image.any", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(root_ / c.name, c.isJpeg ? jpeg : png);
    UINativeBitmap* handle = load(root_ / c.name);
    EXPECT_EQ(handle != nullptr, c.loads);
    // Runs with null for the names that must not load; the count of 0 after the loop covers both
    // outcomes.
    graphics_->releaseBitmap(handle);
  }
  EXPECT_EQ(graphics_->liveBitmapCount(), 0u);
}

TEST_F(GraphicsContextTest, SaveRefusesNothingAndUnknownFormats) {
  io::DynamicBufferRWStream stream;
  EXPECT_FALSE(graphics_->saveImage(nullptr, &stream, 1));
  const uint32_t pixel = 0xFF0000FFu;
  UINativeBitmap* bitmap = graphics_->createBitmap(1, 1, 4, &pixel, 96.0f, 96.0f);
  EXPECT_FALSE(graphics_->saveImage(bitmap, &stream, 3));
  // Neither refused save may leave bytes behind in the stream.
  EXPECT_EQ(stream.size(), 0u);
  graphics_->releaseBitmap(bitmap);
}

TEST_F(GraphicsContextTest, ScaleSuffixSetsTheDipSize) {
  // The size in view units is the pixel size divided by the suffix: 64 / 2.00 = 32 and 64 / 1.25 =
  // 51.2. A suffix of 150 is not among the percentages the context selects, so that file keeps its
  // 64 like one without a suffix.
  const struct {
    const char* name;
    UISize dips;
  } cases[] = {{"icon@200.png", {32, 32}}, {"icon@150.png", {64, 64}}, {"icon@125.png", {51.2f, 51.2f}},
               {"plain.png", {64, 64}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(root_ / c.name, pngBytes(64, 64, 0x00FF00FFu));
    UINativeBitmap* handle = load(root_ / c.name);
    ASSERT_NE(handle, nullptr);
    std::shared_ptr<UIBitmap> bitmap;
    // The UIBitmap takes over the handle's reference, so there is no releaseBitmap here. It ends
    // with each round of the loop, which brings the count to 0 afterwards.
    graphics_->makeBitmap(bitmap, handle);
    ASSERT_TRUE(bitmap);
    EXPECT_NEAR(bitmap->getSize().width, c.dips.width, 1e-3);
    EXPECT_NEAR(bitmap->getSize().height, c.dips.height, 1e-3);
  }
  EXPECT_EQ(graphics_->liveBitmapCount(), 0u);
}

TEST_F(GraphicsContextTest, MaximumSizeShrinksKeepingTheAspect) {
  // The smaller of the two ratios applies to both axes. For 4000 x 1000 within 1000 x 100 they are
  // 0.25 and 0.1, so 0.1 gives 400 x 100. An image that already fits is not enlarged.
  const struct {
    uint32_t width, height, maxWidth, maxHeight, expectedWidth, expectedHeight;
  } cases[] = {
      {4000, 1000, 1000, 1000, 1000, 250},
      {1000, 4000, 1000, 1000, 250, 1000},
      {4000, 1000, 1000, 100, 400, 100},  // both axes stay inside the maximum
      {300, 200, 1000, 1000, 300, 200},   // nothing to do
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Each round overwrites the same file, so a load that remembered earlier pixels by path would
    // return the wrong size.
    writeFile(root_ / "big.png", pngBytes(c.width, c.height, 0x336699FFu));
    const uint32_t maximum[2] = {c.maxWidth, c.maxHeight};
    UINativeBitmap* handle = load(root_ / "big.png", maximum);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(size(handle), std::make_pair(c.expectedWidth, c.expectedHeight));
    // Averaging keeps the colour.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(cairoOf(handle))),
              0xFF336699u);
    graphics_->releaseBitmap(handle);
  }
}

TEST_F(GraphicsContextTest, BrokenAndOversizedFilesGiveNoBitmap) {
  const std::vector<uint8_t> good = pngBytes(8, 8, 0xFFFFFFFFu);
  jpegtest::JpegParams params;
  params.width = params.height = 64;
  const std::vector<uint8_t> jpeg = jpegtest::makeJpeg(params);
  ASSERT_GT(jpeg.size(), 100u);
  // The 33 bytes of the header case are the PNG signature of 8 and the complete first chunk of 25:
  // the dimensions can be read, but there is no pixel data. The picture of 16385 x 1 is a valid
  // PNG that is refused for its width alone. The last two bytes of a JPEG are its end marker.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 33)},
      {"wider than the side limit", pngBytes(16385, 1, 0)},
      {"not an image", {'h', 'e', 'l', 'l', 'o'}},
      {"JPEG start then garbage", {0xFF, 0xD8, 0x12, 0x34, 0x56, 0x78, 0x9A}},
      // The JPEG decoder fills a picture whose data ends early with grey.
      {"JPEG cut in half", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
      {"JPEG without its end marker", std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 2)},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    // Each input is tried from memory and under both file extensions, so the PNG and the JPEG
    // decoder both have to refuse it whatever its content.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(graphics_->loadImageFromMemory(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), 0), nullptr);
    writeFile(root_ / "case.png", c.bytes);
    EXPECT_EQ(load(root_ / "case.png"), nullptr);
    writeFile(root_ / "case.jpg", c.bytes);
    EXPECT_EQ(load(root_ / "case.jpg"), nullptr);
  }
  // A whole JPEG loads, also with a few bytes after its end (as some cameras send them).
  std::vector<uint8_t> trailed = jpeg;
  trailed.insert(trailed.end(), 16, 0);
  for (const std::vector<uint8_t>& whole : {jpeg, trailed}) {
    UINativeBitmap* handle = graphics_->loadImageFromMemory(whole.data(), static_cast<uint32_t>(whole.size()), 0);
    EXPECT_NE(handle, nullptr);
    graphics_->releaseBitmap(handle);
  }
  EXPECT_EQ(load(root_ / "missing.png"), nullptr);
  EXPECT_EQ(graphics_->liveBitmapCount(), 0u);
}

TEST_F(GraphicsContextTest, NamedImagesAreSharedAndCounted) {
  writeFile(fs::path(io_->folderPath(io::FID_ApplicationData)) / "shared.png", pngBytes(4, 4, 0xFF0000FFu));
  // The count is of bitmaps, not of references: two acquisitions give one handle and a count of 1.
  // Each acquisition needs its own release, and the bitmap goes with the second. A name that isn't
  // found leaves no entry behind.
  UINativeBitmap* first = graphics_->acquireImage(u"shared.png", 0, io::FID_ApplicationData);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(graphics_->acquireImage(u"shared.png", 0, io::FID_ApplicationData), first);
  EXPECT_EQ(graphics_->liveBitmapCount(), 1u);
  graphics_->releaseBitmap(first);
  EXPECT_EQ(graphics_->liveBitmapCount(), 1u);
  graphics_->releaseBitmap(first);
  EXPECT_EQ(graphics_->liveBitmapCount(), 0u);
  EXPECT_EQ(graphics_->acquireImage(u"absent.png", 0, io::FID_ApplicationData), nullptr);
  EXPECT_EQ(graphics_->liveBitmapCount(), 0u);
}

// The death check runs its block in a child process, so the failed assertion does not end this
// test. It builds a context of its own because graphics_ is already reset by then, and it depends
// on assertions being compiled in, since it matches their text.
TEST_F(GraphicsContextTest, DestructionReleasesEachCachedImageOnce) {
  writeFile(fs::path(io_->folderPath(io::FID_ApplicationData)) / "held.png", pngBytes(4, 4, 0xFF0000FFu));
  // One holder: the cache's release is the last one and nothing is left.
  ASSERT_NE(graphics_->acquireImage(u"held.png", 0, io::FID_ApplicationData), nullptr);
  graphics_.reset();
  // Two holders: one is still there, so the pixels are not freed under it and the count says so.
  EXPECT_DEATH(
      {
        std::shared_ptr<UIGraphicsContextImpl> graphics = UIGraphicsContextImpl::create(nullptr, nullptr);
        graphics->setIOManager(io_);
        graphics->acquireImage(u"held.png", 0, io::FID_ApplicationData);
        graphics->acquireImage(u"held.png", 0, io::FID_ApplicationData);
        graphics.reset();
      },
      "_cnt == 0");
}

TEST_F(GraphicsContextTest, ScaleSelectsTheSuffixAndReloadsScalableImages) {
  // The percentage is the smallest available one that is not below the scale: 1.3 passes 125 and
  // takes 140, and 1.5 takes 180. Scales under 1 stay at 100 and those over 2 at 200. getScale()
  // still returns the exact value that was set.
  const struct {
    float scale;
    uint32_t percent;
  } cases[] = {{1.3f, 140}, {0.8f, 100}, {2.5f, 200}, {1.0f, 100}, {1.25f, 125}, {1.5f, 180}, {1.8f, 180}};
  for (const auto& c : cases) {
    graphics_->setScale(c.scale);
    EXPECT_EQ(graphics_->scalePercent(), c.percent) << c.scale;
    EXPECT_EQ(graphics_->getScale(), c.scale);
  }

  // The loop ends at 1.8, so the scale goes back to 1 before the image is acquired; otherwise the
  // 100 % file would not be the one chosen.
  graphics_->setScale(1.0f);
  programImages_ = fs::path(io_->folderPath(io::FID_ProgramData)) / "test-scaled";
  writeFile(programImages_ / "logo@100.png", pngBytes(10, 10, 0xFF0000FFu));
  writeFile(programImages_ / "logo@200.png", pngBytes(20, 20, 0x0000FFFFu));
  // The name carries neither suffix nor extension: the context adds them from its scale, and the
  // second argument of 1 marks the image as scalable.
  UINativeBitmap* logo = graphics_->acquireImage(u"test-scaled/logo", 1, io::FID_ProgramData);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(size(logo), std::make_pair(10u, 10u));
  graphics_->setScale(2.0f);
  // The same handle now holds the 200 % pixels.
  EXPECT_EQ(size(logo), std::make_pair(20u, 20u));
  std::shared_ptr<UIBitmap> bitmap;
  graphics_->makeBitmap(bitmap, logo);
  // 20 pixels at 200 % are still 10 units, so a reload changes the sharpness and not the layout.
  EXPECT_EQ(bitmap->getSize(), (UISize{10.0f, 10.0f}));
  // The holder gives the one reference back.
  bitmap.reset();
  EXPECT_EQ(graphics_->liveBitmapCount(), 0u);
}

TEST_F(GraphicsContextTest, TextureIsDrawnFromItsOwnMemory) {
  start(8, 4, 1.0f);
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), {});
  ASSERT_NE(device, nullptr);
  // The texture reads this vector in place, so the vector must outlive it and must not be resized
  // meanwhile.
  std::vector<uint32_t> memory(4 * 2, 0xFF0000FFu);  // 4 x 2 blue, B8G8R8A8
  rhi::NativeTexture native;
  native.data = reinterpret_cast<uint8_t*>(memory.data());
  native.rowPitch = 16;
  native.format = rhi::FORMAT_B8G8R8A8_UNORM;
  native.width = 4;
  native.height = 2;
  rhi::Texture* texture = rhi::createTextureFromD3D(device, &native);
  ASSERT_NE(texture, nullptr);
  const UIRect destination{0, 0, 8, 4};
  const UIRect rightHalf{0.5f, 0.0f, 1.0f, 1.0f};
  // The source rectangle takes columns 2 and 3 of the four. Stretched over eight pixels, column 2
  // fills x 0 to 3 and column 3 fills x 4 to 7; the checks at x 1 and 6 keep away from the edge
  // between them.
  memory[3] = memory[7] = 0xFFFF0000u;  // the right column red
  graphics_->drawTexture(texture, 4, 2, &rightHalf, 1.0f, &destination, true, context_);
  // Two source columns over eight pixels: blue then red.
  EXPECT_EQ(pixel(1, 1), 0xFF0000FFu);
  EXPECT_EQ(pixel(6, 1), 0xFFFF0000u);
  // A change of the memory shows at the next draw: nothing was copied.
  memory[2] = memory[6] = 0xFF00FF00u;
  graphics_->drawTexture(texture, 4, 2, &rightHalf, 1.0f, &destination, true, context_);
  EXPECT_EQ(pixel(1, 1), 0xFF00FF00u);
  rhi::destroyTexture(texture);
  rhi::destroyDevice(device);
}

TEST_F(GraphicsContextTest, RgbaTexturesAreDrawnInTheirChannelOrderWithTheirAlpha) {
  start(8, 4, 1.0f);
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), {});
  ASSERT_NE(device, nullptr);
  // R8G8B8A8 bytes: an opaque red column, then green at half alpha; a pitch wider than the row.
  std::vector<uint8_t> memory(24 * 2, 0);
  for (int y = 0; y < 2; ++y) {
    // Each row holds 8 bytes of pixels and 16 of zero padding, which would appear as transparent
    // pixels if the pitch were ignored.
    uint8_t* row = memory.data() + y * 24;
    const uint8_t red[4] = {255, 0, 0, 255};
    const uint8_t green[4] = {0, 255, 0, 128};
    std::memcpy(row, red, 4);
    std::memcpy(row + 4, green, 4);
  }
  rhi::NativeTexture native;
  native.data = memory.data();
  native.rowPitch = 24;
  native.format = rhi::FORMAT_R8G8B8A8_UNORM;
  native.width = 2;
  native.height = 2;
  rhi::Texture* texture = rhi::createTextureFromD3D(device, &native);
  ASSERT_NE(texture, nullptr);
  const UIColor black{0.0f, 0.0f, 0.0f, 1.0f};
  // The opaque black gives the blend a known ground: green 255 at alpha 128 over 0 yields 128, or
  // 0x80, and the result stays opaque.
  context_->fillRect(UIRect{0, 0, 8, 4}, black, 0.0f);
  const UIRect destination{0, 0, 8, 4};
  graphics_->drawTexture(texture, 2, 2, nullptr, 1.0f, &destination, true, context_);
  EXPECT_EQ(pixel(1, 1), 0xFFFF0000u);
  // Half green over black.
  EXPECT_EQ(pixel(6, 1), 0xFF008000u);
  rhi::destroyTexture(texture);
  rhi::destroyDevice(device);
}

// A 1280 x 720 B8G8R8A8 test card: a zone plate (rings whose frequency rises to the picture's
// limit at its corners, where a plain bilinear shrink aliases into false rings) over colour ramps.
std::vector<uint32_t> zonePlate() {
  std::vector<uint32_t> pixels(1280 * 720);
  for (uint32_t y = 0; y < 720; ++y)
    for (uint32_t x = 0; x < 1280; ++x) {
      const double dx = x - 640.0, dy = y - 360.0;
      // At a distance r from the centre the rings run at r / 1280 cycles per pixel. At the left
      // and right edges, where r is 640, that is 0.5, the highest frequency a pixel grid can
      // carry.
      const auto ring = static_cast<uint32_t>(127.5 + 127.5 * std::cos(M_PI * (dx * dx + dy * dy) / 1280.0));
      // x / 5 reaches 255 and y / 3 reaches 239, so the averages with the ring stay within 8 bits.
      // Green carries the ring alone.
      const uint32_t red = (ring + x / 5) / 2, blue = (ring + y / 3) / 2;
      pixels[y * 1280 + x] = 0xFF000000u | red << 16 | ring << 8 | blue;
    }
  return pixels;
}

// Each channel's mean and largest difference between the frame inside rect and a reference.
struct Difference {
  double mean = 0;
  int largest = 0;
};
// Compares all four channels, alpha included, hence the divisor of 4 per pixel. rect is in device
// pixels, must lie inside both surfaces and must not be empty, or the mean would be 0 / 0.
Difference difference(const SurfaceFixture& frame, cairo_surface_t* reference, const cairo_rectangle_int_t& rect) {
  cairo_surface_flush(reference);
  const uint8_t* data = cairo_image_surface_get_data(reference);
  const int stride = cairo_image_surface_get_stride(reference);
  Difference d;
  uint64_t sum = 0;
  for (int y = rect.y; y < rect.y + rect.height; ++y)
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      const uint32_t a = frame.pixel(x, y), b = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
      for (int shift = 0; shift < 32; shift += 8) {
        const int e = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        sum += static_cast<uint64_t>(e);
        d.largest = std::max(d.largest, e);
      }
    }
  d.mean = static_cast<double>(sum) / (4.0 * rect.width * rect.height);
  return d;
}

// A scaled texture is painted bilinear where it shrinks by at most 2; where it shrinks more on
// both axes, bilinear from its box halvings, which lands far nearer to Cairo's (slow) GOOD filter
// than a plain bilinear shrink, nearer than bilinear at a shrink of 1.8 does; where it shrinks more
// on one axis only, with GOOD itself. The device scale of the target counts.
TEST_F(GraphicsContextTest, ScaledTexturesLookAsCairosGoodFilterPaintsThem) {
  enum Form { HALVED, BILINEAR, GOOD };
  struct Case {
    const char* what;
    float scale;         // device pixels per view unit
    UIRect destination;  // view units
    UIRect source;       // normalised
    Form form;
  };
  // Rectangles are left, top, right, bottom. The first pane is 470 x 265, so the shrink is 1280 /
  // 470 = 2.7 on both axes; the second is 235 units wide, again 470 pixels at a scale of 2. The
  // squeezed case shrinks by 1280 / 300 = 4.3 across but only 720 / 600 = 1.2 down.
  const Case cases[] = {
      {"a wall pane, shrunk 2.7 times", 1.0f, {10, 20, 480, 285}, {0, 0, 1, 1}, HALVED},
      {"a wall pane on a display at twice the density", 2.0f, {5, 10, 240, 142.5f}, {0, 0, 1, 1}, HALVED},
      {"a small pane, shrunk 5.4 times", 1.0f, {3, 7, 238, 139.5f}, {0, 0, 1, 1}, HALVED},
      {"a zoomed region, shrunk 2.9 times", 1.0f, {0, 0, 220, 124}, {0.25f, 0.25f, 0.75f, 0.75f}, HALVED},
      {"a focused pane, shrunk 1.8 times", 1.0f, {0, 0, 700, 393.75f}, {0, 0, 1, 1}, BILINEAR},
      {"a focused pane at twice the density", 2.0f, {0, 0, 350, 196.875f}, {0, 0, 1, 1}, BILINEAR},
      {"squeezed on one axis only", 1.0f, {0, 0, 300, 600}, {0, 0, 1, 1}, GOOD},
  };
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), {});
  ASSERT_NE(device, nullptr);
  std::vector<uint32_t> card = zonePlate();
  rhi::NativeTexture native;
  native.data = reinterpret_cast<uint8_t*>(card.data());
  native.rowPitch = 1280 * 4;
  native.format = rhi::FORMAT_B8G8R8A8_UNORM;
  native.width = 1280;
  native.height = 720;
  rhi::Texture* texture = rhi::createTextureFromD3D(device, &native);
  ASSERT_NE(texture, nullptr);
  // Reads the same memory as the texture, so the reference and the tested drawing start from
  // identical pixels.
  cairo_surface_t* source = cairo_image_surface_create_for_data(native.data, CAIRO_FORMAT_RGB24, 1280, 720, 1280 * 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(720, 620, c.scale);
    graphics_->drawTexture(texture, 1280, 720, &c.source, 1.0f, &c.destination, false, context_);
    // The sizes are cut to whole device pixels: a height of 393.75 compares 393 rows and leaves
    // out the last one, which is only partly covered.
    const cairo_rectangle_int_t rect{static_cast<int>(c.destination.left * c.scale),
                                     static_cast<int>(c.destination.top * c.scale),
                                     static_cast<int>(c.destination.width() * c.scale),
                                     static_cast<int>(c.destination.height() * c.scale)};
    Difference byFilter[2];
    // The order matters: byFilter is read below with GOOD at 0 and BILINEAR at 1.
    const cairo_filter_t filters[2] = {CAIRO_FILTER_GOOD, CAIRO_FILTER_BILINEAR};
    for (int i = 0; i < 2; ++i) {
      cairo_surface_t* reference = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width(), height());
      cairo_t* cr = cairo_create(reference);
      cairo_scale(cr, c.scale, c.scale);
      cairo_rectangle(cr, c.destination.left, c.destination.top, c.destination.width(), c.destination.height());
      // The clip confines the paint to the destination, because the padded pattern set below has
      // no edge of its own.
      cairo_clip(cr);
      cairo_translate(cr, c.destination.left, c.destination.top);
      // Maps source pixels to view units. The zoomed region is 640 source pixels wide and goes to
      // 220 units, a factor of 0.34, and the negative offsets of 320 and 180 below bring its
      // corner to the origin.
      cairo_scale(cr, c.destination.width() / (1280.0 * c.source.width()),
                  c.destination.height() / (720.0 * c.source.height()));
      cairo_set_source_surface(cr, source, -1280.0 * c.source.left, -720.0 * c.source.top);
      cairo_pattern_set_filter(cairo_get_source(cr), filters[i]);
      // Padding repeats the edge pixels, so the filter does not mix transparent ones into the
      // picture's border.
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_paint(cr);
      cairo_destroy(cr);
      byFilter[i] = difference(*this, reference, rect);
      cairo_surface_destroy(reference);
    }
    const Difference& good = byFilter[0];
    const Difference& bilinear = byFilter[1];
    if (c.form == HALVED) {
      // Bilinear at a shrink of 1.8 lands 9.8 off on average, up to 117; a plain bilinear shrink of
      // these 11.7 to 26.8, up to 147.
      EXPECT_LE(good.mean, 8.0);
      EXPECT_LE(good.largest, 60);
      EXPECT_LT(good.mean, bilinear.mean / 2);
    }
    if (c.form == BILINEAR) {
      EXPECT_EQ(bilinear.largest, 0);
    }
    // The second check shows that the case tells the filters apart: on this card a plain bilinear
    // shrink would be clearly off.
    if (c.form == GOOD) {
      EXPECT_LE(good.largest, 1);
      EXPECT_GT(bilinear.mean, 10.0);
    }
  }
  cairo_surface_destroy(source);
  rhi::destroyTexture(texture);
  rhi::destroyDevice(device);
}

TEST_F(GraphicsContextTest, TextureGoesToTheRenderSystemNotTheCurrentTarget) {
  start(8, 4, 1.0f);
  // This context is given the render system, unlike the fixture's. That decides where the texture
  // lands, although context_ is still the one passed to the draw call.
  std::shared_ptr<UIGraphicsContextImpl> graphics = UIGraphicsContextImpl::create(&render_, nullptr);
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), {});
  ASSERT_NE(device, nullptr);
  std::vector<uint32_t> memory(4 * 2, 0xFFFF0000u);
  rhi::NativeTexture native;
  native.data = reinterpret_cast<uint8_t*>(memory.data());
  native.rowPitch = 16;
  native.format = rhi::FORMAT_B8G8R8A8_UNORM;
  native.width = 4;
  native.height = 2;
  rhi::Texture* texture = rhi::createTextureFromD3D(device, &native);
  ASSERT_NE(texture, nullptr);
  // Drawn while a surface cache's target is current: the frame gets the picture.
  UINativeRenderTarget* offscreen = context_->createBitmapRenderTarget({8.0f, 4.0f});
  ASSERT_NE(offscreen, nullptr);
  const UIColor clear{0.0f, 0.0f, 0.0f, 0.0f};
  context_->beginDrawToBitmapRenderTarget(offscreen, &clear);
  const UIRect destination{0, 0, 8, 4};
  graphics->drawTexture(texture, 4, 2, nullptr, 1.0f, &destination, true, context_);
  context_->endDrawToBitmapRenderTarget();
  EXPECT_EQ(pixel(3, 2), 0xFFFF0000u);
  context_->releaseRenderTarget(offscreen);
  rhi::destroyTexture(texture);
  rhi::destroyDevice(device);
}

TEST_F(GraphicsContextTest, BitmapsGoToTheCurrentTarget) {
  start(8, 4, 1.0f);
  std::shared_ptr<UIGraphicsContextImpl> graphics = UIGraphicsContextImpl::create(&render_, nullptr);
  const std::vector<uint32_t> red(4 * 2, 0xFFFF0000u);
  UINativeBitmap* handle = graphics->createBitmap(4, 2, 16, red.data(), 96.0f, 96.0f);
  ASSERT_NE(handle, nullptr);
  std::shared_ptr<UIBitmap> bitmap;
  graphics->makeBitmap(bitmap, handle);
  ASSERT_TRUE(bitmap);
  // A surface cache (or a screenshot) being drawn holds the picture; the frame does not.
  UINativeRenderTarget* offscreen = context_->createBitmapRenderTarget({8.0f, 4.0f});
  ASSERT_NE(offscreen, nullptr);
  const UIColor clear{0.0f, 0.0f, 0.0f, 0.0f};
  // Covers x 4 to 8 and y 0 to 2, so the region is checked at (5, 1). Drawn at the origin, the
  // same 4 x 2 bitmap covers (1, 1) instead.
  const UIRect destination{4, 0, 8, 2};
  const struct {
    const char* name;
    bool atOrigin;
    int x, y;
  } cases[] = {{"region", false, 5, 1}, {"at origin", true, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the target in each round, so the second case can't pass on pixels left by the first.
    context_->beginDrawToBitmapRenderTarget(offscreen, &clear);
    if (c.atOrigin)
      graphics->drawBitmapAtOrigin(bitmap, 1.0f, nullptr, true, context_);
    else
      graphics->drawBitmapRegion(handle, &destination, 1.0f, nullptr, true, context_);
    context_->endDrawToBitmapRenderTarget();
    cairo_surface_t* surface = UIDrawContextImpl::surfaceOf(offscreen);
    cairo_surface_flush(surface);
    const uint8_t* row = cairo_image_surface_get_data(surface) + c.y * cairo_image_surface_get_stride(surface);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(row)[c.x], 0xFFFF0000u);
    // The frame was never painted, so its pixel stays 0.
    EXPECT_EQ(pixel(c.x, c.y), 0u);
  }
  // Gives back the handle's only reference; it has to wait until here because the region case
  // draws from the bare handle.
  bitmap.reset();
  context_->releaseRenderTarget(offscreen);
}

}  // namespace

// Needs no fixture, since no file is read and nothing is drawn.
TEST(GraphicsContextNativeAccess, WrapAndUnwrapThroughTheInterface) {
  std::shared_ptr<UIGraphicsContextImpl> impl = UIGraphicsContextImpl::create(nullptr, nullptr);
  UIGraphicsContext* graphics = impl.get();
  // Null passes through both directions as null and creates no bitmap.
  EXPECT_EQ(graphics->wrapNativeBitmap(nullptr), nullptr);
  EXPECT_EQ(graphics->getNativeBitmap(nullptr), nullptr);
  EXPECT_EQ(graphics->getD2DDeviceContext(), nullptr);  // no render system
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 4);
  UINativeBitmap* handle = graphics->wrapNativeBitmap(UIGraphicsContextImpl::nativeSurface(surface));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(impl->liveBitmapCount(), 1u);
  // The very same pointer comes back: wrapping shares the surface and does not copy its pixels.
  EXPECT_EQ(UIGraphicsContextImpl::cairoSurface(graphics->getNativeBitmap(handle)), surface);
  uint32_t w = 0, h = 0;
  graphics->getPixelSize(handle, &w, &h);
  EXPECT_EQ(w, 8u);
  EXPECT_EQ(h, 4u);
  // The handle holds its own reference: the surface outlives the caller's.
  cairo_surface_destroy(surface);
  EXPECT_EQ(cairo_image_surface_get_width(UIGraphicsContextImpl::cairoSurface(graphics->getNativeBitmap(handle))), 8);
  graphics->releaseBitmap(handle);
  EXPECT_EQ(impl->liveBitmapCount(), 0u);
}
