#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "kit/fake_graphics_context.h"
#include "kit/fake_window.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"

namespace {

// Panels of 9 rows of 10 cells, 100 views a panel three levels deep under the content layer, 5
// panels a row; rows past the window's height are walked as well, as neither side culls.
constexpr int ROWS = 9;
constexpr int CELLS = 10;
constexpr int POINTS = 64;
// Marks the benchmark's views among the layers' own.
constexpr uint64_t kCellTag = 0xce11;

// A plain view of the tree: it takes events itself but neither clips nor handles a hover.
std::shared_ptr<UIView> cell(float x, float y, float width, float height) {
  auto view = std::make_shared<UIView>(UIPoint{x, y}, UISize{width, height});
  view->setTag(kCellTag);
  return view;
}

UIInputEvent hoverAt(int i) {
  UIInputEvent e;
  e.type = UET_PointerHover;
  e.pointer.touchCount = 1;
  e.pointer.deviceKind = UIInputEvent::DK_Mouse;
  e.pointer.touches[0].id = 1;
  e.pointer.touches[0].phase = TP_Hover;
  e.pointer.touches[0].x = static_cast<int16_t>((i * 131) % 1900);
  e.pointer.touches[0].y = static_cast<int16_t>((i * 71) % 1060);
  return e;
}

struct Scene {
  uitest::FakeGraphicsContext graphics;
  uitest::ScopedGraphicsContext scoped{&graphics};
  uitest::FakeWindow window;
  UIRunLoop runLoop;
  std::shared_ptr<UIView> root = std::make_shared<UIView>(UIPoint{}, UISize{1920, 1080});
  std::unique_ptr<UIViewManager> manager = std::make_unique<UIViewManager>(root);
  std::vector<UIRect> frames;  // every cell's window frame, front to back

  explicit Scene(int64_t views) {
    manager->initialize(&graphics, &runLoop, &window);
    std::shared_ptr<UIView> content = manager->getContentLayer();
    const int panels = static_cast<int>(views / (1 + ROWS * (1 + CELLS)));
    for (int p = 0; p < panels; ++p) {
      auto panel = cell(static_cast<float>(p % 5) * 384, static_cast<float>(p / 5) * 270, 380, 266);
      for (int r = 0; r < ROWS; ++r) {
        auto row = cell(0, static_cast<float>(r) * 29, 380, 28);
        for (int c = 0; c < CELLS; ++c) row->addSubview(cell(static_cast<float>(c) * 38, 0, 36, 28));
        panel->addSubview(row);
      }
      content->addSubview(panel);
    }
    root->updateLayout(true);
    collect(content.get());
  }
  ~Scene() {
    manager.reset();
    root.reset();
  }
  // Front to back, as the dispatch walks: the last subview first, each before its parent.
  void collect(UIView* view) {
    const std::vector<UISubviewEntry>& subviews = view->getSubviews();
    for (size_t i = subviews.size(); i-- > 0;) {
      UIView* subview = subviews[i].view.get();
      if (subview->getTag() != kCellTag) continue;
      collect(subview);
      UIRect frame;
      subview->getWindowFrame(&frame);
      frames.push_back(frame);
    }
  }
};

// The views a user meets on one screen, from a dialog to a long list.
void viewCounts(benchmark::internal::Benchmark* b) {
  for (int64_t views : {100, 1000, 2000, 10000}) b->Arg(views);
}

// Items are the views an event passes, so that the time per item shows how the walk grows.
void BM_HoverDispatch_Ours(benchmark::State& state) {
  Scene scene(state.range(0));
  std::vector<UIInputEvent> records;
  for (int i = 0; i < POINTS; ++i) records.push_back(hoverAt(i));
  size_t next = 0;
  for (auto _ : state) {
    UIInputEvent& record = records[next++ % POINTS];
    UIEvent event(record);
    benchmark::DoNotOptimize(scene.manager->dispatchEvent(event));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.frames.size()));
  state.counters["views"] = static_cast<double>(scene.frames.size());
}
BENCHMARK(BM_HoverDispatch_Ours)->Apply(viewCounts);

// The hover target of each view behind one virtual call, as the tree's event operation is; kept
// out of line so that the compiler cannot fold the call into the walk.
class FlatTarget {
 public:
  virtual ~FlatTarget() = default;
  [[gnu::noinline]] virtual bool onHover(bool inside) {
    hits_ += inside ? 1 : 0;
    return false;
  }

 private:
  uint64_t hits_ = 0;
};

// The same frames in a flat array, walked front to back with the same inside test.
void BM_HoverDispatch_Baseline(benchmark::State& state) {
  Scene scene(state.range(0));
  std::vector<std::unique_ptr<FlatTarget>> targets;
  for (size_t i = 0; i < scene.frames.size(); ++i) targets.push_back(std::make_unique<FlatTarget>());
  std::vector<UIInputEvent> records;
  for (int i = 0; i < POINTS; ++i) records.push_back(hoverAt(i));
  size_t next = 0;
  for (auto _ : state) {
    const UITouchPoint& touch = records[next++ % POINTS].pointer.touches[0];
    const float x = touch.x;
    const float y = touch.y;
    bool handled = false;
    for (size_t i = 0; i < scene.frames.size() && !handled; ++i) {
      const UIRect& f = scene.frames[i];
      const float lx = x - f.left;
      const float ly = y - f.top;
      handled = targets[i]->onHover(lx >= 0.0f && lx <= f.width() && ly >= 0.0f && ly <= f.height());
    }
    benchmark::DoNotOptimize(handled);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.frames.size()));
}
BENCHMARK(BM_HoverDispatch_Baseline)->Apply(viewCounts);

}  // namespace
