/*
 * Drives the views of the forensic search: the histogram of one camera, the panel that stacks
 * histograms under a common time axis, and the search bar. A span must be set before hits are
 * added, since the bins are cut from it; the panel then makes a histogram at a camera's first hit.
 * Touch input goes through the harness in window coordinates, after a layout pass. The last test
 * fetches real snapshots over HTTP from a simulated camera, whose pictures arrive through the main
 * task queue.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/session/forensic_search_bar.h"
#include "app/session/forensic_search_result_histogram.h"
#include "app/session/forensic_search_result_panel.h"
#include "app/timeline/ui_date_time_field.h"
#include "devicesim/simulator.h"
#include "fake_pin_devices.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "kit/view_manager_harness.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/masked_image_view.h"
#include "ui/scrollview.h"
#include "video/view/video_view_search_state.h"

namespace {

using app::CameraKey;
using app::ForensicSearchResultHistogram;
using app::ForensicSearchResultPanel;
using Histogram = ForensicSearchResultHistogram;

constexpr uint64_t S = 90000ull * 3600 * 24 * 365 * 20;  // a span start in 2020
constexpr uint64_t D = 1000;                             // ticks per bin below
constexpr uint64_t DAY = 90000ull * 86400;

struct ForensicViewsTest : ::testing::Test {
  // The panel's image cache hands its pictures over through the main task queue.
  void SetUp() override {
    tasks = sys::createTaskQueueManaged(utils::defaultHeap(), 1 << 20, 128, nullptr);
    sys::setMainTaskQueue(tasks);
  }
  void TearDown() override {
    // The views go first, while the queue their image cache uses is still there; the queue is
    // taken out of its main role before it is destroyed.
    h.manager->getContentLayer()->removeAllSubviews(true);
    h.root->updateLayout(false);
    sys::setMainTaskQueue(nullptr);
    sys::destroyTaskQueueManaged(tasks);
  }

  uitest::ViewManagerHarness h;
  sys::TaskQueueManaged* tasks = nullptr;

  // The content layer holds a reference to the panel as well, so dropping the returned pointer
  // does not destroy it.
  std::shared_ptr<ForensicSearchResultPanel> panel(float width = 740.0f) {
    auto p = std::make_shared<ForensicSearchResultPanel>(UIPoint{0, 0}, UISize{width, 162}, nullptr);
    h.manager->getContentLayer()->addSubview(p);
    h.root->updateLayout(false);
    return p;
  }
  std::vector<uint32_t> filledBins(const Histogram& histogram) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < Histogram::BIN_COUNT; ++i) {
      // The target is set as soon as a hit is added, whereas the drawn value only follows over
      // later frames; reading the target needs no drawing.
      if (histogram.bins[i].target > 0) out.push_back(i);
    }
    return out;
  }
};

// A hit fills the bins from its start to its end, both included: 7 * D to 9 * D fills 7, 8 and 9.
// An end past the span is cut to bin 63. A start outside the span fills nothing, even if the end
// lies inside, but the hit still counts in the total.
TEST_F(ForensicViewsTest, HistogramCountsHitsIntoTheBinsOfTheSpan) {
  const struct {
    const char* name;
    uint64_t start, end;
    uint32_t first, last;  // bins filled, first > last for none
  } cases[] = {
      {"inside one bin", S + 5 * D + 1, S + 5 * D + 10, 5, 5},
      {"over three bins", S + 7 * D, S + 9 * D, 7, 9},
      {"the last bin", S + 63 * D, S + 63 * D + 1, 63, 63},
      {"longer than the span", S + 60 * D, S + 200 * D, 60, 63},
      {"before the span", S - 10, S + 3 * D, 1, 0},
      {"at the span's end", S + 64 * D, S + 65 * D, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Histogram histogram({0, 0}, {740, 50});
    histogram.setSpan(S, S + 64 * D);
    ASSERT_EQ(histogram.binTicks, D);
    histogram.addResult(c.start, c.end);
    EXPECT_EQ(histogram.resultCount, 1u);  // counted in any case
    std::vector<uint32_t> expected;
    for (uint32_t i = c.first; i <= c.last && c.first <= c.last; ++i) expected.push_back(i);
    EXPECT_EQ(filledBins(histogram), expected);
  }
  Histogram tiny({0, 0}, {740, 50});
  // 63 ticks over 64 bins would give a bin width of 0, so the width is held at 1 and tick 62 falls
  // into bin 62.
  tiny.setSpan(S, S + 63);
  EXPECT_EQ(tiny.binTicks, 1u);
  tiny.addResult(S + 62, S + 62);
  EXPECT_EQ(filledBins(tiny), std::vector<uint32_t>{62});
}

TEST_F(ForensicViewsTest, BarsGrowOnSpringsUntilSettledAndResetStartsSofter) {
  Histogram histogram({0, 0}, {740, 50});
  histogram.setSpan(S, S + 64 * D);
  // The first hit covers bins 0 to 2 and the second bin 1 alone, which gives the counts 1, 2, 1
  // and a maximum of 2.
  histogram.addResult(S, S + 2 * D);
  histogram.addResult(S + D, S + D);
  EXPECT_EQ(histogram.maxCount, 2u);
  uint32_t frames = 0;
  do {
    // Cleared before each frame, so the rectangles counted after the loop are those of the last
    // frame.
    h.draw.clear();
    // Each draw moves the springs on by a step; the limit of 1000 frames ends the loop if a bar
    // never settles.
    histogram.onDraw(&h.draw);
    ++frames;
  } while (histogram.bins[1].lastDistance > 0.001f && frames < 1000);
  EXPECT_LT(frames, 1000u);
  EXPECT_GT(frames, 3u);  // grown over several frames, not at once
  EXPECT_NEAR(histogram.bins[1].value, 2.0f, 0.05f);
  EXPECT_EQ(h.draw.count(uitest::RecordingDrawContext::Op_FillRect), 3u);  // three bars with hits
  histogram.reset();
  EXPECT_EQ(histogram.resultCount, 0u);
  EXPECT_FLOAT_EQ(histogram.bins[1].stiffness, 0.002f);
  // Twice the square root of 0.002, the critical damping of a unit mass: the bar reaches its
  // height without swinging past it.
  EXPECT_NEAR(histogram.bins[1].damping, 0.0894427f, 1e-6);
  EXPECT_TRUE(filledBins(histogram).empty());
}

// The bar area is divided into 65 columns for 64 bins. Dragging from 10 to 20 or from 20 to 10
// reports the same span, S + 10 * D to S + 21 * D, because the end is that of the higher bin. The
// tap is reported in every case, even where no bin was selected.
TEST_F(ForensicViewsTest, SelectingBinsEitherWayReportsOneSpanThenTheTap) {
  auto p = panel();
  p->startSpan(S, S + 64 * D);
  video::Device* device = nullptr;
  const CameraKey camera{device, 3, 1};
  p->addResult(S, S + D, camera, camera);
  ASSERT_EQ(p->histograms.size(), 1u);
  Histogram& histogram = *p->histograms[0];
  h.root->updateLayout(false);
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  std::vector<uint32_t> taps;
  p->onBinsSelected = [&](uint64_t a, uint64_t b) { spans.push_back({a, b}); };
  p->onHistogramTapped = [&](const CameraKey& key) { taps.push_back(key.line); };
  UIPoint origin;
  histogram.convertToWindow(&origin, {0, 0});
  const float left = histogram.barArea.left, width = histogram.barArea.right - histogram.barArea.left;
  // The middle of the column, half a column away from both borders, so cutting to whole pixels
  // does not move the touch into a neighbour.
  const auto x = [&](uint32_t column) { return static_cast<int16_t>(origin.x + left + (column + 0.5f) * width / 65); };
  const auto y = static_cast<int16_t>(origin.y + 25);
  const struct {
    uint32_t from, to;
    bool reports;
  } cases[] = {{10, 20, true}, {20, 10, true}, {64, 64, false}, {63, 63, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    spans.clear();
    taps.clear();
    EXPECT_TRUE(h.send(uitest::press(x(c.from), y)));
    h.send(uitest::drag(x(c.to), y));
    h.send(uitest::release(x(c.to), y));
    if (c.reports) {
      const uint32_t low = std::min(c.from, c.to), high = std::max(c.from, c.to);
      ASSERT_EQ(spans.size(), 1u);
      EXPECT_EQ(spans[0].first, S + low * D);
      EXPECT_EQ(spans[0].second, S + (high + 1) * D);
    } else {
      EXPECT_TRUE(spans.empty());  // the 65th column is no bin
    }
    EXPECT_EQ(taps, std::vector<uint32_t>{3});
    // The release ends the selection, so the next case starts from a clean state.
    EXPECT_EQ(histogram.selFirst, Histogram::NONE);
    EXPECT_FALSE(histogram.pressed);
  }
}

TEST_F(ForensicViewsTest, TapThatClearsThePanelDropsTheHistogramSafely) {
  auto p = panel();
  p->startSpan(S, S + 64 * D);
  p->addResult(S, S + D, {nullptr, 1, 1}, {nullptr, 1, 1});
  h.root->updateLayout(false);
  // A weak pointer watches the histogram without keeping it alive.
  std::weak_ptr<Histogram> weak = p->histograms[0];
  // The handler runs while the histogram is still dealing with the release, and clearing takes
  // away the panel's reference to it. The object has to last until that call returns and be gone
  // after the next layout.
  p->onHistogramTapped = [&](const CameraKey&) { p->clear(); };
  UIPoint origin;
  p->histograms[0]->convertToWindow(&origin, {300, 25});
  h.send(uitest::press(static_cast<int16_t>(origin.x), static_cast<int16_t>(origin.y)));
  h.send(uitest::release(static_cast<int16_t>(origin.x), static_cast<int16_t>(origin.y)));
  h.root->updateLayout(false);
  EXPECT_TRUE(p->histograms.empty());
  EXPECT_TRUE(weak.expired());
}

// The third argument of addResult is the camera of the hit, the fourth the camera shown. Hits of a
// third camera are dropped, yet a camera that already has a histogram goes on counting.
TEST_F(ForensicViewsTest, AtMostTwoHistogramsAndTheShownCameraIsCurrent) {
  auto p = panel();
  p->startSpan(S, S + 64 * D);
  const CameraKey a{nullptr, 1, 1}, b{nullptr, 2, 1}, c{nullptr, 3, 1};
  p->addResult(S, S, a, b);
  p->addResult(S, S, b, b);
  p->addResult(S, S, c, b);  // a third camera: no histogram changes
  p->addResult(S + D, S + D, a, b);
  ASSERT_EQ(p->histograms.size(), 2u);
  EXPECT_EQ(p->histograms[0]->resultCount, 2u);
  EXPECT_EQ(p->histograms[1]->resultCount, 1u);
  EXPECT_FALSE(p->hasHistogram(c));
  EXPECT_FALSE(p->histograms[0]->current);
  EXPECT_TRUE(p->histograms[1]->current);
  // The histograms are 50 high below a gap of 2: the second starts at 2 + 50, and the content ends
  // at 2 + 2 * 50.
  EXPECT_EQ(p->histograms[1]->getPosition()->y, 52.0f);
  EXPECT_EQ(p->scrollView->getContentSize().height, 2.0f + 100.0f);
  p->clear();
  EXPECT_TRUE(p->histograms.empty());
  // An empty span, start equal to end, is the cleared state; the hint shows again and the hairline
  // is hidden.
  EXPECT_EQ(p->spanStart, p->spanEnd);
  EXPECT_EQ(p->hintLabel->getAlpha(), 1.0f);
  EXPECT_EQ(p->hairline->getAlpha(), 0.0f);
}

// The row picks the label format by the length of the span: 30 days give row 0, 29 days and one
// day row 1, one hour row 2, and a second less than an hour row 3.
TEST_F(ForensicViewsTest, AxisTicksFollowTheWidthAndRowsTheSpan) {
  const struct {
    float width;
    uint64_t span;
    uint32_t ticks, row;
  } cases[] = {
      {740, 30 * DAY, 5, 0},             // 458 px between the margins
      {840, 29 * DAY, 6, 1},             // 100 px more: one tick more
      {300, DAY, 2, 1},                  // never fewer than 2
      {2000, 90000ull * 3600, 8, 2},     // never more than 8
      {740, 90000ull * 3599, 5, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " px, " << c.span << " ticks");
    auto p = panel(c.width);
    p->startSpan(S, S + c.span);
    EXPECT_EQ(p->tickCount(), c.ticks);
    EXPECT_EQ(p->axisRow(), c.row);
    EXPECT_NE(p->axisLabel(0).lower[0], 0);
    // Rows 0 and 1 have two lines of text, rows 2 and 3 just the lower one.
    EXPECT_EQ(p->axisLabel(0).upper[0] != 0, c.row < 2);
    // Removed in each round, so that the next width is tested with a single panel in the layer.
    p->removeFromParent(true);
  }
}

TEST_F(ForensicViewsTest, SearchBarCriteriaAndSpan) {
  video::VideoViewSearchState layer;
  auto bar = std::make_shared<app::ForensicSearchBar>(UIPoint{0, 0}, UISize{680, 90}, &layer);
  h.manager->getContentLayer()->addSubview(bar);
  h.root->updateLayout(false);
  EXPECT_EQ(*bar->startField->time(), *bar->endField->time());
  EXPECT_TRUE(bar->stopButton->isHidden());
  EXPECT_FALSE(bar->startButton->isHidden());
  std::vector<int32_t> reported;
  bar->onCriterion = [&](int32_t criterion) { reported.push_back(criterion); };
  // The number of a criterion is not its button's index: the fourth button stands for 4, not 3.
  const int32_t numbers[4] = {0, 1, 2, 4};
  // Button 0 comes last, so that choosing it is a change from another criterion. After each press
  // one button alone is toggled.
  for (uint32_t i : {2u, 3u, 0u}) {
    UIPoint centre;
    bar->criteriaButtons[i]->convertToWindow(&centre, {40, 20});
    h.send(uitest::press(static_cast<int16_t>(centre.x), static_cast<int16_t>(centre.y)));
    h.send(uitest::release(static_cast<int16_t>(centre.x), static_cast<int16_t>(centre.y)));
    EXPECT_EQ(layer.searchKind(), numbers[i]);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(bar->criteriaButtons[k]->isToggled(), k == i) << k;
  }
  EXPECT_EQ(reported, (std::vector<int32_t>{2, 4, 0}));
  // A change of either field asks with the other field's time; a refusal goes back to the field.
  std::vector<std::pair<uint64_t, uint64_t>> asked;
  bar->onSpanChanged = [&](uint64_t start, uint64_t end) {
    asked.push_back({start, end});
    return start < end;
  };
  const uint64_t now = *bar->startField->time();
  const uint64_t later = now + 90000;
  // The callbacks are called directly, which does not store the new time in the field. That is why
  // the second question still has the old end: the start is later, the end is now, and the answer
  // is no.
  EXPECT_TRUE(bar->endField->timeChanged(bar->endField.get(), &later));
  EXPECT_FALSE(bar->startField->timeChanged(bar->startField.get(), &later));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], std::make_pair(now, later));
  EXPECT_EQ(asked[1], std::make_pair(later, now));
}

// A camera of devicesim as the panel sees it: its snapshot address carries the camera's account.
class SnapshotCamera : public pintest::FakeDevice {
 public:
  SnapshotCamera(uint8_t n, const devicesim::DeviceInfo& info, const char* user, const char* password)
      : FakeDevice(n), info_(info), user_(user), password_(password) {
    // With the other bytes zero, the key read on a little-endian machine is n itself, which is why
    // the test below asks for the pending keys 1 and 2.
    id_.bytes[0] = n;  // the cache's key is the identifier's first eight bytes
    name_ = u"Gate west";
  }
  // The account goes into the address and the path into the buffer, so the two never meet in one
  // string. The address may be null, in which case just the path is written.
  bool getSnapshotUrl(net::NetAddress* address, char* buffer, uint32_t size, bool) const override {
    if (address) {
      address->init();
      if (!address->setHost(info_.address.c_str(), info_.httpPort) ||
          !address->setCredentials(user_.c_str(), password_.c_str(), false)) {
        return false;
      }
    }
    std::snprintf(buffer, size, "/snap.jpg?JpegCam=1");
    return true;
  }

 private:
  devicesim::DeviceInfo info_;
  std::string user_, password_;
};

TEST_F(ForensicViewsTest, ACamerasFirstHitFetchesItsSnapshotWithTheCredentialsApart) {
  devicesim::SimulatorOptions o;
  o.cameras = 1;
  // No fixed ports are asked for; the cameras take the HTTP port from the simulator's device
  // record.
  o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
  devicesim::Simulator sim(o);
  std::string error;
  ASSERT_TRUE(sim.start(&error)) << error;
  {
    // Both cameras stand for the same simulated device and differ in their password, so one
    // request succeeds and the other is refused.
    SnapshotCamera gate(1, sim.device(0), "service", "service");
    SnapshotCamera refused(2, sim.device(0), "service", "not the password");
    auto p = panel();
    p->startSpan(S, S + 64 * D);
    const CameraKey a{&gate, 0, 0}, b{&refused, 0, 0};
    p->addResult(S, S + D, a, a);
    p->addResult(S, S + D, b, a);
    p->addResult(S + D, S + 2 * D, a, a);  // the histogram exists: no second request
    ASSERT_EQ(p->histograms.size(), 2u);
    EXPECT_EQ(p->histograms[0]->titleLabel->getText(), u"Gate west");
    // The pictures are handed over by tasks, so the queue has to be run here by hand. 2000 rounds
    // of 5 ms wait about ten seconds before the checks below fail.
    for (int i = 0; i < 2000 && (p->thumbnails.isPending(1) || p->thumbnails.isPending(2)); ++i) {
      sys::processTasks(tasks, sys::UNLIMITED_BUDGET);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(p->thumbnails.isPending(1));
    ASSERT_FALSE(p->thumbnails.isPending(2));
    EXPECT_TRUE(p->histograms[0]->thumbnail->hasImage());  // the camera's picture
    EXPECT_FALSE(p->histograms[1]->thumbnail->hasImage());  // 401: none
    const devicesim::HttpStats stats = sim.httpStats(0);
    ASSERT_FALSE(stats.targets.empty());
    for (size_t i = 0; i < stats.targets.size(); ++i) {
      EXPECT_EQ(stats.targets[i], "/snap.jpg?JpegCam=1");  // never a user or password in a URL
      // Basic would send the password merely encoded in base64, so no request may use it, not even
      // the first.
      EXPECT_NE(stats.authorizations[i], "Basic");
    }
    // The histograms were added under keys that point to the two local cameras, and the content
    // layer also holds the panel. It is emptied and removed here, before the cameras go out of
    // scope.
    p->clear();
    p->removeFromParent(true);
    h.root->updateLayout(false);
  }
  sim.stop();
}

}  // namespace
