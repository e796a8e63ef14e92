/*
 * Turns the platform's connectivity flags into a coarse state and tells subscribers when the flags
 * change. A watcher callback rereads the flags and, if they differ from the last ones seen, posts
 * a task to the queue. That task updates the stored state and calls the listeners, so neither is
 * touched from the watcher's side.
 */
#include "net/connectivity_manager_win32.h"

#include <cstring>

#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "net/linux/route_flags.h"

namespace net {

// The first match wins: an internet bit outranks the local mask, and a nonzero value outside both
// gives CONNECTIVITY_UNKNOWN rather than disconnected.
uint32_t connectivityStateFromFlags(uint32_t flags) {
  if (flags & (CONNECTIVITY_IPV4_INTERNET | CONNECTIVITY_IPV6_INTERNET)) {
    return CONNECTIVITY_INTERNET;
  }
  if (flags & 0x333u) return CONNECTIVITY_LOCAL;
  if (flags == 0) return CONNECTIVITY_DISCONNECTED;
  return CONNECTIVITY_UNKNOWN;
}

ConnectivityManagerWin32::ConnectivityManagerWin32(utils::IHeap* heap,
                                                   sys::TaskQueueManaged* queue)
    : heap_(heap), queue_(queue) {
  // Watch first, so that a change between the read and the subscription is not lost.
  watcher_.create(onWatcher, this);
  uint32_t flags = readConnectivityFlags();
  lastFlags_.store(flags);
  state_ = connectivityStateFromFlags(flags);
}

ConnectivityManagerWin32::~ConnectivityManagerWin32() {
  // The watcher goes first because its callback posts tasks that carry this object; one posted
  // after the cancellation would reach a destroyed manager.
  watcher_.destroy();
  sys::cancelTasks(queue_, this, nullptr);
}

bool ConnectivityManagerWin32::subscribe(utils::CallbackList::Function function, void* context) {
  return listeners_.add(function, context);
}

void ConnectivityManagerWin32::unsubscribe(utils::CallbackList::Function function, void* context) {
  listeners_.remove(function, context);
}

void ConnectivityManagerWin32::onWatcher(void* manager) {
  static_cast<ConnectivityManagerWin32*>(manager)->onConnectivityChanged();
}

void ConnectivityManagerWin32::onConnectivityChanged() {
  uint32_t flags = readConnectivityFlags();
  // Raw flags are compared, not states, so listeners may get the same state twice in a row.
  if (flags == lastFlags_.load()) return;
  lastFlags_.store(flags);
  ConnectivityEvent event{0, connectivityStateFromFlags(flags)};
  sys::postTask(queue_, deliver, this, &event, sizeof event);
}

void ConnectivityManagerWin32::deliver(void* manager, void* payload, uint64_t size) {
  auto* self = static_cast<ConnectivityManagerWin32*>(manager);
  ConnectivityEvent event;
  if (size != sizeof event) return;
  std::memcpy(&event, payload, sizeof event);
  // Stored before the dispatch, so a listener that calls state() already sees the new value.
  self->state_ = event.state;
  self->listeners_.dispatch(&event);
}

ConnectivityManager* createConnectivityManager(utils::IHeap* heap, sys::TaskQueueManaged* queue) {
  return utils::heapNew<ConnectivityManagerWin32>(heap, heap, queue);
}

void destroyConnectivityManager(ConnectivityManager* manager) {
  if (manager) {
    utils::heapDelete(static_cast<ConnectivityManagerWin32*>(manager)->heap(), manager);
  }
}

}  // namespace net
