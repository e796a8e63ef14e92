/*
 * Draws a test picture frame by frame, encodes the frames as H.264, H.265 or JPEG and keeps them
 * cut into RTP payloads. getVideoLoop is the way in: it consults a process-wide cache and on a
 * miss runs encodeLoop (libavcodec) or encodeJpegLoop (libjpeg), which both draw through
 * drawPicture. encodeLoop passes every encoded picture to packetizeAccessUnit, which splits it at
 * start codes and fragments NAL units that are too large. A failed encoding gives null, with the
 * reason in error if the caller supplied one.
 */
#include "video_loop.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "devicesim/fisheye_pattern.h"
#include "devicesim/jpeg_packetiser.h"
#include "jpeg_memory_writer.h"
#include "ptz_view.h"
#include "test_pattern.h"

namespace devicesim {

namespace {

// Frame i of the loop: the flat pattern as the PTZ head sees it, or the fisheye's.
void drawPicture(const PicturePlanes& picture, uint32_t i, uint32_t frameCount, uint8_t fps,
                 const PtzPosition& view, bool fisheye) {
  if (fisheye) {
    drawFisheyePattern(picture, i, frameCount);
    return;
  }
  drawTestPattern(picture, i, frameCount, fps);
  applyPtzView(picture, view);
}

constexpr size_t MAX_PAYLOAD = 1400;
constexpr int JPEG_QUALITY = 80;

// Owns the libav objects, so each early return of encodeLoop releases them. The free functions
// accept null, which covers a return before the frame and packet exist.
struct Encoder {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~Encoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

// Returns the index of the next start code at or after from, and its length. In 00 00 00 01 the
// match begins at the first zero with length 4, so that zero is not counted to the unit before.
// With none left it returns size and length 0, which ends the caller's loop.
size_t findStartCode(const uint8_t* data, size_t size, size_t from, size_t& codeLength) {
  for (size_t i = from; i + 3 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0) {
      if (data[i + 2] == 1) {
        codeLength = 3;
        return i;
      }
      if (i + 4 <= size && data[i + 2] == 0 && data[i + 3] == 1) {
        codeLength = 4;
        return i;
      }
    }
  }
  codeLength = 0;
  return size;
}

// Baseline JPEG of a 4:2:0 picture whose planes are padded to whole 16 x 16 blocks, with a
// restart interval of one block row and the quality's tables.
std::vector<uint8_t> encodeJpeg(const PicturePlanes& p, int quality) {
  JpegMemoryWriter writer;
  jpeg_compress_struct& cinfo = writer.info();
  cinfo.image_width = static_cast<JDIMENSION>(p.width);
  cinfo.image_height = static_cast<JDIMENSION>(p.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_YCbCr);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.write_JFIF_header = FALSE;
  // The planes are already subsampled YCbCr, so libjpeg takes them without conversion or
  // downsampling. The sampling factors below have to describe that layout: luma 2 x 2 against
  // chroma 1 x 1.
  cinfo.raw_data_in = TRUE;
  cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 2;
  for (int c = 1; c < 3; ++c) {
    cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  }
  // Counted in 16 x 16 units: a width of 1000 gives 63 per block row.
  cinfo.restart_interval = static_cast<unsigned>((p.width + 15) / 16);
  jpeg_start_compress(&cinfo, TRUE);
  JSAMPROW luma[16], cb[8], cr[8];
  JSAMPARRAY planes[3] = {luma, cb, cr};
  for (int y = 0; y < p.height; y += 16) {
    for (int i = 0; i < 16; ++i) {
      luma[i] = p.data[0] + (y + i) * p.stride[0];
    }
    for (int i = 0; i < 8; ++i) {
      cb[i] = p.data[1] + (y / 2 + i) * p.stride[1];
      cr[i] = p.data[2] + (y / 2 + i) * p.stride[2];
    }
    jpeg_write_raw_data(&cinfo, planes, 16);
  }
  return writer.finish();
}

std::shared_ptr<VideoLoop> encodeJpegLoop(const StreamProfile& profile, uint32_t frameCount,
                                          const PtzPosition& view, bool fisheye, std::string* error) {
  // RFC 2435 gives sizes in units of 8 up to 2040.
  const int width = profile.width & ~7;
  const int height = profile.height & ~7;
  if (width < 16 || height < 16 || width > 2040 || height > 2040) {
    if (error) *error = "JPEG pictures are 16 to 2040 pixels wide and high";
    return nullptr;
  }
  const int paddedWidth = (width + 15) & ~15;
  const int paddedHeight = (height + 15) & ~15;
  std::vector<uint8_t> planes[3] = {
      std::vector<uint8_t>(static_cast<size_t>(paddedWidth * paddedHeight)),
      std::vector<uint8_t>(static_cast<size_t>(paddedWidth * paddedHeight / 4)),
      std::vector<uint8_t>(static_cast<size_t>(paddedWidth * paddedHeight / 4))};
  // Strides use the padded width, while width and height stay those of the visible picture.
  PicturePlanes picture{{planes[0].data(), planes[1].data(), planes[2].data()},
                        {paddedWidth, paddedWidth / 2, paddedWidth / 2}, width, height};
  auto loop = std::make_shared<VideoLoop>();
  loop->codec = Codec::Jpeg;
  loop->payloadType = 26;
  loop->width = static_cast<uint16_t>(width);
  loop->height = static_cast<uint16_t>(height);
  loop->fps = profile.fps;
  for (uint32_t i = 0; i < frameCount; ++i) {
    drawPicture(picture, i, frameCount, profile.fps, view, fisheye);
    // The encoder reads whole blocks: the padding repeats the last column and row.
    for (int c = 0; c < 3; ++c) {
      const int w = c ? (width + 1) / 2 : width;
      const int h = c ? (height + 1) / 2 : height;
      const int stride = picture.stride[c];
      const int rows = c ? paddedHeight / 2 : paddedHeight;
      uint8_t* d = planes[c].data();
      for (int y = 0; y < rows; ++y) {
        uint8_t* row = d + y * stride;
        // Rows below the picture copy its last row whole. Going top down matters: that row's right
        // padding is already filled by then.
        if (y >= h) std::copy(d + (h - 1) * stride, d + h * stride, row);
        std::fill(row + w, row + stride, row[w - 1]);
      }
    }
    const std::vector<uint8_t> jpeg = encodeJpeg(picture, JPEG_QUALITY);
    std::vector<std::vector<uint8_t>> packets;
    if (!packetiseJpeg(jpeg.data(), jpeg.size(), 255, MAX_PAYLOAD, packets)) {
      if (error) *error = "JPEG picture cannot be packetised";
      return nullptr;
    }
    loop->frames.push_back(std::move(packets));
  }
  return loop;
}

std::shared_ptr<VideoLoop> encodeLoop(const StreamProfile& profile, uint32_t frameCount,
                                      const PtzPosition& view, bool fisheye,
                                      std::string* error) {
  // This level applies to libav in the whole process, not just to this encoder.
  av_log_set_level(AV_LOG_QUIET);
  const char* name = profile.codec == Codec::H264 ? "libx264" : "libx265";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) {
    if (error) *error = std::string("encoder not available: ") + name;
    return nullptr;
  }
  Encoder e;
  e.context = avcodec_alloc_context3(codec);
  // 4:2:0 chroma has half the size each way, so odd sizes are rounded down: 641 becomes 640.
  e.context->width = profile.width & ~1;
  e.context->height = profile.height & ~1;
  // One tick is one frame, which lets pts below be the plain frame index.
  e.context->time_base = AVRational{1, profile.fps};
  e.context->framerate = AVRational{profile.fps, 1};
  e.context->pix_fmt = AV_PIX_FMT_YUV420P;
  e.context->gop_size = static_cast<int>(frameCount);
  // Without B pictures the output order equals the input order, so frames follow the drawing
  // order.
  e.context->max_b_frames = 0;
  e.context->thread_count = 1;
  e.context->bit_rate = 300000;
  av_opt_set(e.context->priv_data, "preset", "ultrafast", 0);
  av_opt_set(e.context->priv_data, "tune", "zerolatency", 0);
  // repeat-headers puts the parameter sets into the stream with the key frames. They are
  // packetised with the picture, so a receiver can begin at the start of the loop without getting
  // them separately.
  if (profile.codec == Codec::H265) {
    av_opt_set(e.context->priv_data, "x265-params", "log-level=none:repeat-headers=1", 0);
  } else {
    av_opt_set(e.context->priv_data, "x264-params", "repeat-headers=1", 0);
  }
  if (avcodec_open2(e.context, codec, nullptr) < 0) {
    if (error) *error = std::string("encoder would not open: ") + name;
    return nullptr;
  }
  e.frame = av_frame_alloc();
  e.frame->format = AV_PIX_FMT_YUV420P;
  e.frame->width = e.context->width;
  e.frame->height = e.context->height;
  av_frame_get_buffer(e.frame, 0);
  e.packet = av_packet_alloc();

