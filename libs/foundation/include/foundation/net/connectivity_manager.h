#pragma once

#include <cstdint>

#include "foundation/utils/callback_list.h"

namespace sys {
struct TaskQueueManaged;
}
namespace utils {
class IHeap;
}

namespace net {

enum ConnectivityState : uint32_t {
  CONNECTIVITY_UNKNOWN = 0,
  CONNECTIVITY_DISCONNECTED = 1,
  CONNECTIVITY_LOCAL = 2,  // a local network only
  CONNECTIVITY_INTERNET = 3,
};

// Connectivity bits, per address family: no traffic, subnet, local network, internet.
enum ConnectivityFlags : uint32_t {
  CONNECTIVITY_IPV4_NOTRAFFIC = 0x1,
  CONNECTIVITY_IPV6_NOTRAFFIC = 0x2,
  CONNECTIVITY_IPV4_SUBNET = 0x10,
  CONNECTIVITY_IPV4_LOCALNETWORK = 0x20,
  CONNECTIVITY_IPV4_INTERNET = 0x40,
  CONNECTIVITY_IPV6_SUBNET = 0x100,
  CONNECTIVITY_IPV6_LOCALNETWORK = 0x200,
  CONNECTIVITY_IPV6_INTERNET = 0x400,
};

// Internet on either family → 3; a subnet, local network or link without traffic → 2; none → 1;
// any other bits → 0.
uint32_t connectivityStateFromFlags(uint32_t flags);

// What listeners receive.
struct ConnectivityEvent {
  uint32_t kind;  // 0
  uint32_t state;
};

// Whether the machine is offline, on a local network only or on the internet. The state and the
// listeners are main-thread only; changes arrive as tasks on the queue given at creation.
class ConnectivityManager {
 public:
  static constexpr uint32_t MAX_LISTENERS = 64;

  virtual ~ConnectivityManager() = default;
  virtual uint32_t state() const = 0;
  // Adds the pair, or replaces the function of the context's entry; false when 64 are registered.
  // The event handed to the function is a ConnectivityEvent.
  virtual bool subscribe(utils::CallbackList::Function function, void* context) = 0;
  // Removes the context's entries with that function, or all of them when it is null.
  virtual void unsubscribe(utils::CallbackList::Function function, void* context) = 0;
};

ConnectivityManager* createConnectivityManager(utils::IHeap* heap, sys::TaskQueueManaged* queue);
// Stops the notifications, cancels the manager's queued tasks and frees it.
void destroyConnectivityManager(ConnectivityManager* manager);

}  // namespace net
