/*
 * Keeps one timer per callback and context, each with its own copy of the payload. set schedules a
 * runtime timer that calls fire, and fire dispatches the message and, for a periodic timer,
 * schedules the next run. Entries are read and changed under the registry lock.
 */
#include "timer_service.h"

#include "xcmplus/xcm_input_stream.h"

namespace xcmplus {

TimerService& TimerService::get() {
  static TimerService* service = [] {
    auto* s = new TimerService();
    std::lock_guard lock(Runtime::get().registry());
    Runtime::get().addOwner(s);
    return s;
  }();
  return *service;
}

void TimerService::set(uint32_t delayMs, uint32_t periodMs, MessageCallback callback,
                       void* context, const uint8_t* payload, size_t size) {
  std::unique_lock lk(Runtime::get().registry());
  Key key{callback, context};
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    Runtime::get().cancel(it->second.timer);
    entries_.erase(it);
  }
  // A delay of 0 or a null callback only removes the old timer.
  if (delayMs == 0 || !callback) {
    Runtime::get().waitQuiet(lk, callbackId(callback), context);
    return;
  }
  // An expired timer may be waiting for the lock while its entry is replaced under the same key.
  // The serial differs then, and fire returns.
  uint64_t serial = nextSerial_++;
  uint64_t timer = Runtime::get().schedule(delayMs, [this, key, serial] { fire(key, serial); });
  entries_.emplace(key, Entry{serial, timer, periodMs, std::vector<uint8_t>(payload, payload + size)});
}

void TimerService::fire(Key key, uint64_t serial) {
  std::unique_lock lk(Runtime::get().registry());
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.serial != serial) {
    return;
  }
  // Copied because a one-shot entry is erased below, before the stream over the payload is
  // dispatched.
  std::vector<uint8_t> payload = it->second.payload;
  if (it->second.periodMs) {
    it->second.timer = Runtime::get().schedule(it->second.periodMs,
                                               [this, key, serial] { fire(key, serial); });
  } else {
    entries_.erase(it);
  }
  XcmHeader header;
  XcmInputStream input(payload.data(), payload.size());
  Runtime::get().dispatch(lk, key.first, key.second, header, input);
}

void TimerService::removeCallbacks(uintptr_t callback, void* context) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first.second == context && (callback == 0 || callbackId(it->first.first) == callback)) {
      Runtime::get().cancel(it->second.timer);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace xcmplus
