/*
 * Measures the time and the heap allocations of a frame while a long table scrolls, once through
 * UITableView and once through a hand-written loop over the rows. Each benchmark builds its own
 * Scene, runs 100 frames untimed and then measures the same frame lambda. In the first, the lambda
 * moves the offset, lays the view tree out and displays it, with Rows supplying the row count,
 * heights and cells. The second works out the visible rows itself and keeps their text layouts in
 * a small ring. Both draw into a RecordingDrawContext, and main hands the pair's names to the
 * ratio runner.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "common/frames_ratio_main.h"
#include "foundation/utils/format_wide.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/recording_draw_context.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/label.h"
#include "ui/tableview.h"

namespace {

constexpr uint64_t kRows = 100000;
constexpr float kRowHeight = 50.0f;
constexpr float kStep = 40.0f;
constexpr UISize kTable{400, 600};
// The same size as kTable, since frames are prepared at scale 1; change the two together.
constexpr uint32_t kPixels[2] = {400, 600};
constexpr UIColor kRowColor{1, 1, 1, 1};
constexpr UIColor kTextColor{0.1f, 0.1f, 0.1f, 1};

// The text of a row, formatted into a buffer kept between calls.
uint32_t rowText(uint64_t row, char16_t* out) {
  // The caller's buffer must hold 16 units. The longest text, "Row 99999", takes 9 and the
  // terminator. The result is the length without the terminator, which both callers pass on.
  return static_cast<uint32_t>(utils::snwprintf(out, 16, u"Row %d", static_cast<int>(row)));
}

class Rows : public IUITableViewDataSource, public IUITableViewDelegate {
 public:
  // Reserved once, so that assigning at most 9 units in cellForRow reuses the storage and adds no
  // allocation to the counted frames.
  Rows() { text_.reserve(16); }
  uint64_t numberOfRowsInSection(uint64_t) override { return kRows; }
  void cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table, uint64_t index, bool) override {
    // The cell may have shown another row before, so its text is set on each call. It is used
    // unchecked: the table has to leave a cell in out.
    table->dequeueReusableCell(out, 0);
    char16_t buffer[16];
    text_.assign(buffer, rowText(index, buffer));
    out->getTitleLabel()->setText(text_);
  }
  void createCell(std::shared_ptr<UITableViewCell>& out, uint32_t) override {
    out = std::make_shared<UITableViewCell>(UIPoint{0, 0}, UISize{kTable.width, kRowHeight}, UIRect{});
    out->setCellBackgroundColor(kRowColor);
  }
  float heightForRow(uint64_t) override { return kRowHeight; }

 private:
  std::u16string text_;
};

// The fake text engine's own memory (layouts, its draw log) is left out of the counts, as a real
// engine's would be.
class UncountedTextContext : public uitest::FakeTextContext {
 public:
  UINativeTextLayout* createTextLayout(const char16_t* text, uint32_t length, UITextFormat* format,
                                       const UITextLayoutParams* params) override {
    // Lives until the return, so it covers the whole call to the base class.
    uitest::AllocationPause pause;
    return FakeTextContext::createTextLayout(text, length, format, params);
  }
  void releaseTextLayout(UINativeTextLayout* layout) override {
    uitest::AllocationPause pause;
    FakeTextContext::releaseTextLayout(layout);
  }
  void drawTextLayout(UINativeTextLayout* layout, const UIPoint* origin, const UIColor* color,
                      UIDrawContext* drawContext) override {
    uitest::AllocationPause pause;
    FakeTextContext::drawTextLayout(layout, origin, color, drawContext);
  }
};

struct Scene {
  UncountedTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  // Declared after the text and graphics contexts it points to, so it is destroyed before them.
  uitest::RecordingDrawContext ctx{&text, &graphics};
  Scene() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
  }
};

// Frames of a 400 x 600 table over 100,000 rows scrolled 40 units a frame: the offset, the
// layout pass and the display pass.
void BM_TableScroll_Ours(benchmark::State& state) {
  Scene s;
  Rows rows;
  auto root = std::make_shared<UIView>(UIPoint{0, 0}, kTable);
  auto table = std::make_shared<UITableView>(UIPoint{0, 0}, kTable);
  root->addSubview(table);
  s.manager.rootView = root;
  // The table gets plain addresses; rows is declared before it and has to outlive its use.
  table->setDataSource(&rows);
  table->setDelegate(&rows);
  table->reloadData();
  const UIPoint zero{};
  float offset = 0.0f;
  // The offset that puts the last row's bottom at the viewport's: -(100000 * 50 - 600) = -4999400.
  // Steps of 40 reach it exactly after 124985 frames, and the next frame starts again at 0.
  const float end = -(kRows * kRowHeight - kTable.height);
  const auto frame = [&] {
    offset -= kStep;
    if (offset < end) offset = 0.0f;
    table->setContentOffset({0, offset}, false, true);
    // Layout follows the new offset and precedes the drawing, so that what is displayed belongs to
    // this frame's offset.
    root->updateLayout(false);
    s.ctx.clear();
    // Emptied per frame like the draw record, so that entries do not pile up over the run.
    s.manager.resigned.clear();
    s.ctx.prepareFrame(0.016f, kPixels, 1.0f);
    root->updateSurfaceCaches(&s.ctx);
    s.ctx.beginDisplay(UIRect::none());
    root->display(&s.ctx, &zero);
    s.ctx.endDraw();
  };
  for (int i = 0; i < 100; ++i) frame();  // fills the pool
  uint64_t frames = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    uitest::AllocationCounter counter;
    frame();
    allocations += counter.count();
    ++frames;
    benchmark::DoNotOptimize(s.ctx.calls().data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
  state.counters["cells"] = static_cast<double>(table->getVisibleCellCount());
  // Takes the table out of the tree while rows and the scene still exist.
  root->removeAllSubviews(true);
}
BENCHMARK(BM_TableScroll_Ours);

// The same frames as a flat loop over the rows: the first row is offset / 50, rows entering the
// viewport get their layout from the text context, every visible row is filled and its text
// drawn into the same recording context.
void BM_TableScroll_Baseline(benchmark::State& state) {
  Scene s;
  UITextContext* text = &s.text;
  UITextFormat* format = text->getTextFormat(1, 0.0f);
  UITextLayoutParams params;
  params.verticalAlignment = 2;
  params.maxWidth = kTable.width;
  params.maxHeight = kRowHeight;
  params.flags = 3;
  constexpr size_t kSlots = 16;  // more than the 13 rows a 600 view shows
  UINativeTextLayout* layouts[kSlots] = {};
  uint64_t rowOf[kSlots];
  // Marks a slot as empty; the value must differ from every real row, or that row would be drawn
  // without a layout.
  for (uint64_t& r : rowOf) r = kInvalidTableIndex;
  float offset = 0.0f;
  const float end = -(kRows * kRowHeight - kTable.height);
  const auto frame = [&] {
    offset -= kStep;
    if (offset < end) offset = 0.0f;
    s.ctx.clear();
    s.ctx.prepareFrame(0.016f, kPixels, 1.0f);
    s.ctx.beginDisplay(UIRect::none());
    // The offset is never positive, so the cast rounds down to the row crossing the top edge: at
    // -40, 40 / 50 gives row 0, drawn at y = -40.
    const uint64_t first = static_cast<uint64_t>(-offset / kRowHeight);
    for (uint64_t row = first; row < kRows; ++row) {
      const float y = static_cast<float>(row) * kRowHeight + offset;
      if (y >= kTable.height) break;
      // At most 13 consecutive rows are visible, so no two of them share one of the 16 slots. Row
      // 16 takes over slot 0 only after row 0 has left the view.
      const size_t slot = row % kSlots;
      // Only a row new to its slot is laid out. With steps of 40 and rows of 50, that is four rows
      // in every five frames.
      if (rowOf[slot] != row) {
        // On a slot's first use this passes null.
        text->releaseTextLayout(layouts[slot]);
        char16_t buffer[16];
        layouts[slot] = text->createTextLayout(buffer, rowText(row, buffer), format, &params);
        rowOf[slot] = row;
      }
      // The rectangle is given by its edges, not by origin and size.
      s.ctx.fillRect({0, y, kTable.width, y + kRowHeight}, kRowColor, 0.0f);
      s.ctx.drawTextLayout(layouts[slot], {0, y}, kTextColor);
    }
    s.ctx.endDraw();
  };
  // Moves the offset to -4000, 80 rows down, so every slot already holds a layout when counting
  // starts.
  for (int i = 0; i < 100; ++i) frame();
  uint64_t frames = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    uitest::AllocationCounter counter;
    frame();
    allocations += counter.count();
    ++frames;
    benchmark::DoNotOptimize(s.ctx.calls().data());
  }
  // The slots own their layouts; the last ones are released here, outside the timed loop.
  for (UINativeTextLayout* layout : layouts) text->releaseTextLayout(layout);
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_TableScroll_Baseline);

}  // namespace

int main(int argc, char** argv) {
  // Repeats the names under which BENCHMARK registers the two functions, so renaming either means
  // changing this text too.
  return bench::runWithFramesRatio(argc, argv, "BM_TableScroll_Ours / BM_TableScroll_Baseline");
}
