#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "devicesim/simulator.h"
#include "stream_quality.h"

namespace xcmplus {
struct Frame;
}

namespace devicesim {

class RtpPump;
class ServerConnection;
class SimDevice;

// A device message to the requesting connection, tagged with a session.
struct SessionNotice {
  uint32_t command;
  uint32_t session;
  std::vector<uint8_t> payload;
};

// The device's answers to the commands of a video session after its video connect: live connect
// check, connect parameters, live/replay switch, hold, start, stream flags, replay window, tracks,
// keep-alive reads, speed, position, key-frame requests and the stream's quality. Keeps what each open session was told
// and steers its stream in the pump. The network thread calls open, close and handle; any thread
// reads sessions; state is guarded by mutex_. Owned by the simulator, next to the pump.
class VideoSessionCommands {
 public:
  struct Result {
    uint32_t errorCode = 0;
    uint16_t line = 0;                 // the reply header's 16-bit value
    std::vector<uint8_t> payload;
    std::vector<SessionNotice> before;  // sent ahead of the reply
    std::vector<SessionNotice> after;   // sent behind the reply
  };

  VideoSessionCommands(RtpPump& pump, const SessionOptions& options);

  void open(uint32_t session, const SimDevice* device, const ServerConnection* connection, bool replay,
            bool transcoded, uint16_t clientPort);
  void close(uint32_t session);
  void closeConnection(const ServerConnection* connection);
  // False when the command is none of the session's; result then stays as it was.
  bool handle(const SimDevice* device, const xcmplus::Frame& request, Result& result);
  std::vector<VideoSessionInfo> sessions(const SimDevice* device) const;

 private:
  struct Session {
    const SimDevice* device;
    const ServerConnection* connection;
    VideoSessionInfo info;
    StreamQuality quality;
  };

  uint32_t apply(Session& s, const xcmplus::Frame& request, Result& result);

  RtpPump& pump_;
  const SessionOptions options_;
  mutable std::mutex mutex_;
  std::map<uint32_t, Session> sessions_;   // by session id; guarded by mutex_
};

}  // namespace devicesim
