#pragma once

#include <cstdint>

namespace sys {

struct TaskQueueManaged;

// The main loop's task step: one budgeted run of the main queue per pass (16 ms, 1440 units of
// 90 kHz); from the third budgeted run in a row that leaves tasks behind, the same pass adds a run
// without budget. A budgeted run that drains the queue starts the count again. Main thread only;
// owned by the application's main loop.
class MainTaskStep {
 public:
  static constexpr uint64_t BUDGET_90KHZ = 1440;
  static constexpr uint32_t PASSES_BEFORE_CATCH_UP = 3;

  // The budget in performance-counter ticks; the default is the main loop's 16 ms.
  explicit MainTaskStep(uint64_t budgetTicks = defaultBudget());

  // One pass; true when this pass added the run without budget.
  bool run(TaskQueueManaged* queue);

  uint32_t passesLeavingTasks() const { return passesLeavingTasks_; }
  static uint64_t defaultBudget();

 private:
  uint64_t budgetTicks_;
  uint32_t passesLeavingTasks_ = 0;
};

}  // namespace sys
