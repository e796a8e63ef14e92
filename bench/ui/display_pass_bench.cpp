#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/ratio_main.h"
#include "kit/frame_driver.h"
#include "kit/recording_draw_context.h"
#include "ui/core/view/ui_view.h"

namespace {

constexpr int LEAVES = 49;  // each panel holds 49 cells: 50 views a panel
constexpr uint32_t WIDTH = 1920;
constexpr uint32_t HEIGHT = 1080;

// A root with views / 50 panels of 49 coloured cells each, 8 panels a row, laid out and drawn
// once; rows past the window's height are drawn as well, as neither side culls.
struct Tree {
  std::shared_ptr<UIView> root;
  uitest::RecordingDrawContext ctx;

  explicit Tree(int64_t views) {
    const int groups = static_cast<int>(views / (LEAVES + 1));
    const float rows = static_cast<float>((groups + 7) / 8);
    root = std::make_shared<UIView>(UIPoint{}, UISize{1920, std::max(1080.0f, rows * 216)});
    root->setBackgroundColor({0.1f, 0.1f, 0.1f, 1});
    for (int g = 0; g < groups; ++g) {
      auto panel = std::make_shared<UIView>(UIPoint{static_cast<float>(g % 8) * 240, static_cast<float>(g / 8) * 216},
                                            UISize{236, 212});
      panel->setBackgroundColor({0.2f, 0.2f, 0.25f, 1});
      for (int i = 0; i < LEAVES; ++i) {
        auto cell = std::make_shared<UIView>(UIPoint{static_cast<float>(i % 7) * 33.5f, static_cast<float>(i / 7) * 30},
                                             UISize{32, 28});
        cell->setBackgroundColor({static_cast<float>(i) / LEAVES, 0.5f, 0.5f, 1});
        panel->addSubview(cell);
      }
      root->addSubview(panel);
    }
    uitest::runFrame(root.get(), &ctx, WIDTH, HEIGHT, 1.0f);
  }
};

// The views a user meets on one screen, from a dialog to a long list: views below the root.
void viewCounts(benchmark::internal::Benchmark* b) {
  for (int64_t views : {100, 1000, 2000, 10000}) b->Arg(views);
}

// The display pass over the whole tree with nothing changed, as a painted frame draws it.
void BM_DisplayPass_Ours(benchmark::State& state) {
  Tree tree(state.range(0));
  const uint32_t pixels[2] = {WIDTH, HEIGHT};
  const UIPoint zero{};
  for (auto _ : state) {
    tree.ctx.clear();
    tree.ctx.prepareFrame(0.0f, pixels, 1.0f);
    tree.root->display(&tree.ctx, &zero);
    benchmark::DoNotOptimize(tree.ctx.calls().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tree.ctx.drawCount()));
  state.counters["draws"] = static_cast<double>(tree.ctx.drawCount());
  state.counters["calls"] = static_cast<double>(tree.ctx.calls().size());
}
BENCHMARK(BM_DisplayPass_Ours)->Apply(viewCounts);

// The same context calls from a flat, prebuilt array of the views' drawn state.
void BM_DisplayPass_Baseline(benchmark::State& state) {
  struct Item {
    UIPoint origin;
    UISize size;
    UIColor color;
    float opacity;
  };
  Tree tree(state.range(0));
  std::vector<Item> items;
  items.push_back({{0, 0}, *tree.root->getSize(), {0.1f, 0.1f, 0.1f, 1}, 1});
  for (const UISubviewEntry& panel : tree.root->getSubviews()) {
    const UIPoint p = *panel.view->getPosition();
    items.push_back({p, *panel.view->getSize(), panel.view->getBackgroundColor(), 1});
    for (const UISubviewEntry& cell : panel.view->getSubviews()) {
      const UIPoint q = *cell.view->getPosition();
      items.push_back({{p.x + q.x, p.y + q.y}, *cell.view->getSize(), cell.view->getBackgroundColor(), 1});
    }
  }
  const uint32_t pixels[2] = {WIDTH, HEIGHT};
  for (auto _ : state) {
    tree.ctx.clear();
    tree.ctx.prepareFrame(0.0f, pixels, 1.0f);
    for (const Item& item : items) {
      tree.ctx.setOpacity(item.opacity);
      const UIPoint origin{tree.ctx.snap(item.origin.x), tree.ctx.snap(item.origin.y)};
      tree.ctx.setTranslation(origin);
      tree.ctx.setSize(item.size);
      tree.ctx.setTranslation(origin);
      tree.ctx.fillRect({0, 0, item.size.width, item.size.height}, item.color, 0.0f);
    }
    benchmark::DoNotOptimize(tree.ctx.calls().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tree.ctx.drawCount()));
  state.counters["draws"] = static_cast<double>(tree.ctx.drawCount());
  state.counters["calls"] = static_cast<double>(tree.ctx.calls().size());
}
BENCHMARK(BM_DisplayPass_Baseline)->Apply(viewCounts);

// A frame of the main loop on the same tree with nothing changed: layout, then no paint at all.
void BM_IdleFrame(benchmark::State& state) {
  Tree tree(state.range(0));
  tree.ctx.clear();
  int64_t painted = 0;
  for (auto _ : state) painted += uitest::runFrame(tree.root.get(), &tree.ctx, WIDTH, HEIGHT, 1.0f);
  state.counters["painted"] = static_cast<double>(painted);
  state.counters["calls"] = static_cast<double>(tree.ctx.calls().size());
}
BENCHMARK(BM_IdleFrame)->Arg(2000);

}  // namespace

// Prints each pair's ratio (display and hover dispatch) and the load.
int main(int argc, char** argv) { return bench::runWithRatios(argc, argv); }
