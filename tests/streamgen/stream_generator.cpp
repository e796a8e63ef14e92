#include "stream_generator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace streamgen {

namespace {

constexpr uint8_t METADATA_UUID[16] = {0x40, 0xf7, 0x16, 0x6b, 0xb9, 0x5d, 0x47, 0x46,
                                       0xac, 0xdc, 0x01, 0x32, 0xad, 0x67, 0x85, 0xe2};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "stream generator: %s\n", what);
  std::abort();
}

void fillPattern(AVFrame* frame, int index, int noise, uint32_t& seed) {
  for (int y = 0; y < frame->height; ++y) {
    uint8_t* row = frame->data[0] + y * frame->linesize[0];
    for (int x = 0; x < frame->width; ++x) {
      int v = (x * 3 + y * 2 + index * 5) & 0xff;
      if (((x / 8) + (y / 8) + index) % 2) v = 255 - v;
      if (noise) {
        seed = seed * 1664525u + 1013904223u;
        v = (v + static_cast<int>((seed >> 24) % static_cast<uint32_t>(noise + 1))) & 0xff;
      }
      row[x] = static_cast<uint8_t>(v);
    }
  }
  for (int plane = 1; plane < 3; ++plane) {
    for (int y = 0; y < frame->height / 2; ++y) {
      uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
      for (int x = 0; x < frame->width / 2; ++x) {
        row[x] = static_cast<uint8_t>(128 + ((x + y * plane + index * 3) & 0x3f) - 32);
      }
    }
  }
}

void collect(AVCodecContext* ctx, EncodedStream& stream) {
  AVPacket* packet = av_packet_alloc();
  while (avcodec_receive_packet(ctx, packet) == 0) {
    AccessUnit unit;
    unit.nalUnits = splitAnnexB(packet->data, static_cast<size_t>(packet->size));
    unit.pts = packet->pts;
    unit.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    stream.accessUnits.push_back(std::move(unit));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
}

void putHeader(Bytes& out, const PacketOptions& o, uint16_t sequence, uint32_t timestamp, bool marker) {
  out.push_back(static_cast<uint8_t>(0x80 | (o.padding ? 0x20 : 0)));
  out.push_back(static_cast<uint8_t>((marker ? 0x80 : 0) | o.payloadType));
  appendBE16(out, sequence);
  appendBE32(out, timestamp);
  appendBE32(out, o.ssrc);
}

}  // namespace

void appendBE16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void appendBE32(Bytes& out, uint32_t v) {
  appendBE16(out, static_cast<uint16_t>(v >> 16));
  appendBE16(out, static_cast<uint16_t>(v));
}

void appendBE64(Bytes& out, uint64_t v) {
  appendBE32(out, static_cast<uint32_t>(v >> 32));
  appendBE32(out, static_cast<uint32_t>(v));
}

