/*
 * Runs the I/O and timer threads and keeps track of callers' callbacks. Descriptors go from
 * watch() to ioLoop, which calls their handlers; timers go from schedule() to timerLoop. Every
 * callback run through runUnlocked is listed in active_ while the registry is released, and
 * unregister and waitQuiet use that list to wait for it to finish. Handlers, timers and callbacks
 * have separate mutexes, and none of them is held while foreign code runs from the loops.
 */
#include "runtime.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "logger.h"
#include "xcmplus/xcm_input_stream.h"

namespace xcmplus {

Runtime& Runtime::get() {
  // Never destroyed: the threads run until the process ends.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

// Uses the steady clock, so changing the system time neither fires timers early nor delays them.
uint64_t Runtime::nowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

Runtime::Runtime() {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake_;
  // The wake descriptor is in the epoll set before the threads start, so a post() wakes the I/O
  // loop from the beginning.
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
  ioThread_ = std::thread([this] { ioLoop(); });
  timerThread_ = std::thread([this] { timerLoop(); });
  pthread_setname_np(ioThread_.native_handle(), "xcmplus I/O");
  pthread_setname_np(timerThread_.native_handle(), "xcmplus timer");
}

void Runtime::watch(int fd, uint32_t events, const std::shared_ptr<IoHandler>& handler) {
  {
    // The handler is stored before epoll knows the descriptor, so the first event already finds
    // it.
    std::lock_guard lock(handlersMutex_);
    handlers_[fd] = handler;
  }
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
}

void Runtime::rewatch(int fd, uint32_t events) {
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
}

void Runtime::unwatch(int fd) {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  std::lock_guard lock(handlersMutex_);
  handlers_.erase(fd);
}

void Runtime::post(std::function<void()> fn) {
  {
    std::lock_guard lock(handlersMutex_);
    posted_.push_back(std::move(fn));
  }
  uint64_t one = 1;
  // The eventfd adds up writes, so several posts may cause a single wake-up; ioLoop then takes the
  // whole list at once.
  [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
}

void Runtime::ioLoop() {
  epoll_event events[64];
  for (;;) {
    int n = epoll_wait(epoll_, events, 64, -1);
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == wake_) {
        uint64_t value;
        [[maybe_unused]] ssize_t r = read(wake_, &value, sizeof value);
        std::vector<std::function<void()>> work;
        {
          std::lock_guard lock(handlersMutex_);
          // Swapped out so the functions run without the lock and may call post() themselves; what
          // they add waits for the next wake-up.
          work.swap(posted_);
        }
        for (auto& fn : work) {
          try {
            fn();
          } catch (...) {
            countDropped();
          }
        }
        continue;
      }
      std::shared_ptr<IoHandler> handler;
      {
        std::lock_guard lock(handlersMutex_);
        auto it = handlers_.find(fd);
        if (it != handlers_.end()) {
          // The shared pointer keeps the handler alive through its call, even if its last other
          // owner lets go meanwhile. A handler already gone, or unwatched since the event was
          // gathered, is skipped.
          handler = it->second.lock();
        }
      }
      if (handler) {
        try {
          handler->onIoEvent(events[i].events);
        } catch (...) {
          countDropped();
          logLine(LogLevel::Error, "I/O handler failed");
        }
      }
    }
  }
}

uint64_t Runtime::schedule(uint64_t delayMs, std::function<void()> fn) {
  std::lock_guard lock(timerMutex_);
  uint64_t id = nextTimerId_++;
  uint64_t due = nowMs() + delayMs;
  // The timer thread only needs waking when this timer is due before everything it waits for.
  bool earliest = timerOrder_.empty() || due < timerOrder_.begin()->first;
  timers_.emplace(id, Timer{due, std::move(fn)});
  timerOrder_.emplace(due, id);
  if (earliest) {
    timerWake_.notify_one();
  }
  return id;
}

void Runtime::cancel(uint64_t id) {
  if (id == 0) {
    return;
  }
  // The order entry stays behind and is skipped when it comes due; most timers are request
  // time-outs that are cancelled long before, so this spares the timer thread a wake-up each.
  std::lock_guard lock(timerMutex_);
  timers_.erase(id);
  // Clears out stale entries once they far outnumber live timers: with 100 live timers, only above
  // 4296 entries. This bounds memory without scanning on each cancel.
  if (timerOrder_.size() > 2 * timers_.size() + 4096) {
    std::erase_if(timerOrder_, [&](const auto& entry) { return !timers_.count(entry.second); });
  }
}

// Held timers keep their due times, so those that came due meanwhile run as soon as they are
// released. The notify is needed because the timer thread waits without a limit while held.
void Runtime::setTimersHeld(bool held) {
  std::lock_guard lock(timerMutex_);
  timersHeld_ = held;
  timerWake_.notify_one();
}

void Runtime::timerLoop() {
  std::unique_lock lock(timerMutex_);
  for (;;) {
    if (timerOrder_.empty() || timersHeld_) {
      timerWake_.wait(lock);
      continue;
    }
    auto first = timerOrder_.begin();
    uint64_t now = nowMs();
    if (first->first > now) {
      // May wake early for a nearer timer or a spurious wake-up, so the loop looks at the order
      // afresh instead of trusting first.
      timerWake_.wait_for(lock, std::chrono::milliseconds(first->first - now));
      continue;
    }
    uint64_t id = first->second;
    timerOrder_.erase(first);
    auto it = timers_.find(id);
    if (it == timers_.end()) {
      continue;   // cancelled
    }
    std::function<void()> fn = std::move(it->second.fn);
    // Removed before it runs, so cancel() no longer affects it from here on. The lock is then
    // released so that the function may call schedule() or cancel().
    timers_.erase(it);
    lock.unlock();
    try {
      fn();
    } catch (...) {
      countDropped();
    }
    // Releases the captured objects while timerMutex_ is free, since their destructors may call
    // cancel().
    fn = nullptr;
    lock.lock();
  }
}

void Runtime::addOwner(CallbackOwner* owner) { owners_.push_back(owner); }

void Runtime::removeOwner(CallbackOwner* owner) {
  owners_.erase(std::remove(owners_.begin(), owners_.end(), owner), owners_.end());
}

void Runtime::beginCall(uintptr_t callback, void* context) {
  active_.push_back(Active{callback, context, std::this_thread::get_id()});
}

void Runtime::endCall(uintptr_t callback, void* context) {
  auto self = std::this_thread::get_id();
  // Searched from the back, so with nested calls of the same callback on one thread the innermost
  // entry is removed.
  for (auto it = active_.rbegin(); it != active_.rend(); ++it) {
    if (it->thread == self && it->context == context && it->callback == callback) {
      // Turns the reverse iterator into a forward one for the same element; base() alone would
      // point one past it.
      active_.erase(std::next(it).base());
      break;
    }
  }
  // Wakes all waiters, because each may be waiting for a different callback or context.
  quiet_.notify_all();
}

void Runtime::callbackThrew(const char* what) {
  countDropped();
  logLine(LogLevel::Warning, "callback threw: %s", what);
}

// The caller's lock is held again on return, whether or not there was a callback to run.
void Runtime::dispatch(std::unique_lock<std::mutex>& lk, MessageCallback callback, void* context,
                       const XcmHeader& header, XcmInputStream& payload) {
  if (!callback) {
    return;
  }
  runUnlocked(lk, callbackId(callback), context,
              [&] { callback(context, header, payload); });
}

// Registrations are dropped first so that no new call can start from them, and only then are the
// running ones waited for.
void Runtime::unregister(std::unique_lock<std::mutex>& lk, uintptr_t callback, void* context) {
  for (CallbackOwner* owner : owners_) {
    owner->removeCallbacks(callback, context);
  }
  waitQuiet(lk, callback, context);
  // A call that ran meanwhile may have registered the context again (its next request).
  for (CallbackOwner* owner : owners_) {
    owner->removeCallbacks(callback, context);
  }
}

// The wait releases the registry, which a finishing call needs to leave active_. Calls on this
// thread are ignored, since a callback that unregisters itself would otherwise wait for its own
// end.
void Runtime::waitQuiet(std::unique_lock<std::mutex>& lk, uintptr_t callback, void* context) {
  auto self = std::this_thread::get_id();
  quiet_.wait(lk, [&] {
    for (const Active& a : active_) {
      if (a.thread != self && a.context == context && (callback == 0 || a.callback == callback)) {
        return false;
      }
    }
    return true;
  });
}

}  // namespace xcmplus
