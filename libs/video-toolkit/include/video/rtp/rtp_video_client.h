#pragma once

#include <cstdint>

#include "xcmplus/rtp_streamer.h"

namespace xcmplus {

class XcmOutputStream;
struct RtpVideoClientPriv;

// Replay connect parameters, copied verbatim from the caller.
struct RtpSessionParams {
  uint16_t line;
  uint16_t stream;
  uint16_t hostValueA;
  uint16_t hostValueB;
  uint16_t requestParam;
  uint32_t mode;  // 0 live through a session, 1 replay
  char text1[128];
  char text2[64];
};

// One RTP video connection to a device: the protocol client and RTP receiver of the library, with
// the session handshake for live and replay, keep-alive and the playback commands on top.
// Requests come from the main thread; replies, notifications and timers arrive on the library's
// threads and are serialised by the client's one state lock. Owned by the video session.
class RtpVideoClient : public RtpStreamer {
 public:
  enum Event : uint32_t {
    Event_Reset = 0,
    Event_HoldRequested = 1,
    Event_Connected = 2,
    Event_ConnectionLost = 3,
    Event_Speed = 4,
    Event_Notification = 5,
    Event_SwitchAccepted = 6,
    Event_SwitchRefused = 7,
  };
  using EventCallback = void (*)(void* context, uint32_t event, const void* data);
  static constexpr int32_t SPEED_NORMAL = 100;
  static constexpr uint32_t MAX_TRACKS = 16;

  RtpVideoClient(const char* url, uint16_t line);
  ~RtpVideoClient() override;

  uint16_t connectLive(uint32_t timeout, uint32_t coding, uint32_t a, uint32_t b, uint32_t c, uint8_t handshake,
                       uint8_t stream, uint32_t d, uint32_t e, MessageCallback completion, void* context);
  uint16_t connectReplay(uint32_t timeout, uint32_t coding, uint32_t a, uint32_t b, uint32_t c,
                         const RtpSessionParams& params, uint32_t d, uint32_t e, MessageCallback completion,
                         void* context);
  uint16_t connectReplayAt(uint32_t timeout, uint32_t coding, uint32_t a, uint32_t b, uint32_t c, uint16_t stream,
                           uint32_t d, uint32_t e, MessageCallback completion, void* context);
  int32_t connectSession(uint32_t timeout, uint32_t mode, MessageCallback completion, void* context);
  void disconnect();
  // Main thread, once per frame: the speed throttle.
  void update(uint64_t now);
  void setSpeed(int32_t speed);
  // time 0 with param 0 switches to live. param: milliseconds, 65535 none. region {x, y, w, h} or null.
  void requestPosition(uint32_t time, uint16_t param, const float* region);
  void setStreamFlags(uint32_t flags);
  void setTracks(const uint8_t (*records)[5], uint32_t count);
  int32_t setReconnectMode(uint32_t hold);
  void setEventCallback(EventCallback callback, void* context);
  // 90 kHz ticks of the device's last time notification; 0 before one.
  uint64_t getServerTime() const;
  uint8_t getConnectFlag() const;
  uint32_t getConnectionState() const;

  // Payloads, exposed for their byte layout.
  static void writePosition(XcmOutputStream& out, uint32_t time, uint16_t param, const float* region);
  static void writeTracks(XcmOutputStream& out, const uint8_t (*records)[5], uint32_t count);
  static uint32_t streamFlagsValue(uint32_t flags);
  static void writeConnectParams(XcmOutputStream& out, const RtpSessionParams& params);

 private:
  RtpVideoClientPriv* priv_;
};

}  // namespace xcmplus