void appendItem(Bytes& out, uint16_t tag, const Bytes& payload) {
  appendBE16(out, tag);
  appendBE16(out, static_cast<uint16_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

Bytes joinAnnexB(const AccessUnit& unit, size_t padding) {
  Bytes b;
  for (const Bytes& nal : unit.nalUnits) {
    b.insert(b.end(), {0, 0, 0, 1});
    b.insert(b.end(), nal.begin(), nal.end());
  }
  b.resize(b.size() + padding);
  return b;
}

std::vector<Bytes> splitAnnexB(const uint8_t* data, size_t size) {
  std::vector<Bytes> units;
  size_t i = 0;
  auto startCodeAt = [&](size_t p) { return p + 3 <= size && data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1; };
  while (i < size && !startCodeAt(i)) ++i;
  while (i < size) {
    i += 3;
    size_t end = i;
    while (end < size && !startCodeAt(end)) ++end;
    size_t unitEnd = end;
    // A four-byte start code leaves its leading zero behind.
    while (unitEnd > i && end < size && data[unitEnd - 1] == 0) --unitEnd;
    if (unitEnd > i) units.emplace_back(data + i, data + unitEnd);
    i = end;
  }
  return units;
}

EncodedStream encode(const EncodeOptions& o) {
  av_log_set_level(AV_LOG_ERROR);
  const bool h264 = o.codec == Codec::H264;
  const AVCodec* codec = avcodec_find_encoder_by_name(h264 ? "libx264" : "libx265");
  if (!codec) fail("encoder missing");
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = o.width;
  ctx->height = o.height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = AVRational{1, 25};
  ctx->framerate = AVRational{25, 1};
  ctx->gop_size = o.gop;
  ctx->max_b_frames = o.bFrames;
  ctx->thread_count = 1;
  if (o.globalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
  char params[160];
  if (h264) {
    std::snprintf(params, sizeof(params), "keyint=%d:min-keyint=%d:scenecut=0:bframes=%d:b-adapt=0:8x8dct=1%s", o.gop,
                  o.gop, o.bFrames, o.interlaced ? ":interlaced=1:tff=1" : "");
  } else {
    std::snprintf(params, sizeof(params),
                  "log-level=error:keyint=%d:min-keyint=%d:scenecut=0:bframes=%d:b-adapt=0:frame-threads=1:pools=none",
                  o.gop, o.gop, o.bFrames);
  }
  const std::string all = o.encoderParams.empty() ? std::string(params) : params + (":" + o.encoderParams);
  av_opt_set(ctx->priv_data, h264 ? "x264-params" : "x265-params", all.c_str(), 0);
  if (avcodec_open2(ctx, codec, nullptr) < 0) fail("encoder did not open");

  EncodedStream stream;
  if (ctx->extradata_size > 0) stream.extradata.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
  AVFrame* frame = av_frame_alloc();
  frame->format = ctx->pix_fmt;
  frame->width = o.width;
  frame->height = o.height;
  if (av_frame_get_buffer(frame, 0) < 0) fail("frame buffer");
  uint32_t seed = 12345;
  for (int i = 0; i < o.frames; ++i) {
    av_frame_make_writable(frame);
    fillPattern(frame, i, o.noise, seed);
    frame->pts = i;
    if (o.interlaced) {
      frame->interlaced_frame = 1;
      frame->top_field_first = 1;
    }
    if (avcodec_send_frame(ctx, frame) < 0) fail("send frame");
    collect(ctx, stream);
  }
  avcodec_send_frame(ctx, nullptr);
  collect(ctx, stream);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return stream;
}

std::vector<Packet> packetise(const std::vector<AccessUnit>& units, const PacketOptions& o) {
  std::vector<Packet> packets;
  uint16_t sequence = o.firstSequence;
  const bool h264 = o.codec == Codec::H264;
  const size_t headerSize = h264 ? 1 : 2;
  for (size_t u = 0; u < units.size(); ++u) {
    const uint32_t timestamp = o.firstTimestamp + static_cast<uint32_t>(units[u].pts) * o.ticksPerFrame;
    std::vector<Bytes> payloads;
    const auto& nals = units[u].nalUnits;
    for (size_t n = 0; n < nals.size();) {
      const Bytes& nal = nals[n];
      if (nal.size() > o.mtu) {
        const size_t chunk = o.mtu - headerSize - 1;
        for (size_t pos = headerSize; pos < nal.size(); pos += chunk) {
          const size_t take = std::min(chunk, nal.size() - pos);
          Bytes p;
          uint8_t fuHeader;
          if (h264) {
            p.push_back(static_cast<uint8_t>((nal[0] & 0xe0) | 28));
            fuHeader = nal[0] & 0x1f;
          } else {
            p.push_back(static_cast<uint8_t>((nal[0] & 0x81) | (49 << 1)));
            p.push_back(nal[1]);
            fuHeader = (nal[0] >> 1) & 0x3f;
          }
          if (pos == headerSize) fuHeader |= 0x80;
          if (pos + take == nal.size()) fuHeader |= 0x40;
          p.push_back(fuHeader);
          p.insert(p.end(), nal.begin() + static_cast<long>(pos), nal.begin() + static_cast<long>(pos + take));
          payloads.push_back(std::move(p));
        }
        ++n;
        continue;
      }
      // Aggregate while the next units fit as well; a lone unit goes as it is.
      size_t count = 0;
      size_t total = headerSize;
      if (o.packing == Packing::Aggregate) {
        while (n + count < nals.size() && nals[n + count].size() <= o.mtu &&
               total + 2 + nals[n + count].size() <= o.mtu) {
          total += 2 + nals[n + count].size();
          ++count;
        }
      }
      if (count < 2) {
        payloads.push_back(nal);
        ++n;
        continue;
      }
      Bytes p;
      if (h264) {
        uint8_t nri = 0;
        for (size_t k = 0; k < count; ++k) nri = std::max<uint8_t>(nri, nals[n + k][0] & 0x60);
        p.push_back(static_cast<uint8_t>(nri | 24));
      } else {
        p.push_back(48 << 1);
        p.push_back(1);
      }
      for (size_t k = 0; k < count; ++k) {
        appendBE16(p, static_cast<uint16_t>(nals[n + k].size()));
        p.insert(p.end(), nals[n + k].begin(), nals[n + k].end());
      }
      payloads.push_back(std::move(p));
      n += count;
    }
    for (size_t k = 0; k < payloads.size(); ++k) {
      Packet packet;
      packet.accessUnit = u;
      putHeader(packet.bytes, o, sequence++, timestamp, k + 1 == payloads.size());
      packet.bytes.insert(packet.bytes.end(), payloads[k].begin(), payloads[k].end());
      for (uint8_t pad = 1; pad < o.padding; ++pad) packet.bytes.push_back(0xee);
      if (o.padding) packet.bytes.push_back(o.padding);
      packets.push_back(std::move(packet));
    }
  }
  return packets;
}

uint8_t normalisedH264Header(uint8_t header) {
  return static_cast<uint8_t>(((header & 0x60) ? 0x20 : 0) | (header & 0x1f));
}

Bytes lengthPrefixed(const AccessUnit& unit) {
  Bytes out;
  for (const Bytes& nal : unit.nalUnits) {
    appendBE32(out, static_cast<uint32_t>(nal.size()));
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

Bytes encodeJpeg(const JpegOptions& o) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(o.width);
  cinfo.image_height = static_cast<JDIMENSION>(o.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_YCbCr);
  jpeg_set_quality(&cinfo, o.quality, TRUE);
  cinfo.comp_info[0].v_samp_factor = o.yuv422 ? 1 : 2;
  cinfo.restart_interval = o.restartInterval;
  if (o.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  Bytes row(static_cast<size_t>(o.width) * 3);
  for (int y = 0; y < o.height; ++y) {
    for (int x = 0; x < o.width; ++x) {
      row[x * 3] = static_cast<uint8_t>(((x + o.shift) * 7 ^ y * 13) + x * y / 8);
      row[x * 3 + 1] = static_cast<uint8_t>(64 + x + o.shift);
      row[x * 3 + 2] = static_cast<uint8_t>(200 - y * 2);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

Bytes escape(const Bytes& rbsp) {
  Bytes out;
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

Bytes makeMetadataSei(const Bytes& payload) {
  Bytes rbsp;
  rbsp.push_back(5);
  size_t size = 16 + payload.size();
  while (size >= 255) {
    rbsp.push_back(0xff);
    size -= 255;
  }
  rbsp.push_back(static_cast<uint8_t>(size));
  rbsp.insert(rbsp.end(), METADATA_UUID, METADATA_UUID + 16);
  rbsp.insert(rbsp.end(), payload.begin(), payload.end());
  rbsp.push_back(0x80);
  Bytes nal{0x06};
  const Bytes escaped = escape(rbsp);
  nal.insert(nal.end(), escaped.begin(), escaped.end());
  return nal;
}

void addMetadata(std::vector<AccessUnit>& units, const Bytes& payload) {
  const Bytes sei = makeMetadataSei(payload);
  for (AccessUnit& unit : units) {
    auto it = unit.nalUnits.begin();
    while (it != unit.nalUnits.end() && ((*it)[0] & 0x1f) != 1 && ((*it)[0] & 0x1f) != 5) ++it;
    unit.nalUnits.insert(it, sei);
  }
}

}  // namespace streamgen
