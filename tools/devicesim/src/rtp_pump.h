#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "vca_metadata_stream.h"
#include "recording_timeline.h"
#include "video_loop.h"

namespace devicesim {

class ServerConnection;

// Plays the video loops of every open stream at their frame rate, over UDP or inside the
// connection, with running RTP sequence numbers and time stamps. Replay streams play a recording
// (the loop repeated) that ends at the present: they follow speed and position, tell their
// position (0x09050c30) every second and after a jump, and tell once when they reach the present
// (0x09030030). An export's replay tells its position after the frames of each second instead.
// Runs a thread of its own; any thread may call it.
class RtpPump {
 public:
  static constexpr uint32_t REPLAY_START_AGO = 3600;   // seconds before now of a new replay
  // Speeds above this send frames at this rate and skip through the recording.
  static constexpr int32_t MAX_PLAY_RATE = 400;
  static constexpr uint32_t EXPORT_SSRC = 0xFFFFFFFFu;
  static constexpr uint32_t EXPORT_PAUSE_TICKS = 10 * 90000;


  struct StreamSetup {
    uint32_t session;
    std::weak_ptr<ServerConnection> connection;
    bool overTcp;
    int udpSocket;            // the device's socket, for UDP
    sockaddr_in destination;  // for UDP
    std::shared_ptr<const VideoLoop> loop;
    bool replay;
    uint32_t positionSeconds; // replay: seconds since 2000-01-01
    bool vcaMetadata = false; // analytics metadata beside the video
    bool placed = false;      // the camera's place (degrees) for the objects' positions
    double latitude = 0, longitude = 0;
    const RecordingTimeline* recording = nullptr;   // the camera's; outlives the stream
    // An export's replay: SSRC 0xFFFFFFFF, nothing sent before its first position, then every
    // frame at the speed's multiple of real time with recording-rate time stamps.
    bool exportStream = false;
    ExportReplayOptions exportReplay;
  };

  explicit RtpPump(uint32_t seed);
  ~RtpPump();

  void add(const StreamSetup& setup);
  void remove(uint32_t session);
  void removeConnection(const ServerConnection* connection);
  // The stream's loop (null for an unknown session), and a new one for it that starts with its
  // key frame.
  std::shared_ptr<const VideoLoop> loopOf(uint32_t session);
  void setLoop(uint32_t session, std::shared_ptr<const VideoLoop> loop);
  void setSpeed(uint32_t session, int32_t speed);
  void setPosition(uint32_t session, uint32_t seconds, uint16_t milliseconds);
  // A live stream switched to replay starts REPLAY_START_AGO before now.
  void setReplay(uint32_t session, bool replay);
  // The loop's next frame is its first, the key frame.
  void restartLoop(uint32_t session);
  // Replay: one frame forward (direction above 0) or back, also while still.
  void step(uint32_t session, int32_t direction);

  void setLoss(double share);

 private:
  struct Stream {
    StreamSetup setup;
    uint32_t frame = 0;
    uint64_t framesSent = 0;
    uint16_t sequence;
    uint32_t ssrc;
    uint32_t timestampBase;
    double dueMs;
    int32_t speed = 100;
    double positionMs = 0;      // replay: milliseconds since 2000-01-01
    double lastNoticeMs = 0;
    bool noticeDue = true;
    bool ended = false;         // reached the present
    VcaMetadataStream vca{0};
    int32_t stepDirection = 0;  // a single step waits
    uint32_t rtpTicks = 0;      // RTP time since the base: the pace frames are sent at
    bool awaitingPosition = false;   // export: nothing is sent before the first position
    uint32_t noticeSecond = 0;       // export: the second of the last position notice
  };

  void run();
  void sendFrame(Stream& s);
  void advance(Stream& s, double nowMs);
  void jump(Stream& s, uint32_t seconds, uint16_t milliseconds);
  // A position moved out of the recording's gaps (forward to the next segment, or back to the
  // previous one in reverse) and not before its beginning.
  static double recorded(const Stream& s, double positionMs, bool reverse);
  void notify(const Stream& s, uint32_t command, const uint8_t* payload, size_t size);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Stream> streams_;   // guarded by mutex_
  double loss_ = 0;               // guarded by mutex_
  std::mt19937 random_;           // guarded by mutex_
  bool stop_ = false;             // guarded by mutex_
  std::thread thread_;
};

}  // namespace devicesim