  auto loop = std::make_shared<VideoLoop>();
  loop->codec = profile.codec;
  loop->payloadType = profile.codec == Codec::H264 ? 35 : 102;
  loop->width = static_cast<uint16_t>(e.context->width);
  loop->height = static_cast<uint16_t>(e.context->height);
  loop->fps = profile.fps;
  if (fisheye) loop->metadataItems = fisheyeMetadataItems(loop->width, loop->height);
  // Takes all packets the encoder has ready. Receiving fails once it wants more input or is
  // finished, which ends the loop. Each packet becomes one entry of frames.
  auto drain = [&] {
    while (avcodec_receive_packet(e.context, e.packet) == 0) {
      std::vector<std::vector<uint8_t>> packets;
      packetizeAccessUnit(profile.codec, e.packet->data, static_cast<size_t>(e.packet->size), MAX_PAYLOAD,
                          packets);
      loop->frames.push_back(std::move(packets));
      av_packet_unref(e.packet);
    }
  };
  for (uint32_t i = 0; i < frameCount; ++i) {
    // The encoder may still hold a reference to the previous picture's buffer; this makes sure
    // that drawing doesn't overwrite it.
    av_frame_make_writable(e.frame);
    const PicturePlanes picture{{e.frame->data[0], e.frame->data[1], e.frame->data[2]},
                                {e.frame->linesize[0], e.frame->linesize[1], e.frame->linesize[2]},
                                e.frame->width, e.frame->height};
    drawPicture(picture, i, frameCount, profile.fps, view, fisheye);
    e.frame->pts = i;
    e.frame->pict_type = i == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(e.context, e.frame) < 0) {
      if (error) *error = "encoding failed";
      return nullptr;
    }
    drain();
  }
  // A null frame tells the encoder that input has ended, so the second drain gets any pictures it
  // still held.
  avcodec_send_frame(e.context, nullptr);
  drain();
  if (loop->frames.empty()) {
    if (error) *error = "encoder produced nothing";
    return nullptr;
  }
  return loop;
}

}  // namespace

