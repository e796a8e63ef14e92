#pragma once

#include <cstdint>

namespace utils {
class IHeap;
}
namespace rhi {
struct Device;
}
namespace sys {
struct CommandLineArgs;
}

namespace video {

class DecoderFrameTransfer;
class VideoFramePool;

struct DecoderCapabilities {
  uint32_t version;
  int32_t values[3];
};

// The process's one decoder manager: sets up the media layer. Main thread; owned by the video
// manager; every decoder is destroyed before it.
class DecoderManager {
 public:
  virtual ~DecoderManager() = default;
  virtual const DecoderCapabilities* getCapabilities() const = 0;
  virtual utils::IHeap* heap() const = 0;
  virtual rhi::Device* device() const = 0;
};

// Command-line options read: "plxmmx-log", "plxmmx-log-filter", "plxmmx-force-swdec". args may be
// null. Decoding is in software whatever softwareOnly says: this platform has no hardware path.
DecoderManager* createDecoderManager(utils::IHeap* heap, rhi::Device* device, bool softwareOnly,
                                     const sys::CommandLineArgs* args);
void destroyDecoderManager(DecoderManager* manager);

// One feed's decoder. decodeFromRTP runs on the receive thread; the rest on the main thread.
class Decoder {
 public:
  enum Status : uint32_t {
    Status_KeyFrameRequested = 2,  // the feed sends the device's key-frame command
    Status_Starving = 3,           // a picture was dropped for want of a free frame
    Status_Flowing = 4,            // frames are free again
  };
  using StatusCallback = void (*)(uint32_t code, void* context);

  virtual ~Decoder() = default;
  virtual void setParameter(uint32_t value) = 0;
  virtual void update() = 0;
  virtual void setFlag(uint8_t value) = 0;
  // Payload types 35, 102 and 26 only; others return false.
  virtual bool decodeFromRTP(const uint8_t* packet, uint32_t length, uint64_t extra) = 0;
  virtual void resetClockReference() = 0;
  // Live (the default) or not: replay and export decode for throughput, holding pictures back.
  // Applied from the stream's next key frame on.
  virtual void setLive(bool live) = 0;
};

class DecoderPLXMMX {
 public:
  // Decoded pictures are scheduled on pool: live ones in frames of the decoder's own over the
  // decoded picture, the rest copied through transfer into pool frames. Null without memory.
  static Decoder* init(DecoderManager* manager, DecoderFrameTransfer* transfer, VideoFramePool* pool,
                       Decoder::StatusCallback callback, void* context);
};

void destroyDecoder(Decoder* decoder);

}  // namespace video
