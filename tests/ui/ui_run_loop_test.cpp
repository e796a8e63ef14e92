#include "ui/core/runloop/ui_run_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/core/runloop/i_ui_run_loop_item.h"

namespace {

// Logs its calls and runs a hook inside the call.
struct Item : IUIRunLoopItem {
  Item(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
  uint32_t onRunLoopUpdate(uint32_t, uint64_t) override {
    log->push_back(name);
    if (hook) hook();
    return answer;
  }
  std::vector<std::string>* log;
  std::string name;
  std::function<void()> hook;
  uint32_t answer = 0;
};

TEST(RunLoop, RegistrationAndRemovalDuringATick) {
  std::vector<std::string> log;
  UIRunLoop loop;
  Item a(&log, "a"), b(&log, "b"), c(&log, "c"), d(&log, "d");
  EXPECT_TRUE(loop.addItem(&a));
  EXPECT_FALSE(loop.addItem(&a));
  loop.addItem(&b);
  loop.addItem(&c);
  loop.tick(16, 16);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));

  // a removes c (later in the list), b removes itself, c's slot stays until the tick drops it, and
  // d is added during the tick and called in it.
  log.clear();
  a.hook = [&] { loop.removeItem(&c); };
  b.hook = [&] {
    loop.removeItem(&b);
    loop.addItem(&d);
  };
  loop.tick(16, 32);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(loop.size(), 3u);  // a, the emptied entry of b (dropped by the next tick), d

  log.clear();
  a.hook = nullptr;
  a.answer = 1;  // removes itself by its answer
  loop.tick(16, 48);
  EXPECT_EQ(loop.size(), 1u);
  loop.tick(16, 64);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "d", "d"}));
  EXPECT_FALSE(loop.removeItem(&a));
  EXPECT_TRUE(loop.removeItem(&d));
  EXPECT_EQ(loop.size(), 0u);
}

TEST(RunLoop, GrowsPastItsInlineRoom) {
  std::vector<std::string> log;
  UIRunLoop loop;
  std::vector<std::unique_ptr<Item>> items;
  for (int i = 0; i < 300; ++i) {
    items.push_back(std::make_unique<Item>(&log, std::to_string(i)));
    ASSERT_TRUE(loop.addItem(items.back().get()));
  }
  // The 300th registers while the loop ticks, too.
  auto late = std::make_unique<Item>(&log, "late");
  items[0]->hook = [&] { loop.addItem(late.get()); };
  loop.tick(16, 16);
  ASSERT_EQ(log.size(), 301u);
  EXPECT_EQ(log[299], "299");
  EXPECT_EQ(log.back(), "late");
}

}  // namespace
