/*
 * Builds the scene for one video frame, encodes it into RTP packets and sends them over the
 * connection or by UDP. The sequence number runs on from call to call.
 */
#include "vca_metadata_stream.h"

#include <sys/socket.h>

#include "devicesim/vca_scene.h"
#include "server_connection.h"
#include "video_loop.h"
#include "xcmplus/xcm_protocol.h"

namespace devicesim {

void VcaMetadataStream::sendFrame(const VideoLoop& loop, uint32_t frame, uint32_t timestamp,
                                  uint64_t deviceTimeMs,
                                  const std::shared_ptr<ServerConnection>& connection, int udpSocket,
                                  const sockaddr_in& destination, const double* place) {
  VcaSceneFrame scene = VcaScene::frame(loop.width, loop.height, frame,
                                        static_cast<uint32_t>(loop.frames.size()), deviceTimeMs);
  // Has to precede encoding, which writes a position field only for objects with geo set.
  if (place) VcaScene::placeObjects(scene, place[0], place[1]);
  for (const auto& packet : encodeVcaPackets(scene, MAX_PAYLOAD, sequence_, timestamp, ssrc_)) {
    // UDP sends don't wait and their result is ignored, so a full socket buffer loses packets
    // instead of stalling the thread.
    if (connection) {
      xcmplus::Frame f;
      f.kind = xcmplus::protocol::FRAME_RTP;
      connection->sendFrame(f, packet.data(), packet.size());
    } else {
      ::sendto(udpSocket, packet.data(), packet.size(), MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    }
  }
}

}  // namespace devicesim
