/*
 * Keeps the table of open video sessions and answers the commands that address them, passing
 * changes of replay, speed and position on to the RTP pump. A session must be opened before handle
 * accepts commands for it; a few commands are answered without one. handle finds the session and
 * turns failures into refusals, while apply parses the payload, updates the session's info and
 * fills in the reply and any notices. One mutex guards the table and stays locked while apply
 * calls the pump.
 */
#include "video_session_commands.h"

#include <algorithm>

#include "rtp_pump.h"
#include "xcmplus/video_session_commands.h"
#include "xcmplus/exception.h"
#include "xcmplus/frame_decoder.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace devicesim {

namespace {

using namespace xcmplus::session;

constexpr size_t TEXT1_CAPACITY = 128;
constexpr size_t TEXT2_CAPACITY = 64;
constexpr size_t TRACKS_HEAD = 8;
constexpr size_t TRACK_SIZE = 7;
constexpr size_t MAX_TRACKS = 16;
constexpr size_t POSITION_FULL = 32;   // time, milliseconds, region or zeros, three zeros, zero

std::vector<uint8_t> bytesOf(const xcmplus::XcmOutputStream& s) {
  return std::vector<uint8_t>(s.data(), s.data() + s.size());
}

// A text of the connect parameters: u16 length with its NUL, then the bytes. Checked, not kept:
// it may carry credentials.
void skipText(xcmplus::XcmInputStream& in, size_t capacity) {
  uint16_t length = in.readU16();
  // The order of the tests matters: the last byte is read only once the length is known to be
  // nonzero and within the payload. A two-letter text has length 3.
  if (length == 0 || length > capacity || in.unread() < length || in.current()[length - 1] != 0) {
    throw xcmplus::Exception("bad text");
  }
  in.skip(length);
}

}  // namespace

VideoSessionCommands::VideoSessionCommands(RtpPump& pump, const SessionOptions& options)
    : pump_(pump), options_(options) {}

// Replaces an entry with the same number, so a reopened session starts with fresh info and
// quality. Device and connection are kept as plain pointers, used in this class's code only to
// compare addresses.
void VideoSessionCommands::open(uint32_t session, const SimDevice* device,
                                const ServerConnection* connection, bool replay, bool transcoded,
                                uint16_t clientPort) {
  std::lock_guard lock(mutex_);
  Session s{device, connection, VideoSessionInfo{}, StreamQuality{}};
  s.info.session = session;
  s.info.replay = replay;
  s.info.transcoded = transcoded;
  s.info.clientPort = clientPort;
  sessions_[session] = s;
}

void VideoSessionCommands::close(uint32_t session) {
  std::lock_guard lock(mutex_);
  sessions_.erase(session);
}

// Matches by address, so it belongs before the connection is destroyed: a later connection could
// get the same address and match stale entries.
void VideoSessionCommands::closeConnection(const ServerConnection* connection) {
  std::lock_guard lock(mutex_);
  std::erase_if(sessions_, [&](const auto& entry) { return entry.second.connection == connection; });
}

// Hands out copies, which stay valid after the lock is released and the sessions close.
std::vector<VideoSessionInfo> VideoSessionCommands::sessions(const SimDevice* device) const {
  std::lock_guard lock(mutex_);
  std::vector<VideoSessionInfo> out;
  for (const auto& [id, s] : sessions_) {
    if (s.device == device) {
      out.push_back(s.info);
    }
  }
  return out;
}

// Returns false only for a command that is not handled here. A refused command still returns true,
// with errorCode set.
bool VideoSessionCommands::handle(const SimDevice* device, const xcmplus::Frame& request,
                                  Result& result) {
  result.line = request.line;
  switch (request.command) {
    case CMD_LIVE_CHECK:
      result.payload = {options_.liveConnectFlag};
      return true;
    case CMD_KEEPALIVE_A:
    case CMD_KEEPALIVE_B:
      return true;
    case CMD_CONNECT_PARAMS:
    case CMD_SWITCH:
    case CMD_HOLD:
    case CMD_START:
    case CMD_STREAM_FLAGS:
    case CMD_REPLAY_WINDOW:
    case CMD_TRACKS:
    case CMD_SPEED:
    case CMD_POSITION:
    case CMD_KEY_FRAME:
    case CMD_STEP:
      break;
    default:
      if (!StreamQuality::handles(request.command)) return false;
      break;
  }
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(request.value);
  // Another device's session is refused just like an unknown number, so a device can only reach
  // its own sessions.
  if (it == sessions_.end() || it->second.device != device) {
    result.errorCode = xcmplus::protocol::ERROR_REFUSED;
    return true;
  }
  try {
    result.errorCode = apply(it->second, request, result);
  } catch (const xcmplus::Exception&) {
    result.errorCode = xcmplus::protocol::ERROR_REFUSED;   // shorter than its fixed part
  }
  // An error reply carries no data: the line, payload and notices that apply may have set before
  // it failed are taken back.
  if (result.errorCode) {
    result.line = request.line;
    result.payload.clear();
    result.before.clear();
    result.after.clear();
  }
  return true;
}