// Treats the bytes between two start codes as one NAL unit. A unit that fits goes out whole; a
// larger one is sent in fragments without its own header, whose fields are spread over the
// fragment headers so that the receiver can rebuild it. Bytes before the first start code are
// skipped, and data without one gives no packets.
void packetizeAccessUnit(Codec codec, const uint8_t* data, size_t size, size_t maxPayload,
                         std::vector<std::vector<uint8_t>>& packets) {
  size_t headerSize = codec == Codec::H264 ? 1 : 2;
  size_t codeLength;
  size_t at = findStartCode(data, size, 0, codeLength);
  while (at < size) {
    size_t begin = at + codeLength;
    size_t nextLength;
    size_t next = findStartCode(data, size, begin, nextLength);
    const uint8_t* nal = data + begin;
    size_t nalSize = next - begin;
    while (nalSize > 0 && nal[nalSize - 1] == 0 && next < size) {
      --nalSize;   // trailing zero of a 4-byte start code
    }
    if (nalSize > headerSize) {
      if (nalSize <= maxPayload) {
        packets.emplace_back(nal, nal + nalSize);
      } else {
        // Room is left for the fragment headers: at 1400 an H.264 fragment carries 1398 bytes, an
        // H.265 one 1397. A 3000-byte H.264 unit has 2999 bytes after its header and becomes
        // fragments of 1398, 1398 and 203.
        size_t chunk = maxPayload - headerSize - 1;
        for (size_t offset = headerSize; offset < nalSize; offset += chunk) {
          size_t n = std::min(chunk, nalSize - offset);
          std::vector<uint8_t> p;
          bool first = offset == headerSize;
          bool last = offset + n >= nalSize;
          // Start bit on the first fragment, end bit on the last. Only units above maxPayload come
          // here, so there are at least two fragments and the bits never meet in one.
          uint8_t se = static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0));
          if (codec == Codec::H264) {
            // FU-A: the first byte keeps the unit's top three bits with type 28, the second holds
            // its real type. A unit starting with 0x65 opens with 0x7c 0x85.
            p.push_back(static_cast<uint8_t>((nal[0] & 0xe0) | 28));
            p.push_back(static_cast<uint8_t>(se | (nal[0] & 0x1f)));
          } else {
            // H.265 keeps its type in six bits above the lowest one, and 49 marks a fragment. A
            // unit starting with 0x26 0x01 (type 19) opens with 0x62 0x01 0x93.
            p.push_back(static_cast<uint8_t>((nal[0] & 0x81) | (49 << 1)));
            p.push_back(nal[1]);
            p.push_back(static_cast<uint8_t>(se | ((nal[0] >> 1) & 0x3f)));
          }
          p.insert(p.end(), nal + offset, nal + offset + n);
          packets.push_back(std::move(p));
        }
      }
    }
    // The code that ended this unit opens the next one, so it isn't searched for again.
    at = next;
    codeLength = nextLength;
  }
}

