#pragma once

namespace sys {
struct Thread;
}

namespace net {

// A thread, "Connectivity watcher", that listens for rtnetlink link, address and route changes and
// calls the function once for every batch of them. Made by create, ended by destroy (which waits
// for the thread); the function runs on the watcher's thread only.
class NetlinkWatcher {
 public:
  using Function = void (*)(void* context);

  // False when the socket or the thread cannot be had; then nothing is ever called.
  bool create(Function function, void* context);
  void destroy();

 private:
  static void entry(void* watcher);
  void run();

  Function function_ = nullptr;
  void* context_ = nullptr;
  int socket_ = -1;
  int wakeup_ = -1;  // an eventfd that ends the thread
  sys::Thread* thread_ = nullptr;
};

}  // namespace net