// Runs under handle's lock and returns 0 or an error code. A payload that ends too early makes the
// reader throw, which handle turns into a refusal.
uint32_t VideoSessionCommands::apply(Session& s, const xcmplus::Frame& request, Result& result) {
  xcmplus::XcmInputStream in(request.payload, request.payloadSize);
  VideoSessionInfo& info = s.info;
  switch (request.command) {
    case CMD_CONNECT_PARAMS: {
      in.skip(1);
      uint16_t line = in.readU8();
      in.skip(1);
      uint16_t stream = in.readU8();
      // The rest is optional, but once begun it must be complete and end right after the second
      // text.
      if (in.unread() > 0) {
        in.skip(2 + 2 + 4);   // host values, zero
        skipText(in, TEXT1_CAPACITY);
        skipText(in, TEXT2_CAPACITY);
        if (in.unread() > 0) {
          return xcmplus::protocol::ERROR_REFUSED;
        }
      }
      // Stored only after the whole request has passed, so a refused one leaves the earlier values
      // in place.
      info.paramsLine = line;
      info.paramsStream = stream;
      result.line = options_.switchToken;
      return 0;
    }
    case CMD_SWITCH: {
      uint32_t value = in.readU32();
      if (value > 1) {
        return xcmplus::protocol::ERROR_REFUSED;
      }
      // 0 selects replay and 1 turns it off; larger values were refused above.
      info.replay = value == 0;
      pump_.setReplay(info.session, info.replay);
      return 0;
    }
    case CMD_HOLD: {
      info.holdMs = in.readU32();
      // holdNoticeFirst decides whether this notice goes out ahead of the reply or after it.
      xcmplus::XcmOutputStream notice;
      notice.writeU32(0).writeU32(options_.holdStatus);
      SessionNotice n{MSG_HOLD, info.session, bytesOf(notice)};
      (options_.holdNoticeFirst ? result.before : result.after).push_back(std::move(n));
      return 0;
    }
    case CMD_START:
      info.started = in.readU8() != 0;
      return 0;
    case CMD_STREAM_FLAGS:
      info.streamFlags = in.readU32();
      return 0;
    case CMD_REPLAY_WINDOW:
      for (uint32_t& v : info.replayWindow) {
        v = in.readU32();
      }
      return 0;
    case CMD_TRACKS: {
      if (in.unread() < TRACKS_HEAD || in.readU16() != 77) {
        return xcmplus::protocol::ERROR_REFUSED;
      }
      // The test above guarantees at least 8 bytes, so the subtraction can't wrap. 29 bytes make
      // (29 - 8) / 7 = 3 records; 30 leave one byte over and are refused.
      size_t records = (request.payloadSize - TRACKS_HEAD) / TRACK_SIZE;
      if ((request.payloadSize - TRACKS_HEAD) % TRACK_SIZE != 0 || records > MAX_TRACKS) {
        return xcmplus::protocol::ERROR_REFUSED;
      }
      info.trackCount = static_cast<uint32_t>(records);
      return 0;
    }
    case CMD_SPEED: {
      int32_t speed = in.readS32();
      pump_.setSpeed(info.session, speed);
      xcmplus::XcmOutputStream out;
      out.writeS32(speed);
      result.payload = bytesOf(out);
      // The notice repeats the reply's four bytes, so both report the same speed.
      result.after.push_back(SessionNotice{MSG_SPEED, info.session, result.payload});
      return 0;
    }
    case CMD_POSITION: {
      uint32_t seconds = in.readU32();
      uint16_t milliseconds = 0;
      uint16_t region[4] = {};
      // The short form holds just the seconds. Milliseconds and region then stay zero, which also
      // clears a region set by an earlier full request.
      if (request.payloadSize >= POSITION_FULL) {
        // Capped so that it stays below a full second: 1500 becomes 999.
        milliseconds = std::min<uint16_t>(in.readU16(), 999);
        in.skip(2);
        for (uint16_t& v : region) {
          v = in.readU16();
        }
      }
      info.positionSeconds = seconds;
      info.positionMs = milliseconds;
      std::copy(region, region + 4, info.region);
      pump_.setPosition(info.session, seconds, milliseconds);
      return 0;
    }
    case CMD_STEP:
      pump_.step(info.session, in.readS32());
      return 0;
    case CMD_KEY_FRAME:
      ++info.keyFrameRequests;
      pump_.restartLoop(info.session);
      return 0;
    default: {
      // Only commands that StreamQuality::handles accepted get here. The three values are copied
      // even on an error, so info mirrors the quality state either way.
      const uint32_t error = s.quality.apply(request.command, in.readU32());
      info.qualityLevel = s.quality.level;
      info.qualityGrade = s.quality.grade;
      info.qualityCommits = s.quality.commits;
      return error;
    }
  }
}

}  // namespace devicesim
