#pragma once

#include <atomic>

#include "foundation/net/connectivity_manager.h"
#include "net/linux/netlink_watcher.h"

namespace net {

// The connectivity manager over the kernel's interfaces and routes. The watcher thread reads the
// flags and posts a task when they changed; the state and the listeners live on the main thread.
// Made by createConnectivityManager from its heap.
class ConnectivityManagerWin32 final : public ConnectivityManager {
 public:
  ConnectivityManagerWin32(utils::IHeap* heap, sys::TaskQueueManaged* queue);
  ~ConnectivityManagerWin32() override;

  uint32_t state() const override { return state_; }
  bool subscribe(utils::CallbackList::Function function, void* context) override;
  void unsubscribe(utils::CallbackList::Function function, void* context) override;

  // The platform's notification: reads the flags again and posts the event when they changed.
  void onConnectivityChanged();

  utils::IHeap* heap() const { return heap_; }

 private:
  static void onWatcher(void* manager);
  static void deliver(void* manager, void* payload, uint64_t size);

  utils::IHeap* heap_;
  sys::TaskQueueManaged* queue_;
  uint32_t state_ = CONNECTIVITY_UNKNOWN;  // main thread only
  std::atomic<uint32_t> lastFlags_{0};     // written by the notification thread after creation
  utils::CallbackList listeners_{MAX_LISTENERS};  // main thread only
  NetlinkWatcher watcher_;
};

}  // namespace net
