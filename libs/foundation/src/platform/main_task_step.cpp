/*
 * Runs queued tasks within a time budget, and without one after too many passes in a row that did
 * not return 1.
 */
#include "foundation/platform/main_task_step.h"

#include "foundation/platform/counter.h"
#include "foundation/platform/task_queue.h"

namespace sys {

MainTaskStep::MainTaskStep(uint64_t budgetTicks) : budgetTicks_(budgetTicks) {}

uint64_t MainTaskStep::defaultBudget() { return ticks90kHzToCounter(BUDGET_90KHZ); }

bool MainTaskStep::run(TaskQueueManaged* queue) {
  if (processTasks(queue, budgetTicks_) == 1) {
    passesLeavingTasks_ = 0;
    return false;
  }
  // The count stays up after catching up, so unlimited passes continue until a budgeted one
  // returns 1.
  if (++passesLeavingTasks_ < PASSES_BEFORE_CATCH_UP) return false;
  processTasks(queue, UNLIMITED_BUDGET);
  return true;
}

}  // namespace sys
