/*
 * Sends the frames of all open streams from one thread, each stream at its own due time. run()
 * picks the streams that are due, sendFrame() turns one picture into RTP packets and moves the
 * stream on, and advance() then sends the replay notices. The public methods only change stream
 * state under mutex_ and, where timing is affected, wake the thread so that it recomputes its
 * wait. The private methods expect mutex_ to be held already.
 */
#include "rtp_pump.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "frame_time_sei.h"
#include "recording_seconds.h"
#include "replay_speed.h"
#include "server_connection.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/video_session_commands.h"
#include "xcmplus/xcm_protocol.h"

namespace devicesim {

namespace {

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}



}  // namespace

// The thread starts inside the constructor and uses the other members at once, so thread_ has to
// stay the last member declared.
RtpPump::RtpPump(uint32_t seed) : random_(seed), thread_([this] { run(); }) {
  pthread_setname_np(thread_.native_handle(), "devicesim rtp");
}

RtpPump::~RtpPump() {
  {
    // Setting the flag under the mutex keeps run() from missing the wake-up between its check of
    // stop_ and its wait.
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
  // Sequence, SSRC and time stamp start at random values, as RTP recommends; an export then gets
  // its fixed SSRC, and a replay gets a time stamp base from jump().
  s.sequence = static_cast<uint16_t>(random_());
  s.ssrc = static_cast<uint32_t>(random_());
  s.timestampBase = static_cast<uint32_t>(random_());
  s.vca = VcaMetadataStream(s.ssrc ^ s.timestampBase);
  if (setup.exportStream) {
    s.ssrc = EXPORT_SSRC;
    s.awaitingPosition = setup.replay;
  }
  if (setup.replay) {
    jump(s, setup.positionSeconds, 0);
  }
  s.dueMs = nowMs();
  streams_.push_back(std::move(s));
  wake_.notify_all();
}

// Restarts a replay at a position: counters and the end flag are reset, a position notice is
// forced and the next frame is due at once. The sequence number runs on, so the receiver sees one
// continuous stream.
void RtpPump::jump(Stream& s, uint32_t seconds, uint16_t milliseconds) {
  s.positionMs = recorded(s, seconds * 1000.0 + milliseconds, s.speed < 0);
  // The 90 kHz time of the position, wrapping at 32 bits as RTP time stamps do; 10 s and 500 ms
  // give 900000 + 45000 = 945000.
  s.timestampBase = seconds * 90000u + milliseconds * 90u;
  if (s.setup.exportStream && s.setup.exportReplay.firstTimestamp) {
    s.timestampBase = s.setup.exportReplay.firstTimestamp;
  }
  s.framesSent = 0;
  s.rtpTicks = 0;
  // The recording is the loop repeated from second 0, so at 25 frames a second and with 50 frames,
  // second 3 starts at frame 75 % 50 = 25.
  s.frame = static_cast<uint32_t>((uint64_t{seconds} * s.setup.loop->fps) % s.setup.loop->frames.size());
  s.noticeDue = true;
  s.ended = false;
  s.dueMs = nowMs();
}

double RtpPump::recorded(const Stream& s, double positionMs, bool reverse) {
  if (!s.setup.recording) {
    return positionMs;
  }
  const double present = recordingNowMs();
  const std::vector<RecordedSegment> segments = s.setup.recording->segments(static_cast<uint32_t>(present / 1000));
  if (segments.empty()) {
    return positionMs;
  }
  if (positionMs < segments.front().start * 1000.0) {
    return segments.front().start * 1000.0;
  }
  for (size_t i = 0; i < segments.size(); ++i) {
    const double start = segments[i].start * 1000.0;
    // A segment's end second still belongs to it, hence the + 1; the last segment is taken to
    // reach the present.
    const double end = i + 1 == segments.size() ? present : (segments[i].end + 1) * 1000.0;
    if (positionMs >= start && positionMs < end) {
      return positionMs;
    }
    if (i + 1 < segments.size() && positionMs >= end && positionMs < segments[i + 1].start * 1000.0) {
      // With segments 100 to 199 and from 300 on, 250000 ms becomes 300000 forwards and 199999 in
      // reverse.
      return reverse ? end - 1 : segments[i + 1].start * 1000.0;
    }
  }
  return positionMs;
}

void RtpPump::remove(uint32_t session) {
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [&](const Stream& s) { return s.setup.session == session; });
}

void RtpPump::removeConnection(const ServerConnection* connection) {
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [&](const Stream& s) {
    // Streams whose connection object is already gone are dropped as well, whichever connection
    // was asked for.
    auto c = s.setup.connection.lock();
    return !c || c.get() == connection;
  });
}

std::shared_ptr<const VideoLoop> RtpPump::loopOf(uint32_t session) {
  std::lock_guard lock(mutex_);
  for (const Stream& s : streams_) {
    if (s.setup.session == session) {
      return s.setup.loop;
    }
  }
  return nullptr;
}

