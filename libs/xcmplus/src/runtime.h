#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "xcmplus/xcm_header.h"

namespace xcmplus {

class XcmInputStream;

// Something the epoll thread wakes for. Owned by a shared pointer; the runtime keeps only weak
// ones, so a handler may go away while its descriptor is watched.
class IoHandler {
 public:
  virtual ~IoHandler() = default;
  virtual void onIoEvent(uint32_t events) = 0;
};

// Holds callbacks of callers; System::unregisterCallback asks each owner to drop those of a
// context. removeCallbacks runs with the registry mutex held.
class CallbackOwner {
 public:
  virtual ~CallbackOwner() = default;
  virtual void removeCallbacks(uintptr_t callback, void* context) = 0;
};

// The library's threads and its registry of callbacks: one epoll I/O thread, one timer thread,
// and one mutex that guards every registration of a caller's callback, so that removal and
// dispatch never cross. Made on first use, lives as long as the process.
class Runtime {
 public:
  static Runtime& get();

  // epoll. The handler is called on the I/O thread; unwatch() may be called from any thread.
  void watch(int fd, uint32_t events, const std::shared_ptr<IoHandler>& handler);
  void rewatch(int fd, uint32_t events);
  void unwatch(int fd);

  // Runs fn on the I/O thread after the current call returns.
  void post(std::function<void()> fn);

  // Timer thread. Returns an id (never 0) for cancel(); cancel does not wait.
  uint64_t schedule(uint64_t delayMs, std::function<void()> fn);
  void cancel(uint64_t id);
  void setTimersHeld(bool held);

  // Registry.
  std::mutex& registry() { return registry_; }
  void addOwner(CallbackOwner* owner);    // registry held by the caller
  void removeOwner(CallbackOwner* owner); // registry held by the caller
  // Calls callback with the registry held by lk; it is released during the call. Exceptions are
  // caught and counted.
  void dispatch(std::unique_lock<std::mutex>& lk, MessageCallback callback, void* context,
                const XcmHeader& header, XcmInputStream& payload);
  // Marks a call of (callback id, context) running on this thread while fn runs unlocked.
  template <typename Fn>
  void runUnlocked(std::unique_lock<std::mutex>& lk, uintptr_t callback, void* context, Fn&& fn) {
    beginCall(callback, context);
    lk.unlock();
    try {
      fn();
    } catch (const std::exception& e) {
      callbackThrew(e.what());
    } catch (...) {
      callbackThrew("unknown exception");
    }
    lk.lock();
    endCall(callback, context);
  }
  // With the registry held: drops every registration of the context and waits until no call of
  // it runs on another thread.
  void unregister(std::unique_lock<std::mutex>& lk, uintptr_t callback, void* context);
  void waitQuiet(std::unique_lock<std::mutex>& lk, uintptr_t callback, void* context);

  void countDropped() { dropped_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

  static uint64_t nowMs();

 private:
  Runtime();
  void beginCall(uintptr_t callback, void* context);
  void endCall(uintptr_t callback, void* context);
  void callbackThrew(const char* what);
  void ioLoop();
  void timerLoop();

  int epoll_ = -1;
  int wake_ = -1;
  std::thread ioThread_;
  std::thread timerThread_;

  std::mutex handlersMutex_;
  std::unordered_map<int, std::weak_ptr<IoHandler>> handlers_;   // guarded by handlersMutex_
  std::vector<std::function<void()>> posted_;                    // guarded by handlersMutex_

  std::mutex timerMutex_;
  std::condition_variable timerWake_;
  struct Timer {
    uint64_t due;
    std::function<void()> fn;
  };
  std::map<uint64_t, Timer> timers_;                // by id; guarded by timerMutex_
  std::multimap<uint64_t, uint64_t> timerOrder_;    // due -> id; guarded by timerMutex_
  uint64_t nextTimerId_ = 1;                        // guarded by timerMutex_
  bool timersHeld_ = false;                         // guarded by timerMutex_

  std::mutex registry_;
  std::condition_variable quiet_;
  struct Active {
    uintptr_t callback;
    void* context;
    std::thread::id thread;
  };
  std::vector<Active> active_;            // guarded by registry_
  std::vector<CallbackOwner*> owners_;    // guarded by registry_
  std::atomic<uint64_t> dropped_{0};
};

inline uintptr_t callbackId(MessageCallback cb) { return reinterpret_cast<uintptr_t>(cb); }

}  // namespace xcmplus
