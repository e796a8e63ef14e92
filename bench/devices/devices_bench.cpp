/*
 * Measures how long a device manager takes to bring a whole site of simulated cameras to the ready
 * state. The simulators and the task queue are set up once, outside the timing. Each iteration
 * then makes a new manager, adds one device per simulated camera and runs the queue on this thread
 * until all of them report ready. Manager and devices are torn down with the timer paused.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "devicesim/simulator.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "video/configuration/device_discovery_manager.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"

namespace {

constexpr uint32_t DEVICES_PER_SIMULATOR = 64;

// Simulators of 64 devices each on 127.0.1.1..64, told apart by their ports and MACs.
struct Site {
  std::vector<std::unique_ptr<devicesim::Simulator>> simulators;

  // Starts enough simulators to cover the count, rounded up: 64 devices need one, 65 need two, 256
  // need four. On a failure it prints the reason and returns false, and the simulators already
  // started stay in the list until the Site goes.
  bool start(uint32_t devices) {
    for (uint32_t n = 0; n * DEVICES_PER_SIMULATOR < devices; ++n) {
      devicesim::SimulatorOptions o;
      o.cameras = DEVICES_PER_SIMULATOR;
      o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
      o.loopFrames = 2;
      o.profiles = {{devicesim::Codec::H264, 64, 36, 5}};
      o.seed = n + 1;
      auto sim = std::make_unique<devicesim::Simulator>(o);
      std::string error;
      if (!sim->start(&error)) {
        std::fprintf(stderr, "devicesim: %s\n", error.c_str());
        return false;
      }
      simulators.push_back(std::move(sim));
    }
    return true;
  }
};

uint32_t ipv4Of(const std::string& dotted) {
  unsigned a, b, c, d;
  std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  return a << 24 | b << 16 | c << 8 | d;
}

// Wall time from creating the devices until every one is ready with its details gathered.
void BM_ConnectSiteWithDetails(benchmark::State& state) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  Site site;
  if (!site.start(count)) {
    state.SkipWithError("devicesim did not start");
    return;
  }
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(
      utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE, sys::MAIN_TASK_INLINE_PAYLOAD,
      utils::defaultHeap());
  for (auto _ : state) {
    video::DeviceManager* manager = video::createDeviceManager(utils::defaultHeap(), queue, nullptr);
    std::vector<video::Device*> devices;
    for (uint32_t i = 0; i < count; ++i) {
      // Device 70 is number 6 of simulator 1: the quotient picks the simulator and the remainder
      // the camera in it.
      devicesim::Simulator& sim = *site.simulators[i / DEVICES_PER_SIMULATOR];
      devicesim::DeviceInfo info = sim.device(i % DEVICES_PER_SIMULATOR);
      video::NetworkAccess access;
      access.init();
      access.localIPv4 = ipv4Of(info.address);
      access.localHttpPort = info.protocolPort;
      std::snprintf(access.user, sizeof access.user, "live");
      std::snprintf(access.password, sizeof access.password, "live");
      video::DeviceDesc desc;
      // The id holds i + 1 with the low byte first, so i = 255 gives the bytes 0 and 1. Two bytes
      // keep the ids distinct up to 65535 devices.
      desc.deviceId.bytes[0] = static_cast<uint8_t>(i + 1);
      desc.deviceId.bytes[1] = static_cast<uint8_t>((i + 1) >> 8);
      desc.networkAccess = &access;
      desc.line = 1;
      video::Device* device = manager->createDevice(desc);
      manager->addDevice(device);
      devices.push_back(device);
    }
    uint32_t ready = 0;
    while (ready < count) {
      sys::processTasks(queue, sys::UNLIMITED_BUDGET);
      // Counted afresh after each run of the queue, so the loop ends only when all devices are
      // ready at the same time.
      ready = 0;
      for (video::Device* d : devices) {
        ready += d->getState() == video::DS_Ready;
      }
      // The sleep is skipped once all are ready, so it adds nothing after the last device.
      if (ready < count) {
        sys::sleepMs(1);
      }
    }
    state.PauseTiming();
    video::destroyDeviceManager(manager);
    // Runs what the destroyed manager left in the queue, so that it does not fall into the next
    // iteration's timing.
    sys::processTasks(queue, sys::UNLIMITED_BUDGET);
    state.ResumeTiming();
  }
  sys::destroyTaskQueueManaged(queue);
  state.counters["devices"] = count;
}

// Real time, because much of the wait is spent asleep, which CPU time would leave out.
BENCHMARK(BM_ConnectSiteWithDetails)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
