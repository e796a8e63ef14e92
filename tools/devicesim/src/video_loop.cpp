#include "video_loop.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace devicesim {

namespace {

// 3x5 digits and a colon, one row of 3 bits per entry.
const uint8_t DIGITS[11][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
    {0, 2, 0, 2, 0}};

void drawText(AVFrame* f, const char* text, int x0, int y0, int scale) {
  for (int c = 0; text[c]; ++c) {
    int glyph = text[c] == ':' ? 10 : text[c] - '0';
    if (glyph < 0 || glyph > 10) {
      continue;
    }
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        if (!(DIGITS[glyph][row] >> (2 - col) & 1)) {
          continue;
        }
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            int x = x0 + (c * 4 + col) * scale + dx;
            int y = y0 + row * scale + dy;
            if (x < f->width && y < f->height) {
              f->data[0][y * f->linesize[0] + x] = 235;
            }
          }
        }
      }
    }
  }
}

void drawPattern(AVFrame* f, uint32_t index, uint32_t count, uint8_t fps) {
  int barX = static_cast<int>(index * static_cast<uint32_t>(f->width) / (count ? count : 1));
  int barWidth = f->width / 10 + 1;
  for (int y = 0; y < f->height; ++y) {
    for (int x = 0; x < f->width; ++x) {
      bool bar = x >= barX && x < barX + barWidth;
      f->data[0][y * f->linesize[0] + x] = bar ? 200 : static_cast<uint8_t>(16 + (x + y) % 160);
    }
  }
  for (int y = 0; y < f->height / 2; ++y) {
    for (int x = 0; x < f->width / 2; ++x) {
      bool bar = x * 2 >= barX && x * 2 < barX + barWidth;
      f->data[1][y * f->linesize[1] + x] = bar ? 64 : 128;
      f->data[2][y * f->linesize[2] + x] = bar ? 192 : 128;
    }
  }
  uint32_t seconds = index / fps;
  uint32_t rest = index % fps;
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", seconds / 60 % 60, seconds % 60, rest);
  int scale = f->height >= 360 ? 4 : 2;
  drawText(f, clock, 4, 4, scale);
}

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

std::shared_ptr<VideoLoop> encodeLoop(const StreamProfile& profile, uint32_t frameCount,
                                      std::string* error) {
  av_log_set_level(AV_LOG_QUIET);
  const char* name = profile.codec == Codec::H264 ? "libx264" : "libx265";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) {
    if (error) *error = std::string("encoder not available: ") + name;
    return nullptr;
  }
  Encoder e;
  e.context = avcodec_alloc_context3(codec);
  e.context->width = profile.width & ~1;
  e.context->height = profile.height & ~1;
  e.context->time_base = AVRational{1, profile.fps};
  e.context->framerate = AVRational{profile.fps, 1};
  e.context->pix_fmt = AV_PIX_FMT_YUV420P;
  e.context->gop_size = static_cast<int>(frameCount);
  e.context->max_b_frames = 0;
  e.context->thread_count = 1;
  e.context->bit_rate = 300000;
  av_opt_set(e.context->priv_data, "preset", "ultrafast", 0);
  av_opt_set(e.context->priv_data, "tune", "zerolatency", 0);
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
  auto drain = [&] {
    while (avcodec_receive_packet(e.context, e.packet) == 0) {
      std::vector<std::vector<uint8_t>> packets;
      packetizeAccessUnit(profile.codec, e.packet->data, static_cast<size_t>(e.packet->size), 1400,
                          packets);
      loop->frames.push_back(std::move(packets));
      av_packet_unref(e.packet);
    }
  };
  for (uint32_t i = 0; i < frameCount; ++i) {
    av_frame_make_writable(e.frame);
    drawPattern(e.frame, i, frameCount, profile.fps);
    e.frame->pts = i;
    e.frame->pict_type = i == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(e.context, e.frame) < 0) {
      if (error) *error = "encoding failed";
      return nullptr;
    }
    drain();
  }
  avcodec_send_frame(e.context, nullptr);
  drain();
  if (loop->frames.empty()) {
    if (error) *error = "encoder produced nothing";
    return nullptr;
  }
  return loop;
}

}  // namespace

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
        size_t chunk = maxPayload - headerSize - 1;
        for (size_t offset = headerSize; offset < nalSize; offset += chunk) {
          size_t n = std::min(chunk, nalSize - offset);
          std::vector<uint8_t> p;
          bool first = offset == headerSize;
          bool last = offset + n >= nalSize;
          uint8_t se = static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0));
          if (codec == Codec::H264) {
            p.push_back(static_cast<uint8_t>((nal[0] & 0xe0) | 28));
            p.push_back(static_cast<uint8_t>(se | (nal[0] & 0x1f)));
          } else {
            p.push_back(static_cast<uint8_t>((nal[0] & 0x81) | (49 << 1)));
            p.push_back(nal[1]);
            p.push_back(static_cast<uint8_t>(se | ((nal[0] >> 1) & 0x3f)));
          }
          p.insert(p.end(), nal + offset, nal + offset + n);
          packets.push_back(std::move(p));
        }
      }
    }
    at = next;
    codeLength = nextLength;
  }
}

std::shared_ptr<const VideoLoop> getVideoLoop(const StreamProfile& profile, uint32_t frameCount,
                                              std::string* error) {
  static std::mutex mutex;
  static std::map<std::tuple<int, int, int, int, uint32_t>, std::shared_ptr<const VideoLoop>> cache;
  std::lock_guard lock(mutex);
  auto key = std::make_tuple(static_cast<int>(profile.codec), int{profile.width}, int{profile.height},
                             int{profile.fps}, frameCount);
  auto it = cache.find(key);
  if (it != cache.end()) {
    return it->second;
  }
  std::shared_ptr<const VideoLoop> loop = encodeLoop(profile, frameCount ? frameCount : 1, error);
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
