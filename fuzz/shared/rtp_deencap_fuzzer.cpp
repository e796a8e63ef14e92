// Packets of an H.264 or H.265 RTP stream (told apart by payload type) through the RTP
// de-encapsulator. Input: a flags byte (bit 0: start-code output, bit 1: mark a discontinuity
// after each gap), then packets, each after its 16-bit big-endian length. Every frame handed out
// is read whole and given back.
#include <cstddef>
#include <cstdint>

#include "foundation/utils/heap.h"
#include "video/deencap/encoded_frame_description.h"
#include "video/deencap/encoded_frame_memory_pool.h"
#include "video/deencap/rtp_deencapsultor.h"

namespace {

volatile uint8_t g_sink;

void consume(const video::EncodedFrameDescription& d) {
  uint8_t x = 0;
  for (uint64_t i = 0; i < d.size; ++i) x ^= d.data[i];
  for (uint64_t i = 0; i < d.extraDataLength; ++i) x ^= d.extraData[i];
  g_sink = x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  // Frames are recycled across inputs, as they are across the streams of one export.
  static video::EncodedFrameMemoryPool pool(utils::defaultHeap());
  video::RTPDeencapsultor* d = video::createRTPDeencapsultor(utils::defaultHeap(), 64, flags & 1, &pool);
  size_t pos = 1;
  while (size - pos >= 2) {
    const size_t length = (size_t{data[pos]} << 8) | data[pos + 1];
    pos += 2;
    if (length > size - pos) break;
    bool gap = false;
    d->pushRtpPacket(data + pos, length, &gap);
    if (gap && (flags & 2)) d->markDiscontinuity();
    pos += length;
    bool error = false;
    while (video::EncodedFrameDescription* f = d->getNextFrame(&error, video::RTPDeencapsultor::ALL_FRAME_TYPES)) {
      consume(*f);
      d->releaseFrame(f);
    }
  }
  video::EncodedFrameDescription stream;
  d->getStreamDescription(&stream);
  video::destroyRTPDeencapsultor(d);
  return 0;
}