void RtpPump::setLoop(uint32_t session, std::shared_ptr<const VideoLoop> loop) {
  std::lock_guard lock(mutex_);
  for (Stream& s : streams_) {
    // Setting the loop a stream already plays leaves its frame alone; a different loop has to
    // start at 0, as the old index may lie beyond its end.
    if (s.setup.session == session && s.setup.loop != loop) {
      s.setup.loop = loop;
      s.frame = 0;
    }
  }
}

void RtpPump::setSpeed(uint32_t session, int32_t speed) {
  std::lock_guard lock(mutex_);
  for (Stream& s : streams_) {
    if (s.setup.session == session) {
      s.speed = replayRateOf(speed);
      // Due now, so that a new speed takes effect without waiting out the old interval, which can
      // be long in slow motion. At speed 0 run() sends nothing until a step or another speed
      // arrives.
      s.dueMs = nowMs();
    }
  }
  wake_.notify_all();
}

void RtpPump::setPosition(uint32_t session, uint32_t seconds, uint16_t milliseconds) {
  std::lock_guard lock(mutex_);
  for (Stream& s : streams_) {
    if (s.setup.session == session && s.setup.replay) {
      jump(s, seconds, milliseconds);
      // The first position releases an export stream that run() has been skipping since add().
      s.awaitingPosition = false;
    }
  }
  wake_.notify_all();
}

void RtpPump::setReplay(uint32_t session, bool replay) {
  std::lock_guard lock(mutex_);
  for (Stream& s : streams_) {
    if (s.setup.session == session && s.setup.replay != replay) {
      s.setup.replay = replay;
      s.awaitingPosition = false;
      if (replay) {
        jump(s, recordingNow() - REPLAY_START_AGO, 0);
      }
    }
  }
  wake_.notify_all();
}

void RtpPump::restartLoop(uint32_t session) {
  std::lock_guard lock(mutex_);
  for (Stream& s : streams_) {
    if (s.setup.session == session) {
      s.frame = 0;
    }
  }
}

void RtpPump::step(uint32_t session, int32_t direction) {
  std::lock_guard lock(mutex_);
  for (Stream& s : streams_) {
    if (s.setup.session == session && s.setup.replay) {
      // Only one step can wait: a second one before the frame goes out replaces the first.
      // Direction 0 counts as back.
      s.stepDirection = direction > 0 ? 1 : -1;
    }
  }
  wake_.notify_all();
}

void RtpPump::setLoss(double share) {
  std::lock_guard lock(mutex_);
  loss_ = share;
}

void RtpPump::notify(const Stream& s, uint32_t command, const uint8_t* payload, size_t size) {
  // This takes the connection's mutex while the pump's is held, so code that holds a connection's
  // mutex must not call into the pump.
  if (auto c = s.setup.connection.lock()) {
    xcmplus::Frame f;
    f.kind = xcmplus::protocol::FRAME_MESSAGE;
    f.command = command;
    f.value = s.setup.session;
    c->sendFrame(f, payload, size);
  }
}

