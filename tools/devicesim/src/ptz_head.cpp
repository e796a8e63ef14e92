#include "ptz_head.h"

#include <algorithm>
#include <cmath>

namespace devicesim {

namespace {

constexpr uint16_t GROUP = 6;
constexpr uint16_t ITEM_POSITION = 0x01D0;
constexpr uint16_t ITEM_CONTINUOUS = 0x0110;
constexpr uint16_t ITEM_ZOOM = 0x0126;
constexpr uint16_t ITEM_LENS = 0x0114;
constexpr uint16_t ITEM_ORIENTATION = 0x011A;
constexpr uint8_t ACTION_QUERY = 1;
constexpr uint8_t ACTION_SET = 2;
constexpr uint8_t ACTION_STORE = 0x80;
constexpr uint8_t ACTION_RECALL = 0x81;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// A speed byte: the magnitude in its low seven bits, bit 7 set for the positive direction.
int32_t speedOf(uint8_t byte) { return (byte & 0x80) ? byte & 0x7F : -(byte & 0x7F); }

// A value moved by delta that stops at the end of [low, high] it moves towards; a value already
// beyond that end stays where it is.
int64_t moveWithin(int64_t value, int64_t delta, int64_t low, int64_t high) {
  if (delta > 0) {
    return std::max(value, std::min(value + delta, high));
  }
  return std::min(value, std::max(value + delta, low));
}

}  // namespace

PtzPosition PtzHead::position() const {
  std::lock_guard lock(mutex_);
  return positionAt(Clock::now());
}

PtzPosition PtzHead::positionAt(Clock::time_point now) const {
  if (speed_[0] == 0 && speed_[1] == 0 && speed_[2] == 0) {
    return position_;
  }
  const double seconds = std::chrono::duration<double>(now - since_).count();
  const int64_t pan = position_.pan + std::llround(speed_[0] * 100 * seconds);
  const int64_t tilt = moveWithin(position_.tilt, std::llround(speed_[1] * 100 * seconds), 0, 18000);
  const int64_t zoom = moveWithin(position_.zoom, std::llround(speed_[2] * 10 * seconds), 100, 3000);
  return PtzPosition{static_cast<uint16_t>((pan % 36000 + 36000) % 36000), static_cast<uint16_t>(tilt),
                     static_cast<uint16_t>(zoom)};
}

bool PtzHead::handle(const uint8_t* payload, size_t size, std::vector<uint8_t>& reply) {
  // Every command but the orientation query starts with 0x80 or 0x81.
  size_t at = size > 0 && (payload[0] == 0x80 || payload[0] == 0x81) ? 1 : 0;
  if (size < at + 5) {
    return false;
  }
  const uint8_t first = at ? payload[0] : 0;
  const uint16_t group = u16(payload + at);
  const uint16_t item = u16(payload + at + 2);
  const uint8_t action = payload[at + 4];
  const uint8_t* data = payload + at + 5;
  const size_t dataSize = size - at - 5;
  if (group != GROUP) {
    return false;
  }
  std::lock_guard lock(mutex_);
  // A running move goes on from where it has got to; a move to a position or zoom ends it, a query
  // does not.
  const Clock::time_point now = Clock::now();
  position_ = positionAt(now);
  since_ = now;
  const bool preset = item >= 512 * 16 && item < (512 + PRESETS) * 16;
  if (((item == ITEM_POSITION || item == ITEM_ZOOM) && action == ACTION_SET) ||
      (preset && item % 16 == 0 && action == ACTION_RECALL)) {
    speed_[0] = speed_[1] = speed_[2] = 0;
  }
  if (preset) {
    return handlePreset(item / 16 - 512, item % 16, first, action, data, dataSize, reply);
  }
  switch (item) {
    case ITEM_POSITION:
      if (action == ACTION_SET && dataSize >= 6) {
        // A zoom of 0 (a move that keeps the zoom) leaves it as it is.
        const uint16_t zoom = u16(data + 4);
        position_ = PtzPosition{u16(data), u16(data + 2), zoom != 0 ? zoom : position_.zoom};
        return true;
      }
      if (action == ACTION_QUERY) {
        reply.assign(payload, payload + at + 5);
        put16(reply, position_.pan);
        put16(reply, position_.tilt);
        put16(reply, position_.zoom);
        return true;
      }
      return false;
    case ITEM_ZOOM:
      if (action == ACTION_SET && dataSize >= 2) {
        position_.zoom = static_cast<uint16_t>(u16(data) * 10);
        return true;
      }
      return false;
    case ITEM_CONTINUOUS:
      if (dataSize < 3) {
        return false;
      }
      for (int i = 0; i < 3; ++i) {
        speed_[i] = speedOf(data[i]);
      }
      return true;
    case ITEM_LENS:
      return action == ACTION_SET && dataSize >= 2;
    case ITEM_ORIENTATION:
      if (action != ACTION_QUERY) {
        return false;
      }
      // Pan and tilt count the usual way round.
      reply.assign(payload, payload + at + 5);
      put16(reply, 0);
      return true;
    default:
      return false;
  }
}

bool PtzHead::handlePreset(uint32_t index, uint32_t k, uint8_t first, uint8_t action,
                           const uint8_t* data, size_t size, std::vector<uint8_t>& reply) {
  Preset& p = presets_[index];
  if (k == 0 && action == ACTION_STORE) {
    p.defined = true;
    p.position = position_;
    return true;
  }
  if (k == 0 && action == ACTION_RECALL) {
    if (p.defined) {
      position_ = p.position;
    }
    return true;
  }
  if (action == ACTION_SET) {
    if (k == 1 && size >= 2) {
      p.defined = u16(data) != 0;
    } else if (k == 2) {
      p.name.clear();
      for (size_t i = 0; i + 1 < size && u16(data + i) != 0; i += 2) {
        p.name.push_back(u16(data + i));
      }
    } else if (k != 7) {
      return false;
    }
    return true;
  }
  if (action != ACTION_QUERY || first != 0x81 || k < 1 || k > 4) {
    return false;
  }
  reply = {first};
  put16(reply, GROUP);
  put16(reply, static_cast<uint16_t>((index + 512) * 16 + k));
  reply.push_back(action);
  switch (k) {
    case 1:
      put16(reply, p.defined ? 1 : 0);
      break;
    case 2:
      for (uint16_t unit : p.name) {
        put16(reply, unit);
      }
      put16(reply, 0);
      break;
    case 3:   // pan as a share of a turn, x 10000
      put16(reply, static_cast<uint16_t>(p.position.pan * 10000u / 36000u));
      break;
    default:  // tilt as a share of the half turn, x 10000
      put16(reply, static_cast<uint16_t>(p.position.tilt * 10000u / 18000u));
      break;
  }
  return true;
}

}  // namespace devicesim
