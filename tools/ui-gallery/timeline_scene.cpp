#include "timeline_scene.h"

#include <memory>
#include <vector>

#include "app/video/ui_playback_view.h"
#include "app/timeline/ui_timeline.h"
#include "fakes/synthetic_playback_provider.h"
#include "timeline/timeline_engine.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"

namespace {

constexpr uint64_t kSecond = 90000;
constexpr uint64_t kMinute = 60 * kSecond;
// The month starts on a whole minute in October 2026.
constexpr uint64_t kMonthStart = 846000000ull * kSecond;
constexpr uint32_t kDays = 30;
constexpr uint32_t kSessions = 4;
// The hundredth gap of the recordings: after 100 x 360 minutes of slices and 99 gaps before it.
constexpr uint64_t kGapStart = kMonthStart + (100 * 360 + 99 * 10) * kMinute;
constexpr uint64_t kGapEnd = kGapStart + 10 * kMinute;

// The scene's root: it owns the sessions, hands their thumbnails over between frames as a
// session's arrive through the main task queue, and takes them off the bars before they go.
class TimelineScene : public UIView, public IUIRunLoopItem {
 public:
  TimelineScene() : UIView({}, {1024, 600}) {
    setBackgroundColor({0.1f, 0.1f, 0.1f, 1.0f});
    for (uint32_t i = 0; i < kSessions; ++i) {
      auto provider = std::make_unique<fakes::SyntheticPlaybackProvider>(i * 17);
      provider->fillRecordings(kMonthStart, kDays);
      provider->setShownFrameTime(kGapEnd + 5 * kMinute);
      providers_.push_back(std::move(provider));
    }
    if (IUIViewManager* manager = UIViewManager::instance()) runLoop_ = manager->getRunLoop();
    if (runLoop_) runLoop_->addItem(this);
  }
  ~TimelineScene() override {
    if (runLoop_) runLoop_->removeItem(this);
    for (const auto& bar : bars_) bar->removeAllDataProviders();
  }

  void addBar(const std::shared_ptr<app::UIPlaybackView>& bar, uint32_t sessions) {
    for (uint32_t i = 0; i < sessions && i < providers_.size(); ++i) bar->addDataProvider(providers_[i].get());
    bars_.push_back(bar);
  }

  uint32_t onRunLoopUpdate(uint32_t, uint64_t) override {
    for (const auto& provider : providers_) provider->deliverThumbnails();
    return 0;
  }

 private:
  std::vector<std::unique_ptr<fakes::SyntheticPlaybackProvider>> providers_;
  std::vector<std::shared_ptr<app::UIPlaybackView>> bars_;
  UIRunLoop* runLoop_ = nullptr;
};

void addCaption(UIView& root, const char16_t* text, UIPoint at, float width) {
  auto caption = std::make_shared<UILabel>(at, UISize{width, 18}, text);
  caption->setFont(2, 0.0f);
  caption->setTextColor({0.85f, 0.85f, 0.85f, 1.0f});
  root.addSubview(caption);
}

// Shows [start, end] with the cursor at cursor; the bar's own following stays off, as after a
// user's zoom, until the replay control asks for it.
void place(app::UIPlaybackView& bar, uint64_t start, uint64_t end, uint64_t cursor) {
  const std::shared_ptr<app::UITimeline>& timeline = bar.timeline();
  // The engine learns its size at the first draw and would keep the scale, not the range.
  timeline->timeAxis()->setSize(timeline->getSize()->width, timeline->getSize()->height);
  timeline->suspendFollowing(-1.0f);
  bar.setCurrentTime(cursor, false, false);
  timeline->timeAxis()->setRange(start, end, true);
  // A range set on the engine directly reaches the zoom slider only through the bar.
  bar.timelineZoomChanged(timeline.get(), end - start);
}

}  // namespace

std::shared_ptr<UIView> makeTimelineScene() {
  auto root = std::make_shared<TimelineScene>();

  addCaption(*root, u"Full bar (replay pane)", {10, 2}, 250);
  auto full = std::make_shared<app::UIPlaybackView>(nullptr, UIPoint{10, 22}, UISize{250, 570}, 3);
  full->setBackgroundColor({0.14f, 0.15f, 0.16f, 1.0f});
  root->addSubview(full);
  root->addBar(full, kSessions);
  place(*full, kGapEnd - 40 * kMinute, kGapEnd + 20 * kMinute, kGapEnd + 5 * kMinute);

  addCaption(*root, u"Compact bar (image pane), six hours", {280, 2}, 700);
  auto picture = std::make_shared<UIView>(UIPoint{280, 22}, UISize{720, 400});
  picture->setBackgroundColor({0.18f, 0.42f, 0.45f, 1.0f});
  root->addSubview(picture);
  auto compact = std::make_shared<app::UIPlaybackView>(nullptr, UIPoint{280, 422}, UISize{720, 60}, 2);
  compact->setBackgroundColor({0.0f, 0.0f, 0.0f, 0.6f});
  root->addSubview(compact);
  root->addBar(compact, 1);
  place(*compact, kGapEnd - 3 * 60 * kMinute, kGapEnd + 3 * 60 * kMinute, kGapEnd + 5 * kMinute);

  addCaption(*root, u"Compact bar, the whole month", {280, 500}, 700);
  auto month = std::make_shared<app::UIPlaybackView>(nullptr, UIPoint{280, 520}, UISize{720, 60}, 2);
  month->setBackgroundColor({0.0f, 0.0f, 0.0f, 0.6f});
  root->addSubview(month);
  root->addBar(month, 2);
  place(*month, kMonthStart, kMonthStart + kDays * 24 * 60 * kMinute, kGapEnd + 5 * kMinute);
  return root;
}
