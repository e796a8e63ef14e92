// The full playback bar drawn through Cairo and Pango into a PNG, and the pixels that matter.
#include "build_paths.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "app/rendering/ui_text_context_impl.h"
#include "app/timeline/d2d_timeline_view.h"
#include "app/video/ui_playback_view.h"
#include "fakes/synthetic_playback_provider.h"
#include "foundation/utils/heap.h"
#include "kit/fake_window.h"
#include "timeline/timeline_engine.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/ui_view_manager.h"

namespace {

constexpr const char* kDataFolder = VIRESKA_BINARY_DIR "/data";
constexpr uint64_t kSecond = 90000;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kStart = 846000000ull * kSecond;  // a whole minute in October 2026
// The recordings' first gap: six hours of one-minute slices, then ten minutes without.
constexpr uint64_t kGapStart = kStart + 360 * kMinute;
constexpr uint64_t kGapEnd = kGapStart + 10 * kMinute;
constexpr int kWidth = 250;
constexpr int kHeight = 600;
constexpr int kTimelineTop = 52;
constexpr UIColor kBackground{0.1f, 0.1f, 0.1f, 1.0f};

class PlaybackViewRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    text_ = UITextContextImpl::createWithDataFolder(utils::defaultHeap(), kDataFolder, nullptr);
    ASSERT_NE(text_, nullptr);
    render_.resize(kWidth, kHeight, 96.0f, 96.0f);
    graphics_ = UIGraphicsContextImpl::create(&render_, text_);
    draw_ = UIDrawContextImpl::create(utils::defaultHeap(), text_);
    draw_->attachTarget(render_, graphics_.get());
    window_ = std::make_unique<uitest::FakeWindow>(draw_, graphics_.get());
    manager_ = std::make_unique<UIViewManager>(root_);
    manager_->initialize(graphics_.get(), &runLoop_, window_.get());
    for (uint32_t i = 0; i < 4; ++i) {
      auto provider = std::make_unique<fakes::SyntheticPlaybackProvider>(i * 13);
      provider->fillRecordings(kStart, 1);
      providers_.push_back(std::move(provider));
    }
  }
  void TearDown() override {
    if (bar_) {
      bar_->removeAllDataProviders();
      bar_->removeFromParent(true);
      bar_.reset();
    }
    providers_.clear();
    UIAnimation::manager()->cancelAll();
    manager_.reset();
    root_.reset();
    if (draw_) UIDrawContextImpl::destroy(draw_);
    graphics_.reset();
    if (text_) UITextContextImpl::destroy(text_);
    if (png_) cairo_surface_destroy(png_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void frame(float dt) {
    const uint32_t pixels[2] = {kWidth, kHeight};
    root_->updateLayout(false);
    draw_->prepareFrame(dt, pixels, 1.0f);
    render_.beginDraw(kBackground);
    root_->updateSurfaceCaches(draw_);
    draw_->beginDisplay(UIRect::none());
    const UIPoint zero{};
    root_->display(draw_, &zero);
    draw_->endDraw();
    render_.endDraw();
  }
  // The picture as a PNG file, read back.
  void writeAndRead() {
    path_ = "/tmp/playback_view_full_" + std::to_string(::getpid()) + ".png";
    ASSERT_EQ(cairo_surface_write_to_png(render_.getSurface(), path_.c_str()), CAIRO_STATUS_SUCCESS);
    png_ = cairo_image_surface_create_from_png(path_.c_str());
    ASSERT_EQ(cairo_surface_status(png_), CAIRO_STATUS_SUCCESS);
  }
  uint32_t pixel(int x, int y) const {
    const uint8_t* row = cairo_image_surface_get_data(png_) + y * cairo_image_surface_get_stride(png_);
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  }
  // Pixels of the row from x0 to x1 that pass the test.
  template <typename Test>
  int countRow(int y, int x0, int x1, Test test) const {
    int n = 0;
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = pixel(x, y);
      n += test(static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF));
    }
    return n;
  }
  // The window row of a time on the full bar's timeline (time runs down).
  int rowOf(uint64_t time) const {
    return kTimelineTop + static_cast<int>(bar_->timeline()->timeAxis()->timeToPixel(time, false));
  }

  UITextContextImpl* text_ = nullptr;
  RenderSystem render_;
  std::shared_ptr<UIGraphicsContextImpl> graphics_;
  UIDrawContextImpl* draw_ = nullptr;
  std::unique_ptr<uitest::FakeWindow> window_;
  UIRunLoop runLoop_;
  std::shared_ptr<UIView> root_ = std::make_shared<UIView>(UIPoint{}, UISize{kWidth, kHeight});
  std::unique_ptr<UIViewManager> manager_;
  std::vector<std::unique_ptr<fakes::SyntheticPlaybackProvider>> providers_;
  std::shared_ptr<app::UIPlaybackView> bar_;
  std::string path_;
  cairo_surface_t* png_ = nullptr;
};

