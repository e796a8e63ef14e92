/*
 * Checks that export handles carry their kind in the low byte and a running count above it. One
 * counter serves both kinds, also when several threads draw from it at once.
 */
#include "video/export/export_handle_counter.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

using video::ExportHandleCounter;

TEST(ExportHandleCounterTest, BothKindsShareOneCount) {
  struct Case {
    video::ExportHandleKind first;
    std::vector<video::ExportHandleKind> then;
    std::vector<uint32_t> handles;
  };
  // The count starts at 1 and goes up whatever the kind: 0x202 is count 2 with kind 2, and 0x301
  // is count 3 with kind 1.
  const Case cases[] = {
      {video::EHK_DeviceDriven, {video::EHK_Local, video::EHK_DeviceDriven}, {0x101, 0x202, 0x301}},
      {video::EHK_Local, {video::EHK_Local, video::EHK_DeviceDriven}, {0x102, 0x202, 0x301}},
  };
  for (const Case& c : cases) {
    ExportHandleCounter counter;
    std::vector<uint32_t> handles{counter.next(c.first)};
    for (const auto kind : c.then) handles.push_back(counter.next(kind));
    EXPECT_EQ(handles, c.handles);
    for (size_t i = 0; i < handles.size(); ++i) {
      // The kind must be readable from the handle alone, without the counter that made it.
      EXPECT_EQ(ExportHandleCounter::kindOf(handles[i]), i == 0 ? c.first : c.then[i - 1]);
    }
  }
}

TEST(ExportHandleCounterTest, HandlesStayUniqueAcrossThreads) {
  ExportHandleCounter counter;
  constexpr int PER_THREAD = 2000;
  // Sized before the threads start, so the references they hold to their lists stay valid. Each
  // thread fills its own list, and the counter is all they share.
  std::vector<std::vector<uint32_t>> made(4);
  std::vector<std::thread> threads;
  for (auto& list : made) {
    threads.emplace_back([&counter, &list] {
      for (int i = 0; i < PER_THREAD; ++i) list.push_back(counter.next(video::EHK_Local));
    });
  }
  for (auto& t : threads) t.join();
  std::set<uint32_t> all;
  for (const auto& list : made) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), made.size() * PER_THREAD);
  // With one kind the order of handles is the order of counts. 8000 different handles whose
  // highest count is 8000 show that no count was skipped or given twice.
  EXPECT_EQ(*all.rbegin(), (uint32_t{4 * PER_THREAD} << 8) | video::EHK_Local);
}

}  // namespace