std::shared_ptr<const VideoLoop> getVideoLoop(const StreamProfile& profile, uint32_t frameCount,
                                              std::string* error, const PtzPosition* requestedView,
                                              bool fisheye, bool reportsView) {
  static std::mutex mutex;
  static std::map<std::tuple<int, int, int, int, uint32_t, uint64_t, bool, bool>,
                  std::shared_ptr<const VideoLoop>>
      cache;
  // Held during encoding as well: callers wanting the same loop at once get a single encoding, and
  // callers wanting another one wait for it.
  std::lock_guard lock(mutex);
  // A null view and one at rest become the same value, so they share a cache entry.
  const PtzPosition view = requestedView && !isPtzRest(*requestedView) ? *requestedView : PtzPosition{0, 9000, 100};
  const uint64_t viewKey = uint64_t{view.pan} << 32 | uint64_t{view.tilt} << 16 | view.zoom;
  auto key = std::make_tuple(static_cast<int>(profile.codec), int{profile.width}, int{profile.height},
                             int{profile.fps}, frameCount, viewKey, fisheye, reportsView);
  auto it = cache.find(key);
  if (it != cache.end()) {
    return it->second;
  }
  // A count of 0 would give a loop without frames.
  const uint32_t frames = frameCount ? frameCount : 1;
  std::shared_ptr<VideoLoop> loop = profile.codec == Codec::Jpeg
                                        ? encodeJpegLoop(profile, frames, view, fisheye, error)
                                        : encodeLoop(profile, frames, view, fisheye, error);
  // Done before the loop is cached, since it is shared as const from then on. A fisheye loop is
  // left alone: encodeLoop gives it the lens items.
  if (loop && reportsView && !fisheye) {
    loop->metadataItems = ptzMetadataItems(view);
  }
  // Failures are not stored, so a later call tries again.
  if (loop) {
    cache.emplace(key, loop);
  }
  return loop;
}

}  // namespace devicesim

// libx265 keeps some of its encoder's frame-filter buffers past x265_encoder_close; the leak is
// in the library and happens once per encoded loop.
// Weak, so that a test program that sets its own suppressions keeps them.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libx265.so\n";
}