TEST_F(PlaybackViewRenderTest, FullBarShowsRecordingsTheGapTheCursorAndLabels) {
  bar_ = std::make_shared<app::UIPlaybackView>(nullptr, UIPoint{0, 0}, UISize{kWidth, kHeight}, 3);
  manager_->getContentLayer()->addSubview(bar_);
  for (const auto& provider : providers_) ASSERT_NE(bar_->addDataProvider(provider.get()), nullptr);
  const std::shared_ptr<app::UITimeline>& timeline = bar_->timeline();
  frame(0.0f);
  timeline->suspendFollowing(-1.0f);
  bar_->setCurrentTime(kGapEnd + 5 * kMinute, false, false);
  timeline->timeAxis()->setRange(kGapStart - 30 * kMinute, kGapEnd + 20 * kMinute, true);
  // The thumbnails arrive between frames; labels get at most two layouts a frame.
  for (int i = 0; i < 30; ++i) {
    frame(0.016f);
    for (const auto& provider : providers_) provider->deliverThumbnails();
  }
  writeAndRead();

  // The slices column lies right of the thumbnail strip and left of the axis ticks; the slice
  // colour is far bluer than the dark blue grey behind the bar.
  const auto bluish = [](int r, int g, int b) { return b > 120 && b > r + 80 && b > g + 25; };
  const int x0 = 125;
  const int x1 = 200;
  for (uint64_t t : {kGapStart - 20 * kMinute, kGapStart - 2 * kMinute, kGapEnd + 2 * kMinute, kGapEnd + 15 * kMinute})
    EXPECT_GT(countRow(rowOf(t), x0, x1, bluish), 3) << "recorded " << (t - kStart) / kMinute << " min";
  for (uint64_t t : {kGapStart + 2 * kMinute, kGapStart + 5 * kMinute, kGapEnd - 2 * kMinute})
    EXPECT_EQ(countRow(rowOf(t), x0, x1, bluish), 0) << "gap " << (t - kStart) / kMinute << " min";

  // The red cursor line across the timeline, 2 pixels thick.
  const auto cursorRed = [](int r, int g, int b) { return r > 230 && g > 40 && g < 95 && b > 40 && b < 95; };
  const int cursorRow = rowOf(kGapEnd + 5 * kMinute);
  int red = 0;
  for (int y = cursorRow - 2; y <= cursorRow + 2; ++y) red += countRow(y, 0, kWidth, cursorRed);
  EXPECT_GT(red, kWidth);

  // Axis labels right of the ticks: lines of light glyphs, whose tops differ as letters' do
  // ('c' and 'p' are lower than 'O' and '9'), where missing glyphs would be boxes of one height.
  const auto light = [](int r, int g, int b) { return r > 120 && g > 120 && b > 120; };
  constexpr int kLabelLeft = 175;
  constexpr int kLabelRight = 240;
  int lines = 0;
  int varied = 0;
  for (int y = kTimelineTop; y < kTimelineTop + 484;) {
    if (countRow(y, kLabelLeft, kLabelRight, light) == 0) {
      ++y;
      continue;
    }
    const int top = y;
    while (y < kTimelineTop + 484 && countRow(y, kLabelLeft, kLabelRight, light) > 0) ++y;
    if (y - top < 6) continue;
    ++lines;
    int highest = y;
    int lowest = top;
    for (int x = kLabelLeft; x < kLabelRight; ++x) {
      for (int row = top; row < y; ++row) {
        const uint32_t p = pixel(x, row);
        if (!light(static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF))) continue;
        highest = std::min(highest, row);
        lowest = std::max(lowest, row);
        break;
      }
    }
    varied += lowest - highest >= 3;
  }
  EXPECT_GE(lines, 3);  // the labels of at least three major ticks
  EXPECT_EQ(varied, lines);

  // The window going away takes every thumbnail, text and painted bitmap; the next frames make
  // them again.
  auto& view = static_cast<app::D2DTimelineView&>(*timeline);
  ASSERT_GT(view.renderer().bitmapRefs(), 4);  // the painted four and thumbnails
  UIInputEvent away;
  away.type = UET_WindowGoingAway;
  view.handleSystemEvent(&away);
  EXPECT_EQ(view.renderer().bitmapRefs(), 0);
  EXPECT_EQ(view.renderer().layoutRefs(), 0);
  for (int i = 0; i < 3; ++i) {
    frame(0.016f);
    for (const auto& provider : providers_) provider->deliverThumbnails();
  }
  EXPECT_GT(view.renderer().bitmapRefs(), 4);
}

}  // namespace
