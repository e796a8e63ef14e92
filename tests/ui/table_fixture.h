/*
 * Supplies a table with rows and scripted input, so tests can compare what the table reports with
 * what they expect. The vector of heights is the whole row model: its size is the row count and
 * its entries are the row heights, so a test changes it first and then tells the table. Callbacks
 * from the table land in a text log, in counters or in the recycling lists. The fixture links
 * fakes, root view, table and rows, then loads and lays out once, so a test starts with cells in
 * place. Pointer input enters at the root, and time passes only when the clock is advanced.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "pointer_router.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/tableview.h"

namespace uitest {

// Rows of given heights that log what the table tells them.
class LoggingRows : public IUITableViewDataSource, public IUITableViewDelegate {
 public:
  uint64_t numberOfRowsInSection(uint64_t) override { return heights.size(); }
  void cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table, uint64_t, bool) override {
    // Counts requests, whether the table reuses a cell or makes one; `created` counts only the new
    // ones.
    ++cellRequests;
    table->dequeueReusableCell(out, 0);
  }
  void cellWillBeRecycled(UITableViewCell* cell) override {
    recycledIndices.push_back(cell->getCurrentIndex());
    // True when the cell's row lies directly outside the visible range. With rows 3 to 9 visible,
    // row 2 passes (3 == 2 + 1) and row 10 passes (9 + 1 == 10), but row 5 fails. Without a table
    // only the index is recorded.
    if (table) recycledAtEdge.push_back(table->getFirstVisibleRow() == cell->getCurrentIndex() + 1 ||
                                        table->getLastVisibleRow() + 1 == cell->getCurrentIndex());
  }
  float heightForRow(uint64_t index) override { return heights[index]; }
  uint32_t editingStyleForRow(uint64_t) override { return editingStyle; }
  bool moveRow(uint64_t from, uint64_t to, int32_t level) override {
    log.push_back("move " + std::to_string(from) + ">" + std::to_string(to) + "@" + std::to_string(level));
    // Runs after the log entry and before the answer, so a test can reload the table in the middle
    // of a move. `acceptMoves` is read afterwards, so the callback can still change the result.
    if (duringMove) duringMove();
    return acceptMoves;
  }
  bool moveIndentationRange(uint64_t, uint64_t, int32_t* min, int32_t* max, int32_t* level, int32_t* base) override {
    // On refusal the four outputs stay untouched.
    if (!hasLevels) return false;
    *min = levels[0];
    *max = levels[1];
    *level = levels[2];
    *base = levels[3];
    return true;
  }
  void commitEditingStyle(uint32_t style, uint64_t index) override {
    log.push_back("commit " + std::to_string(style) + " " + std::to_string(index));
  }
  void didCreateCell(UITableViewCell*) override { ++created; }
  void didHighlightRow(uint64_t i) override { log.push_back("highlight " + std::to_string(i)); }
  void didSelectRow(uint64_t i) override {
    log.push_back("select " + std::to_string(i));
    if (duringSelect) duringSelect(i);
  }
  void didPressSelectedRow(uint64_t i) override { log.push_back("pressSelected " + std::to_string(i)); }
  void didDeselectRow(uint64_t i) override { log.push_back("deselect " + std::to_string(i)); }
  void didTapRow() override { log.push_back("tap"); }
  void didReloadRow(uint64_t i) override { log.push_back("reloaded " + std::to_string(i)); }
  void didBeginMoveRow(uint64_t i) override { log.push_back("begin " + std::to_string(i)); }
  void didDropRow(uint64_t i) override { log.push_back("drop " + std::to_string(i)); }
  void didEndMoveRow(uint64_t a, uint64_t b) override {
    log.push_back("end " + std::to_string(a) + ">" + std::to_string(b));
  }
  void didCommitMoveRow(uint64_t i) override { log.push_back("commitMove " + std::to_string(i)); }

  std::vector<float> heights;
  std::vector<std::string> log;
  std::function<void()> duringMove;
  std::function<void(uint64_t)> duringSelect;
  UITableView* table = nullptr;
  uint32_t editingStyle = 0;
  bool acceptMoves = true;
  bool hasLevels = false;
  int32_t levels[4] = {};  // min, max, level, base
  int cellRequests = 0;
  int created = 0;
  std::vector<uint64_t> recycledIndices;
  std::vector<bool> recycledAtEdge;
};

// A 400 x 300 table over rows of 50 at the window's origin.
struct TableFixture {
  FakeTextContext text;
  FakeGraphicsContext graphics;
  FakeViewManager manager;
  ManualClock clock;
  std::shared_ptr<UIView> root = std::make_shared<UIView>(UIPoint{0, 0}, UISize{400, 400});
  std::shared_ptr<UITableView> table = std::make_shared<UITableView>(UIPoint{0, 0}, UISize{400, 300});
  LoggingRows rows;
  // Takes the raw root pointer while members are being initialised, so `root` must stay declared
  // above it.
  PointerRouter router{root.get()};

  // The defaults give 20 x 50 = 1000 units of content in a 300 unit table, which leaves 700 to
  // scroll. A count of 0 lets a test fill in its own heights and reload.
  explicit TableFixture(size_t count = 20, float height = 50.0f) {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    manager.rootView = root;
    root->addSubview(table);
    rows.heights.assign(count, height);
    rows.table = table.get();
    // Heights, data source and delegate must be in place before the reload, which builds the
    // visible range from them.
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    table->reloadData();
    root->updateLayout(true);
    clock.addTicker([this](uint32_t elapsed, uint64_t time) { manager.runLoop.tick(elapsed, time); });
  }
  ~TableFixture() {
    // The animation manager is reached through a static call and is not owned by the fixture.
    // Members are destroyed after this body, so the views still exist while their animations are
    // cancelled.
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
  }
  // 30 frames of 0.016 make 0.48 seconds.
  void settle() { clock.advanceFrames(30, 0.016f); }
  void tap(uint64_t row) {
    // Row tops are content coordinates and the offset turns negative on scrolling down: row 12 at
    // top 600 with offset -500 is pressed at 600 - 500 + 25 = 125. The 25 is the middle of a 50
    // unit row, and the row must be in view.
    const float y = table->getCellState(row).top + table->getContentOffset().y + 25.0f;
    router.down(200, y);
    router.up(200, y);
  }
};

}  // namespace uitest
