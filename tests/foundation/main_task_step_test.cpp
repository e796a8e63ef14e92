#include "foundation/platform/main_task_step.h"

#include <gtest/gtest.h>

#include "foundation/platform/counter.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"

namespace {

void countRun(void* context, void*, uint64_t) { ++*static_cast<int*>(context); }

TEST(MainTaskStep, DefaultBudgetIs16Milliseconds) {
  EXPECT_EQ(sys::MainTaskStep::defaultBudget(), sys::msToCounter(16));
}

// With a budget of 0 every budgeted run takes exactly one task, so the passes are deterministic.
TEST(MainTaskStep, ThirdBudgetedPassLeavingTasksAddsAnUnlimitedRunAndADrainResets) {
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(utils::defaultHeap(), 4096, 128, nullptr);
  sys::MainTaskStep step(0);
  int runs = 0;
  for (int i = 0; i < 6; ++i) sys::postTask(queue, countRun, &runs, nullptr, 0);

  struct Pass {
    bool catchUp;
    int runsAfter;
    uint32_t passesLeavingTasks;
  };
  const Pass passes[] = {
      {false, 1, 1},
      {false, 2, 2},
      {true, 6, 3},   // the third in a row empties the queue without budget
      {false, 6, 0},  // the budgeted run finds it drained
  };
  for (const Pass& p : passes) {
    EXPECT_EQ(step.run(queue), p.catchUp);
    EXPECT_EQ(runs, p.runsAfter);
    EXPECT_EQ(step.passesLeavingTasks(), p.passesLeavingTasks);
  }
  // The count starts again after the drain.
  for (int i = 0; i < 3; ++i) sys::postTask(queue, countRun, &runs, nullptr, 0);
  EXPECT_FALSE(step.run(queue));
  EXPECT_EQ(step.passesLeavingTasks(), 1u);
  sys::destroyTaskQueueManaged(queue);
}

}  // namespace