void RtpPump::sendFrame(Stream& s) {
  const VideoLoop& loop = *s.setup.loop;
  const uint32_t pauseAfter = s.setup.exportStream ? s.setup.exportReplay.pauseAfterSeconds : 0;
  // The frame count restarts with each jump, so the leap happens once per position: with 5 s at 25
  // frames a second, the stamps skip 10 s before frame 125.
  if (pauseAfter && s.framesSent == uint64_t{pauseAfter} * loop.fps) {
    s.rtpTicks += EXPORT_PAUSE_TICKS;
  }
  uint32_t timestamp = s.timestampBase + s.rtpTicks;
  auto connection = s.setup.overTcp ? s.setup.connection.lock() : nullptr;
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  auto sendPacket = [&](const std::vector<uint8_t>& payload, bool marker) {
    // The number is used up before the loss is drawn, so that a dropped packet leaves a gap the
    // receiver can detect.
    uint16_t seq = s.sequence++;
    if (loss_ > 0 && chance(random_) < loss_) {
      return;
    }
    std::vector<uint8_t> packet(12 + payload.size());
    // The 12-byte RTP header: version 2 without padding, extension or contributing sources, then
    // marker and payload type, and the numbers in network byte order.
    packet[0] = 0x80;
    packet[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | loop.payloadType);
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
  };
  // H.264 pictures carry their recording time, as the device family's cameras do.
  if (loop.codec == Codec::H264) {
    sendPacket(frameTimeSei(s.setup.replay ? unixMsOfRecording(s.positionMs) : unixMs(), loop.metadataItems), false);
  }
  const auto& packets = loop.frames[s.frame];
  for (size_t i = 0; i < packets.size(); ++i) {
    // The marker goes on the picture's last packet, which tells the receiver that the picture is
    // complete.
    sendPacket(packets[i], i + 1 == packets.size());
  }
  if (s.setup.vcaMetadata) {
    const double place[2] = {s.setup.latitude, s.setup.longitude};
    s.vca.sendFrame(loop, s.frame, timestamp, static_cast<uint64_t>(s.setup.replay ? unixMsOfRecording(s.positionMs) : unixMs()),
                    connection, s.setup.udpSocket, s.setup.destination, s.setup.placed ? place : nullptr);
  }
  ++s.framesSent;
  s.frame = static_cast<uint32_t>((s.frame + 1) % loop.frames.size());
  // A waiting step counts as normal speed in its direction, even while the stream stands still.
  const int32_t speed = s.stepDirection ? s.stepDirection * 100 : s.speed;
  const int32_t magnitude = speed < 0 ? -speed : speed;
  // Time stamps follow the pace of sending, so that a player shows faster replay faster.
  // An export keeps the recording's own time stamps and frames, only faster.
  const int32_t pace = s.setup.replay && !s.setup.exportStream
                           ? std::clamp(magnitude, 1, static_cast<int32_t>(MAX_PLAY_RATE))
                           : 100;
  // At 25 frames a second a frame is 3600 ticks; at speed 200 it becomes 1800, and at 50 it
  // becomes 7200.
  s.rtpTicks += 90000u / loop.fps * 100u / static_cast<uint32_t>(pace);
  if (s.setup.replay) {
    const double frameMs = 1000.0 / loop.fps;
    // Above the top rate each frame covers more of the recording: at speed 800 and 25 frames a
    // second, 100 frames go out each second and each moves the position 80 ms.
    const double stepMs =
        magnitude > MAX_PLAY_RATE && !s.setup.exportStream ? frameMs * magnitude / MAX_PLAY_RATE : frameMs;
    s.positionMs = recorded(s, s.positionMs + (speed < 0 ? -stepMs : stepMs), speed < 0);
  }
  s.stepDirection = 0;
}

// Replay bookkeeping: the end of the recording and the position notices.
void RtpPump::advance(Stream& s, double now) {
  if (!s.setup.replay) {
    return;
  }
  double present = recordingNowMs();
  // The position is held at the present, and the status message goes out once until a jump clears
  // the flag.
  if (s.positionMs >= present) {
    s.positionMs = present;
    if (!s.ended) {
      s.ended = true;
      notify(s, xcmplus::session::MSG_STATUS, nullptr, 0);
    }
  }
  const uint32_t second = static_cast<uint32_t>(s.positionMs / 1000);
  // A normal replay reports by elapsed real time; an export reports when its position enters
  // another second, however fast it is sent.
  const bool due = s.setup.exportStream ? second != s.noticeSecond : now - s.lastNoticeMs >= 1000.0;
  if (s.noticeDue || due) {
    s.noticeDue = false;
    s.noticeSecond = second;
    s.lastNoticeMs = now;
    uint64_t ms = static_cast<uint64_t>(s.positionMs);
    xcmplus::XcmOutputStream notice;
    notice.writeU32(static_cast<uint32_t>(ms / 1000)).writeU32(static_cast<uint32_t>(ms % 1000));
    notify(s, xcmplus::session::MSG_TIME, notice.data(), notice.size());
  }
}

void RtpPump::run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    double now = nowMs();
    // Without an earlier due frame the thread still wakes every 100 ms, which keeps the notices of
    // a paused replay coming.
    double next = now + 100;
    for (Stream& s : streams_) {
      if (s.awaitingPosition) {
        continue;
      }
      const int32_t magnitude = s.speed < 0 ? -s.speed : s.speed;
      int32_t speed = s.setup.exportStream ? magnitude : std::min(magnitude, MAX_PLAY_RATE);
      if (s.stepDirection != 0 && speed == 0) {
        sendFrame(s);
      } else if (speed != 0) {
        // At 25 frames a second and speed 200 this gives 20 ms.
        double interval = 1000.0 / s.setup.loop->fps * 100.0 / speed;
        if (s.dueMs <= now) {
          sendFrame(s);
          // Adding to the due time instead of to now keeps the average rate when a pass runs late;
          // only a lag of more than a second is given up.
          s.dueMs += interval;
          if (s.dueMs < now - 1000) {
            s.dueMs = now + interval;   // resynchronise after a stall
          }
        }
        next = std::min(next, s.dueMs);
      }
      advance(s, now);
    }
    double wait = next - nowMs();
    if (wait > 0) {
      // The wait releases the mutex, which lets the other methods in, and their notify ends it
      // early.
      wake_.wait_for(lock, std::chrono::microseconds(static_cast<int64_t>(wait * 1000)));
    }
  }
}

}  // namespace devicesim
