#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "runtime.h"

namespace xcmplus {

// The callers' timers of System::setTimer: one per (callback, context). Process-wide; fields are
// guarded by the runtime's registry mutex.
class TimerService : public CallbackOwner {
 public:
  static TimerService& get();

  void set(uint32_t delayMs, uint32_t periodMs, MessageCallback callback, void* context,
           const uint8_t* payload, size_t size);
  void removeCallbacks(uintptr_t callback, void* context) override;

 private:
  struct Entry {
    uint64_t serial;
    uint64_t timer;
    uint32_t periodMs;
    std::vector<uint8_t> payload;
  };
  using Key = std::pair<MessageCallback, void*>;

  void fire(Key key, uint64_t serial);

  std::map<Key, Entry> entries_;
  uint64_t nextSerial_ = 1;
};

}  // namespace xcmplus
