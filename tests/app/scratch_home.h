/*
 * Puts each test into a fresh temporary folder and clears it away afterwards. Setup sets the
 * environment before it creates the IO manager, then creates the queue; teardown destroys the
 * queue, then the manager, and deletes the folder last.
 */
#pragma once

// A scratch home (HOME and XDG_DATA_HOME point into it) with an IO manager over it and a main
// queue the test drains.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "foundation/io/io_manager.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"

class ScratchHome : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireska_home_XXXXXX";
    // mkdtemp fills in the name inside the array; on failure SetUp returns here with both pointers
    // still null, which is why TearDown tests them.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    io_ = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    ASSERT_NE(io_, nullptr);
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                         sys::MAIN_TASK_INLINE_PAYLOAD, nullptr);
  }

  void TearDown() override {
    if (queue_) sys::destroyTaskQueueManaged(queue_);
    if (io_) io::destroyIOManager(io_);
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }

  void drain() {
    while (sys::processTasks(queue_, sys::UNLIMITED_BUDGET) == 0) {
    }
  }

  std::filesystem::path root_;
  io::IOManager* io_ = nullptr;
  sys::TaskQueueManaged* queue_ = nullptr;
};
