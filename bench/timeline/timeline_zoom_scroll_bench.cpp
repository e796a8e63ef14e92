// A playback bar's timeline zoomed from a month of 16 sessions down to one minute and out again,
// one range of a fixed script a frame, each frame drawn into a 1920 x 120 Cairo image surface.
// Ours is the timeline view in its compact interaction mode with thumbnails hidden, drawn through
// the Cairo draw context and the Pango text context. The baseline draws the same ranges by a flat
// loop: per session a lower_bound over sorted vectors of starts and a walk to the range's end that
// merges neighbours closer than 0.8 px (slices) or 5 px (events), one cairo_fill per merged block,
// then the major ticks of the axis level with every label formatted and laid out anew through
// Pango. Items = frames. The frame pair keeps the month or the minute span, panning a pixel back
// and forth, for the time of one frame at either end of the zoom.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "app/rendering/ui_text_context_impl.h"
#include "app/timeline/d2d_timeline_view.h"
#include "app/timeline/ui_timeline_event_visualizer.h"
#include "foundation/platform/date_pattern.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/text_conversion.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_view_manager.h"
#include "timeline/event_node.h"
#include "timeline/event_tree.h"
#include "timeline/time64_timeline.h"
#include "zoom_scroll_script.h"

namespace {

using bench::TimeRange;

constexpr uint64_t kMonthStart = 850000000ull * bench::kSecond;  // in 2026

struct Intervals {
  std::vector<uint64_t> starts;
  std::vector<uint64_t> ends;
};

Intervals intervalsOf(const Timeline::EventTree& tree) {
  Intervals out;
  for (const Timeline::EventNode* n = tree.first(); n; n = n->next()) {
    out.starts.push_back(n->start);
    out.ends.push_back(n->endTime());
  }
  return out;
}

// The flat loop's state: the sessions as sorted vectors, the axis levels and its current one.
class FlatTimeline {
 public:
  FlatTimeline() {
    const auto sessions = bench::makeSessions(kMonthStart);
    for (const auto& s : sessions) {
      slices_.push_back(intervalsOf(*s->getSliceTree()));
      events_.push_back(intervalsOf(*s->getEventTree()));
    }
    font_ = pango_font_description_from_string("Sans 12px");
  }
  ~FlatTimeline() { pango_font_description_free(font_); }

  void draw(cairo_t* cr, const TimeRange& range) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0.09, 0.11, 0.13, 1.0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    const double perTick = bench::kWidth / static_cast<double>(range.end - range.start);
    for (uint32_t i = 0; i < slices_.size(); ++i) {
      cairo_set_source_rgba(cr, 0.808, 0.533, 0.031, 0.6 / std::min(i + 1, 4u) + 0.4);
      drawBlocks(cr, slices_[i], range, perTick, 0.8, [&](double x0, double x1) {
        cairo_rectangle(cr, x0, 40 + i * 3, std::max(x1 - x0, 1.0), 2);
        cairo_fill(cr);
      });
    }
    cairo_set_source_rgba(cr, 0.886, 0.0, 0.082, 1.0);
    for (uint32_t i = 0; i < events_.size(); ++i) {
      const double y = 92 + (i % 3) * 6;
      drawBlocks(cr, events_[i], range, perTick, 5.0, [&](double x0, double x1) {
        cairo_rectangle(cr, x0, y, 5, 6);
        cairo_fill(cr);
        cairo_move_to(cr, x0, y + 3);
        cairo_line_to(cr, std::max(x1, x0 + 5), y + 3);
        cairo_stroke(cr);
      });
    }
    drawAxis(cr, range, perTick);
  }

