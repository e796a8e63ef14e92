/*
 * Reads an MP4 file back from the outside, as a player would, so that tests can judge the finished
 * file. playMp4 lists the top-level boxes first, then demuxes and decodes the file's single stream
 * to the end and returns one result; indexBeforeMedia works on that result alone. Failures show
 * only as fields left at their defaults, since no function returns an error code.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// What a player gets from an MP4 file: the frames libavcodec decodes from it, the duration
// libavformat gives it, and the order of its top-level boxes.
struct Mp4Playback {
  bool opened = false;
  int decodedFrames = 0;
  double durationSeconds = 0;
  std::vector<std::string> boxes;  // top-level box types in file order
};

inline std::vector<std::string> topLevelBoxes(const char* path) {
  std::vector<std::string> boxes;
  FILE* file = std::fopen(path, "rb");
  if (!file) return boxes;
  for (;;) {
    uint8_t header[16];
    if (std::fread(header, 1, 8, file) != 8) break;
    // The size is big-endian and counts the header too: bytes 00 00 00 18 give 24, so 16 bytes
    // remain to be skipped.
    uint64_t size = (uint64_t{header[0]} << 24) | (uint64_t{header[1]} << 16) | (uint64_t{header[2]} << 8) | header[3];
    uint64_t headerSize = 8;
    // Size 1 means that a 64-bit size follows the type, which makes the header 16 bytes long.
    if (size == 1) {
      if (std::fread(header + 8, 1, 8, file) != 8) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
      headerSize = 16;
    }
    boxes.emplace_back(reinterpret_cast<const char*>(header + 4), 4);
    if (size == 0) break;  // the box runs to the end of the file
    // A size below the header's would wrap in the unsigned subtraction, so the walk ends there,
    // with the box's type already listed.
    if (size < headerSize || fseeko(file, static_cast<off_t>(size - headerSize), SEEK_CUR) != 0) break;
  }
  std::fclose(file);
  return boxes;
}

inline Mp4Playback playMp4(const char* path) {
  Mp4Playback p;
  p.boxes = topLevelBoxes(path);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path, nullptr, nullptr) != 0) return p;
  AVCodecContext* codec = nullptr;
  if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1) {
    const AVStream* stream = format->streams[0];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (codec && avcodec_parameters_to_context(codec, stream->codecpar) >= 0 &&
        avcodec_open2(codec, decoder, nullptr) >= 0) {
      p.opened = true;
      // The duration counts microseconds, so 12000000 gives 12.0; an unknown one is negative and
      // becomes 0.
      p.durationSeconds = format->duration > 0 ? static_cast<double>(format->duration) / AV_TIME_BASE : 0;
      AVPacket* packet = av_packet_alloc();
      AVFrame* frame = av_frame_alloc();
      // One packet may yield no frame or several, so the decoder is read until it has none ready.
      auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
          ++p.decodedFrames;
          av_frame_unref(frame);
        }
      };
      while (av_read_frame(format, packet) == 0) {
        if (avcodec_send_packet(codec, packet) >= 0) drain();
        av_packet_unref(packet);
      }
      // A null packet tells the decoder that the stream has ended; without it the frames held back
      // for reordering would not be counted.
      avcodec_send_packet(codec, nullptr);
      drain();
      av_frame_free(&frame);
      av_packet_free(&packet);
    }
  }
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return p;
}

// True when the file's index ("moov") comes before its media data ("mdat").
inline bool indexBeforeMedia(const Mp4Playback& p) {
  // The list's size stands for "not found": ftyp, moov, mdat give 1 < 2 < 3, while a list without
  // mdat fails the last comparison.
  size_t moov = p.boxes.size(), mdat = p.boxes.size();
  for (size_t i = 0; i < p.boxes.size(); ++i) {
    if (p.boxes[i] == "moov" && moov == p.boxes.size()) moov = i;
    if (p.boxes[i] == "mdat" && mdat == p.boxes.size()) mdat = i;
  }
  return moov < mdat && mdat < p.boxes.size();
}
