#include "rtp_pump.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "server_connection.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace devicesim {

namespace {

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr uint32_t MSG_SERVER_TIME = 0x09050c30;
constexpr uint32_t RECORDING_SECONDS = 24 * 3600;

}  // namespace

RtpPump::RtpPump(uint32_t seed) : random_(seed), thread_([this] { run(); }) {
  pthread_setname_np(thread_.native_handle(), "devicesim rtp");
}

RtpPump::~RtpPump() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void RtpPump::add(const StreamSetup& setup) {
  std::lock_guard lock(mutex_);
  Stream s;
  s.setup = setup;
  s.sequence = static_cast<uint16_t>(random_());
  s.ssrc = static_cast<uint32_t>(random_());
  s.timestampBase = setup.replay ? setup.positionSeconds * 90000u : static_cast<uint32_t>(random_());
  if (setup.replay) {
    s.frame = static_cast<uint32_t>((uint64_t{setup.positionSeconds} * setup.loop->fps) %
                                    setup.loop->frames.size());
  }
  s.dueMs = nowMs();
  streams_.push_back(std::move(s));
  wake_.notify_all();
}

void RtpPump::remove(uint32_t session) {
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [&](const Stream& s) { return s.setup.session == session; });
}

void RtpPump::removeConnection(const ServerConnection* connection) {
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [&](const Stream& s) {
    auto c = s.setup.connection.lock();
    return !c || c.get() == connection;
  });
}

void RtpPump::setSpeed(uint32_t session, int32_t speed) {
  std::lock_guard lock(mutex_);
  for (Stream& s : streams_) {
    if (s.setup.session == session) {
      s.speed = speed;
      s.dueMs = nowMs();
    }
  }
  wake_.notify_all();
}

void RtpPump::setPosition(uint32_t session, uint32_t seconds) {
  std::lock_guard lock(mutex_);
  for (Stream& s : streams_) {
    if (s.setup.session == session && s.setup.replay) {
      s.setup.positionSeconds = seconds;
      s.timestampBase = seconds * 90000u;
      s.framesSent = 0;
      s.frame = static_cast<uint32_t>((uint64_t{seconds} * s.setup.loop->fps) %
                                      s.setup.loop->frames.size());
      s.dueMs = nowMs();
    }
  }
  wake_.notify_all();
}

void RtpPump::setLoss(double share) {
  std::lock_guard lock(mutex_);
  loss_ = share;
}

void RtpPump::sendFrame(Stream& s, double now) {
  const VideoLoop& loop = *s.setup.loop;
  uint32_t timestamp = s.timestampBase + static_cast<uint32_t>(s.framesSent * (90000u / loop.fps));
  auto connection = s.setup.overTcp ? s.setup.connection.lock() : nullptr;
  const auto& packets = loop.frames[s.frame];
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  for (size_t i = 0; i < packets.size(); ++i) {
    const std::vector<uint8_t>& payload = packets[i];
    uint16_t seq = s.sequence++;
    if (loss_ > 0 && chance(random_) < loss_) {
      continue;
    }
    std::vector<uint8_t> packet(12 + payload.size());
    packet[0] = 0x80;
    packet[1] = static_cast<uint8_t>((i + 1 == packets.size() ? 0x80 : 0) | loop.payloadType);
    packet[2] = static_cast<uint8_t>(seq >> 8);
    packet[3] = static_cast<uint8_t>(seq);
    for (int b = 0; b < 4; ++b) {
      packet[4 + b] = static_cast<uint8_t>(timestamp >> (24 - 8 * b));
      packet[8 + b] = static_cast<uint8_t>(s.ssrc >> (24 - 8 * b));
    }
    std::copy(payload.begin(), payload.end(), packet.begin() + 12);
    if (connection) {
      xcmplus::Frame f;
      f.kind = xcmplus::protocol::FRAME_RTP;
      connection->sendFrame(f, packet.data(), packet.size());
    } else {
      ::sendto(s.setup.udpSocket, packet.data(), packet.size(), MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&s.setup.destination), sizeof s.setup.destination);
    }
  }
  ++s.framesSent;
  s.frame = static_cast<uint32_t>((s.frame + 1) % loop.frames.size());
  if (s.setup.replay && now - static_cast<double>(s.lastNoticeMs) >= 1000.0) {
    s.lastNoticeMs = static_cast<uint64_t>(now);
    if (auto c = s.setup.connection.lock()) {
      uint32_t seconds = s.setup.positionSeconds + static_cast<uint32_t>(s.framesSent / loop.fps);
      if (seconds >= s.setup.positionSeconds + RECORDING_SECONDS) {
        seconds = s.setup.positionSeconds;
      }
      xcmplus::XcmOutputStream notice;
      notice.writeU32(seconds).writeU32(0);
      xcmplus::Frame f;
      f.kind = xcmplus::protocol::FRAME_MESSAGE;
      f.command = MSG_SERVER_TIME;
      f.value = s.setup.session;
      c->sendFrame(f, notice.data(), notice.size());
    }
  }
}

void RtpPump::run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    double now = nowMs();
    double next = now + 100;
    for (Stream& s : streams_) {
      int32_t speed = s.speed < 0 ? -s.speed : s.speed;
      if (speed == 0) {
        continue;
      }
      double interval = 1000.0 / s.setup.loop->fps * 100.0 / speed;
      if (s.dueMs <= now) {
        sendFrame(s, now);
        s.dueMs += interval;
        if (s.dueMs < now - 1000) {
          s.dueMs = now + interval;   // resynchronise after a stall
        }
      }
      next = std::min(next, s.dueMs);
    }
    double wait = next - nowMs();
    if (wait > 0) {
      wake_.wait_for(lock, std::chrono::microseconds(static_cast<int64_t>(wait * 1000)));
    }
  }
}

}  // namespace devicesim