 private:
  template <typename Emit>
  static void drawBlocks(cairo_t*, const Intervals& v, const TimeRange& range, double perTick, double mergeGap,
                         Emit emit) {
    auto it = std::lower_bound(v.starts.begin(), v.starts.end(), range.start);
    size_t i = static_cast<size_t>(it - v.starts.begin());
    if (i > 0 && v.ends[i - 1] > range.start) --i;  // the one reaching into the range
    const auto x = [&](uint64_t t) {
      return (static_cast<double>(t) - static_cast<double>(range.start)) * perTick;
    };
    while (i < v.starts.size() && v.starts[i] < range.end) {
      const double x0 = x(v.starts[i]);
      uint64_t end = v.ends[i];
      ++i;
      while (i < v.starts.size() && v.starts[i] < range.end &&
             (static_cast<double>(v.starts[i]) - static_cast<double>(end)) * perTick < mergeGap) {
        end = std::max(end, v.ends[i]);
        ++i;
      }
      emit(std::max(x0, 0.0), std::min(x(end), static_cast<double>(bench::kWidth)));
    }
  }

  // The level choice of the time axis: coarser while the span grows, finer while it shrinks.
  uint32_t chooseLevel(uint64_t span) {
    const auto fits = [&](uint32_t level) {
      const double x = static_cast<double>(span) / static_cast<double>(axis_.levelAt(level).majorStep);
      return x > 1.0 && std::ceil(x) > 3.0;
    };
    if (lastSpan_ == 0 || span > lastSpan_) {
      while (level_ > 0 && fits(level_ - 1)) --level_;
    } else if (span < lastSpan_) {
      for (uint32_t l = level_; l <= 17; ++l) {
        if (fits(l)) {
          level_ = l;
          break;
        }
      }
    }
    lastSpan_ = span;
    return level_;
  }

  void drawAxis(cairo_t* cr, const TimeRange& range, double perTick) {
    const Timeline::Time64Timeline::Level& level = axis_.levelAt(chooseLevel(range.end - range.start));
    const uint64_t step = level.majorStep;
    cairo_set_line_width(cr, 1.0);
    for (uint64_t t = (range.start / step + 1) * step; t < range.end; t += step) {
      const double x = std::floor((static_cast<double>(t) - static_cast<double>(range.start)) * perTick) + 0.5;
      cairo_set_source_rgba(cr, 0.820, 0.784, 0.741, 1.0);
      cairo_move_to(cr, x, 12);
      cairo_line_to(cr, x, 28);
      cairo_stroke(cr);
      drawLabel(cr, t, level.label, false, x - 1, true);
      drawLabel(cr, t, level.subLabel, level.subSecond != 0, x + 1, false);
    }
  }

  void drawLabel(cairo_t* cr, uint64_t time, const char16_t* pattern, bool subSecond, double x, bool rightAligned) {
    char16_t text[32];
    const uint32_t length = sys::formatDateTime(time, pattern, subSecond, text, 32);
    char utf8[128];
    const uint64_t bytes = utils::utf16ToUtf8(text, length * 2ull, utf8, sizeof utf8, nullptr);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, font_);
    pango_layout_set_text(layout, utf8, static_cast<int>(bytes));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_move_to(cr, rightAligned ? x - w : x, 12 - h / 2.0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }

  std::vector<Intervals> slices_;
  std::vector<Intervals> events_;
  Timeline::Time64Timeline axis_;  // for its level table only
  uint32_t level_ = Timeline::Time64Timeline::kLevelCount - 1;
  uint64_t lastSpan_ = 0;
  PangoFontDescription* font_;
};

