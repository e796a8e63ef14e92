#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>

namespace devicesim {

class ServerConnection;
struct VideoLoop;

// The analytics metadata stream (RTP payload type 98) beside a video stream: per video frame the
// objects of the scene at that frame, sent the same way as the video, with sequence numbers and
// a synchronisation source of its own; with the camera's place (latitude, longitude in degrees)
// the objects carry geographic positions near it. Used by the pump's thread only.
class VcaMetadataStream {
 public:
  static constexpr size_t MAX_PAYLOAD = 1400;

  explicit VcaMetadataStream(uint32_t seed) : sequence_(static_cast<uint16_t>(seed)), ssrc_(seed * 2654435761u) {}

  // Over the connection when it is set, else by UDP from the socket to the destination.
  void sendFrame(const VideoLoop& loop, uint32_t frame, uint32_t timestamp, uint64_t deviceTimeMs,
                 const std::shared_ptr<ServerConnection>& connection, int udpSocket,
                 const sockaddr_in& destination, const double* place = nullptr);

 private:
  uint16_t sequence_;
  uint32_t ssrc_;
};

}  // namespace devicesim
