#pragma once

#include <cstdint>

namespace utils {
class IHeap;
}
namespace rhi {
struct Device;
}
namespace gfx {
class TexturePool;
}
namespace io {
class IOManager;
}

namespace video {

class DecoderManager;
class DeviceManager;
class IVcaFrameHandler;

// How a feed reaches the analytics frame handler of its stream (payload type 98). Any member may
// be null: the feed then makes no handler and drops analytics packets.
struct VcaFrameHandlerHooks {
  IVcaFrameHandler* (*create)(utils::IHeap* heap) = nullptr;
  void (*destroy)(IVcaFrameHandler* handler) = nullptr;
  // Receive thread: one RTP packet with the adapter's server time.
  void (*onRtpPacket)(IVcaFrameHandler* handler, const uint8_t* packet, uint32_t length, uint64_t serverTime) = nullptr;
};

// What the video manager hands every new session.
struct VideoManagerServices {
  utils::IHeap* heap = nullptr;
  rhi::Device* device = nullptr;
  gfx::TexturePool* texturePool = nullptr;
  io::IOManager* ioManager = nullptr;
  DecoderManager* decoderManager = nullptr;
  DeviceManager* deviceManager = nullptr;
  void* audioManager = nullptr;
  DecoderManager* decoderServices = nullptr;
  VcaFrameHandlerHooks vca;
};

}  // namespace video
