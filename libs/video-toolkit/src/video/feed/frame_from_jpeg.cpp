/*
 * Describes a decoded JPEG picture as a frame, starting with values from the image and the clocks
 * and letting standard sizes and embedded metadata override them, then passes it on with the
 * image's own planes.
 */
#include "frame_from_jpeg.h"

#include "foundation/graphics/jpeg/decoded_image.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/wall_clock.h"
#include "video/decode/decoder_frame_transfer.h"
#include "video/video_frame_info.h"

namespace video {

bool frameFromJpeg(const gfx::DecodedImageYUV& image, uint64_t serverTime90k, DecoderFrameTransfer* transfer) {
  if (image.format != 1 || !transfer) return false;
  TransferFrameDescription d{};
  VideoFrameInfo::init(d.metadata);
  d.width = image.width;
  d.height = image.height;
  uint64_t now90k = 0;
  sys::timeNow(&now90k, false);
  d.time90k = serverTime90k ? serverTime90k : now90k;
  d.streamTimestamp = static_cast<uint32_t>(sys::performanceCounter() * 90000 / sys::performanceFrequency());
  const gfx::JpegMetadata& m = image.metadata;
  // Densities count dots per unit, so the pixel shape is their inverse: densityX 2 and densityY 1
  // give an aspect of 1:2. A 0 in either gives 1:1.
  d.aspectX = m.densityY && m.densityX ? m.densityY : 1;
  d.aspectY = m.densityY && m.densityX ? m.densityX : 1;
  if (m.jfifPresent && m.densityX == 1) {
    // 704 * 12 / 22 and 352 * 108 / 99 both make 384, so 288 lines are shown as 4:3.
    if (image.width == 704 && image.height == 288) {
      d.aspectX = 12;
      d.aspectY = 22;
    } else if ((image.width == 352 && image.height == 288) || (image.width == 176 && image.height == 144)) {
      d.aspectX = 108;
      d.aspectY = 99;
    }
  }
  if (m.payloadSize) {
    VideoFrameInfo parsed;
    VideoFrameInfo::init(parsed);
    const uint32_t size = m.payloadSize < gfx::JPEG_MAX_METADATA_PAYLOAD ? m.payloadSize : gfx::JPEG_MAX_METADATA_PAYLOAD;
    // Metadata without a time is ignored as a whole, and the frame keeps the server or local time.
    if (VideoFrameInfo::parseMetadata(parsed, m.payload, size) && (parsed.metadata.flags & FMD_Time)) {
      d.time90k = parsed.metadata.localTime90k;
      d.metadata = parsed;
    }
  }
  YUV420PPlanes planes{image.y, image.u, image.v, image.yStride, image.uStride, image.vStride, image.width, image.height};
  transfer->transferFrame(planes, d, 0);
  return true;
}

}  // namespace video
