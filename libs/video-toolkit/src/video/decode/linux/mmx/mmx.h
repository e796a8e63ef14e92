#pragma once

// The media layer the decoders drive: RTP access-unit assembly, software decoding on threads of
// its own, and forwarding of decoded pictures with their time. Small on purpose: exactly what the
// decoders call.

#include <cstdint>
#include <functional>
#include <memory>

#include "video/video_frame_info.h"

namespace rhi {
struct Device;
}

namespace plxbase {

// A time in 100 ns ticks of the local wall clock since 2000 with an uncertainty; two times are
// equal when their intervals overlap.
struct Time {
  int64_t ticks = 0;
  int64_t uncertainty = 0;

  static const Time Min;
  static const Time Max;
  static Time SystemTime();
  // In ticks of the given kHz rate.
  int64_t ToTicks(int64_t kHz) const { return ticks / 10000 * kHz + ticks % 10000 * kHz / 10000; }
  bool operator==(const Time& o) const {
    const uint64_t d = ticks > o.ticks ? static_cast<uint64_t>(ticks) - static_cast<uint64_t>(o.ticks)
                                       : static_cast<uint64_t>(o.ticks) - static_cast<uint64_t>(ticks);
    return d <= static_cast<uint64_t>(uncertainty) + static_cast<uint64_t>(o.uncertainty);
  }
  Time operator-(const Time& o) const { return {ticks - o.ticks, uncertainty + o.uncertainty}; }
};

struct LogEntry {
  Time time;
  const char16_t* text;
};

}  // namespace plxbase

namespace plxmm {

class IControl {
 public:
  virtual ~IControl() = default;
};

// The source's way back to the encoder: it asks for a key frame at start and after loss.
class IEncoderControl : public IControl {
 public:
  virtual void RequestKeyFrame() = 0;
};

// One decoded picture in processor memory, valid for the callback only unless held
// (mmx::HoldPicture).
struct VideoFrame {
  static constexpr uint32_t Flag_Skip = 0x20000;
  const uint8_t* planes[3];
  uint32_t strides[3];
  uint32_t width, height;
  uint32_t cropX, cropY;
  uint32_t flags;
  bool isField;
  uint32_t sampleAspect[2];
  plxbase::Time presentationTime;
  plxbase::Time arrivalTime;
  uint64_t sequence;
  bool kindFlag1, kindFlag2;
  bool discontinuity;
  const video::VideoFrameInfo* metadata;
  uint32_t colorSpace;  // of the conversion to RGB: gfx::ColorSpace, 0 when the stream names none
  // The decoder's picture the planes lie in; null when they lie in the layer's scratch memory
  // (converted or woven pictures), which the next picture overwrites.
  const void* source;
};

struct EncodedFrameInfo {
  uint32_t typeBits;  // 1 key, 2 predicted, 4 bidirectional
};

struct SGFrame {};

}  // namespace plxmm

namespace mmx {

using LogSink = std::function<void(const plxbase::LogEntry&)>;
void Init(LogSink sink, rhi::Device* device);
void Uninit();
void SetLogFilter(const char16_t* filter);

struct Cursor {
  plxbase::Time at;
};
std::shared_ptr<Cursor> CreateCursor(const plxbase::Time& at);

struct RtpSourceProperties {
  std::shared_ptr<plxmm::IEncoderControl> encoderControl;
  uint32_t decodeThreads = 0;  // slice threads of a live source; 0: the processors shared among the open sources
  bool live = true;            // false: replay or export, decoded for throughput
};

using VideoFrameCallback = std::function<void(const plxbase::Time& time, const plxmm::VideoFrame& picture,
                                              const plxmm::VideoFrame* second, const plxmm::EncodedFrameInfo& encoded)>;
using SGFrameCallback = std::function<void(const plxmm::SGFrame&)>;

// Packets in on the receive thread; pictures out on the source's decode thread.
class RtpSource {
 public:
  virtual ~RtpSource() = default;
  virtual void push(const uint8_t* packet, uint64_t length) = 0;
  virtual void resetClock() = 0;
  // Live or not (replay, export); applied from the next key frame on.
  virtual void setLive(bool live) = 0;
  virtual void setSink(VideoFrameCallback callback) = 0;
};
std::shared_ptr<RtpSource> CreateRtpSource(const RtpSourceProperties& properties);

// A place that keeps a decoded picture past its callback: a held picture's planes stay valid
// until ReleasePicture, however long the source decodes on (or after it is gone). Made once and
// held into again and again, so that holding a picture allocates no record of its own (freed by
// the thread that lets go, it would take the lock of the decode thread's heap). Any thread, one
// at a time for each hold.
struct PictureHold;
PictureHold* CreatePictureHold();            // null without memory
void DestroyPictureHold(PictureHold* hold);  // lets go of what it holds; null is ignored
// Into an empty hold; false for a picture without a source, or without memory.
bool HoldPicture(PictureHold* hold, const plxmm::VideoFrame& picture);
void ReleasePicture(PictureHold* hold);  // empties it

struct DecodedFramesForwarderProperties {};

struct Stream {
  std::shared_ptr<RtpSource> source;
};

class DecodedFramesForwarder {
 public:
  std::shared_ptr<Stream> AddStream(const std::shared_ptr<RtpSource>& source, const std::shared_ptr<Cursor>& cursor,
                                    VideoFrameCallback onVideo, SGFrameCallback onSG);
  void RemoveStream(const std::shared_ptr<Stream>& stream);
};
std::shared_ptr<DecodedFramesForwarder> CreateDecodedFramesForwarder(const DecodedFramesForwarderProperties& p);

}  // namespace mmx
