// Tasks with 64-byte payloads posted by 1, 2, 4 or 8 producer threads and run by one consumer: the main
// task queue against a mutex-guarded deque of std::function.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/ratio_main.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"

namespace {

// Every iteration moves this many tasks in total; their records fit the main queue's 4 MiB even
// when the consumer falls behind.
constexpr uint32_t TASKS_PER_ITERATION = 32768;

using Payload = std::array<uint8_t, 64>;

struct Sink {
  uint64_t sum = 0;
  uint64_t runs = 0;
};

void consume(Sink& sink, const Payload& payload) {
  sink.sum += payload[0] + payload[63];
  ++sink.runs;
}

// Starts the producers at every iteration and waits for them at its end, outside the queues. Idle
// producers sleep, so that neither side's consumer competes with them for a core.
class Producers {
 public:
  template <typename PostFn>
  Producers(int count, PostFn post) {
    for (int p = 0; p < count; ++p) {
      threads_.emplace_back([this, p, count, post] {
        uint64_t seen = 0;
        for (;;) {
          uint64_t round;
          while ((round = round_.load(std::memory_order_acquire)) == seen) round_.wait(seen);
          if (round == STOP) return;
          seen = round;
          Payload payload{};
          payload[0] = uint8_t(p);
          for (uint32_t i = 0; i < TASKS_PER_ITERATION / count; ++i) {
            payload[63] = uint8_t(i);
            post(payload);
          }
        }
      });
    }
  }
  ~Producers() {
    round_.store(STOP, std::memory_order_release);
    round_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void startRound() {
    round_.fetch_add(1, std::memory_order_acq_rel);
    round_.notify_all();
  }

 private:
  static constexpr uint64_t STOP = ~uint64_t(0);
  std::atomic<uint64_t> round_{0};
  std::vector<std::thread> threads_;
};

void BM_TaskPostRun_Ours(benchmark::State& state) {
  int producerCount = int(state.range(0));
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(
      utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE, sys::MAIN_TASK_INLINE_PAYLOAD, nullptr);
  Sink sink;
  sys::TaskFn run = [](void* context, void* payload, uint64_t) {
    consume(*static_cast<Sink*>(context), *static_cast<const Payload*>(payload));
  };
  {
    Producers producers(producerCount, [queue, run, &sink](const Payload& payload) {
      sys::postTask(queue, run, &sink, payload.data(), payload.size());
    });
    for (auto _ : state) {
      uint64_t target = sink.runs + TASKS_PER_ITERATION;
      producers.startRound();
      while (sink.runs < target) sys::processTasks(queue, sys::UNLIMITED_BUDGET);
    }
  }
  benchmark::DoNotOptimize(sink.sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * TASKS_PER_ITERATION);
  sys::destroyTaskQueueManaged(queue);
}

void BM_TaskPostRun_Baseline(benchmark::State& state) {
  int producerCount = int(state.range(0));
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  Sink sink;
  {
    Producers producers(producerCount, [&](const Payload& payload) {
      std::lock_guard<std::mutex> lock(mutex);
      queue.emplace_back([&sink, payload] { consume(sink, payload); });
    });
    for (auto _ : state) {
      uint64_t target = sink.runs + TASKS_PER_ITERATION;
      producers.startRound();
      while (sink.runs < target) {
        std::function<void()> task;
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (queue.empty()) continue;
          task = std::move(queue.front());
          queue.pop_front();
        }
        task();
      }
    }
  }
  benchmark::DoNotOptimize(sink.sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * TASKS_PER_ITERATION);
}

BENCHMARK(BM_TaskPostRun_Ours)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_TaskPostRun_Baseline)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench::runWithRatios(argc, argv); }
