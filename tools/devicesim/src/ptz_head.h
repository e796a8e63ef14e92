#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "devicesim/simulator.h"

namespace devicesim {

// The pan-tilt-zoom head of a simulated camera: its position and eight presets with names,
// driven by the PTZ command 0x09a50c31 (group 6). A continuous move turns the head at the speeds
// it gives (pan and tilt in degrees per second, zoom in tenths per second) until zero speeds, a
// move to a position or zoom, or a preset recall stop it; a query leaves it. Any thread; guarded
// by mutex_.
class PtzHead {
 public:
  static constexpr uint32_t COMMAND = 0x09a50c31;
  static constexpr uint32_t PRESETS = 8;

  // False when the payload is not a PTZ command the head knows; reply holds what goes back.
  bool handle(const uint8_t* payload, size_t size, std::vector<uint8_t>& reply);
  PtzPosition position() const;

 private:
  struct Preset {
    bool defined = false;
    std::vector<uint16_t> name;
    PtzPosition position{};
  };

  using Clock = std::chrono::steady_clock;

  bool handlePreset(uint32_t index, uint32_t k, uint8_t first, uint8_t action, const uint8_t* data,
                    size_t size, std::vector<uint8_t>& reply);
  // Where the running move has brought the head by now.
  PtzPosition positionAt(Clock::time_point now) const;

  mutable std::mutex mutex_;
  PtzPosition position_{0, 9000, 100};   // guarded by mutex_; where the running move started
  int32_t speed_[3] = {0, 0, 0};         // guarded by mutex_; of the running move, per second
  Clock::time_point since_;              // guarded by mutex_; start of the running move
  Preset presets_[PRESETS];              // guarded by mutex_
};

}  // namespace devicesim
