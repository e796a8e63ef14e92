/*
 * Stacks a search bar and three result panels in a column 740 wide, all set up in the scene's
 * constructor. The first panel is taken through a whole search: a span is started, results are
 * added and the search is finished. The second is only cleared, and the third finishes a search
 * without any result. The bar works on the search state held by the scene.
 */
#include "forensic_scene.h"

#include "app/session/forensic_search_bar.h"
#include "app/session/forensic_search_result_histogram.h"
#include "app/session/forensic_search_result_panel.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "video/view/video_view_search_state.h"

namespace {

// One hour in 90 kHz ticks, 324,000,000. The 64-bit type matters: the 40-day span below is 960 of
// these, far beyond 32 bits.
constexpr uint64_t HOUR = 90000ull * 3600;
// 2026-03-02 06:00 UTC in 90 kHz ticks of the wall clock (since 2000-01-01).
constexpr uint64_t SPAN_START = (1772431200ull - 946684800ull) * 90000;

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

class ForensicScene : public UIView {
 public:
  ForensicScene() : UIView({0, 0}, {1024, 600}) {
    setBackgroundColor(palette(18));
    // The mode is set before the bar is made and synced, so syncCriteria() finds it in the state.
    layer_.setSearchMode(2);
    idle_ = addBar({0, 0});
    idle_->syncCriteria();

    results_ = std::make_shared<app::ForensicSearchResultPanel>(UIPoint{0, 95}, UISize{740, 162}, nullptr);
    addSubview(results_);
    results_->startSpan(SPAN_START, SPAN_START + 6 * HOUR);
    const app::CameraKey lobby{nullptr, 1, 0}, gate{nullptr, 2, 0};
    for (uint32_t i = 0; i < 40; ++i) {
      // Scatters the results over the 360 minutes of the span, the same way on each run: i = 0
      // gives minute 0, i = 1 gives 7919 % 360 = 359, i = 2 gives 31676 % 360 = 356.
      const uint64_t at = SPAN_START + (i * i * 7919ull % 360) * HOUR / 60;
      // Each result lasts 30 seconds. Every third one, from i = 0, is the lobby's: 14 for the
      // lobby and 26 for the gate, together the 40 reported to searchFinished().
      results_->addResult(at, at + 90000 * 30, i % 3 ? gate : lobby, gate);
    }
    // The histograms are indexed directly, so this must follow the results of both cameras; the
    // titles count on the lobby coming first.
    results_->histograms[0]->titleLabel->setText(u"Lobby entrance");
    results_->histograms[1]->titleLabel->setText(u"Gate west");
    results_->histograms[1]->hovered = true;
    results_->histograms[1]->selFirst = 20;
    results_->histograms[1]->selLast = 27;
    results_->histograms[1]->updateStripe();
    results_->searchFinished(40);
    // The bars stand at their counts, as after the growth.
    for (auto& h : results_->histograms) {
      for (auto& bin : h->bins) bin.value = bin.target;
    }

    // Panels are 162 high with gaps of 5: the first ends at 95 + 162 = 257, this one starts at 262
    // and the next at 429.
    hint_ = std::make_shared<app::ForensicSearchResultPanel>(UIPoint{0, 262}, UISize{740, 162}, nullptr);
    addSubview(hint_);
    hint_->clear();
    none_ = std::make_shared<app::ForensicSearchResultPanel>(UIPoint{0, 429}, UISize{740, 162}, nullptr);
    addSubview(none_);
    none_->startSpan(SPAN_START, SPAN_START + 40 * 24 * HOUR);
    none_->searchFinished(0);
  }

 private:
  std::shared_ptr<app::ForensicSearchBar> addBar(UIPoint at) {
    auto strip = std::make_shared<UIView>(at, UISize{740, 90});
    strip->setBackgroundColor(palette(20));
    addSubview(strip);
    auto bar = std::make_shared<app::ForensicSearchBar>(UIPoint{30, 0}, UISize{680, 90}, &layer_);
    strip->addSubview(bar);
    return bar;
  }

  video::VideoViewSearchState layer_;
  std::shared_ptr<app::ForensicSearchBar> idle_;
  std::shared_ptr<app::ForensicSearchResultPanel> results_;
  std::shared_ptr<app::ForensicSearchResultPanel> hint_;
  std::shared_ptr<app::ForensicSearchResultPanel> none_;
};

}  // namespace

std::shared_ptr<UIView> makeForensicScene() { return std::make_shared<ForensicScene>(); }
