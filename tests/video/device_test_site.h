/*
 * Lets a test talk to simulated devices instead of real ones. SetUp makes the task queue, and the
 * test itself calls startSite, which starts the simulator and aims the scan settings of
 * xcmplus::System at it. pumpUntil then alternates between running tasks and checking the awaited
 * condition, and TearDown drops both.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "devicesim/simulator.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "xcmplus/system.h"

// A simulated site on loopback and a main task queue that the test pumps.
class DeviceTestSite : public ::testing::Test {
 protected:
  void startSite(uint32_t cameras, const devicesim::Faults& faults = {}, uint32_t faceSearchCamera = 0) {
    devicesim::SimulatorOptions o;
    o.cameras = cameras;
    o.faceSearchCamera = faceSearchCamera;
    o.faults = faults;
    startSite(o);
  }
  // A site of these options on free ports with a short loop.
  void startSite(devicesim::SimulatorOptions o) {
    o.protocolPort = 0;
    o.httpPort = 0;
    o.httpsPort = 0;
    o.scanPort = 0;
    o.loopFrames = 4;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    // The scan port was requested as 0, so the real one is known only after start.
    xcmplus::System::setScanTargets({"127.0.0.1"}, sim_->scanPort());
    xcmplus::System::setScanWindow(400);
  }

  void SetUp() override {
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                         sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
  }
  void TearDown() override {
    sim_.reset();
    sys::destroyTaskQueueManaged(queue_);
  }

  // Runs main-thread tasks until done() holds or 20 s pass.
  bool pumpUntil(const std::function<bool()>& done) {
    // 4000 rounds with 5 ms of sleep make 20 s; time spent inside tasks comes on top.
    for (int i = 0; i < 4000; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      if (done()) {
        return true;
      }
      sys::sleepMs(5);
    }
    return false;
  }

  static uint32_t ipv4Of(const std::string& dotted) {
    unsigned a, b, c, d;
    std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    return a << 24 | b << 16 | c << 8 | d;
  }

  sys::TaskQueueManaged* queue_ = nullptr;
  std::unique_ptr<devicesim::Simulator> sim_;
};