// The timeline view of a playback bar over the sixteen sessions, drawn into its own surface.
class ViewTimeline {
 public:
  ViewTimeline()
      : text_(UITextContextImpl::createWithDataFolder(utils::defaultHeap(), VIRESKA_BINARY_DIR "/data", nullptr)),
        context_(UIDrawContextImpl::create(utils::defaultHeap(), text_)),
        sessions_(bench::makeSessions(kMonthStart)) {
    render_.resize(bench::kWidth, bench::kHeight, 96.0f, 96.0f);
    graphics_ = UIGraphicsContextImpl::create(&render_, text_);
    manager_.graphicsContext = graphics_.get();
    context_->attachTarget(render_, graphics_.get());
    view_ = app::makeD2DTimelineView({0, 0}, {bench::kWidth, bench::kHeight});
    view_->setInteractionMode(1);
    view_->suspendFollowing(1.0e7f);
    app::UITimelineEventVisualizer* visualizer = view_->eventVisualizer();
    visualizer->setThumbnailsHidden(true);
    for (const auto& s : sessions_) visualizer->addProvider(s.get());
  }
  ~ViewTimeline() {
    view_.reset();
    UIDrawContextImpl::destroy(context_);
    graphics_.reset();
    UITextContextImpl::destroy(text_);
  }
  void draw(const TimeRange& range) {
    view_->timeAxis()->setRange(range.start, range.end, true);
    const uint32_t pixels[2] = {static_cast<uint32_t>(bench::kWidth), static_cast<uint32_t>(bench::kHeight)};
    context_->prepareFrame(1.0f / 60.0f, pixels, 1.0f);
    render_.beginDraw({0.0f, 0.0f, 0.0f, 0.0f});
    context_->setSizeAndOpacity({bench::kWidth, bench::kHeight}, 1.0f);
    view_->onDraw(context_);
  }
  cairo_surface_t* surface() const { return render_.getSurface(); }

 private:
  UITextContextImpl* text_;
  RenderSystem render_;
  UIDrawContextImpl* context_;
  std::shared_ptr<UIGraphicsContextImpl> graphics_;
  uitest::FakeViewManager manager_;
  std::vector<std::unique_ptr<fakes::SyntheticPlaybackProvider>> sessions_;
  std::shared_ptr<app::D2DTimelineView> view_;
};

// A flat timeline drawing into a surface of its own.
class FlatSurface {
 public:
  FlatSurface()
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(bench::kWidth),
                                            static_cast<int>(bench::kHeight))),
        cr_(cairo_create(surface_)) {}
  ~FlatSurface() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  void draw(const TimeRange& range) { timeline_.draw(cr_, range); }
  cairo_surface_t* surface() const { return surface_; }

 private:
  FlatTimeline timeline_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

template <typename Timeline>
void runScript(benchmark::State& state) {
  Timeline timeline;
  const std::vector<TimeRange> script = bench::zoomScrollScript(kMonthStart);
  size_t frame = 0;
  for (auto _ : state) {
    timeline.draw(script[frame]);
    cairo_surface_flush(timeline.surface());
    benchmark::DoNotOptimize(cairo_image_surface_get_data(timeline.surface()));
    frame = (frame + 1) % script.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Arg 0: the whole month; 1: one minute 25 days before its end.
template <typename Timeline>
void runSpan(benchmark::State& state) {
  Timeline timeline;
  const std::vector<TimeRange> script = bench::zoomScrollScript(kMonthStart);
  const TimeRange base = state.range(0) == 0 ? script.front() : script[249];
  const uint64_t pixel = (base.end - base.start) / static_cast<uint64_t>(bench::kWidth);
  bool right = false;
  for (auto _ : state) {
    const uint64_t shift = right ? pixel : 0;
    timeline.draw({base.start + shift, base.end + shift});
    cairo_surface_flush(timeline.surface());
    benchmark::DoNotOptimize(cairo_image_surface_get_data(timeline.surface()));
    right = !right;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_TimelineZoomScroll_Ours(benchmark::State& state) { runScript<ViewTimeline>(state); }
void BM_TimelineZoomScroll_Baseline(benchmark::State& state) { runScript<FlatSurface>(state); }
void BM_TimelineFrame_Ours(benchmark::State& state) { runSpan<ViewTimeline>(state); }
void BM_TimelineFrame_Baseline(benchmark::State& state) { runSpan<FlatSurface>(state); }
BENCHMARK(BM_TimelineZoomScroll_Ours)->Iterations(bench::kScriptFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineZoomScroll_Baseline)->Iterations(bench::kScriptFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineFrame_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineFrame_Baseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
