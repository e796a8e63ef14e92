#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/connectivity_manager.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "net/linux/route_flags.h"

namespace {

TEST(ConnectivityState, FromFlags) {
  const struct {
    uint32_t flags;
    uint32_t state;
  } cases[] = {
      {0, 1},     {0x1, 2},   {0x2, 2},     {0x10, 2},   {0x20, 2},  {0x100, 2}, {0x200, 2},
      {0x40, 3},  {0x400, 3}, {0x100 | 0x400, 3},  // internet on IPv6 only
      {0x11, 2},  {0x440, 3}, {0x4, 0},     {0x8000, 0}, {0x1000 | 0x10, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(net::connectivityStateFromFlags(c.flags), c.state) << std::hex << c.flags;
  }
}

struct Heard {
  std::vector<uint32_t> states;
  std::vector<std::thread::id> threads;  // the calling thread of each call
  int calls = 0;
};

void onHeard(void* context, const void* event, const utils::CallbackList::Entry&) {
  auto* heard = static_cast<Heard*>(context);
  const auto* e = static_cast<const net::ConnectivityEvent*>(event);
  EXPECT_EQ(e->kind, 0u);
  heard->states.push_back(e->state);
  heard->threads.push_back(std::this_thread::get_id());
  ++heard->calls;
}

void onIgnored(void*, const void*, const utils::CallbackList::Entry&) {}

net::ConnectivityManager* leavingManager = nullptr;

void onLeaving(void* context, const void* event, const utils::CallbackList::Entry& entry) {
  onHeard(context, event, entry);
  leavingManager->unsubscribe(nullptr, context);
}

// Only inside a network namespace of the test's own: loopback is the only interface there
// (besides the test's own pair, cn0 and cn1).
bool inPrivateNamespace() {
  if (geteuid() != 0) return false;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool onlyLoopback = true;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (std::strcmp(entry->ifa_name, "lo") != 0 && std::strcmp(entry->ifa_name, "cn0") != 0 &&
        std::strcmp(entry->ifa_name, "cn1") != 0) {
      onlyLoopback = false;
    }
  }
  freeifaddrs(list);
  return onlyLoopback;
}

class ConnectivityManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), 65536, 128, utils::defaultHeap());
  }
  void TearDown() override {
    net::destroyConnectivityManager(manager_);
    sys::destroyTaskQueueManaged(queue_);
  }
  // Runs the main queue until the listener heard the state (ten seconds at most).
  bool runUntil(const Heard& heard, uint32_t state) {
    for (int i = 0; i < 1000; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      if (!heard.states.empty() && heard.states.back() == state) return true;
      sys::sleepMs(10);
    }
    return false;
  }

  sys::TaskQueueManaged* queue_ = nullptr;
  net::ConnectivityManager* manager_ = nullptr;
};

TEST_F(ConnectivityManagerTest, SixtyFourListenersAndOneEntryPerContext) {
  manager_ = net::createConnectivityManager(utils::defaultHeap(), queue_);
  ASSERT_NE(manager_, nullptr);
  std::vector<int> contexts(65);
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(manager_->subscribe(onIgnored, &contexts[i]));
  EXPECT_TRUE(manager_->subscribe(onHeard, &contexts[0]));  // replaces, does not add
  EXPECT_FALSE(manager_->subscribe(onIgnored, &contexts[64]));
  manager_->unsubscribe(onIgnored, &contexts[1]);
  EXPECT_TRUE(manager_->subscribe(onIgnored, &contexts[64]));
}

TEST_F(ConnectivityManagerTest, FollowsAddressesAndRoutesOnTheMainQueue) {
  if (!inPrivateNamespace()) GTEST_SKIP() << "needs a network namespace of its own, as root";
  std::system("ip link del cn0 2>/dev/null");
  manager_ = net::createConnectivityManager(utils::defaultHeap(), queue_);
  EXPECT_EQ(net::readConnectivityFlags(), 0u);
  EXPECT_EQ(manager_->state(), uint32_t(net::CONNECTIVITY_DISCONNECTED));

  Heard heard;
  Heard leaving;
  leavingManager = manager_;
  ASSERT_TRUE(manager_->subscribe(onIgnored, &heard));
  ASSERT_TRUE(manager_->subscribe(onHeard, &heard));  // the second function is the one called
  ASSERT_TRUE(manager_->subscribe(onLeaving, &leaving));

  ASSERT_EQ(std::system("ip link add cn0 type veth peer name cn1 && "
                        "ip addr add 10.77.0.1/24 dev cn0 && ip link set cn1 up && "
                        "ip link set cn0 up"), 0);
  ASSERT_TRUE(runUntil(heard, net::CONNECTIVITY_LOCAL));
  EXPECT_EQ(manager_->state(), uint32_t(net::CONNECTIVITY_LOCAL));

  ASSERT_EQ(std::system("ip route add default dev cn0"), 0);
  ASSERT_TRUE(runUntil(heard, net::CONNECTIVITY_INTERNET));
  EXPECT_EQ(manager_->state(), uint32_t(net::CONNECTIVITY_INTERNET));
  EXPECT_EQ(net::readConnectivityFlags() & 0x50u, 0x50u);

  // A multipath default route has no interface of its own, only its next hops'; a default route
  // of another routing table counts as well.
  const char* defaults[] = {
      "ip route add default nexthop via 10.77.0.2 dev cn0 nexthop via 10.77.0.3 dev cn0",
      "ip route add default dev cn0 table 100",
      "ip route add default dev cn0 table 1000",
  };
  for (const char* command : defaults) {
    SCOPED_TRACE(command);
    ASSERT_EQ(std::system("ip route del default"), 0);
    ASSERT_TRUE(runUntil(heard, net::CONNECTIVITY_LOCAL));
    ASSERT_EQ(std::system(command), 0);
    ASSERT_TRUE(runUntil(heard, net::CONNECTIVITY_INTERNET));
    EXPECT_EQ(net::readConnectivityFlags() & 0x50u, 0x50u);
    if (std::strstr(command, "table")) {
      ASSERT_EQ(std::system((std::string("ip route del default dev cn0 table ") +
                             (std::strrchr(command, ' ') + 1)).c_str()), 0);
      ASSERT_EQ(std::system("ip route add default dev cn0"), 0);
    }
  }

  // Unplugging: the peer going down takes cn0's carrier, while its address and route stay.
  ASSERT_EQ(std::system("ip link set cn1 down"), 0);
  ASSERT_TRUE(runUntil(heard, net::CONNECTIVITY_DISCONNECTED));
  EXPECT_EQ(net::readConnectivityFlags(), 0u);
  ASSERT_EQ(std::system("ip link set cn1 up"), 0);
  ASSERT_TRUE(runUntil(heard, net::CONNECTIVITY_INTERNET));

  ASSERT_EQ(std::system("ip link del cn0"), 0);
  ASSERT_TRUE(runUntil(heard, net::CONNECTIVITY_DISCONNECTED));
  EXPECT_EQ(manager_->state(), uint32_t(net::CONNECTIVITY_DISCONNECTED));

  // The listener that left inside its first call heard only that one.
  EXPECT_EQ(leaving.calls, 1);
  EXPECT_EQ(leaving.states.front(), heard.states.front());
  // Every call came on the main queue's thread, never on the watcher's.
  for (const std::thread::id& thread : heard.threads) EXPECT_EQ(thread, std::this_thread::get_id());
  EXPECT_EQ(leaving.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

}  // namespace
