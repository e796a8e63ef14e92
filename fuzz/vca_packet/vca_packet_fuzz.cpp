// Packets of an analytics metadata stream through the frame handler. Input: packets, each after
// its 16-bit big-endian length; every packet is sent as payload type 98. After each packet the
// current list is read whole and hit-tested.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/utils/heap.h"
#include "video/vca/rtp_vca_frame_handler.h"

namespace {

volatile float g_sink;

void consume(const video::VcaShapeList& list) {
  float x = 0;
  for (uint32_t i = 0; i < list.objectCount; ++i) {
    const video::VcaObject& o = list.objects[i];
    x += o.x0 + o.y1;
    for (uint32_t p = 0; p < o.pointCount; ++p) x += list.points[o.firstCoordinate / 2 + p].x;
  }
  for (uint32_t i = 0; i < list.geoCount; ++i) x += static_cast<float>(list.geo[i].latitude);
  for (uint32_t i = 0; i < list.localCount; ++i) x += list.local[i].z;
  if (video::RtpVcaFrameHandler::hitTest(list, 0.5f, 0.5f)) x += 1;
  g_sink = x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  video::RtpVcaFrameHandler* handler = video::RtpVcaFrameHandler::create(utils::defaultHeap());
  std::vector<uint8_t> packet;
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t length = size_t{data[at]} << 8 | data[at + 1];
    at += 2;
    const size_t take = length < size - at ? length : size - at;
    packet.assign(data + at, data + at + take);
    at += take;
    if (packet.size() >= 2) packet[1] = static_cast<uint8_t>((packet[1] & 0x80) | 98);
    handler->onRtpPacket(packet.data(), static_cast<uint32_t>(packet.size()));
    consume(*handler->takeFrame());
  }
  video::RtpVcaFrameHandler::destroy(handler);
  return 0;
}
